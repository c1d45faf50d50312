#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <optional>

// A real X display for the tests that need a desktop: an Xvfb server of the size asked
// for, with a tray host (trayer, from Debian) when asked, on a display number of its own;
// and what a window manager would do to a client's window: read its place, ask it to close.
class XDisplay {
public:
    XDisplay(QSize screen, bool withTray);
    ~XDisplay();

    bool isReady() const { return _ready; }
    QString name() const { return _name; } // ":N"
    QSize size() const { return _size; }
    // The environment for a program that should run on this display (xcb, no session bus,
    // so Qt's tray docks with the tray host here).
    QProcessEnvironment environment(
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // The place of process `pid`'s mapped top-level window (by its _NET_WM_PID), once it has one.
    std::optional<QRect> windowOf(qint64 pid) const;
    // What the screen shows in `area`.
    QImage grab(const QRect &area) const;
    // Sends that window WM_DELETE_WINDOW, as a window manager does when its close button is pressed.
    bool askToClose(qint64 pid) const;

private:
    QSize _size;
    QString _name;
    QProcess _server;
    QProcess _tray;
    bool _ready = false;
};
