// Frame items laid out again (layout_services.h): the box an inline frame's or a table-mode
// frameset's record is shown in, found from the record's element, set up again from the element's
// style and marked for the next layout pass.
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/frameset_boxes.h"
#include "layout/layout_driver.h"
#include "layout/layout_services.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"
#include "style/html_doc_frames.h"

namespace {

// The layout node of the record's element, through the document's tree; 0 without one.
ArenaHandle OwnerNode(LayoutContext* context, ArenaHandle item) {
  const HdocFrameRecordOps* ops = Hdoc_GetFrameRecordOps();
  const FrameElementRecord* record = item != 0 && ops != nullptr && ops->record != nullptr
                                         ? ops->record(context->frame, item)
                                         : nullptr;
  if (record == nullptr || record->owner == 0 || context->document == nullptr) return 0;
  DocElementPayload* payload = Doc_ElementPayload(&context->document->tree, record->owner);
  const ArenaHandle node = payload != nullptr ? payload->renderItem : 0;
  return Box_IsKind(context, node, BOX_ELEMENT) ? node : 0;
}

bool IsItemsFrameBox(LayoutContext* context, ArenaHandle box, ArenaHandle item) {
  return Box_IsKind(context, box, BOX_EMBEDDED_FRAME) && Box_As<ReplacedBox>(context, box)->item == item;
}

}  // namespace

ArenaHandle Lay_FrameItemBox(LayoutContext* context, ArenaHandle item) {
  const ArenaHandle node = OwnerNode(context, item);
  const ArenaHandle principal = node != 0 ? Box_As<ElementNodeBox>(context, node)->principalBox : 0;
  if (principal == 0) return 0;
  // The frame box is the principal box, a flow's inline box, or one in the lines of the element's
  // container: depth first inside the principal box, a short walk for a replaced element.
  constexpr int32_t kMaxVisited = 64;
  ArenaHandle box = principal;
  for (int32_t visited = 0; box != 0 && visited < kMaxVisited; ++visited) {
    if (IsItemsFrameBox(context, box, item)) return box;
    if (Box_IsKind(context, box, BOX_FLOW)) {
      const ArenaHandle inlineBox = Box_As<FlowBox>(context, box)->inlineBox;
      if (IsItemsFrameBox(context, inlineBox, item)) return inlineBox;
    }
    ArenaHandle next = Box_FirstChildOf(context, box);
    while (next == 0 && box != principal) {
      next = Box_NextOf(context, box);
      if (next == 0) box = Box_ParentOf(context, box);
    }
    box = next;
  }
  // A frameset laid out as a table is shown in its own principal box.
  const FrameElementRecord* record = Hdoc_GetFrameRecordOps()->record(context->frame, item);
  return record != nullptr && (record->flags & FRAME_REC_FRAMESET) != 0 ? principal : 0;
}

int32_t Lay_LayoutFrameItem(LayoutContext* context, ArenaHandle item, ArenaHandle /*next*/) {
  const ArenaHandle box = Lay_FrameItemBox(context, item);
  if (box == 0) return -1;
  if (Box_IsKind(context, box, BOX_EMBEDDED_FRAME)) {
    // The record follows the element's current style before the box is measured again.
    const ArenaHandle node = OwnerNode(context, item);
    if (!Box_SetUpFrameItem(context, item, Box_As<ElementNodeBox>(context, node)->specified)) return 0;
  }
  int32_t x = 0, y = 0;
  Box_GetDocPosition(context, box, &x, &y);
  Box_MarkLayoutDirty(context, box, y);
  return 1;
}
