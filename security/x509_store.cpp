/*
 * Joins several backing stores, one per slot, into a single certificate store that can be
 * searched, changed and walked for issuer chains. The table of operations is filled first, a store
 * reference is tied to it, and X509_LockStore then opens the slots and keeps their contexts for
 * the calls that follow. Searches go through X509_ForEachMatch, which visits the slots in number
 * order, so a lower slot wins when only the first match is taken. An object is named by its slot
 * and id, and each one fetched has to be released again.
 */
#include "security/x509_store.h"

#include <cstring>

#include "security/cert_list.h"
#include "security/cert_record.h"
#include "security/rsa.h"

namespace {

// Compares length with what is left after offset, because offset + length could overflow. With
// derLength 100 and offset 10, a length of 90 fits and 91 does not. An offset of -1, which marks
// an absent field, fails too.
bool SpanInside(const X509Object* o, int32_t offset, int32_t length) {
  return o->der != nullptr && offset >= 0 && length > 0 && offset <= o->derLength && length <= o->derLength - offset;
}

// A name that is absent on either side equals nothing, not even another absent name.
bool NameEquals(const X509Object* o, int32_t offset, int32_t length, const uint8_t* name, int32_t nameLength) {
  if (!SpanInside(o, offset, length) || name == nullptr) return false;
  NameWalk walk = {};
  walk.name = o->der + offset;
  walk.nameLength = length;
  return Cert_NamesEqual(&walk, name, nameLength) != 0;
}

// Which slot of the store a backing-store context belongs to.
int32_t SlotOf(const X509Store* store, const X509StoreOps* ops, void* context) {
  for (int32_t i = 0; i < X509_STORE_SLOTS; i++) {
    // The same operations may be registered in two slots, and then only the context tells them
    // apart.
    if (store->table->slots[i] == ops && store->contexts[i] == context) return i;
  }
  return -1;
}

// Carries the place of the match out of the walk; slot and id start at -1, which stays when
// nothing matches.
struct FirstMatch {
  X509Store* store;
  int32_t slot;
  int32_t id;
};

// Returning 1 stops the walk, and X509_ForEachMatch then reports 0, which callers read as found.
int32_t TakeFirst(const X509StoreOps* ops, void* context, int32_t id, void* callbackContext) {
  auto* first = static_cast<FirstMatch*>(callbackContext);
  first->slot = SlotOf(first->store, ops, context);
  first->id = id;
  return 1;
}

}  // namespace

int32_t X509_MatchQuery(const X509Query* query, const X509Object* o) {
  // The limit of 30 keeps the shift below within the bits under the sign bit of the mask.
  if (query == nullptr || o == nullptr || o->type < 0 || o->type > 30) return 0;
  // The type number is a bit position: type 2 passes with mask 4, since 4 >> 2 is 1, and fails
  // with mask 3.
  if (!((query->classMask >> o->type) & 1)) return 0;
  switch (query->kind) {
    case X509_MATCH_ANY:
      return 1;
    case X509_MATCH_LABEL: {
      const char* key = static_cast<const char*>(query->key);
      if (key == nullptr || o->label == nullptr || o->labelLength < 1) return 0;
      // The object's label is taken by its length and need not end in a zero byte, so the lengths
      // are compared before the bytes.
      return strlen(key) == static_cast<size_t>(o->labelLength) &&
             memcmp(key, o->label, static_cast<size_t>(o->labelLength)) == 0;
    }
    case X509_MATCH_ISSUER:
      return NameEquals(o, o->issuerOffset, o->issuerLength, static_cast<const uint8_t*>(query->key), query->keyLength);
    case X509_MATCH_SUBJECT:
      return NameEquals(o, o->subjectOffset, o->subjectLength, static_cast<const uint8_t*>(query->key),
                        query->keyLength);
    case X509_MATCH_CERT: {
      const auto* r = static_cast<const CertRecord*>(query->key);
      // A certificate is identified by serial number and issuer together, not by its bytes. The
      // serial lengths are compared first, so memcmp stays inside both buffers.
      if (r == nullptr || !SpanInside(o, o->serialOffset, o->serialLength) || o->serialLength != r->serialLength ||
          memcmp(o->der + o->serialOffset, r->serial, static_cast<size_t>(r->serialLength)) != 0) {
        return 0;
      }
      return NameEquals(o, o->issuerOffset, o->issuerLength, r->issuer.name, r->issuer.nameLength);
    }
    case X509_MATCH_CRL: {
      const auto* crl = static_cast<const CrlRecord*>(query->key);
      // Only the issuer counts, so two CRLs of one issuer match each other whatever their dates.
      // This is what lets a newer list replace an older one.
      return crl != nullptr && NameEquals(o, o->issuerOffset, o->issuerLength, crl->issuer.name, crl->issuer.nameLength);
    }
    case X509_MATCH_DER:
    case X509_MATCH_DER_ALT:
      return query->key != nullptr && o->der != nullptr && o->derLength == query->keyLength &&
             memcmp(o->der, query->key, static_cast<size_t>(query->keyLength)) == 0;
    default:
      return 0;
  }
}

int32_t X509_SetStoreOps(X509StoreTable* table, int32_t slot, const X509StoreOps* ops) {
  if (table == nullptr || slot < 0 || slot >= X509_STORE_SLOTS || ops == nullptr) return -1;
  // Checked once here, so the other functions call through a filled slot without testing each
  // pointer. The table keeps the pointer itself, so ops must outlive it.
  if (!ops->open || !ops->close || !ops->add || !ops->remove || !ops->iterBegin || !ops->iterNext || !ops->iterEnd ||
      !ops->get || !ops->release || !ops->update) {
    return -1;
  }
  table->slots[slot] = ops;
  return 0;
}

void X509_ClearStoreSlots(X509StoreTable* table) {
  // Null marks an empty slot, which the walks pass over. Clearing has to come before the first
  // X509_SetStoreOps, or it would wipe what that registered.
  for (auto& slot : table->slots) slot = nullptr;
}

// Leaves the store closed with no contexts. The table is referenced, not copied, so it must
// outlive the store.
void X509_InitStoreRef(X509Store* store, X509StoreTable* table) {
  *store = X509Store{};
  store->table = table;
}

// Opens the filled slots in order, all or none. The open flag is set only after the last one
// succeeds, so a failed lock leaves the store closed and returns that slot's error.
int32_t X509_LockStore(X509Store* store, int32_t mode) {
  if (store->flags & X509_STORE_OPEN) return -1;
  for (int32_t i = 0; i < X509_STORE_SLOTS; i++) {
    const X509StoreOps* ops = store->table->slots[i];
    if (ops == nullptr) continue;
    int32_t r = ops->open(ops, mode, &store->contexts[i]);
    if (r != 0) {
      // Only the slots before the failing one were opened. If slot 2 fails, slot 1 and then slot 0
      // are closed, and slot 2 is not.
      for (int32_t j = i - 1; j >= 0; j--) {
        if (store->table->slots[j] != nullptr) store->table->slots[j]->close(store->table->slots[j], store->contexts[j]);
        store->contexts[j] = nullptr;
      }
      store->contexts[i] = nullptr;
      return r;
    }
  }
  store->flags |= X509_STORE_OPEN;
  return 0;
}

// Does nothing on a store that is not open, so a repeated call closes no slot twice. The table
// must be the same as at the lock, because the slots are read from it again here.
void X509_UnlockStore(X509Store* store) {
  if (!(store->flags & X509_STORE_OPEN)) return;
  for (int32_t i = 0; i < X509_STORE_SLOTS; i++) {
    const X509StoreOps* ops = store->table->slots[i];
    if (ops != nullptr) ops->close(ops, store->contexts[i]);
    store->contexts[i] = nullptr;
  }
  store->flags &= ~X509_STORE_OPEN;
}

// Gives 0 when the callback stopped the walk, X509_ERR_SLOT_FREE when all slots were gone through,
// and any other code when a slot failed, in which case later slots are not visited.
int32_t X509_ForEachMatch(X509Store* store, const X509Query* query) {
  for (int32_t i = 0; i < X509_STORE_SLOTS; i++) {
    const X509StoreOps* ops = store->table->slots[i];
    if (ops == nullptr) continue;
    void* context = store->contexts[i];
    void* iterator = nullptr;
    int32_t r = ops->iterBegin(ops, context, &iterator);
    if (r != 0) return r;
    int32_t id;
    while ((r = ops->iterNext(ops, context, iterator, query, &id)) == 0) {
      if (query->callback != nullptr && query->callback(ops, context, id, query->callbackContext) != 0) {
        // The iterator is ended on this early way out as well, so each successful iterBegin has
        // its iterEnd.
        ops->iterEnd(ops, context, iterator);
        return 0;
      }
    }
    ops->iterEnd(ops, context, iterator);
    // X509_ERR_SLOT_FREE only says that this slot has no more matches, so the walk moves on to the
    // next.
    if (r != X509_ERR_SLOT_FREE) return r;
  }
  return X509_ERR_SLOT_FREE;
}

int32_t X509_FindFirstMatch(X509Store* store, const X509Query* query, int32_t* slot, int32_t* id) {
  FirstMatch first = {store, -1, -1};
  // Works on a copy, so the caller's query keeps its own callback.
  X509Query q = *query;
  q.callback = TakeFirst;
  q.callbackContext = &first;
  int32_t r = X509_ForEachMatch(store, &q);
  *slot = first.slot;
  *id = first.id;
  return r;
}

// X509_FindFirstMatch leaves the open check to its caller; this entry makes it and gives -1 on a
// closed store.
int32_t X509_FindInStore(X509Store* store, const X509Query* query, int32_t* slot, int32_t* id) {
  if (!(store->flags & X509_STORE_OPEN)) return -1;
  return X509_FindFirstMatch(store, query, slot, id);
}

// Folds a null or closed store, a slot number out of range and an empty slot into one null answer,
// so callers need a single test.
static const X509StoreOps* OpsOf(X509Store* store, int32_t slot) {
  if (store == nullptr || !(store->flags & X509_STORE_OPEN) || slot < 0 || slot >= X509_STORE_SLOTS) return nullptr;
  return store->table->slots[slot];
}

// On success the caller must hand the object back through X509_ReleaseObject with the same slot
// and id.
int32_t X509_GetObject(X509Store* store, int32_t slot, int32_t id, X509Object* object) {
  const X509StoreOps* ops = OpsOf(store, slot);
  return ops != nullptr ? ops->get(ops, store->contexts[slot], id, object) : -1;
}

int32_t X509_ReleaseObject(X509Store* store, int32_t slot, int32_t id, X509Object* object) {
  const X509StoreOps* ops = OpsOf(store, slot);
  if (ops == nullptr) return -1;
  ops->release(ops, store->contexts[slot], id, object);
  return 0;
}

int32_t X509_RemoveObject(X509Store* store, int32_t slot, int32_t id) {
  const X509StoreOps* ops = OpsOf(store, slot);
  return ops != nullptr ? ops->remove(ops, store->contexts[slot], id) : -1;
}

// Fills the object from the spec and looks for one already stored. The result is 0 whether or not
// one is found; *slot tells them apart, being -1 when there is none. The object borrows the label,
// DER and key pointers of the spec, so these must stay alive while it is used.
int32_t X509_PrepareObject(X509Store* store, const X509ObjectSpec* spec, int32_t, X509Object* object, int32_t* slot,
                           int32_t* id) {
  *slot = -1;
  *id = -1;
  *object = X509Object{};
  object->trustFlags = spec->trustFlags;
  object->type = spec->type;
  object->slot = spec->slot;
  if (spec->label != nullptr) {
    object->label = spec->label;
    object->labelLength = static_cast<int32_t>(strlen(spec->label));
    // An empty label is treated as no label at all.
    if (object->labelLength == 0) object->label = nullptr;
  }
  object->der = spec->der;
  object->derLength = spec->derLength;
  X509Query query = {};
  int32_t r;
  if (spec->type >= X509_TYPE_ROOT && spec->type <= X509_TYPE_OWN) {
    CertRecord* record = Cert_NewRecord(0);
    if (record == nullptr) return X509_ERR_NO_MEMORY;
    if (Cert_ParseDer(record, spec->der, spec->derLength) != 0) {
      Cert_FreeRecord(record);
      return X509_ERR_UNPARSABLE;
    }
    // The parsed record points into spec->der, so subtracting gives positions that still hold for
    // a copy of the bytes and after the record is freed.
    object->serialOffset = static_cast<int32_t>(record->serial - spec->der);
    object->serialLength = record->serialLength;
    object->issuerOffset = static_cast<int32_t>(record->issuer.name - spec->der);
    object->issuerLength = record->issuer.nameLength;
    object->subjectOffset = static_cast<int32_t>(record->subject.name - spec->der);
    object->subjectLength = record->subject.nameLength;
    if (spec->privateKey != nullptr && spec->privateKeyLength >= 1) {
      // Only this flag makes the key pass the RSA parser. The parsed form is just a check; the
      // object gets the original bytes either way.
      if (spec->trustFlags & X509_TRUST_OWN_KEY) {
        RsaKey key;
        Rsa_InitKey(&key, RSA_KEY_INIT);
        if (!Rsa_ParsePrivateKey(&key, spec->privateKey, spec->privateKeyLength)) {
          Cert_FreeRecord(record);
          return X509_ERR_BAD;
        }
      }
      object->privateKey = spec->privateKey;
      object->privateKeyLength = spec->privateKeyLength;
    }
    // Searches all certificate types in all slots, so the same certificate stored elsewhere or as
    // another type counts as a duplicate. The query borrows the record, which is therefore freed
    // afterwards.
    query = {.classMask = X509_CLASS_CERTS, .kind = X509_MATCH_CERT, .key = record};
    r = X509_FindFirstMatch(store, &query, slot, id);
    Cert_FreeRecord(record);
  } else if (spec->type == X509_TYPE_CRL) {
    CrlRecord* crl = Crl_NewRecord();
    if (crl == nullptr) return X509_ERR_NO_MEMORY;
    if (Crl_ParseRecord(crl, spec->der, spec->derLength) != 0) {
      Crl_FreeRecord(crl);
      return X509_ERR_UNPARSABLE;
    }
    // A CRL has neither field, and -1 makes SpanInside refuse them, so subject and certificate
    // queries cannot match it.
    object->serialOffset = -1;
    object->subjectOffset = -1;
    object->issuerOffset = static_cast<int32_t>(crl->issuer.name - spec->der);
    object->issuerLength = crl->issuer.nameLength;
    query = {.classMask = X509_CLASS_CRLS, .kind = X509_MATCH_CRL, .key = crl};
    r = X509_FindFirstMatch(store, &query, slot, id);
    Crl_FreeRecord(crl);
  } else {
    return X509_ERR_BAD;
  }
  // For a new object, finding nothing is the normal case, so it becomes success.
  if (r == X509_ERR_SLOT_FREE) {
    *slot = -1;
    *id = -1;
    return 0;
  }
  return r;
}

// Stores an object, or with replace updates or moves the one already there. If rootS is in slot 0
// and is put into slot 1 with replace, it is added to slot 1, removed from slot 0, and *oldSlot is
// 0.
int32_t X509_PutObject(X509Store* store, const X509ObjectSpec* spec, int32_t replace, int32_t* id, int32_t* oldSlot,
                       int32_t* oldId) {
  *oldSlot = -1;
  *oldId = -1;
  if (!(store->flags & X509_STORE_OPEN) || spec == nullptr) return X509_ERR_BAD;
  const X509StoreOps* ops = OpsOf(store, spec->slot);
  if (ops == nullptr) return X509_ERR_BAD;
  X509Object object;
  int32_t foundSlot, foundId;
  int32_t r = X509_PrepareObject(store, spec, replace, &object, &foundSlot, &foundId);
  if (r != 0) return r;
  void* context = store->contexts[spec->slot];
  if (foundSlot >= 0) {
    if (!replace) return X509_ERR_EXISTS;
    *oldSlot = foundSlot;
    *oldId = foundId;
    if (foundSlot == spec->slot) {
      // Within one slot the object keeps its id, so list entries that name it by slot and id still
      // lead to it.
      r = ops->update(ops, context, foundId, &object, X509_UPDATE_ALL);
      if (r == 0) *id = foundId;
      return r;
    }
    r = ops->add(ops, context, &object, id);
    // The old copy goes only after the add has worked, so a failed add leaves the store as it was.
    if (r == 0) X509_RemoveObject(store, foundSlot, foundId);
    return r;
  }
  return ops->add(ops, context, &object, id);
}

namespace {

// failed is needed because X509_ForEachMatch returns 0 for any stopped walk and cannot say that
// the callback stopped on an error.
struct ListWalk {
  X509Store* store;
  MemHandle list;
  int32_t byReference;
  int32_t failed;
};

int32_t AddToList(const X509StoreOps* ops, void* context, int32_t id, void* callbackContext) {
  auto* walk = static_cast<ListWalk*>(callbackContext);
  X509Object o;
  int32_t r = ops->get(ops, context, id, &o);
  // An object that is gone by the time it is fetched is left out, and the walk goes on.
  if (r == X509_ERR_SLOT_FREE) return 0;
  if (r != 0) {
    walk->failed = 1;
    return 1;
  }
  const int32_t slot = SlotOf(walk->store, ops, context);
  int32_t added;
  if (walk->byReference) {
    CertListEntry e = {};
    e.flags = (o.type & CERT_ENTRY_TYPE_MASK) | CERT_ENTRY_FROM_STORE;
    e.storeSlot = slot;
    e.objectId = id;
    added = Cert_AddEntry(walk->list, &e);
  } else {
    added = Cert_AddDer(walk->list, o.der, o.derLength, (o.type & CERT_ENTRY_TYPE_MASK) | CERT_ENTRY_FROM_STORE);
  }
  // Released only now, since Cert_AddDer reads o.der; the failure test waits until after it so
  // that both outcomes release the object.
  ops->release(ops, context, id, &o);
  if (added < 0) {
    walk->failed = 1;
    return 1;
  }
  return 0;
}

}  // namespace

int32_t X509_GetStoreList(X509Store* store, int32_t classMask, int32_t byReference, MemHandle* list) {
  *list = nullptr;
  if (!(store->flags & X509_STORE_OPEN)) return X509_ERR_BAD;
  MemHandle made = Cert_CreateList(CERT_LIST_TRUST);
  if (made == nullptr) return X509_ERR_NO_MEMORY;
  ListWalk walk = {store, made, byReference, 0};
  X509Query query = {.classMask = classMask, .kind = X509_MATCH_ANY, .callback = AddToList, .callbackContext = &walk};
  int32_t r = X509_ForEachMatch(store, &query);
  // A complete walk ends in X509_ERR_SLOT_FREE, so that is the good case here. On any failure the
  // partly filled list is destroyed and the caller gets null.
  if (walk.failed || (r != 0 && r != X509_ERR_SLOT_FREE)) {
    Cert_DestroyList(made);
    return X509_ERR_NO_MEMORY;
  }
  // Entries by reference hold only a slot and an id, so the list needs the store to reach the
  // certificates.
  if (byReference) Cert_SetListStore(made, store);
  *list = made;
  return 0;
}

// Adds the starting object, then searches for a CA whose subject is its issuer, and repeats from
// there. A root, an absent issuer name, an issuer that is not stored or a repeated object ends the
// chain normally, so success does not mean that a root was reached.
int32_t X509_BuildChainFromStore(X509Store* store, int32_t kind, int32_t usage, int32_t slot, int32_t id,
                                 int32_t byReference, MemHandle* list) {
  *list = nullptr;
  MemHandle chain = Cert_CreateList(kind);
  if (chain == nullptr) return X509_ERR_NO_MEMORY;
  if (byReference) Cert_SetListStore(chain, store);
  X509Object o;
  int32_t r = X509_GetObject(store, slot, id, &o);
  if (r == X509_ERR_SLOT_FREE) {
    *list = chain;
    return 0;
  }
  if (r != 0) {
    Cert_DestroyList(chain);
    // -1 is kept apart for a closed store or a bad or empty slot.
    return r == -1 ? -1 : X509_ERR_NO_MEMORY;
  }
  // Objects already taken, so that an issuer cycle among the CA certificates ends the chain.
  int32_t visitedCapacity = 8, visitedCount = 0;
  // Two numbers per object, slot and id: the first 8 objects take 16 integers, or 64 bytes.
  auto* visited = static_cast<int32_t*>(Mem_Alloc(visitedCapacity * 2 * static_cast<int32_t>(sizeof(int32_t))));
  bool failed = visited == nullptr;
  while (!failed) {
    // Usage 0 accepts anything; otherwise one shared bit is enough. Trust 1 with usage 2 shares
    // none, so the entry is marked untrusted, but the walk continues.
    const uint32_t result = usage == 0 || (o.trustFlags & usage) ? 0 : CERT_RESULT_UNTRUSTED_ISSUER;
    int32_t added;
    const int32_t flags = (o.type & CERT_ENTRY_TYPE_MASK) | CERT_ENTRY_FROM_STORE;
    if (byReference) {
      CertListEntry e = {};
      e.flags = flags;
      e.result = result;
      e.storeSlot = slot;
      e.objectId = id;
      added = Cert_AddEntry(chain, &e);
    } else {
      added = Cert_AddDer(chain, o.der, o.derLength, flags);
      if (added >= 0) Cert_AddEntryResult(chain, added, result);
    }
    if (added < 0) {
      failed = true;
      break;
    }
    if (visitedCount == visitedCapacity) {
      visitedCapacity *= 2;
      // The result goes into its own variable, so that on failure visited still points to the old
      // block and is freed below.
      void* grown = Mem_Realloc(visited, visitedCapacity * 2 * static_cast<int32_t>(sizeof(int32_t)));
      if (grown == nullptr) {
        failed = true;
        break;
      }
      visited = static_cast<int32_t*>(grown);
    }
    visited[2 * visitedCount] = slot;
    visited[2 * visitedCount + 1] = id;
    visitedCount++;
    if (o.type == X509_TYPE_ROOT || !SpanInside(&o, o.issuerOffset, o.issuerLength)) break;
    X509Query query = {.classMask = X509_CLASS_CAS, .kind = X509_MATCH_SUBJECT, .key = o.der + o.issuerOffset,
                       .keyLength = o.issuerLength};
    int32_t nextSlot, nextId;
    r = X509_FindFirstMatch(store, &query, &nextSlot, &nextId);
    // The query key points into o.der, so the object may be released only after the search.
    X509_ReleaseObject(store, slot, id, &o);
    // Null means that no object is held, which keeps the release after the loop from giving this
    // one back twice.
    o.der = nullptr;
    if (r != 0) break;
    bool repeats = false;
    for (int32_t i = 0; i < visitedCount; i++) {
      if (visited[2 * i] == nextSlot && visited[2 * i + 1] == nextId) repeats = true;
    }
    // Also ends the chain at a CA that names itself as issuer and is found again by its own
    // subject.
    if (repeats) break;
    slot = nextSlot;
    id = nextId;
    r = X509_GetObject(store, slot, id, &o);
    if (r == X509_ERR_SLOT_FREE) break;
    if (r != 0) {
      failed = true;
      break;
    }
  }
  // Reached with an object still held when the chain ended at a root or an absent issuer name, or
  // when adding failed.
  if (o.der != nullptr) X509_ReleaseObject(store, slot, id, &o);
  if (visited != nullptr) Mem_Free(visited);
  if (failed) {
    Cert_DestroyList(chain);
    return X509_ERR_NO_MEMORY;
  }
  *list = chain;
  return 0;
}

// Builds one signer chain for each own certificate in the store. With no such certificate the
// result is 0 and an empty list of lists.
int32_t X509_ListClientChains(X509Store* store, MemHandle* chains) {
  *chains = nullptr;
  MemHandle own;
  int32_t r = X509_GetStoreList(store, X509_CLASS_OWN, 1, &own);
  if (r != 0) return r;
  MemHandle all = Cert_CreateListOfLists();
  if (all == nullptr) {
    Cert_DestroyList(own);
    return X509_ERR_NO_MEMORY;
  }
  const int32_t n = Cert_GetListCount(own);
  for (int32_t i = 0; i < n; i++) {
    CertListEntry e;
    if (Cert_ReadListRecord(own, i, &e) != 0) continue;
    MemHandle chain;
    r = X509_BuildChainFromStore(store, CERT_LIST_SIGNER, 2, e.storeSlot, e.objectId, 1, &chain);
    if (r != 0) {
      Cert_DestroyList(own);
      Cert_DestroyListOfLists(all);
      return r;
    }
    // The object can be missing by now, which gives an empty chain; it is dropped rather than
    // listed.
    if (Cert_GetListCount(chain) < 1) {
      Cert_DestroyList(chain);
      continue;
    }
    CertChainEntry entry = {0, chain};
    if (Cert_PushList(all, &entry) < 0) {
      // The push did not take the chain, so it is destroyed on its own here. Chains already pushed
      // go with the list of lists.
      Cert_DestroyList(chain);
      Cert_DestroyList(own);
      Cert_DestroyListOfLists(all);
      return X509_ERR_NO_MEMORY;
    }
  }
  // This list only named the starting objects; the chains hold their own references to the store
  // and do not need it.
  Cert_DestroyList(own);
  *chains = all;
  return 0;
}
