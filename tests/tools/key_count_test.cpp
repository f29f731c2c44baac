// coastwheel-key-count's counting, on key bitmaps as sysfs prints them (64-bit words).

#include "tools/udev/key_count.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/temporary_folder.hpp"

namespace coastwheel::udev {
namespace {

TEST(KeyCount, CountsKeysButNotButtonsInBitmapsAsSysfsPrintsThem) {
    const struct {
        const char* device;
        const char* bitmap;
        std::optional<std::size_t> keys;
    } cases[] = {
        // BTN_LEFT, BTN_RIGHT, BTN_MIDDLE (0x110-0x112): buttons only.
        {"a plain mouse", "70000 0 0 0 0", 0},
        // KEY_BACK (158) and KEY_FORWARD (159) in the third word.
        {"a mouse with side keys", "70000 0 c0000000 0 0", 2},
        // KEY_Q-KEY_P (16-25), KEY_A-KEY_L (30-38), KEY_Z-KEY_M (44-50): 26 letters.
        {"a mouse with letter keys", "70000 0 0 0 7f007fc03ff0000", 26},
        // KEY_ESC (1) to KEY_D (32) and more: a keyboard's first word.
        {"a keyboard", "0 0 0 0 fffffffffffffffe", 63},
        // KEY_OK (0x160) counts; BTN_DPAD_UP (0x220) and BTN_TRIGGER_HAPPY1 (0x2c0) do not.
        {"keys and buttons above BTN_MISC", "1 0 0 100000000 0 0 100000000 0 0 0 0 0", 1},
        {"no keys at all", "0", 0},
        {"not a bitmap", "70000 zz 0", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& one : cases) EXPECT_EQ(keyCount(one.bitmap), one.keys) << one.device;
}

TEST(KeyCount, ThePointerLimitSitsBetweenSideKeysAndTheLetters) {
    EXPECT_LE(*keyCount("70000 0 c0000000 0 0"), kMaxPointerKeys);
    EXPECT_GT(*keyCount("70000 0 0 0 7f007fc03ff0000"), kMaxPointerKeys);
}

TEST(KeyCount, TheFileIsReadUpToAPageAndNoFurther) {
    testing::TemporaryFolder folder{"coastwheel-key-count"};
    const std::string bitmap = "70000 0 c0000000 0 0\n";
    const auto file = [&](const char* name, const std::string& text) {
        const auto path = folder.path() / name;
        std::ofstream(path) << text;
        return path.string();
    };
    EXPECT_EQ(readBitmapFile(file("key", bitmap).c_str()), bitmap);
    // A bitmap behind a page of blanks would count; it is refused whole instead.
    EXPECT_EQ(readBitmapFile(file("long", std::string(kMaxBitmapBytes, ' ') + bitmap).c_str()), std::nullopt);
    EXPECT_EQ(readBitmapFile(file("page", std::string(kMaxBitmapBytes - bitmap.size(), ' ') + bitmap).c_str()),
              std::string(kMaxBitmapBytes - bitmap.size(), ' ') + bitmap);
    // What never ends, and a FIFO without a writer: refused, without waiting.
    EXPECT_EQ(readBitmapFile("/dev/zero"), std::nullopt);
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readBitmapFile(fifo.c_str()), std::string());
    EXPECT_EQ(readBitmapFile((folder.path() / "missing").c_str()), std::nullopt);
}

}  // namespace
}  // namespace coastwheel::udev
