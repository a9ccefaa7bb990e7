// The inside of a device context and of a region, shared by the drawing and the text code of the
// platform layer only.
#pragma once

#include <vector>

#include "platform/os_gdi.h"

struct OsRegion {
  std::vector<OsRect> rects;  // disjoint, none empty
};

struct OsDcState {
  int32_t originX = 0, originY = 0;
  int32_t hasClip = 0;
  OsRegion clip;  // device coordinates, when hasClip
  OsFont* font = nullptr;
  uint32_t penColour = 0;
  int32_t penWidth = 1;
  uint32_t brushColour = 0xFFFFFF;
  int32_t brushHollow = 0;
  uint32_t textColour = 0;
  uint32_t bkColour = 0xFFFFFF;
  int32_t bkMode = OS_BK_OPAQUE;
};

struct OsDc {
  OsDib* dib = nullptr;
  OsDcState state;
  std::vector<OsDcState> saved;
};

// A horizontal run [x0, x1) of device row y in the colour, inside the DIB and the clip; with a
// coverage below 255 the colour is blended over what is there.
void Os_DcSpan(OsDc* dc, int32_t y, int32_t x0, int32_t x1, uint32_t colour, int32_t coverage);
