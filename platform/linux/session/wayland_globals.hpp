#pragma once
// Which interfaces a Wayland compositor offers, read from its registry over a connection of our
// own: the few bytes of the wire protocol that this takes are spoken here, so that the choice of
// how the hold popup is placed needs no Wayland library and is made before Qt starts.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/session/desktop_session.hpp"

namespace coastwheel::linux_platform {

/// The socket a Wayland client of this session connects to: WAYLAND_DISPLAY when it is a path,
/// else that name inside XDG_RUNTIME_DIR; nullopt when either that needs is missing.
std::optional<std::string> waylandSocketPath(const std::optional<std::string>& waylandDisplay,
                                             const std::optional<std::string>& runtimeDirectory);

/// The interface names the compositor at `socketPath` announces, in its order; nullopt when it
/// cannot be reached, speaks something else or does not answer within `timeout` in all.
std::optional<std::vector<std::string>> waylandGlobals(const std::string& socketPath,
                                                       std::chrono::milliseconds timeout);

/// The layer-shell protocol's interface, with which a client places its own surfaces on an output.
inline constexpr const char* kLayerShellInterface = "zwlr_layer_shell_v1";

/// Whether this session's compositor offers layer-shell (false when it cannot be asked).
bool compositorOffersLayerShell(const SessionEnvironment& environment);

}  // namespace coastwheel::linux_platform
