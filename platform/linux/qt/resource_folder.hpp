#pragma once
// The program's resources on Linux: an installed share folder, or the source tree's while the
// program runs from its build folder.

#include <filesystem>
#include <vector>

#include "platform/resources.hpp"

namespace coastwheel::linux_qt {

class ResourceFolder final : public platform::Resources {
public:
    /// Folders searched in order for a resource.
    explicit ResourceFolder(std::vector<std::filesystem::path> resourceFolders);
    /// `<prefix>/share/coastwheel/resources` beside the running program, then the source tree's
    /// builds/resources.
    static ResourceFolder forRunningProgram();

    /// `name.type` in the first folder that has it as a regular file; nullopt otherwise.
    std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view type) const override;
    /// The real path of /proc/self/exe; empty when it cannot be read.
    std::filesystem::path executablePath() const override;
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    std::vector<std::filesystem::path> folders_;
};

}  // namespace coastwheel::linux_qt
