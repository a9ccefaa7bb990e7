/*
 * Builds small box trees from inline markup, runs line layout on them and reads the result back as
 * plain values. SetUp makes a LineWorld pose as the frame and installs the hooks that answer from
 * it, then creates the style store, layout context and document. Build fills the container that
 * Layout, Lines and Find work on, so it has to come first. The float list, band hook and image
 * items are statics shared by all tests of the process, and SetUp clears them. Many tests call
 * TearDown and SetUp themselves between cases, so the two must stay repeatable.
 */
#include "layout/tests/line/line_fixture.h"

#include <sstream>

#include "foundation/text/text_pool.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_links.h"
#include "layout/float_bands.h"
#include "layout/style_group.h"
#include "platform/os_time.h"

namespace {

// The frame pointer is the address of a LineWorld, cast in Frame(). It may be passed around and
// cast back here, but must not be read as a real FrameRecord.
LineWorld* W(FrameRecord* f) { return reinterpret_cast<LineWorld*>(f); }

const LayoutFrameOps kLayoutOps = {
    .describe =
        [](FrameRecord* frame, LayoutFrameFacts* out) {
          LineWorld* w = W(frame);
          out->sizing = w->sizing;
          out->fonts = w->fonts;
          out->fontRecords = w->records;
          out->styles = w->styles;
          out->dotsPerInch = 96;
        },
    .ensureBlink = nullptr,
    .scaleByZoom = nullptr,
    .marqueeRecord = nullptr,
    .marqueeItem = nullptr,
    .addFixedLayer = nullptr,
};
const FrameViewOps kViewOps = {
    .describe =
        [](FrameRecord* frame, FrameViewFacts* out) -> int32_t {
          // Flags, nesting, clip and client are handed out as pointers into the world, so whatever
          // is written through them stays in the fixture.
          LineWorld* w = W(frame);
          *out = {.ops = RecordingViewHost(), .hostView = 7, .hostFrame = 0, .windowContext = 0, .browser = 0,
                  .flags = &w->flags, .paintNesting = &w->nesting, .clip = &w->clip, .client = &w->client,
                  .parent = nullptr, .top = nullptr};
          return 1;
        },
    .describeWindow = nullptr,
    .loadClientRect = nullptr,
};

Tree* T(LayoutContext* c) { return Box_TreeOf(c); }

}  // namespace

void LineTest::SetUp() {
  RecordingViewHost_Reset();
  // Cleared here and not in TearDown, so a test starts clean whatever the one before it left in
  // the statics.
  FakeFloats().clear();
  FakeBandHook() = nullptr;
  FakeItems() = FakeImageItems{};
  // The hooks go in before the context is made over the frame, so that a question asked during
  // initialisation would already reach the world.
  Box_SetFrameOps(&kLayoutOps);
  Gfx_SetFrameViewOps(&kViewOps);
  table_ = TestFont_Table();
  fonts_ = {Frame(), &table_, CHARSET_UTF_8};
  Sub_InitFontRecords(&records_);
  world_.fonts = &fonts_;
  world_.records = &records_;
  // The defaults are copied first; the font size is changed in the fixture's own copy.
  defaults_ = STYLE_BUILTIN_DEFAULTS;
  defaults_.fontSize = -4;  // 16 px
  ASSERT_EQ(Sty_InitStore(&store_, nullptr, &defaults_), 1);
  world_.styles = &store_;
  Box_InitLayoutConfig(&config_);
  Box_InitLayoutContext(&ctx_, &config_, Frame());
  ASSERT_EQ(Box_InitLayout(&ctx_), 1);
  ctx_.styles = &store_;
  doc_ = new DocumentRecord{};
  ASSERT_EQ(Buf_TextPoolInit(&doc_->tree.text, 8), 1);
  doc_->tree.text.reserved = CHARSET_UTF_8;
  ctx_.document = doc_;
  // The clock stands at tick 1000 until SetClock moves it, so time budgets do not depend on the
  // speed of the machine.
  Os_SetTickHold(1, 1000);
}

// The order matters: the text pool lies inside the document and is freed before it, the context
// drops its document pointer before the delete, and the hooks go last. world_.sizing is not reset
// here or in SetUp, so a test that loops over cases must set its values anew for each case.
void LineTest::TearDown() {
  Os_SetTickHold(0, 0);
  Buf_TextPoolFree(&doc_->tree.text);
  ctx_.document = nullptr;
  delete doc_;
  Box_FreeLayout(&ctx_);
  Sty_FreeStore(&store_);
  Sub_FreeFontRecords(&records_);
  Gfx_SetFrameViewOps(nullptr);
  Box_SetFrameOps(nullptr);
}

void LineTest::SetClock(uint32_t ticks) { Os_SetTickHold(1, ticks); }

uint32_t LineTest::Font(int32_t size) {
  const FontDescription d{size, 0, 4, 0, 0, 3};
  return Sub_GetFontRecord(&records_, 0, nullptr, &d, 0, &fonts_);
}

ArenaHandle LineTest::TextGroup(int32_t size, int32_t lineHeight, int32_t verticalAlign, int32_t whiteSpace,
                                int32_t edge) {
  StyleGroup copy;
  Bfmt_CopyStyleGroup(&ctx_, 0, &copy, STYLE_GROUP_TEXT);
  const int32_t asc = TestFont_Ascent(size), desc = TestFont_Descent(size);
  // A negative line height stands for the font's own, ascent plus descent: 12 + 4 = 16 for 16 px
  // text.
  const int32_t lh = lineHeight < 0 ? asc + desc : lineHeight;
  copy.data[SGRP_FONT_RECORD] = static_cast<int32_t>(Font(size));
  copy.data[SGRP_LINE_HEIGHT] = lh;
  copy.data[SGRP_ASCENT] = asc;
  copy.data[SGRP_DESCENT] = desc;
  // The top of the line relative to the baseline: half the spare height plus the ascent, negated.
  // At 16 px and line height 20 that is -((20 - 16) / 2 + 12) = -14.
  copy.data[SGRP_TOP_OFFSET] = -((lh - asc - desc) / 2 + asc);
  copy.data[SGRP_VERTICAL_ALIGN] = verticalAlign;
  copy.data[SGRP_WHITE_SPACE] = whiteSpace;
  // Edge sets run top, right, bottom, left: margins at +0, borders at +4, paddings at +8. Sides 1
  // and 3 are thus the right and left borders.
  for (int32_t side : {1, 3}) copy.data[SGRP_EDGE_SETS + 4 + side] = edge;
  ArenaHandle slot = 0;
  Bfmt_InternStyleGroup(&ctx_, &slot, &copy);
  return slot;
}

// The field number depends on the box: 2 is a flow's text group, 6 its inline decoration group, 14
// a block's box group.
void LineTest::SetGroup(ArenaHandle box, int32_t field, ArenaHandle group) { Box_SetField(&ctx_, box, field, static_cast<int32_t>(group)); }

const StyleGroup* LineTest::Group(ArenaHandle handle) {
  return static_cast<const StyleGroup*>(Arena_HeapPayload(&ctx_.styleArena, handle));
}

// Markup is not checked. Each "<" needs its ">", and a closing tag ends the innermost open element
// whatever name it gives, so tags have to be balanced.
ArenaHandle LineTest::Build(const std::string& markup, int32_t width, int32_t whiteSpace, int32_t textAlign,
                            int32_t indent) {
  // The root wrapper owns a band list with its one band, as block layout's float bands read it.
  const ArenaHandle bands = Box_NewBandList(&ctx_);
  Tree_InsertBefore(T(&ctx_), bands, 0, Box_NewBand(&ctx_));
  wrapper_ = Box_NewWrapper(&ctx_, bands, 0, WRAPPER_ROOT);
  // A sibling of 0 appends the new box as the last child, which keeps the boxes in markup order.
  Tree_InsertBefore(T(&ctx_), ctx_.boxes.root, 0, wrapper_);
  block_ = Box_NewBlock(&ctx_, 0, 0);
  Tree_InsertBefore(T(&ctx_), wrapper_, 0, block_);
  flow_ = Box_NewFlow(&ctx_);
  Box_As<BlockBox>(&ctx_, block_)->flow = flow_;
  SetGroup(flow_, 2, TextGroup(fontSize_, lineHeight_, 15, whiteSpace));
  {
    StyleGroup copy;
    Bfmt_CopyStyleGroup(&ctx_, 0, &copy, STYLE_GROUP_BOX);
    copy.data[SGRP_TEXT_ALIGN] = textAlign;
    copy.data[SGRP_TEXT_INDENT] = indent;
    ArenaHandle slot = 0;
    Bfmt_InternStyleGroup(&ctx_, &slot, &copy);
    SetGroup(block_, 14, slot);
  }
  container_ = Box_NewLineContainer(&ctx_, Box_NewLineList(&ctx_));
  Tree_InsertBefore(T(&ctx_), block_, 0, container_);
  Box_As<LineContainerBox>(&ctx_, container_)->availableWidth = width;
  Box_As<LineContainerBox>(&ctx_, container_)->flags |= LINE_CONTAINER_COMPLETE;

  // The flows of the open elements, innermost last. New text and child flows attach to the back,
  // and flow_ stays at the bottom for text outside any element.
  std::vector<ArenaHandle> flows = {flow_};
  auto addText = [&](const std::string& text, uint32_t variant) {
    // Two tags side by side leave an empty string between them, which makes no holder and no run.
    if (text.empty()) return;
    int32_t offset = 0, length = 0;
    // Follows the block's white space alone; ws=pre on an inline element changes its text group
    // but not how its text enters the pool.
    const int32_t flags = whiteSpace == LINE_KW_PRE ? TEXT_POOL_PRE : 0;
    ASSERT_EQ(Buf_TextPoolAdd(&doc_->tree.text, text.data(), static_cast<int32_t>(text.size()), flags, &offset, &length), 1);
    const ArenaHandle node = Box_NewTextNode(&ctx_);
    Box_As<TextNodeBox>(&ctx_, node)->textStart = offset;
    Box_As<TextNodeBox>(&ctx_, node)->textLength = length;
    const ArenaHandle holder = variant == 2   ? Box_NewTextHolderAlt2(&ctx_, flows.back())
                               : variant == 1 ? Box_NewTextHolderAlt1(&ctx_, flows.back())
                                              : Box_NewTextHolder(&ctx_, flows.back());
    Box_As<TextHolderBox>(&ctx_, holder)->word2 = static_cast<int32_t>(node);
    Tree_InsertBefore(T(&ctx_), container_, 0, holder);
    // Node and run keep the offset and length the pool answered, not the position in the markup.
    const ArenaHandle run = Box_NewTextRun(&ctx_, offset, length);
    Box_As<TextRunBox>(&ctx_, run)->y = BOX_UNPLACED;
    Tree_InsertBefore(T(&ctx_), holder, 0, run);
  };
  size_t at = 0;
  while (at < markup.size()) {
    const size_t lt = markup.find('<', at);
    addText(markup.substr(at, lt == std::string::npos ? std::string::npos : lt - at), 0);
    if (lt == std::string::npos) break;
    const size_t gt = markup.find('>', lt);
    std::istringstream tag(markup.substr(lt + 1, gt - lt - 1));
    at = gt + 1;
    std::string name;
    tag >> name;
    auto child = [&](ArenaHandle box) { Tree_InsertBefore(T(&ctx_), container_, 0, box); };
    if (name == "br" || name == "br/") {
      std::string clear;
      tag >> clear;
      child(Box_NewLineBreak(&ctx_, flows.back(), clear == "both" ? LINE_KW_BOTH : LINE_KW_NONE));
    } else if (name == "img") {
      int32_t w = 0, h = 0;
      std::string align;
      tag >> w >> h >> align;
      const ArenaHandle flow = Box_NewFlow(&ctx_);
      Tree_InsertBefore(T(&ctx_), flows.back(), 0, flow);
      const int32_t va = align == "top" ? LINE_KW_TOP : align == "bottom" ? LINE_KW_BOTTOM : LINE_KW_BASELINE;
      StyleGroup copy;
      Bfmt_CopyStyleGroup(&ctx_, 0, &copy, STYLE_GROUP_TEXT);
      copy.data[SGRP_LINE_HEIGHT] = h;
      copy.data[SGRP_ASCENT] = h;
      // A baseline image stands on the baseline with its whole height above it, so a 10 px one
      // starts at -10. For top and bottom the offset is 0.
      copy.data[SGRP_TOP_OFFSET] = va == LINE_KW_BASELINE ? -h : 0;
      copy.data[SGRP_VERTICAL_ALIGN] = va;
      copy.data[SGRP_WHITE_SPACE] = 99;
      ArenaHandle slot = 0;
      Bfmt_InternStyleGroup(&ctx_, &slot, &copy);
      SetGroup(flow, 2, slot);
      const ArenaHandle image = Box_NewImage(&ctx_, flow, 0);
      Box_SetField(&ctx_, image, 4, w);
      Box_SetField(&ctx_, image, 5, h);
      child(image);
    } else if (name == "shy") {
      addText("-", 2);
    } else if (name == "float") {
      std::string side;
      int32_t w = 0, h = 0;
      tag >> side >> w >> h;
      // The wrapper is not put under the container; the anchor holds it. Find therefore meets the
      // anchor but not the block inside the float.
      const ArenaHandle wrapper = Box_NewWrapper(&ctx_, 0, 0, WRAPPER_FLOAT);
      const ArenaHandle inner = Box_NewBlock(&ctx_, 0, 0);
      Tree_InsertBefore(T(&ctx_), wrapper, 0, inner);
      Box_As<BlockBox>(&ctx_, inner)->width = w;
      Box_As<BlockBox>(&ctx_, inner)->height = h;
      const ArenaHandle anchor = Box_NewFloatAnchor(&ctx_, side == "right" ? 3 : 2);
      Box_As<FloatAnchorBox>(&ctx_, anchor)->wrapper = wrapper;
      Box_As<FloatAnchorBox>(&ctx_, anchor)->layout[0] = w;
      Box_As<FloatAnchorBox>(&ctx_, anchor)->layout[1] = w;
      child(anchor);
    } else if (!name.empty() && name[0] == '/') {
      const ArenaHandle flow = flows.back();
      const ArenaHandle end = Box_NewInlineEnd(&ctx_, flow);
      Box_As<InlineMarkBox>(&ctx_, end)->word6 = BOX_UNBOUNDED;
      child(end);
      const ArenaHandle start = Box_As<FlowBox>(&ctx_, flow)->inlineBox;
      // The start mark was stored in the flow when the element opened, so the pair can be linked
      // now that the end exists.
      if (start) Box_As<InlineMarkBox>(&ctx_, start)->word6 = static_cast<int32_t>(end);
      flows.pop_back();
    } else {
      // Size and line height start from the fixture's members, not from the enclosing element: in
      // a size=32 element, a nested one without size gets fontSize_ again.
      int32_t ws = 99, va = 15, edge = 0, size = fontSize_, lh = lineHeight_;
      std::string attr;
      while (tag >> attr) {
        const size_t eq = attr.find('=');
        const std::string key = attr.substr(0, eq), value = eq == std::string::npos ? "" : attr.substr(eq + 1);
        if (key == "ws") ws = value == "pre" ? LINE_KW_PRE : value == "nowrap" ? LINE_KW_NOWRAP : 99;
        if (key == "va") {
          va = value == "sub"      ? LINE_KW_SUB
               : value == "super"  ? LINE_KW_SUPER
               : value == "top"    ? LINE_KW_TOP
               : value == "bottom" ? LINE_KW_BOTTOM
                                   : 15;
        }
        if (key == "edge") edge = std::stoi(value);
        if (key == "size") size = std::stoi(value);
        if (key == "lh") lh = std::stoi(value);
      }
      const ArenaHandle flow = Box_NewFlow(&ctx_);
      Tree_InsertBefore(T(&ctx_), flows.back(), 0, flow);
      const ArenaHandle group = TextGroup(size, lh, 15, ws, edge);
      if (va != 15) {
        StyleGroup copy;
        Bfmt_CopyStyleGroup(&ctx_, group, &copy, STYLE_GROUP_TEXT);
        copy.data[SGRP_VERTICAL_ALIGN] = va;
        // The offset is worked out against the parent's text style. This needs flows.back() to be
        // still the parent, so the new flow is pushed only after the start mark is in place.
        Line_VerticalAlignOffset(&ctx_, flow, Box_GetTextStyle(&ctx_, flows.back()), &copy);
        ArenaHandle slot = 0;
        Bfmt_InternStyleGroup(&ctx_, &slot, &copy);
        SetGroup(flow, 2, slot);
      } else {
        SetGroup(flow, 2, group);
      }
      const ArenaHandle start = Box_NewInlineStart(&ctx_, flow);
      Box_As<FlowBox>(&ctx_, flow)->inlineBox = start;
      Box_As<InlineMarkBox>(&ctx_, start)->endX = BOX_UNPLACED;
      child(start);
      flows.push_back(flow);
    }
  }
  return container_;
}

int32_t LineTest::Layout(int32_t budget) {
  // A fresh request starts the layout from the beginning; LayoutInSlices keeps its request from
  // one call to the next.
  request_ = {};
  request_.budget = budget;
  return Line_LayoutBlock(&ctx_, container_, &request_);
}

int32_t LineTest::LayoutInSlices(int32_t budget) {
  int32_t calls = 0;
  do {
    // As the layout driver does before each call.
    request_.budget = budget;
    request_.outOfTime = 0;
    EXPECT_EQ(Line_LayoutBlock(&ctx_, container_, &request_), 1);
    // The cap of 1000 calls lets a layout that never finishes end with a wrong count instead of
    // hanging the test.
    ++calls;
  } while (ctx_.live.lineResume && calls < 1000);
  return calls;
}

std::string LineTest::RunText(ArenaHandle run) {
  int32_t start = 0, length = 0;
  Box_GetRunRange(&ctx_, run, &start, &length);
  const char* text = static_cast<const char*>(Mem_Lock(doc_->tree.text.block));
  // The text is copied while the block is locked, as the pointer holds only until the unlock. A
  // negative length gives an empty string.
  std::string s(text + start, static_cast<size_t>(std::max(0, length)));
  Mem_Unlock(doc_->tree.text.block);
  return s;
}

std::vector<DumpLine> LineTest::Lines() {
  std::vector<DumpLine> out;
  const ArenaHandle list = Box_As<LineContainerBox>(&ctx_, container_)->lineList;
  for (ArenaHandle line = Tree_GetNode(T(&ctx_), list)->firstChild; line; line = Tree_GetNode(T(&ctx_), line)->nextSibling) {
    const LineBox* l = Box_As<LineBox>(&ctx_, line);
    DumpLine d{l->x, l->y, l->width, l->height, "", {}};
    const ArenaHandle last = static_cast<ArenaHandle>(l->layout6);
    // A line names its first and last inline box. The walk does not stop at the line's end by
    // itself, so it breaks after handling the last box.
    for (ArenaHandle b = static_cast<ArenaHandle>(l->layout5); b; b = Line_NextInlineBox(&ctx_, b)) {
      const uint32_t kind = Box_GetKind(&ctx_, b);
      if (kind == BOX_TEXT_RUN) {
        const std::string t = RunText(b);
        d.text += t;
        d.runs.push_back(std::to_string(Field(b, 3)) + " " + std::to_string(Field(b, 5)) + " " + t);
      } else if (kind == BOX_IMAGE) {
        d.text += "[img]";
      }
      if (b == last) break;
    }
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> LineTest::LineTexts() {
  std::vector<std::string> out;
  for (const DumpLine& d : Lines()) out.push_back(d.text);
  return out;
}

ArenaHandle LineTest::Find(uint32_t kind, int32_t nth) {
  // Depth first over the container's boxes, in tree order.
  std::vector<ArenaHandle> stack = {Tree_GetNode(T(&ctx_), container_)->firstChild};
  while (!stack.empty()) {
    const ArenaHandle box = stack.back();
    stack.pop_back();
    if (!box) continue;
    // The sibling is pushed before the child, so the child is popped first and boxes come in tree
    // order. Zero handles are pushed too and skipped when popped. nth counts matches from 0.
    stack.push_back(Tree_GetNode(T(&ctx_), box)->nextSibling);
    if (Box_GetKind(&ctx_, box) == kind && nth-- == 0) return box;
    stack.push_back(Tree_GetNode(T(&ctx_), box)->firstChild);
  }
  return 0;
}

// The floats the float-band fakes (line_fakes.cpp) keep, and their hook.
std::vector<FakeFloat>& FakeFloats() {
  // One list for the whole process, handed out by reference: a test's push_back is what the band
  // fakes see.
  static std::vector<FakeFloat> floats;
  return floats;
}

std::function<void()>& FakeBandHook() {
  static std::function<void()> hook;
  return hook;
}

FakeImageItems& FakeItems() {
  static FakeImageItems items;
  return items;
}
