// The Qt module's loader: where the module is looked for, the built module with each
// deliverable's desktop program, and modules it refuses with a message naming the file and the fix.

#include "programs/qt_module_loader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "programs/replay/plot_error.hpp"
#include "support/mapped_files.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel {
namespace {

namespace fs = std::filesystem;

// The expected module path keeps what is above the executable's folder and adds
// lib/coastwheel/coastwheel-qt.so, whatever that folder and the executable are called. For
// example, /src/build/builds/coastwheel-standard leaves /src/build and gives
// /src/build/lib/coastwheel/coastwheel-qt.so.
TEST(QtModulePath, IsBesideTheExecutableUnderItsPrefix) {
    const struct {
        fs::path executable;
        fs::path module;
    } cases[] = {
        {"/usr/bin/coastwheel", "/usr/lib/coastwheel/coastwheel-qt.so"},
        {"/opt/cw/bin/coastwheel-basic", "/opt/cw/lib/coastwheel/coastwheel-qt.so"},
        {"/src/build/builds/coastwheel-standard", "/src/build/lib/coastwheel/coastwheel-qt.so"},
    };
    for (const auto& one : cases) EXPECT_EQ(qtModulePath(one.executable), one.module) << one.executable;
}

TEST(QtModulePath, TheBuildPutsTheModuleWhereTheExecutablesLookForIt) {
    const fs::path module = COASTWHEEL_QT_MODULE;
    // Three parent_path calls strip coastwheel-qt.so, coastwheel and lib, which leaves the root of
    // the build. An executable placed in builds/ below that root must lead back to the same
    // module, so moving either output folder breaks this test.
    EXPECT_EQ(qtModulePath(module.parent_path().parent_path().parent_path() / "builds" / "coastwheel"), module);
}

class QtModuleRefusal : public ::testing::Test {
protected:
    // Must stay declared before folder: members are initialised in order of declaration, and
    // folder is bound to the path scratch holds.
    coastwheel::testing::TemporaryFolder scratch{"qt-module"};
    const fs::path& folder = scratch.path();
};

TEST_F(QtModuleRefusal, EachFaultIsNamedWithTheFileAndTheFix) {
    const fs::path notAnObject = folder / "coastwheel-qt.so";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load. At 20 bytes it is shorter than an ELF header, which is what the dynamic linker's "file
    // too short" reports.
    std::ofstream(notAnObject) << "not a shared object\n";
    const struct {
        fs::path file;
        std::string reason;
    } cases[] = {
        {folder / "missing" / "coastwheel-qt.so", "the file does not exist"},
        {notAnObject, "file too short"},
        {COASTWHEEL_FAKE_QT_MODULE_WITHOUT_ENTRY, "it has no entry point coastwheel_qt_module"},
        {COASTWHEEL_FAKE_QT_MODULE_WRONG_ABI,
         ("it has interface version " + std::to_string(kQtModuleAbiVersion + 1) + " and this program needs version " +
          std::to_string(kQtModuleAbiVersion))},
        {COASTWHEEL_FAKE_QT_MODULE_WRONG_VERSION,
         "it was built for Coastwheel 0.0.0-other and this program is " COASTWHEEL_VERSION},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.file.string());
        try {
            // A load that succeeds is recorded without stopping, so the remaining cases still run.
            static_cast<void>(loadQtModule(one.file));
            ADD_FAILURE() << "loaded";
        } catch (const QtModuleError& error) {
            const std::string message = error.what();
            EXPECT_EQ(error.file(), one.file);
            // Text from the dynamic linker usually starts with the file's path, and what() already
            // gives the path. The reason therefore has to come without it.
            EXPECT_EQ(error.reason().find(one.file.string()), std::string::npos) << "the file twice: " << message;
            // Only the start is compared, because the advice on reinstalling follows the reason.
            EXPECT_TRUE(message.starts_with("cannot load the Qt module " + one.file.string() + ": " + one.reason))
                << message;
            EXPECT_NE(message.find("sudo apt install --reinstall ./coastwheel_*.deb"), std::string::npos) << message;
        }
    }
}

TEST(QtModuleLoad, TheBuiltModuleHasEachDeliverablesDesktopProgram) {
    const LoadedQtModule loaded = loadQtModule(COASTWHEEL_QT_MODULE);
    EXPECT_EQ(loaded.file(), fs::path(COASTWHEEL_QT_MODULE));
    EXPECT_EQ(loaded.module().abiVersion, kQtModuleAbiVersion);
    EXPECT_STREQ(loaded.module().programVersion, COASTWHEEL_VERSION);
    for (const char* applicationId : {"org.coastwheel.Coastwheel", "org.coastwheel.CoastwheelStandard", "org.coastwheel.CoastwheelBasic"}) {
        const QtModuleDesktop& desktop = loaded.desktop(applicationId);
        EXPECT_STREQ(desktop.applicationId, applicationId);
        EXPECT_NE(desktop.run, nullptr);
    }
    try {
        // An id the module does not list has to throw; a caller gets no null or default entry to
        // test for.
        static_cast<void>(loaded.desktop("org.example.Other"));
        ADD_FAILURE() << "found a desktop program for another deliverable";
    } catch (const QtModuleError& error) {
        EXPECT_EQ(error.reason(), "it has no desktop program for org.example.Other");
    }
    // The module brings Qt with it: what the executables' modes without Qt must not have mapped.
    const auto files = testing::mappedFiles("self");
    // "self" is this test process, which loaded the module above.
    EXPECT_EQ(testing::mappedFileNamed(files, "coastwheel-qt.so"), COASTWHEEL_QT_MODULE);
    // An empty string means that no mapped file matched.
    EXPECT_NE(testing::mappedFileNamed(files, "libQt6Widgets.so"), "");
}

TEST(QtModuleLoad, APlotThatCannotBeWrittenComesBackAsAPlotError) {
    const LoadedQtModule loaded = loadQtModule(COASTWHEEL_QT_MODULE);
    // The parent folder is never created, so opening the file fails whatever rights the tests run
    // with. The ASSERT stops the test if something left such a folder behind.
    const fs::path file = fs::temp_directory_path() / "qt-module-missing-folder" / "plot.png";
    ASSERT_FALSE(fs::exists(file.parent_path()));
    try {
        // The handler below names replay::PlotError, so a failure arriving as an unrelated type
        // would escape it and fail the test.
        loaded.writeReplayPlot(file, {}, {}, "Coastwheel");
        ADD_FAILURE() << "no error";
    } catch (const replay::PlotError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot write the plot " + file.string()), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace coastwheel
