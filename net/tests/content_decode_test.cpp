// The content decoders over a scripted raw body: gzip headers with every optional field, zlib and
// raw deflate told apart (the stored-block rule), the gzip trailer check, corrupt data, and caller
// buffers and raw chunks of every size giving the same bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/heap/mem.h"
#include "net/content_decode.h"
#include "net/http_errors.h"
#include "net/tests/net_test_support.h"

namespace {

// A raw body handed out in chunks, with a pause (no bytes, body still open) between chunks.
struct FakeBody {
  Bytes bytes;
  size_t position = 0;
  // The most bytes one read gives, whatever the room in the caller's buffer.
  size_t chunk = 4096;
  bool pause = false;
  int32_t bodyState = GZ_BODY_READING;
  // True when the last read was a pause, so that pauses and chunks take turns, beginning with a
  // pause.
  bool paused = false;

  static int32_t Read(void* t, uint8_t* buffer, int32_t size, int32_t* count) {
    FakeBody* b = static_cast<FakeBody*>(t);
    *count = 0;
    // The end shows only on the read after the last byte: no bytes, and the state set to ended.
    // The result is -2 for data, pause and end alike, so the reader must tell them apart by count
    // and state.
    if (b->position == b->bytes.size()) {
      b->bodyState = GZ_BODY_ENDED;
      return -2;
    }
    if (b->pause && !b->paused) {
      b->paused = true;
      return -2;
    }
    b->paused = false;
    // With room for 65536, a chunk of 7 and 3 bytes left, 3 bytes are given. A null buffer skips
    // the bytes instead of copying them.
    size_t n = std::min({static_cast<size_t>(size), b->chunk, b->bytes.size() - b->position});
    if (buffer != nullptr) std::memcpy(buffer, b->bytes.data() + b->position, n);
    b->position += n;
    *count = static_cast<int32_t>(n);
    return -2;
  }
  static int32_t GetState(void* t) { return static_cast<FakeBody*>(t)->bodyState; }
  // The decoder can write the state as well as read it, so the state the test loop sees is shared
  // between the raw body and the decoder.
  static void SetState(void* t, int32_t state) { static_cast<FakeBody*>(t)->bodyState = state; }
};

// Decodes the whole body; the result is 0 or the first error.
int32_t Decode(int32_t kind, const Bytes& raw, size_t chunk, int32_t callerSize, bool pause, Bytes* out) {
  FakeBody body;
  body.bytes = raw;
  body.chunk = chunk;
  body.pause = pause;
  GzRawSource source = {&body, FakeBody::Read, FakeBody::GetState, FakeBody::SetState};
  ContentDecoder* d = Gz_InitFilterOps(kind);
  EXPECT_NE(d, nullptr);
  // The expectation above does not stop the test, so a missing decoder needs its own return.
  if (d == nullptr) return -6;
  Bytes buffer(static_cast<size_t>(callerSize));
  int32_t result = 0;
  // The limit keeps a decoder that never reaches the end from hanging the test.
  for (int32_t calls = 0; calls < 10000000; ++calls) {
    int32_t count = -1;
    int32_t r = Gz_Read(d, &source, buffer.data(), callerSize, &count);
    // A result of -2 means carry on; any other value ends the decoding and is returned.
    if (r != -2) {
      result = r;
      break;
    }
    EXPECT_LE(count, callerSize);
    out->insert(out->end(), buffer.begin(), buffer.begin() + count);
    // Tested after the bytes are added, since the last call may bring both data and the end. The
    // loop stops at once here, so the ended state must not show while decoded bytes are still
    // waiting.
    if (body.bodyState == GZ_BODY_ENDED) break;
  }
  Gz_DestroyDecoder(d);
  return result;
}

// Window bits of 15 give data in a zlib wrapper, and -15 gives the bare deflate stream.
Bytes Deflate(const Bytes& plain, int windowBits) {
  z_stream s = {};
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the worst case, so that a single finishing call can write the whole stream.
  Bytes out(compressBound(static_cast<uLong>(plain.size())) + 64);
  s.next_in = const_cast<uint8_t*>(plain.data());
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Lowest byte first, as the gzip trailer wants it: 0x01020304 becomes 4, 3, 2, 1.
void PutLe32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A gzip member with the given header flags and optional fields around raw deflate data.
Bytes Gzip(const Bytes& plain, uint8_t flags, const Bytes& extra = {}) {
  Bytes out = {31, 139, 8, flags, 1, 2, 3, 4, 0, 3};
  // The optional fields must follow in this order, which the gzip format fixes. The extra field's
  // length is two bytes, low one first: 300 is written as 44, 1.
  if (flags & 4) {
    out.push_back(static_cast<uint8_t>(extra.size()));
    out.push_back(static_cast<uint8_t>(extra.size() >> 8));
    out.insert(out.end(), extra.begin(), extra.end());
  }
  if (flags & 8) out.insert(out.end(), {'n', 'a', 'm', 'e', 0});
  if (flags & 16) out.insert(out.end(), {'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't', 0});
  // These header check bytes are not computed from the header, yet the cases using them expect
  // success: the decoder has to step over the field without comparing it.
  if (flags & 2) out.insert(out.end(), {0xab, 0xcd});
  Bytes data = Deflate(plain, -15);
  out.insert(out.end(), data.begin(), data.end());
  // The checksum and the length in the trailer cover the plain bytes, not the compressed ones.
  PutLe32(&out, static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size()))));
  PutLe32(&out, static_cast<uint32_t>(plain.size()));
  return out;
}

Bytes Plain() {
  Bytes plain;
  // Nine repeating characters compress well, and raising every 1000th byte by one breaks the
  // pattern, so misplaced output shows up.
  for (int i = 0; i < 30000; ++i) plain.push_back(static_cast<uint8_t>("abcdefgh "[i % 9] + (i % 1000 == 0)));
  return plain;
}

TEST(ContentDecode, DecodesEveryFormAtEverySize) {
  const Bytes plain = Plain();
  // A raw stored block whose first two bytes read as a zlib header (0x08 0x1D), then a final empty one.
  Bytes storedText(29, 'S');
  // 0x1D is the block length 29 and 0xE2 0xFF is its complement. Read as a zlib header, 0x081D is
  // 2077 = 31 * 67, which passes the header's divisibility check, so those two bytes alone cannot
  // settle the form.
  Bytes stored = {0x08, 0x1D, 0x00, 0xE2, 0xFF};
  stored.insert(stored.end(), storedText.begin(), storedText.end());
  stored.insert(stored.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
  struct Case {
    const char* name;
    int32_t kind;
    Bytes raw;
    Bytes expected;
  } cases[] = {
      {"gzip", GZ_KIND_GZIP, Gzip(plain, 0), plain},
      {"gzip name comment hcrc", GZ_KIND_GZIP, Gzip(plain, 8 | 16 | 2), plain},
      {"gzip extra 0", GZ_KIND_GZIP, Gzip(plain, 4), plain},
      {"gzip extra 1", GZ_KIND_GZIP, Gzip(plain, 4, {0x55}), plain},
      {"gzip all", GZ_KIND_GZIP, Gzip(plain, 2 | 4 | 8 | 16, Bytes(300, 7)), plain},
      {"zlib", GZ_KIND_DEFLATE, Deflate(plain, 15), plain},
      {"raw deflate", GZ_KIND_DEFLATE, Deflate(plain, -15), plain},
      {"stored block", GZ_KIND_DEFLATE, stored, storedText},
      {"identity", GZ_KIND_IDENTITY, plain, plain},
      {"empty gzip", GZ_KIND_GZIP, Gzip({}, 0), {}},
  };
  ASSERT_EQ(Deflate(plain, 15)[0], 0x78);
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{5000}}) {
      for (int32_t size : {1, 7, 65536}) {
        if (chunk == 1 && size == 1 && c.raw.size() > 5000) continue;  // covered by the smaller bodies
        Bytes out;
        // The chunk size of 7 also turns the pauses on, so reads without bytes occur in the
        // header, the data and the trailer.
        EXPECT_EQ(Decode(c.kind, c.raw, chunk, size, chunk == 7, &out), 0) << c.name << " " << chunk << " " << size;
        EXPECT_TRUE(out == c.expected) << c.name << " " << chunk << " " << size << " got " << out.size();
      }
    }
  }
}

TEST(ContentDecode, Failures) {
  const Bytes plain = Plain();
  Bytes badCrc = Gzip(plain, 0);
  // The trailer's last 8 bytes are 4 of checksum and 4 of length. This flips a bit in the third
  // checksum byte; the index 2 from the end below hits the third length byte.
  badCrc[badCrc.size() - 6] ^= 1;
  Bytes badLength = Gzip(plain, 0);
  badLength[badLength.size() - 2] ^= 1;
  Bytes cutTrailer = Gzip(plain, 0);
  // Leaves the whole checksum but only one byte of the length.
  cutTrailer.resize(cutTrailer.size() - 3);
  Bytes corrupt = Deflate(plain, 15);
  // Starts at 10 to keep the zlib header whole, so the failure comes from the data behind it.
  for (size_t i = 10; i < 40; ++i) corrupt[i] = 0xFF;
  Bytes reserved = Gzip(plain, 0x20);
  Bytes badMethod = Gzip(plain, 0);
  badMethod[2] = 7;
  // A header that is refused gives -1 and no output. Damage found later gives HTTP_ERR_DECODE, by
  // which time decoded bytes may already have been handed out, hence an upper bound rather than an
  // exact size. A body that ends before its form is settled counts as empty, with result 0.
  struct Case {
    const char* name;
    int32_t kind;
    Bytes raw;
    int32_t result;
    size_t decodedAtMost;
  } cases[] = {
      {"gzip crc", GZ_KIND_GZIP, badCrc, HTTP_ERR_DECODE, plain.size()},
      {"gzip length", GZ_KIND_GZIP, badLength, HTTP_ERR_DECODE, plain.size()},
      {"gzip trailer cut short", GZ_KIND_GZIP, cutTrailer, HTTP_ERR_DECODE, plain.size()},
      {"corrupt zlib", GZ_KIND_DEFLATE, corrupt, HTTP_ERR_DECODE, plain.size()},
      {"reserved flag", GZ_KIND_GZIP, reserved, -1, 0},
      {"method", GZ_KIND_GZIP, badMethod, -1, 0},
      {"plain text as gzip", GZ_KIND_GZIP, ToBytes("hello, world"), -1, 0},
      {"ends inside the gzip header", GZ_KIND_GZIP, {31, 139, 8, 0, 1}, 0, 0},
      {"ends after one deflate byte", GZ_KIND_DEFLATE, {0x78}, 0, 0},
  };
  for (const Case& c : cases) {
    for (int32_t size : {1, 65536}) {
      Bytes out;
      EXPECT_EQ(Decode(c.kind, c.raw, 4096, size, false, &out), c.result) << c.name;
      EXPECT_LE(out.size(), c.decodedAtMost) << c.name;
    }
  }
}

TEST(ContentDecode, AllocatorBounds) {
  // 16 items of 4 bytes make the 64 bytes checked below, which must arrive zeroed.
  void* block = Gz_Alloc(nullptr, 16, 4);
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t*>(block)[i], 0);
  Gz_Free(nullptr, block);
  Gz_Free(nullptr, nullptr);
  EXPECT_EQ(Gz_Alloc(nullptr, 0, 10), nullptr);
  EXPECT_EQ(Gz_Alloc(nullptr, 0x10000, 0x10000), nullptr);  // wraps to 0 in 32 bits
  EXPECT_EQ(Gz_Alloc(nullptr, 0x80000000u, 1), nullptr);    // past INT32_MAX
  EXPECT_EQ(Gz_Alloc(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
  // Out of memory while a decoder is made: nothing is left behind.
  for (int32_t n = 1; n <= 6; ++n) {
    // Fails a different allocation in each round. The destroy call runs whether or not a decoder
    // was made, and only after failing is switched off.
    Mem_SetDebugFailAt(n, 0);
    ContentDecoder* d = Gz_InitFilterOps(GZ_KIND_GZIP);
    Mem_SetDebugFailAt(0, 0);
    Gz_DestroyDecoder(d);
  }
}

}  // namespace
