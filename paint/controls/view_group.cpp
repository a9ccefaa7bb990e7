// The view group: a member list of content view handles.
#include "paint/controls/view_group.h"

#include "paint/controls/control_classes.h"

namespace {
ViewGroupData* Data(CtlHandle group) { return static_cast<ViewGroupData*>(Ctl_GetData(group)); }
// The group's data pinned while the member list allocates.
using GroupPin = CtlDataPin<ViewGroupData>;
}  // namespace

int32_t ViewGroup_Create(CtlHandle group) {
  GroupPin pin(group);
  pin.data->value = 0;
  return Rec_ArrayInit(&pin.data->members, static_cast<int32_t>(sizeof(intptr_t))) != 0 ? 1 : 0;
}

void ViewGroup_Destroy(CtlHandle group) {
  GroupPin pin(group);
  Arena_Destroy(&pin.data->members.arena);
}

int32_t ViewGroup_AddMember(CtlHandle group, CtlHandle control) {
  GroupPin pin(group);
  return Rec_ArrayPushWord(&pin.data->members, reinterpret_cast<intptr_t>(control)) >= 0 ? 1 : 0;
}

int32_t ViewGroup_GetMemberCount(CtlHandle group) { return Data(group)->members.count; }

CtlHandle ViewGroup_GetMember(CtlHandle group, int32_t index) {
  GroupPin pin(group);
  RecArray* members = &pin.data->members;
  if (index < 0 || index >= members->count) return nullptr;
  return reinterpret_cast<CtlHandle>(Rec_ArrayGetWord(members, index));
}

int32_t ViewGroup_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Ctl_ClearOps(&ops);
  ops.create = ViewGroup_Create;
  ops.destroy = ViewGroup_Destroy;
  return Ctl_RegisterNewClass(registry, sizeof(ViewGroupData), 7, 1, &ops) != nullptr ? 1 : 0;
}
