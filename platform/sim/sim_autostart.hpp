#pragma once
// The user's login items in memory. Every reference, snapshot, resolution and change is
// appended to the platform's log, so tests read what the program did to the list and when.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/autostart.hpp"

namespace coastwheel::sim {

class SimAutostart final : public platform::Autostart {
public:
    struct Entry {
        std::string id;
        std::filesystem::path target;
        /// False when the target is missing or lies on a volume that is not mounted.
        bool resolves = true;
    };

    explicit SimAutostart(std::vector<std::string>& log) : log_(log) {}
    std::unique_ptr<platform::AutostartList> createList() override;

    /// Another program adds an entry at the end of the list; gives the entry's id.
    std::string addFromOutside(std::filesystem::path target, bool resolves = true);
    /// The targets of the entries, in list order.
    std::vector<std::filesystem::path> targets() const;

    /// The list, first entry first.
    std::vector<Entry> entries;
    /// While false there is no list: createList gives null.
    bool available = true;
    /// While false a snapshot cannot be taken.
    bool snapshotsAvailable = true;
    /// While true insertions and removals fail and leave the list as it is.
    bool refuseChanges = false;

private:
    class List;
    std::string nextId();

    std::vector<std::string>& log_;
    int nextNumber_ = 1;
};

}  // namespace coastwheel::sim
