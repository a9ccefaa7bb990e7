// The layout context of a frame and the layout configuration of a browser.
//
// A LayoutConfig holds what every frame of one browser shares: the default style groups, the time
// slices, the intrinsic sizes of embedded content and the hook slots through which other code
// changes layout decisions. A LayoutContext is one frame's layout: its box tree, root boxes,
// style groups, the text pool of case-converted text, the layout flags and the links to the frame.
// The context's tree exists only while a document is laid out: Box_InitLayout makes it and
// Box_FreeLayout destroys it; the same context serves the next document.
//
// Layout sits below the browser: the frame, its view and its window's drawing table are opaque
// here, and what layout needs to know of a frame it asks through LayoutFrameOps, which the browser
// installs. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/text/text_pool.h"
#include "layout/box_tree.h"
#include "layout/driver_services.h"
#include "layout/layout_services.h"

struct DocumentRecord;
struct FontContext;
struct FontRecordList;
struct DocItemStore;
struct FrameRecord;
struct ViewRecord;
struct StyleReader;
struct StyleStore;
struct ViewHostOps;

// Layout flags.
constexpr uint32_t LAYOUT_POSITIONED_INSERTED = 0x2;
constexpr uint32_t LAYOUT_TEXT_PAINT = 0x4;
constexpr uint32_t LAYOUT_FOCUS_RECORDED = 0x8;
constexpr uint32_t LAYOUT_PARSED = 0x20;
constexpr uint32_t LAYOUT_COMPLETE = 0x40;
constexpr uint32_t LAYOUT_FRAMES_PENDING = 0x80;
constexpr uint32_t LAYOUT_PAINTING = 0x100;
constexpr uint32_t LAYOUT_SUSPENDED = 0x200;
constexpr uint32_t LAYOUT_MEASURING = 0x400;
constexpr uint32_t LAYOUT_MARK_ON_INSERT = 0x800;
constexpr uint32_t LAYOUT_ROOT_BOXES = 0x2000;
constexpr uint32_t LAYOUT_TREE_MODE1 = 0x4000;
constexpr uint32_t LAYOUT_TREE_MODE2 = 0x8000;
constexpr uint32_t LAYOUT_STRUCTURE_CHANGED = 0x10000;
constexpr uint32_t LAYOUT_REPAINT_RESTYLE = 0x40000;
constexpr uint32_t LAYOUT_GEOMETRY_RESTYLE = 0x80000;
constexpr uint32_t LAYOUT_HOVER_RECORDED = 0x100000;
constexpr uint32_t LAYOUT_NO_WRAPPER_REUSE = 0x80000000u;
// The input state of the frame (the input dispatch keeps them): a primary press waits for its
// click; a drag has moved far enough to stop being a tap.
constexpr uint32_t LAYOUT_PRESS_PENDING = 0x1;
constexpr uint32_t LAYOUT_DRAGGED = 0x1000;

// Option bits of the configuration.
constexpr uint32_t LAYOUT_OPTION_NO_MARKER_LINE_TEST = 0x10;
constexpr uint32_t LAYOUT_OPTION_TEXT_STYLE = 0x100;
constexpr uint32_t LAYOUT_OPTION_NO_WRAPPER_REUSE = 0x80000000u;

// The spacing table: the cap of the line preference, then three {numerator, denominator, unit}
// triplets of the space kept for an outside list marker (type none; disc, circle, square; others).
struct LayoutSpacing {
  int32_t lineCap;
  int32_t marker[3][3];
};
extern const LayoutSpacing LAYOUT_SPACING;

typedef void (*LayoutDisplayHook)(LayoutContext* context, int32_t* display, int32_t* position, int32_t* floating,
                                  int32_t* overflowX, int32_t* overflowY, int32_t* overflowStyle, int32_t replaced);
typedef int32_t (*LayoutVisibilityHook)(LayoutContext* context, ArenaHandle node, const StyleReader* computed);
typedef intptr_t (*LayoutHook)(LayoutContext* context, intptr_t word1, intptr_t word2);
struct DomEvent;
// Non-zero when the event counts as consumed or cancelled.
typedef int32_t (*LayoutInputCallback)(LayoutContext* context, const DomEvent* event, intptr_t control,
                                       intptr_t directControl);

// Sizing hooks a host may install (null: the built-in sizing). The fixed-containing-size hook gives
// the containing size of fixed-position boxes; the image hooks replace the image scale and the
// document's image size limits (see replaced_size.h).
struct ReplacedSize;
typedef void (*LayoutFixedSizeHook)(LayoutContext* context, int32_t* width, int32_t* height);
typedef void (*LayoutImageScaleHook)(LayoutContext* context, ReplacedSize* size, intptr_t argument);
typedef int32_t (*LayoutImageLimitHook)(LayoutContext* context, int32_t* size);
// The size the content of an embedded frame's item reports for itself: LAYOUT_EMBED_OWN_SIZE with
// *width and *height, LAYOUT_EMBED_FULL_WIDTH with *height (the width is the view's layout width),
// LAYOUT_EMBED_NO_SIZE (the default size holds) or LAYOUT_EMBED_NOT_LOADED while it has not loaded.
typedef int32_t (*LayoutEmbeddedSizeHook)(LayoutContext* context, ArenaHandle item, int32_t* width, int32_t* height);
constexpr int32_t LAYOUT_EMBED_NOT_LOADED = -1;
constexpr int32_t LAYOUT_EMBED_NO_SIZE = 0;
constexpr int32_t LAYOUT_EMBED_OWN_SIZE = 1;
constexpr int32_t LAYOUT_EMBED_FULL_WIDTH = 2;

// The marker gap a configuration starts with: about half an em of the usual 16 px text, between
// the room desktop engines leave after a bullet and after a counter's period.
constexpr int32_t LAYOUT_DEFAULT_MARKER_GAP = 8;

struct LayoutConfig {
  void* windowManager;       // stored by the browser constructor; embedded content is made through it
  const LayoutSpacing* spacing;
  uint32_t options;          // low four bits from the engine preferences; see LAYOUT_OPTION_*
  int32_t reserved;
  const StyleGroup* defaultGroups[STYLE_GROUP_COUNT];  // groups 0-5, stored by Bfmt_SetDefaultGroups
  LayoutHook hooks[5];       // 0: the highlight hook of text painting; 3: navigation's
  LayoutDisplayHook adjustDisplay;
  LayoutVisibilityHook adjustVisibility;
  LayoutHook groupHooks[2];  // replace style-group resolution's built-in steps when set
  int32_t foregroundSlice;   // ms of layout per step for layers that reach the visible area
  int32_t backgroundSlice;   // ms for other layers
  // The input hooks: the browser's InputHooks table and its input callback, which the engine
  // calls before the default action of every DOM event (null: none installed).
  intptr_t inputHookContext;
  LayoutInputCallback inputCallback;
  int32_t frameWidth, frameHeight;    // intrinsic size of an embedded frame
  int32_t pluginWidth, pluginHeight;  // of plug-in content
  int32_t squeezeThreshold;           // percent below which a table counts as squeezed
  int32_t textPoolTabWidth;
  int32_t canvasWidth, canvasHeight;
  // Sizing hooks (null by default).
  LayoutFixedSizeHook fixedContainingSize;
  LayoutImageScaleHook imageScale;
  LayoutImageLimitHook imageLimit;
  LayoutEmbeddedSizeHook embeddedSize;
  // Replaces the default restyle of a form control (Sty_RestyleFormControl) when set: 1, or 0 on
  // failure.
  int32_t (*restyleControl)(LayoutContext* context, ArenaHandle node);
  // What a table box takes when its style leaves it open: the table-layout keyword of a table whose
  // width is auto (auto, 14) and the alignment of a table without auto margins (left, 75).
  int32_t defaultTableLayout;
  int32_t defaultTableAlign;
  // The browser's marker-gap setting: the pixels line layout keeps between an outside list marker
  // and the content (and after an inside one).
  int32_t markerGap;
};

// The frame and view settings that side, replaced and positioned sizing read. A frame that fills
// none of them answers zeros: a zoom factor or image scale of 0 reads as 256 (none), a view size of 0
// as an empty view.
constexpr uint32_t LAYOUT_ZOOM_SQUEEZE = 4;              // zoom flag: fit block sides into the width
constexpr uint32_t LAYOUT_RESTRICT_POSITIONED_WIDTH = 1; // content-box width for positioned descendants
constexpr uint32_t LAYOUT_RESTRICT_HORIZONTAL = 2;       // clamp horizontal margins and paddings
constexpr uint32_t LAYOUT_RESTRICT_VERTICAL = 4;         // clamp vertical margins and paddings
constexpr uint32_t LAYOUT_IMAGE_RESTYLE_SIZE_FLAGS = 8;  // image settings: a complete image's box
                                                         // takes its size-from-style flags again
struct LayoutSizingFacts {
  int32_t zoomFactor;        // 1/256 units
  uint32_t zoomFlags;        // LAYOUT_ZOOM_*
  uint32_t restrictions;     // LAYOUT_RESTRICT_*
  int32_t strictSqueeze;     // 1: squeezed boxes lose their paddings and margins too
  int32_t imageScale;        // 1/256 units
  int32_t controlWidthMode;  // 1: form-control widths become minimums
  int32_t controlHeightMode; // 1, 2, 3 (see Bfmt_AdjustControlHeight)
  int32_t maxImageWidth;     // the document's image size limits: 0 none, negative the view's size
  int32_t maxImageHeight;
  int32_t layoutWidth, layoutHeight;  // the view's layout size
  int32_t clientWidth, clientHeight;  // the view's client size
  uint32_t imageSettings;    // the frame's image settings word (LAYOUT_IMAGE_*)
};

// What layout asks of a frame. Filled by the browser's LayoutFrameOps.
struct LayoutFrameFacts {
  intptr_t hostViewContext;
  const ViewHostOps* viewOps;  // the drawing table of the frame's window
  ViewRecord* view;             // the frame's view
  DocItemStore* items;         // the frame's document item store
  DocumentRecord* document;    // the frame's current document
  StyleStore* styles;          // the document's style store
  uint32_t layoutMode;         // the frame's layout-mode flags
  int32_t plainHandler;        // 1: the document observer has a handler without a detach slot
  LayoutSizingFacts sizing;    // sizing settings of the frame and its view
  // Computed style resolution: the view's font context (none: styles are not resolved), the
  // document's font records, and the frame's display settings.
  FontContext* fonts;
  FontRecordList* fontRecords;
  int32_t zoomFlags;           // 1 zoom, 2 second zoom
  int32_t dotsPerInch;
  int32_t minFontSize;         // 0: none
  int32_t maxFontSize;         // 0x7fffffff: none
};
struct LayoutFrameOps {
  void (*describe)(FrameRecord* frame, LayoutFrameFacts* out);
  // Makes sure the frame's document store has a live blink record for the element node; 0 when
  // it cannot be made.
  int32_t (*ensureBlink)(FrameRecord* frame, ArenaHandle node);
  // A length scaled by the frame's zoom factor (which 1) or second zoom factor (which 2); a
  // non-zero length never becomes 0. Empty: lengths are not scaled.
  int32_t (*scaleByZoom)(FrameRecord* frame, int32_t which, int32_t length);
  // Marquees: the document store's marquee record of the element, found or made and marked live,
  // named by a 32-bit handle of the store that a marquee box keeps (0 when memory runs out); and the
  // element's document item made sure of with a marquee child item naming the record, unless it has
  // one (the item store's Node_FindChildByTag for BEHAVIOUR_MARQUEE, Node_NewMarqueeRecord,
  // Node_AppendItem): 1, or 0 when memory runs out.
  uint32_t (*marqueeRecord)(FrameRecord* frame, ArenaHandle node);
  int32_t (*marqueeItem)(FrameRecord* frame, ArenaHandle node, intptr_t documentNode, uint32_t record);
  // The view counts one more fixed-position layer.
  void (*addFixedLayer)(FrameRecord* frame);
};
// Installs the browser's frame ops (null: frames answer all zero).
void Box_SetFrameOps(const LayoutFrameOps* ops);
void Box_DescribeFrame(FrameRecord* frame, LayoutFrameFacts* out);
// 1 when the frame keeps a blink record for the node (frames without ops: 1, nothing blinks).
int32_t Box_FrameEnsureBlink(FrameRecord* frame, ArenaHandle node);
// The length scaled by the frame's zoom (which 1) or second zoom (which 2); unchanged without ops.
int32_t Box_FrameScaleByZoom(FrameRecord* frame, int32_t which, int32_t length);
// The element's marquee record into *record (0 for frames without ops): 1, or 0 when memory runs out.
int32_t Box_FrameMarqueeRecord(FrameRecord* frame, ArenaHandle node, uint32_t* record);
// The element's document item with its marquee child item (frames without ops: 1, nothing kept).
int32_t Box_FrameMarqueeItem(FrameRecord* frame, ArenaHandle node, intptr_t documentNode, uint32_t record);
void Box_FrameAddFixedLayer(FrameRecord* frame);
constexpr uint32_t FRAME_LAYOUT_STATIC_POSITION = 32;
constexpr uint32_t FRAME_LAYOUT_ALL_VISIBLE = 64;

// What the outset work of a layout walk keeps of one block or table it climbs through
// (box_extents.cpp): the maxima of the extents of the owner's members (a block's children, a
// table's captions and cells) before and after the member the last climb came through. A walk
// changes only the member it is in; the members it has left and those it has not reached keep
// their extents, so a change below one member costs no visit of the others.
constexpr int32_t LAYOUT_EXTENT_RISES = 8;
struct ExtentMemo {
  uint32_t generation;       // the walk generation it belongs to; 0: free
  uint32_t lastUse;          // the entry used least recently is the one reused
  ArenaHandle owner;         // the block or table
  ArenaHandle open;          // the member the last climb came through
  int64_t before[4];         // maxima {right, left, bottom, top} of the members before open
  int64_t after[4];          // maxima of the members after open
  ArenaHandle afterLast[4];  // the last member after open that holds after[side]; 0: none
  // The last LAYOUT_EXTENT_RISES values before[side] rose to, rise n at n % LAYOUT_EXTENT_RISES,
  // and how often it rose: the first member before open that reaches a value is the first rise
  // that does, unless that may be one no longer kept.
  int64_t rises[4][LAYOUT_EXTENT_RISES];
  int32_t riseCount[4];
};
constexpr int32_t LAYOUT_EXTENT_MEMOS = 16;
struct LayoutExtentState {
  int32_t walks;             // layout walks under way, nested ones counted; memos serve only then
  uint32_t generation;       // advanced when the outermost walk begins or ends
  uint32_t clock;            // use counter for lastUse
  uint64_t visits;           // member extents read by the outset work (its cost, read by tests)
  int32_t parked;            // 1: the last outermost walk was a slice that stopped at parkedAt
  ArenaHandle parkedTop;     // the parked walk's top
  TreeWalker parkedAt;       // where it stopped
  ExtentMemo memos[LAYOUT_EXTENT_MEMOS];
};

struct LayoutContext {
  Tree boxes;                      // the box tree; its root is the BOX_ROOT box
  const LayoutConfig* settings;
  uint32_t flags;                  // LAYOUT_*
  DocumentRecord* document;
  FrameRecord* frame;
  intptr_t hostViewContext;
  const ViewHostOps* viewOps;
  ArenaHandle rootElement;         // the root element's node
  ArenaHandle rootLayer;           // the root BOX_LAYER_POSITIONED
  ArenaHandle firstScrollBox;      // head of the top level of the scroll-box list
  ViewRecord* view;
  DocItemStore* items;
  ArenaHandle activeNode, hoverNode, focusNode, captureNode;
  ArenaHandle backgroundBox;       // the box whose background the view paints, or 0
  int32_t selection[6];            // start and end positions of the selected text
  int32_t state[4];                // cleared at set-up; the third is -2 at set-up and teardown
  ArenaHandle currentLayer;
  int32_t pendingLayers;
  // Positioned layer boxes alive, and a count bumped at each one made or freed: the search for the
  // next dirty layer stops once it has passed them all, instead of walking every float and block
  // layer after the last one at each slice.
  int32_t positionedLayers;
  uint32_t layerChanges;
  LayerLayoutState live;
  ArenaHeap styleArena;            // the interned style groups
  StyleGroupTable styleGroups;
  TextPool textPool;
  StyleStore* styles;              // the document's style store, for the nodes' style references
  int32_t treeReady;               // 1 between Box_InitLayout and Box_FreeLayout
  // The view state of a context whose view installed no driver calls (tools and tests).
  LayoutViewState detachedView;
  LayoutExtentState extents;       // the outset work's memos during layout walks (box_extents.h)
  uint64_t floatVisits;            // bands and boxes the float band work stepped over (its cost, read by tests)
  uint64_t growthSteps;            // ancestors the block walk's growth climbs visited (their cost, read by tests)
  uint64_t layerVisits;            // boxes the search for a dirty layer stepped over (its cost, read by tests)
  uint64_t boxVisits;              // boxes the layout walks stepped into or out of (read by tests)
  uint64_t wholeLayouts;           // walks of the root layer begun at its wrapper: the whole document laid out
};

// The layout work of every context of the program so far: a context's counts join these when its
// boxes are freed, and start again from 0. Tests that run the whole player read them at its end.
struct LayoutWorkTotals {
  uint64_t boxVisits;     // LayoutContext::boxVisits
  uint64_t extentVisits;  // LayoutExtentState::visits
  uint64_t floatVisits;
  uint64_t layerVisits;
  uint64_t growthSteps;
  uint64_t wholeLayouts;
};
const LayoutWorkTotals* Box_GetLayoutWorkTotals();

void Box_InitLayoutConfig(LayoutConfig* config);
void Box_InitLayoutContext(LayoutContext* context, const LayoutConfig* settings, FrameRecord* frame);
int32_t Box_InitLayout(LayoutContext* context);
void Box_FreeLayout(LayoutContext* context);
void Box_SetTreeMode1(LayoutContext* context, int32_t on);
void Box_SetTreeMode2(LayoutContext* context, int32_t on);
void Box_AdjustDisplay(LayoutContext* context, int32_t* display, int32_t* position, int32_t* floating,
                       int32_t* overflowX, int32_t* overflowY, int32_t* overflowStyle, int32_t replaced);
int32_t Box_AdjustVisibility(LayoutContext* context, ArenaHandle node, const StyleReader* computed);

// The layout driver's entry points that the view and the painter call.
struct Rect;
// One time-sliced layout step; bit 0 of the result: the layout is complete.
int32_t Box_RunLayout(LayoutContext* context);
// The view-coordinate position of a box and the clip of its clipping context; 1 when the box lies
// inside a clipping context (clip filled), else 0.
int32_t Box_GetDocPositionClip(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y, Rect* clip);
