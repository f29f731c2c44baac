// The desktop shell never leaves the user without a way in: a tray that comes late is joined,
// the window shows while there is no icon, the window and the icon follow changes made by other
// processes, the basic program's settings reach an exported menu, and the Status part says
// what the program took and what is wrong.

#include "programs/desktop_shell.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <string>
#include <vector>

#include "settings/setting_keys.hpp"
#include "linux/qt/offscreen_application.hpp"
#include "platform/sim/sim_platform.hpp"
#include "support/deliverables.hpp"

namespace coastwheel {
namespace {

using linux_qt::TrayKind;

// Runs the program's real controller, interface and shell on a simulated platform. The shell asks
// for the tray, the facts and the icon's state through lambdas that read this struct's fields, so
// a test changes a field and then calls a shell method that makes the shell look again; changing
// the field alone tells it nothing. The lambdas hold this, so a Desktop has to stay where it was
// built.
struct Desktop {
    explicit Desktop(const builds::FeatureSet& features, TrayKind atStart, bool hidden = false)
        : controller{sim.services(), features}, tray(atStart) {
        // Two things describe the tray: the kind the shell is told, and whether the simulated tray
        // accepts an icon. They have to agree, so a test that changes one by hand changes the
        // other too.
        sim.tray.available = atStart != TrayKind::none;
        // Stored before the first-run defaults are written and the interface is loaded, so the
        // program starts with it as a choice kept from an earlier run.
        if (hidden) sim.defaults.setBool(true, keys::hideTrayIcon);
        controller.writeFirstRunDefaults();
        // Only a tray of the XEmbed kind at start passes true here. A tray that comes later
        // reaches the interface through the shell's trayChanged instead.
        ui = loadDesktopInterface(controller, atStart == TrayKind::xembed, [] {});
        // The last source is the time a tray has to show an icon it took. One millisecond keeps
        // the tests quick: a 20 ms wait in a test is well past it. The longer wait for a tray to
        // appear at all is not set here but by waitForTray.
        shell = std::make_unique<DesktopShell>(
            controller, *ui,
            DesktopShell::Sources{[this] { return tray; }, [this] { return facts; }, {}, [this] { ++devicesChosen; },
                                  [this] { return iconShown; }, std::chrono::milliseconds(1)});
        controller.finishLaunching();
        shell->start();
        // Work queued on the simulated main thread runs only when it is drained, so this leaves
        // the program settled before the test's first check.
        sim.mainThread.drain();
    }
    // Kind and availability are set before the shell is told, because it reads both while it
    // handles the news and would otherwise still find no tray.
    void trayArrives(TrayKind kind) {
        tray = kind;
        sim.tray.available = true;
        shell->trayChanged();
    }
    /// Another process writes the key and announces it, as coastwheel-defaults does.
    void writeFromOutside(const char* key, platform::DefaultsValue value) {
        sim.defaults.writeFromOutside(key, value);
        // A deliverable that follows the notification gets it under its own application id, and
        // the drain lets its handler run before the test goes on. The others are told that the
        // settings file changed, which the tests expect them to leave without effect until the
        // next start.
        if (controller.features().followsPreferencesUpdated) {
            sim.notifications.postFromOutside("PreferencesUpdated", controller.features().applicationId);
            sim.mainThread.drain();
        } else {
            shell->settingsFileChanged();
        }
    }
    /// A control of the window's content, wherever the content is (the basic menu takes it).
    template <class Widget>
    Widget* control(const char* name) {
        const QString objectName = QString::fromUtf8(name);
        // The window is searched first, then the widget the status menu hosts. The result is null
        // when neither has a control of that name, so a test that is not sure of it checks before
        // use.
        if (auto* found = ui->settingsWindow().template findChild<Widget*>(objectName)) return found;
        QWidgetAction* hosted = ui->settingsMenuItem().viewAction();
        return hosted != nullptr ? hosted->defaultWidget()->template findChild<Widget*>(objectName) : nullptr;
    }
    std::size_t icons() const { return sim.tray.shownItems().size(); }
    /// The entries the status menu shows, in order: texts, "----" for separators, "name >" for submenus.
    std::vector<std::string> menuEntries() {
        std::vector<std::string> entries;
        for (QAction* action : ui->statusMenu().actions()) {
            // Hidden actions stay in the menu's list, so they are skipped to get what the user
            // sees. A preset submenu then reads "Deceleration >", while a hosted widget, which has
            // no text worth comparing, reads "[view]".
            if (!action->isVisible()) continue;
            if (action->isSeparator()) entries.push_back("----");
            else if (qobject_cast<QWidgetAction*>(action) != nullptr) entries.push_back("[view]");
            else entries.push_back(action->text().toStdString() + (action->menu() != nullptr ? " >" : ""));
        }
        return entries;
    }

    // Members are destroyed in reverse order, so the shell goes before the interface, the
    // interface before the controller, and the controller before the platform whose services it
    // was given. Keep this order when adding members.
    sim::SimPlatform sim;
    ScrollController controller;
    std::unique_ptr<linux_qt::QtInterface> ui;
    std::unique_ptr<DesktopShell> shell;
    TrayKind tray;
    linux_platform::doctor::SystemFacts facts;
    /// How often the shell told the tap that the choice of devices changed.
    int devicesChosen = 0;
    /// Whether the tray shows the icon it took.
    bool iconShown = true;
};

// Each TEST_P of this suite runs once for every entry of builds::all. The parameter is a pointer
// to the feature set, which Desktop takes by reference.
class EveryDeliverable : public ::testing::TestWithParam<const builds::FeatureSet*> {};
INSTANTIATE_TEST_SUITE_P(Deliverables, EveryDeliverable, ::testing::ValuesIn(builds::all), testing::deliverableName);

TEST_P(EveryDeliverable, ATrayThatComesLateGetsTheIcon) {
    for (const TrayKind kind : {TrayKind::xembed, TrayKind::statusNotifier}) {
        Desktop desktop(*GetParam(), TrayKind::none);
        EXPECT_EQ(desktop.icons(), 0u);
        desktop.trayArrives(kind);
        EXPECT_EQ(desktop.icons(), 1u);
        // Told again (the watcher's news can repeat): still one icon.
        desktop.shell->trayChanged();
        EXPECT_EQ(desktop.icons(), 1u);
    }
}

TEST_P(EveryDeliverable, WithoutATrayTheWindowComesWithItsLineAndTheLineGoesWithTheTray) {
    Desktop desktop(*GetParam(), TrayKind::none);
    EXPECT_FALSE(desktop.ui->window().isVisible()) << "not before the tray had its time";
    // Called directly in place of the timer's end, so the test needs no real waiting.
    desktop.shell->trayWaitOver();
    EXPECT_TRUE(desktop.ui->window().isVisible());
    EXPECT_TRUE(desktop.ui->trayNotice().contains(QStringLiteral("No tray was found")));
    EXPECT_TRUE(desktop.ui->trayNotice().contains(QStringLiteral("AppIndicator")));
    EXPECT_TRUE(desktop.ui->statusText().contains(QStringLiteral("gnome-shell-extension-appindicator")));
    // Each command is a field of its own holding the whole command; the words around it show
    // no markup of their own.
    QStringList commands;
    // The Status part mixes read-only line edits, which hold the commands, with labels, which hold
    // the prose. The loop sorts them by type and collects the commands, so the checks below
    // compare whole commands and not pieces of running text.
    for (QWidget* part : desktop.ui->statusParts()) {
        if (auto* field = qobject_cast<QLineEdit*>(part)) {
            EXPECT_TRUE(field->isReadOnly());
            commands << field->text();
        } else if (auto* words = qobject_cast<QLabel*>(part)) {
            EXPECT_FALSE(words->text().contains(QStringLiteral("<pre"))) << words->text().toStdString();
            EXPECT_FALSE(words->text().contains(QLatin1Char('`'))) << words->text().toStdString();
        }
    }
    EXPECT_TRUE(commands.contains(QStringLiteral("sudo apt install gnome-shell-extension-appindicator")))
        << commands.join(QLatin1Char('|')).toStdString();
    // The command names the deliverable under test, so a text that always named the full program
    // would fail for the others.
    EXPECT_TRUE(commands.contains(QStringLiteral("%1 --headless").arg(QString::fromUtf8(GetParam()->executableName))))
        << commands.join(QLatin1Char('|')).toStdString();
    desktop.trayArrives(TrayKind::xembed);
    EXPECT_TRUE(desktop.ui->trayNotice().isEmpty());
    EXPECT_TRUE(desktop.ui->statusText().contains(QStringLiteral("Tray: the icon is in the desktop's tray")));
}

TEST_P(EveryDeliverable, WithATrayNoWindowComes) {
    Desktop desktop(*GetParam(), TrayKind::xembed);
    // The wait's end is forced although the icon is already in the tray; it has to change nothing
    // then.
    desktop.shell->trayWaitOver();
    EXPECT_EQ(desktop.icons(), 1u);
    EXPECT_FALSE(desktop.ui->window().isVisible());
}

// The tray wait's timer is pending only while its end could bring the window: a program whose
// icon is in the tray has nothing left to wake it.
TEST_P(EveryDeliverable, TheTrayWaitPendsOnlyWhileNoIconShows) {
    struct Case {
        const char* what;
        TrayKind atStart;
        TrayKind arrives;
        bool pendingAtStart;
    };
    for (const Case& c : {Case{"an XEmbed tray at start", TrayKind::xembed, TrayKind::none, false},
                          Case{"a StatusNotifier tray at start", TrayKind::statusNotifier, TrayKind::none, false},
                          Case{"an XEmbed tray after the start", TrayKind::none, TrayKind::xembed, true},
                          Case{"a StatusNotifier tray after the start", TrayKind::none, TrayKind::statusNotifier, true},
                          Case{"no tray", TrayKind::none, TrayKind::none, true}}) {
        Desktop desktop(*GetParam(), c.atStart);
        // An hour cannot run out during the test, so a wait that stops being pending was stopped
        // by the tray's arrival and not by its own end.
        desktop.shell->waitForTray(std::chrono::hours(1));
        EXPECT_EQ(desktop.shell->waitingForTray(), c.pendingAtStart) << c.what;
        // The cases with a tray at start and the one with no tray at all end here: nothing arrives
        // in them, so only the state right after waitForTray counts.
        if (c.arrives == TrayKind::none) continue;
        desktop.trayArrives(c.arrives);
        EXPECT_EQ(desktop.icons(), 1u) << c.what;
        EXPECT_FALSE(desktop.shell->waitingForTray()) << c.what;
    }
}

TEST_P(EveryDeliverable, TheEndOfTheTrayWaitBringsTheWindowWhenNoTrayCame) {
    Desktop desktop(*GetParam(), TrayKind::none);
    desktop.shell->waitForTray(std::chrono::milliseconds(1));
    // The wait uses a real timer, so the event loop has to run; draining the simulated main thread
    // would not fire it. The five seconds are only a limit for a slow machine, as qWaitFor returns
    // as soon as the window shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.ui->window().isVisible(); }, 5000));
    EXPECT_FALSE(desktop.shell->waitingForTray());
    EXPECT_TRUE(desktop.ui->trayNotice().contains(QStringLiteral("No tray was found")));
}

TEST_P(EveryDeliverable, AReopenWithoutAnIconShowsTheWindow) {
    Desktop desktop(*GetParam(), TrayKind::none);
    desktop.shell->reopen();
    EXPECT_TRUE(desktop.ui->window().isVisible());
}

// A tray that took the icon and does not show it within its time counts as no tray: the window
// comes with its line, a second start brings it back, and an icon that shows at last takes the
// line away.
TEST_P(EveryDeliverable, AnIconTheTrayTookButDoesNotShowBringsTheWindow) {
    for (const TrayKind kind : {TrayKind::xembed, TrayKind::statusNotifier}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Desktop desktop(*GetParam(), TrayKind::none);
        // Set before the tray arrives, because the shell asks whether the icon shows as soon as it
        // has handed it over. The tray holds one icon from then on, yet the shell still waits for
        // it to appear.
        desktop.iconShown = false;
        desktop.trayArrives(kind);
        ASSERT_EQ(desktop.icons(), 1u);
        EXPECT_FALSE(desktop.ui->window().isVisible()) << "not before the tray had its time";
        EXPECT_TRUE(desktop.shell->waitingForTheIconToShow());
        ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.ui->window().isVisible(); }, 5000));
        EXPECT_TRUE(desktop.ui->trayNotice().contains(QStringLiteral("took the icon but does not show it")))
            << desktop.ui->trayNotice().toStdString();
        EXPECT_TRUE(desktop.ui->statusText().contains(QStringLiteral("this desktop shows no tray")))
            << desktop.ui->statusText().toStdString();
        EXPECT_FALSE(desktop.shell->waitingForTheIconToShow());
        // News that changes nothing keeps the line.
        desktop.shell->trayChanged();
        EXPECT_TRUE(desktop.ui->trayNotice().contains(QStringLiteral("took the icon but does not show it")));

        // Closed first, so that the window seen after the reopen was brought by the reopen and is
        // not the one left from the wait.
        desktop.ui->settingsWindow().close();
        desktop.shell->reopen();
        EXPECT_TRUE(desktop.ui->window().isVisible()) << "a second start shows the window";

        desktop.iconShown = true;
        desktop.shell->trayChanged();
        EXPECT_TRUE(desktop.ui->trayNotice().isEmpty());
        EXPECT_TRUE(desktop.ui->statusText().contains(QStringLiteral("Tray: the icon is in the desktop's tray")));
        // Closed again for the opposite check: the notice going away does not close the window by
        // itself, and one left open would hide whether the reopen had shown it.
        desktop.ui->settingsWindow().close();
        desktop.shell->reopen();
        EXPECT_FALSE(desktop.ui->window().isVisible()) << "the icon shows now: a reopen shows nothing more";
    }
}

TEST_P(EveryDeliverable, AnIconThatShowsInTimeBringsNoWindowAndLeavesNothingPending) {
    Desktop desktop(*GetParam(), TrayKind::none);
    desktop.iconShown = false;
    desktop.trayArrives(TrayKind::xembed);
    ASSERT_TRUE(desktop.shell->waitingForTheIconToShow());
    // The tray embeds it: its news comes before the time is over.
    desktop.iconShown = true;
    desktop.shell->trayChanged();
    EXPECT_FALSE(desktop.shell->waitingForTheIconToShow());
    // Twenty milliseconds against a time of one: a wait still running would have brought the
    // window by now, so its absence shows that the news really stopped it.
    QTest::qWait(20);
    EXPECT_FALSE(desktop.ui->window().isVisible());
    EXPECT_TRUE(desktop.ui->trayNotice().isEmpty());
}

// Shown at once, as a real tray does: nothing is pending from the start.
TEST_P(EveryDeliverable, AnIconShownAtStartHasNoWaitPending) {
    Desktop desktop(*GetParam(), TrayKind::statusNotifier);
    EXPECT_EQ(desktop.icons(), 1u);
    EXPECT_FALSE(desktop.shell->waitingForTheIconToShow());
}

TEST_P(EveryDeliverable, AReopenWhileTheTrayHasNotShownTheIconYetShowsTheWindow) {
    Desktop desktop(*GetParam(), TrayKind::none);
    desktop.iconShown = false;
    desktop.trayArrives(TrayKind::xembed);
    ASSERT_EQ(desktop.icons(), 1u);
    // The tray already holds the icon here, so a reopen cannot go by whether an icon was taken; it
    // has to go by whether the icon shows. The test runs no event loop in between, so the window
    // comes from the reopen and not from the end of the icon's time.
    desktop.shell->reopen();
    EXPECT_TRUE(desktop.ui->window().isVisible());
}

TEST_P(EveryDeliverable, AChangeFromOutsideShowsInTheOpenWindowAtOnceWhereTheEngineTakesItIn) {
    Desktop desktop(*GetParam(), TrayKind::xembed);
    desktop.ui->window().showInFront();
    // Read before the outside writes, so the reduced deliverables are compared with what the
    // window really showed at start and the test does not depend on the default's number.
    const double decelerationBefore = desktop.control<QDoubleSpinBox>("decelerationSpeed")->value();
    desktop.writeFromOutside(keys::decelerationSpeed, 250.0);
    desktop.writeFromOutside(keys::invertScrolling, true);
    if (GetParam()->followsPreferencesUpdated) {
        EXPECT_EQ(desktop.control<QDoubleSpinBox>("decelerationSpeed")->value(), 250.0);
        EXPECT_TRUE(desktop.control<QCheckBox>("invertScrolling")->isChecked());
        // The window did not write them back.
        EXPECT_FLOAT_EQ(desktop.sim.defaults.readFloat(keys::decelerationSpeed), 250.0f);
    } else {
        // The reduced deliverables keep what they read at start, the engine and the window alike.
        EXPECT_EQ(desktop.control<QDoubleSpinBox>("decelerationSpeed")->value(), decelerationBefore);
        EXPECT_FALSE(desktop.control<QCheckBox>("invertScrolling")->isChecked());
        // The outside write is in the store, but this program has not synchronized since, so its
        // own reads still give the old value. Engine and window therefore agree until the next
        // start.
        EXPECT_FALSE(desktop.sim.defaults.readBool(keys::invertScrolling));
    }
}

TEST_P(EveryDeliverable, TheTouchpadsSwitchFollowsItsKeyFromOutsideAndTheWheelsWhileItHasNone) {
    Desktop desktop(*GetParam(), TrayKind::xembed);
    desktop.ui->window().showInFront();
    auto* touchpad = desktop.control<QCheckBox>("invertTouchpadScrolling");
    ASSERT_NE(touchpad, nullptr);
    // One flag serves both groups. In a following deliverable the touchpad's box goes on with the
    // wheel's key, off with its own key, and on again with its own key while the wheel's is off.
    // In the others no write arrives and both boxes stay off, so each expected "on" becomes false.
    const bool follows = GetParam()->followsPreferencesUpdated;
    desktop.writeFromOutside(keys::invertScrolling, true);
    EXPECT_EQ(touchpad->isChecked(), follows) << "no value of its own: the wheel's";
    desktop.writeFromOutside(keys::invertTouchpadScrolling, false);
    EXPECT_FALSE(touchpad->isChecked());
    EXPECT_EQ(desktop.control<QCheckBox>("invertScrolling")->isChecked(), follows);
    desktop.writeFromOutside(keys::invertScrolling, false);
    desktop.writeFromOutside(keys::invertTouchpadScrolling, true);
    EXPECT_EQ(touchpad->isChecked(), follows) << "its own value";
    EXPECT_FALSE(desktop.control<QCheckBox>("invertScrolling")->isChecked());
}

// Holds the deliverables whose users can hide the icon. The basic program is left out, and its
// menu lists no entry for hiding it.
class HideableIcon : public ::testing::TestWithParam<const builds::FeatureSet*> {};
INSTANTIATE_TEST_SUITE_P(HideableDeliverables, HideableIcon, ::testing::Values(&builds::full, &builds::standard),
                         testing::deliverableName);

// The full program takes in what other processes write; the icon follows the store there.
const builds::FeatureSet& FollowingDeliverable = builds::full;

TEST_P(HideableIcon, AnIconHiddenByChoiceIsNotWaitedFor) {
    Desktop desktop(*GetParam(), TrayKind::xembed);
    desktop.iconShown = false;
    // The icon showed at start, so nothing was pending. This news makes the shell ask again, find
    // the icon not shown, and start the wait that the click below has to end.
    desktop.shell->trayChanged();
    ASSERT_TRUE(desktop.shell->waitingForTheIconToShow());
    desktop.control<QCheckBox>("hideTrayIcon")->click();
    ASSERT_EQ(desktop.icons(), 0u);
    EXPECT_FALSE(desktop.shell->waitingForTheIconToShow());
    // Hiding the icon brings the window forward as the way back, so a visible window would prove
    // nothing here. The check after the wait looks at the notice's text instead.
    desktop.ui->settingsWindow().close();
    QTest::qWait(20);
    EXPECT_FALSE(desktop.ui->trayNotice().contains(QStringLiteral("took the icon")));
}

TEST(HideableIconOfTheStandardProgram, AnOutsideChangeOfTheIconWaitsForTheNextStart) {
    Desktop desktop(builds::standard, TrayKind::xembed);
    ASSERT_EQ(desktop.icons(), 1u);
    desktop.writeFromOutside(keys::hideTrayIcon, true);
    EXPECT_EQ(desktop.icons(), 1u);
    // The box keeps its start value along with the icon: a box already checked beside an icon
    // still in the tray would contradict it.
    EXPECT_FALSE(desktop.control<QCheckBox>("hideTrayIcon")->isChecked());
}

TEST(HideableIconOfTheFullProgram, AnIconHiddenFromOutsideGoesAndComesBackWhenShownFromOutside) {
    Desktop desktop(FollowingDeliverable, TrayKind::xembed);
    ASSERT_EQ(desktop.icons(), 1u);
    desktop.writeFromOutside(keys::hideTrayIcon, true);
    EXPECT_EQ(desktop.icons(), 0u);
    EXPECT_TRUE(desktop.ui->window().isVisible()) << "the way back comes forward, as with the switch";
    EXPECT_TRUE(desktop.control<QCheckBox>("hideTrayIcon")->isChecked());

    desktop.writeFromOutside(keys::hideTrayIcon, false);
    EXPECT_EQ(desktop.icons(), 1u);
    EXPECT_FALSE(desktop.control<QCheckBox>("hideTrayIcon")->isChecked());
    // The menu has its own entry for the same key, and it has to follow the store just as the
    // window's box does.
    EXPECT_FALSE(desktop.ui->hideTrayIconEntry().isChecked());
}

TEST(HideableIconOfTheFullProgram, AnIconHiddenAtStartComesBackFromOutside) {
    Desktop desktop(FollowingDeliverable, TrayKind::xembed, /*hidden=*/true);
    ASSERT_EQ(desktop.icons(), 0u);
    desktop.shell->trayWaitOver();
    EXPECT_FALSE(desktop.ui->window().isVisible()) << "hidden by choice: no line about a missing tray";
    desktop.writeFromOutside(keys::hideTrayIcon, false);
    EXPECT_EQ(desktop.icons(), 1u);
}

// An icon hidden by choice needs no wait; shown again by the switch while no tray is there and
// the wait has time left, the wait goes on for that time, and its end brings the window.
TEST_P(HideableIcon, TheTrayWaitGoesOnForItsTimeLeftWhenTheIconIsShownWithoutATray) {
    Desktop desktop(*GetParam(), TrayKind::none, /*hidden=*/true);
    // The 200 ms have to outlast the steps up to the check that the wait is pending again. A much
    // shorter time could be over before the click, and the wait would then rightly not go on.
    desktop.shell->waitForTray(std::chrono::milliseconds(200));
    EXPECT_FALSE(desktop.shell->waitingForTray()) << "hidden by choice: nothing to wait for";
    // The window is not open here, but click() works on a hidden box as well. It unchecks the box
    // and so asks for the icon back.
    desktop.control<QCheckBox>("hideTrayIcon")->click();
    ASSERT_EQ(desktop.icons(), 0u) << "no tray to show it in";
    EXPECT_TRUE(desktop.shell->waitingForTray());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.ui->trayNotice().contains(QStringLiteral("No tray was found")); }, 5000));
    EXPECT_FALSE(desktop.shell->waitingForTray());
}

// A wait that ended while the icon showed is over, as the timer that fired then did nothing:
// an icon hidden and shown again later, with the tray gone, brings no line about a missing tray.
TEST_P(HideableIcon, ATrayWaitThatEndedWhileTheIconShowedStaysOver) {
    Desktop desktop(*GetParam(), TrayKind::xembed);
    desktop.shell->waitForTray(std::chrono::milliseconds(1));
    EXPECT_FALSE(desktop.shell->waitingForTray());
    QTest::qWait(20);  // past the wait's end
    // The tray goes away without any news to the shell. It learns of it only when the second click
    // asks for the icon and finds no tray to take it.
    desktop.tray = TrayKind::none;
    desktop.sim.tray.available = false;
    desktop.control<QCheckBox>("hideTrayIcon")->click();
    ASSERT_EQ(desktop.icons(), 0u);
    desktop.control<QCheckBox>("hideTrayIcon")->click();
    ASSERT_EQ(desktop.icons(), 0u) << "no tray to show it in";
    EXPECT_FALSE(desktop.shell->waitingForTray());
    QTest::qWait(20);
    EXPECT_TRUE(desktop.ui->trayNotice().isEmpty());
}

TEST_P(HideableIcon, TheSwitchAndTheStoreDoNotFightOverTheIcon) {
    Desktop desktop(*GetParam(), TrayKind::xembed);
    desktop.control<QCheckBox>("hideTrayIcon")->click();
    ASSERT_EQ(desktop.icons(), 0u);
    // Counted after the click, so that whatever the switch itself synchronized is left out and
    // only the answer to the file's change is measured.
    const int synchronized = desktop.sim.defaults.synchronizeCount;
    // Our own write comes back as a change of the file: nothing more happens.
    desktop.shell->settingsFileChanged();
    EXPECT_EQ(desktop.icons(), 0u);
    // The full program may synchronize once to look at the file, the standard one not at all. A
    // higher count would mean that the program answers its own write with another write, which
    // would come back as a change again.
    const int reads = GetParam()->followsPreferencesUpdated ? 1 : 0;
    EXPECT_EQ(desktop.sim.defaults.synchronizeCount, synchronized + reads) << "read once at most, not written again";
}

TEST(BasicOnAStatusNotifierTray, TheMenuHoldsEveryControlAsPlainEntries) {
    Desktop desktop(builds::basic, TrayKind::none);
    desktop.trayArrives(TrayKind::statusNotifier);
    EXPECT_EQ(desktop.ui->settingsMenuItem().viewAction(), nullptr) << "widgets do not travel over D-Bus";
    EXPECT_EQ(desktop.menuEntries(),
              (std::vector<std::string>{"Invert scrolling", "Momentum", "----", "Start at login", "Deceleration >",
                                        "Pixels per wheel notch >", "----", "Settings…", "About Coastwheel-basic",
                                        "Quit Coastwheel-basic"}));
    // The window keeps its content, for Settings….
    EXPECT_NE(desktop.control<QDoubleSpinBox>("decelerationSpeed"), nullptr);
    // The exported menu cannot hold the window's widgets, so this entry is the way from it to the
    // whole window.
    desktop.ui->settingsEntry().trigger();
    EXPECT_TRUE(desktop.ui->window().isVisible());
}

// One preset and the places its effect shows: the submenu's title picks the menu, the preset's
// text the entry in it, the key is where the value is stored, and the box is the object name of
// the number box that has to show the same value.
struct PresetCase {
    const char* menu;
    const char* preset;
    const char* key;
    const char* box;
    double value;
};

TEST(BasicOnAStatusNotifierTray, APresetWritesItsValueAndIsCheckedOnlyWhileItHolds) {
    for (const PresetCase& c : {PresetCase{"Deceleration", "Short (200)", keys::decelerationSpeed, "decelerationSpeed", 200.0},
                                PresetCase{"Pixels per wheel notch", "40 px", keys::pixelsPerDetent, "pixelsPerDetent", 40.0}}) {
        SCOPED_TRACE(c.preset);
        Desktop desktop(builds::basic, TrayKind::statusNotifier);
        // Compared as a std::string because two char pointers compare by address and not by text.
        QMenu& presets = std::string(c.menu) == "Deceleration" ? desktop.ui->decelerationPresets()
                                                               : desktop.ui->pixelsPerDetentPresets();
        // The entry is found by the text the user sees, so renaming a preset leaves this null and
        // the assertion stops the test before it is used.
        QAction* chosen = nullptr;
        for (QAction* preset : presets.actions())
            if (preset->text() == QString::fromUtf8(c.preset)) chosen = preset;
        ASSERT_NE(chosen, nullptr);
        // The preset must not be the value in force at start; otherwise the check mark seen after
        // the trigger would prove nothing.
        EXPECT_FALSE(chosen->isChecked());
        chosen->trigger();
        EXPECT_FLOAT_EQ(desktop.sim.defaults.readFloat(c.key), static_cast<float>(c.value));
        // The store keeps a float and the box a double, but 200 and 40 are exact in both, so the
        // box can be compared without a tolerance.
        EXPECT_EQ(desktop.control<QDoubleSpinBox>(c.box)->value(), c.value);
        EXPECT_TRUE(chosen->isChecked());
        // A value no preset has: none is checked.
        desktop.control<QDoubleSpinBox>(c.box)->setValue(c.value + 3.0);
        // The box is now at 203 or 43. Every entry is looked at and not just the chosen one, so a
        // mark that jumped to a neighbouring preset fails too.
        for (QAction* preset : presets.actions()) EXPECT_FALSE(preset->isChecked()) << preset->text().toStdString();
    }
}

TEST(BasicOnAnXembedTray, TheMenuHostsTheWindowsContentWithoutTheExportedEntries) {
    Desktop desktop(builds::basic, TrayKind::none);
    // The window is brought up first, with the controls in it, so that the tray's arrival has to
    // move them out of an open window. Left open, that window would be empty.
    desktop.shell->trayWaitOver();
    ASSERT_TRUE(desktop.ui->window().isVisible());
    desktop.trayArrives(TrayKind::xembed);
    EXPECT_FALSE(desktop.ui->window().isVisible()) << "its controls went into the menu";
    ASSERT_NE(desktop.ui->settingsMenuItem().viewAction(), nullptr);
    EXPECT_EQ(desktop.menuEntries(),
              (std::vector<std::string>{"[view]", "----", "About Coastwheel-basic", "Quit Coastwheel-basic"}));
}

TEST(BasicOnAnXembedTray, TheArrowKeysMoveInTheMenuNotTheNumberBoxes) {
    Desktop desktop(builds::basic, TrayKind::xembed);
    // Looked up in the menu's hosted widget and not through control(), so the test fails if the
    // box is anywhere but in the menu.
    auto* box = desktop.ui->settingsMenuItem().viewAction()->defaultWidget()->findChild<QDoubleSpinBox*>("decelerationSpeed");
    ASSERT_NE(box, nullptr);
    box->setFocus();
    desktop.ui->statusMenu().popup(QPoint(100, 100));
    // The key goes to the widget with the focus, as a real key press would, or to the menu when
    // nothing has it. A number box that took the Up key would step its value away from 100.
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &desktop.ui->statusMenu(), Qt::Key_Up);
    EXPECT_EQ(box->value(), 100.0);
    desktop.ui->statusMenu().hide();
}

TEST(StandardMenu, HasAWayToTheWholeWindow) {
    Desktop desktop(builds::standard, TrayKind::xembed);
    desktop.ui->settingsEntry().trigger();
    EXPECT_TRUE(desktop.ui->window().isVisible());
    // Showing the window is not enough: the program also has to become the active one, or the
    // window could open behind others.
    EXPECT_TRUE(desktop.sim.application.active);
}

TEST(ExportedMenus, NeverShowTwoSeparatorsInARowOrOneAtAnEnd) {
    Desktop full(builds::full, TrayKind::statusNotifier);
    Desktop standard(builds::standard, TrayKind::statusNotifier);
    for (const auto& entries : {full.menuEntries(), standard.menuEntries()}) {
        // Has to stop the test, since front() and back() on an empty list are undefined.
        ASSERT_FALSE(entries.empty());
        EXPECT_NE(entries.front(), "----");
        EXPECT_NE(entries.back(), "----");
        // Starts at the second entry and compares each with the one before it. Separators meet
        // when the entries between them are hidden, which menuEntries already leaves out.
        for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_FALSE(entries[i] == "----" && entries[i - 1] == "----") << i;
    }
    EXPECT_EQ(standard.menuEntries(),
              (std::vector<std::string>{"Invert scrolling", "Momentum", "----", "Start at login", "Hide tray icon", "----",
                                        "Settings…", "About Coastwheel-standard", "Quit Coastwheel-standard"}));
}

TEST(SettingsWindow, EscapeClosesIt) {
    Desktop desktop(builds::full, TrayKind::xembed);
    desktop.ui->window().showInFront();
    // Makes sure the window was open, so that the check after Esc shows it closing and not that it
    // never came.
    ASSERT_TRUE(desktop.ui->window().isVisible());
    // Pressed in a control, which leaves Esc to its window.
    QTest::keyClick(desktop.control<QCheckBox>("invertScrolling"), Qt::Key_Escape);
    EXPECT_FALSE(desktop.ui->window().isVisible());
}

TEST(SettingsWindow, TheTitleDoesNotRepeatTheName) {
    Desktop desktop(builds::standard, TrayKind::xembed);
    EXPECT_EQ(desktop.ui->settingsWindow().windowTitle(), QStringLiteral("Settings"));
}

TEST(SettingsWindow, NeverTallerThanTheScreen) {
    Desktop desktop(builds::full, TrayKind::none);
    // Many problems make a long Status part; the window scrolls instead of running off.
    for (int i = 0; i < 60; ++i) desktop.shell->reportProblem("problem number " + std::to_string(i));
    desktop.shell->trayWaitOver();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(desktop.ui->settingsWindow().height(), screen.height());
    // The lower bound guards the other way: a window kept small and always scrolling would pass
    // the first check alone.
    EXPECT_GT(desktop.ui->settingsWindow().height(), screen.height() / 2) << "uses the room there is";
}

// Describes a device with two axes and a wheel. Vendor and product are left unset, so the switch
// of such a device is found under zeros, as in "0000:0000 Kensington Orbit", unless the test fills
// them in.
linux_platform::doctor::InputDeviceFacts wheelMouse(const std::string& name, const std::string& node) {
    linux_platform::doctor::InputDeviceFacts device{node, name, "usb-1/input0", {}, true};
    device.description.name = name;
    for (const int code : {REL_X, REL_Y, REL_WHEEL}) device.description.enableEvent(EV_REL, code);
    return device;
}

TEST(StatusPart, ShowsTheDevicesAndFollowsHotplugAndProblems) {
    Desktop desktop(builds::full, TrayKind::xembed);
    desktop.facts.uinput = {true, true};
    desktop.facts.devices = {wheelMouse("Logitech M705", "/dev/input/event5")};
    // The facts are pulled and not pushed: the change made above shows only after the shell is
    // told to look again.
    desktop.shell->refreshStatus();
    EXPECT_TRUE(desktop.ui->statusText().contains(QStringLiteral("Logitech M705")));
    EXPECT_TRUE(desktop.ui->statusText().contains(QStringLiteral("/dev/uinput: present and writable")));

    // Plugged in: the next look (the shell looks when /dev/input changes) lists it.
    desktop.facts.devices.push_back(wheelMouse("Kensington Orbit", "/dev/input/event8"));
    desktop.shell->refreshStatus();
    EXPECT_TRUE(desktop.ui->statusText().contains(QStringLiteral("Kensington Orbit")));

    desktop.shell->reportProblem("/dev/input/event5 (Logitech M705) is held by another program, so Coastwheel leaves it alone.");
    // The same text a second time, as a repeated attempt on a held device could report it; the
    // count below expects a single line.
    desktop.shell->reportProblem("/dev/input/event5 (Logitech M705) is held by another program, so Coastwheel leaves it alone.");
    EXPECT_EQ(desktop.ui->statusText().count(QStringLiteral("held by another program")), 1) << "said once";
}

TEST(StatusPart, EachDeviceHasASwitchThatLeavesItAloneAndIsKeptPerModel) {
    for (const builds::FeatureSet* features : {&builds::full, &builds::standard, &builds::basic}) {
        Desktop desktop(*features, TrayKind::xembed);
        desktop.facts.uinput = {true, true};
        auto mouse = wheelMouse("Logitech M705", "/dev/input/event5");
        mouse.description.vendor = 0x046d;
        mouse.description.product = 0x101b;
        desktop.facts.devices = {mouse, wheelMouse("Kensington Orbit", "/dev/input/event8")};
        desktop.shell->refreshStatus();
        linux_qt::DeviceSwitches& switches = desktop.ui->deviceSwitches();
        // Switches are found by vendor and product as four hex digits each, then the name: 0x046d
        // and 0x101b give "046d:101b". The same string is what the store keeps, so the two formats
        // have to stay alike.
        QCheckBox* takes = switches.switchOf("046d:101b Logitech M705");
        ASSERT_NE(takes, nullptr) << features->executableName;
        ASSERT_NE(switches.switchOf("0000:0000 Kensington Orbit"), nullptr);
        EXPECT_EQ(takes->text(), QStringLiteral("Coastwheel takes this device"));
        EXPECT_TRUE(takes->isChecked());

        takes->click();
        desktop.sim.mainThread.drain();
        EXPECT_EQ(desktop.sim.defaults.readStringList(keys::excludedDevices),
                  (settings::StringList{"046d:101b Logitech M705"}));
        EXPECT_EQ(desktop.devicesChosen, 1) << "the tap is told at once";
        EXPECT_TRUE(desktop.ui->statusText().contains(QStringLiteral("left alone: switched off here")))
            << desktop.ui->statusText().toStdString();
        // The same switch, unchecked, after the refresh its own change made.
        EXPECT_EQ(switches.switchOf("046d:101b Logitech M705"), takes);
        EXPECT_FALSE(takes->isChecked());

        // On another port (another node) it is the same device, still off.
        desktop.facts.devices[0].node = "/dev/input/event11";
        desktop.shell->refreshStatus();
        QCheckBox* again = switches.switchOf("046d:101b Logitech M705");
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->isChecked());
        again->click();
        desktop.sim.mainThread.drain();
        EXPECT_TRUE(desktop.sim.defaults.readStringList(keys::excludedDevices).empty());
        // The second click counts as a second change, so the tap hears of a device given back as
        // well as of one left alone. The entry is removed from the list and not kept with another
        // value.
        EXPECT_EQ(desktop.devicesChosen, 2);
    }
}

TEST(StatusPart, ADeviceSwitchedOffElsewhereIsShownOffInTheFullProgram) {
    Desktop desktop(builds::full, TrayKind::xembed);
    desktop.facts.devices = {wheelMouse("Kensington Orbit", "/dev/input/event8")};
    desktop.shell->refreshStatus();
    // The key is written while the device is already listed, so both the switch and the tap have
    // to follow the notification. The count of one shows that the tap is told of an outside change
    // just as of a click.
    desktop.writeFromOutside(keys::excludedDevices, settings::StringList{"0000:0000 Kensington Orbit"});
    QCheckBox* takes = desktop.ui->deviceSwitches().switchOf("0000:0000 Kensington Orbit");
    ASSERT_NE(takes, nullptr);
    EXPECT_FALSE(takes->isChecked());
    EXPECT_EQ(desktop.devicesChosen, 1);
}

TEST(StartedAtLogin, TellsTheAutostartFromTheEnvironmentOrTheUnit) {
    // The first argument is the environment's value and the second the process's cgroup text.
    // Either is enough: a start id counts without any unit, and a null id falls back to a unit
    // name ending in "@autostart.service". An ordinary session scope counts as a start by hand.
    EXPECT_TRUE(startedAtLogin("1234-5678", ""));
    EXPECT_TRUE(startedAtLogin(nullptr, "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                        "app-coastwheel@autostart.service\n"));
    EXPECT_FALSE(startedAtLogin(nullptr, "0::/user.slice/user-1000.slice/session-2.scope\n"));
    EXPECT_FALSE(startedAtLogin("", ""));
}

TEST(FullProgram, AReopenThatShowsTheWindowShowsTheCountsOfNow) {
    Desktop desktop(builds::full, TrayKind::xembed, /*hidden=*/true);
    // Counted while no window is open, so no open window could have followed it. The reopen has to
    // fetch the numbers itself, or the label would still show those from when it was built.
    desktop.controller.statistics().countDevice(42.0, 0.0);
    desktop.shell->reopen();
    desktop.sim.mainThread.drain();
    EXPECT_TRUE(desktop.ui->window().isVisible());
    EXPECT_NE(desktop.ui->settingsWindow().findChild<QLabel*>("statsLabel")->text().toStdString().find("42"), std::string::npos);
}

}  // namespace
}  // namespace coastwheel

// The program has its own main because Qt needs its application object before the first widget is
// made, and the tests build widgets at once. The result is returned, so a failed test gives a
// failing exit status.
int main(int argc, char** argv) { return coastwheel::testing::runOffscreenTests(argc, argv); }
