// The settings window's part for the applications left alone, on the offscreen platform: the
// list as stored, removing, adding the application under the pointer and a running one, and
// what it says where no lookup works; and the full program's window and Status part with it.

#include "platform/linux/qt/excluded_applications_part.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "offscreen_application.hpp"
#include "programs/application_finder.hpp"
#include "programs/desktop_interface.hpp"
#include "programs/desktop_shell.hpp"
#include "settings/setting_keys.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel::testing {
namespace {

using linux_qt::ApplicationFinder;
using linux_qt::ExcludedApplicationsPart;

std::vector<std::string> shown(QListWidget& list) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.count(); ++row) texts.push_back(list.item(row)->text().toStdString());
    return texts;
}

// The finder's three functions capture this and read the members at each call, so a test can
// change an answer after make() and the next lookup sees it. It also means a Part has to stay
// where it was constructed.
struct Part {
    explicit Part(settings::StringList stored = {}) {
        // An empty list is not written at all, so the store then has no value for the key rather
        // than an empty one.
        if (!stored.empty()) store.setStringList(stored, keys::excludedApplications);
        finder.unavailable = [this] { return unavailable; };
        finder.underPointer = [this] { return underPointer; };
        finder.running = [this] { return running; };
    }
    ExcludedApplicationsPart& make() {
        // The callback only counts, which lets a test tell one reported change from several.
        part = std::make_unique<ExcludedApplicationsPart>(store, finder, [this] { ++changes; });
        return *part;
    }
    settings::StringList stored() const { return store.readStringList(keys::excludedApplications); }

    sim::SimSettingsStore store;
    ApplicationFinder finder;
    std::optional<std::string> unavailable;
    // The first field is the application's id, the second the reason when there is none.
    ApplicationFinder::UnderPointer underPointer{"org.inkscape.Inkscape", {}};
    // An empty optional stands for a desktop that gave no answer, which is different from an
    // answer with no applications in it.
    std::optional<std::vector<std::string>> running = std::vector<std::string>{"firefox", "Steam"};
    std::unique_ptr<ExcludedApplicationsPart> part;
    int changes = 0;
};

TEST(ExcludedApplicationsPart, ShowsTheStoredListAndRemovesTheSelectedEntries) {
    Part p({"org.blender.Blender", "Steam", "firefox"});
    ExcludedApplicationsPart& part = p.make();
    EXPECT_EQ(shown(part.list()), (std::vector<std::string>{"org.blender.Blender", "Steam", "firefox"}));
    EXPECT_FALSE(part.removeButton().isEnabled()) << "nothing is selected";
    // Rows 0 and 2 are not neighbours: a removal that went by row number and did not allow for the
    // shift after the first one would take the wrong entry.
    part.list().item(0)->setSelected(true);
    part.list().item(2)->setSelected(true);
    ASSERT_TRUE(part.removeButton().isEnabled());
    part.removeButton().click();
    EXPECT_EQ(p.stored(), (settings::StringList{"Steam"}));
    EXPECT_EQ(shown(part.list()), (std::vector<std::string>{"Steam"}));
    // Two entries went with one click, and the change is reported once, not once per entry.
    EXPECT_EQ(p.changes, 1);
}

TEST(ExcludedApplicationsPart, TheCountdownAddsTheApplicationUnderThePointerOnce) {
    Part p({"Steam"});
    ExcludedApplicationsPart& part = p.make();
    part.underPointerButton().click();
    EXPECT_FALSE(part.underPointerButton().isEnabled()) << "one countdown at a time";
    EXPECT_TRUE(p.stored() == settings::StringList{"Steam"}) << "nothing before the countdown ends";
    // Ends the wait at once, so the test spends no real time on the countdown.
    part.finishCountdown();
    EXPECT_EQ(p.stored(), (settings::StringList{"Steam", "org.inkscape.Inkscape"}));
    EXPECT_TRUE(part.underPointerButton().isEnabled());
    EXPECT_EQ(part.note().text().toStdString(), "org.inkscape.Inkscape is left alone from now on.");

    // The stored id and this one differ in case only. The list keeps its two entries, and the note
    // repeats the id as the lookup gave it, not as it is stored.
    p.underPointer = {"ORG.INKSCAPE.INKSCAPE", {}};
    part.underPointerButton().click();
    part.finishCountdown();
    EXPECT_EQ(p.stored().size(), 2u) << "the same id in another case is the same application";
    EXPECT_EQ(part.note().text().toStdString(), "ORG.INKSCAPE.INKSCAPE is already left alone.");

    // No id, only a reason: the note carries the reason on to the user.
    p.underPointer = {{}, "there is no window under the pointer"};
    part.underPointerButton().click();
    part.finishCountdown();
    EXPECT_EQ(part.note().text().toStdString(), "Nothing was added: there is no window under the pointer.");
    // An id that could not be stored is said, not stored.
    p.underPointer = {"odd\nname", {}};
    part.underPointerButton().click();
    part.finishCountdown();
    // Still Steam and Inkscape: the id with a line break in it left the list as it was.
    EXPECT_EQ(p.stored().size(), 2u);
    EXPECT_NE(part.note().text().indexOf(QStringLiteral("cannot be added")), -1) << part.note().text().toStdString();
}

TEST(ExcludedApplicationsPart, TheRunningApplicationsNotListedYetAreOffered) {
    Part p({"Steam"});
    ExcludedApplicationsPart& part = p.make();
    QMenu& menu = *part.runningButton().menu();
    // The entries are made when the menu is about to show, so emitting the signal fills it without
    // opening a popup. Of the running firefox and Steam, Steam is stored already, which leaves
    // one.
    emit menu.aboutToShow();
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "firefox");
    menu.actions()[0]->trigger();
    EXPECT_EQ(p.stored(), (settings::StringList{"Steam", "firefox"}));

    // Both running applications are listed by now. The menu still has one entry, a disabled one,
    // so it does not open empty.
    emit menu.aboutToShow();
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_FALSE(menu.actions()[0]->isEnabled()) << menu.actions()[0]->text().toStdString();
    // With no answer from the desktop the entry has a text of its own, so that a failed lookup is
    // not taken for nothing left to add.
    p.running.reset();
    emit menu.aboutToShow();
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "The desktop did not answer");
}

TEST(ExcludedApplicationsPart, WithoutALookupItSaysWhyAndOffersNothingToAdd) {
    Part p({"Steam"});
    // Set before make(), so the part already finds no lookup while it is being built.
    p.unavailable = "the GNOME Shell extension is not enabled";
    ExcludedApplicationsPart& part = p.make();
    auto* why = part.findChild<QLabel*>(QStringLiteral("excludedApplicationsUnavailable"));
    ASSERT_NE(why, nullptr);
    // isHidden() and not isVisible(): the part itself is never shown here, and a child of a window
    // that is not shown counts as not visible whatever its own state.
    EXPECT_FALSE(why->isHidden());
    EXPECT_NE(why->text().indexOf(QStringLiteral("cannot be left alone on this desktop: the GNOME Shell extension is not enabled")), -1)
        << why->text().toStdString();
    EXPECT_FALSE(part.underPointerButton().isEnabled());
    EXPECT_FALSE(part.runningButton().isEnabled());
    EXPECT_EQ(shown(part.list()), (std::vector<std::string>{"Steam"})) << "the list stays to be seen and edited";

    p.unavailable.reset();
    // showStored() asks the finder again as well as reading the list, so a lookup that has come
    // back hides the reason and enables the button on the same part.
    part.showStored();
    EXPECT_TRUE(why->isHidden());
    EXPECT_TRUE(part.underPointerButton().isEnabled());
}

TEST(ExcludedApplicationsPart, ALookupThatListsNoWindowsHasNoButtonForThemAndSaysWhy) {
    Part p;
    // This reason concerns the list of windows only. The button for the running applications goes,
    // and the remaining button's tooltip tells why.
    p.finder.noList = "the GNOME Shell extension answers for one point at a time and lists no windows";
    ExcludedApplicationsPart& part = p.make();
    EXPECT_TRUE(part.runningButton().isHidden());
    EXPECT_NE(part.underPointerButton().toolTip().indexOf(QStringLiteral("lists no windows")), -1)
        << part.underPointerButton().toolTip().toStdString();
}

/// A window lookup whose answers each case sets.
class ScriptedLookup final : public linux_platform::WindowLookup {
public:
    std::string name() const override { return "scripted lookup"; }
    std::optional<linux_platform::WindowAnswer> windowAt(platform::Point point) override {
        // Kept so that a test can check which point was asked for, not only what came back.
        asked.push_back(point);
        return answer;
    }
    std::optional<platform::Point> pointerPosition() override { return pointer; }
    std::optional<std::string> unavailable() const override { return why; }
    std::string whyNoAnswer() const override { return "it was too slow"; }

    // All three start empty: no answer, no pointer position, and no reason to be unavailable.
    std::optional<linux_platform::WindowAnswer> answer;
    std::optional<platform::Point> pointer;
    std::optional<std::string> why;
    std::vector<platform::Point> asked;
};

// Each step supplies what the one before it lacked, so the expected problems also fix the order of
// the checks: lookup available, pointer known, answer given, window there, application named, and
// not our own.
TEST(ApplicationUnderThePointer, IsTheWindowsApplicationAtThePointerOrWhyThereIsNone) {
    const std::vector<std::string> own{"coastwheel", "org.coastwheel.Coastwheel"};
    ScriptedLookup lookup;
    lookup.why = "cannot connect to the X server :4";
    EXPECT_EQ(applicationUnderPointer(lookup, own).problem, "cannot connect to the X server :4");
    // The lookup is available now but has no pointer position. The message is built with the
    // lookup's name().
    lookup.why.reset();
    EXPECT_EQ(applicationUnderPointer(lookup, own).problem, "the scripted lookup does not tell where the pointer is");
    lookup.pointer = platform::Point{300, 200};
    EXPECT_EQ(applicationUnderPointer(lookup, own).problem, "it was too slow");
    // An answer without a window is not the same as no answer: the step before gave the lookup's
    // whyNoAnswer() text, this one says that nothing is there.
    lookup.answer = linux_platform::WindowAnswer{};
    EXPECT_EQ(applicationUnderPointer(lookup, own).problem, "there is no window under the pointer");
    lookup.answer = linux_platform::WindowAnswer{7, std::nullopt, ""};
    EXPECT_EQ(applicationUnderPointer(lookup, own).problem, "the window under the pointer names no application");
    // Differs from the entry "coastwheel" in own by its capital letter only, and still counts as
    // the program's own window.
    lookup.answer = linux_platform::WindowAnswer{7, std::nullopt, "Coastwheel"};
    EXPECT_EQ(applicationUnderPointer(lookup, own).problem, "the window under the pointer is Coastwheel's own");
    lookup.answer = linux_platform::WindowAnswer{7, std::nullopt, "org.blender.Blender"};
    const auto found = applicationUnderPointer(lookup, own);
    EXPECT_EQ(found.application, "org.blender.Blender");
    EXPECT_EQ(found.problem, "");
    EXPECT_EQ(lookup.asked.back(), (platform::Point{300, 200})) << "asked where the pointer is";
}

// The full program's window: the part sits in it, follows the store, and the Status part names
// the applications left alone.
struct FullDesktop {
    FullDesktop() : controller{sim.services(), builds::full} {
        controller.writeFirstRunDefaults();
        ApplicationFinder finder;
        // Reads the member at each call, so a test can take the lookup away later. The other
        // lookups stay unset, as these tests add nothing through the buttons.
        finder.unavailable = [this] { return unavailable; };
        // The finder is copied into the lambda, because the local one is gone once the constructor
        // returns.
        ui = loadDesktopInterface(controller, true, [] {}, {}, [finder] { return finder; });
        shell = std::make_unique<DesktopShell>(
            controller, *ui,
            DesktopShell::Sources{[] { return linux_qt::TrayKind::xembed; }, [] { return linux_platform::doctor::SystemFacts{}; },
                                  [this] { return unavailable; }, {}, {}, std::chrono::milliseconds(3000)});
        controller.finishLaunching();
        shell->start();
        // Runs what launching and starting left queued for the main thread, so a test begins with
        // a settled window.
        sim.mainThread.drain();
    }
    // Searched by object name at each call; null where the window has no such list.
    QListWidget* list() { return ui->settingsWindow().findChild<QListWidget*>(QStringLiteral("excludedApplications")); }

    // The order of the members matters: the controller is built on the platform's services, and
    // the shell on the controller and the interface. Destruction runs the other way, so each goes
    // before what it refers to.
    sim::SimPlatform sim;
    ScrollController controller;
    std::optional<std::string> unavailable;
    std::unique_ptr<linux_qt::QtInterface> ui;
    std::unique_ptr<DesktopShell> shell;
};

TEST(ExcludedApplicationsInTheWindow, AListWrittenFromOutsideShowsInThePartAndTheStatus) {
    FullDesktop desktop;
    ASSERT_NE(desktop.list(), nullptr);
    desktop.shell->refreshStatus();
    // The closing tag belongs to the expected text: it shows that nothing follows "none" on that
    // line.
    EXPECT_NE(desktop.ui->statusText().indexOf(QStringLiteral("Applications left alone: none</div>")), -1)
        << desktop.ui->statusText().toStdString();

    desktop.sim.defaults.writeFromOutside(keys::excludedApplications, settings::StringList{"org.blender.Blender", "Steam"});
    // The write and the notice of it are two steps, as with a change made by another process. The
    // drain after them runs the work queued for the main thread.
    desktop.sim.notifications.postFromOutside("PreferencesUpdated", builds::full.applicationId);
    desktop.sim.mainThread.drain();
    EXPECT_EQ(shown(*desktop.list()), (std::vector<std::string>{"org.blender.Blender", "Steam"}));
    // refreshStatus() is not called after the write, so the Status text has to have followed the
    // change by itself.
    EXPECT_NE(desktop.ui->statusText().indexOf(QStringLiteral("Applications left alone: org.blender.Blender and Steam: scrolling")), -1)
        << desktop.ui->statusText().toStdString();

    // Nothing announces this change, so the status is refreshed by hand. The finder and the
    // shell's source read this same member and cannot disagree.
    desktop.unavailable = "cannot connect to the X server :9";
    desktop.shell->refreshStatus();
    EXPECT_NE(desktop.ui->statusText().indexOf(QStringLiteral("no window lookup answers here (cannot connect to the X server :9)")), -1)
        << desktop.ui->statusText().toStdString();
}

TEST(ExcludedApplicationsInTheWindow, ItsButtonsShowTheirWholeTextsInANarrowWindowAndAtALargerFont) {
    FullDesktop desktop;
    QWidget& window = desktop.ui->settingsWindow();
    auto* group = window.findChild<QGroupBox*>(QStringLiteral("excludedApplicationsGroup"));
    ASSERT_NE(group, nullptr);
    const QList<QPushButton*> buttons = group->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    window.show();
    // 0 keeps the window's own font. The second round sets 15 points on the same window, so the
    // buttons must also grow after they have been laid out once.
    for (const int pointSize : {0, 15}) {
        SCOPED_TRACE(pointSize);
        if (pointSize != 0) {
            QFont larger = window.font();
            larger.setPointSize(pointSize);
            window.setFont(larger);
        }
        // As narrow as a user may drag it: the window scrolls sideways, the buttons keep their texts.
        window.setMinimumSize(0, 0);
        // A widget is not resized below its minimum size, so the minimum had to be lifted first.
        window.resize(200, window.height());
        // Layout work is posted as events; without this the widths below could be those from
        // before the resize or the font change.
        QCoreApplication::processEvents();
        for (QPushButton* button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            // The text's width in the current font plus the style's margin is the least that shows
            // it uncut. The size hint below also covers what else the style adds.
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + margin);
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
    }
}

TEST(ExcludedApplicationsInTheWindow, TheReducedProgramsHaveNoSuchPart) {
    for (const builds::FeatureSet* features : {&builds::standard, &builds::basic}) {
        // A new platform for each program, so no settings carry over from one to the next.
        sim::SimPlatform sim;
        ScrollController controller{sim.services(), *features};
        controller.writeFirstRunDefaults();
        // The finder is offered here as well, so the list's absence comes from the feature set and
        // not from a missing finder.
        auto ui = loadDesktopInterface(controller, true, [] {}, {}, [] { return ApplicationFinder{}; });
        EXPECT_EQ(ui->settingsWindow().findChild<QListWidget*>(QStringLiteral("excludedApplications")), nullptr)
            << features->executableName;
    }
}

}  // namespace
}  // namespace coastwheel::testing

// The tests create widgets, which need a QApplication; runOffscreenTests makes it before it runs
// them.
int main(int argc, char** argv) { return coastwheel::testing::runOffscreenTests(argc, argv); }
