// The HTML node serialiser: escaping, empty elements, attribute quoting, form scope, the builder's
// elements, the serial limit, the text-only and CDATA forms, out of memory; and the tree dump.
#include <cstring>
#include <string>

#include "foundation/charsets/cs_types.h"
#include "markup/tests/doc_query_support.h"

namespace {

// Each test builds a small tree under tree_.root with the Add and Text helpers, serialises one
// node and compares the whole string, so a single changed byte shows. The flags choose the form: 0
// gives the node's content, and SER_OUTER adds the node's own tags around it. The calls that build
// a tree stand in the order in which its output is expected. The last two tests read the tree
// through Dump instead, which shows nodes as they are stored, such as the _end-form marker that
// the serialiser turns into an end tag.
class HtmlSerializeTest : public BuiltTreeTest {};

TEST_F(HtmlSerializeTest, TextIsEscapedUnlessRaw) {
  const ArenaHandle p = Add(tree_.root, "p");
  Text(p, "a & b < c > \"d\" 'e'");
  // In text just the three characters &, < and > become references. Both kinds of quote stay as
  // they are, unlike in attribute values, where the quoting has to deal with them.
  EXPECT_EQ(Serialize(p, 0), "a &amp; b &lt; c &gt; \"d\" 'e'");
  EXPECT_EQ(Serialize(p, SER_OUTER), "<p>a &amp; b &lt; c &gt; \"d\" 'e'</p>");
  EXPECT_EQ(Serialize(p, SER_RAW_TEXT), "a & b < c > \"d\" 'e'");
}

TEST_F(HtmlSerializeTest, EmptyElementsHaveNoEndTag) {
  const ArenaHandle p = Add(tree_.root, "p");
  const ArenaHandle br = Add(p, "br");
  Add(p, "img", {{"src", "x.png"}});
  Text(p, "t");
  EXPECT_EQ(Serialize(br, SER_OUTER | SER_SELF_CLOSE), "<br />");
  EXPECT_EQ(Serialize(br, SER_OUTER), "<br>");
  // The content of an element without children is the empty string; the tag itself belongs to the
  // outer form.
  EXPECT_EQ(Serialize(br, 0), "");
  // The self-closing form reaches the elements inside the node too, not just the node that was
  // asked for.
  EXPECT_EQ(Serialize(p, SER_SELF_CLOSE), "<br /><img src=\"x.png\" />t");
  EXPECT_EQ(Serialize(p, 0), "<br><img src=\"x.png\">t");
}

// The quote character depends on the value: double quotes, unless the value holds a double quote
// and no single one. So say "hi" is wrapped in single quotes, while it's "x" goes back to double
// quotes with &quot; inside.
TEST_F(HtmlSerializeTest, AttributeValuesAreQuotedSoThatTheyReadBack) {
  const struct {
    const char* value;  // null: no value
    const char* expected;
  } cases[] = {
      {"v", "<div title=\"v\"></div>"},
      {"a'b", "<div title=\"a'b\"></div>"},
      {"say \"hi\"", "<div title='say \"hi\"'></div>"},
      // Both quote characters: double quotes, each double quote as a reference.
      {"it's \"x\"", "<div title=\"it's &quot;x&quot;\"></div>"},
      {"\"'", "<div title=\"&quot;'\"></div>"},
      {"", "<div title=\"\"></div>"},
      {nullptr, "<div title=\"\"></div>"},
      // Values are written as stored: no other escaping.
      {"a&b<c>", "<div title=\"a&b<c>\"></div>"},
  };
  for (const auto& c : cases) {
    const ArenaHandle div = Add(tree_.root, "div", {{"title", c.value}});
    EXPECT_EQ(Serialize(div, SER_OUTER), c.expected) << (c.value ? c.value : "(none)");
  }
  // Several attributes come out in the order they were given, and one without a value is still
  // written with an empty one.
  const ArenaHandle two = Add(tree_.root, "a", {{"href", "u"}, {"data-custom", nullptr}});
  EXPECT_EQ(Serialize(two, SER_OUTER), "<a href=\"u\" data-custom=\"\"></a>");
}

// The form has no children here: the input and the label are its siblings in the body. The
// serialiser has to run on from the form through its following siblings until it meets _end-form.
TEST_F(HtmlSerializeTest, FormEndsAtItsMarker) {
  ArenaHandle head, body;
  Skeleton(&head, &body);
  const ArenaHandle form = Add(body, "form", {{"action", "go"}});
  Add(body, "input", {{"name", "q"}});
  Text(body, "label");
  const ArenaHandle marker = Add(body, "_end-form");
  Text(body, "after");
  EXPECT_EQ(Serialize(form, SER_OUTER), "<form action=\"go\"><input name=\"q\">label</form>");
  EXPECT_EQ(Serialize(form, 0), "<input name=\"q\">label");
  // With the form itself as the third argument the output ends after the start tag: neither the
  // siblings nor the end tag follow.
  EXPECT_EQ(Serialize(form, SER_OUTER, form), "<form action=\"go\">");
  // Seen from the body, the siblings must appear once, inside the form, and the marker supplies
  // the end tag, so "after" lands outside the form.
  EXPECT_EQ(Serialize(body, 0), "<form action=\"go\"><input name=\"q\">label</form>after");
  EXPECT_EQ(Serialize(marker, SER_OUTER), "</form>");
}

TEST_F(HtmlSerializeTest, BuilderWrappersAreLeftOutAndTheirContentKept) {
  const ArenaHandle table = Add(tree_.root, "table");
  const ArenaHandle row = Add(table, "_x_tr");
  const ArenaHandle cell = Add(row, "_x_td");
  Text(cell, "x");
  const ArenaHandle caption = Add(table, "_x_caption");
  Add(caption, "b");
  // The text two wrappers deep moves up into the table, and the b inside the caption wrapper keeps
  // its own tags because it is an ordinary element.
  EXPECT_EQ(Serialize(table, SER_OUTER), "<table>x<b></b></table>");
}

TEST_F(HtmlSerializeTest, OtherNodeKindsAndForms) {
  const ArenaHandle div = Add(tree_.root, "div");
  Text(div, "a<");
  // The append calls return the new node's handle, and 0 means failure. Lengths are passed
  // explicitly, here 5 for the text with its two spaces.
  ASSERT_NE(Doc_AppendComment(&tree_, div, " c&d ", 5, -1), 0u);
  ASSERT_NE(Doc_AppendCdata(&tree_, div, "x<y", 3, 0, -1), 0u);
  ASSERT_NE(Doc_AppendPi(&tree_, div, "pi", 2, "data", 4, -1), 0u);
  const ArenaHandle span = Add(div, "span");
  Text(span, "b");
  // Text-only drops tags, the comment and the processing instruction but keeps the CDATA section
  // with its markers. SER_BARE_CDATA drops those markers, and the section's x<y stays unescaped in
  // each of the four forms.
  const struct {
    int32_t flags;
    const char* expected;
  } cases[] = {
      {0, "a&lt;<!-- c&d --><![CDATA[x<y]]><?pi data?><span>b</span>"},
      {SER_TEXT_ONLY, "a&lt;<![CDATA[x<y]]>b"},
      {SER_TEXT_ONLY | SER_RAW_TEXT | SER_BARE_CDATA, "a<x<yb"},
      {SER_BARE_CDATA, "a&lt;<!-- c&d -->x<y<span>b</span>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Serialize(div, c.flags), c.expected) << "flags " << c.flags;
}

TEST_F(HtmlSerializeTest, UnknownNamesKeepTheirSpellingAndOtherVocabulariesAreLeftOut) {
  const ArenaHandle custom = Add(tree_.root, "MyWidget", {{"DataThing", "1"}});
  Text(custom, "in");
  EXPECT_EQ(Serialize(custom, SER_OUTER), "<MyWidget DataThing=\"1\">in</MyWidget>");
  // The table spelling for known names, whatever the source wrote.
  NameRef upper;
  // The name comes from the element record found for "DIV", so the expected lower-case tag shows
  // that the record's spelling is written.
  ASSERT_EQ(Doc_InitNameRef(&upper, Html(), Doc_FindElementRecord("DIV", 3)), 1);
  const ArenaHandle div = Doc_NewElementNode(&tree_, &upper, 0, -1, 0);
  // This node is made without Add, so linking it into the tree is a step of its own.
  ASSERT_TRUE(Tree_InsertBefore(&tree_, tree_.root, 0, div));
  EXPECT_EQ(Serialize(div, SER_OUTER), "<div></div>");
}

TEST_F(HtmlSerializeTest, NodesAtTheSerialLimitAreSkipped) {
  const ArenaHandle p = Add(tree_.root, "p", {}, 10);
  Add(p, "b", {}, 20);
  Add(p, "i", {}, 40);
  // The serials are 10 for p, 20 for b and 40 for i. A limit of 30 leaves out i and keeps the
  // other two.
  tree_.serialLimit = 30;
  EXPECT_EQ(Serialize(p, SER_OUTER), "<p><b></b></p>");
}

TEST_F(HtmlSerializeTest, OutOfMemoryGivesMinusSixAndNoText) {
  const ArenaHandle div = Add(tree_.root, "div", {{"class", "c"}});
  // Four paragraphs of 3000 characters make more than 12000 characters of output, enough to need
  // more than one allocation, which the check on calls below confirms.
  std::string big(3000, 'x');
  for (int i = 0; i < 4; i++) {
    Text(Add(div, "p"), big.c_str());
  }
  const std::string whole = Serialize(div, SER_OUTER);
  // This first run has no failure set, so that the allocation count read after it tells how many
  // calls one run needs. The loop then fails each of them in turn, from the first to the last.
  Mem_SetDebugFailAt(0, 0);
  MemHandle text = nullptr;
  ASSERT_EQ(Ser_SerializeNode(&tree_, div, 0, SER_OUTER, &text), 0);
  // The text belongs to the caller, who has to free it.
  Mem_FreeHandle(text);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 1);
  for (int32_t n = 1; n <= calls; n++) {
    Mem_SetDebugFailAt(n, 1);
    // A value that is not null, so that the null check below proves the failing call cleared the
    // output itself.
    text = reinterpret_cast<MemHandle>(1);
    const int32_t result = Ser_SerializeNode(&tree_, div, 0, SER_OUTER, &text);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(result, -6) << "failing allocation " << n;
    EXPECT_EQ(text, nullptr);
  }
  // After all the failed runs the tree must still give the same text, so no failure may leave it
  // changed.
  EXPECT_EQ(Serialize(div, SER_OUTER), whole);
}

TEST_F(HtmlSerializeTest, DumpShowsEveryNodeWithSortedAttributes) {
  NameText name{"html", 4}, publicId{"-//W3C//DTD HTML 4.01//EN", 25}, none{"", 0};
  ASSERT_EQ(Doc_SetDoctype(&tree_, &name, &publicId, &none), 0);
  ArenaHandle head, body;
  Skeleton(&head, &body);
  Add(head, "title");
  // The attributes are given as method, action, id, and the dump lists them as action, id, method.
  // The null value of id shows as an empty string.
  const ArenaHandle form = Add(body, "form", {{"method", "post"}, {"action", "x"}, {"id", nullptr}});
  (void)form;
  Text(body, "a\"b");
  ASSERT_NE(Doc_AppendComment(&tree_, body, "note", 4, -1), 0u);
  Add(body, "_end-form");
  EXPECT_EQ(Dump(),
            "| <!DOCTYPE html \"-//W3C//DTD HTML 4.01//EN\" \"\">\n"
            "| <html>\n"
            "|   <head>\n"
            "|     <title>\n"
            "|   <body>\n"
            "|     <form>\n"
            "|       action=\"x\"\n"
            "|       id=\"\"\n"
            "|       method=\"post\"\n"
            "|     \"a\"b\"\n"
            "|     <!-- note -->\n"
            "|     <_end-form>\n");
}

TEST_F(HtmlSerializeTest, DumpWritesUtf8FromTheCharsetTheTextIsStoredIn) {
  // The builders store text in UTF-8 once the document's script group is known, whatever the
  // document's charset (a page read in windows-1251 and stored as UTF-8 stays as it is), and as
  // the bytes came otherwise (the document's charset, or as they are when it is not known).
  struct Case {
    CharsetId document, output;
    const char *attr, *text, *expected;
  } cases[] = {
      {CHARSET_ISO_8859_1, -1, "caf\xE9", "na\xEFve", "| <p>\n|   title=\"caf\xC3\xA9\"\n|   \"na\xC3\xAFve\"\n"},
      {CHARSET_WINDOWS_1251, CHARSET_UTF_8, "\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\xB4\xD0\xB0",
       "| <p>\n|   title=\"\xD0\xBC\xD0\xB8\xD1\x80\"\n|   \"\xD0\xB4\xD0\xB0\"\n"},
      {CHARSET_WINDOWS_1251, CHARSET_US_ASCII, "\xEC\xE8\xF0", "\xE4\xE0",
       "| <p>\n|   title=\"\xD0\xBC\xD0\xB8\xD1\x80\"\n|   \"\xD0\xB4\xD0\xB0\"\n"},
      {-1, CHARSET_US_ASCII, "caf\xC3\xA9", "x", "| <p>\n|   title=\"caf\xC3\xA9\"\n|   \"x\"\n"},
  };
  for (const Case& c : cases) {
    Doc_SetTreeCharset(&tree_, c.document);
    tree_.treeOutputCharset = c.output;
    const ArenaHandle p = Add(tree_.root, "p", {{"title", c.attr}});
    Text(p, c.text);
    EXPECT_EQ(Dump(), c.expected) << c.document << " " << c.output;
    // Dump covers the whole tree, so each round takes its paragraph out again; otherwise the next
    // expected text would have to include it.
    Tree_Unlink(&tree_, p);
    Doc_RemoveNode(&tree_, p);
  }
}

}  // namespace
