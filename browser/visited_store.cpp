// The visited-address store: an array of records, newest first. A store holds at most the
// settings' cap of records (100 by default), so finding an address by its atom walks the array;
// the save cursor walks the same array.
#include "browser/visited_store.h"

#include <cstring>
#include <string>

#include "foundation/charsets/cs_types.h"
#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"

namespace {

// Keeps visits in one growable array whose order the rest depends on: live visits go in front and
// loaded ones at the back, so the tail holds the oldest, and expiry, trimming and the cap take
// from there. Visit_Record and Visit_AddLoaded check the settings, expire old records and look the
// address up before handing over to Visit_AddRecord or Visit_UpdateRecord. A record owns an atom
// reference and a title handle, which move with its bytes. The save and load operations pass
// records through a RecordIo, while saveCursor and loadState keep a save and a load from being
// open together.
constexpr int64_t MS_PER_DAY = 86400000;
const char* const CLASS_NAME = "BrowserVisit";
constexpr int32_t CLASS_VERSION = 1;

const VisitSettings& SettingsOf(const VisitedStore* store) {
  return store->shared != nullptr ? *store->shared : store->settings;
}

// Day number and time of day folded into one count: day 2 at 5 ms gives 172,800,005. Dividing by
// MS_PER_DAY gives both parts back, which expiry and saving rely on.
int64_t Now() {
  TimeStamp now{};
  Time_Now(&now);
  return static_cast<int64_t>(now.day) * MS_PER_DAY + now.milliseconds;
}

// Without a callback the answer is 0, which callers read as consent.
int32_t Notify(VisitedStore* store, int32_t code, VisitRecord* record, const VisitInfo* info) {
  return store->changed != nullptr ? store->changed(store, code, record, info, store->context) : 0;
}

// Blanking the record afterwards drops the pointers it no longer owns, so a second release finds
// nothing to free.
void ReleaseRecord(VisitRecord* record) {
  if (record->url != nullptr) Atom_Release(record->url);
  if (record->title != nullptr) Mem_FreeHandle(record->title);
  *record = VisitRecord{};
}

// Takes the record out of the array without telling anyone.
void Unlink(VisitedStore* store, int32_t index) {
  ReleaseRecord(&store->records[index]);
  std::memmove(static_cast<void*>(store->records + index), store->records + index + 1,
               static_cast<size_t>(store->count - index - 1) * sizeof(VisitRecord));
  // The last slot still holds a byte copy of the record that moved down. It is blanked, not
  // released, because the moved record now owns the atom and title.
  store->count -= 1;
  store->records[store->count] = VisitRecord{};
}

int32_t IndexOf(const VisitedStore* store, Atom url) {
  for (int32_t i = 0; i < store->count; ++i) {
    // Comparing pointers is enough because addresses are interned; an atom's text is not looked
    // at.
    if (store->records[i].url == url) return i;
  }
  return -1;
}

// Makes room for one more record and must run before an insertion. Capacity goes 0, 16, 32, 64 and
// so on. When memory runs out it returns 0 with the old array untouched; when it succeeds in
// growing, pointers into the old array are dead.
int32_t Grow(VisitedStore* store) {
  if (store->count < store->capacity) return 1;
  const int32_t capacity = store->capacity == 0 ? 16 : store->capacity * 2;
  auto* grown = static_cast<VisitRecord*>(Mem_Alloc(capacity * static_cast<int32_t>(sizeof(VisitRecord))));
  if (grown == nullptr) return 0;
  std::memset(static_cast<void*>(grown), 0, static_cast<size_t>(capacity) * sizeof(VisitRecord));
  if (store->count > 0)
    std::memcpy(static_cast<void*>(grown), store->records, static_cast<size_t>(store->count) * sizeof(VisitRecord));
  // The records were moved as bytes, so only the block is freed; releasing their atoms or titles
  // here would pull them from under the new array.
  if (store->records != nullptr) Mem_Free(store->records);
  store->records = grown;
  store->capacity = capacity;
  return 1;
}

// A transfer's failure as the record class reports it.
int32_t StreamResult(int32_t result) {
  if (result == RECIO_END || result == RECIO_FAILED || result == -6) return result;
  return -1;
}

// Cursor operations over the store's array.
VisitRecord* Current(ListCursorOps* c) {
  // Positions count from 1, so 0 can mean no record. The upper bound also covers a store that
  // shrank below the cursor's position.
  return c->current >= 1 && c->current <= c->list->count ? &c->list->records[c->current - 1] : nullptr;
}
int32_t CursorAtEnd(ListCursorOps* c) { return Current(c) == nullptr ? 1 : 0; }
int32_t CursorFirst(ListCursorOps* c) {
  c->current = c->list->count > 0 ? 1 : 0;
  return c->current != 0;
}
int32_t CursorNext(ListCursorOps* c) {
  if (c->current >= 1 && c->current < c->list->count) {
    c->current += 1;
    return 1;
  }
  // Running off the end resets the position to 0, from which next does not start again: with three
  // records the walk goes 1, 2, 3, 0 and stays at 0 until first is called.
  c->current = 0;
  return 0;
}
void* CursorPayload(ListCursorOps* c) { return Current(c); }
void CursorUnpin(ListCursorOps*) {}  // the array's block does not move

}  // namespace

void Visit_InitSettings(VisitSettings* settings) { *settings = VisitSettings{100, -1, 0}; }

int32_t Visit_InitStoreEx(VisitedStore* store, const VisitSettings* settings, int32_t payloadSize,
                          VisitChangedFn changed, intptr_t context,
                          void (*saveOpsFiller)(VisitedStore* store, RecordSaveOps* ops),
                          void (*loadOpsFiller)(VisitedStore* store, RecordLoadOps* ops)) {
  *store = VisitedStore{};
  // A wrong size returns with the store blank: its cap is then 0, so Visit_Record stores nothing
  // in it.
  if (payloadSize != static_cast<int32_t>(sizeof(VisitRecord))) return 0;
  Visit_InitSettings(&store->settings);
  // The pointer is kept, not the values, so a later change of the settings takes effect at once
  // and the settings must outlive the store.
  store->shared = settings;
  store->changed = changed;
  store->context = context;
  store->saveOpsFiller = saveOpsFiller;
  store->loadOpsFiller = loadOpsFiller;
  return 1;
}

int32_t Visit_InitStore(VisitedStore* store, const VisitSettings* settings) {
  return Visit_InitStoreEx(store, settings, static_cast<int32_t>(sizeof(VisitRecord)), nullptr, 0, Visit_FillSaveOps,
                           Visit_FillLoadOps);
}

void Visit_Destroy(VisitedStore* store) {
  // The records go first, while the array still exists, and the change callback hears of each. The
  // settings and callback stay set, and with capacity 0 the next insertion allocates afresh.
  Visit_Clear(store);
  if (store->records != nullptr) Mem_Free(store->records);
  store->records = nullptr;
  store->capacity = 0;
  if (store->saveCursor != nullptr) Mem_Free(store->saveCursor);
  store->saveCursor = nullptr;
  store->loadState = 0;
}

void Vis_InitStore(VisitedStore* store) { Visit_InitStore(store, nullptr); }

int32_t Vis_InitClassStore(VisitedStore* store, VisitedStore* settings) {
  // Points into the other store's own settings field, so that store must neither move nor go away
  // while this one is in use.
  return Visit_InitStore(store, settings != nullptr ? &settings->settings : nullptr);
}

void Vis_FreeClassStore(VisitedStore* store) { Visit_Destroy(store); }

void Visit_RemoveRecord(VisitedStore* store, VisitRecord* record) {
  // The callback runs before the unlinking so that it still sees the address and title. Its answer
  // is ignored: a removal cannot be refused.
  Notify(store, 2, record, nullptr);
  // The index comes from pointer arithmetic, so the record must lie in this store's array; a copy
  // of one will not do.
  Unlink(store, static_cast<int32_t>(record - store->records));
}

void Visit_Clear(VisitedStore* store) {
  while (store->count > 0) Visit_RemoveRecord(store, &store->records[0]);
}

int32_t Visit_IsExpired(const VisitedStore* store, int64_t visitTime) {
  return Visit_IsExpiredAt(store, visitTime, Now());
}

// Example with a limit of 1 day: a visit on day 10 at 50,000,000 ms is not expired on day 11 at
// 40,000,000 ms (1 - 1 = 0 whole days), but is at 50,000,000 ms. A visit time later than now gives
// zero or fewer days and does not expire under a positive limit.
int32_t Visit_IsExpiredAt(const VisitedStore* store, int64_t visitTime, int64_t now) {
  const VisitSettings& settings = SettingsOf(store);
  if (settings.maxAgeDays < 0) return 0;
  if (settings.maxAgeDays == 0) return 1;
  // Whole days elapsed since the visit, one less while now's time of day is before the visit's.
  int64_t days = now / MS_PER_DAY - visitTime / MS_PER_DAY;
  if (now % MS_PER_DAY < visitTime % MS_PER_DAY) days -= 1;
  return days >= settings.maxAgeDays ? 1 : 0;
}

void Visit_Expire(VisitedStore* store) {
  if (SettingsOf(store).maxAgeDays < 0) return;
  // Stopping at the first live record is enough as long as times fall towards the tail, which
  // inserting in front and moving updated records in front keep up. A limit of 0 days empties the
  // store here.
  while (store->count > 0 && Visit_IsExpired(store, store->records[store->count - 1].visitTime))
    Visit_RemoveRecord(store, &store->records[store->count - 1]);
}

void Visit_Trim(VisitedStore* store) {
  const int32_t cap = SettingsOf(store).maxEntries;
  while (store->count > (cap > 0 ? cap : 0)) Visit_RemoveRecord(store, &store->records[store->count - 1]);
}

const VisitRecord* Visit_Find(VisitedStore* store, Atom url) {
  if (store == nullptr || url == nullptr) return nullptr;
  // Expiring first means a stale visit is never returned. The pointer handed out is into the
  // array, so it holds only until the store next changes.
  Visit_Expire(store);
  const int32_t index = IndexOf(store, url);
  return index >= 0 ? &store->records[index] : nullptr;
}

int32_t Visit_AddRecord(VisitedStore* store, const VisitInfo* info, int32_t mode) {
  MemHandle title = nullptr;
  if (info->caption != nullptr) {
    // The title is copied before the array is touched, so running out of memory here or in Grow
    // leaves the records as they were.
    title = Str_DupHandle(info->caption);
    if (title == nullptr) return -6;
  }
  if (!Grow(store)) {
    if (title != nullptr) Mem_FreeHandle(title);
    return -6;
  }
  // An append shifts nothing, since at equals count; an insertion in front moves every record up
  // one slot, into the room Grow made.
  const int32_t at = (mode & VISIT_APPEND) ? store->count : 0;
  std::memmove(static_cast<void*>(store->records + at + 1), store->records + at,
               static_cast<size_t>(store->count - at) * sizeof(VisitRecord));
  // The record takes its own atom reference and its own copy of the title, so the caller keeps and
  // releases what the info holds.
  store->records[at] = VisitRecord{Atom_Retain(info->url), title, title != nullptr ? info->captionCharset : -1,
                                   info->visitTime != 0 ? info->visitTime : Now(), (info->flags & 2) != 0 ? 1 : 0};
  store->count += 1;
  if (mode & VISIT_NOTIFY) {
    const int32_t refused = Notify(store, 0, &store->records[at], info);
    if (refused != 0) {
      // Unlink rather than Visit_RemoveRecord: the callback refused this record and is not told of
      // its removal as well.
      Unlink(store, at);
      return refused;
    }
  }
  // The count may stand one above the cap until here. The tail goes, which after an append would
  // be the new record itself; Visit_AddLoaded avoids that by turning away records when the store
  // is full.
  if (store->count > SettingsOf(store).maxEntries) Visit_RemoveRecord(store, &store->records[store->count - 1]);
  return 0;
}

int32_t Visit_UpdateRecord(VisitedStore* store, const VisitInfo* info, VisitRecord* record, int32_t mode) {
  MemHandle title = nullptr;
  if (info->caption != nullptr) {
    title = Str_DupHandle(info->caption);
    if (title == nullptr) return -6;
  }
  // The old title is held back until the callback has accepted, since a refusal needs it again. An
  // info without a caption leaves the record without a title.
  const MemHandle oldTitle = record->title;
  const int32_t oldCharset = record->titleCharset;
  record->title = title;
  record->titleCharset = title != nullptr ? info->captionCharset : -1;
  record->visitTime = info->visitTime != 0 ? info->visitTime : Now();
  if (mode & VISIT_NOTIFY) {
    const int32_t refused = Notify(store, 1, record, info);
    if (refused != 0) {
      // The old title comes back; the time keeps its new value.
      if (title != nullptr) Mem_FreeHandle(title);
      record->title = oldTitle;
      record->titleCharset = oldCharset;
      return refused;
    }
  }
  if (oldTitle != nullptr) Mem_FreeHandle(oldTitle);
  if (mode & VISIT_TO_FRONT) {
    // Example: updating C in [A, B, C] gives index 2; A and B shift up one and C goes to slot 0,
    // giving [C, A, B]. The bytes carry the ownership, so nothing is retained or released.
    // Afterwards the caller's pointer names a different record unless the index was 0.
    const int32_t index = static_cast<int32_t>(record - store->records);
    const VisitRecord moved = *record;
    std::memmove(static_cast<void*>(store->records + 1), store->records, static_cast<size_t>(index) * sizeof(VisitRecord));
    store->records[0] = moved;
  }
  return 0;
}

int32_t Visit_Record(VisitedStore* store, const VisitInfo* info) {
  if (store == nullptr || info == nullptr || info->url == nullptr) return 0;
  const VisitSettings& settings = SettingsOf(store);
  if (settings.disabled != 0 || settings.maxEntries < 1) return 0;
  // Expiry comes before the lookup because removals shift the array and free records. An address
  // whose visit has just expired is therefore added anew, with a fresh top-level mark, instead of
  // updated.
  Visit_Expire(store);
  const int32_t found = IndexOf(store, info->url);
  if (found < 0) return Visit_AddRecord(store, info, VISIT_NOTIFY);
  return Visit_UpdateRecord(store, info, &store->records[found], VISIT_NOTIFY | VISIT_TO_FRONT);
}

// Returns 0 also when the record is passed over, so that a load goes on. An address already stored
// keeps its record, so a visit made before its saved copy is read is not replaced. The change
// callback is not told.
int32_t Visit_AddLoaded(VisitedStore* store, const VisitInfo* info) {
  const VisitSettings& settings = SettingsOf(store);
  if (settings.disabled != 0 || settings.maxEntries < 1 || store->count >= settings.maxEntries) return 0;
  Visit_Expire(store);
  if (IndexOf(store, info->url) >= 0) return 0;
  return Visit_AddRecord(store, info, VISIT_APPEND);
}

void ListCursor_Init(ListCursorOps* cursor, VisitedStore* list) {
  *cursor = ListCursorOps{list, 0, 0, CursorAtEnd, CursorFirst, CursorNext, CursorPayload, CursorUnpin, nullptr};
}

void Visit_FillSaveOps(VisitedStore* store, RecordSaveOps* ops) {
  *ops = RecordSaveOps{store, Visit_DescribeClass, Visit_NextSaveRecord, Visit_EndSave, Visit_WriteRecord};
}

void Visit_FillLoadOps(VisitedStore* store, RecordLoadOps* ops) {
  *ops = RecordLoadOps{store, Visit_BeginLoad, Visit_ReadRecord, Visit_EndLoad};
}

int32_t Visit_DescribeClass(void*, RecordClassHeader* header) {
  *header = RecordClassHeader{CLASS_NAME, CLASS_VERSION, 0, 0};
  return 0;
}

int32_t Visit_NextSaveRecord(void* context, void** cursor) {
  auto* store = static_cast<VisitedStore*>(context);
  auto* open = static_cast<ListCursorOps*>(*cursor);
  if (open == nullptr) {
    // One save at a time, and none during a load: the cursor is a position in the array, and
    // appended records would change what it walks.
    if (store->saveCursor != nullptr || store->loadState != 0) return -1;
    if (store->count == 0) return -9;
    open = static_cast<ListCursorOps*>(Mem_Alloc(static_cast<int32_t>(sizeof(ListCursorOps))));
    if (open == nullptr) return -6;
    ListCursor_Init(open, store);
    open->first(open);
    store->saveCursor = open;
    *cursor = open;
    return 0;
  }
  // Reaching the end closes the save and clears the caller's cursor. Calling again with that null
  // cursor would start a new save from the newest record.
  if (open->next(open)) return 0;
  Visit_EndSave(context, open);
  *cursor = nullptr;
  return -9;
}

void Visit_EndSave(void* context, void* cursor) {
  auto* store = static_cast<VisitedStore*>(context);
  // A null cursor, or one that is not the open save's, is ignored, so ending a save that has
  // already ended frees nothing twice.
  if (cursor == nullptr || cursor != store->saveCursor) return;
  Mem_Free(store->saveCursor);
  store->saveCursor = nullptr;
}

// Writes the cursor's current record without moving the cursor. The field order must match
// Visit_ReadRecord, and the first failing put skips the rest, so the record is either committed
// whole or aborted.
int32_t Visit_WriteRecord(void*, void* cursor, RecordIo* io) {
  auto* c = static_cast<ListCursorOps*>(cursor);
  if (c == nullptr || c->atEnd(c)) return -1;
  const auto* record = static_cast<const VisitRecord*>(c->payload(c));
  // Copies: the stream's growth may move the atom's and the title's blocks.
  const std::string url(Atom_Text(record->url), static_cast<size_t>(Atom_Length(record->url)));
  std::string title;
  if (record->title != nullptr) {
    title.assign(static_cast<const char*>(Mem_Lock(record->title)), static_cast<size_t>(Str_HandleLength(record->title)));
    Mem_Unlock(record->title);
  }
  // Split in two because a 32-bit intptr_t could not hold the whole count; 172,800,005 is written
  // as day 2 and 5 ms.
  const int64_t day = record->visitTime / MS_PER_DAY, ms = record->visitTime % MS_PER_DAY;
  int32_t result = io->control(io, RECIO_BEGIN);
  if (result == 0) result = Strm_PutFlag(io, record->title != nullptr ? 1 : 0);
  if (result == 0 && record->title != nullptr)
    result = Strm_PutBlob(io, title.data(), static_cast<int32_t>(title.size()), record->titleCharset);
  if (result == 0) result = Strm_PutBytes(io, url.data(), static_cast<int32_t>(url.size()));
  if (result == 0) result = Strm_PutWord(io, static_cast<intptr_t>(day));
  if (result == 0) result = Strm_PutWord(io, static_cast<intptr_t>(ms));
  if (result == 0) result = Strm_PutFlag(io, record->topLevel);
  c->unpin(c);
  if (result == 0) return io->control(io, RECIO_COMMIT) == 0 ? 0 : -1;
  io->control(io, RECIO_ABORT);
  return StreamResult(result);
}

int32_t Visit_BeginLoad(void* context, int32_t* started) {
  auto* store = static_cast<VisitedStore*>(context);
  if (store->loadState != 0 || store->saveCursor != nullptr) return -1;
  store->loadState = 1;
  if (started != nullptr) *started = 1;
  return 0;
}

int32_t Visit_ReadRecord(void* context, intptr_t, RecordIo* io) {
  auto* store = static_cast<VisitedStore*>(context);
  if (store->loadState == 0) return -1;
  // The class header is checked once, before the first record. A foreign name, another version or
  // a third word above 0 refuses the stream and leaves the state at 1, so the next call checks
  // again.
  if (store->loadState == 1) {
    RecordClassHeader header{};
    if (io->header(io, &header) != 0 || header.name == nullptr || std::strcmp(header.name, CLASS_NAME) != 0 ||
        header.version != CLASS_VERSION || header.third > 0)
      return -1;
    store->loadState = 2;
  }
  int32_t result = io->control(io, RECIO_BEGIN);
  if (result != 0) return StreamResult(result);
  intptr_t hasTitle = 0, charset = -1, day = 0, ms = 0, topLevel = 0;
  void* titleBytes = nullptr;
  void* urlBytes = nullptr;
  int32_t titleLength = 0, urlLength = 0;
  result = Strm_GetFlag(io, &hasTitle);
  if (result == 0 && hasTitle) result = Strm_GetBlob(io, &titleBytes, &titleLength, &charset);
  if (result == 0) result = Strm_GetBytes(io, &urlBytes, &urlLength);
  if (result == 0) result = Strm_GetWord(io, &day);
  if (result == 0) result = Strm_GetWord(io, &ms);
  if (result == 0) result = Strm_GetFlag(io, &topLevel);
  // A record that reads but holds no address or an impossible time is damaged all the same.
  if (result == 0 && (urlLength <= 0 || day < 0 || day > 0x7fffffff || ms < 0 || ms >= MS_PER_DAY)) result = -1;
  MemHandle title = nullptr;
  Atom url = nullptr;
  if (result == 0 && hasTitle) {
    int32_t converted = CHARSET_UTF_8;
    // The title is converted to UTF-8, which is why the info below names that charset whatever the
    // stream said. A charset number that does not fit is read as UTF-8.
    title = Str_NewHandleUtf8(static_cast<const char*>(titleBytes), titleLength,
                              charset >= 0 && charset <= 0x7fffffff ? static_cast<int32_t>(charset) : CHARSET_UTF_8,
                              &converted);
    if (title == nullptr) result = -6;
  }
  if (result == 0) {
    url = Atom_Intern(static_cast<const char*>(urlBytes), urlLength, 0);
    if (url == nullptr) result = -6;
  }
  // The day and time are checked above whenever result is 0.
  const int64_t when = result == 0 ? static_cast<int64_t>(day) * MS_PER_DAY + ms : 0;
  // An expired record is skipped with result still 0, so it is committed as read and the load
  // moves on to the next.
  if (result == 0 && !Visit_IsExpired(store, when)) {
    VisitInfo info{};
    info.flags = 1 | (topLevel ? 2 : 0);
    info.url = url;
    info.caption = title;
    info.captionCharset = CHARSET_UTF_8;
    info.visitTime = when;
    result = Visit_AddLoaded(store, &info);
  }
  // The stored record has its own reference and copy, so these are given up whether or not the
  // record was kept.
  if (url != nullptr) Atom_Release(url);
  if (title != nullptr) Mem_FreeHandle(title);
  if (result == 0) return io->control(io, RECIO_COMMIT) == 0 ? 0 : -1;
  io->control(io, RECIO_ABORT);
  return StreamResult(result);
}

void Visit_EndLoad(void* context) { static_cast<VisitedStore*>(context)->loadState = 0; }
