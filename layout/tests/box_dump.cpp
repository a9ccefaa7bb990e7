/*
 * Prints the layout trees as indented text for tests to compare, and checks that their records
 * agree with each other. Printing and link checking both recurse from a box through its first
 * child and the sibling links. The reference check works in two passes: it first collects the set
 * of boxes that can be reached from the two roots, then holds every handle found in those boxes
 * and in the context against that set. The checks change nothing in the context and return an
 * empty string when all is well, otherwise a text for the first fault met.
 */
#include "layout/tests/box_dump.h"

#include <cstdio>
#include <set>
#include <vector>

#include "layout/box_insert.h"

namespace {

// Indexed by box kind, so the order has to follow the kind numbers; the entries kind39 and kind42
// sit at indexes 39 and 42 and help to count. Expected dumps contain these words, so renaming one
// changes test results.
const char* const kNames[BOX_KIND_COUNT] = {
    "root", "element", "text-node", "layer-positioned", "layer-float", "layer-block", "layer-inline", "frameset",
    "frame", "embedded-frame", "wrapper", "band-list", "band", "block", "table", "caption", "row-group", "row",
    "cell", "column", "column-group", "line-container", "flow", "text-holder", "text-holder-t", "text-run",
    "text-run-t", "image", "canvas", "form-control", "plugin", "float-anchor", "positioned-anchor", "layer-ref",
    "line-break", "inline-start", "inline-end", "inline-tail", "inline-span", "kind39", "inline-block-anchor",
    "list-marker", "kind42", "line-list", "line", "marquee", "scroll"};

// The cast makes a negative value print as its 32-bit pattern, -1 as ffffffff. Eight digits and
// the terminator are the longest case, well within the buffer.
std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(value));
  return text;
}

// Builds one dump line without indent or line break. Values at their usual setting are left out,
// such as zero flags or an opacity of 1000, so a plain block reads just "block code=64". Field
// numbers are counted per kind: field 1 is the mode of a layer, the role of a wrapper and the code
// of a block.
std::string Line(LayoutContext* context, ArenaHandle box) {
  const uint32_t kind = Box_GetKind(context, box);
  const uint32_t variant = Box_GetKindVariant(context, box);
  std::string line = Box_KindName(kind);
  if (variant & BOX_ANONYMOUS) line += " anon";
  if (variant & ~BOX_ANONYMOUS) line += " v" + std::to_string(variant & ~BOX_ANONYMOUS);
  switch (kind) {
    case BOX_ELEMENT: line += " fk=" + std::to_string(Box_GetFormatKind(context, box)); break;
    case BOX_LAYER_POSITIONED:
    case BOX_LAYER_FLOAT:
    case BOX_LAYER_BLOCK:
    case BOX_LAYER_INLINE:
      line += " mode=" + std::to_string(Box_GetField(context, box, 1)) + " z=" + std::to_string(Box_GetField(context, box, 2));
      if (Box_GetField(context, box, 3) != 1000) line += " opacity=" + std::to_string(Box_GetField(context, box, 3));
      break;
    case BOX_WRAPPER: line += " role=" + Hex(Box_GetField(context, box, 1)); break;
    case BOX_BLOCK:
      line += " code=" + std::to_string(Box_GetField(context, box, 1));
      if (Box_GetField(context, box, 2)) line += " flags=" + Hex(Box_GetField(context, box, 2));
      break;
    case BOX_LINE_CONTAINER:
      if (Box_GetField(context, box, 1)) line += " flags=" + Hex(Box_GetField(context, box, 1));
      break;
    default: break;
  }
  return line;
}

// Writes a box before its children, two spaces deeper per level. Depth counts from the box the
// dump started at, so a subtree prints the same wherever it hangs.
void DumpInto(LayoutContext* context, ArenaHandle box, int32_t depth, std::string* out) {
  out->append(static_cast<size_t>(2 * depth), ' ');
  *out += Line(context, box) + "\n";
  const TreeNode* links = Tree_GetNode(&context->boxes, box);
  for (ArenaHandle child = links ? links->firstChild : 0; child; child = Tree_GetNode(&context->boxes, child)->nextSibling) {
    DumpInto(context, child, depth + 1, out);
  }
}

// Checks one box and, depth first, everything below it. The principal set is handed through the
// whole walk and shared by the walks of both trees, so two elements naming the same box are caught
// even if they are far apart.
std::string CheckLinks(LayoutContext* context, ArenaHandle box, std::set<ArenaHandle>* principal) {
  Tree* tree = &context->boxes;
  const TreeNode* links = Tree_GetNode(tree, box);
  if (!links) return "box " + std::to_string(box) + " does not resolve";
  if (Box_IsKind(context, box, BOX_ELEMENT)) {
    const ArenaHandle p = Box_As<ElementNodeBox>(context, box)->principalBox;
    // Options and option groups (kinds 50, 51) share their control's box.
    const int32_t kind = Box_GetFormatKind(context, box);
    // insert reports false in second when the box is already in the set. Elements without a
    // principal box are skipped, as 0 would otherwise look shared.
    if (p && kind != FMT_PARENT_BOX && kind != FMT_PARENT_BOX + 1 && !principal->insert(p).second) {
      return "principal box shared by two element nodes";
    }
  }
  ArenaHandle previous = 0;
  ArenaHandle last = 0;
  for (ArenaHandle child = links->firstChild; child; child = Tree_GetNode(tree, child)->nextSibling) {
    const TreeNode* c = Tree_GetNode(tree, child);
    if (c->parent != box) return "child " + std::to_string(child) + " names another parent";
    // The first child is exempt because its previous link holds the last child instead; that is
    // tested after the loop.
    if (previous && c->prevSibling != previous) return "broken previous-sibling link";
    previous = last = child;
    if (std::string fault = CheckLinks(context, child, principal); !fault.empty()) return fault;
  }
  // The sibling list is closed backwards: with children A, B, C the previous link of A names C,
  // and a single child names itself.
  if (links->firstChild && Tree_GetNode(tree, links->firstChild)->prevSibling != last) {
    return "first child does not name the last child";
  }
  // Layers keep negative z, the wrapper, mode-2 z-0 layers, other z-0 layers, positive z.
  const uint32_t kind = Box_GetKind(context, box);
  // The range test relies on the four layer kinds having consecutive numbers.
  if (kind >= BOX_LAYER_POSITIONED && kind <= BOX_LAYER_INLINE) {
    int32_t rank = -1;
    int32_t lastZ = INT32_MIN;
    for (ArenaHandle child = links->firstChild; child; child = Tree_GetNode(tree, child)->nextSibling) {
      int32_t r = 0;
      int32_t z = 0;
      if (Box_IsKind(context, child, BOX_WRAPPER)) {
        r = 1;
      } else {
        z = Box_GetField(context, child, 2);
        // Rank by z first, then by mode: z -3 gives 0, z 7 gives 4, and z 0 gives 2 for mode 2 or
        // 3 for other modes. The wrapper has rank 1 from above.
        r = z < 0 ? 0 : z > 0 ? 4 : (Box_GetField(context, child, 1) & 3) == 2 ? 2 : 3;
      }
      // Ranks may repeat but not fall. Within the negative and the positive group z must not fall
      // either, while equal values may follow each other: 2, 2, 5 passes, 2, 5, 3 is reported.
      if (r < rank || ((r == 0 || r == 4) && r == rank && z < lastZ)) return "layers out of stacking order";
      rank = r;
      lastZ = z;
    }
  }
  return "";
}

// Scroll boxes form their own lists, outside the tree links, with parent 0 at the top level. As
// with siblings, the head's previous link names the last box, so it is tested only when the end is
// reached. An empty list passes.
std::string CheckScrollList(LayoutContext* context, ArenaHandle parent, ArenaHandle head) {
  ArenaHandle previous = 0;
  for (ArenaHandle box = head; box; box = Box_As<ScrollBox>(context, box)->next) {
    const ScrollBox* s = Box_As<ScrollBox>(context, box);
    if (s->parent != parent) return "scroll box names another parent";
    if (previous && s->previous != previous) return "scroll box previous link broken";
    if (!s->next && Box_As<ScrollBox>(context, head)->previous != box) return "scroll head does not name the last";
    previous = box;
    if (std::string fault = CheckScrollList(context, box, s->firstChild); !fault.empty()) return fault;
  }
  return "";
}

}  // namespace

const char* Box_KindName(uint32_t kind) { return kind < BOX_KIND_COUNT ? kNames[kind] : "?"; }

std::string Box_Dump(LayoutContext* context, ArenaHandle top) {
  std::string out;
  if (top) DumpInto(context, top, 0, &out);
  return out;
}

// The line with two dashes separates the box tree from the layer tree; without a root layer
// nothing follows it.
std::string Box_DumpAll(LayoutContext* context) {
  return Box_Dump(context, context->boxes.root) + "--\n" + Box_Dump(context, context->rootLayer);
}

std::string Box_CheckTree(LayoutContext* context) {
  if (!context->treeReady) return "";
  std::set<ArenaHandle> principal;
  if (std::string fault = CheckLinks(context, context->boxes.root, &principal); !fault.empty()) return fault;
  // A root layer of 0 is allowed and skipped, since the link check would report it as a box that
  // does not resolve.
  if (context->rootLayer) {
    if (std::string fault = CheckLinks(context, context->rootLayer, &principal); !fault.empty()) return fault;
  }
  return CheckScrollList(context, 0, context->firstScrollBox);
}

namespace {

// The boxes of the tree and every detached record they name.
std::set<ArenaHandle> Reachable(LayoutContext* c) {
  // Follows just the child links and the detached records listed in the switch. The cross
  // references in Named are left out on purpose: following them would add the very boxes whose
  // liveness is in question.
  std::set<ArenaHandle> seen;
  std::vector<ArenaHandle> work = {c->boxes.root, c->rootLayer};
  while (!work.empty()) {
    const ArenaHandle box = work.back();
    work.pop_back();
    // Drops 0 and handles that no longer resolve, and visits each box once, so records reached by
    // two ways or in a circle do no harm.
    if (!box || !Tree_GetNode(&c->boxes, box) || !seen.insert(box).second) continue;
    for (ArenaHandle child = Tree_GetNode(&c->boxes, box)->firstChild; child;
         child = Tree_GetNode(&c->boxes, child)->nextSibling) {
      work.push_back(child);
    }
    switch (Box_GetKind(c, box)) {
      case BOX_BLOCK:
        work.push_back(Box_As<BlockBox>(c, box)->flow);
        work.push_back(Box_As<BlockBox>(c, box)->outsets);
        break;
      case BOX_LINE_CONTAINER:
        work.push_back(Box_As<LineContainerBox>(c, box)->lineList);
        work.push_back(Box_As<LineContainerBox>(c, box)->outsets);
        break;
      case BOX_WRAPPER: work.push_back(Box_As<WrapperBox>(c, box)->bandList); break;
      case BOX_TABLE: work.push_back(static_cast<ArenaHandle>(Box_GetField(c, box, 48))); break;
      default: break;
    }
  }
  return seen;
}

// The words of a box that name other boxes, with what they are called.
std::vector<std::pair<const char*, ArenaHandle>> Named(LayoutContext* c, ArenaHandle box) {
  switch (Box_GetKind(c, box)) {
    case BOX_ELEMENT: return {{"principal box", Box_As<ElementNodeBox>(c, box)->principalBox}};
    case BOX_TEXT_NODE: return {{"text holder", Box_As<TextNodeBox>(c, box)->holder}};
    case BOX_WRAPPER: {
      const WrapperBox* w = Box_As<WrapperBox>(c, box);
      return {{"wrapper layer", w->layer}, {"wrapper anchor", w->anchor}, {"wrapper container", w->containingBlock}};
    }
    case BOX_LAYER_POSITIONED: {
      const PositionedLayerBox* l = Box_As<PositionedLayerBox>(c, box);
      return {{"layer element", l->params.element}, {"layer wrapper", l->wrapper}, {"walker", l->state.main.node},
              {"measure walker", l->state.measure.node}, {"line resume", l->state.lineResume},
              {"measure box", l->state.measureBox}};
    }
    case BOX_LAYER_FLOAT:
    case BOX_LAYER_BLOCK:
    case BOX_LAYER_INLINE: {
      const LayerBox* l = Box_As<LayerBox>(c, box);
      return {{"layer element", l->params.element}, {"layer link", l->link}, {"layer flow", l->flow}};
    }
    case BOX_BLOCK: return {{"block element", Box_As<BlockBox>(c, box)->element}};
    case BOX_FLOW: {
      const FlowBox* f = Box_As<FlowBox>(c, box);
      return {{"flow element", f->element}, {"flow inline box", f->inlineBox}, {"flow layer", f->layer}};
    }
    case BOX_FLOAT_ANCHOR: return {{"float wrapper", Box_As<FloatAnchorBox>(c, box)->wrapper}};
    case BOX_POSITIONED_ANCHOR:
      return {{"positioned wrapper", Box_As<PositionedAnchorBox>(c, box)->wrapper},
              {"layer reference", Box_As<PositionedAnchorBox>(c, box)->layerRef}};
    case BOX_INLINE_BLOCK_ANCHOR:
      return {{"inline-block flow", Box_As<InlineBlockAnchorBox>(c, box)->outerFlow},
              {"inline-block wrapper", Box_As<InlineBlockAnchorBox>(c, box)->wrapper}};
    case BOX_LAYER_REF: return {{"referenced layer", Box_As<LayerRefBox>(c, box)->layer}};
    case BOX_INLINE_START: {
      // An unbounded start mark has no end mark to name; it is reported as 0, which the caller
      // accepts as no reference.
      const int32_t end = Box_As<InlineMarkBox>(c, box)->word6;
      return {{"start flow", Box_As<InlineMarkBox>(c, box)->flow},
              {"end mark", end == BOX_UNBOUNDED ? 0 : static_cast<ArenaHandle>(end)}};
    }
    case BOX_INLINE_END:
    case BOX_TEXT_HOLDER:
    case BOX_TEXT_HOLDER_TRANSFORMED:
    case BOX_LINE_BREAK: return {{"owner flow", static_cast<ArenaHandle>(Box_GetField(c, box, 1))}};
    case BOX_MARQUEE:
    // Both kinds are read through the same ScrollBox record.
    case BOX_SCROLL: {
      const ScrollBox* s = Box_As<ScrollBox>(c, box);
      return {{"scroll parent", s->parent}, {"scroll next", s->next}, {"scroll previous", s->previous},
              {"scroll child", s->firstChild}};
    }
    default: return {};
  }
}

// Looks at tree children only, not at detached records such as a line list. The box has to
// resolve.
bool Empty(LayoutContext* c, ArenaHandle box) { return !Tree_GetNode(&c->boxes, box)->firstChild; }

}  // namespace

// With shape false only references and the pending count are checked. With shape true anonymous
// parts must also be tidy and each record reachable, which a tree in the middle of a change need
// not satisfy.
std::string Box_CheckReferences(LayoutContext* c, bool shape) {
  if (!c->treeReady) return "";
  const std::set<ArenaHandle> live = Reachable(c);
  // 0 means no box and is never dead.
  auto dead = [&](ArenaHandle box) { return box && !live.count(box); };
  int32_t pending = 0;
  for (ArenaHandle box : live) {
    for (const auto& [what, named] : Named(c, box)) {
      if (dead(named)) return std::string(Box_KindName(Box_GetKind(c, box))) + " " + std::to_string(box) + ": " + what +
                              " names a freed box";
    }
    const uint32_t kind = Box_GetKind(c, box);
    // Counted before the shape tests can skip the rest of the loop, so the total is right in both
    // modes.
    if (kind == BOX_LAYER_POSITIONED && (Box_As<PositionedLayerBox>(c, box)->state.flags & LAYER_STATE_PENDING)) {
      pending++;
    }
    // The tidiness rules apply to anonymous boxes that hang in a tree; one without a parent has no
    // siblings to compare.
    if (!shape || !Box_IsAnonymous(c, box) || !Tree_GetNode(&c->boxes, box)->parent) continue;
    if ((kind == BOX_LINE_CONTAINER || kind == BOX_ROW_GROUP || kind == BOX_ROW || kind == BOX_CELL ||
         kind == BOX_TABLE) && Empty(c, box)) {
      return std::string("empty anonymous ") + Box_KindName(kind) + " " + std::to_string(box);
    }
    if (kind == BOX_LINE_CONTAINER) {
      const ArenaHandle first = Tree_GetNode(&c->boxes, Tree_GetNode(&c->boxes, box)->parent)->firstChild;
      ArenaHandle before = 0;
      // Walks back over wrappers to the nearest other sibling. It must stop at the first child,
      // whose previous link leads round to the last. With a line container, a wrapper and this box
      // in a row, before becomes the line container and the pair is reported; a block in between
      // would end the search.
      for (ArenaHandle scan = box; scan != first;) {
        scan = Tree_PrevSibling(&c->boxes, scan);
        if (!Box_IsKind(c, scan, BOX_WRAPPER)) {
          before = scan;
          break;
        }
      }
      if (Box_IsKind(c, before, BOX_LINE_CONTAINER)) {
        return "line containers " + std::to_string(before) + " and " + std::to_string(box) + " not joined";
      }
    }
  }
  // Handles the context keeps outside the trees, which can outlive the box they name.
  const std::pair<const char*, ArenaHandle> context[] = {
      {"live walker", c->live.main.node}, {"live measure walker", c->live.measure.node},
      {"live line resume", c->live.lineResume}, {"live measure box", c->live.measureBox},
      {"background box", c->backgroundBox}, {"current layer", c->currentLayer}, {"focus node", c->focusNode},
      {"hover node", c->hoverNode}, {"active node", c->activeNode}, {"capture node", c->captureNode}};
  for (const auto& [what, named] : context) {
    if (dead(named)) return std::string("context ") + what + " names a freed box";
  }
  if (pending != c->pendingLayers) {
    return "pending layers " + std::to_string(c->pendingLayers) + ", counted " + std::to_string(pending);
  }
  // Compares the set with the record count of the arena: 40 records with 37 reached reports 3
  // unreachable, which points to boxes detached but not freed.
  if (shape && static_cast<int32_t>(live.size()) != c->boxes.recordCount) {
    return std::to_string(c->boxes.recordCount - static_cast<int32_t>(live.size())) + " records unreachable";
  }
  return "";
}
