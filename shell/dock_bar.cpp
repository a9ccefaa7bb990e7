// The dock bar's window: its set-up and release, the layout of the bar and its slots, drawing, the
// slide that collapses or expands it, scrolling, the update messages of the widget windows, keys
// and pen on the slots, and the screen changes.
#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/wide_text.h"
#include "platform/os_controls.h"
#include "platform/os_dialog.h"
#include "platform/os_menu.h"
#include "platform/os_window_tree.h"
#include "shell/dock_bar.h"
#include "shell/dock_bitmaps.h"
#include "shell/menus.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/string_table.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"

namespace {

// Runs a strip of slots that looks onto a longer list of widget windows, starting at the entry in
// firstVisible. Dock_Create makes the window and hands OS_MSG_INITDIALOG straight to Dock_DlgProc,
// which builds the DockBarRecord and attaches it to the window as its last step before the first
// layout. From then on the functions find their shared state through Dock_GetRecord and stop when
// it gives null. Widget windows report changes by WM_DOCK_UPDATE; OnUpdate edits the list and
// Dock_LayoutSlots then maps entries to slots again. Handlers that send messages or run layouts
// may look the record up afresh, since the bar can be gone afterwards.
constexpr uint32_t VK_RETURN = 0x0D, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr uint32_t DESK_CMD_FLOAT = 0x8034, DESK_CMD_CLOSE_WIDGET = 0x806D;
// While one of these flags is set, a pen press on a slot or on the bar opens no context menu.
// OnSlotPenDown still moves the focus to the pressed button before it tests them.
constexpr uint32_t UI_PEN_BUSY = UI_ANSWERING_REQUEST | UI_MESSAGE_BOX | UI_WIDGET_STARTING | UI_ARGUMENT_PENDING |
                                 UI_WIDGET_CLOSING;

// The button class's own procedure, kept once for the process.
OsWindowProc g_buttonProc = nullptr;

// The layout is fetched anew on each call and returned by value, so a copy held across a change of
// screen or mode does not follow it. Dock_OnScreenChange therefore takes its copy after it has
// stored the new orientation.
DockLayout LayoutOf(DockBarRecord* rec) {
  DockLayout l{};
  Dock_CurrentLayout(rec->application, &l);
  return l;
}

// The cap keeps slot loops inside slotButtons, which holds DOCK_SLOTS_MAX buttons, even if a
// layout offers more slots than that.
int32_t Visible(const DockLayout& l) { return l.slots.visible < DOCK_SLOTS_MAX ? l.slots.visible : DOCK_SLOTS_MAX; }

// A record without a list counts as empty. ReleaseRecord relies on this when set-up fails before
// the list is ready.
int32_t Count(DockBarRecord* rec) { return rec->entries != nullptr ? rec->entries->count : 0; }

OsWindow Desktop(DockBarRecord* rec) { return rec->application->mainDialog; }

void Place(OsWindow window, const DockRect& r) { Os_MoveWindow(window, r.x, r.y, r.width, r.height); }

// Each slot advances by its width plus one gap. With x 10, gap 4 and width 40, slot 2 starts at 10
// + 44 * 2 = 98.
DockRect SlotRect(const DockLayout& l, int32_t k) {
  return {l.slots.x + (l.slots.gap + l.slots.width) * k, l.slots.y, l.slots.width, l.slots.height};
}

// The window a slot shows: the docked entry's window, or the slot button (also while the docked
// window waits for its first show).
// A docked widget shows its own window when its script draws a docked view (it handles
// "widget.ondock"); any other docked widget shows its icon on the slot button.
bool ShowsOwnWindow(const DockEntryInfo* info) {
  // The tests run in an order that guards the later ones: a null entry stops before its window is
  // used, and a window without a record or a widget runtime counts as having no docked view, so
  // its slot button is used.
  if (info == nullptr || info->docked == 0 || Wwin_IsFirstShowPending(info->window) != 0) return false;
  WidgetWindowRecord* w = Wwin_GetRecord(info->window);
  return w != nullptr && w->application->widgetRuntime != nullptr &&
         Wgt_HasEventHandler(w->application->widgetRuntime, w->view, "widget.ondock") != 0;
}

// An entry index past the end of the list gives a null info and so falls back to button k. The
// caller must keep k below DOCK_SLOTS_MAX, as it indexes slotButtons unchecked.
OsWindow SlotWindow(DockBarRecord* rec, int32_t k, int32_t entry) {
  const DockEntryInfo* info = DockList_GetInfo(rec->entries, entry);
  return ShowsOwnWindow(info) ? info->window : rec->slotButtons[k];
}

void StretchDib(OsDc* dc, const OsRect& to, OsDib* dib) {
  if (dib == nullptr) return;
  OsDc* source = Os_CreateDibDc(dib);
  if (source == nullptr) return;
  const OsRect from{0, 0, dib->width, dib->height};
  Os_StretchBlt(dc, &to, source, &from);
  Os_DeleteDc(source);
}

// This keeps the state in the application's settings, where OnInitDialog reads it to decide
// whether a new bar starts collapsed.
void SetCollapsedSetting(DockBarRecord* rec) { rec->application->settings.dockClosed = rec->collapsed; }

// ---- Creation ----

OsWindow MakeButton(OsWindow bar, int32_t id, bool visible) {
  // The button starts with no size; Dock_Layout and Dock_LayoutSlots give it its place later.
  const OsWindow b = Os_CreateWindowEx(0, OS_CLASS_BUTTON, "", OS_WS_CHILD | OS_BS_OWNERDRAW | (visible ? OS_WS_VISIBLE : 0),
                                       0, 0, 0, 0, bar, 0);
  if (b == 0) return 0;
  Os_SetDlgCtrlId(b, id);
  OsWindowProc old = Os_SetWindowProc(b, Dock_SlotButtonProc);
  // All these buttons share one class, so the procedure replaced on the first serves for the
  // others. Dock_SlotButtonProc passes on to it whatever it does not answer itself.
  if (g_buttonProc == nullptr) g_buttonProc = old;
  return b;
}

// This also accepts a half-built record, since the failure paths of OnInitDialog call it. The
// saved procedures go back to their windows first, because they are stored in the list entries
// that are destroyed next. The slot buttons and the focus ring are not destroyed here.
void ReleaseRecord(OsWindow bar, DockBarRecord* rec) {
  for (int32_t i = 0, n = Count(rec); i < n; ++i) {
    DockEntryInfo* info = DockList_GetInfo(rec->entries, i);
    if (info != nullptr && info->savedProc != nullptr) {
      Os_SetWindowProc(info->window, info->savedProc);
      info->savedProc = nullptr;
    }
  }
  if (rec->entries != nullptr) {
    DockList_Destroy(rec->entries);
    Mem_Free(rec->entries);
  }
  if (rec->nameText != nullptr) Mem_Free(rec->nameText);
  if (rec->nameBar != 0) Os_DestroyWindow(rec->nameBar);
  if (rec->application != nullptr && rec->application->nameBar == rec->nameBar) rec->application->nameBar = 0;
  for (OsDib*& b : rec->bitmaps) {
    Os_DeleteDib(b);
    b = nullptr;
  }
  // The window lets go of the record before the memory is freed, so a later Dock_GetRecord gives
  // null instead of a pointer to freed memory.
  Os_SetWindowData(bar, 0);
  Mem_Free(rec);
}

// What set-up answers beside 1 (made) and 0 (no memory: the bar is not made).
constexpr intptr_t DOCK_INIT_NO_PICTURES = 2;

// Each stage runs only if the ones before it succeeded, with ok carrying the result. The record is
// attached to the window near the end, so messages that reach the bar during set-up find no record
// and Dock_DlgProc answers them with 0.
intptr_t OnInitDialog(OsWindow bar, PlayerApp* app) {
  if (app == nullptr) return 0;
  auto* rec = static_cast<DockBarRecord*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(DockBarRecord))));
  if (rec == nullptr) return 0;
  rec->application = app;
  rec->entries = static_cast<HandleList*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(HandleList))));
  if (rec->entries == nullptr || DockList_Init(rec->entries) == 0) {
    // A list that failed to initialise is freed here without DockList_Destroy. Clearing the
    // pointer makes ReleaseRecord skip it, which would otherwise free it a second time.
    if (rec->entries != nullptr) Mem_Free(rec->entries);
    rec->entries = nullptr;
    ReleaseRecord(bar, rec);
    return 0;
  }
  rec->collapsed = app->settings.dockClosed != 0 ? 1 : 0;
  // A step of -1 means that no slide is running, and 0 or more that one is. The zeroed record
  // would read as a running slide, and Dock_StartSlide would then refuse every request.
  rec->slideStep = -1;
  Os_RegisterControlClasses();
  bool ok = true;
  for (int32_t k = 0; k < DOCK_SLOTS_MAX && ok; ++k) ok = (rec->slotButtons[k] = MakeButton(bar, DOCK_ID_SLOT0 + k, false)) != 0;
  if (ok && NameBar_RegisterClass() != 0 && FocusRing_RegisterClass() != 0) {
    rec->nameBar = Os_CreateWindowEx(OS_WS_EX_NOACTIVATE | OS_WS_EX_TOPMOST, DOCK_NAME_BAR_CLASS, "", OS_WS_POPUP, 0, 0,
                                     0, 0, bar, 0);
    rec->focusRing = Os_CreateWindowEx(OS_WS_EX_NOACTIVATE | OS_WS_EX_TOPMOST, DOCK_FOCUS_RING_CLASS, "", OS_WS_CHILD,
                                       0, 0, 0, 0, bar, reinterpret_cast<intptr_t>(app));
  }
  ok = ok && rec->nameBar != 0 && rec->focusRing != 0;
  if (ok) {
    rec->emptyButton = MakeButton(bar, DOCK_ID_EMPTY, false);
    rec->toggleButton = MakeButton(bar, DOCK_ID_TOGGLE, true);
    rec->leftArrow = MakeButton(bar, DOCK_ID_LEFT, true);
    rec->rightArrow = MakeButton(bar, DOCK_ID_RIGHT, true);
    ok = rec->emptyButton != 0 && rec->toggleButton != 0 && rec->leftArrow != 0 && rec->rightArrow != 0;
  }
  if (!ok) {
    ReleaseRecord(bar, rec);
    return 0;
  }
  const int32_t* ids = Dock_BitmapIds(app->screenClass);
  // The position in the id table becomes the index in rec->bitmaps, so the table has to follow the
  // order of the DOCK_BMP_ constants used for drawing.
  for (int32_t i = 0; i < DOCK_BITMAP_COUNT && ok; ++i) ok = (rec->bitmaps[i] = Shell_LoadBitmap(ids[i])) != nullptr;
  if (!ok) {
    // Without its pictures the bar stays, an empty strip without a record that ignores its
    // messages; its buttons and the focus ring, which only the record's pictures could draw, go.
    for (OsWindow w : rec->slotButtons) Os_DestroyWindow(w);
    for (OsWindow w : {rec->emptyButton, rec->toggleButton, rec->leftArrow, rec->rightArrow, rec->focusRing})
      Os_DestroyWindow(w);
    ReleaseRecord(bar, rec);
    return DOCK_INIT_NO_PICTURES;
  }
  // The record must be attached before the two layout calls, because they get it from the window.
  // Dock_Layout leaves the slots alone while no slide runs, hence the separate call of
  // Dock_LayoutSlots.
  Os_SetWindowData(bar, reinterpret_cast<intptr_t>(rec));
  app->nameBar = rec->nameBar;
  Dock_Layout(bar);
  Dock_LayoutSlots(bar, 1);
  return 1;
}

// ---- Drawing ----

void OnDrawItem(OsWindow /*bar*/, DockBarRecord* rec, const OsDrawItem* item) {
  if (item == nullptr || item->dc == nullptr) return;
  const DockLayout l = LayoutOf(rec);
  const int32_t n = Count(rec), visible = Visible(l);
  const OsRect& r = item->rect;
  const int32_t id = item->controlId;
  auto stretch = [&](int32_t bmp, int32_t w, int32_t h) { StretchDib(item->dc, OsRect{0, 0, w, h}, rec->bitmaps[bmp]); };
  if (id == DOCK_ID_EMPTY) {
    stretch(DOCK_BMP_EMPTY_DOCK, l.emptyDock.width, l.emptyDock.height);
  } else if (id == DOCK_ID_LEFT) {
    // An arrow is lit only when there is something to scroll to on its side. With 7 entries and 5
    // visible slots, firstVisible runs from 0 to 2: at 0 the left arrow is off and the right one
    // on, at 1 both are on, at 2 only the left one is.
    stretch(n > visible && rec->firstVisible > 0 ? DOCK_BMP_LEFT_ON : DOCK_BMP_LEFT_OFF, l.leftArrow.width,
            l.leftArrow.height);
  } else if (id == DOCK_ID_RIGHT) {
    stretch(n > visible && rec->firstVisible < n - visible ? DOCK_BMP_RIGHT_ON : DOCK_BMP_RIGHT_OFF,
            l.rightArrow.width, l.rightArrow.height);
  } else if (id == DOCK_ID_TOGGLE) {
    const bool focused = Os_GetFocus() == item->window;
    // The collapsed flag changes only when a slide ends, so during an expansion it is still set.
    // The step test switches to the full toggle picture as soon as the first step has widened the
    // bar.
    if (rec->collapsed != 0 && rec->slideStep <= 0)
      stretch(focused ? DOCK_BMP_COLLAPSED_TOGGLE_FOCUSED : DOCK_BMP_COLLAPSED_TOGGLE, l.bar.collapsedWidth,
              l.toggle.height);
    else
      stretch(focused ? DOCK_BMP_TOGGLE_FOCUSED : DOCK_BMP_TOGGLE, l.toggle.width, l.toggle.height);
  } else if (id >= DOCK_ID_SLOT0 && id < DOCK_ID_SLOT0 + DOCK_SLOTS_MAX) {
    const int32_t entry = rec->firstVisible + (id - DOCK_ID_SLOT0);
    const DockEntryInfo* info = DockList_GetInfo(rec->entries, entry);
    // Entries without usable icon pixels, and slots past the end of the list, get the empty slot
    // picture at its own size. The early return leaves the icon path with a width and height of at
    // least 1.
    if (info == nullptr || info->iconPixels == nullptr || info->iconWidth < 1 || info->iconHeight < 1) {
      OsDib* empty = rec->bitmaps[DOCK_BMP_EMPTY_SLOT];
      if (OsDc* source = Os_CreateDibDc(empty)) {
        Os_BitBlt(item->dc, r.left, r.top, empty->width, empty->height, source, 0, 0);
        Os_DeleteDc(source);
      }
      return;
    }
    const auto w = static_cast<int32_t>(info->iconWidth), h = static_cast<int32_t>(info->iconHeight);
    OsDib* dib = Os_CreateDibSection(w, h, 32);
    if (dib == nullptr) return;
    for (int32_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(Os_DibRow(dib, y));
      // Icon rows are packed, so row y starts y * w pixels into the array. The widening cast comes
      // before the multiplication to keep a large product from overflowing 32 bits on a 64-bit
      // build.
      const uint32_t* src = info->iconPixels + static_cast<ptrdiff_t>(y) * w;
      // Transparent icon pixels show the empty slot's face behind them.
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t p = src[x], a = p >> 24;
        const uint32_t back = DOCK_SLOT_FACE;
        // This blends one colour channel by the pixel's alpha; the 127 rounds to the nearest
        // value. With alpha 150, icon 200 and background 100 it gives (30000 + 10500 + 127) / 255
        // = 159, where plain division would give 158. Alpha 0 yields exactly the background and
        // 255 exactly the icon.
        auto mix = [a](uint32_t c, uint32_t b) { return (c * a + b * (255u - a) + 127u) / 255u; };
        row[x] = mix((p >> 16) & 0xFF, (back >> 16) & 0xFF) << 16 | mix((p >> 8) & 0xFF, (back >> 8) & 0xFF) << 8 |
                 mix(p & 0xFF, back & 0xFF);
      }
    }
    StretchDib(item->dc, r, dib);
    Os_DeleteDib(dib);
  }
}

void OnPaint(OsWindow bar, DockBarRecord* rec) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(bar, &box);
  if (dc == nullptr) return;
  OsRect client{};
  Os_GetClientRect(bar, &client);
  const DockLayout l = LayoutOf(rec);
  OsDib* back = rec->bitmaps[rec->application->orientation != 0 ? DOCK_BMP_BACK_LANDSCAPE : DOCK_BMP_BACK_PORTRAIT];
  const int32_t w = client.right - client.left;
  if (back != nullptr && w > 0) {
    // The background is put together off screen and then copied in one go. A height below 1 is
    // raised to 1 for the bitmap alone; the copies keep the layout's height.
    if (OsDib* off = Os_CreateDibSection(w, l.background.height > 0 ? l.background.height : 1, 32)) {
      OsDc* offDc = Os_CreateDibDc(off);
      OsDc* source = Os_CreateDibDc(back);
      if (offDc != nullptr && source != nullptr) {
        // The source offset picks the right-hand end of the background picture. With a picture 240
        // wide and a bar 60 wide, copying starts at column 180, so a narrow bar shows the last 60
        // columns.
        Os_BitBlt(offDc, 0, 0, w, l.background.height, source, back->width - w, 0);
        Os_BitBlt(dc, l.background.x, l.background.y, w, l.background.height, offDc, 0, 0);
      }
      Os_DeleteDc(source);
      Os_DeleteDc(offDc);
      Os_DeleteDib(off);
    }
  }
  Os_EndPaint(bar, dc);
}

// ---- Updates ----

void AttachWindow(DockBarRecord* rec, DockEntryInfo* info, OsWindow parent, bool attach) {
  const OsWindow window = info->window;
  if (attach) {
    // The style changes before the parent when a window enters the bar, and after it when the
    // window leaves. That way the window is marked as a child for as long as the bar is its
    // parent. The parent argument is used only for entering.
    Os_SetWindowStyle(window, (Os_GetWindowStyle(window) & ~OS_WS_POPUP) | OS_WS_CHILD);
    Os_SetParent(window, parent);
    // The procedure is saved only once. A second attach would otherwise store
    // Dock_DockedWindowProc as its own predecessor, and it would call itself without end.
    if (info->savedProc == nullptr) info->savedProc = Os_SetWindowProc(window, Dock_DockedWindowProc);
    return;
  }
  Os_SetParent(window, 0);
  Os_SetWindowStyle(window, (Os_GetWindowStyle(window) & ~OS_WS_CHILD) | OS_WS_POPUP);
  if (info->savedProc != nullptr) {
    Os_SetWindowProc(window, info->savedProc);
    info->savedProc = nullptr;
  }
  // A window that leaves the bar is a top-level pop-up again, owned by the desktop window.
  Os_SetOwner(window, Desktop(rec));
}

void InvalidateSlots(OsWindow bar, DockBarRecord* rec) {
  for (OsWindow b : rec->slotButtons) Os_InvalidateRect(b, nullptr);
  Os_InvalidateRect(rec->leftArrow, nullptr);
  Os_InvalidateRect(rec->rightArrow, nullptr);
  Os_InvalidateRect(bar, nullptr);
}

// Called when a docked window has had its first show, this swaps the slot button for the window
// itself. A window with no docked view keeps its button. One scrolled out of sight is not touched
// here; Dock_LayoutSlots deals with it when its entry comes into view.
void ShowEntryWindow(OsWindow bar, DockBarRecord* rec, OsWindow window) {
  const DockLayout l = LayoutOf(rec);
  for (int32_t k = 0; k < Visible(l); ++k) {
    const DockEntryInfo* info = DockList_GetInfo(rec->entries, rec->firstVisible + k);
    if (info == nullptr || info->window != window || info->docked == 0) continue;
    if (!ShowsOwnWindow(info)) return;
    // The focus is read before the button is hidden, as hiding can take it away, and is passed on
    // to the window that replaces the button.
    const bool hadFocus = Os_GetFocus() == rec->slotButtons[k];
    Os_ShowWindow(rec->slotButtons[k], OS_SW_HIDE);
    const DockRect r = SlotRect(l, k);
    Os_SetWindowPos(window, 0, r.x, r.y, r.width, r.height, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
    Os_UpdateWindow(window);
    if (hadFocus) Os_SetFocus(window);
    return;
  }
  (void)bar;
}

// The meaning of lParam depends on the code: an entry description for add, remove and dock, a
// window handle for first shown, and unused for started and relayout. The cast pointer may
// therefore be followed only inside the first three cases. The answer is 1 when the update was
// handled, and 0 for an unknown code, a null description or a failed add.
intptr_t OnUpdate(OsWindow bar, DockBarRecord* rec, uintptr_t code, intptr_t lParam) {
  auto* info = reinterpret_cast<DockEntryInfo*>(lParam);
  PlayerApp* app = rec->application;
  bool relayout = true, focusDocked = false;
  OsWindow dockedWindow = 0;
  switch (code) {
    case DOCK_UPDATE_ADD: {
      if (info == nullptr) return 0;
      // With noRelayout set the slots are still hidden and placed again, but Dock_LayoutSlots is
      // told not to show them and nothing is invalidated.
      relayout = info->noRelayout == 0;
      DockEntryInfo copy = *info;
      copy.savedProc = nullptr;
      // Adding a window that is already listed carries its saved procedure over to the new entry.
      // Without this the window's original procedure would be lost when the entry is replaced.
      if (DockEntryInfo* old = DockList_FindByWindow(rec->entries, info->window)) copy.savedProc = old->savedProc;
      Dock_LoadEntryIcon(bar, &copy);
      // The icon loaded into the copy belongs to the list once the entry is stored; if storing
      // fails it is freed here.
      if (DockList_Put(rec->entries, &copy) == 0) {
        if (copy.iconPixels != nullptr) Mem_Free(copy.iconPixels);
        return 0;
      }
      // The entry is looked up again because AttachWindow writes the saved procedure into it, and
      // that has to land in the list rather than in the local copy.
      if (copy.docked != 0)
        if (DockEntryInfo* entry = DockList_FindByWindow(rec->entries, copy.window)) AttachWindow(rec, entry, bar, true);
      rec->firstVisible = 0;
      Os_InvalidateRect(bar, nullptr);
      Os_UpdateWindow(bar);
      break;
    }
    case DOCK_UPDATE_REMOVE: {
      if (info == nullptr) return 0;
      relayout = info->noRelayout == 0;
      if (DockEntryInfo* entry = DockList_FindByWindow(rec->entries, info->window)) {
        // Detaching must come before removal, since the window's own procedure is kept in the
        // entry.
        if (entry->docked != 0) AttachWindow(rec, entry, Desktop(rec), false);
        DockList_Remove(rec->entries, entry->key);
      }
      // An open message box or modal dialog keeps the focus; otherwise it goes to the toggle,
      // which exists whether or not any entries are left.
      if (App_TestUiFlags(app, UI_MESSAGE_BOX | UI_MODAL_DIALOG) == 0) Os_SetFocus(rec->toggleButton);
      rec->firstVisible = 0;
      break;
    }
    case DOCK_UPDATE_DOCK: {
      if (info == nullptr) return 0;
      relayout = info->noRelayout == 0;
      DockEntryInfo* entry = DockList_FindByWindow(rec->entries, info->window);
      if (entry == nullptr) break;
      // The docked state changes only when the request differs from what the entry holds, so a
      // repeated request amounts to a relayout. The flag is set before the layout below, which
      // uses it to choose between window and button.
      if (info->docked == 0 && entry->docked != 0) {
        entry->docked = 0;
        AttachWindow(rec, entry, Desktop(rec), false);
      } else if (info->docked != 0 && entry->docked == 0) {
        entry->docked = 1;
        AttachWindow(rec, entry, bar, true);
        focusDocked = true;
        dockedWindow = entry->window;
      }
      break;
    }
    case DOCK_UPDATE_FIRST_SHOWN: ShowEntryWindow(bar, rec, static_cast<OsWindow>(lParam)); return 1;
    case DOCK_UPDATE_STARTED: {
      const int32_t n = Count(rec);
      // One undocked entry is enough to leave the focus where it is. Only when none is found does
      // the bar take it, on the toggle if collapsed and on the first slot if not.
      for (int32_t i = 0; i < n; ++i)
        if (DockList_IsDocked(rec->entries, i) == 0) return 1;
      if (rec->collapsed != 0) Os_SetFocus(rec->toggleButton);
      else Dock_FocusSlot(bar, 0);
      return 1;
    }
    case DOCK_UPDATE_RELAYOUT: break;
    default: return 0;
  }
  Dock_LayoutSlots(bar, relayout ? 1 : 0);
  if (relayout) InvalidateSlots(bar, rec);
  // The focus waits until the slots are laid out, because the newly docked window is shown only
  // then. The layout sends messages, so the record is fetched again first. On a collapsed bar the
  // slots are hidden and the toggle takes the focus instead.
  if (focusDocked && (rec = Dock_GetRecord(bar)) != nullptr) {
    if (rec->collapsed == 0) Dock_FocusEntryWindow(bar, dockedWindow);
    else Os_SetFocus(rec->toggleButton);
  }
  return 1;
}

// ---- Commands ----

intptr_t OnCommand(OsWindow bar, DockBarRecord* rec, uintptr_t wParam, intptr_t lParam) {
  const uint32_t id = static_cast<uint32_t>(wParam & 0xFFFF);
  const int32_t n = Count(rec);
  const int32_t visible = Visible(LayoutOf(rec));
  // The menu commands act on the entry recorded when the menu was opened, not on the one focused
  // now. The handle is read before anything else, so it stays usable after a case has changed the
  // list.
  const OsWindow context = DockList_GetWindow(rec->entries, rec->contextEntry);
  switch (id) {
    case DOCK_ID_EMPTY: Os_PostMessage(Desktop(rec), OS_MSG_COMMAND, DESK_CMD_OPEN, 0); return 1;
    case DOCK_ID_LEFT:
      // Moving the focus to the bar itself also hides the focus ring, through OS_MSG_SETFOCUS, so
      // the ring does not stay on a slot that is about to show another entry.
      Os_SetFocus(bar);
      if (rec->firstVisible > 0) Dock_SetFirst(bar, rec->firstVisible - 1);
      return 1;
    case DOCK_ID_RIGHT:
      Os_SetFocus(bar);
      if (rec->firstVisible < n - visible) Dock_SetFirst(bar, rec->firstVisible + 1);
      return 1;
    case DOCK_ID_TOGGLE:
      Dock_StartSlide(bar, rec->collapsed != 0 ? DOCK_SLIDE_EXPAND : DOCK_SLIDE_COLLAPSE);
      return 1;
    case DESK_CMD_MAXIMIZE: {
      if (context == 0) return 1;
      DockEntryInfo info{};
      info.window = context;
      info.key = DockList_GetKey(rec->entries, rec->contextEntry);
      // The zeroed description has docked at 0, which asks for undocking. The window thus leaves
      // the bar before it is told to maximise.
      OnUpdate(bar, rec, DOCK_UPDATE_DOCK, reinterpret_cast<intptr_t>(&info));
      Os_SendMessage(context, OS_MSG_COMMAND, WWIN_MAXIMIZED, 0);
      Os_ReleaseCapture();
      return 1;
    }
    case DESK_CMD_PROPERTY:
      if (context != 0) Os_SendMessage(Desktop(rec), OS_MSG_COMMAND, DESK_CMD_PROPERTY, static_cast<intptr_t>(context));
      return 1;
    case DESK_CMD_DOCK: {
      if (context == 0) return 1;
      // Docking runs the other way round: the window takes on its docked mode first and the bar
      // adopts it afterwards. The send can run arbitrary window code, so the record is fetched
      // again before the update.
      Os_SendMessage(context, OS_MSG_COMMAND, WWIN_DOCKED, 0);
      DockEntryInfo info{};
      info.docked = 1;
      info.window = context;
      info.key = DockList_GetKey(rec->entries, rec->contextEntry);
      if ((rec = Dock_GetRecord(bar)) != nullptr) OnUpdate(bar, rec, DOCK_UPDATE_DOCK, reinterpret_cast<intptr_t>(&info));
      return 1;
    }
    case DESK_CMD_CLOSE_WIDGET: {
      if (context == 0) return 1;
      DockEntryInfo info{};
      info.window = context;
      info.key = DockList_GetKey(rec->entries, rec->contextEntry);
      // The entry goes first. For a docked window this also returns its own procedure and makes it
      // a top-level window, so the hide, close and destroy below no longer pass through the bar.
      OnUpdate(bar, rec, DOCK_UPDATE_REMOVE, reinterpret_cast<intptr_t>(&info));
      if (OsWindow previous = Wwin_FindPreviousFloating(rec->application, context)) Os_SetActiveWindow(previous);
      Wwin_Show(context, OS_SW_HIDE);
      Os_SendMessage(context, OS_MSG_CLOSE, 1, 0);
      // As the desktop's Close: the closed window goes now, or it would stay closing for the rest
      // of the run and keep the player busy.
      Wwin_Destroy(context);
      return 1;
    }
    default:
      if (id >= static_cast<uint32_t>(DOCK_ID_SLOT0) && id < static_cast<uint32_t>(DOCK_ID_SLOT0 + DOCK_SLOTS_MAX)) {
        const int32_t entry = rec->firstVisible + static_cast<int32_t>(id) - DOCK_ID_SLOT0;
        const DockEntryInfo* info = DockList_GetInfo(rec->entries, entry);
        if (info == nullptr || Wwin_IsFirstShowPending(info->window) != 0) return 1;
        // The handle is copied out because info points into the list that OnUpdate changes next.
        // Choosing a docked slot floats its widget: it leaves the bar, takes the focus, and then
        // the desktop is sent the float command, which carries no window. An undocked widget is
        // simply activated.
        const OsWindow window = info->window;
        if (info->docked != 0) {
          DockEntryInfo undock{};
          undock.window = window;
          undock.key = info->key;
          OnUpdate(bar, rec, DOCK_UPDATE_DOCK, reinterpret_cast<intptr_t>(&undock));
          Os_SetFocus(window);
          Os_SendMessage(Desktop(rec), OS_MSG_COMMAND, DESK_CMD_FLOAT, 0);
        } else {
          Os_SetActiveWindow(window);
        }
        return 1;
      }
      return Desktop(rec) != 0 ? Os_SendMessage(Desktop(rec), OS_MSG_COMMAND, wParam, lParam) : 0;
  }
}

// ---- Keys and pen on the slots ----

void StepSlot(OsWindow bar, DockBarRecord* rec, int32_t slot, bool right) {
  const int32_t n = Count(rec), visible = Visible(LayoutOf(rec));
  const int32_t entry = rec->firstVisible + slot;
  // Stepping past either end of the list lands on the toggle, and OnSlotKey continues from there
  // at the opposite end, so Left and Right run in a ring.
  if ((!right && entry <= 0) || (right && entry >= n - 1)) {
    Os_SetFocus(rec->toggleButton);
    Os_InvalidateRect(rec->toggleButton, nullptr);
    return;
  }
  if (!right) {
    if (slot > 0) Dock_FocusSlot(bar, slot - 1);
    else {
      Dock_SetFirst(bar, rec->firstVisible - 1);
      Dock_FocusSlot(bar, 0);
    }
    return;
  }
  // At the last slot the row scrolls by one and the focus stays in place. With 7 entries, 5 slots
  // and firstVisible 0, Right on slot 4 (entry 4) sets firstVisible to 1 and focuses slot 4 again,
  // which now shows entry 5.
  const int32_t last = (n < visible ? n : visible) - 1;
  if (slot < last) Dock_FocusSlot(bar, slot + 1);
  else {
    Dock_SetFirst(bar, rec->firstVisible + 1);
    Dock_FocusSlot(bar, last);
  }
}

// The window may be a button or a docked widget's own window, since both subclass procedures lead
// here; its parent must be the bar. Return activates only undocked widgets that have had their
// first show. Left and Right do nothing while the bar is collapsed, as there are no slots to walk
// through.
void OnSlotKey(OsWindow window, uintptr_t key) {
  const OsWindow bar = Os_GetParent(window);
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return;
  const int32_t n = Count(rec), visible = Visible(LayoutOf(rec));
  if (key == VK_RETURN) {
    if (window == rec->emptyButton) Os_PostMessage(Desktop(rec), OS_MSG_COMMAND, DESK_CMD_OPEN, 0);
    else if (window == rec->toggleButton) Dock_StartSlide(bar, rec->collapsed != 0 ? DOCK_SLIDE_EXPAND : DOCK_SLIDE_COLLAPSE);
    else {
      const int32_t entry = Dock_EntryOfWindow(bar, window);
      const DockEntryInfo* info = DockList_GetInfo(rec->entries, entry);
      if (info != nullptr && Wwin_IsFirstShowPending(info->window) == 0 && info->docked == 0)
        Os_SetActiveWindow(info->window);
    }
    return;
  }
  if (key == VK_UP || key == VK_DOWN) {
    Dock_ActivateWidget(bar);
    return;
  }
  if ((key != VK_LEFT && key != VK_RIGHT) || rec->collapsed != 0) return;
  const bool right = key == VK_RIGHT;
  if (n == 0) {
    Os_SetFocus(window == rec->toggleButton ? rec->emptyButton : rec->toggleButton);
    return;
  }
  if (window == rec->toggleButton) {
    if (right) {
      Dock_SetFirst(bar, 0);
      Dock_FocusSlot(bar, 0);
    } else {
      // Going left from the toggle starts at the far end. With 7 entries and 5 slots, firstVisible
      // becomes 2 and slot 4 gets the focus, which is entry 6. With 3 entries the row stays at 0
      // and slot 2 is focused.
      Dock_SetFirst(bar, n - visible > 0 ? n - visible : 0);
      Dock_FocusSlot(bar, (n < visible ? n : visible) - 1);
    }
    Os_InvalidateRect(rec->toggleButton, nullptr);
    return;
  }
  const int32_t slot = Dock_SlotOfWindow(bar, window);
  if (slot >= 0) StepSlot(bar, rec, slot, right);
}

void OnSlotPenDown(OsWindow button, intptr_t lParam) {
  const OsWindow bar = Os_GetParent(button);
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return;
  if (Os_IsWindowVisible(button) != 0) Os_SetFocus(button);
  if (button == rec->emptyButton || button == rec->toggleButton) return;
  const int32_t slot = Dock_SlotOfWindow(bar, button);
  if (slot < 0) return;
  const int32_t entry = rec->firstVisible + slot;
  const OsWindow window = DockList_GetWindow(rec->entries, entry);
  PlayerApp* app = rec->application;
  if (window == 0 || Wwin_IsFirstShowPending(window) != 0 || App_TestUiFlags(app, UI_PEN_BUSY) != 0) return;
  // The coordinates are signed 16-bit halves of lParam. Without the int16_t casts a point just
  // outside the button, such as 0xFFFE for -2, would become 65534.
  OsPoint p{static_cast<int32_t>(static_cast<int16_t>(lParam & 0xFFFF)),
            static_cast<int32_t>(static_cast<int16_t>((lParam >> 16) & 0xFFFF))};
  Os_ClientToScreen(button, &p);
  if (Os_RecognizeTapAndHold(button, p.x, p.y) != OS_GESTURE_CONTEXT_MENU) return;
  Os_SendMessage(window, OS_MSG_LBUTTONUP, static_cast<uintptr_t>(-1), 0);
  OsMenu* menu = Menu_LoadMenu(MENU_DOCKED_CONTEXT);
  if (menu == nullptr) return;
  Os_EnableMenuItem(menu, DESK_CMD_FLOAT, OS_MF_BYCOMMAND | OS_MF_GRAYED);
  Os_EnableMenuItem(menu, DESK_CMD_MAXIMIZE,
                    OS_MF_BYCOMMAND | (Wwin_HasMaximizeHandler(window) != 0 ? OS_MF_ENABLED : OS_MF_GRAYED));
  // With a widget maximised no menu is opened: the menu is destroyed, and the pressed widget,
  // unless it is the maximised one, is hidden along with the name bar.
  if (OsWindow maximized = Wwin_FindMaximized(app)) {
    Os_DestroyMenu(menu);
    if (window != maximized) Wwin_Show(window, OS_SW_HIDE);
    if (rec->nameBar != 0) Os_ShowWindow(rec->nameBar, OS_SW_HIDE);
  } else {
    // The entry must be recorded before the menu is tracked, because OnCommand looks up its target
    // from it.
    rec->contextEntry = entry;
    // The pop-up is tracked without a loop of its own: it frees the menu when it closes.
    if (Os_TrackPopupMenu(menu, OS_TPM_DESTROYMENU, p.x, p.y, bar, 0) == 0) Os_DestroyMenu(menu);
  }
  // While the menu opens, WM_INITMENUPOPUP sets contextEntry from the focused window, so the
  // pressed entry is stored again here. The bar may have gone in the meantime, hence the new
  // lookup.
  if ((rec = Dock_GetRecord(bar)) != nullptr) rec->contextEntry = entry;
}

// The focus and key handling both subclass procedures share; 1 when the message was taken.
bool SlotMessage(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t* answer) {
  switch (message) {
    // Focus messages are noted but not taken, so the window's own procedure sees them too. Erasing
    // is reported as done without drawing, and key presses end here: a docked widget gets none
    // while it sits in the bar.
    case OS_MSG_SETFOCUS: Dock_OnSlotFocus(window, static_cast<OsWindow>(wParam)); return false;
    case OS_MSG_KILLFOCUS: Dock_OnSlotKillFocus(window, static_cast<OsWindow>(wParam)); return false;
    case OS_MSG_ERASEBKGND: *answer = 1; return true;
    case OS_MSG_KEYDOWN:
      OnSlotKey(window, wParam);
      *answer = 0;
      return true;
    default: return false;
  }
}

// The slide's timer procedure: the bar's window timer calls it.
void SlideTimer(OsWindow bar) { Dock_SlideStep(bar); }

// This draws one step of the slide with room for s slots, showing the right-hand end of the row.
// With 5 slots, 3 entries and s = 4, two slots are empty, so shown is 4 - 2 = 2: entries 1 and 2
// past firstVisible stand at places 0 and 1 after the toggle. If shown is 0 or less, no entry
// appears yet.
void LayoutSlide(OsWindow bar, DockBarRecord* rec, int32_t s) {
  const DockLayout l = LayoutOf(rec);
  const int32_t visible = Visible(l), n = Count(rec), m = n < visible ? n : visible;
  for (int32_t k = 0; k < visible; ++k) Os_ShowWindow(SlotWindow(rec, k, rec->firstVisible + k), OS_SW_HIDE);
  const int32_t shown = s - (visible - m);
  for (int32_t j = 0; j < shown; ++j) {
    const int32_t entry = rec->firstVisible + visible - s + j;
    const int32_t k = entry - rec->firstVisible;
    if (k < 0 || k >= visible) continue;
    const OsWindow w = SlotWindow(rec, k, entry);
    Os_SetWindowPos(w, 0, l.toggle.width + l.slots.gap + (l.slots.gap + l.slots.width) * j, l.slots.y, l.slots.width,
                    l.slots.height, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  }
  Os_SetWindowPos(rec->rightArrow, 0, l.toggle.width + (l.slots.gap + l.slots.width) * s + l.bar.arrowOffset,
                  l.rightArrow.y, l.rightArrow.width, l.rightArrow.height,
                  OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  (void)bar;
}

// Keys come here when the bar itself has the focus, as slots and buttons handle theirs in
// SlotMessage. Any key first moves the focus to a widget, or to the toggle if the desktop has none
// to activate; Left and Right then settle on the toggle in either case.
intptr_t OnKeyDownOnBar(OsWindow bar, DockBarRecord* rec, uintptr_t key) {
  if (Dock_ActivateWidget(bar) == 0) Os_SetFocus(rec->toggleButton);
  if (key == VK_LEFT || key == VK_RIGHT) {
    Os_SetFocus(rec->toggleButton);
    Os_InvalidateRect(rec->toggleButton, nullptr);
  } else if (key == VK_DOWN && App_GetPlatformType() == 0 && rec->application->settings.uiMode == 0) {
    // Down from the bar leaves the player for the device's own desktop: the screen is handed back
    // to the platform shell as the desktop's Hide does, and the player's next start shows it again.
    if (rec->application->mainDialog != 0) Os_PostMessage(rec->application->mainDialog, OS_MSG_COMMAND, DESK_CMD_HIDE, 0);
  } else if (key == VK_UP || key == VK_DOWN) {
    Dock_ActivateWidget(bar);
  }
  return 0;
}

}  // namespace

DockBarRecord* Dock_GetRecord(OsWindow bar) {
  if (bar == 0) return nullptr;
  // The buffer has one byte more than the class name needs. A longer name that merely begins with
  // DOCK_CLASS then gives a different length, instead of being cut to a false match. The check
  // lets callers pass any handle, such as the parent of a window that has left the bar.
  char name[sizeof DOCK_CLASS + 1];
  if (Os_GetWindowClass(bar, name, sizeof name) != static_cast<int32_t>(sizeof DOCK_CLASS - 1) ||
      std::memcmp(name, DOCK_CLASS, sizeof DOCK_CLASS) != 0)
    return nullptr;
  return reinterpret_cast<DockBarRecord*>(Os_GetWindowData(bar));
}

intptr_t Dock_SlotButtonProc(OsWindow button, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t answer = 0;
  if (Dock_GetRecord(Os_GetParent(button)) != nullptr) {
    if (SlotMessage(button, message, wParam, &answer)) return answer;
    if (message == OS_MSG_LBUTTONDOWN) {
      OnSlotPenDown(button, lParam);
      // The context menu or the focus change can end with this button destroyed, in which case the
      // press must not go on to the class procedure.
      if (Os_IsWindow(button) == 0) return 0;
    }
  }
  return g_buttonProc != nullptr ? g_buttonProc(button, message, wParam, lParam) : 0;
}

intptr_t Dock_DockedWindowProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const OsWindow parent = Os_GetParent(window);
  DockBarRecord* rec = Dock_GetRecord(parent);
  const DockEntryInfo* info = nullptr;
  if (rec != nullptr) info = DockList_FindByWindow(rec->entries, window);
  if (info == nullptr && rec == nullptr) {
    // No longer in the bar: find the saved procedure through the application's bar.
    WidgetWindowRecord* w = Wwin_GetRecord(window);
    if (w != nullptr) rec = Dock_GetRecord(w->application->dockBar);
    if (rec != nullptr) info = DockList_FindByWindow(rec->entries, window);
  }
  // Without an entry or a saved procedure, messages go to the standard widget window procedure, so
  // the window keeps working while it is being moved in or out of the bar.
  const OsWindowProc saved = info != nullptr && info->savedProc != nullptr ? info->savedProc : Wwin_WndProc;
  if (message == OS_MSG_DESTROY && info != nullptr) {
    // The window's own procedure back before it goes.
    Os_SetWindowProc(window, saved);
    // The entry can outlive its window. Clearing the saved procedure keeps ReleaseRecord and
    // AttachWindow from setting a procedure on a destroyed window.
    const_cast<DockEntryInfo*>(info)->savedProc = nullptr;
    return saved(window, message, wParam, lParam);
  }
  intptr_t answer = 0;
  // The test is on the parent, not on rec, which may have been found through the application. A
  // window no longer inside the bar handles its keys and erasing itself.
  if (Dock_GetRecord(parent) != nullptr && SlotMessage(window, message, wParam, &answer)) return answer;
  return saved(window, message, wParam, lParam);
}

void Dock_Layout(OsWindow bar) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return;
  const DockLayout l = LayoutOf(rec);
  const int32_t width = rec->collapsed != 0 ? l.bar.collapsedWidth : l.bar.width;
  Os_SetWindowPos(bar, 0, l.bar.x, l.bar.y, width, l.bar.height, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  if (rec->collapsed != 0) {
    Os_MoveWindow(rec->toggleButton, 0, 0, width, l.bar.height);
    Os_ShowWindow(rec->leftArrow, OS_SW_HIDE);
  } else {
    Place(rec->toggleButton, l.toggle);
    Place(rec->leftArrow, l.leftArrow);
    Place(rec->rightArrow, l.rightArrow);
    Os_ShowWindow(rec->leftArrow, OS_SW_SHOWNA);
    Os_ShowWindow(rec->rightArrow, OS_SW_SHOWNA);
  }
  Os_ShowWindow(rec->toggleButton, OS_SW_SHOWNA);
  // Dock_SlideStep calls this with its step still set, so the end of a slide lays out the slots as
  // well. With no slide running, callers such as OnInitDialog and Dock_OnScreenChange ask for that
  // themselves.
  if (rec->slideStep != -1) Dock_LayoutSlots(bar, 1);
}

// Everything is hidden first, including docked windows scrolled out of view, and then the entries
// from firstVisible onwards are placed. With show at 0 the windows get their places but stay
// hidden.
void Dock_LayoutSlots(OsWindow bar, int32_t show) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return;
  const DockLayout l = LayoutOf(rec);
  const int32_t n = Count(rec), visible = Visible(l);
  for (OsWindow b : rec->slotButtons) Os_ShowWindow(b, OS_SW_HIDE);
  if (n == 0) {
    Place(rec->emptyButton, l.emptyDock);
    Os_ShowWindow(rec->emptyButton, rec->collapsed != 0 ? OS_SW_HIDE : OS_SW_SHOWNA);
  } else {
    Os_ShowWindow(rec->emptyButton, OS_SW_HIDE);
  }
  for (int32_t i = 0; i < n; ++i)
    if (DockList_IsDocked(rec->entries, i) != 0) Os_ShowWindow(DockList_GetWindow(rec->entries, i), OS_SW_HIDE);
  if (rec->collapsed != 0 && rec->slideStep == -1) return;
  const int32_t m = n < visible ? n : visible;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t entry = rec->firstVisible + k;
    const DockEntryInfo* info = DockList_GetInfo(rec->entries, entry);
    if (info == nullptr) break;
    const DockRect r = SlotRect(l, k);
    // A docked window is moved to its slot even when the button stands in for it, so it is already
    // in place when its first show comes.
    if (info->docked != 0) Os_MoveWindow(info->window, r.x, r.y, r.width, r.height);
    const OsWindow used = SlotWindow(rec, k, entry);
    if (used == rec->slotButtons[k]) Place(used, r);
    if (show != 0) {
      Os_ShowWindow(used, OS_SW_SHOWNA);
      Os_UpdateWindow(used);
    }
  }
}

// The index is not checked here: callers must keep it between 0 and the entry count less the
// visible slots, or 0 when all entries fit. An unchanged index skips the layout and only repaints
// the arrows.
void Dock_SetFirst(OsWindow bar, int32_t index) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return;
  if (rec->firstVisible != index) {
    rec->firstVisible = index;
    Dock_LayoutSlots(bar, 1);
    for (OsWindow b : rec->slotButtons) Os_InvalidateRect(b, nullptr);
  }
  Os_InvalidateRect(rec->leftArrow, nullptr);
  Os_InvalidateRect(rec->rightArrow, nullptr);
}

void Dock_FocusEntry(OsWindow bar, int32_t index) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr || index < 0) return;
  const int32_t n = Count(rec), visible = Visible(LayoutOf(rec));
  // The row scrolls only if the entry is out of view, and never past the last full row. With 7
  // entries, 5 slots and firstVisible 0, entry 6 sets firstVisible to 2 and lands on slot 4.
  if (n > visible && (index < rec->firstVisible || index >= rec->firstVisible + visible))
    Dock_SetFirst(bar, index < n - visible ? index : n - visible);
  Dock_FocusSlot(bar, index - rec->firstVisible);
}

void Dock_FocusEntryWindow(OsWindow bar, OsWindow window) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return;
  const int32_t index = DockList_IndexOf(rec->entries, window);
  if (index >= Count(rec)) return;
  const int32_t n = Count(rec), visible = Visible(LayoutOf(rec));
  if (n > visible && (index < rec->firstVisible || index >= rec->firstVisible + visible))
    Dock_SetFirst(bar, index < n - visible ? index : n - visible);
  const int32_t slot = index - rec->firstVisible;
  // If the entry has a visible slot, the focus goes to whatever that slot shows, which may be its
  // button; otherwise the window itself takes it.
  Os_SetFocus(slot >= 0 && slot < visible ? SlotWindow(rec, slot, index) : window);
}

void Dock_StartSlide(OsWindow bar, int32_t direction) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  // A request during a running slide is dropped, so the direction and step cannot change halfway.
  // The collapsed flag keeps its old value until the last step.
  if (rec == nullptr || rec->slideStep != -1) return;
  const DockLayout l = LayoutOf(rec);
  rec->slideDirection = direction;
  rec->slideStep = 0;
  Place(rec->toggleButton, l.toggle);
  Os_ShowWindow(rec->rightArrow, OS_SW_HIDE);
  Os_ShowWindow(rec->leftArrow, OS_SW_HIDE);
  Os_ShowWindow(rec->emptyButton, OS_SW_HIDE);
  Os_SetTimer(bar, DOCK_SLIDE_TIMER, DOCK_SLIDE_MS);
}

void Dock_SlideStep(OsWindow bar) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr || rec->slideStep < 0) return;
  const DockLayout l = LayoutOf(rec);
  const int32_t visible = Visible(l);
  rec->slideStep += 1;
  Os_KillTimer(bar, DOCK_SLIDE_TIMER);
  if (rec->slideStep < visible) {
    Os_SetTimer(bar, DOCK_SLIDE_TIMER, DOCK_SLIDE_MS);
    // The number of slots shown counts up when expanding and down when collapsing. With 5 visible
    // slots the four timed steps give 1, 2, 3, 4 or 4, 3, 2, 1, and the fifth step ends the slide
    // below. With a toggle of 20, a pitch of 44 and a tail of 30, s = 2 makes the bar 20 + 88 + 30
    // = 138 wide.
    const int32_t s = rec->slideDirection == DOCK_SLIDE_EXPAND ? rec->slideStep : visible - rec->slideStep;
    Os_SetWindowPos(bar, 0, 0, 0, l.toggle.width + s * l.bar.slotPitch + l.bar.tailWidth, l.bar.height,
                    OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
    Os_InvalidateRect(rec->toggleButton, nullptr);
    LayoutSlide(bar, rec, s);
    Os_InvalidateRect(bar, nullptr);
    return;
  }
  // The flag is flipped without a look at slideDirection, so Dock_StartSlide must be called with
  // the direction opposite to the current state, as both callers here do.
  rec->collapsed = rec->collapsed != 0 ? 0 : 1;
  SetCollapsedSetting(rec);
  Dock_Layout(bar);
  if ((rec = Dock_GetRecord(bar)) == nullptr) return;
  rec->slideStep = -1;
  Os_InvalidateRect(rec->toggleButton, nullptr);
  Os_InvalidateRect(bar, nullptr);
}

void Dock_OnScreenChange(OsWindow bar, int32_t settingChange) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return;
  // The focused entry is noted as a list index before the layout hides windows and firstVisible
  // returns to 0. The focus can then be put back on the same entry, even in a different slot.
  const int32_t focusedEntry = Dock_EntryOfWindow(bar, Os_GetFocus());
  int32_t l0 = 0, t0 = 0, r0 = 0, b0 = 0;
  Os_GetWindowRect(bar, &l0, &t0, &r0, &b0);
  rec->application->orientation = App_GetOrientation();
  Dock_Layout(bar);
  const DockLayout l = LayoutOf(rec);
  if (rec->collapsed == 0) {
    Place(rec->leftArrow, l.leftArrow);
    Place(rec->rightArrow, l.rightArrow);
  }
  int32_t l1 = 0, t1 = 0, r1 = 0, b1 = 0;
  Os_GetWindowRect(bar, &l1, &t1, &r1, &b1);
  // A settings change that leaves the bar's rectangle as it was needs no relocation, so the
  // floating windows and the scroll position stay put. A call with settingChange at 0 always goes
  // on.
  if (settingChange != 0 && l0 == l1 && t0 == t1 && r0 == r1 && b0 == b1) return;
  Dock_RelocateFloating(bar, settingChange != 0 ? 0 : 1);
  if ((rec = Dock_GetRecord(bar)) == nullptr) return;
  rec->firstVisible = 0;
  Dock_LayoutSlots(bar, 1);
  if (focusedEntry >= 0) Dock_FocusEntry(bar, focusedEntry);
  InvalidateSlots(bar, rec);
}

// Each floating window's present rectangle is saved under the state before the change, and the
// window then moves to the placement stored for the new state. Orientation and UI mode must
// already hold their new values, as the old state is derived by inverting one of them. In
// landscape with mode 0, a rotation saves under portrait with mode 0, and a mode change under
// landscape with mode 1.
void Dock_RelocateFloating(OsWindow bar, int32_t uiModeChanged) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  const int32_t landscape = app->orientation != 0 ? 1 : 0, uiMode = app->settings.uiMode == 1 ? 1 : 0;
  const int32_t before = uiModeChanged != 0 ? Wwin_PlacementSlot(landscape, 1 - uiMode)
                                            : Wwin_PlacementSlot(1 - landscape, uiMode);
  const int32_t now = Wwin_PlacementSlot(landscape, uiMode);
  // While the player is hidden, a modal dialog is up or a widget is maximised, windows are moved
  // without being shown; otherwise the move also makes them visible.
  const bool plain = App_TestUiFlags(app, UI_HIDDEN | UI_MODAL_DIALOG) != 0 || Wwin_HasMaximized(app) != 0;
  for (int32_t i = 0; i < Count(rec); ++i) {
    const OsWindow window = DockList_GetWindow(rec->entries, i);
    const uint32_t mode = static_cast<uint32_t>(Wwin_GetMode(window));
    if (mode != WWIN_FLOATING && mode != WWIN_FLOAT_PENDING) continue;
    AppRect r{};
    Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
    Wwin_StorePlacement(window, before, &r);
    const AppRect* p = Wwin_GetPlacement(window, now);
    if (p == nullptr) continue;
    if (plain) Os_MoveWindow(window, p->left, p->top, p->right - p->left, p->bottom - p->top);
    else
      Wwin_SetPos(window, 0, p->left, p->top, p->right - p->left, p->bottom - p->top,
                  OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  }
  if (OsWindow focused = Wwin_FindFocused(app)) Wwin_ShowFocusFrame(focused, -1, 1);
}

int32_t Dock_SlotOfWindow(OsWindow bar, OsWindow window) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr || window == 0) return -1;
  const DockLayout l = LayoutOf(rec);
  const int32_t n = Count(rec), visible = Visible(l);
  // Only slots that are in view and backed by an entry can match, by their button or by the docked
  // window. The toggle, the empty button and entries scrolled out of sight give -1.
  for (int32_t k = 0; k < visible && rec->firstVisible + k < n; ++k) {
    if (rec->slotButtons[k] == window) return k;
    const DockEntryInfo* info = DockList_GetInfo(rec->entries, rec->firstVisible + k);
    if (info != nullptr && info->docked != 0 && info->window == window) return k;
  }
  return -1;
}

int32_t Dock_EntryOfWindow(OsWindow bar, OsWindow window) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  const int32_t slot = Dock_SlotOfWindow(bar, window);
  return rec != nullptr && slot >= 0 ? rec->firstVisible + slot : -1;
}

int32_t Dock_GetContextIndex(OsWindow bar) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  return rec != nullptr ? rec->contextEntry : -1;
}

int32_t Dock_StoreRankOfWindow(OsWindow bar, OsWindow window) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return -1;
  int32_t rank = 0;
  for (int32_t i = 0; i < Count(rec); ++i) {
    if (DockList_GetWindow(rec->entries, i) == window) return rank;
    // Entries with a negative key do not count towards the rank. With keys 3, -1 and 5, the third
    // entry has rank 1, not 2.
    if (DockList_GetKey(rec->entries, i) >= 0) ++rank;
  }
  return -1;
}

OsWindow Dock_GetEntryWindow(OsWindow bar, int32_t index) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  return rec != nullptr ? DockList_GetWindow(rec->entries, index) : 0;
}

void Dock_FocusSlot(OsWindow bar, int32_t slot) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  // Out-of-range slots are ignored, which protects the slotButtons index and lets callers pass a
  // computed -1 without a test of their own.
  if (rec == nullptr || slot < 0 || slot >= DOCK_SLOTS_MAX) return;
  Os_SetFocus(SlotWindow(rec, slot, rec->firstVisible + slot));
}

int32_t Dock_ActivateWidget(OsWindow bar) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr || Desktop(rec) == 0) return 0;
  return Os_SendMessage(Desktop(rec), WM_DESK_ACTIVATEWIDGET, 0, 0) != 0 ? 1 : 0;
}

intptr_t Dock_DlgProc(OsWindow bar, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_CREATE) return 0;
  // Set-up is handled before the record lookup, since it is what creates the record. Here lParam
  // carries the PlayerApp.
  if (message == OS_MSG_INITDIALOG) return OnInitDialog(bar, reinterpret_cast<PlayerApp*>(lParam));
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return 0;
  switch (message) {
    case OS_MSG_DESTROY:
      if (rec->application->dockBar == bar) rec->application->dockBar = 0;
      ReleaseRecord(bar, rec);
      return 0;
    case OS_MSG_ACTIVATE:
      rec->justActivated = 1;
      Os_PostMessage(Desktop(rec), WM_DESK_ACTIVATE, wParam, 0);
      return 0;
    case OS_MSG_SETFOCUS:
    case OS_MSG_KILLFOCUS:
      if (rec->focusRing != 0) Os_ShowWindow(rec->focusRing, OS_SW_HIDE);
      return 0;
    case OS_MSG_PAINT: OnPaint(bar, rec); return 0;
    case OS_MSG_CLOSE: {
      if (OsWindow main = App_GetMainWindow()) Os_SendMessage(main, OS_MSG_CLOSE, 0, 0);
      // The owned windows are sent their close by post, so none of them disappears while this loop
      // is still stepping through the window order.
      for (OsWindow w = Os_GetTopWindow(0); w != 0; w = Os_GetNextWindow(w))
        if (Os_GetOwner(w) == Desktop(rec)) Os_PostMessage(w, OS_MSG_CLOSE, 0, 0);
      return 0;
    }
    case OS_MSG_ERASEBKGND: return 1;
    case OS_MSG_SHOWWINDOW: return 0;
    case OS_MSG_SETTINGCHANGE: Dock_OnScreenChange(bar, 1); return 0;
    case OS_MSG_DRAWITEM: OnDrawItem(bar, rec, reinterpret_cast<const OsDrawItem*>(lParam)); return 1;
    case OS_MSG_WINDOWPOSCHANGED: Os_PostMessage(Desktop(rec), WM_DESK_IGNORED, 0, 0); return 0;
    case OS_MSG_COMMAND: return OnCommand(bar, rec, wParam, lParam);
    case WM_INITMENUPOPUP:
      // A menu opened from elsewhere takes its target from the focused slot, or -1 when the focus
      // is on no slot.
      rec->contextEntry = Dock_EntryOfWindow(bar, Os_GetFocus());
      return Os_SendMessage(Desktop(rec), message, wParam, lParam);
    case OS_MSG_KEYDOWN: return OnKeyDownOnBar(bar, rec, wParam);
    case OS_MSG_LBUTTONDOWN: {
      if (App_TestUiFlags(rec->application, UI_PEN_BUSY) != 0) return 0;
      OsPoint p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
      Os_ClientToScreen(bar, &p);
      // The desktop receives the address of a local point, which works because a sent message is
      // finished before this returns; a posted one would find the point gone.
      if (Os_RecognizeTapAndHold(bar, p.x, p.y) == OS_GESTURE_CONTEXT_MENU)
        Os_SendMessage(Desktop(rec), WM_DESK_CONTEXTMENU, 1, reinterpret_cast<intptr_t>(&p));
      return 0;
    }
    case OS_MSG_TIMER:
      if (wParam == DOCK_SLIDE_TIMER) SlideTimer(bar);
      return 0;
    case WM_DOCK_UPDATE: return OnUpdate(bar, rec, wParam, lParam);
    case WM_DOCK_FOCUS: Os_SetFocus(rec->toggleButton); return 1;
    case WM_DOCK_SCREENCHANGE: Dock_OnScreenChange(bar, 0); return 1;
    default: return 0;
  }
}

OsWindow Dock_Create(PlayerApp* app, OsWindow desktop) {
  if (app == nullptr) return 0;
  // The class is registered once per process, at the first call. A failure is remembered too, so
  // every later call also returns 0.
  static const int32_t registered = Os_RegisterWindowClass(DOCK_CLASS, Dock_DlgProc);
  if (registered == 0) return 0;
  char title[64] = {};
  const char16_t* text = App_GetString(STR_TITLE);
  Cs_WideToUtf8Buf(text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)), title, sizeof title);
  DockLayout l{};
  Dock_CurrentLayout(app, &l);
  const OsWindow bar = Os_CreateWindowEx(0, DOCK_CLASS, title, OS_WS_POPUP | OS_WS_TABSTOP, l.bar.x, l.bar.y,
                                         l.bar.width, l.bar.height, desktop, 0);
  if (bar == 0) return 0;
  const intptr_t made = Dock_DlgProc(bar, OS_MSG_INITDIALOG, 0, reinterpret_cast<intptr_t>(app));
  // Only 0 destroys the window. A bar without pictures is still published in app->dockBar, so code
  // that finds a bar there must be ready for Dock_GetRecord to give null.
  if (made == 0) {
    Os_DestroyWindow(bar);
    return 0;
  }
  app->dockBar = bar;
  Os_ShowWindow(bar, OS_SW_SHOWNA);
  return bar;
}

void Dock_Destroy(PlayerApp* app) {
  if (app == nullptr || app->dockBar == 0) return;
  Os_DestroyWindow(app->dockBar);
  // The bar's own OS_MSG_DESTROY handling clears this field as well, but only when the bar has a
  // record; a bar left without pictures relies on this line.
  app->dockBar = 0;
}

int32_t Dock_IsActive(PlayerApp* app) {
  return app != nullptr && app->dockBar != 0 && Os_GetActiveWindow() == app->dockBar ? 1 : 0;
}
