// coastwheel-defaults on arbitrary command lines, one after another on one configuration folder,
// against a model of the domains. Every run ends with 0, 1 or 2 and says why on the error stream
// when not 0; only a successful write or delete changes a file and tells the running program,
// once; what was written reads back, and a read prints what reads back as the stored value, or
// the setting's default while the domain has no file. Only a setting the domain's program reads,
// with a value in its range, is written.
//
// Input: commands, each an argument count and arguments, each a token or a text up to NUL.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_schema.hpp"
#include "builds/features.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/scratch_folder.hpp"
#include "fuzz/stored_value_checks.hpp"
#include "platform/application.hpp"
#include "platform/linux/settings/settings_file_store.hpp"
#include "tools/defaults/defaults_tool.hpp"

namespace {

namespace fs = std::filesystem;
using namespace coastwheel;
using coastwheel::fuzz::FuzzInput;
using coastwheel::fuzz::readsBackAs;
using coastwheel::fuzz::ScratchFolder;
using platform::DefaultsMap;
using platform::DefaultsValue;

constexpr std::array<std::string_view, 36> kTokens{
    "read", "write", "delete", "list", "--help", "help", "bogus",
    "org.coastwheel.Coastwheel", "org.coastwheel.CoastwheelBasic", "bad..domain", "../escape.x", "a.b",
    "decelerationspeed", "invertscrolling", "pixelsperdetent", "HoldAndScrollDelay", "useinertialscrolling",
    "unknownKey", "two words",
    "true", "false", "yes", "0", "1", "100", "-3.5", "0.1", "1e3", "nan", "inf", "1e400", "", " 5", "0x10",
    "16777217", "0.100000001490116119384765625"};

class NullDiagnostics final : public platform::Diagnostics {
public:
    void report(const std::string&) override {}
};

/// Every file below the folder with its bytes.
std::map<fs::path, std::string> filesBelow(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        // The lock files are the store's and hold nothing.
        if (entry->is_regular_file() && entry->path().extension() != ".lock")
            files.emplace(entry->path(), ScratchFolder::read(entry->path()).value_or(""));
    }
    return files;
}

class Session {
public:
    explicit Session(const fs::path& home) : home_(home) {}

    void run(const std::vector<std::string>& arguments, bool announceFails) {
        const auto before = filesBelow(home_);
        std::vector<std::string> announced;
        const defaults_tool::Environment environment{home_, [&](const std::string& domain) {
                                                         announced.push_back(domain);
                                                         return announceFails ? std::string("no bus") : std::string();
                                                     }};
        std::ostringstream out;
        std::ostringstream err;
        const int status = defaults_tool::run(arguments, environment, out, err);
        COASTWHEEL_FUZZ_CHECK(status == defaults_tool::kSuccess || status == defaults_tool::kMissing ||
                              status == defaults_tool::kUsage);
        if (status != defaults_tool::kSuccess) {
            COASTWHEEL_FUZZ_CHECK(out.str().empty() && !err.str().empty());
        }
        if (status == defaults_tool::kUsage) COASTWHEEL_FUZZ_CHECK(err.str().find("--help") != std::string::npos);

        const std::string command = arguments.empty() ? "" : arguments[0];
        const bool changes = status == defaults_tool::kSuccess && (command == "write" || command == "delete");
        if (!changes) {
            COASTWHEEL_FUZZ_CHECK(announced.empty());
            COASTWHEEL_FUZZ_CHECK(filesBelow(home_) == before);
        } else {
            COASTWHEEL_FUZZ_CHECK(announced == std::vector<std::string>{arguments[1]});
            DefaultsMap& domain = model_[arguments[1]];
            if (command == "write") {
                domain.insert_or_assign(arguments[2], parseSettingValue(arguments[2], arguments[3]));
            } else {
                COASTWHEEL_FUZZ_CHECK(domain.erase(arguments[2]) == 1);
            }
        }
        if (status == defaults_tool::kSuccess && command == "read" && arguments.size() == 3) checkRead(arguments, out.str());
        if (status == defaults_tool::kSuccess && command == "list") checkList(out.str());
        if (command == "read" && arguments.size() == 3 && readBy(arguments[1], arguments[2])) {
            // A setting of the domain's program: found when the domain holds it or has no file yet.
            const auto domain = model_.find(arguments[1]);
            const bool held = domain != model_.end() && domain->second.contains(arguments[2]);
            COASTWHEEL_FUZZ_CHECK((status == defaults_tool::kSuccess) == (held || domain == model_.end()));
        }
        if (status == defaults_tool::kSuccess && command == "write")
            COASTWHEEL_FUZZ_CHECK(readBy(arguments[1], arguments[2]));
        checkDomains();
    }

private:
    /// Whether the domain is a deliverable's and that deliverable reads the key.
    static bool readBy(const std::string& domain, const std::string& key) {
        const settings::Setting* setting = settings::findSetting(key);
        if (setting == nullptr) return false;
        for (const builds::FeatureSet* features :
             {&builds::full, &builds::standard, &builds::basic})
            if (domain == features->applicationId) return settings::readBy(*features, *setting);
        return false;
    }

    void checkRead(const std::vector<std::string>& arguments, const std::string& printed) {
        COASTWHEEL_FUZZ_CHECK(!printed.empty() && printed.back() == '\n');
        const auto domain = model_.find(arguments[1]);
        if (domain == model_.end()) {
            // No file yet: the default of a setting the program reads.
            COASTWHEEL_FUZZ_CHECK(readBy(arguments[1], arguments[2]));
            const DefaultsValue shown = parseSettingValue(arguments[2], std::string_view(printed).substr(0, printed.size() - 1));
            COASTWHEEL_FUZZ_CHECK(shown == defaultValue(*settings::findSetting(arguments[2])));
            return;
        }
        const auto value = domain->second.find(arguments[2]);
        COASTWHEEL_FUZZ_CHECK(value != domain->second.end());
        // What a read prints, written back, is the value stored.
        const DefaultsValue again = parseSettingValue(arguments[2], std::string_view(printed).substr(0, printed.size() - 1));
        COASTWHEEL_FUZZ_CHECK(readsBackAs(again, value->second));
    }

    void checkList(const std::string& printed) {
        std::string expected;
        for (const auto& [domain, values] : model_) expected += domain + "\n";
        COASTWHEEL_FUZZ_CHECK(printed == expected);
    }

    /// Each domain written reads back as the model holds it; no other domain has a file.
    void checkDomains() {
        NullDiagnostics diagnostics;
        for (const auto& [name, values] : model_) {
            linux_platform::SettingsFileStore store(home_, name, diagnostics);
            const auto contents = store.contents();
            COASTWHEEL_FUZZ_CHECK(contents->size() == values.size());
            for (const auto& [key, value] : values) {
                const auto found = contents->find(key);
                COASTWHEEL_FUZZ_CHECK(found != contents->end() && readsBackAs(found->second, value));
            }
        }
        std::set<std::string> domains;
        for (const auto& [name, values] : model_) domains.insert(name);
        const auto existing = linux_platform::existingDomains(home_);
        COASTWHEEL_FUZZ_CHECK(std::set<std::string>(existing.begin(), existing.end()) == domains);
    }

    fs::path home_;
    /// The domains that have a file, with what they hold.
    std::map<std::string, DefaultsMap> model_;
};

std::string argument(FuzzInput& input) {
    const std::uint8_t choice = input.byte();
    if (choice < 216) return std::string(kTokens[choice % kTokens.size()]);
    return input.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFolder scratch;
    scratch.empty();
    FuzzInput input(data, size);
    Session session(scratch.path());
    for (int command = 0; command < 16 && !input.empty(); ++command) {
        const std::uint8_t shape = input.byte();
        std::vector<std::string> arguments(shape % 6);
        for (std::string& text : arguments) text = argument(input);
        session.run(arguments, (shape & 0x80) != 0);
    }
    return 0;
}
