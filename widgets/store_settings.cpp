/*
 * Keeps two linked lists, one of time stamps and one of used data sizes, and turns each into its
 * file image and back. Parsing drops the old list before it looks at the new bytes; writing goes
 * through the list in order, into a buffer that the caller can size with the matching size
 * function. Lookups by widget id take the first match. The lists own their entries, which are
 * allocated and freed here.
 */
#include "widgets/store_settings.h"

#include "foundation/heap/mem.h"
#include "widgets/store_file.h"

namespace {

constexpr int32_t SET_NOT_FOUND = -5;
constexpr int32_t SET_NO_MEMORY = -6;
constexpr int32_t SET_BAD_ARGUMENT = -8;

template <typename T>
void FreeList(T** head) {
  for (T* e = *head; e;) {
    // Read before the free, because e may not be touched afterwards.
    T* next = e->next;
    Mem_Free(e);
    e = next;
  }
  *head = nullptr;
}

// Walks to the end so that the list keeps the order in which entries came, which is also the order
// in the file. The entry arrives zeroed, so it ends the list and its stamps read as zero; without
// memory the list stays as it was.
template <typename T>
T* Append(T** head) {
  T* e = static_cast<T*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(T))));
  if (!e) return nullptr;
  T** at = head;
  while (*at) at = &(*at)->next;
  *at = e;
  return e;
}

template <typename T>
T* Find(T* head, int32_t widgetId) {
  for (T* e = head; e; e = e->next)
    if (e->widgetId == widgetId) return e;
  return nullptr;
}

template <typename T>
int32_t Count(const T* head) {
  int32_t n = 0;
  for (const T* e = head; e; e = e->next) n++;
  return n;
}

// The cast brings negative numbers back: the bytes FF FF FF FF become -1.
int32_t Word(const uint8_t* bytes, int32_t at) { return static_cast<int32_t>(Wst_GetBe32(bytes + at)); }

}  // namespace

StoreSettings* Wst_NewSettings(WidgetStore* owner) {
  StoreSettings* s = static_cast<StoreSettings*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(StoreSettings))));
  if (s) s->owner = owner;
  return s;
}

// Frees the two lists and the record; the owner and the open data files are left alone.
void Wst_FreeSettings(StoreSettings* settings) {
  if (!settings) return;
  FreeList(&settings->times);
  FreeList(&settings->sizes);
  Mem_Free(settings);
}

// Swaps instead of overwriting, so passing the returned value in again restores the former stamp.
// The arguments are checked first: a bad stamp adds no entry.
int32_t Wst_SetTimeStamp(StoreSettings* settings, int32_t widgetId, int32_t stamp, TimeStamp* value) {
  if (stamp < 0 || stamp >= STORE_STAMP_COUNT || !value) return SET_BAD_ARGUMENT;
  StoreTimeEntry* e = Find(settings->times, widgetId);
  if (!e) {
    e = Append(&settings->times);
    if (!e) return SET_NO_MEMORY;
    e->widgetId = widgetId;
  }
  const TimeStamp former = e->stamps[stamp];
  e->stamps[stamp] = *value;
  *value = former;
  return 0;
}

int32_t Wst_GetDataSize(const StoreSettings* settings, int32_t widgetId) {
  const StoreSizeEntry* e = Find(settings->sizes, widgetId);
  return e ? e->usedSize : SET_NOT_FOUND;
}

int32_t Wst_SetDataSize(StoreSettings* settings, int32_t widgetId, int32_t size) {
  StoreSizeEntry* e = Find(settings->sizes, widgetId);
  if (!e) return SET_NOT_FOUND;
  e->usedSize = size;
  return 0;
}

int32_t Wst_AddDataSize(StoreSettings* settings, int32_t widgetId, int32_t size) {
  if (widgetId < 1 || size < 0) return SET_BAD_ARGUMENT;
  // No search for an existing entry: a second one with the same id stays hidden behind the first
  // until that is dropped. Wst_SetDataSize changes an entry that exists.
  StoreSizeEntry* e = Append(&settings->sizes);
  if (!e) return SET_NO_MEMORY;
  e->widgetId = widgetId;
  e->usedSize = size;
  return 0;
}

void Wst_DropDataSize(StoreSettings* settings, int32_t widgetId) {
  // at points to the link that leads to the entry, so the head of the list needs no case of its
  // own.
  for (StoreSizeEntry** at = &settings->sizes; *at; at = &(*at)->next) {
    if ((*at)->widgetId != widgetId) continue;
    StoreSizeEntry* gone = *at;
    *at = gone->next;
    Mem_Free(gone);
    return;
  }
}

void Wst_DropTimeEntry(StoreSettings* settings, int32_t widgetId) {
  for (StoreTimeEntry** at = &settings->times; *at; at = &(*at)->next) {
    if ((*at)->widgetId != widgetId) continue;
    StoreTimeEntry* gone = *at;
    *at = gone->next;
    Mem_Free(gone);
    return;
  }
}

int32_t Wst_ParseSizeFile(StoreSettings* settings, const uint8_t* bytes, int32_t size) {
  FreeList(&settings->sizes);
  // By now the old list is gone, so a refused size leaves an empty one. For example, 20 bytes give
  // 20 % 8 = 4 and -8, while 24 bytes give three entries.
  if (size < 0 || size % STORE_SIZE_RECORD_SIZE != 0) return SET_BAD_ARGUMENT;
  for (int32_t at = 0; at < size; at += STORE_SIZE_RECORD_SIZE) {
    StoreSizeEntry* e = Append(&settings->sizes);
    if (!e) {
      FreeList(&settings->sizes);
      return SET_NO_MEMORY;
    }
    e->widgetId = Word(bytes, at);
    e->usedSize = Word(bytes, at + 4);
  }
  return 0;
}

int32_t Wst_ParseTimeFile(StoreSettings* settings, const uint8_t* bytes, int32_t size) {
  FreeList(&settings->times);
  if (size < 0 || size % STORE_TIME_RECORD_SIZE != 0) return SET_BAD_ARGUMENT;
  for (int32_t at = 0; at < size; at += STORE_TIME_RECORD_SIZE) {
    StoreTimeEntry* e = Append(&settings->times);
    if (!e) {
      FreeList(&settings->times);
      return SET_NO_MEMORY;
    }
    e->widgetId = Word(bytes, at);
    // In the second record (at = 28) the last stamp has its day at 28 + 4 + 16 = 48 and its
    // milliseconds at 52, so the record ends at 56.
    for (int32_t i = 0; i < STORE_STAMP_COUNT; i++)
      e->stamps[i] = TimeStamp{.day = Word(bytes, at + 4 + 8 * i), .milliseconds = Word(bytes, at + 8 + 8 * i)};
  }
  return 0;
}

int32_t Wst_SizeFileSize(const StoreSettings* settings) { return Count(settings->sizes) * STORE_SIZE_RECORD_SIZE; }
int32_t Wst_TimeFileSize(const StoreSettings* settings) { return Count(settings->times) * STORE_TIME_RECORD_SIZE; }

int32_t Wst_WriteSizeFile(const StoreSettings* settings, uint8_t* buffer, int32_t capacity, int32_t* offset) {
  // Checked for the whole list up front, so a buffer that is too short gets no partial records and
  // *offset stays put. With capacity 24 and *offset 8, two entries (16 bytes) fit and three do
  // not.
  if (!buffer || *offset < 0 || capacity - *offset < Wst_SizeFileSize(settings)) return SET_BAD_ARGUMENT;
  for (const StoreSizeEntry* e = settings->sizes; e; e = e->next) {
    Wst_PutBe32(buffer, offset, static_cast<uint32_t>(e->widgetId));
    Wst_PutBe32(buffer, offset, static_cast<uint32_t>(e->usedSize));
  }
  return 0;
}

int32_t Wst_WriteTimeFile(const StoreSettings* settings, uint8_t* buffer, int32_t capacity, int32_t* offset) {
  if (!buffer || *offset < 0 || capacity - *offset < Wst_TimeFileSize(settings)) return SET_BAD_ARGUMENT;
  for (const StoreTimeEntry* e = settings->times; e; e = e->next) {
    Wst_PutBe32(buffer, offset, static_cast<uint32_t>(e->widgetId));
    for (const TimeStamp& t : e->stamps) {
      Wst_PutBe32(buffer, offset, static_cast<uint32_t>(t.day));
      Wst_PutBe32(buffer, offset, static_cast<uint32_t>(t.milliseconds));
    }
  }
  return 0;
}
