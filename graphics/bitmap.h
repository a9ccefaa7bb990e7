// Bitmaps: the descriptor of every raster buffer of the engine, and the pixel-format table whose
// records carry each format's size and operations.
//
// A bitmap is initialised on a table, given a format and a size, then either allocated (owned
// movable blocks) or pointed at memory owned elsewhere. Its addresses are valid only between
// Gfx_BitmapLock and Gfx_BitmapUnlock. No operation clips: callers keep every rect inside the
// bitmaps it names.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/rect.h"

struct Bitmap;
struct PixelFormatTable;

// Storage kinds (flags bits 0-1).
constexpr uint32_t BITMAP_STORE_MASK = 3;
constexpr uint32_t BITMAP_STORE_NONE = 0;
constexpr uint32_t BITMAP_STORE_OWNED = 1;     // movable blocks, freed by release
constexpr uint32_t BITMAP_STORE_BORROWED = 2;  // plain addresses owned elsewhere
constexpr uint32_t BITMAP_STORE_PROVIDER = 3;  // a provider function locks and unlocks

// Flags.
constexpr uint32_t BITMAP_DERIVED = 4;       // final pixels; may be converted to the display format
constexpr uint32_t BITMAP_CONVERTED = 8;     // already in its final format
constexpr uint32_t BITMAP_OPAQUE = 16;       // neither alpha channel nor alpha plane
constexpr uint32_t BITMAP_TRANSLUCENT = 64;  // a frame that uses a transparent colour

// Refusal limit of one pixel block or plane: the heap's block sizes are signed 32-bit.
constexpr int64_t BITMAP_MAX_BYTES = INT32_MAX;

// The provider of a provider-kind bitmap: lock = 1 returns the pixel address and writes the
// plane and palette addresses; lock = 0 (with null outputs) unlocks.
typedef void* (*BitmapProvider)(void* context, void** alphaOut, void** paletteOut, int32_t lock);

// One storage word of a bitmap; which member is live follows from the storage kind.
union BitmapStore {
  MemHandle handle;         // owned
  void* address;            // borrowed; the provider's context for the pixels of a provider bitmap
  BitmapProvider provider;  // the alpha-plane word of a provider bitmap
};

struct PixelFormat {
  int32_t id;
  int32_t bytesPerPixel;
  // Pixels and alpha-plane bytes of the rect set to the format's empty value.
  void (*clearRect)(Bitmap* bitmap, const Rect* rect);
  // Every pixel of the rect set to the (format-encoded) value, every plane byte to 255.
  void (*fillRect)(Bitmap* bitmap, const Rect* rect, uint32_t value);
  // The destination becomes the rect of the source scaled to fullWidth x fullHeight; 1 or 0.
  int32_t (*scale)(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* rect,
                   Bitmap* destination);
  // Copies the rect's size from (sx, sy) of the source, skipping transparent source pixels.
  void (*copyMasked)(Bitmap* source, int32_t sx, int32_t sy, Bitmap* destination, const Rect* rect);
  // Called on the TARGET format's record: turns the bitmap into the target in place; 0 out of memory.
  int32_t (*convertFrom)(Bitmap* bitmap, int32_t targetId);
  // Draws the source scaled to the full rect, inside the clip rect and over decoded rows only.
  void (*drawScaledMasked)(Bitmap* source, Bitmap* destination, const Rect* full, const Rect* clip);
  // Moves the rect's pixels by (dx, dy) inside the bitmap.
  void (*scrollRect)(Bitmap* bitmap, const Rect* rect, int32_t dx, int32_t dy);
};

// Answers which scaling loops to use: 0 default, 1 fixed point, 2 and 3 the area-averaging and
// weighted loops of the byte-swapped 5-6-5 formats.
typedef int32_t (*PixelScaleHook)(const Bitmap* bitmap, int32_t fullWidth, int32_t fullHeight);

constexpr int32_t PIXFMT_RECORD_COUNT = 21;

struct PixelFormatTable {
  PixelScaleHook scaleHook;
  PixelFormat records[PIXFMT_RECORD_COUNT];  // [0] is the default record (id 2)
};

struct Bitmap {
  PixelFormatTable* table;
  const PixelFormat* format;
  int32_t formatId;
  int32_t planeFormat;  // palette bitmaps: the alpha-plane format their plane belongs to
  uint32_t flags;
  int32_t width;
  int32_t height;
  int32_t stride;       // bytes per pixel row, a multiple of 4; -1 when the row cannot be stored
  int32_t alphaStride;  // bytes per plane row: the width
  int32_t decodedRows;
  int32_t bandFirstRow;
  int32_t bandRows;
  int32_t frameDelay;  // milliseconds; -1 when not set
  BitmapStore pixels;
  BitmapStore alphaPlane;
  BitmapStore palette;
};

void Pix_InitFormatTable(PixelFormatTable* table);
const PixelFormat* Pix_GetFormat(const PixelFormatTable* table, int32_t id);
int32_t Pix_CallScaleHook(const Bitmap* bitmap, int32_t fullWidth, int32_t fullHeight);

void Gfx_BitmapInit(Bitmap* bitmap, PixelFormatTable* table);
const PixelFormat* Gfx_BitmapSetFormat(Bitmap* bitmap, int32_t id);
void Gfx_BitmapChangeFormat(Bitmap* bitmap, int32_t id);
void Gfx_BitmapSetSize(Bitmap* bitmap, int32_t width, int32_t height);
// Bytes of one pixel row, rounded up to a multiple of 4 (computed in 64 bits: sizes come from
// image headers and attributes).
int64_t Gfx_RowBytes(int32_t bytesPerPixel, int32_t width);
// Whether the id's bitmaps carry an 8-bit alpha plane.
int32_t Gfx_FormatHasAlphaPlane(int32_t id);
int32_t Gfx_BitmapAllocate(Bitmap* bitmap);
void Gfx_BitmapRelease(Bitmap* bitmap);
void Gfx_BitmapFree(Bitmap* bitmap);
void* Gfx_BitmapLock(Bitmap* bitmap, uint8_t** alphaOut, void** paletteOut);
void Gfx_BitmapUnlock(Bitmap* bitmap);

void Gfx_BitmapClearRect(Bitmap* bitmap, const Rect* rect);
void Gfx_BitmapFillRect(Bitmap* bitmap, const Rect* rect, uint32_t value);
void Gfx_BitmapCopyMasked(Bitmap* source, int32_t sx, int32_t sy, Bitmap* destination,
                          const Rect* rect);
void Gfx_BitmapDrawScaledMasked(Bitmap* source, Bitmap* destination, const Rect* full,
                                const Rect* clip);
void Gfx_BitmapCopyPixels(Bitmap* source, Bitmap* destination);
void Gfx_BitmapCopyRegion(Bitmap* source, int32_t x, int32_t y, Bitmap* destination);
int32_t Gfx_BitmapScaleInto(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* rect,
                            Bitmap* destination);
int32_t Gfx_BitmapScaleTo(Bitmap* source, int32_t width, int32_t height, Bitmap* destination);
// Turns the bitmap into the target format (through the target's record) and marks it converted;
// a converted bitmap is left alone. 0 when memory runs out, the target has no conversion, a palette
// bitmap has no palette, or a conversion that adds a plane meets storage the bitmap does not own.
int32_t Gfx_BitmapConvertFormat(Bitmap* bitmap, int32_t targetId);
int32_t Gfx_BitmapCreateScaled(Bitmap* bitmap, int32_t wantedId, int32_t width, int32_t height,
                               Bitmap* source);
int32_t Gfx_BitmapCreateScaledRegion(Bitmap* bitmap, int32_t wantedId, int32_t fullWidth,
                                     int32_t fullHeight, const Rect* rect, Bitmap* source);
int32_t Gfx_BitmapIsOpaque(const Bitmap* bitmap);

// Hue in 1/256 degree (0 to 92159), saturation and value 0 to 255.
void Gfx_ArgbToHsv(uint32_t argb, int32_t* hue, int32_t* saturation, int32_t* value);
uint32_t Gfx_HsvToArgb(int32_t hue, int32_t saturation, int32_t value);
