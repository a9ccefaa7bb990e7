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

// An iframe's element left the document: its item is marked detached, so the document's load no
// longer waits for its frame.
void Sub_MarkFrameDetached(DocItemStore* store, ArenaHandle item);
// An iframe's element left the document or is freed: its child frame is removed (its window
// closes), its values are released and the item goes.
void Sub_FreeFrameRecord(DocItemStore* store, ArenaHandle item);
