#include "platform/linux/input/wheel_frames.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/saturating.hpp"

namespace coastwheel::linux_platform {

WheelCapabilities WheelCapabilities::of(const DeviceDescription& device) {
    return WheelCapabilities{
        .wheel = device.hasEvent(EV_REL, REL_WHEEL),
        .hiResWheel = device.hasEvent(EV_REL, REL_WHEEL_HI_RES),
        .horizontalWheel = device.hasEvent(EV_REL, REL_HWHEEL),
        .hiResHorizontalWheel = device.hasEvent(EV_REL, REL_HWHEEL_HI_RES),
    };
}

float pixelsPerDetent(bool present, float stored) {
    if (!present || !std::isfinite(stored) || stored <= 0.0f) return kDefaultPixelsPerDetent;
    return stored;
}

namespace {

/// No motion is integrated.
struct NoMotion {
    template <class Record>
    void add(const Record&) {}
};

/// REL_X and REL_Y added to a position, record by record as integrate() adds them.
struct MotionInto {
    platform::Point& position;
    template <class Record>
    void add(const Record& event) {
        addMotion(position, event.code, event.value);
    }
};

/// RecordedEvent and input_event name type, code and value alike. The frame is read once, for
/// its motion and its scroll codes alike.
template <class Record, class Motion = NoMotion>
std::optional<ScrollDeltas> decodeRecords(std::span<const Record> frame, const WheelCapabilities& capabilities,
                                          float pixels, Motion motion = {}) {
    ScrollSums sums;
    for (const Record& event : frame) {
        if (event.type != EV_REL) continue;
        if (!sums.add(event.code, event.value)) motion.add(event);
    }
    if (!sums.any()) return std::nullopt;
    return sums.deltas(capabilities, pixels);
}

template <class Record>
std::optional<WheelUnits> sumRecords(std::span<const Record> frame, const WheelCapabilities& capabilities,
                                     platform::Point& position) {
    ScrollSums sums;
    for (const Record& event : frame) {
        if (event.type != EV_REL) continue;
        if (!sums.add(event.code, event.value)) addMotion(position, event.code, event.value);
    }
    if (!sums.any()) return std::nullopt;
    return sums.units(capabilities);
}

template <class Record>
platform::Point integrate(std::span<const Record> frame, platform::Point position) {
    for (const Record& event : frame) {
        if (event.type != EV_REL) continue;
        addMotion(position, event.code, event.value);
    }
    return position;
}

/// roundSaturating<int32_t>, without the library call on the per-frame path: inside the int32
/// range a truncation and what it leaves over are both exact, so half away from zero follows.
std::int32_t roundToHiRes(double units) {
    constexpr double bound = 2147483648.0;
    // NaN fails both tests and takes the general path.
    if (!(units > -bound && units < bound)) return platform::roundSaturating<std::int32_t>(units);
    std::int64_t whole = static_cast<std::int64_t>(units);
    const double left = units - static_cast<double>(whole);
    if (left >= 0.5) ++whole;
    if (left <= -0.5) --whole;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(whole, INT32_MIN, INT32_MAX));
}

/// Hands each wheel event of the axis to `emit(code, value)`, in order.
template <class Emit>
void encodeAxis(double pixels, double detent, std::int64_t& remainder, std::uint16_t clickCode,
                std::uint16_t hiResCode, Emit&& emit) {
    // Zero pixels are zero units: the axis an event leaves alone costs no division.
    if (pixels == 0.0) return;
    const std::int32_t hiRes = roundToHiRes(pixels * kHiResUnitsPerDetent / detent);
    if (hiRes == 0) return;
    // As hid-input: a change of direction starts the count afresh, so the first detent the
    // other way clicks at once instead of first paying back a fraction left the other way (a
    // momentum tail leaves one); whole clicks leave the remainder, truncated toward zero.
    if ((remainder > 0 && hiRes < 0) || (remainder < 0 && hiRes > 0)) remainder = 0;
    remainder += hiRes;
    const std::int64_t clicks = remainder / kHiResUnitsPerDetent;
    remainder -= clicks * kHiResUnitsPerDetent;
    if (clicks != 0) {
        // |clicks| <= (INT32_MAX + 119) / 120, well inside int32.
        emit(clickCode, static_cast<std::int32_t>(clicks));
    }
    emit(hiResCode, hiRes);
}

}  // namespace

double ScrollSums::Axis::pixels(bool deviceHasHiRes, double pixelsPerDetent) const {
    // Hi-res units: the hi-res code where the device has it and the frame carries it, else the
    // clicks scaled to hi-res units.
    const double units = deviceHasHiRes && sawHiRes ? static_cast<double>(hiRes)
                                                    : static_cast<double>(clicks) * kHiResUnitsPerDetent;
    // The axis a frame leaves alone costs no division.
    if (units == 0.0) return 0.0;
    // Multiplying first keeps whole results exact (12 units at 10 px give exactly 1.0).
    return units * pixelsPerDetent / kHiResUnitsPerDetent;
}

ScrollDeltas ScrollSums::deltas(const WheelCapabilities& capabilities, float pixels) const {
    const auto detent = static_cast<double>(pixelsPerDetent(true, pixels));
    return ScrollDeltas{
        .axis1 = vertical_.pixels(capabilities.hiResWheel, detent),
        .axis2 = horizontal_.pixels(capabilities.hiResHorizontalWheel, detent),
    };
}

std::optional<ScrollDeltas> decodeScroll(std::span<const RecordedEvent> frame, const WheelCapabilities& capabilities,
                                         float pixels) {
    return decodeRecords(frame, capabilities, pixels);
}

std::optional<ScrollDeltas> decodeScroll(std::span<const ::input_event> frame, const WheelCapabilities& capabilities,
                                         float pixels) {
    return decodeRecords(frame, capabilities, pixels);
}

EncodedWheel WheelEncoder::encode(double axis1Pixels, double axis2Pixels, float pixels) {
    const auto detent = static_cast<double>(pixelsPerDetent(true, pixels));
    EncodedWheel out;
    const auto emit = [&out](std::uint16_t code, std::int32_t value) {
        out.events[out.count++] = RecordedEvent{0, EV_REL, code, value};
    };
    encodeAxis(axis1Pixels, detent, verticalRemainder_, REL_WHEEL, REL_WHEEL_HI_RES, emit);
    encodeAxis(axis2Pixels, detent, horizontalRemainder_, REL_HWHEEL, REL_HWHEEL_HI_RES, emit);
    return out;
}

::input_event* WheelEncoder::encode(double axis1Pixels, double axis2Pixels, float pixels, timeval time,
                                    ::input_event* out) {
    const auto detent = static_cast<double>(pixelsPerDetent(true, pixels));
    const auto emit = [&out, time](std::uint16_t code, std::int32_t value) {
        ::input_event& record = *out++;
        record.input_event_sec = time.tv_sec;
        record.input_event_usec = time.tv_usec;
        record.type = EV_REL;
        record.code = code;
        record.value = value;
    };
    encodeAxis(axis1Pixels, detent, verticalRemainder_, REL_WHEEL, REL_WHEEL_HI_RES, emit);
    encodeAxis(axis2Pixels, detent, horizontalRemainder_, REL_HWHEEL, REL_HWHEEL_HI_RES, emit);
    return out;
}

void WheelEncoder::encode(double axis1Pixels, double axis2Pixels, float pixels, std::vector<RecordedEvent>& out) {
    const EncodedWheel encoded = encode(axis1Pixels, axis2Pixels, pixels);
    out.insert(out.end(), encoded.view().begin(), encoded.view().end());
}

std::optional<AssembledFrame> FrameAssembler::feed(const RecordedEvent& event) {
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        pending_.clear();
        discardingUntilReport_ = true;
        return AssembledFrame{{}, true};
    }
    const bool report = event.type == EV_SYN && event.code == SYN_REPORT;
    if (discardingUntilReport_) {
        if (report) discardingUntilReport_ = false;
        return std::nullopt;
    }
    pending_.push_back(event);
    if (!report) return std::nullopt;
    AssembledFrame frame{std::move(pending_), false};
    pending_.clear();
    return frame;
}

std::vector<RecordedEvent> withoutScrollCodes(std::span<const RecordedEvent> frame) {
    std::vector<RecordedEvent> kept;
    kept.reserve(frame.size());
    for (const RecordedEvent& event : frame) {
        if (!isScrollCode(event.type, event.code)) kept.push_back(event);
    }
    return kept;
}

platform::Point MotionIntegrator::update(std::span<const RecordedEvent> frame) {
    position_ = integrate(frame, position_);
    return position_;
}

platform::Point MotionIntegrator::update(std::span<const ::input_event> frame) {
    position_ = integrate(frame, position_);
    return position_;
}

std::optional<ScrollDeltas> MotionIntegrator::updateAndDecode(std::span<const ::input_event> frame,
                                                              const WheelCapabilities& capabilities, float pixels) {
    return decodeRecords(frame, capabilities, pixels, MotionInto{position_});
}

std::optional<WheelUnits> scrollUnits(std::span<const RecordedEvent> frame, const WheelCapabilities& capabilities) {
    platform::Point ignored{};
    return sumRecords(frame, capabilities, ignored);
}

std::optional<WheelUnits> MotionIntegrator::updateAndSum(std::span<const RecordedEvent> frame,
                                                        const WheelCapabilities& capabilities) {
    return sumRecords(frame, capabilities, position_);
}

std::optional<WheelUnits> MotionIntegrator::updateAndSum(std::span<const ::input_event> frame,
                                                        const WheelCapabilities& capabilities) {
    return sumRecords(frame, capabilities, position_);
}

}  // namespace coastwheel::linux_platform
