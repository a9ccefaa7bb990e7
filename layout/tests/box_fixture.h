// A layout context over the recording fake, with the tree checker run after every test.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "layout/box_insert.h"
#include "layout/tests/box_dump.h"
#include "layout/tests/fake_services.h"
#include "style/style_record.h"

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
    if (ownStyles_) Sty_FreeStore(&styles_);
  }
  // Gives the node a computed style made by the putter; the fixture's own store serves the
  // context's styles unless the test installed a store first.
  void SetStyle(ArenaHandle node, const std::function<void(StyleBuilder*)>& put) {
    if (!ctx_.styles) {
      ASSERT_EQ(Sty_InitStore(&styles_, nullptr, &STYLE_BUILTIN_DEFAULTS), 1);
      ctx_.styles = &styles_;
      ownStyles_ = true;
    }
    ArenaHandle record = 0;
    StyleBuilder b;
    ASSERT_EQ(Sty_BeginBuild(&b, ctx_.styles, &record, nullptr, 0), 1);
    put(&b);
    ASSERT_EQ(Sty_EndBuild(&b), 1);
    ArenaHandle old = As<ElementNodeBox>(node)->computed;
    Sty_ReleaseRecord(&old, ctx_.styles);
    As<ElementNodeBox>(node)->computed = record;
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

  StyleStore styles_{};
  bool ownStyles_ = false;
  LayoutConfig config_{};
  LayoutContext ctx_{};
};
