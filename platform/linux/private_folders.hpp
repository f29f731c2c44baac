#pragma once
// Folders and files the programs make for the user alone, whatever the umask: folders 0700 and
// files 0600, each mode set on what was made rather than left to the umask (a umask of 000
// would leave them open to every local user). Every program makes its folders here.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace coastwheel::linux_platform {

/// Makes the folder and every missing folder above it, each 0700; folders that are there are
/// left as they are. Run as root in another user's folder, each is given to the owner of the
/// folder it was made in. Gives an empty string, or what went wrong (naming the folder).
std::string makePrivateFolders(const std::filesystem::path& folder);

/// Sets 0600 on a file just made (open or mkstemp apply the umask, and may leave more or less).
/// False with errno set when that fails.
bool makePrivateFile(int fd);

/// Run as root in another user's folder (sudo -E keeps the user's HOME), what is made there is
/// given to the folder's owner, so that the user can still read and change it. Only root may
/// give a file away; for anyone else this does nothing.
void giveToFolderOwner(int fd, const std::filesystem::path& folder);

/// Whether a folder may hold what only this user may make (a lock, a socket): a folder, not a
/// link, that belongs to `user`. One of the user's own that others may write in is closed to
/// them first (0700); what they may have put in it before is for the caller to check. Empty
/// when it can be trusted, else why not.
std::string trustPrivateFolder(const std::filesystem::path& folder, uid_t user);

}  // namespace coastwheel::linux_platform
