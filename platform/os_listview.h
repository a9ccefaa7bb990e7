// The list view: a child window showing a one-column list of items, each a text with a small icon
// of an image list and an item data word, optionally with a check box, with a single selection and
// a focused item. It is what the player's management dialogs show their widgets in.
//
// The parent hears about the list through OS_MSG_NOTIFY (wParam: the list's id, lParam: the address
// of an OsListNotify that lives for the send only):
// - OS_LVN_ITEMCHANGED after an item's state (selected, focused, checked) changed: the old and new
//   state of that item. The parent may change states again from inside the notice (it hears about
//   those changes too, nested).
// - OS_NM_CUSTOMDRAW before an item is drawn: the parent may set textColour.
// - OS_NM_RETURN when Enter is pressed in the list.
// Keys: Up and Down move the selection and the focus, Space toggles the focused item's check box.
// A key hook, when set, sees every key first and may turn it into another key or swallow it (the
// managers' Uninstall list turns Enter into Right). A press selects the item under it; a press on
// its check box also toggles the box. One thread (the UI thread).
#pragma once

#include <cstdint>

#include "platform/os_gdi.h"
#include "platform/os_window.h"

struct OsFont;

constexpr char OS_LISTVIEW_CLASS[] = "OsListView";

// The notice message to the parent and its codes.
constexpr uint32_t OS_MSG_NOTIFY = 0x004E;
constexpr int32_t OS_LVN_ITEMCHANGED = -101;
constexpr int32_t OS_NM_CUSTOMDRAW = -12;
constexpr int32_t OS_NM_RETURN = -4;

// Style bits (Os_CreateListView): one selected item at most.
constexpr uint32_t OS_LVS_SINGLESEL = 0x0004;
// Extended style bits (Os_ListViewSetExtendedStyle): a check box in front of every item.
constexpr uint32_t OS_LVS_EX_CHECKBOXES = 0x0004;

// Item state bits.
constexpr uint32_t OS_LVIS_FOCUSED = 0x0001;
constexpr uint32_t OS_LVIS_SELECTED = 0x0002;
constexpr uint32_t OS_LVIS_CHECKED = 0x2000;

// Key codes the list acts on.
constexpr uint32_t OS_LV_KEY_RETURN = 0x0D;
constexpr uint32_t OS_LV_KEY_SPACE = 0x20;
constexpr uint32_t OS_LV_KEY_UP = 0x26;
constexpr uint32_t OS_LV_KEY_RIGHT = 0x27;
constexpr uint32_t OS_LV_KEY_DOWN = 0x28;

struct OsListNotify {
  OsWindow from;        // the list view
  intptr_t id;          // its id
  int32_t code;         // OS_LVN_ITEMCHANGED, OS_NM_CUSTOMDRAW or OS_NM_RETURN
  int32_t item;         // the item, -1 for none
  uint32_t oldState;    // item changed: the state before and after
  uint32_t newState;
  intptr_t data;        // the item's data word
  uint32_t textColour;  // custom draw: 0x00RRGGBB, the default when the parent leaves it
};

// ---- Image lists: small icons of one size, drawn by index ----
struct OsImageList;
// An empty list of images of the size; nullptr for a size outside 1 to 256 or no memory.
OsImageList* Os_ImageListCreate(int32_t width, int32_t height);
void Os_ImageListDestroy(OsImageList* list);
// Copies the DIB (scaled to the list's size); its index, or -1.
int32_t Os_ImageListAdd(OsImageList* list, const OsDib* dib);
int32_t Os_ImageListCount(const OsImageList* list);
void Os_ImageListSize(const OsImageList* list, int32_t* width, int32_t* height);
void Os_ImageListDraw(const OsImageList* list, int32_t index, OsDc* dc, int32_t x, int32_t y);

// ---- The list view ----
// Registers the class once (dialog templates may then name OS_LISTVIEW_CLASS; such a list takes its
// parent and its dialog id as its notice target); 1 when it is there.
int32_t Os_RegisterListViewClass();
// A list view child of parent with the id; 0 when it cannot be made.
OsWindow Os_CreateListView(OsWindow parent, intptr_t id, uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h);
uint32_t Os_ListViewGetStyle(OsWindow list);
void Os_ListViewSetStyle(OsWindow list, uint32_t style);
uint32_t Os_ListViewGetExtendedStyle(OsWindow list);
// Sets the bits of mask to those of bits; taking the check boxes away clears every check.
void Os_ListViewSetExtendedStyle(OsWindow list, uint32_t mask, uint32_t bits);
// The small-icon image list (not owned: the caller destroys it after the list); the old one.
OsImageList* Os_ListViewSetImageList(OsWindow list, OsImageList* images);
// The font of the items (not owned); nullptr takes the list's own default font.
void Os_ListViewSetFont(OsWindow list, OsFont* font);
// The one column: inserting it again changes its width only. 1, or 0 for no such list.
int32_t Os_ListViewInsertColumn(OsWindow list, int32_t width);
int32_t Os_ListViewGetColumnWidth(OsWindow list);
int32_t Os_ListViewSetColumnWidth(OsWindow list, int32_t width);
// Inserts an item before index (past the end: appended) with the text (copied), the image index
// (-1 none) and the data word; its index, or -1.
int32_t Os_ListViewInsertItem(OsWindow list, int32_t index, const char16_t* text, int32_t image, intptr_t data);
int32_t Os_ListViewDeleteAllItems(OsWindow list);
int32_t Os_ListViewGetItemCount(OsWindow list);
intptr_t Os_ListViewGetItemData(OsWindow list, int32_t item);
// The item's text (NUL-terminated, valid until the item changes), nullptr for no such item.
const char16_t* Os_ListViewGetItemText(OsWindow list, int32_t item);
// State bits of mask set to those of state, for one item or every item (-1), with a notice per
// item whose state changed. Selecting in a single-selection list deselects the others; focusing
// takes the focus from the others; checking needs the check boxes. 1, or 0 for no such item.
int32_t Os_ListViewSetItemState(OsWindow list, int32_t item, uint32_t state, uint32_t mask);
uint32_t Os_ListViewGetItemState(OsWindow list, int32_t item, uint32_t mask);
int32_t Os_ListViewSetCheck(OsWindow list, int32_t item, int32_t checked);
int32_t Os_ListViewGetCheck(OsWindow list, int32_t item);
// The first item after start (-1: from the first) that has every bit of state; -1 when none.
int32_t Os_ListViewGetNextItem(OsWindow list, int32_t start, uint32_t state);
// The height of one item's row in pixels.
int32_t Os_ListViewRowHeight(OsWindow list);
// The item whose row holds the client point, or -1; *onCheckBox tells whether it is on its box.
int32_t Os_ListViewHitTest(OsWindow list, int32_t x, int32_t y, int32_t* onCheckBox);
// Draws the list into the context (client coordinates), asking the parent for each item's colour.
void Os_ListViewDraw(OsWindow list, OsDc* dc);

// The key hook: answers the key to act on, or 0 to swallow it.
typedef uint32_t (*OsListKeyHook)(OsWindow list, uint32_t key, void* context);
void Os_ListViewSetKeyHook(OsWindow list, OsListKeyHook hook, void* context);
// The colours the list draws with.
constexpr uint32_t OS_LV_TEXT_COLOUR = 0x000000;
constexpr uint32_t OS_LV_BACK_COLOUR = 0xFFFFFF;
