#include "controllers/account_session.h"

#include "controllers/vpn_controller.h"
#include "services/access_key_store.h"
#include "services/marzban_service.h"
#include "support/bounded_wait.h"
#include "support/clock.h"

#include <QHash>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

using namespace std::chrono_literals;

namespace {

// How long a sign-out waits for the tunnel to stop (the closing takes 860 ms of it); past
// that the session ends anyway, and the sign-in page shows the tunnel still going.
constexpr std::chrono::milliseconds stopLimit = 5s;

// A link must not choose the subscription server: a key that is a whole URL
// would send the fetch, the stored key and the tunnel to a host of the link's
// choosing. "/sub/" URLs have already been reduced to their bare key here.
bool namesAServer(const QString &normalizedKey)
{
    return normalizedKey.startsWith(QLatin1String("http://")) ||
           normalizedKey.startsWith(QLatin1String("https://"));
}

QString typeName(const std::type_info &type)
{
#if __has_include(<cxxabi.h>)
    int status = 0;
    char *readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && readable) {
        QString name = QString::fromUtf8(readable);
        std::free(readable);
        return name;
    }
#endif
    return QString::fromUtf8(type.name());
}

// C++ keeps no trace of a failure; the operation that failed stands for its first line.
QString operationOfStage(const QString &stage)
{
    static const QHash<QString, QString> operations{
        {QStringLiteral("fetch"), QStringLiteral("MarzbanService::fetchLinks")},
        {QStringLiteral("normalize"), QStringLiteral("MarzbanService::normalizeToken")},
        {QStringLiteral("prefs"), QStringLiteral("AccessKeyStore::storeAccessKey")},
        {QStringLiteral("controller"), QStringLiteral("VpnController::initWithToken")},
        {QStringLiteral("navigate"), QStringLiteral("PageStack::replaceCurrent")},
    };
    return operations.value(stage);
}

// The line under "Неверный ключ доступа" when a step of a sign-in failed.
QString failureDetail(const QString &stage, const QString &type, const QString &message)
{
    return QStringLiteral("stage=") + stage + QLatin1Char(' ') + type + QStringLiteral(": ") +
           message.left(100) + QStringLiteral(" @ ") + operationOfStage(stage);
}

} // namespace

AccountSession::AccountSession(VpnController &controller, std::unique_ptr<AccessKeyStore> keyStore,
                               Clock &clock, FetchLinks fetchLinks, QObject *parent)
    : QObject(parent),
      _controller(controller),
      _keyStore(std::move(keyStore)),
      _clock(clock),
      _fetchLinks(std::move(fetchLinks))
{
    QObject::connect(&_controller, &VpnController::subscriptionProblemChanged, this,
                     &AccountSession::_followRefusal);
    // Its fetch tells whether the service still takes it.
    if (const std::optional<QString> stored = _keyStore->readAccessKey())
        _controller.initWithToken(*stored);
}

AccountSession::~AccountSession() = default;

bool AccountSession::signedIn() const { return _keyStore->readAccessKey().has_value(); }

QCoro::Task<SignInOutcome> AccountSession::signIn(QString key)
{
    using Kind = SignInOutcome::Kind;
    const TaskScope::Liveness alive = _tasks.alive();
    QString stage = QStringLiteral("fetch");
    try {
        const SubResult result = co_await _fetchLinks(key);
        // A link signed the session in meanwhile (or it ended): the key that came first stays.
        if (!alive || signedIn())
            co_return SignInOutcome{Kind::superseded, {}};
        if (result.status == SubStatus::expired)
            co_return SignInOutcome{Kind::expired, {}};
        if (result.status == SubStatus::invalid)
            co_return SignInOutcome{Kind::invalid, result.message.value_or(QString())};

        // Active, and also a network error: the controller fetches again by itself.
        stage = QStringLiteral("normalize");
        const QString normalized = MarzbanService::normalizeToken(key);
        if (std::optional<QString> notStored = _take(normalized, result, stage))
            co_return SignInOutcome{Kind::storeFailed, std::move(*notStored)};
        co_return SignInOutcome{Kind::active, {}};
    } catch (const std::exception &error) {
        co_return SignInOutcome{
            Kind::invalid, failureDetail(stage, typeName(typeid(error)), QString::fromUtf8(error.what()))};
    } catch (...) {
        co_return SignInOutcome{Kind::invalid, failureDetail(stage, QStringLiteral("unknown"),
                                                             QStringLiteral("a failure without a message"))};
    }
}

QCoro::Task<LinkSignIn> AccountSession::signInFromLink(QString key)
{
    const TaskScope::Liveness alive = _tasks.alive();
    const QString normalized = MarzbanService::normalizeToken(key);
    if (namesAServer(normalized))
        co_return LinkSignIn::refused;

    const SubResult result = co_await _fetchLinks(key);
    if (!alive)
        co_return LinkSignIn::refused;
    switch (result.status) {
    case SubStatus::expired: co_return LinkSignIn::expired;
    case SubStatus::invalid: co_return LinkSignIn::invalid;
    case SubStatus::networkError:
        // An unchecked key never replaces a stored one, which may be the one that works.
        if (signedIn())
            co_return LinkSignIn::unchecked;
        break; // the first key: kept, and the connect that follows fetches again
    case SubStatus::active: break;
    }

    QString stage;
    if (_take(normalized, result, stage).has_value())
        co_return LinkSignIn::refused;
    // The main page comes in before the connect starts.
    co_await _clock.sleep(560ms);
    if (alive && _controller.status() == VpnStatus::disconnected)
        TaskScope::launch(_controller.connect());
    co_return LinkSignIn::signedIn;
}

QCoro::Task<> AccountSession::signOut()
{
    if (_signingOut)
        co_return;
    const TaskScope::Liveness alive = _tasks.alive();
    const std::optional<QString> key = _keyStore->readAccessKey();
    // The tunnel first: the sign-in page never stands over a tunnel the user meant to end.
    if (_controller.status() != VpnStatus::disconnected) {
        _signingOut = true;
        co_await boundedWait(_clock, _controller.disconnect(), stopLimit);
        if (!alive)
            co_return;
        _signingOut = false;
        // A link signed in with another key meanwhile: that session is the user's now.
        if (_keyStore->readAccessKey() != key)
            co_return;
    }
    _refusal.reset();
    _end();
}

void AccountSession::_followRefusal()
{
    const SubscriptionProblem &problem = _controller.subscriptionProblem();
    // Only the session's own key ends it; a sign-out under way ends it anyway.
    if (problem.kind != SubscriptionProblem::Kind::refused || _signingOut || !signedIn() ||
        _controller.token() != _keyStore->readAccessKey())
        return;
    _refusal = problem;
    _end();
}

void AccountSession::_end()
{
    const bool wasSignedIn = signedIn();
    _controller.invalidateToken();
    // Without the service there is no guard, and asking for its lifting would be refused.
    if (_controller.guard().available)
        TaskScope::launch(_controller.liftGuard());
    _forgetFailure = _keyStore->clearAccessKey().failure;
    if (wasSignedIn)
        emit signedInChanged();
}

std::optional<QString> AccountSession::forgetFailure() const { return _forgetFailure; }

std::optional<QString> AccountSession::_take(const QString &key, const SubResult &result, QString &stage)
{
    const bool wasSignedIn = signedIn();
    stage = QStringLiteral("prefs");
    if (AccessKeyStore::Outcome stored = _keyStore->storeAccessKey(key); !stored)
        return stored.failure;
    _forgetFailure.reset();
    _refusal.reset();
    stage = QStringLiteral("controller");
    _controller.initWithToken(key, result.vlessLink, result.awgLink, result.hysteriaLink, result.links);
    stage = QStringLiteral("navigate");
    if (wasSignedIn)
        emit keyReplaced();
    else
        emit signedInChanged();
    return std::nullopt;
}
