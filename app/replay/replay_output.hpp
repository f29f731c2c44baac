#pragma once
// What a replay prints: one JSON object per line, or a short account for people.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.hpp"

namespace coastwheel::replay {

/// Prints one line per scroll event passed on, dropped or posted and per gesture frame, then a
/// summary line; `stats` appears in the summary only when given.
void printJsonLines(std::ostream& out, const std::vector<sim::Record>& records, const std::optional<std::string>& stats);

/// Prints one line per event that reaches applications, then the statistics text when given and
/// the counts of events passed, dropped and posted.
void printAccount(std::ostream& out, const std::vector<sim::Record>& records, const std::optional<std::string>& stats);

}  // namespace coastwheel::replay
