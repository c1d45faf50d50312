#pragma once

#include <QObject>

// The machine's sleep and wake as Windows broadcasts them (WM_POWERBROADCAST), heard by a
// hidden window of its own. Not Qt's windows through a native event filter: a client that
// starts hidden in the tray has no top-level window, and the event loop's own window is
// message-only, which no broadcast reaches. A hidden top-level window gets every broadcast
// with no window shown, and RegisterSuspendResumeNotification names it as a recipient of
// the suspend and resume events too (Windows 8 and later). Create it on the thread that runs
// the event loop: the loop delivers the messages.
class PowerBroadcasts : public QObject {
    Q_OBJECT
public:
    explicit PowerBroadcasts(QObject *parent = nullptr);
    ~PowerBroadcasts() override;

    // The hidden window's class name, by which a check finds the window.
    static constexpr const wchar_t *windowClass = L"LumivaVpnPowerBroadcasts";

signals:
    void sleeping();
    // PBT_APMRESUMEAUTOMATIC on every wake, then PBT_APMRESUMESUSPEND too when a person woke
    // it: one wake may tell twice.
    void woke();

private:
    void *_window = nullptr;       // HWND
    void *_registration = nullptr; // HPOWERNOTIFY
};
