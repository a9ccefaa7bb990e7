// The document item store and its sub-resource records (item_store.h).
#include "browser/item_store.h"

#include <algorithm>
#include <cstring>

#include "browser/browser.h"
#include "browser/doc_timers.h"
#include "browser/frame_events.h"
#include "browser/frame_images.h"
#include "browser/frame_presentation.h"
#include "browser/sheet_entries.h"
#include "foundation/port/port_ticks.h"
#include "graphics/canvas_element.h"
#include "foundation/text/str_handle.h"
#include "markup/items/attr_value.h"
#include "markup/html/doc_observer.h"
#include "markup/tree/doc_tree.h"
#include "style/element_work.h"
#include "browser/frame_form_host.h"
#include "paint/forms/form_model.h"
#include "urlmime/url.h"

namespace {

// Keeps a frame's document resources, kept values, observers and pending work as child nodes of
// list heads in one arena tree. Sub_OpenStore builds the lists, sheet parser and forms; requests
// then find or create a record, vet the URL and open a load; Sub_StepDocument advances the work
// and returns the shortest wait; Sub_ResetStore tears the store down or keeps just its resources
// for the next opening. Code holds records by handle and fetches pointers again with Rec, because
// allocating in the tree may move them. A load counted into the window's progress is counted out
// once, on completion or on closing.
constexpr int32_t MIME_TEXT_CSS = 21;
constexpr int32_t MIME_TEXT_JAVASCRIPT = 22;
constexpr int32_t METHOD_GET = 1;
constexpr uint32_t REQUEST_FLAGS_RESOURCE = 0x140;
constexpr uint32_t REQUEST_FLAGS_OBJECT = 0x160;
constexpr uint32_t REQUEST_FLAGS_REFRESH = 0x10000;
constexpr uint32_t REQUEST_REFRESH_EXTRA = 0x08000000;
// The cache modes are values of one field, not separate flags: 0x600 contains the 0x200 of
// CACHE_MODE_RELOAD. Code must clear the whole mask before it sets a mode.
constexpr uint32_t CACHE_MODE_MASK = 0xf00;
constexpr uint32_t CACHE_MODE_FROM_FRAME = 0x100;
constexpr uint32_t CACHE_MODE_RELOAD = 0x200;
constexpr uint32_t CACHE_MODE_FORCED = 0x600;
constexpr int32_t FRAME_FORCE_CACHE_MODE = 0x80000;
constexpr uint32_t URL_EQUAL_ALL = 127;
// Switches of the frame's settings (their second word).
constexpr int32_t SETTINGS_NO_MODULE = 0x800;
constexpr int32_t SETTINGS_NO_SCRIPTS = 0x1000;
constexpr int32_t SETTINGS_SHEET_SWITCH = 0x200;
constexpr int32_t ELEMENT_WORK_LIMIT_MS = 100;
constexpr int32_t CHARSET_UTF8 = 35;
constexpr int32_t CHARSET_UNICODE_LAST = 41;

// A resource's or document's own scheme, as far as vetting cares.
bool IsLocalUrl(Atom url) {
  return url != nullptr && (Url_HasPrefix(url, "file:", 5) || Url_HasPrefix(url, "widget:", 7));
}
bool IsRemoteUrl(Atom url) { return url != nullptr && (Url_IsHttp(url) || Url_IsHttps(url)); }

// Gives null when the store has no frame or the frame has no manager; callers then refuse the
// request or skip the step.
BrowserInstance* BrowserOf(const DocItemStore* store) {
  return store->frame != nullptr && store->frame->manager != nullptr ? store->frame->manager->browser : nullptr;
}

// The charset attribute text of the store's document is held in (the tree's stored text), -1 with
// no document yet; the frame's own charset then decides how a query is escaped.
int32_t StoredTextCharset(const DocItemStore* store) {
  const DocumentRecord* document = store->frame != nullptr ? store->frame->docSet.current : nullptr;
  return document != nullptr ? Doc_StoredCharset(&document->tree) : Frm_GetCharset(store->frame, 0);
}

ArenaHandle ListHead(const DocItemStore* store, int32_t list) { return store->lists[list]; }

// A parent of 0 counts as an empty list, so loops over a list head that was freed or not yet made
// simply end at once.
ArenaHandle FirstChild(DocItemStore* store, ArenaHandle parent) {
  if (parent == 0) return 0;
  TreeNode* node = Tree_GetNode(&store->tree, parent);
  return node != nullptr ? node->firstChild : 0;
}
ArenaHandle NextSibling(DocItemStore* store, ArenaHandle handle) {
  TreeNode* node = Tree_GetNode(&store->tree, handle);
  return node != nullptr ? node->nextSibling : 0;
}

// The pointer is good until the tree next allocates or a callback runs that may do so. Fetch it
// again after such a call and hold the handle meanwhile.
SubresourceItem* Rec(DocItemStore* store, ArenaHandle handle) {
  return handle != 0 ? static_cast<SubresourceItem*>(Tree_GetPayload(&store->tree, handle)) : nullptr;
}

// Folds the codes 35 to 41 into 35, so requests from such documents are made in UTF-8: 38 becomes
// 35, while 12 and the -1 for an unknown charset pass unchanged.
int32_t RequestCharset(DocItemStore* store) {
  int32_t charset = store->frame != nullptr ? Frm_GetCharset(store->frame, 0) : -1;
  if (charset >= CHARSET_UTF8 && charset <= CHARSET_UNICODE_LAST) charset = CHARSET_UTF8;
  return charset;
}

// Does nothing for a frame without a window. Each +1 needs one matching -1, and the
// SUBRES_REPORTED mark tells whether that has been given.
void CountLoad(DocItemStore* store, LoadHandle* handle, int32_t delta) {
  FrameRecord* frame = store->frame;
  if (frame != nullptr && frame->window != nullptr) Frm_LoadProgress(frame->window, delta, frame, handle, 0);
}

// Gives back the URL reference taken by Sub_NewResource and then the node. It does not touch the
// load, so a record with one must go through Sub_CloseResourceLoad first.
void FreeRecord(DocItemStore* store, ArenaHandle handle) {
  SubresourceItem* item = Rec(store, handle);
  if (item != nullptr && item->url != nullptr) Atom_Release(item->url);
  Tree_FreeSubtree(&store->tree, handle);
}

// The record's kind for the matching rules: its current kind, or its allocated kind while unclaimed.
bool KindMatches(const SubresourceItem* item, int32_t kind) {
  // A claimed record matches its own kind alone. An unclaimed one allocated as SUBRES_OBJECT
  // matches whatever kind is asked for, since its payload has room for the others.
  if (item->kind >= 0) return item->kind == kind;
  return item->allocatedKind == kind || item->allocatedKind == SUBRES_OBJECT;
}

ArenaHandle NewListHead(DocItemStore* store) { return Tree_NewNode(&store->tree, 1); }

// Frees the head with the nodes below it and zeroes the slot, so that later walks see an empty
// list and not a stale handle.
void FreeListHead(DocItemStore* store, int32_t list) {
  if (store->lists[list] != 0) Tree_FreeSubtree(&store->tree, store->lists[list]);
  store->lists[list] = 0;
}

// Gives back what the kept values own, which freeing the arena would not do. Setting the type to 0
// marks the slot as free, so a second pass releases nothing twice.
void ReleaseKeptValues(DocItemStore* store) {
  for (ArenaHandle node = FirstChild(store, ListHead(store, ITEM_LIST_KEPT)); node != 0;
       node = NextSibling(store, node)) {
    KeptValuesNode* kept = static_cast<KeptValuesNode*>(Tree_GetPayload(&store->tree, node));
    for (int32_t i = 0; i < KEPT_VALUES_PER_NODE; ++i) {
      const int32_t type = kept->types[i];
      if (type == KEPT_TEXT)
        Mem_FreeHandle(reinterpret_cast<MemHandle>(kept->values[i]));
      else if (type == KEPT_ATOM || type == KEPT_URL)
        Atom_Release(reinterpret_cast<Atom>(kept->values[i]));
      kept->types[i] = 0;
    }
  }
}

// The module was given the store's tree when it made its state, so this must run while the tree
// still exists. The created mark makes a repeated call harmless to the module.
void FreeModuleState(DocItemStore* store) {
  DocModuleSlot* slot = &store->moduleSlot;
  if (slot->created != 0 && slot->module != nullptr && slot->module->ops->freeDocState != nullptr)
    slot->module->ops->freeDocState(slot);
  slot->created = 0;
}

// Drops the memory alone: atoms, loads and module state named by the records must be released
// before. With treeReady at 0 a second call leaves the arena alone.
void DestroyTree(DocItemStore* store) {
  if (store->treeReady != 0) Arena_Destroy(&store->tree);
  store->treeReady = 0;
  std::fill(std::begin(store->lists), std::end(store->lists), 0);
  store->currentForm = 0;
}

// The document's form store: records of its forms and controls, whose host controls the frame's
// window makes (frame_form_host.h).
bool OpenForms(DocItemStore* store) {
  // The pointer is set in the store only after Fmod_InitStore has succeeded, so a non-null
  // store->forms means a usable form store, and a second call has nothing to do.
  if (store->forms != nullptr) return true;
  auto* forms = static_cast<FormStore*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(FormStore))));
  if (forms == nullptr) return false;
  if (!Fmod_InitStore(forms, CHARSET_UTF_8, Frm_FormHostOps(), store->frame)) {
    Mem_Free(forms);
    return false;
  }
  // Submissions resolve their actions with the browser's schemes and go out through its loader.
  if (BrowserInstance* browser = BrowserOf(store)) {
    forms->schemes = &browser->schemes;
    forms->loader = &browser->loadManager;
  }
  store->forms = forms;
  return true;
}

// The host controls are released first, while the form records that lead to them still exist; then
// the store's contents and its own block go.
void CloseForms(DocItemStore* store) {
  if (store->forms == nullptr) return;
  Frm_ReleaseFormHostControls(store->forms);
  Fmod_FreeStore(store->forms);
  Mem_Free(store->forms);
  store->forms = nullptr;
}

// Takes the switch from the manager's options or from the parent frame's store. It can only set
// the flag, and it reads the parent at the time of the call, so a later change in the parent is
// not seen until this store is reset.
void SetRefreshDisable(DocItemStore* store) {
  bool off = store->manager != nullptr && (store->manager->options & SUB_OPT_NO_REFRESH) != 0;
  FrameRecord* parent = store->frame != nullptr ? store->frame->parent : nullptr;
  if (parent != nullptr && parent->itemStore != nullptr && (parent->itemStore->flags & ITEM_STORE_NO_REFRESH) != 0)
    off = true;
  if (off) store->flags |= ITEM_STORE_NO_REFRESH;
}

// Builds a GET request from the document: the resource URL, the document as referrer, the request
// charset and the frame's current load as the originating load. 0, -6 or another failure.
int32_t BuildRequest(DocItemStore* store, LoadRequest* request, Atom url, uint32_t flags, int32_t charset) {
  // Without a browser there is no load manager to build the request for, so the request is left as
  // the caller zeroed it.
  BrowserInstance* browser = BrowserOf(store);
  if (browser == nullptr) return -8;
  FrameRecord* frame = store->frame;
  return Req_Init(request, &browser->loadManager, flags, METHOD_GET, Frm_GetDocUrl(frame), url, charset,
                  frame->currentLoad);
}

}  // namespace

// The answer 0 doubles as the test for an unknown kind in Sub_NewResource and Sub_SetResourceKind.
int32_t Sub_KindPayloadSize(int32_t kind) {
  switch (kind) {
    case SUBRES_IMAGE: return static_cast<int32_t>(sizeof(SubresImageRecord));
    case SUBRES_STREAM: return static_cast<int32_t>(sizeof(SubresStreamRecord));
    case SUBRES_SHEET: return static_cast<int32_t>(sizeof(SubresSheetRecord));
    case SUBRES_SCRIPT: return static_cast<int32_t>(sizeof(SubresScriptRecord));
    case SUBRES_OBJECT: return static_cast<int32_t>(sizeof(SubresObjectRecord));
    case SUBRES_CUSTOM: return static_cast<int32_t>(sizeof(SubresCustomRecord));
    default: return 0;
  }
}

// ---- The store ----------------------------------------------------------------------------------

void Sub_InitStore(DocItemStore* store, SubresourceManager* manager, FrameRecord* frame) {
  // Overwrites the memory without releasing anything, so it is meant for a store that owns nothing
  // yet.
  std::memset(static_cast<void*>(store), 0, sizeof(*store));
  store->manager = manager;
  store->frame = frame;
  // A negative delay means that no refresh is set; 0 would be a real refresh that is due almost at
  // once.
  store->refreshDelay = -1;
  SetRefreshDisable(store);
}

void Sub_InitItemStore(FrameItemStore* store, FrameRecord* frame, void* subresources) {
  *store = {};
  Sub_InitStore(&store->header, static_cast<SubresourceManager*>(subresources), frame);
}

// Both bits are compared together, so a suspended store, which has ITEM_STORE_OPEN and
// ITEM_STORE_STOPPED set, counts as not open and gets no steps or new requests.
int32_t Sub_StoreOpen(const DocItemStore* store) {
  return store != nullptr && (store->flags & (ITEM_STORE_OPEN | ITEM_STORE_STOPPED)) == ITEM_STORE_OPEN ? 1 : 0;
}

// Returns 1 with the store open, or 0 when something could not be built. The keep argument has an
// effect only if an earlier Sub_ResetStore kept the resources; a document that is still open is
// reset without keeping, so its records are not carried over.
int32_t Sub_OpenStore(DocItemStore* store, int32_t keep) {
  // A document still open is closed first, its loads with it.
  if ((store->flags & ITEM_STORE_OPEN) != 0) Sub_ResetStore(store, 0);
  const bool reuse = keep != 0 && (store->flags & ITEM_STORE_KEPT) != 0 && store->treeReady != 0;
  if (!reuse) {
    DestroyTree(store);
    if (!Tree_Init(&store->tree)) return 0;
    store->treeReady = 1;
  }
  // The handle of the kept resource list is saved before the slots are zeroed. The loop below puts
  // it back and makes new heads for the other lists.
  const ArenaHandle resources = reuse ? store->lists[ITEM_LIST_RESOURCES] : 0;
  std::fill(std::begin(store->lists), std::end(store->lists), 0);
  store->currentForm = 0;
  for (int32_t list = 0; list < ITEM_LIST_COUNT; ++list) {
    if (list == ITEM_LIST_RESOURCES && resources != 0) {
      store->lists[list] = resources;
      continue;
    }
    store->lists[list] = NewListHead(store);
    if (store->lists[list] == 0) {
      // Everything built is given back with the arena.
      DestroyTree(store);
      store->flags = 0;
      return 0;
    }
  }
  if (Sub_NewBlinkTimer(store) == 0 || !Sub_OpenSheetParser(store)) {
    DestroyTree(store);
    store->flags = 0;
    return 0;
  }
  if (!OpenForms(store)) {
    // The sheet parser is open by now, so this way out has to close it too, before the tree goes.
    Sub_CloseSheetParser(store);
    DestroyTree(store);
    store->flags = 0;
    return 0;
  }
  // A kept store may still carry the previous document's refresh and step values, so they are set
  // back before the store is marked open.
  store->refreshStart = Port_GetTicks();
  store->refreshDelay = -1;
  if (store->refreshUrl != nullptr) Atom_Release(store->refreshUrl);
  store->refreshUrl = nullptr;
  store->stepWord = 0;
  store->defaultFont = 0;
  store->defaultHostFont = 0;
  Brw_ClearInitiator(&store->initiator);
  // Clears just the states that end here. Other bits stay, among them ITEM_STORE_NO_REFRESH, which
  // was worked out when the store was set up or last reset.
  store->flags = (store->flags & ~(ITEM_STORE_KEPT | ITEM_STORE_STOPPED | ITEM_STORE_REFRESHING)) | ITEM_STORE_OPEN;
  FrameRecord* frame = store->frame;
  if (frame != nullptr && frame->window != nullptr && frame->window->settings.words[SET_FLAGS] == 0)
    store->flags |= ITEM_STORE_WINDOW_WORD;
  store->sheetFlags =
      frame != nullptr && (frame->settings.words[SET_FLAGS2] & SETTINGS_SHEET_SWITCH) != 0 ? 8 : 0;
  return 1;
}

// Ends the document; with keep set, resource records worth sharing stay for the next
// Sub_OpenStore. A store that is neither open nor kept is left alone. Resetting a kept store again
// with keep at 0 drops what the first reset had spared.
void Sub_ResetStore(DocItemStore* store, int32_t keep) {
  if (store->treeReady == 0 || (store->flags & (ITEM_STORE_OPEN | ITEM_STORE_KEPT)) == 0) return;
  const bool alreadyKept = (store->flags & ITEM_STORE_KEPT) != 0;
  // These four steps release things reached through tree nodes, so they come before the lists or
  // the tree are freed. For a kept store they were done by the reset that kept it.
  if (!alreadyKept) {
    ReleaseKeptValues(store);
    Sub_DropSheetAtoms(store, store->lists[ITEM_LIST_SHEETS]);
    Sub_DropSheetAtoms(store, store->lists[ITEM_LIST_DETACHED_SHEETS]);
    Cnv_FreeAllElements(store);
    FreeModuleState(store);
  }
  Sub_ReleaseResources(store, keep);
  if (keep == 0) {
    DestroyTree(store);
  } else if (!alreadyKept) {
    // The resource list is the one that survives a keeping reset; the other heads go with their
    // nodes.
    for (int32_t list = 0; list < ITEM_LIST_COUNT; ++list)
      if (list != ITEM_LIST_RESOURCES) FreeListHead(store, list);
  }
  if (store->refreshUrl != nullptr) Atom_Release(store->refreshUrl);
  store->refreshUrl = nullptr;
  store->refreshDelay = -1;
  Sub_CloseSheetParser(store);
  CloseForms(store);
  Brw_ClearInitiator(&store->initiator);
  // The flags are assigned, not masked, so marks such as ITEM_STORE_HAS_SHEETS and
  // ITEM_STORE_STOPPED do not leak into the next document. This also wipes the refresh switch,
  // which is why SetRefreshDisable has to follow.
  store->flags = keep != 0 ? ITEM_STORE_KEPT : 0;
  SetRefreshDisable(store);
  store->sheetFlags = 0;
}

// Gives the document's module slot, or null when the store is not open, no enabled module is
// registered, or the frame's settings or flags turn modules or scripts off. With create at 0 the
// slot may come back without state, so callers that need the state must look at created.
DocModuleSlot* Sub_GetHandlerEntry(DocItemStore* store, intptr_t /*moduleId*/, int32_t create) {
  SubresourceManager* manager = store->manager;
  FrameRecord* frame = store->frame;
  if ((store->flags & ITEM_STORE_OPEN) == 0 || manager == nullptr || manager->moduleCount == 0 ||
      manager->moduleEnabled == 0)
    return nullptr;
  if (frame != nullptr &&
      ((frame->settings.words[SET_FLAGS2] & SETTINGS_NO_MODULE) != 0 || (frame->flags & FRAME_SCRIPTS_OFF) != 0))
    return nullptr;
  DocModuleSlot* slot = &store->moduleSlot;
  slot->module = manager->module;
  if (create != 0 && slot->created == 0) {
    const DocModuleOps* ops = slot->module->ops;
    // A failure leaves created at 0, so a later call with create set tries again.
    if (ops->createDocState == nullptr || ops->createDocState(slot, &store->tree, nullptr, frame) == 0) return nullptr;
    slot->created = 1;
  }
  return slot;
}

// A module without state for this document has nothing to do, so it puts no limit on the caller's
// wait.
int32_t Sub_StepModuleSlots(DocItemStore* store, intptr_t word) {
  DocModuleSlot* slot = &store->moduleSlot;
  if (slot->created == 0 || slot->module == nullptr || slot->module->ops->docStep == nullptr) return SUB_NO_BUDGET;
  return slot->module->ops->docStep(slot, word, 0);
}

void Sub_SetStoreInitiator(DocItemStore* store, const InitiatorInfo* initiator) {
  if (initiator == nullptr)
    Brw_ClearInitiator(&store->initiator);
  else
    Brw_CopyInitiator(&store->initiator, initiator);
}

// Notes the refresh with the store's own reference to the URL. The clock does not run until
// Sub_StartRefresh, and a null URL makes the refresh do nothing when it falls due.
void Sub_SetRefresh(DocItemStore* store, Atom url, int32_t delay) {
  if (store->refreshUrl != nullptr) Atom_Release(store->refreshUrl);
  store->refreshUrl = url != nullptr ? Atom_Retain(url) : nullptr;
  store->refreshDelay = delay;
}

// The delay counts from this call and not from Sub_SetRefresh, since the start time is taken anew
// here.
void Sub_StartRefresh(DocItemStore* store) {
  if (store->refreshDelay < 0) return;
  store->flags |= ITEM_STORE_REFRESHING;
  store->refreshStart = Port_GetTicks();
}

// Cancels a running refresh in any case. STOP_SUSPEND takes precedence over STOP_LOADS: a
// suspended store keeps its records and loads but fails Sub_StoreOpen until it is reset or
// reopened.
void Sub_StopDocument(DocItemStore* store, int32_t reason) {
  if ((store->flags & ITEM_STORE_OPEN) == 0) return;
  store->flags &= ~ITEM_STORE_REFRESHING;
  if ((reason & STOP_SUSPEND) != 0) {
    store->flags |= ITEM_STORE_STOPPED;
  } else if ((reason & STOP_LOADS) != 0) {
    // Sets one bit for each kind, so that Sub_StopLoads covers them all; six kinds, for example,
    // would give 63.
    Sub_StopLoads(store, (1 << SUBRES_KINDS) - 1);
  }
}

namespace {

// Fires a due refresh: a navigation of the frame to the refresh URL.
void Sub_DoRefresh(DocItemStore* store) {
  // The mark is cleared before the navigation starts, so the refresh fires once even if the
  // navigation leads back into this store.
  store->flags &= ~ITEM_STORE_REFRESHING;
  if (store->refreshUrl == nullptr) return;
  uint32_t flags = REQUEST_FLAGS_REFRESH;
  if ((store->flags & ITEM_STORE_REFRESH_EXTRA) != 0) flags |= REQUEST_REFRESH_EXTRA;
  LoadRequest request = {};
  if (BuildRequest(store, &request, store->refreshUrl, flags, RequestCharset(store)) != 0) return;
  FrameRecord* frame = store->frame;
  BrowserInstance* browser = BrowserOf(store);
  // When the refresh leads to the document's own address, the cache mode is replaced with reload;
  // another address keeps the mode the request was built with.
  if (Url_EqualHandles(&browser->schemes, store->refreshUrl, Frm_GetDocUrl(frame), URL_EQUAL_ALL))
    request.flags = (request.flags & ~CACHE_MODE_MASK) | CACHE_MODE_RELOAD;
  Frm_RequestNavigation(frame, frame, &request, 0, &store->initiator);
  Req_Dispose(&request);
}

// Returns the time until the refresh is due, or SUB_NO_BUDGET when none is running or it has just
// fired.
int32_t StepRefresh(DocItemStore* store) {
  if ((store->flags & ITEM_STORE_REFRESHING) == 0 || (store->flags & ITEM_STORE_NO_REFRESH) != 0)
    return SUB_NO_BUDGET;
  const int32_t elapsed = static_cast<int32_t>(Port_GetTicks() - store->refreshStart);
  // The refresh fires once the elapsed time exceeds the delay, hence the extra 1. With a delay of
  // 3000, an elapsed 1000 gives 2001 and an elapsed 3000 gives 1; at 3001 it fires.
  if (elapsed <= store->refreshDelay) return std::max(store->refreshDelay - elapsed, 0) + 1;
  Sub_DoRefresh(store);
  return SUB_NO_BUDGET;
}

}  // namespace

// Returns the smallest wait that the parts ask for, with 0 meaning that work is left for right
// now. A light step still reports completions and runs images, timers and DOM events, but leaves
// out streams, data observers, the module, element work, sheets and the refresh.
int32_t Sub_StepDocument(DocItemStore* store, int32_t light) {
  if (store == nullptr || !Sub_StoreOpen(store)) return SUB_NO_BUDGET;
  int32_t delay = SUB_NO_BUDGET;
  // 1. Completions reported to the load progress; the kinds' own steps.
  ArenaHandle resources = ListHead(store, ITEM_LIST_RESOURCES);
  for (ArenaHandle h = FirstChild(store, resources); h != 0;) {
    SubresourceItem* item = Rec(store, h);
    // The next handle is read first, because the calls below may change or release this record.
    const ArenaHandle next = NextSibling(store, h);
    if (item->load != nullptr && (item->marks & SUBRES_REPORTED) == 0 && Req_IsComplete(item->load)) {
      // The mark goes on before the progress call, so a call that comes back into the store does
      // not count the load out again. Sub_CloseResourceLoad reads the same mark for the same
      // reason.
      item->marks |= SUBRES_REPORTED;
      if ((item->marks & SUBRES_LEFT_OUT) == 0) CountLoad(store, item->load, -1);
      // The progress call may have moved the records, so the pointer is fetched again before the
      // kind is read.
      item = Rec(store, h);
    }
    if (light == 0 && item->kind == SUBRES_STREAM) {
      delay = std::min(delay, Plg_StepStream(store, h));
    } else if (light == 0 && item->kind == SUBRES_OBJECT && (item->marks & SUBRES_OBSERVED) != 0 &&
               Sub_ResourceReadyRecord(store, h, nullptr, nullptr)) {
      Sub_NotifyDataObservers(store, h);
    }
    h = next;
  }
  // 2. and 3. The images: probing, decoding while the budget lasts, animation.
  delay = std::min(delay, Frm_StepImages(store));
  // 4. The per-step word.
  store->stepWord = 0;
  if (light == 0) {
    // 5. The module's document step.
    delay = std::min(delay, Sub_StepModuleSlots(store, 0));
    // 6. Pending element work, for at most 100 ms.
    const uint32_t begun = Port_GetTicks();
    for (ArenaHandle h = FirstChild(store, ListHead(store, ITEM_LIST_ELEMENT_WORK)); h != 0;) {
      const ArenaHandle next = NextSibling(store, h);
      // A copy: the work may allocate in the store, which moves its records.
      const ElementWorkItem work = *static_cast<const ElementWorkItem*>(Tree_GetPayload(&store->tree, h));
      int32_t wait = 0;
      // Work that is not finished stays at the front of the list and ends the loop, so later items
      // do not overtake it; the wait it asks for limits the step's delay.
      if (Elem_ProcessPendingWork(&work, &wait) != 1) {
        delay = std::min(delay, wait);
        break;
      }
      Tree_FreeSubtree(&store->tree, h);
      h = next;
      // The clock is read after a finished item, so a step gets through at least one item that can
      // finish, and a single long one may pass the limit. If items are left, a delay of 0 asks for
      // the next step at once.
      if (static_cast<int32_t>(Port_GetTicks() - begun) >= ELEMENT_WORK_LIMIT_MS) {
        if (h != 0) delay = 0;
        break;
      }
    }
  }
  // The style sheets, through the manager's hook; a step that ran out of its time slice wants
  // the next one at once.
  if (light == 0 && (store->flags & ITEM_STORE_HAS_SHEETS) != 0) {
    store->sheetsBudgetSpent = 0;
    if (Sub_StepSheets(store) != 1 && store->sheetsBudgetSpent != 0) delay = 0;
  }
  // 7. Timers.
  delay = std::min(delay, Sub_StepTimers(store));
  // 8. The refresh.
  if (light == 0) delay = std::min(delay, StepRefresh(store));
  // 9. The page's queued DOM events.
  delay = std::min(delay, Frm_StepEventStore(store->frame));
  return delay;
}

// ---- Records ------------------------------------------------------------------------------------

SubresourceItem* Sub_GetResource(DocItemStore* store, ArenaHandle record) {
  return store->treeReady != 0 ? Rec(store, record) : nullptr;
}

// Makes an unclaimed record at the end of the resource list. It takes its own reference to the URL
// but stores the load as given, and Sub_CloseResourceLoad later frees that load. Returns -8 for an
// unknown kind, and -6 when there is no list or no memory.
int32_t Sub_NewResource(DocItemStore* store, int32_t kind, Atom url, LoadHandle* load, int32_t flags,
                        ArenaHandle* outRecord) {
  *outRecord = 0;
  const int32_t size = Sub_KindPayloadSize(kind);
  if (size == 0) return -8;
  if (store->treeReady == 0 || store->lists[ITEM_LIST_RESOURCES] == 0) return -6;
  ArenaHandle handle = Tree_NewNode(&store->tree, size);
  if (handle == 0) return -6;
  SubresourceItem* item = Rec(store, handle);
  std::memset(static_cast<void*>(item), 0, static_cast<size_t>(size));
  // The allocated kind fixes how large the payload is for the record's whole life; the current
  // kind starts at -1 and is set by whoever claims the record.
  item->allocatedKind = static_cast<int16_t>(kind);
  item->kind = -1;
  item->url = url != nullptr ? Atom_Retain(url) : nullptr;
  item->load = load;
  item->marks = flags;
  Tree_InsertBefore(&store->tree, store->lists[ITEM_LIST_RESOURCES], 0, handle);
  *outRecord = handle;
  return 0;
}

int32_t Sub_GetResourceKind(DocItemStore* store, ArenaHandle record, SubresourceItem* item) {
  if (item == nullptr) item = Rec(store, record);
  return item != nullptr ? item->kind : -1;
}

// Claims a record for a kind, or gives the claim up with -1. The new kind's payload must fit into
// the one allocated: a record allocated as SUBRES_OBJECT can become a script, but one allocated
// with a smaller payload is refused as an object and keeps its kind.
int32_t Sub_SetResourceKind(DocItemStore* store, ArenaHandle record, SubresourceItem* item, int32_t kind) {
  if (item == nullptr) item = Rec(store, record);
  if (item == nullptr) return 0;
  if (kind != -1) {
    const int32_t size = Sub_KindPayloadSize(kind);
    if (size == 0 || size > Sub_KindPayloadSize(item->allocatedKind)) return 0;
  }
  item->kind = static_cast<int16_t>(kind);
  return 1;
}

// Searches from start, which is itself tested, or from the head of the list when start is 0. URLs
// are compared as atoms, by pointer. A store that is merely kept finds nothing, as it is not open.
ArenaHandle Sub_FindResource(DocItemStore* store, ArenaHandle start, const SubresQuery* query) {
  if ((store->flags & ITEM_STORE_OPEN) == 0 || store->treeReady == 0) return 0;
  ArenaHandle h = start != 0 ? start : FirstChild(store, ListHead(store, ITEM_LIST_RESOURCES));
  for (; h != 0; h = NextSibling(store, h)) {
    const SubresourceItem* item = Rec(store, h);
    switch (query->mode) {
      // Mode 0 wants a record already claimed for the kind, with or without a load.
      case 0:
        if (item->kind == query->kind && item->url != nullptr && item->url == query->url) return h;
        break;
      // Mode 1 also accepts unclaimed records whose payload suits, but the record must have a load
      // or be waiting for one.
      case 1:
        if (item->url == query->url && query->url != nullptr &&
            (item->load != nullptr || (item->marks & (SUBRES_WAIT_HOST | SUBRES_WAIT_SHARE)) != 0) &&
            KindMatches(item, query->kind))
          return h;
        break;
      // Mode 2 looks at images and lets the caller choose by state: choice[0] admits those whose
      // first word is 0, choice[1] the others.
      case 2: {
        if (item->kind != SUBRES_IMAGE || item->url != query->url || query->url == nullptr) break;
        const SubresImageRecord* image = reinterpret_cast<const SubresImageRecord*>(item);
        if (query->choice[image->words[0] != 0 ? 1 : 0] != 0) return h;
        break;
      }
      // Mode 3 finds the records that wait for another record's load.
      case 3:
        if (item->url == query->url && (item->marks & SUBRES_WAIT_SHARE) != 0 && KindMatches(item, query->kind))
          return h;
        break;
      default:
        return 0;
    }
  }
  return 0;
}

ArenaHandle Sub_FindResourceByUrl(DocItemStore* store, int32_t kind, Atom url, int32_t requireLoad) {
  SubresQuery query = {};
  query.mode = requireLoad != 0 ? 1 : 0;
  query.kind = kind;
  query.url = url;
  return Sub_FindResource(store, 0, &query);
}

// Stops at the first record for which the function returns 1 and gives its handle, or 0 at the
// end. The next handle is read before the call, so the function may release the record it is
// given, but not the one after it.
ArenaHandle Sub_ForEachResource(DocItemStore* store, ArenaHandle start, SubForEachFn function, void* context) {
  if (store->treeReady == 0) return 0;
  ArenaHandle h = start != 0 ? start : FirstChild(store, ListHead(store, ITEM_LIST_RESOURCES));
  while (h != 0) {
    const ArenaHandle next = NextSibling(store, h);
    if (function(h, Rec(store, h), context, 0) == 1) return h;
    h = next;
  }
  return 0;
}

// Returns 0 to let the load go on and -8 to refuse it. An http page asking for a file: URL is
// refused, while a file: page asking for the same URL gets 0.
int32_t Sub_VetLocalSource(FrameRecord* frame, Atom url) {
  // A page from the network never pulls local files or widget files in; local and widget
  // documents keep loading their own.
  if (frame == nullptr || !IsLocalUrl(url) || !IsRemoteUrl(Frm_GetDocUrl(frame))) return 0;
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser == nullptr) return -8;
  // The host is told of the refused URL; if that notice cannot be posted, the answer becomes -6,
  // which callers treat as lack of memory. The load is refused in both cases.
  if (!Brw_PostNotify(browser, 3, frame, NOTIFY_MIXED_CONTENT, Atom_Text(url), 0)) return -6;
  return -8;
}

// Vets the request, settles its flags and opens its load into the record. On failure the record is
// left without a new load and the caller decides whether to free it.
int32_t Sub_OpenResourceLoad(DocItemStore* store, LoadRequest* request, int32_t kind, int32_t mimeCode,
                             ArenaHandle record) {
  FrameRecord* frame = store->frame;
  SubresourceManager* manager = store->manager;
  BrowserInstance* browser = BrowserOf(store);
  if (browser == nullptr) return -8;
  const Atom documentUrl = Frm_GetDocUrl(frame);
  const int32_t vetted = Sub_VetLocalSource(frame, request->url);
  if (vetted != 0) return vetted;
  // The hook is asked when either the resource or the document is https. Only the answer 1 lets
  // the load go on; -1 becomes -6 and the rest become -8.
  if (manager->hooks.mixedContent != nullptr &&
      ((request->url != nullptr && Url_IsHttps(request->url)) || (documentUrl != nullptr && Url_IsHttps(documentUrl)))) {
    const int32_t answer = manager->hooks.mixedContent(frame, request->url, documentUrl);
    if (answer == -1) return -6;
    if (answer != 1) return -8;
  }
  uint32_t flags = request->flags | (static_cast<uint32_t>(Frm_GetLoadFlags(frame)) & 0xC000u) | 0x1000u;
  // A request flagged 0x140 has 0x100 in the mode field, so it takes the frame's load kind as its
  // mode. The frame's forced mode is applied after this and so wins over both.
  if ((flags & CACHE_MODE_MASK) == CACHE_MODE_FROM_FRAME)
    flags = (flags & ~CACHE_MODE_MASK) | static_cast<uint32_t>(Frm_GetLoadKind(frame));
  if ((frame->flags & FRAME_FORCE_CACHE_MODE) != 0) flags = (flags & ~CACHE_MODE_MASK) | CACHE_MODE_FORCED;
  if (store->initiator.cause != 0) flags |= 0x40000u;
  request->flags = flags;
  Frm_BeforeNavigate(frame, request);
  LoadHandle* handle = nullptr;
  int32_t code;
  SubresourceItem* item = Rec(store, record);
  if (manager->hooks.loadOpen != nullptr)
    code = manager->hooks.loadOpen(store, request, kind, mimeCode, item, &handle);
  else
    code = Req_Open(&browser->loadManager, request, &handle);
  if (code != 0) return code;
  // Opening may allocate in the store, so the record is looked up again before the handle is
  // stored in it.
  item = Rec(store, record);
  item->load = handle;
  item->marks &= ~SUBRES_NOT_OPENED;
  // The hook may succeed without giving a handle. Then nothing is counted here, and Sub_ReportItem
  // counts the load once the record has one.
  if (handle != nullptr && (item->marks & SUBRES_LEFT_OUT) == 0) CountLoad(store, handle, 1);
  return 0;
}

// Mode 0 shares a matching record, mode 1 makes a separate record when the match is already
// claimed, and mode 2 skips the search. Returns 1 for a new or still unclaimed record, 0 for one
// already claimed, -1 for lack of memory or a bad mode, and -2 for a refused load.
int32_t Sub_FindOrCreateResource(DocItemStore* store, LoadRequest* request, int32_t kind, int32_t mimeCode,
                                 int32_t mode, ArenaHandle* outRecord) {
  *outRecord = 0;
  if (mode < 0 || mode > 2) return -1;
  if (mode != 2) {
    const ArenaHandle found = Sub_FindResourceByUrl(store, kind, request->url, 1);
    if (found != 0) {
      SubresourceItem* item = Rec(store, found);
      if (mode == 1 && item->kind >= 0) {
        // The load and the waiting state are read before the copy is allocated, since
        // Sub_NewResource may move the record that item points to.
        LoadHandle* source = item->load;
        const bool waiting = source == nullptr && (item->marks & SUBRES_WAIT_HOST) != 0;
        ArenaHandle copy = 0;
        if (Sub_NewResource(store, item->allocatedKind, request->url, nullptr, 0, &copy) != 0) return -1;
        SubresourceItem* duplicate = Rec(store, copy);
        duplicate->kind = Rec(store, found)->kind;
        if (source != nullptr) {
          // The copy gets a handle of its own, so either record can close and free its load
          // without taking it from the other.
          LoadHandle* clone = Req_CloneHandle(source);
          if (clone == nullptr) {
            FreeRecord(store, copy);
            return -1;
          }
          if (request->fragment != nullptr && !Req_SetHandleFragmentText(clone, request->fragment, request->fragmentCharset)) {
            Req_FreeHandle(clone);
            FreeRecord(store, copy);
            return -1;
          }
          Rec(store, copy)->load = clone;
          // The clone is counted even if the source has already finished; the copy lacks the
          // SUBRES_REPORTED mark, so the next step counts it out again.
          CountLoad(store, clone, 1);
        } else if (waiting) {
          // There is no handle to clone yet. Both records are marked, and Sub_ShareResourceLoad
          // hands out clones once the load arrives.
          Rec(store, found)->marks |= SUBRES_WAIT_SHARE;
          Rec(store, copy)->marks |= SUBRES_WAIT_SHARE;
        }
        *outRecord = copy;
        return 1;
      }
      if ((item->marks & SUBRES_NOT_OPENED) != 0) {
        const int32_t code = Sub_OpenResourceLoad(store, request, kind, mimeCode, found);
        if (code == -6) return -1;
        if (code != 0) return -2;
        item = Rec(store, found);
      }
      *outRecord = found;
      return item->kind >= 0 ? 0 : 1;
    }
  }
  ArenaHandle created = 0;
  const int32_t made = Sub_NewResource(store, kind, request->url, nullptr, 0, &created);
  if (made != 0) return made == -6 ? -1 : -2;
  const int32_t code = Sub_OpenResourceLoad(store, request, kind, mimeCode, created);
  if (code != 0) {
    FreeRecord(store, created);
    return code == -6 ? -1 : -2;
  }
  *outRecord = created;
  return 1;
}

// Requests a resource by URL, sharing a record that already loads it. A CSS or JavaScript hint
// claims the record at once; with another hint it stays unclaimed until a user sets its kind.
int32_t Sub_RequestResource(DocItemStore* store, Atom url, int32_t mimeHint, ArenaHandle* outRecord) {
  *outRecord = 0;
  if (!Sub_StoreOpen(store)) return -8;
  int32_t kind = -1;
  if (mimeHint == MIME_TEXT_CSS) {
    kind = SUBRES_SHEET;
    store->flags |= ITEM_STORE_HAS_SHEETS;
  } else if (mimeHint == MIME_TEXT_JAVASCRIPT) {
    kind = SUBRES_SCRIPT;
    store->flags |= ITEM_STORE_HAS_SCRIPTS;
  }
  BrowserInstance* browser = BrowserOf(store);
  if (browser == nullptr || url == nullptr) return -8;
  const Atom documentUrl = Frm_GetDocUrl(store->frame);
  // The document's own address is refused, so a page does not load itself as one of its resources.
  if (documentUrl != nullptr && Url_EqualHandles(&browser->schemes, url, documentUrl, URL_EQUAL_ALL)) return -8;
  LoadRequest request = {};
  const int32_t built = BuildRequest(store, &request, url, REQUEST_FLAGS_RESOURCE, RequestCharset(store));
  if (built != 0) {
    Req_Dispose(&request);
    return built == -6 ? -6 : -8;
  }
  // An unclaimed request is allocated with the largest payload, so any kind may claim it later.
  const int32_t allocation = kind >= 0 ? kind : SUBRES_OBJECT;
  ArenaHandle record = 0;
  const int32_t code = Sub_FindOrCreateResource(store, &request, allocation, mimeHint, 0, &record);
  Req_Dispose(&request);
  if (code == -1) return -6;
  if (code < 0) return -8;
  if (kind >= 0 && !Sub_SetResourceKind(store, record, nullptr, kind)) {
    Sub_ReleaseResourceEx(store, record, nullptr);
    return -8;
  }
  *outRecord = record;
  return 0;
}

// The mark is set before the settings are read, so the store remembers that the document has
// scripts even when the frame does not run them.
int32_t Sub_StoreLoadScript(DocItemStore* store, Atom url, ArenaHandle* outRecord) {
  store->flags |= ITEM_STORE_HAS_SCRIPTS;
  *outRecord = 0;
  if (store->frame != nullptr && (store->frame->settings.words[SET_FLAGS2] & SETTINGS_NO_SCRIPTS) != 0) return -8;
  return Sub_RequestResource(store, url, MIME_TEXT_JAVASCRIPT, outRecord);
}

// Resolves attribute text against the base and requests the result as object data. Failures to
// resolve are returned as they come; later ones are reduced to -6 for memory and -8 for the rest.
int32_t Sub_RequestObjectData(DocItemStore* store, const char* text, int32_t length, Atom base,
                              ArenaHandle* outRecord) {
  *outRecord = 0;
  if (!Sub_StoreOpen(store)) return -8;
  BrowserInstance* browser = BrowserOf(store);
  if (browser == nullptr) return -8;
  Atom url = nullptr;
  int32_t urlCharset = -1;
  const int32_t resolved = Attr_ConvertAndResolveUrl(&url, text, length, StoredTextCharset(store), base,
                                                     store->frame, &browser->schemes, &urlCharset);
  if (resolved != 0) return resolved;
  LoadRequest request = {};
  const int32_t built = BuildRequest(store, &request, url, REQUEST_FLAGS_OBJECT, urlCharset);
  int32_t result;
  if (built != 0) {
    result = built == -6 ? -6 : -8;
  } else {
    ArenaHandle record = 0;
    const int32_t code = Sub_FindOrCreateResource(store, &request, SUBRES_OBJECT, -1, 0, &record);
    result = code == -1 ? -6 : code < 0 ? -8 : 0;
    if (result == 0 && !Sub_SetResourceKind(store, record, nullptr, SUBRES_OBJECT)) result = -8;
    if (result == 0) *outRecord = record;
  }
  // Both are released on success too, because the record holds its own reference to the URL.
  Req_Dispose(&request);
  Atom_Release(url);
  return result;
}

// Passes a record's load on to records waiting for the same URL and a matching kind, giving them
// clones that are counted separately. Returns 0 when the record has no load or a clone fails;
// records not yet served then keep their waiting mark.
int32_t Sub_ShareResourceLoad(DocItemStore* store, ArenaHandle record) {
  SubresourceItem* source = Rec(store, record);
  if (source == nullptr || source->load == nullptr) return 0;
  SubresQuery query = {};
  query.mode = 3;
  query.url = source->url;
  query.kind = source->kind >= 0 ? source->kind : source->allocatedKind;
  for (ArenaHandle h = Sub_FindResource(store, 0, &query); h != 0; h = Sub_FindResource(store, NextSibling(store, h), &query)) {
    if (h == record) continue;
    LoadHandle* clone = Req_CloneHandle(Rec(store, record)->load);
    if (clone == nullptr) return 0;
    SubresourceItem* waiting = Rec(store, h);
    waiting->marks &= ~SUBRES_WAIT_SHARE;
    waiting->load = clone;
    CountLoad(store, clone, 1);
  }
  Rec(store, record)->marks &= ~SUBRES_WAIT_SHARE;
  return 1;
}

// Takes in a load that was put into a record after its request had returned: counts it and shares
// it with waiting records. The record is found by its address, so the pointer must have been
// fetched since the tree last allocated.
void Sub_ReportItem(DocItemStore* store, SubresourceItem* item) {
  if (store == nullptr || item == nullptr || store->treeReady == 0) return;
  for (ArenaHandle h = FirstChild(store, ListHead(store, ITEM_LIST_RESOURCES)); h != 0; h = NextSibling(store, h)) {
    if (Rec(store, h) == item) {
      if (item->load != nullptr) {
        item->marks &= ~SUBRES_NOT_OPENED;
        if ((item->marks & SUBRES_LEFT_OUT) == 0) CountLoad(store, item->load, 1);
      }
      Sub_ShareResourceLoad(store, h);
      return;
    }
  }
}

// A record that waits for the host or for a shared load is not complete, although its load is
// null; without such a wait, a null load means there is nothing left to fetch.
int32_t Sub_StoreResourceComplete(DocItemStore* store, ArenaHandle record) {
  const SubresourceItem* item = Rec(store, record);
  if (item == nullptr || (item->marks & (SUBRES_WAIT_HOST | SUBRES_WAIT_SHARE)) != 0) return 0;
  if (item->load == nullptr) return 1;
  return Req_IsComplete(item->load) ? 1 : 0;
}

// Ready comes earlier than complete: a known content type is enough while data still arrives.
// mimeOut stays -2 when the record is not ready or has no load.
int32_t Sub_ResourceReadyRecord(DocItemStore* store, ArenaHandle record, int32_t* mimeOut, int32_t* changedOut) {
  if (mimeOut != nullptr) *mimeOut = -2;
  if (changedOut != nullptr) *changedOut = 0;
  const SubresourceItem* item = Rec(store, record);
  if (item == nullptr || (item->marks & (SUBRES_WAIT_HOST | SUBRES_WAIT_SHARE)) != 0) return 0;
  if (item->load == nullptr) return 1;
  LoadHandle* load = item->load;
  const int32_t mime = Req_GetContentType(load);
  if (!Req_IsComplete(load) && mime < 0) return 0;
  if (mimeOut != nullptr) *mimeOut = mime;
  if (changedOut != nullptr && load->entry != nullptr) {
    const int32_t status = load->entry->status;
    // Changed data counts only with a status that delivers the resource: 200 and 304 can report a
    // change, 204 and 404 cannot.
    const bool good = (status >= 200 && status <= 203) || status == 206 || status == 304;
    *changedOut = good && (load->entry->flags & ENTRY_DATA_CHANGED) != 0 ? 1 : 0;
  }
  return 1;
}

// Ends a record's load but keeps the record, cancelling a wait for the host first.
void Sub_CloseResourceLoad(DocItemStore* store, ArenaHandle record, SubresourceItem* item) {
  if (item == nullptr) item = Rec(store, record);
  if (item == nullptr) return;
  if ((item->marks & SUBRES_WAIT_HOST) != 0) {
    BrowserInstance* browser = BrowserOf(store);
    if (browser != nullptr) Brw_CancelSubresourceLoad(browser, store->frame, item);
    item = Rec(store, record);
    item->marks &= ~SUBRES_WAIT_HOST;
  }
  if (item->load != nullptr) {
    LoadHandle* load = item->load;
    // A load that a step has already counted out, or that was left out from the start, must not be
    // counted out again.
    if ((item->marks & (SUBRES_REPORTED | SUBRES_LEFT_OUT)) == 0) CountLoad(store, load, -1);
    Req_CloseHandleSource(load);
    Req_FreeHandle(load);
    item = Rec(store, record);
    item->load = nullptr;
    // Dropping SUBRES_REPORTED lets a load opened later in this record be counted and reported
    // afresh.
    item->marks = (item->marks & ~SUBRES_REPORTED) | SUBRES_NOT_OPENED;
  }
}

// The order matters: freeing the node first would lose the handle and leave the progress count too
// high.
void Sub_ReleaseResourceEx(DocItemStore* store, ArenaHandle record, SubresourceItem* item) {
  Sub_CloseResourceLoad(store, record, item);
  FreeRecord(store, record);
}

void Sub_ReleaseResource(DocItemStore* store, ArenaHandle record) { Sub_ReleaseResourceEx(store, record, nullptr); }

// With keep set, a record survives if it has a URL and either a load or a wait for the host; the
// others are released. Stream records are skipped in the loop and left to Plg_ReleaseStreamItems.
void Sub_ReleaseResources(DocItemStore* store, int32_t keep) {
  if (store->treeReady == 0) return;
  // The image resources give their records back with their loads.
  Frm_CloseImages(store);
  for (ArenaHandle h = FirstChild(store, ListHead(store, ITEM_LIST_RESOURCES)); h != 0;) {
    const ArenaHandle next = NextSibling(store, h);
    SubresourceItem* item = Rec(store, h);
    if (item->kind != SUBRES_STREAM) {
      if (item->kind == SUBRES_CUSTOM) {
        SubresCustomRecord* custom = reinterpret_cast<SubresCustomRecord*>(item);
        // The owner hears of the release while its record still exists. It may touch the store, so
        // the pointer is fetched again afterwards.
        if (custom->release != nullptr) custom->release(custom->context, h);
        item = Rec(store, h);
      }
      // A record that survives becomes unclaimed, so the next document can claim it through
      // KindMatches.
      item->kind = -1;
      if (keep == 0 || (item->load == nullptr && (item->marks & SUBRES_WAIT_HOST) == 0) || item->url == nullptr)
        Sub_ReleaseResourceEx(store, h, nullptr);
    }
    h = next;
  }
  Plg_ReleaseStreamItems(store, keep);
}

// Closes the sources of unfinished loads of the chosen kinds: a mask of 1 << SUBRES_IMAGE stops
// images alone. Records and handles stay, so later steps can still report them.
void Sub_StopLoads(DocItemStore* store, int32_t kindMask) {
  if ((store->flags & ITEM_STORE_OPEN) == 0 || store->treeReady == 0) return;
  for (ArenaHandle h = FirstChild(store, ListHead(store, ITEM_LIST_RESOURCES)); h != 0; h = NextSibling(store, h)) {
    SubresourceItem* item = Rec(store, h);
    // Unclaimed records have kind -1, which has no bit in the mask, so they are passed over before
    // the shift.
    if (item->kind < 0 || item->kind >= SUBRES_KINDS || (kindMask & (1 << item->kind)) == 0) continue;
    if (item->load != nullptr && !Req_IsComplete(item->load)) Req_CloseHandleSource(item->load);
  }
}

// Streams are ignored, so an open stream does not hold the document back. Waiting records do, even
// without a load; the images then give the final answer.
int32_t Sub_ResourcesSettled(DocItemStore* store) {
  if (store->treeReady == 0) return 1;
  for (ArenaHandle h = FirstChild(store, ListHead(store, ITEM_LIST_RESOURCES)); h != 0; h = NextSibling(store, h)) {
    SubresourceItem* item = Rec(store, h);
    if (item->kind != SUBRES_STREAM &&
        ((item->marks & (SUBRES_WAIT_HOST | SUBRES_WAIT_SHARE)) != 0 ||
         (item->load != nullptr && !Req_IsComplete(item->load))))
      return 0;
  }
  return Frm_ImagesSettled(store);
}

void Sub_CollectLoads(DocItemStore* store, WindowProgress* progress) {
  if (store->treeReady == 0 || (store->flags & (ITEM_STORE_OPEN | ITEM_STORE_KEPT)) == 0) return;
  LoadEntry* own = store->frame != nullptr ? Frm_LoadEntry(store->frame->currentLoad) : nullptr;
  for (ArenaHandle h = FirstChild(store, ListHead(store, ITEM_LIST_RESOURCES)); h != 0; h = NextSibling(store, h)) {
    const SubresourceItem* item = Rec(store, h);
    if ((item->marks & SUBRES_LEFT_OUT) != 0 || item->load == nullptr) continue;
    LoadEntry* entry = item->load->entry;
    // The document's own entry is skipped, so a resource that shares it does not add it to the
    // progress from here.
    if (entry == nullptr || entry == own) continue;
    Win_CountEntry(progress, entry);
  }
}

// Ties an observer to an existing record. The mark set on the record is what makes
// Sub_StepDocument check an object record for readiness; the handle returned is for
// Sub_FreeDataObserver.
ArenaHandle Sub_AddDataObserver(DocItemStore* store, void* observer, ArenaHandle record) {
  if (store->treeReady == 0 || store->lists[ITEM_LIST_OBSERVERS] == 0) return 0;
  ArenaHandle node = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(DataObserverNode)));
  if (node == 0) return 0;
  DataObserverNode* payload = static_cast<DataObserverNode*>(Tree_GetPayload(&store->tree, node));
  payload->observer = observer;
  payload->record = record;
  Tree_InsertBefore(&store->tree, store->lists[ITEM_LIST_OBSERVERS], 0, node);
  Rec(store, record)->marks |= SUBRES_OBSERVED;
  return node;
}

// The record keeps its SUBRES_OBSERVED mark; with no observer left, the next notification calls
// nobody and clears it.
void Sub_FreeDataObserver(DocItemStore* store, ArenaHandle node) {
  if (node != 0 && store->treeReady != 0) Tree_FreeSubtree(&store->tree, node);
}

int32_t Sub_NotifyDataObservers(DocItemStore* store, ArenaHandle record) {
  for (ArenaHandle h = FirstChild(store, ListHead(store, ITEM_LIST_OBSERVERS)); h != 0; h = NextSibling(store, h)) {
    const DataObserverNode* node = static_cast<const DataObserverNode*>(Tree_GetPayload(&store->tree, h));
    if (node->record != record) continue;
    // The frame's content observer hears of it through its data-observer slot, with the words
    // the observer was registered with.
    DocObserver* content = Frm_PresentationObserver(store->frame);
    // Leaving here on -6 keeps the mark, so a later step notifies the record's observers again
    // from the start of the list.
    if (Doc_CallObserverSlot(content, reinterpret_cast<intptr_t>(node->observer), static_cast<intptr_t>(record)) == -6)
      return -6;
  }
  Rec(store, record)->marks &= ~SUBRES_OBSERVED;
  return 0;
}

// Hands a value to the store, which releases it by type when the document is reset. The type must
// not be 0, as that marks a free slot. On a return of 0 the value still belongs to the caller.
int32_t Sub_KeepValue(DocItemStore* store, int32_t type, intptr_t value) {
  if (store->treeReady == 0 || store->lists[ITEM_LIST_KEPT] == 0) return 0;
  // Slots are filled in order and new nodes go to the end, so the last node alone can have room.
  const ArenaHandle last = Tree_LastChild(&store->tree, store->lists[ITEM_LIST_KEPT]);
  if (last != 0) {
    KeptValuesNode* node = static_cast<KeptValuesNode*>(Tree_GetPayload(&store->tree, last));
    for (int32_t i = 0; i < KEPT_VALUES_PER_NODE; ++i) {
      if (node->types[i] == 0) {
        node->types[i] = static_cast<uint8_t>(type);
        node->values[i] = value;
        return 1;
      }
    }
  }
  ArenaHandle fresh = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(KeptValuesNode)));
  if (fresh == 0) return 0;
  KeptValuesNode* node = static_cast<KeptValuesNode*>(Tree_GetPayload(&store->tree, fresh));
  std::memset(static_cast<void*>(node), 0, sizeof(*node));
  node->types[0] = static_cast<uint8_t>(type);
  node->values[0] = value;
  Tree_InsertBefore(&store->tree, store->lists[ITEM_LIST_KEPT], 0, fresh);
  return 1;
}

// The atom returned is lent: the store owns the reference and gives it back in ReleaseKeptValues,
// so callers that need it longer must retain it.
Atom Sub_KeepAtom(DocItemStore* store, const char* bytes, int32_t length) {
  Atom atom = Atom_Intern(bytes, length, 0);
  if (atom == nullptr) return nullptr;
  if (!Sub_KeepValue(store, KEPT_ATOM, reinterpret_cast<intptr_t>(atom))) {
    Atom_Release(atom);
    return nullptr;
  }
  return atom;
}

// Resolves a URL and keeps it for the document's life. As with Sub_KeepAtom the result is lent,
// and when it cannot be kept the reference is released here and outUrl stays null.
int32_t Sub_KeepResolvedUrl(DocItemStore* store, const char* text, int32_t length, Atom base, Atom* outUrl) {
  *outUrl = nullptr;
  BrowserInstance* browser = BrowserOf(store);
  if (browser == nullptr) return -8;
  Atom url = nullptr;
  int32_t charset = -1;
  const int32_t code = Attr_ConvertAndResolveUrl(&url, text, length, StoredTextCharset(store), base,
                                                 store->frame, &browser->schemes, &charset);
  if (code != 0) return code;
  if (!Sub_KeepValue(store, KEPT_URL, reinterpret_cast<intptr_t>(url))) {
    Atom_Release(url);
    return -6;
  }
  *outUrl = url;
  return 0;
}
