// Pixel access for the loops of the pixel formats and the blit loops: loads and stores of one pixel
// of a fixed size and byte order, and the row fill that writes a run of equal pixels.
//
// Rows are 4-byte aligned but borrowed buffers need not be, so loads and stores go through memcpy,
// which the compiler turns into plain moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gfx_px {

struct Px32 {
  typedef uint32_t T;
  static constexpr int32_t BYTES = 4;
  static T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }
};

struct Px16 {
  typedef uint16_t T;
  static constexpr int32_t BYTES = 2;
  static T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }
};

// 16-bit values stored high byte first; Load and Store see the unswapped value.
struct Px16Swapped {
  typedef uint16_t T;
  static constexpr int32_t BYTES = 2;
  static T Load(const uint8_t* p) { return static_cast<T>(p[0] << 8 | p[1]); }
  static void Store(uint8_t* p, T v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  }
};

struct Px8 {
  typedef uint8_t T;
  static constexpr int32_t BYTES = 1;
  static T Load(const uint8_t* p) { return *p; }
  static void Store(uint8_t* p, T v) { *p = v; }
};

// The bytes of one stored pixel spread over a 64-bit pattern (pixel sizes divide 8), and whether
// every byte is the same (then a row is a memset).
template <typename Px>
struct RowPattern {
  uint64_t pattern;
  bool oneByte;
  explicit RowPattern(typename Px::T value) {
    uint8_t bytes[8];
    for (int32_t i = 0; i < 8; i += Px::BYTES) Px::Store(bytes + i, value);
    std::memcpy(&pattern, bytes, sizeof pattern);
    oneByte = true;
    for (int32_t i = 1; i < Px::BYTES; ++i) oneByte = oneByte && bytes[i] == bytes[0];
  }
};

// Writes n bytes of the pattern from p, which starts on a pixel boundary: 32 bytes a store, which
// the compiler makes vector moves without having to vectorise a loop.
inline void FillBytes(uint8_t* p, size_t n, uint64_t pattern) {
  uint8_t block[32];
  for (int32_t i = 0; i < 32; i += 8) std::memcpy(block + i, &pattern, 8);
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    std::memcpy(p + i, block, 32);
    std::memcpy(p + i + 32, block, 32);
    std::memcpy(p + i + 64, block, 32);
    std::memcpy(p + i + 96, block, 32);
  }
  for (; i + 32 <= n; i += 32) std::memcpy(p + i, block, 32);
  if (i < n) std::memcpy(p + i, block, n - i);
}

// Fills `rows` rows of `bytes` bytes, `stride` apart, with the pixel value: a row of repeated bytes
// is a memset, any other a run of the 64-bit pattern.
template <typename Px>
void FillRows(uint8_t* first, ptrdiff_t stride, size_t bytes, int32_t rows, typename Px::T value) {
  if (rows <= 0 || bytes == 0) return;
  const RowPattern<Px> rp(value);
  if (rp.oneByte) {
    const int byte = static_cast<int>(rp.pattern & 0xFF);
    for (int32_t y = 0; y < rows; ++y) std::memset(first + y * stride, byte, bytes);
    return;
  }
  // Rows that follow one another without a gap are one run.
  if (stride == static_cast<ptrdiff_t>(bytes)) {
    FillBytes(first, bytes * static_cast<size_t>(rows), rp.pattern);
    return;
  }
  for (int32_t y = 0; y < rows; ++y) FillBytes(first + y * stride, bytes, rp.pattern);
}

}  // namespace gfx_px
