// What markup asks of the frame that shows a document, through a table of calls that the owner of
// the frames installs when it is built (markup stands below it and cannot call it directly): the
// frame's charset, a new document of the frame loaded from text, the frame's script-request
// state that decides whether a script element waits, the facts the tree builder reads of the frame
// and the browser, and what the builder and the document records tell the frame (its document's
// kind, a reparse, its caption, the style resolver's quirks, an alternate document, its flag word). Without an installed table every call answers as a program without
// frames needs: no charset, no load, nothing to wait for, default facts, nothing told.
//
// The table is one for the process. It is installed before any document is parsed and stays; the
// calls run on the thread that steps the documents.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"

struct FrameRecord;
struct LoadHandle;
struct DocObserver;
struct DocumentRecord;
struct HtmlFrameFacts;
struct HtmlBrowserFacts;

// The frame's script-request state as the tree builder reads it.
struct DocFrameScriptState {
  intptr_t pendingRequest;  // the frame's pending script request, 0 when none
  int32_t requestState;     // that request's state: 1 while it waits for an answer
  int32_t hostRequestQueued;  // 1 when a host request of kind 6 for the frame is queued
};

struct DocFrameHooks {
  // The charset of the frame's document: which 0 the charset in use, 1 the alternative; -1 none.
  int32_t (*getCharset)(FrameRecord* frame, int32_t which);
  // Loads a text as a new document of the frame (it becomes the frame's pending load): 1 and the
  // new load, or 0 and null.
  int32_t (*loadData)(FrameRecord* frame, Atom url, int32_t mimeType, MemHandle text, int32_t length, int32_t charset,
                      uint32_t flags, LoadHandle** request);
  // Fills the frame's script-request state: 1, or 0 when the frame has none to give.
  int32_t (*scriptState)(FrameRecord* frame, DocFrameScriptState* out);
  // The observer embedded in the frame record (null: the frame has none).
  DocObserver* (*observer)(FrameRecord* frame);
  // Makes record the frame's current document and fills the observer's frame words (view, host
  // view context, view-host table, layout): 1, or 0 when the frame cannot show it.
  int32_t (*bindObserver)(FrameRecord* frame, DocObserver* observer, DocumentRecord* record);
  // The browser's flag word, reached through the frame (null: none).
  uint32_t* (*browserFlags)(FrameRecord* frame);
  // The document's base element named a target: it becomes the frame's base target, the one links
  // and forms without a target of their own go to (the frame takes its own reference).
  void (*setBaseTarget)(FrameRecord* frame, Atom target);
  // The facts the tree builder reads of the frame (markup/html/html_builder_services.h) and of
  // the browser's switches through the frame.
  void (*parseFacts)(FrameRecord* frame, HtmlFrameFacts* facts);
  void (*browserParseFacts)(FrameRecord* frame, HtmlBrowserFacts* facts);
  // Tells the frame's window, once, whether the document is a frameset document: 1, or 0 on failure.
  int32_t (*reportDocumentKind)(FrameRecord* frame, int32_t isFrameset);
  // The frame's lists, caption and sub-resource state are cleared before the document is parsed again.
  void (*resetForReparse)(FrameRecord* frame);
  // The frame's caption from text in a charset (null: an empty caption).
  void (*setCaption)(FrameRecord* frame, MemHandle text, int32_t length, int32_t charset);
  // The frame's style resolver takes the document's quirks mode (1) or leaves it (0).
  void (*setStyleQuirks)(FrameRecord* frame, int32_t quirks);
  // A navigation of the frame to an alternate document: 0 or an error.
  int32_t (*navigateToAlternate)(FrameRecord* frame, Atom url, Atom referrer, int32_t charset);
  // The frame's flag word (null: none).
  uint32_t* (*flagWord)(FrameRecord* frame);
};

// Installs the table (null: none). The table is not copied: it must outlive every document.
void Doc_SetFrameHooks(const DocFrameHooks* hooks);
const DocFrameHooks* Doc_GetFrameHooks();

// The calls as markup makes them; each answers as described above when no table (or no slot of
// it) is installed or the frame is null.
int32_t Doc_FrameCharset(FrameRecord* frame, int32_t which);
// The frame's observer and browser flag word; null without a table or slot.
DocObserver* Doc_FrameObserver(FrameRecord* frame);
uint32_t* Doc_FrameBrowserFlags(FrameRecord* frame);
// Nothing without a table or slot.
void Doc_FrameSetBaseTarget(FrameRecord* frame, Atom target);
// 0 without a table or slot.
int32_t Doc_FrameBindObserver(FrameRecord* frame, DocObserver* observer, DocumentRecord* record);
int32_t Doc_FrameLoadData(FrameRecord* frame, Atom url, int32_t mimeType, MemHandle text, int32_t length,
                          int32_t charset, uint32_t flags, LoadHandle** request);
