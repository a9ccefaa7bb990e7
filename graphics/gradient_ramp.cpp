/*
 * Renders colour stops into a one-row pixel strip and keeps finished strips for reuse.
 * Cnv_RampCacheGet searches the entries under the cache's root and, on a miss, has Cnv_BuildRamp
 * size, fill and if need be convert a new strip. An entry owns its bitmap and a separate node with
 * a copy of the stops. The order of the root's children is the order of last use: a hit moves to
 * the end, and room is made at the front.
 */
#include "graphics/gradient_ramp.h"

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"
#include "graphics/paint_source.h"
#include "graphics/pixel_format.h"

namespace {

int32_t Channel(uint32_t c, int32_t shift) { return static_cast<int32_t>((c >> shift) & 0xFF); }

int32_t Distance(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// The stop copy: the count, then the stops as fixed-width {colour, offset} pairs.
struct StopCopyHeader {
  int32_t count;
};
constexpr int32_t STOP_BYTES = 8;
static_assert(sizeof(CanvasColourStop) == STOP_BYTES, "a stop is two 32-bit words");

// The copy must hold at least count stops, so Cnv_RampCacheGet compares the stored count first.
int32_t StopsEqual(const uint8_t* copy, const CanvasColourStop* stops, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t colour;
    int32_t offset;
    __builtin_memcpy(&colour, copy + i * STOP_BYTES, 4);
    __builtin_memcpy(&offset, copy + i * STOP_BYTES + 4, 4);
    if (colour != stops[i].colour || offset != stops[i].offset) return 0;
  }
  return 1;
}

// The stop copy is not a child of the entry node, so freeing the entry's subtree alone would leave
// it behind. The caller adjusts entryCount.
void FreeEntry(RampCache* cache, ArenaHandle node) {
  MemHandle page = nullptr;
  uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(cache->tree, node, &page));
  if (record) {
    GradientRamp* entry = reinterpret_cast<GradientRamp*>(record + TREE_PAYLOAD_OFFSET);
    Gfx_BitmapRelease(&entry->ramp);
    const ArenaHandle copy = entry->stopCopy;
    entry->stopCopy = 0;
    Mem_Unlock(page);
    if (copy) Tree_FreeSubtree(cache->tree, copy);
  }
  Tree_FreeSubtree(cache->tree, node);
}

ArenaHandle FirstChild(RampCache* cache) {
  const TreeNode* root = Tree_GetNode(cache->tree, cache->root);
  return root ? root->firstChild : 0;
}

}  // namespace

int32_t Cnv_RampLength(const CanvasColourStop* stops, int32_t count) {
  int32_t sum = 0;
  for (int32_t i = 0; i + 1 < count; ++i) {
    int32_t most = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
      const int32_t d = Distance(Channel(stops[i].colour, shift), Channel(stops[i + 1].colour, shift));
      if (d > most) most = d;
    }
    sum += most;
    // Clamping inside the loop keeps the sum small however many stops there are. Opaque black to
    // white to black gives 255 + 255 = 510; two equal colours give 0, returned as 1.
    if (sum > RAMP_MAX_WIDTH) sum = RAMP_MAX_WIDTH;
  }
  return sum < 1 ? 1 : sum;
}

uint32_t Cnv_LerpArgb(uint32_t c0, uint32_t c1, int32_t t, int32_t len) {
  if (t == 0) return c0;
  if (len - t == 0) return c1;
  if (c0 == c1) return c0;
  if (len <= 0) return c1;
  uint32_t out = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    // Scaling by 65536 / len first lets the weights len - t and t yield 65536ths. From 0 to 255
    // with len 32768 and t 16384, k1 is 510 and v is 510 * 16384 / 65536 = 127, the fraction
    // dropped.
    const int64_t k0 = (static_cast<int64_t>(Channel(c0, shift)) * 65536) / len;
    const int64_t k1 = (static_cast<int64_t>(Channel(c1, shift)) * 65536) / len;
    int64_t v = (k0 * (len - t) + k1 * t) / 65536;
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

int32_t Cnv_FillRamp(uint32_t* pixels, int32_t width, const CanvasColourStop* stops, int32_t count) {
  for (int32_t i = 0; i < width; ++i) pixels[i] = 0;
  int32_t translucent = 0;
  if (count < 1 || width < 1) return 0;
  const int32_t step = 65536 / width;
  int32_t i = 0;
  for (int32_t position = 0; i < width && position < stops[0].offset; ++i, position += step) {
    pixels[i] = stops[0].colour;
  }
  if ((stops[0].colour >> 24) < 255) translucent = 1;
  if (i >= width) return translucent;
  for (int32_t k = 0; k + 1 < count && i < width; ++k) {
    const uint32_t c0 = stops[k].colour, c1 = stops[k + 1].colour;
    if ((c0 >> 24) < 255 || (c1 >> 24) < 255) translucent = 1;
    const int32_t len = stops[k + 1].offset - stops[k].offset;
    // t restarts at 0 for each pair, so a pair takes len / step pixels, rounded up, and the pairs
    // together may overrun the width. At width 510 the step is 128 and two pairs of 32768 want 256
    // pixels each; the check below cuts the last two. Two stops at one offset write nothing, which
    // makes a hard edge.
    for (int32_t t = 0; t < len; t += step) {
      pixels[i++] = Cnv_LerpArgb(c0, c1, t, len);
      if (i == width) return translucent;
    }
  }
  for (; i < width; ++i) pixels[i] = stops[count - 1].colour;
  return translucent;
}

int32_t Cnv_BuildRamp(RampCache* cache, GradientRamp* entry, const CanvasColourStop* stops, int32_t count,
                      int32_t targetFormat) {
  const int32_t width = Cnv_RampLength(stops, count);
  Bitmap* ramp = &entry->ramp;
  Gfx_BitmapInit(ramp, cache->pixelFormats);
  Gfx_BitmapSetFormat(ramp, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(ramp, width, 1);
  if (!Gfx_BitmapAllocate(ramp)) {
    Gfx_BitmapRelease(ramp);
    return 0;
  }
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  uint32_t* pixels = static_cast<uint32_t*>(Gfx_BitmapLock(ramp, &plane, &palette));
  if (!pixels) {
    Gfx_BitmapRelease(ramp);
    return 0;
  }
  const int32_t translucent = Cnv_FillRamp(pixels, width, stops, count);
  Gfx_BitmapUnlock(ramp);
  ramp->flags |= BITMAP_DERIVED;
  if (translucent) ramp->flags |= BITMAP_TRANSLUCENT;
  // Conversion follows the fill because Cnv_FillRamp writes 32-bit pixels.
  if (!Cnv_SourceFormatFits(targetFormat, PIXFMT_ARGB8888) &&
      !Gfx_BitmapConvertFormat(ramp, Cnv_SourceFormatFor(targetFormat))) {
    Gfx_BitmapRelease(ramp);
    return 0;
  }
  const ArenaHandle copy =
      Tree_NewNodeRaw(cache->tree, static_cast<int32_t>(sizeof(StopCopyHeader)) + count * STOP_BYTES);
  if (!copy) {
    Gfx_BitmapRelease(ramp);
    return 0;
  }
  const StopCopyHeader header{count};
  Arena_HeapWrite(cache->tree, copy, 0, static_cast<int32_t>(sizeof(header)), &header);
  Arena_HeapWrite(cache->tree, copy, static_cast<int32_t>(sizeof(header)), count * STOP_BYTES, stops);
  entry->stopCopy = copy;
  return 1;
}

ArenaHandle Cnv_RampCacheGet(RampCache* cache, const CanvasColourStop* stops, int32_t count, int32_t spread,
                             int32_t targetFormat) {
  (void)spread;
  if (count < 1) return 0;
  for (ArenaHandle node = FirstChild(cache); node;) {
    const TreeNode* links = Tree_GetNode(cache->tree, node);
    const ArenaHandle next = links ? links->nextSibling : 0;
    const GradientRamp* entry = static_cast<const GradientRamp*>(Tree_GetPayload(cache->tree, node));
    // Entries in a format unfit for this target are passed over, so one stop list can have several
    // entries.
    if (entry && Cnv_SourceFormatFits(targetFormat, entry->ramp.formatId)) {
      const uint8_t* copy = static_cast<const uint8_t*>(Tree_GetPayload(cache->tree, entry->stopCopy));
      StopCopyHeader header{};
      if (copy) __builtin_memcpy(&header, copy, sizeof(header));
      if (copy && header.count == count && StopsEqual(copy + sizeof(header), stops, count)) {
        // Most recently used goes last.
        Tree_InsertBefore(cache->tree, cache->root, 0, node);
        return node;
      }
    }
    node = next;
  }
  const ArenaHandle node = Tree_NewNode(cache->tree, static_cast<int32_t>(sizeof(GradientRamp)));
  if (!node) return 0;
  MemHandle page = nullptr;
  uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(cache->tree, node, &page));
  if (!record) {
    Tree_FreeSubtree(cache->tree, node);
    return 0;
  }
  GradientRamp* entry = reinterpret_cast<GradientRamp*>(record + TREE_PAYLOAD_OFFSET);
  // The page stays locked during the build because entry points into it.
  const int32_t built = Cnv_BuildRamp(cache, entry, stops, count, targetFormat);
  Mem_Unlock(page);
  if (!built) {
    Tree_FreeSubtree(cache->tree, node);
    return 0;
  }
  // Eviction waits until the build has succeeded, so a failed build costs no cached ramp. The new
  // node is not yet under the root and cannot be picked as the oldest.
  while (cache->entryCount >= RAMP_CACHE_MAX_ENTRIES) {
    const ArenaHandle oldest = FirstChild(cache);
    if (!oldest) break;
    FreeEntry(cache, oldest);
    --cache->entryCount;
  }
  Tree_InsertBefore(cache->tree, cache->root, 0, node);
  ++cache->entryCount;
  return node;
}

void Cnv_FreeRampCache(RampCache* cache) {
  // FreeEntry frees the node, so the first child is fetched anew instead of following a sibling
  // link.
  for (ArenaHandle node = FirstChild(cache); node; node = FirstChild(cache)) FreeEntry(cache, node);
  cache->entryCount = 0;
}
