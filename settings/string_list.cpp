/*
 * Converts a list of texts to its one-line form and back. stringListItems undoes the escapes of
 * stringListText, so items survive the round trip unchanged. parseStringList builds on
 * stringListItems and is the lossy way in.
 */
#include "settings/string_list.hpp"

namespace coastwheel::settings {

namespace {
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}
}  // namespace

std::string stringListText(const StringList& items) {
    std::string text;
    for (const std::string& item : items) {
        for (const char c : item) {
            if (c == ';' || c == '\\') text += '\\';
            if (c == '\n') {
                text += "\\n";
                continue;
            }
            text += c;
        }
        text += ';';
    }
    return text;
}

StringList stringListItems(std::string_view text) {
    StringList items;
    std::string item;
    // True while an item has begun and no ';' has ended it: "a;b" still adds "b" after the loop,
    // "a;" adds nothing more.
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        open = true;
        // A backslash that ends the text has nothing to escape and is kept as a plain character.
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            item += next == 'n' ? '\n' : next;
            continue;
        }
        if (c == ';') {
            items.push_back(std::move(item));
            item.clear();
            open = false;
            continue;
        }
        item += c;
    }
    if (open) items.push_back(std::move(item));
    return items;
}

StringList parseStringList(std::string_view text) {
    StringList items;
    for (const std::string& item : stringListItems(text)) {
        // Trimming follows unescaping, so an escaped newline at an item's end goes too. `kept`
        // points into `item` and must be copied before the next round.
        const std::string_view kept = trimmed(item);
        if (!kept.empty()) items.emplace_back(kept);
    }
    return items;
}

}  // namespace coastwheel::settings
