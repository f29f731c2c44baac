#include "platform/linux/input/wheel_acceleration.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace coastwheel::linux_platform {

namespace {

/// Without a frame for this long a wheel has stopped: the next frame starts a motion afresh.
constexpr std::int64_t kPauseMicroseconds = 250'000;
/// Frames older than this no longer count towards the speed (the previous one always does).
constexpr std::int64_t kSpeedWindowMicroseconds = 60'000;
/// The shortest time the speed is measured over: frames that come bunched make no spike.
constexpr std::int64_t kShortestSpanMicroseconds = 8'000;

double normalDistribution(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

/// The curve's shape in its own units (pixels per detent at 20 px for a resting wheel).
double curveShape(double detentsPerSecond) { return 580.0 * normalDistribution((detentsPerSecond - 100.0) / 40.0) + 20.0; }

/// The curve's ends, worked out once: every frame asks for them.
const double kFlatShape = curveShape(kFlatSpeed);
const double kTopCurve = curveShape(kTopSpeed) / kFlatShape;

int signOf(std::int64_t value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

std::int64_t magnitude(std::int64_t value) { return value < 0 ? -value : value; }

/// Times come from the device or a stream and may be anything: differences and sums saturate.
std::int64_t minus(std::int64_t later, std::int64_t earlier) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(later, earlier, &difference))
        return later > earlier ? INT64_MAX : INT64_MIN;
    return difference;
}
std::int64_t plus(std::int64_t time, std::int64_t span) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(time, span, &sum)) return span > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

}  // namespace

float wheelAcceleration(bool present, float stored) {
    if (!present || std::isnan(stored)) return kDefaultWheelAcceleration;
    return std::clamp(stored, 0.0f, kMaximumWheelAcceleration);
}

double accelerationCurve(double detentsPerSecond) {
    // NaN fails the test and counts as slow.
    if (!(detentsPerSecond > kFlatSpeed)) return 1.0;
    if (detentsPerSecond >= kTopSpeed) return kTopCurve;
    return curveShape(detentsPerSecond) / kFlatShape;
}

double accelerationFactor(double detentsPerSecond, float acceleration) {
    if (!(acceleration > 0.0f)) return 1.0;
    const double curve = accelerationCurve(detentsPerSecond);
    if (curve == 1.0) return 1.0;
    return 1.0 + static_cast<double>(acceleration) * (curve - 1.0);
}

double mostPixelsPerEvent(float pixelsPerDetent, float acceleration) {
    const double top = accelerationFactor(kTopSpeed, acceleration);
    return static_cast<double>(pixelsPerDetent) * std::max(kMostDetentsPerEvent, kMostAcceleratedDetentsPerEvent * top);
}

namespace {

/// wheelPixels() with its bound worked out beforehand.
double boundedPixels(std::int64_t units, double factor, float pixelsPerDetent, double most) {
    // The axis a frame leaves alone costs nothing.
    if (units == 0) return 0.0;
    // Multiplying first keeps whole results exact, as the flat conversion does.
    double pixels = static_cast<double>(units) * static_cast<double>(pixelsPerDetent) / kHiResUnitsPerDetent;
    if (factor != 1.0) pixels *= factor;
    return std::clamp(pixels, -most, most);
}

}  // namespace

namespace {

double partOf(double total, std::uint32_t events, bool last) {
    if (events <= 1) return total;
    // Whole pixels towards zero, so the parts' whole pixels add up to the total's.
    const double each = std::trunc(total / static_cast<double>(events));
    return last ? total - each * static_cast<double>(events - 1) : each;
}

}  // namespace

ScrollDeltas partOfFrame(ScrollDeltas total, std::uint32_t events, bool last) {
    return ScrollDeltas{partOf(total.axis1, events, last), partOf(total.axis2, events, last)};
}

double wheelPixels(std::int64_t units, double factor, const WheelSettings& settings) {
    return boundedPixels(units, factor, settings.pixelsPerDetent,
                         mostPixelsPerEvent(settings.pixelsPerDetent, settings.acceleration));
}

WheelAccelerator::Scale WheelAccelerator::Scale::of(const WheelSettings& settings) {
    return Scale{settings, accelerationFactor(kTopSpeed, settings.acceleration),
                 mostPixelsPerEvent(settings.pixelsPerDetent, settings.acceleration), CurveTable(settings.acceleration)};
}

// --- one axis ------------------------------------------------------------------------------

bool WheelAccelerator::AxisState::startsMotion(std::int64_t units, std::int64_t time) const {
    if (direction_ == 0 || signOf(units) != direction_) return true;
    // A clock that went back is no measure of speed either.
    return time < lastTime_ || minus(time, lastTime_) > kPauseMicroseconds;
}

void WheelAccelerator::AxisState::forgetOlderThan(std::int64_t time) {
    // The newest frame stays: the previous frame always tells the speed.
    while (count_ > 1 && recent_[first_].time < time) {
        recentUnits_ -= recent_[first_].units;
        first_ = (first_ + 1) % kRecentFrames;
        --count_;
    }
}

void WheelAccelerator::AxisState::remember(std::int64_t units, std::int64_t time) {
    if (count_ == kRecentFrames) {
        recentUnits_ -= recent_[first_].units;
        first_ = (first_ + 1) % kRecentFrames;
        --count_;
    }
    recent_[(first_ + count_) % kRecentFrames] = Frame{time, units};
    ++count_;
    recentUnits_ += units;
}

double WheelAccelerator::AxisState::speedOf(std::int64_t units, std::int64_t time) const {
    if (startsMotion(units, time) || count_ == 0) return 0.0;
    AxisState later = *this;
    later.forgetOlderThan(minus(time, kSpeedWindowMicroseconds));
    return later.speedOfKept(units, time);
}

double WheelAccelerator::AxisState::speedOfKept(std::int64_t units, std::int64_t time) const {
    // The frames after the oldest one kept, this one included, over the time since the oldest.
    const Frame& oldest = recent_[first_];
    const std::int64_t turned = recentUnits_ - oldest.units + magnitude(units);
    const std::int64_t span = std::max(minus(time, oldest.time), kShortestSpanMicroseconds);
    return static_cast<double>(turned) / kHiResUnitsPerDetent / (static_cast<double>(span) / 1e6);
}

// Inline, as turn() below: the commonest frame's short way takes both.
inline double WheelAccelerator::AxisState::take(std::int64_t units, std::int64_t time, bool restart) {
    double speed = 0.0;
    if (restart) {
        first_ = 0;
        count_ = 0;
        recentUnits_ = 0;
        travelled_ = 0;
        direction_ = signOf(units);
    } else {
        // The window is moved on once: the frames it keeps are those speedOf() measures over.
        forgetOlderThan(minus(time, kSpeedWindowMicroseconds));
        if (count_ > 0) speed = speedOfKept(units, time);
    }
    remember(magnitude(units), time);
    lastTime_ = time;
    return speed;
}

inline bool WheelAccelerator::AxisState::turn(std::int64_t magnitude) {
    // The count is taken back by a whole number of detents before it could overflow (a long
    // enough corrupt stream would get there): where the next detent ends stays where it was. A
    // frame's units stay within half the range (ScrollSums saturates there), so the sum cannot
    // overflow either.
    constexpr std::int64_t kTakenBack = std::int64_t{kHiResUnitsPerDetent} << 50;
    const std::int64_t detentsBefore = travelled_ / kHiResUnitsPerDetent;
    travelled_ += magnitude;
    const bool detentEnds = travelled_ / kHiResUnitsPerDetent != detentsBefore;
    if (travelled_ >= kTakenBack) travelled_ %= kTakenBack;
    return detentEnds;
}

double WheelAccelerator::AxisState::factorAt(double speed, const Scale& scale) {
    // Fast frames, the commonest while a wheel spins, take the factor worked out for the
    // settings; slower ones the table's.
    return speed >= kTopSpeed ? scale.topFactor : scale.curve.factor(speed);
}

// Inline into the accelerator's feedWholeDetents(), its only caller: one call for the commonest frame.
inline WholeDetents WheelAccelerator::AxisState::feedWholeDetents(std::int64_t units, std::int64_t time,
                                                                 const Scale& scale) {
    // feed() with what its preconditions settle: nothing held, so nothing given earlier or merged.
    const WheelSettings& settings = scale.settings;
    if (!(settings.acceleration > 0.0f))
        return {boundedPixels(units, 1.0, settings.pixelsPerDetent, scale.mostPixels), 1};
    const double factor = factorAt(take(units, time, startsMotion(units, time)), scale);
    lastFactor_ = factor;
    turn(magnitude(units));
    const std::uint32_t events = eventsOfFrame(units, settings.acceleration);
    return {boundedPixels(units, factor, settings.pixelsPerDetent, scale.mostPixels), events};
}

WheelAccelerator::AxisState::Step WheelAccelerator::AxisState::feed(std::int64_t units, std::int64_t time,
                                                                    const Scale& scale) {
    const WheelSettings& settings = scale.settings;
    Step step;
    if (units == 0) return step;
    if (!(settings.acceleration > 0.0f)) {
        // Off: frame for frame and flat, and nothing remembered that could change a later frame.
        step.now = boundedPixels(units, 1.0, settings.pixelsPerDetent, scale.mostPixels);
        return step;
    }
    const bool restart = startsMotion(units, time);
    // Held units of the other direction, or held their longest, go as they are before this frame.
    if (held_ != 0 && (restart || minus(time, heldSince_) > kLongestHoldMicroseconds)) step.earlier = flush(scale);
    const double speed = take(units, time, restart);
    const double factor = factorAt(speed, scale);
    lastFactor_ = factor;

    const bool detentEnds = turn(magnitude(units));
    const bool partOfADetent = magnitude(units) < kHiResUnitsPerDetent;
    if (!partOfADetent || speed <= kMergeSpeed) {
        // Slow, or a whole detent or more: at once, with whatever was still held of this motion.
        const std::int64_t total = held_ + units;
        held_ = 0;
        step.events = eventsOfFrame(units, settings.acceleration);
        step.now = boundedPixels(total, factor, settings.pixelsPerDetent, scale.mostPixels);
        return step;
    }
    if (held_ == 0) heldSince_ = time;
    held_ += units;
    if (detentEnds || minus(time, heldSince_) >= kLongestHoldMicroseconds) {
        step.now = flush(scale);
        return step;
    }
    step.held = true;
    return step;
}

std::optional<std::int64_t> WheelAccelerator::AxisState::deadline() const {
    if (held_ == 0) return std::nullopt;
    return plus(heldSince_, kLongestHoldMicroseconds);
}

std::optional<double> WheelAccelerator::AxisState::flush(const Scale& scale) {
    if (held_ == 0) return std::nullopt;
    const double pixels = boundedPixels(held_, lastFactor_, scale.settings.pixelsPerDetent, scale.mostPixels);
    held_ = 0;
    return pixels;
}

void WheelAccelerator::AxisState::reset() { *this = AxisState{}; }

// --- both axes -------------------------------------------------------------------------------

namespace {

std::optional<ScrollDeltas> eventOf(const std::optional<double>& vertical, const std::optional<double>& horizontal) {
    if (!vertical && !horizontal) return std::nullopt;
    return ScrollDeltas{vertical.value_or(0.0), horizontal.value_or(0.0)};
}

}  // namespace

WheelOutput WheelAccelerator::feed(WheelUnits units, std::int64_t time, const WheelSettings& settings) {
    // An axis the frame leaves alone is not asked: it would give nothing and keep nothing.
    const Scale& scale = scaleOf(settings);
    AxisState::Step vertical;
    AxisState::Step horizontal;
    if (units.vertical != 0) vertical = vertical_.feed(units.vertical, time, scale);
    if (units.horizontal != 0) horizontal = horizontal_.feed(units.horizontal, time, scale);
    WheelOutput output;
    if (vertical.earlier || horizontal.earlier)
        output.earlier = ScrollDeltas{vertical.earlier.value_or(0.0), horizontal.earlier.value_or(0.0)};
    // A frame whose wheel codes add up to nothing is still an event, as without acceleration.
    if (vertical.now || horizontal.now || (!vertical.held && !horizontal.held)) {
        // The axis of more whole detents sets the events; both axes are shared among them.
        output.events = std::max(vertical.events, horizontal.events);
        output.now = ScrollDeltas{vertical.now.value_or(0.0), horizontal.now.value_or(0.0)};
    }
    return output;
}

WholeDetents WheelAccelerator::feedWholeDetents(std::int64_t verticalUnits, std::int64_t time,
                                                const WheelSettings& settings) {
    return vertical_.feedWholeDetents(verticalUnits, time, scaleOf(settings));
}

std::optional<std::int64_t> WheelAccelerator::deadline() const {
    if (!holding()) return std::nullopt;
    const auto vertical = vertical_.deadline();
    const auto horizontal = horizontal_.deadline();
    if (vertical && horizontal) return std::min(*vertical, *horizontal);
    return vertical ? vertical : horizontal;
}

std::optional<ScrollDeltas> WheelAccelerator::flushDue(std::int64_t time, const WheelSettings& settings) {
    if (!holding()) return std::nullopt;
    const Scale& scale = scaleOf(settings);
    const auto due = [&](AxisState& axis) -> std::optional<double> {
        const auto deadline = axis.deadline();
        if (!deadline || *deadline > time) return std::nullopt;
        return axis.flush(scale);
    };
    const auto vertical = due(vertical_);
    const auto horizontal = due(horizontal_);
    return eventOf(vertical, horizontal);
}

std::optional<ScrollDeltas> WheelAccelerator::flushAll(const WheelSettings& settings) {
    const Scale& scale = scaleOf(settings);
    const auto vertical = vertical_.flush(scale);
    const auto horizontal = horizontal_.flush(scale);
    return eventOf(vertical, horizontal);
}

void WheelAccelerator::reset() {
    vertical_.reset();
    horizontal_.reset();
}

}  // namespace coastwheel::linux_platform
