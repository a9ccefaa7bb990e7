// The engine's view of the player's font sets: the drawing port keeps its fonts in the player's own
// record layout, and the engine chooses fonts from a table of its own (graphics/font_choice.h).
#include <algorithm>

#include "graphics/font_choice.h"
#include "shell/gdi_port.h"

namespace {

// The engine's tables of the font sets seen so far (the player has one; tests make their own).
struct HostTableSlot {
  const FontSet* set;
  HostFontEntry keyed[FONT_ENTRY_COUNT];
  HostFontEntry defaults[FONT_ENTRY_COUNT];
  HostFontTable table;
};
HostTableSlot g_hostTables[4];

void ToHostEntries(const FontEntry* from, int32_t count, HostFontEntry* to) {
  for (int32_t i = 0; i < count; ++i) {
    const FontEntry& e = from[i];
    to[i] = HostFontEntry{.key = e.charset,
                          .family = e.faceName,
                          .minSize = e.minHeight,
                          .maxSize = e.maxHeight,
                          .minWeight = e.minWeight,
                          .maxWeight = e.maxWeight,
                          .styles = e.slants,
                          .styleCount = e.slantCount,
                          .variants = nullptr,
                          .variantCount = 0,
                          .hostFont = reinterpret_cast<intptr_t>(e.font),
                          .widths = nullptr};
  }
}

}  // namespace

const HostFontTable* Font_HostTableOf(const FontSet* set) {
  if (set == nullptr) return nullptr;
  HostTableSlot* slot = nullptr;
  for (HostTableSlot& s : g_hostTables)
    if (s.set == set || (slot == nullptr && s.set == nullptr)) slot = &s;
  for (HostTableSlot& s : g_hostTables)
    if (s.set == set) slot = &s;
  if (slot == nullptr) slot = &g_hostTables[0];  // the oldest set gives way
  slot->set = set;
  const int32_t keyed = std::min(std::max(set->charsetEntryCount, 0), FONT_ENTRY_COUNT);
  const int32_t general = std::min(std::max(set->entryCount, 0), FONT_ENTRY_COUNT);
  ToHostEntries(set->charsetEntries, set->charsetEntries != nullptr ? keyed : 0, slot->keyed);
  ToHostEntries(set->entries, set->entries != nullptr ? general : 0, slot->defaults);
  slot->table.leading = set->reserved0;
  for (int32_t i = 0; i < FONT_SIZE_INDICES && i < FONT_SIZE_LADDER_COUNT; ++i) slot->table.sizes[i] = set->sizeLadder[i];
  slot->table.keyed = slot->keyed;
  slot->table.keyedCount = set->charsetEntries != nullptr ? keyed : 0;
  slot->table.defaults = slot->defaults;
  slot->table.defaultCount = set->entries != nullptr ? general : 0;
  return &slot->table;
}
