// Offscreen surfaces: pixel buffers that take the same drawing calls as a view (fills, bitmaps,
// borders, text, markers), addressed in logical units that each surface maps to its own device
// pixels.
//
// A SurfaceEnv is one driver instance: the display pixel format, the driver's 22 slots (any may be
// null; the Surf_ call of a null slot does nothing), the text-render hook and the pixel-format
// table every surface bitmap lives on. The env must stay at one address while it has surfaces
// (each surface's bitmap points at its table). A surface is an OffscreenSurface in a movable block;
// its MemHandle is its identity. Rects are logical and mapped with Surf_MapRectToDevice, except the
// device Rects of Surf_LockRect and of the driver's readBitmap slot.
//
// A PixelCursor, filled by the lock slots, keeps the surface and its buffers pinned until the
// matching unlock; its address slots hand out rows and runs of the locked Rect.
//
// The SurfaceManager that each view's control root embeds owns an env and hands out surface
// handles (SurfaceHandle blocks). The root belongs to the painting layer above graphics, which
// installs SurfaceRootOps to answer what the manager asks of it.
//
// Engine thread only. Calls that only read a surface's first words (env, sizes) do so unpinned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/rect.h"

struct SurfaceEnv;
struct PixelCursor;
struct ControlRoot;
struct FontDescription;
struct HostFontTable;

constexpr int32_t SURF_MAP_TRUNCATE = 0;
constexpr int32_t SURF_MAP_ROUND_UP = 1;

// Renders text into a bitmap, clipped to the box and to the clip (both in the bitmap's pixels).
// The player supplies it; formats it does not handle are left untouched.
typedef void (*SurfaceTextHook)(void* view, Bitmap* bitmap, void* font, const char* text, int32_t length,
                                intptr_t style, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                                intptr_t extra, const Rect* clip);

// The driver's slots, in their fixed order. Surfaces are OffscreenSurface handles.
struct SurfaceDriverOps {
  MemHandle (*createSurface)(SurfaceEnv* env, int32_t deviceWidth, int32_t deviceHeight);
  void (*destroySurface)(MemHandle surface);
  void (*fillRect)(MemHandle surface, const Rect* rect, uint32_t colour, int32_t mode);
  // Device position (sx, sy) of the surface lands at the Rect of the destination bitmap.
  void (*readBitmap)(MemHandle surface, int32_t sx, int32_t sy, Bitmap* destination, const Rect* rect);
  void (*drawBitmap)(MemHandle surface, int32_t x, int32_t y, Bitmap* bitmap, const Rect* source);
  void (*copySurface)(MemHandle source, int32_t x, int32_t y, MemHandle destination, const Rect* rect);
  void (*blendSurface)(MemHandle source, int32_t x, int32_t y, MemHandle destination, const Rect* rect,
                       int32_t alpha);
  void (*drawFrame)(MemHandle surface, const Rect* rect, uint32_t colour, int32_t width);
  void (*drawBorder)(MemHandle surface, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                     const int32_t styles[4]);
  void (*drawText)(MemHandle surface, void* view, void* font, const char* text, int32_t length, intptr_t style,
                   int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra);
  void (*drawMarker)(MemHandle surface, int32_t kind, const Rect* rect, uint32_t colour);
  void (*clear)(MemHandle surface, uint32_t colour);
  uint8_t* (*lock)(MemHandle surface, PixelCursor* cursor);
  void (*unlock)(MemHandle surface, PixelCursor* cursor);
  uint8_t* (*lockRect)(MemHandle surface, const Rect* rect, PixelCursor* cursor);
  void (*unlockRect)(MemHandle surface, PixelCursor* cursor);
  uint8_t* (*pixelAddress)(const PixelCursor* cursor, int32_t x, int32_t y);
  uint8_t* (*nextRow)(PixelCursor* cursor);
  uint8_t* (*nextRun)(PixelCursor* cursor, int32_t* rows, int32_t* pitch);
  uint8_t* (*pixelAddressAlpha)(const PixelCursor* cursor, int32_t x, int32_t y, uint8_t** alpha);
  uint8_t* (*nextRowAlpha)(PixelCursor* cursor, uint8_t** alphaRow);
  uint8_t* (*nextRunAlpha)(PixelCursor* cursor, int32_t* rows, int32_t* pitch, uint8_t** alpha,
                           int32_t* alphaStride);
};
constexpr int32_t SURF_DRIVER_SLOTS = 22;
static_assert(sizeof(SurfaceDriverOps) == SURF_DRIVER_SLOTS * sizeof(void*), "one pointer per slot");

struct SurfaceEnv {
  int32_t displayFormat;      // the format id of every surface bitmap; 0 before the driver is set
  SurfaceDriverOps ops;
  SurfaceTextHook textHook;   // null: text is not rendered
  PixelFormatTable formats;   // every surface bitmap is initialised on it
};

struct OffscreenSurface {
  SurfaceEnv* env;             // the env that made it, read unpinned by every call
  int32_t logicalWidth;
  int32_t logicalHeight;
  int32_t deviceWidth;
  int32_t deviceHeight;
  Rect logicalClip;            // inside (0, 0, logical size)
  Rect deviceClip;             // inside (0, 0, device size); every drawing is clipped to it
  Bitmap bitmap;               // device size, display format, every row decoded
};

struct PixelCursor {
  OffscreenSurface* surface;   // the pinned record
  int32_t formatId;
  int32_t bytesPerPixel;
  int32_t stride;              // bytes per pixel row
  int32_t alphaStride;         // bytes per plane row
  int32_t rows;                // rows of the bitmap
  int32_t currentRow;          // the next row nextRow or nextRun hands out
  Rect rect;                   // the locked Rect, device pixels
  uint8_t* pixels;             // first byte of the pinned pixel buffer
  uint8_t* alpha;              // first byte of the pinned alpha plane, null without one
};

// ---- Mapping and geometry ------------------------------------------------------------------------

// Maps a logical Rect to device pixels (in and out may be the same); nothing when a logical side
// is 0. A non-empty input never maps to less than one pixel either way.
void Surf_MapRectToDevice(MemHandle surface, const Rect* in, Rect* out, int32_t mode);
void Surf_GetSize(MemHandle surface, int32_t* width, int32_t* height);
void Surf_GetDeviceSize(MemHandle surface, int32_t* width, int32_t* height);
void Surf_SetClip(MemHandle surface, const Rect* rect);
void Surf_GetClip(MemHandle surface, Rect* out);
void Surf_GetDeviceClip(MemHandle surface, Rect* out);

// ---- Creating and dispatching --------------------------------------------------------------------

// Stores the format id and the slots and clears the text hook: 1, or 0 (nothing stored) for id 0.
int32_t Surf_InitDriver(SurfaceEnv* env, int32_t displayFormat, const SurfaceDriverOps* ops);
// A surface of logical size lw x lh over device pixels dw x dh; 0 when the driver cannot make it.
MemHandle Surf_Create(SurfaceEnv* env, int32_t lw, int32_t lh, int32_t dw, int32_t dh);
void Surf_Destroy(MemHandle surface);
void Surf_FillRect(MemHandle surface, const Rect* rect, uint32_t colour, int32_t mode);
void Surf_DrawBitmap(MemHandle surface, int32_t x, int32_t y, Bitmap* bitmap, const Rect* source);
// The surface argument is the source; it lands with (x, y) at the destination Rect's corner.
void Surf_BlendSurface(MemHandle surface, int32_t x, int32_t y, MemHandle destination, const Rect* rect,
                       int32_t alpha);
void Surf_DrawFrame(MemHandle surface, const Rect* rect, uint32_t colour, int32_t width);
void Surf_DrawBorder(MemHandle surface, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                     const int32_t styles[4]);
void Surf_DrawText(MemHandle surface, void* view, void* font, const char* text, int32_t length, intptr_t style,
                   int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra);
void Surf_DrawMarker(MemHandle surface, int32_t kind, const Rect* rect, uint32_t colour);
void Surf_Clear(MemHandle surface, uint32_t colour);
// Covers the Rect with copies of the whole bitmap (its pixel size taken in logical units) from the
// offset (dx, dy), repeated along the axes asked for.
void Surf_TileBitmap(MemHandle surface, Bitmap* bitmap, const Rect* rect, int32_t dx, int32_t dy, int32_t repeatX,
                     int32_t repeatY);
// Locks a device Rect (inside the surface) for direct access: the pixel base, or null.
uint8_t* Surf_LockRect(MemHandle surface, const Rect* rect, PixelCursor* cursor);
void Surf_Unlock(MemHandle surface, PixelCursor* cursor);
// The next run of rows that follow one another in memory: its first pixel, or null at the end.
uint8_t* Surf_NextRun(PixelCursor* cursor, int32_t* rows, int32_t* pitch);
uint8_t* Surf_NextRunAlpha(PixelCursor* cursor, int32_t* rows, int32_t* pitch, uint8_t** alpha,
                           int32_t* alphaStride);

// ---- Surface manager and handles -----------------------------------------------------------------

struct SurfaceManager {
  HandleList mirrors;   // one word per node: the MemHandle of a SurfaceHandle
  SurfaceEnv env;
};

// The block a surface handle names.
struct SurfaceHandle {
  ControlRoot* owner;      // the root whose manager made it
  uint32_t mirrorActive;   // 0 at creation; view-backed calls draw into handles with it set
  MemHandle surface;       // the OffscreenSurface
  HandleList fontCache;    // one word per node: the MemHandle of a font entry {font, request, style}
};

// What the manager needs of the control root and its registry; the painting layer installs it.
struct SurfaceRootOps {
  SurfaceManager* (*manager)(ControlRoot* root);        // the root's embedded manager
  int32_t (*displayFormat)(ControlRoot* root);          // of the browser the root's registry serves
  SurfaceTextHook (*textHook)(ControlRoot* root);       // the registry's hook, or null
  int32_t (*minTextSize)(ControlRoot* root);            // the smallest legible text, device pixels
  void* (*hostView)(ControlRoot* root);                 // the root's view, host view of its text
  const HostFontTable* (*fontTable)(ControlRoot* root); // the content view slot's font table
  // A font for the request through the owner view host's createFont; null when none was made.
  void* (*createFont)(ControlRoot* root, const FontDescription* request);
  // Releases a font made by createFont through the content view slot's releaseFont.
  void (*releaseFont)(ControlRoot* root, void* font);
};
// Installs the root ops (null: none; then the manager cannot be initialised).
void Surf_SetRootOps(const SurfaceRootOps* ops);

int32_t Surf_InitManager(ControlRoot* root);
void Surf_ShutdownManager(ControlRoot* root);
// A handle whose surface has logical and device size w x h; 0 (nothing left allocated) on failure.
MemHandle Surf_NewSurface(ControlRoot* root, int32_t w, int32_t h);
void Surf_DeleteSurface(MemHandle handle);
// Releases every cached font and frees the cache (the record must be pinned).
void Surf_FreeFontCache(SurfaceHandle* record);

// One Surf_ call on a handle's surface, the handle pinned around it.
void Surf_ClearSurface(MemHandle handle, uint32_t colour);
void Surf_FillRectOn(MemHandle handle, const Rect* rect, uint32_t colour);
void Surf_DrawBitmapOn(MemHandle handle, int32_t x, int32_t y, Bitmap* bitmap, const Rect* source);
void Surf_BlendSurfaceOn(MemHandle handle, int32_t x, int32_t y, MemHandle destination, const Rect* rect,
                         int32_t alpha);
void Surf_DrawFrameOn(MemHandle handle, const Rect* rect, uint32_t colour, int32_t width);
void Surf_DrawBorderOn(MemHandle handle, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                       const int32_t styles[4]);
void Surf_SetClipOn(MemHandle handle, const Rect* rect);
void Surf_GetClipOn(MemHandle handle, Rect* out);
void Surf_DrawTextOn(MemHandle handle, void* font, const char* text, int32_t length, intptr_t style, int32_t x,
                     int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra);
void Surf_DrawMarkerOn(MemHandle handle, int32_t kind, const Rect* rect, uint32_t colour);
void Surf_TileBitmapOn(MemHandle handle, Bitmap* bitmap, const Rect* rect, int32_t dx, int32_t dy, int32_t repeatX,
                       int32_t repeatY);

// Mirror calls: each repeats a view drawing call on every active mirror surface of the root.
void Surf_FillViewRect(ControlRoot* root, const Rect* rect, uint32_t colour);
void Surf_DrawViewBitmap(ControlRoot* root, Bitmap* bitmap, const Rect* dest, int32_t sx, int32_t sy);
void Surf_DrawViewBorder(ControlRoot* root, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                         const int32_t styles[4]);
void Surf_SetViewClip(ControlRoot* root, const Rect* rect);
// Each mirror overwrites the out Rect; without mirrors it stays as it was.
void Surf_GetViewClip(ControlRoot* root, Rect* out);
void Surf_DrawViewText(ControlRoot* root, void* font, const char* text, int32_t length, intptr_t style, int32_t x,
                       int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra);
void Surf_TileViewBitmap(ControlRoot* root, Bitmap* bitmap, const Rect* rect, int32_t dx, int32_t dy,
                         int32_t repeatX, int32_t repeatY);
void Surf_DrawViewMarker(ControlRoot* root, int32_t kind, const Rect* rect, uint32_t colour);
