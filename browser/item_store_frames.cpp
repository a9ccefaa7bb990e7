// What frames and windows ask of their item store (frame_services.h), answered by the store
// (item_store.h): opening and closing it with the frame's document, stopping, the settled test and
// the load entries the window's progress counts.
#include "browser/browser.h"
#include "browser/item_store.h"
#include "browser/sheet_entries.h"
#include "foundation/text/str_handle.h"
#include "graphics/decoder_registry.h"
#include "markup/html/subresource_hooks.h"
#include "style/html_doc_link_sheets.h"

int32_t Sub_StartItemStore(DocItemStore* store) {
  return Sub_OpenStore(store, (store->flags & ITEM_STORE_KEPT) != 0 ? 1 : 0);
}

void Sub_ResetItemStore(DocItemStore* store, int32_t keepItems) { Sub_ResetStore(store, keepItems); }

// The document has finished: a refresh it asked for starts counting down.
void Sub_MarkStoreComplete(DocItemStore* store) {
  if ((store->flags & ITEM_STORE_OPEN) != 0 && (store->flags & ITEM_STORE_REFRESHING) == 0) Sub_StartRefresh(store);
}

// The document is about to be replaced: scripts that nothing needs any more may go.
void Sub_MarkStoreFinishing(DocItemStore* store) {
  if ((store->flags & ITEM_STORE_OPEN) != 0) store->flags |= ITEM_STORE_FREE_SCRIPTS;
}

void Sub_StopItemStore(DocItemStore* store, int32_t causes) { Sub_StopDocument(store, causes); }
void Sub_SuspendItemStore(DocItemStore* store, int32_t bits) { Sub_StopDocument(store, bits); }
void Sub_DeactivateItemStore(DocItemStore* store) { Sub_StopDocument(store, STOP_SUSPEND); }

// The script queue's entries belong to the script glue, which keeps none in the store yet.
void Sub_DropFrameScripts(DocItemStore* /*store*/, int32_t /*mode*/) {}

int32_t Sub_StoreRunning(DocItemStore* store) { return Sub_StoreOpen(store); }
int32_t Sub_AllResourcesDone(DocItemStore* store) { return Sub_ResourcesSettled(store); }

int32_t Sub_PendingImages(DocItemStore* store) {
  struct Check {
    static int32_t Pending(ArenaHandle, SubresourceItem* item, void*, int32_t) {
      return item->kind == SUBRES_IMAGE &&
                     ((item->marks & (SUBRES_WAIT_HOST | SUBRES_WAIT_SHARE)) != 0 ||
                      (item->load != nullptr && !Req_IsComplete(item->load)))
                 ? 1
                 : 0;
    }
  };
  if (!Sub_StoreOpen(store)) return 0;
  return Sub_ForEachResource(store, 0, Check::Pending, nullptr) != 0 ? 1 : 0;
}

// Animations are the layout's image items' own; the store's decoding step drives them.
void Sub_UpdateAnimations(DocItemStore* /*store*/) {}

void Sub_ForEachLoadEntry(DocItemStore* store, void (*callback)(LoadEntry* entry, void* context), void* context) {
  if (store == nullptr || store->treeReady == 0 || (store->flags & (ITEM_STORE_OPEN | ITEM_STORE_KEPT)) == 0) return;
  struct Walk {
    void (*callback)(LoadEntry*, void*);
    void* context;
    LoadEntry* own;
    static int32_t Each(ArenaHandle, SubresourceItem* item, void* self, int32_t) {
      Walk* walk = static_cast<Walk*>(self);
      if ((item->marks & SUBRES_LEFT_OUT) == 0 && item->load != nullptr && item->load->entry != nullptr &&
          item->load->entry != walk->own)
        walk->callback(item->load->entry, walk->context);
      return 0;
    }
  };
  Walk walk = {callback, context, store->frame != nullptr ? Frm_LoadEntry(store->frame->currentLoad) : nullptr};
  Sub_ForEachResource(store, 0, Walk::Each, &walk);
}

// ---- What markup's tree builder asks of the frame's store --------------------------------------
// Sheets open entries of the store, scripts are sub-resource records of kind 3 named to the builder
// by their record handle; a frame without an open store answers as a program without
// sub-resources does.
namespace {

DocItemStore* OpenStoreOf(FrameRecord* frame) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  return store != nullptr && Sub_StoreOpen(store) ? store : nullptr;
}

ArenaHandle RecordOf(intptr_t resource) { return static_cast<ArenaHandle>(static_cast<uintptr_t>(resource)); }

LoadHandle* LoadOf(FrameRecord* frame, intptr_t resource) {
  DocItemStore* store = OpenStoreOf(frame);
  SubresourceItem* item = store != nullptr && resource != 0 ? Sub_GetResource(store, RecordOf(resource)) : nullptr;
  return item != nullptr ? item->load : nullptr;
}

int32_t BuilderAddSheet(FrameRecord* frame, ArenaHandle owner, Atom url, uint32_t media, Atom title, uint32_t flags,
                        int32_t charset) {
  DocItemStore* store = OpenStoreOf(frame);
  if (store == nullptr || url == nullptr) return 0;
  ArenaHandle entry = 0;
  const int32_t code = Sub_AddSheetEntry(store, owner, url, media, title,
                                         static_cast<int32_t>(flags & ~static_cast<uint32_t>(SHEET_KIND_MASK)) |
                                             SHEET_KIND_LINK,
                                         charset, &entry);
  return code == -6 ? -6 : 0;
}

int32_t BuilderAddInlineSheet(FrameRecord* frame, ArenaHandle owner, uint32_t media, Atom title, uint32_t flags) {
  DocItemStore* store = OpenStoreOf(frame);
  if (store == nullptr) return 0;
  ArenaHandle entry = 0;
  return Sub_AddStyleElementSheet(store, owner, media, title, static_cast<int32_t>(flags), &entry) == -6 ? -6 : 0;
}

int32_t BuilderLoadScript(FrameRecord* frame, Atom url, intptr_t* resource) {
  *resource = 0;
  DocItemStore* store = OpenStoreOf(frame);
  if (store == nullptr) return -8;
  ArenaHandle record = 0;
  const int32_t code = Sub_StoreLoadScript(store, url, &record);
  if (code == 0) *resource = static_cast<intptr_t>(record);
  return code;
}

int32_t BuilderResourceReady(FrameRecord* frame, intptr_t resource, int32_t* mimeCode, int32_t* changed) {
  DocItemStore* store = OpenStoreOf(frame);
  if (store == nullptr || resource == 0) return 0;
  return Sub_ResourceReadyRecord(store, RecordOf(resource), mimeCode, changed);
}

int32_t BuilderResourceComplete(FrameRecord* frame, intptr_t resource) {
  DocItemStore* store = OpenStoreOf(frame);
  if (store == nullptr || resource == 0) return 0;
  return Sub_StoreResourceComplete(store, RecordOf(resource));
}

void BuilderSetResourceMime(FrameRecord* frame, intptr_t resource, int32_t mimeCode) {
  LoadHandle* load = LoadOf(frame, resource);
  if (load != nullptr) Req_SetContentType(load, mimeCode, 1);
}

int32_t BuilderResourceContentType(FrameRecord* frame, intptr_t resource, MemHandle* text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  LoadHandle* load = LoadOf(frame, resource);
  LoadEntry* entry = load != nullptr ? load->entry : nullptr;
  LoadSpan span = {};
  if (entry == nullptr || entry->response == nullptr ||
      !Req_FindResponseHeader(entry, "Content-Type", 12, &span))
    return 0;
  const char* headers = static_cast<const char*>(Mem_Lock(entry->response->headerText));
  *text = Str_NewHandle(headers + span.offset, span.length, 0);
  Mem_Unlock(entry->response->headerText);
  if (*text == nullptr) return -6;
  *length = span.length;
  return 1;
}

LoadHandle* BuilderResourceLoad(FrameRecord* frame, intptr_t resource) { return LoadOf(frame, resource); }

// The body's bytes as they came, named as text of the charset the builder decided.
int32_t BuilderResourceText(FrameRecord* frame, intptr_t resource, int32_t charset, MemHandle* text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  LoadHandle* load = LoadOf(frame, resource);
  if (load == nullptr) {
    *text = Str_NewHandle("", 0, 0);
    return *text != nullptr ? 0 : -6;
  }
  LoadCharsetState state = {charset, -1};
  *text = Req_GetBodyText(load, &state, nullptr, length);
  return *text != nullptr ? 0 : -6;
}

int32_t BuilderHasImageDecoder(FrameRecord* frame, int32_t mimeCode) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  if (store == nullptr || store->manager == nullptr) return 0;
  return Sub_FindDecoder(&store->manager->decoders, mimeCode) != nullptr ? 1 : 0;
}

// The look-ahead scanner's early requests: records of the store as the image, sheet and script
// requests make them, which those requests find again by URL.
int32_t BuilderPreload(FrameRecord* frame, Atom url, int32_t kind) {
  constexpr int32_t kMimeTextCss = 21;
  DocItemStore* store = OpenStoreOf(frame);
  if (store == nullptr || url == nullptr) return -8;
  ArenaHandle record = 0;
  const int32_t code = kind == 2 ? Sub_StoreLoadScript(store, url, &record)
                                 : Sub_RequestResource(store, url, kind == 1 ? kMimeTextCss : -1, &record);
  return code == -6 ? -6 : code == 0 ? 0 : -8;
}

// The frame's sheets stay with its store through a reparse (the store's reset drops them), and the
// entries of a fragment's sheets are live as soon as they are added: those two slots answer as
// markup's defaults do.
const DocSubresourceHooks kBuilderHooks = {
    .addSheet = BuilderAddSheet,
    .addInlineSheet = BuilderAddInlineSheet,
    .applySheets = nullptr,
    .resetSheets = nullptr,
    .loadScript = BuilderLoadScript,
    .resourceReady = BuilderResourceReady,
    .resourceComplete = BuilderResourceComplete,
    .setResourceMime = BuilderSetResourceMime,
    .resourceContentType = BuilderResourceContentType,
    .resourceLoad = BuilderResourceLoad,
    .resourceText = BuilderResourceText,
    .hasImageDecoder = BuilderHasImageDecoder,
    .preload = BuilderPreload,
};

}  // namespace

const DocSubresourceHooks* Sub_BuilderHooks() { return &kBuilderHooks; }

// ---- The document handler's sheet lists -----------------------------------------------------
// Active sheets are the top entries of the store's sheet list in document order; inactive ones sit
// in the detached list. A script's changes mark the store (bit 128 of its sheet word) until the
// handler rebuilds the rule store from the active sheets.
namespace {

DocItemStore* SheetStoreOf(FrameRecord* frame) {
  DocItemStore* store = OpenStoreOf(frame);
  return store != nullptr && store->treeReady != 0 && store->lists[ITEM_LIST_SHEETS] != 0 ? store : nullptr;
}

bool IsActive(DocItemStore* store, ArenaHandle record) {
  const TreeNode* node = record != 0 ? Tree_GetNode(&store->tree, record) : nullptr;
  return node != nullptr && node->parent == store->lists[ITEM_LIST_SHEETS];
}

ArenaHandle SheetFirstActive(FrameRecord* frame) {
  DocItemStore* store = SheetStoreOf(frame);
  return store != nullptr ? Tree_GetNode(&store->tree, store->lists[ITEM_LIST_SHEETS])->firstChild : 0;
}

ArenaHandle SheetNextActive(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = SheetStoreOf(frame);
  return store != nullptr && IsActive(store, record) ? Tree_GetNode(&store->tree, record)->nextSibling : 0;
}

ArenaHandle SheetOwner(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = SheetStoreOf(frame);
  if (store == nullptr || !IsActive(store, record)) return 0;
  return static_cast<ArenaHandle>(static_cast<uintptr_t>(Sub_GetSheetEntry(store, record)->element));
}

int32_t SheetSame(FrameRecord* frame, ArenaHandle record, ArenaHandle owner, Atom url, uint32_t media, Atom title,
                  uint32_t flags) {
  DocItemStore* store = SheetStoreOf(frame);
  const SheetEntry* e = store != nullptr && record != 0 ? Sub_GetSheetEntry(store, record) : nullptr;
  if (e == nullptr) return 0;
  return (static_cast<uint32_t>(e->flags) & 0xcfu) == (flags & 0xcfu) &&
                 e->element == static_cast<intptr_t>(owner) && e->url == url && e->media == media && e->title == title
             ? 1
             : 0;
}

int32_t SheetAdd(FrameRecord* frame, ArenaHandle owner, Atom url, uint32_t media, Atom title, uint32_t flags,
                 int32_t charset, ArenaHandle* record) {
  *record = 0;
  DocItemStore* store = SheetStoreOf(frame);
  if (store == nullptr) return -6;
  // Made detached (inactive); the owner is written after so that it stays out of the active list.
  const int32_t code = Sub_AddSheetEntry(store, 0, url, media, title, static_cast<int32_t>(flags), charset, record);
  if (code != 0) return code;
  Sub_GetSheetEntry(store, *record)->element = static_cast<intptr_t>(owner);
  return 0;
}

void SheetActivate(FrameRecord* frame, ArenaHandle record, ArenaHandle owner, ArenaHandle before) {
  DocItemStore* store = SheetStoreOf(frame);
  if (store == nullptr || record == 0) return;
  if (before != 0 && !IsActive(store, before)) before = 0;
  Tree_InsertBefore(&store->tree, store->lists[ITEM_LIST_SHEETS], before, record);
  Sub_GetSheetEntry(store, record)->element = static_cast<intptr_t>(owner);
  // Evaluated as a new sheet: its load starts when its media match; its imports come again when
  // its text is parsed.
  Sub_EvaluateSheetEntry(store, record, 1);
  for (ArenaHandle child = Tree_GetNode(&store->tree, record)->firstChild; child != 0;
       child = Tree_GetNode(&store->tree, child)->nextSibling) {
    Sub_EvaluateSheetEntry(store, child, 0);
  }
  store->sheetFlags |= SHEETS_CHANGED;
}

void SheetDeactivate(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = SheetStoreOf(frame);
  if (store == nullptr || record == 0) return;
  Sub_DetachSheet(store, record);
}

void SheetMarkChanged(FrameRecord* frame) {
  if (DocItemStore* store = SheetStoreOf(frame)) store->sheetFlags |= SHEETS_MOVED;
}

int32_t SheetTakeChanged(FrameRecord* frame) {
  DocItemStore* store = SheetStoreOf(frame);
  if (store == nullptr || (store->sheetFlags & SHEETS_MOVED) == 0) return 0;
  store->sheetFlags &= ~SHEETS_MOVED;
  return 1;
}

int32_t SheetReparse(FrameRecord* frame) {
  DocItemStore* store = SheetStoreOf(frame);
  if (store == nullptr) return 0;
  return Sub_RestartSheets(store) == -6 ? -6 : 0;
}

const HdocSheetOps kSheetOps = {
    .firstActive = SheetFirstActive,
    .nextActive = SheetNextActive,
    .owner = SheetOwner,
    .sameSheet = SheetSame,
    .addSheet = SheetAdd,
    .activate = SheetActivate,
    .deactivate = SheetDeactivate,
    .markChanged = SheetMarkChanged,
    .takeChanged = SheetTakeChanged,
    .reparse = SheetReparse,
};

}  // namespace

const HdocSheetOps* Sub_HandlerSheetOps() { return &kSheetOps; }
