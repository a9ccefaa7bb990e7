// The document handler's calls into layout: the table style declares (HdocLayoutOps), filled with
// the box builders and the layout driver's passes.
#include <cstring>

#include "layout/box_extents.h"
#include "layout/box_links.h"
#include "layout/box_teardown.h"
#include "layout/lay_build.h"
#include "layout/layout_context.h"
#include "layout/layout_driver.h"
#include "layout/layout_services.h"
#include "layout/restyle/style_apply.h"
#include "layout/style_group.h"
#include "layout/list_markers.h"
#include "style/html_doc_handler.h"

namespace {

// A null hint becomes three zero handles, so the ops that call this can pass the address of a real
// BoxInsertHint whether or not the handler gave one.
BoxInsertHint Hint(const HdocInsertHint* hint) {
  return hint ? BoxInsertHint{hint->beforeNode, hint->parent, hint->before} : BoxInsertHint{0, 0, 0};
}

// A null size gives a value-initialised record, so the builder sees sizeGiven as zero along with
// the other fields.
LayPluginInfo Info(const HdocPluginSize* size) {
  return size ? LayPluginInfo{size->sizeGiven, size->width, size->height, size->contentRecord, size->params}
              : LayPluginInfo{};
}

// Writes back the three fields a build may settle: width, height and the content record. sizeGiven
// and params keep the handler's values, and a null size means nobody wants the result.
void Back(const LayPluginInfo& info, HdocPluginSize* size) {
  if (!size) return;
  size->width = info.width;
  size->height = info.height;
  size->contentRecord = info.contentRecord;
}

// A leaving node: the boxes go first (no box may name a freed node), then every item of the
// subtree (the element's own and those of the elements below it, which would otherwise keep
// naming freed boxes), then the nodes with their style records and loads. A text node's layout
// node goes with its runs. The parent is the node's own when none is given; a block-level parent
// is reopened, an inline one keeps its end.
void RemoveNode(LayoutContext* c, ArenaHandle parentNode, ArenaHandle node) {
  const bool element = Box_IsKind(c, node, BOX_ELEMENT);
  // Any other kind of node leaves here with nothing changed, before the parent is looked up or
  // reopened.
  if (!element && !Box_IsKind(c, node, BOX_TEXT_NODE)) return;
  // The parent has to be read now: both branches below free the node, and its links can't be
  // followed afterwards.
  if (!parentNode) parentNode = Box_ParentOf(c, node);
  const bool parentElement = Box_IsKind(c, parentNode, BOX_ELEMENT);
  if (parentElement && Box_GetFormatKind(c, parentNode) != FMT_INLINE) Bfmt_ReopenElement(c, parentNode);
  if (element) {
    Bfmt_RemoveElementBoxes(c, node);
    TreeWalker walker;
    Tree_WalkBegin(&walker, node, 1);
    // The walk covers the node and its descendants. Two things end it: reaching the end of the
    // subtree, or a step that hands back no node.
    while (!Tree_WalkAtEnd(&walker, node, 0)) {
      ArenaHandle at = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, Box_TreeOf(c), &at, &phase);
      if (!at) break;
      // Only steps with phase 0 at an element do the item work. Other phases and text nodes are
      // passed over, and the walk goes on.
      if (phase != 0 || !Box_IsKind(c, at, BOX_ELEMENT)) continue;
      Bfmt_MarkItemsRemoved(c, at);
      Bfmt_DetachElementItem(c, at);
    }
    // This needs the node's handle and the links below it, so it has to come before the free on
    // the next line.
    Bfmt_ForgetSubtree(c, node);
    Bfmt_FreeElementNode(c, node);
  } else {
    Bfmt_RemoveTextBoxes(c, node);
    Bfmt_FreeNode(c, node);
  }
  // Looked up after the removal, so the handle is the one the parent holds once the boxes are
  // gone. A parent that is no element, or has no principal box, leaves nothing to mark for layout.
  const ArenaHandle principal = parentElement ? Box_As<ElementNodeBox>(c, parentNode)->principalBox : 0;
  if (principal) Box_MarkLayoutDirty(c, principal, 0);
}

// The line container a run's inline content joins: the one before the box to insert before, or
// the parent block's last child.
ArenaHandle LinesFor(LayoutContext* c, ArenaHandle parentNode, const HdocInsertHint* hint) {
  // A given box decides alone: if it is not a block, or what precedes it is not a line container,
  // the answer is 0 and the parent's last child is not tried instead.
  if (hint && hint->before) {
    if (!Box_IsKind(c, hint->before, BOX_BLOCK)) return 0;
    const ArenaHandle previous = Box_PrevOf(c, hint->before);
    return Box_IsKind(c, previous, BOX_LINE_CONTAINER) ? previous : 0;
  }
  // The principal box may be read only from an element node, so the kind is tested before the
  // cast. Without a block as principal box there is no last child to join.
  const ArenaHandle principal =
      Box_IsKind(c, parentNode, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, parentNode)->principalBox : 0;
  if (!Box_IsKind(c, principal, BOX_BLOCK)) return 0;
  const ArenaHandle last = Box_LastChildOf(c, principal);
  return Box_IsKind(c, last, BOX_LINE_CONTAINER) ? last : 0;
}

// Works out where new content for parentNode goes when it is to stand before the node next.
// beforeNode stays next itself, while the box to insert before may belong to a later sibling. With
// siblings A, B and C, where next is A and only C has a layout box, beforeNode is A and before is
// C's box.
void FindInsertBoxes(LayoutContext* c, ArenaHandle parentNode, ArenaHandle next, HdocInsertHint* hint) {
  *hint = HdocInsertHint{next, 0, 0};
  if (!Box_IsKind(c, parentNode, BOX_ELEMENT)) return;
  hint->parent = Box_FindContainers(c, parentNode, nullptr);
  // Stops at the first sibling with a layout box. If next is 0 or none of the siblings has one,
  // before stays 0, which LinesFor takes to mean the parent's last child.
  for (ArenaHandle n = next; n && !hint->before; n = Box_NextOf(c, n)) hint->before = Bfmt_FindLayoutBox(c, n);
  if (hint->before || Box_GetFormatKind(c, parentNode) != FMT_INLINE) return;
  // Under an inline element the run's boxes go before the element's end.
  const ArenaHandle principal = Box_As<ElementNodeBox>(c, parentNode)->principalBox;
  // The end mark is reached in three steps: principal flow box, its inline start mark, then the
  // end handle kept in that mark. The kind is tested before each cast, and a broken step leaves
  // before at 0.
  const ArenaHandle start = Box_IsKind(c, principal, BOX_FLOW) ? Box_As<FlowBox>(c, principal)->inlineBox : 0;
  if (!Box_IsKind(c, start, BOX_INLINE_START)) return;
  // word6 is a plain word of the start mark, so the handle read from it is used only after the
  // next line confirms that it names an inline end.
  const ArenaHandle end = static_cast<ArenaHandle>(Box_As<InlineMarkBox>(c, start)->word6);
  if (Box_IsKind(c, end, BOX_INLINE_END)) hint->before = end;
}

// The lambdas capture nothing, so they convert to plain function pointers and take all their state
// from the context argument. The table has static storage, so the pointer handed over at
// installation stays valid for the life of the program.
const HdocLayoutOps kOps = {
    .rootElementNode = [](LayoutContext* c) -> ArenaHandle { return c->rootElement; },
    .flags = [](LayoutContext* c) -> uint32_t* { return &c->flags; },
    .buildRootBoxes =
        [](LayoutContext* c, intptr_t documentNode, ArenaHandle rootStyle, ArenaHandle elementStyle,
           ArenaHandle* node) {
          // A failed build returns before the root layer is read, because the marking below
          // follows c->rootLayer to its wrapper.
          if (!Lay_BuildRootBoxes(c, documentNode, rootStyle, elementStyle, 1, node)) return 0;
          // The document's boxes are new: the root layer waits for its first layout from the top,
          // and the intermediate layouts lay out what has been built so far.
          Box_MarkLayoutDirty(c, Box_As<PositionedLayerBox>(c, c->rootLayer)->wrapper, 0);
          return 1;
        },
    .buildElement =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode, ArenaHandle style,
           ArenaHandle* node) {
          // The converted hint lives on this stack frame and is gone when the op returns. The
          // other build ops convert theirs in the same way.
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildElementNode(c, parent, &h, documentNode, style, node);
        },
    .buildListItem =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode, ArenaHandle style,
           int32_t ordinal, ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildListItemNode(c, parent, &h, documentNode, style, ordinal, node);
        },
    .buildAsBlock =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode, ArenaHandle style,
           ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildAsBlock(c, parent, &h, documentNode, style, node);
        },
    .buildAsInline =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode, ArenaHandle style,
           ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildAsInline(c, parent, &h, documentNode, style, node);
        },
    .buildGenerated =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode, ArenaHandle style,
           int32_t pseudo, ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildGeneratedNode(c, parent, &h, documentNode, style, pseudo, node);
        },
    .buildText =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, int32_t start, int32_t length,
           int32_t variant, ArenaHandle* textNode) {
          const BoxInsertHint h = Hint(hint);
          // Variants 1 and 2 have their own builders; every other value, 0 included, takes the
          // plain one. The text is named by start and length, not by a pointer.
          if (variant == 1) return Lay_BuildTextNodeAlt1(c, parent, &h, start, length, textNode);
          if (variant == 2) return Lay_BuildTextNodeAlt2(c, parent, &h, start, length, textNode);
          return Lay_BuildTextNode(c, parent, &h, start, length, textNode);
        },
    .buildLineBreak =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style, ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildLineBreak(c, parent, &h, style, node);
        },
    .buildWordBreak =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode, ArenaHandle style,
           ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildWordBreak(c, parent, &h, documentNode, style, node);
        },
    .buildImage =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style, ArenaHandle item,
           ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildImageElement(c, parent, &h, style, item, node);
        },
    .buildCanvas =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style, ArenaHandle item,
           ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildCanvasElement(c, parent, &h, style, item, node);
        },
    .buildEmbed =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle record, ArenaHandle style,
           HdocPluginSize* size, ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          LayPluginInfo info = Info(size);
          // The result is held back so that the sizes are copied out before returning, on failure
          // as well as on success.
          const int32_t ok = Lay_BuildEmbedElement(c, parent, &h, record, style, &info, node);
          Back(info, size);
          return ok;
        },
    .addReplaced =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style, ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_AddReplacedNode(c, parent, &h, style, node);
        },
    .buildObject =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style, ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_BuildObjectNode(c, parent, &h, style, node);
        },
    .buildPluginBoxes =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node, ArenaHandle record,
           HdocPluginSize* size) {
          const BoxInsertHint h = Hint(hint);
          LayPluginInfo info = Info(size);
          // Here node is passed by value: the boxes are built for a node that exists already,
          // whereas buildEmbed hands a new one back. The sizes travel in and out as they do there.
          const int32_t ok = Lay_BuildPluginBoxes(c, parent, &h, node, record, &info);
          Back(info, size);
          return ok;
        },
    .endElement =
        [](LayoutContext* c, const HdocInsertHint* hint, ArenaHandle node) {
          const BoxInsertHint h = Hint(hint);
          return Lay_EndElement(c, &h, node);
        },
    .formatKind = [](LayoutContext* c, ArenaHandle node) { return Box_GetFormatKind(c, node); },
    .markBlock =
        [](LayoutContext* c, ArenaHandle node, int32_t flags) { return Lay_MarkElementBlock(c, node, flags); },
    .markNode =
        [](LayoutContext* c, ArenaHandle node, int32_t flags) {
          // The node's flag halfword: generated content before (64) or after (128).
          if (Box_IsKind(c, node, BOX_ELEMENT)) Box_As<ElementNodeBox>(c, node)->reserved |= static_cast<uint16_t>(flags);
        },
    .setBackgroundBox = [](LayoutContext* c, ArenaHandle node) { Box_SetBackgroundBox(c, node); },
    .backgroundColor =
        [](LayoutContext* c, ArenaHandle node) -> uint32_t {
          // Zero is the answer for a node that is no element, for an element without a principal
          // box and for a box without a decoration style, so a caller can't tell these from a
          // stored colour of 0.
          const ArenaHandle box = Box_IsKind(c, node, BOX_ELEMENT) ? Box_GetPrincipalBox(c, node) : 0;
          const StyleGroup* deco = box ? Box_GetDecoStyle(c, box) : nullptr;
          return deco ? static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]) : 0u;
        },
    .relayout =
        [](LayoutContext* c) {
          Box_RelayoutAndRefresh(c);
          return 1;
        },
    .layoutPositioned =
        [](LayoutContext* c, int32_t mode) {
          // The pass starts zeroed, so every field other than mode and budget goes in as 0. It
          // belongs to this call alone.
          LayoutPass pass{};
          pass.mode = mode;
          pass.budget = -1;
          return Box_LayoutPositioned(c, &pass);
        },
    .setTreeModes =
        [](LayoutContext* c, int32_t flagB, int32_t flagA) {
          // The parameters arrive as B, then A: the first sets tree mode 1 and the second tree
          // mode 2. Swapping them would still compile, as both are int32_t.
          Box_SetTreeMode1(c, flagB);
          Box_SetTreeMode2(c, flagA);
        },
    .removeNode = RemoveNode,
    .findInsertBoxes = FindInsertBoxes,
    .openLines =
        [](LayoutContext* c, ArenaHandle parentNode, const HdocInsertHint* hint) -> ArenaHandle {
          const ArenaHandle lines = LinesFor(c, parentNode, hint);
          // A handle comes back only if this call did the opening. A container that was open
          // already gives 0, so a caller that later closes what it was given won't close lines it
          // found open.
          if (!lines || !(Box_As<LineContainerBox>(c, lines)->flags & LINES_CLOSED)) return 0;
          Box_As<LineContainerBox>(c, lines)->flags &= ~LINES_CLOSED;
          return lines;
        },
    .closeLines =
        [](LayoutContext* c, ArenaHandle lines) {
          // Closing a container twice changes nothing, and a handle of another kind is ignored.
          if (Box_IsKind(c, lines, BOX_LINE_CONTAINER)) Box_As<LineContainerBox>(c, lines)->flags |= LINES_CLOSED;
        },
    .markRelayout =
        [](LayoutContext* c, ArenaHandle node) {
          // Node 0 stands for the root element. Nodes that are not elements, such as text, are
          // left alone.
          if (!node) node = c->rootElement;
          if (Box_IsKind(c, node, BOX_ELEMENT)) Box_ClearLayoutDone(c, node);
        },
    .setListMarker = [](LayoutContext* c, ArenaHandle node, int32_t ordinal) {
      return Lay_SetListMarkerValue(c, node, ordinal);
    },
    .restyleElement =
        [](LayoutContext* c, ArenaHandle node, ArenaHandle* declared, int32_t mode, int32_t* level) -> int32_t {
          *level = 0;
          // A node that is no element counts as success with level 0; only a failed style
          // application returns 0.
          if (!Box_IsKind(c, node, BOX_ELEMENT)) return 1;
          if (Sty_ApplyElementStyle(c, node, declared, (mode & HDOC_RESTYLE_PAINT_NOW) ? 1 : 0, level) ==
              STYLE_APPLY_FAILED)
            return 0;
          // The view is invalidated only if the mode asks for it and the change reached level 1 or
          // more. With HDOC_RESTYLE_VIEW set and level 0, nothing is invalidated.
          if ((mode & HDOC_RESTYLE_VIEW) && *level >= 1) Sty_InvalidateView(c);
          return 1;
        },
    .formatCounter =
        [](LayoutContext* c, int32_t style, int32_t value, char* buffer) -> int32_t {
          char marker[LIST_COUNTER_BYTES];
          int32_t total = 0;
          const int32_t length = Lay_FormatListCounter(c, style, value, 0, 0, marker, &total);
          // Exactly length bytes are copied and this op adds no terminator, so the returned length
          // tells the caller where the text ends. The total is not passed on.
          std::memcpy(buffer, marker, static_cast<size_t>(length));
          return length;
        },
    .releaseGenerated =
        [](LayoutContext* c, ArenaHandle node, int32_t pseudo) -> int32_t {
          if (!Box_IsKind(c, node, BOX_ELEMENT)) return 0;
          // Any pseudo value other than BOX_PSEUDO_BEFORE is taken as after. These are the bits
          // that markNode sets.
          const uint16_t mark = pseudo == BOX_PSEUDO_BEFORE ? 64 : 128;
          ElementNodeBox* element = Box_As<ElementNodeBox>(c, node);
          if (!(element->reserved & mark)) return 0;
          // Clearing the bit first makes a second call for the same side return 0 without walking
          // the children. With both marks set, reserved holds 192 in these bits, and releasing the
          // before side leaves 128.
          element->reserved = static_cast<uint16_t>(element->reserved & ~mark);
          const uint32_t side = pseudo == BOX_PSEUDO_BEFORE ? BOX_NODE_BEFORE : BOX_NODE_AFTER;
          ArenaHandle child = Box_FirstChildOf(c, node);
          while (child) {
            // The next sibling is read before the removal, since RemoveNode frees the child and
            // its links with it.
            const ArenaHandle next = Box_NextOf(c, child);
            // The anonymous bit is masked off, so a generated node matches its side with or
            // without it. The loop doesn't stop at a match: every child of that side goes.
            if (Box_IsKind(c, child, BOX_ELEMENT) && (Box_GetKindVariant(c, child) & ~BOX_ANONYMOUS) == side) {
              RemoveNode(c, node, child);
            }
            child = next;
          }
          // The answer says that the mark was set, not that a child was found and removed.
          return 1;
        },
    .generatedAfter =
        [](LayoutContext* c, ArenaHandle node) -> ArenaHandle {
          if (!Box_IsKind(c, node, BOX_ELEMENT) || !(Box_As<ElementNodeBox>(c, node)->reserved & 128)) return 0;
          // Only the last child is examined. If some other node follows the generated one, the
          // result is 0 even though the mark is set.
          const ArenaHandle last = Box_LastChildOf(c, node);
          const bool after = Box_IsKind(c, last, BOX_ELEMENT) && (Box_GetKindVariant(c, last) & ~BOX_ANONYMOUS) == BOX_NODE_AFTER;
          return after ? last : 0;
        },
};

}  // namespace

// The flags op hands out the address of c->flags itself, so the handler tests layout's bits
// directly under its own constant, and the two values have to agree.
static_assert(HDOC_LAYOUT_ROOT_BOXES == LAYOUT_ROOT_BOXES, "the handler reads the root-boxes flag");
// formatCounter gets a bare buffer pointer without a size and fills it from an array of
// LIST_COUNTER_BYTES, so a change to one constant needs the same change to the other.
static_assert(HDOC_COUNTER_BYTES == LIST_COUNTER_BYTES, "counters are formatted as list markers are");

// One call installs all three tables: the general one here, then those for table parts with
// controls and for frames. Only the addresses of constant tables are passed, so calling it again
// hands over the same ones.
void Lay_InstallDocHandlerOps() {
  Hdoc_SetLayoutOps(&kOps);
  Lay_InstallDocRecordOps();
}
