// Arbitrary bytes as a domain's settings file, then a few changes through the store. Looking at
// the file changes nothing; an unparsable file is kept aside byte for byte and the domain starts
// empty; a text that is no value reads as 0 and is said once; what the store saves, a fresh
// store reads back, and the file's other groups, keys and comment lines stay.
//
// Input: a count (0-7) of changes of three bytes each (what, which key, which value), then the
// file's bytes.

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/scratch_folder.hpp"
#include "fuzz/stored_value_checks.hpp"
#include "platform/application.hpp"
#include "platform/linux/resource_owners.hpp"
#include "platform/linux/settings/settings_file_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace coastwheel;
using coastwheel::fuzz::FuzzInput;
using coastwheel::fuzz::readsBackAs;
using coastwheel::fuzz::ScratchFolder;
using platform::DefaultsMap;
using platform::DefaultsValue;

constexpr std::string_view kDomain = "org.example.Fuzzed";
constexpr const char* kGroup = "Settings";

constexpr std::array<std::string_view, 12> kKeys{
    "decelerationspeed", "invertscrolling", "pixelsperdetent", "HoldAndScrollSpeed", "unknown.key-1", "x",
    // Keys a file may hold but the store cannot save.
    "two words", "a=b", "Name[de]", "", "#comment", "k\xc3\xa9y"};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::array<double, 16> kNumbers{0.0,  -0.0,  1.0,    -3.5,   0.1,    100.0,  1e300, -1e-300,
                                          kInf, -kInf, std::numeric_limits<double>::quiet_NaN(),
                                          3.4e38, 16777217.0, 2147483648.0, 5e-324, 123456.789};

struct Change {
    std::uint8_t what;
    std::string_view key;
    std::uint8_t value;
};

class RecordingDiagnostics final : public platform::Diagnostics {
public:
    void report(const std::string& message) override { reports.push_back(message); }
    std::vector<std::string> reports;
};

/// As the store's documentation gives it: 1 to 255 letters, digits, '_', '-' or '.'.
bool storable(std::string_view key) {
    if (key.empty() || key.size() > 255) return false;
    for (const char c : key) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '-' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

bool sameDomain(const DefaultsMap& read, const DefaultsMap& saved) {
    if (read.size() != saved.size()) return false;
    for (const auto& [key, value] : saved) {
        const auto found = read.find(key);
        if (found == read.end() || !readsBackAs(found->second, value)) return false;
    }
    return true;
}

linux_platform::KeyFile parsed(const std::string& text) {
    linux_platform::KeyFile file(g_key_file_new());
    const auto flags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), flags, nullptr)) return nullptr;
    return file;
}

/// The key's text as GLib reads it, without the CRs that end it: GLib writes a value as it is and
/// reads a CR before the line's LF as part of the line end, so each save takes one of them off
/// (the store reads every such CR as line-end noise too).
std::optional<std::string> rawValue(GKeyFile* file, const char* group, const char* key) {
    linux_platform::GText value(g_key_file_get_value(file, group, key, nullptr));
    if (!value) return std::nullopt;
    std::string text(value.get());
    while (text.ends_with('\r')) text.pop_back();
    return text;
}

/// How often each comment line occurs in the text, without the CRs that end it: GLib writes a
/// comment back as it read it, and a CR before the LF is read as part of the line end, so each
/// save takes one of them off, as for values.
std::map<std::string, int> commentLines(std::string_view text) {
    std::map<std::string, int> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('#')) ++lines[std::string(line)];
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

/// Every group and key of the original but the saved keys of [Settings] has its text still, and
/// every comment line is still there. (A key added at the end of a group comes after comment
/// lines there, which GLib then reads as that key's comment: a comment may move, not go.)
void checkKept(const std::string& original, const std::string& now, const std::vector<std::string>& saved) {
    const auto before = parsed(original);
    const auto after = parsed(now);
    COASTWHEEL_FUZZ_CHECK(before && after);
    const auto commentsBefore = commentLines(original);
    const auto commentsAfter = commentLines(now);
    for (const auto& [line, count] : commentsBefore) {
        const auto found = commentsAfter.find(line);
        COASTWHEEL_FUZZ_CHECK(found != commentsAfter.end() && found->second >= count);
    }
    linux_platform::GStrv groups(g_key_file_get_groups(before.get(), nullptr));
    for (gchar** group = groups.get(); *group != nullptr; ++group) {
        COASTWHEEL_FUZZ_CHECK(g_key_file_has_group(after.get(), *group));
        linux_platform::GStrv keys(g_key_file_get_keys(before.get(), *group, nullptr, nullptr));
        if (!keys) continue;
        for (gchar** key = keys.get(); *key != nullptr; ++key) {
            if (std::string_view(*group) == kGroup && std::find(saved.begin(), saved.end(), *key) != saved.end()) continue;
            COASTWHEEL_FUZZ_CHECK(rawValue(before.get(), *group, *key) == rawValue(after.get(), *group, *key));
        }
    }
}

void apply(linux_platform::SettingsFileStore& store, const Change& change, DefaultsMap& expected,
           std::vector<std::string>& saved) {
    const double number = kNumbers[change.value % kNumbers.size()];
    std::optional<DefaultsValue> value;
    switch (change.what % 5) {
    case 0:
        value = (change.value & 1u) != 0;
        store.setBool(std::get<bool>(*value), change.key);
        break;
    case 1:
        value = static_cast<double>(static_cast<float>(number));
        store.setFloat(static_cast<float>(number), change.key);
        break;
    case 2:
        value = number;
        store.setValueForKey(number, change.key);
        break;
    case 3:
        store.remove(change.key);
        break;
    default:
        COASTWHEEL_FUZZ_CHECK(store.synchronize());
        return;
    }
    // In memory at once, whatever the key.
    const auto held = store.valueForKey(change.key);
    COASTWHEEL_FUZZ_CHECK(held.has_value() == value.has_value());
    if (value) COASTWHEEL_FUZZ_CHECK(readsBackAs(*held, *value) && held->index() == value->index());
    if (!storable(change.key)) return;
    // Saved at once in a folder that can be written.
    COASTWHEEL_FUZZ_CHECK(!store.hasUnsavedChanges());
    saved.emplace_back(change.key);
    if (value) expected.insert_or_assign(std::string(change.key), *value);
    else expected.erase(std::string(change.key));
}

std::vector<fs::path> filesOf(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFolder scratch;
    scratch.empty();
    FuzzInput input(data, size);
    std::vector<Change> changes(input.byte() % 8);
    for (Change& change : changes) change = {input.byte(), kKeys[input.byte() % kKeys.size()], input.byte()};
    const std::string text(reinterpret_cast<const char*>(data) + (size - input.remaining()), input.remaining());

    const fs::path home = scratch.path();
    const fs::path folder = linux_platform::settingsDirectory(home);
    const fs::path file = folder / (std::string(kDomain) + ".conf");
    ScratchFolder::write(file, text);

    // Looking changes nothing; a small regular file is never unreadable.
    const auto inspection = linux_platform::inspectSettingsFile(file);
    COASTWHEEL_FUZZ_CHECK(ScratchFolder::read(file) == text);
    using State = linux_platform::SettingsFileInspection::State;
    COASTWHEEL_FUZZ_CHECK(inspection.state == State::valid || inspection.state == State::unparsable);
    // Unparsable: what GLib refuses, and a NUL byte, after which GLib misreads and cuts lines.
    COASTWHEEL_FUZZ_CHECK((inspection.state == State::unparsable) == (!parsed(text) || text.find('\0') != std::string::npos));

    RecordingDiagnostics diagnostics;
    linux_platform::SettingsFileStore store(home, std::string(kDomain), diagnostics);
    if (inspection.state == State::unparsable) {
        // Kept aside whole, said once; the domain starts empty and no file is written for it.
        const auto files = filesOf(folder);
        const auto aside = std::find_if(files.begin(), files.end(), [&](const fs::path& path) {
            return path.filename().string().starts_with(file.filename().string() + ".broken-");
        });
        COASTWHEEL_FUZZ_CHECK(aside != files.end());
        COASTWHEEL_FUZZ_CHECK(ScratchFolder::read(*aside) == text);
        COASTWHEEL_FUZZ_CHECK(!fs::exists(file));
        COASTWHEEL_FUZZ_CHECK(store.contents()->empty());
        COASTWHEEL_FUZZ_CHECK(diagnostics.reports.size() == 1);
    } else {
        // Reading writes nothing; each text that is no value reads as 0.0 and is said once.
        COASTWHEEL_FUZZ_CHECK(ScratchFolder::read(file) == text);
        for (const auto& [key, raw] : inspection.unreadableValues) {
            const auto value = store.valueForKey(key);
            COASTWHEEL_FUZZ_CHECK(value && std::holds_alternative<double>(*value) && std::get<double>(*value) == 0.0);
        }
        // A key written twice is listed twice; it is said once.
        const std::set<std::pair<std::string, std::string>> distinct(inspection.unreadableValues.begin(),
                                                                     inspection.unreadableValues.end());
        COASTWHEEL_FUZZ_CHECK(diagnostics.reports.size() == distinct.size());
    }

    DefaultsMap expected = *store.contents();
    std::vector<std::string> saved;
    for (const Change& change : changes) apply(store, change, expected, saved);

    // A fresh store reads back what was saved, and the other text of the file is still there.
    RecordingDiagnostics again;
    linux_platform::SettingsFileStore fresh(home, std::string(kDomain), again);
    COASTWHEEL_FUZZ_CHECK(sameDomain(*fresh.contents(), expected));
    if (inspection.state == State::valid && fs::exists(file)) {
        const auto now = ScratchFolder::read(file);
        COASTWHEEL_FUZZ_CHECK(now.has_value());
        checkKept(text, *now, saved);
    }
    return 0;
}
