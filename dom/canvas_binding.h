// Canvas elements for script: the drawing context behind an HTMLCanvasElement or its
// CanvasRenderingContext2D object (one context and one context object per element and window,
// getContext("2d")), the context's state properties (fillStyle, strokeStyle, globalAlpha,
// lineWidth, miterLimit, lineCap, lineJoin, canvas), save and restore, the drawing methods (path,
// rectangles, fill and stroke, drawImage of an image element or another canvas, isPointInPath and
// the transforms, over graphics/canvas_draw.h), CanvasGradient objects (createLinearGradient,
// createRadialGradient, addColorStop) and the text form of a colour.
//
// The drawing methods convert their arguments in order; a missing argument or one that is NaN or
// infinite makes the call draw nothing and return undefined. The graphics layer's answers become
// DOM exceptions (-8: INDEX_SIZE_ERR) or the context's error state (-6).
//
// The context (graphics/canvas_state.h) is kept by the context object's binding (kind
// HOST_BIND_CANVAS_CONTEXT), which holds its object for the window's life; a gradient by its
// object's binding (kind HOST_BIND_GRADIENT), held the same way, so a style saved in any state
// never names a freed gradient. One thread.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"
#include "foundation/heap/mem.h"
#include "graphics/canvas_state.h"
#include "script/js_class.h"

struct DocItemStore;

// The element record of the canvas element behind a canvas element or context object, with its
// frame's document store: 1 (store and record null for a document no frame shows or a canvas that
// has no record); -2 with a yield asked for while a canvas of the document waits for the frame's
// document handler to make its record; -1 with TypeError raised for any other object.
int32_t Cnv_GetCanvasItem(JsContext* context, JsObjectHandle object, DocItemStore** store, ArenaHandle* item);
// The context of a canvas element or context object: 1 with *out; 0 with TypeError raised for
// any other object (or the context's error state when memory ran out).
int32_t Cnv_GetContext(JsContext* context, JsObjectHandle object, CanvasContext** out);
// A canvas as the image of another canvas's drawImage: its context and its size as doubles; 1, or
// 0 with TypeError raised when it has no context or no size yet.
int32_t Cnv_GetCanvasImage(JsContext* context, JsObjectHandle object, CanvasContext** image, double* width,
                           double* height);
// The decoded image of an img element and its natural size: 0; -1 the object is not bound, the
// element has no image entry or its image is held back; -8 the image cannot be drawn (failed,
// refused, marked not to draw); -2 no frame is decoded yet (its decoding is let go).
int32_t Cnv_GetElementImage(JsRuntime* runtime, JsObjectHandle element, MemHandle* image, double* width,
                            double* height);

// The rectangles of drawImage: the source and the destination.
struct CanvasImageRects {
  double sx, sy, sw, sh;
  double dx, dy, dw, dh;
};
// The numbers after drawImage's image argument. *count is the form: 9 with 9 or more arguments, 5
// with 5 to 8, 3 with 3 or 4 (below 3 the argument count, reading dx and dy as the 3-argument form
// does). Everything starts at 0; at the first NaN or infinite number *finite becomes 0 and the
// reading stops. 0, or -5 when a conversion failed (the exception raised).
int32_t Cnv_DrawImageArgs(JsContext* context, JsValueStack* arguments, int32_t* count, CanvasImageRects* rects,
                          int32_t* finite);

// Told of each drawing call a canvas method makes, before it is made, with the numbers the call
// receives (a flag as 0 or 1): for drivers that trace a page's drawing. Null turns it off.
typedef void (*CanvasCallObserver)(void* context, const char* name, const double* numbers, int32_t count);
void Dom_SetCanvasCallObserver(CanvasCallObserver observer, void* context);
// The element's CanvasRenderingContext2D object, made with its context on first use: 1, or 0
// with the error state.
int32_t Dom_CanvasContextObject(JsContext* context, ScriptWindow* window, ArenaHandle element, JsValue* out);
// "#rrggbb" for an opaque colour, else "rgba(r,g,b,a.aa)": a new string, 0 when out of memory.
JsString Cnv_FormatColor(uint32_t argb);
// A CanvasGradient object owning the gradient: 1, or 0 with the error state (the gradient freed).
int32_t Cnv_NewGradientObject(JsEnvironment* environment, JsContext* context, ScriptWindow* window,
                              CanvasGradient* gradient, JsValue* out);
// What a canvas binding keeps, freed with the binding.
void Cnv_FreeGradientBinding(HostBinding* binding, ScriptWindow* window);
void Dom_FreeCanvasContextBinding(HostBinding* binding);

// The canvas context's property rows on a canvas element or a context object (the handler
// protocol: 1 produced or stored, 0 declined, JS_PUT_PENDING a write to make again once the
// canvas has its record); -1 when the name is none of them.
int32_t Dom_CanvasProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                           const char* name, JsValue* value, int32_t reading);
// The bodies of getContext, save, restore, the drawing methods, createLinearGradient,
// createRadialGradient and addColorStop; null for other names (arcTo, clip, createPattern,
// getImageData, putImageData and toDataURL keep the empty body).
JsNativeImpl Dom_FindCanvasMethodBody(const char* name, int32_t length);
