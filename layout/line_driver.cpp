// The line layout driver: the line loop of a container under a time budget, with resume, the
// float bands, the view clamp, the retry in break-anywhere mode, and the measure of intrinsic
// widths.
#include <algorithm>
#include <climits>

#include "foundation/port/port_ticks.h"
#include "layout/box_display.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/float_bands.h"
#include "layout/layout_context.h"
#include "layout/box_teardown.h"
#include "layout/line_layout.h"
#include "layout/style_group.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"

namespace {

Tree* T(LayoutContext* c) { return Box_TreeOf(c); }
// Handle 0 stands for no box, and these link helpers answer 0 for it, so walks up, down or along
// the tree can be chained without a test at each step.
ArenaHandle Parent(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->parent : 0; }
ArenaHandle FirstChild(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->firstChild : 0; }
ArenaHandle NextSibling(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->nextSibling : 0; }
int32_t IsRun(uint32_t kind) { return kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED; }
// The range test relies on the kinds from BOX_IMAGE to BOX_PLUGIN being numbered without a gap. A
// kind inserted between them becomes atomic here.
int32_t IsAtomic(uint32_t kind) { return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN); }

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The texts a run of the builder reads, pinned for the run.
struct PinnedTexts {
  // A handle is set just when its block was locked, so null means there is nothing to unlock and a
  // second Release does nothing.
  MemHandle document = nullptr;
  MemHandle layout = nullptr;
  // No destructor calls this. Each return of a caller after PinTexts has succeeded must release
  // the pins itself, and the text pointers in the LineState must not be used afterwards.
  void Release() {
    if (document) Mem_Unlock(document);
    if (layout) Mem_Unlock(layout);
    document = layout = nullptr;
  }
};

int32_t PinTexts(LayoutContext* c, LineState* s, PinnedTexts* pins) {
  // A context without a document, or a document without character data, has no text block: its
  // containers hold no runs.
  if (!c->document) {
    s->charset = CHARSET_UTF_8;
    return 1;
  }
  if (c->document->tree.text.block) {
    pins->document = c->document->tree.text.block;
    s->documentText = static_cast<const char*>(Mem_Lock(pins->document));
  }
  if (c->textPool.block) {
    pins->layout = c->textPool.block;
    s->layoutText = static_cast<const char*>(Mem_Lock(pins->layout));
  }
  // A stored charset of zero or less counts as unset and falls back to UTF-8.
  const int32_t charset = Doc_StoredCharset(&c->document->tree);
  s->charset = charset > 0 ? charset : CHARSET_UTF_8;
  return 1;
}

// The settings of the flow box (the container's block) that the builder takes.
struct FlowSettings {
  ArenaHandle block = 0;
  ArenaHandle flow = 0;
  int32_t textAlign = 0;
  int32_t textIndent = 0;
  int32_t leftEdges = 0;
  int32_t whiteSpace = LINE_KW_NORMAL;
  int32_t letterSpacing = 0, wordSpacing = 0;
  int32_t lineHeight = 0, topOffset = 0;
  int32_t blockFlags = 0;
};

// Block values come from the container's parent and text values from that block's flow. When the
// parent is not a block, or has no flow or style, the defaults of FlowSettings stand.
FlowSettings ReadFlow(LayoutContext* c, ArenaHandle container) {
  FlowSettings f;
  f.block = Parent(c, container);
  if (Box_GetKind(c, f.block) == BOX_BLOCK) {
    const BlockBox* b = Box_As<BlockBox>(c, f.block);
    f.flow = b->flow;
    f.blockFlags = b->flags;
    if (const StyleGroup* g = Box_GetBlockStyle(c, f.block)) {
      f.textAlign = g->data[SGRP_TEXT_ALIGN];
      f.textIndent = g->data[SGRP_TEXT_INDENT];
      // Index 3 of a set of four sides that starts at the top is the left side, so this sums the
      // left border and the left padding.
      f.leftEdges = g->data[SGRP_BORDER_TOP + 3] + g->data[SGRP_PADDING_TOP + 3];
    }
  }
  if (const StyleGroup* t = f.flow ? Box_GetTextStyle(c, f.flow) : nullptr) {
    f.whiteSpace = t->data[SGRP_WHITE_SPACE];
    f.letterSpacing = t->data[SGRP_LETTER_SPACING];
    f.wordSpacing = t->data[SGRP_WORD_SPACING];
    f.lineHeight = t->data[SGRP_LINE_HEIGHT];
    f.topOffset = t->data[SGRP_TOP_OFFSET];
  }
  return f;
}

void ApplyFrame(LayoutContext* c, LineState* s, const FlowSettings& f) {
  LayoutFrameFacts facts{};
  Box_DescribeFrame(c->frame, &facts);
  s->zoomFlags = facts.sizing.zoomFlags;
  s->restrictions = facts.sizing.restrictions;
  const int32_t fit = (s->zoomFlags & LINE_ZOOM_FIT_WIDTH) != 0;
  // Zoom to fit the width overrides nowrap and pre, so lines wrap there. The preformatted flag
  // below stays set all the same, and for such text wordsUnbreakable then comes out 0.
  s->noWrap = (f.whiteSpace == LINE_KW_NOWRAP || f.whiteSpace == LINE_KW_PRE) && !fit;
  s->preformatted = f.whiteSpace == LINE_KW_PRE;
  s->containerLeftEdges = f.leftEdges;
  // The marker gap: the configuration's, capped under the restriction, scaled by the zoom, never
  // negative.
  int32_t gap = c->settings != nullptr ? c->settings->markerGap : 0;
  // The cap applies before the zoom: a configured gap of 10 becomes 6 here and is scaled from 6,
  // so the final gap may be larger than 6.
  if ((s->restrictions & LINE_RESTRICT_MARKER_GAP) && gap > 6) gap = 6;
  if (s->zoomFlags & LINE_ZOOM_SCALE) gap = Box_FrameScaleByZoom(c->frame, 1, gap);
  s->markerGap = std::max(0, gap);
  s->wordsUnbreakable = !((s->zoomFlags & LINE_ZOOM_BREAK_ANYWHERE) || (fit && s->preformatted));
  s->ideographicRules = !(s->zoomFlags & LINE_ZOOM_NO_IDEOGRAPHIC);
}

// The x and y of the container in its position wrapper's coordinates.
ArenaHandle AddOffsetsToWrapper(LayoutContext* c, ArenaHandle container, int32_t* x, int32_t* y) {
  // The walk starts at the parent because the caller seeds x and y with the container's own
  // position. Blocks add their offsets and other kinds add nothing. A result of 0 means there is
  // no wrapper, which the float helpers below take as no floats.
  for (ArenaHandle b = Parent(c, container); b; b = Parent(c, b)) {
    const uint32_t kind = Box_GetKind(c, b);
    if (kind == BOX_WRAPPER) return b;
    if (kind == BOX_BLOCK) {
      const BlockBox* block = Box_As<BlockBox>(c, b);
      *x = Bfmt_Saturate(static_cast<int64_t>(*x) + block->x);
      *y = Bfmt_Saturate(static_cast<int64_t>(*y) + block->y);
    }
  }
  return 0;
}

// Goes down into text holders to the box the builder can start with. A holder without children is
// skipped for its next sibling, so the result is 0 when nothing but empty holders is left.
ArenaHandle FirstRunOf(LayoutContext* c, ArenaHandle box) {
  while (box && Box_IsTextHolder(c, box)) {
    const ArenaHandle first = FirstChild(c, box);
    box = first ? first : NextSibling(c, box);
  }
  return box;
}

int32_t FloatBandAt(LayoutContext* c, ArenaHandle wrapper, int32_t y, int32_t* left, int32_t* right) {
  *left = INT32_MIN;
  *right = INT32_MAX;
  // Without a wrapper the band stays unbounded on both sides. The line loop also compares the
  // right edge with INT32_MAX to tell whether a float limits it.
  if (!wrapper) return 1;
  Box_FloatBandAt(c, wrapper, y, left, right);
  return 1;
}
// The distance to move down from y to get past the floats named by clear. It is 0 without a
// wrapper and is not negative, so it can be added to y directly.
int32_t Clearance(LayoutContext* c, ArenaHandle wrapper, int32_t y, int32_t clear) {
  return wrapper ? std::max(0, Box_FloatClearance(c, wrapper, y, clear)) : 0;
}
// The distance down to the next band to try for the span x1 to x2. The line loop moves on a
// positive result and takes anything else as no better place.
int32_t NextBand(LayoutContext* c, ArenaHandle wrapper, int32_t y, int32_t x1, int32_t x2) {
  if (!wrapper) return 0;
  int32_t l = 0, r = 0;
  return Box_NextFloatBand(c, wrapper, y, x1, x2, &l, &r);
}

// What a line carries from its start, restored when the line is laid out again.
struct Carried {
  int32_t lineFull, noWrap, elementEdge, breakAnywhere, clearAfter, letterSpacing, wordSpacing;
};
// The values are matched to Carried by position, so their order here must follow the order of its
// fields.
Carried Save(const LineState* s) {
  return {s->lineFull, s->noWrap, s->elementEdge, s->breakAnywhere, s->clearAfter, s->letterSpacing, s->wordSpacing};
}
void Restore(LineState* s, const Carried& k) {
  s->lineFull = k.lineFull;
  s->noWrap = k.noWrap;
  s->elementEdge = k.elementEdge;
  s->breakAnywhere = k.breakAnywhere;
  s->clearAfter = k.clearAfter;
  s->letterSpacing = k.letterSpacing;
  s->wordSpacing = k.wordSpacing;
}

// An empty last line: its boxes sit at the line top with no height.
void CollapseLine(LayoutContext* c, ArenaHandle first) {
  // There is no end box to stop at: the walk runs to the end of the inline content, which is right
  // for a last line alone.
  for (ArenaHandle b = first; b; b = Line_NextInlineBox(c, b)) {
    const uint32_t kind = Box_GetKind(c, b);
    if (IsRun(kind)) {
      // A run keeps its height one field later than the atomic boxes and marks do, hence 6 here
      // and 5 below. SetLineTop has the same shift for y, with 4 and 3.
      Box_SetField(c, b, 6, 0);
    } else if (IsAtomic(kind) || kind == BOX_INLINE_START || kind == BOX_INLINE_END) {
      Box_SetField(c, b, 5, 0);
    }
  }
}
void SetLineTop(LayoutContext* c, ArenaHandle first, int32_t top) {
  for (ArenaHandle b = first; b; b = Line_NextInlineBox(c, b)) {
    const uint32_t kind = Box_GetKind(c, b);
    if (IsRun(kind)) Box_SetField(c, b, 4, top);
    else if (IsAtomic(kind) || kind == BOX_INLINE_START || kind == BOX_INLINE_END) Box_SetField(c, b, 3, top);
  }
}

}  // namespace

// Finds where the line loop starts. With lines present it is below the last one, at the box kept
// in live.lineResume. Without lines it is the first box at y 0, which also serves a container that
// was suspended before its first line was committed.
void Line_FindResumePoint(LayoutContext* c, ArenaHandle container, ArenaHandle* firstBox, int32_t* y) {
  // Field 6 of a line container is its line list, the same handle that Line_LayoutBlock reads as
  // lineList.
  const ArenaHandle list = static_cast<ArenaHandle>(Box_GetField(c, container, 6));
  const ArenaHandle last = list ? Tree_LastChild(T(c), list) : 0;
  if (last) {
    const LineBox* line = Box_As<LineBox>(c, last);
    *y = line->y + line->height;
    *firstBox = FirstRunOf(c, c->live.lineResume);
    return;
  }
  *y = 0;
  *firstBox = FirstRunOf(c, FirstChild(c, container));
}

// Takes a container back to its state before layout: runs split at line ends are joined, positions
// are unset, and boxes made for the lines are freed. It does nothing unless
// LINE_CONTAINER_LAID_OUT is set, so every exit of Line_LayoutBlock that leaves lines behind sets
// that flag.
void Line_ResetContainer(LayoutContext* c, ArenaHandle container, int32_t /*unused*/) {
  LineContainerBox* k = Box_As<LineContainerBox>(c, container);
  if (!k || !(k->flags & LINE_CONTAINER_LAID_OUT)) return;
  k->flags &= ~(LINE_CONTAINER_LAID_OUT | LINE_CONTAINER_COLLAPSED);
  ArenaHandle child = FirstChild(c, container);
  while (child) {
    // The sibling is read before the child is handled, because tails and spans are freed below and
    // their links go with them.
    const ArenaHandle next = NextSibling(c, child);
    const uint32_t kind = Box_GetKind(c, child);
    if (kind == BOX_FLOAT_ANCHOR) {
      Box_As<FloatAnchorBox>(c, child)->flags &= ~1;
    } else if (IsAtomic(kind)) {
      Box_SetField(c, child, 3, BOX_UNPLACED);
    } else if (kind == BOX_TEXT_HOLDER) {
      Line_MergeRuns(c, container, child);
    } else if (kind == BOX_TEXT_HOLDER_TRANSFORMED) {
      // Only the last run stays, over the whole text.
      ArenaHandle last = Tree_LastChild(T(c), child);
      // Boxes after the last run are freed from the end backwards, then everything before that run
      // from the front. A holder without any run ends up empty.
      while (last && !IsRun(Box_GetKind(c, last))) {
        const ArenaHandle prev = Tree_PrevSibling(T(c), last);
        Tree_FreeSubtree(T(c), last);
        last = prev;
      }
      for (ArenaHandle b = FirstChild(c, child); b && b != last;) {
        const ArenaHandle n = NextSibling(c, b);
        Tree_FreeSubtree(T(c), b);
        b = n;
      }
      // The surviving run may cover just the end of the text, so both of its ranges, the text and
      // its source, are taken again from the holder.
      if (last) {
        int32_t start = 0, length = 0, sourceStart = 0, sourceLength = 0;
        Box_GetHolderText(c, child, &start, &length);
        Box_GetHolderSourceText(c, child, &sourceStart, &sourceLength);
        TextRunBox* r = Box_As<TextRunBox>(c, last);
        r->start = start;
        r->length = length;
        r->sourceStart = sourceStart;
        r->sourceLength = sourceLength;
        r->y = BOX_UNPLACED;
      }
    } else if (kind == BOX_LINE_BREAK) {
      Box_As<LineBreakBox>(c, child)->reserved = 0;
    } else if (kind == BOX_INLINE_START) {
      while (const ArenaHandle inner = FirstChild(c, child)) Tree_FreeSubtree(T(c), inner);
      InlineMarkBox* m = Box_As<InlineMarkBox>(c, child);
      m->y = BOX_UNPLACED;
      m->endX = BOX_UNPLACED;
    } else if (kind == BOX_INLINE_END) {
      InlineMarkBox* m = Box_As<InlineMarkBox>(c, child);
      m->word6 = BOX_UNBOUNDED;
      m->y = BOX_UNPLACED;
    } else if (kind == BOX_INLINE_TAIL || kind == BOX_INLINE_SPAN) {
      // Tails and spans do not outlast the lines. They are removed here, and the next layout
      // starts without them.
      Tree_FreeSubtree(T(c), child);
    }
    child = next;
  }
  const ArenaHandle list = static_cast<ArenaHandle>(Box_GetField(c, container, 6));
  while (const ArenaHandle line = FirstChild(c, list)) Tree_FreeSubtree(T(c), line);
}

// Each round of the outer loop commits one line, and the inner loop rebuilds that line until it
// fits or nothing more can be tried. A negative budget means no limit, 0 suspends after one line,
// and a positive one is a number of ticks. Returns 0 on failure and 1 otherwise, also when
// suspended. A suspended pass leaves the next box in live.lineResume.
int32_t Line_LayoutBlock(LayoutContext* c, ArenaHandle container, LayoutPass* request) {
  LineState s{};
  PinnedTexts pins;
  if (!PinTexts(c, &s, &pins)) return 0;
  LineContainerBox* k = Box_As<LineContainerBox>(c, container);
  request->overflowTop = request->overflowBottom = k->y;
  if (!FirstChild(c, container)) {
    request->overflowLeft = request->overflowRight = k->x;
    k->flags |= LINE_CONTAINER_LAID_OUT;
    c->live.lineResume = 0;
    pins.Release();
    return 1;
  }
  const FlowSettings flow = ReadFlow(c, container);
  ApplyFrame(c, &s, flow);
  const int32_t budget = request->budget;
  int32_t smallestLeft = INT32_MAX, largestRight = 0, largestRight2 = 0;
  ArenaHandle first = 0;
  int32_t y = 0;
  // An unlimited pass ignores a pending resume point and builds the container again from its first
  // line.
  const int32_t resumed = budget >= 0 && c->live.lineResume != 0;
  s.letterSpacing = flow.letterSpacing;
  s.wordSpacing = flow.wordSpacing;
  s.clearAfter = LINE_KW_NONE;
  if (resumed) {
    Line_FindResumePoint(c, container, &first, &y);
    const LineResumeState& r = c->live.line;
    smallestLeft = r.smallestLeft;
    largestRight = r.largestRight;
    largestRight2 = r.largestRight2;
    // The saved width replaces the container's present one, so the remaining lines are broken
    // against the same width as those already committed.
    Box_As<LineContainerBox>(c, container)->availableWidth = r.containerWidth;
    request->overflowTop = r.topInk;
    request->overflowBottom = r.bottomInk;
    s.letterSpacing = r.letterSpacing;
    s.wordSpacing = r.wordSpacing;
    // The bits must match those packed at the suspend label: 1 line full, 2 no wrap, 4 element
    // edge, 8 break anywhere. No wrap together with break anywhere is stored as 10.
    s.noWrap = (r.flags & 2) != 0;
    s.lineFull = (r.flags & 1) != 0;
    s.elementEdge = (r.flags & 4) != 0;
    s.breakAnywhere = (r.flags & 8) != 0;
    s.clearAfter = r.clearAfter;
  } else {
    // The reset has to come first: it frees the old lines, and Line_FindResumePoint would
    // otherwise start below them.
    Line_ResetContainer(c, container, 0);
    Line_FindResumePoint(c, container, &first, &y);
  }
  k = Box_As<LineContainerBox>(c, container);
  // The container has children but none the builder can start with, for example empty text holders
  // alone. It is finished like a container without children.
  if (!first) {
    request->overflowLeft = request->overflowRight = k->x;
    k->flags |= LINE_CONTAINER_LAID_OUT;
    c->live.lineResume = 0;
    pins.Release();
    return 1;
  }
  const uint32_t startTick = Port_GetTicks();
  // The container's position in the wrapper's coordinates, which the float calls use. From here
  // layerY must move with y, so each step below that changes one changes the other.
  int32_t layerX = k->x, layerY = k->y;
  s.floatContext = AddOffsetsToWrapper(c, container, &layerX, &layerY);
  layerY += y;
  s.mode = 0;
  s.container = container;
  // A line's y and height do not include the clearance added after it, so a resumed pass, which
  // starts at the bottom of the last line, has to add it again.
  if (resumed && s.clearAfter != LINE_KW_NONE) {
    const int32_t d = Clearance(c, s.floatContext, layerY, s.clearAfter);
    y += d;
    layerY += d;
  }
  // A replaced element's own container lays out its box alone, with no strut of the block's font
  // (a block-level replaced box has no line box around it).
  if ((c->flags & LAYOUT_TREE_MODE2) && !(flow.blockFlags & 2) && !Box_OwnReplacedBox(c, flow.block, nullptr)) {
    s.strutTop = flow.topOffset;
    s.strutBottom = flow.topOffset + flow.lineHeight;
  } else {
    // An inverted range, top above every value and bottom below every value, drops out of a
    // minimum and a maximum, so no strut takes part in the line height.
    s.strutTop = INT32_MAX;
    s.strutBottom = INT32_MIN;
  }
  s.containerX = k->x;
  s.containerY = k->y;
  // A negative width means it is still to be found from the content. The field stays negative
  // until the container is complete, so a resumed pass sees the same case.
  if (k->availableWidth < 0) {
    s.containerWidth = INT32_MAX;
    s.widthUndetermined = 1;
  } else {
    s.containerWidth = k->availableWidth;
  }
  const int32_t fit = (s.zoomFlags & LINE_ZOOM_FIT_WIDTH) != 0;
  const ArenaHandle list = k->lineList;
  // The indent belongs to the first line alone, so it is skipped when a resumed pass already has
  // lines. Under fit to width it is capped at half the width: 80 in a container of 100 becomes 50.
  if (!FirstChild(c, list) && Box_FirstFlowParent(c, container)) {
    int32_t indent = flow.textIndent;
    if (fit && !s.widthUndetermined) indent = std::min(indent, s.containerWidth / 2);
    if ((s.restrictions & LINE_RESTRICT_NO_NEGATIVE_INDENT) && indent < 0) indent = 0;
    s.firstLineIndent = indent;
  }
  c->live.lineResume = 0;
  // Tells whether breaking anywhere could still help a line that is too wide: some rule against
  // breaks must be in force for the retry to lift.
  const int32_t narrow = fit && (s.wordsUnbreakable || s.ideographicRules);
  const int32_t rootLayer = c->currentLayer == c->rootLayer;
  LayoutFrameFacts facts{};
  Box_DescribeFrame(c->frame, &facts);
  const int32_t viewWidth = facts.sizing.clientWidth;
  // The clamp keeps lines of a wide container in the root layer within the width of the view. It
  // needs a known container width that is larger than the view.
  const int32_t clamp = rootLayer && (s.restrictions & LINE_RESTRICT_VIEW_CLAMP) && !s.widthUndetermined &&
                        viewWidth > 0 && s.containerWidth > viewWidth;

  int32_t attempts = 0, clockCheck = 0, retried = 0, complete = 0, failed = 0;
  ArenaHandle next = first;
  for (;;) {
    const Carried carried = Save(&s);
    int32_t ended = 0;
    for (;;) {
      // The clock is read after a committed line, and just for every fourth attempt. Attempt 0
      // arms the check, so the first line is always followed by one. Without retries the next
      // comes after the fifth line.
      if (budget > 0 && !clockCheck) {
        if (attempts % 4 == 0) clockCheck = 1;
        attempts += 1;
      }
      Box_SetField(c, container, 5, y);
      int32_t bandLeft = INT32_MIN, bandRight = INT32_MAX;
      FloatBandAt(c, s.floatContext, layerY, &bandLeft, &bandRight);
      // With layerX 20, width 300 and a band from 120 to 280, the inset is 100, the right limit
      // 260 and the available width 160. The subtraction is done in 64 bits because the band edges
      // may be INT32_MIN and INT32_MAX.
      s.leftInset = Clamp32(std::max<int64_t>(0, static_cast<int64_t>(bandLeft) - layerX));
      int64_t rightLimit = static_cast<int64_t>(bandRight) - layerX;
      if (!(s.widthUndetermined && bandRight != INT32_MAX)) rightLimit = std::min<int64_t>(rightLimit, s.containerWidth);
      s.availableWidth = Clamp32(std::max<int64_t>(0, rightLimit - s.leftInset));
      s.breakingWidth = s.availableWidth;
      s.alignmentLeft = s.leftInset;
      int64_t rightEnd = rightLimit;
      // For a container of 1000 and a view of 600, centred lines get the span 200 to 800,
      // right-aligned ones 400 to 1000 and others 0 to 600, when no float narrows them.
      if (clamp) {
        const int32_t w = s.containerWidth;
        if (flow.textAlign == LINE_KW_CENTER || flow.textAlign == LINE_KW_CENTER_ATTR) {
          s.alignmentLeft = std::max(s.leftInset, (w - viewWidth) / 2);
          rightEnd = std::min<int64_t>(rightLimit, (viewWidth + w) / 2);
        } else if (flow.textAlign == LINE_KW_RIGHT || flow.textAlign == LINE_KW_RIGHT_ATTR) {
          s.alignmentLeft = std::max(s.leftInset, w - viewWidth);
        } else {
          rightEnd = std::min<int64_t>(viewWidth, rightLimit);
        }
        s.breakingWidth = Clamp32(std::max<int64_t>(0, rightEnd - s.alignmentLeft));
      }
      s.lineTop = y;
      s.layerX = layerX;
      s.layerY = layerY;
      s.currentBox = next;
      ended = Line_BuildLine(c, &s);
      // The builder cannot go on yet. The resume point is cleared, so the next pass resets the
      // container and starts over from its first line.
      if (s.waiting) {
        request->outOfTime = 1;
        c->live.lineResume = 0;
        goto finish;
      }
      // A new float can change the band at this very y, so the same line is built again from its
      // saved state with the band read anew. The float's right edge still counts for the widths.
      if (s.floatPlaced) {
        largestRight = std::max(largestRight, s.floatRight);
        largestRight2 = std::max(largestRight2, s.floatRight);
        Restore(&s, carried);
        continue;
      }
      if (ended) {
        k = Box_As<LineContainerBox>(c, container);
        if (budget >= 0 && !(k->flags & LINE_CONTAINER_COMPLETE) && !(c->flags & LAYOUT_PARSED)) {
          // The last line of a growing container stays open until its element ends.
          c->live.lineResume = next;
          c->live.flags |= LAYER_STATE_GROWING_LINES;
          goto suspend;
        }
        // The content ended with nothing to put on a line, so no line box is made for this round.
        if (s.stopKind == -1) {
          complete = 1;
          goto finish;
        }
        // The boxes get a position but no line box, and y does not advance, so this line adds
        // nothing to the container's height.
        if (!s.hasContent) {
          SetLineTop(c, next, y);
          CollapseLine(c, next);
          k = Box_As<LineContainerBox>(c, container);
          k->flags |= LINE_CONTAINER_COLLAPSED;
          complete = 1;
          goto finish;
        }
      }
      // The remedies for a line that is too wide go in order: move down to another float band,
      // then retry once with breaks anywhere. When none applies, the line is committed as it is
      // and overflows.
      if (s.committed > s.breakingWidth) {
        // The whole view width is already in use, so moving past floats would not widen the line.
        // A move is then tried further down, and just for a line that exceeds the room between the
        // floats too.
        const int32_t clampEqual = clamp && viewWidth == s.breakingWidth;
        if (!clampEqual) {
          const int32_t d = NextBand(c, s.floatContext, layerY, layerX, Clamp32(layerX + rightEnd));
          if (d > 0) {
            y += d;
            layerY += d;
            Restore(&s, carried);
            continue;
          }
        }
        if (!retried && (narrow || (s.elementEdge && fit))) {
          Restore(&s, carried);
          // This must follow Restore, which would put the old value back.
          s.breakAnywhere = 1;
          retried = 1;
          continue;
        }
        if (clampEqual && s.committed > s.availableWidth) {
          const int32_t d = NextBand(c, s.floatContext, layerY, layerX, Clamp32(layerX + rightEnd));
          if (d > 0) {
            y += d;
            layerY += d;
            Restore(&s, carried);
            continue;
          }
        }
      }
      // Under this restriction a line with extent does not stand beside floats: it moves below
      // them and is built again there.
      if ((s.restrictions & LINE_RESTRICT_CLEAR_FLOATS) && s.hasExtent) {
        const int32_t d = Clearance(c, s.floatContext, layerY, LINE_KW_BOTH);
        if (d >= 1) {
          y += d;
          layerY += d;
          Restore(&s, carried);
          continue;
        }
      }
      break;
    }
    // Commit the line.
    if (IsRun(Box_GetKind(c, s.breakBox)) && !Line_SplitRunAtBreak(c, &s)) {
      failed = 1;
      goto finish;
    }
    {
      LineBuffer line{};
      line.firstBox = next;
      line.lastBox = s.breakSide == LINE_BREAK_BEFORE ? Line_PrevInlineBox(c, s.breakBox) : s.breakBox;
      Line_DropTrailingSpace(c, &s, &line);
      line.x = s.leftInset;
      line.y = y;
      line.width = s.committed;
      largestRight = std::max(largestRight, s.leftInset + s.committed);
      largestRight2 = std::max(largestRight2, s.leftInset + s.committed);
      // With no width given, the line is as wide as its content, which leaves no free space to
      // align it in.
      if (s.widthUndetermined) s.availableWidth = s.committed;
      LineContinuations counters{};
      if (!Line_AddContinuations(c, &line, container, &counters)) {
        failed = 1;
        goto finish;
      }
      int32_t left = 0, right = 0, atomicRight = 0, height = 0;
      const ArenaHandle lineBox =
          Line_MakeLineBox(c, &line, &s, request, flow.textAlign, &counters, &left, &right, &atomicRight, &height);
      if (!lineBox) {
        failed = 1;
        goto finish;
      }
      // Lines are added at the end of the list, which keeps them from top to bottom.
      // Line_FindResumePoint depends on this when it takes the last child as the lowest line.
      Tree_InsertBefore(T(c), Box_As<LineContainerBox>(c, container)->lineList, 0, lineBox);
      smallestLeft = std::min(smallestLeft, left);
      largestRight = std::max(largestRight, right);
      // Two right edges are kept. This one becomes the width of a container whose width was
      // undetermined, while largestRight is reported as overflow.
      largestRight2 = std::max(largestRight2, atomicRight);
      // The sum is made in 64 bits and capped, so a very tall container stops growing instead of
      // wrapping to a negative y.
      y = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(y) + height, BFMT_LINE_Y_MAX));
      layerY = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(layerY) + height, BFMT_LINE_Y_MAX));
      if (s.clearAfter != LINE_KW_NONE) {
        const int32_t d = Clearance(c, s.floatContext, layerY, s.clearAfter);
        y += d;
        layerY += d;
      }
    }
    // The next line may use its own retry with breaks anywhere.
    retried = 0;
    if (ended) {
      complete = 1;
      goto finish;
    }
    next = s.breakSide == LINE_BREAK_BEFORE ? s.breakBox : Line_NextInlineBox(c, s.breakBox);
    next = FirstRunOf(c, next);
    s.firstLineIndent = 0;
    // A line that broke after the last box of a container whose element has ended leaves nothing
    // to resume from: the next round finds the end at once, as an unlimited pass does, instead of
    // suspending with no place to come back to (the container would stay half done and its walker
    // would pass it by). A growing container stays so, to be laid out again when content comes.
    const int32_t ends = (Box_As<LineContainerBox>(c, container)->flags & LINE_CONTAINER_COMPLETE) ||
                         (c->flags & LAYOUT_PARSED);
    if (budget < 0 || (!next && ends)) continue;
    if (budget == 0) {
      c->live.lineResume = next;
      request->outOfTime = 1;
      goto suspend;
    }
    // The test comes after the commit, so even a tiny budget gets at least one line done per call.
    if (clockCheck) {
      clockCheck = 0;
      // A clock that went backwards counts as a spent budget, so the container never stalls.
      const int32_t elapsed = static_cast<int32_t>(Port_GetTicks() - startTick);
      if (elapsed < 0 || elapsed >= budget) {
        c->live.lineResume = next;
        request->outOfTime = 1;
        goto suspend;
      }
    }
  }
suspend:
  // Without a resume box nothing is saved, and the next pass starts from the first line. Control
  // then falls through to finish, which suspended passes share.
  if (c->live.lineResume) {
    LineResumeState& r = c->live.line;
    r.flags = (s.noWrap ? 2 : 0) | (s.lineFull ? 1 : 0) | (s.elementEdge ? 4 : 0) | (s.breakAnywhere ? 8 : 0);
    r.smallestLeft = smallestLeft;
    r.largestRight = largestRight;
    r.largestRight2 = largestRight2;
    r.containerWidth = Box_As<LineContainerBox>(c, container)->availableWidth;
    r.topInk = request->overflowTop;
    r.bottomInk = request->overflowBottom;
    r.letterSpacing = s.letterSpacing;
    r.wordSpacing = s.wordSpacing;
    r.clearAfter = s.clearAfter;
  }
finish:
  k = Box_As<LineContainerBox>(c, container);
  k->height = y;
  if (!failed && complete && (s.restrictions & LINE_RESTRICT_CLEAR_FLOATS)) {
    k->height += Clearance(c, s.floatContext, layerY, LINE_KW_BOTH);
  }
  if (!failed) {
    // The left edge is still INT32_MAX when this call and those it resumed committed no line. It
    // then counts as 0.
    const int32_t left = smallestLeft == INT32_MAX ? 0 : smallestLeft;
    request->overflowLeft = k->x + left;
    request->overflowRight = k->x + largestRight;
    if (k->availableWidth < 0 && complete) k->availableWidth = largestRight2;
  }
  // Set after a failure as well, so that a later Line_ResetContainer clears the lines already
  // made.
  k->flags |= LINE_CONTAINER_LAID_OUT;
  pins.Release();
  return failed ? 0 : 1;
}

// Runs the same line builder with unlimited width and makes no line boxes. The widest line, the
// widest piece and the float widths gather in the LineState, and the four results are derived from
// them at the end. Each result pointer may be null.
int32_t Line_MeasureIntrinsic(LayoutContext* c, ArenaHandle container, int32_t* narrowest, int32_t* minimum,
                              int32_t* preferred, int32_t* summed) {
  LineState s{};
  PinnedTexts pins;
  if (!PinTexts(c, &s, &pins)) return 0;
  s.mode = 1;
  // The flag makes the next Line_ResetContainer do its work, so whatever measuring leaves in the
  // boxes is undone before real layout.
  Box_As<LineContainerBox>(c, container)->flags |= LINE_CONTAINER_LAID_OUT;
  const FlowSettings flow = ReadFlow(c, container);
  ApplyFrame(c, &s, flow);
  s.letterSpacing = flow.letterSpacing;
  s.wordSpacing = flow.wordSpacing;
  s.container = container;
  s.clearAfter = LINE_KW_NONE;
  if (Box_FirstFlowParent(c, container)) {
    s.firstLineIndent = flow.textIndent;
    if (s.firstLineIndent < 0 && (s.restrictions & LINE_RESTRICT_NO_NEGATIVE_INDENT)) s.firstLineIndent = 0;
  }
  s.breakingWidth = s.availableWidth = INT32_MAX;
  s.containerWidth = INT32_MAX;
  s.widthUndetermined = 1;
  ArenaHandle next = FirstRunOf(c, FirstChild(c, container));
  int32_t noWrapFrom = s.noWrap ? 0 : -1;  // widest line where no wrap began, -1 while it is off
  while (next) {
    s.currentBox = next;
    const int32_t ended = Line_BuildLine(c, &s);
    if (ended && (s.stopKind == -1 || s.classState == 0)) break;
    // The space at the break does not count: 105 committed with a space of 5 measures 100.
    const int32_t width = s.committed - s.spaceAtBreak.width;
    if (width > 0) {
      s.widestLine = std::max(s.widestLine, width);
      s.totalWidth += width;
    }
    // While wrapping is off, the growth of the widest line counts as one unbreakable piece. If the
    // widest line was 50 at the mark and is 80 when wrapping returns, the piece is 30.
    if (s.noWrap && noWrapFrom < 0) noWrapFrom = s.widestLine;
    if (!s.noWrap && noWrapFrom >= 0) {
      s.widestPiece = std::max(s.widestPiece, s.widestLine - noWrapFrom);
      noWrapFrom = -1;
    }
    // This test comes after the widths are taken, so the last line is counted too.
    if (ended) break;
    const ArenaHandle at = s.breakBox;
    const uint32_t kind = Box_GetKind(c, at);
    if (!IsRun(kind)) {
      next = s.breakSide == LINE_BREAK_BEFORE ? at : Line_NextInlineBox(c, at);
    } else {
      // Runs are not split while measuring, so the place within the text is carried as an offset
      // in the holder. A break at a character skips that character. With a holder start of 100, a
      // break offset of 4 and a range of 100 with length 12, the next position is 105, below 112,
      // so the same run goes on.
      s.holderOffset = s.breakOffset + (s.breakSide == LINE_BREAK_AT_CHAR ? 1 : 0);
      int32_t range[2] = {0, 0}, second[2] = {0, 0}, holderStart = 0;
      const ArenaHandle last = Line_RunGroupRange(c, at, range, second);
      Box_GetHolderText(c, Parent(c, at), &holderStart, nullptr);
      const int32_t* own = kind == BOX_TEXT_RUN_TRANSFORMED ? second : range;
      next = holderStart + s.holderOffset < own[0] + own[1] ? at : Line_NextInlineBox(c, last ? last : at);
    }
    next = FirstRunOf(c, next);
    s.firstLineIndent = 0;
  }
  pins.Release();
  int32_t least = std::max(s.widestPiece, s.widestFloat);
  // Wrapping was still off at the end, so the piece left open is closed here.
  if (s.noWrap && noWrapFrom >= 0) least = std::max(least, s.widestLine - noWrapFrom);
  if (minimum) *minimum = least;
  if (narrowest) *narrowest = std::min(s.maxFontHeight, least);
  // The widest line has to fit beside all floats at once, while the sum below puts all lines end
  // to end.
  if (preferred) *preferred = s.widestLine + s.floatWidths;
  if (summed) *summed = s.totalWidth + s.floatWidths;
  return 1;
}

// Boxes of any other kind are left alone and count as success. The resets can free tails, spans
// and surplus runs, so first must be a box that outlives them.
int32_t Line_MoveBoxesToContainer(LayoutContext* context, ArenaHandle from, ArenaHandle first, ArenaHandle to) {
  // The lines of both containers named the boxes where they were: both are built again.
  if (!Box_IsKind(context, from, BOX_LINE_CONTAINER) || !Box_IsKind(context, to, BOX_LINE_CONTAINER)) return 1;
  Line_ResetContainer(context, from, 0);
  Line_ResetContainer(context, to, 0);
  Bfmt_MoveInlineContent(context, from, first, to);
  return 1;
}
