// Blinking text of a document: one record per element whose text blinks, in the store's blinking
// list, and the one blink timer of the store (doc_timers.h) that turns the phase. While the phase
// is off (ITEM_STORE_BLINK_OFF) the painter leaves blinking text out; each turn repaints the
// records seen in the frame's view. With a duration, an element blinks for that long from the time
// it is first restarted in view, then shows steadily; without one it blinks for ever. When no
// blinking element is in view at the end of an off phase, the timer stops until
// Sub_RestartBlinking finds one again.
//
// UI thread only, inside the frame's steps.
#pragma once

#include <cstdint>

#include "browser/item_store.h"
#include "foundation/heap/arena.h"
#include "graphics/rect.h"

// Store flags of blinking.
constexpr int32_t ITEM_STORE_BLINK_OFF = 0x08;       // the phase: blinking text hidden
constexpr int32_t ITEM_STORE_BLINK_HOLD = 0x40000;   // the phase does not turn to hidden

// Record flags.
constexpr int32_t BLINK_STOPPED = 0x01;  // drawn normally
constexpr int32_t BLINK_DEAD = 0x02;     // the element is gone

struct BlinkRecord {
  ArenaHandle node;   // the element's layout node
  Rect rect;          // document coordinates, empty without a box
  int32_t flags;      // BLINK_*
  uint32_t stopTick;  // with a duration: when a running record stops
};

// The browser's blink times (ms): the on time is the blink (the text hidden), the off time the text
// shown between blinks; duration -1 blinks for ever.
struct BlinkSettings {
  int32_t onTime = 250;
  int32_t offTime = 750;
  int32_t duration = -1;
};
BlinkSettings* Sub_BlinkSettings();

// The element's record, made when it has none (stopped when a duration is configured, else
// running): the record, or 0 when memory runs out.
ArenaHandle Sub_AddBlinkElement(DocItemStore* store, ArenaHandle node);
ArenaHandle Sub_FindBlinkElement(DocItemStore* store, ArenaHandle node);
// Found or made, and live again.
ArenaHandle Sub_GetBlinkElement(DocItemStore* store, ArenaHandle node);
BlinkRecord* Sub_BlinkRecord(DocItemStore* store, ArenaHandle record);
// The element's record dead, its rectangle empty.
void Sub_DropBlinkElement(DocItemStore* store, ArenaHandle node);
// Each live record's rectangle from its element's laid-out box.
void Sub_UpdateBlinkRects(DocItemStore* store);
// The live records meeting the rectangle (document coordinates; null: all) count as found; found
// stopped ones run again for the duration. The timer runs while something is found, else stops.
void Sub_RestartBlinking(DocItemStore* store, const Rect* rect);
// The blink timer's turn.
void Sub_StepBlink(DocItemStore* store, ArenaHandle timer);
// The element's layout node is freed: its record goes.
void Sub_ForgetBlinkElement(DocItemStore* store, ArenaHandle node);

// The frame's answers for layout and painting (installed by Brw_Init and the presentation): a
// blinking element's record made sure of (1, 0 out of memory), the store's flags word.
int32_t Frm_EnsureBlink(struct FrameRecord* frame, ArenaHandle node);
uint32_t Frm_ItemStoreFlags(struct FrameRecord* frame);
