// Line building: one line's boxes placed in line order, with the break candidate kept.
#include <algorithm>
#include <climits>

#include "foundation/charsets/cs_compare.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "graphics/font_record.h"
#include "layout/box_extents.h"
#include "layout/box_sides.h"
#include "layout/box_links.h"
#include "layout/float_bands.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/line_layout.h"
#include "layout/text_groups.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"

namespace {

Tree* T(LayoutContext* c) { return Box_TreeOf(c); }
// Handle 0 gives 0 back without touching the tree, so these link readers can be chained and used
// as loop conditions with no test first.
ArenaHandle Parent(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->parent : 0; }
ArenaHandle NextSibling(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->nextSibling : 0; }
ArenaHandle FirstChild(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->firstChild : 0; }

int32_t IsRun(uint32_t kind) { return kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED; }
// The range test leans on the order of the BOX_ constants: a kind given a value between BOX_IMAGE
// and BOX_PLUGIN is placed as an atomic box without further change.
int32_t IsAtomic(uint32_t kind) {
  return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN);
}

// Taking a break candidate: the box, offset, side and kind, the committed width, and the last space
// copied to the space-at-break fields.
void Take(LayoutContext* c, LineState* s, ArenaHandle box, int32_t offset, int32_t side, int32_t committed) {
  s->breakBox = box;
  s->breakOffset = offset;
  s->breakSide = side;
  s->breakKind = Box_GetKind(c, box);
  // The caller's width replaces the committed one. Callers pass committed + pending, so a caller
  // that goes on with the line must reset pending straight afterwards, or the same width counts
  // twice.
  s->committed = committed;
  s->breakAnywhere = 0;
  s->elementEdge = 0;
  s->spaceAtBreak = s->lastSpace;
}

// Returns 1 so that a caller can hand the result on as its own "line ended" answer. The flag
// outlives the line, because Line_BuildLine does not clear it: PlaceForcedBreak reads it while the
// next line is built.
int32_t EndLine(LineState* s) {
  s->lineFull = 1;
  return 1;
}

// Only mode 1 keeps this maximum, so the placing code calls it without asking for the mode. It
// must run before pending is reset, since pending is then the width of the piece since the last
// possible break.
void RaiseWidest(LineState* s, int32_t w) {
  if (s->mode == 1) s->widestPiece = std::max(s->widestPiece, w);
}

// The text of a run's pool and the run's holder text start.
const char* PoolOf(const LineState* s, uint32_t kind) {
  return kind == BOX_TEXT_RUN_TRANSFORMED || kind == BOX_TEXT_HOLDER_TRANSFORMED ? s->layoutText : s->documentText;
}

// Measures [from, to) in the current font.
int32_t Measure(LayoutContext* c, LineState* s, const char* from, int32_t length) {
  // No font or no characters measures as 0. The decode context is set up anew for each piece, so
  // nothing carries over from text measured earlier.
  if (!s->fontData || length <= 0) return 0;
  CsDecodeContext scanner;
  Cs_DecodeContextInit(&scanner, s->charset);
  return Sub_MeasureTextWidth(c->frame, s->fontData, from, length, s->charset, &scanner);
}

// Flushing the measurement up to e: the characters since the measure start join the pending width.
void Flush(LayoutContext* c, LineState* s, const char* e) {
  // A null start means nothing waits to be measured. Letter spacing goes by characters while
  // Measure takes bytes: five characters measuring 40 with a letter spacing of 1 add 45 to
  // pending.
  if (!s->measureStart || s->measureStart == e) return;
  s->pending += s->unmeasuredCount * s->letterSpacing + Measure(c, s, s->measureStart, static_cast<int32_t>(e - s->measureStart));
  // Visible text now follows the recorded space, so it no longer trails the line and must not be
  // taken off the width at the line's end.
  s->lastSpace = {};
  s->measureStart = nullptr;
  s->unmeasuredCount = 0;
  s->maxFontHeight = std::max(s->maxFontHeight, s->fontHeight);
}

// The offset of a character in its holder's text.
int32_t HolderOffset(LayoutContext* c, LineState* s, const char* p) {
  // The result counts from the holder's start, not the pool's, and Line_SplitRunAtBreak adds that
  // start back. With the holder at 100, a character at pool offset 120 gives 20. PlaceTextRun must
  // have set currentHolder to the holder of p's run.
  int32_t start = 0;
  Box_GetHolderText(c, s->currentHolder, &start, nullptr);
  const char* pool = PoolOf(s, Box_GetKind(c, s->currentHolder));
  return static_cast<int32_t>(p - pool) - start;
}

// A break offered before p (side IN_TEXT, width 0) or at the space p (side AT_CHAR, its width).
int32_t OfferTextBreak(LayoutContext* c, LineState* s, ArenaHandle run, const char* p, int32_t side, int32_t w) {
  // The text before p has to be in pending before the width is tested. The result is 1 when the
  // line is full; the candidate then in the state is the break to use.
  Flush(c, s, p);
  const int32_t offset = HolderOffset(c, s, p);
  // The text up to p is too wide. With a breaking width of 100, 80 committed and 30 pending, an
  // earlier candidate stands and the line keeps its 80. Without one the break goes at p, and the
  // line overflows with 110 rather than staying empty.
  if (!s->noWrap && s->committed + s->pending > s->breakingWidth) {
    if (s->breakBox) return 1;
    Take(c, s, run, offset, side, s->committed + s->pending);
    return 1;
  }
  Take(c, s, run, offset, side, s->committed + s->pending);
  // The text fits, but the line is also full when the space reaches the width: 95 committed and a
  // space of 5 end a line of 100. With w of 0, text that fills the width exactly ends it too.
  if (!s->noWrap && s->committed + w >= s->breakingWidth) return 1;
  // When measuring, the finished piece is weighed and the space is committed at once, so it does
  // not widen the next piece. Otherwise the space waits in pending and joins the line only when a
  // later candidate commits it.
  if (s->mode == 1) {
    RaiseWidest(s, s->pending);
    s->pending = 0;
    s->committed += w;
  } else {
    s->pending = w;
  }
  // A space is already counted through w, so measuring stops there and restarts at the next
  // visible character. For a break before p, the character at p is still to be measured.
  s->measureStart = side == LINE_BREAK_IN_TEXT ? p : nullptr;
  s->unmeasuredCount = 0;
  return 0;
}

// The pair rules: whether a break may come before a character of class k after state p.
// 0 no, 1 yes, 2 the special case of ordinary text.
int32_t PairRule(int32_t k, int32_t p) {
  if (k == LINE_CLASS_OTHER || k == LINE_CLASS_OPEN) {
    // p is the classState left by what came before. No row accepts 0, 1, 4 or 7, so nothing breaks
    // at the line's start. Two ordinary characters in a row give 2, which leaves the choice to
    // breakAnywhere, wordsUnbreakable and noWrap in ClassifyChar.
    if (p == 2 || p == 3) return 2;
    return p == 5 || p == 6 || p == 8;
  }
  if (k == LINE_CLASS_CLOSE || k == LINE_CLASS_IDEO_CLOSE) return p == 8;
  if (k == LINE_CLASS_IDEOGRAPH || k == LINE_CLASS_IDEO_OPEN) return p == 2 || p == 3 || p == 5 || p == 6 || p == 8;
  return 0;
}

// Soft-hyphen text: a break after every character, which has no width unless the line ends there.
int32_t BreakAfterChar(LayoutContext* c, LineState* s, ArenaHandle run, const char* p, int32_t n) {
  // The width without this character is kept aside, because a break that fits is committed without
  // it. With 50 committed and a character of 6, the candidate lies after the character and
  // committed stays 50; only the overflow path counts the 6.
  const int32_t before = s->pending;
  s->pending += Measure(c, s, p, n);
  const int32_t offset = HolderOffset(c, s, p + n);
  if (!s->noWrap && s->committed + s->pending > s->breakingWidth) {
    if (s->breakBox) return 1;
    Take(c, s, run, offset, LINE_BREAK_IN_TEXT, s->committed + s->pending);
    return 1;
  }
  RaiseWidest(s, before);
  Take(c, s, run, offset, LINE_BREAK_IN_TEXT, s->committed + before);
  s->pending = 0;
  s->collapsing = 0;
  s->lastSpace = {};
  s->measureStart = p + n;
  s->unmeasuredCount = 0;
  return 0;
}

// One character of a run; 1 when the line is full.
int32_t ClassifyChar(LayoutContext* c, LineState* s, ArenaHandle run, const char* p, int32_t n) {
  // This comes before all classing, so in such a holder blanks and line feeds are handled like any
  // other character.
  if (s->holderFlags & LINE_HOLDER_SOFT_HYPHEN) return BreakAfterChar(c, s, run, p, n);
  const auto byte = static_cast<uint8_t>(p[0]);
  // A line feed ends the line only where white space is kept; elsewhere it is one more blank that
  // collapses (text that scripts store keeps its line ends).
  if (byte == 10 && s->preformatted) {
    s->forcedBreak = 1;
    // The offer lets text that is too wide fall back on the earlier candidate. Without this zoom
    // flag the candidate moves to the line feed whatever the width, so a long preformatted line
    // overflows instead of wrapping.
    if ((s->zoomFlags & LINE_ZOOM_FIT_WIDTH) && OfferTextBreak(c, s, run, p, LINE_BREAK_IN_TEXT, 0)) return 1;
    Flush(c, s, p);
    Take(c, s, run, HolderOffset(c, s, p), LINE_BREAK_AT_CHAR, s->committed + s->pending);
    return 1;
  }
  int32_t k;
  if (s->holderFlags & LINE_HOLDER_UNBREAKABLE) {
    // Blanks in an unbreakable holder count as ordinary text too, so they keep their width and do
    // not collapse.
    k = LINE_CLASS_OTHER;
  } else if (n == 1 && (byte <= 32 || byte == 127)) {
    k = s->preformatted ? LINE_CLASS_OTHER : LINE_CLASS_SPACE;
  } else {
    const int32_t strict = s->ideographicRules && !s->breakAnywhere && !s->noWrap;
    k = Cs_LineBreakClass(reinterpret_cast<const uint8_t*>(p), n, s->charset, strict);
    // A class outside the known range becomes ordinary text, so that classState holds only values
    // that the pair rules and the state tests handle.
    if (k < LINE_CLASS_SPACE || k > LINE_CLASS_IDEO_OPEN) k = LINE_CLASS_OTHER;
    if (k == LINE_CLASS_SPACE && s->preformatted) k = LINE_CLASS_OTHER;
  }
  TextRunBox* r = Box_As<TextRunBox>(c, run);
  const char* runText = s->runText;
  if (k == LINE_CLASS_SPACE) {
    if (s->collapsing) return 0;
    const int32_t state = s->classState;
    const LineSpace space = {run, s->runTextStart + static_cast<int32_t>(p - runText), s->spaceWidth};
    // These states allow a break after what came before, so the space itself is offered, or only
    // widens the line under noWrap. After 4 or 7 the space has width but gives no candidate. In
    // other states it adds neither width nor a candidate.
    if (state == 2 || state == 3 || state == 5 || state == 6 || state == 8) {
      if (!s->noWrap) {
        if (OfferTextBreak(c, s, run, p, LINE_BREAK_AT_CHAR, s->spaceWidth)) return 1;
      } else {
        Flush(c, s, p);
        s->pending += s->spaceWidth;
      }
      // This has to follow the offer. Flush inside it clears lastSpace, and the candidate just
      // taken leaves this space out of its width, so recording the space there would make
      // Line_DropTrailingSpace subtract it a second time.
      s->lastSpace = space;
    } else if (state == 4 || state == 7) {
      Flush(c, s, p);
      s->pending += s->spaceWidth;
      s->lastSpace = space;
    }
    if (state != 0) s->classState = LINE_CLASS_SPACE;
    return 0;
  }
  if (!s->measureStart) {
    s->measureStart = p;
    s->unmeasuredCount = 0;
  }
  if (s->collapsing && s->mode == 0 && r) {
    // The dropped spaces leave the run.
    const int32_t drop = static_cast<int32_t>(p - runText) - (r->start - s->runTextStart);
    if (drop > 0) {
      // The drop counts from the run's present start, so spaces already removed are not removed
      // again. With the run at 40 and its first visible character three bytes in, the start
      // becomes 43 and the length shrinks by 3. Measuring leaves runs unchanged.
      r->start += drop;
      r->length -= drop;
      if (Box_GetKind(c, run) == BOX_TEXT_RUN_TRANSFORMED) {
        r->sourceStart += drop;
        r->sourceLength = std::max(0, r->sourceLength - drop);
      }
    }
  }
  const int32_t rule = PairRule(k, s->classState);
  int32_t offer = 0, keepAnywhere = 0;
  if (rule == 1) {
    offer = !s->noWrap;
  } else if (rule == 2) {
    if (s->breakAnywhere) {
      offer = 1;
      keepAnywhere = 1;
    } else {
      offer = !s->wordsUnbreakable && !s->noWrap;
    }
  }
  if (offer) {
    const int32_t full = OfferTextBreak(c, s, run, p, LINE_BREAK_IN_TEXT, 0);
    // Take clears breakAnywhere with each candidate. It is set again here so that the next pair of
    // ordinary characters can break as well, even under noWrap.
    if (keepAnywhere) s->breakAnywhere = 1;
    if (full) return 1;
  }
  s->classState = k;
  s->hasContent = s->hasExtent = 1;
  s->unmeasuredCount += 1;
  s->collapsing = 0;
  return 0;
}

// The length of the character at p with left bytes after it: one byte for ASCII, two for a lead
// and trail pair, else the charset's own length. A malformed sequence counts its bytes, never more
// than the bytes left in the run; 0 ends the run's text.
int32_t CharLength(const CsDecodeContext* d, const uint8_t* p, int32_t left) {
  if (left <= 0) return 0;
  if (d->ascii && p[0] < 0x80) return 1;
  if (left >= 2 && d->leadClass && (Cs_ByteClass(p[0]) & d->leadClass) && (Cs_ByteClass(p[1]) & d->trailClass)) return 2;
  // A charset without a length function advances one byte at a time once the ASCII and the lead
  // and trail tests have failed.
  int32_t n = 1;
  if (d->charLength) {
    uint32_t cls = 0;
    n = d->charLength(p, left, &cls);
  }
  if (n < 0) n = -n;
  return std::min(n, left);
}

// The flow is the cache key. A missing font is not treated as cached, so it is looked up again on
// the next call.
void CacheFont(LayoutContext* c, LineState* s, ArenaHandle flow) {
  if (flow == s->fontElement && s->fontData) return;
  s->fontElement = flow;
  const StyleGroup* g = flow ? Box_GetTextStyle(c, flow) : nullptr;
  LayoutFrameFacts facts{};
  Box_DescribeFrame(c->frame, &facts);
  uint32_t handle = g ? static_cast<uint32_t>(g->data[SGRP_FONT_RECORD]) : 0;
  if (!handle && facts.fontRecords) handle = facts.fontRecords->defaultFont;
  s->font = handle;
  s->fontData = facts.fontRecords ? Sub_FontRecordAt(facts.fontRecords, handle) : nullptr;
  // The font has to be set first, because Measure reads it. Word spacing is built into the space's
  // width here, so callers set wordSpacing before the first run of a new flow.
  s->spaceWidth = Measure(c, s, " ", 1) + s->wordSpacing;
  s->fontHeight = s->fontData ? s->fontData->metrics.ascent + s->fontData->metrics.descent : 0;
}

// Feeds the run's characters to ClassifyChar until the line is full or the text ends, and returns
// 1 in the first case. Laying out reads the run's own range and writes its position, width and
// trimmed range. Measuring reads the whole group's text and changes only the run's height.
int32_t PlaceTextRun(LayoutContext* c, LineState* s, ArenaHandle run) {
  const ArenaHandle holder = Parent(c, run);
  const uint32_t kind = Box_GetKind(c, run);
  if (holder != s->currentHolder) {
    s->currentHolder = holder;
    s->holderOffset = 0;
    s->holderFlags = Box_GetKindVariant(c, holder) & (LINE_HOLDER_UNBREAKABLE | LINE_HOLDER_SOFT_HYPHEN);
  }
  CacheFont(c, s, static_cast<ArenaHandle>(Box_GetField(c, holder, 1)));
  const char* pool = PoolOf(s, kind);
  int32_t start = 0, length = 0;
  if (s->mode == 0) {
    Box_GetRunRange(c, run, &start, &length);
  } else {
    int32_t range[2] = {0, 0}, second[2] = {0, 0}, holderStart = 0;
    Line_RunGroupRange(c, run, range, second);
    Box_GetHolderText(c, holder, &holderStart, nullptr);
    // An earlier layout may have cut the text into several runs, so measuring reads the group
    // once, from where the last run stopped. A group at 100 with length 50 and a holderOffset of
    // 20 gives start 120 and length 30. A later run of a finished group gets length 0.
    const int32_t* own = kind == BOX_TEXT_RUN_TRANSFORMED ? second : range;
    start = std::max(own[0], holderStart + s->holderOffset);
    length = std::max(0, own[0] + own[1] - start);
  }
  TextRunBox* r = Box_As<TextRunBox>(c, run);
  r->height = s->fontHeight;
  if (!pool) return 0;
  const char* text = pool + start;
  s->runText = text;
  s->runTextStart = start;
  // Measuring restarts with each run, since the start pointer belongs to this run's text. The
  // Flush after the loop closes it, so no measurement spans two runs.
  s->measureStart = nullptr;
  s->unmeasuredCount = 0;
  if (s->mode == 0) r->x = s->committed + s->pending;
  // The space may sit at the end of an earlier run. Leading blanks here then collapse into it, as
  // they would within one text.
  if (s->lastSpace.box) s->collapsing = 1;
  CsDecodeContext scanner;
  Cs_DecodeContextInit(&scanner, s->charset);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t at = 0;
  while (at < length) {
    const int32_t n = CharLength(&scanner, bytes + at, length - at);
    if (n == 0) break;
    if (ClassifyChar(c, s, run, text + at, n)) {
      r = Box_As<TextRunBox>(c, run);
      if (s->mode == 0) r->width = s->committed - r->x;
      return EndLine(s);
    }
    at += n;
  }
  const char* end = text + at;
  Flush(c, s, end);
  r = Box_As<TextRunBox>(c, run);
  if (s->collapsing && s->mode == 0) {
    // Only dropped spaces: the run becomes empty at its end.
    if (r->length > 0) {
      r->start += r->length;
      if (kind == BOX_TEXT_RUN_TRANSFORMED) r->sourceStart += r->sourceLength, r->sourceLength = 0;
      r->length = 0;
    }
  }
  // A trailing space does not count against the width: 80 committed, 24 pending and a last space
  // of 5 make 99, which fits in 100. Text that is too wide also stays when there is no candidate
  // to go back to.
  if (s->noWrap || !s->breakBox || s->committed + s->pending - s->lastSpace.width <= s->breakingWidth) {
    if (s->mode == 1) {
      s->holderOffset = HolderOffset(c, s, end);
    } else {
      r->width = s->committed + s->pending - r->x;
      // Blanks after the first trailing one leave the run. With the run at 40, its length 10 and
      // the space at 47, it keeps 8 bytes, the last being that space. Line_DropTrailingSpace can
      // still take that one off if the line ends there.
      if (s->lastSpace.box == run) {
        const int32_t keep = s->lastSpace.offset + 1 - r->start;
        if (keep >= 0 && keep < r->length) {
          if (kind == BOX_TEXT_RUN_TRANSFORMED) r->sourceLength -= r->length - keep;
          r->length = keep;
        }
      }
    }
    return 0;
  }
  if (s->mode == 0) r->width = s->committed - r->x;
  return EndLine(s);
}

int32_t HasPrevious(LayoutContext* c, ArenaHandle box) { return Line_PrevInlineBox(c, box) != 0; }

// An inline block stands in its line for its block, laid out before the line: its margin box is
// the anchor's size and its outer flow's line-height box, its baseline that of its content's last
// line (the bottom margin edge when it has none).
void SizeInlineBlock(LayoutContext* c, const LineState* s, ArenaHandle anchor) {
  if (s->mode != 0) {
    // Measuring: the inline block counts with the preferred width of its margin box, which the
    // measure of its wrapper gives (its given width and sides, or its content's), read afresh
    // whatever an earlier measure kept.
    const ArenaHandle wrapper = Box_As<InlineBlockAnchorBox>(c, anchor)->wrapper;
    if (!Box_IsKind(c, wrapper, BOX_WRAPPER)) return;
    const int32_t role = Box_As<WrapperBox>(c, wrapper)->role;
    // With the cached bit cleared, the measure has to work the width out again. The role is
    // afterwards written back as it was, that bit included, so this reading leaves no mark on the
    // wrapper. A failed measure keeps the old layout[7].
    Box_As<WrapperBox>(c, wrapper)->role = role & ~MEASURE_CACHED;
    int32_t preferred = 0, least = 0;
    const int32_t ok = Tbl_MeasureContent(c, wrapper, &preferred, &least, nullptr, nullptr);
    Box_As<WrapperBox>(c, wrapper)->role = role;
    if (ok) Box_As<InlineBlockAnchorBox>(c, anchor)->layout[7] = std::max(preferred, 0);
    return;
  }
  const InlineBlockAnchorBox* a = Box_As<InlineBlockAnchorBox>(c, anchor);
  const ArenaHandle flow = a->outerFlow;
  const ArenaHandle block = a->wrapper ? FirstChild(c, a->wrapper) : 0;
  if (!Box_IsKind(c, block, BOX_BLOCK) || !Box_IsKind(c, flow, BOX_FLOW)) return;
  const BlockBox* b = Box_As<BlockBox>(c, block);
  // growthOffset serves as the right margin, as it does for floats. The sums are made in 64 bits
  // and saturated later, so large margins cannot wrap round.
  const int64_t width = static_cast<int64_t>(b->marginLeft) + b->width + b->growthOffset;
  const int64_t height = static_cast<int64_t>(b->marginTop) + b->height + b->marginBottom;
  int64_t descent = 0;
  const ArenaHandle last = Box_LastChildOf(c, block);
  // With lines inside, the baseline lies above the bottom margin edge by the bottom margin, border
  // and padding plus the text's descent: 4 + 1 + 3 + 5 gives 13. Otherwise the descent stays 0. It
  // is clamped to the box's height below.
  if (Box_IsKind(c, last, BOX_LINE_CONTAINER) && !Box_HasNoLines(c, last)) {
    const StyleGroup* sizes = Box_GetBlockStyle(c, block);
    const StyleGroup* inner = b->flow ? Box_GetTextStyle(c, b->flow) : nullptr;
    descent = static_cast<int64_t>(b->marginBottom) + (sizes ? sizes->data[SGRP_BORDER_TOP + 2] + sizes->data[SGRP_PADDING_TOP + 2] : 0) +
              (inner ? inner->data[SGRP_DESCENT] : 0);
  }
  const int32_t w = Bfmt_Saturate(std::max<int64_t>(width, 0)), h = Bfmt_Saturate(std::max<int64_t>(height, 0));
  const int32_t d = Bfmt_Saturate(std::clamp<int64_t>(descent, 0, h));
  StyleGroup text;
  // Style groups are interned and may be shared, so the metrics go into a copy. The handle that
  // interning gives is then stored back in the flow.
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 2)), &text, STYLE_GROUP_TEXT);
  Bfmt_SetAtomicLineMetrics(&text, w, h, h, d);
  ArenaHandle slot = static_cast<ArenaHandle>(Box_GetField(c, flow, 2));
  Bfmt_InternStyleGroup(c, &slot, &text);
  Box_SetField(c, flow, 2, static_cast<int32_t>(slot));
  // An inline block (a scrolling one too) is placed by its vertical-align.
  Bfmt_ComputeScrollLineBox(c, Box_As<FlowBox>(c, flow)->element);
  InlineBlockAnchorBox* anchorBox = Box_As<InlineBlockAnchorBox>(c, anchor);
  anchorBox->layout[2] = w;
  anchorBox->layout[3] = h;
}

// An atomic box takes its size from its element's style and content before it is placed: with
// percentages of the containing block when laying out, without them when measuring.
void SizeReplacedBox(LayoutContext* c, LineState* s, ArenaHandle box) {
  const ArenaHandle flow = static_cast<ArenaHandle>(Box_GetField(c, box, 1));
  const ArenaHandle element = Box_IsKind(c, flow, BOX_FLOW) ? Box_As<FlowBox>(c, flow)->element : 0;
  // A box whose flow has no element keeps the size it already has.
  if (!Box_IsKind(c, element, BOX_ELEMENT)) return;
  Bfmt_ComputeReplacedBoxByKind(c, element, box, s->mode == 0, &s->waiting);
}

// An atomic box of width w: images, embedded content, inline blocks.
int32_t PlaceAtomic(LayoutContext* c, LineState* s, ArenaHandle box, int32_t w, int32_t ownNoWrap) {
  const int32_t x = s->committed + s->pending;
  // A nonzero u means the line may not break around this box. It comes from the box's own white
  // space, or from the line's noWrap under the fit-width flag.
  const int32_t u = (s->zoomFlags & LINE_ZOOM_FIT_WIDTH) ? s->noWrap : ownNoWrap;
  RaiseWidest(s, s->pending);
  if (!u) {
    // The content before the box is already too wide, so the earlier candidate is used, or failing
    // that a break before the box.
    if (x > s->breakingWidth) {
      if (s->breakBox) return EndLine(s);
      if (HasPrevious(c, box)) {
        Take(c, s, box, 0, LINE_BREAK_BEFORE, x);
        return EndLine(s);
      }
    } else if (x + w > s->breakingWidth) {
      const int32_t p = s->classState;
      // After these states nothing may break before the box. Without a candidate, a box of 120
      // that opens a line of 100 stays there, overflows and ends the line. With one, the box is
      // added to pending, and a later overflow returns to that candidate.
      if (p == 0 || p == 4 || p == 7) {
        if (!s->breakBox) {
          if (s->mode == 0) Box_SetField(c, box, 2, x);
          Take(c, s, box, 0, LINE_BREAK_AFTER, x + w);
          return EndLine(s);
        }
      } else if (HasPrevious(c, box)) {
        Take(c, s, box, 0, LINE_BREAK_BEFORE, x);
        return EndLine(s);
      }
    }
  }
  if (s->mode == 0) Box_SetField(c, box, 2, x);
  // After state 4 or 7 the width only joins pending, which keeps the box together with what
  // precedes it. Otherwise the box is a piece of its own with a candidate after it.
  if (s->classState != 4 && s->classState != 7 && !u) {
    RaiseWidest(s, w);
    Take(c, s, box, 0, LINE_BREAK_AFTER, x + w);
    s->pending = 0;
  } else {
    s->pending += w;
  }
  s->classState = LINE_CLASS_ATOMIC;
  s->collapsing = 0;
  s->lastSpace = {};
  s->hasContent = s->hasExtent = 1;
  return 0;
}

int32_t WhiteSpaceOf(LayoutContext* c, ArenaHandle flow) {
  const StyleGroup* g = flow ? Box_GetTextStyle(c, flow) : nullptr;
  return g ? g->data[SGRP_WHITE_SPACE] : LINE_KW_NORMAL;
}

// Adds one side of three consecutive sets of four values. Inline starts ask for side 3 and inline
// ends for side 1.
int32_t EdgeSum(const StyleGroup* g, int32_t side) {
  if (!g) return 0;
  return g->data[SGRP_EDGE_SETS + side] + g->data[SGRP_EDGE_SETS + 4 + side] + g->data[SGRP_EDGE_SETS + 8 + side];
}

// Places an inline element's opening edge and switches letter and word spacing for the text
// inside; PlaceInlineEnd restores the parent's. Exits go through done, because noWrap must be set
// for the element's content even when the edge ends the line.
int32_t PlaceInlineStart(LayoutContext* c, LineState* s, ArenaHandle box) {
  const ArenaHandle flow = static_cast<ArenaHandle>(Box_GetField(c, box, 1));
  // The inline box's margins and paddings before it is placed: with percentages of its block, its
  // relative offsets and its vertical-align placement when laying out; percentages counting 0 when
  // measuring.
  if (const ArenaHandle element = Box_IsKind(c, flow, BOX_FLOW) ? Box_As<FlowBox>(c, flow)->element : 0) {
    if (s->mode == 0) {
      Bfmt_ComputeInlineSpacingPercent(c, element);
    } else {
      Bfmt_ComputeInlineSpacing(c, element);
    }
  }
  const StyleGroup* g = flow ? Box_GetTextStyle(c, flow) : nullptr;
  const int32_t e = EdgeSum(g, 3);
  Box_SetField(c, box, 4, e);
  if (g) {
    s->letterSpacing = g->data[SGRP_LETTER_SPACING];
    s->wordSpacing = g->data[SGRP_WORD_SPACING];
  }
  const int32_t normal = WhiteSpaceOf(c, flow) == LINE_KW_NORMAL;
  const int32_t fit = (s->zoomFlags & LINE_ZOOM_FIT_WIDTH) != 0;
  if (!fit) s->noWrap = s->noWrap || normal;
  int32_t result = 0;
  const int32_t x = s->committed + s->pending;
  // An edge with a value in the second or third set makes the line count as having content even
  // without text. The first set alone does not.
  if (g && (g->data[SGRP_EDGE_SETS + 4 + 3] || g->data[SGRP_EDGE_SETS + 8 + 3])) s->hasContent = s->hasExtent = 1;
  // An edge without width needs only a position. Under noWrap it also leaves classState alone, so
  // the text on both sides of it is judged as if it were adjacent.
  if (e == 0 && s->mode == 0) {
    Box_SetField(c, box, 3, s->lineTop);
    if (s->noWrap) {
      Box_SetField(c, box, 2, x);
      goto done;
    }
  }
  if (!s->noWrap) {
    const int32_t sp = s->lastSpace.width;
    // The trailing space is left out: x of 102 with a space of 5 counts as 97. The list of states
    // leaves 0, 4 and 7, where no break may come before the edge: at the line's start the edge
    // stays and overflows, otherwise an earlier candidate is preferred.
    if (x - sp <= s->breakingWidth && x - sp + e > s->breakingWidth && s->classState != 1 && s->classState != 2 &&
        s->classState != 3 && s->classState != 5 && s->classState != 6 && s->classState != 8) {
      if (s->classState == 0) {
        if (!s->breakBox) {
          if (s->mode == 0) Box_SetField(c, box, 2, x);
          Take(c, s, box, 0, LINE_BREAK_AFTER, x + e);
        }
        result = EndLine(s);
        goto done;
      }
      if (!s->breakBox) Take(c, s, box, 0, LINE_BREAK_BEFORE, x);
      result = EndLine(s);
      goto done;
    }
    if (x - sp > s->breakingWidth && s->breakBox) {
      result = EndLine(s);
      goto done;
    }
    // What precedes fits or has no candidate, so the edge moves to the next line. With a width of
    // 100, x of 97 and an edge of 6, the line ends before the edge with 97 committed.
    if (x - sp + e > s->breakingWidth && HasPrevious(c, box)) {
      Take(c, s, box, 0, LINE_BREAK_BEFORE, x);
      result = EndLine(s);
      goto done;
    }
  }
  if (s->mode == 0) Box_SetField(c, box, 2, x);
  if (s->classState != 0 && s->classState != 4 && s->classState != 7 && !s->noWrap) {
    RaiseWidest(s, e);
    Take(c, s, box, 0, LINE_BREAK_BEFORE, e + x);
    s->pending = 0;
  } else {
    s->pending += e;
  }
  // The edge stands in for a character here: the pair rules judge the next character against this
  // class. elementEdge follows because Take, just above, clears it.
  s->classState = s->breakAnywhere ? LINE_CLASS_ATOMIC : LINE_CLASS_OPEN;
  s->elementEdge = 1;
done:
  if (!fit) s->noWrap = !normal;
  return result;
}

// An outermost inline element has no flow as its parent. The flow of the block around the line
// container stands in, so its style applies again after the element.
ArenaHandle ParentFlow(LayoutContext* c, LineState* s, ArenaHandle flow) {
  const ArenaHandle parent = Parent(c, flow);
  if (parent && Box_GetKind(c, parent) == BOX_FLOW) return parent;
  const ArenaHandle block = Parent(c, s->container);
  return Box_GetKind(c, block) == BOX_BLOCK ? Box_As<BlockBox>(c, block)->flow : 0;
}

// Places an inline element's closing edge. Where PlaceInlineStart tends to break before its edge,
// this one tends to break after it, so that the edge stays with the text it closes.
int32_t PlaceInlineEnd(LayoutContext* c, LineState* s, ArenaHandle box) {
  const ArenaHandle flow = static_cast<ArenaHandle>(Box_GetField(c, box, 1));
  const StyleGroup* g = flow ? Box_GetTextStyle(c, flow) : nullptr;
  const int32_t e = EdgeSum(g, 1);
  Box_SetField(c, box, 4, e);
  const ArenaHandle parentFlow = ParentFlow(c, s, flow);
  const StyleGroup* pg = parentFlow ? Box_GetTextStyle(c, parentFlow) : nullptr;
  const int32_t parentNormal = WhiteSpaceOf(c, parentFlow) == LINE_KW_NORMAL;
  const int32_t fit = (s->zoomFlags & LINE_ZOOM_FIT_WIDTH) != 0;
  if (!fit) s->noWrap = s->noWrap == 0 ? 1 : !parentNormal;
  if (pg) {
    s->letterSpacing = pg->data[SGRP_LETTER_SPACING];
    s->wordSpacing = pg->data[SGRP_WORD_SPACING];
  }
  int32_t result = 0;
  const int32_t x = s->committed + s->pending;
  if (g && (g->data[SGRP_EDGE_SETS + 4 + 1] || g->data[SGRP_EDGE_SETS + 8 + 1])) s->hasContent = s->hasExtent = 1;
  if (e == 0 && s->mode == 0) {
    Box_SetField(c, box, 3, s->lineTop);
    if (s->noWrap) {
      Box_SetField(c, box, 2, x);
      goto done;
    }
  }
  if (!s->noWrap) {
    const int32_t sp = s->lastSpace.width;
    // Only the edge overflows. With a width of 100, x of 98 and an edge of 6 and no candidate, the
    // line ends after the edge with 104. An earlier candidate stands instead, and breakAnywhere
    // breaks before the edge once something is on the line.
    if (x - sp <= s->breakingWidth && x - sp + e > s->breakingWidth) {
      if (s->breakAnywhere && s->classState != 0) {
        Take(c, s, box, 0, LINE_BREAK_BEFORE, x);
      } else if (!s->breakBox) {
        if (s->mode == 0) Box_SetField(c, box, 2, x);
        Take(c, s, box, 0, LINE_BREAK_AFTER, x + e);
      }
      result = EndLine(s);
      goto done;
    }
    if (x - sp > s->breakingWidth) {
      if (s->breakBox) {
        result = EndLine(s);
        goto done;
      }
      if (HasPrevious(c, box)) {
        if (s->breakAnywhere) {
          Take(c, s, box, 0, LINE_BREAK_BEFORE, x);
        } else {
          if (s->mode == 0) Box_SetField(c, box, 2, x);
          Take(c, s, box, 0, LINE_BREAK_AFTER, x + e);
        }
        result = EndLine(s);
        goto done;
      }
    }
  }
  if (s->mode == 0) Box_SetField(c, box, 2, x);
  // A line may end after a closing edge unless the state is 4 or 7; then the edge stays in pending
  // with what it follows.
  if (s->classState != 4 && s->classState != 7 && !s->noWrap) {
    RaiseWidest(s, e);
    Take(c, s, box, 0, LINE_BREAK_AFTER, x + e);
    s->pending = 0;
    s->classState = LINE_CLASS_ATOMIC;
  } else {
    s->pending += e;
    s->classState = s->breakAnywhere ? LINE_CLASS_ATOMIC : LINE_CLASS_CLOSE;
    s->elementEdge = 1;
  }
done:
  if (!fit) s->noWrap = !parentNormal;
  return result;
}

int32_t PlaceForcedBreak(LayoutContext* c, LineState* s, ArenaHandle box) {
  LineBreakBox* k = Box_As<LineBreakBox>(c, box);
  if (s->mode == 1) {
    RaiseWidest(s, s->pending);
  } else {
    if (k->reserved) return 0;
    // lineFull still holds the previous line's outcome here. Without this test, text that wraps
    // right before a forced break would leave an empty line. The mark in reserved makes a later
    // layout pass skip the box at once.
    if (k->clear == LINE_KW_NONE && s->lineFull && s->committed == s->firstLineIndent && s->pending == 0) {
      // The first thing on a line that an automatic wrap began: absorbed.
      s->lineFull = 0;
      k->reserved = 1;
      return 0;
    }
  }
  // With this cleared, a second forced break directly after this one is not absorbed and makes its
  // own empty line.
  s->lineFull = 0;
  s->forcedBreak = 1;
  if (!s->noWrap && s->committed + s->pending > s->breakingWidth && s->breakBox) {
    s->clearAfter = k->clear;
    return 1;
  }
  const int32_t clear = k->clear;
  Take(c, s, box, 0, LINE_BREAK_AFTER, s->committed + s->pending);
  s->pending = 0;
  s->clearAfter = clear;
  return 1;
}

// Measuring only adds up widths, since a float takes no room in the line itself. Laying out either
// ends the line before the float, or enters it in the float context and stops with floatPlaced
// set. A float already placed gives just a candidate.
int32_t PlaceFloat(LayoutContext* c, LineState* s, ArenaHandle box) {
  FloatAnchorBox* f = Box_As<FloatAnchorBox>(c, box);
  if (s->mode == 1) {
    RaiseWidest(s, s->pending);
    if (s->classState != 0) {
      Take(c, s, box, 0, LINE_BREAK_AFTER, s->committed + s->pending);
      s->pending = 0;
      s->classState = LINE_CLASS_ATOMIC;
    }
    f = Box_As<FloatAnchorBox>(c, box);
    s->widestFloat = std::max(s->widestFloat, f->layout[0]);
    s->floatWidths += f->layout[1];
    return 0;
  }
  if ((s->restrictions & LINE_RESTRICT_CLEAR_FLOATS) && s->hasExtent) {
    Take(c, s, box, 0, LINE_BREAK_BEFORE, s->committed + s->pending);
    return EndLine(s);
  }
  // Bit 1 of the flags marks a float already entered in the context. A later pass over the same
  // anchor then goes to the end of the method instead of adding the float twice.
  if (!(f->flags & 1) && !((c->flags & LAYOUT_TREE_MODE1) && s->hasExtent)) {
    const ArenaHandle wrapper = f->wrapper;
    const int32_t side = f->side;
    Rect size{0, s->layerY, 0, 0};
    if (const ArenaHandle inner = FirstChild(c, wrapper)) {
      if (Box_GetKind(c, inner) == BOX_BLOCK) {
        const BlockBox* b = Box_As<BlockBox>(c, inner);
        // The float's margin box: its right margin is the block's growth offset.
        size.width = Bfmt_Saturate(static_cast<int64_t>(b->width) + b->marginLeft + b->growthOffset);
        size.height = b->height + b->marginTop + b->marginBottom;
      }
    }
    int32_t clear = LINE_KW_NONE;
    if (const ArenaHandle inner = FirstChild(c, wrapper)) {
      if (const StyleGroup* bg = Box_GetBlockStyle(c, inner)) clear = bg->data[SGRP_CLEAR];
    }
    int32_t fits = 1;
    Box_PlaceFloat(c, s->floatContext, s->layerX, s->layerX + s->containerWidth, &size, side, clear, &fits);
    // The float would sit beside this line, so the content already placed must leave room for it.
    // With a breaking width of 100, x of 70 and a float of 40, 70 exceeds 60 and the line ends
    // before the anchor. The flag is still clear, so a later line tries the float again.
    if (!s->noWrap && s->lineFirstBox != box && s->hasExtent && size.y == s->layerY) {
      const int32_t x = s->committed + s->pending;
      if (x > s->breakingWidth && s->breakBox) return EndLine(s);
      if ((x > s->breakingWidth || x > s->breakingWidth - size.width) && HasPrevious(c, box)) {
        Take(c, s, box, 0, LINE_BREAK_BEFORE, x);
        return EndLine(s);
      }
    }
    // A failure stops the line with floatPlaced still 0 and the anchor not marked as placed.
    if (!Box_AddFloat(c, s->floatContext, &size, side)) return 1;
    Box_FloatPlaced(c, s->floatContext, box);
    Line_StoreFloatPosition(c, s->container, wrapper, &size);
    f = Box_As<FloatAnchorBox>(c, box);
    f->flags |= 1;
    s->floatPlaced = 1;
    // The right edge counts from the layer's left: x of 30, layerX of 10 and a width of 50 give
    // 70.
    s->floatRight = size.x - s->layerX + size.width;
    return 1;
  }
  if (s->classState != 0) {
    Take(c, s, box, 0, LINE_BREAK_AFTER, s->committed + s->pending);
    s->pending = 0;
    s->classState = LINE_CLASS_ATOMIC;
  }
  return 0;
}

// With bit 1 of the flags clear, the marker hangs to the left of the first line and takes no
// width: indent 0, width 10 and gap 5 put it at -15. With the bit set, it stands in the line and
// moves the text on, provided bit 2 is set as well.
int32_t PlaceMarker(LayoutContext* c, LineState* s, ArenaHandle box) {
  ListMarkerBox* m = Box_As<ListMarkerBox>(c, box);
  const int32_t w = m->width;
  if (!(m->flags & 1)) {
    if (s->mode == 0) {
      m->x = s->firstLineIndent - w - ((m->flags & 2) ? s->markerGap : 0);
      s->hasContent = 1;
    }
    return 0;
  }
  const int32_t x = s->committed + s->pending;
  if ((m->flags & 2) && w + s->markerGap > 0) {
    RaiseWidest(s, s->pending);
    RaiseWidest(s, w + s->markerGap);
    Take(c, s, box, 0, LINE_BREAK_AFTER, x + w + s->markerGap);
    s->pending = 0;
    s->classState = LINE_CLASS_ATOMIC;
    s->hasContent = s->hasExtent = 1;
  }
  m = Box_As<ListMarkerBox>(c, box);
  if (s->mode == 0) m->x = x;
  s->collapsing = 0;
  s->lastSpace = {};
  return 0;
}

// The anchor takes no width and ends no piece. It only records the point the line has reached, and
// measuring has no use for that.
void PlacePositioned(LayoutContext* c, LineState* s, ArenaHandle box) {
  if (s->mode != 0) return;
  PositionedAnchorBox* a = Box_As<PositionedAnchorBox>(c, box);
  a->layout[0] = s->committed + s->pending;
  a->layout[1] = s->lineTop;
}

// Content end: everything placed.
int32_t ContentEnd(LayoutContext* c, LineState* s, uint32_t lastKind, ArenaHandle lastBox) {
  RaiseWidest(s, s->pending);
  // Pending width left by the last boxes may still overflow once the trailing space is left out.
  // The line then returns to its candidate although the content has run out.
  if (!s->noWrap && s->breakBox && s->committed + s->pending - s->lastSpace.width > s->breakingWidth) {
    return EndLine(s);
  }
  s->committed += s->pending;
  s->pending = 0;
  const ArenaHandle last = Tree_LastChild(T(c), s->container);
  s->breakBox = last;
  s->breakSide = LINE_BREAK_AFTER;
  s->breakOffset = 0;
  s->breakKind = Box_GetKind(c, last);
  // The container's last child may be a holder rather than a run, so a final run becomes the break
  // box itself, with its end as the offset. A run at 140 with length 10 in a holder at 100 gives
  // 50.
  if (IsRun(lastKind) && lastBox) {
    int32_t start = 0, length = 0, holderStart = 0;
    Box_GetRunRange(c, lastBox, &start, &length);
    Box_GetHolderText(c, Parent(c, lastBox), &holderStart, nullptr);
    s->breakBox = lastBox;
    s->breakKind = lastKind;
    s->breakSide = LINE_BREAK_IN_TEXT;
    s->breakOffset = start + length - holderStart;
  }
  s->spaceAtBreak = s->lastSpace;
  return 0;
}

}  // namespace

// Builds one line from currentBox. It returns 1 when the content ran out and 0 when the line ended
// sooner, with the break candidate, committed width and stopKind telling where and why. lineFull,
// noWrap, the spacing and the current holder are not reset, so they carry over from the line
// before.
int32_t Line_BuildLine(LayoutContext* c, LineState* s) {
  s->classState = 0;
  s->committed = s->pending = 0;
  s->lastSpace = s->spaceAtBreak = {};
  s->breakBox = 0;
  s->floatPlaced = s->floatRight = s->hasContent = s->hasExtent = s->forcedBreak = s->waiting = 0;
  // The first-line indent counts as committed width from the outset, so the width tests include it
  // and the first box is placed after it.
  s->committed = s->firstLineIndent;
  s->lineFirstBox = s->currentBox;
  s->collapsing = 1;
  s->clearAfter = LINE_KW_NONE;
  s->stopKind = -1;
  ArenaHandle box = s->currentBox;
  // A line may start at a text holder. The loop handles runs, so it starts at the holder's first
  // child.
  if (box && Box_IsTextHolder(c, box)) box = FirstChild(c, box);
  uint32_t lastKind = 0;
  ArenaHandle lastBox = 0;
  int32_t seen = 0;
  for (; box; box = Line_NextInlineBox(c, box)) {
    s->currentBox = box;
    const uint32_t kind = Box_GetKind(c, box);
    lastKind = kind;
    lastBox = box;
    seen = 1;
    int32_t ended = 0;
    if (IsAtomic(kind)) {
      if (s->zoomFlags & LINE_ZOOM_FIT_WIDTH) Box_SetField(c, box, 3, BOX_UNPLACED);
      SizeReplacedBox(c, s, box);
      const int32_t w = Box_GetField(c, box, 4);
      ended = PlaceAtomic(c, s, box, w, WhiteSpaceOf(c, static_cast<ArenaHandle>(Box_GetField(c, box, 1))) != LINE_KW_NORMAL);
    } else if (kind == BOX_INLINE_BLOCK_ANCHOR) {
      SizeInlineBlock(c, s, box);
      const InlineBlockAnchorBox* a = Box_As<InlineBlockAnchorBox>(c, box);
      const int32_t w = s->mode == 1 ? a->layout[7] : a->layout[2];
      ended = PlaceAtomic(c, s, box, w, WhiteSpaceOf(c, a->outerFlow) != LINE_KW_NORMAL);
    } else if (IsRun(kind)) {
      ended = PlaceTextRun(c, s, box);
    } else if (kind == BOX_FLOAT_ANCHOR) {
      if (Box_As<FloatAnchorBox>(c, box)->wrapper) ended = PlaceFloat(c, s, box);
    } else if (kind == BOX_POSITIONED_ANCHOR) {
      PlacePositioned(c, s, box);
    } else if (kind == BOX_LINE_BREAK) {
      ended = PlaceForcedBreak(c, s, box);
    } else if (kind == BOX_INLINE_START) {
      ended = PlaceInlineStart(c, s, box);
    } else if (kind == BOX_INLINE_END) {
      ended = PlaceInlineEnd(c, s, box);
    } else if (kind == BOX_LIST_MARKER) {
      ended = PlaceMarker(c, s, box);
    }
    if (ended) {
      s->stopKind = static_cast<int32_t>(kind);
      return 0;
    }
  }
  // Reaching the end does not settle the result: ContentEnd may still go back to an earlier
  // candidate, and the rest then belongs to another line.
  s->stopKind = seen ? static_cast<int32_t>(lastKind) : -1;
  if (ContentEnd(c, s, lastKind, lastBox)) return 0;
  return 1;
}

// Cuts the run at the break and puts the remainder in a new run after it. The break box must be a
// text run. The result is 0 only when the new run cannot be made, and the old run is then still
// whole.
int32_t Line_SplitRunAtBreak(LayoutContext* c, LineState* s) {
  const ArenaHandle run = s->breakBox;
  const uint32_t kind = Box_GetKind(c, run);
  const ArenaHandle holder = Parent(c, run);
  int32_t holderStart = 0;
  Box_GetHolderText(c, holder, &holderStart, nullptr);
  // With the holder at 100 and a break offset of 20 at a space, b is 120 and rest is 121. A run
  // from 110 to 140 keeps 10 bytes, the new run gets 19, and the space belongs to neither.
  const int32_t b = holderStart + s->breakOffset;
  const int32_t rest = b + (s->breakSide == LINE_BREAK_AT_CHAR ? 1 : 0);
  TextRunBox* r = Box_As<TextRunBox>(c, run);
  const int32_t end = r->start + r->length;
  const int32_t cut = std::clamp(b, r->start, end);
  // When nothing follows the break, no empty run is made. The run is still trimmed below, which
  // drops a space at its very end.
  if (rest < end) {
    ArenaHandle made = 0;
    if (kind == BOX_TEXT_RUN_TRANSFORMED) {
      const int32_t sourceRest = r->sourceStart + (rest - r->start);
      const int32_t sourceEnd = r->sourceStart + r->sourceLength;
      made = Box_NewTransformedRun(c, rest, end - rest, sourceRest, std::max(0, sourceEnd - sourceRest));
    } else {
      made = Box_NewTextRun(c, rest, end - rest);
    }
    if (!made) return 0;
    // The remainder has no place yet. The first run's pointer is then read again, because it was
    // taken before a box was allocated.
    Box_As<TextRunBox>(c, made)->y = BOX_UNPLACED;
    Tree_InsertAfter(T(c), holder, run, made);
    r = Box_As<TextRunBox>(c, run);
    r->width = s->committed - r->x;
  }
  if (kind == BOX_TEXT_RUN_TRANSFORMED) r->sourceLength = std::max(0, r->sourceLength - (end - cut));
  r->length = cut - r->start;
  return 1;
}

// Takes the line's last space off once the line has ended after it. The run holding it gets
// shorter and narrower, and the runs, edges and positioned anchors behind it up to the line's last
// box move left by its width.
void Line_DropTrailingSpace(LayoutContext* c, LineState* s, LineBuffer* line) {
  const LineSpace space = s->spaceAtBreak;
  if (!space.box) return;
  for (ArenaHandle box = space.box; box; box = Line_NextInlineBox(c, box)) {
    const uint32_t kind = Box_GetKind(c, box);
    if (box == space.box && IsRun(kind)) {
      TextRunBox* r = Box_As<TextRunBox>(c, box);
      // The run now ends before the space: start 40 and the space at 47 keep 7 bytes. A space
      // outside the run's range leaves the text alone, though the width is still taken off.
      const int32_t keep = space.offset - r->start;
      if (keep >= 0 && keep <= r->length) {
        if (kind == BOX_TEXT_RUN_TRANSFORMED) r->sourceLength -= r->length - keep;
        r->length = keep;
      }
      r->width -= space.width;
    } else if (IsRun(kind) || kind == BOX_POSITIONED_ANCHOR || kind == BOX_INLINE_START || kind == BOX_INLINE_END) {
      // The horizontal position lies in a different field depending on the kind. Atomic boxes need
      // no case here, because PlaceAtomic clears lastSpace and so cannot leave a recorded space in
      // front of one.
      const int32_t field = IsRun(kind) ? 3 : (kind == BOX_POSITIONED_ANCHOR ? 3 : 2);
      Box_SetField(c, box, field, Box_GetField(c, box, field) - space.width);
    }
    if (box == line->lastBox) break;
  }
  s->committed -= space.width;
}

// Finds the text covered by neighbouring runs of one kind, whatever cuts lie between them. It
// returns the group's last run, or 0 when no run is left. range receives the source text and
// second the range in the runs' own pool.
ArenaHandle Line_RunGroupRange(LayoutContext* c, ArenaHandle run, int32_t range[2], int32_t second[2]) {
  // The group begins at the run or the first run after it.
  while (run && !IsRun(Box_GetKind(c, run))) run = NextSibling(c, run);
  if (!run) return 0;
  const uint32_t kind = Box_GetKind(c, run);
  const ArenaHandle holder = Parent(c, run);
  int32_t holderStart = 0, holderLength = 0;
  Box_GetHolderSourceText(c, holder, &holderStart, &holderLength);
  // The source range starts where the preceding group of the other kind ends.
  int32_t sourceStart = holderStart;
  // A plain run in a plain holder may follow transformed ones. Its text then starts where their
  // source ends, so blanks dropped from its front are included again.
  if (kind == BOX_TEXT_RUN && !Box_IsKind(c, holder, BOX_TEXT_HOLDER_TRANSFORMED)) {
    for (ArenaHandle p = Tree_PrevSibling(T(c), run); p; p = Tree_PrevSibling(T(c), p)) {
      const uint32_t pk = Box_GetKind(c, p);
      if (IsRun(pk) && pk != kind) {
        int32_t s0 = 0, n0 = 0;
        Box_GetRunSource(c, p, &s0, &n0);
        sourceStart = s0 + n0;
        break;
      }
    }
  } else if (kind == BOX_TEXT_RUN_TRANSFORMED) {
    Box_GetRunSource(c, run, &sourceStart, nullptr);
  }
  ArenaHandle last = run;
  for (ArenaHandle n = NextSibling(c, run); n; n = NextSibling(c, n)) {
    const uint32_t nk = Box_GetKind(c, n);
    if (IsRun(nk) && nk != kind) break;
    if (nk == kind) last = n;
  }
  // The end comes from the holder or the next group, not from the runs' lengths. In a holder at
  // 100 with length 50, runs covering 100 to 120 and 121 to 140 give 100 and 50, so the dropped
  // space and the trimmed end come back.
  int32_t sourceEnd = holderStart + holderLength;
  for (ArenaHandle n = NextSibling(c, last); n; n = NextSibling(c, n)) {
    const uint32_t nk = Box_GetKind(c, n);
    if (IsRun(nk) && nk != kind) {
      Box_GetRunSource(c, n, &sourceEnd, nullptr);
      break;
    }
  }
  if (kind == BOX_TEXT_RUN_TRANSFORMED) {
    int32_t ls = 0, ln = 0;
    Box_GetRunSource(c, last, &ls, &ln);
    // A transformed group ends with its last run's source while other boxes follow. As the last
    // thing in the holder it reaches at least to the holder's end.
    if (!NextSibling(c, last)) sourceEnd = std::max(sourceEnd, ls + ln);
    else sourceEnd = ls + ln;
  }
  range[0] = sourceStart;
  range[1] = std::max(0, sourceEnd - sourceStart);
  // Transformed runs index a pool of their own, so their range goes from the first run's start to
  // the last one's end. Plain runs read the source pool directly, and both results are the same.
  if (kind == BOX_TEXT_RUN_TRANSFORMED) {
    int32_t fs = 0, fn = 0, ls = 0, ln = 0;
    Box_GetRunRange(c, run, &fs, &fn);
    Box_GetRunRange(c, last, &ls, &ln);
    second[0] = fs;
    second[1] = std::max(0, ls + ln - fs);
  } else {
    second[0] = range[0];
    second[1] = range[1];
  }
  return last;
}

// Undoes the cuts of an earlier layout: each group of runs becomes one run over the group's whole
// text, trimmed spaces included, ready to be broken anew.
void Line_MergeRuns(LayoutContext* c, ArenaHandle /*container*/, ArenaHandle holder) {
  ArenaHandle box = FirstChild(c, holder);
  while (box) {
    int32_t range[2] = {0, 0}, second[2] = {0, 0};
    const ArenaHandle last = Line_RunGroupRange(c, box, range, second);
    if (!last) {
      // Nothing but non-run boxes is left: they are freed.
      while (box) {
        const ArenaHandle next = NextSibling(c, box);
        Tree_FreeSubtree(T(c), box);
        box = next;
      }
      return;
    }
    // The range was read before this loop, since freeing the earlier runs loses their starts.
    // Other boxes between them are freed as well, and the group's last run survives to carry the
    // text.
    while (box != last) {
      const ArenaHandle next = NextSibling(c, box);
      Tree_FreeSubtree(T(c), box);
      box = next;
    }
    TextRunBox* r = Box_As<TextRunBox>(c, last);
    if (Box_GetKind(c, last) == BOX_TEXT_RUN_TRANSFORMED) {
      r->start = second[0];
      r->length = second[1];
      r->sourceStart = range[0];
      r->sourceLength = range[1];
    } else {
      r->start = range[0];
      r->length = range[1];
    }
    r->y = BOX_UNPLACED;
    box = NextSibling(c, last);
  }
}
