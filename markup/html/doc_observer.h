// The document observer of a frame: the record that binds the frame's current document to the
// frame's view and layout, and the calls into the browser's presentation handler that every tree
// edit of a frame document goes through. The presentation handler checks an edit, queues it for
// style and layout and calls back the low-level moves of the editing code (doc_edit.h). Documents
// without a frame have no observer: their edits go to their document-kind handler's slots.
//
// The presentation handler lives above markup; this header fixes the shape of its slot table for
// it and for the tests' recording fakes. The observer is embedded in the frame: markup reaches it
// through the frame hooks (frame_hooks.h). Everything here runs on the thread that steps documents.
#pragma once

#include <cstdint>

#include "markup/html/doc_record.h"
#include "markup/items/render_item_services.h"

struct DocObserver;
struct ViewRecord;     // the frame's view (opaque here)
struct ViewHostOps;    // the view-host table of the frame's window (opaque here)
struct LayoutContext;  // the frame's layout (opaque here)

// The presentation handler's slot table, one per browser. Each slot takes the observer first and
// may be null; the wrappers below say what a missing slot answers.
struct HtmlDocHandler {
  intptr_t link;
  void (*drop)(DocObserver* observer, int32_t flag);
  int32_t (*attach)(DocObserver* observer, HtmlDocHandler* handler, DocumentRecord* record, FrameRecord* frame);
  int32_t (*update)(DocObserver* observer);  // bits: 1 the update could not be made
  int32_t (*poll)(DocObserver* observer);
  intptr_t reserved5[5];
  int32_t (*move)(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle node);
  int32_t (*detach)(DocObserver* observer, ArenaHandle node);
  int32_t (*nodeRemoved)(DocObserver* observer, ArenaHandle node);
  int32_t (*insert)(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                    ArenaHandle last, const InitiatorInfo* initiator);
  int32_t (*replace)(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last, ArenaHandle old,
                     const InitiatorInfo* initiator);
  int32_t (*applyFragment)(DocObserver* observer, ArenaHandle target, int32_t mode, ArenaHandle fragmentRoot,
                           intptr_t contextWord, const InitiatorInfo* initiator);
  int32_t (*moveNode)(DocObserver* observer, ArenaHandle node, int32_t mode, ArenaHandle first, ArenaHandle last,
                      const InitiatorInfo* initiator);
  int32_t (*remove)(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                    const InitiatorInfo* initiator);
  int32_t (*styleRequest)(DocObserver* observer, intptr_t a, intptr_t b);
  // Whether an attribute may be set: 0 with the attribute's classification bits, or a refusal.
  // entryOrName is the existing AttrEntry* or, for a new attribute, the NameRef*.
  int32_t (*beforeAttr)(DocObserver* observer, ArenaHandle element, const void* entryOrName, uint32_t* bits);
  int32_t (*attrChanged)(DocObserver* observer, ArenaHandle element, const NameRef* name, const char* value,
                         int32_t length, const InitiatorInfo* initiator);
  int32_t (*isContext)(DocObserver* observer, ArenaHandle node, uint32_t recordFlags);
  int32_t (*isRelatedEx)(DocObserver* observer, ArenaHandle node);
  int32_t (*isRelated)(DocObserver* observer, ArenaHandle node);
  int32_t (*nodeCreated)(DocObserver* observer, ArenaHandle node);
};

// The observer, embedded in the frame record.
struct DocObserver {
  HtmlDocHandler* handler;  // null while not attached
  DocumentRecord* record;
  DocTree* tree;            // the record's tree
  FrameRecord* frame;
  ViewRecord* view;
  intptr_t hostViewContext;
  const ViewHostOps* viewHost;
  LayoutContext* layout;
  intptr_t spare[3];        // cleared at attach, the presentation's own
};
static_assert(sizeof(DocObserver) == 11 * sizeof(void*), "the observer is eleven pointer-sized words");

// The update guard: set in the browser's flag word while slot 3 runs.
constexpr uint32_t BROWSER_FLAG_IN_UPDATE = 0x8;
// The browser's flag word bit that makes a fragment application update the presentation.
constexpr uint32_t BROWSER_FLAG_FRAGMENT_UPDATE = 0x2;

// Attaches the observer to a frame document (the browser's documentOpened hook of frame documents
// calls it with its presentation handler): 1, or 0 when the presentation refused or the layout's
// root node could not be made (the observer is then left detached).
int32_t Doc_AttachObserver(DocObserver* observer, HtmlDocHandler* handler, DocumentRecord* record,
                           FrameRecord* frame);
void Doc_DropObserver(DocObserver* observer, int32_t flag);
// The attached observer of the record's frame, or null (no frame, no observer, not attached, or
// attached to another document of the frame).
DocObserver* Doc_RecordObserver(DocumentRecord* record);

// The slot wrappers. An insert, replace, move or remove that the presentation took (0) is followed
// by an update.
int32_t Doc_ObserverUpdate(DocObserver* observer);
int32_t Doc_ObserverPoll(DocObserver* observer);
int32_t Doc_ObserverMove(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle node);
int32_t Doc_ObserverDetach(DocObserver* observer, ArenaHandle node);
int32_t Doc_ObserverInsert(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                           ArenaHandle last, const InitiatorInfo* initiator);
int32_t Doc_ObserverReplace(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                            ArenaHandle old, const InitiatorInfo* initiator);
int32_t Doc_ObserverApplyFragment(DocObserver* observer, ArenaHandle target, int32_t mode, ArenaHandle fragmentRoot,
                                  intptr_t contextWord, const InitiatorInfo* initiator);
int32_t Doc_ObserverMoveNode(DocObserver* observer, ArenaHandle node, int32_t mode, ArenaHandle first,
                             ArenaHandle last, const InitiatorInfo* initiator);
int32_t Doc_ObserverRemove(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                           const InitiatorInfo* initiator);
int32_t Doc_CallObserverSlot(DocObserver* observer, intptr_t a, intptr_t b);
int32_t Doc_ObserverBeforeAttr(DocObserver* observer, ArenaHandle element, const void* entryOrName, uint32_t* bits);
int32_t Doc_ObserverAttrChanged(DocObserver* observer, ArenaHandle element, const NameRef* name, const char* value,
                                int32_t length, const InitiatorInfo* initiator);
int32_t Doc_ObserverIsContext(DocObserver* observer, ArenaHandle node, uint32_t recordFlags);
int32_t Doc_ObserverIsRelatedEx(DocObserver* observer, ArenaHandle node);
int32_t Doc_ObserverIsRelated(DocObserver* observer, ArenaHandle node);
int32_t Doc_ObserverNodeCreated(DocObserver* observer, ArenaHandle node);
// The layout's text update for a text or CDATA node that has a text item: 0 when there is none.
int32_t Doc_ObserverTextReplaced(DocObserver* observer, ArenaHandle node, uint32_t offset, uint32_t length,
                                 int32_t shift);
int32_t Doc_ObserverTextAppended(DocObserver* observer, ArenaHandle node, uint32_t offset, uint32_t length,
                                 uint32_t oldOffset);

// Like Doc_GetRenderItem without making anything: the item is null while the element has none.
void Doc_GetRenderItemEx(DocumentRecord* record, ArenaHandle node, DocItemStore** store, DocItem** item);

// While a markup setter parses (record flag 0x100), 1 for the setter's target, its ancestors and
// its descendants; else what the presentation says (slot 23, the Ex form slot 22); 0 without frame.
int32_t Doc_IsRelatedToMarked(DocumentRecord* record, ArenaHandle node);
int32_t Doc_IsRelatedToMarkedEx(DocumentRecord* record, ArenaHandle node);
// While a markup setter parses, 1 for its context word; else slot 21; 0 without frame.
int32_t Doc_IsFragmentContext(DocumentRecord* record, intptr_t node);
