// The visited-address store: which addresses the user has visited, with the visited document's
// title and the time of the visit, so that links to them can be styled as visited. Records stand
// newest first, capped in number (the oldest goes when a new one would pass the cap) and expired
// by age in whole days. The browser keeps one settings record that every window class's store
// reads; the frame code records a visit when a document is shown, and the document handler asks
// whether a link's address was visited (Visit_Find). Addresses are interned atoms: two records are
// of one address only when they hold the same atom. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/mem_window.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"

struct LoadEntry;

// The settings every store reads (the browser's).
struct VisitSettings {
  int32_t maxEntries;  // the most records a store keeps; below 1 nothing is recorded (100)
  int32_t maxAgeDays;  // a record expires after this many whole days; -1 never, 0 at once (-1)
  int32_t disabled;    // not 0: no visit is recorded (0)
};

// One visited address.
struct VisitRecord {
  Atom url;               // one reference held
  MemHandle title;        // string handle, or 0
  int32_t titleCharset;   // -1 when no title
  int64_t visitTime;      // milliseconds since day 0 (day number * 86,400,000 + milliseconds of the day)
  int32_t topLevel;       // 1 when the visit was of the window's top frame (kept from the first visit)
};

struct VisitedStore;
struct VisitInfo;

// Told of each change: code 0 a record was added, 1 updated, 2 is being removed; a non-zero answer
// refuses an add or an update. No store of this system has one.
typedef int32_t (*VisitChangedFn)(VisitedStore* store, int32_t code, VisitRecord* record, const VisitInfo* info,
                                  intptr_t context);

// A cursor over a store's records, newest first, for a save: the store, a spare word, the current
// record (its index + 1; 0 before the first) and the walk's operations. The store keeps its records
// in an array, so the cursor walks the array.
struct ListCursorOps {
  VisitedStore* list;
  intptr_t spare;
  int32_t current;
  int32_t (*atEnd)(ListCursorOps* cursor);   // 1 when there is no current record
  int32_t (*first)(ListCursorOps* cursor);   // to the newest; 1 when there is one
  int32_t (*next)(ListCursorOps* cursor);    // to the following; 1 when there is one
  void* (*payload)(ListCursorOps* cursor);   // the current VisitRecord
  void (*unpin)(ListCursorOps* cursor);
  void (*finish)(ListCursorOps* cursor);     // none
};

// The browser's record holds the shared settings; a window class's record holds the records and
// names the settings it reads.
struct VisitedStore {
  VisitSettings settings;        // the browser's: the shared settings
  const VisitSettings* shared;   // a class's store: the browser's settings (its own when null)
  VisitRecord* records;          // newest first; Mem_Alloc'd array of capacity records
  int32_t count;
  int32_t capacity;
  ListCursorOps* saveCursor;     // while a save is open
  int32_t loadState;             // while a load is open: 1 the class header is expected, then 2
  VisitChangedFn changed;
  intptr_t context;
  void (*saveOpsFiller)(VisitedStore* store, RecordSaveOps* ops);
  void (*loadOpsFiller)(VisitedStore* store, RecordLoadOps* ops);
};

// A visit of an address, as the caller describes it.
struct VisitInfo {
  int32_t flags;  // 1; 2 the window's top frame; 4 a redirect source
  Atom url;
  int32_t requestFlags;
  int32_t extraFlags;
  MemHandle caption;
  int32_t captionCharset;
  int64_t visitTime;  // milliseconds since day 0; 0: now
  LoadEntry* entry;
};

// The settings every store starts from: {100, -1, 0}.
void Visit_InitSettings(VisitSettings* settings);
// A store with no records reading `settings` (its own when null): 1.
int32_t Visit_InitStore(VisitedStore* store, const VisitSettings* settings);
// The same with the record size (a VisitRecord's), the change callback and its context, and the
// fillers of the store's save and load tables; 0 for another record size.
int32_t Visit_InitStoreEx(VisitedStore* store, const VisitSettings* settings, int32_t payloadSize,
                          VisitChangedFn changed, intptr_t context,
                          void (*saveOpsFiller)(VisitedStore* store, RecordSaveOps* ops),
                          void (*loadOpsFiller)(VisitedStore* store, RecordLoadOps* ops));
// Removes every record and frees the records and a save cursor still open.
void Visit_Destroy(VisitedStore* store);

// The browser's settings record: {100, -1, 0}, no records.
void Vis_InitStore(VisitedStore* store);
// A class's store reading the browser's settings: 1.
int32_t Vis_InitClassStore(VisitedStore* store, VisitedStore* settings);
// Visit_Destroy.
void Vis_FreeClassStore(VisitedStore* store);

// Records a visit: a new address goes in front (the oldest record goes when the cap is passed); a
// stored one moves to the front with the new title and time. 0, -6 when memory ran out (the store
// as it was), or the change callback's refusal.
int32_t Visit_Record(VisitedStore* store, const VisitInfo* info);
// The record of the address (expired records are removed first), or null.
const VisitRecord* Visit_Find(VisitedStore* store, Atom url);
// Removes the expired records from the oldest end, up to the first that has not expired.
void Visit_Expire(VisitedStore* store);
// Removes the oldest records while there are more than the cap.
void Visit_Trim(VisitedStore* store);
// Removes every record, from the newest.
void Visit_Clear(VisitedStore* store);

// Modes of adding and updating.
constexpr int32_t VISIT_APPEND = 1;      // at the oldest end (a load), else in front
constexpr int32_t VISIT_NOTIFY = 2;      // tell the change callback, which may refuse
constexpr int32_t VISIT_TO_FRONT = 4;    // an updated record moves in front
// A new record for the info (the address must not be stored): 0, -6, or the callback's refusal.
int32_t Visit_AddRecord(VisitedStore* store, const VisitInfo* info, int32_t mode);
// The info's title and time into the record (its top-level mark stays): 0, -6, or the refusal.
int32_t Visit_UpdateRecord(VisitedStore* store, const VisitInfo* info, VisitRecord* record, int32_t mode);
void Visit_RemoveRecord(VisitedStore* store, VisitRecord* record);
// Whether a visit at `visitTime` (milliseconds since day 0) has passed the store's age limit now.
int32_t Visit_IsExpired(const VisitedStore* store, int64_t visitTime);
// The same at a given time.
int32_t Visit_IsExpiredAt(const VisitedStore* store, int64_t visitTime, int64_t now);
// A record read from a stream, at the oldest end, unless the store is disabled, full or has it.
int32_t Visit_AddLoaded(VisitedStore* store, const VisitInfo* info);

// The "BrowserVisit" record class, version 1: the tables a persistence service drives, and their
// operations (context: the store). A record is {flag: has a title; title bytes, length and
// charset; URL bytes and length; visit day; milliseconds of the day; flag: top-level}.
void ListCursor_Init(ListCursorOps* cursor, VisitedStore* list);
void Visit_FillSaveOps(VisitedStore* store, RecordSaveOps* ops);
void Visit_FillLoadOps(VisitedStore* store, RecordLoadOps* ops);
int32_t Visit_DescribeClass(void* context, RecordClassHeader* header);
// 0 with the cursor on the next record, -9 when none is left (the save is then ended), -1 when
// another save or a load is open, -6 when memory ran out.
int32_t Visit_NextSaveRecord(void* context, void** cursor);
void Visit_EndSave(void* context, void* cursor);
// 0, the stream's -2 or -3, -6, or -1.
int32_t Visit_WriteRecord(void* context, void* cursor, RecordIo* io);
// 0, or -1 when a load or a save is open.
int32_t Visit_BeginLoad(void* context, int32_t* started);
// 0, -1 for a foreign or damaged stream, the stream's -2 (no record left) or -3, -6.
int32_t Visit_ReadRecord(void* context, intptr_t unused, RecordIo* io);
void Visit_EndLoad(void* context);
