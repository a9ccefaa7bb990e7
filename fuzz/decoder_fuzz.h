// Shared body of the image decoder fuzz targets: an engine heap set up as the tests set it up (with
// the switch that moves every unlocked block on each allocation), then each input decoded whole with
// its total known, and again in pieces whose lengths come from the input, with the total unknown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/image_object.h"
#include "graphics/img_decoder.h"
#include "platform/os_memory.h"

namespace decoder_fuzz {

struct Engine {
  PixelFormatTable table;
  ImageFormatMap map;
};

inline void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
inline void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
inline void SysFree(void* address) { Os_SysFree(address); }

inline Engine* Start() {
  static Engine* engine = nullptr;
  if (engine) return engine;
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  const int32_t primary = 16 << 20;
  void* base = Os_SysAlloc(static_cast<size_t>(primary));
  if (!base || Mem_StartRuntime(base, primary) != 1) return nullptr;
  Mem_SetSysOps(&ops);
  MemGrowthPolicy policy = {.limit = 256 << 20, .minRegionSize = 1 << 20, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);
  Mem_SetDebugMoveAll(1);
  engine = new Engine;
  Pix_InitFormatTable(&engine->table);
  Gfx_InitDisplayFormatMap(&engine->map, &engine->table);
  return engine;
}

// One pass over the input: decode calls until a finished result, or until the data is all in and
// the decoder waits for more. A bounded number of calls, whatever the decoder answers.
inline void Feed(Engine* engine, ImageDecoderOps* ops, const uint8_t* data, int32_t size, bool pieces) {
  MemHandle image = Gfx_ImageCreate(&engine->map);
  MemHandle state = image ? ops->create(ops) : nullptr;
  if (state) {
    int32_t available = pieces ? 0 : size, next = 0;
    const int32_t total = pieces ? -1 : size;
    for (int32_t call = 0; call < 1000000; ++call) {
      if (pieces && available < size) {
        const int32_t step = 1 + (size > 0 ? data[next++ % size] : 0);
        available = available + step > size ? size : available + step;
      }
      // The caller's copy holds exactly the bytes that have arrived.
      uint8_t* copy = static_cast<uint8_t*>(::operator new(static_cast<size_t>(available) + 1));
      for (int32_t i = 0; i < available; ++i) copy[i] = data[i];
      const int32_t r = ops->decode(state, image, copy, available, total, -1, -1);
      ::operator delete(copy);
      if (r & 1) break;
      if (r == IMG_DECODE_NEED_DATA && available == size) break;
      if (pieces && r != IMG_DECODE_NEED_DATA) continue;
      if (!pieces && r == IMG_DECODE_NEED_DATA) break;
      if (call > 0 && r == IMG_DECODE_FRAME && Gfx_ImagePeekFrameCount(image) > 2) {
        ops->releaseFrame(state, image, Gfx_ImagePeekFrameCount(image) - 3);
      }
    }
    ops->destroy(state);
  }
  Gfx_ImageFree(image);
}

inline int Run(ImageDecoderOps* ops, const uint8_t* data, size_t length) {
  Engine* engine = Start();
  if (!engine || length > (1u << 20)) return 0;
  const int32_t size = static_cast<int32_t>(length);
  int32_t w = 0, h = 0;
  // Callers check a probed size before they create a decoder.
  if (ops->probe(data, size, size, -1, -1, &w, &h) == IMG_PROBE_OK && static_cast<int64_t>(w) * h > (4 << 20)) {
    return 0;
  }
  Feed(engine, ops, data, size, false);
  Feed(engine, ops, data, size, true);
  return 0;
}

}  // namespace decoder_fuzz
