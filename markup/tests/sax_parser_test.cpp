// The SAX parser over the markup scanner: events per construct, fatal errors with their
// identifiers, pieces and budgets, pauses, features and properties, the attribute list and the
// bounds against hostile input. Every test gives the heap and the atom table back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "foundation/heap/mem.h"
#include "markup/tests/markup_test_support.h"
#include "markup/xml/sax_parser.h"

namespace {

std::string Str(SaxText text) { return std::string(reinterpret_cast<const char*>(text.bytes), text.length); }

// Records every event as one line; answers `pauseOn` events with 2 once each.
struct Recorder {
  std::vector<std::string> events;
  std::string pauseOn;
  int32_t pauses = 0;
  std::string error;  // identifier of the last fatal error
  int32_t errorLine = 0, errorColumn = 0;

  int32_t Add(const std::string& line) {
    events.push_back(line);
    if (!pauseOn.empty() && line.rfind(pauseOn, 0) == 0) {
      pauses++;
      return 2;
    }
    return 0;
  }
};

Recorder* Of(SaxBinding* binding) { return static_cast<Recorder*>(binding->user); }

int32_t OnLocator(SaxBinding* b, SaxLocator*) { return Of(b)->Add("locator"); }
int32_t OnStartDocument(SaxBinding* b) { return Of(b)->Add("startDocument"); }
int32_t OnEndDocument(SaxBinding* b, intptr_t) { return Of(b)->Add("endDocument"); }
int32_t OnStartElement(SaxBinding* b, SaxText uri, SaxText local, SaxText qname, SaxAttrList* list) {
  std::string line = "start(" + Str(uri) + "," + Str(local) + "," + Str(qname);
  Xml_LockAttrs(list);
  for (int32_t i = 0; i < Xml_AttrCount(list); i++) {
    const uint8_t* bytes;
    int32_t length;
    Atom ns = Xml_GetAttrUri(list, i);
    line += " {" + (ns ? std::string(Atom_Text(ns), Atom_Length(ns)) : std::string()) + "}";
    Xml_GetAttrPart(list, i, &bytes, &length, 0);
    line += std::string(reinterpret_cast<const char*>(bytes), length) + "=";
    Xml_GetAttrPart(list, i, &bytes, &length, 2);
    line += std::string(reinterpret_cast<const char*>(bytes), length);
  }
  Xml_UnlockAttrs(list);
  return Of(b)->Add(line + ")");
}
int32_t OnEndElement(SaxBinding* b, SaxText uri, SaxText local, SaxText qname) {
  return Of(b)->Add("end(" + Str(uri) + "," + Str(local) + "," + Str(qname) + ")");
}
int32_t OnCharacters(SaxBinding* b, const uint8_t* text, int32_t start, int32_t length) {
  return Of(b)->Add("chars(" + std::string(reinterpret_cast<const char*>(text) + start, length) + ")");
}
int32_t OnIgnorable(SaxBinding* b, const uint8_t* text, int32_t start, int32_t length) {
  return Of(b)->Add("ws(" + std::string(reinterpret_cast<const char*>(text) + start, length) + ")");
}
int32_t OnPi(SaxBinding* b, SaxText target, SaxText data) { return Of(b)->Add("pi(" + Str(target) + "," + Str(data) + ")"); }
int32_t OnStartPrefix(SaxBinding* b, SaxText prefix, SaxText uri, int32_t) {
  return Of(b)->Add("map(" + Str(prefix) + "," + Str(uri) + ")");
}
int32_t OnEndPrefix(SaxBinding* b, SaxText prefix) { return Of(b)->Add("unmap(" + Str(prefix) + ")"); }
int32_t OnComment(SaxBinding* b, const uint8_t* text, int32_t start, int32_t length) {
  return Of(b)->Add("comment(" + std::string(reinterpret_cast<const char*>(text) + start, length) + ")");
}
int32_t OnStartCdata(SaxBinding* b) { return Of(b)->Add("cdata"); }
int32_t OnEndCdata(SaxBinding* b) { return Of(b)->Add("/cdata"); }
int32_t OnStartDtd(SaxBinding* b, SaxText name, SaxText pub, SaxText sys) {
  return Of(b)->Add("dtd(" + Str(name) + "," + Str(pub) + "," + Str(sys) + ")");
}
int32_t OnEndDtd(SaxBinding* b) { return Of(b)->Add("/dtd"); }
int32_t OnStartEntity(SaxBinding* b, SaxText name) { return Of(b)->Add("entity(" + Str(name) + ")"); }
int32_t OnEndEntity(SaxBinding* b, SaxText name) { return Of(b)->Add("/entity(" + Str(name) + ")"); }
int32_t OnAttributeDecl(SaxBinding* b, SaxText e, SaxText a, SaxText type, SaxText mode, SaxText value) {
  return Of(b)->Add("attlist(" + Str(e) + "," + Str(a) + "," + Str(type) + "," + Str(mode) + "," + Str(value) + ")");
}
int32_t OnElementDecl(SaxBinding* b, SaxText name, SaxText model) {
  return Of(b)->Add("element(" + Str(name) + "," + Str(model) + ")");
}
int32_t OnExternalEntity(SaxBinding* b, SaxText name, SaxText pub, SaxText sys) {
  return Of(b)->Add("extentity(" + Str(name) + "," + Str(pub) + "," + Str(sys) + ")");
}
int32_t OnInternalEntity(SaxBinding* b, SaxText name, SaxText value) {
  return Of(b)->Add("intentity(" + Str(name) + "," + Str(value) + ")");
}
int32_t OnNotation(SaxBinding* b, SaxText name, SaxText pub, SaxText sys) {
  return Of(b)->Add("notation(" + Str(name) + "," + Str(pub) + "," + Str(sys) + ")");
}
int32_t OnUnparsed(SaxBinding* b, SaxText name, SaxText pub, SaxText sys, SaxText notation) {
  return Of(b)->Add("unparsed(" + Str(name) + "," + Str(pub) + "," + Str(sys) + "," + Str(notation) + ")");
}
int32_t OnFatal(SaxBinding* b, SaxErrorRecord* record) {
  Recorder* r = Of(b);
  r->error = "<none>";
  if (record) {
    const char* text = static_cast<const char*>(Mem_Lock(record->identifier));
    r->error.assign(text, Str_HandleLength(record->identifier));
    Mem_Unlock(record->identifier);
    r->errorLine = record->locator.line;
    r->errorColumn = record->locator.column;
  }
  return 0;
}

std::string Feature(const char* name) { return std::string(kSaxFeaturePrefix) + name; }
std::string OwnFeature(const char* name) { return std::string(kSaxOwnFeaturePrefix) + name; }

struct Options {
  int32_t piece = 0;    // 0: whole
  int32_t budget = -1;  // per Xml_Parse call
  bool ignore = false;
  bool permit = false;
  bool resolveEntities = true;
  int32_t depthLimit = 0;
  int32_t expansionLimit = 0;
  std::string pauseOn;
};

struct ParseRun {
  std::vector<std::string> events;
  int32_t code = 0;
  int32_t steps = 0;  // Xml_Parse calls
  std::string error;
  int32_t errorLine = 0, errorColumn = 0;
  int32_t pauses = 0;
  uint64_t attrCompares = 0;  // the duplicate check's name comparisons
};

class SaxParserTest : public ::testing::Test {
 public:
  void SetUp() override {
    baseline_ = HeapBaseline::Take();
    Xml_InitXmlScanner(&scannerOps_);
    Xml_InitParser(&class_, &scannerOps_.base);
    Xml_ClearHandler(&content_);
    content_.setDocumentLocator = OnLocator;
    content_.startDocument = OnStartDocument;
    content_.endDocument = OnEndDocument;
    content_.startElement = OnStartElement;
    content_.endElement = OnEndElement;
    content_.characters = OnCharacters;
    content_.ignorableWhitespace = OnIgnorable;
    content_.processingInstruction = OnPi;
    content_.startPrefixMapping = OnStartPrefix;
    content_.endPrefixMapping = OnEndPrefix;
    Xml_ClearLexicalHandler(&lexical_);
    lexical_.comment = OnComment;
    lexical_.startCDATA = OnStartCdata;
    lexical_.endCDATA = OnEndCdata;
    lexical_.startDTD = OnStartDtd;
    lexical_.endDTD = OnEndDtd;
    lexical_.startEntity = OnStartEntity;
    lexical_.endEntity = OnEndEntity;
    decl_ = SaxDeclHandler{nullptr, OnAttributeDecl, OnElementDecl, OnExternalEntity, OnInternalEntity};
    dtd_ = SaxDtdHandler{nullptr, OnNotation, OnUnparsed};
    Xml_ClearErrorHandler(&errors_);
    errors_.fatalError = OnFatal;
  }

  void TearDown() override {
    const HeapBaseline after = HeapBaseline::Take();
    EXPECT_EQ(after.totalFree, baseline_.totalFree);
    EXPECT_EQ(after.atoms, baseline_.atoms);
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  }

  bool Open(SaxParser* parser, Recorder* recorder) {
    if (!Xml_InitParserWithSource(parser, &class_, recorder)) return false;
    Xml_BindHandler(&contentBinding_, &content_, recorder);
    Xml_BindHandler(&lexicalBinding_, &lexical_, recorder);
    Xml_BindHandler(&declBinding_, &decl_, recorder);
    Xml_BindHandler(&dtdBinding_, &dtd_, recorder);
    Xml_BindHandler(&errorBinding_, &errors_, recorder);
    parser->content = &contentBinding_;
    parser->dtd = &dtdBinding_;
    parser->errorHandler = &errorBinding_;
    const std::string lex = std::string(kSaxPropertyPrefix) + "lexical-handler";
    const std::string decl = std::string(kSaxPropertyPrefix) + "decl-handler";
    EXPECT_EQ(Xml_SetProperty(parser, lex.data(), int32_t(lex.size()), reinterpret_cast<intptr_t>(&lexicalBinding_)), 0);
    EXPECT_EQ(Xml_SetProperty(parser, decl.data(), int32_t(decl.size()), reinterpret_cast<intptr_t>(&declBinding_)), 0);
    return true;
  }

  static void SetOwn(SaxParser* parser, const char* name, intptr_t value) {
    const std::string full = OwnFeature(name);
    EXPECT_EQ(Xml_SetFeature(parser, full.data(), int32_t(full.size()), value), 0) << name;
  }

  // Parses the document offered as a growing text, `piece` more bytes at a time.
  ParseRun Parse(const std::string& doc, const Options& options = Options()) {
    ParseRun run;
    Recorder recorder;
    recorder.pauseOn = options.pauseOn;
    SaxParser parser;
    if (!Open(&parser, &recorder)) {
      run.code = -1;
      return run;
    }
    if (options.ignore) SetOwn(&parser, "ignore-grammer-error", 1);
    if (options.permit) SetOwn(&parser, "permit-invalid-reference", 1);
    if (!options.resolveEntities) SetOwn(&parser, "resolve-internal-entity", 0);
    if (options.depthLimit) parser.depthLimit = options.depthLimit;
    if (options.expansionLimit) parser.expansionLimit = options.expansionLimit;
    // Each piece is copied into a block of its own size so that ASan sees any read past it.
    const int32_t total = int32_t(doc.size());
    const int32_t piece = options.piece > 0 ? options.piece : (total > 0 ? total : 1);
    int32_t available = piece < total ? piece : total;
    std::vector<uint8_t> copy;
    SaxInput input;
    Xml_OpenMemoryInput(&input, nullptr, 0, CHARSET_UTF_8, 0);
    for (int32_t guard = 0; guard < 1000000; guard++) {
      copy.assign(doc.begin(), doc.begin() + available);
      Xml_OpenInput(&input, copy.empty() ? nullptr : copy.data(), available, available == total ? 1 : 0);
      run.code = Xml_Parse(&parser, &input, options.budget);
      run.steps++;
      if (run.code != SAX_STEP_MORE) break;
      if (available < total) available = available + piece < total ? available + piece : total;
    }
    Xml_CloseInput(&input);
    run.attrCompares = parser.attrNameCompares;
    Xml_DestroyParser(&parser);
    run.events = recorder.events;
    run.error = recorder.error;
    run.errorLine = recorder.errorLine;
    run.errorColumn = recorder.errorColumn;
    run.pauses = recorder.pauses;
    return run;
  }

  // The events between startDocument and endDocument.
  static std::string Body(const ParseRun& run) {
    std::string out;
    for (const std::string& e : run.events) {
      if (e == "locator" || e == "startDocument" || e == "endDocument") continue;
      out += (out.empty() ? "" : " ") + e;
    }
    return out;
  }

  MarkupScannerOps scannerOps_;
  SaxParserClass class_;
  SaxHandler content_;
  SaxLexicalHandler lexical_;
  SaxDeclHandler decl_;
  SaxDtdHandler dtd_;
  SaxErrorHandler errors_;
  SaxBinding contentBinding_, lexicalBinding_, declBinding_, dtdBinding_, errorBinding_;
  HeapBaseline baseline_;
};

struct EventCase {
  const char* doc;
  const char* body;
};

// Each construct to its events, in the order the handlers see them.
TEST_F(SaxParserTest, EventsPerConstruct) {
  const EventCase cases[] = {
      // The default namespace over an element and an empty child.
      {"<a xmlns='u'><b/></a>", "map(,u) start(u,a,a) start(u,b,b) end(u,b,b) end(u,a,a) unmap()"},
      // A prefix nothing declared: no namespace name, no error.
      {"<p:a/>", "start(,a,p:a) end(,a,p:a)"},
      // Prefixes beginning with xml declare nothing.
      {"<a xmlns:xmlfoo='u'/>", "start(,a,a) end(,a,a)"},
      // The xml prefix is always bound.
      {"<a xml:lang='en'/>", "start(,a,a {http://www.w3.org/XML/1998/namespace}xml:lang=en) end(,a,a)"},
      // A prefixed declaration, shadowing inside, and the outer binding back after the inner scope.
      {"<p:a xmlns:p='u'><p:b xmlns:p='v'/><p:c/></p:a>",
       "map(p,u) start(u,a,p:a) map(p,v) start(v,b,p:b) end(v,b,p:b) unmap(p) start(u,c,p:c) end(u,c,p:c) "
       "end(u,a,p:a) unmap(p)"},
      // Unprefixed attributes have no namespace; prefixed ones take their binding.
      {"<a xmlns='u' xmlns:q='v' x='1' q:y='2'/>", "map(,u) map(q,v) start(u,a,a {}x=1 {v}q:y=2) end(u,a,a) unmap() unmap(q)"},
      // White space: leading after a start tag and trailing before an end tag are ignorable.
      {"<a>  x  </a>", "start(,a,a) ws(  ) chars(x) ws(  ) end(,a,a)"},
      // Blanks between an end tag and a start tag inside the root are characters.
      {"<a><b/> <c/></a>", "start(,a,a) start(,b,b) end(,b,b) chars( ) start(,c,c) end(,c,c) end(,a,a)"},
      // References: a named one inside entity events, a character reference without them.
      {"<a>&amp;&#65;&#x42;</a>", "start(,a,a) entity(amp) chars(&) /entity(amp) chars(A) chars(B) end(,a,a)"},
      // References in attribute values, white space in them turned into blanks and collapsed.
      {"<a x='&lt;&#65;\t\n b'/>", "start(,a,a {}x=<A b) end(,a,a)"},
      // Mode 7 for href keeps white space as written.
      {"<a href='x\ty'/>", "start(,a,a {}href=x\ty) end(,a,a)"},
      // Comments, CDATA, processing instructions; the XML declaration is no instruction.
      {"<?xml version='1.0'?><!--c--><a><![CDATA[<x>]]><?t d?></a>",
       "comment(c) start(,a,a) cdata chars(<x>) /cdata pi(t,d) end(,a,a)"},
      // Prolog and epilog white space is ignorable.
      {"\n<a/>\n", "ws(\n) start(,a,a) end(,a,a) ws(\n)"},
      // The internal subset: declarations to their handlers, an internal entity expanded.
      {"<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ATTLIST r x CDATA #IMPLIED y CDATA #REQUIRED>"
       "<!ENTITY e \"hi\"><!ENTITY x SYSTEM \"x.xml\"><!ENTITY u PUBLIC \"p\" \"s\" NDATA gif>"
       "<!NOTATION gif SYSTEM \"g\">]><r>&e;</r>",
       "dtd(r,,) element(r,(#PCDATA)) attlist(r,x,CDATA,#IMPLIED,) attlist(r,y,CDATA,#REQUIRED,) "
       "intentity(e,\"hi\") extentity(x,,x.xml) unparsed(u,p,s,gif) notation(gif,,g) /dtd start(,r,r) entity(e) chars(hi) "
       "/entity(e) end(,r,r)"},
      {"<!DOCTYPE r PUBLIC 'p' 's'><r/>", "dtd(r,p,s) /dtd start(,r,r) end(,r,r)"},
      // An attribute default with #FIXED.
      {"<!DOCTYPE r [<!ATTLIST r v CDATA #FIXED \"1\">]><r/>", "dtd(r,,) attlist(r,v,CDATA,#FIXED,1) /dtd start(,r,r) end(,r,r)"},
  };
  for (const EventCase& c : cases) {
    const ParseRun run = Parse(c.doc);
    EXPECT_EQ(run.code, SAX_STEP_ENDED) << c.doc << " " << run.error;
    EXPECT_EQ(Body(run), c.body) << c.doc;
    ASSERT_GE(run.events.size(), 3u);
    EXPECT_EQ(run.events[0], "locator");
    EXPECT_EQ(run.events[1], "startDocument");
    EXPECT_EQ(run.events.back(), "endDocument");
  }
}

struct ErrorCase {
  const char* doc;
  const char* identifier;  // after the prefix
  int32_t code;
};

// Malformed documents: the fatal error with its identifier, and the step's code.
TEST_F(SaxParserTest, MalformedDocuments) {
  const ErrorCase cases[] = {
      {"<a><b></b>", "xml/rule-39", SAX_STEP_FATAL},  // unclosed at the end of the input
      {"<a></b>", "xml/wfc-ElementTypeMatch", SAX_STEP_FATAL},
      {"</a>", "xml/wfc-ElementTypeMatch", SAX_STEP_FATAL},
      {"<a/><b/>", "xml/rule-1", SAX_STEP_FATAL},     // a second root
      {"<a/>x", "xml/rule-1", SAX_STEP_FATAL},        // text after the root
      {"x<a/>", "xml/rule-1", SAX_STEP_FATAL},        // text before it
      {"", "xml/rule-1", SAX_STEP_FATAL},             // an empty final input has no root
      {"<!--c-->", "xml/rule-1", SAX_STEP_FATAL},
      {"<a x='1' x='2'/>", "xml/wfc-UniqueAttSpec", SAX_STEP_FATAL},
      {"<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", "xml/wfc-UniqueAttSpec", SAX_STEP_FATAL},
      {"<a>&nope;</a>", "xml/rule-67", SAX_STEP_FATAL},
      {"<a x='&nope;'/>", "xml/rule-67", SAX_STEP_FATAL},
      {"<?xml version='1.0' standalone='maybe'?><a/>", "xml/rule-23", SAX_STEP_FATAL},
      {"<a x='<'/>", "xml/rule-41", SAX_STEP_FATAL},  // the scanner's number
      {"<a xmlns:p='<'/>", "xml/rule-41", SAX_STEP_FATAL},
      {"<1a/>", "xml/rule-40", SAX_STEP_FATAL},
      {"<a><b", "xml/rule-41", SAX_STEP_FATAL},       // truncated with the final flag
      {"<a><!-- x", "xml/rule-15", SAX_STEP_FATAL},
  };
  for (const ErrorCase& c : cases) {
    for (const int32_t piece : {0, 1}) {
      Options options;
      options.piece = piece;
      const ParseRun run = Parse(c.doc, options);
      EXPECT_EQ(run.code, c.code) << c.doc << " piece " << piece;
      EXPECT_EQ(run.error, std::string(kSaxErrorPrefix) + c.identifier) << c.doc << " piece " << piece;
      EXPECT_NE(run.events.back(), "endDocument") << c.doc;
    }
  }
}

// Under ignore-grammer-error the parser recovers as documented.
TEST_F(SaxParserTest, IgnoreGrammarErrorRecovers) {
  const EventCase cases[] = {
      {"<a/>x", "start(,a,a) end(,a,a) chars(x)"},
      {"<a></b></a>", "start(,a,a) end(,b,b) end(,a,a)"},  // the mismatch closes no scope
      {"<a x='1' x='2' y='3'/>", "start(,a,a {}x=1 {}y=3) end(,a,a)"},
      {"<a>&nope;</a>", "start(,a,a) entity(nope) /entity(nope) end(,a,a)"},
      {"<a x='1' y='&nope;' z='2'/>", "start(,a,a {}x=1) end(,a,a)"},  // the walk stops, gathered kept
      {"<a><b>", "start(,a,a) start(,b,b)"},                             // open elements end the document
      {"", ""},
  };
  for (const EventCase& c : cases) {
    Options options;
    options.ignore = true;
    const ParseRun run = Parse(c.doc, options);
    EXPECT_EQ(run.code, SAX_STEP_ENDED) << c.doc;
    EXPECT_EQ(Body(run), c.body) << c.doc;
    EXPECT_EQ(run.error, "") << c.doc;
  }
  // permit-invalid-reference keeps an unknown reference as its raw text.
  Options permit;
  permit.permit = true;
  EXPECT_EQ(Body(Parse("<a>&nope;</a>", permit)), "start(,a,a) entity(nope) chars(&nope;) /entity(nope) end(,a,a)");
}

// Pieces of 1 and 7 bytes and the whole give the same events; budgets 0, 1 and unlimited too, only
// the number of calls differs.
TEST_F(SaxParserTest, PiecesAndBudgetsGiveTheSameEvents) {
  const char* docs[] = {
      "<?xml version='1.0'?>\n<!DOCTYPE r [\n<!ENTITY e \"v w\">\n<!ATTLIST r a CDATA #IMPLIED>\n]>\n"
      "<r xmlns='u' xmlns:p='v' p:a='1&amp;2'>\n  <p:b c=\"d\"/>  text &e; &#233; <![CDATA[ c ]]>\n"
      "<!-- comment --><?pi data?>\n</r>\n<!-- after -->\n",
      "<a>  x  </a>",
      "<a>&amp;  </a>",
      "<a><![CDATA[  ]]></a>",
      "<a><b></a>",  // ends in an error
  };
  for (const char* doc : docs) {
    const ParseRun whole = Parse(doc);
    for (const int32_t piece : {1, 7}) {
      Options options;
      options.piece = piece;
      const ParseRun cut = Parse(doc, options);
      EXPECT_EQ(cut.events, whole.events) << doc << " piece " << piece;
      EXPECT_EQ(cut.code, whole.code) << doc;
      EXPECT_EQ(cut.error, whole.error) << doc;
    }
    for (const int32_t budget : {0, 1}) {
      Options options;
      options.budget = budget;
      const ParseRun sliced = Parse(doc, options);
      EXPECT_EQ(sliced.events, whole.events) << doc << " budget " << budget;
      EXPECT_EQ(sliced.code, whole.code) << doc;
      if (budget == 0) {
        EXPECT_GT(sliced.steps, whole.steps) << doc;
      }
    }
  }
}

// Budget 0 handles one token per call: the start of the document, then one token each.
TEST_F(SaxParserTest, BudgetZeroHandlesOneTokenPerCall) {
  Options options;
  options.budget = 0;
  const ParseRun run = Parse("<a><b/>x</a>", options);
  EXPECT_EQ(run.code, SAX_STEP_ENDED);
  // start of document, <a>, <b/>, x, </a>, then the call that ends the document.
  EXPECT_EQ(run.steps, 6);
}

// A non-final input that ends inside a tag answers 1 and resumes when the rest arrives; the
// locator counts lines and characters.
TEST_F(SaxParserTest, GrowingInputAndLocator) {
  Recorder recorder;
  SaxParser parser;
  ASSERT_TRUE(Open(&parser, &recorder));
  const std::string doc = "<a>\n  <b c='\xC3\xA9'>\n</c>";
  SaxInput input;
  Xml_OpenMemoryInput(&input, nullptr, 0, CHARSET_UTF_8, 0);
  Xml_OpenInput(&input, reinterpret_cast<const uint8_t*>(doc.data()), 10, 0);  // "<a>\n  <b c"
  EXPECT_EQ(Xml_Parse(&parser, &input, -1), SAX_STEP_MORE);
  // Read up to the blanks, which wait for the token after them.
  EXPECT_EQ(input.input.window.read, 3);
  Xml_OpenInput(&input, reinterpret_cast<const uint8_t*>(doc.data()), int32_t(doc.size()), 1);
  EXPECT_EQ(Xml_Parse(&parser, &input, -1), SAX_STEP_FATAL);
  EXPECT_EQ(recorder.error, std::string(kSaxErrorPrefix) + "xml/wfc-ElementTypeMatch");
  // After "</c>" on line 3: column 1 + 4 characters.
  EXPECT_EQ(recorder.errorLine, 3);
  EXPECT_EQ(recorder.errorColumn, 5);
  ParseRun seen;
  seen.events = recorder.events;
  EXPECT_EQ(Body(seen), "start(,a,a) ws(\n  ) start(,b,b {}c=\xC3\xA9) ws(\n)");
  EXPECT_EQ(parser.locator.line, 3);
  Xml_CloseInput(&input);
  Xml_DestroyParser(&parser);
}

// A callback's pause makes the step answer 1; the parse resumes after it and loses nothing, not even
// the end of an empty-element tag whose start paused.
TEST_F(SaxParserTest, PauseWaitsAndResumes) {
  const char* docs[] = {"<a><b/>x</a>", "<a xmlns='u'>  y  <c/></a>"};
  for (const char* doc : docs) {
    const ParseRun plain = Parse(doc);
    for (const char* on : {"start(", "end(", "chars(", "ws(", "map("}) {
      Options options;
      options.pauseOn = on;
      const ParseRun paused = Parse(doc, options);
      EXPECT_EQ(paused.events, plain.events) << doc << " " << on;
      EXPECT_EQ(paused.code, SAX_STEP_ENDED);
      if (paused.pauses) {
        EXPECT_GT(paused.steps, plain.steps) << doc << " " << on;
      }
    }
  }
  // startDocument's pause is a wait too.
  Options options;
  options.pauseOn = "startDocument";
  const ParseRun run = Parse("<a/>", options);
  EXPECT_EQ(run.code, SAX_STEP_ENDED);
  EXPECT_EQ(run.pauses, 1);
}

// Features and properties: prefixes, names, defaults, the fallbacks and the converter property.
TEST_F(SaxParserTest, FeaturesAndProperties) {
  Recorder recorder;
  SaxParser parser;
  ASSERT_TRUE(Open(&parser, &recorder));
  struct Case {
    std::string name;
    int32_t answer;
    intptr_t value;
  };
  const Case reads[] = {
      {Feature("is-standalone"), 0, 0},
      {Feature("lexical-handler/parameter-entities"), 0, 0},
      {Feature("namespaces"), 0, 0},
      {Feature("namespace-prefixes"), 0, 1},
      {Feature("validation"), 0, 0},
      {OwnFeature("wbxml"), 0, 0},
      {OwnFeature("ignore-grammer-error"), 0, 0},
      {OwnFeature("permit-invalid-reference"), 0, 0},
      {OwnFeature("resolve-internal-entity"), 0, 1},
      {Feature("nothing"), 9, -7},
      {OwnFeature("nothing"), 9, -7},
      {"http://example.invalid/namespaces", 8, -7},
      {Feature("namespaces").substr(0, 20), 8, -7},
      {Feature("namespacesX"), 9, -7},  // names are compared exactly
  };
  for (const Case& c : reads) {
    intptr_t value = -7;
    EXPECT_EQ(Xml_GetFeature(&parser, c.name.data(), int32_t(c.name.size()), &value), c.answer) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  const std::string unknownProperty = std::string(kSaxPropertyPrefix) + "dom-node";
  EXPECT_EQ(Xml_SetProperty(&parser, unknownProperty.data(), int32_t(unknownProperty.size()), 0), 9);
  // The class's fallback answers what the own setters do not know.
  class_.featureFallback = [](SaxParser*, const char*, int32_t, intptr_t) -> int32_t { return 5; };
  EXPECT_EQ(Xml_SetFeature(&parser, "other:x", 7, 1), 5);
  class_.featureFallback = nullptr;
  // A converter of the caller's own as "cdata-formatter": entities go into its table.
  CdataFormatter own;
  Doc_CopyParseConfig(&own, &class_.conversionTemplate, nullptr);
  const std::string formatter = std::string(kSaxOwnPropertyPrefix) + "cdata-formatter";
  EXPECT_EQ(Xml_SetProperty(&parser, formatter.data(), int32_t(formatter.size()), reinterpret_cast<intptr_t>(&own)), 0);
  EXPECT_TRUE(own.options[0] & CONV_OPT_ENTITY_TABLE);
  const std::string doc = "<?xml version='1.0' standalone='yes'?><!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>";
  SaxInput input;
  Xml_OpenMemoryInput(&input, reinterpret_cast<const uint8_t*>(doc.data()), int32_t(doc.size()), CHARSET_UTF_8, 1);
  EXPECT_EQ(Xml_Parse(&parser, &input, -1), SAX_STEP_ENDED);
  intptr_t standalone = 0;
  const std::string name = Feature("is-standalone");
  EXPECT_EQ(Xml_GetFeature(&parser, name.data(), int32_t(name.size()), &standalone), 0);
  EXPECT_EQ(standalone, 1);
  EXPECT_EQ(own.entityCount, 1);
  EXPECT_EQ(parser.defaultFormatter.entityCount, 0);
  Xml_CloseInput(&input);
  Xml_DestroyParser(&parser);  // frees the property converter's table too
  EXPECT_EQ(own.entities, nullptr);
}

// The attribute list: parts by selector, lookups by qualified and by local name with namespaces.
TEST_F(SaxParserTest, AttributeListLookups) {
  struct Probe {
    int32_t byLocal = -2, byQualified = -2, otherNs = -2, noNs = -2, badSelector = -2, unlocked = -2;
  };
  static Probe probe;
  probe = Probe{};
  SaxHandler handler;
  Xml_ClearHandler(&handler);
  handler.startElement = [](SaxBinding*, SaxText, SaxText, SaxText, SaxAttrList* list) -> int32_t {
    const uint8_t* bytes;
    int32_t length;
    probe.unlocked = Xml_GetAttrPart(list, 0, &bytes, &length, 0);
    Xml_LockAttrs(list);
    Atom v = Atom_InternCStr("v");
    Atom w = Atom_InternCStr("w");
    probe.byLocal = Xml_FindAttr(list, w, reinterpret_cast<const uint8_t*>("x"), 1, 0);
    probe.byQualified = Xml_FindAttr(list, nullptr, reinterpret_cast<const uint8_t*>("p:x"), 3, 1);
    probe.otherNs = Xml_FindAttr(list, v, reinterpret_cast<const uint8_t*>("x"), 1, 0);
    probe.noNs = Xml_FindAttr(list, nullptr, reinterpret_cast<const uint8_t*>("x"), 1, 0);
    probe.badSelector = Xml_GetAttrPart(list, 0, &bytes, &length, 3);
    Atom_Release(v);
    Atom_Release(w);
    Xml_UnlockAttrs(list);
    return 0;
  };
  Recorder recorder;
  SaxParser parser;
  ASSERT_TRUE(Open(&parser, &recorder));
  SaxBinding binding;
  Xml_BindHandler(&binding, &handler, nullptr);
  parser.content = &binding;
  const std::string doc = "<a xmlns:p='v' xmlns:q='w' x='0' p:x='1' q:x='2'/>";
  SaxInput input;
  Xml_OpenMemoryInput(&input, reinterpret_cast<const uint8_t*>(doc.data()), int32_t(doc.size()), CHARSET_UTF_8, 1);
  EXPECT_EQ(Xml_Parse(&parser, &input, -1), SAX_STEP_ENDED);
  EXPECT_EQ(probe.unlocked, 0);
  EXPECT_EQ(probe.byLocal, 2);
  EXPECT_EQ(probe.byQualified, 1);
  EXPECT_EQ(probe.otherNs, 1);
  EXPECT_EQ(probe.noNs, 0);
  EXPECT_EQ(probe.badSelector, 0);
  Xml_CloseInput(&input);
  Xml_DestroyParser(&parser);
}

// Bounds against hostile input: nesting, entity expansion, replacement length, the entity table.
TEST_F(SaxParserTest, BoundsFailCleanly) {
  std::string deep;
  for (int i = 0; i < 40; i++) deep += "<a>";
  for (int i = 0; i < 40; i++) deep += "</a>";
  Options shallow;
  shallow.depthLimit = 39;
  EXPECT_EQ(Parse(deep, shallow).code, SAX_STEP_NO_MEMORY);
  shallow.depthLimit = 40;
  EXPECT_EQ(Parse(deep, shallow).code, SAX_STEP_ENDED);

  // Many references to one entity: past the expansion limit the parse fails with out of memory.
  std::string refs = "<!DOCTYPE r [<!ENTITY e \"0123456789\">]><r>";
  for (int i = 0; i < 200; i++) refs += "&e;";
  refs += "</r>";
  Options limited;
  limited.expansionLimit = 1000;
  EXPECT_EQ(Parse(refs, limited).code, SAX_STEP_NO_MEMORY);
  limited.expansionLimit = 2000;
  EXPECT_EQ(Parse(refs, limited).code, SAX_STEP_ENDED);
  // The same through attribute values, where long replacement texts are allowed.
  std::string attrs = "<!DOCTYPE r [<!ENTITY e \"" + std::string(100, 'x') + "\">]><r a='";
  for (int i = 0; i < 50; i++) attrs += "&e;";
  attrs += "'/>";
  limited.expansionLimit = 4000;
  EXPECT_EQ(Parse(attrs, limited).code, SAX_STEP_NO_MEMORY);

  // Replacement texts in content of any length arrive whole (before, one of 25 bytes or more
  // failed the parse as an internal error); they count against the expansion limit as well.
  for (const int32_t size : {24, 25, 300}) {
    const std::string longEntity = "<!DOCTYPE r [<!ENTITY e \"" + std::string(size, 'y') + "\">]><r>&e;</r>";
    const ParseRun run = Parse(longEntity);
    EXPECT_EQ(run.code, SAX_STEP_ENDED) << size;
    EXPECT_NE(Body(run).find("chars(" + std::string(size, 'y') + ")"), std::string::npos) << size << Body(run);
    limited.expansionLimit = size - 1;
    EXPECT_EQ(Parse(longEntity, limited).code, SAX_STEP_NO_MEMORY) << size;
  }
  // An entity that names itself is never expanded again: its text arrives as written.
  const ParseRun self = Parse("<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>");
  EXPECT_EQ(self.code, SAX_STEP_ENDED);
  EXPECT_NE(Body(self).find("chars(&e;)"), std::string::npos);
  // Without resolve-internal-entity nothing is stored and the reference is unknown.
  Options unresolved;
  unresolved.resolveEntities = false;
  EXPECT_EQ(Parse("<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>", unresolved).error,
            std::string(kSaxErrorPrefix) + "xml/rule-67");

  // The entity table refuses declarations past its bound.
  std::string many = "<!DOCTYPE r [";
  for (int i = 0; i <= CONV_MAX_ENTITIES; i++) many += "<!ENTITY e" + std::to_string(i) + " \"v\">";
  many += "]><r/>";
  EXPECT_EQ(Parse(many).code, SAX_STEP_FAILED);
}

// The duplicate-attribute check over many attributes: twice the attributes cost about twice the
// name comparisons, and a duplicate far down the list (also one through two prefixes of one
// namespace) is still found.
TEST_F(SaxParserTest, DuplicateAttributeCheckIsLinear) {
  auto tag = [](int32_t n, const std::string& tail) {
    std::string doc = "<r xmlns:p='u' xmlns:q='u' xmlns:z='v'";
    for (int32_t i = 0; i < n; i++) doc += " a" + std::to_string(i) + "='1'";
    return doc + tail + "/>";
  };
  uint64_t compares[2];
  for (int32_t round = 0; round < 2; round++) {
    const ParseRun run = Parse(tag(5000 << round, " p:x='1' z:x='2' x='3'"));
    EXPECT_EQ(run.code, SAX_STEP_ENDED);
    compares[round] = run.attrCompares;
  }
  EXPECT_LE(static_cast<double>(compares[1]), 2.5 * static_cast<double>(compares[0])) << compares[0] << " " << compares[1];
  const std::string unique = std::string(kSaxErrorPrefix) + "xml/wfc-UniqueAttSpec";
  const std::string duplicates[] = {tag(300, " a150='2'"), tag(300, " p:x='1' q:x='2'"), tag(3, " a1='2'")};
  for (const std::string& doc : duplicates) {
    const ParseRun run = Parse(doc);
    EXPECT_EQ(run.code, SAX_STEP_FATAL);
    EXPECT_EQ(run.error, unique);
  }
  // Recovering from grammar errors keeps the first of the two.
  Options ignore;
  ignore.ignore = true;
  const ParseRun kept = Parse(tag(40, " a7='2'"), ignore);
  EXPECT_EQ(kept.code, SAX_STEP_ENDED);
  EXPECT_NE(Body(kept).find("a7=1"), std::string::npos);
  EXPECT_EQ(Body(kept).find("a7=2"), std::string::npos);
}

// Every allocation failing in turn ends in out of memory or a whole parse, never a crash or a leak.
TEST_F(SaxParserTest, AllocationFailures) {
  const std::string doc =
      "<!DOCTYPE r [<!ENTITY e \"v\">]><r xmlns='u' xmlns:p='v' p:a='1' b='&e;'><p:c d='2'>t&e;</p:c></r>";
  const ParseRun clean = Parse(doc);
  ASSERT_EQ(clean.code, SAX_STEP_ENDED);
  bool reachedEnd = false;
  for (int32_t n = 1; n < 400 && !reachedEnd; n++) {
    Mem_SetDebugFailAt(n, 0);
    Recorder recorder;
    SaxParser parser;
    const bool opened = Open(&parser, &recorder);
    int32_t code = -1;
    if (opened) {
      SaxInput input;
      Xml_OpenMemoryInput(&input, reinterpret_cast<const uint8_t*>(doc.data()), int32_t(doc.size()), CHARSET_UTF_8, 1);
      code = Xml_Parse(&parser, &input, -1);
      Xml_CloseInput(&input);
      Xml_DestroyParser(&parser);
    }
    Mem_SetDebugFailAt(0, 0);
    if (opened) {
      EXPECT_TRUE(code == SAX_STEP_ENDED || code == SAX_STEP_NO_MEMORY || code == SAX_STEP_FAILED ||
                  code == SAX_STEP_FATAL)
          << n << " " << code;
      if (code == SAX_STEP_ENDED) {
        reachedEnd = recorder.events == clean.events;
        EXPECT_TRUE(reachedEnd) << n;
      }
    }
  }
  EXPECT_TRUE(reachedEnd);
}

}  // namespace
