#include "engine/host_resolver.h"

#include <QHostInfo>
#include <coroutine>

namespace {

struct HostLookup {
    QString host;
    QObject *context;
    QHostInfo answer = QHostInfo();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QHostInfo::lookupHost(host, context, [this, handle](const QHostInfo &info) {
            answer = info;
            handle.resume();
        });
    }
    QHostInfo await_resume() const { return answer; }
};

QCoro::Task<QList<QHostAddress>> lookUp(QString host, QObject *context)
{
    // A named local: g++ 12 destroys a braced temporary awaiter twice.
    HostLookup lookup{std::move(host), context};
    const QHostInfo answer = co_await lookup;
    co_return answer.addresses();
}

} // namespace

HostResolver systemResolver(QObject *context)
{
    return [context](QString host) { return lookUp(std::move(host), context); };
}
