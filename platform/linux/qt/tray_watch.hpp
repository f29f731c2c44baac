#pragma once
// Which tray the desktop offers now, and news when that changes: a StatusNotifier host
// (org.kde.StatusNotifierWatcher on the session bus, with a host registered) or an XEmbed tray
// (the owner of _NET_SYSTEM_TRAY_S<screen> on the X display). Qt decides once per process
// which kind of tray icon it makes, so nothing may ask Qt about the tray before this watch has
// seen one: a panel that starts after us would never be joined.
//
// A tray can take the icon without showing it (a panel that owns the selection but never
// embeds, a watcher whose host went away): iconShown() says whether ours really shows, and the
// watch tells when that may have changed.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QDBusServiceWatcher;
class QSocketNotifier;
struct xcb_connection_t;

namespace coastwheel::linux_qt {

enum class TrayKind {
    none,            ///< no tray: an icon cannot show
    statusNotifier,  ///< the menu is exported over D-Bus and cannot hold widgets
    xembed,          ///< the tray embeds our window and Qt draws the menu itself
};

/// A name for the kind, as the Status part of the window says it.
std::string trayKindText(TrayKind kind);

class TrayWatch final : public QObject {
    Q_OBJECT

public:
    /// Watches `bus` (may be disconnected) and, when `x11Display` is not empty, that X display
    /// through a connection of its own. `changed` runs on the main thread, from the event loop,
    /// each time current() may have changed.
    TrayWatch(QDBusConnection bus, const std::string& x11Display, std::function<void()> changed);
    ~TrayWatch() override;
    TrayWatch(const TrayWatch&) = delete;
    TrayWatch& operator=(const TrayWatch&) = delete;

    /// What the desktop offers now, asked afresh: a StatusNotifier host first, as Qt prefers it.
    TrayKind current() const;

    /// Whether the tray shows this process's icon now, asked afresh. An XEmbed icon shows once
    /// the tray has embedded its window (another window than the root is its parent) and it is
    /// mapped; a StatusNotifier item once a host is registered and the watcher lists the item
    /// (a watcher that does not list its items is taken at its host's word). Asked while an icon
    /// is made; from then on the icon's window is watched, so that its embedding is news.
    bool iconShown();

private slots:
    /// A watcher that was there registered or lost its host, or an item came or went.
    void watcherNews();

private:
    bool statusNotifierHostPresent() const;
    bool xembedTrayPresent() const;
    bool xembedIconShown(std::uint32_t window);
    bool statusNotifierItemShown() const;
    void serveX();

    QDBusConnection bus_;
    std::function<void()> changed_;
    QPointer<QDBusServiceWatcher> serviceWatcher_;
    xcb_connection_t* x_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t selection_ = 0;
    std::uint32_t managerAtom_ = 0;
    /// The icon's window whose embedding the watch follows; 0 before the first iconShown.
    std::uint32_t iconWindow_ = 0;
    std::unique_ptr<QSocketNotifier> xNotifier_;
};

}  // namespace coastwheel::linux_qt
