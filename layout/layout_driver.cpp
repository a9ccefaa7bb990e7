// The layout driver: the step, the layer search, the sliced walk, the measure pass, wrappers,
// dirty marking, the document size and the scroll position.
#include "layout/layout_driver.h"

#include <algorithm>

#include "foundation/port/port_ticks.h"
#include "layout/block_layout.h"
#include "layout/box_extents.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_sides.h"
#include "layout/float_bands.h"

namespace {

// Lays documents out in time slices and derives the document and scroll sizes from the result.
// Box_RunLayout finds a positioned layer with work, copies its state into context->live, walks its
// boxes until the layer or the budget ends, and stores the state back so that the next step
// resumes there. Act holds what entering and leaving a box does, for sliced and unbudgeted walks
// alike. Boxes sized by their content go through a measure pass first, which builds the table
// grids that layout then reads. Box_MarkLayoutDirty supplies the work by clearing laid-out marks
// up to the nearest layer.
const LayoutDriverCalls* Calls() { return Box_GetDriverCalls(); }

// Callers add in 64 bits and clamp here: a y of 2147483000 plus a height of 1000 gives 2147483647
// instead of wrapping to a negative number.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

PositionedLayerBox* Layer(LayoutContext* context, ArenaHandle layer) {
  return Box_IsKind(context, layer, BOX_LAYER_POSITIONED) ? Box_As<PositionedLayerBox>(context, layer) : nullptr;
}
WrapperBox* Wrapper(LayoutContext* context, ArenaHandle box) {
  return Box_IsKind(context, box, BOX_WRAPPER) ? Box_As<WrapperBox>(context, box) : nullptr;
}
// -1 stands for a box that is no wrapper, so ShrinkWrapperOf can test any ancestor without
// checking its kind first.
int32_t Mode(LayoutContext* context, ArenaHandle wrapper) {
  const WrapperBox* w = Wrapper(context, wrapper);
  return w ? (w->role & WRAPPER_ROLE_MASK) : -1;
}

// A bit named in both masks ends up cleared.
void SetViewFlags(LayoutContext* context, uint32_t set, uint32_t clear) {
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  view.flags = (view.flags | set) & ~clear;
  Box_WriteViewState(context, &view);
}

// The refresh after layout: scroll bars, repaint, child frames.
void RefreshView(LayoutContext* context, int32_t force) {
  // Each call is optional. The scroll bars are updated before the repaint and the child frames
  // last; force reaches the scroll bars only.
  const LayoutDriverCalls* calls = Calls();
  if (calls->resetDocument) calls->resetDocument(context);
  if (calls->updateVScrollbar) calls->updateVScrollbar(context, force);
  if (calls->updateHScrollbar) calls->updateHScrollbar(context, force);
  if (calls->repaintView) calls->repaintView(context);
  if (calls->updateChildFrames) calls->updateChildFrames(context);
}

// Without the call the answer is 0, and callers that refresh on a non-zero result then do nothing.
int32_t DeferredRelayout(LayoutContext* context) {
  return Calls()->deferredRelayout ? Calls()->deferredRelayout(context) : 0;
}

void UpdateVisibleImages(LayoutContext* context) {
  if (Calls()->updateVisibleImages) Calls()->updateVisibleImages(context);
}

// The search starts at the box itself, so a positioned layer is its own answer.
ArenaHandle LayerAbove(LayoutContext* context, ArenaHandle box) {
  for (ArenaHandle up = box; up; up = Box_ParentOf(context, up)) {
    if (Box_IsKind(context, up, BOX_LAYER_POSITIONED)) return up;
  }
  return 0;
}

// The float or inline block wrapper whose width the line container's content decides, within the
// container's layer; 0 when none.
ArenaHandle ShrinkWrapperOf(LayoutContext* context, ArenaHandle box) {
  for (ArenaHandle up = Box_ParentOf(context, box); up; up = Box_ParentOf(context, up)) {
    if (Box_IsKind(context, up, BOX_LAYER_POSITIONED) || Box_IsKind(context, up, BOX_LAYER_FLOAT)) return 0;
    const int32_t mode = Mode(context, up);
    if (mode == WRAPPER_FLOAT || mode == WRAPPER_INLINE_BLOCK) return up;
  }
  return 0;
}

// A layout walk over top, for the outset work's maxima (Box_BeginExtentWalk) while it lasts. A
// sliced walk names its walker: one that goes on where the last slice stopped keeps the maxima.
struct ExtentWalk {
  ExtentWalk(LayoutContext* context, ArenaHandle top, const TreeWalker* resumed = nullptr)
      : context(context), top(top) {
    if (resumed) Box_ResumeExtentWalk(context, top, resumed);
    else Box_BeginExtentWalk(context, top);
  }
  // As a destructor this runs on every way out of a walk, the out-of-memory returns included, so
  // no walk stays open.
  ~ExtentWalk() { Box_EndExtentWalk(context, top); }
  ExtentWalk(const ExtentWalk&) = delete;
  ExtentWalk& operator=(const ExtentWalk&) = delete;
  LayoutContext* context;
  ArenaHandle top;
};

void ClearMarks(LayoutContext* context, ArenaHandle wrapper) {
  if (WrapperBox* w = Wrapper(context, wrapper)) w->role &= ~WRAPPER_LAYOUT_MARKS;
}

// The walk step shared by every walk: what entering or leaving a box does. Results 1 done, 0 out of
// memory; *skip asks the caller to skip the box's children, *stopAfter to stop after this box,
// *cutShort that the measure pass or line layout ran out of time (budget becomes 0).
struct Step {
  int32_t sliced = 0;    // the budgeted walk: measure passes run, line layout gets the budget
  int32_t timeLeft = -1; // ms for measure passes and line layout (-1 unlimited)
  int32_t skip = 0;
  int32_t stopAfter = 0;
  int32_t cutShort = 0;
  // Set when a line container goes on where its last slice stopped; Act then leaves out
  // Box_BeginLines, which would start the container over.
  int32_t resuming = 0;
  int32_t restartAt = 0;  // the measure-box rule restarted the main walker at the box
};

// Returns 0 only when memory runs out; running out of time is told through cutShort. A box inside
// one that is already being measured starts no pass of its own. Unbudgeted walks return at once,
// since Box_LayoutLayerFrom has measured the box before it lays it out.
int32_t MeasureIfDue(LayoutContext* context, ArenaHandle box, LayoutPass* pass, Step* s) {
  if (!s->sliced) return 1;
  if (context->live.measureBox && context->live.measureBox != box) return 1;
  const int32_t r = Box_RunMeasurePass(context, box, pass, s->timeLeft);
  if (r == -6) return 0;
  if (r == -2) s->cutShort = 1;
  return 1;
}

// The measure-box rule when leaving a wrapper, table or marquee.
void LeaveMeasureBox(LayoutContext* context, ArenaHandle box, TreeWalker* walker, Step* s) {
  // Only the box that took the measure pass may end it; nested wrappers and tables come through
  // here too and must leave it alone.
  if (context->live.measureBox != box) return;
  // The walk lays the box out again from its start: what it kept inside from the measure goes.
  Box_ForgetExtentsWithin(context, box);
  context->live.measureBox = 0;
  context->flags &= ~LAYOUT_MEASURING;
  if (context->live.flags & LAYER_STATE_RESTART_AFTER_MEASURE) {
    context->live.flags &= ~LAYER_STATE_RESTART_AFTER_MEASURE;
    // The walker goes back to the start of the box, so the whole box is laid out again. restartAt
    // keeps the sliced walk from turning that fresh start into a skip.
    Tree_WalkBegin(walker, box, 1);
    s->restartAt = 1;
  }
}

// Goes two levels down, to the content's block inside the scroll box's holder, and answers y plus
// height. A scroll box without such a block counts as 0 high.
int32_t ContentBlockBottom(LayoutContext* context, ArenaHandle scroll) {
  const ArenaHandle content = Box_FirstChildOf(context, Box_FirstChildOf(context, scroll));
  if (!Box_IsKind(context, content, BOX_BLOCK)) return 0;
  const BlockBox* b = Box_As<BlockBox>(context, content);
  return Sat(static_cast<int64_t>(b->y) + b->height);
}

// A cell the walk would pass over as it stands: one the grid did not release (it has no slot), or
// a reusable one whose width the column pass left as it was laid out.
int32_t CellKept(LayoutContext* context, ArenaHandle cell) {
  const ArenaHandle wrapper = Box_FirstChildOf(context, cell);
  const WrapperBox* w = Wrapper(context, wrapper);
  if (!w || (w->role & WRAPPER_ROLE_MASK) != WRAPPER_CELL) return 0;
  if (!(w->role & WRAPPER_RELEASED)) return 1;
  if (context->flags & LAYOUT_NO_WRAPPER_REUSE) return 0;
  // layout16[5] is the width that Box_TryReuseWrapper stored when the cell was last laid out. With
  // 120 in both the cell is kept; a column pass that makes it 130 sends it through layout again.
  const CellBox* c = Box_As<CellBox>(context, cell);
  return (w->role & WRAPPER_REUSE_MASK) == WRAPPER_REUSABLE && c->width == c->layout16[5];
}

// One cell that needs layout is enough to give up the row. A row without cells counts as kept.
int32_t RowKept(LayoutContext* context, ArenaHandle row) {
  for (ArenaHandle cell = Box_FirstChildOf(context, row); cell; cell = Box_NextOf(context, cell)) {
    if (!Box_IsKind(context, cell, BOX_CELL) || !CellKept(context, cell)) return 0;
  }
  return 1;
}

// A table laid out again keeps the rows at its start whose every cell keeps its width and layout
// (a table the parser is still filling, laid out again for the rows it gained while its columns
// stay as they were): the walk goes on at the first row that needs layout, or at the table's end,
// and the row pass places the kept rows from their cells as before. What entering the kept cells'
// wrappers would do is done here.
void SkipKeptRows(LayoutContext* context, ArenaHandle table, TreeWalker* walker) {
  ArenaHandle first = 0;  // the first part or row that is not kept, 0 when every one is
  int32_t kept = 0;
  // First pass: finds where the kept run ends and changes nothing. Column groups are stepped over,
  // while any other part that is not a row group, such as a caption, ends the run. If the third
  // row of the first group is the first to need layout, first is that row and kept is 2.
  for (ArenaHandle part = Box_FirstChildOf(context, table); part && !first; part = Box_NextOf(context, part)) {
    const uint32_t kind = Box_GetKind(context, part);
    if (kind == BOX_COLUMN_GROUP) continue;
    if (kind != BOX_ROW_GROUP) {
      first = part;
      break;
    }
    for (ArenaHandle row = Box_FirstChildOf(context, part); row; row = Box_NextOf(context, row)) {
      if (!Box_IsKind(context, row, BOX_ROW) || !RowKept(context, row)) {
        first = row;
        break;
      }
      ++kept;
    }
  }
  // With no row kept the walker is left alone, and the walk enters the table's children as usual.
  if (!kept) return;
  for (ArenaHandle part = Box_FirstChildOf(context, table); part && part != first; part = Box_NextOf(context, part)) {
    if (!Box_IsKind(context, part, BOX_ROW_GROUP)) continue;
    for (ArenaHandle row = Box_FirstChildOf(context, part); row && row != first; row = Box_NextOf(context, row)) {
      for (ArenaHandle cell = Box_FirstChildOf(context, row); cell; cell = Box_NextOf(context, cell)) {
        const ArenaHandle wrapper = Box_FirstChildOf(context, cell);
        WrapperBox* w = Wrapper(context, wrapper);
        // The same mark, under the same conditions, that Act sets when it enters a wrapper.
        if (!(w->role & WRAPPER_NEEDS_MEASURE) && !context->live.measureBox) w->role |= WRAPPER_ENTERED;
        // A wrapper that was not released gets no further work, just as Box_BeginWrapper returns
        // early for it.
        if (!(w->role & WRAPPER_RELEASED)) continue;
        Box_AbandonTables(context, wrapper);
        if (Calls()->updateImageBoxes) Calls()->updateImageBoxes(context, wrapper);
      }
    }
    // The group that holds the first unkept row is the last one to handle; its rows from there on
    // are left to the walk.
    if (first && Box_ParentOf(context, first) == part) break;
  }
  // As the walk would leave the last kept row.
  context->live.flags &= ~LAYER_STATE_BASELINE_CELL;
  context->live.lineMarks[0] = context->live.lineMarks[1] = -1;
  // Starting at a row inside a group is fine because Act does nothing for the group itself. When
  // everything is kept, the walk goes straight to leaving the table, so Tbl_LayoutRows still runs.
  if (first) Tree_WalkBegin(walker, first, 1);
  else Tree_WalkBeginLeaving(walker, table);
}

// Phase 1 is entering, anything else leaving. The walker already stands on the box when this runs,
// and the functions called may move it: a phase of 0 passes over the children together with the
// leaving step, and a new start rewinds it. Callers must therefore check walker->node before they
// change the phase themselves.
int32_t Act(LayoutContext* context, TreeWalker* walker, ArenaHandle box, int32_t phase, LayoutPass* pass, Step* s) {
  context->boxVisits++;
  const uint32_t kind = Box_GetKind(context, box);
  const int32_t entering = phase == 1;
  switch (kind) {
    case BOX_WRAPPER: {
      if (entering) {
        const int32_t needsMeasure = (Wrapper(context, box)->role & WRAPPER_NEEDS_MEASURE) != 0;
        if (needsMeasure && !MeasureIfDue(context, box, pass, s)) return 0;
        // Out of time during the measure: the wrapper's layout has not begun, and the next slice
        // enters the same box again through measureBox.
        if (s->cutShort) return 1;
        // Box_EndWrapper asks for this mark before it calls a wrapper reusable. Without it, a
        // layout done inside a box still held by its measure pass earns no new reusable mark.
        if (!needsMeasure && !context->live.measureBox) Wrapper(context, box)->role |= WRAPPER_ENTERED;
        if (!Box_BeginWrapper(context, box, walker, pass)) return 0;
        // A reused wrapper's subtree is passed over with its end: the measure-box rule runs now, or
        // the measure box it took would hold every later wrapper back from its own pass.
        if (walker->node == box && walker->phase == 0) LeaveMeasureBox(context, box, walker, s);
        return 1;
      }
      // The wrapper is finished, and placed if it is positioned, before the measure is ended,
      // because ending it may rewind the walker to this same wrapper.
      if (!Box_EndWrapper(context, box, walker)) return 0;
      LeaveMeasureBox(context, box, walker, s);
      return 1;
    }
    case BOX_BLOCK:
      return entering ? Box_BeginBlock(context, box, walker) : Box_EndBlock(context, box, walker);
    case BOX_TABLE: {
      const ArenaHandle element = Box_GetBlockElementNode(context, Box_ParentOf(context, box));
      if (entering) {
        // The measure pass builds the grid that the column pass reads, so it has to be complete
        // before the columns are laid out.
        if (!MeasureIfDue(context, box, pass, s)) return 0;
        if (s->cutShort) return 1;
        if (Box_GetField(context, box, TABLE_FIELD_GRID)) {
          // The passes place every part of the table anew.
          Box_ForgetExtentsWithin(context, box);
          // The columns give the cells their widths, so this comes before any cell is entered.
          // SkipKeptRows follows because it compares those new widths with the ones the cells were
          // laid out at.
          if (!Tbl_LayoutColumns(context, element, box) || !Box_PlaceTable(context, box)) return 0;
          SkipKeptRows(context, box, walker);
          return 1;
        }
        // Without a grid there is nothing to lay the cells out by: the table is passed over, its
        // leaving step included.
        s->skip = 1;
        return 1;
      }
      if (Box_GetField(context, box, TABLE_FIELD_GRID)) {
        Box_ForgetExtentsWithin(context, box);
        // The rows wait until the table is left, when the cells have been laid out and their
        // heights are known. The resulting size is then passed on to the ancestors.
        if (!Tbl_LayoutRows(context, element, box)) return 0;
        const ArenaHandle parent = Box_ParentOf(context, box);
        Box_SetField(context, parent, 7, 0);
        const int32_t height = Box_GetField(context, box, TABLE_FIELD_HEIGHT);
        const int32_t width = Box_GetField(context, box, TABLE_FIELD_WIDTH);
        if (!Box_PropagateExtent(context, box, height, 0, width, 0, 0, height)) return 0;
      }
      LeaveMeasureBox(context, box, walker, s);
      return 1;
    }
    case BOX_CAPTION: {
      if (entering) return 1;
      const ArenaHandle content = Box_LastChildOf(context, Box_FirstChildOf(context, box));
      if (Box_IsKind(context, content, BOX_BLOCK)) {
        const BlockBox* b = Box_As<BlockBox>(context, content);
        // The caption ends where its content block ends: a block at y 4 with height 20 makes the
        // caption 24 high.
        Box_As<CaptionBox>(context, box)->height = Sat(static_cast<int64_t>(b->y) + b->height);
      }
      return 1;
    }
    case BOX_ROW:
      // Each row starts with no line marks, so those of the row before it cannot carry over.
      if (entering) context->live.lineMarks[0] = context->live.lineMarks[1] = -1;
      return 1;
    case BOX_CELL:
      if (entering) Box_BeginCell(context, box);
      else context->live.flags &= ~LAYER_STATE_BASELINE_CELL;
      return 1;
    case BOX_LINE_CONTAINER: {
      if (!entering) return 1;
      if (!s->resuming && !Box_BeginLines(context, box)) return 0;
      pass->outOfTime = 0;
      // -1 means no limit and is passed on as it is; other values are kept at 0 or above so that
      // an overdrawn budget does not read as unlimited.
      pass->budget = s->timeLeft < 0 ? -1 : std::max(s->timeLeft, 0);
      const LineContainerBox* lines = Box_As<LineContainerBox>(context, box);
      // Read after Box_BeginLines and before the lines are laid out, so that only the difference
      // goes up the tree. A resumed container that ended at 100 and now ends at 140 reports a
      // growth of 40.
      const int64_t oldBottom = static_cast<int64_t>(lines->y) + lines->height;
      if (!Line_LayoutBlock(context, box, pass)) return 0;
      if (pass->outOfTime) {
        s->cutShort = 1;
        return 1;
      }
      lines = Box_As<LineContainerBox>(context, box);
      const int64_t newBottom = static_cast<int64_t>(lines->y) + lines->height;
      if (!Box_PropagateExtent(context, box, Sat(newBottom - oldBottom), pass->overflowLeft, pass->overflowRight, 0,
                               pass->overflowTop, pass->overflowBottom)) {
        return 0;
      }
      // No resume position means the lines are finished: the container is marked laid out and its
      // children are passed over. Otherwise the lines wait for more content, and the slice ends
      // here with lineResume naming the place to go on.
      if (!context->live.lineResume) {
        s->skip = 1;
        Box_As<LineContainerBox>(context, box)->flags |= LINES_LAID_OUT;
      } else {
        s->stopAfter = 1;
      }
      return 1;
    }
    case BOX_MARQUEE:
    case BOX_SCROLL: {
      if (entering) {
        if (kind == BOX_MARQUEE && !MeasureIfDue(context, box, pass, s)) return 0;
        return 1;
      }
      const int32_t bottom = ContentBlockBottom(context, box);
      if (!Box_PropagateExtent(context, box, bottom, 1, 0, 0, 1, 0)) return 0;
      // The holder has grown with the content: the viewport takes its final size.
      Box_UpdateScrollViewport(context, box);
      // Box_UpdateDocSize looks for this flag, clears it and calls updateMarquee once the extents
      // are known.
      if (kind == BOX_MARQUEE) Box_As<ScrollBox>(context, box)->flags |= SCROLL_RUNNING;
      LeaveMeasureBox(context, box, walker, s);
      return 1;
    }
    default: return 1;
  }
}

// The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
// 32.
int32_t Elapsed(uint32_t start) { return static_cast<int32_t>(Port_GetTicks() - start); }

}  // namespace

// ---- Dirty marking ------------------------------------------------------------------------------

void Box_MarkLayoutDirty(LayoutContext* context, ArenaHandle box, int32_t y) {
  // A box changed outside the walk: the maxima kept from a parked slice no longer hold.
  if (context->extents.walks == 0) Box_ForgetAllExtents(context);
  // The nearest block or line container always loses its laid-out mark. Further up only blocks
  // that depend on their children lose it, so a change in one paragraph does not force unrelated
  // ancestors through layout. The climb ends at the nearest positioned layer.
  int32_t first = 1;
  for (ArenaHandle up = box; up; up = Box_ParentOf(context, up)) {
    const uint32_t kind = Box_GetKind(context, up);
    if (kind == BOX_LAYER_POSITIONED) {
      PositionedLayerBox* layer = Layer(context, up);
      layer->state.flags |= LAYER_STATE_DIRTY;
      // The topmost change wins: marks at 300 and then at 120 leave 120. Box_RunLayout compares
      // this value with the bottom of the visible area to choose the time slice.
      layer->state.dirtyTop = std::min(layer->state.dirtyTop, y);
      // While a layer is being laid out its state is in context->live, which overwrites the
      // layer's copy when the slice ends. Marking the copy alone would lose the change.
      if (up == context->currentLayer) {
        context->live.flags |= LAYER_STATE_DIRTY;
        context->live.dirtyTop = std::min(context->live.dirtyTop, y);
      }
      SetViewFlags(context, LAYOUT_VIEW_RELAYOUT, 0);
      return;
    }
    if (kind == BOX_WRAPPER) {
      // Without its layout marks the wrapper is not reused, so the walk goes into it and reaches
      // the changed box.
      ClearMarks(context, up);
    } else if (kind == BOX_BLOCK) {
      BlockBox* b = Box_As<BlockBox>(context, up);
      if (first || (b->flags & BLOCK_DEPENDS_ON_CHILDREN)) b->flags &= ~BLOCK_LAID_OUT;
      first = 0;
    } else if (kind == BOX_LINE_CONTAINER) {
      if (first) Box_As<LineContainerBox>(context, up)->flags &= ~LINES_LAID_OUT;
      first = 0;
    }
  }
}

// ---- Layer state --------------------------------------------------------------------------------

void Box_AbandonTables(LayoutContext* context, ArenaHandle top) {
  // Releases the grids still held by tables below top, for layout that is given up or passed over;
  // a later measure pass has to build them again. With a top of 0 no box is visited, but the
  // baseline flag and the line marks are still reset.
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  while (top && !Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    if (phase != 1) continue;
    const uint32_t kind = Box_GetKind(context, box);
    if (kind == BOX_LINE_CONTAINER) walker.phase = 0;
    if (kind == BOX_TABLE && Box_GetField(context, box, TABLE_FIELD_GRID)) Tbl_ReleaseGrid(context, box);
  }
  context->live.flags &= ~LAYER_STATE_BASELINE_CELL;
  context->live.lineMarks[0] = context->live.lineMarks[1] = -1;
}

void Box_ResetLayerState(LayoutContext* context, LayerLayoutState* state) {
  // The layer's walk starts again: it goes back over members the kept maxima have read.
  context->extents.parked = 0;
  // The state may be a copy or context->live, but the parked mark and the measuring flag belong to
  // the context and change in either case. The dirty, full and pending flags stay as they are;
  // callers handle them, because the pending flag is tied to the pendingLayers count.
  state->flags &= ~LAYER_STATE_RESTART_AFTER_MEASURE;
  state->main.node = 0;
  state->measure.node = 0;
  state->lineResume = 0;
  state->reserved = 0;
  state->lineMarks[0] = state->lineMarks[1] = -1;
  // A measure under way is dropped together with the grids it has built so far. Were
  // LAYOUT_MEASURING left set, NextDirtyLayer would accept only a layer with a measure box and
  // ordinary layout would stand still.
  if (state->measureBox) {
    const ArenaHandle measured = state->measureBox;
    state->measureBox = 0;
    context->flags &= ~LAYOUT_MEASURING;
    Box_AbandonTables(context, measured);
  }
}

void Box_ReleaseSubtree(LayoutContext* context, ArenaHandle top) {
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  while (top && !Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    if (phase != 1) continue;
    if (Box_IsKind(context, box, BOX_WRAPPER)) {
      // Wrapper contents are passed over, as in the other walks that look for layers; a positioned
      // layer hung below a wrapper would not be found by any of them.
      walker.phase = 0;
    } else if (Layer(context, box)) {
      LayerLayoutState state = Layer(context, box)->state;
      Box_ResetLayerState(context, &state);
      Layer(context, box)->state = state;
      // The current layer has a second, working copy of its state in context->live, which would
      // otherwise be stored back over the reset one.
      if (box == context->currentLayer) Box_ResetLayerState(context, &context->live);
    }
  }
}

void Box_ReleaseElementLayers(LayoutContext* context, ArenaHandle node) {
  const ArenaHandle layer = LayerAbove(context, Box_GetElementBox(context, node));
  if (layer) Box_ReleaseSubtree(context, layer);
}

// Finds the first box in document order that is not laid out and answers where layout must start
// for it. If boxes sized by their content lie around it, the outermost decides, since a change
// inside may alter its width. For dirty lines in a table cell the answer is the table's parent. 0
// means there is nothing to lay out.
ArenaHandle Box_FindRestartBox(LayoutContext* context, ArenaHandle layer) {
  const PositionedLayerBox* l = Layer(context, layer);
  if (!l) return 0;
  const ArenaHandle wrapper = l->wrapper;
  if (l->state.flags & LAYER_STATE_FULL_RELAYOUT) return wrapper;
  if (!wrapper) return 0;
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, wrapper, 1);
  ArenaHandle container = 0, dirty = 0;
  while (!Tree_WalkAtEnd(&walker, wrapper, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    const uint32_t kind = Box_GetKind(context, box);
    if (phase == 0) {
      // The sized box was left without meeting anything dirty, so it does not enclose whatever is
      // found later.
      if (box == container) container = 0;
      continue;
    }
    const int32_t sized = (kind == BOX_WRAPPER && (Wrapper(context, box)->role & WRAPPER_NEEDS_MEASURE)) ||
                          (kind == BOX_BLOCK && (Box_As<BlockBox>(context, box)->flags & BLOCK_SHRINK_WRAPPED)) ||
                          kind == BOX_TABLE || kind == BOX_MARQUEE;
    // Tested before the block can become the container: a dirty block is an answer in itself, and
    // container holds only boxes around it.
    if (kind == BOX_BLOCK && !(Box_As<BlockBox>(context, box)->flags & BLOCK_LAID_OUT)) {
      dirty = box;
      break;
    }
    if (kind == BOX_LINE_CONTAINER) {
      if (!(Box_As<LineContainerBox>(context, box)->flags & LINES_LAID_OUT)) {
        dirty = box;
        break;
      }
      walker.phase = 0;
      continue;
    }
    // Set only while empty, which keeps the outermost sized box when several are nested.
    if (sized && !container) container = box;
  }
  if (!dirty) return 0;
  if (container) {
    const uint32_t kind = Box_GetKind(context, container);
    const int32_t principal = kind == BOX_BLOCK && (Box_As<BlockBox>(context, container)->flags & BLOCK_OWN_WRAPPER_INNER);
    // These boxes are restarted from their parent, so that the parent's own layout runs again
    // around them.
    if (kind == BOX_TABLE || kind == BOX_MARQUEE || principal) return Box_ParentOf(context, container);
    return container;
  }
  if (Box_IsKind(context, dirty, BOX_BLOCK) && (Box_As<BlockBox>(context, dirty)->flags & BLOCK_OWN_WRAPPER_INNER)) {
    return Box_ParentOf(context, dirty);
  }
  return dirty;
}

namespace {

// Where a search for the next dirty layer left off: the layer it answered and how many positioned
// layers it had passed by then, as long as no layer was made, freed or moved since (`changes`).
struct LayerScan {
  ArenaHandle layer;
  int32_t passed;
  uint32_t changes;
};

// Finds the first layer at or after the start (the root, or past *layer) that has work to do, as
// Box_NextDirtyLayer says. Only positioned layers can have work: once the walk has passed every one
// alive, the float and block layers after the last are not stepped over. `scan` carries the count
// from one search to the next one that starts past the layer it answered.
int32_t NextDirtyLayer(LayoutContext* context, ArenaHandle* layer, LayerScan* scan) {
  // Read before the loop, which lowers pendingLayers as it starts waiting layers; the refresh on
  // completion depends on the count at the beginning.
  const int32_t pendingAtStart = context->pendingLayers > 0;
  const int32_t fromRoot = *layer == 0;
  const ArenaHandle root = context->rootLayer;
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, fromRoot ? root : *layer, 1);
  if (!fromRoot) Tree_WalkNext(&walker, tree, nullptr, nullptr);  // past the layer's own start
  // A search from a layer knows how many positioned layers lie up to it only from the search that
  // answered it; without that it walks to the end.
  const int32_t counted = fromRoot || (scan && scan->layer == *layer && scan->changes == context->layerChanges);
  int32_t passed = fromRoot ? 0 : counted ? scan->passed : 0;
  *layer = 0;
  while (root && !Tree_WalkAtEnd(&walker, root, 0)) {
    if (counted && passed >= context->positionedLayers) break;
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    if (phase != 1) continue;
    context->layerVisits++;
    if (Box_IsKind(context, box, BOX_WRAPPER)) {
      walker.phase = 0;
      continue;
    }
    if (!Layer(context, box)) continue;
    passed++;
    int32_t qualifies = 0;
    // While a measure pass is open only the layer that owns it qualifies, so no other layer starts
    // until that measure is finished or dropped.
    if (context->flags & LAYOUT_MEASURING) {
      qualifies = Layer(context, box)->state.measureBox != 0;
    } else {
      LayerLayoutState state = Layer(context, box)->state;
      if (state.flags & (LAYER_STATE_DIRTY | LAYER_STATE_FULL_RELAYOUT | LAYER_STATE_PENDING)) {
        const ArenaHandle restart = Box_FindRestartBox(context, box);
        const int32_t changed = (state.flags & (LAYER_STATE_DIRTY | LAYER_STATE_FULL_RELAYOUT)) != 0;
        // A change in a layer already under way matters only if it starts at or before the walker.
        // With the walker at the fifth box, a change in the third restarts the walk, while one in
        // the eighth is still ahead and only has its marks cleared.
        const int32_t beforeWalker =
            restart && state.main.node &&
            Tree_ComparePosition(tree, restart, 1, state.main.node, state.main.phase) != TREE_POS_AFTER;
        if (!state.main.node || (changed && beforeWalker)) {
          Box_ResetLayerState(context, &state);
          if (state.flags & LAYER_STATE_PENDING) {
            // The flag and the count change together; a count left too high would keep
            // Box_RunLayout from ever calling the document complete.
            state.flags &= ~LAYER_STATE_PENDING;
            context->pendingLayers--;
          }
          // With no restart box the walker stays empty, so the layer loses its marks and does not
          // qualify below.
          if (restart) Tree_WalkBegin(&state.main, restart, 1);
          if (restart && box == root && restart == Layer(context, box)->wrapper) context->wholeLayouts++;
          state.flags &= ~(LAYER_STATE_DIRTY | LAYER_STATE_FULL_RELAYOUT);
          Layer(context, box)->state = state;
          // The new state is stored before this call. A failure gives 3, on which Box_RunLayout
          // drops all remaining layer work.
          if (restart && !Box_RebuildBandsToRestart(context, box, restart)) return 3;
        } else {
          state.flags &= ~(LAYER_STATE_DIRTY | LAYER_STATE_FULL_RELAYOUT);
          Layer(context, box)->state = state;
        }
      }
      // A walker that still stands on a box is the sign of unfinished layout, whether it was
      // started just now or left by an earlier slice.
      qualifies = Layer(context, box)->state.main.node != 0;
    }
    if (qualifies) {
      *layer = box;
      if (scan) *scan = LayerScan{box, passed, context->layerChanges};
      return 0;
    }
  }
  // 1 is answered only if layout was complete before this search. The search that completes it
  // answers 0, and the next one answers 1.
  if (context->flags & LAYOUT_COMPLETE) return 1;
  if (context->flags & LAYOUT_PARSED) {
    context->flags |= LAYOUT_COMPLETE;
    UpdateVisibleImages(context);
    // Runs only for a search of the whole tree that began with pending layers; a search that goes
    // on from a layer leaves the refresh to its caller.
    if (pendingAtStart && fromRoot && DeferredRelayout(context)) RefreshView(context, 0);
  }
  return 0;
}

}  // namespace

int32_t Box_NextDirtyLayer(LayoutContext* context, ArenaHandle* layer) { return NextDirtyLayer(context, layer, nullptr); }

// ---- Wrappers -----------------------------------------------------------------------------------

int32_t Box_TryReuseWrapper(LayoutContext* context, ArenaHandle wrapper) {
  // Answers 1 when the wrapper carries the reusable mark and the sizes it was laid out for still
  // hold. For floats and cells a miss also records the new sizes and clears the marks, so the next
  // attempt compares with the layout about to be done.
  WrapperBox* w = Wrapper(context, wrapper);
  if (!w) return 0;
  if (context->flags & LAYOUT_NO_WRAPPER_REUSE) {
    w->role &= ~WRAPPER_REUSABLE;
    return 0;
  }
  const int32_t mode = w->role & WRAPPER_ROLE_MASK;
  int32_t unchanged = 1;
  if (mode == WRAPPER_FLOAT) {
    const ArenaHandle target = w->anchor;
    const ArenaHandle block = Box_FirstChildOf(context, wrapper);
    const ArenaHandle element = Box_IsKind(context, block, BOX_BLOCK) ? Box_As<BlockBox>(context, block)->element : 0;
    // INT32_MIN stands for an unknown containing size and fails the comparison below, so such a
    // float is laid out again.
    int32_t width = INT32_MIN, height = INT32_MIN;
    if (element && Box_GetFormatKind(context, element) == FMT_BLOCK_FLOAT) {
      Bfmt_GetContainingSize(context, element, &width, &height);
    }
    // The anchor's fields 6 and 7 hold the containing size of the last layout. If they say 400 by
    // 300 and the size is still that, the float can be reused; at 380 by 300 the new pair is
    // stored and the float laid out.
    unchanged = target && width != INT32_MIN && Box_GetField(context, target, 6) == width &&
                Box_GetField(context, target, 7) == height;
    w = Wrapper(context, wrapper);
    if ((w->role & WRAPPER_REUSE_MASK) == WRAPPER_REUSABLE && unchanged) return 1;
    if (target) {
      Box_SetField(context, target, 6, width);
      Box_SetField(context, target, 7, height);
    }
    Wrapper(context, wrapper)->role &= ~WRAPPER_REUSE_MASK;
    return 0;
  }
  if (mode == WRAPPER_CELL) {
    const ArenaHandle cell = Box_ParentOf(context, wrapper);
    if (Box_IsKind(context, cell, BOX_CELL)) {
      CellBox* c = Box_As<CellBox>(context, cell);
      unchanged = c->width == c->layout16[5];
      if ((w->role & WRAPPER_REUSE_MASK) == WRAPPER_REUSABLE && unchanged) return 1;
      // CellKept reads this same width to decide whether a whole row can be passed over.
      c->layout16[5] = c->width;
    }
    w->role &= ~WRAPPER_REUSE_MASK;
    return 0;
  }
  // Other wrappers have no recorded size to compare, so the marks alone decide and stay untouched.
  return (w->role & WRAPPER_REUSE_MASK) == WRAPPER_REUSABLE && unchanged;
}

int32_t Box_BeginWrapper(LayoutContext* context, ArenaHandle wrapper, TreeWalker* walker, LayoutPass* /*pass*/) {
  const WrapperBox* w = Wrapper(context, wrapper);
  if (!w) return 1;
  const int32_t mode = w->role & WRAPPER_ROLE_MASK;
  // A cell or caption that was not released is passed over with its content. Box_EndWrapper
  // repeats the test, so both ends agree when the leaving step is reached.
  if ((mode == WRAPPER_CELL || mode == WRAPPER_CAPTION) && !(w->role & WRAPPER_RELEASED)) {
    if (walker && walker->node == wrapper) walker->phase = 0;
    return 1;
  }
  if (Box_TryReuseWrapper(context, wrapper)) {
    if (walker && walker->node == wrapper) walker->phase = 0;
    // The measure pass may have built grids inside the reused content. The layout walk will not
    // get to those tables, so their grids are released here.
    Box_AbandonTables(context, wrapper);
    if (Calls()->updateImageBoxes) Calls()->updateImageBoxes(context, wrapper);
    return 1;
  }
  // Only a wrapper laid out anew has its float bands reset; a reused one keeps them along with its
  // content.
  Box_ResetFloatBands(context, wrapper);
  return 1;
}

int32_t Box_EndWrapper(LayoutContext* context, ArenaHandle wrapper, TreeWalker* /*walker*/) {
  WrapperBox* w = Wrapper(context, wrapper);
  if (!w) return 1;
  const int32_t mode = w->role & WRAPPER_ROLE_MASK;
  if ((mode == WRAPPER_CELL || mode == WRAPPER_CAPTION) && !(w->role & WRAPPER_RELEASED)) return 1;
  if (context->flags & LAYOUT_NO_WRAPPER_REUSE) {
    w->role &= ~WRAPPER_REUSABLE;
  } else if ((mode == WRAPPER_FLOAT || mode == WRAPPER_CELL) && !(w->role & WRAPPER_REUSABLE) &&
             (w->role & WRAPPER_ENTERED)) {
    // Float and cell wrappers earn the mark here once they have been entered outside a measure and
    // laid out to their end.
    w->role |= WRAPPER_REUSABLE;
  }
  // Positioned wrappers are placed on leaving, after their content has been laid out. A result of
  // 0 goes up and stops the walk.
  if (mode == WRAPPER_ABSOLUTE || mode == WRAPPER_FIXED) return Bfmt_PlacePositioned(context, wrapper);
  return 1;
}

// ---- Measure pass -------------------------------------------------------------------------------

int32_t Box_MeasurePass(LayoutContext* context, TreeWalker* walker, ArenaHandle top, LayoutPass* /*pass*/,
                        int32_t budget) {
  // Works from the inside out: tables, marquees and wrappers are measured when they are left,
  // after whatever lies within them. A return of 1 means finished when walker->node is 0 and
  // paused when it still names a box; 0 means memory ran out.
  Tree* tree = Box_TreeOf(context);
  const uint32_t start = Port_GetTicks();
  int32_t count = 0;
  while (walker->node) {
    if (Tree_WalkAtEnd(walker, top, 0)) {
      walker->node = 0;
      break;
    }
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(walker, tree, &box, &phase);
    if (!box) {
      walker->node = 0;
      break;
    }
    const uint32_t kind = Box_GetKind(context, box);
    int32_t ok = 1;
    if (phase == 1) {
      if (kind == BOX_WRAPPER) Wrapper(context, box)->role |= WRAPPER_MEASURED;
      if (kind == BOX_LINE_CONTAINER) walker->phase = 0;
    } else if (kind == BOX_TABLE) {
      ok = Tbl_BuildGrid(context, Box_GetBlockElementNode(context, Box_ParentOf(context, box)), box);
    } else if (kind == BOX_MARQUEE) {
      ok = Tbl_MeasureMarquee(context, box, box);
    } else if (kind == BOX_WRAPPER) {
      const int32_t mode = Mode(context, box);
      // Floats and inline blocks are measured in every case, absolute and fixed wrappers only when
      // marked as needing it. The two widths are not used by this pass itself.
      const int32_t measured = mode == WRAPPER_FLOAT || mode == WRAPPER_INLINE_BLOCK ||
                               ((mode == WRAPPER_ABSOLUTE || mode == WRAPPER_FIXED) &&
                                (Wrapper(context, box)->role & WRAPPER_NEEDS_MEASURE));
      int32_t maximum = 0, minimum = 0;
      if (measured) ok = Tbl_MeasureContent(context, box, &maximum, &minimum, nullptr, nullptr);
    }
    if (!ok) {
      Box_AbandonTables(context, top);
      return 0;
    }
    // Leaving top ends the pass before the walker can move on to what follows it in the tree.
    if (box == top && phase == 0) {
      walker->node = 0;
      break;
    }
    if (budget < 0) continue;
    // A budget of 0 still handles one box per call, so a measure moves forward even when no time
    // is left.
    if (budget == 0) return 1;
    // The clock is read after the first box and then after every fourth one.
    if (count++ % 4 == 0 && Elapsed(start) >= budget) return 1;
  }
  return 1;
}

int32_t Box_RunMeasurePass(LayoutContext* context, ArenaHandle box, LayoutPass* pass, int32_t timeLeft) {
  // Starts a measure for the box or goes on with the one it has. The result is 0 when done, -2
  // when time ran out and -6 when memory did. A different box already being measured is also
  // answered with 0.
  LayerLayoutState* live = &context->live;
  if (!live->measureBox) {
    context->flags |= LAYOUT_MEASURING;
    live->measureBox = box;
    Tree_WalkBegin(&live->measure, box, 1);
    live->flags &= ~(LAYER_STATE_BASELINE_CELL | LAYER_STATE_RESTART_AFTER_MEASURE);
    live->lineMarks[0] = live->lineMarks[1] = -1;
  } else if (live->measureBox != box) {
    return 0;
  }
  // The pass for this box is already finished; answering 0 lets Act go on to the layout itself.
  if (!live->measure.node) return 0;
  Box_ForgetExtentsWithin(context, box);
  TreeWalker walker = live->measure;
  const int32_t ok = Box_MeasurePass(context, &walker, box, pass, timeLeft < 0 ? -1 : std::max(timeLeft, 0));
  context->live.measure = walker;
  if (!ok) return -6;
  return walker.node ? -2 : 0;
}

// ---- The sliced walk ----------------------------------------------------------------------------

int32_t Box_LayoutLayerSliced(LayoutContext* context, TreeWalker* walker, ArenaHandle stop, LayoutPass* pass,
                              int32_t* budget) {
  Tree* tree = Box_TreeOf(context);
  const ExtentWalk extentWalk(context, stop, walker);
  const uint32_t start = Port_GetTicks();
  // A slice that runs out of time leaves the maxima for the next one, which starts where it stopped.
  const auto outOfTime = [&]() {
    if (!(context->flags & LAYOUT_MEASURING)) Box_ParkExtentWalk(context, stop, walker);
    return LAYOUT_WALK_OUT_OF_TIME;
  };
  int32_t count = 0;
  int32_t elapsed = 0;  // as of the last reading of the clock
  // An empty walker tells NextDirtyLayer that this layer has no work left. What remains of the
  // budget goes back to the caller for the next layer.
  const auto finish = [&]() {
    walker->node = 0;
    if (*budget >= 0) *budget = std::max(*budget - Elapsed(start), 0);
    return LAYOUT_WALK_FINISHED;
  };
  for (;;) {
    ArenaHandle box = 0;
    int32_t phase = 1;
    Step step{};
    step.sliced = 1;
    // Unfinished work comes before new boxes: first lines that stopped partway, then an open
    // measure, and only then the walker's next box. In the first two cases the walker is not
    // advanced, because it has already entered that box.
    if (context->live.lineResume) {
      box = Box_FindSelfOrAncestorOfKind(context, context->live.lineResume, BOX_LINE_CONTAINER);
      step.resuming = 1;
      const int32_t grown = context->live.flags & LAYER_STATE_GROWING_LINES;
      context->live.flags &= ~LAYER_STATE_GROWING_LINES;
      // A float or inline block took its width from the content it had when its lines waited for
      // more: content that came since may widen it, so the wrapper is laid out again from its start.
      if (const ArenaHandle wrapper = grown ? ShrinkWrapperOf(context, box) : 0) {
        // The resume position is dropped because the container starts over with its wrapper; left
        // set, it would bring the loop back here instead of to the walker.
        context->live.lineResume = 0;
        Box_ForgetExtentsWithin(context, wrapper);
        Tree_WalkBegin(walker, wrapper, 1);
        continue;
      }
    } else if ((context->flags & LAYOUT_MEASURING) && context->live.measureBox && context->live.measure.node) {
      box = context->live.measureBox;
    } else {
      if (!walker->node || Tree_WalkAtEnd(walker, stop, 0)) return finish();
      Tree_WalkNext(walker, tree, &box, &phase);
      if (!box) return finish();
    }
    // Uses the last clock reading, not a new one, so a box may be given slightly more time than is
    // really left.
    step.timeLeft = *budget < 0 ? -1 : std::max(*budget - elapsed, 0);
    if (!Act(context, walker, box, phase, pass, &step)) return LAYOUT_WALK_OUT_OF_MEMORY;
    pass->advanced = 1;
    // The walker must still stand on the box; if a callee has moved or rewound it, changing the
    // phase would skip something else.
    if (step.skip && walker->node == box && !step.restartAt) walker->phase = 0;
    if (step.cutShort) *budget = 0;
    // Unlike cutShort this leaves the unused budget, since the lines wait for content and not for
    // time. Box_RunLayout can spend the rest on another layer.
    if (step.stopAfter) {
      if (*budget >= 0) *budget = std::max(*budget - Elapsed(start), 0);
      return outOfTime();
    }
    if (*budget < 0) continue;
    if (*budget == 0) return outOfTime();
    if (count++ % 4 == 0) {
      elapsed = Elapsed(start);
      if (elapsed >= *budget) {
        *budget = 0;
        return outOfTime();
      }
    }
  }
}

// ---- Unbudgeted walks ---------------------------------------------------------------------------

int32_t Box_LayoutLayer(LayoutContext* context, ArenaHandle top, LayoutPass* pass) {
  // Lays out everything below top in one go and measures nothing: tables need their grids
  // beforehand, or Act passes over them. Box_LayoutLayerFrom does both in the right order.
  Tree* tree = Box_TreeOf(context);
  const ExtentWalk extentWalk(context, top);
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  int32_t ok = 1;
  while (top && !Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    Step step{};
    step.timeLeft = -1;
    if (!Act(context, &walker, box, phase, pass, &step)) {
      ok = 0;
      break;
    }
    if (step.skip && walker.node == box) walker.phase = 0;
  }
  // Grids of tables that were entered but not finished would otherwise outlive the failed walk.
  if (!ok) Box_AbandonTables(context, top);
  context->live.flags &= ~LAYER_STATE_BASELINE_CELL;
  context->live.lineMarks[0] = context->live.lineMarks[1] = -1;
  return ok;
}

int32_t Box_LayoutLayerFrom(LayoutContext* context, ArenaHandle box, LayoutPass* pass) {
  context->live.flags &= ~LAYER_STATE_BASELINE_CELL;
  context->live.lineMarks[0] = context->live.lineMarks[1] = -1;
  TreeWalker walker;
  Tree_WalkBegin(&walker, box, 1);
  // The layout needs the grids from this pass, which runs without a time limit here.
  if (!Box_MeasurePass(context, &walker, box, pass, -1)) return 0;
  return Box_LayoutLayer(context, box, pass);
}

int32_t Box_LayoutSubtree(LayoutContext* context, ArenaHandle top, LayoutPass* pass) {
  const int32_t mode = pass->mode;
  Tree* tree = Box_TreeOf(context);
  const ExtentWalk extentWalk(context, top);
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  int32_t ok = 1;
  while (ok && top && !Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    const uint32_t kind = Box_GetKind(context, box);
    // Boxes sized by their content, which must be measured and laid out as a unit.
    const int32_t whole = (kind == BOX_WRAPPER && (Wrapper(context, box)->role & WRAPPER_NEEDS_MEASURE)) ||
                          kind == BOX_TABLE || kind == BOX_MARQUEE;
    if (phase == 1 && whole) {
      ok = Box_LayoutLayerFrom(context, box, pass);
      // The nested walk has done the entire box, so this one steps past it. On failure the loop
      // condition ends the walk.
      walker.phase = 0;
      continue;
    }
    if (whole) continue;  // its leaving belongs to the whole walk
    if (kind == BOX_WRAPPER) {
      if (phase == 1) {
        Wrapper(context, box)->role |= WRAPPER_ENTERED;
        ok = Box_BeginWrapper(context, box, &walker, pass);
      } else {
        ok = Box_EndWrapper(context, box, &walker);
      }
      continue;
    }
    // Rows, cells and captions belong to tables, which the nested walk has covered, so they need
    // nothing here.
    if (kind != BOX_BLOCK && kind != BOX_LINE_CONTAINER && kind != BOX_SCROLL) continue;
    Step step{};
    step.timeLeft = -1;
    ok = Act(context, &walker, box, phase, pass, &step);
    if (step.skip && walker.node == box) walker.phase = 0;
  }
  pass->mode = mode;
  return ok;
}

int32_t Box_RelayoutLayer(LayoutContext* context, ArenaHandle layer, LayoutPass* pass) {
  // A box that is no positioned layer counts as done, not as a failure.
  if (!Layer(context, layer)) return 1;
  context->live = Layer(context, layer)->state;
  context->currentLayer = layer;
  Box_ResetLayerState(context, &context->live);
  // context->live still holds the flags from the layer's stored state, so the count is lowered
  // once for a layer that was waiting, before the next line clears its flag.
  if (context->live.flags & LAYER_STATE_PENDING) context->pendingLayers--;
  context->live.flags &= ~(LAYER_STATE_PENDING | LAYER_STATE_DIRTY | LAYER_STATE_FULL_RELAYOUT);
  context->live.main.node = 0;
  context->live.dirtyTop = BOX_UNBOUNDED;
  const ArenaHandle wrapper = Layer(context, layer)->wrapper;
  if (layer == context->rootLayer) context->wholeLayouts++;
  int32_t ok = 1;
  // Repeats while the line layout reports that it ran out of time; the limit of 64 rounds ends a
  // layer that never settles.
  for (int32_t round = 0; round < 64; ++round) {
    pass->outOfTime = 0;
    ok = Box_LayoutSubtree(context, wrapper, pass);
    if (!ok || !pass->outOfTime) break;
  }
  // The working state goes back to the layer and context->live is emptied, so that nothing of this
  // layer leaks into the next.
  Layer(context, layer)->state = context->live;
  context->live = LayerLayoutState{};
  context->live.dirtyTop = BOX_UNBOUNDED;
  context->currentLayer = 0;
  return ok;
}

int32_t Box_LayoutAllLayers(LayoutContext* context, ArenaHandle top, LayoutPass* pass) {
  // Mode 1 is what Box_RunLayout sets for its sliced pass, and such a pass must not lay the whole
  // document out from within.
  if (pass->mode == 1 || !top) return 1;
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  const int32_t keptX = view.scrollX, keptY = view.scrollY;
  // Layout runs with the view at the origin. The old position is put back afterwards.
  view.scrollX = view.scrollY = 0;
  Box_WriteViewState(context, &view);
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  int32_t ok = 1;
  while (ok && !Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    if (phase != 1) continue;
    if (Box_IsKind(context, box, BOX_WRAPPER)) {
      walker.phase = 0;
      continue;
    }
    if (Layer(context, box)) ok = Box_RelayoutLayer(context, box, pass);
  }
  // The new document size has to be known before the scroll position returns, because
  // View_SetScrollPos limits it: scrolled to 900 in a document now 1000 high with a 400 high view,
  // it comes back at 600. Both also run after a failed layer.
  Box_UpdateDocSize(context);
  View_SetScrollPos(context, keptX, keptY);
  Box_ReadViewState(context, &view);
  if (!(view.windowFlags & LAYOUT_WINDOW_HOLD)) {
    const LayoutDriverCalls* calls = Calls();
    if (calls->revealPendingTarget) calls->revealPendingTarget(context);
    if (calls->updateBlinkRects) calls->updateBlinkRects(context);
    if (calls->resetAllMarquees) calls->resetAllMarquees(context);
    DeferredRelayout(context);
    RefreshView(context, 1);
  }
  return ok;
}

int32_t Box_LayoutPositioned(LayoutContext* context, LayoutPass* pass) {
  int32_t ok = 1;
  if (Layer(context, context->rootLayer)) ok = Box_LayoutAllLayers(context, context->rootLayer, pass);
  if (context->flags & LAYOUT_COMPLETE) SetViewFlags(context, 0, LAYOUT_VIEW_RELAYOUT);
  return ok;
}

// ---- Completion ---------------------------------------------------------------------------------

void Box_MarkLayoutComplete(LayoutContext* context) {
  context->flags |= LAYOUT_COMPLETE;
  UpdateVisibleImages(context);
}

void Box_RelayoutAndRefresh(LayoutContext* context) {
  context->flags |= LAYOUT_PARSED;
  // Work in progress or waiting layers leave the completion to a later Box_RunLayout, which tests
  // for the parsed flag set above.
  if (!context->live.main.node && context->pendingLayers <= 0) Box_MarkLayoutComplete(context);
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  if (view.windowFlags & LAYOUT_WINDOW_HOLD) return;
  if (DeferredRelayout(context)) RefreshView(context, 0);
}

// ---- The step -----------------------------------------------------------------------------------

namespace {
void ForgetLayerMarks(LayoutContext* context) {
  const ArenaHandle root = context->rootLayer;
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, root, 1);
  while (root && !Tree_WalkAtEnd(&walker, root, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    if (phase != 1) continue;
    if (Box_IsKind(context, box, BOX_WRAPPER)) walker.phase = 0;
    else if (PositionedLayerBox* layer = Layer(context, box)) {
      layer->state.flags &= ~(LAYER_STATE_PENDING | LAYER_STATE_DIRTY | LAYER_STATE_FULL_RELAYOUT);
    }
  }
  // The loop cleared the pending flags without counting them, so the count is set to match in one
  // go.
  context->pendingLayers = 0;
}
}  // namespace

// Bit 0 of the result tells the caller that nothing remains to be done. A step that did work
// answers 0 even if it completed the document; the next call finds the complete flag set and
// answers 1.
int32_t Box_RunLayout(LayoutContext* context) {
  if (context->flags & LAYOUT_SUSPENDED) return 0;
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  if ((view.windowFlags & LAYOUT_WINDOW_HOLD) || view.noLoad) return 1;
  if (!context->rootLayer) return (context->flags & LAYOUT_PARSED) ? 1 : 0;
  if (!Layer(context, context->rootLayer)) return 1;
  const int32_t completeOnly = (view.windowFlags & LAYOUT_WINDOW_COMPLETE_ONLY) != 0;
  // In this mode nothing is laid out until the document is parsed; after that the layers run
  // without a slice limit.
  if (completeOnly && !(context->flags & LAYOUT_PARSED)) return 0;

  int32_t budget = INT32_MAX;
  ArenaHandle layer = 0;
  LayerScan scan{};
  int32_t result = NextDirtyLayer(context, &layer, &scan);
  int32_t refresh = 0;
  if (result != 3 && !layer) {
    if (result != 1) return result;
    Box_ReadViewState(context, &view);
    // The position is set to itself so that it is limited again, in case the document or the view
    // has changed size since. A refresh follows only if that moved it or the scroll bars are out
    // of date.
    const int32_t moved = View_SetScrollPos(context, view.scrollX, view.scrollY);
    const int32_t bars = Calls()->scrollbarsNeedUpdate ? Calls()->scrollbarsNeedUpdate(context) : 0;
    if (!moved && !bars) return 1;
    RefreshView(context, 1);
    return 1;
  }
  LayoutPass pass{};
  while (result != 3 && layer) {
    context->live = Layer(context, layer)->state;
    context->currentLayer = layer;
    int32_t slice = INT32_MAX;
    if (!completeOnly) {
      Box_ReadViewState(context, &view);
      // A layer with no recorded change counts as dirty at the document's end, so it gets the
      // foreground slice only when the view reaches that far.
      const int32_t dirtyTop = context->live.dirtyTop == BOX_UNBOUNDED ? view.documentHeight : context->live.dirtyTop;
      const int64_t visibleBottom = static_cast<int64_t>(view.scrollY) + view.clientHeight;
      const LayoutConfig* config = context->settings;
      const int32_t foreground = config ? config->foregroundSlice : 100;
      const int32_t background = config ? config->backgroundSlice : 100;
      // With a scroll position of 200 and a view 400 high the visible bottom is 600: a layer dirty
      // from 500 gets the foreground slice, one dirty from 700 the background slice.
      slice = visibleBottom >= dirtyTop ? foreground : background;
    }
    // The budget is for the whole step and can only shrink. If the first layer leaves 70 ms, a
    // second one with a slice of 100 gets 70.
    budget = std::min(slice, budget);
    // Cleared before the walk, so that changes marked during it collect a new top, which is stored
    // back with the state.
    context->live.dirtyTop = BOX_UNBOUNDED;
    pass.mode = 1;
    pass.advanced = 0;
    const ArenaHandle wrapper = Layer(context, layer)->wrapper;
    TreeWalker walker = context->live.main;
    result = Box_LayoutLayerSliced(context, &walker, wrapper, &pass, &budget);
    context->live.main = walker;
    // The saved walker makes the next step resume at the same place, and must be stored before
    // NextDirtyLayer reads the layers again.
    Layer(context, layer)->state = context->live;
    context->live = LayerLayoutState{};
    context->live.dirtyTop = BOX_UNBOUNDED;
    context->currentLayer = 0;
    if (pass.advanced) refresh = 1;
    if (result == 3 || budget <= 0) break;
    const int32_t next = NextDirtyLayer(context, &layer, &scan);
    if (next == 3) {
      result = 3;
      break;
    }
    if (!layer) {
      result = 1;
      break;
    }
  }
  int32_t complete = 0;
  if (result == 3) {
    // Every layer's walk is reset and its pending and dirty marks go with it, so that nothing is
    // tried again until a change marks boxes dirty; the document shows what was laid out so far.
    Box_ReleaseSubtree(context, context->rootLayer);
    ForgetLayerMarks(context);
    context->flags &= ~LAYOUT_MEASURING;
    complete = 1;
  } else {
    // All four conditions are needed: the search ran past the last layer, time was left, parsing
    // has ended and no layer is waiting. Otherwise a later step finishes the document.
    complete = result == 1 && budget > 0 && (context->flags & LAYOUT_PARSED) && context->pendingLayers <= 0;
  }
  if (complete) {
    context->flags |= LAYOUT_COMPLETE;
    UpdateVisibleImages(context);
    refresh = 1;
  }
  if (refresh) {
    const LayoutDriverCalls* calls = Calls();
    // The sizes are updated first, since the calls after it and the scroll bars in RefreshView
    // work on the new document size.
    Box_UpdateDocSize(context);
    if (calls->revealPendingTarget) calls->revealPendingTarget(context);
    if (calls->updateBlinkRects) calls->updateBlinkRects(context);
    if (calls->resetAllMarquees) calls->resetAllMarquees(context);
    DeferredRelayout(context);
    RefreshView(context, 0);
  }
  return 0;
}

// ---- Document size and scrolling ----------------------------------------------------------------

namespace {

struct Extent {
  int32_t right, bottom, left, top;
};

void MergeExtent(LayoutContext* context, ArenaHandle anchor, ArenaHandle content, const Rect& local,
                 LayoutViewState* view) {
  int32_t x = 0, y = 0;
  const int32_t fixed = Box_GetScrollContentPosition(context, content, &x, &y);
  int64_t right = static_cast<int64_t>(x) + local.x + local.width;
  int64_t bottom = static_cast<int64_t>(y) + local.y + local.height;
  const int64_t left = static_cast<int64_t>(x) + local.x, top = static_cast<int64_t>(y) + local.y;
  if (fixed) {
    const int32_t limit = std::min(view->clientWidth, view->clientHeight);
    if (right > view->clientWidth || right > view->clientHeight) right = std::min<int64_t>(right, limit);
    if (bottom > view->clientWidth || bottom > view->clientHeight) bottom = std::min<int64_t>(bottom, limit);
  } else {
    LayoutFrameFacts facts;
    Box_DescribeFrame(context->frame, &facts);
    // With this bit set content cannot widen the scroll area beyond the given limit. The height is
    // not limited, and neither is a marquee's width.
    if (facts.layoutMode & 0x80) {
      if (!anchor) right = std::min<int64_t>(right, view->layoutWidth);
      else if (!Box_IsKind(context, anchor, BOX_MARQUEE)) right = std::min<int64_t>(right, Box_GetField(context, anchor, 12));
    }
  }
  // Sizes only grow here, so they have to be set afresh before the layers are merged. Content with
  // an anchor counts for that scroll box, the rest for the document.
  if (anchor) {
    ScrollBox* s = Box_As<ScrollBox>(context, anchor);
    s->contentWidth = std::max(s->contentWidth, Sat(right));
    s->contentHeight = std::max(s->contentHeight, Sat(bottom));
    if (Box_IsKind(context, anchor, BOX_MARQUEE)) {
      // A marquee also keeps how far content sticks out to the left and above: a left edge at -30
      // is stored as 30.
      s->state[5] = std::max(s->state[5], Sat(-left));
      s->state[6] = std::max(s->state[6], Sat(-top));
    }
  } else {
    view->documentWidth = std::max(view->documentWidth, Sat(right));
    view->documentHeight = std::max(view->documentHeight, Sat(bottom));
  }
}

}  // namespace

void Box_UpdateScrollContentSize(LayoutContext* context, ArenaHandle box) {
  const ArenaHandle content = Box_FirstChildOf(context, Box_FirstChildOf(context, box));
  int32_t width = 0, height = 0, r = 0, l = 0, b = 0, t = 0;
  if (Box_IsKind(context, content, BOX_BLOCK)) {
    width = Box_As<BlockBox>(context, content)->width;
    height = Box_As<BlockBox>(context, content)->height;
    Box_GetOutsets(context, content, &r, &l, &b, &t);
  }
  ScrollBox* s = Box_As<ScrollBox>(context, box);
  // Assigned, not merged, so this must run before Box_AccumulateLayerExtents adds the layers. A
  // block 200 wide with a right outset of 15 gives 215; a box without a content block gives 0.
  s->contentWidth = Sat(static_cast<int64_t>(width) + r);
  s->contentHeight = Sat(static_cast<int64_t>(height) + b);
  if (Box_IsKind(context, box, BOX_MARQUEE)) {
    s->state[5] = l;
    s->state[6] = t;
  }
}

void Box_AccumulateLayerExtents(LayoutContext* context, ArenaHandle anchor, int32_t all) {
  const ArenaHandle root = context->rootLayer;
  if (!root) return;
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, root, 1);
  while (!Tree_WalkAtEnd(&walker, root, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    if (phase != 1) continue;
    const uint32_t kind = Box_GetKind(context, box);
    if (kind == BOX_WRAPPER) {
      walker.phase = 0;
      continue;
    }
    // Relies on the layer kinds having consecutive codes from BOX_LAYER_POSITIONED to
    // BOX_LAYER_INLINE.
    if (kind < BOX_LAYER_POSITIONED || kind > BOX_LAYER_INLINE) continue;
    const ArenaHandle layerAnchor = static_cast<ArenaHandle>(Box_GetField(context, box, 5));
    if (!all && layerAnchor != anchor) continue;
    // Stays 0 for the layer kinds not handled below, whose extents are then left out.
    ArenaHandle content = 0;
    if (kind == BOX_LAYER_POSITIONED || kind == BOX_LAYER_FLOAT) {
      content = Box_FirstChildOf(context, static_cast<ArenaHandle>(Box_GetField(context, box, 6)));
    } else if (kind == BOX_LAYER_BLOCK) {
      content = static_cast<ArenaHandle>(Box_GetField(context, box, 6));
    }
    if (!Box_IsKind(context, content, BOX_BLOCK)) continue;
    int32_t r = 0, l = 0, b = 0, t = 0;
    Box_GetOutsets(context, content, &r, &l, &b, &t);
    const BlockBox* block = Box_As<BlockBox>(context, content);
    // The block's rectangle in its own coordinates, widened by its outsets.
    const Rect local{-l, -t, Sat(static_cast<int64_t>(block->width) + l + r), Sat(static_cast<int64_t>(block->height) + t + b)};
    // The rectangle starts at the negative left outset: a block 100 wide with outsets of 10 left
    // and 5 right runs from -10 over a width of 115.
    MergeExtent(context, layerAnchor, content, local, &view);
  }
  // The view state is read again and only the two sizes are replaced, so other fields changed
  // since the first read survive.
  LayoutViewState current;
  Box_ReadViewState(context, &current);
  current.documentWidth = view.documentWidth;
  current.documentHeight = view.documentHeight;
  Box_WriteViewState(context, &current);
}

int32_t Box_UpdateDocSize(LayoutContext* context) {
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  const int32_t oldWidth = view.documentWidth, oldHeight = view.documentHeight;
  // The layers merge their extents as maxima, so without this reset the document could never get
  // smaller.
  view.documentWidth = view.documentHeight = 0;
  Box_WriteViewState(context, &view);
  int32_t running = 0;
  TreeWalker walker;
  Tree_WalkBegin(&walker, 0, 1);
  ArenaHandle box = 0;
  while (Box_NextScrollBox(context, &walker, &box) == 0) {
    if (!box) continue;  // the top level
    Box_UpdateScrollContentSize(context, box);
    running |= (Box_As<ScrollBox>(context, box)->flags & SCROLL_RUNNING) != 0;
  }
  // One walk over all layers serves both the document and the scroll boxes, whose own content
  // sizes were set just above.
  Box_AccumulateLayerExtents(context, 0, 1);
  if (running) {
    Tree_WalkBegin(&walker, 0, 1);
    while (Box_NextScrollBox(context, &walker, &box) == 0) {
      if (!box || !(Box_As<ScrollBox>(context, box)->flags & SCROLL_RUNNING)) continue;
      // Marquees are updated only now that their content sizes include the layers. Clearing the
      // flag first limits each to one update per layout.
      Box_As<ScrollBox>(context, box)->flags &= ~SCROLL_RUNNING;
      if (Calls()->updateMarquee) Calls()->updateMarquee(context, box);
    }
  }
  Box_ReadViewState(context, &view);
  const int32_t changed = view.documentWidth != oldWidth || view.documentHeight != oldHeight;
  // This flag forces a report even when the document kept its size, and is used up by it.
  if (view.flags & LAYOUT_VIEW_SIZE_CHANGED) {
    view.flags &= ~LAYOUT_VIEW_SIZE_CHANGED;
    Box_WriteViewState(context, &view);
  } else if (!changed) {
    return 0;
  }
  if (Calls()->reportSize) Calls()->reportSize(context);
  return 1;
}

int32_t View_SetScrollPos(LayoutContext* context, int32_t x, int32_t y) {
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  // Limits the position so that the view does not run past the document's end: 1000 wide with a
  // view of 400 allows at most 600. A document smaller than the view gives 0.
  if (static_cast<int64_t>(x) + view.clientWidth > view.documentWidth) x = std::max(view.documentWidth - view.clientWidth, 0);
  if (static_cast<int64_t>(y) + view.clientHeight > view.documentHeight) y = std::max(view.documentHeight - view.clientHeight, 0);
  if (x == view.scrollX && y == view.scrollY) return 0;
  view.scrollX = x;
  view.scrollY = y;
  Box_WriteViewState(context, &view);
  return 1;
}
