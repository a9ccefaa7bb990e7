// Render item geometry: the box that draws an image item (an image element's image box, the
// principal box of an element with a background image, a list item's marker box), the item's
// rectangle in view coordinates or, clipped to what can be seen, in document coordinates, the
// relayout of an item whose image size changed, the placeholder size of an image box without its
// image, zoom scaling of image sizes, and the repaint of the part of the items that an image's new
// rows or frame changed.
//
// Engine thread only. The store's layout context, frame facts and repaint calls come through the
// image store ops (image_resources.h).
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"
#include "graphics/rect.h"

struct DocItemStore;

// Image box placeholder flags (the image box's layout word).
constexpr int32_t IMGBOX_SIZE_FROM_STYLE = 1;
constexpr int32_t IMGBOX_MIN_WIDTH = 2;
constexpr int32_t IMGBOX_MIN_HEIGHT = 4;
constexpr int32_t IMGBOX_SIZE_KNOWN = 8;
constexpr int32_t IMGBOX_ICON = 16;
constexpr int32_t IMGBOX_TEXT = 32;

constexpr int32_t VISIBILITY_VISIBLE = 163;

// Repaint modes.
constexpr int32_t IMGREPAINT_WHOLE = 1;
constexpr int32_t IMGREPAINT_RELAYOUT = 2;

ArenaHandle Rgeo_GetItemBox(DocItemStore* store, ArenaHandle item);
// 1 with the rectangle: visible only, in document coordinates clipped to the clipping ancestors
// (0 when hidden or clipped away); else in view coordinates.
int32_t Rgeo_GetItemRect(DocItemStore* store, ArenaHandle item, int32_t visibleOnly, Rect* out);
// 1 when the layout was marked dirty; flag 1 forgets that the image's size was known.
int32_t Rgeo_RelayoutItem(DocItemStore* store, ArenaHandle item, int32_t flags);
// 1 when the item's view rectangle misses the rectangle, when it has none or no rectangle is given;
// always 0 for the view's root background.
int32_t Rgeo_IsItemOutside(DocItemStore* store, ArenaHandle item, const Rect* rect);
int32_t Rgeo_ItemSizesFixed(DocItemStore* store, ArenaHandle resource);
// The placeholder flags (IMGBOX_SIZE_KNOWN, _ICON, _TEXT) with the size; -1 by -1 and 0 for items
// other than content.
int32_t Rgeo_GetPlaceholderSize(DocItemStore* store, ArenaHandle item, ArenaHandle resource, int32_t* width,
                                int32_t* height, int32_t ignoreImage);
// The zoomed size through the frame layout's replaced-size steps.
int32_t Rgeo_ScaleImageSize(DocItemStore* store, int32_t* width, int32_t* height);
// Repaints the resource's items (or the one item): IMGREPAINT_WHOLE whole items, else the band of
// new rows; IMGREPAINT_RELAYOUT relays out and drops derived images.
void Rgeo_RepaintItems(DocItemStore* store, ArenaHandle resource, ArenaHandle item, int32_t mode);
// Maps a row of an image decoded h rows high to a box drawn boxHeight high: the smallest whole row
// r' with r' >= (r x boxHeight - h / 2) / h.
int32_t Rgeo_MapRow(int32_t row, int32_t boxHeight, int32_t decodeHeight);

// Gives an image element (its document node) the image of the URL text: the content item is found
// or made, the previous item (*item, replaced) handed over and cancelled, the image box laid out
// or repainted, and an event the image already fired sent at once. 1, 0 when memory ran out.
int32_t Rgeo_SetContentImage(DocItemStore* store, intptr_t documentNode, const char* text, int32_t length,
                             int32_t longRecord, ArenaHandle* item);
// Replace an item's alternative text: a string handle the item takes over, or bytes copied (which
// relays the item out while its image's size is unknown).
void Rgeo_SetItemTextHandle(DocItemStore* store, ArenaHandle item, MemHandle text);
int32_t Rgeo_SetItemAltText(DocItemStore* store, ArenaHandle item, const char* bytes, int32_t length);

// The browser's visibility updates: one image resource (or every one) against the area (null: all
// outside), and the items that come into the area loaded.
void Rgeo_UpdateItem(DocItemStore* store, ArenaHandle item, const Rect* area);
int32_t Rgeo_UpdateAllItems(DocItemStore* store, const Rect* rect, int32_t mode);
