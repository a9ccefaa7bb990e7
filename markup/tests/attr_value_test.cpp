// Attribute value parsers: numbers, lengths, colours, lists, framesets, keywords, refresh values,
// masks, pairs and text conversion.
#include "markup/items/attr_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/charsets/cs_table.h"
#include "foundation/text/str_handle.h"

namespace {

// Runs the attribute value parsers over tables of texts and expected results, with exact lengths
// passed beside the text. The frameset tests go further: a source record is parsed into a spec,
// the spec is laid out for a size, and its slots, columns first and then rows, are compared.
// Random rounds check the arithmetic and the sharing of sizes against rules that hold for any
// input. Other tests make allocations fail one after another and compare the free memory before
// and after, so what a test receives it must also free.
int32_t Len(const char* s) { return static_cast<int32_t>(std::strlen(s)); }

TEST(AttrValueTest, IntegersSaturateAndReportTheirEnd) {
  const char* end = nullptr;
  int32_t rest = 0;
  // Leading blanks and the sign are taken and parsing stops at the first other byte; rest counts
  // what is left, here the 2 bytes of "px".
  EXPECT_EQ(Attr_ParseInt("  -42px", 7, &end, &rest), -42);
  EXPECT_EQ(rest, 2);
  EXPECT_EQ(Attr_ParseInt("99999999999", 11, nullptr, nullptr), INT32_MAX);
  EXPECT_EQ(Attr_ParseInt("-99999999999", 12, nullptr, nullptr), INT32_MIN);
  EXPECT_EQ(Attr_ParseUnsigned("+12x", 4, &end, &rest), 12);
  EXPECT_EQ(rest, 1);
  // One above INT32_MAX: the unsigned parser reports an invalid number where Attr_ParseInt would
  // saturate.
  EXPECT_EQ(Attr_ParseUnsigned("2147483648", 10, nullptr, nullptr), ATTR_INVALID_NUMBER);
  // A minus sign is not part of an unsigned number, so nothing is consumed: the value is 0 and
  // both bytes remain.
  EXPECT_EQ(Attr_ParseUnsigned("-5", 2, nullptr, &rest), 0);
  EXPECT_EQ(rest, 2);
  // Never a read past the length: the digits behind it are not counted.
  EXPECT_EQ(Attr_ParseUnsigned("1234", 2, nullptr, nullptr), 12);
}

TEST(AttrValueTest, Lengths) {
  struct Case {
    const char* text;
    // With 1 a number followed by a star is turned down: "3*" gives no length, while with 0 it
    // gives 3.
    int32_t reject;
    // With percent 1 the value is in thousandths of a percent: 50.25% gives 50250, and digits past
    // the third are cut, so 50.2567% gives 50256. Without a percent sign the fraction is dropped:
    // 50.9 gives 50.
    int32_t result, value, percent;
  } cases[] = {
      {"50%", 0, 1, 50000, 1},      {"50.25%", 0, 1, 50250, 1},  {"50.2567%", 0, 1, 50256, 1},
      {"12.5%", 0, 1, 12500, 1},    {"50.9", 0, 1, 50, 0},       {".5", 0, 1, 0, 0},
      {"40px", 0, 1, 40, 0},        {"abc", 0, 0, 0, 0},         {"*", 0, 0, 0, 0},
      {"3*", 0, 1, 3, 0},           {"3*", 1, 0, 0, 0},          {" 7", 0, 1, 7, 0},
      // A percentage too large for thousandths saturates.
      {"3000000%", 0, 1, 0x7FFFFFFF, 1}, {"2147483.647%", 0, 1, 2147483647, 1},
  };
  for (const Case& c : cases) {
    int32_t value = -1, percent = -1;
    EXPECT_EQ(Attr_ParseLength(c.text, Len(c.text), c.reject, &value, &percent), c.result) << c.text;
    // The outputs are compared only for accepted texts; a rejected one promises nothing about them
    // here.
    if (c.result) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(percent, c.percent) << c.text;
    }
  }
}

TEST(AttrValueTest, MulDivRoundsAndSaturates) {
  // 7 * 3 / 2 is 10.5 and gives 11; the same with a minus gives -11, so halves round away from
  // zero.
  EXPECT_EQ(Attr_MulDiv(7, 3, 2), 11);
  EXPECT_EQ(Attr_MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(Attr_MulDiv(7, -3, -2), 11);
  EXPECT_EQ(Attr_MulDiv(0x7FFFFFFF, 4, 2), 0x7FFFFFFF);
  EXPECT_EQ(Attr_MulDiv(-0x7FFFFFFF, 4, 2), INT32_MIN);
  EXPECT_EQ(Attr_MulDiv(INT32_MIN, 1, 1), INT32_MIN);  // b equals c
  // A divisor of 0 gives the largest value instead of a division fault.
  EXPECT_EQ(Attr_MulDivUnsigned(5, 6, 0), 0x7FFFFFFF);
  EXPECT_EQ(Attr_MulDivUnsigned(0, 6, 3), 0);
  EXPECT_EQ(Attr_MulDivUnsigned(0, 6, 0), 6);  // a equals c

  // Against exact wide arithmetic on random operands.
  std::mt19937 random(2114);
  for (int32_t i = 0; i < 20000; i++) {
    // The random shift spreads the operands over all magnitudes; without it nearly all would be
    // huge and small values would hardly be tried.
    const int32_t a = static_cast<int32_t>(random()), b = static_cast<int32_t>(random() >> (random() % 31));
    int32_t c = static_cast<int32_t>(random() >> (random() % 31));
    if (c == 0) c = 1;
    int32_t expected;
    // Equal operands cancel before magnitudes are taken. This matters for INT32_MIN * 1 / 1, which
    // stays INT32_MIN, while the general branch would give -2147483647.
    if (b == c) {
      expected = a;
    } else if (a == c) {
      expected = b;
    } else {
      // INT32_MIN has no positive counterpart in 32 bits, so its magnitude counts as INT32_MAX.
      const auto mag = [](int32_t v) -> __int128 { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); };
      const bool negative = ((a < 0) + (b < 0) + (c < 0)) % 2 == 1;
      // Doubling before the division and halving after adding 1 rounds halves up without
      // fractions: 7 * 3 * 2 / 2 is 21, plus 1 is 22, half is 11.
      const __int128 q = (mag(a) * mag(b) * 2 / mag(c) + 1) / 2;
      expected = q > INT32_MAX ? (negative ? INT32_MIN : INT32_MAX)
                               : static_cast<int32_t>(negative ? -q : q);
    }
    ASSERT_EQ(Attr_MulDiv(a, b, c), expected) << a << " " << b << " " << c;
  }
}

TEST(AttrValueTest, Colours) {
  struct Case {
    const char* text;
    // Alpha, red, green and blue from the top byte down. A parsed colour has alpha FF, and empty
    // text gives 0, alpha included. Digits are split into three groups, of which the first two
    // digits count: 12345678 falls into 123, 456 and 78 and gives 12, 45, 78. A letter that is no
    // hex digit counts as 0.
    uint32_t color;
  } cases[] = {
      {"", 0},
      {" red ", 0xFFFF0000u},
      {"#fff", 0xFF000000u},
      {"#1234", 0xFF123400u},
      {"#ff8000", 0xFFFF8000u},
      {"#zz00zz", 0xFF000000u},
      {"#12345678", 0xFF124578u},
      {"LightGrey", 0xFFD3D3D3u},
      {"ff8000", 0xFFFF8000u},
  };
  for (const Case& c : cases) EXPECT_EQ(Attr_ParseColor(c.text, Len(c.text)), c.color) << c.text;
}

TEST(AttrValueTest, MultiLengths) {
  int32_t values[8], kinds[8];
  EXPECT_EQ(Attr_ParseMultiLength("", 0, nullptr, nullptr), 1);
  // An empty list still describes one track, of relative size 1, the same as a single star.
  ASSERT_EQ(Attr_ParseMultiLength("", 0, values, kinds), 1);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(kinds[0], ATTR_LENGTH_RELATIVE);
  const char* list = "*,2*,100,30%";
  // Null arrays ask for the count only, so a caller can size its arrays before the second call
  // fills them.
  ASSERT_EQ(Attr_ParseMultiLength(list, Len(list), nullptr, nullptr), 4);
  ASSERT_EQ(Attr_ParseMultiLength(list, Len(list), values, kinds), 4);
  // Percentages are whole numbers here, 30 for 30%, unlike the thousandths of Attr_ParseLength.
  const int32_t wantValues[] = {1, 2, 100, 30};
  const int32_t wantKinds[] = {ATTR_LENGTH_RELATIVE, ATTR_LENGTH_RELATIVE, ATTR_LENGTH_PIXELS, ATTR_LENGTH_PERCENT};
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_EQ(values[i], wantValues[i]);
    EXPECT_EQ(kinds[i], wantKinds[i]);
  }
  // The blank item between the commas is not counted.
  EXPECT_EQ(Attr_ParseMultiLength("10 , ,20", 8, nullptr, nullptr), 2);
}

// A frameset over cols/rows texts; the caller frees the source.
class FramesetTest : public ::testing::Test {
 protected:
  // Replaces source_ without freeing what it held, so a test that parses in a loop frees the
  // source at the end of each round. The returned spec is a separate block, which the test frees
  // with Mem_Free.
  FramesetSpec* Parse(const char* cols, const char* rows, int32_t border = 0) {
    source_ = FramesetSource{};
    source_.cols = cols ? Atom_InternCStr(cols) : nullptr;
    source_.rows = rows ? Atom_InternCStr(rows) : nullptr;
    source_.columns = Attr_ParseMultiLength(cols, cols ? Len(cols) : 0, nullptr, nullptr);
    source_.rowCount = Attr_ParseMultiLength(rows, rows ? Len(rows) : 0, nullptr, nullptr);
    source_.borderWidth = border;
    // One record for each track, columns first and rows after them, the same order as the slots of
    // the spec.
    source_.tracks =
        Mem_NewHandleZeroed((source_.columns + source_.rowCount) * static_cast<int32_t>(sizeof(FramesetTrackWords)));
    auto* words = static_cast<FramesetTrackWords*>(Mem_Lock(source_.tracks));
    // Numbers the tracks from 100 so that a test can see each record arrive in its slot.
    for (int32_t i = 0; i < source_.columns + source_.rowCount; i++) words[i].word[0] = 100 + i;
    Mem_Unlock(source_.tracks);
    return Attr_ParseFramesetSpec(&source_);
  }
  void TearDown() override {
    // Some tests have already freed the source, so freeing it again has to be harmless; the null
    // tracks handle shows that it was cleared.
    Attr_FreeValue(&source_, 0);
    EXPECT_EQ(source_.tracks, nullptr);
  }
  // Lists the sizes of count slots from first on; to read rows, first is the number of columns.
  static std::string Sizes(const FramesetSpec* frames, int32_t first, int32_t count, bool display) {
    std::string out;
    for (int32_t i = first; i < first + count; i++) {
      if (!out.empty()) out += ",";
      out += std::to_string(display ? frames->slots[i].displaySize : frames->slots[i].referenceSize);
    }
    return out;
  }
  FramesetSource source_{};
};

TEST_F(FramesetTest, GroupsAreSizedAndShareTheirSize) {
  struct Case {
    const char* cols;
    int32_t size;
    // For 400, "100,*,2*" keeps 100 and splits the other 300 as 1 to 2. For 300, the two halves of
    // "100,50%,50%" want 150 each but share the 200 left over. Pixels alone are stretched to fill:
    // "100,100" becomes 150 each. The three stars share 100 by rounding the running sums 33.3,
    // 66.7 and 100, which gives 33, 34, 33.
    const char* sizes;
  } cases[] = {
      {"100,*,2*", 400, "100,100,200"}, {"100,50%,50%", 300, "100,100,100"}, {"100,100", 300, "150,150"},
      {"60%,60%", 100, "50,50"},        {"*,*,*", 100, "33,34,33"},         {"0,0", 10, "5,5"},
      {"25%,*", 200, "50,150"},
  };
  for (const Case& c : cases) {
    FramesetSpec* frames = Parse(c.cols, nullptr);
    ASSERT_NE(frames, nullptr);
    // The missing rows list counts as one track, hence columns + 1.
    EXPECT_EQ(Attr_FramesetSpecSize(frames), Attr_FramesetSpecSizeFor(frames->columns + 1));
    // Display and reference sizes are the same here, so both kinds of slot size must come out
    // equal.
    Attr_LayoutFrameset(frames, c.size, 50, c.size, 50);
    EXPECT_EQ(Sizes(frames, 0, frames->columns, false), c.sizes) << c.cols;
    EXPECT_EQ(Sizes(frames, 0, frames->columns, true), c.sizes) << c.cols;
    // The slot after the last column is the single row, which takes the whole height.
    EXPECT_EQ(frames->slots[frames->columns].displaySize, 50);
    EXPECT_EQ(frames->slots[0].carried.word[0], 100);
    Mem_Free(frames);
    Attr_FreeValue(&source_, 0);
  }
}

TEST_F(FramesetTest, DisplaySizesScaleWithCumulativeRounding) {
  FramesetSpec* frames = Parse("101,99,100", "*", 4);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->columns, 3);
  EXPECT_EQ(frames->slots[3].carried.word[0], 103);
  // Reference 308 less two borders of 4 = 300; display 158 less borders = 150.
  Attr_LayoutFrameset(frames, 158, 10, 308, 20);
  EXPECT_EQ(Sizes(frames, 0, 3, false), "101,99,100");
  // Half of 101, 200 and 300 is 50.5, 100 and 150, rounded to 51, 100 and 150; the differences are
  // 51, 49 and 50. Rounding each column alone could miss the total of 150.
  EXPECT_EQ(Sizes(frames, 0, 3, true), "51,49,50");
  // A single row has no border beside it, so nothing is taken off its height.
  EXPECT_EQ(frames->slots[3].referenceSize, 20);
  EXPECT_EQ(frames->slots[3].displaySize, 10);

  // Random groups: the shares always add up to the size.
  std::mt19937 random(7);
  for (int32_t round = 0; round < 200; round++) {
    std::string cols;
    const int32_t n = 1 + static_cast<int32_t>(random() % 6);
    for (int32_t i = 0; i < n; i++) {
      if (i) cols += ",";
      const uint32_t kind = random() % 3;
      // Kind 0 stays a plain pixel number, 1 becomes a percentage and 2 a relative size; zero
      // values of each kind are possible too.
      cols += std::to_string(random() % 300) + (kind == 1 ? "%" : kind == 2 ? "*" : "");
    }
    FramesetSpec* s = Parse(cols.c_str(), nullptr);
    ASSERT_NE(s, nullptr);
    // The display size may be 0, but the reference size is at least 1.
    const int32_t size = static_cast<int32_t>(random() % 2000), reference = 1 + static_cast<int32_t>(random() % 2000);
    Attr_LayoutFrameset(s, size, 1, reference, 1);
    int64_t refSum = 0, shownSum = 0;
    for (int32_t i = 0; i < n; i++) refSum += s->slots[i].referenceSize, shownSum += s->slots[i].displaySize;
    // The border is 0 in these rounds, so the tracks alone must make up the full size whatever the
    // mix of kinds.
    EXPECT_EQ(refSum, reference) << cols;
    EXPECT_EQ(shownSum, size) << cols;
    Mem_Free(s);
    Attr_FreeValue(&source_, 0);
  }
  Mem_Free(frames);
}

TEST_F(FramesetTest, BordersMoveFreezeAndFix) {
  FramesetSpec* frames = Parse("100,100", "50%,50%");
  ASSERT_NE(frames, nullptr);
  Attr_LayoutFrameset(frames, 200, 100, 200, 100);
  // The last argument picks the columns with 1 and the rows with 0. Moving the border after track
  // 0 by 99 takes 100,100 to 199,1.
  EXPECT_EQ(Attr_MoveFramesetBorder(frames, 0, 99, 200, 200, 1), 1);
  EXPECT_EQ(Sizes(frames, 0, 2, true), "199,1");
  EXPECT_EQ(Sizes(frames, 0, 2, false), "199,1");
  EXPECT_EQ(Attr_MoveFramesetBorder(frames, 0, 1, 200, 200, 1), 0);  // would leave 0 pixels
  EXPECT_EQ(Attr_MoveFramesetBorder(frames, 1, 1, 200, 200, 1), 0);  // no track after the last
  EXPECT_EQ(Sizes(frames, 0, 2, true), "199,1");
  // Rows follow the columns in the slots; a reference unlike the display rescales.
  EXPECT_EQ(Attr_MoveFramesetBorder(frames, 0, -10, 200, 100, 0), 1);
  EXPECT_EQ(Sizes(frames, 2, 2, true), "40,60");
  EXPECT_EQ(Sizes(frames, 2, 2, false), "40,60");
  // Fixing turns the tracks of one direction into pixel tracks of their present size: the row that
  // was 50% becomes 40 pixels.
  Attr_FixFramesetSizes(frames, 0);
  EXPECT_EQ(frames->slots[2].kind, FRAME_TRACK_PIXELS);
  EXPECT_EQ(frames->slots[2].value, 40);
  // A frozen spec keeps its sizes, so the layout for 400 below changes nothing.
  frames->frozen = 1;
  Attr_LayoutFrameset(frames, 400, 400, 400, 400);
  EXPECT_EQ(Sizes(frames, 0, 2, true), "199,1");
  Mem_Free(frames);
}

TEST_F(FramesetTest, AllocationFailuresLeaveNothingBehind) {
  int32_t before = 0, largest = 0, after = 0;
  Mem_GetFreeStats(&before, &largest);
  // Each of the three positions must make the parse fail, so the test relies on parsing making at
  // least three allocations.
  for (int32_t fail = 1; fail <= 3; fail++) {
    Mem_SetDebugFailAt(0, 0);
    // A successful parse first fills source_; its spec is freed, and the failing parse then runs
    // on the same source, so only allocations of the parser itself are hit.
    FramesetSpec* frames = Parse("1,2,3", "4");
    ASSERT_NE(frames, nullptr);
    Mem_Free(frames);
    Mem_SetDebugFailAt(fail, 0);
    EXPECT_EQ(Attr_ParseFramesetSpec(&source_), nullptr) << fail;
    Mem_SetDebugFailAt(0, 0);
    Attr_FreeValue(&source_, 0);
  }
  Mem_GetFreeStats(&after, &largest);
  EXPECT_EQ(after, before);
}

TEST(AttrValueTest, Keywords) {
  struct Case {
    // The parser under test, so that one table can cover keyword parsers of the same shape.
    int32_t (*parse)(const char*, int32_t);
    const char* text;
    int32_t code;
  } cases[] = {
      {Attr_ParseInputType, " Password ", 1}, {Attr_ParseInputType, "button", 9}, {Attr_ParseInputType, "range", 0},
      {Attr_ParseYesNo, " YES", ATTR_YES},    {Attr_ParseYesNo, "no", ATTR_NO},   {Attr_ParseYesNo, "maybe", 0},
      {Attr_ParseFlag, "no", 0},              {Attr_ParseFlag, " 0 ", 0},         {Attr_ParseFlag, "12", 1},
      {Attr_ParseFlag, "x", 1},               {Attr_ParseValign, "AbsMiddle", ATTR_KW_MIDDLE},
      {Attr_ParseValign, "absbottom", ATTR_KW_TEXT_BOTTOM}, {Attr_ParseValign, " top", ATTR_KW_UNKNOWN},
      {Attr_ParseClear, "all", ATTR_KW_BOTH}, {Attr_ParseClear, "none", ATTR_KW_NONE},
      {Attr_ParseClear, "x", ATTR_KW_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(c.parse(c.text, Len(c.text)), c.code) << c.text;
  // An attribute without a value counts as a set flag, while a missing input type gives 0, the
  // same as an unknown one.
  EXPECT_EQ(Attr_ParseFlag(nullptr, 0), 1);
  EXPECT_EQ(Attr_ParseInputType(nullptr, 0), 0);
  // The third argument chooses between two sets of codes: the same word "Center" gives a different
  // code with 1.
  EXPECT_EQ(Attr_ParseAlign("Center", 6, 0), ATTR_KW_CENTER);
  EXPECT_EQ(Attr_ParseAlign("Center", 6, 1), ATTR_KW_ALIGN_CENTER);
  EXPECT_EQ(Attr_ParseAlign("justify", 7, 1), ATTR_KW_JUSTIFY);
  EXPECT_EQ(Attr_ParseAlign("right", 5, 1), ATTR_KW_ALIGN_RIGHT);

  // Each medium sets its own bit, so a list is the union of its words; "all" has bit 0 to itself.
  EXPECT_EQ(Attr_ParseMediaList("screen, print", 13), (1u << 7) | (1u << 5));
  EXPECT_EQ(Attr_ParseMediaList("all", 3), 1u);
  EXPECT_EQ(Attr_ParseMediaList("SCREEN", 6), 1u << 7);
  // What follows the medium's name up to the comma is ignored, and empty items add no bit.
  EXPECT_EQ(Attr_ParseMediaList("screen and (color),,", 20), 1u << 7);
  EXPECT_EQ(Attr_ParseMediaList("", 0), 0u);
  EXPECT_EQ(Attr_GetTraitBits(123, 16), 5u);
  EXPECT_EQ(Attr_GetTraitBits(1, 46), 2u);
}

TEST(AttrValueTest, Refresh) {
  struct Case {
    const char* text;
    // The delay is in milliseconds but only whole seconds count: 2.7 gives 2000. Text that does
    // not start with a number gives result 0 and delay -1.
    int32_t result, delay;
    // An address counts only after "url=", so "3, next.html" has none. Quotes are removed and an
    // unclosed one runs to the end of the text; without quotes trailing blanks stay.
    const char* url;  // null: none
  } cases[] = {
      {"5", 1, 5000, nullptr},
      {"0; url=next.html", 1, 0, "next.html"},
      {"2.7;URL='a b'", 1, 2000, "a b"},
      {"3, next.html", 1, 3000, nullptr},
      {"x", 0, -1, nullptr},
      {"1; url = \"q.html", 1, 1000, "q.html"},
      {"1;url", 1, 1000, nullptr},
      {"1;url=", 1, 1000, nullptr},
      {"4 url=a.html  ", 1, 4000, "a.html  "},
      // Seconds too many for milliseconds saturate.
      {"9999999", 1, 0x7FFFFFFF, nullptr},
  };
  for (const Case& c : cases) {
    const AttrCountedText value{c.text, Len(c.text)};
    // The outputs start with junk, so a parser that left one untouched would be noticed.
    int32_t delay = 7;
    AttrCountedText url{"junk", 4};
    EXPECT_EQ(Attr_ParseRefresh(&value, &delay, &url), c.result) << c.text;
    EXPECT_EQ(delay, c.delay) << c.text;
    EXPECT_EQ(std::string(url.bytes ? url.bytes : "", static_cast<size_t>(url.length)), c.url ? c.url : "")
        << c.text;
    // No address means a null pointer and not merely a length of 0, also for "url=" with nothing
    // behind it.
    if (!c.url) {
      EXPECT_EQ(url.bytes, nullptr) << c.text;
    }
  }
}

TEST(AttrValueTest, FormatMasks) {
  struct LengthCase {
    const char* mask;
    // The number of fixed characters: "AA\-3N" has two letters, one escaped character and three
    // digits, so 6. A starred part adds 0, and a malformed mask gives -1, such as one with
    // anything after a counted or starred letter.
    int32_t length;
  } lengths[] = {{"AA\\-3N", 6}, {"*a", 0}, {"", 0}, {"NNN", 3}, {"3NA", -1}, {"*aa", -1}, {"a\\", -1}, {"Q", -1},
                 {"x*n", 1}};
  for (const LengthCase& c : lengths) EXPECT_EQ(Attr_FormatLength(c.mask, Len(c.mask)), c.length) << c.mask;

  struct MatchCase {
    const char* mask;
    const char* value;
    // A fixed mask needs exactly its length, so "NNN" refuses both two and four digits, while a
    // starred letter accepts any number, none included. A malformed mask such as "Q" lets every
    // value through.
    int32_t fits;
  } matches[] = {
      {"NNN", "123", 1}, {"NNN", "12", 0},  {"NNN", "1234", 0}, {"3N", "12", 0},      {"3N", "123", 1},
      {"*N", "", 1},     {"*N", "1234", 1}, {"*N", "12a", 0},   {"\\-N", "-5", 1},    {"\\-N", "+5", 0},
      {"Q", "any", 1},   {"*M", "x", 1},    {"A", "a", 0},      {"a", "\xDF", 1},     {"A", "\xD7", 1},
      {"N", " ", 1},     {"m", "\xAD", 0},  {"X", "\xB9", 0},   {"x", "\xE9", 1},     {"n", "\xA7", 1},
  };
  for (const MatchCase& c : matches) {
    MemHandle value = Str_NewHandle(c.value, Len(c.value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(Attr_MatchFormat(value, c.mask, Len(c.mask), CHARSET_ISO_8859_1), c.fits) << c.mask << " " << c.value;
    Mem_FreeHandle(value);
  }
  // Characters above 255 fit every letter; in UTF-8 the value is read by characters.
  MemHandle value = Str_NewHandle("\xE2\x82\xAC" "7", 4, 0);
  EXPECT_EQ(Attr_MatchFormat(value, "AN", 2, CHARSET_UTF_8), 1);
  // The four bytes are only two characters, U+20AC and 7, so the third letter of the mask finds
  // nothing.
  EXPECT_EQ(Attr_MatchFormat(value, "ANN", 3, CHARSET_UTF_8), 0);
  Mem_FreeHandle(value);
}

TEST(AttrValueTest, ScriptTypesAndCharsets) {
  const char* charset = nullptr;
  int32_t charsetLength = 0;
  EXPECT_EQ(Attr_CheckScriptType("text/javascript", 15, 1, nullptr, nullptr), 1);
  const char* ecma = "application/ecmascript; charset=\"utf-8\"";
  EXPECT_EQ(Attr_CheckScriptType(ecma, Len(ecma), 1, &charset, &charsetLength), 0);
  // The charset comes back as a pointer with a length and without its quotes, so it is read by
  // length and not as a C string.
  EXPECT_EQ(std::string(charset, static_cast<size_t>(charsetLength)), "utf-8");
  // The first "charset=" lies inside a quoted value, so its semicolon must not end the parameter;
  // the real charset is the last one.
  const char* quoted = "text/javascript; note=\"a;charset=latin1\"; charset=\"windows-1251\"";
  EXPECT_EQ(Attr_CheckScriptType(quoted, Len(quoted), 1, &charset, &charsetLength), 1);
  EXPECT_EQ(std::string(charset, static_cast<size_t>(charsetLength)), "windows-1251");
  const char* versioned = "application/ecmascript; version=2";
  // The version parameter alone changes the answer to -1, apart from -2 for a type that is no
  // script type.
  EXPECT_EQ(Attr_CheckScriptType(versioned, Len(versioned), 1, &charset, &charsetLength), -1);
  EXPECT_EQ(Attr_CheckScriptType("text/vbscript", 13, 1, nullptr, nullptr), -2);
  EXPECT_EQ(Attr_IsScriptLanguage("JavaScript1.5", 13, 0), 1);
  EXPECT_EQ(Attr_IsScriptLanguage("jscript2", 8, 0), 0);

  // The given charset wins when the list names it, even in second place. Otherwise the first known
  // name is taken, and a list without a known name gives null whatever charset was given.
  EXPECT_EQ(Attr_PickCharset("utf-8, iso-8859-1", 17, CHARSET_ISO_8859_1), Cs_Row(CHARSET_ISO_8859_1));
  EXPECT_EQ(Attr_PickCharset("bogus utf-8 iso-8859-1", 22, CHARSET_WINDOWS_1251), Cs_Row(CHARSET_UTF_8));
  EXPECT_EQ(Attr_PickCharset("bogus,,", 7, CHARSET_UTF_8), nullptr);
}

TEST(AttrValueTest, PairsAreScannedLeniently) {
  const char* text = "  a=1 b = 'two words' c \"d\"=x e=\"open";
  AttrPairScanner scanner;
  Attr_InitTokenizer(text, Len(text), &scanner);
  std::string seen;
  while (Attr_NextPair(&scanner)) {
    // A name without a value, such as c, may come with a null pointer, which std::string must not
    // receive.
    seen += std::string(scanner.name, static_cast<size_t>(scanner.nameLength)) + "=" +
            std::string(scanner.value ? scanner.value : "", static_cast<size_t>(scanner.valueLength)) + ";";
  }
  // Blanks around the equals sign are allowed. Quotes are removed from values but stay part of a
  // name, and an unclosed quote takes the rest of the text.
  EXPECT_EQ(seen, "a=1;b=two words;c=;\"d\"=x;e=open;");
  Attr_InitTokenizer("   ", 3, &scanner);
  EXPECT_EQ(Attr_NextPair(&scanner), 0);
}

TEST(AttrValueTest, DecodedTextInEveryForm) {
  const char* text = "a&amp;b&#233;";
  char* block = Attr_DecodeToBlock(text, Len(text), nullptr, CHARSET_ISO_8859_1, CHARSET_UTF_8, 1);
  ASSERT_NE(block, nullptr);
  // The reference 233 becomes the two UTF-8 bytes C3 A9, and the block ends with a NUL.
  EXPECT_STREQ(block, "a&b\xC3\xA9");
  Mem_Free(block);
  MemHandle handle = Attr_DecodeToHandle(text, Len(text), nullptr, CHARSET_ISO_8859_1, CHARSET_UTF_8, 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Str_HandleEqualsCStr(handle, "a&b\xC3\xA9"), 1);
  Mem_FreeHandle(handle);
  Atom atom = Attr_DecodeToAtom(text, Len(text), nullptr, CHARSET_ISO_8859_1, CHARSET_UTF_8, 1);
  ASSERT_NE(atom, nullptr);
  EXPECT_EQ(Atom_Length(atom), 6);  // the NUL is part of the interned text
  Atom_Release(atom);

  // Each allocation failing in turn gives 0 and leaves nothing behind.
  int32_t before = 0, largest = 0, after = 0;
  Mem_GetFreeStats(&before, &largest);
  for (int32_t fail = 1; fail <= 3; fail++) {
    Mem_SetDebugFailAt(fail, 0);
    Atom failed = Attr_DecodeToAtom(text, Len(text), nullptr, CHARSET_ISO_8859_1, CHARSET_UTF_8, 1);
    Mem_SetDebugFailAt(0, 0);
    // A failure position beyond the last allocation still gives an atom, which has to be released
    // or the free memory would not balance.
    if (failed) Atom_Release(failed);
  }
  Mem_GetFreeStats(&after, &largest);
  EXPECT_EQ(after, before);
}

}  // namespace
