#include "platform/linux/input/desktop_touchpad_direction.hpp"

#include <gio/gio.h>

#include <array>

namespace coastwheel::linux_platform {

namespace {
constexpr const char* kSchema = "org.gnome.desktop.peripherals.touchpad";
constexpr const char* kKey = "natural-scroll";
}  // namespace

bool desktopUsesGnomeTouchpadSettings(std::string_view currentDesktop) {
    // GNOME and the desktops that keep its peripheral settings.
    constexpr std::array kDesktops{std::string_view("GNOME"), std::string_view("Unity"), std::string_view("Budgie"),
                                   std::string_view("Pantheon")};
    while (!currentDesktop.empty()) {
        const std::size_t colon = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, colon);
        for (std::string_view known : kDesktops) {
            if (name == known) return true;
        }
        if (colon == std::string_view::npos) break;
        currentDesktop.remove_prefix(colon + 1);
    }
    return false;
}

DesktopTouchpadDirection::DesktopTouchpadDirection(std::string_view currentDesktop) {
    if (!desktopUsesGnomeTouchpadSettings(currentDesktop)) return;
    // Looked up first: g_settings_new aborts the process for a schema that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (schema == nullptr) return;
    const bool hasKey = g_settings_schema_has_key(schema, kKey) != FALSE;
    if (hasKey) settings_ = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
}

DesktopTouchpadDirection::~DesktopTouchpadDirection() {
    if (settings_ != nullptr) g_object_unref(settings_);
}

TouchpadScrollDirection DesktopTouchpadDirection::now() const {
    if (settings_ == nullptr) return TouchpadScrollDirection::traditional;
    return g_settings_get_boolean(static_cast<GSettings*>(settings_), kKey) != FALSE ? TouchpadScrollDirection::natural
                                                                                       : TouchpadScrollDirection::traditional;
}

}  // namespace coastwheel::linux_platform
