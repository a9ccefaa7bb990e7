// The atom table: 256 bucket chains of interned texts, each ordered by ascending length, and past a
// thousand atoms a hash index of all of them that lookups go through.
#include "foundation/text/atom.h"

#include <cstdlib>

#include "foundation/charsets/charset.h"
#include "foundation/port/wide_text.h"
#include "foundation/text/atom_lookups.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"

static MemHandle g_atomBuckets[ATOM_BUCKET_COUNT];
// The last atom of each chain (the longest, the newest of its length), so that a new atom at least
// as long goes behind it without a walk.
static MemHandle g_atomTails[ATOM_BUCKET_COUNT];
MemHandle g_atomIndexSlots[ATOM_INDEX_SLOTS];

static AtomHeader* Header(MemHandle atom) { return static_cast<AtomHeader*>(atom->block); }
static char* Text(MemHandle atom) { return static_cast<char*>(atom->block) + ATOM_TEXT_OFFSET; }

// The hash index beside the buckets. The 256 chains stay the table (their order and their heads are
// what callers see); once it holds more than ATOM_HASHED_FROM atoms, lookups go through an
// open-addressed array of every atom by its full hash instead, grown to twice its size at half
// full, so that interning stays about constant in time however many distinct texts a page makes
// atoms of (a tag of a hundred thousand attributes). Each slot also keeps the atom before its atom in
// the chain, so that an atom leaves its chain without a walk; and a second array of the same size
// keeps the newest atom of each length in each chain, where a new atom goes in behind it (or behind
// that of the next shorter length there is) without a walk. Both live outside the engine heap, which
// thus sees the same blocks with or without them; without the memory for them the chains are walked.
namespace {
constexpr int32_t ATOM_HASHED_FROM = 1024;
struct AtomSlot {
  MemHandle atom;  // null: a free slot
  MemHandle prev;  // the atom before it in its chain, null at the head
};
struct AtomHashIndex {
  AtomSlot* slots;     // null: no index, the chains are searched
  MemHandle* lengths;  // the newest atom of each (chain, length) present, by LengthHome
  uint32_t mask;       // slot count - 1 (both arrays)
  int32_t filled;
};
AtomHashIndex g_hashed;
int32_t g_atomCount = 0;
uint64_t g_atomCompares = 0;
uint64_t g_atomChainSteps = 0;

uint32_t Mix(uint32_t key) {
  const uint32_t h = key * 2654435761u;
  return (h ^ (h >> 15)) & g_hashed.mask;
}

// The home slot of a hash: the text hashes of similar names differ little in their low bits, so
// they are mixed first.
uint32_t Home(uint32_t hash) { return Mix(hash); }

uint32_t BucketOf(MemHandle atom) { return Header(atom)->hash & (ATOM_BUCKET_COUNT - 1); }

// The home of a (chain, length) pair in the lengths array.
uint32_t LengthHome(uint32_t bucket, int32_t length) {
  return Mix(static_cast<uint32_t>(length) * ATOM_BUCKET_COUNT + bucket + 0x9E3779B9u);
}

bool SameLengthKey(MemHandle atom, uint32_t bucket, int32_t length) {
  return Header(atom)->length == length && BucketOf(atom) == bucket;
}

void HashedDrop() {
  std::free(g_hashed.slots);
  std::free(g_hashed.lengths);
  g_hashed = AtomHashIndex{};
}

void HashedPut(MemHandle atom, MemHandle prev) {
  uint32_t at = Home(Header(atom)->hash);
  while (g_hashed.slots[at].atom) at = (at + 1) & g_hashed.mask;
  g_hashed.slots[at] = AtomSlot{atom, prev};
  g_hashed.filled++;
}

// The slot that holds an atom, or null when the index does not hold it.
AtomSlot* SlotOf(MemHandle atom) {
  for (uint32_t at = Home(Header(atom)->hash); g_hashed.slots[at].atom; at = (at + 1) & g_hashed.mask)
    if (g_hashed.slots[at].atom == atom) return &g_hashed.slots[at];
  return nullptr;
}

// The entry of the lengths array for a chain and a length: the slot that names its newest atom, or
// the free slot where it would go.
MemHandle* LengthSlot(uint32_t bucket, int32_t length) {
  uint32_t at = LengthHome(bucket, length);
  while (g_hashed.lengths[at] && !SameLengthKey(g_hashed.lengths[at], bucket, length)) at = (at + 1) & g_hashed.mask;
  return &g_hashed.lengths[at];
}

// Empties an entry of the lengths array and closes up the run behind it.
void LengthErase(MemHandle* entry) {
  const uint32_t mask = g_hashed.mask;
  uint32_t i = static_cast<uint32_t>(entry - g_hashed.lengths);
  for (uint32_t j = (i + 1) & mask; g_hashed.lengths[j]; j = (j + 1) & mask) {
    const uint32_t home = LengthHome(BucketOf(g_hashed.lengths[j]), Header(g_hashed.lengths[j])->length);
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays) continue;
    g_hashed.lengths[i] = g_hashed.lengths[j];
    i = j;
  }
  g_hashed.lengths[i] = nullptr;
}

// Makes the index of twice the size (or the first one) over every atom of the chains.
void HashedGrow() {
  const uint32_t count = g_hashed.slots ? (g_hashed.mask + 1) * 2 : 4096;
  AtomSlot* slots = count <= (1u << 28) ? static_cast<AtomSlot*>(std::calloc(count, sizeof(AtomSlot))) : nullptr;
  MemHandle* lengths = slots ? static_cast<MemHandle*>(std::calloc(count, sizeof(MemHandle))) : nullptr;
  HashedDrop();
  if (!lengths) {
    std::free(slots);
    return;
  }
  g_hashed.slots = slots;
  g_hashed.lengths = lengths;
  g_hashed.mask = count - 1;
  for (uint32_t bucket = 0; bucket < static_cast<uint32_t>(ATOM_BUCKET_COUNT); bucket++) {
    MemHandle prev = nullptr;
    for (MemHandle cur = g_atomBuckets[bucket]; cur; prev = cur, cur = Header(cur)->next) {
      HashedPut(cur, prev);
      const MemHandle next = Header(cur)->next;
      if (!next || Header(next)->length != Header(cur)->length) *LengthSlot(bucket, Header(cur)->length) = cur;
    }
  }
}

// The atom that a new atom of this length goes behind in a chain (null: at its head), from the
// lengths array: the newest of its length, else of the longest shorter length present (a look per
// length at most, as hashing the text takes a step per byte). Only while the index is there.
MemHandle HashedInsertionPoint(uint32_t bucket, int32_t length) {
  for (int32_t l = length; l >= 0; l--) {
    if (MemHandle newest = *LengthSlot(bucket, l)) return newest;
  }
  return nullptr;
}

// A new atom, already in its chain behind prev (null: at the head).
void HashedAdd(MemHandle atom, MemHandle prev) {
  g_atomCount++;
  if (!g_hashed.slots) {
    if (g_atomCount > ATOM_HASHED_FROM) HashedGrow();
    return;
  }
  if (static_cast<uint32_t>(g_hashed.filled + 1) * 2 > g_hashed.mask + 1) {
    HashedGrow();
    return;
  }
  HashedPut(atom, prev);
  if (MemHandle next = Header(atom)->next)
    if (AtomSlot* slot = SlotOf(next)) slot->prev = atom;
  *LengthSlot(BucketOf(atom), Header(atom)->length) = atom;
}

// An atom leaving the table, already out of its chain (prev was before it): its slot is emptied and
// the run behind it closed up, so that every atom stays reachable from its home slot.
void HashedRemove(MemHandle atom, MemHandle prev) {
  g_atomCount--;
  if (!g_hashed.slots) return;
  const uint32_t mask = g_hashed.mask;
  if (MemHandle next = Header(atom)->next)
    if (AtomSlot* slot = SlotOf(next)) slot->prev = prev;
  MemHandle* newest = LengthSlot(BucketOf(atom), Header(atom)->length);
  if (*newest == atom) {
    if (prev && Header(prev)->length == Header(atom)->length) *newest = prev;
    else LengthErase(newest);
  }
  uint32_t i = Home(Header(atom)->hash);
  while (g_hashed.slots[i].atom && g_hashed.slots[i].atom != atom) i = (i + 1) & mask;
  if (!g_hashed.slots[i].atom) return;
  for (uint32_t j = (i + 1) & mask; g_hashed.slots[j].atom; j = (j + 1) & mask) {
    const uint32_t home = Home(Header(g_hashed.slots[j].atom)->hash);
    // The atom at j may move back to i when its home does not lie in (i, j] (cyclically).
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays) continue;
    g_hashed.slots[i] = g_hashed.slots[j];
    i = j;
  }
  g_hashed.slots[i] = AtomSlot{};
  g_hashed.filled--;
}
}  // namespace

uint64_t Atom_LookupCompares() { return g_atomCompares; }
uint64_t Atom_ChainSteps() { return g_atomChainSteps; }

void Atom_ClearTable() {
  HashedDrop();
  g_atomCount = 0;
  for (MemHandle& head : g_atomBuckets) head = nullptr;
  for (MemHandle& tail : g_atomTails) tail = nullptr;
  // Only slots in use are written: the table's 512 KB stay untouched (and unmapped) until used.
  for (MemHandle& slot : g_atomIndexSlots)
    if (slot) slot = nullptr;
}

Atom Atom_BucketHead(int32_t bucket) {
  return bucket >= 0 && bucket < ATOM_BUCKET_COUNT ? g_atomBuckets[bucket] : nullptr;
}

static inline uint8_t Lower(uint8_t c) { return Str_LowerCaseTable[c]; }

// Whether the stored text of an atom equals the given bytes (lower-cased with fold; zeros when no
// bytes are given).
static bool TextMatches(const char* stored, const char* bytes, int32_t length, int32_t fold) {
  for (int32_t i = 0; i < length; i++) {
    uint8_t c = bytes ? static_cast<uint8_t>(bytes[i]) : 0;
    if (fold) c = Lower(c);
    if (static_cast<uint8_t>(stored[i]) != c) return false;
  }
  return true;
}

Atom Atom_Intern(const char* bytes, int32_t length, int32_t fold) {
  if (length < 0) return nullptr;
  const int64_t blockSize = static_cast<int64_t>(ATOM_TEXT_OFFSET) + length + 1;
  if (blockSize > INT32_MAX) return nullptr;
  // Zero bytes hash to 0 like the empty text.
  const uint32_t hash = !bytes ? 0 : fold ? Str_HashNoCase(bytes, length) : Str_Hash(bytes, length);
  MemHandle* bucket = &g_atomBuckets[hash & (ATOM_BUCKET_COUNT - 1)];

  if (g_hashed.slots) {
    for (uint32_t at = Home(hash); g_hashed.slots[at].atom; at = (at + 1) & g_hashed.mask) {
      g_atomCompares++;
      MemHandle candidate = g_hashed.slots[at].atom;
      AtomHeader* h = Header(candidate);
      if (h->length == length && h->hash == hash && TextMatches(Text(candidate), bytes, length, fold)) {
        h->references++;
        return candidate;
      }
    }
  } else {
    for (MemHandle cur = *bucket; cur; cur = Header(cur)->next) {
      g_atomCompares++;
      AtomHeader* h = Header(cur);
      if (h->length > length) break;
      if (h->length == length && h->hash == hash && TextMatches(Text(cur), bytes, length, fold)) {
        h->references++;
        return cur;
      }
    }
  }

  MemHandle atom = Mem_NewHandle(static_cast<int32_t>(blockSize));
  if (!atom) return nullptr;
  AtomHeader* h = Header(atom);
  h->length = length;
  h->references = 1;
  h->hash = hash;
  char* text = Text(atom);
  if (!bytes) Str_MemSet(text, 0, length);
  else if (fold) Str_PutCaseCopy(text, bytes, length, 1);
  else Str_PutBytes(text, bytes, length);
  text[length] = 0;

  // Find the insertion point after the allocation: an out-of-memory handler may have changed the
  // chain. The new atom goes behind every atom of its length or shorter.
  MemHandle* tail = &g_atomTails[hash & (ATOM_BUCKET_COUNT - 1)];
  MemHandle prev = nullptr;
  MemHandle cur = *bucket;
  if (*tail && Header(*tail)->length <= length) {
    prev = *tail;
    cur = nullptr;
  } else if (g_hashed.slots) {
    prev = HashedInsertionPoint(hash & (ATOM_BUCKET_COUNT - 1), length);
    cur = prev ? Header(prev)->next : *bucket;
  } else {
    while (cur && Header(cur)->length <= length) {
      g_atomChainSteps++;
      prev = cur;
      cur = Header(cur)->next;
    }
  }
  Header(atom)->next = cur;
  if (prev) Header(prev)->next = atom;
  else *bucket = atom;
  if (!cur) *tail = atom;
  HashedAdd(atom, prev);
  return atom;
}

// The small index that a text stands for in its only decimal form (no sign, no leading zero), or
// -1 when it is none.
static int32_t SmallIndexOf(const char* text, int32_t length) {
  if (length < 1 || length > 5 || (length > 1 && text[0] == '0')) return -1;
  uint32_t index = 0;
  for (int32_t i = 0; i < length; i++) {
    const uint32_t digit = static_cast<uint32_t>(static_cast<uint8_t>(text[i])) - '0';
    if (digit > 9) return -1;
    index = index * 10 + digit;
  }
  return index < ATOM_INDEX_SLOTS ? static_cast<int32_t>(index) : -1;
}

// The index slot that names an atom of this text, or null when the text is no small index.
static MemHandle* IndexSlotOf(const char* text, int32_t length) {
  const int32_t index = SmallIndexOf(text, length);
  return index >= 0 ? &g_atomIndexSlots[index] : nullptr;
}

int32_t Atom_SmallIndex(Atom atom) { return SmallIndexOf(Text(atom), Header(atom)->length); }

Atom Atom_InternIndexSlow(uint32_t index) {
  char text[10];
  int32_t k = 10;
  do {
    text[--k] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index);
  Atom atom = Atom_Intern(text + k, 10 - k, 0);
  if (atom) {
    MemHandle* slot = IndexSlotOf(text + k, 10 - k);
    if (slot) *slot = atom;
  }
  return atom;
}

Atom Atom_InternCStr(const char* text) { return Atom_Intern(text, Str_Len(text), 0); }

Atom Atom_InternHandle(MemHandle stringHandle) {
  const char* text = static_cast<const char*>(Mem_Lock(stringHandle));
  Atom atom = Atom_Intern(text, Str_Len(text), 0);
  Mem_Unlock(stringHandle);
  return atom;
}

Atom Atom_InternWide(const char16_t* text, int32_t length) {
  int32_t bytes = 0;
  char* utf8 = Cs_WideToUtf8Alloc(text, length, &bytes);
  if (!utf8) return nullptr;
  Atom atom = Atom_Intern(utf8, bytes, 0);
  std::free(utf8);
  return atom;
}

Atom Atom_InternWideText(const WideText* holder) {
  if (!holder || !holder->text) return nullptr;
  int32_t units = 0;
  while (holder->text[units]) units++;
  return Atom_InternWide(holder->text, units);
}

int32_t Atom_FreeUnreferenced(Atom atom, int32_t count) {
  AtomHeader* h = Header(atom);
  MemHandle* link = &g_atomBuckets[h->hash & (ATOM_BUCKET_COUNT - 1)];
  MemHandle prev = nullptr;
  if (g_hashed.slots) {
    // The index names the atom before it: no walk.
    const AtomSlot* slot = SlotOf(atom);
    if (!slot) return count;  // not in the table: left alone
    prev = slot->prev;
    if (prev) link = &Header(prev)->next;
  } else {
    while (*link && *link != atom) {
      g_atomChainSteps++;
      prev = *link;
      link = &Header(*link)->next;
    }
  }
  if (*link != atom) return count;  // not in its bucket: left alone
  *link = h->next;
  MemHandle* tail = &g_atomTails[h->hash & (ATOM_BUCKET_COUNT - 1)];
  if (*tail == atom) *tail = prev;
  HashedRemove(atom, prev);
  MemHandle* slot = IndexSlotOf(Text(atom), h->length);
  if (slot && *slot == atom) *slot = nullptr;
  Mem_FreeHandle(atom);
  return count;
}

int32_t Atom_EqualsBytes(Atom atom, const char* bytes, int32_t length) {
  return Str_Equal(Text(atom), Header(atom)->length, bytes, length);
}

int32_t Atom_EqualsBytesNoCase(Atom atom, const char* bytes, int32_t length) {
  return Str_EqualNoCase(Text(atom), Header(atom)->length, bytes, length);
}

int32_t Atom_EqualsStrHandle(Atom atom, MemHandle stringHandle) {
  return Str_HandleEqualsBytes(stringHandle, Text(atom), Header(atom)->length);
}

int32_t Atom_EqualsNoCase(Atom a, Atom b) {
  if (a == b) return 1;
  if (!a || !b) return 0;
  return Str_EqualNoCase(Text(a), Header(a)->length, Text(b), Header(b)->length);
}
