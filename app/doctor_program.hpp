#pragma once
// The --doctor mode: checks what the program needs on this system and prints, for each
// check, ok or what is wrong and the command that fixes it.

#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"

namespace coastwheel {

struct DoctorTarget {
    std::string executable;
    std::string bundleIdentifier;
    std::string displayName;
    /// --grab-device names, as the tap would take them.
    std::vector<std::string> grabDevices;
};

/// Runs every check on this system; 0 when all are ok, 1 otherwise.
int runDoctorChecks(const DoctorTarget& target, std::ostream& out);

template <class Build>
int runDoctor(const CommandLine& line, std::ostream& out) {
    return runDoctorChecks({Build::features.executableName, Build::features.bundleIdentifier, Build::features.displayName,
                            line.grabDevices},
                           out);
}

}  // namespace coastwheel
