// Zoomed drawing of a root: the per-mille zoom, its rounding and the zoom-aware bit copy. The
// calls the manager and the content view make of it.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "paint/controls/control_manager.h"

constexpr int32_t VIEW_ZOOM_NONE = 1000;

// Zoom 1000, not suspended, no zoomed fonts.
void View_InitZoom(ControlZoomState* zoom);
void View_ReleaseZoomFonts(ControlZoomState* zoom);
// The rect zoomed in place by the root's zoom.
void View_ZoomRect(ControlRoot* root, Rect* rect);
// Moves area by (dx, dy) when the root is zoomed; 0 when it declines (not zoomed).
int32_t View_ScrollCopyZoomed(CtlHandle view, intptr_t context, const Rect* area, int32_t dx, int32_t dy);
