// A plain window with a given title and size, for the compositor tests: the windows the
// window lookup is asked about; with APPLICATION, the application id it gives the compositor.
//   titled_window TITLE WIDTH HEIGHT [APPLICATION]
#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <string>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 4 && argc != 5) return 2;
    // Wayland's app_id.
    if (argc == 5) QGuiApplication::setDesktopFileName(QString::fromUtf8(argv[4]));
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[1]));
    window.resize(std::stoi(argv[2]), std::stoi(argv[3]));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor::fromHsv(static_cast<int>(qHash(QString::fromUtf8(argv[1])) % 360), 90, 200));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.show();
    return application.exec();
}
