/*
 * Works out where the session bus is and, the other way round, which socket file such an address
 * names. The building side escapes the runtime directory byte by byte; the reading side walks the
 * key=value pairs and undoes the escapes, so an address built here reads back as the same path. It
 * is string work alone: no file or socket is touched.
 */
#include "platform/linux/session/session_bus_address.hpp"

namespace coastwheel::linux_platform {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            text += value[i];
            continue;
        }
        // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41" passes
        // and gives 4 * 16 + 1 = 65, 'A'.
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hexDigit(value[i + 1]);
        const int low = hexDigit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        text += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return text;
}

}  // namespace

std::string sessionBusAddress(const char* busAddressVariable, const char* runtimeDirectory) {
    if (busAddressVariable != nullptr && *busAddressVariable != '\0') return busAddressVariable;
    // Requiring the leading '/' also refuses an empty string, and it guarantees that escaped is
    // not empty when back() is called below.
    if (runtimeDirectory == nullptr || *runtimeDirectory != '/') return {};
    std::string escaped;
    // Only the characters D-Bus leaves bare pass unescaped.
    static constexpr std::string_view kBare = "-_/\\.*";
    for (const char c : std::string_view(runtimeDirectory)) {
        const bool bare = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          kBare.find(c) != std::string_view::npos;
        if (bare) {
            escaped += c;
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        // A plain char may be signed, and a byte such as 0xc3 would then shift to a negative
        // index; as unsigned it becomes "%c3".
        const auto byte = static_cast<unsigned char>(c);
        escaped += '%';
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 0x0f];
    }
    if (escaped.back() != '/') escaped += '/';
    return "unix:path=" + escaped + "bus";
}

std::optional<std::filesystem::path> socketFileOf(std::string_view address) {
    constexpr std::string_view kUnix = "unix:";
    if (!address.starts_with(kUnix) || address.find(';') != std::string_view::npos) return std::nullopt;
    std::string_view pairs = address.substr(kUnix.size());
    std::optional<std::string> path;
    while (!pairs.empty()) {
        const std::size_t comma = pairs.find(',');
        const std::string_view pair = pairs.substr(0, comma);
        // The last pair has no comma; the view becomes empty and the loop ends.
        pairs = comma == std::string_view::npos ? std::string_view() : pairs.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = pair.substr(0, equals);
        if (key == "path") {
            // With two paths it would be unclear which file to watch.
            if (path) return std::nullopt;
            path = unescaped(pair.substr(equals + 1));
            if (!path) return std::nullopt;
        } else if (key != "guid") {
            // abstract, tmpdir, dir, runtime: no file of a fixed name to watch.
            return std::nullopt;
        }
    }
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return std::filesystem::path(*path);
}

}  // namespace coastwheel::linux_platform
