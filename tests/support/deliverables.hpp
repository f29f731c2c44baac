#pragma once
// The three deliverables as test parameters: how a test's name and its messages show one.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "builds/features.hpp"

namespace coastwheel::builds {
inline void PrintTo(const FeatureSet* features, std::ostream* out) { *out << features->executableName; }
}  // namespace coastwheel::builds

namespace coastwheel::testing {

/// A test name for a deliverable parameter: its executable's name, with '_' for '-'.
inline std::string deliverableName(const ::testing::TestParamInfo<const builds::FeatureSet*>& info) {
    std::string name = info.param->executableName;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

}  // namespace coastwheel::testing
