// The frame calls of markup and the script wait of the tree builder, over the installed table.
#include "markup/html/frame_hooks.h"

#include "markup/html/html_builder_services.h"

namespace {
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
  LoadHandle* loaded = nullptr;
  const int32_t ok = g_hooks->loadData(frame, url, mimeType, text, length, charset, flags, &loaded) != 0 ? 1 : 0;
  if (request != nullptr) *request = ok ? loaded : nullptr;
  return ok;
}

DocObserver* Doc_FrameObserver(FrameRecord* frame) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->observer == nullptr) return nullptr;
  return g_hooks->observer(frame);
}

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
  if (state.pendingRequest != 0 && state.requestState == 1) return 1;
  return state.hostRequestQueued != 0 ? 1 : 0;
}
