// Installation and removal as stepped store transactions.
#include "widgets/store_install.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "widgets/data_file.h"
#include "widgets/store_file.h"
#include "widgets/store_mirror.h"
#include "widgets/store_object.h"
#include "widgets/store_settings.h"
#include "widgets/store_txn.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

namespace {

// The values are tags kept in InstallState::kind; each step function checks the tag so that it
// does not drive an operation of the other sort.
constexpr int32_t kInstall = 2, kRemoval = 1;
constexpr int32_t kJobs = 8;
// Jobs run one after another in table order, with the three store-wide lists last in both tables.
// InstallState::jobs and both tables are sized by kJobs, and tableLength is set to it, so a new
// kind means raising kJobs and extending both tables together.
constexpr int32_t kInstallJobs[kJobs] = {STORE_KIND_DESCRIPTOR, STORE_KIND_PACKAGE, STORE_KIND_DATA,
                                         STORE_KIND_USER,       STORE_KIND_MAD,     STORE_KIND_INDEX,
                                         STORE_KIND_TIMES,      STORE_KIND_SIZES};
constexpr int32_t kRemovalJobs[kJobs] = {STORE_KIND_DESCRIPTOR, STORE_KIND_PACKAGE, STORE_KIND_USER,
                                         STORE_KIND_MAD,        STORE_KIND_DATA,    STORE_KIND_INDEX,
                                         STORE_KIND_TIMES,      STORE_KIND_SIZES};

// One file taking part in the operation. The job owns its file, stream and buffer until
// ReleaseJobs frees them; the stream is non-null only while the content is being written.
struct StoreJob {
  int32_t kind;
  int32_t enabled;
  StoreFile* file;
  StoreStream* stream;
  uint8_t* buffer;  // the content (a fixed block of ours), or null before it is made
  int32_t size;
  // Bytes the stream has accepted so far. It advances by what each write really took, so a short
  // write simply leaves more for the next call.
  int32_t written;
  int32_t made;     // the content has been made (size 0: nothing to write)
};

// The whole operation between two calls, hung on the store. It starts zero-filled, and cleanup
// relies on that: a null pointer or zero flag tells it that a resource was not reached yet.
struct InstallState {
  // An install passes through steps 0, 1, 5, 6, 3, 8 and 9, a removal through 0, 1, 6, 3 and 8.
  // The numbers only name the steps; their order is set by the assignments at the end of each
  // case.
  int32_t step;
  int32_t kind;
  // For an install this is the replaced node, or null until step 0 has added the new one. For a
  // removal it identifies the operation, so that a call for a different node can be turned away.
  WidgetNode* node;
  // Stays 0 until step 0 has an id to work on, which is how RestoreMemory knows whether there are
  // widget entries to drop.
  int32_t widgetId;
  StoreTxn* txn;
  StoreFile* forward;
  StoreFile* backward;
  ChecksumIndex* index;
  int32_t current;
  StoreJob jobs[kJobs];
  const int32_t* table;
  int32_t tableLength;
  int32_t editing;      // the tree edit has begun
  // Set just before step 0 starts changing the widget index and settings in memory; from then on a
  // failure has to reload them.
  int32_t memoryTouched;
  uint8_t* dataBuffer;  // the new data file, owned by the ".pre" job once made
};

// Per-widget files get their name from the widget id, the remaining kinds have one fixed name per
// store. The split also decides what a removal does: it removes the former and rewrites the
// latter.
bool IsPerWidget(int32_t kind) {
  return kind == STORE_KIND_PACKAGE || kind == STORE_KIND_DESCRIPTOR || kind == STORE_KIND_MAD ||
         kind == STORE_KIND_USER || kind == STORE_KIND_DATA;
}

InstallState* StateOf(WidgetStore* store) { return static_cast<InstallState*>(store->installState); }

// Closes before releasing, and resets each job to empty, so a second call finds nothing left to
// free. That matters because Fail calls this first and FreeState calls it again later.
void ReleaseJobs(InstallState* s) {
  for (StoreJob& job : s->jobs) {
    if (job.stream != nullptr) {
      Wst_CallFileSlot4(job.stream);
      Wst_ReleaseObject(job.stream);
    }
    Wst_ReleaseObject(job.file);
    Mem_Free(job.buffer);
    job = StoreJob{};
  }
  Mem_Free(s->dataBuffer);
  s->dataBuffer = nullptr;
}

// Jobs go first because closing a checksummed write stream still records a sum in the checksum
// index. The index goes before the transaction its file was opened in. A tree edit that is still
// open here is aborted; after a commit the editing flag is already 0 and the tree is left alone.
void FreeState(WidgetStore* store) {
  InstallState* s = StateOf(store);
  if (s == nullptr) return;
  ReleaseJobs(s);
  if (s->editing && store->tree->editing) Wst_AbortTreeEdit(store->tree);
  Wst_FreeChecksumIndex(s->index);
  Wst_FreeTxn(s->txn);
  Wst_ReleaseObject(s->forward);
  Wst_ReleaseObject(s->backward);
  Mem_Free(s);
  store->installState = nullptr;
  store->freeInstallState = nullptr;
  store->installFlag = 0;
}

// Leaves the store untouched when memory runs out. On success the store is marked busy and holds
// the function that frees the state, which stays in place until FreeState clears all three fields.
int32_t NewState(WidgetStore* store, int32_t kind, WidgetNode* node) {
  auto* s = static_cast<InstallState*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(InstallState))));
  if (s == nullptr) return STORE_NO_MEMORY;
  s->kind = kind;
  s->node = node;
  s->table = kind == kInstall ? kInstallJobs : kRemovalJobs;
  s->tableLength = kJobs;
  store->installState = s;
  store->freeInstallState = FreeState;
  store->installFlag = 1;
  return 0;
}

// The memory of the store as its files say, after a failed update.
void RestoreMemory(WidgetStore* store, InstallState* s) {
  if (s->memoryTouched) {
    if (s->widgetId > 0) {
      // Only the id is filled in, because the real node may already have been taken out of the
      // tree or may belong to the edit that is about to be aborted.
      WidgetNode probe = {};
      probe.id = s->widgetId;
      Wst_DropWidgetEntries(store, &probe, 0);
    }
    if (store->settings != nullptr) {
      // The data files are closed through the settings, so this has to happen before the settings
      // are freed and the pointer is cleared.
      Wst_CloseAllDataFiles(store->settings);
      Wst_FreeSettings(store->settings);
      store->settings = nullptr;
    }
    // Fail undoes a prepared transaction before it gets here, so this reload reads the files as
    // they were before the operation.
    Wst_LoadWidgetIndex(store);
  }
  if (s->editing && store->tree->editing) Wst_AbortTreeEdit(store->tree);
  s->editing = 0;
}

// Common error path of both operations: close the streams, undo the files, release the jobs,
// restore the memory, translate the code. The state itself survives, so an install is freed later
// by Wst_EndInstall, while Wst_UninstallStep calls FreeState right after this.
int32_t Fail(WidgetStore* store, InstallState* s, int32_t code) {
  // The jobs' files take part in the transaction: the undo must still see them.
  for (StoreJob& job : s->jobs) {
    if (job.stream == nullptr) continue;
    Wst_CallFileSlot4(job.stream);
    Wst_ReleaseObject(job.stream);
    job.stream = nullptr;
  }
  if (s->txn != nullptr && s->txn->state == 2) Wst_UndoPreparedTxn(s->txn);
  ReleaseJobs(s);
  RestoreMemory(store, s);
  return Wst_MapStreamError(code);
}

// Step 0 of both: the transaction, the checksum index in it and the tree edit.
int32_t OpenTransaction(WidgetStore* store, InstallState* s) {
  // An error return here or below leaves the fields acquired so far in the state, and the caller's
  // Fail and the later FreeState clean them up.
  s->txn = Wst_OpenLockPair(store, &s->forward, &s->backward);
  if (s->txn == nullptr) return STORE_NO_MEMORY;
  s->index = Wst_OpenChecksumIndex(store, s->txn);
  if (s->index == nullptr) return STORE_NO_MEMORY;
  const int32_t rc = Wst_BeginTreeEdit(store->tree, s->txn);
  if (rc < 0) return rc;
  // Set only after the edit has really begun, since cleanup takes the flag as permission to abort
  // an edit.
  s->editing = 1;
  return 0;
}

// One job per entry of the table, each file opened in the transaction, which then begins.
int32_t OpenJobs(WidgetStore* store, InstallState* s) {
  for (int32_t i = 0; i < s->tableLength; i++) {
    StoreJob& job = s->jobs[i];
    job.kind = s->table[i];
    job.enabled = 1;
    char name[16];
    StoreOpenDesc desc;
    if (IsPerWidget(job.kind)) {
      // Uses s->widgetId, so step 0 has to settle the id before it opens the jobs.
      Wst_WidgetFileName(s->widgetId, job.kind, name);
      // The MAD file is the one per-widget kind without a checksum; it is kept as a mirrored pair,
      // like the store-wide lists. The other per-widget files are bound to the operation's
      // checksum index, which therefore has to outlive them.
      const bool checksummed = job.kind != STORE_KIND_MAD;
      desc = {.flags = checksummed ? STORE_OPEN_CHECKSUMMED : STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = name,
              .txn = s->txn, .index = checksummed ? s->index : nullptr, .selector = 0};
    } else {
      const char* wide = job.kind == STORE_KIND_INDEX ? "capi.uni" : job.kind == STORE_KIND_TIMES ? "ccst.uni" : "pref.uni";
      desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = wide, .txn = s->txn, .index = nullptr,
              .selector = 1};
    }
    job.file = Wst_OpenFile(store, &desc);
    if (job.file == nullptr) return STORE_NO_MEMORY;
  }
  return Wst_BeginTxn(s->txn);
}

// Asks for at least one byte, so that null always means a failed allocation and not an empty
// source.
uint8_t* CopyBytes(const void* bytes, int32_t size) {
  auto* copy = static_cast<uint8_t*>(Mem_Alloc(size > 0 ? size : 1));
  if (copy != nullptr && size > 0) std::memcpy(copy, bytes, static_cast<size_t>(size));
  return copy;
}

// The job's content: 0 (size 0 skips the job), or an error.
int32_t MakeContent(WidgetStore* store, InstallState* s, StoreJob& job, WidgetRecord* record) {
  job.made = 1;
  StoreSettings* settings = store->settings;
  int32_t size = 0;
  uint8_t* bytes = nullptr;
  switch (job.kind) {
    case STORE_KIND_DESCRIPTOR: {
      const WidgetConfigHooks* hooks = Wst_ConfigHooks();
      const uint8_t* descriptor = nullptr;
      // A missing hook and a hook that returns an error both give a size of zero or less, and the
      // install then goes on without a descriptor file.
      size = hooks != nullptr && hooks->descriptorBytes != nullptr ? hooks->descriptorBytes(record, &descriptor) : -1;
      if (size <= 0) return 0;
      bytes = CopyBytes(descriptor, size);
      break;
    }
    case STORE_KIND_PACKAGE: {
      size = record->package != nullptr ? record->packageSize : 0;
      if (size <= 0) return 0;
      // The package is a movable block: it stays put only while locked, and the copy allocates.
      const void* package = Mem_Lock(record->package);
      bytes = CopyBytes(package, size);
      Mem_Unlock(record->package);
      break;
    }
    case STORE_KIND_DATA:
      // Ownership of the block moves from the state to the job. Clearing the state's pointer keeps
      // ReleaseJobs from freeing the same block twice.
      job.buffer = s->dataBuffer;
      s->dataBuffer = nullptr;
      job.size = STORE_BLOCK_SIZE;
      return 0;
    case STORE_KIND_USER: {
      const WidgetUserCallbacks& cb = record->userCallbacks;
      if (cb.serialise == nullptr || !record->userDataPresent) return 0;
      // The callback is used twice: with a null buffer it reports the size, then it fills a buffer
      // of that size. A negative size ends the install with that code, and zero means there is no
      // user data to store.
      size = cb.serialise(record->userContext, record->userData, nullptr, 0);
      if (size <= 0) return size < 0 ? size : 0;
      bytes = static_cast<uint8_t*>(Mem_Alloc(size));
      if (bytes != nullptr && cb.serialise(record->userContext, record->userData, bytes, size) < 0) {
        Mem_Free(bytes);
        return STORE_BAD_ARGUMENT;
      }
      break;
    }
    case STORE_KIND_MAD: {
      size = Wst_MadSize(record);
      bytes = static_cast<uint8_t*>(Mem_Alloc(size));
      int32_t offset = 0;
      if (bytes != nullptr) Wst_WriteMad(record, bytes, size, &offset);
      break;
    }
    default: {
      // The three remaining kinds share one pattern: measure, allocate, write. An empty list gives
      // size 0 and, like any job of that size, is not written.
      size = job.kind == STORE_KIND_INDEX ? Wst_WidgetIndexSize(&store->widgetIndex)
             : job.kind == STORE_KIND_TIMES ? Wst_TimeFileSize(settings)
                                            : Wst_SizeFileSize(settings);
      if (size == 0) return 0;
      bytes = static_cast<uint8_t*>(Mem_Alloc(size));
      int32_t offset = 0;
      if (bytes == nullptr) break;
      if (job.kind == STORE_KIND_INDEX) Wst_WriteWidgetIndex(&store->widgetIndex, bytes, size, &offset);
      else if (job.kind == STORE_KIND_TIMES) Wst_WriteTimeFile(settings, bytes, size, &offset);
      else Wst_WriteSizeFile(settings, bytes, size, &offset);
    }
  }
  if (bytes == nullptr) return STORE_NO_MEMORY;
  job.buffer = bytes;
  job.size = size;
  return 0;
}

// One chunk of the current job: -2 while jobs remain, 0 after the last, or an error.
int32_t WriteJobs(WidgetStore* store, InstallState* s, WidgetRecord* record) {
  while (s->current < s->tableLength) {
    // Skipped jobs cost no call, as the loop moves straight on to the next one. A job with content
    // ends the call after one write. With content of one block plus 10 bytes, the first call
    // writes the block and returns STORE_AGAIN; the second writes the 10 bytes, closes the stream
    // and moves on.
    StoreJob& job = s->jobs[s->current];
    if (!job.made) {
      const int32_t rc = MakeContent(store, s, job, record);
      if (rc < 0) return rc;
    }
    if (job.size == 0) {  // nothing to write: the file goes at commit
      s->current++;
      continue;
    }
    if (job.stream == nullptr) {
      const int32_t rc = Wst_CallFileSlot3(job.file, 1, &job.stream);
      if (rc < 0) return rc;
    }
    const int32_t left = job.size - job.written;
    const int32_t n = Wst_CallFileSlot3(job.stream, job.buffer + job.written, left < STORE_BLOCK_SIZE ? left : STORE_BLOCK_SIZE);
    if (n == STORE_AGAIN) return n;
    // A stream that accepts nothing would keep the job at the same offset forever, so zero counts
    // as a failure.
    if (n <= 0) return n < 0 ? n : STORE_WRITE_FAILED;
    job.written += n;
    if (job.written < job.size) return STORE_AGAIN;
    // The close is part of the write: for a checksummed file it records the final sum, and until
    // then the checksum index refuses to be saved. The stream is released and cleared even when
    // the close fails, so that cleanup does not close it again.
    const int32_t closed = Wst_CallFileSlot4(job.stream);
    Wst_ReleaseObject(job.stream);
    job.stream = nullptr;
    if (closed < 0) return closed;
    s->current++;
    return s->current < s->tableLength ? STORE_AGAIN : 0;
  }
  return 0;
}

// The removal's jobs: the per-widget files' next copies go (so the commit deletes the widget's
// files), the store-wide lists are written without the widget.
int32_t RemoveJobs(WidgetStore* store, InstallState* s) {
  StoreJob& job = s->jobs[s->current];
  if (IsPerWidget(job.kind)) {
    const int32_t rc = Wst_CallFileSlot5(job.file);
    // A widget need not have every kind of file, so an absent one counts as removed. For
    // checksummed files the same call also drops the name from the checksum index, which is saved
    // afterwards.
    if (rc < 0 && rc != STORE_ABSENT) return rc;
    s->current++;
    return s->current < s->tableLength ? STORE_AGAIN : 0;
  }
  // No record is needed: only the store-wide kinds get here, and MakeContent does not read the
  // record for those.
  return WriteJobs(store, s, nullptr);
}

int32_t DriveIndex(InstallState* s, bool save) {
  const int32_t rc = save ? Wst_SaveChecksumIndex(s->index) : Wst_LoadChecksumIndex(s->index);
  // A store without a checksum file starts with an empty index: the load clears the entries before
  // it looks for the file. When saving, every result is passed on as it is.
  return !save && rc == STORE_ABSENT ? 0 : rc;
}

}  // namespace

// The request is copied, but its pointers are not followed: the record and nodes it names must
// stay valid while steps are still being run.
struct InstallHandle {
  WidgetStore* store;
  InstallRequest request;
  int32_t position;
};

int32_t Wst_BeginInstall(WidgetStore* store, const InstallRequest* request, InstallHandle** handle) {
  if (handle == nullptr) return STORE_BAD_ARGUMENT;
  *handle = nullptr;
  if (request == nullptr || request->record == nullptr) return STORE_BAD_ARGUMENT;
  // Classes 1 and 2 are the only parents accepted.
  const int32_t parentClass = Wst_NodeClass(store, request->parent);
  if (parentClass != 1 && parentClass != 2) return STORE_BAD_ARGUMENT;
  if (request->before != nullptr && request->before->parent != request->parent) return STORE_BAD_ARGUMENT;
  WidgetRecord* record = request->record;
  if (record->idText == nullptr || record->name == nullptr || record->versionText == nullptr)
    return STORE_BAD_ARGUMENT;
  // The widget index refuses an entry with an empty text when it is loaded, so such a record would
  // leave a store that no longer opens: it does not fit the store.
  if (Str_HandleLength(record->idText) <= 0 || Str_HandleLength(record->name) <= 0 ||
      Str_HandleLength(record->versionText) <= 0)
    return STORE_BAD_ARGUMENT;
  // The flag is also set by a removal in progress, so the two operations exclude each other.
  if (store->installFlag) return STORE_BUSY;
  char* id = static_cast<char*>(Mem_Alloc(Str_HandleLength(record->idText) + 1));
  if (id == nullptr) return STORE_NO_MEMORY;
  // The record's text is handled by length, while the lookup takes a plain string, so a terminated
  // copy is made just for this call.
  std::memcpy(id, record->idText->block, static_cast<size_t>(Str_HandleLength(record->idText)));
  id[Str_HandleLength(record->idText)] = 0;
  WidgetNode* installed = Wst_FindWidgetByIdentity(store, id, nullptr);
  Mem_Free(id);
  // A replacement must name the very node that holds this identity now, and an unsigned record may
  // not take the place of a signed one. Without a replacement, the identity must not be installed
  // yet.
  if (request->replace != nullptr) {
    WidgetRecord* old = nullptr;
    if (installed != request->replace || Wst_FindWidgetForKey(store, installed, &old) != 0) return STORE_BAD_ARGUMENT;
    if (old->signedFlag == 1 && record->signedFlag == 0) return STORE_BAD_ARGUMENT;
  } else if (installed != nullptr) {
    return STORE_BAD_ARGUMENT;
  }
  auto* made = static_cast<InstallHandle*>(Mem_Alloc(static_cast<int32_t>(sizeof(InstallHandle))));
  if (made == nullptr) return STORE_NO_MEMORY;
  *made = InstallHandle{store, *request, 0};
  if (NewState(store, kInstall, request->replace) != 0) {
    Mem_Free(made);
    return STORE_NO_MEMORY;
  }
  *handle = made;
  return 0;
}

// After STORE_AGAIN the caller repeats the call and s->step selects where to go on. Errors inside
// a step go through Fail; the caller then still has to call Wst_EndInstall.
int32_t Wst_InstallStep(InstallHandle* handle) {
  if (handle == nullptr || handle->request.record == nullptr) return STORE_BAD_ARGUMENT;
  WidgetStore* store = handle->store;
  InstallState* s = StateOf(store);
  if (s == nullptr || s->kind != kInstall) return STORE_BUSY;
  const InstallRequest& request = handle->request;
  WidgetRecord* record = request.record;
  int32_t rc = 0;
  switch (s->step) {
    case 0: {
      rc = OpenTransaction(store, s);
      StoreSettings* settings = nullptr;
      if (rc == 0) rc = Wst_GetSettings(store, &settings);
      if (rc < 0) return Fail(store, s, rc);
      s->memoryTouched = 1;
      int32_t serial = 0;
      if (request.replace != nullptr) {
        s->widgetId = request.replace->id;
        const WidgetIndexEntry* entry = Wst_FindIndexEntry(&store->widgetIndex, s->widgetId);
        // An update keeps the serial of its index entry, a new widget takes the next free one. The
        // number is copied out before the entries are dropped, because the entry pointer refers to
        // the index being changed.
        serial = entry != nullptr ? entry->serial : store->widgetIndex.nextSerial++;
        // The old used size is read before the entries go (the data file carries it over).
        Wst_DropWidgetEntries(store, request.replace, request.keepData);
      } else {
        WidgetNode* node = nullptr;
        rc = Wst_AddWidgetNode(request.parent, 3, request.before, &node);
        if (rc < 0) return Fail(store, s, rc);
        s->node = node;
        s->widgetId = node->id;
        serial = store->widgetIndex.nextSerial++;
      }
      const int32_t nameLength = Str_HandleLength(record->name), idLength = Str_HandleLength(record->idText),
                    versionLength = Str_HandleLength(record->versionText);
      // All three texts share one buffer. With a name of 5 bytes, an id of 12 and a version of 3,
      // the id starts at 5, the version at 17, and 21 bytes are allocated.
      char* texts = static_cast<char*>(Mem_Alloc(nameLength + idLength + versionLength + 1));
      WidgetIndexEntry* entry = nullptr;
      if (texts != nullptr) {
        std::memcpy(texts, record->name->block, static_cast<size_t>(nameLength));
        std::memcpy(texts + nameLength, record->idText->block, static_cast<size_t>(idLength));
        std::memcpy(texts + nameLength + idLength, record->versionText->block, static_cast<size_t>(versionLength));
        entry = Wst_AddIndexEntry(&store->widgetIndex, s->widgetId, serial, texts, nameLength, texts + nameLength,
                                  idLength, texts + nameLength + idLength, versionLength);
        Mem_Free(texts);
      }
      if (entry == nullptr) return Fail(store, s, STORE_NO_MEMORY);
      TimeStamp now{}, zero{};
      Time_Now(&now);
      if (request.replace != nullptr) {
        // An update sets only stamp 1; a new widget gets stamp 0 set to now and stamp 2 set to
        // zero.
        rc = Wst_SetTimeStamp(settings, s->widgetId, 1, &now);
      } else {
        rc = Wst_SetTimeStamp(settings, s->widgetId, 0, &now);
        if (rc == 0) rc = Wst_SetTimeStamp(settings, s->widgetId, 2, &zero);
      }
      if (rc == 0) rc = OpenJobs(store, s);
      if (rc < 0) return Fail(store, s, rc);
      s->step = 1;
      return STORE_AGAIN;
    }
    case 1:
      // The index must be loaded before step 5, because a checksummed file can be opened for
      // reading only when its name has an entry.
      rc = DriveIndex(s, false);
      if (rc == STORE_AGAIN) return rc;
      if (rc < 0) return Fail(store, s, rc);
      s->step = 5;
      return STORE_AGAIN;
    case 5: {
      if (s->dataBuffer == nullptr) {
        // The data file is always one full block. Zero-filling it means that, with 100 used bytes
        // carried over, bytes 0 to 99 are the old content and the rest are zeros.
        s->dataBuffer = static_cast<uint8_t*>(Mem_AllocZeroed(STORE_BLOCK_SIZE));
        if (s->dataBuffer == nullptr) return Fail(store, s, STORE_NO_MEMORY);
      }
      StoreSettings* settings = store->settings;
      int32_t used = 0;
      if (request.replace != nullptr && request.keepData) {
        used = Wst_GetDataSize(settings, s->widgetId);
        // An unknown size counts as no data, and the upper limit keeps the read inside the
        // one-block buffer.
        if (used < 0) used = 0;
        if (used > STORE_BLOCK_SIZE) used = STORE_BLOCK_SIZE;
        if (used > 0) {
          StoreJob* data = nullptr;
          for (StoreJob& job : s->jobs)
            if (job.kind == STORE_KIND_DATA) data = &job;
          StoreStream* stream = nullptr;
          rc = Wst_CallFileSlot3(data->file, 0, &stream);
          // This read runs to the end within one call: STORE_AGAIN loops here instead of going
          // back to the caller. The end of the file before the expected size is an error.
          for (int32_t done = 0; rc >= 0 && done < used;) {
            const int32_t n = Wst_CallFileSlot1(stream, s->dataBuffer + done, used - done);
            if (n == STORE_AGAIN) continue;
            if (n <= 0) rc = n < 0 ? n : STORE_SHORT_DATA;
            else done += n;
          }
          if (stream != nullptr) {
            Wst_CallFileSlot4(stream);
            Wst_ReleaseObject(stream);
          }
          if (rc < 0) return Fail(store, s, rc);
        }
      }
      // The old size entry is dropped before the new one is added, so the widget ends with a
      // single value, 0 for a new installation. This has to precede step 3, which writes the sizes
      // file.
      Wst_DropDataSize(settings, s->widgetId);
      rc = Wst_AddDataSize(settings, s->widgetId, used);
      if (rc == 0) rc = Wst_PrepareTxn(s->txn);
      if (rc < 0) return Fail(store, s, rc);
      s->step = 6;
      return STORE_AGAIN;
    }
    case 6:
      rc = Wst_SaveTree(store->tree);
      if (rc == STORE_AGAIN) return rc;
      if (rc < 0) return Fail(store, s, rc);
      s->step = 3;
      return STORE_AGAIN;
    case 3:
      // Must be complete before step 8: each open checksummed stream has an entry marked as being
      // written, and such an entry blocks the save.
      rc = WriteJobs(store, s, record);
      if (rc == STORE_AGAIN) return rc;
      if (rc < 0) return Fail(store, s, rc);
      s->step = 8;
      return STORE_AGAIN;
    case 8:
      rc = DriveIndex(s, true);
      if (rc == STORE_AGAIN) return rc;
      if (rc < 0) return Fail(store, s, rc);
      // Set before the fall-through, so a call after the commit lands in step 9 and returns 0
      // without saving or committing again.
      s->step = 9;
      [[fallthrough]];
    case 9:
      if (s->txn != nullptr && s->txn->state == 3) return 0;
      rc = Wst_CommitTxn(s->txn);
      if (rc < 0) return Fail(store, s, rc);
      // The tree edit is made final only after the files are committed; until then a failure can
      // still abort it.
      Wst_CommitTreeEdit(store->tree);
      s->editing = 0;
      return 0;
    default:
      return STORE_BAD_STATE;
  }
}

WidgetNode* Wst_InstalledNode(const InstallHandle* handle) {
  if (handle == nullptr) return nullptr;
  const InstallState* s = static_cast<const InstallState*>(handle->store->installState);
  // Step 9 alone is not enough, as a failed commit also leaves the state there; the transaction
  // must have reached state 3 as well.
  return s != nullptr && s->step == 9 && s->txn != nullptr && s->txn->state == 3 ? s->node : nullptr;
}

void Wst_EndInstall(InstallHandle* handle) {
  if (handle == nullptr) return;
  InstallState* s = StateOf(handle->store);
  // The kind is checked so that a handle whose state is gone does not free a removal that has
  // started since.
  if (s != nullptr && s->kind == kInstall) FreeState(handle->store);
  Mem_Free(handle);
}

// There is no handle to end: the state is freed here on both success and failure, so the caller
// just stops calling once the result is not STORE_AGAIN. After step 0 the node is compared but no
// longer read, since it has been taken out of the tree.
int32_t Wst_UninstallStep(WidgetStore* store, WidgetNode* node) {
  if (node == nullptr) return STORE_BAD_ARGUMENT;
  InstallState* s = StateOf(store);
  if (s != nullptr && (s->kind != kRemoval || s->node != node)) return STORE_BUSY;
  if (s == nullptr) {
    if (NewState(store, kRemoval, node) != 0) return STORE_NO_MEMORY;
    s = StateOf(store);
  }
  int32_t rc = 0;
  switch (s->step) {
    case 0: {
      rc = OpenTransaction(store, s);
      StoreSettings* settings = nullptr;
      if (rc == 0) rc = Wst_GetSettings(store, &settings);
      if (rc == 0 && (node->kind != WIDGET_NODE_WIDGET || Wst_FindInstalledCopy(store, node->id) == nullptr))
        rc = STORE_BAD_ARGUMENT;
      if (rc < 0) break;
      s->memoryTouched = 1;
      // Saved before the node is removed, because the file names and a later restore still need
      // the id.
      s->widgetId = node->id;
      Wst_DropWidgetEntries(store, node, 0);
      Wst_DropTimeEntry(settings, s->widgetId);
      rc = Wst_RemoveWidgetNode(node);
      if (rc == 0) rc = OpenJobs(store, s);
      if (rc < 0) break;
      s->step = 1;
      return STORE_AGAIN;
    }
    case 1:
      rc = DriveIndex(s, false);
      if (rc == STORE_AGAIN) return rc;
      // A removal has no data file to prepare, so the transaction is prepared as soon as the index
      // has been loaded.
      if (rc == 0) rc = Wst_PrepareTxn(s->txn);
      if (rc < 0) break;
      s->step = 6;
      return STORE_AGAIN;
    case 6:
      rc = Wst_SaveTree(store->tree);
      if (rc == STORE_AGAIN) return rc;
      if (rc < 0) break;
      s->step = 3;
      return STORE_AGAIN;
    case 3:
      rc = RemoveJobs(store, s);
      if (rc == STORE_AGAIN) return rc;
      if (rc < 0) break;
      s->step = 8;
      return STORE_AGAIN;
    case 8:
      rc = DriveIndex(s, true);
      if (rc == STORE_AGAIN) return rc;
      if (rc == 0) rc = Wst_CommitTxn(s->txn);
      if (rc < 0) break;
      Wst_CommitTreeEdit(store->tree);
      s->editing = 0;
      FreeState(store);
      return 0;
    default:
      rc = STORE_BAD_STATE;
  }
  rc = Fail(store, s, rc);
  FreeState(store);
  return rc;
}
