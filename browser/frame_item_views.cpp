// Views of inline-frame items (frame_services.h): an item's child frame keeps a view at the host,
// which is hidden while the item's element shows no box.
#include "browser/frame_services.h"
#include "browser/frames.h"
#include "graphics/frame_view.h"

void Sub_HideFrameItemView(DocItemStore* store, void* item) {
  int32_t* flags = Node_ItemFlags(store, item);
  if (flags == nullptr || (*flags & FRAME_ITEM_DISPLAYED) == 0) return;
  FrameRecord* child = Node_ItemFrame(store, item);
  if (child == nullptr) return;
  *flags &= ~FRAME_ITEM_VIEW_SHOWN;
  // A child whose view the host has not made yet has nothing to hide.
  if (child->hostViewContext != 0) Gfx_FrameShowView(child, 0, 0);
}
