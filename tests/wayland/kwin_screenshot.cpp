// A screenshot of KWin's whole workspace into a PNG file, through KWin's own screenshot
// interface, which writes the picture's pixels into a pipe it is given. KWin must run with
// KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 to answer a program that is not on its list.
//   kwin_screenshot OUT.png
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QVariantMap>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: kwin_screenshot OUT.png\n";
        return 2;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
    // The pixels come while KWin answers: read them on a thread of their own.
    QByteArray pixels;
    std::thread reader([&pixels, fd = pipeFds[0]] {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0) break;
            pixels.append(buffer, static_cast<qsizetype>(count));
        }
        ::close(fd);
    });
    QDBusInterface kwin(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                        QStringLiteral("org.kde.KWin.ScreenShot2"), QDBusConnection::sessionBus());
    const QDBusMessage reply = kwin.call(QStringLiteral("CaptureWorkspace"), QVariantMap{},
                                         QVariant::fromValue(QDBusUnixFileDescriptor(pipeFds[1])));
    ::close(pipeFds[1]);
    reader.join();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        std::cerr << "kwin_screenshot: KWin took no screenshot: " << reply.errorMessage().toStdString() << '\n';
        return 1;
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(results.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || stride <= 0 || pixels.size() < static_cast<qsizetype>(stride) * height) {
        std::cerr << "kwin_screenshot: the picture KWin sent is incomplete\n";
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format);
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
