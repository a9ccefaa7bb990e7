// Slot stores: fixed-capacity tables of store objects behind the ten backing-store operations. The
// borrowing store keeps objects whose byte strings belong to someone else; the owning store copies
// each object's label, DER and private key into movable blocks of its own.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "security/x509_store.h"

constexpr int32_t SSL_SLOT_STORE_CAPACITY = 64;

struct SlotStoreHandle {
  SlotStoreHandle* next;
  int32_t mode;  // X509_MODE_READ | X509_MODE_WRITE
};

// One slot. The borrowing store keeps the object as given; the owning store keeps its blocks and
// presents the object with their current addresses.
struct SlotStoreEntry {
  int32_t used;  // bit 0
  X509Object object;
  MemHandle labelBlock;
  MemHandle derBlock;
  MemHandle keyBlock;
};

// The operations come first, so that the table a store hands out is the store itself.
struct SlotStore {
  X509StoreOps ops;
  MemHandle entries;  // capacity SlotStoreEntry records, zeroed at creation
  int32_t capacity;
  int32_t used;
  int32_t owning;
  SlotStoreHandle* handles;
};

// 1, or 0 when out of memory or for a capacity below 1.
int32_t Ssl_InitSlotStore64(SlotStore* store, int32_t slots);
void Ssl_FreeSlotStore64(SlotStore* store);
int32_t Ssl_InitSlotStore60(SlotStore* store, int32_t slots);
void Ssl_FreeSlotStore60(SlotStore* store);
