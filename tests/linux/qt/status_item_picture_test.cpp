// The tray item's picture: offered at every size trays draw, by its name where the icon theme
// has it, and in its normal form until its menu is really on screen.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include "linux/qt/offscreen_application.hpp"
#include "platform/linux/qt/qt_tray.hpp"

namespace coastwheel::linux_qt {
namespace {

const std::filesystem::path kResources = COASTWHEEL_SOURCE_RESOURCES_DIR;

platform::ImageRef load(const char* name) { return QtImages().loadImage(kResources / name); }

const QIcon& iconOf(const platform::ImageRef& image) { return dynamic_cast<const QtImage&>(*image).icon; }

TEST(StatusItemPictureTest, TheTrayPictureIsOfferedAtEverySizeTraysDraw) {
    const platform::ImageRef picture = load("MenuIcon.png");
    ASSERT_NE(picture, nullptr);
    const QList<QSize> sizes = iconOf(picture).availableSizes();
    for (const int side : kTrayIconSizes) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(sizes.contains(QSize(side, side)));
        EXPECT_EQ(iconOf(picture).pixmap(QSize(side, side)).size(), QSize(side, side));
    }
    // The pictures drawn for dense screens are kept as they are.
    EXPECT_TRUE(sizes.contains(QSize(44, 44)));
}

TEST(StatusItemPictureTest, TheItemStartsInItsNormalPictureAndIsHighlightedOnlyWhileItsMenuShows) {
    QtStatusItem item;
    const platform::ImageRef normal = load("MenuIcon.png");
    const platform::ImageRef highlighted = load("MenuIconSel.png");
    item.setImage(normal);
    item.setHighlightedImage(highlighted);
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"));
    QtMenu qtMenu(&menu);
    item.setMenu(&qtMenu);
    item.setHighlightMode(true);
    EXPECT_EQ(item.trayIcon().icon().cacheKey(), iconOf(normal).cacheKey());

    // A StatusNotifier host asks the exported menu to get ready without showing it.
    emit menu.aboutToShow();
    QApplication::processEvents();
    EXPECT_FALSE(item.highlighted());
    EXPECT_EQ(item.trayIcon().icon().cacheKey(), iconOf(normal).cacheKey());

    // A menu on screen (an XEmbed tray's) highlights the item until it closes.
    menu.popup(QPoint(100, 100));
    QApplication::processEvents();
    EXPECT_TRUE(item.highlighted());
    EXPECT_EQ(item.trayIcon().icon().cacheKey(), iconOf(highlighted).cacheKey());
    menu.hide();
    QApplication::processEvents();
    EXPECT_FALSE(item.highlighted());
    EXPECT_EQ(item.trayIcon().icon().cacheKey(), iconOf(normal).cacheKey());
}

TEST(StatusItemPictureTest, AnInstalledThemePictureGoesByItsName) {
    QTemporaryDir icons;
    ASSERT_TRUE(icons.isValid());
    const QString theme = icons.path() + QStringLiteral("/hicolor");
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/22x22/apps")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=22x22/apps\n\n[22x22/apps]\nSize=22\nType=Fixed\n");
    index.close();
    ASSERT_TRUE(QFile::copy(QString::fromStdString((kResources / "MenuIcon.png").string()),
                            theme + QStringLiteral("/22x22/apps/coastwheel-tray.png")));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    QtStatusItem named(QStringLiteral("coastwheel-tray"));
    named.setImage(load("MenuIcon.png"));
    EXPECT_EQ(named.trayIcon().icon().name(), QStringLiteral("coastwheel-tray"));
    // A name the theme does not have leaves the loaded picture, nameless.
    QtStatusItem unnamed(QStringLiteral("coastwheel-not-installed"));
    const platform::ImageRef picture = load("MenuIcon.png");
    unnamed.setImage(picture);
    EXPECT_EQ(unnamed.trayIcon().icon().cacheKey(), iconOf(picture).cacheKey());
    QIcon::setThemeSearchPaths(searchPaths);
}

}  // namespace
}  // namespace coastwheel::linux_qt

int main(int argc, char** argv) { return coastwheel::testing::runOffscreenTests(argc, argv); }
