// A frame's images: the browser's side of layout's image resources (layout/image_resources.h).
// Layout keeps each document's image resources and items, steps them through probing, decoding and
// animation and paints them; what it needs of the frame comes from the table installed here: the
// store's slot for its image state, the manager's image settings, decoders and display formats,
// the frame's view facts, the clock, repaints and the loads. An image's load is an image record of
// the frame's item store (item_store.h), so it is vetted, counted in the frame's progress and
// stopped with the store's other records; layout holds the record's load and gives it back when the
// resource goes, which frees the record.
//
// UI thread only, inside the frame's steps.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct DocItemStore;
struct FrameRecord;

// Installs the table for layout (Brw_Init).
void Frm_InstallImageOps();
// Makes the store's image state when it has none: 1, or 0 out of memory or a store without images.
int32_t Frm_OpenImages(DocItemStore* store);
// Releases every image resource of the store and its image state, their loads with them.
void Frm_CloseImages(DocItemStore* store);
// One images step of the store: probing, decoding while the manager's decoding budget lasts, and
// animation. The delay in ms before the images want to run again (SUB_NO_BUDGET: until an event).
int32_t Frm_StepImages(DocItemStore* store);
// 1 when no image of the store is still loading, probing or decoding its first pass, and no element
// waits to hear its image's event.
int32_t Frm_ImagesSettled(DocItemStore* store);
// Releases the image content items of an element (its document node) but keep: they are freed at
// the next images step, their resources with the last of their items.
void Frm_ReleaseElementImages(DocItemStore* store, ArenaHandle element, ArenaHandle keep);
// Calls named for each content item not yet released, with its element; an item named answers 0
// for is released as Frm_ReleaseElementImages does.
void Frm_CollectImages(DocItemStore* store, int32_t (*named)(void* context, ArenaHandle element, ArenaHandle item),
                       void* context);
// The content item of an image element (its document node) for the address (null: none): the
// resource shared by URL, its load started. An element that comes to an image whose "load" or
// "error" was already sent hears it at once. 0 out of memory or refused.
ArenaHandle Frm_AddElementImage(DocItemStore* store, const char* url, int32_t length, ArenaHandle element);
// A window that loads images by visibility (WindowRecord::imageVisibleMargin not negative) defers
// a page's images until they come within the margin of the frame's visible area: the images of the
// items there start loading (the frame step calls it once the layout is done, so also after a
// scroll). Deferred images do not hold up the document's load.
void Frm_LoadVisibleImages(FrameRecord* frame);
