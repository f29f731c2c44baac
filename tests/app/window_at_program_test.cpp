// --window-at: the point it is given, and the one line it prints for each kind of answer.

#include "programs/window_at_program.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "programs/command_line.hpp"

namespace coastwheel {
namespace {

/// A lookup that answers what the test says, and counts how it was asked.
class ScriptedLookup final : public linux_platform::WindowLookup {
public:
    // The name is part of the printed line: in brackets after the point, and again in the remark
    // that a back end tells no titles.
    std::string name() const override { return "test lookup"; }
    // The point is recorded on each call, so an empty record afterwards proves that the lookup was
    // not asked.
    std::optional<linux_platform::WindowAnswer> windowAt(platform::Point point) override {
        asked = point;
        return answer;
    }
    std::optional<platform::Point> pointerPosition() override { return std::nullopt; }
    std::optional<std::string> unavailable() const override { return reason; }
    void waitUntilReady(std::chrono::milliseconds) override { ++readyWaits; }
    // Without a scripted reason the base class's own text is used, which is the "did not answer in
    // time" that the silent case expects.
    std::string whyNoAnswer() const override { return why ? *why : WindowLookup::whyNoAnswer(); }

    // Two different kinds of nothing: left empty, it means that no answer came; holding a default
    // WindowAnswer, it means an answer that there is no window.
    std::optional<linux_platform::WindowAnswer> answer;
    std::optional<std::string> reason;
    std::optional<std::string> why;
    std::optional<platform::Point> asked;
    int readyWaits = 0;
};

// The returned status has to be 0 for every kind of answer, including none at all.
std::string printed(ScriptedLookup& lookup, platform::Point point) {
    std::ostringstream out;
    EXPECT_EQ(printWindowAt(lookup, point, out), 0);
    return out.str();
}

TEST(WindowAtProgram, PrintsTheWindowItsTitleAndTheBackEnd) {
    ScriptedLookup lookup;
    lookup.answer = linux_platform::WindowAnswer{42, "Mail — Inbox", ""};
    // Whole coordinates print without decimals and fractions as they are: 640 and 400.5. The empty
    // application name leaves out its bracket.
    EXPECT_EQ(printed(lookup, {640, 400.5}), "window 42 \"Mail — Inbox\" at 640,400.5 (test lookup)\n");
    EXPECT_EQ(lookup.asked, (platform::Point{640, 400.5}));
    EXPECT_EQ(lookup.readyWaits, 1) << "a lookup that is told the layout gets time for its first report";
}

TEST(WindowAtProgram, PrintsTheApplicationAndSaysWhenTheBackEndTellsNoTitle) {
    // An empty title and an absent one differ: the empty one prints as a pair of quotes, the
    // absent one prints nothing and adds the closing remark. Application names are escaped as
    // titles are, as the last row shows.
    const std::pair<linux_platform::WindowAnswer, std::string> cases[] = {
        {{7, "Inbox", "thunderbird"}, "window 7 \"Inbox\" (application \"thunderbird\") at 1,2 (test lookup)\n"},
        {{7, "", "xterm"}, "window 7 \"\" (application \"xterm\") at 1,2 (test lookup)\n"},
        {{7, std::nullopt, "org.gnome.Terminal"},
         "window 7 (application \"org.gnome.Terminal\") at 1,2 (test lookup); the test lookup tells no window "
         "titles\n"},
        {{7, std::nullopt, ""}, "window 7 at 1,2 (test lookup); the test lookup tells no window titles\n"},
        {{7, std::nullopt, "evil\n\x1b[2J"},
         "window 7 (application \"evil\\x0a\\x1b[2J\") at 1,2 (test lookup); the test lookup tells no window "
         "titles\n"},
    };
    for (const auto& [answer, line] : cases) {
        ScriptedLookup lookup;
        lookup.answer = answer;
        EXPECT_EQ(printed(lookup, {1, 2}), line);
    }
}

TEST(WindowAtProgram, SaysNoWindowAndNoAnswerApart) {
    ScriptedLookup background;
    // A default answer stands for a place where no window was found.
    background.answer = linux_platform::WindowAnswer{};
    EXPECT_EQ(printed(background, {5, 5}), "no window at 5,5 (test lookup)\n");

    ScriptedLookup silent;
    EXPECT_EQ(printed(silent, {5, 5}), "no answer at 5,5 (test lookup): the back end did not answer in time\n");

    ScriptedLookup refusing;
    refusing.why = "the reply was refused: it is not sway's IPC";
    EXPECT_EQ(printed(refusing, {5, 5}), "no answer at 5,5 (test lookup): the reply was refused: it is not sway's IPC\n");

    ScriptedLookup absent;
    // Giving a reason makes the lookup unavailable, so the program prints that reason and skips
    // the question.
    absent.reason = "the extension is not enabled";
    EXPECT_EQ(printed(absent, {-20, 5}),
              "no answer at -20,5 (test lookup): same-window check unavailable on this desktop: the extension is not "
              "enabled\n");
    EXPECT_EQ(absent.asked, std::nullopt) << "a back end that cannot answer is not asked";
}

TEST(WindowAtProgram, ATitleCannotBreakTheLineOrDriveTheTerminal) {
    // Quotes and backslashes get a backslash, and control bytes, 0x7f included, become \x and two
    // hex digits, so a newline turns into \x0a. The bytes of UTF-8 letters pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "\"two\\x0alines\""},
        {"\x1b]0;owned\x07", "\"\\x1b]0;owned\\x07\""},
        {"tab\there\r", "\"tab\\x09here\\x0d\""},
        {"del\x7f", "\"del\\x7f\""},
        {"naïve ✓", "\"naïve ✓\""},
        {"", "\"\""},
    };
    for (const auto& [title, quoted] : cases) EXPECT_EQ(quotedTitle(title), quoted);
}

TEST(WindowAtCommandLine, TakesAPointAndRunsOnItsOwn) {
    const auto line = parseCommandLine({"--window-at", "640,400"});
    EXPECT_EQ(line.mode, CommandLine::Mode::windowAt);
    EXPECT_EQ(line.windowAtPoint, (platform::Point{640, 400}));
    // Negative and fractional values have to pass, since a screen may lie to the left of the
    // origin.
    EXPECT_EQ(parseWindowPoint("-1280.5,0"), (platform::Point{-1280.5, 0}));
    // The mode stands alone: a further mode or a setting beside it is an error, and so is a
    // missing point.
    EXPECT_THROW(parseCommandLine({"--window-at", "1,2", "--filter"}), UsageError);
    EXPECT_THROW(parseCommandLine({"--window-at", "1,2", "--set", "invertscrolling=true"}), UsageError);
    EXPECT_THROW(parseCommandLine({"--window-at"}), UsageError);
}

TEST(WindowAtCommandLine, RefusesWhatIsNoPoint) {
    // Besides missing or surplus parts, the list holds spellings that a C number parser such as
    // strtod takes: a leading space or plus sign, hexadecimal, exponents, inf and nan. Trailing
    // characters are refused too.
    const char* refused[] = {"", "640", "640,", ",400", "640;400", "640, 400", " 640,400", "640,400,3", "+640,400",
                             "0x10,4", "1e3,4", "inf,0", "nan,0", "a,b", "640,400 "};
    for (const char* text : refused) {
        try {
            parseWindowPoint(text);
            // Reached when nothing was thrown. The failure is noted and the loop goes on, so one
            // run names every text wrongly accepted.
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const UsageError& error) {
            // The message has to show the expected form, not merely report an error.
            EXPECT_NE(std::string(error.what()).find("X,Y"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace coastwheel
