#include "settings/near_miss.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace coastwheel::settings {

namespace {

char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

/// How many edits a slip of a name this long may hold.
std::size_t allowedEdits(std::size_t length) { return std::clamp<std::size_t>(length / 4, 1, 3); }

}  // namespace

std::size_t editDistance(std::string_view from, std::string_view to) {
    // Optimal string alignment: Levenshtein's table with a swap of neighbours as one edit.
    const std::size_t columns = to.size() + 1;
    std::vector<std::size_t> table((from.size() + 1) * columns);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return table[i * columns + j]; };
    for (std::size_t i = 0; i <= from.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= to.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = folded(from[i - 1]) == folded(to[j - 1]) ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
            if (i > 1 && j > 1 && folded(from[i - 1]) == folded(to[j - 2]) && folded(from[i - 2]) == folded(to[j - 1]))
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(from.size(), to.size());
}

std::optional<std::string> nearMiss(std::string_view typed, std::span<const std::string_view> names) {
    // Names are short; anything much longer is no slip of one and need not be measured.
    constexpr std::size_t kLongest = 256;
    if (typed.empty() || typed.size() > kLongest) return std::nullopt;
    std::optional<std::string_view> best;
    std::size_t bestDistance = 0;
    for (const std::string_view name : names) {
        if (name == typed) return std::nullopt;
        const std::size_t distance = editDistance(typed, name);
        if (distance > allowedEdits(name.size())) continue;
        if (!best || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    if (!best) return std::nullopt;
    return std::string(*best);
}

}  // namespace coastwheel::settings
