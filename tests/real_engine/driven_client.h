#pragma once

#include "test_network.h"

#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// One run of the client (lumiva-client-driver in `layout`, with sing-box beside it) in the
// network's client space, with a profile of its own, its window read and worked through
// its accessible interfaces as a screen reader does. It runs as root with sing-box in its
// own process, or as a person's account without any right (uid 1001, no capabilities; in
// the group users, which the service under test lets steer its engine), with or without
// the engine service. It goes as a client whose window closes without a tray goes:
// a tunnel it has up stays up.
class DrivenClient {
public:
    struct Identity {
        bool withoutRights = false;
        QString serviceSocket; // empty: sing-box runs in the client's own process
    };

    DrivenClient(const TestNetwork &network, const QString &layout, const Identity &identity,
                 const QMap<QString, QString> &settings, const QString &signInLink);
    ~DrivenClient();
    DrivenClient(const DrivenClient &) = delete;
    DrivenClient &operator=(const DrivenClient &) = delete;

    // Every control on the screen: {"role", "name", "description"}.
    QJsonArray screen();
    // The headline under the orb ("Готов", "Защищено", "Восстановление", …); empty when none
    // is shown.
    QString headline();
    // The alerts on screen (the error panel, banners), one a line.
    QString alerts();
    // The headline reads `wanted`, within `timeoutMs`.
    bool showsHeadline(const QString &wanted, int timeoutMs = 20000);
    // Presses the control named `name` once it is on screen, within 5 s.
    bool press(const QString &name);
    // A sign-in link, handed over as a later start of the client hands it.
    void hand(const QString &link);
    // What the client wrote to standard error.
    QString errors();

private:
    QByteArray _ask(const QByteArray &command);

    QTemporaryDir _profile;
    QProcess _process;
};
