#pragma once
// "Did you mean …": the known name that a mistyped one is a slip of.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace coastwheel::settings {

/// The edits between two names, letters compared without case: each letter added, left out,
/// changed, or two neighbours swapped counts one.
std::size_t editDistance(std::string_view from, std::string_view to);

/// The name among `names` that `typed` is most likely a slip of: the same but for case, or
/// at most a few edits away (one for short names, up to three for long ones). The first of the
/// nearest wins; nullopt when none is that near, or when `typed` is one of them exactly.
std::optional<std::string> nearMiss(std::string_view typed, std::span<const std::string_view> names);

}  // namespace coastwheel::settings
