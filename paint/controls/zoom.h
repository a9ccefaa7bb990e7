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

// Zoomed drawing of skin images through a control's view. Each answers 0 when it drew nothing.
struct Bitmap;
// A nine-slice part (its source rect of the image) repeated over dest, zoomed.
int32_t View_DrawZoomedSkinPart(CtlHandle control, intptr_t context, Bitmap* image, const Rect* dest,
                                const Rect* source, int32_t repeatX, int32_t repeatY, int32_t part);
// A skin image at its natural size from (srcX, srcY) into rect, zoomed.
int32_t View_DrawSkinImageZoomed(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect,
                                 int32_t srcX, int32_t srcY);
// The whole image scaled into rect, zoomed.
int32_t View_DrawZoomedControlImage(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect);
// The image repeated over rect from the origin, zoomed.
int32_t View_DrawZoomedControlTiles(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect,
                                    int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY);
