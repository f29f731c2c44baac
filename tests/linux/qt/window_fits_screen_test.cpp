// The settings window and the hold popup on a small and a large screen at the scales people
// use: each fits the screen's free area, with every button on it, and the window can be made
// no larger than the screen. One screen per run: ctest runs this at 1280 × 800 and 1920 × 1080,
// each at QT_SCALE_FACTOR 1, 1.5 and 2 (COASTWHEEL_TEST_SCREEN=WIDTHxHEIGHT).

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/desktop_interface.hpp"
#include "settings/setting_keys.hpp"
#include "linux/qt/offscreen_application.hpp"
#include "platform/linux/qt/qt_popup.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel::testing {
namespace {

constexpr sim::SimTime ms(double milliseconds) { return sim::SimTime(static_cast<std::int64_t>(milliseconds * 1'000'000.0)); }

std::string describe(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "×" +
           std::to_string(rect.height());
}

class WindowFitsScreenTest : public ::testing::TestWithParam<const builds::FeatureSet*> {
protected:
    WindowFitsScreenTest()
        : services{sim.events,   sim.windowFinder, popups,      sim.defaults,    sim.notifications,
                   sim.runLoops, sim.mainThread,   sim.threads, sim.application, sim.diagnostics,
                   sim.tray, sim.resources,      sim.images,  sim.autostart},
          controller(services, *GetParam()) {
        controller.writeFirstRunDefaults();
        interface = loadDesktopInterface(controller, true, [] {});
    }
    QRect area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    sim::SimPlatform sim;
    linux_qt::QtPopups popups;
    platform::Platform services;
    ScrollController controller;
    std::unique_ptr<linux_qt::QtInterface> interface;
};

TEST_P(WindowFitsScreenTest, TheSettingsWindowFitsWithAllItsButtons) {
    QWidget& window = interface->settingsWindow();
    interface->window().center();
    interface->window().showInFront();
    // The layouts settle in the event loop.
    QApplication::processEvents();
    const QRect screen = area();
    SCOPED_TRACE("screen " + describe(screen) + ", window " + describe(window.frameGeometry()));
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << "the window runs off the screen";
    // The user can make it no smaller than this: that must fit too.
    EXPECT_LE(window.minimumSizeHint().width(), screen.width());
    EXPECT_LE(window.minimumSize().width(), screen.width());
    EXPECT_LE(window.minimumSize().height(), screen.height());
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(screen.contains(onScreen)) << describe(onScreen);
    }
    // Nothing is cut off at the side: the content is as wide as it wants, or scrolls sideways.
    auto* content = window.findChild<QWidget*>(QStringLiteral("scrollBody"));
    ASSERT_NE(content, nullptr);
    EXPECT_GE(content->width(), content->minimumSizeHint().width());
}

// Only the deliverable with hold-and-scroll has the popup.
class HoldPopupFitsScreenTest : public WindowFitsScreenTest {};

TEST_P(HoldPopupFitsScreenTest, TheHoldPopupIsWhollyOnTheScreen) {
    const platform::TapProxy touchpad = sim.events.addDevice();
    controller.finishLaunching();
    sim.defaults.setBool(true, keys::holdAndScrollEnabled);
    sim.defaults.setFloat(2.0f, keys::holdAndScrollDelay);
    sim.defaults.setBool(false, keys::useInertialScrolling);
    sim.input(ms(0), touchpad, platform::Event::gesture(2));
    sim.advanceTo(ms(250));
    sim.mainThread.drain();
    ASSERT_EQ(controller.hold().state(), HoldState::holding);
    auto* popup = dynamic_cast<linux_qt::QtPopupWindow*>(controller.hold().popup().window());
    ASSERT_NE(popup, nullptr);
    const QRect placed = popup->window().geometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    SCOPED_TRACE("screen " + describe(screen) + ", popup " + describe(placed));
    EXPECT_TRUE(screen.contains(placed));
    // Still centred across the screen.
    EXPECT_LE(std::abs(placed.center().x() - screen.center().x()), 1);
}

std::string deliverableName(const ::testing::TestParamInfo<const builds::FeatureSet*>& deliverable) {
    std::string name = deliverable.param->executableName;
    for (char& c : name) if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Deliverables, WindowFitsScreenTest, ::testing::ValuesIn(builds::all),
                         deliverableName);
INSTANTIATE_TEST_SUITE_P(Deliverables, HoldPopupFitsScreenTest, ::testing::Values(&builds::full),
                         deliverableName);

}  // namespace
}  // namespace coastwheel::testing

int main(int argc, char** argv) {
    int width = 1280;
    int height = 800;
    if (const char* size = std::getenv("COASTWHEEL_TEST_SCREEN"); size != nullptr && std::sscanf(size, "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "COASTWHEEL_TEST_SCREEN must be WIDTHxHEIGHT, not %s\n", size);
        return 2;
    }
    const std::string screens = R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": )" + std::to_string(width) +
                                R"(, "height": )" + std::to_string(height) +
                                R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    return coastwheel::testing::runOffscreenTests(argc, argv, screens.c_str());
}
