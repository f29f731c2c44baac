#pragma once
// Windows and the pointer of GNOME Shell, asked of the small shell extension that Coastwheel
// installs (gnome_shell_extensions.hpp says which one serves which shell): the shell does not
// tell other programs where windows are, so the extension answers from inside it, with window
// numbers and applications, never titles, and only to Coastwheel's installed programs. Answers
// are believed only from the connection that owns org.gnome.Shell and runs as this user (or root).

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/session/gnome_shell_extensions.hpp"
#include "platform/linux/session/private_bus.hpp"
#include "platform/linux/session/window_lookup.hpp"

namespace coastwheel::linux_platform {

class GnomeShellWindowLookup final : public WindowLookup {
public:
    /// `busAddress`: the session bus (sessionBusAddress()). Checks at once that the extension
    /// answers; each later question waits at most `replyTimeout`. Any thread, one at a time.
    GnomeShellWindowLookup(const std::string& busAddress,
                           std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(50));

    std::string name() const override { return "GNOME Shell extension"; }
    std::optional<WindowAnswer> windowAt(platform::Point point) override;
    std::optional<platform::Point> pointerPosition() override;
    std::optional<std::string> unavailable() const override;
    std::optional<std::string> whyNoApplicationList() const override {
        return "the GNOME Shell extension answers for one point at a time and lists no windows";
    }
    /// What to do about unavailable() where enabling the extension is not it: running the
    /// installed program, or logging in again after an upgrade; nullopt otherwise.
    std::optional<std::string> fix() const;
    /// The shell's version as it says it; nullopt when it did not.
    std::optional<std::string> shellVersion() const;
    /// Our extension for this shell's version; nullptr when none declares it (or the version
    /// is not known).
    const GnomeShellExtension* extension() const;
    /// What the shell says of that extension; nullopt without one or when the shell does not
    /// answer. `error` (when given) gets the shell's reason for an extension that failed.
    std::optional<GnomeShellExtensionState> extensionState(std::string* error = nullptr);

private:
    /// The shell's unique name, found again when the shell changed; nullopt (and problem_
    /// set) when no trusted shell owns the name.
    std::optional<std::string> shell();
    BusMessage ask(DBusMessage* question);

    std::chrono::milliseconds replyTimeout_;
    mutable std::mutex mutex_;
    PrivateBus bus_;
    std::string shellName_;
    std::optional<std::string> shellVersion_;
    const GnomeShellExtension* extension_ = nullptr;
    std::optional<std::string> problem_;
    std::optional<std::string> fix_;
};

}  // namespace coastwheel::linux_platform
