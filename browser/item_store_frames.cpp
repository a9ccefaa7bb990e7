// What frames and windows ask of their item store (frame_services.h), answered by the store
// (item_store.h): opening and closing it with the frame's document, stopping, the settled test and
// the load entries the window's progress counts.
#include "browser/browser.h"
#include "browser/item_store.h"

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
