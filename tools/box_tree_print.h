// The box tree as the layout drivers print it (layout_dump, domedit): from the root layer, two
// spaces a level, each box's kind, the label of its element with its format kind, the geometry of
// boxes that have one in document coordinates, and the flags of blocks and line containers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "foundation/containers/tree.h"
#include "layout/box_display.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/layout_context.h"
#include "layout/tests/box_dump.h"
#include "tools/element_boxes.h"

inline const char* BoxTree_KindName(uint32_t kind) {
  static const char* const names[BOX_KIND_COUNT] = {
      "root", "element", "text", "layer", "float-layer", "block-layer", "inline-layer", "frameset", "frame",
      "embedded-frame", "wrapper", "bands", "band", "block", "table", "caption", "row-group", "row", "cell", "column",
      "column-group", "lines", "flow", "text-holder", "text-holder", "text-run", "text-run", "image", "canvas",
      "control", "plugin", "float-anchor", "positioned-anchor", "layer-ref", "line-break", "inline-start",
      "inline-end", "inline-tail", "inline-span", "kind39", "inline-block-anchor", "list-marker", "kind42",
      "line-list", "line", "marquee", "scroll"};
  return kind < BOX_KIND_COUNT ? names[kind] : "?";
}

// The embedded frames in a line container's inline content (the child frames' boxes, which the
// rest of the inline content does not show): each with its flow's element and its content box.
inline void BoxTree_PrintEmbeddedFrames(LayoutContext* layout, ArenaHandle lines, int32_t depth,
                                        std::map<ArenaHandle, std::string>& labels) {
  TreeWalker walker;
  Tree_WalkBegin(&walker, lines, 1);
  Tree_WalkNext(&walker, &layout->boxes, nullptr, nullptr);
  while (!Tree_WalkAtEnd(&walker, lines, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, &layout->boxes, &box, &phase);
    if (!box) break;
    if (phase != 1 || !Box_IsKind(layout, box, BOX_EMBEDDED_FRAME)) continue;
    const ReplacedBox* r = Box_As<ReplacedBox>(layout, box);
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += "embedded-frame";
    const ArenaHandle element = Box_IsKind(layout, r->flow, BOX_FLOW) ? Box_As<FlowBox>(layout, r->flow)->element : 0;
    if (labels.count(element)) line += " " + labels[element] + " fk=" + std::to_string(Box_GetFormatKind(layout, element));
    int32_t x = 0, y = 0;
    if (Box_GetDocPosition(layout, box, &x, &y) >= 0) {
      // Appended piece by piece: " " + std::to_string(...) makes GCC 12's optimiser report a
      // false overlap inside std::string's insert.
      line.append(" ").append(std::to_string(x + r->contentX)).append(" ").append(std::to_string(y + r->contentY));
      line.append(" ").append(std::to_string(r->contentWidth)).append(" ").append(std::to_string(r->contentHeight));
    }
    std::printf("%s\n", line.c_str());
  }
}

// The box tree from the root layer, two spaces a level.
inline void BoxTree_Print(LayoutContext* layout, std::map<ArenaHandle, std::string>& labels) {
  TreeWalker walker;
  Tree_WalkBegin(&walker, layout->rootLayer, 1);
  int32_t depth = -1;
  while (!Tree_WalkAtEnd(&walker, layout->rootLayer, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, &layout->boxes, &box, &phase);
    if (!box) break;
    if (phase == 0) {
      --depth;
      continue;
    }
    ++depth;
    const uint32_t kind = Box_GetKind(layout, box);
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += BoxTree_KindName(kind);
    ArenaHandle element = 0;
    if (kind == BOX_BLOCK) element = Box_As<BlockBox>(layout, box)->element;
    else if (kind == BOX_FLOW) element = Box_As<FlowBox>(layout, box)->element;
    if (labels.count(element)) {
      line += " " + labels[element] + " fk=" + std::to_string(Box_GetFormatKind(layout, element));
    }
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (ElementBoxes_Geometry(layout, box, &x, &y, &w, &h)) {
      line.append(" ").append(std::to_string(x)).append(" ").append(std::to_string(y));
      line.append(" ").append(std::to_string(w)).append(" ").append(std::to_string(h));
    }
    if (kind == BOX_BLOCK || kind == BOX_LINE_CONTAINER) {
      char flags[16];
      std::snprintf(flags, sizeof(flags), " flags=%x", static_cast<unsigned>(Box_GetField(layout, box, kind == BOX_BLOCK ? 2 : 1)));
      line += flags;
    }
    std::printf("%s\n", line.c_str());
    if (kind == BOX_LINE_CONTAINER) BoxTree_PrintEmbeddedFrames(layout, box, depth + 1, labels);
    // Line containers' inline content and band lists are not layout geometry.
    if (kind == BOX_LINE_CONTAINER || kind == BOX_FLOW || kind == BOX_BAND_LIST) {
      walker.phase = 0;  // the walk goes on at the next sibling without a leaving step
      --depth;
    }
  }
}
