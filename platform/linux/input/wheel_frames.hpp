#pragma once
// Between evdev frames of a wheel device and scroll deltas in pixels. One detent is 120
// hi-res units, as the kernel defines REL_WHEEL_HI_RES; a detent is worth a configurable
// number of pixels.

#include <linux/input.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/input/evemu_recording.hpp"
#include "platform/saturating.hpp"
#include "platform/types.hpp"
#include "settings/settings_table.hpp"

namespace coastwheel::linux_platform {

/// Hi-res units of one wheel detent.
inline constexpr std::int32_t kHiResUnitsPerDetent = 120;
/// Pixels per detent when no usable value is configured.
inline constexpr float kDefaultPixelsPerDetent = settings::defaultFloat(keys::pixelsPerDetent);

/// Which wheel codes a device declares; decides which codes of a frame are read.
struct WheelCapabilities {
    bool wheel = false;
    bool hiResWheel = false;
    bool horizontalWheel = false;
    bool hiResHorizontalWheel = false;

    static WheelCapabilities of(const DeviceDescription& device);
    friend bool operator==(const WheelCapabilities&, const WheelCapabilities&) = default;
};

/// The configured pixels per detent when one is stored and is finite and positive; otherwise
/// kDefaultPixelsPerDetent, so a bad setting can never stop or invert scrolling.
/// Inline: every encoded wheel frame asks.
inline float pixelsPerDetent(bool present, float stored) {
    if (!present || !std::isfinite(stored) || stored <= 0.0f) return kDefaultPixelsPerDetent;
    return stored;
}

/// The record as the wheel decoding reads it (time in microseconds). Inline: every scroll frame
/// asks it for its time.
inline RecordedEvent toRecordedEvent(const ::input_event& record) {
    // A corrupt record's time may not fit in 64-bit microseconds: it saturates, never overflows.
    const auto seconds = static_cast<std::int64_t>(record.input_event_sec);
    const auto extra = static_cast<std::int64_t>(record.input_event_usec);
    std::int64_t microseconds = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000}, &microseconds)) {
        microseconds = seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    } else if (__builtin_add_overflow(microseconds, extra, &microseconds)) {
        microseconds = extra < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return RecordedEvent{microseconds, record.type, record.code, record.value};
}

/// Scroll deltas in pixels; axis 1 vertical, axis 2 horizontal, signs as evdev gives them.
struct ScrollDeltas {
    double axis1 = 0;
    double axis2 = 0;
    friend bool operator==(const ScrollDeltas&, const ScrollDeltas&) = default;
};

/// The hi-res units of one frame per axis (clicks × 120 where a frame has no hi-res code).
struct WheelUnits {
    std::int64_t vertical = 0;
    std::int64_t horizontal = 0;
    friend bool operator==(const WheelUnits&, const WheelUnits&) = default;
};

/// Whether the event is one of EV_REL REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES.
/// Inline: every record of every frame is asked.
inline bool isScrollCode(std::uint16_t type, std::uint16_t code) {
    if (type != EV_REL) return false;
    return code == REL_WHEEL || code == REL_HWHEEL || code == REL_WHEEL_HI_RES || code == REL_HWHEEL_HI_RES;
}

/// The scroll codes of one frame summed as they come, in 64 bits so that many large values
/// cannot overflow: what decodeScroll makes its deltas from. add() is inline, as it is asked for
/// every relative record of every frame.
class ScrollSums {
public:
    /// Adds the value when the code is one of the four wheel codes; false (nothing added) otherwise.
    bool add(std::uint16_t code, std::int32_t value) {
        switch (code) {
        case REL_WHEEL: vertical_.clicks += value; break;
        case REL_WHEEL_HI_RES:
            vertical_.hiRes += value;
            vertical_.sawHiRes = true;
            break;
        case REL_HWHEEL: horizontal_.clicks += value; break;
        case REL_HWHEEL_HI_RES:
            horizontal_.hiRes += value;
            horizontal_.sawHiRes = true;
            break;
        default: return false;
        }
        sawScroll_ = true;
        return true;
    }
    /// Whether any scroll code was added.
    bool any() const { return sawScroll_; }
    /// The deltas of what was added, as decodeScroll gives them.
    ScrollDeltas deltas(const WheelCapabilities& capabilities, float pixelsPerDetent) const;
    /// The hi-res units of what was added, read as deltas() reads them.
    WheelUnits units(const WheelCapabilities& capabilities) const {
        return WheelUnits{vertical_.units(capabilities.hiResWheel), horizontal_.units(capabilities.hiResHorizontalWheel)};
    }

private:
    struct Axis {
        std::int64_t clicks = 0;
        std::int64_t hiRes = 0;
        bool sawHiRes = false;
        /// The hi-res code where the device has it and the frame carries it, else the clicks
        /// scaled to hi-res units (saturating: a corrupt frame may hold anything).
        std::int64_t units(bool deviceHasHiRes) const {
            if (deviceHasHiRes && sawHiRes) return hiRes;
            std::int64_t scaled = 0;
            if (__builtin_mul_overflow(clicks, std::int64_t{kHiResUnitsPerDetent}, &scaled))
                return clicks < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
            return scaled;
        }
        double pixels(bool deviceHasHiRes, double pixelsPerDetent) const;
    };
    Axis vertical_;
    Axis horizontal_;
    bool sawScroll_ = false;
};

/// The pixels a frame scrolls, or nullopt when it carries no scroll code. Per axis the hi-res
/// code is read on a device that declares it (its low-res code in the same frame repeats it and
/// is ignored); otherwise, or when a frame has only the low-res code, clicks × 120. Values of
/// the same code in one frame add up. Pixels = hi-res units × pixelsPerDetent / 120; an
/// unusable pixelsPerDetent is replaced as pixelsPerDetent() does.
std::optional<ScrollDeltas> decodeScroll(std::span<const RecordedEvent> frame, const WheelCapabilities& capabilities,
                                         float pixelsPerDetent);
/// The same for raw records, read where they lie.
std::optional<ScrollDeltas> decodeScroll(std::span<const ::input_event> frame, const WheelCapabilities& capabilities,
                                         float pixelsPerDetent);

/// The hi-res units a frame turns per axis, read as decodeScroll reads them, or nullopt when it
/// carries no scroll code.
std::optional<WheelUnits> scrollUnits(std::span<const RecordedEvent> frame, const WheelCapabilities& capabilities);

/// The wheel events of one encoded scroll event: at most a click and a hi-res code per axis.
struct EncodedWheel {
    std::array<RecordedEvent, 4> events{};
    std::size_t count = 0;
    std::span<const RecordedEvent> view() const { return std::span(events).first(count); }
};

/// Turns pixel deltas back into wheel events for one output device. It keeps the remainder
/// of hi-res units that did not yet make a full click, per axis, the way the kernel's HID
/// layer does, so slow scrolling still produces low-res clicks for clients that read only them;
/// as there, the remainder is dropped when the direction changes.
class WheelEncoder {
public:
    /// Appends, per axis whose rounded hi-res value is non-zero: REL_WHEEL (or REL_HWHEEL) when
    /// the remainder makes whole clicks, then REL_WHEEL_HI_RES (or REL_HWHEEL_HI_RES). Hi-res
    /// = round(pixels × 120 / pixelsPerDetent), saturated to int32 (NaN gives nothing). An
    /// unusable pixelsPerDetent is replaced as pixelsPerDetent() does. Times are 0; no
    /// SYN_REPORT is appended, the caller closes the frame.
    void encode(double axis1Pixels, double axis2Pixels, float pixelsPerDetent, std::vector<RecordedEvent>& out);
    /// The same without a heap buffer.
    EncodedWheel encode(double axis1Pixels, double axis2Pixels, float pixelsPerDetent);
    /// The same as raw records stamped with `time`, written from `out` on (room for
    /// kMostEncodedRecords), for the per-frame path of a filter; returns the end of what it wrote.
    /// Inline, below: the filter writes every wheel frame with it.
    ::input_event* encode(double axis1Pixels, double axis2Pixels, float pixelsPerDetent, timeval time, ::input_event* out);
    /// The most wheel events one encode() gives: a click and a hi-res code per axis.
    static constexpr std::size_t kMostEncodedRecords = 4;

private:
    // 64 bits: after each step |remainder| < 120, so adding any int32 never overflows.
    std::int64_t verticalRemainder_ = 0;
    std::int64_t horizontalRemainder_ = 0;
};

namespace wheel_encoding {

/// roundSaturating<int32_t>, without the library call on the per-frame path: inside the int32
/// range a truncation and what it leaves over are both exact, so half away from zero follows.
inline std::int32_t roundToHiRes(double units) {
    constexpr double bound = 2147483648.0;
    // NaN fails both tests and takes the general path.
    if (!(units > -bound && units < bound)) return platform::roundSaturating<std::int32_t>(units);
    std::int64_t whole = static_cast<std::int64_t>(units);
    const double left = units - static_cast<double>(whole);
    if (left >= 0.5) ++whole;
    if (left <= -0.5) --whole;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(whole, INT32_MIN, INT32_MAX));
}

/// One axis of WheelEncoder::encode(): hands each wheel event to `put(code, value)`, in order.
template <class Put>
inline void encodeAxis(double pixels, double detent, std::int64_t& remainder, std::uint16_t clickCode,
                       std::uint16_t hiResCode, Put&& put) {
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
        put(clickCode, static_cast<std::int32_t>(clicks));
    }
    put(hiResCode, hiRes);
}

}  // namespace wheel_encoding

inline ::input_event* WheelEncoder::encode(double axis1Pixels, double axis2Pixels, float pixels, timeval time,
                                           ::input_event* out) {
    const auto detent = static_cast<double>(pixelsPerDetent(true, pixels));
    const auto put = [&out, time](std::uint16_t code, std::int32_t value) {
        ::input_event& record = *out++;
        record.input_event_sec = time.tv_sec;
        record.input_event_usec = time.tv_usec;
        record.type = EV_REL;
        record.code = code;
        record.value = value;
    };
    wheel_encoding::encodeAxis(axis1Pixels, detent, verticalRemainder_, REL_WHEEL, REL_WHEEL_HI_RES, put);
    wheel_encoding::encodeAxis(axis2Pixels, detent, horizontalRemainder_, REL_HWHEEL, REL_HWHEEL_HI_RES, put);
    return out;
}

/// One frame from FrameAssembler.
struct AssembledFrame {
    /// The events up to and including SYN_REPORT; empty when `dropped`.
    std::vector<RecordedEvent> events;
    /// The kernel dropped events (SYN_DROPPED). The partial frame was discarded and events up
    /// to and including the next SYN_REPORT will be too; device state must be read afresh.
    bool dropped = false;
};

/// Groups a stream of events into frames ending in SYN_REPORT.
class FrameAssembler {
public:
    /// Takes the next event; returns a frame when `event` completes one, a dropped marker
    /// when it is SYN_DROPPED, and nullopt otherwise.
    std::optional<AssembledFrame> feed(const RecordedEvent& event);

private:
    std::vector<RecordedEvent> pending_;
    bool discardingUntilReport_ = false;
};

/// The frame without its scroll codes, in order: what passes through untouched.
std::vector<RecordedEvent> withoutScrollCodes(std::span<const RecordedEvent> frame);

/// Adds a REL_X or REL_Y value to the position; other codes leave it. Every reader of motion
/// adds it so, record by record, which keeps their sums alike to the last bit.
inline void addMotion(platform::Point& position, std::uint16_t code, std::int32_t value) {
    if (code == REL_X) position.x += value;
    if (code == REL_Y) position.y += value;
}

/// Integrates REL_X / REL_Y from (0, 0), giving relative devices a location for their events.
class MotionIntegrator {
public:
    /// Adds the frame's REL_X and REL_Y and returns the position after it.
    platform::Point update(std::span<const RecordedEvent> frame);
    /// The same for raw records, read where they lie.
    platform::Point update(std::span<const ::input_event> frame);
    platform::Point position() const { return position_; }
    /// update() and the frame's wheel units in one pass, nullopt when it has no scroll code.
    std::optional<WheelUnits> updateAndSum(std::span<const RecordedEvent> frame, const WheelCapabilities& capabilities);
    std::optional<WheelUnits> updateAndSum(std::span<const ::input_event> frame, const WheelCapabilities& capabilities);
    /// Sets the position, for a reader that integrated the frames itself (same additions, same order).
    void moveTo(platform::Point position) { position_ = position; }

private:
    platform::Point position_{};
};

}  // namespace coastwheel::linux_platform
