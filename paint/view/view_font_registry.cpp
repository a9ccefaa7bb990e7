// The window's font registry (view_font_registry.h).
#include "paint/view/view_font_registry.h"

#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "graphics/font_record.h"

namespace {

// Keeps font entries in one unordered array. Adding goes through Grow for room and appends;
// removing moves the last entry into the gap, so an index does not stay valid across a removal.
// View_InitFontRegistry has to come first, because the other calls read the pointer and counts it
// sets.
constexpr int32_t FIRST_CAPACITY = 16;

// Makes room for one more entry, with capacities 16, 32, 64 and so on. The registry changes only
// after the new block is in hand, so a failed allocation leaves the old entries usable.
int32_t Grow(ViewFontRegistry* registry) {
  if (registry->count < registry->capacity) return 1;
  const int32_t capacity = registry->capacity > 0 ? registry->capacity * 2 : FIRST_CAPACITY;
  auto* entries = static_cast<ViewFontEntry*>(Mem_Alloc(capacity * static_cast<int32_t>(sizeof(ViewFontEntry))));
  if (entries == nullptr) return 0;
  if (registry->entries != nullptr) {
    Str_MemCopy(entries, registry->entries, registry->count * static_cast<int32_t>(sizeof(ViewFontEntry)));
    Mem_Free(registry->entries);
  }
  registry->entries = entries;
  registry->capacity = capacity;
  return 1;
}

}  // namespace

void View_InitFontRegistry(ViewFontRegistry* registry) { *registry = ViewFontRegistry{}; }

void View_FreeFontRegistry(ViewFontRegistry* registry) {
  if (registry->entries != nullptr) Mem_Free(registry->entries);
  // Kept across the reset, so a disabled registry stays disabled after it is freed.
  const int32_t disabled = registry->disabled;
  View_InitFontRegistry(registry);
  registry->disabled = disabled;
}

int32_t View_AddFontToRegistry(ViewFontRegistry* registry, FrameRecord* frame, FontRecordList* list,
                               uint32_t handle) {
  if (registry == nullptr || registry->disabled) return 0;
  const FontRecord* record = Sub_FontRecordAt(list, handle);
  if (record == nullptr || !Grow(registry)) return 0;
  registry->entries[registry->count++] = ViewFontEntry{frame, list, handle, record->hostFont};
  return 1;
}

void View_RemoveFontFromRegistry(ViewFontRegistry* registry, FrameRecord* frame, intptr_t hostFont) {
  if (registry == nullptr) return;
  // Of several matching entries the one with the highest index goes; the block keeps its capacity.
  for (int32_t i = registry->count - 1; i >= 0; --i) {
    const ViewFontEntry& entry = registry->entries[i];
    if (entry.frame != frame || entry.hostFont != hostFont) continue;
    // The last entry takes the freed place: the registry keeps no order.
    registry->entries[i] = registry->entries[registry->count - 1];
    registry->count -= 1;
    return;
  }
}

int32_t View_RegisteredFontCount(const ViewFontRegistry* registry, const FrameRecord* frame) {
  if (registry == nullptr) return 0;
  if (frame == nullptr) return registry->count;
  int32_t count = 0;
  for (int32_t i = 0; i < registry->count; ++i) count += registry->entries[i].frame == frame ? 1 : 0;
  return count;
}
