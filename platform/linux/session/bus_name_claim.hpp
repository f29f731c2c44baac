#pragma once
// The single-instance claim on the session bus, on a libdbus connection of its own served by
// the loop of the thread that makes it. The first start owns the well-known name that is its
// application id and serves Reopen on interface org.coastwheel.Application at path
// /org/coastwheel/Application; a second start calls Reopen on it and ends.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/loop/descriptor_loop.hpp"

struct DBusConnection;
struct DBusMessage;

namespace coastwheel::linux_platform {

inline constexpr const char* kApplicationInterface = "org.coastwheel.Application";
inline constexpr const char* kApplicationPath = "/org/coastwheel/Application";

class BusNameClaim {
public:
    enum class Claim {
        owned,               ///< this process owns the name and serves Reopen
        reopenedRunning,     ///< another process owns it and has answered Reopen
        runningNotAnswering, ///< another process owns it and did not answer
        unavailable,         ///< no usable bus, or the bus refused the name
    };

    /// `patience`: how long a second start waits for the owner's answer; `callTimeout`: how long
    /// connecting, and each other call to the bus, may take.
    BusNameClaim(DescriptorLoop& loop, std::string address, std::string name,
                 std::chrono::milliseconds patience = std::chrono::seconds(5),
                 std::chrono::milliseconds callTimeout = std::chrono::seconds(2));
    /// Gives the name back (the bus does so too when the process ends).
    ~BusNameClaim();
    BusNameClaim(const BusNameClaim&) = delete;
    BusNameClaim& operator=(const BusNameClaim&) = delete;

    /// Claims the name, or asks its owner to reopen; `problem` says why for unavailable and
    /// runningNotAnswering. As owner, onReopen is posted to the loop for each Reopen from a
    /// process of the same user; others get an AccessDenied error.
    Claim claim(std::function<void()> onReopen, std::string& problem);

private:
    friend struct ApplicationObject;
    /// Keeps a Reopen call for an answer after the dispatch (the answer asks the bus).
    void take(DBusMessage* call);
    void serve();
    void answer(DBusMessage* call);
    /// Calls a method of the bus itself; the reply, or null with the reason in `why`.
    DBusMessage* callBus(DBusMessage* call, std::chrono::milliseconds timeout, std::string& why,
                         std::string* errorName = nullptr);
    std::optional<std::uint32_t> uidOf(const std::string& busName);
    void close();

    DescriptorLoop& loop_;
    const std::string address_;
    const std::string name_;
    const std::chrono::milliseconds patience_;
    const std::chrono::milliseconds callTimeout_;
    DBusConnection* connection_ = nullptr;
    bool objectRegistered_ = false;
    bool ownsName_ = false;
    std::optional<DescriptorLoop::WatchId> watch_;
    std::function<void()> onReopen_;
    std::vector<DBusMessage*> calls_;
    /// Posted calls hold this weakly; they do nothing once the claim has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace coastwheel::linux_platform
