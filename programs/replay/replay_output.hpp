#pragma once
// What a replay prints: one JSON object per line, or a short account for people.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.hpp"

namespace coastwheel::replay {

/// Prints a replay's records as they come, in batches, and its last lines at the end: what
/// printJsonLines or printAccount print for all the records at once.
class ReplayPrinter {
public:
    ReplayPrinter(std::ostream& out, bool jsonLines) : out_(out), jsonLines_(jsonLines) {}
    /// The next records, in the order they were made.
    void print(const std::vector<sim::Record>& records);
    /// The summary line, or the statistics text and the counts.
    void finish(const std::optional<std::string>& stats);

private:
    /// Counts a record for the account's last line.
    void count(const sim::Record& record);

    std::ostream& out_;
    bool jsonLines_;
    long passed_ = 0;
    long dropped_ = 0;
    long posted_ = 0;
    long observed_ = 0;
};

/// Prints one line per scroll event passed on, dropped or posted and per gesture frame, then a
/// summary line; `stats` appears in the summary only when given.
void printJsonLines(std::ostream& out, const std::vector<sim::Record>& records, const std::optional<std::string>& stats);

/// Prints one line per event that reaches applications, then the statistics text when given and
/// the counts of events passed, dropped and posted.
void printAccount(std::ostream& out, const std::vector<sim::Record>& records, const std::optional<std::string>& stats);

}  // namespace coastwheel::replay
