// Canvas element records in the document store's tree, and the host ops that reach the store and
// the frame from below the browser.
#include "graphics/canvas_element.h"

#include "graphics/canvas_state.h"

namespace {

// The caller's table is kept by address, not copied, so it must stay valid for as long as it is
// installed.
const CanvasHostOps* g_ops = nullptr;

// A non-null tree proves that g_ops is set, which is why callers that have tested the tree read
// g_ops without testing it again.
Tree* StoreTree(DocItemStore* store) { return store && g_ops && g_ops->storeTree ? g_ops->storeTree(store) : nullptr; }

// The record's payload, unpinned: read or written before the next allocation.
CanvasElementRecord* RecordOf(DocItemStore* store, ArenaHandle h) {
  Tree* tree = StoreTree(store);
  return tree && h ? static_cast<CanvasElementRecord*>(Tree_GetPayload(tree, h)) : nullptr;
}

// Sets the browser's current-view word to 1 around a canvas call.
struct CurrentViewBracket {
  FrameRecord* frame;
  int32_t saved = 0;
  explicit CurrentViewBracket(FrameRecord* f) : frame(f) {
    // The old value is saved only when the op exists. The destructor tests the same conditions, so
    // it puts back only what was replaced, as long as the ops stay installed in between.
    if (frame && g_ops && g_ops->setCurrentView) saved = g_ops->setCurrentView(frame, 1);
  }
  ~CurrentViewBracket() {
    if (frame && g_ops && g_ops->setCurrentView) g_ops->setCurrentView(frame, saved);
  }
};

FrameRecord* StoreFrame(DocItemStore* store) {
  return store && g_ops && g_ops->storeFrame ? g_ops->storeFrame(store) : nullptr;
}

}  // namespace

void Cnv_SetHostOps(const CanvasHostOps* ops) { g_ops = ops; }
const CanvasHostOps* Cnv_GetHostOps() { return g_ops; }

ArenaHandle Cnv_NewElementRecord(DocItemStore* store) {
  Tree* tree = StoreTree(store);
  const ArenaHandle list = tree && g_ops->canvasList ? g_ops->canvasList(store, 1) : 0;
  if (!list) return 0;
  const ArenaHandle node = Tree_NewNode(tree, static_cast<int32_t>(sizeof(CanvasElementRecord)));
  if (!node) return 0;
  CanvasElementRecord* r = static_cast<CanvasElementRecord*>(Tree_GetPayload(tree, node));
  *r = CanvasElementRecord{nullptr, -1, -1};
  // The record is filled in before it is linked, so a walk of the list meets no uninitialised
  // payload.
  Tree_InsertBefore(tree, list, 0, node);
  return node;
}

// Meant for a record without a context: a pointer already there is overwritten, not freed.
int32_t Cnv_AttachContext(DocItemStore* store, ArenaHandle record) {
  if (!RecordOf(store, record)) return -6;
  FrameRecord* frame = StoreFrame(store);
  const int32_t format = frame && g_ops->displayFormat ? g_ops->displayFormat(frame) : 2;
  // Creating the context may allocate and so move payloads. The check above therefore keeps no
  // pointer, and the record is looked up again for the write.
  CanvasContext* context = Cnv_CreateContext(frame, format);
  *RecordOf(store, record) = CanvasElementRecord{context, -1, -1};
  return context ? 0 : -6;
}

int32_t Cnv_SetElementSize(DocItemStore* store, ArenaHandle record, int32_t width, int32_t height) {
  CanvasElementRecord* r = RecordOf(store, record);
  if (!r) return 0;
  CanvasContext* context = r->context;
  int32_t ok = 0;
  if (context) {
    // The bracket's scope ends right after the resize, so the current-view word is already
    // restored when a failure goes on to detach the context.
    CurrentViewBracket bracket(StoreFrame(store));
    ok = Cnv_SetSize(context, width, height) == 0;
  }
  // A record without a context also arrives here, since ok is still 0.
  if (!ok) {
    Cnv_DetachContext(store, record);
    return 0;
  }
  // The pointer from before the resize may be stale by now, so it is fetched afresh.
  r = RecordOf(store, record);
  r->width = width;
  r->height = height;
  return 1;
}

CanvasContext* Cnv_ElementContext(DocItemStore* store, ArenaHandle record) {
  const CanvasElementRecord* r = RecordOf(store, record);
  return r ? r->context : nullptr;
}

void Cnv_ElementSize(DocItemStore* store, ArenaHandle record, int32_t* width, int32_t* height) {
  const CanvasElementRecord* r = RecordOf(store, record);
  *width = r ? r->width : -1;
  *height = r ? r->height : -1;
}

void Cnv_DetachContext(DocItemStore* store, ArenaHandle record) {
  CanvasElementRecord* r = RecordOf(store, record);
  if (!r) return;
  // The pointer is taken out and the record cleared before the free, so the record at no time
  // names a freed context.
  CanvasContext* context = r->context;
  *r = CanvasElementRecord{nullptr, -1, -1};
  Cnv_FreeContext(context);
}

void Cnv_FreeElementRecord(DocItemStore* store, ArenaHandle record) {
  Tree* tree = StoreTree(store);
  if (!tree || !record) return;
  // The context goes first, because its only pointer here is in the payload that Tree_FreeSubtree
  // releases.
  Cnv_DetachContext(store, record);
  Tree_Unlink(tree, record);
  Tree_FreeSubtree(tree, record);
}

void Cnv_FreeAllElements(DocItemStore* store) {
  Tree* tree = StoreTree(store);
  // Passing 0 for create keeps a closing document from making a list just to empty it.
  const ArenaHandle list = tree && g_ops->canvasList ? g_ops->canvasList(store, 0) : 0;
  if (!list) return;
  // Each pass frees the first child, so the loop reads the list's head again instead of following
  // a link out of a freed node.
  for (ArenaHandle child = Tree_GetNode(tree, list)->firstChild; child; child = Tree_GetNode(tree, list)->firstChild)
    Cnv_FreeElementRecord(store, child);
}
