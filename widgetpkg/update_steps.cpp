/*
 * Runs the slow work on an update entry in small steps: hashing the widget's package, and
 * collecting and later resetting its usage statistics. A step returns -2 to be called again, 0
 * when it is through, or another code on failure; state kept in the entry or the usage job lets
 * the next call resume. Upd_UsageStep drives a collect job and then a reset job for the same
 * entry. Both kinds take the runtime's data lock before opening the data file and hold it until
 * their work ends or fails, so an abandoned job has to be released.
 */
#include "widgetpkg/update_steps.h"

#include <cstring>

#include "foundation/text/str_handle.h"
#include "foundation/text/stream.h"
#include "widgetpkg/usage_report.h"
#include "widgetpkg/widget_loader.h"
#include "widgetpkg/widget_view_runtime.h"

namespace {

constexpr int32_t SHA1_ALGORITHM = 3;
constexpr int32_t SHA1_LENGTH = 20;

void FreeText(MemHandle* text) {
  if (*text != nullptr) Mem_FreeHandle(*text);
  *text = nullptr;
}

// The reader's bytes are the widget record's package: closing only lets go of them.
void CloseReader(UpdateEntry* entry) {
  // Zeroing also makes reader.block null, which is how Upd_StopWalk tells that no digest is under
  // way.
  std::memset(&entry->reader, 0, sizeof entry->reader);
}

// The open view of the widget: its runtime state, or null.
WidgetViewState* FindOpenView(UsageJob* job) {
  if (job->runtime == nullptr) return nullptr;
  for (WidgetViewState* view = job->runtime->views; view != nullptr; view = view->next) {
    // A view without a load has no loader to compare; the first view whose loader refers to this
    // widget wins.
    if (view->load == nullptr) continue;
    WidgetLoader* loader = Wgt_LoaderOf(view->load);
    if (loader != nullptr && loader->reference == static_cast<uint32_t>(job->widgetId)) return view;
  }
  return nullptr;
}

// 0 with the lock held by the job, -2 while another holds it, -1 without a runtime.
int32_t TakeLock(UsageJob* job) {
  if (job->runtime == nullptr) return -1;
  const void*& lock = job->runtime->loader.dataLock;
  // The job's own address is the owner token, so a job that already holds the lock may take it
  // again, while a different owner makes it wait.
  if (lock != nullptr && lock != job) return -2;
  lock = job;
  job->flags |= USAGE_JOB_LOCKED;
  return 0;
}

void ReleaseLock(UsageJob* job) {
  // The flag guards against letting go of a lock that another job holds, and makes a second call
  // harmless.
  if ((job->flags & USAGE_JOB_LOCKED) && job->runtime != nullptr) Wgt_ReleaseDataLock(&job->runtime->loader, job);
  job->flags &= ~USAGE_JOB_LOCKED;
}

void CloseFile(UsageJob* job) {
  // Clearing the pointer and the flag lets the normal path and UsageJob_Release both call this
  // without closing the file twice.
  if (job->file != nullptr) Wst_CloseWidgetDataFile(job->store, job->file);
  job->file = nullptr;
  job->flags &= ~USAGE_JOB_FILE_OPEN;
}

void EndRead(UsageJob* job) {
  if ((job->flags & USAGE_JOB_READING) && job->prefs != nullptr) Pref_EndRead(job->prefs, &job->reader);
  job->flags &= ~USAGE_JOB_READING;
}

void FreeStore(UsageJob* job) {
  // The read is ended first because Pref_EndRead still needs the store that is freed next.
  EndRead(job);
  if (job->prefs != nullptr) Pref_Free(job->prefs);
  job->prefs = nullptr;
}

void FreeBuffer(UsageJob* job) {
  if (job->buffer != nullptr) Mem_Free(job->buffer);
  job->buffer = nullptr;
}

void FreeCounters(UsageJob* job) {
  if (job->counters != nullptr) Mem_Free(job->counters);
  job->counters = nullptr;
}

// Releases the job and hands the code back.
int32_t Fail(UsageJob* job, int32_t code) {
  UsageJob_Release(job);
  return code;
}

// A preference read of the data file: 0 with the size taken, or the failure's code.
int32_t OpenForReading(UsageJob* job) {
  // Each resource is recorded in the job as soon as it is obtained, so on an error return the
  // caller's Fail can release whatever was reached.
  job->prefs = Pref_New(WGT_PREF_LIMIT);
  if (job->prefs == nullptr) return -6;
  Pref_BeginRead(job->prefs, &job->reader);
  job->flags |= USAGE_JOB_READING;
  job->buffer = static_cast<uint8_t*>(Mem_Alloc(UPD_READ_CHUNK));
  if (job->buffer == nullptr) return -6;
  const int32_t rc = Wst_OpenWidgetDataFile(job->store, static_cast<uint32_t>(job->widgetId), 1, &job->file);
  if (rc != 0) {
    // A failed open leaves nothing to close, and a null here keeps CloseFile from trying.
    job->file = nullptr;
    return rc;
  }
  job->flags |= USAGE_JOB_FILE_OPEN;
  job->done = 0;
  return Wst_GetWidgetDataFileSize(job->store, job->file, &job->size);
}

// One read fed to the preference reader: 0 at the end, -2 while bytes remain, or the failure's code.
int32_t ReadSome(UsageJob* job) {
  // With a size of 10 and 4 bytes done, 6 are left; if a read yields those 6, done reaches 10 and
  // the result is 0, otherwise -2 asks for another call.
  const int32_t left = job->size - job->done;
  if (left <= 0) return 0;
  const int32_t want = left < UPD_READ_CHUNK ? left : UPD_READ_CHUNK;
  int32_t got = 0;
  int32_t rc = Wst_ReadWidgetDataFile(job->store, job->file, job->buffer, want, &got);
  if (rc == 0 && got <= 0) rc = -1;  // a file that ends before its size would never finish
  if (rc != 0) return rc;
  job->done += got;
  rc = Pref_Read(job->prefs, &job->reader, job->buffer, got);
  if (rc != 0) return rc;
  return job->done < job->size ? -2 : 0;
}

// States 1 and 2 of both kinds: the data lock (then `withView` for an open widget), and the data
// file opened for a preference read (then 3, or `whenEmpty` for an empty file). 0 to go on, -2 to
// wait, or the failure's code with the job released.
int32_t LockAndOpen(UsageJob* job, int32_t withView, int32_t whenEmpty) {
  if (job->state == 1) {
    const int32_t rc = TakeLock(job);
    if (rc == -2) return -2;
    if (rc != 0) return Fail(job, rc);
    // An open widget skips the file: collecting goes on to state 4 with the counters copied from
    // the view, resetting goes to state 7.
    job->state = job->view != nullptr ? withView : 2;
    return 0;
  }
  const int32_t rc = OpenForReading(job);
  if (rc != 0) return Fail(job, rc);
  if (job->size > 0) {
    job->state = 3;
  } else {
    // An empty file holds no record, so everything but the lock is let go here; the state in
    // whenEmpty or a later one releases that.
    FreeStore(job);
    FreeBuffer(job);
    CloseFile(job);
    job->state = whenEmpty;
  }
  return 0;
}

bool HoldsRecord(const UsageJob* job) { return job->reader.recordLength > 0 && job->reader.record != nullptr; }

}  // namespace

// Advances the package hash by one state or one read. A package whose bytes all arrive in one read
// takes four calls: open (-2), read (-2), a read of 0 bytes (-2), then the final hash (0). State 4
// is the end for success and failure alike.
int32_t Upd_DigestStep(UpdateEntry* entry) {
  // The buffer lives for one call, so nothing is held between steps; the cases below leave with
  // break, not return, to reach the Mem_Free at the end.
  uint8_t* buffer = static_cast<uint8_t*>(Mem_Alloc(UPD_READ_CHUNK));
  if (buffer == nullptr) {
    entry->stepResult = -6;
    entry->digestState = 4;
    return -6;
  }
  int32_t code = 0;
  if (entry->digestState == 0) entry->digestState = 1;
  switch (entry->digestState) {
    case 1:
      // Md_Select can fail after the reader was opened, so the failure branch closes the reader
      // for both conditions.
      if (!Wst_OpenDataReader(entry->store, entry->widgetId, &entry->reader) ||
          !Md_Select(&entry->digest, SHA1_ALGORITHM)) {
        CloseReader(entry);
        entry->stepResult = -1;
        entry->digestState = 4;
        code = -1;
        break;
      }
      Md_Init(&entry->digest);
      entry->digestState = 2;
      code = -2;
      break;
    case 2: {
      const int32_t n = Wst_ReadData(&entry->reader, buffer, UPD_READ_CHUNK);
      if (n < 0) {
        CloseReader(entry);
        Md_Clear(&entry->digest);
        entry->stepResult = -1;
        entry->digestState = 4;
        code = -1;
      } else if (n > 0) {
        Md_Update(&entry->digest, buffer, n);
        code = -2;
      } else {
        entry->digestState = 3;
        code = -2;
      }
      break;
    }
    case 3: {
      uint8_t digest[SHA1_LENGTH];
      Md_Final(&entry->digest, digest);
      Md_Clear(&entry->digest);
      CloseReader(entry);
      entry->digestState = 4;
      char hex[2 * SHA1_LENGTH];
      // Each byte becomes two digits, so 20 bytes fill the 40 characters exactly; there is no room
      // for a terminator, and the length is passed on explicitly.
      Str_PutHex(hex, reinterpret_cast<const char*>(digest), SHA1_LENGTH, 0);
      MemHandle text = Str_NewHandle(hex, 2 * SHA1_LENGTH, 0);
      if (text == nullptr) {
        entry->stepResult = -6;
        code = -6;
        break;
      }
      // The old hash is freed only once the new text exists, so running out of memory leaves the
      // entry's previous value in place.
      FreeText(&entry->hash);
      entry->hash = text;
      entry->hashReady = 1;
      code = 0;
      break;
    }
    // A finished entry answers 0 even if its digest failed earlier; hashReady and stepResult tell
    // the two apart.
    default: code = 0; break;
  }
  Mem_Free(buffer);
  return code;
}

// ---- Usage jobs ----

UsageJob* UsageJob_New(WidgetRuntime* runtime, WidgetStore* store, int32_t widgetId, int32_t kind) {
  // Zeroed memory is the valid starting point: state 0, no flags and null pointers, which
  // UsageJob_Release can handle at any moment.
  auto* job = static_cast<UsageJob*>(Mem_AllocZeroed(sizeof(UsageJob)));
  if (job == nullptr) return nullptr;
  job->runtime = runtime;
  job->store = store;
  job->widgetId = widgetId;
  job->kind = kind;
  return job;
}

// Produces the report form from an open view's counters or, failing that, from the record in the
// data file. States run 0, 1, 4, 5, 6 with view counters and 0, 1, 2, 3, 4, 5, 6 with a stored
// record. The loop passes through several states in one call and returns early to wait for the
// lock, between reads, or on failure.
int32_t UsageJob_StepCollect(UsageJob* job, MemHandle* text, int32_t* length) {
  if (job->kind != USAGE_JOB_COLLECT) return -8;
  for (;;) {
    switch (job->state) {
      case 0: {
        WidgetViewState* view = FindOpenView(job);
        if (view != nullptr && view->load->usage != nullptr) {
          // Accounting comes before the copy, so whatever it adds to the counters is part of the
          // report.
          Usage_AccountWindow(job->runtime, view->window);
          job->view = view->load;
          job->counters = static_cast<UsageCounters*>(Mem_Alloc(sizeof(UsageCounters)));
          if (job->counters == nullptr) return Fail(job, -6);
          // The job works on its own copy, so waiting for the lock cannot change the reported
          // numbers; job->view is afterwards only tested for null.
          std::memcpy(job->counters, view->load->usage, sizeof(UsageCounters));
        }
        job->state = 1;
        break;
      }
      case 1:
      case 2: {
        const int32_t rc = LockAndOpen(job, 4, 5);
        if (rc != 0) return rc;
        break;
      }
      case 3: {
        const int32_t rc = ReadSome(job);
        if (rc == -2) return -2;
        if (rc != 0) return Fail(job, rc);
        // Without a record the job goes straight to state 5 and ends with code 0 and no report.
        job->state = 5;
        if (HoldsRecord(job)) {
          job->counters = static_cast<UsageCounters*>(Mem_AllocZeroed(sizeof(UsageCounters)));
          if (job->counters == nullptr) return Fail(job, -6);
          const int32_t loaded =
              Usage_LoadStored(job->counters, job->reader.record, static_cast<int32_t>(job->reader.recordLength));
          if (loaded != 0) return Fail(job, loaded);
          job->state = 4;
        }
        // The record belongs to the preference read, so the store may go only after
        // Usage_LoadStored has taken the counters from it.
        FreeStore(job);
        FreeBuffer(job);
        CloseFile(job);
        break;
      }
      case 4: {
        int32_t code = 0;
        job->report = Usage_WriteReportForm(job->counters, &code);
        FreeCounters(job);
        // A null report with code 0 still has to count as a failure, hence -6.
        if (job->report == nullptr) return Fail(job, code != 0 ? code : -6);
        job->reportLength = Str_HandleLength(job->report);
        job->state = 5;
        break;
      }
      case 5:
        ReleaseLock(job);
        job->state = 6;
        break;
      // The report stays owned by the job and dies with UsageJob_Release, so a caller that wants
      // to keep the text must duplicate it first.
      default:
        *text = job->report;
        *length = job->report != nullptr ? job->reportLength : 0;
        return 0;
    }
  }
}

// Clears the usage counts, in memory for an open view, otherwise by rewriting the data file
// without its usage record. The file path reads the whole store, serialises the remaining entries
// to a buffer, then writes that buffer out over as many calls as needed. A file without a record
// is left as it is.
int32_t UsageJob_StepReset(UsageJob* job) {
  if (job->kind != USAGE_JOB_RESET) return -8;
  for (;;) {
    switch (job->state) {
      case 0: {
        WidgetViewState* view = FindOpenView(job);
        if (view != nullptr) {
          job->view = view->load;
          if (view->load->usage != nullptr) Usage_ClearCounters(view->load->usage);
        }
        job->state = 1;
        break;
      }
      case 1:
      case 2: {
        // Both targets are 7: with an open view or an empty file there is nothing to rewrite, just
        // the lock to release.
        const int32_t rc = LockAndOpen(job, 7, 7);
        if (rc != 0) return rc;
        break;
      }
      case 3: {
        const int32_t rc = ReadSome(job);
        if (rc == -2) return -2;
        if (rc != 0) return Fail(job, rc);
        if (HoldsRecord(job)) {
          // Ends the read but keeps the store, whose entries state 4 writes back.
          EndRead(job);
          job->state = 4;
        } else {
          FreeStore(job);
          job->state = 7;
        }
        FreeBuffer(job);
        CloseFile(job);
        break;
      }
      case 4:
        if (job->prefs->entries.count > 0) {
          // The whole output is built in memory before the file is opened for writing, so a
          // serialising failure leaves the file untouched. The byte count must match the store's
          // used size exactly.
          job->size = job->prefs->used;
          job->buffer = static_cast<uint8_t*>(Mem_Alloc(job->size > 0 ? job->size : 1));
          if (job->buffer == nullptr) return Fail(job, -6);
          PrefWriter writer;
          Pref_BeginWrite(job->prefs, &writer);
          int32_t written = 0;
          const int32_t rc = Pref_Write(job->prefs, &writer, job->buffer, job->size, &written);
          FreeStore(job);
          if (rc != 0 || written != job->size) return Fail(job, -1);
          job->done = 0;
          job->state = 5;
        } else {
          // Only a usage record was kept: the file is emptied.
          FreeStore(job);
          WidgetHandle* file = nullptr;
          const int32_t rc = Wst_OpenWidgetDataFile(job->store, static_cast<uint32_t>(job->widgetId), 2, &file);
          if (rc != 0) return Fail(job, rc);
          Wst_CloseWidgetDataFile(job->store, file);
          job->state = 7;
        }
        break;
      case 5: {
        const int32_t rc = Wst_OpenWidgetDataFile(job->store, static_cast<uint32_t>(job->widgetId), 2, &job->file);
        if (rc != 0) {
          job->file = nullptr;
          return Fail(job, rc);
        }
        job->flags |= USAGE_JOB_FILE_OPEN;
        job->state = 6;
        break;
      }
      case 6: {
        const int32_t left = job->size - job->done;
        if (left > 0) {
          const int32_t count = left < UPD_READ_CHUNK ? left : UPD_READ_CHUNK;
          int32_t wrote = 0;
          // Writing resumes at done, so a short write is continued: of 10 bytes with 4 written,
          // the next call offers the remaining 6. The lock and the file stay held across the -2
          // returns.
          int32_t rc = Wst_WriteWidgetDataFile(job->store, job->file, job->buffer + job->done, count, &wrote);
          if (rc == 0 && wrote <= 0) rc = -1;
          if (rc != 0) return Fail(job, rc);
          job->done += wrote;
          if (job->done < job->size) return -2;
        }
        CloseFile(job);
        FreeBuffer(job);
        job->state = 7;
        break;
      }
      case 7:
        ReleaseLock(job);
        job->state = 8;
        break;
      default: return 0;
    }
  }
}

// Drops everything the job holds but not the job itself; each helper tolerates what was not
// acquired, so calling it again does no harm. The state is not rewound, so a released job is for
// freeing, not for further steps.
void UsageJob_Release(UsageJob* job) {
  if (job == nullptr) return;
  ReleaseLock(job);
  CloseFile(job);
  FreeStore(job);
  FreeBuffer(job);
  FreeCounters(job);
  if (job->report != nullptr) Mem_FreeHandle(job->report);
  job->report = nullptr;
  job->reportLength = 0;
}

void UsageJob_Free(UsageJob* job) {
  if (job == nullptr) return;
  UsageJob_Release(job);
  Mem_Free(job);
}

// Collecting ends the call in phase 2 when there are statistics; the next call then starts the
// reset. The caller must therefore hold that call back until the counts may be cleared.
int32_t Upd_UsageStep(UpdateEntry* entry) {
  for (;;) {
    switch (entry->usagePhase) {
      case 0:
        entry->usageJob = UsageJob_New(entry->runtime, entry->store, entry->widgetId, USAGE_JOB_COLLECT);
        if (entry->usageJob == nullptr) return -6;
        entry->usagePhase = 1;
        break;
      case 1: {
        MemHandle text = nullptr;
        int32_t length = 0;
        const int32_t rc = UsageJob_StepCollect(entry->usageJob, &text, &length);
        if (rc == -2) return -2;
        int32_t code = rc;
        // Phase 4 is assumed first and replaced by 2 only when statistics were stored, so a failed
        // or empty collection is not followed by a reset.
        entry->usagePhase = 4;
        if (rc == 0 && text != nullptr && length > 0) {
          FreeText(&entry->statistics);
          // The duplicate has to be made before UsageJob_Free below, which frees the job's own
          // report.
          entry->statistics = Str_DupHandle(text);
          if (entry->statistics == nullptr) {
            code = -6;
          } else {
            entry->statisticsLength = length;
            entry->usagePhase = 2;
          }
        }
        UsageJob_Free(entry->usageJob);
        entry->usageJob = nullptr;
        return code;
      }
      case 2:
        entry->usageJob = UsageJob_New(entry->runtime, entry->store, entry->widgetId, USAGE_JOB_RESET);
        if (entry->usageJob == nullptr) return -6;
        entry->usagePhase = 3;
        break;
      case 3: {
        const int32_t rc = UsageJob_StepReset(entry->usageJob);
        if (rc == -2) return -2;
        UsageJob_Free(entry->usageJob);
        entry->usageJob = nullptr;
        entry->usagePhase = 4;
        return rc;
      }
      default: return 0;
    }
  }
}

// Empties the entry without freeing its memory or taking it out of a list. The usage job goes
// first, which also gives back a data lock it may hold.
void Upd_FreeEntry(UpdateEntry* entry) {
  UsageJob_Free(entry->usageJob);
  entry->usageJob = nullptr;
  if (entry->digestState == 2 || entry->digestState == 3) Md_Clear(&entry->digest);
  CloseReader(entry);
  // A digest that had started is marked ended so that a later step does not resume on the closed
  // reader; an untouched one stays at 0.
  if (entry->digestState != 0) entry->digestState = 4;
  FreeText(&entry->id);
  FreeText(&entry->title);
  FreeText(&entry->version);
  FreeText(&entry->hash);
  FreeText(&entry->statistics);
  FreeText(&entry->answeredUpdateUrl);
  FreeText(&entry->answeredVersion);
  entry->hashReady = 0;
  entry->statisticsLength = 0;
  entry->answeredStatus = -1;
  entry->matched = 0;
}

// Abandons the current entry's step and ends the walk. The entry stays in the list with its texts,
// but its interrupted digest or usage work is marked ended and will not resume.
void Upd_StopWalk(UpdateEntryWalk* walk, HandleList* entries) {
  if (walk->current != 0) {
    UpdateEntry* entry = Upd_EntryAt(entries, walk->current);
    if (entry->reader.block != nullptr) {
      Md_Clear(&entry->digest);
      CloseReader(entry);
      entry->digestState = 4;
    }
    if (entry->usageJob != nullptr) {
      UsageJob_Free(entry->usageJob);
      entry->usageJob = nullptr;
      entry->usagePhase = 4;
    }
  }
  walk->current = 0;
  walk->status = 2;
}
