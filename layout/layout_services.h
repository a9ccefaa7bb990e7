// What layout needs of its other half: style groups, the box style resolvers and line layout.
//
// The style groups are interned records of resolved style values that boxes name by handle in the
// context's style arena; the resolvers compute them from an element node's computed style, and line
// layout owns the lines of a line container. This header fixes the shape of those services for the
// box tree and its tests; the box tree calls them, the style-group and line components define them.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct LayoutConfig;
struct LayoutContext;

// Group numbers.
enum : int32_t {
  STYLE_GROUP_BOX = 0,          // box size: borders, paddings, clear, heights, relative offsets
  STYLE_GROUP_BLOCK_DECO = 1,   // background, clip, outline, visibility
  STYLE_GROUP_TEXT = 2,         // inline edges, font metrics, replaced size, transform
  STYLE_GROUP_INLINE_DECO = 3,  // inline decoration
  STYLE_GROUP_CELL = 4,
  STYLE_GROUP_CELL_DECO = 5,
  STYLE_GROUP_COUNT = 6,
};

constexpr int32_t STYLE_GROUP_WORDS = 40;
// Words of the groups that the box tree reads.
enum : int32_t {
  // group 0, box size
  SGRP_BORDER_TOP = 4,  // then right, bottom, left
  SGRP_PADDING_TOP = 8,  // then right, bottom, left
  SGRP_CLEAR = 12,
  SGRP_HEIGHT = 15,      // negative: automatic
  SGRP_MAX_HEIGHT = 19,  // INT32_MAX: none
  SGRP_MIN_HEIGHT = 20,
  SGRP_RELATIVE_X = 21,
  SGRP_RELATIVE_Y = 22,
  // group 1, block decoration
  SGRP_BACKGROUND_COLOR = 11,
  SGRP_CLIP_TOP = 20,  // then right, bottom, left
  SGRP_OUTLINE_WIDTH = 27,
  SGRP_OUTLINE_OFFSET = 28,
  SGRP_VISIBILITY = 29,
  // group 2, text: margin, border and padding sets (top, right, bottom, left each)
  SGRP_EDGE_SETS = 12,
  SGRP_REPLACED_WIDTH = 27,  // -1: not given
  SGRP_REPLACED_HEIGHT = 28,
  // group 5, cell decoration
  SGRP_CELL_OUTLINE_WIDTH = 23,
  SGRP_CELL_OUTLINE_OFFSET = 24,
};

struct StyleGroup {
  int32_t kind;  // the group number
  int32_t refs;
  int32_t words[STYLE_GROUP_WORDS];
};

// The table that shares equal groups of a context.
struct StyleGroupTable {
  int32_t count;
  ArenaHandle buckets[31];
};

// Stores the six default groups in the configuration.
void Bfmt_SetDefaultGroups(LayoutConfig* settings);
// Creates the context's style arena and group table; 0 on failure. The free form cannot fail.
int32_t Bfmt_CreateStyleTable(LayoutContext* context);
void Bfmt_FreeStyleTable(LayoutContext* context);
// Resolve an element node's computed style and font (the root element's for the root form).
int32_t Bfmt_ResolveStyle(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveRootStyle(LayoutContext* context, ArenaHandle node);
// The background and border groups of the root element.
int32_t Bfmt_ComputeRootGroups(LayoutContext* context, ArenaHandle node);
// The text and inline decoration groups of a flow or block box.
int32_t Bfmt_ComputeTextGroups(LayoutContext* context, ArenaHandle node, ArenaHandle box);

// Line layout: forget a container's lines so that they are built again (nothing unless they
// exist), and move the boxes from the first box on into another container, which takes the old
// one's closed flag and, when a float anchor moves, its holds-floats flag.
void Line_ForgetLines(LayoutContext* context, ArenaHandle container, int32_t flags);
int32_t Line_MoveBoxesToContainer(LayoutContext* context, ArenaHandle from, ArenaHandle first, ArenaHandle to);

// Box building by display code: the layer parameters an element's boxes get (1, or 0 when the
// element gets no layer of its own), and the builder of an element's boxes (1, or 0 when memory
// runs out).
struct LayerParams;
struct BoxInsertHint;
int32_t Lay_GetLayerParams(LayoutContext* context, ArenaHandle node, uint32_t displayCode, LayerParams* out);
int32_t Lay_BuildBoxesForDisplay(LayoutContext* context, ArenaHandle node, const BoxInsertHint* hint,
                                 intptr_t documentNode, int32_t noOverflow);

// Outline changes of a flow box: whether its lines must be rebuilt, and whether it holds an
// inline block that asks for that. 1, or 0 when memory runs out.
int32_t Bfmt_FlowOutlineChange(LayoutContext* context, ArenaHandle flow, int32_t* rebuild);
int32_t Bfmt_FlowHasInlineBlock(LayoutContext* context, ArenaHandle flow, int32_t* rebuild);

// The rest of the style-group component's resolvers, each (context, element node) and 1, or 0
// when memory runs out. Grouped by the component part that does the work.
// Text and inline groups by box type.
int32_t Bfmt_ComputeListMarkerGroups(LayoutContext* context, ArenaHandle node, ArenaHandle marker);
int32_t Bfmt_ComputeInlineGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishInline(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeInlineBlockGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishInlineBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeLineBreakGroups(LayoutContext* context, ArenaHandle node);
// Replaced element sizing.
int32_t Bfmt_ComputeImageGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishImage(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeCanvasGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishCanvas(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeControlGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishControl(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputePluginGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishPlugin(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeFrameGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishFrame(LayoutContext* context, ArenaHandle node, int32_t word);
int32_t Bfmt_ComputeReplacedBlockGroups(LayoutContext* context, ArenaHandle node);
// Side values, in-flow box sides and the formatting writers by box kind.
int32_t Bfmt_ComputeBlockGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeScrollGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveFlowBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveShrinkBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveInlineBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveInlineTable(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveScrollContent(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FitBlockBesideFloats(LayoutContext* context, ArenaHandle node);
// Positioned box resolution.
int32_t Bfmt_ComputePositionedGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolvePositioned(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveShrinkPositioned(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolvePositionedCell(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolvePositionedMarker(LayoutContext* context, ArenaHandle node);
// The width and specified height of a float's containing block: 0 and INT32_MIN without one.
int32_t Bfmt_GetContainingSize(LayoutContext* context, ArenaHandle node, int32_t* width, int32_t* height);
// Decoration and root groups.
int32_t Bfmt_ResolveRoot(LayoutContext* context, ArenaHandle node);
// Table cell styles.
int32_t Bfmt_ComputeTableGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeTableContainerGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeCellGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeCaptionGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeColumnWidth(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveTable(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishTableStyle(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveCaption(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveCell(LayoutContext* context, ArenaHandle node);
// Box tree teardown.
int32_t Bfmt_DetachFromLines(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_RemoveElementBoxes(LayoutContext* context, ArenaHandle node);
void Bfmt_MarkItemRemoved(LayoutContext* context, ArenaHandle node);
void Bfmt_DetachElementItem(LayoutContext* context, ArenaHandle node);
void Bfmt_FreeElementNode(LayoutContext* context, ArenaHandle node);
void Bfmt_FreeBox(LayoutContext* context, ArenaHandle box);
void Bfmt_ForgetSubtreeRefs(LayoutContext* context, ArenaHandle box);
ArenaHandle Bfmt_FindLayoutBox(LayoutContext* context, ArenaHandle node);
void Bfmt_ReleaseTextBox(LayoutContext* context, ArenaHandle textNode);
// Tables: grid, column widths, row heights and cell placement.
int32_t Tbl_LayoutColumns(LayoutContext* context, ArenaHandle table, ArenaHandle tableBox);
int32_t Tbl_LayoutRows(LayoutContext* context, ArenaHandle table, ArenaHandle tableBox);
int32_t Tbl_MeasureTable(LayoutContext* context, ArenaHandle table, ArenaHandle tableBox);
int32_t Tbl_MeasureMarquee(LayoutContext* context, ArenaHandle box, ArenaHandle marquee);
