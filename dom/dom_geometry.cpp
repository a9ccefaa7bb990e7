// Element geometry for scripts: an element's border box, its inner (padding) box and its scroll
// extent as layout placed its own boxes, its offset parent, and the scroll offset a script writes.
// The view stands for the root element. Engine thread only.
#include <algorithm>
#include <cstring>

#include "browser/browser.h"
#include "browser/frame_services.h"
#include "browser/frames.h"
#include "dom/dom_properties.h"
#include "dom/script_window.h"
#include "graphics/frame_view.h"
#include "layout/box_extents.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "paint/input/element_geometry.h"
#include "paint/view/view_record.h"
#include "style/html_doc_changes.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_restyle.h"

namespace {

// The boxes of one element: its border box in document coordinates, its border widths (top, right,
// bottom, left), and its scroll box when it scrolls.
struct ElementBoxes {
  Rect border{};
  int32_t edges[4]{};
  ArenaHandle scroll = 0;
  bool inlineContent = false;  // an inline element: its lines' union, no inner box of its own
};

LayoutContext* LayoutOf(ScriptWindow* window) {
  FrameRecord* frame = window ? window->frame : nullptr;
  if (!frame || !window->document || !frame->view.layout.treeReady) return nullptr;
  return &frame->view.layout;
}

ArenaHandle LayoutNodeOf(ScriptWindow* window, ArenaHandle element) {
  DocObserver* observer = window->documentRecord ? Doc_RecordObserver(window->documentRecord) : nullptr;
  return observer ? Hdoc_GetNodeBox(observer, element) : 0;
}

bool IsPositionedKind(int32_t kind) {
  switch (kind) {
    case FMT_BLOCK_POSITIONED: case 9: case 13: case 18: case 27: case 31: case 35: case 39: case 43: case 47:
      return true;
    default:
      return false;
  }
}

// The element's principal box, 0 when it has none (display none, or outside the laid-out tree).
ArenaHandle OwnBox(LayoutContext* c, ArenaHandle node) {
  if (!node || !Box_IsKind(c, node, BOX_ELEMENT)) return 0;
  return Box_As<ElementNodeBox>(c, node)->principalBox;
}

// A block's border widths from its box group.
void BlockEdges(LayoutContext* c, ArenaHandle block, int32_t edges[4]) {
  const StyleGroup* g = Box_GetBlockStyle(c, block);
  for (int32_t side = 0; side < 4; ++side) edges[side] = g ? g->data[SGRP_BORDER_TOP + side] : 0;
}

// 1 found, 0 no box of its own, -2 not placed yet.
int32_t FindBoxes(LayoutContext* c, ArenaHandle node, ElementBoxes* out) {
  *out = ElementBoxes{};
  ArenaHandle box = OwnBox(c, node);
  if (!box) return 0;
  const int32_t kind = Box_GetFormatKind(c, node);
  if (Box_IsKind(c, box, BOX_FLOW)) {
    const ArenaHandle inner = Box_As<FlowBox>(c, box)->inlineBox;
    const uint32_t innerKind = inner ? Box_GetKind(c, inner) : 0;
    if (innerKind == BOX_EMBEDDED_FRAME || (innerKind >= BOX_IMAGE && innerKind <= BOX_PLUGIN)) {
      box = inner;
    } else {
      // Inline content: the lines its inline box spans, from its opening piece to its closing one
      // (borders and paddings included), else the union of what its lines hold for it.
      Rect r{};
      if (innerKind == BOX_INLINE_START) {
        GeometryResult result;
        Inp_InitHitResult(&result, 0);
        if (Inp_AddBoxGeometry(c, inner, &result, 0) != 0) return -2;
        r = result.rect;
      } else if (!Inp_GetNodeGeometry(c, node, &r, nullptr, nullptr, nullptr, 1)) {
        return -2;
      }
      out->border = r;
      out->inlineContent = true;
      return 1;
    }
  }
  const uint32_t boxKind = Box_GetKind(c, box);
  if (boxKind == BOX_EMBEDDED_FRAME || (boxKind >= BOX_IMAGE && boxKind <= BOX_PLUGIN)) {
    // A replaced box on its line: its border box lies inside its margins, its content inside its
    // borders and paddings (the edge sets of its flow's text group).
    const ReplacedBox* replaced = Box_As<ReplacedBox>(c, box);
    if (replaced->y == BOX_UNPLACED) return -2;
    const StyleGroup* text = Box_GetTextStyle(c, replaced->flow);
    replaced = Box_As<ReplacedBox>(c, box);
    auto edge = [text](int32_t set, int32_t side) { return text ? text->data[SGRP_EDGE_SETS + set * 4 + side] : 0; };
    Rect local{replaced->x + edge(0, 3), replaced->y + edge(0, 0), replaced->width - edge(0, 1) - edge(0, 3),
               replaced->height - edge(0, 0) - edge(0, 2)};
    for (int32_t side = 0; side < 4; ++side) out->edges[side] = edge(1, side);
    int32_t x = 0, y = 0;
    if (const ArenaHandle line = Box_ParentOf(c, box)) Box_GetDocPosition(c, line, &x, &y);
    Box_OffsetByInlineRelative(c, box, &local);
    out->border = {local.x + x, local.y + y, std::max(local.width, 0), std::max(local.height, 0)};
    return 1;
  }
  if (!Box_IsKind(c, box, BOX_BLOCK)) return 0;
  if (kind == FMT_CELL || kind == FMT_CAPTION) {
    // A cell's or caption's content block lies in a wrapper in the cell or caption box.
    const ArenaHandle part = Box_ParentOf(c, Box_ParentOf(c, box));
    if (!Box_IsKind(c, part, kind == FMT_CELL ? BOX_CELL : BOX_CAPTION)) return 0;
    if (kind == FMT_CELL) {
      const StyleGroup* g = Box_GetTableStyle(c, part);
      for (int32_t side = 0; side < 4; ++side) out->edges[side] = g ? g->data[SGRP_CELL_BORDER_TOP + side] : 0;
    } else {
      for (int32_t side = 0; side < 4; ++side) out->edges[side] = Box_GetField(c, part, CAPTION_FIELD_BORDER_TOP + side);
    }
    return Box_GetDocRect(c, part, &out->border) ? 1 : 0;
  }
  if (kind >= FMT_TABLE && kind <= FMT_TABLE + 3) {
    // A table's block spans its containing block; the table box inside it is the table's border box.
    const ArenaHandle table = Box_FirstChildOf(c, box);
    if (Box_IsKind(c, table, BOX_TABLE)) {
      for (int32_t side = 0; side < 4; ++side) out->edges[side] = Box_GetField(c, table, TABLE_FIELD_BORDER_TOP + side);
      return Box_GetDocRect(c, table, &out->border) ? 1 : 0;
    }
  }
  // A scrolling element's border box is the block around its scroll box.
  if (const ArenaHandle holder = Box_ScrollHolderOf(c, box)) {
    out->scroll = Box_ParentOf(c, Box_ParentOf(c, box));
    if (!Box_IsKind(c, out->scroll, BOX_SCROLL) && !Box_IsKind(c, out->scroll, BOX_MARQUEE)) out->scroll = 0;
    box = holder;
  }
  if (Box_As<BlockBox>(c, box)->y == BOX_UNPLACED) return -2;
  BlockEdges(c, box, out->edges);
  return Box_GetDocRect(c, box, &out->border) ? 1 : 0;
}

}  // namespace

int32_t Dom_StandsForView(ScriptWindow* window, ArenaHandle element) {
  DocTree* tree = window ? window->document : nullptr;
  if (!tree || !element) return 0;
  const bool quirks = (tree->flags & DOC_TREE_PARSE_FLAG_B) != 0;
  return element == (quirks ? Doc_FindBody(tree) : Doc_FindHtmlElement(tree)) ? 1 : 0;
}

int32_t Dom_ElementGeometry(ScriptWindow* window, ArenaHandle element, int32_t mode, Rect* out) {
  *out = Rect{};
  FrameRecord* frame = window ? window->frame : nullptr;
  if (!frame || !window->document || !element) return 0;
  ViewRecord& view = frame->view;
  if ((mode & DOM_GEOMETRY_VIEW) && Dom_StandsForView(window, element)) {
    if (mode & DOM_GEOMETRY_INNER) {
      *out = Rect{0, 0, view.layoutWidth, view.layoutHeight};
    } else {
      *out = Rect{view.scrollX, view.scrollY, std::max(view.documentWidth, view.layoutWidth),
                  std::max(view.documentHeight, view.layoutHeight)};
    }
    return 0;
  }
  LayoutContext* c = LayoutOf(window);
  const ArenaHandle node = c ? LayoutNodeOf(window, element) : 0;
  ElementBoxes boxes;
  const int32_t found = node ? FindBoxes(c, node, &boxes) : 0;
  if (found <= 0) return found < 0 ? -2 : 0;
  Rect r = boxes.border;
  if (mode & (DOM_GEOMETRY_INNER | DOM_GEOMETRY_SCROLL)) {
    if (boxes.inlineContent) {
      r = Rect{r.x, r.y, 0, 0};
    } else {
      // The padding box: inside the borders (the scroll bars the player draws none of).
      const int32_t* e = boxes.edges;
      r = Rect{r.x + e[3], r.y + e[0], std::max(r.width - e[1] - e[3], 0), std::max(r.height - e[0] - e[2], 0)};
    }
  }
  if ((mode & DOM_GEOMETRY_SCROLL) && !boxes.inlineContent) {
    if (boxes.scroll) {
      // The scrolled content, at least as large as the part the scroller shows.
      const ScrollBox* s = Box_As<ScrollBox>(c, boxes.scroll);
      r = Rect{s->scrollX, s->scrollY, std::max(s->contentWidth, s->viewWidth), std::max(s->contentHeight, s->viewHeight)};
    } else {
      // Content that overflows a box which does not scroll widens its extent past its borders.
      int32_t right = 0, left = 0, bottom = 0, top = 0;
      ArenaHandle box = OwnBox(c, node);
      if (Box_IsKind(c, box, BOX_BLOCK)) Box_GetOutsets(c, box, &right, &left, &bottom, &top);
      r = Rect{0, 0, r.width + std::max(right - boxes.edges[1], 0), r.height + std::max(bottom - boxes.edges[2], 0)};
    }
    *out = r;
    return 0;
  }
  if (!(mode & DOM_GEOMETRY_POSITION)) {
    if (mode & DOM_GEOMETRY_INNER) {
      r.x = boxes.edges[3];
      r.y = boxes.edges[0];
    } else {
      r.x = r.y = 0;
    }
  }
  *out = r;
  return 0;
}

int32_t Dom_GeometryPending(ScriptWindow* window, ArenaHandle element) {
  DocumentRecord* record = window ? window->documentRecord : nullptr;
  DocObserver* observer = record ? Doc_RecordObserver(record) : nullptr;
  LayoutContext* c = LayoutOf(window);
  if (!observer || !c || !element || !Doc_IsInDocument(record, element)) return 0;
  FrameRecord* frame = window->frame;
  DocTree* tree = window->document;
  // An edit in the document's queue, or a style write whose restyle waits for the next step.
  if (Hdoc_IsBusy(observer)) return 1;
  if (observer->inlineStyle && (observer->inlineStyle->flags & HDOC_STYLE_DEFERRED)) return 1;
  const BuildWalk& walk = observer->normalWalk;
  if (!(walk.flags & BUILD_WALK_COMPLETE)) {
    // While the document arrives: an element before the parser's insertion point that the build
    // walk has not entered yet gets its boxes in a later step; one past it only once the script
    // has ended and the parser goes on.
    ArenaHandle at = 0;
    int32_t atPhase = 0;
    Doc_GetInsertionPoint(tree, &at, &atPhase);
    if (at && Tree_ComparePosition(tree, element, 1, at, atPhase) != TREE_POS_BEFORE) return 0;
    const TreeWalker& cursor = walk.buildCursor;
    if (!cursor.node || Tree_ComparePosition(tree, element, 1, cursor.node, cursor.phase) != TREE_POS_BEFORE) return 1;
    // A layout asked for has not run yet.
    if (frame->presentation.frameFlags & HDOC_FRAME_LAYOUT_ASKED) return 1;
  } else if (frame->view.flags & VIEW_LAYOUT_PENDING) {
    return 1;
  }
  const ArenaHandle node = LayoutNodeOf(window, element);
  const ArenaHandle box = node ? OwnBox(c, node) : 0;
  if (!box) return 0;
  ElementBoxes boxes;
  if (FindBoxes(c, node, &boxes) < 0) return 1;
  // The layers that lay the box out: its own and the root's, each with nothing left to lay out.
  for (const ArenaHandle layer : {Box_FindContainingLayer(c, box), c->rootLayer}) {
    if (!layer || !Box_IsKind(c, layer, BOX_LAYER_POSITIONED)) continue;
    const LayerLayoutState& state = Box_As<PositionedLayerBox>(c, layer)->state;
    if ((state.flags & (LAYER_STATE_DIRTY | LAYER_STATE_FULL_RELAYOUT | LAYER_STATE_PENDING)) || state.main.node)
      return 1;
  }
  return 0;
}

int32_t Dom_HasGeometry(ScriptWindow* window, ArenaHandle element) {
  if (window && window->frame && window->document && Dom_StandsForView(window, element)) return 1;
  LayoutContext* c = LayoutOf(window);
  const ArenaHandle node = c ? LayoutNodeOf(window, element) : 0;
  ElementBoxes boxes;
  return node && FindBoxes(c, node, &boxes) != 0 ? 1 : 0;
}

ArenaHandle Dom_OffsetParent(ScriptWindow* window, ArenaHandle element) {
  LayoutContext* c = LayoutOf(window);
  DocTree* tree = window ? window->document : nullptr;
  if (!c || !tree) return 0;
  const ArenaHandle body = Doc_FindBody(tree), html = Doc_FindHtmlElement(tree);
  if (element == body || element == html) return 0;
  const ArenaHandle node = LayoutNodeOf(window, element);
  ElementBoxes boxes;
  if (!node || FindBoxes(c, node, &boxes) == 0) return 0;
  const int32_t kind = Box_GetFormatKind(c, node);
  const bool positioned = IsPositionedKind(kind);
  // A fixed-position element has none: it moves with the view.
  if (positioned) {
    for (ArenaHandle up = Box_ParentOf(c, OwnBox(c, node)); up; up = Box_ParentOf(c, up)) {
      if (!Box_IsKind(c, up, BOX_WRAPPER)) continue;
      if ((Box_As<WrapperBox>(c, up)->role & WRAPPER_ROLE_MASK) == WRAPPER_FIXED) return 0;
      break;
    }
  }
  for (ArenaHandle n = Tree_GetNode(tree, element)->parent; n && n != tree->root; n = Tree_GetNode(tree, n)->parent) {
    if (n == body || n == html) return n;
    if (!Doc_ElementPayload(tree, n)) continue;
    const ArenaHandle up = LayoutNodeOf(window, n);
    const ArenaHandle box = OwnBox(c, up);
    if (!box) continue;
    const int32_t upKind = Box_GetFormatKind(c, up);
    const bool relative = (Box_IsKind(c, box, BOX_BLOCK) && (Box_As<BlockBox>(c, box)->flags & BLOCK_RELATIVE)) ||
                          (Box_IsKind(c, box, BOX_FLOW) && Box_GetKindVariant(c, box) == BOX_FLOW_RELATIVE);
    if (IsPositionedKind(upKind) || relative) return n;
    if (!positioned && ((upKind >= FMT_TABLE && upKind <= FMT_TABLE + 2) || upKind == FMT_CELL)) return n;
  }
  return 0;
}

int32_t Dom_SetElementScroll(ScriptWindow* window, ArenaHandle element, int32_t vertical, int32_t offset) {
  LayoutContext* c = LayoutOf(window);
  const ArenaHandle node = c ? LayoutNodeOf(window, element) : 0;
  ElementBoxes boxes;
  if (!node || FindBoxes(c, node, &boxes) <= 0 || !boxes.scroll || !Box_IsKind(c, boxes.scroll, BOX_SCROLL)) return 0;
  ScrollBox* s = Box_As<ScrollBox>(c, boxes.scroll);
  const int32_t range = vertical ? std::max(s->contentHeight - s->viewHeight, 0) : std::max(s->contentWidth - s->viewWidth, 0);
  const int32_t value = std::clamp(offset, 0, range);
  int32_t& at = vertical ? s->scrollY : s->scrollX;
  if (at == value) return 0;
  at = value;
  // The box shows its content anew.
  FrameRecord* frame = window->frame;
  const Rect shown{boxes.border.x - frame->view.scrollX, boxes.border.y - frame->view.scrollY, boxes.border.width,
                   boxes.border.height};
  if (shown.width > 0 && shown.height > 0) Gfx_FrameInvalidateRect(frame, &shown);
  return 1;
}
