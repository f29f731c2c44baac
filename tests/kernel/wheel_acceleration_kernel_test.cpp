// Wheel acceleration through the real evdev tap: run inside the kernel-e2e guest as root, next
// to the `coastwheel` executable. A hi-res source mouse (eighths of a detent a frame, as most
// current mice report) is flicked through `coastwheel --headless`; the mirror's frames show
// merged, accelerated events and a momentum, and its REL_WHEEL stays in step with its
// REL_WHEEL_HI_RES. The same flick with wheelacceleration=0 passes frame for frame and coasts
// not at all. A mouse that puts five detents in a frame coasts as far as one that reports each
// detent on its own. Prints one line per check and "N passed, N failed".
#include <linux/input.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel_test_support.hpp"
#include "uinput_device.hpp"

namespace {

// The kernel tests' own helpers.
using namespace coastwheel::kernel_test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const UinputDevice::Shape kFlickMouse{"E2E Flick Mouse",
                                     {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_REL, REL_X}, {EV_REL, REL_Y},
                                      {EV_REL, REL_WHEEL}, {EV_REL, REL_WHEEL_HI_RES}},
                                     {}};
constexpr int kDetents = 15;
constexpr int kFramesPerDetent = 8;
constexpr int kUnitsPerFrame = 120 / kFramesPerDetent;

struct WheelFrame {
    double atMilliseconds = 0;
    std::int32_t clicks = 0;
    std::int32_t hiRes = 0;
};

/// The mirror's wheel frames until `quiet` passes without an event, `limit` at most; times
/// from `start`.
std::vector<WheelFrame> readWheelFrames(int fd, Clock::time_point start, std::chrono::milliseconds quiet,
                                        std::chrono::milliseconds limit) {
    std::vector<WheelFrame> wheel;
    for (const auto& frame : readFrames(fd, quiet, limit)) {
        if (!frame.value(EV_REL, REL_WHEEL) && !frame.value(EV_REL, REL_WHEEL_HI_RES)) continue;
        wheel.push_back({millisecondsBetween(start, frame.at), static_cast<std::int32_t>(frame.sum(EV_REL, REL_WHEEL)),
                         static_cast<std::int32_t>(frame.sum(EV_REL, REL_WHEEL_HI_RES))});
    }
    return wheel;
}

/// Turns the wheel down through kDetents detents in eighths at `detentsPerSecond`, on a grid of
/// absolute times so that a late wake-up does not slow the rest; REL_WHEEL first in the frame
/// that completes a click, as hid-input sends it. Gives when the last frame went.
Clock::time_point flick(UinputDevice& mouse, double detentsPerSecond) {
    const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / detentsPerSecond / kFramesPerDetent));
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (int frame = 0; frame < kDetents * kFramesPerDetent; ++frame) {
        if (frame % kFramesPerDetent == kFramesPerDetent - 1)
            mouse.send({{EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -kUnitsPerFrame}});
        else
            mouse.send({{EV_REL, REL_WHEEL_HI_RES, -kUnitsPerFrame}});
        const std::int64_t at = next.tv_nsec + interval.count();
        next.tv_sec += at / 1'000'000'000;
        next.tv_nsec = at % 1'000'000'000;
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return Clock::now();
}

/// Turns the wheel down through kDetents detents, `clicksPerFrame` whole detents a frame (as a
/// mouse that reports less often than its wheel clicks), at `detentsPerSecond`. Gives when the
/// last frame went.
Clock::time_point flickWholeDetents(UinputDevice& mouse, int clicksPerFrame, double detentsPerSecond) {
    const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * clicksPerFrame / detentsPerSecond));
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (int frame = 0; frame < kDetents / clicksPerFrame; ++frame) {
        mouse.send({{EV_REL, REL_WHEEL, -clicksPerFrame}, {EV_REL, REL_WHEEL_HI_RES, -120 * clicksPerFrame}});
        const std::int64_t at = next.tv_nsec + interval.count();
        next.tv_sec += at / 1'000'000'000;
        next.tv_nsec = at % 1'000'000'000;
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return Clock::now();
}

pid_t startHeadless(const std::vector<std::string>& settings, const std::string& log) {
    std::vector<std::string> arguments{"./coastwheel", "--headless"};
    for (const auto& setting : settings) {
        arguments.push_back("--set");
        arguments.push_back(setting);
    }
    return spawnLogged("./coastwheel", arguments, log);
}

struct FlickSeen {
    std::vector<WheelFrame> frames;
    /// Frames that came after the last frame of the flick had been sent and 50 ms more (the
    /// end of the burst): the momentum.
    std::int64_t passedUnits = 0;
    std::int64_t momentumUnits = 0;
    std::size_t passedFrames = 0;
    std::size_t momentumFrames = 0;
};

std::string account(const FlickSeen& seen) {
    return std::to_string(seen.passedFrames) + " frames passed (" + std::to_string(seen.passedUnits) + " hi-res units), " +
           std::to_string(seen.momentumFrames) + " momentum frames (" + std::to_string(seen.momentumUnits) + ")";
}

/// Starts the program with the settings, flicks the mouse as `send` does (at 50 detents a
/// second in eighths unless told otherwise) and reads what the mirror gives until it is quiet.
std::optional<FlickSeen> flickThrough(UinputDevice& mouse, const std::vector<std::string>& settings,
                                      const std::string& log, Checks& checks,
                                      const std::function<Clock::time_point(UinputDevice&)>& send = {}) {
    const pid_t coastwheel = startHeadless(settings, log);
    const std::string mirrorNode = nodeOfMirrorOf(kFlickMouse.name, 10s);
    if (mirrorNode.empty()) {
        checks.check("the flick mouse gets a mirror", false, fileText(log));
        stopProgram(coastwheel);
        return std::nullopt;
    }
    Fd mirror = openNode(mirrorNode);
    // Let the grab land after the mirror appeared.
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    std::vector<WheelFrame> frames;
    std::thread reader([&] { frames = readWheelFrames(mirror.get(), start, 1500ms, 20s); });
    const auto flickEnded = send ? send(mouse) : flick(mouse, 50.0);
    reader.join();
    stopProgram(coastwheel);
    FlickSeen seen;
    seen.frames = frames;
    const double burstEnd = millisecondsBetween(start, flickEnded) + 40.0;
    for (const WheelFrame& frame : frames) {
        if (frame.atMilliseconds < burstEnd) {
            ++seen.passedFrames;
            seen.passedUnits += frame.hiRes;
        } else {
            ++seen.momentumFrames;
            seen.momentumUnits += frame.hiRes;
        }
    }
    return seen;
}

/// Every prefix of the frames: the clicks are the hi-res units' whole detents, truncated toward
/// zero, as the kernel's hid-input gives them; nothing is lost or counted twice across frames.
bool clicksInStep(const std::vector<WheelFrame>& frames, std::string& detail) {
    std::int64_t hiRes = 0;
    std::int64_t clicks = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        hiRes += frames[i].hiRes;
        clicks += frames[i].clicks;
        if (clicks != hiRes / 120) {
            detail = "after frame " + std::to_string(i) + ": " + std::to_string(clicks) + " clicks for " +
                     std::to_string(hiRes) + " hi-res units";
            return false;
        }
    }
    detail = std::to_string(clicks) + " clicks for " + std::to_string(hiRes) + " hi-res units";
    return true;
}

}  // namespace

int main() try {
    Checks checks;
    const std::string outDir = std::getenv("E2E_OUT") != nullptr ? std::getenv("E2E_OUT") : "/tmp";
    UinputDevice mouse(kFlickMouse);
    constexpr std::int64_t flickUnits = -kDetents * 120;

    if (const auto seen = flickThrough(mouse, {}, outDir + "/coastwheel-acceleration.stderr", checks)) {
        std::cout << "accelerated: " << account(*seen) << '\n';
        checks.check("a hi-res flick through the tap passes merged, fewer events than frames",
                     seen->passedFrames > 0 && seen->passedFrames < kDetents * kFramesPerDetent / 2, account(*seen));
        checks.check("and accelerated, further than its flat 15 detents", seen->passedUnits < 2 * flickUnits,
                     account(*seen));
        checks.check("a momentum follows it on the mirror, of more than a detent",
                     seen->momentumFrames >= 5 && seen->momentumUnits < -120, account(*seen));
        std::string detail;
        checks.check("the mirror's REL_WHEEL stays in step with its REL_WHEEL_HI_RES", clicksInStep(seen->frames, detail),
                     detail);
    }
    if (const auto seen =
            flickThrough(mouse, {"wheelacceleration=0"}, outDir + "/coastwheel-flat.stderr", checks)) {
        std::cout << "flat: " << account(*seen) << '\n';
        checks.check("with wheelacceleration=0 every frame passes as it came, flat",
                     seen->passedFrames == kDetents * kFramesPerDetent && seen->passedUnits == flickUnits,
                     account(*seen));
        checks.check("and 1.25 px frames start no momentum", seen->momentumUnits == 0, account(*seen));
        std::string detail;
        checks.check("and REL_WHEEL stays in step there too", clicksInStep(seen->frames, detail), detail);
    }
    // The same 15 detents at 600 a second, one a frame and five a frame (a mouse that reports at
    // 125 Hz): the frames of five are written back one mirror frame each, and coast alike.
    const auto oneAFrame = flickThrough(mouse, {}, outDir + "/coastwheel-one-a-frame.stderr", checks,
                                        [](UinputDevice& m) { return flickWholeDetents(m, 1, 600.0); });
    const auto fiveAFrame = flickThrough(mouse, {}, outDir + "/coastwheel-five-a-frame.stderr", checks,
                                         [](UinputDevice& m) { return flickWholeDetents(m, 5, 600.0); });
    if (oneAFrame && fiveAFrame) {
        std::cout << "one detent a frame: " << account(*oneAFrame) << '\n';
        std::cout << "five detents a frame: " << account(*fiveAFrame) << '\n';
        checks.check("a frame of five detents is written back as one frame", fiveAFrame->passedFrames == kDetents / 5,
                     account(*fiveAFrame));
        const auto one = static_cast<double>(oneAFrame->momentumUnits);
        const auto five = static_cast<double>(fiveAFrame->momentumUnits);
        checks.check("and its momentum is within 30 % of the flick of one detent a frame",
                     one < -120 && five < 0.7 * one && five > 1.3 * one,
                     std::to_string(fiveAFrame->momentumUnits) + " against " + std::to_string(oneAFrame->momentumUnits));
        std::string detail;
        checks.check("and REL_WHEEL stays in step with REL_WHEEL_HI_RES", clicksInStep(fiveAFrame->frames, detail),
                     detail);
    }
    return checks.finish();
} catch (const std::exception& error) {
    std::cout << "FAIL setup: " << error.what() << "\n0 passed, 1 failed\n";
    return 1;
}
