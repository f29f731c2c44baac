/*
 * Turns a resource's name and type into one file name and tries it in each folder of a list fixed
 * at construction, asking the disk anew on every call.
 */
#include "platform/linux/qt/resource_folder.hpp"

#include <string>
#include <system_error>

namespace coastwheel::linux_qt {

ResourceFolder::ResourceFolder(std::vector<std::filesystem::path> resourceFolders)
    : folders_(std::move(resourceFolders)) {}

ResourceFolder ResourceFolder::forRunningProgram() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // The link is resolved to the real binary, so /opt/x/bin/prog yields
    // /opt/x/share/coastwheel/resources even when started through a symlink elsewhere.
    const auto program = std::filesystem::canonical("/proc/self/exe", error);
    // bin/ and share/ are siblings under the installation prefix.
    if (!error) folders.push_back(program.parent_path().parent_path() / "share" / "coastwheel" / "resources");
    // Added last, so an installed copy of a resource wins over the source tree's.
    folders.emplace_back(COASTWHEEL_SOURCE_RESOURCES_DIR);
    return ResourceFolder(std::move(folders));
}

std::optional<std::filesystem::path> ResourceFolder::resourcePath(std::string_view name,
                                                                     std::string_view type) const {
    // A name with a folder in it would reach outside the resources.
    if (name.empty() || name.find('/') != std::string_view::npos || type.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string file(name);
    // "logo" with "png" becomes "logo.png"; an empty type adds no trailing dot.
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    for (const auto& folder : folders_) {
        std::error_code error;
        const auto candidate = folder / file;
        // With the error code, a folder that is missing or unreadable counts as a miss instead of
        // throwing, and the search goes on.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::filesystem::path ResourceFolder::executablePath() const {
    std::error_code error;
    auto program = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return {};
    return program;
}

}  // namespace coastwheel::linux_qt
