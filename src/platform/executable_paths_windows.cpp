#include "platform/executable_paths.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include <windows.h>

QString executable_paths::singBoxFileName() { return QStringLiteral("sing-box.exe"); }

std::optional<QString> executable_paths::bundledPluginFolder()
{
    // The longest path Windows has; a path that fills it is cut short, and so not taken.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0 || length >= path.size())
        return QString();
    path.resize(length);
    return QFileInfo(QDir::fromNativeSeparators(QString::fromStdWString(path))).absolutePath();
}

namespace {

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity &) const = default;
};

// The volume's serial number and the file's index on it, which tell one file from
// every other while both stay open; the file is opened for its attributes only and
// shared every way, so even a running program's file can be looked at.
std::optional<FileIdentity> identityOf(const QString &path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE file = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!read)
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                        information.nFileIndexLow};
}

} // namespace

bool executable_paths::sameFile(const QString &first, const QString &second)
{
    const std::optional<FileIdentity> one = identityOf(first);
    return one && one == identityOf(second);
}
