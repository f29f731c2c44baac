#pragma once
// A QApplication on the offscreen platform with one 1440 × 900 screen (or others), for the Qt
// tests' main.

#include <QApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include "support/runtime_folder.hpp"

namespace coastwheel::testing {

inline constexpr const char* kOneScreen = R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1440, "height": 900,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

/// Runs the tests inside a QApplication whose screens the offscreen platform's configuration
/// `screensJson` gives; by default one, 1440 × 900 at the origin.
inline int runOffscreenTests(int argc, char** argv, const char* screensJson = kOneScreen) {
    ::testing::InitGoogleTest(&argc, argv);
    const RuntimeFolder runtime;
    QTemporaryFile screens;
    if (!screens.open()) return 2;
    screens.write(screensJson);
    screens.flush();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screens.fileName().toLocal8Bit());
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace coastwheel::testing
