#include "programs/filter/filter_services.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "programs/user_settings.hpp"
#include "platform/linux/session/dbus_notifications.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "platform/linux/input/wheel_settings.hpp"
#include "platform/linux/session/session_window_lookup.hpp"

namespace coastwheel::filter {

void JoinedThreads::startThread(std::function<void()> body) {
    const std::lock_guard lock(mutex_);
    threads_.emplace_back([this, body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& error) {
            const std::lock_guard failureLock(mutex_);
            if (!failure_) failure_ = error.what();
        }
        onEnd_();
    });
}

void JoinedThreads::join() {
    std::vector<std::thread> started;
    {
        const std::lock_guard lock(mutex_);
        started.swap(threads_);
    }
    for (auto& thread : started) thread.join();
}

std::optional<std::string> JoinedThreads::failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
}

namespace {

/// The user's domain is followed as --headless follows it (and a bus that is not there is said);
/// values given with --set are all there is.
std::unique_ptr<platform::NotificationCenter> notificationsFor(
    const std::vector<std::pair<std::string, platform::DefaultsValue>>& settings, linux_platform::EpollRunLoop& loop,
    platform::Diagnostics& diagnostics) {
    if (!settings.empty()) return std::make_unique<linux_platform::SilentNotificationCenter>();
    return std::make_unique<linux_platform::DBusNotificationCenter>(
        loop, linux_platform::sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR")),
        diagnostics);
}

/// The desktop's pointer for the tap's events, where the lookup can ever tell it; without a
/// lookup there is no function, and no frame asks.
std::function<std::optional<platform::Point>()> pointerOf(linux_platform::WindowLookup& lookup) {
    if (dynamic_cast<const linux_platform::UnavailableWindowLookup*>(&lookup) != nullptr) return {};
    return [&lookup] { return lookup.pointerPosition(); };
}

}  // namespace

FilterServices::FilterServices(const std::vector<std::pair<std::string, platform::DefaultsValue>>& settings,
                               const std::string& applicationId, const std::string& program,
                               bool sameWindowCheck)
    : program_(program),
      diagnostics_(program),
      defaults_(settingsDomainFor(settings, applicationId, diagnostics_)),
      mainLoop_(linux_platform::currentEpollRunLoop()),
      windowFinder_(linux_platform::openSessionWindowLookup(&diagnostics_, sameWindowCheck)),
      events_(
          STDIN_FILENO, STDOUT_FILENO, defaults_->values(), pointerOf(*windowFinder_)),
      notifications_(notificationsFor(settings, mainLoop_, diagnostics_)),
      mainThread_(mainLoop_),
      threads_([&loop = mainLoop_] { loop.stop(); }),
      platform_{events_,   *windowFinder_, popups_,       *defaults_, *notifications_, runLoops_, mainThread_,
                threads_,  application_,  diagnostics_, tray_, resources_,        images_,   autostart_} {
    // A closed stdout is a write error to report, not a signal that ends the program silently.
    std::signal(SIGPIPE, SIG_IGN);
}

int FilterServices::runUntilTapThreadEnds() {
    // Like the application's main loop, this one does not end when it is idle: only when the
    // tap thread has ended and stopped it.
    mainLoop_.addSource(std::make_shared<platform::RunLoopSource>());
    mainLoop_.run();
    threads_.join();
    int status = 0;
    auto say = [&](const std::string& message) {
        std::cerr << program_ << ": " << message << '\n';
        status = 1;
    };
    if (const auto failure = threads_.failure()) say("the tap thread failed: " + *failure);
    if (const auto& failure = events_.failure()) say(*failure);
    if (status == 0 && !events_.inputEnded()) say("the tap thread ended before the input did.");
    return status;
}

}  // namespace coastwheel::filter
