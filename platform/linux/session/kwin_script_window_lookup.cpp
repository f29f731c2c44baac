/*
 * Answers window and pointer lookups from the latest layout that a script inside KWin sent over
 * D-Bus. The constructor runs load(), which checks KWin's owner, installs handleReport() as a
 * message filter and has KWin load and run the script. A thread then runs serve(), which
 * dispatches reports through handleReport() to takeReport(). That replaces layout_ under mutex_,
 * where the lookups read it. The connection is the thread's alone until leaveSession() has joined
 * it, unloads the script and closes the bus.
 */
#include "platform/linux/session/kwin_script_window_lookup.hpp"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/linux/session/peer_credentials.hpp"

namespace coastwheel::linux_platform {
namespace {

constexpr const char* kKWinName = "org.kde.KWin";
constexpr const char* kReportsPath = "/org/coastwheel/KWinReports";
constexpr const char* kReportsInterface = "org.coastwheel.KWinReports1";
constexpr const char* kPlaceholder = "__COASTWHEEL_RECEIVER__";
constexpr std::chrono::milliseconds kCallTimeout{2000};
// A layout of hundreds of windows is tens of kilobytes.
constexpr std::size_t kMaximumReport = 4u << 20;

/// A script file KWin can read; removed when it goes.
class ScriptFile {
public:
    // Failure is told through `problem`, so the caller must look at it before using path(), which
    // is empty when no file was made.
    ScriptFile(const std::string& folder, const std::string& text, std::string& problem) {
        if (folder.empty() || !std::filesystem::path(folder).is_absolute()) {
            problem = "there is no private folder for the KWin script (XDG_RUNTIME_DIR is not set)";
            return;
        }
        std::string name = (std::filesystem::path(folder) / "coastwheel-kwin-XXXXXX.js").string();
        // mkstemps makes the file ours alone (0600) and never reuses a name that exists.
        const int fd = mkstemps(name.data(), 3);
        if (fd < 0) {
            problem = "cannot write the KWin script in " + folder + ": " + std::strerror(errno);
            return;
        }
        const char* data = text.data();
        std::size_t left = text.size();
        bool written = true;
        // write() may take only part of the text: if 4096 of 10000 bytes are taken, data moves on
        // by 4096 and 5904 are left for the next round. A signal before any byte was written just
        // repeats the call.
        while (left > 0) {
            const ssize_t count = ::write(fd, data, left);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                written = false;
                break;
            }
            data += count;
            left -= static_cast<std::size_t>(count);
        }
        ::close(fd);
        // Set even after a failed write, so that the destructor removes the partial file as well.
        path_ = name;
        if (!written) problem = "cannot write the KWin script " + name + ": " + std::strerror(errno);
    }
    ~ScriptFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A filter sees incoming messages of other kinds too, so whatever is not a Report call to our path
// is passed on for libdbus to handle. `lookup` is the object registered in load().
DBusHandlerResult handleReport(DBusConnection* connection, DBusMessage* message, void* lookup) {
    if (!dbus_message_is_method_call(message, kReportsInterface, "Report") ||
        std::strcmp(dbus_message_get_path(message) ? dbus_message_get_path(message) : "", kReportsPath) != 0)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // Points into the message, so takeReport() must be finished with it before it returns.
    const char* text = nullptr;
    const bool taken =
        dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) &&
        static_cast<KWinScriptWindowLookup*>(lookup)->takeReport(dbus_message_get_sender(message), text);
    // A refused report gets an error reply, so the sender is not left waiting for an answer.
    DBusMessage* answer = taken ? dbus_message_new_method_return(message)
                                : dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED,
                                                         "reports are taken only from KWin, and only as a layout");
    if (answer != nullptr) {
        dbus_connection_send(connection, answer, nullptr);
        dbus_message_unref(answer);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Calls one method with at most one string argument; a null `argument` sends none.
BusMessage callKWin(PrivateBus& bus, const std::string& destination, const char* path, const char* interface,
                    const char* member, const char* argument, std::string& error) {
    DBusMessage* message = dbus_message_new_method_call(destination.c_str(), path, interface, member);
    if (message != nullptr && argument != nullptr &&
        !dbus_message_append_args(message, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        message = nullptr;
    }
    return bus.call(message, kCallTimeout, &error);
}

}  // namespace

std::string kwinReportScriptFor(const std::string& receiver) {
    std::string script = kwinReportScript();
    const auto at = script.find(kPlaceholder);
    // Replaces the first placeholder only. A script without one comes back unchanged, addressed to
    // nobody.
    if (at != std::string::npos) script.replace(at, std::strlen(kPlaceholder), receiver);
    return script;
}

KWinScriptWindowLookup::KWinScriptWindowLookup(const std::string& busAddress, const std::string& scriptFolder)
    : bus_(busAddress, kCallTimeout) {
    if (!bus_.connected()) {
        problem_ = bus_.problem();
        return;
    }
    // Makes its calls and waits for their replies on this thread, which is why it must finish
    // before server_ starts to read from the same connection.
    load(scriptFolder);
    if (problem_) return;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        problem_ = std::string("cannot serve the KWin script's reports: ") + std::strerror(errno);
        return;
    }
    // Started last: serve() uses bus_ and wakeFd_ without a lock, so both must be ready by now.
    server_ = std::thread([this] { serve(); });
}

void KWinScriptWindowLookup::load(const std::string& scriptFolder) {
    const auto owner = bus_.nameOwner(kKWinName, kCallTimeout);
    if (!owner) {
        problem_ = "KWin is not on the session bus (no owner of org.kde.KWin)";
        return;
    }
    const auto user = bus_.unixUser(*owner, kCallTimeout);
    // A user that cannot be determined is treated like a foreign one.
    if (!user || !trustedPeerUser(*user, ::getuid())) {
        problem_ = "org.kde.KWin is owned by a process of another user, so its reports are not trusted";
        return;
    }
    // The unique name is kept, not org.kde.KWin, because the bus stamps messages with the sender's
    // unique name and takeReport() compares against that.
    kwinName_ = *owner;
    // This name is pasted into the script's source, so its form is checked before it can become
    // part of the code.
    if (!isUniqueBusName(bus_.uniqueName())) {
        problem_ = "the session bus gave us a name of an unexpected form: " + bus_.uniqueName();
        return;
    }
    // Must be in place before the script runs, or its first report would find no handler.
    if (!dbus_connection_add_filter(bus_.connection(), handleReport, this, nullptr)) {
        problem_ = "out of memory";
        return;
    }
    filtering_ = true;
    std::string why;
    // Lives until load() returns, so the file is still there for both the load and the run call;
    // every return below removes it.
    const ScriptFile file(scriptFolder, kwinReportScriptFor(bus_.uniqueName()), why);
    if (!why.empty()) {
        problem_ = why;
        return;
    }
    // A name of our own per process, so that two of us (the desktop program and --window-at)
    // each have their script.
    pluginName_ = "coastwheel-window-lookup-" + std::to_string(::getpid());
    std::string error;
    DBusMessage* load = dbus_message_new_method_call(kwinName_.c_str(), "/Scripting", "org.kde.kwin.Scripting",
                                                     "loadScript");
    const char* path = file.path().c_str();
    const char* plugin = pluginName_.c_str();
    if (load != nullptr &&
        !dbus_message_append_args(load, DBUS_TYPE_STRING, &path, DBUS_TYPE_STRING, &plugin, DBUS_TYPE_INVALID)) {
        dbus_message_unref(load);
        load = nullptr;
    }
    const BusMessage answer = bus_.call(load, kCallTimeout, &error);
    // Starts negative, and a negative id from KWin counts as a refusal just like a missing or
    // differently typed reply.
    dbus_int32_t id = -1;
    if (!answer || !dbus_message_get_args(answer.get(), nullptr, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID) || id < 0) {
        problem_ = "KWin did not load the window lookup script" + (error.empty() ? std::string() : ": " + error);
        return;
    }
    // Plasma 6 names a loaded script /Scripting/ScriptN, Plasma 5 /N. The number is appended to
    // each prefix: a prefix inserted before a temporary is what GCC 12 takes for an overlapping
    // copy (-Wrestrict).
    const std::string number = std::to_string(id);
    const std::string paths[] = {"/Scripting/Script" + number, "/" + number};
    // With id 3 this tries /Scripting/Script3, then /3, and stops at the first object that accepts
    // `run`.
    for (const auto& scriptPath : paths) {
        if (callKWin(bus_, kwinName_, scriptPath.c_str(), "org.kde.kwin.Script", "run", nullptr, error)) return;
    }
    problem_ = "KWin loaded the window lookup script but did not run it: " + error;
}

KWinScriptWindowLookup::~KWinScriptWindowLookup() {
    leaveSession();
    // Only after leaveSession() has joined the thread that polls this descriptor.
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (filtering_) dbus_connection_remove_filter(bus_.connection(), handleReport, this);
}

// May run twice, called by the owner and again by the destructor: by then there is no thread to
// join, and the emptied pluginName_ keeps a second unload from being sent.
void KWinScriptWindowLookup::leaveSession() {
    // The thread sleeps in poll() without a timeout, so a count written to wakeFd_ is what ends
    // it. It has to be gone before the unload call below waits for a reply on the same connection.
    if (server_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        server_.join();
    }
    if (!pluginName_.empty() && bus_.connected()) {
        std::string error;
        callKWin(bus_, kwinName_, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", pluginName_.c_str(), error);
    }
    pluginName_.clear();
    bus_.close();
    const std::lock_guard lock(mutex_);
    layout_.reset();
    // An earlier problem is kept, since it names the first cause.
    if (!problem_) problem_ = "Coastwheel has left the session's KWin";
}

void KWinScriptWindowLookup::serve() {
    DBusConnection* connection = bus_.connection();
    int busFd = -1;
    if (!dbus_connection_get_unix_fd(connection, &busFd)) return;
    for (;;) {
        // Dispatched before the first poll(): messages already read from the socket during
        // load()'s calls sit in libdbus's queue, and poll() would not report them.
        while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        // dbus_connection_send() in handleReport() may only queue the answer; this pushes it out
        // before the thread sleeps.
        dbus_connection_flush(connection);
        pollfd ready[] = {{busFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the bus, so a request to stop wins over reports that are still arriving.
        if (ready[1].revents != 0) return;
        // With a timeout of 0 this only moves bytes without waiting; the dispatch at the top of
        // the loop acts on them.
        if (!dbus_connection_read_write(connection, 0) || !dbus_connection_get_is_connected(connection)) {
            const std::lock_guard lock(mutex_);
            problem_ = "the session bus went away, so KWin's reports do not reach Coastwheel any more";
            // Without reports the layout would grow stale, so lookups return nullopt from here on.
            layout_.reset();
            return;
        }
    }
}

bool KWinScriptWindowLookup::takeReport(const char* sender, const char* text) {
    // kwinName_ is written only in load(), before the thread starts, so it is read here without
    // the lock.
    if (sender == nullptr || kwinName_ != sender || text == nullptr) return false;
    const std::string_view report(text);
    if (report.size() > kMaximumReport) return false;
    // Parsed before taking the lock, so lookups wait only for the move. A report that does not
    // parse leaves the previous layout in force.
    auto layout = parseLayoutReport(report);
    if (!layout) return false;
    {
        const std::lock_guard lock(mutex_);
        layout_ = std::move(*layout);
    }
    reported_.notify_all();
    return true;
}

void KWinScriptWindowLookup::waitUntilReady(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns at once when a layout or a problem is already there. It does not say which, nor
    // whether time ran out, so callers learn that from unavailable() or a lookup.
    reported_.wait_for(lock, timeout, [this] { return layout_.has_value() || problem_.has_value(); });
}

std::optional<WindowAnswer> KWinScriptWindowLookup::windowAt(platform::Point point) {
    const std::lock_guard lock(mutex_);
    // nullopt means that there is no layout to consult; a point outside all windows gives an empty
    // WindowAnswer instead.
    if (!layout_) return std::nullopt;
    return windowUnder(layout_->windows, point);
}

std::optional<platform::Point> KWinScriptWindowLookup::pointerPosition() {
    const std::lock_guard lock(mutex_);
    if (!layout_) return std::nullopt;
    return layout_->pointer;
}

std::optional<std::string> KWinScriptWindowLookup::unavailable() const {
    const std::lock_guard lock(mutex_);
    return problem_;
}

}  // namespace coastwheel::linux_platform
