// Name references, the HTML tables and facts, script types and the vocabulary registry.
#include <cstring>

#include "markup/items/attr_script.h"
#include "markup/tests/markup_test_support.h"

namespace {

using VocabTest = DocTreeTest;

// Resolves names written in another case than the table's. A known element answers with its table
// row and the table's spelling. An unknown one shares a single record, and only the name in its
// own payload tells what the source said.
TEST_F(VocabTest, SourceCaseFindsTheTableRowAndItsSpelling) {
  NameRef ref;
  ASSERT_EQ(Doc_InitNameRefText(&ref, Default(), "DIV", 3), 1);
  ArenaHandle node = Doc_NewElementNode(&tree_, &ref, 0, -1, 0);
  // The node holds its own reference to the name, so the caller's can go before the node is read.
  Doc_ReleaseNameRef(&ref);
  NameText text;
  const ElementTypeRecord* type = Doc_GetElementType(Doc_NodeHeader(&tree_, node), &text);
  EXPECT_EQ(Doc_ElementId(type), 28);
  EXPECT_EQ(std::string(text.bytes, text.length), "div");
  // A table record named in source case is the table's record with the table's spelling.
  const ElementTypeRecord* record = Doc_FindElementRecord("DIV", 3);
  ASSERT_NE(record, nullptr);
  // Made from a record instead of a text, the node takes its name from the table, so the capitals
  // used for the lookup leave no trace.
  ArenaHandle typed = Doc_NewHtmlElement(&tree_, record, 0, -1);
  EXPECT_EQ(RefName(Doc_ElementPayload(&tree_, typed)->name, 1), "div");
  EXPECT_EQ(Doc_NodeHeader(&tree_, typed)->nodeClass, &DOC_CLASS_ELEMENT);

  // An unknown element keeps the spelling of its source.
  ASSERT_EQ(Doc_InitNameRefText(&ref, Default(), "MyWidget", 8), 1);
  ArenaHandle unknown = Doc_NewElementNode(&tree_, &ref, 0, -1, 0);
  Doc_ReleaseNameRef(&ref);
  type = Doc_GetElementType(Doc_NodeHeader(&tree_, unknown), &text);
  EXPECT_EQ(Doc_ElementId(type), -1);
  EXPECT_EQ(type->treeClass, 46);
  EXPECT_EQ(type->domInterface, HOST_CLASS_HTMLElement);
  // The shared record yields a fixed placeholder as the name, so code that needs the real name
  // must read it from the payload.
  EXPECT_EQ(std::string(text.bytes, text.length), ">UNKNOWN<");
  EXPECT_EQ(RefName(Doc_ElementPayload(&tree_, unknown)->name, 1), "MyWidget");
  // A text node is not an element.
  ArenaHandle leaf = Doc_NewTextFromBytes(&tree_, "x", 1, 0, -1);
  // The name output is optional, so null may be passed when only the record is wanted.
  EXPECT_EQ(Doc_GetElementType(Doc_NodeHeader(&tree_, leaf), nullptr), &DOC_UNKNOWN_ELEMENT);
  // None of the four nodes was inserted into the tree, so each has to be removed by hand.
  for (ArenaHandle n : {node, typed, unknown, leaf}) Doc_RemoveNode(&tree_, n);
}

TEST_F(VocabTest, ElementTableRowsCarryClassFlagsAndInterface) {
  const struct {
    int32_t id;
    const char* name;
    int32_t treeClass;
    uint32_t flags;
    int32_t interface;
  } rows[] = {
      {0, "a", 11, 0x0, HOST_CLASS_HTMLAnchorElement},   {14, "body", 10, 0x104081, HOST_CLASS_HTMLBodyElement},
      {18, "_x_caption", 13, 0x400C, HOST_CLASS_HTMLElement}, {36, "_end-form", 25, 0x0, HOST_CLASS_HTMLElement},
      {47, "html", 7, 0xC2001, HOST_CLASS_HTMLHtmlElement}, {79, "script", 5, 0x1005, HOST_CLASS_HTMLScriptElement},
      {98, "_x_tr", 17, 0x4014, HOST_CLASS_HTMLElement},  {106, "canvas", 3, 0x80, HOST_CLASS_HTMLCanvasElement},
  };
  for (const auto& row : rows) {
    const ElementTypeRecord* record = Doc_FindElementRecord(row.name, static_cast<int32_t>(strlen(row.name)));
    ASSERT_NE(record, nullptr) << row.name;
    // The same pointer must come back by name and by id. Identity matters because an id is derived
    // from the record, as the next check shows.
    EXPECT_EQ(record, Doc_ElementRecordById(row.id));
    EXPECT_EQ(Doc_ElementId(record), row.id);
    EXPECT_EQ(record->treeClass, row.treeClass);
    EXPECT_EQ(record->flags, row.flags);
    EXPECT_EQ(record->domInterface, row.interface);
  }
  // Pins the numeric values, 256 + 30 = 286 here and 256 + 74 = 330 below, so that a shift in the
  // numbering is noticed.
  EXPECT_EQ(HOST_CLASS_HTMLFormElement, (1 << 8) | 30);
  EXPECT_EQ(HOST_CLASS_HTMLIFrameElement, (1 << 8) | 74);
  // Ids 108 to 112 have fixed names although 107, just before them, has none. That id and a
  // negative one both fall back to the placeholder, so any of these ids yields a printable name.
  const struct {
    int32_t id;
    const char* name;
  } names[] = {{108, ">REMOVED<"}, {109, ">IGNORED<"}, {110, "ViewerRoot"}, {111, "ViewerSystem"},
               {112, "ViewerUser"}, {107, ">UNKNOWN<"}, {-5, ">UNKNOWN<"}, {28, "div"}};
  for (const auto& n : names) {
    NameText text;
    Doc_ElementNameById(n.id, &text);
    EXPECT_EQ(std::string(text.bytes, text.length), n.name) << n.id;
  }
  NameText text;
  Doc_AttrNameById(149, &text);
  EXPECT_EQ(std::string(text.bytes, text.length), "VwrContentIdx");
  // Id 148 gives the placeholder while 149 has a name, so the named ids are not one unbroken
  // range.
  Doc_AttrNameById(148, &text);
  EXPECT_EQ(std::string(text.bytes, text.length), ">UNKNOWN<");
  Doc_AttrNameById(1, &text);
  EXPECT_EQ(std::string(text.bytes, text.length), "accept-charset");
  EXPECT_EQ(Doc_LookupElementName("TEXTAREA", 8), Doc_ElementRecordById(92));
  // This lookup answers null for an unknown name, unlike Doc_GetElementType, which answers the
  // shared unknown record. Callers have to check for it.
  EXPECT_EQ(Doc_LookupElementName("blinky", 6), nullptr);
}

// A name reference comes in two forms: an atom made from text, or a pointer to a table record. The
// test makes both and checks how they compare with each other, with a text and with an id.
TEST_F(VocabTest, NameReferencesMatchByTextIdOrAtom) {
  NameRef interned, typed, other, second;
  ASSERT_EQ(Doc_InitNameRefText(&interned, Default(), "ID", 2), 1);
  ASSERT_EQ(Doc_InitNameRef(&typed, Html(), Doc_AttrRecordById(ATTR_ID)), 1);
  // Each vocabulary accepts only its own form: the interning one takes text and the typed one
  // takes records. Both calls for the unused reference fail, which is why it is missing from the
  // releases at the end.
  EXPECT_EQ(Doc_InitNameRef(&other, Default(), Doc_AttrRecordById(ATTR_ID)), 0) << "an interning vocabulary";
  EXPECT_EQ(Doc_InitNameRefText(&other, Html(), "id", 2), 0) << "a typed vocabulary";
  ASSERT_EQ(Doc_InitNameRefText(&second, Default(), "ID", 2), 1);
  EXPECT_EQ(Doc_NameRefsMatch(&interned, &typed, 0), 1) << "texts compared without case";
  EXPECT_EQ(Doc_NameRefsMatch(&interned, &second, 0), 1) << "the same atom";
  // Without a text the third argument is an id and the fourth the vocabulary kind, 0 for the typed
  // one. With a text, as further down, the third argument is the text's length.
  EXPECT_EQ(Doc_NameRefMatches(&typed, nullptr, ATTR_ID, 0, 0), 1);
  EXPECT_EQ(Doc_NameRefMatches(&typed, nullptr, ATTR_ID, 1, 0), 0) << "another vocabulary kind";
  EXPECT_EQ(Doc_NameRefMatches(&interned, nullptr, ATTR_ID, -1, 0), 0) << "interned names have no id";
  EXPECT_EQ(Doc_NameRefMatches(&typed, "Id", 2, 0, 0), 1);
  EXPECT_EQ(Doc_NameRefMatches(&interned, "id", 2, 0, 0), 1);
  NameRef copy;
  ASSERT_EQ(Doc_CopyNameRef(&copy, &interned), 1);
  // The same text shares one atom, so the holders are the first reference, the second and the
  // copy. The exact count holds only while nothing else keeps an atom for "ID".
  EXPECT_EQ(Atom_Header(reinterpret_cast<Atom>(copy.name))->references, 3);
  for (NameRef* ref : {&interned, &typed, &second, &copy}) Doc_ReleaseNameRef(ref);
}

TEST_F(VocabTest, ClassificationAndValueKinds) {
  // The bits name the attribute: 1 id, 2 name, 4 class, 8 style, 16 lang, 32 title, and 0 for the
  // rest. The scope depends on the element as well: id gives 3 on an input but 1 on a div, and
  // name gives 1 on an anchor but 0 on a div. The value kind can depend on it too, as type does
  // between ol and input.
  const struct {
    int32_t element;
    int32_t attr;
    int32_t bits;
    int32_t scope;
    int32_t valueKind;
  } cases[] = {
      {ELEMENT_INPUT, ATTR_ID, 1, 3, 2}, {ELEMENT_DIV, ATTR_ID, 1, 1, 2},   {ELEMENT_A, ATTR_NAME, 2, 1, 0},
      {ELEMENT_DIV, ATTR_NAME, 2, 0, 0}, {ELEMENT_DIV, ATTR_CLASS, 4, 0, 2}, {ELEMENT_DIV, ATTR_STYLE, 8, 0, 0},
      {ELEMENT_DIV, ATTR_LANG, 16, 0, 1}, {ELEMENT_DIV, ATTR_TITLE, 32, 0, 0}, {ELEMENT_OL, ATTR_TYPE, 0, 0, 0},
      {ELEMENT_INPUT, ATTR_TYPE, 0, 0, 1}, {ELEMENT_DIV, 1 /* accept-charset */, 0, 0, 1},
      {ELEMENT_DIV, ATTR_HREF, 0, 0, 0},
  };
  for (const auto& c : cases) {
    NameRef element, attr;
    Doc_InitNameRef(&element, Html(), Doc_ElementRecordById(c.element));
    Doc_InitNameRef(&attr, Html(), Doc_AttrRecordById(c.attr));
    // Starts at a value that no row expects, so the scope must be written even when the answer is
    // 0.
    int32_t scope = -1;
    EXPECT_EQ(Doc_ClassifyAttr(&element, &attr, &scope), c.bits) << c.element << "/" << c.attr;
    EXPECT_EQ(scope, c.scope) << c.element << "/" << c.attr;
    EXPECT_EQ(Doc_AttrValueKind(&element, &attr, nullptr, 0), c.valueKind) << c.element << "/" << c.attr;
  }
  // An interned attribute name is typed by its text.
  NameRef element, attr;
  Doc_InitNameRef(&element, Html(), Doc_ElementRecordById(ELEMENT_SELECT));
  ASSERT_EQ(Doc_InitNameRefText(&attr, Default(), "Id", 2), 1);
  int32_t scope = 0;
  // The text "Id" has no table id, yet it gets the same bit as the typed id attribute and, on a
  // select, the same scope that an input has.
  EXPECT_EQ(Doc_ClassifyAttr(&element, &attr, &scope), 1);
  EXPECT_EQ(scope, 3);
  Doc_ReleaseNameRef(&attr);
}

// Two independent answers for the same pair of element and attribute. An attribute may be
// changeable without being an event there, such as onsubmit on an input, or be an event without
// being changeable, such as onmousewheel on a div.
TEST_F(VocabTest, EventHandlersAndChangeableAttributes) {
  const struct {
    const char* element;
    const char* attr;
    int32_t event;
    int32_t changeable;
  } cases[] = {
      {"input", "onsubmit", -1, 1},
      {"form", "onsubmit", DOM_EVENT_SUBMIT, 1},
      {"form", "onreset", DOM_EVENT_RESET, 1},
      {"frameset", "onunload", DOM_EVENT_UNLOAD, 1},
      {"div", "onunload", -1, 1},
      {"img", "onabort", -1, 0},
      {"div", "onclick", DOM_EVENT_CLICK, 1},
      {"div", "onmousewheel", DOM_EVENT_MOUSEWHEEL, 0},
      {"a", "href", -1, 1},
      {"div", "href", -1, 0},
      {"frame", "name", -1, 0},
      {"div", "name", -1, 1},
      {"basefont", "size", -1, 0},
      {"ol", "type", -1, 1},
      {"input", "type", -1, 0},
      {"textarea", "value", -1, 1},
      {"iframe", "marginwidth", -1, 0},
      {"link", "charset", -1, 1},
  };
  for (const auto& c : cases) {
    const ElementTypeRecord* element = Doc_FindElementRecord(c.element, static_cast<int32_t>(strlen(c.element)));
    const AttrTypeRecord* attr = Doc_FindAttrRecord(c.attr, static_cast<int32_t>(strlen(c.attr)));
    // Both names must be in the tables, since the calls below are given the records directly.
    ASSERT_TRUE(element && attr) << c.element << " " << c.attr;
    // An event belongs to a pair, not to the attribute alone: onsubmit gives the submit event on a
    // form and -1 on an input.
    EXPECT_EQ(Doc_EventForAttr(element, attr), c.event) << c.element << " " << c.attr;
    // The node handle is 0, so the answer can rest only on the two records. That is why href
    // differs between an anchor and a div, and type between ol and input.
    EXPECT_EQ(Doc_IsAttrChangeable(&tree_, 0, element, attr), c.changeable) << c.element << " " << c.attr;
  }
  // An attribute outside the table counts as changeable on a div, although a known one such as
  // href does not.
  EXPECT_EQ(Doc_IsAttrChangeable(&tree_, 0, Doc_ElementRecordById(ELEMENT_DIV), &DOC_UNKNOWN_ATTR), 1);
}

TEST_F(VocabTest, ScriptTypesAndLanguages) {
  const struct {
    const char* text;
    int32_t mime;
    int32_t language;
  } languages[] = {{"javascript1.2", 0, 1}, {"JScript", 0, 1}, {"vbscript", 0, 0}, {"text/javascript", 1, 1},
                   {"application/x-ecmascript", 1, 1}, {"text/x-javascript", 1, 1}, {"image/javascript", 1, 0},
                   {"javascript", 1, 0}, {"", 0, 0}};
  // The mime flag selects which kind of name is accepted. A bare "javascript" is refused when a
  // media type is expected, while "JScript" passes as a language name.
  for (const auto& l : languages)
    EXPECT_EQ(Attr_IsScriptLanguage(l.text, static_cast<int32_t>(strlen(l.text)), l.mime), l.language) << l.text;
  // 1 is given for text/javascript even with an unknown parameter. For application/ecmascript the
  // answer is 0, but an unknown parameter turns it into -1. An empty or foreign type gives -2. The
  // charset loses its blanks and quotes, and the first of two wins, so "charset=a;charset=b" gives
  // "a".
  const struct {
    const char* text;
    int32_t answer;
    const char* charset;
  } types[] = {{"", -2, ""},
               {"text/vbscript", -2, ""},
               {"text/javascript", 1, ""},
               {" text/javascript ; charset = \"utf-8\" ", 1, "utf-8"},
               {"application/ecmascript", 0, ""},
               {"application/ecmascript;charset=latin1", 0, "latin1"},
               {"application/ecmascript;version=2", -1, ""},
               {"text/javascript;version=2;charset=a;charset=b", 1, "a"}};
  for (const auto& t : types) {
    const char* charset = nullptr;
    int32_t length = -1;
    EXPECT_EQ(Attr_CheckScriptType(t.text, static_cast<int32_t>(strlen(t.text)), 1, &charset, &length), t.answer)
        << t.text;
    // A null charset counts as the empty string, and its length is then ignored, so rows without a
    // charset accept a null pointer.
    EXPECT_EQ(std::string(charset ? charset : "", charset ? length : 0), t.charset) << t.text;
  }

  // The element's type attribute decides; else its language attribute; else yes.
  const struct {
    const char* type;
    const char* language;
    int32_t supported;
  } elements[] = {{nullptr, nullptr, 1},
                  {"text/javascript", nullptr, 1},
                  {"text/tcl", "javascript", 0},
                  {"", "vbscript", 0},
                  {nullptr, "JavaScript", 1},
                  {"application/ecmascript; x=1", nullptr, 0}};
  for (const auto& e : elements) {
    AttrWriter writer;
    // Room for two entries, the most that a row adds.
    ASSERT_EQ(Doc_BeginAttrWriter(&writer, &tree_, 2), 1);
    NameRef type = AttrRef("type"), language = AttrRef("language");
    if (e.type) {
      ASSERT_EQ(Doc_AddAttrEntry(&writer, &type, e.type, static_cast<int32_t>(strlen(e.type)), 0, 0), 1);
    }
    if (e.language) {
      ASSERT_EQ(Doc_AddAttrEntry(&writer, &language, e.language, static_cast<int32_t>(strlen(e.language)), 0, 0), 1);
    }
    ArenaHandle chunks = 0;
    // Ending the writer yields the handle of the finished attributes, which the element below is
    // created with. It has to happen before the element is made.
    Doc_EndAttrWriter(&writer, &chunks);
    ArenaHandle script = Doc_NewHtmlElement(&tree_, Doc_ElementRecordById(ELEMENT_SCRIPT), chunks, -1);
    EXPECT_EQ(Doc_IsScriptTypeSupported(&tree_, script), e.supported)
        << (e.type ? e.type : "-") << " " << (e.language ? e.language : "-");
    Doc_RemoveNode(&tree_, script);
  }
}

// Needs no tree, only a registry. The steps build on each other: the first namespace is
// overwritten, the table is then filled up to 32, and that first entry serves the vocabulary and
// resolve checks at the end.
TEST(VocabRegistryTest, NamespacesAreRegisteredOnceAndThirtyTwoAtMost) {
  static VocabRegistry registry;
  Doc_InitVocabRegistry(&registry);
  EXPECT_EQ(Doc_VocabularySlot(&registry, -1)->kind, -1);
  EXPECT_EQ(Doc_VocabularySlot(&registry, -1)->flags, 3u);
  EXPECT_EQ(Doc_VocabularySlot(&registry, -2)->kind, -2);
  EXPECT_EQ(Doc_VocabularySlot(&registry, 7)->kind, -2) << "free";
  // Index -1 stands for the default namespace, which lives inside the registry and takes no slot
  // in the count.
  EXPECT_EQ(Doc_FindNamespace(&registry, nullptr, -1, NS_FIND_BY_INDEX), &registry.defaultNamespace);
  NamespaceDesc desc;
  Doc_FillNamespaceDesc(&desc, 0, 0, Doc_LookupElementName, nullptr,
                        [](const char* uri, int32_t length) { return length == 5 && !memcmp(uri, "urn:h", 5) ? 1 : 0; },
                        nullptr);
  EXPECT_EQ(desc.resolveHook, nullptr);
  // The returned pointer is the registry's own entry, so it stays useful while the description is
  // altered and registered again.
  NamespaceDesc* first = Doc_RegisterNamespace(&registry, &desc);
  ASSERT_NE(first, nullptr);
  desc.kind = 1;
  EXPECT_EQ(Doc_RegisterNamespace(&registry, &desc), first) << "the same index overwrites its slot";
  EXPECT_EQ(registry.count, 1);
  EXPECT_EQ(first->kind, 1);
  NameText uri{"urn:h", 5}, elsewhere{"urn:z", 5};
  // Searching by URI goes through the function given in the description, which accepts exactly the
  // five bytes "urn:h". The index argument plays no part.
  EXPECT_EQ(Doc_FindNamespace(&registry, &uri, 0, NS_FIND_BY_URI), first);
  EXPECT_EQ(Doc_FindNamespace(&registry, &elsewhere, 0, NS_FIND_BY_URI), nullptr);
  NameText name{"Table", 5};
  // The name is looked up through the registered namespace's own element lookup, which ignores
  // case, so "Table" finds row 88.
  EXPECT_EQ(Doc_FindNameInNamespaces(&registry, &name, 1), Doc_ElementRecordById(88));
  // Index 0 is already taken, so indices 1 to 31 bring the count to 32.
  for (int32_t index = 1; index < NAMESPACE_SLOT_COUNT; index++) {
    desc.index = index;
    ASSERT_NE(Doc_RegisterNamespace(&registry, &desc), nullptr) << index;
  }
  EXPECT_EQ(registry.count, 32);
  // An index not yet registered needs a new slot. One already present would overwrite its entry
  // even in a full table.
  desc.index = 99;
  EXPECT_EQ(Doc_RegisterNamespace(&registry, &desc), nullptr) << "a 33rd namespace";
  EXPECT_EQ(registry.count, 32);
  EXPECT_EQ(Doc_FindNamespace(&registry, nullptr, 31, NS_FIND_BY_INDEX)->index, 31);

  // Registered vocabularies go to their kind's slot; other kinds are refused.
  EXPECT_EQ(Doc_RegisterHtmlVocab(&registry, first), 1);
  EXPECT_EQ(Doc_VocabularySlot(&registry, 0)->flags, 9u);
  EXPECT_EQ(Doc_VocabularySlot(&registry, 0)->context, first);
  // A copy of a valid vocabulary with only the kind changed, so the refusal can come from nothing
  // else.
  NameVocabularyOps bad = *Doc_VocabularySlot(&registry, 0);
  bad.kind = 24;
  EXPECT_EQ(Doc_RegisterVocabulary(&registry, &bad), 0);
  // The default resolve hook takes another namespace's record when it knows the name.
  const NamespaceDesc* chosen = nullptr;
  // Starts as a non-null pointer, so that the null expected below must have been written by the
  // call.
  const void* record = &registry;
  NameText attr{"id", 2};
  // This is the case where the name is not found: the answer is 0, the choice falls back to the
  // default namespace and the record is null.
  EXPECT_EQ(Doc_DefaultResolveHook(&registry.defaultNamespace, first, 0, &attr, &chosen, &record), 0);
  EXPECT_EQ(chosen, &registry.defaultNamespace);
  EXPECT_EQ(record, nullptr);
}

}  // namespace
