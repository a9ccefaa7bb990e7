// The child frames of a frameset document shown as frames: once the document is finished, the
// frame and frameset records become child frames of the engine, are placed in their frameset's
// grid (the frame code lays the grid out) and load their documents.
#include "style/html_doc_frames.h"
#include "style/html_doc_internal.h"

namespace {

const HdocFrameRecordOps* Ops() { return Hdoc_GetFrameRecordOps(); }

FrameElementRecord* Record(DocObserver* observer, ArenaHandle handle) {
  return handle && Ops() && Ops()->record ? Ops()->record(observer->frame, handle) : nullptr;
}

FrameRecord* Child(FrameRecord* frame, ArenaHandle handle) {
  return handle && Ops()->childFrame ? Ops()->childFrame(frame, handle) : nullptr;
}

uint32_t ChildFlags(FrameRecord* child) {
  const uint32_t* flags = child && Ops()->childFlags ? Ops()->childFlags(child) : nullptr;
  return flags ? *flags : 0;
}

void AddChildFlags(FrameRecord* child, uint32_t bits) {
  if (uint32_t* flags = child && Ops()->childFlags ? Ops()->childFlags(child) : nullptr) *flags |= bits;
}

// The next record after `at` in document order under `top` (its subtree entered unless skip).
ArenaHandle NextRecord(FrameRecord* frame, ArenaHandle top, ArenaHandle at, bool skip) {
  if (!skip && Ops()->firstChild) {
    if (const ArenaHandle child = Ops()->firstChild(frame, at)) return child;
  }
  while (at && at != top) {
    if (const ArenaHandle next = Ops()->nextSibling ? Ops()->nextSibling(frame, at) : 0) return next;
    at = Ops()->parentRecord ? Ops()->parentRecord(frame, at) : 0;
  }
  return 0;
}

// Walks the records from top in document order: fn(record) answers 1 to go on below the record,
// 0 to skip its subtree, -1 to stop the walk (answered as -1).
template <typename Fn>
int32_t WalkRecords(DocObserver* observer, ArenaHandle top, Fn fn) {
  for (ArenaHandle at = top; at;) {
    const int32_t answer = fn(at);
    if (answer < 0) return -1;
    at = NextRecord(observer->frame, top, at, answer == 0);
  }
  return 0;
}

}  // namespace

int32_t Elem_IsFrameInGrid(DocObserver* observer, ArenaHandle handle) {
  const FrameElementRecord* r = Record(observer, handle);
  if (!r || (r->flags & FRAME_REC_INLINE) || Child(observer->frame, handle)) return 0;
  const ArenaHandle parent = Ops()->parentRecord ? Ops()->parentRecord(observer->frame, handle) : 0;
  const FrameElementRecord* p = Record(observer, parent);
  if (!p || !Child(observer->frame, parent)) return 0;
  const int64_t cells = static_cast<int64_t>(p->frameset.columns) * p->frameset.rowCount;
  int64_t before = 0;
  for (ArenaHandle sibling = Ops()->previousSibling ? Ops()->previousSibling(observer->frame, handle) : 0; sibling;
       sibling = Ops()->previousSibling(observer->frame, sibling)) {
    const FrameElementRecord* s = Record(observer, sibling);
    if (!s || (s->flags & FRAME_REC_INLINE)) continue;
    if (!Child(observer->frame, sibling)) return 0;
    before++;
  }
  return before < cells ? 1 : 0;
}

int32_t Elem_LoadFrameDocument(DocObserver* observer, ArenaHandle handle) {
  const HdocFrameRecordOps* ops = Ops();
  if (!handle || !ops) return 0;
  FrameRecord* child = Child(observer->frame, handle);
  if (!child) return 1;
  const FrameElementRecord* r = Record(observer, handle);
  if (!r) return 0;
  const Atom name = r->name, url = r->url;
  const int32_t marginWidth = r->marginWidth, marginHeight = r->marginHeight, scrolling = r->scrolling;
  const uint32_t recordFlags = r->flags;
  const int32_t charset = ops->childCharset ? ops->childCharset(child) : -1;
  if (ops->setChildName && ops->setChildName(child, name) != 0) return 0;
  if (ops->setChildUrl && ops->setChildUrl(child, url) != 0) return 0;
  const uint32_t window = ops->windowFlags ? ops->windowFlags(observer->frame) : 0;
  const uint32_t flags = (window & 0xc000u) | recordFlags | HDOC_FRAME_LOAD_FRAMESET;
  int32_t answer = ops->frameLoadHook ? ops->frameLoadHook(observer->frame, child, flags, url, charset, marginWidth,
                                                           marginHeight, scrolling)
                                      : -5;
  bool blank = false;
  if (answer == -5) {
    if (ops->applyFrameSettings) ops->applyFrameSettings(child, marginWidth, marginHeight, scrolling);
    if (url) {
      answer = ops->loadChild ? ops->loadChild(observer->frame, child, url, flags, charset) : 0;
    } else {
      blank = true;  // a frame without a source shows an empty document
    }
  }
  if (!blank && answer == -6) return 0;
  if (!blank && answer == 0) return 1;
  // The hook or the request failed otherwise: the frame still shows an empty document.
  if (ops->showBlank && ops->showBlank(child, 0) != 0) return 0;
  if (uint32_t* second = ops->childFlags2 ? ops->childFlags2(child) : nullptr) *second |= HDOC_CHILD_BLANK;
  return 1;
}

int32_t Elem_CreateFramesetFrames(DocObserver* observer) {
  const HdocFrameRecordOps* ops = Ops();
  const HdocFrameLayoutOps* lay = Hdoc_GetFrameLayoutOps();
  const uint32_t* layoutFlags = Hdoc_LayoutFlags(observer);
  if (!ops || !lay || !lay->topFramesetRecord || (layoutFlags && (*layoutFlags & 128))) return 1;
  const ArenaHandle top = lay->topFramesetRecord(observer->layout);
  if (!top || !Record(observer, top)) return 1;
  FrameRecord* frame = observer->frame;
  int32_t failed = 0;
  // 1: the holder frame is marked; frames not seen before take a reusable child frame.
  if (!Child(frame, top) && ops->setChildFrame) ops->setChildFrame(frame, top, frame);
  WalkRecords(observer, top, [&](ArenaHandle at) {
    if (at == top) {
      AddChildFlags(Child(frame, top), HDOC_CHILD_FRAMESET_HOLDER);
      return 1;
    }
    FrameElementRecord* r = Record(observer, at);
    if (!r || (r->flags & FRAME_REC_SEEN)) return 1;
    r->flags |= FRAME_REC_SEEN;
    if (!(r->flags & FRAME_REC_FRAMESET) && ops->createChildFrame && !Child(frame, at)) {
      if (FrameRecord* child = ops->createChildFrame(frame, at)) {
        if (ops->setChildFrame) ops->setChildFrame(frame, at, child);
      }
    }
    return 1;
  });
  // 2: the records that get a grid cell get a child frame; framesets fill their boundaries.
  if (WalkRecords(observer, top, [&](ArenaHandle at) {
        const FrameElementRecord* r = Record(observer, at);
        if (!r) return 0;
        const bool isFrameset = (r->flags & FRAME_REC_FRAMESET) != 0;
        if (Elem_IsFrameInGrid(observer, at) && ops->attachChildFrame) {
          FrameRecord* child = nullptr;
          const int32_t attached = ops->attachChildFrame(frame, at, isFrameset ? 1 : 0, &child);
          if (attached == -6) return -1;
          if (attached == 0 && child) {
            if (ops->setChildFrame) ops->setChildFrame(frame, at, child);
            if (isFrameset) AddChildFlags(child, HDOC_CHILD_NESTED_FRAMESET);
          }
        }
        return Child(frame, at) ? 1 : 0;
      }) < 0) {
    failed = 1;
  }
  if (!failed) {
    WalkRecords(observer, top, [&](ArenaHandle at) {
      const FrameElementRecord* r = Record(observer, at);
      if (r && (r->flags & FRAME_REC_FRAMESET)) Elem_FillFramesetCells(frame, at);
      return Child(frame, at) ? 1 : 0;
    });
  }
  // 3: the frame code lays out the grids.
  if (!failed && WalkRecords(observer, top, [&](ArenaHandle at) {
        const FrameElementRecord* r = Record(observer, at);
        FrameRecord* child = Child(frame, at);
        if (r && (r->flags & FRAME_REC_FRAMESET) && child && ops->layoutFramesetGrid &&
            ops->layoutFramesetGrid(frame, at) == -6) {
          return -1;
        }
        return child && (ChildFlags(child) & HDOC_CHILD_GRID_LAID_OUT) ? 1 : 0;
      }) < 0) {
    failed = 1;
  }
  // 4: the placed frames start: nested framesets join the view's child frames, frames load.
  if (!failed && WalkRecords(observer, top, [&](ArenaHandle at) {
        const FrameElementRecord* r = Record(observer, at);
        FrameRecord* child = Child(frame, at);
        if (r && child && !(ChildFlags(child) & HDOC_CHILD_NOT_PLACED)) {
          if (r->flags & FRAME_REC_FRAMESET) {
            const uint32_t window = ops->windowFlags ? ops->windowFlags(frame) : 0;
            if ((window & 0xc000u) && at != top && ops->addChildFrameToView &&
                ops->addChildFrameToView(frame, child) == -6) {
              return -1;
            }
          } else if (!Elem_LoadFrameDocument(observer, at)) {
            return -1;
          }
        }
        return child && (ChildFlags(child) & HDOC_CHILD_GRID_LAID_OUT) ? 1 : 0;
      }) < 0) {
    failed = 1;
  }
  if (ops->releaseChildFrames) ops->releaseChildFrames(frame);
  return failed ? 0 : 1;
}
