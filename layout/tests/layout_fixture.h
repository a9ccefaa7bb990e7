// A laid-out-able document over the recording fake: the root element's layer, wrapper and root
// block, helpers that add blocks and line containers, a recording table of the view's driver calls
// with a view state of its own, and the held clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/block_layout.h"
#include "layout/box_links.h"
#include "layout/driver_services.h"
#include "layout/layout_driver.h"
#include "layout/tests/box_fixture.h"
#include "platform/os_time.h"

struct DriverRecord {
  LayoutViewState view{};
  std::vector<std::string> calls;
  int32_t barsNeedUpdate = 0;
  int32_t Count(const std::string& name) const {
    int32_t n = 0;
    for (const std::string& c : calls) n += c == name;
    return n;
  }
};
inline DriverRecord& Driver() {
  static DriverRecord record;
  return record;
}

inline const LayoutDriverCalls* RecordingDriverCalls() {
  static const LayoutDriverCalls calls = {
      .readView = [](LayoutContext*, LayoutViewState* out) { *out = Driver().view; },
      .writeView =
          [](LayoutContext*, const LayoutViewState* s) {
            Driver().view.scrollX = s->scrollX;
            Driver().view.scrollY = s->scrollY;
            Driver().view.documentWidth = s->documentWidth;
            Driver().view.documentHeight = s->documentHeight;
            Driver().view.flags = s->flags;
          },
      .updateVScrollbar = [](LayoutContext*, int32_t force) { Driver().calls.push_back(force ? "vbar!" : "vbar"); },
      .updateHScrollbar = [](LayoutContext*, int32_t force) { Driver().calls.push_back(force ? "hbar!" : "hbar"); },
      .scrollbarsNeedUpdate = [](LayoutContext*) { return Driver().barsNeedUpdate; },
      .updateChildFrames = [](LayoutContext*) { Driver().calls.push_back("frames"); },
      .repaintView = [](LayoutContext*) { Driver().calls.push_back("repaint"); },
      .reportSize = [](LayoutContext*) { Driver().calls.push_back("size"); },
      .deferredRelayout = [](LayoutContext*) { return 0; },
      .resetDocument = [](LayoutContext*) { Driver().calls.push_back("hide"); },
      .updateBlinkRects = [](LayoutContext*) { Driver().calls.push_back("blink"); },
      .resetAllMarquees = [](LayoutContext*) { Driver().calls.push_back("marquees"); },
      .updateMarquee = [](LayoutContext*, ArenaHandle) { Driver().calls.push_back("marquee"); },
      .updateVisibleImages = [](LayoutContext*) { Driver().calls.push_back("images"); },
      .revealPendingTarget = [](LayoutContext*) { Driver().calls.push_back("reveal"); },
      .updateImageBoxes = [](LayoutContext*, ArenaHandle) { Driver().calls.push_back("images-in"); },
  };
  return &calls;
}

// What line layout leaves in a container: one line, and the container that high; 0 when memory
// runs out.
inline int32_t GiveLine(LayoutContext* context, ArenaHandle container, int32_t height) {
  ArenaHandle list = Box_As<LineContainerBox>(context, container)->lineList;
  if (!list) {
    list = Box_NewLineList(context);
    if (!list) return 0;
    Box_As<LineContainerBox>(context, container)->lineList = list;
  }
  if (!Box_FirstChildOf(context, list)) {
    const ArenaHandle line = Box_NewLine(context, nullptr);
    if (!line) return 0;
    Tree_InsertBefore(&context->boxes, list, 0, line);
  }
  Box_As<LineContainerBox>(context, container)->height = height;
  return 1;
}

// A line layout that gives every container one line 14 high painting 20 pixels of its width (its
// whole rectangle), as text does: for Fake().lineLayout.
inline int32_t LayOutOneLine(LayoutContext* context, ArenaHandle container, LayoutPass* pass) {
  context->live.lineResume = 0;
  const LineContainerBox* lines = Box_As<LineContainerBox>(context, container);
  pass->overflowLeft = lines->x;
  pass->overflowRight = lines->x + 20;
  pass->overflowTop = lines->y;
  pass->overflowBottom = lines->y + 14;
  return GiveLine(context, container, 14);
}

class LayoutTest : public BoxTreeTest {
 protected:
  void SetUp() override {
    BoxTreeTest::SetUp();
    Driver() = DriverRecord{};
    Driver().view.clientWidth = 240;
    Driver().view.clientHeight = 320;
    Driver().view.layoutWidth = 240;
    Box_SetDriverCalls(RecordingDriverCalls());
    Os_SetTickHold(1, now_);
    root_ = Box_AddRootElement(&ctx_, 0);
    ASSERT_NE(root_, 0u);
    layer_ = ctx_.rootLayer;
    wrapper_ = As<PositionedLayerBox>(layer_)->wrapper;
    rootBlock_ = As<ElementNodeBox>(root_)->principalBox;
    As<BlockBox>(rootBlock_)->contentWidth = 300;
    // Box building leaves a new layer pending, its walk at its wrapper.
    State().flags |= LAYER_STATE_PENDING;
    ctx_.pendingLayers++;
    Tree_WalkBegin(&State().main, wrapper_, 1);
  }
  void TearDown() override {
    Os_SetTickHold(0, 0);
    Box_SetDriverCalls(nullptr);
    BoxTreeTest::TearDown();
  }
  void Advance(uint32_t ms) {
    now_ += ms;
    Os_SetTickHold(1, now_);
  }
  // A block under the parent with a box group of the given words.
  ArenaHandle Block(ArenaHandle parent, std::initializer_list<std::pair<int32_t, int32_t>> group = {},
                    int32_t code = 64) {
    const ArenaHandle block = Box_InsertBlock(&ctx_, parent, 0, code);
    EXPECT_NE(block, 0u);
    const ArenaHandle g = Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, group);
    As<BlockBox>(block)->boxGroup = g;
    return block;
  }
  ArenaHandle Lines(ArenaHandle parent) {
    const ArenaHandle lines = Box_InsertLineContainer(&ctx_, parent, 0);
    EXPECT_NE(lines, 0u);
    return lines;
  }
  // A float of the side anchored in a new line container at the end of parent (a container that
  // holds floats), its wrapper before the container; the wrapper, for the float's block.
  ArenaHandle FloatIn(ArenaHandle parent, int32_t side) {
    const ArenaHandle lines = Lines(parent);
    const ArenaHandle anchor = Box_InsertFloatAnchor(&ctx_, lines, 0, side);
    const ArenaHandle wrapper = Box_InsertWrapperBefore(&ctx_, parent, lines, WRAPPER_FLOAT);
    As<WrapperBox>(wrapper)->anchor = anchor;
    As<WrapperBox>(wrapper)->containingBlock = lines;
    As<FloatAnchorBox>(anchor)->wrapper = wrapper;
    As<LineContainerBox>(lines)->flags |= LINES_HOLD_FLOATS;
    return wrapper;
  }
  // Steps until layout settles (at most limit steps); the number of steps.
  int32_t RunToEnd(int32_t limit = 1000) {
    for (int32_t steps = 1; steps <= limit; ++steps) {
      if (Box_RunLayout(&ctx_) & 1) return steps;
    }
    return -1;
  }
  // Kind and geometry of every block and line container under top, one per line.
  std::string Geometry(ArenaHandle top) {
    std::string out;
    TreeWalker walker;
    Tree_WalkBegin(&walker, top, 1);
    while (!Tree_WalkAtEnd(&walker, top, 0)) {
      ArenaHandle box;
      int32_t phase;
      Tree_WalkNext(&walker, &ctx_.boxes, &box, &phase);
      if (!box || phase != 1) continue;
      if (Box_IsKind(&ctx_, box, BOX_BLOCK)) {
        const BlockBox* b = As<BlockBox>(box);
        out += "block " + std::to_string(b->x) + " " + std::to_string(b->y) + " " + std::to_string(b->width) + " " +
               std::to_string(b->height) + "\n";
      } else if (Box_IsKind(&ctx_, box, BOX_LINE_CONTAINER)) {
        const LineContainerBox* l = As<LineContainerBox>(box);
        out += "lines " + std::to_string(l->x) + " " + std::to_string(l->y) + " " + std::to_string(l->height) + "\n";
      }
    }
    return out;
  }
  LayerLayoutState& State() { return As<PositionedLayerBox>(layer_)->state; }

  uint32_t now_ = 0xFFFFFF00u;  // close to the wrap of the tick counter
  ArenaHandle root_ = 0, layer_ = 0, wrapper_ = 0, rootBlock_ = 0;
};
