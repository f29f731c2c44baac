#pragma once
// coastwheel-defaults: reads and edits a deliverable's settings domain from the command line,
// with the store the program itself reads, and tells a running program of the change.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

namespace coastwheel::defaults_tool {

struct Environment {
    /// The user's configuration folder (xdgConfigHome); empty when there is none.
    std::filesystem::path configHome;
    /// Announces that the domain changed; gives an empty string, or why no one could be told.
    std::function<std::string(const std::string& domain)> announce;
};

/// Exit statuses: success, a key or domain without a value on read (or a change that could not
/// be saved), and bad usage.
inline constexpr int kSuccess = 0;
inline constexpr int kMissing = 1;
inline constexpr int kUsage = 2;

/// The usage text, for `--help` and after a usage error.
std::string usageText(const std::string& program);

/// Runs one command (the arguments after the program's name) and gives the exit status.
/// Results go to `out`; errors, with what was wrong and how to fix it, to `err`.
int run(std::span<const std::string> arguments, const Environment& environment, std::ostream& out, std::ostream& err);

}  // namespace coastwheel::defaults_tool
