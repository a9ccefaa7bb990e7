// layout_dump [--width N] [--height N] [--budget MS] [--elements] [--remove TAG] FILE.html: parses an HTML file
// with the tree builder, computes its styles and builds its boxes as styledump does, then lays the
// boxes out with Box_RunLayout step by step on a held clock that each step advances by the budget
// (a slice of that many milliseconds per step; unlimited by default), and prints the box tree from
// the root layer, two spaces a level: each box's kind, the label of its element ("#id", or the tag
// name and its index), and for boxes with geometry their x, y, width and height in document
// coordinates. --elements prints instead one line per element with an id, "#id x y width height",
// the border box of its principal box (of a table its table box, of a cell or caption that box). The frame is 240 x 320 unless --width and --height say
// otherwise; "-" reads standard input. --remove TAG then takes the first element of that tag name
// out of the layout as the document handler does when an element leaves (its boxes, items and node),
// lays the page out again and prints the tree a second time after a "--" line; the box tree's
// invariants (links, no word naming a freed box, nothing leaked, joined anonymous boxes) are checked
// and a fault is printed with exit code 1. Line layout is the layout stand-in: a line container
// without text is 0 high and its floats are placed at its top; tables are laid out by table layout
// from the table writers' fields. Exit codes: 0 done, 1 unreadable file, 2 bad arguments, 4 the engine could not
// start or layout did not settle. --frames then dumps each iframe's page (its src, a file path
// relative to the page's folder) after the page's own tree, in document order, each after a line
// "-- frame LABEL SRC WxH": laid out the same way in a frame of the content size of the iframe's
// box in the page (percentages resolved; 300 x 150 where the style gives no size); an iframe whose page cannot be read prints
// "-- frame LABEL SRC unreadable". Frames inside the frames' pages are not followed. For a frameset
// document it first prints "-- frameset COLSxROWS border B" and each frame of the first frameset
// with its page and its cell's rectangle, as the frame code lays its grid out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_build.h"
#include "layout/box_display.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_teardown.h"
#include "layout/tests/box_dump.h"
#include "layout/layout_driver.h"
#include "platform/os_memory.h"
#include "platform/os_time.h"
#include "style/html_style.h"
#include "tools/box_tree_print.h"
#include "tools/element_boxes.h"
#include "tools/fixed_frame.h"
#include "tools/page_boxes.h"
#include "tools/read_file.h"
#include "tools/tests/style_compute/style_doc.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_attr.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: layout_dump [--width N] [--height N] [--budget MS] [--elements] [--remove TAG] [--frames] "
               "FILE.html\n");
  return 2;
}

// An iframe of the page: its label, its src and the size of the frame its page is shown in.
struct ChildPage {
  std::string label;
  std::string src;
  int32_t width = 300;
  int32_t height = 150;
};

std::string AttrText(StyleDoc* doc, ArenaHandle element, const char* name) {
  DocTree* tree = doc->Tree();
  uint32_t offset = 0, length = 0;
  ArenaHandle chunk = 0;
  if (Doc_FindAttrByName(tree, Doc_ElementPayload(tree, element)->firstChunk, name,
                         static_cast<int32_t>(std::strlen(name)), &offset, &length, &chunk) < 0)
    return "";
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  std::string out(pool + offset, length);
  Mem_Unlock(tree->text.block);
  return out;
}

// A frameset document's grid: the first frameset's rows and cols laid out at the frame's size as
// the frame code lays its grid out (Attr_LayoutFrameset, borders between the tracks), then each of
// its frame and frameset children in its cell (row by row) with the page it would load; children past
// the grid get no frame and are printed "outside the grid".
void PrintFrameset(StyleDoc* doc, int32_t width, int32_t height) {
  DocTree* tree = doc->Tree();
  const std::vector<ArenaHandle> elements = doc->Elements();
  ArenaHandle frameset = 0;
  for (ArenaHandle element : elements)
    if (doc->TagName(element) == "frameset") {
      frameset = element;
      break;
    }
  if (frameset == 0) return;
  const std::string rows = AttrText(doc, frameset, "rows"), cols = AttrText(doc, frameset, "cols");
  const std::string border = AttrText(doc, frameset, "border"), frameBorder = AttrText(doc, frameset, "frameborder");
  const bool borderOn = frameBorder != "0" && frameBorder != "no";
  int32_t borderWidth = borderOn ? 6 : 2;
  if (!border.empty() && border.find_first_not_of("0123456789") == std::string::npos && border.size() < 6)
    borderWidth = std::atoi(border.c_str());
  FramesetSource source{};
  source.rows = Atom_InternCStr(rows.empty() ? "*" : rows.c_str());
  source.cols = Atom_InternCStr(cols.empty() ? "*" : cols.c_str());
  if (source.rows == nullptr || source.cols == nullptr) {
    Attr_FreeValue(&source, 0);
    return;
  }
  source.rowCount = Attr_ParseMultiLength(Atom_Text(source.rows), Atom_Length(source.rows), nullptr, nullptr);
  source.columns = Attr_ParseMultiLength(Atom_Text(source.cols), Atom_Length(source.cols), nullptr, nullptr);
  source.borderWidth = borderWidth;
  source.tracks =
      Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(FramesetTrackWords)) * (source.rowCount + source.columns));
  FramesetSpec* spec = source.tracks != nullptr ? Attr_ParseFramesetSpec(&source) : nullptr;
  if (spec != nullptr) {
    Attr_LayoutFrameset(spec, width, height, width, height);
    std::printf("-- frameset %dx%d border %d\n", spec->columns, spec->rows, spec->borderWidth);
    // Track origins: each track starts after the ones before it and a border after each.
    std::vector<int32_t> xs(static_cast<size_t>(spec->columns)), ys(static_cast<size_t>(spec->rows));
    for (int32_t c = 0, at = 0; c < spec->columns; ++c) {
      xs[static_cast<size_t>(c)] = at;
      at += spec->slots[c].displaySize + spec->borderWidth;
    }
    for (int32_t r = 0, at = 0; r < spec->rows; ++r) {
      ys[static_cast<size_t>(r)] = at;
      at += spec->slots[spec->columns + r].displaySize + spec->borderWidth;
    }
    int32_t cell = 0;
    for (ArenaHandle element : elements) {
      if (Tree_GetNode(tree, element)->parent != frameset) continue;
      const std::string tag = doc->TagName(element);
      if (tag != "frame" && tag != "frameset") continue;
      const std::string src = tag == "frame" ? AttrText(doc, element, "src") : "";
      const std::string name = tag + " " + doc->Label(element) + (src.empty() ? "" : " " + src);
      if (cell >= spec->columns * spec->rows) {
        std::printf("%s outside the grid\n", name.c_str());
        continue;
      }
      const int32_t c = cell % spec->columns, r = cell / spec->columns;
      std::printf("%s %d %d %d %d\n", name.c_str(), xs[static_cast<size_t>(c)], ys[static_cast<size_t>(r)],
                  spec->slots[c].displaySize, spec->slots[spec->columns + r].displaySize);
      ++cell;
    }
    Mem_Free(spec);
  }
  Attr_FreeValue(&source, 0);
}

// The content sizes of the page's embedded-frame boxes as laid out, by their frame records.
std::map<ArenaHandle, std::pair<int32_t, int32_t>> EmbeddedFrameSizes(LayoutContext* layout) {
  std::map<ArenaHandle, std::pair<int32_t, int32_t>> out;
  Tree* tree = Box_TreeOf(layout);
  TreeWalker walker;
  const ArenaHandle top = layout->rootLayer;
  Tree_WalkBegin(&walker, top, 1);
  while (top && !Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box) break;
    if (phase != 1 || !Box_IsKind(layout, box, BOX_EMBEDDED_FRAME)) continue;
    const ReplacedBox* r = Box_As<ReplacedBox>(layout, box);
    out[r->item] = {r->contentWidth, r->contentHeight};
  }
  return out;
}

// The page's iframes with the content sizes their boxes were laid out at (300 x 150 for one
// without boxes).
std::vector<ChildPage> ChildPages(StyleDoc* doc, const PageBoxes& boxes,
                                  const std::map<ArenaHandle, std::pair<int32_t, int32_t>>& sizes) {
  std::vector<ChildPage> out;
  for (const auto& [record, element] : boxes.frameRecords) {
    ChildPage page;
    page.label = doc->Label(element);
    page.src = AttrText(doc, element, "src");
    const auto size = sizes.find(record);
    if (size != sizes.end()) {
      page.width = size->second.first;
      page.height = size->second.second;
    }
    out.push_back(page);
  }
  return out;
}

// Lays the page out in a frame of the size and prints it as the options say: 0, or the exit code.
// With children, the page's iframes are listed for --frames.
int DumpPage(const std::string& html, int32_t width, int32_t height, int32_t budget, bool elements,
             const std::string& remove, std::vector<ChildPage>* children) {
  int status = 0;
  {
    StyleDoc doc;
    if (!doc.Load(html, "", false)) {
      std::fprintf(stderr, "layout_dump: the page could not be parsed\n");
      return 4;
    }
    PageFrame page(&doc, width, height);
    FrameRecord* frame = PageFrame::Frame();
    LayoutConfig config;
    Box_InitLayoutConfig(&config);
    config.foregroundSlice = config.backgroundSlice = budget < 0 ? INT32_MAX : budget;
    LayoutContext layout{};
    Box_InitLayoutContext(&layout, &config, frame);
    layout.styles = doc.Store();
    layout.detachedView.clientWidth = layout.detachedView.layoutWidth = width;
    layout.detachedView.clientHeight = height;
    if (!Box_InitLayout(&layout)) {
      std::fprintf(stderr, "layout_dump: cannot start the layout\n");
      return 4;
    }
    PageBoxes boxes;
    boxes.embeddedFrames = true;
    if (!PageBoxes_Build(&doc, &layout, false, &boxes)) status = 4;
    std::map<ArenaHandle, ArenaHandle>& layoutNodes = boxes.nodes;
    std::map<ArenaHandle, std::string>& labels = boxes.labels;
    if (!layout.rootLayer) {
      std::fprintf(stderr, "layout_dump: no boxes were built\n");
      return 4;
    }
    PageBoxes_Finish(&layout);
    const int32_t settled = PageBoxes_Settle([&] { return Box_RunLayout(&layout); }, budget);
    if (!settled) status = 4;
    if (elements) {
      for (ArenaHandle element : doc.Elements()) {
        const auto it = layoutNodes.find(element);
        const std::string label = doc.Label(element);
        if (it == layoutNodes.end() || label.empty() || label[0] != '#') continue;
        int32_t x = 0, y = 0, w = 0, h = 0;
        if (!ElementBoxes_Of(&layout, it->second, &x, &y, &w, &h)) continue;
        std::printf("%s %d %d %d %d\n", label.c_str(), x, y, w, h);
      }
    } else {
      BoxTree_Print(&layout, labels);
    }
    if (!remove.empty() && status == 0) {
      ArenaHandle node = 0;
      for (ArenaHandle element : doc.Elements()) {
        const auto it = layoutNodes.find(element);
        if (doc.TagName(element) != remove || it == layoutNodes.end() || it->second == layout.rootElement) continue;
        node = it->second;
        break;
      }
      if (!node) {
        std::fprintf(stderr, "layout_dump: no element <%s> to remove\n", remove.c_str());
        status = 2;
      } else {
        // The parent's boxes are laid out again once the element is gone.
        const ArenaHandle parent = Tree_GetNode(&layout.boxes, node)->parent;
        Bfmt_RemoveElementBoxes(&layout, node);
        Bfmt_MarkItemsRemoved(&layout, node);
        Bfmt_DetachElementItem(&layout, node);
        Bfmt_FreeNode(&layout, node);
        Box_MarkLayoutDirty(&layout, Box_GetPrincipalBox(&layout, parent), 0);
        if (!PageBoxes_Settle([&] { return Box_RunLayout(&layout); }, budget)) status = 4;
        std::printf("--\n");
        BoxTree_Print(&layout, labels);
        std::string fault = Box_CheckTree(&layout);
        if (fault.empty()) fault = Box_CheckReferences(&layout);
        if (!fault.empty()) {
          std::fprintf(stderr, "layout_dump: %s\n", fault.c_str());
          status = 1;
        }
      }
    }
    const auto frameSizes = EmbeddedFrameSizes(&layout);
    Box_FreeLayout(&layout);
    if (children != nullptr) {
      PrintFrameset(&doc, width, height);
      *children = ChildPages(&doc, boxes, frameSizes);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 240, height = 320, budget = -1;
  bool elements = false, frames = false;
  std::string path, remove;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc) height = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--budget") && i + 1 < argc) budget = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--elements")) elements = true;
    else if (!std::strcmp(argv[i], "--remove") && i + 1 < argc) remove = argv[++i];
    else if (!std::strcmp(argv[i], "--frames")) frames = true;
    else if (path.empty() && (argv[i][0] != '-' || !std::strcmp(argv[i], "-"))) path = argv[i];
    else return Usage();
  }
  if (path.empty() || width <= 0 || height <= 0) return Usage();
  std::string html;
  if (path == "-") {
    html.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!Tool_ReadFile(path.c_str(), &html)) {
    std::fprintf(stderr, "layout_dump: cannot read %s\n", path.c_str());
    return 1;
  }
  constexpr int32_t kHeapSize = 128 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "layout_dump: cannot start the engine heap\n");
    return 4;
  }
  std::vector<ChildPage> children;
  const size_t slash = path.rfind('/');
  const std::string folder = path != "-" && slash != std::string::npos ? path.substr(0, slash + 1) : "";
  int status = DumpPage(html, width, height, budget, elements, remove, frames ? &children : nullptr);
  for (const ChildPage& child : children) {
    if (status != 0) break;
    std::string page;
    const std::string at = child.src.empty() || child.src[0] == '/' ? child.src : folder + child.src;
    if (child.src.empty() || !Tool_ReadFile(at.c_str(), &page)) {
      std::printf("-- frame %s %s unreadable\n", child.label.c_str(), child.src.c_str());
      continue;
    }
    std::printf("-- frame %s %s %dx%d\n", child.label.c_str(), child.src.c_str(), child.width, child.height);
    status = DumpPage(page, child.width, child.height, budget, elements, "", nullptr);
  }
  return status;
}