// What the browser core needs of layout: the browser-wide layout configuration and the update of a
// document's image items that releases their decoded images.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"
#include "layout/layout_context.h"

struct DocItemStore;

// Updates every image item of the store against the rectangle; mode 0 releases decoded images of
// items outside it. Non-zero when something changed.
int32_t Rgeo_UpdateAllItems(DocItemStore* store, const Rect* rect, int32_t mode);

// ---- The image records of a document's item store ----
// Layout's steps of an image record (an ArenaHandle of the store's resource list): its item step
// (the delay until it is due again), one decoding slice (non-zero when it did work), its animation
// after decoding (a delay), the release of its decoded images (non-zero when the record is free to
// go; keep: the next document may reuse them) and whether its items have settled.
int32_t Rgeo_StepImageRecord(DocItemStore* store, ArenaHandle record);
int32_t Rgeo_DecodeImageRecord(DocItemStore* store, ArenaHandle record);
int32_t Rgeo_AnimateImageRecord(DocItemStore* store, ArenaHandle record);
int32_t Rgeo_ReleaseItemImages(DocItemStore* store, ArenaHandle record, int32_t keep);
int32_t Rgeo_ImageRecordSettled(DocItemStore* store, ArenaHandle record);
