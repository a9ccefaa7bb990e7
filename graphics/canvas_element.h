// Canvas element records: the canvas a document's element draws on, with its drawing context, and
// the painting of that canvas into the element's box. A record lives in the document store's tree
// as the last child of the store's canvas list node: {context, width, height}, the sizes -1 while
// unset. The element handlers create, resize and free records, the painter paints them
// (Cnv_PaintElement) and the document's close frees them all (Cnv_FreeAllElements).
//
// The graphics layer lies below the browser: what it needs of the frame and the store (the engine's
// pixel format table, the current-view word, the frame's visible rectangle and scroll position, the
// store's tree, frame and canvas list) comes through CanvasHostOps, which the browser installs.
// Without them a context uses a format table of its own and nothing is painted into a frame.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/heap/arena.h"
#include "graphics/rect.h"

struct Bitmap;
struct CanvasContext;
struct DocItemStore;
struct FrameRecord;
struct PixelFormatTable;

struct CanvasElementRecord {
  CanvasContext* context;  // 0 when none
  int32_t width;           // -1 while unset
  int32_t height;
};

struct CanvasHostOps {
  // The engine's pixel format table (held by the frame's browser instance).
  PixelFormatTable* (*formatTable)(FrameRecord* frame);
  // The display's pixel format id.
  int32_t (*displayFormat)(FrameRecord* frame);
  // Sets the browser's current-view word; gives back the value it replaced.
  int32_t (*setCurrentView)(FrameRecord* frame, int32_t value);
  // The frame's visible rectangle (document coordinates) and its view's scroll position.
  void (*visibleRect)(FrameRecord* frame, Rect* out);
  void (*scrollPosition)(FrameRecord* frame, int32_t* x, int32_t* y);
  // The store's tree and frame, and its canvas list node (made on first use; 0 when it cannot be).
  Tree* (*storeTree)(DocItemStore* store);
  FrameRecord* (*storeFrame)(DocItemStore* store);
  ArenaHandle (*canvasList)(DocItemStore* store, int32_t create);
  // The view's zoomed drawing (the window's control root): whether the frame's view is zoomed, the
  // whole bitmap scaled into e, and the part v (element coordinates) of the bitmap scaled to e.
  // Null slots: the view is never zoomed.
  int32_t (*isZoomed)(FrameRecord* frame);
  int32_t (*drawZoomedTile)(FrameRecord* frame, intptr_t target, Bitmap* bitmap, int32_t format, const Rect* e);
  int32_t (*drawZoomedImage)(FrameRecord* frame, intptr_t target, Bitmap* bitmap, int32_t format, const Rect* e,
                             const Rect* v);
};
// Installs the browser's ops (null: none).
void Cnv_SetHostOps(const CanvasHostOps* ops);
const CanvasHostOps* Cnv_GetHostOps();

// A new record appended to the store's canvas list, or 0 when out of memory.
ArenaHandle Cnv_NewElementRecord(DocItemStore* store);
// Creates the record's context: 0, or -6 (the record is left without a context).
int32_t Cnv_AttachContext(DocItemStore* store, ArenaHandle record);
// 1 when the context now has a bitmap of that size; 0 on any failure, after which the record's size
// is unset and its context freed.
int32_t Cnv_SetElementSize(DocItemStore* store, ArenaHandle record, int32_t width, int32_t height);
// The record's context (0 when none) and size.
CanvasContext* Cnv_ElementContext(DocItemStore* store, ArenaHandle record);
void Cnv_ElementSize(DocItemStore* store, ArenaHandle record, int32_t* width, int32_t* height);
void Cnv_DetachContext(DocItemStore* store, ArenaHandle record);
void Cnv_FreeElementRecord(DocItemStore* store, ArenaHandle record);
void Cnv_FreeAllElements(DocItemStore* store);

// Paints the canvas of the element record at {x, y, width, height} of the frame (the element's
// content box), clipped to the frame's visible rectangle; nothing when the record has no context.
void Cnv_PaintElement(DocItemStore* store, intptr_t target, ArenaHandle record, int32_t x, int32_t y,
                      int32_t width, int32_t height);
// Paints the part c of the element rect e into the frame: 1 or the drawing call's result, 0 when a
// scaled copy cannot be made. The painted rect becomes e moved by the view's scroll position.
intptr_t Cnv_PaintToFrame(CanvasContext* context, intptr_t target, const Rect* e, const Rect* c);
