// The view group (class 3, the view container class): an invisible control in which the host's
// view glue collects the content views it makes for one purpose, in creation order. No painting,
// no input handling. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "paint/controls/control.h"

struct ViewGroupData {
  intptr_t value;     // the host's word (Ctl_GetDataWord0 / Ctl_SetDataWord0); 0 after creation
  RecArray members;   // one pointer-sized record per member control handle, in the order added
};

// 1, or 0 when the member list cannot be initialised.
int32_t ViewGroup_Create(CtlHandle group);
// Frees the member list's pages.
void ViewGroup_Destroy(CtlHandle group);
// Appends the control's handle to the members: 1, or 0 when memory runs out.
int32_t ViewGroup_AddMember(CtlHandle group, CtlHandle control);
// The members added so far, and the one at index (0 outside).
int32_t ViewGroup_GetMemberCount(CtlHandle group);
CtlHandle ViewGroup_GetMember(CtlHandle group, int32_t index);
