#include "paint/tests/view_bench.h"

#include <cstdio>
#include <cstring>

#include "foundation/containers/tree.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/style_group.h"

namespace {

ViewBench* gBench = nullptr;

std::string R(const Rect* r) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", r->x, r->y, r->width, r->height);
  return text;
}
void Log(const std::string& line) { gBench->log.push_back(line); }

intptr_t GetViewSize(intptr_t, int32_t* w, int32_t* h) {
  *w = gBench->viewWidth;
  *h = gBench->viewHeight;
  return 1;
}
intptr_t GetClientSize(intptr_t, int32_t* w, int32_t* h) {
  *w = gBench->clientWidth;
  *h = gBench->clientHeight;
  return 1;
}
intptr_t GetBarSizes(intptr_t, int32_t* w, int32_t* h) {
  *w = gBench->barWidth;
  *h = gBench->barHeight;
  return 1;
}
intptr_t Fill(intptr_t, intptr_t, const Rect* r, uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, " #%08X", colour);
  Log("fill " + R(r) + text);
  return 2;
}
intptr_t GetClip(intptr_t, intptr_t, Rect* out) {
  *out = gBench->clip;
  return 1;
}
intptr_t SetClip(intptr_t, intptr_t, const Rect* r) {
  Log("clip " + R(r));
  return 1;
}
intptr_t Begin(intptr_t, const Rect* r) {
  Log("begin " + R(r));
  return 7;
}
intptr_t End(intptr_t) {
  Log("end");
  return 1;
}
intptr_t Show(intptr_t, intptr_t bits, intptr_t on) {
  Log("show " + std::to_string(bits) + "," + std::to_string(on));
  return 1;
}
intptr_t Bars(intptr_t, intptr_t position, intptr_t range, intptr_t page) {
  Log("bars " + std::to_string(position) + "," + std::to_string(range) + "," + std::to_string(page));
  return 1;
}
intptr_t Border(intptr_t, intptr_t, const Rect* r, const int32_t* styles, const uint32_t* colours,
               const int32_t* widths) {
  char text[96];
  std::snprintf(text, sizeof text, " %d,%d,%d,%d #%08X %d", widths[0], widths[1], widths[2], widths[3], colours[0],
                styles[0]);
  Log("border " + R(r) + text);
  return 1;
}
intptr_t Ring(intptr_t, intptr_t, const Rect* r, int32_t width) {
  Log("ring " + R(r) + " " + std::to_string(width));
  return 1;
}

int32_t DescribeFrame(FrameRecord*, FrameViewFacts* out) {
  *out = {};
  out->ops = &gBench->table;
  out->hostView = 1;
  out->flags = &gBench->gfxFlags;
  out->paintNesting = &gBench->nesting;
  out->clip = &gBench->clip;
  out->client = &gBench->client;
  out->top = gBench->frame;
  return 1;
}
int32_t DescribeWindow(WindowRecord*, WindowViewFacts* out) {
  *out = {&gBench->table, 1, 0};
  return 1;
}
void LoadClient(FrameRecord*, Rect* out) { *out = gBench->client; }
const FrameViewOps kFrameViewOps = {.describe = DescribeFrame, .describeWindow = DescribeWindow,
                                    .loadClientRect = LoadClient};

const LayoutConfig* Config(FrameRecord*) { return &gBench->config; }
ViewRecord* ViewOf(FrameRecord* frame) {
  if (frame == gBench->frame && gBench->topView != nullptr) return gBench->topView;
  return &gBench->view;
}
FrameRecord* ParentOf(FrameRecord*) { return nullptr; }
void Modes(FrameRecord*, int32_t* v, int32_t* h) {
  *v = gBench->verticalMode;
  *h = gBench->horizontalMode;
}
uint32_t Options(FrameRecord*) { return gBench->options; }
int32_t MarginX(FrameRecord*) { return gBench->marginX; }
int32_t FocusHistory(FrameRecord*) { return gBench->focusHistory; }
void Depth(FrameRecord*, int32_t delta) { Log("depth " + std::to_string(delta)); }
void Refresh(FrameRecord*) { Log("refresh"); }
void HostRepaint(FrameRecord*, const Rect* r) { Log(r != nullptr ? "host " + R(r) : "host all"); }
int32_t Contrast(FrameRecord*) { return gBench->minContrast; }
int32_t Visible(FrameRecord*, Rect* out) {
  *out = gBench->client;
  return 1;
}
const ViewFrameOps kViewFrameOps = {.layoutConfig = Config,
                                    .view = ViewOf,
                                    .parent = ParentOf,
                                    .scrollModes = Modes,
                                    .options = Options,
                                    .defaultMarginX = MarginX,
                                    .hasFocusHistory = FocusHistory,
                                    .addDispatchDepth = Depth,
                                    .refreshPendingItems = Refresh,
                                    .repaintHost = HostRepaint,
                                    .visibleClientRect = Visible,
                                    .setChildContentSize = nullptr,
                                    .walkNext = nullptr,
                                    .showChildArea = nullptr,
                                    .paintFrame = nullptr,
                                    .minTextContrast = Contrast};

}  // namespace

ViewBench::ViewBench() {
  gBench = this;
  table.getViewSize = GetViewSize;
  table.getClientSize = GetClientSize;
  table.getScrollbarSizes = GetBarSizes;
  table.fillRect = Fill;
  table.getClip = GetClip;
  table.setClip = SetClip;
  table.beginPaint = Begin;
  table.endPaint = End;
  table.showScrollbars = Show;
  table.setScrollbars = Bars;
  table.drawFocusOutline = Ring;
  table.drawBorder = Border;
  Gfx_SetFrameViewOps(&kFrameViewOps);
  View_SetFrameOps(&kViewFrameOps);
  frame = host.NewFrame();
  window = host.NewWindow();
  host.Frame(frame).window = window;
  host.Frame(frame).view = nullptr;
  host.Window(window).topFrame = frame;
  Box_InitLayoutConfig(&config);
  Bfmt_SetDefaultGroups(&config);
  View_InitSettings(&settings);
  client = clip = {0, 0, viewWidth, viewHeight};
  View_Init(&view, &settings, frame);
  view.layout.viewOps = &table;
}

ViewBench::~ViewBench() {
  View_Destroy(&view);
  View_SetFrameOps(nullptr);
  Gfx_SetFrameViewOps(nullptr);
  gBench = nullptr;
}

std::vector<std::string> ViewBench::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : log)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

void ViewBench::StartWithRootLayer() {
  if (!View_StartLayout(&view)) return;
  ctx->document = reinterpret_cast<DocumentRecord*>(documentBytes);
  ctx->rootLayer = AddLayer(ctx->boxes.root, BOX_LAYER_POSITIONED, 0, 0, 1000, WRAPPER_ROOT);
}

ArenaHandle ViewBench::AddLayer(ArenaHandle parent, uint32_t kind, int32_t mode, int32_t zIndex, int32_t opacity,
                                int32_t wrapperRole) {
  const ArenaHandle layer = kind == BOX_LAYER_FLOAT ? Box_NewFloatLayer(ctx, mode, zIndex, opacity, 0)
                                                    : Box_NewPositionedLayer(ctx, mode, zIndex, opacity, 0);
  Tree_InsertBefore(&ctx->boxes, parent, 0, layer);
  const ArenaHandle wrapper = Box_NewWrapper(ctx, 0, 0, wrapperRole);
  Tree_InsertBefore(&ctx->boxes, layer, 0, wrapper);
  Box_As<LayerBox>(ctx, layer)->link = wrapper;
  return layer;
}

ArenaHandle ViewBench::WrapperOf(ArenaHandle layer) { return Box_As<LayerBox>(ctx, layer)->link; }

ArenaHandle ViewBench::AddBlock(ArenaHandle parent, int32_t code, const Rect& rect, uint32_t colour) {
  const ArenaHandle block = Box_NewBlock(ctx, code, 0);
  Tree_InsertBefore(&ctx->boxes, parent, 0, block);
  BlockBox* b = Box_As<BlockBox>(ctx, block);
  b->x = rect.x;
  b->y = rect.y;
  b->width = rect.width;
  b->height = rect.height;
  if (colour != 0) {
    StyleGroup copy{};
    Bfmt_CopyStyleGroup(ctx, 0, &copy, STYLE_GROUP_BLOCK_DECO);
    copy.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(colour);
    ArenaHandle slot = 0;
    Bfmt_InternStyleGroup(ctx, &slot, &copy);
    Box_As<BlockBox>(ctx, block)->decoGroup = slot;
  }
  return block;
}
