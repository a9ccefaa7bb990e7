// Reading an element's style properties through the frame's inline-style cache: the attribute is
// parsed once per element, a deferred restyle of the previous element runs before the cache
// changes hands, and the store's order counter and filter flag are left as they were.
#include <gtest/gtest.h>

#include <string>

#include "style/css_text.h"
#include "style/tests/record_fixture.h"

namespace records {
namespace {

class StylePropertyTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    cssDoc_.mediaTypes = 1u << 7;  // screen
    cssDoc_.mediaGroups = Css_MediaMask(&settings_, cssDoc_.mediaTypes);
    Css_InitInlineStyleCache(&cache);
    cache.runPendingRestyle = [](void* context) {
      StylePropertyTest* self = static_cast<StylePropertyTest*>(context);
      self->restyles++;
      return self->restyleAnswer;
    };
    cache.restyleContext = this;
  }
  void TearDown() override {
    Css_DropInlineStyleCache(&parser_, &cache);
    RecordTest::TearDown();
  }

  // 0 with the text, or the answer.
  std::string Get(ArenaHandle element, int32_t record, int32_t* answer = nullptr) {
    MemHandle text = nullptr;
    int32_t length = -1;
    const int32_t r = Css_GetStyleProperty(&parser_, &cache, &record_, element, record, &text, &length);
    if (answer) *answer = r;
    if (r != 0) return "<" + std::to_string(r) + ">";
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }

  CssInlineStyleCache cache{};
  int32_t restyles = 0;
  int32_t restyleAnswer = 0;
};

TEST_F(StylePropertyTest, ReadsThroughTheCache) {
  Add("<p style=\"margin: 1px 2px; color: red; color: blue; width: 3px !important; width: 4px\"></p>"
      "<div style=\"font: bold 12px/14px Tahoma; :hover {color: green}\"></div><span></span>");
  const ArenaHandle p = Find("p"), div = Find("div"), span = Find("span");
  parser_.orderCounter = 77;
  EXPECT_EQ(Get(p, CSS_REC_MARGIN), "1px 2px");
  EXPECT_EQ(cache.element, p);
  EXPECT_EQ(restyles, 1);
  // A later declaration replaces an earlier one; an important one is kept.
  EXPECT_EQ(Get(p, CSS_REC_COLOR), "blue");
  EXPECT_EQ(Get(p, CSS_REC_WIDTH), "3px");
  EXPECT_EQ(Get(p, CSS_REC_HEIGHT), "");
  EXPECT_EQ(restyles, 1) << "the cached element is read as it stands";
  EXPECT_GT(cache.savedOrder, 0);
  EXPECT_EQ(parser_.orderCounter, 77);
  EXPECT_EQ(parser_.store.flags & CSS_STORE_UNFILTERED, 0u);

  // Another element takes the cache over; pseudo-state blocks are not its style.
  EXPECT_EQ(Get(div, CSS_REC_FONT), "normal normal bold 12px/14px Tahoma");
  EXPECT_EQ(Get(div, CSS_REC_COLOR), "");
  EXPECT_EQ(restyles, 2);
  EXPECT_EQ(Get(span, CSS_REC_COLOR), "");
  EXPECT_EQ(cache.slots, 0u);
  EXPECT_EQ(Get(p, CSS_REC_COLOR), "blue");
  EXPECT_EQ(parser_.orderCounter, 77);

  // A failed deferred restyle answers -6 and leaves the cache to the element it had.
  restyleAnswer = -6;
  int32_t answer = 0;
  EXPECT_EQ(Get(div, CSS_REC_FONT, &answer), "<-6>");
  EXPECT_EQ(cache.element, p);
}

TEST_F(StylePropertyTest, OutOfMemoryAnswersMinusSix) {
  Add("<p style=\"border: 1px solid red; background: url(a.png) red\"></p>");
  const ArenaHandle p = Find("p");
  Mem_SetDebugFailAt(1000000, 0);
  EXPECT_EQ(Get(p, CSS_REC_BORDER), "1px solid red");
  Css_DropInlineStyleCache(&parser_, &cache);
  Mem_SetDebugFailAt(1000000, 0);
  EXPECT_EQ(Get(p, CSS_REC_BORDER), "1px solid red");
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  EXPECT_GT(calls, 1);
  for (int32_t n = 1; n <= calls; ++n) {
    Css_DropInlineStyleCache(&parser_, &cache);
    Mem_SetDebugFailAt(n, 0);
    int32_t answer = 0;
    const std::string text = Get(p, CSS_REC_BORDER, &answer);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(answer == -6 || text == "1px solid red") << "failing call " << n << ": " << text;
    EXPECT_EQ(parser_.store.flags & CSS_STORE_UNFILTERED, 0u);
  }
  Css_DropInlineStyleCache(&parser_, &cache);
  EXPECT_EQ(Get(p, CSS_REC_BORDER), "1px solid red");
}

}  // namespace
}  // namespace records
