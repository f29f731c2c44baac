/*
 * Turns the text files that sysfs keeps for an input device into a DeviceDescription.
 * describeFromSysfs reads the name, the hex ids, the capability bitmaps and the properties below
 * one directory, each through a small reader that opens its file afresh. A file that cannot be
 * read or parsed leaves its part empty or zero instead of failing the whole description. sysfsText
 * stands apart: it tells an unreadable file from an empty one.
 */
#include "platform/linux/input/sysfs_device.hpp"

#include <cctype>
#include <charconv>
#include <climits>
#include <fstream>

namespace coastwheel::linux_platform {

namespace fs = std::filesystem;

namespace {

void enableAll(DeviceDescription& description, int type, const fs::path& bitmapFile) {
    for (const int code : parseCapabilityBitmap(sysfsLine(bitmapFile))) description.enableEvent(type, code);
}

}  // namespace

// Gives the set bits as ascending codes. With 64-bit words, "3 0" has 0 as word 0 and 3 as word 1,
// so the result is 64 and 65. One malformed or too large word discards every code, since a partial
// list would look like a real one.
std::vector<int> parseCapabilityBitmap(std::string_view text) {
    constexpr int kWordBits = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) ++start;
        std::size_t end = start;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0) ++end;
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end;
    }
    std::vector<int> codes;
    // The last word holds the lowest bits.
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string_view word = words[words.size() - 1 - index];
        unsigned long bits = 0;
        const auto [end, parseError] = std::from_chars(word.data(), word.data() + word.size(), bits, 16);
        if (parseError != std::errc() || end != word.data() + word.size()) return {};
        for (int bit = 0; bit < kWordBits; ++bit) {
            if ((bits >> bit) & 1UL) codes.push_back(static_cast<int>(index) * kWordBits + bit);
        }
    }
    return codes;
}

// A missing file and an empty first line both give an empty string.
std::string sysfsLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<std::string> sysfsText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra byte shows whether the file exceeds the limit: filling it means there is too much
    // text, which is refused rather than cut.
    std::string text(kSysfsTextBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit, so only badbit counts as an error
    // here.
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kSysfsTextBytes) return std::nullopt;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::optional<unsigned> sysfsHex(const fs::path& file) {
    const std::string text = sysfsLine(file);
    unsigned value = 0;
    const auto [end, parseError] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole line must be hex digits: "0003" gives 3, while "0x3" stops at the x and gives
    // nullopt.
    if (text.empty() || parseError != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

DeviceDescription describeFromSysfs(const fs::path& device) {
    DeviceDescription description;
    description.name = sysfsLine(device / "name");
    description.bus = sysfsHex(device / "id/bustype").value_or(0);
    description.vendor = sysfsHex(device / "id/vendor").value_or(0);
    description.product = sysfsHex(device / "id/product").value_or(0);
    const fs::path capabilities = device / "capabilities";
    enableAll(description, EV_KEY, capabilities / "key");
    enableAll(description, EV_REL, capabilities / "rel");
    enableAll(description, EV_ABS, capabilities / "abs");
    for (const int prop : parseCapabilityBitmap(sysfsLine(device / "properties"))) description.enableProperty(prop);
    return description;
}

}  // namespace coastwheel::linux_platform
