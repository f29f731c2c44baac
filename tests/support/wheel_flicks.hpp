#pragma once
// Wheel flicks made to measure: evemu recordings of a mouse whose wheel turns a number of
// detents at a steady speed, with a low-resolution wheel (one click a frame) or a hi-res one
// (a fraction of a detent a frame, REL_WHEEL in the frame that completes a click, as the
// kernel's hid-input sends them). A frame may carry several whole detents, as a mouse that
// reports less often than its wheel clicks sends them.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace coastwheel::testing {

struct WheelFlick {
    double detentsPerSecond = 50.0;
    int detents = 15;
    /// Hi-res units a frame; 120 is a low-resolution wheel, a multiple of it several detents a frame.
    int unitsPerFrame = 120;
    /// -1 scrolls down (towards the user), as most flicks do; +1 up.
    int direction = -1;
    /// Seconds before the first frame, from the first event (a REL_X that places the pointer).
    double start = 0.1;
    /// A hi-res wheel even when the frames carry whole detents.
    bool highResolution = false;
};

/// The times of the flick's frames in whole microseconds (as evemu keeps them) from the
/// recording's first event.
inline std::vector<std::int64_t> flickFrameTimes(const WheelFlick& flick) {
    std::vector<std::int64_t> times;
    const int frames = flick.detents * 120 / flick.unitsPerFrame;
    const double interval = static_cast<double>(flick.unitsPerFrame) / 120.0 / flick.detentsPerSecond;
    for (int i = 0; i < frames; ++i) times.push_back(std::llround((flick.start + interval * i) * 1e6));
    return times;
}

/// The flick as an evemu recording.
inline std::string flickRecording(const WheelFlick& flick) {
    const bool hiRes = flick.unitsPerFrame < 120 || flick.highResolution;
    std::string text = "# EVEMU 1.3\n# Generated: a wheel flick at a steady speed\n";
    text += hiRes ? "N: Generated Hi-Res Wheel Mouse\nI: 0003 1d50 c0a6 0111\n" : "N: Generated Wheel Mouse\nI: 0003 1d50 c0a7 0111\n";
    text += "P: 00 00 00 00 00 00 00 00\nB: 00 17 00 00 00 00 00 00 00\n";
    text += "B: 01 00 00 00 00 00 00 00 00\nB: 01 00 00 00 00 00 00 00 00\nB: 01 00 00 00 00 00 00 00 00\n"
            "B: 01 00 00 00 00 00 00 00 00\nB: 01 00 00 07 00 00 00 00 00\n";
    for (int i = 0; i < 7; ++i) text += "B: 01 00 00 00 00 00 00 00 00\n";
    text += hiRes ? "B: 02 03 09 00 00 00 00 00 00\n" : "B: 02 03 01 00 00 00 00 00 00\n";
    text += "B: 03 00 00 00 00 00 00 00 00\nB: 04 10 00 00 00 00 00 00 00\nB: 05 00 00 00 00 00 00 00 00\n"
            "B: 11 00 00 00 00 00 00 00 00\nB: 12 00 00 00 00 00 00 00 00\nB: 14 00 00 00 00 00 00 00 00\n"
            "B: 15 00 00 00 00 00 00 00 00\nB: 15 00 00 00 00 00 00 00 00\n";
    char line[96];
    auto event = [&](std::int64_t t, int type, int code, int value) {
        std::snprintf(line, sizeof line, "E: %lld.%06lld %04x %04x %d\n", static_cast<long long>(t / 1'000'000),
                      static_cast<long long>(t % 1'000'000), type, code, value);
        text += line;
    };
    event(0, 2, 0, 1);
    event(0, 0, 0, 0);
    int remainder = 0;
    for (const std::int64_t t : flickFrameTimes(flick)) {
        if (hiRes) {
            remainder += flick.unitsPerFrame;
            if (remainder >= 120) {
                event(t, 2, 8, flick.direction * (remainder / 120));
                remainder %= 120;
            }
            event(t, 2, 11, flick.direction * flick.unitsPerFrame);
        } else {
            event(t, 2, 8, flick.direction * flick.unitsPerFrame / 120);
        }
        event(t, 0, 0, 0);
    }
    return text;
}

inline void writeFlickRecording(const std::filesystem::path& file, const WheelFlick& flick) {
    std::ofstream(file) << flickRecording(flick);
}

}  // namespace coastwheel::testing
