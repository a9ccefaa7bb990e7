// The visited-address store: an array of records, newest first. A store holds at most the
// settings' cap of records (100 by default), so finding an address by its atom walks the array.
#include "browser/visited_store.h"

#include <cstring>

#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"

namespace {

constexpr int64_t MS_PER_DAY = 86400000;

const VisitSettings& SettingsOf(const VisitedStore* store) {
  return store->shared != nullptr ? *store->shared : store->settings;
}

int64_t Now() {
  TimeStamp now{};
  Time_Now(&now);
  return static_cast<int64_t>(now.day) * MS_PER_DAY + now.milliseconds;
}

void ReleaseRecord(VisitRecord* record) {
  if (record->url != nullptr) Atom_Release(record->url);
  if (record->title != nullptr) Mem_FreeHandle(record->title);
  *record = VisitRecord{};
}

void RemoveAt(VisitedStore* store, int32_t index) {
  ReleaseRecord(&store->records[index]);
  std::memmove(store->records + index, store->records + index + 1,
               static_cast<size_t>(store->count - index - 1) * sizeof(VisitRecord));
  store->count -= 1;
  store->records[store->count] = VisitRecord{};
}

// Whole days elapsed since the visit, one less while now's time of day is before the visit's.
bool Expired(const VisitSettings& settings, int64_t visitTime, int64_t now) {
  if (settings.maxAgeDays < 0) return false;
  if (settings.maxAgeDays == 0) return true;
  int64_t days = now / MS_PER_DAY - visitTime / MS_PER_DAY;
  if (now % MS_PER_DAY < visitTime % MS_PER_DAY) days -= 1;
  return days >= settings.maxAgeDays;
}

int32_t IndexOf(const VisitedStore* store, Atom url) {
  for (int32_t i = 0; i < store->count; ++i) {
    if (store->records[i].url == url) return i;
  }
  return -1;
}

}  // namespace

void Vis_InitStore(VisitedStore* store) {
  *store = VisitedStore{};
  store->settings = VisitSettings{100, -1, 0};
}

int32_t Vis_InitClassStore(VisitedStore* store, VisitedStore* settings) {
  *store = VisitedStore{};
  store->settings = VisitSettings{100, -1, 0};
  store->shared = settings != nullptr ? &settings->settings : nullptr;
  return 1;
}

void Vis_FreeClassStore(VisitedStore* store) {
  Visit_Clear(store);
  if (store->records != nullptr) Mem_Free(store->records);
  store->records = nullptr;
  store->capacity = 0;
}

void Visit_Clear(VisitedStore* store) {
  while (store->count > 0) RemoveAt(store, store->count - 1);
}

void Visit_Expire(VisitedStore* store) {
  const VisitSettings& settings = SettingsOf(store);
  if (settings.maxAgeDays < 0) return;
  const int64_t now = Now();
  while (store->count > 0 && Expired(settings, store->records[store->count - 1].visitTime, now))
    RemoveAt(store, store->count - 1);
}

void Visit_Trim(VisitedStore* store) {
  const int32_t cap = SettingsOf(store).maxEntries;
  while (store->count > (cap > 0 ? cap : 0)) RemoveAt(store, store->count - 1);
}

const VisitRecord* Visit_Find(VisitedStore* store, Atom url) {
  if (store == nullptr || url == nullptr) return nullptr;
  Visit_Expire(store);
  const int32_t index = IndexOf(store, url);
  return index >= 0 ? &store->records[index] : nullptr;
}

int32_t Visit_Record(VisitedStore* store, const VisitInfo* info) {
  const VisitSettings& settings = SettingsOf(store);
  if (store == nullptr || info == nullptr || info->url == nullptr || settings.disabled != 0 ||
      settings.maxEntries < 1)
    return 0;
  Visit_Expire(store);
  MemHandle title = nullptr;
  if (info->caption != nullptr) {
    title = Str_DupHandle(info->caption);
    if (title == nullptr) return -6;
  }
  const int64_t when = info->visitTime != 0 ? info->visitTime : Now();
  const int32_t found = IndexOf(store, info->url);
  if (found >= 0) {
    // A new title and time; the record moves to the front, keeping its top-level mark.
    VisitRecord record = store->records[found];
    if (record.title != nullptr) Mem_FreeHandle(record.title);
    record.title = title;
    record.titleCharset = title != nullptr ? info->captionCharset : -1;
    record.visitTime = when;
    std::memmove(store->records + 1, store->records, static_cast<size_t>(found) * sizeof(VisitRecord));
    store->records[0] = record;
    return 0;
  }
  if (store->count == store->capacity) {
    const int32_t capacity = store->capacity == 0 ? 16 : store->capacity * 2;
    auto* grown = static_cast<VisitRecord*>(Mem_Alloc(capacity * static_cast<int32_t>(sizeof(VisitRecord))));
    if (grown == nullptr) {
      if (title != nullptr) Mem_FreeHandle(title);
      return -6;
    }
    std::memset(static_cast<void*>(grown), 0, static_cast<size_t>(capacity) * sizeof(VisitRecord));
    if (store->count > 0)
      std::memcpy(static_cast<void*>(grown), store->records, static_cast<size_t>(store->count) * sizeof(VisitRecord));
    if (store->records != nullptr) Mem_Free(store->records);
    store->records = grown;
    store->capacity = capacity;
  }
  std::memmove(store->records + 1, store->records, static_cast<size_t>(store->count) * sizeof(VisitRecord));
  store->records[0] = VisitRecord{Atom_Retain(info->url), title, title != nullptr ? info->captionCharset : -1, when,
                                  (info->flags & 2) != 0 ? 1 : 0};
  store->count += 1;
  Visit_Trim(store);
  return 0;
}
