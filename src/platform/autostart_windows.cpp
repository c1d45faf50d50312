#include "platform/autostart.h"

#include "platform/autostart_task.h"
#include "platform/windows_account.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>
#include <taskschd.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// COM for the calls of one operation. The GUI thread has it already (Qt initialises
// it as a single-threaded apartment), and a second CoInitializeEx there only counts.
class ComScope {
public:
    ComScope() : _result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(_result))
            CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

    // RPC_E_CHANGED_MODE: COM runs here already, in another apartment; it serves as well.
    bool ok() const { return SUCCEEDED(_result) || _result == RPC_E_CHANGED_MODE; }

private:
    HRESULT _result;
};

class Bstr {
public:
    explicit Bstr(const QString &text)
        : _value(SysAllocString(reinterpret_cast<const OLECHAR *>(text.utf16())))
    {
    }
    ~Bstr() { SysFreeString(_value); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;

    operator BSTR() const { return _value; }

private:
    BSTR _value;
};

// The tray shows it to the user as it is, so it speaks Russian; the code is for support.
QString failure(const QString &what, HRESULT result)
{
    return QStringLiteral("%1 (HRESULT 0x%2)").arg(what).arg(quint32(result), 8, 16, QLatin1Char('0'));
}

// The Task Scheduler's root folder on this machine.
std::optional<QString> connectRoot(ComPtr<ITaskFolder> &root)
{
    ComPtr<ITaskService> service;
    HRESULT result =
        CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&service));
    if (FAILED(result))
        return failure(QStringLiteral("Нет связи с Планировщиком заданий"), result);
    const VARIANT none{};
    result = service->Connect(none, none, none, none);
    if (FAILED(result))
        return failure(QStringLiteral("Нет связи с Планировщиком заданий"), result);
    result = service->GetFolder(Bstr(QStringLiteral("\\")), &root);
    if (FAILED(result))
        return failure(QStringLiteral("Не открывается корневая папка Планировщика заданий"), result);
    return std::nullopt;
}

// The client's folder; none when it does not exist.
ComPtr<ITaskFolder> clientFolder(ITaskFolder &root)
{
    ComPtr<ITaskFolder> folder;
    if (FAILED(root.GetFolder(Bstr(autostart_task::folderPath()), &folder)))
        return nullptr;
    return folder;
}

QString currentTaskName()
{
    const QString sid = windows_account::currentSid();
    return sid.isEmpty() ? QString() : autostart_task::nameFor(sid);
}

std::optional<QString> registerTask(ITaskFolder &root)
{
    const QString sid = windows_account::currentSid();
    if (sid.isEmpty())
        return QStringLiteral("Не удалось определить учётную запись Windows");
    ComPtr<ITaskFolder> folder = clientFolder(root);
    const VARIANT none{};
    if (!folder) {
        const HRESULT created = root.CreateFolder(Bstr(autostart_task::folderPath()), none, &folder);
        if (FAILED(created))
            return failure(QStringLiteral("Не удалось создать папку задач Lumiva VPN"), created);
    }
    const QString executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    ComPtr<IRegisteredTask> task;
    // The XML names the account; the interactive token is the one of its own logon.
    const HRESULT result = folder->RegisterTask(
        Bstr(autostart_task::nameFor(sid)), Bstr(autostart_task::definition(sid, executable)),
        TASK_CREATE_OR_UPDATE, none, none, TASK_LOGON_INTERACTIVE_TOKEN, none, &task);
    if (FAILED(result))
        return failure(QStringLiteral("Не удалось создать задачу запуска при входе"), result);
    return std::nullopt;
}

// Deleting what is not there is no failure.
bool missing(HRESULT result)
{
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

std::optional<QString> deleteTask(ITaskFolder &root)
{
    ComPtr<ITaskFolder> folder = clientFolder(root);
    if (!folder)
        return std::nullopt;
    const HRESULT result = folder->DeleteTask(Bstr(currentTaskName()), 0);
    if (FAILED(result) && !missing(result))
        return failure(QStringLiteral("Не удалось удалить задачу запуска при входе"), result);
    // The folder goes with its last task; while another account's task is in it, it stays.
    root.DeleteFolder(Bstr(autostart_task::folderPath()), 0);
    return std::nullopt;
}

// Every account's logon task of the client, and their folder.
std::optional<QString> removeEveryTask(ITaskFolder &root)
{
    ComPtr<ITaskFolder> folder = clientFolder(root);
    if (!folder)
        return std::nullopt;
    ComPtr<IRegisteredTaskCollection> tasks;
    HRESULT result = folder->GetTasks(TASK_ENUM_HIDDEN, &tasks);
    if (FAILED(result))
        return failure(QStringLiteral("Не удалось прочитать задачи запуска при входе"), result);
    LONG count = 0;
    tasks->get_Count(&count);
    // Names first: the collection is not to be read while its tasks are deleted.
    QStringList names;
    for (LONG i = 1; i <= count; ++i) { // the collection counts from 1
        VARIANT index{};
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IRegisteredTask> task;
        BSTR name = nullptr;
        if (SUCCEEDED(tasks->get_Item(index, &task)) && SUCCEEDED(task->get_Name(&name))) {
            names << QString::fromWCharArray(name);
            SysFreeString(name);
        }
    }
    for (const QString &name : names) {
        result = folder->DeleteTask(Bstr(name), 0);
        if (FAILED(result) && !missing(result))
            return failure(QStringLiteral("Не удалось удалить задачу запуска при входе"), result);
    }
    result = root.DeleteFolder(Bstr(autostart_task::folderPath()), 0);
    if (FAILED(result) && !missing(result))
        return failure(QStringLiteral("Не удалось удалить папку задач Lumiva VPN"), result);
    return std::nullopt;
}

// Runs `work` on the scheduler's root folder, with COM up for as long as it takes.
template <typename Work>
std::optional<QString> withRootFolder(Work work)
{
    const ComScope com;
    if (!com.ok())
        return QStringLiteral("Windows не даёт доступа к COM");
    ComPtr<ITaskFolder> root;
    if (std::optional<QString> error = connectRoot(root))
        return error;
    return work(*root.Get());
}

} // namespace

bool autostart::isEnabled()
{
    const ComScope com;
    ComPtr<ITaskFolder> root;
    if (!com.ok() || connectRoot(root))
        return false;
    ComPtr<ITaskFolder> folder = clientFolder(*root.Get());
    ComPtr<IRegisteredTask> task;
    return folder && SUCCEEDED(folder->GetTask(Bstr(currentTaskName()), &task));
}

std::optional<QString> autostart::setEnabled(bool enabled)
{
    return withRootFolder(
        [enabled](ITaskFolder &root) { return enabled ? registerTask(root) : deleteTask(root); });
}

std::optional<QString> autostart::removeAll() { return withRootFolder(&removeEveryTask); }
