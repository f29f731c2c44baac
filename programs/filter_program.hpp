#pragma once
// The --filter mode: raw input_event records of one device on stdin, what applications
// receive on stdout, on real time (for Interception Tools pipelines:
// `intercept -g $DEVNODE | coastwheel --filter | uinput -d $DEVNODE`).

#include "programs/command_line.hpp"
#include "programs/filter/filter_services.hpp"
#include "app/scroll_controller.hpp"

namespace coastwheel {

/// Runs the --filter mode until the input has ended and a running momentum has finished;
/// returns the exit status (0, or 1 after a read or write error or an incomplete last record).
inline int runFilter(const builds::FeatureSet& features, const CommandLine& line) {
    filter::FilterServices services(line.settings, features.applicationId, features.executableName,
                                    features.sameWindowCheck);
    ScrollController controller(services.platform(), features);
    controller.writeFirstRunDefaults();
    // Starts the tap thread, whose loop reads stdin.
    controller.finishLaunching();
    return services.runUntilTapThreadEnds();
}

}  // namespace coastwheel
