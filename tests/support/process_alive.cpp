#include "process_alive.h"

#include <QRegularExpression>

qint64 standinPid(const QString &log)
{
    qint64 pid = -1;
    for (auto it = QRegularExpression(QStringLiteral("standin pid (\\d+)")).globalMatch(log); it.hasNext();)
        pid = it.next().captured(1).toLongLong();
    return pid;
}

#ifdef Q_OS_WIN
#include <windows.h>

bool processAlive(qint64 pid)
{
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!handle)
        return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    CloseHandle(handle);
    return running;
}
#else
#include <QFile>

bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')'); // the name may hold anything, even ") Z"
    const char state = end > 0 && end + 2 < line.size() ? line.at(end + 2) : 'X';
    return state != 'Z' && state != 'X';
}
#endif
