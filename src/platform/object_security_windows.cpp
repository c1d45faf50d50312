#include "platform/object_security.h"

#include "platform/windows_account.h"

#include <QDir>

#include <windows.h>

#include <aclapi.h>
#include <memory>
#include <sddl.h>
#include <variant>

namespace {

struct LocalDeleter {
    void operator()(void *memory) const { LocalFree(memory); }
};

QString sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return {};
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

QString errorText(DWORD code) { return QStringLiteral("error %1").arg(code); }

// The owner and DACL of the object at `path`, as admin_only_rules reads them, or why not.
std::variant<admin_only_rules::Security, QString> securityOf(const std::wstring &path)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD read = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                             nullptr, &dacl, nullptr, &raw);
    if (read != ERROR_SUCCESS)
        return QStringLiteral("its security cannot be read (%1)").arg(errorText(read));
    const std::unique_ptr<void, LocalDeleter> descriptor(raw);
    admin_only_rules::Security security;
    security.owner = sidText(owner);
    security.hasDacl = dacl != nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    security.isProtected =
        GetSecurityDescriptorControl(raw, &control, &revision) && (control & SE_DACL_PROTECTED);
    for (DWORD index = 0; dacl && index < dacl->AceCount; ++index) {
        void *ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            continue;
        const auto *header = static_cast<const ACE_HEADER *>(ace);
        admin_only_rules::Entry entry;
        // Allowed and denied entries share their layout; the SID follows the mask.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
            entry.account = sidText(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart);
        }
        security.entries.push_back(entry);
    }
    return security;
}

} // namespace

std::optional<QString> object_security::makeAdminOnly(const QString &path, Kind kind)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const QString sddl = kind == Kind::directory ? admin_only_rules::directoryDescriptor()
                                                 : admin_only_rules::fileDescriptor();
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<const wchar_t *>(sddl.utf16()),
                                                              SDDL_REVISION_1, &raw, nullptr))
        return QStringLiteral("cannot create %1: its security descriptor (%2)")
            .arg(path, errorText(GetLastError()));
    const std::unique_ptr<void, LocalDeleter> descriptor(raw);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, raw, FALSE};
    DWORD error = ERROR_SUCCESS;
    if (kind == Kind::directory) {
        if (CreateDirectoryW(native.c_str(), &attributes))
            return std::nullopt;
        error = GetLastError();
    } else {
        const HANDLE file = CreateFileW(native.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return std::nullopt;
        }
        error = GetLastError();
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
        return QStringLiteral("cannot create %1 (%2)").arg(path, errorText(error));

    // There already: made by this service before, or planted.
    const DWORD attributesFound = GetFileAttributesW(native.c_str());
    if (attributesFound == INVALID_FILE_ATTRIBUTES)
        return QStringLiteral("cannot read %1 (%2)").arg(path, errorText(GetLastError()));
    const bool isDirectory = attributesFound & FILE_ATTRIBUTE_DIRECTORY;
    if (isDirectory != (kind == Kind::directory))
        return QStringLiteral("%1 is no %2")
            .arg(path, kind == Kind::directory ? QStringLiteral("directory") : QStringLiteral("file"));
    if (attributesFound & FILE_ATTRIBUTE_REPARSE_POINT)
        return QStringLiteral("%1 is a link to elsewhere").arg(path);
    const std::variant<admin_only_rules::Security, QString> security = securityOf(native);
    if (const QString *why = std::get_if<QString>(&security))
        return path + QStringLiteral(": ") + *why;
    if (const std::optional<QString> refusal =
            admin_only_rules::refusal(std::get<0>(security), windows_account::currentSid()))
        return QStringLiteral("%1 is not for SYSTEM and Administrators alone: %2").arg(path, *refusal);
    return std::nullopt;
}
