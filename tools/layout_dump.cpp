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
// "-- frame LABEL SRC unreadable". Frames inside the frames' pages are not followed. A frameset
// document is also shown in a real browser frame, where the document handler and the frame code
// make, place and load its frames: it then prints "-- frameset COLSxROWS border B" for the
// document's grid and, in document order, each frame and nested frameset element with the URL its
// frame would load (relative to the page's folder; none for an empty frame) and the rectangle of
// its cell, or "outside the grid" when the frame code gave it no frame; then "-- loads URL..." with
// every URL the frame-load hook was asked to load, in that order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "browser/browser.h"
#include "browser/frames.h"
#include "browser/host_api.h"
#include "browser/request_queue.h"
#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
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
#include "style/html_doc_frames.h"
#include "style/style_vocab.h"
#include "tools/page_canvas.h"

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

// ---- A frameset document in a real frame ----
//
// The page is shown in the top frame of a browser window (the page canvas as its view host, the
// test font), so the document handler's load walk makes the frame records and its creation pass
// (Elem_CreateFramesetFrames) has the frame code make, place and load the child frames. The
// window's frame-load hook is a recorder: each frame with a source tells which URL it would load
// and the host takes the load (nothing is fetched); a frame without one shows an empty document.
// The host's grid slot gives each cell view its rectangle from the grid it is handed, as a view
// host divides a holder's view (tracks laid out at the holder's size, a border after each track).
namespace frameset_run {

const HdocFrameRecordOps* g_engineOps = nullptr;
HdocFrameRecordOps g_recordingOps{};
std::map<FrameRecord*, std::string> g_loads;  // child frame -> the URL it would load
std::vector<std::string> g_loadOrder;          // the URLs in the order the hook was asked
std::map<intptr_t, Rect> g_cells;              // a cell view's context -> its rectangle in the window
std::map<intptr_t, std::string> g_grids;       // a holder view -> "COLSxROWS border B"
std::string g_firstGrid;                       // the first grid laid out: the document's
Rect g_window{};
const ViewHostOps* g_canvas = nullptr;

int32_t RecordFrameLoad(FrameRecord* frame, FrameRecord* child, uint32_t flags, Atom url, int32_t charset,
                        int32_t marginWidth, int32_t marginHeight, int32_t scrolling) {
  if (url == nullptr)
    return g_engineOps->frameLoadHook(frame, child, flags, url, charset, marginWidth, marginHeight, scrolling);
  g_loads[child] = std::string(Atom_Text(url), static_cast<size_t>(Atom_Length(url)));
  g_loadOrder.push_back(g_loads[child]);
  return 0;
}

intptr_t LayOutGrid(intptr_t w, intptr_t h, intptr_t view, intptr_t grid, intptr_t keys, intptr_t contexts) {
  const auto* spec = reinterpret_cast<const FramesetSpec*>(grid);
  const auto* cells = reinterpret_cast<const intptr_t*>(contexts);
  if (spec == nullptr || cells == nullptr) return 0;
  const auto holder = g_cells.find(view);
  const Rect area = holder != g_cells.end() ? holder->second : g_window;
  const int32_t size = Attr_FramesetSpecSize(spec);
  auto* copy = static_cast<FramesetSpec*>(Mem_Alloc(size));
  if (copy == nullptr) return 0;
  std::memcpy(copy, spec, static_cast<size_t>(size));
  Attr_LayoutFrameset(copy, area.width, area.height, area.width, area.height);
  std::string& text = g_grids[view];
  text = std::to_string(copy->columns) + "x" + std::to_string(copy->rows) + " border " +
                  std::to_string(copy->borderWidth);
  if (g_firstGrid.empty()) g_firstGrid = text;
  for (int32_t r = 0, y = area.y; r < copy->rows; ++r) {
    const int32_t height = copy->slots[copy->columns + r].displaySize;
    for (int32_t c = 0, x = area.x; c < copy->columns; ++c) {
      const int32_t width = copy->slots[c].displaySize;
      g_cells[cells[r * copy->columns + c]] = Rect{x, y, width, height};
      x += width + copy->borderWidth;
    }
    y += height + copy->borderWidth;
  }
  Mem_Free(copy);
  return g_canvas->setSubviewGrid != nullptr ? g_canvas->setSubviewGrid(w, h, view, grid, keys, contexts) : 1;
}

int32_t CollectElement(ArenaHandle node, int32_t, void* payload, void* context) {
  const auto* header = static_cast<const DocNodeHeader*>(payload);
  if (header && header->nodeClass && header->nodeClass->kind == DOC_KIND_ELEMENT)
    static_cast<std::vector<ArenaHandle>*>(context)->push_back(node);
  return 0;
}

// The host's requests (navigations, progress) answered with their defaults.
void AnswerRequests(BrowserInstance* browser) {
  while (Brw_CountRequests(browser) > 0) {
    HostRequest* request = Brw_TakeRequest(browser, 0);
    if (request == nullptr) break;
    HostResult result{};
    Brw_DefaultResult(request, &result);
    Brw_CompleteRequest(browser, request, &result);
  }
}

bool Settled(FrameRecord* top) {
  if ((top->flags & FRAME_DOC_COMPLETE) == 0 || top->pendingLoad != nullptr) return false;
  return (top->view.layout.flags & LAYOUT_COMPLETE) != 0 && (top->flags & FRAME_FRAMESET_LAID_OUT) != 0;
}

// The URL as the page names it: relative to the page's folder when it lies there.
std::string Relative(const std::string& url, const std::string& folder) {
  return !folder.empty() && url.rfind(folder, 0) == 0 ? url.substr(folder.size()) : url;
}

// Prints "-- frameset COLSxROWS border B" for the document's grid, then each frame and nested
// frameset element in document order: "frame LABEL [URL] X Y W H" where the frame code put its
// frame, or "frame LABEL outside the grid" for an element that got none. 0, or 4 when the page
// could not be shown.
int Print(StyleDoc* doc, const std::string& html, const std::string& pageUrl, int32_t width, int32_t height) {
  PixelFormatTable formats;
  Pix_InitFormatTable(&formats);
  Bitmap bitmap;
  Gfx_BitmapInit(&bitmap, &formats);
  Gfx_BitmapSetFormat(&bitmap, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(&bitmap, width, height);
  if (!Gfx_BitmapAllocate(&bitmap)) return 4;
  const HostFontTable fonts = TestFont_Table();
  g_canvas = PageCanvas_Begin(&bitmap, width, height, &fonts);
  static ViewHostOps table;
  table = *g_canvas;
  table.setSubviewGrid = LayOutGrid;
  g_window = Rect{0, 0, width, height};
  int status = 4;
  {
    auto browser = std::make_unique<BrowserInstance>();
    if (Brw_Init(browser.get()) == 1) {
      Brw_SetViewHostTables(browser.get(), 0, &table, nullptr);
      g_engineOps = Hdoc_GetFrameRecordOps();
      g_recordingOps = *g_engineOps;
      g_recordingOps.frameLoadHook = RecordFrameLoad;
      Hdoc_SetFrameRecordOps(&g_recordingOps);
      WindowRecord* window = Brw_CreateWindow(browser.get(), 1, 2, 3, nullptr);
      FrameRecord* top = window != nullptr ? window->topFrame : nullptr;
      Atom url = Atom_InternCStr(pageUrl.c_str());
      const int32_t loaded = top != nullptr && url != nullptr
                                 ? Frm_LoadData(top, url, 10, reinterpret_cast<const uint8_t*>(html.data()),
                                                static_cast<int32_t>(html.size()), 0, 0)
                                 : 0;
      if (url != nullptr) Atom_Release(url);
      if (loaded) {
        Req_FinishBody(top->pendingLoad);
        for (int32_t step = 0; step < 20000 && !Settled(top); ++step) {
          Brw_Step(browser.get());
          AnswerRequests(browser.get());
        }
      }
      if (loaded && Settled(top)) {
        status = 0;
        std::printf("-- frameset %s\n", g_firstGrid.c_str());
        const std::string folder = pageUrl.substr(0, pageUrl.rfind('/') + 1);
        std::vector<ArenaHandle> elements;
        DocTree* tree = &top->docSet.current->tree;
        Tree_Visit(tree, TREE_VISIT_ENTERING, tree->root, CollectElement, &elements, nullptr);
        const std::vector<ArenaHandle> labelled = doc->Elements();
        bool topFrameset = true;
        for (size_t i = 0; i < elements.size() && i < labelled.size(); ++i) {
          const std::string tag = doc->TagName(labelled[i]);
          if (tag != "frame" && tag != "frameset") continue;
          if (tag == "frameset" && topFrameset) {
            topFrameset = false;
            continue;
          }
          FrameRecord* shown = nullptr;
          for (FrameRecord* f = top->firstChild != nullptr ? top->firstChild : nullptr; f != nullptr;
               f = Frm_NextInTree(top, f))
            if (reinterpret_cast<uintptr_t>(f->elementNode) == static_cast<uintptr_t>(elements[i])) shown = f;
          const std::string name = tag + " " + doc->Label(labelled[i]);
          const auto cell = shown != nullptr ? g_cells.find(shown->hostViewContext) : g_cells.end();
          if (cell == g_cells.end()) {
            std::printf("%s outside the grid\n", name.c_str());
            continue;
          }
          const auto load = g_loads.find(shown);
          const std::string src = load != g_loads.end() ? " " + Relative(load->second, folder) : "";
          const Rect& r = cell->second;
          std::printf("%s%s %d %d %d %d\n", name.c_str(), src.c_str(), r.x, r.y, r.width, r.height);
        }
        std::printf("-- loads");
        for (const std::string& load : g_loadOrder) std::printf(" %s", Relative(load, folder).c_str());
        std::printf("\n");
      } else {
        std::fprintf(stderr, "layout_dump: the frameset page did not settle\n");
      }
      if (window != nullptr) Brw_DestroyWindow(browser.get(), window);
      AnswerRequests(browser.get());
      Hdoc_SetFrameRecordOps(g_engineOps);
      Brw_Destroy(browser.get());
    }
  }
  g_loads.clear();
  g_loadOrder.clear();
  g_cells.clear();
  g_grids.clear();
  g_firstGrid.clear();
  PageCanvas_End();
  Gfx_BitmapFree(&bitmap);
  return status;
}

}  // namespace frameset_run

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
int DumpPage(const std::string& html, const std::string& pageUrl, int32_t width, int32_t height, int32_t budget,
             bool elements, const std::string& remove, std::vector<ChildPage>* children) {
  int status = 0;
  {
    StyleDoc doc;
    if (!doc.Load(html, "", false)) {
      std::fprintf(stderr, "layout_dump: the page could not be parsed\n");
      return 4;
    }
    // The fixed frame goes before a frameset page is shown in a browser frame, whose frame calls
    // then take over.
    std::optional<PageFrame> page(std::in_place, &doc, width, height);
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
      bool frameset = false;
      for (ArenaHandle element : doc.Elements()) frameset = frameset || doc.TagName(element) == "frameset";
      page.reset();
      if (frameset && status == 0) status = frameset_run::Print(&doc, html, pageUrl, width, height);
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
  // The page's own address, for the frame code: a file: URL of its absolute path.
  std::string pageUrl = "file:///page.html";
  if (path != "-") {
    char* absolute = realpath(path.c_str(), nullptr);
    if (absolute != nullptr) {
      pageUrl = std::string("file://") + absolute;
      std::free(absolute);
    }
  }
  int status = DumpPage(html, pageUrl, width, height, budget, elements, remove, frames ? &children : nullptr);
  for (const ChildPage& child : children) {
    if (status != 0) break;
    std::string page;
    const std::string at = child.src.empty() || child.src[0] == '/' ? child.src : folder + child.src;
    if (child.src.empty() || !Tool_ReadFile(at.c_str(), &page)) {
      std::printf("-- frame %s %s unreadable\n", child.label.c_str(), child.src.c_str());
      continue;
    }
    std::printf("-- frame %s %s %dx%d\n", child.label.c_str(), child.src.c_str(), child.width, child.height);
    status = DumpPage(page, "", child.width, child.height, budget, elements, "", nullptr);
  }
  return status;
}