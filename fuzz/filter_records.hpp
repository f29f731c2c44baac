/*
 * Turns fuzz bytes into input records weighted towards wheel, motion, key and sync events, and
 * supplies the predicates for comparing and classifying them. Each nextRecord call draws one
 * record, choosing type and code from the small tables. Nothing is kept between calls except the
 * position in the input and the clock, both owned by the caller.
 */
#pragma once
// The records the --filter targets make from their input, and the tests they ask of records.

#include <linux/input-event-codes.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "fuzz/fuzz_input.hpp"
#include "platform/linux/input/input_filter.hpp"

namespace coastwheel::fuzz {

using linux_platform::InputRecord;

inline constexpr std::array<std::uint16_t, 4> kTypes{EV_SYN, EV_REL, EV_KEY, EV_MSC};
inline constexpr std::array<std::uint16_t, 4> kSynCodes{SYN_REPORT, SYN_DROPPED, SYN_CONFIG, SYN_MT_REPORT};
inline constexpr std::array<std::uint16_t, 6> kRelCodes{REL_WHEEL,         REL_HWHEEL, REL_WHEEL_HI_RES,
                                                        REL_HWHEEL_HI_RES, REL_X,      REL_Y};
// Shared by EV_KEY and EV_MSC, so a record may pair a type with the other's code, such as EV_KEY
// with MSC_SCAN.
inline constexpr std::array<std::uint16_t, 3> kOtherCodes{BTN_LEFT, KEY_A, MSC_SCAN};
/// Deltas a callback may answer with: the ordinary, the huge and the ones no device sends.
inline constexpr std::array<double, 10> kReplacements{0.0, 1.0, -1.0, 0.4, -30.0, 1e9, -1e300,
                                                      std::numeric_limits<double>::infinity(),
                                                      std::numeric_limits<double>::quiet_NaN(), 2147483648.0};

inline bool sameBytes(std::span<const InputRecord> a, std::span<const InputRecord> b) {
    // The empty test keeps memcmp from being handed the null pointer an empty span may hold.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

inline bool isScroll(const InputRecord& record) { return linux_platform::isScrollCode(record.type, record.code); }
// The type must be tested too, since SYN_REPORT and REL_X are both 0.
inline bool isReport(const InputRecord& record) { return record.type == EV_SYN && record.code == SYN_REPORT; }
inline bool isDropped(const InputRecord& record) { return record.type == EV_SYN && record.code == SYN_DROPPED; }

/// Mostly the codes the filter looks at, at increasing times; sometimes any record at all.
inline InputRecord nextRecord(FuzzInput& input, std::int64_t& microseconds) {
    const std::uint8_t kind = input.byte();
    // A record taken whole may carry any time, and leaves the caller's clock where it was.
    if (kind >= 248) return input.take<InputRecord>();
    // The step is 0 to 255, so neighbouring records can share a time.
    microseconds += input.byte();
    timeval time{};
    time.tv_sec = static_cast<time_t>(microseconds / 1'000'000);
    time.tv_usec = static_cast<suseconds_t>(microseconds % 1'000'000);
    const std::uint16_t type = kTypes[kind % kTypes.size()];
    const std::uint8_t choice = input.byte();
    std::uint16_t code = 0;
    switch (type) {
    case EV_SYN: code = kSynCodes[choice % kSynCodes.size()]; break;
    case EV_REL: code = kRelCodes[choice % kRelCodes.size()]; break;
    default: code = kOtherCodes[choice % kOtherCodes.size()]; break;
    }
    // Bit 0x20 is independent of the low two bits that choose the type: kind 0x21 gives EV_REL
    // with a full 32-bit value, while kind 0x01 gives EV_REL with one signed byte, where 0xFF
    // means -1.
    const std::int32_t value = (kind & 0x20) != 0 ? input.take<std::int32_t>() : static_cast<std::int8_t>(input.byte());
    return linux_platform::makeRecord(time, type, code, value);
}

}  // namespace coastwheel::fuzz
