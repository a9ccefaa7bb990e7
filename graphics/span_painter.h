// Span painters: write the pixels of one span for the scan converter. Each fetches the paint's
// colour per pixel (colour, image pixel, mask value or gradient ramp entry), combines the coverage
// with the source's alpha and blends into the target pixel. One painter pair per paint kind and
// target format lives in a constant table of 32 records: kinds 1, 6, 4, 7, 2, 8, 3, 9 for format 2,
// then for formats 1, 4 (also serving format 10) and 6. Coverage values are 0..255 and already
// include the paint's opacity; a run at exactly 255 takes the kind's opaque path (a store or copy).
#pragma once

#include <cstdint>

#include "graphics/paint_source.h"

typedef void (*SpanPaintFn)(PaintSource* source, int32_t x, int32_t y, const uint32_t* coverage, int32_t count);
typedef void (*RunPaintFn)(PaintSource* source, int32_t x, int32_t y, uint32_t coverage, int32_t count);

struct SpanPainter {
  int32_t kind;    // painter kind, CNV_PAINT_*
  int32_t format;  // target format
  SpanPaintFn paintSpan;
  RunPaintFn paintRun;
};

constexpr int32_t CNV_SPAN_PAINTER_COUNT = 32;

// The record for a painter kind and target format, or null (kind 5, kinds outside 1..9, formats
// other than 1, 2, 4, 6 and 10).
const SpanPainter* Cnv_GetSpanPainter(int32_t kind, int32_t targetFormat);
// The table itself, in its order.
const SpanPainter* Cnv_SpanPainterTable();

// Blends of the colour (r, g, b) at coverage a (0..255) into a destination pixel.
uint32_t Cnv_BlendArgb8888(int32_t r, int32_t g, int32_t b, int32_t a, uint32_t d);
uint32_t Cnv_BlendXrgb8888(int32_t r, int32_t g, int32_t b, int32_t a, uint32_t d);
uint16_t Cnv_BlendRgb565(int32_t r, int32_t g, int32_t b, int32_t a, uint16_t d);
uint16_t Cnv_BlendArgb1555(int32_t r, int32_t g, int32_t b, int32_t a, uint16_t d);
// ARGB to 1555; bit 15 set when the colour's alpha is below 255 (a transparent pixel).
uint16_t Cnv_PackArgb1555(uint32_t c);
