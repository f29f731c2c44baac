#pragma once
// One running process per deliverable without a session bus: an flock on
// `<folder>/<application id>.running`, held for the life of the process, and a unix socket
// beside it, `<application id>.socket`, on which the holder hears reopen requests. The folder
// is `$XDG_RUNTIME_DIR/coastwheel`, else the settings folder; it is made 0700 whatever the umask.
//
// Only what belongs to this user is believed: a folder of another user's, or one that others may
// write in, is not used; nor is a lock file of another user's, nor an answer from a process of
// another user (SO_PEERCRED). In a shared runtime folder someone else could otherwise hold the
// lock and answer for us, and the program would never run.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace coastwheel::linux_platform {

/// `<runtimeDir>/coastwheel` when runtimeDir is an absolute path, else `<configHome>/coastwheel`.
std::filesystem::path instanceLockFolder(const char* runtimeDir, const std::filesystem::path& configHome);

class InstanceLock {
public:
    enum class Claim {
        first,               ///< this process holds the lock and listens for reopen requests
        reopenedRunning,     ///< another process holds it and has answered a reopen request
        runningNotAnswering, ///< another process holds it and did not answer in time
        unavailable,         ///< the folder or the lock file cannot be made: runs without it
        untrusted,           ///< the folder, the lock or the answer is not this user's: runs without it
    };

    /// `patience`: how long a second start waits for the holder's answer.
    InstanceLock(std::filesystem::path folder, std::string applicationId,
                 std::chrono::milliseconds patience = std::chrono::seconds(5));
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// Takes the lock, or asks its holder to reopen. `problem` says why, for unavailable,
    /// untrusted and runningNotAnswering.
    Claim claim(std::string& problem);
    /// The pid the holder of the lock wrote in it (this process's, as first); nullopt when the
    /// file holds none or is not this user's. The lock file names its holder while it runs.
    std::optional<int> holderPid() const;
    /// As first: the listening socket to watch for readability; -1 when none could be made
    /// (the lock still holds, but a second start cannot reach this one).
    int listeningSocket() const { return listener_; }
    /// Answers one waiting request. True when it came from a process of the same user, which
    /// is the only kind that counts as a reopen request.
    bool acceptRequest();

private:
    std::filesystem::path folder_;
    std::string applicationId_;
    std::chrono::milliseconds patience_;
    int lock_ = -1;
    int listener_ = -1;
    std::filesystem::path socketPath_;
};

}  // namespace coastwheel::linux_platform
