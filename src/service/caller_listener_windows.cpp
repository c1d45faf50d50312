#include "service/caller_listener.h"

#include "engine/service_message.h"
#include "platform/windows_account.h"
#include "service/pipe_rules.h"

#include <QLocalSocket>
#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

#include <sddl.h>
#include <variant>

namespace {

using namespace std::chrono_literals;

// How long the listener waits before it tries again to put up an instance the system
// refused (all pipe_rules::maxInstances taken, or out of resources): meanwhile clients
// wait in WaitNamedPipe.
constexpr auto instanceRetry = 1s;

QString systemError(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = QString::fromWCharArray(text, int(length)).trimmed();
    LocalFree(text);
    return QStringLiteral("%1 (error %2)").arg(message).arg(code);
}

QString lastError(const char *call)
{
    return QString::fromLatin1(call) + QStringLiteral(" failed: ") + systemError(GetLastError());
}

struct LocalDeleter {
    void operator()(void *memory) const { LocalFree(memory); }
};

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// A fixed-size token fact (TokenSessionId, TokenElevation), or none.
template <typename T>
std::optional<T> tokenValue(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    T value{};
    DWORD size = 0;
    if (!GetTokenInformation(token, kind, &value, sizeof value, &size))
        return std::nullopt;
    return value;
}

// A variable-size token fact (TokenUser, TokenIntegrityLevel), or empty.
QByteArray tokenBytes(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!GetTokenInformation(token, kind, bytes.data(), size, &size))
        return {};
    return bytes;
}

QString accountNameOf(PSID sid)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = ARRAYSIZE(name);
    DWORD domainSize = ARRAYSIZE(domain);
    SID_NAME_USE use{};
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return {};
    const QString account = QString::fromWCharArray(name, int(nameSize));
    return domainSize == 0 ? account : QString::fromWCharArray(domain, int(domainSize)) + u'\\' + account;
}

// Who holds `token`, the caller's as impersonation gave it. Gives why not when a part the
// policy decides on cannot be read.
std::variant<CallerIdentity, QString> identityOf(HANDLE token)
{
    CallerIdentity caller;
    const QByteArray user = tokenBytes(token, TokenUser);
    if (user.isEmpty())
        return lastError("GetTokenInformation(TokenUser)");
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(user.constData())->User.Sid;
    wchar_t *sidText = nullptr;
    if (!ConvertSidToStringSidW(sid, &sidText))
        return lastError("ConvertSidToStringSidW");
    caller.account = QString::fromWCharArray(sidText);
    LocalFree(sidText);
    caller.accountName = accountNameOf(sid);
    if (caller.accountName.isEmpty())
        caller.accountName = caller.account;

    const std::optional<DWORD> session = tokenValue<DWORD>(token, TokenSessionId);
    if (!session)
        return lastError("GetTokenInformation(TokenSessionId)");
    caller.session = qint64(*session);

    const QByteArray label = tokenBytes(token, TokenIntegrityLevel);
    if (label.isEmpty())
        return lastError("GetTokenInformation(TokenIntegrityLevel)");
    const PSID labelSid = reinterpret_cast<const TOKEN_MANDATORY_LABEL *>(label.constData())->Label.Sid;
    const UCHAR parts = *GetSidSubAuthorityCount(labelSid);
    caller.integrity = pipe_rules::integrityOf(parts == 0 ? 0 : *GetSidSubAuthority(labelSid, parts - 1));

    // A member of Administrators whose token is filtered (UAC's split token) has the
    // group for denying only; it counts as an administrator once elevated.
    const std::optional<TOKEN_ELEVATION> elevation = tokenValue<TOKEN_ELEVATION>(token, TokenElevation);
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD administratorsSize = sizeof administrators;
    BOOL member = FALSE;
    if (!elevation ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize) ||
        !CheckTokenMembership(token, administrators, &member))
        return lastError("reading the caller's elevation");
    caller.administrator = elevation->TokenIsElevated != 0 && member;
    // The pipe's DACL lets no one else in than interactive users and administrators.
    caller.interactive = true;
    return caller;
}

// The caller at the other end of `pipe`, read from the token that impersonating it
// gives; the thread is itself again before this returns.
std::variant<CallerIdentity, QString> callerOf(HANDLE pipe)
{
    if (!ImpersonateNamedPipeClient(pipe))
        return lastError("ImpersonateNamedPipeClient");
    HANDLE token = nullptr;
    const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    const DWORD openError = GetLastError();
    // Anything more in the caller's name would be done with the caller's rights.
    if (!RevertToSelf())
        qFatal("RevertToSelf failed after impersonating a caller: %s",
               qPrintable(systemError(GetLastError())));
    if (!opened)
        return QStringLiteral("OpenThreadToken failed: ") + systemError(openError);
    const OwnedHandle owned(token);
    std::variant<CallerIdentity, QString> identity = identityOf(token);
    if (CallerIdentity *caller = std::get_if<CallerIdentity>(&identity)) {
        ULONG pid = 0;
        if (GetNamedPipeClientProcessId(pipe, &pid))
            caller->pid = pid;
    }
    return identity;
}

// The service's named pipe: one instance always waits for the next client, with an
// overlapped ConnectNamedPipe whose event the loop watches; a connected instance goes,
// with the caller impersonation read, to a QLocalSocket (which takes a pipe handle
// opened for overlapped I/O), and a new one waits in its place.
class PipeCallerListener : public CallerListener {
public:
    PipeCallerListener()
    {
        QObject::connect(&_notifier, &QWinEventNotifier::activated, this, [this] { _accept(); });
    }

    ~PipeCallerListener() override { _closeWaiting(); }

    std::optional<QString> listen(const QString &address) override
    {
        _name = QStringLiteral("\\\\.\\pipe\\") +
                (address.isEmpty() ? service_message::defaultAddress() : address);
        const QString account = windows_account::currentSid();
        if (account.isEmpty())
            return QStringLiteral("cannot listen at %1: the service's own account cannot be read").arg(_name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                reinterpret_cast<const wchar_t *>(pipe_rules::securityDescriptor(account).utf16()),
                SDDL_REVISION_1, &descriptor, nullptr))
            return lastError("ConvertStringSecurityDescriptorToSecurityDescriptorW");
        _descriptor.reset(descriptor);
        _connected.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!_connected)
            return lastError("CreateEventW");
        _overlapped.hEvent = _connected.get();
        if (const std::optional<Failure> failure = _waitForCaller(FILE_FLAG_FIRST_PIPE_INSTANCE)) {
            if (failure->code == ERROR_ACCESS_DENIED)
                return QStringLiteral("cannot listen at %1: another process has created this pipe first")
                    .arg(_name);
            return QStringLiteral("cannot listen at %1: %2").arg(_name, failure->text);
        }
        _notifier.setHandle(_connected.get());
        _notifier.setEnabled(true);
        return std::nullopt;
    }

private:
    struct Failure {
        DWORD code;
        QString text;
    };

    // Puts up an instance of the pipe and has it wait for a client. `flags`:
    // FILE_FLAG_FIRST_PIPE_INSTANCE for the first, so that a pipe some other process
    // made first is never served.
    std::optional<Failure> _waitForCaller(DWORD flags)
    {
        // Reset first: while no instance waits, the event of the one just taken must not
        // keep waking the loop.
        ResetEvent(_connected.get());
        SECURITY_ATTRIBUTES security{sizeof security, _descriptor.get(), FALSE};
        const HANDLE pipe = CreateNamedPipeW(reinterpret_cast<const wchar_t *>(_name.utf16()),
                                             PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | flags,
                                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
                                             pipe_rules::maxInstances, DWORD(service_message::maxBytes),
                                             DWORD(service_message::maxBytes), 0, &security);
        if (pipe == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            return Failure{code, QStringLiteral("CreateNamedPipeW failed: ") + systemError(code)};
        }
        _alreadyConnected = false;
        if (!ConnectNamedPipe(pipe, &_overlapped)) {
            const DWORD code = GetLastError();
            // A client that came between the two calls: no I/O is pending, and the
            // event is set for the loop to take it.
            if (code == ERROR_PIPE_CONNECTED) {
                _alreadyConnected = true;
                SetEvent(_connected.get());
            } else if (code != ERROR_IO_PENDING) {
                CloseHandle(pipe);
                return Failure{code, QStringLiteral("ConnectNamedPipe failed: ") + systemError(code)};
            }
        }
        _waiting = pipe;
        return std::nullopt;
    }

    void _accept()
    {
        if (_waiting == INVALID_HANDLE_VALUE)
            return;
        const HANDLE pipe = std::exchange(_waiting, INVALID_HANDLE_VALUE);
        DWORD transferred = 0;
        const bool connected =
            _alreadyConnected || GetOverlappedResult(pipe, &_overlapped, &transferred, FALSE);
        const DWORD connectError = GetLastError();
        _putUpNext();
        if (!connected) {
            CloseHandle(pipe);
            emit callerRefused(QStringLiteral("a connection failed: ") + systemError(connectError));
            return;
        }
        std::variant<CallerIdentity, QString> caller = callerOf(pipe);
        if (const QString *reason = std::get_if<QString>(&caller)) {
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
            emit callerRefused(*reason);
            return;
        }
        // The socket owns the handle from here, and closes it.
        auto *socket = new QLocalSocket;
        socket->setSocketDescriptor(qintptr(pipe));
        emit callerConnected(socket, std::get<CallerIdentity>(caller));
    }

    // Tried again every instanceRetry until it works; said once each time it starts
    // failing and once when it works again.
    void _putUpNext()
    {
        const std::optional<Failure> failure = _waitForCaller(0);
        if (!failure) {
            if (std::exchange(_refused, false))
                qInfo().noquote() << "an instance of" << _name << "waits for callers again";
            return;
        }
        if (!std::exchange(_refused, true))
            qWarning().noquote() << "cannot put up the next instance of" << _name << "-" << failure->text;
        QTimer::singleShot(instanceRetry, this, [this] { _putUpNext(); });
    }

    // The pending connect is cancelled and waited for: the system must not write to
    // _overlapped after this object is gone.
    void _closeWaiting()
    {
        const HANDLE pipe = std::exchange(_waiting, INVALID_HANDLE_VALUE);
        if (pipe == INVALID_HANDLE_VALUE)
            return;
        DWORD transferred = 0;
        if (!_alreadyConnected && CancelIoEx(pipe, &_overlapped))
            GetOverlappedResult(pipe, &_overlapped, &transferred, TRUE);
        CloseHandle(pipe);
    }

    QString _name;
    std::unique_ptr<void, LocalDeleter> _descriptor;
    OwnedHandle _connected; // the event of the pending ConnectNamedPipe
    OVERLAPPED _overlapped{};
    HANDLE _waiting = INVALID_HANDLE_VALUE; // the instance that waits for a client
    bool _alreadyConnected = false;         // its client came before ConnectNamedPipe
    bool _refused = false;                  // the system refuses the next instance for now
    QWinEventNotifier _notifier;
};

} // namespace

std::unique_ptr<CallerListener> CallerListener::create(const QString &)
{
    return std::make_unique<PipeCallerListener>();
}
