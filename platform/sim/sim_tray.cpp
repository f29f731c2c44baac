/*
 * Simulates a tray by remembering and logging what is asked of it. Setters on status items and
 * menu items keep the new value and append a line such as "statusItem1.setMenu(null)" to a log
 * they hold by reference, so calls on different items can be read in one order and the log has to
 * outlive them. Images and resources answer from sets that can be edited, without touching the
 * disk.
 */
#include "platform/sim/sim_tray.hpp"

#include <sstream>

namespace coastwheel::sim {
namespace {

std::string imageName(const platform::ImageRef& image) {
    const auto* simImage = dynamic_cast<const SimImage*>(image.get());
    // A null image also ends up here, as the cast of a null pointer gives null; the inner test
    // tells it from an image of another class.
    if (simImage == nullptr) return image ? "image" : "null";
    return simImage->file.filename().string();
}

}  // namespace

platform::ImageRef SimImages::loadImage(const std::filesystem::path& file) {
    // Recorded before the lookup, so a path that yields null is listed too.
    loads.push_back(file);
    if (!files.contains(file)) return nullptr;
    return std::make_shared<SimImage>(file);
}

std::optional<std::filesystem::path> SimResources::resourcePath(std::string_view name, std::string_view type) const {
    // "MenuIcon" and "png" are looked up as "MenuIcon.png"; the dot is added even when the type is
    // empty.
    std::string file(name);
    file += '.';
    file += type;
    if (!names.contains(file)) return std::nullopt;
    return kSimResourceDirectory / file;
}

void SimMenuItem::setView(platform::View* newView) {
    view = newView;
    std::string viewName = "null";
    if (newView != nullptr) {
        // The pointer serves only as a key here; the view itself is not touched.
        const auto named = viewNames_.find(newView);
        viewName = named == viewNames_.end() ? "view" : named->second;
    }
    log_.push_back(name_ + ".setView(" + viewName + ")");
}

void SimStatusItem::setImage(platform::ImageRef newImage) {
    // Logged before the move below, which would leave newImage empty and the entry reading "null".
    log_.push_back(name() + ".setImage(" + imageName(newImage) + ")");
    image = std::move(newImage);
}

void SimStatusItem::setHighlightedImage(platform::ImageRef newImage) {
    log_.push_back(name() + ".setHighlightedImage(" + imageName(newImage) + ")");
    alternateImage = std::move(newImage);
}

void SimStatusItem::setMenu(platform::Menu* newMenu) {
    menu = newMenu;
    const auto* simMenu = dynamic_cast<const SimMenu*>(newMenu);
    const std::string menuName = simMenu != nullptr ? simMenu->name : (newMenu != nullptr ? "menu" : "null");
    log_.push_back(name() + ".setMenu(" + menuName + ")");
}

void SimStatusItem::setHighlightMode(bool highlight) {
    highlightMode = highlight;
    log_.push_back(name() + ".setHighlightMode(" + (highlight ? "true" : "false") + ")");
}

platform::StatusItemRef SimTray::makeStatusItem(double length) {
    std::ostringstream entry;
    entry << "tray.makeStatusItem(" << length << ")";
    if (!available) {
        log_.push_back(entry.str() + " -> null");
        return nullptr;
    }
    // Removal keeps an item in `made`, so numbers are not reused: after statusItem1 is removed the
    // next is statusItem2.
    auto item = std::make_shared<SimStatusItem>(log_, static_cast<int>(made.size()) + 1, length);
    made.push_back(item);
    log_.push_back(entry.str() + " -> " + item->name());
    return item;
}

void SimTray::removeStatusItem(platform::StatusItem& item) {
    auto* simItem = dynamic_cast<SimStatusItem*>(&item);
    // A second removal of the same item stops here and adds no log entry.
    if (simItem == nullptr || !simItem->shown) return;
    simItem->shown = false;
    log_.push_back("tray.removeStatusItem(" + simItem->name() + ")");
}

std::vector<SimStatusItem*> SimTray::shownItems() const {
    std::vector<SimStatusItem*> shown;
    for (const auto& item : made)
        if (item->shown) shown.push_back(item.get());
    return shown;
}

}  // namespace coastwheel::sim
