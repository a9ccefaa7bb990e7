// The program has no offscreen surfaces until the surface driver is built.
#include "graphics/surface.h"

int32_t Surf_GetSize(Surface* /*surface*/, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  return 0;
}
int32_t Surf_LockRect(Surface* /*surface*/, const Rect* /*rect*/, SurfaceLock* /*lock*/) { return 0; }
void Surf_UnlockRect(Surface* /*surface*/, SurfaceLock* /*lock*/) {}
