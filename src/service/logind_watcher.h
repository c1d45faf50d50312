#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

// Tells when an account's last session has ended, as logind sees it, so that a tunnel
// does not outlive the person who started it: whoever signs in next would be routed
// through that person's server. It counts who is signed in at start and again at each
// session that logind adds or removes and each change of a user's properties (a logout
// whose processes linger leaves a closing session and changes the user's display).
class LogindWatcher : public QObject {
    Q_OBJECT
public:
    explicit LogindWatcher(QDBusConnection bus, QObject *parent = nullptr);

    // Starts following logind; without a system bus or logind it tells nothing, and says
    // so in the log once.
    void start();

signals:
    // `account` (a uid in decimal) had a session at the last count and has none now.
    void accountEnded(const QString &account);

private slots:
    void _recount();

private:
    QCoro::Task<> _count();

    QDBusConnection _bus;
    std::optional<QSet<QString>> _signedIn; // none before the first count that logind answered
    bool _counting = false;
    bool _countAgain = false; // something changed while a count was on its way
    bool _toldUnanswered = false;
};
