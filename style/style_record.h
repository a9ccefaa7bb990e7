// Style records: interned, reference-counted packed lists of style entries.
//
// A style is one 32-bit ArenaHandle of the document's StyleStore (0 is the empty style). Records
// are immutable once stored; equal records are one record with a reference count, so styles
// compare by handle. A StyleBuilder edits a fixed scratch image entry by entry and interns it; a
// StyleReader reads a record.
#pragma once

#include <cstdint>

#include "foundation/heap/arena_heap.h"
#include "foundation/containers/hash_table.h"
#include "foundation/heap/mem.h"
#include "style/style_vocab.h"

struct CssParser;

// Value types of entries.
enum : uint8_t {
  STYLE_VT_END = 0, STYLE_VT_KEYWORD = 1, STYLE_VT_INT = 2, STYLE_VT_MILLI = 3, STYLE_VT_BITS = 4,
  STYLE_VT_COLOR = 6, STYLE_VT_TEXT = 7, STYLE_VT_URL = 8, STYLE_VT_PAIR = 9, STYLE_VT_RECT = 10,
};
constexpr int32_t STYLE_VT_COUNT = 11;
constexpr uint8_t STYLE_END_PROPERTY = 255;

// Entry flags.
constexpr uint8_t STYLE_FLAG_UNIT_MASK = 0x07;
constexpr uint8_t STYLE_FLAG_FIXED = 0x08;
constexpr uint8_t STYLE_FLAG_INHERITED = 0x10;
constexpr uint8_t STYLE_FLAG_ORIGIN_MASK = 0xE0;
constexpr int32_t STYLE_ORIGIN_SHIFT = 5;
inline uint8_t Sty_OriginFlags(int32_t origin) { return static_cast<uint8_t>((origin & 7) << STYLE_ORIGIN_SHIFT); }
inline int32_t Sty_EntryOrigin(uint8_t flags) { return flags >> STYLE_ORIGIN_SHIFT; }

// One entry: the header word of four 8-bit fields, then 0, 1, 3 or 5 value words by value type.
// A pair holds {first kind (low 16 bits) | second kind (high 16 bits), first, second}; a rectangle
// {kinds top, right, bottom, left (one byte each, top lowest), top, right, bottom, left}.
struct StyleEntry {
  uint8_t property;
  uint8_t valueType;
  uint8_t flags;
  uint8_t code;
  uint32_t value[5];
};
constexpr int32_t STYLE_ENTRY_MAX_WORDS = 6;
// Words of an entry by value type.
int32_t Sty_EntryWords(int32_t valueType);
inline StyleEntry* Sty_NextEntry(StyleEntry* entry) {
  return reinterpret_cast<StyleEntry*>(reinterpret_cast<uint32_t*>(entry) + Sty_EntryWords(entry->valueType));
}
inline uint32_t Sty_PairKind(const StyleEntry* entry, int32_t which) {
  return which ? entry->value[0] >> 16 : entry->value[0] & 0xFFFF;
}
inline uint32_t Sty_RectKind(const StyleEntry* entry, int32_t side) { return (entry->value[0] >> (8 * side)) & 0xFF; }

// The header of a record and of a builder's image; the entries follow it.
struct StyleRecordHeader {
  HashHandle chain;     // next record of the intern bucket (an ArenaHandle)
  uint32_t references;
  uint32_t hash;        // Str_Hash of the entry bytes, end marker included
  uint32_t extra;       // part of the record's identity
  uint32_t mask;        // bit (property id mod 32) for every property present
  uint32_t entryBytes;  // entry list in bytes (end marker included in records)
  uint32_t reserved;
};
inline StyleEntry* Sty_Entries(StyleRecordHeader* header) { return reinterpret_cast<StyleEntry*>(header + 1); }

// The builder's scratch: 1,024 words, of which the entries may take 1,017 (1,018 with the end
// marker); the rest is the image's header.
constexpr int32_t STYLE_SCRATCH_WORDS = 1024;
constexpr int32_t STYLE_SCRATCH_ENTRY_WORDS = 1017;

// The defaults a store supplies for absent properties (26 words).
struct StyleDefaults {
  uint32_t display;
  uint32_t floatCode;
  uint32_t position;
  uint32_t lineHeightNormal;  // value (low 16 bits) and divisor (high 16 bits)
  uint32_t verticalAlign;
  uint32_t verticalAlignOther;
  uint32_t backgroundColor;
  uint32_t backgroundRepeat;
  uint32_t backgroundAttachment;
  uint32_t color;
  uint32_t textAlign;
  uint32_t whiteSpace;
  uint32_t borderColor;
  uint32_t borderStyle;
  uint32_t borderCollapse;
  uint32_t visibility;
  uint32_t captionSide;
  uint32_t tableLayout;
  uint32_t listStyleType;
  uint32_t fontFamily;       // text reference
  int32_t fontSize;          // negative: a font size step
  uint32_t largerRatio;      // numerator (low 16 bits) and divisor (high 16 bits)
  uint32_t smallerRatio;
  uint32_t direction;
  int32_t marqueePlayCount;
  int32_t internalValue;     // property 90
};
static_assert(sizeof(StyleDefaults) == 26 * 4, "26 words");
extern const StyleDefaults STYLE_BUILTIN_DEFAULTS;

// Per-property facts: value type, default flags, initial code, flag bits (STYLE_INFO_*).
struct StylePropInfo {
  uint8_t valueType;
  uint8_t defaultFlags;
  uint8_t initialCode;
  uint8_t bits;
};
enum : uint8_t {
  STYLE_INFO_INHERITED = 0x01, STYLE_INFO_CONTEXT_INITIAL = 0x02, STYLE_INFO_RELAYOUT = 0x04,
  STYLE_INFO_REBUILD = 0x08, STYLE_INFO_GEOMETRY = 0x10, STYLE_INFO_BOX_MODEL = 0x20,
  STYLE_INFO_OUTLINE = 0x40,
};
extern const StylePropInfo STYLE_PROP_INFO[STYLE_PROP_COUNT];

struct StyleStore;
typedef int32_t (*StyleInitialHook)(StyleStore* store, int32_t property, StyleEntry* out);

constexpr int32_t STYLE_INTERN_BUCKETS = 23;
constexpr uint32_t STYLE_STORE_BORDER_DEFAULT_COLOR = 1;  // border colours default to StyleDefaults

struct StyleStore {
  ArenaHeap heap;
  HashTableWithBuckets<STYLE_INTERN_BUCKETS> intern;
  CssParser* parser;
  const StyleDefaults* defaults;
  StyleInitialHook initialHook;
  uint32_t flags;
};

struct StyleReader {
  StyleStore* store;
  ArenaHandle* slot;
  StyleRecordHeader* record;  // null for the empty style
  uint32_t extra;
  uint32_t mask;
  StyleEntry* entries;
  MemHandle pinnedPage;       // the page pinned by Sty_BeginRead, else 0
  StyleRecordHeader* copy;    // the private copy of Sty_OpenCopy
};

struct StyleBuilder {
  StyleStore* store;
  ArenaHandle* destination;
  StyleReader source;
  uint32_t state;
  uint8_t origin;             // origin in bits 5-7, ORed into every put
  StyleRecordHeader* scratch;
};

// Store.
int32_t Sty_InitStore(StyleStore* store, CssParser* parser, const StyleDefaults* defaults);
void Sty_FreeStore(StyleStore* store);
// The store's medium line width and the colour of a system colour row.
int32_t Sty_MediumLineWidth(const StyleStore* store);
uint32_t Sty_SystemColor(const StyleStore* store, uint32_t row);

// References.
int32_t Sty_AssignRecord(ArenaHandle* destination, const ArenaHandle* source, StyleStore* store);
void Sty_ReleaseRecord(ArenaHandle* slot, StyleStore* store);
uint32_t Sty_RecordReferences(StyleStore* store, ArenaHandle handle);

// Reading.
void Sty_BeginRead(StyleReader* reader, ArenaHandle* slot, StyleStore* store);
void Sty_EndRead(StyleReader* reader);
void Sty_BeginPeek(StyleReader* reader, ArenaHandle* slot, StyleStore* store);
void Sty_OpenCopy(StyleReader* reader, ArenaHandle* slot, StyleStore* store);
int32_t Sty_FinishBuild(StyleReader* reader);
StyleEntry* Sty_FindEntry(const StyleReader* reader, int32_t property);

// Building.
int32_t Sty_BeginBuild(StyleBuilder* builder, StyleStore* store, ArenaHandle* destination, ArenaHandle* source,
                       int32_t origin);
StyleEntry* Sty_PutEntry(StyleBuilder* builder, int32_t property, int32_t valueType, int32_t flags, int32_t code);
StyleEntry* Sty_AddKeyword(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code);
StyleEntry* Sty_AddValueWord(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, int32_t value);
StyleEntry* Sty_AddValueWordB(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, int32_t value);
StyleEntry* Sty_AddColorValue(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, uint32_t value);
StyleEntry* Sty_AddValueWordC(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, uint32_t value);
StyleEntry* Sty_AddValueWordD(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, uint32_t value);
StyleEntry* Sty_AddQuad(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, int32_t first,
                        int32_t second, uint32_t firstKind, uint32_t secondKind);
StyleEntry* Sty_AddFlagBits(StyleBuilder* builder, int32_t property, int32_t flags, uint32_t bits, int32_t set);
StyleEntry* Sty_CopyEntry(StyleBuilder* builder, const StyleEntry* entry, int32_t flags);
void Sty_RemoveEntry(StyleBuilder* builder, int32_t property);
void Sty_TakeEntryFrom(StyleBuilder* builder, int32_t property, const StyleReader* reader);
void Sty_InheritEntries(StyleBuilder* builder);
void Sty_InheritEntry(StyleBuilder* builder, const StyleEntry* entry);
void Sty_MergeDeclared(StyleBuilder* builder, ArenaHandle* declared);
int32_t Sty_EndBuild(StyleBuilder* builder);
void Sty_AbandonBuild(StyleBuilder* builder);
int32_t Sty_InternRecord(StyleStore* store, ArenaHandle* destination, StyleRecordHeader* image, uint32_t extra);

// Initial values and comparison.
int32_t Sty_CallResolveHook(StyleStore* store, int32_t property, StyleEntry* out);
int32_t Sty_InitialEntry(StyleStore* store, int32_t property, StyleEntry* out);
int32_t Sty_EntriesEquivalent(StyleStore* store, const StyleEntry* a, const StyleEntry* b);
int32_t Sty_RecordHasValue(ArenaHandle* slot, StyleStore* store, const StyleEntry* entry, StyleEntry* scratch);
int32_t Sty_RecordContains(ArenaHandle* a, ArenaHandle* b, StyleStore* store);
int32_t Sty_RecordsEqual(ArenaHandle* a, ArenaHandle* b, StyleStore* store);
