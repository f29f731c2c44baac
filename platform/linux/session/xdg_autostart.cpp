#include "platform/linux/session/xdg_autostart.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/linux/private_folders.hpp"
#include "platform/linux/resource_owners.hpp"

namespace coastwheel::linux_platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = "Desktop Entry";
constexpr std::string_view kEntrySuffix = ".desktop";
/// Larger files are not desktop entries anyone wrote by hand; they are not read.
constexpr off_t kMaxEntrySize = 64 * 1024;
/// As the kernel allows in one path lookup.
constexpr int kMaxSymlinks = 40;
/// How many names `<id>.desktop`, `<id>-2.desktop` ... an insertion tries.
constexpr int kMaxNameVariants = 100;

// --- paths -------------------------------------------------------------------------------------

enum class PathKind { unusable, symlink, directory, other };

PathKind kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return PathKind::symlink;
    return S_ISDIR(mode) ? PathKind::directory : PathKind::other;
}

/// What the path names, looked at without following a final symlink and without mounting.
PathKind inspect(const fs::path& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &status) == 0) {
        const bool automountPoint = (status.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) != 0 &&
                                    (status.stx_attributes & STATX_ATTR_AUTOMOUNT) != 0;
        // Going on through it would mount it.
        if (automountPoint) return PathKind::unusable;
        return kindOf(status.stx_mode);
    }
    if (errno != ENOSYS) return PathKind::unusable;
    // A kernel without statx cannot tell automount points; the terminal part still is not mounted.
    struct stat plain {};
    if (::fstatat(AT_FDCWD, path.c_str(), &plain, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return PathKind::unusable;
    return kindOf(plain.st_mode);
}

/// Puts the parts of the path on the stack so that the first part is taken next.
void pushParts(std::vector<fs::path>& pending, const fs::path& path) {
    const fs::path relative = path.relative_path();
    const std::vector<fs::path> parts(relative.begin(), relative.end());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

bool isExecutableRegularFile(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return S_ISREG(status.st_mode) && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

/// A name the list may read or delete: a plain, visible `*.desktop` file name of the folder.
bool isEntryFileName(std::string_view name) {
    if (name.size() <= kEntrySuffix.size() || !name.ends_with(kEntrySuffix)) return false;
    if (name.front() == '.') return false;
    return name.find('/') == std::string_view::npos;
}

/// A name a application id may give our file: plain and visible.
bool isFileStem(std::string_view stem) {
    return !stem.empty() && stem.front() != '.' && stem.find('/') == std::string_view::npos;
}

std::string entryFileName(const std::string& stem, int variant) {
    if (variant == 1) return stem + std::string(kEntrySuffix);
    return stem + "-" + std::to_string(variant) + std::string(kEntrySuffix);
}

// --- files -------------------------------------------------------------------------------------

/// The contents of a regular file of at most kMaxEntrySize bytes; nullopt for anything else.
std::optional<std::string> readSmallRegularFile(const fs::path& path) {
    // Non-blocking, so a FIFO named like an entry cannot hold the program up.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxEntrySize)
        return std::nullopt;
    std::string contents(static_cast<std::size_t>(kMaxEntrySize) + 1, '\0');
    std::size_t filled = 0;
    while (filled < contents.size()) {
        const ssize_t got = ::read(fd.get(), contents.data() + filled, contents.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // Grown since fstat: not an entry to trust.
    if (filled > static_cast<std::size_t>(kMaxEntrySize)) return std::nullopt;
    contents.resize(filled);
    return contents;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void syncDirectory(const fs::path& directory) {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

enum class Placement { placed, nameTaken, failed };

/// Gives the temporary file the name unless a file has it already.
Placement placeWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placement::placed;
    if (errno == EEXIST) return Placement::nameTaken;
    if (errno != EINVAL && errno != ENOSYS) return Placement::failed;
    // A file system without no-replace renames: a hard link fails just the same on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? Placement::nameTaken : Placement::failed;
    ::unlink(from.c_str());
    return Placement::placed;
}

/// Writes the contents as a new file of the folder under the first free entry name of the stem.
bool publishNewEntry(const fs::path& directory, const std::string& stem, std::string_view contents) {
    std::string pattern = (directory / ("." + stem + ".desktop.XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    TemporaryFile temporary(pattern);
    if (::fchmod(fd.get(), 0644) != 0) return false;
    if (!writeAll(fd.get(), contents)) return false;
    if (::fsync(fd.get()) != 0) return false;
    if (!fd.close()) return false;
    for (int variant = 1; variant <= kMaxNameVariants; ++variant) {
        switch (placeWithoutReplacing(temporary.path(), directory / entryFileName(stem, variant))) {
            case Placement::placed:
                temporary.placed();
                syncDirectory(directory);
                return true;
            case Placement::nameTaken:
                continue;
            case Placement::failed:
                return false;
        }
    }
    return false;
}

// --- desktop entries ---------------------------------------------------------------------------

/// The Boolean key, or `absent` when the key is missing; nullopt when it holds no Boolean.
std::optional<bool> booleanKey(GKeyFile* file, const char* key, bool absent) {
    if (!g_key_file_has_key(file, kGroup, key, nullptr)) return absent;
    GErrorSlot error;
    const gboolean value = g_key_file_get_boolean(file, kGroup, key, error.out());
    if (error.failed()) return std::nullopt;
    return value != FALSE;
}

/// The string key with the key file's escapes undone; nullopt when missing or malformed.
std::optional<std::string> stringKey(GKeyFile* file, const char* key) {
    GErrorSlot error;
    GText value(g_key_file_get_string(file, kGroup, key, error.out()));
    if (error.failed() || !value) return std::nullopt;
    return std::string(value.get());
}

/// The program an entry's text starts, as its Exec line names it; nullopt when the desktop
/// would not start it at login or the text is no valid entry.
std::optional<std::string> programOfEntry(const std::string& text) {
    KeyFile file(g_key_file_new());
    GErrorSlot error;
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, error.out()))
        return std::nullopt;
    if (!g_key_file_has_group(file.get(), kGroup)) return std::nullopt;
    if (stringKey(file.get(), "Type") != "Application") return std::nullopt;
    if (booleanKey(file.get(), "Hidden", false) != false) return std::nullopt;
    if (booleanKey(file.get(), "X-GNOME-Autostart-enabled", true) != true) return std::nullopt;
    const auto exec = stringKey(file.get(), "Exec");
    if (!exec) return std::nullopt;
    const auto arguments = parseExecCommandLine(*exec);
    if (!arguments) return std::nullopt;
    return arguments->front();
}

bool isReserved(char c) {
    switch (c) {
        case ' ': case '\t': case '\n': case '"': case '\'': case '\\': case '>': case '<': case '~':
        case '|': case '&': case ';': case '$': case '*': case '?': case '#': case '(': case ')': case '`':
            return true;
        default:
            return false;
    }
}

bool isFieldCode(char c) {
    constexpr std::string_view codes = "fFuUickdDnNvm";
    return codes.find(c) != std::string_view::npos;
}

/// Splits the line into arguments and undoes their quoting; nullopt when the line breaks the rules.
std::optional<std::vector<std::string>> unquoteExec(std::string_view exec) {
    std::vector<std::string> words;
    std::size_t at = 0;
    const auto more = [&] { return at < exec.size(); };
    while (true) {
        while (more() && exec[at] == ' ') ++at;
        if (!more()) return words;
        std::string word;
        if (exec[at] != '"') {
            while (more() && exec[at] != ' ') {
                if (isReserved(exec[at])) return std::nullopt;
                word += exec[at++];
            }
            words.push_back(std::move(word));
            continue;
        }
        ++at;
        bool closed = false;
        while (more()) {
            const char c = exec[at++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '$' || c == '`') return std::nullopt;
            if (c != '\\') {
                word += c;
                continue;
            }
            if (!more()) return std::nullopt;
            const char escaped = exec[at++];
            if (escaped != '"' && escaped != '`' && escaped != '$' && escaped != '\\') word += '\\';
            word += escaped;
        }
        if (!closed) return std::nullopt;
        // Quoted in whole: the quote ends the argument.
        if (more() && exec[at] != ' ') return std::nullopt;
        words.push_back(std::move(word));
    }
}

}  // namespace

// --- public functions --------------------------------------------------------------------------

fs::path xdgConfigHome(const char* xdgConfigHomeValue, const char* homeValue) {
    // Relative values are invalid by the base-directory rules and are ignored.
    if (xdgConfigHomeValue != nullptr && fs::path(xdgConfigHomeValue).is_absolute()) return xdgConfigHomeValue;
    if (homeValue != nullptr && fs::path(homeValue).is_absolute()) return fs::path(homeValue) / ".config";
    return {};
}

std::optional<std::vector<std::string>> parseExecCommandLine(std::string_view exec) {
    const auto words = unquoteExec(exec);
    if (!words) return std::nullopt;
    std::vector<std::string> arguments;
    for (const auto& word : *words) {
        const bool program = arguments.empty();
        std::string expanded;
        bool onlyFieldCodes = !word.empty();
        for (std::size_t at = 0; at < word.size(); ++at) {
            if (word[at] != '%') {
                expanded += word[at];
                onlyFieldCodes = false;
                continue;
            }
            if (++at == word.size()) return std::nullopt;
            if (word[at] == '%') {
                expanded += '%';
                onlyFieldCodes = false;
                continue;
            }
            if (!isFieldCode(word[at]) || program) return std::nullopt;
        }
        if (onlyFieldCodes) continue;
        arguments.push_back(std::move(expanded));
    }
    if (arguments.empty()) return std::nullopt;
    return arguments;
}

std::string quoteExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    return quoted;
}

std::optional<fs::path> realPathWithoutMounting(const fs::path& location) {
    if (!location.is_absolute()) return std::nullopt;
    std::vector<fs::path> pending;
    pushParts(pending, location);
    fs::path resolved = "/";
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == "." || part == "..") {
            // A trailing slash, "." or ".." needs a directory before it, as for realpath(3): a
            // program named "/usr/bin/env/" or "/usr/bin/env/.." is no program there.
            if (inspect(resolved) != PathKind::directory) return std::nullopt;
            if (part == "..") resolved = resolved.parent_path();
            continue;
        }
        fs::path candidate = resolved / part;
        switch (inspect(candidate)) {
            case PathKind::unusable:
                return std::nullopt;
            case PathKind::directory:
            case PathKind::other:
                resolved = std::move(candidate);
                break;
            case PathKind::symlink: {
                if (++links > kMaxSymlinks) return std::nullopt;
                std::error_code error;
                const fs::path target = fs::read_symlink(candidate, error);
                if (error || target.empty()) return std::nullopt;
                if (target.is_absolute()) resolved = "/";
                pushParts(pending, target);
                break;
            }
        }
    }
    return resolved;
}

// --- the list ------------------------------------------------------------------------------------

namespace {

class AutostartList final : public platform::AutostartList {
public:
    AutostartList(fs::path directory, const std::string& stem, const std::string& displayName,
                  const std::string& searchPath)
        : directory_(std::move(directory)), stem_(stem), displayName_(displayName), searchPath_(searchPath) {}

    std::optional<std::vector<platform::AutostartEntry>> entries() override {
        std::error_code error;
        fs::directory_iterator entries(directory_, error);
        if (error == std::errc::no_such_file_or_directory) return std::vector<platform::AutostartEntry>{};
        if (error) return std::nullopt;
        std::vector<std::string> names;
        for (; entries != fs::directory_iterator(); entries.increment(error)) {
            if (error) return std::nullopt;
            std::string name = entries->path().filename().string();
            if (isEntryFileName(name)) names.push_back(std::move(name));
        }
        if (error) return std::nullopt;
        std::sort(names.begin(), names.end());
        std::vector<platform::AutostartEntry> snapshot;
        for (auto& name : names) snapshot.push_back({std::move(name)});
        return snapshot;
    }

    std::optional<fs::path> resolve(const platform::AutostartEntry& entry) override {
        if (!isEntryFileName(entry.id)) return std::nullopt;
        const auto file = realPathWithoutMounting(directory_ / entry.id);
        if (!file) return std::nullopt;
        const auto text = readSmallRegularFile(*file);
        if (!text) return std::nullopt;
        const auto program = programOfEntry(*text);
        if (!program) return std::nullopt;
        return locateProgram(*program);
    }

    bool insertAtFront(const fs::path& location) override {
        if (!location.is_absolute()) return false;
        const std::string path = location.string();
        // Key files hold UTF-8 text only.
        if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return false;
        // Never open to others, whatever the umask: an entry planted here runs at login.
        if (!makePrivateFolders(directory_).empty()) return false;
        return publishNewEntry(directory_, stem_, entryText(path));
    }

    bool removeItem(const platform::AutostartEntry& entry) override {
        // Only a file of this folder, named as an entry; a symlink is removed, not its target.
        if (!isEntryFileName(entry.id)) return false;
        if (::unlink((directory_ / entry.id).c_str()) != 0) return false;
        syncDirectory(directory_);
        return true;
    }

private:
    std::optional<fs::path> locateProgram(const std::string& program) const {
        if (program.empty()) return std::nullopt;
        if (program.find('/') != std::string::npos) return realPathWithoutMounting(program);
        std::size_t start = 0;
        while (start <= searchPath_.size()) {
            const std::size_t end = std::min(searchPath_.find(':', start), searchPath_.size());
            const fs::path folder = searchPath_.substr(start, end - start);
            start = end + 1;
            if (!folder.is_absolute()) continue;
            const auto found = realPathWithoutMounting(folder / program);
            if (found && isExecutableRegularFile(*found)) return found;
        }
        return std::nullopt;
    }

    std::string entryText(const std::string& location) const {
        KeyFile file(g_key_file_new());
        g_key_file_set_string(file.get(), kGroup, "Type", "Application");
        g_key_file_set_string(file.get(), kGroup, "Name", displayName_.c_str());
        g_key_file_set_string(file.get(), kGroup, "Exec", quoteExecArgument(location).c_str());
        g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
        gsize length = 0;
        GText data(g_key_file_to_data(file.get(), &length, nullptr));
        return std::string(data.get(), length);
    }

    fs::path directory_;
    std::string stem_;
    std::string displayName_;
    std::string searchPath_;
};

}  // namespace

XdgAutostart::XdgAutostart(fs::path configHome, std::string applicationId, std::string displayName,
                           std::string searchPath)
    : configHome_(std::move(configHome)),
      applicationId_(std::move(applicationId)),
      displayName_(std::move(displayName)),
      searchPath_(std::move(searchPath)) {}

std::unique_ptr<platform::AutostartList> XdgAutostart::createList() {
    if (configHome_.empty() || !configHome_.is_absolute() || !isFileStem(applicationId_)) return nullptr;
    return std::make_unique<AutostartList>(directory(), applicationId_, displayName_, searchPath_);
}

std::string XdgAutostart::changeProblem() const {
    if (configHome_.empty()) return "neither XDG_CONFIG_HOME nor HOME names a configuration folder";
    // The folder, or the first folder above it that exists (the rest would be made).
    std::filesystem::path existing = directory();
    std::error_code error;
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path()) existing = existing.parent_path();
    if (!std::filesystem::is_directory(existing, error)) return existing.string() + " is not a folder";
    if (access(existing.c_str(), W_OK | X_OK) != 0) return existing.string() + " cannot be written by you";
    return {};
}

}  // namespace coastwheel::linux_platform
