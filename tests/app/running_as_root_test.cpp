// When the programs on the devices warn about root: only root started from a user's session.

#include "programs/running_as_root.hpp"

#include <gtest/gtest.h>

namespace coastwheel {
namespace {

// A warning takes both an effective user id of 0 and a non-empty name or id from sudo or pkexec.
// User 1000 with SUDO_USER set gets none, and an empty SUDO_USER counts as absent.
TEST(RootWarning, OnlyRootStartedThroughSudoOrPkexecIsWarned) {
    const struct {
        const char* who;
        uid_t euid;
        const char* sudoUser;
        const char* pkexecUid;
        bool warned;
    } cases[] = {
        {"a user", 1000, nullptr, nullptr, false},
        {"a user with a stale SUDO_USER", 1000, "alice", nullptr, false},
        {"root's own service", 0, nullptr, nullptr, false},
        {"root through sudo", 0, "alice", nullptr, true},
        {"root through pkexec", 0, nullptr, "1000", true},
        {"root with an empty SUDO_USER", 0, "", nullptr, false},
    };
    for (const auto& one : cases) {
        const auto warning = rootWarning(one.euid, one.sudoUser, one.pkexecUid);
        EXPECT_EQ(warning.has_value(), one.warned) << one.who;
        // The EXPECT above does not stop the test, so the text is read only when there is one.
        if (warning) {
            EXPECT_NE(warning->find("Privileges"), std::string::npos) << "it says where to read more";
        }
    }
}

}  // namespace
}  // namespace coastwheel
