// The dock bar's layout tables by screen class (0-7), orientation and UI mode, the name bar's row,
// the picture ids of each class, and the built-in pictures made into DIBs.
#include <cstring>

#include "shell/dock_bar.h"
#include "shell/dock_bitmaps.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/settings.h"

namespace {

// {x, y, width, height, collapsedWidth, slotPitch, tailWidth, arrowOffset} by class: portrait,
// portrait compact (UiMode 1 or Smartphone), landscape, landscape compact.
const DockBarGeometry BAR[8][4] = {
    {{0, 234, 240, 40, 40, 35, 21, 1}, {0, 254, 240, 40, 40, 35, 21, 1}, {0, 154, 320, 40, 40, 37, 28, 1},
     {0, 174, 320, 40, 40, 37, 28, 8}},
    {{0, 314, 240, 40, 40, 35, 21, 1}, {0, 334, 240, 40, 40, 35, 21, 1}, {0, 154, 400, 40, 40, 37, 28, 8},
     {0, 174, 400, 40, 40, 37, 28, 8}},
    {{0, 466, 480, 80, 80, 70, 42, 2}, {0, 508, 480, 80, 80, 70, 42, 2}, {0, 306, 640, 80, 80, 74, 56, 16},
     {0, 348, 640, 80, 80, 74, 56, 16}},
    {{0, 626, 480, 80, 80, 70, 42, 2}, {0, 668, 480, 80, 80, 70, 42, 2}, {0, 306, 800, 80, 80, 74, 56, 16},
     {0, 348, 800, 80, 80, 74, 56, 16}},
    {{0, 626, 480, 80, 80, 70, 42, 2}, {0, 468, 480, 80, 80, 70, 42, 2}, {0, 306, 800, 80, 80, 74, 56, 16},
     {0, 668, 800, 80, 80, 74, 56, 16}},
    {{0, 154, 240, 40, 40, 35, 21, 1}, {0, 174, 240, 40, 40, 35, 21, 1}, {0, 154, 240, 40, 40, 35, 21, 1},
     {0, 174, 240, 40, 40, 35, 21, 1}},
    {{0, 216, 320, 40, 40, 37, 28, 8}, {0, 245, 320, 40, 40, 37, 28, 8}, {0, 216, 320, 40, 40, 37, 28, 8},
     {0, 245, 320, 40, 40, 37, 28, 8}},
    {{0, 306, 480, 80, 80, 70, 42, 2}, {0, 348, 480, 80, 80, 70, 42, 2}, {0, 306, 480, 80, 80, 70, 42, 2},
     {0, 348, 480, 80, 80, 70, 42, 2}},
};

// Classes 2, 3, 4 and 7 are laid out at twice the scale of 0, 1, 5 and 6, as the bar heights of 80
// and 40 in BAR show. A class outside 0-7 counts as low.
bool IsHigh(int32_t c) { return c == 2 || c == 3 || c == 4 || c == 7; }

// Gives the same x as the first value of Slots for each class and orientation (class 1 landscape
// is 47 in both), so the empty-dock picture lies on the first slot. Change the two together.
int32_t EmptyDockX(int32_t c, bool landscape) {
  if (IsHigh(c)) return !landscape ? 90 : c == 2 ? 88 : (c == 3 || c == 4) ? 94 : 90;
  if (landscape) return c == 0 || c == 6 ? 44 : c == 1 ? 47 : 45;
  return c == 6 ? 44 : 45;
}

// The arrow has to start past the last slot. Class 1 in landscape has nine slots at a pitch of 37
// from x 47, and 47 + 9 * 37 = 380.
int32_t RightArrowX(int32_t c, bool landscape) {
  if (IsHigh(c)) return !landscape || c == 7 ? 440 : c == 2 ? 600 : 760;
  if (!landscape) return c == 6 ? 300 : 220;
  return c == 5 ? 220 : c == 1 ? 380 : 300;
}

// The slot width plus the fifth value must equal slotPitch in BAR: 64 + 6 = 70, 32 + 5 = 37. The
// row also has to end before RightArrowX, as in low portrait, where 45 + 5 * 35 = 220.
DockSlotRow Slots(int32_t c, bool landscape) {
  if (IsHigh(c)) {
    // Class 7's bar is 480 wide in both orientations, so the portrait row serves landscape too.
    if (!landscape || c == 7) return {90, 8, 64, 64, 6, 5};
    if (c == 2) return {88, 8, 64, 64, 10, 7};
    return {94, 8, 64, 64, 10, 9};
  }
  // Class 6 is 320 wide even in portrait and so takes the seven-slot row that class 0 has in
  // landscape.
  if (!landscape) return c == 6 ? DockSlotRow{44, 4, 32, 32, 5, 7} : DockSlotRow{45, 4, 32, 32, 3, 5};
  if (c == 0 || c == 6) return {44, 4, 32, 32, 5, 7};
  if (c == 1) return {47, 4, 32, 32, 5, 9};
  return {45, 4, 32, 32, 3, 5};
}

// Only the last two ids vary between the rows. Classes 5 and 6 repeat one id there, as their bars
// have a single width in both orientations.
const int32_t LOW_IDS[4][DOCK_BITMAP_COUNT] = {
    // classes 0, 1, 5, 6: the backgrounds differ.
    {235, 398, 399, 400, 401, 234, 233, 232, 231, 230, 252, 253, 261, 228, 227},
    {235, 398, 399, 400, 401, 234, 233, 232, 231, 230, 252, 253, 261, 228, 392},
    {235, 398, 399, 400, 401, 234, 233, 232, 231, 230, 252, 253, 261, 228, 228},
    {235, 398, 399, 400, 401, 234, 233, 232, 231, 230, 252, 253, 261, 227, 227},
};
const int32_t HIGH_IDS[3][DOCK_BITMAP_COUNT] = {
    // classes 2, 3 and 4, 7.
    {245, 394, 395, 396, 397, 244, 243, 242, 241, 240, 249, 250, 260, 237, 236},
    {245, 394, 395, 396, 397, 244, 243, 242, 241, 240, 249, 250, 260, 237, 238},
    {245, 394, 395, 396, 397, 244, 243, 242, 241, 240, 249, 250, 260, 237, 237},
};

}  // namespace

// Fills the whole of out, whatever it held before. The compact flag affects only the bar's
// rectangle and its metrics; the slots, arrows and pictures inside depend on class and orientation
// alone.
void Dock_GetBarLayout(int32_t screenClass, int32_t landscape, int32_t compact, DockLayout* out) {
  // The class indexes BAR directly, so a value such as -1 or 8 has to become 0 first.
  const int32_t c = screenClass >= 0 && screenClass <= 7 ? screenClass : 0;
  const bool land = landscape != 0;
  std::memset(out, 0, sizeof *out);
  // Landscape adds 2 to the column and compact adds 1, so class 1 in landscape compact reads
  // column 3: y 174, width 400.
  out->bar = BAR[c][(land ? 2 : 0) + (compact != 0 ? 1 : 0)];
  const int32_t s = IsHigh(c) ? 2 : 1;
  out->background = {0, 0, out->bar.width, 40 * s};
  out->emptyDock = {EmptyDockX(c, land), 4 * s, 32 * s, 32 * s};
  out->toggle = {0, 0, 34 * s, 40 * s};
  // The left arrow ends at 44 * s, that is 44 or 88, which is the smallest x at which a slot row
  // begins.
  out->leftArrow = {32 * s, 4 * s, 12 * s, 32 * s};
  out->rightArrow = {RightArrowX(c, land), 4 * s, 12 * s, 32 * s};
  out->slots = Slots(c, land);
}

void Dock_GetNameBarLayout(int32_t screenClass, DockNameBarLayout* out) {
  static const DockNameBarLayout LOW = {48, 188, 12, 4, 4, 2, 2, 2, 35, 9};
  // Not simply LOW doubled: two of the values are 3 against 2, so the row cannot be had by
  // scaling.
  static const DockNameBarLayout HIGH = {96, 376, 24, 8, 8, 3, 3, 4, 70, 18};
  *out = IsHigh(screenClass) ? HIGH : LOW;
}

// The result points into a constant table of DOCK_BITMAP_COUNT ids and must not be freed. An
// unknown class gets the row of class 0, never null.
const int32_t* Dock_BitmapIds(int32_t screenClass) {
  switch (screenClass) {
    case 2: return HIGH_IDS[0];
    case 3:
    case 4: return HIGH_IDS[1];
    case 7: return HIGH_IDS[2];
    case 1: return LOW_IDS[1];
    case 5: return LOW_IDS[2];
    case 6: return LOW_IDS[3];
    default: return LOW_IDS[0];
  }
}

// HighlightBand compares this result with 8 to choose its band, so a new width here needs a change
// there.
int32_t Dock_RingWidth(int32_t screenClass) { return IsHigh(screenClass) ? 8 : 4; }

// Works from the app's class, orientation and mode at the time of the call and caches nothing, so
// callers ask again after a change.
void Dock_CurrentLayout(PlayerApp* app, DockLayout* out) {
  const int32_t compact = app->settings.uiMode == 1 || App_GetPlatformType() == 1 ? 1 : 0;
  Dock_GetBarLayout(app->screenClass, app->orientation, compact, out);
}

// Finds the picture by a linear search and expands its runs, pairs of a count and a 32-bit pixel,
// from row 0 down. The caller owns the new DIB. Null means an unknown id, a failed allocation or
// runs too short for the picture.
OsDib* Shell_LoadBitmap(int32_t id) {
  for (int32_t i = 0; i < DOCK_BITMAP_DATA_COUNT; ++i) {
    const DockBitmapData& d = DOCK_BITMAP_DATA[i];
    if (d.id != id) continue;
    OsDib* dib = Os_CreateDibSection(d.width, d.height, 32);
    if (dib == nullptr) return nullptr;
    const size_t total = static_cast<size_t>(d.width) * static_cast<size_t>(d.height);
    size_t at = 0;
    // Testing w + 1 keeps the read of the pixel word inside the table; an odd word at the end is
    // ignored.
    for (size_t w = 0; w + 1 < d.words && at < total; w += 2) {
      // The second test cuts off a run that is longer than the pixels left, which would otherwise
      // write past the last row.
      for (uint32_t n = 0; n < d.runs[w] && at < total; ++n, ++at) {
        // A run may cross rows. In a picture 10 wide, a run of 4 from position 8 fills x 8 and 9
        // of row 0, then x 0 and 1 of row 1.
        const int32_t y = static_cast<int32_t>(at / static_cast<size_t>(d.width));
        const int32_t x = static_cast<int32_t>(at % static_cast<size_t>(d.width));
        reinterpret_cast<uint32_t*>(Os_DibRow(dib, y))[x] = d.runs[w + 1];
      }
    }
    // Runs that end early would leave part of the picture unset, so the DIB is dropped rather than
    // returned half filled.
    if (at != total) {
      Os_DeleteDib(dib);
      return nullptr;
    }
    return dib;
  }
  return nullptr;
}
