// The bitmap surface driver: the one implementation of the surface driver's slots. Every surface is
// a bitmap in the display pixel format; the slots fill, copy, blend, frame, mark and expose it
// through the pixel loops (blit_loops.h) and the border painter (border_painter.h). Text goes to the
// env's text-render hook. The driver keeps no state of its own.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

// Marker kinds (keyword codes of the style vocabulary) that draw round markers.
constexpr int32_t BLIT_MARKER_CIRCLE = 26;
constexpr int32_t BLIT_MARKER_DISC = 42;

// Fills the env's format table and its slots: 1, or 0 for format id 0.
int32_t Blit_InitSurfaceDriver(SurfaceEnv* env, int32_t displayFormat);
// Releases nothing: the env owns no memory.
void Blit_FreeSurfaceDriver(SurfaceEnv* env);

MemHandle Blit_CreateSurface(SurfaceEnv* env, int32_t width, int32_t height);
void Blit_DestroySurface(MemHandle surface);
void Blit_FillSurfaceRect(MemHandle surface, const Rect* rect, uint32_t colour, int32_t mode);
void Blit_ReadSurfaceBitmap(MemHandle surface, int32_t sx, int32_t sy, Bitmap* destination, const Rect* rect);
void Blit_DrawSurfaceBitmap(MemHandle surface, int32_t x, int32_t y, Bitmap* bitmap, const Rect* source);
void Blit_CopySurface(MemHandle source, int32_t x, int32_t y, MemHandle destination, const Rect* rect);
void Blit_BlendSurface(MemHandle source, int32_t x, int32_t y, MemHandle destination, const Rect* rect,
                       int32_t alpha);
// A dotted frame of the width just outside the Rect.
void Blit_DrawFrame(MemHandle surface, const Rect* rect, uint32_t colour, int32_t width);
void Blit_DrawSurfaceText(MemHandle surface, void* view, void* font, const char* text, int32_t length,
                          intptr_t style, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                          intptr_t extra);
// A one-pixel ring (circle), a filled disc (disc) or a filled Rect (any other kind).
void Blit_DrawMarker(MemHandle surface, int32_t kind, const Rect* rect, uint32_t colour);
// Device pixels: a ring or disc of radius r around (cx, cy), clipped to the device clip.
void Blit_DrawDisc(MemHandle surface, int32_t cx, int32_t cy, int32_t r, int32_t filled, uint32_t colour);
void Blit_ClearSurface(MemHandle surface, uint32_t colour);
uint8_t* Blit_LockSurface(MemHandle surface, PixelCursor* cursor);
// The Rect is clipped to the surface; a Rect outside it locks nothing and gives null.
uint8_t* Blit_LockSurfaceRect(MemHandle surface, const Rect* rect, PixelCursor* cursor);
void Blit_UnlockSurface(MemHandle surface, PixelCursor* cursor);
uint8_t* Blit_PixelAddress(const PixelCursor* cursor, int32_t x, int32_t y);
uint8_t* Blit_NextRow(PixelCursor* cursor);
uint8_t* Blit_NextRun(PixelCursor* cursor, int32_t* rows, int32_t* pitch);
uint8_t* Blit_PixelAddressAlpha(const PixelCursor* cursor, int32_t x, int32_t y, uint8_t** alpha);
uint8_t* Blit_NextRowAlpha(PixelCursor* cursor, uint8_t** alphaRow);
uint8_t* Blit_NextRunAlpha(PixelCursor* cursor, int32_t* rows, int32_t* pitch, uint8_t** alpha,
                           int32_t* alphaStride);

// The floor of the square root (0 for a negative n).
int32_t Blit_IntSqrt(int32_t n);

// The control registry's image reference: a fixed block, freed with Mem_Free; nothing reads it.
struct BlitImageRef {
  void* owner;
  int32_t reserved1;
  int32_t reserved2;
  int32_t reserved3;
  int32_t state;  // 1 when made
  int32_t reserved5;
  int32_t reserved6;
};
// A new reference for the owner, or null when memory runs out.
BlitImageRef* Blit_CreateImageRef(void* owner);
