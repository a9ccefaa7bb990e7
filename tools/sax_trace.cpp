// sax_trace FILE [--chunk N]: parses an XML file with the SAX parser and prints one line per event.
// Attributes print as {namespace name}qualified name='value'.
// The file is offered as one growing text, N more bytes on each call (whole without --chunk).
// Exit codes: 0 the document ended, 1 unreadable file, 2 bad arguments, 3 fatal error reported,
// 4 heap not started, out of memory or internal failure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "foundation/heap/mem.h"
#include "markup/xml/sax_parser.h"
#include "platform/os_memory.h"

namespace {

// 16 << 20 is 16,777,216 bytes (16 MiB). The same figure sizes both the block taken from the
// system and the runtime started inside it, so the two can't disagree.
constexpr int32_t kHeapSize = 16 << 20;

int Usage() {
  std::fprintf(stderr, "usage: sax_trace FILE [--chunk N]\n");
  return 2;
}

// Escapes control bytes so that one event stays on one output line whatever its text holds. The
// backslash is doubled so that a literal \n in the document can't be mistaken for an escaped
// newline. Bytes from 0x80 up pass through unchanged, which keeps multi-byte UTF-8 readable. The
// bytes 41 09 5C 00 come out as A\t\\\x00. A length of zero prints nothing.
void Put(const uint8_t* bytes, int32_t length) {
  for (int32_t i = 0; i < length; i++) {
    const uint8_t b = bytes[i];
    if (b == '\\') std::fputs("\\\\", stdout);
    else if (b == '\n') std::fputs("\\n", stdout);
    else if (b == '\r') std::fputs("\\r", stdout);
    else if (b == '\t') std::fputs("\\t", stdout);
    else if (b >= 0x20 && b != 0x7F) std::fputc(b, stdout);
    else std::printf("\\x%02X", b);
  }
}
void Put(SaxText text) { Put(text.bytes, text.length); }

// Prints name(a, b, ...) with each argument a counted text.
void Line(const char* name, std::initializer_list<SaxText> args) {
  // An empty argument still gets its separator, so positions stay fixed: a name of doc with two
  // empty texts prints as (doc, , ).
  std::printf("%s(", name);
  bool first = true;
  for (const SaxText& text : args) {
    if (!first) std::fputs(", ", stdout);
    first = false;
    Put(text);
  }
  std::fputs(")\n", stdout);
}

// In the one-line callbacks the comma operator discards the result of the print call, so the
// parser gets 0 even if printing fails.
int32_t SetLocator(SaxBinding*, SaxLocator*) { return std::puts("setDocumentLocator()"), 0; }
int32_t StartDocument(SaxBinding*) { return std::puts("startDocument()"), 0; }
int32_t EndDocument(SaxBinding*, intptr_t) { return std::puts("endDocument()"), 0; }
// Prints the element's three names, then the attribute count, then one group per attribute. With
// an empty uri, local and qname both a, and one attribute id of value 1 in no namespace, the line
// reads startElement({}, a, a, 1, {}id='1').
int32_t StartElement(SaxBinding*, SaxText uri, SaxText local, SaxText qname, SaxAttrList* list) {
  std::fputs("startElement({", stdout);
  Put(uri);
  std::fputs("}, ", stdout);
  Put(local);
  std::fputs(", ", stdout);
  Put(qname);
  const int32_t count = Xml_AttrCount(list);
  std::printf(", %d", count);
  // The list stays locked for the whole loop because the loop prints through raw pointers into
  // attribute data. The unlock must come after the last of those prints.
  Xml_LockAttrs(list);
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* bytes;
    int32_t length;
    std::fputs(", {", stdout);
    // A null atom means the attribute has no namespace name, and the braces then stay empty. This
    // uri hides the element's own uri parameter inside the if.
    if (Atom uri = Xml_GetAttrUri(list, i)) Put(reinterpret_cast<const uint8_t*>(Atom_Text(uri)), Atom_Length(uri));
    std::fputs("}", stdout);
    // Part 0 is printed as the qualified name and part 2 below as the value. The pointer and
    // length are used only when the call reports success, as they have no initial value.
    if (Xml_GetAttrPart(list, i, &bytes, &length, 0)) Put(bytes, length);
    std::fputs("='", stdout);
    if (Xml_GetAttrPart(list, i, &bytes, &length, 2)) Put(bytes, length);
    std::fputs("'", stdout);
  }
  Xml_UnlockAttrs(list);
  std::fputs(")\n", stdout);
  return 0;
}
int32_t EndElement(SaxBinding*, SaxText uri, SaxText local, SaxText qname) {
  std::fputs("endElement({", stdout);
  Put(uri);
  std::fputs("}, ", stdout);
  Put(local);
  std::fputs(", ", stdout);
  Put(qname);
  std::fputs(")\n", stdout);
  return 0;
}
// The event's bytes begin at text + start, not at text: start 5 with length 3 prints bytes 5 to 7.
// Ignorable and Comment take their text the same way.
int32_t Characters(SaxBinding*, const uint8_t* text, int32_t start, int32_t length) {
  return Line("characters", {SaxText{text + start, length}}), 0;
}
int32_t Ignorable(SaxBinding*, const uint8_t* text, int32_t start, int32_t length) {
  return Line("ignorableWhitespace", {SaxText{text + start, length}}), 0;
}
int32_t Pi(SaxBinding*, SaxText target, SaxText data) { return Line("processingInstruction", {target, data}), 0; }
int32_t StartPrefix(SaxBinding*, SaxText prefix, SaxText uri, int32_t) {
  return Line("startPrefixMapping", {prefix, uri}), 0;
}
int32_t EndPrefix(SaxBinding*, SaxText prefix) { return Line("endPrefixMapping", {prefix}), 0; }

int32_t Comment(SaxBinding*, const uint8_t* text, int32_t start, int32_t length) {
  return Line("comment", {SaxText{text + start, length}}), 0;
}
int32_t StartCdata(SaxBinding*) { return std::puts("startCDATA()"), 0; }
int32_t EndCdata(SaxBinding*) { return std::puts("endCDATA()"), 0; }
int32_t StartDtd(SaxBinding*, SaxText name, SaxText pub, SaxText sys) { return Line("startDTD", {name, pub, sys}), 0; }
int32_t EndDtd(SaxBinding*) { return std::puts("endDTD()"), 0; }
int32_t StartEntity(SaxBinding*, SaxText name) { return Line("startEntity", {name}), 0; }
int32_t EndEntity(SaxBinding*, SaxText name) { return Line("endEntity", {name}), 0; }

int32_t AttributeDecl(SaxBinding*, SaxText element, SaxText name, SaxText type, SaxText mode, SaxText value) {
  return Line("attributeDecl", {element, name, type, mode, value}), 0;
}
int32_t ElementDecl(SaxBinding*, SaxText name, SaxText model) { return Line("elementDecl", {name, model}), 0; }
int32_t ExternalEntityDecl(SaxBinding*, SaxText name, SaxText pub, SaxText sys) {
  return Line("externalEntityDecl", {name, pub, sys}), 0;
}
int32_t InternalEntityDecl(SaxBinding*, SaxText name, SaxText value) {
  return Line("internalEntityDecl", {name, value}), 0;
}
int32_t NotationDecl(SaxBinding*, SaxText name, SaxText pub, SaxText sys) {
  return Line("notationDecl", {name, pub, sys}), 0;
}
int32_t UnparsedEntityDecl(SaxBinding*, SaxText name, SaxText pub, SaxText sys, SaxText notation) {
  return Line("unparsedEntityDecl", {name, pub, sys, notation}), 0;
}
// Only prints the report. Exit code 3 comes from the result of Xml_Parse in main, not from this
// callback. A null record prints as fatalError().
int32_t FatalError(SaxBinding*, SaxErrorRecord* record) {
  std::fputs("fatalError(", stdout);
  if (record) {
    // The identifier is a heap handle, so its bytes are reached through a lock that is held just
    // long enough to print them.
    const auto* text = static_cast<const uint8_t*>(Mem_Lock(record->identifier));
    Put(text, Str_HandleLength(record->identifier));
    Mem_Unlock(record->identifier);
    std::printf(", %d, %d", record->locator.line, record->locator.column);
  }
  std::fputs(")\n", stdout);
  return 0;
}

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out->insert(out->end(), buffer, buffer + got);
  // fread returns 0 both at the end of the file and on an error, so ferror tells them apart, and
  // it must be asked before fclose. An empty file counts as success.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  long chunk = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    // A trailing --chunk with no value fails this test and falls to the next branch, which prints
    // the usage. A lone - is taken as a path.
    if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) {
      char* end = nullptr;
      chunk = std::strtol(argv[++i], &end, 10);
      // Rejects trailing characters such as 12x, and zero or negative sizes. The upper bound of 1
      // << 30 lets the value fit an int32_t later.
      if (!end || *end || chunk < 1 || chunk > (1 << 30)) return Usage();
    } else if (argv[i][0] == '-' && argv[i][1]) {
      return Usage();
    } else if (!path) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (!path) return Usage();
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) {
    std::fprintf(stderr, "sax_trace: cannot read %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  // Lengths are passed to the parser as int32_t, so this limit keeps the later cast of the size in
  // range.
  if (bytes.size() > 0x7FFFFFF0u) {
    std::fprintf(stderr, "sax_trace: %s is too large\n", path);
    return 1;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "sax_trace: cannot start the engine heap\n");
    return 4;
  }
  SaxHandler content;
  // Each handler struct starts uninitialised, so it is cleared before its callbacks are set.
  // Events not assigned here then hold no stray pointer.
  Xml_ClearHandler(&content);
  content.startDocument = StartDocument;
  content.endDocument = EndDocument;
  content.startElement = StartElement;
  content.endElement = EndElement;
  content.characters = Characters;
  content.ignorableWhitespace = Ignorable;
  content.processingInstruction = Pi;
  content.startPrefixMapping = StartPrefix;
  content.endPrefixMapping = EndPrefix;
  content.setDocumentLocator = SetLocator;
  SaxLexicalHandler lexical;
  Xml_ClearLexicalHandler(&lexical);
  lexical.comment = Comment;
  lexical.startCDATA = StartCdata;
  lexical.endCDATA = EndCdata;
  lexical.startDTD = StartDtd;
  lexical.endDTD = EndDtd;
  lexical.startEntity = StartEntity;
  lexical.endEntity = EndEntity;
  // These two are filled by position, so the order of the callbacks must follow the order of the
  // struct's members.
  SaxDeclHandler decl{nullptr, AttributeDecl, ElementDecl, ExternalEntityDecl, InternalEntityDecl};
  SaxDtdHandler dtd{nullptr, NotationDecl, UnparsedEntityDecl};
  SaxErrorHandler errors;
  Xml_ClearErrorHandler(&errors);
  errors.fatalError = FatalError;

  MarkupScannerOps scannerOps;
  Xml_InitXmlScanner(&scannerOps);
  SaxParserClass parserClass;
  Xml_InitParser(&parserClass, &scannerOps.base);
  SaxParser parser;
  // Stays 4 if the parser can't be set up.
  int status = 4;
  if (Xml_InitParserWithSource(&parser, &parserClass, nullptr)) {
    // The parser is given pointers to these bindings, so they must outlive it. It is destroyed
    // before this block ends.
    SaxBinding contentBinding, lexicalBinding, declBinding, dtdBinding, errorBinding;
    Xml_BindHandler(&contentBinding, &content, nullptr);
    Xml_BindHandler(&lexicalBinding, &lexical, nullptr);
    Xml_BindHandler(&declBinding, &decl, nullptr);
    Xml_BindHandler(&dtdBinding, &dtd, nullptr);
    Xml_BindHandler(&errorBinding, &errors, nullptr);
    parser.content = &contentBinding;
    parser.dtd = &dtdBinding;
    parser.errorHandler = &errorBinding;
    char name[64];
    // The lexical and declaration handlers are attached as named properties, with the binding's
    // address passed as an integer. The full name must fit in 63 characters, or snprintf cuts it
    // short.
    std::snprintf(name, sizeof name, "%slexical-handler", kSaxPropertyPrefix);
    Xml_SetProperty(&parser, name, static_cast<int32_t>(std::strlen(name)), reinterpret_cast<intptr_t>(&lexicalBinding));
    std::snprintf(name, sizeof name, "%sdecl-handler", kSaxPropertyPrefix);
    Xml_SetProperty(&parser, name, static_cast<int32_t>(std::strlen(name)), reinterpret_cast<intptr_t>(&declBinding));

    const int32_t total = static_cast<int32_t>(bytes.size());
    // Without --chunk the piece is the whole file. An empty file gets a piece of 1 and is offered
    // once, with 0 bytes and the last-input flag set.
    const int32_t piece = chunk > 0 ? static_cast<int32_t>(chunk) : (total > 0 ? total : 1);
    int32_t available = piece < total ? piece : total;
    SaxInput input;
    Xml_OpenMemoryInput(&input, nullptr, 0, CHARSET_UTF_8, 0);
    for (;;) {
      // Each round offers the text again from its first byte with a larger length, not just the
      // new slice. For 10 bytes and --chunk 4 the lengths are 4, 8 and 10, and only the last
      // carries the flag 1.
      Xml_OpenInput(&input, bytes.data(), available, available == total ? 1 : 0);
      const int32_t code = Xml_Parse(&parser, &input, -1);
      if (code == SAX_STEP_MORE && available < total) {
        available = available + piece < total ? available + piece : total;
        continue;
      }
      // A request for more input after the whole text was offered also lands here. It gives status
      // 4 and a stopped line with the parser's code.
      status = code == SAX_STEP_ENDED ? 0 : code == SAX_STEP_FATAL ? 3 : 4;
      if (status == 4) std::printf("stopped(%d)\n", code);
      break;
    }
    Xml_CloseInput(&input);
    Xml_DestroyParser(&parser);
  } else {
    std::fprintf(stderr, "sax_trace: out of memory\n");
  }
  std::fflush(stdout);
  // The runtime stops only after the input is closed and the parser destroyed, and its memory
  // block is returned last, since the runtime lives inside it.
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
