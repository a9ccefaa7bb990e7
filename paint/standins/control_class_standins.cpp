// Stand-ins for the control classes that are not built yet (divider, file selection): each
// registers its class at its index with a data size and the least its callers rely on (a divider
// keeps its index and properties), so that views can make their dividers.
#include <cstring>

#include "paint/controls/control_classes.h"
#include "paint/controls/control_manager.h"

namespace {

struct DividerData {
  int32_t unused0;
  int32_t vertical;
  int32_t index;
  int32_t properties[3];  // colour, frame border, no resize
};

template <typename T>
T* DataOf(CtlHandle control) {
  return static_cast<T*>(Ctl_GetData(control));
}

int32_t Register(ControlRegistry* registry, uint32_t dataSize, uint32_t skinGroup, uint32_t appearance,
                 const ControlClassOps* ops) {
  return Ctl_RegisterNewClass(registry, dataSize, skinGroup, appearance, ops) != nullptr ? 1 : 0;
}

int32_t DividerApply(CtlHandle divider, const HostControlInfo* info) {
  DataOf<DividerData>(divider)->vertical = info->words[HCI_VERTICAL] != 0 ? 1 : 0;
  return 1;
}
int32_t DividerSetProperty(CtlHandle divider, intptr_t* property) {
  const int32_t slot = property[0] == DIV_PROP_COLOUR ? 0 : property[0] == DIV_PROP_FRAME_BORDER ? 1
                       : property[0] == DIV_PROP_NO_RESIZE                                      ? 2
                                                                                                : -1;
  if (slot < 0) return 0;
  DataOf<DividerData>(divider)->properties[slot] = static_cast<int32_t>(property[1]);
  return 1;
}

}  // namespace

int32_t Div_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Ctl_ClearOps(&ops);
  ops.applySettings = DividerApply;
  ops.setProperty = DividerSetProperty;
  return Register(registry, sizeof(DividerData), 7, 1, &ops);
}
void Div_SetIndex(CtlHandle divider, int32_t index) { DataOf<DividerData>(divider)->index = index; }
int32_t Div_GetIndex(CtlHandle divider) { return DataOf<DividerData>(divider)->index; }


int32_t FileSel_RegisterClass(ControlRegistry* registry) { return Register(registry, 16, 7, 2, nullptr); }
