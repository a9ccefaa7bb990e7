// Stand-in for the file selection class, not built yet: it registers the class at its index with
// a data size and the default operations, so that the class table has no gap.
#include "paint/controls/control_classes.h"
#include "paint/controls/control_manager.h"

int32_t FileSel_RegisterClass(ControlRegistry* registry) {
  return Ctl_RegisterNewClass(registry, 16, 7, 2, nullptr) != nullptr ? 1 : 0;
}
