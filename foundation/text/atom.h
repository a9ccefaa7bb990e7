// Atoms: interned, reference-counted byte strings.
//
// Interning the same bytes again gives the same atom with one more reference, so atoms made from
// equal texts are one handle and compare by identity. The table is one global of buckets whose
// chains are ordered by ascending text length; it starts with 256 buckets and doubles when it holds
// more than two atoms a bucket. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"

struct WideText;

// An atom is the handle of a movable block: an AtomHeader, then the text and a NUL.
typedef MemHandle Atom;

struct AtomHeader {
  MemHandle next;      // next atom of the same bucket, 0 at the end
  int32_t length;      // text length in bytes
  int32_t references;  // reference count
  uint32_t hash;       // hash of the text as passed in (folded hash when interned with folding)
};

// The text starts right behind the header.
constexpr size_t ATOM_TEXT_OFFSET = sizeof(AtomHeader);
// The buckets the table starts with (Atom_BucketCount: how many it has now).
constexpr int32_t ATOM_BUCKET_COUNT = 256;
// Decimal indexes below this have a direct slot that finds their atom without hashing.
constexpr uint32_t ATOM_INDEX_SLOTS = 65536;

// The bytes are read after the new atom's block is allocated, so they must not lie in an unpinned
// movable block (pin it, as Atom_InternHandle does).
Atom Atom_Intern(const char* bytes, int32_t length, int32_t fold);
Atom Atom_InternCStr(const char* text);
Atom Atom_InternHandle(MemHandle stringHandle);
Atom Atom_InternWide(const char16_t* text, int32_t length);
Atom Atom_InternWideText(const WideText* holder);
// The atoms of the small decimal indexes that Atom_InternIndex made, so that element access by
// number neither formats nor walks a chain. A slot holds no reference: it is cleared when its atom
// is freed. A null slot says nothing (Atom_Intern of the same text leaves the slot as it is).
extern MemHandle g_atomIndexSlots[ATOM_INDEX_SLOTS];
// Atom_Intern of the decimal text of an unsigned index ("0", "17", ...). Small indexes are found
// through their direct slot.
Atom Atom_InternIndexSlow(uint32_t index);
inline Atom Atom_InternIndex(uint32_t index) {
  if (index < ATOM_INDEX_SLOTS && g_atomIndexSlots[index]) {
    static_cast<AtomHeader*>(g_atomIndexSlots[index]->block)->references++;
    return g_atomIndexSlots[index];
  }
  return Atom_InternIndexSlow(index);
}
// The atom of a small index while one made by Atom_InternIndex lives, without a reference (valid
// until the next release of an atom); else null.
inline Atom Atom_PeekIndex(uint32_t index) { return index < ATOM_INDEX_SLOTS ? g_atomIndexSlots[index] : nullptr; }
// The index below ATOM_INDEX_SLOTS that the atom's text is the decimal form of, or -1.
int32_t Atom_SmallIndex(Atom atom);

// Reference counting is inline while the atom keeps a reference; the atom that loses its last one
// is unlinked and freed by Atom_FreeUnreferenced (which gives back the count).
int32_t Atom_FreeUnreferenced(Atom atom, int32_t count);
inline Atom Atom_Retain(Atom atom) {
  if (atom) static_cast<AtomHeader*>(atom->block)->references++;
  return atom;
}
inline int32_t Atom_AdjustRef(Atom atom, int32_t delta) {
  if (!atom) return 0;
  AtomHeader* h = static_cast<AtomHeader*>(atom->block);
  const int32_t count = h->references + delta;
  h->references = count;
  return count > 0 ? count : Atom_FreeUnreferenced(atom, count);
}
inline int32_t Atom_Release(Atom atom) { return Atom_AdjustRef(atom, -1); }

int32_t Atom_EqualsBytes(Atom atom, const char* bytes, int32_t length);
int32_t Atom_EqualsBytesNoCase(Atom atom, const char* bytes, int32_t length);
int32_t Atom_EqualsStrHandle(Atom atom, MemHandle stringHandle);
int32_t Atom_EqualsNoCase(Atom a, Atom b);

void Atom_ClearTable();

// Reading an atom resolves its handle without pinning: valid until the next heap call that may move
// blocks.
inline const AtomHeader* Atom_Header(Atom atom) { return static_cast<const AtomHeader*>(atom->block); }
inline const char* Atom_Text(Atom atom) {
  return static_cast<const char*>(atom->block) + ATOM_TEXT_OFFSET;
}
inline int32_t Atom_Length(Atom atom) { return Atom_Header(atom)->length; }

// The head of one bucket chain, 0 .. Atom_BucketCount() - 1 (for inspection by tests and statistics).
Atom Atom_BucketHead(int32_t bucket);
int32_t Atom_BucketCount();
