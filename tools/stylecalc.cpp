// stylecalc FILE ("-" reads standard input)
//
// Resolves the computed style of a small element tree. Each line of the file is one element,
// "NAME { declarations }", with its children on the lines below it indented by two more spaces;
// blank lines and lines starting with '#' are skipped. The declarations go through the CSS parser
// into the element's specified record; the elements are then resolved top down (the first line is
// the root) under the fixed-metric test font (every glyph advances half the size; the size
// indices -1 to -8 are 32, 24, 20, 16, 14, 12, 10, 8 px; the default font size is index -4, 16 px)
// at 96 dpi without zoom. One line is printed per element and computed property,
// "NAME PROPERTY VALUE", then "NAME font SIZE" with the font record's size and "NAME record N" with
// the computed record's number, which equal records share ("shared with OTHER").
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "graphics/font_record.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_insert.h"
#include "layout/style_resolve.h"
#include "markup/tree/doc_vocab.h"
#include "platform/os_memory.h"
#include "style/css_parser.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"
#include "tools/fixed_frame.h"
#include "tools/read_file.h"

namespace {

// Turns an indented outline into a flat list in document order, builds one specified record per
// element, and lets the layout code add and resolve each node before the next is read. One parser,
// one style store and one layout context serve the whole run, so the rules fed for earlier
// elements are still in the parser when a later one is handled. Because the list holds a parent
// before its children, a stack of node handles is enough to find the parent. Printing is a second
// pass over the same list and runs only when every element has been resolved.
struct Element {
  int32_t depth;
  std::string name;
  std::string declarations;
  // Stays 0 after parsing; main fills it in when the layout node exists, and the printing pass
  // reads it.
  ArenaHandle node;
};


// Appends the elements in file order and stops at the first malformed line. Returns false for
// that, and also when the text holds no element at all, so a true result guarantees that the list
// starts with a root of depth 0.
bool ParseLines(const std::string& text, std::vector<Element>* out) {
  size_t at = 0;
  int32_t lineNumber = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline; it then ends at the end of the text, and the step to end
    // + 1 finishes the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    // The length test comes first because a line of spaces only leaves indent at line.size(),
    // where there is no character to compare.
    if (indent == line.size() || line[indent] == '#') continue;
    // The first opening and the last closing brace delimit the declarations, so braces between
    // them are passed on to the parser, and text after the last one is ignored.
    const size_t open = line.find('{', indent), close = line.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open || indent % 2 != 0) {
      std::fprintf(stderr, "stylecalc: line %d: expected \"NAME { declarations }\" indented by two spaces\n",
                   lineNumber);
      return false;
    }
    // Four leading spaces give depth 2. The name still carries the spaces before the brace, which
    // the next loop trims.
    Element e{static_cast<int32_t>(indent / 2), line.substr(indent, open - indent),
              line.substr(open + 1, close - open - 1), 0};
    while (!e.name.empty() && e.name.back() == ' ') e.name.pop_back();
    // This is the depth of the element just before, which is the deepest possible parent. After a
    // line of depth 1, depths 1 and 2 are accepted, 3 would skip a level, and 0 would be a second
    // root.
    const int32_t parentDepth = out->empty() ? -1 : out->back().depth;
    if ((out->empty() && e.depth != 0) || (!out->empty() && (e.depth == 0 || e.depth > parentDepth + 1))) {
      std::fprintf(stderr, "stylecalc: line %d: one root first, and children one level deeper\n", lineNumber);
      return false;
    }
    out->push_back(e);
  }
  return !out->empty();
}

// Every declaration handle stored for "p" so far, in list order.
std::vector<ArenaHandle> Declarations(CssParser* parser) {
  // Walks from the element bucket through the rules of its first selector to their declarations.
  // Specified calls this before and after feeding a sheet and takes the difference.
  std::vector<ArenaHandle> out;
  const ArenaHandle bucket = Css_ElementBucket(parser, Doc_FindElementRecord("p", 1), 1);
  if (!bucket) return out;
  const ArenaHandle selector = static_cast<CssElementBucket*>(Css_Record(parser, bucket))->firstSelector;
  for (ArenaHandle r = selector ? static_cast<CssSelector*>(Css_Record(parser, selector))->rules : 0; r;
       r = static_cast<CssRule*>(Css_Record(parser, r))->nextOfSelector) {
    for (ArenaHandle d = static_cast<CssRule*>(Css_Record(parser, r))->firstDeclaration; d;
         d = static_cast<CssDeclaration*>(Css_Record(parser, d))->next) {
      out.push_back(d);
      // Stops at the rule's own last declaration even if that one has a next link.
      if (d == static_cast<CssRule*>(Css_Record(parser, r))->lastDeclaration) break;
    }
  }
  return out;
}

// The element's specified record: its declarations through the parser, important ones last.
ArenaHandle Specified(CssParser* parser, StyleStore* store, const std::string& declarations) {
  // The parser keeps the rules of earlier elements, all under the same "p" selector. Remembering
  // the handles present now lets the loop below pick out just those added by this feed.
  const std::vector<ArenaHandle> before = Declarations(parser);
  CssDump_FeedSheet(parser, "p { " + declarations + " }", CHARSET_UTF_8, "http://stylecalc.test/");
  const std::set<ArenaHandle> old(before.begin(), before.end());
  // Holds copies of the entries with their importance, since the list is gone through twice.
  std::vector<std::pair<StyleEntry, bool>> entries;
  for (ArenaHandle d : Declarations(parser)) {
    if (old.count(d)) continue;
    const CssDeclaration* decl = static_cast<CssDeclaration*>(Css_Record(parser, d));
    // A declaration without a value record has no entry to copy.
    if (!decl->value) continue;
    entries.emplace_back(static_cast<CssValue*>(Css_Record(parser, decl->value))->entry,
                         (decl->flags & CSS_DECL_IMPORTANT) != 0);
  }
  ArenaHandle slot = 0, none = 0;
  StyleBuilder builder;
  if (!Sty_BeginBuild(&builder, store, &slot, &none, 0)) return 0;
  // Two passes, normal entries first and important ones second, each in list order. With "color:
  // red !important; color: blue" the blue entry is copied first and the red one after it.
  for (int32_t important = 0; important < 2; ++important) {
    for (const auto& [entry, isImportant] : entries) {
      if (isImportant != (important == 1)) continue;
      // Normal entries keep the flags the parser gave them; important ones get the flags of origin
      // 7 instead.
      Sty_CopyEntry(&builder, &entry, isImportant ? Sty_OriginFlags(7) : entry.flags);
    }
  }
  // A handle other than 0 is a reference the caller has to release, as main does once the node is
  // made.
  return Sty_EndBuild(&builder) ? slot : 0;
}

// The mask keeps the index inside the table, so callers may pass a kind with higher bits set: 9 is
// bit 8 plus unit 1 and gives "em".
const char* Units(int32_t unit) {
  static const char* const names[] = {"px", "em", "ex", "pt", "%", "", "", ""};
  return names[unit & 7];
}

// The second argument is a yes-or-no switch: when it is set, value counts thousandths.
std::string Number(int32_t value, int32_t thousandths, int32_t unit) {
  char buffer[48];
  if (thousandths) {
    // Division truncates toward zero, so -1500 gives whole -1 and part 500, printed "-1.500". For
    // -500 the whole is 0 and would lose the sign, hence the explicit minus for "-0.500".
    const int32_t whole = value / 1000, part = (value < 0 ? -value : value) % 1000;
    std::snprintf(buffer, sizeof buffer, "%s%d.%03d%s", value < 0 && whole == 0 ? "-" : "", whole, part, Units(unit));
  } else {
    std::snprintf(buffer, sizeof buffer, "%d%s", value, Units(unit));
  }
  return buffer;
}

// A keyword code takes precedence over the value type; the switch is reached only for
// CSS_NO_KEYWORD.
std::string Value(CssParser* parser, const StyleEntry* e) {
  if (e->code != CSS_NO_KEYWORD) {
    const char* text = Css_KeywordText(e->code);
    // A code with an empty text is still printed, as its number, so the output line never lacks a
    // value here.
    return text[0] ? text : "code " + std::to_string(e->code);
  }
  char buffer[48];
  switch (e->valueType) {
    case STYLE_VT_INT:
      // The unit sits in the low three bits of the flags for both plain and thousandths numbers.
      return Number(static_cast<int32_t>(e->value[0]), 0, e->flags & 7);
    case STYLE_VT_MILLI:
      return Number(static_cast<int32_t>(e->value[0]), 1, e->flags & 7);
    case STYLE_VT_COLOR:
      // Masks off the top byte so that six digits suffice: 0xFF336699 prints as #336699.
      std::snprintf(buffer, sizeof buffer, "#%06x", e->value[0] & 0xFFFFFF);
      return buffer;
    case STYLE_VT_TEXT:
    case STYLE_VT_URL: {
      // The word is a reference that the parser turns into an atom; when there is none, the value
      // prints as empty.
      const Atom atom = Css_ReferenceAtom(parser, e->value[0]);
      return atom ? std::string(Atom_Text(atom), static_cast<size_t>(Atom_Length(atom))) : std::string();
    }
    case STYLE_VT_PAIR:
      // The two numbers are in words 1 and 2. Each has its own kind, where bit 8 means thousandths
      // and the low three bits are the unit.
      return Number(static_cast<int32_t>(e->value[1]), (Sty_PairKind(e, 0) & 8) != 0, Sty_PairKind(e, 0)) + " " +
             Number(static_cast<int32_t>(e->value[2]), (Sty_PairKind(e, 1) & 8) != 0, Sty_PairKind(e, 1));
    case STYLE_VT_RECT: {
      std::string out;
      // The sides are in words 1 to 4. Bit 16 of a side's kind means auto; otherwise any unit but
      // px marks the number as thousandths, so 1500 of kind 1 prints "1.500em" and 12 of kind 0
      // prints "12px".
      for (int32_t side = 0; side < 4; ++side) {
        const uint32_t kind = Sty_RectKind(e, side);
        out += (side ? " " : "") + ((kind & 16) ? std::string("auto")
                                                 : Number(static_cast<int32_t>(e->value[1 + side]),
                                                          (kind & 7) != 0, kind));
      }
      return out;
    }
    default:
      std::snprintf(buffer, sizeof buffer, "0x%x", e->value[0]);
      return buffer;
  }
}

std::string PropertyName(int32_t property) {
  // A property number is not a record index, so it is mapped to one first; without a record the
  // number itself is printed.
  const CssPropertyRecord* record = Css_PropertyRecord(Css_RecordOfProperty(property));
  if (record == nullptr) return "property-" + std::to_string(property);
  return std::string(Css_PropertyName(record), static_cast<size_t>(record->row.length));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stylecalc FILE (\"-\" reads standard input)\n");
    return 2;
  }
  std::string text;
  if (!std::strcmp(argv[1], "-")) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!Tool_ReadFile(argv[1], &text)) {
    std::fprintf(stderr, "stylecalc: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<Element> elements;
  if (!ParseLines(text, &elements)) return 1;

  constexpr int32_t kHeapSize = 64 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "stylecalc: cannot start the engine heap\n");
    return 1;
  }
  CssDocContext doc{};
  doc.schemes = Fake_HostSchemes();
  doc.mediaTypes = 1u << 7;  // screen
  CssSettings settings;
  Css_InitSettings(&settings, nullptr);
  // Needs the initialised settings and the media types set above, and must be in place before the
  // parser is given the document context.
  doc.mediaGroups = Css_MediaMask(&settings, doc.mediaTypes);
  CssParser parser;
  if (!Css_InitParser(&parser, &settings, &doc) || !Css_ParseSheet(&parser)) return 1;
  StyleDefaults defaults = STYLE_BUILTIN_DEFAULTS;
  defaults.fontSize = -4;
  StyleStore store;
  if (!Sty_InitStore(&store, &parser, &defaults)) return 1;
  HostFontTable table = TestFont_Table();
  FixedFrame* frameRecord = &FixedFrame_Get();
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(frameRecord);
  FontContext fonts = {frame, &table, CHARSET_UTF_8};
  FontRecordList records;
  Sub_InitFontRecords(&records);
  // The shared frame now points at locals of main, so these must outlive all layout work; the
  // teardown detaches the frame operations again.
  FixedFrame_Get().styles = &store;
  FixedFrame_Get().fonts = &fonts;
  FixedFrame_Get().records = &records;
  FixedFrame_Install();
  LayoutConfig config;
  Box_InitLayoutConfig(&config);
  LayoutContext context;
  Box_InitLayoutContext(&context, &config, frame);
  if (!Box_InitLayout(&context)) return 1;

  int32_t status = 0;
  // The handles from the root down to the element handled last, indexed by depth.
  std::vector<ArenaHandle> parents;
  for (Element& e : elements) {
    ArenaHandle specified = Specified(&parser, &store, e.declarations);
    // Cuts the path back to the ancestors of this element. Going from depth 3 to depth 1 shrinks
    // it from four handles to one, and back() is then the root. ParseLines allows no skipped
    // level, so this never pads the path with zeros.
    parents.resize(static_cast<size_t>(e.depth));
    int32_t ok = 0;
    if (e.depth == 0) {
      ok = Box_AddRootElementNode(&context, specified) && Bfmt_ResolveRootStyle(&context, context.rootElement);
      e.node = context.rootElement;
    } else {
      // The node is added under its parent before it is resolved, and resolving is skipped if
      // adding failed.
      ok = Box_AddElementNode(&context, parents.back(), 0, specified, 0, 0, &e.node) &&
           Bfmt_ResolveStyle(&context, e.node);
    }
    Sty_ReleaseRecord(&specified, &store);  // the node holds its own reference
    if (!ok) {
      std::fprintf(stderr, "stylecalc: %s could not be resolved\n", e.name.c_str());
      status = 1;
      break;
    }
    parents.push_back(e.node);
  }

  // Both maps are keyed by the computed record's handle, so equal handles are what the output
  // reports as shared.
  std::map<ArenaHandle, std::string> firstWith;
  std::map<ArenaHandle, int32_t> numbers;
  for (const Element& e : elements) {
    if (status != 0) break;
    ArenaHandle* computed = &Box_As<ElementNodeBox>(&context, e.node)->computed;
    StyleReader reader;
    Sty_BeginRead(&reader, computed, &store);
    for (const StyleEntry* entry = reader.entries; entry && entry->property != STYLE_END_PROPERTY;
         entry = Sty_NextEntry(const_cast<StyleEntry*>(entry))) {
      std::printf("%s %s %s\n", e.name.c_str(), PropertyName(entry->property).c_str(), Value(&parser, entry).c_str());
    }
    // The font index belongs to the record being read, so it is taken before the read ends.
    const FontRecord* font = Sub_FontRecordAt(&records, reader.extra);
    Sty_EndRead(&reader);
    if (font != nullptr) {
      std::printf("%s font %s\n", e.name.c_str(), Number(font->size, font->fractional, 0).c_str());
    }
    const ArenaHandle handle = *computed;
    auto known = firstWith.find(handle);
    if (known == firstWith.end()) {
      // Numbers count from 1 in order of first appearance.
      const int32_t n = static_cast<int32_t>(numbers.size()) + 1;
      numbers[handle] = n;
      firstWith[handle] = e.name;
      std::printf("%s record %d\n", e.name.c_str(), n);
    } else {
      std::printf("%s record %d shared with %s\n", e.name.c_str(), numbers[handle], known->second.c_str());
    }
  }
  // Layout goes first because its nodes hold references into the store; the store goes before the
  // parser it was set up with, and the heap is stopped last.
  Box_FreeLayout(&context);
  Sub_FreeFontRecords(&records);
  Sty_FreeStore(&store);
  Css_FreeParser(&parser);
  Css_FreeStringPair(&settings);
  Gfx_SetFrameViewOps(nullptr);
  Box_SetFrameOps(nullptr);
  Mem_StopRuntime();
  return status;
}
