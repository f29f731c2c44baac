// The headless Linux platform's services that need no devices: the pointer position from the
// X server or none, and settings changes announced on the session bus.

#include "platform/linux/linux_platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/linux/settings/settings_file_store.hpp"
#include "support/private_session_bus.hpp"
#include "support/serve_loop.hpp"
#include "support/xvfb_server.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same name serves as the application id, the settings domain the tool writes and the object
// the observer listens for; the announcement arrives only if these agree.
constexpr const char* kOurs = "org.coastwheel.Coastwheel";

/// Sets an environment variable for one test (unset when null) and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied before the variable is changed, because the pointer from getenv
        // may not survive setenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    // Empty means the variable was not set, which is restored by unsetting it and differs from a
    // variable set to an empty string.
    std::optional<std::string> old_;
};

LinuxPlatformOptions options(std::string busAddress = {}) {
    LinuxPlatformOptions made;
    made.programName = "coastwheel";
    made.applicationId = kOurs;
    made.displayName = "Coastwheel";
    made.sessionBusAddress = std::move(busAddress);
    return made;
}

void warpPointer(const std::string& display, std::int16_t x, std::int16_t y) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // With no source window the move is unconditional, and with the root as destination x and y
    // are positions on the screen.
    xcb_warp_pointer(connection, XCB_WINDOW_NONE, screen->root, 0, 0, 0, 0, x, y);
    // A warp has no reply, so a request that has one is sent after it. The server handles a
    // connection's requests in order, so once this reply is here the pointer has moved and the
    // caller may read it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

TEST(LinuxPlatformTest, EventsAreLocatedAtTheXPointerWhenADisplayAnswers) {
    const auto program = coastwheel::testing::findXvfb();
    if (!program) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb).";
    coastwheel::testing::XvfbServer server(*program, "800x600x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    // Set before the platform is made and restored after it is destroyed, as locals go in reverse
    // order.
    ScopedVariable display("DISPLAY", server.display().c_str());
    LinuxPlatform platform(options());
    EXPECT_EQ(platform.windowFinder().unavailable(), std::nullopt);
    EXPECT_EQ(platform.windowFinder().name(), "X server");
    EXPECT_EQ(&platform.services().windowFinder, &platform.windowFinder());
    warpPointer(server.display(), 123, 45);
    EXPECT_EQ(platform.pointerPosition(), (platform::Point{123, 45}));
    // A second position shows that the pointer is asked for at each call and not remembered from
    // the first.
    warpPointer(server.display(), 700, 500);
    EXPECT_EQ(platform.pointerPosition(), (platform::Point{700, 500}));
}

TEST(LinuxPlatformTest, WithoutADisplayThereIsNoPointerAndEveryWindowIsZero) {
    // Three ways to have no display: unset, empty, and a number at which no server is expected to
    // answer.
    const char* displays[] = {nullptr, "", ":97"};
    for (const char* value : displays) {
        ScopedVariable display("DISPLAY", value);
        LinuxPlatform platform(options());
        EXPECT_NE(platform.windowFinder().unavailable(), std::nullopt) << (value ? value : "(unset)");
        EXPECT_EQ(platform.pointerPosition(), std::nullopt) << "the tap falls back to the device's motion";
        // Starting from -1 shows that the call writes the 0 itself.
        platform::WindowNumber window = -1;
        platform.services().windowFinder.windowAtPoint({10, 10}, window);
        EXPECT_EQ(window, 0);
    }
}

TEST(LinuxPlatformTest, AChangeWrittenByCoastwheelDefaultsIsTakenInOnTheMainLoop) {
    coastwheel::testing::TemporaryFolder home{"linux-platform"};
    // The child inherits this variable, so the tool and the store opened below work on the same
    // folder.
    ScopedVariable configHome("XDG_CONFIG_HOME", home.path().c_str());
    coastwheel::testing::PrivateSessionBus bus;
    auto opts = options(bus.address());
    opts.openDefaults = [&](platform::Diagnostics& diagnostics) -> std::unique_ptr<platform::SettingsStore> {
        return std::make_unique<SettingsFileStore>(home.path(), kOurs, diagnostics);
    };
    LinuxPlatform platform(std::move(opts));
    EXPECT_TRUE(platform.notifications().connected());
    int calls = 0;
    platform.services().notifications.addObserver("PreferencesUpdated", kOurs, [&] {
        ++calls;
        // The handler reads the file again. The test does not call synchronize itself, so the
        // value checked at the end comes by way of the announcement.
        platform.defaults().synchronize();
    });
    ASSERT_FALSE(platform.defaults().readBool("invertscrolling"));

    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devNull = ::open("/dev/null", O_RDWR);
        // The tool's input and output go to /dev/null, which keeps its text out of the test's own.
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(devNull, fd);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        ::execl(COASTWHEEL_DEFAULTS_TOOL, "coastwheel-defaults", "write", kOurs, "invertscrolling", "true",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = -1;
    bool ended = false;
    // WNOHANG returns 0 while the child runs, so this waits at most about 1000 times 10 ms, ten
    // seconds. A child killed after that did not exit normally and fails the check of its status.
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "coastwheel-defaults failed";
    // The handler runs while the main loop is served, so the test has to drive the loop; until
    // then the signal waits.
    ASSERT_TRUE(coastwheel::testing::serveLoopUntil(platform.mainLoop(), [&] { return calls == 1; }));
    EXPECT_TRUE(platform.defaults().readBool("invertscrolling"));
}

}  // namespace
}  // namespace coastwheel::linux_platform
