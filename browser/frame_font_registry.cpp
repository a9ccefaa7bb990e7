// The window's font registry hears of its frames' font records: each record a document's list
// makes goes into the registry of the frame's window, and out again when the list releases it.
// While the window's root is zoomed, each new record gets its zoomed host font there too, and a
// released font's zoomed copy goes with it.
#include "browser/browser.h"
#include "graphics/font_record.h"
#include "paint/controls/zoom.h"

namespace {

ViewFontRegistry* RegistryOf(FrameRecord* frame) {
  return frame != nullptr && frame->window != nullptr ? &frame->window->fontRegistry : nullptr;
}

void Added(FrameRecord* frame, FontRecordList* list, uint32_t handle) {
  ViewFontRegistry* registry = RegistryOf(frame);
  if (registry == nullptr) return;
  View_AddFontToRegistry(registry, frame, list, handle);
  if (const FontRecord* record = Sub_FontRecordAt(list, handle))
    View_PrepareZoomedFont(frame->window->controlGlue, frame, record);
}

void Removed(FrameRecord* frame, intptr_t hostFont) {
  ViewFontRegistry* registry = RegistryOf(frame);
  if (registry == nullptr) return;
  View_RemoveFontFromRegistry(registry, frame, hostFont);
  View_DropZoomedFont(frame->window->controlGlue, frame, hostFont);
}

const FontRegistryOps kRegistryOps = {.added = Added, .removed = Removed};

}  // namespace

void Frm_InstallFontRegistry() { Sub_SetFontRegistryOps(&kRegistryOps); }
