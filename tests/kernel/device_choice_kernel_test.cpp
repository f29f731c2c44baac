// The user's choice of devices and the click that ends a momentum, through the real evdev tap:
// run inside the kernel-test guest as root, next to `coastwheel` and `coastwheel-defaults`, with
// a session bus of its own so that changes reach the running `coastwheel --headless` as they
// would in a session. A mouse switched off in "excludeddevices" is neither grabbed nor mirrored
// (a plain read of its node gets its events, and another program can grab it); switched on
// again it is taken without a restart, and switched off once more given back. A click on a
// taken mouse during its momentum ends it: the mirror has no wheel frame after the click, where
// with "clickstopsmomentum" off the momentum runs on. Prints one line per check and
// "N passed, N failed".
#include <linux/input.h>
#include <sys/ioctl.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel_test_support.hpp"
#include "uinput_device.hpp"

namespace {

using namespace coastwheel::kernel_test;
using namespace std::chrono_literals;

const UinputDevice::Shape kChosenMouse{"E2E Chosen Mouse",
                                      {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_REL, REL_X}, {EV_REL, REL_Y},
                                       {EV_REL, REL_WHEEL}, {EV_REL, REL_WHEEL_HI_RES}},
                                      {}};
const UinputDevice::Shape kClickMouse{"E2E Click Mouse",
                                     {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_REL, REL_X}, {EV_REL, REL_Y},
                                      {EV_REL, REL_WHEEL}, {EV_REL, REL_WHEEL_HI_RES}},
                                     {}};
const std::string kDomain = "org.coastwheel.Coastwheel";

/// "1d50:6000 E2E Chosen Mouse": how excludeddevices names the device of the node.
std::string choiceKeyOf(const std::string& node, const std::string& name) {
    Fd fd = openNode(node);
    input_id id{};
    if (!fd || ::ioctl(fd.get(), EVIOCGID, &id) < 0) return {};
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x ", id.vendor, id.product);
    return ids + name;
}

/// Runs coastwheel-defaults with the arguments; whether it exited 0.
bool defaults(const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<std::string> argv{"./coastwheel-defaults"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawnLogged("./coastwheel-defaults", argv, log, true);
    const auto status = waitForExit(pid, 10s);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

/// Whether another program may grab the node now: EBUSY while Coastwheel holds it.
bool grabbable(const std::string& node) {
    Fd fd = openNode(node);
    if (!fd || ::ioctl(fd.get(), EVIOCGRAB, 1) != 0) return false;
    ::ioctl(fd.get(), EVIOCGRAB, 0);
    return true;
}

/// Turns the mouse's wheel and reads its own node: what a program beside Coastwheel sees.
bool plainReadSeesTheWheel(UinputDevice& mouse) {
    Fd fd = openNode(mouse.node());
    if (!fd) return false;
    std::vector<Frame> frames;
    std::thread reader([&] { frames = readFrames(fd.get(), 400ms, 3s); });
    std::this_thread::sleep_for(100ms);
    mouse.send({{EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -120}});
    reader.join();
    for (const Frame& frame : frames)
        if (frame.value(EV_REL, REL_WHEEL_HI_RES) == -120) return true;
    return false;
}

/// What the mirror showed of a flick and a click during its momentum.
struct ClickSeen {
    std::size_t momentumFrames = 0;  ///< wheel frames between the flick's end and the click
    std::size_t framesAfterClick = 0;
    bool clickPassed = false;
};

/// Flicks the mouse 15 detents at 100 a second, clicks 200 ms after its last frame (the
/// momentum then runs), and reads the mirror until it is quiet.
ClickSeen flickThenClick(UinputDevice& mouse, int mirror) {
    std::vector<Frame> frames;
    std::thread reader([&] { frames = readFrames(mirror, 1500ms, 20s); });
    std::this_thread::sleep_for(100ms);
    for (int detent = 0; detent < 15; ++detent) {
        mouse.send({{EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -120}});
        std::this_thread::sleep_for(10ms);
    }
    const auto flickEnded = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(200ms);
    mouse.send({{EV_KEY, BTN_LEFT, 1}});
    std::this_thread::sleep_for(50ms);
    mouse.send({{EV_KEY, BTN_LEFT, 0}});
    reader.join();
    ClickSeen seen;
    for (const Frame& frame : frames) {
        const bool wheel = frame.value(EV_REL, REL_WHEEL_HI_RES).has_value();
        if (frame.value(EV_KEY, BTN_LEFT) == 1) {
            seen.clickPassed = true;
            continue;
        }
        if (!wheel) continue;
        if (seen.clickPassed) ++seen.framesAfterClick;
        else if (frame.at > flickEnded + 60ms) ++seen.momentumFrames;
    }
    return seen;
}

std::string account(const ClickSeen& seen) {
    return std::to_string(seen.momentumFrames) + " momentum frames before the click, " +
           std::to_string(seen.framesAfterClick) + " wheel frames after it" + (seen.clickPassed ? "" : ", no click seen");
}

/// Whether the mirror of the device of this name is gone, or goes within two seconds.
bool mirrorGone(const std::string& name) {
    for (int i = 0; i < 200 && !nodeOfMirrorOfNow(name).empty(); ++i) std::this_thread::sleep_for(10ms);
    return nodeOfMirrorOfNow(name).empty();
}

/// A session bus for this test alone, as a login would start one.
std::optional<pid_t> startSessionBus(const std::string& runtime, const std::string& outDir) {
    const std::string config = runtime + "/session-bus.conf";
    std::FILE* file = std::fopen(config.c_str(), "w");
    if (file == nullptr) return std::nullopt;
    std::fprintf(file,
                 "<busconfig><type>session</type><listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                 runtime.c_str());
    std::fclose(file);
    const pid_t bus = spawnLogged("/usr/bin/dbus-daemon", {"dbus-daemon", "--config-file=" + config, "--nofork"},
                                  outDir + "/dbus-daemon.stderr");
    for (int i = 0; i < 500; ++i) {
        if (::access((runtime + "/bus").c_str(), F_OK) == 0) return bus;
        std::this_thread::sleep_for(10ms);
    }
    stopProgram(bus);
    return std::nullopt;
}

}  // namespace

int main() try {
    Checks checks;
    const std::string outDir = std::getenv("E2E_OUT") != nullptr ? std::getenv("E2E_OUT") : "/tmp";
    const std::string home = "/tmp/device-choice-home";
    const std::string runtime = "/tmp/device-choice-run";
    std::filesystem::create_directories(home + "/.config");
    std::filesystem::create_directories(runtime);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime + "/bus").c_str(), 1);
    const auto bus = startSessionBus(runtime, outDir);
    checks.check("a session bus for the test starts", bus.has_value());

    UinputDevice chosen(kChosenMouse);
    UinputDevice clicked(kClickMouse);
    const std::string key = choiceKeyOf(chosen.node(), kChosenMouse.name);
    const std::string defaultsLog = outDir + "/coastwheel-defaults.txt";
    checks.check("the chosen mouse is switched off before the start",
                 !key.empty() && defaults({"write", kDomain, "excludeddevices", key}, defaultsLog), fileText(defaultsLog));

    const std::string log = outDir + "/coastwheel-headless.txt";
    const pid_t coastwheel = spawnLogged("./coastwheel", {"./coastwheel", "--headless"}, log, true);
    const std::string clickMirror = nodeOfMirrorOf(kClickMouse.name, 10s);
    checks.check("the other mouse is taken and mirrored", !clickMirror.empty(), fileText(log));
    std::this_thread::sleep_for(500ms);
    const std::string node = chosen.node().substr(chosen.node().rfind('/') + 1);
    checks.check("--headless says the switched-off mouse is left alone",
                 fileText(log).find("leaving \"E2E Chosen Mouse\" (" + node + ") alone") != std::string::npos, fileText(log));
    checks.check("the switched-off mouse has no mirror", nodeOfMirrorOfNow(kChosenMouse.name).empty());
    checks.check("it is not grabbed: another program can grab it", grabbable(chosen.node()));
    checks.check("a plain read of its node gets its wheel events while Coastwheel runs", plainReadSeesTheWheel(chosen));

    // On again, without a restart.
    checks.check("switching it on is saved and announced", defaults({"write", kDomain, "excludeddevices", ""}, defaultsLog),
                 fileText(defaultsLog));
    const std::string chosenMirror = nodeOfMirrorOf(kChosenMouse.name, 10s);
    checks.check("switched on, it is taken and mirrored while Coastwheel runs", !chosenMirror.empty(), fileText(log));
    std::this_thread::sleep_for(300ms);
    checks.check("and grabbed: no other program can grab it", !grabbable(chosen.node()));
    checks.check("and a plain read of its node gets nothing", !plainReadSeesTheWheel(chosen));

    // Off once more: given back at once.
    checks.check("switching it off again is saved and announced",
                 defaults({"write", kDomain, "excludeddevices", key}, defaultsLog), fileText(defaultsLog));
    checks.check("its mirror goes", mirrorGone(kChosenMouse.name));
    std::this_thread::sleep_for(200ms);
    checks.check("and it is ungrabbed: another program can grab it", grabbable(chosen.node()));
    checks.check("a plain read of it gets its events again", plainReadSeesTheWheel(chosen));
    checks.check("the other mouse kept its mirror throughout", nodeOfMirrorOfNow(kClickMouse.name) == clickMirror);

    // A click during the momentum of the other mouse.
    if (!clickMirror.empty()) {
        Fd mirror = openNode(clickMirror);
        const ClickSeen stopped = flickThenClick(clicked, mirror.get());
        std::cout << "click on: " << account(stopped) << '\n';
        checks.check("the flick has a momentum on the mirror when the click comes", stopped.momentumFrames >= 2,
                     account(stopped));
        checks.check("the click passes to the mirror", stopped.clickPassed, account(stopped));
        checks.check("the click ends the momentum: no wheel frame after it on the mirror",
                     stopped.clickPassed && stopped.framesAfterClick == 0, account(stopped));

        checks.check("clickstopsmomentum=false is saved and announced",
                     defaults({"write", kDomain, "clickstopsmomentum", "false"}, defaultsLog), fileText(defaultsLog));
        std::this_thread::sleep_for(500ms);
        const ClickSeen coasting = flickThenClick(clicked, mirror.get());
        std::cout << "click off: " << account(coasting) << '\n';
        checks.check("with it off the momentum runs on after the click", coasting.clickPassed && coasting.framesAfterClick >= 2,
                     account(coasting));
    }

    stopProgram(coastwheel);
    checks.check("on SIGTERM every mirror goes", mirrorGone(kClickMouse.name));
    if (bus) stopProgram(*bus);
    return checks.finish();
} catch (const std::exception& error) {
    std::cout << "FAIL setup: " << error.what() << "\n0 passed, 1 failed\n";
    return 1;
}
