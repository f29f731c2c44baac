// A Qt module the loader must refuse, built once per fault: with another interface version
// (FAKE_ABI_VERSION), for another program version (FAKE_PROGRAM_VERSION), or without the entry
// point (FAKE_WITHOUT_ENTRY).

#include "programs/qt_module.hpp"

namespace {

#ifndef FAKE_ABI_VERSION
#define FAKE_ABI_VERSION coastwheel::kQtModuleAbiVersion
#endif
#ifndef FAKE_PROGRAM_VERSION
#define FAKE_PROGRAM_VERSION COASTWHEEL_VERSION
#endif

// Nothing but the fields the loader checks: it must not call into a module it refuses.
const coastwheel::QtModule kModule{
    .abiVersion = FAKE_ABI_VERSION,
    .programVersion = FAKE_PROGRAM_VERSION,
    .desktops = nullptr,
    .desktopCount = 0,
    .writeReplayPlot = nullptr,
    .probeStatusNotifierWatcher = nullptr,
    .probeXembedTray = nullptr,
};

}  // namespace

#ifdef FAKE_WITHOUT_ENTRY
extern "C" __attribute__((visibility("default"))) const coastwheel::QtModule* coastwheel_qt_module_of_another_name() {
    return &kModule;
}
#else
extern "C" __attribute__((visibility("default"))) const coastwheel::QtModule* coastwheel_qt_module() { return &kModule; }
#endif
