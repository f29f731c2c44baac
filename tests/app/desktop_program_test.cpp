// The desktop program as a user starts it: a display that does not answer gets one clear line
// and status 1, a second start without a session bus does not make a second instance, and
// without a tray the settings window comes, then a StatusNotifier tray that comes later gets
// the icon; a tray that takes the icon and never shows it, and a watcher without a host, count
// as no tray.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDBusConnectionInterface>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/private_session_bus.hpp"
#include "support/temporary_folder.hpp"
#include "support/xvfb_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using coastwheel::testing::Child;
using coastwheel::testing::exitCode;
using coastwheel::testing::Launch;
using coastwheel::testing::readText;

const fs::path kExecutables = COASTWHEEL_EXECUTABLES;
const fs::path kStatusNotifierHost = COASTWHEEL_STATUS_NOTIFIER_HOST;
const fs::path kDefaultsTool = COASTWHEEL_DEFAULTS_TOOL;
const fs::path kSilentXembedTray = COASTWHEEL_SILENT_XEMBED_TRAY;

// One way of having no usable display. The why text is what the program must print between the
// parentheses of its error line.
struct DisplayCase {
    const char* executable;
    std::vector<std::string> environment;
    const char* why;
};

TEST(DesktopProgram, ADisplayThatDoesNotAnswerGetsOneLineAndStatusOne) {
    const coastwheel::testing::TemporaryFolder folder{"desktop-program"};
    // The first case names no Qt platform, so its reason speaks of both DISPLAY and
    // WAYLAND_DISPLAY. The other two fix the platform to xcb or wayland and expect a reason about
    // that one alone.
    for (const DisplayCase& c :
         {DisplayCase{"coastwheel", {"DISPLAY=:4711"}, "the X display :4711 does not answer and WAYLAND_DISPLAY is not set"},
          DisplayCase{"coastwheel-standard", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"}, "the X display :4711 does not answer"},
          DisplayCase{"coastwheel-basic",
                      {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-4711", "XDG_RUNTIME_DIR=" + folder.path().string()},
                      "the Wayland display wayland-4711 does not answer"}}) {
        SCOPED_TRACE(c.executable);
        // All cases write to the same out and err files, so the exact comparison below holds only
        // if each launch starts them empty.
        Launch launch{kExecutables / c.executable, {}, c.environment, std::nullopt, folder.path() / "out", folder.path() / "err"};
        Child child(launch, folder.path());
        ASSERT_GT(child.pid(), 0);
        child.closeInput();
        const auto status = child.exitWithin(20s);
        // Stops here when the program has not ended in 20 seconds, because the next lines
        // dereference the status.
        ASSERT_TRUE(status.has_value()) << "still running";
        // Tells a program that returned by itself from one that crashed; only for the latter is
        // there a signal number to print, otherwise the message shows 0.
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
        EXPECT_EQ(exitCode(status), 1);
        const std::string program = c.executable;
        // Compares the whole error output, so an additional line, such as a warning from a
        // library, fails the test as well.
        EXPECT_EQ(readText(launch.errors), program + ": no display can be used (" + c.why +
                                               "). Start it from your desktop session, or run " + program +
                                               " --doctor to see what is missing (" + program +
                                               " --headless runs without a display).\n");
    }
}

/// Under AddressSanitizer, the leak check is left out for a desktop program that a second start
/// brought forward: LeakSanitizer's own tracer crashes (SIGSEGV while it stops the threads) at
/// that program's exit, with clang 14's run-time. The address checks stay.
std::vector<std::string> withoutLeakCheck(std::vector<std::string> environment) {
    if (const char* options = std::getenv("ASAN_OPTIONS")) environment.push_back(std::string("ASAN_OPTIONS=") + options + ":detect_leaks=0");
    return environment;
}

TEST(DesktopProgram, WithoutASessionBusASecondStartMakesNoSecondInstance) {
    const coastwheel::testing::TemporaryFolder folder{"desktop-program"};
    const fs::path runtime = folder.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // A bus address where nothing listens: the program finds no bus, and none is started for it.
    const std::vector<std::string> environment = withoutLeakCheck(
        {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string(),
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string()});
    const fs::path socket = runtime / "coastwheel" / "org.coastwheel.Coastwheel.socket";

    Launch first{kExecutables / "coastwheel", {}, environment, std::nullopt, folder.path() / "out1", folder.path() / "err1"};
    Child running(first, folder.path());
    ASSERT_GT(running.pid(), 0);
    ASSERT_TRUE(running.waitUntil([&] { return fs::exists(socket) && running.threads() >= 2; }, 20s)) << readText(first.errors);

    Launch second{kExecutables / "coastwheel", {}, environment, std::nullopt, folder.path() / "out2", folder.path() / "err2"};
    Child again(second, folder.path());
    ASSERT_GT(again.pid(), 0);
    again.closeInput();
    EXPECT_EQ(exitCode(again.exitWithin(20s)), 0) << readText(second.errors);
    EXPECT_FALSE(running.exitWithin(0ms).has_value()) << "the first one runs on";

    // Another deliverable is a program of its own and runs beside it.
    Launch basic{kExecutables / "coastwheel-basic", {}, environment, std::nullopt, folder.path() / "out3", folder.path() / "err3"};
    Child other(basic, folder.path());
    ASSERT_GT(other.pid(), 0);
    EXPECT_TRUE(other.waitUntil([&] { return fs::exists(runtime / "coastwheel" / "org.coastwheel.CoastwheelBasic.socket"); }, 20s))
        << readText(basic.errors);

    ::kill(running.pid(), SIGTERM);
    EXPECT_EQ(exitCode(running.exitWithin(10s)), 0) << readText(first.errors);
    EXPECT_FALSE(fs::exists(socket)) << "the socket goes with its holder";
}

// With a session bus the running start owns its name there: a second start asks it to reopen and
// ends with status 0, and neither says anything about a second start not being recognised.
TEST(DesktopProgram, WithASessionBusASecondStartAsksTheFirstOverTheBusAndEnds) {
    const coastwheel::testing::TemporaryFolder folder{"desktop-program"};
    const fs::path runtime = folder.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    coastwheel::testing::PrivateSessionBus bus;
    // A UTF-8 locale as a desktop session has one: Qt 6.5 and later warn on stderr under "C".
    const std::vector<std::string> environment = withoutLeakCheck(
        {"QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + runtime.string(),
         "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    const fs::path socket = runtime / "coastwheel" / "org.coastwheel.Coastwheel.socket";

    Launch first{kExecutables / "coastwheel", {}, environment, std::nullopt, folder.path() / "out1", folder.path() / "err1"};
    Child running(first, folder.path());
    ASSERT_GT(running.pid(), 0);
    // The name is claimed before the lock, whose socket is made last.
    ASSERT_TRUE(running.waitUntil([&] { return fs::exists(socket) && running.threads() >= 2; }, 20s)) << readText(first.errors);
    QDBusConnection observer = bus.connect("observer");
    EXPECT_TRUE(observer.interface()->isServiceRegistered("org.coastwheel.Coastwheel").value()) << "the name is not owned";

    Launch second{kExecutables / "coastwheel", {}, environment, std::nullopt, folder.path() / "out2", folder.path() / "err2"};
    Child again(second, folder.path());
    ASSERT_GT(again.pid(), 0);
    again.closeInput();
    EXPECT_EQ(exitCode(again.exitWithin(20s)), 0) << readText(second.errors);
    EXPECT_EQ(readText(second.errors), "");
    EXPECT_FALSE(running.exitWithin(0ms).has_value()) << "the first one runs on";

    ::kill(running.pid(), SIGTERM);
    EXPECT_EQ(exitCode(running.exitWithin(10s)), 0) << readText(first.errors);
    EXPECT_EQ(readText(first.errors).find("cannot be recognised"), std::string::npos) << readText(first.errors);
    EXPECT_FALSE(observer.interface()->isServiceRegistered("org.coastwheel.Coastwheel").value()) << "the name goes with it";
    QDBusConnection::disconnectFromBus("observer");
}

/// What a shell command prints.
std::string output(const std::string& command) {
    // The deleter closes the pipe on every way out and drops the command's exit status. A failing
    // or missing command therefore looks like one that printed nothing.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string printed;
    // fgets takes at most 255 characters at a time, so a longer line arrives in pieces that are
    // joined again in order.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) printed += buffer;
    return printed;
}

/// What `xdotool search --name PATTERN` finds on the display; empty when nothing.
std::string windowsNamed(const std::string& display, const std::string& pattern) {
    // The pattern goes into the shell between single quotes and must not contain one. Each window
    // found adds one line with its name; error messages are discarded.
    return output("DISPLAY=" + display + " xdotool search --name '" + pattern + "' getwindowname %@ 2>/dev/null");
}

/// What `xdotool search --onlyvisible --name PATTERN` finds on the display; empty when nothing.
std::string visibleWindowsNamed(const std::string& display, const std::string& pattern) {
    return output("DISPLAY=" + display + " xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null");
}

/// The windows of the process that some other window has taken in (an XEmbed tray docks its
/// icons so), as xwininfo tells their parents.
int dockedWindowsOf(const std::string& display, pid_t pid) {
    // Keeps the id with its newline, in the same form as the parent ids below, so that the two can
    // be compared as text.
    const std::string root = output("DISPLAY=" + display + " xwininfo -root 2>/dev/null | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    int docked = 0;
    // xdotool prints one window id per line, and each is looked up with a separate xwininfo call.
    std::istringstream windows(output("DISPLAY=" + display + " xdotool search --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (std::string window; std::getline(windows, window);) {
        const std::string parent = output("DISPLAY=" + display + " xwininfo -tree -id " + window +
                                          " 2>/dev/null | sed -n 's/.*Parent window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
        // An ordinary top-level window has the root as its parent and is not counted. With root
        // 0x50a, a parent of 0x400003 counts and a parent of 0x50a does not. An empty parent means
        // xwininfo gave no answer, as for a window that has just gone.
        if (!parent.empty() && parent != root) ++docked;
    }
    return docked;
}

/// An Xvfb display, a private session bus and a folder of its own for the program, which the
/// programs a test launches share; skipped where Xvfb is not installed.
class DesktopProgramOnADisplay : public ::testing::Test {
protected:
    // The order matters: the environment is put together from the display and the bus address, so
    // both servers must exist first. A skip or a failed assertion here also keeps the test body
    // from running.
    void SetUp() override {
        const auto xvfb = coastwheel::testing::findXvfb();
        if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
        server_.emplace(*xvfb, "1280x800x24");
        ASSERT_FALSE(display().empty());
        bus_.emplace();
        environment_ = {"DISPLAY=" + display(), "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
                        "XDG_RUNTIME_DIR=" + folder_.path().string()};
    }

    // This and busAddress read optionals that SetUp fills, so they may be called only after it has
    // created the server and the bus.
    const std::string& display() const { return server_->display(); }
    const std::string& busAddress() const { return bus_->address(); }
    const fs::path& folder() const { return folder_.path(); }
    /// DISPLAY, the bus and XDG_RUNTIME_DIR in the folder.
    const std::vector<std::string>& environment() const { return environment_; }

    /// The executable with its output in NAME-out and NAME-err in the folder.
    Launch launch(const fs::path& executable, const std::string& name, std::vector<std::string> arguments,
                  std::vector<std::string> environment) const {
        // The name selects the output files, so programs that run at the same time need different
        // names or they would share them.
        return Launch{executable, std::move(arguments), std::move(environment), std::nullopt,
                      folder() / (name + "-out"), folder() / (name + "-err")};
    }
    Launch launch(const fs::path& executable, const std::string& name) const {
        return launch(executable, name, {}, environment_);
    }

private:
    // Members are destroyed in reverse order: the folder goes first, then the bus, and the display
    // last. The Child objects are locals of the test bodies and are destroyed before any of these.
    std::optional<coastwheel::testing::XvfbServer> server_;
    std::optional<coastwheel::testing::PrivateSessionBus> bus_;
    const coastwheel::testing::TemporaryFolder folder_{"desktop-program"};
    std::vector<std::string> environment_;
};

TEST_F(DesktopProgramOnADisplay, WithoutATrayTheWindowComesAndATrayThatComesLaterGetsTheIcon) {
    const Launch program = launch(kExecutables / "coastwheel", "program");
    Child desktop(program, folder());
    ASSERT_GT(desktop.pid(), 0);
    // The tray gets a few seconds, then the window comes with its line.
    ASSERT_TRUE(desktop.waitUntil([&] { return windowsNamed(display(), "^Settings") != ""; }, 30s))
        << readText(program.errors);
    // The text ends after one line, so exactly one window may match; a second settings window
    // would add another line.
    EXPECT_EQ(windowsNamed(display(), "^Settings"), "Settings — Coastwheel\n");

    const Launch host =
        launch(kStatusNotifierHost, "host", {}, {"DISPLAY=" + display(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress()});
    Child tray(host, folder());
    ASSERT_GT(tray.pid(), 0);
    // The host's output file is read again on each poll, until the host reports a registration. As
    // the program was started long before the host, it must have noticed the new tray by itself.
    EXPECT_TRUE(tray.waitUntil([&] { return readText(host.output).find("registered ") != std::string::npos; }, 30s))
        << "host: " << readText(host.output) << readText(host.errors) << "\nprogram: " << readText(program.errors);
    // Still no exit status: the program has neither ended nor crashed on the arrival of the tray.
    EXPECT_TRUE(desktop.exitWithin(0ms) == std::nullopt);
}

/// The value of KEY= in the [Desktop Entry] of a desktop file; empty when it has none.
std::string desktopEntry(const fs::path& file, const std::string& key) {
    std::istringstream lines(readText(file));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

struct DesktopFileCase {
    const char* executable;
    const char* desktopFile;
};

// A desktop (GNOME, KDE, a dock) ties a window to its launcher by the class of the window: the
// class each program's window has must be its desktop file's StartupWMClass.
TEST_F(DesktopProgramOnADisplay, EachWindowHasTheClassItsDesktopFileNames) {
    if (output("command -v xprop").empty() || output("command -v xdotool").empty()) GTEST_SKIP() << "xprop or xdotool is not installed";
    const fs::path desktopFiles = COASTWHEEL_DESKTOP_FILES;
    for (const DesktopFileCase& c : {DesktopFileCase{"coastwheel", "org.coastwheel.Coastwheel.desktop"},
                                     DesktopFileCase{"coastwheel-standard", "org.coastwheel.CoastwheelStandard.desktop"},
                                     DesktopFileCase{"coastwheel-basic", "org.coastwheel.CoastwheelBasic.desktop"}}) {
        SCOPED_TRACE(c.executable);
        const std::string wanted = desktopEntry(desktopFiles / c.desktopFile, "StartupWMClass");
        ASSERT_FALSE(wanted.empty()) << c.desktopFile << " has no StartupWMClass";
        EXPECT_EQ(desktopEntry(desktopFiles / c.desktopFile, "Exec"), c.executable);
        const Launch program = launch(kExecutables / c.executable, c.executable);
        Child desktop(program, folder());
        // Without a tray each program shows its window after a few seconds.
        std::string window;
        ASSERT_TRUE(desktop.waitUntil([&] {
            window = output("DISPLAY=" + display() + " xdotool search --pid " + std::to_string(desktop.pid()) +
                            " --name '^Settings' 2>/dev/null | head -n 1");
            return !window.empty();
        }, 30s)) << readText(program.errors);
        window.erase(window.find_last_not_of('\n') + 1);
        // WM_CLASS(STRING) = "instance", "class"
        const std::string classes = output("DISPLAY=" + display() + " xprop -id " + window + " WM_CLASS 2>/dev/null");
        const auto comma = classes.find("\", \"");
        ASSERT_NE(comma, std::string::npos) << classes;
        std::string windowClass = classes.substr(comma + 4);
        windowClass.erase(windowClass.find('"'));
        EXPECT_EQ(windowClass, wanted) << classes;
    }
}

TEST_F(DesktopProgramOnADisplay, AnXembedTrayThatComesLaterDocksTheIcon) {
    for (const char* tool : {"trayer", "xwininfo", "xdotool"})
        if (output(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
    const Launch program = launch(kExecutables / "coastwheel-basic", "program");
    Child desktop(program, folder());
    ASSERT_TRUE(desktop.waitUntil([&] { return desktop.threads() >= 2; }, 20s)) << readText(program.errors);
    EXPECT_EQ(dockedWindowsOf(display(), desktop.pid()), 0);

    const Launch panel = launch("/usr/bin/trayer", "tray",
                                {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28"},
                                {"DISPLAY=" + display()});
    Child tray(panel, folder());
    ASSERT_GT(tray.pid(), 0);
    EXPECT_TRUE(desktop.waitUntil([&] { return dockedWindowsOf(display(), desktop.pid()) == 1; }, 20s))
        << readText(program.errors) << readText(panel.errors);
    // Shown by the tray, the icon brings no window when its tray's time is over.
    EXPECT_FALSE(desktop.waitUntil([&] { return visibleWindowsNamed(display(), "^Settings") != ""; }, 6s))
        << readText(program.errors);
}

TEST_F(DesktopProgramOnADisplay, AnIconHiddenAndShownAgainFromOutsideComesBack) {
    // The tray is there from the start; the icon is hidden by the stored setting.
    const Launch host = launch(kStatusNotifierHost, "host");
    Child tray(host, folder());
    ASSERT_TRUE(tray.waitUntil([&] { return readText(host.output).find("watching") != std::string::npos; }, 20s))
        << readText(host.errors);
    const auto defaults = [&](const std::string& value) {
        Child tool(launch(kDefaultsTool, "tool", {"write", "org.coastwheel.Coastwheel", "hidemenubaricon", value},
                          environment()),
                   folder());
        tool.closeInput();
        return exitCode(tool.exitWithin(20s));
    };
    ASSERT_EQ(defaults("true"), 0) << readText(folder() / "tool-err");

    const Launch program = launch(kExecutables / "coastwheel", "program");
    Child desktop(program, folder());
    ASSERT_TRUE(desktop.waitUntil([&] { return desktop.threads() >= 2; }, 20s)) << readText(program.errors);
    // Running, with no icon: nothing registered with the tray.
    ASSERT_FALSE(desktop.waitUntil([&] { return readText(host.output).find("registered ") != std::string::npos; }, 2s));

    ASSERT_EQ(defaults("false"), 0) << readText(folder() / "tool-err");
    EXPECT_TRUE(desktop.waitUntil([&] { return readText(host.output).find("registered ") != std::string::npos; }, 20s))
        << "host: " << readText(host.output) << "\nprogram: " << readText(program.errors);
    // The host lists the item: it shows, and no window comes when its time is over.
    EXPECT_FALSE(desktop.waitUntil([&] { return visibleWindowsNamed(display(), "^Settings") != ""; }, 6s))
        << readText(program.errors);
}

// A tray that owns the selection and never embeds the icon leaves the user with nothing unless
// the icon counts as unshown: the window comes after the tray's time, and once closed a second
// start brings it back.
TEST_F(DesktopProgramOnADisplay, AnXembedTrayThatTakesTheIconAndNeverShowsItCountsAsNone) {
    for (const char* tool : {"xdotool", "xwininfo"})
        if (output(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
    const Launch panel = launch(kSilentXembedTray, "tray", {}, {"DISPLAY=" + display()});
    Child tray(panel, folder());
    ASSERT_TRUE(tray.waitUntil([&] { return readText(panel.output).find("claimed") != std::string::npos; }, 20s))
        << readText(panel.errors);

    const Launch program = launch(kExecutables / "coastwheel", "program");
    Child desktop(program, folder());
    ASSERT_TRUE(tray.waitUntil([&] { return readText(panel.output).find("asked to dock") != std::string::npos; }, 20s))
        << "the program did not take the tray: " << readText(program.errors);
    std::string window;
    ASSERT_TRUE(desktop.waitUntil([&] {
        window = output("DISPLAY=" + display() + " xdotool search --onlyvisible --pid " + std::to_string(desktop.pid()) +
                        " --name '^Settings' 2>/dev/null | head -n 1");
        return !window.empty();
    }, 30s)) << readText(program.errors);
    window.erase(window.find_last_not_of('\n') + 1);
    EXPECT_EQ(dockedWindowsOf(display(), desktop.pid()), 0);
    const auto shown = [&] { return !visibleWindowsNamed(display(), "^Settings").empty(); };
    // Closed as a user does, with Esc in the window.
    output("DISPLAY=" + display() + " xdotool windowfocus --sync " + window + " key Escape");
    ASSERT_TRUE(desktop.waitUntil([&] { return !shown(); }, 10s)) << "the window did not close";
    const Launch again = launch(kExecutables / "coastwheel", "again");
    Child second(again, folder());
    second.closeInput();
    EXPECT_EQ(exitCode(second.exitWithin(20s)), 0) << readText(again.errors);
    EXPECT_TRUE(desktop.waitUntil(shown, 10s)) << "a second start showed nothing: " << readText(program.errors);
}

// A watcher that no host has registered with (a panel that died) shows no icon: the window comes.
TEST_F(DesktopProgramOnADisplay, AStatusNotifierWatcherWithoutAHostCountsAsNone) {
    const Launch host = launch(kStatusNotifierHost, "host", {"--no-host"}, environment());
    Child tray(host, folder());
    ASSERT_TRUE(tray.waitUntil([&] { return readText(host.output).find("watching") != std::string::npos; }, 20s))
        << readText(host.errors);
    const Launch program = launch(kExecutables / "coastwheel", "program");
    Child desktop(program, folder());
    ASSERT_TRUE(desktop.waitUntil([&] { return windowsNamed(display(), "^Settings") != ""; }, 30s))
        << readText(program.errors);
    EXPECT_EQ(readText(host.output).find("registered "), std::string::npos) << "an item registered with no host to show it";
}

// A watcher with a host that takes the item and does not list it shows no icon: after the tray's
// time the window comes, saying so.
TEST_F(DesktopProgramOnADisplay, AStatusNotifierItemTheWatcherDoesNotListCountsAsUnshown) {
    const Launch host = launch(kStatusNotifierHost, "host", {"--unlisted"}, environment());
    Child tray(host, folder());
    ASSERT_TRUE(tray.waitUntil([&] { return readText(host.output).find("watching") != std::string::npos; }, 20s))
        << readText(host.errors);
    const Launch program = launch(kExecutables / "coastwheel", "program");
    Child desktop(program, folder());
    ASSERT_TRUE(tray.waitUntil([&] { return readText(host.output).find("registered ") != std::string::npos; }, 20s))
        << "no item registered: " << readText(program.errors);
    EXPECT_TRUE(desktop.waitUntil([&] { return visibleWindowsNamed(display(), "^Settings") != ""; }, 30s))
        << readText(program.errors);
}

/// The place of each window of the process that is on screen, as "X,Y" (xdotool's absolute
/// position of the window's corner), one a line.
std::string visibleWindowPlaces(const std::string& display, pid_t pid) {
    return output("DISPLAY=" + display + " xdotool search --onlyvisible --pid " + std::to_string(pid) +
                  " --classname . getwindowgeometry %@ 2>/dev/null | sed -n 's/^ *Position: \\([0-9]*,[0-9]*\\).*/\\1/p'");
}

// A host that says where its icon was clicked (swaybar: Activate(x, y)) gets the menu there, not
// where Qt last saw the pointer.
TEST_F(DesktopProgramOnADisplay, TheMenuOpensWhereTheHostSaysTheItemWasActivated) {
    if (output("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    // The pointer elsewhere, where the menu would otherwise open.
    output("DISPLAY=" + display() + " xdotool mousemove 1000 600");
    const Launch host = launch(kStatusNotifierHost, "host", {"--activate", "300,200"}, environment());
    Child tray(host, folder());
    ASSERT_TRUE(tray.waitUntil([&] { return readText(host.output).find("watching") != std::string::npos; }, 20s))
        << readText(host.errors);
    const Launch program = launch(kExecutables / "coastwheel", "program");
    Child desktop(program, folder());
    ASSERT_TRUE(tray.waitUntil([&] { return readText(host.output).find("activated") != std::string::npos; }, 20s))
        << "host: " << readText(host.output) << "\nprogram: " << readText(program.errors);
    std::string places;
    EXPECT_TRUE(desktop.waitUntil([&] {
        places = visibleWindowPlaces(display(), desktop.pid());
        return !places.empty();
    }, 10s)) << "no menu came: " << readText(program.errors);
    // The menu is the one window on screen (the icon shows, so no settings window comes).
    EXPECT_EQ(places, "300,200\n");
}

}  // namespace
