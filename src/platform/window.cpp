/*
 * Defines the hook that use_dark_title_bar consults before asking the system.
 */
#include "platform/window.h"

namespace vexaro::platform {

VEXARO_SEAM(Seam<std::function<bool(std::uintptr_t)>>, dark_title_bar_seam);

}  // namespace vexaro::platform
