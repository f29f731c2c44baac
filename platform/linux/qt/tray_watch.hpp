#pragma once
// Which tray the desktop offers now, and news when that changes: a StatusNotifier host
// (org.kde.StatusNotifierWatcher on the session bus, with a host registered) or an XEmbed tray
// (the owner of _NET_SYSTEM_TRAY_S<screen> on the X display). Qt decides once per process
// which kind of tray icon it makes, so nothing may ask Qt about the tray before this watch has
// seen one: a panel that starts after us would never be joined.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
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

private slots:
    /// A watcher that was there registered its host.
    void hostRegistered();

private:
    bool statusNotifierHostPresent() const;
    bool xembedTrayPresent() const;
    void serveX();

    QDBusConnection bus_;
    std::function<void()> changed_;
    QPointer<QDBusServiceWatcher> serviceWatcher_;
    xcb_connection_t* x_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t selection_ = 0;
    std::uint32_t managerAtom_ = 0;
    std::unique_ptr<QSocketNotifier> xNotifier_;
};

}  // namespace coastwheel::linux_qt
