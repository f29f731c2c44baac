#include "platform/linux/qt/qt_tray.hpp"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QLayout>
#include <QPixmap>
#include <algorithm>

#include "platform/linux/qt/qt_views.hpp"

namespace coastwheel::linux_qt {

platform::ImageRef QtImages::loadImage(const std::filesystem::path& file) {
    const QString path = QString::fromStdString(file.string());
    QPixmap picture;
    if (!picture.load(path)) return nullptr;
    QIcon icon(picture);
    const QFileInfo info(path);
    const QString dense = info.path() + QStringLiteral("/") + info.completeBaseName() + QStringLiteral("@2x.") +
                          info.suffix();
    QPixmap densePicture;
    if (densePicture.load(dense)) icon.addPixmap(densePicture);
    return std::make_shared<QtImage>(icon);
}

void tidySeparators(QMenu& menu) {
    QAction* pending = nullptr;
    bool entryBefore = false;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            action->setVisible(false);
            if (entryBefore) pending = action;
            entryBefore = false;
            continue;
        }
        if (!action->isVisible()) continue;
        if (pending != nullptr) pending->setVisible(true);
        pending = nullptr;
        entryBefore = true;
    }
}

// --- menu item -----------------------------------------------------------------------------

namespace {
/// Where a menu's own check marks start, from its left edge.
constexpr int kMenuIndent = 8;
}  // namespace

QtMenuItem::QtMenuItem(QMenu* menu, QAction* title, bool menuHostsWidgets)
    : menu_(menu), title_(title), menuHostsWidgets_(menuHostsWidgets) {}

QtMenuItem::~QtMenuItem() = default;

void QtMenuItem::setFallbackEntries(platform::View* view, std::vector<QAction*> entries) {
    fallbacks_.push_back({view, std::move(entries)});
}

void QtMenuItem::showTitle() {
    if (viewAction_ != nullptr) viewAction_->setVisible(false);
    for (const auto& entry : shownFallback_)
        if (entry != nullptr) entry->setVisible(false);
    shownFallback_.clear();
    if (title_ != nullptr) title_->setVisible(true);
}

void QtMenuItem::setView(platform::View* view) {
    if (menu_ == nullptr) return;
    placeView(view);
    tidySeparators(*menu_);
}

void QtMenuItem::placeView(platform::View* view) {
    auto* qtView = dynamic_cast<QtView*>(view);
    showTitle();
    if (qtView == nullptr || qtView->widget() == nullptr) return;
    if (!menuHostsWidgets_) {
        const auto fallback = std::find_if(fallbacks_.begin(), fallbacks_.end(),
                                           [view](const Fallback& candidate) { return candidate.view == view; });
        if (fallback == fallbacks_.end()) return;
        for (QAction* entry : fallback->entries) {
            entry->setVisible(true);
            shownFallback_.emplace_back(entry);
        }
        if (title_ != nullptr) title_->setVisible(false);
        return;
    }
    // The action owns the widget from now on; the same view set again reuses the action.
    if (viewAction_ == nullptr || viewAction_->defaultWidget() != qtView->widget()) {
        delete viewAction_;
        viewAction_ = new QWidgetAction(menu_);
        viewAction_->setDefaultWidget(qtView->widget());
        menu_->insertAction(title_, viewAction_);
    }
    // A view made for a window has no margins of its own: in the menu it takes the indent of
    // the menu's own entries, so its titles and boxes line up with theirs.
    if (QLayout* layout = qtView->widget()->layout(); layout != nullptr && layout->contentsMargins().left() == 0)
        layout->setContentsMargins(kMenuIndent, kMenuIndent / 2, kMenuIndent, kMenuIndent / 2);
    qtView->widget()->show();
    viewAction_->setVisible(true);
    if (title_ != nullptr) title_->setVisible(false);
}

// --- status item ---------------------------------------------------------------------------

QtStatusItem::QtStatusItem() : tray_(std::make_unique<QSystemTrayIcon>()) {
    // Shown at once, as the item is made; until a picture comes, the application's own.
    tray_->setIcon(QApplication::windowIcon());
    tray_->setToolTip(QApplication::applicationDisplayName());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A left click opens the menu too, as a menu-bar item does.
                         if (reason != QSystemTrayIcon::Trigger || menu_ == nullptr) return;
                         menu_->popup(QCursor::pos());
                     });
    tray_->show();
}

void QtStatusItem::setImage(platform::ImageRef image) {
    image_ = std::move(image);
    showPicture();
}

void QtStatusItem::setHighlightedImage(platform::ImageRef image) {
    alternateImage_ = std::move(image);
    showPicture();
}

void QtStatusItem::showPicture() {
    const auto* normal = dynamic_cast<const QtImage*>(image_.get());
    const auto* alternate = dynamic_cast<const QtImage*>(alternateImage_.get());
    if (highlighted_ && alternate != nullptr) {
        tray_->setIcon(alternate->icon);
        return;
    }
    tray_->setIcon(normal != nullptr ? normal->icon : QIcon());
}

void QtStatusItem::setMenu(platform::Menu* menu) {
    for (const auto& connection : menuConnections_) QObject::disconnect(connection);
    menuConnections_.clear();
    auto* qtMenu = dynamic_cast<QtMenu*>(menu);
    menu_ = qtMenu != nullptr ? qtMenu->menu() : nullptr;
    tray_->setContextMenu(menu_);
    if (menu_ == nullptr) return;
    menuConnections_.push_back(
        QObject::connect(menu_, &QMenu::aboutToShow, tray_.get(), [this] { menuShown(true); }));
    menuConnections_.push_back(
        QObject::connect(menu_, &QMenu::aboutToHide, tray_.get(), [this] { menuShown(false); }));
}

void QtStatusItem::setHighlightMode(bool highlight) {
    highlightMode_ = highlight;
    if (!highlight) menuShown(false);
}

void QtStatusItem::menuShown(bool open) {
    highlighted_ = open && highlightMode_;
    showPicture();
}

void QtStatusItem::remove() {
    for (const auto& connection : menuConnections_) QObject::disconnect(connection);
    menuConnections_.clear();
    tray_->setContextMenu(nullptr);
    tray_->hide();
}

platform::StatusItemRef QtTray::makeStatusItem(double) {
    // The tray decides the icon's size; a square item is all a tray offers anyway.
    if (trayPresent_ && !trayPresent_()) return nullptr;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_shared<QtStatusItem>();
}

void QtTray::removeStatusItem(platform::StatusItem& item) {
    auto* qtItem = dynamic_cast<QtStatusItem*>(&item);
    if (qtItem == nullptr) return;
    qtItem->remove();
}

}  // namespace coastwheel::linux_qt
