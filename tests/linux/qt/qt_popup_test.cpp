// The hold popup as a Qt window: its place in Qt's coordinates, its window flags, its fade.

#include "platform/linux/qt/qt_popup.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "linux/qt/offscreen_application.hpp"
#include "platform/linux/qt/qt_views.hpp"

namespace coastwheel::linux_qt {
namespace {

// The settings shared by the popup tests here. The corner radius of 20 is also the margin that the
// expected sizes and frames below show around the content.
platform::PopupSettings holdSettings(platform::View* content) {
    platform::PopupSettings settings;
    settings.contentView = content;
    settings.cornerRadius = 20.0;
    settings.backgroundColor = {0.0, 0.0, 0.0, 0.1};
    settings.collectionBehavior = platform::CollectionBehavior::canJoinAllSpaces;
    settings.ignoresMouseEvents = true;
    return settings;
}

class QtPopupTest : public ::testing::Test {
protected:
    // A content of 160 × 100 is the base of the numbers below. `content` is declared before
    // `view`, so the pointer is set by the time the view is built from it.
    QtPopupTest() : content(new QWidget), view(content) { content->resize(160, 100); }
    QWidget* content;  // the popup takes it
    QtView view;
    QtPopups popups;
};

TEST_F(QtPopupTest, SizesItselfToTheContentWithItsMargin) {
    platform::PopupWindow* popup = popups.createPopup(holdSettings(&view));
    ASSERT_NE(popup, nullptr);
    // 160 + 20 + 20 wide, and 100 + 20 + 20 high.
    EXPECT_EQ(popup->frame().width, 200.0);
    EXPECT_EQ(popup->frame().height, 140.0);
    // The content sits inside the bubble, a margin from its bottom-left corner.
    EXPECT_EQ(view.frame(), (platform::Rect{20, 20, 160, 100}));
}

TEST_F(QtPopupTest, PlacedByTheRuleAbove130FromTheBottomOfA1440WideScreen) {
    ASSERT_EQ(popups.activeScreenFrame(), (platform::Rect{0, 0, 1440, 900}));
    platform::PopupWindow* popup = popups.createPopup(holdSettings(&view));
    ASSERT_NE(popup, nullptr);
    // Centred: 0.5 · 1440 − 0.5 · 200 = 620. The y of 130 given next counts from the bottom of the
    // screen.
    const double x = 0.5 * popups.activeScreenFrame().width - 0.5 * popup->frame().width;
    popup->setFrameOrigin({x, 130.0});
    auto& window = dynamic_cast<QtPopupWindow&>(*popup).window();
    // Qt counts from the top: 900 − 130 − 140.
    EXPECT_EQ(window.geometry(), QRect(620, 630, 200, 140));
    // Read back, the frame counts from the bottom again: 900 − 630 − 140 = 130, so the conversion
    // holds both ways.
    EXPECT_EQ(popup->frame(), (platform::Rect{620, 130, 200, 140}));
}

TEST_F(QtPopupTest, IsBuiltNeverToTakeFocusOrClicks) {
    // The cast to a reference throws if the popup is of another type, so the test fails there and
    // doesn't go on with a null pointer.
    auto& popup = dynamic_cast<QtPopupWindow&>(*popups.createPopup(holdSettings(&view)));
    const Qt::WindowFlags flags = popup.window().windowFlags();
    for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowTransparentForInput,
                                      Qt::WindowDoesNotAcceptFocus, Qt::X11BypassWindowManagerHint,
                                      Qt::NoDropShadowWindowHint})
        EXPECT_TRUE(flags.testFlag(flag)) << "flag " << static_cast<int>(flag);
    EXPECT_TRUE(popup.window().testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(popup.window().testAttribute(Qt::WA_ShowWithoutActivating));
    // Creating the popup leaves it hidden; bringToFront is what shows it.
    EXPECT_FALSE(popup.window().isVisible());
    popup.bringToFront();
    EXPECT_TRUE(popup.window().isVisible());
}

TEST_F(QtPopupTest, FadesOutStepByStepAndShowsAgainAtOnce) {
    auto& popup = dynamic_cast<QtPopupWindow&>(*popups.createPopup(holdSettings(&view)));
    popup.bringToFront();
    popup.setOpacity(1.0);
    ASSERT_EQ(popup.opacity(), 1.0);

    popup.fadeTo(0.0);
    std::vector<double> seen;
    // A fade that never ends would keep the loop going, so it gives up after 5 seconds and the
    // assertion below reports it.
    const QDeadlineTimer deadline(5000);
    while (popup.fading() && !deadline.hasExpired()) {
        // The wait runs the event loop, which lets the fade advance between two samples.
        QTest::qWait(10);
        seen.push_back(popup.opacity());
    }
    ASSERT_FALSE(popup.fading()) << "the fade did not end";
    EXPECT_EQ(popup.opacity(), 0.0);
    EXPECT_EQ(popup.window().windowOpacity(), 0.0);
    // It went through values in between, never back up: not a jump at the end.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double alpha) { return alpha > 0.0 && alpha < 1.0; }));
    // Read from the last sample to the first, the values must not fall, so in time order they
    // never rise. Equal neighbours pass, as when two samples land within one step of the fade.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
    // Faded, it stays where it was, in the window list.
    EXPECT_TRUE(popup.window().isVisible());

    popup.setOpacity(1.0);
    EXPECT_EQ(popup.opacity(), 1.0);
    EXPECT_FALSE(popup.fading());
}

TEST_F(QtPopupTest, SettingTheAlphaEndsARunningFade) {
    auto& popup = dynamic_cast<QtPopupWindow&>(*popups.createPopup(holdSettings(&view)));
    popup.bringToFront();
    popup.fadeTo(0.0);
    ASSERT_TRUE(popup.fading());
    popup.setOpacity(1.0);
    EXPECT_FALSE(popup.fading());
    // Gives a step left over from the fade time to run; it would pull the opacity below 1.
    QTest::qWait(50);
    EXPECT_EQ(popup.opacity(), 1.0);
}

// Where the window system has no window opacity (Wayland), the fade is drawn: the bubble's fill
// and the content both with the opacity.
TEST_F(QtPopupTest, APaintedOpacityDrawsTheBubbleAndItsContentFainter) {
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::red);
    content->setPalette(palette);
    auto& popup = dynamic_cast<QtPopupWindow&>(*popups.createPopup(holdSettings(&view)));
    PopupBubble& bubble = dynamic_cast<PopupBubble&>(popup.window());
    const auto drawn = [&bubble] {
        QImage image(bubble.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bubble.render(&image);
        // The bubble's fill in the margin, and the middle of the content.
        return std::pair{image.pixelColor(10, 70).alphaF(), image.pixelColor(100, 70)};
    };
    const auto [fullFill, fullContent] = drawn();
    EXPECT_NEAR(fullFill, 0.1, 0.01);
    EXPECT_EQ(fullContent, QColor(Qt::red));

    bubble.setPaintedOpacity(0.5);
    const auto [halfFill, halfContent] = drawn();
    EXPECT_NEAR(halfFill, 0.05, 0.01);
    // Half the content over the fainter fill beneath it.
    EXPECT_NEAR(halfContent.alphaF(), 0.5 + 0.5 * halfFill, 0.01);
    EXPECT_GT(halfContent.red(), 230);
    EXPECT_EQ(halfContent.green(), 0);

    bubble.setPaintedOpacity(1.0);
    EXPECT_EQ(drawn().second, QColor(Qt::red));
}

TEST(QtViewTest, FramesCountFromTheBottomOfTheParent) {
    QWidget parent;
    parent.resize(160, 240);
    // The parent owns the child and deletes it; the view, declared later, is gone by then.
    auto* child = new QWidget(&parent);
    QtView view(child);
    struct Case {
        platform::Rect frame;
        QRect qtGeometry;
    };
    // The down mask at height 121 reaches 3 below the parent: y −3.
    for (const Case& c : {Case{{66, 60, 28, 58}, QRect(66, 122, 28, 58)}, Case{{66, 120, 28, 116}, QRect(66, 4, 28, 116)},
                          Case{{66, -3, 28, 121}, QRect(66, 122, 28, 121)}, Case{{0, 0, 160, 240}, QRect(0, 0, 160, 240)}}) {
        // The Qt y is parent height − y − height. For the first case 240 − 60 − 58 = 122, and for
        // the one below the parent 240 + 3 − 121 = 122: the top edge stays while the mask grows
        // downwards.
        view.setFrame(c.frame);
        EXPECT_EQ(child->geometry(), c.qtGeometry);
        EXPECT_EQ(view.frame(), c.frame);
    }
    // A new size keeps the bottom-left origin.
    view.setFrame({66, 120, 28, 0});
    // Qt's y has to move from 240 − 120 − 0 = 120 to 240 − 120 − 40 = 80 for the bottom edge to
    // stay at 120.
    view.setFrameSize(28, 40);
    EXPECT_EQ(view.frame(), (platform::Rect{66, 120, 28, 40}));
    EXPECT_EQ(child->geometry(), QRect(66, 80, 28, 40));
}

}  // namespace
}  // namespace coastwheel::linux_qt

// The default screen of 1440 × 900 is a precondition of the placement test.
int main(int argc, char** argv) { return coastwheel::testing::runOffscreenTests(argc, argv); }
