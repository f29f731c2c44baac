/*
 * Gathers facts about the system, the session, the settings file and the autostart entry, turns
 * them into findings, prints these and derives the exit status from them. Loading the Qt module is
 * a separate step whose outcome is handed in as data, so a module that does not load becomes one
 * more finding and the other checks still run. Facts are gathered before the checks because they
 * are shared: the session facts, completed with the module's tray answers, serve the bus, display
 * and tray checks. Findings print in the order they are added.
 */
#include "programs/doctor_program.hpp"

#include "settings/setting_keys.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "programs/qt_module_loader.hpp"
#include "platform/linux/doctor/desktop_probes.hpp"
#include "platform/linux/doctor/doctor_checks.hpp"
#include "platform/linux/doctor/window_lookup_checks.hpp"
#include "platform/linux/session/gnome_shell_popup_placement.hpp"
#include "platform/linux/session/gnome_shell_window_lookup.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "platform/linux/session/session_window_lookup.hpp"
#include "platform/linux/session/wayland_globals.hpp"
#include "platform/linux/session/xdg_autostart.hpp"

namespace coastwheel {

namespace doctor = linux_platform::doctor;

namespace {

/// Whether the Qt module loads; the tray checks cannot be made without it.
doctor::Finding checkQtModule(const QtModuleFacts& qtModule) {
    // The presence of the probes is what marks a loaded module; problem is filled only when
    // loading failed. The empty facts of a headless run would show up here as a failure without a
    // reason, so the caller asks for this finding only when there is a desktop.
    if (qtModule.probes) return {"Qt module", true, qtModule.file + " loads", {}};
    return {"Qt module", false,
            qtModule.problem + "; without it neither the tray nor the settings window can show, and --plot cannot draw",
            QtModuleError::fix()};
}

}  // namespace

QtModuleFacts inspectQtModule() {
    try {
        const LoadedQtModule& loaded = installedQtModule();
        const QtModule& module = loaded.module();
        return {loaded.file().string(),
                TrayProbes{module.probeStatusNotifierWatcher, module.probeXembedTray},
                {}};
    } catch (const QtModuleError& error) {
        // The failure is kept as data: without probes runDoctorChecks asks neither tray question
        // and adds no tray finding, and the text built here becomes the start of the Qt module
        // finding.
        return {error.file().string(), std::nullopt, "cannot load " + error.file().string() + ": " + error.reason()};
    }
}

int runDoctorChecks(const DoctorTarget& target, const QtModuleFacts& qtModule, std::ostream& out) {
    const std::filesystem::path root = "/";
    const auto configHome = linux_platform::xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    // An empty path stands for "no configuration folder" and leaves the inspection below at its
    // defaults. The suffix is joined to the id as text, since replacing the extension would cut an
    // id with dots: "a.b" has to give "a.b.conf", not "a.conf".
    const auto settingsFile = configHome.empty()
                                  ? std::filesystem::path()
                                  : linux_platform::settingsDirectory(configHome) / (target.applicationId + ".conf");
    const linux_platform::SettingsFileInspection settings =
        settingsFile.empty() ? linux_platform::SettingsFileInspection{} : linux_platform::inspectSettingsFile(settingsFile);
    // The devices the user switched off are left alone, as the program leaves them.
    const auto excluded = settings.values.find(keys::excludedDevices);
    const linux_platform::DeviceSelectionRules rules{
        target.grabDevices,
        excluded != settings.values.end() ? platform::stringListFromValue(excluded->second) : settings::StringList{}};
    const doctor::ProgramNames names{target.executable, target.applicationId, target.headless};

    const doctor::SystemFacts system = doctor::gatherSystemFacts(root, static_cast<int>(::getpid()));
    doctor::SessionFacts session = doctor::gatherSessionFacts(root, std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                              std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                                              std::getenv("XDG_RUNTIME_DIR"));
    // The bus is asked only when it has an address and gathering met no problem with it; otherwise
    // the fact stays as gathered.
    if (qtModule.probes && session.busAddress && session.busProblem.empty()) {
        session.statusNotifierWatcher = qtModule.probes->statusNotifierWatcher(*session.busAddress);
    }
    // Only a socket known to be missing rules the question out. The comparison with false lets an
    // undecided answer through, where a plain truth test would not.
    if (qtModule.probes && session.x11Display && session.x11SocketExists != false) {
        session.xembedTray = qtModule.probes->xembedTray(*session.x11Display);
    }

    std::error_code error;
    // With an error code, a failed lookup gives an empty path instead of an exception that would
    // end the whole run before anything is printed.
    const auto self = std::filesystem::canonical("/proc/self/exe", error);
    const char* path = std::getenv("PATH");
    const doctor::AutostartFacts autostart =
        doctor::gatherAutostartFacts(configHome, target.applicationId, target.displayName, self, path ? path : "");

    const doctor::LoginFacts& login = system.login;

    std::vector<doctor::Finding> findings;
    if (auto running = doctor::checkRunningCoastwheel(system)) findings.push_back(std::move(*running));
    findings.insert(findings.end(), {
        doctor::checkUinput(system.uinput, !system.uinputAccessRules.empty(), login),
        doctor::checkPointerDevices(system.devices, rules, !system.udevRules.empty(), login),
        doctor::checkUdevRule(system.udevRules),
        doctor::checkUinputAccessRule(system.uinputAccessRules, system.uinput, login),
        doctor::checkMirrorIdentity(system.mirrorIdentityRules, system.mirrorIdentityHelper),
        doctor::checkOtherHolders(system, rules),
        doctor::checkSessionBus(session, names),
    });
    // Without a desktop (--doctor --headless) the display, the Qt module and the tray are not needed.
    if (!target.headless) {
        findings.push_back(doctor::checkDisplay(session, names));
        findings.push_back(checkQtModule(qtModule));
    }
    // The window lookup only means something where there is a display; its finding says so.
    const auto sessionEnvironment = linux_platform::SessionEnvironment::fromProcess();
    // This reason stands for a headless run or a session without a display. The lookup's own
    // answer replaces it below, and nullopt then means that the lookup works. The check of the
    // excluded applications near the end reads it.
    std::optional<std::string> lookupUnavailable = "there is no display";
    if (!target.headless && (session.x11Display || session.waylandDisplay)) {
        const auto lookup = linux_platform::openSessionWindowLookup(nullptr);
        lookupUnavailable = lookup->unavailable();
        const std::string bus =
            linux_platform::sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
        findings.push_back(doctor::checkDesktop(doctor::gatherDesktopFacts(sessionEnvironment, *lookup, bus)));
        // Any other kind of lookup gives null here, and the finding then gets an empty extension
        // id and no fix. Both pointers depend on the lookup, so they must not be used beyond this
        // block.
        const auto* shell = dynamic_cast<const linux_platform::GnomeShellWindowLookup*>(lookup.get());
        const auto* extension = shell != nullptr ? shell->extension() : nullptr;
        findings.push_back(doctor::checkWindowLookup({linux_platform::chooseWindowBackend(sessionEnvironment).kind,
                                                      lookup->unavailable(),
                                                      extension != nullptr ? extension->uuid : "",
                                                      shell != nullptr ? shell->fix() : std::nullopt}));
        const char* qtPlatformVariable = std::getenv("QT_QPA_PLATFORM");
        // Keeps an unset variable (nullopt) apart from one that is set but empty, and avoids
        // building a string from null.
        const auto qtPlatform = qtPlatformVariable ? std::optional<std::string>(qtPlatformVariable) : std::nullopt;
        // A placement by the shell wins; the general choice below is made only when this gives
        // none. The questions are passed as functions, so the chooser decides whether to ask them.
        const auto shellPlaced = linux_platform::chooseShellPlacedPopup(
            sessionEnvironment, qtPlatform, [&] { return linux_platform::gnomeShellPlacesPopups(bus); });
        findings.push_back(doctor::checkPopupPlacement(
            shellPlaced ? *shellPlaced
                        : linux_platform::choosePopupPlacement(
                              sessionEnvironment, qtPlatform,
                              [&] { return linux_platform::x11DisplayAnswers(sessionEnvironment.x11Display.value_or("")); },
                              linux_platform::layerShellPopupBuilt() ? std::function<bool()>([&] {
                                  return linux_platform::compositorOffersLayerShell(sessionEnvironment);
                              })
                                                                     : std::function<bool()>()),
            sessionEnvironment));
    }
    // Without the module the tray cannot be looked for; its finding above says why and the fix.
    if (!target.headless && qtModule.probes) findings.push_back(doctor::checkTray(session, names));
    // Without a folder there is no file to inspect, so this one finding takes the place of both
    // the settings check and the excluded applications check.
    if (configHome.empty()) {
        findings.push_back({"settings", false, "there is no configuration folder (neither XDG_CONFIG_HOME nor HOME is an absolute path)",
                            "export HOME=/home/\"$(id -un)\""});
    } else {
        findings.push_back(doctor::checkSettings(settingsFile, settings, names));
        if (target.excludesApplications && !target.headless) {
            const auto listed = settings.values.find(keys::excludedApplications);
            findings.push_back(doctor::checkExcludedApplications(
                listed != settings.values.end() ? platform::stringListFromValue(listed->second) : settings::StringList{},
                lookupUnavailable, names));
        }
    }
    findings.push_back(doctor::checkAutostart(autostart));

    doctor::printFindings(out, findings);
    // One failed finding is enough for status 1, whichever check it came from: eleven that are ok
    // and one that is not still give 1 and the closing line about fixes.
    const bool allOk = std::all_of(findings.begin(), findings.end(), [](const doctor::Finding& finding) { return finding.ok; });
    out << (allOk ? "Everything Coastwheel needs is in place.\n" : "Some checks failed; run the fix commands above.\n");
    return allOk ? 0 : 1;
}

}  // namespace coastwheel
