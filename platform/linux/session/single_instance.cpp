/*
 * Decides at start whether this process is the one instance, by claiming the bus name first and
 * then the instance lock, and turns the result into an exit status for main. start() ends early as
 * soon as either claim finds a running process; otherwise both results together give the role. A
 * bus that cannot be used does not end the search, it only leaves a reason for the messages.
 * Requests through the bus name come by the callback given to its claim, those through the lock by
 * a watch on its socket that lasts until destruction.
 */
#include "platform/linux/session/single_instance.hpp"

#include "platform/linux/session/bus_name_claim.hpp"
#include "platform/linux/session/instance_lock.hpp"

#include <system_error>

namespace coastwheel::linux_platform {

std::optional<int> exitStatusFor(InstanceRole role) {
    switch (role) {
    case InstanceRole::first:
    case InstanceRole::alone:
        return std::nullopt;
    case InstanceRole::reopenedRunning:
        return 0;
    case InstanceRole::runningNotAnswering:
        return 1;
    }
    // Reached only by a value outside the enumeration, which then runs on like a first start.
    return std::nullopt;
}

// The name and the lock are built from the members places_ and applicationId_, since the
// parameters have been moved from by then. This needs those members declared before name_ and
// lock_.
SingleInstance::SingleInstance(DescriptorLoop& loop, std::string applicationId, InstancePlaces places,
                               platform::Diagnostics& diagnostics, std::chrono::milliseconds patience)
    : loop_(loop),
      applicationId_(std::move(applicationId)),
      places_(std::move(places)),
      diagnostics_(diagnostics),
      name_(std::make_unique<BusNameClaim>(loop, places_.busAddress, applicationId_, patience)),
      lock_(std::make_unique<InstanceLock>(places_.lockFolder, applicationId_, patience)) {}

SingleInstance::~SingleInstance() {
    // The watch's callback uses this object and its lock, so it goes before the members are
    // destroyed.
    if (requests_) loop_.unwatch(*requests_);
}

InstanceRole SingleInstance::start(std::function<void()> onReopen) {
    // Stays empty when the name is owned; the messages that use it are only reached without the
    // name.
    std::string busWhy;
    bool ownsName = false;
    if (places_.busAddress.empty()) {
        busWhy = "there is no D-Bus session bus";
    } else if (places_.busProblem) {
        busWhy = "the session bus cannot be used (" + *places_.busProblem + ")";
    } else {
        std::string problem;
        switch (name_->claim(onReopen, problem)) {
        case BusNameClaim::Claim::owned:
            ownsName = true;
            break;
        case BusNameClaim::Claim::reopenedRunning:
            return InstanceRole::reopenedRunning;
        case BusNameClaim::Claim::runningNotAnswering:
            diagnostics_.report(applicationId_ + " is already running but " + problem +
                                ". Start it again once it has quit.");
            return InstanceRole::runningNotAnswering;
        case BusNameClaim::Claim::unavailable:
            busWhy = "the session bus cannot be used for it (" + problem + ")";
            break;
        }
    }

    std::string lockWhy;
    switch (lock_->claim(lockWhy)) {
    case InstanceLock::Claim::first:
        break;
    case InstanceLock::Claim::reopenedRunning:
        return InstanceRole::reopenedRunning;
    case InstanceLock::Claim::runningNotAnswering:
        diagnostics_.report(applicationId_ + " is already running, but " + lockWhy + ". Start it again once it has quit.");
        return InstanceRole::runningNotAnswering;
    case InstanceLock::Claim::untrusted:
        // Said whether or not the bus is there: someone may be standing in this user's place.
        diagnostics_.report("The instance lock is not used: " + lockWhy + ". " +
                            (ownsName ? "A second start is recognised through the session bus only."
                                      : "A second start of " + applicationId_ + " cannot be recognised: " + busWhy + "."));
        return ownsName ? InstanceRole::first : InstanceRole::alone;
    case InstanceLock::Claim::unavailable:
        // The name alone still lets a second start be found, so a missing lock is not reported
        // here.
        if (ownsName) return InstanceRole::first;
        diagnostics_.report("A second start of " + applicationId_ + " cannot be recognised: " + busWhy + ", and " +
                            lockWhy + ".");
        return InstanceRole::alone;
    }
    if (lock_->listeningSocket() >= 0) {
        try {
            requests_ = loop_.watchReadable(lock_->listeningSocket(), [this, onReopen] {
                // An empty onReopen is allowed: the request is still accepted, and nothing is
                // called.
                if (lock_->acceptRequest() && onReopen) onReopen();
            });
        } catch (const std::system_error& failure) {
            // The lock still holds; only a second start cannot bring this one forward.
            diagnostics_.report("A second start of " + applicationId_ + " cannot bring this one forward: " +
                                failure.what() + ".");
        }
    }
    return InstanceRole::first;
}

std::optional<int> SingleInstance::runningPid() const { return lock_->holderPid(); }

}  // namespace coastwheel::linux_platform
