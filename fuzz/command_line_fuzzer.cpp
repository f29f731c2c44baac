// Command lines and --set assignments: each is taken or refused with UsageError or
// SettingError, and every value taken is one a reader can use and that prints back the same.

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "programs/command_line.hpp"
#include "app/settings_schema.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using coastwheel::platform::DefaultsValue;

void checkValue(const std::string& key, const DefaultsValue& value) {
    const auto type = coastwheel::settingType(key);
    COASTWHEEL_FUZZ_CHECK(type.has_value());
    if (const double* number = std::get_if<double>(&value)) {
        COASTWHEEL_FUZZ_CHECK(*type == coastwheel::SettingType::number);
        COASTWHEEL_FUZZ_CHECK(std::isfinite(*number));
    } else {
        COASTWHEEL_FUZZ_CHECK(*type == coastwheel::SettingType::boolean);
    }
    // Printed as a user writes it, the value reads back exactly.
    const DefaultsValue again = coastwheel::parseSettingValue(key, coastwheel::formatSettingValue(value));
    COASTWHEEL_FUZZ_CHECK(again == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = coastwheel::fuzz::splitAtNul(data, size);
    try {
        const coastwheel::CommandLine line = coastwheel::parseCommandLine(arguments);
        for (const auto& [key, value] : line.settings) checkValue(key, value);
        if (line.mode == coastwheel::CommandLine::Mode::replay) COASTWHEEL_FUZZ_CHECK(!line.recordings.empty());
        // A recording is always a headless run, to a file that has a name.
        if (line.recordFile) COASTWHEEL_FUZZ_CHECK(line.mode == coastwheel::CommandLine::Mode::headless && !line.recordFile->empty());
        if (line.overwriteRecording) COASTWHEEL_FUZZ_CHECK(line.recordFile.has_value());
    } catch (const coastwheel::UsageError&) {
    }
    for (const std::string& argument : arguments) {
        try {
            const auto [key, value] = coastwheel::parseSettingAssignment(argument);
            checkValue(key, value);
        } catch (const coastwheel::SettingError&) {
        }
    }
    return 0;
}
