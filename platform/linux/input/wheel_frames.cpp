/*
 * Converts evdev wheel frames to pixel scroll deltas and back, and keeps the pointer motion that
 * arrives in the same frames. Decoding adds a frame's scroll codes into ScrollSums, then chooses
 * per axis between the hi-res sum and the scaled clicks; encoding runs both axes through
 * wheel_encoding::encodeAxis. RecordedEvent and input_event share the same templates, so both give
 * equal results. WheelEncoder, FrameAssembler and MotionIntegrator carry state from call to call,
 * so one instance should see one stream, in order.
 */
#include "platform/linux/input/wheel_frames.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/saturating.hpp"

namespace coastwheel::linux_platform {

// ScrollSums consults just the two hi-res flags: without them a frame's hi-res values are summed
// but not read, and the clicks count instead.
WheelCapabilities WheelCapabilities::of(const DeviceDescription& device) {
    return WheelCapabilities{
        .wheel = device.hasEvent(EV_REL, REL_WHEEL),
        .hiResWheel = device.hasEvent(EV_REL, REL_WHEEL_HI_RES),
        .horizontalWheel = device.hasEvent(EV_REL, REL_HWHEEL),
        .hiResHorizontalWheel = device.hasEvent(EV_REL, REL_HWHEEL_HI_RES),
    };
}

namespace {

/// RecordedEvent and input_event name type, code and value alike.
template <class Record>
std::optional<ScrollDeltas> decodeRecords(std::span<const Record> frame, const WheelCapabilities& capabilities,
                                          float pixels) {
    ScrollSums sums;
    for (const Record& event : frame) {
        if (event.type == EV_REL) sums.add(event.code, event.value);
    }
    // Presence decides, not the total: clicks of +1 and -1 in one frame give zero deltas, not
    // nullopt.
    if (!sums.any()) return std::nullopt;
    return sums.deltas(capabilities, pixels);
}

/// The frame is read once, for its motion and its scroll codes alike.
template <class Record>
std::optional<WheelUnits> sumRecords(std::span<const Record> frame, const WheelCapabilities& capabilities,
                                     platform::Point& position) {
    ScrollSums sums;
    for (const Record& event : frame) {
        if (event.type != EV_REL) continue;
        // add() refuses codes that are not wheel codes, so a relative record counts as scroll or
        // is offered to addMotion, never both.
        if (!sums.add(event.code, event.value)) addMotion(position, event.code, event.value);
    }
    // The motion is already in `position` here, so a frame without scroll still moves it.
    if (!sums.any()) return std::nullopt;
    return sums.units(capabilities);
}

// Wheel codes reach addMotion too, which ignores them; the position therefore ends where
// sumRecords would leave it.
template <class Record>
platform::Point integrate(std::span<const Record> frame, platform::Point position) {
    for (const Record& event : frame) {
        if (event.type != EV_REL) continue;
        addMotion(position, event.code, event.value);
    }
    return position;
}

}  // namespace

// One detent sent as REL_WHEEL 1 with REL_WHEEL_HI_RES 120 gives 120 units, or 10.0 pixels at 10
// per detent, not 20. The sums become double before scaling, so this needs no saturation as
// units() does.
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
    // encodeAxis divides by this value; the fallback for zero, negative or non-finite settings
    // keeps that division defined.
    const auto detent = static_cast<double>(pixelsPerDetent(true, pixels));
    EncodedWheel out;
    const auto put = [&out](std::uint16_t code, std::int32_t value) {
        // Nothing checks the index: encodeAxis calls put at most twice, and two axes just fill the
        // four slots.
        out.events[out.count++] = RecordedEvent{0, EV_REL, code, value};
    };
    // The remainder outlives the call. At 10 pixels per detent, 5 pixels are 60 units: the first
    // call gives a hi-res code alone, the second brings the remainder to 120 and gives a click as
    // well.
    wheel_encoding::encodeAxis(axis1Pixels, detent, verticalRemainder_, REL_WHEEL, REL_WHEEL_HI_RES, put);
    wheel_encoding::encodeAxis(axis2Pixels, detent, horizontalRemainder_, REL_HWHEEL, REL_HWHEEL_HI_RES, put);
    return out;
}

void WheelEncoder::encode(double axis1Pixels, double axis2Pixels, float pixels, std::vector<RecordedEvent>& out) {
    // This advances the remainders, so encode a scroll event once. The named local also keeps
    // alive the array that view() points into.
    const EncodedWheel encoded = encode(axis1Pixels, axis2Pixels, pixels);
    out.insert(out.end(), encoded.view().begin(), encoded.view().end());
}

std::optional<AssembledFrame> FrameAssembler::feed(const RecordedEvent& event) {
    // Tested before the discarding state, so a second SYN_DROPPED during a discard yields another
    // marker.
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        pending_.clear();
        discardingUntilReport_ = true;
        return AssembledFrame{{}, true};
    }
    const bool report = event.type == EV_SYN && event.code == SYN_REPORT;
    if (discardingUntilReport_) {
        // The report that ends the discard is swallowed too; the next event starts a fresh frame.
        if (report) discardingUntilReport_ = false;
        return std::nullopt;
    }
    pending_.push_back(event);
    if (!report) return std::nullopt;
    AssembledFrame frame{std::move(pending_), false};
    // A moved-from vector has unspecified contents, so clear() makes sure the next frame starts
    // empty.
    pending_.clear();
    return frame;
}

// SYN_REPORT is kept, so a frame of nothing but scroll codes comes back as a lone report.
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

std::optional<WheelUnits> scrollUnits(std::span<const RecordedEvent> frame, const WheelCapabilities& capabilities) {
    // sumRecords needs somewhere to add motion; this point is thrown away.
    platform::Point ignored{};
    return sumRecords(frame, capabilities, ignored);
}

std::optional<WheelUnits> MotionIntegrator::updateAndSum(std::span<const RecordedEvent> frame,
                                                        const WheelCapabilities& capabilities) {
    // position_ goes in by reference and advances even when the result is nullopt.
    return sumRecords(frame, capabilities, position_);
}

std::optional<WheelUnits> MotionIntegrator::updateAndSum(std::span<const ::input_event> frame,
                                                        const WheelCapabilities& capabilities) {
    return sumRecords(frame, capabilities, position_);
}

}  // namespace coastwheel::linux_platform
