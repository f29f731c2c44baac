#pragma once
// The tray as the status area: QSystemTrayIcon items, their QMenu, and images from files.

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidgetAction>
#include <functional>
#include <memory>
#include <vector>

#include "platform/tray.hpp"

namespace coastwheel::linux_qt {

class QtImage final : public platform::Image {
public:
    explicit QtImage(QIcon picture) : icon(std::move(picture)) {}
    const QIcon icon;
};

/// The sizes at which trays draw their icons.
inline constexpr int kTrayIconSizes[] = {16, 22, 24, 32, 48, 64};

class QtImages final : public platform::Images {
public:
    /// The picture in the file, with the file's "@2x" twin beside it for dense screens when there
    /// is one, and offered at each of kTrayIconSizes; null when the file is missing or not a
    /// picture Qt reads.
    platform::ImageRef loadImage(const std::filesystem::path& file) override;
};

class QtMenu final : public platform::Menu {
public:
    explicit QtMenu(QMenu* menu) : menu_(menu) {}
    QMenu* menu() const { return menu_; }

private:
    QPointer<QMenu> menu_;
};

/// The status menu's item that shows a view. Where the tray draws our menu itself (XEmbed
/// trays), the view's widget sits in the menu as a QWidgetAction; where the menu is exported
/// to the desktop (StatusNotifierItem hosts), widgets cannot travel, so the fallback entries
/// stand in for the view: the same controls as checkable entries.
class QtMenuItem final : public platform::MenuItem {
public:
    /// `title` is the entry shown without a view, placed in `menu`.
    QtMenuItem(QMenu* menu, QAction* title, bool menuHostsWidgets);
    ~QtMenuItem() override;
    QtMenuItem(const QtMenuItem&) = delete;
    QtMenuItem& operator=(const QtMenuItem&) = delete;
    /// The view must be a QtView. Its widget moves into the menu and belongs to it from then
    /// on; a view that is not one of ours shows the title again.
    void setView(platform::View* view) override;
    /// The entry that shows while no view does; it also marks where the view goes.
    void setTitle(QAction* title) { title_ = title; }
    /// Entries that stand for the view in a menu that cannot host widgets.
    void setFallbackEntries(platform::View* view, std::vector<QAction*> entries);
    /// Whether the next setView puts the widget in the menu (an XEmbed tray) or shows the
    /// fallback entries (a StatusNotifier tray, or no tray yet: the widget stays where it is).
    void setMenuHostsWidgets(bool hosts) { menuHostsWidgets_ = hosts; }
    bool menuHostsWidgets() const { return menuHostsWidgets_; }
    /// The action that shows the view now; null while the title shows.
    QWidgetAction* viewAction() const { return viewAction_; }

private:
    struct Fallback {
        platform::View* view;
        std::vector<QAction*> entries;
    };
    void showTitle();
    void placeView(platform::View* view);
    void matchMenuEntries(QWidget& view) const;

    QPointer<QMenu> menu_;
    QPointer<QAction> title_;
    bool menuHostsWidgets_;
    QPointer<QWidgetAction> viewAction_;
    std::vector<Fallback> fallbacks_;
    std::vector<QPointer<QAction>> shownFallback_;
};

/// An item of the tray. It is shown from the moment it is made; the alternate picture shows
/// while its menu is open, in highlight mode.
class QtStatusItem final : public platform::StatusItem {
public:
    /// `themeIconName`: the picture's name in the icon theme, used where the theme has it.
    explicit QtStatusItem(QString themeIconName = {});
    void setImage(platform::ImageRef image) override;
    void setHighlightedImage(platform::ImageRef image) override;
    void setMenu(platform::Menu* menu) override;
    void setHighlightMode(bool highlight) override;
    void remove();
    QSystemTrayIcon& trayIcon() { return *tray_; }
    bool highlighted() const { return highlighted_; }

private:
    void showPicture();
    void menuShown(bool open);
    /// Opens the menu with its corner at `point`, in the desktop's coordinates.
    void popUpMenu(QPoint point);

    std::unique_ptr<QSystemTrayIcon> tray_;
    QString themeIconName_;
    platform::ImageRef image_;
    platform::ImageRef alternateImage_;
    QPointer<QMenu> menu_;
    std::vector<QMetaObject::Connection> menuConnections_;
    bool highlightMode_ = false;
    bool highlighted_ = false;
};

class QtTray final : public platform::Tray {
public:
    /// `trayPresent` tells whether the desktop has a tray now; Qt is asked only once it says
    /// yes (Qt settles the kind of its tray icons at the first question). Empty: ask Qt at once.
    explicit QtTray(std::function<bool()> trayPresent = {}) : trayPresent_(std::move(trayPresent)) {}
    /// Null when no tray is available.
    platform::StatusItemRef makeStatusItem(double length) override;
    void removeStatusItem(platform::StatusItem& item) override;

private:
    std::function<bool()> trayPresent_;
};

/// The height of one plain checkable entry of the menu in its style.
int menuEntryHeight(const QMenu& menu);

/// Hides each separator that has no shown entry between it and the one before, or none after
/// it, so that no menu shows two in a row or one at an end (an exported menu keeps them all).
void tidySeparators(QMenu& menu);

}  // namespace coastwheel::linux_qt
