// The controller of each deliverable on the simulated platform, driven by arbitrary sequences of
// scroll and gesture events (any deltas, NaN and infinities included), tap notifications,
// settings changes of any key to any value, main-thread drains and clock advances. After every
// step the engine's invariants are checked (among them: every momentum tick takes a pixel off,
// so a momentum ends); a violation aborts.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/scroll_controller.hpp"
#include "app/sim_interface.hpp"
#include "app/settings_schema.hpp"
#include "engine/arithmetic.hpp"
#include "fuzz/fuzz_input.hpp"
#include "platform/saturating.hpp"
#include "platform/sim/sim_platform.hpp"

namespace {

using namespace coastwheel;
using fuzz::FuzzInput;
using sim::SimTime;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::array kSpecialNumbers{0.0,  -0.0, 1.0,    -1.0, 0.4,   -0.4,   3.0,   10.0,  -10.0, 50.0,  100.0,
                                     1e9,  -1e9, 3.5e38, -3.5e38, 1e300, -1e300, kInf, -kInf, kNaN,  -kNaN, 5e-324,
                                     2147483647.0, -2147483648.0, 16777217.0};

struct TimerSeen {
    std::weak_ptr<platform::Timer> timer;
    SimTime interval;
    bool repeats;
};

/// Hooks around every timer action, so a tick can be checked from just before to just after.
struct TimerHooks {
    std::function<void(platform::Timer&)> before;
    std::function<void(platform::Timer&)> after;
};

/// The tap thread's loop as the controller sees it: the sim's, with every timer kept in view.
class TrackingRunLoop final : public platform::RunLoop, public platform::RunLoops {
public:
    TrackingRunLoop(sim::SimRunLoop& loop, TimerHooks& hooks) : loop_(loop), hooks_(hooks) {}

    platform::TimerRef scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) override {
        auto wrapped = [this, action = std::move(action)](platform::Timer& fired) {
            if (hooks_.before) hooks_.before(fired);
            action(fired);
            if (hooks_.after) hooks_.after(fired);
        };
        auto timer = loop_.scheduledTimer(intervalSeconds, repeats, std::move(wrapped));
        timers.push_back({timer, platform::timerInterval(intervalSeconds), repeats});
        return timer;
    }
    void addSource(std::shared_ptr<platform::RunLoopSource> source) override { loop_.addSource(std::move(source)); }
    void run() override { loop_.run(); }
    platform::RunLoop& current() override { return *this; }

    std::vector<TimerSeen> timers;

private:
    sim::SimRunLoop& loop_;
    TimerHooks& hooks_;
};

/// The sim's event services, refusing posts through a proxy that was never given.
class CheckingEvents final : public platform::EventTapServices {
public:
    explicit CheckingEvents(sim::SimEventTap& events) : events_(events) {}
    std::shared_ptr<platform::RunLoopSource> tap(platform::TapHandler& handler) override { return events_.tap(handler); }
    void post(platform::TapProxy device, const platform::ScrollDeltas& deltas, platform::Point location) override {
        // Every post goes through a device that came with a real event.
        COASTWHEEL_FUZZ_CHECK(device.id != 0);
        ++posts;
        events_.post(device, deltas, location);
    }
    int posts = 0;

private:
    sim::SimEventTap& events_;
};

bool whole(float value) { return std::isfinite(value) && std::trunc(value) == value; }
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

/// One run of one deliverable.
class Session {
public:
    Session(const builds::FeatureSet& features, FuzzInput& input)
        : input_(input), hasHold_(features.holdAndScroll), controller_{services_, features} {
        hooks_.before = [this](platform::Timer& fired) { beforeTick(fired); };
        hooks_.after = [this](platform::Timer& fired) { afterTick(fired); };
        mouse_ = sim_.events.addDevice();
        devices_.push_back(mouse_);
    }

    void run() {
        // Some settings before launch, as a domain left by an earlier run would hold them.
        for (std::size_t i = input_.below(4); i > 0; --i) changeSetting(true);
        controller_.writeFirstRunDefaults();
        connectSimInterface(controller_, sim_);
        controller_.finishLaunching();
        sim_.mainThread.drain();
        checkInvariants(0, SimTime{0});
        for (int step = 0; step < 4000 && !input_.empty(); ++step) this->step();
    }

private:
    double number() {
        const std::uint8_t choice = input_.byte();
        if (choice < 200) return kSpecialNumbers[choice % kSpecialNumbers.size()];
        return input_.take<double>();
    }

    static std::string applicationOf(std::size_t which) {
        static const char* const kApplications[] = {"org.example.Game", "Firefox", ""};
        return kApplications[which % 3];
    }

    /// A device added so far, possibly one removed since: events always come from a device.
    platform::TapProxy device() { return devices_[input_.below(devices_.size())]; }

    void deliverNow(platform::Event event) {
        sim_.input(sim_.now(), device(), std::move(event));
        sim_.advanceTo(sim_.now());
    }

    void changeSetting(bool beforeLaunch) {
        const auto keys = settingKeys();
        const std::size_t which = input_.below(keys.size() + 1);
        const std::string key = which < keys.size() ? std::string(keys[which].key) : std::string("unknownKey");
        const std::uint8_t how = input_.byte();
        const bool asBoolean = (how & 1u) != 0;
        // Made in place: GCC 12 takes a variant with a list, made in a conditional, for uninitialised.
        platform::DefaultsValue value{std::in_place_index<1>, 0.0};
        if (asBoolean) value.emplace<0>(input_.flag());
        else value.emplace<1>(number());
        // A list of the applications the windows name (applicationOf).
        if (key == keys::excludedApplications && (how & 8u) != 0) value.emplace<2>(settings::StringList{applicationOf(input_.below(3))});
        if (beforeLaunch || (how & 6u) == 0) {
            // Written in this process, through the typed setters.
            if (const auto* list = std::get_if<settings::StringList>(&value)) sim_.defaults.setStringList(*list, key);
            else if (asBoolean) sim_.defaults.setBool(std::get<bool>(value), key);
            else sim_.defaults.setFloat(platform::floatFromValue(value), key);
            return;
        }
        // Another process edits the domain and announces it.
        if ((how & 6u) == 2u) sim_.defaults.removeFromOutside(key);
        else sim_.defaults.writeFromOutside(key, value);
        sim_.notifications.postFromOutside("PreferencesUpdated", controller_.features().applicationId);
    }

    SimTime advanceAmount() {
        static constexpr std::array kMilliseconds{0, 1, 24, 25, 26, 49, 50, 51, 75, 100, 250, 500, 1000, 5000};
        const std::uint8_t choice = input_.byte();
        if (choice < 200) return std::chrono::milliseconds(kMilliseconds[choice % kMilliseconds.size()]);
        return std::chrono::microseconds(input_.take<std::uint16_t>() * 30);
    }

    void step() {
        const std::size_t recordsBefore = sim_.records.size();
        SimTime advanced{0};
        switch (input_.byte() % 12) {
        case 0:
        case 1: {
            const double axis1 = number();
            const double axis2 = number();
            const double axis3 = number();
            const platform::Point at{number(), number()};
            deliverNow(platform::Event::scroll(axis1, axis2, axis3, at));
            break;
        }
        case 2: {
            static constexpr std::array kTouches{0, 1, 2, 3, 5, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
            deliverNow(platform::Event::gesture(kTouches[input_.byte() % kTouches.size()]));
            break;
        }
        case 3:
            sim_.tapStopped(sim_.now(), input_.flag() ? platform::TapStop::fellBehind : platform::TapStop::byUserInput);
            sim_.advanceTo(sim_.now());
            break;
        case 4: changeSetting(false); break;
        case 5: sim_.mainThread.drain(); break;
        case 6:
        case 7:
            advanced = advanceAmount();
            sim_.advanceBy(advanced);
            break;
        case 8:
            if (input_.flag()) {
                devices_.push_back(sim_.events.addDevice());
            } else {
                sim_.events.removeDevice(device());
            }
            break;
        case 9:
            // A window appears under part of the screen, or the windows go.
            if (input_.flag()) {
                const auto window = input_.take<std::int32_t>();
                sim_.windowFinder.windows.push_back({{number(), number(), number(), number()}, window});
                sim_.windowFinder.applications[window] = applicationOf(input_.below(3));
            }
            else sim_.windowFinder.windows.clear();
            sim_.windowFinder.available = input_.byte() != 0;
            break;
        case 10:
            sim_.popups.failingCreations = 1;
            break;
        default:
            if (input_.flag()) sim_.settingsWindow.showInFront();
            else sim_.settingsWindow.orderOut();
            break;
        }
        checkInvariants(recordsBefore, advanced);
    }

    // --- checks around every timer action --------------------------------------------------

    void beforeTick(platform::Timer& fired) {
        tickIsMomentum_ = controller_.momentum().tickTimer().get() == &fired;
        if (!tickIsMomentum_) return;
        before_ = deltas();
        postsBefore_ = events_.posts;
        recordsBefore_ = sim_.records.size();
        // Between two ticks with no scroll event the deltas stay as the last tick left them.
        const std::size_t scrolls = scrollEventsSeen();
        if (lastMomentum_ == &fired && scrolls == scrollsAtLastTick_) {
            for (std::size_t axis = 0; axis < 3; ++axis) COASTWHEEL_FUZZ_CHECK(same(before_[axis], lastAfter_[axis]));
        } else {
            // A new momentum, or a scroll event gave the running one new deltas.
            ticksSinceDeltasSet_ = 0;
        }
    }

    void afterTick(platform::Timer& fired) {
        if (!tickIsMomentum_) return;
        const std::array<float, 3> after = deltas();
        const bool posted = events_.posts > postsBefore_;
        if (!posted) {
            // The same-window check stopped it: nothing decayed, nothing left running.
            COASTWHEEL_FUZZ_CHECK(!controller_.momentum().tickTimer());
            for (std::size_t axis = 0; axis < 3; ++axis) COASTWHEEL_FUZZ_CHECK(same(before_[axis], after[axis]));
            lastMomentum_ = nullptr;
            return;
        }
        COASTWHEEL_FUZZ_CHECK(events_.posts - postsBefore_ <= 1);
        // So the deltas of one momentum reach zero within a bounded number of ticks.
        ++ticksSinceDeltasSet_;
        COASTWHEEL_FUZZ_CHECK(ticksSinceDeltasSet_ <= static_cast<std::int64_t>(kMaximumMomentumDelta) + 1);
        bool allZero = true;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const float was = before_[axis];
            const float now = after[axis];
            // Whole from the first tick on, never across zero, never growing.
            COASTWHEEL_FUZZ_CHECK(whole(now));
            if (std::isnan(was)) COASTWHEEL_FUZZ_CHECK(now == 0.0f);
            else COASTWHEEL_FUZZ_CHECK(std::fabs(now) <= std::fabs(was) && !(now > 0.0f && was < 0.0f) && !(now < 0.0f && was > 0.0f));
            // At least a pixel off every tick, from at most the bound: huge deltas included.
            const double from = std::ceil(std::fmin(std::fabs(static_cast<double>(was)), static_cast<double>(kMaximumMomentumDelta)));
            COASTWHEEL_FUZZ_CHECK(now == 0.0f || std::fabs(static_cast<double>(now)) <= from - 1.0);
            allZero = allZero && now == 0.0f;
        }
        if (posted && sim_.records.size() > recordsBefore_) {
            const sim::Record& post = sim_.records.back();
            COASTWHEEL_FUZZ_CHECK(post.kind == sim::RecordKind::post);
            COASTWHEEL_FUZZ_CHECK(post.proxy == controller_.momentum().proxy());
            // The wheel-1 delta is an int32: a delta of 2^31 and beyond posts INT32_MAX.
            COASTWHEEL_FUZZ_CHECK(post.event.delta(platform::Axis::vertical) ==
                                  static_cast<double>(platform::truncateSaturating<std::int32_t>(after[0])));
            COASTWHEEL_FUZZ_CHECK(post.event.delta(platform::Axis::horizontal) ==
                                  static_cast<double>(after[1]));
        }
        // The tick that brings every delta to zero is the last.
        COASTWHEEL_FUZZ_CHECK(allZero == !controller_.momentum().tickTimer());
        if (controller_.momentum().tickTimer()) COASTWHEEL_FUZZ_CHECK(controller_.momentum().tickTimer().get() == &fired);
        lastMomentum_ = controller_.momentum().tickTimer() ? &fired : nullptr;
        lastAfter_ = after;
        scrollsAtLastTick_ = scrollEventsSeen();
    }

    /// Scroll events handed to the controller so far, counted from the records as they grow.
    std::size_t scrollEventsSeen() {
        for (; recordsScanned_ < sim_.records.size(); ++recordsScanned_) {
            const sim::Record& record = sim_.records[recordsScanned_];
            if (record.tapped && record.event.type() == platform::EventType::scroll &&
                (record.kind == sim::RecordKind::pass || record.kind == sim::RecordKind::drop))
                ++scrollEvents_;
        }
        return scrollEvents_;
    }

    // --- checks after every step -------------------------------------------------------------

    /// The deltas the next momentum tick decays.
    std::array<float, 3> deltas() const {
        const MomentumDeltas deltas = controller_.momentum().deltas();
        return {deltas.vertical, deltas.horizontal, deltas.third};
    }

    void checkCounter(float now, float& last) {
        COASTWHEEL_FUZZ_CHECK(!std::isnan(now) && now >= last);
        last = now;
    }

    void checkInvariants(std::size_t recordsBefore, SimTime advanced) {
        auto& c = controller_;
        const Statistics& statistics = c.statistics();
        checkCounter(statistics.deviceScrolledX(), counters_[0]);
        checkCounter(statistics.deviceScrolledY(), counters_[1]);
        checkCounter(statistics.automaticScrolledX(), counters_[2]);
        checkCounter(statistics.automaticScrolledY(), counters_[3]);
        const Momentum& momentum = c.momentum();
        const HoldMode& hold = c.hold();

        // A timer in a field is one that is still to fire.
        for (const platform::TimerRef* field :
             {&momentum.endOfBurstTimer(), &momentum.tickTimer(), &hold.delayTimer(), &hold.tickTimer()})
            if (*field) COASTWHEEL_FUZZ_CHECK((*field)->isValid());
        // The state names what the timers show: a pending delay while waiting, ticks while holding.
        COASTWHEEL_FUZZ_CHECK((hold.state() == HoldState::waitingForDelay) == static_cast<bool>(hold.delayTimer()));
        COASTWHEEL_FUZZ_CHECK(hold.holding() == static_cast<bool>(hold.tickTimer()));
        if (!hasHold_) COASTWHEEL_FUZZ_CHECK(hold.state() == HoldState::idle && !hold.tickTimer());

        // Every live timer is one the controller holds, or a spent end-of-burst timer that hold
        // mode let go of (it fires within 50 ms and starts its momentum).
        for (const auto& seen : loop_.timers) {
            const auto timer = seen.timer.lock();
            if (!timer || !timer->isValid()) continue;
            if (seen.repeats) {
                COASTWHEEL_FUZZ_CHECK(timer == momentum.tickTimer() || timer == hold.tickTimer());
            } else if (timer != momentum.endOfBurstTimer() && timer != hold.delayTimer()) {
                COASTWHEEL_FUZZ_CHECK(hasHold_ && seen.interval == std::chrono::milliseconds(50));
            }
        }
        std::erase_if(loop_.timers, [](const TimerSeen& seen) {
            const auto timer = seen.timer.lock();
            return !timer || !timer->isValid();
        });

        // A bounded amount of output per step: each event at most twice, each 25 ms two ticks.
        const std::size_t ticks = static_cast<std::size_t>(advanced / std::chrono::milliseconds(25)) + 2;
        COASTWHEEL_FUZZ_CHECK(sim_.records.size() - recordsBefore <= 4 + 2 * ticks);
    }

    FuzzInput& input_;
    const bool hasHold_;
    TimerHooks hooks_;
    sim::SimPlatform sim_;
    TrackingRunLoop loop_{sim_.loop, hooks_};
    CheckingEvents events_{sim_.events};
    platform::Platform services_{events_,          sim_.windowFinder, sim_.popups,   sim_.defaults, sim_.notifications,
                                 loop_,            sim_.mainThread,   sim_.threads,  sim_.application,
                                 sim_.diagnostics, sim_.tray,    sim_.resources,   sim_.images,   sim_.autostart};
    ScrollController controller_;
    platform::TapProxy mouse_;
    std::vector<platform::TapProxy> devices_;
    std::array<float, 4> counters_{};

    bool tickIsMomentum_ = false;
    std::array<float, 3> before_{};
    std::array<float, 3> lastAfter_{};
    const platform::Timer* lastMomentum_ = nullptr;
    std::size_t scrollsAtLastTick_ = 0;
    std::int64_t ticksSinceDeltasSet_ = 0;
    std::size_t recordsScanned_ = 0;
    std::size_t scrollEvents_ = 0;
    int postsBefore_ = 0;
    std::size_t recordsBefore_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    Session(*builds::all[input.byte() % builds::all.size()], input).run();
    return 0;
}
