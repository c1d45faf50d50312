#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

class QLocalSocket;

namespace service_connection {

// The rights a client asks for when it opens the engine service's pipe on Windows:
// FILE_GENERIC_READ and FILE_WRITE_DATA, all that the pipe's DACL gives users
// (GENERIC_WRITE, as QLocalSocket::connectToServer asks it, would include
// FILE_CREATE_PIPE_INSTANCE, which the pipe refuses).
constexpr quint32 pipeClientAccess = 0x0012008b;

// Connects `socket` to the engine service at `address`: a socket path, on Windows a pipe
// name. On Windows the pipe is opened with pipeClientAccess and at identification level,
// so that whatever answers can never act as this user, and is given up unless
// pipe_server_rules trusts whoever serves it. Why it could not, or none.
std::optional<QString> connect(QLocalSocket &socket, const QString &address,
                               std::chrono::milliseconds patience);

} // namespace service_connection
