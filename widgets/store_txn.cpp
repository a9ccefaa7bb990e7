/*
 * Replaces store files in steps that can be completed or undone after an interruption. A two-copy
 * file keeps its content under one of two names; in a transaction its operations go to the current
 * copy in state 1 and to the other copy in state 2. Prepare lists the new copies in the forward
 * journal; commit lists the old ones in the backward journal, drops the forward one and deletes
 * the old copies, while undo deletes the new ones. Wst_RecoverJournals finishes what leftover
 * journals describe, and Wst_RunTransaction puts these steps around a callback and the widget
 * tree.
 */
#include "widgets/store_txn.h"

#include <cstring>

#include "widgets/store_mirror.h"
#include "widgets/store_record_file.h"
#include "widgets/widget_tree.h"

// The head must stay the first member: the operations receive a StoreFile pointer and cast it to
// this type. The object owns current, next and the three names, but not the transaction, whose
// participant list it is linked into. Until resolved is 1, current and next have not both been
// given their names, and Target refuses to use them.
struct TwoCopyFile {
  StoreFile head;
  StoreFile* current;   // the wrapped object
  StoreFile* next;      // a clone of it
  char* name;
  char* currentName;
  char* nextName;
  StoreTxn* txn;
  int32_t selector;
  int32_t resolved;
  TwoCopyFile* nextInTxn;
  TwoCopyFile* prevInTxn;
};

namespace {

// Decides which of the two names holds the content. If only the '1' name exists it is current and
// the '2' name is next; if only '2' exists it is the other way round. With neither, '2' counts as
// current, so a new file is first written under '1'. Both existing is an error, as nothing here
// tells which one is valid.
int32_t Resolve(TwoCopyFile* t) {
  if (t->resolved || t->name == nullptr) return STORE_BAD_STATE;
  char* names[2] = {nullptr, nullptr};
  int32_t rc = Wst_SplitName(t->name, '1', &names[0]);
  if (rc == 0) rc = Wst_SplitName(t->name, '2', &names[1]);
  int32_t present[2] = {0, 0};
  for (int32_t i = 0; i < 2 && rc == 0; i++) {
    // Each name is tried on a fresh clone, so t->current gets no name before the choice is made.
    StoreFile* probe = Wst_CallFileSlot6(t->current, 0);
    if (probe == nullptr) {
      rc = STORE_NO_MEMORY;
      break;
    }
    rc = Wst_CallFileSlot1(probe, names[i]);
    if (rc == 0) {
      int32_t e = Wst_CallFileSlot2(probe);
      if (e < 0) {
        rc = e;
      } else {
        present[i] = e;
      }
    }
    Wst_ReleaseObject(probe);
  }
  if (rc == 0 && present[0] && present[1]) rc = STORE_BOTH_COPIES;
  if (rc == 0) {
    int32_t cur = present[0] ? 0 : 1;
    rc = Wst_CallFileSlot1(t->current, names[cur]);
    if (rc == 0) rc = Wst_CallFileSlot1(t->next, names[1 - cur]);
    if (rc == 0) {
      t->currentName = names[cur];
      t->nextName = names[1 - cur];
      // The names now belong to t; clearing them keeps the frees below from taking them away
      // again.
      names[0] = names[1] = nullptr;
      t->resolved = 1;
    }
  }
  Wst_Free(names[0]);
  Wst_Free(names[1]);
  return rc;
}

// The copy that an operation acts on in the transaction's state, or nullptr (-14).
StoreFile* Target(TwoCopyFile* t) {
  // Without a transaction the current copy is used directly. In one, states 0 and 3 give no copy
  // at all: before begin the names are unresolved, and after the end the update is over.
  if (t->txn == nullptr || t->txn->state == 1) return t->resolved ? t->current : nullptr;
  if (t->txn->state == 2) return t->resolved ? t->next : nullptr;
  return nullptr;
}

// Unlinks the file from its transaction, mending first and last when it stood at an end. The
// journals and deletions walk this list, so a file released before commit takes no part in it.
void Leave(TwoCopyFile* t) {
  StoreTxn* txn = t->txn;
  if (txn == nullptr) return;
  if (t->prevInTxn != nullptr) {
    t->prevInTxn->nextInTxn = t->nextInTxn;
  } else if (txn->first == t) {
    txn->first = t->nextInTxn;
  }
  if (t->nextInTxn != nullptr) {
    t->nextInTxn->prevInTxn = t->prevInTxn;
  } else if (txn->last == t) {
    txn->last = t->prevInTxn;
  }
  t->txn = nullptr;
}

void TwoRelease(StoreFile* file) {
  TwoCopyFile* t = reinterpret_cast<TwoCopyFile*>(file);
  Leave(t);
  Wst_ReleaseObject(t->current);
  Wst_ReleaseObject(t->next);
  Wst_Free(t->name);
  Wst_Free(t->currentName);
  Wst_Free(t->nextName);
}

int32_t TwoSetName(StoreFile* file, const char* name) {
  TwoCopyFile* t = reinterpret_cast<TwoCopyFile*>(file);
  if (name == nullptr || name[0] == 0) return STORE_BAD_ARGUMENT;
  if (t->name != nullptr) return STORE_BAD_STATE;
  t->name = Wst_CopyText(name);
  if (t->name == nullptr) return STORE_NO_MEMORY;
  // In a transaction the copies are looked up later, by Wst_BeginTxn or Wst_PrepareTxn, after they
  // have checked that no journal is left over.
  return t->txn == nullptr ? Resolve(t) : 0;
}

int32_t TwoExists(StoreFile* file) {
  StoreFile* target = Target(reinterpret_cast<TwoCopyFile*>(file));
  return target == nullptr ? STORE_BAD_STATE : Wst_CallFileSlot2(target);
}
int32_t TwoOpen(StoreFile* file, int32_t mode, StoreStream** out) {
  StoreFile* target = Target(reinterpret_cast<TwoCopyFile*>(file));
  return target == nullptr ? STORE_BAD_STATE : Wst_CallFileSlot3(target, mode, out);
}
int32_t TwoSize(StoreFile* file) {
  StoreFile* target = Target(reinterpret_cast<TwoCopyFile*>(file));
  return target == nullptr ? STORE_BAD_STATE : Wst_CallFileSlot4(target);
}
int32_t TwoRemove(StoreFile* file) {
  StoreFile* target = Target(reinterpret_cast<TwoCopyFile*>(file));
  return target == nullptr ? STORE_BAD_STATE : Wst_CallFileSlot5(target);
}

StoreFile* TwoClone(StoreFile* file, intptr_t ignored) {
  TwoCopyFile* t = reinterpret_cast<TwoCopyFile*>(file);
  // Only a file without a name can be cloned. The clone joins the same transaction, so that must
  // still be in state 0, or Wst_NewTwoCopyFile refuses.
  if (t->name != nullptr) return nullptr;
  StoreFile* inner = Wst_CallFileSlot6(t->current, ignored);
  if (inner == nullptr) return nullptr;
  StoreFile* clone = Wst_NewTwoCopyFile(inner, t->txn, t->selector);
  // Ownership passes only on success, so the inner object is still ours to release.
  if (clone == nullptr) Wst_ReleaseObject(inner);
  return clone;
}

const StoreFileOps kTwoCopyOps = {
    .release = TwoRelease,
    .setName = TwoSetName,
    .exists = TwoExists,
    .open = TwoOpen,
    .size = TwoSize,
    .remove = TwoRemove,
    .clone = TwoClone,
};

}  // namespace

StoreFile* Wst_NewTwoCopyFile(StoreFile* wrapped, StoreTxn* txn, int32_t selector) {
  // Joining ends with state 0, because begin and prepare resolve the participants that are in the
  // list at that moment.
  if (wrapped == nullptr || (txn != nullptr && txn->state != 0)) return nullptr;
  StoreFile* next = Wst_CallFileSlot6(wrapped, 0);
  if (next == nullptr) return nullptr;
  TwoCopyFile* t = static_cast<TwoCopyFile*>(Wst_AllocZeroed(sizeof(TwoCopyFile)));
  if (t == nullptr) {
    Wst_ReleaseObject(next);
    return nullptr;
  }
  t->head = {.ops = &kTwoCopyOps, .kind = STORE_FILE_TWOCOPY};
  t->current = wrapped;
  t->next = next;
  t->selector = selector;
  if (txn != nullptr) {
    t->txn = txn;
    t->prevInTxn = txn->last;
    if (txn->last != nullptr) {
      txn->last->nextInTxn = t;
    } else {
      txn->first = t;
    }
    txn->last = t;
  }
  return &t->head;
}

// ---- Transactions --------------------------------------------------------------------------------

StoreTxn* Wst_NewTxn(StoreFile* forward, StoreFile* backward) {
  if (forward == nullptr || backward == nullptr) return nullptr;
  StoreTxn* txn = static_cast<StoreTxn*>(Wst_AllocZeroed(sizeof(StoreTxn)));
  if (txn == nullptr) return nullptr;
  txn->forward = forward;
  txn->backward = backward;
  return txn;
}

StoreTxn* Wst_OpenLockPair(const WidgetStore* store, StoreFile** forward, StoreFile** backward) {
  StoreFile* f = Wst_NewDirFile(store->secondBaseDir, store->namePrefix);
  StoreFile* b = Wst_NewDirFile(store->secondBaseDir, store->namePrefix);
  StoreTxn* txn = nullptr;
  if (f != nullptr && b != nullptr && Wst_CallFileSlot1(f, "clcf.lck") == 0 && Wst_CallFileSlot1(b, "clcb.lck") == 0)
    txn = Wst_NewTxn(f, b);
  if (txn == nullptr) {
    Wst_ReleaseObject(f);
    Wst_ReleaseObject(b);
    return nullptr;
  }
  txn->folders[0] = store->secondBaseDir;
  txn->folders[1] = store->firstBaseDir;
  *forward = f;
  *backward = b;
  return txn;
}

void Wst_FreeTxn(StoreTxn* txn) {
  if (txn == nullptr) return;
  // Participants that outlive the transaction no longer refer to it.
  for (TwoCopyFile* t = txn->first; t != nullptr;) {
    TwoCopyFile* next = t->nextInTxn;
    t->txn = nullptr;
    t->nextInTxn = t->prevInTxn = nullptr;
    t = next;
  }
  Wst_Free(txn);
}

namespace {

// Makes the entries of the store's folders durable: the journal order holds only for what is on
// the disk. 0 or -18.
int32_t SyncFolders(const StoreTxn* txn) {
  int32_t rc = 0;
  for (int32_t i = 0; i < 2; i++) {
    const char* folder = txn->folders[i];
    // When both base directories are the same folder it is synced once. A failure does not stop
    // the loop, so the other folder still gets its turn.
    if (folder == nullptr || (i == 1 && txn->folders[0] != nullptr && strcmp(folder, txn->folders[0]) == 0)) continue;
    if (Wst_PortOps()->syncFolder(folder) != 0) rc = STORE_WRITE_FAILED;
  }
  return rc;
}

int32_t LocksAbsent(StoreTxn* txn) {
  // A leftover journal belongs to an earlier update whose recovery has not finished, and this
  // update would write over it. A failed check counts the same as a journal that is there.
  if (Wst_CallFileSlot2(txn->forward) != 0 || Wst_CallFileSlot2(txn->backward) != 0) return STORE_BAD_STATE;
  return 0;
}

int32_t ResolveAll(StoreTxn* txn) {
  for (TwoCopyFile* t = txn->first; t != nullptr; t = t->nextInTxn) {
    int32_t rc = Resolve(t);
    if (rc < 0) return rc;
  }
  return 0;
}

// The forward journal lists the next copies, the backward one the current copies. The selector
// goes along as the record's number, from which recovery picks the base directory.
int32_t WriteJournal(StoreTxn* txn, StoreFile* file, bool nextCopies) {
  StoreRecordList list = {};
  int32_t rc = 0;
  for (TwoCopyFile* t = txn->first; t != nullptr && rc == 0; t = t->nextInTxn) {
    const char* name = nextCopies ? t->nextName : t->currentName;
    rc = Wst_AppendRecord(&list, 0, name, static_cast<int32_t>(strlen(name)), static_cast<uint32_t>(t->selector));
  }
  if (rc == 0) rc = Wst_WriteRecordFile(file, &list);
  Wst_FreeRecordList(&list);
  return rc;
}

int32_t RemoveCopies(StoreTxn* txn, bool nextCopies) {
  for (TwoCopyFile* t = txn->first; t != nullptr; t = t->nextInTxn) {
    int32_t rc = Wst_CallFileSlot5(nextCopies ? t->next : t->current);
    // A missing copy is fine: a new file has no old copy, and a participant that was not written
    // has no new one.
    if (rc < 0 && rc != STORE_ABSENT) return STORE_REMOVE_FAILED;
  }
  return 0;
}

}  // namespace

int32_t Wst_BeginTxn(StoreTxn* txn) {
  if (txn->state != 0) return STORE_BAD_STATE;
  int32_t rc = LocksAbsent(txn);
  if (rc == 0) rc = ResolveAll(txn);
  if (rc == 0) txn->state = 1;
  return rc;
}

int32_t Wst_PrepareTxn(StoreTxn* txn) {
  if (txn->state != 0 && txn->state != 1) return STORE_BAD_STATE;
  int32_t rc = LocksAbsent(txn);
  // From state 1 the participants are resolved already, and Resolve would refuse them a second
  // time.
  if (rc == 0 && txn->state == 0) rc = ResolveAll(txn);
  if (rc < 0) return rc;
  rc = WriteJournal(txn, txn->forward, true);
  if (rc < 0) {
    // Nothing new has been written yet: a journal cut short only stands in the way.
    Wst_CallFileSlot5(txn->forward);
    return rc;
  }
  // The list of new copies must be on the disk before the first of them is written, or an
  // interruption could leave copies that no journal names.
  rc = SyncFolders(txn);
  if (rc < 0) return rc;
  // From here on Target hands out the next copies, so writes no longer touch the current content.
  txn->state = 2;
  return 0;
}

int32_t Wst_CommitTxn(StoreTxn* txn) {
  if (txn->state != 2) return STORE_BAD_STATE;
  // The new copies must be on the disk before the backward journal says they are the content.
  int32_t rc = SyncFolders(txn);
  if (rc == 0) rc = WriteJournal(txn, txn->backward, false);
  if (rc == 0) rc = SyncFolders(txn);
  if (rc < 0) return rc;
  // This is the turning point: with the forward journal gone, undo refuses and the new copies
  // stay.
  if (Wst_CallFileSlot5(txn->forward) != 0) return STORE_REMOVE_FAILED;
  rc = RemoveCopies(txn, false);
  if (rc < 0) return rc;
  // The backward journal may go only once the other removals are durable. If a forward journal
  // came back without it, recovery would delete the new copies.
  if (SyncFolders(txn) != 0) return STORE_WRITE_FAILED;
  if (Wst_CallFileSlot5(txn->backward) != 0) return STORE_REMOVE_FAILED;
  txn->state = 3;
  return 0;
}

int32_t Wst_UndoPreparedTxn(StoreTxn* txn) {
  if (txn->state != 2) return STORE_BAD_STATE;
  int32_t e = Wst_CallFileSlot2(txn->forward);
  if (e < 0) return e;
  // Without the forward journal, commit has passed its turning point and the old copies may be
  // gone, so the new ones must not be deleted.
  if (e == 0) return STORE_ABSENT;
  e = Wst_CallFileSlot2(txn->backward);
  if (e < 0) return e;
  if (e == 1) {
    int32_t rc = Wst_CallFileSlot5(txn->backward);
    if (rc < 0) return rc;
    // The backward journal must be gone for good before the copies it would keep are deleted.
    if (SyncFolders(txn) != 0) return STORE_WRITE_FAILED;
  }
  int32_t rc = RemoveCopies(txn, true);
  if (rc < 0) return rc;
  // Removed after the copies, because it is the list by which recovery finds those that are left.
  rc = Wst_CallFileSlot5(txn->forward);
  if (rc < 0) return rc;
  txn->state = 3;
  return 0;
}

// ---- Recovery ------------------------------------------------------------------------------------

int32_t Wst_DeleteStoreFile(WidgetStore* store, int32_t selector, const char* name) {
  StoreFile* file = Wst_NewDirFile(selector == 1 ? store->secondBaseDir : store->firstBaseDir, store->namePrefix);
  if (file == nullptr) return STORE_NO_MEMORY;
  int32_t rc = Wst_CallFileSlot1(file, name);
  if (rc == 0) rc = Wst_CallFileSlot5(file);
  Wst_ReleaseObject(file);
  return rc;
}

namespace {

// A journal names copies in the store's folders only: a name that could reach another folder was
// not written by the store, and such a journal is taken as damaged.
bool SafeName(const char* name) {
  // For example, "sub/a" and "c:a" are refused for their separators and ".." by the comparison.
  if (name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  return strpbrk(name, "/\\|:") == nullptr;
}

// Reads a journal: 0 with its records, -14 when it is damaged (and must not be applied), or an error.
int32_t ReadJournal(StoreFile* file, StoreRecordList* list) {
  int32_t rc = Wst_ReadRecordFile(file, list);
  if (rc < 0) return rc;
  for (StoreRecord* r = list->first; r != nullptr; r = r->next)
    if (!r->tagI && !SafeName(r->text)) return STORE_BAD_STATE;
  return 0;
}

int32_t Apply(const StoreRecordList* list, StoreDeleteOp remove, WidgetStore* store) {
  for (StoreRecord* r = list->first; r != nullptr; r = r->next) {
    if (r->tagI) return STORE_BAD_ARGUMENT;
    // A number other than 1 counts as 0, the first base directory. Files that are already absent
    // are passed over, so a recovery that was itself interrupted can run again.
    int32_t rc = remove(store, r->number == 1 ? 1 : 0, r->text);
    if (rc < 0 && rc != STORE_ABSENT) return rc;
  }
  return 0;
}

int32_t RemoveIfPresent(StoreFile* file) {
  int32_t rc = Wst_CallFileSlot5(file);
  return rc == STORE_ABSENT ? 0 : rc;
}

}  // namespace

// A readable backward journal means the new copies are complete: the old ones are deleted and the
// update stands. With only a forward journal, or with a damaged backward one beside it, the new
// copies are deleted and the old content stays. Journals are removed after their deletions, and an
// error before that leaves them for the next run.
int32_t Wst_RecoverJournals(StoreTxn* txn, StoreDeleteOp remove, WidgetStore* store) {
  int32_t hasBackward = Wst_CallFileSlot2(txn->backward);
  if (hasBackward < 0) return hasBackward;
  int32_t hasForward = Wst_CallFileSlot2(txn->forward);
  if (hasForward < 0) return hasForward;
  // A transaction made by Wst_NewTxn alone has no folders, and SyncFolders would then sync
  // nothing.
  if (txn->folders[0] == nullptr && store != nullptr) {
    txn->folders[0] = store->secondBaseDir;
    txn->folders[1] = store->firstBaseDir;
  }
  bool backwardApplied = false;
  if (hasBackward == 1) {
    StoreRecordList list = {};
    int32_t rc = ReadJournal(txn->backward, &list);
    if (rc == 0) {
      rc = Apply(&list, remove, store);
      backwardApplied = rc == 0;
    } else if (rc == STORE_BAD_STATE) {
      // A damaged backward journal was cut short while being written, when the old copies were all
      // still there. It is dropped unapplied, and the forward journal decides.
      rc = 0;
    }
    Wst_FreeRecordList(&list);
    if (rc < 0) return rc;
    if (backwardApplied && hasForward == 1) {
      // The forward journal goes before the backward one: left alone, it would delete the new
      // copies once the old ones are gone.
      rc = RemoveIfPresent(txn->forward);
      if (rc < 0) return rc;
      hasForward = 0;
    }
    if (SyncFolders(txn) != 0) return STORE_WRITE_FAILED;
    rc = RemoveIfPresent(txn->backward);
    if (rc < 0) return rc;
  }
  if (hasForward == 1) {
    StoreRecordList list = {};
    int32_t rc = 0;
    if (!backwardApplied) {
      rc = ReadJournal(txn->forward, &list);
      if (rc == 0) {
        rc = Apply(&list, remove, store);
      } else if (rc == STORE_BAD_STATE) {
        // A damaged forward journal dates from before the first new copy was written, so there is
        // nothing to delete but the journal.
        rc = 0;
      }
    }
    Wst_FreeRecordList(&list);
    if (rc < 0) return rc;
    if (SyncFolders(txn) != 0) return STORE_WRITE_FAILED;
    rc = RemoveIfPresent(txn->forward);
    if (rc < 0) return rc;
  }
  return 0;
}

// ---- Running an update ---------------------------------------------------------------------------

int32_t Wst_RunTransaction(WidgetStore* store, const StoreTxnRequest* request) {
  StoreFile* forward = nullptr;
  StoreFile* backward = nullptr;
  StoreTxn* txn = Wst_OpenLockPair(store, &forward, &backward);
  if (txn == nullptr) return STORE_NO_MEMORY;
  WidgetTree* tree = store->tree;
  // The tree edit starts while the transaction is new, the only state in which two-copy files can
  // join.
  int32_t rc = tree != nullptr ? Wst_BeginTreeEdit(tree, txn) : 0;
  if (rc < 0) {
    rc = Wst_MapStreamError(rc);
  } else {
    store->transaction = txn;
    rc = request->callback(store, request->context);
    store->transaction = nullptr;
    if (rc < 0) {
      // A callback that prepared and then failed leaves new copies behind: they are undone.
      if (txn->state == 2) Wst_UndoPreparedTxn(txn);
      if (tree != nullptr) Wst_AbortTreeEdit(tree);
    } else {
      // A callback that wrote files has prepared the transaction already.
      if (txn->state < 2) rc = Wst_PrepareTxn(txn);
      if (rc < 0) {
        rc = Wst_MapStreamError(rc);
        if (tree != nullptr) Wst_AbortTreeEdit(tree);
      } else {
        if (tree != nullptr) {
          // The tree is saved in state 2, so what it writes through two-copy files of this
          // transaction goes to the new copies and is committed with the callback's files.
          do {
            rc = Wst_SaveTree(tree);
          } while (rc == STORE_AGAIN);
        }
        if (rc == 0) rc = Wst_CommitTxn(txn);
        if (rc < 0) {
          rc = Wst_MapStreamError(rc);
          // Commit leaves state 2 in place when it fails, so undo can run. If the forward journal
          // is gone already, undo changes nothing and the backward journal stays for recovery.
          Wst_UndoPreparedTxn(txn);
          if (tree != nullptr) Wst_AbortTreeEdit(tree);
        } else if (tree != nullptr) {
          Wst_CommitTreeEdit(tree);
        }
      }
    }
  }
  // Freed before the lock files, which it refers to. Participants still held by the callback's
  // context are detached here and may be released later.
  Wst_FreeTxn(txn);
  Wst_ReleaseObject(forward);
  Wst_ReleaseObject(backward);
  return rc;
}

// Codes outside -57 to -36 pass unchanged, and so do the results, which all lie above -36: mapping
// twice does no harm. Several codes share a result, for example -57, -52, -51 and -43 all give
// -15, so the way back is not unique.
int32_t Wst_MapToDownloadError(int32_t code) {
  if (code < -57 || code > -36) return code;
  switch (code) {
    case -57: return -15;
    case -54: return -23;
    case -53: return -6;
    case -52:
    case -51: return -15;
    case -50: return -22;
    case -49: return -24;
    case -48: return -17;
    case -47: return -19;
    case -46: return -18;
    case -45: return -21;
    case -44: return -20;
    case -43: return -15;
    case -42:
    case -41:
    case -40:
    case -39: return -1;
    case -38:
    case -37: return -16;
    case -36: return -14;
    default: return code;  // -56 and -55
  }
}
