// The style groups of a form control's box (control_boxes.h): a replaced box's, over the control's
// own size as the box's intrinsic size. Kept apart from the builders so that a program can take
// the builders with resolvers of its own.
#include "layout/control_boxes.h"
#include "layout/layout_services.h"
#include "layout/text_groups.h"

// The box's size fields hold the last used size, so the control's own size is read again first.
int32_t Bfmt_ComputeControlGroups(LayoutContext* context, ArenaHandle node) {
  Fbox_RefreshControlSize(context, node);
  return Bfmt_ComputeKind29Groups(context, node);
}

int32_t Bfmt_FinishControl(LayoutContext* context, ArenaHandle node) {
  const ArenaHandle leaf = Fbox_ControlBoxOf(context, node);
  return leaf ? Bfmt_ComputeKind29LineBox(context, node, leaf) : 1;
}
