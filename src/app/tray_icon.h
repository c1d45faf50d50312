#pragma once

#include "models/vpn_status.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class MainScreenModel;
class VpnController;

// The client's place in the system tray: a picture of the connection, a tooltip that
// says it in words, and a menu with the orb's command, the location, the window, start
// at login and quit. A click on the picture shows or hides the window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(MainScreenModel &model, QObject *parent = nullptr);

    // Shows the picture, now or once the desktop has a tray.
    void show();
    // Whether the desktop has a tray now: it may come and go (a desktop restarting).
    static bool isAvailable();
    // The window's item follows whether the window is shown.
    void setWindowShown(bool shown);
    // A message from the tray, once its picture is in place.
    void tell(const QString &title, const QString &message);

signals:
    void windowToggleRequested();
    void quitRequested();

private:
    void _sync();
    void _setStartAtLogin(bool enabled);
    void _showStartAtLogin();

    MainScreenModel &_model;
    VpnController &_controller;
    QSystemTrayIcon _icon;
    QMenu _menu;
    QAction *_connection;
    QAction *_location;
    QAction *_window;
    QAction *_startAtLogin;
    // The picture is redrawn only when what it shows changes.
    std::optional<std::pair<VpnStatus, EngineType>> _pictured;
};
