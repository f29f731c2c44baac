// Desktop entries of the autostart folder. An arbitrary entry resolves, if at all, to the program
// its Exec line names (found on the search path, or by its absolute path), and reading it never
// changes it. An entry we write for a program whose file name is any text reads back to that
// program, and removing it removes only it.
//
// Input: a file name for the program (up to NUL), then the bytes of another entry.

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/scratch_folder.hpp"
#include "platform/linux/resource_owners.hpp"
#include "platform/linux/session/xdg_autostart.hpp"

namespace {

namespace fs = std::filesystem;
using namespace coastwheel;
using coastwheel::fuzz::FuzzInput;
using coastwheel::fuzz::ScratchFolder;

constexpr const char* kApplicationId = "org.example.Fuzzed";
constexpr const char* kOtherEntry = "other.desktop";

void makeProgram(const fs::path& path) {
    ScratchFolder::write(path, "#!/bin/sh\n");
    if (::chmod(path.c_str(), 0755) != 0) fuzz::violated("cannot make a program file");
}

/// A name a file can have in one folder.
bool isFileName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." && name.find('/') == std::string::npos;
}

/// The program an entry's Exec line names, as a desktop reads the key.
std::optional<std::string> execProgram(const std::string& text) {
    linux_platform::KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    linux_platform::GText exec(g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec) return std::nullopt;
    const auto arguments = linux_platform::parseExecCommandLine(exec.get());
    if (!arguments) return std::nullopt;
    return arguments->front();
}

/// Where a program named so is found: by its absolute path, or in the one search folder.
std::optional<fs::path> whereFound(const std::string& program, const fs::path& searchFolder) {
    std::error_code error;
    if (program.find('/') == std::string::npos) {
        const fs::path candidate = searchFolder / program;
        if (!isFileName(program) || !fs::is_regular_file(candidate, error)) return std::nullopt;
        return fs::canonical(candidate, error);
    }
    if (!fs::path(program).is_absolute()) return std::nullopt;
    fs::path found = fs::canonical(program, error);
    if (error) return std::nullopt;
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFolder scratch;
    scratch.empty();
    FuzzInput input(data, size);
    const std::string name = input.text();
    const std::string other(reinterpret_cast<const char*>(data) + (size - input.remaining()), input.remaining());

    const fs::path config = scratch.path() / "config";
    const fs::path searchFolder = scratch.path() / "bin";
    makeProgram(searchFolder / "coastwheel");
    linux_platform::XdgAutostart autostart(config, kApplicationId, "Fuzzed Coastwheel", searchFolder.string() + ":relative/bin");
    const fs::path otherPath = autostart.directory() / kOtherEntry;
    ScratchFolder::write(otherPath, other);

    auto list = autostart.createList();
    COASTWHEEL_FUZZ_CHECK(list != nullptr);
    const auto before = list->entries();
    COASTWHEEL_FUZZ_CHECK(before && before->size() == 1 && (*before)[0].id == kOtherEntry);

    // Whatever it holds: if it resolves, then to the program its Exec line names; never changed.
    const auto resolved = list->resolve((*before)[0]);
    if (resolved) {
        const auto program = execProgram(other);
        COASTWHEEL_FUZZ_CHECK(program.has_value());
        COASTWHEEL_FUZZ_CHECK(resolved == whereFound(*program, searchFolder));
    }
    COASTWHEEL_FUZZ_CHECK(ScratchFolder::read(otherPath) == other);

    if (!isFileName(name)) return 0;
    // Our entry for a program of any file name reads back to that program.
    const fs::path location = scratch.path() / "programs" / name;
    makeProgram(location);
    const bool utf8 = g_utf8_validate(location.c_str(), -1, nullptr) != FALSE;
    COASTWHEEL_FUZZ_CHECK(list->insertAtFront(location) == utf8);
    const auto after = list->entries();
    COASTWHEEL_FUZZ_CHECK(after.has_value());
    if (!utf8) {
        COASTWHEEL_FUZZ_CHECK(after->size() == 1);
        return 0;
    }
    COASTWHEEL_FUZZ_CHECK(after->size() == 2);
    const auto ours = std::find_if(after->begin(), after->end(), [](const auto& item) { return item.id != kOtherEntry; });
    COASTWHEEL_FUZZ_CHECK(ours->id == std::string(kApplicationId) + ".desktop");
    COASTWHEEL_FUZZ_CHECK(list->resolve(*ours) == fs::canonical(location));
    const auto text = ScratchFolder::read(autostart.directory() / ours->id);
    COASTWHEEL_FUZZ_CHECK(text && execProgram(*text) == location.string());

    COASTWHEEL_FUZZ_CHECK(list->removeItem(*ours));
    const auto removed = list->entries();
    COASTWHEEL_FUZZ_CHECK(removed && removed->size() == 1 && (*removed)[0].id == kOtherEntry);
    COASTWHEEL_FUZZ_CHECK(fs::exists(location));
    COASTWHEEL_FUZZ_CHECK(ScratchFolder::read(otherPath) == other);
    return 0;
}
