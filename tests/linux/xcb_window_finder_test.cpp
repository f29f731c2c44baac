// The window at a root point, against real windows of an Xvfb server the test starts.

#include "platform/linux/session/xcb_window_finder.hpp"

#include <xcb/xcb.h>
#include <gtest/gtest.h>

#include <vector>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/sim/sim_platform.hpp"
#include "support/xvfb_server.hpp"

namespace coastwheel::linux_platform {
namespace {

using coastwheel::testing::XvfbServer;

/// A client of the test's server that makes windows as a window manager's frames would be.
class Windows {
public:
    // Opens a connection of its own, apart from the one the finder under test uses. The display
    // must already be served, because the setup data and the atom reply are read straight away.
    explicit Windows(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        // Takes the first screen. The pointer leads into memory owned by the connection, so it is
        // valid only until the disconnect.
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const char name[] = "WM_STATE";
        // The 0 asks the server to create the atom if it is missing, as no window manager runs
        // here to have made it. The length leaves out the closing NUL.
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        wmState_ = reply->atom;
        std::free(reply);
    }
    // Under the default X11 close-down mode the server destroys a client's windows with its
    // connection, so this object has to live as long as a test looks them up.
    ~Windows() { xcb_disconnect(connection_); }

    /// A mapped window, child of the parent (the root when 0).
    xcb_window_t make(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                      xcb_window_t parent = 0) {
        // The id is made on the client side, so make returns before the server has created
        // anything; call sync before another connection looks for the window.
        const xcb_window_t window = xcb_generate_id(connection_);
        // Coordinates are relative to the parent: a child at 0,20 in a frame at 200,100 starts at
        // 200,120 on the root. The border width is 0, so the size given is the whole window.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, parent != 0 ? parent : screen_->root, x, y, width,
                          height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        xcb_map_window(connection_, window);
        return window;
    }
    void unmap(xcb_window_t window) { xcb_unmap_window(connection_, window); }
    /// Marks the window as a client, as a window manager does.
    void markClient(xcb_window_t window) {
        // Two 32-bit values, the state and the icon window, here none. The property's type is the
        // WM_STATE atom itself.
        const std::uint32_t normalState[2] = {1, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, wmState_, wmState_, 32, 2, normalState);
    }
    /// Sets a property of 8-bit text, as a client sets its title.
    void setText(xcb_window_t window, const char* property, const char* type, const std::string& text) {
        const auto atom = [this](const char* name) {
            auto* reply = xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
            const xcb_atom_t found = reply->atom;
            std::free(reply);
            return found;
        };
        // The length comes from the string's size, not from a NUL, so the two NUL-separated parts
        // of a WM_CLASS arrive whole.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8,
                            static_cast<std::uint32_t>(text.size()), text.data());
    }
    /// Moves the pointer to a root position and waits until the server has done it.
    void warpPointer(std::int16_t x, std::int16_t y) {
        // No source window means the move is unconditional, and the root as destination makes x
        // and y absolute.
        xcb_warp_pointer(connection_, XCB_WINDOW_NONE, screen_->root, 0, 0, 0, 0, x, y);
        sync();
    }
    /// Waits until the server has done everything asked so far.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    xcb_atom_t wmState_;
};

// Gives each test a server of its own, so windows and pointer position do not carry over from one
// test to the next.
class XcbWindowFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto program = coastwheel::testing::findXvfb();
        // A skip in SetUp also keeps the test body from running, so the pointers left null are not
        // used.
        if (!program) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); the X11 lookup is not tested.";
        server_ = std::make_unique<XvfbServer>(*program, "800x600x24");
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        windows_ = std::make_unique<Windows>(server_->display());
    }
    platform::WindowNumber lookup(XcbWindowFinder& windowFinder, platform::Point point) {
        // Starts from a value no test expects, so a finder that leaves the number untouched fails
        // the comparison.
        platform::WindowNumber number = -1;
        windowFinder.windowAtPoint(point, number);
        return number;
    }

    std::unique_ptr<XvfbServer> server_;
    // Declared after server_ and so destroyed before it: the client disconnects while the server
    // is still there, unless a test has reset the server itself.
    std::unique_ptr<Windows> windows_;
};

TEST_F(XcbWindowFinderTest, FindsTheTopLevelWindowUnderAPointAndZeroOverTheRoot) {
    const xcb_window_t back = windows_->make(100, 100, 300, 200);
    // Overlaps back from 300,150 to 399,299. A new window is stacked above its siblings, so
    // 350,200 has to answer front.
    const xcb_window_t front = windows_->make(300, 150, 200, 200);
    // The finder asks over another connection, so without this wait it could look before the
    // windows exist.
    windows_->sync();
    XcbWindowFinder windowFinder(server_->display());
    ASSERT_TRUE(windowFinder.connected());
    struct Case {
        platform::Point point;
        xcb_window_t expected;
    };
    // back covers columns 100 to 399, so 399.9 still belongs to it, while rounding up to 400 would
    // miss it. The last point lies far off the screen, and its y does not fit the 16-bit
    // coordinates of X11.
    for (const Case& c : {Case{{150, 150}, back}, Case{{350, 200}, front}, Case{{450, 320}, front},
                          Case{{399.9, 120}, back}, Case{{50, 50}, 0}, Case{{790, 590}, 0}, Case{{-5000, 1e9}, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(lookup(windowFinder, c.point), static_cast<platform::WindowNumber>(c.expected));
    }
}

TEST_F(XcbWindowFinderTest, TellsAWindowsTitleTheEwmhOneFirst) {
    const xcb_window_t modern = windows_->make(0, 0, 100, 100);
    windows_->setText(modern, "_NET_WM_NAME", "UTF8_STRING", "Schreibtisch — ünïcode");
    windows_->setText(modern, "WM_NAME", "STRING", "old name");
    const xcb_window_t old = windows_->make(200, 0, 100, 100);
    windows_->setText(old, "WM_NAME", "STRING", "only WM_NAME");
    const xcb_window_t untitled = windows_->make(400, 0, 100, 100);
    const xcb_window_t huge = windows_->make(600, 0, 100, 100);
    // Longer than the finder reads: 10000 bytes go in and 4096 are expected back.
    windows_->setText(huge, "_NET_WM_NAME", "UTF8_STRING", std::string(10000, 'x'));
    windows_->sync();
    XcbWindowFinder windowFinder(server_->display());
    EXPECT_EQ(windowFinder.windowTitle(static_cast<platform::WindowNumber>(modern)), "Schreibtisch — ünïcode");
    EXPECT_EQ(windowFinder.windowTitle(static_cast<platform::WindowNumber>(old)), "only WM_NAME");
    EXPECT_EQ(windowFinder.windowTitle(static_cast<platform::WindowNumber>(untitled)), "");
    EXPECT_EQ(windowFinder.windowTitle(static_cast<platform::WindowNumber>(huge)).size(), 4096u);
    EXPECT_EQ(windowFinder.windowTitle(0), "");
}

TEST_F(XcbWindowFinderTest, TellsAWindowsApplicationByTheClassOfItsWmClass) {
    struct Case {
        std::string wmClass;  // as a client sets it; empty: not set
        const char* application;
    };
    // The lengths are explicit because a plain literal would end at its first NUL. The first is 9
    // + 1 + 7 + 1 = 18 bytes, both NULs included.
    const Case cases[] = {
        {std::string("navigator\0Firefox\0", 18), "Firefox"},
        {std::string("xterm\0XTerm", 11), "XTerm"},  // the last NUL left out
        {std::string("only-instance", 13), ""},       // no class at all
        {std::string("", 0), ""},
    };
    std::vector<xcb_window_t> made;
    for (const auto& c : cases) {
        made.push_back(windows_->make(static_cast<std::int16_t>(100 * made.size()), 0, 50, 50));
        // Leaves the property unset for the last case, which therefore tests a missing WM_CLASS,
        // not an empty one.
        if (!c.wmClass.empty()) windows_->setText(made.back(), "WM_CLASS", "STRING", c.wmClass);
    }
    windows_->sync();
    XcbWindowFinder windowFinder(server_->display());
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(windowFinder.windowApplication(static_cast<platform::WindowNumber>(made[i])), cases[i].application)
            << i;
    EXPECT_EQ(windowFinder.windowApplication(0), "");
}

TEST_F(XcbWindowFinderTest, ListsTheApplicationsOfTheShownWindowsOnceEachAlsoInFrames) {
    windows_->setText(windows_->make(0, 0, 50, 50), "WM_CLASS", "STRING", std::string("xterm\0XTerm\0", 12));
    windows_->setText(windows_->make(60, 0, 50, 50), "WM_CLASS", "STRING", std::string("xterm\0XTerm\0", 12));
    windows_->setText(windows_->make(120, 0, 50, 50), "WM_CLASS", "STRING", std::string("navigator\0Firefox\0", 18));
    // A window manager's frame, whose client names the application.
    const xcb_window_t frame = windows_->make(200, 100, 300, 220);
    // A title bar without a class, made before the client, so the search has to go past it to find
    // Gimp.
    windows_->make(0, 0, 300, 20, frame);
    windows_->setText(windows_->make(0, 20, 300, 200, frame), "WM_CLASS", "STRING", std::string("gimp\0Gimp\0", 10));
    // Not shown, and naming nothing: left out.
    const xcb_window_t hidden = windows_->make(600, 0, 50, 50);
    windows_->setText(hidden, "WM_CLASS", "STRING", std::string("hidden\0Hidden\0", 14));
    // Unmapped only after its class is set, so being hidden is the one reason to leave it out.
    windows_->unmap(hidden);
    windows_->make(700, 0, 50, 50);
    windows_->sync();
    XcbWindowFinder windowFinder(server_->display());
    // The expected order is alphabetical, not that of creation, and the two xterm windows count
    // once.
    EXPECT_EQ(windowFinder.shownApplications(), (std::optional<std::vector<std::string>>({"Firefox", "Gimp", "XTerm"})));
}

TEST_F(XcbWindowFinderTest, AnswersAFramesClientAlsoOverItsDecoration) {
    // A frame of 20 px title bar around its client, as a reparenting window manager makes it.
    const xcb_window_t frame = windows_->make(200, 100, 300, 220);
    const xcb_window_t title = windows_->make(0, 0, 300, 20, frame);
    const xcb_window_t client = windows_->make(0, 20, 300, 200, frame);
    // Only this window carries WM_STATE; the frame, the title bar and the inner window do not, and
    // that mark is what sets the client apart.
    windows_->markClient(client);
    const xcb_window_t inner = windows_->make(10, 10, 50, 50, client);
    windows_->sync();
    static_cast<void>(title);
    static_cast<void>(inner);
    XcbWindowFinder windowFinder(server_->display());
    // The first two points fall in the inner window, which covers 210,130 to 259,179 on the root;
    // the third falls in the title bar, above the client.
    for (const platform::Point point : {platform::Point{250, 150}, platform::Point{215, 135}, platform::Point{250, 105}})
        EXPECT_EQ(lookup(windowFinder, point), static_cast<platform::WindowNumber>(client));
}

TEST_F(XcbWindowFinderTest, AServerThatStopsAnsweringGivesZeroWithinTheBound) {
    const xcb_window_t window = windows_->make(0, 0, 400, 400);
    windows_->sync();
    sim::SimDiagnostics diagnostics;
    XcbWindowFinder windowFinder(server_->display(), std::chrono::milliseconds(100), &diagnostics);
    // Shows that the connection works first, so the zeros below can only come from the loss of the
    // server.
    ASSERT_EQ(lookup(windowFinder, {10, 10}), static_cast<platform::WindowNumber>(window));
    EXPECT_TRUE(diagnostics.messages.empty());
    server_.reset();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(lookup(windowFinder, {10, 10}), 0);
    EXPECT_EQ(lookup(windowFinder, {10, 10}), 0);
    EXPECT_EQ(windowFinder.pointerPosition(), std::nullopt);
    // Three calls at 100 ms each would take 300 ms, so two seconds leave room for a slow machine
    // and still catch a call that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(windowFinder.connected());
    ASSERT_EQ(diagnostics.messages.size(), 1u) << "the loss is said once";
    EXPECT_NE(diagnostics.messages[0].find("X server was lost"), std::string::npos) << diagnostics.messages[0];
}

TEST_F(XcbWindowFinderTest, TellsWhereThePointerIs) {
    XcbWindowFinder windowFinder(server_->display());
    for (const platform::Point point : {platform::Point{10, 20}, platform::Point{640, 480}}) {
        // Returns once the server has moved the pointer, so the finder's own connection already
        // sees the new place.
        windows_->warpPointer(static_cast<std::int16_t>(point.x), static_cast<std::int16_t>(point.y));
        EXPECT_EQ(windowFinder.pointerPosition(), std::optional<platform::Point>(point));
    }
    server_.reset();
    EXPECT_EQ(windowFinder.pointerPosition(), std::nullopt) << "a server gone gives no position";
}

TEST(XcbWindowFinderWithoutDisplayTest, GivesZeroForEveryPoint) {
    // A display nobody serves.
    XcbWindowFinder windowFinder(":65000");
    EXPECT_FALSE(windowFinder.connected());
    for (const platform::Point point : {platform::Point{0, 0}, platform::Point{100, 100}}) {
        // Neither zero nor a likely window, so the finder must write the zero itself.
        platform::WindowNumber number = 7;
        windowFinder.windowAtPoint(point, number);
        EXPECT_EQ(number, 0);
    }
}

}  // namespace
}  // namespace coastwheel::linux_platform
