// A StatusNotifier host of our own for tests and screenshots: it owns
// org.kde.StatusNotifierWatcher on the session bus with a host registered, prints one line
// "registered SERVICE" for each item that registers, and with --menu FILE.png reads the first
// item's exported menu back over com.canonical.dbusmenu (GetLayout), as a panel would, and
// draws it (each submenu beside its parent), then prints "menu FILE.png" and a text outline.
// With --no-host it is a watcher that no host has registered with, as when a panel has died;
// with --unlisted it takes items and lists none of them, as a host that does not show them.
// With --activate X,Y it calls the first item's Activate(X, Y) a second after it registered, as
// swaybar does when the icon is clicked there, and prints "activated X,Y".
//   status_notifier_host [--menu FILE.png] [--no-host] [--unlisted] [--activate X,Y]
// (the bus: DBUS_SESSION_BUS_ADDRESS)
// It stays up until killed.

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Serves both as the bus name to own and as the interface of the signals sent.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

/// One entry of an exported menu, as GetLayout gives it.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuNode> children;
};

// Reads one entry in the order it travels: id, properties, then children. The order must match,
// since each read moves the argument on. A child comes wrapped in a variant whose value is again a
// whole entry, so the function calls itself for it; an entry without children ends the recursion.
MenuNode readNode(const QDBusArgument& argument) {
    MenuNode node;
    argument.beginStructure();
    argument >> node.id;
    argument >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.push_back(readNode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

// An entry that does not carry the property counts as shown.
bool visible(const MenuNode& node) { return node.properties.value(QStringLiteral("visible"), true).toBool(); }

/// The menu as a panel would show it: hidden entries left out; labels without mnemonics.
void fill(QMenu& menu, const MenuNode& node, std::string& outline, int depth, std::vector<QMenu*>& submenus) {
    // One pass builds both the Qt menu and the text outline, so the two agree on which entries
    // appear and in what order.
    for (const MenuNode& child : node.children) {
        if (!visible(child)) continue;
        const QString type = child.properties.value(QStringLiteral("type")).toString();
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        if (type == QStringLiteral("separator")) {
            menu.addSeparator();
            outline += indent + "----\n";
            continue;
        }
        QString label = child.properties.value(QStringLiteral("label")).toString();
        // A single underscore marks the mnemonic and a doubled one stands for a real underscore.
        // The pairs are parked as character 1 while the single ones are removed, then put back:
        // "Save__as _file" becomes "Save_as file".
        label.replace(QStringLiteral("__"), QStringLiteral("\x01")).remove(QLatin1Char('_')).replace(QChar(1), QLatin1Char('_'));
        const bool checkable = child.properties.value(QStringLiteral("toggle-type")).toString() == QStringLiteral("checkmark") ||
                               child.properties.value(QStringLiteral("toggle-type")).toString() == QStringLiteral("radio");
        // A missing state reads as 0, so it counts as off.
        const bool checked = child.properties.value(QStringLiteral("toggle-state")).toInt() == 1;
        const bool enabled = child.properties.value(QStringLiteral("enabled"), true).toBool();
        const bool hasSubmenu = child.properties.value(QStringLiteral("children-display")).toString() == QStringLiteral("submenu");
        // A checked, disabled entry one level down reads "  [x] Name (disabled)".
        outline += indent + (checkable ? (checked ? "[x] " : "[ ] ") : "") + label.toStdString() +
                   (enabled ? "" : " (disabled)") + (hasSubmenu ? " >" : "") + "\n";
        if (hasSubmenu) {
            QMenu* submenu = menu.addMenu(label);
            // Added before its own submenus are, so the list, and with it the picture, runs from
            // parent to child. The parent menu owns the submenu; the list only points to it.
            submenus.push_back(submenu);
            fill(*submenu, child, outline, depth + 1, submenus);
            continue;
        }
        QAction* action = menu.addAction(label);
        // Checkable goes first, since a check mark shows only on a checkable action.
        action->setCheckable(checkable);
        action->setChecked(checked);
        action->setEnabled(enabled);
    }
}

/// Draws the menu with each submenu to its right, on a plain backdrop.
bool drawMenu(const MenuNode& root, const QString& file, std::string& outline) {
    // Owns the submenus through Qt's parent links, so it has to live until they are all grabbed.
    QMenu menu;
    std::vector<QMenu*> submenus;
    fill(menu, root, outline, 0, submenus);
    std::vector<QPixmap> pictures;
    for (QMenu* one : std::vector<QMenu*>{&menu}) {
        // The menu is never opened, so nothing else gives it the size its entries need before the
        // grab.
        one->adjustSize();
        pictures.push_back(one->grab());
    }
    for (QMenu* one : submenus) {
        one->adjustSize();
        pictures.push_back(one->grab());
    }
    constexpr int kGap = 16;
    // Starts with the left gap, then adds a gap after each picture. Two menus 200 and 150 wide
    // give 16 + 216 + 166 = 398.
    int width = kGap;
    int height = 0;
    for (const QPixmap& picture : pictures) {
        width += picture.width() + kGap;
        // The tallest menu sets the height; the canvas adds a gap above and below.
        height = std::max(height, picture.height());
    }
    QPixmap canvas(width, height + 2 * kGap);
    canvas.fill(QColor(0x3b, 0x42, 0x52));
    QPainter painter(&canvas);
    int x = kGap;
    for (const QPixmap& picture : pictures) {
        painter.drawPixmap(x, kGap, picture);
        x += picture.width() + kGap;
    }
    // Drawing has to be finished before the pixmap is saved.
    painter.end();
    return canvas.save(file);
}

class Watcher final : public QDBusVirtualObject {
public:
    Watcher(QString menuFile, bool hostRegistered, bool listsItems, QString activateAt)
        : menuFile_(std::move(menuFile)), hostRegistered_(hostRegistered), listsItems_(listsItems),
          activateAt_(std::move(activateAt)) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == kProperties) {
            const QString name = message.arguments().value(1).toString();
            if (member == QStringLiteral("GetAll")) {
                QVariantMap all{{QStringLiteral("RegisteredStatusNotifierItems"), listed()},
                                {QStringLiteral("IsStatusNotifierHostRegistered"), hostRegistered_},
                                {QStringLiteral("ProtocolVersion"), 0}};
                connection.send(message.createReply(QVariant::fromValue(all)));
                return true;
            }
            QVariant value;
            if (name == QStringLiteral("RegisteredStatusNotifierItems")) value = listed();
            else if (name == QStringLiteral("IsStatusNotifierHostRegistered")) value = hostRegistered_;
            else if (name == QStringLiteral("ProtocolVersion")) value = 0;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (member == QStringLiteral("RegisterStatusNotifierItem")) {
            QString service = message.arguments().value(0).toString();
            // An item may give only its path; then the caller's name is its service.
            if (service.startsWith(QLatin1Char('/'))) service = message.service();
            items_ << service;
            connection.send(message.createReply());
            std::cout << "registered " << service.toStdString() << std::endl;
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                                             QStringLiteral("StatusNotifierItemRegistered"));
            signal << service;
            connection.send(signal);
            if (!menuFile_.isEmpty()) {
                const QString owner = message.service();
                QTimer::singleShot(1000, [this, owner, connection] { readMenu(owner, connection); });
            }
            if (!activateAt_.isEmpty() && items_.size() == 1) {
                const QString owner = message.service();
                QTimer::singleShot(1000, [this, owner, connection] { activate(owner, connection); });
            }
            return true;
        }
        if (member == QStringLiteral("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QStringList listed() const { return listsItems_ ? items_ : QStringList(); }

    void activate(const QString& owner, const QDBusConnection& connection) {
        QDBusMessage call = QDBusMessage::createMethodCall(owner, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << activateAt_.section(QLatin1Char(','), 0, 0).toInt() << activateAt_.section(QLatin1Char(','), 1, 1).toInt();
        // Without waiting for the answer, as a panel does not.
        connection.send(call);
        std::cout << "activated " << activateAt_.toStdString() << std::endl;
    }

    // Two blocking calls, one for the path of the menu and one for its entries, then the drawing.
    // A failure is printed and the host keeps running.
    void readMenu(const QString& owner, const QDBusConnection& connection) {
        // The item says where its menu is in its "Menu" property.
        QDBusMessage menuPath = QDBusMessage::createMethodCall(owner, QStringLiteral("/StatusNotifierItem"), kProperties,
                                                               QStringLiteral("Get"));
        menuPath << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage pathReply = connection.call(menuPath);
        // Used when the item does not answer or gives an empty path.
        QString path = QStringLiteral("/MenuBar");
        if (pathReply.type() == QDBusMessage::ReplyMessage && !pathReply.arguments().isEmpty()) {
            const QVariant value = pathReply.arguments().first().value<QDBusVariant>().variant();
            const QString given = value.value<QDBusObjectPath>().path();
            if (!given.isEmpty()) path = given;
        }
        QDBusMessage layout = QDBusMessage::createMethodCall(owner, path, QStringLiteral("com.canonical.dbusmenu"),
                                                             QStringLiteral("GetLayout"));
        // From the root entry 0, to any depth (−1), with all properties (an empty list of names).
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = connection.call(layout);
        // The reply holds a revision number and then the root entry, hence the two arguments
        // needed and the index 1 below.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            std::cout << "menu unreadable: " << reply.errorMessage().toStdString() << std::endl;
            return;
        }
        const MenuNode root = readNode(reply.arguments().at(1).value<QDBusArgument>());
        std::string outline;
        const bool saved = drawMenu(root, menuFile_, outline);
        // The outline is printed even when the picture could not be saved.
        std::cout << (saved ? "menu " : "menu not saved ") << menuFile_.toStdString() << "\n" << outline << std::flush;
    }

    QString menuFile_;
    bool hostRegistered_;
    bool listsItems_;
    QString activateAt_;
    QStringList items_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QString menuFile;
    bool host = true;
    bool listsItems = true;
    QString activateAt;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--activate" && i + 1 < argc) activateAt = QString::fromLocal8Bit(argv[i + 1]);
        if (std::string(argv[i]) == "--menu" && i + 1 < argc) menuFile = QString::fromLocal8Bit(argv[i + 1]);
        if (std::string(argv[i]) == "--no-host") host = false;
        if (std::string(argv[i]) == "--unlisted") listsItems = false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::cerr << "status_notifier_host: no session bus\n";
        return 2;
    }
    Watcher watcher(menuFile, host, listsItems, activateAt);
    if (!bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher) ||
        !bus.registerService(kWatcher)) {
        std::cerr << "status_notifier_host: " << kWatcher.toStdString() << " cannot be owned\n";
        return 2;
    }
    // Items that were already watching hear that a host is here now.
    if (host)
        bus.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                            QStringLiteral("StatusNotifierHostRegistered")));
    std::cout << "watching" << std::endl;
    return QApplication::exec();
}
