#include "platform/linux/doctor/status_report.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>

namespace coastwheel::linux_platform::doctor {
namespace {

bool hasWheel(const DeviceDescription& device) {
    return device.hasEvent(EV_REL, REL_WHEEL) || device.hasEvent(EV_REL, REL_HWHEEL) ||
           device.hasEvent(EV_REL, REL_WHEEL_HI_RES) || device.hasEvent(EV_REL, REL_HWHEEL_HI_RES);
}

bool movesAPointer(const DeviceDescription& device) {
    return device.hasEvent(EV_REL, REL_X) || device.hasEvent(EV_KEY, BTN_LEFT);
}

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

}  // namespace

std::vector<StatusLine> statusLines(const SystemFacts& system, const DeviceSelectionRules& rules, const Finding& tray,
                                    const std::vector<std::string>& problems) {
    const Finding uinput = checkUinput(system.uinput, !system.uinputAccessRules.empty(), system.login);
    const Finding unreadable = checkPointerDevices(system.devices, rules, !system.udevRules.empty(), system.login);
    std::vector<StatusLine> taken;
    std::vector<StatusLine> leftAlone;
    for (const InputDeviceFacts& device : system.devices) {
        // Our own devices are not the user's.
        if (isOwnMirror(device.phys) || device.name == kOwnScrollDeviceName) continue;
        const std::string label = "\"" + device.name + "\" (" + device.node + ")";
        const DeviceHandling handling = selectDevice(device.description, device.phys, rules);
        if (handling == DeviceHandling::leaveAlone) {
            if (hasWheel(device.description))
                leftAlone.push_back({true, label + ": left alone: it has the keys of a keyboard, which are not ours to read", {}});
            else if (movesAPointer(device.description))
                leftAlone.push_back({true, label + ": left alone: it has no scroll wheel", {}});
            continue;
        }
        const bool wheel = handling == DeviceHandling::grab;
        const std::string kind = wheel ? "wheel" : "touchpad";
        if (!device.readable) {
            taken.push_back({false, label + ": " + kind + ", not taken: " + device.node + " cannot be read by you", unreadable.fix});
            continue;
        }
        if (wheel && !uinput.ok) {
            taken.push_back({false, label + ": wheel, not taken: no mirror can be made (see /dev/uinput)", uinput.fix});
            continue;
        }
        const auto holder = std::find_if(system.holders.begin(), system.holders.end(), [&](const NodeHolder& one) {
            return one.node == device.node && !isDesktopInputReader(one.command);
        });
        if (wheel && holder != system.holders.end()) {
            taken.push_back({false, label + ": wheel, not taken: " + holder->command + " (pid " +
                                        std::to_string(holder->pid) + ") holds it",
                             "stop it, or leave the device out of its configuration: kill " + std::to_string(holder->pid)});
            continue;
        }
        taken.push_back({true, label + ": " + kind + (wheel ? ", taken" : ", read (its scrolling stays the desktop's)"), {}});
    }
    std::vector<StatusLine> lines = std::move(taken);
    if (lines.empty()) lines.push_back({false, "No mouse with a scroll wheel and no touchpad found", unreadable.fix});
    lines.insert(lines.end(), leftAlone.begin(), leftAlone.end());
    lines.push_back({uinput.ok, "/dev/uinput: " + uinput.detail, uinput.fix});
    lines.push_back({tray.ok, "Tray: " + tray.detail, tray.fix});
    for (const std::string& problem : problems) lines.push_back({false, problem, {}});
    return lines;
}

std::string statusHtml(const std::vector<StatusLine>& lines) {
    std::string html;
    for (const StatusLine& line : lines) {
        html += line.ok ? "<div>&#x2714; " : "<div><b>&#x26A0;</b> ";
        html += escaped(line.text);
        if (!line.fix.empty()) html += "<br/>&nbsp;&nbsp;&nbsp;&nbsp;<i>Fix:</i> <code>" + escaped(line.fix) + "</code>";
        html += "</div>";
    }
    return html;
}

}  // namespace coastwheel::linux_platform::doctor
