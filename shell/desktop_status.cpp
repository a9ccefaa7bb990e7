// The desktop's status icons (images, watches, levels, layout, animation, drawing) and its
// background image (check, decode, crop, scale) and the switch between the two UI modes.
#include "shell/desktop_status.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/heap/mem.h"
#include "foundation/port/wide_text.h"
#include "platform/os_gdi.h"
#include "platform/os_window_tree.h"
#include "shell/desktop_dialog.h"
#include "shell/dock_bar.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/shell_images.h"
#include "shell/state_provider.h"
#include "shell/ui_helpers.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"

namespace {

// Indexes into the image table.
enum : int32_t {
  // These values index DeskStatus::images, and levels or animation frames are added to them.
  // Signal level 2 is picture IMG_SIGNAL + 2 = 7, so a run must stay contiguous and in level
  // order.
  IMG_BATTERY = 0,      // levels 0-4
  IMG_SIGNAL = 5,       // levels 0-3
  IMG_FOUR_BARS = 9,    // loaded, never drawn
  IMG_NO_SERVICE = 10,  // level 5
  IMG_CRADLED = 11,
  IMG_SYNC = 12,        // 10 frames
  IMG_NO_CONNECTION = 22,
  IMG_UNUSED = 23,      // loaded, never drawn
  IMG_CONNECTION = 24,  // 9 frames
  IMG_NO_NETWORK = 33,
  IMG_NETWORK = 34,
};
// Resource ids placed by IMG_ index, which is why they do not ascend. Battery level 3 sits at
// index 3 and takes 501, and the last connection frame, index 32, takes 524.
constexpr int32_t SMALL_IMAGES[DESK_STATUS_IMAGES] = {
    502, 503, 504, 501, 505, 507, 508, 509, 510, 511, 506, 512, 513, 514, 515, 516, 517, 518,
    519, 520, 521, 522, 536, 525, 526, 527, 528, 529, 530, 531, 532, 533, 524, 537, 538};
// Same index order as SMALL_IMAGES. The two tables must be changed together, because the drawing
// code uses one set of indexes for both.
constexpr int32_t LARGE_IMAGES[DESK_STATUS_IMAGES] = {
    552, 553, 554, 551, 555, 557, 558, 559, 560, 561, 556, 562, 563, 564, 565, 566, 567, 568,
    569, 570, 571, 572, 586, 574, 575, 576, 577, 578, 579, 580, 581, 582, 583, 587, 588};
// Cells run from left to right, and the numbers also index DeskStatus::cells.
enum : int32_t { CELL_SYNC = 0, CELL_CONNECTION = 1, CELL_NETWORK = 2, CELL_SIGNAL = 3, CELL_BATTERY = 4 };

// Template rows copied into the status record at each start or stop, which resets key and
// lastValue to 0. The order matters: the code addresses rows 0 and 1 as the phone pair and rows 2
// to 5 as connections, network, cradled and synchronizing.
const StatusWatch WATCHES[DESK_STATUS_WATCHES] = {
    {OS_REG_ROOT_MACHINE, "System\\State\\Phone", "Status", 0, 0, WM_DESK_INDICATOR_PHONE},
    {OS_REG_ROOT_MACHINE, "System\\State\\Phone", "Signal Strength Raw", 0, 0, WM_DESK_INDICATOR_SIGNAL},
    {OS_REG_ROOT_MACHINE, "System\\State\\Connections", "Count", 0, 0, WM_DESK_INDICATOR_CONNECTIONS},
    {OS_REG_ROOT_MACHINE, "System\\State\\Connections\\Network", "Count", 0, 0, WM_DESK_INDICATOR_NETWORK},
    {OS_REG_ROOT_MACHINE, "System\\State\\Hardware", "Cradled", 0, 0, WM_DESK_INDICATOR_CRADLED},
    {OS_REG_ROOT_MACHINE, "System\\State\\ActiveSync", "Synchronizing", 0, 0, WM_DESK_INDICATOR_SYNCING},
};

// The largest side asked of the decoders: images keep their own size (they are cropped, not fitted).
constexpr int32_t DECODE_SIDE_MAX = 65535;

// Selects both the picture set and the cell size, so that pictures and cells agree. Classes
// outside these four take the large set.
bool SmallScreen(int32_t screenClass) {
  return screenClass == 0 || screenClass == 1 || screenClass == 5 || screenClass == 6;
}

// Lets callers pass on a missing record and test one pointer for both cases.
DeskStatus* StatusOf(DesktopRecord* rec) { return rec != nullptr ? rec->status : nullptr; }

// Reads a watch's number: 1 when it could be read, with *changed when it differs from the last.
bool ReadWatch(StatusWatch* w, bool* changed) {
  // A watch that is not registered can still be read: the key is then opened for this one read and
  // closed again. Desk_StartStatusWatches relies on this to look at the phone status before it
  // decides to watch it.
  OsRegKey key = w->key;
  bool opened = false;
  if (key == 0) {
    if (Os_RegOpenKey(w->root, w->subkey, &key) != OS_REG_OK) return false;
    opened = true;
  }
  uint32_t type = 0, value = 0, size = sizeof value;
  // A value of another type counts as unreadable. On failure lastValue and *changed are left as
  // they were.
  const bool ok = Os_RegQueryValue(key, w->valueName, &type, &value, &size) == OS_REG_OK && type == OS_REG_TYPE_NUMBER;
  if (opened) Os_RegCloseKey(key);
  if (!ok) return false;
  // The comparison must come before lastValue is overwritten, or no change would be seen.
  if (changed != nullptr) *changed = value != w->lastValue;
  w->lastValue = value;
  return true;
}

// On return w->key is nonzero exactly when the watch is on. CloseWatches depends on that, so both
// failure paths put the key back to 0.
bool Register(StatusWatch* w, OsWindow dialog) {
  if (Os_RegOpenKey(w->root, w->subkey, &w->key) != OS_REG_OK) {
    w->key = 0;
    return false;
  }
  if (Os_RegWatchValue(w->key, w->valueName, dialog, w->message) != OS_REG_OK) {
    Os_RegCloseKey(w->key);
    w->key = 0;
    return false;
  }
  return true;
}

// Can be called repeatedly, since entries with key 0 are skipped. The watch is removed before its
// key is closed because the removal needs the open key.
void CloseWatches(DeskStatus* s) {
  for (StatusWatch& w : s->watches) {
    if (w.key == 0) continue;
    Os_RegUnwatchValue(w.key, w.valueName);
    Os_RegCloseKey(w.key);
    w.key = 0;
  }
  s->watching = 0;
}

void SyncStateFromFlags(DeskStatus* s) {
  const int32_t before = s->syncState;
  // Synchronising wins over cradled: with both flags set the state is 2, and it falls back to 1
  // when synchronising ends while the device is still cradled.
  s->syncState = s->synchronizing != 0 ? 2 : s->cradled != 0 ? 1 : 0;
  // The animation restarts on entering state 2, not on a repeated notice while already in it,
  // which would make the icon jump back to its first frame.
  if (s->syncState == 2 && before != 2) {
    s->sync.frame = 0;
    s->sync.accumulated = 0;
  }
}

int32_t BatteryNow() {
  int32_t percent = 0;
  const int32_t external = Desk_GetPowerLineStatus(&percent);
  return Desk_BatteryLevel(external, percent);
}

// Clears the handle together with the size, so that Desk_PaintFace sees 0 and fills with black
// instead of using a deleted bitmap.
void FreeBackground(DesktopRecord* rec) {
  Os_DeleteDib(reinterpret_cast<OsDib*>(rec->background));
  rec->background = 0;
  rec->backgroundWidth = rec->backgroundHeight = 0;
}

// Decodes image bytes into the background: the screen class's part of it, centred. 0 when the
// decoded image would not fit the heap or any step fails; *noMemory when memory was what failed.
int32_t DecodeBackground(DesktopRecord* rec, const uint8_t* data, int32_t length, bool* noMemory) {
  PlayerApp* app = rec->application;
  int32_t w = 0, h = 0;
  // The probe yields the picture's own size without decoding it into our buffers. The size tests
  // also keep zero or negative sides out of the arithmetic below.
  if (Dock_ProbeIcon(&app->browser, data, length, DECODE_SIDE_MAX, DECODE_SIDE_MAX, &w, &h) < 1 || w < 1 || h < 1)
    return 0;
  // The decoded size in 64 bits, refused before anything is allocated when the heap could not
  // hold it (the decoder's frame is of that size).
  const int64_t bytes = static_cast<int64_t>(w) * h * 4;
  // A 1600 x 1200 picture needs 1600 * 1200 * 4 = 7,680,000 bytes here, even if a small part of it
  // is kept. The INT32_MAX limit also keeps the later 32-bit allocation size from overflowing, as
  // the kept part is no larger than the whole.
  int64_t available = 0;
  if (bytes > INT32_MAX || App_GetFreeMemory(&available) == 0 || bytes > available) {
    *noMemory = true;
    return 0;
  }
  // Only the screen class's part is kept: the rows handed back are of that part alone.
  int32_t kw = 0, kh = 0, left = 0, top = 0;
  Desk_BackgroundCrop(app->screenClass, w, h, &kw, &kh, &left, &top);
  if (kw < 1 || kh < 1) return 0;
  auto* pixels = static_cast<uint32_t*>(Mem_Alloc(static_cast<int32_t>(static_cast<int64_t>(kw) * kh * 4)));
  if (pixels == nullptr) {
    *noMemory = true;
    return 0;
  }
  // The decoder is given the full size and the crop rectangle, and fills pixels with kh tightly
  // packed rows of kw values.
  int32_t ok = Dock_DecodeIconPart(&app->browser, data, length, w, h, left, top, kw, kh, pixels);
  if (ok != 0) {
    OsDib* dib = Os_CreateDibSection(kw, kh, 32);
    ok = dib != nullptr;
    if (dib != nullptr) {
      // Rows are copied one at a time through Os_DibRow, so nothing is assumed about how the
      // bitmap lays out its rows.
      for (int32_t y = 0; y < kh; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(Os_DibRow(dib, y));
        const uint32_t* from = pixels + static_cast<size_t>(y) * kw;
        // The alpha byte is dropped, as the background is drawn opaque.
        for (int32_t x = 0; x < kw; ++x) row[x] = from[x] & 0x00FFFFFFu;
      }
      // The old background is released here, once the new one is complete. A failure in any
      // earlier step therefore leaves the previous picture in place.
      FreeBackground(rec);
      rec->background = reinterpret_cast<intptr_t>(dib);
      rec->backgroundWidth = kw;
      rec->backgroundHeight = kh;
    } else {
      *noMemory = true;
    }
  }
  Mem_Free(pixels);
  return ok != 0 ? 1 : 0;
}

// An unset or empty setting gives an empty path, which Desk_CheckBackgroundSize treats as no
// picture.
std::string BackgroundPath(const PlayerApp* app) {
  const char16_t* wide = app->settings.bgImage.text;
  if (wide == nullptr || wide[0] == 0) return std::string();
  char path[1040] = {};
  Cs_WideToUtf8Buf(wide, static_cast<int32_t>(std::char_traits<char16_t>::length(wide)), path, sizeof path);
  return path;
}

// The image alpha-blended into the rectangle (nearest pixels when the sizes differ).
void DrawImage(OsDc* dc, const StatusImage* image, const OsRect& to) {
  if (image == nullptr || image->pixels == nullptr) return;
  const int32_t w = to.right - to.left, h = to.bottom - to.top;
  if (w < 1 || h < 1) return;
  for (int32_t y = 0; y < h; ++y) {
    // Maps a target row to a source row by integer division: with 18 target rows and 36 source
    // rows, row 5 reads row 10. The result stays below image->height because y is below h.
    const int32_t sy = y * image->height / h;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = image->pixels[static_cast<size_t>(sy) * image->width + x * image->width / w];
      // Fully transparent pixels are skipped, leaving the background as it is.
      const int32_t alpha = static_cast<int32_t>(p >> 24);
      if (alpha != 0) Os_BlendPixel(dc, to.left + x, to.top + y, p & 0x00FFFFFFu, alpha);
    }
  }
}

// A null second rectangle means no restriction. Right and bottom edges are exclusive, so
// rectangles that merely touch do not intersect.
bool Intersects(const OsRect& a, const OsRect* b) {
  return b == nullptr || (a.left < b->right && b->left < a.right && a.top < b->bottom && b->top < a.bottom);
}

// The strip is anchored to the right edge, so its left end is worked out from the current client
// width at each use instead of being stored.
int32_t ClientWidth(OsWindow dialog) {
  OsRect client{};
  Os_GetClientRect(dialog, &client);
  return client.right - client.left;
}

}  // namespace

// The radio test comes first, so without that bit the result is -1 and no signal icon is drawn,
// whatever the other bits say. With status 0x20 a strength of 76 gives 3 and 75 gives 2; status
// 0x22 gives 5 at any strength.
int32_t Desk_SignalLevel(uint32_t phoneStatus, uint32_t strength) {
  if ((phoneStatus & DESK_PHONE_RADIO) == 0) return -1;
  // The radio bit is among the no-service bits as the system defines them: any other of them.
  if ((phoneStatus & (DESK_PHONE_NO_SERVICE & ~DESK_PHONE_RADIO)) != 0) return 5;
  if (strength > 75) return 3;
  if (strength > 50) return 2;
  if (strength > 25) return 1;
  return 0;
}

// The result is a picture index, not a scale: 3 is the lowest charge, then 0, 1 and 2 rise, and 4
// is external power. For example 24 percent gives 3, 25 gives 0 and 75 gives 2. External power
// hides the percentage.
int32_t Desk_BatteryLevel(int32_t externalPower, int32_t percent) {
  if (externalPower != 0) return 4;
  if (percent < 25) return 3;
  if (percent < 50) return 0;
  if (percent < 75) return 1;
  return 2;
}

void Desk_BackgroundCrop(int32_t screenClass, int32_t width, int32_t height, int32_t* keptWidth,
                         int32_t* keptHeight, int32_t* left, int32_t* top) {
  // The kept part is at most side wide and side - bar high, and smaller pictures are not enlarged
  // here. For class 5 an 800 x 800 picture keeps 240 x 214 at left 280, top 293. Unlisted classes
  // use 320 and 26.
  int32_t side = 320, bar = 26;
  switch (screenClass) {
    case 1: side = 400; bar = 26; break;
    case 2: side = 640; bar = 52; break;
    case 3: side = 800; bar = 52; break;
    case 4: side = 600; bar = 52; break;
    case 5: side = 240; bar = 26; break;
    case 6: side = 320; bar = 35; break;
    case 7: side = 480; bar = 52; break;
    default: break;
  }
  *keptWidth = width < side ? width : side;
  *keptHeight = height < side - bar ? height : side - bar;
  *left = (width - *keptWidth) / 2;
  *top = (height - *keptHeight) / 2;
}

// May be called again on a record that already has status: the pictures are replaced and the rest
// of the record is kept. A failure part way leaves the record attached, to be released by
// Desk_FreeStatus.
int32_t Desk_LoadStatusImages(intptr_t /*module*/, DesktopRecord* rec) {
  if (rec == nullptr || rec->application == nullptr) return -8;
  if (rec->status == nullptr) {
    rec->status = static_cast<DeskStatus*>(std::calloc(1, sizeof(DeskStatus)));
    if (rec->status == nullptr) return -6;
    // The zero-filled record would otherwise claim signal level 0, which is a real picture; -1
    // shows nothing.
    rec->status->signalLevel = -1;
  }
  DeskStatus* s = rec->status;
  const int32_t* ids = SmallScreen(rec->application->screenClass) ? SMALL_IMAGES : LARGE_IMAGES;
  for (int32_t i = 0; i < DESK_STATUS_IMAGES; ++i) {
    StatusImage& image = s->images[i];
    std::free(image.pixels);
    // Resetting the entry right after the free leaves a null pointer if a later step fails, so the
    // old pixels cannot be freed twice.
    image = StatusImage{ids[i], App_FindImageResource(ids[i]), nullptr, 0, 0};
    if (image.resource == nullptr) return -6;
    image.pixels = App_LoadImagePixels(&rec->application->browser, ids[i], &image.width, &image.height);
    if (image.pixels == nullptr) return -6;
  }
  // The animations point into the record's own image table, so they stay valid as long as the
  // record does, and their frame counts must match the runs in that table.
  s->sync = {&s->images[IMG_SYNC], DESK_ANIMATION_PERIOD, 0, 10, 0};
  s->connection = {&s->images[IMG_CONNECTION], DESK_ANIMATION_PERIOD, 0, 9, 0};
  return 0;
}

// The background belongs to the desktop record rather than the status record, so it is released
// even when there is no status.
void Desk_FreeStatus(DesktopRecord* rec) {
  if (rec == nullptr) return;
  FreeBackground(rec);
  DeskStatus* s = StatusOf(rec);
  if (s == nullptr) return;
  // The watches must go before the record is freed, since their open keys are stored in it.
  CloseWatches(s);
  for (StatusImage& image : s->images) std::free(image.pixels);
  std::free(s);
  rec->status = nullptr;
}

int32_t Desk_StartStatusWatches(OsWindow dialog, int32_t on) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  DeskStatus* s = StatusOf(rec);
  if (s == nullptr) return -8;
  // Closing first makes a second start harmless: no key is left open when the templates are copied
  // over the entries.
  CloseWatches(s);
  if (on == 0) {
    for (int32_t i = 0; i < DESK_STATUS_WATCHES; ++i) s->watches[i] = WATCHES[i];
    return 0;
  }
  Desk_UpdateStateKeys();
  for (int32_t i = 0; i < DESK_STATUS_WATCHES; ++i) s->watches[i] = WATCHES[i];
  Os_RegBeginBatch();  // watched keys that are not there yet are made in one write
  bool ok = true;
  // The phone pair is watched just when the radio bit is set at this moment. Failing to watch or
  // read it costs the signal icon but does not fail the start, unlike the four watches below.
  if (ReadWatch(&s->watches[0], nullptr) && (s->watches[0].lastValue & DESK_PHONE_RADIO) != 0) {
    s->phoneStatus = s->watches[0].lastValue;
    // The order matters for the short circuit: if the status watch cannot be set, the strength
    // watch is not tried.
    const bool both = Register(&s->watches[0], dialog) && Register(&s->watches[1], dialog);
    if (both && ReadWatch(&s->watches[1], nullptr)) {
      s->signalStrength = s->watches[1].lastValue;
      s->signalLevel = Desk_SignalLevel(s->phoneStatus, s->signalStrength);
    } else {
      s->signalLevel = -1;
    }
  } else {
    s->signalLevel = -1;
  }
  // These four are required. The loop stops at the first failure, and the ones already set are
  // closed below.
  for (int32_t i = 2; i < DESK_STATUS_WATCHES && ok; ++i) ok = Register(&s->watches[i], dialog);
  // The batch is ended before the failure test, so both ways out leave it closed.
  Os_RegEndBatch();
  if (!ok) {
    CloseWatches(s);
    return -OS_REG_NOT_FOUND;
  }
  // Set once the required watches are in place. Until then Desk_StatusTick and
  // Desk_OnIndicatorNotice do nothing.
  s->watching = 1;
  s->batteryLevel = BatteryNow();
  // Reads the current values and repaints the strip, so the icons are right without waiting for a
  // first change.
  Desk_LayoutIcons(dialog);
  return 0;
}

void Desk_OnIndicatorValue(OsWindow dialog, uint32_t message, uint32_t value, DesktopRecord* rec) {
  DeskStatus* s = StatusOf(rec);
  if (s == nullptr) return;
  switch (message) {
    case WM_DESK_INDICATOR_PHONE:
      s->phoneStatus = value;
      // The level depends on status and strength together, so either message recomputes it from
      // the new value and the stored other one.
      s->signalLevel = Desk_SignalLevel(s->phoneStatus, s->signalStrength);
      Desk_InvalidateIconCell(dialog, CELL_SIGNAL);
      break;
    case WM_DESK_INDICATOR_SIGNAL:
      s->signalStrength = value;
      s->signalLevel = Desk_SignalLevel(s->phoneStatus, s->signalStrength);
      Desk_InvalidateIconCell(dialog, CELL_SIGNAL);
      break;
    case WM_DESK_INDICATOR_CONNECTIONS:
      // The animation starts at its first frame when connections go from none to some; going from
      // 1 to 2 lets it run on.
      if (static_cast<int32_t>(s->connectionCount) <= 0 && value != 0) {
        s->connection.frame = 0;
        s->connection.accumulated = 0;
      }
      s->connectionCount = value;
      Desk_InvalidateIconCell(dialog, CELL_CONNECTION);
      break;
    case WM_DESK_INDICATOR_NETWORK:
      s->networkCount = value;
      Desk_InvalidateIconCell(dialog, CELL_NETWORK);
      break;
    case WM_DESK_INDICATOR_CRADLED:
      s->cradled = value;
      SyncStateFromFlags(s);
      Desk_InvalidateIconCell(dialog, CELL_SYNC);
      break;
    case WM_DESK_INDICATOR_SYNCING:
      s->synchronizing = value;
      SyncStateFromFlags(s);
      Desk_InvalidateIconCell(dialog, CELL_SYNC);
      break;
    default: break;
  }
}

void Desk_LayoutIcons(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  DeskStatus* s = StatusOf(rec);
  if (s == nullptr) return;
  const bool small = SmallScreen(rec->application->screenClass);
  const int32_t size = small ? 18 : 34, gap = small ? 5 : 10;
  // With small icons size is 18 and gap is 5, so cell 2 spans 46 to 64 across and 5 to 23 down.
  for (int32_t i = 0; i < DESK_STATUS_CELLS; ++i) s->cells[i] = {i * (size + gap), gap, i * (size + gap) + size, gap + size};
  // The pitch is 23 for small icons and 44 for large ones, giving strips of 115 and 220. It also
  // serves as the strip's height, as it equals the top gap plus one icon.
  s->pitch = size + gap;
  s->stripWidth = DESK_STATUS_CELLS * s->pitch;
  bool read = true;
  if ((s->phoneStatus & DESK_PHONE_RADIO) != 0) {
    read = ReadWatch(&s->watches[0], nullptr) && ReadWatch(&s->watches[1], nullptr);
    if (read) {
      s->phoneStatus = s->watches[0].lastValue;
      s->signalStrength = s->watches[1].lastValue;
      s->signalLevel = Desk_SignalLevel(s->phoneStatus, s->signalStrength);
    }
  }
  // One failed read ends the chain, and the four values below then keep their previous contents as
  // a group instead of mixing old and new.
  for (int32_t i = 2; i < DESK_STATUS_WATCHES && read; ++i) read = ReadWatch(&s->watches[i], nullptr);
  if (read) {
    s->connectionCount = s->watches[2].lastValue;
    s->networkCount = s->watches[3].lastValue;
    s->cradled = s->watches[4].lastValue;
    s->synchronizing = s->watches[5].lastValue;
    SyncStateFromFlags(s);
    // SyncStateFromFlags restarts the frames just on entry to state 2; a new layout restarts them
    // even when synchronising was already under way.
    if (s->syncState == 2) {
      s->sync.frame = 0;
      s->sync.accumulated = 0;
    }
  }
  Desk_InvalidateIconCell(dialog, -1);
}

void Desk_InvalidateIconCell(OsWindow dialog, int32_t cell) {
  DeskStatus* s = StatusOf(Desk_GetRecord(dialog));
  if (s == nullptr) return;
  // Cells are stored relative to the strip, so x0 has to be added before they can be used as
  // window coordinates. Before the first layout the strip width is 0 and the rectangle is empty.
  const int32_t x0 = ClientWidth(dialog) - s->stripWidth;
  OsRect r = {x0, 0, x0 + s->stripWidth, s->pitch};
  if (cell >= 0 && cell < DESK_STATUS_CELLS)
    r = {x0 + s->cells[cell].left, s->cells[cell].top, x0 + s->cells[cell].right, s->cells[cell].bottom};
  Os_InvalidateRect(dialog, &r);
}

void Desk_StatusTick(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  DeskStatus* s = StatusOf(rec);
  if (s == nullptr || s->watching == 0) return;
  Desk_UpdateStateKeys();
  const int32_t level = BatteryNow();
  // The cell is repainted when the level changes, not the percentage: going from 60 to 55 percent
  // stays at level 1 and draws nothing.
  if (level != s->batteryLevel) {
    s->batteryLevel = level;
    Desk_InvalidateIconCell(dialog, CELL_BATTERY);
  }
  Desk_AdvanceAnimations(dialog, 1000);
}

void Desk_AdvanceAnimations(OsWindow dialog, int32_t elapsedMs) {
  DeskStatus* s = StatusOf(Desk_GetRecord(dialog));
  if (s == nullptr) return;
  // Pairs each animation with the condition that keeps it running and the cell it is drawn in.
  struct Running {
    IconAnimation* animation;
    bool on;
    int32_t cell;
  } running[] = {{&s->sync, s->syncState == 2, CELL_SYNC},
                 {&s->connection, static_cast<int32_t>(s->connectionCount) > 0, CELL_CONNECTION}};
  for (Running& r : running) {
    // A stopped animation gathers no time and keeps its frame.
    if (!r.on) continue;
    IconAnimation* a = r.animation;
    a->accumulated += elapsedMs;
    if (a->accumulated < a->period) continue;
    a->accumulated -= a->period;
    // The frame wraps to 0 after the last one: for the ten synchronisation frames, 9 is followed
    // by 0. This keeps first + frame inside its run of pictures.
    a->frame = static_cast<uint8_t>(a->frame + 1 >= a->frameCount ? 0 : a->frame + 1);
    Desk_InvalidateIconCell(dialog, r.cell);
  }
}

void Desk_DrawStatusIcons(OsWindow dialog, OsDc* dc, const OsRect* paint, DesktopRecord* rec) {
  DeskStatus* s = StatusOf(rec);
  // A strip width of 0 means Desk_LayoutIcons has not run yet, so there are no cells to draw into.
  if (s == nullptr || dc == nullptr || s->stripWidth == 0) return;
  const int32_t x0 = ClientWidth(dialog) - s->stripWidth;
  // A cell left null is not drawn, so the background shows through; this is how sync state 0 and
  // signal level -1 appear.
  const StatusImage* shown[DESK_STATUS_CELLS] = {};
  if (s->syncState == 1) shown[CELL_SYNC] = &s->images[IMG_CRADLED];
  else if (s->syncState == 2) shown[CELL_SYNC] = s->sync.first + s->sync.frame;
  shown[CELL_CONNECTION] =
      s->connectionCount != 0 ? s->connection.first + s->connection.frame : &s->images[IMG_NO_CONNECTION];
  shown[CELL_NETWORK] = static_cast<int32_t>(s->networkCount) > 0 ? &s->images[IMG_NETWORK] : &s->images[IMG_NO_NETWORK];
  // Level 5 has its own picture outside the run of four, so it must not be added to IMG_SIGNAL.
  if (s->signalLevel == 5) shown[CELL_SIGNAL] = &s->images[IMG_NO_SERVICE];
  else if (s->signalLevel >= 0 && s->signalLevel <= 3) shown[CELL_SIGNAL] = &s->images[IMG_SIGNAL + s->signalLevel];
  if (s->batteryLevel >= 0 && s->batteryLevel <= 4) shown[CELL_BATTERY] = &s->images[IMG_BATTERY + s->batteryLevel];
  for (int32_t i = 0; i < DESK_STATUS_CELLS; ++i) {
    const OsRect cell = {x0 + s->cells[i].left, s->cells[i].top, x0 + s->cells[i].right, s->cells[i].bottom};
    // Cells outside the paint rectangle are skipped to save the pixel-by-pixel blending.
    if (shown[i] != nullptr && Intersects(cell, paint)) DrawImage(dc, shown[i], cell);
  }
}

void Desk_PaintFace(OsWindow dialog, OsDc* dc, int32_t width, int32_t height, const OsRect* paint) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr || dc == nullptr) return;
  const OsRect client = {0, 0, width, height};
  auto* bitmap = reinterpret_cast<OsDib*>(rec->background);
  if (bitmap == nullptr) {
    Os_FillRect(dc, &client, 0x000000);
  } else {
    OsDc* source = Os_CreateDibDc(bitmap);
    const int32_t bw = rec->backgroundWidth, bh = rec->backgroundHeight;
    // Scaling happens when the picture is too small in either direction. One that is large enough
    // in both is copied at its own size by the branch below.
    if (source != nullptr && (bw < width || bh < height)) {
      // Scaled by the larger ratio so that it covers the desktop, centred, the overflow clipped.
      int32_t sw = width, sh = height;
      // Compares width / bw with height / bh by cross-multiplying in 64 bits, avoiding fractions
      // and overflow. For a 600 x 548 picture on an 800 x 480 desktop, 438400 >= 288000, so the
      // width rules: sh becomes 730 and the top -125.
      if (static_cast<int64_t>(width) * bh >= static_cast<int64_t>(height) * bw)
        sh = static_cast<int32_t>(static_cast<int64_t>(bh) * width / bw);
      else
        sw = static_cast<int32_t>(static_cast<int64_t>(bw) * height / bh);
      const OsRect to = {(width - sw) / 2, (height - sh) / 2, (width - sw) / 2 + sw, (height - sh) / 2 + sh};
      const OsRect from = {0, 0, bw, bh};
      Os_FillRect(dc, &client, 0x000000);
      Os_StretchBlt(dc, &to, source, &from);
    } else if (source != nullptr) {
      // The offsets are negative where the picture is larger than the desktop, which trims both
      // sides evenly.
      Os_BitBlt(dc, (width - bw) / 2, (height - bh) / 2, bw, bh, source, 0, 0);
    }
    if (source != nullptr) Os_DeleteDc(source);
  }
  // The icons come last because they are blended over what is already in the context.
  Desk_DrawStatusIcons(dialog, dc, paint, rec);
}

void Desk_OnPaint(OsWindow dialog) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(dialog, &box);
  if (dc == nullptr) return;
  Os_SelectClipRect(dc, &box);
  OsRect client{};
  Os_GetClientRect(dialog, &client);
  // The full client size is passed, not the update box, because the background is centred on the
  // client area. The box serves as the clip and to choose which icons to draw.
  Desk_PaintFace(dialog, dc, client.right - client.left, client.bottom - client.top, &box);
  Os_EndPaint(dialog, dc);
}

int32_t Desk_CheckBackgroundSize(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return 0;
  const std::string path = BackgroundPath(rec->application);
  AppFileInfo info{};
  if (path.empty() || App_GetFileInfo(path.c_str(), &info) == 0) return 0;
  // Opened and closed at once, purely to learn whether the file can be read.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fclose(f);
  // The limit is multiplied in 64 bits so that a large setting cannot overflow. A setting of 500
  // allows up to 512,000 bytes, that size included.
  return info.size <= static_cast<int64_t>(rec->application->settings.bkImgMaxSize) * 1024 ? 1 : 0;
}

int32_t Desk_LoadBackgroundImage(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  Mem_Compact();
  int32_t length = 0;
  char* bytes = app->settings.bgImage.text != nullptr ? App_ReadWholeFile(app->settings.bgImage.text, &length) : nullptr;
  bool noMemory = false;
  int32_t ok = 0;
  if (bytes != nullptr) {
    ok = DecodeBackground(rec, reinterpret_cast<const uint8_t*>(bytes), length, &noMemory);
    std::free(bytes);
  }
  Mem_Compact();
  // With the setting emptied, the next reload fails the size check and goes straight to the
  // built-in picture instead of running out of memory again. An unreadable or undecodable file
  // leaves the setting alone.
  if (noMemory) Str_WideTextSetCopy(&app->settings.bgImage, u"");
  return ok;
}

int32_t Desk_LoadDefaultBackground(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  const ShellImageResource* image = App_FindImageResource(DESK_DEFAULT_BACKGROUND);
  if (rec == nullptr || image == nullptr) return 0;
  Mem_Compact();
  // Needed for the call but not acted on: a shortage here says nothing about the user's file, so
  // the BGImage setting stays.
  bool noMemory = false;
  const int32_t ok = DecodeBackground(rec, image->data, image->length, &noMemory);
  Mem_Compact();
  return ok;
}

void Desk_ApplyUiMode(OsWindow dialog, OsWindow owner, int32_t reload, int32_t notify) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  DeskStatus* s = StatusOf(rec);
  // While a widget is maximised the desktop is placed and sized but not shown, and the dock bar is
  // not sent the focus message.
  const OsWindow maximized = Wwin_FindMaximized(app);
  if (maximized == 0 && app->dockBar != 0) Os_SendMessage(app->dockBar, WM_DOCK_FOCUS, 0, 0);
  // Any setting other than 1 counts as normal mode.
  const int32_t mode = app->settings.uiMode == 1 ? 1 : 0;
  if (mode == 0) {
    if (s != nullptr) Desk_StartStatusWatches(dialog, 0);
    Ui_SetFullScreen(app, 0);
    Os_SetWindowPos(dialog, 0, 0, 0, 0, 0,
                    OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | (maximized == 0 ? OS_SWP_SHOWWINDOW : 0));
    // The picture is not kept in normal mode, so returning to widget-desktop mode with reload 0
    // paints black until a background is loaded.
    FreeBackground(rec);
  } else {
    if (reload != 0) {
      // The size check runs first, so a file over the limit is not read into memory.
      const bool loaded = Desk_CheckBackgroundSize(dialog) != 0 && Desk_LoadBackgroundImage(dialog) != 0;
      if (!loaded && Desk_LoadDefaultBackground(dialog) == 0) {
        // With neither picture available, a background left from before is dropped too, so the
        // desktop turns black and the user is told.
        FreeBackground(rec);
        Ui_MessageBox(owner, UI_KIND_WARNING, 402, nullptr, nullptr, nullptr, 0);
      }
    }
    if (app->mainWindow != 0) Os_SetWindowPos(app->mainWindow, 0, 0, 0, 0, 0, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
    Ui_SetFullScreen(app, 1);
    AppRect area{};
    App_GetWorkArea(&area);
    // The desktop starts at y 0 and reaches to the bottom of the work area, so its height is
    // area.bottom, including whatever lies above the area's top.
    Os_SetWindowPos(dialog, 0, 0, 0, area.right - area.left, area.bottom,
                    OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | (maximized == 0 ? OS_SWP_SHOWWINDOW : 0));
    if (maximized == 0) Os_InvalidateRect(dialog, nullptr);
    // Started after the window has its new size, because the layout it triggers places the strip
    // by the client width.
    if (s != nullptr) Desk_StartStatusWatches(dialog, 1);
  }
  // A mode other than the one in effect moves the dock bar and the floating widgets to the new
  // mode's places, and lays a maximised widget out again over the new work area.
  if (notify != 0 && mode != app->uiModeInEffect) {
    if (app->dockBar != 0) Os_SendMessage(app->dockBar, WM_DOCK_SCREENCHANGE, 0, 0);
    if (maximized != 0) Wwin_Remaximize(maximized);
  }
  // Recorded even when notify is 0, so a later call in the same mode sees no change and sends no
  // message to the dock bar.
  app->uiModeInEffect = mode;
}

void Desk_OnIndicatorNotice(OsWindow dialog, uint32_t message) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  DeskStatus* s = StatusOf(rec);
  if (s == nullptr || s->watching == 0) return;
  for (StatusWatch& w : s->watches) {
    bool changed = false;
    // Reading updates lastValue, so several notices for one change are handled once. A value
    // already picked up by Desk_LayoutIcons is likewise not reported again.
    if (w.message == message && w.key != 0 && ReadWatch(&w, &changed) && changed)
      Desk_OnIndicatorValue(dialog, message, w.lastValue, rec);
  }
}
