// The parse session and the handler slot wrappers.
#include "markup/html/parse_session.h"

#include <cstring>

#include "urlmime/mime_registry.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_prim.h"
#include "markup/tree/doc_tree.h"

namespace {

// Runs one document load through a handler: a session ties together the load's reader, the charset
// driver, the conversion settings and the document tree, and calls the handler through its
// optional slots. Starting a session sets up the driver before the reader, because the reader's
// detection calls back into the session to run that driver. The decided charset is kept in the
// session and copied to the reader's pair whenever it changes, and from there it reaches the tree.
// Writes pass bytes to the handler and advance the tree's source base, from which source offsets
// are worked out. Abort closes the reader and driver but leaves the handler, so a later stop can
// finish the rest.
constexpr uint32_t MIME_FLAG_WML = 16;
constexpr int32_t MIME_TEXT_WML = 40;

// The null fixed pair means (-1, -1): the driver begins with neither a charset nor a group
// imposed.
void StartDriver(DocParseSession* session, DocKindHandler* handler, LoadHandle* load) {
  Ldr_ParseDriverStart(&session->charsetDriver, handler->parseEnvironment, load, nullptr);
}

// The reader works from its own pair of ids, derived from the session's charset. Call this after
// every change of session->charset, or the reader goes on with the old pair.
void SyncReaderCharset(DocParseSession* session) {
  session->readerCharset.charset = session->charset.id;
  session->readerCharset.outputCharset = Cs_SelectOutputId(&session->charset);
}

// The reader's detection: the session's driver runs until it decides (a charset the load fixes
// ahead of detection is taken as it is), and its charset becomes the session's.
int32_t DetectThroughDriver(LoadParseDetect* state, LoadHandle*, LoadCharsetState*) {
  DocParseSession* session = static_cast<DocParseSession*>(state->context);
  const int32_t charset = Html_DetectCharset(&session->charsetDriver, state->charset);
  // A negative answer means the driver is still waiting. It goes back to the reader before the
  // session's charset is touched.
  if (charset < 0) return charset;
  Cs_SelectSet(&session->charset, charset);
  SyncReaderCharset(session);
  return 1;
}

// The reader asks the driver to take the load's type as it stands: documents are opened typed.
void TypeThroughDriver(LoadParseDetect* state, LoadHandle*) {
  Ldr_ParseDriverSetType(&static_cast<DocParseSession*>(state->context)->charsetDriver);
}

// The detection record carries the session's own address, and the reader is given addresses of
// session members. The session must therefore stay where it is while the reader is open; a
// bytewise copy would still call back into the first one.
int32_t InitReader(DocParseSession* session, LoadHandle* load) {
  SyncReaderCharset(session);
  session->driverDetection = LoadParseDetect{-1, 0, DetectThroughDriver, TypeThroughDriver, session};
  return Req_InitReader(&session->reader, load, nullptr, nullptr, &session->readerCharset,
                        &session->driverDetection);
}

// Assigning the flags, not adding to them, drops a SESSION_DETACHED left by an earlier abort. The
// charset and the conversion settings are not touched, so Html_StartParseSessionEx carries them
// over. Without a load the content type is -1.
void TakeLoad(DocParseSession* session, DocKindHandler* handler, LoadHandle* load, DocumentRecord* document,
              DocTree* tree) {
  session->handler = handler;
  session->flags = SESSION_RUNNING;
  session->load = load;
  session->contentType = load ? Req_GetContentType(load) : -1;
  session->document = document;
  session->tree = tree;
  session->writeNesting = 0;
  session->chunkBase = 0;
}

// Kind -1 asks the handler for its default namespace, not for that of a particular vocabulary.
const NamespaceDesc* DefaultNamespace(DocParseSession* session) {
  return session->handler->vocabulary ? session->handler->vocabulary(session, -1, 0) : nullptr;
}

// The namespace a vocabulary's names are looked up in.
const NamespaceDesc* LookupNamespace(DocParseSession* session, const NameVocabularyOps* vocabulary) {
  const NamespaceDesc* ns = nullptr;
  if (vocabulary) {
    // A handler with a vocabulary slot is the only one asked; if it returns null, the vocabulary's
    // own context is not tried and the session's default namespace is used. The context serves
    // only when there is no such slot.
    ns = session->handler && session->handler->vocabulary ? session->handler->vocabulary(session, vocabulary->kind, 0)
                                                          : vocabulary->context;
  }
  return ns ? ns : session->defaultNamespace;
}

}  // namespace

// A fixed charset of 0 or more is returned without running the driver. Otherwise -2 means call
// again later, and both a decided and a failed driver give a charset id, so the caller can tell
// waiting from an answer by the sign alone.
int32_t Html_DetectCharset(ParseDriver* driver, int32_t fixed) {
  int32_t charset = fixed;
  if (charset < 0) {
    if (Ldr_ParseDriverRun(driver) == 0) return -2;
    // A failed driver still names its fall-back charset.
    CsSelect decided;
    Ldr_ParseDriverGetCharset(driver, &decided);
    charset = decided.id;
  }
  // Without any answer the reader would ask again for ever: the first group's default stands in.
  return charset < 0 ? CHARSET_ISO_8859_1 : charset;
}

// The memset empties every slot, and the wrappers below treat an empty slot as absent. A handler
// must fill in its own slots after this call, since they would be wiped by it. The pointers are
// stored as given, so what they point to must outlive the handler.
void Html_InitHandlerBase(DocKindHandler* handler, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                          ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies, const int32_t* stepBudget,
                          MimeRegistry* mimeRegistry, const int32_t* charsetDefaultCell) {
  std::memset(handler, 0, sizeof *handler);
  handler->urlContext = urlContext;
  handler->configTemplate = configTemplate;
  handler->parseEnvironment = parseEnvironment;
  handler->vocabularies = vocabularies;
  handler->stepBudget = stepBudget;
  handler->mimeRegistry = mimeRegistry;
  handler->charsetDefaultCell = charsetDefaultCell;
}

// Returns 1 with the session running, or 0 with everything undone and the handler cleared, which
// turns a later Html_StopParseSession into a no-op. The initSession slot runs after the charset
// and conversion settings are ready, but before the reader exists.
int32_t Html_StartParseSession(DocParseSession* session, DocKindHandler* handler, LoadHandle* load,
                               DocumentRecord* document, DocTree* tree) {
  TakeLoad(session, handler, load, document, tree);
  // Cleared first because the initSession slot runs before the real default is known, and
  // LookupNamespace falls back on this field.
  session->defaultNamespace = nullptr;
  StartDriver(session, handler, load);
  Cs_SelectInit(handler->charsetDefaultCell, &session->charset);
  if (handler->configTemplate) {
    Doc_CopyParseConfig(&session->conversion, handler->configTemplate, session);
  } else {
    CdataTemplate defaults;
    Doc_InitParseConfig(&defaults, nullptr);
    Doc_CopyParseConfig(&session->conversion, &defaults, session);
    // The defaults are a local that ends with this block, so the session must not keep a template
    // pointer to it.
    session->conversion.templateRecord = nullptr;
  }
  if (handler->initSession) handler->initSession(session);
  session->defaultNamespace = DefaultNamespace(session);
  const bool reader = InitReader(session, load) != 0;
  const bool started = reader && handler->start && handler->start(session, handler, load, document, tree, 0);
  if (started) return 1;
  // The reader is closed only if it was opened; the name table and the driver were set up in
  // either case.
  if (reader) Req_CloseReader(&session->reader);
  Conv_FreeNameTable(&session->conversion);
  Ldr_ParseDriverReset(&session->charsetDriver);
  session->flags = 0;
  session->handler = nullptr;
  return 0;
}

// Starts a further load on a session, keeping its charset and conversion settings; the start slot
// gets 1 as its last argument where a first start passes 0. A nonzero keepDriver starts the driver
// with no fixed pair, while zero restarts it with the pair it already has.
int32_t Html_StartParseSessionEx(DocParseSession* session, DocKindHandler* handler, LoadHandle* load,
                                 DocumentRecord* document, DocTree* tree, int32_t keepDriver) {
  // A session without a handler has no driver pair to carry over, so a full start is forced. The
  // test must come before TakeLoad, which sets the handler.
  if (!session->handler) keepDriver = 1;
  TakeLoad(session, handler, load, document, tree);
  if (keepDriver) {
    StartDriver(session, handler, load);
  } else {
    Ldr_ParseDriverRestart(&session->charsetDriver, handler->parseEnvironment, load);
  }
  session->defaultNamespace = DefaultNamespace(session);
  const bool reader = InitReader(session, load) != 0;
  if (reader && handler->start && handler->start(session, handler, load, document, tree, 1)) return 1;
  Ldr_ParseDriverReset(&session->charsetDriver);
  if (reader) Req_CloseReader(&session->reader);
  return 0;
}

void Html_StopParseSession(DocParseSession* session) {
  DocKindHandler* handler = session->handler;
  if (!handler) return;
  // The handler's abort slot runs first, while the reader, the name table and the driver have not
  // yet been released here.
  if (handler->abort) handler->abort(session);
  const bool detached = (session->flags & SESSION_DETACHED) != 0;
  // Html_AbortParseSession has already closed the reader and reset the driver of a detached
  // session, so both are skipped here. The name table is not freed there and is freed in either
  // case.
  if (!detached) Req_CloseReader(&session->reader);
  Conv_FreeNameTable(&session->conversion);
  if (!detached) Ldr_ParseDriverReset(&session->charsetDriver);
  session->handler = nullptr;
  session->flags &= ~SESSION_RUNNING;
}

// Does nothing unless the session is running, so a second call is harmless. The handler stays set,
// because Html_StopParseSession returns early without one and would not free the name table.
void Html_AbortParseSession(DocParseSession* session) {
  if (!session->handler || !(session->flags & SESSION_RUNNING)) return;
  Req_CloseReader(&session->reader);
  Ldr_ParseDriverReset(&session->charsetDriver);
  if (session->handler->reset) session->handler->reset(session);
  session->flags = (session->flags & ~(SESSION_RUNNING | SESSION_DETACHED)) | SESSION_DETACHED;
}

// ---- Slot wrappers ----

int32_t Html_HandlerStep(DocParseSession* session) {
  // A missing slot gives 0, which a caller cannot tell from a step that returned 0. The wrappers
  // that return SESSION_ABSENT do keep the two apart.
  return session->handler && session->handler->step ? session->handler->step(session) : 0;
}

void Html_HandlerFinish(DocParseSession* session) {
  if (session->handler && session->handler->finish) session->handler->finish(session);
}

int32_t Html_HandlerFlushPending(DocParseSession* session) {
  return session->handler && session->handler->flushPending ? session->handler->flushPending(session)
                                                            : SESSION_ABSENT;
}

int32_t Html_HandlerBeginFragment(DocParseSession* session, ArenaHandle context, int32_t mode) {
  return session->handler && session->handler->beginFragment ? session->handler->beginFragment(session, context, mode)
                                                             : SESSION_ABSENT;
}

void Html_HandlerEndFragment(DocParseSession* session, intptr_t ignored, ArenaHandle* node) {
  if (session->handler && session->handler->endFragment) session->handler->endFragment(session, ignored, node);
}

// A missing slot and a bad name both give SESSION_REFUSED. Only the first byte is checked here:
// "a1" and ":x" go on to the handler, "1a" does not.
int32_t Html_HandlerCreateElement(DocParseSession* session, const char* name, int32_t length, uint32_t flags,
                                  ArenaHandle* node) {
  if (!session->handler || !session->handler->createElement || !name || length <= 0) return SESSION_REFUSED;
  // Plain char may be signed; the cast keeps bytes from 0x80 up from turning negative before the
  // class test.
  const uint8_t first = static_cast<uint8_t>(name[0]);
  const bool startsName = Str_IsClass(first, CHAR_CLASS_UPPER | CHAR_CLASS_LOWER | CHAR_CLASS_UNDERSCORE |
                                                 CHAR_CLASS_HIGH) ||
                          first == ':';
  if (!startsName) return SESSION_REFUSED;
  return session->handler->createElement(session, name, length, flags, node);
}

int32_t Html_HandlerCompileScript(DocParseSession* session, void* entry, void** context, void** compiled) {
  return session->handler && session->handler->compileScript
             ? session->handler->compileScript(session, entry, context, compiled)
             : SESSION_ABSENT;
}

NameVocabularyOps* Html_HandlerSlot(DocParseSession* session, int32_t index) {
  if (!session->handler || !session->handler->vocabularies) return nullptr;
  return Doc_VocabularySlot(session->handler->vocabularies, index);
}

// ---- Charset ----

int32_t Html_SessionCharsetFixed(const DocParseSession* session) {
  const ParseDriver& driver = session->charsetDriver;
  return driver.forcedCharset != -1 || driver.callerGroup != -1;
}

void Html_SessionSetWords(DocParseSession* session, const CsSelect* selection) {
  session->charset = *selection;
  SyncReaderCharset(session);
}

// Takes effect once per tree: the flag makes later calls return early, so a later change of the
// session's charset does not reach the tree this way.
void Html_LatchHandlerCharset(DocParseSession* session) {
  DocTree* tree = session->tree;
  if (!tree || (tree->flags & DOC_TREE_CHARSET_LATCHED)) return;
  Doc_SetTreeCharset(tree, session->charset.id);
  tree->treeOutputCharset = Cs_SelectOutputId(&session->charset);
  tree->flags |= DOC_TREE_CHARSET_LATCHED;
}

// Returns 1 only when the session's charset was set here. 0 covers a refusal as well as a charset
// that is already in use, so it is not a sign of failure.
int32_t Html_SessionSetCharset(DocParseSession* session, int32_t charsetId) {
  if (charsetId == -1) return 0;
  // With no charset yet there is nothing to contradict, so the first one is taken without a trial.
  if (session->charset.id == -1) {
    Cs_SelectSet(&session->charset, charsetId);
    SyncReaderCharset(session);
    return 1;
  }
  if (Html_SessionCharsetFixed(session)) return 0;
  if (charsetId == session->charset.id) return 0;
  // A change within one script group is not made; only a charset from another group goes on to the
  // trial.
  if (Cs_Row(charsetId)->value.group == Cs_Row(session->charset.id)->value.group) return 0;
  if (!session->handler) return 0;
  // A trial: would a driver told of this declaration (as the document's own, so the driver scans
  // for none) decide on it for this load? Without a time limit one run goes as far as the bytes
  // that have arrived allow; a driver still waiting is taken as undecided.
  ParseDriver trial;
  // The trial is a separate local driver on the same load, so the session's own driver keeps its
  // state whatever the outcome.
  Ldr_ParseDriverStart(&trial, session->handler->parseEnvironment, session->load, nullptr);
  trial.flags |= PARSE_SKIP_DOC_CHARSET;
  trial.documentCharset = charsetId;
  Ldr_ParseDriverSetType(&trial);
  // Only 1 can lead to a change; 0 (still waiting) and 3 (failed) leave the charset as it was.
  const int32_t answer = Ldr_ParseDriverRun(&trial);
  const bool agrees = answer == 1 && trial.finalCharset == charsetId;
  // The result is read before the reset, and the reset comes before either return, so the trial is
  // released on both paths.
  Ldr_ParseDriverReset(&trial);
  if (!agrees) return 0;
  Cs_SelectSet(&session->charset, charsetId);
  SyncReaderCharset(session);
  return 1;
}

// ---- Writing and source offsets ----

int32_t Html_SessionWrite(DocParseSession* session, const uint8_t* data, int32_t length, uintptr_t base, intptr_t a,
                          intptr_t b, int32_t* consumed) {
  DocKindHandler* handler = session->handler;
  if (!handler) {
    *consumed = -1;
    return -1;
  }
  session->chunkBase = base;
  DocTree* tree = session->tree;
  const bool wml = handler->mimeRegistry && Mime_GetFlags(handler->mimeRegistry, session->contentType, MIME_FLAG_WML) &&
                   session->contentType != MIME_TEXT_WML;
  // A negative output charset marks a tree that has none yet, so this happens on the first write
  // that finds it so. The latch flag is not set, which leaves Html_LatchHandlerCharset free to set
  // the charset again.
  if (!wml && tree && tree->treeOutputCharset < 0) {
    Doc_SetTreeCharset(tree, session->charset.id);
    tree->treeOutputCharset = Cs_SelectOutputId(&session->charset);
  }
  *consumed = 0;
  // The consumed count was zeroed just before, so a handler without a write slot reports status 0
  // and no bytes taken.
  const int32_t status = handler->write ? handler->write(session, data, length, a, b, consumed) : 0;
  if (*consumed > 0 && session->writeNesting == 0 && tree) {
    // The growth is the end of the consumed bytes measured from base. With base 1000, data at 1010
    // and 50 bytes consumed, it is 50 - 1000 + 1010 = 60. When data starts at base, it equals the
    // consumed count.
    const intptr_t grow = static_cast<intptr_t>(*consumed) - static_cast<intptr_t>(base) +
                          static_cast<intptr_t>(reinterpret_cast<uintptr_t>(data));
    if (grow > 0) tree->sourceBase += static_cast<int32_t>(grow);
  }
  return status;
}

// The sum fits positions asked for while the handler's write runs, because the source base moves
// on only after that call. With chunkBase 1000 and a source base of 200, position 1030 gives 230.
// Nested writes and positions before the chunk give -1.
int32_t Html_SessionSourceOffset(DocParseSession* session, uintptr_t position) {
  if (session->writeNesting > 0 || position < session->chunkBase) return -1;
  const int32_t base = session->tree ? session->tree->sourceBase : 0;
  return static_cast<int32_t>(position - session->chunkBase) + base;
}

// Null can mean that no namespace was found, that it has no element lookup, or that the lookup
// itself had no record.
const ElementTypeRecord* Html_SessionElementType(DocParseSession* session, const NameVocabularyOps* vocabulary,
                                                 const char* name, int32_t length) {
  const NamespaceDesc* ns = LookupNamespace(session, vocabulary);
  return ns && ns->lookupElement ? ns->lookupElement(name, length) : nullptr;
}

const AttrTypeRecord* Html_SessionAttrType(DocParseSession* session, const NameVocabularyOps* vocabulary,
                                           int32_t elementId, const char* name, int32_t length) {
  const NamespaceDesc* ns = LookupNamespace(session, vocabulary);
  return ns && ns->lookupAttribute ? ns->lookupAttribute(nullptr, elementId, name, length) : nullptr;
}

int32_t Html_SessionSeekReader(DocParseSession* session, const uint8_t* bytes, int32_t n) {
  return Req_ReaderPushBack(&session->reader, bytes, n);
}
