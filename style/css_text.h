// CSS text of style entries: one value, one property of a declaration list (shorthands put back
// together from their members) and a whole declaration list, for the script side's style object.
//
// A declaration list is what the style-attribute reading leaves in the rule store's cascade table:
// slots {value handle or 0, pseudo mask, priority word, order}; a slot whose priority word has any
// of bits 28-31 set is important. Values are records of the rule store; text and URL entries carry
// the store's 32-bit atom references, so every writer takes the store. Texts are new string
// handles that the caller frees with Mem_FreeHandle. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "markup/html/doc_record.h"
#include "style/css_parser.h"
#include "style/style_match.h"
#include "style/style_record.h"

struct CssDeclarationSlots {
  int32_t count;
  const CssCascadeItem* slots;  // count slots, in declaration order
};

// Priority bits that make a slot important.
constexpr uint32_t CSS_SLOT_IMPORTANT_BITS = 0xF0000000u;

// Appends one entry's value to the text under the cursor: 1, or 0 when memory ran out (the
// cursor keeps what was written). quirks selects the quirks names of font size steps.
int32_t Css_FormatValue(CssParser* store, MemHandle buffer, BufCursor* cursor, const StyleEntry* entry,
                        int32_t quirks);

// The value text of one property record of the list (a shorthand is reassembled from its members;
// a property the list lacks gives the empty text): 1 with *text and *length, or 0 when memory ran
// out (nothing to free).
int32_t Css_PropertyText(CssParser* store, const CssDeclarationSlots* list, int32_t record, MemHandle* text,
                         int32_t* length);

// Every non-empty slot as "name: value; " (" !important" before the "; " of important slots),
// written so that the text parses back to the same declarations: strings are quoted and escaped
// (font-family's raw text stays as it is) and URLs are written as quoted url() texts. 1 with
// *text and *length, or 0 when memory ran out.
int32_t Css_DeclarationsText(CssParser* store, const CssDeclarationSlots* list, MemHandle* text, int32_t* length);

// ---- The inline-style cache ------------------------------------------------------------------

// A frame's parsed declarations of one element's style attribute, shared by the style-property
// reads and writes of scripts, so that a run of them on one element parses the attribute once.
// The slots are a record of the rule store (CssInlineStyleSlots); their values are the store's
// shared value records, so the cache is dropped before the store is reset or freed, and whenever
// the element's style attribute changes other than through a property write, or the element is
// detached or freed.
struct CssInlineStyleCache {
  ArenaHandle element;  // the node whose declarations are held, 0 when none
  ArenaHandle slots;    // CssInlineStyleSlots record of the rule store, 0 when the list is empty
  int32_t savedOrder;   // the store's order counter as the last fill or write left it
  // The deferred restyle of the cached element, run before the cache goes to another element:
  // 0, or -6 when memory ran out. Null while no restyle can be deferred.
  int32_t (*runPendingRestyle)(void* context);
  void* restyleContext;
};

// The slots record: count, then count slots.
struct CssInlineStyleSlots {
  int32_t count;
};

void Css_InitInlineStyleCache(CssInlineStyleCache* cache);
// The address a document's style attributes resolve against: its base, else its own address.
Atom Css_DocumentBase(const DocumentRecord* document);
// Frees the held declarations; the cache then belongs to no element (the hook stays).
void Css_DropInlineStyleCache(CssParser* store, CssInlineStyleCache* cache);
// Gives the cache to the element: its style attribute read as declarations of the style-attribute
// level (later declarations of a property replace earlier ones), with the store's no-filter flag
// set and its order counter starting at 0; the counter reached is kept with the cache and the
// store's own is restored. A deferred restyle of the previously cached element runs first.
// 0, or -6 when memory ran out (the cache is then empty).
int32_t Css_FillInlineStyleCache(CssParser* store, CssInlineStyleCache* cache, DocumentRecord* document,
                                 ArenaHandle element);

// The text of the property record from the element's style attribute, through the cache (filled
// for the element when it holds another one, used as it stands when it holds this one): 0 with
// *text and *length, or -6 when memory ran out.
int32_t Css_GetStyleProperty(CssParser* store, CssInlineStyleCache* cache, DocumentRecord* document,
                             ArenaHandle element, int32_t record, MemHandle* text, int32_t* length);
