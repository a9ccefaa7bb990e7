// Node creation, character-data edits and tree questions over the document's edit operations.
#include "dom/dom_nodes.h"

#include <cstring>

#include "dom/dom_exceptions.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/text_pool.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/html/html_serialize.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/host_class_id.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// The window's document, or 0 with a TypeError thrown.
DocumentRecord* LiveDocument(JsContext* context, ScriptWindow* window) {
  if (window && window->document && window->documentRecord) return window->documentRecord;
  Js_ThrowError(context, JS_ERROR_TYPE);
  return nullptr;
}

// The object of a node just made: 0, or -6 with the context in the error state.
int32_t WrapNew(JsContext* context, ScriptWindow* window, ArenaHandle node, JsValue* out) {
  if (Dom_WrapNode(context, window, node, out)) return 0;
  Js_SetErrorState(context);
  return -6;
}

// A new node gets no layout node here: layout makes one when the node is inserted into a displayed
// document, so nodes that stay detached cost no boxes.
int32_t Made(JsContext* context, ScriptWindow* window, ArenaHandle node, ArenaHandle* outNode, JsValue* out) {
  if (outNode) *outNode = 0;
  if (!node) {
    Js_SetErrorState(context);
    return -6;
  }
  if (outNode) *outNode = node;
  return WrapNew(context, window, node, out);
}

// A copy of a node's text bytes (owned by the caller), or null out of memory. The node's record is
// looked up again once the copy is allocated: the allocation may move the tree's blocks.
char* CopyText(DocTree* tree, ArenaHandle node, int32_t room) {
  char* copy = static_cast<char*>(Mem_Alloc(room + 1));
  if (!copy) return nullptr;
  const DocTextPayload* payload = Doc_TextPayload(tree, node);
  if (payload->textLength) {
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    memcpy(copy, pool + payload->textOffset, payload->textLength);
    Mem_Unlock(tree->text.block);
  }
  return copy;
}

bool HasCharacterData(DocTree* tree, ArenaHandle node) {
  const int32_t kind = node ? Doc_NodeKind(tree, node) : -1;
  return kind == DOC_KIND_TEXT || kind == DOC_KIND_COMMENT || kind == DOC_KIND_CDATA;
}

}  // namespace

// ---- Creation ----

int32_t Dom_CreateTextNode(JsContext* context, ScriptWindow* window, const char* text, int32_t length,
                           ArenaHandle* node, JsValue* out) {
  if (node) *node = 0;
  DocumentRecord* record = LiveDocument(context, window);
  if (!record) return -8;
  return Made(context, window, Doc_CreateHeldNode(record, text, length, TEXT_POOL_PRE), node, out);
}

int32_t Dom_CreateComment(JsContext* context, ScriptWindow* window, const char* text, int32_t length, JsValue* out) {
  DocumentRecord* record = LiveDocument(context, window);
  if (!record) return -8;
  return Made(context, window, Doc_CreateComment(record, text, length), nullptr, out);
}

int32_t Dom_CreateCDATASection(JsContext* context, ScriptWindow* window, const char* text, int32_t length,
                               JsValue* out) {
  DocumentRecord* record = LiveDocument(context, window);
  if (!record) return -8;
  return Made(context, window, Doc_CreateCdata(record, text, length), nullptr, out);
}

int32_t Dom_CreateProcessingInstruction(JsContext* context, ScriptWindow* window, const char* target,
                                        int32_t targetLength, const char* data, int32_t dataLength, JsValue* out) {
  DocumentRecord* record = LiveDocument(context, window);
  if (!record) return -8;
  if (!(window->flags & SCRIPT_WINDOW_XML_DOCUMENT)) {
    Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
    return -10;
  }
  ArenaHandle node = 0;
  const int32_t status = Doc_CreatePi(record, target, targetLength, data, dataLength, &node);
  if (status == -10) {
    Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
    return -10;
  }
  if (status != 0) {
    Js_SetErrorState(context);
    return -6;
  }
  return Made(context, window, node, nullptr, out);
}

int32_t Dom_CreateElement(JsContext* context, ScriptWindow* window, const char* name, int32_t length,
                          ArenaHandle* node, JsValue* out) {
  if (node) *node = 0;
  DocumentRecord* record = LiveDocument(context, window);
  if (!record) return -8;
  ArenaHandle made = 0;
  const int32_t status = Doc_CreateElement(record, name, length, 0, &made);
  if (status == -8) {
    Dom_ThrowDomException(context, DOM_INVALID_CHARACTER_ERR);
    return -8;
  }
  if (status != 0) {
    Js_SetErrorState(context);
    return -6;
  }
  return Made(context, window, made, node, out);
}

int32_t Dom_CreateElementNS(JsContext* context, ScriptWindow* window, const NameText* namespaceName,
                            const NameText* prefix, const NameText* localName, ArenaHandle* node, JsValue* out) {
  if (node) *node = 0;
  DocumentRecord* record = LiveDocument(context, window);
  if (!record) return -8;
  ArenaHandle made = 0;
  const int32_t status = localName && localName->length > 0
                             ? Doc_CreateElementNs(record, namespaceName, prefix, localName, &made)
                             : -8;
  if (status == -8) {
    Dom_ThrowDomException(context, DOM_INVALID_CHARACTER_ERR);
    return -8;
  }
  if (status != 0) {
    Js_SetErrorState(context);
    return -6;
  }
  return Made(context, window, made, node, out);
}

// ---- Copies ----

namespace {

int32_t Copy(JsContext* context, ScriptWindow* window, DocTree* source, ArenaHandle node, int32_t deep,
             JsValue* out, bool throwRefusal) {
  DocumentRecord* record = LiveDocument(context, window);
  if (!record) return -8;
  ArenaHandle copy = 0;
  const int32_t status = Doc_ImportNode(record, source, node, deep, &copy);
  if (status != 0) {
    // A copy made in part is taken away again.
    if (copy) Doc_RemoveNode(&record->tree, copy);
    if (status == -10) {
      if (throwRefusal) Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
      return -10;
    }
    Js_SetErrorState(context);
    return -6;
  }
  if (Dom_WrapNode(context, window, copy, out)) return 0;
  Doc_RemoveNode(&record->tree, copy);
  Js_SetErrorState(context);
  return -6;
}

}  // namespace

int32_t Dom_CloneNode(JsContext* context, ScriptWindow* window, ArenaHandle node, int32_t deep, JsValue* out) {
  return Copy(context, window, window ? window->document : nullptr, node, deep, out, false);
}

int32_t Dom_ImportNode(JsContext* context, ScriptWindow* window, DocTree* source, ArenaHandle node, int32_t deep,
                       JsValue* out) {
  return Copy(context, window, source, node, deep, out, true);
}

// ---- Character data ----

int32_t Dom_EditData(DocumentRecord* record, ArenaHandle node, int32_t offset, int32_t count, const char* bytes,
                     int32_t length, const InitiatorInfo* initiator) {
  DocTree* tree = &record->tree;
  if (!HasCharacterData(tree, node) || length < 0) return -8;
  int32_t start = 0, cut = 0;
  if (const int32_t status = Doc_TextCharRange(record, node, offset, count, &start, &cut)) return status;
  const int32_t old = static_cast<int32_t>(Doc_TextPayload(tree, node)->textLength);
  char* text = CopyText(tree, node, old);
  if (!text) return -6;
  const int32_t total = old - cut + length;
  char* edited = static_cast<char*>(Mem_Alloc(total + 1));
  if (!edited) {
    Mem_Free(text);
    return -6;
  }
  memcpy(edited, text, static_cast<size_t>(start));
  if (length) memcpy(edited + start, bytes, static_cast<size_t>(length));
  memcpy(edited + start + length, text + start + cut, static_cast<size_t>(old - start - cut));
  Mem_Free(text);
  const int32_t status = Doc_SetCharacterData(record, node, edited, total, initiator);
  Mem_Free(edited);
  return status;
}

int32_t Dom_AppendData(DocumentRecord* record, ArenaHandle node, const char* bytes, int32_t length,
                       const InitiatorInfo* initiator) {
  DocTree* tree = &record->tree;
  if (!HasCharacterData(tree, node) || length < 0) return -8;
  const int32_t old = static_cast<int32_t>(Doc_TextPayload(tree, node)->textLength);
  char* text = CopyText(tree, node, old + length);
  if (!text) return -6;
  if (length) memcpy(text + old, bytes, static_cast<size_t>(length));
  const int32_t status = Doc_SetCharacterData(record, node, text, old + length, initiator);
  Mem_Free(text);
  return status;
}

int32_t Dom_SubstringData(DocumentRecord* record, ArenaHandle node, int32_t offset, int32_t count, JsString* out) {
  *out = nullptr;
  DocTree* tree = &record->tree;
  if (!HasCharacterData(tree, node)) return -8;
  int32_t start = 0, length = 0;
  if (const int32_t status = Doc_TextCharRange(record, node, offset, count, &start, &length)) return status;
  // Made first: the allocation may move the text pool.
  JsString s = Js_NewString(nullptr, length);
  if (!s) return -6;
  if (length) {
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    memcpy(Js_GetStringChars(s), pool + Doc_TextPayload(tree, node)->textOffset + start, static_cast<size_t>(length));
    Mem_Unlock(tree->text.block);
  }
  *out = s;
  return 0;
}

int32_t Dom_SplitText(JsContext* context, JsObjectHandle textObject, int32_t offset, JsValue* out) {
  HostNodeRef text;
  if (!Host_GetNodeAndDocument(context->runtime, textObject, &text)) {
    Js_SetErrorState(context);
    return -1;
  }
  ScriptWindow* window = text.window;
  DocumentRecord* record = text.record;
  const ArenaHandle node = text.node;
  if (Dom_IsNodeOpen(record, node)) {
    Js_RequestYield(context);
    return -2;
  }
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, context);
  ArenaHandle tail = 0;
  const int32_t status = Doc_SplitText(record, node, offset, &tail, &initiator);
  if (status == -8) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
    return -8;
  }
  if (status == -2) {
    Js_RequestYield(context);
    return -2;
  }
  if (status != 0) {
    Js_SetErrorState(context);
    return status;
  }
  return WrapNew(context, window, tail, out);
}

// ---- Tree questions ----

int32_t Dom_IsNodeOpen(DocumentRecord* record, ArenaHandle node) {
  return record && Doc_IsRelatedToMarked(record, node) ? 1 : 0;
}

int32_t Dom_SerializeNode(JsRuntime* runtime, const JsValueStack* arguments, JsString* out) {
  *out = nullptr;
  if (arguments->top - arguments->base < 1) return -1;
  JsValue argument;
  Js_GetArg(arguments, 0, &argument);
  if (argument.tag != JS_TAG_OBJECT) return -1;
  const JsObjectHandle object = static_cast<JsObjectHandle>(argument.w2);
  ScriptWindow* window = Host_GetObjectWindow(runtime, object);
  const HostClassId classId = Host_GetClassId(runtime, object);
  const ArenaHandle node = Dom_ObjectNode(runtime, object);
  if (!window || !window->document || !node || classId == HOST_CLASS_Attr ||
      !Host_IsInstanceOf(window->host, HOST_CLASS_Node, classId)) {
    return -1;
  }
  if (Dom_IsNodeOpen(window->documentRecord, node)) return -2;
  int32_t flags = SER_OUTER;
  if (window->flags & SCRIPT_WINDOW_XML_DOCUMENT) flags |= SER_SELF_CLOSE;
  MemHandle text = nullptr;
  if (Ser_SerializeNode(window->document, node, 0, flags, &text) != 0 || !text) return -6;
  const int32_t length = Str_HandleLength(text);
  JsString s = Js_NewString(nullptr, length);
  if (s && length) memcpy(Js_GetStringChars(s), text->block, static_cast<size_t>(length));
  Mem_FreeHandle(text);
  if (!s) return -6;
  *out = s;
  return 0;
}
