// Restyling elements of a laid-out document, and the style-property writes of scripts.
//
// When something an element's style depends on changes after it was laid out (an attribute, its
// "style" attribute, the sheets), the element's style is computed again and the layout is brought
// up to date only as far as the change level between the old and the new style asks: nothing (0),
// a repaint of the element (1), a new size or scroll extent (2), a relayout of its layer (3) or new
// boxes (4). The largest level over the restyled elements is reported.
//
// A script's write of one style property goes through the frame's inline-style cache
// (css_text.h): the element's declarations are held parsed, the new value is merged in, the whole
// list is written back into the "style" attribute, and the restyle is deferred so that a run of
// writes to one element restyles it once, at the next step of the document, at the next read or
// write of another element's style, or when the handler's step runs the pending restyle.
//
// The per-frame state (the cache, the write-in-progress and deferred flags, the deferred
// initiator) hangs off the frame's DocObserver and lives from the document's attach to its drop.
// Layout is reached through HdocLayoutOps::restyleElement, which layout installs. Engine thread
// only.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "markup/html/doc_observer.h"
#include "style/css_text.h"

// Flags of the per-frame inline-style state.
enum : uint32_t {
  HDOC_STYLE_WRITING = 0x100,   // a style-property write is setting the "style" attribute
  HDOC_STYLE_DEFERRED = 0x200,  // a restyle of the cached element is deferred
};

// The frame's inline-style state: the cache of one element's declarations and the deferred
// restyle of that element.
struct HdocInlineStyleState {
  CssInlineStyleCache cache;
  uint32_t flags;                   // HDOC_STYLE_*
  InitiatorInfo deferredInitiator;  // the initiator of the deferred restyle
  DocObserver* observer;            // the observer the state belongs to
};

// Change flags of a restyle (what the style application reports beside the level).
enum : uint32_t {
  HDOC_RESTYLE_STACKING = 1,       // z-index changed: the subtree's layers are restacked
  HDOC_RESTYLE_INLINE_BLOCKS = 2,  // inline-block children may need rebuilding
  HDOC_RESTYLE_OUTLINE = 8,
  HDOC_RESTYLE_OWN_LAYER = 16,     // opacity changed
  HDOC_RESTYLE_ALWAYS = 32,        // go on even at level 0 (cursor changed)
};

// The observer's inline-style state, made on first use: null when memory ran out or the observer
// is not attached to a document.
HdocInlineStyleState* Hdoc_InlineStyleState(DocObserver* observer);
// Frees the state (at detach, or when the document goes); the cache is dropped first.
void Hdoc_FreeInlineStyleState(DocObserver* observer);
// The cache is dropped when it holds the element (its "style" attribute changed other than through
// a property write, or it left the document); element 0 drops it whatever it holds.
void Hdoc_ForgetInlineStyle(DocObserver* observer, ArenaHandle element);
// Before a run of siblings (first to last) leaves the document: the cache forgets its element when
// the run holds it.
void Hdoc_ForgetInlineStyleInRun(DocObserver* observer, ArenaHandle first, ArenaHandle last);

// With the subtree word: the sheets are matched again as well (else only the style attribute's
// part of the matched list is made again), for a change of what selectors read.
constexpr int32_t HDOC_RESTYLE_REMATCH = 2;
// Restyles the element (subtree 0) or the element and every element below it (subtree 1) and
// updates the layout: 0, or -6 when memory ran out (*levelOut then 0). *levelOut (optional) gets
// the change level, 0 when the element is not in the document.
int32_t Elem_Restyle(DocObserver* observer, ArenaHandle element, int32_t subtree, int32_t* levelOut);
// Computes one element's style again and applies it to its layout node, raising *levelInOut and
// ORing *flagsInOut. repaintRect (optional) gets the element's rectangle when the level asks for a
// repaint; without it a level of 2 becomes 3. *bodyFlagOut is set when the element was the body.
// laidOut: the element has boxes. 0, or -6.
int32_t Elem_RestyleOne(DocObserver* observer, ArenaHandle element, void* payload, int32_t* levelInOut,
                        uint32_t* flagsInOut, Rect* repaintRect, int32_t* bodyFlagOut, int32_t laidOut);
// The body's restyle: the html element restyled with it and the view's root style from both.
// 0, or -6.
int32_t Elem_RestyleBody(DocObserver* observer, ArenaHandle body, ArenaHandle box, ArenaHandle newStyle,
                         int32_t* levelInOut, uint32_t* flagsInOut, Rect* repaintRect);
// The link state of an element as the build gives it: 2 (an unvisited link) or 4 (visited) inside
// or on an "a" or "area" with an address, with the link item's hover, active and focus states (8,
// 16, 32), else 0.
int32_t Hdoc_LinkStateOf(DocObserver* observer, ArenaHandle element);
// The pointer and focus states of the element's item in the frame's store as the style builder's
// state bits (hover 8, active 16, focus 32); 0 when the element has no item.
int32_t Hdoc_ItemStateBits(DocObserver* observer, ArenaHandle element);
// The focus highlight of a focused link: the decoration bits (16 and 64) that its style carries in
// the internal decoration property while its item has the focus; 0 for other elements and for an
// area element while the focused item is one of the image's area items (those draw their own).
constexpr uint32_t HDOC_FOCUS_DECORATION = 0x50;
uint32_t Hdoc_FocusDecorationBits(DocObserver* observer, ArenaHandle element);
// Runs the deferred restyle of the cached element, if any; the deferred flag and initiator are
// cleared in every case. 0, or -6. *levelOut (optional) gets the level (0 when none ran).
int32_t Hdoc_RunPendingRestyle(DocObserver* observer, int32_t* levelOut);

// Sets one property of the element's inline style: propertyRecord is the CSS property record
// (style_vocab.h CSS_REC_*), value the text in the document's charset (length bytes; an empty
// value removes the property). The declarations are written back into the "style" attribute with
// the initiator; a non-empty value defers the restyle, an empty one restyles at once. The result of
// setting the attribute, -6 when the declarations could not be written, -10 when the observer has
// no handler or document. reserved is 0.
int32_t Elem_SetStyleProperty(DocObserver* observer, ArenaHandle element, int32_t propertyRecord, const char* value,
                              int32_t length, int32_t charset, int32_t reserved, const InitiatorInfo* initiator);

// The reaction to a change of an element's "style" attribute: during a property write of the
// cached element nothing (the write defers the restyle), else the cache forgets the element and
// the element is restyled. 0, or -6.
int32_t Hdoc_StyleAttributeChanged(DocObserver* observer, ArenaHandle element, const InitiatorInfo* initiator);

// The merge of Elem_SetStyleProperty without a frame: the cache (filled for the element when it
// holds another) takes the parsed value, and *text gets the whole list as style-attribute text
// (a new handle the caller frees). Documents without a presentation write it themselves. 0, 1 when
// the text is no value of the property (nothing changed, no text), or -6.
int32_t Css_MergeInlineProperty(CssParser* store, CssInlineStyleCache* cache, DocumentRecord* document,
                                ArenaHandle element, int32_t propertyRecord, const char* value, int32_t length,
                                MemHandle* text, int32_t* textLength);
