// Form-control and replaced-element boxes: the formatting kind by display code, binding over a
// recording form model, the host's size answer per control kind, options sharing their select's
// box, and the control boxes' removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_teardown.h"
#include "layout/control_boxes.h"
#include "layout/tests/box_fixture.h"
#include "style/style_vocab.h"

namespace {

enum : int32_t { KW_BLOCK = 17, KW_LEFT = 75, KW_NONE = 98, KW_RELATIVE = 114, KW_ABSOLUTE = 9 };

// A control record of the recording model; its address is the control handle.
struct FakeControl {
  ControlState state;
  int32_t hostAnswers = 1;  // the native control answers the size query
};

struct ModelCalls {
  std::vector<std::string> calls;
  std::vector<uint32_t> itemFlags;
  std::vector<std::string> texts;
  ArenaHandle nextItem = 40;
  int32_t failItem = 0;
  int32_t Count(const std::string& name) const {
    int32_t n = 0;
    for (const std::string& c : calls) n += c == name;
    return n;
  }
};
ModelCalls& Model() {
  static ModelCalls calls;
  return calls;
}
FakeControl* F(intptr_t control) { return reinterpret_cast<FakeControl*>(control); }

const FormModelOps kModel = {
    .readControl = [](DocItemStore*, intptr_t control, ControlState* out) { *out = F(control)->state; },
    .markInitialised = [](DocItemStore*, intptr_t control) { F(control)->state.initialised = 1; },
    .setControlSize =
        [](DocItemStore*, intptr_t control, int32_t width, int32_t height) {
          F(control)->state.width = width;
          F(control)->state.height = height;
        },
    .buildHostControlInfo =
        [](DocItemStore*, intptr_t, const ControlDescription*, ControlHostSize* out) {
          Model().calls.push_back("build");
          *out = {60, 18, 5};
        },
    .setControlInfo = [](DocItemStore*, intptr_t, const ControlDescription*) { Model().calls.push_back("info"); },
    .syncFromHost = [](DocItemStore*, intptr_t, const ControlDescription*) { Model().calls.push_back("sync"); },
    .refreshHostValue = [](DocItemStore*, intptr_t, const intptr_t*) { Model().calls.push_back("refresh"); },
    .insertControl =
        [](DocItemStore*, intptr_t, const ControlDescription*, int32_t index) -> int32_t {
          Model().calls.push_back("insert " + std::to_string(index));
          return 1;
        },
    .setControlText =
        [](DocItemStore*, intptr_t, const char* text, int32_t length, int32_t flags) -> int32_t {
          Model().texts.push_back(std::string(text, static_cast<size_t>(length)) + "/" + std::to_string(flags));
          return 1;
        },
    .controlOfItem = [](DocItemStore*, ArenaHandle) -> intptr_t { return 0; },
    .ensureBoxItem =
        [](LayoutContext*, ArenaHandle, intptr_t, const ControlDescription*, ArenaHandle* item) -> int32_t {
          Model().calls.push_back("item");
          *item = Model().failItem ? 0 : Model().nextItem++;
          return Model().failItem ? 0 : 1;
        },
    .bindItem = [](DocItemStore*, ArenaHandle, const int32_t*, uint32_t flags) { Model().itemFlags.push_back(flags); },
};

// The frame's host answers the size query by the control's kind (a button 50 x 24, others 80 x 20)
// unless the control says it does not answer.
intptr_t HostQuery(intptr_t native, intptr_t record) {
  auto* p = reinterpret_cast<intptr_t*>(record);
  FakeControl* control = reinterpret_cast<FakeControl*>(native);
  if (p[0] != CONTROL_HOST_SIZE || !control->hostAnswers) return 0;
  p[1] = control->state.kind == 3 ? 50 : 80;
  p[2] = control->state.kind == 3 ? 24 : 20;
  return 1;
}
intptr_t HostRequest(intptr_t, intptr_t record) {
  Model().calls.push_back("request " + std::to_string(reinterpret_cast<intptr_t*>(record)[0]));
  return 1;
}
ViewHostOps g_viewOps{};
int32_t DescribeFrame(FrameRecord*, FrameViewFacts* out) {
  out->ops = &g_viewOps;
  return 1;
}
const FrameViewOps kFrameView = {.describe = DescribeFrame, .describeWindow = nullptr, .loadClientRect = nullptr};

class control_boxes : public BoxTreeTest {
 protected:
  void SetUp() override {
    Model() = ModelCalls();
    g_viewOps = ViewHostOps{};
    g_viewOps.getControlProperty = HostQuery;
    g_viewOps.setControlProperty = HostRequest;
    Gfx_SetFrameViewOps(&kFrameView);
    Fbox_SetFormModelOps(&kModel);
    BoxTreeTest::SetUp();
    ctx_.frame = reinterpret_cast<FrameRecord*>(&frameToken_);
    ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  }
  void TearDown() override {
    EXPECT_EQ(Box_CheckReferences(&ctx_), "");
    ctx_.frame = nullptr;
    BoxTreeTest::TearDown();
    Fbox_SetFormModelOps(nullptr);
    Gfx_SetFrameViewOps(nullptr);
  }
  // A style record with the keywords, in the context's store.
  ArenaHandle Record(const std::vector<std::pair<int32_t, int32_t>>& keywords) {
    if (!ctx_.styles) {
      EXPECT_EQ(Sty_InitStore(&styles_, nullptr, &STYLE_BUILTIN_DEFAULTS), 1);
      ctx_.styles = &styles_;
      ownStyles_ = true;
    }
    ArenaHandle record = 0;
    StyleBuilder b;
    EXPECT_EQ(Sty_BeginBuild(&b, ctx_.styles, &record, nullptr, 0), 1);
    for (const auto& [property, code] : keywords) Sty_AddKeyword(&b, property, 0, code);
    EXPECT_EQ(Sty_EndBuild(&b), 1);
    return record;
  }
  // A control element under the parent node (the root element for 0) with the style keywords. The
  // box tree's fake resolver computes nothing, so the node is made first with the record as its
  // computed style and the builder restyles it.
  ArenaHandle Control(FakeControl* control, const std::vector<std::pair<int32_t, int32_t>>& keywords,
                      ArenaHandle parent = 0, int32_t expect = 1) {
    if (!parent) parent = ctx_.rootElement;
    ArenaHandle style = Record(keywords);
    ArenaHandle node = 0;
    EXPECT_EQ(Box_AddElementNode(&ctx_, parent, 0, style, style, 0, &node), 1);
    Sty_ReleaseRecord(&style, ctx_.styles);
    const BoxInsertHint hint = {0, 0, 0};
    EXPECT_EQ(Fbox_BuildControlElement(&ctx_, 0, &hint, parent, &description_, reinterpret_cast<intptr_t>(control),
                                       &node),
              expect);
    return node;
  }
  ArenaHandle Principal(ArenaHandle node) { return As<ElementNodeBox>(node)->principalBox; }
  ArenaHandle Leaf(ArenaHandle node) { return As<FlowBox>(Principal(node))->inlineBox; }

  ControlDescription description_{};
  int32_t frameToken_ = 0;
};

}  // namespace

TEST_F(control_boxes, FormattingKindByDisplayCode) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> style;
    int32_t kind;
  };
  const Case cases[] = {
      {"inline", {}, FMT_CONTROL},
      {"relative inline", {{STYLE_PROP_POSITION, KW_RELATIVE}}, FMT_CONTROL},
      {"float", {{STYLE_PROP_DISPLAY, KW_BLOCK}, {STYLE_PROP_FLOAT, KW_LEFT}}, FMT_CONTROL + 1},
      {"absolute", {{STYLE_PROP_DISPLAY, KW_BLOCK}, {STYLE_PROP_POSITION, KW_ABSOLUTE}}, FMT_CONTROL + 2},
      {"block", {{STYLE_PROP_DISPLAY, KW_BLOCK}}, FMT_CONTROL + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControl control{{1, 0, 0, 0, 1}};
    const int32_t records = ctx_.boxes.recordCount;
    const ArenaHandle node = Control(&control, c.style);
    EXPECT_EQ(Box_GetFormatKind(&ctx_, node), c.kind);
    ASSERT_TRUE(Box_IsKind(&ctx_, Principal(node), BOX_FLOW));
    EXPECT_TRUE(Box_IsKind(&ctx_, Leaf(node), BOX_FORM_CONTROL));
    EXPECT_EQ(Box_CheckTree(&ctx_), "");
    // Its removal takes exactly what was built.
    Bfmt_FreeNode(&ctx_, node);
    EXPECT_EQ(Box_CheckReferences(&ctx_), "");
    EXPECT_EQ(ctx_.boxes.recordCount, records);
  }
  EXPECT_EQ(Model().itemFlags, std::vector<uint32_t>(5, CONTROL_ITEM_BOUND | CONTROL_ITEM_QUIET));
}

TEST_F(control_boxes, DisplayNoneIsBoundWithoutABoxAndOverflowGetsNothing) {
  FakeControl none{{1, 0, 0, 0, 1}};
  const ArenaHandle hidden = Control(&none, {{STYLE_PROP_DISPLAY, KW_NONE}});
  EXPECT_EQ(Principal(hidden), 0u);
  EXPECT_EQ(Model().Count("info"), 1);
  EXPECT_EQ(Model().Count("item"), 1);
  // Overflow hidden on a block-level control gives its display code an overflow bit: no box.
  FakeControl clipped{{1, 0, 0, 0, 1}};
  const ArenaHandle overflow = Control(&clipped, {{STYLE_PROP_DISPLAY, KW_BLOCK}, {STYLE_PROP_OVERFLOW_X, CSS_KW_HIDDEN}});
  EXPECT_EQ(Principal(overflow), 0u);
  EXPECT_EQ(Box_GetFormatKind(&ctx_, overflow), FMT_NONE);
  EXPECT_EQ(Model().Count("item"), 1);  // not bound
}

// A control shown nowhere, itself or inside an element that is, waits for its first box to get its
// host control: it would be made without the style (the font) that gives its natural size.
TEST_F(control_boxes, AControlShownNowhereGetsItsHostControlWithItsFirstBox) {
  FakeControl control{{0, 0, 0, 0, 1}}, inside{{0, 0, 0, 0, 10}}, hidden{{0, 0, 0, 0, CONTROL_KIND_HIDDEN}};
  Control(&control, {{STYLE_PROP_DISPLAY, KW_NONE}});
  const ArenaHandle none = Control(&hidden, {{STYLE_PROP_DISPLAY, KW_NONE}});
  Control(&inside, {}, none);
  EXPECT_EQ(Model().Count("sync"), 1) << "only the hidden input, which never has a box, is asked at once";
  EXPECT_EQ(control.state.initialised, 0);
  EXPECT_EQ(inside.state.initialised, 0);
  // Shown: the control's box makes it once.
  const ArenaHandle shown = Control(&control, {});
  EXPECT_TRUE(Box_IsKind(&ctx_, Leaf(shown), BOX_FORM_CONTROL));
  EXPECT_EQ(Model().Count("sync"), 2);
  EXPECT_EQ(control.state.initialised, 1);
}

TEST_F(control_boxes, RelativeOrTranslucentControlsGetALayer) {
  FakeControl a{{1, 0, 0, 0, 1}}, b{{1, 0, 0, 0, 1}}, plain{{1, 0, 0, 0, 1}};
  const ArenaHandle relative = Control(&a, {{STYLE_PROP_POSITION, KW_RELATIVE}});
  EXPECT_NE(As<FlowBox>(Principal(relative))->layer, 0u);
  ArenaHandle style = Record({});
  {
    StyleBuilder builder;
    ArenaHandle record = 0;
    ASSERT_EQ(Sty_BeginBuild(&builder, ctx_.styles, &record, nullptr, 0), 1);
    if (StyleEntry* e = Sty_PutEntry(&builder, STYLE_PROP_OPACITY, STYLE_VT_MILLI, 0, CSS_NO_KEYWORD)) e->value[0] = 500;
    ASSERT_EQ(Sty_EndBuild(&builder), 1);
    Sty_ReleaseRecord(&style, ctx_.styles);
    style = record;
  }
  ArenaHandle node = 0;
  ASSERT_EQ(Box_AddElementNode(&ctx_, ctx_.rootElement, 0, style, style, 0, &node), 1);
  Sty_ReleaseRecord(&style, ctx_.styles);
  const BoxInsertHint hint = {0, 0, 0};
  ASSERT_EQ(Fbox_BuildControlElement(&ctx_, 0, &hint, ctx_.rootElement, &description_, reinterpret_cast<intptr_t>(&b),
                                     &node),
            1);
  EXPECT_NE(As<FlowBox>(Principal(node))->layer, 0u);
  const ArenaHandle opaque = Control(&plain, {});
  EXPECT_EQ(As<FlowBox>(Principal(opaque))->layer, 0u);
}

TEST_F(control_boxes, OptionsShareTheSelectsBox) {
  FakeControl select{{1, 0, 0, 0, 2}};
  const ArenaHandle node = Control(&select, {});
  const BoxInsertHint hint = {0, 0, 0};
  ArenaHandle option = 0, group = 0;
  ASSERT_EQ(Fbox_BindOptionNode(&ctx_, 0, &hint, node, &option), 1);
  ASSERT_EQ(Fbox_BindOptionGroupNode(&ctx_, 0, &hint, node, &group), 1);
  EXPECT_EQ(Box_GetFormatKind(&ctx_, option), FMT_OPTION);
  EXPECT_EQ(Box_GetFormatKind(&ctx_, group), FMT_OPTION_GROUP);
  EXPECT_EQ(Principal(option), Principal(node));
  EXPECT_EQ(Principal(group), Principal(node));
  // Removing an option takes nothing of the select; the select takes its options along.
  Bfmt_FreeNode(&ctx_, option);
  EXPECT_TRUE(Box_IsKind(&ctx_, Leaf(node), BOX_FORM_CONTROL));
  Bfmt_FreeNode(&ctx_, node);
}

TEST_F(control_boxes, HiddenControlsAreBoundWithoutItemFlags) {
  FakeControl hidden{{1, 0, 0, 0, CONTROL_KIND_HIDDEN}};
  Control(&hidden, {});
  EXPECT_EQ(Model().Count("item"), 1);
  EXPECT_TRUE(Model().itemFlags.empty());
  Model().failItem = 1;
  FakeControl other{{1, 0, 0, 0, 1}};
  Control(&other, {}, 0, 0);  // no item: the build fails
}

TEST_F(control_boxes, HostSizeByControlKindAndTheDefaultWithoutAnAnswer) {
  FakeControl button{{1, 0, 0, 0, 3}}, text{{1, 0, 0, 0, 1}}, silent{{1, 0, 0, 0, 1}};
  button.state.native = reinterpret_cast<intptr_t>(&button);
  text.state.native = reinterpret_cast<intptr_t>(&text);
  silent.state.native = reinterpret_cast<intptr_t>(&silent);
  silent.hostAnswers = 0;
  const ArenaHandle buttonNode = Control(&button, {});
  Control(&text, {});
  Control(&silent, {});
  EXPECT_EQ(button.state.width, 50);
  // The box takes the control's size as its content size and refers to the element's item.
  const ReplacedBox* leaf = As<ReplacedBox>(Leaf(buttonNode));
  EXPECT_EQ(leaf->contentWidth, 50);
  EXPECT_EQ(leaf->contentHeight, 24);
  EXPECT_EQ(leaf->item, 40u);
  EXPECT_EQ(button.state.height, 24);
  EXPECT_EQ(text.state.width, 80);
  EXPECT_EQ(text.state.height, 20);
  // A host that does not answer: a control without a size takes the description's, a sized one keeps
  // its own.
  EXPECT_EQ(silent.state.width, 60);
  EXPECT_EQ(silent.state.height, 18);
  silent.state.width = 33;
  Control(&silent, {});
  EXPECT_EQ(silent.state.width, 33);
  EXPECT_EQ(Model().Count("request " + std::to_string(CONTROL_HOST_VALUE)), 4);
  EXPECT_EQ(Model().Count("refresh"), 4);
  EXPECT_EQ(Model().itemFlags[0], CONTROL_ITEM_BOUND | CONTROL_ITEM_NATIVE | CONTROL_ITEM_QUIET);
  // A control not yet initialised reads its state from the host instead.
  FakeControl fresh{{0, 0, 0, 0, 1}};
  const ArenaHandle freshNode = Control(&fresh, {});
  EXPECT_EQ(fresh.state.initialised, 1);
  EXPECT_EQ(Model().Count("sync"), 1);
  // It got no host size: its box takes the default control size rather than none.
  EXPECT_EQ(As<ReplacedBox>(Leaf(freshNode))->contentWidth, CONTROL_DEFAULT_WIDTH);
  EXPECT_EQ(As<ReplacedBox>(Leaf(freshNode))->contentHeight, CONTROL_DEFAULT_HEIGHT);
}

TEST_F(control_boxes, RegisterAndTextValues) {
  FakeControl control{{1, 0, 0, 0, 1}};
  const intptr_t handle = reinterpret_cast<intptr_t>(&control);
  EXPECT_EQ(Fbox_RegisterControlAt(&ctx_, &description_, 0, 0, handle, 3), 1);
  EXPECT_EQ(Fbox_RegisterControl(&ctx_, &description_, 0, 0, handle), 1);
  EXPECT_EQ(Model().calls, (std::vector<std::string>{"info", "insert 3", "info", "insert 0"}));
  EXPECT_EQ(description_.direction, CONTROL_DIRECTION_LTR);
  EXPECT_EQ(description_.unicodeBidi, CONTROL_BIDI_NORMAL);
  EXPECT_EQ(Fbox_SetControlText(&ctx_, "abc", 3, handle, 1), 1);
  EXPECT_EQ(Fbox_SetControlText(&ctx_, "de", 2, handle, 0), 1);
  EXPECT_EQ(Model().texts, (std::vector<std::string>{"abc/7", "de/1"}));
}

TEST_F(control_boxes, ReplacedElementsHoldTheirItem) {
  ArenaHandle style = Record({});
  ArenaHandle node = 0;
  ASSERT_EQ(Box_AddElementNode(&ctx_, ctx_.rootElement, 0, style, style, 1, &node), 1);
  Sty_ReleaseRecord(&style, ctx_.styles);
  const BoxInsertHint hint = {0, 0, 0};
  ASSERT_EQ(Fbox_BuildImageElement(&ctx_, 0, &hint, ctx_.rootElement, 91, &description_, &node), 1);
  EXPECT_EQ(Box_GetFormatKind(&ctx_, node), FMT_REPLACED);
  ASSERT_TRUE(Box_IsKind(&ctx_, Leaf(node), BOX_PLUGIN));
  EXPECT_EQ(As<ReplacedBox>(Leaf(node))->item, 91u);
  EXPECT_EQ(Fake().Count("Rgeo_SetImageItemNode 91 " + std::to_string(node)), 1);
  EXPECT_EQ(Model().Count("item"), 0);  // no control to bind
  Bfmt_FreeNode(&ctx_, node);
}
