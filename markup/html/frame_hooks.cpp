// The frame calls of markup and the script wait of the tree builder, over the installed table.
#include "markup/html/frame_hooks.h"

#include "markup/html/doc_links.h"
#include "markup/html/html_builder_services.h"

namespace {
// Forwards markup's questions and notices about a frame to callbacks reached through one
// process-wide pointer. A wrapper tests the frame, the table and the slot it needs, and gives a
// neutral answer when one is null, so callers such as the tree builder make no such tests
// themselves. The pointer is plain and owns nothing: the table has to be installed before the
// first call and stay alive as long as calls are made.
const DocFrameHooks* g_hooks = nullptr;
}  // namespace

void Doc_SetFrameHooks(const DocFrameHooks* hooks) { g_hooks = hooks; }
const DocFrameHooks* Doc_GetFrameHooks() { return g_hooks; }

int32_t Doc_FrameCharset(FrameRecord* frame, int32_t which) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->getCharset == nullptr) return -1;
  return g_hooks->getCharset(frame, which);
}

int32_t Doc_FrameLoadData(FrameRecord* frame, Atom url, int32_t mimeType, MemHandle text, int32_t length,
                          int32_t charset, uint32_t flags, LoadHandle** request) {
  if (request != nullptr) *request = nullptr;
  if (frame == nullptr || g_hooks == nullptr || g_hooks->loadData == nullptr) return 0;
  // The local gives the hook a valid place to write even when the caller passed no request
  // pointer, and keeps back a load that was written by a hook that then reported failure.
  LoadHandle* loaded = nullptr;
  const int32_t ok = g_hooks->loadData(frame, url, mimeType, text, length, charset, flags, &loaded) != 0 ? 1 : 0;
  if (request != nullptr) *request = ok ? loaded : nullptr;
  return ok;
}

DocObserver* Doc_FrameObserver(FrameRecord* frame) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->observer == nullptr) return nullptr;
  return g_hooks->observer(frame);
}

// Returns the address of the word, not its value, so a caller has to test for null before it reads
// or writes a bit.
uint32_t* Doc_FrameBrowserFlags(FrameRecord* frame) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->browserFlags == nullptr) return nullptr;
  return g_hooks->browserFlags(frame);
}

void Doc_FrameSetBaseTarget(FrameRecord* frame, Atom target) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->setBaseTarget == nullptr) return;
  g_hooks->setBaseTarget(frame, target);
}

int32_t Doc_FrameBindObserver(FrameRecord* frame, DocObserver* observer, DocumentRecord* record) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->bindObserver == nullptr) return 0;
  return g_hooks->bindObserver(frame, observer, record) != 0 ? 1 : 0;
}

int32_t Html_ScriptsMayWait(FrameRecord* frame) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->scriptState == nullptr) return 0;
  DocFrameScriptState state{};
  if (!g_hooks->scriptState(frame, &state)) return 0;
  // A pending request counts only in state 1. With a request in state 2 the answer depends on
  // hostRequestQueued alone.
  if (state.pendingRequest != 0 && state.requestState == 1) return 1;
  return state.hostRequestQueued != 0 ? 1 : 0;
}

// ---- The tree builder's and the document records' calls of the frame ----

void Frm_GetParseFacts(FrameRecord* frame, HtmlFrameFacts* facts) {
  *facts = HtmlFrameFacts{};
  // Set before the hook runs, so a hook that leaves the mask alone still hands back 1.
  facts->mediaMask = 1;
  if (frame == nullptr) {
    facts->scriptsRefused = 1;
    return;
  }
  if (g_hooks != nullptr && g_hooks->parseFacts != nullptr) {
    g_hooks->parseFacts(frame, facts);
    return;
  }
  // Without frames: scripts run only in a frame whose document has a script store, and a sheet
  // that names no media applies to all.
  facts->scriptsRefused = Frm_ScriptStore(frame) ? 0 : 1;
  facts->defaultMedia = 1;
}

void Brw_GetParseFacts(FrameRecord* frame, HtmlBrowserFacts* facts) {
  *facts = HtmlBrowserFacts{};
  if (frame != nullptr && g_hooks != nullptr && g_hooks->browserParseFacts != nullptr)
    g_hooks->browserParseFacts(frame, facts);
}

int32_t Frm_ReportDocumentKind(FrameRecord* frame, int32_t isFrameset) {
  // The neutral answer is 1 here, not 0: Html_StartBodyContent returns this value as its own
  // result, and 0 would make the first text of a document fail.
  if (frame == nullptr || g_hooks == nullptr || g_hooks->reportDocumentKind == nullptr) return 1;
  return g_hooks->reportDocumentKind(frame, isFrameset);
}

void Frm_ResetForReparse(FrameRecord* frame) {
  if (frame != nullptr && g_hooks != nullptr && g_hooks->resetForReparse != nullptr) g_hooks->resetForReparse(frame);
}

void Frm_SetCaption(FrameRecord* frame, MemHandle text, int32_t length, int32_t charset) {
  if (frame != nullptr && g_hooks != nullptr && g_hooks->setCaption != nullptr)
    g_hooks->setCaption(frame, text, length, charset);
}

void Frm_SetStyleQuirks(FrameRecord* frame, int32_t quirks) {
  if (frame != nullptr && g_hooks != nullptr && g_hooks->setStyleQuirks != nullptr) g_hooks->setStyleQuirks(frame, quirks);
}

int32_t Frm_NavigateToAlternate(FrameRecord* frame, Atom url, Atom referrer, int32_t charset) {
  // The hook answers 0 or an error, so 0 without a hook tells the caller that there was no error.
  if (frame == nullptr || g_hooks == nullptr || g_hooks->navigateToAlternate == nullptr) return 0;
  return g_hooks->navigateToAlternate(frame, url, referrer, charset);
}

uint32_t* Frm_FlagWord(FrameRecord* frame) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->flagWord == nullptr) return nullptr;
  return g_hooks->flagWord(frame);
}
