#include "platform/linux/qt/qt_tray.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QCursor>
#include <QDBusMessage>
#include <QFileInfo>
#include <QLayout>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "platform/linux/qt/layer_menu.hpp"
#include "platform/linux/qt/qt_views.hpp"

// QtDBus calls each hook added so on the main thread with every method call the process
// receives, before the call is delivered (exported by QtDBus, not declared in its headers).
void qDBusAddSpyHook(void (*hook)(const QDBusMessage&));

namespace coastwheel::linux_qt {
namespace {

/// Where a StatusNotifier host last asked our item to activate or to open its menu: the point
/// it gives with the call (where it was clicked, in the desktop's coordinates). Qt drops it on
/// the way to the item's activated signal, so it is read off the call as it comes in and taken
/// by the activation that follows.
std::optional<QPoint> pendingActivationPoint;

void noteActivationPoint(const QDBusMessage& call) {
    if (call.path() != QStringLiteral("/StatusNotifierItem")) return;
    if (!call.interface().isEmpty() && call.interface() != QStringLiteral("org.kde.StatusNotifierItem")) return;
    const QString member = call.member();
    if (member != QStringLiteral("Activate") && member != QStringLiteral("ContextMenu") &&
        member != QStringLiteral("SecondaryActivate"))
        return;
    const QList<QVariant> arguments = call.arguments();
    if (arguments.size() != 2) return;
    bool xRead = false;
    bool yRead = false;
    const int x = arguments[0].toInt(&xRead);
    const int y = arguments[1].toInt(&yRead);
    if (!xRead || !yRead) return;
    pendingActivationPoint = QPoint(x, y);
}

/// The activation's point, once: none where no host gave one (an XEmbed click).
std::optional<QPoint> takeActivationPoint() {
    std::optional<QPoint> point;
    point.swap(pendingActivationPoint);
    return point;
}

}  // namespace

platform::ImageRef QtImages::loadImage(const std::filesystem::path& file) {
    const QString path = QString::fromStdString(file.string());
    QPixmap picture;
    if (!picture.load(path)) return nullptr;
    QIcon icon(picture);
    const QFileInfo info(path);
    const QString dense = info.path() + QStringLiteral("/") + info.completeBaseName() + QStringLiteral("@2x.") +
                          info.suffix();
    QPixmap densePicture;
    QPixmap largest = picture;
    if (densePicture.load(dense)) {
        icon.addPixmap(densePicture);
        largest = densePicture;
    }
    // Trays ask for 16 to 64 px (a StatusNotifier host takes what the item offers and scales
    // the rest itself, blurred): each is offered, made from the closest larger picture.
    for (const int side : kTrayIconSizes) {
        const QSize size(side, side);
        if (picture.size() == size || densePicture.size() == size) continue;
        const QPixmap& source = picture.width() >= side ? picture : largest;
        QPixmap scaled = source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Each size as plain pixels: the "@2x" picture comes with a ratio of 2.
        scaled.setDevicePixelRatio(1.0);
        icon.addPixmap(scaled);
    }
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

int menuEntryHeight(const QMenu& menu) {
    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NonExclusive;
    option.text = QStringLiteral("X");
    const QSize text(option.fontMetrics.horizontalAdvance(option.text), option.fontMetrics.height());
    return menu.style()->sizeFromContents(QStyle::CT_MenuItem, &option, text, &menu).height();
}

void QtMenuItem::matchMenuEntries(QWidget& view) const {
    // Only a view of switches alone reads as entries of the menu; a whole window's content
    // keeps its own layout.
    const auto children = view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const bool switchesOnly = !children.isEmpty() && std::all_of(children.begin(), children.end(), [](QWidget* child) {
        return qobject_cast<QAbstractButton*>(child) != nullptr;
    });
    if (!switchesOnly || view.layout() == nullptr || menu_ == nullptr) return;
    // Each switch as tall as one of the menu's own entries, with no gap between: the rows keep
    // the menu's rhythm.
    const int height = menuEntryHeight(*menu_);
    view.layout()->setSpacing(0);
    const QMargins margins = view.layout()->contentsMargins();
    view.layout()->setContentsMargins(margins.left(), 0, margins.right(), 0);
    for (QWidget* child : children) child->setMinimumHeight(height);
    view.adjustSize();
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
    matchMenuEntries(*qtView->widget());
    qtView->widget()->show();
    viewAction_->setVisible(true);
    if (title_ != nullptr) title_->setVisible(false);
}

// --- status item ---------------------------------------------------------------------------

QtStatusItem::QtStatusItem(QString themeIconName)
    : tray_(std::make_unique<QSystemTrayIcon>()), themeIconName_(std::move(themeIconName)) {
    // Shown at once, as the item is made; until a picture comes, the application's own.
    tray_->setIcon(QApplication::windowIcon());
    tray_->setToolTip(QApplication::applicationDisplayName());
    static const bool spying = [] {
        qDBusAddSpyHook(noteActivationPoint);
        return true;
    }();
    static_cast<void>(spying);
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         const std::optional<QPoint> point = takeActivationPoint();
                         if (menu_ == nullptr) return;
                         // A left click opens the menu too, as a menu-bar item does; a host that
                         // asks for the menu (ContextMenu) draws none itself. Where the host said
                         // where it was clicked (swaybar does), the menu opens there: under
                         // Wayland Qt does not know where the pointer is.
                         if (reason == QSystemTrayIcon::Trigger) popUpMenu(point.value_or(QCursor::pos()));
                         else if (reason == QSystemTrayIcon::Context && point) popUpMenu(*point);
                     });
    tray_->show();
}

void QtStatusItem::popUpMenu(QPoint point) {
    if (popUpAsLayerSurface(*menu_, point)) return;
    menu_->popup(point);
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
    const QIcon picture = normal != nullptr ? normal->icon : QIcon();
    // Installed in the icon theme, the picture goes by its name as well, which a StatusNotifier
    // host looks up at its own size; the loaded picture is the fallback.
    if (!themeIconName_.isEmpty() && QIcon::hasThemeIcon(themeIconName_)) {
        tray_->setIcon(QIcon::fromTheme(themeIconName_, picture));
        return;
    }
    tray_->setIcon(picture);
}

void QtStatusItem::setMenu(platform::Menu* menu) {
    for (const auto& connection : menuConnections_) QObject::disconnect(connection);
    menuConnections_.clear();
    auto* qtMenu = dynamic_cast<QtMenu*>(menu);
    menu_ = qtMenu != nullptr ? qtMenu->menu() : nullptr;
    tray_->setContextMenu(menu_);
    if (menu_ == nullptr) return;
    // A StatusNotifier host asks the exported menu to prepare itself (aboutToShow) without
    // showing it, at the start too, and tells nothing when it closes: the item is highlighted
    // only while the menu is really on screen, looked at once it has had the chance to show.
    menuConnections_.push_back(QObject::connect(menu_, &QMenu::aboutToShow, tray_.get(), [this] {
        QTimer::singleShot(0, tray_.get(), [this] { menuShown(menu_ != nullptr && menu_->isVisible()); });
    }));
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
    return std::make_shared<QtStatusItem>(QStringLiteral("coastwheel-tray"));
}

void QtTray::removeStatusItem(platform::StatusItem& item) {
    auto* qtItem = dynamic_cast<QtStatusItem*>(&item);
    if (qtItem == nullptr) return;
    qtItem->remove();
}

}  // namespace coastwheel::linux_qt
