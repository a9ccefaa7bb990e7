/*
 * Keeps a singly linked list of widget entries and converts it to and from one big-endian byte
 * sequence. The sequence starts with the next serial; each entry follows with its id, its serial
 * and three texts, each behind a 4-byte length. Parsing empties the list and appends entries in
 * stored order, and writing walks the list from the front, so the order survives a round trip.
 * Each entry owns its three text handles, which are released together with it.
 */
#include "widgets/widget_index.h"

#include <initializer_list>

#include "foundation/text/str_handle.h"
#include "widgets/store_file.h"

namespace {

constexpr int32_t WIX_NO_MEMORY = -6;
constexpr int32_t WIX_BAD_ARGUMENT = -8;
constexpr int32_t WIX_DAMAGED = -14;

int32_t Length(MemHandle text) { return text ? Str_HandleLength(text) : 0; }

void PutText(uint8_t* buffer, int32_t* offset, MemHandle text) {
  const int32_t n = Length(text);
  Wst_PutBe32(buffer, offset, static_cast<uint32_t>(n));
  if (n > 0) {
    // The handle's block can move, so its address is used only between lock and unlock. An empty
    // or null text is written as its length 0 alone.
    Mem_Lock(text);
    Wst_PutBytes(buffer, offset, text->block, n);
    Mem_Unlock(text);
  }
}

// A length-prefixed text at *at: false when it runs past the end.
bool TakeText(const uint8_t* bytes, int32_t size, int32_t* at, const char** text, int32_t* length) {
  if (size - *at < 4) return false;
  const uint32_t n = Wst_GetBe32(bytes + *at);
  *at += 4;
  // Compared unsigned, so a length such as 0xFFFFFFFF is refused here instead of turning negative
  // in the cast below. With 4 bytes left, a length of 4 passes and 5 does not. The text is not
  // copied: the pointer leads into the caller's bytes.
  if (n > static_cast<uint32_t>(size - *at)) return false;
  *text = reinterpret_cast<const char*>(bytes + *at);
  *length = static_cast<int32_t>(n);
  *at += *length;
  return true;
}

// Null handles are skipped, so this also releases an entry whose texts were only partly allocated.
void FreeEntry(WidgetIndexEntry* e) {
  for (MemHandle h : {e->name, e->idText, e->versionText})
    if (h) Mem_FreeHandle(h);
  Mem_Free(e);
}

}  // namespace

void Wst_ClearWidgetIndex(WidgetIndex* index) {
  for (WidgetIndexEntry* e = index->first; e;) {
    // Read before the entry is freed, as its link is gone afterwards.
    WidgetIndexEntry* next = e->next;
    FreeEntry(e);
    e = next;
  }
  index->first = index->last = nullptr;
  index->count = 0;
}

void Wst_RemoveIndexEntry(WidgetIndex* index, int32_t widgetId) {
  WidgetIndexEntry* previous = nullptr;
  for (WidgetIndexEntry* e = index->first; e; previous = e, e = e->next) {
    // Only the first entry with the id is removed; an unknown id leaves the list as it is.
    if (e->widgetId != widgetId) continue;
    (previous ? previous->next : index->first) = e->next;
    // Removing the tail makes its predecessor the new tail, or null when the list is now empty;
    // otherwise the next append would write through a freed entry.
    if (index->last == e) index->last = previous;
    index->count--;
    FreeEntry(e);
    return;
  }
}

WidgetIndexEntry* Wst_AddIndexEntry(WidgetIndex* index, int32_t widgetId, int32_t serial, const char* name,
                                    int32_t nameLength, const char* idText, int32_t idLength, const char* version,
                                    int32_t versionLength) {
  // Zeroed memory gives a null link, which marks the end of the list, and null handles, which
  // FreeEntry can skip.
  WidgetIndexEntry* e = static_cast<WidgetIndexEntry*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(WidgetIndexEntry))));
  if (!e) return nullptr;
  e->widgetId = widgetId;
  e->serial = serial;
  e->name = Str_NewHandle(name, nameLength, 0);
  e->idText = e->name ? Str_NewHandle(idText, idLength, 0) : nullptr;
  e->versionText = e->idText ? Str_NewHandle(version, versionLength, 0) : nullptr;
  // Each text is allocated only if the one before it succeeded, so testing the last covers all
  // three. The entry is linked in after this point, so a failure leaves the list unchanged. Ids
  // are not compared: with a repeated id, Wst_FindIndexEntry gives the earlier entry.
  if (!e->versionText) {
    FreeEntry(e);
    return nullptr;
  }
  if (index->last) index->last->next = e;
  else index->first = e;
  index->last = e;
  index->count++;
  return e;
}

WidgetIndexEntry* Wst_FindIndexEntry(const WidgetIndex* index, int32_t widgetId) {
  for (WidgetIndexEntry* e = index->first; e; e = e->next)
    if (e->widgetId == widgetId) return e;
  return nullptr;
}

int32_t Wst_ParseWidgetIndex(WidgetIndex* index, const uint8_t* bytes, int32_t size) {
  // The old entries go before the bytes are looked at, so they are lost even when parsing fails.
  // Entries read before a failure stay in the list.
  Wst_ClearWidgetIndex(index);
  // No stored bytes mean a new index, whose serials start at 1.
  if (!bytes || size <= 0) {
    index->nextSerial = 1;
    return 0;
  }
  if (size < 4) return WIX_DAMAGED;
  index->nextSerial = static_cast<int32_t>(Wst_GetBe32(bytes));
  int32_t at = 4;
  // TakeText does not move past size, so the loop ends normally only when the last entry stops
  // exactly at the end.
  while (at < size) {
    if (size - at < 8) return WIX_DAMAGED;
    const int32_t widgetId = static_cast<int32_t>(Wst_GetBe32(bytes + at));
    const int32_t serial = static_cast<int32_t>(Wst_GetBe32(bytes + at + 4));
    at += 8;
    const char* texts[3] = {};
    int32_t lengths[3] = {};
    for (int32_t i = 0; i < 3; i++)
      if (!TakeText(bytes, size, &at, &texts[i], &lengths[i])) return WIX_DAMAGED;
    if (lengths[0] == 0 || lengths[1] == 0 || lengths[2] == 0) return WIX_NO_MEMORY;
    // The bytes are the caller's, not a movable block, so the allocations cannot move them.
    if (!Wst_AddIndexEntry(index, widgetId, serial, texts[0], lengths[0], texts[1], lengths[1], texts[2], lengths[2]))
      return WIX_NO_MEMORY;
  }
  return 0;
}

int32_t Wst_WidgetIndexSize(const WidgetIndex* index) {
  int32_t size = 4;
  for (const WidgetIndexEntry* e = index->first; e; e = e->next)
    size += 20 + Length(e->name) + Length(e->idText) + Length(e->versionText);
  return size;
}

int32_t Wst_WriteWidgetIndex(const WidgetIndex* index, uint8_t* buffer, int32_t capacity, int32_t* offset) {
  // The room for the whole index is checked once, before the first byte, because the writes below
  // have no checks of their own. Too little room therefore leaves buffer and offset untouched.
  if (!buffer || *offset < 0 || capacity - *offset < Wst_WidgetIndexSize(index)) return WIX_BAD_ARGUMENT;
  Wst_PutBe32(buffer, offset, static_cast<uint32_t>(index->nextSerial));
  for (const WidgetIndexEntry* e = index->first; e; e = e->next) {
    Wst_PutBe32(buffer, offset, static_cast<uint32_t>(e->widgetId));
    Wst_PutBe32(buffer, offset, static_cast<uint32_t>(e->serial));
    PutText(buffer, offset, e->name);
    PutText(buffer, offset, e->idText);
    PutText(buffer, offset, e->versionText);
  }
  return 0;
}
