// Node creation, character-data edits and small tree questions for the DOM methods and property
// handlers. Each operation checks what the document cannot check itself, calls the document's own
// operation (markup/html/doc_edit.h), wraps the result in its script object and turns the
// document's refusals into DOM exceptions or the context's error state.
//
// New nodes are made detached: the document holds them under its holder of new nodes until a
// script inserts them. Character offsets and counts are in characters of the charset the document
// stores its text in; edits build the new text apart and replace the node's text in one change, so
// that the document's observers see one change per call.
//
// One thread, the user-interface thread. Calls that allocate may move blocks: object handles stay
// valid, record addresses do not.
#pragma once

#include <cstdint>

#include "dom/script_window.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;
struct JsRuntime;

// ---- Creation (0 or a negative code) ----
// A window without a document throws a TypeError and gives -8. Out of memory: -6 with the context
// in the error state. out node may be null where the caller only wants the object.
int32_t Dom_CreateTextNode(JsContext* context, ScriptWindow* window, const char* text, int32_t length,
                           ArenaHandle* node, JsValue* out);
int32_t Dom_CreateComment(JsContext* context, ScriptWindow* window, const char* text, int32_t length, JsValue* out);
int32_t Dom_CreateCDATASection(JsContext* context, ScriptWindow* window, const char* text, int32_t length,
                               JsValue* out);
// Only in an XML document; elsewhere NOT_SUPPORTED_ERR and -10.
int32_t Dom_CreateProcessingInstruction(JsContext* context, ScriptWindow* window, const char* target,
                                        int32_t targetLength, const char* data, int32_t dataLength, JsValue* out);
// An element of the tag name through the document's handler; a name it refuses raises
// INVALID_CHARACTER_ERR (-8).
int32_t Dom_CreateElement(JsContext* context, ScriptWindow* window, const char* name, int32_t length,
                          ArenaHandle* node, JsValue* out);
// An empty local name, or a prefix or local name that does not start a name, raises
// INVALID_CHARACTER_ERR (-8). namespaceName and prefix may be null.
int32_t Dom_CreateElementNS(JsContext* context, ScriptWindow* window, const NameText* namespaceName,
                            const NameText* prefix, const NameText* localName, ArenaHandle* node, JsValue* out);

// ---- Copies ----
// A copy of a node of the window's document in that document (its descendants too when deep);
// -10 when the node cannot be copied, without an exception.
int32_t Dom_CloneNode(JsContext* context, ScriptWindow* window, ArenaHandle node, int32_t deep, JsValue* out);
// The same from another document's tree into the window's document; -10 raises NOT_SUPPORTED_ERR.
// When the copy's object cannot be made the copy is removed again and -6 is returned.
int32_t Dom_ImportNode(JsContext* context, ScriptWindow* window, DocTree* source, ArenaHandle node, int32_t deep,
                       JsValue* out);

// ---- Character data (text, comment and CDATA nodes) ----
// 0, -8 for a node without text or a range refused (a negative offset or count, an offset past the
// text's end; a count past the end is cut there), -6 out of memory, or the observers' refusal.
int32_t Dom_AppendData(DocumentRecord* record, ArenaHandle node, const char* bytes, int32_t length,
                       const InitiatorInfo* initiator);
// insertData (count 0), deleteData (no bytes) and replaceData in one.
int32_t Dom_EditData(DocumentRecord* record, ArenaHandle node, int32_t offset, int32_t count, const char* bytes,
                     int32_t length, const InitiatorInfo* initiator);
// A new string with the range's bytes (the caller holds its reference).
int32_t Dom_SubstringData(DocumentRecord* record, ArenaHandle node, int32_t offset, int32_t count, JsString* out);
// Splits a text node object at a character offset: the node keeps the text before, a new text node
// takes the rest and follows the node when it is in the document. 0 with the new node's object;
// -2 (yield requested) while the parser still has the node; -8 raises INDEX_SIZE_ERR; other
// failures put the context into the error state.
int32_t Dom_SplitText(JsContext* context, JsObjectHandle textObject, int32_t offset, JsValue* out);

// ---- Tree questions ----
// 1 while the parser has not finished the node; DOM operations then ask the context to yield.
int32_t Dom_IsNodeOpen(DocumentRecord* record, ArenaHandle node);
// The markup of the node given as first argument and its subtree, as a new string. -1 when the
// argument is not a node object (or is an Attr), -2 while the node is still open in the parser,
// -6 out of memory.
int32_t Dom_SerializeNode(JsRuntime* runtime, const JsValueStack* arguments, JsString* out);
