#pragma once
// The check every fuzz target that reads encoded wheel codes makes: each hi-res value comes with
// the low-res clicks it completes, counted as the kernel's HID layer counts them (a remainder
// of less than a detent, dropped when the direction changes), never a detent behind or ahead.

#include <linux/input-event-codes.h>

#include <array>
#include <cstdint>

#include "fuzz/fuzz_input.hpp"
#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::fuzz {

class KernelClickCount {
public:
    /// One wheel record, in the order written; other codes are not given.
    void add(std::uint16_t code, std::int32_t value) {
        COASTWHEEL_FUZZ_CHECK(value != 0);
        constexpr std::int64_t detent = linux_platform::kHiResUnitsPerDetent;
        const std::size_t axis = code == REL_WHEEL || code == REL_WHEEL_HI_RES ? 0 : 1;
        if (code == REL_WHEEL || code == REL_HWHEEL) {
            clicks_[axis] += value;
            return;
        }
        const bool turned = (left_[axis] > 0 && value < 0) || (left_[axis] < 0 && value > 0);
        const std::int64_t sum = (turned ? 0 : left_[axis]) + value;
        COASTWHEEL_FUZZ_CHECK(clicks_[axis] == sum / detent);
        left_[axis] = sum - clicks_[axis] * detent;
        clicks_[axis] = 0;
    }
    /// Every click written so far came with its hi-res value.
    void checkComplete() const { COASTWHEEL_FUZZ_CHECK(clicks_[0] == 0 && clicks_[1] == 0); }

private:
    std::array<std::int64_t, 2> left_{};
    std::array<std::int64_t, 2> clicks_{};
};

}  // namespace coastwheel::fuzz
