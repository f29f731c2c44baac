#include "platform/linux/input/desktop_touchpad_direction.hpp"

#include <dlfcn.h>
#include <gio/gio.h>

#include <array>
#include <type_traits>

namespace coastwheel::linux_platform {

namespace {
constexpr const char* kSchema = "org.gnome.desktop.peripherals.touchpad";
constexpr const char* kKey = "natural-scroll";

/// The calls of GIO that read the setting. GIO is opened the first time a desktop that keeps the
/// setting asks, not linked: linked, every session (--filter, --headless anywhere, the desktop
/// program) maps it and the libraries it needs at start, over a megabyte at rest, for nothing.
struct Gio {
    decltype(&g_settings_schema_source_get_default) schemaSourceGetDefault = nullptr;
    decltype(&g_settings_schema_source_lookup) schemaSourceLookup = nullptr;
    decltype(&g_settings_schema_has_key) schemaHasKey = nullptr;
    decltype(&g_settings_schema_unref) schemaUnref = nullptr;
    decltype(&g_settings_new_full) settingsNewFull = nullptr;
    decltype(&g_settings_get_boolean) getBoolean = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;

    /// The library's calls, or null where it cannot be opened (the setting is then not there).
    /// Opened once and kept: GSettings objects outlive any one reader.
    static const Gio* get() {
        static const Gio* const gio = open();
        return gio;
    }

private:
    static const Gio* open() {
        // The soname of GLib 2's GIO, which is what linking would have named.
        void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static Gio gio;
        const auto find = [library](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(library, name));
            return call != nullptr;
        };
        // g_object_unref is GObject's, found through GIO's own dependencies.
        const bool all = find(gio.schemaSourceGetDefault, "g_settings_schema_source_get_default") &&
                         find(gio.schemaSourceLookup, "g_settings_schema_source_lookup") &&
                         find(gio.schemaHasKey, "g_settings_schema_has_key") &&
                         find(gio.schemaUnref, "g_settings_schema_unref") &&
                         find(gio.settingsNewFull, "g_settings_new_full") &&
                         find(gio.getBoolean, "g_settings_get_boolean") && find(gio.objectUnref, "g_object_unref");
        return all ? &gio : nullptr;
    }
};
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
    const Gio* gio = Gio::get();
    if (gio == nullptr) return;
    // Looked up first: g_settings_new aborts the process for a schema that is not installed.
    GSettingsSchemaSource* source = gio->schemaSourceGetDefault();
    if (source == nullptr) return;
    GSettingsSchema* schema = gio->schemaSourceLookup(source, kSchema, TRUE);
    if (schema == nullptr) return;
    const bool hasKey = gio->schemaHasKey(schema, kKey) != FALSE;
    if (hasKey) settings_ = gio->settingsNewFull(schema, nullptr, nullptr);
    gio->schemaUnref(schema);
}

DesktopTouchpadDirection::~DesktopTouchpadDirection() {
    // Only made through GIO, which stays open.
    if (settings_ != nullptr) Gio::get()->objectUnref(settings_);
}

TouchpadScrollDirection DesktopTouchpadDirection::now() const {
    if (settings_ == nullptr) return TouchpadScrollDirection::traditional;
    return Gio::get()->getBoolean(static_cast<GSettings*>(settings_), kKey) != FALSE
               ? TouchpadScrollDirection::natural
               : TouchpadScrollDirection::traditional;
}

}  // namespace coastwheel::linux_platform
