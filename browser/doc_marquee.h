// Marquees of a document: one record per marquee element in the store's marquee list, each with a
// timer of kind 3 (doc_timers.h) holding its animation state, stepped one due timer per store
// step. The content's position x, y (the content's offset in its box: the marquee box's scroll
// position is its negation) runs between a start A and an end B that follow from the behaviour and
// the box and content sizes, by the scroll amount once per scroll delay; at an end a positive loop
// count goes down, an alternate marquee turns, and the content starts its run again; with no loop
// left it stays at its final place.
//
// Directions follow the style keywords' names: rtl (123, the presentational direction "left") and
// up (177) move the content toward smaller x or y, ltr (83) and down (178) toward larger.
//
// UI thread only, inside the frame's steps.
#pragma once

#include <cstdint>

#include "browser/item_store.h"
#include "foundation/heap/arena.h"

constexpr int32_t ITEM_STORE_MARQUEES_STOPPED = 0x80000;

// Record flags.
constexpr int32_t MARQUEE_WAIT_VISIBLE = 0x01;
constexpr int32_t MARQUEE_DEAD = 0x02;
constexpr int32_t MARQUEE_ITEMS_COLLECTED = 0x04;

// Behaviour and direction codes (style keywords).
constexpr int32_t MARQUEE_SCROLL = 126;
constexpr int32_t MARQUEE_SLIDE = 172;
constexpr int32_t MARQUEE_ALTERNATE = 173;
constexpr int32_t MARQUEE_FIT_191 = 191;
constexpr int32_t MARQUEE_FIT_192 = 192;
constexpr int32_t MARQUEE_LTR = 83;
constexpr int32_t MARQUEE_RTL = 123;
constexpr int32_t MARQUEE_UP = 177;
constexpr int32_t MARQUEE_DOWN = 178;

// Its children are the marquee's items: one-word nodes (MarqueeItem), each naming a layout node
// inside the marquee element that is not laid out in the marquee's own block (a nested marquee or
// a positioned block), so that it does not move with the marquee's content offset.
struct MarqueeRecord {
  ArenaHandle node;   // the element's layout node
  ArenaHandle timer;  // its DocTimer of kind 3
  int32_t flags;      // MARQUEE_*
};
struct MarqueeItem {
  ArenaHandle node;
};

// What a marquee's layout says of it.
struct MarqueeLayout {
  int32_t width, height;                // the box
  int32_t contentWidth, contentHeight;
  int32_t loops;                        // -1 endless, 0 it does not move
  int32_t amount;                       // pixels per step
  int32_t delay;                        // ms between steps
  int32_t behaviour, direction;         // MARQUEE_* codes
  int32_t x, y;                         // the content's current offsets
};

// How the store reaches a marquee's layout: its facts (1, or 0 when the node has no marquee box)
// and the content's new position (the box repainted where it changed). Installed by default over
// layout's marquee boxes; tests give their own.
struct MarqueeLayoutOps {
  int32_t (*read)(DocItemStore* store, ArenaHandle node, MarqueeLayout* out);
  void (*place)(DocItemStore* store, ArenaHandle node, int32_t x, int32_t y);
};
void Sub_SetMarqueeLayoutOps(const MarqueeLayoutOps* ops);  // null: layout's

// The run's start and end along the moving axis.
void Sub_MarqueeEnds(const MarqueeLayout& layout, int32_t* start, int32_t* end);

// The element's record, found or made with its timer (loops -1) and live: the record, 0 when
// memory runs out.
ArenaHandle Sub_GetMarquee(DocItemStore* store, ArenaHandle node);
ArenaHandle Sub_FindMarquee(DocItemStore* store, ArenaHandle node);
MarqueeRecord* Sub_MarqueeRecord(DocItemStore* store, ArenaHandle record);
// The record dead, its timer disarmed, its items dropped.
void Sub_RemoveMarquee(DocItemStore* store, ArenaHandle record);
// The record's items from the layout nodes of the marquee element's subtree, unless it is dead or
// they are already collected: 1, or 0 when memory runs out (the items then stay uncollected).
int32_t Sub_CollectMarqueeItems(DocItemStore* store, ArenaHandle record);
// The record's items dropped (collected again when next needed); for every marquee the form with
// the store, after the document's layout changed.
void Sub_ClearMarqueeItems(DocItemStore* store, ArenaHandle record);
void Sub_ResetMarqueeItems(DocItemStore* store);
// The marquee's content placed at x, y (its offset in the box), the box repainted where it changed.
void Sub_ScrollMarquee(DocItemStore* store, ArenaHandle record, int32_t x, int32_t y);
// Starts (mode 0), starts unless running (1), goes on once visible (2) or only re-arms (3).
void Sub_UpdateMarquee(DocItemStore* store, ArenaHandle record, int32_t mode);
// Every live marquee with the mode, its items collected first (none is started when memory runs
// out); the nested marquees among a marquee's items with it.
void Sub_StartMarquees(DocItemStore* store, int32_t mode);
// The marquee timer's step.
void Sub_StepMarquee(DocItemStore* store, ArenaHandle timer);

// The element's layout node is being freed: its blink record goes, and its marquee record with its
// items and its timer; no other marquee's items name it afterwards.
void Sub_ForgetElement(DocItemStore* store, ArenaHandle node);

// The frame's answers for layout (Brw_Init): the element's record as a 32-bit handle of the store,
// 0 when memory runs out; and the frame step's start of new marquees once laid out.
uint32_t Frm_MarqueeRecord(struct FrameRecord* frame, ArenaHandle node);
// A marquee behaviour of the frame's item store run: the record (a handle the frame's document
// store gave out) is started again (Sub_UpdateMarquee, mode 0); a handle that names no live record
// of the store's marquee list does nothing.
void Frm_UpdateMarqueeRecord(struct FrameRecord* frame, ArenaHandle record);
// A marquee box laid out again (the view's driver call): layout puts the content out of sight, so
// a running marquee's content goes back to where its run has got to (kept within the run's ends
// for the new sizes) and a finished one to its final place; one not yet started starts. A handle
// that names no live record of the store's marquee list does nothing.
void Sub_MarqueeLaidOut(DocItemStore* store, ArenaHandle record);
void Frm_MarqueeLaidOut(struct FrameRecord* frame, ArenaHandle record);
void Frm_StartMarquees(struct FrameRecord* frame);
