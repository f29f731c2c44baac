#pragma once
// Where the program is and the resources (pictures) installed with it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace coastwheel::platform {

class Resources {
public:
    virtual ~Resources() = default;
    /// The file of the resource `name` of that type (its extension, "png"); nullopt when the
    /// program has no such resource.
    virtual std::optional<std::filesystem::path> resourcePath(std::string_view name,
                                                                 std::string_view type) const = 0;
    /// Where the program runs from now: the real path, symlinks resolved, of its own executable,
    /// found anew at each call. Empty when it cannot be found.
    virtual std::filesystem::path executablePath() const = 0;
};

}  // namespace coastwheel::platform
