#pragma once
// NOTE TO THE ENGINEER TAKING THIS FILE OVER: first read /tmp/rules.txt (the project's rules and how to work in this shared tree: never read or run an existing scroll-utility implementation; tests rules; do not touch git; your build dir only). Delete this note when you replace the placeholder.
// The --filter mode.

#include <iostream>

#include "app/command_line.hpp"

namespace coastwheel {

/// Runs the --filter mode; returns the exit status.
template <class Build>
int runFilter(const CommandLine&) {
    std::cerr << Build::features.executableName << ": --filter is not available in this build yet.\n";
    return 2;
}

}  // namespace coastwheel
