// Two-copy files, store transactions with their journals "clcf.lck" and "clcb.lck", and recovery
// from an interrupted update.
#pragma once

#include <cstdint>

#include "widgets/store_file.h"

struct TwoCopyFile;

struct StoreTxn {
  int32_t state;             // 0 new, 1 begun, 2 prepared, 3 finished
  StoreFile* forward;        // "clcf.lck"
  StoreFile* backward;       // "clcb.lck"
  TwoCopyFile* first;        // participants in the order they joined
  TwoCopyFile* last;
  // Folders whose entries the journal order depends on (the store's base directories).
  const char* folders[2];
};

// A two-copy file over the wrapped object (which it owns on success); nullptr when the object is
// missing, memory runs out or the transaction is past state 0.
StoreFile* Wst_NewTwoCopyFile(StoreFile* wrapped, StoreTxn* txn, int32_t selector);

StoreTxn* Wst_NewTxn(StoreFile* forward, StoreFile* backward);
// The two lock files of the store and a transaction over them; nullptr (nothing left) on failure.
StoreTxn* Wst_OpenLockPair(const WidgetStore* store, StoreFile** forward, StoreFile** backward);
int32_t Wst_BeginTxn(StoreTxn* txn);
int32_t Wst_PrepareTxn(StoreTxn* txn);
int32_t Wst_CommitTxn(StoreTxn* txn);
int32_t Wst_UndoPreparedTxn(StoreTxn* txn);
void Wst_FreeTxn(StoreTxn* txn);

// Removes a file named by a journal record: behind the store prefix, in the second base directory
// for selector 1, else the first. 0, -5 when absent, or an error.
typedef int32_t (*StoreDeleteOp)(WidgetStore* store, int32_t selector, const char* name);
// The delete operation of the store's own files.
int32_t Wst_DeleteStoreFile(WidgetStore* store, int32_t selector, const char* name);
int32_t Wst_RecoverJournals(StoreTxn* txn, StoreDeleteOp remove, WidgetStore* store);

// Runs the callback as one update of the store together with the widget tree. While it runs, the
// transaction is the store's current transaction: a callback that writes files opens them in it,
// begins it when it must read first, and prepares it before it writes.
typedef int32_t (*StoreTxnCallback)(WidgetStore* store, void* context);
struct StoreTxnRequest {
  StoreTxnCallback callback;
  void* context;
};
int32_t Wst_RunTransaction(WidgetStore* store, const StoreTxnRequest* request);

int32_t Wst_MapToDownloadError(int32_t code);
