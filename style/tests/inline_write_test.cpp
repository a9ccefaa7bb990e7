// Script writes of one style property: the element's declarations merged with the new value and
// written out as the style attribute's text; the restyle they cause and its deferral.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "style/html_doc_restyle.h"
#include "style/tests/record_fixture.h"

namespace records {
namespace {

class InlineWriteTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    cssDoc_.mediaTypes = 1u << 7;  // screen
    cssDoc_.mediaGroups = Css_MediaMask(&settings_, cssDoc_.mediaTypes);
    Css_InitInlineStyleCache(&cache);
  }
  void TearDown() override {
    Css_DropInlineStyleCache(&parser_, &cache);
    RecordTest::TearDown();
  }
  // The text written, "<unchanged>" for a value the property does not take, or "<answer>".
  std::string Merge(ArenaHandle element, int32_t record, const char* value) {
    MemHandle text = nullptr;
    int32_t length = -1;
    const int32_t r = Css_MergeInlineProperty(&parser_, &cache, &record_, element, record, value,
                                              static_cast<int32_t>(std::strlen(value)), &text, &length);
    if (r == 1) return "<unchanged>";
    if (r != 0) return "<" + std::to_string(r) + ">";
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }
  CssInlineStyleCache cache{};
};

TEST_F(InlineWriteTest, MergesOneValueIntoTheDeclarations) {
  struct Case {
    const char* style;
    int32_t record;
    const char* value;
    const char* text;
  } cases[] = {
      {"", CSS_REC_COLOR, "red", "color: red; "},
      {"", CSS_REC_COLOR, "  red  ", "color: red; "},
      // A new value takes the place of the old one; an important one gives way to the script.
      {"color: blue; width: 3px", CSS_REC_COLOR, "red", "color: red; width: 3px; "},
      {"color: blue !important; width: 3px", CSS_REC_COLOR, "red", "color: red; width: 3px; "},
      {"width: 3px", CSS_REC_COLOR, "red", "width: 3px; color: red; "},
      // Empty values remove the property, a shorthand every member.
      {"color: blue; width: 3px", CSS_REC_COLOR, "", "width: 3px; "},
      {"margin: 1px", CSS_REC_MARGIN_TOP, "", "margin-right: 1px; margin-bottom: 1px; margin-left: 1px; "},
      {"margin: 1px; color: red", CSS_REC_MARGIN, "", "color: red; "},
      {"", CSS_REC_COLOR, "", ""},
      // Shorthands set their members.
      {"", CSS_REC_MARGIN, "1px 2px",
       "margin-top: 1px; margin-right: 2px; margin-bottom: 1px; margin-left: 2px; "},
      // What the property does not take changes nothing, text after a value included.
      {"color: red", CSS_REC_COLOR, "nonsense", "<unchanged>"},
      {"color: red", CSS_REC_COLOR, "blue; width: 1px", "<unchanged>"},
      {"color: red", CSS_REC_WIDTH, "10px 11px", "<unchanged>"},
      // Strings and addresses are quoted so that the text reads back the same.
      {"", CSS_REC_CONTENT, "'a b'", "content: \"a b\"; "},
      {"", CSS_REC_BACKGROUND_IMAGE, "url(\"a b).png\")", "background-image: url(\"http://h.test/d/a%20b).png\"); "},
  };
  record_.baseUrl = Atom_InternCStr("http://h.test/d/p.html");
  int32_t index = 0;
  for (const Case& c : cases) {
    Add("<p style=\"" + std::string(c.style) + "\"></p>");
    const ArenaHandle p = Find("p", index++);
    EXPECT_EQ(Merge(p, c.record, c.value), c.text) << c.style << " + " << c.value;
    EXPECT_EQ(parser_.store.flags & CSS_STORE_UNFILTERED, 0u);
    Css_DropInlineStyleCache(&parser_, &cache);
  }
  Atom_Release(record_.baseUrl);
  record_.baseUrl = nullptr;
}

// A run of writes to one element parses its attribute once: later writes build on the cache, and
// the store's order counter is left as it was.
TEST_F(InlineWriteTest, ARunOfWritesBuildsOnTheCache) {
  Add("<p style=\"color: blue\"></p><div style=\"width: 1px\"></div>");
  const ArenaHandle p = Find("p"), div = Find("div");
  parser_.orderCounter = 55;
  EXPECT_EQ(Merge(p, CSS_REC_WIDTH, "2px"), "color: blue; width: 2px; ");
  // The attribute still says "color: blue": the cache is what the next write builds on.
  EXPECT_EQ(Merge(p, CSS_REC_HEIGHT, "3px"), "color: blue; width: 2px; height: 3px; ");
  EXPECT_EQ(cache.element, p);
  EXPECT_EQ(parser_.orderCounter, 55);
  EXPECT_EQ(Merge(div, CSS_REC_COLOR, "red"), "width: 1px; color: red; ");
  EXPECT_EQ(cache.element, div);
}

// Without a document the write is refused; a change of the style attribute outside a write makes
// the cache forget the element, one during a write of the cached element keeps it.
TEST_F(InlineWriteTest, TheCacheForgetsAnElementWhoseAttributeChanged) {
  Add("<p style=\"color: blue\"></p>");
  const ArenaHandle p = Find("p");
  DocObserver none{};
  EXPECT_EQ(Elem_SetStyleProperty(&none, p, CSS_REC_COLOR, "red", 3, CHARSET_UTF_8, 0, nullptr), -10);
  HdocInlineStyleState* state = Hdoc_InlineStyleState(&observer_);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(Css_FillInlineStyleCache(&parser_, &state->cache, &record_, p), 0);
  state->flags |= HDOC_STYLE_WRITING;
  EXPECT_EQ(Hdoc_StyleAttributeChanged(&observer_, p, nullptr), 0);
  EXPECT_EQ(state->cache.element, p);
  state->flags = HDOC_STYLE_DEFERRED;
  EXPECT_EQ(Hdoc_StyleAttributeChanged(&observer_, p, nullptr), 0);
  EXPECT_EQ(state->cache.element, 0u);
  EXPECT_EQ(state->flags & HDOC_STYLE_DEFERRED, 0u);
  // A run leaving the document forgets the cached element when the run holds it.
  Add("<div><span style=\"width: 1px\"></span></div><em></em>");
  const ArenaHandle div = Find("div"), span = Find("span"), em = Find("em");
  ASSERT_EQ(Css_FillInlineStyleCache(&parser_, &state->cache, &record_, span), 0);
  Hdoc_ForgetInlineStyleInRun(&observer_, em, em);
  EXPECT_EQ(state->cache.element, span);
  Hdoc_ForgetInlineStyleInRun(&observer_, div, em);
  EXPECT_EQ(state->cache.element, 0u);
  // Restyling an element outside the document (none, or one made by a script and not inserted)
  // reports level 0 and touches no layout node.
  Add("<b style=\"color: red\">x</b>", T()->newNodes);
  const ArenaHandle detached = Tree_LastChild(T(), T()->newNodes);
  ASSERT_NE(detached, 0u);
  HdocLayoutOps layout = FakeLayout();
  layout.restyleElement = [](LayoutContext*, ArenaHandle, ArenaHandle*, int32_t, int32_t* level) {
    *level = 4;
    ADD_FAILURE() << "a node outside the document was restyled";
    return 1;
  };
  Hdoc_SetLayoutOps(&layout);
  for (const ArenaHandle element : {ArenaHandle{0}, detached}) {
    for (const int32_t subtree : {0, 1}) {
      int32_t level = -1;
      EXPECT_EQ(Elem_Restyle(&observer_, element, subtree, &level), 0);
      EXPECT_EQ(level, 0);
    }
  }
  Hdoc_SetLayoutOps(&FakeLayout());
  Hdoc_FreeInlineStyleState(&observer_);
  EXPECT_EQ(observer_.inlineStyle, nullptr);
}

}  // namespace
}  // namespace records
