#pragma once
// The --plot picture cannot be written: what the executables catch and the Qt module reports,
// apart from the drawing itself (replay_plot.hpp), which needs Qt.

#include <stdexcept>

namespace coastwheel::replay {

/// The plot cannot be written; the message names the file and why.
class PlotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace coastwheel::replay
