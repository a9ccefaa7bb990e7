// The list box (class 10): the engine-drawn list of a select shown with several rows or multiple
// selection, and the popup list of a drop-down (class 11, drop_down.h).
//
// Its class data is ListBoxData: the items (options and group labels, each a ListItem in a
// HandleList named by its node handle), the selection (single: one selected item; multiple: the
// items' selected flags), the cursor, the scroll position counted in lines over all items, and a
// vertical scroll bar control. The list lives inside the control's movable block, so every entry
// here pins the block while it works; item payloads are looked up again after each allocation.
//
// Options are addressed by rank (their place among the items that are not group labels), group
// labels by the group key handed back when they were added. Selections made by the user go to the
// document as a list-changed input on the control's input target with the option's rank; the form
// model reads the selection back through property 2. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "foundation/heap/mem.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"

struct ControlPaintColors;
struct PaintColorRequest;

// ListBoxData flags.
constexpr uint32_t LISTBOX_ACTIVE = 1;
constexpr uint32_t LISTBOX_MULTIPLE = 2;
constexpr uint32_t LISTBOX_POPUP = 4;
constexpr uint32_t LISTBOX_PRESSED = 8;

// ListItem flags.
constexpr uint32_t LIST_ITEM_OPTION = 1;     // an option outside any group
constexpr uint32_t LIST_ITEM_GROUP = 2;      // a group label
constexpr uint32_t LIST_ITEM_IN_GROUP = 4;   // an option inside a group
constexpr uint32_t LIST_ITEM_SELECTED = 16;
constexpr uint32_t LIST_ITEM_DISABLED = 32;

// Defaults while the list is empty.
constexpr int32_t LIST_EMPTY_WIDEST = 30;
constexpr int32_t LIST_EMPTY_TALLEST = 17;
// Line tables grow this many lines at a time.
constexpr int32_t LIST_LINES_PER_CHUNK = 5;

// Property ids the list answers (the form model's FormValue kinds share the numbering).
enum : int32_t {
  LIST_PROP_SELECTED = 2,        // {on, rank}
  LIST_PROP_OPTION_TEXT = 3,     // {string handle (0 empty), charset, rank}
  LIST_PROP_GROUP_TEXT = 4,      // {string handle, charset, group key}
  LIST_PROP_OPTION_DISABLED = 9, // {on, rank}
  LIST_PROP_GROUP_DISABLED = 10, // {on, group key}
  LIST_PROP_COLOURS = 14,        // {text colour, background colour}
  LIST_PROP_FONT = 15,           // {font}
  LIST_PROP_ALIGN = 18,          // {alignment code}
};

// Engine key codes the list acts on.
enum : int32_t {
  LIST_KEY_ENTER = 0x1000A,
  LIST_KEY_ESCAPE = 0x1001B,
  LIST_KEY_PAGE_UP = 0x10021,
  LIST_KEY_PAGE_DOWN = 0x10022,
  LIST_KEY_END = 0x10023,
  LIST_KEY_HOME = 0x10024,
  LIST_KEY_LEFT = 0x10025,
  LIST_KEY_UP = 0x10026,
  LIST_KEY_RIGHT = 0x10027,
  LIST_KEY_DOWN = 0x10028,
};

// Words of the list class's style block past the shared ones.
enum : int32_t {
  LIST_STYLE_BAR_THICKNESS = 22,  // also word 0 of the list's colour scheme
  LIST_STYLE_BAR_MIN_THUMB = 23,
  LIST_STYLE_SCHEME = 22,         // the scheme starts at the bar thickness
};

// One line of an item's text: byte offset and length.
struct ListLine {
  uint32_t offset;
  uint32_t length;
};

struct ListItem {
  MemHandle text;        // string in the list's charset, 0 none
  uint32_t flags;        // LIST_ITEM_*
  intptr_t font;         // font the text is measured and drawn with
  int32_t width;         // measured width (Lst_MeasureItemWidth)
  int32_t rowHeight;     // line height + 4
  intptr_t optionId;     // the caller's record of the option or group
  ArenaHandle groupKey;  // a label's own node handle; 0 for options
  int32_t lineCount;     // 1 for a single-line item
  int32_t lineCapacity;  // chunks of LIST_LINES_PER_CHUNK lines in lineTable
  MemHandle lineTable;   // ListLine entries
};

// The 16 words a list paints its rows with (words 2-15 by Lst_InitColorScheme; 0 and 1 carry no
// colours).
struct ListColorScheme {
  int32_t words[16];
};

struct ListBoxData {
  int32_t charset;           // -1 until set
  intptr_t font;
  int32_t visibleRows;       // the select's size
  int32_t widestItem;        // LIST_EMPTY_WIDEST while empty
  int32_t tallestItem;       // LIST_EMPTY_TALLEST while empty
  int32_t itemCount;
  uint32_t flags;            // LISTBOX_*
  ArenaHandle selectedItem;  // single selection; 0 none
  ArenaHandle cursorItem;
  int32_t cursorIndex;       // -1 no cursor
  ArenaHandle firstItem;
  int32_t firstIndex;
  int32_t firstLine;         // lines above the list area
  CtlHandle scrollBar;
  CtlHandle owner;           // a popup list's drop-down
  HandleList items;          // ListItem payloads
  int32_t reportedKind;      // -1
  int32_t textAlign;         // 75 left, 120/189 right, 25/186 centre
  const int32_t* colorScheme;  // ListColorScheme words inside a class style block
};

// Where an added item goes.
struct OptionInsertPos {
  int32_t beforeGroup;  // non-zero: before the first item with groupKey
  ArenaHandle groupKey;
  intptr_t optionId;    // with beforeOption: before the first item of this id
  intptr_t unused;
  int32_t beforeOption;
};

// ---- Item queries ----
ArenaHandle Lst_GetItemAt(CtlHandle list, int32_t index);
ArenaHandle Lst_NextItem(CtlHandle list, ArenaHandle node);
int32_t Lst_GetItemIndex(CtlHandle list, ArenaHandle node);
// The caller's id of an item (its option or group record); 0 for node 0.
intptr_t Lst_GetOptionId(CtlHandle list, ArenaHandle node);
uint32_t Lst_GetItemFlags(CtlHandle list, ArenaHandle node);
uint32_t Lst_GetFlagsAt(CtlHandle list, int32_t index);
void Lst_SetItemFlags(CtlHandle list, ArenaHandle node, uint32_t bits);
void Lst_ClearItemFlags(CtlHandle list, ArenaHandle node, uint32_t bits);
MemHandle Lst_GetTextAt(CtlHandle list, int32_t index);
intptr_t Lst_GetFontAt(CtlHandle list, int32_t index);
int32_t Lst_GetRowHeight(CtlHandle list, ArenaHandle node);
int32_t Lst_GetLineCount(CtlHandle list, ArenaHandle node);
int32_t Lst_GetItemHeight(CtlHandle list, ArenaHandle node);
int32_t Lst_GetLinesBefore(CtlHandle list, ArenaHandle node);
int32_t Lst_GetIndexAtLine(CtlHandle list, int32_t line);
int32_t Lst_GetLineAtOffset(CtlHandle list, ArenaHandle node, int32_t startLine, int32_t y);
int32_t Lst_GetTotalLines(CtlHandle list);
void Lst_GetTextInsets(CtlHandle list, int32_t out[4]);
void Lst_SetPopup(CtlHandle list, int32_t on);
void Lst_SetOwner(CtlHandle list, CtlHandle owner);
void Lst_SetVisibleRows(CtlHandle list, int32_t rows);
int32_t Lst_IsMultiple(CtlHandle list);
int32_t Lst_IsPressed(CtlHandle list);
int32_t Lst_GetCount(CtlHandle list);
int32_t Lst_GetTallestRow(CtlHandle list);
int32_t Lst_GetCursorIndex(CtlHandle list);
CtlHandle Lst_GetScrollBar(CtlHandle list);
void Lst_SetColorScheme(CtlHandle list, const int32_t* scheme);
int32_t Lst_GetDataSize();
// Fills words 2-15 of a scheme with the default row colours.
void Lst_InitColorScheme(int32_t* scheme);

// ---- Searches ----
// 1 with the steps moved over (the found item included) and the item; 0, outputs untouched.
int32_t Lst_FindNextSelectable(CtlHandle list, ArenaHandle node, int32_t* steps, ArenaHandle* found);
int32_t Lst_FindPrevSelectable(CtlHandle list, ArenaHandle node, int32_t* steps, ArenaHandle* found);
int32_t Lst_FindOptionByRank(CtlHandle list, int32_t rank, int32_t* index, ArenaHandle* node);
int32_t Lst_GetOptionRank(CtlHandle list, int32_t index, int32_t* rank, ArenaHandle* node);
int32_t Lst_FindGroupByKey(CtlHandle list, ArenaHandle key, int32_t* index, ArenaHandle* node);
int32_t Lst_FindFirstSelected(CtlHandle list, int32_t* index, ArenaHandle* node);
int32_t Lst_GetSelectedIndex(CtlHandle list);
void Lst_FindInsertPosition(CtlHandle list, const HostControlInfo* description, const OptionInsertPos* position,
                            int32_t isGroup, uint32_t* kindFlag, int32_t* index);

// ---- Selection ----
int32_t Lst_SelectSingle(CtlHandle list, ArenaHandle node, int32_t on, int32_t notify);
int32_t Lst_SetItemSelected(CtlHandle list, ArenaHandle node, int32_t on, int32_t notify);
int32_t Lst_SelectAt(CtlHandle list, int32_t index, int32_t on, int32_t notify);
void Lst_NotifySelection(CtlHandle list, ArenaHandle node);

// ---- Cursor and scrolling ----
int32_t Lst_MoveCursor(CtlHandle list, int32_t index, int32_t force, int32_t wrapToEnd, int32_t direction,
                       int32_t scroll);
int32_t Lst_MoveCursorTo(CtlHandle list, int32_t index, int32_t direction);
void Lst_ResetCursor(CtlHandle list);
void Lst_SetFirstVisible(CtlHandle list, int32_t index);
void Lst_ScrollToItem(CtlHandle list, ArenaHandle node, int32_t index);
int32_t Lst_GetBottomLine(CtlHandle list, ArenaHandle node);
int32_t Lst_GetVisibleLineCount(CtlHandle list);

// ---- Sizes and text ----
int32_t Lst_MeasureItemWidth(CtlHandle list, ArenaHandle node);
void Lst_UpdateWidest(CtlHandle list);
void Lst_UpdateTallest(CtlHandle list);
void Lst_SetFont(CtlHandle list, intptr_t font);
int32_t Lst_SetTextAt(CtlHandle list, int32_t index, const char* bytes, int32_t length);
int32_t Lst_WrapItem(CtlHandle list, ArenaHandle node, int32_t width);
int32_t Lst_WrapAll(CtlHandle list, int32_t width);
void Lst_GetPreferredSize(CtlHandle list, int32_t* width, int32_t* height);
int32_t Lst_HitTestRow(CtlHandle list, int32_t x, int32_t y);

// ---- Edits ----
// 1, or 0 when memory ran out (nothing added).
int32_t Lst_AddOption(CtlHandle list, const HostControlInfo* description, const OptionInsertPos* position,
                      int32_t* select, int32_t* index);
int32_t Lst_AddGroup(CtlHandle list, const HostControlInfo* description, const OptionInsertPos* position,
                     ArenaHandle* key);
int32_t Lst_RemoveOption(CtlHandle list, intptr_t optionId, int32_t index);
int32_t Lst_RemoveGroup(CtlHandle list, intptr_t optionId);
// The shell's option requests for a list box.
int32_t Lst_HostAddOption(CtlHandle list, const HostControlInfo* description, const OptionInsertPos* position);

// ---- Control ----
int32_t Lst_Init(CtlHandle list);
void Lst_UpdateContentRect(CtlHandle list);
void Lst_PlaceScrollBar(CtlHandle list);
void Lst_SyncScrollBar(CtlHandle list);
int32_t Lst_OnScroll(CtlHandle bar, intptr_t list, int32_t line, int32_t delta);
void Lst_SetPosition(CtlHandle list, int32_t x, int32_t y);
void Lst_SetSize(CtlHandle list, int32_t width, int32_t height);
// 1 disabled, +2 the cursor item of an active list, +4 selected.
int32_t Lst_GetItemState(CtlHandle list, ArenaHandle node);
void Lst_GetItemColors(CtlHandle list, ArenaHandle node, uint32_t* text, uint32_t* background);
void Lst_ComputeColors(CtlHandle list, ControlPaintColors* colours, const PaintColorRequest* request);

// ---- Input ----
int32_t Lst_SetActive(CtlHandle list, int32_t on);
void Lst_Activate(CtlHandle list, int32_t on);
int32_t Lst_ForwardEvent(CtlHandle list, ControlEvent* event, int32_t index);
int32_t Lst_ForwardKeyEvent(CtlHandle list, ControlEvent* event);
// The key action of a key press; 1 when handled.
int32_t Lst_KeyAction(CtlHandle list, int32_t key);
int32_t Lst_OnKeyRelease(CtlHandle list, int32_t key);
int32_t Lst_PressRow(CtlHandle list, int32_t x, int32_t y);
int32_t Lst_OnRelease(CtlHandle list);
