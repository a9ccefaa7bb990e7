// Builds GIF files for the tests: an LZW encoder that mirrors the decoder's code-size growth (with
// or without clearing a full table), and a writer of the blocks of a GIF stream.
#pragma once

#include <cstdint>
#include <vector>

#include "browser/tests/decoder_harness.h"

// The LZW code stream of indexes at the given minimum code size, LSB first, starting with a clear
// code and ending with the end code. clearWhenFull: emit a clear code when the table is full (else
// go on at 12 bits).
std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& indexes, int32_t minimumSize, bool clearWhenFull = true);
// Packs codes of the given sizes.
std::vector<uint8_t> GifPackCodes(const std::vector<std::pair<int32_t, int32_t>>& codesAndSizes);
// Splits into data sub-blocks of at most blockSize bytes followed by the terminator.
std::vector<uint8_t> GifSubBlocks(const std::vector<uint8_t>& bytes, int32_t blockSize = 255, bool terminator = true);

struct GifFrameSpec {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indexes;
  std::vector<uint32_t> localTable;  // 0xRRGGBB entries; empty: none
  bool interlace = false;
  bool control = false;  // write a graphic control extension
  int32_t disposal = 0, delay = 0, transparent = -1;
  int32_t minimumSize = 0;  // 0: from the table size
  bool clearWhenFull = true;
  int32_t blockSize = 255;  // data sub-block length
};

struct GifSpec {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> globalTable;  // empty: none
  std::vector<int32_t> loops;         // one NETSCAPE2.0 block per value
  std::vector<GifFrameSpec> frames;
  bool trailer = true;
};

std::vector<uint8_t> BuildGif(const GifSpec& spec);

// Interlaced row order of a frame of the given height (the rows in the order they are stored).
std::vector<int32_t> GifInterlaceOrder(int32_t height);
