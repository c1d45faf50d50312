#pragma once

#include "models/vpn_status.h"

#include <QObject>
#include <QString>
#include <functional>

class MainScreenModel;
class VpnController;

// What the tray says by itself about the tunnel: it came up, it dropped, it stopped
// carrying traffic, traffic goes through again. Each once, when it happens, and never
// while the window is in front: the window says it already. The messages about a
// tunnel that dropped or went quiet offer a new one: a click on them reconnects.
class TrayNotifier : public QObject {
    Q_OBJECT
public:
    // Shows a message; a click on it runs `onClick` (when set).
    using Tell =
        std::function<void(const QString &title, const QString &text, std::function<void()> onClick)>;

    TrayNotifier(MainScreenModel &model, std::function<bool()> windowInFront, Tell tell,
                 QObject *parent = nullptr);

private:
    void _followStatus(VpnStatus status);
    void _followStalled(bool stalled);
    void _tellDropped();
    void _say(const QString &title, const QString &text, std::function<void()> onClick = {});

    MainScreenModel &_model;
    VpnController &_controller;
    std::function<bool()> _windowInFront;
    Tell _tell;
};
