// A document's item store: one node tree per frame whose arena holds every record that lives as long
// as the frame's current document, sorted into lists (kept values, fonts, sub-resource records,
// forms, embedded objects, frame items, data observers, style-sheet entries, timers ...). This
// header holds the store itself, its opening and closing, the per-document step, and the
// sub-resource records: the images, plug-in streams, style sheets, scripts and object data a
// document fetches, how they are requested through the load manager, shared between users of one
// URL, vetted, stopped, reported to the frame's load progress and released.
//
// Records are tree nodes named by ArenaHandle; their payload addresses are unpinned and are read
// again after anything that may allocate. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "browser/subresource_manager.h"
#include "foundation/containers/tree.h"
#include "foundation/text/atom.h"
#include "markup/html/doc_record.h"
#include "net/load_records.h"

struct FrameRecord;
struct WindowProgress;

// The store's lists, in the order of their heads.
enum : int32_t {
  ITEM_LIST_KEPT = 0,
  ITEM_LIST_FONTS,
  ITEM_LIST_RESOURCES,
  ITEM_LIST_ELEMENT_A,
  ITEM_LIST_ELEMENT_B,
  ITEM_LIST_FORMS,
  ITEM_LIST_OBJECTS,
  ITEM_LIST_FRAME_ITEMS,
  ITEM_LIST_OBSERVERS,
  ITEM_LIST_SHEETS,
  ITEM_LIST_DETACHED_SHEETS,
  ITEM_LIST_DOC_PARTS_A,
  ITEM_LIST_DOC_PARTS_B,
  ITEM_LIST_ELEMENT_WORK,
  ITEM_LIST_SCRIPT_QUEUE,
  ITEM_LIST_TIMERS,
  ITEM_LIST_BLINKS,
  ITEM_LIST_MARQUEES,
  ITEM_LIST_CANVASES,  // the document's canvas element records (graphics/canvas_element.h)
  ITEM_LIST_COUNT
};

// Store flags.
constexpr int32_t ITEM_STORE_OPEN = 0x00000001;
constexpr int32_t ITEM_STORE_REFRESHING = 0x00000002;
constexpr int32_t ITEM_STORE_STOPPED = 0x00000004;
constexpr int32_t ITEM_STORE_NO_REFRESH = 0x00000020;
constexpr int32_t ITEM_STORE_PERMISSIVE = 0x00000040;  // an element's data may be the document's own address
constexpr int32_t ITEM_STORE_HAS_IMAGES = 0x00000200;
constexpr int32_t ITEM_STORE_HAS_SHEETS = 0x00000400;
constexpr int32_t ITEM_STORE_HAS_SCRIPTS = 0x00000800;
constexpr int32_t ITEM_STORE_HAS_STREAMS = 0x00001000;
constexpr int32_t ITEM_STORE_REFRESH_EXTRA = 0x00010000;
constexpr int32_t ITEM_STORE_KEPT = 0x00200000;
constexpr int32_t ITEM_STORE_FREE_SCRIPTS = 0x01000000;
constexpr int32_t ITEM_STORE_WINDOW_WORD = 0x40000000;

// Record kinds and their payload records. Each begins with the common head.
enum : int32_t {
  SUBRES_IMAGE = 0,
  SUBRES_STREAM = 1,
  SUBRES_SHEET = 2,
  SUBRES_SCRIPT = 3,
  SUBRES_OBJECT = 4,
  SUBRES_CUSTOM = 5,
  SUBRES_KINDS = 6,
};
// The owners' words after the head: an image and object data keep 14 words of their own, a
// plug-in stream 11, a sheet and a script 1.
struct SubresImageRecord { SubresourceItem head; intptr_t words[14]; };
struct SubresStreamRecord { SubresourceItem head; intptr_t words[11]; };
struct SubresSheetRecord { SubresourceItem head; intptr_t word; };
struct SubresScriptRecord { SubresourceItem head; intptr_t word; };
struct SubresObjectRecord { SubresourceItem head; intptr_t words[14]; };
typedef void (*SubReleaseFn)(intptr_t context, ArenaHandle record);
struct SubresCustomRecord { SubresourceItem head; intptr_t context; SubReleaseFn release; intptr_t word; };
// The payload bytes of a kind, or 0 for a kind without payload (6 and above, negative).
int32_t Sub_KindPayloadSize(int32_t kind);

// A kept-values node: 16 type bytes (0 free, 1 text handle, 2 and 3 atoms) and 16 value words.
constexpr int32_t KEPT_VALUES_PER_NODE = 16;
struct KeptValuesNode {
  uint8_t types[KEPT_VALUES_PER_NODE];
  intptr_t values[KEPT_VALUES_PER_NODE];
};
constexpr int32_t KEPT_TEXT = 1;
constexpr int32_t KEPT_ATOM = 2;
constexpr int32_t KEPT_URL = 3;

// A data observer: an element of the document waiting for a record's data.
struct DataObserverNode {
  void* observer;
  ArenaHandle record;
};

struct DocItemStore {
  Tree tree;                      // every record of the store
  int32_t treeReady;              // 1 while the tree's arena exists
  SubresourceManager* manager;
  FrameRecord* frame;
  int32_t flags;                  // ITEM_STORE_*
  int32_t sheetFlags;             // the style-sheet entries' word
  ArenaHandle lists[ITEM_LIST_COUNT];
  ArenaHandle currentForm;
  uint32_t refreshStart;          // tick the refresh count-down began
  int32_t refreshDelay;           // ms, -1 none
  Atom refreshUrl;                // one reference, or 0
  DocModuleSlot moduleSlot;
  InitiatorInfo initiator;
  ArenaHandle defaultFont;
  intptr_t defaultHostFont;
  int32_t stepWord;               // cleared on every step
  // The style-sheet parser with its rule store and the document context it reads (sheet_entries.h),
  // made when the store opens; 1 when the last style-sheet step ended on its time budget.
  struct CssParser* sheetParser;
  void* styleDoc;
  int32_t sheetsBudgetSpent;
  // The media types the sheets were chosen and parsed for (the frame's media when the parser was
  // made, Sub_CheckMediaChange after a change).
  uint32_t mediaInUse;
  // The document's image resources and items (layout/image_resources.h, frame_images.h), made
  // with the first image; null without images.
  struct ImageStoreState* imageState;
  // The document's forms and controls (paint/forms/form_model.h), made when the store opens.
  struct FormStore* forms;
};

// The query of Sub_FindResource.
struct SubresQuery {
  int32_t mode;   // 0 kind and URL, 1 URL with a load of the kind, 2 images with the URL, 3 sharing walk
  int32_t kind;
  Atom url;
  intptr_t choice[2];  // mode 2: the record's choice word picks one, which must be non-zero
};

// ---- The store ----------------------------------------------------------------------------------
void Sub_InitStore(DocItemStore* store, SubresourceManager* manager, FrameRecord* frame);
int32_t Sub_OpenStore(DocItemStore* store, int32_t keep);
void Sub_ResetStore(DocItemStore* store, int32_t keep);
int32_t Sub_StepDocument(DocItemStore* store, int32_t light);
DocModuleSlot* Sub_GetHandlerEntry(DocItemStore* store, intptr_t moduleId, int32_t create);
int32_t Sub_StepModuleSlots(DocItemStore* store, intptr_t word);
void Sub_SetStoreInitiator(DocItemStore* store, const InitiatorInfo* initiator);
void Sub_StartRefresh(DocItemStore* store);
// Arms the refresh: the target (referenced) and the delay, not yet counting down.
void Sub_SetRefresh(DocItemStore* store, Atom url, int32_t delay);
void Sub_StopDocument(DocItemStore* store, int32_t reason);
// 1 while the store is open and not stopped.
int32_t Sub_StoreOpen(const DocItemStore* store);

// ---- Records ------------------------------------------------------------------------------------
int32_t Sub_RequestResource(DocItemStore* store, Atom url, int32_t mimeHint, ArenaHandle* outRecord);
// The script, readiness and completion calls of a store. Markup's tree builder asks them of a frame
// (Sub_LoadScript, Sub_ResourceReady, Sub_IsResourceComplete of markup/html/html_builder_services.h);
// these are their answers for the frame's store.
int32_t Sub_StoreLoadScript(DocItemStore* store, Atom url, ArenaHandle* outRecord);
// The table of those calls over a frame's store that the browser installs for markup's builder
// (markup/html/subresource_hooks.h); the builder names a script by its record handle.
const struct DocSubresourceHooks* Sub_BuilderHooks();
// The document handler's sheet lists over a frame's store (style/html_doc_link_sheets.h), installed
// with the frame's presentation.
const struct HdocSheetOps* Sub_HandlerSheetOps();
int32_t Sub_RequestObjectData(DocItemStore* store, const char* text, int32_t length, Atom base,
                              ArenaHandle* outRecord);
int32_t Sub_FindOrCreateResource(DocItemStore* store, LoadRequest* request, int32_t kind, int32_t mimeCode,
                                 int32_t mode, ArenaHandle* outRecord);
// The refusal of local sources to network pages: a "file:" or widget-scheme URL asked for by a
// frame whose document came over http or https is refused as mixed content is: -8 with one
// notification to the host (-6 when it cannot be posted); 0 for every other pair.
int32_t Sub_VetLocalSource(FrameRecord* frame, Atom url);
int32_t Sub_OpenResourceLoad(DocItemStore* store, LoadRequest* request, int32_t kind, int32_t mimeCode,
                             ArenaHandle record);
int32_t Sub_NewResource(DocItemStore* store, int32_t kind, Atom url, LoadHandle* load, int32_t flags,
                        ArenaHandle* outRecord);
ArenaHandle Sub_FindResource(DocItemStore* store, ArenaHandle start, const SubresQuery* query);
ArenaHandle Sub_FindResourceByUrl(DocItemStore* store, int32_t kind, Atom url, int32_t requireLoad);
int32_t Sub_ShareResourceLoad(DocItemStore* store, ArenaHandle record);
typedef int32_t (*SubForEachFn)(ArenaHandle handle, SubresourceItem* record, void* context, int32_t payloadOffset);
ArenaHandle Sub_ForEachResource(DocItemStore* store, ArenaHandle start, SubForEachFn function, void* context);
// The record's payload (unpinned), or null.
SubresourceItem* Sub_GetResource(DocItemStore* store, ArenaHandle record);
int32_t Sub_GetResourceKind(DocItemStore* store, ArenaHandle record, SubresourceItem* item);
int32_t Sub_SetResourceKind(DocItemStore* store, ArenaHandle record, SubresourceItem* item, int32_t kind);
int32_t Sub_StoreResourceComplete(DocItemStore* store, ArenaHandle record);
int32_t Sub_ResourceReadyRecord(DocItemStore* store, ArenaHandle record, int32_t* mimeOut, int32_t* changedOut);
void Sub_CloseResourceLoad(DocItemStore* store, ArenaHandle record, SubresourceItem* item);
void Sub_ReleaseResourceEx(DocItemStore* store, ArenaHandle record, SubresourceItem* item);
void Sub_ReleaseResource(DocItemStore* store, ArenaHandle record);
void Sub_ReleaseResources(DocItemStore* store, int32_t keep);
void Sub_StopLoads(DocItemStore* store, int32_t kindMask);
int32_t Sub_ResourcesSettled(DocItemStore* store);
void Sub_FreeUnusedScripts(DocItemStore* store);
void Sub_CollectLoads(DocItemStore* store, WindowProgress* progress);
ArenaHandle Sub_AddDataObserver(DocItemStore* store, void* observer, ArenaHandle record);
void Sub_FreeDataObserver(DocItemStore* store, ArenaHandle node);
int32_t Sub_NotifyDataObservers(DocItemStore* store, ArenaHandle record);
int32_t Sub_KeepValue(DocItemStore* store, int32_t type, intptr_t value);
Atom Sub_KeepAtom(DocItemStore* store, const char* bytes, int32_t length);
int32_t Sub_KeepResolvedUrl(DocItemStore* store, const char* text, int32_t length, Atom base, Atom* outUrl);

// ---- Embedded object items (item_store_objects.cpp) ----
// One item per embedded object element of the document, in the store's object list; the plug-in
// layer keeps its words here. The items go with the store's lists when the document closes.
struct EmbeddedObjectItem {
  intptr_t instance;    // the plug-in instance shown for the element, 0 none
  ArenaHandle element;  // the object or embed element
  int32_t flags;        // the plug-in layer's
  intptr_t word;        // the plug-in layer's
};
// A new item for the element at the end of the list, or 0 when memory runs out or the store has
// no lists.
ArenaHandle Sub_AddEmbeddedItem(DocItemStore* store, ArenaHandle element);
// The item's payload (unpinned), or null for a handle that is not an item of the list.
EmbeddedObjectItem* Sub_EmbeddedItem(DocItemStore* store, ArenaHandle item);
// Frees the item and the form control the forms hold for its element, clearing the store's
// current-form word when it named that control. A handle not in the list is left alone.
void Sub_RemoveEmbeddedItem(DocItemStore* store, ArenaHandle item);
