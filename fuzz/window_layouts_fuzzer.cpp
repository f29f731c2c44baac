// The layouts compositors hand over: sway's tree (over its IPC socket) and the KWin script's
// reports. Whatever the text, reading it ends, and a layout that is read is one the lookup can
// trust: every window has a positive number and a finite area that is not negative, and the
// window found under a point is the topmost one that holds it (0 where none does).
//
// Input: one byte choosing the reader (even: sway's tree, odd: KWin's report), four bytes of
// point coordinates, then the text.

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "platform/linux/session/laid_out_windows.hpp"

namespace {

using namespace coastwheel;

void checkLayout(const std::vector<linux_platform::LaidOutWindow>& windows, platform::Point point) {
    for (const auto& window : windows) {
        COASTWHEEL_FUZZ_CHECK(window.number > 0);
        COASTWHEEL_FUZZ_CHECK(std::isfinite(window.area.x) && std::isfinite(window.area.y));
        COASTWHEEL_FUZZ_CHECK(std::isfinite(window.area.width) && window.area.width >= 0);
        COASTWHEEL_FUZZ_CHECK(std::isfinite(window.area.height) && window.area.height >= 0);
    }
    platform::WindowNumber expected = 0;
    for (const auto& window : windows) {
        if (window.area.contains(point)) {
            expected = window.number;
            break;
        }
    }
    COASTWHEEL_FUZZ_CHECK(linux_platform::windowUnder(windows, point).number == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const bool report = input.flag();
    const platform::Point point{static_cast<double>(input.take<std::int16_t>()),
                                static_cast<double>(input.take<std::int16_t>())};
    const std::size_t consumed = size - input.remaining();
    const std::string text(reinterpret_cast<const char*>(data) + consumed, size - consumed);
    if (report) {
        if (const auto layout = linux_platform::parseLayoutReport(text)) {
            checkLayout(layout->windows, point);
            if (layout->pointer) COASTWHEEL_FUZZ_CHECK(std::isfinite(layout->pointer->x) && std::isfinite(layout->pointer->y));
        }
    } else if (const auto windows = linux_platform::parseSwayTree(text)) {
        checkLayout(*windows, point);
    }
    return 0;
}
