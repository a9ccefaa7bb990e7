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
#include "style/style_getters.h"
#include "style/style_record.h"

namespace {

// The view hooks are plain functions without a place for test state, so they log into this static
// list. It outlives a single test, which is why SetUp and the individual cases clear it.
std::vector<std::string>& ViewCalls() {
  static std::vector<std::string> calls;
  return calls;
}

// Answers success with a fixed rectangle, so code that needs a box's rectangle before painting can
// go on.
int32_t GetBoxRect(FrameRecord*, ArenaHandle, Rect* out) {
  ViewCalls().push_back("rect");
  Gfx_RectSet(out, 10, 20, 30, 40);
  return 1;
}
void BeginPaint(FrameRecord*, const Rect*) { ViewCalls().push_back("begin"); }
void EndPaint(FrameRecord*) { ViewCalls().push_back("end"); }
void ResetDocument(FrameRecord*) { ViewCalls().push_back("reset"); }
// The log tells a null rectangle, meaning the whole view, from a partial one.
void Invalidate(FrameRecord*, const Rect* r) { ViewCalls().push_back(r ? "invalidate rect" : "invalidate all"); }
void UpdateV(FrameRecord*, int32_t) { ViewCalls().push_back("vscroll"); }
void UpdateH(FrameRecord*, int32_t) { ViewCalls().push_back("hscroll"); }
void ChildFrames(FrameRecord*) { ViewCalls().push_back("children"); }
void Marquees(FrameRecord*) { ViewCalls().push_back("marquees"); }

// Hooks without a function here leave no trace in the log. The form control test copies this table
// and fills in the two control hooks.
const RestyleViewOps kOps = {
    .getBoxRect = GetBoxRect, .getClientRect = nullptr, .beginPaint = BeginPaint, .endPaint = EndPaint,
    .invalidate = Invalidate, .updateVScrollbar = UpdateV, .updateHScrollbar = UpdateH,
    .updateChildFrames = ChildFrames, .clampScrollPos = nullptr, .runDeferredRelayout = nullptr,
    .resetDocument = ResetDocument, .revealPendingTarget = nullptr, .updateBlinkRects = nullptr,
    .resetAllMarquees = Marquees, .restartBlinking = nullptr, .releaseBlinkRecord = nullptr,
    .updateMarquee = nullptr, .zoomFactor = nullptr, .observerTakesRebuild = nullptr, .controlStyle = nullptr,
    .updateControl = nullptr,
};

// Runs the real style store and the real change detection against the recording fake for the
// formatting calls. Records and nodes are remembered, so that TearDown can give back each
// reference to a style record.
class StyleApplyTest : public BoxTreeTest {
 protected:
  void SetUp() override {
    BoxTreeTest::SetUp();
    ASSERT_EQ(Sty_InitStore(&store_, nullptr, &STYLE_BUILTIN_DEFAULTS), 1);
    ctx_.styles = &store_;
    Sty_SetRestyleViewOps(&kOps);
    ViewCalls().clear();
  }
  // Releases the test's own references, then those of the nodes. This has to happen before the
  // base class takes the box tree down, because the nodes are read from it, and before the store
  // itself is freed.
  void TearDown() override {
    for (ArenaHandle& h : records_) Sty_ReleaseRecord(&h, &store_);
    for (ArenaHandle node : nodes_) {
      ElementNodeBox* n = As<ElementNodeBox>(node);
      ArenaHandle specified = n->specified;
      // The field is cleared before its record is released, so the node never holds a handle whose
      // reference is gone.
      n->specified = 0;
      Sty_ReleaseRecord(&specified, &store_);
    }
    Sty_SetRestyleViewOps(nullptr);
    BoxTreeTest::TearDown();
    Sty_FreeStore(&store_);
  }

  // A declared style made by the putter.
  ArenaHandle* Record(const std::function<void(StyleBuilder*)>& put) {
    // The builder writes into the slot at the back of the list, so the slot has to exist first.
    // Callers keep the returned pointer while more records are added.
    records_.push_back(0);
    StyleBuilder b;
    EXPECT_EQ(Sty_BeginBuild(&b, &store_, &records_.back(), nullptr, 4), 1);
    put(&b);
    EXPECT_EQ(Sty_EndBuild(&b), 1);
    return &records_.back();
  }
  // An element node of the formatting kind holding the style.
  ArenaHandle StyledNode(ArenaHandle* style, int32_t kind = 2) {
    // The node gets a reference of its own through Sty_AssignRecord. The slot and the node
    // therefore each hold one, and each is released once.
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

// One change of declared style and its expected effects: the answer, whether styles were resolved
// again, the exact sequence of view calls, and whether layout has to run again.
struct ApplyCase {
  const char* name;
  std::function<void(StyleBuilder*)> before, after;
  int32_t paintNow;
  int32_t result;
  bool restyled;                     // Bfmt_ResolveStyle ran
  std::vector<std::string> view;     // the view calls, in order
  bool relayout;                     // the layout marks were cleared
};

// The cases climb through the change levels. Equal styles do nothing and a cursor change just
// restyles. A colour also repaints, an offset moves the box and repaints twice, and a display
// change clears the layout marks and leaves the view alone.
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
         // The position is the same before and after, so the offset is the sole difference and
         // decides the change level.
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
         // The width differs, but an element that is not displayed before or after the change has
         // nothing to update, so not even the style is resolved.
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
    // The call counts and the view log are compared per case, so both must start empty.
    Fake_Reset();
    ViewCalls().clear();
    const ArenaHandle node = StyledNode(Record(c.before));
    ArenaHandle* after = Record(c.after);
    EXPECT_EQ(Sty_ApplyElementStyle(&ctx_, node, after, c.paintNow), c.result) << c.name;
    // The node must hold the very record passed in, even in the cases where nothing was restyled.
    EXPECT_EQ(As<ElementNodeBox>(node)->specified, *after) << c.name;
    EXPECT_EQ(Fake().Count("Bfmt_ResolveStyle") > 0, c.restyled) << c.name;
    EXPECT_EQ(ViewCalls(), c.view) << c.name;
    EXPECT_EQ(Fake().Count("Box_ClearLayoutDone") > 0, c.relayout) << c.name;
    // The two flags mark a restyle in progress and must not stay set once it has ended.
    EXPECT_EQ(ctx_.flags & (LAYOUT_REPAINT_RESTYLE | LAYOUT_GEOMETRY_RESTYLE), 0u) << c.name;
  }
}

// A failing restyle answers 0, which a cursor-only change never does; the new style stays.
TEST_F(style_compute_Apply, FailureIsNotACursorChange) {
  // With the resolver failing, the cursor-only change is tried first and then one that also sets
  // display. Both must answer STYLE_APPLY_FAILED and not STYLE_APPLY_RESTYLED_ONLY.
  for (int32_t cursorOnly : {1, 0}) {
    Fake_Reset();
    Fake().failResolve = 1;
    const ArenaHandle node = StyledNode(Record([](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 0); }));
    // Capturing by reference works because Record runs the putter before it returns.
    ArenaHandle* after = Record([&](StyleBuilder* b) {
      Keyword(b, STYLE_PROP_CURSOR, 14);
      if (!cursorOnly) Keyword(b, STYLE_PROP_DISPLAY, 17);
    });
    EXPECT_EQ(Sty_ApplyElementStyle(&ctx_, node, after, 1), STYLE_APPLY_FAILED) << cursorOnly;
    EXPECT_EQ(As<ElementNodeBox>(node)->specified, *after);
  }
  // The level 2 path with a changed scroll extent updates the bars and the whole view.
  Fake_Reset();
  // The change is of the same kind as the relative box case above, but the fake now reports a new
  // scroll extent. The two partial paints give way to both scrollbars, a full invalidation and the
  // child frames.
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
  // Pairs a formatting kind with the formatting calls expected, in order. Kind 23 makes none at
  // all and still counts as success.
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
    // The fake also records other calls, so the list is narrowed to names that begin with Bfmt_.
    for (const std::string& call : Fake().calls)
      if (call.rfind("Bfmt_", 0) == 0) calls.push_back(call);
    EXPECT_EQ(calls, c.calls) << c.kind;
  }
  Fake_Reset();
  const ArenaHandle parent = StyledNode(Record([](StyleBuilder* b) { Keyword(b, STYLE_PROP_CURSOR, 0); }), 6);
  // The child is made without a declared style. Its formatting kind alone decides which writer
  // runs for it.
  const ArenaHandle child = Node(parent);
  As<ElementNodeBox>(child)->formatKind = 49;
  // Starts at -1 so that the 0 expected below proves the flag was written: nothing in this subtree
  // began to blink.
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
  // Changes colour, display and a margin at once, so that the restyle takes the relayout path.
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
  // A first run without failures counts the allocations. The node and the slot are made before
  // counting starts, so the number covers the restyle alone.
  const ArenaHandle probe = StyledNode(Record(before));
  records_.push_back(0);
  const int32_t start = Mem_GetDebugAllocCalls();
  ASSERT_EQ(restyle(probe, &records_.back()), STYLE_APPLY_DONE);
  const int32_t calls = Mem_GetDebugAllocCalls() - start;
  ASSERT_GT(calls, 0);
  // Goes one past the measured count, so the last round asks for a failure beyond the allocations
  // counted in the first run.
  for (int32_t n = 1; n <= calls + 1; n++) {
    const ArenaHandle node = StyledNode(Record(before));
    const ArenaHandle old = As<ElementNodeBox>(node)->specified;
    records_.push_back(0);
    ArenaHandle* slot = &records_.back();
    // Armed after the node and its old style are built and disarmed right after the restyle, so
    // the failure cannot hit the preparation or the checks.
    Mem_SetDebugFailAt(n, 1);
    const int32_t result = restyle(node, slot);
    Mem_SetDebugFailAt(0, 0);
    const ArenaHandle now = As<ElementNodeBox>(node)->specified;
    EXPECT_TRUE(result == -1 || result == STYLE_APPLY_FAILED || result == STYLE_APPLY_DONE) << n;
    // If building failed, the node still has its old style. Once applying has begun it has the new
    // one, even when the restyle then failed.
    if (result == -1) {
      EXPECT_EQ(now, old) << n;  // nothing applied
    } else {
      EXPECT_EQ(now, *slot) << n;
    }
    // Whichever style the node holds must still be referenced; a count of 0 would mean that the
    // node points at a released record.
    EXPECT_GT(Sty_RecordReferences(&store_, now), 0u) << n;
  }
}

// The decoration word of an element's flow: read and written through its principal box, marked
// over a subtree, and carrying blinking through a restyle.
TEST_F(style_compute_Apply, FlowDecorationWord) {
  // Writes the bits entry by hand, and skips the write when the builder returns no entry. The
  // restyle steps below expect this value to come out as FLOW_DECORATION_BLINK.
  auto blinking = [](StyleBuilder* b) {
    if (StyleEntry* e = Sty_PutEntry(b, STYLE_PROP_TEXT_DECORATION, STYLE_VT_BITS, 0, CSS_NO_KEYWORD)) e->value[0] = 8;
  };
  auto plain = [](StyleBuilder*) {};
  const ArenaHandle node = StyledNode(Record(plain), FMT_BLOCK);
  const ArenaHandle block = Box_NewBlock(&ctx_, 64, 0);
  // The decoration word lives in the flow that is bound here; an element without boxes has nowhere
  // to keep one.
  Box_BindElement(&ctx_, node, FMT_BLOCK, block, Box_NewFlow(&ctx_));
  const ArenaHandle child = StyledNode(Record(plain), FMT_INLINE);
  // StyledNode did not create the child under this node, so it is unlinked and inserted again to
  // make the two one subtree.
  Tree_Unlink(&ctx_.boxes, child);
  Tree_InsertBefore(&ctx_.boxes, node, 0, child);
  Box_BindElementSimple(&ctx_, child, FMT_INLINE, Box_NewFlow(&ctx_));
  ArenaHandle text = 0;
  ASSERT_EQ(Box_AddTextNode(&ctx_, node, 0, &text), 1);

  EXPECT_EQ(Sty_SetNodeFlagBits(&ctx_, text, 8, 1), 0u);  // not an element
  EXPECT_EQ(Sty_SetNodeFlagBits(&ctx_, Node(), 8, 1), 0u);  // no boxes
  // The last argument turns the masked bits on or off, and the answer is the word afterwards. A
  // mask of 0 changes nothing, which makes it a plain read.
  EXPECT_EQ(Sty_SetNodeFlagBits(&ctx_, node, 4, 1), 4u);
  EXPECT_EQ(Sty_SetNodeFlagBits(&ctx_, node, 0, 0), 4u);
  EXPECT_EQ(Sty_SetNodeFlagBits(&ctx_, node, 4, 0), 0u);
  Sty_MarkSubtree(&ctx_, node, 1);
  // The bitwise and keeps the mark only if both words have it, and the bitwise or further down is
  // 0 only if both are clear.
  EXPECT_EQ(Sty_SetNodeFlagBits(&ctx_, node, 0, 0) & Sty_SetNodeFlagBits(&ctx_, child, 0, 0), FLOW_DECORATION_MARKED);
  Sty_MarkSubtree(&ctx_, node, 0);
  EXPECT_EQ(Sty_SetNodeFlagBits(&ctx_, node, 0, 0) | Sty_SetNodeFlagBits(&ctx_, child, 0, 0), 0u);

  struct Step {
    const char* name;
    bool blinks;       // the node's computed style after the step
    bool markBefore;   // the subtree is marked before the restyle
    int32_t added;     // the restyle's out flag
    uint32_t word;     // the node's word after it
  };
  // The steps build on each other through the same node: the second needs the blinking left by the
  // first, and the third takes it away.
  const Step steps[] = {
      {"gains blinking", true, false, 1, FLOW_DECORATION_BLINK},
      {"keeps blinking and its mark", true, true, 0, FLOW_DECORATION_BLINK | FLOW_DECORATION_MARKED},
      {"loses blinking and the mark", false, true, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Replaces the computed style directly. The restyle then compares it with the blink bit that
    // the previous step left in the word.
    if (step.blinks) SetStyle(node, blinking);
    else SetStyle(node, plain);
    if (step.markBefore) Sty_MarkSubtree(&ctx_, node, 1);
    int32_t added = -1;
    ASSERT_EQ(Sty_RestyleSubtree(&ctx_, node, &added), 1);
    // The flag reports blinking that is new. In the second step the element already blinked, so it
    // stays 0.
    EXPECT_EQ(added, step.added);
    EXPECT_EQ(Sty_SetNodeFlagBits(&ctx_, node, 0, 0), step.word);
  }
}

// What the imitation host control reports about itself, and a log of the updates it is sent.
// Setting refuse makes its update hook answer 0.
struct ControlHost {
  int32_t hosted = 1;
  uint32_t color = 0, background = 0, font = 0;
  int32_t refuse = 0;
  std::vector<std::vector<uint32_t>> updates;  // {request, first, second}
};
ControlHost& Host() {
  static ControlHost host;
  return host;
}

TEST_F(style_compute_Apply, FormControlRestyleTellsItsHostControl) {
  // Static because the view hooks are registered by address; TearDown unregisters them after the
  // test body has ended.
  static RestyleViewOps ops = kOps;
  ops.controlStyle = [](FrameRecord*, ArenaHandle, uint32_t* color, uint32_t* background, uint32_t* font) -> int32_t {
    *color = Host().color, *background = Host().background, *font = Host().font;
    return Host().hosted;
  };
  ops.updateControl = [](FrameRecord*, ArenaHandle, int32_t request, uint32_t first, uint32_t second) -> int32_t {
    Host().updates.push_back({static_cast<uint32_t>(request), first, second});
    return !Host().refuse;
  };
  Sty_SetRestyleViewOps(&ops);
  const ArenaHandle node = StyledNode(Record([](StyleBuilder*) {}), FMT_CONTROL);
  SetStyle(node, [](StyleBuilder* b) {
    Sty_AddColorValue(b, STYLE_PROP_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFF112233u);
    Sty_AddColorValue(b, STYLE_PROP_BACKGROUND_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFF445566u);
  });
  ArenaHandle computed = As<ElementNodeBox>(node)->computed;
  StyleReader reader;
  // The expected colours are read back from the computed style instead of being repeated as
  // constants, so a case can give the host exactly the values that the restyle will compare.
  Sty_BeginPeek(&reader, &computed, &store_);
  const uint32_t color = Sty_GetColor(&reader), background = Sty_GetBackgroundColor(&reader);
  Sty_EndRead(&reader);

  struct Case {
    const char* name;
    ControlHost host;
    int32_t result;
    std::vector<std::vector<uint32_t>> updates;
  };
  // The host values are hosted, color, background, font and refuse. An update is sent just where
  // one differs: a colour of 1 against the style's sends both colours, and a font of 9 asks for a
  // font update. Without a host control, wrong colours send nothing.
  const Case cases[] = {
      {"no host control", {0, 1, 1, 0, 0, {}}, 1, {}},
      {"unchanged", {1, color, background, 0, 0, {}}, 1, {}},
      {"new colour", {1, 1, background, 0, 0, {}}, 1, {{STYLE_CONTROL_COLORS, color, background}}},
      {"new font", {1, color, background, 9, 0, {}}, 1, {{STYLE_CONTROL_FONT, 0, 0}}},
      {"refused", {1, color, 2, 0, 1, {}}, 0, {{STYLE_CONTROL_COLORS, color, background}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host() = c.host;
    Fake_Reset();
    EXPECT_EQ(Sty_RestyleNode(&ctx_, node), c.result);
    EXPECT_EQ(Host().updates, c.updates);
    EXPECT_EQ(Fake().Count("Bfmt_ResolveStyle"), 1);
    // The expected count equals the result: a refused update stops the restyle before the
    // control's groups are computed.
    EXPECT_EQ(Fake().Count("Bfmt_ComputeControlGroups"), c.result);
  }
  // The configuration's hook replaces the default control restyle.
  config_.restyleControl = [](LayoutContext*, ArenaHandle) -> int32_t { return Host().updates.push_back({0}), 1; };
  // A fresh host has an empty log, so the single entry expected below must come from the hook.
  Host() = ControlHost();
  Fake_Reset();
  EXPECT_EQ(Sty_RestyleNode(&ctx_, node), 1);
  EXPECT_EQ(Host().updates.size(), 1u);
  // The hook replaces the whole restyle, including the style resolution that ran in every case
  // above.
  EXPECT_EQ(Fake().Count("Bfmt_ResolveStyle"), 0);
  config_.restyleControl = nullptr;
}

}  // namespace
