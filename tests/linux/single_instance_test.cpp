// One process per deliverable, over a private D-Bus session bus and the instance lock. The
// second start is a real process (single_instance_probe), as a second start of the program
// would be.

#include "platform/linux/session/single_instance.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <array>
#include <filesystem>
#include <fstream>

#include "platform/linux/loop/qt_descriptor_loop.hpp"
#include "platform/sim/sim_platform.hpp"
#include "support/private_session_bus.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

using testing::PrivateSessionBus;
using testing::serveEventsUntil;

constexpr const char* kOurs = "org.coastwheel.Coastwheel";

struct SecondStart {
    // -1 stands for a probe that crashed or was killed. It cannot be mistaken for a real exit
    // status, which is 0 to 255.
    int exitCode = -1;
    std::string output;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // Reads busAddress at the time of the call, so a test can send its next probe to another
    // address by changing that field first.
    QProcessEnvironment busEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(busAddress));
        return environment;
    }
    InstancePlaces places() const { return {busAddress, std::nullopt, lockFolder}; }
    QStringList probeArguments(const std::string& applicationId) const {
        return {QString::fromStdString(applicationId), QString::fromStdString(lockFolder.string())};
    }

    /// Starts the probe on the private bus and serves this process's events until it ends.
    SecondStart startAgain(const std::string& applicationId) {
        QProcess probe;
        probe.setProcessEnvironment(busEnvironment());
        probe.start(COASTWHEEL_SINGLE_INSTANCE_PROBE, probeArguments(applicationId));
        EXPECT_TRUE(probe.waitForStarted());
        // This process must keep serving its events while the probe runs: the running instance
        // lives here, and the probe waits for its answer. A blocking waitForFinished would leave
        // that request unanswered.
        EXPECT_TRUE(serveEventsUntil([&] { return probe.state() == QProcess::NotRunning; }));
        // Reached after the wait above has run out and failed the test. The probe is ended here so
        // that it does not outlive the call, and its exit is then reported as -1.
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished();
        }
        SecondStart result;
        result.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
        result.output = probe.readAllStandardOutput().trimmed().toStdString();
        return result;
    }

    // The order of these fields matters: busAddress is filled from bus and lockFolder from folder,
    // and members are initialised in the order they are declared. In reverse, the loop is
    // destroyed before the bus.
    PrivateSessionBus bus;
    std::string busAddress = bus.address();
    coastwheel::testing::TemporaryFolder folder{"single-instance"};
    std::filesystem::path lockFolder = folder.path() / "coastwheel";
    QCoreApplication& application = testing::qtApplication();
    QtDescriptorLoop loop;
    sim::SimDiagnostics diagnostics;
};

TEST_F(SingleInstanceTest, ASecondStartAsksTheRunningOneToReopenAndExitsZero) {
    SingleInstance running(loop, kOurs, places(), diagnostics);
    int reopened = 0;
    ASSERT_EQ(running.start([&] { ++reopened; }), InstanceRole::first);

    const SecondStart second = startAgain(kOurs);
    EXPECT_EQ(second.output, "reopenedRunning");
    EXPECT_EQ(second.exitCode, 0);
    // The probe's end and the callback are separate events, so the callback may still be due when
    // startAgain returns. After the wait the exact count shows that one start causes one request.
    ASSERT_TRUE(serveEventsUntil([&] { return reopened > 0; }));
    EXPECT_EQ(reopened, 1);

    // The instance must go on listening after its first request, so a further start raises the
    // count by one more.
    startAgain(kOurs);
    ASSERT_TRUE(serveEventsUntil([&] { return reopened > 1; }));
    EXPECT_EQ(reopened, 2);
    EXPECT_TRUE(diagnostics.messages.empty());
}

TEST_F(SingleInstanceTest, TwoStartsAtTheSameMomentMakeExactlyOneInstance) {
    for (int round = 0; round < 5; ++round) {
        std::array<QProcess, 2> starts;
        for (QProcess& start : starts) {
            start.setProcessEnvironment(busEnvironment());
            // The modifier runs in the child before the probe is executed, and the setting
            // outlasts the execution. If the test dies, the kernel kills the probes that would
            // otherwise go on serving.
            start.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        }
        // Both are started before either is waited for, so they compete for the name and the lock.
        // With --serve the winner stays alive for the loser to find.
        for (QProcess& start : starts) start.start(COASTWHEEL_SINGLE_INSTANCE_PROBE, probeArguments(kOurs) << "--serve");
        std::array<std::string, 2> roles;
        ASSERT_TRUE(serveEventsUntil([&] {
            for (std::size_t i = 0; i < starts.size(); ++i) {
                // Only one line is taken from each probe here, its role. The winner's later
                // "reopened" stays in the pipe for the check further down.
                if (roles[i].empty() && starts[i].canReadLine()) roles[i] = starts[i].readLine().trimmed().toStdString();
            }
            return !roles[0].empty() && !roles[1].empty();
        })) << "round " << round;
        // If neither said "first", index 1 is chosen and the next check fails; if both did, the
        // check of the second role fails. So these two checks together demand exactly one winner.
        const std::size_t first = roles[0] == "first" ? 0 : 1;
        const std::size_t second = 1 - first;
        EXPECT_EQ(roles[first], "first") << "round " << round;
        EXPECT_EQ(roles[second], "reopenedRunning") << "round " << round;
        ASSERT_TRUE(serveEventsUntil([&] { return starts[second].state() == QProcess::NotRunning; }));
        EXPECT_EQ(starts[second].exitCode(), 0);
        ASSERT_TRUE(serveEventsUntil([&] { return starts[first].canReadLine(); }));
        EXPECT_EQ(starts[first].readLine().trimmed().toStdString(), "reopened") << "the instance was asked to reopen";
        EXPECT_EQ(starts[first].state(), QProcess::Running);
        // Closing its standard input ends the serving probe's read loop, which asks its
        // application to quit, so it must end by itself with status 0.
        starts[first].closeWriteChannel();
        ASSERT_TRUE(serveEventsUntil([&] { return starts[first].state() == QProcess::NotRunning; }));
        EXPECT_EQ(starts[first].exitCode(), 0);
    }
}

TEST_F(SingleInstanceTest, EachDeliverableHasAnInstanceOfItsOwn) {
    SingleInstance running(loop, kOurs, places(), diagnostics);
    ASSERT_EQ(running.start([] {}), InstanceRole::first);
    const SecondStart other = startAgain("org.coastwheel.CoastwheelBasic");
    EXPECT_EQ(other.output, "first");
    // The probe was started without --serve, so it does not stay: as first it has no exit status
    // from the program, and it returns 3 in its place.
    EXPECT_EQ(other.exitCode, 3) << "the probe runs on (3) as the first of its deliverable";
}

TEST_F(SingleInstanceTest, TheNameIsFreeAgainOnceTheFirstHasGone) {
    {
        // The scope destroys the running instance before the next start, and its destructor must
        // give up both the bus name and the lock. If either were kept, the probe would not come
        // out as first.
        SingleInstance running(loop, kOurs, places(), diagnostics);
        ASSERT_EQ(running.start([] {}), InstanceRole::first);
    }
    const SecondStart next = startAgain(kOurs);
    EXPECT_EQ(next.output, "first");
}

// Without a bus (none at the address, or one found unusable before) the lock finds the running
// start, and nothing is said: a second start is recognised all the same.
TEST_F(SingleInstanceTest, WithoutABusTheLockFindsTheRunningStart) {
    // Two ways to be without a bus: an address where nothing listens, and a working address that
    // comes with the reason why it was found unusable. In the second case the bus is really there,
    // but the running instance must not rely on it.
    for (const InstancePlaces& without : {InstancePlaces{"unix:path=/nonexistent/bus", std::nullopt, lockFolder},
                                          InstancePlaces{busAddress, "it did not answer", lockFolder}}) {
        SingleInstance running(loop, kOurs, without, diagnostics);
        int reopened = 0;
        ASSERT_EQ(running.start([&] { ++reopened; }), InstanceRole::first);
        // The probe takes its address from this field, so it is pointed at the same bus as the
        // running instance and set back afterwards.
        busAddress = without.busAddress;
        const SecondStart second = startAgain(kOurs);
        busAddress = bus.address();
        EXPECT_EQ(second.output, "reopenedRunning");
        EXPECT_EQ(second.exitCode, 0);
        ASSERT_TRUE(serveEventsUntil([&] { return reopened == 1; }));
        EXPECT_TRUE(diagnostics.messages.empty()) << diagnostics.messages.front();
    }
}

// A start made while the bus was missing holds only the lock: a start made once the bus is
// there finds it through the lock.
TEST_F(SingleInstanceTest, AStartWithABusFindsOneMadeWithoutIt) {
    SingleInstance running(loop, kOurs, {"unix:path=/nonexistent/bus", std::nullopt, lockFolder}, diagnostics);
    int reopened = 0;
    ASSERT_EQ(running.start([&] { ++reopened; }), InstanceRole::first);
    // busAddress is the working private bus here, on which nobody holds the name. Going by the bus
    // alone, the probe would take itself for the first.
    const SecondStart second = startAgain(kOurs);
    EXPECT_EQ(second.output, "reopenedRunning");
    ASSERT_TRUE(serveEventsUntil([&] { return reopened == 1; }));
}

TEST_F(SingleInstanceTest, WithNeitherABusNorALockTheProgramRunsAloneAndSaysWhy) {
    // A plain file stands where the lock's parent folder should be, so the folder cannot be made
    // whatever rights the test has.
    const std::filesystem::path file = folder.path() / "file";
    std::ofstream(file) << "x";
    {
        SingleInstance alone(loop, kOurs, {"unix:path=/nonexistent/bus", std::nullopt, file / "coastwheel"}, diagnostics);
        EXPECT_EQ(alone.start([] {}), InstanceRole::alone);
    }
    // One message has to carry it all: what no longer works, why the bus could not be used and why
    // the lock could not be made.
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_NE(diagnostics.messages[0].find("cannot be recognised"), std::string::npos) << diagnostics.messages[0];
    EXPECT_NE(diagnostics.messages[0].find("the session bus cannot be used"), std::string::npos) << diagnostics.messages[0];
    EXPECT_NE(diagnostics.messages[0].find("cannot be made"), std::string::npos) << diagnostics.messages[0];
}

// Over the bus, only a process of the same user may bring the running one forward; another
// user's call is refused with AccessDenied and reaches nothing.
TEST(SingleInstanceUserTest, AReopenFromAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to call as another user";
    coastwheel::testing::TemporaryFolder folder{"single-instance"};
    // The other user has to pass through this folder to reach the bus socket in it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::filesystem::path config = folder.path() / "bus.conf";
    // A bus that lets any user connect, as a system bus would.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << (folder.path() / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    PrivateSessionBus bus({}, config.string());
    testing::qtApplication();
    QtDescriptorLoop loop;
    sim::SimDiagnostics diagnostics;
    SingleInstance running(loop, kOurs, {bus.address(), std::nullopt, folder.path() / "lock"}, diagnostics);
    int reopened = 0;
    ASSERT_EQ(running.start([&] { ++reopened; }), InstanceRole::first);

    int answer[2];
    // The child reports the name of the error over this pipe, because values set after the fork in
    // its own memory are not seen here.
    ASSERT_EQ(::pipe2(answer, O_CLOEXEC), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The order is needed: changing the groups takes root's rights, and setuid gives those up,
        // so it comes last. Should this or a later step fail, the child exits without writing, and
        // the comparison with AccessDenied below fails on an empty text.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // A private connection is opened and registered by hand, so that libdbus does not hand out
        // a shared one whose state was copied from the parent at the fork.
        DBusConnection* connection = dbus_connection_open_private(bus.address().c_str(), nullptr);
        if (connection == nullptr || !dbus_bus_register(connection, nullptr)) ::_exit(4);
        DBusMessage* call = dbus_message_new_method_call(kOurs, "/org/coastwheel/Application",
                                                         "org.coastwheel.Application", "Reopen");
        DBusError error;
        dbus_error_init(&error);
        // Blocks for at most 5000 milliseconds. An error reply comes back as null with its name in
        // error, so a refusal and an answered call reach the pipe as different texts.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 5000, &error);
        const std::string name = reply != nullptr ? "answered" : (error.name != nullptr ? error.name : "none");
        if (::write(answer[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(5);
        ::_exit(0);
    }
    ::close(answer[1]);
    // The call is answered from this process's loop.
    std::string said;
    // The poll has a timeout of 0 and never blocks, so the loop can go on serving the child's call
    // between the looks at the pipe. With the parent's write end closed above, read returns 0 once
    // the child has gone, and that ends the wait.
    ASSERT_TRUE(serveEventsUntil([&] {
        char buffer[128];
        pollfd readable{answer[0], POLLIN, 0};
        if (::poll(&readable, 1, 0) != 1) return false;
        const ssize_t count = ::read(answer[0], buffer, sizeof buffer);
        if (count > 0) said.append(buffer, static_cast<std::size_t>(count));
        return count <= 0;
    }));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_EQ(said, "org.freedesktop.DBus.Error.AccessDenied");
    // Lets events that are already queued run first, so a reopen that slipped through would be
    // counted before the check for 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened, 0);
}

TEST(InstanceRoleTest, MainRunsOnOrExitsByRole) {
    // No value means that main runs on, which holds for the first instance and for one that could
    // not find out whether others exist. A start that reached the running one ends with 0, and one
    // that found it but got no answer ends with 1.
    EXPECT_EQ(exitStatusFor(InstanceRole::first), std::nullopt);
    EXPECT_EQ(exitStatusFor(InstanceRole::alone), std::nullopt);
    EXPECT_EQ(exitStatusFor(InstanceRole::reopenedRunning), 0);
    EXPECT_EQ(exitStatusFor(InstanceRole::runningNotAnswering), 1);
}

}  // namespace
}  // namespace coastwheel::linux_platform
