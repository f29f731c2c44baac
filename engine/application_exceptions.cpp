// The applications left alone: the list as the settings hold it, and the lookups.

#include "engine/application_exceptions.hpp"

#include <algorithm>

#include "settings/setting_keys.hpp"

namespace coastwheel {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool ApplicationExceptions::listed(const std::vector<std::string>& list, std::string_view application) {
    if (application.empty()) return false;
    return std::any_of(list.begin(), list.end(), [application](const std::string& entry) { return sameIgnoringCase(entry, application); });
}

void ApplicationExceptions::reload(std::uint64_t version) {
    const auto value = values_->find(keys::excludedApplications);
    applications_ = value ? platform::listFromValue(*value) : platform::StringList{};
    version_ = version;
    read_ = true;
    // Another list may leave the same window alone or not.
    answered_ = false;
}

bool ApplicationExceptions::leftAlone(platform::Point point) {
    if (answered_ && point == lastPoint_) return lastLeftAlone_;
    found_.clear();
    const bool answers = windows_.applicationAtPoint(point, found_);
    answered_ = true;
    lastPoint_ = point;
    lastLeftAlone_ = answers && listed(applications_, found_);
    return lastLeftAlone_;
}

}  // namespace coastwheel
