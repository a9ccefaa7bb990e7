// The visibility updates and the drawable test that the browser asks of image resources: images
// whose items left the area lose their decoded frames and decoders, items that came into it load.
// Kept apart from the resource records so that a program's recording fakes of these calls can
// stand beside the real records.
#include <cstdint>

#include "layout/image_resources.h"
#include "layout/item_geometry.h"

int32_t Rgeo_IsItemLoaded(DocItemStore* store, ArenaHandle resource) {
  const ImageResource* r = Rgeo_Resource(store, resource);
  if (r == nullptr || (r->flags & IMGRES_SKIP_DRAW)) return 0;
  const ImageStoreOps* ops = Rgeo_GetImageStoreOps();
  ImageSettings* settings = ops->settings != nullptr ? ops->settings(store) : nullptr;
  if (settings != nullptr && settings->isLoaded != nullptr) return settings->isLoaded(store, resource) ? 1 : 0;
  if (r->load == nullptr) return 0;
  if (r->flags & IMGRES_FRAME_COMPLETE) return 1;
  if (r->flags & IMGRES_FAILED) return 0;
  return Rgeo_IsResourceDone(store, resource) && (Rgeo_Resource(store, resource)->flags & IMGRES_FAILED) == 0 ? 1 : 0;
}

int32_t Rgeo_UpdateAnimation(DocItemStore* store, ArenaHandle resource, const Rect* rect, int32_t restart) {
  ImageResource* r = Rgeo_Resource(store, resource);
  if (r == nullptr || r->image == nullptr || (r->flags & (IMGRES_FAILED | IMGRES_REFUSED | IMGRES_REDECODE_LOOPS)))
    return 0;
  if (restart && Gfx_ImagePeekFrameCount(r->image) < 2) return 0;
  const ArenaHandle first = Rgeo_FirstItem(store, resource);
  bool inside = false;
  for (ArenaHandle i = first; i != 0; i = Rgeo_NextSibling(store, i)) {
    if (!Rgeo_IsItemOutside(store, i, rect)) {
      inside = true;
      continue;
    }
    ImageItem* item = Rgeo_Item(store, i);
    if (item->derived != nullptr) {
      Gfx_ImageFree(item->derived);
      item->derived = nullptr;
    }
  }
  if (inside) {
    Rgeo_Resource(store, resource)->flags &= ~IMGRES_DECODE_DEFERRED;
    return 0;
  }
  return Rgeo_ResetImage(store, resource, first == 0 ? 1 : restart);
}

int32_t Rgeo_UpdateAnimations(DocItemStore* store, const Rect* rect, int32_t restart) {
  if (Rgeo_GetImageState(store) == nullptr) return 0;
  int32_t destroyed = 0;
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0; h = Rgeo_NextSibling(store, h))
    destroyed |= Rgeo_UpdateAnimation(store, h, rect, restart);
  return destroyed;
}

void Rgeo_UpdateItem(DocItemStore* store, ArenaHandle item, const Rect* area) {
  if (Rgeo_Item(store, item) == nullptr) return;
  if (!Rgeo_IsItemOutside(store, item, area)) {
    Rgeo_EnsureItemLoading(store, item);
    Rgeo_AllowImageDecode(store, item);
  }
}

int32_t Rgeo_UpdateAllItems(DocItemStore* store, const Rect* rect, int32_t mode) {
  if (Rgeo_GetImageState(store) == nullptr) return 0;
  if (mode == 0) {
    // Images of items outside the rectangle are reset; the answer tells whether any decoded image
    // or decoder went (memory recovery asks with an empty rectangle).
    int32_t released = 0;
    for (ArenaHandle h = Rgeo_FirstResource(store); h != 0; h = Rgeo_NextSibling(store, h)) {
      const ImageResource* r = Rgeo_Resource(store, h);
      const int32_t before = r->image != nullptr ? Gfx_ImagePeekFrameCount(r->image) : 0;
      released |= Rgeo_UpdateAnimation(store, h, rect, 0);
      r = Rgeo_Resource(store, h);
      if (before > 0 && (r->image == nullptr || Gfx_ImagePeekFrameCount(r->image) == 0)) released = 1;
    }
    return released;
  }
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0;) {
    const ArenaHandle next = Rgeo_NextSibling(store, h);
    for (ArenaHandle i = Rgeo_FirstItem(store, h); i != 0;) {
      const ArenaHandle nextItem = Rgeo_NextSibling(store, i);
      Rgeo_UpdateItem(store, i, rect);
      i = nextItem;
    }
    h = next;
  }
  return 0;
}
