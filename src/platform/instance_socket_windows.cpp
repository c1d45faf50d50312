#include "platform/instance_socket.h"

#include <QLocalSocket>
#include <vector>

#include <windows.h>
#include <sddl.h>

namespace {

// The user SID in a process's access token; empty when it cannot be read.
std::vector<BYTE> tokenUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read)
        return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(buffer.data())->User.Sid;
    const auto *bytes = static_cast<const BYTE *>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

std::vector<BYTE> userOfProcess(ULONG pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    std::vector<BYTE> user = tokenUser(process);
    CloseHandle(process);
    return user;
}

} // namespace

QString instance_socket::nameForCurrentUser()
{
    std::vector<BYTE> sid = tokenUser(GetCurrentProcess());
    LPWSTR text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidW(sid.data(), &text))
        return QStringLiteral("lumiva-vpn-") + qEnvironmentVariable("USERNAME");
    const QString name = QStringLiteral("lumiva-vpn-") + QString::fromWCharArray(text);
    LocalFree(text);
    return name;
}

bool instance_socket::peerIsCurrentUser(const QLocalSocket &socket, Peer peer)
{
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    ULONG pid = 0;
    const BOOL found = peer == Peer::server ? GetNamedPipeServerProcessId(pipe, &pid)
                                            : GetNamedPipeClientProcessId(pipe, &pid);
    if (!found)
        return false;
    const std::vector<BYTE> own = tokenUser(GetCurrentProcess());
    return !own.empty() && own == userOfProcess(pid);
}

void instance_socket::allowForegroundHandover() { AllowSetForegroundWindow(ASFW_ANY); }
