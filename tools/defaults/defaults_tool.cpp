/*
 * Carries out one command on one settings domain and gives an exit status. run finds the command
 * in a table, checks the argument count, then the domain, then the configuration folder, and calls
 * the handler last, so handlers index their arguments and use the deliverable without checking
 * again. Reading and deleting look at the file through inspect first; writing and deleting change
 * it through a store and end in saveAndAnnounce. Results go to `out`, while errors and remarks go
 * to `err`, so the output holds nothing but the values or names asked for.
 */
#include "tools/defaults/defaults_tool.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/settings_schema.hpp"
#include "builds/features.hpp"
#include "platform/linux/settings/settings_file_store.hpp"
#include "settings/near_miss.hpp"

namespace coastwheel::defaults_tool {

namespace {

constexpr const char* kProgram = "coastwheel-defaults";

/// The deliverables, each naming its own domain.
constexpr std::array<const builds::FeatureSet*, 3> kDeliverables{
    &builds::full, &builds::standard, &builds::basic};

/// Store reports go to the error stream, each on a line of its own.
class StreamDiagnostics final : public platform::Diagnostics {
public:
    // Keeps a reference, so the stream must outlive this object. The handlers declare it before
    // the store they pass it to, which makes it outlive the store as well.
    explicit StreamDiagnostics(std::ostream& err) : err_(err) {}
    void report(const std::string& message) override { err_ << kProgram << ": " << message << '\n'; }

private:
    std::ostream& err_;
};

// Gives back the status so that a caller can report and leave in one return statement.
int usageError(std::ostream& err, const std::string& message) {
    err << kProgram << ": " << message << "\nRun " << kProgram << " --help for the usage.\n";
    return kUsage;
}

/// "A, B and C".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item gets " and ", the ones between a comma: with three items, i = 1 adds ", "
        // and i = 2 adds " and ". Two items give "A and B", a single one stands alone.
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::string domainList() {
    std::vector<std::string> domains;
    for (const builds::FeatureSet* features : kDeliverables)
        domains.push_back(std::string(features->applicationId) + " (" + features->executableName + ")");
    return listed(domains);
}

// The match is exact, letter case included. Null means that no deliverable has this domain; run
// turns that into a usage error before a handler can see it.
const builds::FeatureSet* deliverableOf(std::string_view domain) {
    for (const builds::FeatureSet* features : kDeliverables)
        if (domain == features->applicationId) return features;
    return nullptr;
}

/// Why a domain is none of the deliverables', with the one it is a slip of.
std::string domainProblem(const std::string& domain) {
    // The form is checked first, so a near miss is looked for only among names that could be a
    // domain at all.
    if (!linux_platform::isApplicationId(domain))
        return "\"" + domain +
               "\" is not a domain: a bundle identifier is two or more labels of letters, digits and '-', each "
               "starting with a letter, separated by dots. The domains are " +
               domainList() + ".";
    std::vector<std::string_view> names;
    for (const builds::FeatureSet* features : kDeliverables) names.emplace_back(features->applicationId);
    std::string message = "unknown domain \"" + domain + "\"";
    if (const auto near = settings::nearMiss(domain, names)) message += "; did you mean " + *near + "?";
    else message += ".";
    return message + " The domains are " + domainList() + ".";
}

/// The deliverables that read a setting, when not all of them do: " (coastwheel only)".
std::string readersNote(const settings::Setting& setting) {
    // The result goes inside the brackets usageText opens after the type, hence the leading comma:
    // ", A only" for one reader, ", A and B" for two.
    std::vector<std::string> readers;
    for (const builds::FeatureSet* features : kDeliverables)
        if (settings::readBy(*features, setting)) readers.emplace_back(features->executableName);
    if (readers.size() == kDeliverables.size()) return {};
    return ", " + listed(readers) + (readers.size() == 1 ? " only" : "");
}

/// Why a key is not one this deliverable reads; empty when it is.
std::string keyProblem(const builds::FeatureSet& features, const std::string& key) {
    // Tells three cases apart: a key no setting has, a key this deliverable reads, and a key that
    // only others read. readKey relies on an empty result to mean that findSetting finds the key.
    const std::vector<const settings::Setting*> known = settingsReadBy(features);
    const settings::Setting* setting = settings::findSetting(key);
    // Has to come before readBy, which is given the dereferenced setting.
    if (setting == nullptr) return unknownSettingMessage(key, known, features.applicationId);
    if (settings::readBy(features, *setting)) return {};
    std::vector<std::string> readers;
    for (const builds::FeatureSet* other : kDeliverables)
        if (settings::readBy(*other, *setting)) readers.emplace_back(other->executableName);
    std::string message = "setting \"" + key + "\" is not read by " + features.displayName + " (" +
                          features.applicationId + "), only by " + listed(readers) + "; the known settings of " +
                          features.applicationId + ": ";
    for (std::size_t i = 0; i < known.size(); ++i) message += (i == 0 ? "" : ", ") + std::string(known[i]->key);
    return message;
}

/// The value as the program reads it: a known key by its type, any other as stored.
std::string shownValue(std::string_view key, const platform::DefaultsValue& value) {
    const auto type = settingType(key);
    // A key without a known type can still be in the file, and is shown without conversion.
    if (!type) return formatSettingValue(value);
    switch (*type) {
    case SettingType::boolean:
        // Converted first, so a switch stored in another form shows as the boolean the program
        // gets from it.
        return formatSettingValue(platform::boolFromValue(value));
    case SettingType::number:
        // As stored, so that 0.1 shows as 0.1; the program reads it as the nearest float.
        if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "1" : "0";
        return formatSettingValue(value);
    case SettingType::stringList:
        return formatSettingValue(platform::stringListFromValue(value));
    }
    // Reached only for a type that has no case above.
    return formatSettingValue(value);
}

/// Saves, then tells a running program; the message says what happened when no one was told.
int saveAndAnnounce(linux_platform::SettingsFileStore& store, const std::string& domain,
                    const Environment& environment, std::ostream& err) {
    // Both must hold: the store reports success and has no change left waiting. Otherwise the
    // command fails here, and no running program is told of a change that is not in the file.
    if (!store.synchronize() || store.hasUnsavedChanges()) {
        err << kProgram << ": the change to " << domain << " could not be saved to " << store.filePath().string()
            << "; nothing was changed.\n";
        return kMissing;
    }
    // The callback may be unset, and calling an empty std::function throws, so that case becomes a
    // problem text of its own.
    const std::string problem = environment.announce ? environment.announce(domain) : "no way to reach it";
    if (!problem.empty())
        err << kProgram << ": the change is saved, but a running program could not be told (" << problem
            << "); it will see the change at its next start.\n";
    // Still a success when the announcement failed, since the change is in the file by then.
    return kSuccess;
}

/// Looks at the domain's file without changing anything. False, said on `err`, when it cannot be
/// read or parsed; a file that is not there is no error.
bool inspect(const std::filesystem::path& file, const std::string& domain, linux_platform::SettingsFileInspection& inspection,
             std::ostream& err) {
    using State = linux_platform::SettingsFileInspection::State;
    // The caller's object is filled even when the result is false. A missing file passes as true,
    // and the callers look at the state themselves.
    inspection = linux_platform::inspectSettingsFile(file);
    if (inspection.state == State::unreadable) {
        err << kProgram << ": nothing was read from " << domain << ": " << file.string() << " cannot be read ("
            << inspection.problem << ").\n";
        return false;
    }
    if (inspection.state == State::unparsable) {
        err << kProgram << ": nothing was read from " << domain << ": " << file.string() << " cannot be parsed ("
            << inspection.problem << "). It is left as it is; the program's next start keeps it aside and starts "
            << "from the defaults. Correct it by hand, or keep it aside now: mv " << file.string() << " "
            << inspection.asidePath.string() << "\n";
        return false;
    }
    // A value that cannot be understood is a remark, not a failure: the command goes on and can
    // still read or delete other keys.
    for (const auto& [key, text] : inspection.unreadableValues)
        err << kProgram << ": the setting \"" << key << "\" in " << file.string() << " holds \"" << text
            << "\", which is neither true/false nor a number; it reads as false or 0 until it is corrected.\n";
    return true;
}

/// The values a deliverable uses on a system where its domain has no file yet.
platform::DefaultsMap defaultsOf(const builds::FeatureSet& features) {
    platform::DefaultsMap values;
    // Goes through the settings this deliverable reads, so a fresh domain never lists a key that
    // belongs to another program alone.
    for (const settings::Setting* setting : settingsReadBy(features)) values.emplace(setting->key, defaultValue(*setting));
    return values;
}

/// Every value of the domain, or on a fresh system the defaults its program uses.
int readDomain(const builds::FeatureSet& features, const linux_platform::SettingsFileInspection& inspection,
               const std::string& freshNote, std::ostream& out, std::ostream& err) {
    if (inspection.state == linux_platform::SettingsFileInspection::State::missing) {
        // freshNote breaks off after "the program uses ", and this text completes the sentence.
        // readKey ends the same note with "this default.".
        err << freshNote << "these defaults, and its first start writes those it keeps in the file.\n";
        for (const auto& [key, value] : defaultsOf(features)) out << key << " = " << shownValue(key, value) << '\n';
        return kSuccess;
    }
    // Shows what the file holds, including keys the program does not read. Settings without a
    // stored value are not filled in from the defaults here.
    for (const auto& [key, value] : inspection.values) out << key << " = " << shownValue(key, value) << '\n';
    return kSuccess;
}

/// One key's value, or what the program uses where the domain holds none.
int readKey(const builds::FeatureSet& features, const std::string& domain, const std::string& key,
            const linux_platform::SettingsFileInspection& inspection, const std::string& freshNote, std::ostream& out,
            std::ostream& err) {
    // The stored value comes before the check of the key, so a stray key can still be read, with a
    // remark on `err` and a success status.
    if (const auto value = inspection.values.find(key); value != inspection.values.end()) {
        // Shown whatever the key: the file holds it. A key the program skips is said so.
        if (const std::string problem = keyProblem(features, key); !problem.empty())
            err << kProgram << ": " << domain << " holds " << key << ", but " << features.displayName
                << " does not read it.\n";
        out << shownValue(key, value->second) << '\n';
        return kSuccess;
    }
    // From here on the key is known and read by this deliverable, which is what allows
    // findSetting's result to be dereferenced without a null test.
    if (const std::string problem = keyProblem(features, key); !problem.empty()) return usageError(err, problem);
    const settings::Setting& setting = *settings::findSetting(key);
    // The status depends on the file: with no file at all the default is printed as a success,
    // while a file that lacks the key prints nothing to `out` and gives kMissing.
    if (inspection.state == linux_platform::SettingsFileInspection::State::missing) {
        err << freshNote << "this default.\n";
        out << settings::defaultText(setting) << '\n';
        return kSuccess;
    }
    // This setting has no default of its own to name: without a value it takes that of another
    // key, so the message points there.
    if (setting.absentFollows != nullptr) {
        err << kProgram << ": " << key << " has no value in " << domain << "; the program uses the value of "
            << setting.absentFollows << ".\n";
        return kMissing;
    }
    // The wording separates a default that the next start stores in the file from one that is
    // merely used while the key is absent. An empty list is written as "none".
    err << kProgram << ": " << key << " has no value in " << domain << "; "
        << (setting.defaultKind == settings::DefaultKind::writtenAtFirstRun
                ? "the program's next start writes its default, " + settings::defaultText(setting)
                : "the program uses its default, " +
                      (setting.type == SettingType::stringList ? std::string("none") : settings::defaultText(setting)))
        << ".\n";
    return kMissing;
}

// The command table guarantees two or three arguments and a deliverable that is not null.
int read(std::span<const std::string> arguments, const builds::FeatureSet* features, const Environment& environment,
         std::ostream& out, std::ostream& err) {
    const std::string& domain = arguments[1];
    const std::filesystem::path file = linux_platform::settingsFile(environment.configHome, domain);
    linux_platform::SettingsFileInspection inspection;
    if (!inspect(file, domain, inspection, err)) return kMissing;
    const std::string freshNote = std::string(kProgram) + ": " + domain + " has no settings yet (no file " +
                                  file.string() + "); the program uses ";
    // Two arguments are the command and the domain, so without a key the whole domain is shown.
    if (arguments.size() == 2) return readDomain(*features, inspection, freshNote, out, err);
    return readKey(*features, domain, arguments[2], inspection, freshNote, out, err);
}

int write(std::span<const std::string> arguments, const builds::FeatureSet* features, const Environment& environment,
          std::ostream& /*out*/, std::ostream& err) {
    const std::string& domain = arguments[1];
    const std::string& key = arguments[2];
    // The key and then the value are checked before a store exists, so a refused one cannot reach
    // the file. The key goes first because parsing the value depends on it.
    if (const std::string problem = keyProblem(*features, key); !problem.empty()) return usageError(err, problem);
    platform::DefaultsValue value;
    try {
        value = parseSettingValue(key, arguments[3]);
    } catch (const SettingError& error) {
        return usageError(err, error.what());
    }
    StreamDiagnostics diagnostics(err);
    linux_platform::SettingsFileStore store(environment.configHome, domain, diagnostics,
                                            linux_platform::SettingsFileStore::Holder::oneCommand);
    // Hands the change to the store; whether it reached the file is decided in saveAndAnnounce.
    store.setValueForKey(value, key);
    return saveAndAnnounce(store, domain, environment, err);
}

int remove(std::span<const std::string> arguments, const builds::FeatureSet* features, const Environment& environment,
           std::ostream& /*out*/, std::ostream& err) {
    const std::string& domain = arguments[1];
    const std::string& key = arguments[2];
    // Looked at first: a file that cannot be read or parsed is left exactly as it is.
    const std::filesystem::path file = linux_platform::settingsFile(environment.configHome, domain);
    linux_platform::SettingsFileInspection inspection;
    if (!inspect(file, domain, inspection, err)) return kMissing;
    // Any key the domain holds, so that stray keys can be cleaned up too.
    if (!inspection.values.contains(key)) {
        // An absent key ends in one of two ways: one this deliverable does not read is bad usage,
        // status 2, and one it reads but that has no value gives status 1. A key that is present
        // skips this check altogether.
        if (const std::string problem = keyProblem(*features, key); !problem.empty()) return usageError(err, problem);
        err << kProgram << ": " << key << " has no value in " << domain << "; nothing to delete.\n";
        return kMissing;
    }
    StreamDiagnostics diagnostics(err);
    linux_platform::SettingsFileStore store(environment.configHome, domain, diagnostics,
                                            linux_platform::SettingsFileStore::Holder::oneCommand);
    store.remove(key);
    return saveAndAnnounce(store, domain, environment, err);
}

// Names the domains found in the configuration folder, without comparing them with the
// deliverables. Finding none is still a success: `out` stays empty and the hint goes to `err`.
int list(std::span<const std::string> /*arguments*/, const builds::FeatureSet* /*features*/, const Environment& environment,
         std::ostream& out, std::ostream& err) {
    const auto domains = linux_platform::existingDomains(environment.configHome);
    for (const auto& domain : domains) out << domain << '\n';
    if (domains.empty())
        err << kProgram << ": no program has saved settings in " << linux_platform::settingsDirectory(environment.configHome).string()
            << " yet. The domains are " << domainList() << "; \"" << kProgram
            << " read DOMAIN\" shows the defaults a program uses.\n";
    return kSuccess;
}

/// A command: how many arguments it takes (its own name among them), its form for a usage
/// error, whether the second names a domain, and what runs it.
struct Command {
    const char* name;
    // Both limits are inclusive and count the command's own name, so "read DOMAIN KEY" is 3.
    std::size_t leastArguments;
    std::size_t mostArguments;
    const char* form;
    bool takesDomain;
    // `features` is null for a command that takes no domain, so such a handler must not use it.
    int (*run)(std::span<const std::string> arguments, const builds::FeatureSet* features, const Environment& environment,
               std::ostream& out, std::ostream& err);
};

// The least count is what keeps a handler's indexing in range: write uses arguments[3] and so
// needs 4. A new command also has to be added to usageText and to the messages in run that name
// the commands.
constexpr Command kCommands[] = {
    {"list", 1, 1, "list", false, list},
    {"read", 2, 3, "read DOMAIN [KEY]", true, read},
    {"write", 4, 4, "write DOMAIN KEY VALUE", true, write},
    {"delete", 3, 3, "delete DOMAIN KEY", true, remove},
};

// The result points into the static table and stays valid for the whole run; null means an unknown
// command.
const Command* commandNamed(std::string_view name) {
    for (const Command& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

// run asks this about the first argument only. In "read --help" the second word is taken for a
// domain and refused as one.
bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h" || argument == "help"; }

/// Why `count` arguments do not fit the command; empty when they do.
std::string countProblem(const Command& command, std::size_t count) {
    if (count >= command.leastArguments && count <= command.mostArguments) return {};
    return std::string(count < command.leastArguments ? "too few" : "too many") + " arguments; the form is: " + kProgram + " " +
           command.form;
}

/// False, said on `err`, when there is no configuration folder to read or write in.
bool configHomeUsable(const Environment& environment, std::ostream& err) {
    // A relative folder is refused as well, since it would mean another file for each working
    // directory.
    if (!environment.configHome.empty() && environment.configHome.is_absolute()) return true;
    err << kProgram << ": the configuration folder is unknown: set HOME or XDG_CONFIG_HOME to an absolute path.\n";
    return false;
}

}  // namespace

// Built from the deliverables and the settings schema, so the domains, types, ranges and defaults
// follow those tables; the commands and exit statuses are fixed text.
std::string usageText(const std::string& program) {
    std::string text = "usage: " + program + " read DOMAIN [KEY]\n" +
                       "       " + program + " write DOMAIN KEY VALUE\n" +
                       "       " + program + " delete DOMAIN KEY\n" +
                       "       " + program + " list\n"
                       "\n"
                       "Reads and edits the settings of a Coastwheel program, the way the program reads them,\n"
                       "and tells the running program of each change. Before a program has saved any, read shows\n"
                       "the defaults it uses.\n"
                       "\n"
                       "DOMAIN is a bundle identifier: " + domainList() + ".\n"
                       "VALUE is true or false for a switch, a list's items each ended by ';' (\\; for a ';' in an\n"
                       "item; \"\" for none), a decimal number in the setting's range otherwise.\n"
                       "\n"
                       "Settings:\n";
    // Lists the settings of all the deliverables together; readersNote marks those that some of
    // them do not read.
    for (const settings::Setting& setting : settingKeys()) {
        text += "  ";
        text += setting.key;
        text += " (" + std::string(settings::typeText(setting.type)) + readersNote(setting) + "): ";
        text += setting.help;
        // Ranges are given for numbers alone, and a list's default is spelled "none" as in
        // readKey.
        if (setting.type == SettingType::number) text += "; " + settings::rangeText(setting);
        text += setting.type == SettingType::stringList ? "; default none\n" : "; default " + settings::defaultText(setting) + '\n';
    }
    text += "\nExit status: 0 on success, 1 when a key has no value, a file cannot be read or a change cannot be\n"
            "saved, 2 for bad usage: an unknown command, domain or setting, a setting the domain's program does\n"
            "not read, or a value the setting does not take.\n";
    return text;
}

int run(std::span<const std::string> arguments, const Environment& environment, std::ostream& out,
        std::ostream& err) {
    // Comes first because the lines below use arguments[0].
    if (arguments.empty()) return usageError(err, "a command is missing: read, write, delete or list.");
    // Help is answered before the folder is checked, so it works without HOME. It goes to `out`
    // with success, unlike the short hint after a usage error.
    if (isHelp(arguments[0])) {
        out << usageText(kProgram);
        return kSuccess;
    }
    const Command* command = commandNamed(arguments[0]);
    if (command == nullptr)
        return usageError(err, "unknown command \"" + arguments[0] + "\"; the commands are read, write, delete and list.");
    // The count has to fit before arguments[1] is read for the domain: "read" alone ends here with
    // "too few arguments".
    if (const std::string problem = countProblem(*command, arguments.size()); !problem.empty()) return usageError(err, problem);
    // A domain is checked before the folder: a mistyped one is said the same way everywhere.
    const builds::FeatureSet* features = nullptr;
    // For list the pointer stays null.
    if (command->takesDomain) {
        features = deliverableOf(arguments[1]);
        if (features == nullptr) return usageError(err, domainProblem(arguments[1]));
    }
    // An unusable folder gives kMissing rather than kUsage, because the command line itself was
    // correct. The handlers can then build paths from it without testing it again.
    if (!configHomeUsable(environment, err)) return kMissing;
    return command->run(arguments, features, environment, out, err);
}

}  // namespace coastwheel::defaults_tool
