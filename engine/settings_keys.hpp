#pragma once
// The keys of the settings domain, for the engine's readers; they live with the settings table.

#include "settings/setting_keys.hpp"
