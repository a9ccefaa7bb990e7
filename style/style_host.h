// What style needs of its neighbours: the document store's view settings and sheet loader, the
// browser's marquee speeds and scheme registry, and the attribute value helpers of the markup items
// (multiply-divide and URL resolution from markup/items/attr_value.h).
//
// The document store is the browser's, above this library: CssDocContext carries the fields the
// style code reads of the document store and its frame, and the sheet loader below is installed by
// the browser (browser/install/style_calls.cpp; the tests install a recording fake).
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/charsets/cs_types.h"
#include "markup/items/attr_value.h"

// View settings flags word bits.
enum : uint32_t {
  CSS_VIEW_SKIP_FIRST_SHEET = 1u << 5,
  CSS_VIEW_SKIP_SECOND_SHEET = 1u << 6,
};
// Document store state flags: waiting for blocking style sheets.
constexpr uint32_t CSS_DOC_WAITING_FOR_SHEETS = 8;
// Frame layout-mode flags: author declarations of display none are dropped.
constexpr uint32_t CSS_FRAME_DROP_AUTHOR_DISPLAY_NONE = 16;

struct CssDocContext {
  uint32_t viewFlags;        // view settings word 3
  uint32_t mediaTypes;       // view settings word 7: bit per media row
  uint32_t mediaGroups;      // view settings word 8
  uint32_t stateFlags;       // document store state
  uint32_t layoutModeFlags;  // the frame's layout-mode flags
  int32_t marqueeFast;       // the browser's marquee speeds
  int32_t marqueeNormal;
  int32_t marqueeSlow;
  SchemeRegistry* schemes;   // the browser's scheme registry: URL values resolve against it
  int32_t inlineStyleOff;    // the frame's setting: style attributes are not read
};

// The sheet loader's start of an imported sheet: 0 with the new sheet record, -8 when the URL
// equals that of the importing sheet or one of its ancestors, -6 when memory runs out. The caller
// keeps its own reference to the URL atom.
typedef int32_t (*CssSheetImporter)(CssDocContext* doc, int32_t offset, void* importingSheet, Atom url,
                                    uint32_t mediaTypes, uint32_t sheetFlags, void** newSheet);
// The browser installs its loader before main in every program that links it (browser/install/);
// without one an @import loads nothing.
void Css_SetSheetImporter(CssSheetImporter importer);
CssSheetImporter Css_GetSheetImporter();  // null when none is installed
