#pragma once
// The --window-at mode: what this session's window lookup answers for one point, for people
// who wonder why momentum stopped, and for tests.

#include <ostream>
#include <string>

#include "platform/linux/session/window_lookup.hpp"

namespace coastwheel {

/// A window title (or application id) as one safe line: in double quotes, with quotes,
/// backslashes and control characters escaped, so that a title cannot end the line or drive the
/// terminal.
std::string quotedTitle(const std::string& title);

/// Prints one line: `window N "TITLE" (application "APP") at X,Y (BACK END)` (the application
/// left out where not known; where the back end tells no titles, no title and
/// `…(BACK END); the BACK END tells no window titles`), `no window at X,Y (BACK END)`, or
/// `no answer at X,Y (BACK END): REASON`. Returns 0: every answer, none included, is one.
int printWindowAt(linux_platform::WindowLookup& lookup, platform::Point point, std::ostream& out);

/// Asks the lookup of the session this process runs in.
int runWindowAt(platform::Point point, std::ostream& out);

}  // namespace coastwheel
