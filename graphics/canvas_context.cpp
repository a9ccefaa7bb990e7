// Canvas contexts: creation, sizing, freeing, the reset state, save and restore.
#include <cstring>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"
#include "graphics/canvas_element.h"
#include "graphics/canvas_state.h"
#include "graphics/img_decoder.h"
#include "graphics/pixel_format.h"

namespace {

// The table of a context whose frame gives none (tools and tests without a browser).
PixelFormatTable* DefaultFormatTable() {
  static PixelFormatTable table;
  static bool ready = false;
  if (!ready) {
    Pix_InitFormatTable(&table);
    ready = true;
  }
  return &table;
}

void ResetPaint(CanvasPaint* paint) {
  std::memset(paint, 0, sizeof(*paint));
  paint->opacity = 255;
  paint->ruleMask = -1;
  paint->aaMode = CNV_AA_SUBLINES;
  paint->kind = CNV_PAINT_COLOR;
  paint->color = 0xFF000000u;
}

// Ends the builder, empties the current path and attaches the builder again.
void EmptyPath(CanvasContext* context) {
  Path_BuilderEnd(&context->builder);
  Path_Clear(&context->path);
  Path_BuilderInit(&context->builder, &context->path, &context->pathRange);
}

void EmptyStack(CanvasContext* context) {
  if (!context->stackReady) return;
  while (context->stack.count > 0) Rec_ArrayPop(&context->stack);
}

}  // namespace

int32_t Cnv_CanvasFormatFor(int32_t displayFormat) {
  // A canvas starts transparent and shows the page where nothing is drawn, so its bitmap always
  // has an alpha channel in its pixels: the display's format when that has one, else 32-bit ARGB.
  switch (displayFormat) {
    case PIXFMT_ARGB8888:
    case PIXFMT_ARGB4444:
    case PIXFMT_ARGB2222:
      return displayFormat;
    default:
      return PIXFMT_ARGB8888;
  }
}

PixelFormatTable* Cnv_FormatTableOf(FrameRecord* frame) {
  const CanvasHostOps* ops = Cnv_GetHostOps();
  PixelFormatTable* table = frame && ops && ops->formatTable ? ops->formatTable(frame) : nullptr;
  return table ? table : DefaultFormatTable();
}

CanvasContext* Cnv_CreateContext(FrameRecord* frame, int32_t formatId) {
  CanvasContext* context = static_cast<CanvasContext*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(CanvasContext))));
  if (!context) return nullptr;
  if (!Cnv_InitContext(context, frame, formatId)) {
    Mem_Free(context);
    return nullptr;
  }
  return context;
}

int32_t Cnv_InitContext(CanvasContext* context, FrameRecord* frame, int32_t formatId) {
  context->flags = 0;
  if (!Rast_Init(&context->rasteriser)) return 0;
  context->frame = frame;
  PixelFormatTable* formats = Cnv_FormatTableOf(frame);
  Rast_SetFormatTable(&context->rasteriser, formats);
  Rast_InitStateHeader(&context->rasteriser, &context->raster, &context->state);
  if (!Path_Init(&context->path)) {
    Rast_Free(&context->rasteriser);
    return 0;
  }
  Path_BuilderInit(&context->builder, &context->path, &context->pathRange);
  if (!Rec_ArrayInit(&context->stack, static_cast<int32_t>(sizeof(CanvasState)))) {
    Path_BuilderEnd(&context->builder);
    Path_Free(&context->path);
    Rast_Free(&context->rasteriser);
    return 0;
  }
  context->stackReady = 1;
  Cnv_ResetState(context);
  Gfx_BitmapInit(&context->bitmap, formats);
  context->formatId = formatId;
  context->width = context->height = -1;
  Gfx_RectSet(&context->painted, 0, 0, 0, 0);
  return 1;
}

void Cnv_FreeContext(CanvasContext* context) {
  if (!context) return;
  Gfx_BitmapRelease(&context->bitmap);
  if (context->stackReady) Arena_Destroy(&context->stack.arena);
  Path_BuilderEnd(&context->builder);
  Path_Free(&context->path);
  Rast_Free(&context->rasteriser);
  Mem_Free(context);
}

void Cnv_ResetState(CanvasContext* context) {
  CanvasState& s = context->state;
  s.stroke = StrokeSettings{256, 2560, STROKE_JOIN_MITER, STROKE_CAP_BUTT};
  Fx_MatrixIdentity(&s.matrix);
  s.globalAlpha = 1.0;
  s.fill = CanvasStyle{CANVAS_STYLE_COLOUR, 0xFF000000u, nullptr};
  s.strokeStyle = CanvasStyle{CANVAS_STYLE_COLOUR, 0xFF000000u, nullptr};
  ResetPaint(&context->raster.paints[RAST_FILL]);
  ResetPaint(&context->raster.paints[RAST_STROKE]);
}

int32_t Cnv_SetSize(CanvasContext* context, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return -8;
  // Sizes come from attributes: refuse what no bitmap may hold before anything changes.
  if (!Img_SizeAllowed(width, height)) return -6;
  // Every sizing starts the canvas over: default state, an empty path, nothing saved.
  Cnv_ResetState(context);
  EmptyPath(context);
  EmptyStack(context);
  Bitmap* bitmap = &context->bitmap;
  if ((context->flags & CANVAS_HAS_PIXELS) && (bitmap->width != width || bitmap->height != height)) {
    Gfx_BitmapRelease(bitmap);
    context->flags &= ~CANVAS_HAS_PIXELS;
  }
  if (!(context->flags & CANVAS_HAS_PIXELS)) {
    Gfx_BitmapSetFormat(bitmap, Cnv_CanvasFormatFor(context->formatId));
    Gfx_BitmapSetSize(bitmap, width, height);
    if (!Gfx_BitmapAllocate(bitmap)) {
      context->width = context->height = -1;
      return -6;
    }
    context->flags |= CANVAS_HAS_PIXELS;
    bitmap->decodedRows = height;
    Gfx_RectSet(&context->painted, 0, 0, 0, 0);
  }
  Rect all;
  Gfx_RectSet(&all, 0, 0, width, height);
  Gfx_BitmapClearRect(bitmap, &all);
  context->width = width;
  context->height = height;
  return 0;
}

int32_t Cnv_Save(CanvasContext* context) { return Rec_ArrayPush(&context->stack, &context->state) >= 0 ? 1 : 0; }

int32_t Cnv_Restore(CanvasContext* context) {
  const int32_t depth = context->stack.count;
  if (depth == 0) return 0;
  Rec_ArrayGet(&context->stack, depth - 1, &context->state);
  Rec_ArrayPop(&context->stack);
  return 1;
}
