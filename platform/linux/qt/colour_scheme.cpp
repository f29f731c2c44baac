/*
 * Decides once, when called, whether the desktop wants dark colours, and if so switches the whole
 * application to Fusion with a dark palette. The GTK_THEME variable is asked first and settles the
 * matter whenever it is set; otherwise the settings portal is asked over the session bus. Every
 * failure on that path counts as light, which leaves Qt's own style and palette alone.
 */
#include "platform/linux/qt/colour_scheme.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStyleFactory>
#include <cstdlib>
#include <string_view>

namespace coastwheel::linux_qt {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(232, 232, 232);
    const QColor dimmed(128, 128, 128);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 90, 90));
    palette.setColor(QPalette::Light, QColor(70, 70, 74));
    palette.setColor(QPalette::Midlight, QColor(58, 58, 62));
    palette.setColor(QPalette::Mid, QColor(38, 38, 40));
    palette.setColor(QPalette::Dark, QColor(22, 22, 24));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    palette.setColor(QPalette::Highlight, QColor(53, 132, 228));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Link, QColor(120, 170, 255));
    // setColor without a group writes the colour for all groups, so the disabled texts must be
    // dimmed after the roles above are set, or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}

std::optional<bool> gtkThemeIsDark(const char* gtkTheme) {
    if (gtkTheme == nullptr || *gtkTheme == '\0') return std::nullopt;
    const std::string_view theme(gtkTheme);
    // Any other name is an answer too: "Adwaita" gives false, not nullopt, so the portal is then
    // not asked.
    return theme.ends_with(":dark") || theme.ends_with("-dark") || theme.ends_with("-Dark");
}

bool desktopPrefersDark() {
    if (const auto fromTheme = gtkThemeIsDark(std::getenv("GTK_THEME"))) return *fromTheme;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage read = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A portal that is not running stays so: the answer is light, at once.
    read.setAutoStartService(false);
    // Blocks the calling thread for up to 500 ms; a timeout comes back as an error message, which
    // the next line takes as light.
    const QDBusMessage reply = bus.call(read, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // A variant in a variant: 1 is "prefer dark", 2 "prefer light", 0 no preference.
    QVariant value = reply.arguments().front();
    // Unwraps however many layers there are, so a reply with a single variant is read as well.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // A value that is no number converts to 0 and so counts as light.
    return value.toUInt() == 1;
}

void followDesktopColourScheme() {
    if (!desktopPrefersDark()) return;
    // QApplication takes ownership of the style. create gives null where Qt has no Fusion, and the
    // dark palette is then used with the current style. The palette is set last so that it is the
    // one in force.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
}

}  // namespace coastwheel::linux_qt
