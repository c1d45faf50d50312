#pragma once

#include "controllers/subscription_problem.h"
#include "models/sub_result.h"
#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AccessKeyStore;
class Clock;
class VpnController;

// What became of a key typed on the access-key screen.
struct SignInOutcome {
    enum class Kind {
        // Signed in with it: the subscription is active, or its server was out of reach
        // (the controller fetches again when it connects).
        active,
        expired,
        // Refused by the server, or a step failed unexpectedly; `detail` says which.
        invalid,
        // Accepted by the server, but it could not be stored; `detail` says why.
        storeFailed,
        // A link signed the session in (or the session ended) while the key was checked:
        // the key is dropped and there is nothing left to show for it.
        superseded,
    };
    Kind kind = Kind::superseded;
    QString detail; // for invalid and storeFailed; may be empty
};

// What became of the key of a sign-in link.
enum class LinkSignIn {
    signedIn, // taken, and a connect followed
    expired,
    invalid,
    unchecked, // the server was out of reach and a stored key stays
    refused,   // the key names a server, could not be stored, or the session ended
};

// The one owner of the session: the stored key, signing in with a typed key or a
// link's key, and signing out. Signed in means a key is stored: it is the key the
// next start resumes with. Pages follow `signedInChanged` (and `keyReplaced`); the
// connection itself stays with the controller, which is driven through its commands
// and must outlive the session. A key the service refuses (the controller's
// subscriptionProblem) ends the session as a sign-out does, with the refusal kept for
// the sign-in page; a tunnel that is up then stays, for that page to show.
class AccountSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
public:
    using FetchLinks = std::function<QCoro::Task<SubResult>(QString key)>;

    // A key stored by an earlier run signs the session in at once.
    AccountSession(VpnController &controller, std::unique_ptr<AccessKeyStore> keyStore, Clock &clock,
                   FetchLinks fetchLinks, QObject *parent = nullptr);
    ~AccountSession() override;

    bool signedIn() const;

    // A key as typed (trimmed, not empty) is checked with the subscription server,
    // stored and handed to the controller.
    QCoro::Task<SignInOutcome> signIn(QString key);

    // The key of a sign-in link, as the link carries it. A link never chooses the
    // subscription server, and an unchecked key never replaces a stored one; a key
    // that is taken is followed by a connect 560 ms later, unless one already runs.
    QCoro::Task<LinkSignIn> signInFromLink(QString key);

    // The user's sign-out, once they said yes: the tunnel stops first, as the user's
    // disconnect (waited for 5 s at most), then the key is forgotten and the engine service's
    // guard lifted, so that nobody is left cut off from the internet by a session that ended.
    // A link's key taken meanwhile stays signed in. Asked again while it runs, nothing more.
    QCoro::Task<> signOut();
    // Why the last sign-out could not take the key off the disk (the next start would
    // sign in with it again), or none; a key stored since then clears it.
    std::optional<QString> forgetFailure() const;
    // The service's refusal of the key that ended the session, or none; a sign-out by the
    // user and a key stored since then clear it.
    std::optional<SubscriptionProblem> refusal() const { return _refusal; }

signals:
    void signedInChanged();
    // A link's key took over a session that was already signed in: the pages start
    // afresh for it, as they do at a sign-in.
    void keyReplaced();

private:
    // Stores the key, hands it to the controller with what the server gave, and says so;
    // `stage` follows along, for the description of a failure. Gives why the key could
    // not be stored, or none.
    std::optional<QString> _take(const QString &key, const SubResult &result, QString &stage);
    // The controller says the service refused the key: the session ends with it.
    void _followRefusal();
    // Ends the session: the controller drops the key, the guard lifts, the key is forgotten.
    void _end();

    VpnController &_controller;
    std::unique_ptr<AccessKeyStore> _keyStore;
    Clock &_clock;
    FetchLinks _fetchLinks;
    std::optional<QString> _forgetFailure;
    std::optional<SubscriptionProblem> _refusal;
    bool _signingOut = false;
    TaskScope _tasks;
};
