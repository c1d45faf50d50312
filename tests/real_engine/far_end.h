#pragma once

#include "test_network.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The far end of every tunnel: a second real sing-box in the network's far space, with a
// VLESS inbound over TLS, a Hysteria2 inbound with salamander obfuscation and a WireGuard
// endpoint, each going out directly (to the test host). Its keys, password and
// certificate are made for each run (`sing-box generate`); the links it hands out are the
// ones a subscription would carry for it. The client's sing-box trusts its certificate
// through SSL_CERT_FILE = certificate().
class FarEnd {
public:
    FarEnd(const TestNetwork &network, QString singBox);
    ~FarEnd();

    // Empty once it runs; else what failed.
    QString error() const { return _error; }

    QString vlessLink(const QString &name) const;
    QString hysteria2Link(const QString &name) const;
    // An AmneziaWG link whose configuration names AmneziaWG's sender-side keys too, as the
    // service's links do; the far end is plain WireGuard.
    QString awgLink(const QString &name) const;
    QString certificate() const { return _dir.filePath(QStringLiteral("far.pem")); }
    // A network that drops UDP, as some do: nothing reaches the WireGuard endpoint or the
    // Hysteria2 inbound; VLESS over TCP still does. Or one that lets none of them through.
    enum class Blocked { nothing, udp, everything };
    bool block(Blocked blocked);

    // What it has logged since it started or was last told to forget, colours removed.
    QString log();
    void forgetLog();
    // Its log line that says `inbound` (e.g. "inbound/vless[vless-in]") took a connection to
    // `destination`, once there is one; empty when none came within `timeoutMs`.
    QString lineOf(const QString &inbound, const QString &destination, int timeoutMs = 5000);

private:
    QString _generate(const QStringList &what);

    const TestNetwork &_network;
    QString _singBox;
    QTemporaryDir _dir;
    QProcess _process;
    QByteArray _pending; // a line not yet ended
    QString _log;
    QString _error;
    QString _uuid;
    QString _password;
    QString _obfsPassword;
    QString _serverPublic;
    QString _clientPrivate;
};
