// The views of a document's inline frames, as its frame items: each iframe's record of the frame
// (browser/frame_record_ops.cpp) with the child frame made for it. A child's view is shown by the
// painter where its element's box is drawn (the item's VIEW_SUBFRAME_DRAWN bit) and hidden here
// when the box leaves the view, when the document's views all go, or when the element loses its
// boxes (Sub_HideFrameItemView, frame_services.h). Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct DocItemStore;

// After layout or scrolling: every shown child view whose element has no box, or a box that
// does not meet the view's visible rectangle (the client area at the scroll position), is hidden,
// except the window's active frame, which keeps its view.
void Sub_HideOffscreenFrames(DocItemStore* store);
// Every shown child view of the document is hidden, except the window's active frame's.
void Sub_HideAllFrameViews(DocItemStore* store);
// 1 when every inline frame with its child frame has had its element completed (the load walk
// left it); 0 while one has not, or while the window is suspended.
int32_t Sub_FrameItemsDone(DocItemStore* store);
// Releases the values the item holds (its name and source atoms, a frameset's attribute values).
void Sub_DropFrameItemValues(DocItemStore* store, ArenaHandle item);
// After layout or scrolling: child views out of sight are hidden (Sub_HideOffscreenFrames) and so
// are the plug-in instances whose element has no visible box. (The forms' controls are drawn by
// the painter where their boxes are, so they need no step here.)
void Sub_SyncEmbeddedViews(DocItemStore* store);
// The first record in document order whose element's layout node is node; 0 none.
ArenaHandle Sub_FindFrameItemByLayoutId(DocItemStore* store, ArenaHandle node);
// The frame's frame items in document order (a frameset's records after it): the record after
// item, the first for 0; 0 at the end or without records.
ArenaHandle Sub_NextFrameItem(DocItemStore* store, ArenaHandle item);

// ---- Frame items laid out again and their scroll limits ----
// An item's switches (FrameItemLayoutState::switches).
constexpr uint32_t FRAME_ITEM_READY = 0x00080;            // its box was built and set up once
constexpr uint32_t FRAME_ITEM_FOLLOWS_CONTENT = 0x00200;  // its box is marked on every relayout walk
constexpr uint32_t FRAME_ITEM_WIDTH_GROWS = 0x00400;      // the horizontal limit may follow a wider content
constexpr uint32_t FRAME_ITEM_WIDTH_SHRINKS = 0x00800;    // ... or a narrower one
constexpr uint32_t FRAME_ITEM_HEIGHT_GROWS = 0x01000;     // the vertical limit may follow a taller content
constexpr uint32_t FRAME_ITEM_HEIGHT_SHRINKS = 0x02000;   // ... or a shorter one
constexpr uint32_t FRAME_ITEM_VLIMIT_ZERO = 0x04000;      // the vertical limit is 0
constexpr uint32_t FRAME_ITEM_VLIMIT_NONE = 0x08000;      // the vertical limit is none (wins over ZERO)
// The layout words of a frame or frameset record's item; limits and position -1 until known.
struct FrameItemLayoutState {
  uint32_t switches;     // FRAME_ITEM_*
  int32_t scrollLimitX;  // the content extent the frame scrolls to, -1 none
  int32_t scrollLimitY;
  int32_t x;             // the document position of the item's box when its limits were last set
  int32_t y;
};
// What the record of an item holds for these calls (frame_record_ops.cpp).
struct FrameItemFacts {
  FrameItemLayoutState* layout;  // unpinned: good until the next record is made
  ArenaHandle element;           // 0 none
  uint32_t recordFlags;          // FRAME_REC_* (style/html_doc_frames.h)
  struct FrameRecord* child;
  uint32_t* itemFlags;           // the item's flag word (FRAME_ITEM_*, frame_services.h; the painter's
                                 // VIEW_SUBFRAME_DRAWN is its shown bit); unpinned like layout
  int32_t width;                 // the embedded frame's content size
  int32_t height;
};
// 1 with *out filled for a live record of the frame, else 0.
int32_t Frm_FrameItemFacts(struct FrameRecord* frame, ArenaHandle record, FrameItemFacts* out);
// The record of the frame's document whose child frame is child; 0 none.
ArenaHandle Frm_FrameItemOfChild(struct FrameRecord* parent, struct FrameRecord* child);

// In document order: ready frameset items are laid out again (Lay_LayoutFrameItem) when the
// frame's layout mode shows frames inline (SET_LAYOUT_MODE 0x400, framesets laid out as tables);
// with mark, ready items that follow their content have their box marked for relayout. 1, or 0
// when a layout failed (the walk ends there).
int32_t Sub_RelayoutFrameItems(DocItemStore* store, int32_t mark);
// The content size a child frame needs sets its item's scroll limits: a limit is the content's
// extent where that is larger than the item's size and the switch for a larger content is on (or
// smaller, with the other switch), else -1; VLIMIT_NONE forces the vertical one to -1 and
// VLIMIT_ZERO to 0. Changed limits are stored with the box's position and the box is marked for
// relayout: 1; 0 when nothing changed or the store is closed or the item has no element or box.
int32_t Sub_UpdateFrameItemScroll(DocItemStore* store, ArenaHandle item, int32_t width, int32_t height);
// The view's report of a child frame's content size (ViewFrameOps::setChildContentSize): the
// parent's store gets it for the child's item.
void Frm_SetChildContentSize(struct FrameRecord* child, int32_t width, int32_t height);

// An iframe's element left the document: its item is marked detached, so the document's load no
// longer waits for its frame.
void Sub_MarkFrameDetached(DocItemStore* store, ArenaHandle item);
// An iframe's element left the document or is freed: its child frame is removed (its window
// closes), its values are released and the item goes.
void Sub_FreeFrameRecord(DocItemStore* store, ArenaHandle item);
