// styledump [--quirks] [--media LIST] [--sheet FILE.css] [--match SELECTOR] FILE.html: parses an HTML
// file with the tree builder (as html_dump does), gives the texts of its style elements and of
// --sheet to the rule store, and prints for every element in document order a line with its label
// ("#id", or the tag name and its index among the elements of that name) and its display, then
//   "  item PRIORITY ORDER MASK PROPERTY VALUE" for each matched declaration in cascade order
//   (priority and pseudo mask in hex), then
//   "  decl PROPERTY ORIGIN VALUE" for each entry of its declared style (default style, sheets,
//   presentational attributes, style attribute), then
//   "  format KIND code DISPLAYCODE" with the formatting kind its boxes were built as and its display
//   code. After the elements, "boxes" and the box tree from the root layer, two spaces a level
//   (the box tree's dump: kind, anonymous, variant, formatting kind, layer mode and z, block codes
//   and flags in hex). Styles are resolved under the graphics tests' fixed-metric font in a frame
//   of 240 x 320 without zoom; the style groups and line layout are layout's own.
// --match prints instead the elements the selector matches, one label a line; exit status 3 when
// the rule store does not take the selector. --match-file FILE does the same for each selector of
// the file (one a line), printing "SELECTOR<TAB>LABELS" with the labels separated by spaces, or
// "SELECTOR<TAB>#refused". "-" reads standard input. Exit codes: 0 done, 1
// unreadable file, 2 bad arguments, 3 selector refused, 4 the engine could not start.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "foundation/heap/mem.h"
#include "foundation/text/keyword.h"
#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_build.h"
#include "layout/tests/box_dump.h"
#include "platform/os_memory.h"
#include "style/html_style.h"
#include "style/style_match.h"
#include "tools/tests/style_compute/style_doc.h"
#include "tools/fixed_frame.h"
#include "tools/read_file.h"

namespace {


std::string PropertyName(int32_t id) {
  for (int32_t r = 0; r < CSS_RECORD_COUNT; r++) {
    const CssPropertyRecord* record = Css_PropertyRecord(r);
    if (record && static_cast<int32_t>(record->propId) == id)
      return std::string(Css_PropertyName(record), static_cast<size_t>(record->row.length));
  }
  return "#" + std::to_string(id);
}

std::string EntryText(const StyleEntry& e) {
  char buffer[96];
  std::string out;
  if (e.code < CSS_NO_KEYWORD && *Css_KeywordText(e.code)) out = Css_KeywordText(e.code);
  else out = "code" + std::to_string(e.code);
  const int32_t words = Sty_EntryWords(e.valueType);
  std::snprintf(buffer, sizeof buffer, " type%d flags%02x", e.valueType, e.flags & 31);
  out += buffer;
  for (int32_t i = 0; i + 1 < words; i++) {
    std::snprintf(buffer, sizeof buffer, " %d", static_cast<int32_t>(e.value[i]));
    out += buffer;
  }
  return out;
}

struct Steps {
  HtmlStyleEnv env;
  ArenaHandle node;
};
int32_t Defaults(void* context, StyleBuilder* b) {
  Steps* s = static_cast<Steps*>(context);
  return Hsty_ApplyDefaultStyle(&s->env, Hsty_DefaultStyleTable(), HSTY_TABLE_SIZE, s->node, b);
}
int32_t Presentation(void* context, StyleBuilder* b) {
  Steps* s = static_cast<Steps*>(context);
  return Hsty_ApplyPresentation(&s->env, Hsty_PresentationTable(), HSTY_TABLE_SIZE, s->node, b);
}

int Usage() {
  std::fprintf(stderr, "usage: styledump [--quirks] [--media LIST] [--sheet FILE.css] [--match SELECTOR] FILE.html\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool quirks = false;
  std::string media = "screen", sheetPath, selector, path, matchFile;
  bool matchMode = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quirks")) quirks = true;
    else if (!std::strcmp(argv[i], "--media") && i + 1 < argc) media = argv[++i];
    else if (!std::strcmp(argv[i], "--sheet") && i + 1 < argc) sheetPath = argv[++i];
    else if (!std::strcmp(argv[i], "--match") && i + 1 < argc) {
      selector = argv[++i];
      matchMode = true;
    } else if (!std::strcmp(argv[i], "--match-file") && i + 1 < argc) {
      matchFile = argv[++i];
    } else if (path.empty() && (argv[i][0] != '-' || !std::strcmp(argv[i], "-"))) path = argv[i];
    else return Usage();
  }
  if (path.empty()) return Usage();
  std::string html, sheet;
  if (path == "-") {
    html.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!Tool_ReadFile(path.c_str(), &html)) {
    std::fprintf(stderr, "styledump: cannot read %s\n", path.c_str());
    return 1;
  }
  std::string selectors;
  if (!matchFile.empty() && !Tool_ReadFile(matchFile.c_str(), &selectors)) {
    std::fprintf(stderr, "styledump: cannot read %s\n", matchFile.c_str());
    return 1;
  }
  if (!sheetPath.empty() && !Tool_ReadFile(sheetPath.c_str(), &sheet)) {
    std::fprintf(stderr, "styledump: cannot read %s\n", sheetPath.c_str());
    return 1;
  }
  constexpr int32_t kHeapSize = 128 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "styledump: cannot start the engine heap\n");
    return 4;
  }
  int status = 0;
  {
    StyleDoc doc;
    uint32_t mediaTypes = 0;
    for (size_t start = 0; start <= media.size();) {
      size_t comma = media.find(',', start);
      if (comma == std::string::npos) comma = media.size();
      const std::string name = media.substr(start, comma - start);
      if (const KwMediaRow* row = Kw_FindMediaType(name.data(), static_cast<int32_t>(name.size())))
        mediaTypes |= 1u << row->row.id;
      start = comma + 1;
    }
    doc.SetMedia(mediaTypes);
    if (!doc.Load(html, sheet, quirks)) {
      std::fprintf(stderr, "styledump: the page could not be parsed\n");
      return 4;
    }
    if (!matchFile.empty()) {
      for (size_t start = 0; start < selectors.size();) {
        size_t end = selectors.find('\n', start);
        if (end == std::string::npos) end = selectors.size();
        const std::string one = selectors.substr(start, end - start);
        start = end + 1;
        if (one.empty()) continue;
        bool accepted = false;
        const std::string labels = doc.Match(one, &accepted);
        std::printf("%s\t%s\n", one.c_str(), accepted ? labels.c_str() : "#refused");
      }
      return 0;
    }
    if (matchMode) {
      bool accepted = false;
      const std::string labels = doc.Match(selector, &accepted);
      if (!accepted) return 3;
      for (size_t start = 0; start < labels.size();) {
        size_t space = labels.find(' ', start);
        if (space == std::string::npos) space = labels.size();
        std::printf("%s\n", labels.substr(start, space - start).c_str());
        start = space + 1;
      }
      return 0;
    }
    CssParser* parser = doc.Parser();
    // The boxes: a layout context in the one frame over the document's style store.
    HostFontTable fontTable = TestFont_Table();
    FrameRecord* frame = reinterpret_cast<FrameRecord*>(&FixedFrame_Get());
    FontContext fonts = {frame, &fontTable, CHARSET_UTF_8};
    FontRecordList fontRecords;
    Sub_InitFontRecords(&fontRecords);
    FixedFrame_Get().styles = doc.Store();
    FixedFrame_Get().fonts = &fonts;
    FixedFrame_Get().records = &fontRecords;
    FixedFrame_Install();
    LayoutConfig config;
    Box_InitLayoutConfig(&config);
    LayoutContext layout{};
    Box_InitLayoutContext(&layout, &config, frame);
    layout.styles = doc.Store();
    if (!Box_InitLayout(&layout)) {
      std::fprintf(stderr, "styledump: cannot start the layout\n");
      return 4;
    }
    std::map<ArenaHandle, ArenaHandle> layoutNodes;  // document element -> layout node
    for (ArenaHandle element : doc.Elements()) {
      // The matched items with their order numbers, from a table of their own.
      CssCascadeTable table;
      Sty_InitCascadeTable(&table, parser);
      std::string items;
      if (Sty_LockCascadeTable(&table)) {
        if (Sty_CollectIntoTable(parser, doc.Tree(), nullptr, element, doc.Chunk(element), &table)) {
          Sty_SortCascade(&table);
          for (int32_t i = 0; i < table.count; i++) {
            const CssCascadeItem& item = table.items[i];
            const CssValue* value = static_cast<const CssValue*>(Css_Record(parser, item.value));
            char line[64];
            std::snprintf(line, sizeof line, "  item %08x %d %x ", item.priority, item.order, item.pseudoMask);
            items += line;
            items += value ? PropertyName(value->entry.property) + " " + EntryText(value->entry) : "(reset)";
            items += "\n";
          }
        } else {
          status = 4;
        }
        Sty_UnlockCascadeTable(&table);
      }
      Steps steps;
      Hsty_InitEnv(&steps.env, doc.Tree(), parser, doc.Store());
      steps.node = element;
      const StyleDeclaredSteps declaredSteps{Defaults, Presentation, nullptr, &steps};
      ArenaHandle declared = doc.Declared(element, 0, &declaredSteps);
      const StyleEntry* display = StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_DISPLAY);
      std::printf("%s display %s\n", doc.Label(element).c_str(),
                  display && display->code < CSS_NO_KEYWORD ? Css_KeywordText(display->code) : "inline");
      std::fputs(items.c_str(), stdout);
      StyleReader reader;
      Sty_BeginRead(&reader, &declared, doc.Store());
      for (StyleEntry* e = reader.entries; e && e->property != STYLE_END_PROPERTY; e = Sty_NextEntry(e)) {
        std::printf("  decl %s %d %s\n", PropertyName(e->property).c_str(), Sty_EntryOrigin(e->flags),
                    EntryText(*e).c_str());
      }
      Sty_EndRead(&reader);
      const auto parentIt = layoutNodes.find(Tree_GetNode(doc.Tree(), element)->parent);
      ArenaHandle node = 0;
      const BoxInsertHint hint = {0, 0, 0};
      const intptr_t documentNode = static_cast<intptr_t>(element);
      // The document's root element is built with the root boxes, without overflow.
      const int32_t built =
          parentIt == layoutNodes.end()
              ? (layoutNodes.empty() && Lay_BuildRootBoxes(&layout, documentNode, 0, declared, 1, &node))
              : Lay_BuildElementNode(&layout, parentIt->second, &hint, documentNode, declared, &node);
      if (!built || !node) {
        std::printf("  format none\n");
        status = 4;
        continue;
      }
      layoutNodes[element] = node;
      std::printf("  format %d code %u\n", Box_GetFormatKind(&layout, node), Box_ComputeDisplayCode(&layout, node));
    }
    std::printf("boxes\n%s", Box_Dump(&layout, layout.rootLayer).c_str());
    Box_FreeLayout(&layout);
    Sub_FreeFontRecords(&fontRecords);
    Gfx_SetFrameViewOps(nullptr);
    Box_SetFrameOps(nullptr);
    if (doc.Failed()) status = 4;
  }
  return status;
}
