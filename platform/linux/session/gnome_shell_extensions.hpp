#pragma once
// Coastwheel's GNOME Shell extensions and the shell versions each declares, and the questions
// asked of the shell about them: its version and the state of an extension. GNOME 45 changed
// the form extensions are written in, so there is one extension per form, each with its own
// UUID (packaging/gnome-shell/); the shell loads the one whose versions hold its own.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/session/private_bus.hpp"

namespace coastwheel::linux_platform {

struct GnomeShellExtension {
    const char* uuid;
    /// The shell's major versions the extension's metadata.json declares, first to last.
    int firstMajor;
    int lastMajor;
};

inline constexpr std::array<GnomeShellExtension, 2> kGnomeShellExtensions{{
    {"window-lookup@coastwheel.org", 42, 44},
    {"window-lookup-45@coastwheel.org", 45, 50},
}};

/// The major version of a ShellVersion text ("48.7", "49.alpha", "43.beta.1"); nullopt for
/// text that does not start with a number.
std::optional<int> gnomeShellMajor(std::string_view version);

/// The extension that declares this major version; nullptr when none does.
const GnomeShellExtension* gnomeShellExtensionFor(int major);

/// Why no extension of ours loads in GNOME Shell `version` (a version text whose major is
/// outside every extension's range), for the user.
std::string gnomeShellVersionUnknown(std::string_view version);

/// The state the shell gives an installed extension (org.gnome.Shell.Extensions), by the
/// numbers GNOME 42 to 48 use alike.
enum class GnomeShellExtensionState {
    notInstalled,
    enabled,
    disabled,
    error,
    outOfDate,
    /// Being downloaded, initialised, enabled or disabled.
    changing,
};

/// The state for the shell's "state" number; `installed` false when the shell gave no info.
GnomeShellExtensionState gnomeShellExtensionState(bool installed, double state);

/// "enabled", "installed but disabled", …, for --doctor.
const char* describeGnomeShellExtensionState(GnomeShellExtensionState state);

/// The ShellVersion property of the shell whose unique name is `shell`; nullopt when it does
/// not say.
std::optional<std::string> askGnomeShellVersion(PrivateBus& bus, const std::string& shell,
                                                std::chrono::milliseconds timeout);

/// The state of the extension `uuid` as the shell `shell` tells it; nullopt when it does not
/// answer. `error` (when given) gets the shell's error text for an extension that failed.
std::optional<GnomeShellExtensionState> askGnomeShellExtensionState(PrivateBus& bus, const std::string& shell,
                                                                    const std::string& uuid,
                                                                    std::chrono::milliseconds timeout,
                                                                    std::string* error = nullptr);

}  // namespace coastwheel::linux_platform
