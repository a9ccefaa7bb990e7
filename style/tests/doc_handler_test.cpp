// The HTML document handler over a hand-built document tree: the step's phases and budgets, the
// walks' limits and revisits, element start and end processing and the load walk's entries. The
// layout is a recording fake of the handler's layout table; the frame a fake of its frame table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/port/port_ticks.h"
#include "markup/html/doc_record.h"
#include "markup/html/vocab_registry.h"
#include "markup/items/script_services.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "style/css_parser.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_internal.h"
#include "style/html_style.h"
#include "style/tests/fake_host.h"

namespace {

// ---- The fake layout: each call a line; layout nodes are the document nodes plus 100000 ----

struct LayoutLog {
  // Holds one line for each box the fakes report, in call order; Calls() joins them, so tests
  // compare both what was built and the sequence. Opening, text and end lines share the list.
  std::vector<std::string> calls;
  // Filled by Made and read by Under. Fixed handles such as the 7 for text or the 3 for a line
  // break are not entered here.
  std::map<ArenaHandle, std::string> names;  // layout node -> element name
  // Nonzero makes buildText answer 0, the way a test provokes a build that fails in the middle of
  // a step.
  int32_t failText = 0;
  // Counts calls of the relayout slot. A page that completes is expected to leave this at 1
  // whatever its budget.
  int32_t relayouts = 0;
  // Counts calls of layoutPositioned, the layouts made while the walks are still under way, apart
  // from the final relayout.
  int32_t intermediate = 0;
  // The flags slot hands out this word's address, so what the handler sets through it stays here
  // until SetUp replaces the log.
  uint32_t flags = 0;
};
// The fakes are lambdas without captures, since they must convert to plain function pointers, so
// they reach their state through this function. SetUp assigns a new LayoutLog to it to start from
// empty.
LayoutLog& Log() {
  static LayoutLog log;
  return log;
}
// The layout slots are not passed the tree, so NameOf and buildText take it from here. It points
// into the fixture's record: SetUp sets it and TearDown clears it, and no name may be looked up
// outside that span.
DocTree* g_tree = nullptr;

// Goes from the node's payload to its vocabulary record and from there to the name. A node without
// a payload, record or name gives "?" and not a crash, and the bytes are taken with their length,
// so no terminator is needed.
std::string NameOf(intptr_t documentNode) {
  NameText text{};
  DocElementPayload* payload = Doc_ElementPayload(g_tree, static_cast<ArenaHandle>(documentNode));
  const ElementTypeRecord* record = payload ? Doc_GetVocabElement(&payload->name, nullptr) : nullptr;
  if (record) Doc_ElementName(record, &text);
  return text.bytes ? std::string(text.bytes, static_cast<size_t>(text.length)) : "?";
}
// Turns a document node into its layout node and logs the call: document node 12 becomes 100012.
// The name is kept under the new handle, because later calls pass layout nodes and Under has to
// translate them back.
ArenaHandle Made(intptr_t documentNode, const std::string& what) {
  const ArenaHandle node = static_cast<ArenaHandle>(documentNode) + 100000;
  Log().names[node] = NameOf(documentNode);
  Log().calls.push_back(what + " " + NameOf(documentNode));
  return node;
}
// A handle that Made did not produce reads as "root", for example the 1 that rootElementNode
// answers. The count comes first because operator[] on the map would insert an empty name for an
// unknown handle.
std::string Under(ArenaHandle parent) { return Log().names.count(parent) ? Log().names[parent] : "root"; }

const HdocLayoutOps kLayout = {
    .rootElementNode = [](LayoutContext*) -> ArenaHandle { return 1; },
    .flags = [](LayoutContext*) -> uint32_t* { return &Log().flags; },
    .buildRootBoxes =
        [](LayoutContext*, intptr_t node, ArenaHandle, ArenaHandle, ArenaHandle* out) {
          *out = Made(node, "root");
          return 1;
        },
    .buildElement =
        [](LayoutContext*, ArenaHandle parent, const HdocInsertHint*, intptr_t node, ArenaHandle, ArenaHandle* out) {
          *out = Made(node, "element");
          // Made has just pushed this element's line, so back() is that line and "element p" grows
          // into "element p in body". Nothing may be logged between the two statements.
          Log().calls.back() += " in " + Under(parent);
          return 1;
        },
    .buildListItem =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t node, ArenaHandle, int32_t ordinal,
           ArenaHandle* out) {
          *out = Made(node, "item " + std::to_string(ordinal));
          // The ordinal comes from the handler and is printed before the name, as in "item 7 li",
          // which lets ListNumbers check the numbering without a real marker.
          return 1;
        },
    .buildAsBlock = nullptr,
    .buildAsInline = nullptr,
    .buildGenerated = nullptr,
    .buildText =
        [](LayoutContext*, ArenaHandle parent, const HdocInsertHint*, int32_t start, int32_t length, int32_t,
           ArenaHandle* text) {
          // Leaves before anything is logged or stored in the out parameter, so a failed text
          // shows no line in the log.
          if (Log().failText) return 0;
          // Start is a byte offset into the tree's text pool, not a pointer. The pool block is
          // locked to get its address, and the string is copied before the unlock, so nothing
          // refers to the block afterwards.
          const char* base = static_cast<const char*>(Mem_Lock(g_tree->text.block));
          Log().calls.push_back("text " + std::string(base + start, static_cast<size_t>(length)) + " in " + Under(parent));
          Mem_Unlock(g_tree->text.block);
          *text = 7;
          return 1;
        },
    .buildLineBreak =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, ArenaHandle, ArenaHandle* out) {
          Log().calls.push_back("br");
          *out = 3;
          return 1;
        },
    .buildWordBreak =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t node, ArenaHandle, ArenaHandle* out) {
          *out = Made(node, "wordbreak");
          return 1;
        },
    .buildImage =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, ArenaHandle, ArenaHandle item, ArenaHandle* out) {
          // Prints the image record and not the element, which shows that the handler passed on
          // the record the frame made: the first one in a fresh fixture reads "image 500".
          Log().calls.push_back("image " + std::to_string(item));
          *out = 4;
          return 1;
        },
    .buildCanvas =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, ArenaHandle, ArenaHandle item, ArenaHandle* out) {
          Log().calls.push_back("canvas " + std::to_string(item));
          *out = 5;
          return 1;
        },
    .buildEmbed =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, ArenaHandle record, ArenaHandle, HdocPluginSize* size,
           ArenaHandle* out) {
          // The number after "hidden" is the sizeGiven field as the handler filled it in;
          // EmbedHiddenValues reads the outcome of the hidden attribute from it.
          Log().calls.push_back("embed " + std::to_string(record) + " hidden " + std::to_string(size->sizeGiven));
          *out = 6;
          return 1;
        },
    .addReplaced = nullptr,
    .buildObject = nullptr,
    .buildPluginBoxes = nullptr,
    .endElement =
        [](LayoutContext*, const HdocInsertHint*, ArenaHandle node) {
          // The end line names the element through its layout node. A node not made by Made gives
          // "end root", the last line of a complete page.
          Log().calls.push_back("end " + Under(node));
          return 1;
        },
    .formatKind = [](LayoutContext*, ArenaHandle) { return 6; },
    .markBlock = nullptr,
    .markNode = nullptr,
    .setBackgroundBox = nullptr,
    .backgroundColor = nullptr,
    .relayout = [](LayoutContext*) { return ++Log().relayouts, 1; },
    .layoutPositioned = [](LayoutContext*, int32_t) { return ++Log().intermediate, 1; },
    .setTreeModes = nullptr,
    .removeNode = nullptr,
    .findInsertBoxes = nullptr,
    .openLines = nullptr,
    .closeLines = nullptr,
    .markRelayout = nullptr,
    .setListMarker = nullptr,
    .restyleElement = nullptr,
    .formatCounter = nullptr,
    .releaseGenerated = nullptr,
    .generatedAfter = nullptr,
};

// ---- The fake frame ----

struct FrameState {
  // Given to the handler by address, so tests can set bits such as HDOC_STORE_RESTYLE_ALL before a
  // run and read those the handler added after it.
  uint32_t storeFlags = 0;
  uint32_t frameFlags = 0;
  uint32_t modeFlags = 0;
  // -1 stands for no limit, so a test that does not set a budget gets its page in few steps; 0
  // gives the smallest steps.
  int32_t budget = -1;
  // The answer of pendingResources. While it is nonzero the document does not complete, even when
  // the walks have nothing left to do.
  int32_t pending = 0;
  std::vector<ArenaHandle> imagesNotDone;  // image records still holding up the document
  // Sheet handles for which sheetLoading answers yes; the open walk cannot leave an element whose
  // sheet is listed here.
  std::vector<ArenaHandle> sheetsLoading;
  // One line for each image or plug-in load started and each canvas made, in order. Tests compare
  // the whole list, so a load started twice shows as a second line.
  std::vector<std::string> loads;
  std::vector<std::string> plugins;  // registered MIME types
  int32_t completed = 0;
  // These two point at the fixture's own store and parser. SetUp fills them in after both are
  // initialised, and TearDown frees the objects themselves.
  StyleStore* styles = nullptr;
  CssParser* parser = nullptr;
  // Records are numbered from 500 in a fresh fixture, which lets a test put 500 in imagesNotDone
  // before the page's first image has a record.
  ArenaHandle nextRecord = 500;
};
FrameState& Frame() {
  static FrameState state;
  return state;
}
bool Holds(const std::vector<ArenaHandle>& list, ArenaHandle h) {
  for (ArenaHandle x : list) {
    if (x == h) return true;
  }
  return false;
}

const HdocFrameOps kFrame = {
    .describe =
        [](FrameRecord*, HdocFrameFacts* out) {
          // The two flag words go out as addresses, so the handler's changes land in Frame(). Mode
          // flags and budget are copied, so a value a test changes in the middle of a page counts
          // from the next time the handler asks.
          FrameState& f = Frame();
          out->styles = f.styles;
          out->parser = f.parser;
          out->storeFlags = &f.storeFlags;
          out->frameFlags = &f.frameFlags;
          out->modeFlags = f.modeFlags;
          out->budget = f.budget;
        },
    .pendingResources = [](FrameRecord*) { return Frame().pending; },
    .blockingSheets = nullptr,
    .sheetLoading = [](FrameRecord*, ArenaHandle sheet) -> int32_t { return Holds(Frame().sheetsLoading, sheet); },
    .imageDone = [](FrameRecord*, ArenaHandle record) -> int32_t { return !Holds(Frame().imagesNotDone, record); },
    .markerImage = nullptr,
    .resourceDone = nullptr,
    .documentComplete = [](FrameRecord*) { return ++Frame().completed, 1; },
    .applyMeta = nullptr,
    .feedSheet = nullptr,
    .startImageLoad =
        [](FrameRecord*, DocTree*, ArenaHandle, const char* url, int32_t length, int32_t, int32_t fallback,
           ArenaHandle* record) {
          // A load without an address logs "-", and one for fallback content gets the suffix "
          // fallback". The suffix is how the object and canvas tests tell whether the element
          // around the image is itself shown.
          Frame().loads.push_back(std::string("image ") + (url ? std::string(url, static_cast<size_t>(length)) : "-") +
                                  (fallback ? " fallback" : ""));
          // A new number is taken just when the caller has no record yet. An element that already
          // holds one keeps it, so a repeated load does not shift the numbers of later records.
          if (!*record) *record = Frame().nextRecord++;
          return 0;
        },
    .makePluginRecord =
        [](FrameRecord*, ArenaHandle, ArenaHandle* record) {
          *record = Frame().nextRecord++;
          return 0;
        },
    .startPluginLoad =
        [](FrameRecord*, ArenaHandle, const char* url, int32_t length, const char*, int32_t) {
          Frame().loads.push_back("plugin " + std::string(url, static_cast<size_t>(length)));
          return 1;
        },
    .pluginRegistered =
        [](FrameRecord*, const char* type, int32_t length) -> int32_t {
          // Compares whole strings by length. The same list answers for MIME types and for class
          // ids: ObjectContentByTypeClassIdAndAddress registers "clsid:x" here.
          for (const std::string& t : Frame().plugins) {
            if (t == std::string(type, static_cast<size_t>(length))) return 1;
          }
          return 0;
        },
    .startScriptLoad = nullptr,
    .makeCanvas =
        [](FrameRecord*, ArenaHandle, int32_t width, int32_t height, ArenaHandle* record) {
          Frame().loads.push_back("canvas " + std::to_string(width) + "x" + std::to_string(height));
          *record = Frame().nextRecord++;
          return 0;
        },
    .releaseElementImages = nullptr,
    .collectImages = nullptr,
    .objectDataType = nullptr,
    .objectDataResponse = nullptr,
    .linkVisited = nullptr,
    .viewOverflow = nullptr,
    .objectImageState = nullptr,
    .pluginForAddress = nullptr,
    .pluginLoadPending = nullptr,
    .detachPluginRecord = nullptr,
    .releasePluginRecord = nullptr,
};

// ---- The fixture: a tiny markup reader (well-formed tags, quoted attributes, void elements) ----

class doc_handler : public ::testing::Test {
 protected:
  // Many tests call TearDown and SetUp themselves to start a new page within one test, so state is
  // assigned afresh here and not left to construction. An ASSERT that fails in such a call leaves
  // SetUp but does not end the test body.
  void SetUp() override {
    Log() = LayoutLog();
    Frame() = FrameState();
    record_ = DocumentRecord{};
    settings_ = CssSettings{};
    cssDoc_ = CssDocContext{};
    parser_ = CssParser{};
    styles_ = StyleStore{};
    registry_ = VocabRegistry{};
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterHtmlVocab(&registry_, nullptr), 1);
    ASSERT_EQ(Doc_RegisterHtmlAttrVocab(&registry_, nullptr), 1);
    Doc_InitTextRef(&context_, &registry_);
    Doc_SetTreeContext(&record_.tree, &context_);
    // The hook makes room in the element payloads for the handler's slots. Without it attach would
    // refuse the tree, as HandlerSlotsAndPayloadSizes shows at its end.
    ASSERT_EQ(Doc_InitDocTree(&record_.tree, Elem_NodeDataSize), 1);
    Doc_SetTreeCharset(&record_.tree, CHARSET_UTF_8);
    g_tree = &record_.tree;
    Css_InitSettings(&settings_, nullptr);
    cssDoc_.schemes = Fake_HostSchemes();
    ASSERT_EQ(Css_InitParser(&parser_, &settings_, &cssDoc_), 1);
    ASSERT_EQ(Css_ParseSheet(&parser_), 1);
    ASSERT_EQ(Sty_InitStore(&styles_, &parser_, &STYLE_BUILTIN_DEFAULTS), 1);
    Frame().styles = &styles_;
    Frame().parser = &parser_;
    Hdoc_SetLayoutOps(&kLayout);
    Hdoc_SetFrameOps(&kFrame);
    Hdoc_InitHandler(&handler_, nullptr);
    observer_ = DocObserver{};
    observer_.handler = &handler_;
    observer_.record = &record_;
    observer_.tree = &record_.tree;
    // The frame and layout pointers are tokens: the fakes leave these parameters unnamed and take
    // their state from Frame() and Log(). The address serves as a value that is not null and must
    // not be read as either type.
    observer_.frame = reinterpret_cast<FrameRecord*>(&frameToken_);
    observer_.layout = reinterpret_cast<LayoutContext*>(&frameToken_);
    ASSERT_EQ(handler_.attach(&observer_, &handler_, &record_, observer_.frame), 1);
  }
  void TearDown() override {
    // The drop goes first, while the fake tables, the style store, the parser and the tree still
    // exist. The test of the handler covers a SetUp that stopped at an ASSERT before the observer
    // had one.
    if (observer_.handler) observer_.handler->drop(&observer_, 0);
    // Both tables are global to the handler code, so they are taken away again and do not stay in
    // force for a later test with another fixture.
    Hdoc_SetLayoutOps(nullptr);
    Hdoc_SetFrameOps(nullptr);
    Sty_FreeStore(&styles_);
    Css_FreeParser(&parser_);
    Css_FreeStringPair(&settings_);
    Doc_FreeDocTree(&record_.tree);
    g_tree = nullptr;
  }
  DocTree* T() { return &record_.tree; }

  // Appends the markup under the node (the tree's root for 0); the document's first element
  // becomes its root element. Answers the last element opened at the top level.
  ArenaHandle Add(const std::string& markup, ArenaHandle under = 0) {
    // A stack of open elements whose top is the parent of whatever comes next. The bottom entry is
    // the starting node and not an element of the markup, which is why a size of 1 further down
    // means the top level.
    std::vector<ArenaHandle> open = {under ? under : T()->root};
    ArenaHandle last = 0;
    for (size_t i = 0; i < markup.size();) {
      if (markup[i] != '<') {
        const size_t end = markup.find('<', i);
        // For text at the end of the markup, end is npos; end - i is then a huge count that substr
        // cuts to what is left. The text goes in as written: entities are not decoded and spaces
        // are kept.
        const std::string text = markup.substr(i, end - i);
        EXPECT_NE(Doc_AppendText(T(), open.back(), text.data(), static_cast<int32_t>(text.size()), TEXT_POOL_PRE, -1), 0u);
        i = end == std::string::npos ? markup.size() : end;
        continue;
      }
      const size_t close = markup.find('>', i);
      std::string tag = markup.substr(i + 1, close - i - 1);
      i = close + 1;
      // An end tag closes the innermost open element and its name is not compared, so the markup
      // must be balanced and must have no end tag for a void element.
      if (tag[0] == '/') {
        open.pop_back();
        continue;
      }
      const size_t space = tag.find(' ');
      const std::string name = tag.substr(0, space);
      std::vector<std::pair<std::string, std::string>> attributes;
      // Runs parallel to attributes. It keeps a bare attribute such as hidden apart from one with
      // an empty value, since both are stored with an empty string.
      std::vector<bool> valueless;
      // For a tag without a space the start is npos and the loop does not run. Otherwise each
      // round reads one attribute and leaves the position just behind it.
      for (size_t at = space; at != std::string::npos && at < tag.size();) {
        while (at < tag.size() && tag[at] == ' ') at++;
        if (at >= tag.size()) break;
        // For width="10" this finds the '='. The value starts two characters on, behind the
        // opening quote, and runs to the next quote, so it may hold spaces, '=' or '/', but not
        // '<' elsewhere misread as a tag, nor '>' since that ends the tag.
        const size_t eq = tag.find_first_of("= ", at);
        const std::string attr = tag.substr(at, eq - at);
        if (eq == std::string::npos || tag[eq] == ' ') {
          attributes.push_back({attr, ""});
          valueless.push_back(true);
          at = eq;
          continue;
        }
        const size_t endQuote = tag.find('"', eq + 2);
        attributes.push_back({attr, tag.substr(eq + 2, endQuote - eq - 2)});
        valueless.push_back(false);
        at = endQuote + 1;
      }
      // Stays 0 for an element without attributes; otherwise the chunk is made for exactly the
      // number of attributes read, and the loop adds them in the order of the markup.
      ArenaHandle chunk = 0;
      if (!attributes.empty()) {
        chunk = Doc_NewAttrChunk(T(), static_cast<int32_t>(attributes.size()));
        for (size_t a = 0; a < attributes.size(); a++) {
          const auto& [attr, value] = attributes[a];
          const AttrTypeRecord* record = Doc_FindAttrRecord(attr.data(), static_cast<int32_t>(attr.size()));
          EXPECT_NE(record, nullptr) << attr;
          // A bare attribute is passed as a null value of length 0, an empty one as a real pointer
          // of length 0, so the handler can tell the two apart.
          EXPECT_EQ(Doc_AddHtmlAttrEntry(chunk, T(), record, valueless[a] ? nullptr : value.data(),
                                         valueless[a] ? 0 : static_cast<int32_t>(value.size())),
                    1);
        }
      }
      const ElementTypeRecord* record = Doc_FindElementRecord(name.data(), static_cast<int32_t>(name.size()));
      EXPECT_NE(record, nullptr) << name;
      const ArenaHandle element = Doc_NewHtmlElement(T(), record, chunk, -1);
      // With 0 as the node to insert before, the element becomes its parent's last child, which
      // keeps the tree in the order of the markup.
      EXPECT_EQ(Tree_InsertBefore(T(), open.back(), 0, element), 1);
      // Size 1 means that just the starting node is open, so this element lies at the top level;
      // later ones at that level replace it as the answer.
      if (open.size() == 1) last = element;
      // These elements have no end tag. They are not pushed on the stack, so what follows them
      // becomes their sibling: in "three<br>four" both texts belong to the same parent. A tag
      // ending in '/' is treated in the same way.
      static const char* const kVoid[] = {"br", "img", "wbr", "meta", "embed", "input", "param", "link", "hr", "basefont"};
      bool isVoid = tag.back() == '/';
      for (const char* v : kVoid) isVoid = isVoid || name == v;
      if (!isVoid) open.push_back(element);
    }
    return last;
  }
  // Steps until the document is complete (at most the limit): the number of steps, -1 when it
  // did not complete, -3 when a step failed.
  int32_t Run(int32_t limit = 10000) {
    // Counting from 1 includes the step that completes the document, so Run(1) takes exactly one
    // step and answers 1 when that step completes. Other answers than 1 and 3 mean that more steps
    // are needed.
    for (int32_t n = 1; n <= limit; n++) {
      const int32_t r = handler_.update(&observer_);
      if (r == 1) return n;
      if (r == 3) return -3;
    }
    return -1;
  }
  std::string Calls() {
    std::string out;
    for (const std::string& c : Log().calls) out += c + "\n";
    return out;
  }
  ArenaHandle FindElement(const char* name, int32_t index = 0) {
    TreeWalker walker;
    Tree_WalkBegin(&walker, T()->root, 1);
    while (!Tree_WalkAtEnd(&walker, T()->root, 0)) {
      ArenaHandle node = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, T(), &node, &phase);
      // The walk reports a node on entering and again on leaving; requiring a nonzero phase counts
      // it once. The index drops just for elements whose name matched, because && stops earlier,
      // so index 1 passes over the first match and returns the second.
      if (phase && Doc_NodeKind(T(), node) == DOC_KIND_ELEMENT && NameOf(node) == name && index-- == 0) return node;
    }
    return 0;
  }

  VocabRegistry registry_{};
  DocContext context_{};
  // Holds the document tree by value. The observer, T() and g_tree all point into it, so the
  // record must stay in place while a page is loaded.
  DocumentRecord record_{};
  CssSettings settings_{};
  CssDocContext cssDoc_{};
  CssParser parser_{};
  StyleStore styles_{};
  HtmlDocHandler handler_{};
  DocObserver observer_{};
  int32_t frameToken_ = 0;
};

// ---- Handler and payloads ----

TEST_F(doc_handler, HandlerSlotsAndPayloadSizes) {
  EXPECT_EQ(handler_.baseFontSize, 3);
  EXPECT_EQ(handler_.defaultStyleCount, 107);
  EXPECT_EQ(handler_.presentationCount, 107);
  EXPECT_EQ(std::memcmp(handler_.spacing, HSTY_BUILTIN_SPACING, sizeof handler_.spacing), 0);
  EXPECT_EQ(handler_.altSpacing[0], 4);
  // Initialising a handler also makes it the one this function answers, so the fixture's own
  // handler is in force during a test.
  EXPECT_EQ(Hdoc_HtmlHandler(), &handler_);
  EXPECT_EQ(handler_.loadVisitor.rootLeft, Hdoc_MarkStopped);
  EXPECT_EQ(handler_.buildVisitor.textEntered, Hdoc_UpdateRenderTree);
  // The edit slots of the deferred-edit component refuse until it exists.
  EXPECT_EQ(handler_.insert(&observer_, 0, 0, 0, 0, nullptr), -8);
  struct Case {
    const char* name;
    int32_t slots;
  };
  // The second column is the number of handles from matchedStyle onwards. A p has that one alone,
  // while a script has four and so needs three handles more; the expected size is the field's
  // offset plus the slots.
  const Case cases[] = {{"script", 4}, {"object", 3}, {"canvas", 3}, {"img", 2}, {"ol", 2}, {"body", 2},
                        {"p", 1},      {"span", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ElementTypeRecord* record = Doc_FindElementRecord(c.name, static_cast<int32_t>(std::strlen(c.name)));
    NameRef ref;
    ASSERT_EQ(Doc_InitNameRef(&ref, Doc_VocabularySlot(&registry_, 0), record), 1);
    EXPECT_EQ(Elem_NodeDataSize(DOC_KIND_ELEMENT, &ref, 8, -1),
              static_cast<int32_t>(offsetof(HdocElementPayload, matchedStyle) + c.slots * sizeof(ArenaHandle)));
  }
  // Text gets the handler's own payload whatever base size is passed, here 4, while a comment
  // keeps the 12 it was given.
  EXPECT_EQ(Elem_NodeDataSize(DOC_KIND_TEXT, nullptr, 4, -1), static_cast<int32_t>(sizeof(HdocTextPayload)));
  EXPECT_EQ(Elem_NodeDataSize(DOC_KIND_COMMENT, nullptr, 12, -1), 12);
  // A tree made without the hook has no slots: the handler refuses it.
  DocumentRecord plain{};
  ASSERT_EQ(Doc_InitDocTree(&plain.tree, nullptr), 1);
  DocObserver other{};
  EXPECT_EQ(Hdoc_BeginDocument(&other, &handler_, &plain, nullptr), 0);
  Doc_FreeDocTree(&plain.tree);
}

// ---- The step ----

TEST_F(doc_handler, NoRootElementWaitsUntilTheRecordCloses) {
  // An empty tree is no error, since the root element may still arrive. Once DOC_FINISHED says
  // that nothing more will come, the next step completes with no boxes built.
  for (int i = 0; i < 3; i++) EXPECT_EQ(handler_.update(&observer_), 0);
  record_.flags |= DOC_FINISHED;
  EXPECT_EQ(handler_.update(&observer_), 1);
  EXPECT_EQ(Log().calls.size(), 0u);
}

TEST_F(doc_handler, BudgetsGiveTheSameBoxesInMoreSteps) {
  const std::string page = "<html><head><title>T</title></head><body><p>one <b>two</b></p>three<br>four</body></html>";
  std::string reference;
  int32_t previous = 0;
  // The order matters: the unlimited run gives the reference text, and the smaller budgets after
  // it must take at least as many steps as the run before.
  for (int32_t budget : {-1, 1, 0}) {
    SCOPED_TRACE(budget);
    TearDown();
    SetUp();
    Frame().budget = budget;
    Add(page);
    const int32_t steps = Run();
    ASSERT_GT(steps, 0);
    if (reference.empty()) reference = Calls();
    EXPECT_EQ(Calls(), reference);
    EXPECT_GE(steps, previous);
    previous = steps;
    EXPECT_EQ(Frame().completed, 1);
    EXPECT_EQ(Log().relayouts, 1);
  }
  // "text one  in p" has two spaces because the text itself ends in one. Nothing from the head
  // appears, and br has no end line of its own.
  EXPECT_EQ(reference,
            "root body\n"
            "element p in body\ntext one  in p\nelement b in p\ntext two in b\nend b\nend p\n"
            "text three in body\nbr\ntext four in body\nend body\nend root\n");
}

// With budget 0 each step advances one phase, and each walk call handles one position.
TEST_F(doc_handler, BudgetZeroTakesOnePhaseAStep) {
  Frame().budget = 0;
  Add("<html><body>x</body></html>");
  BuildWalk* walk = &observer_.normalWalk;
  EXPECT_EQ(handler_.update(&observer_), 0);
  EXPECT_EQ(walk->phase, 1);  // phase 0 found the root element
  EXPECT_EQ(handler_.update(&observer_), 0);
  EXPECT_EQ(walk->phase, 2);
  EXPECT_EQ(walk->loadedNode, T()->root);  // one position: the root entered
  EXPECT_EQ(handler_.update(&observer_), 0);
  // The open walk gets to the root one step after the load walk did, the same order in which the
  // later tests see one walk held behind the other.
  EXPECT_EQ(walk->phase, 3);
  EXPECT_EQ(walk->openedNode, T()->root);
}

TEST_F(doc_handler, StopCompletesAndFailureSticks) {
  Add("<html><body>x</body></html>");
  // After this call the steps answer 1 at once although the page was not walked, and the empty log
  // shows that no box was made.
  EXPECT_EQ(handler_.poll(&observer_), &observer_.normalWalk);
  for (int i = 0; i < 2; i++) EXPECT_EQ(handler_.update(&observer_), 1);
  EXPECT_EQ(Log().calls.size(), 0u);
  // A failing build fails the step, and every later step, even when the cause is gone.
  TearDown();
  SetUp();
  Add("<html><body>x</body></html>");
  // The text x is the first that the build walk reaches, so the root is built and the step then
  // fails there; Run turns the step's answer 3 into -3.
  Log().failText = 1;
  EXPECT_EQ(Run(), -3);
  Log().failText = 0;
  EXPECT_EQ(handler_.update(&observer_), 3);
  EXPECT_TRUE(observer_.flags & DOC_OBSERVER_FAILED);
}

// The walks stop at the parser's insertion point; an image without its size holds the open walk
// (-2) and the build walk stays behind it.
TEST_F(doc_handler, WalksStayBehindTheParserAndTheOpenWalk) {
  const ArenaHandle html = Add("<html><body><p>a</p><img src=\"i.png\"><p>b</p></body></html>");
  const ArenaHandle img = FindElement("img");
  // The parser has only got as far as the img start.
  T()->buildMarkNode = img;
  T()->buildMarkFlag = 1;
  // 500 is the number the page's first image record will get, so the image counts as unfinished
  // from the moment its load starts.
  Frame().imagesNotDone = {500};
  EXPECT_EQ(Run(5), -1);
  // The load walk has reached the image and started its load, while the boxes end with the
  // paragraph before it.
  EXPECT_EQ(observer_.normalWalk.loadedNode, img);
  EXPECT_EQ(Frame().loads, std::vector<std::string>{"image i.png"});
  EXPECT_EQ(Calls(), "root body\nelement p in body\ntext a in p\nend p\n");
  // The rest arrives; the image still has no size: the open walk stays on it, so nothing after it
  // is built, and the load is not started again.
  T()->buildMarkNode = 0;
  T()->buildMarkFlag = 0;
  EXPECT_EQ(Run(5), -1);
  // The open walk stays on the paragraph before the image, the last position it could finish. The
  // build walk may not pass it, so the second paragraph has no box although it is in the tree by
  // now.
  EXPECT_EQ(observer_.normalWalk.openedNode, Tree_GetNode(T(), img)->prevSibling);
  EXPECT_EQ(Frame().loads.size(), 1u);
  EXPECT_EQ(Calls(), "root body\nelement p in body\ntext a in p\nend p\n");
  Frame().imagesNotDone.clear();
  EXPECT_GT(Run(), 0);
  EXPECT_EQ(Calls(), "root body\nelement p in body\ntext a in p\nend p\nimage 500\nelement p in body\ntext b in p\nend p\n"
                     "end body\nend root\n");
  (void)html;
}

TEST_F(doc_handler, CompletionWaitsForAQueuedRestyle) {
  int32_t requests = 0;
  // The replaced slot is a plain function pointer and its lambda cannot capture, so the count goes
  // through this static pointer. It is set again on each run because the counter it names is a
  // local.
  static int32_t* counter;
  counter = &requests;
  // The request is expected with the flag 2; another value is answered with -1. SetUp initialises
  // the handler again, so the replacement ends with this test.
  handler_.styleRequest = [](DocObserver*, intptr_t, intptr_t flag) { return ++*counter, flag == 2 ? 0 : -1; };
  Add("<html><body>x</body></html>");
  Frame().storeFlags = HDOC_STORE_RESTYLE_ALL;
  Frame().pending = 1;
  EXPECT_EQ(Run(3), -1);  // sub-resources pending: not complete, nothing queued
  EXPECT_EQ(requests, 0);
  Frame().pending = 0;
  // Three stages are told apart: with resources pending nothing is requested, the next step makes
  // the request and does not complete, and the step after that completes without a second request.
  EXPECT_EQ(Run(1), -1);  // the restyle is queued in this step
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(Run(1), 1);
}

// ---- Elements ----

TEST_F(doc_handler, WhatIsShownAroundTheBody) {
  struct Case {
    const char* name;
    const char* page;
    const char* calls;
  };
  // Content before or after the body gets neither element nor text boxes. Inside the body a title
  // or script does get its element and end lines, but the text in it is left out.
  const Case cases[] = {
      {"p before body", "<html><p>early</p><body>x</body></html>", "root body\ntext x in body\nend body\nend root\n"},
      {"title after body", "<html><body>a<title>hidden</title>b</body></html>",
       "root body\ntext a in body\nelement title in body\nend title\ntext b in body\nend body\nend root\n"},
      {"text after body", "<html><body>a</body>late</html>", "root body\ntext a in body\nend body\nend root\n"},
      {"script text", "<html><body><script>code</script>after</body></html>",
       "root body\nelement script in body\nend script\ntext after in body\nend body\nend root\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Add(c.page);
    EXPECT_GT(Run(), 0);
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(doc_handler, ListNumbers) {
  // Covers one numbering rule after another: a negative start counts as 1, value="7" sets the
  // number and the next item goes on with 8, a ul starts again at 1, an unreadable start gives 1,
  // and an li outside a list is built as a plain element.
  Add("<html><body><ol start=\"-3\"><li>a</li><li value=\"7\">b</li><li>c</li></ol>"
      "<ul><li>d</li></ul><ol start=\"x\"><li>e</li></ol><li>free</li></body></html>");
  EXPECT_GT(Run(), 0);
  std::string items;
  for (const std::string& c : Log().calls) {
    // rfind with position 0 looks at the beginning of the string alone, so this is a test for a
    // prefix.
    if (c.rfind("item", 0) == 0 || c.rfind("element li", 0) == 0) items += c + ";";
  }
  EXPECT_EQ(items, "item 1 li;item 7 li;item 8 li;item 1 li;item 1 li;element li in body;");
}

TEST_F(doc_handler, ImageSizesHoldTheOpenWalk) {
  struct Case {
    const char* attributes;
    bool holds;
  };
  // The open walk goes on without the image just when both sizes are given and neither is
  // negative. A height of 0 counts as given, while -1 is the same as no size.
  const Case cases[] = {{"", true}, {" width=\"10\"", true}, {" width=\"10\" height=\"0\"", false},
                        {" width=\"-1\" height=\"5\"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    TearDown();
    SetUp();
    Frame().imagesNotDone = {500};
    Add(std::string("<html><body><img src=\"a.png\"") + c.attributes + "></body></html>");
    // Four steps are enough for this small page without a budget, so a Run that does not complete
    // within them means that the walk was held.
    EXPECT_EQ(Run(4) > 0, !c.holds);
  }
}

// A basefont colour inside head is kept on the walk; outside head, or without a colour, it is not.
TEST_F(doc_handler, HeadBasefontColour) {
  struct Case {
    const char* markup;
    uint32_t color;
  };
  // The colour #102030 is stored with ff in the top byte, giving 0xff102030; 0 stands for no
  // colour kept.
  const Case cases[] = {{"<head><basefont color=\"#102030\"></head><body>x</body>", 0xff102030u},
                        {"<head><basefont color=\"\"></head><body>x</body>", 0u},
                        {"<head></head><body><basefont color=\"#102030\">x</body>", 0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    TearDown();
    SetUp();
    Add(std::string("<html>") + c.markup + "</html>");
    EXPECT_GT(Run(), 0);
    EXPECT_EQ(observer_.normalWalk.headFontColor, c.color);
  }
}

TEST_F(doc_handler, LoadingSheetHoldsTheWalkAtItsEnd) {
  Add("<html><head><style>p{}</style></head><body>x</body></html>");
  const ArenaHandle style = FindElement("style");
  // Slot 1 of a style element holds its sheet. The 77 is put there by hand so that the fake's
  // sheetLoading has a handle to answer for.
  Hdoc_SetSlot(T(), style, 1, 77);
  Frame().sheetsLoading = {77};
  EXPECT_EQ(Run(3), -1);
  // The walk has passed the text inside the style but cannot leave the element, so the hold is at
  // its end and not at its start. The body comes later in the tree and has no boxes yet.
  EXPECT_EQ(observer_.normalWalk.openedNode, Tree_GetNode(T(), style)->firstChild);
  EXPECT_EQ(Calls(), "");
  Frame().sheetsLoading.clear();
  EXPECT_GT(Run(), 0);
  EXPECT_EQ(Calls(), "root body\ntext x in body\nend body\nend root\n");
}

TEST_F(doc_handler, FramesetDocumentsSkipElementsWithoutTheTrait) {
  Add("<html><frameset><p>no</p></frameset></html>");
  EXPECT_GT(Run(), 0);
  EXPECT_TRUE(observer_.flags & DOC_OBSERVER_FRAMESET);
  EXPECT_EQ(Calls().find("element p"), std::string::npos) << Calls();
  EXPECT_EQ(Calls().find("text"), std::string::npos) << Calls();
}

TEST_F(doc_handler, NoGeneratedContentOnReplacedElements) {
  for (const char* name : {"img", "input", "object"}) {
    SCOPED_TRACE(name);
    // The layout table has no buildGenerated, so the answer 1 is a success with nothing built. A
    // failure here would fail the step for such an element.
    const ElementTypeRecord* record = Doc_FindElementRecord(name, static_cast<int32_t>(std::strlen(name)));
    EXPECT_EQ(Elem_BuildGeneratedContent(&observer_, 8, nullptr, 0, Doc_ElementId(record), 9), 1);
  }
}

// ---- Loads ----

TEST_F(doc_handler, ObjectFallbackLoadsOnlyImages) {
  Frame().plugins = {"application/x-test"};
  // The outer object is shown by its plug-in, so what it contains is fallback: neither the inner
  // object nor the embed starts a load, and just the image is fetched, marked as fallback.
  Add("<html><body><object type=\"application/x-test\" data=\"p.bin\">"
      "<object type=\"application/x-test\" data=\"inner.bin\"></object><embed src=\"e.bin\"><img src=\"i.png\">"
      "</object></body></html>");
  EXPECT_GT(Run(), 0);
  EXPECT_EQ(Frame().loads, (std::vector<std::string>{"plugin p.bin", "image i.png fallback"}));
  // The nested embed got its record, but no load.
  EXPECT_NE(Hdoc_GetSlot(T(), FindElement("embed"), 1), 0u);
  // For an object, slot 1 holds the kind of content chosen and not a record, hence the cast of the
  // constant.
  EXPECT_EQ(Hdoc_GetSlot(T(), FindElement("object", 1), 1), static_cast<ArenaHandle>(HDOC_OBJECT_NONE));
}

// Addresses are handed to their loads whole, however long: a data: image or a plug-in address of
// some kilobytes must not be cut into another address.
TEST_F(doc_handler, LongAddressesLoadWhole) {
  Frame().plugins = {"application/x-test"};
  // Both addresses run to thousands of characters, and the whole strings are compared, so a copy
  // through a shorter buffer would show as a different load.
  const std::string image = "data:image/png;base64," + std::string(3000, 'A');
  const std::string data = std::string(2500, 'p') + ".bin";
  Add("<html><body><img src=\"" + image + "\"><object type=\"application/x-test\" data=\"" + data +
      "\"></object></body></html>");
  EXPECT_GT(Run(), 0);
  EXPECT_EQ(Frame().loads, (std::vector<std::string>{"image " + image, "plugin " + data}));
}

TEST_F(doc_handler, CanvasSizes) {
  struct Case {
    const char* attributes;
    const char* load;
  };
  // Width and height fall back separately: with width -5 and height 20 the width becomes 300 and
  // the 20 stays. A percentage is not taken as a length either.
  const Case cases[] = {{"", "canvas 300x150"},
                        {" width=\"-5\" height=\"20\"", "canvas 300x20"},
                        {" width=\"50%\"", "canvas 300x150"},
                        {" width=\"64\" height=\"32\"", "canvas 64x32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    TearDown();
    SetUp();
    Frame().modeFlags = HSTY_FRAME_CANVAS_SIZES;
    Add(std::string("<html><body><canvas") + c.attributes + "><img src=\"f.png\"></canvas></body></html>");
    EXPECT_GT(Run(), 0);
    // The canvas shows its own content: the image inside loads as fallback.
    EXPECT_EQ(Frame().loads, (std::vector<std::string>{c.load, "image f.png fallback"}));
  }
}

TEST_F(doc_handler, EmbedHiddenValues) {
  struct Case {
    const char* attributes;
    int32_t hidden;
  };
  // The attribute without a value hides the embed, and so does "true" in capitals; "no" does not.
  const Case cases[] = {{"", 0}, {" hidden", 1}, {" hidden=\"TRUE\"", 1}, {" hidden=\"no\"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    TearDown();
    SetUp();
    Add(std::string("<html><body><embed src=\"e.bin\"") + c.attributes + "></body></html>");
    EXPECT_GT(Run(), 0);
    EXPECT_NE(Calls().find("embed 500 hidden " + std::to_string(c.hidden)), std::string::npos) << Calls();
  }
  // A frame that refuses plug-ins builds the embed as a plain element.
  TearDown();
  SetUp();
  // With this mode the handler does not reach buildEmbed at all, so the log has an ordinary
  // element line and no record number.
  Frame().modeFlags = HSTY_FRAME_PLUGINS_OFF;
  Add("<html><body><embed src=\"e.bin\"></body></html>");
  EXPECT_GT(Run(), 0);
  EXPECT_NE(Calls().find("element embed in body"), std::string::npos) << Calls();
}

TEST_F(doc_handler, ParamListsStayWithTheirObject) {
  Add("<html><body><object data=\"d\" id=\"o\"><param name=\"a\" value=\"1\">"
      "<object><param name=\"inner\" value=\"2\"></object><div><param name=\"b\"></div></object></body></html>");
  const ArenaHandle object = FindElement("object");
  PluginParams params{};
  // The pair of collecting calls runs twice. The first round counts while there is no storage,
  // AllocParams makes room for that count, and the second round fills it in; both rounds must see
  // the same tree or the count would not fit.
  ASSERT_EQ(Elem_CollectParams(&params, T(), object, 1), 1);
  ASSERT_EQ(Elem_CollectParamElements(&params, T(), object), 1);
  ASSERT_EQ(Elem_AllocParams(&params), 1);
  Elem_CollectParams(&params, T(), object, 1);
  Elem_CollectParamElements(&params, T(), object);
  std::string pairs;
  for (int32_t i = 0; i < params.count; i++) {
    pairs += std::string(params.names[i]) + "=" + (params.values[i] ? params.values[i] : "(none)") + ";";
  }
  Elem_FreeParams(&params);
  // The object's attributes come first, with data renamed to src, then a PARAM entry that
  // separates them from the param elements. The param inside the div is found, the one in the
  // nested object is not, and b without a value has a null value pointer.
  EXPECT_EQ(pairs, "src=d;id=o;PARAM=(none);a=1;b=(none);");
}

// What an object shows: the type decides (an image type being one a decoder takes), a class id or
// the data address may name a plug-in, and the frame's refusals leave the fallback content. The
// document store learns that an image object or plug-in content was met.
struct ObjectFrame {
  // Counters are static because the slots using them cannot capture. Each question lowers a wait
  // counter, so 3 gives three waiting answers before the image shows. They are not part of
  // Frame(), so SetUp leaves them and the tests set them by hand.
  static inline int32_t imageWaits = 0;  // answers of "first bytes pending" before the image shows
  static inline int32_t pluginWaits = 0;
  static inline int32_t imageBroken = 0;
  static inline int32_t stateCalls = 0;
};
HdocFrameOps ObjectOps() {
  // Starts from a copy of kFrame and fills in four slots that are null there. The table is
  // returned by value, and the caller keeps it alive while it is installed.
  HdocFrameOps ops = kFrame;
  ops.objectDataType = [](FrameRecord*, const char* type, int32_t length, const char*, int32_t, int32_t* image) {
    const std::string t = type ? std::string(type, static_cast<size_t>(length)) : "";
    // The comma expression first marks the type as one a decoder takes and then answers 18. The
    // svg line below answers a known code but leaves the mark alone, which is what separates the
    // two cases in the table.
    if (t == "image/png") return *image = 1, 18;  // a decoder takes it
    if (t == "image/svg+xml") return 61;          // a known type no decoder takes
    if (t == "text/html") return 10;
    return -1;
  };
  ops.objectImageState = [](FrameRecord*, ArenaHandle) -> int32_t {
    ObjectFrame::stateCalls++;
    // A broken image is answered before the waits are looked at, so it does not use up a waiting
    // answer.
    if (ObjectFrame::imageBroken) return -1;
    return ObjectFrame::imageWaits-- > 0 ? 1 : 0;
  };
  ops.pluginForAddress = [](FrameRecord*, const char* data, int32_t length) -> int32_t {
    return std::string(data, static_cast<size_t>(length)).ends_with(".swf");
  };
  ops.pluginLoadPending = [](FrameRecord*, ArenaHandle) -> int32_t { return ObjectFrame::pluginWaits-- > 0; };
  return ops;
}

TEST_F(doc_handler, ObjectContentByTypeClassIdAndAddress) {
  struct Case {
    const char* name;
    const char* object;
    uint32_t modeFlags;
    int32_t kind;
    std::vector<std::string> loads;
    uint32_t storeFlags;
  };
  // Each object contains f.png, so the loads show the choice twice: the object's own load appears
  // or not, and " fallback" after f.png means that the object itself is shown. Store flags are set
  // for content that was met even where the frame refuses it, as in "no image objects".
  const std::vector<Case> cases = {
      {"image typed by its decoder", "type=\"image/png\" data=\"a.png\"", 0, HDOC_OBJECT_IMAGE,
       {"image a.png", "image f.png fallback"}, HDOC_STORE_IMAGE_OBJECT},
      {"an image type without a decoder", "type=\"image/svg+xml\" data=\"a.svg\"", 0, HDOC_OBJECT_NONE,
       {"image f.png"}, 0},
      {"no image objects", "type=\"image/png\" data=\"a.png\"", HSTY_FRAME_NO_IMAGE_OBJECTS, HDOC_OBJECT_NONE,
       {"image f.png"}, HDOC_STORE_IMAGE_OBJECT},
      {"no object data", "type=\"image/png\" data=\"a.png\"", HSTY_FRAME_NO_OBJECT_DATA, HDOC_OBJECT_NONE,
       {"image f.png"}, HDOC_STORE_IMAGE_OBJECT},
      {"HTML in a child frame", "type=\"text/html\" data=\"p.html\"", 0, HDOC_OBJECT_FRAME,
       {"image f.png fallback"}, 0},
      {"no embedded frames", "type=\"text/html\" data=\"p.html\"", HSTY_FRAME_NO_EMBEDDED_FRAMES,
       HDOC_OBJECT_NONE, {"image f.png"}, 0},
      {"class id over the type", "classid=\"clsid:x\" type=\"image/png\" data=\"a.bin\"", 0,
       HDOC_OBJECT_PLUGIN, {"plugin a.bin", "image f.png fallback"}, HDOC_STORE_PLUGIN_CONTENT},
      {"class id with plug-ins refused", "classid=\"clsid:x\" data=\"a.bin\"", HSTY_FRAME_PLUGINS_OFF,
       HDOC_OBJECT_NONE, {"image f.png"}, HDOC_STORE_PLUGIN_CONTENT},
      {"plug-in by the data address", "data=\"movie.swf\"", 0, HDOC_OBJECT_PLUGIN,
       {"plugin movie.swf", "image f.png fallback"}, HDOC_STORE_PLUGIN_CONTENT},
      {"unknown type, no plug-in", "type=\"x/unknown\" data=\"a.bin\"", 0, HDOC_OBJECT_NONE, {"image f.png"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const HdocFrameOps ops = ObjectOps();
    Hdoc_SetFrameOps(&ops);
    ObjectFrame::imageWaits = ObjectFrame::pluginWaits = ObjectFrame::imageBroken = 0;
    Frame().plugins = {"clsid:x"};
    Frame().modeFlags = c.modeFlags;
    Add(std::string("<html><body><object ") + c.object + "><img src=\"f.png\"></object></body></html>");
    EXPECT_GT(Run(), 0);
    EXPECT_EQ(Hdoc_GetSlot(T(), FindElement("object"), 1), static_cast<ArenaHandle>(c.kind));
    EXPECT_EQ(Frame().loads, c.loads);
    EXPECT_EQ(Frame().storeFlags & (HDOC_STORE_IMAGE_OBJECT | HDOC_STORE_PLUGIN_CONTENT), c.storeFlags);
    // The table is local to this round of the loop, so kFrame is put back before it goes out of
    // scope.
    Hdoc_SetFrameOps(&kFrame);
  }
}

// The load walk holds on an object while its image's (or plug-in data's) first bytes are awaited:
// entered again, the object starts no second load, and what follows it waits. An image that then
// cannot be shown leaves the fallback content.
TEST_F(doc_handler, ObjectWaitsForItsFirstBytes) {
  const HdocFrameOps ops = ObjectOps();
  Hdoc_SetFrameOps(&ops);
  // Three waiting answers are prepared and the loop below uses two of them, so the walk is still
  // held when the loads are checked and Run goes through the last.
  ObjectFrame::imageWaits = 3;
  ObjectFrame::stateCalls = 0;
  Add("<html><body><object type=\"image/png\" data=\"a.png\"><img src=\"in.png\"></object>"
      "<img src=\"after.png\"></body></html>");
  const ArenaHandle object = FindElement("object");
  // Stepped until the object has been asked about its image twice: the walk is held on it.
  for (int32_t n = 0; n < 100 && ObjectFrame::stateCalls < 2; n++) EXPECT_NE(handler_.update(&observer_), 1);
  EXPECT_EQ(ObjectFrame::stateCalls, 2);
  EXPECT_EQ(Frame().loads, (std::vector<std::string>{"image a.png"}));
  EXPECT_EQ(Doc_ActiveWalk(&observer_)->flags & BUILD_WALK_FALLBACK, 0u);  // not shown yet
  EXPECT_GT(Run(), 0);
  // The image behind the object is loaded last and without the suffix, so the walk went past the
  // object only after deciding what it shows.
  EXPECT_EQ(Frame().loads, (std::vector<std::string>{"image a.png", "image in.png fallback", "image after.png"}));
  EXPECT_EQ(Hdoc_GetSlot(T(), object, 1), static_cast<ArenaHandle>(HDOC_OBJECT_IMAGE));

  TearDown();
  SetUp();
  // SetUp has installed kFrame again, so the extended table has to be set anew after each restart.
  Hdoc_SetFrameOps(&ops);
  ObjectFrame::imageWaits = 0;
  ObjectFrame::imageBroken = 1;
  Add("<html><body><object type=\"image/png\" data=\"a.png\"><img src=\"in.png\"></object></body></html>");
  EXPECT_GT(Run(), 0);
  EXPECT_EQ(Hdoc_GetSlot(T(), FindElement("object"), 1), static_cast<ArenaHandle>(HDOC_OBJECT_NONE));
  // The broken image was asked for once. The object then counts as showing nothing, so the image
  // inside is ordinary content and its load has no suffix.
  EXPECT_EQ(Frame().loads, (std::vector<std::string>{"image a.png", "image in.png"}));

  TearDown();
  SetUp();
  Hdoc_SetFrameOps(&ops);
  ObjectFrame::imageBroken = 0;
  ObjectFrame::pluginWaits = 2;
  Add("<html><body><object data=\"movie.swf\"><embed src=\"e.bin\"></object></body></html>");
  const ArenaHandle plugin = FindElement("object");
  // Starts the object directly and uses up both waits. The Run after it enters the object a third
  // time, and the single entry in the loads shows that the record made by the first call was used
  // again.
  EXPECT_EQ(Elem_StartLoad(&observer_, plugin, nullptr), -2);
  EXPECT_EQ(Elem_StartLoad(&observer_, plugin, nullptr), -2);
  EXPECT_GT(Run(), 0);
  EXPECT_EQ(Frame().loads, (std::vector<std::string>{"plugin movie.swf"}));
  EXPECT_EQ(Hdoc_GetSlot(T(), plugin, 1), static_cast<ArenaHandle>(HDOC_OBJECT_PLUGIN));

  // Untyped data served as an image: the data is asked for once, its type awaited, then the
  // image's first bytes; neither wait asks for the data again.
  TearDown();
  SetUp();
  HdocFrameOps served = ops;
  static int32_t requests = 0;
  requests = 0;
  served.objectDataResponse = [](FrameRecord*, const char*, int32_t, ArenaHandle* record, int32_t* code,
                                 int32_t* image) -> int32_t {
    *code = -1;
    *image = 0;
    // A record of 0 marks a new request: it is counted, gets the handle 900 and is answered with
    // -2 for waiting. The next call brings 900 back, clears it and reports the type. A further
    // call would arrive with 0 and be counted, so requests staying at 1 shows that none was made.
    if (*record == 0) {
      requests++;
      *record = 900;
      return -2;
    }
    *record = 0;
    *code = 18;
    *image = 1;
    return 0;
  };
  Hdoc_SetFrameOps(&served);
  ObjectFrame::imageWaits = 2;
  Add("<html><body><object data=\"a\"><img src=\"in.png\"></object></body></html>");
  EXPECT_GT(Run(), 0);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(Frame().loads, (std::vector<std::string>{"image a", "image in.png fallback"}));
  EXPECT_EQ(Hdoc_GetSlot(T(), FindElement("object"), 1), static_cast<ArenaHandle>(HDOC_OBJECT_IMAGE));
  Hdoc_SetFrameOps(&kFrame);
}

// An applet marks plug-in content when a Java plug-in is registered, even in a frame that refuses
// plug-ins (whose applet then shows its fallback content).
TEST_F(doc_handler, AppletMarksPluginContent) {
  // In both modes the store flag must be set; the suffix on f.png alone shows whether the applet
  // or its fallback content was chosen.
  for (const uint32_t mode : {0u, static_cast<uint32_t>(HSTY_FRAME_PLUGINS_OFF)}) {
    TearDown();
    SetUp();
    Frame().plugins = {"application/x-java"};
    Frame().modeFlags = mode;
    Add("<html><body><applet code=\"A\"><img src=\"f.png\"></applet></body></html>");
    EXPECT_GT(Run(), 0);
    EXPECT_NE(Frame().storeFlags & HDOC_STORE_PLUGIN_CONTENT, 0u);
    EXPECT_EQ(Frame().loads, (std::vector<std::string>{mode ? "image f.png" : "image f.png fallback"}));
  }
}

TEST_F(doc_handler, PositiveLengths) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // 300 is the fallback passed in. Leading spaces and trailing letters are accepted, as " 7px"
  // gives 7, while zero, a negative number, a percentage and text without a number give the
  // fallback.
  const Case cases[] = {{"12", 12}, {" 7px", 7}, {"0", 300}, {"-4", 300}, {"40%", 300}, {"x", 300}, {"", 300}};
  for (const Case& c : cases) {
    int32_t out = 0;
    Elem_ParsePositiveLength(c.text, static_cast<int32_t>(std::strlen(c.text)), 300, &out);
    EXPECT_EQ(out, c.value) << c.text;
  }
}

}  // namespace

namespace {

struct ScriptCalls {
  int32_t added = 0, queued = 0;
  std::vector<int32_t> modes;
};
ScriptCalls& Scripts() {
  static ScriptCalls calls;
  return calls;
}
// Its address stands for both the script list and the entries. The hooks below do not read through
// either pointer.
int32_t g_scriptToken = 0;

const DocScriptHooks kScripts = {
    .addDocScriptList = [](DocScriptList*, uint32_t) { return ++Scripts().added, reinterpret_cast<DocScriptEntry*>(&g_scriptToken); },
    .checkDocScriptAllowed = nullptr,
    .checkScriptRun = nullptr,
    .getScriptEntryInfo = nullptr,
    .compileScriptText = nullptr,
    .isEntryDone = nullptr,
    .queueScriptCall =
        [](DocScriptList*, int32_t, DocScriptEntry*, DocScriptEntry*, DocScriptEntry** entry) {
          *entry = nullptr;
          // Counts the call and answers 0, leaving the caller's entry pointer null, so no script
          // comes back to be run.
          return ++Scripts().queued, 0;
        },
    .releaseEntry = nullptr,
    .runScriptEntry = nullptr,
    .runWriteLevel = nullptr,
    .setScriptEntryMode =
        [](DocScriptList*, DocScriptEntry*, int32_t mode, intptr_t) {
          // The mode is recorded in call order and handed back unchanged, so the vector shows how
          // the handler classed each script.
          Scripts().modes.push_back(mode);
          return mode;
        },
    .setScriptEntryLine = nullptr,
    .markScriptEntryDeferred = nullptr,
    .frameScriptStore = [](FrameRecord*) { return reinterpret_cast<DocScriptList*>(&g_scriptToken); },
    .frameScriptHost = nullptr,
    .mayFreeNode = nullptr,
    .isEntryHeld = nullptr,
    .releaseElementScript = nullptr,
    .runDeferredUrl = nullptr,
    .dropDeferredUrl = nullptr,
};

// A script is queued once even when the load walk enters it again (after a -2 of a later step).
TEST_F(doc_handler, ScriptsQueueOnceInDocumentOrder) {
  Scripts() = ScriptCalls();
  Doc_SetScriptHooks(&kScripts);
  Add("<html><body><script>a()</script><script type=\"text/x-other\">b</script></body></html>");
  const ArenaHandle first = FindElement("script");
  // The first script is started twice by hand before the walk, and the walk then enters it again.
  // The totals of 2 after Run are therefore one for each script.
  EXPECT_EQ(Elem_StartLoad(&observer_, first, nullptr), 0);
  EXPECT_EQ(Elem_StartLoad(&observer_, first, nullptr), 0);
  EXPECT_EQ(Scripts().queued, 1);
  EXPECT_GT(Run(), 0);
  EXPECT_EQ(Scripts().added, 2);
  EXPECT_EQ(Scripts().queued, 2);
  // The script of unknown type is added and queued like the other; just its mode 0 keeps it from
  // running.
  EXPECT_EQ(Scripts().modes, (std::vector<int32_t>{1, 0}));  // inline text; an unknown type is not run
  // SetUp and TearDown do not touch the script hooks, so the test takes its own table away again.
  Doc_SetScriptHooks(nullptr);
}

}  // namespace

namespace {

// Each allocation of the steps failed in turn: the step answers 3 and stays failed (or the
// document completes when the failure hit nothing that matters), the heap stays sound and the
// blocks come back.
TEST_F(doc_handler, AllocationFailuresFailTheStepCleanly) {
  const std::string page = "<html><head><style>p{}</style></head><body class=\"c\"><p id=\"x\">a<b>b</b></p>"
                           "<ol start=\"2\"><li>i</li></ol><img src=\"i\" width=\"1\" height=\"1\"></body></html>";
  Add(page);
  Mem_SetDebugFailAt(0, 0);
  // A failure position far beyond the number of allocations a page needs lets the run succeed
  // while they are counted. It is set after Add, as in the loop below, so the numbers refer to
  // allocations of the steps and not of building the tree.
  Mem_SetDebugFailAt(1 << 30, 0);  // counting only
  ASSERT_GT(Run(), 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_GT(calls, 0);
  int32_t failed = 0;
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(n);
    TearDown();
    int32_t freeBefore = 0, largest = 0;
    // Measured after TearDown, with no fixture alive, and compared at the same point after the
    // next TearDown. A block that a failed step did not give back makes the two figures differ.
    Mem_GetFreeStats(&freeBefore, &largest);
    SetUp();
    Add(page);
    Mem_SetDebugFailAt(n, 0);
    const int32_t result = Run();
    Mem_SetDebugFailAt(0, 0);
    // Rules out -1, so a failed allocation must not leave the document waiting without end: it
    // either completes or fails.
    ASSERT_TRUE(result == -3 || result > 0) << result;
    if (result == -3) {
      failed++;
      EXPECT_EQ(handler_.update(&observer_), 3);
    }
    TearDown();
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore);
    const char* reason = nullptr;
    // The free total alone could agree while block headers are damaged, so the heap's structure is
    // checked as well.
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
    // Restores the pairing: the next round begins with a TearDown, and after the last round the
    // test framework calls one itself.
    SetUp();
  }
  // Guards the test itself: if no round failed, the injected failures would not have reached the
  // handler's steps.
  EXPECT_GT(failed, 0);
}

}  // namespace

namespace {

// While the document arrives the layers are laid out at most once a second: every pass of the
// walks reaches phase 4, but only the first within the second lays out.
TEST_F(doc_handler, IntermediateLayoutAtMostOnceASecond) {
  // With budget 0 the page takes many steps and so many passes that could lay out. The expected
  // single layout relies on the whole run fitting within one second.
  Frame().budget = 0;
  Add("<html><body><p>a</p><p>b</p><p>c</p><p>d</p></body></html>");
  ASSERT_GT(Run(), 0);
  EXPECT_EQ(Log().intermediate, 1);
  EXPECT_EQ(Log().relayouts, 1);  // the build walk leaving the root
}

}  // namespace
