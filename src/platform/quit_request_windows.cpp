#include "platform/quit_request.h"

#include "platform/windows_account.h"

#include <QWinEventNotifier>

#include <windows.h>
#include <sddl.h>

namespace {

// Signalling the event ends the client, so no other account may: a protected DACL
// (no inherited entries) that grants this account, the Administrators (the installer
// runs elevated) and SYSTEM, and no one else. No security attributes are inherited by
// sing-box: the handle is not inheritable.
HANDLE createEvent(const QString &name)
{
    const QString sid = windows_account::currentSid();
    if (sid.isEmpty())
        return nullptr;
    const QString sddl = QStringLiteral("D:P(A;;GA;;;%1)(A;;GA;;;BA)(A;;GA;;;SY)").arg(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<LPCWSTR>(sddl.utf16()),
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    // Manual reset: a request once made stays made, whenever the notifier looks.
    const HANDLE event = CreateEventW(&attributes, TRUE, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    // An event of this name made before us is someone else's, with their DACL: it could
    // be signalled by anyone they let, so the client does not listen on it.
    if (event && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        return nullptr;
    }
    return event;
}

} // namespace

struct QuitRequest::Native {
    HANDLE event = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;

    ~Native()
    {
        notifier.reset();
        if (event)
            CloseHandle(event);
    }
};

QString QuitRequest::eventName(quint32 pid) { return QStringLiteral("Global\\Lumiva VPN quit %1").arg(pid); }

QuitRequest::QuitRequest(QObject *parent) : QObject(parent), _native(std::make_unique<Native>())
{
    _native->event = createEvent(eventName(quint32(GetCurrentProcessId())));
    if (!_native->event) {
        // The installer then ends this client the hard way, after its wait.
        qWarning("lumiva-vpn: the installer cannot ask this client to quit");
        return;
    }
    _native->notifier = std::make_unique<QWinEventNotifier>(_native->event);
    QObject::connect(_native->notifier.get(), &QWinEventNotifier::activated, this, [this] {
        // The event stays signalled: the notifier would fire again at every turn.
        _native->notifier->setEnabled(false);
        emit requested();
    });
}

QuitRequest::~QuitRequest() = default;
