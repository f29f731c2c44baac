// The evdev tap on a real kernel: run inside the kernel-test guest as root, next to the
// `coastwheel` executable. Makes "physical" devices with uinput, starts `coastwheel --headless`
// and checks, from the mirrors' event nodes and from bystander fds on the physical nodes (the
// desktop's view), what applications receive. Prints one line per check and "N passed, N failed".

#include <linux/input.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel_test_support.hpp"
#include "uinput_device.hpp"

namespace {

// The kernel tests' own helpers.
using namespace coastwheel::kernel_test;

using namespace std::chrono_literals;

// Runs real programs against virtual mice and follows each event from the physical node through
// the program to its mirror. One main function goes through the stages in order on the same
// long-lived devices: the full build until SIGTERM, the reduced build, then two driver programs.
// Each stage needs the mouse free, so the program before it must have ended. Stages also read away
// leftover frames, because a late momentum frame would be taken for the answer to the next detent.
// Inversion tells the two paths apart: a detent up reads -120 on the full build's mirror and 120
// on the mouse's own node.
std::string describe(const std::vector<Input>& events) {
    std::ostringstream out;
    for (const Input& e : events) out << '(' << e.type << ',' << e.code << ',' << e.value << ')';
    return out.str();
}

// Finds a grab by trying to take one, since evdev lets a single client hold it. Only EBUSY counts
// as held by another; a different error, such as a device that is gone, gives false. The
// descriptor must not hold the grab itself, or the probe would report that one.
bool isGrabbedByOthers(int fd) {
    if (ioctl(fd, EVIOCGRAB, 1) == 0) {
        // Released at once, because while the probe holds the grab no other reader of the node
        // receives events.
        ioctl(fd, EVIOCGRAB, 0);
        return false;
    }
    return errno == EBUSY;
}


const UinputDevice::Shape kHiResMouse{"E2E HiRes Mouse",
                                     {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_KEY, BTN_MIDDLE}, {EV_REL, REL_X},
                                      {EV_REL, REL_Y}, {EV_REL, REL_WHEEL}, {EV_REL, REL_WHEEL_HI_RES},
                                      {EV_REL, REL_HWHEEL}, {EV_REL, REL_HWHEEL_HI_RES}},
                                     {}};
// Declares no high-resolution wheel, so when its mirror has one, the program must have added it.
const UinputDevice::Shape kPlainMouse{"E2E Plain Mouse",
                                     {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_REL, REL_X}, {EV_REL, REL_Y},
                                      {EV_REL, REL_WHEEL}},
                                     {}};
// Has a name of its own because mirrors are looked up by device name, and it is created only while
// the program is already running.
const UinputDevice::Shape kLateMouse{"E2E Late Mouse",
                                    {{EV_KEY, BTN_LEFT}, {EV_REL, REL_X}, {EV_REL, REL_Y}, {EV_REL, REL_WHEEL}},
                                    {}};
// The multitouch axes and the pointer and button pad properties mark this as a touchpad; it has no
// wheel axis.
const UinputDevice::Shape kTouchpad{"E2E Touchpad",
                                   {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_TOUCH}, {EV_KEY, BTN_TOOL_FINGER},
                                    {EV_KEY, BTN_TOOL_DOUBLETAP}, {EV_ABS, ABS_X}, {EV_ABS, ABS_Y},
                                    {EV_ABS, ABS_MT_SLOT}, {EV_ABS, ABS_MT_TRACKING_ID}, {EV_ABS, ABS_MT_POSITION_X},
                                    {EV_ABS, ABS_MT_POSITION_Y}},
                                   {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD}};
// A keyboard with a wheel: left alone all the same.
const UinputDevice::Shape kKeyboard{"E2E Keyboard",
                                   {{EV_KEY, KEY_A}, {EV_KEY, KEY_S}, {EV_KEY, KEY_D}, {EV_KEY, KEY_F},
                                    {EV_KEY, KEY_ENTER}, {EV_REL, REL_WHEEL}},
                                   {}};

/// One detent up on the device: REL_WHEEL 1 and, where it has one, REL_WHEEL_HI_RES 120.
void detentUp(UinputDevice& device, bool hiRes) {
    // The kernel drops events whose code the device did not declare, so a plain mouse is sent the
    // click alone.
    if (hiRes) device.send({{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}});
    else device.send({{EV_REL, REL_WHEEL, 1}});
}

// Inversion makes a mirrored detent differ from the original by its sign, and inertial scrolling
// supplies the momentum frames that the later checks measure. The caller gets the process id and
// has to end the process.
pid_t startCoastwheel(const std::string& program, const std::string& log) {
    return spawnLogged(program,
                       {program, "--headless", "--set", "invertscrolling=true", "--set", "useinertialscrolling=true",
                        "--set", "decelerationspeed=20"},
                       log);
}

// Counts matches that do not overlap, going on after the end of each one. The part must not be
// empty, or the search would never move forward.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

/// Stops the program, floods the device past the kernel's buffer for the program's fd (which
/// then queues SYN_DROPPED), and lets the program go on.
void fallBehind(pid_t program, UinputDevice& device) {
    kill(program, SIGSTOP);
    std::this_thread::sleep_for(50ms);
    // Plain motion fills the buffer without starting any momentum, so the frames to read away
    // afterwards are motion only.
    for (int i = 0; i < 600; ++i) device.send({{EV_REL, REL_X, 1}});
    kill(program, SIGCONT);
    // Gives the program time to read the backlog and react before the caller probes the grab.
    std::this_thread::sleep_for(500ms);
}

}  // namespace

// The try covers the whole function, so an exception from any stage reaches the handler at the
// end, after the local devices and descriptors have been destroyed.
int main() try {
    Checks checks;
    const std::string outDir = std::getenv("E2E_OUT") != nullptr ? std::getenv("E2E_OUT") : "/tmp";
    const std::string log = outDir + "/coastwheel.stderr";

    // These four exist before the program starts, so it must find them by itself at start-up; the
    // late mouse covers plugging in.
    UinputDevice hiRes(kHiResMouse);
    UinputDevice plain(kPlainMouse);
    UinputDevice touchpad(kTouchpad);
    UinputDevice keyboard(kKeyboard);
    // What the desktop would read: fds opened on the physical nodes before Coastwheel starts.
    Fd hiResDesktop = openNode(hiRes.node());
    Fd touchpadDesktop = openNode(touchpad.node());
    Fd keyboardDesktop = openNode(keyboard.node());

    const pid_t coastwheel = startCoastwheel("./coastwheel", log);
    // The longer wait includes the program's start. By the time the first mirror is there, the
    // second should follow soon.
    const std::string hiResMirrorNode = nodeOfMirrorOf(kHiResMouse.name, 10s);
    const std::string plainMirrorNode = nodeOfMirrorOf(kPlainMouse.name, 3s);
    checks.check("mirrors appear for both wheel mice", !hiResMirrorNode.empty() && !plainMirrorNode.empty(),
                 "stderr: " + fileText(log));
    // Without both mirrors there is nothing to read in the stages below, so the run ends here with
    // the failed check already counted.
    if (hiResMirrorNode.empty() || plainMirrorNode.empty()) {
        kill(coastwheel, SIGKILL);
        return checks.finish();
    }
    Fd hiResMirror = openNode(hiResMirrorNode);
    Fd plainMirror = openNode(plainMirrorNode);
    // Let the grab land after the mirror appeared.
    std::this_thread::sleep_for(200ms);

    checks.check("wheel mice are grabbed", isGrabbedByOthers(hiResDesktop.get()));
    checks.check("keyboard with a wheel is never grabbed", !isGrabbedByOthers(keyboardDesktop.get()));
    checks.check("touchpad is read without grabbing", !isGrabbedByOthers(touchpadDesktop.get()));
    // No waiting is needed: the mice's mirrors have been up for at least 200 ms, so unwanted ones
    // would be expected by now.
    checks.check("no mirror for the keyboard or the touchpad",
                 nodeOfMirrorOf(kKeyboard.name, 0ms).empty() &&
                     nodeOfMirrorOf(kTouchpad.name, 0ms).empty());
    checks.check("plain mouse's mirror declares the hi-res wheel", advertises(plainMirror.get(), EV_REL, REL_WHEEL_HI_RES));
    {
        // The mirror's sysfs folder, from its node: /sys/class/input/eventN/device.
        const std::string device = "/sys/class/input/" + hiResMirrorNode.substr(hiResMirrorNode.rfind('/') + 1) + "/device";
        checks.check("the mirror has the device's name and phys coastwheel/ and the device's (empty)",
                     firstLineOf(device + "/name") == kHiResMouse.name && firstLineOf(device + "/phys") == "coastwheel/",
                     firstLineOf(device + "/phys"));
    }

    {
        readFrames(hiResDesktop.get(), 20ms, 100ms);  // whatever came before the grab
        detentUp(hiRes, true);
        const auto frames = readFrames(hiResMirror.get(), 300ms, 3000ms);
        // One detent up goes in as 1 and 120, and both values must come out negated in the same,
        // first frame.
        const bool first = !frames.empty() && frames.front().value(EV_REL, REL_WHEEL_HI_RES) == -120 &&
                           frames.front().value(EV_REL, REL_WHEEL) == -1;
        checks.check("wheel frame passes inverted to the mirror", first,
                     frames.empty() ? "no frame" : describe(frames.front().events));
        // Momentum: more frames, smaller and smaller, one every 25 ms.
        std::vector<double> gaps;
        std::vector<std::int32_t> values;
        // Frame 0 is the detent itself. Starting at 1 leaves only momentum in the values, while
        // the first gap still reaches back to the detent.
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (const auto v = frames[i].value(EV_REL, REL_WHEEL_HI_RES)) values.push_back(*v);
            gaps.push_back(millisecondsBetween(frames[i - 1].at, frames[i].at));
        }
        // The values are negative, so the comparator sorts by falling magnitude: -40, -30, -30,
        // -12 would pass. Equal neighbours are allowed, which is why the last must also be smaller
        // than the first, or a constant run would count as decaying. The size test comes first and
        // keeps front and back valid.
        const bool decaying = values.size() >= 5 && std::all_of(values.begin(), values.end(), [](int v) { return v < 0; }) &&
                              std::is_sorted(values.begin(), values.end(), [](int a, int b) { return -a > -b; }) &&
                              -values.back() < -values.front();
        checks.check("momentum frames follow, decaying, in the scroll's direction", decaying,
                     std::to_string(values.size()) + " frames");
        // Drops the gap between the detent and the first momentum frame, which is not part of the
        // steady rhythm. With no gaps at all the range stays empty instead of starting past the
        // end.
        std::vector<double> steady(gaps.begin() + (gaps.empty() ? 0 : 1), gaps.end());
        std::sort(steady.begin(), steady.end());
        // The median keeps a single frame delayed by the scheduler from deciding the result, as it
        // could with a mean.
        const double median = steady.empty() ? 0.0 : steady[steady.size() / 2];
        checks.check("momentum frames come about every 25 ms", median > 15.0 && median < 40.0,
                     "median gap " + std::to_string(median) + " ms");
        // The node was emptied before the detent was sent, so anything read here would be that
        // detent leaking past the grab.
        bool desktopSawNothing = readFrames(hiResDesktop.get(), 20ms, 50ms).empty();
        checks.check("the grabbed device's own node delivers nothing", desktopSawNothing);
    }

    {
        // A momentum tail leaves a fraction of a detent in the mirror's click count; one detent
        // the other way still clicks in its own frame, as the kernel's count starts afresh when
        // the direction changes.
        detentUp(hiRes, true);
        const auto tail = readFrames(hiResMirror.get(), 300ms, 5000ms);
        // The sum includes the detent that started the tail and serves only the printed report; no
        // check depends on it.
        std::int64_t tailUnits = 0;
        for (const Frame& frame : tail) tailUnits += frame.value(EV_REL, REL_WHEEL_HI_RES).value_or(0);
        // Suppose the tail left -50 units over. Carrying them along would make -50 + 120 = 70,
        // short of a detent, and no click would come out. Starting afresh gives the full 120 and a
        // click of 1 in the same frame.
        hiRes.send({{EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -120}});
        const auto frames = readFrames(hiResMirror.get(), 300ms, 5000ms);
        std::cout << "INFO the momentum tail: " << tail.size() << " frames, " << tailUnits << " hi-res units\n";
        checks.check("after a momentum tail a detent the other way gives REL_WHEEL 1 in the frame of its hi-res 120",
                     !frames.empty() && frames.front().value(EV_REL, REL_WHEEL_HI_RES) == 120 &&
                         frames.front().value(EV_REL, REL_WHEEL) == 1,
                     (frames.empty() ? std::string("no frame") : describe(frames.front().events)) + " after a tail of " +
                         std::to_string(tail.size()) + " frames, " + std::to_string(tailUnits) + " hi-res units");
    }

    {
        // Three sends should arrive as three frames. Comparing whole event lists also catches an
        // event that was added, dropped or moved to another frame; the count is tested first, so
        // the indexing is valid.
        plain.send({{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}});
        plain.send({{EV_KEY, BTN_LEFT, 1}});
        plain.send({{EV_KEY, BTN_LEFT, 0}});
        const auto frames = readFrames(plainMirror.get(), 150ms, 2000ms);
        const bool untouched = frames.size() == 3 &&
                               frames[0].events == std::vector<Input>{{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}} &&
                               frames[1].events == std::vector<Input>{{EV_KEY, BTN_LEFT, 1}} &&
                               frames[2].events == std::vector<Input>{{EV_KEY, BTN_LEFT, 0}};
        std::string got;
        for (const auto& f : frames) got.append("[").append(describe(f.events)).append("]");
        checks.check("motion and buttons pass untouched", untouched, got);

        // The mouse sends only a click of -1. The 120 in the answer is therefore made by the
        // program, one inverted click at 120 units.
        plain.send({{EV_REL, REL_WHEEL, -1}});
        const auto wheel = readFrames(plainMirror.get(), 200ms, 3000ms);
        checks.check("a plain wheel's click comes out inverted with its hi-res value",
                     !wheel.empty() && wheel.front().value(EV_REL, REL_WHEEL) == 1 &&
                         wheel.front().value(EV_REL, REL_WHEEL_HI_RES) == 120,
                     wheel.empty() ? "no frame" : describe(wheel.front().events));
    }

    {
        // In the multitouch protocol a tracking id of 1 puts a contact into slot 0, and the id -1
        // in the next frame lifts it again.
        touchpad.send({{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, 1}, {EV_ABS, ABS_MT_POSITION_X, 100},
                       {EV_KEY, BTN_TOUCH, 1}, {EV_KEY, BTN_TOOL_FINGER, 1}});
        touchpad.send({{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_TOOL_FINGER, 0}});
        // Read through the descriptor opened before the program started, which keeps receiving
        // events only as long as nobody grabs the touchpad.
        const auto frames = readFrames(touchpadDesktop.get(), 150ms, 2000ms);
        checks.check("touchpad frames still reach the desktop", frames.size() == 2,
                     std::to_string(frames.size()) + " frames");
        keyboard.send({{EV_KEY, KEY_A, 1}});
        keyboard.send({{EV_KEY, KEY_A, 0}});
        checks.check("keyboard frames still reach the desktop", readFrames(keyboardDesktop.get(), 150ms, 2000ms).size() == 2);
    }

    {
        // Lives only in this block, so the later stages have just the four original devices.
        UinputDevice late(kLateMouse);
        const std::string lateMirrorNode = nodeOfMirrorOf(kLateMouse.name, 5s);
        checks.check("a mouse plugged in after start is taken", !lateMirrorNode.empty());
        if (!lateMirrorNode.empty()) {
            Fd lateMirror = openNode(lateMirrorNode);
            std::this_thread::sleep_for(200ms);
            detentUp(late, false);
            // The burst ends after 50 ms; unplug once momentum runs.
            const auto before = readFrames(lateMirror.get(), 1000ms, 150ms);
            // Unplugs the mouse while its momentum is still producing frames, so the program has
            // to cope with a timer whose device has disappeared.
            late.destroy();
            bool gone = false;
            readFrames(lateMirror.get(), 3000ms, 3000ms, &gone);
            // One frame would be the detent alone; a second one shows that momentum had begun.
            checks.check("momentum was running on the late mouse when it was unplugged", before.size() >= 2,
                         std::to_string(before.size()) + " frames");
            checks.check("its mirror goes with it", gone);
            std::this_thread::sleep_for(100ms);
            // No exit status without waiting means the process is still alive.
            checks.check("coastwheel keeps running after the unplug", waitForExit(coastwheel, 0ms) == std::nullopt,
                         fileText(log));
            // A living process could still have stopped handling events, so another mouse has to
            // give an inverted detent as well.
            detentUp(hiRes, true);
            const auto frames = readFrames(hiResMirror.get(), 100ms, 2000ms);
            checks.check("the other mice keep working", !frames.empty() && frames.front().value(EV_REL, REL_WHEEL_HI_RES) == -120);
            readFrames(hiResMirror.get(), 300ms, 3000ms);  // the momentum it started
        }
    }

    {
        fallBehind(coastwheel, hiRes);
        // The probe uses the desktop's descriptor, so it fails if the program let go of the mouse
        // when it lost events.
        checks.check("after falling behind (SYN_DROPPED) the full build keeps the mouse grabbed",
                     isGrabbedByOthers(hiResDesktop.get()));
        // The flood's motion has to be read away first, or the front frame below would be motion
        // without any wheel value.
        readFrames(hiResMirror.get(), 100ms, 3000ms);  // the motion it caught up with
        detentUp(hiRes, true);
        const auto frames = readFrames(hiResMirror.get(), 100ms, 2000ms);
        checks.check("and its wheel still comes out inverted",
                     !frames.empty() && frames.front().value(EV_REL, REL_WHEEL_HI_RES) == -120);
        // Lets the momentum run out before the program is told to stop.
        readFrames(hiResMirror.get(), 300ms, 3000ms);
    }

    {
        // Empties the desktop's descriptor, so that what it delivers after the stop can only have
        // been sent after this point.
        readFrames(hiResDesktop.get(), 20ms, 50ms);
        kill(coastwheel, SIGTERM);
        const auto status = waitForExit(coastwheel, 5s);
        checks.check("SIGTERM ends coastwheel with status 0", status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0,
                     status ? "status " + std::to_string(*status) : "still running");
        // A program that ignores SIGTERM would keep its grab and spoil all later stages, so it is
        // killed after its failure has been recorded.
        if (!status) {
            kill(coastwheel, SIGKILL);
            waitForExit(coastwheel, 2s);
        }
        // The value must now be 120 and not -120: the event comes straight from the mouse, with no
        // inversion in between.
        detentUp(hiRes, true);
        const auto frames = readFrames(hiResDesktop.get(), 100ms, 1000ms);
        checks.check("after SIGTERM the mouse's own node delivers events again",
                     !frames.empty() && frames.front().value(EV_REL, REL_WHEEL_HI_RES) == 120);
        checks.check("after SIGTERM no grab is left", !isGrabbedByOthers(hiResDesktop.get()));
        checks.check("after SIGTERM the mirrors are gone", nodeOfMirrorOf(kHiResMouse.name, 500ms).empty());
    }
    {
        // A reduced build does not re-enable its tap: after falling behind it gives the mouse back.
        const std::string standardLog = outDir + "/coastwheel-standard.stderr";
        // Runs with the same settings as the full build, so the different outcome after falling
        // behind comes from the build and not from its configuration.
        const pid_t standard = startCoastwheel("./coastwheel-standard", standardLog);
        const bool mirrored = !nodeOfMirrorOf(kHiResMouse.name, 10s).empty();
        std::this_thread::sleep_for(200ms);
        checks.check("coastwheel-standard takes the mouse", mirrored && isGrabbedByOthers(hiResDesktop.get()),
                     fileText(standardLog));
        fallBehind(standard, hiRes);
        // Motion from the flood may reach the desktop once the grab is gone; it is read away so
        // that the detent below comes first.
        readFrames(hiResDesktop.get(), 20ms, 100ms);
        checks.check("after falling behind coastwheel-standard ungrabs the mouse", !isGrabbedByOthers(hiResDesktop.get()));
        checks.check("and destroys its mirror", nodeOfMirrorOf(kHiResMouse.name, 0ms).empty());
        // With the mirror destroyed, the detent must arrive by the mouse's own node and keep its
        // sign.
        detentUp(hiRes, true);
        const auto frames = readFrames(hiResDesktop.get(), 100ms, 1000ms);
        checks.check("and the mouse's own node delivers it untouched",
                     !frames.empty() && frames.front().value(EV_REL, REL_WHEEL_HI_RES) == 120);
        kill(standard, SIGTERM);
        const auto status = waitForExit(standard, 5s);
        checks.check("SIGTERM ends coastwheel-standard with status 0",
                     status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        if (!status) kill(standard, SIGKILL);
    }
    {
        // Mirrors whose wheel writes fail: the tap gives the mouse back so it keeps working.
        const std::string driverLog = outDir + "/mirror_failure_driver.stderr";
        const pid_t driver = spawnLogged("./mirror_failure_driver", {"./mirror_failure_driver"}, driverLog);
        const std::string mirrorNode = nodeOfMirrorOf(kHiResMouse.name, 10s);
        std::this_thread::sleep_for(200ms);
        checks.check("the tap with failing mirror writes takes the mouse",
                     !mirrorNode.empty() && isGrabbedByOthers(hiResDesktop.get()), fileText(driverLog));
        readFrames(hiResDesktop.get(), 20ms, 100ms);
        detentUp(hiRes, true);  // its wheel write fails
        // The second detent gives a repeated message the chance to appear, which the count of
        // exactly one further down would catch.
        detentUp(hiRes, true);
        std::this_thread::sleep_for(300ms);
        checks.check("a failed mirror write ungrabs the mouse", !isGrabbedByOthers(hiResDesktop.get()));
        checks.check("and destroys its mirror", nodeOfMirrorOf(kHiResMouse.name, 0ms).empty());
        detentUp(hiRes, true);
        const auto frames = readFrames(hiResDesktop.get(), 100ms, 1000ms);
        // Takes the last frame, not the first, because an earlier detent may already have reached
        // the desktop after the ungrab and still be queued.
        checks.check("and the mouse's own node delivers it untouched",
                     !frames.empty() && frames.back().value(EV_REL, REL_WHEEL_HI_RES) == 120);
        const std::string said = fileText(driverLog);
        checks.check("the failed write is said once", occurrences(said, "Writing to the mirror of") == 1, said);
        kill(driver, SIGTERM);
        const auto status = waitForExit(driver, 5s);
        checks.check("the driver ends on SIGTERM", status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        if (!status) kill(driver, SIGKILL);
    }
    {
        // Settings changed while a frame is answered: its answer, in the event's pixels, goes
        // to the mirror at the event's pixels per detent, so one detent stays one detent.
        const std::string driverLog = outDir + "/settings_change_driver.stderr";
        const pid_t driver = spawnLogged("./settings_change_driver", {"./settings_change_driver"}, driverLog);
        const std::string mirrorNode = nodeOfMirrorOf(kHiResMouse.name, 10s);
        checks.check("the tap whose callback changes the settings makes a mirror", !mirrorNode.empty(),
                     fileText(driverLog));
        if (!mirrorNode.empty()) {
            Fd mirror = openNode(mirrorNode);
            std::this_thread::sleep_for(200ms);
            // The first detent meets the settings change and the second comes 50 ms later, when
            // the new value is in force. Say the value went from 10 to 20 pixels per detent: 10
            // pixels converted at the new value would give 60 units, half a detent, instead of
            // 120.
            detentUp(hiRes, true);
            std::this_thread::sleep_for(50ms);
            detentUp(hiRes, true);
            const auto frames = readFrames(mirror.get(), 300ms, 3000ms);
            std::string seen;
            for (const auto& frame : frames) seen += describe(frame.events) + "\n";
            // Exactly two frames are expected, so a stray momentum frame fails the check too, and
            // both indexes are valid once the count holds.
            checks.check("a detent answered while the pixels per detent change is still 120 units",
                         frames.size() == 2 && frames[0].value(EV_REL, REL_WHEEL_HI_RES) == 120 &&
                             frames[0].value(EV_REL, REL_WHEEL) == 1,
                         seen);
            checks.check("and so is the next one, made at the new value",
                         frames.size() == 2 && frames[1].value(EV_REL, REL_WHEEL_HI_RES) == 120, seen);
        }
        kill(driver, SIGTERM);
        const auto status = waitForExit(driver, 5s);
        checks.check("the settings driver ends on SIGTERM", status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        if (!status) kill(driver, SIGKILL);
    }
    // Printed after all stages, but holds only what the full build wrote; the other programs have
    // logs of their own in the same folder.
    const std::string messages = fileText(log);
    if (!messages.empty()) std::cout << "coastwheel said:\n" << messages;
    return checks.finish();
} catch (const std::exception& error) {
    // Keeps the usual summary form, so whoever reads the output finds a failure count even when
    // the run broke off. Checks passed before the exception are not included.
    std::cout << "FAIL setup: " << error.what() << "\n0 passed, 1 failed\n";
    return 1;
}
