#pragma once
// The files a process has mapped, from /proc/PID/maps: what the dynamic loader loaded into it.

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace coastwheel::testing {

/// The paths of the files mapped into the process (`self` or a PID); empty when it is gone.
inline std::set<std::string> mappedFiles(const std::string& process) {
    std::set<std::string> files;
    std::ifstream maps("/proc/" + process + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset device inode path
        std::istringstream fields(line);
        std::string address, perms, offset, device, inode, path;
        fields >> address >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (path.starts_with('/')) files.insert(path);
    }
    return files;
}

/// The first mapped file whose name (after the last slash) starts with `stem`; empty if none.
inline std::string mappedFileNamed(const std::set<std::string>& files, const std::string& stem) {
    const auto found = std::find_if(files.begin(), files.end(), [&stem](const std::string& path) {
        return path.substr(path.rfind('/') + 1).starts_with(stem);
    });
    return found != files.end() ? *found : std::string();
}

}  // namespace coastwheel::testing
