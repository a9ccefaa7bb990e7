// The window's font registry hears of its frames' font records: each record a document's list
// makes goes into the registry of the frame's window, and out again when the list releases it.
#include "browser/browser.h"
#include "graphics/font_record.h"

namespace {

ViewFontRegistry* RegistryOf(FrameRecord* frame) {
  return frame != nullptr && frame->window != nullptr ? &frame->window->fontRegistry : nullptr;
}

void Added(FrameRecord* frame, FontRecordList* list, uint32_t handle) {
  if (ViewFontRegistry* registry = RegistryOf(frame)) View_AddFontToRegistry(registry, frame, list, handle);
}

void Removed(FrameRecord* frame, intptr_t hostFont) {
  if (ViewFontRegistry* registry = RegistryOf(frame)) View_RemoveFontFromRegistry(registry, frame, hostFont);
}

const FontRegistryOps kRegistryOps = {.added = Added, .removed = Removed};

}  // namespace

void Frm_InstallFontRegistry() { Sub_SetFontRegistryOps(&kRegistryOps); }
