#pragma once

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

// For as long as it lives, every write of file contents in this process fails the way it
// does on a full disk, also for root: the file size limit is 0, so write(2) gives EFBIG.
// SIGXFSZ is ignored meanwhile, so the write returns its error instead of ending the
// process. Sockets and pipes are not files: local servers and a piped test output work
// on; a test's output into a file would not, so the scope holds only the writes tested.
class FullDisk {
public:
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &_before);
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = _before;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, _handler);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // What the system says of such a write.
    static QString reason() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }

private:
    rlimit _before{};
    void (*_handler)(int) = nullptr;
};
