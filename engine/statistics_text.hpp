#pragma once

#include <string>

namespace coastwheel {

/// The sentence the settings window shows: device total first, automatic total second, each
/// rounded to a whole number of pixels.
std::string statisticsText(float deviceTotal, float automaticTotal);

}  // namespace coastwheel
