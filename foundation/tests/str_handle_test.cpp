/*
 * Exercises text kept in movable heap handles, in two ways. A cursor is opened on a handle,
 * appenders write through it and grow the block when needed, and Buf_End terminates the text and
 * trims the block; the other calls create, compare and edit a whole handle at once. Since the heap
 * moves blocks, several tests pass a handle's own text as the source. The last fixture repeats the
 * work on a heap small enough to run out, where a failed call must leave the earlier text and
 * atoms as they were.
 */
#include "foundation/text/str_handle.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/charsets/charset.h"
#include "foundation/tests/container_test_support.h"

namespace {

using StrHandleTest = MovingHeapTest;

TEST_F(StrHandleTest, CursorGrowsInLargeStepsAndEndShrinks) {
  MemHandle h = Str_NewHandle("", 0, 0);
  ASSERT_NE(h, nullptr);
  const int32_t emptyCapacity = Mem_GetHandleSize(h);
  BufCursor c;
  EXPECT_EQ(Buf_BeginAppend(h, &c), emptyCapacity);
  EXPECT_EQ(c.length, 0);
  // Filling the whole block leaves no room for the NUL: it grows by at least the step.
  const std::string fill(emptyCapacity, 'a');
  // The text alone fits exactly, but the NUL needs one byte more, which forces the resize.
  ASSERT_EQ(Buf_AppendBytes(h, &c, fill.data(), emptyCapacity), 1);
  EXPECT_GE(c.capacity, emptyCapacity + BUF_GROW_STEP);
  EXPECT_EQ(c.capacity, Mem_GetHandleSize(h));
  const int32_t grown = c.capacity;
  ASSERT_EQ(Buf_AppendCStr(h, &c, "bc"), 1);
  EXPECT_EQ(c.capacity, grown);  // no resize while the room lasts
  EXPECT_EQ(Buf_End(h, &c), emptyCapacity + 2);
  EXPECT_EQ(HandleText(h), fill + "bc");
  // Shrunk to the text and its NUL.
  MemHandle exact = Mem_NewHandle(emptyCapacity + 3);
  EXPECT_EQ(Mem_GetHandleSize(h), Mem_GetHandleSize(exact));
  Mem_FreeHandle(exact);
  Mem_FreeHandle(h);
}

TEST_F(StrHandleTest, AppendersWriteEachPiece) {
  MemHandle h = Str_NewHandleFromCStr("x=");
  MemHandle other = Str_NewHandleFromCStr("[h]");
  Atom atom = Atom_InternCStr("[a]");
  BufCursor c;
  Buf_BeginAppend(h, &c);
  // The smallest int32_t has no positive counterpart, so an appender that simply negates it would
  // overflow. It is spelled as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(Buf_AppendInt(h, &c, -2147483647 - 1), 1);
  EXPECT_EQ(Buf_AppendChar(h, &c, ' '), 1);
  // 255 in radix 16 is FF, padded with '0' to a width of 4 and in upper case: 00FF.
  EXPECT_EQ(Buf_AppendUIntRadix(h, &c, 255, 16, '0', 4, 1), 1);
  EXPECT_EQ(Buf_AppendStrHandle(h, &c, other), 1);
  EXPECT_EQ(Buf_AppendAtom(h, &c, atom), 1);
  // %41 decodes to A, while the cut-off %4 at the end is copied as it stands.
  EXPECT_EQ(Buf_AppendPercentDecoded(h, &c, "%41%4", 5), 1);
  // The spaces at both ends go and the inner run of space, tab, space becomes one space, giving "a
  // b".
  EXPECT_EQ(Buf_AppendNormalizedSpace(h, &c, "  a \t b  ", 9, 1), 1);
  Buf_End(h, &c);
  EXPECT_EQ(HandleText(h), "x=-2147483648 00FF[h][a]A%4a b");
  Atom_Release(atom);
  Mem_FreeHandle(other);
  Mem_FreeHandle(h);
}

TEST_F(StrHandleTest, LongTextsBuildWithoutLoss) {
  MemHandle h = Str_NewHandle(nullptr, 0, 0);
  BufCursor c;
  Buf_Begin(h, &c, 0);
  std::string expected;
  for (int i = 0; i < 3000; i++) {
    ASSERT_EQ(Buf_AppendInt(h, &c, i), 1);
    ASSERT_EQ(Buf_AppendChar(h, &c, ','), 1);
    expected += std::to_string(i) + ",";
  }
  // A copy of the text written so far, appended while the block grows.
  const int32_t half = c.length / 2;
  // The source lies inside the block being written. If growth moves the block, the appender has to
  // find the source at its new place, or it would read from the old address.
  ASSERT_EQ(Buf_AppendBytes(h, &c, c.address, half), 1);
  expected += expected.substr(0, static_cast<size_t>(half));
  Buf_End(h, &c);
  EXPECT_EQ(HandleText(h), expected);
  EXPECT_EQ(Str_HandleLength(h), static_cast<int32_t>(expected.size()));
  Mem_FreeHandle(h);
}

TEST_F(StrHandleTest, NewSetAndCompare) {
  // Null text with a length gives that many zero bytes plus the NUL. The length is measured up to
  // the first NUL, so it reads 0 although six bytes are there.
  MemHandle zeros = Str_NewHandle(nullptr, 5, 0);
  EXPECT_GE(Mem_GetHandleSize(zeros), 6);
  EXPECT_EQ(std::string(static_cast<const char*>(zeros->block), 6), std::string(6, '\0'));
  EXPECT_EQ(Str_HandleLength(zeros), 0);

  MemHandle lower = Str_NewHandle("MiXeD", 5, 1);
  EXPECT_EQ(HandleText(lower), "mixed");
  MemHandle dup = Str_DupHandle(lower);
  EXPECT_NE(dup, lower);
  EXPECT_EQ(Str_HandleEquals(dup, lower), 1);
  EXPECT_EQ(Str_SetHandle(dup, "MIXED", 5), dup);
  EXPECT_EQ(Str_HandleEquals(dup, lower), 0);
  EXPECT_EQ(Str_HandleEqualsNoCase(dup, lower), 1);
  EXPECT_EQ(Str_HandleEqualsCStr(dup, "MIXED"), 1);
  EXPECT_EQ(Str_HandleEqualsCStr(dup, "MIXE"), 0);
  EXPECT_EQ(Str_HandleEqualsCStrNoCase(dup, "mixed"), 1);
  // Only the counted bytes take part: five of "MIXEDx" match, while the six of "mixed!" already
  // differ in length.
  EXPECT_EQ(Str_HandleEqualsBytes(dup, "MIXEDx", 5), 1);
  EXPECT_EQ(Str_HandleEqualsBytesNoCase(dup, "mixed!", 6), 0);
  // Setting from null text also fills with zeros, so the handle stays valid and reads as empty.
  EXPECT_EQ(Str_SetHandle(dup, nullptr, 3), dup);
  EXPECT_EQ(Str_HandleLength(dup), 0);
  EXPECT_EQ(Str_NewHandle("x", -1, 0), nullptr);
  for (MemHandle h : {zeros, lower, dup}) Mem_FreeHandle(h);
}

TEST_F(StrHandleTest, EditingOperations) {
  MemHandle h = Str_NewHandleFromCStr("abcdef");
  // Insert: at the length it appends; outside 0..length nothing changes.
  EXPECT_EQ(Str_HandleInsertBytes(h, 6, "gh", 2), 1);
  EXPECT_EQ(Str_HandleInsertBytes(h, 0, "_", 1), 1);
  EXPECT_EQ(Str_HandleInsertBytes(h, 3, "..", 2), 1);
  EXPECT_EQ(HandleText(h), "_ab..cdefgh");
  // The text is 11 bytes long, so position 11 would still append and 12 is the first one refused.
  EXPECT_EQ(Str_HandleInsertBytes(h, 12, "z", 1), 0);
  EXPECT_EQ(Str_HandleInsertBytes(h, -1, "z", 1), 0);
  EXPECT_EQ(HandleText(h), "_ab..cdefgh");
  EXPECT_EQ(Str_HandleAppendCStr(h, "!"), 1);
  // The count decides, not the NUL: one of the two question marks is added.
  EXPECT_EQ(Str_HandleAppendBytes(h, "??", 1), 1);
  EXPECT_EQ(HandleText(h), "_ab..cdefgh!?");
  Mem_FreeHandle(h);

  struct Delete {
    const char* text;
    int32_t position, count;
    const char* left;
    int32_t removed;
  } deletes[] = {
      {"abcdef", 2, 100, "ab", 4}, {"abcdef", 2, 2, "abef", 2}, {"abcdef", 6, 1, "abcdef", 0},
      {"abcdef", 0, 6, "", 6},     {"abcdef", -1, 2, "abcdef", 0}, {"abcdef", 1, 0, "abcdef", 0},
  };
  for (const Delete& d : deletes) {
    MemHandle t = Str_NewHandleFromCStr(d.text);
    // Starts at -1 to show that the length is reported even when nothing is removed.
    int32_t length = -1;
    EXPECT_EQ(Str_HandleDeleteRange(t, d.position, d.count, &length), d.removed) << d.position;
    EXPECT_EQ(HandleText(t), d.left);
    EXPECT_EQ(length, static_cast<int32_t>(std::string(d.left).size()));
    Mem_FreeHandle(t);
  }

  // Pieces of a handle's own text, while the heap moves the block.
  for (int32_t position : {0, 2, 3, 5, 8}) {
    MemHandle own = Str_NewHandleFromCStr("abcdefgh");
    std::string want = "abcdefgh";
    ASSERT_EQ(Str_HandleInsertBytes(own, position, static_cast<const char*>(own->block) + 2, 4), 1);
    want.insert(static_cast<size_t>(position), "cdef");
    EXPECT_EQ(HandleText(own), want) << position;
    ASSERT_EQ(Str_SetHandle(own, static_cast<const char*>(own->block) + 1, 3), own);
    EXPECT_EQ(HandleText(own), want.substr(1, 3));
    Mem_FreeHandle(own);
  }
  MemHandle grow = Str_NewHandleFromCStr("xyz");
  const std::string longer(3000, 'L');
  ASSERT_EQ(Str_SetHandle(grow, longer.data(), 3000), grow);
  // The new text is bytes 1000 to 2499 of the old. Shrinking the block to 1500 before copying
  // would lose most of them.
  ASSERT_EQ(Str_SetHandle(grow, static_cast<const char*>(grow->block) + 1000, 1500), grow);
  EXPECT_EQ(HandleText(grow), std::string(1500, 'L'));
  Mem_FreeHandle(grow);

  MemHandle hello = Str_NewHandleFromCStr("hello");
  EXPECT_EQ(Str_HandleRemoveChar(hello, 'l'), 2);
  EXPECT_EQ(HandleText(hello), "heo");
  EXPECT_EQ(Str_HandleRemoveChar(hello, 'z'), 0);
  Mem_FreeHandle(hello);
}

TEST_F(StrHandleTest, ConvertingAppender) {
  // Equal ids: copied in one piece.
  MemHandle h = Str_NewHandle(nullptr, 0, 0);
  BufCursor c;
  Buf_Begin(h, &c, 0);
  int32_t appended = -1;
  EXPECT_EQ(Buf_AppendConverted(h, &c, "plain", 5, CHARSET_UTF_8, CHARSET_UTF_8, &appended), 1);
  EXPECT_EQ(appended, 5);
  Buf_End(h, &c);
  EXPECT_EQ(HandleText(h), "plain");
  Mem_FreeHandle(h);

  // A large conversion into a multi-byte charset goes in pieces and loses nothing.
  std::string latin1;
  std::string utf8;
  // The bytes run from 0x41 to 0xFE, so ASCII and two-byte characters alternate in runs and a
  // split between pieces can fall on either kind. For example, 0xE9 becomes 0xC3 0xA9.
  for (int i = 0; i < 120000; i++) {
    unsigned char b = static_cast<unsigned char>(0x41 + i % 190);
    latin1 += static_cast<char>(b);
    if (b < 0x80) {
      utf8 += static_cast<char>(b);
    } else {
      utf8 += static_cast<char>(0xC0 | b >> 6);
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  int32_t out = -1;
  MemHandle u = Str_NewHandleUtf8(latin1.data(), static_cast<int32_t>(latin1.size()),
                                  CHARSET_ISO_8859_1, &out);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(out, CHARSET_UTF_8);
  EXPECT_EQ(HandleText(u), utf8);
  Mem_FreeHandle(u);
}

}  // namespace

namespace {

// A small heap that runs out: failed atoms and appends leave everything made so far intact.
class SmallHeapTest : public MovingHeapTest {
 protected:
  // Replaces the runtime the base class started with one on 64 KB of the same memory. Moving is
  // switched off before the old runtime stops and goes on again only once the new one has started.
  void SetUp() override {
    MovingHeapTest::SetUp();
    Mem_SetDebugMoveAll(0);
    Mem_StopRuntime();
    ASSERT_EQ(Mem_StartRuntime(base_, 64 * 1024), 1);
    Mem_SetDebugMoveAll(1);
  }
};

TEST_F(SmallHeapTest, RunningOutOfMemoryKeepsWhatWasMade) {
  std::vector<Atom> atoms;
  std::vector<std::string> texts;
  for (int i = 0; i < 100000; i++) {
    std::string s = "atom-" + std::to_string(i) + std::string(i % 50, 'z');
    Atom a = Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 0);
    if (!a) break;
    atoms.push_back(a);
    texts.push_back(s);
  }
  ASSERT_GT(atoms.size(), 10u);
  // Fewer atoms than the loop allows means that the heap ran out, not the loop.
  ASSERT_LT(atoms.size(), 100000u);
  for (size_t i = 0; i < atoms.size(); i++) {
    const std::string& s = texts[i];
    EXPECT_EQ(Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 0), atoms[i]);
    // Drops two references: the one from the first loop and the one just taken by interning the
    // same text again.
    Atom_AdjustRef(atoms[i], -2);
  }

  // The writer fails to grow past the heap, keeps its text and still closes.
  MemHandle h = Str_NewHandleFromCStr("start");
  ASSERT_NE(h, nullptr);
  BufCursor c;
  Buf_BeginAppend(h, &c);
  std::string expected = "start";
  const std::string piece(1000, 'p');
  while (Buf_AppendBytes(h, &c, piece.data(), 1000)) expected += piece;
  // An append is all or nothing, so the piece that failed leaves no part of itself in the length.
  EXPECT_EQ(c.length, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(Buf_End(h, &c), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(HandleText(h), expected);
  const std::string huge(60000, 'h');
  // The insert must find that there is no room before it shifts any text, because the handle is
  // expected to be unchanged.
  EXPECT_EQ(Str_HandleInsertBytes(h, 0, huge.data(), 60000), 0);
  EXPECT_EQ(HandleText(h), expected);
  Mem_FreeHandle(h);
}

}  // namespace
