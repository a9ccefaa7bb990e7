// The viewer document handler: the presentation of a multipart response shown as one document.
// The builder set (markup/html/builder_set.h) makes a skeleton whose body holds one container per
// part, ViewerSystem (111) for a system part and ViewerUser (112) for the others, each naming its
// part by the VwrContentIdx attribute. The viewer handler starts from the HTML handler and
// replaces eleven of its slots: containers take their colours, text size and link colours from
// their attributes and their part's flags, images come from the response's parts, and links and
// form submissions go to the host as requests instead of navigating.
//
// Style sits below the browser: the host requests, the form model's submission data and the
// image items of parts go through HdocViewerOps, which the browser installs; the part list
// through markup's part-list hooks (markup/html/part_list_hooks.h). Without a viewer table nothing
// is posted. Engine thread only.
#pragma once

#include <cstdint>

#include "markup/html/doc_observer.h"
#include "markup/items/item_store.h"
#include "markup/tree/doc_types.h"

struct PostBody;
struct LoadHandle;
struct ItemEvent;
struct StyleBuilder;

// The kinds of the three part words of the observer (DocObserver::viewerPart): -1 outside any
// container, else the container's element id.
enum : int32_t {
  VIEWER_PART_NONE = -1,
  VIEWER_PART_INSERTED = 0,  // the container last inserted (the load walk)
  VIEWER_PART_OPENED = 1,    // the container between its opened and closed callbacks
  VIEWER_PART_BUILT = 2,     // the container between its start and end
};

// Part flags the viewer reads from the load's part list.
enum : uint32_t {
  VIEWER_PART_FLAG_SYSTEM = 0x1,
  VIEWER_PART_FLAG_SYSTEM_ONLY = 0x2,
  VIEWER_PART_FLAG_HINT_A = 0x4,   // the part's image item is flagged 0x80 and its kind word 2
  VIEWER_PART_FLAG_REFUSED = 0x8,
  VIEWER_PART_FLAG_HINT_B = 0x10,  // the part's load entry gains flag 4
  VIEWER_PART_FLAG_NO_STOPS = 0x80,  // the part's items are no navigation stops
  VIEWER_PART_TEXT_SIZE_SHIFT = 8,   // bits 8 to 10: the text size 1 to 7, 0 meaning 4
};
// The frame item store's flag while a container of a part without navigation stops is built.
constexpr uint32_t VIEWER_STORE_NO_STOPS = 0x2000;
// The window flag that shows images of a viewer document as ordinary loads.
constexpr uint32_t VIEWER_WINDOW_PLAIN_IMAGES = 0x2;
// The frame option that keeps the viewer from asking the host for images it lacks.
constexpr uint32_t VIEWER_FRAME_NO_IMAGE_REQUESTS = 0x1;

// The request handed to the host for a link (argument 0) and a form (argument 1).
struct HdocViewerRequest {
  FrameRecord* frame;
  Atom address;     // the link's address, the form's resolved action (null when not resolved)
  Atom target;      // null: none
  intptr_t detail;  // a link's element node, the form's record word
  PostBody* data;   // a form's encoded data set (null for a link)
  intptr_t method;  // a link 1, a form's method (1 GET, 3 POST)
  intptr_t systemPart;  // 1 when the element lies in a system container
};

// A submission as the form model answers it for the form item and the submitter item of a submit
// event.
struct HdocViewerSubmission {
  int32_t submitterKind;     // the submitter control's kind (FMOD_KIND_*), -1 none
  uint32_t submitterFlags;   // the submitter control's flags (0x10: not submitting)
  intptr_t formWord;         // passed on to the host
  Atom target;               // retained, null: none
  int32_t method;            // 1 GET, 3 POST
};

struct HdocViewerOps {
  // Host requests: kind 35 with the argument (0 link, 1 form), kind 36 asking for an address.
  // 1 posted, 0 not.
  int32_t (*postNavigation)(FrameRecord* frame, intptr_t argument, const HdocViewerRequest* request);
  int32_t (*postPartRequest)(FrameRecord* frame, Atom address);
  // The form model: what a submit event's form and submitter items submit (0, -6 out of memory,
  // -1 no form), the form's action resolved (0 with *out, -6, other failures), the data set
  // encoded (null when it could not be).
  int32_t (*describeSubmission)(FrameRecord* frame, ArenaHandle formItem, ArenaHandle submitterItem,
                                HdocViewerSubmission* out);
  int32_t (*resolveAction)(FrameRecord* frame, ArenaHandle formItem, Atom* out);
  PostBody* (*encodeFormData)(FrameRecord* frame, ArenaHandle formItem, ArenaHandle submitterItem);
  // The window's flag word (VIEWER_WINDOW_*) and the frame's options word (VIEWER_FRAME_*).
  uint32_t (*windowFlags)(FrameRecord* frame);
  uint32_t (*frameOptions)(FrameRecord* frame);
  // An image item for the element: a new image resource of the address over the part's load
  // handle (taken over; null: a resource without a load, whose flags 4 or 12 mark the part missing
  // or refused) with the item flags; the item into *item. 0, or -6 (the handle
  // is freed). Without the slot a part's handle is not opened.
  int32_t (*partImage)(FrameRecord* frame, ArenaHandle element, Atom address, LoadHandle* handle,
                       uint32_t itemFlags, uint32_t partFlags, ArenaHandle* item);
  // The first image resource of the frame's document that has a load, has not failed and that
  // match accepts (its address, its load), with an item for the element into *item: 1, 0 when
  // none was accepted, -6. match must not allocate.
  int32_t (*findImage)(FrameRecord* frame, ArenaHandle element, int32_t (*match)(void* context, Atom url, const LoadHandle* load),
                       void* context, ArenaHandle* item);
};
void Hdoc_SetViewerOps(const HdocViewerOps* ops);

// The viewer binding of the builder set's documents: {Html_ViewerDocumentOpened, Elem_NodeDataSize}.
void Html_InitNodeSizer(DocKindHooks* hooks);
// Attaches the observer of the frame that owns the record's document set with the viewer handler:
// 1, or 0.
int32_t Html_ViewerDocumentOpened(DocumentRecord* record);
// Fills the handler as the HTML handler and replaces its eleven viewer slots; the handler becomes
// the one Html_ViewerDocumentOpened attaches (the HTML handler stays Hdoc_HtmlHandler).
void Hdoc_InitViewerHandler(HtmlDocHandler* handler);
HtmlDocHandler* Hdoc_ViewerHandler();

// The part index of the part container that is the node or encloses it, or -1.
int32_t Hdoc_ViewerPartIndex(DocTree* tree, ArenaHandle node);
// The part flags of the container's part (0 without a part list).
uint32_t Hdoc_ViewerPartFlags(DocObserver* observer, ArenaHandle node);

// The slots.
int32_t Hdoc_ViewerBeginDocument(DocObserver* observer, HtmlDocHandler* handler, DocumentRecord* record,
                                 FrameRecord* frame);
void Hdoc_ViewerEndDocument(DocObserver* observer, int32_t mode);
int32_t Hdoc_ViewerApplyPresentation(DocObserver* observer, ArenaHandle node, void* payload, ArenaHandle* out);
int32_t Hdoc_ViewerElementInserted(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_ViewerElementRemoved(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_ViewerElementOpened(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_ViewerElementClosed(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_ViewerElementStart(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_ViewerElementEnd(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_ViewerApplyDefaultStyle(DocObserver* observer, ArenaHandle node, StyleBuilder* builder);

// The container's presentation (display, clear, colours from bgcolor and text, the part's text
// size) put into the builder: 1.
int32_t Hdoc_ViewerPartPresentation(DocObserver* observer, ArenaHandle node, StyleBuilder* builder);
// The page's background colour: that of the box enclosing the body's box, white (-1) when it has
// none.
uint32_t Hdoc_ViewerBodyBackground(DocObserver* observer);
// The body's end: when its last child's background differs from the page's, the box enclosing
// the body takes the last child's background (the view's below the last part). 0, or -6.
int32_t Hdoc_ViewerBodyEnd(DocObserver* observer, ArenaHandle body);
// The font-size value of a part's text size (1 to 7, 0 meaning 4): -8 to -2.
int32_t Hdoc_ViewerFontSize(uint32_t partFlags);
// The container's alink, link and vlink colours as rules for "a" in the document's sheet: 1, or 0.
int32_t Hdoc_ViewerLinkColorRules(DocObserver* observer, ArenaHandle node);

// The behaviour records that replace a link's and a form's actions.
struct ViewerLinkRecord {
  ItemBehaviour common;
  Atom address;
  Atom target;     // null: none
  ArenaHandle element;
  int32_t partKind;  // the built-part word when the record was made
};
struct ViewerSubmitRecord {
  ItemBehaviour common;
  int32_t partKind;
};
// A link's or a form's start: the ordinary start, then the viewer record on its item. 0, -6.
int32_t Hdoc_ViewerLinkOrFormStart(DocObserver* observer, ArenaHandle node, void* payload, int32_t isForm);
int32_t Hdoc_ViewerReplaceLink(DocObserver* observer, ItemStore* items, ArenaHandle item, ArenaHandle node);
int32_t Hdoc_ViewerLinkActivate(ItemStore* store, ArenaHandle record, ItemBehaviour* behaviour, ItemEvent* event);
void Hdoc_ViewerLinkRelease(ItemStore* store, ItemBehaviour* behaviour);
int32_t Hdoc_ViewerFormSubmit(ItemStore* store, ArenaHandle record, ItemBehaviour* behaviour, ItemEvent* event);

// What an image of a viewer document looks for among the document's image resources: its
// address, and whether it lies in a system container.
struct HdocResourceMatch {
  Atom address;
  int32_t inSystem;
};
// 1 when the resource serves the image (context: HdocResourceMatch): inside a system container
// when the resource's load is of the address (the resource itself has the empty address of a
// system-only part), else when the resource's own address is the address.
int32_t Hdoc_MatchResourceUrl(void* context, Atom url, const LoadHandle* load);
// An img of a viewer document: its image from the response's parts, else an empty image item and
// a request to the host. 0, or -6.
int32_t Hdoc_ViewerImageInserted(DocObserver* observer, ArenaHandle node);
// The part named by the address opened for an image: 0 with *handle, the part flags and the address
// its image resource takes (a new reference: the part's own, empty for a system-only part), -5 no
// such part, -8 refused, -6, or the opening's error.
int32_t Hdoc_ViewerOpenPartImage(DocObserver* observer, Atom address, LoadHandle** handle, uint32_t* partFlags,
                                 Atom* resourceAddress);
