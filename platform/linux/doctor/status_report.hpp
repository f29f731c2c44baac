#pragma once
// What the settings window's Status part says: the devices the tap takes, the devices it sees
// but does not take and why, /dev/uinput, the tray and the problems met while running, each
// thing that is wrong with the fix --doctor gives for it. Pure functions over the facts --doctor
// gathers, so the window and --doctor never disagree.

#include <string>
#include <vector>

#include "platform/linux/doctor/doctor_checks.hpp"
#include "platform/linux/doctor/doctor_facts.hpp"

namespace coastwheel::linux_platform::doctor {

struct StatusLine {
    bool ok = false;
    std::string text;
    /// The command that fixes it; empty when ok or nothing can be run.
    std::string fix;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

/// The lines, in this order: one per device the tap would take (wheel or touchpad, taken or
/// not and why), one per pointer device left alone and why, /dev/uinput, the tray (as checkTray
/// finds it), then one per problem reported since the start.
std::vector<StatusLine> statusLines(const SystemFacts& system, const DeviceSelectionRules& rules, const Finding& tray,
                                    const std::vector<std::string>& problems);

/// One step of a fix as a person reads it: what to do in words, or a command to copy whole.
struct FixStep {
    std::string words;
    std::string command;
    friend bool operator==(const FixStep&, const FixStep&) = default;
};

/// A fix as --doctor writes it on one line ("words: command, then words   (aside: command)")
/// cut into its steps, each command whole and on its own (commands joined by "; " apart).
std::vector<FixStep> fixSteps(const std::string& fix);

/// The lines as rich text for a label: a mark and the text, then the fix's steps under it, each
/// command on a line of its own that never wraps, so that a copy of it is the whole command.
std::string statusHtml(const std::vector<StatusLine>& lines);

}  // namespace coastwheel::linux_platform::doctor
