// Exec values of desktop entries: any line parses or is refused without harm, and quoting any
// arguments then parsing gives them back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "platform/linux/session/xdg_autostart.hpp"

namespace {

std::string quotedLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += coastwheel::linux_platform::quoteExecArgument(argument);
    }
    return line;
}

void checkRoundTrip(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return;
    const auto parsed = coastwheel::linux_platform::parseExecCommandLine(quotedLine(arguments));
    COASTWHEEL_FUZZ_CHECK(parsed.has_value());
    COASTWHEEL_FUZZ_CHECK(*parsed == arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (const auto arguments = coastwheel::linux_platform::parseExecCommandLine(line)) {
        COASTWHEEL_FUZZ_CHECK(!arguments->empty());
        // What a line means survives being written back in our own quoting.
        checkRoundTrip(*arguments);
    }
    // The same bytes as a list of arguments, split at NUL.
    checkRoundTrip(coastwheel::fuzz::splitAtNul(data, size));
    return 0;
}
