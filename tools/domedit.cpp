// domedit [--budget MS] [--from-scratch] [--check] [--width N] [--height N] FILE.html EDITS: shows the page in
// the top frame of a headless browser window (an in-memory load at file:///domedit.html, laid out
// at the frame's size, 240 x 320 unless told, with the test font), the document handler and the
// layout each given slices of MS milliseconds per step (0: the least step each; unlimited by
// default); once the page is laid out, applies each line of EDITS (tools/doc_edit_lines.h: append,
// html, before, element, text, remove, move, data, restyle, attr, unattr; and "style #id PROPERTY VALUE",
// a write of the element's inline style property; "get #id PROPERTY", the property's inline value
// as CSS text; "color TEXT", a colour text read as scripts read it) through the document's edit
// calls as a script makes them, applied again in later steps while the document answers busy
// (-2), printing "edit N ANSWER" (get: "get N TEXT", color: "color N R G B A" or "color N none"),
// then steps until the frame is laid out again and prints the box tree (tools/box_tree_print.h)
// after a "boxes" line and each element's border box after an "elements" line ("#id x y w h", as
// layout_dump --elements). With --from-scratch the edited document is serialised, that markup
// loaded anew in a second window and only its box tree and element boxes printed, so that an
// edited page and its markup loaded afresh can be compared. With --check, once the edits are laid
// out, the box tree's invariants are checked (the first fault printed, exit 5). Lines of EDITS that
// start with "#" are comments. Exit 0, 1 when a file cannot be read or the page not loaded, 2 bad
// arguments, 4 when the frame did not settle, 5 an unsound box tree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_presentation.h"
#include "browser/frames.h"
#include "browser/host_api.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "foundation/text/atom.h"
#include "foundation/text/str_handle.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/test_font_table.h"
#include "layout/layout_context.h"
#include "markup/html/html_serialize.h"
#include "net/load_records.h"
#include "platform/os_memory.h"
#include "style/css_colour_text.h"
#include "style/css_text.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_internal.h"
#include "style/html_doc_restyle.h"
#include "style/style_vocab.h"
#include "tools/box_tree_print.h"
#include "tools/doc_edit_lines.h"
#include "tools/edit_frame.h"
#include "tools/element_boxes.h"
#include "tools/page_canvas.h"
#include "tools/read_file.h"

namespace {

constexpr int32_t kHeapSize = 256 << 20;

// The elements of the tree in document order.
std::vector<ArenaHandle> Elements(DocTree* tree) {
  std::vector<ArenaHandle> out;
  TreeWalker walker;
  Tree_WalkBegin(&walker, tree->root, 1);
  while (!Tree_WalkAtEnd(&walker, tree->root, 0)) {
    ArenaHandle node = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, tree, &node, &phase);
    if (!node) break;
    if (phase == 1 && Doc_NodeKind(tree, node) == DOC_KIND_ELEMENT) out.push_back(node);
  }
  return out;
}

std::string IdOf(DocTree* tree, ArenaHandle element) {
  char id[256];
  int32_t length = 0;
  if (!Hdoc_AttrCopy(tree, element, "id", id, sizeof id, &length) || length <= 0) return "";
  return std::string(id, static_cast<size_t>(length));
}

// "#id" for elements with an id, else the tag name and its count among the tag's elements so far.
std::string TagName(DocTree* tree, ArenaHandle element) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  NameRef ref = payload->name;
  NameText text{};
  if (!Doc_GetRefName(&ref, 1, &text)) return "?";
  std::string name(text.bytes, static_cast<size_t>(text.length));
  Doc_ReleaseRefName(&ref, 1);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name;
}

// The box tree's invariants (links, no word naming a freed box, joined anonymous boxes): the first
// fault, empty when sound.
std::string CheckBoxes(FrameRecord* frame) {
  DocObserver* observer = Frm_PresentationObserver(frame);
  LayoutContext* layout = observer != nullptr ? observer->layout : nullptr;
  if (layout == nullptr) return "";
  std::string fault = Box_CheckTree(layout);
  if (fault.empty()) fault = Box_CheckReferences(layout);
  return fault;
}

void PrintLayout(FrameRecord* frame) {
  DocObserver* observer = Frm_PresentationObserver(frame);
  DocTree* tree = observer != nullptr ? observer->tree : nullptr;
  LayoutContext* layout = observer != nullptr ? observer->layout : nullptr;
  if (tree == nullptr || layout == nullptr) return;
  std::map<ArenaHandle, std::string> labels;
  std::map<std::string, int32_t> counts;
  const std::vector<ArenaHandle> elements = Elements(tree);
  for (ArenaHandle element : elements) {
    const std::string id = IdOf(tree, element);
    const std::string tag = TagName(tree, element);
    const std::string label = id.empty() ? tag + std::to_string(counts[tag]++) : "#" + id;
    if (const ArenaHandle node = Hdoc_LayoutNode(tree, element)) labels[node] = label;
  }
  std::printf("boxes\n");
  BoxTree_Print(layout, labels);
  std::printf("elements\n");
  for (ArenaHandle element : elements) {
    const std::string id = IdOf(tree, element);
    const ArenaHandle node = id.empty() ? 0 : Hdoc_LayoutNode(tree, element);
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (node == 0 || !ElementBoxes_Of(layout, node, &x, &y, &w, &h)) continue;
    std::printf("#%s %d %d %d %d\n", id.c_str(), x, y, w, h);
  }
}

// The inline style's engine of the frame's document: false without one.
bool InlineStyle(DocumentRecord* record, DocObserver** observer, CssParser** store, CssInlineStyleCache** cache) {
  *observer = Doc_RecordObserver(record);
  if (*observer == nullptr || (*observer)->handler != Hdoc_HtmlHandler()) return false;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(*observer, &facts);
  HdocInlineStyleState* state = facts.parser ? Hdoc_InlineStyleState(*observer) : nullptr;
  if (state == nullptr) return false;
  *store = facts.parser;
  *cache = &state->cache;
  return true;
}

// The lines this driver adds to the shared edit lines: style, get and color. -100 for another
// verb; else the answer (get and color print their own line and answer 0).
bool g_check = false;  // --check: the edited box tree's invariants are checked

constexpr int32_t LINE_PRINTED = -101;  // the line printed its own answer
constexpr int32_t LINE_OTHER = -100;    // a verb of the shared edit lines
bool g_quiet = false;                   // --from-scratch: only the fresh page's layout is printed

int32_t ApplyStyleLine(DocumentRecord* record, const std::string& line, int32_t index) {
  const size_t verbEnd = line.find(' ');
  const std::string verb = line.substr(0, verbEnd);
  if (verb == "color") {
    const std::string text = verbEnd == std::string::npos ? "" : line.substr(verbEnd + 1);
    uint32_t colour = 0;
    if (g_quiet) {
    } else if (Css_ParseColor(text.data(), static_cast<int32_t>(text.size()), &colour) == 0) {
      std::printf("color %d none\n", index);
    } else {
      std::printf("color %d %u %u %u %u\n", index, (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff,
                  colour >> 24);
    }
    return LINE_PRINTED;
  }
  if (verb != "style" && verb != "get") return LINE_OTHER;
  if (verbEnd == std::string::npos || line.size() < verbEnd + 2 || line[verbEnd + 1] != '#') return -1;
  const size_t idEnd = line.find(' ', verbEnd + 2);
  if (idEnd == std::string::npos) return -1;
  const std::string id = line.substr(verbEnd + 2, idEnd - verbEnd - 2);
  const std::string rest = line.substr(idEnd + 1);
  const size_t nameEnd = rest.find(' ');
  const std::string name = rest.substr(0, nameEnd);
  const std::string value = nameEnd == std::string::npos ? "" : rest.substr(nameEnd + 1);
  const ArenaHandle element = DocEdit_FindById(&record->tree, id);
  const CssPropertyRecord* property = Kw_FindCssProperty(name.data(), static_cast<int32_t>(name.size()));
  DocObserver* observer = nullptr;
  CssParser* store = nullptr;
  CssInlineStyleCache* cache = nullptr;
  if (!element || !property || !InlineStyle(record, &observer, &store, &cache)) return -1;
  if (verb == "style") {
    InitiatorInfo initiator{};
    initiator.cause = 1;
    return Elem_SetStyleProperty(observer, element, Css_RecordNumber(property), value.data(),
                                 static_cast<int32_t>(value.size()), Doc_StoredCharset(&record->tree), 0, &initiator);
  }
  MemHandle text = nullptr;
  int32_t length = 0;
  const int32_t got = Css_GetStyleProperty(store, cache, record, element, Css_RecordNumber(property), &text, &length);
  if (got != 0) return got;
  if (!g_quiet) std::printf("get %d %.*s\n", index, length, text != nullptr ? static_cast<const char*>(text->block) : "");
  if (text != nullptr) Mem_FreeHandle(text);
  return LINE_PRINTED;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The document's markup, its doctype included, as the serialiser writes it.
std::string Serialised(DocTree* tree) {
  MemHandle text = nullptr;
  if (Ser_SerializeNode(tree, tree->root, 0, 0, &text) != 0 || text == nullptr) return "";
  std::string out(static_cast<const char*>(text->block), static_cast<size_t>(Str_HandleLength(text)));
  Mem_FreeHandle(text);
  return out;
}

int Run(const std::string& page, const std::vector<std::string>& edits, bool fromScratch, int32_t width,
        int32_t height) {
  PixelFormatTable formats;
  Bitmap bitmap;
  if (!PageCanvas_AllocateWindow(&bitmap, &formats, width, height)) return 1;
  const HostFontTable fonts = TestFont_Table();
  const ViewHostOps* canvas = PageCanvas_Begin(&bitmap, width, height, &fonts);
  int status = 0;
  {
    auto browser = std::make_unique<BrowserInstance>();
    if (Brw_Init(browser.get()) != 1) {
      std::fprintf(stderr, "domedit: the browser could not start\n");
      status = 1;
    } else {
      const int32_t slice = g_editFrameBudget < 0 ? INT32_MAX : g_editFrameBudget;
      browser->layout.foregroundSlice = browser->layout.backgroundSlice = slice;
      Brw_SetViewHostTables(browser.get(), 0, canvas, nullptr);
      FrameRecord* frame = EditFrame_Open(browser.get(), page);
      FrameRecord* fresh = nullptr;
      if (frame == nullptr) {
        std::fprintf(stderr, "domedit: the page could not be loaded\n");
        status = 1;
      } else if (!EditFrame_Settle(browser.get(), frame)) {
        std::fprintf(stderr, "domedit: the page did not settle\n");
        status = 4;
      } else {
        int32_t index = 0;
        for (const std::string& line : edits) {
          ++index;
          int32_t answer = -2;
          int32_t tries = 0;
          for (int32_t round = 0; round < 100000 && frame->docSet.current != nullptr; ++round) {
            DocumentRecord* record = frame->docSet.current;
            answer = ApplyStyleLine(record, line, index);
            if (answer == LINE_OTHER) answer = DocEdit_Apply(record, line);
            if (answer != -2) break;
            ++tries;
            EditFrame_InstallBudget();
            Brw_Step(browser.get());
            EditFrame_AnswerRequests(browser.get());
          }
          if (!fromScratch && answer != LINE_PRINTED)
            std::printf("edit %d %d%s\n", index, answer, tries ? " after busy" : "");
        }
        if (!EditFrame_Settle(browser.get(), frame)) {
          std::fprintf(stderr, "domedit: the edited page did not settle\n");
          status = 4;
        } else if (const std::string fault = g_check ? CheckBoxes(frame) : ""; !fault.empty()) {
          std::fprintf(stderr, "domedit: the edited box tree is unsound: %s\n", fault.c_str());
          status = 5;
        } else if (!fromScratch) {
          PrintLayout(frame);
        } else {
          DocTree* tree = frame->docSet.current != nullptr ? &frame->docSet.current->tree : nullptr;
          const std::string markup = tree != nullptr ? Serialised(tree) : "";
          fresh = markup.empty() ? nullptr : EditFrame_Open(browser.get(), markup);
          if (fresh == nullptr || !EditFrame_Settle(browser.get(), fresh)) {
            std::fprintf(stderr, "domedit: the serialised page did not load\n");
            status = 4;
          } else {
            PrintLayout(fresh);
          }
        }
      }
      EditFrame_Close(browser.get(), frame);
      if (fresh != nullptr) EditFrame_Close(browser.get(), fresh);
      Brw_Destroy(browser.get());
    }
  }
  PageCanvas_End();
  Gfx_BitmapFree(&bitmap);
  return status;
}

int Usage() {
  std::fprintf(stderr,
               "usage: domedit [--budget MS] [--from-scratch] [--check] [--width N] [--height N] FILE.html EDITS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool fromScratch = false;
  int32_t width = 240, height = 320;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--budget" && i + 1 < argc) g_editFrameBudget = std::atoi(argv[++i]);
    else if (a == "--from-scratch") fromScratch = g_quiet = true;
    else if (a == "--check") g_check = true;
    else if (a == "--width" && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (a == "--height" && i + 1 < argc) height = std::atoi(argv[++i]);
    else if (!a.empty() && a[0] != '-') files.push_back(a);
    else return Usage();
  }
  if (files.size() != 2 || width <= 0 || height <= 0) return Usage();
  std::string page, edits;
  if (!Tool_ReadFile(files[0].c_str(), &page) || !Tool_ReadFile(files[1].c_str(), &edits)) {
    std::fprintf(stderr, "domedit: cannot read %s\n", files[page.empty() ? 0 : 1].c_str());
    return 1;
  }
  char absolute[4096];
  if (realpath(files[0].c_str(), absolute) != nullptr) g_editFrameUrl = std::string("file://") + absolute;
  // The file: loader reads through the port's file table (the page's sheets and images).
  Port_InitFileTable();
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "domedit: cannot start the engine heap\n");
    return 4;
  }
  const int status = Run(page, Lines(edits), fromScratch, width, height);
  Mem_StopRuntime();
  Os_SysFree(heap);
  std::fflush(stdout);
  return status;
}
