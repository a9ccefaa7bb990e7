// The dock bar's companions: the name bar (a pop-up above the bar naming the widget of the focused
// slot), the focus ring (a child framing the focused slot, shaped by its window region), the slot
// focus handlers that place them, and the loading of an entry's icon from the widget store.
#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/wide_text.h"
#include "platform/os_font.h"
#include "platform/os_window_tree.h"
#include "shell/desktop_dialog.h"
#include "shell/dock_bar.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "widgetpkg/record_config.h"
#include "widgets/store_object.h"
#include "widgets/widget_folders.h"
#include "widgets/widget_record.h"

namespace {

// Serves both as bytes of UTF-8 and as UTF-16 units, terminator included, so a name from the store
// is cut at 255 bytes.
constexpr int32_t NAME_UNITS = 256;

// The name bar font: one per process, made at the first measure.
OsFont* NameBar_InitFont(int32_t height) {
  // The font is shared by measuring and painting and stays owned here, so callers must not delete
  // it. Another height replaces it, and a failed creation is tried again at the next call.
  static OsFont* font = nullptr;
  static int32_t fontHeight = 0;
  if (font == nullptr || fontHeight != height) {
    if (font != nullptr) Os_DeleteFont(font);
    font = Ui_CreateFont(height, 400);
    fontHeight = height;
  }
  return font;
}

// The name bar is a pop-up, so the dock bar is its owner and not its parent.
DockBarRecord* BarRecordOfNameBar(OsWindow window) { return Dock_GetRecord(Os_GetOwner(window)); }

// Half the ring's width, 4 of 8 or 2 of 4, so the highlight and the white band come out equally
// thick.
int32_t HighlightBand(int32_t screenClass) { return Dock_RingWidth(screenClass) == 8 ? 4 : 2; }

// Composes the bar in an off-screen DIB, first the end pieces and the tiled middle, then the text,
// and copies it to the window in one step so that no half-drawn state shows.
void NameBar_OnPaint(OsWindow window) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(window, &box);
  if (dc == nullptr) return;
  DockBarRecord* rec = BarRecordOfNameBar(window);
  OsRect client{};
  Os_GetClientRect(window, &client);
  const int32_t w = client.right, h = client.bottom;
  // Without a record or with an empty client area nothing is composed, but the function still runs
  // on to Os_EndPaint, which must match Os_BeginPaint.
  OsDib* off = rec != nullptr && w > 0 && h > 0 ? Os_CreateDibSection(w, h, 32) : nullptr;
  OsDc* odc = off != nullptr ? Os_CreateDibDc(off) : nullptr;
  if (rec != nullptr && odc != nullptr) {
    DockNameBarLayout L{};
    Dock_GetNameBarLayout(rec->application->screenClass, &L);
    // The same sum as the height in NameBar_Geometry, so the end pieces fill the window from top
    // to bottom.
    const int32_t rowH = L.textHeight + L.topInset + L.bottomInset;
    auto stretch = [&](OsDib* dib, const OsRect& to, int32_t sw) {
      if (dib == nullptr) return;
      OsDc* s = Os_CreateDibDc(dib);
      if (s == nullptr) return;
      const OsRect from{0, 0, sw, dib->height};
      Os_StretchBlt(odc, &to, s, &from);
      Os_DeleteDc(s);
    };
    OsDib* left = rec->bitmaps[DOCK_BMP_NAME_LEFT];
    OsDib* middle = rec->bitmaps[DOCK_BMP_NAME_MIDDLE];
    OsDib* right = rec->bitmaps[DOCK_BMP_NAME_RIGHT];
    if (left != nullptr) stretch(left, OsRect{0, 0, L.leftInset, rowH}, left->width);
    // A middle picture of width 0 would never advance x in the loop below.
    if (middle != nullptr && middle->width > 0) {
      for (int32_t x = L.leftInset; x < w - L.rightInset; x += middle->width) {
        // The last tile is squeezed into what is left rather than cut off. With 25 units to fill
        // and a picture 10 wide, two tiles are drawn at full width and the third is shrunk to 5.
        const int32_t remain = w - L.rightInset - x;
        if (remain >= middle->width) stretch(middle, OsRect{x, 0, x + middle->width, middle->height}, middle->width);
        else stretch(middle, OsRect{x, 0, x + remain, middle->height}, middle->width);
      }
    }
    if (right != nullptr) stretch(right, OsRect{w - L.rightInset, 0, w, rowH}, right->width);
    if (rec->nameText != nullptr) {
      // The same clamp sized the window in Dock_OnSlotFocus, so the text area here fits exactly
      // between the insets.
      const int32_t cw = NameBar_ClampTextWidth(window, rec->nameText, L.minTextWidth, L.maxTextWidth);
      const OsRect clip{L.leftInset, L.topInset, L.leftInset + cw, L.topInset + L.textHeight};
      Os_SelectFont(odc, NameBar_InitFont(L.textHeight));
      Os_SetTextColour(odc, 0xFFFFFF);
      Os_SetBkMode(odc, 1);
      const auto length = static_cast<int32_t>(std::char_traits<char16_t>::length(rec->nameText));
      int32_t tw = 0, th = 0;
      Os_GetTextExtent(odc, rec->nameText, length, &tw, &th);
      // Shorter text is centred: 40 wide in an area of 60 starts 10 in. Longer text starts at the
      // left inset, and the clip cuts off its end.
      const int32_t dx = tw < cw ? (cw - tw) / 2 : 0, dy = th < L.textHeight ? (L.textHeight - th) / 2 : 0;
      Os_TextOut(odc, L.leftInset + dx, L.topInset + dy, &clip, rec->nameText, length);
    }
    Os_BitBlt(dc, 0, 0, w, h, odc, 0, 0);
  }
  Os_DeleteDc(odc);
  Os_DeleteDib(off);
  Os_EndPaint(window, dc);
}

// The ring's region: its rectangle less the slot inside it.
void FocusRing_Create(OsWindow ring, PlayerApp* app) {
  DockLayout l{};
  Dock_CurrentLayout(app, &l);
  const int32_t b = Dock_RingWidth(app->screenClass), w = l.slots.width, h = l.slots.height;
  // Top, bottom, left and right strips that do not overlap. For a 32 by 32 slot and a ring width
  // of 4 the window is 40 by 40, with a hole from 4 to 36 each way through which the slot shows.
  const OsRect frame[4] = {{0, 0, w + 2 * b, b}, {0, h + b, w + 2 * b, h + 2 * b}, {0, b, b, h + b},
                           {w + b, b, w + 2 * b, h + b}};
  Os_SetWindowRegion(ring, frame, 4);
  // Only the size is set here; Dock_OnSlotFocus does the placing. It resizes the ring from the
  // slot's rectangle without cutting the region again, so the slot windows must have the size
  // given in the layout.
  Os_SetWindowPos(ring, 0, 0, 0, w + 2 * b, h + 2 * b, OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
}

// The highlight band outside, white inside: through the region, a frame of two bands.
void FocusRing_OnPaint(OsWindow window) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(window, &box);
  if (dc == nullptr) return;
  auto* app = reinterpret_cast<PlayerApp*>(Os_GetWindowData(window));
  OsRect client{};
  Os_GetClientRect(window, &client);
  Os_FillRect(dc, &client, Os_GetHighlightColour());
  // With a ring width of 4 the highlight covers 0 to 2 and white starts at 2. The region's hole
  // begins at 4, which leaves two bands of 2.
  const int32_t t = HighlightBand(app != nullptr ? app->screenClass : 0);
  const OsRect inner{client.left + t, client.top + t, client.right - t, client.bottom - t};
  Os_FillRect(dc, &inner, 0xFFFFFF);
  Os_EndPaint(window, dc);
}

// The widget's name by its key: a folder's name for a key with bit 31 set, else the store's.
bool WidgetName(PlayerApp* app, intptr_t key, char16_t* out, int32_t capacity) {
  // The zeroed buffer supplies the terminator for the bytes copied below, which strlen relies on.
  char utf8[NAME_UNITS] = {};
  const auto k = static_cast<uint32_t>(key);
  // Bit 31 is only a marker and is masked off for the lookup: key 0x80000005 asks for folder 5.
  if ((k & 0x80000000u) != 0) {
    if (Wgt_GetFolderName(k & 0x7FFFFFFFu, utf8, sizeof utf8) <= 0) return false;
  } else {
    WidgetRecord* record = nullptr;
    if (app->store == nullptr || Wst_FindWidgetById(app->store, static_cast<int32_t>(key), &record) != 0 ||
        record == nullptr || record->name == nullptr)
      return false;
    const auto* text = static_cast<const char*>(Mem_Lock(record->name));
    const int32_t size = Mem_GetHandleSize(record->name);
    // The stored name need not be terminated, so the scan stops at a zero, at the end of its block
    // or at 255 bytes, whichever comes first.
    int32_t n = 0;
    while (n < size && n < NAME_UNITS - 1 && text[n] != 0) ++n;
    std::memcpy(utf8, text, static_cast<size_t>(n));
    Mem_Unlock(record->name);
  }
  const auto n = static_cast<int32_t>(std::strlen(utf8));
  return Cs_Utf8ToWideBuf(utf8, n, out, capacity) >= 0;
}

}  // namespace

int32_t NameBar_RegisterClass() {
  // The static runs the registration once per process; later calls return the first result, even a
  // failure.
  static const int32_t registered = Os_RegisterWindowClassEx(DOCK_NAME_BAR_CLASS, NameBar_WndProc, 0);
  return registered;
}

int32_t FocusRing_RegisterClass() {
  // The redraw styles repaint the whole ring when its size changes, since both bands are measured
  // from the window's edges.
  static const int32_t registered =
      Os_RegisterWindowClassEx(DOCK_FOCUS_RING_CLASS, FocusRing_WndProc, OS_CS_HREDRAW | OS_CS_VREDRAW);
  return registered;
}

intptr_t NameBar_WndProc(OsWindow window, uint32_t message, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  if (message == OS_MSG_PAINT) NameBar_OnPaint(window);
  // Claiming the erase prevents a flash of background, as the paint covers the whole client area
  // itself.
  return message == OS_MSG_ERASEBKGND ? 1 : 0;
}

intptr_t FocusRing_WndProc(OsWindow window, uint32_t message, uintptr_t /*wParam*/, intptr_t lParam) {
  switch (message) {
    case OS_MSG_CREATE:
      // The creation parameter is the PlayerApp, kept as window data because the paint handler
      // reads the screen class from it.
      Os_SetWindowData(window, lParam);
      if (lParam != 0) FocusRing_Create(window, reinterpret_cast<PlayerApp*>(lParam));
      return 0;
    case OS_MSG_DESTROY: Os_SetWindowRegion(window, nullptr, -1); return 0;
    case OS_MSG_PAINT: FocusRing_OnPaint(window); return 0;
    default: return 0;
  }
}

// Clears both results before any check, so a failure leaves 0 by 0. The DIB of one pixel exists
// only to give the font a DC to be measured in; nothing is drawn.
int32_t NameBar_MeasureText(OsWindow window, const char16_t* text, int32_t* width, int32_t* height) {
  DockBarRecord* rec = BarRecordOfNameBar(window);
  *width = *height = 0;
  if (rec == nullptr || text == nullptr) return 0;
  DockNameBarLayout L{};
  Dock_GetNameBarLayout(rec->application->screenClass, &L);
  OsFont* font = NameBar_InitFont(L.textHeight);
  OsDib* scratch = Os_CreateDibSection(1, 1, 32);
  OsDc* dc = scratch != nullptr ? Os_CreateDibDc(scratch) : nullptr;
  int32_t ok = 0;
  if (dc != nullptr && font != nullptr) {
    Os_SelectFont(dc, font);
    ok = Os_GetTextExtent(dc, text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)), width, height);
  }
  Os_DeleteDc(dc);
  Os_DeleteDib(scratch);
  return ok != 0 ? 1 : 0;
}

// A failed measurement counts as width 0 and so gives minWidth. With limits of 50 and 190, text of
// 30 gives 50 and text of 250 gives 190.
int32_t NameBar_ClampTextWidth(OsWindow window, const char16_t* text, int32_t minWidth, int32_t maxWidth) {
  int32_t w = 0, h = 0;
  NameBar_MeasureText(window, text, &w, &h);
  return w < minWidth ? minWidth : w > maxWidth ? maxWidth : w;
}

// The position comes out in the coordinates of slotLeft and slotTop, while the side limits count
// from 0 to dockWidth. The two agree because BAR starts each bar at x 0. Vertically, taking off
// slots->y moves from the slot's top to the bar's top, and the gap is left above that.
void NameBar_Geometry(const DockNameBarLayout* row, const DockSlotRow* slots, int32_t dockWidth, int32_t slotLeft,
                      int32_t slotTop, int32_t textWidth, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  *width = textWidth + row->leftInset + row->rightInset;
  *height = row->textHeight + row->topInset + row->bottomInset;
  // Centres the name bar over the slot: for a slot at 45 that is 32 wide and a name bar 60 wide,
  // 45 + 16 - 30 = 31.
  int32_t left = slotLeft + slots->width / 2 - *width / 2;
  if (left < row->minLeft) left = row->minLeft;
  // Applied after the left limit, so the right margin wins when a wide name cannot meet both.
  if (left + *width > dockWidth - row->rightMargin) left = dockWidth - row->rightMargin - *width;
  *x = left;
  *y = slotTop - *height - slots->y - row->gap;
}

// Moves the ring to the focused child, then replaces the name text and places the name bar above
// the slot. Without a name bar neither is touched. The early returns after the ring is placed
// leave justActivated set, since it is cleared only at the end.
void Dock_OnSlotFocus(OsWindow window, OsWindow previous) {
  const OsWindow bar = Os_GetParent(window);
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr || rec->nameBar == 0) return;
  PlayerApp* app = rec->application;
  // The toggle button shows focus by repainting itself, so the ring is hidden and no name is
  // looked up.
  if (window == rec->toggleButton) {
    Os_ShowWindow(rec->focusRing, OS_SW_HIDE);
    Os_InvalidateRect(window, nullptr);
    Os_PostMessage(app->mainDialog, WM_DESK_ACTIVATE, 0, 0);
    return;
  }
  const int32_t b = Dock_RingWidth(app->screenClass);
  int32_t l = 0, t = 0, r = 0, btm = 0;
  Os_GetWindowRect(window, &l, &t, &r, &btm);  // the bar's coordinates: the window is its child
  // The ring is a child of the bar too and grows by its width on each side: a slot from 45 to 77
  // with a ring of 4 gives 41 to 81.
  Os_SetWindowPos(rec->focusRing, OS_HWND_TOP, l - b, t - b, r - l + 2 * b, btm - t + 2 * b,
                  OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  if (rec->justActivated == 0) Os_UpdateWindow(rec->focusRing);
  Os_PostMessage(app->mainDialog, WM_DESK_ACTIVATE, 0, 0);
  const int32_t slot = Dock_SlotOfWindow(bar, window);
  // A child that is not a slot gets the ring but has no entry to name.
  if (slot < 0) return;
  char16_t name[NAME_UNITS] = {};
  // Slots count from the scroll position, so slot 1 with firstVisible 2 is entry 3. If no name is
  // found, the previous text stays in the record.
  if (!WidgetName(app, DockList_GetKey(rec->entries, rec->firstVisible + slot), name, NAME_UNITS)) return;
  const auto units = std::char_traits<char16_t>::length(name);
  // Room for the terminator is included: five units need 12 bytes. The old name is released only
  // once this succeeds, so nameText never points at freed memory.
  auto* copy = static_cast<char16_t*>(Mem_Alloc(static_cast<int32_t>((units + 1) * sizeof(char16_t))));
  if (copy == nullptr) return;
  std::memcpy(copy, name, (units + 1) * sizeof(char16_t));
  if (rec->nameText != nullptr) Mem_Free(rec->nameText);
  rec->nameText = copy;
  DockNameBarLayout L{};
  Dock_GetNameBarLayout(app->screenClass, &L);
  DockLayout layout{};
  Dock_CurrentLayout(app, &layout);
  OsPoint corner{l, t};
  // The slot's corner is in the bar's coordinates, but the name bar is a pop-up and is placed on
  // the screen.
  Os_ClientToScreen(bar, &corner);
  int32_t bl = 0, bt = 0, br = 0, bb = 0;
  Os_GetWindowRect(bar, &bl, &bt, &br, &bb);
  const int32_t cw = NameBar_ClampTextWidth(rec->nameBar, copy, L.minTextWidth, L.maxTextWidth);
  int32_t x = 0, y = 0, w = 0, h = 0;
  NameBar_Geometry(&L, &layout.slots, br - bl, corner.x, corner.y, cw, &x, &y, &w, &h);
  // Activating the name bar would take the focus away from the slot that is being named.
  Os_SetWindowPos(rec->nameBar, 0, x, y, w, h, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  Os_ShowWindow(rec->nameBar, OS_SW_SHOWNOACTIVATE);
  Os_InvalidateRect(rec->nameBar, nullptr);
  // Painted at once only when the focus moves from slot to slot; otherwise the invalidated window
  // waits for its ordinary paint message.
  if (Dock_SlotOfWindow(bar, previous) >= 0 && rec->justActivated == 0) Os_UpdateWindow(rec->nameBar);
  rec->justActivated = 0;
}

void Dock_OnSlotKillFocus(OsWindow window, OsWindow next) {
  const OsWindow bar = Os_GetParent(window);
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr || rec->nameBar == 0) return;
  if (window == rec->toggleButton) Os_InvalidateRect(window, nullptr);
  // When another slot takes the focus the name bar stays up, and Dock_OnSlotFocus then moves it,
  // which avoids hiding and showing it at each step.
  if (Dock_SlotOfWindow(bar, next) < 0) Os_ShowWindow(rec->nameBar, OS_SW_HIDE);
  // Focus passing to the bar itself leaves the ring where it is.
  if (next == bar) return;
  Os_ShowWindow(rec->focusRing, OS_SW_HIDE);
  // Repaints the area the ring covered straight away rather than at the next paint message.
  Os_UpdateWindow(bar);
}

// On 1 the record owns a new pixel buffer of the slot's size, which passes to the list with
// DockList_Put. On 0 the icon fields are empty.
int32_t Dock_LoadEntryIcon(OsWindow bar, DockEntryInfo* info) {
  if (info == nullptr) return 0;
  // The old pointer is cleared without being freed, so the record must not own pixels when it is
  // passed in.
  info->iconPixels = nullptr;
  info->iconBytes = info->iconWidth = info->iconHeight = 0;
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr || rec->application->store == nullptr || info->key < 0) return 0;
  PlayerApp* app = rec->application;
  WidgetRecord* record = nullptr;
  if (Wst_FindWidgetById(app->store, static_cast<int32_t>(info->key), &record) != 0 || record == nullptr) return 0;
  int32_t rc;
  do {
    // A result of -2 asks for another attempt; any other result except 0 ends without an icon.
    rc = Wst_LoadWidgetPackage(record);
  } while (rc == -2);
  if (rc != 0) return 0;
  MemHandle block = nullptr;
  const int32_t length = Wst_GetIconData(record, &block);
  int32_t ok = 0;
  uint32_t* pixels = nullptr;
  if (length > 0 && block != nullptr) {
    DockLayout l{};
    Dock_CurrentLayout(app, &l);
    const int32_t w = l.slots.width, h = l.slots.height;
    const auto* data = static_cast<const uint8_t*>(Mem_Lock(block));
    int32_t iw = 0, ih = 0;
    // The icon is decoded to the slot's size at 4 bytes a pixel, so 64 by 64 takes 16384 bytes.
    const int64_t bytes = static_cast<int64_t>(w) * h * 4;
    // The order matters: the buffer is allocated only for data that the probe accepts, and
    // decoding runs only with a buffer. If decoding fails, pixels is set while ok stays 0, and the
    // last check frees it.
    if (Dock_ProbeIcon(&app->browser, data, length, w, h, &iw, &ih) > 0 &&
        (pixels = static_cast<uint32_t*>(Mem_Alloc(static_cast<int32_t>(bytes)))) != nullptr &&
        Dock_DecodeIcon(&app->browser, data, length, w, h, pixels) != 0) {
      info->iconPixels = pixels;
      info->iconBytes = static_cast<intptr_t>(bytes);
      info->iconWidth = w;
      info->iconHeight = h;
      ok = 1;
    }
    Mem_Unlock(block);
  }
  // The icon data is this function's to free whether or not decoding worked, and it is unlocked
  // first.
  if (block != nullptr) Mem_FreeHandle(block);
  if (ok == 0 && pixels != nullptr) Mem_Free(pixels);
  return ok;
}
