// Documents outside any frame: scripts' XML documents and response bodies parsed as XML. A holder
// carries its own document pool and set (no frame, so edits go to the kind's handler), its own copy
// of the XML document builder's handler with four slots of its own, and the load whose body it
// parses. The holder owns its source and its documents.
//
// The browser stands above markup: what a holder takes from it comes in a DocStandaloneEnv that
// the browser fills once and that outlives every holder.
#pragma once

#include <cstdint>

#include "markup/html/doc_record.h"
#include "markup/xml/xml_doc_builder.h"

struct DocStandaloneEnv {
  BrowserInstance* browser;
  DocContext* context;
  LoadManager* loadManager;
  ParseDriverSettings* parseDriver;
  SchemeRegistry* urlContext;
  const CdataTemplate* conversionTemplate;
  VocabRegistry* vocabularies;
  const int32_t* stepBudget;
  SaxParserClass* parserClass;
  int32_t xmlMimeCode;  // "text/xml" in the browser's MIME registry
  MimeRegistry* mimeRegistry;
  const int32_t* charsetDefaultCell;  // the default script group (text is read as UTF-8 in it)
};

struct StandaloneDoc {
  DocumentPool pool;        // no records of its own: every record comes from the heap
  DocumentPool* poolRef;
  DocKindHooks hooks;       // documentOpened accepts every document; the node sizer keeps the base size
  DocKindBinding binding;
  DocKindHandler handler;
  LoadHandle* source;       // 0: none
  DocumentSet set;          // no frame
  const DocStandaloneEnv* env;
};

// 0 when memory runs out.
StandaloneDoc* Doc_NewStandaloneDoc(const DocStandaloneEnv* env);
void Doc_InitStandaloneDoc(StandaloneDoc* holder, const DocStandaloneEnv* env);
// An empty XML document, with a document element when localName is not empty: 0, -6, or the
// element-creation error (after the document was opened).
int32_t Doc_OpenStandaloneDoc(StandaloneDoc* holder, const NameText* namespaceName, const NameText* prefix,
                              const NameText* localName, intptr_t owner);
void Doc_SetStandaloneSource(StandaloneDoc* holder, LoadHandle* source);
// Opens the document on the source: 1, or 0.
int32_t Doc_ParseStandaloneDoc(StandaloneDoc* holder);
// Steps the document: bit 0 set when it is complete (bit 1 when it failed).
int32_t Doc_StepStandaloneDoc(StandaloneDoc* holder, int32_t* delay);
void Doc_FreeStandaloneDoc(StandaloneDoc* holder);
void Doc_DeleteStandaloneDoc(StandaloneDoc* holder);
// The holder's document, or null.
DocumentRecord* Doc_StandaloneRecord(StandaloneDoc* holder);

// The holder's slots.
int32_t Doc_StandaloneStart(DocParseSession* session, DocKindHandler* handler, LoadHandle* load,
                            DocumentRecord* document, DocTree* tree, int32_t restart);
const NamespaceDesc* Doc_StandaloneVocabulary(DocParseSession* session, int32_t namespaceIndex, int32_t unused);
int32_t Doc_StandaloneFatalError(SaxBinding* binding, SaxErrorRecord* record);
int32_t Doc_StandaloneNodeSize(int32_t kind, const NameRef* name, int32_t baseSize, int32_t sourceOffset);

// Record flag of documents that scripts made or parsed outside frames.
constexpr uint32_t DOC_STANDALONE = 0x2000;
