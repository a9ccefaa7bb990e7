/*
 * Stands in for the style resolvers, line layout, image items and view calls that the box tree
 * code makes. Most stubs push their name onto one shared call list and then answer from switches
 * on the same object, so a test sets the switches, runs box code and reads the list back. A few do
 * a small piece of real work whose result is read later: the text decoration of a flow, the move
 * of lines between containers, em units and block metrics. The state is one object for the whole
 * process, so it has to be reset before a test or the calls and switches of the previous one leak
 * in.
 */
#include "layout/tests/fake_services.h"

#include "layout/format_writers.h"
#include "layout/style_resolve.h"
#include "layout/text_groups.h"

#include <algorithm>
#include <cstring>

#include "layout/layout_services.h"
#include "layout/line_layout.h"
#include "platform/os_time.h"
#include "layout/view_services.h"
#include "layout/render_items.h"
#include "style/style_getters.h"
#include "style/style_record.h"

// The object is a function-local static, built at the first call, so the stubs and the tests share
// one instance whatever the order in which other statics are initialized.
FakeServices& Fake() {
  static FakeServices fake;
  return fake;
}

namespace {
// The frame's view, installed by Fake_Reset.
void FakeSetBackground(ViewRecord*, uint32_t color, const StyleGroup* decoration) {
  // The call is logged under the view service's name, not the stub's, so a test counts
  // "View_SetBackground". The group pointer is kept as given and is valid only as long as the
  // group it points to.
  Fake().calls.push_back("View_SetBackground");
  Fake().backgroundColor = color;
  Fake().backgroundGroup = decoration;
}
// Serves as both the width and the height callback in the table below, so one scrollBarWidth sets
// the thickness of both bars. It leaves no entry in the call list.
int32_t FakeScrollBarWidth(ViewRecord*) { return Fake().scrollBarWidth; }
const LayoutViewCalls kFakeViewCalls = {.setBackground = FakeSetBackground,
                                        .scrollBarWidth = FakeScrollBarWidth,
                                        .scrollBarHeight = FakeScrollBarWidth};
}  // namespace

// Assigning a fresh object empties the logs and drops the lineLayout and intrinsic hooks along
// with the switches, and emPixels returns to 16. The view table has static lifetime, so the
// installed pointer stays valid between tests. A tick hold set by Box_GetBlockMetrics lives
// outside this object and is not undone here.
void Fake_Reset() {
  Fake() = FakeServices();
  Box_SetViewCalls(&kFakeViewCalls);
}

// Compares whole strings. An entry that carries arguments, such as "Rgeo_SetImageItemNode 1007
// 42", is not counted under its bare name.
int32_t FakeServices::Count(const std::string& name) const {
  return static_cast<int32_t>(std::count(calls.begin(), calls.end(), name));
}

// Starts from the group that handle 0 gives for the kind, overwrites the listed words and interns
// the result. Each pair is {index into data, value}; the index is not range checked, and a later
// pair with the same index wins.
ArenaHandle Fake_NewGroup(LayoutContext* context, int32_t kind, std::initializer_list<std::pair<int32_t, int32_t>> words) {
  StyleGroup copy;
  Bfmt_CopyStyleGroup(context, 0, &copy, kind);
  for (const auto& [word, value] : words) copy.data[word] = value;
  ArenaHandle slot = 0;
  Bfmt_InternStyleGroup(context, &slot, &copy);
  return slot;
}

int32_t Bfmt_ResolveStyle(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveStyle");
  // Turns the switch into the resolvers' convention: failResolve 0 answers 1 (done), any other
  // value answers 0 (failed). The call is logged first, so a failing call counts too. The other
  // resolver stubs that read the switch work the same way.
  return !Fake().failResolve;
}
int32_t Bfmt_ResolveRootStyle(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveRootStyle");
  return !Fake().failResolve;
}
int32_t Bfmt_ComputeTextGroups(LayoutContext* context, ArenaHandle node, ArenaHandle box) {
  Fake().calls.push_back("Bfmt_ComputeTextGroups");
  // A failure returns before the flow is touched, so its old decoration stays.
  if (Fake().failResolve) return 0;
  // The flow keeps the element's text-decoration bits.
  const ArenaHandle flow = Box_IsKind(context, box, BOX_BLOCK) ? Box_As<BlockBox>(context, box)->flow : box;
  ElementNodeBox* element = Box_IsKind(context, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(context, node) : nullptr;
  // A box without a flow or a node that is not an element counts as done, with nothing written.
  if (!Box_IsKind(context, flow, BOX_FLOW) || !element) return 1;
  // Stays 0 when the element has no computed style or the context has no store. The flow is still
  // written below, so bits from an earlier style are cleared, not kept.
  uint32_t decoration = 0;
  if (element->computed && context->styles) {
    // The handle is copied to a local, so the address given to the reader does not point into the
    // element's box.
    ArenaHandle computed = element->computed;
    StyleReader reader;
    Sty_BeginPeek(&reader, &computed, context->styles);
    decoration = Sty_GetTextDecoration(&reader);
    Sty_EndRead(&reader);
  }
  Box_As<FlowBox>(context, flow)->decoration = decoration;
  return 1;
}

void Line_ResetContainer(LayoutContext*, ArenaHandle, int32_t) { Fake().calls.push_back("Line_ResetContainer"); }

// Moves first and the siblings after it; siblings before first stay in from. With first 0 no box
// moves, but the closed flag is still carried over.
int32_t Line_MoveBoxesToContainer(LayoutContext* context, ArenaHandle from, ArenaHandle first, ArenaHandle to) {
  Fake().calls.push_back("Line_MoveBoxesToContainer");
  for (ArenaHandle box = first; box;) {
    // The next sibling has to be read before the insert, which relinks the box under its new
    // parent; read afterwards, the walk would lose the rest of the old list.
    const ArenaHandle next = Tree_GetNode(&context->boxes, box)->nextSibling;
    Tree_InsertBefore(&context->boxes, to, 0, box);
    box = next;
  }
  // Only LINES_CLOSED is carried over, by OR: the target keeps its own flags, a target already
  // closed stays closed, and the source is not changed.
  Box_As<LineContainerBox>(context, to)->flags |= Box_As<LineContainerBox>(context, from)->flags & LINES_CLOSED;
  return 1;
}

int32_t Lay_BuildListMarker(LayoutContext*, ArenaHandle, ArenaHandle, int32_t ordinal) {
  Fake().calls.push_back("Lay_BuildListMarker");
  // The ordinal is recorded before the answer, so a marker that fails still shows which number was
  // asked for.
  Fake().markerOrdinals.push_back(ordinal);
  return !Fake().failMarker;
}

int32_t Line_UpdateFlowExtents(LayoutContext*, ArenaHandle, int32_t* rebuild) {
  // Asks for a rebuild on every call, while Line_FlowNeedsRelayout below denies it on every call.
  // Neither looks at the flow, so a test sees the same path each time.
  Fake().calls.push_back("Line_UpdateFlowExtents");
  *rebuild = 1;
  return 1;
}

int32_t Line_FlowNeedsRelayout(LayoutContext*, ArenaHandle, int32_t* rebuild) {
  Fake().calls.push_back("Line_FlowNeedsRelayout");
  *rebuild = 0;
  return 1;
}

// Relative units against a font whose em and ex are Fake().emPixels (values in thousandths).
void Bfmt_ResolveEntryUnitByHandle(LayoutContext*, StyleEntry* entry, uint32_t) {
  Fake().calls.push_back("Bfmt_ResolveEntryUnitByHandle");
  const uint32_t unit = entry->flags & STYLE_FLAG_UNIT_MASK;
  // Other units leave the entry as it was, though the call has been logged.
  if (unit != STYLE_UNIT_EM && unit != STYLE_UNIT_EX) return;
  // Both value types are brought to thousandths so one formula serves them: 1.5em is stored as
  // 1500 and gives 1500 * 16 / 1000 = 24, while a whole 2em becomes 2000 and gives 32. Going
  // through int32_t keeps the sign, so -500 gives -8, and the 64-bit product cannot overflow for
  // ordinary em sizes. The division drops the fraction toward zero: 1330 gives 21.
  const int64_t thousandths = entry->valueType == STYLE_VT_MILLI ? static_cast<int32_t>(entry->value[0])
                                                                  : static_cast<int64_t>(static_cast<int32_t>(entry->value[0])) * 1000;
  entry->value[0] = static_cast<uint32_t>(thousandths * Fake().emPixels / 1000);
  entry->valueType = STYLE_VT_INT;
  // Clears the unit bits and keeps the other flags, so the entry now reads as a plain integer
  // without em or ex. The cast is needed because ~ widens the mask to int.
  entry->flags = static_cast<uint8_t>(entry->flags & ~STYLE_FLAG_UNIT_MASK);
}

// The item of an image is 1000 + its reference.
int32_t Rgeo_GetBackgroundItem(DocItemStore*, uint32_t image, ArenaHandle, int32_t, ArenaHandle* item) {
  // Here 0 means success, the reverse of the resolvers. Image 7 gives item 1007 and answer 0; with
  // itemError set, the item is 0 and the answer is that code.
  Fake().calls.push_back("Rgeo_GetBackgroundItem");
  *item = Fake().itemError ? 0 : 1000 + image;
  return Fake().itemError;
}
void Rgeo_BindBackgroundItem(DocItemStore*, ArenaHandle, ArenaHandle) { Fake().calls.push_back("Rgeo_BindBackgroundItem"); }
void Rgeo_ReleaseItem(DocItemStore*, ArenaHandle item) {
  Fake().calls.push_back("Rgeo_ReleaseItem");
  Fake().released.push_back(item);
}
void Rgeo_SetImageItemNode(DocItemStore*, ArenaHandle item, ArenaHandle node) {
  // The arguments are part of the entry, so a test can check which item went to which node; item
  // 1007 and node 42 give "Rgeo_SetImageItemNode 1007 42".
  Fake().calls.push_back("Rgeo_SetImageItemNode " + std::to_string(item) + " " + std::to_string(node));
}

void Box_ClearWrapperMarks(LayoutContext*, ArenaHandle) { Fake().calls.push_back("Box_ClearWrapperMarks"); }
int32_t Box_ClearLayoutDone(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Box_ClearLayoutDone");
  return 1;
}
int32_t Box_UpdateElementScrollExtent(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Box_UpdateElementScrollExtent");
  return Fake().scrollExtentChanged;
}

// The resolvers a restyle runs by formatting kind.
int32_t Bfmt_ComputeListMarkerGroups(LayoutContext*, ArenaHandle, ArenaHandle) {
  // The resolver stubs from here on drop their handles. The list shows which resolver ran and in
  // what order, not for which box.
  Fake().calls.push_back("Bfmt_ComputeListMarkerGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeInlineGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeInlineGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_FinishInline(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_FinishInline");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeInlineBlockGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeInlineBlockGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_FinishInlineBlock(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_FinishInlineBlock");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeLineBreakGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeLineBreakGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeImageGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeImageGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_FinishImage(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_FinishImage");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeCanvasGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeCanvasGroups");
  return !Fake().failResolve;
}

// Inline blocks and inline scroll boxes keep the text group of their inline block.
int32_t Bfmt_ComputeScrollTextGroup(LayoutContext*, ArenaHandle) { return 1; }
// Neither this stub nor the scroll one above logs its call or obeys failResolve, so they cannot be
// the step that fails.
int32_t Bfmt_ComputeInlineBlockTextGroup(LayoutContext*, ArenaHandle) { return 1; }

// The positioned writer sizes a replaced element's block from its box; the box tests' replaced boxes
// keep the sizes they were given.
int32_t Bfmt_ComputeReplacedBox(LayoutContext*, ArenaHandle, ArenaHandle, int32_t*) { return 1; }

int32_t Bfmt_FinishCanvas(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_FinishCanvas");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeControlGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeControlGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_FinishControl(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_FinishControl");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputePluginGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputePluginGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_FinishPlugin(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_FinishPlugin");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeFrameGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeFrameGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_FinishFrame(LayoutContext*, ArenaHandle, int32_t) {
  Fake().calls.push_back("Bfmt_FinishFrame");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeReplacedBlockGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeReplacedBlockGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveBlock(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveBlock");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveFlowBlock(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveFlowBlock");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveShrinkBlock(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveShrinkBlock");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveInlineBlock(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveInlineBlock");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveInlineTable(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveInlineTable");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveScrollContent(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveScrollContent");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputePositionedGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputePositionedGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveShrinkPositioned(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveShrinkPositioned");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolvePositionedCell(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolvePositionedCell");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolvePositionedMarker(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolvePositionedMarker");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveRoot(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveRoot");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeTableGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeTableGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeTableContainerGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeTableContainerGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeCellGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeCellGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeColumnWidth(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeColumnWidth");
  return !Fake().failResolve;
}

int32_t Bfmt_ComputeCaptionGroups(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ComputeCaptionGroups");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveTable(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveTable");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveCaption(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveCaption");
  return !Fake().failResolve;
}

int32_t Bfmt_ResolveCell(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_ResolveCell");
  return !Fake().failResolve;
}

// Line and table layout and the measurers of the other half of layout.
int32_t Line_LayoutBlock(LayoutContext* context, ArenaHandle container, LayoutPass* pass) {
  Fake().calls.push_back("Line_LayoutBlock");
  // Left and top start past right and bottom, an inverted rectangle that holds nothing. These
  // defaults are written before the hook runs, so a hook need set only what differs.
  pass->overflowLeft = pass->overflowTop = 1;
  pass->overflowRight = pass->overflowBottom = 0;
  pass->outOfTime = 0;
  if (Fake().lineLayout) return Fake().lineLayout(context, container, pass);
  // Reached only without a hook. A hook that wants layout to end or resume has to set lineResume
  // itself.
  context->live.lineResume = 0;
  return 1;
}
// The inline-content measurement: Fake().intrinsic when set, else nothing to measure.
int32_t Line_MeasureIntrinsic(LayoutContext* context, ArenaHandle container, int32_t* narrowest, int32_t* minimum,
                              int32_t* preferred, int32_t* summed) {
  Fake().calls.push_back("Line_MeasureIntrinsic");
  int32_t widths[4] = {0, 0, 0, 0};
  // A hook that answers 0 fails the measurement before any output is written. Without a hook the
  // four widths stay 0 and the call succeeds.
  if (Fake().intrinsic && !Fake().intrinsic(context, container, widths)) return 0;
  // A caller may pass null for widths it does not need.
  if (narrowest) *narrowest = widths[0];
  if (minimum) *minimum = widths[1];
  if (preferred) *preferred = widths[2];
  if (summed) *summed = widths[3];
  return 1;
}
// Counts the calls and moves the held clock by measureCost at each. With realMetrics the real
// writers answer; otherwise the block's content width and box group do.
int32_t Box_GetBlockMetrics(LayoutContext* context, ArenaHandle block, BlockWidthRecord* width,
                            BlockSideRecord* sides) {
  Fake().calls.push_back("Box_GetBlockMetrics");
  // Lets a test run out a time budget without real waiting: with measureCost 5, three calls move
  // the held clock on by 15 ms. At 0 the clock is left alone.
  if (Fake().measureCost) Os_SetTickHold(1, Os_GetTicks() + Fake().measureCost);
  if (Fake().realMetrics) return Bfmt_WriteBlockMetrics(context, block, width, sides);
  *width = {-1, 0, INT32_MAX};
  *sides = {};
  // The outputs already hold their defaults (width -1, no minimum, no maximum, zero sides) when a
  // box that is not a block answers 0.
  if (!Box_IsKind(context, block, BOX_BLOCK)) return 0;
  const BlockBox* b = Box_As<BlockBox>(context, block);
  width->width = b->contentWidth;
  sides->margins.left = b->marginLeft;
  const StyleGroup* group = Box_GetBlockStyle(context, block);
  // A block without a style group still succeeds, with its content width and left margin and the
  // defaults for the rest.
  if (!group) return 1;
  width->minimum = group->data[SGRP_MIN_WIDTH];
  // The four border words lie one after another from the top side and fill the members in their
  // declared order; the paddings follow the same pattern. The maximum width is not read from the
  // group and stays INT32_MAX.
  sides->borders = {group->data[SGRP_BORDER_TOP], group->data[SGRP_BORDER_TOP + 1], group->data[SGRP_BORDER_TOP + 2],
                    group->data[SGRP_BORDER_TOP + 3]};
  sides->paddings = {group->data[SGRP_PADDING_TOP], group->data[SGRP_PADDING_TOP + 1],
                     group->data[SGRP_PADDING_TOP + 2], group->data[SGRP_PADDING_TOP + 3]};
  return 1;
}
// The three measurers answer 1 without logging or writing their output, so the caller's value
// stands.
int32_t Bfmt_MeasureBlock(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_MeasureFloat(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_MeasureTable(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_FitBlockBesideFloats(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_FitBlockBesideFloats");
  return 1;
}
int32_t Bfmt_FinishTableStyle(LayoutContext*, ArenaHandle) {
  Fake().calls.push_back("Bfmt_FinishTableStyle");
  return 1;
}
// The same fixed answer for every node, not logged.
int32_t Bfmt_GetContainingSize(LayoutContext*, ArenaHandle, int32_t* width, int32_t* height) {
  *width = 0;
  *height = INT32_MIN;
  return 1;
}
