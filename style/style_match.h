// Matching the rule store's selectors against document elements, the cascade table that keeps the
// best declaration of each property and pseudo state, interned matched-rules lists, and the cascade
// walker that yields a list's declarations in cascade order.
//
// Matching runs on the UI thread over one element at a time. The rule store's work arrays hold the
// cascade table; it is locked while a list is built, so a second computation cannot start inside
// the first. A matched list is a record of the rule store's heap, interned in its matched-list
// table: equal lists are one record and an element keeps the list's handle (0 when nothing
// matched). Lists hold ArenaHandles and 32-bit words only.
//
// Cascade order is the priority word (level in bits 24-31, specificity below), then the
// declarations' order numbers: every important declaration ranks above every normal one (64 user
// agent, 82 author, 99 style attribute, 113 user), and the built-in link rules carry order numbers
// lowered below every sheet's.
#pragma once

#include <cstdint>

#include "foundation/heap/arena_heap.h"
#include "foundation/heap/mem.h"
#include "markup/tree/doc_types.h"
#include "style/css_parser.h"
#include "style/style_record.h"

// ---- Matched lists ---------------------------------------------------------------------------

// One matched declaration: its value record (the style entry the walker yields), the pseudo mask
// of the rule's selector and the declaration's priority.
struct CssMatchedItem {
  ArenaHandle value;
  uint32_t pseudoMask;
  uint32_t priority;
};

// Header of a matched list; count items follow it, sorted by (priority, order) ascending. The
// hash sits where the store's matched-list table reads it.
struct CssMatchedList {
  HashHandle link;    // the matched-list table's chain
  uint32_t hash;      // of the item words
  int32_t count;
  uint32_t pseudoMask;  // OR of the items' pseudo masks
};
inline CssMatchedItem* Sty_MatchedItems(CssMatchedList* list) { return reinterpret_cast<CssMatchedItem*>(list + 1); }

// The number of items one matched list can hold: the cascade table's limit, lowered to what one
// record of the rule store's heap can take.
constexpr int32_t CSS_MATCHED_MAX_ITEMS_FIT = static_cast<int32_t>(
    (ARENA_HEAP_MAX_BLOCK - Arena_HeapPrefixSize(0) - static_cast<int32_t>(sizeof(CssMatchedList))) /
    static_cast<int32_t>(sizeof(CssMatchedItem)));
constexpr int32_t CSS_CASCADE_CAPACITY =
    CSS_WORK_CAPACITY < CSS_MATCHED_MAX_ITEMS_FIT ? CSS_WORK_CAPACITY : CSS_MATCHED_MAX_ITEMS_FIT;

// ---- Cascade table ---------------------------------------------------------------------------

// Property ids with a chain in the table (shorthands, 113, are never added).
constexpr int32_t CSS_CASCADE_PROPERTIES = STYLE_PROP_SHORTHAND;

struct CssCascadeItem {
  ArenaHandle value;    // 0 for a declaration without a value (it resets its property)
  uint32_t pseudoMask;
  uint32_t priority;
  int32_t order;
};

struct CssCascadeTable {
  CssParser* parser;
  int32_t count;
  uint32_t pseudoMask;           // OR of the items' pseudo masks
  int32_t capacity;
  CssCascadeItem* items;         // the store's work array
  CssCascadeItem* spare;         // the merge sort's second buffer
  int32_t* next;                 // next item of the same property, -1 at the end
  int32_t heads[CSS_CASCADE_PROPERTIES];  // first item per property id, -1 empty
  int32_t locked;                // 1 while this table holds the store's work arrays
};

// Sets the table up empty over the store's work arrays (not locked).
void Sty_InitCascadeTable(CssCascadeTable* table, CssParser* parser);
// 1 when the work arrays were free and are now this table's, else 0.
int32_t Sty_LockCascadeTable(CssCascadeTable* table);
void Sty_UnlockCascadeTable(CssCascadeTable* table);
// Adds the declarations of a list with the pseudo mask and priority (-1: each declaration's own);
// the importance bits of each declaration's own priority are kept. A declaration of a property and
// pseudo mask already held replaces the held one only with a higher priority, or an equal one and
// a later order. When the table is full the rest are dropped. 1.
int32_t Sty_AddDeclarations(CssCascadeTable* table, ArenaHandle declarations, uint32_t pseudoMask, int64_t priority,
                            DocTree* tree, ArenaHandle element);
// Sorts the items by (priority, order) ascending.
void Sty_SortCascade(CssCascadeTable* table);
// Stores the table as a matched list (0 for a table without items; items without a value are left
// out), sharing an equal list of the store: 1, or 0 when memory runs out.
int32_t Sty_InternMatchedList(CssCascadeTable* table, CssParser* parser, ArenaHandle* out);

// ---- Matching --------------------------------------------------------------------------------

// One element's selector tests.
struct CssMatchContext {
  CssParser* parser;
  DocTree* tree;
  ArenaHandle boundary;       // matching never climbs to this node
  ArenaHandle subject;
  ArenaHandle node;           // the node under test
  DocElementPayload* payload; // of the node under test (unpinned)
  // The id and class texts of the node under test: pool ranges, fetched at most once per node.
  int32_t idFetched;
  uint32_t idOffset, idLength;
  int32_t classFetched;
  uint32_t classOffset, classLength;
  int32_t skipIdClass;        // the subject's id and class parts were verified through the indexes
  int32_t noCase;             // class and id names compare without case
  CharsetId charset;          // of the element's text
  int32_t depth;              // ancestors of the node under test below the boundary
  uint32_t ancestorMask;      // bit (element id mod 32) per ancestor of the subject
  int32_t ancestorCount;
  int32_t firstLimit;         // class entries searched in the subject's own position
  int32_t secondLimit;        // class entries searched among the ancestors
  uint32_t idNibble;          // the subject's id hash << 28, 0 without an id
  int32_t hasId;
  uint32_t classFilter;       // bit (hash mod 28) per class word of the subject
  int32_t hasClasses;
};

// Collects every matching rule's declarations for the element, and the declarations of its style
// attribute, into an interned list: 1 with the handle (0 when nothing matched), or 0 when memory
// runs out.
int32_t Sty_CollectMatchedRules(CssParser* parser, DocTree* tree, Atom baseUrl, ArenaHandle element,
                                ArenaHandle firstChunk, ArenaHandle* out);
// The same collection into a locked table, left unsorted: 1, or 0 when the style attribute's text
// cannot be converted.
int32_t Sty_CollectIntoTable(CssParser* parser, DocTree* tree, Atom baseUrl, ArenaHandle element,
                             ArenaHandle firstChunk, CssCascadeTable* table);
int32_t Sty_CollectBucket(CssParser* parser, ArenaHandle bucket, CssMatchContext* context, CssCascadeTable* table);
// 0 when the document's id and class indexes prove the selector cannot match; else 1 with
// *verified (1 when every id and class part of the subject was found on the element).
int32_t Sty_PrecheckIndexes(CssParser* parser, ArenaHandle selector, CssMatchContext* context, int32_t* verified);
int32_t Sty_MatchChain(CssParser* parser, ArenaHandle compound, CssMatchContext* context);
// 1 when every simple selector of the part list holds for the node under test; subject is 1 while
// the compound is the chain's subject (pseudo-elements hold there only).
int32_t Sty_MatchSelector(CssParser* parser, ArenaHandle parts, CssMatchContext* context, int32_t subject);
// The declarations of a style attribute, one list per pseudo mask (a block in braces after
// ":hover" takes that pseudo state); within a list a later declaration of a property replaces the
// earlier one.
constexpr int32_t CSS_STYLE_ATTR_BLOCKS = 16;
struct CssStyleAttrBlock {
  ArenaHandle head;
  ArenaHandle tail;
  uint32_t pseudoMask;
};
struct CssStyleAttrList {
  int32_t blockCount;
  CssStyleAttrBlock blocks[CSS_STYLE_ATTR_BLOCKS];
};

// Reads the element's style attribute as declarations of the style-attribute level: 1 with the
// lists in *out (none without an attribute), or 0 when its text cannot be converted. Pseudo masks
// beyond CSS_STYLE_ATTR_BLOCKS are read past and dropped.
int32_t Sty_ParseStyleAttribute(CssParser* parser, Atom baseUrl, DocTree* tree, ArenaHandle firstChunk,
                                CssStyleAttrList* out);
// Adds the list's declarations, each block with its pseudo mask and each declaration's own priority.
int32_t Sty_AddStyleAttrDeclarations(CssCascadeTable* table, const CssStyleAttrList* list, DocTree* tree,
                                     ArenaHandle element);
// Frees the declaration records (their values stay with the store, where matched lists hold them).
void Sty_FreeStyleAttrList(CssParser* parser, CssStyleAttrList* list);
// A new list for the element after its style attribute changed: the sheets' matches (the old
// list's items, or the sheets matched again when the old attribute shadowed some), then the new
// declarations. 1 with *list replaced, or 0 when memory runs out (the old handle stays).
int32_t Sty_RebuildMatchedList(CssParser* parser, DocTree* tree, ArenaHandle element,
                               const CssStyleAttrList* declarations, ArenaHandle* list);
// 1 when the list's pseudo mask has the row's bit; 0 for no list, an empty list and rows >= 32.
int32_t Sty_TestElementFlag(CssParser* parser, ArenaHandle list, int32_t row);
// The matched list record (unpinned), or null.
CssMatchedList* Sty_MatchedList(CssParser* parser, ArenaHandle list);
// Whether the style attribute's declarations are read at all: not while the document waits for
// its blocking sheets, nor with the frame's inline style switched off.
int32_t Sty_InlineStyleAllowed(const CssParser* parser);

// ---- Cascade walker --------------------------------------------------------------------------

// Pseudo rows the matcher decides itself: first-child, lang, root, last-child, only-child, empty.
constexpr uint32_t CSS_STATE_MATCHER_ROWS = 0x3c041;
constexpr uint32_t CSS_WALK_AFTER = 0x80;
constexpr uint32_t CSS_WALK_BEFORE = 0x100;

struct CssCascadeWalker {
  CssParser* parser;
  uint32_t flags;
  ArenaHandle list;
  CssMatchedList* pinned;     // the list while the walker is open
  MemHandle listPage;
  int32_t index;              // -1 before the first item
  ArenaHandle declaration;    // the current item's value
  uint32_t priority;          // the current item's priority
  MemHandle valuePage;        // pinned by a yield with pin
  uint32_t yielded[CSS_CASCADE_PROPERTIES];  // priority of the last yield per property
};

// Opens a walk over the list with the caller's state word: 1 (the list pinned).
int32_t Sty_OpenStyleWalker(CssParser* parser, ArenaHandle list, uint32_t state, CssCascadeWalker* walker);
void Sty_CloseStyleWalker(CssParser* parser, CssCascadeWalker* walker);
// Moves to the next qualifying item: 1 with the current declaration and priority, 0 at the end.
int32_t Sty_NextItem(CssCascadeWalker* walker);
// The style entry of the next declaration to put (of the level asked, -1 any), null at the end.
// With pin the entry's page stays pinned until Sty_ReleaseDeclaration.
const StyleEntry* Sty_NextDeclaration(CssCascadeWalker* walker, int32_t pin, int32_t level);
// Likewise for levels low..high inclusive; *originIndex gets the item's origin index (0-3).
const StyleEntry* Sty_NextDeclarationInRange(CssCascadeWalker* walker, int32_t low, int32_t high,
                                             int32_t* originIndex);
void Sty_ReleaseDeclaration(CssCascadeWalker* walker);

// ---- Declared style ---------------------------------------------------------------------------

// What the document handler adds around the sheets' declarations while an element's declared
// style is built; each step puts entries into the builder (whose origin is already set) and
// answers 1, or 0 when it failed. A null step adds nothing.
struct StyleDeclaredSteps {
  int32_t (*defaults)(void* context, StyleBuilder* builder);      // origin 1
  int32_t (*presentation)(void* context, StyleBuilder* builder);  // origin 3
  int32_t (*corrections)(void* context, StyleBuilder* builder);   // origin 6
  void* context;
};

// The origin of a declaration by its origin index: user agent 1, user 2, author 4, style attribute 5.
int32_t Sty_OriginOfIndex(int32_t originIndex);
// Builds the element's declared style into *out in origin order: defaults, levels 0-1, the
// presentation, levels 2-113, the corrections (while the document waits for its blocking sheets
// only levels 64 and 113 follow the presentation, with origin 3; the author sheets and the style
// attribute wait). 1, or 0 when memory runs out.
int32_t Sty_BuildDeclaredStyle(CssParser* parser, StyleStore* store, ArenaHandle list, uint32_t state,
                               const StyleDeclaredSteps* steps, ArenaHandle* out);
