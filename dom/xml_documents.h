// Documents that scripts hold outside frames: a request's response parsed as XML, the result of
// DOMParser.parseFromString and the documents of DOMImplementation.createDocument.
//
// Each such document is a stand-alone holder (markup/html/standalone_doc.h) kept by a response
// document record: a HostWindowRecord-shaped node of the ScriptHost's tree (flag
// HOST_RECORD_STANDALONE) with the holder after it. The record carries a ScriptWindow of its own
// whose document is the holder's tree, so that the DOM's node objects of that document bind to it
// and read their tree from it; the window's owner is the script window that made the document, and
// its prototypes and method functions are the owner's. Node objects hold references to the record
// as to any window record; the request (or the caller of Xhr_NewDocRecord) holds one more, and
// while it does (HOST_RECORD_HELD) the node objects are kept. When the last reference goes the
// record's finaliser frees the window and the holder with its document and load.
//
// The records a window made are the children of its documentRoot node; when the window goes they
// are closed (their objects stop answering) and left to their remaining holders. One thread.
#pragma once

#include <cstdint>

#include "dom/script_window.h"
#include "markup/html/standalone_doc.h"

struct JsContext;

struct XhrDocRecord {
  HostWindowRecord base;  // frame, document record (0 until opened), the document's window, flags,
                          // references, finaliser Xhr_FreeDocHolder
  StandaloneDoc* holder;  // the stand-alone document holder; its source is the response's load
};

// A new holder and its record (one reference, held) for a document that window made, or 0.
ArenaHandle Xhr_NewDocRecord(ScriptHost* host, FrameRecord* frame, ScriptWindow* window);
// The record behind a handle (valid until the next allocation in the host's tree), or null.
XhrDocRecord* Xhr_GetDocRecord(ScriptHost* host, ArenaHandle record);
// Drops the creator's reference: the node objects may go from now on, and the document with the
// last of them.
void Xhr_ReleaseDocRecord(ScriptHost* host, ArenaHandle record);
// The finaliser: frees the document's window and the holder.
void Xhr_FreeDocHolder(ScriptHost* host, ArenaHandle record);
// Notes that the holder's document is open (its tree becomes the window's document).
void Xhr_SetDocRecordDocument(ScriptHost* host, ArenaHandle record);
// The object (class Document) of the document's root node when the record is open, its document
// live and its root there: 1 with *out set, 0 with null in *out, -6 out of memory.
int32_t Xhr_DocumentObject(JsContext* context, ScriptHost* host, ArenaHandle record, JsValue* out);
// Closes every record the window made (its documents' objects stop answering).
void Xhr_CloseWindowDocuments(ScriptWindow* window);

// An empty XML document with a root element of that name and namespace ("about:blank", primed with
// an XML declaration): 0 with the record (one reference for the caller) and the root element (0
// when localName is empty), -6, or the element-creation error.
int32_t Xhr_CreateXmlDocument(ScriptHost* host, FrameRecord* frame, ScriptWindow* window, const NameText* namespaceName,
                              const NameText* prefix, const NameText* localName, ArenaHandle* outRecord,
                              ArenaHandle* outRoot);
