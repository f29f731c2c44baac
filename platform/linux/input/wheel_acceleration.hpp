#pragma once
// From a wheel's hi-res units to the point deltas the engine is given: wheel acceleration and
// the merging of high-resolution frames into events of about one detent. One implementation
// for the evdev tap, --filter and --replay.
//
// The pixels of an event = detents × pixelsperdetent × g'(speed), where the speed in detents
// per second is estimated per axis from the recent frames that turned the same way, and
// g'(v) = 1 + a × (g(v) − 1) with a the "wheelacceleration" setting. g is 1 up to 5 detents/s,
// so slow, careful scrolling moves exactly the flat pixels per detent; above, it follows the
// shape of a normal distribution function, p(v) = 580·Φ((v − 100)/40) + 20 (the wheel curve of
// ChromeOS's gestures library), taken relative to its value at 5/s: g(v) = p(v) / p(5), about
// 1.2 at 15/s, 3.2 at 50/s, 16.8 at 120/s and 23.3 from 177/s up, where the speed is capped.
//
// The speed is the units of the frames of the last 60 ms (at least the previous frame, and none
// after a pause of 250 ms or a change of direction) over the time they took, never less than
// 8 ms: a frame that comes early or late does not make a spike, and a hi-res wheel whose frames
// come every 1–3 ms is measured over several frames instead of being under-estimated as one
// 15-unit frame per 8 ms.
//
// The engine starts a momentum from the last event's delta and its length grows with the square
// of it, so events must carry alike amounts whatever the wheel: a low-resolution wheel gives one
// detent per event. A frame of k ≥ 2 whole detents (a free-spinning wheel, a mouse that reports
// at 125 Hz, a hi-res frame of 240 units or more) is therefore given as k events of about a k-th
// of its pixels each, at the frame's factor, asked in order (partOfFrame()): the distance passed
// is the frame's, and the last event is about one detent's, as a mouse that reports each detent
// on its own would give it. The parts but the last are whole pixels, so that the statistics,
// which count each event's whole pixels, count a split frame as they count it whole.
//
// A high-resolution frame (less than a detent) that comes while its axis turns faster than 10
// detents/s is held and merged (its units summed) with the next ones until the
// axis has travelled to its next whole detent since the motion started, so merged events end
// where a notched wheel's detents do. No frame is held longer than 25 ms (one momentum tick):
// the caller flushes what is held by then. The first frame after a pause or a change of
// direction, and every frame while the wheel turns slowly, pass at once. With a = 0 every frame
// is one event of flat pixels, as without acceleration: nothing merged, nothing split.
//
// A frame's deltas are bounded to what a wheel can give: ± pixelsperdetent × the larger of 100
// detents and 5 detents at the curve's top factor (1164 px at the defaults). No real wheel comes
// near (a merged event is about one detent, a low-resolution frame a few at most); a corrupt or
// absurd value (100,000 detents in one frame) scrolls that much and no more, and the momentum
// it starts ends within seconds instead of hours.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::linux_platform {

/// "wheelacceleration" when absent or not a number.
inline constexpr float kDefaultWheelAcceleration = settings::defaultFloat(keys::wheelAcceleration);
/// The largest "wheelacceleration" taken; larger values count as this.
inline constexpr float kMaximumWheelAcceleration =
    static_cast<float>(settings::setting(keys::wheelAcceleration).range.most);
/// The speed up to which g is 1, in detents per second.
inline constexpr double kFlatSpeed = 5.0;
/// The speed from which g stays at its top, in detents per second.
inline constexpr double kTopSpeed = 177.0;
/// High-resolution frames are merged only above this speed, in detents per second.
inline constexpr double kMergeSpeed = 10.0;
/// The longest a frame is held for merging, in microseconds: one momentum tick.
inline constexpr std::int64_t kLongestHoldMicroseconds = 25'000;
/// The detents of a frame's deltas are bounded to this without acceleration…
/// (and a frame is split into at most this many events of one detent)
inline constexpr double kMostDetentsPerEvent = 100.0;
/// …and to this many at the curve's top factor, whichever gives more.
inline constexpr double kMostAcceleratedDetentsPerEvent = 5.0;

/// The setting as used: absent or NaN gives 1, a negative value 0, above 4 gives 4.
float wheelAcceleration(bool present, float stored);

/// g(v): 1 up to kFlatSpeed, rising smoothly to its top at kTopSpeed (see the top of the file).
double accelerationCurve(double detentsPerSecond);
/// g'(v) = 1 + acceleration × (g(v) − 1); exactly 1 where g is 1 or acceleration is 0.
double accelerationFactor(double detentsPerSecond, float acceleration);
/// The largest magnitude of an event's deltas, in pixels (see the top of the file).
double mostPixelsPerEvent(float pixelsPerDetent, float acceleration);

/// What the conversion is asked with: the settings of the moment, as used.
struct WheelSettings {
    float pixelsPerDetent = kDefaultPixelsPerDetent;
    float acceleration = kDefaultWheelAcceleration;
};

/// Pixels for `units` hi-res units at `factor`, bounded as mostPixelsPerEvent says. With a factor
/// of 1 the result is units × pixelsPerDetent / 120, exactly as the flat conversion gives it.
double wheelPixels(std::int64_t units, double factor, const WheelSettings& settings);

/// The number of one-detent events a frame of `units` is split into: its whole detents when there
/// are two or more and acceleration is on (at most kMostDetentsPerEvent), else 1. Inline: every
/// frame asks it, and nearly every frame is one event.
inline std::uint32_t eventsOfFrame(std::int64_t units, float acceleration) {
    // A frame's units stay within half the range (ScrollSums saturates there): the negation fits.
    const std::int64_t magnitude = units < 0 ? -units : units;
    // Off, every frame stays one flat event.
    if (magnitude < 2 * std::int64_t{kHiResUnitsPerDetent} || !(acceleration > 0.0f)) return 1;
    // A corrupt frame of many detents is bounded in pixels already: it needs no more events.
    constexpr auto kMostEvents = static_cast<std::int64_t>(kMostDetentsPerEvent);
    return static_cast<std::uint32_t>(std::min(magnitude / kHiResUnitsPerDetent, kMostEvents));
}

/// One of the `events` events a frame's pixels `total` are given as, `last` or one before it:
/// the whole pixels (towards zero) of total / events, the last event the rest. With one event,
/// the total itself.
ScrollDeltas partOfFrame(ScrollDeltas total, std::uint32_t events, bool last);

/// Asks `ask` (ScrollDeltas -> std::optional<ScrollDeltas>, nullopt for an event it deleted) for
/// each of the `events` events a frame's `total` is given as, in order: the sum of the answers,
/// which the frame is written back with, or nullopt when every one was deleted.
template <class Ask>
std::optional<ScrollDeltas> sumOfAnswers(ScrollDeltas total, std::uint32_t events, Ask&& ask) {
    std::optional<ScrollDeltas> sum;
    for (std::uint32_t i = 0; i < events; ++i) {
        const std::optional<ScrollDeltas> answer = ask(partOfFrame(total, events, i + 1 == events));
        if (!answer) continue;
        if (!sum) sum = ScrollDeltas{0.0, 0.0};
        sum->axis1 += answer->axis1;
        sum->axis2 += answer->axis2;
    }
    return sum;
}

/// accelerationFactor() of one acceleration setting, kept by speed: a wheel turned at an even
/// pace shows few distinct speeds frame after frame, and a look-up costs a small part of the
/// curve's erfc. Each factor is the one accelerationFactor() gives, bit for bit (the speed is the
/// key, not a neighbour of it).
class CurveTable {
public:
    explicit CurveTable(float acceleration = kDefaultWheelAcceleration) : acceleration_(acceleration) {}
    double factor(double speed) {
        const auto bits = std::bit_cast<std::uint64_t>(speed);
        // The high bits of a multiplicative hash: neighbouring speeds fall apart.
        Entry& entry = entries_[static_cast<std::size_t>(((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ULL) >> 60)];
        if (!entry.known || entry.speedBits != bits) entry = Entry{bits, accelerationFactor(speed, acceleration_), true};
        return entry.factor;
    }

private:
    struct Entry {
        std::uint64_t speedBits = 0;
        double factor = 1.0;
        bool known = false;
    };
    float acceleration_;
    std::array<Entry, 16> entries_{};
};

/// What one frame gives the engine: held units that had to go first (the axis turned the other
/// way, or they waited their longest), then the frame's own pixels `now`, given as `events`
/// events (more than one only for a frame of several whole detents: see partOfFrame()). Neither
/// when the frame's units are all held.
struct WheelOutput {
    std::optional<ScrollDeltas> earlier;
    std::optional<ScrollDeltas> now;
    std::uint32_t events = 1;
};

/// What feedWholeDetents() gives: the frame's `pixels`, as `events` events.
struct WholeDetents {
    double pixels = 0.0;
    std::uint32_t events = 1;
};

/// The state of one device's two wheel axes. No allocation: the recent frames are kept in a
/// small ring per axis.
class WheelAccelerator {
public:
    /// Takes one frame's units at its time (microseconds, as the device stamped it).
    WheelOutput feed(WheelUnits units, std::int64_t timeMicroseconds, const WheelSettings& settings);
    /// Whether feedWholeDetents() takes a frame of these units: the commonest frame, a detent or
    /// more of the vertical wheel alone, while nothing is held.
    bool takesWholeDetents(WheelUnits units) const {
        return units.horizontal == 0 && (units.vertical >= kHiResUnitsPerDetent || units.vertical <= -kHiResUnitsPerDetent) &&
               !holding();
    }
    /// feed() of such a frame, without the general bookkeeping: its events, which feed() gives
    /// as `now` and `events`, with nothing `earlier` and nothing held after it.
    WholeDetents feedWholeDetents(std::int64_t verticalUnits, std::int64_t timeMicroseconds,
                                  const WheelSettings& settings);
    /// The time by which held units must be given, or nullopt when nothing is held.
    std::optional<std::int64_t> deadline() const;
    /// Whether units are held (deadline() has a value): inline, as every frame asks it.
    bool holding() const { return vertical_.holding() || horizontal_.holding(); }
    /// The held units of every axis whose deadline is at or before `timeMicroseconds`, as one event.
    std::optional<ScrollDeltas> flushDue(std::int64_t timeMicroseconds, const WheelSettings& settings);
    /// Everything held, as one event (the hold timer fired, the input ended, the tap stops).
    std::optional<ScrollDeltas> flushAll(const WheelSettings& settings);
    /// Forgets every frame: the next one starts a motion afresh. Nothing held is given.
    void reset();

    /// What the settings of a frame give every frame alike: worked out when they change, not
    /// per frame.
    struct Scale {
        WheelSettings settings;
        /// accelerationFactor(kTopSpeed, settings.acceleration): the factor of every fast frame.
        double topFactor = 1.0;
        /// mostPixelsPerEvent() of the settings.
        double mostPixels = 0.0;
        /// The factors of slower frames asked so far.
        mutable CurveTable curve{settings.acceleration};
        static Scale of(const WheelSettings& settings);
    };

    /// One axis. Public for tests of the speed estimate.
    class AxisState {
    public:
        struct Step {
            std::optional<double> earlier;
            std::optional<double> now;
            /// Units of this frame were kept back.
            bool held = false;
            /// `now` is given as this many events.
            std::uint32_t events = 1;
        };
        Step feed(std::int64_t units, std::int64_t timeMicroseconds, const WheelSettings& settings) {
            return feed(units, timeMicroseconds, Scale::of(settings));
        }
        Step feed(std::int64_t units, std::int64_t timeMicroseconds, const Scale& scale);
        /// feed() of a frame of a detent or more while nothing is held: what it gives as `now`
        /// and `events`.
        WholeDetents feedWholeDetents(std::int64_t units, std::int64_t timeMicroseconds, const Scale& scale);
        /// The speed a frame of `units` at this time shows, in detents per second (0 when it
        /// starts a motion), before it is taken.
        double speedOf(std::int64_t units, std::int64_t timeMicroseconds) const;
        std::optional<std::int64_t> deadline() const;
        bool holding() const { return held_ != 0; }
        std::optional<double> flush(const Scale& scale);
        void reset();

    private:
        struct Frame {
            std::int64_t time = 0;
            std::int64_t units = 0;
        };
        static constexpr std::size_t kRecentFrames = 32;
        bool startsMotion(std::int64_t units, std::int64_t time) const;
        /// The speed of a frame that continues the motion, over the frames the window keeps now.
        double speedOfKept(std::int64_t units, std::int64_t time) const;
        /// Takes a frame into the motion (afresh when `restart`): moves the window on to it,
        /// remembers it and returns the speed it shows.
        double take(std::int64_t units, std::int64_t time, bool restart);
        /// Adds a frame's units (their magnitude) to the motion; whether they end a detent.
        bool turn(std::int64_t magnitude);
        /// The factor of a frame at `speed` (acceleration on).
        static double factorAt(double speed, const Scale& scale);
        void remember(std::int64_t units, std::int64_t time);
        void forgetOlderThan(std::int64_t time);

        std::size_t first_ = 0;
        std::size_t count_ = 0;
        /// Units of the remembered frames, all of them.
        std::int64_t recentUnits_ = 0;
        int direction_ = 0;
        std::int64_t lastTime_ = 0;
        /// Units turned since the motion started, less whole detents (see turn()), for where the
        /// next detent ends.
        std::int64_t travelled_ = 0;
        std::int64_t held_ = 0;
        std::int64_t heldSince_ = 0;
        double lastFactor_ = 1.0;
        // After the state every frame reads, which then shares its first cache line.
        std::array<Frame, kRecentFrames> recent_{};
    };

private:
    /// The scale of `settings`, from the last one's when they are the same. Inline: every frame asks.
    const Scale& scaleOf(const WheelSettings& settings) {
        // Compared bit for bit: a NaN is the same NaN again, and gives the same scale.
        if (!scaleKnown_ || std::bit_cast<std::uint64_t>(settings) != std::bit_cast<std::uint64_t>(scale_.settings)) {
            scale_ = Scale::of(settings);
            scaleKnown_ = true;
        }
        return scale_;
    }

    bool scaleKnown_ = false;
    Scale scale_;
    AxisState vertical_;
    AxisState horizontal_;
};

}  // namespace coastwheel::linux_platform
