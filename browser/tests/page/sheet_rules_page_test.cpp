// The item store's rule store over a laid-out page's sheets: the matched rules of an element and a
// cascade walk over them, and the declarations copied into a style builder.
#include <gtest/gtest.h>

#include "browser/sheet_entries.h"
#include "browser/tests/page/frame_page_fixture.h"

namespace {

using SheetRulesPageTest = FramePageTest;

TEST_F(SheetRulesPageTest, AnElementsMatchedRulesComeFromTheDocumentsSheets) {
  ASSERT_TRUE(Show("<!DOCTYPE html><style>p{color:red} .x{margin:0} i{color:blue}</style>"
                   "<p id=p class=x>t</p><div id=d>u</div>"));
  DocItemStore* store = Top()->itemStore;
  DocTree* tree = &Top()->docSet.current->tree;
  struct Case {
    const char* id;
    int32_t items;  // matched declarations
  } cases[] = {{"p", 5} /* the colour and the four margins */, {"d", 0}};
  for (const Case& c : cases) {
    const ArenaHandle element = ById(c.id);
    ASSERT_NE(element, 0u);
    ArenaHandle list = 0;
    ASSERT_EQ(Sub_CollectElementRules(store, tree, element, Doc_ElementPayload(tree, element)->firstChunk, &list), 1);
    int32_t items = 0;
    if (list != 0) {
      CssCascadeWalker walker;
      ASSERT_EQ(Sub_OpenRuleWalker(store, list, 0, &walker), 1);
      while (Sty_NextItem(&walker)) ++items;
      Sub_CloseRuleWalker(store, &walker);
    }
    EXPECT_EQ(items, c.items) << c.id;
  }
}

}  // namespace
