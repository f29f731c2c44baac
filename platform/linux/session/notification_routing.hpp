#pragma once
// What a notification center on the session bus decides, whatever D-Bus library carries the
// signals: which observers a signal is for, whether its sender may announce changes, how calls
// are coalesced, and what is said when the bus is missing, refuses a match, goes or comes back.
//
// A notification is the signal whose member is the notification's name, on interface
// org.coastwheel.Preferences at path /org/coastwheel/Preferences, with one string argument:
// the notification's object (for "PreferencesUpdated", the application id of the domain that
// changed). The deliverables only listen; coastwheel-defaults is the one sender.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"

namespace coastwheel::linux_platform {

inline constexpr const char* kNotificationInterface = "org.coastwheel.Preferences";
inline constexpr const char* kNotificationPath = "/org/coastwheel/Preferences";
inline constexpr const char* kPreferencesUpdated = "PreferencesUpdated";

/// Whether the name can be a D-Bus signal member: 1 to 255 of A-Z, a-z, 0-9 and '_', not
/// starting with a digit.
bool isSignalMember(std::string_view name);

/// The bus match rule that passes on the notification `name` with `object` as its argument.
/// The object is quoted as match rules require (a ' becomes '\'').
std::string notificationMatchRule(const std::string& name, const std::string& object);

/// A signal as the connection received it. `object` is the first argument when it is a string.
struct ReceivedSignal {
    std::string path;
    std::string interface;
    std::string member;
    std::size_t argumentCount = 0;
    std::optional<std::string> object;
    /// The sender's unique bus name.
    std::string sender;
};

/// What the bus says about the user a connection runs as; nullopt when it cannot say (the
/// name has gone, or the bus does not answer).
using UidOfBusName = std::function<std::optional<std::uint32_t>(const std::string& busName)>;

/// The observers of one center and the decisions above. Single-threaded: the center's thread.
class NotificationRouting {
public:
    struct Observer {
        std::string name;
        std::string object;
        std::function<void()> handler;
        bool queued = false;
    };
    /// `post` runs a call later on the center's thread, in order. `ourUid` is the user this
    /// process runs as.
    NotificationRouting(platform::Diagnostics& diagnostics, std::function<void(std::function<void()>)> post,
                        std::uint32_t ourUid);
    NotificationRouting(const NotificationRouting&) = delete;
    NotificationRouting& operator=(const NotificationRouting&) = delete;

    /// Keeps the observer and gives it; null, said, when the name cannot be a member.
    Observer* add(std::string name, std::string object, std::function<void()> handler);
    /// Drops the observer `add` gave last (its match was refused).
    void dropLast();
    const std::vector<std::unique_ptr<Observer>>& observers() const { return observers_; }

    /// Queues one call of each observer the signal is for, once its sender is known to run as
    /// this user (asked of the bus through `uidOf`, remembered per unique name).
    void deliver(const ReceivedSignal& signal, const UidOfBusName& uidOf);
    /// Queues one call of every observer: a change may have been missed.
    void callEveryObserver();

    /// Said once per center: no bus at the start. `followsLater`: the center will pick the bus
    /// up when it comes.
    void noBus(const std::string& why, bool followsLater);
    /// Said once per center: the bus refused to pass the notification on.
    void refused(const std::string& name, const std::string& why);
    /// The bus went away: said once until it is back.
    void lost(const std::string& why, bool followsLater);
    /// The bus is back: said, senders forgotten (the new bus names them anew), every observer
    /// called once.
    void back();
    bool isLost() const { return lost_; }

private:
    bool sentBySameUser(const std::string& sender, const UidOfBusName& uidOf);
    void queueCall(Observer& observer);
    void reportOnce(const std::string& message);

    platform::Diagnostics& diagnostics_;
    std::function<void(std::function<void()>)> post_;
    std::uint32_t ourUid_;
    /// Stable addresses: queued calls refer to their observer.
    std::vector<std::unique_ptr<Observer>> observers_;
    /// Unique bus names already checked, and whether they run as this user.
    std::map<std::string, bool> senders_;
    bool reported_ = false;
    bool lost_ = false;
    /// Queued calls hold this; it lapses when the routing goes, so a late call does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace coastwheel::linux_platform
