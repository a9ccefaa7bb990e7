// A window's session history: a list of entries, one per document shown in the window, with a
// current entry. An entry holds a tree of frame states that mirrors the window's frame tree (each
// frame's document address and request, view position, name and form values), so that going back
// or forward loads only the frames whose states differ between the two entries.
//
// Every record lives in the list's own arena heap and is named by an ArenaHandle; addresses move at
// any allocation, so the code resolves a handle again after every call that may allocate.
//
// Invariants: the current entry holds the whole frame-state tree (fullTree 1); every other entry
// holds only the subtree of the frame that navigated when it was left. Moving between entries
// exchanges the two subtrees at the entry's split node (Hist_MoveFrameState), so exactly the frames
// whose subtrees were exchanged need loading. A history go passes through requested (flag 4, the
// host request posted), answered, pending (pendingTarget set while its frames load) and committed
// when the first loaded frame shows its document.
//
// Engine (UI) thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena_heap.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"

struct BrowserInstance;
struct CrossedEntry;
struct FormStore;
struct FrameRecord;
struct InitiatorInfo;
struct HistoryList;
struct WindowRecord;

// The callbacks a host may put in place of the default behaviour (all null in this system).
typedef void (*HistNotifyFn)(HistoryList* list, int32_t code, int32_t count);
typedef ArenaHandle (*HistDropEntryFn)(HistoryList* list, ArenaHandle entry);
typedef int32_t (*HistGoFn)(HistoryList* list, int32_t offset, int32_t frameCount, const CrossedEntry* frames,
                            const InitiatorInfo* initiator);
typedef int32_t (*HistRecordFn)(HistoryList* list, FrameRecord* frame, struct HistorySettings* settings);
typedef void (*HistUpdateFn)(HistoryList* list, FrameRecord* frame, const struct LoadRequest* request);

// The browser's one settings record, shared by every window.
struct HistorySettings {
  int32_t maxEntries;        // the most entries a window keeps; 0 turns history off
  int32_t formBudget;        // bytes of saved text values per capture; below 1 no limit
  uint32_t goLoadFlags;      // request flags ORed into every load of a history go
  HistNotifyFn notify;       // after recording (0), a frame leaving the tree (0), a go starting (1)
  HistDropEntryFn dropEntry; // replaces the default free of a dropped entry
  HistGoFn go;               // replaces Hist_PerformGo
  HistRecordFn record;       // replaces the recording of an ordinary load
  HistUpdateFn update;       // replaces the save before a frame switches documents
  int32_t maxCachedPages;    // cached page snapshots kept alive (kept for hosts; none are made here)
};

// List flags.
constexpr uint32_t HIST_PRUNE_ALL = 0x1;      // the next prune skips the leave-on-departure test
constexpr uint32_t HIST_BLOCKED = 0x2 | 0x8 | 0x10;  // every go and Hist_EntryAt refused
constexpr uint32_t HIST_GO_REQUESTED = 0x4;   // a go was posted to the host and not answered yet

// Node flags.
constexpr uint32_t HNODE_NODE = 0x1;          // always set on a node, clear on a page state
constexpr uint32_t HNODE_LIVE = 0x2;          // the state on display (also a page state's flag)
constexpr uint32_t HNODE_HOLDER = 0x4;        // the frame held a frameset, nested frameset or inline frames
constexpr uint32_t HNODE_LEAVE = 0x8;         // the entry goes when the history moves away from it
constexpr uint32_t HNODE_REPLACE_NEXT = 0x10; // the frame's next recorded load replaces the entry
// Page-state flag: the form values were captured and not forgotten since.
constexpr uint32_t HPAGE_FORMS_FRESH = 0x20;

// A window's list, embedded in its WindowRecord.
struct HistoryList {
  HistorySettings* settings;
  BrowserInstance* browser;
  WindowRecord* window;
  ArenaHeap heap;            // every record below
  int32_t heapReady;         // 1 once the heap is set up
  ArenaHandle first;         // the oldest entry, 0 when empty
  ArenaHandle current;       // 0 when empty
  int32_t count;
  uint32_t flags;            // HIST_*
  ArenaHandle pendingTarget; // the entry a go in progress is loading, 0 none
  int32_t pendingOffset;     // the offset of a go whose current entry is stepped for the moment
  int32_t cachedCount;       // cached page records (none are made)
  ArenaHandle firstCached;
};

struct HistoryEntry {
  ArenaHandle next;          // newer
  ArenaHandle previous;      // older
  Atom url;                  // the top frame's document (one reference)
  int32_t urlCharset;
  Atom fragment;             // the top frame's load fragment, interned
  int32_t fragmentCharset;
  MemHandle caption;         // the top frame's caption (owned)
  int32_t captionCharset;
  int32_t fullTree;          // 1 when the entry holds the whole tree
  ArenaHandle splitNode;     // the node exchanged with this entry's subtree when moving to its neighbour
  ArenaHandle root;          // the top frame's FrameStateNode
  uint32_t marks;            // 1: to be removed by the prune
};

struct FrameStateNode {
  uint32_t flags;            // HNODE_*
  FrameRecord* frame;        // the bound frame, null when unbound
  ArenaHandle firstChild;
  ArenaHandle pageState;
  ArenaHandle nextSibling;
  Atom name;                 // the frame's name (one reference)
  int32_t position[3];       // the frame view's position {x, y, mode}
  ArenaHandle attachments;   // records saved from the frame's attachment list (none saved here)
};

struct PageState {
  uint32_t flags;            // HNODE_LIVE, HPAGE_FORMS_FRESH; HNODE_NODE always clear
  int32_t method;            // 1 GET, 3 POST
  uint32_t requestFlags;     // the load's request flags & 0xFFF000
  Atom url;
  int32_t charset;
  Atom fragment;             // interned
  int32_t fragmentCharset;
  Atom referrer;
  int32_t restore[3];        // the view's restore position {a, b, c}; c is -1 until captured
  struct PostBody* body;     // one reference
  ArenaHandle firstForm;
  void* snapshot;            // a cached response snapshot (none are made here)
  int32_t contentType;       // the type the document's load was told to show it under (-1 none)
};

struct FormState {
  ArenaHandle firstControl;
  ArenaHandle next;
};

// A form control's saved value (ControlState is the name of layout's control box state).
struct SavedControlState {
  int32_t kind;              // the form-model control kind, -1 before the first capture
  intptr_t value;            // text kinds: a string handle; check kinds: the checked flag; select: first option
  intptr_t word;             // the second word of a text value
  ArenaHandle next;
};

struct OptionState {
  int32_t selected;
  ArenaHandle next;
};

// ---- Set-up and teardown ----
void Hist_InitSettings(HistorySettings* settings, HistNotifyFn notify);
// 1, or 0 when the heap cannot be set up.
int32_t Hist_Init(HistoryList* list, HistorySettings* settings, BrowserInstance* browser, WindowRecord* window);
void Hist_Destroy(HistoryList* list);

// ---- The frame code, as documents are shown ----
// Before a frame switches to a new document (request: the same-document request, or null).
void Hist_BeforeDisplay(HistoryList* list, FrameRecord* frame, const struct LoadRequest* request);
// After a frame shows a document of an ordinary load: records it.
void Hist_FrameLoaded(HistoryList* list, FrameRecord* frame);
// After a frame shows a document of a history go: commits the go and restores the frame's state.
void Hist_FrameShown(HistoryList* list, FrameRecord* frame);
// The type that the frame's document of the entry was shown under when its load was told one (a
// viewer document), for the load that shows it again; -1 none.
int32_t Hist_SavedContentType(HistoryList* list, ArenaHandle entry, const FrameRecord* frame);
// After a history load or a restore: the frame's saved form values go unless they stay useful.
void Hist_DropFormsUnlessKept(HistoryList* list, FrameRecord* frame);
// A frame left the tree: its node and its descendants' are unbound.
void Hist_FrameRemoved(HistoryList* list, FrameRecord* frame);
// 0 loaded, -5 no node or nothing to load, -1 a load failed or no current entry.
int32_t Hist_ReloadChildFrame(HistoryList* list, FrameRecord* frame, uint32_t flags, const InitiatorInfo* initiator);

// ---- The form model, while a document is parsed ----
// The saved value of (form, control, option) into the store's control record: 1 applied.
int32_t Hist_RestoreControl(HistoryList* list, FrameRecord* frame, FormStore* store, ArenaHandle control,
                            int32_t formIndex, int32_t controlIndex, int32_t optionIndex);

// ---- Going back and forward ----
ArenaHandle Hist_EntryAt(HistoryList* list, int32_t offset);
// 1 when a history-go request was posted to the host.
int32_t Hist_Go(HistoryList* list, int32_t offset, int32_t how, const InitiatorInfo* initiator);
// The frames the go would load; with out, one CrossedEntry {frame, 0, request flags} each.
int32_t Hist_CollectLoads(HistoryList* list, int32_t offset, int32_t how, CrossedEntry* out);
int32_t Hist_CompleteGo(HistoryList* list, int32_t offset, int32_t frameCount, const CrossedEntry* frames,
                        const InitiatorInfo* initiator, int32_t accepted);
int32_t Hist_PerformGo(HistoryList* list, int32_t offset, int32_t frameCount, const CrossedEntry* frames,
                       const InitiatorInfo* initiator);

// ---- Host queries ----
// Every out may be null; the atoms are new references, the caption a new string handle.
int32_t Hist_GetEntryInfo(HistoryList* list, int32_t offset, Atom* url, int32_t* charset, Atom* fragment,
                          int32_t* fragmentCharset, MemHandle* caption, int32_t* captionCharset);
