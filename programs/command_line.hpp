#pragma once
// The command line every deliverable shares.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/defaults_values.hpp"
#include "platform/types.hpp"

namespace coastwheel {

struct CommandLine {
    enum class Mode { desktop, headless, filter, replay, doctor, windowAt, help, version };
    Mode mode = Mode::desktop;
    std::vector<std::filesystem::path> recordings;
    std::vector<std::pair<std::string, platform::DefaultsValue>> settings;
    bool jsonLines = false;
    /// --plot FILE.png: the replay's input and output drawn over time.
    std::optional<std::filesystem::path> plotFile;
    /// --grab-device NAME: devices taken although selection would leave them (a keyboard with a wheel).
    std::vector<std::string> grabDevices;
    /// --doctor --headless: the doctor checks a set-up without a desktop.
    bool headlessDoctor = false;
    /// --window-at X,Y: the point to ask this session's window lookup about.
    std::optional<platform::Point> windowAtPoint;
    /// --record FILE: the taken devices recorded while --headless runs (further devices in FILE-2...).
    std::optional<std::filesystem::path> recordFile;
    /// --overwrite: --record replaces a file that exists.
    bool overwriteRecording = false;
};

/// The command line cannot be used; the message says what is wrong and how to fix it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Parses the arguments after the program name. Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

/// "X,Y" as two finite decimal numbers (desktop pixels, either may be negative). Throws
/// UsageError.
platform::Point parseWindowPoint(const std::string& text);

/// The help text, naming the program as invoked.
std::string usageText(const std::string& program);

}  // namespace coastwheel
