#pragma once
// The --plot picture of a replay: per axis, what the device sent (its own scrolling, before the
// wheel acceleration: replay_run.hpp gives it) and what applications received over time, drawn
// with Qt Charts.

#include <filesystem>
#include <string>
#include <vector>

#include "programs/replay/plot_error.hpp"
#include "programs/replay/recording_script.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel::replay {

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 800;

/// A point of a plotted series: time in ms, pixels.
struct PlotPoint {
    double t = 0;
    double value = 0;
};

/// The series as drawn: per column of the time axis from 0 to `end` (`columns` of them), only its
/// lowest and highest point, in time order, so that a long replay draws in time linear in its
/// length (Qt Charts slows down far more than linearly with the points of a scatter series).
/// A series with at most one point per column and value comes back as it was.
std::vector<PlotPoint> thinnedToColumns(const std::vector<PlotPoint>& points, double end, int columns);

/// Whether --plot may put its picture at `file`: a new path or a regular file (replaced), never
/// a link, pipe, device or folder, which a rename would replace. Throws PlotError otherwise.
void checkPlotTarget(const std::filesystem::path& file);

/// Draws two panels (axis 1, axis 2) of kPlotWidth × kPlotHeight and saves them as a PNG,
/// atomically (a temporary file beside it, then a rename). Without a display it renders on
/// Qt's offscreen platform. Throws PlotError.
void writeReplayPlot(const std::filesystem::path& file, const std::vector<ScriptedEvent>& input,
                     const std::vector<sim::Record>& records, const std::string& title);

}  // namespace coastwheel::replay
