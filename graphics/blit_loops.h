// The pixel loops behind the surface driver: a rectangle fill with an ARGB colour, a
// nearest-neighbour scaling copy from one bitmap into another with source-over compositing, and
// the same copy with a constant alpha.
//
// Each copy loop serves one group of source formats and, inside it, every destination group, so the
// innermost loop has a fixed pixel size, byte order and alpha source. Colour arithmetic is that of
// Pix_ConvertColor and Pix_BlendColor. Scaling uses one multiplication and one division per pixel
// and per row, no floating point. Formats outside the groups (17 to 24, 27 and above) are neither
// sources nor destinations: a call with one does nothing.
//
// The copies clip for themselves: only destination pixels inside the clip, the placement and the
// destination bitmap are written, and only decoded source rows are read.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

// Fills the Rect (inside the bitmap) with the colour: nothing at alpha 0, the format's own fill at
// alpha 255, a blend per pixel otherwise.
void Blit_FillRectLoop(Bitmap* bitmap, const Rect* rect, uint32_t colour);
// Copies the whole source, scaled to the placement's size, to the placement; writes destination
// pixels inside the clip only. Placement and clip are destination pixels.
void Blit_CopyDispatch(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
// The copy with a constant alpha 0 to 255 (255 is exactly the copy).
void Blit_BlendDispatch(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip,
                        int32_t alpha);

// The copy members, by source format.
void Blit_CopyFrom32(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom32A(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom16(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom16Swapped(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom1555(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom1555Swapped(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom16A(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom16SwappedA(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom5551(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom8(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);
void Blit_CopyFrom8A(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip);

// The constant-alpha members (alpha 0 to 254), by source format.
void Blit_BlendFrom32(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip, int32_t alpha);
void Blit_BlendFrom32A(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip, int32_t alpha);
void Blit_BlendFrom16(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip, int32_t alpha);
void Blit_BlendFrom16Swapped(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip,
                             int32_t alpha);
void Blit_BlendFrom16A(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip, int32_t alpha);
void Blit_BlendFrom16SwappedA(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip,
                              int32_t alpha);
void Blit_BlendFrom8(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip, int32_t alpha);
void Blit_BlendFrom8A(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip, int32_t alpha);

// The format group of an id, as the loops see it: 0 for an id outside the groups.
enum BlitGroup : int32_t {
  BLIT_GROUP_NONE = 0,
  BLIT_GROUP_32,
  BLIT_GROUP_32_PLANE,
  BLIT_GROUP_16,
  BLIT_GROUP_16_SWAPPED,
  BLIT_GROUP_16_PLANE,
  BLIT_GROUP_16_SWAPPED_PLANE,
  BLIT_GROUP_8,
  BLIT_GROUP_8_PLANE,
};
int32_t Blit_FormatGroup(int32_t id);

