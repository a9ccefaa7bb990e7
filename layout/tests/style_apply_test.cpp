// Applying a changed declared style: what each change level does to the boxes and the view, the
// result that tells a cursor-only restyle from a failure, and the restyle by formatting kind.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "layout/restyle/style_apply.h"
#include "layout/tests/box_fixture.h"
#include "style/style_change.h"
#include "style/style_record.h"

namespace {

std::vector<std::string>& ViewCalls() {
  static std::vector<std::string> calls;
  return calls;
}

int32_t GetBoxRect(FrameRecord*, ArenaHandle, Rect* out) {
  ViewCalls().push_back("rect");
  Gfx_RectSet(out, 10, 20, 30, 40);
  return 1;
}
void BeginPaint(FrameRecord*, const Rect*) { ViewCalls().push_back("begin"); }
void EndPaint(FrameRecord*) { ViewCalls().push_back("end"); }
void ResetDocument(FrameRecord*) { ViewCalls().push_back("reset"); }
void Invalidate(FrameRecord*, const Rect* r) { ViewCalls().push_back(r ? "invalidate rect" : "invalidate all"); }
void UpdateV(FrameRecord*, int32_t) { ViewCalls().push_back("vscroll"); }
void UpdateH(FrameRecord*, int32_t) { ViewCalls().push_back("hscroll"); }
void ChildFrames(FrameRecord*) { ViewCalls().push_back("children"); }
void Marquees(FrameRecord*) { ViewCalls().push_back("marquees"); }

const RestyleViewOps kOps = {
    .getBoxRect = GetBoxRect, .getClientRect = nullptr, .beginPaint = BeginPaint, .endPaint = EndPaint,
    .invalidate = Invalidate, .updateVScrollbar = UpdateV, .updateHScrollbar = UpdateH,
    .updateChildFrames = ChildFrames, .clampScrollPos = nullptr, .runDeferredRelayout = nullptr,
    .resetDocument = ResetDocument, .revealPendingTarget = nullptr, .updateBlinkRects = nullptr,
    .resetAllMarquees = Marquees, .restartBlinking = nullptr, .releaseBlinkRecord = nullptr,
    .updateMarquee = nullptr, .zoomFactor = nullptr, .observerTakesRebuild = nullptr,
};

class StyleApplyTest : public BoxTreeTest {
 protected:
  void SetUp() override {
    BoxTreeTest::SetUp();
    ASSERT_EQ(Sty_InitStore(&store_, nullptr, &STYLE_BUILTIN_DEFAULTS), 1);
    ctx_.styles = &store_;
    Sty_SetRestyleViewOps(&kOps);
    ViewCalls().clear();
  }
  void TearDown() override {
    for (ArenaHandle& h : records_) Sty_ReleaseRecord(&h, &store_);
    for (ArenaHandle node : nodes_) {
      ElementNodeBox* n = As<ElementNodeBox>(node);
      ArenaHandle specified = n->specified;
      n->specified = 0;
      Sty_ReleaseRecord(&specified, &store_);
    }
    Sty_SetRestyleViewOps(nullptr);
    BoxTreeTest::TearDown();
    Sty_FreeStore(&store_);
  }

  // A declared style made by the putter.
  ArenaHandle* Record(const std::function<void(StyleBuilder*)>& put) {
    records_.push_back(0);
    StyleBuilder b;
    EXPECT_EQ(Sty_BeginBuild(&b, &store_, &records_.back(), nullptr, 4), 1);
    put(&b);
    EXPECT_EQ(Sty_EndBuild(&b), 1);
    return &records_.back();
  }
  // An element node of the formatting kind holding the style.
  ArenaHandle StyledNode(ArenaHandle* style, int32_t kind = 2) {
    const ArenaHandle node = Node();
    nodes_.push_back(node);
    As<ElementNodeBox>(node)->formatKind = static_cast<uint8_t>(kind);
    ArenaHandle copy = 0;
    EXPECT_EQ(Sty_AssignRecord(&copy, style, &store_), 1);
    As<ElementNodeBox>(node)->specified = copy;
    return node;
  }

  StyleStore store_{};
  std::deque<ArenaHandle> records_;  // stable addresses: slots are handed out
  std::vector<ArenaHandle> nodes_;
};

using style_compute_Apply = StyleApplyTest;

void Keyword(StyleBuilder* b, int32_t property, int32_t code) { Sty_AddKeyword(b, property, 0, code); }
void Px(StyleBuilder* b, int32_t property, int32_t value) {
  Sty_AddValueWord(b, property, static_cast<int32_t>(STYLE_UNIT_PX), CSS_NO_KEYWORD, value);
}

struct ApplyCase {
  const char* name;
  std::function<void(StyleBuilder*)> before, after;
  int32_t paintNow;
  int32_t result;
  bool restyled;                     // Bfmt_ResolveStyle ran
  std::vector<std::string> view;     // the view calls, in order
  bool relayout;                     // the layout marks were cleared
};

TEST_F(style_compute_Apply, ChangeLevels) {
  const ApplyCase cases[] = {
      {"nothing", [](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 0); },
       [](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 0); }, 1, STYLE_APPLY_DONE, false, {}, false},
      {"cursor only", [](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 0); },
       [](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 14); }, 1, STYLE_APPLY_RESTYLED_ONLY, true, {}, false},
      {"color", [](StyleBuilder* b) { Sty_AddColorValue(b, STYLE_PROP_COLOR, 0, CSS_NO_KEYWORD, 0xFF0000); },
       [](StyleBuilder* b) { Sty_AddColorValue(b, STYLE_PROP_COLOR, 0, CSS_NO_KEYWORD, 0x00FF00); }, 1,
       STYLE_APPLY_DONE, true, {"reset", "rect", "begin", "end"}, false},
      {"color, painting later", [](StyleBuilder* b) { Sty_AddColorValue(b, STYLE_PROP_COLOR, 0, CSS_NO_KEYWORD, 1); },
       [](StyleBuilder* b) { Sty_AddColorValue(b, STYLE_PROP_COLOR, 0, CSS_NO_KEYWORD, 2); }, 0, STYLE_APPLY_DONE,
       true, {"reset"}, false},
      {"left of a relative box",
       [](StyleBuilder* b) {
         Keyword(b, STYLE_PROP_POSITION, CSS_KW_RELATIVE);
         Px(b, STYLE_PROP_LEFT, 1);
       },
       [](StyleBuilder* b) {
         Keyword(b, STYLE_PROP_POSITION, CSS_KW_RELATIVE);
         Px(b, STYLE_PROP_LEFT, 9);
       },
       1, STYLE_APPLY_DONE, true, {"rect", "reset", "begin", "marquees", "rect", "begin", "end"}, false},
      {"display", [](StyleBuilder* b) { Keyword(b, STYLE_PROP_DISPLAY, 17); },
       [](StyleBuilder* b) { Keyword(b, STYLE_PROP_DISPLAY, 63); }, 1, STYLE_APPLY_DONE, true, {}, true},
      {"display none on both sides", [](StyleBuilder* b) {
         Keyword(b, STYLE_PROP_DISPLAY, CSS_KW_NONE);
         Px(b, STYLE_PROP_WIDTH, 1);
       },
       [](StyleBuilder* b) {
         Keyword(b, STYLE_PROP_DISPLAY, CSS_KW_NONE);
         Px(b, STYLE_PROP_WIDTH, 2);
       },
       1, STYLE_APPLY_DONE, false, {}, false},
  };
  for (const ApplyCase& c : cases) {
    Fake_Reset();
    ViewCalls().clear();
    const ArenaHandle node = StyledNode(Record(c.before));
    ArenaHandle* after = Record(c.after);
    EXPECT_EQ(Sty_ApplyElementStyle(&ctx_, node, after, c.paintNow), c.result) << c.name;
    EXPECT_EQ(As<ElementNodeBox>(node)->specified, *after) << c.name;
    EXPECT_EQ(Fake().Count("Bfmt_ResolveStyle") > 0, c.restyled) << c.name;
    EXPECT_EQ(ViewCalls(), c.view) << c.name;
    EXPECT_EQ(Fake().Count("Box_ClearLayoutDone") > 0, c.relayout) << c.name;
    EXPECT_EQ(ctx_.flags & (LAYOUT_REPAINT_RESTYLE | LAYOUT_GEOMETRY_RESTYLE), 0u) << c.name;
  }
}

// A failing restyle answers 0, which a cursor-only change never does; the new style stays.
TEST_F(style_compute_Apply, FailureIsNotACursorChange) {
  for (int32_t cursorOnly : {1, 0}) {
    Fake_Reset();
    Fake().failResolve = 1;
    const ArenaHandle node = StyledNode(Record([](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 0); }));
    ArenaHandle* after = Record([&](StyleBuilder* b) {
      Keyword(b, STYLE_PROP_CURSOR, 14);
      if (!cursorOnly) Keyword(b, STYLE_PROP_DISPLAY, 17);
    });
    EXPECT_EQ(Sty_ApplyElementStyle(&ctx_, node, after, 1), STYLE_APPLY_FAILED) << cursorOnly;
    EXPECT_EQ(As<ElementNodeBox>(node)->specified, *after);
  }
  // The level 2 path with a changed scroll extent updates the bars and the whole view.
  Fake_Reset();
  Fake().scrollExtentChanged = 1;
  ViewCalls().clear();
  const ArenaHandle node = StyledNode(Record([](StyleBuilder* b) {
    Keyword(b, STYLE_PROP_POSITION, CSS_KW_RELATIVE);
    Px(b, STYLE_PROP_TOP, 1);
  }));
  ArenaHandle* after = Record([](StyleBuilder* b) {
    Keyword(b, STYLE_PROP_POSITION, CSS_KW_RELATIVE);
    Px(b, STYLE_PROP_TOP, 4);
  });
  EXPECT_EQ(Sty_ApplyElementStyle(&ctx_, node, after, 1), STYLE_APPLY_DONE);
  EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"rect", "reset", "marquees", "hscroll", "vscroll",
                                                    "invalidate all", "children"}));
}

// The restyle of a node follows its formatting kind; nodes of the subtree follow in order.
TEST_F(style_compute_Apply, RestyleByFormattingKind) {
  struct Case {
    int32_t kind;
    std::vector<std::string> calls;
  } cases[] = {
      {6, {"Bfmt_ResolveStyle", "Bfmt_ComputeInlineGroups", "Bfmt_FinishInline"}},
      {7, {"Bfmt_ResolveStyle", "Bfmt_ComputeImageGroups", "Bfmt_FinishImage"}},
      {20, {"Bfmt_ResolveStyle"}},
      {23, {}},
      {49, {"Bfmt_ResolveStyle", "Bfmt_ComputeLineBreakGroups"}},
  };
  for (const Case& c : cases) {
    Fake_Reset();
    const ArenaHandle node = StyledNode(Record([](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 0); }), c.kind);
    EXPECT_EQ(Sty_RestyleNode(&ctx_, node), 1) << c.kind;
    std::vector<std::string> calls;
    for (const std::string& call : Fake().calls)
      if (call.rfind("Bfmt_", 0) == 0) calls.push_back(call);
    EXPECT_EQ(calls, c.calls) << c.kind;
  }
  Fake_Reset();
  const ArenaHandle parent = StyledNode(Record([](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 0); }), 6);
  const ArenaHandle child = Node(parent);
  As<ElementNodeBox>(child)->formatKind = 49;
  int32_t blink = -1;
  EXPECT_EQ(Sty_RestyleSubtree(&ctx_, parent, &blink), 1);
  EXPECT_EQ(blink, 0);
  EXPECT_EQ(Fake().Count("Bfmt_ComputeLineBreakGroups"), 1);
  EXPECT_EQ(Fake().Count("Bfmt_FinishInline"), 1);
}

}  // namespace

namespace {

// Every allocation of a restyle failing in turn (building the new declared style, then applying
// it): the result is a failure or the full one, and the node holds either style, never a freed one.
TEST_F(style_compute_Apply, FailingAllocations) {
  auto before = [](StyleBuilder* b) { Sty_AddColorValue(b, STYLE_PROP_COLOR, 0, CSS_NO_KEYWORD, 1); };
  auto after = [](StyleBuilder* b) {
    Sty_AddColorValue(b, STYLE_PROP_COLOR, 0, CSS_NO_KEYWORD, 2);
    Keyword(b, STYLE_PROP_DISPLAY, 17);
    Px(b, STYLE_PROP_MARGIN_TOP, 3);
  };
  // A restyle: the new declared style is built, then applied.
  auto restyle = [&](ArenaHandle node, ArenaHandle* slot) {
    StyleBuilder b;
    if (!Sty_BeginBuild(&b, &store_, slot, nullptr, 4)) return -1;
    after(&b);
    if (!Sty_EndBuild(&b)) return -1;
    return Sty_ApplyElementStyle(&ctx_, node, slot, 1);
  };
  const ArenaHandle probe = StyledNode(Record(before));
  records_.push_back(0);
  const int32_t start = Mem_GetDebugAllocCalls();
  ASSERT_EQ(restyle(probe, &records_.back()), STYLE_APPLY_DONE);
  const int32_t calls = Mem_GetDebugAllocCalls() - start;
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls + 1; n++) {
    const ArenaHandle node = StyledNode(Record(before));
    const ArenaHandle old = As<ElementNodeBox>(node)->specified;
    records_.push_back(0);
    ArenaHandle* slot = &records_.back();
    Mem_SetDebugFailAt(n, 1);
    const int32_t result = restyle(node, slot);
    Mem_SetDebugFailAt(0, 0);
    const ArenaHandle now = As<ElementNodeBox>(node)->specified;
    EXPECT_TRUE(result == -1 || result == STYLE_APPLY_FAILED || result == STYLE_APPLY_DONE) << n;
    if (result == -1) {
      EXPECT_EQ(now, old) << n;  // nothing applied
    } else {
      EXPECT_EQ(now, *slot) << n;
    }
    EXPECT_GT(Sty_RecordReferences(&store_, now), 0u) << n;
  }
}

}  // namespace
