// The controller's features, made and tied together.

#include "app/scroll_controller.hpp"

namespace coastwheel {

// Members are built in the order the header declares them, not the order listed here: statistics_
// and windowCheck_ must precede momentum_, which receives both. hold_ always exists, but handler_
// gets null without the holdAndScroll feature.
ScrollController::ScrollController(platform::Platform& platform, const builds::FeatureSet& features)
    : platform_(platform),
      features_(features),
      settingsValues_(platform.defaults.values()),
      statistics_(platform.mainThread, features.statistics),
      windowCheck_(platform.windowFinder),
      momentum_(platform, settingsValues_, windowCheck_, statistics_),
      hold_(platform, settingsValues_, momentum_, statistics_),
      handler_(platform, features, settingsValues_, momentum_, windowCheck_, statistics_,
               features.holdAndScroll ? &hold_ : nullptr) {}

}  // namespace coastwheel
