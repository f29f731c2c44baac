#pragma once
// The simulated status area, menus, images and resources. Every operation on a status item or a
// menu item is appended to the platform's user-interface log, so tests read the order.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/resources.hpp"
#include "platform/tray.hpp"

namespace coastwheel::sim {

/// Where the simulated resources are.
inline const std::filesystem::path kSimResourceDirectory = "/opt/Coastwheel/resources";

class SimImage final : public platform::Image {
public:
    explicit SimImage(std::filesystem::path source) : file(std::move(source)) {}
    const std::filesystem::path file;
};

class SimImages final : public platform::Images {
public:
    /// Gives an image for the files that hold one; null for any other path.
    platform::ImageRef loadImage(const std::filesystem::path& file) override;
    std::set<std::filesystem::path> files{kSimResourceDirectory / "MenuIcon.png",
                                          kSimResourceDirectory / "MenuIconSel.png"};
    /// Every path asked for, in order.
    std::vector<std::filesystem::path> loads;
};

class SimResources final : public platform::Resources {
public:
    std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view type) const override;
    std::filesystem::path executablePath() const override { return location; }
    /// The resources' file names ("MenuIcon.png"), in kSimResourceDirectory.
    std::set<std::string, std::less<>> names{"MenuIcon.png", "MenuIconSel.png"};
    /// The program's location; a test moves the program by changing it.
    std::filesystem::path location = "/opt/Coastwheel/bin/coastwheel";
};

/// A menu, known in the log by its name.
class SimMenu final : public platform::Menu {
public:
    explicit SimMenu(std::string menuName) : name(std::move(menuName)) {}
    const std::string name;
};

class SimMenuItem final : public platform::MenuItem {
public:
    /// `viewNames` names the views the log can tell apart; others are logged as "view".
    SimMenuItem(std::vector<std::string>& log, std::string name, std::map<const platform::View*, std::string> viewNames)
        : log_(log), name_(std::move(name)), viewNames_(std::move(viewNames)) {}
    void setView(platform::View* view) override;
    platform::View* view = nullptr;

private:
    std::vector<std::string>& log_;
    std::string name_;
    std::map<const platform::View*, std::string> viewNames_;
};

class SimStatusItem final : public platform::StatusItem {
public:
    SimStatusItem(std::vector<std::string>& log, int itemNumber, double itemLength)
        : number(itemNumber), length(itemLength), log_(log) {}
    void setImage(platform::ImageRef newImage) override;
    void setHighlightedImage(platform::ImageRef newImage) override;
    void setMenu(platform::Menu* newMenu) override;
    void setHighlightMode(bool highlight) override;
    /// "statusItem" and the item's number, as the log names it.
    std::string name() const { return "statusItem" + std::to_string(number); }

    const int number;
    const double length;
    platform::ImageRef image;
    platform::ImageRef alternateImage;
    platform::Menu* menu = nullptr;
    bool highlightMode = false;
    bool shown = true;

private:
    std::vector<std::string>& log_;
};

class SimTray final : public platform::Tray {
public:
    explicit SimTray(std::vector<std::string>& log) : log_(log) {}
    platform::StatusItemRef makeStatusItem(double length) override;
    void removeStatusItem(platform::StatusItem& item) override;

    /// The items in the status area now, oldest first.
    std::vector<SimStatusItem*> shownItems() const;
    /// Every item made, oldest first, shown or removed.
    std::vector<std::shared_ptr<SimStatusItem>> made;
    /// While false the desktop has no status area and no item can be made.
    bool available = true;

private:
    std::vector<std::string>& log_;
};

}  // namespace coastwheel::sim
