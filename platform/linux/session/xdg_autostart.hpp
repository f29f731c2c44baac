#pragma once
// Login items on Linux: the desktop entries of the user's XDG autostart folder,
// `$XDG_CONFIG_HOME/autostart` (by default `~/.config/autostart`).
//
// Each `*.desktop` file there is one entry. The folder keeps no order of its own, so the list's
// order is the byte order of the file names. "Before the first" cannot be expressed: an inserted
// entry is a new file named after the application id, and it takes the place its name gives
// it. The controller only ever looks for the first entry, in list order, that resolves to its
// location, so it does not depend on where a new entry lands.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/autostart.hpp"

namespace coastwheel::linux_platform {

/// The user's configuration folder by the XDG base-directory rules: the value of
/// XDG_CONFIG_HOME when it is an absolute path, else HOME's ".config" when HOME is absolute;
/// empty when neither is usable. Either value may be null (unset).
std::filesystem::path xdgConfigHome(const char* xdgConfigHomeValue, const char* homeValue);

/// The arguments of a desktop entry's Exec value, by the Desktop Entry rules for the key, taken
/// after the key file's string escapes (`\s`, `\n`, `\\` ...) are undone:
/// - arguments are separated by spaces; an argument is either quoted in whole with double
///   quotes, or holds none of the reserved characters (space, tab, newline, `"`, `'`, `\`, `>`,
///   `<`, `~`, `|`, `&`, `;`, `$`, `*`, `?`, `#`, `(`, `)`, `` ` ``);
/// - inside quotes, `\"`, `` \` ``, `\$` and `\\` stand for the character; a backslash before any
///   other character is kept with it, as a shell keeps it; an unescaped `$` or `` ` `` makes the
///   line invalid (a shell-based launcher would expand it);
/// - then, in each argument, `%%` is a literal `%`, and the field codes `%f %F %u %U %i %c %k`
///   and the deprecated `%d %D %n %N %v %m` are dropped (nothing is opened at login; the codes
///   that name the entry do not change which program runs); an argument that held only field
///   codes is dropped whole.
/// Gives nullopt for an invalid line: an unterminated quote, text right after a closing quote,
/// a reserved character outside quotes, an unknown field code, a lone `%` at the end, a field
/// code in the program's name, or no program at all.
std::optional<std::vector<std::string>> parseExecCommandLine(std::string_view exec);

/// One argument as an Exec value holds it: in double quotes, with `"`, `` ` ``, `$` and `\`
/// escaped by a backslash and `%` written `%%`. The key file's own escapes are added when the
/// value is written. parseExecCommandLine gives the argument back unchanged.
std::string quoteExecArgument(std::string_view argument);

/// The real path of an absolute location (symlinks followed, `.` and `..` taken out), found
/// without mounting anything: a directory on the way that is an automount point not yet mounted
/// stops the walk. Gives nullopt for a relative location, a missing part, a symlink loop (more
/// than 40 links), such an automount point, or a trailing slash, `.` or `..` after a part that
/// is not a directory.
std::optional<std::filesystem::path> realPathWithoutMounting(const std::filesystem::path& location);

/// The user's XDG autostart folder as the login-item list.
///
/// An entry resolves when its file is a readable regular key file with a "Desktop Entry" group,
/// Type=Application, Hidden not true and X-GNOME-Autostart-enabled not false, and an Exec line
/// that parseExecCommandLine takes: to the real path of the program, if the program is named
/// by an absolute path that exists, or, for a bare name, of the first regular executable file
/// of that name in the search path's absolute folders. Files that do not resolve are skipped
/// and never changed.
///
/// An inserted entry is written atomically (a temporary file in the same folder, flushed to
/// disk, then renamed into place without replacing anything) as
///   [Desktop Entry]
///   Type=Application
///   Name=<display name>
///   Exec="<location, quoted>"
///   X-GNOME-Autostart-enabled=true
/// in `<application id>.desktop`, or `<application id>-2.desktop` and so on when that
/// name is taken: no existing file is ever replaced. Removing an entry deletes that one file.
class XdgAutostart final : public platform::Autostart {
public:
    /// `configHome` as xdgConfigHome gives it (empty: no list); `searchPath` the value of PATH
    /// for programs named without a folder.
    XdgAutostart(std::filesystem::path configHome, std::string applicationId, std::string displayName,
                 std::string searchPath);

    /// A list over the folder; null when there is no configuration folder or the application
    /// id cannot name a file. A folder that does not exist yet is an empty list.
    std::unique_ptr<platform::AutostartList> createList() override;

    /// `<configHome>/autostart`.
    std::filesystem::path directory() const { return configHome_ / "autostart"; }
    /// Why an entry cannot be written or removed now, in a user's words ("~/.config/autostart
    /// cannot be written by you"); empty when nothing in the way is seen.
    std::string changeProblem() const;

private:
    std::filesystem::path configHome_;
    std::string applicationId_;
    std::string displayName_;
    std::string searchPath_;
};

}  // namespace coastwheel::linux_platform
