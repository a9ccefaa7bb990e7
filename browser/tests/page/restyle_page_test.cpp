// Script-style writes and restyles of a laid-out page in a real frame: the style engine's inline
// writes reach the layout once the frame steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "browser/tests/page/frame_page_fixture.h"
#include "markup/tree/doc_attr.h"
#include "style/html_doc_restyle.h"
#include "style/style_vocab.h"

namespace {

class RestylePageTest : public FramePageTest {
 protected:
  DocObserver* Observer() { return static_cast<DocObserver*>(Top()->contentObserver); }
  int32_t Write(ArenaHandle element, int32_t record, const char* value) {
    InitiatorInfo initiator{};
    return Elem_SetStyleProperty(Observer(), element, record, value, static_cast<int32_t>(std::strlen(value)),
                                 CHARSET_UTF_8, 0, &initiator);
  }
  std::string StyleAttr(ArenaHandle element) {
    DocTree* tree = &Top()->docSet.current->tree;
    uint32_t offset = 0, length = 0;
    DocElementPayload* payload = Doc_ElementPayload(tree, element);
    if (!payload || !Doc_FindAttrInChunks(tree, payload->firstChunk, nullptr, ATTR_STYLE, 0, &offset, &length, 0,
                                          nullptr, nullptr))
      return "(none)";
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    std::string text(pool + offset, length);
    Mem_Unlock(tree->text.block);
    return text;
  }
};

// Two writes to one element are merged into its style attribute and restyle it once, at the next
// step; the new size shows in the layout.
TEST_F(RestylePageTest, WritesToOneElementRestyleItOnceInTheNextStep) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:30px\"></div>"
                   "<div id=b style=\"height:10px\"></div></body>"));
  const ArenaHandle a = ById("a"), b = ById("b");
  ASSERT_EQ(Write(a, CSS_REC_HEIGHT, "50px"), 0);
  ASSERT_EQ(Write(a, CSS_REC_WIDTH, "40px"), 0);
  EXPECT_EQ(StyleAttr(a), "height: 50px; width: 40px; ");
  // Not yet restyled: the restyle waits for the frame's step.
  EXPECT_EQ(ElementRect(a).height, 30);
  ASSERT_NE(Observer()->inlineStyle, nullptr);
  EXPECT_TRUE(Observer()->inlineStyle->flags & HDOC_STYLE_DEFERRED);
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(Observer()->inlineStyle->flags & HDOC_STYLE_DEFERRED);
  EXPECT_EQ(ElementRect(a).height, 50);
  EXPECT_EQ(ElementRect(a).width, 40);
  EXPECT_EQ(ElementRect(b).y, 50);
}

// A write with an empty value removes the property and restyles at once.
TEST_F(RestylePageTest, AnEmptyValueRemovesThePropertyAndRestylesAtOnce) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:30px; color: red\"></div>"
                   "<div id=b style=\"height:10px\"></div></body>"));
  const ArenaHandle a = ById("a");
  ASSERT_EQ(Write(a, CSS_REC_HEIGHT, ""), 0);
  EXPECT_EQ(StyleAttr(a), "color: red; ");
  EXPECT_FALSE(Observer()->inlineStyle->flags & HDOC_STYLE_DEFERRED);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ElementRect(a).height, 0);
  EXPECT_EQ(ElementRect(ById("b")).y, 0);
}

// Levels of the deferred restyle: a colour change repaints (1), a size change needs at least a new
// extent (2 or more), writing the same value again changes nothing (0).
TEST_F(RestylePageTest, TheDeferredRestyleReportsTheChangeLevel) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:30px\">x</div></body>"));
  const ArenaHandle a = ById("a");
  struct Case {
    int32_t record;
    const char* value;
    int32_t low, high;
  } cases[] = {{CSS_REC_COLOR, "blue", 1, 1}, {CSS_REC_HEIGHT, "31px", 2, 4}, {CSS_REC_HEIGHT, "31px", 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(Write(a, c.record, c.value), 0) << c.value;
    int32_t level = -1;
    ASSERT_EQ(Hdoc_RunPendingRestyle(Observer(), &level), 0);
    EXPECT_GE(level, c.low) << c.value;
    EXPECT_LE(level, c.high) << c.value;
    ASSERT_TRUE(Settle());
  }
  EXPECT_EQ(ElementRect(a).height, 31);
  // Nothing deferred: nothing runs.
  int32_t level = -1;
  ASSERT_EQ(Hdoc_RunPendingRestyle(Observer(), &level), 0);
  EXPECT_EQ(level, 0);
}

// A colour write is repainted, not laid out: only the element's box is drawn again.
TEST_F(RestylePageTest, AColourChangeRepaintsOnlyItsBox) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:30px\">x</div>"
                   "<div id=b style=\"height:20px\">y</div></body>"));
  RecordingViewHost_Log().clear();
  ASSERT_EQ(Write(ById("a"), CSS_REC_COLOR, "blue"), 0);
  int32_t level = -1;
  ASSERT_EQ(Hdoc_RunPendingRestyle(Observer(), &level), 0);
  EXPECT_EQ(level, 1);
  ASSERT_TRUE(Settle());
  // The first block's box, and nothing else of the view.
  const std::vector<std::string> expected = {"invalidateRect {0,0,200,30}"};
  std::vector<std::string> invalidated;
  for (const std::string& line : RecordingViewHost_Log()) {
    if (line.rfind("invalidateRect ", 0) != 0) continue;
    invalidated.push_back("invalidateRect " + line.substr(line.find('{')));
  }
  EXPECT_EQ(invalidated, expected);
}

// The body's background is the view's: its change repaints the whole view.
TEST_F(RestylePageTest, ABodyBackgroundChangeRepaintsTheView) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:30px\">x</div></body>"));
  RecordingViewHost_Log().clear();
  ASSERT_EQ(Write(Body(), CSS_REC_BACKGROUND_COLOR, "blue"), 0);
  ASSERT_TRUE(Settle());
  bool whole = false;
  for (const std::string& line : RecordingViewHost_Log())
    whole = whole || (line.rfind("invalidateRect ", 0) == 0 && line.find("{0,0,200,150}") != std::string::npos);
  EXPECT_TRUE(whole);
}

// The body's restyle goes through the root's boxes: a new margin moves its content; restyling the
// html element restyles the body with it.
TEST_F(RestylePageTest, TheBodyAndTheHtmlElementRestyle) {
  ASSERT_TRUE(Show("<!DOCTYPE html><html><body style=\"margin:0\"><div id=a style=\"height:30px\"></div></body></html>"));
  const ArenaHandle body = Body();
  ASSERT_EQ(Write(body, CSS_REC_MARGIN, "10px"), 0);
  ASSERT_EQ(Write(body, CSS_REC_BACKGROUND_COLOR, "blue"), 0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ElementRect(ById("a")).x, 10);
  EXPECT_EQ(ElementRect(ById("a")).y, 10);
  const ArenaHandle html = Doc_FindHtmlElement(&Top()->docSet.current->tree);
  int32_t level = -1;
  ASSERT_EQ(Elem_Restyle(Observer(), html, 0, &level), 0);
  EXPECT_EQ(level, 0);
  ASSERT_EQ(Elem_Restyle(Observer(), html, 1, &level), 0);
  EXPECT_EQ(level, 0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ElementRect(ById("a")).x, 10);
}

// Every allocation of a write and its restyle failing in turn: the write answers -6 or succeeds,
// the heap stays sound, and once memory is back a write of the same element shows in the layout.
TEST_F(RestylePageTest, EachAllocationOfAWriteAndItsRestyleFailingInTurn) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:30px; color: red\"></div>"
                   "<div id=b>x</div></body>"));
  const ArenaHandle a = ById("a");
  Mem_SetDebugFailAt(1 << 30, 0);
  ASSERT_EQ(Write(a, CSS_REC_HEIGHT, "31px"), 0);
  int32_t level = 0;
  ASSERT_EQ(Hdoc_RunPendingRestyle(Observer(), &level), 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; n++) {
    const char* values[] = {"40px", "41px"};
    Mem_SetDebugFailAt(n, 0);
    const int32_t written = Write(a, CSS_REC_HEIGHT, values[n & 1]);
    const int32_t restyled = Hdoc_RunPendingRestyle(Observer(), &level);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(written == 0 || written == -6) << n << ": " << written;
    EXPECT_TRUE(restyled == 0 || restyled == -6) << n << ": " << restyled;
    const char* reason = nullptr;
    ASSERT_EQ(Mem_CheckHeap(&reason), 1) << n << ": " << (reason ? reason : "");
  }
  ASSERT_EQ(Write(a, CSS_REC_HEIGHT, "50px"), 0);
  ASSERT_EQ(Hdoc_RunPendingRestyle(Observer(), &level), 0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ElementRect(a).height, 50);
}

}  // namespace
