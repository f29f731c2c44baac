#include "platform/linux/settings/settings_file_store.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/linux/file_kind.hpp"
#include "platform/linux/private_folders.hpp"
#include "platform/linux/resource_owners.hpp"

namespace coastwheel::linux_platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = kSettingsGroup;
/// Comments and translations are kept, so that a save writes them back.
constexpr auto kKeyFileFlags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
constexpr std::string_view kFileSuffix = ".conf";
/// Larger files are not settings anyone wrote by hand; they count as unparsable.
constexpr off_t kMaxFileSize = 1024 * 1024;
/// How long a save waits for another process's lock before it gives up until the next save.
constexpr auto kLockPatience = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(10);
constexpr int kMaxBrokenNames = 100;

std::string errnoText(int error) { return std::generic_category().message(error); }

// --- values as text ------------------------------------------------------------------------------

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

/// A value as the file holds it; nullopt for a text that is neither a Boolean nor a number.
std::optional<platform::DefaultsValue> valueFromText(std::string_view text) {
    // GLib reads CRLF line ends as LF but keeps the CR of a last line without LF, and a value
    // ending in CR loses one CR each time GLib writes it and reads it back (it writes the value as
    // it is, then takes that CR for part of the line end). So every CR at the end is line-end
    // noise: the value reads the same before and after any number of saves.
    while (text.ends_with('\r')) text.remove_suffix(1);
    const std::string word = lower(text);
    if (word == "true" || word == "yes" || word == "on") return true;
    if (word == "false" || word == "no" || word == "off") return false;
    std::string_view digits = text;
    if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
    double number = 0.0;
    const char* end = digits.data() + digits.size();
    const auto [next, error] = std::from_chars(digits.data(), end, number);
    if (digits.empty() || error != std::errc() || next != end) return std::nullopt;
    return number;
}

/// The shortest decimal that reads back the same; a value that is a float exactly is written as
/// the float's shortest decimal, so 0.1f is stored as "0.1".
std::string textFromValue(const platform::DefaultsValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const auto* items = std::get_if<settings::StringList>(&value)) return settings::stringListText(*items);
    const double number = std::get<double>(value);
    char text[32];
    std::to_chars_result written{};
    const bool fitsFloat = std::isfinite(number) && std::fabs(number) <= static_cast<double>(std::numeric_limits<float>::max());
    if (fitsFloat && static_cast<double>(static_cast<float>(number)) == number)
        written = std::to_chars(text, text + sizeof text, static_cast<float>(number));
    else
        written = std::to_chars(text, text + sizeof text, number);
    return std::string(text, written.ptr);
}

/// Keys that a key file can hold unchanged and a user can type.
bool isStorableKey(std::string_view key) {
    if (key.empty() || key.size() > 255) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
    });
}

// --- the file ------------------------------------------------------------------------------------

enum class ReadStatus { missing, parsed, unparsable, unreadable };

struct FileContents {
    ReadStatus status = ReadStatus::missing;
    KeyFile keyFile;
    std::string problem;
};

/// Opens the settings file for reading without ever waiting: no writer of a named pipe, no
/// device is waited for, and a symbolic link is not followed. The type is checked on the
/// descriptor, so nothing can be swapped in between. Gives the descriptor; -1 with `problem`
/// empty when there is no file, or with the problem.
int openSettingsFile(const fs::path& path, std::string& problem) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) {
        const int error = errno;
        struct stat info {};
        if (error == ELOOP) problem = "it is a symbolic link; replace it by the file itself";
        else if (error != ENOENT && ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            problem = "it is " + std::string(fileKindOf(info.st_mode)) + ", not a regular file; remove it and a new file is written";
        else if (error != ENOENT) problem = errnoText(error);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        problem = errnoText(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "it is " + std::string(fileKindOf(info.st_mode)) + ", not a regular file; remove it and a new file is written";
        return -1;
    }
    return fd.release();
}

FileContents readKeyFile(const fs::path& path) {
    FileContents result;
    FileDescriptor fd(openSettingsFile(path, result.problem));
    if (!fd.valid()) {
        if (result.problem.empty()) return result;
        result.status = ReadStatus::unreadable;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.status = ReadStatus::unreadable;
        result.problem = errnoText(errno);
        return result;
    }
    if (info.st_size > kMaxFileSize) {
        result.status = ReadStatus::unparsable;
        result.problem = "it is larger than 1 MiB";
        return result;
    }
    std::string data;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            result.status = ReadStatus::unreadable;
            result.problem = errnoText(errno);
            return result;
        }
        if (count == 0) break;
        data.append(buffer, static_cast<std::size_t>(count));
        if (data.size() > static_cast<std::size_t>(kMaxFileSize)) {
            result.status = ReadStatus::unparsable;
            result.problem = "it is larger than 1 MiB";
            return result;
        }
    }
    // GLib reads the line after a NUL byte wrongly and writes lines back only up to one, so
    // such a file would be misread and then lose text at the next save: it is no key file.
    if (data.find('\0') != std::string::npos) {
        result.status = ReadStatus::unparsable;
        result.problem = "it holds a NUL byte at offset " + std::to_string(data.find('\0')) + ", which no text file has";
        return result;
    }
    KeyFile keyFile(g_key_file_new());
    GErrorSlot error;
    if (!g_key_file_load_from_data(keyFile.get(), data.data(), data.size(), kKeyFileFlags, error.out())) {
        result.status = ReadStatus::unparsable;
        result.problem = error.message();
        return result;
    }
    result.status = ReadStatus::parsed;
    result.keyFile = std::move(keyFile);
    return result;
}

/// Removes the key from [Settings] however often the file holds it. GLib removes only the pair it
/// reads (the last) and then no longer sees an earlier one, which the next read would find again;
/// reading the text back makes the earlier pair the one it sees.
void removeEveryOccurrence(KeyFile& keyFile, const char* key) {
    while (g_key_file_has_key(keyFile.get(), kGroup, key, nullptr)) {
        g_key_file_remove_key(keyFile.get(), kGroup, key, nullptr);
        gsize length = 0;
        GText text(g_key_file_to_data(keyFile.get(), &length, nullptr));
        KeyFile again(g_key_file_new());
        if (!text || !g_key_file_load_from_data(again.get(), text.get(), length, kKeyFileFlags, nullptr)) return;
        keyFile = std::move(again);
    }
}

struct ParsedSettings {
    platform::DefaultsMap values;
    /// Keys whose text is neither a Boolean nor a number, with that text.
    std::vector<std::pair<std::string, std::string>> unreadable;
};

/// A list key's items (settings/string_list.hpp). An item with a control character is left out:
/// none can be written so, and --doctor prints the items to a terminal.
settings::StringList listOf(const char* text) {
    settings::StringList items = settings::parseStringList(text);
    std::erase_if(items, [](const std::string& item) {
        return std::any_of(item.begin(), item.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        });
    });
    return items;
}

ParsedSettings settingsOf(GKeyFile* keyFile) {
    ParsedSettings parsed;
    if (!g_key_file_has_group(keyFile, kGroup)) return parsed;
    GStrv keys(g_key_file_get_keys(keyFile, kGroup, nullptr, nullptr));
    if (!keys) return parsed;
    for (gchar** key = keys.get(); *key != nullptr; ++key) {
        GText text(g_key_file_get_value(keyFile, kGroup, *key, nullptr));
        if (!text) continue;
        const settings::Setting* setting = settings::findSetting(*key);
        if (setting != nullptr && setting->type == settings::Type::stringList) {
            // A list key's every text is a list, so it is never unreadable.
            parsed.values.insert_or_assign(*key, listOf(text.get()));
            continue;
        }
        const auto value = valueFromText(text.get());
        if (!value) {
            // Present all the same: it reads as false and 0.0, as a string would.
            parsed.values.insert_or_assign(*key, 0.0);
            parsed.unreadable.emplace_back(*key, text.get());
            continue;
        }
        parsed.values.insert_or_assign(*key, *value);
    }
    return parsed;
}

/// Writes the text to a temporary file in the folder, flushes it and renames it over the file.
/// Gives an empty string, or what went wrong.
std::string writeAtomically(const fs::path& path, std::string_view text) {
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return "cannot create a file in " + path.parent_path().string() + ": " + errnoText(errno);
    TemporaryFile temporary{fs::path(pattern)};
    if (!makePrivateFile(fd.get())) return errnoText(errno);
    giveToFolderOwner(fd.get(), path.parent_path());
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd.get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errnoText(errno);
        done += static_cast<std::size_t>(count);
    }
    if (::fsync(fd.get()) != 0) return errnoText(errno);
    if (!fd.close()) return errnoText(errno);
    if (::rename(pattern.c_str(), path.c_str()) != 0) return errnoText(errno);
    temporary.placed();
    // The rename itself reaches the disk with the folder.
    FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return {};
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return std::string(text, length);
}

/// Moves the file to `<name>.broken-<UTC time>` (with -2, -3 ... when taken), replacing
/// nothing. Gives the new path, or nullopt with errno set.
std::optional<fs::path> moveAside(const fs::path& path) {
    const std::string base = path.string() + ".broken-" + utcStamp();
    for (int variant = 1; variant <= kMaxBrokenNames; ++variant) {
        const std::string target = variant == 1 ? base : base + "-" + std::to_string(variant);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        // Filesystems without RENAME_NOREPLACE: a hard link never replaces either.
        if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
        if (::link(path.c_str(), target.c_str()) == 0) {
            ::unlink(path.c_str());
            return target;
        }
        if (errno == EEXIST) continue;
        return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

/// An exclusive flock on the lock file, held for the object's life.
class FileLock {
public:
    /// Gives an empty string when locked, or what went wrong.
    std::string acquire(const fs::path& path) {
        // Never through a link planted in the folder (as root, O_CREAT would make its target
        // anywhere), never waiting on whatever else stands there.
        fd_ = std::make_unique<FileDescriptor>(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!fd_->valid()) return "cannot open the lock file " + path.string() + ": " + errnoText(errno);
        struct stat info {};
        if (::fstat(fd_->get(), &info) != 0) return "cannot look at the lock file " + path.string() + ": " + errnoText(errno);
        if (!S_ISREG(info.st_mode)) return "the lock file " + path.string() + " is " + fileKindOf(info.st_mode) + "; remove it";
        giveToFolderOwner(fd_->get(), path.parent_path());
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (::flock(fd_->get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return "cannot lock " + path.string() + ": " + errnoText(errno);
            if (std::chrono::steady_clock::now() >= deadline)
                return "another process has held the lock " + path.string() + " for more than two seconds";
            std::this_thread::sleep_for(kLockRetry);
        }
        return {};
    }

private:
    // Closing the descriptor releases the lock.
    std::unique_ptr<FileDescriptor> fd_;
};


/// The key file a save starts from: the file as parsed, or an empty one where there is none or
/// it could not be parsed and was renamed aside (`renamedAside`; said through `diagnostics`).
/// nullopt when the file cannot be used now: unreadable, or unparsable and not to be renamed
/// aside (without the lock, or when renaming fails); said through `reportOnce`.
std::optional<KeyFile> keyFileToSave(const fs::path& path, const std::string& lockProblem, bool& renamedAside,
                                     const std::function<void(std::string)>& reportOnce,
                                     platform::Diagnostics& diagnostics,
                                     const std::function<std::string(std::string_view)>& afterwards) {
    const std::string where = path.string();
    FileContents file = readKeyFile(path);
    switch (file.status) {
    case ReadStatus::missing:
        return KeyFile(g_key_file_new());
    case ReadStatus::parsed:
        return std::move(file.keyFile);
    case ReadStatus::unreadable:
        reportOnce("The settings file " + where + " cannot be read (" + file.problem +
                   "). It is left as it is" + afterwards("; the settings hold only while the program runs until it can be read") + ".");
        return std::nullopt;
    case ReadStatus::unparsable:
        break;
    }
    if (!lockProblem.empty()) {
        reportOnce("The settings file " + where + " cannot be parsed (" + file.problem +
                   "). It is left as it is until it can be renamed aside (" + lockProblem + ").");
        return std::nullopt;
    }
    const auto aside = moveAside(path);
    if (!aside) {
        reportOnce("The settings file " + where + " cannot be parsed (" + file.problem + ") and cannot be renamed aside (" +
                   errnoText(errno) + "). It is left as it is" + afterwards("; the settings hold only while the program runs") + ".");
        return std::nullopt;
    }
    diagnostics.report("The settings file " + where + " cannot be parsed (" + file.problem + "). It was kept as " +
                       aside->string() + "; the settings start again from their defaults.");
    renamedAside = true;
    return KeyFile(g_key_file_new());
}

/// Applies the pending changes to the key file and to `values`, and writes the file. Gives an
/// empty string, or what went wrong.
std::string savePending(KeyFile& keyFile,
                        const std::map<std::string, std::optional<platform::DefaultsValue>, std::less<>>& pending,
                        platform::DefaultsMap& values, const fs::path& path) {
    for (const auto& [key, value] : pending) {
        if (value) {
            g_key_file_set_value(keyFile.get(), kGroup, key.c_str(), textFromValue(*value).c_str());
            values.insert_or_assign(key, *value);
        } else {
            removeEveryOccurrence(keyFile, key.c_str());
            values.erase(key);
        }
    }
    gsize length = 0;
    GText text(g_key_file_to_data(keyFile.get(), &length, nullptr));
    return writeAtomically(path, std::string_view(text.get(), length));
}

}  // namespace

bool isApplicationId(std::string_view text) {
    if (text.size() < 3 || text.size() > 255) return false;
    int labels = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view label = text.substr(start, dot - start);
        if (label.empty() || label.size() > 63) return false;
        if (std::isalpha(static_cast<unsigned char>(label.front())) == 0) return false;
        const bool allowed = std::all_of(label.begin(), label.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        });
        if (!allowed) return false;
        ++labels;
        start = dot + 1;
    }
    return labels >= 2;
}

SettingsFileInspection inspectSettingsFile(const fs::path& path) {
    SettingsFileInspection inspection;
    inspection.asidePath = path.string() + ".broken-" + utcStamp();
    FileContents file = readKeyFile(path);
    inspection.problem = file.problem;
    switch (file.status) {
    case ReadStatus::missing:
        inspection.state = SettingsFileInspection::State::missing;
        return inspection;
    case ReadStatus::unreadable:
        inspection.state = SettingsFileInspection::State::unreadable;
        return inspection;
    case ReadStatus::unparsable:
        inspection.state = SettingsFileInspection::State::unparsable;
        return inspection;
    case ReadStatus::parsed:
        break;
    }
    inspection.state = SettingsFileInspection::State::valid;
    ParsedSettings parsed = settingsOf(file.keyFile.get());
    inspection.unreadableValues = std::move(parsed.unreadable);
    inspection.values = std::move(parsed.values);
    GStrv groups(g_key_file_get_groups(file.keyFile.get(), nullptr));
    for (gchar** group = groups.get(); group != nullptr && *group != nullptr; ++group) inspection.groups.emplace_back(*group);
    return inspection;
}

fs::path settingsDirectory(const fs::path& configHome) { return configHome / "coastwheel"; }

fs::path settingsFile(const fs::path& configHome, std::string_view applicationId) {
    return settingsDirectory(configHome) / (std::string(applicationId) + std::string(kFileSuffix));
}

std::vector<std::string> existingDomains(const fs::path& configHome) {
    std::vector<std::string> domains;
    std::error_code error;
    fs::directory_iterator entries(settingsDirectory(configHome), error);
    if (error) return domains;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= kFileSuffix.size() || !name.ends_with(kFileSuffix)) continue;
        const std::string identifier = name.substr(0, name.size() - kFileSuffix.size());
        if (!isApplicationId(identifier)) continue;
        std::error_code kindError;
        if (!entry.is_regular_file(kindError)) continue;
        domains.push_back(identifier);
    }
    std::sort(domains.begin(), domains.end());
    return domains;
}

SettingsFileStore::SettingsFileStore(fs::path configHome, std::string applicationId,
                                     platform::Diagnostics& diagnostics, Holder holder)
    : directory_(settingsDirectory(configHome)),
      applicationId_(std::move(applicationId)),
      diagnostics_(diagnostics),
      holder_(holder) {
    if (!configHome.is_absolute())
        throw std::invalid_argument("the configuration folder \"" + configHome.string() + "\" is not an absolute path");
    if (!isApplicationId(applicationId_))
        throw std::invalid_argument("\"" + applicationId_ + "\" is not a bundle identifier such as org.example.App");
    if (auto loaded = loadAndSave()) values_.replace(std::move(*loaded));
}

bool SettingsFileStore::has(std::string_view key) const { return values_.find(key).has_value(); }

bool SettingsFileStore::readBool(std::string_view key) const { return values_.boolValue(key); }

float SettingsFileStore::readFloat(std::string_view key) const { return values_.floatValue(key); }

void SettingsFileStore::setBool(bool value, std::string_view key) { change(key, value); }

void SettingsFileStore::setFloat(float value, std::string_view key) { change(key, static_cast<double>(value)); }

void SettingsFileStore::setStringList(const settings::StringList& items, std::string_view key) { change(key, items); }

void SettingsFileStore::setValueForKey(platform::DefaultsValue value, std::string_view key) { change(key, value); }

void SettingsFileStore::remove(std::string_view key) { change(key, std::nullopt); }

bool SettingsFileStore::fileExists() const {
    std::error_code error;
    return fs::is_regular_file(filePath(), error);
}

void SettingsFileStore::change(std::string_view key, std::optional<platform::DefaultsValue> value) {
    if (value) values_.set(key, *value);
    else values_.remove(key);
    if (!isStorableKey(key)) {
        report("The setting \"" + std::string(key) +
               "\" cannot be saved: a key is 1 to 255 letters, digits, '_', '-' or '.'." +
               afterwards(" It holds only while the program runs."));
        return;
    }
    pending_.insert_or_assign(std::string(key), value);
    loadAndSave();
}

void SettingsFileStore::writeDefaults(std::span<const platform::DefaultSetting> defaults) {
    for (const platform::DefaultSetting& setting : defaults) {
        if (!isStorableKey(setting.key)) continue;
        // The store holds numbers as doubles; a default comes as a Boolean or a float.
        if (const auto* flag = std::get_if<bool>(&setting.value))
            firstRunDefaults_.emplace_back(std::string(setting.key), *flag);
        else
            firstRunDefaults_.emplace_back(std::string(setting.key), static_cast<double>(std::get<float>(setting.value)));
    }
    // Decided under the lock on the file as it is then (loadAndSave).
    synchronize();
    if (firstRunDefaults_.empty()) return;
    // The file could not be locked or read: decided on what this process holds, and saved later.
    std::vector<std::pair<std::string, platform::DefaultsValue>> left;
    left.swap(firstRunDefaults_);
    for (const auto& [key, value] : left)
        if (!values_.find(key)) change(key, value);
}

void SettingsFileStore::addDefaultsWhereAbsent(const platform::DefaultsMap& stored) {
    for (const auto& [key, value] : firstRunDefaults_)
        if (!stored.contains(key) && !pending_.contains(key)) pending_.emplace(key, value);
    firstRunDefaults_.clear();
}

bool SettingsFileStore::synchronize() {
    auto loaded = loadAndSave();
    if (!loaded) return false;
    // Changes that could not be saved still hold in memory.
    for (const auto& [key, value] : pending_) {
        if (value) loaded->insert_or_assign(key, *value);
        else loaded->erase(key);
    }
    values_.replace(std::move(*loaded));
    return pending_.empty();
}

std::optional<platform::DefaultsMap> SettingsFileStore::loadAndSave() {
    const fs::path path = filePath();
    const std::string where = path.string();
    std::error_code error;
    const bool folderExists = fs::is_directory(directory_, error);
    const bool changes = !pending_.empty() || !firstRunDefaults_.empty();
    if (!folderExists && !changes) return platform::DefaultsMap{};
    if (!folderExists) {
        if (const std::string problem = makePrivateFolders(directory_); !problem.empty()) {
            report("The settings cannot be saved: the folder " + directory_.string() + " cannot be made (" + problem +
                   ")." + afterwards(" They are kept while the program runs, and saving is tried again at the next change."));
            return std::nullopt;
        }
    }

    // A folder we may not write is still read; without pending changes no lock is needed, as
    // every writer replaces the file in one rename.
    FileLock lock;
    const std::string lockProblem = lock.acquire(directory_ / (applicationId_ + ".lock"));
    if (!lockProblem.empty() && changes) {
        report("The settings cannot be saved to " + where + ": " + lockProblem +
               "." + afterwards(" They are kept while the program runs, and saving is tried again at the next change."));
    }
    const bool locked = lockProblem.empty();

    bool renamedAside = false;
    std::optional<KeyFile> keyFile = keyFileToSave(
        path, lockProblem, renamedAside, [this](std::string message) { report(std::move(message)); }, diagnostics_,
        [this](std::string_view clause) { return afterwards(clause); });
    if (!keyFile) return std::nullopt;
    if (renamedAside) {
        // What this process holds is the best there is now: it is written back whole. Held by
        // name: the range of a for loop does not keep a temporary shared_ptr alive.
        const auto held = values_.load();
        for (const auto& [key, value] : *held)
            if (isStorableKey(key) && !pending_.contains(key)) pending_.emplace(key, value);
    }

    ParsedSettings parsed = settingsOf(keyFile->get());
    if (locked) addDefaultsWhereAbsent(parsed.values);
    reportUnreadableValues(parsed.unreadable, where);
    if (pending_.empty() || !locked) {
        if (locked) failureReported_ = false;
        return std::move(parsed.values);
    }
    if (const std::string problem = savePending(*keyFile, pending_, parsed.values, path); !problem.empty()) {
        report("The settings cannot be saved to " + where + ": " + problem +
               "." + afterwards(" They are kept while the program runs, and saving is tried again at the next change."));
        return std::move(parsed.values);
    }
    pending_.clear();
    failureReported_ = false;
    return std::move(parsed.values);
}

void SettingsFileStore::reportUnreadableValues(const std::vector<std::pair<std::string, std::string>>& unreadable,
                                               const std::string& where) {
    for (const auto& [key, text] : unreadable) {
        if (pending_.contains(key)) continue;
        const std::string seen = key + "=" + text;
        if (unreadableReported_.contains(seen)) continue;
        unreadableReported_.insert(seen);
        diagnostics_.report("The setting \"" + key + "\" in " + where + " holds \"" + text +
                            "\", which is neither true/false nor a number; it reads as false or 0 until it is corrected.");
    }
}

std::string SettingsFileStore::afterwards(std::string_view whileRunning) const {
    return holder_ == Holder::runningProgram ? std::string(whileRunning) : std::string();
}

void SettingsFileStore::report(std::string message) {
    if (failureReported_) return;
    failureReported_ = true;
    diagnostics_.report(message);
}

}  // namespace coastwheel::linux_platform
