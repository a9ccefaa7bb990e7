#include "graphics/path.h"

#include <gtest/gtest.h>

#include "foundation/heap/mem.h"

namespace {

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Path_Init(&path_), 1); }
  void TearDown() override {
    Mem_SetDebugFailAt(0, 0);
    Path_Free(&path_);
  }
  PathRecord path_;
};

TEST_F(PathTest, BuilderAppendsAndKeepsItsRange) {
  PathRange first, second;
  PathBuilder b;
  Path_BuilderInit(&b, &path_, &first);
  EXPECT_EQ(first.first, -1);
  EXPECT_EQ(first.count, -1);
  // A word before any command of this builder is refused and marks the builder failed.
  EXPECT_EQ(Path_AddWord(&b, 5), -8);
  EXPECT_EQ(b.error, 1u);
  Path_BuilderEnd(&b);
  EXPECT_EQ(first.first, 0);
  EXPECT_EQ(first.count, -1);

  Path_BuilderInit(&b, &path_, &first);
  ASSERT_EQ(Path_AddCommand(&b, PATH_CMD_MOVETO, 0), 0);
  ASSERT_EQ(Path_AddIntPoint(&b, 3, -2), 0);
  ASSERT_EQ(Path_AddCommand(&b, PATH_CMD_LINETO, 0), 0);
  ASSERT_EQ(Path_AddPoint(&b, FxPoint{7, 8}), 0);
  Path_BuilderSync(&b);
  EXPECT_EQ(first.first, 0);
  EXPECT_EQ(first.count, 2);

  // A second builder on the same path covers only its own commands, and refuses words until it has
  // appended one, though the path already has commands.
  PathBuilder b2;
  Path_BuilderInit(&b2, &path_, &second);
  EXPECT_EQ(Path_AddWord(&b2, 1), -8);
  b2.error = 0;
  ASSERT_EQ(Path_AddCommand(&b2, PATH_CMD_CLOSE, 0), 0);
  ASSERT_EQ(Path_GrowLast(&b2, 4), 0);
  ASSERT_EQ(Path_ShrinkLast(&b2, 3), 0);
  Path_BuilderEnd(&b2);
  EXPECT_EQ(second.first, 2);
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(Path_WordCount(&path_), 5);

  const PathCommand* c = Path_CommandAt(&path_, 0);
  EXPECT_EQ(c->count, 2u);
  EXPECT_EQ(Path_WordsOf(&path_, c)[0], 3 << 8);
  EXPECT_EQ(Path_WordsOf(&path_, c)[1], -2 << 8);
  EXPECT_EQ(Path_CommandAt(&path_, 1)->first, 2u);
  EXPECT_EQ(Path_CommandAt(&path_, 2)->count, 1u);

  int32_t* words;
  int32_t count;
  ASSERT_EQ(Path_LockLastCoords(&b, &words, &count), 0);
  EXPECT_EQ(count, 1);
  Path_UnlockCoords(&b);
}

TEST_F(PathTest, ReserveGivesBackWhatWasNotWritten) {
  PathRange range;
  PathBuilder b;
  Path_BuilderInit(&b, &path_, &range);
  PathReserve reserve;
  EXPECT_EQ(Path_Reserve(&b, &reserve, 8), 0);  // no command yet
  ASSERT_EQ(Path_AddCommand(&b, PATH_CMD_SUBPATH, 0), 0);
  ASSERT_EQ(Path_AddWord(&b, 1), 0);
  ASSERT_EQ(Path_Reserve(&b, &reserve, 8), 1);
  Path_ReserveWrite(&reserve, 2);
  Path_ReserveWrite(&reserve, 3);
  Path_Commit(&b, &reserve);
  EXPECT_EQ(Path_CommandAt(&path_, 0)->count, 3u);
  EXPECT_EQ(Path_WordCount(&path_), 3);
  EXPECT_EQ(Path_WordsOf(&path_, Path_CommandAt(&path_, 0))[2], 3);
  // A reservation past what 32-bit word counts can hold fails without touching the path.
  EXPECT_EQ(Path_Reserve(&b, &reserve, int64_t{1} << 33), 0);
  EXPECT_EQ(Path_WordCount(&path_), 3);
  ASSERT_EQ(Path_AddWord(&b, 4), 0);
}

TEST_F(PathTest, OutOfMemoryFailsTheBuilder) {
  PathRange range;
  PathBuilder b;
  Path_BuilderInit(&b, &path_, &range);
  Mem_SetDebugFailAt(1, 1);
  EXPECT_EQ(Path_AddCommand(&b, PATH_CMD_MOVETO, 0), -6);
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Path_AddCommand(&b, PATH_CMD_MOVETO, 0), 0);
  Mem_SetDebugFailAt(1, 1);
  EXPECT_EQ(Path_AddWord(&b, 1), -6);
  EXPECT_EQ(Path_GrowLast(&b, 100), -6);
  Mem_SetDebugFailAt(0, 0);
  Path_BuilderEnd(&b);
  EXPECT_EQ(range.first, 0);
  EXPECT_EQ(range.count, -1);
}

TEST_F(PathTest, IteratorWalksItsRangeOnly) {
  PathRange all;
  PathBuilder b;
  Path_BuilderInit(&b, &path_, &all);
  for (uint16_t k = 0; k < 5; ++k) {
    ASSERT_EQ(Path_AddCommand(&b, k, 0), 0);
    ASSERT_EQ(Path_AddWord(&b, k * 10), 0);
  }
  Path_BuilderEnd(&b);

  struct Case {
    PathRange range;
    std::vector<uint16_t> kinds;
  };
  const Case cases[] = {
      {{0, 5}, {0, 1, 2, 3, 4}},
      {{2, 2}, {2, 3}},
      {{3, 9}, {3, 4}},  // clipped to the path
      {{-1, -1}, {}},
      {{0, -1}, {}},
      {{1, 0}, {}},
  };
  for (const Case& c : cases) {
    PathRange range = c.range;
    PathIterator it;
    Path_IterInit(&it, &path_, &range);
    std::vector<uint16_t> kinds;
    while (Path_IterNext(&it)) {
      kinds.push_back(Path_IterCommand(&it)->kind);
      EXPECT_EQ(Path_IterWords(&it)[0], Path_IterCommand(&it)->kind * 10);
    }
    EXPECT_EQ(it.commands, nullptr);
    Path_IterDone(&it);
    EXPECT_EQ(kinds, c.kinds) << c.range.first << " " << c.range.count;
  }

  // A copy starts at the other's current command.
  PathIterator it, copy;
  Path_IterInit(&it, &path_, &all);
  Path_IterNext(&it);
  Path_IterNext(&it);
  Path_IterCopy(&copy, &it);
  ASSERT_EQ(Path_IterNext(&copy), 1);
  EXPECT_EQ(Path_IterCommand(&copy)->kind, 2);
  Path_IterDone(&copy);
  Path_IterDone(&it);
}

TEST_F(PathTest, CopyRangeAppendsCommandsAndWords) {
  PathRange range;
  PathBuilder b;
  Path_BuilderInit(&b, &path_, &range);
  ASSERT_EQ(Path_AddCommand(&b, PATH_CMD_MOVETO, 0), 0);
  ASSERT_EQ(Path_AddIntPoint(&b, 1, 2), 0);
  ASSERT_EQ(Path_AddCommand(&b, PATH_CMD_CLOSE, 0), 0);
  ASSERT_EQ(Path_AddCommand(&b, PATH_CMD_LINETO, 0), 0);
  ASSERT_EQ(Path_AddIntPoint(&b, 3, 4), 0);
  Path_BuilderEnd(&b);

  PathRecord other;
  ASSERT_EQ(Path_Init(&other), 1);
  PathRange copied;
  const PathRange tail{1, 2};
  ASSERT_EQ(Path_CopyRange(&path_, &tail, &other, &copied), 0);
  EXPECT_EQ(copied.first, 0);
  EXPECT_EQ(copied.count, 2);
  EXPECT_EQ(Path_CommandAt(&other, 0)->kind, PATH_CMD_CLOSE);
  EXPECT_EQ(Path_CommandAt(&other, 1)->first, 0u);
  EXPECT_EQ(Path_WordsOf(&other, Path_CommandAt(&other, 1))[1], 4 << 8);
  ASSERT_EQ(Path_CopyRange(&path_, &range, &other, &copied), 0);
  EXPECT_EQ(copied.first, 2);
  EXPECT_EQ(copied.count, 3);
  EXPECT_EQ(Path_WordCount(&other), 6);
  Path_Free(&other);
}

}  // namespace
