// Deferred document edits: the structural edits that scripts make to a document shown in a frame
// (insertions, replacements, removals, fragment writes, adjacent inserts) and restyle requests are
// not applied at once. The observer's edit slots check an edit, record it as a DocChange at the end
// of the document's change queue and answer 0; the handler's step works through the queue before
// it continues building boxes. For each change it removes the boxes of the nodes that leave their
// place (sliced by the document-processing budget, resumed where it stopped), applies the change to
// the tree, refreshes select lists and list numbers, and has the boxes of the inserted run built by
// the ordinary build walk running as the observer's rebuild walk over the run.
//
// Edits are accepted one at a time: while a change is queued, a removal is pending, a rebuild runs
// or a fragment is being parsed, the edit slots answer -2 and the script side repeats the edit in a
// later step. Restyles may follow a queued edit; a repeated restyle of the same element is absorbed.
//
// A change's stages: 0 new, 1 positions resolved, 2 the incoming run's old boxes are being removed,
// 3 the outgoing run's boxes are being removed, 4 the change can be applied. A change keeps its stage
// when the step runs out of time.
//
// The queue's records keep node handles and 32-bit words. The node's layout node leaves with its
// boxes when the node's boxes are removed (the layout's removeNode), so a rebuilt node gets a
// fresh one. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "markup/html/doc_observer.h"

// Kinds of a change.
enum : int32_t {
  DOC_CHANGE_INSERT = 0,    // a run goes in
  DOC_CHANGE_REPLACE = 1,   // a run goes in, a run goes out
  DOC_CHANGE_RELATIVE = 2,  // a relative insert, resolved to a replace when processed
  DOC_CHANGE_REMOVE = 3,    // a run goes out
  DOC_CHANGE_RESTYLE = 4,   // the element's boxes are removed and built again
};
// Flags of a change.
enum : uint32_t {
  DOC_CHANGE_MOVED_OPTIONS = 2,     // the removal of the moved nodes met list options
  DOC_CHANGE_REMOVED_OPTIONS = 4,   // the removal of the removed nodes met list options
  DOC_CHANGE_IMAGE_SIZES = 8,       // image sizes must be compared again
  DOC_CHANGE_SHEETS = 16,           // the rule store must be rebuilt
  DOC_CHANGE_DROPPED = 32,          // a node the change needs was freed: it is dropped unapplied
};
// Walk flag: a removal met an option or optgroup whose select stays (for a rebuild walk: the
// change's option flag).
constexpr uint32_t BUILD_WALK_OPTIONS = 0x1000;
// Layout context flags this component sets: the context is suspended while a removal is pending.
constexpr uint32_t HDOC_LAYOUT_SUSPENDED = 0x200;

struct DocChange {
  int32_t kind;            // DOC_CHANGE_*
  int32_t positionMode;    // kind 2: DOC_POS_* in the low four bits
  uint32_t flags;          // DOC_CHANGE_* flags
  int32_t stage;           // 0 to 4
  ArenaHandle parent;      // the parent the run goes into (kind 2: the reference node)
  ArenaHandle before;      // the node before which the run goes (0: at the end)
  ArenaHandle holder;      // a holder node deleted when the change is applied (a fragment's)
  ArenaHandle firstIn;     // the run that goes in (kind 4: the element)
  ArenaHandle lastIn;
  ArenaHandle firstOut;    // the run that goes out
  ArenaHandle lastOut;
  ArenaHandle oldParentIn;  // the incoming run's parent before the change (stage 1)
  ArenaHandle parentOut;    // the outgoing run's parent (stage 2)
  intptr_t operation;       // the caller's operation id, 0 when none
  InitiatorInfo initiator;
};

// The observer's change queue: DocChange records as the children of the root, in queue order.
struct DocChangeQueue {
  Tree records;
};

// ---- The queue's life ----

// 1, or 0 when memory runs out.
int32_t Hdoc_InitChangeQueue(DocObserver* observer);
void Hdoc_FreeChangeQueue(DocObserver* observer);
// 1 while an edit must wait: a removal range pending, the rebuild walk active, a fragment being
// parsed, or a change queued.
int32_t Hdoc_IsBusy(DocObserver* observer);
// The number of queued changes.
int32_t Hdoc_QueuedChanges(DocObserver* observer);

// ---- The edit slots: 0 queued (or nothing to do), -2 busy, -6 out of memory or closing, or
// the tree's refusal ----

int32_t Hdoc_QueueInsert(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                         ArenaHandle last, const InitiatorInfo* initiator);
int32_t Hdoc_QueueReplace(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                          ArenaHandle old, const InitiatorInfo* initiator);
int32_t Hdoc_QueueRemove(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                         const InitiatorInfo* initiator);
// A parsed fragment: the holder's children go in by the position mode; the holder is deleted once
// the change is applied. Neither checked nor refused as busy (the fragment was parsed already).
int32_t Hdoc_QueueFragment(DocObserver* observer, ArenaHandle reference, int32_t mode, ArenaHandle holder,
                           intptr_t operation, const InitiatorInfo* initiator);
int32_t Hdoc_QueueAdjacentInsert(DocObserver* observer, ArenaHandle reference, int32_t mode, ArenaHandle first,
                                 ArenaHandle last, const InitiatorInfo* initiator);
// element 0 (or the document node): the html element; flags 1 image sizes, 2 style sheets changed.
// A text or CDATA node is rebuilt the same way.
int32_t Hdoc_QueueRestyle(DocObserver* observer, ArenaHandle element, int32_t flags);
// The restyle slot's form (element and flags as words).
int32_t Hdoc_QueueRestyleSlot(DocObserver* observer, intptr_t element, intptr_t flags);

// ---- Tests the tree and the script side ask ----

// 1 when a queued change carries the operation id.
int32_t Hdoc_IsOperationQueued(DocObserver* observer, intptr_t operation);
int32_t Hdoc_IsOperationQueuedSlot(DocObserver* observer, ArenaHandle operation, uint32_t recordFlags);
// 1 when the node touches a queued change other than a restyle.
int32_t Hdoc_IsNodeInPendingEdit(DocObserver* observer, ArenaHandle node);
// 1 when an edit that touches the node must not be made now.
int32_t Hdoc_IsNodeLocked(DocObserver* observer, ArenaHandle node);

// ---- Processing ----

// Works through the queue: 0 when the queue is empty or a rebuild walk was set up, -2 when the time
// budget ran out, -6 on failure.
int32_t Hdoc_ProcessChangeQueue(DocObserver* observer);
// The queue's share of a step before the active walk goes on: the queue processed and rebuild walks
// run until nothing is pending; 0 nothing left, -2 more in a later step, -6 failure. When it has
// changed boxes of a complete document, the layout is run again.
int32_t Hdoc_StepChanges(DocObserver* observer, int32_t budget);

// Box removal over a range of siblings.
void Hdoc_BeginBoxRemoval(DocObserver* observer, BuildWalk* walk, ArenaHandle parent, ArenaHandle first,
                          ArenaHandle last);
// 0 when the range is done, -2 when the budget (non-negative) ran out.
int32_t Hdoc_StepBoxRemoval(DocObserver* observer, BuildWalk* walk, int32_t budget);
// What an element leaving the layout gives up besides its boxes, then its boxes.
void Elem_PrepareBoxRemoval(DocObserver* observer, ArenaHandle node);
void Elem_ReleaseLayoutResources(DocObserver* observer, BuildWalk* walk, ArenaHandle node);
void Hdoc_ReleaseTextBox(DocObserver* observer, ArenaHandle node);

// Cursors of the walk at or after the change point move back before it (the point's previous
// sibling, leaving it, else the parent, entering it).
void Hdoc_AdjustBuildCursors(DocObserver* observer, BuildWalk* walk, ArenaHandle parent, ArenaHandle first);
// The rebuild walk over a run that is now in place; it becomes the active walk.
int32_t Hdoc_BeginRebuild(DocObserver* observer, ArenaHandle first, ArenaHandle last, ArenaHandle oldParent,
                          int32_t optionFlag, const InitiatorInfo* initiator);
// The rebuild walk reached its last node: the normal walk is active again; 1 when changes remain.
int32_t Hdoc_FinishRebuild(DocObserver* observer);
// The observer's insertion hint for a run that starts at first.
void Hdoc_FindInsertBoxes(DocObserver* observer, ArenaHandle first);
// The tree builder moved or dropped nodes at or behind the build position: the position may move
// earlier; queued restyles behind it are absorbed. What Hdoc_AfterChangeResources answers.
int32_t Hdoc_RewindBuild(DocObserver* observer, BuildWalk* walk, int32_t mode, ArenaHandle* node, int32_t* phase);

// ---- Layout nodes and build flags ----

// The layout node of a node: an element's, a text or CDATA node's; 0 for other nodes.
ArenaHandle Hdoc_GetNodeBox(DocObserver* observer, ArenaHandle node);
// The layout node before which a node's layout nodes go: that of the first following sibling that
// has one, else 0.
ArenaHandle Hdoc_FindNextSiblingBox(DocObserver* observer, ArenaHandle node);
// The layout node before which the build walk puts the node's layout node: while a rebuild runs,
// a node of the run's top level goes before the next sibling's; else 0 (appended).
ArenaHandle Hdoc_RunHintNode(DocObserver* observer, ArenaHandle node);
// The build flags that the node and its ancestors impose (BUILD_WALK_*).
uint32_t Hdoc_GetAncestorBuildFlags(DocObserver* observer, ArenaHandle node);

// ---- After a change ----

// The select above the node gets its options again when the flag is set; the node's layout is
// marked for a full relayout.
void Hdoc_RefreshSelectAncestors(DocObserver* observer, ArenaHandle node, int32_t optionFlag);
// Renumbers the items of the list at or above the node up to the build position; outward: the
// enclosing lists too.
void Hdoc_RenumberLists(DocObserver* observer, ArenaHandle node, int32_t outward);
// The hide-all rule: one rule that matches every element and sets display none with the highest
// priority a declaration can have, added to the frame's rule store when a restyle after a sheet
// change is queued and gone with the old rules when the store is rebuilt. Only a frame whose rule
// store can be rebuilt takes it. 1, or 0 when memory runs out.
int32_t Hdoc_AddHideAllRule(DocObserver* observer);
constexpr int64_t HDOC_HIDE_ALL_PRIORITY = 0x71FFFFFF;
// The frame's resources after a change (flags DOC_CHANGE_IMAGE_SIZES, DOC_CHANGE_SHEETS): 1, or 0
// when rebuilding the rule store failed.
int32_t Hdoc_AfterChangeResources(DocObserver* observer, uint32_t flags);
// Releases the image items that no element's record and no layout node name any more: the old item
// of an image whose address changed, once its box was removed. mask is the frame's switched-on
// document flags (none are acted on yet).
void Hdoc_CollectOrphanResources(DocObserver* observer, uint32_t mask);

// ---- Notices of the tree ----

// After the tree moved a node under parent: its old layout node goes.
int32_t Hdoc_NodesMovedIn(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle node);
// A node of a subtree that the tree detaches (deepest first) and a node the tree frees: its layout
// node goes when it still has one. The slots answer 0.
void Hdoc_NodeDetaching(DocObserver* observer, ArenaHandle node);
int32_t Hdoc_NodeDetachingSlot(DocObserver* observer, ArenaHandle node);
void Hdoc_NodeFreed(DocObserver* observer, ArenaHandle node);
int32_t Hdoc_NodeFreedSlot(DocObserver* observer, ArenaHandle node);
// A text or CDATA node's text is about to change: its boxes go now (they name the old text) and
// a rebuild of the node is queued. 0, or -6.
int32_t Hdoc_TextChanged(DocObserver* observer, ArenaHandle node);
// Installs the tree's text-update hook that calls Hdoc_TextChanged, unless the layout installed
// a hook table of its own.
void Hdoc_InstallTextHooks();
// Keeps (live) or forgets the observer for the text hook; the queue's life does it. Beyond 64 live
// documents, the text changes of the others are not shown until their nodes are built again.
void Hdoc_TrackObserver(DocObserver* observer, bool live);
// After a script set the text content of an element: a textarea or canvas is set up again (0, or
// -6); any other element answers -10.
int32_t Hdoc_TextContentSet(DocObserver* observer, ArenaHandle node);
