// The style sheets of "link" elements that scripts change, and the frame's sheet lists that edits
// keep in document order.
//
// A frame keeps its document's sheets as records of its document store: the active ones in one
// list in the document order of their owner elements (the cascade order), and the inactive ones
// (replaced, detached, or whose owner left the document) in a second list. A "link" element reads
// its attributes into the values of a sheet record (Elem_ParseLinkAttributes); when "href", "rel",
// "type", "media" or "charset" changes after the element was made, Elem_UpdateLinkSheet brings the
// element's sheet in line: the same sheet stays (its rules with it), a new one enters the active
// list at the old one's place or at the element's document position, a link that no longer names a
// CSS sheet gives its sheet up. Moving, detaching and freeing sheet owners (html_doc_changes.h) use
// the same list operations. Every change of the active list sets the frame's sheets-changed mark;
// the handler's step then restyles the document after rebuilding the rule store from the active
// sheets (Hdoc_AfterChangeResources).
//
// The records are the frame's (the browser's item store); style reaches them through HdocSheetOps,
// which their owner installs. Without the table, links keep the sheets the tree builder gave them.
// An element keeps its current sheet record in its payload's record slot. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "markup/html/doc_observer.h"

// Sheet record flags as the store keeps them.
enum : uint32_t {
  HDOC_SHEET_LINKED = 1,        // the kind of a linked sheet
  HDOC_SHEET_ALTERNATE = 64,    // with the kind: 65
  HDOC_SHEET_IN_BODY = 128,     // the owner lies inside "body"
  HDOC_SHEET_SAME_MASK = 0xcf,  // the flags that decide whether two records are the same sheet
};
// The charset of a link: none named, and one no charset has.
constexpr int32_t HDOC_LINK_CHARSET_NONE = -2;
constexpr int32_t HDOC_LINK_CHARSET_UNKNOWN = -1;

struct HdocSheetOps {
  // The active list: its first record and the record after one (0 at the end); a record's owner
  // element (0 for an inactive one).
  ArenaHandle (*firstActive)(FrameRecord* frame);
  ArenaHandle (*nextActive)(FrameRecord* frame, ArenaHandle record);
  ArenaHandle (*owner)(FrameRecord* frame, ArenaHandle record);
  // 1 when the record is the same sheet: flags (masked with HDOC_SHEET_SAME_MASK), owner, URL,
  // media and title equal.
  int32_t (*sameSheet)(FrameRecord* frame, ArenaHandle record, ArenaHandle owner, Atom url, uint32_t media, Atom title,
                       uint32_t flags);
  // A new record at the end of the inactive list: 0 with *record, -6. The charset is the document's
  // when none was named.
  int32_t (*addSheet)(FrameRecord* frame, ArenaHandle owner, Atom url, uint32_t media, Atom title, uint32_t flags,
                      int32_t charset, ArenaHandle* record);
  // The record enters the active list before `before` (0: at its end) with its owner and is marked
  // active; its load starts when its media match the document.
  void (*activate)(FrameRecord* frame, ArenaHandle record, ArenaHandle owner, ArenaHandle before);
  // The record's owner is cleared and it moves to the end of the inactive list.
  void (*deactivate)(FrameRecord* frame, ArenaHandle record);
  // The frame's sheets-changed mark: set, and taken (1 when it was set; it is cleared).
  void (*markChanged)(FrameRecord* frame);
  int32_t (*takeChanged)(FrameRecord* frame);
  // The rule store rebuilt from the active sheets (the hide-all rule goes with the old rules): 0,
  // or -6.
  int32_t (*reparse)(FrameRecord* frame);
};
void Hdoc_SetSheetOps(const HdocSheetOps* ops);
const HdocSheetOps* Hdoc_GetSheetOps();

// What a "link" element's attributes say of its sheet. The URL and title are references the
// caller releases (Elem_FreeLinkValues).
struct LinkValues {
  int32_t isSheet;     // "rel" holds the token "stylesheet"
  int32_t isAlternate; // "rel" holds the token "alternate"
  int32_t isCss;       // "type" is text/css, or absent, or does not parse
  Atom url;            // "href" resolved against the document's base, or none
  uint32_t media;      // "media" parsed, else the frame's default media
  Atom title;          // "title", or none
  int32_t charset;     // HDOC_LINK_CHARSET_NONE, _UNKNOWN, or the named charset
  uint32_t kind;       // HDOC_SHEET_LINKED, with HDOC_SHEET_ALTERNATE for an alternate sheet
};

// Reads the link values in attribute order (a later attribute of a name wins): 1, or 0 when
// interning or resolving ran out of memory (nothing is kept then).
int32_t Elem_ParseLinkAttributes(DocObserver* observer, ArenaHandle element, LinkValues* out);
void Elem_FreeLinkValues(LinkValues* values);
// Brings the element's sheet in line with its attributes: 0, or -6 when the attributes could not be
// read (nothing changed). A record that cannot be made keeps the old sheet (0).
int32_t Elem_UpdateLinkSheet(DocObserver* observer, ArenaHandle element);

// The element's current sheet record: its payload's, else the active record it owns (0: none).
ArenaHandle Hdoc_ElementSheet(DocObserver* observer, ArenaHandle element);
// The first active record whose owner lies at or after the position (node entered when entering
// is 1, left when 0): the record a sheet at that position goes before; 0 at the end.
ArenaHandle Hdoc_FindSheetPosition(DocObserver* observer, ArenaHandle node, int32_t entering);
// One "link" or "style" element's sheet after it came into the document or went out of it: 1 when
// the sheet moved between the lists (the sheets-changed mark is set then).
int32_t Hdoc_RelinkElementSheet(DocObserver* observer, ArenaHandle node, int32_t inDocument);
// The sheets of the "link" and "style" elements of a subtree that came into the document (or went
// out of it when inDocument is 0): active again at their document position, or inactive. Sets the
// sheets-changed mark when one moved.
void Hdoc_RelinkSubtreeSheets(DocObserver* observer, ArenaHandle root, int32_t inDocument);
// The step's check: when the frame's sheets changed since the document's rule store was built, a
// restyle of the whole document with rebuilt sheets is queued. 0, or -6.
int32_t Hdoc_CheckSheetsChanged(DocObserver* observer);
