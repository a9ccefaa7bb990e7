// Frame and frameset records of the document handler. Each "frameset" element gets a frameset
// record and each "frame", "iframe" or frame-showing "object" a frame record in the frame's
// document store; records hang under the record of their enclosing frameset in document order, or
// in the store's list of top-level frames. The load walk makes and fills them from the attributes
// as it passes the elements and marks them passed when it leaves them; the open walk holds a frame
// element until then; the build walk gives them their boxes. A frameset document shown as frames
// has its child frames created, placed and loaded once the document is finished.
//
// The records, their tree and the child frames are the frame code's (browser): the handler reaches
// them through HdocFrameRecordOps, which the frame's owner installs. Record handles are 32-bit
// keys kept in the element's payload slot (1 for frame, iframe and frameset, 2 for object); the
// frame pointers stay with the owner. The frameset and frame boxes are layout's, through the box
// builders of HdocFrameLayoutOps. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "markup/items/attr_value.h"
#include "style/html_doc_handler.h"

// Record flags.
enum : uint32_t {
  FRAME_REC_FRAMESET = 0x1,
  FRAME_REC_INLINE = 0x2,        // iframe or object: not part of a grid
  FRAME_REC_SEEN = 0x4,          // seen by a creation pass
  FRAME_REC_NO_RESIZE = 0x10,
  FRAME_REC_BORDER = 0x20,
  FRAME_REC_DETACHED = 0x40,     // the element has left the document
  FRAME_REC_LOAD_PASSED = 0x80,  // the load walk has left the element
  FRAME_REC_SCROLL_MODE = 0x100,
  FRAME_REC_GROUP_A = 0xe00,     // mode bits from the containing frame's settings
  FRAME_REC_GROUP_A_400 = 0x400,
  FRAME_REC_GROUP_A_200 = 0x200,
  FRAME_REC_GROUP_B = 0x3000,
  FRAME_REC_GROUP_B_1000 = 0x1000,
  FRAME_REC_SETTING = 0x10000,
};
constexpr uint32_t FRAME_REC_TABLE_MODE_BITS = 0x102;
constexpr uint32_t FRAME_REC_CLEARED_BITS = 0x13f02;
constexpr uint32_t FRAME_DEFAULT_BORDER_COLOUR = 0xFFC0C0C0u;
constexpr uint32_t FRAME_EMPTY_CELL_COLOUR = 0xFFC0C0C0u;  // -4144960
enum : int32_t { FRAME_SCROLL_AUTO = 0, FRAME_SCROLL_YES = 10, FRAME_SCROLL_NO = 20 };

// One boundary entry of a frameset: per column, then per row.
struct FrameBoundary {
  uint32_t colour;   // ARGB
  int32_t noResize;  // 1 when a frame next to it may not be resized
  int32_t border;    // non-zero when the border is drawn
};
static_assert(sizeof(FrameBoundary) == sizeof(FramesetTrackWords), "a boundary entry is a frameset track's words");

// What the element side keeps in a frame or frameset record.
struct FrameElementRecord {
  uint32_t flags;         // FRAME_REC_*
  ArenaHandle owner;      // the element
  uint32_t borderColour;
  Atom name;              // frames: interned "name", 0 when none
  Atom url;               // frames: the source URL, 0 when none
  int32_t marginWidth;    // -1 when not given
  int32_t marginHeight;
  int32_t scrolling;      // FRAME_SCROLL_*
  int32_t topLevel;       // framesets: 1 when no frameset encloses it
  FramesetSource frameset;  // framesets: rows, cols, their counts, the border width, the boundary block
};

// The containing frame's settings the records take their mode bits from.
struct HdocFrameSettings {
  uint32_t layoutModeFlags;  // 0x400 framesets laid out as tables, 0x800 copied into inline frames
  int32_t modeWords[4];
  uint32_t frameFlags;       // 0x2000: a frame that does not scroll keeps mode 0x1000
  int32_t borderMode;        // the frameset border mode (2: borders between cells in row-major order)
};

struct HdocFrameRecordOps {
  // A new record (frameset or frame) for the element: its handle, 0 when out of memory.
  ArenaHandle (*newRecord)(FrameRecord* frame, ArenaHandle element, int32_t frameset);
  // The record's fields (unpinned: good until the next call that allocates), null for 0.
  FrameElementRecord* (*record)(FrameRecord* frame, ArenaHandle handle);
  // The tree: a record's parent (0 at top level), first and last child, siblings (0 parent: the
  // store's top-level list). insert links the record under the parent before the sibling (0: at
  // the end), unlinking it first.
  ArenaHandle (*parentRecord)(FrameRecord* frame, ArenaHandle record);
  ArenaHandle (*firstChild)(FrameRecord* frame, ArenaHandle parent);
  ArenaHandle (*lastChild)(FrameRecord* frame, ArenaHandle parent);
  ArenaHandle (*nextSibling)(FrameRecord* frame, ArenaHandle record);
  ArenaHandle (*previousSibling)(FrameRecord* frame, ArenaHandle record);
  int32_t (*insertRecord)(FrameRecord* frame, ArenaHandle parent, ArenaHandle before, ArenaHandle record);
  // The record's child frame (null until the frame code creates it).
  FrameRecord* (*childFrame)(FrameRecord* frame, ArenaHandle record);
  void (*settings)(FrameRecord* frame, HdocFrameSettings* out);
  // The document URL of the frame (level 0) or of its level-th ancestor; 0 past the top.
  Atom (*documentUrl)(FrameRecord* frame, int32_t level);
  // Text resolved against the document's base URL in the document's charsets: 0 with *out, else
  // the URL library's code.
  int32_t (*resolveUrl)(FrameRecord* frame, const char* text, int32_t length, Atom* out);
  // The child frame's own reference to its URL (0: none): 0, or -6.
  int32_t (*setChildUrl)(FrameRecord* child, Atom url);
  // A GET of the URL in the child frame (cache mode 0x40000, the document as referrer): 0, or the
  // load request's error.
  int32_t (*navigateChild)(FrameRecord* frame, FrameRecord* child, Atom url);
  // An empty document in the child frame: 0, or -6.
  int32_t (*showBlank)(FrameRecord* child, int32_t flags);

  // Child frames of a frameset document shown as frames (the frame code's).
  // A reusable child frame of the frame for the record (null: none free).
  FrameRecord* (*createChildFrame)(FrameRecord* frame, ArenaHandle record);
  // A new child frame attached to the frame's view (frameset: it shows a nested frameset): 0 with
  // *child, -6 out of memory, or another failure.
  int32_t (*attachChildFrame)(FrameRecord* frame, ArenaHandle record, int32_t frameset, FrameRecord** child);
  // The record's child frame set; the child records the record and its owner element.
  void (*setChildFrame)(FrameRecord* frame, ArenaHandle record, FrameRecord* child);
  // The frameset record's grid laid out by the frame code: 0, or -6.
  int32_t (*layoutFramesetGrid)(FrameRecord* frame, ArenaHandle record);
  // Every child frame that no laid-out grid placed released (its record forgets it).
  void (*releaseChildFrames)(FrameRecord* frame);
  // A nested frameset's frame brings its frameset state up to date.
  void (*refreshFramesetState)(FrameRecord* child);
  // The child frame's flag words (HDOC_CHILD_*), and its second one.
  uint32_t* (*childFlags)(FrameRecord* child);
  uint32_t* (*childFlags2)(FrameRecord* child);
  // The window's flags (0xc000: host scroll bars) and the view's child-frame list.
  uint32_t (*windowFlags)(FrameRecord* frame);
  int32_t (*addChildFrameToView)(FrameRecord* frame, FrameRecord* child);
  // The child frame's alternative charset, its name (0, or -6) and the margins and scrolling it shows.
  int32_t (*childCharset)(FrameRecord* child);
  int32_t (*setChildName)(FrameRecord* child, Atom name);
  void (*applyFrameSettings)(FrameRecord* child, int32_t marginWidth, int32_t marginHeight, int32_t scrolling);
  // The window's frame-load hook (the host's): -5 when it does not handle the load.
  int32_t (*frameLoadHook)(FrameRecord* frame, FrameRecord* child, uint32_t flags, Atom url, int32_t charset,
                           int32_t marginWidth, int32_t marginHeight, int32_t scrolling);
  // A GET of the URL in the child frame with the flags and charset: what setting up the request
  // answers (0, -6 or another failure).
  int32_t (*loadChild)(FrameRecord* frame, FrameRecord* child, Atom url, uint32_t flags, int32_t charset);

  // An inline frame's element left the document: the record is marked detached (FRAME_REC_DETACHED)
  // and the document's load is checked again, as it no longer waits for that frame.
  void (*markDetached)(FrameRecord* frame, ArenaHandle record);
  // An inline frame's element left the document or is freed: its child frame is destroyed and the
  // record's values released; the handle is not valid afterwards.
  void (*freeRecord)(FrameRecord* frame, ArenaHandle record);
};
// Child frame flags the creation pass reads and sets.
enum : uint32_t {
  HDOC_CHILD_FRAMESET_HOLDER = 0x4,
  HDOC_CHILD_NESTED_FRAMESET = 0x8,
  HDOC_CHILD_NOT_PLACED = 0x800000,
  HDOC_CHILD_GRID_LAID_OUT = 0x4000000,
  HDOC_CHILD_BLANK = 0x1000,  // second flag word: shows an empty document in place of its source
};
constexpr uint32_t HDOC_FRAME_LOAD_FRAMESET = 0x200000;
void Hdoc_SetFrameRecordOps(const HdocFrameRecordOps* ops);
const HdocFrameRecordOps* Hdoc_GetFrameRecordOps();

// The frame and frameset box builders (layout's).
struct HdocFrameLayoutOps {
  // Framesets shown as frames: the root frameset (root boxes and a frameset box), a nested
  // frameset and a frame under their parent frameset box.
  int32_t (*buildRootFrameset)(LayoutContext* layout, intptr_t documentNode, ArenaHandle record, ArenaHandle* node);
  int32_t (*buildNestedFrameset)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint,
                                 intptr_t documentNode, ArenaHandle record, ArenaHandle* node);
  int32_t (*buildFrame)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode,
                        ArenaHandle record, ArenaHandle* node);
  // Framesets shown as tables: the frameset's table in its parent frameset's cell, the generated
  // columns, rows and cells, and a frame in its cell.
  int32_t (*buildFramesetAsTable)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint,
                                  intptr_t documentNode, ArenaHandle style, ArenaHandle record, ArenaHandle parentRecord,
                                  ArenaHandle* node);
  int32_t (*buildFramesetTableParts)(LayoutContext* layout, ArenaHandle node, ArenaHandle record,
                                     ArenaHandle parentRecord);
  int32_t (*buildTableFrame)(LayoutContext* layout, ArenaHandle framesetNode, const HdocInsertHint* hint,
                             intptr_t documentNode, ArenaHandle style, ArenaHandle record, ArenaHandle* node);
  // An iframe, object or frame by its display code.
  int32_t (*buildEmbeddedFrame)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint,
                                intptr_t documentNode, ArenaHandle style, ArenaHandle record, ArenaHandle* node);
  // The document item of an element node (created when missing; 0 when out of memory), its flags
  // and its image record with the two words.
  ArenaHandle (*ensureItem)(LayoutContext* layout, ArenaHandle node, intptr_t documentNode);
  void (*setItemFlags)(LayoutContext* layout, ArenaHandle item, uint32_t flags);
  int32_t (*ensureImageRecord)(LayoutContext* layout, ArenaHandle item, int32_t word0, int32_t word1);
  // The frameset record named by the frameset box of the root element's first child (0: none).
  ArenaHandle (*topFramesetRecord)(LayoutContext* layout);
  // A layout node's children and formatting kind (21 a table row, 22 a table cell).
  ArenaHandle (*firstChildNode)(LayoutContext* layout, ArenaHandle node);
  ArenaHandle (*nextChildNode)(LayoutContext* layout, ArenaHandle node);
  int32_t (*formatKind)(LayoutContext* layout, ArenaHandle node);
};
void Hdoc_SetFrameLayoutOps(const HdocFrameLayoutOps* ops);
const HdocFrameLayoutOps* Hdoc_GetFrameLayoutOps();

// ---- Records ----

// 1 unless the URL is the document URL of the observer's frame or of one of its ancestors.
int32_t Hdoc_IsFrameSourceAllowed(DocObserver* observer, Atom url);
// The record of the nearest enclosing frameset that has one (0 at top level); with before, the
// sibling record before which the element's record goes (0: at the end).
ArenaHandle Elem_FindFramesetSlot(DocObserver* observer, ArenaHandle element, ArenaHandle record, ArenaHandle* before);
// Reads the frame element's attributes into its record: 1, or 0 when memory runs out.
int32_t Elem_ParseFrameAttributes(DocObserver* observer, ArenaHandle element, ArenaHandle record);
// The load walk's entries: 0, or -6.
int32_t Elem_StartFrameset(DocObserver* observer, ArenaHandle element, ArenaHandle* record);
int32_t Elem_StartFrame(DocObserver* observer, ArenaHandle element, ArenaHandle* record, int32_t inlineFrame);
// The load walk leaving the element (always 0), and the open walk entering it (0, or -2 until the
// load walk has left it).
int32_t Elem_MarkFrameLoadPassed(DocObserver* observer, ArenaHandle record);
int32_t Elem_WaitFrameLoadPassed(DocObserver* observer, ArenaHandle record);
// An element of the frame's document leaving the document (for every node of the subtree) and
// one being freed: an iframe's, or a frame-showing object's, record is marked detached and
// destroyed with its child frame as soon as the element leaves (its window closes); a frame's or
// frameset's record forgets its element when the element is freed.
void Elem_FrameElementDetached(DocObserver* observer, ArenaHandle element);
void Elem_FrameElementFreed(DocObserver* observer, ArenaHandle element);
// The "src" reaction of an iframe: 0, or a load request's error.
int32_t Elem_FrameSrcChanged(DocObserver* observer, ArenaHandle element);

// ---- Frames of a frameset document ----

// Creates, places and loads the child frames of a frameset document shown as frames, once it is
// finished: 1, or 0 when memory ran out.
int32_t Elem_CreateFramesetFrames(DocObserver* observer);
// 1 when the record gets a cell of its frameset's grid now.
int32_t Elem_IsFrameInGrid(DocObserver* observer, ArenaHandle record);
// Fills the frameset's boundary entries from its children: 1, or 0 for a null record.
int32_t Elem_FillFramesetCells(FrameRecord* frame, ArenaHandle frameset);
// The cell layout node that holds the record in a frameset laid out as a table, or 0.
ArenaHandle Elem_FindFramesetCell(LayoutContext* layout, FrameRecord* frame, ArenaHandle framesetNode,
                                  ArenaHandle record);
// Loads the frame record's document into its child frame: 1, or 0 on failure.
int32_t Elem_LoadFrameDocument(DocObserver* observer, ArenaHandle record);

// ---- Boxes ----

int32_t Elem_BuildFramesetBoxes(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint,
                                ArenaHandle element, ArenaHandle style);
int32_t Elem_BuildFrameBox(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle element);
int32_t Elem_BuildEmbeddedBox(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint,
                              ArenaHandle element, ArenaHandle style);

// ---- Walk entries ----

// The payload slot of the element's frame record (-1: the element has none by kind).
int32_t Elem_FrameRecordSlot(DocObserver* observer, ArenaHandle element);
int32_t Elem_StartFrameLoad(DocObserver* observer, ArenaHandle element);
int32_t Elem_StopFrameLoad(DocObserver* observer, ArenaHandle element);
int32_t Elem_OpenFrameElement(DocObserver* observer, ArenaHandle element);
// The build walk's start of frame, frameset and iframe elements: 1, or 0 when out of memory.
int32_t Elem_StartFrameElement(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint,
                               ArenaHandle element, ArenaHandle style);
