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

#include "foundation/containers/tree.h"
#include "markup/html/doc_record.h"
#include "markup/items/render_item_services.h"

struct DocObserver;
struct ViewRecord;     // the frame's view (opaque here)
struct ViewHostOps;    // the view-host table of the frame's window (opaque here)
struct LayoutContext;  // the frame's layout (opaque here)

struct StyleBuilder;        // style's record builder (opaque here)
struct NavigationObserver;  // the navigating frame's observer (browser, opaque here)
struct NavigationAddress;

// The presentation's callback for a node of a walk: (observer, node, node payload) -> 0 done, -2
// not yet (the same node is visited again in a later step), -6 out of memory, -1 failed.
typedef int32_t (*DocNodeVisitFn)(DocObserver* observer, ArenaHandle node, void* payload);

// What a walk does at each kind of position; a null callback answers 0.
struct NodeVisitor {
  DocNodeVisitFn rootEntered;
  DocNodeVisitFn rootLeft;
  DocNodeVisitFn textEntered;
  DocNodeVisitFn textLeft;
  DocNodeVisitFn elementEntered;
  DocNodeVisitFn elementLeft;
};

// Flags of a build walk.
enum : uint32_t {
  BUILD_WALK_COMPLETE = 0x1,        // the document is completely processed
  BUILD_WALK_STARTED = 0x4,         // started from the root element
  BUILD_WALK_LOADS_PASSED = 0x8,    // the load walk has passed the whole tree
  BUILD_WALK_FALLBACK = 0x20,       // inside an element whose own content replaces its children
  BUILD_WALK_PENDING_CONTENT = 0x40,  // an applet, canvas or object with content is open
  BUILD_WALK_BODY_STARTED = 0x80,   // the body (or the top frameset) has started
  BUILD_WALK_TEXT_HIDDEN = 0x100,   // text is not rendered
  BUILD_WALK_OPEN_LABEL = 0x400,    // an open label without a for attribute
  BUILD_WALK_IN_SELECT = 0x800,
  BUILD_WALK_IN_HEAD = 0x8000,
};

// The three document-order cursors that follow each other behind the parser, with what each may
// not pass, and the per-walk presentation state. The normal walk builds the document as it arrives;
// the rebuild walk builds nodes inserted later.
struct BuildWalk {
  uint32_t flags;            // BUILD_WALK_*
  int32_t phase;             // 0 waiting for the root element, 1 loads, 2 opens, 3 builds, 4 check
  TreeWalker loadCursor;     // cursor A
  TreeWalker openCursor;     // cursor B
  TreeWalker buildCursor;    // cursor C
  ArenaHandle loadedNode;    // the last position cursor A handled; cursor B stops there
  int32_t loadedPhase;
  ArenaHandle openedNode;    // the last position cursor B handled; cursor C stops there
  int32_t openedPhase;
  int32_t reserved[2];       // 0 at set-up
  int32_t linkState;         // of the a or area being built: 2 unvisited, 4 visited (+8, 16, 32); 0 outside
  uint32_t headFontColor;    // the colour of a basefont inside head; 0 at set-up
  int32_t baseFontSize;      // 1 to 7
  uint32_t textColor;        // the document's text colour, 0xff000000 until the body or html sets it
  ArenaHandle runParent;     // a rebuild run: its parent, first and last node (0 for the normal walk)
  ArenaHandle runFirst;
  ArenaHandle runLast;
  ArenaHandle runOldParent;  // the run's old parent
  ArenaHandle removeFirst;   // a pending removal range (0: none) and its last node
  ArenaHandle removeLast;
  int32_t reserved24;
  TreeWalker removeCursor;
  InitiatorInfo initiator;   // loads started by this walk carry it
};

enum BuildWalkKind : int32_t {
  BUILD_WALK_NORMAL = 0,
  BUILD_WALK_REBUILD = 1,
};

// The browser's javascript: address handler, called when a frame navigates:
// (observer of the navigating frame, target frame, address, initiator, out continue) -> 0 or -6.
typedef int32_t (*JavascriptUrlHook)(const NavigationObserver* observer, FrameRecord* target,
                                     const NavigationAddress* address, const InitiatorInfo* initiator,
                                     int32_t* outContinue);

// The presentation handler's slot table, one per browser. Each slot takes the observer first and
// may be null; the wrappers below say what a missing slot answers. The first slots are what the
// tree and the frame call; then come the presentation's own settings and walks.
struct HtmlDocHandler {
  intptr_t link;
  void (*drop)(DocObserver* observer, int32_t flag);  // detach
  int32_t (*attach)(DocObserver* observer, HtmlDocHandler* handler, DocumentRecord* record, FrameRecord* frame);  // begin
  // step: 0 more work remains, 1 the document is completely processed, 3 processing failed
  int32_t (*update)(DocObserver* observer);
  BuildWalk* (*poll)(DocObserver* observer);  // stop: marks the walk complete and returns it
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
  int32_t (*styleRequest)(DocObserver* observer, intptr_t a, intptr_t b);  // queueRestyle
  // Whether an attribute may be set: 0 with the attribute's classification bits, or a refusal.
  // entryOrName is the existing AttrEntry* or, for a new attribute, the NameRef*.
  int32_t (*beforeAttr)(DocObserver* observer, ArenaHandle element, const void* entryOrName, uint32_t* bits);
  int32_t (*attrChanged)(DocObserver* observer, ArenaHandle element, const NameRef* name, const char* value,
                         int32_t length, const InitiatorInfo* initiator);
  int32_t (*isContext)(DocObserver* observer, ArenaHandle node, uint32_t recordFlags);
  int32_t (*isRelatedEx)(DocObserver* observer, ArenaHandle node);
  int32_t (*isRelated)(DocObserver* observer, ArenaHandle node);
  int32_t (*nodeCreated)(DocObserver* observer, ArenaHandle node);

  // The element's declared style (default style, sheets, presentational attributes, corrections)
  // interned into *out: 1, or 0 when it failed.
  int32_t (*applyPresentation)(DocObserver* observer, ArenaHandle node, void* payload, ArenaHandle* out);
  JavascriptUrlHook navigateHook;  // set by the browser
  // The text of a style element handed to the frame's sheet feed: what the feed answers, -5 without node.
  int32_t (*feedInlineStyle)(DocObserver* observer, ArenaHandle node, intptr_t sheet, int32_t mode);
  int32_t spacing[48];     // settings block 1: list, paragraph, quote and heading spacing
  int32_t altSpacing[54];  // settings block 2: the alternate spacing
  NodeVisitor loadVisitor;
  NodeVisitor openVisitor;
  NodeVisitor buildVisitor;
  const void* defaultStyleTable;  // per element id, style's default-style functions
  int32_t defaultStyleCount;
  const void* presentationTable;  // per element id, the presentational-attribute functions
  int32_t presentationCount;
  // The element's default style into a builder whose origin is set: 1, or 0 when it failed.
  int32_t (*applyDefaultStyle)(DocObserver* observer, ArenaHandle node, StyleBuilder* builder);
  int32_t baseFontSize;    // 3: copied into every build walk
  void (*documentDone)(DocObserver* observer);  // once the document is completely processed
};

// The navigation filter a frame's navigation goes through first: the navigateHook slot of the
// handler the frame's observer is attached with, else of the fallback handler (the browser's HTML
// handler, for a frame whose observer is not attached or that has none); null when that handler has
// no filter.
JavascriptUrlHook Doc_GetNavigationFilter(const DocObserver* observer, const HtmlDocHandler* fallback);

// Observer flags.
enum : uint32_t {
  DOC_OBSERVER_FAILED = 0x2,       // the document failed or is closing: steps answer 3
  DOC_OBSERVER_FRAMESET = 0x10,    // the document's content is a frameset
  DOC_OBSERVER_FONT_STEPS = 0x2000,  // the tree's parse flag B, copied when the walk starts
};

struct DocChangeQueue;  // the presentation's queue of deferred edits (opaque here)
struct HdocInlineStyleState;  // the presentation's inline-style state of script writes (opaque here)
struct HdocGeneratedTexts;  // the presentation's generated-content texts in the tree's pool (opaque here)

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
  // The insertion hint handed to the box builders: the layout node before which new element nodes
  // go (0: append), the parent box and the box to insert before. Cleared at attach.
  ArenaHandle hintNode;
  ArenaHandle hintParent;
  ArenaHandle hintBefore;
  uint32_t flags;           // DOC_OBSERVER_*
  uint32_t nextLayoutTick;  // no intermediate layout before this tick
  BuildWalkKind activeWalk;
  BuildWalk normalWalk;
  BuildWalk rebuildWalk;
  DocChangeQueue* changeQueue;  // null until the presentation sets it up
  HdocInlineStyleState* inlineStyle;  // null until a script reads or writes a style property
  HdocGeneratedTexts* generatedTexts;  // null until generated content is built
  // A viewer document's part containers: the kinds (element ids, -1 none) of the one last inserted,
  // the one opened and the one being built (style/html_doc_viewer.h).
  int32_t viewerPart[3];
};

inline BuildWalk* Doc_ActiveWalk(DocObserver* observer) {
  return observer->activeWalk == BUILD_WALK_REBUILD ? &observer->rebuildWalk : &observer->normalWalk;
}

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
// Stops the presentation's walk: 1 when it gave its walk back, 0 without handler or slot.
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
