// What the document code uses of the layout's render items and the frame's item store: an
// element's render item, made when first asked for, and the texts kept with it, among them the
// event-handler texts of the element's attributes. Layout and the item store stand above markup:
// they install a table of calls (DocRenderHooks) when they are built, and the markup code calls
// them through this header. Without a table no node has a render item.
#pragma once

#include <cstdint>

#include "markup/tree/doc_types.h"

struct DocumentRecord;
struct DocItemStore;  // the frame's store of items
struct DocItem;       // an item of the store
struct LayoutContext;
struct FrameRecord;

// The calls of layout and of the item store that markup makes. Layout names its element nodes by
// arena handles, which the document keeps in the element payload's render item word.
struct DocRenderHooks {
  // Makes the layout's root element node: 1, or 0 when memory runs out.
  int32_t (*addRootElementNode)(LayoutContext* layout);
  // A new layout element node for an element of the tree: its handle, or 0 when memory runs out.
  ArenaHandle (*newElementNode)(LayoutContext* layout, DocTree* tree, ArenaHandle element);
  // The layout node of the document's root.
  ArenaHandle (*rootElementNode)(LayoutContext* layout);
  // The item of a layout node in the frame's store, made when missing (null when it cannot be made;
  // with make 0 null while there is none).
  DocItem* (*boxItem)(DocItemStore* store, LayoutContext* layout, ArenaHandle box, int32_t make);
  // The frame's document script store (its items).
  DocItemStore* (*itemStore)(FrameRecord* frame);
  // The text update of a text or CDATA node's text item: 0 when the node has no text item or the
  // update was made (the layout flags the item's parent box and marks layout dirty), else a status.
  // append 1: appended text (oldOffset in shift).
  int32_t (*textUpdate)(LayoutContext* layout, DocTree* tree, ArenaHandle node, uint32_t offset, uint32_t length,
                        int32_t shift, int32_t append);
};

// Installs the table (null: none); it is not copied and must outlive every document.
void Doc_SetRenderHooks(const DocRenderHooks* hooks);
const DocRenderHooks* Doc_GetRenderHooks();

// The node's render item, made when missing: 1 with the store and the item (both null for a node
// that takes none, or a document without a frame), 0 when memory runs out.
int32_t Doc_GetRenderItem(DocumentRecord* record, ArenaHandle node, DocItemStore** store, DocItem** item);
// Sets the item's text under a key (for event handlers the event kind), replacing an earlier one, or
// with no text waits for the pending reference: 1, or 0 when memory runs out.
int32_t Node_SetChildString(DocItemStore* store, DocItem* item, int32_t key, intptr_t pendingReference,
                            const char* text, int32_t length);
