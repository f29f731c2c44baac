/*
 * Turns facts gathered beforehand about the machine, the login session and the settings file into
 * findings: a subject, a verdict, a detail text and, on failure, a command that helps. The checks
 * take what they judge as arguments and keep nothing between calls, so each can be run alone on
 * made-up facts. They are tied together by their wording, though: several fixes send the reader to
 * another finding "above" or "below", so the caller has to list uinput before uinput access,
 * pointer devices before the udev rule, and the session bus and display before the tray.
 * printFindings then writes the list in the order it is given.
 */
#include "platform/linux/doctor/doctor_checks.hpp"

#include "settings/setting_keys.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <variant>

#include "platform/linux/input/wheel_acceleration.hpp"
#include "settings/near_miss.hpp"
#include "settings/settings_table.hpp"

namespace coastwheel::linux_platform::doctor {
namespace fs = std::filesystem;

namespace {

// Reloading makes udev read the rule files again but leaves existing nodes as they are; the
// trigger replays their events so that the new rules reach them. The misc subsystem is named
// because /dev/uinput is a misc device, not an input one.
constexpr const char* kReloadRules =
    "sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=input --subsystem-match=misc";
// Spells out the same two udevadm commands as kReloadRules inside its own literal, so a change to
// the subsystems there has to be made here as well.
constexpr const char* kInstallRule =
    "sudo apt install --reinstall ./coastwheel_*.deb   (from a source tree: sudo install -m 644 "
    "packaging/udev/70-coastwheel.rules /etc/udev/rules.d/ && sudo udevadm control --reload-rules && "
    "sudo udevadm trigger --subsystem-match=input --subsystem-match=misc)";

/// Why the rules' seat grant cannot reach this session; empty when it is at a seat.
std::string withoutSeat(const LoginFacts& login) {
    // The first reason that holds is the one given. The order also protects the last test:
    // sessionId is dereferenced there, which is valid only once the line before has ruled out an
    // absent one.
    if (!login.logind) return "logind is not running here";
    if (!login.sessionId) return "this shell is in no logind session (XDG_SESSION_ID is unset or unknown: su, sudo -i, a container)";
    if (login.seat.empty()) return "session " + *login.sessionId + " has no seat (ssh, or a console without one)";
    return {};
}

/// What follows a rule that is in place: it is applied now, and reaches the user at the seat.
std::string afterTheRule(const LoginFacts& login) {
    // An empty reason proves that login.seat is not empty, so the first text can name the seat.
    // With a reason, reloading rules would change nothing for this user, so the advice is to start
    // from another session instead.
    const std::string why = withoutSeat(login);
    if (why.empty()) return std::string(kReloadRules) + ", then log out and in again at " + login.seat + " if it is still not yours";
    return "the rules give access to the user logged in at the machine's seat, and " + why +
           ": start Coastwheel from your desktop session at the machine (what else does it: "
           "/usr/share/doc/coastwheel/README.md, \"Privileges\")";
}

/// A word for a POSIX shell, so a printed command can be pasted whatever the path holds.
std::string shellQuote(std::string_view text) {
    // A listed character means nothing special to a shell in these positions, so such words stay
    // unquoted and readable. Empty text is not plain: it has to become '' or the argument would
    // vanish from the command. The ranges are compared by hand, which keeps the answer independent
    // of the locale.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
               c == '-' || c == '_' || c == '+' || c == ':' || c == '@' || c == ',' || c == '=';
    });
    if (plain) return std::string(text);
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// The switch has no default, so a compiler can warn when a handling is added without a text. The
// return after it covers a value that is none of the enumerators.
const char* handlingText(DeviceHandling handling) {
    switch (handling) {
    case DeviceHandling::grab:
        return "grabbed and mirrored";
    case DeviceHandling::readWithoutGrab:
        return "read without grabbing";
    case DeviceHandling::leaveAlone:
        return "left alone";
    }
    return "left alone";
}

// Gives for example /dev/input/event5 "Some Mouse"; the name is for reading only and is not quoted
// for a shell.
std::string deviceLabel(const InputDeviceFacts& device) { return device.node + " \"" + device.name + "\""; }

}  // namespace

// Compares the whole name, case included, so "xorg" or "sway-helper" does not match. The array
// size is written out: a name added to the list needs a larger number, and a number too large
// would leave empty entries that match an empty command.
bool isDesktopInputReader(std::string_view command) {
    static constexpr std::array<std::string_view, 14> kReaders{
        "Xorg", "X", "Xwayland", "gnome-shell", "kwin_wayland", "kwin_x11", "sway", "weston", "mutter",
        "Hyprland", "labwc", "wayfire", "systemd-logind", "systemd-udevd"};
    return std::find(kReaders.begin(), kReaders.end(), command) != kReaders.end();
}

// Tests existence before write access, since the two need different cures: a missing node wants
// the kernel module, an unwritable one wants permission. The verdict starts as failed and turns
// good only after both tests.
Finding checkUinput(const NodeFacts& uinput, bool accessRuleInstalled, const LoginFacts& login) {
    Finding finding{"/dev/uinput", false, {}, {}};
    if (!uinput.exists) {
        finding.detail = "does not exist, so no mirror can be made and scrolling passes unchanged";
        // With the access rule installed the module is loaded at every start anyway, so loading it
        // once now is enough; otherwise the package that brings both is offered.
        finding.fix = accessRuleInstalled
                          ? "sudo modprobe uinput   (coastwheel-uinput-access loads it at every start, from "
                            "/usr/lib/modules-load.d/coastwheel-uinput.conf)"
                          : "sudo apt install ./coastwheel-uinput-access_*.deb   (" + std::string(kPackagesFolderNote) +
                                "; it loads the module now and at every start)";
        return finding;
    }
    if (!uinput.writable) {
        finding.detail = "present but not writable by you, so no mirror can be made";
        // Without the rule the cure is left to checkUinputAccessRule, whose finding bears the
        // quoted subject; renaming that subject breaks this pointer.
        finding.fix = accessRuleInstalled ? afterTheRule(login) : "install the uinput access rule: see \"uinput access\" below";
        return finding;
    }
    finding.ok = true;
    finding.detail = "present and writable";
    return finding;
}

// Sorts the devices into used, switched off and irrelevant, then judges the counts. The verdict
// starts as good here and is withdrawn by a failing case.
Finding checkPointerDevices(const std::vector<InputDeviceFacts>& devices, const DeviceSelectionRules& rules,
                            bool udevRuleInstalled, const LoginFacts& login) {
    Finding finding{"pointer devices", true, {}, {}};
    int used = 0;
    int off = 0;
    std::string offDetail;
    std::vector<std::string> unreadable;
    for (const auto& device : devices) {
        const DeviceHandling handling = selectDevice(device.description, device.phys, rules);
        if (handling == DeviceHandling::leaveAlone) {
            // Asks what would happen if the device were switched on. One that would be left alone
            // even then, whatever the settings say, is not the user's choice and is dropped
            // without a line; the others are counted and shown with the key and value that switch
            // them off.
            if (switchedOff(device.description, rules) &&
                handlingWhenSwitchedOn(device.description, device.phys, rules) != DeviceHandling::leaveAlone) {
                ++off;
                offDetail += "\n  " + deviceLabel(device) + ": left alone, switched off in the settings (" +
                             std::string(keys::excludedDevices) + ": " + deviceChoiceKey(device.description) + ")";
            }
            continue;
        }
        ++used;
        // The detail collects one line for each used device, readable or not. The cases at the end
        // put their heading in front of these lines, so nothing else may be written to it during
        // the loop.
        finding.detail += "\n  " + deviceLabel(device) + ": " + handlingText(handling) + ", " +
                          (device.readable ? "readable" : "NOT readable");
        if (!device.readable) unreadable.push_back(device.node);
    }
    // Has to come before the plain test for zero. With every usable device switched off the user
    // has what they asked for, so the finding stays good and does not tell them to connect a
    // mouse.
    if (used == 0 && off > 0) {
        finding.detail = "every one found is switched off in the settings:" + offDetail;
        return finding;
    }
    if (used == 0) {
        finding.ok = false;
        finding.detail = "no mouse with a scroll wheel and no touchpad found in /sys/class/input";
        finding.fix = "connect a mouse with a scroll wheel (without one, try: coastwheel --replay FILE.evemu)";
        return finding;
    }
    // The heading counts the unreadable devices but the list under it shows all used ones: with
    // three used and one unreadable it reads "1 of 3 cannot be read by you:" and three lines
    // follow, one marked NOT readable.
    if (!unreadable.empty()) {
        finding.ok = false;
        finding.detail = std::to_string(unreadable.size()) + " of " + std::to_string(used) +
                         " cannot be read by you:" + finding.detail + offDetail;
        // An installed rule leaves only its application or the seat as the cause, which
        // afterTheRule tells apart; a missing rule is the subject of checkUdevRule.
        finding.fix = udevRuleInstalled ? afterTheRule(login) : "install the udev rule: see \"udev rule\" below";
        return finding;
    }
    finding.detail = std::to_string(used) + " found, all readable:" + finding.detail + offDetail;
    return finding;
}

// Good only when both the rule and its helper are there. If both are missing the detail names just
// the rule, but the fix installs the two together. The failure concerns copied properties, so the
// text also says that scrolling goes on working.
Finding checkMirrorIdentity(const std::vector<fs::path>& rules, const fs::path& helper) {
    Finding finding{"mirror identity", false, {}, {}};
    if (!rules.empty() && !helper.empty()) {
        finding.ok = true;
        finding.detail = "installed: " + rules.front().string() + " with " + helper.string() +
                         "; mirrors take their mouse's bus, serial, hwdb settings and libinput device group";
        return finding;
    }
    finding.detail = std::string(rules.empty() ? "81-coastwheel-mirror.rules is in no rules folder"
                                               : "coastwheel-mirror-identity is in neither /usr/lib/udev nor /lib/udev") +
                     ", so mirrors lack their mouse's hwdb settings (MOUSE_DPI, MOUSE_WHEEL_CLICK_ANGLE, "
                     "ID_INPUT_TRACKBALL) and libinput device group; scrolling works";
    // The helper is installed before the rule, so that no reloaded rule refers to a program that
    // is not there yet. No trigger follows the reload; the restart at the end is what brings new
    // mirrors under the rule.
    finding.fix = "sudo apt install --reinstall ./coastwheel_*.deb   (from a source tree: sudo install -m 755 "
                  "build/tools/mirror_identity/coastwheel-mirror-identity /usr/lib/udev/ && sudo install -m 644 "
                  "packaging/udev/81-coastwheel-mirror.rules /etc/udev/rules.d/ && sudo udevadm control --reload-rules, "
                  "then restart Coastwheel)";
    return finding;
}

// Receives the places where the rule was found, and an empty list means it is not installed. It
// judges presence only; whether the devices can be read is settled by checkPointerDevices.
Finding checkUdevRule(const std::vector<fs::path>& found) {
    if (found.empty()) {
        return {"udev rule", false,
                "70-coastwheel.rules is in none of /usr/lib/udev/rules.d, /lib/udev/rules.d, /etc/udev/rules.d",
                kInstallRule};
    }
    std::string where;
    // Adds the separator before each path but the first, so two copies read "first, second" with
    // no comma left over.
    for (const auto& path : found) where += (where.empty() ? "" : ", ") + path.string();
    return {"udev rule", true,
            "installed: " + where +
                "; the user logged in at the seat may read the mice and touchpads (those with at most 8 keys) while "
                "logged in there",
            {}};
}

// Distinguishes a rule that is installed, access that comes from elsewhere, and no access at all.
// The first two are good, yet both still tell the user that write access to the node allows
// virtual keyboards. An installed rule counts as good even if the node is not writable;
// checkUinput reports that case.
Finding checkUinputAccessRule(const std::vector<fs::path>& found, const NodeFacts& uinput, const LoginFacts& login) {
    Finding finding{"uinput access", true, {}, {}};
    if (!found.empty()) {
        std::string where;
        for (const auto& path : found) where += (where.empty() ? "" : ", ") + path.string();
        finding.detail = "installed (package coastwheel-uinput-access): " + where +
                         "; the user logged in at the seat may write /dev/uinput while logged in there, and with it make "
                         "a virtual keyboard that types into any session, a root console included (remove the package "
                         "to take that back)";
        return finding;
    }
    // The aim is access, not the rule itself, so a node that is already writable needs no package
    // and the missing rule is no failure.
    if (uinput.writable) {
        finding.detail = "70-coastwheel-uinput-access.rules is not installed, but /dev/uinput is writable for you all the "
                         "same (root, or a rule or group of your own), which gives the same power to make a virtual "
                         "keyboard";
        return finding;
    }
    finding.ok = false;
    finding.detail = "70-coastwheel-uinput-access.rules is not installed, so /dev/uinput is not yours and no mirror can "
                     "be made; the grant it makes lets the seat user make a virtual keyboard too "
                     "(/usr/share/doc/coastwheel/README.md, \"Privileges\")";
    // Installing the rule is not enough for a session without a seat, so the reason from
    // withoutSeat is added as a second step. For a session at a seat it is empty and the fix ends
    // with the commands.
    const std::string why = withoutSeat(login);
    finding.fix = "sudo apt install ./coastwheel-uinput-access_*.deb   (" + std::string(kPackagesFolderNote) +
                  "; from a source tree: sudo install -m 644 packaging/udev/70-coastwheel-uinput-access.rules "
                  "/etc/udev/rules.d/ && " + std::string(kReloadRules) + ")" +
                  (why.empty() ? std::string() : "; then start Coastwheel from your desktop session at the machine, as " + why);
    return finding;
}

// Prepares both possible cures first, then goes from the harmless case to the failing ones. The
// address is dereferenced only after the test for an unset one has returned.
Finding checkSessionBus(const SessionFacts& session, const ProgramNames& names) {
    Finding finding{"session bus", false, {}, {}};
    // The export helps only where the user's bus is there and the variable names another.
    const std::string userBus = session.userBusSocket ? "unix:path=" + *session.userBusSocket : std::string();
    // An unset variable also counts as different. With the socket /run/user/1000/bus the address
    // becomes unix:path=/run/user/1000/bus; if the variable already holds just that, exporting it
    // again would change nothing, so the fix turns to starting from the desktop or in a private
    // bus.
    const bool exportHelps = session.userBusSocket && session.busAddress != userBus;
    const std::string ownBus = "dbus-run-session -- " + names.executable;
    const std::string fix = exportHelps ? "export DBUS_SESSION_BUS_ADDRESS=" + shellQuote(userBus) +
                                              "   (or start it in a bus of its own: " + ownBus + ")"
                                        : "start it from your desktop session, which has a bus, or in a bus of its own: " +
                                              ownBus;
    // The last condition keeps this leniency to sessions that have no bus to offer. Where the
    // user's bus exists and only the variable is missing, --headless too falls through to the
    // failure below, because one export mends it. A bus that is named but cannot be reached fails
    // in either mode.
    if (!session.busAddress && names.headless && !exportHelps) {
        // Without a desktop there is often no bus at all, and --headless runs well without one.
        finding.ok = true;
        finding.detail = "none (DBUS_SESSION_BUS_ADDRESS is not set): --headless runs without it, but follows settings "
                         "changed while it runs only on a bus (" + ownBus + " --headless gives it one)";
        return finding;
    }
    if (!session.busAddress) {
        finding.detail = "DBUS_SESSION_BUS_ADDRESS is not set, so settings changed while Coastwheel runs are not "
                         "followed and the settings window cannot be brought forward by a second start";
        finding.fix = fix;
        return finding;
    }
    if (!session.busProblem.empty()) {
        finding.detail = "DBUS_SESSION_BUS_ADDRESS=" + *session.busAddress + " cannot be connected to (" +
                         session.busProblem + ")";
        finding.fix = fix;
        return finding;
    }
    // Reached with an address and no recorded problem. An address that was not tried also passes,
    // and the text says so instead of claiming a connection.
    finding.ok = true;
    finding.detail = session.busChecked ? "connected to " + *session.busAddress
                                        : *session.busAddress + " (not a unix socket; not tried)";
    return finding;
}

Finding checkDisplay(const SessionFacts& session, const ProgramNames& names) {
    Finding finding{"display", false, {}, {}};
    const std::string fix = "start " + names.executable + " from your desktop session (without one: " + names.executable +
                            " --headless, checked with " + names.executable + " --doctor --headless)";
    // Past this test at least one variable is set, which guarantees that the two lists below are
    // not both empty.
    if (!session.x11Display && !session.waylandDisplay) {
        finding.detail = "neither DISPLAY nor WAYLAND_DISPLAY is set, so there is no tray icon or window";
        finding.fix = fix;
        return finding;
    }
    std::vector<std::string> missing;
    std::vector<std::string> present;
    // Only a socket found to be absent puts the variable among the missing; any other state counts
    // as present, so a display that could not be judged does not fail the check. The X display is
    // entered first and so leads either list.
    if (session.x11Display) {
        const std::string text = "DISPLAY=" + *session.x11Display;
        (session.x11SocketExists == false ? missing : present).push_back(text);
    }
    if (session.waylandDisplay) {
        const std::string text = "WAYLAND_DISPLAY=" + *session.waylandDisplay;
        (session.waylandSocketExists == false ? missing : present).push_back(text);
    }
    // One present display is enough, so a dead one beside it causes no failure and is not
    // mentioned. With none present, missing holds at least one entry and front() is valid.
    if (present.empty()) {
        finding.detail = missing.front() + " names a display whose socket does not exist (the server is not running)";
        finding.fix = fix;
        return finding;
    }
    finding.ok = true;
    finding.detail = present.front();
    for (std::size_t i = 1; i < present.size(); ++i) finding.detail += ", " + present[i];
    return finding;
}

// Each of the two tray facts has three states: found, looked for and not found, or not looked for.
// Comparing with true asks for the first, while the bare test asks only whether there is an answer
// at all.
Finding checkTray(const SessionFacts& session, const ProgramNames& names) {
    Finding finding{"tray", false, {}, {}};
    if (session.statusNotifierWatcher == true || session.xembedTray == true) {
        finding.ok = true;
        finding.detail = session.statusNotifierWatcher == true ? "org.kde.StatusNotifierWatcher is on the session bus"
                                                               : "an XEmbed tray owns _NET_SYSTEM_TRAY_S0";
        return finding;
    }
    // No answer from either side says nothing about a tray, so the user is sent to the causes
    // instead of being told to install one.
    if (!session.statusNotifierWatcher && !session.xembedTray) {
        finding.detail = "cannot be looked for without a session bus or an X display";
        finding.fix = "fix the session bus and the display above first";
        return finding;
    }
    // Here at least one side has answered, and each answer was no. Only sides that answered are
    // named: with a bus but no X display the text is "no StatusNotifierWatcher on the bus, so the
    // icon cannot show", and " and " appears only between two answers.
    finding.detail = std::string(session.statusNotifierWatcher ? "no StatusNotifierWatcher on the bus" : "") +
                     (session.statusNotifierWatcher && session.xembedTray ? " and " : "") +
                     (session.xembedTray ? "no XEmbed tray on the display" : "") + ", so the icon cannot show";
    finding.fix = "on GNOME: sudo apt install gnome-shell-extension-appindicator, then log out and in   (without a "
                  "tray: " + names.executable + " --headless)";
    return finding;
}

namespace {

/// The mirror of the device, when one is there.
const InputDeviceFacts* mirrorOf(const SystemFacts& system, const InputDeviceFacts& device) {
    // A mirror is not itself mirrored, so the search ends at once for one. For other devices both
    // the derived phys and the derived name must match. The result points into system.devices and
    // is valid only while that vector stays unchanged.
    if (isOwnMirror(device.phys)) return nullptr;
    const std::string phys = mirrorPhys(device.phys);
    const std::string name = mirrorName(device.name);
    const auto mirror = std::find_if(system.devices.begin(), system.devices.end(), [&](const InputDeviceFacts& known) {
        return known.phys == phys && known.name == name;
    });
    return mirror != system.devices.end() ? &*mirror : nullptr;
}

// Gives null for a node that is not among the known devices, and both callers skip such a holder.
// The pointer belongs to system.devices.
const InputDeviceFacts* deviceAt(const SystemFacts& system, const std::string& node) {
    const auto device = std::find_if(system.devices.begin(), system.devices.end(),
                                     [&](const InputDeviceFacts& known) { return known.node == node; });
    return device != system.devices.end() ? &*device : nullptr;
}

/// Coastwheel holds a device it has mirrored: the process holds /dev/uinput, and the mirror is there.
bool heldByCoastwheel(const SystemFacts& system, const NodeHolder& holder, const InputDeviceFacts& device) {
    // The binary search needs uinputHolders sorted in ascending order; an unsorted list could make
    // a running Coastwheel look like a foreign program. The two signs are taken together, without
    // establishing that this very process made the mirror.
    const bool uinput = std::binary_search(system.uinputHolders.begin(), system.uinputHolders.end(), holder.pid);
    return uinput && mirrorOf(system, device) != nullptr;
}

}  // namespace

// Walks the open device nodes and keeps those held by Coastwheel. No such holder gives no finding
// at all, since not running is neither good nor bad; a finding that is given is good and carries
// no fix.
std::optional<Finding> checkRunningCoastwheel(const SystemFacts& system) {
    std::vector<int> pids;
    std::string devices;
    for (const auto& holder : system.holders) {
        const InputDeviceFacts* device = deviceAt(system, holder.node);
        if (device == nullptr || !heldByCoastwheel(system, holder, *device)) continue;
        // A process that holds several devices appears once for each, so its pid is listed once
        // while every device gets its own line.
        if (std::find(pids.begin(), pids.end(), holder.pid) == pids.end()) pids.push_back(holder.pid);
        // The mirror can be dereferenced without a test because heldByCoastwheel has just found it
        // in the same unchanged list.
        devices += "\n  " + deviceLabel(*device) + ", mirrored as " + mirrorOf(system, *device)->node;
    }
    if (pids.empty()) return std::nullopt;
    std::string which;
    for (const int pid : pids) which += (which.empty() ? "pid " : ", pid ") + std::to_string(pid);
    return Finding{"running", true, "Coastwheel is running (" + which + ") and holds these devices:" + devices, {}};
}

// Looks for processes that could take a device's events away. The loop collects offenders in the
// detail, and the part after it adds the heading and the commands.
Finding checkOtherHolders(const SystemFacts& system, const DeviceSelectionRules& rules) {
    Finding finding{"other programs on the devices", true, {}, {}};
    std::vector<std::string> kills;
    for (const auto& holder : system.holders) {
        const InputDeviceFacts* device = deviceAt(system, holder.node);
        if (device == nullptr) continue;
        // Only devices that Coastwheel would grab matter here; for one that is left alone or read
        // without a grab, another program holding it open is no reason to fail.
        if (selectDevice(device->description, device->phys, rules) != DeviceHandling::grab) continue;
        if (isDesktopInputReader(holder.command) || heldByCoastwheel(system, holder, *device)) continue;
        finding.ok = false;
        finding.detail += "\n  " + holder.command + " (pid " + std::to_string(holder.pid) + ") holds " +
                          deviceLabel(*device) + " open";
        const std::string kill = "kill " + std::to_string(holder.pid);
        // A process holding two devices gives two detail lines but a single kill command.
        if (std::find(kills.begin(), kills.end(), kill) == kills.end()) kills.push_back(kill);
    }
    if (!finding.ok) {
        finding.detail = "a program that grabs a device first takes its events away from Coastwheel:" + finding.detail;
        finding.fix = "stop it, or leave the device out of its configuration: ";
        for (std::size_t i = 0; i < kills.size(); ++i) finding.fix += (i == 0 ? "" : "; ") + kills[i];
    } else {
        finding.detail = "none besides the desktop's own readers and Coastwheel itself";
    }
    // Added to a good and a bad result alike, because it limits both: processes that could not be
    // looked at may hold devices too. It does not change the verdict.
    if (system.uninspectedProcesses > 0) {
        finding.detail += "\n  (" + std::to_string(system.uninspectedProcesses) +
                          " processes of other users could not be looked at; run it with sudo to see them)";
    }
    return finding;
}

namespace {

/// What a check of the file's settings found: lines for the detail and commands for the fix.
struct SettingsProblems {
    // The two lists do not run in parallel: a problem without a command adds a line but no fix, so
    // they must not be matched by index.
    std::vector<std::string> lines;
    std::vector<std::string> fixes;
    void add(std::string line, std::string fix) {
        lines.push_back(std::move(line));
        if (!fix.empty()) fixes.push_back(std::move(fix));
    }
};

/// "coastwheel-defaults VERB DOMAIN ARGUMENTS" for this deliverable's domain.
std::string defaultsCommand(const ProgramNames& names, std::string_view verb, const std::string& arguments) {
    // Quotes the domain but pastes the arguments in as they are, since they may be several words;
    // callers have to quote anything in them that comes from the file.
    return "coastwheel-defaults " + std::string(verb) + " " + shellQuote(names.applicationId) + " " + arguments;
}

bool unreadable(const SettingsFileInspection& inspection, std::string_view key) {
    return std::any_of(inspection.unreadableValues.begin(), inspection.unreadableValues.end(),
                       [key](const auto& pair) { return pair.first == key; });
}

/// What a reader makes of a value outside the range, where the platform says so here.
std::string usedAs(const settings::Setting& setting, double number) {
    // Asks the functions that interpret these two settings instead of repeating their limits, so
    // the message follows when they change. The value is narrowed to float, the type it is handed
    // over in, before it is interpreted. Other settings get no remark.
    const auto stored = static_cast<float>(number);
    if (std::string_view(setting.key) == keys::wheelAcceleration)
        return " (used as " + settings::numberText(static_cast<double>(wheelAcceleration(true, stored))) + ")";
    if (std::string_view(setting.key) == keys::pixelsPerDetent)
        return " (used as " + settings::numberText(static_cast<double>(pixelsPerDetent(true, stored))) + ")";
    return {};
}

/// Groups that are a slip of [Settings]: the program reads none of their keys.
void findMisspeltGroups(const fs::path& file, const SettingsFileInspection& inspection, SettingsProblems& problems) {
    const std::string_view wanted[] = {kSettingsGroup};
    for (const std::string& group : inspection.groups) {
        const auto near = settings::nearMiss(group, wanted);
        if (!near) continue;
        // The group name goes into a sed pattern, where a dot, star or slash would change its
        // meaning, so a command is offered only for letters and digits and other names get the
        // message alone. A group Setings gives s/^\[Setings\]$/[Settings]/. The cast is needed
        // because isalnum is undefined for negative char values.
        const bool plain = std::all_of(group.begin(), group.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        problems.add("[" + group + "] is no group the program reads; did you mean [" + *near + "]?",
                     plain ? "sed -i 's/^\\[" + group + "\\]$/[" + *near + "]/' " + shellQuote(file.string())
                           : std::string());
    }
}

/// Keys of [Settings] that no program reads, with the setting each is a slip of.
void findUnknownKeys(const SettingsFileInspection& inspection, const ProgramNames& names, SettingsProblems& problems) {
    std::vector<std::string_view> known;
    for (const settings::Setting& setting : settings::kSettings) known.emplace_back(setting.key);
    for (const auto& [key, value] : inspection.values) {
        // A key found in the settings table is in order here; its value is judged by
        // findOutOfRange.
        if (settings::findSetting(key) != nullptr) continue;
        const auto near = settings::nearMiss(key, known);
        std::string fix = defaultsCommand(names, "delete", shellQuote(key));
        // With a likely intended key and a readable value, the setting is moved instead of lost: a
        // misspelt key holding true gives a delete of that key, then a write of the right key with
        // true. The && keeps the write from running if the delete failed. Otherwise only the
        // delete is offered.
        if (near && !unreadable(inspection, key)) {
            const double* number = std::get_if<double>(&value);
            const std::string text = number != nullptr ? settings::numberText(*number)
                                                       : (platform::boolFromValue(value) ? "true" : "false");
            fix += " && " + defaultsCommand(names, "write", *near + " " + text);
        }
        problems.add(key + " is no setting of any Coastwheel program" +
                         (near ? "; did you mean " + *near + "?" : std::string(", so it is left alone")),
                     fix);
    }
}

/// Numbers of the table's settings outside the values they take.
void findOutOfRange(const SettingsFileInspection& inspection, const ProgramNames& names, SettingsProblems& problems) {
    // Goes through the table rather than the file, so it sees known settings only and reports them
    // in table order whatever their order in the file.
    for (const settings::Setting& setting : settings::kSettings) {
        if (setting.type != settings::Type::number) continue;
        const auto found = inspection.values.find(setting.key);
        if (found == inspection.values.end() || unreadable(inspection, setting.key)) continue;
        const double* number = std::get_if<double>(&found->second);
        // A value stored as a boolean has no number to compare and is passed over here. For a
        // number outside the range the fix writes the default, not the nearest limit.
        if (number == nullptr || setting.range.contains(*number)) continue;
        problems.add(std::string(setting.key) + "=" + settings::numberText(*number) + " is out of range: it takes " +
                         settings::rangeText(setting) + usedAs(setting, *number),
                     defaultsCommand(names, "write", std::string(setting.key) + " " + settings::defaultText(setting)));
    }
}

}  // namespace

// The first three states each return from the switch; only a file that was parsed goes on to have
// its contents checked. A missing file is good, as the first start creates it.
Finding checkSettings(const fs::path& file, const SettingsFileInspection& inspection, const ProgramNames& names) {
    Finding finding{"settings", false, {}, {}};
    const std::string where = file.string();
    switch (inspection.state) {
    case SettingsFileInspection::State::missing:
        finding.ok = true;
        finding.detail = where + " does not exist yet; the first start writes the defaults there";
        return finding;
    case SettingsFileInspection::State::unreadable:
        finding.detail = where + " cannot be read (" + inspection.problem + ")";
        // The shell expands $(id -un) before sudo runs, so the file goes to the calling user and
        // not to root.
        finding.fix = "sudo chown \"$(id -un)\" " + shellQuote(where) + " && chmod 600 " + shellQuote(where);
        return finding;
    case SettingsFileInspection::State::unparsable:
        finding.detail = where + " cannot be parsed (" + inspection.problem + "); the next start renames it to " +
                         inspection.asidePath.string() + " and starts from the defaults";
        finding.fix = "correct the file by hand, or keep it aside now: mv " + shellQuote(where) + " " +
                      shellQuote(inspection.asidePath.string());
        return finding;
    case SettingsFileInspection::State::valid:
        break;
    }
    // The four passes share this collector, and the report keeps their order: unreadable values,
    // groups, unknown keys, ranges.
    SettingsProblems problems;
    for (const auto& [key, text] : inspection.unreadableValues)
        problems.add(key + "=" + text + " is neither true/false nor a number (read as false and 0)",
                     defaultsCommand(names, "delete", shellQuote(key)));
    findMisspeltGroups(file, inspection, problems);
    findUnknownKeys(inspection, names, problems);
    findOutOfRange(inspection, names, problems);
    if (problems.lines.empty()) {
        finding.ok = true;
        finding.detail = where + " reads well";
        return finding;
    }
    finding.detail = where + " has settings the program does not use as written:";
    for (const std::string& line : problems.lines) finding.detail += "\n  " + line;
    // Joined with semicolons, so one failing command does not stop the next. The fix stays empty
    // when no problem had a command, and printFindings then leaves its line out.
    for (const std::string& fix : problems.fixes) finding.fix += (finding.fix.empty() ? "" : "; ") + fix;
    return finding;
}

// Start at login being off is a choice and passes; what fails is an entry that exists but starts
// something other than this program.
Finding checkAutostart(const AutostartFacts& autostart) {
    Finding finding{"start at login", false, {}, {}};
    if (autostart.directory.empty()) {
        finding.detail = "there is no configuration folder (neither XDG_CONFIG_HOME nor HOME is an absolute path)";
        finding.fix = "export HOME=/home/\"$(id -un)\"";
        return finding;
    }
    // The target is optional, and an absent one does not equal a path, so an entry whose program
    // is missing cannot be taken for ours. One matching entry is enough, whatever the others
    // start.
    const auto ours = std::find_if(autostart.entries.begin(), autostart.entries.end(),
                                   [&](const AutostartFacts::Entry& entry) { return entry.target == autostart.self; });
    if (ours != autostart.entries.end()) {
        finding.ok = true;
        finding.detail = "on: " + ours->file.string() + " starts " + autostart.self.string();
        return finding;
    }
    if (autostart.entries.empty()) {
        finding.ok = true;
        finding.detail = "off: no entry in " + autostart.directory.string() + " starts " + autostart.self.string();
        return finding;
    }
    // Reached when there are entries but none is ours. The fix grows into one command for all of
    // them, as in "rm first.desktop second.desktop": the first pass writes rm and the later ones
    // add only a space and the next file.
    for (const auto& entry : autostart.entries) {
        finding.detail += (finding.detail.empty() ? "" : "; ") + entry.file.string() +
                          (entry.target ? " starts " + entry.target->string() + ", not " + autostart.self.string()
                                        : " starts nothing (its program is missing)");
        finding.fix += std::string(finding.fix.empty() ? "rm " : " ") + shellQuote(entry.file.string());
    }
    finding.fix += "   (then turn Start at login on again in the menu)";
    return finding;
}

// Writes a finding as one line, followed by its continuation lines and the fix. The fix is shown
// only for a failure, so text left in it on a good finding would stay hidden.
void printFindings(std::ostream& out, const std::vector<Finding>& findings) {
    for (const auto& finding : findings) {
        std::string detail;
        // The checks begin their list lines with a newline and two spaces; four more here make
        // six, the width of both "ok    " and "FAIL  ", so the lists line up with the subject and
        // with the fix.
        for (const char c : finding.detail) detail += c == '\n' ? std::string("\n    ") : std::string(1, c);
        out << (finding.ok ? "ok    " : "FAIL  ") << finding.subject << ": " << detail << '\n';
        if (!finding.ok && !finding.fix.empty()) out << "      fix: " << finding.fix << '\n';
    }
}

}  // namespace coastwheel::linux_platform::doctor
