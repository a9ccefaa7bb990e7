// The browser instance: the engine's top-level object. The host supplies its storage, builds it
// with Brw_Init, drives it with Brw_Step, answers its requests and tears it down with Brw_Destroy.
// Every engine component is a member of the instance or hangs off one of them.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/tree.h"
#include "graphics/image_object.h"
#include "browser/navigator_plugins.h"
#include "browser/documents.h"
#include "browser/frames.h"
#include "browser/loading.h"
#include "browser/request_queue.h"
#include "browser/services/layout.h"
#include "browser/services/markup.h"
#include "browser/services/net.h"
#include "browser/services/paint.h"
#include "browser/services/raster.h"
#include "browser/services/script_host.h"
#include "browser/services/security.h"
#include "browser/services/shell.h"
#include "browser/services/style.h"
#include "script/js_runtime.h"

// Flag bits of the instance.
constexpr uint32_t BRW_IN_STEP = 0x1;
constexpr uint32_t BRW_REPORT_PROGRESS = 0x4;
constexpr uint32_t BRW_STEP_AGAIN = 0x10;
constexpr uint32_t BRW_SILENT_REDIRECTS = 0x20;
constexpr uint32_t BRW_DOC_START_OPTION = 0x40;

// Delays returned by the step functions.
constexpr int32_t BRW_IDLE = 0x7fffffff;
// The host's message loop paints the windows (and takes input without a time-out of its own) only
// at a moment when no step is due: a run of steps that each ask for the next at once (timers of no
// delay, a long script's slices, loads) gives it one by asking for BRW_HOST_TURN_MS instead, after
// BRW_BUSY_TURN_MS of them, or after BRW_BUSY_TURN_STEPS of them on a clock that has stood for the
// whole run (a held clock, or a host's own clock that moves only while it waits).
constexpr int32_t BRW_BUSY_TURN_STEPS = 256;
constexpr int32_t BRW_BUSY_TURN_MS = 50;
constexpr int32_t BRW_HOST_TURN_MS = 1;
// The tick of the last sleep count-down before the first one.
constexpr uint32_t BRW_NO_TICK = 0x80000000u;

constexpr int32_t BRW_RESERVE_SIZE = 28672;
constexpr int32_t BRW_VIEW_SLOTS = 3;
constexpr const char BRW_EXPIRED_PAGE[] = "<html><body>Content is expired.</body></html>";

// The two tables of a view slot.
struct ViewHostTables {
  const void* viewHostOps;
  const void* viewHostOps2;
};

// The host's approval of a fetch before it starts: non-zero starts it without asking.
typedef int32_t (*BrwLoadHookFn)(BrowserInstance* browser, FetchRecord* fetch, Atom url, int32_t method,
                                 PostBody* postBody, void* context);
typedef void (*BrwWakeFn)(void* context);

// An attachment record: the header that every attached record starts with.
typedef void (*BrwAttachReleaseFn)(void* payload);
struct BrwAttachment {
  const void* key;             // the address of a static byte owned by the attaching component
  BrwAttachReleaseFn release;  // called with the record's payload address, or null
};

// Event data: a reference-counted record whose children are entries.
typedef void (*BrwEventReleaseFn)(BrowserInstance* browser, intptr_t value, intptr_t extra);
struct BrwEventData {
  int32_t references;
};
struct BrwEventEntry {
  Atom name;
  intptr_t value;
  BrwEventReleaseFn release;
  intptr_t extra;
};

struct BrowserInstance {
  uint32_t flags;
  uint32_t flagsSpare;  // the word after the flags, cleared with them
  Tree arena;
  MimeRegistry mime;
  SchemeRegistry schemes;
  LoadManager loadManager;
  LoadTypingDriver loadTyping;  // the parse driver as the load manager types content with it
  FetchGlue fetchGlue;
  BuiltinLoaderOps builtinLoaders[3];  // data:, about: and file:
  LoadSourceOps memorySchemeOps;
  MultipartHandler multipart;
  LoadVariantHandler variantLoaders[3];  // document sets A and B, saved-response sets
  SslContext ssl;
  DocConfig docConfig;  // the shared configuration word comes first
  DocContext vocabText;
  DocKindHooks docObserver;  // the observer pair of frame documents
  ScriptHostTable scriptHost;
  JsRuntime scriptRuntime;  // the browser's script runtime, started by the script host's slot 0
  LoaderVariantState variants;
  CdataTemplate parseConfig;  // the converter template every parse session copies
  DocKindHandler htmlTreeBuilder;
  DocKindHandler plainTextHandler;
  DocKindHandler imageDocBuilder;
  DocKindHandler builderSet;
  DocKindBinding htmlDocumentKind;  // the HTML tree builder with the observer pair
  // The pool of document records that every frame's document set draws its further records from.
  DocumentPool docPool;
  DocumentRecord docRecords[DOC_POOL_RECORDS];
  // Milliseconds a builder may spend in one write (the content parser's budget preference); -1, no
  // limit, until the preferences are applied.
  int32_t contentParserBudget;
  // The navigation mode word every frame's item store takes when it is made (NAV_MODE_* of
  // markup/items/item_store.h); the focus movers read it as the browser's navigation flags.
  int32_t navigationMode;
  DocKindHooks viewerBinding;  // the observer pair of the builder set's viewer documents
  VocabRegistry vocabularies;
  MarkupScannerOps htmlScanner;
  MarkupScannerOps xmlScanner;
  WbxmlDecoderOps wbxmlDecoder;
  SaxParserClass saxParser;
  WbxmlSource wbxmlSource;
  HtmlDocHandler defaultDocHandler;
  HtmlDocHandler viewerDocHandler;  // the event document handler: the viewer documents' presentation
  SubresourceManager subresources;
  ViewSettings view;
  LayoutConfig layout;
  InputHooks inputHooks;
  BrowserDecoderRecords decoders;  // GIF (with the output buffer its decoders share), JPEG, PNG
  int32_t displayFormat;           // the pixel format id of the views' offscreen surfaces
  ImageDecoderOps mngDecoder;
  ImageDecoderOps wbmpDecoder;
  ImageDecoderOps bmpDecoder;
  ImageDecoderOps icoDecoder;
  WindowClass firstClass;
  FrameManager frames;
  HistorySettings history;
  VisitedStore visited;
  ViewHostTables viewHostTables[BRW_VIEW_SLOTS];
  int32_t windowCount;
  WindowClass secondClass;
  LoaderRecord loaderRecord;
  PluginManager plugins;
  NavRegistry navigator;  // the plug-in modules and MIME types script sees (navigator_plugins.h)
  HostContentList hostContent;
  HostRequestQueue requests;
  EnginePrefBlock prefs;
  MemHandle reserve;  // the memory reserve, or 0
  int32_t imageWork;  // 1 while an image is painted or a canvas is resized or painted
  ParseDriverSettings parseSettings;
  ContentHandlerRegistry contentHandlers;
  BrwWakeFn wakeCallback;
  void* wakeContext;
  ArenaHandle attachmentRoot;
  MemHandle expiredPage;
  ControlRegistry** controlRegistry;  // the host's word that holds the control registry
  BrwLoadHookFn loadHook;
  void* loadHookContext;
  intptr_t stepScratch;
  uint32_t lastSleepTick;
  // The run of steps that asked for the next at once: how many, and the tick of the first.
  int32_t busySteps;
  uint32_t busySince;
  WindowRecord* steppingWindow;
  // What documents outside frames (scripts' XML documents, request responses) take from the
  // instance: filled once by Brw_Init, read by every holder.
  DocStandaloneEnv standaloneEnv;
};

// Building and teardown.
int32_t Brw_Init(BrowserInstance* browser);
void Brw_Destroy(BrowserInstance* browser);
int32_t Brw_RecoverMemory(void* browser, int32_t size);

// Keyed attachments. Records start with a BrwAttachment header; size counts the whole record.
ArenaHandle Brw_Attach(BrowserInstance* browser, const void* record, int32_t size, ArenaHandle owner);
ArenaHandle Brw_FindAttachment(BrowserInstance* browser, const void* key, ArenaHandle owner);
void Brw_Detach(BrowserInstance* browser, ArenaHandle handle);
void Brw_DetachAll(BrowserInstance* browser, ArenaHandle owner);

// Event data.
ArenaHandle Brw_NewEventData(BrowserInstance* browser);
int32_t Brw_AddEventEntry(BrowserInstance* browser, ArenaHandle data, Atom name, intptr_t value,
                          BrwEventReleaseFn release, intptr_t extra);
void Brw_RetainEventData(BrowserInstance* browser, ArenaHandle handle);
void Brw_ReleaseEventData(BrowserInstance* browser, ArenaHandle handle);

// Host setters.
int32_t Brw_RegisterSchemeLoader(BrowserInstance* browser, int32_t schemeId, const LoadSourceOps* ops);
void Brw_SetViewHostTables(BrowserInstance* browser, int32_t slot, const void* viewHostOps, const void* viewHostOps2);
void Brw_SetLoadHook(BrowserInstance* browser, BrwLoadHookFn function, void* context);
int32_t Brw_SetUserAgent(BrowserInstance* browser, const char* text);
int32_t Brw_SetDocumentText(BrowserInstance* browser, int32_t option, const char* text);
void Brw_SetImageFormatWord(BrowserInstance* browser, int32_t index, int32_t value);
// Maps decoded formats 1 and 2 to format and alphaFormat; a format of 4 or 6 also maps to itself and
// becomes the display format and the JPEG record's output format. Brw_SetDisplayFormats (the
// decoders' name, graphics/decoder_registry.h) does the same.
void Brw_SetDisplayFormat(BrowserInstance* browser, int32_t format, int32_t alphaFormat);
int32_t Brw_LoadBuiltinImage(BrowserInstance* browser, int32_t slot, int32_t mimeCode, const uint8_t* data,
                             int32_t length);
int32_t Brw_InstallBuiltinImages(BrowserInstance* browser);
int32_t Brw_SetImageWork(BrowserInstance* browser, int32_t value);
int32_t Brw_TestDocStartOption(BrowserInstance* browser);
int32_t Brw_BlankWindow(BrowserInstance* browser, WindowRecord* window);

// The older names of two setters.
inline int32_t Brw_SetHostViewOps(BrowserInstance* browser, int32_t schemeId, const LoadSourceOps* ops) {
  return Brw_RegisterSchemeLoader(browser, schemeId, ops);
}
inline int32_t Brw_SetCurrentView(BrowserInstance* browser, int32_t value) { return Brw_SetImageWork(browser, value); }

// InitiatorInfo helpers.
void Brw_ClearInitiator(InitiatorInfo* info);
void Brw_CopyInitiator(InitiatorInfo* info, const InitiatorInfo* source);
void Brw_SetInitiator(InitiatorInfo* info, int32_t cause, int32_t detail, intptr_t scriptContext);

// Stepping.
int32_t Brw_Step(BrowserInstance* browser);
int32_t Brw_StepNetwork(BrowserInstance* browser, int32_t* pending);
int32_t Brw_StepWindows(BrowserInstance* browser, WindowClass* list);
int32_t Brw_StepWindow(BrowserInstance* browser, WindowRecord* window);
int32_t Brw_StepWindowDefault(BrowserInstance* browser, WindowRecord* window);
void Brw_Wake(BrowserInstance* browser);
// Work has come for one window from outside its own step (a script timer's run, a response's
// handler queued in its document): the window's sleep ends, so that a limited round robin that has
// passed it over steps it in its turn, and the engine steps again at once (within a step the step
// answers 0; outside one the host is woken).
void Brw_WakeWindow(BrowserInstance* browser, WindowRecord* window);
void Brw_SetWakeCallback(BrowserInstance* browser, BrwWakeFn function, void* context);
int32_t Brw_RefreshWindows(BrowserInstance* browser);
int32_t Brw_CountLoadingWindows(BrowserInstance* browser);
// The load manager's callback: nothing to do.
void Brw_NoOp(void* context);

// The two built-in images of the program.
extern const uint8_t BRW_BUILTIN_IMAGE_0[];
extern const int32_t BRW_BUILTIN_IMAGE_0_SIZE;
extern const uint8_t BRW_BUILTIN_IMAGE_1[];
extern const int32_t BRW_BUILTIN_IMAGE_1_SIZE;
