#include "platform/admin_only_rules.h"

namespace admin_only_rules {

namespace {

const QString system = QStringLiteral("S-1-5-18");
const QString administrators = QStringLiteral("S-1-5-32-544");

bool isAdmin(const QString &account) { return account == system || account == administrators; }

} // namespace

QString directoryDescriptor() { return QStringLiteral("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"); }

QString fileDescriptor() { return QStringLiteral("D:P(A;;FA;;;SY)(A;;FA;;;BA)"); }

std::optional<QString> refusal(const Security &security, const QString &ownAccount)
{
    if (!isAdmin(security.owner) && (security.owner.isEmpty() || security.owner != ownAccount))
        return QStringLiteral("it is owned by %1, not by SYSTEM, Administrators or the service's account")
            .arg(security.owner.isEmpty() ? QStringLiteral("an account that cannot be read")
                                          : security.owner);
    if (!security.hasDacl)
        return QStringLiteral("it has no DACL, which lets everyone in");
    if (!security.isProtected)
        return QStringLiteral("its DACL inherits entries from the folder above");
    for (const Entry &entry : security.entries) {
        if (!entry.allows || !isAdmin(entry.account))
            return QStringLiteral(
                       "its DACL holds an entry for %1 that is no grant to SYSTEM or Administrators")
                .arg(entry.account.isEmpty() ? QStringLiteral("no account") : entry.account);
    }
    return std::nullopt;
}

} // namespace admin_only_rules
