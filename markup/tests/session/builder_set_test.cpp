// The builder set's record and its table of eight handlers by id.
#include "markup/html/builder_set.h"

#include <gtest/gtest.h>

#include "markup/html/html_builder.h"

namespace {

TEST(BuilderSet, TheRecordNamesTheMultipartSlotsAndAFreeTable) {
  DocKindHandler set;
  CdataTemplate config{};
  int32_t budget = 20, group = 1;
  Html_InitBuilderSet(&set, nullptr, &config, nullptr, nullptr, &budget, nullptr, &group);
  EXPECT_EQ(set.start, &Html_MultipartStart);
  EXPECT_EQ(set.step, &Html_MultipartStep);
  EXPECT_EQ(set.finish, &Html_MultipartFinish);
  EXPECT_EQ(set.abort, &Html_MultipartStop);
  EXPECT_EQ(set.reset, &Html_MultipartStop);
  EXPECT_EQ(set.initSession, &Html_InitSession);
  EXPECT_EQ(set.write, nullptr);
  EXPECT_EQ(set.createElement, nullptr);
  EXPECT_EQ(set.configTemplate, &config);
  EXPECT_EQ(set.stepBudget, &budget);
  EXPECT_EQ(set.charsetDefaultCell, &group);
  EXPECT_EQ(set.options, 0);
  int32_t index = 7;
  EXPECT_EQ(Html_FindBuilderSlot(&set, 10, &index), nullptr);
  EXPECT_EQ(index, 0);
}

// Registration fills pairs in order, replaces a registered id in place (reporting what it held),
// keeps the largest size, refuses id -1 and a new id in a full table.
TEST(BuilderSet, RegistrationByIdAndTheLargestSize) {
  DocKindHandler set;
  Html_InitBuilderSet(&set, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  DocKindHandler handlers[10];
  struct Case {
    int32_t id;
    int32_t handler;  // index into handlers
    int32_t size;
    int32_t result;
    int32_t previous;  // index into handlers, -1 none
    intptr_t largest;
  } cases[] = {
      {10, 0, 1024, 1, -1, 1024}, {12, 1, 576, 1, -1, 1024}, {10, 2, 2000, 1, 0, 2000}, {-1, 3, 9000, 0, -1, 2000},
      {1, 3, 8, 1, -1, 2000},     {2, 4, 8, 1, -1, 2000},    {3, 5, 8, 1, -1, 2000},   {4, 6, 8, 1, -1, 2000},
      {5, 7, 8, 1, -1, 2000},     {6, 8, 8, 1, -1, 2000},    {7, 9, 9000, 0, -1, 2000}, {12, 9, 4, 1, 1, 2000},
  };
  for (const Case& c : cases) {
    DocKindHandler* previous = &set;
    EXPECT_EQ(Html_AddBuilderSlot(&set, c.id, &handlers[c.handler], c.size, &previous), c.result) << c.id;
    if (c.result) {
      EXPECT_EQ(previous, c.previous < 0 ? nullptr : &handlers[c.previous]) << c.id;
    }
    EXPECT_EQ(set.options, c.largest) << c.id;
  }
  const struct {
    int32_t id;
    int32_t handler, index;
  } finds[] = {{10, 2, 0}, {12, 9, 1}, {6, 8, 7}, {7, -1, -1}, {-1, -1, -1}};
  for (const auto& f : finds) {
    int32_t index = 99;
    EXPECT_EQ(Html_FindBuilderSlot(&set, f.id, &index), f.handler < 0 ? nullptr : &handlers[f.handler]) << f.id;
    EXPECT_EQ(index, f.index) << f.id;
  }
}

}  // namespace
