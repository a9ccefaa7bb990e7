/*
 * Checks the list of widget view entries: adding keeps the order, lookup goes by view, and removal
 * goes by the node handle that adding stores in the entry. The fixture sets up an empty list and
 * three unlisted entries with distinct views, so a test adds what it needs itself. The list only
 * refers to its entries; the fixture owns them and still reads them after removal.
 */
#include "shell/widget_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Made-up addresses used only as lookup keys, never to be dereferenced: View(1) to View(3) are 64,
// 128 and 192, distinct and non-null.
WindowRecord* View(uintptr_t n) { return reinterpret_cast<WindowRecord*>(n * 64); }

class WidgetListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(List_InitWords(&list_), 1);
    for (uintptr_t n = 1; n <= 3; ++n) {
      WidgetViewEntry* entry = App_NewWidgetViewEntry();
      ASSERT_NE(entry, nullptr);
      entry->view = View(n);
      entries_.push_back(entry);
    }
  }
  void TearDown() override {
    // Destroying the pool leaves the entries alive, so each is freed once below, whether it was
    // listed or not.
    Arena_DestroyPool(&list_);
    for (WidgetViewEntry* entry : entries_) App_FreeWidgetViewEntry(entry);
  }
  std::vector<WidgetViewEntry*> Listed() {
    std::vector<WidgetViewEntry*> out;
    for (int32_t i = 0; i < App_WidgetListCount(&list_); ++i) out.push_back(App_WidgetListGet(&list_, i));
    return out;
  }
  HandleList list_{};
  std::vector<WidgetViewEntry*> entries_;
};

TEST_F(WidgetListTest, EntriesInOrderFoundByViewAndRemovedByNode) {
  for (WidgetViewEntry* entry : entries_) {
    EXPECT_EQ(App_WidgetListAdd(&list_, entry), 1);
    EXPECT_NE(entry->node, 0u);
  }
  EXPECT_EQ(Listed(), entries_);
  // Three entries make 0 to 2 the valid indexes, so 3 is the first past the end.
  EXPECT_EQ(App_WidgetListGet(&list_, 3), nullptr);
  EXPECT_EQ(App_WidgetListGet(&list_, -1), nullptr);
  EXPECT_EQ(App_WidgetListFind(&list_, View(2)), entries_[1]);
  EXPECT_EQ(App_WidgetListFind(&list_, View(9)), nullptr);

  const ArenaHandle middle = entries_[1]->node;
  App_WidgetListRemove(&list_, middle);
  EXPECT_EQ(Listed(), (std::vector<WidgetViewEntry*>{entries_[0], entries_[2]}));
  EXPECT_EQ(App_WidgetListFind(&list_, View(2)), nullptr);
  // A node removed already, or one of another list, changes nothing.
  App_WidgetListRemove(&list_, middle);
  HandleList other{};
  ASSERT_EQ(List_InitWords(&other), 1);
  WidgetViewEntry stranger{};
  ASSERT_EQ(App_WidgetListAdd(&other, &stranger), 1);
  App_WidgetListRemove(&list_, stranger.node + 0x100000);
  EXPECT_EQ(App_WidgetListCount(&list_), 2);
  // The stranger is a stack object, so destroying a pool must not free listed entries.
  Arena_DestroyPool(&other);

  App_WidgetListRemove(&list_, entries_[0]->node);
  App_WidgetListRemove(&list_, entries_[2]->node);
  EXPECT_EQ(App_WidgetListCount(&list_), 0);
  EXPECT_EQ(App_WidgetListFind(&list_, View(1)), nullptr);
  App_WidgetListRemove(&list_, entries_[0]->node);  // an empty list
}

TEST_F(WidgetListTest, NoListOrNoEntry) {
  EXPECT_EQ(App_WidgetListAdd(nullptr, entries_[0]), 0);
  EXPECT_EQ(App_WidgetListAdd(&list_, nullptr), 0);
  EXPECT_EQ(App_WidgetListCount(nullptr), 0);
  EXPECT_EQ(App_WidgetListFind(nullptr, View(1)), nullptr);
  EXPECT_EQ(App_WidgetListGet(nullptr, 0), nullptr);
  App_WidgetListRemove(nullptr, 1);
  EXPECT_EQ(App_WidgetListCount(&list_), 0);
}

}  // namespace
