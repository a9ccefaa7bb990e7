// The tree builder's sub-resource calls over the installed table, with the answers of a program
// without sub-resources where no table or slot is installed.
#include "markup/html/subresource_hooks.h"

#include "foundation/text/str_handle.h"

namespace {
// Passes requests for style sheets, scripts, preloads and image decoder checks to a table held in
// one process-wide pointer. Each call tests the table and then its own slot, so a partly filled
// table works and the absent slots get fixed answers. Arguments are forwarded unchecked, and
// outputs that are cleared here are cleared before the slot is tested. The table is not copied, so
// it must stay valid while it is installed.
const DocSubresourceHooks* g_hooks = nullptr;
}  // namespace

void Doc_SetSubresourceHooks(const DocSubresourceHooks* hooks) { g_hooks = hooks; }
const DocSubresourceHooks* Doc_GetSubresourceHooks() { return g_hooks; }

int32_t Sub_AddResource(FrameRecord* frame, ArenaHandle owner, Atom url, uint32_t media, Atom title, uint32_t flags,
                        int32_t charset) {
  // With nothing installed the answer is 0, the same as for an inline sheet.
  if (g_hooks == nullptr || g_hooks->addSheet == nullptr) return 0;
  return g_hooks->addSheet(frame, owner, url, media, title, flags, charset);
}

int32_t Sub_AddInlineSheet(FrameRecord* frame, ArenaHandle owner, uint32_t media, Atom title, uint32_t flags) {
  if (g_hooks == nullptr || g_hooks->addInlineSheet == nullptr) return 0;
  return g_hooks->addInlineSheet(frame, owner, media, title, flags);
}

void Sub_AppendToList(FrameRecord* frame) {
  if (g_hooks != nullptr && g_hooks->applySheets != nullptr) g_hooks->applySheets(frame);
}

void Sub_ResetFrameSheets(FrameRecord* frame) {
  if (g_hooks != nullptr && g_hooks->resetSheets != nullptr) g_hooks->resetSheets(frame);
}

int32_t Sub_LoadScript(FrameRecord* frame, Atom url, intptr_t* resource) {
  *resource = 0;
  // The resource was set to 0 above, so a caller that gets -8 holds no stale value.
  if (g_hooks == nullptr || g_hooks->loadScript == nullptr) return -8;
  return g_hooks->loadScript(frame, url, resource);
}

int32_t Sub_ResourceReady(FrameRecord* frame, intptr_t resource, int32_t* mimeCode, int32_t* changed) {
  // Without the slot neither output is written, so a caller that reads them must give them values
  // first.
  if (g_hooks == nullptr || g_hooks->resourceReady == nullptr) return 0;
  return g_hooks->resourceReady(frame, resource, mimeCode, changed);
}

int32_t Sub_IsResourceComplete(FrameRecord* frame, intptr_t resource) {
  // The fallback is "not complete"; a caller that waits for completion must not rely on this
  // answer ever changing while the slot is absent.
  if (g_hooks == nullptr || g_hooks->resourceComplete == nullptr) return 0;
  return g_hooks->resourceComplete(frame, resource);
}

void Sub_SetResourceMime(FrameRecord* frame, intptr_t resource, int32_t mimeCode) {
  if (g_hooks != nullptr && g_hooks->setResourceMime != nullptr) g_hooks->setResourceMime(frame, resource, mimeCode);
}

int32_t Sub_GetResourceContentType(FrameRecord* frame, intptr_t resource, MemHandle* text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  // Here the fallback leaves the text null, unlike Sub_GetResourceText, which makes a handle.
  if (g_hooks == nullptr || g_hooks->resourceContentType == nullptr) return 0;
  return g_hooks->resourceContentType(frame, resource, text, length);
}

LoadHandle* Sub_GetResourceLoad(FrameRecord* frame, intptr_t resource) {
  if (g_hooks == nullptr || g_hooks->resourceLoad == nullptr) return nullptr;
  return g_hooks->resourceLoad(frame, resource);
}

int32_t Sub_GetResourceText(FrameRecord* frame, intptr_t resource, int32_t charset, MemHandle* text,
                            int32_t* length) {
  *text = nullptr;
  *length = 0;
  // An installed slot decides the whole result, including its errors; the handle below is made
  // only when there is none.
  if (g_hooks != nullptr && g_hooks->resourceText != nullptr)
    return g_hooks->resourceText(frame, resource, charset, text, length);
  *text = Str_NewHandle("", 0, 0);
  // Success without the slot means a new handle of length 0, not a null one. A null handle comes
  // with -6, when it could not be made.
  return *text ? 0 : -6;
}

int32_t Sub_HasImageDecoder(FrameRecord* frame, int32_t mimeCode) {
  if (g_hooks == nullptr || g_hooks->hasImageDecoder == nullptr) return 0;
  return g_hooks->hasImageDecoder(frame, mimeCode);
}

int32_t Sub_PreloadResource(FrameRecord* frame, Atom url, int32_t kind) {
  // Preloading answers -8 without a slot, as loading a script does, so it can be told apart from
  // the 0 of the sheet calls.
  if (g_hooks == nullptr || g_hooks->preload == nullptr) return -8;
  return g_hooks->preload(frame, url, kind);
}
