// The view group: a member list of content view handles.
#include "paint/controls/view_group.h"

#include "paint/controls/content_view.h"
#include "paint/controls/control_classes.h"

namespace {
ViewGroupData* Data(CtlHandle group) { return static_cast<ViewGroupData*>(Ctl_GetData(group)); }
// The group's data pinned while the member list allocates.
using GroupPin = CtlDataPin<ViewGroupData>;

// Gives null for a null handle and for a control of another class, so callers test the class and
// fetch the data in one step.
ContentViewData* ViewData(CtlHandle control) {
  return control != nullptr && Ctl_GetClassIndex(control) == CTL_CLASS_CONTENT_VIEW
             ? static_cast<ContentViewData*>(Ctl_GetData(control))
             : nullptr;
}
}  // namespace

int32_t ViewGroup_Create(CtlHandle group) {
  GroupPin pin(group);
  pin.data->value = 0;
  return Rec_ArrayInit(&pin.data->members, static_cast<int32_t>(sizeof(intptr_t))) != 0 ? 1 : 0;
}

void ViewGroup_Destroy(CtlHandle group) {
  GroupPin pin(group);
  RecArray* members = &pin.data->members;
  // Links are cleared before the arena goes, since the list is the only record of which views name
  // this group.
  for (int32_t i = 0; i < members->count; ++i)
    if (ContentViewData* view = ViewData(reinterpret_cast<CtlHandle>(Rec_ArrayGetWord(members, i))))
      if (view->group == group) view->group = nullptr;
  Arena_Destroy(&members->arena);
  members->count = 0;
}

// Only content views join, one group each: a view keeps its group so that it leaves the list when
// it is released, and no member handle outlives its control.
int32_t ViewGroup_AddMember(CtlHandle group, CtlHandle control) {
  ContentViewData* view = ViewData(control);
  // A view already in this group passes the test, so adding it twice lists it twice;
  // ViewGroup_RemoveMember then takes out both entries.
  if (view == nullptr || (view->group != nullptr && view->group != group)) return 0;
  {
    GroupPin pin(group);
    if (Rec_ArrayPushWord(&pin.data->members, reinterpret_cast<intptr_t>(control)) < 0) return 0;
  }
  // The view's data is fetched again because the push may allocate and move blocks, which would
  // leave the earlier pointer stale. The link is set only once the view is listed.
  ViewData(control)->group = group;
  return 1;
}

void ViewGroup_RemoveMember(CtlHandle group, CtlHandle control) {
  if (group == nullptr || control == nullptr) return;
  GroupPin pin(group);
  RecArray* members = &pin.data->members;
  // Compacts in place: removing A from A, B, A, C moves B to 0 and C to 1, leaves kept at 2, and
  // the loop below pops the two spare records.
  int32_t kept = 0;
  for (int32_t i = 0; i < members->count; ++i) {
    const intptr_t word = Rec_ArrayGetWord(members, i);
    if (word == reinterpret_cast<intptr_t>(control)) continue;
    if (kept != i) Rec_ArraySetWord(members, kept, word);
    ++kept;
  }
  while (members->count > kept) Rec_ArrayPop(members);
  // The link is cleared only if it names this group, so a call for a view that another group lists
  // leaves that membership alone.
  if (ContentViewData* view = ViewData(control); view != nullptr && view->group == group) view->group = nullptr;
}

int32_t ViewGroup_GetMemberCount(CtlHandle group) { return Data(group)->members.count; }

CtlHandle ViewGroup_GetMember(CtlHandle group, int32_t index) {
  GroupPin pin(group);
  RecArray* members = &pin.data->members;
  if (index < 0 || index >= members->count) return nullptr;
  return reinterpret_cast<CtlHandle>(Rec_ArrayGetWord(members, index));
}

void ViewGroup_SetValue(CtlHandle group, intptr_t value) { Data(group)->value = value; }
intptr_t ViewGroup_GetValue(CtlHandle group) { return Data(group)->value; }

int32_t ViewGroup_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Ctl_ClearOps(&ops);
  ops.create = ViewGroup_Create;
  ops.destroy = ViewGroup_Destroy;
  return Ctl_RegisterNewClass(registry, sizeof(ViewGroupData), 7, 1, &ops) != nullptr ? 1 : 0;
}
