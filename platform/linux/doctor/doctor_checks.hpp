#pragma once
// The doctor subsystem (this folder): --doctor gathers facts below a root folder without
// opening any device (doctor_facts), probes the tray and the bus (doctor_probes), and turns
// the facts into findings here, as pure functions that the tests run on fake trees.
//
// The checks of --doctor: pure functions from gathered facts to findings, each saying ok or
// what is wrong and the command that fixes it.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/input/device_selection.hpp"
#include "platform/linux/doctor/doctor_facts.hpp"
#include "platform/linux/settings/settings_file_store.hpp"

namespace coastwheel::linux_platform::doctor {

struct Finding {
    /// What was checked, e.g. "/dev/uinput".
    std::string subject;
    bool ok = false;
    /// What was found; several lines for lists.
    std::string detail;
    /// The command that fixes it; empty when ok or nothing can be run.
    std::string fix;
};

/// The names of this deliverable, for the commands the findings give.
struct ProgramNames {
    std::string executable;
    std::string applicationId;
    /// --doctor --headless: the set-up is one without a desktop.
    bool headless = false;
};

/// Where the packages are installed from (the files the user built), for the fixes that name them.
inline constexpr const char* kPackagesFolderNote =
    "in the folder of the .deb files you built: /usr/share/doc/coastwheel/README.md, \"Install\"";

/// The fixes for access (the devices, /dev/uinput) follow what is installed and whether this
/// session is at a seat, where the rules' grant goes.
Finding checkUinput(const NodeFacts& uinput, bool accessRuleInstalled, const LoginFacts& login);
/// Lists the devices by name and what the tap does with each; not ok when a device the tap
/// would use cannot be read, or there is none.
Finding checkPointerDevices(const std::vector<InputDeviceFacts>& devices, const DeviceSelectionRules& rules,
                            bool udevRuleInstalled, const LoginFacts& login);
Finding checkUdevRule(const std::vector<std::filesystem::path>& found);
/// Whether the /dev/uinput grant is installed, and what it gives.
Finding checkUinputAccessRule(const std::vector<std::filesystem::path>& found, const NodeFacts& uinput,
                              const LoginFacts& login);
/// Coastwheel's own running processes: one that holds /dev/uinput and a device whose mirror
/// (kMirrorPhysPrefix, the device's name) exists. "Coastwheel is running (pid N) and holds
/// these devices", or nullopt when none runs.
std::optional<Finding> checkRunningCoastwheel(const SystemFacts& system);
/// Whether mirrors take their mouse's udev properties: the mirror identity rule and its helper.
Finding checkMirrorIdentity(const std::vector<std::filesystem::path>& rules, const std::filesystem::path& helper);
Finding checkSessionBus(const SessionFacts& session, const ProgramNames& names);
Finding checkDisplay(const SessionFacts& session, const ProgramNames& names);
Finding checkTray(const SessionFacts& session, const ProgramNames& names);
/// Other programs that hold a device open that the tap would grab; the desktop's own readers
/// (the display server, logind) take their events from the mirror and do not count, nor does
/// Coastwheel itself (checkRunningCoastwheel).
Finding checkOtherHolders(const SystemFacts& system, const DeviceSelectionRules& rules);
Finding checkSettings(const std::filesystem::path& file, const SettingsFileInspection& inspection,
                      const ProgramNames& names);
Finding checkAutostart(const AutostartFacts& autostart);

/// Whether the process is one of the desktop's input readers (compositor, X server, logind).
bool isDesktopInputReader(std::string_view command);

/// One block per finding: "ok   subject: detail" or "FAIL subject: detail" then "fix: …".
void printFindings(std::ostream& out, const std::vector<Finding>& findings);

}  // namespace coastwheel::linux_platform::doctor
