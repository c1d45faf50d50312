#pragma once

#include <QString>
#include <optional>
#include <vector>

// What makes a file or directory the engine service's alone on Windows, decided from plain
// values so that it is tested on every system: SYSTEM and Administrators, and nobody
// else. sing-box's configuration holds every secret of the link the service runs, and
// its log names who connected where, so neither may inherit the read access that
// C:\Program Files gives every user.
namespace admin_only_rules {

// Security descriptors in SDDL. Protected (P): nothing is inherited from the folder
// above. The directory's grants are inherited by what is created in it.
QString directoryDescriptor();
QString fileDescriptor();

// One entry of an object's DACL.
struct Entry {
    bool allows = false; // an access-allowed entry (deny and every other kind: false)
    QString account;     // its SID as text
};

// The security of an object as the system reads it back.
struct Security {
    QString owner;        // SID as text
    bool hasDacl = false; // no DACL at all lets everyone in
    bool isProtected = false;
    std::vector<Entry> entries;
};

// Why `security` is not SYSTEM's and Administrators' alone, or none: owned by either or
// by `ownAccount`, the service's own (an owner may rewrite the DACL), a protected DACL,
// and no entry but a grant to SYSTEM or Administrators.
std::optional<QString> refusal(const Security &security, const QString &ownAccount);

} // namespace admin_only_rules
