// A document's style sheets as SheetEntry records of its item store: one per style element, one per
// linked sheet and one per import rule, the imports as children of the sheet that imports them, so
// that the tree of entries in document order is the cascade order. Which sheets are enabled follows
// the frame's style-sheet policy (its preferred and alternate titles) and media; linked and
// imported sheets are fetched as sub-resources of kind 2; their text goes to the store's style-sheet
// parser (sheet_charset.h decides its charset) in two passes under a time budget, so that the
// parser sees every sheet in cascade order even when later sheets arrive first.
//
// Entries are tree nodes of the store (ArenaHandle); their payloads are unpinned. UI thread only.
#pragma once

#include <cstdint>

#include "browser/item_store.h"
#include "style/css_parser.h"
#include "style/style_host.h"
#include "style/style_match.h"
#include "style/style_record.h"

// Entry flags.
constexpr int32_t SHEET_KIND_MASK = 0x00F;  // 0 style element, 1 linked, 2 imported
constexpr int32_t SHEET_KIND_STYLE = 0;
constexpr int32_t SHEET_KIND_LINK = 1;
constexpr int32_t SHEET_KIND_IMPORT = 2;
constexpr int32_t SHEET_SEEN = 0x010;
constexpr int32_t SHEET_ENABLED = 0x020;
constexpr int32_t SHEET_ALTERNATE = 0x040;
constexpr int32_t SHEET_IN_BODY = 0x080;
constexpr int32_t SHEET_WITHDRAWN = 0x100;

// The deepest an imported sheet lies below the sheet of its style element or link.
constexpr int32_t SHEET_IMPORT_DEPTH_MAX = 32;

// Entry states.
enum : int32_t {
  SHEET_IDLE = 0,
  SHEET_TO_FETCH = 1,   // or, for a style element, ready
  SHEET_FETCHING = 2,   // or, for a style element, text ready
  SHEET_FIRST_DONE = 3,
  SHEET_FINAL_DONE = 4,
};

// Store flags of style loading.
constexpr int32_t ITEM_STORE_STYLE_OFF = 0x02000000;
constexpr int32_t ITEM_STORE_MEDIA_FIXED = 0x04000000;
// Style-sheet flags word bits.
constexpr int32_t SHEETS_CHANGED = 64;
// The active sheets changed (a script's edit, new media): the document handler restyles the
// document from the rebuilt rule store when it takes the mark.
constexpr int32_t SHEETS_MOVED = 128;

struct SheetEntry {
  int32_t flags;
  int32_t state;
  intptr_t element;     // the element, or for an import its position in the importing sheet
  intptr_t word;        // left 0
  int32_t charset;      // fallback charset: the link's, else the document's (-2 none)
  uint32_t media;       // media mask
  Atom url;             // one reference, or 0
  Atom title;           // one reference, or 0
  ArenaHandle record;   // the sub-resource record, or 0
  uint32_t result;      // the parser's result bits
};

// The style-sheet parser's owner record of a store: the document context the parser reads,
// followed by the store it belongs to.
struct StoreStyleDoc {
  CssDocContext doc;
  DocItemStore* store;
};

// The store's parser: made when the store opens (0 when memory ran out), freed when it closes.
int32_t Sub_OpenSheetParser(DocItemStore* store);
void Sub_CloseSheetParser(DocItemStore* store);

// Entries.
int32_t Sub_AddStyleElementSheet(DocItemStore* store, intptr_t element, uint32_t media, Atom title, int32_t flags,
                                 ArenaHandle* outEntry);
int32_t Sub_AddSheetEntry(DocItemStore* store, intptr_t element, Atom url, uint32_t media, Atom title, int32_t flags,
                          int32_t charset, ArenaHandle* outEntry);
int32_t Sub_AddImportedSheet(DocItemStore* store, intptr_t position, ArenaHandle parent, Atom url, uint32_t media,
                             int32_t flags, ArenaHandle* outEntry);
// The style parser's sheet loader (CssSheetImporter of style/style_host.h, installed by
// browser/install/): an @import of a sheet of doc's store, which is a StoreStyleDoc.
int32_t Sub_ImportStyleSheet(CssDocContext* doc, int32_t offset, void* importingSheet, Atom url, uint32_t mediaTypes,
                             uint32_t sheetFlags, void** newSheet);
// A new entry, linked nowhere (0 when memory runs out), and an entry given new words: state idle,
// the seen, enabled and withdrawn bits cleared, the atoms retained (the old ones released).
ArenaHandle Sub_NewSheetEntry(DocItemStore* store, intptr_t element, Atom url, uint32_t media, Atom title,
                              int32_t flags, int32_t charset);
void Sub_InitSheetEntry(DocItemStore* store, ArenaHandle entry, intptr_t element, Atom url, uint32_t media, Atom title,
                        int32_t flags, int32_t charset);
// The parent's child at the position: its idle child of the same kind there used again (for style
// elements and links the same nonzero element, for imports the same position), else a new one;
// evaluated and moved to the end of the parent's children. 0 when memory runs out.
ArenaHandle Sub_AddChildSheet(DocItemStore* store, ArenaHandle parent, intptr_t position, Atom url, uint32_t media,
                              Atom title, int32_t flags, int32_t charset);
// 1 when the entry's flags (masked 0xCF), element, URL, media and title are the given ones.
int32_t Sub_SheetEntryEquals(DocItemStore* store, ArenaHandle entry, intptr_t element, Atom url, uint32_t media,
                             Atom title, int32_t flags);
SheetEntry* Sub_GetSheetEntry(DocItemStore* store, ArenaHandle entry);
void Sub_WithdrawSheet(DocItemStore* store, ArenaHandle entry);
void Sub_DetachSheet(DocItemStore* store, ArenaHandle entry);
// The first top-level entry whose element lies at or after the position in the frame's current
// document (node entered with phase 1, left with 0), or 0.
ArenaHandle Sub_FindSheetAtPosition(DocItemStore* store, ArenaHandle node, int32_t phase);
int32_t Sub_ApplySheetPolicy(DocItemStore* store, ArenaHandle entry);
void Sub_EvaluateSheetEntry(DocItemStore* store, ArenaHandle entry, int32_t evaluate);
void Sub_DropSheetAtoms(DocItemStore* store, ArenaHandle listHead);

// Loading.
int32_t Sub_RequestSheet(DocItemStore* store, ArenaHandle entry);
int32_t Sub_SheetLoadState(DocItemStore* store, ArenaHandle entry);
int32_t Sub_SheetPending(DocItemStore* store, ArenaHandle entry);
int32_t Sub_SheetsPending(DocItemStore* store, int32_t ignoreBody);
// One entry's answer of Sub_SheetsPending.
inline int32_t Sub_SheetEntryPending(DocItemStore* store, ArenaHandle entry) { return Sub_SheetPending(store, entry); }
int32_t Sub_DeliverSheet(DocItemStore* store, ArenaHandle entry);
int32_t Sub_FinishSheet(DocItemStore* store, ArenaHandle entry);
// The manager's sheet step: the simple step while the frame's media are the media in use (or 0),
// else the step with the media folded in.
int32_t Sub_StepStyleSheets(DocItemStore* store, int32_t budget, int32_t* parsed, void* settings);
// Every entry's media folded (Sub_SheetMediaUse) and marked seen; a media change restarts the
// sheets (-2), otherwise the simple step's passes run under the new media in use.
int32_t Sub_StepSheetsWithMedia(DocItemStore* store, int32_t budget, int32_t* parsed);
// Fetches and first deliveries in document order up to the first sheet not ready, then the final
// deliveries up to the first sheet still loading: 0 done, -2 more to do, -6 out of memory.
int32_t Sub_StepSheetsSimple(DocItemStore* store, int32_t budget, int32_t* parsed);
int32_t Sub_StepSheets(DocItemStore* store);
int32_t Sub_RestartSheets(DocItemStore* store);

// Media. A frame's media types are its settings' media word (0 counts as screen); the store's
// sheets are chosen and parsed for its media in use. When the frame's media change, the store's
// next sheet step folds every enabled sheet's media: when a sheet comes in or goes out with the
// new types the sheets start again and the document is restyled with the new rule store;
// otherwise only the media in use move on.
//
// The entry's media folded with its importing ancestors' from mask: a word with the all-media bit
// changes nothing, another replaces an accumulated "all" and is ANDed with anything else.
uint32_t Sub_SheetMedia(DocItemStore* store, ArenaHandle entry, uint32_t mask);
// The entry's effective media (widened by its @media rules once finished). For an enabled entry
// outside the body whose kind the frame's switches allow, they are ORed into all, and into used
// unless the entry was already seen.
uint32_t Sub_SheetMediaUse(DocItemStore* store, ArenaHandle entry, uint32_t* used, uint32_t* all);
// The frame's media become the media in use; 1 when the sheets were restarted: a seen sheet's
// media (in all, not in used) come in with them, or a sheet of the old media goes out.
int32_t Sub_CheckMediaChange(DocItemStore* store, uint32_t used, uint32_t all);
// Gives the frame new media types (the settings' media word and its mask) and wakes the browser
// so that the document's sheets follow at its next step.
void Sub_SetFrameMedia(FrameRecord* frame, uint32_t mediaTypes);

// Deliveries of a sheet's text (pass 1 the first, 0 the final one).
int32_t Sub_FinishSheetText(DocItemStore* store, ArenaHandle entry, int32_t pass);
int32_t Sub_FeedInlineSheet(DocItemStore* store, ArenaHandle entry, int32_t pass);
int32_t Sub_FeedSheetText(DocItemStore* store, ArenaHandle entry, const char* text, int32_t length, int32_t charset,
                          int32_t pass);

// The store's rule store for the style system, over style's matcher (style_match.h): whether the
// parser's media match; the element's matched rules (with the document's base address); a cascade
// walk over a matched list (0 without a parser); and every declaration of a matched list copied
// into the builder, shorthands left out, with the builder's origin or, over a range of cascade
// levels, with each level's origin (0x20, 0x40, 0x80, 0xA0). The matched list is the element's
// slot in the document handler. 1, or 0 when there is no parser or memory runs out.
int32_t Sub_MatchesMedia(DocItemStore* store, uint32_t mediaTypes);
int32_t Sub_CollectElementRules(DocItemStore* store, DocTree* tree, ArenaHandle element, ArenaHandle firstChunk,
                                ArenaHandle* out);
int32_t Sub_OpenRuleWalker(DocItemStore* store, ArenaHandle matchedList, uint32_t state, CssCascadeWalker* walker);
void Sub_CloseRuleWalker(DocItemStore* store, CssCascadeWalker* walker);
int32_t Sub_ApplyMatchedRules(DocItemStore* store, StyleBuilder* builder, ArenaHandle matchedList, uint32_t state);
int32_t Sub_ApplyMatchedRulesEx(DocItemStore* store, StyleBuilder* builder, ArenaHandle matchedList, uint32_t state,
                                int32_t from, int32_t to);
