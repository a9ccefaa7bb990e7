// The HTML tree builder over the fakes: node classes of references, mutation codes, doctype modes,
// the comment-end cut, charset restarts, fragments, the plain variant, scripts, allocation failures
// and a large document in pieces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/atom.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/text/stream.h"
#include "urlmime/url_scheme.h"
#include "markup/html/doc_edit.h"
#include "markup/html/html_builder_internal.h"
#include "markup/tests/builder/builder_harness.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/tree/dom_event_kind.h"

namespace {

struct Figures {
  int32_t totalFree = 0, atoms = 0;
  static Figures Take() {
    Figures f;
    int32_t largest = 0;
    Mem_GetFreeStats(&f.totalFree, &largest);
    for (int32_t b = 0; b < ATOM_BUCKET_COUNT; b++)
      for (Atom a = Atom_BucketHead(b); a; a = Atom_Header(a)->next) f.atoms++;
    return f;
  }
};

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    { BuilderDocument warm; }
    g_builder = BuilderFakes{};
    Doc_SetFrameHooks(&g_builderFrameHooks);
    before_ = Figures::Take();
  }
  void TearDown() override {
    Doc_SetFrameHooks(nullptr);
    const Figures after = Figures::Take();
    EXPECT_EQ(after.totalFree, before_.totalFree);
    EXPECT_EQ(after.atoms, before_.atoms);
  }
  Figures before_;
};

std::string Body(const std::string& lines) { return "| <html>\n|   <head>\n|   <body>\n" + lines; }

// The first element child of a node with the name, searched depth first.
ArenaHandle FindElement(DocTree* tree, ArenaHandle node, const char* name) {
  for (ArenaHandle c = Tree_GetNode(tree, node)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling) {
    const DocElementPayload* element = Doc_ElementPayload(tree, c);
    if (element) {
      NameText text;
      Doc_GetRefName(&element->name, 1, &text);
      const bool same = std::string(text.bytes, static_cast<size_t>(text.length)) == name;
      Doc_ReleaseRefName(&element->name, 1);
      if (same) return c;
    }
    if (ArenaHandle found = FindElement(tree, c, name)) return found;
  }
  return 0;
}

// The text of a node's first child.
std::string TextOf(DocTree* tree, ArenaHandle node) {
  const ArenaHandle child = node ? Tree_GetNode(tree, node)->firstChild : 0;
  const DocTextPayload* payload = child ? Doc_TextPayload(tree, child) : nullptr;
  if (!payload) return "(none)";
  const DocTextPayload piece = *payload;
  std::string out(static_cast<const char*>(Mem_Lock(tree->text.block)) + piece.textOffset, piece.textLength);
  Mem_Unlock(tree->text.block);
  return out;
}

std::string Iconv(const std::string& text, const char* from, const char* to) {
  const std::string path = testing::TempDir() + "/builder_iconv." + std::to_string(getpid()) + ".txt";
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  const std::string command = std::string("iconv -f ") + from + " -t " + to + " " + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe) pclose(pipe);
  std::remove(path.c_str());
  return out;
}

TEST_F(BuilderTest, ReferencesMakeNodesOfTheirOwnClass) {
  BuilderDocument doc;
  ASSERT_EQ(doc.Build("<p>a&nbsp;b&shy;c"), 1);
  DocTree* tree = doc.Tree();
  const ArenaHandle p = FindElement(tree, tree->root, "p");
  ASSERT_NE(p, 0u);
  std::vector<const DocNodeClass*> classes;
  for (ArenaHandle c = Tree_GetNode(tree, p)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling)
    classes.push_back(Doc_NodeHeader(tree, c)->nodeClass);
  const std::vector<const DocNodeClass*> expected = {&DOC_CLASS_TEXT, &DOC_CLASS_NBSP_TEXT, &DOC_CLASS_TEXT,
                                                     &DOC_CLASS_SOFT_HYPHEN_TEXT, &DOC_CLASS_TEXT};
  EXPECT_EQ(classes, expected);
}

TEST_F(BuilderTest, MutationCodesOfEachNode) {
  BuilderDocument doc;
  ASSERT_EQ(doc.Build("<html lang=\"en\"><html class=\"x\"><p>a<!--c-->b"), 1);
  // Begin, html, its attributes merged, head, body, p, text, comment, text.
  const std::vector<int32_t> expected = {0, 18, 69, 18, 18, 18, 34, 34, 34};
  EXPECT_EQ(doc.hookCodes, expected);
  doc.Close();

  BuilderDocument xml;
  g_builder.contentType = BUILDER_TYPE_XHTML;
  ASSERT_EQ(xml.Build("<?pi data?><html xmlns=\"http://www.w3.org/1999/xhtml\"/>"), 1);
  ASSERT_GE(xml.hookCodes.size(), 2u);
  EXPECT_EQ(xml.hookCodes[1], 50);
}

TEST_F(BuilderTest, DoctypeClassification) {
  struct Case {
    const char* doctype;
    int32_t mode;
  } cases[] = {
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", HTML_MODE_QUIRKS},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
       HTML_MODE_ALMOST},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">",
       HTML_MODE_STANDARDS},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", HTML_MODE_QUIRKS},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
       HTML_MODE_ALMOST},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
       HTML_MODE_STANDARDS},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Frameset//EN\">", HTML_MODE_QUIRKS},
      {"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">", HTML_MODE_QUIRKS},
      {"<!DOCTYPE html>", HTML_MODE_STANDARDS},
      {"<!DOCTYPE>", HTML_MODE_STANDARDS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Html_ClassifyDoctype(c.doctype, static_cast<int32_t>(std::strlen(c.doctype))), c.mode) << c.doctype;

  // The mode reaches the tree and the style resolver; the frame's override wins.
  BuilderDocument doc;
  ASSERT_EQ(doc.Build("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">x"), 1);
  EXPECT_EQ(doc.Tree()->flags & (DOC_TREE_PARSE_FLAG_A | DOC_TREE_PARSE_FLAG_B), uint32_t{DOC_TREE_PARSE_FLAG_B});
  EXPECT_EQ(g_builder.quirks, 1);
  doc.Close();
  g_builder.frame.modeOverride = 3;
  BuilderDocument forced;
  ASSERT_EQ(forced.Build("x"), 1);
  EXPECT_EQ(forced.Tree()->flags & (DOC_TREE_PARSE_FLAG_A | DOC_TREE_PARSE_FLAG_B), uint32_t{DOC_TREE_PARSE_FLAG_A});
  EXPECT_EQ(g_builder.quirks, 0);
}

TEST_F(BuilderTest, CommentEndCut) {
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {
      {"<!--\nf();\n-->", "<!--\nf();\n"},
      {"<!--\nf();\n// -->", "<!--\nf();\n// -->"},
      {"<!--\nf();\n-->  \n", "<!--\nf();\n"},
      {"f(); -->", ""},
      {"\n-->", "\n"},
      {"<!-- f(); -->", "<!-- f(); -->"},
      {"f();", "f();"},
  };
  for (const Case& c : cases) {
    const int32_t n = Html_TrimCommentEnd(c.text, static_cast<int32_t>(std::strlen(c.text)));
    EXPECT_EQ(std::string(c.text, static_cast<size_t>(n)), c.kept) << c.text;
  }
}

TEST_F(BuilderTest, EventAttributesGoToTheRenderItemOnceTheBodyIsOpen) {
  BuilderDocument doc;
  ASSERT_EQ(doc.Build("<html onclick=\"h()\"><head><link onload=\"l()\"></head>"
                      "<body onload=\"a(&quot;x&quot;)\" onunload=\"u()\" onabort=\"n()\">"
                      "<p onclick=\"c(1 &amp;&amp; 2)\" title=\"t\" onmouseover=\"\">x</p>"
                      "<form onsubmit=\"s()\" onreset=\"r()\"><input onsubmit=\"no()\" onchange=\"ch()\"></form>"),
            1);
  DocTree* tree = doc.Tree();
  auto on = [&](const char* element, int32_t event, const char* text) {
    return std::to_string(FindElement(tree, tree->root, element)) + " " + std::to_string(event) + " " + text;
  };
  // Nothing before the body; onabort names no event, onsubmit only on a form; values are decoded.
  const std::vector<std::string> expected = {
      on("body", DOM_EVENT_LOAD, "a(\"x\")"),   on("body", DOM_EVENT_UNLOAD, "u()"),
      on("p", DOM_EVENT_CLICK, "c(1 && 2)"),    on("p", DOM_EVENT_MOUSEOVER, ""),
      on("form", DOM_EVENT_SUBMIT, "s()"),      on("form", DOM_EVENT_RESET, "r()"),
      on("input", DOM_EVENT_CHANGE, "ch()"),
  };
  EXPECT_EQ(g_builder.eventTexts, expected);
  doc.Close();

  // A frameset document binds before any body.
  g_builder = BuilderFakes{};
  BuilderDocument frames;
  ASSERT_EQ(frames.Build("<frameset onload=\"f()\" onunload=\"g()\"><frame src=\"a\"></frameset>"), 1);
  tree = frames.Tree();
  const std::vector<std::string> frameset = {on("frameset", DOM_EVENT_LOAD, "f()"),
                                             on("frameset", DOM_EVENT_UNLOAD, "g()")};
  EXPECT_EQ(g_builder.eventTexts, frameset);
  frames.Close();

  // A render item that cannot be made fails the element's token; nothing is left behind.
  g_builder = BuilderFakes{};
  g_builder.failRenderItem = true;
  BuilderDocument failing;
  EXPECT_EQ(failing.Build("<body><p onclick=\"c()\">x</p>"), 0);
}

// A document with one script element, whose entry the compile path is then asked about.
class CompileScriptTest : public BuilderTest {
 protected:
  // Builds the page and compiles the script element's entry with the given flags: the answer.
  int32_t Compile(const std::string& page, uint32_t flags, intptr_t resource = 1, int32_t line = 3) {
    doc_ = std::make_unique<BuilderDocument>();
    BuildOptions options;
    options.charset = CHARSET_ISO_8859_1;
    EXPECT_EQ(doc_->Build(page, options), 1);
    g_builder.calls.clear();  // only the compile path's calls are looked at
    DocTree* tree = doc_->Tree();
    g_builder.script.info = DocScriptListInfo{flags, FindElement(tree, tree->root, "script"), resource, line};
    void* context = nullptr;
    void* compiled = nullptr;
    const int32_t status = Html_CompileScript(doc_->Session(), &g_builder.scriptEntry, &context, &compiled);
    EXPECT_EQ(status == 0, context != nullptr);
    EXPECT_EQ(status == 0, compiled != nullptr);
    return status;
  }
  void TearDown() override {
    doc_.reset();
    BuilderTest::TearDown();
  }
  std::unique_ptr<BuilderDocument> doc_;
};

TEST_F(CompileScriptTest, InlineTextReachesTheCompilerInTheOutputCharsetWithoutItsCommentEnd) {
  struct Case {
    const char* script;
    const char* compiled;
  } cases[] = {
      {"<!--\nf(\"caf\xE9\");\n-->\n", "<!--\nf(\"caf\xC3\xA9\");\n"},
      {"<!--\nf();\n// -->", "<!--\nf();\n// -->"},
      {"f(1 < 2)", "f(1 < 2)"},
  };
  for (const Case& c : cases) {
    g_builder = BuilderFakes{};
    ASSERT_EQ(Compile(std::string("<script>") + c.script + "</script>", JS_SCRIPT_INLINE), 0) << c.script;
    EXPECT_EQ(g_builder.script.compiledText, c.compiled) << c.script;
    EXPECT_EQ(g_builder.script.compiledCharset, doc_->Tree()->treeOutputCharset);
    EXPECT_EQ(g_builder.script.compiledLine, 3);
  }
}

TEST_F(CompileScriptTest, EntriesThatCannotCompile) {
  struct Case {
    const char* page;
    uint32_t flags;
    bool host;
    int32_t compileAnswer;
    int32_t status;
  } cases[] = {
      {"<script>f()</script>", 0, true, 0, -8},                                     // no mode
      {"<script>f()</script>", JS_SCRIPT_INLINE | JS_SCRIPT_RELEASED, true, 0, -8},  // the element let it go
      {"<script></script>", JS_SCRIPT_INLINE, true, 0, -5},                          // no text
      {"<script>f()</script>", JS_SCRIPT_INLINE, false, 0, -8},                      // no host
      {"<script>f()</script>", JS_SCRIPT_INLINE, true, -8, -8},                      // no context for it
  };
  for (const Case& c : cases) {
    g_builder = BuilderFakes{};
    g_builder.script.host = c.host;
    g_builder.script.compileAnswer = c.compileAnswer;
    EXPECT_EQ(Compile(c.page, c.flags), c.status) << c.page << " " << c.flags;
  }
  g_builder = BuilderFakes{};
  g_builder.script.entry = false;
  EXPECT_EQ(Compile("<script>f()</script>", JS_SCRIPT_INLINE), -8);
}

TEST_F(CompileScriptTest, ExternalResourceStates) {
  struct Case {
    intptr_t resource;
    bool ready, complete;
    int32_t mime;
    int32_t status;
    const char* calls;
  } cases[] = {
      {0, true, true, 22, -8, ""},               // no resource
      {1, false, false, 22, -3, ""},             // still loading
      {1, true, false, 22, -3, ""},              // its type known, its body still arriving
      {1, true, true, 22, 0, ""},                // a script type stays
      {1, true, true, 99, 0, "relabel 22\n"},    // any other type is taken as script
  };
  for (const Case& c : cases) {
    g_builder = BuilderFakes{};
    g_builder.script.ready = c.ready;
    g_builder.script.complete = c.complete;
    g_builder.script.mime = c.mime;
    g_builder.script.body = "g();\n-->";
    EXPECT_EQ(Compile("<script src=\"a.js\"></script>", JS_SCRIPT_EXTERNAL, c.resource), c.status) << c.mime;
    EXPECT_EQ(g_builder.Calls(), c.calls);
    if (c.status == 0) {
      EXPECT_EQ(g_builder.script.compiledText, "g();\n");
      EXPECT_EQ(g_builder.script.compiledLine, 1);
    }
  }
}

TEST_F(CompileScriptTest, ExternalCharsetAndStrictness) {
  const int32_t page = CHARSET_ISO_8859_1;  // the document's charset, the fallback of scripts that are not strict
  // The driver's flags: the chosen charset is given as the document's own (no scan for one), strict
  // scripts skip detection and default to UTF-8, a known header charset overrides the response's.
  const uint32_t declared = 0x40, strict = 0x2c0, header = 0x100;
  struct Case {
    const char* attributes;
    const char* contentType;  // null: the response has none
    int32_t status;
    int32_t charset;  // what the body is read in and the compiler gets
    uint32_t driverFlags;
    int32_t document;  // the charset the driver is given as the document's: the chosen one, else the fallback
  } cases[] = {
      {"", nullptr, 0, page, 0, page},
      {" type=\"text/javascript; charset=koi8-r\"", nullptr, 0, CHARSET_KOI8_R, declared, CHARSET_KOI8_R},
      {" type=\"text/javascript; charset=koi8-r\" charset=\"windows-1251\"", nullptr, 0, CHARSET_WINDOWS_1251,
       declared, CHARSET_WINDOWS_1251},
      {" charset=\"windows-1251\"", "text/javascript; charset=shift_jis", 0, CHARSET_SHIFT_JIS, declared | header,
       CHARSET_SHIFT_JIS},
      {" charset=\"windows-1251\"", "text/plain; charset=shift_jis", 0, CHARSET_WINDOWS_1251, declared,
       CHARSET_WINDOWS_1251},
      {" charset=\"UTF-16\"", nullptr, 0, 36, declared, 36},
      {" charset=\"bogus\"", nullptr, 0, page, 0, page},
      // An ECMAScript type makes the script strict: no fallback, and a charset must be decided.
      {" type=\"application/ecmascript\"", nullptr, -8, -2, strict, -1},
      {" type=\"application/ecmascript; charset=utf-8\"", nullptr, 0, CHARSET_UTF_8, strict, CHARSET_UTF_8},
      {" type=\"application/ecmascript; version=2\"", nullptr, -8, -2, 0, -1},
      {" type=\"application/ecmascript\" charset=\"bogus\"", nullptr, -8, -2, 0, -1},
      {" type=\"application/ecmascript\" charset=\"bogus\"", "application/ecmascript; charset=utf-8", 0,
       CHARSET_UTF_8, strict | header, CHARSET_UTF_8},
      {"", "application/ecmascript; charset=bogus", -8, -2, 0, -1},
      {"", "application/ecmascript; x=1", -8, -2, 0, -1},
      // The response's script type decides strictness over the element's.
      {" type=\"application/ecmascript\"", "text/javascript", 0, page, 0, page},
  };
  for (const Case& c : cases) {
    g_builder = BuilderFakes{};
    g_builder.script.hasContentType = c.contentType != nullptr;
    g_builder.script.contentType = c.contentType ? c.contentType : "";
    g_builder.script.body = "h();";
    const std::string tag = std::string("<script src=\"a.js\"") + c.attributes + "></script>";
    ASSERT_EQ(Compile(tag, JS_SCRIPT_EXTERNAL), c.status) << tag << " " << (c.contentType ? c.contentType : "");
    EXPECT_EQ(g_builder.script.bodyCharset, c.charset) << tag;
    EXPECT_EQ(g_builder.script.compiledCharset, c.charset) << tag;
    if (c.driverFlags || c.status == 0) {
      EXPECT_EQ(g_builder.script.driverFlags, c.driverFlags) << tag;
      EXPECT_EQ(g_builder.script.driverDocument, c.document) << tag;
      EXPECT_TRUE(g_builder.script.driverWholeBody) << tag;
    }
    if (c.status == 0) {
      EXPECT_EQ(g_builder.script.compiledText, "h();");
    }
  }
}

TEST_F(BuilderTest, MetaCharsetRestartsFromTheFirstByte) {
  const std::string text = "Привет, мир";
  const std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                           "<title>" + text + "</title></head><body>" + text + "</body></html>";
  const std::string bytes = Iconv(page, "UTF-8", "WINDOWS-1251");
  ASSERT_FALSE(bytes.empty());
  for (int32_t chunk : {0, 7}) {
    g_builder = BuilderFakes{};
    BuilderDocument doc;
    BuildOptions options;
    options.chunk = chunk;
    options.charset = CHARSET_ISO_8859_1;
    ASSERT_EQ(doc.Build(bytes, options), 1);
    // The text is stored as the reader hands it on: decoded, in the tree's output charset; the
    // dump reads it from there and shows what iconv makes of the page.
    DocTree* tree = doc.Tree();
    EXPECT_EQ(tree->treeOutputCharset, CHARSET_UTF_8);
    const std::string page8 = Iconv(bytes, "WINDOWS-1251", "UTF-8");
    const size_t from = page8.find("<title>") + 7;
    ASSERT_NE(page8.find("</title>"), std::string::npos);
    const std::string decoded = page8.substr(from, page8.find("</title>") - from);
    EXPECT_EQ(doc.Dump(), "| <html>\n|   <head>\n|     <meta>\n|       content=\"text/html; charset=windows-1251\"\n"
                          "|       http-equiv=\"Content-Type\"\n|     <title>\n|       \"" + decoded +
                              "\"\n|   <body>\n|     \"" + decoded + "\"\n");
    EXPECT_EQ(g_builder.Calls(), "reset for reparse\ncaption \"" + text + "\"\nkind body\n");
    EXPECT_EQ(doc.Session()->charset.id, CHARSET_WINDOWS_1251);
  }

  // A second meta is not tried, and one of the group of the current charset restarts nothing.
  struct Case {
    const char* metas;
    int32_t restarts;
  } cases[] = {
      {"<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1251\">"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">",
       1},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
       0},
      {"<p>x<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">", 0},
  };
  for (const Case& c : cases) {
    g_builder = BuilderFakes{};
    BuilderDocument doc;
    BuildOptions options;
    options.charset = CHARSET_ISO_8859_1;
    ASSERT_EQ(doc.Build(c.metas, options), 1) << c.metas;
    int32_t restarts = 0;
    for (const std::string& call : g_builder.calls) restarts += call == "reset for reparse";
    EXPECT_EQ(restarts, c.restarts) << c.metas;
  }
}

TEST_F(BuilderTest, XmlDeclarationRestartsXhtml) {
  const std::string text = "Привет";
  const std::string page = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                           "<body><p>" + text + "</p></body></html>";
  g_builder.contentType = BUILDER_TYPE_XHTML;
  BuilderDocument doc;
  BuildOptions options;
  options.charset = CHARSET_ISO_8859_1;
  ASSERT_EQ(doc.Build(Iconv(page, "UTF-8", "WINDOWS-1251"), options), 1);
  DocTree* tree = doc.Tree();
  EXPECT_EQ(TextOf(tree, FindElement(tree, tree->root, "p")), text);
  EXPECT_EQ(g_builder.calls.front(), "reset for reparse");
}

TEST_F(BuilderTest, NamespaceProcessingStoresTheElementsNamespaceRecord) {
  const std::string xhtml = "http://www.w3.org/1999/xhtml";
  g_builder.contentType = BUILDER_TYPE_XHTML;
  BuilderDocument doc;
  ASSERT_EQ(doc.Build("<h:html xmlns:h=\"" + xhtml + "\"><h:body><p xmlns=\"" + xhtml + "\">x<q:b xmlns:q=\"urn:q\"/>" +
                      "</p><h:br/><em>y</em></h:body></h:html>"),
            1);
  struct Case {
    const char *element, *uri, *prefix;
  } cases[] = {
      {"html", xhtml.c_str(), "h"},  {"head", nullptr, nullptr}, {"body", xhtml.c_str(), "h"},
      {"p", xhtml.c_str(), nullptr}, {"br", xhtml.c_str(), "h"},
  };
  DocTree* tree = doc.Tree();
  for (const Case& c : cases) {
    const ArenaHandle node = FindElement(tree, tree->root, c.element);
    ASSERT_NE(node, 0u) << c.element;
    Atom uri = nullptr, prefix = nullptr;
    Doc_GetElementNamespace(tree, node, &uri, &prefix);
    auto text = [](Atom a) { return a ? std::string(Atom_Text(a), static_cast<size_t>(Atom_Length(a))) : "(none)"; };
    EXPECT_EQ(text(uri), c.uri ? c.uri : "(none)") << c.element;
    EXPECT_EQ(text(prefix), c.prefix ? c.prefix : "(none)") << c.element;
  }
  // Elements of a namespace that is not HTML's are not built; the default declaration made on p
  // ends with p, so the em after it is in no namespace and is not built either.
  EXPECT_EQ(FindElement(tree, tree->root, "b"), 0u);
  EXPECT_EQ(FindElement(tree, tree->root, "em"), 0u);
  doc.Close();

  // Without namespace processing nothing is recorded.
  g_builder = BuilderFakes{};
  BuilderDocument plain;
  ASSERT_EQ(plain.Build("<p xmlns=\"" + xhtml + "\">x</p>"), 1);
  Atom uri = nullptr, prefix = nullptr;
  Doc_GetElementNamespace(plain.Tree(), FindElement(plain.Tree(), plain.Tree()->root, "p"), &uri, &prefix);
  EXPECT_EQ(uri, nullptr);
  EXPECT_EQ(prefix, nullptr);
}

TEST_F(BuilderTest, UnterminatedTitleThatCannotRewindFails) {
  g_builder.failRewind = true;
  BuilderDocument doc;
  EXPECT_EQ(doc.Build("<title>abc"), 0);
}

TEST_F(BuilderTest, FragmentsParseUnderTheirContext) {
  BuilderDocument doc;
  ASSERT_EQ(doc.Build("<p id=\"p\">y</p><textarea>t</textarea>"), 1);
  DocParseSession* session = doc.Session();
  DocTree* tree = doc.Tree();
  const ArenaHandle p = FindElement(tree, tree->root, "p");
  const ArenaHandle html = FindElement(tree, tree->root, "html");
  EXPECT_EQ(Html_BeginFragment(session, html, 0), -8);
  EXPECT_EQ(Html_BeginFragment(session, tree->root, 0), -8);
  ASSERT_EQ(Html_BeginFragment(session, p, 0), 0);
  EXPECT_EQ(Html_BeginFragment(session, p, 0), -2);
  const size_t codes = doc.hookCodes.size();
  const std::string markup = "<b>z<i>w</b>t";
  int32_t consumed = 0;
  Html_SessionWrite(session, reinterpret_cast<const uint8_t*>(markup.data()), static_cast<int32_t>(markup.size()),
                    reinterpret_cast<uintptr_t>(markup.data()), 1, 0, &consumed);
  EXPECT_EQ(consumed, static_cast<int32_t>(markup.size()));
  ArenaHandle fragment = 0;
  Html_EndFragment(session, 0, &fragment);
  ASSERT_NE(fragment, 0u);
  EXPECT_EQ(doc.hookCodes.size(), codes);  // no mutation codes for fragment content
  const ArenaHandle b = Tree_GetNode(tree, fragment)->firstChild;
  EXPECT_EQ(Html_NodeType(session, b), Doc_FindElementRecord("b", 1));
  EXPECT_EQ(Html_NodeType(session, Tree_GetNode(tree, b)->nextSibling), nullptr);  // the text "t"
  // The fragment's elements are closed, and the document's state is back.
  EXPECT_EQ(Html_State(session)->current, Html_State(session)->saved.current);

  // A textarea context reads its content as text.
  const ArenaHandle textarea = FindElement(tree, tree->root, "textarea");
  ASSERT_EQ(Html_BeginFragment(session, textarea, 0), 0);
  const std::string raw = "<b>x</b>";
  Html_SessionWrite(session, reinterpret_cast<const uint8_t*>(raw.data()), static_cast<int32_t>(raw.size()),
                    reinterpret_cast<uintptr_t>(raw.data()), 1, 0, &consumed);
  Html_EndFragment(session, 0, &fragment);
  const ArenaHandle only = Tree_GetNode(tree, fragment)->firstChild;
  EXPECT_EQ(Doc_NodeKind(tree, only), DOC_KIND_TEXT);
  EXPECT_EQ(Tree_GetNode(tree, only)->nextSibling, 0u);
}

TEST_F(BuilderTest, CheckNodeAndBuildMark) {
  BuilderDocument doc;
  DocParseSession* session = doc.Session();
  DocTree* tree = doc.Tree();
  ASSERT_EQ(doc.Build("<div><p>x</p></div>"), 1);
  const ArenaHandle body = FindElement(tree, tree->root, "body");
  const ArenaHandle div = FindElement(tree, tree->root, "div");
  const ArenaHandle p = FindElement(tree, tree->root, "p");
  EXPECT_EQ(Html_CheckNode(session, 0, body), -8);
  EXPECT_EQ(Html_CheckNode(session, 0, p), 0);
  // While the tree is being built the insertion point inside a node refuses it.
  tree->flags &= ~DOC_TREE_TEXT_FINISHED;
  Html_State(session)->current = p;
  EXPECT_EQ(Html_CheckNode(session, 0, div), -8);
  Html_State(session)->current = tree->root;
  // A node being detached moves the mark out of it.
  tree->buildMarkNode = Tree_GetNode(tree, p)->firstChild;
  Html_NodeDetaching(session, p);
  EXPECT_EQ(tree->buildMarkNode, div);
  EXPECT_EQ(tree->buildMarkFlag, 0);
  tree->buildMarkNode = p;
  Html_NodeDetaching(session, div);
  EXPECT_EQ(tree->buildMarkNode, body);
  tree->flags |= DOC_TREE_TEXT_FINISHED;
}

TEST_F(BuilderTest, ViewerMarkup) {
  struct Case {
    int32_t type;
    std::string dump;
  } cases[] = {
      {BUILDER_TYPE_IMAGE, "| <html>\n|   <head>\n|   <body>\n|     <img>\n|       src=\"http://example.test/doc\"\n"},
      {BUILDER_TYPE_VIDEO,
       "| <html>\n|   <head>\n|   <body>\n|     marginheight=\"0\"\n|     marginwidth=\"0\"\n|     scroll=\"no\"\n"
       "|     <object>\n|       data=\"http://example.test/doc\"\n|       height=\"100%\"\n|       type=\"video/mpeg\"\n"
       "|       width=\"100%\"\n"},
  };
  for (const Case& c : cases) {
    g_builder.contentType = c.type;
    BuilderDocument doc;
    BuildOptions options;
    options.plain = true;
    ASSERT_EQ(doc.Build("", options), 1);
    EXPECT_EQ(doc.Dump(), c.dump) << c.type;
    EXPECT_EQ(doc.Session()->charset.id, 0);
    EXPECT_EQ(Html_HandlerStep(doc.Session()), 1);
  }
}

TEST_F(BuilderTest, ScriptsAreRegisteredAndRunAtTheirEndTag) {
  intptr_t store[2] = {};
  g_builder.scriptStore = reinterpret_cast<DocScriptList*>(store);
  g_builder.frame.scriptsRefused = 0;
  BuilderDocument doc;
  doc.Build("<p>\n\n<script src=\"s.js\"></script><script>f()</script>");
  EXPECT_EQ(g_builder.Calls(),
            "script entry\nload script s.js\nscript mode 2\nrun script\n");
  doc.Close();

  g_builder.calls.clear();
  BuilderDocument inline_;
  inline_.Build("a\n\n<script>f()</script>");
  EXPECT_EQ(g_builder.Calls(), "kind body\nscript entry\nscript line 3\nscript mode 1\nrun script\n");
  inline_.Close();

  // A deferred script is marked at its end tag and not run there.
  g_builder.calls.clear();
  BuilderDocument deferred;
  deferred.Build("a<script defer>f()</script>");
  EXPECT_EQ(g_builder.Calls(), "kind body\nscript entry\nscript line 1\nscript mode 1\nscript deferred\n");
}

TEST_F(BuilderTest, SheetsAndScriptsGoThroughTheInstalledSubresourceTable) {
  intptr_t store[2] = {};
  g_builder.scriptStore = reinterpret_cast<DocScriptList*>(store);
  g_builder.frame.scriptsRefused = 0;
  const char* page = "<link rel=stylesheet href=a.css><style>p{}</style><script src=s.js></script>";
  {
    BuilderDocument doc;
    doc.Build(page);
    const std::string calls = g_builder.Calls();
    EXPECT_NE(calls.find("sheet a.css flags 1"), std::string::npos) << calls;
    EXPECT_NE(calls.find("inline sheet flags 0"), std::string::npos) << calls;
    EXPECT_NE(calls.find("load script s.js\nscript mode 2\n"), std::string::npos) << calls;
  }
  // Without a table the sheets are dropped and the external script is refused: its entry stays
  // without a resource.
  g_builder.calls.clear();
  {
    BuilderDocument doc;
    Doc_SetSubresourceHooks(nullptr);
    doc.Build(page);
    const std::string calls = g_builder.Calls();
    EXPECT_EQ(calls.find("sheet"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("load script"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("script mode 2"), std::string::npos) << calls;
  }
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(&g_builder);
  intptr_t resource = 5;
  EXPECT_EQ(Sub_LoadScript(frame, nullptr, &resource), -8);
  EXPECT_EQ(resource, 0);
  int32_t mime = 0, changed = 0;
  EXPECT_EQ(Sub_ResourceReady(frame, 1, &mime, &changed), 0);
  EXPECT_EQ(Sub_IsResourceComplete(frame, 1), 0);
  EXPECT_EQ(Sub_GetResourceLoad(frame, 1), nullptr);
  EXPECT_EQ(Sub_HasImageDecoder(frame, BUILDER_TYPE_IMAGE), 0);
  MemHandle text = nullptr;
  int32_t length = -1;
  EXPECT_EQ(Sub_GetResourceContentType(frame, 1, &text, &length), 0);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(Sub_GetResourceText(frame, 1, 0, &text, &length), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 0);
  Mem_FreeHandle(text);
  Doc_SetSubresourceHooks(&g_builderSubresourceHooks);
}

// An alternate HTML document of the frame's media is navigated to unless it is the document itself:
// the address compared in its parts, its fragment aside (before, any other spelling of the same
// address, a fragment among them, navigated the frame to its own document again).
TEST_F(BuilderTest, AnAlternateDocumentThatIsTheDocumentItselfIsNotNavigatedTo) {
  const struct {
    const char* href;
    bool navigates;
  } cases[] = {
      {"http://example.test/doc", false},
      {"http://example.test/doc#top", false},
      {"HTTP://EXAMPLE.TEST:80/doc", false},
      {"http://example.test/doc?x", true},
      {"http://example.test/other", true},
  };
  g_builder.frame.mediaMask = 0xFFFFFFFFu;  // every medium
  Tree schemeTree{};
  SchemeRegistry schemes{};
  ASSERT_EQ(Tree_Init(&schemeTree), 1);
  ASSERT_EQ(Url_InitSchemes(&schemes, &schemeTree), 1);
  BuildOptions options;
  options.urlContext = &schemes;
  for (const auto& c : cases) {
    g_builder.calls.clear();
    BuilderDocument doc;
    doc.Build(std::string("<link rel=alternate type=text/html media=screen href=\"") + c.href + "\">", options);
    const std::string calls = g_builder.Calls();
    EXPECT_EQ(calls.find(std::string("navigate ") + c.href) != std::string::npos, c.navigates) << c.href << "\n"
                                                                                              << calls;
  }
  Arena_Destroy(&schemeTree);
}

TEST_F(BuilderTest, ScriptsThatMustWaitStopTheScanner) {
  g_builder.frame.scriptsRefused = 0;
  g_builder.scriptState = DocFrameScriptState{7, 1, 0};
  BuilderDocument doc;
  ASSERT_EQ(doc.Build("a<script>f()</script>b"), 0);
  // The scanner stopped at the script start tag, which is delivered again on the next write.
  EXPECT_EQ(doc.Dump(), Body("|     \"a\"\n"));
}

TEST_F(BuilderTest, ScriptsWaitForAPendingScriptRequestOrAQueuedHostRequest) {
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(&g_builder);
  struct Case {
    DocFrameScriptState state;
    bool refused;
    int32_t waits;
  };
  const Case cases[] = {
      {{7, 1, 0}, false, 1},  // a request waiting for its answer
      {{7, 2, 0}, false, 0},  // a request in another state
      {{0, 1, 0}, false, 0},  // a state without a request
      {{0, 0, 1}, false, 1},  // a host request queued for the frame
      {{7, 1, 1}, true, 0},   // the frame gives no state
  };
  for (const Case& c : cases) {
    g_builder.scriptState = c.state;
    g_builder.scriptStateRefused = c.refused;
    EXPECT_EQ(Html_ScriptsMayWait(frame), c.waits) << c.state.pendingRequest << " " << c.state.requestState;
  }
  g_builder.scriptState = DocFrameScriptState{7, 1, 1};
  g_builder.scriptStateRefused = false;
  EXPECT_EQ(Html_ScriptsMayWait(nullptr), 0);
  // Without installed frame hooks nothing waits, and the other calls answer as for no frame.
  Doc_SetFrameHooks(nullptr);
  EXPECT_EQ(Html_ScriptsMayWait(frame), 0);
  EXPECT_EQ(Doc_FrameCharset(frame, 0), -1);
  LoadHandle* request = reinterpret_cast<LoadHandle*>(frame);
  EXPECT_EQ(Doc_FrameLoadData(frame, nullptr, 10, nullptr, 0, 0, 0, &request), 0);
  EXPECT_EQ(request, nullptr);
}

TEST_F(BuilderTest, EachAllocationFailingInTurn) {
  const std::string page = "<!DOCTYPE html><html lang=\"en\"><head><title>t</title><style>p{}</style></head>"
                           "<body class=\"c\" id=\"b\"><p>a&amp;b&nbsp;<foo x=\"1\">c</foo><table><td>d</table>"
                           "<form><input name=\"n\"></form><!--c--><select><option>o</select></body></html>";
  int32_t calls = 0;
  {
    BuilderDocument doc;
    Mem_SetDebugFailAt(1000000, 0);
    ASSERT_EQ(doc.Build(page), 1);
    calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
  }
  ASSERT_GT(calls, 10);
  for (int32_t n = 1; n <= calls; n++) {
    BuilderDocument doc;
    Mem_SetDebugFailAt(n, 1);
    const int32_t result = doc.Build(page);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(result, 0) << n;
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << n << (reason ? reason : "");
    doc.Dump();
  }
}

TEST_F(BuilderTest, RandomMarkupBuildsTheSameTreeInPieces) {
  static const char* const kPieces[] = {
      "<p>", "</p>", "<table>", "</table>", "<tr>", "<td>", "</td>", "<th>", "<tbody>", "<caption>", "<col>",
      "<form>", "</form>", "<select>", "<option>", "</select>", "<optgroup>", "<li>", "<ul>", "</ul>", "<dd>",
      "<dt>", "<a href=x>", "</a>", "<b>", "</b>", "<div>", "</div>", "<pre>", "</pre>", "<textarea>",
      "</textarea>", "<title>", "</title>", "<script>", "</script>", "<style>", "</style>", "<xmp>", "</xmp>",
      "<frameset>", "<frame src=f>", "</frameset>", "<iframe>", "</iframe>", "<applet>", "</applet>", "<map>",
      "<area>", "<legend>", "<fieldset>", "<button>", "<html lang=x>", "<head>", "<body id=b>", "</body>",
      "<!DOCTYPE html>", "<!-- c -->", "<![CDATA[d]]>", "<?pi x?>", "&amp;", "&nbsp;", "&#65;", "&shy;", "text",
      " ", "\n", "<", "&", "<foo>", "</foo>", "<q>", "</q>", "<noscript>", "<noframes>", "<xml>", "</xml>",
      "<plaintext>", "<meta http-equiv=content-language content=de>", "<base href=h>", "<link rel=stylesheet href=s>",
      "<img src=i>", "<input>", "<br>", "</br>", "<isindex>", "<object>", "</object>", "<embed>",
  };
  const int32_t count = static_cast<int32_t>(sizeof kPieces / sizeof kPieces[0]);
  Port_SeedRandom(22);
  for (int32_t round = 0; round < 150; round++) {
    std::string page;
    const uint32_t length = 1 + Port_RandomBelow(60);
    for (uint32_t i = 0; i < length; i++) page += kPieces[Port_RandomBelow(static_cast<uint32_t>(count))];
    g_builder = BuilderFakes{};
    g_builder.browser.framesetSwitch = round % 3 == 0 ? 5 : 0;
    std::string whole;
    {
      BuilderDocument doc;
      ASSERT_EQ(doc.Build(page), 1) << page;
      whole = doc.Dump();
    }
    BuildOptions options;
    options.chunk = 7;
    options.budget = 0;
    g_builder.calls.clear();
    BuilderDocument doc;
    ASSERT_EQ(doc.Build(page, options), 1) << page;
    EXPECT_EQ(doc.Dump(), whole) << page;
  }
}

TEST_F(BuilderTest, LargeDocumentInPiecesGivesTheWholeTree) {
  std::string page = "<html><head><title>big</title></head><body>\n";
  for (int32_t i = 0; page.size() < (1 << 20); i++) {
    page += "<div class=\"c" + std::to_string(i % 7) + "\"><p>Line " + std::to_string(i) +
            " &amp; more &nbsp;text<a href=\"/x" + std::to_string(i) + "\">link</a></p>\n<ul><li>one<li>two</ul>"
            "<table><tr><td>" + std::to_string(i) + "</td><td>cell</td></tr></table><!-- note --></div>\n";
    if (i % 50 == 0) page += "<pre>\n  kept  \n</pre><script>var a = 1 < 2;</script>\n";
  }
  page += "</body></html>\ntail text without a line end";
  // The heap's move-every-block switch would move the whole tree on each allocation here.
  Mem_SetDebugMoveAll(0);
  BuilderDocument whole;
  ASSERT_EQ(whole.Build(page), 1);
  const std::string expected = whole.Dump();
  whole.Close();
  EXPECT_NE(expected.find("tail text without a line end\"\n"), std::string::npos);
  struct Run {
    int32_t chunk, budget;
  } runs[] = {{1, -1}, {7, 0}, {7, 1}, {4096, 0}, {0, 0}, {0, 1}};
  for (const Run& run : runs) {
    BuilderDocument doc;
    BuildOptions options;
    options.chunk = run.chunk;
    options.budget = run.budget;
    ASSERT_EQ(doc.Build(page, options), 1) << run.chunk << " " << run.budget;
    EXPECT_TRUE(doc.Dump() == expected) << run.chunk << " " << run.budget;
  }
  Mem_SetDebugMoveAll(1);
}

}  // namespace

// Past the nesting limit the builder stops nesting: the elements below the limit become siblings
// there, in document order, whole pieces and small ones alike, and the text after them is kept.
TEST_F(BuilderTest, NestingStopsAtTheLimit) {
  std::string page = "<body>";
  const int32_t divs = HTML_NESTING_LIMIT + 100;
  for (int32_t i = 0; i < divs; i++) page += "<div>";
  page += "deep text";
  for (int32_t chunk : {0, 7}) {
    SCOPED_TRACE(chunk);
    BuilderDocument doc;
    BuildOptions options;
    options.chunk = chunk;
    ASSERT_EQ(doc.Build(page, options), 1);
    DocTree* tree = doc.Tree();
    int32_t deepest = 0, elements = 0, texts = 0;
    TreeWalker walker;
    Tree_WalkBegin(&walker, tree->root, 1);
    while (!Tree_WalkAtEnd(&walker, tree->root, 0)) {
      ArenaHandle node;
      int32_t phase;
      Tree_WalkNext(&walker, tree, &node, &phase);
      if (!node || phase != 1) continue;
      int32_t depth = 0;
      for (ArenaHandle up = Tree_GetNode(tree, node)->parent; up; up = Tree_GetNode(tree, up)->parent) depth++;
      deepest = std::max(deepest, depth);
      if (Doc_NodeHeader(tree, node)->nodeClass == &DOC_CLASS_TEXT) texts++;
      else if (depth > 0) elements++;
    }
    EXPECT_EQ(deepest, HTML_NESTING_LIMIT + 1);  // the text inside the deepest element
    EXPECT_EQ(elements, divs + 3);               // html, head and body besides the divs
    EXPECT_EQ(texts, 1);
  }
}

// Scripts build trees no deeper than the builder does: an insertion that would put an element
// deeper than the limit (or a leaf one further) is refused as a bad structure, detached trees and
// subtrees moved whole alike; markup given to a deep element nests only as deep as the document's
// own would there. Before, script trees and fragments nested without bound.
TEST_F(BuilderTest, ScriptAndFragmentTreesKeepTheNestingLimit) {
  BuilderDocument doc;
  std::string page = "<body>";
  for (int32_t i = 0; i < HTML_NESTING_LIMIT; i++) page += "<div>";
  ASSERT_EQ(doc.Build(page), 1);
  DocumentRecord* record = doc.Record();
  DocTree* tree = doc.Tree();
  auto depthOf = [&](ArenaHandle node) {
    int32_t depth = 0;
    for (ArenaHandle up = Tree_GetNode(tree, node)->parent; up; up = Tree_GetNode(tree, up)->parent) depth++;
    return depth;
  };
  auto element = [&](const char* name) {
    ArenaHandle node = 0;
    EXPECT_EQ(Html_HandlerCreateElement(doc.Session(), name, static_cast<int32_t>(strlen(name)), 0, &node), 0);
    return node;
  };
  // A detached chain grows to the limit below its holder, and no further.
  std::vector<ArenaHandle> chain{element("span")};
  for (int32_t i = 1; i < HTML_NESTING_LIMIT; i++) {
    chain.push_back(element("span"));
    ASSERT_EQ(Doc_InsertRun(record, chain[i - 1], 0, chain[i], chain[i]), 0) << i;
  }
  ASSERT_EQ(depthOf(chain.back()), HTML_NESTING_LIMIT);
  const ArenaHandle extra = element("span");
  EXPECT_EQ(Doc_InsertRun(record, chain.back(), 0, extra, extra), -8);
  const ArenaHandle text = Doc_CreateHeldNode(record, "t", 1, 0);
  EXPECT_EQ(Doc_InsertRun(record, chain.back(), 0, text, text), 0);  // a leaf one deeper
  // The chain does not fit under the body as a whole (its deepest nodes would pass the limit),
  // its lower half does; moving a node among its siblings is not refused.
  const ArenaHandle body = FindElement(tree, tree->root, "body");
  EXPECT_EQ(Doc_InsertRun(record, body, 0, chain[0], chain[0]), -8);
  const ArenaHandle half = chain[HTML_NESTING_LIMIT / 2];
  EXPECT_EQ(Doc_InsertRun(record, body, 0, half, half), 0);
  EXPECT_EQ(Doc_InsertRun(record, body, 0, half, half), 0);

  // Markup given to a div two short of the limit: its b and i nest, the u after them does not.
  ArenaHandle context = body;
  while (depthOf(context) < HTML_NESTING_LIMIT - 2) context = FindElement(tree, context, "div");
  DocParseSession* session = doc.Session();
  ASSERT_EQ(Html_BeginFragment(session, context, 0), 0);
  const std::string markup = "<b><i><u>x";
  int32_t consumed = 0;
  Html_SessionWrite(session, reinterpret_cast<const uint8_t*>(markup.data()), static_cast<int32_t>(markup.size()),
                    reinterpret_cast<uintptr_t>(markup.data()), 1, 0, &consumed);
  ArenaHandle fragment = 0;
  Html_EndFragment(session, 0, &fragment);
  ASSERT_NE(fragment, 0u);
  const ArenaHandle b = Tree_GetNode(tree, fragment)->firstChild;
  const ArenaHandle i = Tree_GetNode(tree, b)->firstChild;
  ASSERT_NE(i, 0u);
  EXPECT_EQ(Html_NodeType(session, i), Doc_FindElementRecord("i", 1));
  EXPECT_EQ(Tree_GetNode(tree, i)->firstChild, 0u);
  const ArenaHandle u = Tree_GetNode(tree, i)->nextSibling;
  ASSERT_NE(u, 0u);
  EXPECT_EQ(Html_NodeType(session, u), Doc_FindElementRecord("u", 1));
  EXPECT_EQ(Doc_NodeKind(tree, Tree_GetNode(tree, u)->firstChild), DOC_KIND_TEXT);
}
