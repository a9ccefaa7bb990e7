#include "foundation/text/atom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/charsets/charset.h"
#include "foundation/port/wide_text.h"
#include "foundation/text/atom_lookups.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"
#include "foundation/tests/container_test_support.h"

namespace {

using AtomTest = MovingHeapTest;

TEST(AtomHash, KnownVectors) {
  struct Case {
    const char* text;
    uint32_t plain;
    uint32_t folded;
  } cases[] = {
      {"", 0, 0},
      {"a", 30473423u, 30473423u},
      {"ab", 81741685u, 81741685u},
      {"abc", 225099633u, 225099633u},
      {"ABC", 194118121u, 225099633u},
      {"US-ASCII", Str_Hash("US-ASCII", 8), 0x199A8113u},
  };
  for (const Case& c : cases) {
    int32_t n = static_cast<int32_t>(std::string(c.text).size());
    EXPECT_EQ(Str_Hash(c.text, n), c.plain) << c.text;
    EXPECT_EQ(Str_HashNoCase(c.text, n), c.folded) << c.text;
  }
  // The hash stays below the modulus after every byte, so long texts never overflow.
  std::string longText(5000, '\xFF');
  EXPECT_LT(Str_Hash(longText.data(), 5000), 516595003u);
}

TEST_F(AtomTest, EqualTextsShareOneAtomUntilTheLastRelease) {
  Atom a = Atom_Intern("hello", 5, 0);
  ASSERT_NE(a, nullptr);
  Atom b = Atom_InternCStr("hello");
  EXPECT_EQ(a, b);
  EXPECT_EQ(Atom_Header(a)->references, 2);
  EXPECT_EQ(Atom_Header(a)->hash, Str_Hash("hello", 5));
  EXPECT_STREQ(Atom_Text(a), "hello");
  EXPECT_EQ(Atom_Release(a), 1);
  EXPECT_EQ(Atom_Release(b), 0);
  // Freed and unlinked: a new intern makes a fresh atom with one reference.
  Atom c = Atom_InternCStr("hello");
  EXPECT_EQ(Atom_Header(c)->references, 1);
  EXPECT_EQ(Atom_Release(c), 0);
  EXPECT_EQ(Atom_BucketHead(Str_Hash("hello", 5) & 255), nullptr);
}

TEST_F(AtomTest, FoldedInterningStoresLowerCase) {
  Atom lower = Atom_Intern("abc", 3, 0);
  Atom folded = Atom_Intern("ABC", 3, 1);
  Atom upper = Atom_Intern("ABC", 3, 0);
  EXPECT_EQ(lower, folded);
  EXPECT_NE(lower, upper);
  EXPECT_STREQ(Atom_Text(folded), "abc");
  EXPECT_STREQ(Atom_Text(upper), "ABC");
  EXPECT_EQ(Atom_EqualsNoCase(lower, upper), 1);
  EXPECT_EQ(Atom_EqualsBytes(upper, "ABC", 3), 1);
  EXPECT_EQ(Atom_EqualsBytes(upper, "abc", 3), 0);
  EXPECT_EQ(Atom_EqualsBytes(upper, "AB", 2), 0);
  EXPECT_EQ(Atom_EqualsBytesNoCase(upper, "aBc", 3), 1);
  // Only ASCII letters fold.
  Atom high = Atom_Intern("\xC4x", 2, 1);
  EXPECT_EQ(std::string(Atom_Text(high)), "\xC4x");
  Atom_Release(high);
  Atom_Release(lower);
  Atom_Release(folded);
  Atom_Release(upper);
}

TEST_F(AtomTest, EmptyAndZeroFilledTexts) {
  Atom empty = Atom_Intern("", 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Atom_Header(empty)->hash, 0u);
  EXPECT_EQ(Atom_Length(empty), 0);
  EXPECT_EQ(Atom_Intern(nullptr, 0, 0), empty);  // no bytes, length 0: the same empty text
  EXPECT_EQ(Atom_EqualsNoCase(empty, empty), 1);
  Atom zeros = Atom_Intern(nullptr, 3, 0);
  EXPECT_EQ(Atom_Length(zeros), 3);
  EXPECT_EQ(Atom_Header(zeros)->hash, 0u);
  EXPECT_EQ(std::string(Atom_Text(zeros), 3), std::string(3, '\0'));
  EXPECT_EQ(Atom_Intern(nullptr, -1, 0), nullptr);
  Atom_AdjustRef(empty, -2);
  Atom_Release(zeros);
}

TEST_F(AtomTest, ReleasingPastZeroFreesOnceAndKeepsTheTableSound) {
  Atom a = Atom_InternCStr("twice");
  Atom_Retain(a);
  // A drop below zero still frees the atom at once and reports the count reached.
  EXPECT_EQ(Atom_AdjustRef(a, -5), -3);
  Atom b = Atom_InternCStr("twice");
  EXPECT_EQ(Atom_Header(b)->references, 1);
  EXPECT_EQ(Atom_AdjustRef(b, 2), 3);
  EXPECT_EQ(Atom_AdjustRef(b, -3), 0);
  EXPECT_EQ(Atom_Release(nullptr), 0);
}

TEST_F(AtomTest, BucketChainsStayOrderedByLength) {
  // Many texts, so that buckets hold several atoms; every chain must run in ascending length, and
  // atoms of equal length in the order they were made.
  std::vector<Atom> atoms;
  for (int i = 0; i < 2000; i++) {
    std::string s = "k" + std::to_string(i * 7919 % 100003) + std::string(i % 5, 'x');
    Atom a = Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 0);
    ASSERT_NE(a, nullptr);
    atoms.push_back(a);
  }
  for (int b = 0; b < ATOM_BUCKET_COUNT; b++) {
    int32_t last = -1;
    for (Atom a = Atom_BucketHead(b); a; a = Atom_Header(a)->next) {
      EXPECT_GE(Atom_Length(a), last);
      EXPECT_EQ(static_cast<int32_t>(Atom_Header(a)->hash & 255), b);
      last = Atom_Length(a);
    }
  }
  for (size_t i = 0; i < atoms.size(); i++) {
    std::string s = "k" + std::to_string(static_cast<int>(i) * 7919 % 100003) + std::string(i % 5, 'x');
    EXPECT_EQ(Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 0), atoms[i]);
    Atom_AdjustRef(atoms[i], -2);
  }
  for (int b = 0; b < ATOM_BUCKET_COUNT; b++) EXPECT_EQ(Atom_BucketHead(b), nullptr);
}

// A table of many atoms is searched through its hash index: interning twice as many distinct texts
// (each then found again, half of them freed and the rest found once more) compares about twice
// the stored atoms, never four times, and every text still finds its own atom.
TEST_F(AtomTest, ManyAtomsCostLinearLookups) {
  Mem_SetDebugMoveAll(0);  // moving every block at each of 60,000 allocations would be the cost
  uint64_t compares[2];
  for (int32_t round = 0; round < 2; round++) {
    const int32_t n = 20000 << round;
    std::vector<Atom> atoms;
    const uint64_t before = Atom_LookupCompares();
    for (int32_t i = 0; i < n; i++) {
      const std::string s = "a" + std::to_string(i);
      atoms.push_back(Atom_Intern(s.data(), static_cast<int32_t>(s.size()), i % 2));
      ASSERT_NE(atoms.back(), nullptr);
    }
    for (int32_t i = 0; i < n; i += 2) Atom_Release(atoms[i]);
    for (int32_t i = 1; i < n; i += 2) {
      const std::string s = "a" + std::to_string(i);
      EXPECT_EQ(Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 1), atoms[i]) << s;
      Atom_AdjustRef(atoms[i], -2);
    }
    compares[round] = Atom_LookupCompares() - before;
    for (int b = 0; b < ATOM_BUCKET_COUNT; b++) EXPECT_EQ(Atom_BucketHead(b), nullptr);
  }
  EXPECT_LE(static_cast<double>(compares[1]), 2.5 * static_cast<double>(compares[0])) << compares[0] << " " << compares[1];
}

// Short atoms made after a longer one in every chain go in before it, and leave again, without a
// walk along their chain: twice as many (made, then freed newest first) step over about twice as
// many atoms, never four times, and each chain keeps its order.
TEST_F(AtomTest, ShortAtomsBehindLongOnesTakeTheirPlaceWithoutAWalk) {
  Mem_SetDebugMoveAll(0);
  std::vector<Atom> longOnes;
  for (int32_t i = 0, filled = 0; filled < ATOM_BUCKET_COUNT && i < 100000; i++) {
    const std::string s = "a long text that every chain ends with " + std::to_string(i);
    const int32_t bucket = static_cast<int32_t>(Str_Hash(s.data(), static_cast<int32_t>(s.size())) & 255);
    if (Atom_BucketHead(bucket) != nullptr) continue;
    longOnes.push_back(Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 0));
    filled++;
  }
  ASSERT_EQ(longOnes.size(), static_cast<size_t>(ATOM_BUCKET_COUNT));
  uint64_t steps[2];
  for (int32_t round = 0; round < 2; round++) {
    const int32_t n = 30000 << round;
    std::vector<Atom> atoms;
    const uint64_t before = Atom_ChainSteps();
    for (int32_t i = 0; i < n; i++) {
      const std::string s = std::to_string(i * 7 % n) + std::string(i % 3, 'x');
      atoms.push_back(Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 0));
      ASSERT_NE(atoms.back(), nullptr);
    }
    for (int b = 0; b < ATOM_BUCKET_COUNT; b++) {
      int32_t last = -1;
      for (Atom a = Atom_BucketHead(b); a; a = Atom_Header(a)->next) {
        ASSERT_GE(Atom_Length(a), last) << b;
        last = Atom_Length(a);
      }
    }
    for (int32_t i = n - 1; i >= 0; i -= 2) Atom_Release(atoms[i]);
    for (int32_t i = n - 2; i >= 0; i -= 2) {
      const std::string s = std::to_string(i * 7 % n) + std::string(i % 3, 'x');
      EXPECT_EQ(Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 0), atoms[i]) << s;
      Atom_AdjustRef(atoms[i], -2);
    }
    steps[round] = Atom_ChainSteps() - before;
    for (int b = 0; b < ATOM_BUCKET_COUNT; b++) {
      ASSERT_NE(Atom_BucketHead(b), nullptr);
      EXPECT_EQ(Atom_Header(Atom_BucketHead(b))->next, nullptr) << b;
    }
  }
  EXPECT_LE(static_cast<double>(steps[1]), 2.5 * static_cast<double>(steps[0])) << steps[0] << " " << steps[1];
  for (Atom a : longOnes) Atom_Release(a);
  for (int b = 0; b < ATOM_BUCKET_COUNT; b++) EXPECT_EQ(Atom_BucketHead(b), nullptr);
}

TEST_F(AtomTest, IndexAtomsAreTheAtomsOfTheirDecimalText) {
  // Small indexes go through their direct slot, larger ones through the table; either way the atom
  // is the one that interning the text gives.
  for (uint32_t index : {0u, 7u, 65535u, 65536u, 4294967295u}) {
    const std::string text = std::to_string(index);
    Atom byText = Atom_Intern(text.data(), static_cast<int32_t>(text.size()), 0);
    Atom byIndex = Atom_InternIndex(index);
    EXPECT_EQ(byIndex, byText) << index;
    EXPECT_EQ(Atom_InternIndex(index), byText) << index;
    EXPECT_EQ(Atom_Header(byText)->references, 3) << index;
    Atom_AdjustRef(byText, -3);
  }
  // A freed index atom leaves no slot behind: the next intern makes a fresh atom.
  Atom seven = Atom_InternIndex(7);
  EXPECT_EQ(Atom_Release(seven), 0);
  Atom filler = Atom_InternCStr("filler text");
  Atom again = Atom_InternIndex(7);
  EXPECT_STREQ(Atom_Text(again), "7");
  EXPECT_EQ(Atom_Header(again)->references, 1);
  EXPECT_EQ(Atom_Intern("7", 1, 0), again);
  Atom_AdjustRef(again, -2);
  Atom_Release(filler);
  EXPECT_EQ(Atom_BucketHead(Str_Hash("7", 1) & 255), nullptr);
}

TEST_F(AtomTest, PeekingAnIndexNamesItsAtomOnlyWhileInterningByIndexKeepsIt) {
  // Interning the text alone leaves the slot empty; interning by index fills it with the same
  // atom, without a reference of its own; the last release empties it again. Indexes past the
  // slots are never peeked.
  Atom byText = Atom_Intern("12", 2, 0);
  EXPECT_EQ(Atom_PeekIndex(12), nullptr);
  Atom byIndex = Atom_InternIndex(12);
  EXPECT_EQ(byIndex, byText);
  EXPECT_EQ(Atom_PeekIndex(12), byText);
  EXPECT_EQ(Atom_Header(byText)->references, 2);
  EXPECT_EQ(Atom_AdjustRef(byText, -2), 0);
  EXPECT_EQ(Atom_PeekIndex(12), nullptr);
  Atom big = Atom_InternIndex(ATOM_INDEX_SLOTS);
  EXPECT_EQ(Atom_PeekIndex(ATOM_INDEX_SLOTS), nullptr);
  Atom_Release(big);
}

TEST_F(AtomTest, SmallIndexReadsOnlyTheCanonicalDecimalForm) {
  struct Case {
    const char* text;
    int32_t index;
  } cases[] = {{"0", 0}, {"9", 9}, {"65535", 65535}, {"65536", -1}, {"99999", -1}, {"00", -1},
               {"01", -1}, {"-1", -1}, {"1a", -1}, {"+1", -1}, {"", -1}, {"123456", -1}, {"length", -1}};
  for (const Case& c : cases) {
    Atom a = Atom_InternCStr(c.text);
    EXPECT_EQ(Atom_SmallIndex(a), c.index) << c.text;
    Atom_Release(a);
  }
}

TEST_F(AtomTest, InternFromHandlesAndWideText) {
  MemHandle s = Str_NewHandleFromCStr("text/html");
  Atom a = Atom_InternHandle(s);
  EXPECT_EQ(Atom_EqualsStrHandle(a, s), 1);
  Str_SetHandle(s, "text/htm", 8);
  EXPECT_EQ(Atom_EqualsStrHandle(a, s), 0);
  Mem_FreeHandle(s);

  const char16_t wide[] = u"text/html";
  Atom w = Atom_InternWide(wide, 9);
  EXPECT_EQ(w, a);
  WideText holder = {1, u"caf\u00E9"};
  Atom cafe = Atom_InternWideText(&holder);
  EXPECT_EQ(std::string(Atom_Text(cafe)), "caf\xC3\xA9");
  WideText none = {1, nullptr};
  EXPECT_EQ(Atom_InternWideText(&none), nullptr);
  Atom_Release(cafe);
  Atom_AdjustRef(a, -2);
}

TEST_F(AtomTest, StartingTheRuntimeEmptiesTheTableAndSeedsTheGenerator) {
  Atom a = Atom_InternCStr("left over");
  ASSERT_NE(Atom_InternIndex(3), nullptr);  // left over in its index slot
  ASSERT_NE(Atom_BucketHead(Atom_Header(a)->hash & 255), nullptr);
  const int32_t bucket = Atom_Header(a)->hash & 255;
  Mem_SetDebugMoveAll(0);
  Mem_StopRuntime();
  Port_SeedRandom(1);
  ASSERT_EQ(Mem_StartRuntime(base_, kPrimarySize), 1);
  EXPECT_EQ(Atom_BucketHead(bucket), nullptr);
  // The index slots went with the table.
  Atom index = Atom_InternIndex(3);
  EXPECT_EQ(Atom_Header(index)->references, 1);
  EXPECT_STREQ(Atom_Text(index), "3");
  Atom_Release(index);
  uint32_t first[3];
  for (uint32_t& v : first) v = Port_RandomBelow(1u << 30);
  Port_SeedRandom(PORT_RANDOM_START_SEED);
  for (uint32_t v : first) EXPECT_EQ(Port_RandomBelow(1u << 30), v);
}

}  // namespace
