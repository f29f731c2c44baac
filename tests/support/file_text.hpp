#pragma once
// A file's whole contents, for tests that read what a program wrote.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace coastwheel::testing {

/// The whole file, byte for byte; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace coastwheel::testing
