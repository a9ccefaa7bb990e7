// Canvas elements for script: the drawing context behind an HTMLCanvasElement or its
// CanvasRenderingContext2D object (one context and one context object per element and window,
// getContext("2d")), the context's state properties (fillStyle, strokeStyle, globalAlpha,
// lineWidth, miterLimit, lineCap, lineJoin, canvas), save and restore, CanvasGradient objects
// (createLinearGradient, createRadialGradient, addColorStop) and the text form of a colour.
//
// The context (graphics/canvas_state.h) is kept by the context object's binding (kind
// HOST_BIND_CANVAS_CONTEXT), which holds its object for the window's life; a gradient by its
// object's binding (kind HOST_BIND_GRADIENT), held the same way, so a style saved in any state
// never names a freed gradient. One thread.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"
#include "graphics/canvas_state.h"
#include "script/js_class.h"

// The context of a canvas element or context object: 1 with *out; 0 with TypeError raised for
// any other object (or the context's error state when memory ran out).
int32_t Cnv_GetContext(JsContext* context, JsObjectHandle object, CanvasContext** out);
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
// protocol: 1 produced or stored, 0 declined); -1 when the name is none of them.
int32_t Dom_CanvasProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                           const char* name, JsValue* value, int32_t reading);
// The bodies of getContext, save, restore, createLinearGradient, createRadialGradient and
// addColorStop; null for other names.
JsNativeImpl Dom_FindCanvasMethodBody(const char* name, int32_t length);
