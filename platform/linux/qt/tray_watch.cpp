#include "platform/linux/qt/tray_watch.hpp"

#include <xcb/xcb.h>

#include <unistd.h>

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace coastwheel::linux_qt {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

/// Qt's window of an XEmbed tray icon, which the tray is to embed; 0 where Qt made none (no
/// icon, or a StatusNotifier item).
xcb_window_t xembedIconWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("QSystemTrayIconSys") && widget->internalWinId() != 0)
            return static_cast<xcb_window_t>(widget->internalWinId());
    return XCB_WINDOW_NONE;
}

// Waits for the X server's answer. The 0 has the server create an atom that does not exist yet, so
// the selection can be recognised even if no tray has run so far. The reply is malloc'd by xcb and
// freed here.
xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

}  // namespace

std::string trayKindText(TrayKind kind) {
    switch (kind) {
    case TrayKind::none:
        return "none";
    case TrayKind::statusNotifier:
        return "a StatusNotifier tray (org.kde.StatusNotifierWatcher on the session bus)";
    case TrayKind::xembed:
        return "an XEmbed tray (the owner of _NET_SYSTEM_TRAY_S0)";
    }
    return "none";
}

TrayWatch::TrayWatch(QDBusConnection bus, const std::string& x11Display, std::function<void()> changed)
    : bus_(std::move(bus)), changed_(std::move(changed)) {
    // Queued: a watcher that registers and at once registers its host is asked after both.
    const auto tell = [this] { QTimer::singleShot(0, this, [this] { changed_(); }); };
    if (bus_.isConnected()) {
        serviceWatcher_ = new QDBusServiceWatcher(kWatcherService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, tell);
        // A watcher that is there may register its host later, or lose it, and items come and
        // go: it says so with signals.
        for (const char* news : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered",
                                 "StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"})
            bus_.connect(kWatcherService, kWatcherPath, kWatcherService, QString::fromLatin1(news), this,
                         SLOT(watcherNews()));
    }
    if (x11Display.empty()) return;
    int screenNumber = 0;
    x_ = xcb_connect(x11Display.c_str(), &screenNumber);
    if (xcb_connection_has_error(x_) != 0) {
        xcb_disconnect(x_);
        x_ = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return;
    root_ = screens.data->root;
    selection_ = atom(x_, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    managerAtom_ = atom(x_, "MANAGER");
    // A tray that takes the selection tells every client with a MANAGER message on the root.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x_);
    xNotifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x_), QSocketNotifier::Read);
    connect(xNotifier_.get(), &QSocketNotifier::activated, this, [this] { serveX(); });
}

void TrayWatch::watcherNews() {
    // Queued, as a registration's signal can come before the watcher answers for it.
    QTimer::singleShot(0, this, [this] { changed_(); });
}

// The notifier goes first, because disconnecting closes the descriptor it watches.
TrayWatch::~TrayWatch() {
    xNotifier_.reset();
    if (x_ != nullptr) xcb_disconnect(x_);
}

void TrayWatch::serveX() {
    bool news = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
        const auto type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == managerAtom_ && message->format == 32 && message->data.data32[1] == selection_) news = true;
        }
        // The icon's window embedded, mapped, unmapped or gone (StructureNotify on it).
        if (iconWindow_ != XCB_WINDOW_NONE) {
            if (type == XCB_REPARENT_NOTIFY && reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window == iconWindow_)
                news = true;
            if (type == XCB_MAP_NOTIFY && reinterpret_cast<xcb_map_notify_event_t*>(event)->window == iconWindow_)
                news = true;
            if (type == XCB_UNMAP_NOTIFY && reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == iconWindow_)
                news = true;
            if (type == XCB_DESTROY_NOTIFY && reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == iconWindow_) {
                iconWindow_ = XCB_WINDOW_NONE;
                news = true;
            }
        }
        std::free(event);
    }
    if (xcb_connection_has_error(x_) != 0) {
        // The display went away: no more news from it.
        xNotifier_.reset();
        return;
    }
    if (news) changed_();
}

bool TrayWatch::statusNotifierHostPresent() const {
    if (!bus_.isConnected() || bus_.interface() == nullptr) return false;
    if (!bus_.interface()->isServiceRegistered(kWatcherService).value()) return false;
    QDBusInterface watcher(kWatcherService, kWatcherPath, kWatcherService, bus_);
    // A watcher without a host has no one to show icons.
    return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

bool TrayWatch::statusNotifierItemShown() const {
    if (!statusNotifierHostPresent()) return false;
    QDBusInterface watcher(kWatcherService, kWatcherPath, kWatcherService, bus_);
    const QVariant listed = watcher.property("RegisteredStatusNotifierItems");
    if (!listed.isValid()) return true;
    // Watchers list an item by the name it registered ("org.kde.StatusNotifierItem-PID-N", Qt's)
    // or by its connection's unique name, either with the item's path after it or not.
    const QString ownName = QStringLiteral("StatusNotifierItem-%1-").arg(::getpid());
    for (const QString& item : listed.toStringList()) {
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        if (service.contains(ownName)) return true;
        if (service.startsWith(QLatin1Char(':')) && bus_.interface() != nullptr &&
            bus_.interface()->servicePid(service).value() == static_cast<uint>(::getpid()))
            return true;
    }
    return false;
}

bool TrayWatch::xembedIconShown(std::uint32_t window) {
    if (x_ == nullptr || xcb_connection_has_error(x_) != 0) return false;
    if (window != iconWindow_) {
        // Told of its embedding and mapping from now on.
        iconWindow_ = window;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_, iconWindow_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_);
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x_, xcb_query_tree(x_, window), nullptr);
    if (tree == nullptr) return false;
    const bool embedded = tree->parent != XCB_WINDOW_NONE && tree->parent != root_;
    std::free(tree);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, window), nullptr);
    if (attributes == nullptr) return false;
    // Mapped is enough: a panel that hides itself unmaps its own window, not the icon.
    const bool mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    return embedded && mapped;
}

bool TrayWatch::iconShown() {
    const xcb_window_t window = xembedIconWindow();
    if (window != XCB_WINDOW_NONE) return xembedIconShown(window);
    return statusNotifierItemShown();
}

bool TrayWatch::xembedTrayPresent() const {
    // The selection is still XCB_ATOM_NONE when the display had no such screen or the atom request
    // failed.
    if (x_ == nullptr || selection_ == XCB_ATOM_NONE || xcb_connection_has_error(x_) != 0) return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(x_, xcb_get_selection_owner(x_, selection_), nullptr);
    if (reply == nullptr) return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

TrayKind TrayWatch::current() const {
    if (statusNotifierHostPresent()) return TrayKind::statusNotifier;
    if (xembedTrayPresent()) return TrayKind::xembed;
    return TrayKind::none;
}

}  // namespace coastwheel::linux_qt
