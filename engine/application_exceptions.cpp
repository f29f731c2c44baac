// The applications left alone: the list as the settings hold it, and the lookups.

#include "engine/application_exceptions.hpp"

#include "settings/setting_keys.hpp"

namespace coastwheel {

bool ApplicationExceptions::listed(const std::vector<std::string>& list, std::string_view application) {
    return settings::listHolds(list, application);
}

void ApplicationExceptions::reload(std::uint64_t version) {
    const auto value = values_->find(keys::excludedApplications);
    applications_ = value ? platform::stringListFromValue(*value) : settings::StringList{};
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
