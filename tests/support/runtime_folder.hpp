#pragma once
// Qt makes "<tmp>/runtime-<user>" when XDG_RUNTIME_DIR is unset and leaves it behind. A test
// program that starts Qt holds a runtime folder of its own instead, removed when it is done.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "support/temporary_folder.hpp"

namespace coastwheel::testing {

/// Sets XDG_RUNTIME_DIR to a fresh folder (mode 0700, as Qt wants it) while it lives, unless the
/// environment names one already.
class RuntimeFolder {
public:
    RuntimeFolder() {
        const char* named = ::getenv("XDG_RUNTIME_DIR");
        if (named != nullptr && *named != '\0') return;
        folder_.emplace("runtime");
        ::setenv("XDG_RUNTIME_DIR", folder_->path().c_str(), 1);
    }
    ~RuntimeFolder() {
        if (folder_) ::unsetenv("XDG_RUNTIME_DIR");
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

private:
    std::optional<TemporaryFolder> folder_;
};

/// The same for a test program whose Qt starts inside a test (register it with
/// ::testing::AddGlobalTestEnvironment).
class RuntimeFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override { folder_.emplace(); }
    void TearDown() override { folder_.reset(); }

private:
    std::optional<RuntimeFolder> folder_;
};

}  // namespace coastwheel::testing
