// What the page drivers (layout_dump, page_render) share: a parsed page in the fixed frame with the
// test font, its boxes built in document order with the declared styles of the default and
// presentational steps, and layout steps on a held clock until the layout settles.
//
// PageFrame points the fixed frame (fixed_frame.h) at the page's style store, the test font table
// and the page's font records, and installs it; its destructor removes the frame's ops again.
// PageBoxes_Build builds the root boxes for the first element and element boxes for the others
// under their parent's layout node (a br a line break, an img a replaced box), and ends each
// element after its children as the document handler does; with text, the text children of
// elements get text boxes too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/tree.h"
#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_build.h"
#include "layout/frameset_boxes.h"
#include "layout/lay_build.h"
#include "layout/layout_context.h"
#include "layout/layout_driver.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_types.h"
#include "platform/os_time.h"
#include "style/html_style.h"
#include "tools/fixed_frame.h"
#include "tools/page_images.h"
#include "tools/tests/style_compute/style_doc.h"

class PageFrame {
 public:
  PageFrame(StyleDoc* doc, int32_t width, int32_t height, const ViewHostOps* ops = nullptr) {
    fontTable_ = TestFont_Table();
    fonts_ = {Frame(), &fontTable_, CHARSET_UTF_8};
    Sub_InitFontRecords(&records_);
    FixedFrame& f = FixedFrame_Get();
    f.styles = doc->Store();
    f.fonts = &fonts_;
    f.records = &records_;
    f.client = {0, 0, width, height};
    f.clip = {0, 0, width, height};
    f.ops = ops;
    FixedFrame_Install();
  }
  ~PageFrame() {
    Sub_FreeFontRecords(&records_);
    FixedFrame_Get().ops = nullptr;
    Gfx_SetFrameViewOps(nullptr);
    Box_SetFrameOps(nullptr);
  }
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  // The frame record the layout and graphics calls are given.
  static FrameRecord* Frame() { return reinterpret_cast<FrameRecord*>(&FixedFrame_Get()); }

 private:
  HostFontTable fontTable_;
  FontContext fonts_;
  FontRecordList records_;
};

struct PageBoxes {
  std::map<ArenaHandle, ArenaHandle> nodes;   // document element -> layout node
  std::map<ArenaHandle, std::string> labels;  // layout node -> label
  // Set before building: iframes get embedded-frame boxes, as in a browser frame, each for a
  // frame record handle of its own (1, 2, ... in document order) standing for the element.
  bool embeddedFrames = false;
  std::map<ArenaHandle, ArenaHandle> frameRecords;  // record handle -> document element
  // Set before building: image elements get their items there (else they have none).
  PageImages* images = nullptr;
};

namespace page_boxes_detail {
struct Steps {
  HtmlStyleEnv env;
  ArenaHandle node;
};
inline int32_t Defaults(void* context, StyleBuilder* b) {
  Steps* s = static_cast<Steps*>(context);
  return Hsty_ApplyDefaultStyle(&s->env, Hsty_DefaultStyleTable(), HSTY_TABLE_SIZE, s->node, b);
}
inline int32_t Presentation(void* context, StyleBuilder* b) {
  Steps* s = static_cast<Steps*>(context);
  return Hsty_ApplyPresentation(&s->env, Hsty_PresentationTable(), HSTY_TABLE_SIZE, s->node, b);
}
// The elements and texts in document order, each element also where it ends (its children are
// built by then), as the document handler's build walk meets them.
struct Collect {
  DocTree* tree;
  std::vector<std::pair<ArenaHandle, bool>> nodes;  // node, entering
};
inline int32_t CollectNode(ArenaHandle node, int32_t phase, void* payload, void* context) {
  const auto* header = static_cast<const DocNodeHeader*>(payload);
  if (!header || !header->nodeClass) return 0;
  const int32_t kind = header->nodeClass->kind;
  if (kind == DOC_KIND_ELEMENT || (kind == DOC_KIND_TEXT && phase == 1))
    static_cast<Collect*>(context)->nodes.push_back({node, phase == 1});
  return 0;
}
// The holder variant of a text node, as the document handler picks it: text made for a no-break
// space or a soft hyphen has holders of its own.
inline int32_t BuildText(LayoutContext* layout, ArenaHandle parent, const BoxInsertHint* hint, DocTree* tree,
                         ArenaHandle docNode, ArenaHandle* textNode) {
  const DocTextPayload* text = Doc_TextPayload(tree, docNode);
  if (!text || text->textLength == 0) return 1;
  const int32_t start = static_cast<int32_t>(text->textOffset), length = static_cast<int32_t>(text->textLength);
  const uint32_t classFlags = text->header.nodeClass->flags;
  if (classFlags & DOC_CLASS_NBSP) return Lay_BuildTextNodeAlt1(layout, parent, hint, start, length, textNode);
  if (classFlags & DOC_CLASS_SOFT_HYPHEN) return Lay_BuildTextNodeAlt2(layout, parent, hint, start, length, textNode);
  return Lay_BuildTextNode(layout, parent, hint, start, length, textNode);
}
}  // namespace page_boxes_detail

// 1 when every box was built; the boxes built so far stay either way.
inline int32_t PageBoxes_Build(StyleDoc* doc, LayoutContext* layout, bool withText, PageBoxes* out) {
  using namespace page_boxes_detail;
  DocTree* tree = doc->Tree();
  if (!tree || !tree->root) return 0;
  // The layout mirrors the tree's two parse flags (what the doctype chose) in flags of its own,
  // as the document handler sets them before its build walk: line layout reads them.
  Box_SetTreeMode1(layout, (tree->flags & DOC_TREE_PARSE_FLAG_B) ? 1 : 0);
  Box_SetTreeMode2(layout, (tree->flags & DOC_TREE_PARSE_FLAG_A) ? 1 : 0);
  Collect collect{tree, {}};
  Tree_Visit(tree, TREE_VISIT_ALL, tree->root, CollectNode, &collect, nullptr);
  int32_t ok = 1;
  const BoxInsertHint hint = {0, 0, 0};
  for (const auto& [docNode, entering] : collect.nodes) {
    if (!entering) {
      // An element's end: an inline gets its end mark (what follows is outside it), a block's
      // lines close. Line breaks, images and frames hold no content and have no end.
      const auto it = out->nodes.find(docNode);
      if (it == out->nodes.end()) continue;
      const std::string tag = doc->TagName(docNode);
      if (tag == "br" || tag == "img" || tag == "iframe") continue;
      if (!Lay_EndElement(layout, &hint, it->second)) ok = 0;
      continue;
    }
    const auto parentIt = out->nodes.find(Tree_GetNode(tree, docNode)->parent);
    if (Doc_NodeKind(tree, docNode) == DOC_KIND_TEXT) {
      if (!withText || parentIt == out->nodes.end()) continue;
      ArenaHandle textNode = 0;
      if (!BuildText(layout, parentIt->second, &hint, tree, docNode, &textNode)) ok = 0;
      continue;
    }
    Steps steps;
    Hsty_InitEnv(&steps.env, tree, doc->Parser(), doc->Store());
    steps.node = docNode;
    const StyleDeclaredSteps declaredSteps{Defaults, Presentation, nullptr, &steps};
    const ArenaHandle declared = doc->Declared(docNode, 0, &declaredSteps);
    ArenaHandle node = 0;
    const intptr_t documentNode = static_cast<intptr_t>(docNode);
    const std::string tag = doc->TagName(docNode);
    const bool inside = parentIt != out->nodes.end();
    const bool frame = out->embeddedFrames && inside && tag == "iframe";
    const ArenaHandle record = frame ? static_cast<ArenaHandle>(out->frameRecords.size() + 1) : 0;
    if (frame) out->frameRecords[record] = docNode;
    // A line break is a break in its line; an image a replaced box for its item.
    const ArenaHandle imageItem =
        inside && tag == "img" && out->images != nullptr ? out->images->AddElement(documentNode) : 0;
    if (inside && tag == "img" && out->images != nullptr && imageItem == 0) ok = 0;
    const int32_t built =
        !inside       ? (out->nodes.empty() && Lay_BuildRootBoxes(layout, documentNode, 0, declared, 1, &node))
        : frame       ? Box_BuildEmbeddedFrameElement(layout, parentIt->second, &hint, declared, record, &node)
        : tag == "br" ? Lay_BuildLineBreak(layout, parentIt->second, &hint, declared, &node)
        : tag == "img" ? Lay_BuildImageElement(layout, parentIt->second, &hint, declared, imageItem, &node)
                       : Lay_BuildElementNode(layout, parentIt->second, &hint, documentNode, declared, &node);
    if (!built) ok = 0;
    if (!built || !node) continue;
    // A rule is marked as the document handler marks it: it stands beside the floats.
    if (inside && tag == "hr") Lay_MarkElementBlock(layout, node, BLOCK_RULE);
    out->nodes[docNode] = node;
    out->labels[node] = doc->Label(docNode);
  }
  return ok;
}

// The document is complete: its boxes wait for their first layout.
inline void PageBoxes_Finish(LayoutContext* layout) {
  Box_MarkLayoutDirty(layout, Box_As<PositionedLayerBox>(layout, layout->rootLayer)->wrapper, 0);
  layout->flags |= LAYOUT_PARSED;
}

// Runs step() (a layout step, bit 0 of its result: complete) on a held clock that each step
// advances by the budget (negative: no advance) until the layout settles, at most maxSteps steps;
// 1 when it settled.
template <typename Step>
int32_t PageBoxes_Settle(Step step, int32_t budget, int32_t maxSteps = 1000000) {
  uint32_t now = 1000;
  Os_SetTickHold(1, now);
  int32_t settled = 0;
  for (int32_t i = 0; i < maxSteps && !settled; ++i) {
    settled = step() & 1;
    now += static_cast<uint32_t>(budget < 0 ? 0 : budget);
    Os_SetTickHold(1, now);
  }
  Os_SetTickHold(0, 0);
  return settled;
}
