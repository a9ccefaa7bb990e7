// The atom table: bucket chains of interned texts, each ordered by ascending length. It starts with
// 256 buckets and doubles whenever it holds more than two atoms a bucket, so that interning stays
// constant time however many atoms live (a script's object with a hundred thousand numeric names
// makes as many atoms).
#include "foundation/text/atom.h"

#include <cstdlib>

#include "foundation/charsets/charset.h"
#include "foundation/port/wide_text.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"

// The first bucket array; a grown one is taken from the C heap (outside the engine heap, whose
// figures tests compare before and after), and given back when the table is cleared.
static MemHandle g_firstBuckets[ATOM_BUCKET_COUNT];
static MemHandle* g_atomBuckets = g_firstBuckets;
static uint32_t g_bucketMask = ATOM_BUCKET_COUNT - 1;
static int32_t g_atomCount = 0;
MemHandle g_atomIndexSlots[ATOM_INDEX_SLOTS];

static AtomHeader* Header(MemHandle atom) { return static_cast<AtomHeader*>(atom->block); }
static char* Text(MemHandle atom) { return static_cast<char*>(atom->block) + ATOM_TEXT_OFFSET; }

void Atom_ClearTable() {
  if (g_atomBuckets != g_firstBuckets) std::free(g_atomBuckets);
  g_atomBuckets = g_firstBuckets;
  g_bucketMask = ATOM_BUCKET_COUNT - 1;
  g_atomCount = 0;
  for (MemHandle& head : g_firstBuckets) head = nullptr;
  // Only slots in use are written: the table's 512 KB stay untouched (and unmapped) until used.
  for (MemHandle& slot : g_atomIndexSlots)
    if (slot) slot = nullptr;
}

Atom Atom_BucketHead(int32_t bucket) {
  return bucket >= 0 && static_cast<uint32_t>(bucket) <= g_bucketMask ? g_atomBuckets[bucket] : nullptr;
}

int32_t Atom_BucketCount() { return static_cast<int32_t>(g_bucketMask + 1); }

// Doubles the bucket array. Each chain splits into the two buckets its atoms' hashes choose, its
// order (by ascending length) kept. Without memory the table stays as it is, only its chains longer.
static void GrowTable() {
  const uint32_t count = g_bucketMask + 1;
  if (count > (1u << 28)) return;
  auto* grown = static_cast<MemHandle*>(std::calloc(static_cast<size_t>(count) * 2, sizeof(MemHandle)));
  if (!grown) return;
  const uint32_t mask = count * 2 - 1;
  for (uint32_t b = 0; b < count; b++) {
    MemHandle* tails[2] = {&grown[b], &grown[b + count]};
    for (MemHandle cur = g_atomBuckets[b]; cur;) {
      const MemHandle next = Header(cur)->next;
      MemHandle*& tail = tails[(Header(cur)->hash & mask) == b ? 0 : 1];
      *tail = cur;
      tail = &Header(cur)->next;
      cur = next;
    }
    *tails[0] = nullptr;
    *tails[1] = nullptr;
  }
  if (g_atomBuckets != g_firstBuckets) std::free(g_atomBuckets);
  g_atomBuckets = grown;
  g_bucketMask = mask;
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
  MemHandle* bucket = &g_atomBuckets[hash & g_bucketMask];

  for (MemHandle cur = *bucket; cur; cur = Header(cur)->next) {
    AtomHeader* h = Header(cur);
    if (h->length > length) break;
    if (h->length == length && h->hash == hash && TextMatches(Text(cur), bytes, length, fold)) {
      h->references++;
      return cur;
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
  if (++g_atomCount > 2 * static_cast<int64_t>(g_bucketMask + 1)) GrowTable();
  bucket = &g_atomBuckets[hash & g_bucketMask];
  MemHandle prev = nullptr;
  MemHandle cur = *bucket;
  while (cur && Header(cur)->length <= length) {
    prev = cur;
    cur = Header(cur)->next;
  }
  Header(atom)->next = cur;
  if (prev) Header(prev)->next = atom;
  else *bucket = atom;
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
  MemHandle* link = &g_atomBuckets[h->hash & g_bucketMask];
  while (*link && *link != atom) link = &Header(*link)->next;
  if (!*link) return count;  // not in its bucket: left alone
  *link = h->next;
  g_atomCount--;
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
