// What the document code uses of the layout's render items and the frame's item store: an
// element's render item, made when first asked for, and the texts kept with it, among them the
// event-handler texts of the element's attributes. Layout and the item store provide these; the
// markup code calls them through this header.
#pragma once

#include <cstdint>

#include "markup/tree/doc_types.h"

struct DocumentRecord;
struct DocItemStore;  // the frame's store of items
struct DocItem;       // an item of the store

// The node's render item, made when missing: 1 with the store and the item (both null for a node
// that takes none, or a document without a frame), 0 when memory runs out.
int32_t Doc_GetRenderItem(DocumentRecord* record, ArenaHandle node, DocItemStore** store, DocItem** item);
// Sets the item's text under a key (for event handlers the event kind), replacing an earlier one, or
// with no text waits for the pending reference: 1, or 0 when memory runs out.
int32_t Node_SetChildString(DocItemStore* store, DocItem* item, int32_t key, intptr_t pendingReference,
                            const char* text, int32_t length);
