// A box tree over the recording fake whose frame answers the sizing settings of Facts().
#pragma once

#include <ostream>

#include "layout/box_sides.h"
#include "layout/tests/box_fixture.h"
#include "layout/tests/style_snippet.h"

class SizingTest : public BoxTreeTest {
 protected:
  static LayoutSizingFacts& Facts() {
    static LayoutSizingFacts facts;
    return facts;
  }
  static void Describe(FrameRecord*, LayoutFrameFacts* out) { out->sizing = Facts(); }
  void SetUp() override {
    Facts() = {};
    static const LayoutFrameOps ops = {.describe = Describe, .ensureBlink = nullptr, .scaleByZoom = nullptr, .marqueeRecord = nullptr, .marqueeItem = nullptr, .addFixedLayer = nullptr};
    Box_SetFrameOps(&ops);
    BoxTreeTest::SetUp();
    ctx_.frame = reinterpret_cast<FrameRecord*>(&frameToken_);
  }
  void TearDown() override {
    ctx_.frame = nullptr;
    BoxTreeTest::TearDown();
    Box_SetFrameOps(nullptr);
  }
  // The style of the snippet (the test fails when it cannot be read).
  const StyleReader* Style(const std::string& declarations) {
    EXPECT_EQ(snippet_.Build(declarations), "") << declarations;
    return snippet_.Reader();
  }
  StyleSnippet snippet_;
  int32_t frameToken_ = 0;
};

inline bool operator==(const BoxSides& a, const BoxSides& b) {
  return a.top == b.top && a.right == b.right && a.bottom == b.bottom && a.left == b.left;
}
inline std::ostream& operator<<(std::ostream& os, const BoxSides& s) {
  return os << "{" << s.top << "," << s.right << "," << s.bottom << "," << s.left << "}";
}
