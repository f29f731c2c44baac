#pragma once
// A private D-Bus session bus for one test: `dbus-daemon --session --print-address --nofork`,
// killed when the object goes. Plus the QCoreApplication that QtDBus needs.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace coastwheel::testing {

/// The process's QCoreApplication, made on first use and kept to the end (QtDBus needs one).
inline QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "coastwheel-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

class PrivateSessionBus {
public:
    /// `listenAddress`: where the daemon listens (e.g. unix:path=...), so a bus started again
    /// there is found by clients at the same address; empty: the daemon's own choice.
    /// `configFile`: a configuration of the test's own instead of the session bus's (it names
    /// where the daemon listens).
    explicit PrivateSessionBus(const std::string& listenAddress = {}, const std::string& configFile = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // The daemon must not outlive a test that crashes, nor hold the test runner's
            // output open: the runner would wait for it for ever.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const std::string addressOption = "--address=" + listenAddress;
            const std::string configOption = "--config-file=" + configFile;
            if (!configFile.empty())
                ::execlp("dbus-daemon", "dbus-daemon", configOption.c_str(), "--print-address", "--nofork",
                         static_cast<char*>(nullptr));
            else if (listenAddress.empty())
                ::execlp("dbus-daemon", "dbus-daemon", "--session", "--print-address", "--nofork", static_cast<char*>(nullptr));
            else
                ::execlp("dbus-daemon", "dbus-daemon", "--session", "--print-address", "--nofork", addressOption.c_str(),
                         static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The daemon prints its address on one line once it listens.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
        if (address_.empty()) {
            stop();
            throw std::runtime_error("dbus-daemon did not start (is the dbus-daemon package installed?)");
        }
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() { stop(); }

    const std::string& address() const { return address_; }

    /// Ends the daemon now, as a crash of the bus would (SIGKILL).
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    /// A connection of this process to the bus, under a name of its own; dropped by the caller
    /// with QDBusConnection::disconnectFromBus(name).
    QDBusConnection connect(const QString& name) const {
        qtApplication();
        return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string address_;
};

/// Serves Qt's event loop until the condition holds; false when it still does not after ten
/// seconds (a guard against a hang, not a measurement).
inline bool serveEventsUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer guard(10'000);
    while (!condition()) {
        if (guard.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

}  // namespace coastwheel::testing
