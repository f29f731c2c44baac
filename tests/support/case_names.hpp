#pragma once
// Parts of a parameterised test's name, made from the case's own values: gtest takes only
// letters, digits and '_' there, and a name that says what the case is reads better in a list
// of tests than its index.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

namespace coastwheel::testing {

/// `text` with each run of other characters than letters and digits as one '_', and none at
/// either end; a minus sign before a number is written out: "decelerationspeed=10x" as
/// "decelerationspeed_10x", "wheelacceleration=-0.5" as "wheelacceleration_minus_0_5"; a run of
/// more than eight of one letter or digit as the character and its count ("n_x256").
inline std::string nameFrom(std::string_view text) {
    const auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::string name;
    bool gap = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const bool minus = c == '-' && (at == 0 || !isAlnum(text[at - 1])) && at + 1 < text.size() && isDigit(text[at + 1]);
        if (!isAlnum(c) && !minus) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '_';
        gap = false;
        std::size_t run = 1;
        while (at + run < text.size() && text[at + run] == c) ++run;
        if (!minus && run > 8) {
            name += std::string(1, c) + "_x" + std::to_string(run);
            at += run - 1;
            gap = true;
            continue;
        }
        if (minus) {
            name += "minus";
            gap = true;
        } else {
            name += c;
        }
    }
    return name;
}

/// A number as a part of a name: 4.5 as "4_5", -1 as "minus_1", -0 as "minus_0", 12000000 as
/// it is, 1e+20 as "1e_20", NaN as "nan" and the infinities as "inf" and "minus_inf".
inline std::string nameOfNumber(double value) {
    if (std::isnan(value)) return "nan";
    const std::string sign = std::signbit(value) ? "minus_" : "";
    if (std::isinf(value)) return sign + "inf";
    const double magnitude = std::fabs(value);
    // Whole numbers in full, where the stream's six digits would write 12000000 as 1.2e+07.
    if (magnitude < 1e15 && std::trunc(magnitude) == magnitude) return sign + std::to_string(static_cast<long long>(magnitude));
    std::ostringstream text;
    text << magnitude;
    return sign + nameFrom(text.str());
}

}  // namespace coastwheel::testing
