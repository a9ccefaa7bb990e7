// The view host's two per-slot tables, built from the registered drawing port, and the calls the
// view host installs into the control toolkit.
#include <cstring>

#include "paint/controls/zoom.h"
#include "shell/view_host.h"

namespace {

// The port's words by number, for the few that are copied as they stand.
intptr_t PortWord(const GdiPort* port, int32_t word) {
  // Treats the table as an array of pointer-sized words: with 8-byte words, word 3 is bytes 24 to
  // 31. The copy by memcpy avoids reading a function pointer member through an integer type.
  // Members that are not one word each would break the numbering.
  intptr_t value = 0;
  std::memcpy(&value, reinterpret_cast<const char*>(port) + static_cast<size_t>(word) * sizeof(intptr_t),
              sizeof value);
  return value;
}
void SetViewWord(ViewHostOps* ops, int32_t slot, intptr_t value) {
  // The counterpart of PortWord for the view's table, with the same rule of one word for each
  // slot.
  std::memcpy(reinterpret_cast<char*>(ops) + static_cast<size_t>(slot) * sizeof(intptr_t), &value, sizeof value);
}

template <typename F>
intptr_t Word(F function) {
  return reinterpret_cast<intptr_t>(function);
}

// Fills a slot whose call needs no work, so the engine can call it without testing for null.
intptr_t AnswerZero(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }

// ---- The toolkit's view-host calls, onto the bodies ----

void EndPaintCall(CtlHandle view, intptr_t) { Vhost_EndPaint(reinterpret_cast<intptr_t>(view)); }
intptr_t BeginPaintCall(CtlHandle view, const Rect* rect) { return Vhost_BeginPaint(reinterpret_cast<intptr_t>(view), rect); }
void SetClipCall(CtlHandle view, intptr_t context, const Rect* rect) {
  Vhost_SetClipRect(reinterpret_cast<intptr_t>(view), context, rect);
}
void GetClipCall(CtlHandle view, intptr_t context, Rect* out) {
  Vhost_GetClipRect(reinterpret_cast<intptr_t>(view), context, out);
}
void InvalidateCall(CtlHandle view, const Rect* rect) { Vhost_InvalidateRect(reinterpret_cast<intptr_t>(view), rect); }
void UpdateCall(CtlHandle view) { Vhost_UpdateView(reinterpret_cast<intptr_t>(view), 0); }
void ViewSizeCall(CtlHandle view, int32_t* w, int32_t* h) { Vhost_GetViewSize(reinterpret_cast<intptr_t>(view), w, h); }
void ContentExtentCall(CtlHandle view, int32_t* w, int32_t* h) { Vhost_GetContentSize(view, w, h); }
void FillCall(CtlHandle view, intptr_t context, const Rect* rect, uint32_t colour) {
  Vhost_FillRect(reinterpret_cast<intptr_t>(view), context, rect, colour);
}
void BorderCall(CtlHandle view, intptr_t context, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                const int32_t styles[4]) {
  Vhost_DrawBorderRects(view, context, outer, inner, colours, styles);
}
// A control's text run: its first further word is the colour; the run is not boxed.
void TextCall(CtlHandle view, intptr_t context, intptr_t font, const char* text, int32_t length, int32_t charset,
              int32_t x, int32_t y, const intptr_t* further) {
  // Opaque black is used when the control passes no further words. Of those it does pass, only the
  // first is read here.
  const uint32_t colour = further != nullptr ? static_cast<uint32_t>(further[0]) : 0xFF000000;
  // A width and height of 32767 stand for no box: wide enough for a control's run, and small
  // enough to add to a position without overflowing 32 bits.
  constexpr int32_t kUnboxed = 0x7FFF;
  Vhost_DrawText(reinterpret_cast<intptr_t>(view), context, font, text, length, charset, x, y, kUnboxed, kUnboxed,
                 colour, 0);
}
int32_t MeasureCall(CtlHandle view, intptr_t font, const char* text, int32_t length, int32_t charset) {
  return Vhost_MeasureText(reinterpret_cast<intptr_t>(view), font, text, length, charset);
}
void MetricsCall(CtlHandle view, intptr_t font, int32_t out[5]) {
  // Starts zeroed, so a font whose metrics are not filled in reads as zeros rather than as stack
  // contents.
  FrameFontMetrics m{};
  Vhost_GetFontMetrics(reinterpret_cast<intptr_t>(view), font, &m);
  // The controls read {ascent, descent, x-height, 0, line height}.
  out[0] = m.ascent;
  out[1] = m.descent;
  out[2] = m.xHeight;
  out[3] = 0;
  out[4] = m.lineHeight;
}
// The toolkit's pending-scroll copy: the window's pixels, in host coordinates.
void ScrollCall(CtlHandle view, intptr_t context, const Rect* area, int32_t dx, int32_t dy) {
  // A copy, since the caller's rectangle is const and is converted in two steps: from the view's
  // coordinates to the host's, then by the root's zoom. The order matters, because the scroll
  // works on the window's pixels. `dx` and `dy` are passed on as given.
  Rect host = *area;
  Vhost_ToHost(view, &host);
  View_ZoomRect(Ctl_GetRoot(view), &host, &host);
  Vhost_ScrollWindowArea(view, context, &host, dx, dy);
}

void ImageCall(CtlHandle view, intptr_t context, Bitmap* bitmap, const Rect* dest, int32_t srcX, int32_t srcY) {
  Vhost_DrawImage(reinterpret_cast<intptr_t>(view), context, reinterpret_cast<intptr_t>(bitmap), dest, srcX, srcY);
}
void TilesCall(CtlHandle view, intptr_t context, Bitmap* bitmap, const Rect* rect, int32_t originX, int32_t originY,
               int32_t repeatX, int32_t repeatY) {
  Vhost_TileImage(reinterpret_cast<intptr_t>(view), context, reinterpret_cast<intptr_t>(bitmap), rect, originX, originY,
                  repeatX, repeatY);
}

// Vhost_FillViewOps goes in without an adapter because its signature is already the toolkit's.
// Members are set by name, so each adapter must match its member's type.
const ViewHostCalls kHostCalls = {
    .fillViewOps = Vhost_FillViewOps,
    .setOriginAndClip = BeginPaintCall,
    .endPaint = EndPaintCall,
    .setClipRect = SetClipCall,
    .getClipRect = GetClipCall,
    .invalidateRect = InvalidateCall,
    .updateView = UpdateCall,
    .getViewSize = ViewSizeCall,
    .getContentExtent = ContentExtentCall,
    .fillRect = FillCall,
    .drawBorder = BorderCall,
    .drawText = TextCall,
    .measureText = MeasureCall,
    .getFontMetrics = MetricsCall,
    .scrollRect = ScrollCall,
    .drawImage = ImageCall,
    .drawImageTiled = TilesCall,
};

}  // namespace

void Vhost_ClearOps2(ViewHostOps2* ops2) { *ops2 = ViewHostOps2{}; }

// Builds both tables for one slot: the words that the port and the view's table share are copied,
// and the rest point at the view host's own bodies, which work on views where the port works on
// windows.
void Vhost_FillViewOps(ViewHostOps* ops, ViewHostOps2* ops2, GdiPort* port, GdiPort2* port2) {
  *ops = ViewHostOps{};
  // Both tables are emptied before the port is looked at, so a null port leaves them blank instead
  // of holding calls from an earlier binding.
  Vhost_ClearOps2(ops2);
  if (port == nullptr) return;
  // These slots have the same number in the port and in the view's table. The copy runs first so
  // that the assignments below win wherever they set the same slot.
  for (int32_t slot = 0; slot <= VHOST_SLOT_COPIED_LAST; slot++) SetViewWord(ops, slot, PortWord(port, slot));

  // The port's set is the player's word layout; the engine reads its own table of the same fonts.
  ops->fontSet = Font_HostTableOf(port->fontSet);
  // Copied by number like the loop's slots; a port that leaves it 0 leaves it 0 here too.
  SetViewWord(ops, VHOST_SLOT_OPTIONAL_8, PortWord(port, VHOST_SLOT_OPTIONAL_8));
  ops->findFont = Vhost_ForwardToOwner;
  // Releasing goes straight to the port's function, while finding a font goes through
  // Vhost_ForwardToOwner.
  ops->releaseFont = reinterpret_cast<VhWordOp>(port->releaseFont);
  ops->getFontMetrics = Vhost_GetFontMetrics;
  ops->fontQuery = Vhost_FontQuery;
  ops->measureText = Vhost_MeasureText;
  ops->beginPaint = Vhost_BeginPaint;
  ops->endPaint = Vhost_EndPaint;
  ops->drawText = Vhost_DrawText;
  ops->bindFrame = Vhost_BindFrame;
  ops->getViewSize = Vhost_GetViewSize;
  ops->getClientSize = Vhost_GetClientSize;
  ops->getScrollbarSizes = Vhost_GetScrollbarSizes;
  ops->getViewOffset = Vhost_GetViewOffset;
  ops->fillRect = Vhost_FillRect;
  ops->drawImage = Vhost_DrawImage;
  ops->tileImage = Vhost_TileImage;
  ops->invalidateRect = Vhost_InvalidateRect;
  ops->updateView = Vhost_UpdateView;
  // Unlike the slots copied by the loop, this word and the next stand at other numbers in the
  // port, so each needs its own pair of constants. Changing either table's layout means checking
  // these by hand.
  SetViewWord(ops, VHOST_SLOT_COPIED_27, PortWord(port, GDIPORT_WORD_FOR_VHOST_27));
  SetViewWord(ops, VHOST_SLOT_COPIED_28, PortWord(port, GDIPORT_WORD_FOR_VHOST_28));
  ops->hostNotify = Vhost_HostNotify;
  ops->showScrollbars = Vhost_ShowScrollbars;
  ops->setScrollbars = Vhost_SetScrollbars;
  ops->createSubview = Vhost_CreateSubview;
  ops->setSubviewGrid = Vhost_SetSubviewGrid;
  ops->clearSubviewGrid = Vhost_ClearSubviewGrid;
  ops->releaseSubviews = Vhost_ReleaseSubviews;
  ops->presentSubview = Vhost_PresentSubview;
  ops->createFramePair = Vhost_CreateFramePair;
  ops->releaseFramePair = Vhost_ReleaseFramePair;
  ops->showSubview = Vhost_ShowSubview;
  ops->moveSubview = Vhost_MoveSubview;
  ops->resizeSubview = Vhost_ResizeSubview;
  // The player has nothing to do for this call but keeps the slot callable.
  ops->linkSubviews = AnswerZero;
  ops->createFormControl = Vhost_CreateFormControl;
  ops->setControlProperty = Vhost_SetControlProperty;
  ops->getControlProperty = Vhost_GetControlProperty;
  ops->listAddOption = Vhost_ListAddOption;
  ops->listRemoveOption = Vhost_ListRemoveOption;
  ops->listAddOptionGroup = Vhost_ListAddOptionGroup;
  ops->listRemoveOptionGroup = Vhost_ListRemoveOptionGroup;
  ops->showControl = Vhost_ShowControl;
  ops->moveControl = Vhost_MoveControl;
  ops->releaseFormControl = Vhost_ReleaseFormControl;
  ops->drawBorder = Vhost_DrawBorder;
  ops->getClip = Vhost_GetClipRect;
  ops->setClip = Vhost_SetClipRect;
  ops->setPointerShape = Vhost_SetPointerShape;
  ops->drawFocusOutline = Vhost_DrawFocusOutline;
  ops->focusControl = Vhost_FocusControl;
  ops->moveFocus = Vhost_MoveFocus;
  // This slot, like hostQuery and hostRelease below, is declared as a plain word, so the
  // function's type is not checked against it.
  ops->getMarkerMetrics = Word(Vhost_GetMarkerMetrics);
  ops->drawMarker = Vhost_DrawMarker;
  ops->scrollView = Vhost_ScrollView;
  ops->reserved63 = 0;
  ops->hostQuery = Word(Vhost_HostQuery);
  ops->hostRelease = Word(Vhost_HostRelease);

  intptr_t* w = ops2->words;
  // The second table points back at the first. `ops` must therefore stay at this address as long
  // as `ops2` is used; copying the pair elsewhere would leave the link on the old table.
  w[VHOST2_VIEW_OPS] = reinterpret_cast<intptr_t>(ops);
  // Here the port's font set goes in as it stands, in the player's word layout, whereas
  // ops->fontSet holds the engine's table of the same fonts.
  w[VHOST2_FONT_SET] = PortWord(port, GDIPORT_SLOT_FONT_SET);
  w[VHOST2_CREATE_CHILD_VIEW] = Word(Vhost_CreateChildView);
  w[VHOST2_MOVE_CHILD_VIEW] = Word(Vhost_MoveChildView);
  w[VHOST2_SHOW_CHILD_VIEW] = Word(Vhost_ShowChildView);
  w[VHOST2_SIZE_CHILD_VIEW] = Word(Vhost_SizeChildView);
  w[VHOST2_RELEASE_CHILD_VIEW] = Word(Vhost_ReleaseChildView);
  w[VHOST2_FOCUS_CHILD_VIEW] = Word(Vhost_FocusChildView);
  w[VHOST2_FIND_FONT] = Word(Vhost_ForwardToOwner);
  w[VHOST2_RELEASE_FONT] = PortWord(port, GDIPORT_SLOT_RELEASE_FONT);
  w[VHOST2_DRAW_TEXT_IN_ROOT] = Word(Vhost_DrawTextInRoot);
  w[VHOST2_FILL_RECT_IN_ROOT] = Word(Vhost_FillRectInRoot);
  w[VHOST2_DRAW_IMAGE_IN_ROOT] = Word(Vhost_DrawImageInRoot);
  w[VHOST2_INVALIDATE_IN_ROOT] = Word(Vhost_InvalidateInRoot);
  w[VHOST2_UPDATE_IN_ROOT] = Word(Vhost_UpdateInRoot);
  // The companion table is optional. Without it these words keep the 0 they were cleared to, so
  // their users have to allow for that.
  if (port2 != nullptr) {
    w[VHOST2_COMPANION_15] = port2->words[VHOST2_COMPANION_15];
    w[VHOST2_COMPANION_16] = port2->words[VHOST2_COMPANION_16];
  }
}

void Vhost_RegisterPort(ControlRegistry** holder, GdiPort* port, GdiPort2* port2, const SurfaceHostOps* surfaceOps) {
  if (holder == nullptr || *holder == nullptr) return;
  // A driver that brings no surface table gets the built-in one. The registry must exist by now,
  // as a port offered to an empty holder is dropped.
  View_SetHostTables(*holder, port, port2, surfaceOps != nullptr ? surfaceOps : Vhost_BuiltinSurfaceOps());
}

void Vhost_BindSlot0(ControlRegistry** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  // Slot 0 is the one that RootFontTable and RootCreateFont read, so a root's fonts depend on it.
  View_BindHostSlot(*holder, 0);
}

void Vhost_InstallHostCalls() {
  // Gives the toolkit its view-host calls and the surface manager its questions to a root.
  // Vhost_CreateRegistry and Vhost_CreateRoot both do this before they initialise anything;
  // repeating it hands over the same static tables.
  View_SetHostCalls(&kHostCalls);
  Surf_SetRootOps(Vhost_SurfaceRootOps());
}
