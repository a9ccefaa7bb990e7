// The frame document observer: attach and drop, the slot wrappers with their update guard, render
// items and the relation questions asked while a markup setter parses.
#include "markup/html/doc_observer.h"

#include "markup/html/doc_links.h"
#include "markup/html/frame_hooks.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"

namespace {
// Binds a frame's observer to one document and stands between tree edits and the presentation
// handler. Attaching fills the observer, and from then on its handler pointer marks it as live:
// the slot wrappers test it and give a fixed answer when the handler or the slot is missing. Edits
// that the handler takes are followed by an update, which a bit in the browser's flag word keeps
// from nesting. Text changes and render items go to the layout through g_render instead, so those
// hooks must be set before they have an effect. The relation questions look at the record's
// running fragment first and then ask the handler.
const DocRenderHooks* g_render = nullptr;

FrameRecord* FrameOf(DocumentRecord* record) { return record && record->set ? record->set->frame : nullptr; }

bool Attached(const DocObserver* observer) { return observer && observer->handler; }
}  // namespace

void Doc_SetRenderHooks(const DocRenderHooks* hooks) { g_render = hooks; }
const DocRenderHooks* Doc_GetRenderHooks() { return g_render; }

// ---- Attach and drop ----

int32_t Doc_AttachObserver(DocObserver* observer, HtmlDocHandler* handler, DocumentRecord* record,
                           FrameRecord* frame) {
  *observer = DocObserver{};
  observer->handler = handler;
  observer->record = record;
  observer->tree = &record->tree;
  observer->frame = frame;
  // A handler without an attach slot is refused here, before the frame is bound. The refusal still
  // runs the failure path below.
  bool ok = handler && handler->attach && Doc_FrameBindObserver(frame, observer, record);
  if (ok) {
    observer->hintNode = observer->hintParent = observer->hintBefore = 0;
    ok = handler->attach(observer, handler, record, frame) != 0;
  }
  // The observer was emptied above, so a layout is present here only if binding or the attach slot
  // put it there. Without a layout there is no root node to make and the attach still succeeds.
  if (ok && observer->layout && g_render && g_render->addRootElementNode) {
    ok = g_render->addRootElementNode(observer->layout) != 0;
  }
  if (ok) return 1;
  // The drop slot also runs after a refused or half-done attach, so it has to cope with an
  // observer whose view or layout was never filled in.
  if (handler && handler->drop) handler->drop(observer, 0);
  observer->handler = nullptr;
  return 0;
}

void Doc_DropObserver(DocObserver* observer, int32_t flag) {
  if (!observer) return;
  // The handler pointer is cleared only after the slot returns, so the slot can still use the
  // wrappers on this observer. A second drop finds no handler and does nothing.
  if (observer->handler && observer->handler->drop) observer->handler->drop(observer, flag);
  observer->handler = nullptr;
}

DocObserver* Doc_RecordObserver(DocumentRecord* record) {
  DocObserver* observer = Doc_FrameObserver(FrameOf(record));
  // A frame has one observer but its set can chain several documents. Only the document the
  // observer was attached with gets it; edits to the others must not reach this presentation.
  if (!Attached(observer) || observer->record != record) return nullptr;
  return observer;
}

JavascriptUrlHook Doc_GetNavigationFilter(const DocObserver* observer, const HtmlDocHandler* fallback) {
  const HtmlDocHandler* handler = Attached(observer) ? observer->handler : fallback;
  return handler ? handler->navigateHook : nullptr;
}

// ---- Slot wrappers ----

int32_t Doc_ObserverUpdate(DocObserver* observer) {
  // Without a presentation there is nothing to wait for, so the answer is 1, completely processed,
  // and a caller that steps until done can end.
  if (!Attached(observer) || !observer->handler->update) return 1;
  uint32_t* flags = Doc_FrameBrowserFlags(observer->frame);
  // An edit made while the update slot runs comes back here through the wrappers. It gets 0, more
  // work remains, and the outer update carries on. Without a flag word there is no such guard.
  if (flags && (*flags & BROWSER_FLAG_IN_UPDATE)) return 0;
  if (flags) *flags |= BROWSER_FLAG_IN_UPDATE;
  const int32_t answer = observer->handler->update(observer);
  // The slot may have cleared the word's other bits; only the guard is ours.
  if (flags) *flags &= ~BROWSER_FLAG_IN_UPDATE;
  // Both 1 and 3 have the low bit set, so a final answer passes through unchanged.
  if (answer & 1) return answer;
  // A handler that still reports work on a document whose parse failed would be stepped on and on.
  // With both bits set in the record, an answer of 0 becomes 3.
  if (observer->record && (observer->record->flags & (DOC_FINISHED | DOC_FAILED)) == (DOC_FINISHED | DOC_FAILED)) {
    return 3;
  }
  return answer;
}

int32_t Doc_ObserverPoll(DocObserver* observer) {
  if (!Attached(observer) || !observer->handler->poll) return 0;
  return observer->handler->poll(observer) != nullptr ? 1 : 0;
}

// A slot call: `absent` without handler or slot; an update after a zero answer when `update`.
#define OBSERVER_CALL(slot, absent, update, ...)                      \
  do {                                                                \
    if (!Attached(observer) || !observer->handler->slot) return absent; \
    const int32_t answer = observer->handler->slot(observer, __VA_ARGS__); \
    if ((update) && answer == 0) Doc_ObserverUpdate(observer);        \
    return answer;                                                    \
  } while (0)

int32_t Doc_ObserverMove(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle node) {
  OBSERVER_CALL(move, -1, false, parent, before, node);
}
int32_t Doc_ObserverDetach(DocObserver* observer, ArenaHandle node) { OBSERVER_CALL(detach, -1, false, node); }
int32_t Doc_ObserverInsert(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                           ArenaHandle last, const InitiatorInfo* initiator) {
  // The update runs only when the slot answers 0, and its own answer is dropped: the caller gets
  // the slot's answer, so 0 means the insert was taken, not that layout is done.
  OBSERVER_CALL(insert, -1, true, parent, before, first, last, initiator);
}
int32_t Doc_ObserverReplace(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                            ArenaHandle old, const InitiatorInfo* initiator) {
  OBSERVER_CALL(replace, -1, true, parent, first, last, old, initiator);
}
int32_t Doc_ObserverApplyFragment(DocObserver* observer, ArenaHandle target, int32_t mode, ArenaHandle fragmentRoot,
                                  intptr_t contextWord, const InitiatorInfo* initiator) {
  // The flag word is read before the slot runs, so a change the slot makes to the bit does not
  // affect this call. The observer is tested here because the macro's own test comes later.
  const uint32_t* flags = observer ? Doc_FrameBrowserFlags(observer->frame) : nullptr;
  const bool update = flags && (*flags & BROWSER_FLAG_FRAGMENT_UPDATE);
  OBSERVER_CALL(applyFragment, -1, update, target, mode, fragmentRoot, contextWord, initiator);
}
int32_t Doc_ObserverMoveNode(DocObserver* observer, ArenaHandle node, int32_t mode, ArenaHandle first,
                             ArenaHandle last, const InitiatorInfo* initiator) {
  OBSERVER_CALL(moveNode, -1, true, node, mode, first, last, initiator);
}
int32_t Doc_ObserverRemove(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                           const InitiatorInfo* initiator) {
  OBSERVER_CALL(remove, -1, true, parent, first, last, initiator);
}
int32_t Doc_CallObserverSlot(DocObserver* observer, intptr_t a, intptr_t b) {
  OBSERVER_CALL(styleRequest, -1, false, a, b);
}
int32_t Doc_ObserverBeforeAttr(DocObserver* observer, ArenaHandle element, const void* entryOrName, uint32_t* bits) {
  // A missing slot answers -10 here, not the -1 of the edit wrappers, and leaves *bits unwritten.
  OBSERVER_CALL(beforeAttr, -10, false, element, entryOrName, bits);
}
int32_t Doc_ObserverAttrChanged(DocObserver* observer, ArenaHandle element, const NameRef* name, const char* value,
                                int32_t length, const InitiatorInfo* initiator) {
  OBSERVER_CALL(attrChanged, 0, false, element, name, value, length, initiator);
}
int32_t Doc_ObserverIsContext(DocObserver* observer, ArenaHandle node, uint32_t recordFlags) {
  OBSERVER_CALL(isContext, 0, false, node, recordFlags);
}
int32_t Doc_ObserverIsRelatedEx(DocObserver* observer, ArenaHandle node) {
  OBSERVER_CALL(isRelatedEx, 0, false, node);
}
int32_t Doc_ObserverIsRelated(DocObserver* observer, ArenaHandle node) { OBSERVER_CALL(isRelated, 0, false, node); }
int32_t Doc_ObserverNodeCreated(DocObserver* observer, ArenaHandle node) {
  OBSERVER_CALL(nodeCreated, 0, false, node);
}

#undef OBSERVER_CALL

// Takes the record, not the observer, so a node removed from a document the observer is not
// attached to goes unreported. The slot's answer is ignored: the removal cannot be refused at this
// point.
void Doc_ObserverNodeRemoved(DocumentRecord* record, ArenaHandle node) {
  DocObserver* observer = Doc_RecordObserver(record);
  if (observer && observer->handler->nodeRemoved) observer->handler->nodeRemoved(observer, node);
}

namespace {
// Goes straight to the layout hook and never asks the handler. The shift argument has two
// meanings: the value given by the caller for a replacement, and the old offset when append is 1.
int32_t TextUpdate(DocObserver* observer, ArenaHandle node, uint32_t offset, uint32_t length, int32_t shift,
                   int32_t append) {
  if (!observer || !observer->layout || !g_render || !g_render->textUpdate) return 0;
  const int32_t kind = Doc_NodeKind(observer->tree, node);
  if (kind != DOC_KIND_TEXT && kind != DOC_KIND_CDATA) return 0;
  return g_render->textUpdate(observer->layout, observer->tree, node, offset, length, shift, append);
}
}  // namespace

int32_t Doc_ObserverTextReplaced(DocObserver* observer, ArenaHandle node, uint32_t offset, uint32_t length,
                                 int32_t shift) {
  return TextUpdate(observer, node, offset, length, shift, 0);
}

int32_t Doc_ObserverTextAppended(DocObserver* observer, ArenaHandle node, uint32_t offset, uint32_t length,
                                 uint32_t oldOffset) {
  return TextUpdate(observer, node, offset, length, static_cast<int32_t>(oldOffset), 1);
}

// ---- Render items ----

namespace {
// The layout node of an element or of the root (made when make is 1): 1 with *box (0 for nodes
// that take none), 0 when it could not be made.
int32_t BoxOf(DocObserver* observer, ArenaHandle node, bool make, ArenaHandle* box) {
  *box = 0;
  DocTree* tree = observer->tree;
  if (node == tree->root) {
    // The root's layout node is made at attach, so it is only looked up here, whatever make says.
    if (g_render->rootElementNode) *box = g_render->rootElementNode(observer->layout);
    return 1;
  }
  if (Doc_NodeKind(tree, node) != DOC_KIND_ELEMENT) return 1;
  *box = Doc_ElementPayload(tree, node)->renderItem;
  if (*box || !make) return 1;
  // A missing hook counts as a node that takes no box, which is success with *box at 0, not a
  // failure.
  if (!g_render->newElementNode) return 1;
  const ArenaHandle made = g_render->newElementNode(observer->layout, tree, node);
  if (!made) return 0;
  Doc_ElementPayload(tree, node)->renderItem = made;  // resolved again: the layout may have allocated
  *box = made;
  return 1;
}

// Finds the node's box, then its item. An answer of 1 does not promise an item: without an
// observer, a layout or a box it is 1 with *item null. An answer of 0 means that something asked
// for could not be made.
int32_t RenderItem(DocumentRecord* record, ArenaHandle node, bool make, DocItemStore** store, DocItem** item) {
  *store = nullptr;
  *item = nullptr;
  DocObserver* observer = Doc_RecordObserver(record);
  if (!observer || !observer->layout || !g_render) return 1;
  // Only elements and the root take render items.
  if (node != observer->tree->root && Doc_NodeKind(observer->tree, node) != DOC_KIND_ELEMENT) return 1;
  // The store is handed out before the box is looked up, so a caller can get a store together with
  // a null item.
  if (g_render->itemStore) *store = g_render->itemStore(observer->frame);
  ArenaHandle box = 0;
  if (!BoxOf(observer, node, make, &box)) return 0;
  if (!box || !g_render->boxItem) return 1;
  *item = g_render->boxItem(*store, observer->layout, box, make ? 1 : 0);
  // A null item is a failure only when one was to be made; a plain lookup that finds nothing
  // answers 1.
  return *item || !make ? 1 : 0;
}
}  // namespace

int32_t Doc_GetRenderItem(DocumentRecord* record, ArenaHandle node, DocItemStore** store, DocItem** item) {
  return RenderItem(record, node, true, store, item);
}

void Doc_GetRenderItemEx(DocumentRecord* record, ArenaHandle node, DocItemStore** store, DocItem** item) {
  // The answer can be dropped: with make false neither the box nor the item step can fail.
  RenderItem(record, node, false, store, item);
}

// ---- Relations during a markup setter ----

namespace {
bool RelatedToFragment(DocumentRecord* record, ArenaHandle node) {
  const ArenaHandle target = record->fragment.target;
  if (!target || !node) return false;
  DocTree* tree = &record->tree;
  // Tested in both directions, so ancestors of the target count as well as its descendants, while
  // a sibling of the target does not.
  return Node_Contains(tree, target, node) || Node_Contains(tree, node, target);
}
}  // namespace

int32_t Doc_IsRelatedToMarked(DocumentRecord* record, ArenaHandle node) {
  if (record->flags & DOC_FRAGMENT) {
    if (RelatedToFragment(record, node)) return 1;
  }
  // A node unrelated to the running fragment is not answered with 0 yet; the presentation may
  // still know a relation of its own.
  DocObserver* observer = Doc_RecordObserver(record);
  return observer ? Doc_ObserverIsRelated(observer, node) : 0;
}

int32_t Doc_IsRelatedToMarkedEx(DocumentRecord* record, ArenaHandle node) {
  if (record->flags & DOC_FRAGMENT) {
    if (RelatedToFragment(record, node)) return 1;
  }
  DocObserver* observer = Doc_RecordObserver(record);
  return observer ? Doc_ObserverIsRelatedEx(observer, node) : 0;
}

int32_t Doc_IsFragmentContext(DocumentRecord* record, intptr_t node) {
  // The context is compared as a full word, before the narrowing to a handle that the slot call
  // below needs.
  if ((record->flags & DOC_FRAGMENT) && record->fragment.context == node) return 1;
  DocObserver* observer = Doc_RecordObserver(record);
  return observer ? Doc_ObserverIsContext(observer, static_cast<ArenaHandle>(node), record->flags) : 0;
}
