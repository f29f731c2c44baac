#pragma once
// What a path that is not a regular file is, in the words of a message about it.

#include <sys/stat.h>

namespace coastwheel::linux_platform {

/// "a folder", "a named pipe" and so on for a file's st_mode (from stat or lstat).
inline const char* fileKindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device node";
    return "not a regular file";
}

}  // namespace coastwheel::linux_platform
