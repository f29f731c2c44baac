/*
 * Builds the display-less platform and carries out its services. LinuxPlatform's constructor wires
 * the parts together: diagnostics first, then the settings store and window lookup that report
 * through it, then the event tap that reads both. Calls for the main thread go through that
 * thread's run loop, and SIGINT and SIGTERM are turned into a descriptor that can be read instead
 * of a handler. Popups and notification observers are only recorded.
 */
#include "platform/linux/linux_platform.hpp"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <iostream>
#include <system_error>

namespace coastwheel::linux_platform {

void LoopMainThread::callOnMainThread(std::function<void()> call, bool waitUntilDone) {
    if (!call) return;
    if (std::this_thread::get_id() == mainThread_) {
        // Posting and then blocking here would deadlock: the loop that must run the call is on
        // this same thread.
        if (waitUntilDone) {
            call();
            return;
        }
        loop_.post(std::move(call));
        return;
    }
    if (!waitUntilDone) {
        loop_.post(std::move(call));
        return;
    }
    // Shared because std::function needs a copyable callable, and a promise can only be moved.
    auto finished = std::make_shared<std::promise<void>>();
    // Only waited on, never read with get(), so a broken promise ends the wait without throwing
    // here.
    std::future<void> ran = finished->get_future();
    loop_.post([call = std::move(call), finished] {
        call();
        finished->set_value();
    });
    // A loop destroyed with the call unrun breaks the promise, which ends the wait as well.
    ran.wait();
}

bool MemorySettingsStore::readBool(std::string_view key) const { return values_.boolValue(key); }

float MemorySettingsStore::readFloat(std::string_view key) const { return values_.floatValue(key); }

void SilentNotificationCenter::addObserver(std::string name, std::string object, std::function<void()> handler) {
    observers_.push_back({std::move(name), std::move(object), std::move(handler)});
}

void StderrDiagnostics::report(const std::string& message) {
    // Keeps messages reported by several threads at once from mixing within a line.
    std::lock_guard lock(mutex_);
    std::cerr << program_ << ": " << message << std::endl;
}

HeadlessPopupWindow::HeadlessPopupWindow(const platform::PopupSettings& settings) {
    if (settings.contentView == nullptr) return;
    // Only the size is taken from the content; the position comes later through setFrameOrigin().
    const platform::Rect content = settings.contentView->frame();
    frame_.width = content.width;
    frame_.height = content.height;
}

void HeadlessPopupWindow::setFrameOrigin(platform::Point origin) {
    frame_.x = origin.x;
    frame_.y = origin.y;
}

platform::PopupWindow* HeadlessPopups::createPopup(const platform::PopupSettings& settings) {
    // Each popup has its own allocation, so pointers handed out earlier stay valid when the vector
    // grows.
    popups_.push_back(std::make_unique<HeadlessPopupWindow>(settings));
    return popups_.back().get();
}

std::filesystem::path ExecutableResources::executablePath() const {
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

namespace {

std::unique_ptr<platform::SettingsStore> openDomain(const LinuxPlatformOptions& options,
                                                   platform::Diagnostics& diagnostics) {
    // A missing opener and one that returns null both end in the memory store, so the result is
    // never null.
    if (options.openDefaults)
        if (auto defaults = options.openDefaults(diagnostics)) return defaults;
    return std::make_unique<MemorySettingsStore>();
}

std::string environment(const char* name) {
    // getenv gives null for an unset variable, which a std::string cannot be built from; unset and
    // empty look alike to the caller.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

EvdevTapOptions withPointerPosition(EvdevTapOptions options, std::function<std::optional<platform::Point>()> pointer) {
    options.pointerPosition = std::move(pointer);
    return options;
}

}  // namespace

std::optional<platform::Point> LinuxPlatform::pointerPosition() const {
    return pointerPosition_ ? pointerPosition_() : std::nullopt;
}

// Members are initialised in the order the class declares them, and this list relies on it:
// pointerPosition_ copies the caller's function before options.tap is moved into tap_. The
// fallback lambda captures this and uses windowFinder_ at each call, so the finder must outlive
// the tap.
LinuxPlatform::LinuxPlatform(LinuxPlatformOptions options)
    : mainLoop_(currentEpollRunLoop()),
      diagnostics_(options.programName),
      defaults_(openDomain(options, diagnostics_)),
      windowFinder_(openSessionWindowLookup(&diagnostics_, options.sameWindowCheck)),
      pointerPosition_(options.tap.pointerPosition
                           ? options.tap.pointerPosition
                           : std::function<std::optional<platform::Point>()>([this] { return windowFinder_->pointerPosition(); })),
      tap_(*defaults_, diagnostics_, withPointerPosition(std::move(options.tap), pointerPosition_)),
      notifications_(mainLoop_, options.sessionBusAddress, diagnostics_),
      mainThread_(mainLoop_),
      autostart_(xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")), options.applicationId,
                  options.displayName, environment("PATH")),
      services_{tap_,        *windowFinder_, popups_,     *defaults_, notifications_, runLoops_,   mainThread_,
                threads_,    application_,  diagnostics_, tray_, resources_,        images_,     autostart_} {}

TerminationSignals::TerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // pthread_sigmask returns its error number instead of setting errno.
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals, &previous_); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
    fd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        // errno is saved before the next call can change it. The mask is restored here because the
        // destructor does not run when a constructor throws.
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        throw std::system_error(error, std::generic_category(), "signalfd");
    }
}

TerminationSignals::~TerminationSignals() {
    ::close(fd_);
    // A signal still pending and not taken is delivered once unblocked, with its usual effect.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

// Reads until the non-blocking fd has no full record left. With both signals pending, two reads
// succeed, the third fails, and the second signal's number is returned.
int TerminationSignals::take() {
    int last = 0;
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) last = static_cast<int>(info.ssi_signo);
    return last;
}

}  // namespace coastwheel::linux_platform
