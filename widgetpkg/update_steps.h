// The steps an update job runs on each of its widget entries: the digest of the widget's package
// for the request's `hash` attribute, and the usage step, which before the request collects the
// widget's usage record in its report form and after an answered request clears what was collected.
// The usage step works through a UsageJob, which reads and rewrites the widget's data file under the
// runtime's data lock, or takes the counters of an open widget from its view. Every call does a
// bounded amount of work (at most one 4,096-byte read or write) and returns -2 when it must be
// called again, so that a check never blocks the engine. UI thread only.
#pragma once

#include <cstdint>

#include "widgets/pref_store.h"
#include "widgets/usage_record.h"
#include "widgetpkg/update_documents.h"

struct WidgetLoad;

constexpr int32_t UPD_READ_CHUNK = 4096;

enum : int32_t { USAGE_JOB_COLLECT = 0, USAGE_JOB_RESET = 1 };
// Usage job flags.
constexpr uint32_t USAGE_JOB_FILE_OPEN = 1;
constexpr uint32_t USAGE_JOB_READING = 2;
constexpr uint32_t USAGE_JOB_LOCKED = 4;

// One phase of one entry's usage: a collection or a reset.
struct UsageJob {
  WidgetRuntime* runtime;    // the views and the data lock
  uint32_t flags;            // USAGE_JOB_*
  int32_t kind;              // USAGE_JOB_COLLECT or USAGE_JOB_RESET
  WidgetStore* store;
  int32_t widgetId;
  WidgetHandle* file;        // the open data file
  MemHandle report;          // the report text (collection), or 0
  int32_t reportLength;
  int32_t state;
  uint8_t* buffer;           // the 4,096-byte read buffer, or the reset's write buffer
  int32_t done;              // bytes read or written so far
  PrefStore* prefs;          // limit WGT_PREF_LIMIT
  PrefReader reader;
  int32_t size;              // the file's size, or the bytes to write
  WidgetLoad* view;          // the open widget's load, or null
  UsageCounters* counters;   // a copy of the usage counters, or null
};

UsageJob* UsageJob_New(WidgetRuntime* runtime, WidgetStore* store, int32_t widgetId, int32_t kind);
// Runs the collection until it waits or ends: 0 with the report text (owned by the job; 0 and length
// 0 when there is nothing to report), -2, -8 for a reset job, or the error (the job released).
int32_t UsageJob_StepCollect(UsageJob* job, MemHandle* text, int32_t* length);
// Runs the reset until it waits or ends: 0, -2, -8 for a collection job, or the error.
int32_t UsageJob_StepReset(UsageJob* job);
// Releases the data lock, closes the file and frees the text, buffers, reader, store and counters.
void UsageJob_Release(UsageJob* job);
void UsageJob_Free(UsageJob* job);

// One step of the entry's usage phase: 0, -2, or an error.
int32_t Upd_UsageStep(UpdateEntry* entry);

// One step of the package digest: 0 (the hash text is ready, or the step has ended), -2 (call
// again), -1 (the package cannot be read), -6 (memory).
int32_t Upd_DigestStep(UpdateEntry* entry);
// Closes an open package reader, frees a running usage job, and frees the texts, statistics and answered texts; status -1,
// matched 0. The entry's own block stays the caller's.
void Upd_FreeEntry(UpdateEntry* entry);
// Stops the job's walk: the current entry's reader is closed and its usage job freed; no current entry; the walk is done.
void Upd_StopWalk(UpdateEntryWalk* walk, HandleList* entries);
