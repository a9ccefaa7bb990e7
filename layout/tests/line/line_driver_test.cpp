// The line driver: empty and collapsed containers, floats, budgets and resume, the open last line,
// the retry in break-anywhere mode, the view clamp, and failures of every allocation.
#include <cstdio>
#include <random>

#include "foundation/heap/mem.h"
#include "layout/tests/line/line_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class line_driver : public LineTest {
 protected:
  int32_t Flags() { return Box_As<LineContainerBox>(&ctx_, container_)->flags; }
  std::string Shape() {
    std::string out;
    for (const DumpLine& d : Lines()) {
      out += "line " + std::to_string(d.x) + " " + std::to_string(d.y) + " " + std::to_string(d.width) + " " +
             std::to_string(d.height) + "\n";
      for (const std::string& r : d.runs) out += "run " + r + "\n";
    }
    return out;
  }
};

TEST_F(line_driver, an_empty_container_makes_no_line) {
  Build("", 100);
  Box_As<LineContainerBox>(&ctx_, container_)->x = 7;
  ASSERT_EQ(Layout(), 1);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(request_.overflowLeft, 7);
  EXPECT_EQ(request_.overflowRight, 7);
  EXPECT_TRUE(Flags() & LINE_CONTAINER_LAID_OUT);
}

TEST_F(line_driver, spaces_only_collapse_the_last_line) {
  Build("   ", 100);
  ASSERT_EQ(Layout(), 1);
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(Flags() & LINE_CONTAINER_COLLAPSED);
  EXPECT_EQ(Field(Find(BOX_TEXT_RUN), 6), 0);
}

TEST_F(line_driver, fit_width_mode_retries_an_overflowing_word_breaking_anywhere) {
  Build("aa bbbbbbbbbbbb", 64);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(LineTexts(), (Texts{"aa", "bbbbbbbbbbbb"}));  // kept whole, overflowing
  TearDown();
  SetUp();
  world_.sizing.zoomFlags = LINE_ZOOM_FIT_WIDTH;
  Build("aa bbbbbbbbbbbb", 64);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(LineTexts(), (Texts{"aa", "bbbbbbbb", "bbbb"}));
}

TEST_F(line_driver, floats_narrow_lines_and_move_them_down) {
  struct Case {
    const char* name;
    const char* markup;
    int32_t width;
    std::string shape;
  };
  const Case cases[] = {
      {"a line too wide beside a float moves below it", "<float left 40 30>aaaaaa", 64,
       "line 0 30 48 20\nrun 0 48 aaaaaa\n"},
      {"text flows beside a left float", "<float left 40 30>aa bb", 100, "line 40 0 40 20\nrun 40 40 aa bb\n"},
      {"two floats on one line each make it be laid out again", "aa<float left 20 50>bb<float right 20 50>cc", 100,
       "line 20 0 48 20\nrun 20 16 aa\nrun 36 16 bb\nrun 52 16 cc\n"},
      {"clear both moves the next line below every float", "<float left 20 50>aa<br both>bb", 100,
       "line 20 0 16 20\nrun 20 16 aa\nline 0 50 16 20\nrun 0 16 bb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Build(c.markup, c.width);
    ASSERT_EQ(Layout(), 1);
    EXPECT_EQ(Shape(), c.shape);
  }
}

TEST_F(line_driver, an_undetermined_width_takes_the_widest_line) {
  Build("aaa<br>bbbbb", -1);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(Box_As<LineContainerBox>(&ctx_, container_)->availableWidth, 40);
}

TEST_F(line_driver, the_view_clamp_breaks_at_the_view_and_centres_there) {
  world_.sizing.restrictions = LINE_RESTRICT_VIEW_CLAMP;
  world_.sizing.clientWidth = 240;
  std::string text;
  for (int i = 0; i < 12; ++i) text += "aaaa ";
  Build(text, 480, 99, LINE_KW_CENTER);
  ASSERT_EQ(Layout(), 1);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const DumpLine& d : lines) {
    EXPECT_EQ(d.width, 232);  // six words
    EXPECT_EQ(d.x, 124);      // inside the middle 240 px: 120 + (240 - 232) / 2
  }
}

TEST_F(line_driver, budget_zero_lays_out_one_line_a_call_and_ends_equal) {
  Build("aaaa bbbb cccc", 40);
  ASSERT_EQ(Layout(), 1);
  const std::string whole = Shape();
  ASSERT_EQ(Lines().size(), 3u);
  TearDown();
  SetUp();
  Build("aaaa bbbb cccc", 40);
  request_ = {};
  EXPECT_EQ(LayoutInSlices(0), 3);
  EXPECT_EQ(Shape(), whole);
}

TEST_F(line_driver, a_slice_that_ends_after_the_last_box_finishes_the_container) {
  // The last line breaks after the container's last box (a trailing space, a break, an image at
  // the end): nothing is left to resume from, so the slice ends the container and does not report
  // it cut short, or the layout driver would pass it by half done.
  const char* cases[] = {"aaaa ", "aa<br>", "aaaa bbbb<br>", "aaaa<img 30 10>", "aaaa <b>bbbb </b>"};
  for (const char* markup : cases) {
    SCOPED_TRACE(markup);
    TearDown();
    SetUp();
    Build(markup, 40);
    ASSERT_EQ(Layout(), 1);
    const std::string whole = Shape();
    TearDown();
    SetUp();
    Build(markup, 40);
    request_ = {};
    LayoutInSlices(0);
    EXPECT_EQ(request_.outOfTime, 0);
    EXPECT_EQ(ctx_.live.lineResume, 0u);
    EXPECT_EQ(Shape(), whole);
  }
}

TEST_F(line_driver, a_clock_that_goes_backwards_counts_as_a_spent_budget) {
  Build("aaaa bbbb cccc dddd", 40);
  request_ = {};
  EXPECT_EQ(LayoutInSlices(50), 1);  // a clock that stands still never ends the budget
  const std::string whole = Shape();
  TearDown();
  SetUp();
  Build("aaaa bbbb cccc dddd", 40);
  uint32_t now = 5000;
  FakeBandHook() = [&] { SetClock(now -= 10); };
  request_ = {};
  EXPECT_EQ(LayoutInSlices(50), 4);  // one line a call, each checked against the clock
  EXPECT_EQ(Shape(), whole);
}

TEST_F(line_driver, the_last_line_stays_open_until_the_element_ends) {
  Build("aaa bbb", 100);
  Box_As<LineContainerBox>(&ctx_, container_)->flags &= ~LINE_CONTAINER_COMPLETE;
  request_ = {};
  request_.budget = 10;
  ASSERT_EQ(Line_LayoutBlock(&ctx_, container_, &request_), 1);
  EXPECT_TRUE(Lines().empty());
  EXPECT_NE(ctx_.live.lineResume, 0u);
  Box_As<LineContainerBox>(&ctx_, container_)->flags |= LINE_CONTAINER_COMPLETE;
  ASSERT_EQ(Line_LayoutBlock(&ctx_, container_, &request_), 1);
  EXPECT_EQ(LineTexts(), (Texts{"aaa bbb"}));
  EXPECT_EQ(ctx_.live.lineResume, 0u);
}

TEST_F(line_driver, random_content_under_random_budgets_matches_one_layout) {
  std::mt19937 random(60);
  const char* pieces[] = {"aa ", "bbbb ", "c", "dd", "<b>ee ff</b>", "<img 30 10>", "<br>", " ", "gggggggggg "};
  for (int round = 0; round < 40; ++round) {
    std::string markup;
    const int n = 3 + static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) markup += pieces[random() % std::size(pieces)];
    const int32_t width = 40 + static_cast<int32_t>(random() % 160);
    SCOPED_TRACE(markup + " @" + std::to_string(width));
    TearDown();
    SetUp();
    Build(markup, width);
    ASSERT_EQ(Layout(), 1);
    const std::string whole = Shape();
    TearDown();
    SetUp();
    Build(markup, width);
    request_ = {};
    uint32_t now = 1000;
    FakeBandHook() = [&] { SetClock(now += random() % 7); };
    LayoutInSlices(static_cast<int32_t>(random() % 3) * static_cast<int32_t>(random() % 10));
    EXPECT_EQ(Shape(), whole);
    // The call that ended the container does not report it cut short.
    EXPECT_EQ(request_.outOfTime, 0);
    // A fresh layout after that repeats it.
    ASSERT_EQ(Layout(), 1);
    EXPECT_EQ(Shape(), whole);
  }
}

TEST_F(line_driver, every_failed_allocation_fails_the_call_and_a_reset_recovers) {
  // Enough lines that the box store needs new pages.
  std::string markup;
  for (int i = 0; i < 150; ++i) markup += i % 7 == 3 ? "<b>bbbb cccc</b> " : "aaaa ";
  Build(markup, 40);
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Layout(), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  const std::string whole = Shape();
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    Build(markup, 40);
    Mem_SetDebugFailAt(n, 0);
    EXPECT_EQ(Layout(), 0);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(Flags() & LINE_CONTAINER_LAID_OUT);
    ASSERT_EQ(Layout(), 1);
    EXPECT_EQ(Shape(), whole);
  }
}

// Python's textwrap on the same paragraphs, with 8 px a character.
std::vector<Texts> TextWrap(const std::vector<std::string>& paragraphs, const std::vector<int32_t>& widths,
                            bool breakLong) {
  char path[] = "/tmp/linewrapXXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  for (size_t i = 0; i < paragraphs.size(); ++i) fprintf(f, "%d %s\n", widths[i] / 8, paragraphs[i].c_str());
  fclose(f);
  const std::string command = std::string("python3 -c \"import sys,textwrap\nfor l in open(sys.argv[1]):\n w,t=l.rstrip('\\n').split(' ',1)\n "
                                          "print('|'.join(textwrap.wrap(t,int(w),break_long_words=") +
                              (breakLong ? "True" : "False") + ",break_on_hyphens=False)))\" " + path;
  FILE* p = popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::vector<Texts> out;
  char line[8192];
  while (p && fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    Texts t;
    size_t at = 0;
    for (;;) {
      const size_t bar = s.find('|', at);
      t.push_back(s.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    out.push_back(t);
  }
  EXPECT_EQ(p ? pclose(p) : -1, 0);
  unlink(path);
  return out;
}

// Random paragraphs, each with the width its line is checked at. With long words, the first word
// is the long one: a long word in the middle of a line deliberately moves to a line of its own
// before the retry cuts it, where textwrap fills the rest of the line with its start.
void Paragraphs(std::vector<std::string>* paragraphs, std::vector<int32_t>* widths, bool longFirst) {
  std::mt19937 random(longFirst ? 9 : 8);
  for (int i = 0; i < 60; ++i) {
    const int32_t width = (40 + static_cast<int32_t>(random() % 361)) / 8 * 8;
    std::string text;
    const int words = 1 + static_cast<int>(random() % 30);
    for (int w = 0; w < words; ++w) {
      if (w) text += ' ';
      int length = 1 + static_cast<int>(random() % (i % 3 == 0 ? 14 : 8));
      if (longFirst) length = w == 0 ? width / 8 + 1 + static_cast<int>(random() % 40) : 1 + static_cast<int>(random() % (width / 8));
      for (int k = 0; k < length; ++k) text += static_cast<char>('a' + random() % 26);
    }
    paragraphs->push_back(text);
    widths->push_back(width);
  }
}

TEST_F(line_driver, paragraphs_wrap_as_pythons_textwrap) {
  for (int breakLong = 0; breakLong <= 1; ++breakLong) {
    std::vector<std::string> paragraphs;
    std::vector<int32_t> widths;
    Paragraphs(&paragraphs, &widths, breakLong);
    const std::vector<Texts> expected = TextWrap(paragraphs, widths, breakLong);
    ASSERT_EQ(expected.size(), paragraphs.size());
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      SCOPED_TRACE(paragraphs[i] + " @" + std::to_string(widths[i]));
      TearDown();
      SetUp();
      if (breakLong) world_.sizing.zoomFlags = LINE_ZOOM_FIT_WIDTH;
      Build(paragraphs[i], widths[i]);
      ASSERT_EQ(Layout(), 1);
      EXPECT_EQ(LineTexts(), expected[i]);
    }
  }
}

}  // namespace
