// Observers of the controller's properties.

#include "app/key_value_observing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coastwheel {
namespace {

// Recorders from every test append to one shared list, so its order shows both who was told and
// when. They capture the fixture by pointer, which holds because the observer list is a member of
// that same fixture.
class KeyValueObservingTest : public ::testing::Test {
protected:
    KeyValueObserver recorder(std::string name) {
        return [this, name](std::string_view key, KeyValueChange change) {
            // The key arrives as a view, so its text is copied into the entry.
            told.push_back(name + (change == KeyValueChange::willChange ? " will " : " did ") + std::string(key));
        };
    }
    KeyValueObservers observers;
    std::vector<std::string> told;
};

TEST_F(KeyValueObservingTest, EachObserverIsToldInOrderWithTheKeyAndTheSide) {
    observers.add(recorder("a"));
    observers.add(recorder("b"));
    observers.willChangeValueForKey(properties::startAtLogin);
    observers.didChangeValueForKey(properties::startAtLogin);
    EXPECT_EQ(told, (std::vector<std::string>{"a will startAtLogin", "b will startAtLogin", "a did startAtLogin",
                                              "b did startAtLogin"}));
}

TEST_F(KeyValueObservingTest, ARemovedObserverIsNotToldAgainNotEvenLaterInTheSameRound) {
    // Declared ahead of the first lambda, which captures it by reference and so sees the real
    // token assigned after both observers are registered.
    ObserverToken second = 0;
    observers.add([&](std::string_view, KeyValueChange) {
        told.push_back("first");
        observers.remove(second);
    });
    second = observers.add(recorder("second"));
    observers.willChangeValueForKey(properties::hideTrayIcon);
    observers.didChangeValueForKey(properties::hideTrayIcon);
    // Two entries are the will and did rounds of "first". The did round removes the same token
    // again, without effect.
    EXPECT_EQ(told, (std::vector<std::string>{"first", "first"}));
}

TEST_F(KeyValueObservingTest, AnObserverAddedWhileToldHearsFromTheNextChangeOn) {
    bool added = false;
    observers.add([&](std::string_view, KeyValueChange) {
        // Without this guard the did round would register another "late".
        if (added) return;
        added = true;
        observers.add(recorder("late"));
    });
    observers.willChangeValueForKey(properties::hideTrayIcon);
    EXPECT_TRUE(told.empty());
    observers.didChangeValueForKey(properties::hideTrayIcon);
    // The recorded text is the key's value, "hideMenuBarIcon", which differs from the constant's
    // name.
    EXPECT_EQ(told, (std::vector<std::string>{"late did hideMenuBarIcon"}));
}

TEST_F(KeyValueObservingTest, RemovingAnUnknownTokenChangesNothing) {
    const auto token = observers.add(recorder("a"));
    observers.remove(token + 1);
    observers.remove(0);
    observers.didChangeValueForKey(properties::startAtLogin);
    EXPECT_EQ(told, (std::vector<std::string>{"a did startAtLogin"}));
}

}  // namespace
}  // namespace coastwheel
