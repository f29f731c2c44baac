/*
 * Keeps the login items in one vector and serves them through List objects that hold no items
 * themselves, so every list sees the same entries and changes. An item is known by its id:
 * entries() hands out ids, and resolve() and removeItem() look them up again in the current
 * vector. Operations on a list are logged before their outcome is decided, so refused ones show
 * too.
 */
#include "platform/sim/sim_autostart.hpp"

#include <algorithm>

namespace coastwheel::sim {

class SimAutostart::List final : public platform::AutostartList {
public:
    explicit List(SimAutostart& owner) : owner_(owner) { owner_.log_.push_back("autostart.create"); }
    ~List() override { owner_.log_.push_back("autostart.release"); }

    std::optional<std::vector<platform::AutostartEntry>> entries() override {
        owner_.log_.push_back("autostart.snapshot");
        if (!owner_.snapshotsAvailable) return std::nullopt;
        std::vector<platform::AutostartEntry> snapshot;
        for (const auto& entry : owner_.entries) snapshot.push_back({entry.id});
        return snapshot;
    }

    std::optional<std::filesystem::path> resolve(const platform::AutostartEntry& item) override {
        owner_.log_.push_back("autostart.resolve(" + item.id + ")");
        const auto entry = find(item);
        // An item removed since the snapshot and one whose target does not resolve give the same
        // empty answer.
        if (entry == owner_.entries.end() || !entry->resolves) return std::nullopt;
        return entry->target;
    }

    bool insertAtFront(const std::filesystem::path& location) override {
        owner_.log_.push_back("autostart.insertAtFront(" + location.string() + ")");
        if (owner_.refuseChanges) return false;
        // Ids follow creation, not position: after two outside additions, item1 and item2, this
        // entry is item3 and the order becomes item3, item1, item2.
        owner_.entries.insert(owner_.entries.begin(), Entry{owner_.nextId(), location});
        return true;
    }

    bool removeItem(const platform::AutostartEntry& item) override {
        owner_.log_.push_back("autostart.removeItem(" + item.id + ")");
        const auto entry = find(item);
        if (owner_.refuseChanges || entry == owner_.entries.end()) return false;
        owner_.entries.erase(entry);
        return true;
    }

private:
    std::vector<Entry>::iterator find(const platform::AutostartEntry& item) {
        return std::find_if(owner_.entries.begin(), owner_.entries.end(),
                            [&](const Entry& entry) { return entry.id == item.id; });
    }

    SimAutostart& owner_;
};

std::unique_ptr<platform::AutostartList> SimAutostart::createList() {
    // Checked only here; a list already handed out keeps working after this turns false.
    if (!available) {
        log_.push_back("autostart.create -> null");
        return nullptr;
    }
    return std::make_unique<List>(*this);
}

std::string SimAutostart::addFromOutside(std::filesystem::path target, bool resolves) {
    entries.push_back({nextId(), std::move(target), resolves});
    return entries.back().id;
}

std::vector<std::filesystem::path> SimAutostart::targets() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : entries) found.push_back(entry.target);
    return found;
}

// The number only grows, so an old snapshot's id is not given to a newer entry.
std::string SimAutostart::nextId() { return "item" + std::to_string(nextNumber_++); }

}  // namespace coastwheel::sim
