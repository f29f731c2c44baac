#pragma once
// What --doctor looks at, gathered from the system without opening any input device: sysfs
// for what each device can send, access() for who may open it, /proc for who holds it open.
// Every path is taken below a root folder, so tests run on fake /dev, /sys and /proc trees.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/sysfs_device.hpp"

namespace coastwheel::linux_platform::doctor {

struct NodeFacts {
    bool exists = false;
    /// Only meaningful when it exists.
    bool writable = false;
};

struct InputDeviceFacts {
    /// As the system names it, e.g. /dev/input/event3 (not below the root).
    std::string node;
    std::string name;
    std::string phys;
    /// From /sys/class/input/eventN/device/capabilities and properties.
    DeviceDescription description;
    bool readable = false;
};

/// A process that holds an event node open.
struct NodeHolder {
    int pid = 0;
    /// /proc/PID/comm.
    std::string command;
    std::string node;
};

/// The login session the doctor runs in, as logind keeps it: the udev rules give their access
/// (uaccess) to the user of the active session at a seat, and to no one else.
struct LoginFacts {
    /// Whether logind runs (/run/systemd/seats exists).
    bool logind = false;
    /// XDG_SESSION_ID, when it is set and names a session logind knows.
    std::optional<std::string> sessionId;
    /// The session's seat (SEAT= in /run/systemd/sessions/ID); empty without one.
    std::string seat;
};

struct SystemFacts {
    NodeFacts uinput;
    /// In node order (event2 before event10).
    std::vector<InputDeviceFacts> devices;
    /// The rule files found, in the order the candidates are tried.
    std::vector<std::filesystem::path> udevRules;
    /// The same for the /dev/uinput grant (package coastwheel-uinput-access).
    std::vector<std::filesystem::path> uinputAccessRules;
    /// The same for the mirror identity rule (81-coastwheel-mirror.rules).
    std::vector<std::filesystem::path> mirrorIdentityRules;
    /// Where its helper, coastwheel-mirror-identity, is in udev's folder; empty when it is not.
    std::filesystem::path mirrorIdentityHelper;
    std::vector<NodeHolder> holders;
    /// Processes that hold /dev/uinput open: with a mirror of a device they hold, Coastwheel.
    std::vector<int> uinputHolders;
    /// Processes whose descriptors could not be read (another user's, without root).
    int uninspectedProcesses = 0;
    /// The session of this process's XDG_SESSION_ID.
    LoginFacts login;
};

/// The session's bus, display and tray. The tray facts are nullopt when not asked.
struct SessionFacts {
    std::optional<std::string> busAddress;
    /// Empty when connecting worked; else why not. "not checked" transports leave it empty.
    std::string busProblem;
    bool busChecked = false;
    std::optional<std::string> x11Display;
    std::optional<std::string> waylandDisplay;
    /// nullopt when the display is not local (or unset), so its socket cannot be looked at.
    std::optional<bool> x11SocketExists;
    std::optional<bool> waylandSocketExists;
    /// $XDG_RUNTIME_DIR/bus when a socket is there: the user's bus, where the session has one.
    std::optional<std::string> userBusSocket;
    std::optional<bool> statusNotifierWatcher;
    std::optional<bool> xembedTray;
};

/// What the settings check and the autostart check look at.
struct AutostartFacts {
    /// Where this program is.
    std::filesystem::path self;
    /// The autostart folder; empty without a configuration folder.
    std::filesystem::path directory;
    struct Entry {
        std::filesystem::path file;
        /// nullopt when the entry does not resolve.
        std::optional<std::filesystem::path> target;
    };
    /// Entries that resolve to this program, and those named after the application id.
    std::vector<Entry> entries;
};

/// Shared with the tap, which decides from sysfs too (sysfs_device.hpp).
using linux_platform::parseCapabilityBitmap;

/// The number in "event12"; nullopt for other names.
std::optional<int> eventNodeNumber(std::string_view name);

/// Gathers the system facts below root ("/" on a real system). selfPid's descriptors are not
/// counted as a holder.
SystemFacts gatherSystemFacts(const std::filesystem::path& root, int selfPid);

/// Connects to the first unix address of a D-Bus address list; gives empty text on success,
/// what went wrong otherwise, nullopt when the list holds no unix address to try.
std::optional<std::string> probeBusAddress(std::string_view address);

/// The bus and display from the environment values given (null: unset); sockets looked for
/// below root. The tray facts are left for the caller.
SessionFacts gatherSessionFacts(const std::filesystem::path& root, const char* busAddress, const char* x11Display,
                                const char* waylandDisplay, const char* runtimeDirectory);

/// The login session of XDG_SESSION_ID (null: unset) from logind's files below root. A value
/// that is not a session id (letters and digits) names none.
LoginFacts gatherLoginFacts(const std::filesystem::path& root, const char* sessionId);

/// The autostart entries of the folder that matter to this program.
AutostartFacts gatherAutostartFacts(const std::filesystem::path& configHome, const std::string& applicationId,
                                    const std::string& displayName, const std::filesystem::path& self,
                                    const std::string& searchPath);

}  // namespace coastwheel::linux_platform::doctor
