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
// start or layout did not settle.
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

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: layout_dump [--width N] [--height N] [--budget MS] [--elements] [--remove TAG] FILE.html\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 240, height = 320, budget = -1;
  bool elements = false;
  std::string path, remove;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc) height = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--budget") && i + 1 < argc) budget = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--elements")) elements = true;
    else if (!std::strcmp(argv[i], "--remove") && i + 1 < argc) remove = argv[++i];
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
    Box_FreeLayout(&layout);
  }
  return status;
}
