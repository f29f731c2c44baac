// The cost of the engine's work on the event path, on the simulated platform: the handler for
// each kind of event, one momentum tick, one hold tick, the arithmetic, a settings read and the
// Linux frame conversions.

#include <benchmark/benchmark.h>

#include <linux/input-event-codes.h>

#include "programs/filter/filter_services.hpp"
#include "app/scroll_controller.hpp"
#include "app/sim_interface.hpp"
#include "engine/arithmetic.hpp"
#include "settings/setting_keys.hpp"
#include "platform/linux/input/input_filter.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
#include "platform/linux/input/wheel_frames.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel {
namespace {

const builds::FeatureSet& kFull = builds::full;

/// A launched full controller on the sim, with a mouse.
struct Bench {
    Bench() {
        mouse = sim.events.addDevice();
        controller.writeFirstRunDefaults();
        connectSimInterface(controller, sim);
        controller.finishLaunching();
        sim.mainThread.drain();
    }
    /// Keeps the sim's records and queues from growing over millions of iterations.
    void tidy() {
        sim.records.clear();
        sim.windowFinder.applicationLookups.clear();
        sim.mainThread.drain();
    }
    sim::SimPlatform sim;
    ScrollController controller{sim.services(), kFull};
    platform::TapProxy mouse;
};

/// The same scroll at one place, again and again, through the handler. One event per virtual
/// millisecond: a fast wheel; spent timers leave the loop as they fall due.
void scrollAtOnePlace(benchmark::State& state, Bench& bench) {
    const platform::Scroll scroll{bench.mouse, {10.0, -3.0, 0.0}, {100, 200}};
    std::int64_t iteration = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.controller.tapHandler().onScroll(scroll));
        if ((++iteration & 63) == 0) {
            state.PauseTiming();
            bench.sim.advanceBy(std::chrono::milliseconds(1));
            bench.tidy();
            state.ResumeTiming();
        }
    }
}

void scrollHandler(benchmark::State& state, bool invert, bool inertial, bool compatibility) {
    Bench bench;
    bench.sim.defaults.setBool(invert, keys::invertScrolling);
    bench.sim.defaults.setBool(inertial, keys::useInertialScrolling);
    bench.sim.defaults.setBool(compatibility, keys::useCompatibilityMode);
    scrollAtOnePlace(state, bench);
}
BENCHMARK_CAPTURE(scrollHandler, plain, false, false, false);
BENCHMARK_CAPTURE(scrollHandler, inverting, true, false, false);
BENCHMARK_CAPTURE(scrollHandler, inertial, false, true, false);
BENCHMARK_CAPTURE(scrollHandler, inverting_inertial, true, true, false);
BENCHMARK_CAPTURE(scrollHandler, compatibility, false, true, true);

// With applications left alone: a burst at one place over a listed application's window (each
// event passes as it came) or over another's (inverted, with momentum), the window looked up
// once for the place.
void scrollHandlerLeavingApplicationsAlone(benchmark::State& state, bool overListed) {
    Bench bench;
    bench.sim.windowFinder.windows = {{{0, 0, 400, 400}, 7}};
    bench.sim.windowFinder.applications = {{7, overListed ? "org.example.Game" : "org.example.Editor"}};
    bench.sim.defaults.setStringList({"org.example.Game", "Steam"}, keys::excludedApplications);
    bench.sim.defaults.setBool(true, keys::invertScrolling);
    scrollAtOnePlace(state, bench);
}
BENCHMARK_CAPTURE(scrollHandlerLeavingApplicationsAlone, over_listed, true);
BENCHMARK_CAPTURE(scrollHandlerLeavingApplicationsAlone, over_other, false);

// The handler as --filter runs it: the in-memory settings of --set and the epoll loop's timers
// (the end of burst re-armed per event), without the stream around it. The loop does not run
// here, so each re-arm reads the clock, as it does outside a wake-up.
void scrollHandlerFilterServices(benchmark::State& state) {
    filter::FilterServices services({{keys::invertScrolling, true}}, kFull.applicationId,
                                    kFull.executableName, kFull.sameWindowCheck);
    ScrollController controller(services.platform(), kFull);
    controller.writeFirstRunDefaults();
    const platform::Scroll scroll{linux_platform::StreamEventTap::kStreamProxy, {12.0, 0.0, 0.0}, {100, 200}};
    for (auto _ : state) benchmark::DoNotOptimize(controller.tapHandler().onScroll(scroll));
    // The thread's loop outlives this run: leave no valid timer in it for the next one.
    if (const platform::TimerRef& endOfBurst = controller.momentum().endOfBurstTimer()) endOfBurst->invalidate();
}
BENCHMARK(scrollHandlerFilterServices);

void gestureHandler(benchmark::State& state) {
    Bench bench;
    bench.sim.defaults.setBool(true, keys::holdAndScrollEnabled);
    for (auto _ : state) {
        bench.controller.tapHandler().onGesture(platform::Gesture{2});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(gestureHandler);

// The common case on a touchpad: every frame is a gesture and hold-and-scroll is off.
void gestureHandlerHoldOff(benchmark::State& state, int touches) {
    Bench bench;
    bench.sim.defaults.setBool(false, keys::holdAndScrollEnabled);
    for (auto _ : state) {
        bench.controller.tapHandler().onGesture(platform::Gesture{static_cast<int>(touches)});
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(gestureHandlerHoldOff, two_fingers, 2);
BENCHMARK_CAPTURE(gestureHandlerHoldOff, one_finger, 1);

// Pausing the timer costs more than a tick, so the records are tidied once every 256 ticks.
constexpr std::int64_t kTidyEvery = 256;

void momentumTick(benchmark::State& state) {
    Bench bench;
    std::int64_t iteration = 0;
    for (auto _ : state) {
        if ((iteration++ % kTidyEvery) == 0) {
            state.PauseTiming();
            // Deltas that never reach zero before the next reset.
            bench.controller.momentum().record({1e6, 3e5, 0.0}, {}, bench.mouse);
            bench.tidy();
            state.ResumeTiming();
        }
        bench.controller.momentum().onTick();
    }
}
BENCHMARK(momentumTick);

void holdTick(benchmark::State& state) {
    Bench bench;
    bench.controller.hold().follow(platform::Event::scroll(100.0, 20.0, 0.0, {}));
    bench.controller.momentum().postTo(bench.mouse);
    std::int64_t iteration = 0;
    // The speed-up reaches its cap within the first ticks; a tick costs the same at any speed-up.
    for (auto _ : state) {
        bench.controller.hold().onTick();
        if ((++iteration % kTidyEvery) == 0) {
            state.PauseTiming();
            bench.tidy();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(holdTick);

// What the old per-tick Pause/Resume pair added to each tick figure.
void pauseResumePair(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        state.ResumeTiming();
    }
}
BENCHMARK(pauseResumePair);

void calcVelocityStep(benchmark::State& state) {
    float delta = 1e7f;
    for (auto _ : state) {
        delta = static_cast<float>(calcVelocity(delta, 100.0f));
        if (delta == 0.0f) delta = 1e7f;
        benchmark::DoNotOptimize(delta);
    }
}
BENCHMARK(calcVelocityStep);

void settingsRead(benchmark::State& state) {
    sim::SimPlatform sim;
    sim.defaults.setBool(true, keys::useInertialScrolling);
    sim.defaults.setFloat(100.0f, keys::decelerationSpeed);
    for (auto _ : state) benchmark::DoNotOptimize(sim.defaults.readBool(keys::useInertialScrolling));
}
BENCHMARK(settingsRead);

void settingsReadFloat(benchmark::State& state) {
    sim::SimPlatform sim;
    sim.defaults.setFloat(100.0f, keys::decelerationSpeed);
    for (auto _ : state) benchmark::DoNotOptimize(sim.defaults.readFloat(keys::decelerationSpeed));
}
BENCHMARK(settingsReadFloat);

// A key the engine does not read per event, answered from the map.
void settingsReadOtherKey(benchmark::State& state) {
    sim::SimPlatform sim;
    sim.defaults.setBool(true, keys::hideTrayIcon);
    for (auto _ : state) benchmark::DoNotOptimize(sim.defaults.readBool(keys::hideTrayIcon));
}
BENCHMARK(settingsReadOtherKey);

void decodeWheelFrame(benchmark::State& state) {
    const linux_platform::WheelCapabilities capabilities{true, true, true, true};
    const std::vector<linux_platform::RecordedEvent> frame{
        {0, EV_REL, REL_X, 3}, {0, EV_REL, REL_Y, -1}, {0, EV_REL, REL_WHEEL, 1}, {0, EV_REL, REL_WHEEL_HI_RES, 120},
        {0, EV_SYN, SYN_REPORT, 0}};
    for (auto _ : state) benchmark::DoNotOptimize(linux_platform::decodeScroll(frame, capabilities, 10.0f));
}
BENCHMARK(decodeWheelFrame);

void encodeWheelFrame(benchmark::State& state) {
    linux_platform::WheelEncoder encoder;
    std::vector<linux_platform::RecordedEvent> out;
    out.reserve(16);
    for (auto _ : state) {
        out.clear();
        encoder.encode(7.0, -2.0, 10.0f, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(encodeWheelFrame);

namespace lp = linux_platform;

// The conversion of a wheel frame's units into the engine's events, and the handler after it,
// with acceleration off (flat, frame for frame) and on (speed estimate, hi-res frames merged).
// A steady wheel at 120 detents/s: a low-resolution frame every 8.3 ms, or a hi-res frame of 15
// units every 1.04 ms. The clock of the frames moves on; what the accelerator holds is given
// when it is due, as the taps' hold timer gives it.
void wheelConversion(benchmark::State& state, float acceleration, std::int64_t units, std::int64_t interval) {
    const lp::WheelSettings settings{10.0f, acceleration};
    lp::WheelAccelerator accelerator;
    std::int64_t at = 0;
    for (auto _ : state) {
        at += interval;
        // A pause now and then starts a motion afresh, as real scrolling does.
        if ((at / interval) % 512 == 0) at += 300'000;
        if (const auto deadline = accelerator.deadline(); deadline && *deadline < at)
            benchmark::DoNotOptimize(accelerator.flushDue(*deadline, settings));
        benchmark::DoNotOptimize(accelerator.feed({-units, 0}, at, settings));
    }
}
BENCHMARK_CAPTURE(wheelConversion, flat_low_res, 0.0f, 120, 8'333);
BENCHMARK_CAPTURE(wheelConversion, accelerated_low_res, 1.0f, 120, 8'333);
BENCHMARK_CAPTURE(wheelConversion, flat_hi_res, 0.0f, 15, 1'042);
BENCHMARK_CAPTURE(wheelConversion, accelerated_hi_res, 1.0f, 15, 1'042);

// A whole frame to the handler: its units read, converted, and each event that comes of it
// handled (inertial and inverting, as --filter's benchmarks run). Per frame.
void wheelFrameThroughHandler(benchmark::State& state, float acceleration, std::int32_t units, std::int64_t interval) {
    Bench bench;
    bench.sim.defaults.setBool(true, keys::invertScrolling);
    const lp::WheelSettings settings{10.0f, acceleration};
    const lp::WheelCapabilities capabilities{true, true, true, true};
    const std::vector<lp::RecordedEvent> frame{{0, EV_REL, REL_X, 3}, {0, EV_REL, REL_WHEEL_HI_RES, -units},
                                               {0, EV_SYN, SYN_REPORT, 0}};
    lp::WheelAccelerator accelerator;
    std::int64_t at = 0;
    std::int64_t iteration = 0;
    const auto handle = [&](const std::optional<lp::ScrollDeltas>& deltas) {
        if (!deltas) return;
        benchmark::DoNotOptimize(bench.controller.tapHandler().onScroll({bench.mouse, {deltas->axis1, deltas->axis2, 0.0}, {100, 200}}));
    };
    for (auto _ : state) {
        at += interval;
        if (const auto deadline = accelerator.deadline(); deadline && *deadline < at) handle(accelerator.flushDue(*deadline, settings));
        const std::optional<lp::WheelUnits> frameUnits = lp::scrollUnits(frame, capabilities);
        const lp::WheelOutput output = accelerator.feed(*frameUnits, at, settings);
        handle(output.earlier);
        handle(output.now);
        if ((++iteration & 63) == 0) {
            state.PauseTiming();
            bench.sim.advanceBy(std::chrono::milliseconds(1));
            bench.tidy();
            state.ResumeTiming();
        }
    }
}
BENCHMARK_CAPTURE(wheelFrameThroughHandler, flat_low_res, 0.0f, 120, 8'333);
BENCHMARK_CAPTURE(wheelFrameThroughHandler, accelerated_low_res, 1.0f, 120, 8'333);
BENCHMARK_CAPTURE(wheelFrameThroughHandler, flat_hi_res, 0.0f, 15, 1'042);
BENCHMARK_CAPTURE(wheelFrameThroughHandler, accelerated_hi_res, 1.0f, 15, 1'042);

std::vector<lp::InputRecord> rawWheelFrame() {
    const timeval time{1, 500};
    return {lp::makeRecord(time, EV_REL, REL_X, 3), lp::makeRecord(time, EV_REL, REL_WHEEL, 1),
            lp::makeRecord(time, EV_REL, REL_WHEEL_HI_RES, 120), lp::makeRecord(time, EV_SYN, SYN_REPORT, 0)};
}

// --filter's pure work per frame: grouping records into a frame, decoding it, and the answer,
// into buffers kept from frame to frame as the stream tap keeps them.
void filterSplitFrame(benchmark::State& state) {
    const auto frame = rawWheelFrame();
    lp::RawFrameSplitter splitter;
    std::size_t groups = 0;
    for (auto _ : state)
        splitter.split(frame, [&](const lp::RawFrameView& group) {
            groups += group.records.size();
            return true;
        });
    benchmark::DoNotOptimize(groups);
}
BENCHMARK(filterSplitFrame);

void filterDecodeFrame(benchmark::State& state) {
    const auto frame = rawWheelFrame();
    for (auto _ : state) benchmark::DoNotOptimize(lp::decodeFrame(frame, 10.0f));
}
BENCHMARK(filterDecodeFrame);

void filterAnsweredFrame(benchmark::State& state) {
    const auto frame = rawWheelFrame();
    lp::WheelEncoder encoder;
    const std::optional<lp::ScrollDeltas> deltas = lp::ScrollDeltas{-10.0, 0.0};
    // Into a batch, as the filter answers: the room is made once and kept.
    lp::RecordBatch out;
    for (auto _ : state) {
        out.clear();
        lp::appendAnsweredFrame(frame, deltas, encoder, 10.0f, out);
        benchmark::DoNotOptimize(out.records().data());
    }
}
BENCHMARK(filterAnsweredFrame);

void filterPostedFrame(benchmark::State& state) {
    lp::WheelEncoder encoder;
    const lp::ScrollDeltas deltas{7.0, 0.0};
    lp::RecordBatch out;
    for (auto _ : state) {
        out.clear();
        lp::appendPostedFrame(deltas, encoder, 10.0f, timeval{1, 0}, out);
        benchmark::DoNotOptimize(out.records().data());
    }
}
BENCHMARK(filterPostedFrame);

}  // namespace
}  // namespace coastwheel

BENCHMARK_MAIN();
