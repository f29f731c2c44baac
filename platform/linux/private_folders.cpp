/*
 * Makes folders and files that their owner alone can use, and checks an existing folder before
 * private things go into it. Modes and owners are changed through open descriptors, and folders
 * are opened with O_NOFOLLOW, so a change lands on the folder that was opened and not on the
 * target of a link. The folder functions report failure as text naming the path, with an empty
 * string for success.
 */
#include "platform/linux/private_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace coastwheel::linux_platform {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int error) { return std::generic_category().message(error); }

// The mask drops the file type bits: 040755 gives "0755". Four octal digits are the most it can
// leave, so the buffer suffices.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

void giveToFolderOwner(int fd, const fs::path& folder) {
    if (::geteuid() != 0) return;
    struct stat owner {};
    if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid == 0) return;
    [[maybe_unused]] const int ignored = ::fchown(fd, owner.st_uid, owner.st_gid);
}

std::string makePrivateFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    // Climbs from the wanted folder to the first path that exists. For /home/u/a/b with /home/u
    // present, `missing` holds b then a, so the loop below walks it backwards to make parents
    // first.
    for (fs::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0) break;
        if (errno != ENOENT) return at.string() + ": " + errnoText(errno);
        missing.push_back(at);
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        // EEXIST is accepted because another process may make the folder after the lstat above;
        // the open that follows still insists on a real folder.
        if (::mkdir(at->c_str(), S_IRWXU) != 0 && errno != EEXIST) return at->string() + ": " + errnoText(errno);
        const int made = ::open(at->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made < 0) return at->string() + ": " + errnoText(errno);
        // mkdir applies the umask; the mode is set on the folder itself.
        ::fchmod(made, S_IRWXU);
        // The parent was handed over in the round before if it was made here, so its owner passes
        // down the chain.
        giveToFolderOwner(made, at->parent_path());
        ::close(made);
    }
    return {};
}

bool makePrivateFile(int fd) { return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0; }

std::string trustPrivateFolder(const fs::path& folder, uid_t user) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) return folder.string() + " is not a folder";
        return folder.string() + " cannot be opened (" + errnoText(errno) + ")";
    }
    struct stat info {};
    std::string problem;
    // Looks at the descriptor, so that the owner, the mode and the fchmod below all concern the
    // same folder.
    if (::fstat(fd, &info) != 0) {
        problem = folder.string() + " cannot be looked at (" + errnoText(errno) + ")";
    } else if (info.st_uid != user) {
        problem = "the folder " + folder.string() + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, S_IRWXU) != 0) {
        // Reached only when closing failed: 0755 has group and other bits, so 0700 is tried first.
        // The text shows the old mode, and is built before close can change errno.
        problem = "others may use the folder " + folder.string() + " (mode " + octal(info.st_mode) +
                  ") and it cannot be closed to them (" + errnoText(errno) + ")";
    }
    ::close(fd);
    return problem;
}

}  // namespace coastwheel::linux_platform
