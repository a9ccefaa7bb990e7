/*
 * Builds font tables for tests from the caller's entry lists, with one built-in entry standing in
 * when no default list is passed. The table keeps the pointers it is given, so the entries must
 * outlive it.
 */
#include "graphics/tests/test_font_table.h"

namespace {
const HostFontEntry kFixed = {.key = 0, .family = "Fixed", .minSize = 0, .maxSize = 0, .minWeight = -1, .maxWeight = 0,
                          .styles = nullptr, .styleCount = 0, .variants = nullptr, .variantCount = 0,
                          .hostFont = 0, .widths = nullptr};
}  // namespace

const HostFontEntry* TestFont_DefaultEntry() { return &kFixed; }

HostFontTable TestFont_Table(const HostFontEntry* keyed, int32_t keyedCount, const HostFontEntry* defaults,
                             int32_t defaultCount) {
  HostFontTable table = {.leading = 0, .sizes = {32, 24, 20, 16, 14, 12, 10, 8}, .keyed = keyed,
                         .keyedCount = keyedCount, .defaults = defaults, .defaultCount = defaultCount};
  if (!defaults) {
    table.defaults = &kFixed;
    table.defaultCount = 1;
  }
  return table;
}
