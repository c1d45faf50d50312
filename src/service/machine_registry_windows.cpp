#include "service/machine_registry.h"

#include <windows.h>

#include <sddl.h>
#include <string>

namespace {

const QString machine = QStringLiteral("HKEY_LOCAL_MACHINE\\");

// The key's own descriptor, SYSTEM's and Administrators' alone (admin_only_rules, in a key's
// rights), protected from what HKEY_LOCAL_MACHINE\SOFTWARE gives every user to read: the
// intent names the servers its owner uses. Inherited by nothing, since the key has no subkey.
const wchar_t *const keyDescriptor = L"D:P(A;;KA;;;SY)(A;;KA;;;BA)";

QString errorText(LONG code) { return QStringLiteral("error %1").arg(code); }

// The key below HKEY_LOCAL_MACHINE, and the value's name.
std::pair<std::wstring, std::wstring> split(const QString &path)
{
    const QString below = path.mid(machine.size());
    const qsizetype slash = below.lastIndexOf(u'\\');
    return {below.left(slash).toStdWString(), below.mid(slash + 1).toStdWString()};
}

class OpenKey {
public:
    explicit OpenKey(const std::wstring &key, REGSAM access)
    {
        _error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, access | KEY_WOW64_64KEY, &_key);
    }
    ~OpenKey()
    {
        if (_error == ERROR_SUCCESS)
            RegCloseKey(_key);
    }
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;

    LONG error() const { return _error; }
    HKEY get() const { return _key; }

private:
    HKEY _key = nullptr;
    LONG _error = ERROR_SUCCESS;
};

} // namespace

bool machine_registry::names(const QString &path) { return path.startsWith(machine, Qt::CaseInsensitive); }

std::optional<QString> machine_registry::makeKey(const QString &key)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(keyDescriptor, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return QStringLiteral("cannot build the security of %1: error %2").arg(key).arg(GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HKEY made = nullptr;
    const std::wstring below = key.mid(machine.size()).toStdWString();
    // An existing key is opened as it is: only an administrator can have made it.
    const LONG created =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, below.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, &attributes, &made, nullptr);
    LocalFree(descriptor);
    if (created != ERROR_SUCCESS)
        return QStringLiteral("cannot create %1: %2").arg(key, errorText(created));
    RegCloseKey(made);
    return std::nullopt;
}

bool machine_registry::exists(const QString &path)
{
    const auto [key, value] = split(path);
    const OpenKey open(key, KEY_QUERY_VALUE);
    return open.error() == ERROR_SUCCESS &&
           RegQueryValueExW(open.get(), value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<QByteArray> machine_registry::read(const QString &path)
{
    const auto [key, value] = split(path);
    const OpenKey open(key, KEY_QUERY_VALUE);
    DWORD size = 0;
    if (open.error() != ERROR_SUCCESS ||
        RegGetValueW(open.get(), nullptr, value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size > (2u << 20))
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(open.get(), nullptr, value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // RegGetValueW counts the terminating null it guarantees.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return QString::fromStdWString(text).toUtf8();
}

std::optional<QString> machine_registry::write(const QString &path, const QByteArray &utf8)
{
    const auto [key, value] = split(path);
    const OpenKey open(key, KEY_SET_VALUE);
    if (open.error() != ERROR_SUCCESS)
        return QStringLiteral("cannot open %1: %2")
            .arg(path.left(path.lastIndexOf(u'\\')), errorText(open.error()));
    const std::wstring text = QString::fromUtf8(utf8).toStdWString();
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (const LONG set = RegSetValueExW(open.get(), value.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE *>(text.c_str()), bytes);
        set != ERROR_SUCCESS)
        return QStringLiteral("cannot write %1: %2").arg(path, errorText(set));
    // A lockdown switched on must hold after a power cut that comes a moment later.
    if (const LONG flushed = RegFlushKey(open.get()); flushed != ERROR_SUCCESS)
        return QStringLiteral("cannot flush %1: %2").arg(path, errorText(flushed));
    return std::nullopt;
}
