// The sub-resource manager: the browser-wide side of the documents' sub-resources. One lives in every
// BrowserInstance. It keeps what all documents share: the pixel format table and the display format
// map that images are decoded for, the image decoders by MIME code, the style defaults, the option
// bits, the hook table that the per-document item stores (browser/item_store.h) and other
// subsystems call, the image placeholder text, the three built-in images, and the one document
// extension module, which keeps a state of its own in every document and is stepped with the
// browser.
//
// Built once by Brw_Init (Sub_InitManager, then the decoders and the module); Brw_Destroy shuts the
// modules down before anything else and frees the manager near its end. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "graphics/decoder_registry.h"
#include "graphics/image_object.h"
#include "graphics/pixel_format.h"
#include "layout/image_resources.h"
#include "net/load_records.h"
#include "style/css_parser.h"

struct DocConfig;
struct DocItemStore;
struct FrameRecord;
struct PluginManager;
struct StyleStore;

// ---- Sub-resource records -----------------------------------------------------------------------
// The head that every sub-resource record of an item store begins with. The rest of a record's
// payload belongs to the user of its kind (see item_store.h for the kinds and their sizes).
struct SubresourceItem {
  int16_t allocatedKind;  // the kind the payload was sized for
  int16_t kind;           // the current kind, -1 when no user claims the record
  Atom url;               // one reference, or 0
  LoadHandle* load;       // 0 none
  int32_t marks;          // SUBRES_* record flags
  int32_t word;           // kept for the kind's owner, 0 at first
};

// Record flags.
constexpr int32_t SUBRES_REPORTED = 0x01;     // completion reported to the frame's load progress
constexpr int32_t SUBRES_LEFT_OUT = 0x04;     // left out of the document's load progress
constexpr int32_t SUBRES_WAIT_HOST = 0x08;    // waiting for a host decision
constexpr int32_t SUBRES_WAIT_SHARE = 0x10;   // waiting to share another record's load
constexpr int32_t SUBRES_UNUSED = 0x20;       // a script record nothing uses any more
constexpr int32_t SUBRES_NOT_OPENED = 0x40;   // load not opened yet
constexpr int32_t SUBRES_OBSERVED = 0x80;     // data observers wait for this record

// ---- Hooks --------------------------------------------------------------------------------------
// (frame, resource URL, document URL) -> 1 allows, -1 out of memory, anything else refuses.
typedef int32_t (*SubMixedContentHook)(FrameRecord* frame, Atom resourceUrl, Atom documentUrl);
// Replaces Req_Open for resource loads: (store, request, kind, MIME code, record, out handle) -> 0
// or an error; a hook that asks the host first leaves the handle empty and marks the record.
typedef int32_t (*SubLoadHook)(DocItemStore* store, LoadRequest* request, int32_t resourceKind, intptr_t word,
                               SubresourceItem* item, LoadHandle** outHandle);
// (item store, word, record, out text, out charset) -> 1.
typedef int32_t (*SubPlaceholderHook)(DocItemStore* store, intptr_t word, const intptr_t* record, const char** outText,
                                      int32_t* outCharset);
typedef int32_t (*SubItemLoadHook)(DocItemStore* store, void* item);
typedef int32_t (*SubClassifyHook)(struct SubresourceManager* manager, const intptr_t* record, intptr_t* out1,
                                   intptr_t* out2, intptr_t* out3);
typedef int32_t (*SubStyleEqualHook)(ArenaHandle* first, ArenaHandle* second, StyleStore* store);
// (item store, budget in ms, parsed out, settings) -> 0 done, -2 more to do, or an error.
typedef int32_t (*SubSheetStepHook)(DocItemStore* store, int32_t budget, int32_t* parsed, void* settings);
typedef void (*SubGenericHook)(void* context);

// The hook table in its fixed order; an empty slot means that its reader takes its own path.
struct SubresourceHooks {
  SubMixedContentHook mixedContent;   // 1
  SubItemLoadHook itemLoad0;          // 2 layout items of kind 0
  SubItemLoadHook itemLoad1;          // 3 layout items of kind 1
  SubPlaceholderHook placeholder;     // 4
  SubGenericHook item;                // 5
  SubGenericHook element[2];          // 6, 7
  SubGenericHook scriptBinding;       // 8
  SubLoadHook loadOpen;               // 9
  SubGenericHook elementWork;         // 10
  intptr_t elementWorkContext;        // 11
  SubClassifyHook classify;           // 12
};

// ---- The document extension module ---------------------------------------------------------------
// The room a module has in every document.
constexpr int32_t DOC_MODULE_STATE_BYTES = 256;
struct DocModule;
// A document's slot of the module, in its item store.
struct DocModuleSlot {
  DocModule* module;
  int32_t created;  // non-zero once createDocState accepted
  alignas(8) uint8_t state[DOC_MODULE_STATE_BYTES];
};
// The module's operations; an empty operation answers as a module that does nothing would.
struct DocModuleOps {
  int32_t (*attach)(DocModule* module, PluginManager* plugins, PluginManager* plugins2, int32_t index);
  int32_t (*chain)(DocModule* module, intptr_t first, intptr_t second, intptr_t state);
  void (*shutdown)(DocModule* module);
  void (*release)(DocModule* module);
  void (*frameEvent)(DocModule* module, FrameRecord* frame, int32_t flag, intptr_t state);
  int32_t (*query)(DocModule* module, intptr_t first, intptr_t second, intptr_t* answer);
  void (*notify)(DocModule* module, void* record, intptr_t first, intptr_t second);
  int32_t (*step)(DocModule* module, intptr_t word);
  int32_t (*nextDelay)(DocModule* module);
  int32_t (*createDocState)(DocModuleSlot* slot, void* documentTree, void* documentRecord, FrameRecord* frame);
  int32_t (*docStep)(DocModuleSlot* slot, intptr_t word, intptr_t zero);
  void (*freeDocState)(DocModuleSlot* slot);
};
// A module object begins with its operations.
struct DocModule {
  const DocModuleOps* ops;
};

// ---- The manager --------------------------------------------------------------------------------
constexpr int32_t SUB_BUILTIN_IMAGES = 3;
constexpr int32_t SUB_TEXT_OPTIONS = 8;
constexpr int32_t SUB_VIEWER_WORDS = 7;
constexpr int32_t SUB_VIEWER_ONES = 5;
constexpr int32_t SUB_NO_BUDGET = 0x7fffffff;

// Option bits.
constexpr uint32_t SUB_OPT_NO_REFRESH = 0x01;  // new documents start with automatic refresh disabled
constexpr uint32_t SUB_OPT_SECOND = 0x02;      // read by history capture, forms and element styles
constexpr uint32_t SUB_OPT_FOCUSABLE_PLUGINS = 0x40;  // plug-in boxes take the focus and its outline
constexpr uint32_t SUB_OPT_DEFAULT = SUB_OPT_FOCUSABLE_PLUGINS;  // the word at start

struct SubresourceManager {
  PixelFormatTable pixelFormats;
  ImageFormatMap formatMap;
  DecoderRegistry decoders;          // the image decoders by MIME code (browser/decoder_registry.cpp)
  CssSettings css;                   // the style defaults every style-sheet parser points to
  DocConfig* config;                 // the browser's document configuration context
  int32_t viewer[SUB_VIEWER_WORDS];  // viewer settings read by layout and painting: -1 -1 0 0 -1 -1 -1
  int32_t decodeBudget;              // per-step decoding budget in ms (SUB_NO_BUDGET)
  int32_t decodingCounts[2];         // image records in two decoding states (layout's)
  int32_t viewerOnes[SUB_VIEWER_ONES];
  uint32_t options;                  // SUB_OPT_*
  MemHandle builtinImages[SUB_BUILTIN_IMAGES];
  SubresourceHooks hooks;
  int32_t moduleCount;               // 0 or 1
  DocModule* module;
  intptr_t moduleEnabled;            // non-zero when enabled; the module's state word
  SubStyleEqualHook styleEqual;      // 16
  intptr_t styleContextWord;         // 17, handed to each document's style context
  SubGenericHook formControl[2];     // 18, 19
  SubSheetStepHook sheetStep;        // 20
  SubGenericHook frameScript;        // 21
  MemHandle placeholderCache;        // 22, a copy of the placeholder text once used
  const char* placeholderText;       // 23, not owned
  int32_t placeholderCharset;        // 24, -1 without text
  // What the browser hands on to the module, kept by the manager: the preference value and the
  // document text options 1 to 7 (string handles the manager owns; option 0, the user agent, is an
  // atom the module references itself when it keeps it).
  intptr_t preferenceValue;
  MemHandle textOptions[SUB_TEXT_OPTIONS];
  // The image settings layout reads for every document (frame_images.h): the display formats
  // above, no limits.
  ImageSettings imageSettings;
};

// The style defaults take the property-name hook that Brw_Init gives (null: the parser's own lookup).
void Sub_InitManager(SubresourceManager* manager, DocConfig* config, CssPropertyHook propertyHook);
void Sub_FreeManager(SubresourceManager* manager);
// The engine preference value for sub-resources, kept for the module.
void Sub_SetPreferenceValue(SubresourceManager* manager, intptr_t value);
// Sets or clears option bit 0x01 or 0x02 (the preference push); other bits are left alone.
void Sub_SetOption(SubresourceManager* manager, uint32_t bit, int32_t on);

// The extension module.
int32_t Sub_RegisterModule(SubresourceManager* manager, DocModule* module, PluginManager* plugins);
void Sub_EnableModule(SubresourceManager* manager, DocModule* module, int32_t flag);
int32_t Sub_StepModules(SubresourceManager* manager, intptr_t word);
int32_t Sub_ModulesNextDelay(SubresourceManager* manager);
void Sub_ModulesFrameEvent(SubresourceManager* manager, FrameRecord* frame, int32_t flag);
int32_t Sub_ModulesQuery(SubresourceManager* manager, intptr_t first, intptr_t second, intptr_t* answer);
void Sub_NotifyFrameChange(SubresourceManager* manager, FrameRecord* frame, void* record, intptr_t first,
                           intptr_t second);
// Hands a text option to the module (option 0 the user-agent atom, 1 to 7 owned string handles
// that the manager keeps).
void Sub_ModulesChain(SubresourceManager* manager, intptr_t option, intptr_t text);
void Sub_ShutdownModules(SubresourceManager* manager);

// Mixed content and placeholders.
void Sub_SetMixedContentCheck(SubresourceManager* manager, int32_t allowed);
int32_t Sub_CheckMixedContent(FrameRecord* frame, Atom resourceUrl, Atom documentUrl);
void Sub_EnablePlaceholders(SubresourceManager* manager, int32_t on);
void Sub_SetPlaceholderText(SubresourceManager* manager, const char* text, int32_t charset);
int32_t Sub_PlaceholderText(DocItemStore* store, intptr_t word, const intptr_t* record, const char** outText,
                            int32_t* outCharset);
int32_t Sub_ClassifyDefault(SubresourceManager* manager, const intptr_t* record, intptr_t* out1, intptr_t* out2,
                            intptr_t* out3);

// Reports a sub-resource record whose host decision came to its item store: records waiting to
// share its load get clones of it.
void Sub_ReportItem(DocItemStore* store, SubresourceItem* item);
