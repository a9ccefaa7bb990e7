// A window's session history (history_list.h).
#include "browser/history_list.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/load_variants.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_handle.h"
#include "net/post_body.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"
#include "style/html_doc_forms.h"
#include "urlmime/url.h"

namespace {

// Request flags the history reads or sets.
constexpr uint32_t RF_KEPT = 0xFFF000;
// The bits from here through RF_SILENT lie inside RF_KEPT (0xFFF000), so a page state carries them
// over when CaptureNode masks the load's request flags.
constexpr uint32_t RF_FRAGMENT_STAY = 0x2000;
constexpr uint32_t RF_BACK = 0x4000;
constexpr uint32_t RF_FORWARD = 0x8000;
constexpr uint32_t RF_REPLACE = 0x10000;
constexpr uint32_t RF_RESTORE = 0x20000;
constexpr uint32_t RF_SCRIPTS_OFF = 0x40000;
constexpr uint32_t RF_SILENT = 0x100000;
// These two bits, like RF_REPLACE_NEXT, lie above RF_KEPT, so a page state never stores them.
// Hist_LoadNode has to take the privacy bits from the flags of the go itself.
constexpr uint32_t RF_PRIVACY = 0x4000000 | 0x2000000;
constexpr uint32_t RF_REPLACE_NEXT = 0x8000000;
constexpr int32_t STOP_FOR_LOAD = 0x80000;
constexpr int32_t NOTIFY_SCOPE_WINDOW = 1;  // the notification concerns a window

// ---- Records ----

template <typename T>
T* Rec(HistoryList* list, ArenaHandle handle) {
  // Handle 0 is the null record and ends each chain. Functions here resolve a handle again after a
  // call that may allocate on the heap instead of holding the payload pointer across it; keep to
  // that when adding code.
  return handle != 0 ? static_cast<T*>(Arena_HeapPayload(&list->heap, handle)) : nullptr;
}
HistoryEntry* Entry(HistoryList* list, ArenaHandle h) { return Rec<HistoryEntry>(list, h); }
FrameStateNode* Node(HistoryList* list, ArenaHandle h) { return Rec<FrameStateNode>(list, h); }
PageState* Page(HistoryList* list, ArenaHandle h) { return Rec<PageState>(list, h); }

// A zeroed record of the type, or 0 when memory runs out.
template <typename T>
ArenaHandle NewRecord(HistoryList* list) {
  void* address = nullptr;
  const ArenaHandle h = Arena_HeapAlloc(&list->heap, static_cast<int32_t>(sizeof(T)), &address);
  // The zero fill matters: links of 0 end a chain, and null atoms and handles tell the capture
  // code that a field is still to be filled.
  if (h != 0) std::memset(address, 0, sizeof(T));
  return h;
}

// A new node starts live, meaning it stands for what its frame shows now, so Hist_WalkNodes will
// not load it. Hist_MarkSubtree takes the flag away when the node is left.
ArenaHandle NewNode(HistoryList* list) {
  const ArenaHandle h = NewRecord<FrameStateNode>(list);
  if (h != 0) Node(list, h)->flags = HNODE_NODE | HNODE_LIVE;
  return h;
}

// The host callback gets the entry count along with the code: 0 after the list or its frames
// changed, 1 around a go.
void Notify(HistoryList* list, int32_t code) {
  if (list->settings != nullptr && list->settings->notify != nullptr) list->settings->notify(list, code, list->count);
}

void ReleaseAtom(Atom atom) {
  if (atom != nullptr) Atom_Release(atom);
}
void FreeText(MemHandle text) {
  if (text != nullptr) Mem_FreeHandle(text);
}

// ---- Frame order: a frame's history children are its nearest descendants that are not nested
// framesets (a nested frameset has no document of its own; its children stand in its place). ----

FrameRecord* Hist_NextSiblingFrame(FrameRecord* frame);

// A nested frameset is searched in place, and one without usable children is passed over. With
// children A, F (nested frameset holding B and C) and D, the first child is A; were A absent, it
// would be B, found inside F.
FrameRecord* Hist_FirstChildFrame(FrameRecord* frame) {
  for (FrameRecord* c = frame != nullptr ? frame->firstChild : nullptr; c != nullptr; c = c->nextSibling) {
    if ((c->flags & FRAME_NESTED_FRAMESET) == 0) return c;
    if (FrameRecord* inner = Hist_FirstChildFrame(c)) return inner;
  }
  return nullptr;
}

// Climbs out of nested framesets when a level runs out. In the order A, F(B, C), D the successor
// of A is B and that of B is C; C has no sibling, so the walk goes up to F and finds D. After D
// the parent is no nested frameset, and the answer is null.
FrameRecord* Hist_NextSiblingFrame(FrameRecord* frame) {
  for (FrameRecord* f = frame; f != nullptr; f = f->parent) {
    for (FrameRecord* s = f->nextSibling; s != nullptr; s = s->nextSibling) {
      if ((s->flags & FRAME_NESTED_FRAMESET) == 0) return s;
      if (FrameRecord* inner = Hist_FirstChildFrame(s)) return inner;
    }
    if (f->parent == nullptr || (f->parent->flags & FRAME_NESTED_FRAMESET) == 0) return nullptr;
  }
  return nullptr;
}

// A bound frame is read only while it is still one of the window's frames: a frame that went away
// without passing through Hist_FrameRemoved leaves a stale binding behind.
bool InWindow(HistoryList* list, FrameRecord* frame) {
  // The frame argument is compared by address and never read, since it may point at a record that
  // is gone.
  FrameRecord* top = list->window != nullptr ? list->window->topFrame : nullptr;
  for (FrameRecord* f = top; f != nullptr; f = Frm_NextInTree(top, f))
    if (f == frame) return true;
  return false;
}

// The node of the subtree (node, its descendants and its following siblings) bound to the frame.
ArenaHandle Hist_FindFrameNode(HistoryList* list, ArenaHandle node, const FrameRecord* frame) {
  // Each node is tested before its children, and its children before its next sibling. A null
  // frame finds nothing; without that check it would match the first node whose binding was
  // cleared.
  for (; node != 0 && frame != nullptr; node = Node(list, node)->nextSibling) {
    const FrameStateNode* n = Node(list, node);
    if (n->frame == frame) return node;
    if (const ArenaHandle inner = Hist_FindFrameNode(list, n->firstChild, frame)) return inner;
  }
  return 0;
}

// Gives 0 when the list has no current entry or the current tree has no node bound to the frame.
// Bindings live in the frame field, so the result depends on CaptureNode, Hist_BindChildFrames or
// a move having set it.
ArenaHandle CurrentNode(HistoryList* list, const FrameRecord* frame) {
  const HistoryEntry* e = Entry(list, list->current);
  return e != nullptr ? Hist_FindFrameNode(list, e->root, frame) : 0;
}

// The node standing where the wanted frame stands, walking the nodes and the live frames side by side.
ArenaHandle Hist_FindNodeByPosition(HistoryList* list, ArenaHandle node, FrameRecord* frame, const FrameRecord* wanted) {
  // Bindings play no part here: the second child node of the root answers for the second history
  // child of the top frame. The walk ends when either side runs out, so extra nodes or extra
  // frames stay unmatched.
  for (; node != 0 && frame != nullptr; node = Node(list, node)->nextSibling, frame = Hist_NextSiblingFrame(frame)) {
    if (frame == wanted) return node;
    if (const ArenaHandle inner = Hist_FindNodeByPosition(list, Node(list, node)->firstChild, Hist_FirstChildFrame(frame), wanted))
      return inner;
  }
  return 0;
}

// ---- Freeing ----

void FreeOptions(HistoryList* list, ArenaHandle option) {
  while (option != 0) {
    // The link is read before the record is freed, as in the other chain walks below.
    const ArenaHandle next = Rec<OptionState>(list, option)->next;
    Arena_HeapFree(&list->heap, option);
    option = next;
  }
}

bool IsTextKind(int32_t kind) {
  return kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_FILE || kind == FORM_KIND_TEXTAREA;
}

// Releases what a control state keeps for its kind.
void ClearControlValue(HistoryList* list, SavedControlState* c) {
  // The value field is a text handle, an option chain or a plain checked state depending on the
  // kind. This must therefore run while the kind still describes the stored value.
  if (IsTextKind(c->kind)) FreeText(reinterpret_cast<MemHandle>(c->value));
  if (c->kind == FORM_KIND_SELECT) FreeOptions(list, static_cast<ArenaHandle>(c->value));
  c->value = 0;
  c->word = 0;
}

void FreeControls(HistoryList* list, ArenaHandle control) {
  while (control != 0) {
    SavedControlState* c = Rec<SavedControlState>(list, control);
    const ArenaHandle next = c->next;
    ClearControlValue(list, c);
    Arena_HeapFree(&list->heap, control);
    control = next;
  }
}

void FreeFormChain(HistoryList* list, ArenaHandle form) {
  while (form != 0) {
    FormState* f = Rec<FormState>(list, form);
    const ArenaHandle next = f->next;
    FreeControls(list, f->firstControl);
    Arena_HeapFree(&list->heap, form);
    form = next;
  }
}

void Hist_FreeForms(HistoryList* list, ArenaHandle page) {
  PageState* p = Page(list, page);
  if (p == nullptr) return;
  const ArenaHandle forms = p->firstForm;
  // The chain is detached from the page and the fresh flag dropped before anything is freed, so
  // the page state never points at freed forms.
  p->firstForm = 0;
  p->flags &= ~HPAGE_FORMS_FRESH;
  FreeFormChain(list, forms);
}

// Gives back the references the page state took on its atoms and its post body, then the record.
// The page state is looked up again after its forms are freed.
void Hist_ClearPageState(HistoryList* list, ArenaHandle page) {
  if (page == 0) return;
  Hist_FreeForms(list, page);
  PageState* p = Page(list, page);
  ReleaseAtom(p->url);
  ReleaseAtom(p->fragment);
  ReleaseAtom(p->referrer);
  if (p->body != nullptr) Fenc_ReleasePostBody(p->body);
  Arena_HeapFree(&list->heap, page);
}

// Frees one node: its page state and its name (its children are the caller's).
void Hist_FreeNode(HistoryList* list, ArenaHandle node) {
  FrameStateNode* n = Node(list, node);
  const ArenaHandle page = n->pageState;
  ReleaseAtom(n->name);
  Hist_ClearPageState(list, page);
  Arena_HeapFree(&list->heap, node);
}

// Frees the node, its descendants and its following siblings, each after its children.
void FreeNodes(HistoryList* list, ArenaHandle node) {
  while (node != 0) {
    FrameStateNode* n = Node(list, node);
    // Both links are read first, because the node's record is gone by the time they are needed.
    // Recursion goes down the children only; siblings are handled by the loop.
    const ArenaHandle next = n->nextSibling, child = n->firstChild;
    FreeNodes(list, child);
    Hist_FreeNode(list, node);
    node = next;
  }
}

// Frees the entry and gives its next (newer) entry; the links of its neighbours are the caller's.
ArenaHandle Hist_FreeEntry(HistoryList* list, ArenaHandle entry) {
  HistoryEntry* e = Entry(list, entry);
  const ArenaHandle next = e->next, root = e->root;
  // Loads the window queued for the entry's go are withdrawn with it.
  if (list->browser != nullptr && list->window != nullptr)
    Brw_CancelNavigations(list->browser, list->window, nullptr, static_cast<intptr_t>(entry));
  // The entry is resolved again after the call out to the browser, which takes its handle as the
  // navigation number to cancel.
  e = Entry(list, entry);
  ReleaseAtom(e->url);
  ReleaseAtom(e->fragment);
  FreeText(e->caption);
  FreeNodes(list, root);
  Arena_HeapFree(&list->heap, entry);
  // A pending go to this entry ends here. A target left standing would make Hist_Go refuse every
  // later request and could match a new record that reuses the handle.
  if (list->pendingTarget == entry) list->pendingTarget = 0;
  return next;
}

// A host hook may take over the freeing. It has to return the next entry as Hist_FreeEntry does,
// since Hist_AddEntry and Hist_DropOldest continue from that result.
ArenaHandle DropEntry(HistoryList* list, ArenaHandle entry) {
  if (list->settings != nullptr && list->settings->dropEntry != nullptr) return list->settings->dropEntry(list, entry);
  return Hist_FreeEntry(list, entry);
}

// ---- Moving the frame-state tree between entries ----

// Every node and page state of the subtree loses its live flag and its frame; with forget the page
// states forget their passwords.
void Hist_ForgetPasswords(HistoryList* list, ArenaHandle page) {
  PageState* p = Page(list, page);
  // Clearing the fresh flag makes Hist_RestoreControl refuse password controls of this page. The
  // other kinds are still restored.
  p->flags &= ~HPAGE_FORMS_FRESH;
  for (ArenaHandle f = p->firstForm; f != 0; f = Rec<FormState>(list, f)->next) {
    for (ArenaHandle c = Rec<FormState>(list, f)->firstControl; c != 0;) {
      SavedControlState* control = Rec<SavedControlState>(list, c);
      if (control->kind == FORM_KIND_PASSWORD) {
        FreeText(reinterpret_cast<MemHandle>(control->value));
        // The control record itself stays in the chain with a zero value, because controls are
        // found by position and removing one would shift those after it.
        control->value = 0;
      }
      c = control->next;
    }
  }
}

void MarkChain(HistoryList* list, ArenaHandle node, bool forget);

// The node and its descendants (not its siblings) lose the live flag and their frames.
void Hist_MarkSubtree(HistoryList* list, ArenaHandle node, bool forget) {
  FrameStateNode* n = Node(list, node);
  n->flags &= ~HNODE_LIVE;
  // The binding goes with the live flag: a node that has been left must not be found by
  // Hist_FindFrameNode, since the frame now belongs to the node that replaced it.
  n->frame = nullptr;
  if (n->pageState != 0) {
    // Page states use the same live bit as nodes.
    Page(list, n->pageState)->flags &= ~HNODE_LIVE;
    if (forget) Hist_ForgetPasswords(list, n->pageState);
  }
  MarkChain(list, Node(list, node)->firstChild, forget);
}

// The same for the node's following siblings too.
void MarkChain(HistoryList* list, ArenaHandle node, bool forget) {
  for (; node != 0; node = Node(list, node)->nextSibling) Hist_MarkSubtree(list, node, forget);
}

// Only the current entry owns the full tree; another entry keeps just the subtree that differs
// (root) and the place where it belongs (splitNode). A move swaps the contents of those two
// records and then trades the roots. With from root 1, split 0 and to root 7, split 3, records 3
// and 7 swap contents; to ends with root 1, split 0, and from with root 7, split 3. The reverse
// move restores the old arrangement.
void Hist_MoveFrameState(HistoryList* list, ArenaHandle from, ArenaHandle to, bool forget) {
  HistoryEntry* t = Entry(list, to);
  const ArenaHandle s = t->splitNode, r = t->root;
  // Without a split node or root there is nothing to swap. Hist_Step still advances past such an
  // entry.
  if (s == 0 || r == 0 || s == r) return;
  FrameStateNode* sn = Node(list, s);
  FrameStateNode* rn = Node(list, r);
  // The stored subtree lost its frame when it was left. It takes the frame of the place it moves
  // into before the swap, so the incoming node can be found by that frame.
  rn->frame = sn->frame;
  const FrameStateNode held = *sn;
  *sn = *rn;
  // Sibling links belong to the place, not to the contents, so each record keeps its own. Children
  // travel with the contents because firstChild is swapped.
  sn->nextSibling = held.nextSibling;
  const ArenaHandle rSibling = rn->nextSibling;
  *rn = held;
  rn->nextSibling = rSibling;
  HistoryEntry* f = Entry(list, from);
  t = Entry(list, to);
  // The split node and root of the entry being left pass to the one reached, which becomes the
  // owner of the full tree.
  const ArenaHandle fromSplit = f->splitNode, fromRoot = f->root;
  f->splitNode = s;
  f->root = r;
  f->fullTree = 0;
  t->splitNode = fromSplit;
  t->root = fromRoot;
  t->fullTree = 1;
  // Record r now holds what was just left. It loses its live flags and bindings, and with forget
  // its passwords too.
  Hist_MarkSubtree(list, r, forget);
}

// Moves the current entry toward the offset one entry at a time; the entry reached.
ArenaHandle Hist_Step(HistoryList* list, int32_t offset, bool forget) {
  // Entries must be crossed one by one because each stores its difference against a neighbour, so
  // a direct jump would put a subtree in the wrong tree. An offset past either end stops at the
  // last entry reached; callers that must return measure the way with Hist_Distance.
  ArenaHandle at = list->current;
  while (at != 0 && offset != 0) {
    const HistoryEntry* e = Entry(list, at);
    const ArenaHandle to = offset > 0 ? e->next : e->previous;
    if (to == 0) break;
    Hist_MoveFrameState(list, at, to, forget);
    at = to;
    // The current entry is updated at every step, so it always names the entry that owns the full
    // tree.
    list->current = at;
    offset += offset > 0 ? -1 : 1;
  }
  return at;
}

int32_t IndexOf(HistoryList* list, ArenaHandle entry) {
  int32_t i = 0;
  for (ArenaHandle e = list->first; e != 0; e = Entry(list, e)->next, ++i)
    if (e == entry) return i;
  return -1;
}

// The signed number of steps from a to b: from position 4 to position 1 it is -3. Equal, null or
// unlisted entries give 0, which Hist_Step treats as no move.
int32_t Hist_Distance(HistoryList* list, ArenaHandle a, ArenaHandle b) {
  if (a == 0 || b == 0 || a == b) return 0;
  const int32_t ia = IndexOf(list, a), ib = IndexOf(list, b);
  return ia < 0 || ib < 0 ? 0 : ib - ia;
}

// ---- Removing entries ----

void Hist_Unlink(HistoryList* list, ArenaHandle entry) {
  HistoryEntry* e = Entry(list, entry);
  const ArenaHandle previous = e->previous, next = e->next;
  // The entry's own links are cleared as well, so freeing it afterwards returns 0 as its next
  // entry. A caller that walks on must read the link beforehand. The count and the current entry
  // are left to the caller.
  e->previous = e->next = 0;
  if (previous != 0) Entry(list, previous)->next = next;
  else list->first = next;
  if (next != 0) Entry(list, next)->previous = previous;
}

// Compares handles over a whole chain with all its descendants, so it also answers for nodes deep
// inside the tree.
bool NodeInTree(HistoryList* list, ArenaHandle tree, ArenaHandle wanted) {
  for (ArenaHandle n = tree; n != 0; n = Node(list, n)->nextSibling) {
    if (n == wanted) return true;
    if (NodeInTree(list, Node(list, n)->firstChild, wanted)) return true;
  }
  return false;
}

// Marks the entry at `from` when its split node lies in the tree of a marked entry between it and
// the pruned entry (walking toward the pruned one with `toward`).
void MarkDependents(HistoryList* list, ArenaHandle pruned, bool older) {
  // An entry whose split node sits in a tree about to be freed would keep a dangling handle, so it
  // has to go too. The walk starts next to the pruned entry and moves outward, so marks spread:
  // with A, B, P and P pruned, B is marked if it splits in P's tree, and then A if it splits in
  // B's.
  ArenaHandle v = older ? Entry(list, pruned)->previous : Entry(list, pruned)->next;
  for (; v != 0; v = older ? Entry(list, v)->previous : Entry(list, v)->next) {
    const ArenaHandle split = Entry(list, v)->splitNode;
    // The current entry is never marked; it stays whatever is pruned around it.
    if (split == 0 || v == list->current) continue;
    for (ArenaHandle w = older ? Entry(list, v)->next : Entry(list, v)->previous; w != 0;
         w = older ? Entry(list, w)->next : Entry(list, w)->previous) {
      if ((Entry(list, w)->marks & 1) != 0 && NodeInTree(list, Entry(list, w)->root, split)) {
        Entry(list, v)->marks |= 1;
        break;
      }
      if (w == pruned) break;
    }
  }
}

void Hist_Prune(HistoryList* list, ArenaHandle entry) {
  // The current entry owns the full tree, so it cannot be pruned. Callers first move to another
  // entry.
  if (entry == 0 || entry == list->current) return;
  HistoryEntry* e = Entry(list, entry);
  const FrameStateNode* root = Node(list, e->root);
  // Pruning needs a reason: either the list-wide request or the leave flag on the entry's root
  // node. The flag is set on the node of the document being left, and Hist_MoveFrameState makes
  // that node the root of the entry left behind.
  if ((list->flags & HIST_PRUNE_ALL) == 0 && (root == nullptr || (root->flags & HNODE_LEAVE) == 0)) return;
  e->marks |= 1;
  // The search for dependents is skipped when the root has no children. Otherwise both the older
  // and the newer side are searched.
  if (root != nullptr && root->firstChild != 0) {
    MarkDependents(list, entry, true);
    MarkDependents(list, entry, false);
  }
  for (ArenaHandle v = list->first; v != 0;) {
    // The next entry is read before unlinking, which clears the links of the entry removed.
    const ArenaHandle next = Entry(list, v)->next;
    if ((Entry(list, v)->marks & 1) != 0 && v != list->current) {
      Hist_Unlink(list, v);
      DropEntry(list, v);
      list->count--;
    }
    v = next;
  }
  list->flags &= ~HIST_PRUNE_ALL;
}

int32_t Hist_DropOldest(HistoryList* list) {
  const ArenaHandle first = list->first;
  if (first == 0) return 0;
  // When the oldest entry is the current one, the list is left without a current entry, even if
  // newer entries remain.
  if (first == list->current) list->current = 0;
  const ArenaHandle next = DropEntry(list, first);
  list->first = next;
  if (next != 0) Entry(list, next)->previous = 0;
  else list->current = 0;
  list->count--;
  // The result tells whether an entry was dropped, which lets callers empty the list with a plain
  // loop that ends at 0.
  return 1;
}

// ---- Capturing ----

struct CaptureState {
  int32_t kept;      // bytes of text values kept so far
  bool noticed;      // the over-budget notice was posted
};

// The chain record after `previous` (or the first, read from the head slot), made when missing.
template <typename T, typename Owner>
ArenaHandle NextInChain(HistoryList* list, ArenaHandle owner, ArenaHandle Owner::*head, ArenaHandle previous) {
  // Records from an earlier capture are reused in order, so capturing the same page again
  // allocates only for forms or controls that were added. Handles are resolved anew after the
  // allocation.
  ArenaHandle h = previous != 0 ? Rec<T>(list, previous)->next : Rec<Owner>(list, owner)->*head;
  if (h != 0) return h;
  h = NewRecord<T>(list);
  if (h == 0) return 0;
  if (previous != 0) Rec<T>(list, previous)->next = h;
  else Rec<Owner>(list, owner)->*head = h;
  return h;
}

// The options of a select in document order (a depth-first walk of its subtree).
template <typename Fn>
void EachOption(FormStore* store, ArenaHandle select, Fn fn) {
  // Options inside nested groups are reached too. When a branch is used up, the walk climbs until
  // a node has a next sibling, and it stops on arriving at the select itself so that it never
  // leaves the subtree.
  ArenaHandle n = Tree_GetNode(&store->tree, select)->firstChild;
  while (n != 0) {
    const FormControlRecord* r = Fmod_Control(store, n);
    if (r != nullptr && r->kind == FORM_KIND_OPTION) fn(n);
    const TreeNode* t = Tree_GetNode(&store->tree, n);
    if (t->firstChild != 0) {
      n = t->firstChild;
      continue;
    }
    while (n != 0 && n != select && Tree_GetNode(&store->tree, n)->nextSibling == 0) n = Tree_GetNode(&store->tree, n)->parent;
    if (n == 0 || n == select) break;
    n = Tree_GetNode(&store->tree, n)->nextSibling;
  }
}

// The chain of option states hangs off the control state's value, one record per option in
// document order. Existing records are overwritten: with five saved and three options present, the
// first three are updated and the last two freed.
int32_t Hist_CaptureOption(HistoryList* list, FormStore* store, ArenaHandle select, ArenaHandle controlState) {
  ArenaHandle previous = 0;
  int32_t ok = 1;
  EachOption(store, select, [&](ArenaHandle option) {
    // The walk has no early exit, so after a failed allocation the remaining options are passed
    // over here.
    if (!ok) return;
    ArenaHandle h = previous != 0 ? Rec<OptionState>(list, previous)->next
                                  : static_cast<ArenaHandle>(Rec<SavedControlState>(list, controlState)->value);
    if (h == 0) {
      h = NewRecord<OptionState>(list);
      if (h == 0) {
        ok = 0;
        return;
      }
      if (previous != 0) Rec<OptionState>(list, previous)->next = h;
      else Rec<SavedControlState>(list, controlState)->value = static_cast<intptr_t>(h);
    }
    int32_t selected = 0;
    Fmod_GetOptionSelected(store, option, &selected, FMOD_VALUE_CURRENT);
    Rec<OptionState>(list, h)->selected = selected;
    previous = h;
  });
  if (!ok) return 0;
  // Options beyond the select's present ones go.
  OptionState* last = previous != 0 ? Rec<OptionState>(list, previous) : nullptr;
  SavedControlState* c = Rec<SavedControlState>(list, controlState);
  // A select with no options leaves previous at 0, and then the whole old chain is the surplus.
  const ArenaHandle rest = last != nullptr ? last->next : static_cast<ArenaHandle>(c->value);
  if (last != nullptr) last->next = 0;
  else c->value = 0;
  FreeOptions(list, rest);
  return 1;
}

// The control's current text as a new handle (the host control's when it has one).
MemHandle ControlText(FormStore* store, ArenaHandle control) {
  // The caller owns the handle returned. A failed or empty answer from the form model falls back
  // to a copy of the record's value, and a control with no value gives an empty text.
  MemHandle text = nullptr;
  if (Fmod_GetControlText(store, control, FMOD_VALUE_CURRENT, &text) == 0 && text != nullptr) return text;
  const FormControlRecord* r = Fmod_Control(store, control);
  return r != nullptr && r->value != nullptr ? Str_DupHandle(r->value) : Str_NewHandle("", 0, 0);
}

// Gives the control state the control's kind, releasing a value kept for another kind.
void Hist_SetControlKind(HistoryList* list, SavedControlState* c, int32_t kind) {
  if (c->kind == kind) return;
  // The old value is released under the old kind. Changing the kind first would, for example,
  // treat an option handle as a text handle.
  ClearControlValue(list, c);
  c->kind = kind;
}

int32_t CaptureControl(HistoryList* list, FormStore* store, ArenaHandle control, ArenaHandle state,
                       CaptureState* capture) {
  const FormControlRecord* r = Fmod_Control(store, control);
  const int32_t kind = static_cast<int32_t>(r->kind);
  // This comes before any value is stored, since a reused record may hold a value of another kind
  // when the page's controls have changed.
  Hist_SetControlKind(list, Rec<SavedControlState>(list, state), kind);
  SavedControlState* c = Rec<SavedControlState>(list, state);
  if (kind == FORM_KIND_CHECKBOX || kind == FORM_KIND_RADIO) {
    int32_t checked = 0;
    Fmod_GetChecked(store, control, &checked, FMOD_VALUE_CURRENT);
    Rec<SavedControlState>(list, state)->value = checked;
    return 1;
  }
  if (kind == FORM_KIND_SELECT) return Hist_CaptureOption(list, store, control, state);
  // Other kinds save nothing but their kind. Their record still counts, so the controls after them
  // keep their positions.
  if (!IsTextKind(kind)) return 1;
  MemHandle text = ControlText(store, control);
  if (text == nullptr) return 0;
  c = Rec<SavedControlState>(list, state);
  // The previous text is freed before the budget is checked, so a control that no longer fits ends
  // with no text instead of an outdated one.
  FreeText(reinterpret_cast<MemHandle>(c->value));
  c->value = 0;
  c->word = 0;
  const int32_t length = Str_HandleLength(text);
  const int32_t budget = list->settings != nullptr ? list->settings->formBudget : -1;
  // A budget below 1 means no limit. With a budget of 100 and 80 kept, a text of 30 is dropped
  // because 110 exceeds it, while a later one of 15 still fits and brings the sum to 95. Dropping
  // a text is not a failure, and the notice is posted once per capture.
  if (budget >= 1 && budget < capture->kept + length) {
    Mem_FreeHandle(text);
    if (!capture->noticed) {
      capture->noticed = true;
      Brw_PostNotify(list->browser, NOTIFY_SCOPE_WINDOW, list->window, NOTIFY_HISTORY, nullptr, 0);
    }
    return 1;
  }
  capture->kept += length;
  c->value = reinterpret_cast<intptr_t>(text);
  return 1;
}

int32_t Hist_CaptureForms(HistoryList* list, FrameRecord* frame, ArenaHandle page, CaptureState* capture) {
  FormStore* store = Fmod_FrameStore(frame);
  // A frame without a form store leaves the page's saved forms as they were.
  if (store == nullptr || store->root == 0) return 1;
  ArenaHandle previousForm = 0;
  for (ArenaHandle f = Tree_GetNode(&store->tree, store->root)->firstChild; f != 0;
       f = Tree_GetNode(&store->tree, f)->nextSibling) {
    // Forms and controls are matched by position alone: the third form state belongs to the third
    // form in the store. Hist_RestoreControl counts the same way, so neither side may skip an
    // item.
    const ArenaHandle formState = NextInChain<FormState, PageState>(list, page, &PageState::firstForm, previousForm);
    if (formState == 0) return 0;
    previousForm = formState;
    ArenaHandle previousControl = 0;
    for (ArenaHandle c = Tree_GetNode(&store->tree, f)->firstChild; c != 0; c = Tree_GetNode(&store->tree, c)->nextSibling) {
      ArenaHandle state = NextInChain<SavedControlState, FormState>(list, formState, &FormState::firstControl, previousControl);
      if (state == 0) return 0;
      previousControl = state;
      if (!CaptureControl(list, store, c, state, capture)) return 0;
    }
    // Controls the form no longer has go.
    FormState* fs = Rec<FormState>(list, formState);
    ArenaHandle rest;
    if (previousControl != 0) {
      rest = Rec<SavedControlState>(list, previousControl)->next;
      Rec<SavedControlState>(list, previousControl)->next = 0;
    } else {
      rest = fs->firstControl;
      fs->firstControl = 0;
    }
    // The surplus was cut off above before being freed, so the form's chain ends at its last
    // present control.
    FreeControls(list, rest);
  }
  ArenaHandle rest;
  if (previousForm != 0) {
    rest = Rec<FormState>(list, previousForm)->next;
    Rec<FormState>(list, previousForm)->next = 0;
  } else {
    rest = Page(list, page)->firstForm;
    Page(list, page)->firstForm = 0;
  }
  FreeFormChain(list, rest);
  // Set once the whole page has been captured. It marks the saved passwords as usable until the
  // entry is left for good or its forms are freed.
  Page(list, page)->flags |= HPAGE_FORMS_FRESH;
  return 1;
}

// A value of -1 means nothing is known. In restore[2] it keeps Hist_FrameShown from applying a
// view target that was never captured.
ArenaHandle NewPageState(HistoryList* list) {
  const ArenaHandle h = NewRecord<PageState>(list);
  if (h == 0) return 0;
  PageState* p = Page(list, h);
  p->flags = HNODE_LIVE;
  p->method = LOAD_METHOD_GET;
  p->charset = -1;
  p->fragmentCharset = -1;
  p->restore[2] = -1;
  p->contentType = -1;
  return h;
}

int32_t Hist_CaptureFrame(HistoryList* list, ArenaHandle* slot, FrameRecord* frame, bool skipForms, CaptureState* capture);

// Captures the frame into the node in the slot (made when the slot is empty).
int32_t CaptureNode(HistoryList* list, ArenaHandle node, FrameRecord* frame, bool skipForms, CaptureState* capture) {
  FrameStateNode* n = Node(list, node);
  n->flags |= HNODE_NODE;
  n->frame = frame;
  // Atoms are compared by pointer, and the old name is released only when it really changes.
  if (frame->name != nullptr && frame->name != n->name) {
    ReleaseAtom(n->name);
    n->name = Atom_Retain(frame->name);
  }
  if ((frame->flags & (FRAME_FRAMESET_HOLDER | FRAME_NESTED_FRAMESET | FRAME_HAS_INLINE_CHILDREN)) != 0)
    n->flags |= HNODE_HOLDER;
  else
    n->flags &= ~HNODE_HOLDER;
  LoadHandle* load = frame->currentLoad != nullptr ? frame->currentLoad : frame->pendingLoad;
  // A frame that has no load yet gets a node holding its name and place but no page state.
  // Hist_WalkNodes passes over such a node.
  if (load == nullptr) return 1;
  int32_t x = 0, y = 0, mode = 0;
  // The view keeps one position, which serves as both the view position and the restore position.
  View_GetPosition(&frame->view, &x, &y, &mode);
  n->position[0] = x;
  n->position[1] = y;
  n->position[2] = mode;
  ArenaHandle page = n->pageState;
  // The page state is created on the first capture and then updated. Address, fragment, referrer
  // and post body are filled once and kept, while method, flags, content type and positions are
  // taken afresh each time.
  if (page == 0) {
    page = NewPageState(list);
    if (page == 0) return 0;
    Node(list, node)->pageState = page;
  }
  LoadEntry* entry = Frm_LoadEntry(load);
  PageState* p = Page(list, page);
  p->method = entry != nullptr ? entry->method : LOAD_METHOD_GET;
  if (p->url == nullptr && entry != nullptr && entry->url != nullptr) {
    p->url = Atom_Retain(entry->url);
    p->charset = load->charset;
  }
  if (p->fragment == nullptr && load->fragment != nullptr) {
    const Atom fragment = Atom_InternHandle(load->fragment);
    if (fragment == nullptr) return 0;
    // Interning comes between the lookup and the store, so the page state is resolved again.
    p = Page(list, page);
    p->fragment = fragment;
    p->fragmentCharset = load->fragmentCharset;
  }
  if (p->referrer == nullptr && load->referrer != nullptr) p->referrer = Atom_Retain(load->referrer);
  p->requestFlags = load->requestFlags & RF_KEPT;
  // The load that shows it again is told the same type; its own response would type it otherwise.
  p->contentType = load->mimeOverride;
  p->restore[0] = x;
  p->restore[1] = y;
  p->restore[2] = mode;
  if (p->method == LOAD_METHOD_POST && p->body == nullptr) {
    // A posted page without its body could not be loaded again as it was, so the capture fails.
    if (entry == nullptr || entry->body == nullptr) return 0;
    // The page state holds its own reference, which Hist_ClearPageState gives back.
    Fenc_RetainPostBody(entry->body);
    p->body = entry->body;
  }
  // Skipping forms also discards those saved earlier.
  if (skipForms) Hist_FreeForms(list, page);
  else if (!Hist_CaptureForms(list, frame, page, capture)) return 0;
  return 1;
}

int32_t Hist_CaptureFrame(HistoryList* list, ArenaHandle* slot, FrameRecord* frame, bool skipForms, CaptureState* capture) {
  // The end of the frames at this level: whatever nodes remain from an earlier capture stand for
  // frames that no longer exist, and they are freed with their descendants.
  if (frame == nullptr) {
    FreeNodes(list, *slot);
    *slot = 0;
    return 1;
  }
  if (*slot == 0) {
    *slot = NewNode(list);
    if (*slot == 0) return 0;
  }
  const ArenaHandle node = *slot;
  if (!CaptureNode(list, node, frame, skipForms, capture)) return 0;
  // The link is passed through a local variable, not by its address in the record, because
  // creating nodes below may move the record. It is written back even after a failure, so nodes
  // already made stay in the tree and are freed with it.
  ArenaHandle child = Node(list, node)->firstChild;
  const int32_t childOk = Hist_CaptureFrame(list, &child, Hist_FirstChildFrame(frame), skipForms, capture);
  Node(list, node)->firstChild = child;
  if (!childOk) return 0;
  // The top frame has no siblings in the history; any other frame's siblings follow it.
  FrameRecord* sibling = frame->parent != nullptr ? Hist_NextSiblingFrame(frame) : nullptr;
  ArenaHandle next = Node(list, node)->nextSibling;
  const int32_t siblingOk = Hist_CaptureFrame(list, &next, sibling, skipForms, capture);
  Node(list, node)->nextSibling = next;
  return siblingOk;
}

// Brings an entry up to date with the live window. It must be the current entry for a full
// capture, as the frames are matched against the full tree. With entryOnly just the address and
// caption are filled and the frame tree is left alone.
int32_t Hist_CaptureEntry(HistoryList* list, ArenaHandle entry, bool entryOnly, bool skipForms) {
  FrameRecord* top = list->window != nullptr ? list->window->topFrame : nullptr;
  if (top == nullptr || entry == 0) return 0;
  LoadHandle* load = top->currentLoad;
  HistoryEntry* e = Entry(list, entry);
  // Address and caption are filled in once; later captures keep what the entry already has.
  if (load != nullptr && e->url == nullptr && Frm_LoadUrl(load) != nullptr) {
    e->url = Atom_Retain(Frm_LoadUrl(load));
    e->urlCharset = load->charset;
    if (load->fragment != nullptr) {
      const Atom fragment = Atom_InternHandle(load->fragment);
      if (fragment == nullptr) return 0;
      e = Entry(list, entry);
      e->fragment = fragment;
      e->fragmentCharset = load->fragmentCharset;
    }
  }
  if (e->caption == nullptr && top->caption != nullptr) {
    const MemHandle caption = Str_DupHandle(top->caption);
    if (caption == nullptr) return 0;
    Entry(list, entry)->caption = caption;
  }
  // Captions are kept in UTF-8 whatever the document's charset (Frm_SetCaptionFromText).
  if (load != nullptr)
    Entry(list, entry)->captionCharset =
        (top->flags & FRAME_DOC_OPEN) != 0 && top->caption != nullptr ? CHARSET_UTF_8 : -1;
  if (entryOnly) return 1;
  CaptureState capture{0, false};
  // The root goes through a local variable for the same reason as the child links, and is stored
  // back whatever the outcome.
  ArenaHandle root = Entry(list, entry)->root;
  const int32_t ok = Hist_CaptureFrame(list, &root, top, skipForms, &capture);
  Entry(list, entry)->root = root;
  return ok;
}

// ---- Recording ----

ArenaHandle Hist_NewEntry(HistoryList* list) {
  const ArenaHandle h = NewRecord<HistoryEntry>(list);
  if (h == 0) return 0;
  const ArenaHandle root = NewNode(list);
  if (root == 0) {
    // An entry without a root node would be useless to the move code, so the half-made one is
    // given back.
    Arena_HeapFree(&list->heap, h);
    return 0;
  }
  HistoryEntry* e = Entry(list, h);
  e->urlCharset = e->fragmentCharset = e->captionCharset = -1;
  e->fullTree = 1;
  e->root = root;
  return h;
}

// Adds an entry after the current one and makes it current. Without replace, the newer entries are
// dropped first: with A, B, C, D and B current, C and D go, and the count runs 4, 2, 3. With
// replace they stay, and the new entry is inserted before them. The previous entry is removed only
// if Hist_Prune finds a reason.
int32_t Hist_AddEntry(HistoryList* list, FrameRecord* frame, bool replace) {
  const ArenaHandle previous = list->current;
  if (!replace && previous != 0) {
    ArenaHandle e = Entry(list, previous)->next;
    // The forward link is cut before the newer entries are freed; the loop lives on the next
    // handles that DropEntry returns.
    Entry(list, previous)->next = 0;
    while (e != 0) {
      e = DropEntry(list, e);
      list->count--;
    }
  }
  const ArenaHandle entry = Hist_NewEntry(list);
  if (entry == 0) return 0;
  if (previous != 0) {
    const ArenaHandle next = Entry(list, previous)->next;
    HistoryEntry* e = Entry(list, entry);
    e->previous = previous;
    e->next = next;
    if (next != 0) Entry(list, next)->previous = entry;
    Entry(list, previous)->next = entry;
  } else {
    list->first = entry;
  }
  list->current = entry;
  list->count++;
  if (previous != 0) {
    // The frame's node in the previous tree is where the two entries differ; a frame the previous
    // tree never saw changes the whole page.
    ArenaHandle split = Hist_FindFrameNode(list, Entry(list, previous)->root, frame);
    if (split == 0) split = Entry(list, previous)->root;
    // The new entry's root is a single bare node, and the split node says where in the old tree it
    // belongs. The move then puts it there and leaves the old subtree with the previous entry.
    Entry(list, entry)->splitNode = split;
    Hist_MoveFrameState(list, previous, entry, true);
    // This has to follow the move: only then is the document just left, with its leave flag, the
    // previous entry's root.
    Hist_Prune(list, previous);
  }
  // The node moved in has no page state, so this capture fills it from the new document. The
  // result reports the capture; the entry is in the list either way.
  return Hist_CaptureEntry(list, entry, false, false);
}

// A document served from a saved-response set cannot be fetched again by its address.
bool FromSavedSet(const LoadHandle* load) { return Req_HandleCacheIs(load, LOAD_GROUP_SAVED_SET) != 0; }

int32_t Hist_RecordLoad(HistoryList* list, FrameRecord* frame) {
  LoadHandle* load = frame->currentLoad;
  if (load == nullptr) return 0;
  bool replace = FromSavedSet(load) || (load->requestFlags & (RF_REPLACE | RF_RESTORE)) != 0;
  if (!replace) {
    const ArenaHandle node = CurrentNode(list, frame);
    if (node != 0) {
      FrameStateNode* n = Node(list, node);
      replace = (n->flags & HNODE_REPLACE_NEXT) != 0;
      // The node flag serves one load and is cleared when used, so the load after that adds an
      // ordinary entry.
      n->flags &= ~HNODE_REPLACE_NEXT;
    }
  }
  return Hist_AddEntry(list, frame, replace);
}

// ---- Before a frame switches documents ----

bool SameFragment(MemHandle a, MemHandle b) {
  // Two absent fragments are equal, but an absent one differs from one that is present, even if
  // that one is empty.
  if (a == nullptr || b == nullptr) return a == b;
  return Str_HandleEquals(a, b) != 0;
}

// Saves the leaving document's state. The frame's attachment records are not saved: the frame
// code keeps no attachments that outlive its document.
void Hist_SaveFrameExtras(HistoryList* list, FrameRecord* frame) {
  // A frame that a go is loading for another entry than its target is captured alone.
  if (list->pendingTarget != 0 && frame->navigationId != 0 &&
      frame->navigationId != static_cast<intptr_t>(list->pendingTarget)) {
    // The rest of the tree is left untouched, because the other frames may belong to a different
    // stage of the go.
    const ArenaHandle alone = CurrentNode(list, frame);
    CaptureState capture{0, false};
    if (alone != 0) CaptureNode(list, alone, frame, false, &capture);
  } else {
    Hist_CaptureEntry(list, list->current, false, false);
  }
}

void Hist_SaveBeforeDisplay(HistoryList* list, FrameRecord* frame, const LoadRequest* request) {
  LoadHandle* current = frame->currentLoad;
  // Nothing is saved for a document whose own load asked to be replaced by the next one.
  if (current != nullptr && (current->requestFlags & RF_REPLACE_NEXT) != 0) return;
  Hist_SaveFrameExtras(list, frame);
  const ArenaHandle node = CurrentNode(list, frame);
  // The state has been saved by now; what follows only decides whether the entry being left should
  // survive.
  if (node == 0 || current == nullptr) return;
  LoadHandle* pending = frame->pendingLoad;
  if (pending != nullptr || request != nullptr) {
    Atom url = nullptr;
    MemHandle fragment = nullptr;
    uint32_t flags = 0;
    int32_t method = LOAD_METHOD_GET;
    bool history = false, disqualified = false;
    // An explicit request takes precedence over the frame's pending load. History travel is
    // recognised by the back and forward flags on a request, and by the navigation number for a
    // pending load.
    if (request != nullptr) {
      url = request->url;
      fragment = request->fragment;
      flags = request->flags;
      method = request->method;
      history = (flags & (RF_BACK | RF_FORWARD)) != 0;
    } else {
      url = Frm_LoadUrl(pending);
      fragment = pending->fragment;
      flags = pending->requestFlags;
      method = Frm_LoadEntry(pending) != nullptr ? Frm_LoadEntry(pending)->method : LOAD_METHOD_GET;
      history = frame->navigationId != 0;
      disqualified = FromSavedSet(pending);
    }
    if ((flags & RF_RESTORE) == 0) {
      bool mark = (flags & RF_REPLACE_NEXT) != 0;
      // Loading the same address and fragment again counts as a repeat, so it should not add a
      // second entry. Posts, history travel, silent loads and documents from a saved set are
      // excepted.
      if (!mark && list->browser != nullptr && url != nullptr && Frm_LoadUrl(current) != nullptr &&
          Url_EqualHandles(&list->browser->schemes, url, Frm_LoadUrl(current), 127) != 0 &&
          SameFragment(fragment, current->fragment) && !history && !disqualified && (flags & RF_SILENT) == 0 &&
          method != LOAD_METHOD_POST)
        mark = true;
      // The flags work as a pair: the replace flag makes Hist_RecordLoad keep the newer entries,
      // and the leave flag lets Hist_Prune remove the entry left behind.
      if (mark) Node(list, node)->flags |= HNODE_LEAVE | HNODE_REPLACE_NEXT;
    }
  }
  // Silent loads, and a top document from a saved set, are dropped from the history once left.
  // They do not set the replace flag, so the next load still clears the newer entries.
  if ((current->requestFlags & RF_SILENT) != 0 ||
      (list->window != nullptr && frame == list->window->topFrame && FromSavedSet(current)))
    Node(list, node)->flags |= HNODE_LEAVE;
}

// ---- Loading a node's saved document ----

struct WalkContext {
  int32_t mode;                 // 0 collect, 1 load
  CrossedEntry* out;            // collect: the records, or null
  int32_t count;                // collect: frames counted; load: loads started
  bool failed;                  // load: a load failed
  const CrossedEntry* frames;   // load: the request's frames (frameCount of them), or null
  int32_t frameCount;
  uint32_t flags;               // the request flags when there is no frame list
  // Bit 1 queues the load through the browser unless the window is restricted; bit 2 takes the
  // privacy bits from the flags passed in.
  int32_t how;
  const InitiatorInfo* initiator;
};

bool IsAboutBlank(Atom url) {
  static const char kBlank[] = "about:blank";
  // An exact match of all 11 characters, case included; the subtraction leaves out the terminating
  // zero.
  return url != nullptr && Atom_Length(url) == static_cast<int32_t>(sizeof kBlank - 1) &&
         std::memcmp(Atom_Text(url), kBlank, sizeof kBlank - 1) == 0;
}

void CopyInitiator(FrameRecord* frame, const InitiatorInfo* initiator) {
  if (initiator != nullptr) Brw_CopyInitiator(&frame->pendingInitiator, initiator);
}

// 1 when the load started, 0 when it failed.
int32_t Hist_LoadNode(HistoryList* list, ArenaHandle page, FrameRecord* frame, uint32_t flags, int32_t how,
                 const InitiatorInfo* initiator) {
  // A copy is used because the calls below may change the heap. It takes no references of its own.
  const PageState saved = *Page(list, page);
  // The caller has already stepped to the entry being loaded, so its handle serves as the
  // navigation number. Hist_FrameShown compares it with the pending target, and Hist_FreeEntry
  // uses it to cancel queued loads.
  const intptr_t navigationId = static_cast<intptr_t>(list->current);
  if (IsAboutBlank(saved.url)) {
    // Frm_ShowBlank and Req_Init report success with 0, unlike the request setters below, where 0
    // is a failure.
    if (Frm_ShowBlank(frame, saved.url, static_cast<int32_t>(flags & RF_KEPT)) != 0) return 0;
    CopyInitiator(frame, initiator);
    frame->navigationId = navigationId;
    return 1;
  }
  BrowserInstance* browser = list->browser;
  LoadRequest request{};
  if (Req_Init(&request, &browser->loadManager, flags, saved.method, saved.referrer, saved.url, saved.charset, nullptr) != 0)
    return 0;
  int32_t ok = 1;
  if (saved.fragment != nullptr &&
      !Req_SetRequestFragment(&request, Atom_Text(saved.fragment), Atom_Length(saved.fragment), saved.fragmentCharset))
    ok = 0;
  // The body is attached before the frame is stopped, so a request that cannot be built leaves the
  // present document running.
  if (ok && saved.method == LOAD_METHOD_POST && saved.body != nullptr && !Req_SetPostBodyRef(&request, saved.body)) ok = 0;
  if (ok) {
    Frm_BeforeNavigate(frame, &request);
    Frm_Stop(frame, STOP_FOR_LOAD, 0);
    if ((how & 2) != 0) request.flags = (request.flags & ~RF_PRIVACY) | (flags & RF_PRIVACY);
    if ((how & 1) != 0 && list->window != nullptr && (list->window->flags & WINDOW_RESTRICTED) == 0) {
      ok = Brw_PostNavigate(browser, frame, frame->parent, &request, 0, navigationId, initiator) != 0 ? 1 : 0;
    } else {
      if (Frm_IsSameDocument(frame, &request)) request.flags2 |= 2;
      int32_t started = 0;
      InitiatorInfo none{};
      const int32_t code = Frm_Navigate(frame, &request, initiator != nullptr ? initiator : &none, navigationId, &started);
      // Only -6 counts as a failure here; every other code is taken as a started load.
      ok = code == -6 ? 0 : 1;
    }
  }
  // Reached on success and failure alike once the request has been initialised.
  Req_Dispose(&request);
  return ok;
}

// The flags of the frame's record in the request's list; false when the list does not name it
// (its requests were withdrawn with the frame): such a frame is not loaded.
bool FrameFlags(const WalkContext* context, FrameRecord* frame, uint32_t* flags) {
  if (context->frames == nullptr || context->frameCount <= 0) {
    *flags = context->flags;
    return true;
  }
  // A listed frame uses the flags from its own record, which may differ from those of the go.
  for (int32_t i = 0; i < context->frameCount; ++i) {
    if (context->frames[i].frame == frame) {
      *flags = static_cast<uint32_t>(context->frames[i].word);
      return true;
    }
  }
  return false;
}

// Collects or loads the nodes of the chain (node, descendants, following siblings; `siblings`
// false for the start node alone) that are not live, have a page state and are bound to a shown frame.
// Recursion in place of an explicit stack: its depth is bounded by the window's frame limit.
void Hist_WalkNodes(HistoryList* list, ArenaHandle node, WalkContext* context, bool siblings) {
  for (; node != 0; node = siblings ? Node(list, node)->nextSibling : 0) {
    // The node is copied, since starting a load can reach back into the history and change the
    // heap.
    const FrameStateNode n = *Node(list, node);
    const bool live = (n.flags & HNODE_LIVE) != 0;
    if (!live && n.pageState != 0 && n.frame != nullptr && InWindow(list, n.frame) &&
        (n.frame->flags & FRAME_HIDDEN) == 0) {
      if (context->mode == 0) {
        // With no output array the walk just counts, which lets a caller size the array and then
        // walk again to fill it.
        if (context->out != nullptr) context->out[context->count] = CrossedEntry{n.frame, nullptr, context->flags};
        context->count++;
      } else {
        uint32_t flags = 0;
        if (FrameFlags(context, n.frame, &flags)) {
          if (Hist_LoadNode(list, n.pageState, n.frame, flags, context->how, context->initiator)) context->count++;
          else context->failed = true;
        }
      }
    }
    // A node that is not live and holds frames is not entered: its children were unbound when it
    // was left, and Hist_BindChildFrames ties them to the frames its document makes. Live nodes
    // are entered because a change may lie deeper in the tree.
    if (live || (n.flags & HNODE_HOLDER) == 0) Hist_WalkNodes(list, n.firstChild, context, true);
    if (!siblings) break;
  }
}

uint32_t GoFlags(HistoryList* list, int32_t offset, int32_t how) {
  // An offset of 0 counts as forward.
  uint32_t flags = offset < 0 ? RF_BACK : RF_FORWARD;
  if (list->settings != nullptr) flags |= list->settings->goLoadFlags;
  if ((how & 1) != 0) flags |= RF_FRAGMENT_STAY;
  if ((how & 2) != 0) flags |= RF_SCRIPTS_OFF;
  return flags;
}

bool Restricted(HistoryList* list) { return list->window != nullptr && (list->window->flags & WINDOW_RESTRICTED) != 0; }

}  // namespace

// ---- Set-up and teardown ----

void Hist_InitSettings(HistorySettings* settings, HistNotifyFn notify) {
  *settings = HistorySettings{};
  // A limit of 0 turns recording off, as Hist_FrameLoaded then empties the list. The form budget
  // of -1 means no limit.
  settings->maxEntries = 10;
  settings->formBudget = -1;
  settings->goLoadFlags = LOAD_CACHE_PREFER;
  settings->notify = notify;
  settings->maxCachedPages = 2;
}

int32_t Hist_Init(HistoryList* list, HistorySettings* settings, BrowserInstance* browser, WindowRecord* window) {
  *list = HistoryList{};
  // On failure heapReady stays 0, and the public functions test it before touching the heap.
  if (!Arena_InitHeapPlain(&list->heap)) return 0;
  list->heapReady = 1;
  list->settings = settings;
  list->browser = browser;
  list->window = window;
  return 1;
}

void Hist_Destroy(HistoryList* list) {
  if (list == nullptr || !list->heapReady) return;
  // Entries are dropped one by one before the heap goes, because their atoms, texts and post
  // bodies are not part of it and would otherwise stay referenced.
  while (Hist_DropOldest(list)) {
  }
  Arena_Destroy(&list->heap);
  list->heapReady = 0;
}

// ---- The frame code ----

void Hist_BeforeDisplay(HistoryList* list, FrameRecord* frame, const LoadRequest* request) {
  if (list == nullptr || !list->heapReady || (frame->flags & FRAME_DOC_OPEN) == 0 || Restricted(list) ||
      list->current == 0)
    return;
  const int32_t offset = list->pendingOffset;
  // While Hist_PerformGo starts its loads, the list already stands on the target, but the document
  // being saved belongs to the starting entry. For a pending offset of -2 the list steps 2
  // forward, saves, and steps 2 back. Passwords are kept, since nothing has been left for good
  // yet.
  if (offset != 0) Hist_Step(list, -offset, false);
  if (list->settings != nullptr && list->settings->update != nullptr) list->settings->update(list, frame, request);
  else Hist_SaveBeforeDisplay(list, frame, request);
  if (offset != 0) Hist_Step(list, offset, false);
}

void Hist_FrameLoaded(HistoryList* list, FrameRecord* frame) {
  if (list == nullptr || !list->heapReady || Restricted(list)) return;
  // A load shown while the list stands on the target of a go is a return to a known entry, so no
  // new one is recorded.
  if (list->pendingTarget != 0 && list->pendingTarget == list->current) return;
  HistorySettings* settings = list->settings;
  const int32_t maxEntries = settings != nullptr ? settings->maxEntries : 10;
  if (maxEntries == 0) {
    while (Hist_DropOldest(list)) {
    }
    return;
  }
  if (settings != nullptr && settings->record != nullptr) settings->record(list, frame, settings);
  else Hist_RecordLoad(list, frame);
  while (list->count > maxEntries) {
    const ArenaHandle oldest = list->first;
    if (oldest == 0 || oldest == list->current) break;
    const HistoryEntry* current = Entry(list, list->current);
    // An entry directly behind the current one is spared when there is also one ahead, so the user
    // can still go back. The count may then stay above the limit.
    if (current != nullptr && current->next != 0 && oldest == current->previous) break;
    Hist_DropOldest(list);
  }
  Notify(list, 0);
}

// Reads the type stored by CaptureNode; -1 means that no entry, node or page state was found, or
// that no type was saved.
int32_t Hist_SavedContentType(HistoryList* list, ArenaHandle entry, const FrameRecord* frame) {
  const HistoryEntry* e = list != nullptr && entry != 0 ? Entry(list, entry) : nullptr;
  const ArenaHandle node = e != nullptr ? Hist_FindFrameNode(list, e->root, frame) : 0;
  const ArenaHandle page = node != 0 ? Node(list, node)->pageState : 0;
  return page != 0 ? Page(list, page)->contentType : -1;
}

void Hist_FrameShown(HistoryList* list, FrameRecord* frame) {
  if (list == nullptr || !list->heapReady) return;
  // The first frame of the go to be shown completes it; only now does the list really move to the
  // target.
  if (list->pendingTarget != 0 && frame->navigationId == static_cast<intptr_t>(list->pendingTarget)) {
    int32_t distance;
    if (list->pendingOffset != 0) {
      distance = list->pendingOffset;
      // The frame was shown while Hist_PerformGo was still starting loads, so the list is taken
      // back first. Clearing pendingOffset below keeps that function from stepping back a second
      // time.
      Hist_Step(list, -distance, false);
    } else {
      distance = Hist_Distance(list, list->current, list->pendingTarget);
    }
    list->pendingTarget = 0;
    list->pendingOffset = 0;
    const ArenaHandle left = list->current;
    // The same way is walked with forget set, so each entry left on it drops its saved passwords.
    // From position 5 to a target at 3 the distance is -2.
    Hist_Step(list, distance, true);
    Hist_Prune(list, left);
  }
  if (list->current == 0) return;
  const ArenaHandle node = CurrentNode(list, frame);
  if (node == 0) return;
  Node(list, node)->flags |= HNODE_LIVE;
  const Atom name = Node(list, node)->name;
  // The name is part of the saved state: the frame takes the node's name with its own reference,
  // or loses its name if the node has none.
  if (name != frame->name) {
    ReleaseAtom(frame->name);
    frame->name = name != nullptr ? Atom_Retain(name) : nullptr;
  }
  if (list->window != nullptr && frame == list->window->topFrame) {
    const MemHandle caption = Entry(list, list->current)->caption;
    if (caption != nullptr) Frm_SetCaptionText(frame, caption, 0);
  }
  const FrameStateNode n = *Node(list, node);
  if (n.pageState != 0) {
    PageState* p = Page(list, n.pageState);
    p->flags |= HNODE_LIVE;
    // A mode of -1 means no position was captured for this page.
    if (p->restore[2] != -1) Frm_SetViewTarget(frame, p->restore[0], p->restore[1], p->restore[2]);
    Frm_SetFocusTarget(frame, -1, -1, -1);
    Frm_SetViewPosition(frame, n.position[0], n.position[1], n.position[2]);
  }
}

void Hist_DropFormsUnlessKept(HistoryList* list, FrameRecord* frame) {
  if (list == nullptr || !list->heapReady) return;
  const ArenaHandle node = CurrentNode(list, frame);
  if (node == 0) return;
  LoadHandle* load = frame->currentLoad;
  bool keep = false;
  // The mask equals RF_REPLACE, RF_RESTORE and RF_SILENT together. Loads with one of these bits
  // lose their saved forms; others keep them if the load entry's phase is not 0 or the address is
  // neither http nor https.
  if (load != nullptr && (load->requestFlags & 0x130000) == 0) {
    LoadEntry* entry = Frm_LoadEntry(load);
    const Atom url = Frm_LoadUrl(load);
    keep = (entry != nullptr && entry->phase != 0) || (url != nullptr && !Url_IsHttp(url) && !Url_IsHttps(url));
  }
  if (!keep) Hist_FreeForms(list, Node(list, node)->pageState);
}

void Hist_BindChildFrames(HistoryList* list, FrameRecord* frame) {
  if (list == nullptr || !list->heapReady || (frame->flags & FRAME_NESTED_FRAMESET) != 0) return;
  const ArenaHandle node = CurrentNode(list, frame);
  if (node == 0) return;
  ArenaHandle child = Node(list, node)->firstChild;
  // Nodes and frames are paired in order until either runs out. Only this frame's direct history
  // children are bound, so each child frame needs its own call for the level below.
  for (FrameRecord* f = Hist_FirstChildFrame(frame); child != 0 && f != nullptr; f = Hist_NextSiblingFrame(f)) {
    Node(list, child)->frame = f;
    child = Node(list, child)->nextSibling;
  }
}

void Hist_FrameRemoved(HistoryList* list, FrameRecord* frame) {
  if (list == nullptr || !list->heapReady) return;
  const ArenaHandle node = CurrentNode(list, frame);
  // The node stays in the tree with its page state and passwords; it loses just its binding and
  // live flags.
  if (node != 0) Hist_MarkSubtree(list, node, false);
  Notify(list, 0);
}

int32_t Hist_ReloadChildFrame(HistoryList* list, FrameRecord* frame, uint32_t flags, const InitiatorInfo* initiator) {
  if (list == nullptr || !list->heapReady || list->current == 0) return -1;
  const ArenaHandle node = CurrentNode(list, frame);
  if (node == 0) return -5;
  // The load is queued, as the how value is 1. The result is 0 when a load started, -1 when one
  // failed and -5 when there was nothing to load.
  WalkContext context{1, nullptr, 0, false, nullptr, 0, flags, 1, initiator};
  Hist_WalkNodes(list, node, &context, false);
  if (context.failed) return -1;
  return context.count > 0 ? 0 : -5;
}

// ---- The form model ----

int32_t Hist_RestoreControl(HistoryList* list, FrameRecord* frame, FormStore* store, ArenaHandle control,
                            int32_t formIndex, int32_t controlIndex, int32_t optionIndex) {
  if (list == nullptr || !list->heapReady || list->current == 0 || list->window == nullptr) return 0;
  // The frame is located by its place in the window, not by a binding, and the form and control
  // are then found by counting along the chains.
  const ArenaHandle node =
      Hist_FindNodeByPosition(list, Entry(list, list->current)->root, list->window->topFrame, frame);
  const ArenaHandle page = node != 0 ? Node(list, node)->pageState : 0;
  if (page == 0) return 0;
  const bool fresh = (Page(list, page)->flags & HPAGE_FORMS_FRESH) != 0;
  ArenaHandle f = Page(list, page)->firstForm;
  for (int32_t i = 0; f != 0 && i < formIndex; ++i) f = Rec<FormState>(list, f)->next;
  ArenaHandle c = f != 0 ? Rec<FormState>(list, f)->firstControl : 0;
  for (int32_t i = 0; c != 0 && i < controlIndex; ++i) c = Rec<SavedControlState>(list, c)->next;
  FormControlRecord* value = Fmod_Control(store, control);
  if (c == 0 || value == nullptr) return 0;
  const SavedControlState saved = *Rec<SavedControlState>(list, c);
  const int32_t kind = static_cast<int32_t>(value->kind);
  // An option has no control state of its own: the caller names its select by controlIndex and the
  // option by optionIndex. Any other difference in kind means the page has changed, and nothing is
  // restored.
  if (saved.kind != kind && kind != FORM_KIND_OPTION) return 0;
  if (saved.kind == FORM_KIND_CHECKBOX || saved.kind == FORM_KIND_RADIO) {
    if (kind == FORM_KIND_OPTION) return 0;
    value->flags = saved.value != 0 ? value->flags | FCTL_CHECKED : value->flags & ~FCTL_CHECKED;
    return 1;
  }
  if (saved.kind == FORM_KIND_SELECT) {
    if (kind != FORM_KIND_OPTION) return 0;
    ArenaHandle o = static_cast<ArenaHandle>(saved.value);
    for (int32_t i = 0; o != 0 && i < optionIndex; ++i) o = Rec<OptionState>(list, o)->next;
    if (o == 0) return 0;
    const int32_t selected = Rec<OptionState>(list, o)->selected;
    value = Fmod_Control(store, control);
    value->flags = selected != 0 ? value->flags | FCTL_SELECTED : value->flags & ~FCTL_SELECTED;
    return 1;
  }
  // Passwords are restored only while the page is still marked fresh.
  if (kind == FORM_KIND_OPTION || !IsTextKind(saved.kind) || (saved.kind == FORM_KIND_PASSWORD && !fresh)) return 0;
  const MemHandle text = reinterpret_cast<MemHandle>(saved.value);
  // A control saved without text is restored as empty. The copy is made before the old text is
  // freed, so a failure leaves the control as it was.
  const MemHandle copy = text != nullptr ? Str_DupHandle(text) : Str_NewHandle("", 0, 0);
  if (copy == nullptr) return 0;
  value = Fmod_Control(store, control);
  FreeText(value->value);
  value->value = copy;
  return 1;
}

// ---- Going back and forward ----

ArenaHandle Hist_EntryAt(HistoryList* list, int32_t offset) {
  // Offset 0 is the current entry and negative offsets are older. Going past either end, or a
  // blocked list, gives 0, and unlike Hist_Step nothing is moved.
  if (list == nullptr || !list->heapReady || list->current == 0 || (list->flags & HIST_BLOCKED) != 0) return 0;
  ArenaHandle e = list->current;
  for (; e != 0 && offset > 0; --offset) e = Entry(list, e)->next;
  for (; e != 0 && offset < 0; ++offset) e = Entry(list, e)->previous;
  return e;
}

int32_t Hist_Go(HistoryList* list, int32_t offset, int32_t how, const InitiatorInfo* initiator) {
  // One go at a time: a request already posted, or a target still loading, refuses the next.
  if (list == nullptr || !list->heapReady || (list->flags & (HIST_BLOCKED | HIST_GO_REQUESTED)) != 0 ||
      list->current == 0 || Hist_EntryAt(list, offset) == 0 || list->pendingTarget != 0)
    return 0;
  // The page is saved now because the go is merely posted here and carried out later through
  // Hist_CompleteGo.
  Hist_CaptureEntry(list, list->current, false, false);
  Notify(list, 1);
  if (!Brw_PostHistoryGo(list->browser, list->window, offset, how, initiator)) return 0;
  list->flags |= HIST_GO_REQUESTED;
  return 1;
}

int32_t Hist_CollectLoads(HistoryList* list, int32_t offset, int32_t how, CrossedEntry* out) {
  if (list == nullptr || !list->heapReady || list->current == 0) return 0;
  const ArenaHandle start = list->current;
  // The target's tree exists in full only when it is current, so the list is moved there for the
  // walk and then moved back.
  const ArenaHandle target = Hist_Step(list, offset, false);
  WalkContext context{0, out, 0, false, nullptr, 0, GoFlags(list, offset, how), 0, nullptr};
  Hist_WalkNodes(list, Entry(list, target)->root, &context, false);
  // The way back is measured, not taken as -offset, because the step may have stopped early. At
  // position 2 of four entries counted from 0, an offset of 5 reaches 3, and the return is -1.
  Hist_Step(list, Hist_Distance(list, target, start), false);
  return context.count;
}

int32_t Hist_CompleteGo(HistoryList* list, int32_t offset, int32_t frameCount, const CrossedEntry* frames,
                        const InitiatorInfo* initiator, int32_t accepted) {
  if (list == nullptr || !list->heapReady) return 0;
  // The request is cleared whatever the answer, so a refused go does not block later ones. A
  // refusal is still reported as handled.
  list->flags &= ~HIST_GO_REQUESTED;
  if (list->current == 0) return 0;
  if (!accepted) return 1;
  if (list->settings != nullptr && list->settings->go != nullptr)
    return list->settings->go(list, offset, frameCount, frames, initiator);
  return Hist_PerformGo(list, offset, frameCount, frames, initiator);
}

int32_t Hist_PerformGo(HistoryList* list, int32_t offset, int32_t frameCount, const CrossedEntry* frames,
                       const InitiatorInfo* initiator) {
  if (Hist_EntryAt(list, offset) == 0) return 0;
  const ArenaHandle start = list->current;
  const ArenaHandle target = Hist_Step(list, offset, false);
  list->pendingTarget = target;
  // Target and offset must be set before any load starts, since Hist_BeforeDisplay and
  // Hist_FrameShown may run during the walk and rely on them.
  list->pendingOffset = Hist_Distance(list, start, target);
  WalkContext context{1, nullptr, 0, false, frames, frameCount, GoFlags(list, offset, 2), 2, initiator};
  if (frameCount != 0) Hist_WalkNodes(list, Entry(list, target)->root, &context, false);
  // With nothing loading there is no frame to wait for, and the go is complete: the list simply
  // stays on the target. After a failure no target is awaited either.
  if (frameCount == 0 || context.failed || context.count == 0) list->pendingTarget = 0;
  // If loads are on their way, the list returns to the starting entry and Hist_FrameShown moves it
  // later. After a failure it returns for good.
  if (list->pendingOffset != 0 && (context.count > 0 || context.failed)) Hist_Step(list, -list->pendingOffset, false);
  list->pendingOffset = 0;
  Notify(list, 1);
  return context.failed ? 0 : 1;
}

// ---- Host queries ----

int32_t Hist_GetEntryInfo(HistoryList* list, int32_t offset, Atom* url, int32_t* charset, Atom* fragment,
                          int32_t* fragmentCharset, MemHandle* caption, int32_t* captionCharset) {
  if (list == nullptr || !list->heapReady) return 0;
  // Fills in a missing address or caption of the current entry without touching its frames or
  // forms.
  Hist_CaptureEntry(list, list->current, true, true);
  const ArenaHandle entry = Hist_EntryAt(list, offset);
  if (entry == 0) return 0;
  const HistoryEntry e = *Entry(list, entry);
  // The caption is copied before any output is written, so running out of memory leaves the
  // outputs alone and no references to give back. On success the caller owns the atoms and the
  // copy.
  MemHandle copy = nullptr;
  if (caption != nullptr && e.caption != nullptr) {
    copy = Str_DupHandle(e.caption);
    if (copy == nullptr) return 0;
  }
  if (url != nullptr) *url = e.url != nullptr ? Atom_Retain(e.url) : nullptr;
  if (charset != nullptr) *charset = e.urlCharset;
  if (fragment != nullptr) *fragment = e.fragment != nullptr ? Atom_Retain(e.fragment) : nullptr;
  if (fragmentCharset != nullptr) *fragmentCharset = e.fragmentCharset;
  if (caption != nullptr) *caption = copy;
  if (captionCharset != nullptr) *captionCharset = e.captionCharset;
  return 1;
}

int32_t Hist_CaptureCurrent(HistoryList* list) {
  if (list == nullptr || !list->heapReady || list->current == 0) return 0;
  // Forms are skipped, which also frees the form values saved for these pages.
  return Hist_CaptureEntry(list, list->current, false, true);
}

void Hist_SetFrameFlags(HistoryList* list, FrameRecord* frame, int32_t bits, int32_t set) {
  if (list == nullptr || !list->heapReady) return;
  const ArenaHandle node = CurrentNode(list, frame);
  if (node == 0) return;
  // Callers can change just these two flags; other bits are ignored, which keeps the live and
  // holder flags under the control of the capture and move code.
  const uint32_t mask = static_cast<uint32_t>(bits) & (HNODE_LEAVE | HNODE_REPLACE_NEXT);
  FrameStateNode* n = Node(list, node);
  n->flags = set ? n->flags | mask : n->flags & ~mask;
}

// ---- The names the window, frame and request code call ----

int32_t Hist_InitList(HistoryList* list, HistorySettings* settings, WindowRecord* window) {
  return Hist_Init(list, settings, window != nullptr ? window->browser : nullptr, window);
}
void Hist_FreeList(HistoryList* list) { Hist_Destroy(list); }
// With no request given, the repeat test looks at the frame's pending load instead.
void Hist_FrameChanging(HistoryList* list, FrameRecord* frame) { Hist_BeforeDisplay(list, frame, nullptr); }
void Hist_UpdateEntry(HistoryList* list, FrameRecord* frame) { Hist_FrameLoaded(list, frame); }
void Hist_RestoreEntry(HistoryList* list, FrameRecord* frame) { Hist_DropFormsUnlessKept(list, frame); }
void Hist_RestorePosition(HistoryList* list, FrameRecord* frame) { Hist_DropFormsUnlessKept(list, frame); }
void Hist_SameDocument(HistoryList* list, FrameRecord* frame, const LoadRequest* request) {
  Hist_BeforeDisplay(list, frame, request);
}
void Hist_RemoveFrameEntries(HistoryList* list, FrameRecord* frame) { Hist_FrameRemoved(list, frame); }

int32_t Hist_AnswerGo(HistoryList* list, intptr_t answer, intptr_t offset, intptr_t count, const CrossedEntry* frames,
                      const InitiatorInfo* initiator) {
  return Hist_CompleteGo(list, static_cast<int32_t>(offset), static_cast<int32_t>(count), frames, initiator,
                         answer != 0 ? 1 : 0);
}

// Returns 0 only when the array cannot be allocated. The array and both addresses belong to the
// caller; targetCacheRecord is always set to null.
int32_t Hist_CollectCrossed(HistoryList* list, intptr_t offset, intptr_t how, intptr_t* count, CrossedEntry** entries,
                            void** targetCacheRecord, Atom* currentUrl, Atom* targetUrl) {
  *count = 0;
  *entries = nullptr;
  *targetCacheRecord = nullptr;
  *currentUrl = *targetUrl = nullptr;
  if (list == nullptr || !list->heapReady) return 1;
  // The first pass counts and the second fills. Both see the same tree, because Hist_CollectLoads
  // puts the list back where it was.
  const int32_t n = Hist_CollectLoads(list, static_cast<int32_t>(offset), static_cast<int32_t>(how), nullptr);
  if (n > 0) {
    auto* block = static_cast<CrossedEntry*>(Mem_Alloc(static_cast<int32_t>(sizeof(CrossedEntry)) * n));
    if (block == nullptr) return 0;
    *count = Hist_CollectLoads(list, static_cast<int32_t>(offset), static_cast<int32_t>(how), block);
    *entries = block;
  }
  const HistoryEntry* current = Entry(list, list->current);
  const HistoryEntry* target = Entry(list, Hist_EntryAt(list, static_cast<int32_t>(offset)));
  if (current != nullptr && current->url != nullptr) *currentUrl = Atom_Retain(current->url);
  if (target != nullptr && target->url != nullptr) *targetUrl = Atom_Retain(target->url);
  return 1;
}

// Lets a new go be requested when the posted one will get no answer through Hist_CompleteGo.
void Hist_ClearGoRequested(HistoryList* list) {
  if (list != nullptr) list->flags &= ~HIST_GO_REQUESTED;
}

// The index is an offset from the current entry, as in Hist_EntryAt. The caller gets no reference
// to the address and must not release it.
int32_t Hist_GetEntryUrl(HistoryList* list, int32_t index, Atom* url, int32_t* charset) {
  Atom held = nullptr;
  if (!Hist_GetEntryInfo(list, index, &held, charset, nullptr, nullptr, nullptr, nullptr)) return 0;
  // The callers read the address while the entry holds it.
  if (held != nullptr) Atom_Release(held);
  *url = held;
  return 1;
}
