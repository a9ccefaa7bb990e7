// Standalone XML documents over the real load manager, XML scanner and SAX parser: what the XML
// document builder makes of text, references, CDATA, document types and ids; documents opened
// empty; malformed bodies; and the XML serialiser's output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "markup/html/doc_edit.h"
#include "markup/tests/xml_doc_env.h"
#include "markup/tree/doc_index.h"

namespace {

struct Posted {
  int32_t kind = 0;
  int32_t code = 0;
  int32_t line = 0;
  std::string identifier;
};
std::vector<Posted> g_posted;

int32_t TakeRequest(void*, int32_t kind, NamedSource* report) {
  Posted posted{kind, report->code, report->locator.line, ""};
  if (report->identifier) {
    posted.identifier.assign(static_cast<const char*>(report->identifier->block),
                             static_cast<size_t>(Str_HandleLength(report->identifier)));
  }
  g_posted.push_back(posted);
  Xml_FreeNamedSource(report);
  return 1;
}

class StandaloneDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_posted.clear();
    Xml_SetHostRequestPoster(TakeRequest, nullptr);
    Mem_GetFreeStats(&freeBefore_, &largest_);
    ASSERT_EQ(env_.Start(), 1);
  }
  void TearDown() override {
    env_.Close();
    env_.Stop();
    Xml_SetHostRequestPoster(nullptr, nullptr);
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest_);
    EXPECT_EQ(freeAfter, freeBefore_);
  }
  int32_t Parse(const std::string& text, int32_t chunk = 0) {
    return env_.Parse(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), chunk);
  }
  std::string Dump() { return env_.Print(false); }
  std::string Xml(ArenaHandle node, int32_t flags) {
    MemHandle text = nullptr;
    if (Ser_SerializeXml(env_.Tree(), node, node, flags, &text) != 0) return "#failed";
    std::string out(static_cast<const char*>(text->block), static_cast<size_t>(Str_HandleLength(text)));
    Mem_FreeHandle(text);
    return out;
  }
  ArenaHandle DocumentElement() { return Tree_GetNode(env_.Tree(), env_.Tree()->root)->firstChild; }

  XmlDocEnv env_;
  int32_t freeBefore_ = 0, largest_ = 0;
};

TEST_F(StandaloneDocTest, TextReferencesCdataAndDoctype) {
  ASSERT_EQ(Parse("<!DOCTYPE doc SYSTEM \"d.dtd\"><doc>one &amp; two<![CDATA[<raw>]]>three</doc>"), 1);
  // Text, reference, text: one node; the CDATA section its own; the text after it another.
  EXPECT_EQ(Dump(),
            "| <!DOCTYPE doc \"\" \"d.dtd\">\n"
            "| <doc>\n"
            "|   \"one & two\"\n"
            "|   <![CDATA[<raw>]]>\n"
            "|   \"three\"\n"
            "#serialized\n"
            "<doc>one &amp; two<![CDATA[<raw>]]>three</doc>");
  // The document type made no node.
  EXPECT_EQ(Doc_NodeKind(env_.Tree(), DocumentElement()), DOC_KIND_ELEMENT);
  ASSERT_NE(env_.Tree()->doctypeName, nullptr);
  EXPECT_TRUE(Atom_EqualsBytes(env_.Tree()->doctypeName, "doc", 3));
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(StandaloneDocTest, ReferencesResolveWithExactCaseAndTheHtmlNames) {
  struct Row {
    const char* body;
    int32_t result;    // 1 built, 3 failed
    const char* text;  // the document element's one text node
  };
  const Row rows[] = {
      {"<r>a&nbsp;b</r>", 1, "a\xC2\xA0" "b"},
      {"<r>&eacute;&shy;&#233;&#x41;</r>", 1, "\xC3\xA9\xC2\xAD\xC3\xA9" "A"},
      {"<!DOCTYPE r [<!ENTITY e \"xy\">]><r>a&e;b</r>", 1, "axyb"},
      {"<r>&Eacute;</r>", 1, "\xC3\x89"},
      {"<r>&eAcute;</r>", 3, nullptr},  // names are exact: no case folding
      {"<r>&bogus;</r>", 3, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    g_posted.clear();
    ASSERT_EQ(Parse(row.body), row.result);
    if (row.text) {
      const ArenaHandle text = Tree_GetNode(env_.Tree(), DocumentElement())->firstChild;
      ASSERT_EQ(Doc_NodeKind(env_.Tree(), text), DOC_KIND_TEXT);
      EXPECT_EQ(Tree_GetNode(env_.Tree(), text)->nextSibling, 0u);
      const DocTextPayload* payload = Doc_TextPayload(env_.Tree(), text);
      const char* pool = static_cast<const char*>(Mem_Lock(env_.Tree()->text.block));
      EXPECT_EQ(std::string(pool + payload->textOffset, payload->textLength), row.text);
      Mem_Unlock(env_.Tree()->text.block);
      EXPECT_TRUE(g_posted.empty());
    } else {
      EXPECT_EQ(g_posted.size(), 1u);
    }
    env_.Close();
  }
}

TEST_F(StandaloneDocTest, AnXmlIdIsIndexed) {
  ASSERT_EQ(Parse("<r><a xml:id=\"k\"/><b id=\"plain\"/></r>"), 1);
  const NameText key{"k", 1};
  const ArenaHandle entry = Doc_HashLookup(env_.Tree(), &env_.Tree()->idNamesExact.table, &key);
  ASSERT_NE(entry, 0u);
  ArenaHandle element = 0;
  Doc_FindNodeByFlags(env_.Tree(), entry, 1, 0, DOC_INDEX_KIND_ID, 0, &element);
  EXPECT_EQ(element, Tree_GetNode(env_.Tree(), DocumentElement())->firstChild);
}

TEST_F(StandaloneDocTest, OneByteChunksBuildTheTreeOfTheWhole) {
  const std::string text =
      "<?xml version=\"1.0\"?><r xmlns:p=\"urn:p\"><p:a p:x='1'>t&#233;xt &lt; <![CDATA[c]]></p:a><?pi d?>"
      "<!--c--></r>";
  ASSERT_EQ(Parse(text), 1);
  const std::string whole = Dump();
  env_.Close();
  ASSERT_EQ(Parse(text, 1), 1);
  EXPECT_EQ(Dump(), whole);
}

TEST_F(StandaloneDocTest, AMalformedBodyFinishesFailedAndPostsTheError) {
  EXPECT_EQ(Parse("<r><a>text</b></r>"), 3);
  // The tree keeps what was built before the error.
  EXPECT_NE(Dump().find("\"text\""), std::string::npos);
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].kind, XML_HOST_REQUEST_PARSE_ERROR);
  EXPECT_EQ(g_posted[0].code, XML_PARSE_ERROR_CODE);
  EXPECT_EQ(g_posted[0].line, 1);
  EXPECT_FALSE(g_posted[0].identifier.empty());
  // Stepping again reports the document complete (and failed).
  int32_t delay = 0;
  EXPECT_EQ(Doc_StepStandaloneDoc(env_.Holder(), &delay) & 1, 1);
  // A body that ends inside the document is malformed too.
  env_.Close();
  EXPECT_EQ(Parse("<r><a>"), 3);
}

TEST_F(StandaloneDocTest, OpenedEmptyWithOrWithoutADocumentElement) {
  StandaloneDoc* holder = Doc_NewStandaloneDoc(env_.Env());
  ASSERT_NE(holder, nullptr);
  const NameText empty{"", 0};
  ASSERT_EQ(Doc_OpenStandaloneDoc(holder, nullptr, nullptr, &empty, 0), 0);
  DocumentRecord* record = Doc_StandaloneRecord(holder);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Tree_GetNode(&record->tree, record->tree.root)->firstChild, 0u);
  EXPECT_NE(record->flags & DOC_PI_ALLOWED, 0u);
  int32_t delay = 0;
  EXPECT_EQ(Doc_StepStandaloneDoc(holder, &delay) & 1, 1);
  Doc_DeleteStandaloneDoc(holder);

  holder = Doc_NewStandaloneDoc(env_.Env());
  ASSERT_NE(holder, nullptr);
  const NameText bad{"1st", 3};
  EXPECT_EQ(Doc_OpenStandaloneDoc(holder, nullptr, nullptr, &bad, 0), -8);
  EXPECT_NE(Doc_StandaloneRecord(holder), nullptr);  // the document was opened first
  Doc_DeleteStandaloneDoc(holder);

  holder = Doc_NewStandaloneDoc(env_.Env());
  ASSERT_NE(holder, nullptr);
  const NameText ns{"urn:u", 5}, prefix{"p", 1}, local{"e", 1};
  ASSERT_EQ(Doc_OpenStandaloneDoc(holder, &ns, &prefix, &local, 0), 0);
  record = Doc_StandaloneRecord(holder);
  MemHandle text = nullptr;
  ASSERT_EQ(Ser_SerializeXml(&record->tree, record->tree.root, record->tree.root, 0, &text), 0);
  EXPECT_STREQ(static_cast<const char*>(text->block), "<p:e xmlns:p=\"urn:u\" />");
  Mem_FreeHandle(text);
  // Processing instructions may be made in these documents.
  ArenaHandle pi = 0;
  EXPECT_EQ(Doc_CreatePi(record, "t", 1, "d", 1, &pi), 0);
  Doc_DeleteStandaloneDoc(holder);
}

// Out of memory while an empty document is opened gives -6 and leaves the holder without a
// source (before, the load of the failed open stayed with the holder).
TEST_F(StandaloneDocTest, AnEmptyDocumentThatCannotBeOpenedKeepsNoSource) {
  const NameText local{"e", 1};
  StandaloneDoc* holder = Doc_NewStandaloneDoc(env_.Env());
  ASSERT_NE(holder, nullptr);
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Doc_OpenStandaloneDoc(holder, nullptr, nullptr, &local, 0), 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Doc_DeleteStandaloneDoc(holder);
  int32_t failedOpens = 0;
  for (int32_t n = 1; n <= calls; n++) {
    holder = Doc_NewStandaloneDoc(env_.Env());
    ASSERT_NE(holder, nullptr);
    Mem_SetDebugFailAt(n, 1);
    const int32_t result = Doc_OpenStandaloneDoc(holder, nullptr, nullptr, &local, 0);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(result == 0 || result == -6) << n;
    if (result == -6 && !Doc_StandaloneRecord(holder)) {
      failedOpens++;
      EXPECT_EQ(holder->source, nullptr) << n;
    }
    Doc_DeleteStandaloneDoc(holder);
  }
  EXPECT_GT(failedOpens, 0);
}

TEST_F(StandaloneDocTest, SerialiserNamespacesQuotesAndForms) {
  ASSERT_EQ(Parse("<r><p:e xmlns:p=\"urn:u\" a=\"1\"/><p:e xmlns:p=\"urn:u\"><p:c/></p:e>"
                  "<q both='it&apos;s &quot;x&quot;' d='say \"hi\"' amp=\"a&amp;b&lt;c\"/>"
                  "<t>&lt;&amp;&gt;<!--n--><![CDATA[cd]]><?p i?></t></r>"),
            1);
  const ArenaHandle r = DocumentElement();
  DocTree* tree = env_.Tree();
  const ArenaHandle first = Tree_GetNode(tree, r)->firstChild;
  const ArenaHandle second = Tree_GetNode(tree, first)->nextSibling;
  const ArenaHandle q = Tree_GetNode(tree, second)->nextSibling;
  const ArenaHandle t = Tree_GetNode(tree, q)->nextSibling;
  // The declaration, then the attribute, in double quotes, and " />" without children.
  EXPECT_EQ(Xml(first, SER_OUTER), "<p:e xmlns:p=\"urn:u\" a=\"1\" />");
  // A child in the same namespace declares nothing again.
  EXPECT_EQ(Xml(second, SER_OUTER), "<p:e xmlns:p=\"urn:u\"><p:c /></p:e>");
  // Both quote kinds: double quotes with the double quote escaped; a double quote alone: single
  // quotes; "&" and "<" always escaped.
  EXPECT_EQ(Xml(q, SER_OUTER), "<q both=\"it's &quot;x&quot;\" d='say \"hi\"' amp=\"a&amp;b&lt;c\" />");
  EXPECT_EQ(Xml(t, 0), "&lt;&amp;&gt;<!--n--><![CDATA[cd]]><?p i?>");
  EXPECT_EQ(Xml(t, SER_RAW_TEXT), "<&><!--n--><![CDATA[cd]]><?p i?>");
  // The text-content form: only text and CDATA content.
  EXPECT_EQ(Xml(t, SER_TEXT_ONLY | SER_RAW_TEXT | SER_BARE_CDATA), "<&>cd");
}

TEST_F(StandaloneDocTest, EditsOfAFinishedDocumentGoThroughItsHandler) {
  ASSERT_EQ(Parse("<r><a/><b/></r>"), 1);
  DocumentRecord* record = Doc_StandaloneRecord(env_.Holder());
  const ArenaHandle r = DocumentElement();
  const ArenaHandle a = Tree_GetNode(&record->tree, r)->firstChild;
  const ArenaHandle b = Tree_GetNode(&record->tree, a)->nextSibling;
  // The container may not be moved; a is moved after b, then removed.
  EXPECT_EQ(Doc_InsertNodes(&record->tree == env_.Tree() ? record : nullptr, a, 0, record->tree.root,
                            record->tree.root, nullptr),
            -8);
  ASSERT_EQ(Doc_InsertNodes(record, r, 0, a, a, nullptr), 0);
  EXPECT_EQ(Tree_GetNode(&record->tree, b)->nextSibling, a);
  ASSERT_EQ(Doc_RemoveNodes(record, r, a, a, nullptr), 0);
  EXPECT_EQ(Tree_GetNode(&record->tree, a)->parent, record->tree.removedNodes);
  EXPECT_EQ(Xml(r, SER_OUTER), "<r><b /></r>");
}

// A namespaced attribute set by script is named by the type its namespace knows, or else by its
// qualified name: an attribute whose type was found is set as well as one the namespaces do not
// know (before, finding the type refused the attribute).
TEST_F(StandaloneDocTest, NamespacedAttributesSetByScript) {
  ASSERT_EQ(Parse("<r xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:p/></r>"), 1);
  DocumentRecord* record = Doc_StandaloneRecord(env_.Holder());
  const ArenaHandle r = DocumentElement();
  const ArenaHandle p = Tree_GetNode(env_.Tree(), r)->firstChild;
  const struct {
    ArenaHandle element;
    const char* ns;
    const char* prefix;
    const char* name;
    const char* markup;
  } cases[] = {
      {r, "http://www.w3.org/XML/1998/namespace", "xml", "lang", "xml:lang=\"en\""},
      {r, "urn:other", "o", "o:attr", "o:attr=\"en\""},
      {p, "http://www.w3.org/XML/1998/namespace", "xml", "lang", "xml:lang=\"en\""},
      {p, "http://www.w3.org/1999/xhtml", "h", "title", "title=\"en\""},
  };
  for (const auto& c : cases) {
    const NameText ns{c.ns, static_cast<int32_t>(strlen(c.ns))};
    const NameText prefix{c.prefix, static_cast<int32_t>(strlen(c.prefix))};
    const NameText name{c.name, static_cast<int32_t>(strlen(c.name))};
    EXPECT_EQ(Doc_SetAttribute(record, c.element, &ns, &prefix, &name, "en", 2, nullptr), 0) << c.ns << " " << c.name;
    const std::string markup = Xml(c.element, SER_OUTER);
    EXPECT_NE(markup.find(c.markup), std::string::npos) << c.name << ": " << markup;
  }
  // Set again, the attribute found by its namespace and local name takes the new value.
  const NameText xmlNs{"http://www.w3.org/XML/1998/namespace", 36}, xml{"xml", 3}, lang{"lang", 4};
  ASSERT_EQ(Doc_SetAttribute(record, r, &xmlNs, &xml, &lang, "fr", 2, nullptr), 0);
  const std::string start = Xml(r, SER_OUTER).substr(0, Xml(r, SER_OUTER).find('>'));
  EXPECT_NE(start.find("xml:lang=\"fr\""), std::string::npos) << start;
  EXPECT_EQ(start.find("xml:lang=\"en\""), std::string::npos) << start;
}

TEST_F(StandaloneDocTest, EveryFailingAllocationEndsCleanlyAndLeaksNothing) {
  const std::string text = "<r xmlns:p=\"urn:p\"><p:a xml:id=\"i\" v='1'>one</p:a>two<![CDATA[3]]><?pi x?></r>";
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Parse(text, 5), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  env_.Close();
  int32_t baseline = 0, largest = 0;
  Mem_GetFreeStats(&baseline, &largest);
  for (int32_t n = 1; n <= calls; n++) {
    Mem_SetDebugFailAt(n, 1);
    const int32_t result = Parse(text, 5);
    EXPECT_TRUE(result == 1 || result == 3 || result == -6) << n;
    if (DocumentRecord* record = env_.Holder() ? Doc_StandaloneRecord(env_.Holder()) : nullptr) {
      const ArenaHandle top = Tree_GetNode(&record->tree, record->tree.root)->firstChild;
      if (top) {
        const int32_t edited = Doc_NormalizeText(record, top, nullptr);
        EXPECT_TRUE(edited == 0 || edited == -2 || edited == -6) << n;
      }
      env_.Print(false);
    }
    Mem_SetDebugFailAt(0, 0);
    env_.Close();
    int32_t now = 0;
    Mem_GetFreeStats(&now, &largest);
    ASSERT_EQ(now, baseline) << "allocation " << n;
  }
}

}  // namespace
