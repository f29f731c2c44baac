/*
 * Turns a sysfs key bitmap into a number of keys in two independent steps. readBitmapFile fetches
 * the text with a bounded read, and keyCount splits it into hex words, numbers their bits from the
 * last word backwards and counts those that isKey accepts. Both report failure as nullopt, so a
 * count of zero means a valid bitmap without keys.
 */
#include "tools/udev/key_count.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace coastwheel::udev {
namespace {

constexpr std::size_t kButtonsFirst = 0x100;  // BTN_MISC
constexpr std::size_t kKeysAgain = 0x160;      // KEY_OK
constexpr std::size_t kDpadFirst = 0x220;      // BTN_DPAD_UP
constexpr std::size_t kDpadLast = 0x223;       // BTN_DPAD_RIGHT
constexpr std::size_t kHappyFirst = 0x2c0;     // BTN_TRIGGER_HAPPY1
constexpr std::size_t kHappyLast = 0x2e7;      // BTN_TRIGGER_HAPPY40
constexpr std::size_t kLastKey = 0x2ff;        // KEY_MAX

bool isKey(std::size_t code) {
    if (code == 0 || code > kLastKey) return false;
    if (code < kButtonsFirst) return true;
    if (code < kKeysAgain) return false;
    if (code >= kDpadFirst && code <= kDpadLast) return false;
    if (code >= kHappyFirst && code <= kHappyLast) return false;
    return true;
}

}  // namespace

std::optional<std::size_t> keyCount(std::string_view bitmap, std::size_t wordBits) {
    if (wordBits == 0 || wordBits > 64) return std::nullopt;
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < bitmap.size();) {
        while (at < bitmap.size() && (bitmap[at] == ' ' || bitmap[at] == '\n')) ++at;
        std::size_t end = at;
        while (end < bitmap.size() && bitmap[end] != ' ' && bitmap[end] != '\n') ++end;
        if (end > at) words.push_back(bitmap.substr(at, end - at));
        at = end;
    }
    // Blank text is an error, whereas "0" is a bitmap with a count of 0.
    if (words.empty()) return std::nullopt;
    std::size_t count = 0;
    // With 64-bit words, "1 2" sets code 1 (last word, bit 1) and code 64 (first word, bit 0), so
    // the count is 2.
    for (std::size_t index = 0; index < words.size(); ++index) {
        // The last word holds the lowest codes.
        const std::string_view word = words[words.size() - 1 - index];
        unsigned long long bits = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), bits, 16);
        if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
        // Shifting a 64-bit value by 64 is undefined, hence the guard.
        if (wordBits < 64 && (bits >> wordBits) != 0) return std::nullopt;
        for (std::size_t bit = 0; bit < wordBits; ++bit)
            if (((bits >> bit) & 1ULL) != 0 && isKey(index * wordBits + bit)) ++count;
    }
    return count;
}

std::optional<std::string> readBitmapFile(const char* path) {
    // Non-blocking: a FIFO without a writer must not hold udev's worker.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // The extra byte tells a file of exactly kMaxBitmapBytes from a longer one.
    std::string text(kMaxBitmapBytes + 1, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        // EAGAIN lands here too, so a FIFO whose writer is idle fails instead of being retried.
        if (got < 0) failed = true;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failed || filled > kMaxBitmapBytes) return std::nullopt;
    text.resize(filled);
    return text;
}

}  // namespace coastwheel::udev
