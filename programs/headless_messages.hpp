#pragma once
// What --headless says on standard output: one line for each device it takes, once that it is
// ready, and for a second start that the first one runs.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace coastwheel {

/// A device name as a terminal may show it: control characters (a name is the device's own
/// text) become '?', so that a name cannot move the cursor or rewrite what was printed.
inline std::string printableName(std::string_view name) {
    std::string text;
    for (const char c : name) text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return text;
}

/// `taking "NAME" (event5) — mirror event7` for a grabbed device; a touchpad, which has no
/// mirror, is read without grabbing.
inline std::string takenDeviceLine(std::string_view name, std::string_view node, std::string_view mirrorNode) {
    const std::string quoted = "\"" + printableName(name) + "\" (" + std::string(node) + ")";
    if (mirrorNode.empty()) return "reading " + quoted + " without grabbing it";
    return "taking " + quoted + " \u2014 mirror " + std::string(mirrorNode);
}

/// `leaving "NAME" (event5) alone: ...` for a device the user switched off, at start or when a
/// taken one is given back for it.
inline std::string leftAloneLine(std::string_view name, std::string_view node) {
    return "leaving \"" + printableName(name) + "\" (" + std::string(node) +
           ") alone: it is switched off in the settings (excludeddevices)";
}

/// Said once the devices present at start have been looked at.
inline std::string readyLine(std::string_view displayName, std::size_t taken, std::string_view executable) {
    const std::string name(displayName);
    if (taken == 0)
        return name + " is ready, but has taken no device yet: it takes a mouse or touchpad once it is plugged in "
                      "(what keeps one from being taken: " + std::string(executable) + " --doctor). Stop it with Ctrl+C.";
    return name + " is ready: " + std::to_string(taken) + (taken == 1 ? " device" : " devices") +
           " taken. Stop it with Ctrl+C.";
}

/// Said by a second start, which then ends with status 1.
inline std::string alreadyRunningLine(std::string_view displayName, std::optional<int> pid) {
    return std::string(displayName) + " is already running" + (pid ? " (pid " + std::to_string(*pid) + ")" : "") +
           ", so this start ends; stop that one first to start it again.";
}

}  // namespace coastwheel
