// The hold popup on an X server of two screens (":N.0" and ":N.1"): it opens on the X screen
// that holds the pointer. Skipped where Xvfb is not installed.

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "platform/linux/qt/qt_popup.hpp"
#include "platform/linux/qt/qt_views.hpp"
#include "support/xvfb_server.hpp"

namespace coastwheel::linux_qt {
namespace {

/// Moves the pointer to that point of that X screen, through a connection of its own.
void warpPointer(int screenNumber, int x, int y) {
    // A null display name means the DISPLAY variable, which main points at the test's own server.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The iterator starts at screen 0, so screen 1 takes one step.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    // With a root window as destination the coordinates count from that root's corner, which is
    // what carries the pointer over to the other X screen.
    xcb_warp_pointer(connection, XCB_NONE, it.data->root, 0, 0, 0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    // The reply is of no interest, but waiting for it sends the buffered warp and makes sure the
    // server has handled it before the popup asks where the pointer is.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

TEST(PopupOnXScreensTest, OpensOnTheXScreenThatHoldsThePointer) {
    if (qApp == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QtPopups popups;
    auto* content = new QWidget;
    content->resize(160, 240);
    QtView view(content);
    platform::PopupSettings settings;
    settings.contentView = &view;
    settings.cornerRadius = 20.0;
    platform::PopupWindow* popup = popups.createPopup(settings);
    ASSERT_NE(popup, nullptr);
    const auto openWherePointerIs = [&] {
        const platform::Rect screen = popups.activeScreenFrame();
        // Centred across and 130 above the bottom edge: on a screen 1024 wide starting at 0, a
        // popup 200 wide would begin at 412.
        popup->setFrameOrigin({screen.x + 0.5 * (screen.width - popup->frame().width), screen.y + 130.0});
        popup->bringToFront();
        return screen;
    };
    // Screen 1 comes twice, so the same popup must also return to a screen it has left.
    for (const auto& [screenNumber, width, height] :
         std::vector<std::tuple<int, double, double>>{{1, 1024, 768}, {0, 1280, 800}, {1, 1024, 768}}) {
        SCOPED_TRACE(screenNumber);
        warpPointer(screenNumber, 300, 300);
        const platform::Rect screen = openWherePointerIs();
        EXPECT_EQ(screen.width, width);
        EXPECT_EQ(screen.height, height);
        const QWindow* native = dynamic_cast<QtPopupWindow&>(*popup).window().windowHandle();
        ASSERT_NE(native, nullptr);
        // The two screens differ in size, so the size is enough to tell which one the native
        // window is on.
        EXPECT_EQ(native->screen()->geometry().size(), QSize(static_cast<int>(width), static_cast<int>(height)));
    }
}

}  // namespace
}  // namespace coastwheel::linux_qt

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const auto xvfb = coastwheel::testing::findXvfb();
    // Without a QApplication qApp stays null, and the test skips itself.
    if (!xvfb || ::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The place in this list is the X screen's number: 0 is 1280x800, 1 is 1024x768.
    coastwheel::testing::XvfbServer server(*xvfb, std::vector<std::string>{"1280x800x24", "1024x768x24"});
    if (server.display().empty()) return 2;
    // Has to be set before the QApplication, which connects as it is constructed. The ".0" makes
    // screen 0 the default one.
    setenv("DISPLAY", (server.display() + ".0").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
