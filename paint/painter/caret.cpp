// Caret position at a point: the item under the point, the offset inside a text run, and the
// nearest line when no item holds the point.
#include "paint/painter/caret.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "foundation/charsets/cs_scan.h"
#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/line_layout.h"
#include "layout/style_group.h"
#include "markup/html/doc_record.h"
#include "paint/painter/hit_test.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/painter.h"

namespace {

bool Holds(const Rect& r, int32_t x, int32_t y) {
  return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && int64_t{x} < int64_t{r.x} + r.width &&
         int64_t{y} < int64_t{r.y} + r.height;
}

bool IsRun(uint32_t kind) { return kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED; }
bool IsPlaced(uint32_t kind) {
  return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN);
}

ArenaHandle RunFlow(LayoutContext* layout, ArenaHandle run) {
  const ArenaHandle holder = Box_ParentOf(layout, run);
  return Box_IsTextHolder(layout, holder) ? Box_As<TextHolderBox>(layout, holder)->flow : 0;
}

// A run's range in the document text.
void DocRange(LayoutContext* layout, ArenaHandle run, int32_t* start, int32_t* length) {
  const TextRunBox* r = Box_As<TextRunBox>(layout, run);
  const bool mapped = Box_GetKind(layout, run) == BOX_TEXT_RUN_TRANSFORMED;
  *start = mapped ? r->sourceStart : r->start;
  *length = mapped ? r->sourceLength : r->length;
}

// The line's first or last position from one item; box 0 when the item has none.
bool EdgeOf(LayoutContext* layout, ArenaHandle item, bool first, SelNodePosition* out) {
  const uint32_t kind = Box_GetKind(layout, item);
  if (IsRun(kind)) {
    int32_t start = 0, length = 0;
    DocRange(layout, item, &start, &length);
    *out = {Box_ParentOf(layout, item), first ? start : start + length};
    return true;
  }
  if (IsPlaced(kind) || kind == BOX_LINE_BREAK) {
    *out = {item, 0};
    return true;
  }
  return false;
}

// The item's rectangle in view coordinates and its flow; false for kinds the caret passes over.
bool ItemRect(LayoutContext* layout, ArenaHandle item, int32_t originX, int32_t originY, Rect* r, ArenaHandle* flow) {
  const uint32_t kind = Box_GetKind(layout, item);
  if (IsRun(kind)) {
    const TextRunBox* run = Box_As<TextRunBox>(layout, item);
    *r = {run->x, run->y, run->width, run->height};
    *flow = RunFlow(layout, item);
  } else if (kind == BOX_IMAGE || kind == BOX_CANVAS) {
    const ReplacedBox* box = Box_As<ReplacedBox>(layout, item);
    *r = {box->x + box->contentX, box->y + box->contentY, box->contentWidth, box->contentHeight};
    *flow = box->flow;
  } else if (IsPlaced(kind)) {
    const ReplacedBox* box = Box_As<ReplacedBox>(layout, item);
    *r = {box->x, box->y, box->width, box->height};
    *flow = box->flow;
  } else {
    return false;
  }
  r->x += originX;
  r->y += originY;
  if (*flow != 0) Box_OffsetByInlineRelative(layout, *flow, r);
  return true;
}

bool Hidden(LayoutContext* layout, ArenaHandle flow) {
  if (flow == 0 || Box_GetKind(layout, flow) != BOX_FLOW) return false;
  if (Box_As<FlowBox>(layout, flow)->inlineDecoGroup == 0) return false;
  const StyleGroup* deco = Box_GetInlineDecoStyle(layout, flow);
  return deco != nullptr && deco->data[SGRP_INLINE_VISIBILITY] != PAINT_VISIBLE;
}

// The answer for an item found: its run offset or the item itself.
bool ItemPosition(LayoutContext* layout, const CaretSearch& s, int32_t x, SelNodePosition* out) {
  const uint32_t kind = Box_GetKind(layout, s.item);
  if (IsPlaced(kind)) {
    *out = {s.item, 0};
    return true;
  }
  if (!IsRun(kind)) return false;
  int32_t offset = Caret_OffsetAtX(layout, s.flow, x, s.item, s.rect.x);
  if (offset == -1) return false;
  if (kind == BOX_TEXT_RUN_TRANSFORMED) offset = Sel_RunOffsetToText(layout, s.item, offset);
  *out = {Box_ParentOf(layout, s.item), offset};
  return true;
}

}  // namespace

int32_t Caret_PointDistance(const Rect* rect, int32_t x, int32_t y) {
  const int64_t right = int64_t{rect->x} + rect->width - 1, bottom = int64_t{rect->y} + rect->height - 1;
  int64_t d = 0;
  if (x < rect->x) d += int64_t{rect->x} - x;
  else if (x > right) d += x - right;
  if (y < rect->y) d += int64_t{rect->y} - y;
  else if (y > bottom) d += y - bottom;
  return static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
}

int32_t Caret_OffsetAtX(LayoutContext* layout, ArenaHandle flow, int32_t x, ArenaHandle run, int32_t runLeft) {
  const TextRunBox* r = Box_As<TextRunBox>(layout, run);
  const int32_t start = r->start, length = r->length;
  DocumentRecord* document = layout->document;
  MemHandle block = Box_GetKind(layout, run) == BOX_TEXT_RUN
                        ? (document != nullptr ? document->tree.text.block : nullptr)
                        : layout->textPool.block;
  if (block == nullptr) return -1;
  const int32_t charset = document != nullptr ? document->tree.text.reserved : 0;
  const StyleGroup* group = flow != 0 ? Box_LockTextStyle(layout, flow) : nullptr;
  intptr_t hostFont = 0;
  const FontRecord* font = nullptr;
  Paint_TextFonts(layout, group, &hostFont, &font);
  const char* text = static_cast<const char*>(Mem_Lock(block)) + start;
  int32_t answer = -1;
  int64_t left = runLeft;
  for (int32_t at = 0; at < length;) {
    int32_t n = std::abs(Cs_CharLength(reinterpret_cast<const uint8_t*>(text + at), length - at, charset));
    if (n == 0) break;
    n = std::min(n, length - at);
    const int32_t w = Sub_MeasureTextWidth(layout->frame, font, text + at, n, charset, nullptr);
    if (x >= left && x < left + w) {
      answer = start + at + (x < left + w / 2.0 ? 0 : n);
      break;
    }
    left += w;
    at += n;
  }
  Mem_Unlock(block);
  if (group != nullptr) Box_UnlockStyle(layout, flow);
  return answer;
}

void Caret_LineEdgePosition(LayoutContext* layout, ArenaHandle line, int32_t first, SelNodePosition* out) {
  *out = {};
  const LineBox* record = Box_As<LineBox>(layout, line);
  const ArenaHandle head = static_cast<ArenaHandle>(record->layout5);
  const ArenaHandle tail = static_cast<ArenaHandle>(record->layout6);
  if (head == 0) return;
  if (first) {
    for (ArenaHandle item = head; item != 0; item = Line_NextInlineBox(layout, item)) {
      if (EdgeOf(layout, item, true, out) || item == tail) return;
    }
  } else {
    for (ArenaHandle item = tail; item != 0; item = Line_PrevInlineBox(layout, item)) {
      if (EdgeOf(layout, item, false, out) || item == head) return;
    }
  }
}

int32_t Caret_TestItem(LayoutContext* layout, ArenaHandle item, int32_t originX, int32_t originY, int32_t x, int32_t y,
                       CaretSearch* search) {
  Rect r{};
  ArenaHandle flow = 0;
  if (!ItemRect(layout, item, originX, originY, &r, &flow) || Hidden(layout, flow)) return 0;
  if (!Holds(r, x, y)) return 0;
  search->kind = static_cast<int32_t>(Box_GetKind(layout, item));
  search->rect = r;
  search->item = item;
  search->flow = flow;
  return 1;
}

int32_t Caret_FindInLineByX(LayoutContext* layout, ArenaHandle line, int32_t lineOriginX, int32_t x,
                            CaretSearch* search) {
  const LineBox* record = Box_As<LineBox>(layout, line);
  const ArenaHandle head = static_cast<ArenaHandle>(record->layout5);
  for (ArenaHandle item = static_cast<ArenaHandle>(record->layout6); item != 0;
       item = Line_PrevInlineBox(layout, item)) {
    Rect r{};
    ArenaHandle flow = 0;
    if (ItemRect(layout, item, lineOriginX, 0, &r, &flow) && x >= r.x && int64_t{x} < int64_t{r.x} + r.width) {
      search->kind = static_cast<int32_t>(Box_GetKind(layout, item));
      search->rect = r;
      search->item = item;
      search->flow = flow;
      search->line = line;
      return 1;
    }
    if (item == head) break;
  }
  return 0;
}

void Caret_TestLine(LayoutContext* layout, ArenaHandle line, int32_t originX, int32_t originY, int32_t x, int32_t y,
                    CaretSearch* search) {
  const LineBox* record = Box_As<LineBox>(layout, line);
  const ArenaHandle head = static_cast<ArenaHandle>(record->layout5);
  for (ArenaHandle item = static_cast<ArenaHandle>(record->layout6); item != 0;
       item = Line_PrevInlineBox(layout, item)) {
    if (Caret_TestItem(layout, item, originX, originY, x, y, search)) {
      search->line = line;
      search->lineOriginX = originX;
      return;
    }
    if (item == head) break;
  }
  const Rect r{record->x + originX, record->y + originY, record->width, record->height};
  if (Holds(r, x, y)) {
    search->kind = CARET_FOUND_LINE;
    search->line = line;
    search->lineOriginX = originX;
    return;
  }
  if (y >= r.y && int64_t{y} < int64_t{r.y} + r.height) {
    const int32_t d = x < r.x ? r.x - x : x - (r.x + r.width);
    if (search->nearLine == 0 || d < search->nearLineDistance) {
      search->nearLine = line;
      search->nearLineRect = r;
      search->nearLineDistance = d;
    }
  } else if (int64_t{r.y} + r.height <= y) {
    const int32_t d = Caret_PointDistance(&r, x, y);
    if (search->nearItem == 0 || d < search->nearItemDistance) {
      search->nearItem = line;
      search->nearItemDistance = d;
    }
  }
}

void Caret_TestLines(LayoutContext* layout, ArenaHandle lines, int32_t originX, int32_t originY, int32_t x,
                     int32_t y, CaretSearch* search) {
  const LineContainerBox* box = Box_As<LineContainerBox>(layout, lines);
  if (box == nullptr || box->lineList == 0) return;
  for (ArenaHandle line = Box_LastChildOf(layout, box->lineList); line != 0; line = Box_PrevOf(layout, line)) {
    if (Box_GetKind(layout, line) != BOX_LINE) continue;
    Caret_TestLine(layout, line, originX, originY, x, y, search);
    if (search->kind != CARET_FOUND_NONE) {
      search->lineBox = lines;
      return;
    }
  }
}

void Caret_TestLayerContent(LayoutContext* layout, ArenaHandle root, int32_t x, int32_t y, CaretSearch* search) {
  if (root == 0) return;
  // Reversed, a walk meets a box first from its end (phase 1), its children from the last.
  TreeWalker walker;
  Tree_WalkBegin(&walker, root, 1);
  while (search->kind == CARET_FOUND_NONE && !Tree_WalkAtEnd(&walker, root, 0)) {
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkPrev(&walker, &layout->boxes, &box, &phase);
    if (box == 0) break;
    if (Box_GetKind(layout, box) == BOX_LINE_CONTAINER && phase == 1) {
      walker.phase = 0;  // its lines are searched here, not walked
      int32_t ox = 0, oy = 0;
      Box_GetDocPositionClip(layout, box, &ox, &oy, nullptr);
      Caret_TestLines(layout, box, ox, oy, x, y, search);
    }
  }
}

void Caret_TestLayer(LayoutContext* layout, ArenaHandle /*layer*/, int32_t x, int32_t y, CaretSearch* search) {
  Rect r{};
  const ArenaHandle box = Hit_BoxAtPoint(layout, x, y, &r);
  if (box == 0) return;
  const uint32_t kind = Box_GetKind(layout, box);
  if (IsRun(kind) || IsPlaced(kind)) {
    search->kind = static_cast<int32_t>(kind);
    search->rect = r;
    search->item = box;
    search->flow = IsRun(kind) ? RunFlow(layout, box) : Box_As<ReplacedBox>(layout, box)->flow;
  } else if (kind == BOX_BLOCK) {
    search->block = box;
  }
}

void Caret_PositionAtPoint(LayoutContext* layout, int32_t x, int32_t y, SelNodePosition* out) {
  *out = {};
  if (layout->rootLayer == 0 || layout->rootElement == 0 || layout->document == nullptr) return;
  CaretSearch s{};
  s.kind = CARET_FOUND_NONE;
  Caret_TestLayer(layout, layout->rootLayer, x, y, &s);
  if (s.kind == CARET_FOUND_NONE) {
    Caret_TestLayerContent(layout, layout->rootLayer, x, y, &s);
    if (s.kind == CARET_FOUND_LINE) Caret_FindInLineByX(layout, s.line, s.lineOriginX, x, &s);
  }
  if (s.kind != CARET_FOUND_NONE && s.kind != CARET_FOUND_LINE && ItemPosition(layout, s, x, out)) return;
  if (s.kind == CARET_FOUND_LINE) {
    // Beside the line's items: its nearer end.
    const LineBox* line = Box_As<LineBox>(layout, s.line);
    Caret_LineEdgePosition(layout, s.line, x < line->x + s.lineOriginX ? 1 : 0, out);
    if (out->box != 0) return;
  }
  if (s.nearLine != 0) {
    Caret_LineEdgePosition(layout, s.nearLine, x < s.nearLineRect.x ? 1 : 0, out);
    if (out->box != 0) return;
  }
  if (s.nearItem != 0) {
    Caret_LineEdgePosition(layout, s.nearItem, 0, out);
    if (out->box != 0) return;
  }
  ArenaHandle block = s.block;
  if (block == 0) {
    block = Box_As<ElementNodeBox>(layout, layout->rootElement)->principalBox;
    if (block != 0 && Box_GetKind(layout, block) != BOX_BLOCK) block = 0;
  }
  if (block != 0) *out = {block, 0};
}
