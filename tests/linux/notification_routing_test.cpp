// The decisions of a notification center, without a bus: which signals reach which observer,
// whose signals count, how calls are coalesced, and what is said about the bus.

#include "platform/linux/session/notification_routing.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <ostream>

#include "platform/sim/sim_platform.hpp"
#include "support/case_names.hpp"

namespace coastwheel::linux_platform {
namespace {

constexpr const char* kOurs = "org.coastwheel.Coastwheel";
constexpr std::uint32_t kOurUid = 1000;
// A second user on the same bus, whose signals must not count.
constexpr std::uint32_t kOtherUid = 1001;

/// Routing whose posted calls wait in a queue until the test runs them.
struct RoutingFixture {
    sim::SimDiagnostics diagnostics;
    std::deque<std::function<void()>> posted;
    // The routing is declared after the diagnostics and the queue it uses, so it is made after
    // them and destroyed before them. The lambda holds the fixture's address, so a fixture must
    // stay where it was made.
    NotificationRouting routing{diagnostics, [this](std::function<void()> call) { posted.push_back(std::move(call)); },
                                kOurUid};
    // Who owns which bus name. The entry for org.freedesktop.DBus stands for the bus itself and
    // decides about senders that can no longer be looked up.
    std::map<std::string, std::uint32_t> uids{{":1.5", kOurUid}, {":1.6", kOtherUid}, {"org.freedesktop.DBus", kOurUid}};
    int questions = 0;

    UidOfBusName uidOf() {
        return [this](const std::string& name) -> std::optional<std::uint32_t> {
            // Counting the lookups lets a test see whether an answer was remembered.
            ++questions;
            const auto it = uids.find(name);
            // An unknown name gives no uid, as for a sender that has already left the bus.
            if (it == uids.end()) return std::nullopt;
            return it->second;
        };
    }
    void runPosted() {
        while (!posted.empty()) {
            // Each call is taken out of the queue before it runs, because it may post another. The
            // loop looks at the queue again afterwards, so such a call runs in the same pass.
            auto call = std::move(posted.front());
            posted.pop_front();
            call();
        }
    }
};

ReceivedSignal ours(std::string sender = ":1.5") {
    // A signal that matches in every field; the 1 is its number of arguments. The cases below
    // start from it and change one thing.
    return {kNotificationPath, kNotificationInterface, kPreferencesUpdated, 1, kOurs, std::move(sender)};
}

struct SignalCase {
    const char* what;
    ReceivedSignal signal;
    int calls;
};

// Lets the test framework print a failing case by its description.
std::ostream& operator<<(std::ostream& out, const SignalCase& c) { return out << c.what; }

class SignalRoutingTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalRoutingTest, CallsTheObserverOnlyForItsOwnSignalFromThisUser) {
    RoutingFixture fixture;
    int calls = 0;
    ASSERT_NE(fixture.routing.add(kPreferencesUpdated, kOurs, [&] { ++calls; }), nullptr);
    // deliver only decides and posts. The observer is called from the queue, so the count is not
    // looked at before runPosted.
    fixture.routing.deliver(GetParam().signal, fixture.uidOf());
    fixture.runPosted();
    EXPECT_EQ(calls, GetParam().calls);
    // Signals that are not for the observer are dropped silently, since others may send what they
    // like on a shared bus.
    EXPECT_TRUE(fixture.diagnostics.messages.empty());
}

// The signal is taken by value, so the change stays within its own case.
ReceivedSignal changed(ReceivedSignal signal, const std::function<void(ReceivedSignal&)>& change) {
    change(signal);
    return signal;
}

// The object is compared whole, so a prefix of it does not match. The last two cases differ in
// what is known: :1.6 is found and belongs to another user, while :1.99 is not found and is judged
// by the owner of the bus.
INSTANTIATE_TEST_SUITE_P(
    Signals, SignalRoutingTest,
    ::testing::Values(
        SignalCase{"ours", ours(), 1},
        SignalCase{"another path", changed(ours(), [](auto& s) { s.path = "/org/coastwheel/Other"; }), 0},
        SignalCase{"another interface", changed(ours(), [](auto& s) { s.interface = "org.example.Other"; }), 0},
        SignalCase{"another member", changed(ours(), [](auto& s) { s.member = "SomethingElse"; }), 0},
        SignalCase{"another object", changed(ours(), [](auto& s) { s.object = "org.coastwheel.CoastwheelBasic"; }), 0},
        SignalCase{"an object that is a prefix", changed(ours(), [](auto& s) { s.object = "org.coastwheel"; }), 0},
        SignalCase{"no string argument", changed(ours(), [](auto& s) { s.object.reset(); }), 0},
        SignalCase{"two arguments", changed(ours(), [](auto& s) { s.argumentCount = 2; }), 0},
        SignalCase{"another user's sender", ours(":1.6"), 0},
        SignalCase{"a sender that has left, on this user's bus", ours(":1.99"), 1}),
    [](const ::testing::TestParamInfo<SignalCase>& tested) { return coastwheel::testing::nameFrom(tested.param.what); });

TEST(NotificationRoutingTest, ASenderThatLeftCountsOnlyOnABusOfThisUser) {
    RoutingFixture fixture;
    // With the bus in another user's hands, a sender without a uid has nothing to vouch for it and
    // is dropped.
    fixture.uids["org.freedesktop.DBus"] = kOtherUid;
    int calls = 0;
    fixture.routing.add(kPreferencesUpdated, kOurs, [&] { ++calls; });
    fixture.routing.deliver(ours(":1.99"), fixture.uidOf());
    fixture.runPosted();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationRoutingTest, EachSenderIsAskedAboutOnceUntilTheBusComesBack) {
    RoutingFixture fixture;
    int calls = 0;
    fixture.routing.add(kPreferencesUpdated, kOurs, [&] { ++calls; });
    for (int i = 0; i < 3; ++i) {
        fixture.routing.deliver(ours(), fixture.uidOf());
        fixture.routing.deliver(ours(":1.6"), fixture.uidOf());
        fixture.runPosted();
    }
    EXPECT_EQ(calls, 3);
    // Six deliveries from two senders make two lookups. The refusal of :1.6 is remembered just
    // like the acceptance of :1.5.
    EXPECT_EQ(fixture.questions, 2);
    // A new bus may give the same unique names to other connections.
    fixture.routing.lost("gone", true);
    fixture.routing.back();
    // The name now belongs to the other user. A remembered answer from the old bus would let the
    // next signal through and make the count 5; the return of the bus has to drop such answers.
    fixture.uids[":1.5"] = kOtherUid;
    fixture.runPosted();
    fixture.routing.deliver(ours(), fixture.uidOf());
    fixture.runPosted();
    EXPECT_EQ(calls, 4) << "one call on the way back, none for the new bus's other user";
}

TEST(NotificationRoutingTest, SignalsBeforeTheCallRunsAreTakenIntoOneAndLaterOnesGetTheirOwn) {
    RoutingFixture fixture;
    int calls = 0;
    fixture.routing.add(kPreferencesUpdated, kOurs, [&] {
        ++calls;
        // A signal while the handler runs gets a call of its own.
        if (calls == 1) fixture.routing.deliver(ours(), fixture.uidOf());
    });
    // The first signal posts a call and the next four find it still waiting, so one entry is
    // queued for all five.
    for (int i = 0; i < 5; ++i) fixture.routing.deliver(ours(), fixture.uidOf());
    EXPECT_EQ(fixture.posted.size(), 1u);
    fixture.runPosted();
    // The waiting mark must be cleared before the handler is called. Otherwise the signal sent
    // from inside it would be counted into the call already running, and that change would be
    // missed.
    EXPECT_EQ(calls, 2);
}

TEST(NotificationRoutingTest, ACallQueuedBeforeTheRoutingWentDoesNothing) {
    // The queue is declared outside the block so that it outlives the routing and still holds the
    // call.
    std::deque<std::function<void()>> posted;
    sim::SimDiagnostics diagnostics;
    int calls = 0;
    {
        NotificationRouting routing(diagnostics, [&](std::function<void()> call) { posted.push_back(std::move(call)); },
                                    kOurUid);
        routing.add(kPreferencesUpdated, kOurs, [&] { ++calls; });
        routing.callEveryObserver();
    }
    ASSERT_EQ(posted.size(), 1u);
    // The call has to notice by itself that the routing is gone, since nothing takes it back out
    // of the queue.
    posted.front()();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationRoutingTest, ANameThatCannotBeAMemberIsSaidAndNotKept) {
    RoutingFixture fixture;
    // D-Bus member names may not contain a dot. The null result tells the caller that nothing was
    // added.
    EXPECT_EQ(fixture.routing.add("Preferences.Updated", kOurs, [] {}), nullptr);
    EXPECT_TRUE(fixture.routing.observers().empty());
    ASSERT_EQ(fixture.diagnostics.messages.size(), 1u);
    EXPECT_NE(fixture.diagnostics.messages[0].find("not a D-Bus member name"), std::string::npos);
}

TEST(NotificationRoutingTest, TheBusGoingAndComingIsSaidOnceEachWayAndEveryObserverIsCalledOnce) {
    RoutingFixture fixture;
    int ours = 0;
    int theirs = 0;
    fixture.routing.add(kPreferencesUpdated, kOurs, [&] { ++ours; });
    fixture.routing.add(kPreferencesUpdated, "org.coastwheel.CoastwheelBasic", [&] { ++theirs; });
    fixture.routing.lost("connection reset", true);
    // A repeated loss adds no message: two losses and one return make two messages in all.
    fixture.routing.lost("connection reset", true);
    EXPECT_TRUE(fixture.routing.isLost());
    fixture.routing.back();
    fixture.runPosted();
    EXPECT_FALSE(fixture.routing.isLost());
    // Signals sent during the gap are gone, so both observers are called once on the way back to
    // catch up on what they may have missed.
    EXPECT_EQ(ours, 1);
    EXPECT_EQ(theirs, 1);
    ASSERT_EQ(fixture.diagnostics.messages.size(), 2u);
    EXPECT_NE(fixture.diagnostics.messages[0].find("not followed for now"), std::string::npos);
    EXPECT_NE(fixture.diagnostics.messages[0].find("connection reset"), std::string::npos);
    EXPECT_NE(fixture.diagnostics.messages[0].find("once the bus is back"), std::string::npos);
    EXPECT_NE(fixture.diagnostics.messages[1].find("followed again"), std::string::npos);
}

TEST(NotificationRoutingTest, ABusThatCannotBeFollowedAgainSaysRestart) {
    RoutingFixture fixture;
    // The second argument says whether the bus can be followed again. With false the message must
    // not promise a return and asks for a restart.
    fixture.routing.lost("connection reset", false);
    ASSERT_EQ(fixture.diagnostics.messages.size(), 1u);
    EXPECT_NE(fixture.diagnostics.messages[0].find("restarted"), std::string::npos) << fixture.diagnostics.messages[0];
}

TEST(NotificationRoutingTest, NoBusAndARefusedMatchAreSaidOnceInAll) {
    RoutingFixture fixture;
    fixture.routing.noBus("no socket", false);
    fixture.routing.noBus("no socket", false);
    // A refused match adds nothing once it is known that there is no bus, so the three calls leave
    // one message.
    fixture.routing.refused(kPreferencesUpdated, "denied");
    ASSERT_EQ(fixture.diagnostics.messages.size(), 1u);
    EXPECT_NE(fixture.diagnostics.messages[0].find("no D-Bus session bus (no socket)"), std::string::npos);
    EXPECT_NE(fixture.diagnostics.messages[0].find("Restart"), std::string::npos);
    EXPECT_TRUE(fixture.routing.isLost());
}

struct RuleCase {
    const char* object;
    const char* rule;
};

TEST(NotificationMatchRuleTest, NamesPathInterfaceMemberAndTheQuotedObject) {
    // A backslash does not escape inside the single quotes of a match rule. For it's, the quote is
    // closed, an escaped apostrophe follows, and the quote is opened again. An empty object keeps
    // its arg0='', because leaving the key out would match any argument.
    const RuleCase cases[] = {
        {kOurs, "type='signal',path='/org/coastwheel/Preferences',interface='org.coastwheel.Preferences',"
                "member='PreferencesUpdated',arg0='org.coastwheel.Coastwheel'"},
        {"it's", "type='signal',path='/org/coastwheel/Preferences',interface='org.coastwheel.Preferences',"
                 "member='PreferencesUpdated',arg0='it'\\''s'"},
        {"", "type='signal',path='/org/coastwheel/Preferences',interface='org.coastwheel.Preferences',"
             "member='PreferencesUpdated',arg0=''"},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(notificationMatchRule(kPreferencesUpdated, c.object), c.rule) << c.object;
}

}  // namespace
}  // namespace coastwheel::linux_platform
