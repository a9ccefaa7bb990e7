// Gradient ramps: a gradient's colour stops rendered once into a one-row bitmap of at most 512
// pixels, which the linear and radial span painters index. Ramps are kept in a cache owned by the
// scan converter and found again by their exact stop list and the target's format family.
//
// The cache is a node tree: one root whose children are the entries, least recently used first.
// It holds at most RAMP_CACHE_MAX_ENTRIES; a new ramp beyond that frees the least recently used one,
// so a canvas that paints ever new gradients does not grow without bound. An entry is pinned only
// while one fill paints with it; the cache must not be asked for a ramp during that fill.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "graphics/bitmap.h"
#include "graphics/fx_math.h"

// A colour stop of a gradient: colour first, then the offset (16.16, 0 to 65536).
struct CanvasColourStop {
  uint32_t colour;
  Fixed16 offset;
};

constexpr int32_t RAMP_MAX_WIDTH = 512;
constexpr int32_t RAMP_CACHE_MAX_ENTRIES = 64;

struct RampCache {
  Tree* tree;                      // holds every entry and stop copy
  ArenaHandle root;                // its children are the entries
  PixelFormatTable* pixelFormats;  // new ramps are initialised on it
  int32_t entryCount;              // children of root
};

// The payload of one entry node.
struct GradientRamp {
  Bitmap ramp;             // W x 1, ARGB8888 or converted for its target
  ArenaHandle stopCopy;    // node holding {int32_t count, the stops}: what the ramp was built from
};

// The ramp width: the sum over adjacent stops of their largest channel difference, clamped to 1..512.
int32_t Cnv_RampLength(const CanvasColourStop* stops, int32_t count);
// Interpolates c0 to c1 at t of len (both 16.16).
uint32_t Cnv_LerpArgb(uint32_t c0, uint32_t c1, int32_t t, int32_t len);
// Fills width pixels; returns 1 when a stop that went into them has alpha below 255.
int32_t Cnv_FillRamp(uint32_t* pixels, int32_t width, const CanvasColourStop* stops, int32_t count);
// Builds the entry's ramp and stop copy; 1, or 0 with nothing left allocated.
int32_t Cnv_BuildRamp(RampCache* cache, GradientRamp* entry, const CanvasColourStop* stops, int32_t count,
                      int32_t targetFormat);
// The entry node for the stops and target format, found or built; 0 when none can be built.
// The node is not pinned. The spread is not used.
ArenaHandle Cnv_RampCacheGet(RampCache* cache, const CanvasColourStop* stops, int32_t count, int32_t spread,
                             int32_t targetFormat);
void Cnv_FreeRampCache(RampCache* cache);
