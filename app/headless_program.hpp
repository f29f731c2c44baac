#pragma once
// The --headless mode.

#include <iostream>

#include "app/command_line.hpp"

namespace coastwheel {

/// Runs the --headless mode; returns the exit status.
template <class Build>
int runHeadless(const CommandLine&) {
    std::cerr << Build::features.executableName << ": --headless is not available in this build yet.\n";
    return 2;
}

}  // namespace coastwheel
