#include "png_fixture.h"

#include <png.h>
#include <zlib.h>

#include <random>

namespace {

void WriteToVector(png_structp png, png_bytep bytes, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + length);
}

void FlushNothing(png_structp) {}

int32_t Channels(int32_t colourType) {
  switch (colourType) {
    case 0: case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 4;
  }
}

}  // namespace

std::string PngSpecName(const PngSpec& s) {
  return "png_c" + std::to_string(s.colourType) + "_d" + std::to_string(s.bitDepth) + "_" + std::to_string(s.width) +
         "x" + std::to_string(s.height) + (s.interlace ? "_i" : "") + (s.trns ? "_t" : "") + (s.gammaBits ? "_g" : "");
}

std::vector<uint8_t> WritePng(const PngSpec& s) {
  std::mt19937 rng(s.seed);
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteToVector, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.bitDepth,
               s.colourType, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int32_t maxSample = (1 << s.bitDepth) - 1;
  int32_t paletteSize = 0;
  std::vector<png_color> palette;
  if (s.colourType == 3) {
    paletteSize = 1 << s.bitDepth;
    if (paletteSize > 200) paletteSize = 200;
    for (int32_t i = 0; i < paletteSize; ++i) {
      palette.push_back({static_cast<png_byte>(rng()), static_cast<png_byte>(rng()), static_cast<png_byte>(rng())});
    }
    png_set_PLTE(png, info, palette.data(), paletteSize);
  }
  const bool keyed = s.trns && (s.colourType == 0 || s.colourType == 2);
  auto sample = [&]() -> uint32_t {
    if (s.bitDepth == 16 && keyed) return (rng() % 256) * 257;
    return rng() % static_cast<uint32_t>(maxSample + 1);
  };
  // A few values so that the key is met often.
  std::vector<uint32_t> choices;
  for (int32_t i = 0; i < 3; ++i) choices.push_back(sample());
  auto keyedSample = [&]() { return choices[rng() % choices.size()]; };
  png_color_16 key{};
  std::vector<png_byte> alphas;
  if (s.trns) {
    if (s.colourType == 3) {
      for (int32_t i = 0; i < paletteSize / 2 + 1 && i < paletteSize; ++i) alphas.push_back(static_cast<png_byte>(rng()));
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else if (keyed) {
      key.gray = static_cast<png_uint_16>(choices[0]);
      key.red = static_cast<png_uint_16>(choices[0]);
      key.green = static_cast<png_uint_16>(choices[1]);
      key.blue = static_cast<png_uint_16>(choices[2]);
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  if (s.gammaBits) {
    png_set_gAMA_fixed(png, info, 45455);
    png_color_8 bits{};
    int32_t b = s.colourType == 3 ? 8 : s.bitDepth > 1 ? s.bitDepth - 1 : 1;
    bits.red = bits.green = bits.blue = bits.gray = bits.alpha = static_cast<png_byte>(b);
    png_set_sBIT(png, info, &bits);
  }
  png_write_info(png, info);
  const int32_t channels = Channels(s.colourType);
  const size_t rowBytes = (static_cast<size_t>(s.width) * channels * s.bitDepth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(s.height), std::vector<png_byte>(rowBytes, 0));
  for (auto& row : rows) {
    size_t bit = 0;
    for (int32_t x = 0; x < s.width; ++x) {
      // Keyed images pick their colours from the few choices, so the key colour appears.
      const bool pickKey = keyed && rng() % 3 == 0;
      for (int32_t c = 0; c < channels; ++c) {
        uint32_t v = s.colourType == 3 ? rng() % static_cast<uint32_t>(paletteSize)
                     : pickKey        ? choices[s.colourType == 0 ? 0 : c]
                     : keyed          ? keyedSample()
                                      : sample();
        if (s.bitDepth == 16) {
          row[bit / 8] = static_cast<png_byte>(v >> 8);
          row[bit / 8 + 1] = static_cast<png_byte>(v);
        } else if (s.bitDepth == 8) {
          row[bit / 8] = static_cast<png_byte>(v);
        } else {
          row[bit / 8] |= static_cast<png_byte>(v << (8 - s.bitDepth - bit % 8));
        }
        bit += static_cast<size_t>(s.bitDepth);
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> PngSignature() { return {137, 80, 78, 71, 13, 10, 26, 10}; }

std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  const uint32_t n = static_cast<uint32_t>(data.size());
  out = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
         static_cast<uint8_t>(n)};
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  for (int32_t i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return out;
}

std::vector<uint8_t> PngIhdr(int32_t width, int32_t height, int32_t bitDepth, int32_t colourType, int32_t interlace) {
  std::vector<uint8_t> d;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
    for (int32_t i = 3; i >= 0; --i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  d.push_back(static_cast<uint8_t>(bitDepth));
  d.push_back(static_cast<uint8_t>(colourType));
  d.push_back(0);
  d.push_back(0);
  d.push_back(static_cast<uint8_t>(interlace));
  return PngChunk("IHDR", d);
}

std::vector<uint8_t> PngIdat(const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> raw;
  for (const auto& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  return PngChunk("IDAT", packed);
}
