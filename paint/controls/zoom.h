// Zoomed drawing: the per-mille zoom of a window's control root, its conversions between document
// (unzoomed) and screen (zoomed) coordinates, zoomed host fonts and the scaled drawing of images,
// tiles and skin parts while a root is zoomed.
//
// Layout, painting and hit testing work unzoomed; these conversions are applied where coordinates
// cross to the host. Zooming multiplies each edge by the zoom and divides by 1000 truncating toward
// zero, so adjacent rectangles stay adjacent. Unzooming rounds points and near edges toward minus
// infinity and far edges toward plus infinity, so an unzoomed rectangle covers every document
// pixel that its screen rectangle touches. Products are taken in 64 bits and the results clamped
// to the 32-bit range. Integer arithmetic only.
//
// The forms named "by handle" take the root's handle: the one-word record that holds the window's
// ControlRoot (WindowRecord::controlGlue). Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "paint/controls/control_manager.h"

struct Bitmap;
struct FontRecord;
struct FrameRecord;

constexpr int32_t VIEW_ZOOM_NONE = 1000;

// ---- State ----
// Zoom 1000, copy unit 1, empty zoom clip rectangle, not suspended, an empty zoomed-font list.
void View_InitZoom(ControlRoot* root);
// Empties the zoomed-font list and frees it; releases no host fonts.
void View_ReleaseZoomFonts(ControlRoot* root);
int32_t View_GetZoom(void* rootHandle);
int32_t View_IsZoomed(void* rootHandle);  // non-zero when the zoom is not 1000
int32_t View_GetZoomUnit();               // 1000
// Sets the suspended flag (around drawing already in screen coordinates) unless the zoom is 1000.
void View_SuspendZoom(ControlRoot* root, int32_t flag);
void View_ClearZoomRect(void* rootHandle);

// ---- Conversions ----
// out = in zoomed edge by edge; a copy at zoom 1000 or while suspended. in and out may be one rect.
void View_ZoomRect(ControlRoot* root, const Rect* in, Rect* out);
// Both coordinates zoomed, truncating; suspension is not consulted.
void View_ZoomPoint(ControlRoot* root, int32_t* x, int32_t* y);
void View_ZoomPointByHandle(void* rootHandle, int32_t* x, int32_t* y);
// Both coordinates unzoomed, rounding toward minus infinity.
void View_UnzoomPoint(ControlRoot* root, int32_t* x, int32_t* y);
void View_UnzoomPointByHandle(void* rootHandle, int32_t* x, int32_t* y);
// Near edges rounded down, far edges up; a copy at zoom 1000.
void View_UnzoomRect(ControlRoot* root, const Rect* in, Rect* out);
void View_UnzoomRectByHandle(void* rootHandle, Rect* rect);
// v * 1000 / zoom rounded down, or up when roundUp is non-zero; divides at every zoom.
int32_t View_UnzoomValue(ControlRoot* root, int32_t v, int32_t roundUp);
// in moved by (or back by) the zoomed origin of the control's rectangle; the size is kept.
void View_ControlRectToScreen(CtlHandle control, const Rect* in, Rect* out);
void View_ScreenRectToControl(CtlHandle control, const Rect* in, Rect* out);
// A point of the root's (screen) coordinates made relative to the control: unzoomed first, except
// for an embedded window's view that the host sized while zoom was suspended (overlay flag set).
void View_ControlToDocPoint(CtlHandle control, int32_t x, int32_t y, int32_t* outX, int32_t* outY);
// A focus outline of width pixels around in: its outer edge scales, and below zoom 1000 the
// outline keeps width screen pixels; so it does above 1000 around the window's focused item when
// that is an image, a form control or an element that reports its own outline.
void View_ZoomOutlineRect(ControlRoot* root, CtlHandle contentControl, const Rect* in, Rect* out, int32_t width);
// An embedded view (a kind-5 content view) placed in contentControl: while zoomed its document
// item takes the view's zoomed size, and unzoomed an overlay view's does. 1 when the size was
// given, 0 when the view's zoom and overlay state ask for none.
int32_t View_SyncControlItemSize(ControlRoot* root, CtlHandle contentControl, CtlHandle embeddedView);
// A pending scroll of a content view applied zoomed: 0 when the root is not zoomed (the caller
// scrolls unzoomed), else 1 after a bit copy (both distances multiples of the copy unit) or an
// invalidation of the rectangle.
int32_t View_ScrollCopyZoomed(CtlHandle control, intptr_t context, const Rect* rect, int32_t dx, int32_t dy);

// ---- Zoomed fonts ----
// {host font, zoomed host font}: one per engine font in use while zoomed.
struct ZoomedFontEntry {
  intptr_t hostFont;
  intptr_t zoomedFont;
  FrameRecord* frame;  // the frame whose view host made the zoomed font, null: the font table's own
};
// The zoomed font of font with *entry its list node; the font itself (entry 0) at zoom 1000,
// while suspended or when the font has none.
intptr_t View_FindZoomedFont(ControlRoot* root, intptr_t font, ArenaHandle* entry);
// The record's host font's entry, made when missing: the font table's font of the record's face
// at its line height scaled by the zoom, else one the frame's view host makes for that size; 0
// when the font cannot be made or kept (a font made for it is released again).
ArenaHandle View_CreateZoomedFont(ControlRoot* root, FrameRecord* frame, const FontRecord* fontRecord);
// Called when the engine makes a font record (a zoomed copy only while zoomed), and for every
// font it releases (its zoomed copy goes, whatever the zoom is by then).
void View_PrepareZoomedFont(void* rootHandle, FrameRecord* frame, const FontRecord* fontRecord);
void View_DropZoomedFont(void* rootHandle, FrameRecord* frame, intptr_t font);

// ---- Zoomed image drawing ----
// "frame" is the frame whose view is drawn, "control" the control through whose view the drawing
// goes; rectangles are in that view's control coordinates. Drawing goes through the root's active
// control in zoomed coordinates with the zoom suspended. Results: non-zero for success, 0 when a
// scaled bitmap cannot be made; nothing to draw gives 1.
int32_t View_DrawImageClipped(CtlHandle control, intptr_t context, Bitmap* bitmap, const Rect* dest, int32_t srcX,
                              int32_t srcY);
int32_t View_DrawImageTiledClipped(CtlHandle control, intptr_t context, Bitmap* bitmap, const Rect* dest,
                                   int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY);
// The image scaled to placement, only its region part (relative to placement) made and drawn.
int32_t View_DrawZoomedImage(FrameRecord* frame, intptr_t context, Bitmap* image, int32_t format,
                             const Rect* placement, const Rect* part);
// The whole image scaled into rect, or with a source offset the rect's part of the image.
int32_t View_DrawZoomedTile(FrameRecord* frame, intptr_t context, Bitmap* image, int32_t format, const Rect* rect,
                            int32_t srcX, int32_t srcY);
// A background image repeated over rect; 0 at zoom 1000 (the caller draws unzoomed). part: null,
// or the region of each tile drawn.
int32_t View_DrawZoomedTiledImage(FrameRecord* frame, intptr_t context, Bitmap* image, int32_t format,
                                  const Rect* rect, int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY,
                                  int32_t tileW, int32_t tileH, const Rect* part);
// Tiles of the bitmap from (area.x + startX, area.y + startY) by steps, cut to the area.
int32_t View_TileZoomedBitmap(CtlHandle control, intptr_t context, Bitmap* bitmap, const Rect* area, int32_t startX,
                              int32_t startY, int32_t stepX, int32_t stepY, int32_t repeatX, int32_t repeatY);
// A nine-slice part (its source rect of the image) repeated over dest.
int32_t View_DrawZoomedSkinPart(CtlHandle control, intptr_t context, Bitmap* image, const Rect* dest,
                                const Rect* source, int32_t repeatX, int32_t repeatY, int32_t part);
// Absorbs the rounding difference of a zoomed source part P and destination D.
void View_AdjustSkinPart(Rect* p, const Rect* d, int32_t part);
// A skin image at its natural size from (srcX, srcY) into rect; the pointer keeps its size.
int32_t View_DrawSkinImageZoomed(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect, int32_t srcX,
                                 int32_t srcY);
// The control forms the skins use: the whole image scaled into rect, and the image repeated over
// rect from the origin.
int32_t View_DrawZoomedControlImage(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect);
int32_t View_DrawZoomedControlTiles(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect,
                                    int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY);
