// Lists of control handles (handle lists of one word per node) as the manager and the views use
// them: the word of a node and the search for a control.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "paint/controls/view_host.h"

// The control a node holds (read unpinned: valid until the next allocation).
CtlHandle CtlList_At(HandleList* list, ArenaHandle node);
// The node that holds the control, or 0.
ArenaHandle CtlList_Find(HandleList* list, CtlHandle control);
// The control at a position from the head, or null.
CtlHandle CtlList_Get(HandleList* list, int32_t index);
