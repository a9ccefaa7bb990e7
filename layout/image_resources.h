// Image resources and their items: one resource per image URL of a document, with one item per use
// (an image element's content, an element's background, a list marker's image). This component
// creates and finds them, defers loading and decoding by visibility, drives each resource through
// its states in the frame's sub-resource steps (type known, size probed, decoded frame by frame,
// animated) under the decode limits and decoder counts, fires each element's "load" and "error"
// once, resets animations that left the view and releases decoded images.
//
// Resources and items are nodes of a tree of their own per document store (resources under the
// root, items under their resource), named by ArenaHandle like every layout record; payload
// addresses are good until the next allocation. The load handle, the ImageObject and the decoder
// state sit in the resource's fields. What is the browser's (the frame's settings and loads, the
// decoder registry, events, repaints, the clock) comes through ImageStoreOps, which the browser
// installs and the tests fake; without ops no store has images.
//
// Engine thread only, inside the frame's steps. A step returns the delay in ms before it wants to
// run again: 0 at once, IMAGE_WAIT (0x7fffffff) until an event.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "graphics/decoder_registry.h"
#include "graphics/image_object.h"
#include "graphics/rect.h"

struct DocItemStore;
struct LayoutContext;
struct LoadHandle;

constexpr int32_t IMAGE_WAIT = 0x7fffffff;

// Resource flags.
constexpr uint32_t IMGRES_SIZE_KNOWN = 0x1;
constexpr uint32_t IMGRES_DONE = 0x2;
constexpr uint32_t IMGRES_FAILED = 0x4;
constexpr uint32_t IMGRES_REFUSED = 0x8;
constexpr uint32_t IMGRES_DISPLAYED = 0x10;
constexpr uint32_t IMGRES_DECODE_DEFERRED = 0x20;
constexpr uint32_t IMGRES_FRAME_COMPLETE = 0x40;
constexpr uint32_t IMGRES_SKIP_DRAW = 0x80;  // tested only: the browser's own mark
constexpr uint32_t IMGRES_REDECODE_LOOPS = 0x100;
constexpr uint32_t IMGRES_ALL_DECODED = 0x200;
constexpr uint32_t IMGRES_LOAD_PENDING = 0x400;
constexpr uint32_t IMGRES_LOAD_FIRED = 0x800;
constexpr uint32_t IMGRES_ERROR_PENDING = 0x1000;
constexpr uint32_t IMGRES_ERROR_FIRED = 0x2000;
constexpr uint32_t IMGRES_WAIT_FRAME = 0x4000;
constexpr uint32_t IMGRES_DECODE_SIZE_SET = 0x8000;
constexpr uint32_t IMGRES_NATURAL_SIZE = 0x10000;
constexpr uint32_t IMGRES_ITEMS_CHANGED = 0x20000;
constexpr uint32_t IMGRES_RESET_REQUESTED = 0x40000;
constexpr uint32_t IMGRES_ANIMATED_DECODER = 0x80000;
constexpr uint32_t IMGRES_PROBE_AGAIN = 0x100000;
constexpr uint32_t IMGRES_EVENT_FLAGS = IMGRES_LOAD_PENDING | IMGRES_LOAD_FIRED | IMGRES_ERROR_PENDING | IMGRES_ERROR_FIRED;

// Resource states.
enum : int32_t {
  IMGRES_FINISHED = 0,
  IMGRES_NOT_LOADING = 1,
  IMGRES_WAIT_TYPE = 2,
  IMGRES_PROBING = 3,
  IMGRES_READY = 4,
  IMGRES_DECODING = 5,
};

// Item types and flags.
constexpr int32_t IMGITEM_CONTENT = 0;
constexpr int32_t IMGITEM_BACKGROUND = 1;
constexpr int32_t IMGITEM_MARKER = 2;
constexpr uint32_t IMGITEM_LONG = 0x1;
constexpr uint32_t IMGITEM_SCALE_FAILED = 0x2;
constexpr uint32_t IMGITEM_CANCELLED = 0x4;
constexpr uint32_t IMGITEM_FIXED = 0x8;
constexpr uint32_t IMGITEM_LAYOUT_ON_SIZE = 0x10;
constexpr uint32_t IMGITEM_LOAD_WAITING = 0x20;   // its element could not hear "load" yet
constexpr uint32_t IMGITEM_ERROR_WAITING = 0x40;  // ... "error"

// Category flags of Rgeo_GetImageResource: bits 4-6 pick the deferral rule, bit 1 a resource of its own.
constexpr int32_t IMGCAT_OWN = 0x2;
constexpr int32_t IMGCAT_CONTENT = 0;
constexpr int32_t IMGCAT_BACKGROUND = 16;
constexpr int32_t IMGCAT_MARKER = 32;
constexpr int32_t IMGCAT_NEVER_DEFERRED = 48;
constexpr int32_t IMGCAT_ALWAYS_DEFERRED = 64;
constexpr int32_t IMGCAT_MASK = 0x70;

// DOM event kinds sent to the elements.
constexpr int32_t IMAGE_EVENT_LOAD = 12;
constexpr int32_t IMAGE_EVENT_ERROR = 15;

// The three special resources of a store.
enum : int32_t { IMGSPECIAL_NO_URL = 0, IMGSPECIAL_EMPTY_URL = 1, IMGSPECIAL_NOT_LOADED = 2, IMGSPECIAL_COUNT = 3 };

// Store flags of the image state.
constexpr uint32_t IMGSTORE_CHANGED = 0x1;         // images changed since the last look
constexpr uint32_t IMGSTORE_CHECK_CHANGED = 0x2;   // Rgeo_CheckChangedResources at the next step
constexpr uint32_t IMGSTORE_SELF_REFERENCE = 64;   // an image may be the document's own URL
constexpr uint32_t IMGSTORE_EVENTS_ALLOWED = 128;  // the document sends events
constexpr uint32_t IMGSTORE_DECODE_ALL = 0x100;    // every image may decode
constexpr uint32_t IMGSTORE_STOP_ANIMATIONS = 0x200;
constexpr uint32_t IMGSTORE_HIDE_PLACEHOLDERS = 0x4000;  // ordinary placeholders are not drawn
constexpr uint32_t IMGSTORE_EVENTS_WAITING = 0x8000;     // an item's event waits for its element

// The delay before events that waited for their elements are tried again (ms).
constexpr int32_t IMAGE_EVENT_RETRY = 20;

// An image resource: a node under the tree's root.
struct ImageResource {
  Atom url;                                  // one reference; null for the no-URL resource
  LoadHandle* load;                          // the image's load, null when not loading
  int32_t loadFlags;
  uint32_t flags;                            // IMGRES_*
  int32_t state;                             // IMGRES_FINISHED ... IMGRES_DECODING
  const DecoderRegistryEntry* decoderEntry;  // the registry pair found for the MIME type
  MemHandle decoder;                         // the decoder's state, null when none runs
  int32_t decodeWidth, decodeHeight;         // after the limits; -1 until set
  int32_t naturalWidth, naturalHeight;       // from the first probe; -1 until probed
  MemHandle image;                           // the ImageObject, made with the resource
  uint32_t nextFrameTime;                    // tick
  int32_t framesDecoded;
  int32_t framesAhead;                       // frames-ahead limit, 2 while decoding
  int32_t oldestHeld;                        // oldest held frame, -1 none
};

// An item: a node under its resource.
struct ImageItem {
  int32_t type;         // IMGITEM_CONTENT, _BACKGROUND, _MARKER
  uint32_t flags;       // IMGITEM_*
  MemHandle derived;    // the item's scaled or tiled ImageObject, or null
  MemHandle text;       // the alternative text (a string handle), or null
  ArenaHandle node;     // the element's layout node, 0 none
  int32_t cachedWidth;  // -1 unknown
  int32_t cachedHeight;
  intptr_t key;         // content items: the element's document node
  intptr_t extra;       // long records only
};

// The image settings of the browser; the defaults leave everything unlimited.
struct ImageSettings {
  ImageFormatMap* formatMap;           // display formats of decoded frames
  int32_t maxFrameDelay = -1;          // ms, -1 none
  int32_t minFrameDelay = -1;          // ms, -1 none
  int32_t maxWidth = 0, maxHeight = 0; // 0 unlimited, negative the frame's own limit
  int64_t maxProbePixels = -1;         // w x h above it fails at probing
  int64_t maxDecodePixels = -1;        // the decode size is halved until it fits
  int32_t maxStaticDecoders = -1;      // 0 or less: no limit
  int32_t decoders[2] = {0, 0};        // open decoders of still and of animated images
  MemHandle icons[3] = {nullptr, nullptr, nullptr};  // placeholder icons: ordinary, broken, refused
  int32_t prescaled = 0;               // 1: items keep a scaled copy made before painting
  int32_t scaledPixelLimit = 0;        // pixels of a scaled copy made at once; 0 none, negative
                                       // also limits unscaled drawing outside the clip
  // The is-loaded callback of image resources, or null.
  int32_t (*isLoaded)(DocItemStore* store, ArenaHandle resource) = nullptr;
};

// What the frame says about loading and showing images.
struct ImageFrameFacts {
  int32_t visibleMargin;   // -1: images are not loaded by visibility
  int32_t deferFlags;      // 1 content, 2 background, 4 marker images wait until visible
  int32_t decodeDeferral;  // 0 off, 1 on, 2 on unless the store decodes everything
  int32_t decodeMargin;    // INT32_MIN: decoding only through visibility tests
  int32_t frameFlags;      // 4 width limit (third limit word), 0x1000 stop loads of unused images
  int32_t noAnimation;     // 1: the host does not animate
  int32_t zoom;            // 256ths; 0 reads as 256
  int32_t maxWidth, maxHeight, thirdLimit;  // the frame's own image limits
  int32_t layoutMode;      // the browser's layout mode word
  Atom documentUrl;        // no reference
  Rect visibleArea;        // document coordinates
  int32_t clientWidth, clientHeight;
  int32_t scrollX, scrollY;
  int32_t placeholderFlags;  // 1 no icon without alternative text, 2 ... when empty, 4 ... with text, 8 no text
  int32_t iconMargin;
  int32_t minPlaceholder;  // the smallest box that shows a placeholder
  int32_t fontAscent, fontDescent;  // the document's default font
  intptr_t font;
  int32_t charset;  // the document's, for the alternative texts
};

// A view of a load's body, pinned until endView.
struct ImageLoadView {
  const uint8_t* data;
  int32_t available;
  int32_t expected;       // -1 unknown
  int32_t mime;           // -2 not yet determined, -1 none
  int32_t complete;       // 1 once the load ended
  int32_t failed;         // 1 when it ended without the resource
  int32_t errorDocument;  // 1 when the MIME type is marked as an error document
};

struct ImageStoreOps {
  // The store's slot for its image state (null: the store takes no images).
  struct ImageStoreState** (*stateSlot)(DocItemStore* store);
  ImageSettings* (*settings)(DocItemStore* store);
  LayoutContext* (*layout)(DocItemStore* store);
  void (*frame)(DocItemStore* store, ImageFrameFacts* out);
  uint32_t (*now)(DocItemStore* store);
  // Brw_SetImageBusy: sets the word and returns its previous value.
  int32_t (*setBusy)(DocItemStore* store, int32_t busy);
  // A GET for the URL through the manager: 0 with a load, -2 the request cannot be made, -6 out
  // of memory, anything else refused.
  int32_t (*startLoad)(DocItemStore* store, Atom url, int32_t charset, LoadHandle** out);
  LoadHandle* (*frameLoad)(DocItemStore* store);  // a copy of the frame's own document load
  void (*stopLoad)(DocItemStore* store, LoadHandle* load);
  void (*releaseLoad)(DocItemStore* store, LoadHandle* load);
  int32_t (*viewLoad)(DocItemStore* store, LoadHandle* load, ImageLoadView* out);  // 1, 0 no body yet
  void (*endView)(DocItemStore* store, LoadHandle* load);
  const DecoderRegistryEntry* (*findDecoder)(DocItemStore* store, int32_t mime);
  Atom (*styleUrl)(DocItemStore* store, uint32_t reference);  // no reference added; null none
  // The text resolved against the document's base: one reference, or null when memory ran out.
  Atom (*resolveUrl)(DocItemStore* store, const char* text, int32_t length);
  // An element's "load" or "error": 1 sent (or never to be sent), 0 the element cannot take it yet
  // (it is tried again at a later step).
  int32_t (*sendEvent)(DocItemStore* store, ArenaHandle node, intptr_t key, int32_t kind);
  // One piece of a repaint (document coordinates); end closes the bracket when anything was painted.
  void (*repaint)(DocItemStore* store, const Rect* rect);
  void (*endRepaint)(DocItemStore* store);
  void (*requestStep)(DocItemStore* store);
  void (*fullRepaint)(DocItemStore* store);
  void (*fixedBackgrounds)(DocItemStore* store, int32_t delta);
  // The colour a placeholder's alternative text is drawn in against its element's background:
  // the painter's contrast rule (null: the element's colour as it is).
  uint32_t (*textColour)(DocItemStore* store, uint32_t colour, uint32_t background);
};
void Rgeo_SetImageStoreOps(const ImageStoreOps* ops);
const ImageStoreOps* Rgeo_GetImageStoreOps();

struct ImageStoreState {
  Tree tree;                               // resources under the root, items under them
  uint32_t flags;                          // IMGSTORE_*
  ArenaHandle special[IMGSPECIAL_COUNT];
  int32_t relayouts;                       // layouts redone because an image size became known
};

// ---- The store's image state --------------------------------------------------------------------
// Makes the state with its three special resources: 1, 0 out of memory (or a store without images).
int32_t Rgeo_InitSpecialResources(DocItemStore* store);
// Releases the special resources' images (texts not kept, the mode) and, with mode 1, the state.
void Rgeo_ReleaseSpecialResources(DocItemStore* store, int32_t mode);
ImageStoreState* Rgeo_GetImageState(DocItemStore* store);
// 1 when the store takes images (the ops are installed and give it a state slot).
int32_t Rgeo_StoreHasImages(DocItemStore* store);
ImageResource* Rgeo_Resource(DocItemStore* store, ArenaHandle resource);
ImageItem* Rgeo_Item(DocItemStore* store, ArenaHandle item);
ArenaHandle Rgeo_ItemResource(DocItemStore* store, ArenaHandle item);
ArenaHandle Rgeo_FirstResource(DocItemStore* store);
ArenaHandle Rgeo_NextSibling(DocItemStore* store, ArenaHandle node);
ArenaHandle Rgeo_FirstItem(DocItemStore* store, ArenaHandle resource);

// ---- Creation and lookup ------------------------------------------------------------------------
void Rgeo_InitImageResource(DocItemStore* store, ImageResource* resource, MemHandle image, uint32_t flags);
ArenaHandle Rgeo_NewImageResource(DocItemStore* store, Atom url, LoadHandle* load, uint32_t flags);
int32_t Rgeo_GetImageResource(DocItemStore* store, Atom url, int32_t charset, int32_t category, ArenaHandle* out);
ArenaHandle Rgeo_GetImageResourceForText(DocItemStore* store, const char* text, int32_t length, int32_t category);
ArenaHandle Rgeo_FindOrAddItem(DocItemStore* store, ArenaHandle resource, ArenaHandle node, intptr_t key, int32_t longRecord);
ArenaHandle Rgeo_AddContentItemForText(DocItemStore* store, const char* text, int32_t length, ArenaHandle node,
                                       intptr_t key, int32_t longRecord);
// The background item of the element for the style URL reference (render_items.h declares it).
ArenaHandle Rgeo_GetMarkerImageItem(DocItemStore* store, Atom url);
ArenaHandle Rgeo_GetMarkerImageItemForStyle(DocItemStore* store, uint32_t reference);
void Rgeo_SetItemNode(DocItemStore* store, ArenaHandle item, ArenaHandle node);
// 1 with the size of the item's image when it can stand for the item (loaded, not failed, not
// cancelled, decoded or sized); else 0.
int32_t Rgeo_GetItemImageSize(DocItemStore* store, ArenaHandle item, int32_t* width, int32_t* height);

// ---- Steps --------------------------------------------------------------------------------------
int32_t Rgeo_ProbeImage(DocItemStore* store, ArenaHandle resource);
int32_t Rgeo_ProbeDecodeSize(DocItemStore* store, ArenaHandle resource, const ImageLoadView* view);
int32_t Rgeo_CheckDecodeSize(DocItemStore* store, ArenaHandle resource, const ImageLoadView* view);
int32_t Rgeo_DecodeImage(DocItemStore* store, ArenaHandle resource, int32_t* callAgain);
int32_t Rgeo_AnimateImage(DocItemStore* store, ArenaHandle resource);
// Every resource through the three steps once: the smallest delay.
int32_t Rgeo_StepImages(DocItemStore* store);

// ---- Limits -------------------------------------------------------------------------------------
void Rgeo_GetDecodeLimits(DocItemStore* store, int32_t* width, int32_t* height);
void Rgeo_GetImageSizeLimits(DocItemStore* store, int32_t* width, int32_t* height);

// ---- Visibility ---------------------------------------------------------------------------------
void Rgeo_EnsureItemLoading(DocItemStore* store, ArenaHandle item);
void Rgeo_StartItemLoad(DocItemStore* store, ArenaHandle item, int32_t all);
void Rgeo_LoadVisibleItems(DocItemStore* store, ArenaHandle resource, const Rect* rect);
void Rgeo_LoadItemsInRect(DocItemStore* store, const Rect* rect);
void Rgeo_MarkImageDisplayed(DocItemStore* store, ArenaHandle item);
void Rgeo_AllowImageDecode(DocItemStore* store, ArenaHandle item);
int32_t Rgeo_AllowAllImageDecodes(DocItemStore* store);
int32_t Rgeo_UpdateAnimation(DocItemStore* store, ArenaHandle resource, const Rect* rect, int32_t restart);
int32_t Rgeo_UpdateAnimations(DocItemStore* store, const Rect* rect, int32_t restart);
int32_t Rgeo_ResetImage(DocItemStore* store, ArenaHandle resource, int32_t restart);

// ---- Events -------------------------------------------------------------------------------------
void Rgeo_SendImageEvent(DocItemStore* store, ArenaHandle resource, int32_t kind);
void Rgeo_SendItemEvent(DocItemStore* store, ArenaHandle item, int32_t kind);
void Rgeo_SendPendingImageEvents(DocItemStore* store);
// Sends the events that waited for their elements again: IMAGE_WAIT when none waits any more, else
// IMAGE_EVENT_RETRY.
int32_t Rgeo_SendWaitingItemEvents(DocItemStore* store);

// ---- Status -------------------------------------------------------------------------------------
int32_t Rgeo_IsItemLoaded(DocItemStore* store, ArenaHandle resource);
int32_t Rgeo_IsResourceDone(DocItemStore* store, ArenaHandle resource);
int32_t Rgeo_IsItemResourceDone(DocItemStore* store, ArenaHandle item);
// The content item whose key is the element's document node, 0 when the element has none.
ArenaHandle Rgeo_FindContentItem(DocItemStore* store, intptr_t key);
// 1 when the content item's resource has reached its "load" (sent or waiting to be sent), else 0.
int32_t Rgeo_IsItemImageLoaded(DocItemStore* store, ArenaHandle item);

// ---- Release ------------------------------------------------------------------------------------
void Rgeo_FailImage(DocItemStore* store, ArenaHandle resource);
int32_t Rgeo_ReleaseItemImages(DocItemStore* store, ArenaHandle resource, int32_t keepTexts, int32_t mode);
void Rgeo_FreeContentItem(DocItemStore* store, ArenaHandle item);
void Rgeo_FreeBackgroundItem(DocItemStore* store, ArenaHandle item);
void Rgeo_CheckChangedResources(DocItemStore* store);
