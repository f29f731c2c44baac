#pragma once
// One running process per deliverable, found the same way with or without a session bus. Where
// there is a bus the first start owns the application id as a bus name (bus_name_claim.hpp);
// always, bus or not, it holds the instance lock (instance_lock.hpp), so that a start made while
// the bus was missing is found by the next one too. A second start asks the first to reopen and
// ends. Reopen requests of either kind reach the first start on its loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/application.hpp"
#include "platform/linux/loop/descriptor_loop.hpp"

namespace coastwheel::linux_platform {

class BusNameClaim;
class InstanceLock;

enum class InstanceRole {
    first,              ///< this process is the one instance and gets the reopen requests
    reopenedRunning,    ///< another process is, and has been asked to reopen
    alone,              ///< a second start cannot be recognised: runs without knowing of others
    runningNotAnswering ///< another process is, but did not answer
};

/// What main does for a role: nullopt to run on, else the exit status (0 after the running
/// process was asked to reopen, 1 when it did not answer).
std::optional<int> exitStatusFor(InstanceRole role);

/// Where a second start is looked for.
struct InstancePlaces {
    /// The session bus (sessionBusAddress()); empty: none.
    std::string busAddress;
    /// Why the bus was found unusable just before; it is not asked again.
    std::optional<std::string> busProblem;
    /// The instance lock's folder (instanceLockFolder()).
    std::filesystem::path lockFolder;
};

class SingleInstance {
public:
    /// Make it on the loop's thread. `patience`: how long a second start waits for an answer.
    SingleInstance(DescriptorLoop& loop, std::string applicationId, InstancePlaces places,
                   platform::Diagnostics& diagnostics, std::chrono::milliseconds patience = std::chrono::seconds(5));
    /// Gives the name and the lock back.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Claims the instance, or asks the running one to reopen. As first, onReopen is called on
    /// the loop for each reopen request from a process of the same user. What keeps a second
    /// start from being recognised, and a running one that does not answer, is said through the
    /// diagnostics.
    InstanceRole start(std::function<void()> onReopen);
    /// The pid of the running instance, as its lock names it; nullopt when it cannot be told.
    std::optional<int> runningPid() const;

private:
    DescriptorLoop& loop_;
    const std::string applicationId_;
    const InstancePlaces places_;
    platform::Diagnostics& diagnostics_;
    std::unique_ptr<BusNameClaim> name_;
    std::unique_ptr<InstanceLock> lock_;
    std::optional<DescriptorLoop::WatchId> requests_;
};

}  // namespace coastwheel::linux_platform
