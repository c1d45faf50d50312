#include "platform/instance_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(QString name) : _name(std::move(name)) {}

InstanceLock::~InstanceLock() { _release(); }

InstanceLock::Result InstanceLock::tryAcquire()
{
    _release();
    if (_name.isEmpty())
        return Result::unavailable;
    // Close-on-exec: sing-box, started later, must not inherit the session's lock.
    const int fd =
        ::open(QFile::encodeName(_name).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        _handle = fd;
        return Result::acquired;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? Result::heldByAnother : Result::unavailable;
}

void InstanceLock::_release()
{
    // Closing the file lets go of the lock; the file stays for the next client.
    if (_handle >= 0)
        ::close(int(_handle));
    _handle = -1;
}
