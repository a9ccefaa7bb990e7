/*
 * Assembles GIF byte streams in memory. BuildGif writes the header and colour tables, then runs
 * each frame's indexes through optional row reordering, LZW encoding and sub-block splitting
 * before appending them. GifLzwEncode and GifPackCodes share BitWriter, so hand-made code lists
 * and encoded images have the same bit layout.
 */
#include "browser/tests/gif_fixture.h"

#include <map>

namespace {

struct BitWriter {
  std::vector<uint8_t> out;
  uint32_t buffer = 0;
  int32_t bits = 0;
  // Fewer than 8 bits wait in buffer between calls, so a 12-bit code fits easily. A code must not
  // have bits above its size, or they would mix into the next one. Codes 4 and 5 at 3 bits give 4
  // | 5 << 3 = 0x2C, written by flush.
  void put(int32_t code, int32_t size) {
    buffer |= static_cast<uint32_t>(code) << bits;
    bits += size;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  }
  void flush() {
    if (bits > 0) out.push_back(static_cast<uint8_t>(buffer));
    buffer = 0;
    bits = 0;
  }
};

// Never below 2, even for a two-colour table; 5 entries give 3.
int32_t MinimumSizeFor(size_t tableEntries) {
  int32_t size = 2;
  while ((1u << size) < tableEntries) ++size;
  return size;
}

}  // namespace

std::vector<uint8_t> GifPackCodes(const std::vector<std::pair<int32_t, int32_t>>& codesAndSizes) {
  BitWriter w;
  for (auto [code, size] : codesAndSizes) w.put(code, size);
  w.flush();
  return w.out;
}

std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& indexes, int32_t minimumSize, bool clearWhenFull) {
  const int32_t clear = 1 << minimumSize, end = clear + 1;
  BitWriter w;
  std::map<std::pair<int32_t, int32_t>, int32_t> dict;
  int32_t size = minimumSize + 1;
  // What the decoder will do: it adds an entry for every code after the first since a clear, and
  // grows its code size when the entry it adds equals its mask.
  int32_t decoderNext = end + 1;
  bool decoderHasPrevious = false;
  int32_t encoderNext = end + 1;
  auto emit = [&](int32_t code) {
    w.put(code, size);
    if (decoderHasPrevious && decoderNext < 4096) {
      // With minimumSize 2 the first free entry is 6 and codes start at 3 bits. The first code
      // adds nothing, the second adds 6, the third adds 7 and so widens the fourth code to 4 bits.
      if (decoderNext == (1 << size) - 1 && size < 12) ++size;
      ++decoderNext;
    }
    decoderHasPrevious = true;
  };
  auto clearAll = [&]() {
    // Written before size is reset, because the decoder still reads at the old width here.
    w.put(clear, size);
    dict.clear();
    size = minimumSize + 1;
    decoderNext = encoderNext = end + 1;
    decoderHasPrevious = false;
  };
  clearAll();
  if (indexes.empty()) {
    w.put(end, size);
    w.flush();
    return w.out;
  }
  int32_t current = indexes[0];
  for (size_t i = 1; i < indexes.size(); ++i) {
    const int32_t c = indexes[i];
    auto it = dict.find({current, c});
    if (it != dict.end()) {
      current = it->second;
      continue;
    }
    emit(current);
    // At 4096 entries the dictionary is either cleared or kept frozen. After a clear, the pending
    // index c becomes the first code of the new run.
    if (encoderNext < 4096) {
      dict[{current, c}] = encoderNext++;
    } else if (clearWhenFull) {
      clearAll();
    }
    current = c;
  }
  emit(current);
  w.put(end, size);
  w.flush();
  return w.out;
}

std::vector<uint8_t> GifSubBlocks(const std::vector<uint8_t>& bytes, int32_t blockSize, bool terminator) {
  std::vector<uint8_t> out;
  // blockSize must be 1 to 255: the length takes one byte, and zero would never advance i.
  for (size_t i = 0; i < bytes.size(); i += static_cast<size_t>(blockSize)) {
    size_t n = bytes.size() - i < static_cast<size_t>(blockSize) ? bytes.size() - i : static_cast<size_t>(blockSize);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
               bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

namespace {

// Pads with black to a power of two, matching the count TableBits declares: 5 colours become 8
// entries with size field 2, since 2 << 2 is 8.
void PutTable(Bytes& b, const std::vector<uint32_t>& table) {
  size_t entries = 2;
  while (entries < table.size()) entries *= 2;
  for (size_t i = 0; i < entries; ++i) {
    uint32_t c = i < table.size() ? table[i] : 0;
    b.u8(c >> 16).u8(c >> 8).u8(c);
  }
}

int32_t TableBits(const std::vector<uint32_t>& table) {
  int32_t bits = 0;
  while ((2u << bits) < table.size()) ++bits;
  return bits;
}

}  // namespace

std::vector<uint8_t> BuildGif(const GifSpec& spec) {
  Bytes b;
  b.str("GIF89a").le16(static_cast<uint32_t>(spec.width)).le16(static_cast<uint32_t>(spec.height));
  b.u8(spec.globalTable.empty() ? 0 : (0x80 | TableBits(spec.globalTable))).u8(0).u8(0);
  if (!spec.globalTable.empty()) PutTable(b, spec.globalTable);
  for (int32_t loops : spec.loops) {
    b.u8(0x21).u8(0xFF).u8(11).str("NETSCAPE2.0").u8(3).u8(1).le16(static_cast<uint32_t>(loops)).u8(0);
  }
  for (const GifFrameSpec& f : spec.frames) {
    if (f.control) {
      b.u8(0x21).u8(0xF9).u8(4);
      // Disposal sits above the transparency bit: disposal 2 with transparent index 0 gives 9. A
      // negative index means no transparency.
      b.u8((f.disposal & 7) << 2 | (f.transparent >= 0 ? 1 : 0)).le16(static_cast<uint32_t>(f.delay));
      b.u8(f.transparent >= 0 ? f.transparent : 0).u8(0);
    }
    b.u8(0x2C).le16(static_cast<uint32_t>(f.left)).le16(static_cast<uint32_t>(f.top));
    b.le16(static_cast<uint32_t>(f.width)).le16(static_cast<uint32_t>(f.height));
    b.u8((f.localTable.empty() ? 0 : (0x80 | TableBits(f.localTable))) | (f.interlace ? 0x40 : 0));
    if (!f.localTable.empty()) PutTable(b, f.localTable);
    // A local table replaces the global one; with neither, 4 entries are assumed, giving minimum
    // size 2.
    const std::vector<uint32_t>& table = f.localTable.empty() ? spec.globalTable : f.localTable;
    int32_t minimum = f.minimumSize ? f.minimumSize : MinimumSizeFor(table.empty() ? 4 : table.size());
    // Stored in interlaced order when asked.
    std::vector<uint8_t> stored;
    if (f.interlace) {
      for (int32_t row : GifInterlaceOrder(f.height)) {
        // Needs indexes to hold width * height values in top-to-bottom order.
        stored.insert(stored.end(), f.indexes.begin() + static_cast<std::ptrdiff_t>(row) * f.width,
                      f.indexes.begin() + static_cast<std::ptrdiff_t>(row + 1) * f.width);
      }
    } else {
      stored = f.indexes;
    }
    b.u8(minimum).append(GifSubBlocks(GifLzwEncode(stored, minimum, f.clearWhenFull), f.blockSize));
  }
  if (spec.trailer) b.u8(0x3B);
  return b.v;
}

// Four passes cover each row once; height 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
std::vector<int32_t> GifInterlaceOrder(int32_t height) {
  std::vector<int32_t> order;
  const int32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int32_t p = 0; p < 4; ++p) {
    for (int32_t r = start[p]; r < height; r += step[p]) order.push_back(r);
  }
  return order;
}
