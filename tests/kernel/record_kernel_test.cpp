// --record through the real evdev tap: run inside the kernel-e2e guest as root, next to the
// `coastwheel` executable. A uinput mouse with media keys is recorded while `coastwheel --record`
// runs; the file is the owner's alone, holds the mouse's wheel, motion and buttons as they were
// sent (before Coastwheel changed them) and none of its keys, and replays as that input. A
// second --record to the same file is refused until --overwrite. A hi-res and a notched wheel
// turned at 3 and 20 detents a second, recorded and replayed, coast as README says. Prints one
// line per check and "N passed, N failed".
#include <linux/input.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel_test_support.hpp"
#include "uinput_device.hpp"

namespace {

using namespace coastwheel::kernel_test;
using namespace std::chrono_literals;

// Media keys and Enter, no letters: taken as a mouse, and its keys are what it must leave out.
const UinputDevice::Shape kKeyedMouse{"E2E Record Mouse",
                                      {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_KEY, KEY_VOLUMEUP}, {EV_KEY, KEY_ENTER},
                                       {EV_MSC, MSC_SCAN}, {EV_REL, REL_X}, {EV_REL, REL_Y}, {EV_REL, REL_WHEEL},
                                       {EV_REL, REL_WHEEL_HI_RES}},
                                      {}};

const UinputDevice::Shape kHiResWheel{"E2E Record Hi-Res Wheel",
                                      {{EV_KEY, BTN_LEFT}, {EV_REL, REL_X}, {EV_REL, REL_Y}, {EV_REL, REL_WHEEL}, {EV_REL, REL_WHEEL_HI_RES}},
                                      {}};
const UinputDevice::Shape kNotchedWheel{"E2E Record Notched Wheel",
                                        {{EV_KEY, BTN_LEFT}, {EV_REL, REL_X}, {EV_REL, REL_Y}, {EV_REL, REL_WHEEL}},
                                        {}};

struct Line {
    int type = 0;
    int code = 0;
    int value = 0;
};

/// The E: lines of an evemu file, without their times.
std::vector<Line> eventLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("E: ")) continue;
        std::istringstream fields(line.substr(3));
        std::string time;
        Line event;
        fields >> time >> std::hex >> event.type >> event.code >> std::dec >> event.value;
        lines.push_back(event);
    }
    return lines;
}

std::string describe(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& l : lines) text += std::to_string(l.type) + "/" + std::to_string(l.code) + "/" + std::to_string(l.value) + " ";
    return text;
}

/// Runs the program to its end with its output in `log`; gives its exit status, or -1.
int runToEnd(const std::vector<std::string>& arguments, const std::string& log) {
    const pid_t pid = spawnLogged("./coastwheel", arguments, log, true);
    const auto status = waitForExit(pid, 60s);
    if (!status) {
        stopProgram(pid);
        return -1;
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

struct FlickFigures {
    double passed = 0;
    double momentum = 0;
};

std::string account(const FlickFigures& figures) {
    std::ostringstream text;
    text << figures.passed << " px passed, " << figures.momentum << " px of momentum";
    return text.str();
}

/// The pixels of a replay's "pass" and "post" lines (axis 1).
FlickFigures figuresOf(const std::string& replay) {
    FlickFigures figures;
    std::istringstream in(replay);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, unit, kind, axis;
        double value = 0;
        if (!(fields >> time >> unit >> kind >> axis >> value) || axis != "axis1") continue;
        if (kind == "pass") figures.passed += std::abs(value);
        if (kind == "post") figures.momentum += std::abs(value);
    }
    return figures;
}

/// Records six detents down at `detentsPerSecond` (in eighths on a hi-res wheel, REL_WHEEL in
/// the frame that completes a click, as hid-input sends them) and replays the recording.
FlickFigures recordAndReplay(bool highResolution, double detentsPerSecond, const std::string& file) {
    // The only device besides the guest's keyboard while it is recorded: its file is FILE itself.
    UinputDevice wheel(highResolution ? kHiResWheel : kNotchedWheel);
    const std::string log = file + ".log";
    const pid_t coastwheel = spawnLogged("./coastwheel", {"./coastwheel", "--record", file}, log, true);
    for (int i = 0; i < 500 && fileText(log).find("recording ") == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);
    const int frames = highResolution ? 8 : 1;
    const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / detentsPerSecond / frames));
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (int frame = 0; frame < 6 * frames; ++frame) {
        if (!highResolution) wheel.send({{EV_REL, REL_WHEEL, -1}});
        else if (frame % 8 == 7) wheel.send({{EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -15}});
        else wheel.send({{EV_REL, REL_WHEEL_HI_RES, -15}});
        const std::int64_t at = next.tv_nsec + interval.count();
        next.tv_sec += at / 1'000'000'000;
        next.tv_nsec = at % 1'000'000'000;
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    std::this_thread::sleep_for(300ms);
    stopProgram(coastwheel);
    const std::string replayLog = file + ".replay";
    if (runToEnd({"./coastwheel", "--replay", file}, replayLog) != 0) return {};
    return figuresOf(fileText(replayLog));
}

}  // namespace

int main() try {
    Checks checks;
    const std::string outDir = std::getenv("E2E_OUT") != nullptr ? std::getenv("E2E_OUT") : "/tmp";
    const std::string file = outDir + "/recorded-mouse.evemu";
    const std::string log = outDir + "/coastwheel-record.log";
    UinputDevice mouse(kKeyedMouse);

    const pid_t coastwheel = spawnLogged("./coastwheel", {"./coastwheel", "--record", file}, log, true);
    const std::string mirror = nodeOfMirrorOf(kKeyedMouse.name, 10s);
    checks.check("the recorded mouse is taken and mirrored", !mirror.empty(), fileText(log));
    // Let the grab land after the mirror appeared.
    std::this_thread::sleep_for(300ms);
    // The mouse as it is used: a slow hi-res turn, a click, motion, and its keys among them.
    for (int i = 0; i < 8; ++i) {
        if (i == 7) mouse.send({{EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -15}});
        else mouse.send({{EV_REL, REL_WHEEL_HI_RES, -15}});
        std::this_thread::sleep_for(20ms);
    }
    mouse.send({{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 1}});
    mouse.send({{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 0}});
    mouse.send({{EV_MSC, MSC_SCAN, 0xc00e9}, {EV_KEY, KEY_VOLUMEUP, 1}});
    mouse.send({{EV_MSC, MSC_SCAN, 0xc00e9}, {EV_KEY, KEY_VOLUMEUP, 0}});
    mouse.send({{EV_REL, REL_X, 5}, {EV_KEY, KEY_ENTER, 1}, {EV_REL, REL_Y, -3}});
    mouse.send({{EV_KEY, KEY_ENTER, 0}});
    std::this_thread::sleep_for(500ms);
    stopProgram(coastwheel);
    const std::string said = fileText(log);
    checks.check("it says which file the mouse is recorded to, and that its keys are left out",
                 said.find("recording \"E2E Record Mouse\"") != std::string::npos &&
                     said.find(" to " + file + " (its keys are left out)") != std::string::npos,
                 said);

    struct stat status {};
    checks.check("the recording is the owner's alone (0600)", ::stat(file.c_str(), &status) == 0 && (status.st_mode & 0777) == 0600,
                 std::to_string(status.st_mode & 0777));
    const std::string text = fileText(file);
    // Its event types (SYN, KEY, REL, MSC), its wheel and motion codes, its identity to the version.
    checks.check("it starts with the mouse's description",
                 text.find("N: E2E Record Mouse\n") != std::string::npos && text.find("\nB: 00 17 ") != std::string::npos &&
                     text.find("\nB: 02 03 09 ") != std::string::npos && text.find("\nI: 0003 1d50 6000 0001\n") != std::string::npos,
                 text.substr(0, 400));
    std::vector<Line> expected;
    for (int i = 0; i < 8; ++i) {
        if (i == 7) expected.push_back({EV_REL, REL_WHEEL, -1});
        expected.push_back({EV_REL, REL_WHEEL_HI_RES, -15});
        expected.push_back({EV_SYN, SYN_REPORT, 0});
    }
    expected.push_back({EV_KEY, BTN_LEFT, 1});
    expected.push_back({EV_SYN, SYN_REPORT, 0});
    expected.push_back({EV_KEY, BTN_LEFT, 0});
    expected.push_back({EV_SYN, SYN_REPORT, 0});
    expected.push_back({EV_REL, REL_X, 5});
    expected.push_back({EV_REL, REL_Y, -3});
    expected.push_back({EV_SYN, SYN_REPORT, 0});
    const std::vector<Line> recorded = eventLines(text);
    bool same = recorded.size() == expected.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i) {
        same = recorded[i].type == expected[i].type && recorded[i].code == expected[i].code &&
               recorded[i].value == expected[i].value;
    }
    checks.check("it holds the wheel, the button and the motion as the mouse sent them, without scan codes or keys",
                 same, describe(recorded));

    const std::string replayLog = outDir + "/coastwheel-replay.log";
    const int replayed = runToEnd({"./coastwheel", "--replay", file, "--set", "wheelacceleration=0", "--set",
                                   "useinertialscrolling=false"}, replayLog);
    const std::string replay = fileText(replayLog);
    checks.check("the recording replays as the mouse's 8 eighths of a detent, 10 px in all",
                 replayed == 0 && replay.find("Scrolled 10 pixels using device") != std::string::npos &&
                     replay.find("8 scroll events passed on") != std::string::npos,
                 "status " + std::to_string(replayed) + ": " + replay);

    const int again = runToEnd({"./coastwheel", "--record", file}, outDir + "/coastwheel-record-again.log");
    const std::string refusal = fileText(outDir + "/coastwheel-record-again.log");
    checks.check("a second --record to the same file is refused with status 2, the file kept",
                 again == 2 && refusal.find("exists already") != std::string::npos &&
                     refusal.find("--overwrite") != std::string::npos && fileText(file) == text,
                 "status " + std::to_string(again) + ": " + refusal);

    const pid_t overwriting =
        spawnLogged("./coastwheel", {"./coastwheel", "--record", file, "--overwrite"}, outDir + "/coastwheel-overwrite.log", true);
    const bool mirrored = !nodeOfMirrorOf(kKeyedMouse.name, 10s).empty();
    std::this_thread::sleep_for(300ms);
    mouse.send({{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}});
    std::this_thread::sleep_for(300ms);
    stopProgram(overwriting);
    const std::vector<Line> overwritten = eventLines(fileText(file));
    checks.check("with --overwrite it records afresh",
                 mirrored && overwritten.size() == 3 && overwritten[1].code == REL_WHEEL_HI_RES && overwritten[1].value == 120,
                 describe(overwritten));

    // Both kinds of wheel turned slowly, recorded and replayed at the defaults: what README says
    // of their momentum holds for recordings made on a real kernel.
    mouse.destroy();
    for (const double speed : {3.0, 20.0}) {
        const std::string hiResFile = outDir + "/hires-" + std::to_string(static_cast<int>(speed)) + ".evemu";
        const std::string notchedFile = outDir + "/notched-" + std::to_string(static_cast<int>(speed)) + ".evemu";
        const FlickFigures high = recordAndReplay(true, speed, hiResFile);
        const FlickFigures low = recordAndReplay(false, speed, notchedFile);
        std::cout << speed << " detents/s: notched " << account(low) << "; hi-res " << account(high) << '\n';
        const std::string both = "notched " + account(low) + ", hi-res " + account(high);
        if (speed < 10) {
            checks.check("at 3 detents/s both wheels' recordings replay their flat 60 px",
                         std::abs(low.passed - 60.0) < 0.01 && std::abs(high.passed - 60.0) < 0.01, both);
            checks.check("and the notched wheel coasts 12 px after each detent, the hi-res wheel not at all",
                         low.momentum == 72.0 && high.momentum == 0.0, both);
        } else {
            checks.check("at 20 detents/s both pass more than flat, within 10 % of each other",
                         low.passed > 60.0 && high.passed > 60.0 && std::abs(high.passed - low.passed) < 0.1 * low.passed, both);
            checks.check("and the hi-res wheel coasts less than the notched one", high.momentum < low.momentum, both);
        }
    }
    return checks.finish();
} catch (const std::exception& error) {
    std::cout << "FAIL setup: " << error.what() << "\n0 passed, 1 failed\n";
    return 1;
}
