// The player's drawing port: the table of drawing and measuring operations that every view of the
// engine draws through (into the back buffer of the widget window that shows it), its all-zero
// companion table, and the font table that describes the player's fonts to the engine.
//
// The font table is one face in 24 height ranges, two weights and two slants: 96 entries built at
// start (Font_BuildTable) and kept for the whole run. The operations keep no state between calls;
// each saves the context it draws into and restores it after. Every operation takes the window
// handle of the widget window first. Colours are 0xAARRGGBB; only the blends read the alpha byte.
// Text is UTF-8, converted into a fixed buffer of GDIPORT_TEXT_UNITS units; longer text draws
// nothing and measures 0. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/rect.h"
#include "platform/os_window.h"

struct Bitmap;
struct OsDc;
struct OsFont;

constexpr int32_t GDIPORT_TEXT_UNITS = 1024;

// Five words per font entry, parallel to the entries.
struct FontMetrics {
  int32_t ascent;
  int32_t descent;
  int32_t height;
  int32_t halfAscent;  // ascent / 2, toward zero
  int32_t height2;     // the height again
};

constexpr int32_t FONT_CHARSET_UTF8 = 35;
constexpr int32_t FONT_ENTRY_COUNT = 96;
constexpr int32_t FONT_HEIGHT_RANGES = 24;
constexpr int32_t FONT_LAST_RANGE_HEIGHT = 48;  // the fonts of heights 33 and up
constexpr int32_t FONT_SIZE_LADDER_COUNT = 8;

struct FontEntry {
  int32_t charset;          // FONT_CHARSET_UTF8
  const char* faceName;     // UTF-8, lives as long as the table
  int32_t minHeight;        // pixel heights served
  int32_t maxHeight;        // the nominal height; 0x7FFFFFFF in the last range
  int32_t minWeight;        // weight codes served: 0-4 regular, 5-8 bold
  int32_t maxWeight;
  int32_t reserved6;
  int32_t reserved7;
  const uint8_t* slants;    // slant codes served (0 upright, 1 italic)
  int32_t slantCount;       // 1
  int32_t reserved10;
  int32_t reserved11;
  OsFont* font;             // the font handle the operations take
  FontMetrics* metrics;
  int32_t reserved14;
  int32_t reserved15;
};

struct FontSet {
  int32_t reserved0;
  int32_t defaultSize;                           // 16
  int32_t sizeLadder[FONT_SIZE_LADDER_COUNT];    // 48 ... 10, largest first (size index -1 to -8)
  const FontEntry* charsetEntries;               // searched first by charset; none in the player
  int32_t charsetEntryCount;
  const FontEntry* entries;                      // the general table
  int32_t entryCount;
};

// The operations' types.
typedef OsFont* (*GdiFindFontOp)(OsWindow window, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
typedef intptr_t (*GdiNothingOp)(OsWindow window);
typedef void (*GdiGetFontMetricsOp)(OsWindow window, OsFont* font, FontMetrics* out);
typedef int32_t (*GdiMeasureTextOp)(OsWindow window, OsFont* font, const char* text, int32_t length);
typedef OsDc* (*GdiBeginPaintOp)(OsWindow window, const Rect* rect);
typedef void (*GdiEndPaintOp)(OsWindow window);
typedef void (*GdiDrawTextOp)(OsWindow window, OsDc* target, OsFont* font, const char* text, int32_t length,
                              intptr_t ignored, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
typedef void (*GdiGetSizeOp)(OsWindow window, int32_t* w, int32_t* h);
typedef int32_t (*GdiGetViewOffsetOp)(OsWindow window, OsWindow other, int32_t flags, int32_t* x, int32_t* y);
typedef void (*GdiFillRectOp)(OsWindow window, OsDc* target, const Rect* rect, uint32_t colour);
typedef void (*GdiDrawImageOp)(OsWindow window, OsDc* target, Bitmap* bitmap, const Rect* dest, int32_t srcX,
                               int32_t srcY);
typedef void (*GdiDrawSurfaceOp)(OsWindow window, OsDc* target, MemHandle surface, const Rect* dest, int32_t srcX,
                                 int32_t srcY, int32_t opacity);
typedef void (*GdiTileImageOp)(OsWindow window, OsDc* target, Bitmap* bitmap, const Rect* area, int32_t offsetX,
                               int32_t offsetY, int32_t repeatX, int32_t repeatY);
typedef void (*GdiDrawBorderOp)(OsWindow window, OsDc* target, const Rect* outer, const Rect* inner,
                                const uint32_t colours[4], const int32_t styles[4]);
typedef void (*GdiGetClipOp)(OsWindow window, OsDc* target, Rect* out);
typedef void (*GdiSetClipOp)(OsWindow window, OsDc* target, const Rect* rect);
typedef void (*GdiDrawFocusOutlineOp)(OsWindow window, OsDc* target, const Rect* rect, int32_t width);
typedef int32_t (*GdiGetMarkerMetricsOp)(OsWindow window, OsDc* target, int32_t kind, int32_t* w, int32_t* h,
                                         int32_t* offset);
typedef void (*GdiDrawMarkerOp)(OsWindow window, OsDc* target, intptr_t ignored, int32_t kind, const Rect* rect,
                                uint32_t colour);
typedef void (*GdiScrollRectOp)(OsWindow window, OsDc* target, const Rect* rect, int32_t dx, int32_t dy);
// The surface driver's text hook.
typedef void (*GdiTextHook)(OsWindow view, Bitmap* bitmap, OsFont* font, const char* text, int32_t length,
                            intptr_t ignored, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                            intptr_t ignored2, const Rect* clip);

// Slot numbers of the port. From GDIPORT_SLOT_TILE_IMAGE on, slot n is the view-host table's slot
// n - 1 (the drawing-surface slot has no counterpart there).
enum : int32_t {
  GDIPORT_SLOT_WORK_AREA_WIDTH = 0,
  GDIPORT_SLOT_WORK_AREA_HEIGHT = 1,
  GDIPORT_SLOT_SCREEN_WIDTH = 4,
  GDIPORT_SLOT_SCREEN_HEIGHT = 5,
  GDIPORT_SLOT_DEFAULT_SIZES = 6,
  GDIPORT_SLOT_FONT_SET = 7,
  GDIPORT_SLOT_FIND_FONT = 9,
  GDIPORT_SLOT_RELEASE_FONT = 10,
  GDIPORT_SLOT_GET_FONT_METRICS = 11,
  GDIPORT_SLOT_FONT_QUERY = 12,
  GDIPORT_SLOT_MEASURE_TEXT = 13,
  GDIPORT_SLOT_BEGIN_PAINT = 14,
  GDIPORT_SLOT_END_PAINT = 15,
  GDIPORT_SLOT_DRAW_TEXT = 16,
  GDIPORT_SLOT_NOTHING_17 = 17,
  GDIPORT_SLOT_GET_VIEW_SIZE = 18,
  GDIPORT_SLOT_GET_CLIENT_SIZE = 19,
  GDIPORT_SLOT_GET_VIEW_OFFSET = 21,
  GDIPORT_SLOT_FILL_RECT = 22,
  GDIPORT_SLOT_DRAW_IMAGE = 23,
  GDIPORT_SLOT_DRAW_SURFACE = 24,
  GDIPORT_SLOT_TILE_IMAGE = 25,
  GDIPORT_SLOT_NOTHING_30 = 30,
  GDIPORT_SLOT_DRAW_BORDER = 54,
  GDIPORT_SLOT_GET_CLIP = 55,
  GDIPORT_SLOT_SET_CLIP = 56,
  GDIPORT_SLOT_NOTHING_57 = 57,
  GDIPORT_SLOT_DRAW_FOCUS_OUTLINE = 58,
  GDIPORT_SLOT_NOTHING_60 = 60,
  GDIPORT_SLOT_GET_MARKER_METRICS = 61,
  GDIPORT_SLOT_DRAW_MARKER = 62,
  GDIPORT_SLOT_SCROLL_RECT_2 = 63,
  GDIPORT_SLOT_SCROLL_RECT = 64,
  GDIPORT_SLOT_ANSWER_0 = 65,
  GDIPORT_SLOT_NOTHING_66 = 66,
  GDIPORT_SLOT_COUNT = 67,
  GDIPORT2_SLOT_COUNT = 17,
  GDIPORT_VIEWHOST_SHIFT_FROM = GDIPORT_SLOT_TILE_IMAGE,
};

// One pointer-sized member per slot; the slots the player leaves empty are 0.
struct GdiPort {
  intptr_t workAreaWidth;
  intptr_t workAreaHeight;
  intptr_t reserved2[2];
  intptr_t screenWidth;
  intptr_t screenHeight;
  uintptr_t defaultSizes;  // two 8-bit sizes (bytes 0 and 1), both 16
  const FontSet* fontSet;
  intptr_t reserved8;
  GdiFindFontOp findFont;
  GdiNothingOp releaseFont;
  GdiGetFontMetricsOp getFontMetrics;
  GdiNothingOp fontQuery;
  GdiMeasureTextOp measureText;
  GdiBeginPaintOp beginPaint;
  GdiEndPaintOp endPaint;
  GdiDrawTextOp drawText;
  GdiNothingOp nothing17;
  GdiGetSizeOp getViewSize;
  GdiGetSizeOp getClientSize;
  intptr_t reserved20;
  GdiGetViewOffsetOp getViewOffset;
  GdiFillRectOp fillRect;
  GdiDrawImageOp drawImage;
  GdiDrawSurfaceOp drawSurface;
  GdiTileImageOp tileImage;
  intptr_t reserved26[4];
  GdiNothingOp nothing30;
  intptr_t reserved31[23];
  GdiDrawBorderOp drawBorder;
  GdiGetClipOp getClip;
  GdiSetClipOp setClip;
  GdiNothingOp nothing57;
  GdiDrawFocusOutlineOp drawFocusOutline;
  intptr_t reserved59;
  GdiNothingOp nothing60;
  GdiGetMarkerMetricsOp getMarkerMetrics;
  GdiDrawMarkerOp drawMarker;
  GdiScrollRectOp scrollRect2;
  GdiScrollRectOp scrollRect;
  GdiNothingOp answer0;
  GdiNothingOp nothing66;
};

struct GdiPort2 {
  intptr_t words[GDIPORT2_SLOT_COUNT];  // all 0 in the player
};

static_assert(sizeof(GdiPort) == GDIPORT_SLOT_COUNT * sizeof(void*));
static_assert(offsetof(GdiPort, drawSurface) == GDIPORT_SLOT_DRAW_SURFACE * sizeof(void*));
static_assert(offsetof(GdiPort, tileImage) == GDIPORT_SLOT_TILE_IMAGE * sizeof(void*));
static_assert(offsetof(GdiPort, drawBorder) == GDIPORT_SLOT_DRAW_BORDER * sizeof(void*));
static_assert(offsetof(GdiPort, nothing66) == GDIPORT_SLOT_NOTHING_66 * sizeof(void*));

// Builds the 96 entries and the font set; 1, or 0 (every font made so far deleted) when a font is
// refused. Font_BuildTableWithFace takes the face name in place of the string table's.
int32_t Font_BuildTable();
int32_t Font_BuildTableWithFace(const char16_t* face);
void Font_ReleaseTable();
const FontSet* Font_GetSet();
const FontEntry* Font_GetEntries();
// The engine's view of a font set (graphics/font_choice.h): the same faces, size ranges, weights and
// slants, each entry's host font the set's font handle. The table lives in storage of its own for
// that set, rewritten on every call; nullptr without a set.
struct HostFontTable;
const HostFontTable* Font_HostTableOf(const FontSet* set);

// Fills both tables; words 0 to 5 through GdiPort_SetScreenMetrics.
void GdiPort_Init(GdiPort* port, GdiPort2* port2);
// The work area (the menu-bar height recorded at start taken off) and the screen's sides.
void GdiPort_SetScreenMetrics(GdiPort* port);
GdiTextHook GdiPort_GetTextHook();

// The application object's members: the font table at start (1 or 0) and at shutdown, and the
// drawing port filled when the browser is set up.
struct PlayerApp;
int32_t App_LoadFonts(PlayerApp* app);
void App_ReleaseFonts(PlayerApp* app);
void App_SetupDrawingPort(PlayerApp* app);
