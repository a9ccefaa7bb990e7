// Framesets resized by dragging their dividers: a border moved between two tracks, and the moved
// sizes made the tracks' specified sizes.
#include "layout/frameset_boxes.h"

namespace {

// The first slot and the count of the axis's tracks.
void Axis(const FramesetSpec* frameset, int32_t vertical, int32_t* first, int32_t* count) {
  *first = vertical != 0 ? 0 : frameset->columns;
  *count = vertical != 0 ? frameset->columns : frameset->rows;
}

// Each track's reference size from its shown size: the same at equal lengths, else scaled from
// the view length to the content length with cumulative rounding, so that they add up exactly.
void Rescale(FramesetSpec* frameset, int32_t first, int32_t count, int32_t viewLength, int32_t contentLength) {
  int64_t shown = 0, given = 0;
  for (int32_t i = first; i < first + count; ++i) {
    FramesetSlot& slot = frameset->slots[i];
    if (viewLength == contentLength || viewLength <= 0) {
      slot.referenceSize = slot.displaySize;
      continue;
    }
    shown += slot.displaySize;
    const int64_t upTo = shown * contentLength / viewLength;
    slot.referenceSize = static_cast<int32_t>(upTo - given);
    given = upTo;
  }
}

}  // namespace

int32_t Box_MoveFrameDivider(FramesetSpec* frameset, int32_t index, int32_t delta, int32_t viewLength,
                             int32_t contentLength, int32_t vertical) {
  if (frameset == nullptr) return 0;
  int32_t first = 0, count = 0;
  Axis(frameset, vertical, &first, &count);
  if (index < 0 || index + 1 >= count) return 0;
  FramesetSlot& before = frameset->slots[first + index];
  FramesetSlot& after = frameset->slots[first + index + 1];
  const int64_t grown = static_cast<int64_t>(before.displaySize) + delta;
  const int64_t shrunk = static_cast<int64_t>(after.displaySize) - delta;
  if (grown < 1 || shrunk < 1) return 0;
  before.displaySize = static_cast<int32_t>(grown);
  after.displaySize = static_cast<int32_t>(shrunk);
  Rescale(frameset, first, count, viewLength, contentLength);
  return 1;
}

void Box_CommitFrameSizes(FramesetSpec* frameset, int32_t viewLength, int32_t contentLength, int32_t vertical) {
  if (frameset == nullptr) return;
  int32_t first = 0, count = 0;
  Axis(frameset, vertical, &first, &count);
  Rescale(frameset, first, count, viewLength, contentLength);
  for (int32_t i = first; i < first + count; ++i) {
    FramesetSlot& slot = frameset->slots[i];
    slot.kind = FRAME_TRACK_PIXELS;
    slot.value = slot.referenceSize;
  }
}
