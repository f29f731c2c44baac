#include "platform/sim/sim_autostart.hpp"

#include <algorithm>

namespace coastwheel::sim {

class SimLoginItems::List final : public platform::LoginItemList {
public:
    explicit List(SimLoginItems& owner) : owner_(owner) { owner_.log_.push_back("loginItems.create"); }
    ~List() override { owner_.log_.push_back("loginItems.release"); }

    std::optional<std::vector<platform::LoginItem>> entries() override {
        owner_.log_.push_back("loginItems.snapshot");
        if (!owner_.snapshotsAvailable) return std::nullopt;
        std::vector<platform::LoginItem> snapshot;
        for (const auto& entry : owner_.entries) snapshot.push_back({entry.id});
        return snapshot;
    }

    std::optional<std::filesystem::path> resolve(const platform::LoginItem& item) override {
        owner_.log_.push_back("loginItems.resolve(" + item.id + ")");
        const auto entry = find(item);
        if (entry == owner_.entries.end() || !entry->resolves) return std::nullopt;
        return entry->target;
    }

    bool insertAtFront(const std::filesystem::path& location) override {
        owner_.log_.push_back("loginItems.insertAtFront(" + location.string() + ")");
        if (owner_.refuseChanges) return false;
        owner_.entries.insert(owner_.entries.begin(), Entry{owner_.nextId(), location});
        return true;
    }

    bool removeItem(const platform::LoginItem& item) override {
        owner_.log_.push_back("loginItems.removeItem(" + item.id + ")");
        const auto entry = find(item);
        if (owner_.refuseChanges || entry == owner_.entries.end()) return false;
        owner_.entries.erase(entry);
        return true;
    }

private:
    std::vector<Entry>::iterator find(const platform::LoginItem& item) {
        return std::find_if(owner_.entries.begin(), owner_.entries.end(),
                            [&](const Entry& entry) { return entry.id == item.id; });
    }

    SimLoginItems& owner_;
};

std::unique_ptr<platform::LoginItemList> SimLoginItems::createList() {
    if (!available) {
        log_.push_back("loginItems.create -> null");
        return nullptr;
    }
    return std::make_unique<List>(*this);
}

std::string SimLoginItems::addFromOutside(std::filesystem::path target, bool resolves) {
    entries.push_back({nextId(), std::move(target), resolves});
    return entries.back().id;
}

std::vector<std::filesystem::path> SimLoginItems::targets() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : entries) found.push_back(entry.target);
    return found;
}

std::string SimLoginItems::nextId() { return "item" + std::to_string(nextNumber_++); }

}  // namespace coastwheel::sim
