/*
 * Implements the list view as a window class whose per-window ListState hangs on the window's data
 * word. ListProc attaches that state at create time and frees it at destroy, and the public
 * functions reach it through StateOf, so they do nothing for a window that is gone or of another
 * class. Keys and presses are turned into the same state calls a caller would use; these end in
 * SetOne, which stores the bits and then sends the parent a notice. Because that send runs the
 * parent's code at once, item indices are checked again after it. Drawing asks the parent for a
 * colour row by row.
 */
#include "platform/os_listview.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/os_dialog.h"
#include "platform/os_font.h"
#include "platform/os_window_tree.h"

// Owns its DIBs: Os_ImageListAdd appends private copies and Os_ImageListDestroy deletes them.
// Images are not removed singly, so an index stays good for the life of the list.
struct OsImageList {
  int32_t width;
  int32_t height;
  std::vector<OsDib*> images;  // each width x height, 32-bit
};

namespace {

// The text is the item's own copy, while data is the caller's word and is only handed back. The
// image index is stored unchecked, as Os_ImageListDraw skips one that is out of range.
struct ListItem {
  std::u16string text;
  int32_t image;
  intptr_t data;
  uint32_t state;
};

struct ListState {
  OsWindow window;
  OsWindow parent;
  // 0 means not known yet; Notify then asks the window for it.
  intptr_t id;
  // Holds OS_LVS_SINGLESEL or nothing; the other creation bits go to the window itself.
  uint32_t style;
  uint32_t exStyle;
  // 0 makes the rows as wide as the client area.
  int32_t columnWidth;
  OsImageList* images;
  OsFont* font;         // the caller's, not owned
  OsFont* ownFont;      // made on first use when the caller gave none
  std::vector<ListItem> items;
  OsListKeyHook keyHook;
  void* keyContext;
};

// The size asked for the fallback font, and also the text height assumed when no font can be
// measured.
constexpr int32_t DEFAULT_FONT_HEIGHT = 12;
constexpr int32_t CHECK_BOX_SIDE = 12;
constexpr int32_t PADDING = 2;
constexpr uint32_t STATE_BITS = OS_LVIS_FOCUSED | OS_LVIS_SELECTED | OS_LVIS_CHECKED;

// The class name is compared before the cast, because the data word of a window of another class
// would not point to a ListState. The result is also nullptr once OS_MSG_DESTROY has cleared the
// word.
ListState* StateOf(OsWindow list) {
  if (list == 0 || Os_IsWindow(list) == 0) return nullptr;
  char name[32];
  if (Os_GetWindowClass(list, name, sizeof name) <= 0 || std::string(name) != OS_LISTVIEW_CLASS) return nullptr;
  return reinterpret_cast<ListState*>(Os_GetWindowData(list));
}

bool ValidItem(const ListState* s, int32_t item) {
  return item >= 0 && static_cast<size_t>(item) < s->items.size();
}

// The caller's font wins. The fallback is made once and kept until the window is destroyed; if
// making it fails, the next call tries again.
OsFont* FontOf(ListState* s) {
  if (s->font != nullptr) return s->font;
  if (s->ownFont == nullptr) s->ownFont = Os_CreateFont("sans-serif", DEFAULT_FONT_HEIGHT, 400, 0);
  return s->ownFont;
}

// The tallest of text, icon and check box sets the row, plus padding above and below: text of 14,
// icons of 16 and a box of 12 give 16 + 2 * 2 = 20. It is worked out on each call, so a new font
// or image list takes effect without any cached height to reset. Drawing and hit testing both use
// it and so agree.
int32_t RowHeight(ListState* s) {
  int32_t h = DEFAULT_FONT_HEIGHT;
  if (OsFont* font = FontOf(s)) {
    // The cell height of the font, measured on a scratch context.
    OsDib* dib = Os_CreateDibSection(1, 1, 32);
    OsDc* dc = dib != nullptr ? Os_CreateDibDc(dib) : nullptr;
    if (dc != nullptr) {
      Os_SelectFont(dc, font);
      OsTextMetrics m{};
      if (Os_GetTextMetrics(dc, &m) != 0) h = m.height;
      Os_DeleteDc(dc);
    }
    Os_DeleteDib(dib);
  }
  if (s->images != nullptr) h = std::max(h, s->images->height);
  if ((s->exStyle & OS_LVS_EX_CHECKBOXES) != 0) h = std::max(h, CHECK_BOX_SIDE);
  return h + 2 * PADDING;
}

// The notice is sent, not posted, so it can live on the caller's stack and the parent's answer
// (textColour) is in it on return.
void Notify(ListState* s, OsListNotify* notice) {
  // A list made by a dialog template starts with id 0 and picks up its dialog id here.
  if (s->id == 0) s->id = Os_GetDlgCtrlId(s->window);
  notice->from = s->window;
  notice->id = s->id;
  if (s->parent != 0) Os_SendMessage(s->parent, OS_MSG_NOTIFY, static_cast<uintptr_t>(s->id),
                                     reinterpret_cast<intptr_t>(notice));
}

// Sets one item's bits and tells the parent; the item is looked up again afterwards because the
// parent may have changed the list from inside the notice.
void SetOne(ListState* s, int32_t item, uint32_t state, uint32_t mask) {
  // Bits outside mask keep their value: old 0x0003 with state 0 and mask 0x0002 gives 0x0001.
  const uint32_t old = s->items[item].state;
  const uint32_t now = (old & ~mask) | (state & mask);
  // Without a change there is no notice, which also ends the nesting when a parent sets the same
  // state again from inside its notice.
  if (now == old) return;
  // Stored before the notice goes out, so a parent that reads the item back sees the new state.
  s->items[item].state = now;
  OsListNotify notice{};
  notice.code = OS_LVN_ITEMCHANGED;
  notice.item = item;
  notice.oldState = old;
  notice.newState = now;
  notice.data = s->items[item].data;
  Os_InvalidateRect(s->window, nullptr);
  Notify(s, &notice);
}

// Clears bits on every item but the one kept (selection in a single-selection list, the focus).
void ClearOthers(ListState* s, int32_t keep, uint32_t bits) {
  // The size is read anew each round, since a notice sent by SetOne may have shortened the list.
  for (int32_t i = 0; i < static_cast<int32_t>(s->items.size()); ++i)
    if (i != keep && (s->items[i].state & bits) != 0) SetOne(s, i, 0, bits);
}

// All state changes that notify the parent come through here, from callers as well as from keys
// and presses.
int32_t SetState(ListState* s, int32_t item, uint32_t state, uint32_t mask) {
  mask &= STATE_BITS;
  // Without check boxes the check bit is dropped quietly; the call still answers 1 for a valid
  // item.
  if ((s->exStyle & OS_LVS_EX_CHECKBOXES) == 0) mask &= ~OS_LVIS_CHECKED;
  if (item == -1) {
    for (int32_t i = 0; i < static_cast<int32_t>(s->items.size()); ++i) SetOne(s, i, state, mask);
    return 1;
  }
  if (!ValidItem(s, item)) return 0;
  // The others lose the focus or selection before this item gains it, so the parent hears of the
  // loss first.
  if ((state & mask & OS_LVIS_FOCUSED) != 0) ClearOthers(s, item, OS_LVIS_FOCUSED);
  if ((state & mask & OS_LVIS_SELECTED) != 0 && (s->style & OS_LVS_SINGLESEL) != 0)
    ClearOthers(s, item, OS_LVIS_SELECTED);
  // The notices sent while clearing may have removed the item, so it is tested a second time.
  if (ValidItem(s, item)) SetOne(s, item, state, mask);
  return 1;
}

// Moves focus and selection together by delta rows, stopping at the ends.
void MoveFocus(ListState* s, int32_t delta) {
  const int32_t n = static_cast<int32_t>(s->items.size());
  if (n == 0) return;
  int32_t at = Os_ListViewGetNextItem(s->window, -1, OS_LVIS_FOCUSED);
  // With nothing focused either direction starts at item 0. Otherwise the target is clamped: in a
  // list of 3, Down from item 2 gives min(3, 2) = 2.
  at = at < 0 ? 0 : std::clamp(at + delta, 0, n - 1);
  // SetState deselects the others only in a single-selection list, so a multi-selection list needs
  // it done here.
  if ((s->style & OS_LVS_SINGLESEL) == 0) ClearOthers(s, at, OS_LVIS_SELECTED);
  SetState(s, at, OS_LVIS_FOCUSED | OS_LVIS_SELECTED, OS_LVIS_FOCUSED | OS_LVIS_SELECTED);
}

// The hook's answer replaces the key before the switch, so a translated key acts just like a
// pressed one. A key without a case does nothing.
void OnKey(ListState* s, uint32_t key) {
  if (s->keyHook != nullptr) key = s->keyHook(s->window, key, s->keyContext);
  switch (key) {
    case 0: return;
    case OS_LV_KEY_UP: MoveFocus(s, -1); return;
    case OS_LV_KEY_DOWN: MoveFocus(s, 1); return;
    case OS_LV_KEY_SPACE: {
      const int32_t at = Os_ListViewGetNextItem(s->window, -1, OS_LVIS_FOCUSED);
      // SetState drops the check bit when the list has no check boxes, so Space then changes
      // nothing.
      if (at >= 0) Os_ListViewSetCheck(s->window, at, Os_ListViewGetCheck(s->window, at) == 0 ? 1 : 0);
      return;
    }
    case OS_LV_KEY_RETURN: {
      OsListNotify notice{};
      notice.code = OS_NM_RETURN;
      // This is -1 when no item has the focus; the notice is sent all the same.
      notice.item = Os_ListViewGetNextItem(s->window, -1, OS_LVIS_FOCUSED);
      Notify(s, &notice);
      return;
    }
    default: return;
  }
}

// The hit test is done before any state changes, so the item and the box answer belong to the list
// as it was when pressed. Selection comes first and the check toggle second, and the parent hears
// them in that order.
void OnPress(ListState* s, int32_t x, int32_t y) {
  int32_t onBox = 0;
  const int32_t at = Os_ListViewHitTest(s->window, x, y, &onBox);
  if (at < 0) return;
  if ((s->style & OS_LVS_SINGLESEL) == 0) ClearOthers(s, at, OS_LVIS_SELECTED);
  SetState(s, at, OS_LVIS_FOCUSED | OS_LVIS_SELECTED, OS_LVIS_FOCUSED | OS_LVIS_SELECTED);
  if (onBox != 0 && ValidItem(s, at))
    Os_ListViewSetCheck(s->window, at, Os_ListViewGetCheck(s->window, at) == 0 ? 1 : 0);
}

intptr_t ListProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // nullptr until OS_MSG_CREATE has stored the state, hence the tests in the cases below.
  ListState* s = reinterpret_cast<ListState*>(Os_GetWindowData(window));
  switch (message) {
    case OS_MSG_CREATE: {
      // Made by Os_CreateListView with its state, or by a dialog template without one.
      ListState* made = reinterpret_cast<ListState*>(lParam);
      if (made == nullptr) made = new (std::nothrow) ListState{};
      if (made == nullptr) return -1;
      // A dialog template passes no state, so the parent that gets the notices is taken from the
      // window tree.
      if (made->parent == 0) made->parent = Os_GetParent(window);
      made->window = window;
      Os_SetWindowData(window, reinterpret_cast<intptr_t>(made));
      return 0;
    }
    case OS_MSG_DESTROY:
      if (s != nullptr) {
        // Cleared before the delete, so that StateOf answers nullptr instead of a freed state from
        // here on.
        Os_SetWindowData(window, 0);
        // Only the fallback font belongs to the list; the caller's font and image list are left
        // alone.
        if (s->ownFont != nullptr) Os_DeleteFont(s->ownFont);
        delete s;
      }
      return 0;
    case OS_MSG_PAINT: {
      OsRect box;
      OsDc* dc = Os_BeginPaint(window, &box);
      if (dc != nullptr) Os_ListViewDraw(window, dc);
      Os_EndPaint(window, dc);
      return 0;
    }
    case OS_MSG_KEYDOWN:
      if (s != nullptr) OnKey(s, static_cast<uint32_t>(wParam));
      return 0;
    case OS_MSG_LBUTTONDOWN:
      if (s != nullptr) {
        Os_SetFocus(window);
        // x is in the low 16 bits and y in the high 16: 0x0014000A is x 10, y 20.
        OnPress(s, static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>((lParam >> 16) & 0xFFFF));
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

// ---- Image lists ----

OsImageList* Os_ImageListCreate(int32_t width, int32_t height) {
  if (width < 1 || width > 256 || height < 1 || height > 256) return nullptr;
  OsImageList* list = new (std::nothrow) OsImageList;
  if (list == nullptr) return nullptr;
  list->width = width;
  list->height = height;
  return list;
}

void Os_ImageListDestroy(OsImageList* list) {
  if (list == nullptr) return;
  for (OsDib* dib : list->images) Os_DeleteDib(dib);
  delete list;
}

// A drawing context needs a DIB it may write to, so the const input is first copied row by row
// into a scratch DIB of the same size and depth, then stretched into a 32-bit copy of the list's
// size. On failure whatever was made is released and the list stays as it was.
int32_t Os_ImageListAdd(OsImageList* list, const OsDib* dib) {
  if (list == nullptr || dib == nullptr) return -1;
  OsDib* copy = Os_CreateDibSection(list->width, list->height, 32);
  if (copy == nullptr) return -1;
  OsDc* to = Os_CreateDibDc(copy);
  OsDib* source = Os_CreateDibSection(dib->width, dib->height, dib->bitsPerPixel);
  OsDc* from = source != nullptr ? Os_CreateDibDc(source) : nullptr;
  bool ok = to != nullptr && from != nullptr;
  if (ok) {
    for (int32_t y = 0; y < dib->height; ++y)
      std::copy_n(Os_DibRow(dib, y), static_cast<size_t>(dib->stride), Os_DibRow(source, y));
    const OsRect toRect = {0, 0, list->width, list->height};
    const OsRect fromRect = {0, 0, dib->width, dib->height};
    Os_StretchBlt(to, &toRect, from, &fromRect);
  }
  // Each context is deleted before the DIB it draws on.
  if (from != nullptr) Os_DeleteDc(from);
  Os_DeleteDib(source);
  if (to != nullptr) Os_DeleteDc(to);
  if (!ok) {
    Os_DeleteDib(copy);
    return -1;
  }
  list->images.push_back(copy);
  return static_cast<int32_t>(list->images.size()) - 1;
}

int32_t Os_ImageListCount(const OsImageList* list) {
  return list != nullptr ? static_cast<int32_t>(list->images.size()) : 0;
}

void Os_ImageListSize(const OsImageList* list, int32_t* width, int32_t* height) {
  if (width != nullptr) *width = list != nullptr ? list->width : 0;
  if (height != nullptr) *height = list != nullptr ? list->height : 0;
}

// An index outside the list, such as -1 for no image, draws nothing. No scaling is needed, because
// Os_ImageListAdd has already brought each image to the list's size.
void Os_ImageListDraw(const OsImageList* list, int32_t index, OsDc* dc, int32_t x, int32_t y) {
  if (list == nullptr || dc == nullptr || index < 0 || index >= Os_ImageListCount(list)) return;
  OsDc* from = Os_CreateDibDc(list->images[static_cast<size_t>(index)]);
  if (from == nullptr) return;
  Os_BitBlt(dc, x, y, list->width, list->height, from, 0, 0);
  Os_DeleteDc(from);
}

// ---- The list view ----

int32_t Os_RegisterListViewClass() {
  // Registration is tried once, at the first call; later calls repeat that result, even a failure.
  static const int32_t registered = Os_RegisterWindowClassEx(OS_LISTVIEW_CLASS, ListProc, 0);
  return registered != 0 ? 1 : 0;
}

// The state is filled in first and handed over as the creation parameter, so ListProc has parent,
// id and style from OS_MSG_CREATE on. After that the window owns it.
OsWindow Os_CreateListView(OsWindow parent, intptr_t id, uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (Os_RegisterListViewClass() == 0 || parent == 0) return 0;
  ListState* s = new (std::nothrow) ListState{};
  if (s == nullptr) return 0;
  s->parent = parent;
  s->id = id;
  s->style = style & OS_LVS_SINGLESEL;
  // The single-selection bit is the list's own and is kept out of the window style.
  const OsWindow list = Os_CreateWindowEx(0, OS_LISTVIEW_CLASS, "", OS_WS_CHILD | OS_WS_VISIBLE | (style & ~OS_LVS_SINGLESEL),
                                          x, y, w, h, parent, reinterpret_cast<intptr_t>(s));
  if (list == 0) delete s;
  return list;
}

uint32_t Os_ListViewGetStyle(OsWindow list) {
  ListState* s = StateOf(list);
  return s != nullptr ? s->style : 0;
}

void Os_ListViewSetStyle(OsWindow list, uint32_t style) {
  if (ListState* s = StateOf(list)) {
    // Window style bits passed here are ignored, unlike at creation.
    s->style = style & OS_LVS_SINGLESEL;
    Os_InvalidateRect(list, nullptr);
  }
}

uint32_t Os_ListViewGetExtendedStyle(OsWindow list) {
  ListState* s = StateOf(list);
  return s != nullptr ? s->exStyle : 0;
}

void Os_ListViewSetExtendedStyle(OsWindow list, uint32_t mask, uint32_t bits) {
  ListState* s = StateOf(list);
  if (s == nullptr) return;
  s->exStyle = (s->exStyle & ~mask) | (bits & mask);
  // The checks are cleared directly and not through SetOne, so the parent gets no notices for
  // them.
  if ((s->exStyle & OS_LVS_EX_CHECKBOXES) == 0)
    for (ListItem& item : s->items) item.state &= ~OS_LVIS_CHECKED;
  Os_InvalidateRect(list, nullptr);
}

OsImageList* Os_ListViewSetImageList(OsWindow list, OsImageList* images) {
  ListState* s = StateOf(list);
  if (s == nullptr) return nullptr;
  OsImageList* old = s->images;
  s->images = images;
  Os_InvalidateRect(list, nullptr);
  return old;
}

void Os_ListViewSetFont(OsWindow list, OsFont* font) {
  if (ListState* s = StateOf(list)) {
    s->font = font;
    Os_InvalidateRect(list, nullptr);
  }
}

int32_t Os_ListViewInsertColumn(OsWindow list, int32_t width) { return Os_ListViewSetColumnWidth(list, width); }

int32_t Os_ListViewGetColumnWidth(OsWindow list) {
  ListState* s = StateOf(list);
  return s != nullptr ? s->columnWidth : 0;
}

int32_t Os_ListViewSetColumnWidth(OsWindow list, int32_t width) {
  ListState* s = StateOf(list);
  if (s == nullptr) return 0;
  s->columnWidth = std::max(0, width);
  Os_InvalidateRect(list, nullptr);
  return 1;
}

int32_t Os_ListViewInsertItem(OsWindow list, int32_t index, const char16_t* text, int32_t image, intptr_t data) {
  ListState* s = StateOf(list);
  if (s == nullptr) return -1;
  const int32_t n = static_cast<int32_t>(s->items.size());
  // An index outside 0 to n appends: with 3 items both -1 and 9 become 3.
  if (index < 0 || index > n) index = n;
  // The new item starts with no state bits and no notice is sent. State is stored in the items, so
  // selection and focus move along with the items pushed down.
  s->items.insert(s->items.begin() + index, ListItem{text != nullptr ? std::u16string(text) : std::u16string(), image,
                                                     data, 0});
  Os_InvalidateRect(list, nullptr);
  return index;
}

int32_t Os_ListViewDeleteAllItems(OsWindow list) {
  ListState* s = StateOf(list);
  if (s == nullptr) return 0;
  // The items go without notices, and whatever their data words refer to stays the caller's to
  // release.
  s->items.clear();
  Os_InvalidateRect(list, nullptr);
  return 1;
}

int32_t Os_ListViewGetItemCount(OsWindow list) {
  ListState* s = StateOf(list);
  return s != nullptr ? static_cast<int32_t>(s->items.size()) : 0;
}

// 0 may mean no such item or a data word of 0.
intptr_t Os_ListViewGetItemData(OsWindow list, int32_t item) {
  ListState* s = StateOf(list);
  return s != nullptr && ValidItem(s, item) ? s->items[item].data : 0;
}

const char16_t* Os_ListViewGetItemText(OsWindow list, int32_t item) {
  ListState* s = StateOf(list);
  return s != nullptr && ValidItem(s, item) ? s->items[item].text.c_str() : nullptr;
}

int32_t Os_ListViewSetItemState(OsWindow list, int32_t item, uint32_t state, uint32_t mask) {
  ListState* s = StateOf(list);
  return s != nullptr ? SetState(s, item, state, mask) : 0;
}

uint32_t Os_ListViewGetItemState(OsWindow list, int32_t item, uint32_t mask) {
  ListState* s = StateOf(list);
  return s != nullptr && ValidItem(s, item) ? s->items[item].state & mask : 0;
}

// Item -1 sets or clears the check on all items, as in SetState.
int32_t Os_ListViewSetCheck(OsWindow list, int32_t item, int32_t checked) {
  return Os_ListViewSetItemState(list, item, checked != 0 ? OS_LVIS_CHECKED : 0, OS_LVIS_CHECKED);
}

int32_t Os_ListViewGetCheck(OsWindow list, int32_t item) {
  return Os_ListViewGetItemState(list, item, OS_LVIS_CHECKED) != 0 ? 1 : 0;
}

// Passing the last result back as start walks through all matches. A state of 0 matches any item.
int32_t Os_ListViewGetNextItem(OsWindow list, int32_t start, uint32_t state) {
  ListState* s = StateOf(list);
  if (s == nullptr) return -1;
  for (int32_t i = start < 0 ? 0 : start + 1; i < static_cast<int32_t>(s->items.size()); ++i)
    if ((s->items[i].state & state) == state) return i;
  return -1;
}

int32_t Os_ListViewRowHeight(OsWindow list) {
  ListState* s = StateOf(list);
  return s != nullptr ? RowHeight(s) : 0;
}

int32_t Os_ListViewHitTest(OsWindow list, int32_t x, int32_t y, int32_t* onCheckBox) {
  // Set first, so the early returns leave 0 behind.
  if (onCheckBox != nullptr) *onCheckBox = 0;
  ListState* s = StateOf(list);
  if (s == nullptr || x < 0 || y < 0) return -1;
  // Rows begin at y 0 with no scrolling: with a row height of 20, y 45 falls in row 2.
  const int32_t row = y / RowHeight(s);
  if (!ValidItem(s, row)) return -1;
  if (onCheckBox != nullptr && (s->exStyle & OS_LVS_EX_CHECKBOXES) != 0)
    *onCheckBox = x >= PADDING && x < PADDING + CHECK_BOX_SIDE ? 1 : 0;
  return row;
}

void Os_ListViewDraw(OsWindow list, OsDc* dc) {
  ListState* s = StateOf(list);
  if (s == nullptr || dc == nullptr) return;
  OsRect client{};
  Os_GetClientRect(list, &client);
  Os_FillRect(dc, &client, OS_LV_BACK_COLOUR);
  const int32_t rowHeight = RowHeight(s);
  // The column never reaches past the client area.
  const int32_t width = s->columnWidth > 0 ? std::min(s->columnWidth, client.right) : client.right;
  OsFont* font = FontOf(s);
  if (font != nullptr) Os_SelectFont(dc, font);
  Os_SetBkMode(dc, 1);
  // A row cut off by the bottom edge is still drawn: with a height of 50 and rows of 20, row 2
  // starts at 40 and is the last.
  for (int32_t i = 0; ValidItem(s, i) && i * rowHeight < client.bottom; ++i) {
    const int32_t top = i * rowHeight;
    // The parent may change the item's colour; it may not change the list while asked.
    OsListNotify notice{};
    notice.code = OS_NM_CUSTOMDRAW;
    notice.item = i;
    notice.data = s->items[i].data;
    notice.textColour = OS_LV_TEXT_COLOUR;
    Notify(s, &notice);
    if (!ValidItem(s, i)) break;
    // Taken only after the notice, since a reference into the vector would not survive an
    // insertion.
    const ListItem& item = s->items[i];
    const bool selected = (item.state & OS_LVIS_SELECTED) != 0;
    const OsRect row = {0, top, width, top + rowHeight};
    if (selected) Os_FillRect(dc, &row, Os_GetHighlightColour());
    int32_t x = PADDING;
    if ((s->exStyle & OS_LVS_EX_CHECKBOXES) != 0) {
      // Centred in the row: a row of 20 and a box of 12 leave 4 pixels above.
      const int32_t boxTop = top + (rowHeight - CHECK_BOX_SIDE) / 2;
      const OsRect box = {x, boxTop, x + CHECK_BOX_SIDE, boxTop + CHECK_BOX_SIDE};
      Os_SetPen(dc, OS_LV_TEXT_COLOUR, 1);
      Os_SetBrush(dc, OS_LV_BACK_COLOUR, 0);
      Os_Rectangle(dc, &box);
      if ((item.state & OS_LVIS_CHECKED) != 0) {
        const OsRect mark = {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
        Os_FillRect(dc, &mark, OS_LV_TEXT_COLOUR);
      }
      x += CHECK_BOX_SIDE + PADDING;
    }
    if (s->images != nullptr) {
      Os_ImageListDraw(s->images, item.image, dc, x, top + (rowHeight - s->images->height) / 2);
      // The icon's space is skipped even for an item without one, so the texts line up.
      x += s->images->width + PADDING;
    }
    // A selected row inverts the default text colour, but a colour set by the parent is kept.
    Os_SetTextColour(dc, selected && notice.textColour == OS_LV_TEXT_COLOUR ? OS_LV_BACK_COLOUR : notice.textColour);
    Os_TextOut(dc, x, top + PADDING, &row, item.text.data(), static_cast<int32_t>(item.text.size()));
  }
}

void Os_ListViewSetKeyHook(OsWindow list, OsListKeyHook hook, void* context) {
  if (ListState* s = StateOf(list)) {
    s->keyHook = hook;
    s->keyContext = context;
  }
}
