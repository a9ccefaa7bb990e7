// A page in a real browser frame, as the page drivers read it (brwload, layout_dump): whether the
// frame's document is complete and laid out, its elements in document order, and each element's
// border box through the frame's presentation.
#pragma once

#include <cstdio>
#include <vector>

#include "browser/frame_presentation.h"
#include "browser/frames.h"
#include "markup/html/doc_observer.h"
#include "markup/tree/doc_tree.h"
#include "style/html_doc_internal.h"
#include "tools/element_boxes.h"

// The frame's document is complete and its layout has nothing left to do.
inline bool FramePage_LaidOut(FrameRecord* frame) {
  if ((frame->flags & FRAME_DOC_OPEN) == 0 || (frame->flags & FRAME_DOC_COMPLETE) == 0) return false;
  const ViewRecord& view = frame->view;
  return (view.flags & VIEW_LAYOUT_PENDING) == 0 && (view.layout.flags & LAYOUT_COMPLETE) != 0;
}

// The frame and every inline child frame under it (an iframe's page) laid out.
inline bool FramePage_TreeLaidOut(FrameRecord* top) {
  for (FrameRecord* f = top; f != nullptr; f = Frm_NextInTree(top, f))
    if ((f == top || (f->flags & FRAME_INLINE) != 0) && !FramePage_LaidOut(f)) return false;
  return true;
}

// The elements of the tree in document order.
inline std::vector<ArenaHandle> FramePage_Elements(DocTree* tree) {
  std::vector<ArenaHandle> out;
  std::vector<ArenaHandle> stack;
  if (tree != nullptr && tree->root) stack.push_back(tree->root);
  while (!stack.empty()) {
    const ArenaHandle node = stack.back();
    stack.pop_back();
    // Children pushed last first, so that they come off in document order.
    const size_t from = stack.size();
    for (ArenaHandle c = Tree_GetNode(tree, node)->firstChild; c != 0; c = Tree_GetNode(tree, c)->nextSibling)
      stack.push_back(c);
    for (size_t a = from, b = stack.size(); a + 1 < b; ++a, --b) std::swap(stack[a], stack[b - 1]);
    if (Doc_NodeKind(tree, node) == DOC_KIND_ELEMENT) out.push_back(node);
  }
  return out;
}

// "#id x y width height" for each element of the frame's document with an id, in document order:
// the border box of its principal box as laid out, in document coordinates.
inline void FramePage_PrintElements(FrameRecord* frame) {
  DocObserver* observer = Frm_PresentationObserver(frame);
  DocTree* tree = observer != nullptr ? observer->tree : nullptr;
  LayoutContext* layout = observer != nullptr ? observer->layout : nullptr;
  if (tree == nullptr || layout == nullptr) return;
  for (ArenaHandle node : FramePage_Elements(tree)) {
    char id[256];
    int32_t length = 0;
    if (!Hdoc_AttrCopy(tree, node, "id", id, sizeof id, &length) || length <= 0) continue;
    const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, node);
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (layoutNode == 0 || !ElementBoxes_Of(layout, layoutNode, &x, &y, &w, &h)) continue;
    std::printf("#%s %d %d %d %d\n", id, x, y, w, h);
  }
}
