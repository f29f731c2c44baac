#pragma once
// The --plot picture of a replay: per axis, what the device sent and what applications
// received over time, drawn with Qt Charts.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/replay/recording_script.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel::replay {

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 800;

/// The plot cannot be written; the message names the file and why.
class PlotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Draws two panels (axis 1, axis 2) of kPlotWidth × kPlotHeight and saves them as a PNG,
/// atomically (a temporary file beside it, then a rename). Without a display it renders on
/// Qt's offscreen platform. Throws PlotError.
void writeReplayPlot(const std::filesystem::path& file, const std::vector<ScriptedEvent>& input,
                     const std::vector<sim::Record>& records, const std::string& title);

}  // namespace coastwheel::replay
