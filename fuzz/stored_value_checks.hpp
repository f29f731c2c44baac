#pragma once
// What "a stored setting reads back as the value written" means for the targets that save
// settings and read them again.

#include <cmath>
#include <limits>
#include <variant>

#include "platform/defaults_values.hpp"

namespace coastwheel::fuzz {

inline bool isFloatExactly(double number) {
    return std::isfinite(number) && std::fabs(number) <= static_cast<double>(std::numeric_limits<float>::max()) &&
           static_cast<double>(static_cast<float>(number)) == number;
}

/// The value read back is the one saved: exactly, or as the same float for a float's value
/// (which the file holds as the float's shortest decimal); a NaN reads back as a NaN.
inline bool readsBackAs(const platform::DefaultsValue& read, const platform::DefaultsValue& saved) {
    if (read.index() != saved.index()) return false;
    if (const bool* flag = std::get_if<bool>(&saved)) return std::get<bool>(read) == *flag;
    if (const auto* items = std::get_if<settings::StringList>(&saved)) return std::get<settings::StringList>(read) == *items;
    const double want = std::get<double>(saved);
    const double got = std::get<double>(read);
    if (std::isnan(want)) return std::isnan(got);
    if (isFloatExactly(want)) return static_cast<float>(got) == static_cast<float>(want);
    return got == want;
}

}  // namespace coastwheel::fuzz
