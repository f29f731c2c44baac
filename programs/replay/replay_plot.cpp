/*
 * Draws a replay as a PNG with two charts, vertical scrolling above horizontal, each comparing
 * what the device sent with what applications received. Scripted input and records are sorted into
 * four point lists, thinned to what the picture's width can show, and rendered offscreen through a
 * Qt scene into an image. The image is saved to a temporary file beside the target and renamed
 * over it. The target is checked before the drawing and again just before the rename.
 */
#include "programs/replay/replay_plot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QtCharts/QChart>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/linux/file_kind.hpp"

namespace coastwheel::replay {
namespace fs = std::filesystem;

namespace {

using platform::Axis;

// Unlike the printed output this is not rounded, as the value just places a point: 2500000 gives
// 2.5.
double milliseconds(sim::SimTime time) { return static_cast<double>(time.count()) / 1e6; }

/// A QApplication for the drawing, on the offscreen platform when there is no display.
class DrawingApplication {
public:
    DrawingApplication() {
        // An application that already exists is used as it is; application_ then stays empty,
        // which tells the destructor to leave the message handler alone.
        if (QCoreApplication::instance() != nullptr) return;
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A variable that is set but empty counts as no display.
        const bool display = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
        // A platform the user chose is kept; without a display Qt would abort at start.
        if (!display) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt's notes about the session (no XDG_RUNTIME_DIR ...) mean nothing for a picture.
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
        });
        // QApplication keeps referring to argc and argv for its whole life, so they are members,
        // declared before application_ and therefore destroyed after it.
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }

    ~DrawingApplication() {
        // This runs before the members are destroyed, so messages from the application's own
        // teardown reach the previous handler again.
        if (application_) qInstallMessageHandler(previous_);
    }
    // argv_ points into this object's own name_, so a copy would refer to the other object's
    // storage.
    DrawingApplication(const DrawingApplication&) = delete;
    DrawingApplication& operator=(const DrawingApplication&) = delete;

private:
    QtMessageHandler previous_ = nullptr;
    int argc_ = 1;
    char name_[16] = "coastwheel-plot";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

struct AxisSeries {
    QList<QPointF> input;
    QList<QPointF> output;
};

// The caller passes the same end the time axis gets, so a column is no wider than one pixel of the
// chart and thinning loses no visible extreme.
QList<QPointF> asSeries(const std::vector<PlotPoint>& points, double end) {
    QList<QPointF> series;
    for (const PlotPoint& point : thinnedToColumns(points, end, kPlotWidth)) series.append({point.t, point.value});
    return series;
}

/// One chart: the device's own scroll (before acceleration) as hollow squares, what applications
/// receive as filled circles.
QChart* makeChart(const QString& title, const AxisSeries& series, double endMilliseconds) {
    // The chart has no owner until the caller adds it to a scene. Series and axes made below pass
    // to the chart when they are added.
    auto* chart = new QChart();
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignTop);

    auto* input = new QScatterSeries();
    input->setName(QStringLiteral("device (before acceleration)"));
    input->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    // Hollow, so the output's points at the same place stay visible inside.
    input->setColor(Qt::transparent);
    QPen border(QColor(0x1b, 0x6f, 0xc2));
    border.setWidthF(2.0);
    input->setPen(border);
    // Larger than the output's circle of 7, so that a circle at the same place fits inside the
    // square.
    input->setMarkerSize(12);
    input->append(series.input);

    // Points, not a line: a line would invent scrolling between bursts.
    auto* output = new QScatterSeries();
    output->setName(QStringLiteral("applications (passed and posted)"));
    output->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    output->setMarkerSize(7);
    output->setColor(QColor(0xe6, 0x7e, 0x22));
    output->setBorderColor(QColor(0xe6, 0x7e, 0x22));
    output->append(series.output);

    chart->addSeries(output);
    chart->addSeries(input);

    // Starting both at zero keeps the zero line in view and gives an empty series a valid range.
    // Values from 0 to 120 get a margin of 9.6 and so the range -9.6 to 129.6, before it is
    // widened to round numbers.
    double low = 0;
    double high = 0;
    for (const auto* points : {&series.input, &series.output}) {
        for (const QPointF& point : *points) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    }
    const double margin = std::max(1.0, (high - low) * 0.08);
    auto* time = new QValueAxis();
    time->setTitleText(QStringLiteral("time (ms from the first input event)"));
    // The lower limit of 1 ms keeps the range from being empty when there are no events or they
    // are all at time 0.
    time->setRange(0, std::max(1.0, endMilliseconds * 1.02));
    time->setLabelFormat(QStringLiteral("%.0f"));
    auto* pixels = new QValueAxis();
    pixels->setTitleText(QStringLiteral("pixels per event"));
    pixels->setRange(low - margin, high + margin);
    pixels->setLabelFormat(QStringLiteral("%g"));
    time->applyNiceNumbers();
    pixels->applyNiceNumbers();
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(pixels, Qt::AlignLeft);
    // Attaching comes last because the series and the axes must already belong to the chart.
    for (auto* one : chart->series()) {
        one->attachAxis(time);
        one->attachAxis(pixels);
    }
    return chart;
}

}  // namespace

// Keeps at most two points per column, the lowest and the highest, so spikes survive however long
// the replay is. With end 100 and 50 columns a column covers 2 ms: points at 2.2, 2.5 and 3 ms
// with values 5, 1 and 9 share column 1, and those with 1 and 9 are kept.
std::vector<PlotPoint> thinnedToColumns(const std::vector<PlotPoint>& points, double end, int columns) {
    if (points.empty() || columns <= 0) return points;
    const double span = std::max(end, 1.0);
    std::vector<PlotPoint> kept;
    std::size_t first = 0;
    while (first < points.size()) {
        // The points of one column lie together: the series are in time order.
        const auto columnOf = [&](const PlotPoint& point) {
            // Times outside the span are clamped to its edges. A point exactly at the end gets the
            // index columns, one past the regular ones, and forms a group of its own.
            return static_cast<long long>(std::clamp(point.t / span, 0.0, 1.0) * columns);
        };
        const long long column = columnOf(points[first]);
        std::size_t last = first;
        std::size_t lowest = first;
        std::size_t highest = first;
        while (last + 1 < points.size() && columnOf(points[last + 1]) == column) {
            ++last;
            // Strict comparisons keep the first of equal values, so a run of equal points leaves a
            // single one.
            if (points[last].value < points[lowest].value) lowest = last;
            if (points[last].value > points[highest].value) highest = last;
        }
        // The earlier of the two goes first, whichever it is, so the result stays in time order.
        kept.push_back(points[std::min(lowest, highest)]);
        if (lowest != highest && points[lowest].value != points[highest].value) kept.push_back(points[std::max(lowest, highest)]);
        first = last + 1;
    }
    return kept;
}

// Returns quietly when the path is free or holds a regular file, and throws PlotError otherwise.
// It creates nothing.
void checkPlotTarget(const fs::path& file) {
    // A bare name such as replay.png has an empty parent path, which stands for the current
    // folder.
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw PlotError("cannot write the plot " + file.string() + ": the folder " + folder.string() +
                        " does not exist; make it first or name another file");
    }
    struct stat info {};
    // lstat looks at a symbolic link itself, not at its target. A link is therefore refused below
    // even when it leads to a regular file, as the rename would replace the link.
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return;
        throw PlotError("cannot write the plot " + file.string() + ": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw PlotError("cannot write the plot " + file.string() + ": it is a folder; name a file such as " +
                        (file / "replay.png").string());
    }
    // The picture takes the place of what is there by a rename: only a file may be replaced so.
    if (!S_ISREG(info.st_mode)) {
        throw PlotError("cannot write the plot " + file.string() + ": it is " + linux_platform::fileKindOf(info.st_mode) +
                        ", and --plot writes only to a regular file or a new path; name another file");
    }
}

void writeReplayPlot(const fs::path& file, const std::vector<ScriptedEvent>& input,
                     const std::vector<sim::Record>& records, const std::string& title) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // Checked first, so that an unusable path fails before any drawing is done.
    checkPlotTarget(file);

    // The first index is the axis, 0 vertical and 1 horizontal; the second is 0 for the device's
    // input and 1 for what applications received.
    std::vector<PlotPoint> points[2][2];
    double end = 0;
    for (const auto& scripted : input) {
        // A button press carries a scroll event with zero deltas, so its flag has to be tested as
        // well, or a click would show as a point at zero. Touchpad frames carry a gesture and fall
        // out by type.
        if (scripted.buttonPress || scripted.event.type() != platform::EventType::scroll) continue;
        const double t = milliseconds(scripted.at);
        end = std::max(end, t);
        points[0][0].push_back({t, scripted.event.delta(Axis::vertical)});
        points[1][0].push_back({t, scripted.event.delta(Axis::horizontal)});
    }
    for (const auto& record : records) {
        const bool received = (record.kind == sim::RecordKind::pass || record.kind == sim::RecordKind::post) &&
                              record.event.type() == platform::EventType::scroll;
        if (!received) continue;
        const double t = milliseconds(record.time);
        // Posted scrolling can outlast the input, so both lists move the end: a last input at 800
        // ms and a last post at 2300 ms give 2300.
        end = std::max(end, t);
        points[0][1].push_back({t, record.event.delta(Axis::vertical)});
        points[1][1].push_back({t, record.event.delta(Axis::horizontal)});
    }
    // The time axis runs a little past the end (makeChart).
    AxisSeries axes[2];
    for (int axis = 0; axis < 2; ++axis) {
        axes[axis].input = asSeries(points[axis][0], end * 1.02);
        axes[axis].output = asSeries(points[axis][1], end * 1.02);
    }

    // Must exist before the scene and its text are made, and being declared first it also outlives
    // them.
    DrawingApplication application;
    QImage image(kPlotWidth, kPlotHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the background is filled before painting.
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is saved; the scene then deletes the charts
        // it was given.
        QGraphicsScene scene;
        const QString heading = QString::fromStdString(title);
        QChart* vertical = makeChart(heading + QStringLiteral(": axis 1 (vertical wheel)"), axes[0], end);
        QChart* horizontal = makeChart(heading + QStringLiteral(": axis 2 (horizontal wheel)"), axes[1], end);
        scene.addItem(vertical);
        scene.addItem(horizontal);
        const qreal half = kPlotHeight / 2.0;
        vertical->setGeometry(QRectF(0, 0, kPlotWidth, half));
        horizontal->setGeometry(QRectF(0, half, kPlotWidth, half));
        scene.setSceneRect(0, 0, kPlotWidth, kPlotHeight);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(0, 0, kPlotWidth, kPlotHeight), scene.sceneRect());
    }

    // Atomic: a reader never sees half a picture, and a failed write leaves the old file.
    const std::string name = file.filename().string();
    // In the target's own folder because rename cannot cross file systems. mkstemp replaces the
    // six X characters in this string, which afterwards names the real file.
    std::string temporary = (folder / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        throw PlotError("cannot write the plot " + file.string() + ": " + std::strerror(errno) + " in " + folder.string());
    }
    // mkstemp makes the file private; a picture is as readable as any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // The format is given outright because the temporary name ends in random characters, from
    // which Qt could not tell it.
    if (!image.save(QString::fromStdString(temporary), "PNG")) {
        ::unlink(temporary.c_str());
        throw PlotError("cannot write the plot " + file.string() + ": saving the PNG failed (is the disk full?)");
    }
    // Checked again at the rename: nothing else may have been put at the path meanwhile.
    try {
        checkPlotTarget(file);
    } catch (const PlotError&) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        // Kept before unlink, which may overwrite errno.
        const int renameError = errno;
        ::unlink(temporary.c_str());
        throw PlotError("cannot write the plot " + file.string() + ": " + std::strerror(renameError));
    }
}

}  // namespace coastwheel::replay
