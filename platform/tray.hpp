#pragma once
// The desktop's tray: status items with a picture and a menu, the menus and menu items they
// open, and the images they show.

#include <filesystem>
#include <memory>

#include "platform/popup.hpp"

namespace coastwheel::platform {

/// The square length: the item is as wide as the tray is high.
inline constexpr double kSquareStatusItemLength = -2.0;

/// A picture loaded from a file.
class Image {
public:
    virtual ~Image() = default;
};
using ImageRef = std::shared_ptr<Image>;

/// Loads pictures. Main thread only.
class Images {
public:
    virtual ~Images() = default;
    /// The picture in the file; null when the file is missing or holds no picture.
    virtual ImageRef loadImage(const std::filesystem::path& file) = 0;
};

/// A menu of the interface description, opened by clicking a status item.
class Menu {
public:
    virtual ~Menu() = default;
};

/// An item of a menu.
class MenuItem {
public:
    virtual ~MenuItem() = default;
    /// Shows the view in place of the item's title, until another view is set; null shows the
    /// title again. The view is not owned and must outlive its use here.
    virtual void setView(View* view) = 0;
};

/// An item of the tray, shown from the moment it is made until it is removed.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    /// The picture shown normally; null shows none.
    virtual void setImage(ImageRef image) = 0;
    /// The picture shown while the item is highlighted; null shows the normal one then.
    virtual void setHighlightedImage(ImageRef image) = 0;
    /// Clicking the item opens the menu; null opens nothing. The menu is not owned.
    virtual void setMenu(Menu* menu) = 0;
    /// While on, the item is drawn highlighted as long as its menu is open.
    virtual void setHighlightMode(bool highlight) = 0;
};
using StatusItemRef = std::shared_ptr<StatusItem>;

/// The tray the desktop shows status items in. Main thread only.
class Tray {
public:
    virtual ~Tray() = default;
    /// A new item of that length in points, or kSquareStatusItemLength, shown at once; null when
    /// the desktop has no tray.
    virtual StatusItemRef makeStatusItem(double length) = 0;
    /// Takes the item out of the tray; an item already removed is left alone.
    virtual void removeStatusItem(StatusItem& item) = 0;
};

}  // namespace coastwheel::platform
