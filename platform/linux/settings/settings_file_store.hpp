#pragma once
// The settings subsystem (this folder): the store behind every deliverable's settings domain.
//
// The settings domain of one deliverable on Linux: a key file per application id,
// `$XDG_CONFIG_HOME/coastwheel/<application id>.conf` (by default under `~/.config`).
//
// The file is a GLib key file (the desktop's own INI dialect, the one of `.desktop` files), so
// it can be edited by hand and keeps comments and anything else it holds when the program
// writes it. The settings are the keys of its group "[Settings]":
//
//   [Settings]
//   decelerationspeed=100
//   useinertialscrolling=true
//
// Booleans are written true/false and numbers as the shortest decimal that reads back the same
// (the float's when the value is one). Every text is read by the same rules, whatever the key:
// true/false (also yes/no, on/off) is a Boolean, a decimal such as 1, -3.5 or 1e3 a number.
// A value of the other type than its key's stays in the file and is read by the usual typed
// reads (a number is true when not zero; true is 1.0). A text that is neither still counts as
// a value (present, false, 0.0), is reported once and is never changed by the program.
// The one exception is a key that the settings table gives as a list (excludeddevices,
// excludedapplications): its text is always a list, items ended by ';' as GLib writes lists
// (settings/string_list.hpp), as in `excludedapplications=org.blender.Blender;firefox;`; an item
// with a control character is left out. Older programs take it for a text that is neither and keep it.
// Keys the program does not know, other groups and comments are kept as they are.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/application.hpp"
#include "platform/defaults_values.hpp"
#include "platform/settings_store.hpp"

namespace coastwheel::linux_platform {

/// Whether the text can name a settings domain and a D-Bus name: 3 to 255 characters, two or
/// more labels separated by single dots, each label 1 to 63 characters of A-Z, a-z, 0-9 and
/// '-' that starts with a letter. No slash, no "..", nothing that could name another path.
bool isApplicationId(std::string_view text);

/// The group of the file that holds the settings.
inline constexpr const char* kSettingsGroup = "Settings";

/// `<configHome>/coastwheel`, the folder of every domain.
std::filesystem::path settingsDirectory(const std::filesystem::path& configHome);

/// `<configHome>/coastwheel/<application id>.conf`, the file of one domain.
std::filesystem::path settingsFile(const std::filesystem::path& configHome, std::string_view applicationId);

/// The application ids that have a settings file in the folder, in byte order; empty when
/// the folder does not exist or cannot be read.
std::vector<std::string> existingDomains(const std::filesystem::path& configHome);

/// What a look at a settings file found, without changing anything (for --doctor).
struct SettingsFileInspection {
    enum class State { missing, valid, unreadable, unparsable };
    State state = State::missing;
    /// Why the file cannot be read or parsed; empty otherwise.
    std::string problem;
    /// Keys whose text is neither a Boolean nor a number, with that text.
    std::vector<std::pair<std::string, std::string>> unreadableValues;
    /// Every value as the store reads it (an unreadable one as 0).
    platform::DefaultsMap values;
    /// The names of the file's groups, in file order; the settings are those of "Settings".
    std::vector<std::string> groups;
    /// Where the store would rename an unparsable file now.
    std::filesystem::path asidePath;
};

/// Reads and parses the file by the store's own rules; never writes, locks or renames.
SettingsFileInspection inspectSettingsFile(const std::filesystem::path& path);

/// A SettingsStore over the key file of one domain.
///
/// Reads come from a snapshot in memory, from any thread, without waiting. Writes and
/// synchronize() belong to one thread (the main thread). Each write is saved at once: under an
/// flock on `<application id>.lock` beside the file, the file is read again, only the keys
/// this process changed since its last successful save are applied to it, and the result is
/// written to a temporary file in the same folder, flushed to disk and renamed over the file.
/// Another process that writes other keys in between loses nothing.
///
/// The file is opened without following a symbolic link and without waiting (a named pipe or a
/// device in its place is reported as unreadable, never read); so is the lock file. Folders it
/// makes are private to their owner whatever the umask; run as root in another user's folder,
/// what it makes there belongs to that user.
///
/// Failures are reported through the diagnostics, once until the store works again:
/// - a file that cannot be parsed is renamed aside to `<name>.broken-<UTC time>` (never
///   over an existing file) and the domain starts empty, so first-run defaults are written;
/// - a folder or file that cannot be written (missing rights, full disk, the lock held for
///   more than two seconds) keeps the values in memory and the save is tried again at the next
///   write or synchronize.
class SettingsFileStore final : public platform::SettingsStore {
public:
    /// Loads the domain. Throws std::invalid_argument when the identifier is not one
    /// (isApplicationId) or configHome is not absolute; a file that cannot be read is
    /// reported and the domain starts empty.
    /// Who holds the store: a program that keeps its values in memory while it runs, or one
    /// command that ends after its change (its messages then promise no later save).
    enum class Holder { runningProgram, oneCommand };

    SettingsFileStore(std::filesystem::path configHome, std::string applicationId,
                      platform::Diagnostics& diagnostics, Holder holder = Holder::runningProgram);
    SettingsFileStore(const SettingsFileStore&) = delete;
    SettingsFileStore& operator=(const SettingsFileStore&) = delete;

    bool has(std::string_view key) const override;
    bool readBool(std::string_view key) const override;
    float readFloat(std::string_view key) const override;
    void setBool(bool value, std::string_view key) override;
    void setFloat(float value, std::string_view key) override;
    void setStringList(const settings::StringList& items, std::string_view key) override;
    void remove(std::string_view key) override;
    /// Under the lock, on the file as read then: a key another process wrote since this store
    /// read the file keeps that value. Without the lock or a readable file, decided on the values
    /// in memory and saved with the next save that works.
    void writeDefaults(std::span<const platform::DefaultSetting> defaults) override;
    /// Saves what is not saved yet and takes in what the file holds now. False when the file
    /// could not be read or the changes could not be saved (they stay pending).
    bool synchronize() override;
    const platform::DefaultsSnapshot& values() const override { return values_; }

    /// Stores a number as given, without narrowing it to a float (the defaults tool).
    void setValueForKey(platform::DefaultsValue value, std::string_view key);
    /// The value in memory; nullopt when the key has none.
    std::optional<platform::DefaultsValue> valueForKey(std::string_view key) const { return values_.find(key); }
    /// Every key and value in memory.
    std::shared_ptr<const platform::DefaultsMap> contents() const { return values_.load(); }
    /// Whether the domain's file exists now.
    bool fileExists() const;
    std::filesystem::path filePath() const { return directory_ / (applicationId_ + ".conf"); }
    /// Whether changes wait for a save that has failed so far.
    bool hasUnsavedChanges() const { return !pending_.empty(); }

private:
    /// Takes the lock, reads the file, applies pending changes and saves them. Gives what the
    /// file holds afterwards, or nullopt when it could not be read (reported).
    std::optional<platform::DefaultsMap> loadAndSave();
    void change(std::string_view key, std::optional<platform::DefaultsValue> value);
    /// Turns the first-run defaults of keys the stored domain lacks into pending changes.
    void addDefaultsWhereAbsent(const platform::DefaultsMap& stored);
    /// Says once per key and text that a value is neither a Boolean nor a number.
    void reportUnreadableValues(const std::vector<std::pair<std::string, std::string>>& unreadable,
                                const std::string& where);
    void report(std::string message);
    /// What a failure leaves for later, as its message ends: `whileRunning` for a running
    /// program, nothing for one command.
    std::string afterwards(std::string_view whileRunning) const;

    std::filesystem::path directory_;
    std::string applicationId_;
    platform::Diagnostics& diagnostics_;
    Holder holder_;
    platform::DefaultsSnapshot values_;
    /// This process's changes not saved yet; nullopt is a removal.
    std::map<std::string, std::optional<platform::DefaultsValue>, std::less<>> pending_;
    /// First-run defaults not yet decided on the file (writeDefaults).
    std::vector<std::pair<std::string, platform::DefaultsValue>> firstRunDefaults_;
    /// A failure is said once until a save or load succeeds again.
    bool failureReported_ = false;
    /// Unreadable texts already reported, as "key=text".
    std::set<std::string, std::less<>> unreadableReported_;
};

}  // namespace coastwheel::linux_platform
