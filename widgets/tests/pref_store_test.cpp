// The preference store: replacing in place, the limit, empty keys and values, resumable writes into
// small buffers, reads fed in any chunk size, the record behind the end mark, and memory failures.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/heap/mem.h"
#include "widgets/pref_store.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int32_t N(const std::string& s) { return static_cast<int32_t>(s.size()); }

int32_t Set(PrefStore* p, const std::string& k, const std::string& v) { return Pref_Set(p, U(k), N(k), U(v), N(v)); }

// The entries in list order, through the writer with a buffer of the given size.
std::string WriteAll(PrefStore* p, int32_t piece, int32_t* calls = nullptr) {
  PrefWriter w;
  Pref_BeginWrite(p, &w);
  std::string out;
  std::vector<uint8_t> buffer(static_cast<size_t>(piece));
  int32_t rc = -2, n = 0;
  while (rc == -2 && n < 1000000) {
    int32_t written = -1;
    rc = Pref_Write(p, &w, buffer.data(), piece, &written);
    out.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(written));
    n++;
  }
  EXPECT_EQ(0, rc);
  EXPECT_EQ(N(out), w.total);
  if (calls) *calls = n;
  return out;
}

std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}
std::string Entry(const std::string& k, const std::string& v) { return Be32(static_cast<uint32_t>(k.size())) + Be32(static_cast<uint32_t>(v.size())) + k + v; }

// Reads a stream in pieces of the given size into a new store; the entries in list order.
Pairs ReadAll(const std::string& stream, int32_t piece, std::string* record = nullptr) {
  PrefStore* p = Pref_New(102400);
  PrefReader r;
  Pref_BeginRead(p, &r);
  for (size_t at = 0; at < stream.size(); at += static_cast<size_t>(piece)) {
    const std::string chunk = stream.substr(at, static_cast<size_t>(piece));
    EXPECT_EQ(0, Pref_Read(p, &r, U(chunk), N(chunk)));
  }
  if (stream.empty()) {
    EXPECT_EQ(0, Pref_Read(p, &r, nullptr, 0));
  }
  EXPECT_EQ(0, p->changed);
  if (record) *record = r.record ? std::string(reinterpret_cast<char*>(r.record), r.recordLength) : "";
  Pref_EndRead(p, &r);
  PrefStore* copy = p;
  std::string bytes = WriteAll(copy, 1 << 20);
  Pairs out;
  for (size_t at = 0; at < bytes.size();) {
    auto len = [&](size_t o) {
      return static_cast<size_t>(static_cast<uint8_t>(bytes[o])) << 24 | static_cast<size_t>(static_cast<uint8_t>(bytes[o + 1])) << 16 |
             static_cast<size_t>(static_cast<uint8_t>(bytes[o + 2])) << 8 | static_cast<uint8_t>(bytes[o + 3]);
    };
    const size_t k = len(at), v = len(at + 4);
    out.emplace_back(bytes.substr(at + 8, k), bytes.substr(at + 8 + k, v));
    at += 8 + k + v;
  }
  Pref_Free(p);
  return out;
}

TEST(PrefStore, SetReplaceRemove) {
  PrefStore* p = Pref_New(102400);
  ASSERT_NE(nullptr, p);
  ASSERT_EQ(0, Set(p, "a", "one"));
  ASSERT_EQ(0, Set(p, "b", "two"));
  EXPECT_EQ(1, p->changed);
  EXPECT_EQ(2 * 12, p->used);
  ASSERT_EQ(0, Set(p, "a", "uno!!"));  // keeps its first place, used grows by the difference
  EXPECT_EQ(2 * 12 + 2, p->used);
  EXPECT_EQ(2, p->entries.count);
  const uint8_t* v = nullptr;
  int32_t n = -1;
  ASSERT_EQ(0, Pref_Get(p, U(std::string("a")), 1, &v, &n));
  EXPECT_EQ("uno!!", std::string(reinterpret_cast<const char*>(v), static_cast<size_t>(n)));
  EXPECT_EQ(0, v[n]);
  EXPECT_EQ(Entry("a", "uno!!") + Entry("b", "two"), WriteAll(p, 64));
  EXPECT_EQ(0, p->changed);
  EXPECT_EQ(-5, Pref_Get(p, U(std::string("c")), 1, &v, &n));
  EXPECT_EQ(nullptr, v);
  EXPECT_EQ(0, n);
  EXPECT_EQ(-5, Pref_Remove(p, U(std::string("c")), 1));
  ASSERT_EQ(0, Pref_Remove(p, U(std::string("a")), 1));
  EXPECT_EQ(1, p->changed);
  EXPECT_EQ(12, p->used);
  EXPECT_EQ(-5, Pref_Get(p, U(std::string("a")), 1, &v, &n));
  EXPECT_EQ(Entry("b", "two"), WriteAll(p, 64));
  Pref_Free(p);
}

// The limit: reaching it exactly is accepted, one byte over is refused and changes nothing, for a
// new entry and for a replaced value alike.
TEST(PrefStore, Limit) {
  PrefStore* p = Pref_New(102400);
  const std::string big(102400 - 8 - 3 - 1, 'x');
  ASSERT_EQ(-6, Set(p, "key", big + "yz"));
  EXPECT_EQ(0, p->used);
  EXPECT_EQ(0, p->entries.count);
  ASSERT_EQ(0, Set(p, "key", big + "y"));
  EXPECT_EQ(102400, p->used);
  EXPECT_EQ(-6, Set(p, "", ""));
  EXPECT_EQ(-6, Set(p, "key", big + "yz"));
  const uint8_t* v = nullptr;
  int32_t n = 0;
  ASSERT_EQ(0, Pref_Get(p, U(std::string("key")), 3, &v, &n));
  EXPECT_EQ(N(big) + 1, n);
  ASSERT_EQ(0, Set(p, "key", "small"));
  EXPECT_EQ(8 + 3 + 5, p->used);
  Pref_Free(p);
}

TEST(PrefStore, EmptyKeyAndValue) {
  PrefStore* p = Pref_New(102400);
  ASSERT_EQ(0, Set(p, "", ""));
  EXPECT_EQ(8, p->used);
  const std::string stream = WriteAll(p, 8);
  EXPECT_EQ(std::string(8, '\0'), stream);
  Pref_Free(p);
  for (int32_t piece : {1, 3, 8})
    EXPECT_EQ((Pairs{{"", ""}}), ReadAll(stream, piece)) << piece;
  EXPECT_EQ((Pairs{{"", ""}, {"k", ""}}), ReadAll(stream + Entry("k", ""), 1));
  EXPECT_EQ(Pairs{}, ReadAll("", 1));
}

// Buffer sizes: exactly the used size finishes in one call; 3 bytes write nothing until the
// lengths fit, and every buffer of 4 bytes or more gives the same stream.
TEST(PrefStore, ResumableWrite) {
  PrefStore* p = Pref_New(102400);
  ASSERT_EQ(0, Set(p, "width", "300"));
  ASSERT_EQ(0, Set(p, "name", std::string(300, 'n')));
  ASSERT_EQ(0, Set(p, "e", ""));
  const std::string whole = Entry("width", "300") + Entry("name", std::string(300, 'n')) + Entry("e", "");
  int32_t calls = 0;
  EXPECT_EQ(whole, WriteAll(p, p->used, &calls));
  EXPECT_EQ(1, calls);
  PrefWriter w;
  Pref_BeginWrite(p, &w);
  uint8_t small[3];
  int32_t written = -1;
  EXPECT_EQ(-2, Pref_Write(p, &w, small, 3, &written));
  EXPECT_EQ(0, written);
  // A length goes in only whole, so any buffer of at least 4 bytes gets through.
  for (int32_t piece : {4, 5, 7, 13, 400}) EXPECT_EQ(whole, WriteAll(p, piece)) << piece;
  Pref_Free(p);
}

TEST(PrefStore, ReadInAnyChunks) {
  const std::string stream = Entry("a", "1") + Entry("bb", std::string(5000, 'b')) + Entry("a", "2") + Entry("", "x");
  const Pairs expected = {{"a", "2"}, {"bb", std::string(5000, 'b')}, {"", "x"}};
  for (int32_t piece : {1, 2, 7, 4096, 1 << 20}) EXPECT_EQ(expected, ReadAll(stream, piece)) << piece;
  // A stream cut inside an entry leaves that entry out.
  EXPECT_EQ((Pairs{{"a", "1"}}), ReadAll(stream.substr(0, 9 + 10), 3));
}

TEST(PrefStore, RecordBehindEndMark) {
  const std::string record = std::string("\x00\xFF\x01usage", 8);
  const std::string stream = Entry("k", "v") + "\xFF" + Be32(static_cast<uint32_t>(record.size())) + record;
  for (int32_t piece : {1, 5, 100}) {
    std::string got;
    EXPECT_EQ((Pairs{{"k", "v"}}), ReadAll(stream, piece, &got)) << piece;
    EXPECT_EQ(record, got) << piece;
  }
  // A length that no store could hold is refused before anything is allocated for it.
  PrefStore* p = Pref_New(102400);
  PrefReader r;
  Pref_BeginRead(p, &r);
  const std::string huge = "\xFF" + Be32(0xFFFFFFF0u);
  EXPECT_EQ(-6, Pref_Read(p, &r, U(huge), N(huge)));
  Pref_EndRead(p, &r);
  Pref_BeginRead(p, &r);
  const std::string key = Be32(0x7FFFFFFFu);
  EXPECT_EQ(-6, Pref_Read(p, &r, U(key), N(key)));
  Pref_EndRead(p, &r);
  Pref_Free(p);
}

// Each allocation fails in turn with every block moving: -6, the store as it was, nothing leaked.
TEST(PrefStore, AllocationFailures) {
  const std::string stream = Entry("one", "1") + Entry("two", "22") + Entry("one", "333");
  Mem_SetDebugMoveAll(1);
  int32_t failures = 0;
  for (int32_t n = 1;; n++) {
    Mem_SetDebugFailAt(n, 0);
    PrefStore* p = Pref_New(102400);
    if (!p) continue;
    int32_t rc = Set(p, "zero", "0");
    const int32_t usedBefore = p->used;
    if (rc == 0) {
      PrefReader r;
      Pref_BeginRead(p, &r);
      rc = Pref_Read(p, &r, U(stream), N(stream));
      Pref_EndRead(p, &r);
    } else {
      EXPECT_EQ(-6, rc);
      EXPECT_EQ(0, p->entries.count);
      EXPECT_EQ(0, usedBefore);
    }
    const bool more = Mem_GetDebugAllocCalls() >= n;
    Mem_SetDebugFailAt(0, 0);
    if (rc == 0) {
      EXPECT_EQ(Entry("zero", "0") + Entry("one", "333") + Entry("two", "22"), WriteAll(p, 1024)) << n;
    } else {
      EXPECT_EQ(-6, rc) << n;
    }
    Pref_Free(p);
    if (rc == 0 && !more) break;
    failures++;
    ASSERT_LT(n, 200);
  }
  Mem_SetDebugMoveAll(0);
  EXPECT_GE(failures, 6);  // the entry copies, the list's page and the reader's buffers
}

}  // namespace
