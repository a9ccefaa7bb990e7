// Frames and windows: the frame manager with its pool and limits, the frame records and their tree,
// keyed attachment sets, the window classes and window records with their settings block, and the
// frame and history operations that the step, the request queue and the instance call.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "browser/services/net.h"
#include "browser/frame_services.h"
#include "browser/frame_presentation.h"
#include "parse_driver/parse_driver.h"
#include "graphics/rect.h"
#include "paint/view/view_font_registry.h"

struct BrowserInstance;
struct WindowRecord;
struct FrameRecord;
struct FrameManager;
struct HistoryList;

// Frame flags.
constexpr int32_t FRAME_FREE_SLOT = 0x1;
constexpr int32_t FRAME_DOC_OPEN = 0x2;
constexpr int32_t FRAME_FRAMESET_HOLDER = 0x4;
constexpr int32_t FRAME_NESTED_FRAMESET = 0x8;
constexpr int32_t FRAME_INLINE = 0x10;
constexpr int32_t FRAME_HAS_INLINE_CHILDREN = 0x20;
constexpr int32_t FRAME_ELEMENT_OWNED = 0x40;
constexpr int32_t FRAME_LOAD_REPORTED = 0x80;
constexpr int32_t FRAME_DOCS_FINISHED = 0x100;
constexpr int32_t FRAME_DOC_COMPLETE = 0x200;
constexpr int32_t FRAME_UNLOAD_SENT = 0x400;
constexpr int32_t FRAME_UNLOAD_DONE = 0x800;
constexpr int32_t FRAME_KEEP_SUBTREE = 0x1000;
constexpr int32_t FRAME_IN_STEP = 0x2000;  // also marks the refresh-only pass
constexpr int32_t FRAME_SCRIPTS_OFF = 0x4000;
constexpr int32_t FRAME_ASK_BEFORE_XHR = 0x40000;  // the host is asked before an XMLHttpRequest is sent
constexpr int32_t FRAME_HISTORY_SEEN = 0x100000;
constexpr int32_t FRAME_RELOAD_MARK = 0x400000;
constexpr int32_t FRAME_HIDDEN = 0x800000;
constexpr int32_t FRAME_RESTORE_PARSE = 0x1000000;
constexpr int32_t FRAME_NO_CAPTION = 0x2000000;
constexpr int32_t FRAME_FRAMESET_LAID_OUT = 0x4000000;
constexpr int32_t FRAME_FRAMESET_CELL = 0x8000000;
constexpr int32_t FRAME_HAS_VIEW_KEY = 0x10000000;
constexpr int32_t FRAME_INLINE_PLAIN = 0x20000000;
constexpr int32_t FRAME_FRAMESET_FILLER = 0x40000000;
constexpr int32_t FRAME_NOTIFY_PENDING = static_cast<int32_t>(0x80000000u);

// Script-permission word answers.
constexpr int32_t FRAME_SCRIPTS_ALLOWED = 0x2;
constexpr int32_t FRAME_SCRIPTS_REFUSED = 0x4;

// Sub-resource permission bits of a frame (resource kinds 0 to 4 ask the host when set).
constexpr int32_t FRAME_ASK_IMAGES = 0x1;

// The frame limits.
constexpr int32_t FRM_BROWSER_FRAME_LIMIT = 64;
constexpr int32_t WIN_FRAME_LIMIT = 32;
constexpr int32_t WIN_DEPTH_LIMIT = 8;
constexpr int32_t FRM_POOL_SIZE = 4;
constexpr int32_t FRM_DEFAULT_SHEET_POLICY = 195;

// A window's display settings: 30 value words, copied into each frame.
constexpr int32_t WIN_SETTINGS_WORDS = 30;
struct WindowSettings {
  int32_t words[WIN_SETTINGS_WORDS];
};
// Settings word indexes that the engine reads.
constexpr int32_t SET_FLAGS = 0;
constexpr int32_t SET_FLAGS2 = 1;
constexpr int32_t SET_ZOOM = 2;
constexpr int32_t SET_ZOOM2 = 3;
constexpr int32_t SET_MEDIA_TYPE = 5;
constexpr int32_t SET_MEDIA_MASK = 6;
constexpr int32_t SET_LAYOUT_MODE = 7;
constexpr int32_t SET_IMAGE_MARGIN = 12;
constexpr int32_t SET_REPAINT_MARGIN = 13;
constexpr int32_t SET_IMAGE_MODE = 14;
constexpr int32_t SET_DERIVED = 17;
constexpr int32_t SET_MIN_FONT = 24;
constexpr int32_t SET_MAX_FONT = 25;
// The flag word's bits that are layout's zoom flags: 1 and 2 scale by the zoom factors, 4 fits
// boxes into the available width.
constexpr uint32_t SETTINGS_ZOOM_FLAGS = 0x7;

// Keyed attachment records of a frame: this header, then the payload. Flag bit 0 marks a record
// that travels with history entries. The header starts like BrwAttachment (key, release).
typedef void (*FrmAttachReleaseFn)(void* payload);
typedef int32_t (*FrmAttachCloneFn)(const void* source, void* destination);
constexpr uint16_t FRM_ATTACH_HISTORY = 0x1;
struct FrameAttachment {
  const void* key;
  FrmAttachReleaseFn release;
  uint16_t flags;
  uint16_t size;  // the whole record in bytes, header included
  FrmAttachCloneFn clone;
};

// The frame manager's optional hooks; an empty slot means the default behaviour.
typedef void* (*FrmAllocHook)(int32_t size, void* slotAddress, int32_t slotIndex);
typedef void (*FrmReleaseHook)(FrameRecord* frame);
typedef void (*FrmNotifyHook)(FrameRecord* frame, int32_t code, int32_t flags);

// The two settings callbacks a committed load may bring with it; either may be empty.
struct FrameLoadHooks {
  void (*beforeSettings)(FrameRecord* frame);
  void (*afterSettings)(FrameRecord* frame);
};

struct FrameRecord {
  FrameManager* manager;
  int32_t flags;
  uint32_t options;  // FRAME_OPTION_*: what the frame's owner asks of it
  WindowSettings settings;
  LoadHandle* currentLoad;
  int32_t currentLoadState;
  InitiatorInfo currentInitiator;
  const FrameLoadHooks* loadHooks;  // the current load's, 0 none
  int32_t savedFlags;
  LoadHandle* pendingLoad;
  int32_t pendingLoadState;
  const FrameLoadHooks* pendingLoadHooks;
  InitiatorInfo pendingInitiator;
  FrameRecord* parent;
  FrameRecord* firstChild;
  FrameRecord* nextSibling;
  int32_t depth;
  void* elementNode;  // the frame or iframe element in the parent's document, or null
  FrameItem* elementItem;  // its record in the parent's item store; null when unbound
  DocumentSet docSet;  // markup's set of the frame's documents; its owner is this frame
  FrameRecord* itemStoreFrame;  // the back-pointer before the item store
  DocItemStore* itemStore;      // the item store record below
  FrameItemStore itemStoreRecord;
  void* contentObserver;  // the presentation's observer while it shows the current document
  FramePresentation presentation;
  ViewRecord view;
  WindowRecord* window;
  intptr_t hostViewKey;
  struct FrameEventStore* eventStore;  // the DOM event queue of the page (frame_events.h), or null
  intptr_t hostViewContext;
  void* focusedNode;
  void* previousFocusedNode;
  intptr_t scratch[2];
  int32_t busyCount;
  MemHandle caption;
  Atom name;
  Atom baseTarget;
  int32_t childIndex;
  Atom preferredTitle;
  Atom selectedTitle;
  int32_t loadPolicy;
  int32_t finishFlags;
  int32_t refreshMode;
  int32_t finishTick;
  int32_t refreshDelay;
  Atom refreshUrl;  // where a pending refresh goes (one reference), or 0
  void* pendingFocusItem;
  ArenaHandle pendingAttachments;
  ArenaHandle currentAttachments;
  intptr_t navigationId;
  // Words the step and the queue keep per frame.
  int32_t paintNesting;
  int32_t scriptPermission;
  // The document script glue's pending script request for this frame (0 none) and its state (1
  // while it waits for an answer); a script element of the document waits while it is pending.
  intptr_t scriptRequest;
  int32_t scriptRequestState;
  int32_t subresourcePermissions;  // bits by resource kind: 0x1, 0x8, 0x2, 0x4, 0x10
  // What the frame drawing calls (graphics/frame_view.h) keep per frame: the client rect
  // {0, 0, width, height} of the view and the effective clip every drawing call clips against.
  // FRAME_PAINT_OPEN (0x200000) of the flags word is theirs too.
  Rect clientRect;
  Rect effectiveClip;
  // The frame and frameset records of the frame's document (frame_record_ops.cpp), or null.
  struct FrameElementTable* elementRecords;
};

// The browser's frame manager: its hook slots, limits and the pool of four records.
struct FrameManager {
  BrowserInstance* browser;
  int32_t frameLimit;
  FrmAllocHook allocHook;
  FrmReleaseHook releaseHook;
  void (*docClosingHook)(FrameRecord* frame, int32_t mode);
  void (*afterSettingsHook)(FrameRecord* frame);
  void (*beforeSettingsHook)(FrameRecord* frame);
  void* spare7;
  FrmNotifyHook notifyHook;
  int32_t (*beforeNavigateHook)(FrameRecord* frame, LoadRequest* request);
  void (*stopLoadHook)(FrameRecord* frame, int32_t reason, int32_t extra);
  int32_t (*openLoadHook)(FrameRecord* frame, LoadRequest* request, LoadHandle** out);
  void* spare12;
  void (*positionHook)(FrameRecord* frame, void* rect);
  LoadManager* loadManager;
  DocumentPool* docPool;  // the browser's pool of document records, for every frame's set
  void* subresources;
  intptr_t viewParam;
  intptr_t extra;
  FrameRecord* pool;
  int32_t sheetPolicy;
  int32_t frameCount;  // frames of the whole browser
  FrameRecord poolRecords[FRM_POOL_SIZE];  // the pool's storage, inline in the instance
};

// The manager. pool holds FRM_POOL_SIZE records.
int32_t Frm_InitManager(FrameManager* manager, BrowserInstance* browser, FrameRecord* pool, LoadManager* loadManager,
                        DocumentPool* docPool, intptr_t viewParam, intptr_t extra);

// Creation and destruction. Frm_Create and Frm_CreateInline give null on failure.
FrameRecord* Frm_Create(FrameManager* manager, WindowRecord* window, FrameRecord* parent, intptr_t hostViewContext);
int32_t Frm_Destroy(FrameRecord* frame);
int32_t Frm_CanCreate(FrameRecord* frame, int32_t count);
// 0, -1 (a limit or the host refused; the host was notified) or -6 (out of memory).
int32_t Frm_CreateChild(FrameRecord* parent, int32_t withoutKey, FrameRecord** child);
FrameRecord* Frm_CreateInline(FrameRecord* parent, intptr_t elementWord, intptr_t hostViewContext);
FrameRecord* Frm_ReuseKeptChild(FrameRecord* parent, FrameItem* item);
int32_t Frm_BuildFrameset(FrameRecord* frame, FrameItem* framesetItem);
void Frm_RemoveElementFrames(FrameRecord* frame);

// The document handler's frame and frameset records over the frame's child frames
// (frame_record_ops.cpp). Records are 32-bit handles into a table of the frame that holds the
// document; an iframe's record gets its inline child frame and load when the load walk files it.
// The child frame that serves a frameset's frame record: a kept hidden child of the frame, or null.
FrameRecord* Frm_CreateChildFrame(FrameRecord* frame, ArenaHandle record);
// A new child frame for the record, not placed in a grid yet: 0 with *child, -6 out of memory,
// -1 refused (limits, host).
int32_t Frm_AttachChildFrame(FrameRecord* frame, ArenaHandle record, int32_t frameset, FrameRecord** child);
// Places the frameset record's child frames and fillers in its grid: 0, or -6.
int32_t Frm_LayoutFramesetGrid(FrameRecord* frame, ArenaHandle record);
// Every child frame that no laid-out grid placed leaves its record; one made for it goes.
void Frm_ReleaseChildFrames(FrameRecord* frame);
// Frees the frame's records; with dropFrames the child frames made for them go too (the document
// went), without it they are not touched (the frame's subtree is being torn down).
void Frm_FreeElementRecords(FrameRecord* frame, int32_t dropFrames);
// A frame that goes leaves the records of its parent: no item's frame word names it any more, and
// it is bound to no item.
void Frm_UnbindElementFrame(FrameRecord* frame);
// The painter's record of an embedded frame's item (the record's handle): 1 with the child frame
// when it can be shown in the box (it has a view of its own) and the item's flags word, 0 for
// a record that is not an inline frame's.
int32_t Frm_ReplacedFrameItem(FrameRecord* frame, ArenaHandle record, ViewReplacedItem* out);
// After the frame's layout: each inline child frame's view takes the content size of its
// element's laid-out box (percentages, em and auto sizes resolved), and the child's document is
// laid out again at the new size when it changed.
void Frm_SizeInlineFrames(FrameRecord* frame);
// The width and height that the element of an inline child frame declares in pixels (-1 each
// where it declares none, or for a frame that is no element's): 1 when the frame is an element's.
int32_t Frm_DeclaredFrameSize(FrameRecord* child, int32_t* width, int32_t* height);
// The font records of frames' documents go into their window's font registry (once per program).
void Frm_InstallFontRegistry();
// The canvas contexts of frames' documents reach their frame and item store (once per program).
void Frm_InstallCanvasHost();
// Installs the records' table in the document handler and the embedded frames' box services in
// layout.
void Frm_InstallFrameRecordOps();
int32_t Frm_ClearFramesetCells(FrameRecord* frame);
void Frm_ClearWindowRefs(FrameRecord* frame);
// The host view's frameset operations run through the browser's chained words (NAV_WORD_FRAMESET_*,
// where key navigation watches framesets come and go); these are the first links of those chains.
// Building takes a FramesetViewRequest: the parsed grid and each cell's view key and context.
struct FramesetSpec;
struct FramesetViewRequest {
  const FramesetSpec* spec;
  const intptr_t* keys;
  const intptr_t* contexts;
};
intptr_t Frm_HostBuildFrameset(BrowserInstance* browser, FrameRecord* holder, intptr_t request);
intptr_t Frm_HostRemoveFrameset(BrowserInstance* browser, FrameRecord* holder, intptr_t unused);
intptr_t Frm_HostShowFrameAlone(BrowserInstance* browser, FrameRecord* frame, intptr_t showing);
// Runs one of the three through its chained word (word NAV_WORD_FRAMESET_BUILT, _REMOVED or
// FRAME_SHOWN_ALONE); the host's answer.
intptr_t Frm_RunFramesetOp(FrameRecord* frame, int32_t word, intptr_t argument);

// The tree. The walker yields every frame of a subtree twice, entering and leaving.
struct FrameWalker {
  FrameRecord* current;
  int32_t entering;
  int32_t started;
  FrameRecord* root;
};
void Frm_WalkBegin(FrameWalker* walker, FrameRecord* root);
// Skips the subtree of the frame just entered.
void Frm_WalkReset(FrameWalker* walker);
// 1 and the frame (with *entering and *depthChange) while the walk goes on; 0 at its end.
int32_t Frm_WalkNext(FrameWalker* walker, FrameRecord** frame, int32_t* entering, int32_t skipHidden,
                     int32_t* depthChange);
// The frame after `frame` in a depth-first walk of the tree under `top` (frames entered), or null.
inline FrameRecord* Frm_NextInTree(FrameRecord* top, FrameRecord* frame) {
  if (frame->firstChild != nullptr) return frame->firstChild;
  while (frame != nullptr && frame != top) {
    if (frame->nextSibling != nullptr) return frame->nextSibling;
    frame = frame->parent;
  }
  return nullptr;
}
int32_t Frm_IsAncestorOrSelf(FrameRecord* frame, FrameRecord* other);
FrameRecord* Frm_Unlink(FrameRecord* frame, int32_t mode);
void Frm_UpdateDepth(FrameRecord* frame);
int32_t Frm_CanActivate(FrameRecord* frame);

// Attachments.
int32_t Frm_InitAttachmentHeader(FrameAttachment* record, const void* key, FrmAttachReleaseFn release, int32_t size,
                                 FrmAttachCloneFn clone);
ArenaHandle Frm_AttachData(FrameRecord* frame, const FrameAttachment* record, int32_t pending);
ArenaHandle Frm_CopyAttachments(FrameRecord* frame, ArenaHandle set, int32_t historyOnly);
void Frm_MoveAttachments(FrameRecord* frame, ArenaHandle from, ArenaHandle to, int32_t replace);
ArenaHandle Frm_SaveAttachments(FrameRecord* frame);
int32_t Frm_RestoreAttachments(FrameRecord* frame, ArenaHandle saved);
// Releases every record of a set and frees the set's node.
void Frm_FreeAttachmentSet(FrameRecord* frame, ArenaHandle set);

// Services.
int32_t Frm_ScaleByZoom(FrameRecord* frame, int32_t length);
int32_t Frm_UnscaleByZoom(FrameRecord* frame, int32_t length);
int32_t Frm_ScaleBySecondZoom(FrameRecord* frame, int32_t length);
int32_t Frm_UnscaleBySecondZoom(FrameRecord* frame, int32_t length);
Atom Frm_GetDocUrl(FrameRecord* frame);
int32_t Frm_GetLoadKind(FrameRecord* frame);
int32_t Frm_GetLoadFlags(FrameRecord* frame);
void* Frm_GetFocusedNode(FrameRecord* frame);
// The document's charset: which 0 the charset in use, 1 its alternative (the override's) or the
// output charset chosen for the parse session; -1 without a document or for another `which`.
int32_t Frm_GetCharset(FrameRecord* frame, int32_t which);
// 2 without an open document; else 1 (document flag 0x100), 3 (0x200) or 2.
int32_t Frm_GetDocMode(FrameRecord* frame);
// Sets (on) or clears the changed flag 0x20000 of the frame's item while the parent's store runs.
constexpr int32_t FRAME_ITEM_CHANGED = 0x20000;
void Frm_MarkItemChanged(FrameRecord* frame, int32_t on);
// Over the frame's frame items (its records of frame and iframe elements): each changed inline
// frame's view takes the laid-out size of its element's box again, when withinNode (a box of the
// frame's layout, such as a reused wrapper) is null or holds that box; a changed item whose element
// has no box is invalidated. Clears every changed mark.
void Sub_UpdateImageBoxes(FrameRecord* frame, void* withinNode);
// The inline frame's fixed left and top offsets in its parent, each -1 when not fixed.
void Frm_GetInlineOrigin(FrameRecord* frame, int32_t* x, int32_t* y);
// 1 when the view asked for its client size to be rechecked and the client width changed.
int32_t Frm_ClientWidthChanged(FrameRecord* frame);
// Brings one item (or all) up to date within the visible rectangle grown by the repaint margin;
// wholeArea: margin 0 with the full-repaint word, else every item.
void Frm_RepaintDocument(FrameRecord* frame, ArenaHandle resource, int32_t wholeArea);
// Brings one item (or all) up to date within the visible rectangle grown by the image margin.
void Frm_UpdateVisibleItems(FrameRecord* frame, ArenaHandle item);

// What key navigation finds around the focus: candidates by direction (0 to 3) with the out-words
// of their searches and their rectangles, the start item with its scroll result and rectangle.
constexpr int32_t FOCUS_DIRECTIONS = 4;
struct FocusCandidateRecord {
  FrameRecord* frame;
  void* candidates[FOCUS_DIRECTIONS];
  intptr_t searchWords[FOCUS_DIRECTIONS];
  void* startItem;
  int32_t startScroll;
  Rect startRect;
  Rect candidateRects[FOCUS_DIRECTIONS];
};
void Frm_FindFocusCandidates(WindowRecord* window, FocusCandidateRecord* record, void* node, int32_t x, int32_t y);
// The first loaded image or area item visible in the store's view from fromItem (or from the last
// item for direction 2, the first otherwise); *found as the search defines it.
void* Frm_FindVisibleItem(DocItemStore* store, void* fromItem, int32_t direction, int32_t x, int32_t y,
                          intptr_t* found, Rect* rect);
// The text line nearest to x within the distances (negative: to the left); 1 and the new limits
// and the line's rectangle when one is found.
int32_t Frm_FindNearestLine(FrameRecord* frame, int32_t x, int32_t* leftDistance, int32_t y, int32_t* rightDistance,
                            Rect* rect);
// Forwarders to the frame's view and the window's view-host glue.
void Frm_GetViewPosition(FrameRecord* frame, int32_t* x, int32_t* y, int32_t* mode);
void Frm_SetViewTarget(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c);
void Frm_SetFocusTarget(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c);
int32_t Frm_HostQuery(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t* inOut);
void Frm_HostNotify(FrameRecord* frame, intptr_t a, intptr_t* inOut);
void Frm_SetViewPosition(FrameRecord* frame, int32_t x, int32_t y, int32_t mode);

// Frame options.
constexpr uint32_t FRAME_OPTION_NO_PART_REQUESTS = 0x1;  // a viewer document asks the host for no missing part

// Window flags.
constexpr int32_t WINDOW_VIEWER = 0x2;  // viewer documents load their images as ordinary images
constexpr int32_t WINDOW_PREF_4 = 0x4;
constexpr int32_t WINDOW_RESTRICTED = 0x8;
constexpr int32_t WINDOW_DATA_LOADING = 0x10;
constexpr int32_t WINDOW_IN_STEP = 0x20;
constexpr int32_t WINDOW_NO_CACHE = 0x80;
constexpr int32_t WINDOW_INLINE_FLAG32 = 0x100;
constexpr int32_t WINDOW_HOST_DRIVEN = 0x200;
constexpr int32_t WINDOW_SUSPENDED = 0x400;

struct WindowClass;
typedef int32_t (*WindowStepOp)(BrowserInstance* browser, WindowRecord* window);
// 0 postpones the window's step.
typedef int32_t (*WindowProgressOp)(WindowRecord* window, WindowRecord* same, int32_t count);
// 0 refuses the window.
typedef int32_t (*WindowPostCreateHook)(WindowRecord* window, WindowClass* windowClass, BrowserInstance* browser,
                                        intptr_t hostContext, intptr_t key, intptr_t context,
                                        const WindowSettings* overrides, int32_t slot);
typedef void (*WindowPreDestroyHook)(WindowRecord* window);
typedef void (*WindowActivationHook)(WindowRecord* window, FrameRecord* toFrame, void* toNode, FrameRecord* fromFrame,
                                     void* fromNode);
struct WindowProgress;
typedef void (*WindowProgressFn)(WindowRecord* window, WindowProgress* progress, int32_t mode);

struct WindowClass {
  FrameManager* frameManager;
  HistorySettings* historySettings;
  VisitedStore visited;  // the class's visited-URL store
  WindowRecord* ringHead;    // a window of the circular ring, or null
  WindowRecord* resumePoint; // where a limited round robin goes on, or null
  intptr_t spare[2];         // -1
  int32_t progressByteLimit; // -1: none
  int32_t recordSize;
  WindowPostCreateHook postCreate;
  WindowPreDestroyHook preDestroy;
  WindowActivationHook activation;
  WindowProgressOp progressOp;
  WindowProgressFn computeProgress;
  WindowStepOp stepOp;       // null: Brw_StepWindowDefault
  int32_t windowCount;
};

// A window's load progress: nine value words.
constexpr int32_t PROG_STATE = 0;           // 7: no load running
constexpr int32_t PROG_TRANSFER_A = 1;      // sums of the entries' two transfer counters
constexpr int32_t PROG_TRANSFER_B = 2;
constexpr int32_t PROG_SIZED_LOADS = 3;     // loads that announced their length
constexpr int32_t PROG_SIZED_RECEIVED = 4;
constexpr int32_t PROG_SIZED_EXPECTED = 5;
constexpr int32_t PROG_UNSIZED_LOADS = 6;
constexpr int32_t PROG_UNSIZED_RECEIVED = 7;
constexpr int32_t PROG_PERCENT = 8;
struct WindowProgress {
  int32_t words[9];
};

struct WindowRecord {
  WindowClass* windowClass;
  int32_t flags;
  WindowSettings settings;
  const void* viewHostOps;
  const void* viewHostOps2;
  intptr_t hostContext;
  int32_t frameCount;
  int32_t frameLimit;
  int32_t depthLimit;
  BrowserInstance* browser;
  WindowRecord* next;      // next window of the ring
  FrameRecord* topFrame;
  HistoryList* history;    // the list record below
  HistoryList historyRecord;
  FrameRecord* inputTargets[3];
  FrameRecord* focusFrame;
  FrameRecord* lastFocusFrame;
  FrameRecord* activeFrame;
  FrameRecord* previousActiveFrame;
  int32_t dataLoads;
  int32_t loadsInProgress;
  int32_t progressByteLimit;
  MemHandle texts[2];
  intptr_t spare;
  WindowProgress progress;
  ArenaHandle attachments;
  int32_t pendingSleep;    // milliseconds; 0x7fffffff idle
  void* controlGlue;       // the one-word record that holds the window's ControlRoot
  intptr_t awaitedNavigation;  // the navigation id the window waits for, 0 none
  int32_t holdCount;       // positive while the host holds the window back from being shown
  // Images by visibility: the margin in pixels around a frame's visible area within which its
  // images load (-1, the default: every image loads as soon as it is known; frame_images.h).
  int32_t imageVisibleMargin;
  // Every font record its frames' documents hold (paint/view/view_font_registry.h).
  ViewFontRegistry fontRegistry;
  // Grows by one each time the window is suspended: whoever ages something by the clock sees from
  // it that the window was held since it last looked, even when it never saw WINDOW_SUSPENDED set.
  uint32_t suspendCount;
};

// The restricted class's record: a window record and two words more.
struct RestrictedWindowRecord {
  WindowRecord window;
  int32_t visitSwitch;  // bit 1: documents are recorded as visited
  int32_t second;
};

int32_t Win_InitClass(WindowClass* windowClass, FrameManager* frames, HistorySettings* historySettings,
                      VisitedStore* visitedSettings);
int32_t Win_InitRestrictedClass(WindowClass* windowClass, FrameManager* frames, HistorySettings* historySettings,
                                VisitedStore* visitedSettings);
void Win_FreeClass(WindowClass* windowClass);
WindowRecord* Win_Create(WindowClass* windowClass, BrowserInstance* browser, intptr_t hostContext, intptr_t keyParent,
                         intptr_t contextParent, const WindowSettings* overrides, int32_t slot);
int32_t Win_Init(WindowRecord* window, WindowClass* windowClass, BrowserInstance* browser, intptr_t hostContext,
                 intptr_t key, intptr_t context, const WindowSettings* overrides, int32_t slot);
// Inserts the window into the class ring right after the ring head (or makes a ring of one).
void Win_LinkIntoRing(WindowClass* windowClass, WindowRecord* window);
void Win_Teardown(WindowRecord* window);
void Win_Destroy(WindowRecord* window);
// Fills a settings block from the browser's preference words and, where the masks say so, the overrides.
void Win_FillSettings(BrowserInstance* browser, WindowSettings* settings, const WindowSettings* overrides,
                      uint32_t maskA, uint32_t maskB);
// The window's load-progress check (the classes' load-progress operation).
int32_t Win_CheckProgress(WindowRecord* window, WindowRecord* same, int32_t count);
void Win_ComputeProgress(WindowRecord* window, WindowProgress* progress, int32_t mode);
// Adds one load entry to a progress record, once per computation.
void Win_CountEntry(WindowProgress* progress, LoadEntry* entry);
// The percent of a record's sized and unsized loads.
int32_t Win_ProgressPercent(const WindowProgress* progress);
// Counts a load of the window in (delta 1) or out (-1). Mode bit 0: no host events for a load
// that ends; bit 1: a pending frame load; bit 2: no load-error report.
void Frm_LoadProgress(WindowRecord* window, int32_t delta, FrameRecord* frame, LoadHandle* handle, int32_t mode);
// The frame that a target name ("_self", "_top", "_parent", "_blank" or a frame name) names, or
// null when a new window is to be asked for.
FrameRecord* Frm_ResolveTarget(WindowRecord* window, FrameRecord* frame, Atom name);
// Stops every frame of the subtree, children first, hidden frames skipped.
void Frm_StopTree(FrameRecord* frame, int32_t causes);

// Frame step status 2: the frame's content is ready to be handled.
constexpr int32_t FRAME_STEP_CONTENT_READY = 2;
// Runs one step of the frame; *delay receives the time until it is due again.
int32_t Frm_Step(FrameRecord* frame, int32_t* delay);
// Shows a blank document in place of the current one; 0 or an error code (-6 out of memory).
int32_t Frm_ShowBlank(FrameRecord* frame, Atom url, int32_t requestFlags);
// Clears the frame's document: mode 0 everything, 1 for a replacement, 2 kept hidden for reuse.
void Frm_ClearDocument(FrameRecord* frame, int32_t mode);
// Tears the frame's subtree down: 0 the frame and its subtree, 1 keep the frame, 2 keep the
// descendants hidden for reuse, 3 as 2 with the frame's own document cleared for a replacement.
void Frm_DestroyTree(FrameRecord* frame, int32_t mode);
// Makes a frame the window's active frame (null: none); 1 when it changed.
int32_t Frm_SetActiveFrame(WindowRecord* window, FrameRecord* frame);

// Focus. Flags: 0x1 scroll the node into its frame's view, 0x2 through the enclosing frames, 0x4
// activate the element, 0x8 also click it. 1 when a "change" event was fired.
int32_t Frm_FocusElement(WindowRecord* window, FrameRecord* frame, void* node, int32_t dx, int32_t dy, int32_t flags);
void Frm_ChangeFocus(WindowRecord* window, FrameRecord* toFrame, void* toNode, FrameRecord* fromFrame, void* fromNode,
                     int32_t flags, int32_t dx, int32_t dy);
void Frm_ClearFocusIfNode(WindowRecord* window, FrameRecord* frame, void* node);
// The overview's name of the focus move.
inline int32_t Frm_LoadDocument(WindowRecord* window, FrameRecord* frame, void* node, int32_t dx, int32_t dy,
                                int32_t flags) {
  return Frm_FocusElement(window, frame, node, dx, dy, flags);
}
int32_t Frm_FocusParentFrame(WindowRecord* window);
FrameRecord* Frm_FocusNextFrame(WindowRecord* window, int32_t skipInline);
FrameRecord* Frm_FindFocusableAncestor(WindowRecord* window, FrameRecord* frame);
FrameRecord* Frm_FindNextActivatable(WindowRecord* window, FrameRecord* from, int32_t skipInline);
void Frm_ScrollFocusIntoView(FrameRecord* frame);
void Frm_MarkFocusPending(FrameRecord* frame);
void Win_SetHighlightFrame(WindowRecord* window, FrameRecord* frame);
// The window's selecting frame (its last-focus frame, whose selection the host's select-all and
// copy read) becomes frame: the selection of the one before, when another, is cleared with repaint,
// and so is frame's own.
void Win_SetSelectingFrame(WindowRecord* window, FrameRecord* frame);
struct InputEvent;
void Win_DispatchToFocusFrame(WindowRecord* window, const InputEvent* event);
void Win_ActivateViews(WindowRecord* window, FrameRecord* toFrame, void* toNode, FrameRecord* fromFrame,
                       void* fromNode);
void Win_ActivateViewsHook(WindowRecord* window, FrameRecord* toFrame, void* toNode, FrameRecord* fromFrame,
                           void* fromNode);
// Scrolling through enclosing frames: 1 when something scrolled.
int32_t Frm_ScrollNodeIntoView(WindowRecord* window, FrameRecord* outerFrame, FrameRecord* frame, void* node,
                               int32_t mode);
int32_t Frm_ScrollThroughFrames(WindowRecord* window, FrameRecord* frame, int32_t dx, int32_t dy);
// Geometry: the host view's origin and extent; the frame's place offsetting rect into its parent
// (the manager's hook or the default); its visible client rectangle (1 when the climb reached the
// top or active frame); the scroll the outer frame needs to show rect of the inner frame.
int32_t Frm_GetHostViewRect(FrameRecord* frame, Rect* rect);
int32_t Frm_GetPositionInParent(FrameRecord* frame, Rect* rect);
int32_t Frm_GetPositionHook(FrameRecord* frame, Rect* rect);
// An inline frame's element box in the frame's own view coordinates (so that the position in the
// parent maps it onto the element's box there): 1, or 0 for a frame without an element box.
int32_t Frm_GetFrameBoxRect(FrameRecord* frame, Rect* out);
int32_t Frm_GetVisibleRect(FrameRecord* frame, Rect* out);
int32_t Frm_ScrollRectIntoView(FrameRecord* outer, FrameRecord* inner, const Rect* rect, int32_t* dx, int32_t* dy);
// Scrolls the frame within its range and passes what it cannot take to each enclosing frame in
// turn, each taking at most what its child's area sticks out beyond its own client rectangle on
// that side; up to the window's top frame; frameset frames take nothing, a hidden frame nothing.
void Frm_ScrollChained(WindowRecord* window, FrameRecord* frame, int32_t dx, int32_t dy);
// 1 when the request only moves within the displayed document.
int32_t Frm_IsSameDocument(FrameRecord* frame, const LoadRequest* request);
// 0 or a negative code (-6 out of memory); *started non-zero when a navigation started.
int32_t Frm_Navigate(FrameRecord* frame, LoadRequest* request, const InitiatorInfo* initiator, intptr_t navigationId,
                     int32_t* started);
void Frm_NotifyElementDone(FrameRecord* frame);
// Sends the frame's subtree its unload events: 1 sent, 0 none needed (FRAME_UNLOAD_DONE set).
int32_t Frm_SendUnload(FrameRecord* frame, const DomEventRecord* eventTemplate);

// Request flag bits of loads that frames read or set.
constexpr int32_t LOAD_KIND_MASK = 0xf00;
constexpr int32_t LOAD_HISTORY_BACK = 0x4000;
constexpr int32_t LOAD_HISTORY_STEP = 0xc000;
constexpr int32_t LOAD_NEEDS_FRAGMENT = 0x2000;
constexpr int32_t LOAD_KEEP_ATTACHMENTS = 0x10000;
constexpr int32_t LOAD_HISTORY_RESTORE = 0x20000;
constexpr int32_t LOAD_KEEP_SCRIPTS_OFF = 0x40000;
constexpr int32_t LOAD_SILENT = 0x100000;
constexpr int32_t LOAD_STOP_DOCUMENTS = 0x400000;
constexpr int32_t LOAD_NO_COOKIES = 0x2000000;
constexpr int32_t LOAD_NO_REFERRER = 0x4000000;
constexpr int32_t LOAD_NO_CACHE = 0x10000000;
// Stop causes.
constexpr int32_t STOP_DOCUMENTS = 0x20000;
constexpr int32_t STOP_SUSPEND = 0x40000;
constexpr int32_t STOP_LOADS = 0x80000;

// Navigation: the host's part first (kind 0, or 35 in a restricted window), then the load.
int32_t Frm_RequestNavigation(FrameRecord* frame, FrameRecord* sourceFrame, LoadRequest* request, intptr_t navFlags,
                              const InitiatorInfo* initiator);
int32_t Frm_RequestOpenWindow(FrameRecord* frame, Atom targetName, intptr_t features, LoadRequest* request,
                              const InitiatorInfo* initiator);
void Frm_BeforeNavigate(FrameRecord* frame, LoadRequest* request);
// The before-settings callbacks: the manager's, then the current load's.
void Frm_SyncSwitches(FrameRecord* frame);
// 0, -6 or -8; loadFlags are the load kind and cache bits of a reload.
int32_t Frm_ReloadTree(FrameRecord* frame, FrameRecord* sourceFrame, int32_t loadFlags, intptr_t spareWord,
                       int32_t reopen);
// 1 | 0.
int32_t Frm_LoadData(FrameRecord* frame, Atom url, int32_t mimeCode, const uint8_t* bytes, int32_t length,
                     intptr_t charsetWord, int32_t loadFlags);
// The pending load.
void Frm_SetPendingLoad(FrameRecord* frame, LoadHandle* handle);
void Frm_ReplacePendingLoad(FrameRecord* frame, LoadHandle* handle, int32_t closeOld);
// Reasons: 0 document cleared, 1 replaced, 2 stop cause 0x80000, 4 commit refused, 5 content
// handler refused, 6 dropped without closing its source.
void Frm_StopLoad(FrameRecord* frame, int32_t reason);
void Frm_StopLoadHook(FrameRecord* frame, int32_t reason);
void Frm_ReportLoadState(FrameRecord* frame, int32_t pending, int32_t force);
void Frm_ReportLoadDone(FrameRecord* frame);
// Display: 0, -1 (nothing to commit, or it could not be shown) or -2 (unload handlers still running).
// The kind is the document kind of the content handler that takes the load (a handler and its
// hooks); null opens it with the browser's HTML tree builder.
int32_t Frm_CommitPendingLoad(FrameRecord* frame, const DocKindBinding* kind);
int32_t Frm_ApplySettings(FrameRecord* frame);
int32_t Frm_OpenCommittedDocument(FrameRecord* frame, const DocKindBinding* kind);
int32_t Frm_OpenDocument(FrameRecord* frame, const ParseCharsetPair* parseState, int32_t reopen);
int32_t Frm_ReopenDocument(FrameRecord* frame);
int32_t Frm_ShowSameDocument(FrameRecord* frame, const LoadRequest* request);
void Frm_FinishDocument(FrameRecord* frame);
int32_t Frm_NotifyDocumentState(FrameRecord* frame, int32_t leaving);
void Frm_SetCaptionText(FrameRecord* frame, MemHandle text, intptr_t extra);
int32_t Frm_RefreshView(FrameRecord* frame);

// What markup's tree builder reads of a frame and tells it (frame_parse_calls.cpp), installed
// with markup's frame hooks: the frame's parse facts; the title's text in a charset as the
// caption (null: an empty caption); the caption cleared for a reparse; the doctype's quirks mode
// for the frame's sheet parser; a navigation of the frame to an alternate document (0 or an
// error); the frame's flag word; the document reported a body (0) or frameset (1) document: a body
// document is marked activatable and the window told (document event 2), always 1.
struct HtmlFrameFacts;
void Frm_FillParseFacts(FrameRecord* frame, HtmlFrameFacts* facts);
void Frm_SetCaptionFromText(FrameRecord* frame, MemHandle text, int32_t length, int32_t charset);
void Frm_ResetForReparseHook(FrameRecord* frame);
void Frm_SetDocumentQuirks(FrameRecord* frame, int32_t quirks);
int32_t Frm_NavigateToAlternateDocument(FrameRecord* frame, Atom url, Atom referrer, int32_t charset);
uint32_t* Frm_FrameFlagWord(FrameRecord* frame);
int32_t Frm_ReportDocumentKindHook(FrameRecord* frame, int32_t isFrameset);
void Frm_Stop(FrameRecord* frame, int32_t causes, int32_t keepComplete);
void Frm_RemoveElementFrame(FrameRecord* frame);

// History of a window.
int32_t Hist_CaptureCurrent(HistoryList* list);
void Hist_SetFrameFlags(HistoryList* list, FrameRecord* frame, int32_t bits, int32_t set);
struct CrossedEntry;
// Moves the history with the host's answer (kind 2 completion: Hist_CompleteGo over the frames the
// request collected); 1 | 0.
int32_t Hist_AnswerGo(HistoryList* list, intptr_t answer, intptr_t offset, intptr_t count,
                      const CrossedEntry* frames, const InitiatorInfo* initiator);
// The frames that a move by offset loads (Hist_CollectLoads): a fixed block of CrossedEntry
// records {frame, cache record (0 here), request flags} (null when none), the target's cache record
// when it is among them, and the current and target URL atoms (new references). 1 | 0.
int32_t Hist_CollectCrossed(HistoryList* list, intptr_t offset, intptr_t how, intptr_t* count, CrossedEntry** entries,
                            void** targetCacheRecord, Atom* currentUrl, Atom* targetUrl);
// Clears the go-requested bit 0x4 of the list's flags.
void Hist_ClearGoRequested(HistoryList* list);

// The engine preference words that a window's settings block comes from. They follow the words
// that the shell's preference block fills (0 to PREF_WIN_BASE - 1) and end before PREF_VALUE_COUNT.
constexpr int32_t PREF_WIN_BASE = 182;
constexpr int32_t PREF_WIN_ZOOM = PREF_WIN_BASE + 0;            // 1/256 units
constexpr int32_t PREF_WIN_ZOOM2 = PREF_WIN_BASE + 1;
constexpr int32_t PREF_WIN_DISPLAY4 = PREF_WIN_BASE + 2;
constexpr int32_t PREF_WIN_MEDIA_TYPE = PREF_WIN_BASE + 3;
constexpr int32_t PREF_WIN_LAYOUT_MODE = PREF_WIN_BASE + 4;
constexpr int32_t PREF_WIN_DISPLAY8 = PREF_WIN_BASE + 5;
constexpr int32_t PREF_WIN_DISPLAY9 = PREF_WIN_BASE + 6;
constexpr int32_t PREF_WIN_WORD10 = PREF_WIN_BASE + 7;
constexpr int32_t PREF_WIN_DISPLAY11 = PREF_WIN_BASE + 8;
constexpr int32_t PREF_WIN_IMAGE_MARGIN = PREF_WIN_BASE + 9;
constexpr int32_t PREF_WIN_REPAINT_MARGIN = PREF_WIN_BASE + 10;
constexpr int32_t PREF_WIN_IMAGE_MODE = PREF_WIN_BASE + 11;
constexpr int32_t PREF_WIN_DISPLAY15 = PREF_WIN_BASE + 12;
constexpr int32_t PREF_WIN_DISPLAY16 = PREF_WIN_BASE + 13;       // set: 16, else 1
constexpr int32_t PREF_WIN_WORDS21 = PREF_WIN_BASE + 14;         // set: 551, 1, 11, else 0, 5, 10
constexpr int32_t PREF_WIN_FLAG_BIT2 = PREF_WIN_BASE + 15;       // flag word bit 2 when set
constexpr int32_t PREF_WIN_FLAG_BIT3 = PREF_WIN_BASE + 16;       // bits 3 to 8 when clear
constexpr int32_t PREF_WIN_FLAG_BIT4 = PREF_WIN_BASE + 17;
constexpr int32_t PREF_WIN_FLAG_BIT5 = PREF_WIN_BASE + 18;
constexpr int32_t PREF_WIN_FLAG_BIT6 = PREF_WIN_BASE + 19;
constexpr int32_t PREF_WIN_FLAG_BIT7 = PREF_WIN_BASE + 20;
constexpr int32_t PREF_WIN_FLAG_BIT8 = PREF_WIN_BASE + 21;
constexpr int32_t PREF_WIN_SEND_REFERRER = PREF_WIN_BASE + 22;   // flag word bit 9
constexpr int32_t PREF_WIN_SEND_COOKIES = PREF_WIN_BASE + 23;    // flag word bit 10
constexpr int32_t PREF_WIN_FLAGS2_VALUE3 = PREF_WIN_BASE + 24;   // second flag word bits 0 to 2
constexpr int32_t PREF_WIN_FLAGS2_VALUE6 = PREF_WIN_BASE + 25;   // bits 5 to 10
constexpr int32_t PREF_WIN_FLAGS2_VALUE2 = PREF_WIN_BASE + 26;   // bits 11 and 12
constexpr int32_t PREF_WIN_FLAGS2_BIT3 = PREF_WIN_BASE + 27;     // bits 3, 4, 13 and 14 when clear
constexpr int32_t PREF_WIN_FLAGS2_BIT4 = PREF_WIN_BASE + 28;
constexpr int32_t PREF_WIN_FLAGS2_BIT13 = PREF_WIN_BASE + 29;
constexpr int32_t PREF_WIN_FLAGS2_BIT14 = PREF_WIN_BASE + 30;
constexpr int32_t PREF_WIN_FLAGS2_BIT15 = PREF_WIN_BASE + 31;    // bits 15, 17, 18 and 19 when set
constexpr int32_t PREF_WIN_FLAGS2_BIT17 = PREF_WIN_BASE + 32;
constexpr int32_t PREF_WIN_FLAGS2_BIT18 = PREF_WIN_BASE + 33;
constexpr int32_t PREF_WIN_FLAGS2_BIT19 = PREF_WIN_BASE + 34;
constexpr int32_t PREF_WIN_OVERRIDE_MASK_A = PREF_WIN_BASE + 35;
constexpr int32_t PREF_WIN_OVERRIDE_MASK_B = PREF_WIN_BASE + 36;
constexpr int32_t PREF_WIN_PREF4 = PREF_WIN_BASE + 37;           // WINDOW_PREF_4
constexpr int32_t PREF_ERROR_REPORTS = PREF_WIN_BASE + 38;       // report load errors of loads that end quietly
constexpr int32_t PREF_LOADING_SCRIPT_LIMIT = PREF_WIN_BASE + 39; // script time limit while a window loads, ms
// Key navigation: the margin added to a line search's start, and the option word (bit 2: search
// in all four directions).
constexpr int32_t PREF_NAV_LINE_MARGIN = PREF_WIN_BASE + 40;
constexpr int32_t PREF_NAV_OPTIONS = PREF_WIN_BASE + 41;
