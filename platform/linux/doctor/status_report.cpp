/*
 * Turns system facts and findings into lines for a window, then into HTML. statusLines decides
 * what is said about each device and lets a line carry its fix as one string of prose and
 * commands. statusHtml passes that string to fixSteps, which cuts it into words and commands by
 * its punctuation. The separators ", then ", "; ", ": " and a closing aside in parentheses are
 * therefore a small syntax that the writers of fixes have to keep to.
 */
#include "platform/linux/doctor/status_report.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace coastwheel::linux_platform::doctor {
namespace {

bool hasWheel(const DeviceDescription& device) {
    return device.hasEvent(EV_REL, REL_WHEEL) || device.hasEvent(EV_REL, REL_HWHEEL) ||
           device.hasEvent(EV_REL, REL_WHEEL_HI_RES) || device.hasEvent(EV_REL, REL_HWHEEL_HI_RES);
}

// Picks the devices worth explaining: one left alone that has neither a wheel nor one of these
// events gets no line at all.
bool movesAPointer(const DeviceDescription& device) {
    return device.hasEvent(EV_REL, REL_X) || device.hasEvent(EV_KEY, BTN_LEFT);
}

// Device names and commands may hold characters that HTML would read as markup.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

/// Whether the text starts with a command a fix asks the user to run.
bool startsWithCommand(std::string_view text) {
    // A fix whose program is not listed here is shown as a sentence, capitalised and with a full
    // stop, so a new program has to be added and the array's size raised with it.
    static constexpr std::array<std::string_view, 18> kCommands{
        "sudo",  "coastwheel", "gnome-extensions", "journalctl", "export", "kill",    "rm",      "mv",       "chmod",
        "chown", "dbus-run-session", "apt",         "systemctl",  "udevadm", "modprobe", "echo", "install", "dbus-send"};
    // Compares the whole first word, so "installed" is not taken for "install".
    const std::string_view first = text.substr(0, text.find(' '));
    return std::any_of(kCommands.begin(), kCommands.end(), [&](std::string_view command) {
        // coastwheel-defaults and the reduced programs count as coastwheel.
        return first == command || (command == "coastwheel" && first.rfind("coastwheel-", 0) == 0);
    });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
    // Full stops go too, because the callers of sentence() add their own ending.
    while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) != 0 || text.back() == '.'))
        text.remove_suffix(1);
    return text;
}

/// Cuts at each separator outside quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, std::string_view separator) {
    // For "echo 'a; b'; rm x" and the separator "; " this gives "echo 'a; b'" and "rm x". There is
    // at least one part, the whole text when nothing is cut. The parts are views into the text,
    // which fixSteps relies on when it compares their data pointers.
    std::vector<std::string_view> parts;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (text.compare(i, separator.size(), separator) == 0) {
            parts.push_back(text.substr(start, i - start));
            start = i + separator.size();
            // The loop's increment then lands on the first character after the separator.
            i = start - 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

void addCommands(std::vector<FixStep>& steps, std::string_view commands) {
    for (std::string_view command : splitOutsideQuotes(commands, "; ")) {
        command = trimmed(command);
        if (!command.empty()) steps.push_back({{}, std::string(command)});
    }
}

std::string sentence(std::string_view words) {
    std::string out(trimmed(words));
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

/// One step: a command, words that end in a command ("on GNOME: sudo apt …"), or words alone,
/// each with a trailing aside in parentheses as steps of its own.
void addStep(std::vector<FixStep>& steps, std::string_view step) {
    // "on GNOME: sudo apt install x (needs a restart)" becomes the words "On GNOME:", the command
    // "sudo apt install x" and the words "Needs a restart.". The aside is cut off first, as it
    // would otherwise end up inside the command, and goes through this function again because it
    // may hold a command itself.
    step = trimmed(step);
    if (step.rfind("then ", 0) == 0) step.remove_prefix(5);
    if (step.empty()) return;
    std::string_view aside;
    // "words (needs the udev rule)" or "command (without one: command)": the aside comes after.
    if (const auto open = step.rfind(" ("); open != std::string_view::npos && step.back() == ')') {
        aside = step.substr(open + 2, step.size() - open - 3);
        step = trimmed(step.substr(0, open));
    }
    if (startsWithCommand(step)) {
        addCommands(steps, step);
    } else if (const auto colon = step.find(": "); colon != std::string_view::npos && startsWithCommand(step.substr(colon + 2))) {
        steps.push_back({sentence(step.substr(0, colon)) + ":", {}});
        addCommands(steps, step.substr(colon + 2));
    } else {
        steps.push_back({sentence(step) + ".", {}});
    }
    if (!aside.empty()) addStep(steps, aside);
}

}  // namespace

std::vector<FixStep> fixSteps(const std::string& fix) {
    std::vector<FixStep> steps;
    std::string_view rest(fix);
    // "main   (aside)": the aside is a way of its own, after the main one.
    std::string_view aside;
    // Has to come before addStep, which would take the same parentheses for an aside of the last
    // step. Three spaces set the two kinds apart.
    if (const auto open = rest.find("   ("); open != std::string_view::npos) {
        aside = rest.substr(open + 4);
        if (!aside.empty() && aside.back() == ')') aside.remove_suffix(1);
        rest = rest.substr(0, open);
    }
    for (std::string_view part : splitOutsideQuotes(rest, ", then ")) {
        // "sudo x, log out and in" is cut into "sudo x" and " and in".
        for (std::string_view step : splitOutsideQuotes(part, ", log out")) {
            // The cut took "log out" away from the step that starts with it.
            if (step.data() != part.data()) {
                // A piece that does not begin where the part begins follows a cut, so the lost
                // words are put back, giving "Log out and in.". The temporary string may go
                // afterwards, since the steps hold copies.
                addStep(steps, std::string("log out") + std::string(step));
                continue;
            }
            addStep(steps, step);
        }
    }
    if (!aside.empty()) {
        for (std::string_view part : splitOutsideQuotes(aside, ", then ")) addStep(steps, part);
    }
    return steps;
}

std::vector<StatusLine> statusLines(const SystemFacts& system, const DeviceSelectionRules& rules, const Finding& tray,
                                    const std::vector<std::string>& problems) {
    const Finding uinput = checkUinput(system.uinput, !system.uinputAccessRules.empty(), system.login);
    // Asked for its fix alone, which serves each unreadable device and the case where no device is
    // found.
    const Finding unreadable = checkPointerDevices(system.devices, rules, !system.udevRules.empty(), system.login);
    std::vector<StatusLine> taken;
    std::vector<StatusLine> leftAlone;
    for (const InputDeviceFacts& device : system.devices) {
        // Our own devices are not the user's.
        if (isOwnMirror(device.phys) || device.name == kOwnScrollDeviceName) continue;
        const std::string label = "\"" + device.name + "\" (" + device.node + ")";
        const DeviceHandling handling = selectDevice(device.description, device.phys, rules);
        if (handling == DeviceHandling::leaveAlone) {
            // Also asks what would happen with the switch on, so that a device that would be left
            // alone anyway is given its real reason and not the switch.
            if (switchedOff(device.description, rules) &&
                handlingWhenSwitchedOn(device.description, device.phys, rules) != DeviceHandling::leaveAlone)
                leftAlone.push_back({true, label + ": left alone: switched off here, its events reach the desktop untouched", {}});
            else if (hasWheel(device.description))
                leftAlone.push_back({true, label + ": left alone: it has the keys of a keyboard, which are not ours to read", {}});
            else if (movesAPointer(device.description))
                leftAlone.push_back({true, label + ": left alone: it has no scroll wheel", {}});
            continue;
        }
        const bool wheel = handling == DeviceHandling::grab;
        const std::string kind = wheel ? "wheel" : "touchpad";
        // The obstacles are tested in turn and the first one ends the device's turn, so each
        // device gets one line and one fix. The two tests after this one apply to wheels alone,
        // since a touchpad is read and not grabbed.
        if (!device.readable) {
            taken.push_back({false, label + ": " + kind + ", not taken: " + device.node + " cannot be read by you", unreadable.fix});
            continue;
        }
        if (wheel && !uinput.ok) {
            taken.push_back({false, label + ": wheel, not taken: Coastwheel cannot make its virtual mouse (see /dev/uinput below)", uinput.fix});
            continue;
        }
        const auto holder = std::find_if(system.holders.begin(), system.holders.end(), [&](const NodeHolder& one) {
            return one.node == device.node && !isDesktopInputReader(one.command);
        });
        if (wheel && holder != system.holders.end()) {
            // The fix keeps to the form fixSteps expects: for pid 42 it becomes "Stop it, or leave
            // the device out of its configuration:" and the command "kill 42".
            taken.push_back({false, label + ": wheel, not taken: " + holder->command + " (pid " +
                                        std::to_string(holder->pid) + ") holds it",
                             "stop it, or leave the device out of its configuration: kill " + std::to_string(holder->pid)});
            continue;
        }
        taken.push_back({true, label + ": " + kind + (wheel ? ", taken" : ", read (its scrolling stays the desktop's)"), {}});
    }
    std::vector<StatusLine> lines = std::move(taken);
    // Tested before the devices left alone are added, so the notice also appears when those are
    // the only ones.
    if (lines.empty()) lines.push_back({false, "No mouse with a scroll wheel and no touchpad found", unreadable.fix});
    lines.insert(lines.end(), leftAlone.begin(), leftAlone.end());
    // In the words of someone at the window: what it means for their scrolling and their icon.
    const std::string uinputText = uinput.ok ? "present and writable"
                                   : system.uinput.exists
                                       ? "there, but you may not use it, so Coastwheel cannot make its virtual mouse and scrolling passes unchanged"
                                       : "missing, so Coastwheel cannot make its virtual mouse and scrolling passes unchanged";
    lines.push_back({uinput.ok, "/dev/uinput: " + uinputText, uinput.fix});
    // Uses the finding's ok and fix but not its detail, which is replaced by words about the icon.
    lines.push_back({tray.ok,
                     tray.ok ? "Tray: the icon is in the desktop's tray"
                             : "Tray: this desktop shows no tray, so the icon cannot show; this window is the way in",
                     tray.fix});
    for (const std::string& problem : problems) lines.push_back({false, problem, {}});
    return lines;
}

std::string statusHtml(const std::vector<StatusLine>& lines) {
    std::string html;
    for (const StatusLine& line : lines) {
        html += line.ok ? "<div>&#x2714; " : "<div><b>&#x26A0;</b> ";
        html += escaped(line.text);
        html += "</div>";
        if (line.fix.empty()) continue;
        // Words wrap as the window's width allows; a command never does.
        for (const FixStep& step : fixSteps(line.fix)) {
            // A step has either a command or words, never both, so one test is enough to choose
            // the form.
            if (!step.command.empty())
                html += "<pre style=\"margin-left: 24px; margin-top: 2px; margin-bottom: 2px\">" + escaped(step.command) + "</pre>";
            else
                html += "<div style=\"margin-left: 24px\">" + escaped(step.words) + "</div>";
        }
    }
    return html;
}

}  // namespace coastwheel::linux_platform::doctor
