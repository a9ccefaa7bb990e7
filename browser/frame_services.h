// What frames and windows need of their neighbours (a frame's documents are markup's document set,
// markup/html/doc_record.h): the document's observer, the item store and frame items, the frame's
// view, the host's child, inline and frameset views, the view-host glue with its controls, history
// lists and visited stores. Some tests link call-recording fakes of these.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "browser/documents.h"
#include "graphics/frame_view.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "markup/html/doc_record.h"
#include "markup/items/attr_value.h"
#include "markup/tree/dom_event_kind.h"
#include "paint/controls/control.h"
#include "paint/view/load_position.h"
#include "paint/view/view_record.h"
#include "browser/visited_store.h"

struct BrowserInstance;
struct FrameRecord;
struct WindowRecord;

// A frame's item store: starts with the DocItemStore header the step reads.
struct FrameItemStore {
  DocItemStore header;
  intptr_t words[4];
};
void Sub_InitItemStore(FrameItemStore* store, FrameRecord* frame, void* subresources);

// The item of a frame, iframe or frameset element in an item store. flags bit 1 (0x2): an
// inline-frame item (for a frameset's children: an item the frameset skips).
struct FrameItem {
  int32_t flags;
  FrameRecord* frame;   // the frame bound to the item, or null
  FrameRecord* holder;  // a frameset item: the frame that holds the frameset
  int32_t columns;
  int32_t rows;
  FrameItem* firstChild;  // a frameset item: its child items in document order
  FramesetSource frameset;  // a frameset item: the element's rows and cols with their track words
  FrameItem* next;
  // An inline frame's item: the left and top offsets recorded by layout, each in force only when
  // its bit of `fixedEdges` is set (FRAME_ITEM_LEFT_FIXED, FRAME_ITEM_TOP_FIXED).
  int32_t left;
  int32_t top;
  int32_t fixedEdges;
};
constexpr int32_t FRAME_ITEM_LEFT_FIXED = 0x1;
constexpr int32_t FRAME_ITEM_TOP_FIXED = 0x2;

// A frame's view with its layout context is painting's ViewRecord (paint/view/view_record.h); its
// position words are painting's (View_SetPosition, View_GetPosition, paint/view/load_position.h).

// The host's frame views are graphics' (graphics/frame_view.h): a frameset cell's child view
// (Gfx_FrameCreateChildView, Gfx_FrameDestroyView), an iframe's inline view
// (Gfx_FrameCreateInlineView, Gfx_FrameDestroyInlineView), a kept child's view converted between
// the two (Gfx_FrameLinkViews) and an inner frame's view activated in the top view
// (Gfx_FrameReplaceView).

// The view-host glue's calls that windows and frames make. The player's view host (shell/) sits
// above the browser and installs them before main in every program that links it (shell/install/);
// without it a window gets no control root (creation is refused) and the other calls do nothing.
struct Rect;
struct BrowserViewHostCalls {
  // A window's control root and its two controls (0 when refused).
  int32_t (*createControlRoot)(void** glue, WindowRecord* window);
  void (*releaseControlRoot)(void** glue);
  intptr_t (*createViewControl)(intptr_t contextParent, WindowRecord* window, int32_t slot);
  intptr_t (*createContentControl)(intptr_t keyParent, intptr_t viewControl);
  // Flushes the pending control updates of the ControlRoot that a window's control glue holds.
  void (*flushControlRoot)(void* controlGlue);
  // Sets the clip of the window's drawing context (the host view's) to rect.
  void (*setClipRectDirect)(WindowRecord* window, intptr_t context, const Rect* rect);
  // Brackets around the window code's use of its control root.
  void (*lock)(void* controlGlue);
  void (*unlock)(void* controlGlue);
  // The glue's queries and notifications with a frame's host view context.
  int32_t (*frameQuery)(void* controlGlue, intptr_t hostViewContext, intptr_t a, intptr_t b, intptr_t* inOut);
  void (*frameNotify)(void* controlGlue, intptr_t hostViewContext, intptr_t a, intptr_t* inOut);
};
// Installs the table (every entry set; kept, not copied); null puts back the calls that refuse.
void Brw_SetViewHostCalls(const BrowserViewHostCalls* calls);
// The installed table, never null.
const BrowserViewHostCalls* Brw_ViewHostCalls();

// A window's history list (history_list.h) as the window code makes and frees it.
int32_t Hist_InitList(HistoryList* list, HistorySettings* settings, WindowRecord* window);
void Hist_FreeList(HistoryList* list);


// A document's kind handler (Doc_GetKindHandler), flag word and tree flags are markup's
// (markup/html/doc_record.h).
// The item store stops its work while its frame's subtree is torn down.
void Sub_DeactivateItemStore(DocItemStore* store);

// What frames read of a load: its entry (net/load_records.h) and the entry's URL.
inline LoadEntry* Frm_LoadEntry(const LoadHandle* handle) { return handle != nullptr ? handle->entry : nullptr; }
inline Atom Frm_LoadUrl(const LoadHandle* handle) {
  LoadEntry* entry = Frm_LoadEntry(handle);
  return entry != nullptr ? entry->url : nullptr;
}
// New data waits to be handled: the entry's data changed while its type is known.
inline bool Frm_LoadHasNewData(const LoadHandle* handle) {
  const LoadEntry* entry = Frm_LoadEntry(handle);
  constexpr uint32_t both = ENTRY_DATA_CHANGED | ENTRY_MIME_KNOWN;
  return entry != nullptr && (entry->flags & both) == both;
}
// The load's fragment and a request's are the same text (both absent counts as the same).
bool Frm_SameFragment(const LoadHandle* handle, const LoadRequest* request);
// The handle's data-load bit (handle flag bit 0), kept for load progress.
constexpr uint32_t LOAD_HANDLE_DATA = 0x1;
// Passes the load entries of the store's sub-resources to the callback.
void Sub_ForEachLoadEntry(DocItemStore* store, void (*callback)(LoadEntry* entry, void* context), void* context);

// A frame's view takes a view event; a plug-in instance takes one through the plug-in manager.
struct InputEvent;
struct PluginInstance;
struct PluginManager;
struct Rect;


// A frame's documents are a document set of markup's records (markup/html/doc_record.h); their
// observer and the document handlers' navigation filter.
// Attaches the frame's observer to its current document: 1, or 0.
int32_t Doc_AttachFrameObserver(FrameRecord* frame);
struct CsSelect;
// 1 when the observer is done.
int32_t Obs_Step(void* observer);
void Obs_Stop(void* observer);
void Obs_Drop(FrameRecord* frame, int32_t mode);
// The load of a child frame ended: its item in the store of the frame whose document holds its
// element is marked done (FRAME_ITEM_DONE) and the engine woken to step that store; nothing when the
// frame has no item there.
void Node_MarkFrameLoaded(DocItemStore* store, FrameRecord* frame);

// The item store's life with its document.
int32_t Sub_StartItemStore(DocItemStore* store);
void Sub_ResetItemStore(DocItemStore* store, int32_t keepItems);
void Sub_MarkStoreComplete(DocItemStore* store);
void Sub_MarkStoreFinishing(DocItemStore* store);
// Causes 0x40000 suspend the store's loading, 0x80000 cancel its resource loads.
void Sub_StopItemStore(DocItemStore* store, int32_t causes);
void Sub_SuspendItemStore(DocItemStore* store, int32_t bits);
void Sub_DropFrameScripts(DocItemStore* store, int32_t mode);
int32_t Sub_StoreRunning(DocItemStore* store);  // active and not suspended
int32_t Sub_AllResourcesDone(DocItemStore* store);
int32_t Sub_PendingImages(DocItemStore* store);
void Sub_UpdateAnimations(DocItemStore* store);

// The view's root element is the view's (View_RootElement, paint/view/view_record.h); the relayout
// with the boxes' refresh once the document is complete is layout's (Box_RelayoutAndRefresh,
// layout/layout_driver.h).

// A DOM event to a frame's document (the dispatcher counts unload events down on the origin frame);
// Frm_SendDocEvent (frame_input_calls.cpp) hands it to the painting layer's Inp_SendDocEvent.
struct DomEventRecord {
  int32_t kind;
  int32_t tableFlags;
  void* target;
  FrameRecord* origin;
  int32_t count;
  intptr_t words[6];
};
int32_t Frm_SendDocEvent(FrameRecord* frame, const DomEventRecord* event);

// The window's history list as a frame's documents change (history_list.h): the frame is about to
// change (Hist_BeforeDisplay without a request), an ordinary load was shown (Hist_FrameLoaded; a
// history go's load calls Hist_FrameShown), a history or restore load was shown
// (Hist_DropFormsUnlessKept, under both names below), a same-document move is about to be shown
// (Hist_BeforeDisplay with its request), a frame left the tree (Hist_FrameRemoved).
void Hist_FrameChanging(HistoryList* list, FrameRecord* frame);
void Hist_UpdateEntry(HistoryList* list, FrameRecord* frame);
void Hist_RestoreEntry(HistoryList* list, FrameRecord* frame);
void Hist_RestorePosition(HistoryList* list, FrameRecord* frame);
void Hist_SameDocument(HistoryList* list, FrameRecord* frame, const LoadRequest* request);
void Hist_RemoveFrameEntries(HistoryList* list, FrameRecord* frame);
// After a frame built its child frames: the saved child nodes are bound to them in order.
void Hist_BindChildFrames(HistoryList* list, FrameRecord* frame);

struct PluginManager;
// The plug-in manager's frame calls (releasing a frame's instances, hiding those whose element has
// no visible box any more): browser/plugin_manager.h.

// What focus and activation need of the document, its view, the form model and the host views.
constexpr int32_t ITEM_KIND_ELEMENT = 2;
// The kind of the item of an element's layout node in the frame's item store (-1 unknown).
int32_t Node_ItemKind(FrameRecord* frame, void* node);
// Non-zero when the item asks for scrolling (item flag bit 25: its rectangle waits to be rebuilt).
int32_t Node_WantsScroll(FrameRecord* frame, void* node);
// The element's form control box, or null (its kind, reset, change test and disabled state are the
// form model's item lookups, paint/forms/form_model.h).
void* Frm_GetControlBox(FrameRecord* frame, void* node);
// DOM events on a node of the frame's document.
void Inp_SendNodeEvent(FrameRecord* frame, void* node, int32_t kind);
void Frm_ActivateElement(FrameRecord* frame, void* node, int32_t click);
// Geometry of nodes, views and host views.
int32_t Node_GetRect(FrameRecord* frame, void* node, Rect* out);
// The border box of an element's principal box in the frame's layout, in document coordinates;
// element is the element's layout node (an ArenaHandle in the pointer word). 1, or 0 when the frame
// has no laid-out boxes or the element no box. Built on layout's Box_GetElementBox and positions.
int32_t Box_GetElementRect(FrameRecord* frame, void* element, Rect* out);

// What the host's calls read of a frame's document, layout context and history (the selection is
// the view's layout's, paint/painter/selection.h).
// The layout context's hit test at a point or on an element: 1 and the target record, or 0.
struct HitTarget {
  FrameRecord* frame;
  void* node;
  intptr_t words[4];
};
int32_t Frm_FindTargetFrame(ViewRecord* view, int32_t x, int32_t y, void* element, HitTarget* out);
void Frm_SetPointerState(ViewRecord* view, intptr_t a, intptr_t zero, intptr_t b, intptr_t c);
// The document's charset override (1 in force: the charset in use and its alternative) and its
// parse session's charset (1 once the session decided one: the charset and its output selection,
// frame_doc_charset.cpp).
int32_t Doc_GetCharsetOverride(FrameRecord* frame, int32_t* inUse, int32_t* alternative);
int32_t Doc_GetParseCharset(FrameRecord* frame, int32_t* charset, const CsSelect** output);
// History entry `index` of the window's list (an offset from the current entry, 0 the current):
// its URL, borrowed from the entry (no reference taken), and URL charset; 1 | 0.
int32_t Hist_GetEntryUrl(HistoryList* list, int32_t index, Atom* url, int32_t* charset);

// What key navigation, image boxes and repaints need of the item store, its items' geometry and
// the render box tree. Items are the records of the document's item store (markup/items), named
// by their elements' layout nodes as the focused node is; they are walked in document order
// (frame_item_walk.cpp).
void* Node_FirstItem(DocItemStore* store);
void* Node_LastItem(DocItemStore* store);
void* Node_NextItem(DocItemStore* store, void* item);
void* Node_PrevItem(DocItemStore* store, void* item);
// The flag word of the frame item of an iframe element's layout node (FRAME_ITEM_*: bit 1 an
// inline-frame item, FRAME_ITEM_CHANGED) and the frame bound to it; null for a node that has no
// frame item (frame_item_walk.cpp, over the frame's element records).
int32_t* Node_ItemFlags(DocItemStore* store, void* item);
FrameRecord* Node_ItemFrame(DocItemStore* store, void* item);
// The item's rectangle in document coordinates (the item store's Node_GetItemRect; for an
// iframe's frame item its element's box, Box_GetElementRect); 1 | 0.
int32_t Node_FrameItemRect(DocItemStore* store, void* item, Rect* out);
// The item's rectangle, and its frame scrolled through the frames above it to show the item
// (Frm_ScrollNodeIntoView): 1 when a frame scrolled.
int32_t Node_ScrollIntoView(DocItemStore* store, void* item, int32_t x, int32_t y, Rect* outRect);
// The store's spatial search from an item in a direction (0 to 3; without one from the
// direction's first stop in sight) over the view scrolled by (x, y): the item found (or null), the
// out-word (1 when the item is in sight) and the found item's rectangle.
void* Node_ItemAtPoint(DocItemStore* store, void* from, int32_t direction, int32_t x, int32_t y, intptr_t* outWord,
                       Rect* outRect);
// The image resource of an image item of the store (its content image; 0 none), whose loaded state
// layout's Rgeo_IsItemLoaded tells.
ArenaHandle Node_ItemImageResource(DocItemStore* store, void* item);
// 1 when the view's layout has run at least once.
// The view's scroll-bar recheck flag and the recomputation of its client size.
// Image and animation items brought up to date: one item, or every item within the area (null:
// all of them).
// (Layout's Rgeo_UpdateAnimation and Rgeo_UpdateAnimations, image_resources.h; Rgeo_UpdateItem,
// item_geometry.h.)

// ---- Views of inline-frame items ----
// Item flags: the item is displayed (an inline-frame item), its child's view is shown at the host,
// and the child frame's load has ended.
constexpr int32_t FRAME_ITEM_DISPLAYED = 0x2;
constexpr int32_t FRAME_ITEM_VIEW_SHOWN = 0x8;
constexpr int32_t FRAME_ITEM_DONE = 0x40;
// A displayed item with a child frame loses its shown flag and the host hides the child's view.
void Sub_HideFrameItemView(DocItemStore* store, void* item);
// An item whose element lost its box shows no frame.
inline void Sub_InvalidateImage(DocItemStore* store, void* item) { Sub_HideFrameItemView(store, item); }

