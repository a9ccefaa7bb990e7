// A recording view-host table for tests: every slot appends one line naming the slot and its
// arguments to a log, and the font slots answer for the fixed-metric test font, whose host font
// handle is its pixel size (test_font_table.h: advance half the size, ascent three quarters,
// descent a quarter; characters of UTF-8 text are counted, not bytes).
//
// Lines read "slot arg arg ...", rects as {x,y,w,h}, colours in hex. Reusable by any suite that
// draws or measures through the frame calls; link recording_view_host.cpp into it.
#pragma once

#include <string>
#include <vector>

#include "graphics/frame_view.h"

// The table (every slot filled) and its log.
const ViewHostOps* RecordingViewHost();
std::vector<std::string>& RecordingViewHost_Log();
// Answers of the slots that return a value (0 unless set); the clip getClip reports.
struct RecordingViewHostAnswers {
  intptr_t result = 7;    // every drawing slot's result
  Rect clip = {0, 0, 0, 0};
  int32_t offsetX = 0, offsetY = 0;
  int32_t noWidthTables = 0;  // 1: getCharWidths answers 0
  int32_t noCellHeight = 0;   // 1: the metrics give -1 for cell height, x-height and line height
  int32_t cellExtra = 0;      // added to the cell height the metrics give
};
RecordingViewHostAnswers& RecordingViewHost_Answers();
// A createSubview slot for tables whose callers pass real words (the frame code's): it logs as the
// recording slot does and gives a child view a word of its own, as a real host does; an inline
// view's request (a non-zero key word) gets none. The recording slot itself leaves its words alone.
intptr_t RecordingViewHost_CreateSubviewWithWords(intptr_t w, intptr_t h, intptr_t v, intptr_t key, intptr_t out);
// Clears the log and the answers.
void RecordingViewHost_Reset();
// The measurement lines only ("measureText ...").
std::vector<std::string> RecordingViewHost_Measurements();
