// Frame drawing calls over the window's view-host table, and the input-target descriptors.
#include "graphics/frame_view.h"

#include "foundation/heap/mem.h"

namespace {

// Each call asks the browser for a fresh set of facts about one frame, checks the one host slot it
// needs, and forwards its arguments with the host view, frame and window words that slot takes.
// Drawing calls first test their rect against the frame's effective clip, which the clip,
// invalidate and open-drawing calls rewrite through the facts' pointers. The facts are not kept
// between calls; what lasts is these two installed tables and the browser's own fields, such as
// the paint-open flag. The input-target builders at the end mostly fill plain descriptors and use
// the browser's ops just to look up the browser word.
const FrameViewOps* g_ops = nullptr;
// Separate from the view-host slots: opacity groups need this table as well as a frame that can be
// described.
const FrameOpacityHost* g_opacity = nullptr;

// The frame's facts; 0 for a missing frame, a frame the browser cannot describe, or one whose
// window has no table.
int32_t Describe(FrameRecord* frame, FrameViewFacts* out) {
  *out = FrameViewFacts{};
  // The facts are cleared before this test, so a caller that ignores a 0 reads nulls and zeros,
  // not stack garbage.
  if (frame == nullptr || g_ops == nullptr || g_ops->describe == nullptr) return 0;
  if (!g_ops->describe(frame, out)) return 0;
  // A described frame can still answer 0 here with its other facts filled in. Callers that go on
  // after a 0 therefore reset the facts themselves.
  return out->ops != nullptr ? 1 : 0;
}

// The clipped rect: 0 when the rect misses the effective clip.
int32_t Clip(const FrameViewFacts& f, const Rect* rect, Rect* clipped) {
  // A frame without an effective clip counts as a miss, so nothing that passes through here is
  // drawn for it.
  if (rect == nullptr || f.clip == nullptr) return 0;
  // The intersection can succeed and still be empty, which is why callers test the clipped rect
  // again and answer 1 for it instead of 0.
  return Gfx_RectIntersect(rect, f.clip, clipped);
}

// Asks for the yes or no alone, for calls that must hand the host the full rect and not the
// clipped one.
int32_t Overlaps(const FrameViewFacts& f, const Rect* rect) { return Clip(f, rect, nullptr); }

// The effective clip becomes the rect within the client rect (all zeros when they do not overlap).
void SetEffectiveClip(const FrameViewFacts& f, const Rect* rect) {
  // The clip belongs to the browser's frame, so what is written here outlives the call and governs
  // later drawing on that frame.
  if (f.clip == nullptr) return;
  // With no client rect to limit it, the rect is taken as it is.
  if (f.client == nullptr) {
    *f.clip = *rect;
    return;
  }
  // The result is ignored on purpose: a miss leaves an empty clip, and later drawing then finds no
  // overlap.
  Gfx_RectIntersect(rect, f.client, f.clip);
}

// A single byte that draws nothing: controls, blank and DEL.
int32_t IsBlankByte(const char* text) {
  // Plain char may be signed: byte 0xE9 would read as -23 and pass for a control without this
  // cast.
  const auto c = static_cast<uint8_t>(text[0]);
  return c <= 32 || c == 127;
}

}  // namespace

// The pointer is stored and the table is not copied, so the caller's table must stay alive until
// another is installed. Null switches every host call off.
void Gfx_SetFrameViewOps(const FrameViewOps* ops) { g_ops = ops; }
// Kept by pointer as well. Changing it between a begin and its end would send the end to a
// different host.
void Gfx_SetFrameOpacityHost(const FrameOpacityHost* host) { g_opacity = host; }

// ---- Opacity groups ----

int32_t Gfx_FrameBeginOpacity(FrameRecord* frame, const Rect* clip, int32_t opacity, intptr_t* target) {
  // An opacity of 1000 or more is fully opaque and needs no group. The caller then draws straight
  // into its unchanged target.
  if (opacity >= 1000 || clip == nullptr || target == nullptr || Gfx_RectIsEmpty(clip)) return 0;
  // The end slot is required already here, so a group that could not be closed is not opened.
  if (g_opacity == nullptr || g_opacity->begin == nullptr || g_opacity->end == nullptr) return 0;
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.hostView == 0) return 0;
  return g_opacity->begin(f.hostView, clip, opacity, target) != 0 ? 1 : 0;
}

// Nothing here remembers whether the begin succeeded, so call this only after a begin that
// answered 1, with the same opacity and the same target variable. The opacity test mirrors the one
// in begin.
void Gfx_FrameEndOpacity(FrameRecord* frame, int32_t opacity, intptr_t* target) {
  if (opacity >= 1000 || target == nullptr || g_opacity == nullptr || g_opacity->end == nullptr) return;
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.hostView == 0) return;
  g_opacity->end(f.hostView, opacity, target);
}

// ---- Drawing ----

void Gfx_FrameDrawText(FrameRecord* frame, intptr_t context, intptr_t font, const char* text, int32_t length,
                       intptr_t style, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                       intptr_t extra) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->drawText == nullptr) return;
  // Colour 0 means no text is drawn, whatever the string holds.
  if (colour == 0 || length == 0 || text == nullptr) return;
  // A shortcut for the single-character case: a lone space, control or DEL leaves no mark, so the
  // host is spared the call.
  if (length == 1 && IsBlankByte(text)) return;
  const Rect box = {x, y, width, height};
  // Text is skipped only when its whole box misses the clip. The host gets the unclipped box,
  // since trimming x or width would shift the glyphs.
  if (!Overlaps(f, &box)) return;
  // Control bytes inside a run (a TAB or line feed that a script stored with its text, where white
  // space is not kept) draw as the blanks layout measured them as, never as the font's missing glyph.
  int32_t controls = 0;
  while (controls < length && static_cast<uint8_t>(text[controls]) >= 32) controls++;
  // The scan stops at the first byte below 32, so reaching the length means the run is clean and
  // the caller's buffer goes out without a copy.
  if (controls == length) {
    f.ops->drawText(f.hostView, context, font, text, length, style, x, y, width, height, colour, extra);
    return;
  }
  // The copy has exactly length bytes and no terminator, because the host is given the length. It
  // is freed right after the draw call.
  char* blanked = static_cast<char*>(Mem_Alloc(length));
  // When memory runs out the run is not drawn at all, rather than drawn with its control bytes.
  if (blanked == nullptr) return;
  // One byte becomes one space, so length and character positions stay the same: "a", TAB, "b"
  // goes out as "a b", still 3 bytes.
  for (int32_t i = 0; i < length; i++) blanked[i] = static_cast<uint8_t>(text[i]) < 32 ? ' ' : text[i];
  f.ops->drawText(f.hostView, context, font, blanked, length, style, x, y, width, height, colour, extra);
  Mem_Free(blanked);
}

intptr_t Gfx_FrameFillRect(FrameRecord* frame, intptr_t context, const Rect* rect, uint32_t colour) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->fillRect == nullptr) return 0;
  Rect clipped;
  if (!Clip(f, rect, &clipped)) return 0;
  if (Gfx_RectIsEmpty(&clipped)) return 1;
  // A fill has no inner geometry, so the clipped rect can stand in for the original.
  return f.ops->fillRect(f.hostView, context, &clipped, colour);
}

intptr_t Gfx_FrameDrawImage(FrameRecord* frame, intptr_t context, intptr_t image, const Rect* rect, int32_t sourceX,
                            int32_t sourceY) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->drawImage == nullptr) return 0;
  Rect clipped;
  if (!Clip(f, rect, &clipped)) return 0;
  if (Gfx_RectIsEmpty(&clipped)) return 1;
  // The source point moves by as much as clipping cut from the left and top. With rect x 10, clip
  // starting at x 30 and sourceX 0, the clipped x is 30 and the source starts at 20, so the
  // picture stays in place.
  return f.ops->drawImage(f.hostView, context, image, &clipped, sourceX + (clipped.x - rect->x),
                          sourceY + (clipped.y - rect->y));
}

intptr_t Gfx_FrameDrawImageEx(FrameRecord* frame, intptr_t context, intptr_t image, const Rect* rect, int32_t originX,
                              int32_t originY, int32_t repeatX, int32_t repeatY) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->tileImage == nullptr) return 0;
  Rect clipped;
  if (!Clip(f, rect, &clipped)) return 0;
  if (Gfx_RectIsEmpty(&clipped)) return 1;
  // The origin moves the opposite way from a plain image's source point. With rect x 10, clipped x
  // 30 and originX 0 it becomes -20, which keeps the tile pattern anchored to the original rect
  // and not to the clip edge.
  return f.ops->tileImage(f.hostView, context, image, &clipped, originX + (rect->x - clipped.x),
                          originY + (rect->y - clipped.y), repeatX, repeatY);
}

intptr_t Gfx_FrameDrawBorder(FrameRecord* frame, intptr_t context, const Rect* rect, const int32_t* styles,
                             const uint32_t* colours, const int32_t* widths) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->drawBorder == nullptr) return 0;
  if (!Overlaps(f, rect)) return 0;
  if (Gfx_RectIsEmpty(rect)) return 1;
  // The full rect goes to the host, because the edges are placed from it. A clipped rect would put
  // border lines along the clip boundary.
  return f.ops->drawBorder(f.hostView, context, rect, styles, colours, widths);
}

intptr_t Gfx_FrameDrawOutline(FrameRecord* frame, intptr_t context, const Rect* rect, int32_t width) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->drawFocusOutline == nullptr) return 0;
  // The null test has to come before the copy below, which dereferences the rect.
  if (width < 1 || rect == nullptr) return 0;
  Rect grown = *rect;
  // The negative inset grows the rect by the outline's width, so an outline just outside a rect is
  // still drawn when the rect itself misses the clip. The grown rect serves the tests alone; the
  // host gets the original rect and the width.
  Gfx_RectInset(&grown, -width, -width);
  if (!Overlaps(f, &grown)) return 0;
  if (Gfx_RectIsEmpty(&grown)) return 1;
  return f.ops->drawFocusOutline(f.hostView, context, rect, width);
}

void Gfx_FrameDrawMarker(FrameRecord* frame, intptr_t context, intptr_t shape, uint32_t colour, const Rect* rect,
                         const void* data) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->drawMarker == nullptr) return;
  // Both conditions skip silently, as the call has no result to report them with.
  if (data == nullptr || !Overlaps(f, rect)) return;
  f.ops->drawMarker(f.hostView, context, shape, colour, rect, data);
}

// ---- Paint bracket and clip ----

intptr_t Gfx_FrameBeginPaint(FrameRecord* frame, const Rect* rect) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->beginPaint == nullptr) return 0;
  Rect clipped;
  if (!Clip(f, rect, &clipped)) return 0;
  // This 1 is returned without opening a bracket or setting the flag, so the matching end call
  // finds nothing to close.
  if (Gfx_RectIsEmpty(&clipped)) return 1;
  const intptr_t result = f.ops->beginPaint(f.hostView, &clipped);
  // Open whatever the host answered: the end call closes the bracket either way.
  if (f.flags != nullptr) *f.flags |= FRAME_PAINT_OPEN;
  return result;
}

void Gfx_FrameEndPaint(FrameRecord* frame) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.flags == nullptr) return;
  // Makes a stray or repeated end harmless, and also an end after a begin that was clipped away.
  if ((*f.flags & FRAME_PAINT_OPEN) == 0) return;
  // While painting is nested the flag stays set, so a later end, with the count back at 0, still
  // closes the bracket.
  if (f.paintNesting != nullptr && *f.paintNesting > 0) return;
  // The flag is cleared below even when the host has no end slot; otherwise the frame would stay
  // marked as painting.
  if (f.ops->endPaint != nullptr) f.ops->endPaint(f.hostView);
  *f.flags &= ~FRAME_PAINT_OPEN;
}

int32_t Gfx_FrameGetClip(FrameRecord* frame, intptr_t context, Rect* out) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->getClip == nullptr || out == nullptr) return 0;
  f.ops->getClip(f.hostView, context, out);
  // The caller's out rect keeps the host's own clip; just the frame's effective clip is narrowed
  // to the client rect.
  SetEffectiveClip(f, out);
  return f.clip != nullptr && !Gfx_RectIsEmpty(f.clip) ? 1 : 0;
}

void Gfx_FrameSetClip(FrameRecord* frame, intptr_t context, const Rect* rect) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || rect == nullptr) return;
  // The effective clip is updated even when the host has no clip slot, so the skipping tests in
  // this component still follow the new rect.
  SetEffectiveClip(f, rect);
  if (f.ops->setClip != nullptr) f.ops->setClip(f.hostView, context, rect);
}

void Gfx_FrameInvalidateRect(FrameRecord* frame, const Rect* rect) {
  FrameViewFacts f;
  if (!Describe(frame, &f)) return;
  if (f.ops->invalidateRect != nullptr) f.ops->invalidateRect(f.hostView, rect);
  // Reading the client rect again must come before the clip is reset from it, or the clip would
  // keep an outdated size. The ops pointer needs no test, since a successful describe proves it is
  // set.
  if (f.client != nullptr && g_ops->loadClientRect != nullptr) g_ops->loadClientRect(frame, f.client);
  if (f.clip != nullptr && f.client != nullptr) *f.clip = *f.client;
}

void Gfx_FrameUpdateView(FrameRecord* frame, intptr_t value) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->updateView != nullptr) f.ops->updateView(f.hostView, value);
}

void Gfx_FrameScrollRect(FrameRecord* frame, intptr_t context, const Rect* rect, int32_t dx, int32_t dy) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->scrollView != nullptr) f.ops->scrollView(f.hostView, context, rect, dx, dy);
}

// Uses the same begin slot as the paint bracket but leaves FRAME_PAINT_OPEN alone, so
// Gfx_FrameEndPaint will not close what this opens. Pair it with Gfx_FrameCloseDrawing.
intptr_t Gfx_FrameOpenDrawing(FrameRecord* frame, const Rect* rect) {
  FrameViewFacts f;
  if (rect == nullptr || !Describe(frame, &f) || f.ops->beginPaint == nullptr) return 0;
  if (f.client != nullptr && g_ops->loadClientRect != nullptr) g_ops->loadClientRect(frame, f.client);
  // This happens before the overlap test, so the effective clip is already reset even when the
  // call goes on to answer 0.
  if (f.client != nullptr) SetEffectiveClip(f, f.client);
  Rect clipped = *rect;
  if (f.client != nullptr && !Gfx_RectIntersect(rect, f.client, &clipped)) return 0;
  return f.ops->beginPaint(f.hostView, &clipped);
}

// The target is only checked against 0, so that a failed open can be passed in as it is. The host
// is told its view, not the target, and neither the paint flag nor the nesting count is consulted.
void Gfx_FrameCloseDrawing(FrameRecord* frame, intptr_t target) {
  FrameViewFacts f;
  if (target == 0 || !Describe(frame, &f) || f.ops->endPaint == nullptr) return;
  f.ops->endPaint(f.hostView);
}

int32_t Gfx_FrameCanScrollArea(FrameRecord* frame) {
  FrameViewFacts f;
  return Describe(frame, &f) && f.ops->scrollView != nullptr ? 1 : 0;
}

intptr_t Gfx_FrameCopyView(FrameRecord* frame, FrameRecord* other, int32_t* x, int32_t* y, int32_t mode) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.hostView == 0 || f.ops->getViewOffset == nullptr) return 0;
  intptr_t otherView = 0;
  if (other != nullptr) {
    FrameViewFacts o;
    // A given frame without a view must fail here, because a 0 passed on would mean that no other
    // frame was named.
    if (!Describe(other, &o) || o.hostView == 0) return 0;
    otherView = o.hostView;
  }
  return f.ops->getViewOffset(f.hostView, otherView, x, y, mode);
}

// ---- Fonts and measuring ----

intptr_t Gfx_FrameCreateFont(FrameRecord* frame, const void* description, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->findFont == nullptr) return 0;
  return f.ops->findFont(f.hostView, description, a, b, c, d);
}

// The frame serves to find the host table; the slot itself takes the font alone.
void Gfx_FrameReleaseFont(FrameRecord* frame, intptr_t font) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->releaseFont != nullptr) f.ops->releaseFont(font);
}

// When the frame or the slot is missing, out is left untouched, so set it to known values before
// calling.
void Gfx_FrameGetFontMetrics(FrameRecord* frame, intptr_t font, FrameFontMetrics* out) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->getFontMetrics != nullptr) f.ops->getFontMetrics(f.hostView, font, out);
}

// Null means no table could be asked for; callers then have to measure through the host.
const int16_t* Gfx_FrameGetCharWidths(FrameRecord* frame, intptr_t font, intptr_t a, intptr_t b) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->fontQuery == nullptr) return nullptr;
  return f.ops->fontQuery(f.hostView, font, a, b);
}

int32_t Gfx_FrameMeasureText(FrameRecord* frame, intptr_t font, const char* text, int32_t length, int32_t charset) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->measureText == nullptr) return 0;
  return f.ops->measureText(f.hostView, font, text, length, charset);
}

// The host's slot gets no view, so the frame matters just for the table it leads to.
intptr_t Gfx_FrameGetHostLabel(FrameRecord* frame, intptr_t kind, intptr_t charset, char* text, int32_t* length) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->getButtonLabel == nullptr) return 0;
  return f.ops->getButtonLabel(kind, charset, text, length);
}

// ---- View size, scroll bars and caption ----

void Gfx_FrameGetViewSize(FrameRecord* frame, int32_t* width, int32_t* height) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->getViewSize != nullptr) f.ops->getViewSize(f.hostView, width, height);
}

void Gfx_FrameGetClientSize(FrameRecord* frame, int32_t* width, int32_t* height) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->getClientSize != nullptr) f.ops->getClientSize(f.hostView, width, height);
}

// The two numbers come from the host's getScrollbarSizes slot, so do not take them for a scroll
// offset.
void Gfx_FrameGetScrollPos(FrameRecord* frame, int32_t* x, int32_t* y) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->getScrollbarSizes != nullptr) f.ops->getScrollbarSizes(f.hostView, x, y);
}

void Gfx_FrameSetCaption(FrameRecord* frame, intptr_t a, intptr_t b) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->hostNotify != nullptr) f.ops->hostNotify(f.hostView, a, b);
}

void Gfx_FrameShowScrollbars(FrameRecord* frame, intptr_t flags, intptr_t a) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->showScrollbars != nullptr) f.ops->showScrollbars(f.hostView, flags, a);
}

void Gfx_FrameSetScrollbars(FrameRecord* frame, intptr_t flags, intptr_t position, intptr_t page, intptr_t range) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->setScrollbars != nullptr)
    f.ops->setScrollbars(f.hostView, flags, position, page, range);
}

// ---- Host views of frames ----

intptr_t Gfx_FrameCreateView(FrameRecord* frame, intptr_t a, intptr_t b) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->createSubview == nullptr) return 0;
  return f.ops->createSubview(f.windowContext, f.hostFrame, f.hostView, a, b);
}

intptr_t Gfx_FrameLayoutView(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->setSubviewGrid == nullptr) return 0;
  return f.ops->setSubviewGrid(f.windowContext, f.hostFrame, f.hostView, a, b, c);
}

// Pointers travel as words through the generic grid slot, so spec, keys and contexts must stay
// valid at least until the call returns. Any non-zero host answer becomes 1.
int32_t Gfx_FrameLayoutFrameset(FrameRecord* holder, const FramesetSpec* spec, const intptr_t* keys,
                                const intptr_t* contexts) {
  FrameViewFacts f;
  if (spec == nullptr || !Describe(holder, &f) || f.hostView == 0 || f.ops->setSubviewGrid == nullptr) return 0;
  return f.ops->setSubviewGrid(f.windowContext, f.hostFrame, f.hostView, reinterpret_cast<intptr_t>(spec),
                               reinterpret_cast<intptr_t>(keys), reinterpret_cast<intptr_t>(contexts)) != 0
             ? 1
             : 0;
}

int32_t Gfx_FrameClearFrameset(FrameRecord* holder) {
  FrameViewFacts f;
  if (!Describe(holder, &f) || f.hostView == 0 || f.ops->clearSubviewGrid == nullptr) return 0;
  return static_cast<int32_t>(f.ops->clearSubviewGrid(f.windowContext, f.hostFrame, f.hostView));
}

// Calls the same slot as Gfx_FrameClearFrameset, but without insisting on a host view.
intptr_t Gfx_FrameRefreshView(FrameRecord* frame) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->clearSubviewGrid == nullptr) return 0;
  return f.ops->clearSubviewGrid(f.windowContext, f.hostFrame, f.hostView);
}

intptr_t Gfx_FrameDestroyView(FrameRecord* frame) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->releaseSubviews == nullptr) return 0;
  // The host frame is handed over for release only when this frame owns it; otherwise 0 goes in
  // its place. The flag and the stored handles are not cleared here, so the caller must see that
  // the view is not released twice.
  const intptr_t owned = f.flags != nullptr && (*f.flags & FRAME_OWNS_HOST_FRAME) != 0 ? f.hostFrame : 0;
  return f.ops->releaseSubviews(owned, f.hostView);
}

intptr_t Gfx_FrameReplaceView(FrameRecord* frame, intptr_t a) {
  FrameViewFacts f, top, parent;
  if (!Describe(frame, &f) || f.ops->presentSubview == nullptr || f.parent == nullptr) return 0;
  if (!Describe(f.parent, &parent)) return 0;
  // Without a usable top frame the host gets zeros for it. The reset also covers a describe that
  // failed after filling some fields. The parent, in contrast, is required.
  if (f.top == nullptr || !Describe(f.top, &top)) top = FrameViewFacts{};
  return f.ops->presentSubview(f.windowContext, top.hostFrame, top.hostView, parent.hostView, f.hostFrame, f.hostView,
                               a);
}

intptr_t Gfx_FrameCreateEmbeddedView(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->createFramePair == nullptr) return 0;
  return f.ops->createFramePair(f.windowContext, f.hostFrame, f.hostView, a, b, c);
}

intptr_t Gfx_FrameDestroyEmbeddedView(FrameRecord* frame) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->releaseFramePair == nullptr) return 0;
  return f.ops->releaseFramePair(f.hostFrame, f.hostView);
}

intptr_t Gfx_FrameCreateInlineView(FrameRecord* parent) {
  FrameViewFacts f;
  if (!Describe(parent, &f) || f.ops->createSubview == nullptr || f.hostView == 0) return 0;
  // This word is passed by address and tells the host to make an inline view; a child view sends 0
  // in the same place.
  intptr_t inlineFlag = 1;
  intptr_t view = 0;
  if (f.ops->createSubview(f.windowContext, 0, f.hostView, reinterpret_cast<intptr_t>(&inlineFlag),
                           reinterpret_cast<intptr_t>(&view)) == 0)
    return 0;
  return view;
}

void Gfx_FrameDestroyInlineView(FrameRecord* frame, intptr_t view) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->releaseFramePair == nullptr) return;
  // Zero selects the frame's own view, so a caller releasing a specific view must not pass a
  // handle that was never made.
  if (view == 0) view = f.hostView;
  if (view != 0) f.ops->releaseFramePair(0, view);
}

int32_t Gfx_FrameCreateChildView(FrameRecord* parent, intptr_t* outKey, intptr_t* outContext) {
  // Both results are zeroed before any test, so each failure path leaves them at 0. outKey may be
  // null, but outContext is written unconditionally and must not be.
  if (outKey != nullptr) *outKey = 0;
  *outContext = 0;
  FrameViewFacts f;
  if (!Describe(parent, &f) || f.ops->createSubview == nullptr) return 0;
  // The key word goes in 0 (a child view, not an inline one) and comes back as the host's key.
  intptr_t key = 0;
  // The host writes into locals, so the caller's words change only after it reports success.
  intptr_t subview = 0;
  if (f.ops->createSubview(f.windowContext, f.hostFrame, f.hostView, outKey != nullptr ? reinterpret_cast<intptr_t>(&key) : 0,
                           reinterpret_cast<intptr_t>(&subview)) == 0)
    return 0;
  if (outKey != nullptr) *outKey = key;
  *outContext = subview;
  // Success is the host's answer, not a non-zero context, so check outContext separately before
  // using it.
  return 1;
}

void Gfx_FrameReleaseChildView(FrameRecord* parent, intptr_t key, intptr_t context) {
  FrameViewFacts f;
  // One non-zero word is enough to go on, since a host may have given a context without a key.
  if ((key == 0 && context == 0) || !Describe(parent, &f) || f.ops->releaseSubviews == nullptr) return;
  f.ops->releaseSubviews(key, context);
}

intptr_t Gfx_FrameShowView(FrameRecord* frame, intptr_t a, intptr_t b) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->showSubview == nullptr) return 0;
  return f.ops->showSubview(f.hostFrame, f.hostView, a, b);
}

intptr_t Gfx_FrameMoveView(FrameRecord* frame, intptr_t a, intptr_t b) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->moveSubview == nullptr) return 0;
  return f.ops->moveSubview(f.hostFrame, f.hostView, a, b);
}

intptr_t Gfx_FrameResizeView(FrameRecord* frame, intptr_t a, intptr_t b) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->resizeSubview == nullptr) return 0;
  return f.ops->resizeSubview(f.hostFrame, f.hostView, a, b);
}

intptr_t Gfx_FrameLinkViews(FrameRecord* frame, FrameRecord* other, intptr_t a) {
  FrameViewFacts f, o;
  if (!Describe(frame, &f) || f.ops->linkSubviews == nullptr) return 0;
  // A missing or undescribed second frame is not an error: the host gets zeros for its two words.
  if (!Describe(other, &o)) o = FrameViewFacts{};
  return f.ops->linkSubviews(f.hostFrame, f.hostView, o.hostFrame, o.hostView, a);
}

// ---- Native controls and host services ----

#define FRAME_FORWARD4(Name, slot)                                                         \
  intptr_t Name(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {      \
    FrameViewFacts f;                                                                      \
    if (!Describe(frame, &f) || f.ops->slot == nullptr) return 0;                          \
    return f.ops->slot(a, b, c, d);                                                        \
  }
// These four differ only in the slot they call. The frame picks the host table and its view is not
// passed, so the four words must identify the list and the entry by themselves.
FRAME_FORWARD4(Gfx_FrameAddListEntry, listAddOption)
FRAME_FORWARD4(Gfx_FrameRemoveListEntry, listRemoveOption)
FRAME_FORWARD4(Gfx_FrameAddListGroupEntry, listAddOptionGroup)
FRAME_FORWARD4(Gfx_FrameRemoveListGroupEntry, listRemoveOptionGroup)
#undef FRAME_FORWARD4

intptr_t Gfx_FrameShowControl(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->showControl == nullptr) return 0;
  return f.ops->showControl(f.hostView, a, b, c, d);
}

intptr_t Gfx_FrameMoveControl(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->moveControl == nullptr) return 0;
  return f.ops->moveControl(f.hostView, a, b, c, d);
}

intptr_t Gfx_FrameFocusControl(FrameRecord* frame, intptr_t control) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->focusControl == nullptr) return 0;
  return f.ops->focusControl(f.hostView, control);
}

// The record and word go to the setControlProperty slot unchanged, and no view goes with them.
intptr_t Gfx_FrameHostRequest(FrameRecord* frame, intptr_t record, intptr_t word) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->setControlProperty == nullptr) return 0;
  return f.ops->setControlProperty(record, word);
}

intptr_t Gfx_FrameHostQuery(FrameRecord* frame, intptr_t record, intptr_t word) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->getControlProperty == nullptr) return 0;
  return f.ops->getControlProperty(record, word);
}

intptr_t Gfx_FrameHostCall(FrameRecord* frame, intptr_t word) {
  FrameViewFacts f;
  if (!Describe(frame, &f) || f.ops->setPointerShape == nullptr) return 0;
  return f.ops->setPointerShape(f.windowContext, f.hostView, word);
}

// Shares the focusControl slot with Gfx_FrameFocusControl and drops the host's answer. Box 0 is
// passed through on purpose, as it ends the current editing.
void Gfx_FrameEditControl(FrameRecord* frame, intptr_t box) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->focusControl != nullptr) f.ops->focusControl(f.hostView, box);
}

// The last parameter is called g because f is the facts variable in the body.
void Gfx_FrameActivateView(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                           intptr_t g) {
  FrameViewFacts f;
  if (Describe(frame, &f) && f.ops->moveFocus != nullptr) f.ops->moveFocus(a, b, c, d, e, g);
}

// The table is found through the window and not through the frame, so binding does not depend on
// the frame being describable yet.
void Gfx_WindowSetDrawTarget(WindowRecord* window, intptr_t hostViewContext, FrameRecord* frame) {
  if (window == nullptr || g_ops == nullptr || g_ops->describeWindow == nullptr) return;
  WindowViewFacts w{};
  if (!g_ops->describeWindow(window, &w) || w.ops == nullptr || w.ops->bindFrame == nullptr) return;
  w.ops->bindFrame(hostViewContext, frame);
}

// ---- Input-target descriptors ----

int32_t Gfx_InitTargetView(InputTarget* target, WindowRecord* window) {
  if (window == nullptr) return 0;
  WindowViewFacts w{};
  // The answer is ignored: a window that cannot be described still gets a descriptor, with browser
  // 0.
  if (g_ops != nullptr && g_ops->describeWindow != nullptr) g_ops->describeWindow(window, &w);
  *target = InputTarget{INPUT_TARGET_WINDOW, w.browser, reinterpret_cast<intptr_t>(window), 0, 0, 0};
  return 1;
}

namespace {
// Asks the ops directly instead of using Describe, which would answer 0 for a frame whose window
// has no host table even though its browser is known. Callers have already ruled out a null frame.
intptr_t FrameBrowser(FrameRecord* frame) {
  FrameViewFacts f{};
  if (g_ops != nullptr && g_ops->describe != nullptr) g_ops->describe(frame, &f);
  return f.browser;
}
}  // namespace

int32_t Gfx_InitTargetHandle(InputTarget* target, FrameRecord* frame) {
  if (frame == nullptr) return 0;
  *target = InputTarget{INPUT_TARGET_FRAME, FrameBrowser(frame), reinterpret_cast<intptr_t>(frame), 0, 0, 0};
  return 1;
}

int32_t Gfx_InitTargetSized(InputTarget* target, FrameRecord* frame, intptr_t control) {
  // Control 0 is refused, so a descriptor of this kind names a real control and starts as the
  // control itself, with sub-kind 0.
  if (frame == nullptr || control == 0) return 0;
  *target = InputTarget{INPUT_TARGET_CONTROL, FrameBrowser(frame), reinterpret_cast<intptr_t>(frame), control, 0, 0};
  return 1;
}

int32_t Gfx_InitTargetSizedEx(InputTarget* target, FrameRecord* frame, intptr_t item) {
  if (frame == nullptr || item == 0) return 0;
  *target = InputTarget{INPUT_TARGET_ITEM, FrameBrowser(frame), reinterpret_cast<intptr_t>(frame), item, 0, 0};
  return 1;
}

void Gfx_TargetSetIndex(InputTarget* target, intptr_t index) {
  // Index 0 is a valid first entry, so the test is for negative values; with items, below, 0 is
  // what means none.
  if (index >= 0) {
    target->subKind = 1;
    target->value = index;
  } else {
    target->subKind = 0;
  }
}

void Gfx_TargetSetItem(InputTarget* target, intptr_t item) {
  // Index and item share the value word, so the later of the two calls wins, and sub-kind tells a
  // reader how to take the value.
  if (item != 0) {
    target->subKind = 2;
    target->value = item;
  } else {
    target->subKind = 0;
  }
}
