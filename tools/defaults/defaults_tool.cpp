#include "tools/defaults/defaults_tool.hpp"

#include <ostream>
#include <stdexcept>
#include <vector>

#include "app/settings_schema.hpp"
#include "builds/features.hpp"
#include "platform/linux/settings/settings_file_store.hpp"

namespace coastwheel::defaults_tool {

namespace {

constexpr const char* kProgram = "coastwheel-defaults";

/// Store reports go to the error stream, each on a line of its own.
class StreamDiagnostics final : public platform::Diagnostics {
public:
    explicit StreamDiagnostics(std::ostream& err) : err_(err) {}
    void report(const std::string& message) override { err_ << kProgram << ": " << message << '\n'; }

private:
    std::ostream& err_;
};

std::string knownKeys() {
    std::string list;
    for (const auto& key : settingKeys()) {
        if (!list.empty()) list += ", ";
        list += key.key;
    }
    return list;
}

int usageError(std::ostream& err, const std::string& message) {
    err << kProgram << ": " << message << "\nRun " << kProgram << " --help for the usage.\n";
    return kUsage;
}

/// The value as the program reads it: a known key by its type, any other as stored.
std::string shownValue(std::string_view key, const platform::DefaultsValue& value) {
    const auto type = settingType(key);
    if (!type) return formatSettingValue(value);
    switch (*type) {
    case SettingType::boolean:
        return formatSettingValue(platform::boolFromValue(value));
    case SettingType::number:
        // As stored, so that 0.1 shows as 0.1; the program reads it as the nearest float.
        if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "1" : "0";
        return formatSettingValue(value);
    }
    return formatSettingValue(value);
}

/// Saves, then tells a running program; the message says what happened when no one was told.
int saveAndAnnounce(linux_platform::SettingsFileStore& store, const std::string& domain,
                    const Environment& environment, std::ostream& err) {
    if (!store.synchronize() || store.hasUnsavedChanges()) {
        err << kProgram << ": the change to " << domain << " could not be saved to " << store.filePath().string()
            << "; nothing was changed.\n";
        return kMissing;
    }
    const std::string problem = environment.announce ? environment.announce(domain) : "no way to reach it";
    if (!problem.empty())
        err << kProgram << ": the change is saved, but a running program could not be told (" << problem
            << "); it will see the change at its next start.\n";
    return kSuccess;
}

}  // namespace

std::string usageText(const std::string& program) {
    std::string text = "usage: " + program + " read DOMAIN [KEY]\n" +
                       "       " + program + " write DOMAIN KEY VALUE\n" +
                       "       " + program + " delete DOMAIN KEY\n" +
                       "       " + program + " list\n"
                       "\n"
                       "Reads and edits the settings of a Coastwheel program, the way the program reads them,\n"
                       "and tells the running program of each change.\n"
                       "\n"
                       "DOMAIN is a bundle identifier: " +
                       builds::full.bundleIdentifier + ", " +
                       builds::standard.bundleIdentifier + " or " +
                       builds::basic.bundleIdentifier +
                       ".\n"
                       "VALUE is true or false for a switch, a decimal number such as 100 or -3.5 otherwise.\n"
                       "\n"
                       "Settings:\n";
    for (const auto& key : settingKeys()) {
        text += "  ";
        text += key.key;
        text += key.type == SettingType::boolean ? " (true/false): " : " (number): ";
        text += key.meaning;
        text += '\n';
    }
    text += "\nExit status: 0 on success, 1 when a key or domain has no value or a change cannot be saved,\n"
            "2 for bad usage.\n";
    return text;
}

int run(std::span<const std::string> arguments, const Environment& environment, std::ostream& out,
        std::ostream& err) {
    if (arguments.empty()) return usageError(err, "a command is missing: read, write, delete or list.");
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << usageText(kProgram);
        return kSuccess;
    }
    const auto expect = [&](std::size_t least, std::size_t most, const char* form) -> bool {
        if (arguments.size() >= least && arguments.size() <= most) return true;
        usageError(err, std::string(arguments.size() < least ? "too few" : "too many") + " arguments; the form is: " + kProgram +
                            " " + form);
        return false;
    };
    if (command == "list") {
        if (!expect(1, 1, "list")) return kUsage;
    } else if (command == "read") {
        if (!expect(2, 3, "read DOMAIN [KEY]")) return kUsage;
    } else if (command == "write") {
        if (!expect(4, 4, "write DOMAIN KEY VALUE")) return kUsage;
    } else if (command == "delete") {
        if (!expect(3, 3, "delete DOMAIN KEY")) return kUsage;
    } else {
        return usageError(err, "unknown command \"" + command + "\"; the commands are read, write, delete and list.");
    }

    if (environment.configHome.empty() || !environment.configHome.is_absolute()) {
        err << kProgram << ": the configuration folder is unknown: set HOME or XDG_CONFIG_HOME to an absolute path.\n";
        return kMissing;
    }
    if (command == "list") {
        for (const auto& domain : linux_platform::existingDomains(environment.configHome)) out << domain << '\n';
        return kSuccess;
    }

    const std::string& domain = arguments[1];
    if (!linux_platform::isBundleIdentifier(domain))
        return usageError(err, "\"" + domain +
                                   "\" is not a domain: a bundle identifier is two or more labels of letters, digits "
                                   "and '-', each starting with a letter, separated by dots (such as " +
                                   builds::full.bundleIdentifier + ").");
    StreamDiagnostics diagnostics(err);
    linux_platform::SettingsFileStore store(environment.configHome, domain, diagnostics);

    if (command == "read") {
        // The store has said why; an empty answer with success would read as an empty domain.
        if (linux_platform::inspectSettingsFile(store.filePath()).state ==
            linux_platform::SettingsFileInspection::State::unreadable) {
            err << kProgram << ": nothing was read from " << domain << ": its file cannot be read.\n";
            return kMissing;
        }
        if (arguments.size() == 2) {
            if (!store.fileExists()) {
                err << kProgram << ": the domain " << domain << " has no settings yet (no file "
                    << store.filePath().string() << ").\n";
                return kMissing;
            }
            // Held by name: the range of a for loop does not keep a temporary shared_ptr alive.
            const auto contents = store.contents();
            for (const auto& [key, value] : *contents) out << key << " = " << shownValue(key, value) << '\n';
            return kSuccess;
        }
        const std::string& key = arguments[2];
        const auto value = store.valueForKey(key);
        if (value) {
            out << shownValue(key, *value) << '\n';
            return kSuccess;
        }
        if (!settingType(key))
            return usageError(err, "unknown setting \"" + key + "\"; known settings: " + knownKeys());
        err << kProgram << ": " << key << " has no value in " << domain << ".\n";
        return kMissing;
    }

    const std::string& key = arguments[2];
    if (command == "write") {
        platform::DefaultsValue value;
        try {
            value = parseSettingValue(key, arguments[3]);
        } catch (const SettingError& error) {
            return usageError(err, error.what());
        }
        store.setValueForKey(value, key);
        return saveAndAnnounce(store, domain, environment, err);
    }

    // delete: any key the domain holds, so that stray keys can be cleaned up too.
    if (!store.has(key)) {
        if (!settingType(key)) return usageError(err, "unknown setting \"" + key + "\"; known settings: " + knownKeys());
        err << kProgram << ": " << key << " has no value in " << domain << "; nothing to delete.\n";
        return kMissing;
    }
    store.remove(key);
    return saveAndAnnounce(store, domain, environment, err);
}

}  // namespace coastwheel::defaults_tool
