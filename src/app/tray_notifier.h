#pragma once

#include "models/vpn_status.h"

#include <QObject>
#include <QString>
#include <functional>

class MainScreenModel;
class VpnController;

// What the tray says by itself about the tunnel: it came up, it dropped, it stopped
// carrying traffic, the client is bringing it back, it is back; and that a connect got no
// locations from the subscription server, or that the service refused the key. Each once, when it happens,
// and never while the window is in front: the window says it already. A recovery is one
// event however many attempts it takes: one message as it begins, one as it ends. The
// messages about a tunnel that dropped or went quiet offer a new one: a click on them
// reconnects.
class TrayNotifier : public QObject {
    Q_OBJECT
public:
    // Shows a message; a click on it runs `onClick` (when set).
    using Tell =
        std::function<void(const QString &title, const QString &text, std::function<void()> onClick)>;

    TrayNotifier(MainScreenModel &model, std::function<bool()> windowInFront, Tell tell,
                 QObject *parent = nullptr);

private:
    void _followShownStatus(VpnStatus shown);
    void _followStalled();
    void _followSubscriptionProblem();
    void _tellDropped();
    // " через " and the tunnel's location, or nothing before the catalogue named any.
    QString _through() const;
    void _say(const QString &title, const QString &text, std::function<void()> onClick = {});

    MainScreenModel &_model;
    VpnController &_controller;
    std::function<bool()> _windowInFront;
    Tell _tell;
    // The window's status last showed a recovery under way, which the user did not stop.
    bool _recovering = false;
    // "нет связи" was said of the tunnel that is up.
    bool _stallSaid = false;
    // The end of a recovery was told as the drop it is, just now.
    bool _dropSaid = false;
};
