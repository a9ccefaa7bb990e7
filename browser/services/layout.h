// What the browser core needs of layout: the browser-wide layout configuration, the image
// resources of a document and the steps of the store's image records.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/layout_context.h"

struct DocItemStore;

// The image resources of a document (layout/image_resources.h) and their items' geometry and
// visibility updates (Rgeo_UpdateAllItems, layout/item_geometry.h).

// ---- The image records of a document's item store ----
// Layout's steps of an image record (an ArenaHandle of the store's resource list): its item step
// (the delay until it is due again), one decoding slice (non-zero when it did work), its animation
// after decoding (a delay), the release of its decoded images (non-zero when the record is free to
// go; keep: the next document may reuse them) and whether its items have settled.
int32_t Rgeo_StepImageRecord(DocItemStore* store, ArenaHandle record);
int32_t Rgeo_DecodeImageRecord(DocItemStore* store, ArenaHandle record);
int32_t Rgeo_AnimateImageRecord(DocItemStore* store, ArenaHandle record);
int32_t Rgeo_ReleaseImageRecord(DocItemStore* store, ArenaHandle record, int32_t keep);
int32_t Rgeo_ImageRecordSettled(DocItemStore* store, ArenaHandle record);
