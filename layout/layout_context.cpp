// The layout configuration, the context's set-up and teardown, and the display and visibility
// adjustments that box building applies to an element's computed values.
#include "layout/layout_context.h"

#include <cstring>

#include "style/style_getters.h"
#include "style/style_vocab.h"

// Sets up and tears down one frame's layout context, fills in the default configuration, and
// corrects the display and visibility values that boxes are built from. What layout asks of the
// frame goes through one installed ops table, and each wrapper around it has a fixed answer for a
// null frame, table or slot. Box_InitLayoutContext must come first, as it zeroes the whole
// context; Box_InitLayout then makes the tree, the text pool and the style table, and
// Box_FreeLayout releases them so that the next document can use the same context.
const LayoutSpacing LAYOUT_SPACING = {6, {{1, 2, 1}, {1, 1, 1}, {5, 2, 1}}};

namespace {
const LayoutFrameOps* g_frameOps = nullptr;

// Keyword codes of the display, position, float, overflow and visibility values.
enum : int32_t {
  KW_ABSOLUTE = 9,
  KW_BLOCK = 17,
  KW_FIXED = 51,
  KW_HIDDEN = 58,
  KW_INLINE = 63,
  KW_INLINE_BLOCK = 64,
  KW_INLINE_TABLE = 65,
  KW_LIST_ITEM = 77,
  KW_NONE = 98,
  KW_RELATIVE = 114,
  KW_STATIC = 137,
  KW_TABLE = 141,
  KW_TABLE_CAPTION = 142,
  KW_TABLE_COLUMN = 144,
  KW_TABLE_COLUMN_GROUP = 145,
  KW_TABLE_ROW_GROUP = 149,
  KW_VISIBLE = 163,
  KW_WAP_MARQUEE = 171,
};
}  // namespace

void Box_SetFrameOps(const LayoutFrameOps* ops) { g_frameOps = ops; }

// The facts are zeroed before the ops run, so a caller can read them without testing whether a
// frame or an ops table was there.
void Box_DescribeFrame(FrameRecord* frame, LayoutFrameFacts* out) {
  *out = {};
  if (frame && g_frameOps && g_frameOps->describe) g_frameOps->describe(frame, out);
}

int32_t Box_FrameScaleByZoom(FrameRecord* frame, int32_t which, int32_t length) {
  if (!frame || !g_frameOps || !g_frameOps->scaleByZoom) return length;
  return g_frameOps->scaleByZoom(frame, which, length);
}

int32_t Box_FrameEnsureBlink(FrameRecord* frame, ArenaHandle node) {
  if (!frame || !g_frameOps || !g_frameOps->ensureBlink) return 1;
  return g_frameOps->ensureBlink(frame, node);
}

// The return value, not the record, tells success from failure: without ops the answer is 1 with
// record 0, while a record of 0 from the ops gives 0.
int32_t Box_FrameMarqueeRecord(FrameRecord* frame, ArenaHandle node, uint32_t* record) {
  *record = 0;
  if (!frame || !g_frameOps || !g_frameOps->marqueeRecord) return 1;
  *record = g_frameOps->marqueeRecord(frame, node);
  return *record != 0;
}

int32_t Box_FrameMarqueeItem(FrameRecord* frame, ArenaHandle node, intptr_t documentNode, uint32_t record) {
  if (!frame || !g_frameOps || !g_frameOps->marqueeItem) return 1;
  return g_frameOps->marqueeItem(frame, node, documentNode, record);
}

void Box_FrameAddFixedLayer(FrameRecord* frame) {
  if (frame && g_frameOps && g_frameOps->addFixedLayer) g_frameOps->addFixedLayer(frame);
}

// Hooks not named here stay null from the zeroing, which selects the built-in behaviour.
void Box_InitLayoutConfig(LayoutConfig* config) {
  *config = {};
  config->spacing = &LAYOUT_SPACING;
  config->defaultTableLayout = CSS_KW_AUTO;
  config->defaultTableAlign = CSS_KW_LEFT;
  config->markerGap = LAYOUT_DEFAULT_MARKER_GAP;
  Bfmt_SetDefaultGroups(config);
  config->adjustDisplay = Box_AdjustDisplay;
  config->adjustVisibility = Box_AdjustVisibility;
  config->foregroundSlice = 100;
  config->backgroundSlice = 100;
  config->frameWidth = 300;
  config->frameHeight = 150;
  config->pluginWidth = 192;
  config->pluginHeight = 192;
  config->squeezeThreshold = 70;
  config->textPoolTabWidth = 1;
  config->canvasWidth = 300;
  config->canvasHeight = 150;
}

void Box_InitLayoutContext(LayoutContext* context, const LayoutConfig* settings, FrameRecord* frame) {
  std::memset(static_cast<void*>(context), 0, sizeof(*context));
  context->settings = settings;
  context->frame = frame;
  LayoutFrameFacts facts;
  Box_DescribeFrame(frame, &facts);
  context->hostViewContext = facts.hostViewContext;
  context->viewOps = facts.viewOps;
  context->view = facts.view;
  context->items = facts.items;
  context->document = facts.document;
  context->styles = facts.styles;
  // No dirty position is known yet. Dirty marking takes the minimum of this value and a new y, so
  // the 0 left by the memset would hide every later position below the top.
  context->live.dirtyTop = BOX_UNBOUNDED;
}

namespace {
// The references and layer state that belong to one document's boxes.
void ClearDocumentState(LayoutContext* context) {
  context->rootElement = 0;
  context->rootLayer = 0;
  context->firstScrollBox = 0;
  context->activeNode = context->hoverNode = context->focusNode = context->captureNode = 0;
  context->backgroundBox = 0;
  std::memset(context->state, 0, sizeof(context->state));
  context->state[2] = -2;
  context->currentLayer = 0;
  context->pendingLayers = 0;
  context->positionedLayers = 0;
  // Bumping the count makes a layer search that remembered its place in the old tree count as out
  // of date.
  context->layerChanges++;
  context->live = LayerLayoutState{};
  context->live.dirtyTop = BOX_UNBOUNDED;
  // The boxes the outset work's maxima named are gone.
  context->extents.parked = 0;
  // 0 marks a free memo, so a counter that wraps from 0xFFFFFFFF goes on at 1.
  if (++context->extents.generation == 0) context->extents.generation = 1;
}
}  // namespace

// Each failing step releases what the steps before it made. treeReady is set last, so after a
// failed set-up Box_FreeLayout does not release the same things again.
int32_t Box_InitLayout(LayoutContext* context) {
  context->rootLayer = 0;
  context->firstScrollBox = 0;
  if (!Tree_Init(&context->boxes)) return 0;
  const int32_t tabWidth = context->settings ? context->settings->textPoolTabWidth : 1;
  if (!Buf_TextPoolInit(&context->textPool, tabWidth)) {
    Arena_Destroy(&context->boxes);
    return 0;
  }
  if (!Bfmt_CreateStyleTable(context)) {
    Arena_Destroy(&context->boxes);
    Buf_TextPoolFree(&context->textPool);
    return 0;
  }
  const ArenaHandle root = Box_NewRoot(context);
  if (!root) {
    Arena_Destroy(&context->boxes);
    Bfmt_FreeStyleTable(context);
    Buf_TextPoolFree(&context->textPool);
    return 0;
  }
  Tree_SetRoot(&context->boxes, root);
  ClearDocumentState(context);
  context->selection[0] = 0;
  context->flags = 0;
  if (context->settings && (context->settings->options & LAYOUT_OPTION_NO_WRAPPER_REUSE)) {
    context->flags = LAYOUT_NO_WRAPPER_REUSE;
  }
  context->treeReady = 1;
  return 1;
}

namespace {
LayoutWorkTotals g_work;

// The counts are moved, not copied: zeroing them keeps a second Box_FreeLayout on the same context
// from adding them twice.
void AddWorkToTotals(LayoutContext* context) {
  g_work.boxVisits += context->boxVisits;
  g_work.extentVisits += context->extents.visits;
  g_work.floatVisits += context->floatVisits;
  g_work.layerVisits += context->layerVisits;
  g_work.growthSteps += context->growthSteps;
  g_work.wholeLayouts += context->wholeLayouts;
  context->boxVisits = context->extents.visits = context->floatVisits = 0;
  context->layerVisits = context->growthSteps = context->wholeLayouts = 0;
}
}  // namespace

const LayoutWorkTotals* Box_GetLayoutWorkTotals() { return &g_work; }

void Box_FreeLayout(LayoutContext* context) {
  AddWorkToTotals(context);
  if (context->treeReady) {
    // The layer states live in the tree's records, which go with it.
    Buf_TextPoolFree(&context->textPool);
    Arena_Destroy(&context->boxes);
    Bfmt_FreeStyleTable(context);
    context->treeReady = 0;
  }
  ClearDocumentState(context);
}

void Box_SetTreeMode1(LayoutContext* context, int32_t on) {
  context->flags = on ? context->flags | LAYOUT_TREE_MODE1 : context->flags & ~LAYOUT_TREE_MODE1;
}

void Box_SetTreeMode2(LayoutContext* context, int32_t on) {
  context->flags = on ? context->flags | LAYOUT_TREE_MODE2 : context->flags & ~LAYOUT_TREE_MODE2;
}

// The steps depend on their order: position is settled first, then float, then display, and
// overflow is judged by the final display. An absolutely positioned inline (63) becomes a block
// (17) with no float and keeps its overflow values. The range tests below rely on the numeric
// order of the keyword codes.
void Box_AdjustDisplay(LayoutContext* context, int32_t* display, int32_t* position, int32_t* floating,
                       int32_t* overflowX, int32_t* overflowY, int32_t* /*overflowStyle*/, int32_t replaced) {
  if (replaced && (*display == KW_TABLE_COLUMN || *display == KW_TABLE_COLUMN_GROUP)) *display = KW_NONE;
  if (*display == KW_NONE) return;
  LayoutFrameFacts facts;
  Box_DescribeFrame(context ? context->frame : nullptr, &facts);
  // Runs before the out-of-flow test, so an absolute or fixed box made static here stays in flow
  // and keeps its float.
  if ((facts.layoutMode & FRAME_LAYOUT_STATIC_POSITION) && facts.plainHandler) *position = KW_STATIC;
  if (*display == KW_WAP_MARQUEE) {
    *display = KW_BLOCK;
    *overflowX = *overflowY = KW_HIDDEN;
  }
  const int32_t outOfFlow = *position == KW_ABSOLUTE || *position == KW_FIXED;
  if (outOfFlow) *floating = KW_NONE;
  if (outOfFlow || *floating != KW_NONE) {
    // A floated or out-of-flow box becomes block-level: inline-table (65) turns into table (141),
    // list items and tables stay, and the rest, a table caption (142) for instance, turn into
    // block.
    if (*display == KW_INLINE_TABLE) {
      *display = KW_TABLE;
    } else if (*display != KW_LIST_ITEM && *display != KW_TABLE) {
      *display = KW_BLOCK;
    }
  }
  if (replaced) {
    // Replaced content is reduced to block, inline or list item. An inline-block (64) falls in the
    // range 63 to 65 and becomes inline (63); a table (141) becomes block.
    if (*display < KW_INLINE) {
      *display = KW_BLOCK;
    } else if (*display >= KW_INLINE && *display <= KW_INLINE_TABLE) {
      *display = KW_INLINE;
    } else if (*display != KW_LIST_ITEM) {
      *display = KW_BLOCK;
    }
  }
  // Covers the codes 142 to 149, the inner parts of a table; the table itself (141) can stay
  // relative.
  if (*position == KW_RELATIVE && *display >= KW_TABLE_CAPTION && *display <= KW_TABLE_ROW_GROUP) *position = KW_STATIC;
  const int32_t keepsOverflow =
      !replaced && (*display == KW_BLOCK || *display == KW_INLINE_BLOCK || *display == KW_LIST_ITEM);
  if (!keepsOverflow) *overflowX = *overflowY = KW_VISIBLE;
}

int32_t Box_AdjustVisibility(LayoutContext* context, ArenaHandle node, const StyleReader* computed) {
  LayoutFrameFacts facts;
  Box_DescribeFrame(context ? context->frame : nullptr, &facts);
  const uint32_t variant = context ? Box_GetKindVariant(context, node) : 0;
  // A node with either of the two low variant bits set keeps its own computed visibility even in
  // this mode.
  if ((facts.layoutMode & FRAME_LAYOUT_ALL_VISIBLE) && facts.plainHandler && !(variant & 3)) return KW_VISIBLE;
  return computed ? Sty_GetVisibility(computed) : KW_VISIBLE;
}
