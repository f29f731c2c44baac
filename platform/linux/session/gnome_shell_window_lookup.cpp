/*
 * Tells which window lies at a point and where the pointer is, by calling an extension that runs
 * inside GNOME Shell. The constructor does the slow part once: it finds the shell's unique name,
 * reads its version, picks the matching extension and sends a trial question, leaving the outcome
 * in problem_. Lookups return nothing while problem_ is set, and otherwise go through ask(), which
 * waits for the shorter reply timeout and checks the sender. One mutex guards the connection and
 * the stored results; shell() and ask() do not lock, so their callers must hold it.
 */
#include "platform/linux/session/gnome_shell_window_lookup.hpp"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/linux/session/gnome_shell_extensions.hpp"
#include "platform/linux/session/peer_credentials.hpp"

namespace coastwheel::linux_platform {
namespace {

constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kObjectPath = "/org/coastwheel/WindowLookup";
// The second form tells a window's application where the first told its title to anyone.
constexpr const char* kInterface = "org.coastwheel.WindowLookup2";
// Used only by the constructor, to recognise an extension from before an upgrade that is still
// loaded.
constexpr const char* kFirstInterface = "org.coastwheel.WindowLookup1";
// Finding the shell and its extension the first time may take longer than a lookup may.
constexpr std::chrono::milliseconds kStartTimeout{1000};

std::string notEnabled(const char* uuid) {
    return std::string("the GNOME Shell extension ") + uuid + " does not answer: enable it with `gnome-extensions enable " +
           uuid + "` (after installing it, log out and in once so that the shell finds it)";
}

std::string refused(const GnomeShellExtension* extension) {
    std::error_code error;
    // The error_code form does not throw; a link that cannot be read becomes "not known" in the
    // message.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return std::string("the GNOME Shell extension ") + (extension != nullptr ? extension->uuid : "of Coastwheel") +
           " answers only Coastwheel's installed programs, which the \"coastwheel-programs\" of its metadata.json "
           "name, and this one is " +
           (error ? std::string("not known") : self.string()) + ": run the installed coastwheel";
}

std::string olderExtensionRuns(const GnomeShellExtension* extension) {
    return std::string("GNOME Shell runs an older version of the extension ") +
           (extension != nullptr ? extension->uuid : "of Coastwheel") +
           " than the one installed: log out and in once so that the shell loads the new one";
}

// Matches only at the start and up to the colon, so an error whose name merely begins with `name`
// does not count: "a.Denied: no" matches "a.Denied", while "a.DeniedToo: no" does not.
bool isError(const std::string& error, const char* name) { return error.rfind(std::string(name) + ":", 0) == 0; }

/// For a shell that does not tell its version: each extension, with the versions it is for.
std::string noneAnswers() {
    std::string each;
    for (const auto& extension : kGnomeShellExtensions)
        each += std::string(each.empty() ? "" : " or ") + "`gnome-extensions enable " + extension.uuid + "` (GNOME " +
                std::to_string(extension.firstMajor) + " – " + std::to_string(extension.lastMajor) + ")";
    return "GNOME Shell does not tell its version, and no extension of Coastwheel answers in it: enable the one for "
           "your GNOME with " + each;
}

}  // namespace

GnomeShellWindowLookup::GnomeShellWindowLookup(const std::string& busAddress, std::chrono::milliseconds replyTimeout)
    : replyTimeout_(replyTimeout), bus_(busAddress, kStartTimeout) {
    const std::lock_guard lock(mutex_);
    if (!bus_.connected()) {
        problem_ = bus_.problem();
        return;
    }
    // shell() has already put the reason in problem_.
    if (!shell()) return;
    shellVersion_ = askGnomeShellVersion(bus_, shellName_, kStartTimeout);
    const auto major = shellVersion_ ? gnomeShellMajor(*shellVersion_) : std::nullopt;
    // "48.7" gives 48, which lies in 45 to 50 and picks window-lookup-45; 41 lies in no range and
    // gives nullptr. Neither that nor a missing version ends the constructor: an extension that
    // answers the trial question is enough.
    extension_ = major ? gnomeShellExtensionFor(*major) : nullptr;
    // One question now, with room to answer: says at start whether the extension is there.
    DBusMessage* question = dbus_message_new_method_call(shellName_.c_str(), kObjectPath, kInterface, "Pointer");
    std::string error;
    const BusMessage reply = bus_.call(question, kStartTimeout, &error);
    // Leaving with problem_ unset is what opens windowAt and pointerPosition for use.
    if (reply) return;
    // Tested before the other causes: a refusal shows that the extension is running, so advice to
    // enable it would mislead.
    if (isError(error, DBUS_ERROR_ACCESS_DENIED)) {
        problem_ = refused(extension_);
        fix_ = "run the installed coastwheel (one of the programs the extension's metadata.json names)";
        return;
    }
    // After an upgrade the shell keeps running the extension it loaded at login.
    if (bus_.call(dbus_message_new_method_call(shellName_.c_str(), kObjectPath, kFirstInterface, "Pointer"),
                  kStartTimeout)) {
        problem_ = olderExtensionRuns(extension_);
        fix_ = "log out and in once";
    } else if (extension_ != nullptr) {
        // fix_ stays empty from here on, because the problem text itself says what to enable.
        problem_ = notEnabled(extension_->uuid);
    } else if (shellVersion_) {
        problem_ = gnomeShellVersionUnknown(*shellVersion_);
    } else {
        problem_ = noneAnswers();
    }
}

std::optional<std::string> GnomeShellWindowLookup::shellVersion() const {
    const std::lock_guard lock(mutex_);
    return shellVersion_;
}

const GnomeShellExtension* GnomeShellWindowLookup::extension() const {
    const std::lock_guard lock(mutex_);
    return extension_;
}

std::optional<std::string> GnomeShellWindowLookup::fix() const {
    const std::lock_guard lock(mutex_);
    return fix_;
}

std::optional<std::string> GnomeShellWindowLookup::unavailable() const {
    const std::lock_guard lock(mutex_);
    return problem_;
}

// Does not look at problem_, so it can still explain an extension that failed to answer at start.
// It holds the mutex for up to kStartTimeout, and a lookup from another thread waits that long.
std::optional<GnomeShellExtensionState> GnomeShellWindowLookup::extensionState(std::string* error) {
    const std::lock_guard lock(mutex_);
    if (extension_ == nullptr || shellName_.empty()) return std::nullopt;
    return askGnomeShellExtensionState(bus_, shellName_, extension_->uuid, kStartTimeout, error);
}

std::optional<std::string> GnomeShellWindowLookup::shell() {
    const auto owner = bus_.nameOwner(kShellName, kStartTimeout);
    if (!owner) {
        problem_ = "GNOME Shell is not on the session bus (no owner of org.gnome.Shell)";
        return std::nullopt;
    }
    // The uid is asked only for a name not yet accepted; a bus does not give a unique name out
    // twice, so an equal name is the same connection. shellName_ is stored after the check, so
    // when it is not empty it names an owner that passed.
    if (*owner != shellName_) {
        const auto user = bus_.unixUser(*owner, kStartTimeout);
        if (!user || !trustedPeerUser(*user, ::getuid())) {
            problem_ = "org.gnome.Shell is owned by a process of another user, so its answers are not trusted";
            return std::nullopt;
        }
        shellName_ = *owner;
    }
    return shellName_;
}

// Takes over `question` in every case: it is released here when it cannot be sent, and handed to
// bus_.call otherwise. An empty result stands for a timeout, an error reply or a wrong sender
// alike.
BusMessage GnomeShellWindowLookup::ask(DBusMessage* question) {
    if (question == nullptr || shellName_.empty()) {
        if (question != nullptr) dbus_message_unref(question);
        return {};
    }
    BusMessage reply = bus_.call(question, replyTimeout_);
    // The bus routes a reply only from the connection asked; checked again all the same.
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        dbus_message_get_sender(reply.get()) == nullptr || shellName_ != dbus_message_get_sender(reply.get()))
        return {};
    return reply;
}

std::optional<WindowAnswer> GnomeShellWindowLookup::windowAt(platform::Point point) {
    const std::lock_guard lock(mutex_);
    // NaN and infinite coordinates name no place on the screen, so they are dropped before a
    // message is made.
    if (problem_ || !std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    DBusMessage* question = dbus_message_new_method_call(shellName_.c_str(), kObjectPath, kInterface, "WindowAt");
    if (question != nullptr &&
        !dbus_message_append_args(question, DBUS_TYPE_DOUBLE, &point.x, DBUS_TYPE_DOUBLE, &point.y, DBUS_TYPE_INVALID)) {
        dbus_message_unref(question);
        return std::nullopt;
    }
    const BusMessage reply = ask(question);
    dbus_uint32_t number = 0;
    const char* application = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &number, DBUS_TYPE_STRING,
                                         &application, DBUS_TYPE_INVALID))
        return std::nullopt;
    // A number too large for WindowNumber would turn into a different one in the cast below, so it
    // counts as no answer.
    if (number > static_cast<dbus_uint32_t>(std::numeric_limits<platform::WindowNumber>::max())) return std::nullopt;
    // The extension tells no titles.
    return WindowAnswer{static_cast<platform::WindowNumber>(number), std::nullopt, application};
}

std::optional<platform::Point> GnomeShellWindowLookup::pointerPosition() {
    const std::lock_guard lock(mutex_);
    if (problem_) return std::nullopt;
    // A message that could not be made needs no check here, since ask() accepts nullptr.
    const BusMessage reply = ask(dbus_message_new_method_call(shellName_.c_str(), kObjectPath, kInterface, "Pointer"));
    double x = 0, y = 0;
    // The doubles come from another process, so their types and finiteness are checked before
    // callers compute with them.
    if (!reply ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_DOUBLE, &x, DBUS_TYPE_DOUBLE, &y, DBUS_TYPE_INVALID) ||
        !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return platform::Point{x, y};
}

}  // namespace coastwheel::linux_platform
