// The control toolkit's link to the layers above it.
//
// The controls draw through the player's view-host layer and reach frames, windows and input
// injection through the browser; both sit above this library, so each installs a table of calls
// here at start (View_SetHostCalls, Ctl_SetBrowserOps). Until one is installed the calls answer 0
// and draw nothing, which is what the tests of a component that needs neither rely on.
//
// ViewHostOps (graphics') and ViewHostOps2 are the host's per-view-slot operation tables: the
// registry keeps them for its three view slots and hands them to the browser, but never calls them
// itself; the view-host layer fills them (ViewHostCalls::fillViewOps).
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"
#include "graphics/frame_view.h"
#include "graphics/rect.h"

struct Bitmap;
struct BrowserInstance;
struct ControlRegistry;
struct ControlRoot;
struct FrameRecord;
struct InputTarget;
struct WindowRecord;
struct GdiPort;
struct GdiPort2;
struct SurfaceHostOps;

typedef MemHandle CtlHandle;  // a control: the movable block of a ControlRecord

// The second per-slot table of the view host (17 words), beside graphics' ViewHostOps, which the
// frame drawing calls use; the registry keeps both for its slots and never calls them.
struct ViewHostOps2 {
  intptr_t words[17];
};
static_assert(sizeof(ViewHostOps2) == 17 * sizeof(intptr_t), "seventeen words");

// The view-host calls the controls make. `view` is the content view control that a drawing call
// goes through; `context` the drawing context of a painting pass.
struct ViewHostCalls {
  // Fills a slot's two tables from the host's drawing port and its companion.
  void (*fillViewOps)(ViewHostOps* ops, ViewHostOps2* ops2, GdiPort* owner, GdiPort2* companion);
  // A drawing context for a pass over rect (view space), 0 when the pass cannot begin.
  intptr_t (*setOriginAndClip)(CtlHandle view, const Rect* rect);
  void (*endPaint)(CtlHandle view, intptr_t context);
  void (*setClipRect)(CtlHandle view, intptr_t context, const Rect* rect);
  void (*getClipRect)(CtlHandle view, intptr_t context, Rect* out);
  // Adds rect (view space) to the root's dirty rectangles when the view can receive drawing.
  void (*invalidateRect)(CtlHandle view, const Rect* rect);
  void (*updateView)(CtlHandle view);
  void (*getViewSize)(CtlHandle view, int32_t* width, int32_t* height);
  void (*getContentExtent)(CtlHandle view, int32_t* width, int32_t* height);
  void (*fillRect)(CtlHandle view, intptr_t context, const Rect* rect, uint32_t colour);
  // The ring between outer and inner, edge by edge (top, right, bottom, left).
  void (*drawBorder)(CtlHandle view, intptr_t context, const Rect* outer, const Rect* inner,
                     const uint32_t colours[4], const int32_t styles[4]);
  void (*drawText)(CtlHandle view, intptr_t context, intptr_t font, const char* text, int32_t length,
                   int32_t charset, int32_t x, int32_t y, const intptr_t* further);
  int32_t (*measureText)(CtlHandle view, intptr_t font, const char* text, int32_t length, int32_t charset);
  void (*getFontMetrics)(CtlHandle view, intptr_t font, int32_t out[5]);
  void (*scrollRect)(CtlHandle view, intptr_t context, const Rect* area, int32_t dx, int32_t dy);
  // The bitmap's pixels from (srcX, srcY) into dest, dest's size.
  void (*drawImage)(CtlHandle view, intptr_t context, Bitmap* bitmap, const Rect* dest, int32_t srcX, int32_t srcY);
  // The bitmap repeated over rect from the origin, on the axes whose repeat flag is set.
  void (*drawImageTiled)(CtlHandle view, intptr_t context, Bitmap* bitmap, const Rect* rect, int32_t originX,
                         int32_t originY, int32_t repeatX, int32_t repeatY);
};
// Installs the view host's calls (null: none; every call then does nothing and answers 0).
void View_SetHostCalls(const ViewHostCalls* calls);
const ViewHostCalls* View_GetHostCalls();

// What the controls need of the browser core.
struct ControlBrowserOps {
  void (*setViewSlot)(BrowserInstance* browser, int32_t slot, const void* ops, const void* ops2);
  // The address of the host's word that holds the registry, kept in the browser.
  void (*setRegistryHolder)(BrowserInstance* browser, ControlRegistry** holder);
  ControlRegistry** (*getRegistryHolder)(BrowserInstance* browser);
  void (*wake)(BrowserInstance* browser);
  void (*paintFrameRect)(BrowserInstance* browser, FrameRecord* frame, intptr_t context, const Rect* rect);
  void (*paintFrameZoomed)(BrowserInstance* browser, FrameRecord* frame, intptr_t context, const Rect* rect);
  void (*scrollFrame)(BrowserInstance* browser, FrameRecord* frame, int32_t x, int32_t y);
  void (*refreshFrame)(BrowserInstance* browser, FrameRecord* frame);
  // The control that a hit on the frame's document at (x, y) names: an embedded object's or form
  // control's control, a sub-frame's view control; 0 for none.
  CtlHandle (*hitTestFrame)(BrowserInstance* browser, FrameRecord* frame, int32_t x, int32_t y);
  int32_t (*frameHasDocument)(FrameRecord* frame);
  uint32_t (*frameFlags)(FrameRecord* frame);
  WindowRecord* (*frameWindow)(FrameRecord* frame);
  uint32_t (*windowFlags)(WindowRecord* window);
  FrameRecord* (*windowTopFrame)(WindowRecord* window);
  FrameRecord* (*windowOverrideFrame)(WindowRecord* window);
  // The root the window's control-root link names.
  ControlRoot* (*windowRoot)(WindowRecord* window);
  // The content view control that shows the frame.
  CtlHandle (*frameView)(FrameRecord* frame);
  void (*postControlEvent)(BrowserInstance* browser, FrameRecord* frame, intptr_t item, const Rect* rect,
                           intptr_t context);
  // The injectors.
  void (*injectKeyDown)(const InputTarget* target, intptr_t k1, intptr_t k2, intptr_t k3, intptr_t k4);
  void (*injectKeyUp)(const InputTarget* target, intptr_t k1, intptr_t k2, intptr_t k3, intptr_t k4);
  void (*injectPointerMove)(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4);
  void (*injectPointerDown)(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4,
                            intptr_t p5, intptr_t p6);
  void (*injectPointerUp)(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4,
                          intptr_t p5, intptr_t p6);
  void (*injectWheel)(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                      intptr_t p6);
  void (*injectDoubleClick)(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4,
                            intptr_t p5);
  void (*injectContextMenu)(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4,
                            intptr_t p5, intptr_t p6);
  void (*injectClick)(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                      intptr_t p6);
  // A list's selection changed: the list-changed input for the target (its option index set).
  void (*postTargetChange)(const InputTarget* target);
  // The hit-target flags (TARGET_*) the frame's layout gives for its item, 0 for none.
  uint32_t (*itemTargetFlags)(FrameRecord* frame, ArenaHandle item);
  // The frame's document item that an embedded view stands for takes the size.
  void (*setItemSize)(FrameRecord* frame, intptr_t item, int32_t width, int32_t height);
};
// Installs the browser's calls (null: none).
void Ctl_SetBrowserOps(const ControlBrowserOps* ops);
const ControlBrowserOps* Ctl_GetBrowserOps();
