// Applying changed styles and restyling by formatting kind (style_apply.h).
#include "layout/restyle/style_apply.h"

#include "layout/box_extents.h"
#include "layout/box_insert.h"
#include "layout/box_restack.h"
#include "layout/box_tree.h"
#include "layout/layout_services.h"
#include "layout/text_groups.h"
#include "style/style_change.h"
#include "style/style_getters.h"
#include "style/style_record.h"

namespace {

// Only the pointer is kept, so the table must stay alive while it is installed. It is null until
// then, and each slot may be null too, so both are tested before a call.
const RestyleViewOps* g_ops = nullptr;

FrameRecord* Frame(LayoutContext* c) { return c->frame; }

// In 256ths: without a hook, or when it answers 0 or less, the factor is 256, no zoom.
int32_t ZoomFactor(LayoutContext* c) {
  const int32_t f = g_ops && g_ops->zoomFactor ? g_ops->zoomFactor(Frame(c)) : 0;
  return f > 0 ? f : 256;
}
// The rectangle is emptied first, so a caller that ignores the result still gets an empty one when
// the view gives none.
bool BoxRect(LayoutContext* c, ArenaHandle node, Rect* out) {
  Gfx_RectSet(out, 0, 0, 0, 0);
  return g_ops && g_ops->getBoxRect && g_ops->getBoxRect(Frame(c), node, out);
}
void BeginPaint(LayoutContext* c, const Rect* r) {
  if (g_ops && g_ops->beginPaint) g_ops->beginPaint(Frame(c), r);
}
void EndPaint(LayoutContext* c) {
  if (g_ops && g_ops->endPaint) g_ops->endPaint(Frame(c));
}
// Uses the variable named context at the place of the call, so it works only in functions that
// have one. The hook's result is dropped, and the arguments are not evaluated when the slot is
// empty.
#define RESTYLE_CALL(slot, ...)                                   \
  do {                                                            \
    if (g_ops && g_ops->slot) g_ops->slot(Frame(context), ##__VA_ARGS__); \
  } while (0)

// The pointer goes straight into the element's box, so it must be fetched again after work that
// may move the box tree's pages.
ArenaHandle* SpecifiedSlot(LayoutContext* c, ArenaHandle node) {
  ElementNodeBox* n = Box_As<ElementNodeBox>(c, node);
  return n ? &n->specified : nullptr;
}

bool IsElementNode(LayoutContext* c, ArenaHandle box) { return Box_GetKind(c, box) == BOX_ELEMENT; }

// The text groups of the node's principal box (its flow owner's for replaced content).
int32_t TextGroups(LayoutContext* c, ArenaHandle node) {
  return Bfmt_ComputeTextGroups(c, node, Box_GetPrincipalBox(c, node));
}
// The marker groups when the principal block has its list marker.
int32_t MarkerGroups(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle box = Box_GetPrincipalBox(c, node);
  // A principal box that is no block, or a block without the marker bit, has nothing to compute,
  // which counts as success and not as failure.
  if (Box_GetKind(c, box) != BOX_BLOCK) return 1;
  const BlockBox* block = Box_As<BlockBox>(c, box);
  if (!block || !(static_cast<uint32_t>(block->flags) & (1u << 23))) return 1;
  return Bfmt_ComputeListMarkerGroups(c, node, box);
}

// The steps of replaced content laid out as a block or positioned (kinds 8-10 and their kin):
// compute and finish run in order; `positioned` ends with the shrink resolution, else the flow block.
int32_t ReplacedSteps(LayoutContext* c, ArenaHandle node, int32_t (*compute)(LayoutContext*, ArenaHandle),
                      int32_t (*finish)(LayoutContext*, ArenaHandle), bool positioned) {
  // The text groups are computed for the element whose block or flow holds the content, which need
  // not be the node itself. Any step that fails ends the sequence, and the groups already computed
  // stay.
  if (!TextGroups(c, Sty_GetFlowOwner(c, node))) return 0;
  if (!Bfmt_ComputeReplacedBlockGroups(c, node)) return 0;
  if (compute && !compute(c, node)) return 0;
  if (!positioned && !Bfmt_ResolveFlowBlock(c, node)) return 0;
  if (finish && !finish(c, node)) return 0;
  if (positioned && !Bfmt_ResolveShrinkPositioned(c, node)) return 0;
  return 1;
}

// Gives the three-argument finish step the signature ReplacedSteps expects.
int32_t FinishFrame(LayoutContext* c, ArenaHandle node) { return Bfmt_FinishFrame(c, node, 0); }

// The flow whose decoration word stands for the element, or 0.
ArenaHandle PrincipalFlow(LayoutContext* c, ArenaHandle node) {
  if (!IsElementNode(c, node)) return 0;
  const ArenaHandle box = Box_As<ElementNodeBox>(c, node)->principalBox;
  const uint32_t kind = Box_GetKind(c, box);
  if (box && kind == BOX_FLOW) return box;
  if (box && kind == BOX_BLOCK) return Box_As<BlockBox>(c, box)->flow;
  return 0;
}

// The text transformation of the flow's text group (-1 without a flow).
int32_t TextTransform(LayoutContext* c, ArenaHandle node) {
  // The value is compared before and after a restyle, so -1 also lets a flow that appears or goes
  // away count as a change.
  const ArenaHandle flow = PrincipalFlow(c, node);
  if (!flow) return -1;
  const StyleGroup* group = Box_GetTextStyle(c, flow);
  return group ? group->data[SGRP_TEXT_TRANSFORM] : -1;
}

// The form-control steps of kinds 29-32: the configuration's hook or the default restyle.
int32_t RestyleControl(LayoutContext* c, ArenaHandle node) {
  // The hook takes over the whole step, resolving the style included, so the default does not run
  // after it.
  if (c->settings && c->settings->restyleControl) return c->settings->restyleControl(c, node);
  return Sty_RestyleFormControl(c, node);
}

}  // namespace

void Sty_SetRestyleViewOps(const RestyleViewOps* ops) { g_ops = ops; }

ArenaHandle Sty_GetFlowOwner(LayoutContext* context, ArenaHandle node) {
  // The search starts at the node itself and stops short of the root. Boxes that are not elements
  // are stepped over, and when no ancestor qualifies the node stands for itself.
  for (ArenaHandle n = node; n && n != context->boxes.root; n = Tree_GetNode(&context->boxes, n)->parent) {
    if (!IsElementNode(context, n)) continue;
    const uint32_t kind = Box_GetBoundBoxKind(context, n);
    if (kind == BOX_BLOCK || kind == BOX_FLOW) return n;
  }
  return node;
}

namespace {
// Runs the steps for the node's formatting kind in order: its style, then the style groups of its
// boxes, then their geometry. Each step builds on what the ones before it wrote, so the order
// within a case matters. A 0 from a checked step skips the rest and is returned, without undoing
// what was done.
int32_t RestyleSteps(LayoutContext* context, ArenaHandle node) {
  LayoutContext* c = context;
  const int32_t kind = Box_GetFormatKind(c, node);
  // The background goes to the view after the root's groups are computed and before its geometry
  // is resolved. The comma drops that call's result, so it cannot fail the chain.
  if (kind == 1) {
    return Bfmt_ResolveRootStyle(c, node) && Bfmt_ComputeRootGroups(c, node) && TextGroups(c, node) &&
           (Box_PassRootBackgroundToView(c), Bfmt_ResolveRoot(c, node));
  }
  // These kinds leave before their style is resolved, unlike kinds 20 and 21, which get a style
  // but no further steps.
  if (kind == 0 || kind == 23 || kind == 24) return 1;
  // Form controls resolve their style in the control step.
  if (kind >= 29 && kind <= 32) {
    if (!RestyleControl(c, node)) return 0;
  } else if (!Bfmt_ResolveStyle(c, node)) {
    return 0;
  }
  switch (kind) {
    case 2:
    case 3:
      return Bfmt_ComputeBlockGroups(c, node) && TextGroups(c, node) && MarkerGroups(c, node) &&
             (kind == 2 ? Bfmt_ResolveBlock(c, node) : Bfmt_ResolveInlineBlock(c, node));
    case 4:
      return Bfmt_ComputePositionedGroups(c, node) && TextGroups(c, node) && MarkerGroups(c, node) &&
             Bfmt_ResolvePositioned(c, node);
    case 5:
      TextGroups(c, node);  // not checked
      return Bfmt_ComputeBlockGroups(c, node) && Bfmt_ComputeInlineBlockGroups(c, node) &&
             Bfmt_ComputeInlineBlockTextGroup(c, node) && Bfmt_ResolveInlineBlock(c, node) &&
             Bfmt_FinishInlineBlock(c, node);
    case 6:
      return Bfmt_ComputeInlineGroups(c, node) && Bfmt_FinishInline(c, node);
    case 7:
    case 33:
      return Bfmt_ComputeImageGroups(c, node) && Bfmt_FinishImage(c, node);
    case 8:
    case 10:
    case 34:
    case 36:
      return ReplacedSteps(c, node, Bfmt_ComputeImageGroups, Bfmt_FinishImage, false);
    case 9:
    case 35:
      return ReplacedSteps(c, node, Bfmt_ComputeImageGroups, Bfmt_FinishImage, true);
    case 11:
      return Bfmt_ComputeCanvasGroups(c, node) && Bfmt_FinishCanvas(c, node);
    case 12:
    case 14:
      return ReplacedSteps(c, node, Bfmt_ComputeCanvasGroups, Bfmt_FinishCanvas, false);
    case 13:
      return ReplacedSteps(c, node, Bfmt_ComputeCanvasGroups, Bfmt_FinishCanvas, true);
    case 15:
      return TextGroups(c, node) && Bfmt_ComputeTableGroups(c, node) && Bfmt_ResolveTable(c, node);
    // Kind 16 runs the container, text and table steps of kind 17 with the inline-block steps
    // placed around them, and ends with the same table resolution.
    case 16:
      return Bfmt_ComputeInlineBlockGroups(c, node) && Bfmt_ComputeTableContainerGroups(c, node) &&
             TextGroups(c, node) && Bfmt_ComputeTableGroups(c, node) && Bfmt_ComputeInlineBlockTextGroup(c, node) &&
             Bfmt_FinishInlineBlock(c, node) && Bfmt_ResolveInlineTable(c, node);
    case 17:
      return Bfmt_ComputeTableContainerGroups(c, node) && TextGroups(c, node) && Bfmt_ComputeTableGroups(c, node) &&
             Bfmt_ResolveInlineTable(c, node);
    case 18:
      // Kind 18 differs from 17 only in the last step, which solves the block in the table's
      // wrapper as a positioned box.
      return Bfmt_ComputeTableContainerGroups(c, node) && TextGroups(c, node) && Bfmt_ComputeTableGroups(c, node) &&
             Bfmt_ResolvePositionedCell(c, node);
    case 19:
      if (!Bfmt_ComputeCaptionGroups(c, node)) return 0;
      TextGroups(c, node);  // not checked
      return Bfmt_ResolveCaption(c, node);
    case 20:
    case 21:
      return 1;
    case 22:
      if (!Bfmt_ComputeCellGroups(c, node)) return 0;
      TextGroups(c, node);  // not checked
      return Bfmt_ResolveCell(c, node);
    case 25:
      return Bfmt_ComputePluginGroups(c, node) && Bfmt_FinishPlugin(c, node);
    case 26:
    case 28:
      return ReplacedSteps(c, node, Bfmt_ComputePluginGroups, Bfmt_FinishPlugin, false);
    case 27:
      return ReplacedSteps(c, node, Bfmt_ComputePluginGroups, Bfmt_FinishPlugin, true);
    case 29:
      return Bfmt_ComputeControlGroups(c, node) && Bfmt_FinishControl(c, node);
    case 30:
    case 32:
      return ReplacedSteps(c, node, Bfmt_ComputeControlGroups, Bfmt_FinishControl, false);
    case 31:
      return ReplacedSteps(c, node, Bfmt_ComputeControlGroups, Bfmt_FinishControl, true);
    case 37:
      return Bfmt_ComputeFrameGroups(c, node) && Bfmt_FinishFrame(c, node, 0);
    case 38:
    case 40:
      return ReplacedSteps(c, node, Bfmt_ComputeFrameGroups, FinishFrame, false);
    case 39:
      return ReplacedSteps(c, node, Bfmt_ComputeFrameGroups, FinishFrame, true);
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47:
    // These eight kinds share one sequence and differ in how the outer block is solved: 43 and 47
    // as a positioned box, the others by shrinking, with 44 and 48 adding the inline-block steps.
    case 48: {
      if ((kind == 44 || kind == 48) && !Bfmt_ComputeInlineBlockGroups(c, node)) return 0;
      if (!Bfmt_ComputeScrollGroups(c, node) || !TextGroups(c, node) || !MarkerGroups(c, node)) return 0;
      if ((kind == 44 || kind == 48) && !Bfmt_ComputeScrollTextGroup(c, node)) return 0;
      int32_t ok = 1;
      if (kind == 43 || kind == 47) ok = Bfmt_ResolvePositionedMarker(c, node);
      else if (kind == 44 || kind == 48) ok = Bfmt_FinishInlineBlock(c, node) && Bfmt_ResolveShrinkBlock(c, node);
      else ok = Bfmt_ResolveShrinkBlock(c, node);
      // The inner block comes last because its width is taken from the outer block, which must be
      // solved by now.
      if (!ok || !Bfmt_ResolveScrollContent(c, node)) return 0;
      // The marquee is updated once both blocks have their geometry; kinds 45 to 48 do not ask for
      // it.
      if (kind <= 44) RESTYLE_CALL(updateMarquee, node);
      return 1;
    }
    case 49:
      return Bfmt_ComputeLineBreakGroups(c, node);
    default:
      return 1;
  }
}
}  // namespace

int32_t Sty_RestyleNode(LayoutContext* context, ArenaHandle node) {
  if (!RestyleSteps(context, node)) return 0;
  // The block that lends the view its background (the body's, when the root has none) does not
  // paint it itself: its new background reaches the view.
  const ArenaHandle box = context->backgroundBox;
  // The root is left out because its own steps have already passed the background on.
  if (box != 0 && Box_GetFormatKind(context, node) != 1 && Box_GetPrincipalBox(context, node) == box)
    Box_PassRootBackgroundToView(context);
  return 1;
}

// With bits 0 and set 0 nothing changes and the current word is returned, which is how the restyle
// reads it. An element without a flow gives 0, the same as a flow with no bits set.
uint32_t Sty_SetNodeFlagBits(LayoutContext* context, ArenaHandle node, uint32_t bits, int32_t set) {
  const ArenaHandle flow = PrincipalFlow(context, node);
  if (!flow) return 0;
  FlowBox* payload = Box_As<FlowBox>(context, flow);
  if (set) payload->decoration |= bits;
  else payload->decoration &= ~bits;
  return payload->decoration;
}

void Sty_MarkSubtree(LayoutContext* context, ArenaHandle node, int32_t set) {
  TreeWalker walker;
  Tree_WalkBegin(&walker, node, 1);
  ArenaHandle box = 0;
  int32_t phase = 0;
  for (;;) {
    Tree_WalkNext(&walker, &context->boxes, &box, &phase);
    // The end is tested before the box is used, since the last report does not name a box of the
    // subtree.
    if (Tree_WalkAtEnd(&walker, node, 0)) break;
    if (phase == 1 && IsElementNode(context, box)) Sty_SetNodeFlagBits(context, box, FLOW_DECORATION_MARKED, set);
  }
}

void Sty_RebuildTextRuns(LayoutContext* context, ArenaHandle node) {
  // Only direct text children are handled. Text inside child elements is reached when the subtree
  // restyle comes to those elements and finds their own transformation changed.
  for (ArenaHandle child = Tree_GetNode(&context->boxes, node)->firstChild; child;
       child = Tree_GetNode(&context->boxes, child)->nextSibling) {
    if (!Box_IsKind(context, child, BOX_TEXT_NODE)) continue;
    const ArenaHandle holder = Box_As<TextNodeBox>(context, child)->holder;
    // Text that is in no line container yet has no runs to rebuild. Children that share a
    // container reset it once each.
    const ArenaHandle lines = holder ? Box_FindSelfOrAncestorOfKind(context, holder, BOX_LINE_CONTAINER) : 0;
    if (lines) Line_ResetContainer(context, lines, 0);
  }
}

int32_t Sty_RestyleFormControl(LayoutContext* context, ArenaHandle node) {
  uint32_t color = 0, background = 0, font = 0;
  // Must be asked before the style is resolved: these are the values the new ones are compared
  // with to decide whether the control needs an update.
  const bool hosted = g_ops && g_ops->controlStyle && g_ops->controlStyle(Frame(context), node, &color, &background, &font);
  if (!Bfmt_ResolveStyle(context, node)) return 0;
  if (!hosted || !context->styles) return 1;
  ArenaHandle computed = Box_As<ElementNodeBox>(context, node)->computed;
  StyleReader reader;
  // The computed handle is read only after Bfmt_ResolveStyle, which can replace it.
  Sty_BeginPeek(&reader, &computed, context->styles);
  const uint32_t newColor = Sty_GetColor(&reader);
  const uint32_t newBackground = Sty_GetBackgroundColor(&reader);
  // Copied out while the reader is still open, like the two colors.
  const uint32_t newFont = reader.extra;
  Sty_EndRead(&reader);
  if (!g_ops->updateControl) return 1;
  // Colors and font are sent separately and only when they differ, so a restyle that leaves them
  // alone does not touch the control. A refused update fails the whole restyle.
  if ((newColor != color || newBackground != background) &&
      !g_ops->updateControl(Frame(context), node, STYLE_CONTROL_COLORS, newColor, newBackground)) {
    return 0;
  }
  if (newFont != font && !g_ops->updateControl(Frame(context), node, STYLE_CONTROL_FONT, newFont, 0)) return 0;
  return 1;
}

// Restyles every element from top down and compares each one's decoration word and text
// transformation before and after, because blinking and text runs need work that the restyle steps
// do not do. A failure stops the walk, and elements already visited keep their new style.
int32_t Sty_RestyleSubtree(LayoutContext* context, ArenaHandle top, int32_t* blinkAdded) {
  if (blinkAdded) *blinkAdded = 0;
  constexpr uint32_t kBlinkMarked = FLOW_DECORATION_BLINK | FLOW_DECORATION_MARKED;
  auto restyle = [&](ArenaHandle box) {
    // Read before the restyle, which may rewrite the word; afterwards the old bits could not be
    // recovered.
    const uint32_t before = Sty_SetNodeFlagBits(context, box, 0, 0);
    const int32_t transform = TextTransform(context, box);
    if (!Sty_RestyleNode(context, box)) return false;
    uint32_t after = Sty_SetNodeFlagBits(context, box, 0, 0);
    // A marked blinking element stays marked while it blinks.
    if ((before & kBlinkMarked) == kBlinkMarked && (after & kBlinkMarked) == FLOW_DECORATION_BLINK) {
      after = Sty_SetNodeFlagBits(context, box, FLOW_DECORATION_MARKED, 1);
    }
    // Only the change matters: an element that blinked before and still does neither makes a
    // record nor reports one. The record is kept for top, not for the element that began to blink.
    if ((after & FLOW_DECORATION_BLINK) && !(before & FLOW_DECORATION_BLINK)) {
      // The root of the restyle keeps a live blink record for its subtree.
      if (!Box_FrameEnsureBlink(context->frame, top)) return false;
      if (blinkAdded) *blinkAdded = 1;
    } else if ((before & FLOW_DECORATION_BLINK) && !(after & FLOW_DECORATION_BLINK)) {
      RESTYLE_CALL(releaseBlinkRecord, top);
    }
    // The new transformation affects how the element's text is laid into lines, so the line
    // containers of its text are reset.
    if (TextTransform(context, box) != transform) Sty_RebuildTextRuns(context, box);
    return true;
  };
  // In document order: the walk reports the node itself first.
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  ArenaHandle box = 0;
  int32_t phase = 0;
  for (;;) {
    Tree_WalkNext(&walker, &context->boxes, &box, &phase);
    if (Tree_WalkAtEnd(&walker, top, 0)) break;
    // Acting on one phase only keeps an element from being restyled again when the walk reports it
    // at another point.
    if (phase != 1 || !IsElementNode(context, box)) continue;
    if (!restyle(box)) return 0;
  }
  return 1;
}

int32_t Sty_InstallBoxStyle(LayoutContext* context, ArenaHandle node, ArenaHandle* declared, int32_t* level,
                            uint32_t* bits, Rect* rect) {
  // Emptied before anything can fail, so the caller can test it for emptiness. Level and bits, by
  // contrast, are left unset when there is no slot, so the caller must start them at 0.
  if (rect) Gfx_RectSet(rect, 0, 0, 0, 0);
  ArenaHandle* slot = SpecifiedSlot(context, node);
  if (!slot || !context->styles) return 0;
  // The comparison runs on a copy of the old handle and has to come before the assignment, while
  // both records still exist.
  ArenaHandle old = *slot;
  *bits = 0;
  *level = Sty_GetChangeLevel(&old, declared, context->styles, Box_IsReplacedNode(context, node), bits,
                              ZoomFactor(context));
  // The node's slot may move with the box tree's pages while the record is assigned.
  ArenaHandle assigned = 0;
  // On failure the element keeps its old record, although level and bits already describe the
  // change.
  if (!Sty_AssignRecord(&assigned, declared, context->styles)) return 0;
  slot = SpecifiedSlot(context, node);
  // The new record is in place before the old one is released, so the element does not name a
  // released record in between.
  ArenaHandle previous = *slot;
  *slot = assigned;
  Sty_ReleaseRecord(&previous, context->styles);
  // The box is measured now because the restyle that follows may move or resize it. That amounts
  // to level 2, or level 1 with an outline change; otherwise the rectangle stays empty.
  if (rect && (*level == 2 || ((*level == 1 || *level == 2) && (*bits & STYLE_CHANGE_OUTLINE))))
    BoxRect(context, node, rect);
  return 1;
}

namespace {
int32_t ApplyElementStyle(LayoutContext* context, ArenaHandle node, ArenaHandle* declared, int32_t paintNow,
                          int32_t& level);
}  // namespace

int32_t Sty_ApplyElementStyle(LayoutContext* context, ArenaHandle node, ArenaHandle* declared, int32_t paintNow,
                              int32_t* levelOut) {
  int32_t level = 0;
  const int32_t result = ApplyElementStyle(context, node, declared, paintNow, level);
  // The level reported is the final one, which may be higher than the comparison gave; after a
  // failure it is 0 even if a level had been found.
  if (levelOut) *levelOut = result == STYLE_APPLY_FAILED ? 0 : level;
  return result;
}

void Sty_InvalidateView(LayoutContext* context) { RESTYLE_CALL(invalidate, nullptr); }

namespace {
// Level 0 needs no painting, 1 a repaint, 2 a geometry update, and 3 and 4 a new layout of the
// element. The comparison gives the first level, and the checks after it change it as they find
// more to do. The restyled subtree is then either painted in place, for levels 1 and 2, or marked
// for the next layout pass.
int32_t ApplyElementStyle(LayoutContext* context, ArenaHandle node, ArenaHandle* declared, int32_t paintNow,
                          int32_t& level) {
  level = 0;
  uint32_t bits = 0;
  Rect oldRect;
  if (!Sty_InstallBoxStyle(context, node, declared, &level, &bits, &oldRect)) return STYLE_APPLY_FAILED;
  // The new record is already installed, so with nothing visible changed the work is done. A
  // cursor change alone still needs the restyle, which then ends as STYLE_APPLY_RESTYLED_ONLY.
  if (level == 0 && !(bits & STYLE_CHANGE_CURSOR)) return STYLE_APPLY_DONE;
  const bool haveOldRect = !Gfx_RectIsEmpty(&oldRect);
  // Set before the level can be raised and the repaint flag after it: an element going from 2 to 3
  // is still restyled under the geometry flag, while one going from 1 to 3 gets neither flag.
  if (level == 2) context->flags |= LAYOUT_GEOMETRY_RESTYLE;
  // The inline-block check can ask for a rebuild, which painting in place cannot give, so the
  // level goes to 3.
  if ((bits & STYLE_CHANGE_OUTLINE_EXTENT) && level <= 2) {
    int32_t rebuild = 0;
    if (!Box_HasInlineBlockChild(context, node, &rebuild)) return STYLE_APPLY_FAILED;
    if (rebuild) level = 3;
  }
  if (level == 1) context->flags |= LAYOUT_REPAINT_RESTYLE;
  int32_t blinkAdded = 0;
  const int32_t restyled = Sty_RestyleSubtree(context, node, &blinkAdded);
  // The flags are meant for the restyle above only, so they are cleared before its result is
  // tested; a failure must not leave them set for later layout work.
  context->flags &= ~(LAYOUT_REPAINT_RESTYLE | LAYOUT_GEOMETRY_RESTYLE);
  if (!restyled) return STYLE_APPLY_FAILED;
  if (level == 0) return STYLE_APPLY_RESTYLED_ONLY;

  Rect repaint;
  Gfx_RectSet(&repaint, 0, 0, 0, 0);
  bool wholeView = false;
  // A new stacking order can change what shows outside the element's own box, so the whole view is
  // repainted. At level 3 or more the layout pass takes over and this is not needed.
  if (bits & STYLE_CHANGE_Z_INDEX) {
    if (Box_RestackSubtree(context, node, 0) && level < 3) wholeView = true;
  }
  if (bits & STYLE_CHANGE_OPACITY) {
    int32_t changed = 0;
    // Only a real change in stacking forces a new layout; an opacity change without one stays at
    // its level.
    if (!Box_RestackElement(context, node, &changed)) return STYLE_APPLY_FAILED;
    if (changed && level < 3) level = 3;
  }
  // An outline change lifts level 1 to 2, or to 3 when the boxes must be rebuilt. It is skipped if
  // the opacity step has already raised the level to 3.
  if ((bits & STYLE_CHANGE_OUTLINE) && level < 3) {
    int32_t rebuild = 0;
    if (!Box_ApplyOutlineChange(context, node, &rebuild)) return STYLE_APPLY_FAILED;
    level = rebuild ? 3 : 2;
  }
  // An element that has just begun to blink needs at least a new layout, even if the style change
  // alone would only repaint.
  if (blinkAdded) level = level < 3 ? 3 : level;

  if (level == 1 || level == 2) {
    // If the view cannot give its client area the rectangle stays empty.
    if (wholeView && g_ops && g_ops->getClientRect) g_ops->getClientRect(Frame(context), &repaint);
    if (level == 2) {
      // The scroll extent is brought up to date before the calls below, which depend on whether it
      // changed: the scroll position is clamped first, then any deferred layout runs.
      const int32_t extentChanged = Box_UpdateElementScrollExtent(context, node);
      if (extentChanged) {
        RESTYLE_CALL(clampScrollPos);
        RESTYLE_CALL(runDeferredRelayout);
      }
      RESTYLE_CALL(resetDocument);
      // The place the box has left must be repainted too. When the extent changed this is skipped,
      // because the view is invalidated further down.
      if (!extentChanged && haveOldRect) BeginPaint(context, &oldRect);
      RESTYLE_CALL(revealPendingTarget);
      RESTYLE_CALL(updateBlinkRects);
      RESTYLE_CALL(resetAllMarquees);
      // Scroll bars are updated before the invalidation and child frames after it. The return
      // skips the painting of single boxes below, so paintNow has no effect here.
      if (extentChanged) {
        RESTYLE_CALL(updateHScrollbar, 1);
        RESTYLE_CALL(updateVScrollbar, 1);
        RESTYLE_CALL(invalidate, nullptr);
        RESTYLE_CALL(updateChildFrames);
        return STYLE_APPLY_DONE;
      }
    } else {
      RESTYLE_CALL(resetDocument);
      if (haveOldRect) BeginPaint(context, &oldRect);
    }
    if (wholeView) {
      BeginPaint(context, &repaint);
      if (paintNow) EndPaint(context);
      return STYLE_APPLY_DONE;
    }
    Rect fresh;
    if (paintNow) {
      // Measured again after the restyle, so this is the box's new place; the old rectangle was
      // added above.
      BoxRect(context, node, &fresh);
      BeginPaint(context, &fresh);
      EndPaint(context);
    } else if (level == 2 || (bits & STYLE_CHANGE_REPAINT_NEW)) {
      // The bracket stays open; the next paint closes it.
      BoxRect(context, node, &fresh);
      BeginPaint(context, &fresh);
    }
    return STYLE_APPLY_DONE;
  }
  // Only level 4 is offered to the observer. If it takes the rebuild, the layout marks are left as
  // they are.
  if (level == 4 && g_ops && g_ops->observerTakesRebuild && g_ops->observerTakesRebuild(Frame(context), node))
    return STYLE_APPLY_DONE;
  // Levels 3 and 4: the next layout pass lays the element out again.
  Box_ClearWrapperMarks(context, node);
  Box_ClearLayoutDone(context, node);
  return STYLE_APPLY_DONE;
}
}  // namespace
