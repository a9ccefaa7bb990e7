// Records of installed widgets: the store kind's operations (a ".mad" saved on every change of the
// state word, descriptor and package read from the store in steps, the shell's user data in
// ".usr"), making and freeing records, and loading one from its ".mad" and index entry.
#include <cstring>
#include <initializer_list>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "widgets/data_file.h"
#include "widgets/store_file.h"
#include "widgets/store_object.h"
#include "widgets/store_settings.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

namespace {

// Shared by all records and kept as a borrowed pointer, so the hooks must outlive their use here.
// While it is null, a package or descriptor cannot be loaded, and Wst_RecordInstallSize falls back
// to the package size.
const WidgetConfigHooks* g_hooks = nullptr;

// What a record's loading block is being filled with.
constexpr int32_t kLoadingDescriptor = 1, kLoadingPackage = 2;

// The same code also means that another transfer is running, so a caller cannot tell refusal from
// waiting by the result alone.
int32_t NotSupported() { return STORE_BUSY; }

// Takes the field by reference so that it is null afterwards; a second call then finds nothing to
// free.
void FreeValues(WidgetConfigValues*& values) {
  if (values != nullptr && g_hooks != nullptr) g_hooks->freeValues(values);
  values = nullptr;
}

// With keep set, the handle survives but the record forgets it, so the caller must have copied
// loadingBlock beforehand.
void EndLoading(WidgetRecord* record, bool keep) {
  if (record->loadingBlock == nullptr) return;
  // A read still running into the block is ended first.
  WidgetStore* store = record->owner;
  // The store has a single transfer for all its records. Comparing buffers makes sure that only
  // this record's read is cancelled, and it must happen before the block is freed, or the transfer
  // would go on writing into released memory.
  if (store != nullptr && store->transfer.step != 0 && store->transfer.buffer == record->loadingBlock->block)
    Wst_CancelWidgetFile(store);
  // Balances the lock taken in StepLoad, whether the block is kept or freed.
  Mem_Unlock(record->loadingBlock);
  if (!keep) Mem_FreeHandle(record->loadingBlock);
  record->loadingBlock = nullptr;
  record->loadingKind = 0;
  record->loadingSize = 0;
}

// The node's id wins over the stored one, so file names follow the node the record is attached to.
int32_t StoreRecordId(WidgetRecord* record) { return record->node != nullptr ? record->node->id : record->widgetId; }

// Frees only what the store kind's operations own; Wst_FreeWidgetRecord calls this first and then
// releases the atoms and parsed values itself.
void StoreRelease(WidgetRecord* record) {
  EndLoading(record, false);
  if (record->package != nullptr) Mem_FreeHandle(record->package);
  record->package = nullptr;
  record->packageSize = 0;
  // The present flag decides, not the value, because 0 may be a value the callbacks handed out.
  if (record->userDataPresent && record->userCallbacks.free != nullptr)
    record->userCallbacks.free(record->userContext, record->userData);
  record->userDataPresent = 0;
  record->userData = 0;
}

// Serialises the whole record into a buffer of exactly Wst_MadSize bytes and writes that many, so
// Wst_MadSize and Wst_WriteMad must agree on the length.
int32_t SaveMad(WidgetRecord* record) {
  const int32_t size = Wst_MadSize(record);
  uint8_t* bytes = static_cast<uint8_t*>(Mem_Alloc(size));
  if (bytes == nullptr) return STORE_NO_MEMORY;
  int32_t offset = 0;
  int32_t rc = Wst_WriteMad(record, bytes, size, &offset);
  if (rc == 0) rc = Wst_WriteStoreFile(record->owner, StoreRecordId(record), STORE_KIND_MAD, bytes, size);
  Mem_Free(bytes);
  return rc;
}

// The new value goes into the record first because SaveMad writes what the record holds. If saving
// fails, the old value returns, so memory and disk still agree.
int32_t StoreSetStateWord(WidgetRecord* record, int32_t value) {
  const int32_t old = record->stateWord;
  record->stateWord = value;
  const int32_t rc = SaveMad(record);
  if (rc != 0) record->stateWord = old;
  return rc;
}

// One step of reading a per-widget file into the record's loading block: -2 while unfinished, 0
// with the block holding the file (size 0: no block), or an error with nothing kept.
int32_t StepLoad(WidgetRecord* record, int32_t kind) {
  WidgetStore* store = record->owner;
  const int32_t code = kind == STORE_KIND_DESCRIPTOR ? kLoadingDescriptor : kLoadingPackage;
  // A record has one loading block, so asking for the descriptor while its package is loading (or
  // the reverse) is refused rather than mixing two files in one buffer.
  if (record->loadingKind != 0 && record->loadingKind != code) return STORE_BUSY;
  if (record->loadingKind == 0) {
    const int32_t size = Wst_WidgetFileSize(store, StoreRecordId(record), kind);
    if (size < 0) return Wst_MapStreamError(size);
    // Callers recognise an empty file by a result of 0 with loadingBlock still null.
    if (size == 0) return 0;
    MemHandle block = Mem_NewHandle(size);
    if (block == nullptr) return STORE_NO_MEMORY;
    // Stays locked between calls because the store's transfer holds the raw address until the read
    // ends.
    Mem_Lock(block);
    record->loadingBlock = block;
    record->loadingKind = code;
    record->loadingSize = size;
  }
  const int32_t rc = Wst_ReadWidgetFile(store, StoreRecordId(record), kind,
                                        static_cast<uint8_t*>(record->loadingBlock->block), record->loadingSize);
  // Block, kind and size stay in the record, so the next call skips the set-up above and continues
  // the same read.
  if (rc == STORE_AGAIN) return rc;
  // This includes STORE_BUSY when another file is in transfer: the block is dropped and a later
  // call starts over from the size query.
  if (rc != 0) {
    EndLoading(record, false);
    return rc;
  }
  return 0;
}

// Loads the package and parses its "config.xml": steps of the package read, then the parse.
int32_t StoreLoadPackage(WidgetRecord* record) {
  if (record->package != nullptr) return 0;
  if (g_hooks == nullptr) return STORE_BUSY;
  const int32_t rc = StepLoad(record, STORE_KIND_PACKAGE);
  // Returns for an unfinished read, an error, and an empty file, which gives 0 without a package.
  if (rc != 0 || record->loadingBlock == nullptr) return rc;
  // The handle moves to the package before EndLoading clears the loading fields; no bytes are
  // copied.
  record->package = record->loadingBlock;
  record->packageSize = record->loadingSize;
  EndLoading(record, true);
  // The parser receives only the record, so package and size must be set by now. A failed parse
  // drops them again, since a non-null package makes later calls return 0 at once.
  const int32_t parsed = g_hooks->parsePackageConfig(record);
  if (parsed != 0) {
    Mem_FreeHandle(record->package);
    record->package = nullptr;
    record->packageSize = 0;
  }
  return parsed;
}

// Called repeatedly while it returns STORE_AGAIN: first the descriptor is read and parsed, then
// the package through StoreLoadPackage.
int32_t StoreLoadDescriptor(WidgetRecord* record) {
  if (g_hooks == nullptr) return STORE_BUSY;
  // The loadingKind test matters for an empty descriptor file, which leaves descriptorValues null:
  // without it, each call during the package read would ask for the descriptor again and get
  // STORE_BUSY.
  if (record->descriptorValues == nullptr && record->loadingKind != kLoadingPackage) {
    const int32_t rc = StepLoad(record, STORE_KIND_DESCRIPTOR);
    if (rc != 0) return rc;
    if (record->loadingBlock != nullptr) {
      MemHandle block = record->loadingBlock;
      const int32_t size = record->loadingSize;
      EndLoading(record, true);
      const int32_t parsed = g_hooks->parseDescriptor(record, static_cast<const uint8_t*>(block->block), size);
      Mem_FreeHandle(block);
      if (parsed != 0) return parsed;
    }
  }
  const int32_t rc = StoreLoadPackage(record);
  // A failed package load also discards the descriptor values, so a retry begins with the
  // descriptor. STORE_AGAIN keeps them because the load is still under way.
  if (rc != 0 && rc != STORE_AGAIN) FreeValues(record->descriptorValues);
  return rc;
}

// Abandons a package read in progress but leaves a descriptor read running. The parsed package
// values are left to Wst_DropPackageData.
int32_t StoreDropPackage(WidgetRecord* record) {
  if (record->loadingKind == kLoadingPackage) EndLoading(record, false);
  if (record->package != nullptr) Mem_FreeHandle(record->package);
  record->package = nullptr;
  record->packageSize = 0;
  return 0;
}

// Asks serialise for the size with a null buffer, then calls it again to fill one. A size of 0
// writes empty content, which deletes the ".usr" file. On failure the previous value is restored
// and the new item is not freed here.
int32_t StoreSaveUserData(WidgetRecord* record, void* item) {
  const intptr_t value = reinterpret_cast<intptr_t>(item);
  const int32_t oldPresent = record->userDataPresent;
  const intptr_t oldValue = record->userData;
  const WidgetUserCallbacks& cb = record->userCallbacks;
  const int32_t size = cb.serialise(record->userContext, value, nullptr, 0);
  if (size < 0) return size;
  uint8_t* bytes = size > 0 ? static_cast<uint8_t*>(Mem_Alloc(size)) : nullptr;
  if (size > 0 && bytes == nullptr) return STORE_NO_MEMORY;
  int32_t rc = size > 0 ? cb.serialise(record->userContext, value, bytes, size) : 0;
  if (rc >= 0) {
    record->userData = value;
    record->userDataPresent = 1;
    rc = Wst_WriteStoreFile(record->owner, StoreRecordId(record), STORE_KIND_USER, bytes, size);
  }
  Mem_Free(bytes);
  if (rc < 0) {
    record->userData = oldValue;
    record->userDataPresent = oldPresent;
    return rc;
  }
  // Saving the value the record holds already frees nothing: it is still in use.
  if (oldPresent && oldValue != value) cb.free(record->userContext, oldValue);
  return 0;
}

int32_t StoreLoadUserData(WidgetRecord* record) {
  WidgetStore* store = record->owner;
  const int32_t id = StoreRecordId(record);
  const int32_t size = Wst_WidgetFileSize(store, id, STORE_KIND_USER);
  // A missing file ends here with a mapped error, and the value the record holds is untouched.
  if (size < 0) return Wst_MapStreamError(size);
  // At least one byte is requested, so a null result means lack of memory even for an empty file.
  uint8_t* bytes = static_cast<uint8_t*>(Mem_Alloc(size > 0 ? size : 1));
  if (bytes == nullptr) return STORE_NO_MEMORY;
  int32_t rc;
  // Unlike StepLoad, this runs the chunked read to its end within one call. Another file in
  // transfer gives STORE_BUSY, which ends the loop too.
  do {
    rc = Wst_ReadWidgetFile(store, id, STORE_KIND_USER, bytes, size);
  } while (rc == STORE_AGAIN);
  // The parser gets the value the record holds, so that it can refill it in place.
  intptr_t value = record->userDataPresent ? record->userData : 0;
  if (rc == 0) rc = record->userCallbacks.parse(record->userContext, &value, bytes, size);
  Mem_Free(bytes);
  if (rc != 0) return rc;
  // A value refilled in place comes back unchanged and must not be freed; only a replaced one is.
  if (record->userDataPresent && record->userData != value)
    record->userCallbacks.free(record->userContext, record->userData);
  record->userData = value;
  record->userDataPresent = 1;
  return 0;
}

// An id below 1 is refused, which covers a record made by Wst_NewNodeRecord without a node.
int32_t StoreOpenDataFile(WidgetRecord* record, void* out) {
  const int32_t id = StoreRecordId(record);
  if (id < 1 || out == nullptr) return STORE_BAD_ARGUMENT;
  StoreSettings* settings = nullptr;
  const int32_t rc = Wst_GetSettings(record->owner, &settings);
  if (rc != 0) return rc;
  return Wst_OpenDataFile(settings, id, static_cast<WidgetDataFile**>(out));
}

// Operations for records made by Wst_NewIdRecord and Wst_NewNodeRecord. Only the state word and
// user data can be changed through it; note that hasPendingData loads the user data rather than
// merely testing for it.
const WidgetRecordOps kStoreOps = {
    .release = StoreRelease,
    .setName = [](WidgetRecord*, const char*, int32_t) { return NotSupported(); },
    .setSecondName = [](WidgetRecord*, const char*, int32_t) { return NotSupported(); },
    .setId = [](WidgetRecord*, const char*, int32_t) { return NotSupported(); },
    .setVersion = [](WidgetRecord*, const char*, int32_t) { return NotSupported(); },
    .setStateWord = StoreSetStateWord,
    .setDescriptor = [](WidgetRecord*, const uint8_t*, int32_t) { return NotSupported(); },
    .loadDescriptor = StoreLoadDescriptor,
    .setDescriptorUrl = [](WidgetRecord*, Atom) { return NotSupported(); },
    .setPackage = [](WidgetRecord*, MemHandle, int32_t, int32_t) { return NotSupported(); },
    .loadPackage = StoreLoadPackage,
    .dropPackage = StoreDropPackage,
    .setPackageUrl = [](WidgetRecord*, Atom) { return NotSupported(); },
    .setSigned = [](WidgetRecord*, int32_t) { return NotSupported(); },
    .setExtraText = [](WidgetRecord*, const char*) { return NotSupported(); },
    .checkPackage = [](WidgetRecord*) { return NotSupported(); },
    .packageMessage = [](WidgetRecord*) -> const char* { return nullptr; },
    .checkDescriptor = [](WidgetRecord*) { return NotSupported(); },
    .descriptorMessage = [](WidgetRecord*) -> const char* { return nullptr; },
    .setPendingData = StoreSaveUserData,
    .hasPendingData = StoreLoadUserData,
    .slot61 = StoreRecordId,
    .slot62 = StoreOpenDataFile,
};

// Relies on zeroed memory: the freeing code takes null handles, atoms and ops as absent. The two
// fields set here start at -1 instead.
WidgetRecord* NewRecord() {
  auto* record = static_cast<WidgetRecord*>(Mem_AllocZeroed(sizeof(WidgetRecord)));
  if (record == nullptr) return nullptr;
  record->packageCharset = -1;
  record->signedFlag = -1;
  return record;
}

struct MadRead {
  WidgetRecord* record;
};

int32_t TakeMad(WidgetStore*, void* context, intptr_t, const uint8_t* bytes, int32_t length) {
  return Wst_ReadMad(static_cast<MadRead*>(context)->record, bytes, length);
}

}  // namespace

void Wst_SetConfigHooks(const WidgetConfigHooks* hooks) { g_hooks = hooks; }
const WidgetConfigHooks* Wst_ConfigHooks() { return g_hooks; }

// Has no operations or owner yet. Wst_FreeWidgetRecord accepts that, but Wst_DropPackageData calls
// through ops unchecked.
WidgetRecord* Wst_NewInstallRecord() { return NewRecord(); }

WidgetRecord* Wst_NewIdRecord(WidgetStore* store, int32_t widgetId) {
  WidgetRecord* record = NewRecord();
  if (record == nullptr) return nullptr;
  record->ops = &kStoreOps;
  record->owner = store;
  record->widgetId = widgetId;
  return record;
}

WidgetRecord* Wst_NewNodeRecord(WidgetStore* store, WidgetNode* node) {
  WidgetRecord* record = Wst_NewIdRecord(store, node != nullptr ? node->id : 0);
  if (record != nullptr) record->node = node;
  return record;
}

// The release operation runs while the record is still intact, since it needs the owner and user
// callbacks. The name, id and version texts are not freed here, and the record is not unlinked
// from the store's loaded list.
void Wst_FreeWidgetRecord(WidgetRecord* record) {
  if (record == nullptr) return;
  if (record->ops != nullptr) record->ops->release(record);
  for (Atom* atom : {&record->descriptorUrl, &record->packageUrl, &record->extraText}) {
    if (*atom) Atom_Release(*atom);
    *atom = 0;
  }
  FreeValues(record->descriptorValues);
  FreeValues(record->packageValues);
  Mem_Free(record);
}

void Wst_DropPackageData(WidgetRecord* record) {
  record->ops->dropPackage(record);
  FreeValues(record->packageValues);
}

void Wst_DropDescriptorData(WidgetRecord* record) { FreeValues(record->descriptorValues); }

// The widget must have an index entry, else STORE_ABSENT. The record borrows that entry's texts,
// so the entry must outlive it; *out stays null on any failure.
int32_t Wst_LoadStoreRecord(WidgetStore* store, int32_t widgetId, WidgetNode* node, WidgetRecord** out) {
  *out = nullptr;
  const WidgetIndexEntry* entry = Wst_FindIndexEntry(&store->widgetIndex, widgetId);
  if (entry == nullptr) return STORE_ABSENT;
  WidgetRecord* record = node != nullptr ? Wst_NewNodeRecord(store, node) : Wst_NewIdRecord(store, widgetId);
  if (record == nullptr) return STORE_NO_MEMORY;
  int32_t rc = Wst_SetRecordIdentity(record, entry->serial, entry->name, entry->idText, entry->versionText);
  if (rc == 0) {
    char name[16];
    Wst_WidgetFileName(widgetId, STORE_KIND_MAD, name);
    MadRead read = {record};
    const StoreReadRequest request = {
        .callback = TakeMad,
        .desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = name, .txn = nullptr, .index = nullptr,
                 .selector = 0},
        .context = &read};
    rc = Wst_ReadWholeFile(store, &request, 0);
  }
  if (rc != 0) {
    // The texts are the index entry's: the record lets go of them before it is freed.
    record->name = record->idText = record->versionText = nullptr;
    Wst_FreeWidgetRecord(record);
    return rc;
  }
  *out = record;
  return 0;
}

// No record, or a package size that is not positive, counts as 0 bytes; an installSize hook takes
// precedence over the package size.
int64_t Wst_RecordInstallSize(const WidgetRecord* record) {
  if (record == nullptr) return 0;
  if (g_hooks != nullptr && g_hooks->installSize != nullptr) return g_hooks->installSize(record);
  return record->packageSize > 0 ? record->packageSize : 0;
}
