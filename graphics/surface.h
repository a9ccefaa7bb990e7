// Offscreen surfaces as their users see them: a surface's size and a lock on one rectangle of its
// pixels. The surface driver itself is not built yet; the program's stand-in
// (graphics/standins/surface_standins.cpp) has no surfaces, and tests bring their own.
#pragma once

#include <cstdint>

#include "graphics/rect.h"

struct Surface;

// The pixels of a locked rectangle: row y of it starts at pixels + y * stride (bytes), its alpha
// plane (formats with one) at alpha + y * alphaStride.
struct SurfaceLock {
  int32_t formatId;  // PIXFMT_ARGB8888 or PIXFMT_RGB565_A8 (others are not drawn)
  int32_t width;
  int32_t height;
  void* pixels;
  int32_t stride;
  uint8_t* alpha;
  int32_t alphaStride;
};

// The surface's width and height; 0 for none.
int32_t Surf_GetSize(Surface* surface, int32_t* width, int32_t* height);
// Locks the rect (inside the surface); 1 with the lock filled, else 0.
int32_t Surf_LockRect(Surface* surface, const Rect* rect, SurfaceLock* lock);
void Surf_UnlockRect(Surface* surface, SurfaceLock* lock);
