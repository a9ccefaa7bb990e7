// The steps an update job runs on each of its widget entries: the digest of the widget's package
// for the request's `hash` attribute, read 4,096 bytes per call so that a check never blocks the
// engine, and the freeing of an entry with whatever step it had under way. UI thread only.
#pragma once

#include <cstdint>

#include "widgetpkg/update_documents.h"

constexpr int32_t UPD_READ_CHUNK = 4096;

// One step of the package digest: 0 (the hash text is ready, or the step has ended), -2 (call
// again), -1 (the package cannot be read), -6 (memory).
int32_t Upd_DigestStep(UpdateEntry* entry);
// Closes an open package reader and frees the texts, statistics and answered texts; status -1,
// matched 0. The entry's own block stays the caller's.
void Upd_FreeEntry(UpdateEntry* entry);
// Stops the job's walk: the current entry's reader is closed; no current entry; the walk is done.
void Upd_StopWalk(UpdateEntryWalk* walk, HandleList* entries);
