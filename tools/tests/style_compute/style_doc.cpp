/*
 * Builds a test page whose elements can be matched against style sheets and given declared styles.
 * Load parses the HTML through the shared environment, opens a parser and a style store on it,
 * then feeds the sheets. Matching and declared-style calls read that parser and store, so they
 * need a Load that returned 1. Media types and the user sheet live in the settings and document
 * context, which the parser is given when it starts, so they are set first. Each new Load discards
 * the previous page, parser and declared records.
 */
#include "tools/tests/style_compute/style_doc.h"

#include <cstring>
#include <map>
#include <unordered_map>

#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_vocab.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"

namespace {

// Tree_Visit callback that keeps only element nodes. The context is the output vector, so handles
// land in visiting order, and returning 0 for every node lets the walk go on.
int32_t CollectElement(ArenaHandle node, int32_t, void* payload, void* context) {
  const auto* header = static_cast<const DocNodeHeader*>(payload);
  if (header && header->nodeClass && header->nodeClass->kind == DOC_KIND_ELEMENT)
    static_cast<std::vector<ArenaHandle>*>(context)->push_back(node);
  return 0;
}

// Gives the name with ASCII capitals lowered by adding 32 ('P' is 80, 'p' is 112), so names
// compare equal whatever their case. The bytes are copied before the reference is released. An
// element without a readable name gives "?".
std::string ElementName(DocTree* tree, ArenaHandle element) {
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  NameText text;
  if (!payload || !Doc_GetRefName(&payload->name, 1, &text)) return "?";
  std::string name(text.bytes, static_cast<size_t>(text.length));
  Doc_ReleaseRefName(&payload->name, 1);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name;
}

// The texts of the page's style elements, in document order.
std::vector<std::string> StyleTexts(DocTree* tree, const std::vector<ArenaHandle>& elements) {
  std::vector<std::string> out;
  const int32_t styleId = Doc_ElementId(Doc_FindElementRecord("style", 5));
  for (ArenaHandle e : elements) {
    if (Doc_NodeElementId(tree, e) != styleId) continue;
    MemHandle text = nullptr;
    int32_t length = 0;
    // The text handle belongs to this loop once it is set, so it is freed whether or not the call
    // succeeded. A success that sets no handle adds no entry.
    if (Doc_GetChildText(tree, e, &text, &length, 0) == 0 && text) {
      out.emplace_back(static_cast<const char*>(text->block), static_cast<size_t>(length));
      Mem_FreeHandle(text);
    } else if (text) {
      Mem_FreeHandle(text);
    }
  }
  return out;
}

}  // namespace

StyleDoc::StyleDoc() {
  Css_InitSettings(&settings_, nullptr);
  doc_.schemes = Fake_HostSchemes();
  // Needs the settings initialised above, because the media mask is computed from them.
  SetMedia(1u << 7);  // screen
  doc_.marqueeNormal = 5;
  envStarted_ = env_.Start() == 1;
}

// Tears down in reverse order of dependence: parser and store, then the page, then the
// environment, and last the settings that the parser was started with.
StyleDoc::~StyleDoc() {
  StopParser();
  if (pageOpen_) env_.Close();
  env_.Stop();
  Css_FreeStringPair(&settings_);
}

void StyleDoc::StopParser() {
  // The declared records live in store_, so they are released before the store itself is freed.
  // Handles returned by Declared are invalid after this.
  for (ArenaHandle& h : declared_) Sty_ReleaseRecord(&h, &store_);
  declared_.clear();
  if (parserOpen_) {
    Sty_FreeStore(&store_);
    Css_FreeParser(&parser_);
  }
  parserOpen_ = false;
}

void StyleDoc::SetMedia(uint32_t mediaTypes) {
  doc_.mediaTypes = mediaTypes;
  doc_.mediaGroups = Css_MediaMask(&settings_, mediaTypes);
}

// Walks three levels: the bucket array, the chain of bucket records linked from each slot, and the
// selector list of each record.
int32_t StyleDoc::CountSelectors(CssParser* parser) {
  int32_t count = 0;
  for (int32_t b = 0; b < CSS_ELEMENT_BUCKETS; ++b) {
    for (ArenaHandle bh = static_cast<ArenaHandle>(parser->store.elements.buckets[b]); bh;
         bh = static_cast<ArenaHandle>(static_cast<CssElementBucket*>(Css_Record(parser, bh))->link)) {
      for (ArenaHandle sh = static_cast<CssElementBucket*>(Css_Record(parser, bh))->firstSelector; sh;
           sh = static_cast<CssSelector*>(Css_Record(parser, sh))->next)
        count++;
    }
  }
  return count;
}

void StyleDoc::SetUserSheet(const std::string& css) {
  Css_SetSecondSheetText(&settings_, css.data(), static_cast<int32_t>(css.size()));
}

int32_t StyleDoc::Load(const std::string& html, const std::string& sheet, bool quirks, bool withStyleElements) {
  if (!envStarted_) return 0;
  // The old parser and its records go before the page they were computed for is closed.
  StopParser();
  if (pageOpen_) env_.Close();
  // Set before parsing, so that a page that fails to parse is still closed by the next Load or the
  // destructor.
  pageOpen_ = true;
  labelIndexes_.clear();
  labelsCounted_ = false;
  const int32_t parsed =
      env_.Parse(reinterpret_cast<const uint8_t*>(html.data()), static_cast<int32_t>(html.size()), HtmlDumpOptions{});
  if (parsed != 1 || !env_.Tree()) return 0;
  if (Css_InitParser(&parser_, &settings_, &doc_) != 1) return 0;
  parserOpen_ = true;
  Css_SetQuirksMode(&parser_, quirks ? 1 : 0);
  if (Css_ParseSheet(&parser_) != 1) return 0;
  if (!Sty_InitStore(&store_, &parser_, &STYLE_BUILTIN_DEFAULTS)) return 0;
  if (withStyleElements) {
    // Style elements are fed before the separate sheet, so between rules of equal weight the
    // sheet's come later and win the cascade.
    for (const std::string& text : StyleTexts(Tree(), Elements()))
      CssDump_FeedSheet(&parser_, text, CHARSET_UTF_8, "http://example.test/document.html");
  }
  if (!sheet.empty()) CssDump_FeedSheet(&parser_, sheet, CHARSET_UTF_8, "http://example.test/sheet.css");
  return 1;
}

std::vector<ArenaHandle> StyleDoc::Elements() {
  std::vector<ArenaHandle> out;
  DocTree* tree = Tree();
  if (tree && tree->root) Tree_Visit(tree, TREE_VISIT_ENTERING, tree->root, CollectElement, &out, nullptr);
  return out;
}

// An id with a non-empty value takes precedence over the index. Elements with an id still use up
// an index: in a page with a p whose id is "a" followed by a plain p, the labels are "#a" and
// "p[1]".
std::string StyleDoc::Label(ArenaHandle element) {
  DocTree* tree = Tree();
  uint32_t offset = 0, length = 0;
  if (Doc_GetAttrRecordEx(tree, element, ATTR_BIT_ID, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
      offset != ATTR_NO_VALUE && length > 0) {
    return "#" + std::string(static_cast<const char*>(tree->text.block->block) + offset, length);
  }
  // The index of every element among those of its name, counted in one walk of the page (the tree
  // does not change after Load); an element the walk did not see counts as the last of its name.
  if (!labelsCounted_) {
    std::unordered_map<std::string, int32_t> seen;
    for (ArenaHandle e : Elements()) labelIndexes_[e] = seen[ElementName(tree, e)]++;
    labelsCounted_ = true;
  }
  const std::string name = ElementName(tree, element);
  const auto found = labelIndexes_.find(element);
  int32_t index = 0;
  if (found != labelIndexes_.end()) {
    index = found->second;
  } else {
    for (const auto& [e, i] : labelIndexes_) index += ElementName(tree, e) == name ? 1 : 0;
  }
  return name + "[" + std::to_string(index) + "]";
}

std::string StyleDoc::TagName(ArenaHandle element) { return ElementName(Tree(), element); }

// Returns the first element in document order with exactly this label, so an element with an id is
// found only by that id. A miss gives 0 and sets failed_, which stays set across later calls and
// loads.
ArenaHandle StyleDoc::Find(const std::string& label) {
  for (ArenaHandle e : Elements()) {
    if (Label(e) == label) return e;
  }
  failed_ = true;
  return 0;
}

ArenaHandle StyleDoc::Chunk(ArenaHandle element) {
  DocElementPayload* payload = Doc_ElementPayload(Tree(), element);
  return payload ? payload->firstChunk : 0;
}

ArenaHandle StyleDoc::Matched(ArenaHandle element) {
  ArenaHandle list = 0;
  // A zero list can mean no match or a failure; failed_ tells the two apart.
  if (Sty_CollectMatchedRules(&parser_, Tree(), nullptr, element, Chunk(element), &list) != 1) failed_ = true;
  return list;
}

std::string StyleDoc::Match(const std::string& selector, bool* accepted) {
  // A store of its own whose only rule is the selector's.
  CssParser parser{};
  if (Css_InitParser(&parser, &settings_, &doc_) != 1) return "#no parser";
  // Takes the quirks mode of the last Load, so the selector is matched as the page's own sheets
  // are.
  Css_SetQuirksMode(&parser, (parser_.flags & CSS_PARSER_QUIRKS) ? 1 : 0);
  Css_ParseSheet(&parser);
  // The user sheet in the shared settings may already have put selectors in the store, so
  // acceptance is judged by growth over this count, not by a non-zero total.
  const int32_t before = CountSelectors(&parser);
  // The word-spacing declaration is a marker: an element counts as matched when its list holds a
  // value for that property.
  CssDump_FeedSheet(&parser, selector + " { word-spacing: 7px }", CHARSET_UTF_8, "http://example.test/m.css");
  if (accepted) *accepted = CountSelectors(&parser) > before;
  std::string out;
  for (ArenaHandle e : Elements()) {
    ArenaHandle list = 0;
    if (!Sty_CollectMatchedRules(&parser, Tree(), nullptr, e, 0, &list)) return "#out of memory";
    CssMatchedList* l = Sty_MatchedList(&parser, list);
    bool hit = false;
    for (int32_t i = 0; l && i < l->count; i++) {
      const CssValue* v = static_cast<const CssValue*>(Css_Record(&parser, Sty_MatchedItems(l)[i].value));
      if (v && v->entry.property == STYLE_PROP_WORD_SPACING) hit = true;
    }
    if (hit) out += (out.empty() ? "" : " ") + Label(e);
  }
  Css_FreeParser(&parser);
  return out;
}

ArenaHandle StyleDoc::Declared(ArenaHandle element, uint32_t state, const StyleDeclaredSteps* steps) {
  const ArenaHandle list = Matched(element);
  // The slot is added first so the record is built straight into declared_, which owns it. Callers
  // don't release the returned handle; it lasts until the next Load or destruction.
  declared_.push_back(0);
  if (Sty_BuildDeclaredStyle(&parser_, &store_, list, state, steps, &declared_.back()) != 1) failed_ = true;
  return declared_.back();
}

const StyleEntry* StyleDoc_Entry(StyleStore* store, ArenaHandle* record, int32_t property) {
  StyleReader reader;
  Sty_BeginPeek(&reader, record, store);
  return Sty_FindEntry(&reader, property);
}
