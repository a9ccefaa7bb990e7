#include "layout/tests/box_dump.h"

#include <cstdio>
#include <set>

#include "layout/box_insert.h"

namespace {

const char* const kNames[BOX_KIND_COUNT] = {
    "root", "element", "text-node", "layer-positioned", "layer-float", "layer-block", "layer-inline", "frameset",
    "frame", "embedded-frame", "wrapper", "band-list", "band", "block", "table", "caption", "row-group", "row",
    "cell", "column", "column-group", "line-container", "flow", "text-holder", "text-holder-t", "text-run",
    "text-run-t", "image", "canvas", "form-control", "plugin", "float-anchor", "positioned-anchor", "layer-ref",
    "line-break", "inline-start", "inline-end", "inline-tail", "inline-span", "kind39", "inline-block-anchor",
    "list-marker", "kind42", "line-list", "line", "marquee", "scroll"};

std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(value));
  return text;
}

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

void DumpInto(LayoutContext* context, ArenaHandle box, int32_t depth, std::string* out) {
  out->append(static_cast<size_t>(2 * depth), ' ');
  *out += Line(context, box) + "\n";
  const TreeNode* links = Tree_GetNode(&context->boxes, box);
  for (ArenaHandle child = links ? links->firstChild : 0; child; child = Tree_GetNode(&context->boxes, child)->nextSibling) {
    DumpInto(context, child, depth + 1, out);
  }
}

std::string CheckLinks(LayoutContext* context, ArenaHandle box, std::set<ArenaHandle>* principal) {
  Tree* tree = &context->boxes;
  const TreeNode* links = Tree_GetNode(tree, box);
  if (!links) return "box " + std::to_string(box) + " does not resolve";
  if (Box_IsKind(context, box, BOX_ELEMENT)) {
    const ArenaHandle p = Box_As<ElementNodeBox>(context, box)->principalBox;
    if (p && !principal->insert(p).second) return "principal box shared by two element nodes";
  }
  ArenaHandle previous = 0;
  ArenaHandle last = 0;
  for (ArenaHandle child = links->firstChild; child; child = Tree_GetNode(tree, child)->nextSibling) {
    const TreeNode* c = Tree_GetNode(tree, child);
    if (c->parent != box) return "child " + std::to_string(child) + " names another parent";
    if (previous && c->prevSibling != previous) return "broken previous-sibling link";
    previous = last = child;
    if (std::string fault = CheckLinks(context, child, principal); !fault.empty()) return fault;
  }
  if (links->firstChild && Tree_GetNode(tree, links->firstChild)->prevSibling != last) {
    return "first child does not name the last child";
  }
  // Layers keep negative z, the wrapper, mode-2 z-0 layers, other z-0 layers, positive z.
  const uint32_t kind = Box_GetKind(context, box);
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
        r = z < 0 ? 0 : z > 0 ? 4 : (Box_GetField(context, child, 1) & 3) == 2 ? 2 : 3;
      }
      if (r < rank || ((r == 0 || r == 4) && r == rank && z < lastZ)) return "layers out of stacking order";
      rank = r;
      lastZ = z;
    }
  }
  return "";
}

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

std::string Box_DumpAll(LayoutContext* context) {
  return Box_Dump(context, context->boxes.root) + "--\n" + Box_Dump(context, context->rootLayer);
}

std::string Box_CheckTree(LayoutContext* context) {
  if (!context->treeReady) return "";
  std::set<ArenaHandle> principal;
  if (std::string fault = CheckLinks(context, context->boxes.root, &principal); !fault.empty()) return fault;
  if (context->rootLayer) {
    if (std::string fault = CheckLinks(context, context->rootLayer, &principal); !fault.empty()) return fault;
  }
  return CheckScrollList(context, 0, context->firstScrollBox);
}
