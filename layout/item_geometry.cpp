// Render item geometry and repaint.
#include "layout/item_geometry.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/str_handle.h"
#include "graphics/frame_view.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/image_resources.h"
#include "layout/layout_context.h"
#include "layout/layout_driver.h"
#include "layout/replaced_size.h"
#include "layout/style_group.h"
#include "markup/items/attr_value.h"

namespace {

// Works out where an image item is drawn and, from that, what has to be laid out again, repainted,
// loaded or decoded. Rgeo_GetItemBox turns an item into its box and Rgeo_GetItemRect turns that
// box into a rectangle, on which the outside test, the repaint and the change of an element's
// image build. Layout context, frame facts and repaint calls are reached through the image store
// ops table. Rgeo_SetContentImage ties the steps together. A relayout it cannot do yet is left on
// the item as IMGITEM_LAYOUT_ON_SIZE, and Rgeo_RepaintItems picks it up later.
LayoutContext* Layout(DocItemStore* store) {
  const ImageStoreOps* ops = Rgeo_GetImageStoreOps();
  return ops != nullptr && ops->layout != nullptr ? ops->layout(store) : nullptr;
}

// The defaults stand when no frame callback is installed: zoom 256 is the unscaled size, and a
// visible margin of -1 keeps Rgeo_SetContentImage from starting a load.
ImageFrameFacts Facts(DocItemStore* store) {
  ImageFrameFacts f{};
  f.visibleMargin = -1;
  f.zoom = 256;
  const ImageStoreOps* ops = Rgeo_GetImageStoreOps();
  if (ops != nullptr && ops->frame != nullptr) ops->frame(store, &f);
  // The callback may leave the zoom at 0, which would shrink sizes to nothing, so it counts as
  // unscaled.
  if (f.zoom == 0) f.zoom = 256;
  return f;
}

// Scales by zoom / 256, so 10 at zoom 384 gives 15. A size that is not 0 must not vanish: when the
// scaled result is 0, as for 1 at zoom 64, the answer is 1.
int32_t Zoomed(const ImageFrameFacts& f, int32_t value) {
  if (f.zoom == 256) return value;
  const int32_t z = Attr_MulDiv(value, f.zoom, 256);
  return value != 0 && z == 0 ? 1 : z;
}

// The test for node 0 keeps an item without a node from matching a context whose root element is
// not set.
bool IsRootBackground(DocItemStore* store, ArenaHandle item) {
  LayoutContext* c = Layout(store);
  const ImageItem* i = Rgeo_Item(store, item);
  return c != nullptr && i != nullptr && i->type == IMGITEM_BACKGROUND && i->node != 0 && i->node == c->rootElement;
}

// A box without the style group counts as visible, so a missing group does not hide an item.
int32_t VisibilityOf(const StyleGroup* g, int32_t field) { return g != nullptr ? g->data[field] : VISIBILITY_VISIBLE; }

}  // namespace

// Answers 0 while the item has no node or its element has no principal box, which callers take as
// nothing to draw or lay out.
ArenaHandle Rgeo_GetItemBox(DocItemStore* store, ArenaHandle item) {
  LayoutContext* c = Layout(store);
  const ImageItem* i = Rgeo_Item(store, item);
  if (c == nullptr || i == nullptr || i->node == 0) return 0;
  const ArenaHandle principal = Box_GetPrincipalBox(c, i->node);
  if (principal == 0) return 0;
  switch (i->type) {
    case IMGITEM_CONTENT:
      // A replaced element's principal box is its flow's line box, the image box.
      return Box_IsKind(c, principal, BOX_IMAGE) ? principal : 0;
    case IMGITEM_BACKGROUND: return principal;
    // Other item types are treated as markers, and the marker is looked up from the list item's
    // principal box.
    default: return Box_GetListMarker(c, principal, nullptr);
  }
}

// First finds the rectangle in the coordinates of the box's parent, together with the visibility
// that applies to it, then moves it by the parent's position. The box must be resolved before the
// parent can be asked for. Visibility matters only when visibleOnly is set: otherwise a hidden
// item still gets its rectangle.
int32_t Rgeo_GetItemRect(DocItemStore* store, ArenaHandle item, int32_t visibleOnly, Rect* out) {
  *out = Rect{};
  LayoutContext* c = Layout(store);
  const ImageItem* i = Rgeo_Item(store, item);
  if (c == nullptr || i == nullptr || i->node == 0) return 0;
  const ArenaHandle box = Rgeo_GetItemBox(store, item);
  if (box == 0) return 0;
  const ImageFrameFacts f = Facts(store);
  Rect local{};
  int32_t visibility = VISIBILITY_VISIBLE;
  if (i->type == IMGITEM_CONTENT) {
    const ReplacedBox* r = Box_As<ReplacedBox>(c, box);
    // The image is drawn in the content area, so the content offset is added to the box position.
    // A background below uses the full width and height of the same kind of box instead.
    local = {r->x + r->contentX, r->y + r->contentY, r->contentWidth, r->contentHeight};
    const ArenaHandle flow = r->flow;
    // Relative positioning of the inline ancestors is not part of the box's own position and has
    // to be added separately.
    Box_OffsetByInlineRelative(c, box, &local);
    if (flow) visibility = VisibilityOf(Box_GetInlineDecoStyle(c, flow), SGRP_INLINE_VISIBILITY);
  } else if (i->type == IMGITEM_MARKER) {
    const ListMarkerBox* m = Box_As<ListMarkerBox>(c, box);
    local = {m->x, m->y, m->width, m->height};
    const ArenaHandle flow = m->flow;
    if (flow) visibility = VisibilityOf(Box_GetInlineDecoStyle(c, flow), SGRP_INLINE_VISIBILITY);
  } else {
    const int32_t kind = Box_GetFormatKind(c, i->node);
    if (kind == FMT_ROOT) {
      // The root background covers the client area and needs no measured box. Another background
      // whose node has the root format gets no rectangle.
      if (!IsRootBackground(store, item)) return 0;
      *out = {0, 0, f.clientWidth, f.clientHeight};
      return 1;
    }
    const uint32_t boxKind = Box_GetKind(c, box);
    if (boxKind == BOX_IMAGE || boxKind == BOX_CANVAS || boxKind == BOX_FORM_CONTROL || boxKind == BOX_PLUGIN ||
        boxKind == BOX_EMBEDDED_FRAME) {
      const ReplacedBox* r = Box_As<ReplacedBox>(c, box);
      local = {r->x, r->y, r->width, r->height};
      // The inline shift applies only when the node's own format is a replaced kind; a replaced
      // box reached through another format keeps its plain position.
      if (kind == FMT_IMAGE || kind == FMT_CANVAS || kind == FMT_PLUGIN || kind == FMT_CONTROL ||
          kind == FMT_EMBEDDED_FRAME)
        Box_OffsetByInlineRelative(c, box, &local);
    } else if (boxKind == BOX_CELL) {
      local = {Box_GetField(c, box, 4), Box_GetField(c, box, 5), Box_GetField(c, box, 6), Box_GetField(c, box, 7)};
      visibility = VisibilityOf(Box_GetCellDecoStyle(c, box), SGRP_CELL_VISIBILITY);
    } else if (boxKind == BOX_BLOCK) {
      const BlockBox* b = Box_As<BlockBox>(c, box);
      local = {b->x, b->y, b->width, b->height};
      const bool relative = (b->flags & BLOCK_RELATIVE) != 0;
      const StyleGroup* deco = Box_GetDecoStyle(c, box);
      visibility = VisibilityOf(deco, SGRP_VISIBILITY);
      // A relatively positioned block keeps its normal place in x and y, and its shift stays in
      // the block style group, so it is added here.
      if (relative) {
        const StyleGroup* g = Box_GetBlockStyle(c, box);
        if (g != nullptr) {
          local.x += g->data[SGRP_RELATIVE_X];
          local.y += g->data[SGRP_RELATIVE_Y];
        }
      }
    } else if (boxKind == BOX_FLOW) {
      // An inline element: the rectangle of the box that stands for it in its line.
      const ArenaHandle inlineBox = Box_As<FlowBox>(c, box)->inlineBox;
      // Without a box in a line the inline element has no place of its own to report.
      if (inlineBox == 0) return 0;
      local = {Box_GetField(c, inlineBox, 1), Box_GetField(c, inlineBox, 2), Box_GetField(c, inlineBox, 3),
               Box_GetField(c, inlineBox, 4)};
      visibility = VisibilityOf(Box_GetInlineDecoStyle(c, box), SGRP_INLINE_VISIBILITY);
    } else {
      local = {Box_GetField(c, box, 1), Box_GetField(c, box, 2), Box_GetField(c, box, 3), Box_GetField(c, box, 4)};
    }
  }
  const ArenaHandle parent = Box_ParentOf(c, box);
  int32_t x = 0, y = 0;
  if (visibleOnly) {
    if (visibility != VISIBILITY_VISIBLE) return 0;
    // Document position of the parent. It stays 0, 0 for a box without a parent, whose own
    // coordinates are then used as they are.
    if (parent) Box_GetDocPosition(c, parent, &x, &y);
    // The clip of the clipping ancestors comes in view coordinates: moved into the document's.
    Rect clip{};
    int32_t vx = 0, vy = 0;
    const int32_t clipped = parent ? Box_GetDocPositionClip(c, parent, &vx, &vy, &clip) : 0;
    // The difference between the parent's two positions is the shift between the coordinate
    // systems. With the parent at y 500 in the document and 100 in the view, a clip starting at
    // view y 0 moves to document y 400.
    clip.x += x - vx;
    clip.y += y - vy;
    Rect r = {local.x + x, local.y + y, local.width, local.height};
    if (clipped && !Gfx_RectIntersect(&r, &clip, &r)) return 0;
    // An empty rectangle counts as not visible, so callers do not have to test for it.
    if (r.width <= 0 || r.height <= 0) return 0;
    *out = r;
    return 1;
  }
  // Subtracting the scroll position turns the document position into a view position; no clip is
  // applied on this path.
  if (parent) Box_GetDocPosition(c, parent, &x, &y);
  *out = {local.x + x - f.scrollX, local.y + y - f.scrollY, local.width, local.height};
  return 1;
}

// Marks the parent's layout dirty from the item's top edge down, for content and markers. A
// background does not affect the size of its element, so it answers 0.
int32_t Rgeo_RelayoutItem(DocItemStore* store, ArenaHandle item, int32_t flags) {
  LayoutContext* c = Layout(store);
  ImageItem* i = Rgeo_Item(store, item);
  if (c == nullptr || i == nullptr) return 0;
  if (i->type == IMGITEM_CONTENT) {
    // The postponed request is cleared before the early returns, so it is used up even when there
    // is no box or the size turns out to be fixed.
    i->flags &= ~IMGITEM_LAYOUT_ON_SIZE;
    const ArenaHandle box = Rgeo_GetItemBox(store, item);
    if (box == 0) return 0;
    ReplacedBox* r = Box_As<ReplacedBox>(c, box);
    if (flags & 1) r->placeholder &= ~IMGBOX_SIZE_KNOWN;
    // A box whose size comes from its style or is already known does not change with the image, so
    // its line need not be laid out again.
    if (r->placeholder & (IMGBOX_SIZE_FROM_STYLE | IMGBOX_SIZE_KNOWN)) return 0;
    // Starting from an empty rectangle leaves just the inline shift in offset. The dirty range
    // then starts where the box is really drawn.
    Rect offset{};
    Box_OffsetByInlineRelative(c, box, &offset);
    const int32_t top = r->y + offset.y;
    Box_MarkLayoutDirty(c, Box_ParentOf(c, box), top);
    return 1;
  }
  if (i->type == IMGITEM_MARKER) {
    const ArenaHandle box = Rgeo_GetItemBox(store, item);
    if (box == 0) return 0;
    const ListMarkerBox* m = Box_As<ListMarkerBox>(c, box);
    if (m->flags & 4) return 0;
    Box_MarkLayoutDirty(c, Box_ParentOf(c, box), m->y);
    return 1;
  }
  return 0;
}

// The root test comes before the null test, so the root background counts as inside even when no
// rectangle is given. Hidden items are judged by their position too, since the rectangle is asked
// for without visibleOnly.
int32_t Rgeo_IsItemOutside(DocItemStore* store, ArenaHandle item, const Rect* rect) {
  if (IsRootBackground(store, item)) return 0;
  if (rect == nullptr) return 1;
  Rect r{};
  if (!Rgeo_GetItemRect(store, item, 0, &r)) return 1;
  return Gfx_RectIntersect(&r, rect, nullptr) ? 0 : 1;
}

// Tells whether the arrival of the image's size can leave the layout as it is. A resource that is
// missing, has its size or is past the two early states answers 1 at once. Otherwise a marker, or
// a content item without a box or a fixed size, gives 0, while backgrounds are passed over. A
// resource without items answers 1.
int32_t Rgeo_ItemSizesFixed(DocItemStore* store, ArenaHandle resource) {
  const ImageResource* res = Rgeo_Resource(store, resource);
  if (res == nullptr) return 1;
  if ((res->flags & IMGRES_SIZE_KNOWN) || (res->state != IMGRES_WAIT_TYPE && res->state != IMGRES_PROBING)) return 1;
  LayoutContext* c = Layout(store);
  for (ArenaHandle i = Rgeo_FirstItem(store, resource); i != 0; i = Rgeo_NextSibling(store, i)) {
    const ImageItem* item = Rgeo_Item(store, i);
    if (item->type == IMGITEM_MARKER) return 0;
    if (item->type != IMGITEM_CONTENT) continue;
    const ArenaHandle box = Rgeo_GetItemBox(store, i);
    if (c == nullptr || box == 0) return 0;
    if ((Box_As<ReplacedBox>(c, box)->placeholder & (IMGBOX_SIZE_FROM_STYLE | IMGBOX_SIZE_KNOWN)) == 0) return 0;
  }
  return 1;
}

// Measures the box that stands in for the image: an icon, the alternative text, both or neither,
// surrounded by an edge. The flags tell which parts are shown, and a known image size then
// replaces the measured one.
int32_t Rgeo_GetPlaceholderSize(DocItemStore* store, ArenaHandle item, ArenaHandle resource, int32_t* width,
                                int32_t* height, int32_t ignoreImage) {
  const ImageItem* i = Rgeo_Item(store, item);
  if (i == nullptr || i->type != IMGITEM_CONTENT) {
    *width = *height = -1;
    return 0;
  }
  if (resource == 0) resource = Rgeo_ItemResource(store, item);
  const ImageFrameFacts f = Facts(store);
  const ImageStoreOps* ops = Rgeo_GetImageStoreOps();
  ImageSettings* settings = ops->settings != nullptr ? ops->settings(store) : nullptr;
  // The edge is one zoomed unit and at least 1. Without an icon it also serves as the margin m.
  const int32_t b = std::max(1, Zoomed(f, 1));
  int32_t iconW = 0, iconH = 0, m = b;
  MemHandle icon = settings != nullptr ? settings->icons[0] : nullptr;
  if (icon != nullptr) {
    const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(icon));
    iconW = Zoomed(f, o->width);
    iconH = Zoomed(f, o->height);
    Mem_Unlock(icon);
    m = std::max(b, Zoomed(f, f.iconMargin));
  }
  // The alternative text and its width in the document's default font.
  int32_t textWidth = 0;
  const bool hasText = i->text != nullptr;
  if (hasText) {
    const int32_t length = Str_HandleLength(i->text);
    const char* bytes = static_cast<const char*>(Mem_Lock(i->text));
    LayoutContext* c = Layout(store);
    // Without a layout context there is no frame to measure in, and the text counts as having no
    // width.
    textWidth = c != nullptr ? Gfx_FrameMeasureText(c->frame, f.font, bytes, length, f.charset) : 0;
    Mem_Unlock(i->text);
  }
  int32_t flags = 0;
  // The low four bits of placeholderFlags switch parts off. With measurable text, 4 drops the icon
  // and 8 the text; with text of no width, 2 drops the icon; without text, 1 drops it.
  if (hasText && textWidth > 0) {
    if ((f.placeholderFlags & 4) == 0) flags |= IMGBOX_ICON;
    if ((f.placeholderFlags & 8) == 0) flags |= IMGBOX_TEXT;
  } else if (hasText) {
    if ((f.placeholderFlags & 2) == 0) flags |= IMGBOX_ICON;
  } else if ((f.placeholderFlags & 1) == 0) {
    flags |= IMGBOX_ICON;
  }
  const int32_t fontHeight = f.fontAscent + f.fontDescent;
  const int32_t shownText = (flags & IMGBOX_TEXT) ? textWidth : 0;
  // The margin m goes around the icon and once more between icon and text. With a 16 by 16 icon, m
  // 4, text 50 wide and a font height of 20, the box is 16 + 8 + 50 + 4 = 78 wide and 20 + 8 = 28
  // high. Without the icon and with an edge of 1 it is 52 by 22.
  if (flags & IMGBOX_ICON) {
    *width = iconW + 2 * m + ((flags & IMGBOX_TEXT) ? textWidth + m : 0);
    *height = (flags & IMGBOX_TEXT) ? std::max(fontHeight, iconH) + 2 * m : iconH + 2 * m;
  } else {
    *width = 2 * b + shownText;
    *height = fontHeight + 2 * b;
  }
  const ImageResource* r = Rgeo_Resource(store, resource);
  if (!ignoreImage && r != nullptr && (r->flags & IMGRES_SIZE_KNOWN)) {
    *width = Zoomed(f, r->naturalWidth);
    *height = Zoomed(f, r->naturalHeight);
    flags |= IMGBOX_SIZE_KNOWN;
  }
  return flags;
}

int32_t Rgeo_ScaleImageSize(DocItemStore* store, int32_t* width, int32_t* height) {
  const ImageFrameFacts f = Facts(store);
  if (f.zoom != 256) {
    *width = Zoomed(f, *width);
    *height = Zoomed(f, *height);
  }
  LayoutContext* c = Layout(store);
  // Without a layout context the size is zoomed but goes through no further step, and the answer
  // is 1.
  if (c == nullptr) return 1;
  ReplacedSize size{};
  size.width = *width;
  size.height = *height;
  size.intrinsicWidth = *width;
  size.intrinsicHeight = *height;
  // The size goes in with no upper limit and no containing block, so the scaling step starts from
  // the image's own size and ratio.
  size.maxWidth = size.maxHeight = INT32_MAX;
  size.containingWidth = size.containingHeight = -1;
  size.keepRatio = 1;
  Bfmt_HostScaleImageSize(c, &size, 0);
  // The limiting step works in place on three words, with width in the first and height in the
  // last; its result is what the caller gets.
  int32_t limited[3] = {size.width, 0, size.height};
  const int32_t result = Bfmt_HostLimitImageSize(c, limited);
  *width = limited[0];
  *height = limited[2];
  return result;
}

// Rounds (row x boxHeight - decodeHeight / 2) / decodeHeight up. For 10 decoded rows in a box 5
// high, row 3 gives 15 - 5 = 10 and so row 1, and row 10 gives 45 and so 5, the full box height.
// The end of the image thus meets the bottom of the box, and neighbouring bands share their edge
// without a gap.
int32_t Rgeo_MapRow(int32_t row, int32_t boxHeight, int32_t decodeHeight) {
  if (decodeHeight <= 0 || boxHeight == decodeHeight) return row;
  // The product is formed in 64 bits, since a row times a box height can exceed 32 bits.
  const int64_t n = static_cast<int64_t>(row) * boxHeight - decodeHeight / 2;
  if (n <= 0) return 0;
  return static_cast<int32_t>((n + decodeHeight - 1) / decodeHeight);
}

// Copies the facts about the newest rows out of the current frame, then walks the items and paints
// the part of each that those rows cover. Painting goes through one helper, so the end call is
// made once and only if something was painted.
void Rgeo_RepaintItems(DocItemStore* store, ArenaHandle resource, ArenaHandle only, int32_t mode) {
  const ImageStoreOps* ops = Rgeo_GetImageStoreOps();
  ImageStoreState* state = Rgeo_GetImageState(store);
  ImageResource* r = Rgeo_Resource(store, resource);
  if (ops == nullptr || state == nullptr || r == nullptr) return;
  LayoutContext* c = Layout(store);
  // The frame whose rows are new, when the image can have one.
  int32_t decodedRows = 0, bandFirst = 0, bandRows = 0, frameHeight = 0;
  bool hasFrame = false, complete = false;
  // A failed or refused image, one with IMGRES_REDECODE_LOOPS or the special not-loaded resource
  // has no rows to follow: hasFrame stays false and the items are handled whole. For other
  // resources a missing image ends the repaint.
  if ((r->flags & (IMGRES_FAILED | IMGRES_REFUSED | IMGRES_REDECODE_LOOPS)) == 0 &&
      resource != state->special[IMGSPECIAL_NOT_LOADED]) {
    MemHandle image = r->image;
    if (image == nullptr) return;
    const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
    const int32_t current = o->frameCount > 0 ? std::max(0, o->currentFrame) : -1;
    Mem_Unlock(image);
    if (current >= 0) {
      // The frame is read only between lock and unlock, so the values needed later are copied into
      // locals.
      Bitmap* frame = Gfx_ImageLockFrame(image, current);
      if (frame != nullptr) {
        hasFrame = true;
        decodedRows = frame->decodedRows;
        bandFirst = frame->bandFirstRow;
        bandRows = frame->bandRows;
        frameHeight = frame->height;
        complete = decodedRows >= frameHeight;
      }
      Gfx_ImageUnlockFrame(image, current);
    }
  }
  r = Rgeo_Resource(store, resource);
  // Band rows count in the decode height. When the resource has none, the frame's own height
  // stands in.
  const int32_t decodeHeight = r->decodeHeight > 0 ? r->decodeHeight : frameHeight;
  bool painted = false;
  auto paint = [&](Rect piece, const Rect* clip) {
    if (clip != nullptr && !Gfx_RectIntersect(&piece, clip, &piece)) return;
    if (piece.width <= 0 || piece.height <= 0 || ops->repaint == nullptr) return;
    ops->repaint(store, &piece);
    painted = true;
  };
  // With a single item given, the step expression ends the loop after one pass instead of going on
  // to its siblings.
  for (ArenaHandle h = only != 0 ? only : Rgeo_FirstItem(store, resource); h != 0;
       h = only != 0 ? 0 : Rgeo_NextSibling(store, h)) {
    ImageItem* item = Rgeo_Item(store, h);
    if (item->type == IMGITEM_CONTENT) {
      // Nothing is painted or laid out for content here, but control still reaches the end of the
      // loop body, where the derived image is freed.
      if (!hasFrame && bandRows == 0 && (mode & IMGREPAINT_RELAYOUT)) {
        // Only the derived image goes.
      } else if (item->flags & IMGITEM_LAYOUT_ON_SIZE) {
        Rgeo_RelayoutItem(store, h, 0);
      } else {
        Rect box{};
        if (Rgeo_GetItemRect(store, h, 1, &box)) {
          // The content rectangle unclipped, to map the rows onto.
          Rect whole = box;
          const ArenaHandle b = Rgeo_GetItemBox(store, h);
          if (c != nullptr && b != 0) {
            const ReplacedBox* rb = Box_As<ReplacedBox>(c, b);
            int32_t x = 0, y = 0;
            if (const ArenaHandle parent = Box_ParentOf(c, b)) Box_GetDocPosition(c, parent, &x, &y);
            Rect local = {rb->x + rb->contentX, rb->y + rb->contentY, rb->contentWidth, rb->contentHeight};
            Box_OffsetByInlineRelative(c, b, &local);
            // Document coordinates without the scroll position, as in box, so the two can be
            // intersected.
            whole = {local.x + x, local.y + y, local.width, local.height};
          }
          const int32_t boxH = whole.height;
          // Without IMGREPAINT_WHOLE, a band smaller than the image paints just its own rows. With
          // 100 decoded rows in a box 50 high, a band of 20 rows from row 10 maps to rows 5 to 15.
          // A band that covers the decode height takes the whole visible box.
          if ((mode & IMGREPAINT_WHOLE) == 0 && hasFrame && bandRows > 0 && bandRows < decodeHeight) {
            const int32_t first = Rgeo_MapRow(bandFirst, boxH, decodeHeight);
            const int32_t endRow = bandFirst + bandRows;
            if (endRow <= decodeHeight) {
              const int32_t last = Rgeo_MapRow(endRow, boxH, decodeHeight);
              // Rows are mapped onto the unclipped rectangle and then clipped to the visible one.
              // Mapping onto the clipped box would squeeze the band when part of the image is
              // scrolled away.
              paint({whole.x, whole.y + first, whole.width, last - first}, &box);
            } else {
              // A band past the bottom wraps to the top as a second piece.
              paint({whole.x, whole.y + first, whole.width, boxH - first}, &box);
              // In the same example, a band of 20 rows from row 90 ends at row 110: the first
              // piece covers box rows 45 to 50, and the remaining 10 rows cover 0 to 5.
              const int32_t last = Rgeo_MapRow(endRow - decodeHeight, boxH, decodeHeight);
              paint({whole.x, whole.y, whole.width, last}, &box);
            }
          } else {
            paint(box, nullptr);
          }
        }
      }
    } else if (!(item->type == IMGITEM_BACKGROUND && (r->flags & IMGRES_FAILED))) {
      if (item->type == IMGITEM_MARKER && (mode & IMGREPAINT_RELAYOUT)) Rgeo_RelayoutItem(store, h, 0);
      // Backgrounds and markers are not painted band by band: they wait until the frame has all
      // its rows or a whole repaint is asked for.
      if ((mode & IMGREPAINT_WHOLE) || complete) {
        Rect visible{};
        if (Rgeo_GetItemRect(store, h, 1, &visible)) paint(visible, nullptr);
      }
    }
    // The item is looked up again after the relayout and paint calls, so no pointer is carried
    // across them.
    item = Rgeo_Item(store, h);
    if ((mode & IMGREPAINT_RELAYOUT) && item->derived != nullptr) {
      // A derived image belongs to its item. Clearing the pointer after the free keeps it from
      // being used or freed again.
      Gfx_ImageFree(item->derived);
      item->derived = nullptr;
    }
  }
  if (painted && ops->endRepaint != nullptr) ops->endRepaint(store);
}

// ---- An image element's image -------------------------------------------------------------------

namespace {

// Works in 64 bits and clamps, because the margin can be INT32_MAX / 2: twice that plus a width of
// 800 would overflow an int32.
Rect Grown(const Rect& r, int32_t margin) {
  const int64_t m = margin;
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {clamp(r.x - m), clamp(r.y - m), clamp(r.width + 2 * m), clamp(r.height + 2 * m)};
}

// Compares in view coordinates and ignores visibility, so a hidden item inside the area still
// counts; an item without a rectangle does not.
bool InArea(DocItemStore* store, ArenaHandle item, const Rect& area) {
  Rect r{};
  if (!Rgeo_GetItemRect(store, item, 0, &r)) return false;
  return Gfx_RectIntersect(&r, &area, nullptr) != 0;
}

}  // namespace

// An unchanged item skips straight to the events. For a new one the order matters: loading and
// decoding are started first, the old size is measured before the text moves, and the box takes
// the new item before relayout or repaint is asked for.
int32_t Rgeo_SetContentImage(DocItemStore* store, intptr_t documentNode, const char* text, int32_t length,
                             int32_t longRecord, ArenaHandle* item) {
  ImageStoreState* state = Rgeo_GetImageState(store);
  if (state == nullptr) return 1;
  const ArenaHandle previous = *item;
  const ImageItem* old = Rgeo_Item(store, previous);
  // The new item is looked up under the element node of the previous one; with no previous item it
  // starts without a node.
  const ArenaHandle node = old != nullptr ? old->node : 0;
  const ArenaHandle resource = Rgeo_GetImageResourceForText(store, text, length, IMGCAT_CONTENT);
  if (resource == 0) return 0;
  const ArenaHandle found = Rgeo_FindOrAddItem(store, resource, node, documentNode, longRecord);
  if (found == 0) return 0;
  if (found != previous) {
    const ImageFrameFacts f = Facts(store);
    // The visible area in view coordinates, where item rectangles are.
    const Rect viewInView = {0, 0, f.clientWidth, f.clientHeight};
    if (f.visibleMargin != -1 && InArea(store, found, Grown(viewInView, f.visibleMargin)))
      Rgeo_EnsureItemLoading(store, found);
    // The resource is read from the item after loading may have started, and the steps below use
    // this handle.
    const ArenaHandle resourceNow = Rgeo_ItemResource(store, found);
    ImageResource* r = Rgeo_Resource(store, resourceNow);
    bool ready = false;
    // A failed image, or a finished one with several frames, leaves ready false, so it gets a step
    // request below instead of an immediate repaint.
    if ((r->flags & IMGRES_FAILED) == 0 && !((r->flags & IMGRES_DONE) && Gfx_ImagePeekFrameCount(r->image) > 1)) {
      // IMGRES_DISPLAYED makes this happen once per resource: the frame clock starts when the
      // image is first shown, and later items join it without resetting it.
      if (resourceNow != state->special[IMGSPECIAL_NOT_LOADED] && (r->flags & IMGRES_DISPLAYED) == 0) {
        const ImageStoreOps* ops = Rgeo_GetImageStoreOps();
        r->flags |= IMGRES_DISPLAYED;
        r->nextFrameTime = ops->now != nullptr ? ops->now(store) : 0;
      }
      if ((r->flags & IMGRES_DECODE_DEFERRED) && f.decodeMargin != INT32_MIN) {
        // INT32_MIN turns this step off. A margin of 0 or more is used as given; another negative
        // value means nearly unlimited when deferral is on and the bare view when it is off.
        const int32_t margin = f.decodeMargin >= 0 ? f.decodeMargin : (f.decodeDeferral != 0 ? INT32_MAX / 2 : 0);
        if (InArea(store, found, Grown(viewInView, margin))) Rgeo_AllowImageDecode(store, found);
      }
      r = Rgeo_Resource(store, resourceNow);
      MemHandle image = r->image;
      bool complete = false;
      if (image != nullptr && Gfx_ImagePeekFrameCount(image) > 0) {
        const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
        const int32_t current = o->currentFrame < 0 ? 0 : o->currentFrame;
        Mem_Unlock(image);
        Bitmap* b = Gfx_ImageLockFrame(image, current);
        complete = b != nullptr && b->decodedRows >= b->height;
        Gfx_ImageUnlockFrame(image, current);
      }
      r = Rgeo_Resource(store, resourceNow);
      // Ready means that waiting brings nothing more: the current frame has all its rows, or the
      // resource has finished or is not loading.
      ready = complete || r->state == IMGRES_FINISHED || r->state == IMGRES_NOT_LOADING;
    }
    // The previous item hands over its text and is cancelled.
    int32_t oldW = -1, oldH = -1;
    if (ImageItem* p = Rgeo_Item(store, previous)) {
      const ArenaHandle oldResource = Rgeo_ItemResource(store, previous);
      // Measured while the old item still has its text, since the text can decide the size.
      // Without a previous item the size stays -1 by -1, which a measured size does not match.
      Rgeo_GetPlaceholderSize(store, previous, oldResource, &oldW, &oldH, 0);
      p = Rgeo_Item(store, previous);
      ImageItem* n = Rgeo_Item(store, found);
      // Ownership of the text moves with the handle, so the old item's pointer is cleared. A text
      // the new item already has is kept, and the old one stays with its item.
      if (n->text == nullptr) {
        n->text = p->text;
        n->extra = p->extra;
        p->text = nullptr;
      }
      p->flags |= IMGITEM_CANCELLED;
      Rgeo_Resource(store, oldResource)->flags |= IMGRES_ITEMS_CHANGED;
      state->flags |= IMGSTORE_CHECK_CHANGED;
    }
    // The element's image box takes the item.
    LayoutContext* c = Layout(store);
    const ArenaHandle box = c != nullptr ? Rgeo_GetItemBox(store, found) : 0;
    int32_t w = 0, h = 0;
    const int32_t flags = Rgeo_GetPlaceholderSize(store, found, resourceNow, &w, &h, 0);
    if (box != 0) {
      ReplacedBox* rb = Box_As<ReplacedBox>(c, box);
      rb->item = found;
      // Replaces the bits that describe the image and keeps the others, among them
      // IMGBOX_SIZE_FROM_STYLE.
      rb->placeholder = (rb->placeholder & ~(IMGBOX_SIZE_KNOWN | IMGBOX_ICON | IMGBOX_TEXT)) | flags;
      // A box sized by its style does not depend on the image. For others, a settled size is
      // compared with the previous item's, so swapping images of equal size asks for no relayout.
      // An open size sets the flag that makes Rgeo_RepaintItems lay the item out.
      if ((rb->placeholder & IMGBOX_SIZE_FROM_STYLE) == 0) {
        r = Rgeo_Resource(store, resourceNow);
        if (ready || (r->flags & IMGRES_SIZE_KNOWN)) {
          if (w != oldW || h != oldH) Rgeo_RelayoutItem(store, found, 0);
        } else {
          Rgeo_Item(store, found)->flags |= IMGITEM_LAYOUT_ON_SIZE;
        }
      }
    }
    const ImageStoreOps* ops = Rgeo_GetImageStoreOps();
    if (ready) Rgeo_RepaintItems(store, resourceNow, found, IMGREPAINT_WHOLE);
    else if (ops->requestStep != nullptr) ops->requestStep(store);
    *item = found;
  }
  // Reached for an unchanged item too, so setting the same image again repeats its event. The
  // flags are copied first, so the resource is not read again after the load event is sent.
  const uint32_t flags = Rgeo_Resource(store, Rgeo_ItemResource(store, found))->flags;
  if (flags & IMGRES_LOAD_FIRED) Rgeo_SendItemEvent(store, found, IMAGE_EVENT_LOAD);
  if (flags & IMGRES_ERROR_FIRED) Rgeo_SendItemEvent(store, found, IMAGE_EVENT_ERROR);
  return 1;
}

// The handle is taken over in both outcomes: without an item it is freed at once, so the caller
// must not use it afterwards. Null clears the text. The handle must not be the one the item
// already holds, because that one is freed first.
void Rgeo_SetItemTextHandle(DocItemStore* store, ArenaHandle item, MemHandle text) {
  ImageItem* i = Rgeo_Item(store, item);
  if (i == nullptr) {
    if (text != nullptr) Mem_FreeHandle(text);
    return;
  }
  if (i->text != nullptr) Mem_FreeHandle(i->text);
  i->text = text;
}

// Null bytes or a negative length remove the text, while length 0 sets an empty one, which
// Rgeo_GetPlaceholderSize tells apart from none. The copy is made before the old text is released,
// so when memory runs out the answer is 0 and the item keeps its text. A missing item answers 1.
int32_t Rgeo_SetItemAltText(DocItemStore* store, ArenaHandle item, const char* bytes, int32_t length) {
  if (Rgeo_Item(store, item) == nullptr) return 1;
  MemHandle text = nullptr;
  if (bytes != nullptr && length >= 0) {
    text = Str_NewHandle(bytes, length, 0);
    if (text == nullptr) return 0;
  }
  Rgeo_SetItemTextHandle(store, item, text);
  const ImageResource* r = Rgeo_Resource(store, Rgeo_ItemResource(store, item));
  if ((r->flags & IMGRES_SIZE_KNOWN) == 0) Rgeo_RelayoutItem(store, item, 0);
  return 1;
}
