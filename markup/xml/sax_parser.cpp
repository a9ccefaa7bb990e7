// The SAX parser's core: class and object, handlers, features and properties, inputs, the parse
// loop and the step, the locator, error reports and the attribute list.
#include "markup/xml/sax_parser.h"

#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "markup/xml/sax_internal.h"

// Runs an event-driven XML parse over an input that may grow between calls. Xml_Parse repeats the
// class's step function; Xml_Step feeds the scanner, moves the read position and the locator past
// the token, and passes the token to the handler kept in the parser's step record. Handler answers
// are folded into step codes that tell the loop to go on, wait, end or fail. A parser is
// initialised from a prepared class, has its handlers and options set, is stepped, and is then
// destroyed. Scanner, document state, locator, scope tree and the latest error record live in the
// parser and are shared by these operations.
const char kSaxFeaturePrefix[] = "http://xml.org/sax/features/";
const char kSaxPropertyPrefix[] = "http://xml.org/sax/properties/";
const char kSaxOwnFeaturePrefix[] = "tobrel:sax/features/";
const char kSaxOwnPropertyPrefix[] = "tobrel:sax/properties/";
const char kSaxErrorPrefix[] = "tobrel:sax/errors/";

// Pins the two lengths without the terminating zero, which the header states for these prefixes.
static_assert(sizeof kSaxFeaturePrefix - 1 == 28 && sizeof kSaxPropertyPrefix - 1 == 30);

namespace {

const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// The scanner's error number becomes the rule number of the report. The error handler's answer is
// dropped, because a scanner error ends the parse whatever the handler says.
int32_t ScannerErrorHandler(SaxStepRecord* step) {
  SaxParser* parser = step->parser;
  // The cast requires a token source that creates MarkupScanner objects; Xml_Step relies on the
  // same layout.
  const MarkupScanner* scanner = reinterpret_cast<const MarkupScanner*>(step->scanner);
  Xml_ReportError(parser, SAX_ERR_RULE, scanner->error, nullptr);
  return SAX_FATAL;
}

// Clearing the pointers lets the same locator be released again or refilled without a double
// release. Line and column are left alone.
void ReleaseLocator(SaxLocator* locator) {
  if (locator->publicId) Atom_Release(locator->publicId);
  if (locator->systemId) Atom_Release(locator->systemId);
  locator->publicId = locator->systemId = nullptr;
}

// Frees the record together with the references it holds. A record given to fatalError therefore
// lasts only until the next report or the parser's destruction.
void FreeErrorRecord(SaxErrorRecord* record) {
  if (!record) return;
  if (record->identifier) Mem_FreeHandle(record->identifier);
  ReleaseLocator(&record->locator);
  Mem_Free(record);
}

// Locator advance over the bytes of one token.
void AdvanceLocator(SaxLocator* locator, const uint8_t* bytes, int32_t length, int32_t charset) {
  const bool utf8 = charset == CHARSET_UTF_8;
  for (int32_t i = 0; i < length; i++) {
    const uint8_t b = bytes[i];
    if (b == '\n' || b == '\r') {
      // CR LF is one line break, so the LF is skipped here rather than counted again.
      if (b == '\r' && i + 1 < length && bytes[i + 1] == '\n') i++;
      locator->line++;
      locator->column = 1;
    } else if (!utf8 || (b & 0xC0) != 0x80) {
      locator->column++;
    }
  }
}

// Sets rest only on success. A name equal to the prefix passes and leaves an empty remainder.
bool HasPrefix(const char* name, int32_t length, const char* prefix, int32_t* rest) {
  const int32_t n = static_cast<int32_t>(std::strlen(prefix));
  if (!name || length < n || std::memcmp(name, prefix, static_cast<size_t>(n)) != 0) return false;
  *rest = n;
  return true;
}

// A named word of a feature or property table.
struct NamedWord {
  const char* name;
  // Gives the address of the parser's field, so one table entry serves both reading and writing.
  intptr_t* (*word)(SaxParser* parser);
};

int32_t AccessWord(SaxParser* parser, const char* name, int32_t length, const char* prefix,
                   const NamedWord* table, int32_t count, intptr_t value, intptr_t* out) {
  int32_t rest = 0;
  if (!HasPrefix(name, length, prefix, &rest)) return 8;
  for (int32_t i = 0; i < count; i++) {
    if (Str_EqualCStr(name + rest, length - rest, table[i].name)) {
      intptr_t* word = table[i].word(parser);
      if (out) *out = *word;
      else *word = value;
      return 0;
    }
  }
  return 9;
}

const NamedWord kSaxFeatures[] = {
    {"is-standalone", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->isStandalone); }},
    {"lexical-handler/parameter-entities", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->lexicalParameterEntities); }},
    {"namespaces", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->namespaces); }},
    {"namespace-prefixes", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->namespacePrefixes); }},
    {"validation", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->validation); }},
};
// Keys are compared exactly as spelled here, so changing one breaks callers that pass the string.
const NamedWord kOwnFeatures[] = {
    {"wbxml", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->wbxml); }},
    {"ignore-grammer-error", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->ignoreGrammarError); }},
    {"permit-invalid-reference", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->permitInvalidReference); }},
    {"resolve-internal-entity", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->resolveInternalEntity); }},
};
// These words hold plain pointers to bindings that the caller keeps alive. The content, DTD and
// error bindings have no key here.
const NamedWord kSaxProperties[] = {
    {"decl-handler", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->decl); }},
    {"lexical-handler", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->lexical); }},
};
const NamedWord kOwnProperties[] = {
    {"callbacks", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->callbacks); }},
    {"cdata-formatter", [](SaxParser* p) { return reinterpret_cast<intptr_t*>(&p->cdataFormatter); }},
};
// AccessWord reads and writes pointer fields through an intptr_t pointer, which needs both to have
// the same size.
static_assert(sizeof(SaxBinding*) == sizeof(intptr_t) && sizeof(CdataFormatter*) == sizeof(intptr_t));

// Takes the count from the array type, so adding a table entry needs no second edit.
template <size_t N>
int32_t Count(const NamedWord (&)[N]) {
  return static_cast<int32_t>(N);
}

}  // namespace

// ---- Class and object ----

void Xml_InitParser(SaxParserClass* parserClass, const ParserObjectOps* tokenSource) {
  // The clear also empties the hooks and both fallbacks, so a class that wants them must set them
  // after this call, as it must to replace step or close.
  std::memset(parserClass, 0, sizeof *parserClass);
  parserClass->step = Xml_Step;
  parserClass->close = Xml_CloseParser;
  std::memset(&parserClass->conversionTemplate, 0, sizeof parserClass->conversionTemplate);
  Doc_InitParseConfig(&parserClass->conversionTemplate, nullptr);
  // Only the pointer is kept, so the operations must outlive the class.
  parserClass->tokenSource = tokenSource;
}

ArenaHandle Sax_NewBinding(SaxParser* parser, ArenaHandle parent, Atom prefix, Atom uri) {
  const ArenaHandle node = Tree_NewNode(&parser->scopes, static_cast<int32_t>(sizeof(SaxScopeNode)));
  // The atoms are released on failure too. A caller gives up both references in every case and
  // must not release them afterwards.
  if (!node) {
    if (prefix) Atom_Release(prefix);
    if (uri) Atom_Release(uri);
    return 0;
  }
  SaxScopeNode* payload = Sax_Node(parser, node);
  std::memset(payload, 0, sizeof *payload);
  payload->kind = SAX_NODE_BINDING;
  payload->prefix = prefix;
  payload->uri = uri;
  Tree_InsertBefore(&parser->scopes, parent, 0, node);
  return node;
}

// Each atom field owns one reference. The fields are cleared so that a second call on the same
// node releases nothing.
void Sax_ReleaseNode(Tree* tree, ArenaHandle node, void*) {
  auto* payload = static_cast<SaxScopeNode*>(Tree_GetPayload(tree, node));
  if (!payload) return;
  if (payload->name) Atom_Release(payload->name);
  if (payload->prefix) Atom_Release(payload->prefix);
  if (payload->uri) Atom_Release(payload->uri);
  payload->name = payload->prefix = payload->uri = nullptr;
}

// Answers 1 on success and 0 on failure. The parser keeps a pointer to the class, so the class
// must outlive it.
int32_t Xml_InitParserWithSource(SaxParser* parser, SaxParserClass* parserClass, void* user) {
  std::memset(parser, 0, sizeof *parser);
  parser->parserClass = parserClass;
  parser->user = user;
  // After the clear the other feature words are 0, so namespace processing and validation start
  // switched off.
  parser->namespacePrefixes = 1;
  parser->resolveInternalEntity = 1;
  parser->depthLimit = SAX_DEFAULT_DEPTH_LIMIT;
  parser->expansionLimit = SAX_DEFAULT_EXPANSION_LIMIT;
  // Each parser gets its own copy of the template, so its name table is not shared with other
  // parsers.
  Doc_CopyParseConfig(&parser->defaultFormatter, &parserClass->conversionTemplate, parser);
  if (!Conv_EnableNameTable(&parser->defaultFormatter)) return 0;
  if (!Tree_Init(&parser->scopes)) return 0;
  // Undoes the setup for every failure after the scope tree exists. Bindings already inserted go
  // with the root, and their atoms with them.
  const auto fail = [&]() {
    Tree_FreeSubtreeEx(&parser->scopes, parser->rootScope, Sax_ReleaseNode, nullptr);
    Arena_Destroy(&parser->scopes);
    Conv_FreeNameTable(&parser->defaultFormatter);
    return 0;
  };
  parser->rootScope = Tree_NewNode(&parser->scopes, static_cast<int32_t>(sizeof(SaxScopeNode)));
  if (!parser->rootScope) return fail();
  // The zeroed payload is already a valid root: SAX_NODE_ROOT is 0, and so is the count of open
  // elements.
  std::memset(Sax_Node(parser, parser->rootScope), 0, sizeof(SaxScopeNode));
  Tree_SetRoot(&parser->scopes, parser->rootScope);
  Atom empty = Atom_Intern("", 0, 0);
  // The binding uses the empty atom as both prefix and namespace name and releases each
  // separately, so it needs two references.
  Atom emptyUri = empty ? Atom_Retain(empty) : nullptr;
  if (!empty) return fail();
  parser->defaultBinding = Sax_NewBinding(parser, parser->rootScope, empty, emptyUri);
  if (!parser->defaultBinding) return fail();
  Atom xml = Atom_Intern("xml", 3, 0);
  Atom xmlUri = xml ? Atom_Intern(kXmlNamespace, static_cast<int32_t>(sizeof kXmlNamespace - 1), 0) : nullptr;
  // A null xmlUri covers both failures; xml is released only if it was made, since no binding has
  // taken it yet.
  if (!xmlUri) {
    if (xml) Atom_Release(xml);
    return fail();
  }
  parser->xmlBinding = Sax_NewBinding(parser, parser->rootScope, xml, xmlUri);
  if (!parser->xmlBinding) return fail();
  // Without a token source the scanner stays null and Xml_Step answers SAX_STEP_FAILED, so such a
  // class needs a step function of its own.
  if (parserClass->tokenSource) {
    parser->scanner = Strm_ObjectCreate(parserClass->tokenSource);
    if (!parser->scanner) return fail();
  }
  // The record stores the parser's own address, so the object must not be copied or moved after
  // initialisation.
  parser->step = SaxStepRecord{parser, parser->scanner, Xml_HandleToken, ScannerErrorHandler};
  return 1;
}

// May be called twice. The step record holds a second copy of the scanner pointer, which has to be
// cleared as well.
void Xml_CloseParser(SaxParser* parser) {
  if (parser->scanner) Strm_ObjectDestroy(parser->scanner);
  parser->scanner = nullptr;
  parser->step.scanner = nullptr;
}

// Closes first, while the parser is still whole. The name table of an installed cdata formatter is
// freed here, but the formatter itself and the handler bindings are left to their owners.
void Xml_DestroyParser(SaxParser* parser) {
  if (parser->parserClass && parser->parserClass->close) parser->parserClass->close(parser);
  if (parser->cdataFormatter) Conv_FreeNameTable(parser->cdataFormatter);
  FreeErrorRecord(parser->error);
  parser->error = nullptr;
  Conv_FreeNameTable(&parser->defaultFormatter);
  ReleaseLocator(&parser->locator);
  // The atoms must be released while the nodes can still be read, hence before the arena is
  // destroyed.
  if (parser->rootScope) Tree_FreeSubtreeEx(&parser->scopes, parser->rootScope, Sax_ReleaseNode, nullptr);
  parser->rootScope = parser->defaultBinding = parser->xmlBinding = 0;
  Arena_Destroy(&parser->scopes);
}

// ---- Handlers ----

void Xml_BindHandler(SaxBinding* binding, const void* record, void* user) {
  binding->record = record;
  binding->user = user;
}

// An empty slot makes SAX_CALL answer 0, which means go on. After clearing, a user fills in only
// the callbacks it wants.
void Xml_ClearHandler(SaxHandler* handler) { std::memset(handler, 0, sizeof *handler); }
void Xml_ClearLexicalHandler(SaxLexicalHandler* handler) { std::memset(handler, 0, sizeof *handler); }
void Xml_ClearErrorHandler(SaxErrorHandler* handler) { std::memset(handler, 0, sizeof *handler); }

void Xml_ReleaseHandler(SaxBinding* binding) {
  if (!binding || !binding->record) return;
  // Works for every handler record type because each one begins with its destroy slot.
  const SaxDestroyFn destroy = *static_cast<const SaxDestroyFn*>(binding->record);
  if (destroy) destroy(binding);
}

// ---- Features and properties ----

int32_t Xml_SetSaxFeature(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out) {
  return AccessWord(parser, name, length, kSaxFeaturePrefix, kSaxFeatures, Count(kSaxFeatures), value, out);
}

int32_t Xml_SetOwnFeature(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out) {
  return AccessWord(parser, name, length, kSaxOwnFeaturePrefix, kOwnFeatures, Count(kOwnFeatures), value, out);
}

int32_t Xml_SetSaxProperty(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out) {
  return AccessWord(parser, name, length, kSaxPropertyPrefix, kSaxProperties, Count(kSaxProperties), value, out);
}

int32_t Xml_SetOwnProperty(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out) {
  return AccessWord(parser, name, length, kSaxOwnPropertyPrefix, kOwnProperties, Count(kOwnProperties), value,
                    out);
}

namespace {

// Tries the standard names, then the parser's own, then the class's fallback with the full name.
// The fallback is used for setting only, never for reading.
int32_t Access(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out, bool property) {
  if (property) {
    const int32_t standard = Xml_SetSaxProperty(parser, name, length, value, out);
    if (standard == 0) return 0;
    CdataFormatter* before = parser->cdataFormatter;
    int32_t own = Xml_SetOwnProperty(parser, name, length, value, out);
    if (own == 0) {
      // A newly installed formatter gets its name table here. Comparing with the earlier pointer
      // avoids making the table again when the same formatter is set twice. Xml_SetOwnProperty
      // called directly skips this step.
      if (!out && parser->cdataFormatter && parser->cdataFormatter != before &&
          !Conv_EnableNameTable(parser->cdataFormatter))
        return 3;
      return 0;
    }
    // The own lookup answers 8 for a name with the standard prefix. The 9 from the first lookup is
    // more exact, so it wins.
    if (standard == 9) own = 9;
    if (parser->parserClass && parser->parserClass->propertyFallback && !out)
      return parser->parserClass->propertyFallback(parser, name, length, value);
    return own;
  }
  const int32_t standard = Xml_SetSaxFeature(parser, name, length, value, out);
  if (standard == 0) return 0;
  int32_t own = Xml_SetOwnFeature(parser, name, length, value, out);
  if (own == 0) return 0;
  if (standard == 9) own = 9;  // a known prefix with an unknown name
  if (parser->parserClass && parser->parserClass->featureFallback && !out)
    return parser->parserClass->featureFallback(parser, name, length, value);
  return own;
}

}  // namespace

int32_t Xml_SetFeature(SaxParser* parser, const char* name, int32_t length, intptr_t value) {
  return Access(parser, name, length, value, nullptr, false);
}
int32_t Xml_SetProperty(SaxParser* parser, const char* name, int32_t length, intptr_t value) {
  return Access(parser, name, length, value, nullptr, true);
}
int32_t Xml_GetFeature(SaxParser* parser, const char* name, int32_t length, intptr_t* out) {
  return Access(parser, name, length, 0, out, false);
}
int32_t Xml_GetProperty(SaxParser* parser, const char* name, int32_t length, intptr_t* out) {
  return Access(parser, name, length, 0, out, true);
}

// ---- Inputs ----

void Xml_OpenMemoryInput(SaxInput* input, const uint8_t* bytes, int32_t length, int32_t charset, int32_t final) {
  // Overwrites the identifier atoms without releasing them, so the input must be new or closed.
  // The bytes are borrowed and must stay valid while they are parsed.
  std::memset(input, 0, sizeof *input);
  input->input.window = MemWindow{bytes, bytes ? length : 0, 0, bytes ? length : 0};
  input->input.tag = charset;
  input->input.final = final;
}

// Takes over the caller's reference, which Xml_CloseInput later releases. A null atom clears the
// identifier and answers 0, so a failed intern can be passed straight in.
int32_t Xml_SetInputSystemId(SaxInput* input, Atom systemId) {
  if (input->systemId) Atom_Release(input->systemId);
  input->systemId = systemId;
  return systemId ? 1 : 0;
}

// Charset and identifiers stay as they were, so the input must already be initialised. With 60 of
// 100 bytes read, passing 150 bytes leaves 90 unread, even if the buffer has moved.
void Xml_OpenInput(SaxInput* input, const uint8_t* bytes, int32_t length, int32_t final) {
  MemWindow* window = &input->input.window;
  if (!bytes || length < 0) length = 0;
  window->data = bytes;
  window->capacity = length;
  window->fill = length;
  // A caller passes the same growing text: the read position stays, but never beyond the bytes.
  if (window->read > length) window->read = length;
  input->input.final = final;
}

void Xml_CloseInput(SaxInput* input) {
  if (input->publicId) Atom_Release(input->publicId);
  if (input->systemId) Atom_Release(input->systemId);
  std::memset(input, 0, sizeof *input);
}

// ---- Parse loop and step ----

int32_t Xml_Parse(SaxParser* parser, SaxInput* input, int32_t budget) {
  const uint32_t start = Port_GetTicks();
  for (int32_t steps = 0;; ) {
    // Goes through the class, so a replaced step function is run by the same loop.
    const int32_t code = parser->parserClass->step(parser, input);
    if (code != SAX_STEP_TOKEN) return code;
    steps++;
    if (budget == 0) return SAX_STEP_MORE;
    // The clock is read after steps 1, 5, 9 and so on, to keep its cost down. The unsigned
    // difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32. A spent
    // budget answers SAX_STEP_MORE, the same code as a need for input.
    if (budget > 0 && (steps - 1) % 4 == 0 && Port_GetTicks() - start >= static_cast<uint32_t>(budget))
      return SAX_STEP_MORE;
  }
}

namespace {

// Accepts callback codes and step codes alike: 6 is SAX_FATAL and 10 is SAX_STEP_FATAL. An
// unlisted answer, such as the -8 of Xml_ReportError, becomes SAX_STEP_FAILED.
int32_t MapHandler(int32_t answer) {
  switch (answer) {
    case 0:
    case 1: return SAX_STEP_TOKEN;
    case 2: return SAX_STEP_MORE;
    case 3: return SAX_STEP_NO_MEMORY;
    case 6:
    case 10: return SAX_STEP_FATAL;
    default: return SAX_STEP_FAILED;
  }
}

// Text that ends in white space, CDATA and references (whose expansion may end in white space).
bool NeedsLookAhead(const MarkupToken* token) {
  const int32_t kind = token->record.kind;
  if (kind == MARKUP_REFERENCE) return true;
  if (kind != MARKUP_TEXT && kind != MARKUP_CDATA) return false;
  const MarkupText& text = token->field[0];
  if (!text.bytes || text.length < 1) return false;
  const uint8_t last = text.bytes[text.length - 1];
  return last == ' ' || last == '\t' || last == '\n' || last == '\r';
}

}  // namespace

int32_t Xml_Step(SaxParser* parser, SaxInput* input) {
  if (!parser->scanner) return SAX_STEP_FAILED;
  const uint32_t state = parser->state & SAX_STATE_MASK;
  if (state == SAX_STATE_ENDED) return SAX_STEP_ENDED;
  // The first step reads no input; it only opens the document. If a callback fails, the state
  // stays NEW and the next step starts over, which is why the old locator is released first.
  if (state == SAX_STATE_NEW) {
    ReleaseLocator(&parser->locator);
    // The locator takes its own references, so the input may be closed while the locator still
    // names it.
    parser->locator.publicId = input->publicId ? Atom_Retain(input->publicId) : nullptr;
    parser->locator.systemId = input->systemId ? Atom_Retain(input->systemId) : nullptr;
    parser->locator.line = 1;
    parser->locator.column = 1;
    // The handler receives the address of the parser's live locator and can read the current
    // position in later callbacks.
    int32_t answer = SAX_CALL(parser->content, SaxHandler, setDocumentLocator, &parser->locator);
    if (answer == 0 || answer == 1) answer = SAX_CALL(parser->content, SaxHandler, startDocument);
    if (answer != 0 && answer != 1 && answer != 2) return MapHandler(answer);
    parser->state = SAX_STATE_PROLOG;
    return answer == 2 ? SAX_STEP_MORE : SAX_STEP_TOKEN;
  }
  MemWindow* window = input->input.external ? input->input.external : &input->input.window;
  if (window->fill - window->read < 1) {
    if (!input->input.final) return SAX_STEP_MORE;
    // The root node's depth counts open elements, so a value above 0 here means the input ended
    // inside an element.
    if (Sax_Node(parser, parser->rootScope)->depth > 0 && !parser->ignoreGrammarError) {
      Xml_ReportError(parser, SAX_ERR_RULE, SAX_RULE_OPEN_ELEMENTS, nullptr);
      return SAX_STEP_FATAL;
    }
    // A document without a root element is not a document.
    if (state == SAX_STATE_PROLOG && !parser->ignoreGrammarError) {
      Xml_ReportError(parser, SAX_ERR_RULE, SAX_RULE_TEXT_OUTSIDE_ROOT, nullptr);
      return SAX_STEP_FATAL;
    }
    const int32_t answer = SAX_CALL(parser->content, SaxHandler, endDocument, 0);
    if (answer != 0 && answer != 1 && answer != 2) return MapHandler(answer);
    // Set only after endDocument has succeeded; after a failure the next step would call it again.
    // A pause answer still ends the document.
    parser->state = SAX_STATE_ENDED;
    return SAX_STEP_ENDED;
  }
  ParserObject* scanner = parser->scanner;
  Strm_ResetToken(scanner, input->input.tag, window->fill);
  const int32_t answer = Strm_Feed(scanner, &input->input);
  MarkupToken* token = &reinterpret_cast<MarkupScanner*>(scanner)->token;
  if (answer == MARKUP_TOKEN || answer == MARKUP_ERROR) {
    const uint8_t* base = window->data + window->read;
    intptr_t consumed = 0;
    if (token->record.start && token->record.length > 0) {
      // Measured from the read position, so bytes before the token's start are consumed too. A
      // token that starts 2 bytes after base and is 5 long consumes 7.
      consumed = (token->record.start - base) + token->record.length;
      // The check against the unread bytes keeps the length passed to the look-ahead from going
      // negative. A final input needs no wait, as nothing more can arrive.
      if (answer == MARKUP_TOKEN && !input->input.final && NeedsLookAhead(token) && consumed <= window->fill - window->read) {
        // Trailing white space is classified by the token that follows: wait until it is whole.
        MarkupToken next;
        const uint32_t mode = reinterpret_cast<const MarkupScanner*>(scanner)->mode;
        if (Xml_ScanBytes(mode, base + consumed, static_cast<int32_t>(window->fill - window->read - consumed), 0, &next,
                          nullptr, nullptr) == MARKUP_MORE)
          return SAX_STEP_MORE;
      }
      // Comes before the handler and the error report, so both see the position just after the
      // token.
      AdvanceLocator(&parser->locator, base, static_cast<int32_t>(consumed), static_cast<int32_t>(input->input.tag));
    }
    if (answer == MARKUP_TOKEN) {
      // A token of no bytes would never end the loop.
      if (consumed < 1 || consumed > window->fill - window->read) return SAX_STEP_FAILED;
      // Moved before the handler runs, so a token whose callback pauses or fails is not delivered
      // a second time.
      window->read += static_cast<int32_t>(consumed);
      // Cleared for each token so that an earlier pause does not stop this one.
      parser->paused = 0;
      const int32_t handled = parser->step.tokenHandler(&parser->step, token, input);
      // A callback may ask for a pause while the rest of the token's events still go out. An error
      // answer takes precedence over the pause.
      if (parser->paused && (handled == 0 || handled == 1)) return SAX_STEP_MORE;
      return MapHandler(handled);
    }
    window->read += static_cast<int32_t>(consumed);
    parser->step.scannerError(&parser->step);
    return SAX_STEP_FATAL;
  }
  if (answer == MARKUP_MORE) return SAX_STEP_MORE;
  if (answer == 3) return SAX_STEP_NO_MEMORY;
  return SAX_STEP_FAILED;
}

// ---- Errors ----

int32_t Xml_ReportError(SaxParser* parser, int32_t kind, intptr_t rule, const char* constraint) {
  // An unknown kind returns before anything changes, which also keeps the index into kKinds in
  // range.
  if (kind != SAX_ERR_RULE && kind != SAX_ERR_WFC && kind != SAX_ERR_VC) return -8;
  FreeErrorRecord(parser->error);
  parser->error = nullptr;
  MemHandle identifier = Str_NewHandleFromCStr(kSaxErrorPrefix);
  bool ok = identifier != 0;
  if (ok) {
    static const char* const kKinds[] = {"xml/rule-", "xml/wfc-", "xml/vc-"};
    ok = Str_HandleAppendCStr(identifier, kKinds[kind]) != 0;
    if (ok && kind == SAX_ERR_RULE) {
      // Digits are written backwards from the terminating zero; 24 bytes hold the 20 digits of the
      // largest 64-bit value. Rule 39 gives "tobrel:sax/errors/xml/rule-39", and a negative rule
      // is written as 0.
      char digits[24];
      char* p = digits + sizeof digits;
      *--p = 0;
      uintptr_t n = static_cast<uintptr_t>(rule < 0 ? 0 : rule);
      do *--p = static_cast<char>('0' + n % 10);
      while ((n /= 10) != 0);
      ok = Str_HandleAppendCStr(identifier, p) != 0;
    } else if (ok && constraint && *constraint) {
      ok = Str_HandleAppendCStr(identifier, constraint) != 0;
    }
  }
  SaxErrorRecord* record = ok ? static_cast<SaxErrorRecord*>(Mem_AllocZeroed(sizeof(SaxErrorRecord))) : nullptr;
  if (record) {
    record->identifier = identifier;
    record->kind = kind;
    // The struct copy duplicates the atom pointers only; the retains below give the record
    // references of its own.
    record->locator = parser->locator;
    if (record->locator.publicId) Atom_Retain(record->locator.publicId);
    if (record->locator.systemId) Atom_Retain(record->locator.systemId);
    parser->error = record;
  } else if (identifier) {
    Mem_FreeHandle(identifier);
  }
  // The handler is called even when memory ran out, and its record is then null.
  return SAX_CALL(parser->errorHandler, SaxErrorHandler, fatalError, parser->error);
}

// ---- The attribute list ----

int32_t Xml_LockAttrs(SaxAttrList* list) {
  // Pins do not nest: a second lock changes nothing, and one unlock releases the buffer however
  // often it was locked.
  if (!list || !list->buffer) return 0;
  if (!list->pinned) list->pinned = static_cast<char*>(Mem_Lock(list->buffer));
  return 1;
}

void Xml_UnlockAttrs(SaxAttrList* list) {
  if (!list || !list->pinned) return;
  Mem_Unlock(list->buffer);
  list->pinned = nullptr;
}

namespace {

bool RecordAt(SaxAttrList* list, int32_t index, SaxAttrRecord* out) {
  if (!list || index < 0 || index >= list->records.count) return false;
  Rec_VecGet(&list->records, index, out);
  return true;
}

}  // namespace

// Selector 0 is the qualified name, 1 the local name and 2 the value. The list must be locked, and
// the address holds only until it is unlocked. On failure the outputs are untouched.
int32_t Xml_GetAttrPart(SaxAttrList* list, int32_t index, const uint8_t** address, int32_t* length, int32_t selector) {
  SaxAttrRecord record;
  if (!list || !list->pinned || selector < 0 || selector > 2 || !RecordAt(list, index, &record)) return 0;
  const SaxAttrPart part = selector == 0 ? record.qualifiedName : selector == 1 ? record.localName : record.value;
  *address = reinterpret_cast<const uint8_t*>(list->pinned) + part.offset;
  *length = part.length;
  return 1;
}

// Needs no lock, because the atom is in the record and not in the text buffer. No reference is
// added for the caller.
Atom Xml_GetAttrUri(SaxAttrList* list, int32_t index) {
  SaxAttrRecord record;
  return RecordAt(list, index, &record) ? record.namespaceName : nullptr;
}

int32_t Xml_FindAttr(SaxAttrList* list, Atom uri, const uint8_t* name, int32_t length, int32_t byQualifiedName) {
  if (!list || !list->buffer) return -1;
  // Locks only if the caller has not, so a caller's own lock and its addresses survive the search.
  const bool lock = !list->pinned;
  if (lock) Xml_LockAttrs(list);
  int32_t found = -1;
  for (int32_t i = 0; i < list->records.count && found < 0; i++) {
    SaxAttrRecord record;
    Rec_VecGet(&list->records, i, &record);
    const SaxAttrPart part = byQualifiedName ? record.qualifiedName : record.localName;
    // Namespace names are compared as atom pointers, not as text, so uri must be an interned atom.
    // It is ignored in a search by qualified name.
    if (!byQualifiedName && record.namespaceName != uri) continue;
    if (part.length == length &&
        (length == 0 || std::memcmp(list->pinned + part.offset, name, static_cast<size_t>(length)) == 0))
      found = i;
  }
  if (lock) Xml_UnlockAttrs(list);
  return found;
}
