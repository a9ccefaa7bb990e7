/*
 * Records what a view and its painter ask of their host, and builds box trees by hand for them to
 * paint. The constructor fills the drawing table and registers the ops tables. From then on each
 * callback finds the live bench through one global pointer, answers from the bench's fields, and
 * in many cases appends a line to its log. Builder calls add layers, blocks, lines, flows and text
 * runs to the view's layout context. StartWithRootLayer has to come before them, since it starts
 * the layout and makes the root layer they hang under. The destructor tears the view down first
 * and unregisters the tables afterwards.
 */
#include "paint/tests/view_bench.h"

#include <cstdio>
#include <cstring>

#include "foundation/containers/tree.h"
#include "graphics/canvas_element.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/style_group.h"
#include "paint/painter/painter.h"

namespace {

// The callbacks are plain functions with no bench argument, so this pointer is their only way to
// the fields and the log. Only one bench may be alive at a time: a second constructor redirects
// every callback to itself, and its destructor leaves the pointer null.
ViewBench* gBench = nullptr;

// Formats a rectangle as "x,y,width,height". Four 32-bit numbers of up to 11 characters, three
// commas and the terminator need 48 of the 64 bytes.
std::string R(const Rect* r) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", r->x, r->y, r->width, r->height);
  return text;
}
void Log(const std::string& line) { gBench->log.push_back(line); }

// Sizes are read at the time of the call, so a test can change viewWidth or viewHeight between two
// steps and the next query sees it.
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
// A target at or above GROUP_TARGET (0x600) marks the line with " @group". That is how a test
// tells a fill inside an opacity group from one outside it.
intptr_t Fill(intptr_t, intptr_t target, const Rect* r, uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, " #%08X", colour);
  Log("fill " + R(r) + text + (target >= ViewBench::GROUP_TARGET ? " @group" : ""));
  return 2;
}
intptr_t GetClip(intptr_t, intptr_t, Rect* out) {
  *out = gBench->clip;
  return 1;
}
// Logs only: the bench's clip field stays as it was, so GetClip keeps answering the rectangle the
// test set, whatever was clipped before.
intptr_t SetClip(intptr_t, intptr_t, const Rect* r) {
  Log("clip " + R(r));
  return 1;
}
// The fixed answer 7 is nonzero and far below GROUP_TARGET, so a fill that is given it as its
// target logs without the group mark.
intptr_t Begin(intptr_t, const Rect* r) {
  Log("begin " + R(r));
  return 7;
}
intptr_t End(intptr_t) {
  Log("end");
  return 1;
}
intptr_t ScrollArea(intptr_t, intptr_t, const Rect* r, int32_t dx, int32_t dy) {
  Log("scroll " + R(r) + " " + std::to_string(dx) + "," + std::to_string(dy));
  return 1;
}
intptr_t Show(intptr_t, intptr_t bits, intptr_t on) {
  Log("show " + std::to_string(bits) + "," + std::to_string(on));
  return 1;
}
// The line gives position, range, page, while the parameters come as position, page, range:
// position 5, page 100, range 300 logs "bars 5,300,100". The flags go to barFlags instead, one
// entry per "bars" line. ClearLog empties the log but not barFlags, so after it the two no longer
// match by index.
intptr_t Bars(intptr_t, intptr_t flags, intptr_t position, intptr_t page, intptr_t range) {
  gBench->barFlags.push_back(flags);
  Log("bars " + std::to_string(position) + "," + std::to_string(range) + "," + std::to_string(page));
  return 1;
}
// All four widths are logged, but only the first colour and the first style. Sides that differ in
// colour or style can't be told apart from the line.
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

// The text is cut by length and not by a terminator, because a run is a slice of a longer text.
// The length must not be negative, as it is cast to size_t.
intptr_t Text(intptr_t, intptr_t, intptr_t, const char* text, int32_t length, intptr_t charset, int32_t x, int32_t y,
             int32_t w, int32_t h, uint32_t colour, intptr_t flags) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " #%08X '", colour);
  const Rect box{x, y, w, h};
  Log("text " + R(&box) + buffer + std::string(text, static_cast<size_t>(length)) + "' " +
      std::to_string(charset) + " " + std::to_string(flags));
  return 1;
}
intptr_t Marker(intptr_t, intptr_t, intptr_t shape, uint32_t colour, const Rect* r, const void*) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " #%08X %d", colour, static_cast<int>(shape));
  Log("marker " + R(r) + buffer);
  return 1;
}
// Only the position is logged, so with several controls the order of the lines is all that
// separates them.
intptr_t MoveControl(intptr_t, intptr_t, intptr_t, intptr_t x, intptr_t y) {
  Log("control-move " + std::to_string(x) + "," + std::to_string(y));
  return 1;
}
intptr_t ShowControl(intptr_t, intptr_t target, intptr_t, intptr_t, intptr_t on) {
  Log("control-show " + std::to_string(target) + "," + std::to_string(on));
  return 1;
}
// Sits in the table's moveFocus slot. The six words are logged in decimal, so ACTIVATION_HOST
// (0x31) and ACTIVATION_VIEW (0x32) show up as 49 and 50 when they are passed on.
intptr_t ActivateView(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  Log("activate " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
      std::to_string(d) + "," + std::to_string(e) + "," + std::to_string(f));
  return 1;
}

// Opacity groups: each open group is the target GROUP_TARGET + its depth.
int32_t BeginGroup(intptr_t, const Rect* r, int32_t opacity, intptr_t* target) {
  // A refused group leaves no log line and doesn't touch the caller's target.
  if (!gBench->opacityGroups) return 0;
  Log("group " + R(r) + " " + std::to_string(opacity));
  // The caller's target is saved before it is replaced, for EndGroup to restore. The push also
  // comes before the new target is worked out from the stack size: the first group gets 0x600 + 1
  // - 1 = 0x600, one nested in it 0x601.
  gBench->groupTargets.push_back(*target);
  *target = ViewBench::GROUP_TARGET + static_cast<intptr_t>(gBench->groupTargets.size()) - 1;
  return 1;
}
void EndGroup(intptr_t, int32_t opacity, intptr_t* target) {
  // Logged before the stack is checked, so an end without an open group still shows in the log,
  // though the target then stays unchanged.
  Log("group-end " + std::to_string(opacity));
  if (gBench->groupTargets.empty()) return;
  *target = gBench->groupTargets.back();
  gBench->groupTargets.pop_back();
}
const FrameOpacityHost kOpacityHost = {.begin = BeginGroup, .end = EndGroup};

// Gives the same facts for whatever frame is asked about. Flags, nesting, clip and client are
// handed out as pointers into the bench, so a write through them lands in the bench's fields,
// where a test can read it.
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
// The topView override applies to the bench's own frame alone; any other frame still reads as the
// bench's view.
ViewRecord* ViewOf(FrameRecord* frame) {
  if (frame == gBench->frame && gBench->topView != nullptr) return gBench->topView;
  return &gBench->view;
}
// No frame has a parent here, so each one reads as a top frame.
FrameRecord* ParentOf(FrameRecord*) { return nullptr; }
void Modes(FrameRecord*, int32_t* v, int32_t* h) {
  *v = gBench->verticalMode;
  *h = gBench->horizontalMode;
}
uint32_t Options(FrameRecord*) { return gBench->options; }
int32_t MarginX(FrameRecord*) { return gBench->marginX; }
int32_t FocusHistory(FrameRecord*) { return gBench->focusHistory; }
// Only logs the change. Unlike ExchangeDepth it leaves dispatchDepth alone, so a test checks the
// balance by the "depth" lines.
void Depth(FrameRecord*, int32_t delta) { Log("depth " + std::to_string(delta)); }
void Refresh(FrameRecord*) { Log("refresh"); }
// A null rectangle means the whole window and logs "host all".
void HostRepaint(FrameRecord*, const Rect* r) { Log(r != nullptr ? "host " + R(r) : "host all"); }
int32_t Contrast(FrameRecord*) { return gBench->minContrast; }
uint32_t StoreFlags(FrameRecord*) { return gBench->itemStoreFlags; }
// Without a record the answer is 0 and out is not written. With one, the flags pointer is set
// after the copy, so it overrides the one in the replaced field and always leads to replacedFlags.
int32_t Replaced(FrameRecord*, uint32_t, ArenaHandle, ViewReplacedItem* out) {
  if (!gBench->hasReplacedRecord) return 0;
  *out = gBench->replaced;
  out->flags = &gBench->replacedFlags;
  return 1;
}
void Embed(FrameRecord*, intptr_t, ArenaHandle, const Rect* r) { Log("embed " + R(r)); }
void Focus(FrameRecord*, ViewFocusOutlines* out) { *out = gBench->focusOutlines; }
uint32_t WindowLayoutFlags(FrameRecord*) { return gBench->layoutWindowFlags; }
int32_t NoLoad(FrameRecord*) { return gBench->noLoad; }
// Both activation words are written even when no control has the focus; the return value alone
// tells the caller whether there is one.
intptr_t FocusedControl(FrameRecord*, intptr_t* hostContext, intptr_t* viewContext) {
  *hostContext = ViewBench::ACTIVATION_HOST;
  *viewContext = ViewBench::ACTIVATION_VIEW;
  return gBench->focusedControl;
}
// Returns the former depth so that the caller can put it back later. With a depth of 3, setting 1
// logs "depth-set 1" and returns 3; restoring logs "depth-set 3".
int32_t ExchangeDepth(FrameRecord*, int32_t value) {
  const int32_t old = gBench->dispatchDepth;
  gBench->dispatchDepth = value;
  Log("depth-set " + std::to_string(value));
  return old;
}
void ShiftControls(FrameRecord*, int32_t dx, int32_t dy) {
  Log("shift " + std::to_string(dx) + "," + std::to_string(dy));
}
void ResetDocument(FrameRecord*) { Log("reset"); }
LoadHandle* CurrentLoad(FrameRecord*) { return gBench->currentLoad; }
// The request is logged whether or not focusAccepted lets it succeed.
int32_t FocusElement(FrameRecord*, ArenaHandle element) {
  Log("focus-element " + std::to_string(element));
  return gBench->focusAccepted;
}
int32_t RevealFocused(FrameRecord*) {
  Log("reveal-focused");
  return gBench->hasFocusedItem;
}
int32_t Visible(FrameRecord*, Rect* out) {
  *out = gBench->client;
  return 1;
}
// The null slots have no function behind them, so a path that calls one without testing it first
// would crash. Designated initializers must follow the order in which the struct declares its
// members, so a new slot goes in at its declared place.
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
                                    .minTextContrast = Contrast,
                                    .itemStoreFlags = StoreFlags,
                                    .replacedItem = Replaced,
                                    .paintEmbed = Embed,
                                    .focusOutlines = Focus,
                                    .layoutWindowFlags = WindowLayoutFlags,
                                    .hasNoLoad = NoLoad,
                                    .sizeEmbeddedFrames = nullptr,
                                    .updateImageBoxes = nullptr,
                                    .updateMarquee = nullptr,
                                    .focusedControl = FocusedControl,
                                    .exchangeDispatchDepth = ExchangeDepth,
                                    .shiftNativeControls = ShiftControls,
                                    .resetDocument = ResetDocument,
                                    .currentLoad = CurrentLoad,
                                    .focusElement = FocusElement,
                                    .revealFocusedItem = RevealFocused,
                                    .setSelectingFrame = nullptr};

}  // namespace

// The global pointer is set first and the ops tables are registered before View_Init, so that any
// callback made during set-up finds a bench. The layout config and the settings are also filled in
// before the view that uses them.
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
  table.drawText = Text;
  table.drawMarker = Marker;
  table.moveControl = MoveControl;
  table.showControl = ShowControl;
  table.moveFocus = ActivateView;
  table.scrollView = ScrollArea;
  Gfx_SetFrameViewOps(&kFrameViewOps);
  Gfx_SetFrameOpacityHost(&kOpacityHost);
  View_SetFrameOps(&kViewFrameOps);
  frame = host.NewFrame();
  window = host.NewWindow();
  host.Frame(frame).window = window;
  host.Frame(frame).view = nullptr;
  host.Window(window).topFrame = frame;
  Box_InitLayoutConfig(&config);
  Bfmt_SetDefaultGroups(&config);
  View_InitSettings(&settings);
  // Taken once from the view size, 200 by 100 by default. A test that changes viewWidth or
  // viewHeight later has to set client and clip itself if they should agree.
  client = clip = {0, 0, viewWidth, viewHeight};
  View_Init(&view, &settings, frame);
  // The layout context gets the same table that DescribeFrame hands out, so drawing by either way
  // ends up in one log.
  view.layout.viewOps = &table;
}

// The view is destroyed while the ops and the global pointer are still in place, because a
// callback during it would go through both. The text block is freed here since the bench owns it;
// the document record only refers to it.
ViewBench::~ViewBench() {
  View_Destroy(&view);
  if (textBlock != nullptr) Mem_FreeHandle(textBlock);
  View_SetFrameOps(nullptr);
  Gfx_SetFrameViewOps(nullptr);
  Gfx_SetFrameOpacityHost(nullptr);
  gBench = nullptr;
}

// Matches by plain prefix, in log order. "depth" also finds "depth-set 1" and "group" also finds
// "group-end 500"; a trailing space, as in "depth ", keeps them apart.
std::vector<std::string> ViewBench::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : log)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

void ViewBench::StartWithRootLayer() {
  // If the layout can't start, this returns without a word and sets neither document nor root
  // layer, so a test should check ctx->rootLayer before it builds on it.
  if (!View_StartLayout(&view)) return;
  ctx->document = reinterpret_cast<DocumentRecord*>(documentBytes);
  ctx->rootLayer = AddLayer(ctx->boxes.root, BOX_LAYER_POSITIONED, 0, 0, 1000, WRAPPER_ROOT);
}

// Any kind other than BOX_LAYER_FLOAT gives a positioned layer. The wrapper goes into the tree
// under the layer and is also stored in its link, which is where WrapperOf finds it. Content
// belongs under that wrapper.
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

// Colour 0 stands for no background: the block then keeps the decoration group it was created
// with. Any other value gets an interned copy of the default group with just the background colour
// changed.
ArenaHandle ViewBench::AddBlock(ArenaHandle parent, int32_t code, const Rect& rect, uint32_t colour) {
  const ArenaHandle block = Box_NewBlock(ctx, code, 0);
  Tree_InsertBefore(&ctx->boxes, parent, 0, block);
  BlockBox* b = Box_As<BlockBox>(ctx, block);
  b->flags |= PAINT_BLOCK_ENTERED;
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
    // The block is looked up again instead of going through b, so this write doesn't depend on b
    // still being valid after the interning.
    Box_As<BlockBox>(ctx, block)->decoGroup = slot;
  }
  return block;
}

// Copies the text with its terminator into a heap block that the document record and the bench
// both refer to. Call it once per bench, since the destructor frees just the block textBlock holds
// at the end.
void ViewBench::SetDocumentText(const char* text) {
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  textBlock = Mem_NewHandle(length + 1);
  std::memcpy(Mem_Lock(textBlock), text, static_cast<size_t>(length) + 1);
  Mem_Unlock(textBlock);
  reinterpret_cast<DocumentRecord*>(documentBytes)->tree.text.block = textBlock;
}

// The line list is made first because the container is created with its handle. Only the container
// is inserted under the block; the width goes to availableWidth.
ArenaHandle ViewBench::AddLineContainer(ArenaHandle block, int32_t x, int32_t y, int32_t width, int32_t height) {
  const ArenaHandle list = Box_NewLineList(ctx);
  const ArenaHandle container = Box_NewLineContainer(ctx, list);
  Tree_InsertBefore(&ctx->boxes, block, 0, container);
  LineContainerBox* c = Box_As<LineContainerBox>(ctx, container);
  c->x = x;
  c->y = y;
  c->availableWidth = width;
  c->height = height;
  return container;
}

// The line is inserted under the container's line list, not under the container itself.
ArenaHandle ViewBench::AddLine(ArenaHandle container, int32_t y, int32_t height) {
  const LineRecord record{};
  const ArenaHandle line = Box_NewLine(ctx, &record);
  Tree_InsertBefore(&ctx->boxes, Box_As<LineContainerBox>(ctx, container)->lineList, 0, line);
  LineBox* l = Box_As<LineBox>(ctx, line);
  l->y = y;
  l->height = height;
  return line;
}

// Names the first and last item the line covers, kept as box handles in two of its integer fields.
// The items themselves stay where they are in the tree.
void ViewBench::SetLineItems(ArenaHandle line, ArenaHandle first, ArenaHandle last) {
  LineBox* l = Box_As<LineBox>(ctx, line);
  l->layout5 = static_cast<int32_t>(first);
  l->layout6 = static_cast<int32_t>(last);
}

StyleGroup ViewBench::DefaultGroup(int32_t kind) {
  StyleGroup copy{};
  Bfmt_CopyStyleGroup(ctx, 0, &copy, kind);
  return copy;
}

// Interning takes a pointer it could write through, so it works on a copy and the caller's group
// stays as it was for further use.
ArenaHandle ViewBench::Intern(const StyleGroup& group) {
  StyleGroup copy = group;
  ArenaHandle slot = 0;
  Bfmt_InternStyleGroup(ctx, &slot, &copy);
  return slot;
}

// A null text or deco leaves the flow with the group it was created with. The colour is written to
// field 4, its bits carried in a signed integer.
ArenaHandle ViewBench::AddFlow(ArenaHandle parent, uint32_t colour, const StyleGroup* text, const StyleGroup* deco) {
  const ArenaHandle flow = Box_NewFlow(ctx);
  Tree_InsertBefore(&ctx->boxes, parent, 0, flow);
  Box_SetField(ctx, flow, 4, static_cast<int32_t>(colour));
  if (text != nullptr) {
    // Interned before the flow is looked up, so that no box pointer is held across the call.
    const ArenaHandle g = Intern(*text);
    Box_As<FlowBox>(ctx, flow)->textGroup = g;
  }
  if (deco != nullptr) {
    const ArenaHandle g = Intern(*deco);
    Box_As<FlowBox>(ctx, flow)->inlineDecoGroup = g;
  }
  return flow;
}

ArenaHandle ViewBench::AddHolder(ArenaHandle flow) {
  const ArenaHandle holder = Box_NewTextHolder(ctx, flow);
  Tree_InsertBefore(&ctx->boxes, flow, 0, holder);
  return holder;
}

// Start and length select a slice of the text given to SetDocumentText: with "hello world", start
// 6 and length 5 name "world". The rectangle is taken as given and not measured from the text.
ArenaHandle ViewBench::AddRun(ArenaHandle holder, int32_t start, int32_t length, const Rect& rect) {
  const ArenaHandle run = Box_NewTextRun(ctx, start, length);
  Tree_InsertBefore(&ctx->boxes, holder, 0, run);
  TextRunBox* r = Box_As<TextRunBox>(ctx, run);
  r->x = rect.x;
  r->y = rect.y;
  r->width = rect.width;
  r->height = rect.height;
  return run;
}

// Canvas element records are not built: the bench records the painter's call.
void Cnv_PaintElement(DocItemStore* /*store*/, intptr_t target, ArenaHandle record, int32_t x, int32_t y,
                      int32_t width, int32_t height) {
  // This function is linked in by name and not through a table, so it can be reached with no bench
  // alive; it then does nothing.
  if (gBench == nullptr) return;
  const Rect r{x, y, width, height};
  Log("canvas " + std::to_string(record) + " " + std::to_string(target) + " " + R(&r));
}
