// The document item store: one item for each element box that the user can reach or that reacts to
// events (links, form controls, image maps, elements with event handlers or state-dependent style),
// the behaviour records attached to each item, the named image maps of the document and the queue of
// DOM events waiting to be processed.
//
// Items are not DOM nodes: an item names its element node in the document tree and its box in the
// frame's layout tree. All records are nodes of the store's own Tree and are named by ArenaHandles;
// a record's address is good only until the next allocation (the engine heap moves blocks), so the
// code resolves handles again after every call that may allocate.
//
// Layout, the view, the input code and the frame stand above markup: what the store needs of them
// goes through the table of calls `ItemHostOps`, which the owner of the store fills (the browser for
// a frame, a fake layout in the tests). A missing call answers as for a frame without a view.
//
// Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "graphics/rect.h"

struct ItemStore;
struct ItemEvent;
struct ItemInputRecord;
struct ItemLoadOps;

// ---- Item flags ----
enum : uint32_t {
  ITEM_REACHABLE = 0x1,          // a behaviour makes it a navigation stop
  ITEM_RECT_EMPTY = 0x2,
  ITEM_SUBTREE_RECT = 0x4,       // the box has formatted children: rectangle over the whole subtree
  ITEM_FOCUS_OUTLINE = 0x10,     // the rectangle gets the focus-outline adjustment
  ITEM_TAKES_PRESSED = 0x20,     // takes the pointer-pressed state
  ITEM_IMAGE_MAP = 0x40,         // an image with a usemap: its area items precede it
  ITEM_AREA = 0x80,              // one area of the image-map item that follows it
  ITEM_AREA_ELEMENT = 0x100,     // item of an area element: outline is the union of its area items
  ITEM_LINK_UNVISITED = 0x400,
  ITEM_LINK_VISITED = 0x800,
  ITEM_HOVER = 0x1000,
  ITEM_ACTIVATED = 0x2000,
  ITEM_FOCUSED = 0x4000,
  ITEM_AREA_NO_ADDRESS = 0x8000,  // skipped by the directional and first-item searches
  ITEM_CREATED_QUIET = 0x20000,   // created while the store had ITEM_STORE_QUIET_ITEMS: not a stop
  ITEM_FIXED_TO_VIEW = 0x40000,
  ITEM_OUTLINE_REPORTED = 0x80000,
  ITEM_OUTLINE_SIDE_A = 0x200000,
  ITEM_OUTLINE_SIDE_B = 0x400000,
  ITEM_OUTLINE_SIDE_C = 0x800000,
  ITEM_OUTLINE_KIND = 0x20000000,
  ITEM_PRESSED = 0x1000000,
  ITEM_STALE_AREA = 0x2000000,    // waiting to be rebuilt: not a stop
  ITEM_BLOCK_BOX = 0x4000000,
  ITEM_MAP_SUSPENDED = 0x8000000,  // does not act as an image-map item until Node_SetUseMap
  ITEM_WAITS_FOR_SCRIPT = 0x10000000,
  ITEM_HANDLERS_BOUND = 0x40000000,  // the element's on* attribute texts were taken onto the item
  ITEM_AWAITS_BOX = 0x100000,        // made for an element not laid out yet: its layout node takes it over
  ITEM_LINK_MASK = ITEM_LINK_UNVISITED | ITEM_LINK_VISITED,
};

// A navigation stop: reachable and none of empty, quiet or stale.
constexpr uint32_t ITEM_STOP_MASK = ITEM_REACHABLE | ITEM_RECT_EMPTY | ITEM_CREATED_QUIET | ITEM_STALE_AREA;
constexpr uint32_t ITEM_STOP_VALUE = ITEM_REACHABLE;
// An image-map item: a usemap, not suspended and not itself reachable.
constexpr uint32_t ITEM_MAP_MASK = ITEM_MAP_SUSPENDED | ITEM_IMAGE_MAP | ITEM_REACHABLE;
constexpr uint32_t ITEM_MAP_VALUE = ITEM_IMAGE_MAP;
inline bool Node_IsNavStop(uint32_t flags) { return (flags & ITEM_STOP_MASK) == ITEM_STOP_VALUE; }
inline bool Node_IsImageMapItem(uint32_t flags) { return (flags & ITEM_MAP_MASK) == ITEM_MAP_VALUE; }

// ---- Store flags ----
enum : uint32_t {
  ITEM_STORE_ACCEPTS_EVENTS = 0x1,
  ITEM_STORE_QUIET_ITEMS = 0x2000,     // items made now get ITEM_CREATED_QUIET
  ITEM_STORE_HAS_CAPTURE = 0x8000,     // some behaviour is a capture handler
  ITEM_STORE_DOC_COMPLETE = 0x400000,
  ITEM_STORE_LOAD_SENT = 0x800000,
  ITEM_STORE_RECTS_STALE = 0x8000000,
  ITEM_STORE_ORDERS_STALE = 0x10000000,
  ITEM_STORE_RECT_FAILED = 0x20000000,
};

// The item record: the sixteen words of an item, in order.
struct DocItem {
  int32_t kind;            // 2 for Node_NewItem; 0 and 1 are form-control items
  ArenaHandle element;     // element node in the document tree
  uint32_t flags;          // ITEM_*
  ArenaHandle box;         // box in the frame's layout tree
  int32_t secondOrder;     // carried with the tab index
  int32_t tabIndex;        // positive values lead the tab order
  Rect rect;               // document pixels
  int32_t anchorX;         // the rectangle's left edge, 0 when empty
  int32_t anchorY;         // the rectangle's bottom edge, 0 when empty
  ArenaHandle links[4];    // previous/next in order A, previous/next in order B
  int32_t shortcutKey;     // the character code of the element's shortcut key, 0 none
};

enum : int32_t { ITEM_KIND_FORM_A = 0, ITEM_KIND_FORM_B = 1, ITEM_KIND_BOX = 2 };

// ---- Behaviour records ----
enum : int32_t {
  BEHAVIOUR_LINK = 0,
  BEHAVIOUR_ISMAP = 1,
  BEHAVIOUR_USEMAP = 2,
  BEHAVIOUR_RADIO = 3,
  BEHAVIOUR_CHECKBOX = 4,
  BEHAVIOUR_TEXT = 5,
  BEHAVIOUR_STATE = 6,
  BEHAVIOUR_KEYED_STRING = 7,
  BEHAVIOUR_HANDLER = 8,
  BEHAVIOUR_CALLBACK = 9,
  BEHAVIOUR_MARQUEE = 10,
};

// Halfword flags of a behaviour record.
enum : uint16_t {
  BEHAVIOUR_MAKES_REACHABLE = 0x1,
  BEHAVIOUR_REMOVED = 0x2,
  BEHAVIOUR_VALUE_PENDING = 0x4,
  BEHAVIOUR_CAPTURE = 0x8,
  BEHAVIOUR_STOPS_PROPAGATION = 0x10,
  BEHAVIOUR_PREVENTS_DEFAULT = 0x20,
  BEHAVIOUR_RUN_AGAIN = 0x40,       // set by a run that has not finished: it runs again next call
  BEHAVIOUR_RUN_SCRIPT_NOW = 0x80,  // the event's queued script entry runs after it
  BEHAVIOUR_MARQUEE_FLAG = 0x200,
  BEHAVIOUR_MASKED = 0x400,         // runs only for the event kinds of its mask (type word)
};

// State-change masks (type word of a kind-6 record): one bit per state event.
enum : int32_t {
  STATE_MASK_FOCUS = 0x200,
  STATE_MASK_BLUR = 0x400,
  STATE_MASK_MOUSEDOWN = 0x800,
  STATE_MASK_MOUSEUP = 0x1000,
  STATE_MASK_MOUSEOUT = 0x2000,
  STATE_MASK_ACTIVATE = 0x4000,
  STATE_MASK_MOUSEOVER = 0x8000,
  STATE_MASK_ALL = 0x10000,
};

// Keyed strings (kind 7) are keyed by event kind for handler texts; these keys name no event.
enum : int32_t {
  ITEM_STRING_LABEL_TARGET = -1,  // a check box or radio button that a label can act on
};

struct ItemBehaviour;
// A native callback's handler and release (kind 9): pointer-sized words of the record.
typedef int32_t (*BehaviourHandlerFn)(ItemStore* store, ArenaHandle record, ItemBehaviour* behaviour, ItemEvent* event);
typedef void (*BehaviourReleaseFn)(ItemStore* store, ItemBehaviour* behaviour);

// A behaviour record. Atoms, string handles and functions take pointer-sized words; a kind-9 record
// may be longer (its extra bytes follow).
struct ItemBehaviour {
  uint16_t kind;
  uint16_t flags;     // BEHAVIOUR_* halfword flags
  int32_t type;       // kind-dependent type word (event kind, key, mask)
  Atom name;          // event name of a "user" handler
  intptr_t value;     // address atom, map name, form control, text atom, restyle word, text handle, handler
  intptr_t second;    // target atom, cached map entry, pending script reference, release function
};

// An image map of the document: its children are the map's area records.
struct ImageMapEntry {
  Atom name;
  intptr_t key;  // the map element's handle
};

// ---- What the store keeps of its frame ----

// The frame's focus and pending-target words.
struct ItemFrameState {
  ArenaHandle focusedItem;
  ArenaHandle previousFocusedItem;
  ArenaHandle pressedItem;
  int32_t pendingSerial;      // -1 none
  ArenaHandle pendingItem;
  int32_t savedFocusPosition;  // -1 none
  int32_t documentWidth;
  int32_t documentHeight;
  int32_t zoom;                // 256 is 1:1
  int32_t zoomed;              // the frame's view flag 1
  int32_t focusFollowsView;    // options flag 0x8000
  int32_t serialCountKnown;    // state flag 0x100: the document's serial count answers past the end
  int32_t serialCount;
  int32_t positiveTabIndexes;  // items given a positive tab index as their elements were built
};

// The host's navigation settings.
struct NavHostSettings {
  int32_t outlineWidths[4];  // W1 to W4
  uint32_t flags;            // NAV_HOST_*
  // Replaces the order builder (with the store and the four heads) when set.
  void (*buildOrders)(ItemStore* store, ArenaHandle* heads);
  // Replaces Node_FocusInitialItem when set.
  void (*initialFocus)(ItemStore* store);
  // Called after an event's default actions with its context and the delay.
  void (*afterEvent)(void* context, int32_t delay);
  void* afterEventContext;
};
enum : uint32_t {
  NAV_HOST_USE_W3 = 16,
  NAV_HOST_USE_W4 = 32,
  NAV_HOST_USE_W2 = 64,
  NAV_HOST_RESTYLE_LINK_CONTENT = 0x100,
  NAV_HOST_NO_MOVE_MERGE = 0x2000,
};

// The browser's navigation settings.
enum : int32_t {
  NAV_MODE_TAB_IS_B = 1,        // the tab order is order B, the reading order order A
  NAV_MODE_ANCHOR_Y = 2,        // reading order keyed on the anchor's y
  NAV_MODE_ALWAYS_TAB = 4,      // build the tab order even when it is order A
};

// A box's outline report from the box walk.
enum : uint32_t {
  BOX_REPORT_OUTLINE = 1,
  BOX_REPORT_SIDE_A = 4,
  BOX_REPORT_SIDE_B = 8,
  BOX_REPORT_SIDE_C = 16,
  BOX_REPORT_FIXED = 32,
  BOX_REPORT_OUTLINE_KIND = 0x100,
};
constexpr int32_t BOX_NO_ANCHOR = static_cast<int32_t>(0x80000000u);

// Box kinds the store reads.
enum : int32_t { ITEM_BOX_END = 0, ITEM_BOX_ELEMENT = 1 };

// What the store asks of layout, the view, the input code and the frame. Every call gets the
// store's host context.
struct ItemHostOps {
  // ---- Layout ----
  ArenaHandle (*layoutRoot)(void* context);
  ArenaHandle (*boxParent)(void* context, ArenaHandle box);
  // The next box in document order after box (0: the first); 0 at the end.
  ArenaHandle (*nextBox)(void* context, ArenaHandle box);
  int32_t (*boxKind)(void* context, ArenaHandle box);
  // The item handle a box keeps, 0 when none.
  ArenaHandle (*boxItem)(void* context, ArenaHandle box);
  void (*setBoxItem)(void* context, ArenaHandle box, ArenaHandle item);
  int32_t (*isBoxShown)(void* context, ArenaHandle box);
  // The box walk's rectangle of a box (over its subtree with subtree 1): 0, -2 no rectangle, other
  // negative codes; the anchor (BOX_NO_ANCHOR none) and the outline report (BOX_REPORT_*).
  int32_t (*boxRect)(void* context, ArenaHandle box, int32_t subtree, Rect* rect, int32_t* anchorX, int32_t* anchorY,
                     uint32_t* report);
  // The image sizes of an image element's box: 1 when the box has an image box (natural sizes -1
  // when unknown), else 0.
  int32_t (*imageSizes)(void* context, ArenaHandle box, int32_t* naturalWidth, int32_t* naturalHeight,
                        int32_t* displayedWidth, int32_t* displayedHeight);
  uint16_t (*boxState)(void* context, ArenaHandle box);
  void (*setBoxState)(void* context, ArenaHandle box, uint16_t state);
  // 1 when box lies in the subtree of ancestor (itself included).
  int32_t (*boxContains)(void* context, ArenaHandle ancestor, ArenaHandle box);
  // ---- Document ----
  // The serial of an element node (-1 for other nodes); the element's neighbours in document order.
  int32_t (*elementSerial)(void* context, ArenaHandle node);
  int32_t (*serialAround)(void* context, ArenaHandle node, int32_t* first, int32_t* last);
  // ---- View ----
  // The view's client rectangle at the frame's scroll position; 0 without a view.
  int32_t (*viewRect)(void* context, Rect* visible);
  // Asks the view to bring the frame's pending target into view again.
  void (*revealTarget)(void* context);
  // ---- Frame and window ----
  int32_t (*isFocusFrame)(void* context);
  // The window moves its focus to the item (0: removes it).
  void (*moveFocus)(void* context, ArenaHandle item);
  void (*requestStep)(void* context);
  // ---- Events ----
  // Prepares an input event from its input record.
  void (*prepareInput)(void* context, ItemEvent* event, const ItemInputRecord* input);
  // The input code's default actions: a result of 0 or below is returned by Node_ProcessEvent.
  int32_t (*defaultAction)(void* context, ItemStore* store, ItemEvent* event, int32_t* delay);
  // Sends an event of a kind to a box of the frame's layout.
  int32_t (*sendDocEvent)(void* context, ArenaHandle box, int32_t kind);
  // Runs a handler or keyed string through the document's script queue: 0 finished, 1 not yet.
  int32_t (*runScript)(void* context, ArenaHandle item, ItemBehaviour* record, ItemEvent* event);
  // Requests a load of the address text for a target name (0 none): 0, or the request's error.
  int32_t (*navigate)(void* context, const char* address, int32_t length, Atom target);
  // Restyles an element for a state code.
  void (*restyle)(void* context, ArenaHandle element, int32_t stateCode);
  void (*repaint)(void* context, const Rect* rect);
  void (*formControl)(void* context, int32_t kind, intptr_t control);
  void (*stepMarquee)(void* context, intptr_t marquee);
  int32_t (*allResourcesDone)(void* context);
  void (*retainEventData)(void* context, intptr_t data);
  void (*releaseEventData)(void* context, intptr_t data);
  // The document's base target (not retained), 0 when none.
  Atom (*baseTarget)(void* context);

  // ---- Element handlers ----
  // Called as an event reaches a box, before the behaviours of its item run: the host may give the
  // box's element its item and the handler texts of its attributes (null: nothing). It may allocate.
  void (*bindBoxHandlers)(void* context, ArenaHandle box);

  // ---- Link content ----
  // Restyles the elements inside a link's element under the link's state code (the host setting
  // NAV_HOST_RESTYLE_LINK_CONTENT asks for it; null: nothing).
  void (*restyleContent)(void* context, ArenaHandle element, int32_t stateCode);

  // ---- Item rectangles beyond the box walk (null: no such rectangle) ----
  // A block item's full rectangle: its element's principal box (the scrolling element's box when
  // that is the inner block of a scroll or marquee box) at its document position; 1, or 0.
  int32_t (*blockRect)(void* context, ArenaHandle box, Rect* rect);
  // The box's focus rectangle for an outline width: the rectangle inset by the box's borders and
  // then by the width (never below half its size).
  void (*focusBoxRect)(void* context, ArenaHandle box, int32_t width, Rect* rect);
  // A form-control item's rectangle (item kinds 0 and 1) from the form model: 1, or 0 without one.
  int32_t (*controlRect)(void* context, ArenaHandle item, Rect* rect);
};

// The store.
struct ItemStore {
  Tree tree;
  NavHostSettings host;
  uint32_t flags;       // ITEM_STORE_*
  ItemFrameState* frame;
  ArenaHandle items;    // the item list root
  ArenaHandle maps;     // the image-map root
  ArenaHandle events;   // the pending-event root
  ArenaHandle heads[4]; // B first, B last, A first, A last
  int32_t navMode;      // NAV_MODE_*
  int32_t tabIndexFirst;  // positive tab indexes lead the tab order
  const ItemHostOps* ops;
  void* context;
  const ItemLoadOps* loadOps;  // the frame code's resource records (null: none)
};

// Makes the store's tree and lists over the frame's state: 1, or 0 when memory runs out.
int32_t Node_InitStore(ItemStore* store, ItemFrameState* frame, const ItemHostOps* ops, void* context);
// Releases the behaviours, names and events, then frees the lists.
void Node_FreeStore(ItemStore* store);
void Node_InitFrameState(ItemFrameState* frame);

// The payload of an item or record, good until the next allocation; null for handle 0.
DocItem* Node_Item(ItemStore* store, ArenaHandle item);
ItemBehaviour* Node_Behaviour(ItemStore* store, ArenaHandle record);
ArenaHandle Node_ItemListFirst(ItemStore* store);
ArenaHandle Node_ItemListNext(ItemStore* store, ArenaHandle item);
ArenaHandle Node_ItemListPrev(ItemStore* store, ArenaHandle item);
// The handle of an item given by its address (the list is searched), 0 when not found.
ArenaHandle Node_ItemHandle(ItemStore* store, const DocItem* item);

// ---- Creating and appending ----
ArenaHandle Node_NewItem(ItemStore* store, ArenaHandle box, ArenaHandle element, uint32_t flags);
void Node_AppendItem(ItemStore* store, ArenaHandle parent, ArenaHandle record);
void Node_RemoveItem(ItemStore* store, ArenaHandle item);
void Node_RemoveAreaItems(ItemStore* store, ArenaHandle mapItem);
void Node_MarkAreaItems(ItemStore* store, ArenaHandle mapItem);
void Node_ReleaseAllItems(ItemStore* store);

// ---- Finding ----
ArenaHandle Node_FindChildByTag(ItemStore* store, ArenaHandle parent, ArenaHandle start, int32_t kind);
ArenaHandle Node_FindChildByTagKey(ItemStore* store, ArenaHandle parent, int32_t kind, int32_t key);

// ---- Behaviour constructors (detached records, 0 when memory runs out) and setters ----
ArenaHandle Node_NewLinkRecord(ItemStore* store, Atom address, Atom target);
// 1, or 0 when memory runs out (the old record stays as it was).
int32_t Node_SetLink(ItemStore* store, ArenaHandle item, Atom address, Atom target);
int32_t Node_SetLinkTarget(ItemStore* store, ArenaHandle record, const char* target, int32_t length);
ArenaHandle Node_NewIsmapRecord(ItemStore* store, ArenaHandle linkRecord);
ArenaHandle Node_NewUseMapRecord(ItemStore* store, const char* name, int32_t length);
int32_t Node_SetUseMap(ItemStore* store, ArenaHandle item, const char* name, int32_t length);
ArenaHandle Node_NewRadioRecord(ItemStore* store, intptr_t control);
ArenaHandle Node_NewCheckboxRecord(ItemStore* store, intptr_t control);
ArenaHandle Node_NewTextRecord(ItemStore* store, const char* text, int32_t length);
ArenaHandle Node_NewStateRecord(ItemStore* store, int32_t mask, intptr_t restyle);
int32_t Node_SetStateRecord(ItemStore* store, ArenaHandle item, int32_t mask, intptr_t restyle);
int32_t Node_SetItemString(ItemStore* store, ArenaHandle item, int32_t key, intptr_t pendingReference,
                           const char* text, int32_t length);
ArenaHandle Node_NewHandlerRecord(ItemStore* store, int32_t eventKind, const char* name, int32_t length,
                                  intptr_t script, uint16_t flags);
ArenaHandle Node_FindHandlerRecord(ItemStore* store, ArenaHandle item, int32_t eventKind, const char* name,
                                   int32_t length, intptr_t script, int32_t capture);
void Node_SetHandlerScript(ItemStore* store, ArenaHandle record, intptr_t script);
// size: bytes of the record, at least sizeof(ItemBehaviour).
ArenaHandle Node_NewCallbackRecord(ItemStore* store, int32_t eventKind, uint16_t flags, BehaviourHandlerFn handler,
                                   BehaviourReleaseFn release, int32_t size);
ArenaHandle Node_NewMarqueeRecord(ItemStore* store, intptr_t marquee);
void Node_ReleaseChildRecord(ItemStore* store, ArenaHandle record);

// ---- Image-map entries ----
ArenaHandle Node_AddKeyedEntry(ItemStore* store, const char* name, int32_t length, intptr_t key);
ArenaHandle Node_SetKeyedEntry(ItemStore* store, const char* name, int32_t length, intptr_t key);
ArenaHandle Node_FindKeyedEntry(ItemStore* store, intptr_t key);
ArenaHandle Node_FindKeyedEntryByName(ItemStore* store, const char* name, int32_t length, ArenaHandle start);
ArenaHandle Node_FindKeyedEntryByAtom(ItemStore* store, Atom name, ArenaHandle start);
void Node_RemoveKeyedEntries(ItemStore* store, intptr_t key);
void Node_ReleaseKeyedEntries(ItemStore* store);
void Node_ClearAreaRecords(ItemStore* store, ArenaHandle entry);

// ---- Focus bookkeeping ----
void Node_FocusPendingTarget(ItemStore* store);
void Node_GetSerialRange(ItemStore* store, ArenaHandle element, int32_t* first, int32_t* last);
// first/last of the item's element, then of its image for an area item; -1 when absent.
void Node_GetItemSerials(ItemStore* store, ArenaHandle item, int32_t* serials);
// The position of the focused item in the list (-1 none) with the item.
int32_t Node_FocusedItemIndex(ItemStore* store, ArenaHandle* item);
ArenaHandle Node_ItemAtIndex(ItemStore* store, int32_t position);
// An item was given a positive tab index: the frame counts it, and from then on positive tab
// indexes lead the store's tab order (the orders are rebuilt).
void Node_CountTabIndex(ItemStore* store);
// The image-map item that follows an area item's run, 0 when none.
ArenaHandle Node_AreaImageItem(ItemStore* store, ArenaHandle areaItem);

// ---- The document code's side ----
struct DocItemStore;
// The item store of the frame's document store record, installed by the frame code; without one
// the texts the document code keeps with items (Node_SetChildString) are dropped.
void Node_SetItemStoreSource(ItemStore* (*source)(DocItemStore* store));
// The item store of a frame's document store record through the installed source; null without one.
ItemStore* Node_ItemStoreOf(DocItemStore* store);
