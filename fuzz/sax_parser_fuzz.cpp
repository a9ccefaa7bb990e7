// Fuzz target of the SAX parser: the input is parsed once whole and once offered as a growing text
// in small pieces, with the recovery features chosen by the first byte; both runs must give the same
// events and the same step code, and every text handed to a callback must lie inside the input or
// the callback's own buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "fuzz/fuzz_heap.h"
#include "markup/xml/sax_parser.h"

namespace {

// Parses one input twice under the same options and compares the two logs and end codes. The
// callbacks write what they receive as text into a Log, reached through the binding's user
// pointer, so the handler tables can be static and shared while each run has its own log. Parse
// sets up a parser with these handlers and offers it a growing prefix of the input until it stops
// asking for more. The first run offers everything at once, the second a few bytes at a time.
void Check(bool condition) {
  if (!condition) std::abort();
}

struct Log {
  std::string events;
  // Appends one record: the name, the bytes and a line end. A null pointer is accepted only with
  // length 0; a negative length aborts before it could become a huge size.
  void Add(const char* name, const uint8_t* bytes, int32_t length) {
    Check(length >= 0 && (length == 0 || bytes));
    events += name;
    events.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    events += '\n';
  }
  void Add(const char* name, SaxText text) { Add(name, text.bytes, text.length); }
};

Log* Of(SaxBinding* binding) { return static_cast<Log*>(binding->user); }

// Logs the three names, then three parts for each attribute, with the list locked while its parts
// are read. Every index below the count must give a part for selectors 0 to 2.
int32_t StartElement(SaxBinding* b, SaxText uri, SaxText local, SaxText qname, SaxAttrList* list) {
  Of(b)->Add("<", uri);
  Of(b)->Add(":", local);
  Of(b)->Add("=", qname);
  Xml_LockAttrs(list);
  for (int32_t i = 0; i < Xml_AttrCount(list); i++) {
    for (int32_t selector = 0; selector < 3; selector++) {
      const uint8_t* bytes = nullptr;
      int32_t length = 0;
      Check(Xml_GetAttrPart(list, i, &bytes, &length, selector) == 1);
      Of(b)->Add("@", bytes, length);
    }
  }
  Xml_UnlockAttrs(list);
  return 0;
}
int32_t EndElement(SaxBinding* b, SaxText uri, SaxText, SaxText qname) {
  Of(b)->Add(">", uri);
  Of(b)->Add("/", qname);
  return 0;
}
int32_t Characters(SaxBinding* b, const uint8_t* text, int32_t start, int32_t length) {
  // Text may arrive cut at other places in pieces: joined by the log, one byte at a time.
  for (int32_t i = 0; i < length; i++) Of(b)->events += static_cast<char>(text[start + i]);
  return 0;
}
int32_t Pi(SaxBinding* b, SaxText target, SaxText data) {
  Of(b)->Add("?", target);
  Of(b)->Add(" ", data);
  return 0;
}
int32_t Map(SaxBinding* b, SaxText prefix, SaxText uri, int32_t) {
  Of(b)->Add("+", prefix);
  Of(b)->Add("=", uri);
  return 0;
}
int32_t Unmap(SaxBinding* b, SaxText prefix) { return Of(b)->Add("-", prefix), 0; }
int32_t Comment(SaxBinding* b, const uint8_t* text, int32_t start, int32_t length) {
  return Of(b)->Add("!", text + start, length), 0;
}
int32_t Dtd(SaxBinding* b, SaxText name, SaxText pub, SaxText sys) {
  Of(b)->Add("D", name);
  Of(b)->Add(" ", pub);
  Of(b)->Add(" ", sys);
  return 0;
}
// Serves as both the start and the end callback, so the log shows the same record for either.
int32_t Entity(SaxBinding* b, SaxText name) { return Of(b)->Add("&", name), 0; }
int32_t Decl5(SaxBinding* b, SaxText a, SaxText c, SaxText d, SaxText e, SaxText f) {
  for (const SaxText& t : {a, c, d, e, f}) Of(b)->Add("A", t);
  return 0;
}
int32_t Decl2(SaxBinding* b, SaxText a, SaxText c) {
  Of(b)->Add("E", a);
  Of(b)->Add(" ", c);
  return 0;
}
int32_t Decl3(SaxBinding* b, SaxText a, SaxText c, SaxText d) {
  for (const SaxText& t : {a, c, d}) Of(b)->Add("X", t);
  return 0;
}
int32_t Decl4(SaxBinding* b, SaxText a, SaxText c, SaxText d, SaxText e) {
  for (const SaxText& t : {a, c, d, e}) Of(b)->Add("U", t);
  return 0;
}
// Only the presence of a record is logged, not its contents, so the two runs may differ in those
// without failing.
int32_t Fatal(SaxBinding* b, SaxErrorRecord* record) {
  Of(b)->events += record ? "fatal\n" : "fatal-none\n";
  return 0;
}

// The default value, no events and code 0, is also what Parse returns when the parser cannot be
// set up.
struct Outcome {
  std::string events;
  int32_t code = 0;
};

// Makes one full run with its own parser, bindings and log. The low bits of control are not read
// here; 0x10 and 0x20 switch the recovery features and 0x40 selects the budget.
Outcome Parse(const uint8_t* data, int32_t size, int32_t piece, uint32_t control) {
  static SaxHandler content = [] {
    SaxHandler h;
    Xml_ClearHandler(&h);
    h.startElement = StartElement;
    h.endElement = EndElement;
    h.characters = Characters;
    h.ignorableWhitespace = Characters;
    h.processingInstruction = Pi;
    h.startPrefixMapping = Map;
    h.endPrefixMapping = Unmap;
    return h;
  }();
  static SaxLexicalHandler lexical = [] {
    SaxLexicalHandler h;
    Xml_ClearLexicalHandler(&h);
    h.comment = Comment;
    h.startDTD = Dtd;
    h.startEntity = Entity;
    h.endEntity = Entity;
    return h;
  }();
  // Filled by position, so the order of the callbacks must follow the order of the struct's
  // fields; Decl2 stands in two of them.
  static SaxDeclHandler decl{nullptr, Decl5, Decl2, Decl3, Decl2};
  static SaxDtdHandler dtd{nullptr, Decl3, Decl4};
  static SaxErrorHandler errors = [] {
    SaxErrorHandler h;
    Xml_ClearErrorHandler(&h);
    h.fatalError = Fatal;
    return h;
  }();
  Outcome outcome;
  Log log;
  MarkupScannerOps scannerOps;
  Xml_InitXmlScanner(&scannerOps);
  SaxParserClass parserClass;
  Xml_InitParser(&parserClass, &scannerOps.base);
  SaxParser parser;
  if (!Xml_InitParserWithSource(&parser, &parserClass, &log)) return outcome;
  SaxBinding c, l, d, t, e;
  Xml_BindHandler(&c, &content, &log);
  Xml_BindHandler(&l, &lexical, &log);
  Xml_BindHandler(&d, &decl, &log);
  Xml_BindHandler(&t, &dtd, &log);
  Xml_BindHandler(&e, &errors, &log);
  parser.content = &c;
  parser.dtd = &t;
  parser.errorHandler = &e;
  parser.lexical = &l;
  parser.decl = &d;
  parser.ignoreGrammarError = (control & 0x10) ? 1 : 0;
  parser.permitInvalidReference = (control & 0x20) ? 1 : 0;
  parser.depthLimit = 64;
  parser.expansionLimit = 4096;
  // A budget of 0 lets a step end with more to do although all input is there; with -1 the check
  // at the end of the loop forbids that for a non-empty input.
  const int32_t budget = (control & 0x40) ? 0 : -1;
  int32_t available = piece < size ? piece : size;
  SaxInput input;
  Xml_OpenMemoryInput(&input, nullptr, 0, CHARSET_UTF_8, 0);
  std::vector<uint8_t> copy;
  for (;;) {
    // Exactly the bytes offered, so that a read beyond them is caught.
    copy.assign(data, data + available);
    // Opened again in each round, as refilling the copy may move its storage and the old pointer
    // would dangle. The last argument becomes 1 only once the whole input is offered, which tells
    // the parser that no more will follow.
    Xml_OpenInput(&input, copy.data(), available, available == size ? 1 : 0);
    outcome.code = Xml_Parse(&parser, &input, budget);
    if (outcome.code != SAX_STEP_MORE) break;
    // Grows by one piece and stops at the full size: a size of 10 with pieces of 4 offers 4, 8,
    // then 10 bytes.
    if (available < size) available = available + piece < size ? available + piece : size;
    else Check(budget == 0 || size == 0);  // with all input there, only a slice ends with 1
  }
  Xml_CloseInput(&input);
  Xml_DestroyParser(&parser);
  outcome.events = log.events;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  if (size < 1 || size > (64 << 10)) return 0;
  const uint32_t control = data[0];
  // The low three bits give pieces of 1 to 8 bytes, so a control byte of 0x43 means pieces of 4
  // with a budget of 0.
  const int32_t piece = 1 + static_cast<int32_t>(control & 7);
  const int32_t length = static_cast<int32_t>(size - 1);
  FuzzHeapScope scope;
  // A piece as long as the input makes the first offer the whole text; both runs get the same
  // control byte, so only the cutting differs.
  const Outcome whole = Parse(data + 1, length, length > 0 ? length : 1, control);
  const Outcome pieces = Parse(data + 1, length, piece, control);
  Check(whole.code == pieces.code);
  Check(whole.events == pieces.events);
  return 0;
}
