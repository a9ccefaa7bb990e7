#include "foundation/text/text_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mem_test_support.h"

namespace {

class TextPoolTest : public HeapTest {
 protected:
  void SetUp() override {
    StartHeap(4 * kMB);
    ASSERT_EQ(1, Buf_TextPoolInit(&pool_, 8));
  }
  void TearDown() override {
    Buf_TextPoolFree(&pool_);
    HeapTest::TearDown();
  }

  // Adds a text and returns what the pool stored; offset and length into *offset and *stored.
  std::string Add(const std::string& text, int32_t flags, int32_t* offset = nullptr, int32_t* stored = nullptr) {
    int32_t o = -9, n = -9;
    EXPECT_EQ(1, Buf_TextPoolAdd(&pool_, text.data(), static_cast<int32_t>(text.size()), flags, &o, &n));
    if (offset != nullptr) *offset = o;
    if (stored != nullptr) *stored = n;
    return At(o, n);
  }

  std::string At(int32_t offset, int32_t length) {
    const char* base = static_cast<const char*>(Mem_Lock(pool_.block));
    std::string s(base + offset, static_cast<size_t>(length));
    Mem_Unlock(pool_.block);
    return s;
  }

  TextPool pool_{};
};

TEST_F(TextPoolTest, Treatments) {
  struct Case {
    const char* in;
    int32_t flags;
    const char* out;
  } cases[] = {
      {"a  b", 0, "a b"},
      {" \t\r\na\x7f\x01 b ", 0, " a b "},
      {"a\r\nb", TEXT_POOL_PRE, "a\nb"},
      {"a\rb\nc\r\n\r\nd", TEXT_POOL_PRE, "a\nb\nc\n\nd"},
      {"a\tb", TEXT_POOL_PRE, "a\tb"},
      {"abc\tx", TEXT_POOL_PRE | TEXT_POOL_TABS, "abc     x"},
      {"abcdefgh\tx", TEXT_POOL_PRE | TEXT_POOL_TABS, "abcdefgh        x"},
      {"\tx\r\nab\ty\n", TEXT_POOL_PRE | TEXT_POOL_TABS, "        x\nab      y\n"},
      {"a\tb\r\n", TEXT_POOL_PRE | TEXT_POOL_TABS | TEXT_POOL_KEEP_TABS, "a\tb\n"},
      {"\t", TEXT_POOL_PRE | TEXT_POOL_TABS, "        "},
  };
  for (const Case& c : cases) {
    int32_t stored;
    EXPECT_EQ(c.out, Add(c.in, c.flags, nullptr, &stored)) << c.in;
    EXPECT_EQ(static_cast<int32_t>(strlen(c.out)), stored);
  }
  int32_t offset = -1, stored = -1;
  EXPECT_EQ(1, Buf_TextPoolAdd(&pool_, "x", 0, 0, &offset, &stored));  // empty: nothing stored
  EXPECT_EQ(pool_.used, offset);
  EXPECT_EQ(0, stored);
}

// Expanded text never passes the room reserved for it (tab width x length): a last line without a
// line end gets no line feed, so a lone TAB fills its 8 bytes exactly.
TEST_F(TextPoolTest, TabExpansionStaysInsideItsRoom) {
  for (int32_t width : {1, 2, 8}) {
    TextPool p{};
    p.tabWidth = width;
    for (const char* text : {"\t", "abc", "a\tb\tc", "\t\t\t", "x\r\n\ty"}) {
      int32_t n = static_cast<int32_t>(strlen(text));
      std::string out(static_cast<size_t>(width * n) + 8, '#');
      int32_t written = Buf_TextPoolExpandTabs(&p, out.data(), text, n, 0);
      EXPECT_LE(written, width * n) << text << " width " << width;
      EXPECT_EQ(std::string(out.size() - static_cast<size_t>(written), '#'), out.substr(static_cast<size_t>(written)));
    }
  }
  // In the pool: the byte after a text that fills its room stays the next text's.
  int32_t first, second;
  Add("\t", TEXT_POOL_PRE | TEXT_POOL_TABS, &first);
  Add("Z", 0, &second);
  EXPECT_EQ(first + 8, second);
  EXPECT_EQ("        Z", At(first, 9));
}

TEST_F(TextPoolTest, AppendModeGrowsInSteps) {
  EXPECT_EQ(TEXT_POOL_STEP, Mem_GetHandleSize(pool_.block));
  std::string big(5000, 'q');
  int32_t offset;
  Add("abc", 0, &offset);
  EXPECT_EQ(0, offset);
  Add(big, TEXT_POOL_PRE, &offset);
  EXPECT_EQ(3, offset);
  EXPECT_EQ(2 * TEXT_POOL_STEP, Mem_GetHandleSize(pool_.block));  // 5,003 bytes rounded to the step
  EXPECT_EQ(5003, pool_.used);
  Buf_TextPoolRelease(&pool_, 0, 3);  // append mode: no effect
  Add("d", 0, &offset);
  EXPECT_EQ(5003, offset);
  EXPECT_EQ(1, Buf_TextPoolReserve(&pool_, 40000));
  EXPECT_GE(Mem_GetHandleSize(pool_.block), 40000);
  EXPECT_EQ(1, Buf_TextPoolReserve(&pool_, 100));  // already large enough
  Buf_TextPoolShrink(&pool_);
  EXPECT_GE(Mem_GetHandleSize(pool_.block), 5004);
  EXPECT_LT(Mem_GetHandleSize(pool_.block), 40000);
  EXPECT_EQ("abc", At(0, 3));
}

TEST_F(TextPoolTest, FreeListReuseAndCoalescing) {
  Add("x", 0);
  Buf_TextPoolEnableReuse(&pool_);
  EXPECT_EQ(8, pool_.used);
  EXPECT_EQ(8, pool_.freeListStart);
  int32_t a, b, c;
  Add("aaaaaaa", 0, &a);  // at the end: the rest of the block becomes one chunk
  EXPECT_EQ(8, a);
  EXPECT_EQ(TEXT_POOL_STEP, pool_.used);
  Add("bbbbbbbb", 0, &b);
  Add("cccc", 0, &c);
  EXPECT_EQ(16, b);
  EXPECT_EQ(24, c);
  Buf_TextPoolRelease(&pool_, 0, 1);  // below the free-list start: ignored
  Buf_TextPoolRelease(&pool_, a, 7);
  Buf_TextPoolRelease(&pool_, b, 8);  // joins a's chunk: one 16-byte chunk
  EXPECT_EQ(8, pool_.freeListHead);
  const char* base = static_cast<const char*>(Mem_Lock(pool_.block));
  TextPoolChunk first;
  memcpy(&first, base + 8, sizeof first);
  Mem_Unlock(pool_.block);
  EXPECT_EQ(16, first.size);
  int32_t d, stored;
  EXPECT_EQ("0123456789", Add("0123456789", 0, &d, &stored));
  EXPECT_EQ(8, d);  // the 16-byte chunk, taken whole: no chunk remains before c
  EXPECT_EQ(10, stored);
  EXPECT_EQ(32, pool_.freeListHead);
  // Releasing between two chunks joins all three.
  Buf_TextPoolRelease(&pool_, c, 4);
  Buf_TextPoolRelease(&pool_, d, 10);
  EXPECT_EQ(8, pool_.freeListHead);
  base = static_cast<const char*>(Mem_Lock(pool_.block));
  memcpy(&first, base + 8, sizeof first);
  Mem_Unlock(pool_.block);
  EXPECT_EQ(TEXT_POOL_STEP - 8, first.size);
  EXPECT_EQ(-1, first.next);
  // A text that fits no chunk grows the block; the rest after it becomes a chunk.
  std::string big(6000, 'z');
  int32_t e;
  Add(big, 0, &e);
  EXPECT_EQ(TEXT_POOL_STEP, e);
  EXPECT_EQ(3 * TEXT_POOL_STEP, pool_.used);
}

// A range that is already free, in whole or in part, is not taken again: later texts never share
// bytes with each other or with a live text.
TEST_F(TextPoolTest, ReleasingAFreeRangeAgainChangesNothing) {
  Add("x", 0);
  Buf_TextPoolEnableReuse(&pool_);
  int32_t a, b;
  Add("aaaaaaaa", 0, &a);
  Add("bbbbbbbb", 0, &b);  // the free rest of the block follows b
  Buf_TextPoolRelease(&pool_, a, 8);
  Buf_TextPoolRelease(&pool_, a, 8);   // twice
  Buf_TextPoolRelease(&pool_, b, 16);  // reaches into the free rest
  int32_t c, d;
  Add("cccccccc", 0, &c);
  Add("dddddddd", 0, &d);
  EXPECT_EQ(a, c);
  EXPECT_NE(c, d);
  EXPECT_NE(b, d);
  EXPECT_EQ("cccccccc", At(c, 8));
  EXPECT_EQ("bbbbbbbb", At(b, 8));
}

TEST_F(TextPoolTest, CopyWithinAndAcrossPoolsWhileBlocksMove) {
  Mem_SetDebugMoveAll(1);
  int32_t offset;
  Add("hello world", 0, &offset);
  int32_t copied, stored;
  ASSERT_EQ(1, Buf_TextPoolCopy(&pool_, &pool_, offset + 6, 5, &copied, &stored));
  EXPECT_EQ("world", At(copied, stored));
  TextPool other{};
  ASSERT_EQ(1, Buf_TextPoolInit(&other, 4));
  ASSERT_EQ(1, Buf_TextPoolCopy(&other, &pool_, offset, 5, &copied, &stored));
  const char* base = static_cast<const char*>(Mem_Lock(other.block));
  EXPECT_EQ("hello", std::string(base + copied, 5));
  Mem_Unlock(other.block);
  int32_t reservedAt, reservedLength;
  ASSERT_EQ(1, Buf_TextPoolAdd(&other, nullptr, 12, TEXT_POOL_PRE, &reservedAt, &reservedLength));
  EXPECT_EQ(12, reservedLength);
  EXPECT_EQ(17, other.used);
  Buf_TextPoolFree(&other);
  EXPECT_EQ(nullptr, other.block);
  Mem_SetDebugMoveAll(0);
}

}  // namespace
