// The pictures of the dock bar and the virtual pointer, built into the program (shell/dock_bitmaps.cpp,
// written by tools/gen_dock_bitmaps.py) and made into DIBs by id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os_gdi.h"

// One picture: its id, size and (count, 0x00RRGGBB) runs over the rows, top row first.
struct DockBitmapData {
  int32_t id;
  int32_t width;
  int32_t height;
  const uint32_t* runs;
  size_t words;  // two per run
};
extern const DockBitmapData DOCK_BITMAP_DATA[];
extern const int32_t DOCK_BITMAP_DATA_COUNT;

// A new 32-bit DIB of the picture, or nullptr for an unknown id, damaged runs or no memory.
OsDib* Shell_LoadBitmap(int32_t id);
