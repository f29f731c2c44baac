#pragma once
// Takes typed values off the front of a fuzzer's input; past the end every value is zero, so a
// target never reads out of bounds and short inputs still mean something.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace coastwheel::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::size_t remaining() const { return size_ - at_; }

    template <class T>
    T take() {
        T value{};
        const std::size_t count = remaining() < sizeof(T) ? remaining() : sizeof(T);
        if (count > 0) std::memcpy(&value, data_ + at_, count);
        at_ += count;
        return value;
    }

    std::uint8_t byte() { return take<std::uint8_t>(); }
    bool flag() { return (byte() & 1u) != 0; }
    /// A value in [0, bound); 0 for a bound of 0.
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : take<std::uint16_t>() % bound; }

    /// Bytes up to the next NUL (consumed) or the end.
    std::string text() {
        std::string result;
        while (!empty()) {
            const char c = static_cast<char>(byte());
            if (c == '\0') break;
            result += c;
        }
        return result;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

/// The input split at NUL bytes: how command lines and argument lists come in.
inline std::vector<std::string> splitAtNul(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts;
    FuzzInput input(data, size);
    while (!input.empty()) parts.push_back(input.text());
    return parts;
}

/// Stops the run with a message: libFuzzer and the test driver both report an abort.
[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

#define COASTWHEEL_FUZZ_CHECK(condition) \
    do {                                  \
        if (!(condition)) ::coastwheel::fuzz::violated(#condition); \
    } while (false)

}  // namespace coastwheel::fuzz
