#include "platform/engine_handle.h"

#include "platform/executable_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace {

// Clock ticks since boot, from /proc/PID/stat (the 22nd field; the command name before
// it may hold blanks and brackets, so fields are counted from its closing bracket).
std::optional<QString> startTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name come state (3rd field) … starttime (22nd field).
    if (fields.size() < 20)
        return std::nullopt;
    return QString::fromLatin1(fields.at(19));
}

// The program as it was started and its arguments, from /proc/PID/cmdline: readable by
// the process's user even when the process is not dumpable (file capabilities), unlike
// /proc/PID/exe.
std::optional<QStringList> commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt; // gone, or a kernel thread
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList words;
    for (const QByteArray &word : bytes.split('\0'))
        words << QFile::decodeName(word);
    return words;
}

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

bool pidfdExited(int fd)
{
    pollfd poller{fd, POLLIN, 0};
    return ::poll(&poller, 1, 0) > 0;
}

} // namespace

struct EngineHandle::Native {
    int pidfd = -1;
    std::unique_ptr<QSocketNotifier> watch;
    ~Native()
    {
        watch.reset();
        if (pidfd >= 0)
            ::close(pidfd);
    }
};

std::optional<EngineHandle::Identity> EngineHandle::identityOf(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<QString> ticks = startTicks(pid);
    std::optional<QStringList> words = commandLine(pid);
    if (!ticks || !words)
        return std::nullopt;
    const QString program = words->takeFirst();
    // The boot's id keeps a start time from an earlier boot from matching.
    return Identity{pid, program, *words, bootId() + u'/' + *ticks};
}

std::optional<EngineHandle::Identity> EngineHandle::identityOfStarted(qint64 pid, const QString &program,
                                                                      const QStringList &arguments)
{
    // Its command line is not read: just after the start it may still be empty, while the
    // new program is being loaded.
    const std::optional<QString> ticks = pid > 0 ? startTicks(pid) : std::nullopt;
    if (!ticks)
        return std::nullopt;
    return Identity{pid, program, arguments, bootId() + u'/' + *ticks};
}

std::unique_ptr<EngineHandle> EngineHandle::open(const Identity &expected)
{
    auto native = std::make_unique<Native>();
    native->pidfd = int(::syscall(SYS_pidfd_open, pid_t(expected.pid), 0));
    if (native->pidfd < 0)
        return nullptr;
    // Read while the pidfd holds the process: if it is still alive afterwards, what was
    // read is that process's and not a later one's with the same id.
    const std::optional<Identity> found = identityOf(expected.pid);
    if (!found || *found != expected)
        return nullptr;
    const QString image = QFileInfo(QStringLiteral("/proc/%1/exe").arg(expected.pid)).symLinkTarget();
    if (!image.isEmpty() && !executable_paths::sameFile(image, expected.program))
        return nullptr;
    if (pidfdExited(native->pidfd))
        return nullptr;
    return std::unique_ptr<EngineHandle>(new EngineHandle(std::move(native)));
}

EngineHandle::EngineHandle(std::unique_ptr<Native> native, QObject *parent)
    : QObject(parent),
      _native(std::move(native))
{
    _native->watch = std::make_unique<QSocketNotifier>(_native->pidfd, QSocketNotifier::Read);
    QObject::connect(_native->watch.get(), &QSocketNotifier::activated, this, &EngineHandle::_markExited);
}

EngineHandle::~EngineHandle() = default;

void EngineHandle::_markExited()
{
    if (_exited)
        return;
    _exited = true;
    _native->watch->setEnabled(false);
    emit exited();
}

void EngineHandle::askToStop()
{
    if (!_exited)
        ::syscall(SYS_pidfd_send_signal, _native->pidfd, SIGTERM, nullptr, 0);
}

void EngineHandle::kill()
{
    if (!_exited)
        ::syscall(SYS_pidfd_send_signal, _native->pidfd, SIGKILL, nullptr, 0);
}
