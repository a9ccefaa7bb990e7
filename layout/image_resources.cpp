// Image resources and items: records, deferral, the probe, decode and animate steps, events and
// release.
#include "layout/image_resources.h"

#include <algorithm>
#include <cstring>

#include "layout/item_geometry.h"
#include "layout/render_items.h"

namespace {

// The hooks through which the store reaches its surroundings: state slot, clock, settings, loads,
// events. State checks this pointer, but Now, Facts, Settings and BusyScope read it unchecked, so
// they may run only after Rgeo_SetImageStoreOps. Single hooks may be null, and each caller tests
// the one it uses.
const ImageStoreOps* g_ops = nullptr;

// The payload of a tree node: resources and items share the tree, told apart by depth.
struct ImageNode {
  // Selects the live union member, so it is read before either one. Res and Itm do that test and
  // return null for the wrong kind, which lets a caller pass either handle and check the result.
  int32_t isItem;
  union {
    ImageResource resource;
    ImageItem item;
  };
};

// Returns null when the hooks, the slot or the state itself are absent. The public entries use
// that as their sign that the store has no images, and a null store is accepted too.
ImageStoreState* State(DocItemStore* store) {
  if (g_ops == nullptr || g_ops->stateSlot == nullptr || store == nullptr) return nullptr;
  ImageStoreState** slot = g_ops->stateSlot(store);
  return slot != nullptr ? *slot : nullptr;
}

// The pointer is good only until the tree next allocates, because the arena may then move its
// payloads. That is why callers hold handles and fetch the payload again after a hook, a creation
// or a repaint. The root must not be passed in: its payload is 4 bytes, not an ImageNode.
ImageNode* Node(DocItemStore* store, ArenaHandle h) {
  ImageStoreState* s = State(store);
  if (s == nullptr || h == 0) return nullptr;
  return static_cast<ImageNode*>(Tree_GetPayload(&s->tree, h));
}

ImageResource* Res(DocItemStore* store, ArenaHandle h) {
  ImageNode* n = Node(store, h);
  return n != nullptr && !n->isItem ? &n->resource : nullptr;
}

ImageItem* Itm(DocItemStore* store, ArenaHandle h) {
  ImageNode* n = Node(store, h);
  return n != nullptr && n->isItem ? &n->item : nullptr;
}

// Without a clock hook the time stays 0, so waits computed from it never run down on their own.
uint32_t Now(DocItemStore* store) { return g_ops->now != nullptr ? g_ops->now(store) : 0; }

// Fills the defaults before asking the hook, so a hook may set just the fields it knows. A
// visibleMargin of -1 means that the margin defers nothing (see Deferred), and a zoom of 0 is read
// as 256.
ImageFrameFacts Facts(DocItemStore* store) {
  ImageFrameFacts f{};
  f.visibleMargin = -1;
  f.decodeMargin = 0;
  f.zoom = 256;
  if (g_ops->frame != nullptr) g_ops->frame(store, &f);
  if (f.zoom == 0) f.zoom = 256;
  return f;
}

// The fallback is one zeroed object shared by every store without settings, so callers need no
// null test, and the decoder counts they write land in it. Its zeros are real values: a pixel
// limit of 0 admits no image, while a negative one means no limit.
ImageSettings* Settings(DocItemStore* store) {
  static ImageSettings none{};
  ImageSettings* s = g_ops->settings != nullptr ? g_ops->settings(store) : nullptr;
  return s != nullptr ? s : &none;
}

// The busy word for the duration of a probe or decode step.
struct BusyScope {
  DocItemStore* store;
  int32_t previous;
  // Keeps the word that was there before, so nested scopes work: an inner scope puts back the
  // outer one's 1, and only the outermost returns the word to its earlier value.
  explicit BusyScope(DocItemStore* s) : store(s), previous(g_ops->setBusy != nullptr ? g_ops->setBusy(s, 1) : 0) {}
  ~BusyScope() {
    if (g_ops->setBusy != nullptr) g_ops->setBusy(store, previous);
  }
};

// The special resources stand for missing, empty or unloaded URLs and are held by the state by
// handle. They must outlive their items and must not be found by URL, so lookups and clean-up both
// ask here.
bool IsSpecial(ImageStoreState* s, ArenaHandle h) {
  for (ArenaHandle special : s->special)
    if (special == h) return true;
  return false;
}

// The deferral bit of a category, or -1 never / 0x100 always.
int32_t CategoryBit(int32_t category) {
  switch (category & IMGCAT_MASK) {
    case IMGCAT_CONTENT: return 1;
    case IMGCAT_BACKGROUND: return 2;
    case IMGCAT_MARKER: return 4;
    case IMGCAT_NEVER_DEFERRED: return -1;
    default: return 0x100;
  }
}

// These bits must agree with CategoryBit, since both are tested against the same deferFlags: a
// background gives 2 in either function.
int32_t ItemCategoryBit(int32_t type) { return type == IMGITEM_BACKGROUND ? 2 : type == IMGITEM_MARKER ? 4 : 1; }

// The two special answers are taken before the mask test, because -1 used as a mask would match
// any set flag. For example, a background (bit 2) with deferFlags 2 is deferred, a marker (bit 4)
// is not unless a visible margin is set, and the never-deferred category loads in both cases.
bool Deferred(const ImageFrameFacts& f, int32_t category) {
  const int32_t bit = CategoryBit(category);
  if (bit == -1) return false;
  if (bit == 0x100) return true;
  return f.visibleMargin != -1 || (f.deferFlags & bit) != 0;
}

// A frame being decoded already exists with fewer rows than its height, so its presence alone does
// not make it fit to show as the next animation frame.
bool FrameComplete(const Bitmap* frame) { return frame != nullptr && frame->decodedRows >= frame->height; }



int32_t FrameCount(MemHandle image) { return image != nullptr ? Gfx_ImagePeekFrameCount(image) : 0; }

// The animated flag tells which of the two counters this decoder was charged to, so the counter is
// lowered before the flag is cleared. Swapping the two would charge an animated decoder's end to
// the static count, which limits new decodes in Rgeo_DecodeImage. The registry entry must still be
// set, as it holds the destroy call.
void DestroyDecoder(DocItemStore* store, ImageResource* r) {
  if (r->decoder == nullptr) return;
  ImageSettings* s = Settings(store);
  if (r->decoderEntry != nullptr && r->decoderEntry->record->destroy != nullptr) r->decoderEntry->record->destroy(r->decoder);
  r->decoder = nullptr;
  int32_t& count = s->decoders[(r->flags & IMGRES_ANIMATED_DECODER) ? 1 : 0];
  if (count > 0) --count;
  r->flags &= ~IMGRES_ANIMATED_DECODER;
}

void Repaint(DocItemStore* store, ArenaHandle resource, int32_t mode) { Rgeo_RepaintItems(store, resource, 0, mode); }

// The body bytes' total for a decoder: the whole length once complete, the announced length while
// more is due, else -1.
int32_t TotalOf(const ImageLoadView& v) {
  if (v.complete) return v.available;
  return v.expected > v.available ? v.expected : -1;
}

void FreeItemPayload(ImageItem* item) {
  if (item->derived != nullptr) Gfx_ImageFree(item->derived);
  if (item->text != nullptr) Mem_FreeHandle(item->text);
  item->derived = nullptr;
  item->text = nullptr;
}

// Frees what the resource owns but leaves its tree node, which the caller frees afterwards. The
// decoder goes before the image it writes into.
void FreeResourcePayload(DocItemStore* store, ImageResource* r) {
  DestroyDecoder(store, r);
  if (r->image != nullptr) Gfx_ImageFree(r->image);
  r->image = nullptr;
  // The browser's release of the load may allocate and move the tree: the fields are taken first.
  LoadHandle* load = r->load;
  const Atom url = r->url;
  r->load = nullptr;
  r->url = nullptr;
  if (load != nullptr && g_ops->releaseLoad != nullptr) g_ops->releaseLoad(store, load);
  if (url != nullptr) Atom_Release(url);
}

void FreeResource(DocItemStore* store, ArenaHandle h) {
  ImageStoreState* s = State(store);
  // The items go first, each sibling link being read before its node is freed. Item payloads own
  // handles outside the tree, so freeing the subtree alone would leak the derived images and
  // texts.
  for (ArenaHandle i = Rgeo_FirstItem(store, h); i != 0;) {
    const ArenaHandle next = Rgeo_NextSibling(store, i);
    FreeItemPayload(Itm(store, i));
    Tree_FreeSubtree(&s->tree, i);
    i = next;
  }
  FreeResourcePayload(store, Res(store, h));
  Tree_FreeSubtree(&s->tree, h);
}

// URLs are compared as interned atoms, by pointer. Refused resources are skipped so that a refusal
// is not handed to a later request. With loadingOnly, resources still waiting for a deferred load
// are passed over, which lets Rgeo_GetImageResource look first for a running load and then for one
// it can start.
ArenaHandle FindByUrl(DocItemStore* store, Atom url, bool loadingOnly) {
  ImageStoreState* s = State(store);
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0; h = Rgeo_NextSibling(store, h)) {
    const ImageResource* r = Res(store, h);
    if (IsSpecial(s, h) || r->url != url || (r->flags & IMGRES_REFUSED)) continue;
    if (loadingOnly && r->state == IMGRES_NOT_LOADING) continue;
    return h;
  }
  return 0;
}

// Creates an item under the resource without looking for an equal one; callers search first where
// sharing is wanted. The cached size starts at -1, meaning none yet, and 0 is returned if the node
// cannot be made.
ArenaHandle AppendItem(DocItemStore* store, ArenaHandle resource, int32_t type, uint32_t flags, ArenaHandle node,
                       intptr_t key) {
  ImageStoreState* s = State(store);
  const ArenaHandle h = Tree_NewNode(&s->tree, static_cast<int32_t>(sizeof(ImageNode)));
  if (h == 0) return 0;
  ImageNode* n = static_cast<ImageNode*>(Tree_GetPayload(&s->tree, h));
  std::memset(n, 0, sizeof(*n));
  n->isItem = 1;
  n->item.type = type;
  n->item.flags = flags;
  n->item.node = node;
  n->item.cachedWidth = n->item.cachedHeight = -1;
  n->item.key = key;
  Tree_InsertBefore(&s->tree, resource, 0, h);
  return h;
}

// Moves the item under another resource, as a new use of it.
void MoveItem(DocItemStore* store, ArenaHandle item, ArenaHandle to) {
  ImageStoreState* s = State(store);
  Tree_Unlink(&s->tree, item);
  Tree_InsertBefore(&s->tree, to, 0, item);
  ImageItem* i = Itm(store, item);
  // Only the record-length flag survives the move. Waiting events and cancellation belonged to the
  // old resource, and the derived image was made from the old resource's picture, so it is dropped
  // as well.
  i->flags &= IMGITEM_LONG;
  if (i->derived != nullptr) Gfx_ImageFree(i->derived);
  i->derived = nullptr;
}

}  // namespace

void Rgeo_SetImageStoreOps(const ImageStoreOps* ops) { g_ops = ops; }
const ImageStoreOps* Rgeo_GetImageStoreOps() { return g_ops; }

ImageStoreState* Rgeo_GetImageState(DocItemStore* store) { return State(store); }
int32_t Rgeo_StoreHasImages(DocItemStore* store) { return State(store) != nullptr ? 1 : 0; }
ImageResource* Rgeo_Resource(DocItemStore* store, ArenaHandle resource) { return Res(store, resource); }
ImageItem* Rgeo_Item(DocItemStore* store, ArenaHandle item) { return Itm(store, item); }

// The parent link is the only record of which resource an item uses, so the answer changes when
// Rgeo_StartItemLoad moves the item. A handle that is not an item gives 0.
ArenaHandle Rgeo_ItemResource(DocItemStore* store, ArenaHandle item) {
  ImageStoreState* s = State(store);
  return s != nullptr && Itm(store, item) != nullptr ? Tree_GetNode(&s->tree, item)->parent : 0;
}
ArenaHandle Rgeo_FirstResource(DocItemStore* store) {
  ImageStoreState* s = State(store);
  return s != nullptr ? Tree_GetNode(&s->tree, s->tree.root)->firstChild : 0;
}
ArenaHandle Rgeo_NextSibling(DocItemStore* store, ArenaHandle node) {
  ImageStoreState* s = State(store);
  return s != nullptr && node != 0 ? Tree_GetNode(&s->tree, node)->nextSibling : 0;
}
ArenaHandle Rgeo_FirstItem(DocItemStore* store, ArenaHandle resource) {
  ImageStoreState* s = State(store);
  return s != nullptr && resource != 0 ? Tree_GetNode(&s->tree, resource)->firstChild : 0;
}

// ---- The store's state ------------------------------------------------------------------------

int32_t Rgeo_InitSpecialResources(DocItemStore* store) {
  if (g_ops == nullptr || g_ops->stateSlot == nullptr) return 0;
  ImageStoreState** slot = g_ops->stateSlot(store);
  if (slot == nullptr) return 0;
  if (*slot == nullptr) {
    auto* s = static_cast<ImageStoreState*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(ImageStoreState))));
    if (s == nullptr) return 0;
    if (!Tree_Init(&s->tree)) {
      Mem_Free(s);
      return 0;
    }
    // The root is only a parent for the resources and never read as an ImageNode, so 4 bytes are
    // enough for its payload.
    const ArenaHandle root = Tree_NewNode(&s->tree, 4);
    if (root == 0) {
      Arena_Destroy(&s->tree);
      Mem_Free(s);
      return 0;
    }
    Tree_SetRoot(&s->tree, root);
    *slot = s;
  }
  ImageStoreState* s = *slot;
  // One flag set per special resource, by index. The first two are failed from the start and so
  // show as broken, while the last carries no failure because its image is merely not loaded.
  const uint32_t flags[IMGSPECIAL_COUNT] = {IMGRES_FAILED | IMGRES_REFUSED, IMGRES_FAILED, 0};
  for (int32_t i = 0; i < IMGSPECIAL_COUNT; ++i) {
    if (s->special[i] != 0) continue;
    const ArenaHandle h = Rgeo_NewImageResource(store, nullptr, nullptr, flags[i]);
    if (h == 0) return 0;
    s = *slot;
    s->special[i] = h;
    // Set by hand because a resource with neither a load nor the failed flag would start as not
    // loading, and Rgeo_EnsureItemLoading would then try to start it. Finished keeps the probe and
    // decode steps away from it.
    Res(store, h)->state = IMGRES_FINISHED;
  }
  return 1;
}

// With a mode other than 1 the special resources lose their images and caches but stay in place
// for further use. Mode 1 ends the store's image state: special and ordinary resources alike are
// children of the root, so the walk below frees them all before the arena goes.
void Rgeo_ReleaseSpecialResources(DocItemStore* store, int32_t mode) {
  ImageStoreState* s = State(store);
  if (s == nullptr) return;
  for (ArenaHandle h : s->special) {
    if (h == 0) continue;
    Rgeo_ReleaseItemImages(store, h, 0, mode);
    if (ImageResource* r = Res(store, h)) r->state = IMGRES_FINISHED;
  }
  if (mode != 1) return;
  // The whole state goes with the store.
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0;) {
    const ArenaHandle next = Rgeo_NextSibling(store, h);
    FreeResource(store, h);
    h = next;
  }
  Arena_Destroy(&s->tree);
  Mem_Free(s);
  *g_ops->stateSlot(store) = nullptr;
}

// ---- Creation and lookup ------------------------------------------------------------------------

void Rgeo_InitImageResource(DocItemStore* store, ImageResource* r, MemHandle image, uint32_t flags) {
  const ImageFrameFacts f = Facts(store);
  ImageStoreState* s = State(store);
  r->flags = flags;
  // Deferral 1 holds back decoding in each case, while 2 does so only until
  // Rgeo_AllowAllImageDecodes has set the decode-all flag. Resources created after that call
  // therefore decode without waiting.
  if (f.decodeDeferral == 1 || (f.decodeDeferral == 2 && (s->flags & IMGSTORE_DECODE_ALL) == 0))
    r->flags |= IMGRES_DECODE_DEFERRED;
  r->decoderEntry = nullptr;
  r->decoder = nullptr;
  r->decodeWidth = r->decodeHeight = -1;
  r->naturalWidth = r->naturalHeight = -1;
  r->framesDecoded = 0;
  r->framesAhead = 0;
  r->image = image;
  r->nextFrameTime = Now(store);
  r->oldestHeld = -1;
  // The failed flag wins over a load, so a refused resource is finished at once. Otherwise a load
  // means waiting for its type, and no load means waiting for Rgeo_StartItemLoad.
  r->state = (flags & IMGRES_FAILED) ? IMGRES_FINISHED : r->load != nullptr ? IMGRES_WAIT_TYPE : IMGRES_NOT_LOADING;
}

// Takes its own reference to the URL and, on success, ownership of the load. On failure it returns
// 0 and the load stays with the caller, which must release it, as Rgeo_GetImageResource does.
ArenaHandle Rgeo_NewImageResource(DocItemStore* store, Atom url, LoadHandle* load, uint32_t flags) {
  ImageStoreState* s = State(store);
  if (s == nullptr) return 0;
  MemHandle image = Gfx_ImageCreate(Settings(store)->formatMap);
  if (image == nullptr) return 0;
  s = State(store);
  const ArenaHandle h = Tree_NewNode(&s->tree, static_cast<int32_t>(sizeof(ImageNode)));
  if (h == 0) {
    Gfx_ImageFree(image);
    return 0;
  }
  ImageNode* n = static_cast<ImageNode*>(Tree_GetPayload(&s->tree, h));
  std::memset(n, 0, sizeof(*n));
  n->resource.url = url != nullptr ? Atom_Retain(url) : nullptr;
  n->resource.load = load;
  Rgeo_InitImageResource(store, &n->resource, image, flags);
  Tree_InsertBefore(&s->tree, s->tree.root, 0, h);
  return h;
}

// Finds or makes the resource for a URL and starts its load unless the category is deferred.
// Returns 0 with a handle in out, -6 when there is no state or something cannot be created, and -8
// when the load fails to start for another reason. A refused URL still succeeds, with a failed
// resource that items can hang on.
int32_t Rgeo_GetImageResource(DocItemStore* store, Atom url, int32_t charset, int32_t category, ArenaHandle* out) {
  *out = 0;
  ImageStoreState* s = State(store);
  if (s == nullptr) return -6;
  s->flags |= IMGSTORE_CHANGED;
  const ImageFrameFacts f = Facts(store);
  ArenaHandle h = 0;
  const bool empty = url != nullptr && Atom_Length(url) == 0;
  // No load is started on this path. A usable URL gets a resource in the not-loading state, shared
  // by all deferred requests for it, and Rgeo_StartItemLoad picks it up later.
  if (Deferred(f, category)) {
    if (url == nullptr || empty) {
      h = s->special[IMGSPECIAL_NOT_LOADED];
    } else {
      h = FindByUrl(store, url, false);
      if (h == 0) h = Rgeo_NewImageResource(store, url, nullptr, 0);
      if (h == 0) return -6;
    }
  } else if (url == nullptr) {
    h = s->special[IMGSPECIAL_NO_URL];
  } else if (empty) {
    h = s->special[IMGSPECIAL_EMPTY_URL];
  } else if (f.documentUrl != nullptr && url == f.documentUrl && (s->flags & IMGSTORE_SELF_REFERENCE) == 0) {
    h = Rgeo_NewImageResource(store, url, nullptr, IMGRES_FAILED | IMGRES_REFUSED);
    if (h == 0) return -6;
  } else {
    // A request marked as its own skips both URL searches, so it always gets a separate resource
    // and load, even when the same URL is already loading.
    if ((category & IMGCAT_OWN) == 0) h = FindByUrl(store, url, true);
    if (h != 0 && Res(store, h)->load == nullptr && (Res(store, h)->flags & IMGRES_FAILED) == 0 &&
        g_ops->startLoad != nullptr) {
      // A resource whose load was dropped gets a new one.
      LoadHandle* load = nullptr;
      const int32_t rc = g_ops->startLoad(store, url, charset, &load);
      if (rc == -6) return -6;
      if (rc == 0) {
        ImageResource* r = Res(store, h);
        r->load = load;
        r->state = IMGRES_WAIT_TYPE;
      }
    }
    if (h == 0) {
      // A deferred resource of the URL takes the load; else a new one.
      if ((category & IMGCAT_OWN) == 0) {
        h = FindByUrl(store, url, false);
      }
      LoadHandle* load = nullptr;
      const int32_t rc = g_ops->startLoad != nullptr ? g_ops->startLoad(store, url, charset, &load) : -2;
      if (rc == -6) return -6;
      // A code of -2 means the load was refused. It is recorded as a failed resource rather than
      // returned as an error, so the element can show its broken-image state.
      if (rc == -2) {
        h = Rgeo_NewImageResource(store, url, nullptr, IMGRES_FAILED | IMGRES_REFUSED);
        if (h == 0) return -6;
      } else if (rc != 0) {
        if (load != nullptr && g_ops->releaseLoad != nullptr) g_ops->releaseLoad(store, load);
        return -8;
      } else if (h != 0) {
        ImageResource* r = Res(store, h);
        r->load = load;
        r->state = IMGRES_WAIT_TYPE;
      } else {
        h = Rgeo_NewImageResource(store, url, load, 0);
        if (h == 0) {
          if (g_ops->releaseLoad != nullptr) g_ops->releaseLoad(store, load);
          return -6;
        }
      }
    }
  }
  if (h == 0) return -6;
  // Rgeo_CheckChangedResources sets this flag when the last item leaves, and Rgeo_DecodeImage will
  // not create a decoder while it is set. Being asked for again makes the resource wanted, so
  // decoding may go on.
  Res(store, h)->flags &= ~IMGRES_RESET_REQUESTED;
  *out = h;
  return 0;
}

// A negative length stands for an absent attribute and passes a null URL, while blank text passes
// the empty URL, so the two reach different special resources. Only leading blanks are skipped:
// two spaces and \"a.png\", length 7, resolve 5 characters from position 2.
ArenaHandle Rgeo_GetImageResourceForText(DocItemStore* store, const char* text, int32_t length, int32_t category) {
  if (State(store) == nullptr) return 0;
  Atom url = nullptr;
  if (length >= 0) {
    int32_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' || text[at] == '\f'))
      ++at;
    if (at == length) {
      url = Atom_Intern("", 0, 0);
    } else {
      url = g_ops->resolveUrl != nullptr ? g_ops->resolveUrl(store, text + at, length - at) : Atom_Intern(text + at, length - at, 0);
    }
    if (url == nullptr) return 0;
  }
  ArenaHandle h = 0;
  Rgeo_GetImageResource(store, url, -1, category, &h);
  // The resource took its own reference when it was created, so the one made here is given back
  // whether or not the lookup succeeded.
  if (url != nullptr) Atom_Release(url);
  return h;
}

ArenaHandle Rgeo_FindOrAddItem(DocItemStore* store, ArenaHandle resource, ArenaHandle node, intptr_t key,
                               int32_t longRecord) {
  for (ArenaHandle i = Rgeo_FirstItem(store, resource); i != 0; i = Rgeo_NextSibling(store, i)) {
    ImageItem* item = Itm(store, i);
    // The key identifies the element, so laying it out again finds the same item and only its node
    // is replaced. Clearing the cancelled flag rescues an item released earlier whose clean-up has
    // not run yet; without that, Rgeo_CheckChangedResources would free an item in use.
    if (item->type == IMGITEM_CONTENT && item->key == key) {
      item->node = node;
      item->flags &= ~IMGITEM_CANCELLED;
      return i;
    }
  }
  return AppendItem(store, resource, IMGITEM_CONTENT, longRecord ? IMGITEM_LONG : 0, node, key);
}

ArenaHandle Rgeo_AddContentItemForText(DocItemStore* store, const char* text, int32_t length, ArenaHandle node,
                                       intptr_t key, int32_t longRecord) {
  const ArenaHandle resource = Rgeo_GetImageResourceForText(store, text, length, IMGCAT_CONTENT);
  return resource != 0 ? Rgeo_FindOrAddItem(store, resource, node, key, longRecord) : 0;
}

// Each node has at most one background item per resource. An image reference of 0 or one without a
// URL gives success with out at 0, so callers must test the handle as well as the code.
int32_t Rgeo_GetBackgroundItem(DocItemStore* store, uint32_t image, ArenaHandle node, int32_t attachment,
                               ArenaHandle* out) {
  *out = 0;
  if (State(store) == nullptr || image == 0) return 0;
  Atom url = g_ops->styleUrl != nullptr ? g_ops->styleUrl(store, image) : nullptr;
  if (url == nullptr) return 0;
  ArenaHandle resource = 0;
  const int32_t rc = Rgeo_GetImageResource(store, url, -1, IMGCAT_BACKGROUND, &resource);
  if (rc != 0) return rc;
  const bool fixed = attachment == 51;
  ArenaHandle found = 0;
  for (ArenaHandle i = Rgeo_FirstItem(store, resource); i != 0; i = Rgeo_NextSibling(store, i)) {
    ImageItem* item = Itm(store, i);
    if (item->type != IMGITEM_BACKGROUND || item->node != node) continue;
    item->flags &= ~IMGITEM_CANCELLED;
    // The hook keeps a count of fixed backgrounds, so it is told only when the item really
    // changes: calling again with the same attachment adds nothing. Going back to scrolling also
    // repaints everything, because what is on screen was placed for a fixed image.
    const bool was = (item->flags & IMGITEM_FIXED) != 0;
    if (fixed && !was) {
      item->flags |= IMGITEM_FIXED;
      if (g_ops->fixedBackgrounds != nullptr) g_ops->fixedBackgrounds(store, 1);
    } else if (!fixed && was) {
      item->flags &= ~IMGITEM_FIXED;
      if (g_ops->fixedBackgrounds != nullptr) g_ops->fixedBackgrounds(store, -1);
      if (g_ops->fullRepaint != nullptr) g_ops->fullRepaint(store);
    }
    found = i;
    break;
  }
  if (found == 0) {
    found = AppendItem(store, resource, IMGITEM_BACKGROUND, fixed ? IMGITEM_FIXED : 0, node, 0);
    if (found == 0) return -6;
    if (fixed && g_ops->fixedBackgrounds != nullptr) g_ops->fixedBackgrounds(store, 1);
  }
  // Makes Rgeo_ProbeDecodeSize take its limits from the natural size scaled by Rgeo_ScaleImageSize
  // instead of the general decode limits.
  Res(store, resource)->flags |= IMGRES_NATURAL_SIZE;
  *out = found;
  return 0;
}

void Rgeo_BindBackgroundItem(DocItemStore* store, ArenaHandle item, ArenaHandle node) { Rgeo_SetItemNode(store, item, node); }

// Background items are freed at once. Others are only marked, and Rgeo_CheckChangedResources frees
// them at the next step, so a layout that releases an item and asks for it again in between keeps
// it with its cached data.
void Rgeo_ReleaseItem(DocItemStore* store, ArenaHandle item) {
  ImageItem* i = Itm(store, item);
  if (i == nullptr) return;
  if (i->type == IMGITEM_BACKGROUND) {
    Rgeo_FreeBackgroundItem(store, item);
    return;
  }
  i->flags |= IMGITEM_CANCELLED;
  const ArenaHandle resource = Rgeo_ItemResource(store, item);
  Res(store, resource)->flags |= IMGRES_ITEMS_CHANGED;
  State(store)->flags |= IMGSTORE_CHECK_CHANGED;
}

void Rgeo_SetImageItemNode(DocItemStore* store, ArenaHandle item, ArenaHandle node) { Rgeo_SetItemNode(store, item, node); }

void Rgeo_SetItemNode(DocItemStore* store, ArenaHandle item, ArenaHandle node) {
  if (ImageItem* i = Itm(store, item)) i->node = node;
}

ArenaHandle Rgeo_GetMarkerImageItem(DocItemStore* store, Atom url) {
  ArenaHandle resource = 0;
  if (Rgeo_GetImageResource(store, url, -1, IMGCAT_MARKER, &resource) != 0) return 0;
  // Marker items have no node of their own, so one item serves every list marker that uses the
  // image.
  for (ArenaHandle i = Rgeo_FirstItem(store, resource); i != 0; i = Rgeo_NextSibling(store, i)) {
    const ImageItem* item = Itm(store, i);
    if (item->type == IMGITEM_MARKER && item->node == 0) return i;
  }
  return AppendItem(store, resource, IMGITEM_MARKER, 0, 0, 0);
}

ArenaHandle Rgeo_GetMarkerImageItemForStyle(DocItemStore* store, uint32_t reference) {
  if (State(store) == nullptr || g_ops->styleUrl == nullptr) return 0;
  const Atom url = g_ops->styleUrl(store, reference);
  return url != nullptr ? Rgeo_GetMarkerImageItem(store, url) : 0;
}

int32_t Rgeo_GetItemImageSize(DocItemStore* store, ArenaHandle item, int32_t* width, int32_t* height) {
  const ImageItem* i = Itm(store, item);
  if (i == nullptr || (i->flags & IMGITEM_CANCELLED)) return 0;
  const ArenaHandle resource = Rgeo_ItemResource(store, item);
  const ImageResource* r = Res(store, resource);
  if ((r->flags & IMGRES_FAILED) || !Rgeo_IsItemLoaded(store, resource)) return 0;
  if (FrameCount(r->image) == 0 && (r->flags & IMGRES_SIZE_KNOWN) == 0) return 0;
  *width = r->naturalWidth;
  *height = r->naturalHeight;
  return *width >= 0 && *height >= 0 ? 1 : 0;
}

// ---- Limits -------------------------------------------------------------------------------------

void Rgeo_GetDecodeLimits(DocItemStore* store, int32_t* width, int32_t* height) {
  const ImageSettings* s = Settings(store);
  const ImageFrameFacts f = Facts(store);
  *width = s->maxWidth < 0 ? f.maxWidth : s->maxWidth;
  *height = s->maxHeight < 0 ? f.maxHeight : s->maxHeight;
  if ((f.frameFlags & 4) && (f.layoutMode == 0 || f.layoutMode == 1) && f.thirdLimit > 0 &&
      (*width <= 0 || *width > f.thirdLimit))
    *width = f.thirdLimit;
}

// The same limits for callers that compare directly: no limit turns into the largest integer, so
// no test for 0 is needed.
void Rgeo_GetImageSizeLimits(DocItemStore* store, int32_t* width, int32_t* height) {
  Rgeo_GetDecodeLimits(store, width, height);
  if (*width <= 0) *width = 0x7fffffff;
  if (*height <= 0) *height = 0x7fffffff;
}

// ---- Probing ------------------------------------------------------------------------------------

int32_t Rgeo_ProbeDecodeSize(DocItemStore* store, ArenaHandle resource, const ImageLoadView* v) {
  ImageResource* r = Res(store, resource);
  int32_t limitW = 0, limitH = 0;
  if (r->flags & IMGRES_NATURAL_SIZE) {
    limitW = r->naturalWidth;
    limitH = r->naturalHeight;
    Rgeo_ScaleImageSize(store, &limitW, &limitH);
  } else {
    Rgeo_GetDecodeLimits(store, &limitW, &limitH);
  }
  if (limitW <= 0) limitW = -1;
  if (limitH <= 0) limitH = -1;
  const int64_t maxPixels = Settings(store)->maxDecodePixels;
  const ImgProbeFn probe = r->decoderEntry->record->probe;
  for (;;) {
    int32_t w = 0, h = 0;
    const int32_t rc = probe(v->data, v->available, TotalOf(*v), limitW, limitH, &w, &h);
    if (rc == IMG_PROBE_NEED_MORE) return IMG_PROBE_NEED_MORE;
    if (rc != IMG_PROBE_OK || w <= 0 || h <= 0) return IMG_PROBE_NOT_THIS;
    if (maxPixels < 0 || static_cast<int64_t>(w) * h <= maxPixels) {
      r = Res(store, resource);
      r->decodeWidth = w;
      r->decodeHeight = h;
      return IMG_PROBE_OK;
    }
    // Over budget, so both limits are halved and the decoder is asked again; a side without a
    // limit starts from the size just reported. With a budget of 4000000, a 4000 by 3000 answer
    // gives limits of 2000 and 1500, and an answer of that size has 3000000 pixels and is taken.
    // The loop ends because a limit that reaches 0 gives up.
    limitW = (limitW < 0 ? w : limitW) / 2;
    limitH = (limitH < 0 ? h : limitH) / 2;
    if (limitW <= 0 || limitH <= 0) return IMG_PROBE_NOT_THIS;
  }
}

// Takes a resource from waiting for its type, through choosing a decoder, to ready with known
// natural and decode sizes. It may be called again as bytes arrive: the state and flags record
// which parts are done. Returns 0 when ready, else IMAGE_WAIT, including after a failure.
int32_t Rgeo_ProbeImage(DocItemStore* store, ArenaHandle resource) {
  ImageResource* r = Res(store, resource);
  if (r == nullptr || r->load == nullptr || g_ops->viewLoad == nullptr) return IMAGE_WAIT;
  if (r->state != IMGRES_WAIT_TYPE && r->state != IMGRES_PROBING) return IMAGE_WAIT;
  BusyScope busy(store);
  LoadHandle* load = r->load;
  ImageLoadView v{};
  const int32_t viewed = g_ops->viewLoad(store, load, &v);
  struct EndView {
    DocItemStore* s;
    LoadHandle* l;
    ~EndView() {
      if (g_ops->endView != nullptr) g_ops->endView(s, l);
    }
  } end{store, load};
  if (!viewed || v.available == 0) {
    if (v.complete) Rgeo_FailImage(store, resource);
    return IMAGE_WAIT;
  }
  r = Res(store, resource);
  if (r->state == IMGRES_WAIT_TYPE) {
    // The type is not known yet at -2. That is a reason to wait while bytes are still due, but a
    // failure once the load is complete, since nothing more will settle it.
    if (v.mime == -2) {
      if (v.complete) Rgeo_FailImage(store, resource);
      return IMAGE_WAIT;
    }
    const DecoderRegistryEntry* entry = g_ops->findDecoder != nullptr ? g_ops->findDecoder(store, v.mime) : nullptr;
    if (entry == nullptr) {
      Rgeo_FailImage(store, resource);
      return IMAGE_WAIT;
    }
    r = Res(store, resource);
    r->decoderEntry = entry;
    r->state = IMGRES_PROBING;
  }
  // Too few bytes to try the decoder's probe, unless the load is complete: a whole file shorter
  // than 32 bytes is still probed.
  if (v.available < 32 && !v.complete) return IMAGE_WAIT;
  if ((r->flags & IMGRES_SIZE_KNOWN) == 0 || (r->flags & IMGRES_PROBE_AGAIN)) {
    int32_t w = 0, h = 0;
    const int32_t rc = r->decoderEntry->record->probe(v.data, v.available, TotalOf(v), -1, -1, &w, &h);
    if (rc == IMG_PROBE_NEED_MORE) {
      if (v.complete) Rgeo_FailImage(store, resource);
      return IMAGE_WAIT;
    }
    const int64_t maxProbe = Settings(store)->maxProbePixels;
    // Each side must lie in 1 to 32767, and the product is taken in 64 bits before it is compared
    // with the pixel limit. A negative limit switches that last test off.
    if (rc != IMG_PROBE_OK || w < 1 || w > 32767 || h < 1 || h > 32767 ||
        (maxProbe >= 0 && static_cast<int64_t>(w) * h > maxProbe)) {
      Rgeo_FailImage(store, resource);
      return IMAGE_WAIT;
    }
    r = Res(store, resource);
    const bool changed = (r->flags & IMGRES_SIZE_KNOWN) == 0 || w != r->naturalWidth || h != r->naturalHeight;
    // Content items are laid out again only when the size is new or different, so a repeated probe
    // that confirms the old size moves nothing. Backgrounds and markers are left out of this
    // relayout.
    if (changed) {
      r->flags |= IMGRES_SIZE_KNOWN;
      r->naturalWidth = w;
      r->naturalHeight = h;
      int32_t moved = 0;
      for (ArenaHandle i = Rgeo_FirstItem(store, resource); i != 0; i = Rgeo_NextSibling(store, i))
        if (Itm(store, i)->type == IMGITEM_CONTENT) moved |= Rgeo_RelayoutItem(store, i, 1);
      if (moved) State(store)->relayouts++;
    }
  }
  r = Res(store, resource);
  if ((r->flags & IMGRES_DECODE_SIZE_SET) == 0 || (r->flags & IMGRES_PROBE_AGAIN)) {
    const int32_t rc = Rgeo_ProbeDecodeSize(store, resource, &v);
    if (rc == IMG_PROBE_NEED_MORE) return IMAGE_WAIT;
    if (rc != IMG_PROBE_OK) {
      Rgeo_FailImage(store, resource);
      return IMAGE_WAIT;
    }
    r = Res(store, resource);
    r->flags = (r->flags | IMGRES_DECODE_SIZE_SET) & ~IMGRES_PROBE_AGAIN;
  }
  r->state = IMGRES_READY;
  return 0;
}

// Asks again for the decode size, because zoom or limits may have changed since the last step.
// Returns 0 only when the probe now fails; too little data keeps the old size and counts as
// success.
int32_t Rgeo_CheckDecodeSize(DocItemStore* store, ArenaHandle resource, const ImageLoadView* v) {
  ImageResource* r = Res(store, resource);
  if (r->decoderEntry == nullptr || (r->flags & IMGRES_DECODE_SIZE_SET) == 0) return 1;
  const int32_t oldW = r->decodeWidth, oldH = r->decodeHeight;
  const int32_t rc = Rgeo_ProbeDecodeSize(store, resource, v);
  r = Res(store, resource);
  if (rc == IMG_PROBE_NEED_MORE) {
    r->decodeWidth = oldW;
    r->decodeHeight = oldH;
    return 1;
  }
  if (rc != IMG_PROBE_OK) return 0;
  // Only growth forces a new decode, since the frames already made would be too small.
  // Rgeo_ResetImage leaves the resource deferred and, if it was decoding, waiting for its type, so
  // the ready state and the cleared flag set below are what let Rgeo_DecodeImage start over at
  // once.
  if (r->decodeWidth > oldW || r->decodeHeight > oldH) {
    const int32_t w = r->decodeWidth, h = r->decodeHeight;
    Rgeo_ResetImage(store, resource, 0);
    r = Res(store, resource);
    r->decodeWidth = w;
    r->decodeHeight = h;
    r->state = IMGRES_READY;
    r->flags &= ~IMGRES_DECODE_DEFERRED;
  }
  return 1;
}

// ---- Decoding -----------------------------------------------------------------------------------

int32_t Rgeo_DecodeImage(DocItemStore* store, ArenaHandle resource, int32_t* callAgain) {
  *callAgain = 0;
  ImageResource* r = Res(store, resource);
  if (r == nullptr || (r->state != IMGRES_READY && r->state != IMGRES_DECODING) || r->load == nullptr ||
      g_ops->viewLoad == nullptr)
    return IMAGE_WAIT;
  BusyScope busy(store);
  LoadHandle* load = r->load;
  ImageLoadView v{};
  if (!g_ops->viewLoad(store, load, &v)) {
    if (g_ops->endView != nullptr) g_ops->endView(store, load);
    return IMAGE_WAIT;
  }
  struct EndView {
    DocItemStore* s;
    LoadHandle* l;
    ~EndView() {
      if (g_ops->endView != nullptr) g_ops->endView(s, l);
    }
  } end{store, load};
  ImageSettings* settings = Settings(store);
  const ImageFrameFacts f = Facts(store);
  int32_t dueEvent = 0;
  int32_t delay = IMAGE_WAIT;
  if (!Rgeo_CheckDecodeSize(store, resource, &v)) {
    Rgeo_FailImage(store, resource);
    return IMAGE_WAIT;
  }
  r = Res(store, resource);
  if (r->state == IMGRES_READY) {
    // A deferred image that has arrived in full reports its event without being decoded, so
    // waiting for load events does not depend on the image ever being shown. The flag test keeps
    // the event from being sent again on each step.
    if ((r->flags & IMGRES_DECODE_DEFERRED) && v.complete) {
      dueEvent = v.errorDocument ? IMAGE_EVENT_ERROR : IMAGE_EVENT_LOAD;
      if ((r->flags & (dueEvent == IMAGE_EVENT_LOAD ? IMGRES_LOAD_FIRED | IMGRES_LOAD_PENDING
                                                     : IMGRES_ERROR_FIRED | IMGRES_ERROR_PENDING)) == 0)
        Rgeo_SendImageEvent(store, resource, dueEvent);
      return IMAGE_WAIT;
    }
    if (r->flags & (IMGRES_DECODE_DEFERRED | IMGRES_RESET_REQUESTED)) return IMAGE_WAIT;
    // Only the static count limits new decoders. A decoder found to be animating moves to the
    // other counter further down, so a long animation does not keep still images from starting.
    if (settings->maxStaticDecoders > 0 && settings->decoders[0] >= settings->maxStaticDecoders) return IMAGE_WAIT;
    MemHandle decoder = r->decoderEntry->record->create(r->decoderEntry->record);
    r = Res(store, resource);
    if (decoder == nullptr) {
      Rgeo_FailImage(store, resource);
      return IMAGE_WAIT;
    }
    r->decoder = decoder;
    settings->decoders[0]++;
    r->state = IMGRES_DECODING;
    // The decoder may run two complete frames ahead of the one on screen. Rgeo_AnimateImage lowers
    // framesDecoded as it shows frames, which opens the check below again.
    r->framesAhead = 2;
    r->framesDecoded = 0;
  }
  if (r->state != IMGRES_DECODING) return IMAGE_WAIT;
  if (r->framesDecoded >= r->framesAhead && r->decoder != nullptr) return IMAGE_WAIT;
  // With animations stopped, an image known to have several frames is not decoded further. The
  // time is pushed a second ahead and the waiting flag set, so a frame finished later is due
  // immediately.
  if ((State(store)->flags & IMGSTORE_STOP_ANIMATIONS) && FrameCount(r->image) > 1) {
    r->nextFrameTime = Now(store) + 1000;
    r->flags |= IMGRES_WAIT_FRAME;
    return IMAGE_WAIT;
  }
  // The image handle is kept in a local because the decode call may move the tree, after which r
  // must be fetched again.
  MemHandle image = r->image;
  const int32_t result = r->decoderEntry->record->decode(r->decoder, image, v.data, v.available, TotalOf(v),
                                                       r->decodeWidth, r->decodeHeight);
  r = Res(store, resource);
  const int32_t frames = FrameCount(image);
  if (f.noAnimation && frames == 1 && (result & IMG_DECODE_FRAME)) {
    // A host that does not animate takes the first frame as the image.
  } else if ((result & (IMG_DECODE_FRAME | IMG_DECODE_DONE)) && result != IMG_DECODE_ERROR && frames > 1 &&
             (r->flags & IMGRES_ANIMATED_DECODER) == 0 && r->decoder != nullptr) {
    if (settings->decoders[0] > 0) settings->decoders[0]--;
    settings->decoders[1]++;
    r->flags |= IMGRES_ANIMATED_DECODER;
  }
  if (result == IMG_DECODE_ERROR || (result & 1 && result != IMG_DECODE_DONE && result != IMG_DECODE_DONE_FRAME &&
                                     result != (IMG_DECODE_DONE | IMG_DECODE_PROGRESS))) {
    Rgeo_FailImage(store, resource);
    return IMAGE_WAIT;
  }
  bool finished = (result & IMG_DECODE_DONE) != 0;
  if (result & IMG_DECODE_FRAME) {
    dueEvent = IMAGE_EVENT_LOAD;
    r->framesDecoded++;
    r->flags |= IMGRES_FRAME_COMPLETE;
    // On a later pass over an animation all frames are already known, so reaching the frame count
    // ends the pass. Setting oldestHeld to 0 starts the frame release in Rgeo_AnimateImage.
    if ((r->flags & IMGRES_ALL_DECODED) && r->framesDecoded >= frames) {
      r->oldestHeld = 0;
      finished = true;
    }
    // The animation had run out of frames and was sleeping up to a second; the new frame makes it
    // due now.
    if (r->flags & IMGRES_WAIT_FRAME) r->nextFrameTime = Now(store);
    if (f.noAnimation && frames == 1) finished = true;
  }
  if (finished) {
    if (dueEvent == 0 && (r->flags & IMGRES_FRAME_COMPLETE)) dueEvent = IMAGE_EVENT_LOAD;
    r->flags |= IMGRES_ALL_DECODED;
    if (result & IMG_DECODE_PROGRESS) {
      r->flags |= IMGRES_REDECODE_LOOPS;
      r->framesDecoded = Gfx_ImageCountDerived(image);
    }
    DestroyDecoder(store, r);
    const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
    // True while at least one more pass will be needed after the current one. With a loopCount of
    // 3 this holds for 0 or 1 loops played but not for 2. If frames have to be made anew for each
    // pass, a new decoder is created below; otherwise the image is finished.
    const bool loops = o->loopCount > 0 && o->loopsPlayed < o->loopCount - 1;
    Mem_Unlock(image);
    if (loops && (r->flags & IMGRES_REDECODE_LOOPS)) {
      MemHandle decoder = r->decoderEntry->record->create(r->decoderEntry->record);
      r = Res(store, resource);
      if (decoder == nullptr) {
        r->flags |= IMGRES_DONE;
        Rgeo_FailImage(store, resource);
        return IMAGE_WAIT;
      } else {
        r->decoder = decoder;
        settings->decoders[1]++;
        r->flags |= IMGRES_ANIMATED_DECODER;
        r->framesDecoded = 0;
      }
    } else {
      r->state = IMGRES_FINISHED;
      // Runs once no decoder writes to the frames any more. If it fails, the done flag stops the
      // animation and the image is treated as broken.
      if (!Gfx_ImageConvertFrames(image)) {
        Res(store, resource)->flags |= IMGRES_DONE;
        Rgeo_FailImage(store, resource);
        return IMAGE_WAIT;
      }
    }
    if ((result & (IMG_DECODE_DONE | IMG_DECODE_PROGRESS)) == (IMG_DECODE_DONE | IMG_DECODE_PROGRESS))
      Repaint(store, resource, 1);
    delay = 0;
  } else if (result == IMG_DECODE_NEED_DATA) {
    delay = IMAGE_WAIT;
  } else {
    *callAgain = 1;
    delay = 0;
  }
  // Sent last, after state, flags and decoder are settled, because the event runs hooks that may
  // look at this resource or move the tree.
  if (dueEvent != 0) Rgeo_SendImageEvent(store, resource, dueEvent);
  return delay;
}

// ---- Animation ----------------------------------------------------------------------------------

int32_t Rgeo_AnimateImage(DocItemStore* store, ArenaHandle resource) {
  ImageResource* r = Res(store, resource);
  if (r == nullptr || (r->flags & IMGRES_DISPLAYED) == 0 || (r->flags & (IMGRES_DONE | IMGRES_FAILED)) ||
      (r->state != IMGRES_DECODING && r->state != IMGRES_FINISHED))
    return IMAGE_WAIT;
  MemHandle image = r->image;
  const int32_t frames = FrameCount(image);
  if (frames == 0 || (State(store)->flags & IMGSTORE_STOP_ANIMATIONS)) return IMAGE_WAIT;
  const ImageSettings* settings = Settings(store);
  const uint32_t now = Now(store);
  // The signed difference stays right when the 32-bit clock wraps: with now at 0xFFFFFFFB and the
  // frame due at 5, the wait is 10. An overdue frame gives a negative number and goes on.
  int32_t wait = static_cast<int32_t>(r->nextFrameTime - now);
  if (wait > 0) return wait;
  auto* o = static_cast<ImageObject*>(Mem_Lock(image));
  const int32_t current = o->frameCount > 0 ? o->currentFrame : -1;
  int32_t next = current;
  bool finishedLoops = false;
  if (current < 0) {
    next = 0;
  } else if (current + 1 < frames) {
    // Advances only to a frame whose rows are all there; otherwise next stays equal to current and
    // the frame on screen is kept.
    Bitmap* b = Gfx_ImageLockFrame(image, current + 1);
    if (FrameComplete(b)) next = current + 1;
    Gfx_ImageUnlockFrame(image, current + 1);
  } else if ((r->flags & IMGRES_ALL_DECODED) && frames > 1) {
    // A pass ends when the last frame's time is over. A positive loopCount is the number of
    // passes, so with 2 the second arrival here finishes. Any other value except
    // IMAGE_LOOP_FOREVER plays once. The last frame stays on screen after that.
    if (o->loopCount > 0) {
      o->loopsPlayed++;
      if (o->loopsPlayed >= o->loopCount) finishedLoops = true;
    } else if (o->loopCount != IMAGE_LOOP_FOREVER) {
      o->loopsPlayed = 1;
      finishedLoops = true;
    }
    Bitmap* b = Gfx_ImageLockFrame(image, 0);
    if (!finishedLoops && FrameComplete(b)) next = 0;
    Gfx_ImageUnlockFrame(image, 0);
  }
  Mem_Unlock(image);
  if (finishedLoops) {
    r->flags |= IMGRES_DONE;
    return IMAGE_WAIT;
  }
  // Either the next frame is not decoded yet or the image has a single frame. It looks again in a
  // second, and the waiting flag lets Rgeo_DecodeImage cut that short when a frame completes.
  if (next == current) {
    r->nextFrameTime = now + 1000;
    r->flags |= IMGRES_WAIT_FRAME;
    return 1000;
  }
  r->flags &= ~IMGRES_WAIT_FRAME;
  o = static_cast<ImageObject*>(Mem_Lock(image));
  o->currentFrame = next;
  Mem_Unlock(image);
  // A frame shown is no longer ahead: the decoder may make the next one.
  const bool decoding = r->decoder != nullptr && r->framesDecoded > 0;
  if (decoding && current >= 0) r->framesDecoded--;
  Bitmap* b = Gfx_ImageLockFrame(image, next);
  const int32_t ownDelay = b != nullptr ? b->frameDelay : -1;
  int32_t frameDelay = ownDelay;
  const bool complete = FrameComplete(b);
  const bool rows = b != nullptr && b->bandRows > 0;
  Gfx_ImageUnlockFrame(image, next);
  // A missing or negative delay counts as 0. The minimum is applied after the maximum and so wins
  // if they conflict, and a limit of 0 is not applied. With a minimum of 50, a frame asking for 10
  // waits 50.
  if (frameDelay < 0) frameDelay = 0;
  if (settings->maxFrameDelay > 0 && frameDelay > settings->maxFrameDelay) frameDelay = settings->maxFrameDelay;
  if (settings->minFrameDelay > 0 && frameDelay < settings->minFrameDelay) frameDelay = settings->minFrameDelay;
  int32_t delay = frameDelay;
  if (current < 0) {
    // First showing: rows already decoded are enough for a repaint, so a still image can appear
    // while it is loading. With nothing decoded there is nothing to repaint yet.
    if (rows || complete) Rgeo_RepaintItems(store, resource, 0, complete ? 3 : 0);
    r = Res(store, resource);
    if (complete && frames == 1 && r->state == IMGRES_FINISHED) {
      r->flags |= IMGRES_DONE;
      return IMAGE_WAIT;
    }
    // An animation waits its first frame's delay: more than one frame, or a decoder still at work
    // on frames that carry delays of their own. A still image looks again in a second.
    if (frames < 2 && !(r->decoder != nullptr && ownDelay >= 0)) delay = 1000;
  } else {
    Rgeo_RepaintItems(store, resource, 0, next == 0 ? 3 : 1);
  }
  // Repainting may have moved the tree, so the resource is fetched again before its time is
  // written.
  r = Res(store, resource);
  r->nextFrameTime = now + static_cast<uint32_t>(delay);
  // Frame release: an animation keeps the frames ahead of the one shown.
  if (frames > 1 && r->oldestHeld >= 0 && r->oldestHeld != next && (r->flags & IMGRES_REDECODE_LOOPS)) {
    if (r->decoder != nullptr && r->decoderEntry->record->releaseFrame != nullptr)
      r->decoderEntry->record->releaseFrame(r->decoder, image, r->oldestHeld);
    else
      Gfx_ImageReleaseFrame(image, r->oldestHeld);
    r = Res(store, resource);
    // Held frames form a ring: with 5 frames, 4 is followed by 0. Only animations decoded anew for
    // each loop release frames, as the others need them for the next pass. Where a decoder is at
    // work it does the release itself if it has a call for that, and the 0 returned below lets it
    // refill the gap.
    r->oldestHeld = (r->oldestHeld + 1) % frames;
    if (r->framesDecoded > 0) r->framesDecoded--;
    if (r->decoder != nullptr) return 0;
  }
  if (decoding && current >= 0 && r->framesDecoded < r->framesAhead) return 0;
  return delay;
}

// One pass of the image work: clean-up of released items, then probe, decode and animate for each
// resource, then events that could not be delivered. The smallest delay any part asks for is
// returned. The state is read again after the probe, so an image that becomes ready is decoded in
// the same pass.
int32_t Rgeo_StepImages(DocItemStore* store) {
  if (State(store) == nullptr) return IMAGE_WAIT;
  if (State(store)->flags & IMGSTORE_CHECK_CHANGED) Rgeo_CheckChangedResources(store);
  int32_t delay = IMAGE_WAIT;
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0; h = Rgeo_NextSibling(store, h)) {
    const int32_t state = Res(store, h)->state;
    if (state == IMGRES_WAIT_TYPE || state == IMGRES_PROBING) delay = std::min(delay, Rgeo_ProbeImage(store, h));
    if (Res(store, h)->state == IMGRES_READY || Res(store, h)->state == IMGRES_DECODING) {
      int32_t again = 0;
      delay = std::min(delay, Rgeo_DecodeImage(store, h, &again));
    }
    delay = std::min(delay, Rgeo_AnimateImage(store, h));
  }
  if (State(store)->flags & IMGSTORE_EVENTS_WAITING) delay = std::min(delay, Rgeo_SendWaitingItemEvents(store));
  return delay;
}

// ---- Visibility ---------------------------------------------------------------------------------

void Rgeo_EnsureItemLoading(DocItemStore* store, ArenaHandle item) {
  ImageStoreState* s = State(store);
  const ImageItem* i = Itm(store, item);
  if (s == nullptr || i == nullptr) return;
  s->flags |= IMGSTORE_CHANGED;
  const ImageFrameFacts f = Facts(store);
  if (f.visibleMargin != -1 || (f.deferFlags & ItemCategoryBit(i->type))) {
    const ImageResource* r = Res(store, Rgeo_ItemResource(store, item));
    if (r->state == IMGRES_NOT_LOADING) Rgeo_StartItemLoad(store, item, 0);
  }
}

// Gives a deferred item a real load. The never-deferred category makes Rgeo_GetImageResource start
// or join one, and the item moves if that yields another resource. A resource without a URL, or
// with an empty one, is left as it is.
void Rgeo_StartItemLoad(DocItemStore* store, ArenaHandle item, int32_t all) {
  const ArenaHandle from = Rgeo_ItemResource(store, item);
  ImageResource* r = Res(store, from);
  if (r == nullptr || r->url == nullptr || Atom_Length(r->url) == 0) return;
  const ImageFrameFacts f = Facts(store);
  ArenaHandle to = 0;
  // The document is itself this image, so the bytes come from the frame's own load instead of a
  // second request.
  if (f.documentUrl != nullptr && r->url == f.documentUrl && g_ops->frameLoad != nullptr) {
    r->load = g_ops->frameLoad(store);
    r->state = r->load != nullptr ? IMGRES_WAIT_TYPE : r->state;
    to = from;
  } else {
    // Held for the call because creating a resource may move the tree, which would leave r
    // pointing at old memory.
    Atom url = Atom_Retain(r->url);
    Rgeo_GetImageResource(store, url, -1, IMGCAT_NEVER_DEFERRED, &to);
    Atom_Release(url);
    if (to == 0) return;
  }
  ImageResource* target = Res(store, to);
  target->flags |= IMGRES_DISPLAYED;
  if (target->state == IMGRES_NOT_LOADING && target->load != nullptr) target->state = IMGRES_WAIT_TYPE;
  if (to == from) return;
  auto moveOne = [&](ArenaHandle i) {
    MoveItem(store, i, to);
    // The new resource may already know a size the item lacked. A relayout takes care of that, and
    // if none was needed the item alone is repainted.
    if (!Rgeo_RelayoutItem(store, i, 0)) Rgeo_RepaintItems(store, to, i, 1);
  };
  moveOne(item);
  // Other deferred resources of the URL hand over their items too.
  const Atom url = Res(store, to)->url;
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0;) {
    const ArenaHandle next = Rgeo_NextSibling(store, h);
    ImageResource* other = Res(store, h);
    if (other->url == url && other->state == IMGRES_NOT_LOADING && h != to) {
      for (ArenaHandle i = Rgeo_FirstItem(store, h); i != 0;) {
        const ArenaHandle nextItem = Rgeo_NextSibling(store, i);
        // Without the all flag only items that have no node move along; the rest stay deferred
        // until they are seen themselves. A resource left with no items is freed below.
        if (all || Itm(store, i)->node == 0) moveOne(i);
        i = nextItem;
      }
      if (Rgeo_FirstItem(store, h) == 0) FreeResource(store, h);
    }
    h = next;
  }
}

void Rgeo_LoadVisibleItems(DocItemStore* store, ArenaHandle resource, const Rect* rect) {
  for (ArenaHandle i = Rgeo_FirstItem(store, resource); i != 0;) {
    // Read first, because starting the load may put the item under another resource, where its
    // sibling link leads into a different list.
    const ArenaHandle next = Rgeo_NextSibling(store, i);
    if (!Rgeo_IsItemOutside(store, i, rect)) Rgeo_EnsureItemLoading(store, i);
    i = next;
  }
}

void Rgeo_LoadItemsInRect(DocItemStore* store, const Rect* rect) {
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0;) {
    const ArenaHandle next = Rgeo_NextSibling(store, h);
    Rgeo_LoadVisibleItems(store, h, rect);
    h = next;
  }
}

// Lets Rgeo_AnimateImage work on the resource. The frame time is set to now, so the first frame is
// due as soon as the image is displayed; later calls change nothing and do not disturb a running
// animation.
void Rgeo_MarkImageDisplayed(DocItemStore* store, ArenaHandle item) {
  ImageResource* r = Res(store, Rgeo_ItemResource(store, item));
  if (r == nullptr || (r->flags & IMGRES_DISPLAYED)) return;
  r->flags |= IMGRES_DISPLAYED;
  r->nextFrameTime = Now(store);
}

void Rgeo_AllowImageDecode(DocItemStore* store, ArenaHandle item) {
  ImageResource* r = Res(store, Rgeo_ItemResource(store, item));
  // A decodeMargin of INT32_MIN turns off this lifting of the deferral for single items;
  // Rgeo_AllowAllImageDecodes still works then.
  if (r == nullptr || Facts(store).decodeMargin == INT32_MIN) return;
  r->flags &= ~IMGRES_DECODE_DEFERRED;
}

// Returns how many resources were really being held back. The store flag is kept, so resources
// created later under deferral mode 2 are not held back either.
int32_t Rgeo_AllowAllImageDecodes(DocItemStore* store) {
  ImageStoreState* s = State(store);
  if (s == nullptr) return 0;
  s->flags |= IMGSTORE_DECODE_ALL;
  int32_t released = 0;
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0; h = Rgeo_NextSibling(store, h)) {
    ImageResource* r = Res(store, h);
    if (r->flags & IMGRES_DECODE_DEFERRED) ++released;
    r->flags &= ~IMGRES_DECODE_DEFERRED;
  }
  return released;
}

// Drops decoded frames and the decoder but keeps the load, so the image can be decoded again from
// its bytes. The decode-deferred flag is set even when there is nothing to drop, and a caller
// wanting an immediate decode must clear it. Returns 1 only if a decoder was destroyed.
int32_t Rgeo_ResetImage(DocItemStore* store, ArenaHandle resource, int32_t restart) {
  ImageResource* r = Res(store, resource);
  if (r == nullptr) return 0;
  r->flags |= IMGRES_DECODE_DEFERRED;
  if (r->state != IMGRES_DECODING && r->state != IMGRES_FINISHED) return 0;
  if ((r->flags & IMGRES_FAILED) && r->decoder == nullptr && FrameCount(r->image) == 0) return 0;
  r->flags &= ~(IMGRES_DONE | IMGRES_ALL_DECODED | IMGRES_FRAME_COMPLETE | IMGRES_WAIT_FRAME);
  // A restart forgets all event flags, so load or error will be reported again. Otherwise events
  // already sent stay sent, and only those still pending are withdrawn, as the new decode will
  // raise them itself.
  if (restart) {
    r->flags &= ~IMGRES_EVENT_FLAGS;
  } else {
    if ((r->flags & (IMGRES_LOAD_PENDING | IMGRES_LOAD_FIRED)) == IMGRES_LOAD_PENDING) r->flags &= ~IMGRES_LOAD_PENDING;
    if ((r->flags & (IMGRES_ERROR_PENDING | IMGRES_ERROR_FIRED)) == IMGRES_ERROR_PENDING) r->flags &= ~IMGRES_ERROR_PENDING;
  }
  r->state = IMGRES_WAIT_TYPE;
  const int32_t destroyed = r->decoder != nullptr ? 1 : 0;
  DestroyDecoder(store, r);
  if (r->image != nullptr) Gfx_ImageClear(r->image);
  r->oldestHeld = -1;
  r->framesDecoded = 0;
  r->nextFrameTime = Now(store);
  return destroyed;
}

// ---- Events -------------------------------------------------------------------------------------

void Rgeo_SendImageEvent(DocItemStore* store, ArenaHandle resource, int32_t kind) {
  ImageResource* r = Res(store, resource);
  if (r == nullptr) return;
  const uint32_t pending = kind == IMAGE_EVENT_LOAD ? IMGRES_LOAD_PENDING : IMGRES_ERROR_PENDING;
  const uint32_t fired = kind == IMAGE_EVENT_LOAD ? IMGRES_LOAD_FIRED : IMGRES_ERROR_FIRED;
  if (r->flags & fired) return;
  r->flags |= pending;
  if ((State(store)->flags & IMGSTORE_EVENTS_ALLOWED) == 0) return;
  r->flags |= fired;
  for (ArenaHandle i = Rgeo_FirstItem(store, resource); i != 0; i = Rgeo_NextSibling(store, i))
    if (Itm(store, i)->type == IMGITEM_CONTENT) Rgeo_SendItemEvent(store, i, kind);
}

// Sends to one content item. If the hook reports that it could not deliver, the item keeps a
// waiting flag and the store is told, so Rgeo_SendWaitingItemEvents tries again on a later step.
void Rgeo_SendItemEvent(DocItemStore* store, ArenaHandle item, int32_t kind) {
  const ImageItem* i = Itm(store, item);
  if (i == nullptr || i->type != IMGITEM_CONTENT || (i->flags & IMGITEM_CANCELLED) || g_ops->sendEvent == nullptr) return;
  const uint32_t waiting = kind == IMAGE_EVENT_LOAD ? IMGITEM_LOAD_WAITING : IMGITEM_ERROR_WAITING;
  const int32_t sent = g_ops->sendEvent(store, i->node, i->key, kind);
  // The hook may have allocated: the item is read again.
  ImageItem* after = Itm(store, item);
  if (after == nullptr) return;
  if (sent) {
    after->flags &= ~waiting;
  } else {
    after->flags |= waiting;
    State(store)->flags |= IMGSTORE_EVENTS_WAITING;
  }
}

int32_t Rgeo_SendWaitingItemEvents(DocItemStore* store) {
  ImageStoreState* s = State(store);
  if (s == nullptr || (s->flags & IMGSTORE_EVENTS_WAITING) == 0) return IMAGE_WAIT;
  // Cleared before the walk, because a failed delivery sets it again. Its value at the end
  // therefore tells whether another try is needed.
  s->flags &= ~IMGSTORE_EVENTS_WAITING;
  for (ArenaHandle r = Rgeo_FirstResource(store); r != 0; r = Rgeo_NextSibling(store, r)) {
    for (ArenaHandle i = Rgeo_FirstItem(store, r); i != 0; i = Rgeo_NextSibling(store, i)) {
      const uint32_t flags = Itm(store, i)->flags;
      if (flags & IMGITEM_CANCELLED) continue;
      // An error comes before a load, as they were sent.
      if (flags & IMGITEM_ERROR_WAITING) Rgeo_SendItemEvent(store, i, IMAGE_EVENT_ERROR);
      if (flags & IMGITEM_LOAD_WAITING) Rgeo_SendItemEvent(store, i, IMAGE_EVENT_LOAD);
    }
  }
  return (State(store)->flags & IMGSTORE_EVENTS_WAITING) != 0 ? IMAGE_EVENT_RETRY : IMAGE_WAIT;
}

// Opens the gate that Rgeo_SendImageEvent checks and sends what gathered behind it. Only events
// pending and not yet fired are taken, so calling this again sends nothing twice.
void Rgeo_SendPendingImageEvents(DocItemStore* store) {
  ImageStoreState* s = State(store);
  if (s == nullptr) return;
  s->flags |= IMGSTORE_EVENTS_ALLOWED;
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0; h = Rgeo_NextSibling(store, h)) {
    const uint32_t flags = Res(store, h)->flags;
    if ((flags & (IMGRES_ERROR_PENDING | IMGRES_ERROR_FIRED)) == IMGRES_ERROR_PENDING)
      Rgeo_SendImageEvent(store, h, IMAGE_EVENT_ERROR);
    if ((flags & (IMGRES_LOAD_PENDING | IMGRES_LOAD_FIRED)) == IMGRES_LOAD_PENDING)
      Rgeo_SendImageEvent(store, h, IMAGE_EVENT_LOAD);
  }
}

// ---- Status -------------------------------------------------------------------------------------

int32_t Rgeo_IsResourceDone(DocItemStore* store, ArenaHandle resource) {
  const ImageResource* r = Res(store, resource);
  if (r == nullptr || r->load == nullptr || (r->flags & (IMGRES_FAILED | IMGRES_SIZE_KNOWN))) return 1;
  ImageLoadView v{};
  const int32_t viewed = g_ops->viewLoad != nullptr ? g_ops->viewLoad(store, r->load, &v) : 0;
  if (g_ops->endView != nullptr) g_ops->endView(store, Res(store, resource)->load);
  return viewed && v.complete ? 1 : 0;
}

int32_t Rgeo_IsItemResourceDone(DocItemStore* store, ArenaHandle item) {
  return Rgeo_IsResourceDone(store, Rgeo_ItemResource(store, item));
}

// Searches all resources, since an element's item may have moved to another one. Cancelled items
// are passed over, and a key of 0 never matches.
ArenaHandle Rgeo_FindContentItem(DocItemStore* store, intptr_t key) {
  if (key == 0) return 0;
  for (ArenaHandle r = Rgeo_FirstResource(store); r != 0; r = Rgeo_NextSibling(store, r)) {
    for (ArenaHandle i = Rgeo_FirstItem(store, r); i != 0; i = Rgeo_NextSibling(store, i)) {
      const ImageItem* item = Itm(store, i);
      if (item->type == IMGITEM_CONTENT && item->key == key && (item->flags & IMGITEM_CANCELLED) == 0) return i;
    }
  }
  return 0;
}

// Judged by the load event rather than by decoded frames, so a deferred image whose bytes have all
// arrived counts as loaded. A pending event is enough.
int32_t Rgeo_IsItemImageLoaded(DocItemStore* store, ArenaHandle item) {
  const ImageResource* r = Res(store, Rgeo_ItemResource(store, item));
  return r != nullptr && (r->flags & (IMGRES_LOAD_PENDING | IMGRES_LOAD_FIRED)) != 0 ? 1 : 0;
}

// ---- Failure and release ------------------------------------------------------------------------

void Rgeo_FailImage(DocItemStore* store, ArenaHandle resource) {
  ImageResource* r = Res(store, resource);
  if (r == nullptr) return;
  r->flags |= IMGRES_FAILED;
  r->state = IMGRES_FINISHED;
  DestroyDecoder(store, r);
  if (r->load != nullptr && g_ops->stopLoad != nullptr) g_ops->stopLoad(store, r->load);
  Rgeo_SendImageEvent(store, resource, IMAGE_EVENT_ERROR);
  Repaint(store, resource, 1);
}

// Drops pictures, decoder and cached sizes; mode 1 frees the items as well. The resource itself
// stays, with its image emptied. Returns 1 when no load is attached, which tells the caller that
// the resource may be freed.
int32_t Rgeo_ReleaseItemImages(DocItemStore* store, ArenaHandle resource, int32_t keepTexts, int32_t mode) {
  ImageResource* r = Res(store, resource);
  if (r == nullptr) return 1;
  ImageStoreState* s = State(store);
  for (ArenaHandle i = Rgeo_FirstItem(store, resource); i != 0;) {
    const ArenaHandle next = Rgeo_NextSibling(store, i);
    ImageItem* item = Itm(store, i);
    if (item->derived != nullptr) Gfx_ImageFree(item->derived);
    item->derived = nullptr;
    if (!keepTexts && item->text != nullptr) {
      Mem_FreeHandle(item->text);
      item->text = nullptr;
    }
    item->cachedWidth = item->cachedHeight = -1;
    if (mode == 1) {
      FreeItemPayload(item);
      Tree_FreeSubtree(&s->tree, i);
    }
    i = next;
  }
  r = Res(store, resource);
  DestroyDecoder(store, r);
  if (r->image != nullptr) Gfx_ImageClear(r->image);
  // Cleared only after DestroyDecoder, which needs the entry to reach the destroy call.
  r->decoderEntry = nullptr;
  return r->load == nullptr ? 1 : 0;
}

void Rgeo_FreeContentItem(DocItemStore* store, ArenaHandle item) {
  ImageItem* i = Itm(store, item);
  if (i == nullptr) return;
  FreeItemPayload(i);
  Tree_FreeSubtree(&State(store)->tree, item);
}

void Rgeo_FreeBackgroundItem(DocItemStore* store, ArenaHandle item) {
  ImageItem* i = Itm(store, item);
  if (i == nullptr) return;
  // Takes back the count that Rgeo_GetBackgroundItem added, so the hook's total matches the fixed
  // items that remain.
  if (i->flags & IMGITEM_FIXED) {
    if (g_ops->fixedBackgrounds != nullptr) g_ops->fixedBackgrounds(store, -1);
    if (g_ops->fullRepaint != nullptr) g_ops->fullRepaint(store);
  }
  Rgeo_FreeContentItem(store, item);
}

// Does the clean-up that Rgeo_ReleaseItem put off. Cancelled items are freed; a resource left
// without items is then reset if it has a load and freed if not, while one still in use has its
// animation brought up to date. Special resources are kept even when empty.
void Rgeo_CheckChangedResources(DocItemStore* store) {
  ImageStoreState* s = State(store);
  if (s == nullptr) return;
  s->flags &= ~IMGSTORE_CHECK_CHANGED;
  const ImageFrameFacts f = Facts(store);
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0;) {
    const ArenaHandle next = Rgeo_NextSibling(store, h);
    ImageResource* r = Res(store, h);
    if ((r->flags & IMGRES_ITEMS_CHANGED) == 0) {
      h = next;
      continue;
    }
    r->flags &= ~IMGRES_ITEMS_CHANGED;
    const bool hadItems = Rgeo_FirstItem(store, h) != 0;
    for (ArenaHandle i = Rgeo_FirstItem(store, h); i != 0;) {
      const ArenaHandle nextItem = Rgeo_NextSibling(store, i);
      if (Itm(store, i)->flags & IMGITEM_CANCELLED) Rgeo_FreeContentItem(store, i);
      i = nextItem;
    }
    const bool left = Rgeo_FirstItem(store, h) != 0;
    r = Res(store, h);
    if (hadItems && !left && !IsSpecial(s, h)) {
      if (r->load != nullptr) {
        if (f.frameFlags & 0x1000) {
          LoadHandle* load = r->load;
          // Detached from the resource before the hooks run, so nothing they call finds a load
          // that is being released. Errors and sent events are forgotten and the size is marked
          // for a new probe, as the next load starts from nothing.
          r->load = nullptr;
          if (g_ops->stopLoad != nullptr) g_ops->stopLoad(store, load);
          if (g_ops->releaseLoad != nullptr) g_ops->releaseLoad(store, load);
          r = Res(store, h);
          r->flags = (r->flags & ~(IMGRES_FAILED | IMGRES_EVENT_FLAGS)) | IMGRES_PROBE_AGAIN;
        }
        if (r->image != nullptr) Rgeo_ResetImage(store, h, 1);
        r = Res(store, h);
        r->flags |= IMGRES_RESET_REQUESTED;
        // Rgeo_ResetImage has set this flag in any case, so it is set again here from the frame's
        // deferral mode. The state needs the same care, because the reset leaves it alone for an
        // image that was neither decoding nor finished.
        if (f.decodeDeferral != 0) r->flags |= IMGRES_DECODE_DEFERRED;
        else r->flags &= ~IMGRES_DECODE_DEFERRED;
        r->state = r->load != nullptr ? IMGRES_WAIT_TYPE : IMGRES_NOT_LOADING;
      } else if (Rgeo_ReleaseItemImages(store, h, 0, 1)) {
        FreeResource(store, h);
      }
    } else if (f.decodeMargin >= 0 || f.decodeMargin == INT32_MIN) {
      if (f.decodeMargin == INT32_MIN) {
        Rgeo_UpdateAnimation(store, h, nullptr, 0);
      } else {
        Rect area = f.visibleArea;
        // The visible area grows by the margin on each side: a margin of 100 turns x 50, width 800
        // into x -50, width 1000. The sums are made in 64 bits and clamped. The largest margin is
        // halved first, so that twice its value, 0x7ffffffe, still fits a width.
        const int64_t m = f.decodeMargin == 0x7fffffff ? 0x3fffffff : f.decodeMargin;
        area.x = static_cast<int32_t>(std::max<int64_t>(INT32_MIN / 2, area.x - m));
        area.y = static_cast<int32_t>(std::max<int64_t>(INT32_MIN / 2, area.y - m));
        area.width = static_cast<int32_t>(std::min<int64_t>(0x7fffffff, area.width + 2 * m));
        area.height = static_cast<int32_t>(std::min<int64_t>(0x7fffffff, area.height + 2 * m));
        Rgeo_UpdateAnimation(store, h, &area, 0);
      }
    }
    h = next;
  }
}
