// layout_dump [--width N] [--height N] [--budget MS] [--chunk N] [--font fixed] [--elements] [--remove TAG]
// [--frames] FILE.html: loads an HTML file as the document of a browser window's top frame (the
// page canvas as its view host; --font fixed, the default and only choice, measures with the
// fixed-metric test font), so that the frame, its document set and the document handler parse,
// style and build its boxes as the player does. The bytes go to the frame's load N at a time, one
// piece a step (--chunk N; all at once by default), and the browser is stepped on a held clock
// that each step advances by the budget (the layout's slice of that many milliseconds per step;
// unlimited by default) until the document is complete and laid out. It then prints the box tree
// from the root layer, two spaces a level: each box's kind, the label of its element ("#id", or
// the tag name and its index), and for boxes with geometry their x, y, width and height in
// document coordinates. --elements prints instead one line per element with an id, "#id x y width
// height", the border box of its principal box (of a table its table box, of a cell or caption
// that box). The frame is 240 x 320 unless --width and --height say otherwise; "-" reads standard
// input. --remove TAG then removes the first element of that tag name from the document as a
// script does (the handler takes its boxes, items and layout node out), steps until the page is
// laid out again and prints the tree a second time after a "--" line; the box tree's invariants
// (links, no word naming a freed box, nothing leaked, joined anonymous boxes) are checked and a
// fault is printed with exit code 1. Exit codes: 0 done, 1 unreadable file, 2 bad arguments, 4 the
// engine could not start or the page did not settle. --frames then dumps each iframe's page (its
// src, a file path relative to the page's folder) after the page's own tree, in document order, each after a line
// "-- frame LABEL SRC WxH": laid out the same way in a frame of the content size of the iframe's
// box in the page (percentages resolved; 300 x 150 where the style gives no size); an iframe whose page cannot be read prints
// "-- frame LABEL SRC unreadable". Frames inside the frames' pages are not followed. Frames
// load nothing: a recording frame-load hook notes the URLs. Of a frameset document, where the
// document handler and the frame code make, place and load its frames, --frames it then prints "-- frameset COLSxROWS border B" for the
// document's grid and, in document order, each frame and nested frameset element with the URL its
// frame would load (relative to the page's folder; none for an empty frame) and the rectangle of
// its cell, or "outside the grid" when the frame code gave it no frame; then "-- loads URL..." with
// every URL the frame-load hook was asked to load, in that order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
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
#include "tools/frame_page.h"
#include "tools/read_file.h"
#include "tools/tests/style_compute/style_doc.h"
#include "markup/items/attr_value.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/tree/doc_attr.h"
#include "net/load_records.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/html_doc_frames.h"
#include "style/style_vocab.h"
#include "tools/page_canvas.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: layout_dump [--width N] [--height N] [--budget MS] [--chunk N] [--font fixed] [--elements] "
               "[--remove TAG] [--frames] "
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
  Bitmap bitmap;
  if (!PageCanvas_AllocateWindow(&bitmap, &formats, width, height)) return 4;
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

// The page in the top frame of a browser window: the page canvas as its view host with the test
// font, the layout slices of the budget, the bytes fed to the frame's load chunk bytes a step
// (all at once when chunk is 0) while the browser is stepped on a held clock that each step
// advances by the budget. A frameset page's frames only record what they would load.
class FramePageRun {
 public:
  FramePageRun(int32_t width, int32_t height, int32_t budget) : budget_(budget) {
    if (!PageCanvas_AllocateWindow(&bitmap_, &formats_, width, height)) return;
    bitmapReady_ = true;
    fonts_ = TestFont_Table();
    const ViewHostOps* canvas = PageCanvas_Begin(&bitmap_, width, height, &fonts_);
    browser_ = std::make_unique<BrowserInstance>();
    if (Brw_Init(browser_.get()) != 1) return;
    browserReady_ = true;
    Brw_SetViewHostTables(browser_.get(), 0, canvas, nullptr);
    browser_->layout.foregroundSlice = browser_->layout.backgroundSlice = budget < 0 ? INT32_MAX : budget;
    frameset_run::g_engineOps = Hdoc_GetFrameRecordOps();
    frameset_run::g_recordingOps = *frameset_run::g_engineOps;
    frameset_run::g_recordingOps.frameLoadHook = frameset_run::RecordFrameLoad;
    Hdoc_SetFrameRecordOps(&frameset_run::g_recordingOps);
    window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
  }
  ~FramePageRun() {
    if (handle_ != nullptr) Req_FreeHandle(handle_);
    if (window_ != nullptr) Brw_DestroyWindow(browser_.get(), window_);
    if (browserReady_) {
      frameset_run::AnswerRequests(browser_.get());
      Hdoc_SetFrameRecordOps(frameset_run::g_engineOps);
      Brw_Destroy(browser_.get());
    }
    frameset_run::g_loads.clear();
    frameset_run::g_loadOrder.clear();
    if (bitmapReady_) {
      PageCanvas_End();
      Gfx_BitmapFree(&bitmap_);
    }
  }
  FrameRecord* Top() const { return window_ != nullptr ? window_->topFrame : nullptr; }

  // Loads the page and steps until it is laid out: 1, or 0 when it did not settle.
  int32_t Load(const std::string& html, const std::string& pageUrl, int32_t chunk) {
    FrameRecord* top = Top();
    Atom url = top != nullptr ? Atom_InternCStr(pageUrl.c_str()) : nullptr;
    if (url == nullptr) return 0;
    const size_t first = chunk > 0 ? std::min(html.size(), static_cast<size_t>(chunk)) : html.size();
    const int32_t loaded =
        Frm_LoadData(top, url, 10, reinterpret_cast<const uint8_t*>(html.data()), static_cast<int32_t>(first), 0, 0);
    Atom_Release(url);
    if (!loaded || top->pendingLoad == nullptr) return 0;
    handle_ = Req_CloneHandle(top->pendingLoad);
    if (handle_ == nullptr) return 0;
    size_t fed = first;
    if (fed == html.size()) Req_FinishBody(handle_);
    return Settle([&] {
      if (fed < html.size()) {
        const size_t n = std::min(html.size() - fed, static_cast<size_t>(chunk));
        if (!Req_AppendBody(handle_, reinterpret_cast<const uint8_t*>(html.data()) + fed, static_cast<int32_t>(n)))
          return false;
        fed += n;
        if (fed == html.size()) Req_FinishBody(handle_);
      }
      return fed == html.size();
    });
  }

  // Steps the browser (feed first each step) until the frame is laid out: 1, or 0.
  template <typename Feed>
  int32_t Settle(Feed feed) {
    FrameRecord* top = Top();
    uint32_t now = 1000;
    Os_SetTickHold(1, now);
    int32_t settled = 0;
    for (int32_t step = 0; step < 200000 && !settled; ++step) {
      const bool all = feed();
      Brw_Step(browser_.get());
      frameset_run::AnswerRequests(browser_.get());
      now += static_cast<uint32_t>(budget_ < 0 ? 0 : budget_);
      Os_SetTickHold(1, now);
      settled = all && FramePage_LaidOut(top) && top->pendingLoad == nullptr ? 1 : 0;
    }
    Os_SetTickHold(0, 0);
    return settled;
  }

 private:
  int32_t budget_;
  PixelFormatTable formats_{};
  Bitmap bitmap_{};
  bool bitmapReady_ = false, browserReady_ = false;
  HostFontTable fonts_{};
  std::unique_ptr<BrowserInstance> browser_;
  WindowRecord* window_ = nullptr;
  LoadHandle* handle_ = nullptr;
};

// Loads the page in a real frame and prints it as the options say: 0, or the exit code. With
// children, the page's iframes are listed for --frames with the content sizes of their boxes.
int DumpPage(const std::string& html, const std::string& pageUrl, int32_t width, int32_t height, int32_t budget,
             int32_t chunk, bool elements, const std::string& remove, std::vector<ChildPage>* children) {
  // The page parsed on its own gives each element its label, in the document order the frame's
  // tree has too.
  StyleDoc doc;
  if (!doc.Load(html, "", false)) {
    std::fprintf(stderr, "layout_dump: the page could not be parsed\n");
    return 4;
  }
  const std::vector<ArenaHandle> labelled = doc.Elements();
  bool frameset = false;
  for (ArenaHandle element : labelled) frameset = frameset || doc.TagName(element) == "frameset";
  int status = 0;
  {
    FramePageRun run(width, height, budget);
    FrameRecord* top = run.Top();
    if (top == nullptr) {
      std::fprintf(stderr, "layout_dump: the engine could not start\n");
      return 4;
    }
    if (!run.Load(html, pageUrl.empty() ? "file:///page.html" : pageUrl, chunk)) status = 4;
    DocObserver* observer = Frm_PresentationObserver(top);
    DocumentRecord* record = top->docSet.current;
    LayoutContext* layout = observer != nullptr ? observer->layout : nullptr;
    if (record == nullptr || layout == nullptr || !layout->rootLayer) {
      std::fprintf(stderr, "layout_dump: no boxes were built\n");
      return 4;
    }
    DocTree* tree = &record->tree;
    const std::vector<ArenaHandle> nodes = FramePage_Elements(tree);
    std::map<ArenaHandle, std::string> labels;  // layout node -> label
    for (size_t i = 0; i < nodes.size() && i < labelled.size(); ++i)
      if (const ArenaHandle node = Hdoc_LayoutNode(tree, nodes[i])) labels[node] = doc.Label(labelled[i]);
    if (elements) {
      FramePage_PrintElements(top);
    } else {
      BoxTree_Print(layout, labels);
    }
    if (!remove.empty() && status == 0) {
      ArenaHandle node = 0;
      for (size_t i = 0; i < nodes.size() && i < labelled.size() && node == 0; ++i)
        if (doc.TagName(labelled[i]) == remove && Hdoc_LayoutNode(tree, nodes[i]) != 0 &&
            Hdoc_LayoutNode(tree, nodes[i]) != layout->rootElement && nodes[i] != Doc_FindHtmlElement(tree))
          node = nodes[i];
      if (!node) {
        std::fprintf(stderr, "layout_dump: no element <%s> to remove\n", remove.c_str());
        status = 2;
      } else {
        // The element leaves the document as a script removes it; the handler takes its boxes,
        // items and layout node out and the parent's boxes are laid out again.
        InitiatorInfo initiator{};
        if (Doc_RemoveNodes(record, Tree_GetNode(tree, node)->parent, node, node, &initiator) != 0) status = 4;
        if (!run.Settle([] { return true; })) status = 4;
        std::printf("--\n");
        BoxTree_Print(layout, labels);
        std::string fault = Box_CheckTree(layout);
        if (fault.empty()) fault = Box_CheckReferences(layout);
        if (!fault.empty()) {
          std::fprintf(stderr, "layout_dump: %s\n", fault.c_str());
          status = 1;
        }
      }
    }
    if (children != nullptr && !frameset) {
      for (size_t i = 0; i < nodes.size() && i < labelled.size(); ++i) {
        if (doc.TagName(labelled[i]) != "iframe") continue;
        ChildPage page;
        page.label = doc.Label(labelled[i]);
        page.src = AttrText(&doc, labelled[i], "src");
        const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, nodes[i]);
        const ArenaHandle box = layoutNode != 0 ? Box_GetPrincipalBox(layout, layoutNode) : 0;
        if (box != 0 && Box_IsKind(layout, box, BOX_EMBEDDED_FRAME)) {
          const ReplacedBox* r = Box_As<ReplacedBox>(layout, box);
          page.width = r->contentWidth;
          page.height = r->contentHeight;
        }
        children->push_back(page);
      }
    }
  }
  if (children != nullptr && frameset && status == 0) status = frameset_run::Print(&doc, html, pageUrl, width, height);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 240, height = 320, budget = -1, chunk = 0;
  std::string font = "fixed";
  bool elements = false, frames = false;
  std::string path, remove;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc) height = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--budget") && i + 1 < argc) budget = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--elements")) elements = true;
    else if (!std::strcmp(argv[i], "--remove") && i + 1 < argc) remove = argv[++i];
    else if (!std::strcmp(argv[i], "--frames")) frames = true;
    else if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) chunk = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--font") && i + 1 < argc) font = argv[++i];
    else if (path.empty() && (argv[i][0] != '-' || !std::strcmp(argv[i], "-"))) path = argv[i];
    else return Usage();
  }
  if (path.empty() || width <= 0 || height <= 0 || chunk < 0 || font != "fixed") return Usage();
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
  int status = DumpPage(html, pageUrl, width, height, budget, chunk, elements, remove, frames ? &children : nullptr);
  for (const ChildPage& child : children) {
    if (status != 0) break;
    std::string page;
    const std::string at = child.src.empty() || child.src[0] == '/' ? child.src : folder + child.src;
    if (child.src.empty() || !Tool_ReadFile(at.c_str(), &page)) {
      std::printf("-- frame %s %s unreadable\n", child.label.c_str(), child.src.c_str());
      continue;
    }
    std::printf("-- frame %s %s %dx%d\n", child.label.c_str(), child.src.c_str(), child.width, child.height);
    status = DumpPage(page, "", child.width, child.height, budget, chunk, elements, "", nullptr);
  }
  return status;
}