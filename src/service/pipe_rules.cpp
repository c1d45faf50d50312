#include "service/pipe_rules.h"

namespace pipe_rules {

namespace {

// SECURITY_MANDATORY_LOW_RID, _MEDIUM_RID, _HIGH_RID and _SYSTEM_RID (winnt.h).
constexpr quint32 lowRid = 0x1000;
constexpr quint32 mediumRid = 0x2000;
constexpr quint32 highRid = 0x3000;
constexpr quint32 systemRid = 0x4000;

} // namespace

QString securityDescriptor(const QString &owner)
{
    // Protected (P): nothing is inherited from above. The deny comes first, as Windows
    // orders a DACL.
    return QStringLiteral("O:%1D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x%2;;;IU)")
        .arg(owner)
        .arg(clientAccess, 0, 16);
}

CallerIdentity::Integrity integrityOf(quint32 rid)
{
    using Integrity = CallerIdentity::Integrity;
    if (rid >= systemRid)
        return Integrity::system;
    if (rid >= highRid)
        return Integrity::high;
    if (rid >= mediumRid)
        return Integrity::medium;
    if (rid >= lowRid)
        return Integrity::low;
    return Integrity::untrusted;
}

} // namespace pipe_rules
