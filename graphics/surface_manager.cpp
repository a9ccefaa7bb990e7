// The surface manager of a control root: its env, the surface handles it hands out with their font
// caches, and the mirror calls that repeat a view's drawing on its active mirror surfaces.
#include "graphics/surface.h"

#include "graphics/blit_driver.h"
#include "graphics/font_choice.h"

// One font of a handle's cache (a movable block of its own).
struct SurfaceFontEntry {
  void* font;               // made by the owner view host's createFont, or the table's ready font
  FontDescription request;  // its size word holds the size in device pixels
  // Part of the cache key next to the size in request, because the style word of the request
  // itself stays 0.
  intptr_t style;
};

namespace {

// The pointer is kept, not the table's contents, so the installed ops must stay valid for as long
// as they are set.
const SurfaceRootOps* g_rootOps = nullptr;

// Null while no ops are installed. A non-null manager therefore also proves that g_rootOps can be
// used, and the functions below rely on that.
SurfaceManager* ManagerOf(ControlRoot* root) { return g_rootOps ? g_rootOps->manager(root) : nullptr; }

// Calls fn(handle, record) for every active mirror of the root, the handle pinned around it.
template <typename Fn>
void ForEachMirror(ControlRoot* root, Fn fn) {
  SurfaceManager* m = ManagerOf(root);
  if (m == nullptr) return;
  ListIter it{};
  void* payload = List_IterFirst(&m->mirrors, &it);
  if (payload == nullptr) return;
  for (; payload != nullptr; payload = List_IterNext(&m->mirrors, &it)) {
    MemHandle handle = *static_cast<MemHandle*>(payload);
    // The pin keeps record in place while fn draws or allocates. A listed mirror whose
    // mirrorActive is 0 is passed over but stays in the list.
    auto* record = static_cast<SurfaceHandle*>(Mem_Lock(handle));
    if (record != nullptr && record->mirrorActive) fn(handle, record);
    Mem_Unlock(handle);
  }
  List_IterEnd(&m->mirrors, &it);
}

// The handle's cached font of the device size and style, made and cached when missing; *once is
// set for a font that could not be cached (the caller releases it after its one use).
void* CachedFont(SurfaceHandle* record, int32_t size, intptr_t style, bool* once) {
  *once = false;
  ListIter it{};
  for (void* p = List_IterFirst(&record->fontCache, &it); p != nullptr; p = List_IterNext(&record->fontCache, &it)) {
    // The entry is read without a pin, which holds because nothing allocates before its font has
    // been copied out.
    const auto* entry = static_cast<const SurfaceFontEntry*>((*static_cast<MemHandle*>(p))->block);
    // The size is in device pixels, so if the text height or the surface's scale changes, the
    // lookup misses and another entry is added; existing entries are not replaced.
    if (entry->request.size == size && entry->style == style) {
      void* font = entry->font;
      // The iteration has to be ended on this early return as well as after a full walk.
      List_IterEnd(&record->fontCache, &it);
      return font;
    }
  }
  List_IterEnd(&record->fontCache, &it);

  // The caller's style is left out of the request: it only tells cache entries apart here, and
  // reaches the renderer with the draw call.
  const FontDescription request{.size = size, .reserved = 0, .kind = 4, .style = 0, .variant = 0, .weight = 3};
  void* font = nullptr;
  // A ready font from the host's table is preferred. No table, no match, or a match whose hostFont
  // is 0 all lead on to createFont. The ops are used unchecked because this runs only inside a
  // mirror walk, which needs them installed.
  if (const HostFontTable* table = g_rootOps->fontTable(record->owner)) {
    const HostFontEntry* chosen = Sub_SelectFont(table, nullptr, &request, size, 0);
    if (chosen != nullptr && chosen->hostFont != 0) font = reinterpret_cast<void*>(chosen->hostFont);
  }
  if (font == nullptr) font = g_rootOps->createFont(record->owner, &request);
  // Nothing is cached in this case and *once stays false, so the caller draws with its own font
  // and has nothing to release.
  if (font == nullptr) return nullptr;

  MemHandle entry = Mem_NewHandle(static_cast<int32_t>(sizeof(SurfaceFontEntry)));
  if (entry != nullptr) {
    *static_cast<SurfaceFontEntry*>(entry->block) = SurfaceFontEntry{font, request, style};
    // A non-zero result means the list now holds the entry, which Surf_FreeFontCache will free
    // together with its font.
    if (List_InsertWordBefore(&record->fontCache, 0, reinterpret_cast<intptr_t>(entry)) != 0) return font;
    // Only the entry is dropped. The font still goes back to the caller for this one draw, with
    // *once telling it to release the font.
    Mem_FreeHandle(entry);
  }
  *once = true;
  return font;
}

}  // namespace

void Surf_SetRootOps(const SurfaceRootOps* ops) { g_rootOps = ops; }

int32_t Surf_InitManager(ControlRoot* root) {
  SurfaceManager* m = ManagerOf(root);
  if (m == nullptr) return 0;
  if (!Blit_InitSurfaceDriver(&m->env, g_rootOps->displayFormat(root))) return 0;
  // Set after the driver, because Surf_InitDriver clears the hook.
  m->env.textHook = g_rootOps->textHook(root);
  if (!List_InitWords(&m->mirrors)) return 0;
  Arena_PoolReset(&m->mirrors);
  return 1;
}

void Surf_ShutdownManager(ControlRoot* root) {
  SurfaceManager* m = ManagerOf(root);
  if (m == nullptr) return;
  // The list holds only handles, and nothing here calls Surf_DeleteSurface for them. Surfaces must
  // be deleted before this, since Surf_Destroy takes its slot from this env.
  Arena_PoolReset(&m->mirrors);
  Arena_DestroyPool(&m->mirrors);
  Blit_FreeSurfaceDriver(&m->env);
}

MemHandle Surf_NewSurface(ControlRoot* root, int32_t w, int32_t h) {
  SurfaceManager* m = ManagerOf(root);
  if (m == nullptr) return nullptr;
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(SurfaceHandle)));
  if (handle == nullptr) return nullptr;
  // Pinned for the whole setup, because building the list and the surface may allocate while
  // record is in use.
  auto* record = static_cast<SurfaceHandle*>(Mem_Lock(handle));
  record->owner = root;
  record->mirrorActive = 0;
  // Nothing but the handle exists yet, so it is all there is to give back.
  if (!List_InitWords(&record->fontCache)) {
    Mem_Unlock(handle);
    Mem_FreeHandle(handle);
    return nullptr;
  }
  // Logical and device size are equal, so one logical unit is one pixel. The handle is not added
  // to the mirror list here, and mirrorActive is still 0.
  record->surface = Surf_Create(&m->env, w, h, w, h);
  if (record->surface == nullptr) {
    // The cache holds no fonts yet; this call gives back the list's own storage.
    Surf_FreeFontCache(record);
    Mem_Unlock(handle);
    Mem_FreeHandle(handle);
    return nullptr;
  }
  Mem_Unlock(handle);
  return handle;
}

void Surf_DeleteSurface(MemHandle handle) {
  auto* record = static_cast<SurfaceHandle*>(Mem_Lock(handle));
  // The record must still be pinned and intact here: releasing the fonts needs its owner, and the
  // next step its surface. The mirror list is not touched, so a listed handle has to be taken off
  // first, or the next mirror walk would lock a freed handle.
  Surf_FreeFontCache(record);
  Surf_Destroy(record->surface);
  Mem_Unlock(handle);
  Mem_FreeHandle(handle);
}

void Surf_FreeFontCache(SurfaceHandle* record) {
  ListIter it{};
  for (void* p = List_IterFirst(&record->fontCache, &it); p != nullptr; p = List_IterNext(&record->fontCache, &it)) {
    // The handle is copied out of the node before its block is freed. The node itself lives until
    // the pool is destroyed, so the walk can go on.
    MemHandle entry = *static_cast<MemHandle*>(p);
    if (g_rootOps != nullptr) g_rootOps->releaseFont(record->owner, static_cast<SurfaceFontEntry*>(entry->block)->font);
    Mem_FreeHandle(entry);
  }
  List_IterEnd(&record->fontCache, &it);
  // The list cannot be used again without a new List_InitWords.
  Arena_DestroyPool(&record->fontCache);
}

// ---- Calls on a handle -----------------------------------------------------------------------------

namespace {

// Unlike ForEachMirror, this does not look at mirrorActive: a direct call draws on the handle
// whether or not it is an active mirror.
template <typename Fn>
void OnHandle(MemHandle handle, Fn fn) {
  auto* record = static_cast<SurfaceHandle*>(Mem_Lock(handle));
  if (record != nullptr) fn(record);
  Mem_Unlock(handle);
}

}  // namespace

void Surf_ClearSurface(MemHandle handle, uint32_t colour) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_Clear(r->surface, colour); });
}
void Surf_FillRectOn(MemHandle handle, const Rect* rect, uint32_t colour) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_FillRect(r->surface, rect, colour, SURF_MAP_TRUNCATE); });
}
void Surf_DrawBitmapOn(MemHandle handle, int32_t x, int32_t y, Bitmap* bitmap, const Rect* source) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_DrawBitmap(r->surface, x, y, bitmap, source); });
}
void Surf_BlendSurfaceOn(MemHandle handle, int32_t x, int32_t y, MemHandle destination, const Rect* rect,
                         int32_t alpha) {
  OnHandle(handle, [&](SurfaceHandle* r) {
    // Both arguments are SurfaceHandle blocks and stay pinned together, while Surf_BlendSurface is
    // given the surfaces inside them. If either record is null, nothing is blended.
    OnHandle(destination, [&](SurfaceHandle* d) { Surf_BlendSurface(r->surface, x, y, d->surface, rect, alpha); });
  });
}
void Surf_DrawFrameOn(MemHandle handle, const Rect* rect, uint32_t colour, int32_t width) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_DrawFrame(r->surface, rect, colour, width); });
}
void Surf_DrawBorderOn(MemHandle handle, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                       const int32_t styles[4]) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_DrawBorder(r->surface, outer, inner, colours, styles); });
}
void Surf_SetClipOn(MemHandle handle, const Rect* rect) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_SetClip(r->surface, rect); });
}
void Surf_GetClipOn(MemHandle handle, Rect* out) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_GetClip(r->surface, out); });
}
void Surf_DrawTextOn(MemHandle handle, void* font, const char* text, int32_t length, intptr_t style, int32_t x,
                     int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra) {
  // The font is used as given, with no scaling to the device size and no cache, which only
  // Surf_DrawViewText applies.
  OnHandle(handle, [&](SurfaceHandle* r) {
    void* view = g_rootOps ? g_rootOps->hostView(r->owner) : nullptr;
    Surf_DrawText(r->surface, view, font, text, length, style, x, y, w, h, colour, extra);
  });
}
void Surf_DrawMarkerOn(MemHandle handle, int32_t kind, const Rect* rect, uint32_t colour) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_DrawMarker(r->surface, kind, rect, colour); });
}
void Surf_TileBitmapOn(MemHandle handle, Bitmap* bitmap, const Rect* rect, int32_t dx, int32_t dy, int32_t repeatX,
                       int32_t repeatY) {
  OnHandle(handle, [&](SurfaceHandle* r) { Surf_TileBitmap(r->surface, bitmap, rect, dx, dy, repeatX, repeatY); });
}

// ---- Mirror calls ----------------------------------------------------------------------------------

void Surf_FillViewRect(ControlRoot* root, const Rect* rect, uint32_t colour) {
  ForEachMirror(root, [&](MemHandle, SurfaceHandle* r) { Surf_FillRect(r->surface, rect, colour, SURF_MAP_TRUNCATE); });
}

void Surf_DrawViewBitmap(ControlRoot* root, Bitmap* bitmap, const Rect* dest, int32_t sx, int32_t sy) {
  // The slot takes a position and a source Rect, so the destination's size becomes the size read
  // from the bitmap, starting at (sx, sy).
  const Rect source{sx, sy, dest->width, dest->height};
  ForEachMirror(root, [&](MemHandle, SurfaceHandle* r) { Surf_DrawBitmap(r->surface, dest->x, dest->y, bitmap, &source); });
}

void Surf_DrawViewBorder(ControlRoot* root, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                         const int32_t styles[4]) {
  ForEachMirror(root, [&](MemHandle, SurfaceHandle* r) { Surf_DrawBorder(r->surface, outer, inner, colours, styles); });
}

void Surf_SetViewClip(ControlRoot* root, const Rect* rect) {
  ForEachMirror(root, [&](MemHandle, SurfaceHandle* r) { Surf_SetClip(r->surface, rect); });
}

void Surf_GetViewClip(ControlRoot* root, Rect* out) {
  ForEachMirror(root, [&](MemHandle, SurfaceHandle* r) { Surf_GetClip(r->surface, out); });
}

void Surf_DrawViewText(ControlRoot* root, void* font, const char* text, int32_t length, intptr_t style, int32_t x,
                       int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra) {
  SurfaceManager* m = ManagerOf(root);
  if (m == nullptr) return;
  const SurfaceTextHook hook = m->env.textHook;
  const int32_t minimum = g_rootOps->minTextSize(root);
  ForEachMirror(root, [&](MemHandle, SurfaceHandle* r) {
    int32_t lw, lh, dw, dh;
    Surf_GetSize(r->surface, &lw, &lh);
    Surf_GetDeviceSize(r->surface, &dw, &dh);
    int64_t size = 0;
    if (hook != nullptr && lw > 0 && lh > 0) {
      // The box height is scaled by both axes and the smaller result wins, so the text fits each
      // way. With 800 x 600 units over 200 x 300 pixels and h = 16, sw is 4, sh is 8, and the font
      // size is 4.
      const int64_t sw = static_cast<int64_t>(dw) * h / lw, sh = static_cast<int64_t>(dh) * h / lh;
      size = sw < sh ? sw : sh;
      if (size < 1) size = 1;
    }
    // The hook is tested again because size stays 0 without one, and a minimum of 0 would let that
    // through.
    if (hook != nullptr && size >= minimum) {
      bool once = false;
      void* chosen = CachedFont(r, static_cast<int32_t>(size), style, &once);
      Surf_DrawText(r->surface, g_rootOps->hostView(root), chosen ? chosen : font, text, length, style, x, y, w, h,
                    colour, extra);
      // Released only after the draw that used it; a cached font stays until Surf_FreeFontCache.
      if (once) g_rootOps->releaseFont(root, chosen);  // an uncached font is not kept
    } else {
      // Text too small to read (or no renderer) becomes a line through the middle of its box.
      const Rect line{x, static_cast<int32_t>((2 * static_cast<int64_t>(y) + h - 1) / 2), w, 1};
      // For y = 10 and h = 16 the line lies at (20 + 16 - 1) / 2 = 17. Its height of 1 still maps
      // to at least one pixel on a reduced surface.
      Surf_FillRect(r->surface, &line, colour, SURF_MAP_ROUND_UP);
    }
  });
}

void Surf_TileViewBitmap(ControlRoot* root, Bitmap* bitmap, const Rect* rect, int32_t dx, int32_t dy,
                         int32_t repeatX, int32_t repeatY) {
  // Surf_TileBitmap would refuse an empty bitmap too; testing first saves pinning each mirror for
  // nothing.
  if (bitmap->width == 0 || bitmap->height == 0) return;
  ForEachMirror(root, [&](MemHandle, SurfaceHandle* r) {
    Surf_TileBitmap(r->surface, bitmap, rect, dx, dy, repeatX, repeatY);
  });
}

void Surf_DrawViewMarker(ControlRoot* root, int32_t kind, const Rect* rect, uint32_t colour) {
  ForEachMirror(root, [&](MemHandle, SurfaceHandle* r) { Surf_DrawMarker(r->surface, kind, rect, colour); });
}
