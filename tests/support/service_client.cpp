#include "service_client.h"

#include "engine/engine_wire.h"

#include <QDebug>
#include <QTest>

using namespace std::chrono_literals;

ServiceClient::ServiceClient(const QString &socket) : runner(clock, socket)
{
    QObject::connect(&runner, &EngineRunner::stateChanged, &runner, [this](const EngineState &state) {
        told << engine_wire::stateToJson(state).value(QStringLiteral("phase")).toString();
    });
    QObject::connect(&runner, &EngineRunner::failed, &runner, [this](const EngineFailure &failure) {
        told << QStringLiteral("failed ") + engine_wire::failureToJson(failure).value(QStringLiteral("kind")).toString();
    });
}

bool ServiceClient::met()
{
    const std::optional<QString> error = QCoro::waitFor(runner.meet(5s));
    if (error)
        qWarning() << "no service:" << *error;
    return !error;
}

EngineOutcome ServiceClient::start(EngineType engine, const QString &link, const QString &note)
{
    return QCoro::waitFor(runner.start({engine, link, note}));
}

QString ServiceClient::log() { return std::get<QString>(QCoro::waitFor(runner.log())); }

bool ServiceClient::hears(const QString &what)
{
    return QTest::qWaitFor([&] { return told.contains(what); }, 10000);
}
