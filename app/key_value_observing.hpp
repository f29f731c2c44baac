#pragma once
// Observers of the controller's observable properties. The desktop shell binds its controls to
// them: each observer is told just before a property changes and again once the change is done,
// so that it can read the property's new value then.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace coastwheel {

/// The keys under which the controller's properties are observed.
namespace properties {
inline constexpr std::string_view hideTrayIcon = "hideMenuBarIcon";
inline constexpr std::string_view startAtLogin = "startAtLogin";
}  // namespace properties

/// Which side of a change an observer is told about.
enum class KeyValueChange { willChange, didChange };

/// Told with the key of the property and the side of its change.
using KeyValueObserver = std::function<void(std::string_view key, KeyValueChange change)>;

/// Names one registration; 0 names none.
using ObserverToken = std::uint64_t;

class KeyValueObservers {
public:
    /// Registers the observer for every observable key; the token removes it again.
    ObserverToken add(KeyValueObserver observer) {
        observers_.emplace_back(next_, std::move(observer));
        return next_++;
    }
    /// Unregisters; an unknown token does nothing. An observer removed during a notification is
    /// not told again, not even later in the same round.
    void remove(ObserverToken token) {
        std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
    }
    void willChangeValueForKey(std::string_view key) { notify(key, KeyValueChange::willChange); }
    void didChangeValueForKey(std::string_view key) { notify(key, KeyValueChange::didChange); }

private:
    void notify(std::string_view key, KeyValueChange change) {
        // A copy, so observers may add or remove observers while they are told.
        const auto round = observers_;
        for (const auto& told : round) {
            // Named, not a structured binding: clang 14 cannot capture bindings in a lambda.
            const ObserverToken token = told.first;
            const bool stillRegistered = std::any_of(observers_.begin(), observers_.end(),
                                                     [&](const auto& entry) { return entry.first == token; });
            if (stillRegistered) told.second(key, change);
        }
    }

    std::vector<std::pair<ObserverToken, KeyValueObserver>> observers_;
    ObserverToken next_ = 1;
};

}  // namespace coastwheel
