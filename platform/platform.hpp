/*
 * Bundles the services so that a controller can take them as one argument. The members are
 * references: each must be bound at construction, and the services must outlive the bundle.
 * SimPlatform fills it by position, so its initializer must follow the member order.
 */
#pragma once
// The set of platform services a controller is given.

#include "platform/application.hpp"
#include "platform/bundle.hpp"
#include "platform/event_tap.hpp"
#include "platform/login_items.hpp"
#include "platform/popup.hpp"
#include "platform/run_loop.hpp"
#include "platform/status_bar.hpp"
#include "platform/user_defaults.hpp"
#include "platform/window_server.hpp"

namespace coastwheel::platform {

struct Platform {
    EventTapServices& events;
    WindowServer& windowServer;
    PopupServices& popups;
    SettingsStore& defaults;
    NotificationCenter& notifications;
    RunLoops& runLoops;
    MainThread& mainThread;
    Threads& threads;
    Application& application;
    Diagnostics& diagnostics;
    StatusBar& statusBar;
    Bundle& bundle;
    Images& images;
    LoginItems& loginItems;
};

}  // namespace coastwheel::platform
