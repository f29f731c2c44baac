/*
 * Turns simulation records into printed lines, either one JSON object per record or an aligned
 * text account. A record goes through print to one of two formatters, which return nothing for the
 * kinds that are left out. In account mode it is also counted on the way, and finish writes those
 * totals, so finish belongs after the last print. The two functions at the end run the same
 * printer over a complete list.
 */
#include "programs/replay/replay_output.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace coastwheel::replay {

using platform::Axis;

namespace {

/// Milliseconds, rounded to the microsecond so that timer arithmetic in nanoseconds reads cleanly.
double milliseconds(sim::SimTime time) {
    // Dividing by 1000 gives microseconds, which are rounded before the second division: 1234567
    // becomes 1234.567, then 1235, then 1.235 ms.
    return std::round(static_cast<double>(time.count()) / 1000.0) / 1000.0;
}

bool isGesture(const sim::Record& record) { return record.event.type() == platform::EventType::gesture; }

bool isScroll(const sim::Record& record) { return record.event.type() == platform::EventType::scroll; }

/// A record as a line of --jsonl, or nothing for what it leaves out: events that are neither
/// scrolls nor gestures, and the records of the tap and of notifications.
std::optional<nlohmann::ordered_json> jsonLineOf(const sim::Record& record) {
    // The ordered type keeps keys as they were inserted, so a line starts with t and kind. A line
    // begun for a record that is left out is simply discarded.
    nlohmann::ordered_json line;
    line["t"] = milliseconds(record.time);
    const auto& event = record.event;
    switch (record.kind) {
    case sim::RecordKind::pass:
        if (isGesture(record)) {
            line["kind"] = "gesture";
            line["touches"] = event.touchingCount();
            return line;
        }
        // Gestures have returned above, so this drops other passed events, such as buttons, that
        // carry no scroll deltas.
        if (!isScroll(record)) return std::nullopt;
        line["kind"] = "pass";
        line["axis1"] = event.delta(Axis::vertical);
        line["axis2"] = event.delta(Axis::horizontal);
        line["axis3"] = event.delta(Axis::third);
        return line;
    case sim::RecordKind::drop:
        if (!isScroll(record)) return std::nullopt;
        line["kind"] = "drop";
        return line;
    // Posted records are taken without looking at the event type, and count does the same, so
    // lines and total agree.
    case sim::RecordKind::post:
        line["kind"] = "post";
        line["axis1"] = event.delta(Axis::vertical);
        line["axis2"] = event.delta(Axis::horizontal);
        line["axis3"] = event.delta(Axis::third);
        line["x"] = event.location().x;
        line["y"] = event.location().y;
        return line;
    case sim::RecordKind::observe:
        line["kind"] = "observe";
        line["axis1"] = event.delta(Axis::vertical);
        line["axis2"] = event.delta(Axis::horizontal);
        return line;
    case sim::RecordKind::tapEnabled:
    case sim::RecordKind::notification:
        break;
    }
    return std::nullopt;
}

/// A record as a line of the account, or nothing for what it leaves out: drops (only counted),
/// events that are neither scrolls nor gestures, and the records of the tap and of notifications.
std::optional<std::string> accountLineOf(const sim::Record& record) {
    // Wide enough for the longest line, the posted one: %g prints at most 13 characters, so its
    // five values take up to 65 beside the fixed text and the time. A new field must keep within
    // this size, since snprintf would cut the line and lose its line break.
    char line[200];
    const auto& event = record.event;
    const double t = milliseconds(record.time);
    switch (record.kind) {
    case sim::RecordKind::pass:
        if (isGesture(record)) {
            std::snprintf(line, sizeof line, "%10.3f ms  gesture  %d touching\n", t, event.touchingCount());
            return line;
        }
        if (!isScroll(record)) return std::nullopt;
        std::snprintf(line, sizeof line, "%10.3f ms  pass     axis1 %g  axis2 %g  axis3 %g\n", t, event.delta(Axis::vertical),
                      event.delta(Axis::horizontal), event.delta(Axis::third));
        return line;
    case sim::RecordKind::post:
        std::snprintf(line, sizeof line, "%10.3f ms  post     axis1 %g  axis2 %g  axis3 %g  at (%g, %g)\n", t,
                      event.delta(Axis::vertical), event.delta(Axis::horizontal), event.delta(Axis::third), event.location().x,
                      event.location().y);
        return line;
    case sim::RecordKind::observe:
        std::snprintf(line, sizeof line, "%10.3f ms  observe  axis1 %g  axis2 %g\n", t, event.delta(Axis::vertical),
                      event.delta(Axis::horizontal));
        return line;
    case sim::RecordKind::drop:
    case sim::RecordKind::tapEnabled:
    case sim::RecordKind::notification:
        break;
    }
    return std::nullopt;
}

}  // namespace

// May be called again and again: lines go straight to the stream and just the counters carry over
// between batches. JSON mode skips counting because its summary holds no totals.
void ReplayPrinter::print(const std::vector<sim::Record>& records) {
    for (const auto& record : records) {
        if (jsonLines_) {
            if (const auto line = jsonLineOf(record)) out_ << line->dump() << '\n';
            continue;
        }
        // Counted before formatting, since a dropped scroll gives no account line but still
        // belongs in the total.
        count(record);
        if (const auto line = accountLineOf(record)) out_ << *line;
    }
}

// Passed and dropped count scrolls alone, so a passed gesture prints a line in the account without
// raising a total.
void ReplayPrinter::count(const sim::Record& record) {
    switch (record.kind) {
    case sim::RecordKind::pass:
        if (isScroll(record)) ++passed_;
        break;
    case sim::RecordKind::drop:
        if (isScroll(record)) ++dropped_;
        break;
    case sim::RecordKind::post:
        ++posted_;
        break;
    case sim::RecordKind::observe:
        ++observed_;
        break;
    case sim::RecordKind::tapEnabled:
    case sim::RecordKind::notification:
        break;
    }
}

// The counters are not reset here, so one printer serves one replay.
void ReplayPrinter::finish(const std::optional<std::string>& stats) {
    if (jsonLines_) {
        nlohmann::ordered_json summary;
        summary["kind"] = "summary";
        if (stats) summary["stats"] = *stats;
        // dump escapes line breaks inside the statistics text, which keeps the summary on a single
        // line.
        out_ << summary.dump() << '\n';
        return;
    }
    if (stats) out_ << *stats << '\n';
    out_ << passed_ << " scroll events passed on, " << dropped_ << " dropped, " << posted_ << " posted";
    // Only touchpad replays in hold mode observe; other accounts read as before.
    if (observed_ > 0) out_ << ", " << observed_ << " observed from the touchpad";
    out_ << ".\n";
}

void printJsonLines(std::ostream& out, const std::vector<sim::Record>& records, const std::optional<std::string>& stats) {
    ReplayPrinter printer(out, true);
    printer.print(records);
    printer.finish(stats);
}

void printAccount(std::ostream& out, const std::vector<sim::Record>& records, const std::optional<std::string>& stats) {
    ReplayPrinter printer(out, false);
    printer.print(records);
    printer.finish(stats);
}

}  // namespace coastwheel::replay
