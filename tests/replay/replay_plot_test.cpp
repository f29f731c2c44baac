// The --plot picture: a PNG of the fixed size with both series drawn, written atomically;
// a path that cannot be written is a clear error (exit status 2 from the program).

#include "programs/replay/replay_plot.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGui/QImage>
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "programs/replay/replay_run.hpp"
#include "builds/features.hpp"
#include "support/runtime_folder.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::replay {
namespace {

namespace fs = std::filesystem;
using platform::Axis;

// The drawing starts Qt in this process.
[[maybe_unused]] ::testing::Environment* const kRuntimeFolder =
    ::testing::AddGlobalTestEnvironment(new coastwheel::testing::RuntimeFolderEnvironment);

// Gives each test a temporary folder of its own, so a check can count or list everything in it and
// know that the test put it there.
class ReplayPlotTest : public ::testing::Test {
protected:
    coastwheel::testing::TemporaryFolder scratch{"replay-plot"};
    // Bound to what scratch.path() returns, so it has to be declared after scratch: members are
    // initialised in the order of their declaration.
    const fs::path& folder = scratch.path();
};

// Returns the whole file as raw bytes. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Reads four bytes, most significant first, as PNG stores its numbers: 00 00 04 B0 gives 0x4B0,
// 1200. The caller makes sure that at + 4 lies within the string.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Without the cast a byte from 0x80 up would be negative where char is signed, and its sign
    // bits would overwrite the bytes already shifted in.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

/// Pixels close to the colour the output series is drawn in.
int outputColouredPixels(const fs::path& file) {
    // A file that does not load gives a null image of 0 by 0 pixels, so the loops do not run and
    // the count is 0.
    const QImage image(QString::fromStdString(file.string()));
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each channel may be off by at most 7, so red passes from 223 to 237. That takes the
            // inside of a filled shape but not edge pixels blended far towards the background.
            if (std::abs(pixel.red() - 0xe6) < 8 && std::abs(pixel.green() - 0x7e) < 8 && std::abs(pixel.blue() - 0x22) < 8)
                ++count;
        }
    }
    return count;
}

TEST_F(ReplayPlotTest, ReplayOfARecordingIsAPngOfTheFixedSizeWithTheOutputDrawn) {
    const ReplayResult result = runReplay(builds::full, 
        {{fs::path(COASTWHEEL_REPLAY_FIXTURES) / "one-detent-up.evemu"}, {}, false, std::nullopt});
    // Without input there would be no device series, and the picture would not test both.
    ASSERT_FALSE(result.input.empty());
    const fs::path file = folder / "plot.png";
    writeReplayPlot(file, result.input, result.records, "Coastwheel");

    const std::string bytes = readBytes(file);
    // The checks below read up to byte 23: 8 bytes of signature, 4 of chunk length, 4 of chunk
    // type, then width and height of 4 each.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(bytes, 16), static_cast<std::uint32_t>(kPlotWidth));
    EXPECT_EQ(bigEndian(bytes, 20), static_cast<std::uint32_t>(kPlotHeight));
    // One pass and four posts, each a filled circle on both panels, beyond the legend's markers.
    const fs::path empty = folder / "empty.png";
    // A picture without points still has the legend, whose marker has the output's colour. Its
    // count is the baseline, so the margin of 200 has to come from the series itself.
    writeReplayPlot(empty, {}, {}, "Coastwheel");
    EXPECT_GT(outputColouredPixels(file), outputColouredPixels(empty) + 200);
    // The baseline picture has to go before the count below, which allows one entry in the folder.
    fs::remove(empty);
    // Nothing but the picture is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ReplayPlotTest, TheDeviceSeriesIsTheWheelsOwnScrollingBeforeAcceleration) {
    // Four detents down within 45 ms: accelerated, the later ones pass as far more than a detent.
    const ReplayOptions options{{fs::path(COASTWHEEL_SOURCE_DEMO_DIR) / "wheel-flick.evemu"}, {}, false, std::nullopt};
    // Both calls take the same options, so the two series come from the same recording and can be
    // compared index by index.
    const std::vector<ScriptedEvent> device = deviceScrollBeforeAcceleration(options);
    const ReplayResult accelerated = runReplay(builds::full, options);
    // Fatal, because the loop uses one index for both series.
    ASSERT_EQ(device.size(), accelerated.input.size()) << "one device point per event the tap gave";
    double fastest = 0;
    for (std::size_t i = 0; i < device.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(device[i].at, accelerated.input[i].at);
        const double own = device[i].event.delta(Axis::vertical);
        // The sign is dropped because only the size of a step matters; 0 is an event that scrolls
        // nothing vertically.
        EXPECT_TRUE(own == 0 || std::abs(own) == 10) << "a detent is 10 px before acceleration: " << own;
        fastest = std::max(fastest, std::abs(accelerated.input[i].event.delta(Axis::vertical)));
    }
    // Above 40 px, a single event carries more than the four detents together would without
    // acceleration.
    EXPECT_GT(fastest, 40) << "the flick is accelerated, so the two series differ";
    // The --set values count: 25 px per detent.
    const ReplayOptions wider{options.recordings, {{"pixelsperdetent", 25.0}}, false, std::nullopt};
    // The same recording with one setting changed, so the step from 10 to 25 px can only come from
    // that setting.
    const auto widerDevice = deviceScrollBeforeAcceleration(wider);
    ASSERT_FALSE(widerDevice.empty());
    EXPECT_EQ(std::abs(widerDevice.front().event.delta(Axis::vertical)), 25);
}

TEST_F(ReplayPlotTest, ARecordingWithoutInputIsNothingToPlotAndTheProgramSaysSoWithStatusOne) {
    const fs::path description = fs::path(COASTWHEEL_SOURCE_DIR) / "tests/fixtures/recordings/libinput-litest-mouse-mouse-desc.evemu";
    // The library call throws; the rest of the test checks how the program turns the same case
    // into a message and an exit status.
    EXPECT_THROW(deviceScrollBeforeAcceleration({{description}, {}, false, std::nullopt}), NothingToPlot);

    const std::string program = std::string(COASTWHEEL_EXECUTABLES) + "/coastwheel";
    const fs::path plot = folder / "plot.png";
    const fs::path out = folder / "stdout";
    const fs::path err = folder / "stderr";
    // The child does nothing but redirect, exec or _exit. Returning into the test would run the
    // remaining tests twice and remove the folder the parent still uses.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 127 differs from the status expected below, so a child that never got as far as the
        // program fails the test. _exit also skips destructors and the flushing of buffers
        // inherited from the parent.
        if (outFd < 0 || errFd < 0) ::_exit(127);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // execv finds the end of the list by the null pointer: five strings and the terminator
        // make six.
        const std::array<const char*, 6> arguments{program.c_str(), "--replay", description.c_str(), "--plot",
                                                   plot.c_str(), nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }
    int status = 0;
    // Waiting comes before reading: once the child has ended, both files hold all it wrote.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only for a child that exited; one killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readBytes(out), "");
    // Compared whole, final newline included, so any further line on stderr fails too.
    EXPECT_EQ(readBytes(err), "coastwheel: nothing to plot: " + description.string() +
                                  " holds no input events, only a device's description (record some with evemu-record "
                                  "while Coastwheel is not running)\n");
    EXPECT_FALSE(fs::exists(plot)) << "no blank picture";
}

TEST_F(ReplayPlotTest, PathThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    // The two cases fail differently: the parent folder is absent, or the path itself is a folder.
    const struct {
        fs::path file;
        const char* says;
    } cases[] = {
        {folder / "missing" / "plot.png", "does not exist"},
        {folder, "it is a folder"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.file.string());
        try {
            writeReplayPlot(one.file, {}, {}, "Coastwheel");
            // Reached only when nothing was thrown. It is not fatal, so the remaining cases still
            // run.
            ADD_FAILURE() << "no error";
        } catch (const PlotError& error) {
            // The message has to name the path as well as the reason.
            EXPECT_NE(std::string(error.what()).find(one.file.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(one.says), std::string::npos) << error.what();
        }
    }
    // Neither the missing folder nor a temporary file may have been created on the way to the
    // error.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ReplayPlotTest, ALinkPipeOrDeviceAtThePathIsRefusedAndLeftAsItWas) {
    const fs::path target = folder / "target.png";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // plot is tried.
    std::ofstream(target) << "kept";
    const fs::path link = folder / "link.png";
    fs::create_symlink(target, link);
    const fs::path dangling = folder / "dangling.png";
    // A check that follows links would take this path for a free name, as nothing is at the far
    // end; the link itself has to be looked at.
    fs::create_symlink(folder / "nowhere.png", dangling);
    const fs::path pipe = folder / "pipe.png";
    // Opening a pipe for writing waits for a reader, and there is none here, so the refusal has to
    // come before any such open.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path file;
        const char* says;
        fs::file_type stays;
    };
    std::vector<Case> cases{{link, "it is a symbolic link", fs::file_type::symlink},
                            {dangling, "it is a symbolic link", fs::file_type::symlink},
                            {pipe, "it is a named pipe", fs::file_type::fifo}};
    // As root, --plot /dev/full replaced the device node; one of our own stands in for it.
    const fs::path device = folder / "full";
    // Making a device node takes privileges, and mknod can fail even for root. The case is added
    // only if the node exists, which keeps the count at the end right.
    if (::geteuid() == 0 && ::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0)
        cases.push_back({device, "it is a device node", fs::file_type::character});
    for (const Case& one : cases) {
        SCOPED_TRACE(one.file.string());
        try {
            writeReplayPlot(one.file, {}, {}, "Coastwheel");
            ADD_FAILURE() << "no error";
        } catch (const PlotError& error) {
            EXPECT_NE(std::string(error.what()).find(one.says), std::string::npos) << error.what();
        }
        // symlink_status looks at the link itself; status would report the regular file behind it,
        // or nothing for the dangling one.
        EXPECT_EQ(fs::symlink_status(one.file).type(), one.stays);
    }
    // Writing through either link would have changed the target or created nowhere.png.
    EXPECT_EQ(readBytes(target), "kept");
    EXPECT_FALSE(fs::exists(folder / "nowhere.png"));
    // A regular file is replaced as before.
    writeReplayPlot(target, {}, {}, "Coastwheel");
    EXPECT_EQ(readBytes(target).substr(1, 3), "PNG");
    // One entry for each case plus target.png: 4, or 5 with the device node.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(cases.size() + 1))
        << "no temporary file is left";
}

TEST(ThinnedToColumns, KeepsEachColumnsLowestAndHighestInTimeOrderAndSmallSeriesWhole) {
    // A million points over 1000 ms: each of 100 columns keeps two.
    std::vector<PlotPoint> many;
    // Times run from 0 to 999.999 ms. As 7919 shares no factor with 1000, any 1000 points in a row
    // take every value from -500 to 499 once. The product reaches about 7.9 billion, too much for
    // 32 bits.
    for (long long i = 0; i < 1'000'000; ++i)
        many.push_back({static_cast<double>(i) / 1000.0, static_cast<double>((i * 7919) % 1000) - 500});
    const std::vector<PlotPoint> thinned = thinnedToColumns(many, 1000.0, 100);
    ASSERT_EQ(thinned.size(), 200u);
    // Equal times are allowed, going backwards is not.
    for (std::size_t i = 1; i < thinned.size(); ++i) EXPECT_LE(thinned[i - 1].t, thinned[i].t);
    // A column is 1000 ms / 100 = 10 ms wide and holds 10,000 points; column 3 covers indexes
    // 30,000 to 39,999.
    for (std::size_t column = 0; column < 100; ++column) {
        double lowest = 1e9;
        double highest = -1e9;
        for (std::size_t i = column * 10'000; i < (column + 1) * 10'000; ++i) {
            lowest = std::min(lowest, many[i].value);
            highest = std::max(highest, many[i].value);
        }
        // The pair is in time order, so either one may be the lowest; min and max sort that out.
        const double a = thinned[2 * column].value;
        const double b = thinned[2 * column + 1].value;
        EXPECT_EQ(std::min(a, b), lowest) << column;
        EXPECT_EQ(std::max(a, b), highest) << column;
    }
    // With 10 ms columns these would fall in columns 0, 2, 5 and 99, each alone. A lone point is
    // both lowest and highest but must come out once, not twice.
    const std::vector<PlotPoint> few{{0, 1}, {25, -3}, {50, 7}, {999, 2}};
    const std::vector<PlotPoint> same = thinnedToColumns(few, 1000.0, 100);
    ASSERT_EQ(same.size(), few.size());
    for (std::size_t i = 0; i < few.size(); ++i) EXPECT_EQ(same[i].t, few[i].t);
}

TEST_F(ReplayPlotTest, ProgramExitsWithStatusTwoAndPrintsNothingForABadPlotPath) {
    const std::string program = std::string(COASTWHEEL_EXECUTABLES) + "/coastwheel";
    // This recording has input, so the path is the only thing wrong, and status 2 is told apart
    // from the 1 of a recording with nothing to plot.
    const std::string recording = std::string(COASTWHEEL_REPLAY_FIXTURES) + "/one-detent-up.evemu";
    const std::string plot = (folder / "missing" / "plot.png").string();
    const fs::path out = folder / "stdout";
    const fs::path err = folder / "stderr";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0) ::_exit(127);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        const std::array<const char*, 6> arguments{program.c_str(), "--replay", recording.c_str(), "--plot", plot.c_str(),
                                                   nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The replay could have been printed, but a bad plot path leaves stdout empty.
    EXPECT_EQ(readBytes(out), "");
    EXPECT_EQ(readBytes(err), "coastwheel: cannot write the plot " + plot + ": the folder " + (folder / "missing").string() +
                                  " does not exist; make it first or name another file\n");
}

}  // namespace
}  // namespace coastwheel::replay
