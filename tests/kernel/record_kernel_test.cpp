// --record through the real evdev tap: run inside the kernel-e2e guest as root, next to the
// `coastwheel` executable. A uinput mouse with media keys is recorded while `coastwheel --record`
// runs; the file is the owner's alone, holds the mouse's wheel, motion and buttons as they were
// sent (before Coastwheel changed them) and none of its keys, and replays as that input. A
// second --record to the same file is refused until --overwrite. Prints one line per check and
// "N passed, N failed".
#include <linux/input.h>
#include <sys/stat.h>

#include <chrono>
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
    return checks.finish();
} catch (const std::exception& error) {
    std::cout << "FAIL setup: " << error.what() << "\n0 passed, 1 failed\n";
    return 1;
}
