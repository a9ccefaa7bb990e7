// A document handler over a hand-built tree with recording fakes of the layout, the record layout
// and the form model, for the tests of form, control, label, map and table records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "markup/html/doc_record.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "style/css_parser.h"
#include "style/html_doc_forms.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_internal.h"
#include "style/tests/fake_host.h"

namespace records {

// Turns a short markup string into a document tree, runs a real handler over it, and gathers what
// the handler asks of its four operation tables in one shared Fakes value. SetUp installs the
// tables and attaches the handler; a test then calls Page, which builds the tree through Add and
// steps the handler to its end. The table entries write into F() under handles worked out from the
// document node or counted up from fixed bases, and the test reads them back with Find, Control
// and the maps. That state outlives a single test, so SetUp has to reset it first. Table entries
// left null have no fake behind them.
inline std::string Text(const char* text, int32_t length) {
  // A null pointer becomes "-" while an empty text stays "", so a test can tell an absent
  // attribute from an empty one. The bytes need no terminator, but the length must not be negative
  // when the pointer is set.
  return text ? std::string(text, static_cast<size_t>(length)) : std::string("-");
}
inline std::string Text(const FormText& t) { return Text(t.text, t.length); }
// Atom 0 reads as "-", the same mark that Text gives for a null pointer, so a missing action or
// target is compared like a missing name.
inline std::string AtomString(Atom atom) { return atom ? std::string(Atom_Text(atom), Atom_Length(atom)) : "-"; }

// What the fakes saw. Layout nodes are the document nodes plus 100000, items layout nodes plus
// 50000, forms 700 on and controls 1000 on.
struct FakeForm {
  // newForm fills this struct by position, so the order of these strings and of the numbers below
  // must match its initialiser list. The strings are copies and outlive the description they came
  // from.
  std::string action, target, name, id, accept;
  int32_t charset, method, encoding;
};
struct FakeControl {
  int32_t kind;
  ArenaHandle form, before, select, group, element;
  // defaultValue is written by setDefaultValue alone; the other texts come from CopyInto.
  std::string name, value, label, text, inputMode, defaultValue;
  int32_t size, maxLength, tabIndex, checked, selected, disabled, multiple, rows, cols, optionIndex, required;
  uint32_t flags;
  // Together with inserts this is a count and not a yes or no, so a test can notice an operation
  // that ran twice. CopyInto leaves both alone.
  int32_t resets;
  int32_t inserts;
};
struct FakeItem {
  // setItemFlags ors into this, so bits from several calls add up, whereas the numbers below keep
  // the last value set.
  uint32_t flags = 0;
  int32_t shortcut = 0, pseudo = 0, tabIndex = 0;
  bool label = false;
  std::string forId;
  // The first control offered to the item; 0 means none yet, and adoptControl refuses another once
  // this is set.
  ArenaHandle adopted = 0;
  std::vector<int32_t> records;
};
struct FakeArea {
  // Filled by position in addMapArea, so the member order matters. A shape or coords attribute
  // that is absent reads as "-".
  std::string shape, coords;
  int32_t hasHref, noHref;
  ArenaHandle element;
};
struct Fakes {
  // An ordered log of part builds and radio checks. The other operations leave their traces in the
  // maps and counters below.
  std::vector<std::string> calls;
  std::map<ArenaHandle, FakeForm> forms;
  std::map<ArenaHandle, FakeControl> controls;
  std::map<ArenaHandle, FakeItem> items;
  std::map<std::string, std::vector<FakeArea>> maps;
  std::map<ArenaHandle, uint32_t> rowFlags;
  std::map<ArenaHandle, HdocPartRecords> parts;  // by layout node, records copied below
  std::map<ArenaHandle, HdocTableRecord> tables;
  std::map<ArenaHandle, HdocCellRecord> cells;
  std::map<ArenaHandle, HdocColumnRecord> columns;
  std::map<ArenaHandle, int32_t> controlBoxes;  // layout node -> box kind
  std::vector<ArenaHandle> largeImages;         // layout nodes whose image counts as large
  // SetUp replaces the whole struct, so numbering starts again for each test and the first form is
  // 700 and the first control 1000 whatever ran before.
  ArenaHandle nextForm = 700, nextControl = 1000;
  int32_t mapBindings = 0;
  int32_t tabCount = 0;
  // The default 0 matches no form made here, since their handles start at 700.
  int32_t formsCurrent = 0;  // a form that the form store marks current
  HdocFrameFacts facts{};
  // The fakes hand out the addresses of these two words, so bits the handler sets through the
  // pointers can be read here.
  uint32_t layoutFlags = 0, storeFlags = 0;
};
inline Fakes& F() {
  // The static inside an inline function is one object for the whole program. It lets the lambdas
  // in the tables, which can capture nothing, reach the state without a context argument.
  static Fakes fakes;
  return fakes;
}

// A fixed offset gives each document node a distinct handle that a test can work out for itself:
// node 12 has layout node 100012, and its item is 150012. Use it to look up parts, cells or
// controlBoxes.
inline ArenaHandle Made(intptr_t documentNode) { return static_cast<ArenaHandle>(documentNode) + 100000; }

inline const HdocLayoutOps& FakeLayout() {
  // Lambdas without captures convert to the plain function pointers the table holds. Designated
  // initialisers have to follow the order in which the struct declares its members, so a new entry
  // must go in its declared place.
  static const HdocLayoutOps ops = {
      .rootElementNode = [](LayoutContext*) -> ArenaHandle { return 1; },
      .flags = [](LayoutContext*) -> uint32_t* { return &F().layoutFlags; },
      .buildRootBoxes =
          [](LayoutContext*, intptr_t node, ArenaHandle, ArenaHandle, ArenaHandle* out) {
            *out = Made(node);
            return 1;
          },
      .buildElement =
          [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t node, ArenaHandle, ArenaHandle* out) {
            *out = Made(node);
            return 1;
          },
      .buildListItem = nullptr,
      .buildAsBlock = nullptr,
      .buildAsInline = nullptr,
      .buildGenerated = nullptr,
      .buildText =
          [](LayoutContext*, ArenaHandle, const HdocInsertHint*, int32_t, int32_t, int32_t, ArenaHandle* text) {
            *text = 7;
            // Each text gets the same handle 7, so these fakes cannot tell one text from another.
            return 1;
          },
      .buildLineBreak = nullptr,
      .buildWordBreak = nullptr,
      .buildImage =
          [](LayoutContext*, ArenaHandle, const HdocInsertHint*, ArenaHandle, ArenaHandle, ArenaHandle* out) {
            *out = 4;
            // Images likewise share the handle 4.
            return 1;
          },
      .buildCanvas = nullptr,
      .buildEmbed = nullptr,
      .addReplaced = nullptr,
      .buildObject = nullptr,
      .buildPluginBoxes = nullptr,
      .endElement = [](LayoutContext*, const HdocInsertHint*, ArenaHandle) { return 1; },
      .formatKind = nullptr,
      .markBlock = nullptr,
      .markNode = nullptr,
      .setBackgroundBox = nullptr,
      .backgroundColor = nullptr,
      .relayout = [](LayoutContext*) { return 1; },
      .layoutPositioned = [](LayoutContext*, int32_t) { return 1; },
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
  return ops;
}

inline const HdocRecordLayoutOps& FakeRecordLayout() {
  static const HdocRecordLayoutOps ops = {
      .buildPart =
          [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t node, ArenaHandle, const HdocPartRecords* r,
             ArenaHandle* out) {
            *out = Made(node);
            Fakes& f = F();
            // This copies just the pointers inside the record. What they point at belongs to the
            // caller and is copied by the next lines, so read tables, cells and columns and do not
            // follow the pointers kept here.
            f.parts[*out] = *r;
            // A part carries just the records that apply to it; a null pointer leaves the matching
            // map without an entry, which is also how formatKind tells cells from other nodes.
            if (r->table) f.tables[*out] = *r->table;
            if (r->cell) f.cells[*out] = *r->cell;
            if (r->column) f.columns[*out] = *r->column;
            // Groups share the map with single columns. Their keys differ because each comes from
            // its own document node; if one part carried both records, the group would replace the
            // column.
            if (r->columnGroup) f.columns[*out] = *r->columnGroup;
            f.calls.push_back("part " + std::to_string(r->part));
            return 1;
          },
      .buildControl =
          [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t node, ArenaHandle, int32_t kind, ArenaHandle,
             ArenaHandle* out) {
            *out = Made(node);
            // The kind of box the layout was asked for, kept apart from FakeControl::kind, which
            // is what the form model was told. A test can compare the two.
            F().controlBoxes[*out] = kind;
            return 1;
          },
      .fillOption = [](LayoutContext*, ArenaHandle, ArenaHandle) { return 1; },
      .formatKind = [](LayoutContext*, ArenaHandle node) -> int32_t { return F().cells.count(node) ? 22 : 6; },
      .setRowFlags = [](LayoutContext*, ArenaHandle cell, uint32_t flags) { F().rowFlags[cell] = flags; },
      .imageIsLarge =
          [](LayoutContext*, ArenaHandle node) -> int32_t {
            // The list is empty unless a test fills it, so an image counts as small by default.
            // The entries are layout nodes, as Made gives them.
            for (ArenaHandle n : F().largeImages) {
              if (n == node) return 1;
            }
            return 0;
          },
  };
  return ops;
}

// Shared by newControl and setControlInfo, so a later call replaces the earlier picture of the
// control. The texts become strings of their own because the pointers in info need not hold after
// the call. The flags, defaultValue, resets and inserts are not touched and survive an update.
inline void CopyInto(FakeControl& c, const ControlInfo* info) {
  c.kind = info->kind;
  c.form = info->form;
  c.before = info->before;
  c.select = info->select;
  c.group = info->group;
  c.element = info->element;
  c.name = Text(info->name);
  c.value = Text(info->value);
  c.label = Text(info->label);
  c.text = Text(info->text);
  c.inputMode = Text(info->inputMode);
  c.size = info->size;
  c.maxLength = info->maxLength;
  c.tabIndex = info->tabIndex;
  c.checked = info->checked;
  c.selected = info->selected;
  c.disabled = info->disabled;
  c.multiple = info->multiple;
  c.rows = info->rows;
  c.cols = info->cols;
  c.optionIndex = info->optionIndex;
  c.required = info->required;
}

inline const HdocFormOps& FakeForms() {
  static const HdocFormOps ops = {
      .resolveUrl =
          [](FrameRecord*, const char* text, int32_t length, Atom* out) -> int32_t {
            // The base is simply put in front, with no real resolution: a.cgi gains the prefix,
            // and an address that is already absolute would gain it too. The text must not be
            // null, since a string is built from it.
            const std::string url = "http://host/dir/" + std::string(text, static_cast<size_t>(length));
            *out = Atom_Intern(url.data(), static_cast<int32_t>(url.size()), 0);
            // Atom 0 means that interning failed. Success is 0 here, unlike the builders, which
            // answer 1.
            return *out ? 0 : -6;
          },
      .defaultTarget = [](FrameRecord*) -> Atom { return Atom_InternCStr("_self"); },
      .newForm =
          [](FrameRecord*, const FormDescription* d) -> ArenaHandle {
            Fakes& f = F();
            const ArenaHandle h = f.nextForm++;
            // The strings are taken now, while the description and the blocks it points into are
            // still in place.
            f.forms[h] = FakeForm{AtomString(d->action), AtomString(d->target), Text(d->name), Text(d->id),
                                  Text(d->accept),       d->charset,           d->method,     d->encoding};
            return h;
          },
      .initControlState =
          [](ControlInfo* info, ArenaHandle element, int32_t charset) {
            // Clearing the whole block first means just the fields with a non-zero start need a
            // line below. Anything set in info before this call is lost, so the caller fills it in
            // afterwards.
            std::memset(info, 0, sizeof *info);
            info->element = element;
            info->charset = charset;
            info->textColour = 0xff000000;
            info->maxLength = -1;
            // 0 is the index of a first option, as nextOptionIndex shows, so having no index needs
            // a value of its own.
            info->optionIndex = -1;
            info->direction = 83;
            info->bidi = 99;
          },
      .newControl =
          [](FrameRecord*, const ControlInfo* info) -> ArenaHandle {
            Fakes& f = F();
            const ArenaHandle h = f.nextControl++;
            // Indexing the map creates a value-initialised FakeControl, so flags, resets and
            // inserts begin at 0 although the struct gives them no initialisers.
            CopyInto(f.controls[h], info);
            return h;
          },
      .setControlInfo = [](FrameRecord*, ArenaHandle control, const ControlInfo* info) { CopyInto(F().controls[control], info); },
      .insertControl =
          [](FrameRecord*, ArenaHandle control, const ControlInfo*, int32_t) {
            F().controls[control].inserts++;
            return 1;
          },
      .resetControl =
          [](FrameRecord*, ArenaHandle control) {
            F().controls[control].resets++;
            return 1;
          },
      .checkRadio = [](FrameRecord*, ArenaHandle control) { F().calls.push_back("check " + std::to_string(control)); },
      .controlForm = [](FrameRecord*, ArenaHandle control) -> ArenaHandle { return F().controls[control].form; },
      .controlFlags = [](FrameRecord*, ArenaHandle control) -> uint32_t* { return &F().controls[control].flags; },
      .formIsCurrent = [](FrameRecord*, ArenaHandle form) -> int32_t { return F().formsCurrent == static_cast<int32_t>(form); },
      .setDefaultValue =
          [](FrameRecord*, ArenaHandle control, const char* text, int32_t length) {
            // Null text stores "-", while a control that was not given a default value keeps "",
            // so the two cases can be told apart.
            F().controls[control].defaultValue = Text(text, length);
            return 1;
          },
      .completeOptions = [](FrameRecord*, ArenaHandle) { return 1; },
      .nextOptionIndex =
          [](FrameRecord*, ArenaHandle, ArenaHandle previous) -> int32_t {
            // Without a previous option the count starts at 0; otherwise it goes on from the index
            // the previous control was stored with, so 4 gives 5. A previous control still at -1
            // gives 0.
            return previous ? F().controls[previous].optionIndex + 1 : 0;
          },
      .setPendingOption = nullptr,
      .textAreaSize =
          [](FrameRecord*, int32_t* cols, int32_t* rows) {
            *cols = 24;
            *rows = 3;
          },
      .resetsTouchedControls = nullptr,
      .setImageControl = nullptr,
      .ensureItem =
          [](FrameRecord*, LayoutContext*, ArenaHandle node, ArenaHandle) -> ArenaHandle {
            // The bare lookup is the whole effect: it creates the item the first time and leaves
            // an existing one as it is, so asking again for the same node loses nothing.
            F().items[node + 50000];
            return node + 50000;
          },
      .setItemFlags = [](FrameRecord*, ArenaHandle item, uint32_t flags) { F().items[item].flags |= flags; },
      .setItemShortcut = [](FrameRecord*, ArenaHandle item, int32_t key) { F().items[item].shortcut = key; },
      .setItemTabIndex = [](FrameRecord*, ArenaHandle item, int32_t tab) { F().items[item].tabIndex = tab; },
      .setItemPseudoMask = [](FrameRecord*, ArenaHandle item, int32_t mask) { F().items[item].pseudo = mask; },
      .setItemText = nullptr,
      .hasItemRecord =
          [](FrameRecord*, ArenaHandle item, int32_t kind) -> int32_t {
            for (int32_t k : F().items[item].records) {
              if (k == kind) return 1;
            }
            return 0;
          },
      .addItemRecord =
          [](FrameRecord*, ArenaHandle item, int32_t kind, ArenaHandle) {
            // Nothing checks for a kind that is already there, so a caller that does not ask
            // hasItemRecord first shows up as a doubled entry.
            F().items[item].records.push_back(kind);
            return 1;
          },
      .countTabIndex = [](FrameRecord*) { return ++F().tabCount; },
      .labelRecord = [](FrameRecord*, ArenaHandle item) -> int32_t { return F().items[item].label ? 1 : -1; },
      .attachLabel =
          [](FrameRecord*, ArenaHandle item, const char* forId, int32_t length) {
            FakeItem& i = F().items[item];
            // From here on labelRecord answers 1 for this item instead of -1.
            i.label = true;
            // A label without a target stores "" here and not the usual "-", so a test for a label
            // that wraps its control compares with the empty string.
            i.forId = forId ? Text(forId, length) : "";
            return 1;
          },
      .adoptControl =
          [](FrameRecord*, ArenaHandle item, ArenaHandle control) -> int32_t {
            FakeItem& i = F().items[item];
            // The first control wins. A second gets 0 and leaves no trace, so the caller must be
            // ready for a refusal.
            if (i.adopted) return 0;
            i.adopted = control;
            return 1;
          },
      .registerMap =
          [](FrameRecord*, const char* name, int32_t length, ArenaHandle) -> ArenaHandle {
            // Indexing by name creates the entry at once, so a map that has no areas can still be
            // seen by a test.
            F().maps[Text(name, length)];
            return static_cast<ArenaHandle>(F().maps.size());
          },
      .clearMapAreas =
          [](FrameRecord*, ArenaHandle map) {
            auto it = F().maps.begin();
            std::advance(it, map - 1);
            it->second.clear();
          },
      .addMapArea =
          [](FrameRecord*, ArenaHandle map, const MapAreaInfo* a) {
            auto it = F().maps.begin();
            std::advance(it, map - 1);
            it->second.push_back(FakeArea{Text(a->shape, a->shapeLength), Text(a->coords, a->coordsLength), a->hasHref,
                                          a->noHref, a->element});
            return 1;
          },
      .resolveMapBindings = [](FrameRecord*) { return ++F().mapBindings, 1; },
  };
  return ops;
}

inline const HdocFrameOps& FakeFrame() {
  static const HdocFrameOps ops = {
      .describe =
          [](FrameRecord*, HdocFrameFacts* out) {
            *out = F().facts;
            // Set after the copy above, which would otherwise overwrite it with whatever pointer
            // the facts hold.
            out->storeFlags = &F().storeFlags;
          },
      .pendingResources = nullptr,
      .blockingSheets = nullptr,
      .sheetLoading = nullptr,
      .imageDone = nullptr,
      .markerImage = nullptr,
      .resourceDone = nullptr,
      .documentComplete = nullptr,
      .applyMeta = nullptr,
      .feedSheet = nullptr,
      .startImageLoad = nullptr,
      .makePluginRecord = nullptr,
      .startPluginLoad = nullptr,
      .pluginRegistered = nullptr,
      .startScriptLoad = nullptr,
      .makeCanvas = nullptr,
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
  return ops;
}

// The fixture: a document tree from a tiny markup reader (well-formed tags, quoted attributes,
// valueless attributes, void elements) and the handler attached with the fakes.
class RecordTest : public ::testing::Test {
 protected:
  // Builds from the bottom up: vocabulary, tree, parser, style store, operation tables, and the
  // handler last. A failed ASSERT leaves SetUp at once, and the test body is then skipped.
  void SetUp() override {
    // Every allocation moves the blocks, so a pointer kept across one shows at once.
    Mem_SetDebugMoveAll(1);
    // The fakes are shared by the whole program, so without this the records of the previous test
    // would still be there.
    F() = Fakes();
    F().facts.budget = -1;
    registry_ = VocabRegistry{};
    Doc_InitVocabRegistry(&registry_);
    // Add looks up each tag and attribute by name and expects a record for it, so both
    // vocabularies must be registered before a test adds markup.
    ASSERT_EQ(Doc_RegisterHtmlVocab(&registry_, nullptr), 1);
    ASSERT_EQ(Doc_RegisterHtmlAttrVocab(&registry_, nullptr), 1);
    Doc_InitTextRef(&context_, &registry_);
    record_ = DocumentRecord{};
    Doc_SetTreeContext(&record_.tree, &context_);
    ASSERT_EQ(Doc_InitDocTree(&record_.tree, Elem_NodeDataSize), 1);
    Doc_SetTreeCharset(&record_.tree, CHARSET_UTF_8);
    settings_ = CssSettings{};
    cssDoc_ = CssDocContext{};
    parser_ = CssParser{};
    styles_ = StyleStore{};
    Css_InitSettings(&settings_, nullptr);
    cssDoc_.schemes = Fake_HostSchemes();
    ASSERT_EQ(Css_InitParser(&parser_, &settings_, &cssDoc_), 1);
    ASSERT_EQ(Css_ParseSheet(&parser_), 1);
    // The store is given the parser's address, so the parser comes first; TearDown frees the two
    // in the opposite order.
    ASSERT_EQ(Sty_InitStore(&styles_, &parser_, &STYLE_BUILTIN_DEFAULTS), 1);
    // The handler gets at the styles and the parser through describe, which copies these facts, so
    // they are filled in before the handler is attached.
    F().facts.styles = &styles_;
    F().facts.parser = &parser_;
    // The tables are installed for the whole process and not for one handler, which is why
    // TearDown takes them out again.
    Hdoc_SetLayoutOps(&FakeLayout());
    Hdoc_SetRecordLayoutOps(&FakeRecordLayout());
    Hdoc_SetFormOps(&FakeForms());
    Hdoc_SetFrameOps(&FakeFrame());
    Hdoc_InitHandler(&handler_, nullptr);
    observer_ = DocObserver{};
    observer_.handler = &handler_;
    observer_.record = &record_;
    observer_.tree = &record_.tree;
    observer_.frame = reinterpret_cast<FrameRecord*>(&token_);
    observer_.layout = reinterpret_cast<LayoutContext*>(&token_);
    ASSERT_EQ(handler_.attach(&observer_, &handler_, &record_, observer_.frame), 1);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an ASSERT stopped SetUp, so the handler may not have been
    // set. Dropping comes first, while the tables, the store and the tree it was attached to still
    // exist.
    if (observer_.handler) observer_.handler->drop(&observer_, 0);
    Hdoc_SetLayoutOps(nullptr);
    Hdoc_SetRecordLayoutOps(nullptr);
    Hdoc_SetFormOps(nullptr);
    Hdoc_SetFrameOps(nullptr);
    Sty_FreeStore(&styles_);
    Css_FreeParser(&parser_);
    Css_FreeStringPair(&settings_);
    Doc_FreeDocTree(&record_.tree);
    // A process-wide switch, turned off so that it does not slow or disturb tests outside this
    // fixture.
    Mem_SetDebugMoveAll(0);
  }
  DocTree* T() { return &record_.tree; }

  // Appends the markup under the node (the tree's root for 0).
  void Add(const std::string& markup, ArenaHandle under = 0) {
    // The stack of open elements; its back is the parent of whatever comes next. For a p holding
    // the text a, a br and the text b, the p is pushed, the br is not, and so b lands under the p
    // again.
    std::vector<ArenaHandle> open = {under ? under : T()->root};
    for (size_t i = 0; i < markup.size();) {
      if (markup[i] != '<') {
        const size_t end = markup.find('<', i);
        // When no further tag follows, end is npos and the length is larger than what is left,
        // which substr cuts down to the rest of the markup.
        const std::string text = markup.substr(i, end - i);
        EXPECT_NE(Doc_AppendText(T(), open.back(), text.data(), static_cast<int32_t>(text.size()), TEXT_POOL_PRE, -1), 0u);
        i = end == std::string::npos ? markup.size() : end;
        continue;
      }
      // The tag ends at the first closing bracket, even one inside quotes, so an attribute value
      // must not contain that character.
      const size_t close = markup.find('>', i);
      std::string tag = markup.substr(i + 1, close - i - 1);
      i = close + 1;
      if (tag[0] == '/') {
        // The name is not compared with the open element, so a misplaced end tag closes the wrong
        // one without a message.
        open.pop_back();
        continue;
      }
      const bool selfClosing = tag.back() == '/';
      // The slash is taken off before the name and attributes are cut out, or it would end up as
      // part of one of them.
      if (selfClosing) tag.pop_back();
      const size_t space = tag.find(' ');
      const std::string name = tag.substr(0, space);
      ArenaHandle chunk = 0;
      std::vector<std::pair<std::string, std::string>> attributes;
      // Runs parallel to attributes. It keeps a bare attribute, passed on as null, apart from one
      // written with an empty value, passed on as a pointer with length 0.
      std::vector<bool> valueless;
      for (size_t at = space; at != std::string::npos && at < tag.size();) {
        while (at < tag.size() && tag[at] == ' ') at++;
        if (at >= tag.size()) break;
        const size_t eq = tag.find_first_of("= ", at);
        const std::string attr = tag.substr(at, eq - at);
        if (eq == std::string::npos || tag[eq] == ' ') {
          attributes.push_back({attr, ""});
          valueless.push_back(true);
          // When the bare attribute was the last thing in the tag, eq is npos and the loop
          // condition ends the scan.
          at = eq;
          continue;
        }
        // Two characters are skipped, the equals sign and the opening quote. With the equals sign
        // at 6 and a one-letter value, the value starts at 8, the closing quote is at 9, and the
        // length is 9 - 6 - 2 = 1.
        const size_t endQuote = tag.find('"', eq + 2);
        attributes.push_back({attr, tag.substr(eq + 2, endQuote - eq - 2)});
        valueless.push_back(false);
        at = endQuote + 1;
      }
      if (!attributes.empty()) {
        // The chunk is made for the exact number of attributes, so they have to be collected
        // before it is allocated. It is held as a handle because later allocations move the
        // blocks.
        chunk = Doc_NewAttrChunk(T(), static_cast<int32_t>(attributes.size()));
        for (size_t a = 0; a < attributes.size(); a++) {
          const AttrTypeRecord* record =
              Doc_FindAttrRecord(attributes[a].first.data(), static_cast<int32_t>(attributes[a].first.size()));
          EXPECT_NE(record, nullptr) << attributes[a].first;
          EXPECT_EQ(Doc_AddHtmlAttrEntry(chunk, T(), record, valueless[a] ? nullptr : attributes[a].second.data(),
                                         valueless[a] ? 0 : static_cast<int32_t>(attributes[a].second.size())),
                    1);
        }
      }
      const ElementTypeRecord* record = Doc_FindElementRecord(name.data(), static_cast<int32_t>(name.size()));
      EXPECT_NE(record, nullptr) << name;
      const ArenaHandle element = Doc_NewHtmlElement(T(), record, chunk, -1);
      // With 0 as the sibling to insert before, the element goes last under its parent, so
      // siblings keep the order of the markup.
      EXPECT_EQ(Tree_InsertBefore(T(), open.back(), 0, element), 1);
      // These have no end tag to pop them. If one were pushed, whatever follows it would become
      // its child.
      static const char* const kVoid[] = {"br", "img", "input", "col", "area", "_end-form", "frame"};
      bool isVoid = selfClosing;
      for (const char* v : kVoid) isVoid = isVoid || name == v;
      if (!isVoid) open.push_back(element);
    }
  }
  // A page in html and body, stepped to completion: 1, or 0 when a step failed or it did not end.
  int32_t Page(const std::string& body) {
    Add("<html><head></head><body>" + body + "</body></html>");
    // Set once the whole tree is built, so the first step already sees a finished document.
    record_.flags |= DOC_FINISHED;
    // Answer 1 is the end and 3 a failure; another answer asks for one more step. The limit turns
    // a handler that makes no progress into a failed page instead of a hang.
    for (int32_t n = 0; n < 1000; n++) {
      const int32_t r = handler_.update(&observer_);
      if (r == 1) return 1;
      if (r == 3) return 0;
    }
    return 0;
  }
  // Gives the element with this name at the index, counted from 0 in walking order, or 0 when
  // there are not enough of them.
  ArenaHandle Find(const char* name, int32_t index = 0) {
    TreeWalker walker;
    Tree_WalkBegin(&walker, T()->root, 1);
    while (!Tree_WalkAtEnd(&walker, T()->root, 0)) {
      ArenaHandle node = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, T(), &node, &phase);
      if (!node) break;
      // Visits with phase 0 are passed over together with text and other node kinds, so an element
      // is not counted once for each phase.
      if (!phase || Doc_NodeKind(T(), node) != DOC_KIND_ELEMENT) continue;
      DocElementPayload* payload = Doc_ElementPayload(T(), node);
      const ElementTypeRecord* record = payload ? Doc_GetVocabElement(&payload->name, nullptr) : nullptr;
      NameText text{};
      if (record) Doc_ElementName(record, &text);
      // The index goes down just when the name matches, because the last operand is evaluated
      // last. For index 1, the first match compares 1 with 0 and leaves 0, and the second match is
      // returned.
      if (text.bytes && std::string(text.bytes, static_cast<size_t>(text.length)) == name && index-- == 0) return node;
    }
    return 0;
  }
  ArenaHandle ControlOf(const char* name, int32_t index = 0) { return Hdoc_GetSlot(T(), Find(name, index), 2); }
  // The lookup goes through operator[], so an element without a control gives a blank entry under
  // its handle and not an error. It also adds that entry, so check the size of controls before
  // calling this.
  FakeControl& Control(const char* name, int32_t index = 0) { return F().controls[ControlOf(name, index)]; }

  // SetUp passes the addresses of these members to one another, so they live in the fixture and
  // stay in place for the whole test.
  VocabRegistry registry_{};
  DocContext context_{};
  DocumentRecord record_{};
  CssSettings settings_{};
  CssDocContext cssDoc_{};
  CssParser parser_{};
  StyleStore styles_{};
  HtmlDocHandler handler_{};
  DocObserver observer_{};
  int32_t token_ = 0;
};

}  // namespace records
