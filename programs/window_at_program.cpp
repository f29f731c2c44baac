/*
 * Asks a window lookup about one point and prints the answer as a single line. The lookup is first
 * checked for being unavailable, then given time to become ready, and only then asked. Titles and
 * application ids pass through the quoting function on their way out.
 */
#include "programs/window_at_program.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/linux/session/session_window_lookup.hpp"

namespace coastwheel {
namespace {

// What a back end that is told the layout may take to tell it the first time.
constexpr std::chrono::milliseconds kFirstReportWait{3000};

// Default stream formatting keeps six significant digits and drops trailing zeros: 100.0 prints as
// 100, 12.5 as 12.5.
std::string coordinate(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

std::string quotedTitle(const std::string& title) {
    std::string quoted = "\"";
    for (const char c : title) {
        // Where `char` is signed, a UTF-8 byte such as 0xc3 would be negative and pass the `<
        // 0x20` test; unsigned, it is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            // Four characters and the terminating null: a newline becomes `\x0a`.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

int printWindowAt(linux_platform::WindowLookup& lookup, platform::Point point, std::ostream& out) {
    const std::string where = " at " + coordinate(point.x) + "," + coordinate(point.y) + " (" + lookup.name() + ")";
    // Tested before the wait, so an unavailable lookup is reported without waiting for it.
    if (const auto reason = lookup.unavailable()) {
        out << "no answer" << where << ": " << linux_platform::sameWindowCheckUnavailable(*reason) << '\n';
        return 0;
    }
    lookup.waitUntilReady(kFirstReportWait);
    const auto answer = lookup.windowAt(point);
    if (!answer) {
        out << "no answer" << where << ": " << lookup.whyNoAnswer() << '\n';
    } else if (answer->number == 0) {
        // Number 0 is a real answer, that no window is there; an empty `answer` means the lookup
        // could not tell.
        out << "no window" << where << '\n';
    } else {
        out << "window " << answer->number;
        if (answer->title) out << ' ' << quotedTitle(*answer->title);
        if (!answer->application.empty()) out << " (application " << quotedTitle(answer->application) << ')';
        out << where;
        // Said, so that no one takes the missing title for an untitled window.
        if (!answer->title) out << "; the " << lookup.name() << " tells no window titles";
        out << '\n';
    }
    return 0;
}

int runWindowAt(platform::Point point, std::ostream& out) {
    const auto lookup = linux_platform::openSessionWindowLookup(nullptr);
    return printWindowAt(*lookup, point, out);
}

}  // namespace coastwheel
