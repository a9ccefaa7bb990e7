// The visited-address store: which addresses the user has visited, with the visited document's
// title and the time of the visit, so that links to them can be styled as visited. Records stand
// newest first, capped in number (the oldest goes when a new one would pass the cap) and expired
// by age in whole days. The browser keeps one settings record that every window class's store
// reads; the frame code records a visit when a document is shown, and the document handler asks
// whether a link's address was visited (Visit_Find). Addresses are interned atoms: two records are
// of one address only when they hold the same atom. UI thread only.
#pragma once

#include <cstdint>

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

// The browser's record holds the shared settings; a window class's record holds the records and
// names the settings it reads.
struct VisitedStore {
  VisitSettings settings;        // the browser's: the shared settings
  const VisitSettings* shared;   // a class's store: the browser's settings (its own when null)
  VisitRecord* records;          // newest first; Mem_Alloc'd array of capacity records
  int32_t count;
  int32_t capacity;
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

// The browser's settings record: {100, -1, 0}, no records.
void Vis_InitStore(VisitedStore* store);
// A class's store reading the browser's settings: 1.
int32_t Vis_InitClassStore(VisitedStore* store, VisitedStore* settings);
// Removes every record and frees the array.
void Vis_FreeClassStore(VisitedStore* store);

// Records a visit: a new address goes in front (the oldest record goes when the cap is passed); a
// stored one moves to the front with the new title and time. 0, or -6 when memory ran out (the
// store as it was).
int32_t Visit_Record(VisitedStore* store, const VisitInfo* info);
// The record of the address (expired records are removed first), or null.
const VisitRecord* Visit_Find(VisitedStore* store, Atom url);
// Removes the expired records from the oldest end, up to the first that has not expired.
void Visit_Expire(VisitedStore* store);
// Removes the oldest records while there are more than the cap.
void Visit_Trim(VisitedStore* store);
void Visit_Clear(VisitedStore* store);
