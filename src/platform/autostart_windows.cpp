#include "platform/autostart.h"

#include "platform/autostart_run_value.h"

#include <QCoreApplication>
#include <QDir>
#include <string>

#include <windows.h>

namespace {

const QString runKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// Where Task Manager's Startup page keeps the user's "disabled" for a Run value: while
// it says so, Windows skips the value however often it is written.
const QString approvalKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");

std::wstring wide(const QString &text) { return text.toStdWString(); }

// The tray shows it to the user as it is, so it speaks Russian; the code is for support.
QString failure(const QString &what, LSTATUS status)
{
    return QStringLiteral("%1 HKCU\\%2\\%3 (код %4)")
        .arg(what, runKey, autostart_run_value::name())
        .arg(status);
}

LSTATUS deleteValue(const QString &key)
{
    return RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key).c_str(),
                              wide(autostart_run_value::name()).c_str());
}

std::optional<QString> removeValue()
{
    deleteValue(approvalKey);
    const LSTATUS status = deleteValue(runKey);
    // Removing what is not there is no failure.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return failure(QStringLiteral("Не удалось удалить"), status);
    return std::nullopt;
}

std::optional<QString> writeValue()
{
    const std::wstring command = wide(
        autostart_run_value::commandFor(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())));
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, wide(runKey).c_str(), wide(autostart_run_value::name()).c_str(),
                        REG_SZ, command.c_str(), DWORD((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        return failure(QStringLiteral("Не удалось записать"), status);
    // Switched on here, the entry runs again even if the user switched it off in Task Manager.
    deleteValue(approvalKey);
    return std::nullopt;
}

} // namespace

bool autostart::isEnabled()
{
    return RegGetValueW(HKEY_CURRENT_USER, wide(runKey).c_str(), wide(autostart_run_value::name()).c_str(),
                        RRF_RT_REG_SZ, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<QString> autostart::setEnabled(bool enabled) { return enabled ? writeValue() : removeValue(); }

std::optional<QString> autostart::removeAll() { return removeValue(); }
