// Font choice and font sizes: picking an entry of the host's font table for a font request, turning a
// size index or a length into a zoomed pixel size, and mapping a size back to a size index.
//
// The host font table comes from the player (its drawing port); the engine only reads it. Sizes are
// pixels when 0 or more and size indices -1 to -8 when negative: index -k is the table's k-th size.
// Zoom factors and font-size limits belong to the frame, which sits above graphics: the browser
// installs FontFrameOps to answer them; without ops nothing is zoomed and sizes are unlimited.
// Engine thread only.
#pragma once

#include <cstdint>

struct FrameRecord;

constexpr int32_t FONT_SIZE_INDICES = 8;
constexpr int32_t FONT_SIZE_UNLIMITED = 0x7fffffff;

// The engine's font request: twelve bytes, the size word first.
struct FontDescription {
  int32_t size;      // pixels, or a negative size index
  int32_t reserved;  // always 0
  uint8_t kind;      // always 4
  uint8_t style;     // 0 normal, 1 italic, 2 oblique
  uint8_t variant;   // 0 normal, 1 small-caps
  uint8_t weight;    // 0 to 8 for 100 to 900
};
static_assert(sizeof(FontDescription) == 12, "the request is twelve bytes");

// One entry of the host's font table.
struct HostFontEntry {
  int32_t key;                  // the charset id the entry serves (keyed entries)
  const char* family;           // NUL-terminated family name, or null (never matches by name)
  int32_t minSize, maxSize;     // size range; minSize 0: any size
  int32_t minWeight, maxWeight; // weight-byte range; minWeight below 0: any weight
  const uint8_t* styles;        // accepted style bytes, null: any
  int32_t styleCount;
  const uint8_t* variants;      // accepted variant bytes, null: any
  int32_t variantCount;
  intptr_t hostFont;            // a ready-made host font object, or 0
  const int16_t* widths;        // a 256-entry width table the entry carries, or null
};

// The host's font table.
struct HostFontTable {
  int32_t leading;                       // the table's leading word
  int32_t sizes[FONT_SIZE_INDICES];      // pixels of the indices -1 to -8, in that order
  const HostFontEntry* keyed;                // entries grouped by key, all of one key adjacent
  int32_t keyedCount;
  const HostFontEntry* defaults;
  int32_t defaultCount;
};

// What the font sizing needs of a frame (zoom flags: 1 first zoom, 2 second zoom).
struct FontFrameOps {
  int32_t (*zoomFlags)(FrameRecord* frame);
  void (*fontLimits)(FrameRecord* frame, int32_t* minimum, int32_t* maximum);  // 0 / unlimited: none
  int32_t (*scaleByZoom)(FrameRecord* frame, int32_t length);
  int32_t (*scaleBySecondZoom)(FrameRecord* frame, int32_t length);
  int32_t (*unscaleByZoom)(FrameRecord* frame, int32_t length);
  int32_t (*unscaleBySecondZoom)(FrameRecord* frame, int32_t length);
};
// Installs the frame ops (null: no zoom, no limits).
void Gfx_SetFontFrameOps(const FontFrameOps* ops);

// The entry for a family list (NUL-terminated, comma-separated, names optionally quoted; null for
// none): the first name that matches, else the match without a name. Null only when the table has
// no default entries.
const HostFontEntry* Sub_SelectFont(const HostFontTable* table, const char* families, const FontDescription* description,
                                int32_t size, int32_t charset);
// The first entry that matches by name (byName non-zero) or by size, weight, style and variant only:
// the keyed entries of the charset first, then the defaults. Without a match: null by name, else
// the first default entry (null when there is none).
const HostFontEntry* Sub_MatchFont(const HostFontTable* table, int32_t byName, const char* name, int32_t nameLength,
                               const FontDescription* description, int32_t size, int32_t charset);
// Pixels of a size: 0 or more as given (0 becomes 1), unzoomed; an index from the table, zoomed.
int32_t Gfx_ResolveFontSize(const HostFontTable* table, FrameRecord* frame, int32_t size);
// The zoomed pixel size of a size index within the frame's limits, and the precise size in
// thousandths of a pixel (0 when the size is whole).
void Gfx_ZoomedFontSize(const HostFontTable* table, FrameRecord* frame, int32_t index, int32_t* size,
                        int32_t* precise);
// The size index (-8 to 0) for a size; the frame (or null) unzooms a pixel size first.
int32_t Gfx_FontSizeToIndex(const HostFontTable* table, FrameRecord* frame, int32_t size);
