/*
 * Turns the program's arguments into a CommandLine and writes the help text. Parsing has two
 * stages: a loop collects options and their values, then a chain of checks settles the mode and
 * throws UsageError for options that do not go together. The checks depend on their order, since
 * several modes return early and later checks count on those cases being gone.
 */
#include "programs/command_line.hpp"

#include "app/settings_schema.hpp"

#include <charconv>
#include <cmath>

namespace coastwheel {

namespace {

// Accepts plain decimals that fill the whole text, such as "640" or "-3.5". Spaces and exponents
// fail: of "1e3" only the "1" is read, so the end does not match.
std::optional<double> decimal(std::string_view text) {
    double value = 0;
    if (text.empty() || text.front() == '+') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The finite test is needed because from_chars also reads "inf" and "nan" as numbers.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

/// The settings --set takes, from the settings table: a key, what it takes and its default.
std::string setSettingsText() {
    std::string text = "Settings for --set (coastwheel-defaults --help says what each does):\n";
    for (const settings::Setting& setting : settingKeys()) {
        std::string line = "  " + std::string(setting.key) + "=";
        // Whatever is neither a Boolean nor a list is described as a number with a range, so a new
        // setting type needs a branch of its own here.
        if (setting.type == SettingType::boolean) line += "true/false";
        else if (setting.type == SettingType::stringList) line += "ITEM;ITEM;...";
        else line += "NUMBER (" + settings::rangeText(setting) + ")";
        line += setting.type == SettingType::stringList ? ", default none" : ", default " + settings::defaultText(setting);
        text += line + "\n";
    }
    return text;
}

}  // namespace

platform::Point parseWindowPoint(const std::string& text) {
    // Splits at the first comma: "640,400" gives x 640 and y 400, while "1,2,3" leaves "2,3" for
    // y, which is not a number. A missing comma and a bad coordinate both reach the one error
    // below.
    const auto comma = text.find(',');
    if (comma != std::string::npos) {
        const auto x = decimal(std::string_view(text).substr(0, comma));
        const auto y = decimal(std::string_view(text).substr(comma + 1));
        if (x && y) return {*x, *y};
    }
    throw UsageError("--window-at needs a point as X,Y in desktop pixels from the top left, e.g. --window-at 640,400 "
                     "(got \"" + text + "\")");
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool helpAsked = false;
    bool versionAsked = false;
    bool doctorAsked = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument as the option's value and moves the loop past it. The value is
        // not checked for looking like an option: "--replay --jsonl" names a recording called
        // "--jsonl". As the index moves, call it just once per option.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw UsageError(argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "--replay") {
            line.recordings.emplace_back(value());
        } else if (argument == "--set") {
            // A SettingError is rethrown as a UsageError with the option's name in front, so a bad
            // assignment is reported as the other command line errors are.
            try {
                line.settings.push_back(parseSettingAssignment(value()));
            } catch (const SettingError& error) {
                throw UsageError(std::string("--set: ") + error.what());
            }
        } else if (argument == "--grab-device") {
            line.grabDevices.push_back(value());
        } else if (argument == "--headless") {
            line.mode = CommandLine::Mode::headless;
        } else if (argument == "--filter") {
            line.mode = CommandLine::Mode::filter;
        } else if (argument == "--plot") {
            line.plotFile = std::filesystem::path(value());
        } else if (argument == "--record") {
            line.recordFile = std::filesystem::path(value());
            // An empty argument counts as a value above, so it has to be refused separately.
            if (line.recordFile->empty()) throw UsageError("--record needs the name of a file to write the recording to");
        } else if (argument == "--overwrite") {
            line.overwriteRecording = true;
        } else if (argument == "--window-at") {
            line.windowAtPoint = parseWindowPoint(value());
        } else if (argument == "--doctor") {
            doctorAsked = true;
        } else if (argument == "--jsonl") {
            line.jsonLines = true;
        } else if (argument == "--help" || argument == "-h") {
            helpAsked = true;
        } else if (argument == "--version") {
            versionAsked = true;
        } else {
            throw UsageError("unknown argument \"" + argument + "\"");
        }
    }
    // Help comes before version when both are given, and both return ahead of the checks below, so
    // "--help --jsonl" still shows the help. An unknown argument or a missing value has already
    // thrown in the loop.
    if (helpAsked) {
        line.mode = CommandLine::Mode::help;
        return line;
    }
    if (versionAsked) {
        line.mode = CommandLine::Mode::version;
        return line;
    }
    // Stands before the record block because that block runs only when a file was given.
    if (line.overwriteRecording && !line.recordFile) throw UsageError("--overwrite goes with --record FILE");
    // Has to come before the doctor and window checks: it refuses their options itself and then
    // sets the mode. There is no return, so the run goes on through the later checks as a headless
    // one, which is what lets --set and --grab-device pass.
    if (line.recordFile) {
        if (doctorAsked || line.windowAtPoint || !line.recordings.empty() || line.mode == CommandLine::Mode::filter ||
            line.jsonLines || line.plotFile)
            throw UsageError("--record FILE records the devices Coastwheel takes while it runs; it goes with --headless, "
                             "--set and --grab-device only (replay the file afterwards with --replay FILE)");
        // Recording is a run in the terminal until Ctrl+C, without tray or windows.
        line.mode = CommandLine::Mode::headless;
    }
    if (doctorAsked) {
        // Remembered now because the mode is about to become doctor; headlessDoctor carries it on.
        const bool headless = line.mode == CommandLine::Mode::headless;
        // Devices to grab are not refused here and stay in the result for the doctor to use.
        if ((line.mode != CommandLine::Mode::desktop && !headless) || !line.recordings.empty() || line.jsonLines ||
            line.plotFile || !line.settings.empty())
            throw UsageError("--doctor runs on its own (with --headless and --grab-device at most)");
        line.mode = CommandLine::Mode::doctor;
        line.headlessDoctor = headless;
        return line;
    }
    // The mode must still be desktop here, which rules out --headless, --filter and, through the
    // mode it sets, --record.
    if (line.windowAtPoint) {
        if (line.mode != CommandLine::Mode::desktop || !line.recordings.empty() || line.jsonLines || line.plotFile ||
            !line.settings.empty() || !line.grabDevices.empty())
            throw UsageError("--window-at runs on its own");
        line.mode = CommandLine::Mode::windowAt;
        return line;
    }
    const bool headless = line.mode == CommandLine::Mode::headless;
    const bool filter = line.mode == CommandLine::Mode::filter;
    if (headless && filter) throw UsageError("--headless and --filter are different modes; give one");
    // The doctor has returned by now, so its --grab-device does not meet this check.
    if (!line.grabDevices.empty() && !headless) throw UsageError("--grab-device goes with --headless or --doctor");
    // Returns before the checks below, which refuse --jsonl, --plot and a --set without a fitting
    // mode; with a replay all three are welcome.
    if (!line.recordings.empty()) {
        if (headless || filter) throw UsageError("--replay runs on its own; leave out --headless and --filter");
        line.mode = CommandLine::Mode::replay;
        return line;
    }
    if (line.jsonLines) throw UsageError("--jsonl goes with --replay");
    if (line.plotFile) throw UsageError("--plot goes with --replay");
    // With no replay, settings need a headless or filter run; the desktop program refuses them.
    if (!line.settings.empty() && !filter && !headless) {
        throw UsageError("--set goes with --replay, --filter or --headless");
    }
    // What gets this far is a desktop, headless or filter run.
    return line;
}

// The options are written out by hand and must be kept in step with parseCommandLine, whereas the
// settings at the end come from the table at each call, so a new setting appears by itself.
// `program` is put in front of every form as given.
std::string usageText(const std::string& program) {
    return "Usage:\n"
           "  " + program + "                      the desktop program\n"
           "  " + program + " --replay FILE.evemu [--replay FILE2.evemu]... [--set KEY=VALUE]... [--jsonl] [--plot FILE.png]\n"
           "        runs the scroll engine against evemu recordings on a virtual clock and prints\n"
           "        what applications would receive (--jsonl: one JSON object per line; --plot: the\n"
           "        device's scroll and what applications receive over time, per axis, as a PNG)\n"
           "  " + program + " --headless [--set KEY=VALUE]... [--grab-device NAME]...\n"
           "        the same tap on the real devices, without tray or windows, until SIGINT or SIGTERM;\n"
           "        --set: an in-memory domain holding just those values instead of your settings;\n"
           "        --grab-device: also take the device of that exact name (e.g. a keyboard with a wheel)\n"
           "  " + program + " --record FILE.evemu [--overwrite] [--headless options]\n"
           "        runs as --headless does and records the devices it takes, as they come from the\n"
           "        device, to FILE.evemu (a second device to FILE-2.evemu...) for --replay; keys are\n"
           "        never recorded; an existing file is kept unless --overwrite\n"
           "  " + program + " --filter [--set KEY=VALUE]...\n"
           "        reads raw input_event records of one device on stdin and writes what applications\n"
           "        receive on stdout (for Interception Tools pipelines)\n"
           "  " + program + " --doctor [--headless] [--grab-device NAME]...\n"
           "        checks what the program needs here (uinput, devices, udev rule, bus, display, tray,\n"
           "        settings, start at login) and prints the command that fixes each problem;\n"
           "        --headless: for --headless without a desktop (no display or tray checks)\n"
           "  " + program + " --window-at X,Y\n"
           "        prints the window this desktop's window lookup finds at that point (desktop pixels\n"
           "        from the top left), and which lookup answered: what the same-window check sees\n"
           "  " + program + " --help | --version\n"
           "\n" +
           setSettingsText();
}

}  // namespace coastwheel
