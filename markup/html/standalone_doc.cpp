// Standalone document holders: their pool, set and handler, opening empty or on a source, steps
// and release.
#include "markup/html/standalone_doc.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "markup/html/doc_edit.h"
#include "markup/tree/doc_tree.h"
#include "net/load_manager.h"
#include "net/load_reader.h"

namespace {

// Runs XML documents that belong to no frame, each in a holder with its own pool, set and handler.
// A holder is initialized first, then either given a source and stepped until complete, or opened
// on a small built-in body and stopped at once. While stepping, the reader is polled, converted
// text arrives at the reader's target, and the session write passes it to the XML builder. The
// flags in the builder state link these parts: the target, the step and the error callback all
// report through them.
int32_t AcceptDocument(DocumentRecord*) { return 1; }

// The reader's target: the converted text goes to the parser through the session.
int32_t Xml_DocReaderData(LoadHandle*, const uint8_t* text, int32_t* used, int32_t, int32_t, int32_t final,
                          void* context) {
  auto* session = static_cast<DocParseSession*>(context);
  XmlBuilderState* st = Xml_BuilderState(session);
  const int32_t length = *used;
  // The outcome of earlier text is checked before any new text is parsed: after an error nothing
  // more is written, and after the end the reader is told it is done.
  if (st->flags & (XML_DOC_NO_MEMORY | XML_DOC_PARSE_ERROR)) return 3;
  if (st->flags & XML_DOC_FINISHED) return READER_DONE;
  int32_t consumed = 0;
  if (length > 0) Html_SessionWrite(session, text, length, reinterpret_cast<uintptr_t>(text), 0, 0, &consumed);
  *used = length;
  // The last call may carry no text at all, so ending the input does not depend on the length. It
  // can itself raise an error or finish the document, which is why the flags are tested again
  // below.
  if (final && !(st->flags & XML_DOC_FINISHED)) Xml_DocEndInput(session);
  if (st->flags & (XML_DOC_NO_MEMORY | XML_DOC_PARSE_ERROR)) return 3;
  return (st->flags & XML_DOC_FINISHED) ? READER_DONE : 0;
}

// The step: the reader's poll; complete once the builder has finished. A reader that fails (its
// text could not be had, or the load failed) ends the document as failed: no more text will come.
int32_t StepReader(DocParseSession* session) {
  XmlBuilderState* st = Xml_BuilderState(session);
  // The poll answers the reader's state bits, or a negative answer of its read (-2: the charset
  // detection waits for more data), which is no failure.
  if (!(st->flags & XML_DOC_FINISHED)) {
    const int32_t polled = Req_PollReader(&session->reader);
    // The sign test must come first: -2 has every bit but the lowest set, so a mask test alone
    // could take waiting for a failure. A reader failure is recorded under the no-memory flag,
    // which makes this step answer failed and the reader's target refuse further text.
    if (polled > 0 && (polled & READER_FAILED) && !(st->flags & XML_DOC_FINISHED)) st->flags |= XML_DOC_NO_MEMORY;
  }
  int32_t bits = (st->flags & XML_DOC_FINISHED) ? 1 : 0;
  // Failure sets both bits, giving 3, so a caller that only waits for bit 0 also stops. A document
  // that finished without errors gives 1.
  if (st->flags & (XML_DOC_FAILED | XML_DOC_NO_MEMORY | XML_DOC_PARSE_ERROR)) bits |= 3;
  return bits;
}

// Reports completion without polling the reader, for documents opened on the built-in body.
int32_t StepComplete(DocParseSession*) { return 1; }

// The element-creation hook: the element with its namespace under the parent, as the current node.
int32_t Doc_StandaloneAddElement(DocParseSession* session, ArenaHandle parent, const NameRef* name,
                                 const NameText* namespaceName, const NameText* prefix, ArenaHandle firstChunk,
                                 int32_t sourceOffset) {
  const ArenaHandle element =
      Doc_AppendNsElement(session->tree, parent, name, namespaceName, prefix, firstChunk, sourceOffset);
  // On failure the builder state is left as it was; on success the current node and the depth
  // change together.
  if (!element) return 3;
  XmlBuilderState* st = Xml_BuilderState(session);
  st->current = element;
  st->depth++;
  return 0;
}

}  // namespace

int32_t Doc_StandaloneNodeSize(int32_t, const NameRef*, int32_t baseSize, int32_t) { return baseSize; }

const NamespaceDesc* Doc_StandaloneVocabulary(DocParseSession* session, int32_t namespaceIndex, int32_t) {
  VocabRegistry* registry = session->handler ? session->handler->vocabularies : nullptr;
  if (!registry || namespaceIndex < 0 || namespaceIndex >= NAMESPACE_SLOT_COUNT) return nullptr;
  // A slot inside the table may still be unfilled: a negative index in its record marks that, and
  // it is answered like a number out of range.
  return registry->namespaces[namespaceIndex].index >= 0 ? &registry->namespaces[namespaceIndex] : nullptr;
}

int32_t Doc_StandaloneFatalError(SaxBinding* binding, SaxErrorRecord* record) {
  auto* session = static_cast<DocParseSession*>(binding->user);
  // The error is handed to the builder before the handler is finished, and the failed flag goes on
  // last. That flag makes the next step answer 3, while the parser itself is told SAX_OK.
  Xml_DocFatalError(binding, record);
  Html_HandlerFinish(session);
  Xml_BuilderState(session)->flags |= XML_DOC_FAILED;
  return SAX_OK;
}

int32_t Doc_StandaloneStart(DocParseSession* session, DocKindHandler* handler, LoadHandle*, DocumentRecord* document,
                            DocTree* tree, int32_t) {
  // The marks go on before the parse starts; a session may also be started without a document
  // record.
  if (document) document->flags |= DOC_PI_ALLOWED | DOC_STANDALONE;
  if (!Xml_StartStandaloneParse(session, handler, document, tree, -1)) return 0;
  Xml_BuilderState(session)->entityOptions |= XML_ENTITY_HTML_NAMES;
  Req_SetReaderTarget(&session->reader, Xml_DocReaderData, session);
  if (!Xml_DocBeginDocument(session, 13)) {
    // The parse has already been started at this point, so it is aborted before 0 is returned.
    Xml_DocAbort(session);
    return 0;
  }
  return 1;
}

void Doc_InitStandaloneDoc(StandaloneDoc* holder, const DocStandaloneEnv* env) {
  // Zeroing leaves the source null, so a holder that was never opened has no load to release.
  memset(static_cast<void*>(holder), 0, sizeof *holder);
  holder->env = env;
  Doc_InitDocPool(&holder->pool, nullptr, 0, env->browser, env->context, env->loadManager, env->parseDriver);
  holder->poolRef = &holder->pool;
  holder->hooks = DocKindHooks{AcceptDocument, Doc_StandaloneNodeSize};
  // The binding and the pool reference point into the holder itself, so it must stay at its
  // address after this; a copied or moved holder would still refer to the old one.
  holder->binding = DocKindBinding{&holder->handler, &holder->hooks};
  Xml_InitDocHandler(&holder->handler, env->urlContext, env->conversionTemplate, env->parseDriver, env->vocabularies,
                     env->stepBudget, env->parserClass);
  holder->handler.mimeRegistry = env->mimeRegistry;
  holder->handler.charsetDefaultCell = env->charsetDefaultCell;
  // The holder's own slots are stored after the shared initializer has filled the handler, so that
  // they replace the builder's entries. They affect this holder's copy alone.
  holder->handler.start = Doc_StandaloneStart;
  holder->handler.vocabulary = Doc_StandaloneVocabulary;
  holder->handler.step = StepReader;
  Xml_HandlerErrorRecord(&holder->handler)->fatalError = Doc_StandaloneFatalError;
  *Xml_HandlerElementHook(&holder->handler) = &Doc_StandaloneAddElement;
  Doc_InitDocSet(&holder->set, holder->poolRef);
}

StandaloneDoc* Doc_NewStandaloneDoc(const DocStandaloneEnv* env) {
  auto* holder = static_cast<StandaloneDoc*>(Mem_Alloc(static_cast<int32_t>(sizeof(StandaloneDoc))));
  if (holder) Doc_InitStandaloneDoc(holder, env);
  return holder;
}

DocumentRecord* Doc_StandaloneRecord(StandaloneDoc* holder) { return holder->set.current; }

// The load passes to the holder, which closes and frees it in Doc_FreeStandaloneDoc. It must be
// set before Doc_ParseStandaloneDoc, which answers 0 without one.
void Doc_SetStandaloneSource(StandaloneDoc* holder, LoadHandle* source) { holder->source = source; }

int32_t Doc_ParseStandaloneDoc(StandaloneDoc* holder) {
  if (!holder->source) return 0;
  // If opening fails, the source stays with the holder until the holder is freed.
  return Doc_OpenInSet(&holder->set, holder->source, &holder->binding) ? 1 : 0;
}

int32_t Doc_StepStandaloneDoc(StandaloneDoc* holder, int32_t* delay) { return Doc_StepAllDocs(&holder->set, delay); }

int32_t Doc_OpenStandaloneDoc(StandaloneDoc* holder, const NameText* namespaceName, const NameText* prefix,
                              const NameText* localName, intptr_t) {
  static const char kBlank[] = "about:blank";
  static const char kBody[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><dummy></dummy>";
  Atom url = Atom_Intern(kBlank, static_cast<int32_t>(sizeof kBlank - 1), 0);
  if (!url) return -6;
  LoadHandle* load = nullptr;
  // The terminating zero is left out of both lengths: the address counts 11 bytes, and the body
  // below 53 of its 54.
  const int32_t opened =
      Req_OpenData(holder->env->loadManager, url, holder->env->xmlMimeCode, CHARSET_UTF_8, 0x40000, &load);
  // The local reference to the address is dropped here on success and failure alike.
  Atom_Release(url);
  if (opened != 0 || !load) return -6;
  if (!Req_AppendBody(load, reinterpret_cast<const uint8_t*>(kBody), static_cast<int32_t>(sizeof kBody - 1))) {
    Req_FreeHandle(load);
    return -6;
  }
  Req_FinishBody(load);
  // The step is replaced before the set opens the document, because the binding hands over this
  // same handler. It stays replaced until the holder is initialized again.
  holder->handler.step = StepComplete;
  holder->source = load;
  // A document that could not be opened keeps no source.
  if (!Doc_OpenInSet(&holder->set, load, &holder->binding)) {
    // The load is released here, so the holder's pointer has to be cleared as well; otherwise
    // freeing the holder would release it a second time.
    Req_CloseHandleSource(load);
    Req_FreeHandle(load);
    holder->source = nullptr;
    return -6;
  }
  // The set is stopped before the tree is edited; its current record is still used afterwards.
  Doc_StopAllDocs(&holder->set);
  DocumentRecord* record = holder->set.current;
  if (!record) return -6;
  // Without a name the opened document is already the result.
  if (!localName || localName->length == 0) return 0;
  ArenaHandle element = 0;
  if (const int32_t status = Doc_CreateElementNs(record, namespaceName, prefix, localName, &element)) return status;
  // The new element is not in the tree until this insertion under the root. If this or the
  // creation fails, the document stays open and the holder still owns it.
  return Tree_InsertBefore(&record->tree, record->tree.root, 0, element) ? 0 : -6;
}

void Doc_FreeStandaloneDoc(StandaloneDoc* holder) {
  // Documents are closed before the load they were opened on is released. The source is then
  // cleared, so a second call does not release it again.
  Doc_CloseAllDocs(&holder->set);
  if (holder->source) {
    Req_CloseHandleSource(holder->source);
    Req_FreeHandle(holder->source);
    holder->source = nullptr;
  }
}

void Doc_DeleteStandaloneDoc(StandaloneDoc* holder) {
  if (!holder) return;
  Doc_FreeStandaloneDoc(holder);
  // This suits holders from Doc_NewStandaloneDoc, whose memory came from Mem_Alloc; one
  // initialized in place is ended with Doc_FreeStandaloneDoc.
  Mem_Free(holder);
}
