// The view group (class 3, the view container class): an invisible control in which the host's
// view glue collects the content views it makes for one purpose, in creation order. No painting,
// no input handling. Engine thread only.
//
// Members are content views only, and a view is listed by one group at a time: the view keeps the
// group that lists it, so that a member that is released leaves the group's list at once, and a
// group that goes first leaves none of its members naming it.
#pragma once

#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "paint/controls/control.h"

struct ViewGroupData {
  intptr_t value;     // the host's word, pointer-sized (the frame container's view); 0 after creation
  RecArray members;   // one pointer-sized record per member control handle, in the order added
};

// 1, or 0 when the member list cannot be initialised.
int32_t ViewGroup_Create(CtlHandle group);
// Frees the member list's pages; the members are no longer listed by any group.
void ViewGroup_Destroy(CtlHandle group);
// Appends the content view's handle to the members: 1, or 0 when memory runs out, when the
// control is not a content view or when another group lists it.
int32_t ViewGroup_AddMember(CtlHandle group, CtlHandle control);
// Takes every entry of the control out of the members; the others keep their order.
void ViewGroup_RemoveMember(CtlHandle group, CtlHandle control);
// The members added so far, and the one at index (0 outside).
int32_t ViewGroup_GetMemberCount(CtlHandle group);
CtlHandle ViewGroup_GetMember(CtlHandle group, int32_t index);
// The whole value word (Ctl_SetDataWord0 and Ctl_GetDataWord0 reach only its low 32 bits).
void ViewGroup_SetValue(CtlHandle group, intptr_t value);
intptr_t ViewGroup_GetValue(CtlHandle group);
