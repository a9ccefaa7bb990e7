// A widget's data file, read or rewritten through its handle.
#include "widgets/data_file.h"

#include "foundation/heap/mem.h"
#include "widgets/store_file.h"
#include "widgets/store_mirror.h"
#include "widgets/store_object.h"
#include "widgets/store_settings.h"
#include "widgets/store_txn.h"

namespace {

// Gives the list head by reference, so the same call serves for reading the head and for relinking
// it.
WidgetDataFile*& OpenList(StoreSettings* settings) {
  return *reinterpret_cast<WidgetDataFile**>(&settings->openDataFiles);
}

// Releases what a transfer holds; a prepared write is undone first.
void EndTransfer(WidgetDataFile* f, bool undo) {
  // Also ends half-started transfers, where only some members are set. Closing the stream and
  // undoing the prepared write must come before the transaction is freed. The store's
  // dataFileWidget claim is left standing; only closing the handle drops it.
  if (f->stream != nullptr) {
    Wst_CallFileSlot4(f->stream);
    Wst_ReleaseObject(f->stream);
  }
  if (undo && f->txn != nullptr && f->txn->state == 2) Wst_UndoPreparedTxn(f->txn);
  Wst_ReleaseObject(f->file);
  Wst_FreeChecksumIndex(f->index);
  Wst_FreeTxn(f->txn);
  Wst_ReleaseObject(f->forward);
  Wst_ReleaseObject(f->backward);
  f->stream = nullptr;
  f->file = nullptr;
  f->index = nullptr;
  f->txn = nullptr;
  f->forward = f->backward = nullptr;
  f->mode = -1;
}

// savedUsedSize is set by a start in mode 1 alone, so call this only for a write.
void RestoreUsedSize(WidgetDataFile* f) { Wst_SetDataSize(f->settings, f->widgetId, f->savedUsedSize); }

int32_t LoadIndex(ChecksumIndex* index) {
  int32_t rc;
  // STORE_AGAIN means the load has not finished, so the same call is repeated until it gives a
  // final result.
  while ((rc = Wst_LoadChecksumIndex(index)) == STORE_AGAIN) {
  }
  return rc == STORE_ABSENT ? 0 : rc;  // no index yet
}

int32_t WriteAll(StoreStream* stream, const uint8_t* bytes, int32_t count) {
  // A short write continues behind the bytes already taken, and a count of 0 leaves the stream
  // untouched. An answer of 0 becomes an error, since looping on it would not end.
  for (int32_t done = 0; done < count;) {
    const int32_t n = Wst_CallFileSlot3(stream, bytes + done, count - done);
    if (n == STORE_AGAIN) continue;
    if (n <= 0) return n < 0 ? n : STORE_WRITE_FAILED;
    done += n;
  }
  return 0;
}

// Serialises the sizes into a temporary block and writes them as one store file. With a size of 0
// no block is allocated and the file is written empty.
int32_t SaveSizes(WidgetStore* store, StoreSettings* settings) {
  const int32_t size = Wst_SizeFileSize(settings);
  uint8_t* bytes = size > 0 ? static_cast<uint8_t*>(Mem_Alloc(size)) : nullptr;
  if (size > 0 && bytes == nullptr) return STORE_NO_MEMORY;
  int32_t offset = 0;
  int32_t rc = size > 0 ? Wst_WriteSizeFile(settings, bytes, size, &offset) : 0;
  if (rc == 0) rc = Wst_WriteStoreFile(store, 0, STORE_KIND_SIZES, bytes, size);
  Mem_Free(bytes);
  return rc;
}

}  // namespace

int32_t Wst_OpenDataFile(StoreSettings* settings, int32_t widgetId, WidgetDataFile** out) {
  *out = nullptr;
  // A negative used size stands for a widget without a size entry.
  if (Wst_GetDataSize(settings, widgetId) < 0) return STORE_ABSENT;
  // One handle per widget id on a settings record: two would overwrite each other's used size.
  for (WidgetDataFile* f = OpenList(settings); f != nullptr; f = f->nextOpen)
    if (f->widgetId == widgetId) return STORE_BUSY;
  auto* f = static_cast<WidgetDataFile*>(Wst_AllocZeroed(sizeof(WidgetDataFile)));
  if (f == nullptr) return STORE_NO_MEMORY;
  f->store = settings->owner;
  f->settings = settings;
  f->widgetId = widgetId;
  f->mode = -1;
  f->nextOpen = OpenList(settings);
  OpenList(settings) = f;
  *out = f;
  return 0;
}

int32_t Wst_StartDataFile(WidgetDataFile* f, int32_t mode) {
  if ((mode != 0 && mode != 1) || f->mode != -1) return STORE_BUSY;
  WidgetStore* store = f->store;
  // A dataFileWidget of 0 means that no widget holds the claim. The claim outlives the transfer:
  // after a failed start or a finished one, other widgets still get STORE_BUSY until this handle
  // is closed.
  if (store->dataFileWidget != 0 && store->dataFileWidget != f->widgetId) return STORE_BUSY;
  store->dataFileWidget = f->widgetId;
  char name[16];
  Wst_WidgetFileName(f->widgetId, STORE_KIND_DATA, name);
  int32_t rc = 0;
  if (mode == 0) {
    // A read has no transaction, so f->txn stays null and the undo in EndTransfer passes over it.
    f->index = Wst_OpenChecksumIndex(store, nullptr);
    const StoreOpenDesc desc = {.flags = STORE_OPEN_CHECKSUMMED, .name = name, .txn = nullptr, .index = f->index,
                                .selector = 0};
    f->file = f->index != nullptr ? Wst_OpenFile(store, &desc) : nullptr;
    rc = f->file == nullptr ? STORE_NO_MEMORY : LoadIndex(f->index);
    // On a file, slot 3 opens a stream (0 to read, 1 to write); on a stream, WriteAll uses slot 3
    // to write bytes.
    if (rc == 0) rc = Wst_CallFileSlot3(f->file, 0, &f->stream);
  } else {
    // Saved before the reset to 0, as every failure from here on puts this value back.
    f->savedUsedSize = Wst_GetDataSize(f->settings, f->widgetId);
    Wst_SetDataSize(f->settings, f->widgetId, 0);
    f->txn = Wst_OpenLockPair(store, &f->forward, &f->backward);
    f->index = f->txn != nullptr ? Wst_OpenChecksumIndex(store, f->txn) : nullptr;
    const StoreOpenDesc desc = {.flags = STORE_OPEN_CHECKSUMMED, .name = name, .txn = f->txn, .index = f->index,
                                .selector = 0};
    f->file = f->index != nullptr ? Wst_OpenFile(store, &desc) : nullptr;
    rc = f->file == nullptr ? STORE_NO_MEMORY : Wst_BeginTxn(f->txn);
    if (rc == 0) {
      // On a file, slot 4 gives the size. An absent file counts as 0 bytes, so the finish has
      // nothing to pad.
      f->startSize = Wst_CallFileSlot4(f->file);
      if (f->startSize == STORE_ABSENT) f->startSize = 0;
      if (f->startSize < 0) rc = f->startSize;
    }
    if (rc == 0) rc = LoadIndex(f->index);
    // Prepared before the writing stream is opened, so that EndTransfer finds state 2 and can undo
    // whatever was written.
    if (rc == 0) rc = Wst_PrepareTxn(f->txn);
    if (rc == 0) rc = Wst_CallFileSlot3(f->file, 1, &f->stream);
    f->written = 0;
  }
  if (rc < 0) {
    EndTransfer(f, true);
    if (mode == 1) RestoreUsedSize(f);
    return Wst_MapStreamError(rc);
  }
  f->mode = mode;
  return 0;
}

int32_t Wst_ReadDataFile(WidgetDataFile* f, void* buffer, int32_t count) {
  if (f->mode != 0) return STORE_BUSY;
  if (buffer == nullptr || count < 0) return STORE_BAD_ARGUMENT;
  // Short reads are joined until count bytes are there. When the data ends first, the buffer keeps
  // the part already read, and the handle must be started again before another read.
  for (int32_t done = 0; done < count;) {
    const int32_t n = Wst_CallFileSlot1(f->stream, static_cast<uint8_t*>(buffer) + done, count - done);
    if (n == STORE_AGAIN) continue;
    if (n <= 0) {
      EndTransfer(f, false);
      return n == 0 ? STORE_SHORT_DATA : Wst_MapStreamError(n);
    }
    done += n;
  }
  return count;
}

int32_t Wst_WriteDataFile(WidgetDataFile* f, const void* bytes, int32_t count) {
  if (f->mode != 1) return STORE_BUSY;
  if ((bytes == nullptr && count > 0) || count < 0) return STORE_BAD_ARGUMENT;
  // The used size grows before the bytes go out; a failure replaces it with the size from before
  // the whole write, so earlier successful calls of this transfer are lost too.
  Wst_SetDataSize(f->settings, f->widgetId, Wst_GetDataSize(f->settings, f->widgetId) + count);
  const int32_t rc = WriteAll(f->stream, static_cast<const uint8_t*>(bytes), count);
  if (rc < 0) {
    EndTransfer(f, true);
    RestoreUsedSize(f);
    return Wst_MapStreamError(rc);
  }
  f->written += count;
  return count;
}

int32_t Wst_DataFileSize(const WidgetDataFile* f) { return Wst_GetDataSize(f->settings, f->widgetId); }

int32_t Wst_FinishDataFile(WidgetDataFile* f) {
  if (f->mode == 0) {
    EndTransfer(f, false);
    return 0;
  }
  if (f->mode != 1) return STORE_BUSY;
  // The file keeps at least its former length.
  static const uint8_t kZeros[4096] = {};
  int32_t rc = 0;
  // Padding raises written but not the used size. With a startSize of 102,400 and 10,000 bytes
  // written, 92,400 zeros follow: 22 blocks of 4,096 and one of 2,288.
  while (rc == 0 && f->written < f->startSize) {
    const int32_t n = f->startSize - f->written < 4096 ? f->startSize - f->written : 4096;
    rc = WriteAll(f->stream, kZeros, n);
    f->written += n;
  }
  if (rc == 0) {
    // The stream is closed here so that its result can still stop the commit. Clearing the pointer
    // keeps EndTransfer from closing and releasing it a second time.
    rc = Wst_CallFileSlot4(f->stream);
    Wst_ReleaseObject(f->stream);
    f->stream = nullptr;
  }
  if (rc == 0) {
    // The index was opened on the same transaction, so it is saved before the commit that covers
    // both data and checksums.
    while ((rc = Wst_SaveChecksumIndex(f->index)) == STORE_AGAIN) {
    }
  }
  if (rc == 0) rc = Wst_CommitTxn(f->txn);
  EndTransfer(f, rc < 0);
  if (rc < 0) {
    RestoreUsedSize(f);
    return Wst_MapStreamError(rc);
  }
  // A rewrite of the same length leaves the sizes file holding what it holds already (every other
  // change of a size is saved or taken back at once): it is not written again.
  if (Wst_GetDataSize(f->settings, f->widgetId) == f->savedUsedSize) return 0;
  rc = SaveSizes(f->store, f->settings);
  if (rc < 0) RestoreUsedSize(f);
  return rc;
}

void Wst_CancelDataFile(WidgetDataFile* f) {
  if (f->mode == -1) return;
  // Noted first, because EndTransfer sets the mode back to -1.
  const bool writing = f->mode == 1;
  EndTransfer(f, true);
  if (writing) RestoreUsedSize(f);
}

void Wst_CloseDataFile(WidgetDataFile* f) {
  if (f == nullptr) return;
  Wst_CancelDataFile(f);
  // Walks the links rather than the handles, so taking out the head needs no case of its own.
  for (WidgetDataFile** link = &OpenList(f->settings); *link != nullptr; link = &(*link)->nextOpen) {
    if (*link == f) {
      *link = f->nextOpen;
      break;
    }
  }
  // Compared by id, so closing an idle handle leaves another widget's claim in place.
  if (f->store->dataFileWidget == f->widgetId) f->store->dataFileWidget = 0;
  Wst_Free(f);
}

void Wst_CloseAllDataFiles(StoreSettings* settings) {
  while (OpenList(settings) != nullptr) Wst_CloseDataFile(OpenList(settings));
}
