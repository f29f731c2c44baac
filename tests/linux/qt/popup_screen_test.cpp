// The hold popup on a desktop of two screens: the controller places it on the screen that holds
// the pointer, through the real Qt popup.

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include "settings/setting_keys.hpp"
#include "linux/qt/offscreen_application.hpp"
#include "platform/linux/qt/qt_popup.hpp"
#include "platform/linux/qt/qt_views.hpp"
#include "platform/sim/sim_platform.hpp"
#include "app/scroll_controller.hpp"

namespace coastwheel::testing {
namespace {

// The primary screen, and a taller one to its right whose top is 100 px lower.
constexpr const char* kTwoScreens = R"({"screens": [
    {"name": "left", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "right", "x": 1440, "y": 100, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

constexpr sim::SimTime ms(double milliseconds) { return sim::SimTime(static_cast<std::int64_t>(milliseconds * 1'000'000.0)); }

class PopupScreenTest : public ::testing::Test {
protected:
    PopupScreenTest()
        : content(new QWidget),
          view(content),
          services{sim.events,  sim.windowFinder, popups,      sim.defaults,     sim.notifications,
                   sim.runLoops, sim.mainThread,  sim.threads, sim.application, sim.diagnostics,
                   sim.tray, sim.resources,     sim.images,  sim.autostart},
          controller(services, builds::full) {
        content->resize(160, 100);
        touchpad = sim.events.addDevice();
        controller.writeFirstRunDefaults();
        controller.hold().popup().setContent(&view);
        controller.finishLaunching();
        sim.defaults.setBool(true, keys::holdAndScrollEnabled);
        sim.defaults.setFloat(2.0f, keys::holdAndScrollDelay);
        sim.defaults.setBool(false, keys::useInertialScrolling);
    }

    /// Two fingers rest at `atMs` long enough for the mode to begin, then lift.
    QRect popupAfterAHoldAt(double atMs) {
        sim.input(ms(atMs), touchpad, platform::Event::gesture(2));
        sim.advanceTo(ms(atMs + 250));
        sim.mainThread.drain();
        EXPECT_EQ(controller.hold().state(), HoldState::holding);
        sim.input(ms(atMs + 300), touchpad, platform::Event::gesture(0));
        sim.advanceTo(ms(atMs + 300));
        sim.mainThread.drain();
        auto* popup = dynamic_cast<linux_qt::QtPopupWindow*>(controller.hold().popup().window());
        if (popup == nullptr) return QRect();
        const QWindow* native = popup->window().windowHandle();
        EXPECT_TRUE(native != nullptr && native->geometry() == popup->window().geometry())
            << "the window system's window is not where the widget says";
        return popup->window().geometry();
    }

    QWidget* content;  // the popup takes it
    linux_qt::QtView view;
    sim::SimPlatform sim;
    linux_qt::QtPopups popups;
    platform::Platform services;
    ScrollController controller;
    platform::TapProxy touchpad;
};

TEST_F(PopupScreenTest, ItShowsOnTheScreenThatHoldsThePointer) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QCursor::setPos(2400, 600);
    const QRect onRight = popupAfterAHoldAt(0);
    // Centred on the right screen, 130 above its bottom (1180 in Qt's top-down y): 200 × 140.
    EXPECT_EQ(onRight, QRect(1440 + 960 - 100, 1180 - 130 - 140, 200, 140));
    EXPECT_EQ(QGuiApplication::screenAt(onRight.center())->name(), QStringLiteral("right"));

    QCursor::setPos(300, 300);
    const QRect onLeft = popupAfterAHoldAt(1000);
    EXPECT_EQ(onLeft, QRect(720 - 100, 900 - 130 - 140, 200, 140));
    EXPECT_EQ(QGuiApplication::screenAt(onLeft.center())->name(), QStringLiteral("left"));

    // And back, with no turn of Qt's event loop between the holds: the place it had at first is
    // a move again.
    QCursor::setPos(2400, 600);
    EXPECT_EQ(popupAfterAHoldAt(2000), onRight);
}

}  // namespace
}  // namespace coastwheel::testing

int main(int argc, char** argv) { return coastwheel::testing::runOffscreenTests(argc, argv, coastwheel::testing::kTwoScreens); }
