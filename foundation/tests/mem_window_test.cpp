/*
 * Checks a multi-byte integer reader, a window over memory with clamped positions, growable
 * buffers, a bit set and the record transfer wrappers. Several tests run a table of inputs, and
 * some tables carry state from row to row, so their order matters. Where the tested code calls
 * back, small doubles record the call: Resizes notes the accepted sizes, FakeIo the operation and
 * its words.
 */
#include "foundation/containers/mem_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/container_test_support.h"

namespace {

// Each byte carries seven bits, highest group first, and its top bit says that another follows:
// 0x81 0x01 is 1 * 128 + 1 = 129. In the five-byte case 0x0F gives the top four bits and the other
// bytes 28 more, which makes 32.
TEST(MbUint, ReadsAndReportsTruncation) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t used;
    uint32_t value;
  } cases[] = {
      {{0x81, 0x01}, 2, 129},
      {{0x81}, -1, 1},
      {{0x00}, 1, 0},
      {{0x7F, 0x55}, 1, 127},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 5, 0xFFFFFFFFu},
      {{}, -1, 0},
  };
  for (const Case& c : cases) {
    // A start value that no case expects shows that the result is written even on failure: empty
    // input turns it into 0, a lone 0x81 into 1.
    uint32_t v = 12345;
    EXPECT_EQ(Strm_ReadMbUint(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &v), c.used);
    EXPECT_EQ(v, c.value);
  }
}

TEST(MemWindowSeek, PositionsClampIntoRange) {
  uint8_t data[100] = {};
  MemWindow w = {};
  ASSERT_EQ(Strm_SetWindow(&w, data, 100, 1), 1);
  EXPECT_EQ(Strm_SeekFill(&w, 10, STRM_SEEK_SET), 10);
  // The rows share one window, so their order counts: 4 from the start and then 3 from the current
  // position give 7, and 100 more stops at fill, which is 10.
  struct Case {
    int32_t offset, origin, read;
  } cases[] = {
      {-1, STRM_SEEK_END, 9}, {5, STRM_SEEK_END, 10}, {-3, STRM_SEEK_SET, 0},
      {4, STRM_SEEK_SET, 4},  {3, STRM_SEEK_CUR, 7},  {100, STRM_SEEK_CUR, 10}, {1, 7, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(Strm_SeekRead(&w, c.offset, c.origin), c.read);
  EXPECT_EQ(Strm_SeekFill(&w, 1000, STRM_SEEK_SET), 100);
  EXPECT_EQ(Strm_SeekFill(&w, -2147483647, STRM_SEEK_CUR), 0);  // no overflow, clamps to 0
  EXPECT_EQ(w.read, 0);

  // Re-attaching without reset clamps fill to the capacity, then read to fill.
  w.fill = 100;
  w.read = 80;
  ASSERT_EQ(Strm_SetWindow(&w, data, 50, 0), 1);
  EXPECT_EQ(w.fill, 50);
  EXPECT_EQ(w.read, 50);
  EXPECT_EQ(Strm_SetWindow(&w, nullptr, 50, 0), 0);
  EXPECT_EQ(Strm_SetWindow(&w, data, -1, 0), 0);
  EXPECT_EQ(w.capacity, 50);
}

// A callback buffer that records its resizes.
struct Resizes {
  std::vector<int32_t> sizes;
  int32_t refuse = 0;
};
void* NoAddress(void*, int32_t) { return nullptr; }
int32_t RecordResize(void* context, int32_t newSize, int32_t, int32_t) {
  Resizes* r = static_cast<Resizes*>(context);
  if (r->refuse) return 0;
  r->sizes.push_back(newSize);
  return 1;
}

TEST(GrowBuffer, ReserveGrowsAndShrinksByGranule) {
  Resizes r;
  GrowBuffer b;
  ASSERT_EQ(Buf_InitCallbacks(&b, &r, NoAddress, RecordResize, 64, 32), 1);
  // With granule 32, a need of 100 rounds up to 4 * 32 = 128 and 65 to 96. A need of 20 is held at
  // 64, the size given at init, while 0 goes down to 0. The needs 40 and 64 find the size already
  // right and cause no resize.
  struct Step {
    int32_t need, size;
  } steps[] = {{100, 128}, {20, 64}, {40, 64}, {64, 64}, {65, 96}, {0, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(Buf_Reserve(&b, s.need), 1);
    EXPECT_EQ(b.size, s.size) << "need " << s.need;
  }
  EXPECT_EQ(r.sizes, (std::vector<int32_t>{128, 64, 96, 0}));
  r.refuse = 1;
  EXPECT_EQ(Buf_Reserve(&b, 500), 0);
  EXPECT_EQ(b.size, 0);

  EXPECT_EQ(Buf_InitCallbacks(&b, &r, NoAddress, RecordResize, 0, 20), 1);
  EXPECT_EQ(b.granule, 32);
  EXPECT_EQ(Buf_InitCallbacks(&b, nullptr, NoAddress, RecordResize, 0, 32), 0);
  EXPECT_EQ(Buf_InitCallbacks(&b, &r, nullptr, RecordResize, 0, 32), 0);
  EXPECT_EQ(Buf_InitCallbacks(&b, &r, NoAddress, nullptr, 0, 32), 0);
  EXPECT_EQ(Buf_InitCallbacks(&b, &r, NoAddress, RecordResize, 0, 0), 0);
}

using OwnedBufferTest = MovingHeapTest;

TEST_F(OwnedBufferTest, FixedAndHandleBuffersKeepTheirBytes) {
  for (int32_t mode : {BUF_MODE_FIXED, BUF_MODE_HANDLE}) {
    OwnedBuffer owned;
    ASSERT_EQ(Buf_Create(&owned, 64, mode), 1);
    EXPECT_EQ(owned.buffer.granule, 64);
    uint8_t* p = static_cast<uint8_t*>(owned.buffer.address(owned.buffer.context, 1));
    for (int i = 0; i < 64; i++) p[i] = static_cast<uint8_t>(i);
    owned.buffer.address(owned.buffer.context, 0);
    // 1000 rounds up to 16 * 64 = 1024. The resize may move the block, so the address is asked for
    // again afterwards.
    ASSERT_EQ(Buf_Reserve(&owned.buffer, 1000), 1);
    EXPECT_EQ(owned.buffer.size, 1024);
    p = static_cast<uint8_t*>(owned.buffer.address(owned.buffer.context, 1));
    for (int i = 0; i < 64; i++) ASSERT_EQ(p[i], i) << "mode " << mode;
    owned.buffer.address(owned.buffer.context, 0);
    Buf_Destroy(&owned);
  }
  OwnedBuffer bad;
  EXPECT_EQ(Buf_Create(&bad, 0, BUF_MODE_FIXED), 0);
  EXPECT_EQ(Buf_Create(&bad, 16, 2), 0);
}

TEST(BitSet, Operations) {
  uint8_t bytes[2] = {0xFF, 0xFF};
  BitSet set;
  Rec_BitSetInit(&set, bytes, 1);
  EXPECT_EQ(set.count, 8);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0xFF);  // only the given bytes are cleared
  // Set and clear answer 1 only when the bit changes, so a repeat gives 0. Bit 3 is mask 0x08,
  // counted from the lowest bit.
  EXPECT_EQ(Rec_BitOp(&set, 3, REC_BIT_SET), 1);
  EXPECT_EQ(Rec_BitOp(&set, 3, REC_BIT_SET), 0);
  EXPECT_EQ(Rec_BitOp(&set, 3, REC_BIT_TEST), 1);
  EXPECT_EQ(bytes[0], 0x08);
  EXPECT_EQ(Rec_BitOp(&set, 3, REC_BIT_CLEAR), 1);
  EXPECT_EQ(Rec_BitOp(&set, 3, REC_BIT_CLEAR), 0);
  // Bit 8 is the first past the count, so it is refused even though the array has a second byte.
  EXPECT_EQ(Rec_BitOp(&set, 8, REC_BIT_TEST), 0);
  EXPECT_EQ(Rec_BitOp(&set, 8, REC_BIT_SET), 0);
  EXPECT_EQ(Rec_BitOp(&set, -1, REC_BIT_SET), 0);
  EXPECT_EQ(Rec_BitOp(&set, 0, 3), 0);
  EXPECT_EQ(bytes[1], 0xFF);
}

// A serialiser that records what it is given and hands back fixed values.
struct FakeIo {
  // Has to stay the first member, because FakeTransfer casts the RecordIo pointer back to the
  // whole FakeIo.
  RecordIo io;
  std::vector<intptr_t> seen;
};
int32_t FakeTransfer(RecordIo* object, int32_t operation, intptr_t* args, intptr_t third) {
  FakeIo* f = reinterpret_cast<FakeIo*>(object);
  const bool getting = args[0] == 0;  // the wrappers pass zeros when they fetch
  f->seen.push_back(operation);
  int words = operation == RECIO_BYTES ? 2 : operation == RECIO_BLOB ? 3 : 1;
  for (int i = 0; i < words; i++) f->seen.push_back(args[i]);
  f->seen.push_back(third);
  static char blob[] = "blob";
  if (operation <= RECIO_FLAG) args[0] = 77;
  if (operation >= RECIO_BYTES) {
    args[0] = reinterpret_cast<intptr_t>(blob);
    args[1] = 4;
  }
  // On a put the third argument is the value itself, here 42, so only a fetch may write through it
  // as an address.
  if (operation == RECIO_BLOB && getting) {
    // The out word's address stands in the argument words as well as in the third argument.
    EXPECT_EQ(args[2], third);
    *reinterpret_cast<intptr_t*>(third) = 99;
  }
  return 0;
}

TEST(RecordTransfer, WrappersPassTheirWords) {
  FakeIo f = {};
  f.io.transfer = FakeTransfer;
  char data[3] = {1, 2, 3};
  EXPECT_EQ(Strm_PutWord(&f.io, 5), 0);
  EXPECT_EQ(Strm_PutFlag(&f.io, 1), 0);
  EXPECT_EQ(Strm_PutBytes(&f.io, data, 3), 0);
  EXPECT_EQ(Strm_PutBlob(&f.io, data, 3, 42), 0);
  const intptr_t d = reinterpret_cast<intptr_t>(data);
  // Each call leaves its operation, its words and the third argument: the blob gives 3, then d, 3,
  // 42, then 42 again.
  EXPECT_EQ(f.seen, (std::vector<intptr_t>{0, 5, 0, 1, 1, 0, 2, d, 3, 0, 3, d, 3, 42, 42}));

  intptr_t word = 0;
  void* address = nullptr;
  int32_t length = 0;
  EXPECT_EQ(Strm_GetWord(&f.io, &word), 0);
  EXPECT_EQ(word, 77);
  word = 0;
  EXPECT_EQ(Strm_GetFlag(&f.io, &word), 0);
  EXPECT_EQ(word, 77);
  EXPECT_EQ(Strm_GetBytes(&f.io, &address, &length), 0);
  EXPECT_EQ(std::string(static_cast<char*>(address), length), "blob");
  word = 0;
  EXPECT_EQ(Strm_GetBlob(&f.io, &address, &length, &word), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(word, 99);
}

}  // namespace
