// A fixed-metric font table for tests: index sizes 32, 24, 20, 16, 14, 12, 10, 8 (indices -1 to -8)
// and metrics that follow from the size alone: every glyph advances half the size, the ascent is
// three quarters of it and the descent a quarter (16 px: 8, 12, 4).
#pragma once

#include "graphics/font_choice.h"

constexpr int32_t TestFont_Advance(int32_t size) { return size / 2; }
constexpr int32_t TestFont_Ascent(int32_t size) { return size * 3 / 4; }
constexpr int32_t TestFont_Descent(int32_t size) { return size / 4; }

// The table with the given entries (none by default: the one default entry "Fixed").
HostFontTable TestFont_Table(const HostFontEntry* keyed = nullptr, int32_t keyedCount = 0,
                             const HostFontEntry* defaults = nullptr, int32_t defaultCount = 0);
// The default entry of TestFont_Table: family "Fixed", any size, weight, style and variant.
const HostFontEntry* TestFont_DefaultEntry();
