// What frames and windows need of their neighbours that are not built yet: a frame's document set,
// item store and frame items, its view, the host's child, inline and frameset views, the view-host
// glue with its controls, the frameset specification parser, history lists and visited stores.
// Tests link call-recording fakes of these; programs link the stand-ins.
#pragma once

#include <cstdint>

#include "foundation/mem.h"
#include "browser/documents.h"

struct BrowserInstance;
struct FrameRecord;
struct WindowRecord;

// A frame's set of documents.
struct FrameDocSet {
  void* current;  // the current document record, or null
  intptr_t words[3];
};
void Doc_InitDocSet(FrameDocSet* set, intptr_t parameter);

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
  FrameItem* next;
};

// A frame's view with its layout context.
struct FrameView {
  int32_t x;
  int32_t y;
  int32_t mode;
  intptr_t words[4];
};
void View_InitFrameView(FrameView* view, FrameRecord* frame, intptr_t parameter);
void View_FreeFrameView(FrameView* view);
void View_SetPosition(FrameView* view, int32_t x, int32_t y, int32_t mode);

// The host's frame views.
void Gfx_WindowSetDrawTarget(WindowRecord* window, intptr_t hostViewContext, FrameRecord* frame);
// 1 and the host's words for a new child view (key only when outKey is given), or 0 when refused.
int32_t Gfx_FrameCreateChildView(FrameRecord* parent, intptr_t* outKey, intptr_t* outContext);
void Gfx_FrameReleaseChildView(WindowRecord* window, intptr_t key, intptr_t context);
void Gfx_FrameReleaseInlineView(WindowRecord* window, intptr_t key, intptr_t context);
// Converts a kept child's view to an inline view (toInline 1) or back; 1 when done.
int32_t Gfx_FrameConvertChildView(FrameRecord* parent, FrameRecord* child, int32_t toInline);
void Gfx_FrameActivateView(WindowRecord* window, intptr_t fromContext, intptr_t toContext);
// Lays the frameset of the holder's cells out; 1 when accepted.
int32_t Gfx_FrameLayoutFrameset(FrameRecord* holder, void* spec, const intptr_t* keys, const intptr_t* contexts,
                                int64_t cells);
int32_t Gfx_FrameClearFrameset(FrameRecord* frame);

// The rows and cols specification of a frameset item; null when out of memory.
void* Attr_ParseFramesetSpec(FrameItem* framesetItem);
void Attr_FreeFramesetSpec(void* spec);

// The view-host glue: a window's control root and its two controls (0 when refused).
int32_t Vhost_CreateControlRoot(void** glue, WindowRecord* window);
void Vhost_ReleaseControlRoot(void** glue);
intptr_t Vhost_CreateViewControl(intptr_t contextParent, WindowRecord* window, int32_t slot);
intptr_t Vhost_CreateContentControl(intptr_t keyParent, intptr_t viewControl);
void Ctl_Release(intptr_t control);

// The media mask of a media type value over the browser's media table.
int32_t Css_MediaMask(BrowserInstance* browser, int32_t mediaType);

// A window's history list.
struct HistoryList {
  int32_t flags;
  intptr_t words[5];
};
int32_t Hist_InitList(HistoryList* list, HistorySettings* settings, WindowRecord* window);
void Hist_FreeList(HistoryList* list);

// A class's visited store, from the browser's visited-store settings.
int32_t Vis_InitClassStore(VisitedStore* store, VisitedStore* settings);
void Vis_FreeClassStore(VisitedStore* store);

// A document's kind handler and its flag word.
const void* Doc_GetKindHandler(void* document);
int32_t Doc_GetFlags(void* document);
// The item store stops its work while its frame's subtree is torn down.
void Sub_DeactivateItemStore(DocItemStore* store);
void View_GetPosition(FrameView* view, int32_t* x, int32_t* y, int32_t* mode);

// What load progress reads of a load's entry and handle.
constexpr int32_t LOAD_ENTRY_COUNTED = 32;  // entry flag: counted in this computation
constexpr int32_t LOAD_HANDLE_DATA = 0x1;   // handle flag: a load that carries data
struct FrameLoadEntry {
  int32_t flags;
  int32_t flags2;     // bit 0: a data load candidate
  int32_t word15;
  int32_t complete;
  int32_t transfer[2];
  int32_t received;
  int32_t expected;   // negative: not announced
  int32_t errorCode;  // 0: none
  int32_t httpStatus;
  Atom url;
  int32_t requestFlags;
};
FrameLoadEntry* Req_GetLoadEntry(LoadHandle handle);
int32_t Req_GetHandleFlags(LoadHandle handle);
void Req_SetHandleFlags(LoadHandle handle, int32_t flags);
// Clears the counted mark of every entry of the manager.
void Req_ClearCountedMarks(LoadManager* manager);
// Passes the load entries of the store's sub-resources to the callback.
void Sub_ForEachLoadEntry(DocItemStore* store, void (*callback)(FrameLoadEntry* entry, void* context), void* context);
// The script runtime's time limit in ms and its flags (set, then cleared).
void Js_SetLoadingState(BrowserInstance* browser, int32_t timeLimit, int32_t setFlags, int32_t clearFlags);

// A frame's view takes a view event; a plug-in instance takes one through the plug-in manager.
struct ViewEvent;
struct PluginInstance;
struct PluginManager;
struct Rect;
void View_DispatchFrameInput(FrameView* view, ViewEvent* event);
void Plg_DispatchInput(PluginManager* manager, PluginInstance* instance, ViewEvent* event);
// The view's scrolling with repaint; 1 when it moved.
int32_t View_ScrollTo(FrameView* view, int32_t x, int32_t y);
int32_t View_ScrollBy(FrameView* view, int32_t dx, int32_t dy);
// Repainting an area of an engine control: the top frame's rectangle unzoomed and clipped at the
// host view, the view's update of the item, the control root's zoom rectangle cleared.
void View_UnzoomRect(void* controlGlue, Rect* rect);
void Vhost_SetClipRectDirect(WindowRecord* window, intptr_t context, const Rect* rect);
void View_UpdateItemRect(FrameView* view, void* item, const Rect* rect);
void View_ClearZoomRect(void* controlGlue);
// Refreshes the frame's view; reloads the frame's subtree with the cache-mode flags (1 started).
void Frm_RefreshView(FrameRecord* frame);
int32_t Frm_ReloadTree(FrameRecord* frame, int32_t cacheFlags);
