#include "platform/power_broadcasts.h"

#include <QDebug>

#include <windows.h>

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_POWERBROADCAST)
        return DefWindowProcW(window, message, wParam, lParam);
    if (auto *owner = reinterpret_cast<PowerBroadcasts *>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        if (wParam == PBT_APMSUSPEND)
            emit owner->sleeping();
        else if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND)
            emit owner->woke();
    }
    return TRUE;
}

// The class, registered once for the process; 0 when that failed.
ATOM windowClassAtom()
{
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = PowerBroadcasts::windowClass;
        return RegisterClassExW(&windowClass);
    }();
    return atom;
}

} // namespace

PowerBroadcasts::PowerBroadcasts(QObject *parent) : QObject(parent)
{
    // Unowned and without a parent, so a top-level window, which broadcasts reach; a tool
    // window, so that nothing would list it even if it were ever shown. It never is. Its
    // title is not the client's: what looks for the client's window by its title (the
    // desktop's tools, the checks) must not find this one.
    HWND window = windowClassAtom()
                      ? CreateWindowExW(WS_EX_TOOLWINDOW, windowClass, L"Lumiva VPN power events", WS_POPUP,
                                        0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)
                      : nullptr;
    if (!window) {
        qInfo().noquote() << QStringLiteral(
                                 "no window to hear the power broadcasts on (error %1): the machine's "
                                 "sleep and wake go unnoticed")
                                 .arg(GetLastError());
        return;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    _window = window;
    _registration = RegisterSuspendResumeNotification(window, DEVICE_NOTIFY_WINDOW_HANDLE);
}

PowerBroadcasts::~PowerBroadcasts()
{
    if (_registration)
        UnregisterSuspendResumeNotification(static_cast<HPOWERNOTIFY>(_registration));
    if (_window)
        DestroyWindow(static_cast<HWND>(_window));
}
