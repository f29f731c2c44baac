// The hold popup on an X server without a compositing manager: drawn opaque, shaped by its
// rounded outline, unmapped once faded out; and see-through again once a compositor owns the
// screen's selection. Skipped where Xvfb is not installed.

#include <QApplication>
#include <QImage>
#include <QRegion>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/qt/qt_popup.hpp"
#include "platform/linux/qt/qt_views.hpp"
#include "support/xvfb_server.hpp"

namespace coastwheel::linux_qt {
namespace {

platform::PopupSettings holdSettings(platform::View* content) {
    platform::PopupSettings settings;
    settings.contentView = content;
    settings.cornerRadius = 20.0;
    settings.backgroundColor = {0.0, 0.0, 0.0, 0.1};
    settings.ignoresMouseEvents = true;
    return settings;
}

/// A connection of its own that takes the compositing manager's selection while it lives.
class StandInCompositor {
public:
    StandInCompositor() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(connection_, window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~StandInCompositor() { xcb_disconnect(connection_); }
    StandInCompositor(const StandInCompositor&) = delete;
    StandInCompositor& operator=(const StandInCompositor&) = delete;

private:
    xcb_connection_t* connection_;
};

class PopupWithoutCompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qApp == nullptr) GTEST_SKIP() << "Xvfb is not installed";
        content = new QWidget;
        content->resize(160, 100);
        // A track as the hold view has one: darker than the bubble.
        content->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 60);"));
        content->setAttribute(Qt::WA_StyledBackground);
        view.emplace(content);
    }
    QWidget* content = nullptr;  // the popup takes it
    std::optional<QtView> view;
    QtPopups popups;
};

TEST_F(PopupWithoutCompositorTest, IsOpaqueAndShapedByItsRoundedOutline) {
    ASSERT_FALSE(windowsCanBeTranslucent());
    auto& popup = dynamic_cast<QtPopupWindow&>(*popups.createPopup(holdSettings(&*view)));
    EXPECT_FALSE(popup.translucent());
    QWidget& window = popup.window();
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    // The corners are cut away; the edges' middles and the centre stay.
    const QRegion shape = window.mask();
    ASSERT_FALSE(shape.isEmpty());
    for (const QPoint corner : {QPoint(1, 1), QPoint(198, 1), QPoint(1, 138), QPoint(198, 138)})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(100, 1), QPoint(1, 70), QPoint(100, 70), QPoint(198, 70)})
        EXPECT_TRUE(shape.contains(inside)) << inside.x() << "," << inside.y();

    // Drawn opaque: the bubble's own colour over grey, the content darker still, nothing black.
    const QImage drawn = window.grab().toImage();
    const QColor bubble = drawn.pixelColor(10, 70);
    const QColor track = drawn.pixelColor(100, 70);
    EXPECT_EQ(bubble.alpha(), 255);
    EXPECT_EQ(track.alpha(), 255);
    EXPECT_GT(bubble.lightness(), 80);
    EXPECT_LT(track.lightness(), bubble.lightness());
    EXPECT_GT(track.lightness(), 40);
}

TEST_F(PopupWithoutCompositorTest, FadedOutItIsUnmappedAndShowsAgainWhole) {
    platform::PopupWindow& popup = *popups.createPopup(holdSettings(&*view));
    auto& window = dynamic_cast<QtPopupWindow&>(popup).window();
    popup.bringToFront();
    ASSERT_TRUE(window.isVisible());
    popup.setOpacity(0.5);
    // Half faded, an opaque window stays whole on screen.
    EXPECT_TRUE(window.isVisible());
    popup.setOpacity(0.0);
    EXPECT_FALSE(window.isVisible());
    popup.setOpacity(1.0);
    popup.bringToFront();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(PopupWithoutCompositorTest, WithACompositorItIsSeeThrough) {
    const StandInCompositor compositor;
    ASSERT_TRUE(windowsCanBeTranslucent());
    auto& popup = dynamic_cast<QtPopupWindow&>(*popups.createPopup(holdSettings(&*view)));
    EXPECT_TRUE(popup.translucent());
    EXPECT_TRUE(popup.window().testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(popup.window().mask().isEmpty());
}

}  // namespace
}  // namespace coastwheel::linux_qt

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const auto xvfb = coastwheel::testing::findXvfb();
    // Listing the tests needs no server; without Xvfb each test is skipped.
    if (!xvfb || ::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    coastwheel::testing::XvfbServer server(*xvfb, "1280x800x24");
    if (server.display().empty()) return 2;
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
