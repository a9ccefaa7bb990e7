// The widgets' saved window states (the stored 812-byte block through the store's user-data
// callbacks), the package and security words kept in them, the reopening order at start, and the
// placement arithmetic of Tile and Cascade.
#include <cstring>

#include "foundation/heap/mem.h"
#include "platform/os_random.h"
#include "shell/desktop_dialog.h"
#include "shell/widget_window.h"
#include "widgets/store_file.h"
#include "widgets/store_object.h"
#include "widgets/widget_record.h"

namespace {

// Writes the word low byte first whatever the machine's byte order, so the stored block does not
// depend on the processor. The value -2 becomes FE FF FF FF, and Get32 reads those bytes back as
// -2.
void Put32(uint8_t* at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

int32_t Get32(const uint8_t* at) {
  // Each byte is widened to an unsigned 32-bit value before its shift; a top byte of 0x80 or more
  // shifted by 24 as a plain int would run into the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

// Copies a fixed number of units, low byte first, and does not stop at a terminator. The array
// behind text must therefore hold all of them.
void PutText(uint8_t* at, const char16_t* text, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    at[2 * i] = static_cast<uint8_t>(text[i]);
    at[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

// The counterpart of PutText. It adds no terminator, so a caller that needs one must set it.
void GetText(const uint8_t* at, char16_t* text, size_t units) {
  for (size_t i = 0; i < units; ++i)
    text[i] = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
}

// Both sizes count UTF-16 units, not bytes, and kPathUnits includes the room for the terminator.
constexpr size_t kTagUnits = sizeof(WidgetOpenRequest::tag) / sizeof(char16_t);
constexpr size_t kPathUnits = sizeof(WidgetOpenRequest::packagePath) / sizeof(char16_t);

// The fields from hasPlacements to packagePath, in their stored order.
int32_t WidgetOpenRequest::*const kMiddleWords[] = {
    &WidgetOpenRequest::hasPlacements, &WidgetOpenRequest::mode,     &WidgetOpenRequest::order,
    &WidgetOpenRequest::widgetIndex,   &WidgetOpenRequest::widgetKey, &WidgetOpenRequest::moreFollow,
    &WidgetOpenRequest::sequence,      &WidgetOpenRequest::maxWidth, &WidgetOpenRequest::maxHeight,
};

// The widget's store record with the desktop's callbacks on it.
int32_t RecordOf(WidgetStore* store, int32_t widgetId, WidgetRecord** record) {
  if (store == nullptr) return STORE_BAD_ARGUMENT;
  const int32_t rc = Wst_FindWidgetById(store, widgetId, record);
  if (rc != 0) return rc;
  static const WidgetUserCallbacks kCallbacks = {
      .serialise = Desk_CopyStateCallback,
      .parse = Desk_AllocStateCallback,
      .free = Desk_ReleaseStateCallback,
  };
  // Set once per record; a record that has them already answers -36.
  if ((*record)->userCallbacks.serialise == nullptr) Wst_SetChangeCallbacks(*record, &kCallbacks, nullptr);
  // A record that carries another owner's callbacks is refused as busy, because its user value
  // need not be a WidgetOpenRequest and the readers below cast it to one.
  return (*record)->userCallbacks.serialise == Desk_CopyStateCallback ? 0 : STORE_BUSY;
}

}  // namespace

// The offsets come from the struct itself, so moving or resizing a member of WidgetOpenRequest
// changes the stored format, and blocks saved earlier would decode wrongly. Desk_DecodeOpenRequest
// must mirror each step made here.
void Desk_EncodeOpenRequest(const WidgetOpenRequest* request, uint8_t out[DESK_STATE_BYTES]) {
  // Clearing first gives a fixed value to bytes that no field covers.
  std::memset(out, 0, DESK_STATE_BYTES);
  PutText(out + offsetof(WidgetOpenRequest, tag), request->tag, kTagUnits);
  // Four slots of four words, 16 bytes a slot: slot 2, side 3 lies 2 * 16 + 3 * 4 = 44 bytes into
  // the placements.
  for (int32_t slot = 0; slot < 4; ++slot)
    for (int32_t side = 0; side < 4; ++side)
      Put32(out + offsetof(WidgetOpenRequest, placements) + 16 * slot + 4 * side, request->placements[slot][side]);
  // The offset advances four bytes per table entry, so the table must follow the struct's
  // declaration order without gaps. For example, sequence is the seventh entry and lands 24 bytes
  // after hasPlacements.
  size_t at = offsetof(WidgetOpenRequest, hasPlacements);
  for (int32_t WidgetOpenRequest::*field : kMiddleWords) {
    Put32(out + at, request->*field);
    at += 4;
  }
  PutText(out + offsetof(WidgetOpenRequest, packagePath), request->packagePath, kPathUnits);
  Put32(out + offsetof(WidgetOpenRequest, securityMark), request->securityMark);
  Put32(out + offsetof(WidgetOpenRequest, packageSize), request->packageSize);
  std::memcpy(out + offsetof(WidgetOpenRequest, reserved), request->reserved, sizeof request->reserved);
}

void Desk_DecodeOpenRequest(const uint8_t bytes[DESK_STATE_BYTES], WidgetOpenRequest* request) {
  std::memset(request, 0, sizeof *request);
  GetText(bytes + offsetof(WidgetOpenRequest, tag), request->tag, kTagUnits);
  for (int32_t slot = 0; slot < 4; ++slot)
    for (int32_t side = 0; side < 4; ++side)
      request->placements[slot][side] = Get32(bytes + offsetof(WidgetOpenRequest, placements) + 16 * slot + 4 * side);
  size_t at = offsetof(WidgetOpenRequest, hasPlacements);
  for (int32_t WidgetOpenRequest::*field : kMiddleWords) {
    request->*field = Get32(bytes + at);
    at += 4;
  }
  GetText(bytes + offsetof(WidgetOpenRequest, packagePath), request->packagePath, kPathUnits);
  // Stored bytes may fill the whole array, so the last unit is forced to zero to let path readers
  // stop inside it.
  request->packagePath[kPathUnits - 1] = 0;
  request->securityMark = Get32(bytes + offsetof(WidgetOpenRequest, securityMark));
  request->packageSize = Get32(bytes + offsetof(WidgetOpenRequest, packageSize));
  std::memcpy(request->reserved, bytes + offsetof(WidgetOpenRequest, reserved), sizeof request->reserved);
}

// Everything not set here stays zero: no placements, an empty path, security mark 0.
void Desk_InitOpenRequest(WidgetOpenRequest* request, int32_t widgetIndex, int32_t widgetKey) {
  std::memset(request, 0, sizeof *request);
  request->mode = static_cast<int32_t>(WWIN_FLOATING);
  request->widgetIndex = widgetIndex;
  request->widgetKey = widgetKey;
}

// Works in two calls: a null buffer asks for the size needed, and the second call must pass
// exactly that size. A zero value is rejected, since there is no state to encode.
int32_t Desk_CopyStateCallback(void* /*context*/, intptr_t value, uint8_t* buffer, int32_t size) {
  if (buffer == nullptr) return static_cast<int32_t>(DESK_STATE_BYTES);
  if (size != static_cast<int32_t>(DESK_STATE_BYTES) || value == 0) return STORE_BAD_ARGUMENT;
  Desk_EncodeOpenRequest(reinterpret_cast<const WidgetOpenRequest*>(value), buffer);
  return size;
}

// On success the new heap block passes out through value and is to be released with
// Desk_ReleaseStateCallback. On failure value is left untouched.
int32_t Desk_AllocStateCallback(void* /*context*/, intptr_t* value, const uint8_t* bytes, int32_t size) {
  if (size != static_cast<int32_t>(DESK_STATE_BYTES) || bytes == nullptr) return STORE_BAD_ARGUMENT;
  auto* request = static_cast<WidgetOpenRequest*>(Mem_Alloc(sizeof(WidgetOpenRequest)));
  if (request == nullptr) return STORE_NO_MEMORY;
  Desk_DecodeOpenRequest(bytes, request);
  *value = reinterpret_cast<intptr_t>(request);
  return 0;
}

void Desk_ReleaseStateCallback(void* /*context*/, intptr_t value) {
  Mem_Free(reinterpret_cast<void*>(value));
}

// Gives the caller a copy, never the record's own block, so the caller may change it freely.
// Nothing saved yet counts as success with a zeroed state, which lets the setters below work on a
// fresh widget.
int32_t Desk_ReadSavedState(WidgetStore* store, int32_t widgetId, WidgetOpenRequest* out) {
  // Done before anything can fail, so out is a zeroed state on every error return as well.
  std::memset(out, 0, sizeof *out);
  WidgetRecord* record = nullptr;
  int32_t rc = RecordOf(store, widgetId, &record);
  if (rc != 0) return rc;
  rc = Wst_LoadUserData(record);
  if (rc == STORE_ABSENT) return 0;  // nothing saved yet: an empty state
  if (rc != 0) return rc;
  intptr_t value = 0;
  if (Wst_GetRecordUserValue(record, &value) == 0 && value != 0)
    std::memcpy(out, reinterpret_cast<const void*>(value), sizeof *out);
  return 0;
}

int32_t Desk_WriteSavedState(WidgetStore* store, int32_t widgetId, const WidgetOpenRequest* state) {
  WidgetRecord* record = nullptr;
  int32_t rc = RecordOf(store, widgetId, &record);
  if (rc != 0) return rc;
  // The record keeps the value it saved, so it gets its own copy.
  auto* copy = static_cast<WidgetOpenRequest*>(Mem_Alloc(sizeof(WidgetOpenRequest)));
  if (copy == nullptr) return STORE_NO_MEMORY;
  std::memcpy(copy, state, sizeof *copy);
  rc = Wst_SaveUserData(record, reinterpret_cast<intptr_t>(copy));
  // A failed save leaves the copy with this function, which must free it; after a successful one
  // the record holds it and it must not be freed here.
  if (rc != 0) Mem_Free(copy);
  return rc;
}

// Either output may be left out by passing null. On an error neither is written; a widget with
// nothing saved gives an empty path and size 0. A path longer than capacity - 1 units is cut and
// still terminated.
int32_t Desk_GetSavedPackageInfo(WidgetStore* store, int32_t widgetId, char16_t* path, int32_t capacity,
                                 int32_t* size) {
  WidgetOpenRequest state;
  const int32_t rc = Desk_ReadSavedState(store, widgetId, &state);
  if (rc != 0) return rc;
  if (path != nullptr && capacity > 0) {
    int32_t n = 0;
    while (n < capacity - 1 && n < static_cast<int32_t>(kPathUnits) - 1 && state.packagePath[n] != 0) {
      path[n] = state.packagePath[n];
      ++n;
    }
    path[n] = 0;
  }
  if (size != nullptr) *size = state.packageSize;
  return 0;
}

// Reads the whole state, changes two fields and writes it back, so placements and the security
// mark survive. A null path clears the saved one.
int32_t Desk_SetSavedPackageInfo(WidgetStore* store, int32_t widgetId, const char16_t* path, int32_t size) {
  WidgetOpenRequest state;
  const int32_t rc = Desk_ReadSavedState(store, widgetId, &state);
  if (rc != 0) return rc;
  std::memset(state.packagePath, 0, sizeof state.packagePath);
  // A path that does not fit with its terminator is cut (a UTF-16 pair is not split).
  size_t n = 0;
  while (path != nullptr && path[n] != 0 && n < kPathUnits - 1) ++n;
  // A high surrogate in the last usable place has lost its second half or never had one, so it is
  // dropped too.
  if (n == kPathUnits - 1 && n > 0 && path[n - 1] >= 0xD800 && path[n - 1] <= 0xDBFF) --n;
  if (path != nullptr) std::memcpy(state.packagePath, path, n * sizeof(char16_t));
  state.packageSize = size;
  return Desk_WriteSavedState(store, widgetId, &state);
}

// A failed read answers 0, the same as a widget with nothing saved.
int32_t Desk_GetSecurityMark(WidgetStore* store, int32_t widgetId) {
  WidgetOpenRequest state;
  return Desk_ReadSavedState(store, widgetId, &state) == 0 ? state.securityMark : 0;
}

int32_t Desk_SetSecurityMark(WidgetStore* store, int32_t widgetId, int32_t mark) {
  WidgetOpenRequest state;
  const int32_t rc = Desk_ReadSavedState(store, widgetId, &state);
  if (rc != 0) return rc;
  state.securityMark = mark;
  return Desk_WriteSavedState(store, widgetId, &state);
}

// Lists the windows from the highest saved order to the lowest, then numbers them afresh. Orders
// {1, 0, 2} give sequence {2, 0, 1}; newOrders is indexed by place in that sequence, not by
// window, and is {2, 1, 0}.
void Desk_RestoreSequence(const int32_t* orders, int32_t n, int32_t* sequence, int32_t* newOrders) {
  // A complete set: every order 0..n-1 exactly once.
  bool complete = true;
  // A duplicate or a gap makes the set unusable: {0, 0, 2} has two zeros, so the windows keep
  // their given sequence {0, 1, 2}. Without this test some sequence entries would never be
  // written.
  for (int32_t want = 0; want < n && complete; ++want) {
    int32_t seen = 0;
    for (int32_t i = 0; i < n; ++i) seen += orders[i] == want ? 1 : 0;
    complete = seen == 1;
  }
  for (int32_t k = 0; k < n; ++k) {
    if (complete) {
      const int32_t want = n - 1 - k;
      for (int32_t i = 0; i < n; ++i)
        if (orders[i] == want) sequence[k] = i;
    } else {
      sequence[k] = k;
    }
    newOrders[k] = n - 1 - k;
  }
}

// Fills rows from left to right; the next row starts below the first window of the current one,
// whatever the heights of its neighbours.
void Desk_TilePositions(const AppRect* area, const int32_t* widths, const int32_t* heights, int32_t n,
                        int32_t* xs, int32_t* ys) {
  int32_t x = area->left, y = area->top;
  int32_t rowBottom = area->top;  // the bottom of the row's first window
  bool rowStarted = false;
  for (int32_t i = 0; i < n; ++i) {
    // A window may hang over the right edge as long as more than two thirds of its width fits.
    // With a width of 100 the limit is 66: 67 left keeps it in the row, 66 starts a new one. At
    // the left edge the test is skipped, so a window wider than the area still gets a place.
    if (x != area->left && area->right - x <= widths[i] * 2 / 3) {
      x = area->left;
      y = rowBottom;
      rowStarted = false;
    }
    // A row at the bottom, or one whose window would reach past it (under the bars below the
    // area), starts again at the top.
    if (y >= area->bottom || (y != area->top && !rowStarted && y + heights[i] > area->bottom)) {
      y = area->top;
      rowStarted = false;
    }
    xs[i] = x;
    ys[i] = y;
    if (!rowStarted) {
      rowBottom = y + heights[i];
      rowStarted = true;
    }
    // A window that reaches the right edge exactly also ends the row: in an area 240 wide, two
    // windows of 120 fill it and the third goes below.
    if (x + widths[i] < area->right) {
      x += widths[i];
    } else {
      x = area->left;
      y = rowBottom;
      rowStarted = false;
    }
  }
}

int32_t Desk_CascadeStep(int32_t screenClass) {
  switch (screenClass) {
    case 0:  // 240x320
    case 1:  // 240x400
    case 5:  // 240x240
    case 6:  // 320x320
      return 7;
    default:
      // Screen classes not listed above, unknown ones included, take the wider step.
      return 15;
  }
}

int32_t Desk_GetWidgetKeyById(OsWindow /*dialog*/, int32_t widgetId) {
  // The store names a widget by its id; the key the windows and the dock carry is that id.
  return widgetId;
}

uint32_t Desk_DrawStartKey() {
  uint32_t key = 0;
  uint8_t bytes[4];
  // Without all four random bytes the answer is 0, not a partly filled key.
  if (Os_GetRandomBytes(bytes, 4) != 1) return 0;
  std::memcpy(&key, bytes, 4);
  return key;
}
