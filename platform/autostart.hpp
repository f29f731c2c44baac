#pragma once
// The user's autostart entries: the programs the desktop starts when the user logs in. The list is
// shared with other programs, so each look or change takes a fresh reference and snapshot.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace coastwheel::platform {

/// One autostart entry, as a snapshot saw it.
struct AutostartEntry {
    /// Names the entry within its list.
    std::string id;
    friend bool operator==(const AutostartEntry&, const AutostartEntry&) = default;
};

/// One reference to the user's list, for one look or one change. Main thread only.
class AutostartList {
public:
    virtual ~AutostartList() = default;
    /// The entries in list order; nullopt when the entries cannot be read now.
    virtual std::optional<std::vector<AutostartEntry>> entries() = 0;
    /// The location that the entry starts, found without asking the user anything and without
    /// mounting anything; nullopt when it does not resolve (target missing, on a volume that is
    /// not mounted, entry gone, unreadable or not counted by the desktop).
    virtual std::optional<std::filesystem::path> resolve(const AutostartEntry& entry) = 0;
    /// Adds an entry for the location before the first, with no display name or icon of the
    /// caller's choosing. False when nothing was added.
    virtual bool insertAtFront(const std::filesystem::path& location) = 0;
    /// Removes that entry and nothing else. False when it could not be removed or was gone.
    virtual bool removeItem(const AutostartEntry& entry) = 0;
};

class Autostart {
public:
    virtual ~Autostart() = default;
    /// A new reference to the user's list; null when the list is unavailable.
    virtual std::unique_ptr<AutostartList> createList() = 0;
};

}  // namespace coastwheel::platform
