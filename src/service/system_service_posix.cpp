#include "service/system_service.h"

#include "service/logind_watcher.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM (systemd's stop) and SIGINT reach the event loop through a socket pair: a
// signal handler may only write to a descriptor.
int signalPipe[2] = {-1, -1};

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

class PosixSystemService : public SystemService {
public:
    PosixSystemService()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
            return;
        struct sigaction action = {};
        action.sa_handler = forwardSignal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }

    // systemd's journal takes standard error.
    bool underServiceManager() const override { return false; }

    // systemd counts a socket-activated service as running once it has started. A stop
    // that came before is read now: the notifier and the system bus need the event loop's
    // application.
    void reportRunning() override
    {
        _logind = std::make_unique<LogindWatcher>(QDBusConnection::systemBus());
        QObject::connect(_logind.get(), &LogindWatcher::accountEnded, this, &SystemService::accountEnded);
        _logind->start();
        if (signalPipe[0] < 0)
            return;
        _notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
            emit stopRequested();
        });
    }
    void reportStopped(int) override {}

private:
    std::unique_ptr<QSocketNotifier> _notifier;
    std::unique_ptr<LogindWatcher> _logind;
};

} // namespace

std::unique_ptr<SystemService> SystemService::create() { return std::make_unique<PosixSystemService>(); }
