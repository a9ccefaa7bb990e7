// A layout context over the recording fake, with the tree checker run after every test.
#pragma once

#include <gtest/gtest.h>

#include "layout/box_insert.h"
#include "layout/tests/box_dump.h"
#include "layout/tests/fake_services.h"

class BoxTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake_Reset();
    Box_InitLayoutConfig(&config_);
    Box_InitLayoutContext(&ctx_, &config_, nullptr);
    ASSERT_EQ(Box_InitLayout(&ctx_), 1);
  }
  void TearDown() override {
    EXPECT_EQ(Box_CheckTree(&ctx_), "");
    Box_FreeLayout(&ctx_);
  }
  ArenaHandle Parent(ArenaHandle box) { return Tree_GetNode(&ctx_.boxes, box)->parent; }
  ArenaHandle First(ArenaHandle box) { return Tree_GetNode(&ctx_.boxes, box)->firstChild; }
  ArenaHandle Next(ArenaHandle box) { return Tree_GetNode(&ctx_.boxes, box)->nextSibling; }
  template <typename T>
  T* As(ArenaHandle box) {
    return Box_As<T>(&ctx_, box);
  }
  // An element node appended under the parent node (the tree's root for 0).
  ArenaHandle Node(ArenaHandle parent = 0) {
    ArenaHandle slot = 0;
    EXPECT_EQ(Box_AddElementNode(&ctx_, parent ? parent : ctx_.boxes.root, 0, 0, 0, 0, &slot), 1);
    return slot;
  }

  LayoutConfig config_{};
  LayoutContext ctx_{};
};
