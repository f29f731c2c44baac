/*
 * Locates the demo recording, preferring the copy installed relative to the running binary and
 * falling back to the source tree's, whose existence is not checked.
 */
#include <system_error>

#include "programs/main_program.hpp"

namespace coastwheel {

std::filesystem::path demoRecording(const std::filesystem::path& executable) {
    constexpr const char* kName = "hires-wheel-flick.evemu";
    std::error_code error;
    const auto self = std::filesystem::canonical("/proc/self/exe", error);
    // The passed path counts only when the link cannot be resolved; a bare program name then
    // leaves base empty, so the lookup starts from the working directory.
    const auto base = error ? executable.parent_path() : self.parent_path();
    const auto installed = base / "../share/coastwheel/demo" / kName;
    // With the error code, a failed check means "not installed" instead of throwing;
    // /usr/bin/../share becomes /usr/share.
    if (std::filesystem::exists(installed, error)) return installed.lexically_normal();
    return std::filesystem::path(COASTWHEEL_SOURCE_DEMO_DIR) / kName;
}

}  // namespace coastwheel
