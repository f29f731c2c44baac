/*
 * Bundles the abstract service interfaces into one aggregate of references, neither creating nor
 * owning what they refer to.
 */
#pragma once
// The set of platform services a controller is given.

#include "platform/application.hpp"
#include "platform/resources.hpp"
#include "platform/event_tap.hpp"
#include "platform/autostart.hpp"
#include "platform/popup.hpp"
#include "platform/run_loop.hpp"
#include "platform/tray.hpp"
#include "platform/settings_store.hpp"
#include "platform/window_finder.hpp"

namespace coastwheel::platform {

// Every member must be bound at initialization and cannot be rebound later, so the struct is not
// assignable; a copy shares the same services, which must outlive it.
struct Platform {
    EventTapServices& events;
    WindowFinder& windowFinder;
    PopupServices& popups;
    SettingsStore& defaults;
    NotificationCenter& notifications;
    RunLoops& runLoops;
    MainThread& mainThread;
    Threads& threads;
    Application& application;
    Diagnostics& diagnostics;
    Tray& tray;
    Resources& resources;
    Images& images;
    Autostart& autostart;
};

}  // namespace coastwheel::platform
