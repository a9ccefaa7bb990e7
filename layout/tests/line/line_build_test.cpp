// Breaks, white space and the boxes met in a line, over the fixed-metric font at 16 px (8 px a
// character) with line height 20.
#include "layout/tests/line/line_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class line_build : public LineTest {};

TEST_F(line_build, breaks_follow_spaces_and_the_pair_rules) {
  struct Case {
    const char* name;
    const char* markup;
    int32_t width;
    int32_t whiteSpace;
    Texts lines;
  };
  const Case cases[] = {
      {"two words fit", "aaa bbb", 80, 99, {"aaa bbb"}},
      {"the second word wraps and its space is dropped", "aaaa bbbb", 64, 99, {"aaaa", "bbbb"}},
      {"a double space adds nothing", "aaa  bbb", 56, 99, {"aaa bbb"}},
      {"a double space at the wrap is dropped", "aaaa  bbbb", 64, 99, {"aaaa", "bbbb"}},
      {"leading spaces leave the first run", "   aaa", 80, 99, {"aaa"}},
      {"an overlong word overflows on its own line", "aa bbbbbbbbbbbb cc", 64, 99, {"aa", "bbbbbbbbbbbb", "cc"}},
      {"preformatted spaces are characters and line feeds end lines", "a  b\ncc\n\nd", 400, 110,
       {"a  b", "cc", "", "d"}},
      {"nowrap keeps everything on one line", "aaa bbb ccc", 40, 101, {"aaa bbb ccc"}},
      {"a closing parenthesis never starts a line", "aaaaaa)", 48, 99, {"aaaaaa)"}},
      {"an opening parenthesis never ends a line", "(aaaaaa", 48, 99, {"(aaaaaa"}},
      {"a word across an element's end does not break there", "aa <b>bbb</b>ccc dd", 64, 99,
       {"aa", "bbbccc", "dd"}},
      {"a space before an element is a break opportunity", "aaaa <b>bbbb</b>", 64, 99, {"aaaa", "bbbb"}},
      {"a forced break right after a wrap makes no empty line", "aaaa bbbb<br>cc", 64, 99, {"aaaa", "bbbb", "cc"}},
      {"two forced breaks make an empty line", "aa<br><br>bb", 64, 99, {"aa", "", "bb"}},
      {"an image wider than the line is placed and ends the line", "<img 100 10>aa", 64, 99, {"[img]", "aa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Build(c.markup, c.width, c.whiteSpace);
    ASSERT_EQ(Layout(), 1);
    EXPECT_EQ(LineTexts(), c.lines);
  }
}

TEST_F(line_build, ideographs_break_between_characters_unless_the_rules_are_off) {
  // Four ideographs (3 bytes each in UTF-8, 8 px each through the host) then an ideographic full
  // stop, which never starts a line.
  const std::string text = "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE3\x80\x82";
  Build(text, 32);
  ASSERT_EQ(Layout(), 1);
  const auto lines = LineTexts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], text.substr(0, 9));
  EXPECT_EQ(lines[1], text.substr(9));  // the fourth ideograph takes the full stop with it

  TearDown();
  SetUp();
  world_.sizing.zoomFlags = LINE_ZOOM_NO_IDEOGRAPHIC;
  Build("aaa,bbb", 40);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(LineTexts(), (Texts{"aaa,bbb"}));
}

TEST_F(line_build, a_soft_hyphen_offers_a_break_and_shows_only_at_the_line_end) {
  Build("aa<shy>b<shy>cccc", 48);
  ASSERT_EQ(Layout(), 1);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The middle hyphen keeps no text and no width; the last one ends the line and shows as "-".
  EXPECT_EQ(lines[0].runs, (Texts{"0 16 aa", "16 0 ", "16 8 b", "24 8 -"}));
  EXPECT_EQ(lines[1].text, "cccc");
}

TEST_F(line_build, a_malformed_character_never_reads_past_its_run) {
  // A lead byte of a four-byte sequence at the very end of the text.
  Build(std::string("ab \xF0", 4), 80);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(line_build, measure_mode_gives_the_widest_piece_and_the_whole_line) {
  Build("aaaa bb", -1);
  int32_t narrowest = 0, minimum = 0, preferred = 0, summed = 0;
  ASSERT_EQ(Line_MeasureIntrinsic(&ctx_, container_, &narrowest, &minimum, &preferred, &summed), 1);
  EXPECT_EQ(minimum, 32);
  EXPECT_EQ(preferred, 56);
  EXPECT_EQ(summed, 56);
  EXPECT_EQ(narrowest, 16);  // the font height is smaller than the widest piece
}

}  // namespace
