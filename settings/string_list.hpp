#pragma once
// A list of texts as one line: the form a list setting has in the settings file, on the command
// line (--set, coastwheel-defaults) and in listings. Items end with ';' (the last one may omit
// it); '\;' is a ';' inside an item and '\\' a backslash, as GLib's key files write lists.

#include <string>
#include <string_view>
#include <vector>

namespace coastwheel::settings {

using StringList = std::vector<std::string>;

/// "a;b\;c;" for {"a", "b;c"}: every item followed by ';', its ';' and '\' escaped, a newline
/// written as "\n" so that the line stays one line. Empty for no items.
std::string stringListText(const StringList& items);

/// The items of such a line as written: unescaped, blanks kept, an empty item kept except the
/// nothing after the last ';' (so "" and "a;" hold none and one).
StringList stringListItems(std::string_view text);

/// The items of such a line. A backslash before any other character keeps that character
/// ("\n" is a newline); empty items are dropped, and each item loses the blanks at its ends.
StringList parseStringList(std::string_view text);

}  // namespace coastwheel::settings
