// A screenshot of GNOME Shell's whole screen into a PNG file, through the shell's own
// interface, which answers only a caller that owns the name org.gnome.Screenshot.
//   shell_screenshot OUT.png
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: shell_screenshot OUT.png\n";
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerService(QStringLiteral("org.gnome.Screenshot"))) {
        std::cerr << "shell_screenshot: cannot own org.gnome.Screenshot\n";
        return 1;
    }
    QDBusInterface shell(QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
                         QStringLiteral("org.gnome.Shell.Screenshot"), bus);
    const QString file = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QDBusMessage reply = shell.call(QStringLiteral("Screenshot"), false, false, file);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() || !reply.arguments().at(0).toBool()) {
        std::cerr << "shell_screenshot: the shell did not take it: " << reply.errorMessage().toStdString() << '\n';
        return 1;
    }
    return 0;
}
