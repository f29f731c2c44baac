/*
 * Decides what becomes of a signal the bus connection hands in. deliver checks its path, interface
 * and argument, looks for a matching observer, then asks who sent it, and queueCall posts the
 * handler instead of running it there. A flag in each observer merges calls that are still
 * waiting. The remembered senders and the lost flag describe the current bus, and back() resets
 * both before it calls every observer.
 */
#include "platform/linux/session/notification_routing.hpp"

#include <algorithm>

namespace coastwheel::linux_platform {
namespace {

/// Unique names are never reused; forgetting them only costs another question to the bus.
constexpr std::size_t kRememberedSenders = 256;

// Inside single quotes a match rule has no escape, so an apostrophe closes the quote, stands
// escaped outside it and opens a new one: it's becomes 'it'\''s'.
std::string quotedMatchValue(const std::string& value) {
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace

bool isSignalMember(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    if (name.front() >= '0' && name.front() <= '9') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The name goes in unescaped, so it must have passed isSignalMember, whose alphabet has no quote
// or comma. The object may hold any text.
std::string notificationMatchRule(const std::string& name, const std::string& object) {
    return std::string("type='signal',path='") + kNotificationPath + "',interface='" + kNotificationInterface +
           "',member='" + name + "',arg0=" + quotedMatchValue(object);
}

NotificationRouting::NotificationRouting(platform::Diagnostics& diagnostics,
                                         std::function<void(std::function<void()>)> post, std::uint32_t ourUid)
    : diagnostics_(diagnostics), post_(std::move(post)), ourUid_(ourUid) {}

NotificationRouting::Observer* NotificationRouting::add(std::string name, std::string object,
                                                        std::function<void()> handler) {
    if (!isSignalMember(name)) {
        diagnostics_.report("Notifications named \"" + name + "\" cannot be followed: the name is not a D-Bus member name.");
        return nullptr;
    }
    observers_.push_back(std::make_unique<Observer>(Observer{std::move(name), std::move(object), std::move(handler)}));
    return observers_.back().get();
}

// Call this before anything is queued for that observer: a posted call holds a plain pointer to
// it, and alive_ covers the routing as a whole, not single observers.
void NotificationRouting::dropLast() {
    if (!observers_.empty()) observers_.pop_back();
}

void NotificationRouting::deliver(const ReceivedSignal& signal, const UidOfBusName& uidOf) {
    // The bus filters on all of this, but a signal sent to us directly passes no match rule.
    if (signal.path != kNotificationPath || signal.interface != kNotificationInterface) return;
    if (signal.argumentCount != 1 || !signal.object) return;
    const auto matches = [&](const std::unique_ptr<Observer>& observer) {
        return observer->name == signal.member && observer->object == *signal.object;
    };
    // Comes before the sender check because that one may have to ask the bus; a signal nobody
    // observes costs no question.
    if (std::none_of(observers_.begin(), observers_.end(), matches)) return;
    if (!sentBySameUser(signal.sender, uidOf)) return;
    for (const auto& observer : observers_) {
        if (matches(observer)) queueCall(*observer);
    }
}

void NotificationRouting::callEveryObserver() {
    for (const auto& observer : observers_) queueCall(*observer);
}

bool NotificationRouting::sentBySameUser(const std::string& sender, const UidOfBusName& uidOf) {
    if (const auto known = senders_.find(sender); known != senders_.end()) return known->second;
    const std::optional<std::uint32_t> uid = uidOf(sender);
    if (!uid) {
        // The sender has already left (coastwheel-defaults exits at once). A session bus run by
        // this user lets no other user connect, so its signals can only be this user's.
        const std::optional<std::uint32_t> busUid = uidOf("org.freedesktop.DBus");
        // This answer is not remembered, so another signal from the same sender is asked about
        // again.
        return busUid && *busUid == ourUid_;
    }
    const bool same = *uid == ourUid_;
    // Emptied before the insert so that the newcomer is kept: with 256 names stored, the next new
    // one leaves a map of one.
    if (senders_.size() >= kRememberedSenders) senders_.clear();
    senders_.emplace(sender, same);
    return same;
}

// Three matching signals before the posted call runs give one handler call, since the second and
// third find the flag set.
void NotificationRouting::queueCall(Observer& observer) {
    if (observer.queued) return;
    observer.queued = true;
    Observer* queued = &observer;
    post_([queued, alive = std::weak_ptr<bool>(alive_)] {
        // Must come before the observer is touched, because the observers are destroyed together
        // with the routing.
        if (alive.expired()) return;
        // Cleared first: a signal that comes while the handler runs gets a call of its own.
        queued->queued = false;
        queued->handler();
    });
}

void NotificationRouting::noBus(const std::string& why, bool followsLater) {
    reportOnce("Outside changes to the settings are not followed: there is no D-Bus session bus (" + why + ")." +
               (followsLater ? " They are followed once the bus is there." : " Restart the program to see them."));
    // Keeps a following lost() silent until back() clears the flag.
    lost_ = true;
}

void NotificationRouting::refused(const std::string& name, const std::string& why) {
    reportOnce("Outside changes to the settings are not followed: the session bus refused to pass on \"" + name + "\" (" +
               why + ").");
}

// Does not go through reportOnce, so each new outage after a back() is reported again.
void NotificationRouting::lost(const std::string& why, bool followsLater) {
    if (lost_) return;
    lost_ = true;
    diagnostics_.report("Outside changes to the settings are not followed for now: the D-Bus session bus went away (" +
                        why + "). Coastwheel keeps running and " +
                        (followsLater ? "follows them again once the bus is back."
                                      : "follows them again once it is restarted in a session with a bus."));
}

void NotificationRouting::back() {
    lost_ = false;
    senders_.clear();
    diagnostics_.report("Outside changes to the settings are followed again: the D-Bus session bus is back.");
    // What changed while the bus was away is taken in now.
    callEveryObserver();
}

// Shared by noBus and refused: whichever speaks first silences the other, and back() does not
// reset this.
void NotificationRouting::reportOnce(const std::string& message) {
    if (reported_) return;
    reported_ = true;
    diagnostics_.report(message);
}

}  // namespace coastwheel::linux_platform
