// Builds PNG files for the tests: through libpng's writer (every colour type and bit depth,
// interlaced or not, with tRNS, gAMA and sBIT), or chunk by chunk for files libpng would not write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngSpec {
  int32_t width = 1, height = 1;
  int32_t colourType = 2, bitDepth = 8;
  bool interlace = false;
  bool trns = false;      // a colour key (grey, truecolour) or palette alphas
  bool gammaBits = false; // gAMA and sBIT chunks
  uint32_t seed = 1;
  // Samples of 16-bit images with a colour key repeat their byte, so that a key matched on the high
  // byte is a key matched on the whole sample.
};

std::vector<uint8_t> WritePng(const PngSpec& spec);
// A name that tells the image kind (colour type, depth, interlace, size).
std::string PngSpecName(const PngSpec& spec);

// One chunk: length, type, data, CRC.
std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data);
std::vector<uint8_t> PngIhdr(int32_t width, int32_t height, int32_t bitDepth, int32_t colourType, int32_t interlace);
// zlib-compressed image data of rows, each given its filter byte 0.
std::vector<uint8_t> PngIdat(const std::vector<std::vector<uint8_t>>& rows);
std::vector<uint8_t> PngSignature();
