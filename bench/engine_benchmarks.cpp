// The cost of the engine's work on the event path, on the simulated platform: the handler for
// each kind of event, one momentum tick, one hold tick, the arithmetic, a settings read and the
// Linux frame conversions.

#include <benchmark/benchmark.h>

#include <linux/input-event-codes.h>

#include "app/lu_app_delegate.hpp"
#include "app/replay/sim_interface.hpp"
#include "engine/arithmetic.hpp"
#include "engine/settings_keys.hpp"
#include "platform/linux/wheel_frames.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel {
namespace {

using Full = builds::Coastwheel;

/// A launched full controller on the sim, with a mouse.
struct Bench {
    Bench() {
        mouse = sim.events.addDevice();
        controller.init();
        replay::connectSimInterface(controller, sim);
        controller.applicationDidFinishLaunching();
        sim.mainThread.drain();
    }
    /// Keeps the sim's records and queues from growing over millions of iterations.
    void tidy() {
        sim.records.clear();
        sim.mainThread.drain();
    }
    sim::SimPlatform sim;
    LuAppDelegate<Full> controller{sim.services()};
    platform::TapProxy mouse;
};

void scrollHandler(benchmark::State& state, bool invert, bool inertial, bool compatibility) {
    Bench bench;
    bench.sim.defaults.setBoolForKey(invert, keys::invertScrolling);
    bench.sim.defaults.setBoolForKey(inertial, keys::useInertialScrolling);
    bench.sim.defaults.setBoolForKey(compatibility, keys::useCompatibilityMode);
    const platform::Event original = platform::Event::scrollWheel(10.0, -3.0, 0.0, {100, 200});
    std::int64_t iteration = 0;
    for (auto _ : state) {
        platform::Event event = original;
        benchmark::DoNotOptimize(bench.controller.onScrollEvent(bench.mouse, platform::kCGEventScrollWheel, &event));
        // One event per virtual millisecond: a fast wheel; spent timers leave the loop as they fall due.
        if ((++iteration & 63) == 0) {
            state.PauseTiming();
            bench.sim.advanceBy(std::chrono::milliseconds(1));
            bench.tidy();
            state.ResumeTiming();
        }
    }
}
BENCHMARK_CAPTURE(scrollHandler, plain, false, false, false);
BENCHMARK_CAPTURE(scrollHandler, inverting, true, false, false);
BENCHMARK_CAPTURE(scrollHandler, inertial, false, true, false);
BENCHMARK_CAPTURE(scrollHandler, inverting_inertial, true, true, false);
BENCHMARK_CAPTURE(scrollHandler, compatibility, false, true, true);

void gestureHandler(benchmark::State& state) {
    Bench bench;
    bench.sim.defaults.setBoolForKey(true, keys::holdAndScrollEnabled);
    for (auto _ : state) {
        platform::Event event = platform::Event::gesture(2);
        benchmark::DoNotOptimize(bench.controller.onScrollEvent(bench.mouse, platform::kCGEventGesture, &event));
    }
}
BENCHMARK(gestureHandler);

void momentumTick(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.controller.lastDelta1 = 1e6f;  // never reaches zero within a run
        bench.controller.lastDelta2 = 3e5f;
        bench.controller.lastProxy = bench.mouse;
        state.ResumeTiming();
        bench.controller.onScroller(nullptr);
        state.PauseTiming();
        bench.tidy();
        state.ResumeTiming();
    }
}
BENCHMARK(momentumTick);

void holdTick(benchmark::State& state) {
    Bench bench;
    bench.controller.holdY = 100.0f;
    bench.controller.holdX = 20.0f;
    bench.controller.lastProxy = bench.mouse;
    for (auto _ : state) {
        bench.controller.holdAldScrollSpeedup = 0.0f;
        bench.controller.onDoHoldScroll(nullptr);
        state.PauseTiming();
        bench.tidy();
        state.ResumeTiming();
    }
}
BENCHMARK(holdTick);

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
    sim.defaults.setBoolForKey(true, keys::useInertialScrolling);
    sim.defaults.setFloatForKey(100.0f, keys::decelerationSpeed);
    for (auto _ : state) benchmark::DoNotOptimize(sim.defaults.boolForKey(keys::useInertialScrolling));
}
BENCHMARK(settingsRead);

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

}  // namespace
}  // namespace coastwheel

BENCHMARK_MAIN();
