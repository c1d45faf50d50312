#pragma once

#include "platform/service_connection.h"
#include "service/caller_identity.h"

#include <QString>
#include <QtGlobal>

// What the service's pipe on Windows decides from plain values, so that it is tested on
// every system: who may open the pipe, and how a token's integrity level reads.
namespace pipe_rules {

// The pipe's security descriptor in SDDL. SYSTEM and Administrators hold it fully (the
// service creates each further instance, which takes FILE_CREATE_PIPE_INSTANCE);
// interactive users may read and write data and nothing more; network logons are
// denied. FILE_GENERIC_WRITE is not granted on purpose: for a pipe its FILE_APPEND_DATA
// is FILE_CREATE_PIPE_INSTANCE, which would let any user add instances of their own and
// answer the next client in the service's place. A client opens the pipe with
// clientAccess. No mandatory label: a pipe without one counts as medium with
// no-write-up, and the caller policy refuses lower callers anyway. `owner`, the service's
// own account, is named as the pipe's owner: clients trust the pipe by it
// (pipe_server_rules), and only LocalSystem can make LocalSystem the owner.
QString securityDescriptor(const QString &owner);

// The most instances of the pipe at once: every caller holds one, and one waits for the
// next. Each takes handles and buffers in the service, so callers that never leave must
// not take them without bound; a few clients per signed-in user fit many times over.
// A client that finds them all taken waits for one in WaitNamedPipe.
constexpr quint32 maxInstances = 64;

// The rights a client asks for when it opens the pipe: FILE_GENERIC_READ and
// FILE_WRITE_DATA (GENERIC_WRITE, as QLocalSocket::connectToServer asks, is refused).
constexpr quint32 clientAccess = service_connection::pipeClientAccess;

// The integrity level whose mandatory label ends in `rid` (SECURITY_MANDATORY_*_RID);
// a level between two named ones (medium plus: 0x2100) counts as the lower.
CallerIdentity::Integrity integrityOf(quint32 rid);

} // namespace pipe_rules
