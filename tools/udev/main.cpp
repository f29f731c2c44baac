// coastwheel-key-count: run by udev (IMPORT{program} in 70-coastwheel.rules) for a pointer that
// has keys. Reads the key bitmap at the sysfs path it is given and prints, for udev to import,
//   COASTWHEEL_KEY_COUNT=<n>
//   COASTWHEEL_FEW_KEYS=1   (or 0: more than kMaxPointerKeys)
// It reads nothing else, at most a sysfs page of it, and writes only to stdout. Exit status 1
// when the bitmap cannot be read or is longer than any key bitmap.

#include <iostream>

#include "tools/udev/key_count.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: coastwheel-key-count /sys/.../capabilities/key\n";
        return 2;
    }
    const auto text = coastwheel::udev::readBitmapFile(argv[1]);
    const auto count = text ? coastwheel::udev::keyCount(*text) : std::nullopt;
    if (!count) {
        std::cerr << "coastwheel-key-count: " << argv[1] << " holds no key bitmap\n";
        return 1;
    }
    std::cout << "COASTWHEEL_KEY_COUNT=" << *count << "\nCOASTWHEEL_FEW_KEYS="
              << (*count <= coastwheel::udev::kMaxPointerKeys ? 1 : 0) << '\n';
    return 0;
}
