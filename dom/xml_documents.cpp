// Response document records: the holder, the document's own window, references and release.
#include "dom/xml_documents.h"

#include <cstring>

#include "browser/browser.h"
#include "dom/host_classes.h"
#include "foundation/heap/mem.h"
#include "markup/tree/doc_tree.h"
#include "script/js_object.h"
#include "script/js_runtime.h"

namespace {

// A null record gives a null window, so callers need only one test. Xhr_FreeDocHolder also clears
// the field, after which the answer is null again.
ScriptWindow* DocWindow(XhrDocRecord* record) { return record ? record->base.window : nullptr; }

// Drops the references that Xhr_NewDocRecord took for this window. The fields are cleared as well,
// so a second call releases nothing.
void ReleaseWindowTexts(ScriptWindow* window) {
  if (window->effectiveOrigin) Atom_Release(window->effectiveOrigin);
  if (window->initialOrigin) Atom_Release(window->initialOrigin);
  window->effectiveOrigin = window->initialOrigin = nullptr;
}

}  // namespace

XhrDocRecord* Xhr_GetDocRecord(ScriptHost* host, ArenaHandle record) {
  return record ? static_cast<XhrDocRecord*>(Tree_GetPayload(&host->tree, record)) : nullptr;
}

ArenaHandle Xhr_NewDocRecord(ScriptHost* host, FrameRecord* frame, ScriptWindow* window) {
  if (!host || !host->browser || !window) return 0;
  // The parent of the records is made with the first document and stays until
  // Xhr_CloseWindowDocuments frees it.
  if (!window->documentRoot) {
    window->documentRoot = Tree_NewNode(&host->tree, 0);
    if (!window->documentRoot) return 0;
  }
  StandaloneDoc* holder = Doc_NewStandaloneDoc(&host->browser->standaloneEnv);
  if (!holder) return 0;
  auto* documentWindow = static_cast<ScriptWindow*>(Mem_Alloc(static_cast<int32_t>(sizeof(ScriptWindow))));
  // The node is only asked for once the window's memory is there, so the single test of node below
  // covers both failures and undoes whatever was made.
  const ArenaHandle node = documentWindow ? Tree_NewNode(&host->tree, static_cast<int32_t>(sizeof(XhrDocRecord))) : 0;
  if (!node) {
    if (documentWindow) Mem_Free(documentWindow);
    Doc_DeleteStandaloneDoc(holder);
    return 0;
  }
  memset(static_cast<void*>(documentWindow), 0, sizeof *documentWindow);
  documentWindow->flags = SCRIPT_WINDOW_XML_DOCUMENT;
  documentWindow->host = host;
  documentWindow->runtime = window->runtime;
  documentWindow->environment = window->environment;
  documentWindow->frame = window->frame;
  documentWindow->entry = window->entry;
  documentWindow->windowRecord = node;
  documentWindow->owner = window;
  // The document's window can outlive its owner, so it holds references of its own on the origins.
  if (window->effectiveOrigin) documentWindow->effectiveOrigin = Atom_Retain(window->effectiveOrigin);
  if (window->initialOrigin) documentWindow->initialOrigin = Atom_Retain(window->initialOrigin);
  // The payload pointer is fetched after the last allocation in the host's tree, since an
  // allocation may move it.
  XhrDocRecord* record = Xhr_GetDocRecord(host, node);
  memset(static_cast<void*>(record), 0, sizeof *record);
  record->base.frame = frame;
  record->base.window = documentWindow;
  record->base.flags = HOST_RECORD_STANDALONE | HOST_RECORD_HELD;
  // This one reference is the caller's; Xhr_ReleaseDocRecord gives it back.
  record->base.references = 1;
  record->base.finalize = Xhr_FreeDocHolder;
  record->holder = holder;
  Tree_InsertBefore(&host->tree, window->documentRoot, 0, node);
  return node;
}

void Xhr_SetDocRecordDocument(ScriptHost* host, ArenaHandle node) {
  XhrDocRecord* record = Xhr_GetDocRecord(host, node);
  if (!record) return;
  DocumentRecord* document = Doc_StandaloneRecord(record->holder);
  // The window must follow the record: node objects read their tree through window->document.
  // Without an open document both become null.
  record->base.document = document;
  if (ScriptWindow* window = DocWindow(record)) {
    window->document = document ? &document->tree : nullptr;
    window->documentRecord = document;
  }
}

void Xhr_ReleaseDocRecord(ScriptHost* host, ArenaHandle node) {
  XhrDocRecord* record = Xhr_GetDocRecord(host, node);
  if (!record) return;
  // The held mark goes before the reference, so that the release already sees a record whose node
  // objects may be dropped.
  record->base.flags &= ~HOST_RECORD_HELD;
  Host_ReleaseObject(host, node, -1);
}

void Xhr_FreeDocHolder(ScriptHost* host, ArenaHandle node) {
  XhrDocRecord* record = Xhr_GetDocRecord(host, node);
  if (!record) return;
  StandaloneDoc* holder = record->holder;
  ScriptWindow* window = DocWindow(record);
  // The record is emptied before its parts are freed, so that nothing reached from here on finds
  // them through it.
  record->holder = nullptr;
  record->base.window = nullptr;
  record->base.document = nullptr;
  if (window) {
    // Every node object held a reference, so none is left; method functions live in the owner.
    if (Host_CountBindings(window) > 0) Host_DetachBindings(window);
    ReleaseWindowTexts(window);
    Mem_Free(window);
  }
  // The holder goes last because the window's document pointer leads into the holder's tree.
  if (holder) Doc_DeleteStandaloneDoc(holder);
}

int32_t Xhr_DocumentObject(JsContext* context, ScriptHost* host, ArenaHandle node, JsValue* out) {
  Js_SetTag(out, JS_TAG_NULL);
  out->w1 = out->w2 = out->w3 = 0;
  XhrDocRecord* record = Xhr_GetDocRecord(host, node);
  if (!record || (record->base.flags & HOST_RECORD_CLOSED) || !record->base.document) return 0;
  ScriptWindow* window = DocWindow(record);
  DocTree* tree = window ? window->document : nullptr;
  // A cleared owner means that the making window has closed. The prototypes and method functions
  // were the owner's, so no object is handed out.
  if (!tree || !tree->root || !window->owner) return 0;
  if (!Host_GetNodeObject(context, window, tree, tree->root, HOST_CLASS_XMLDocument, out)) {
    Js_SetTag(out, JS_TAG_NULL);
    return -6;
  }
  return 1;
}

void Xhr_CloseWindowDocuments(ScriptWindow* window) {
  if (!window->documentRoot) return;
  ScriptHost* host = window->host;
  // Each round takes the first child and unlinks it, so the loop ends when the root has no
  // children. Unlinking also keeps a record that still has holders out of the Tree_FreeSubtree
  // call below.
  while (const ArenaHandle node = Tree_GetNode(&host->tree, window->documentRoot)->firstChild) {
    Tree_Unlink(&host->tree, node);
    XhrDocRecord* record = Xhr_GetDocRecord(host, node);
    record->base.flags |= HOST_RECORD_CLOSED;
    record->base.frame = nullptr;
    if (ScriptWindow* documentWindow = DocWindow(record)) {
      // The record may live on after this window, so its plain pointers to the window, entry and
      // frame must not stay behind.
      documentWindow->owner = nullptr;
      documentWindow->entry = nullptr;
      documentWindow->frame = nullptr;
    }
  }
  Tree_FreeSubtree(&host->tree, window->documentRoot);
  window->documentRoot = 0;
}

int32_t Xhr_CreateXmlDocument(ScriptHost* host, FrameRecord* frame, ScriptWindow* window, const NameText* namespaceName,
                              const NameText* prefix, const NameText* localName, ArenaHandle* outRecord,
                              ArenaHandle* outRoot) {
  *outRecord = 0;
  *outRoot = 0;
  const ArenaHandle node = Xhr_NewDocRecord(host, frame, window);
  if (!node) return -6;
  StandaloneDoc* holder = Xhr_GetDocRecord(host, node)->holder;
  const int32_t opened = Doc_OpenStandaloneDoc(holder, namespaceName, prefix, localName, 0);
  if (opened != 0) {
    // The release drops the only reference, so the finaliser frees the window and the holder too.
    Xhr_ReleaseDocRecord(host, node);
    return opened;
  }
  Xhr_SetDocRecordDocument(host, node);
  DocumentRecord* document = Doc_StandaloneRecord(holder);
  *outRecord = node;
  *outRoot = document && document->tree.root ? Tree_GetNode(&document->tree, document->tree.root)->firstChild : 0;
  return 0;
}
