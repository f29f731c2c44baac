// The interface description on the desktop: controls write their keys, the switches follow the
// controller's properties, and each deliverable shows only the settings it has.

#include "programs/desktop_interface.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings/setting_keys.hpp"
#include "hold/speed_law.hpp"
#include "linux/qt/offscreen_application.hpp"
#include "platform/sim/sim_platform.hpp"
#include "settings/settings_table.hpp"

namespace coastwheel {
namespace {

// A whole program on a simulated platform, fresh for each use. The order of the members matters:
// the controller is built from sim's services and the interface from the controller, so they are
// destroyed in the reverse order. The quit callback captures this, so a Shell must stay where it
// was built.
struct Shell {
    explicit Shell(const builds::FeatureSet& features = builds::full, std::function<std::string()> whyLoginItemsRefuse = {})
        : controller{sim.services(), features} {
        // The first-run values are written before the interface is loaded, because tests read the
        // controls straight after construction.
        controller.writeFirstRunDefaults();
        // The true allows widgets inside the menu;
        // WithoutWidgetsInTheMenuCheckableEntriesStandForTheView passes false instead.
        interface = loadDesktopInterface(controller, true, [this] { ++quits; }, std::move(whyLoginItemsRefuse));
    }
    template <class Widget>
    Widget* control(const char* name) {
        // The lookup goes by object name and widget type, and gives null when either does not
        // match.
        return interface->settingsWindow().findChild<Widget*>(QString::fromUtf8(name));
    }
    // True if the widget would be visible once the settings window is open, so the window itself
    // need not be shown. A control that was never created counts as not shown, just like a hidden
    // one.
    bool shown(const char* name) {
        auto* widget = control<QWidget>(name);
        return widget != nullptr && widget->isVisibleTo(&interface->settingsWindow());
    }
    sim::SimPlatform sim;
    ScrollController controller;
    std::unique_ptr<linux_qt::QtInterface> interface;
    int quits = 0;
};

// Pairs a check box's object name with the settings key it writes.
struct SwitchCase {
    const char* control;
    const char* key;
};

TEST(DesktopInterfaceTest, EachSwitchWritesItsKeyAndSynchronises) {
    for (const SwitchCase& c : {SwitchCase{"invertScrolling", keys::invertScrolling},
                                SwitchCase{"invertTouchpadScrolling", keys::invertTouchpadScrolling},
                                SwitchCase{"useInertialScrolling", keys::useInertialScrolling},
                                SwitchCase{"onlyAddInertiaInSameWindow", keys::onlyAddInertiaInSameWindow},
                                SwitchCase{"useCompatibilityMode", keys::useCompatibilityMode},
                                SwitchCase{"holdAndScrollEnabled", keys::holdAndScrollEnabled},
                                SwitchCase{"blurBehindPopup", keys::blurBehindPopup}}) {
        SCOPED_TRACE(c.control);
        // Each case gets its own Shell, so a key written for one switch cannot change what another
        // shows.
        Shell shell;
        auto* box = shell.control<QCheckBox>(c.control);
        ASSERT_NE(box, nullptr);
        const bool before = box->isChecked();
        // Building the Shell may already have synchronised, so the count is compared with this
        // starting point. One click must add exactly one.
        const int synchronized = shell.sim.defaults.synchronizeCount;
        box->click();
        EXPECT_EQ(shell.sim.defaults.readBool(c.key), !before);
        // The key must really be present; reading the expected value is not enough, since an
        // absent key can also read as something.
        EXPECT_TRUE(shell.sim.defaults.has(c.key));
        EXPECT_EQ(shell.sim.defaults.synchronizeCount, synchronized + 1);
        box->click();
        EXPECT_EQ(shell.sim.defaults.readBool(c.key), before);
    }
}

// The number as the box shows it and as the key stores it. They differ for holdAndScrollDelay,
// where 1.5 in the box is stored as 15.
struct NumberCase {
    const char* control;
    const char* key;
    double shown;
    float stored;
};

TEST(DesktopInterfaceTest, EachNumberWritesItsKeyInItsUnit) {
    for (const NumberCase& c : {NumberCase{"decelerationSpeed", keys::decelerationSpeed, 250.0, 250.0f},
                                NumberCase{"pixelsPerDetent", keys::pixelsPerDetent, 24.5, 24.5f},
                                NumberCase{"wheelAcceleration", keys::wheelAcceleration, 0.0, 0.0f},
                                NumberCase{"wheelAcceleration", keys::wheelAcceleration, 2.5, 2.5f},
                                NumberCase{"holdAndScrollDelay", keys::holdAndScrollDelay, 1.5, 15.0f},
                                NumberCase{"holdAndScrollSpeed", keys::holdAndScrollSpeed, -7.0, -7.0f}}) {
        SCOPED_TRACE(c.control);
        Shell shell;
        auto* spin = shell.control<QDoubleSpinBox>(c.control);
        ASSERT_NE(spin, nullptr);
        // A spin box signals a change only when its value differs from the present one, so each
        // case uses a number other than the default: wheelAcceleration starts at 1.0 and is set to
        // 0.0 and 2.5.
        spin->setValue(c.shown);
        EXPECT_FLOAT_EQ(shell.sim.defaults.readFloat(c.key), c.stored);
    }
}

TEST(DesktopInterfaceTest, ShowsTheStoredValuesAndTheDefaultsOfAbsentKeys) {
    Shell shell;
    // init wrote the first-run values; the others are absent and show what the program reads.
    EXPECT_EQ(shell.control<QDoubleSpinBox>("decelerationSpeed")->value(), 100.0);
    // The box divides by ten: a stored 50 shows as 5.0.
    EXPECT_EQ(shell.control<QDoubleSpinBox>("holdAndScrollDelay")->value(), 5.0);
    EXPECT_EQ(shell.control<QDoubleSpinBox>("holdAndScrollSpeed")->value(), -3.0);
    EXPECT_EQ(shell.control<QDoubleSpinBox>("pixelsPerDetent")->value(), 10.0);
    EXPECT_EQ(shell.control<QDoubleSpinBox>("wheelAcceleration")->value(), 1.0);
    EXPECT_TRUE(shell.control<QCheckBox>("useInertialScrolling")->isChecked());
    EXPECT_TRUE(shell.control<QCheckBox>("onlyAddInertiaInSameWindow")->isChecked());
    EXPECT_FALSE(shell.control<QCheckBox>("invertScrolling")->isChecked());

    // Another process's change shows the next time the values are shown.
    shell.sim.defaults.writeFromOutside(keys::invertScrolling, true);
    // An outside write takes two steps to show: synchronising brings it into this process's
    // defaults, then showStoredValues copies it to the controls.
    shell.sim.defaults.synchronize();
    shell.interface->showStoredValues();
    EXPECT_TRUE(shell.control<QCheckBox>("invertScrolling")->isChecked());
}

TEST(DesktopInterfaceTest, TheTouchpadsSwitchShowsTheWheelsWhileItsKeyHasNoValue) {
    Shell shell;
    auto* wheel = shell.control<QCheckBox>("invertScrolling");
    auto* touchpad = shell.control<QCheckBox>("invertTouchpadScrolling");
    ASSERT_NE(touchpad, nullptr);
    // The test depends on first-run defaults leaving this key absent. Had it a value, the
    // touchpad's switch would not follow the wheel's.
    ASSERT_FALSE(shell.sim.defaults.has(keys::invertTouchpadScrolling));
    EXPECT_FALSE(touchpad->isChecked());
    // The wheel's switch, the view's in the menu and another process: the touchpad's follows each
    // at once and writes nothing of its own.
    wheel->click();
    EXPECT_TRUE(touchpad->isChecked());
    auto* viewSwitch = shell.interface->menuSettingsView().widget()->findChild<QCheckBox*>("invertSwitch");
    ASSERT_NE(viewSwitch, nullptr);
    // The wheel's setting is on at this point, so this click turns it off again, and the
    // touchpad's switch must follow downwards too.
    viewSwitch->click();
    EXPECT_FALSE(touchpad->isChecked());
    shell.sim.defaults.writeFromOutside(keys::invertScrolling, true);
    shell.sim.defaults.synchronize();
    shell.interface->showStoredValues();
    EXPECT_TRUE(touchpad->isChecked());
    EXPECT_FALSE(shell.sim.defaults.has(keys::invertTouchpadScrolling));

    // Unticked, it has a value of its own, which the wheel's no longer changes.
    touchpad->click();
    // The click toggles what was shown, the inherited "on", so an explicit false is stored while
    // invertScrolling stays true.
    ASSERT_TRUE(shell.sim.defaults.has(keys::invertTouchpadScrolling));
    EXPECT_FALSE(shell.sim.defaults.readBool(keys::invertTouchpadScrolling));
    EXPECT_TRUE(shell.sim.defaults.readBool(keys::invertScrolling));
    // Off and on again: the touchpad's switch must ignore both changes now that its key holds
    // false.
    wheel->click();
    EXPECT_FALSE(wheel->isChecked());
    wheel->click();
    EXPECT_TRUE(wheel->isChecked());
    EXPECT_FALSE(touchpad->isChecked());
    EXPECT_FALSE(shell.sim.defaults.readBool(keys::invertTouchpadScrolling));
}

TEST(DesktopInterfaceTest, TheTouchpadsSwitchShowsItsKeyAsAnotherProcessWroteIt) {
    Shell shell;
    auto* touchpad = shell.control<QCheckBox>("invertTouchpadScrolling");
    ASSERT_NE(touchpad, nullptr);
    shell.sim.defaults.writeFromOutside(keys::invertTouchpadScrolling, true);
    shell.sim.defaults.synchronize();
    // Opening the window through the controller refreshes the controls too, without a call to
    // showStoredValues.
    shell.controller.showSettingsWindow();
    EXPECT_TRUE(touchpad->isChecked());
    EXPECT_FALSE(shell.control<QCheckBox>("invertScrolling")->isChecked());
    // A value of its own wins over the wheel's, either way.
    shell.sim.defaults.writeFromOutside(keys::invertScrolling, true);
    // Both keys are written with opposite values, so the two switches can agree with their keys
    // only if each reads its own.
    shell.sim.defaults.writeFromOutside(keys::invertTouchpadScrolling, false);
    shell.sim.defaults.synchronize();
    shell.interface->showStoredValues();
    EXPECT_TRUE(shell.control<QCheckBox>("invertScrolling")->isChecked());
    EXPECT_FALSE(touchpad->isChecked());
    // Deleted, it follows the wheel's again.
    shell.sim.defaults.removeFromOutside(keys::invertTouchpadScrolling);
    shell.sim.defaults.synchronize();
    shell.interface->showStoredValues();
    EXPECT_TRUE(touchpad->isChecked());
}

// Links a number box to its row in the settings table. For holdAndScrollDelay the scale is 10, so
// a shown 5.0 stands for a stored 50.
struct TableBox {
    const char* control;
    const char* key;
    /// Stored value = shown value × scale.
    double scale;
};

TEST(DesktopInterfaceTest, EachControlTakesItsDefaultAndRangeFromTheSettingsTable) {
    Shell shell;
    for (const TableBox& c : {TableBox{"decelerationSpeed", keys::decelerationSpeed, 1.0},
                              TableBox{"pixelsPerDetent", keys::pixelsPerDetent, 1.0},
                              TableBox{"wheelAcceleration", keys::wheelAcceleration, 1.0},
                              TableBox{"holdAndScrollDelay", keys::holdAndScrollDelay, 10.0},
                              TableBox{"holdAndScrollSpeed", keys::holdAndScrollSpeed, 1.0}}) {
        SCOPED_TRACE(c.control);
        const settings::Setting& setting = *settings::findSetting(c.key);
        auto* spin = shell.control<QDoubleSpinBox>(c.control);
        ASSERT_NE(spin, nullptr);
        // Nothing has been changed in this Shell, so the box must show the table's default once
        // converted to the stored unit.
        EXPECT_DOUBLE_EQ(spin->value() * c.scale, setting.defaultNumber);
        // The box offers the range up to its end, and nothing the setting does not take.
        EXPECT_DOUBLE_EQ(spin->maximum() * c.scale, setting.range.most);
        // Both ends of the box are converted to the stored unit before the range is asked, since
        // the range is given in that unit.
        EXPECT_TRUE(setting.range.contains(spin->minimum() * c.scale)) << spin->minimum();
        EXPECT_TRUE(setting.range.contains(spin->maximum() * c.scale)) << spin->maximum();
        // One step below the minimum must fall outside the range. This ties the box's lower end to
        // the range's without requiring them to be equal, so it also holds for a range that
        // excludes its own least value.
        EXPECT_FALSE(setting.range.contains((spin->minimum() - spin->singleStep()) * c.scale)) << "the range's least end";
    }
    // invertTouchpadScrolling is not in this list because, while its key is absent, its switch
    // shows the value of invertScrolling.
    for (const SwitchCase& c : {SwitchCase{"invertScrolling", keys::invertScrolling},
                                SwitchCase{"useInertialScrolling", keys::useInertialScrolling},
                                SwitchCase{"onlyAddInertiaInSameWindow", keys::onlyAddInertiaInSameWindow},
                                SwitchCase{"useCompatibilityMode", keys::useCompatibilityMode},
                                SwitchCase{"holdAndScrollEnabled", keys::holdAndScrollEnabled},
                                SwitchCase{"blurBehindPopup", keys::blurBehindPopup}})
        EXPECT_EQ(shell.control<QCheckBox>(c.control)->isChecked(), settings::findSetting(c.key)->defaultFlag) << c.control;
}

TEST(DesktopInterfaceTest, OpeningTheSettingsWindowShowsWhatAnotherProcessStored) {
    Shell shell;
    shell.sim.defaults.writeFromOutside(keys::decelerationSpeed, 250.0);
    shell.sim.defaults.synchronize();
    // Synchronising alone must not touch the controls. The box keeps 100 until the window is
    // opened, which makes the 250 below the work of showSettingsWindow.
    EXPECT_EQ(shell.control<QDoubleSpinBox>("decelerationSpeed")->value(), 100.0) << "nothing refreshed yet";
    shell.controller.showSettingsWindow();
    EXPECT_EQ(shell.control<QDoubleSpinBox>("decelerationSpeed")->value(), 250.0);
}

TEST(DesktopInterfaceTest, TheInertiaViewAndTheWindowShowTheSameSetting) {
    Shell shell;
    // This is a second widget for the same key, with its own object name and its own place in the
    // menu's view.
    auto* invertSwitch = shell.interface->menuSettingsView().widget()->findChild<QCheckBox*>("invertSwitch");
    ASSERT_NE(invertSwitch, nullptr);
    invertSwitch->click();
    EXPECT_TRUE(shell.sim.defaults.readBool(keys::invertScrolling));
    EXPECT_TRUE(shell.control<QCheckBox>("invertScrolling")->isChecked());
}

TEST(DesktopInterfaceTest, HidingTheIconBringsTheSettingsWindowForward) {
    Shell shell;
    shell.controller.finishLaunching();
    ASSERT_EQ(shell.sim.tray.shownItems().size(), 1u);
    // The window has to start hidden, or its being visible after the click would prove nothing.
    ASSERT_FALSE(shell.interface->window().isVisible());

    // One click has four effects to check: the window appears, the key is stored, the tray is
    // emptied and the menu's entry becomes ticked.
    shell.control<QCheckBox>("hideTrayIcon")->click();
    EXPECT_TRUE(shell.interface->window().isVisible());
    EXPECT_TRUE(shell.sim.defaults.readBool(keys::hideTrayIcon));
    EXPECT_TRUE(shell.sim.tray.shownItems().empty());
    // The menu's entry follows the property.
    EXPECT_TRUE(shell.interface->hideTrayIconEntry().isChecked());

    // The way back starts from the menu's entry, so the property is seen to update the window's
    // check box as well as the other way round.
    shell.interface->hideTrayIconEntry().trigger();
    EXPECT_FALSE(shell.sim.defaults.readBool(keys::hideTrayIcon));
    EXPECT_EQ(shell.sim.tray.shownItems().size(), 1u);
    EXPECT_FALSE(shell.control<QCheckBox>("hideTrayIcon")->isChecked());
}

TEST(DesktopInterfaceTest, TheStartAtLoginSwitchShowsWhatTheAutostartFolderHolds) {
    Shell shell;
    auto* loginSwitch = shell.control<QCheckBox>("startAtLogin");
    loginSwitch->click();
    EXPECT_EQ(shell.sim.autostart.targets().size(), 1u);
    EXPECT_TRUE(loginSwitch->isChecked());
    EXPECT_TRUE(shell.interface->startAtLoginEntry().isChecked());

    // A list that refuses the change: the switch goes back to what the list holds.
    shell.sim.autostart.refuseChanges = true;
    // The click itself unticks the box, but the list still holds its one target, so the box must
    // be set back to ticked.
    loginSwitch->click();
    EXPECT_EQ(shell.sim.autostart.targets().size(), 1u);
    EXPECT_TRUE(loginSwitch->isChecked());
    // Said under the switch, and on the menu's entry.
    const QString problem = shell.interface->startAtLoginProblem();
    // Only the start of the message is compared, because this Shell supplies no explanation of its
    // own for the refusal.
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Start at login could not be turned off: "))) << problem.toStdString();
    auto* said = shell.control<QLabel>("startAtLoginProblem");
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->isVisibleTo(&shell.interface->settingsWindow()));
    EXPECT_EQ(shell.interface->startAtLoginEntry().toolTip(), problem);

    // Once the list takes changes again, the next one clears it.
    shell.sim.autostart.refuseChanges = false;
    // The entry is still in the list, so this click is another attempt to turn it off. Its success
    // both unticks the box and removes the earlier message.
    loginSwitch->click();
    EXPECT_FALSE(loginSwitch->isChecked());
    EXPECT_TRUE(shell.interface->startAtLoginProblem().isEmpty());
    EXPECT_FALSE(said->isVisibleTo(&shell.interface->settingsWindow()));
}

TEST(DesktopInterfaceTest, AStartAtLoginThatCannotBeSavedSaysWhy) {
    // The callback supplies the reason without a full stop; the message puts the failed action
    // before it and adds the stop.
    Shell shell(builds::full, [] { return std::string("/home/u/.config/autostart cannot be written by you"); });
    shell.sim.autostart.refuseChanges = true;
    shell.control<QCheckBox>("startAtLogin")->click();
    EXPECT_FALSE(shell.control<QCheckBox>("startAtLogin")->isChecked());
    EXPECT_EQ(shell.interface->startAtLoginProblem(),
              QStringLiteral("Start at login could not be turned on: /home/u/.config/autostart cannot be written by you."));
}

TEST(DesktopInterfaceTest, TheSettingsWindowIsADialogThatTheProgramCanBringForward) {
    Shell shell;
    // windowType() masks out the hint bits, so the comparison with Qt::Dialog is exact, while the
    // close button's hint has to be tested on the full flags.
    QWidget& window = shell.interface->settingsWindow();
    // Tiling window managers float dialogs at their own size.
    EXPECT_EQ(window.windowType(), Qt::Dialog);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    window.show();
    // A second window takes the activation away first. Without it the settings window could
    // already be active, and activate() would have nothing to show for itself.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.hide();
    linux_qt::QtApplication application({QStringLiteral("Coastwheel"), QStringLiteral("1"), {}});
    application.activate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(DesktopInterfaceTest, TheActionsReachTheController) {
    Shell shell;
    shell.interface->settingsEntry().trigger();
    EXPECT_TRUE(shell.interface->window().isVisible());
    // The menu's entry and the window's button share the callback given at loading, so together
    // they must count to 2.
    shell.interface->quitEntry().trigger();
    shell.interface->quitButton().click();
    EXPECT_EQ(shell.quits, 2);
    // The log may already have entries, so only its growth is tested.
    const auto before = shell.sim.uiLog.size();
    shell.interface->aboutEntry().trigger();
    ASSERT_GT(shell.sim.uiLog.size(), before);
}

TEST(DesktopInterfaceTest, EachDeliverableShowsOnlyItsSettings) {
    // The three programs exist side by side, each with its own simulated platform, so no setting
    // or tray item passes between them.
    Shell full{builds::full};
    Shell standard{builds::standard};
    Shell basic{builds::basic};
    // The expected visibility of one control in each of the three feature sets.
    struct Row {
        const char* control;
        bool full, standard, basic;
    };
    for (const Row& row : {Row{"invertScrolling", true, true, true}, Row{"invertTouchpadScrolling", true, true, true},
                           Row{"decelerationSpeed", true, true, true},
                           Row{"pixelsPerDetent", true, true, true}, Row{"wheelAcceleration", true, true, true},
                           Row{"startAtLogin", true, true, true},
                           Row{"hideTrayIcon", true, true, false}, Row{"holdGroup", true, false, false},
                           Row{"onlyAddInertiaInSameWindow", true, false, false},
                           Row{"useCompatibilityMode", true, false, false}, Row{"statsLabel", true, false, false}}) {
        SCOPED_TRACE(row.control);
        // shown() treats a missing widget and a hidden one alike, so a feature set may leave a
        // control out by either means.
        EXPECT_EQ(full.shown(row.control), row.full);
        EXPECT_EQ(standard.shown(row.control), row.standard);
        EXPECT_EQ(basic.shown(row.control), row.basic);
    }
    // A way to the whole window from the menu: the basic one's menu shows the window's content.
    EXPECT_TRUE(full.interface->settingsEntry().isVisible());
    EXPECT_TRUE(standard.interface->settingsEntry().isVisible());
    EXPECT_FALSE(basic.interface->settingsEntry().isVisible());
    // Only the full program's controller gets the hold views and the statistics label.
    EXPECT_NE(full.controller.hold().popup().content(), nullptr);
    // A null content or label means that the interface never handed these views to the controller,
    // which is more than their being hidden.
    EXPECT_EQ(standard.controller.hold().popup().content(), nullptr);
    EXPECT_EQ(standard.controller.statistics().label(), nullptr);
}

TEST(DesktopInterfaceTest, TheBasicMenuHostsTheWindowContent) {
    Shell basic{builds::basic};
    basic.controller.finishLaunching();
    QWidgetAction* action = basic.interface->settingsMenuItem().viewAction();
    ASSERT_NE(action, nullptr);
    // The menu must hold the very widget of the window's content view, not a copy of it. The cast
    // is to a reference, so a view of another class throws instead of yielding null.
    EXPECT_EQ(action->defaultWidget(), basic.interface->window().contentView() != nullptr
                                           ? dynamic_cast<linux_qt::QtView&>(*basic.interface->window().contentView()).widget()
                                           : nullptr);
    EXPECT_EQ(action->defaultWidget()->objectName(), QStringLiteral("content"));
    // The controls went with it into the menu.
    EXPECT_NE(action->defaultWidget()->findChild<QCheckBox*>("invertScrolling"), nullptr);
    EXPECT_NE(action->defaultWidget()->findChild<QCheckBox*>("invertTouchpadScrolling"), nullptr);
}

TEST(DesktopInterfaceTest, WithoutWidgetsInTheMenuCheckableEntriesStandForTheView) {
    sim::SimPlatform sim;
    ScrollController controller(sim.services(), builds::full);
    controller.writeFirstRunDefaults();
    // The false forbids widgets in the menu, which must leave settingsMenuItem() without a view
    // action and bring in plain checkable entries.
    auto interface = loadDesktopInterface(controller, false, [] {});
    controller.finishLaunching();
    EXPECT_EQ(interface->settingsMenuItem().viewAction(), nullptr);
    QAction* invert = nullptr;
    // The entry is looked up by its visible text, so renaming it in the menu breaks this test.
    for (QAction* entry : interface->statusMenu().actions())
        if (entry->text() == QStringLiteral("Invert scrolling")) invert = entry;
    ASSERT_NE(invert, nullptr);
    EXPECT_TRUE(invert->isVisible());
    invert->trigger();
    EXPECT_TRUE(sim.defaults.readBool(keys::invertScrolling));
}

TEST(DesktopInterfaceTest, AMaskAsTallAsItGetsEndsWithinTheTrack) {
    Shell shell;
    for (platform::View* mask : {shell.controller.hold().popup().upMask(), shell.controller.hold().popup().downMask()}) {
        // The up mask changes only in height and keeps its width, while the down mask needs a
        // whole new frame worked out from its present one.
        if (mask == shell.controller.hold().popup().upMask()) mask->setFrameSize(mask->frame().width, upMaskFrameHeight(116));
        else mask->setFrame(downMaskFrame(mask->frame(), 121));
        QWidget* widget = dynamic_cast<linux_qt::QtView&>(*mask).widget();
        const QRect track = shell.interface->holdView().widget()->findChild<QWidget*>("track")->geometry();
        // The parent's mask and the widget's geometry are both in the parent's coordinates, so
        // they can be intersected directly. The result is the part of the widget that the clip
        // lets through.
        const QRect drawn = widget->parentWidget()->mask().boundingRect().intersected(widget->geometry());
        // Something must remain after clipping; a mask cut away entirely would not be a mask
        // within the track.
        EXPECT_FALSE(drawn.isEmpty());
        EXPECT_TRUE(track.contains(drawn)) << drawn.top() << ".." << drawn.bottom() << " in " << track.top() << ".."
                                           << track.bottom();
    }
    // What the clip is for: the tallest down mask itself reaches past the track.
    QWidget* down = dynamic_cast<linux_qt::QtView&>(*shell.controller.hold().popup().downMask()).widget();
    // If the down mask ended inside the track by itself, the containment check above would hold
    // without any clip.
    EXPECT_GT(down->geometry().bottom(), shell.interface->holdView().widget()->findChild<QWidget*>("track")->geometry().bottom());
}

TEST(DesktopInterfaceTest, TheFieldsOfTheScrollingAndHoldGroupsStandInOneColumn) {
    Shell shell;
    QWidget& window = shell.interface->settingsWindow();
    // Positions are settled only once the window has been shown and its pending layout events have
    // run.
    shell.interface->window().showInFront();
    QApplication::processEvents();
    // The boxes lie in different groups, each with its own origin, so their left edges are mapped
    // to the window before they are compared.
    const auto left = [&](const char* name) { return shell.control<QWidget>(name)->mapTo(&window, QPoint(0, 0)).x(); };
    const int column = left("decelerationSpeed");
    for (const char* field : {"pixelsPerDetent", "wheelAcceleration", "holdAndScrollDelay", "holdAndScrollSpeed"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(left(field), column);
    }
}

TEST(DesktopInterfaceTest, AWindowWithoutTheSettingsContentIsNoTallerThanWhatItShows) {
    // The basic program's settings sit in its menu: the window holds the Status part alone.
    Shell shell(builds::basic);
    shell.controller.finishLaunching();
    // A single line keeps the Status part short, so any spare height would appear as a gap above
    // the buttons.
    shell.interface->setStatusText(QStringLiteral("<div>one line</div>"));
    shell.interface->window().showInFront();
    QApplication::processEvents();
    QWidget& window = shell.interface->settingsWindow();
    auto* status = shell.control<QWidget>("statusGroup");
    auto* close = shell.control<QWidget>("closeButton");
    // y = height() is the first pixel below the group, so the difference from the button's top is
    // the gap itself.
    const int statusBottom = status->mapTo(&window, QPoint(0, status->height())).y();
    const int buttonsTop = close->mapTo(&window, QPoint(0, 0)).y();
    // The allowance grows with the layout's spacing: at a spacing of 6 the gap may be up to 3 * 6
    // + 12 = 30 pixels.
    EXPECT_LE(buttonsTop - statusBottom, 3 * window.layout()->spacing() + 12) << "empty space above the buttons";
}

TEST(DesktopInterfaceTest, WhereTheIconCanBeHiddenTheWindowSaysHowToComeBack) {
    // Going through builds::all means that a feature set added there is tested without a change
    // here.
    for (const builds::FeatureSet* features : builds::all) {
        SCOPED_TRACE(features->displayName);
        Shell shell(*features);
        const bool hint = shell.shown("hiddenIconHint");
        // The comparison works in both directions: the hint must be there where the icon can be
        // hidden and absent where it cannot.
        EXPECT_EQ(hint, features->hideableTrayIcon);
        if (hint) {
            // The hint has to name the program by the display name of its own feature set,
            // followed by "again".
            EXPECT_TRUE(shell.control<QLabel>("hiddenIconHint")->text().contains(QString::fromUtf8(features->displayName) +
                                                                                 QStringLiteral(" again")));
        }
    }
}

TEST(DesktopInterfaceTest, TheSwitchesInTheMenuKeepTheRhythmOfItsEntries) {
    Shell shell;
    shell.controller.finishLaunching();
    QMenu& menu = shell.interface->statusMenu();
    // popup() returns at once, unlike exec(), which would wait for the menu to close. The events
    // processed next let the menu lay itself out before it is measured.
    menu.popup(QPoint(100, 100));
    QApplication::processEvents();
    auto* invert = menu.findChild<QWidget*>(QStringLiteral("invertSwitch"));
    auto* momentum = menu.findChild<QWidget*>(QStringLiteral("momentumSwitch"));
    ASSERT_NE(invert, nullptr) << "the switches are not in the menu";
    ASSERT_NE(momentum, nullptr);
    // An ordinary entry of the same menu gives the measure, so the test does not depend on the
    // style's or the font's height.
    const int entry = menu.actionGeometry(&shell.interface->startAtLoginEntry()).height();
    ASSERT_GT(entry, 0);
    EXPECT_EQ(linux_qt::menuEntryHeight(menu), entry);
    EXPECT_EQ(invert->height(), entry);
    // The second switch must start exactly one entry below the first, which rules out both a gap
    // and an overlap.
    EXPECT_EQ(momentum->mapTo(&menu, QPoint(0, 0)).y() - invert->mapTo(&menu, QPoint(0, 0)).y(), entry);
    menu.hide();
}

/// One notch away from the user, sent to the widget's centre as a mouse wheel would.
bool turnWheelOver(QWidget& widget) {
    const QPointF local(widget.width() / 2.0, widget.height() / 2.0);
    // The pixel delta is left empty and the angle delta is -120, one notch of a mouse wheel in
    // eighths of a degree. The negative sign moves a scroll bar towards its end and steps a spin
    // box down.
    QWheelEvent wheel(local, widget.mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so callers can check the result straight away.
    return QApplication::sendEvent(&widget, &wheel);
}

TEST(DesktopInterfaceTest, AWheelOverAControlWithoutFocusScrollsTheWindowAndChangesNoSetting) {
    Shell shell;
    QWidget& window = shell.interface->settingsWindow();
    window.show();
    // Short enough that the settings scroll.
    window.resize(window.width(), 200);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* scrollArea = shell.control<QScrollArea>("scrollArea");
    ASSERT_NE(scrollArea, nullptr);
    QScrollBar& bar = *scrollArea->verticalScrollBar();
    // With no room to scroll, the bar would stay at 0 whatever the wheel did.
    ASSERT_GT(bar.maximum(), 0);
    // Takes the five number settings together, so one comparison after the loop shows whether a
    // notch over one box altered another's key.
    const auto stored = [&] {
        std::map<std::string, float> values;
        for (const char* key : {keys::decelerationSpeed, keys::pixelsPerDetent, keys::wheelAcceleration,
                                keys::holdAndScrollDelay, keys::holdAndScrollSpeed})
            values[key] = shell.sim.defaults.readFloat(key);
        return values;
    };
    const auto before = stored();
    const auto controls = window.findChildren<QAbstractSpinBox*>();
    // Five boxes for the five keys read by stored(): a new number box fails here until its key is
    // added there.
    ASSERT_EQ(controls.size(), 5);
    // The focus is put on a button so that no spin box holds it when the loop begins.
    shell.interface->aboutButton().setFocus();
    for (QAbstractSpinBox* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        // The bar returns to the top for each box, so a value above 0 comes from this box's notch
        // alone.
        bar.setValue(0);
        const QString shown = control->text();
        turnWheelOver(*control);
        EXPECT_EQ(control->text(), shown);
        EXPECT_GT(bar.value(), 0) << "the window did not scroll";
        // The wheel gives no focus either, so a second notch is the window's too.
        EXPECT_FALSE(control->hasFocus());
    }
    EXPECT_EQ(stored(), before);

    // Once the user has clicked into a box, the wheel is the box's.
    QAbstractSpinBox& delay = *shell.control<QAbstractSpinBox>("holdAndScrollDelay");
    // Focus takes effect only in an active window, which is why the test waited for activation at
    // the start.
    delay.setFocus();
    ASSERT_TRUE(delay.hasFocus());
    bar.setValue(0);
    const float delayBefore = shell.sim.defaults.readFloat(keys::holdAndScrollDelay);
    turnWheelOver(delay);
    // The notch steps the box down, and the stored value falls with it.
    EXPECT_LT(shell.sim.defaults.readFloat(keys::holdAndScrollDelay), delayBefore);
    // The box has used the event itself, so it is not passed on to the scroll area.
    EXPECT_EQ(bar.value(), 0);
}

}  // namespace
}  // namespace coastwheel

// Widgets need a running application object, so the tests start through the off-screen runner.
int main(int argc, char** argv) { return coastwheel::testing::runOffscreenTests(argc, argv); }
