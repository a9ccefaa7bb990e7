// The window's font registry: every font record that the documents of a window's frames made
// (graphics/font_record.h), with its frame and host font, so that the window knows which host
// fonts its documents hold (to zoom them or let them go together). A record is added once, when its
// list makes it, and removed once, when its list releases it; two records may share a host font,
// so removal takes one entry of the frame and host font. A disabled registry keeps nothing.
// Entries live in one heap block that grows by doubling. Engine thread only.
#pragma once

#include <cstdint>

struct FrameRecord;
struct FontRecordList;

struct ViewFontEntry {
  FrameRecord* frame;    // the frame whose document made the record
  FontRecordList* list;  // the document's record list
  uint32_t handle;       // the record's handle in that list
  intptr_t hostFont;     // the record's host font when it was made
};

struct ViewFontRegistry {
  ViewFontEntry* entries;  // heap block of capacity entries, null while empty
  int32_t count;
  int32_t capacity;
  int32_t disabled;  // 1: fonts are not registered
};

// A zeroed registry is an empty, enabled one.
void View_InitFontRegistry(ViewFontRegistry* registry);
void View_FreeFontRegistry(ViewFontRegistry* registry);
// Registers the list's record: 1, or 0 when the registry is disabled, the record unknown or
// memory ran out (the record works on unregistered).
int32_t View_AddFontToRegistry(ViewFontRegistry* registry, FrameRecord* frame, FontRecordList* list,
                               uint32_t handle);
// Removes one entry of the frame with the host font (none: nothing happens).
void View_RemoveFontFromRegistry(ViewFontRegistry* registry, FrameRecord* frame, intptr_t hostFont);
// The entries of the frame (null: of every frame).
int32_t View_RegisteredFontCount(const ViewFontRegistry* registry, const FrameRecord* frame);
