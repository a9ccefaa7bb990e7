// Style records: the store, interning, reading, building, initial entries and equivalence.
#include "style/style_record.h"

#include "foundation/text/str_prim.h"
#include "style/css_parser.h"

// Used by a store when Sty_InitStore gets no defaults of its own. Packed fields hold two 16-bit
// numbers: largerRatio has 150 in the low half and 100 in the high half, smallerRatio the reverse.
const StyleDefaults STYLE_BUILTIN_DEFAULTS = {
    .display = CSS_KW_INLINE, .floatCode = CSS_KW_NONE, .position = CSS_KW_STATIC,
    .lineHeightNormal = 1000u | (1000u << 16), .verticalAlign = CSS_KW_BASELINE,
    .verticalAlignOther = CSS_KW_MIDDLE, .backgroundColor = 0, .backgroundRepeat = CSS_KW_REPEAT,
    .backgroundAttachment = CSS_KW_SCROLL, .color = 0xFF000000u, .textAlign = CSS_KW_LEFT,
    .whiteSpace = CSS_KW_NORMAL, .borderColor = 0xFF000000u, .borderStyle = CSS_KW_NONE,
    .borderCollapse = CSS_KW_SEPARATE, .visibility = CSS_KW_VISIBLE, .captionSide = CSS_KW_TOP,
    .tableLayout = CSS_KW_AUTO, .listStyleType = CSS_KW_DISC, .fontFamily = 0, .fontSize = -5,
    .largerRatio = 150u | (100u << 16), .smallerRatio = 100u | (150u << 16), .direction = CSS_KW_LTR,
    .marqueePlayCount = 1, .internalValue = 6,
};

// Indexed directly by property number, so a row's position is its meaning: inserting or moving a
// row shifts the properties after it. Sty_InitialEntry takes the value type, default flags and
// initial code from here, and Sty_InheritEntries uses the bits to choose what passes from the
// source.
const StylePropInfo STYLE_PROP_INFO[STYLE_PROP_COUNT] = {
    {1, 0, 126, 0x00},  // 0 background-attachment
    {6, 3, 211, 0x00},  // 1 background-color
    {1, 0, 98, 0x00},  // 2 background-image
    {9, 0, 211, 0x00},  // 3 background-position
    {1, 0, 115, 0x00},  // 4 background-repeat
    {1, 0, 30, 0x05},  // 5 border-collapse
    {9, 0, 211, 0x06},  // 6 border-spacing
    {6, 3, 211, 0x02},  // 7 border-top/right/bottom/left-color
    {6, 3, 211, 0x02},  // 8 border-top/right/bottom/left-color
    {6, 3, 211, 0x02},  // 9 border-top/right/bottom/left-color
    {6, 3, 211, 0x02},  // 10 border-top/right/bottom/left-color
    {1, 0, 98, 0x34},  // 11 border-top/right/bottom/left-style
    {1, 0, 98, 0x34},  // 12 border-top/right/bottom/left-style
    {1, 0, 98, 0x34},  // 13 border-top/right/bottom/left-style
    {1, 0, 98, 0x34},  // 14 border-top/right/bottom/left-style
    {2, 0, 211, 0x36},  // 15 border-top/right/bottom/left-width
    {2, 0, 211, 0x36},  // 16 border-top/right/bottom/left-width
    {2, 0, 211, 0x36},  // 17 border-top/right/bottom/left-width
    {2, 0, 211, 0x36},  // 18 border-top/right/bottom/left-width
    {1, 0, 14, 0x34},  // 19 bottom
    {1, 0, 34, 0x04},  // 20 box-sizing
    {1, 0, 155, 0x05},  // 21 caption-side
    {1, 0, 98, 0x04},  // 22 clear
    {1, 0, 14, 0x04},  // 23 clip
    {6, 3, 211, 0x01},  // 24 color
    {7, 0, 211, 0x04},  // 25 content
    {1, 0, 98, 0x04},  // 26 counter-increment, counter-reset
    {1, 0, 98, 0x04},  // 27 counter-increment, counter-reset
    {1, 0, 14, 0x01},  // 28 cursor
    {1, 0, 83, 0x05},  // 29 direction
    {1, 0, 63, 0x0C},  // 30 display
    {1, 0, 131, 0x03},  // 31 empty-cells
    {1, 0, 98, 0x0C},  // 32 float
    {7, 0, 211, 0x05},  // 33 font-family
    {2, 0, 211, 0x05},  // 34 font-size
    {1, 0, 98, 0x05},  // 35 font-size-adjust
    {1, 0, 99, 0x05},  // 36 font-stretch, font-style, font-variant, font-weight, internal 40
    {1, 0, 99, 0x05},  // 37 font-stretch, font-style, font-variant, font-weight, internal 40
    {1, 0, 99, 0x05},  // 38 font-stretch, font-style, font-variant, font-weight, internal 40
    {1, 0, 99, 0x05},  // 39 font-stretch, font-style, font-variant, font-weight, internal 40
    {1, 0, 99, 0x05},  // 40 font-stretch, font-style, font-variant, font-weight, internal 40
    {1, 0, 14, 0x24},  // 41 height
    {1, 0, 14, 0x34},  // 42 left
    {1, 0, 99, 0x05},  // 43 letter-spacing, line-height
    {1, 0, 99, 0x05},  // 44 letter-spacing, line-height
    {1, 0, 98, 0x05},  // 45 list-style-image
    {1, 0, 108, 0x05},  // 46 list-style-position
    {1, 0, 42, 0x05},  // 47 list-style-type
    {2, 0, 211, 0x24},  // 48 margin-top/right/bottom/left
    {2, 0, 211, 0x24},  // 49 margin-top/right/bottom/left
    {2, 0, 211, 0x24},  // 50 margin-top/right/bottom/left
    {2, 0, 211, 0x24},  // 51 margin-top/right/bottom/left
    {1, 0, 14, 0x04},  // 52 marker-offset
    {1, 0, 118, 0x00},  // 53 marquee-direction
    {2, 0, 211, 0x02},  // 54 marquee-play-count
    {1, 0, 99, 0x00},  // 55 marquee-speed
    {1, 0, 126, 0x00},  // 56 marquee-style
    {1, 0, 98, 0x24},  // 57 max-height, max-width
    {1, 0, 98, 0x24},  // 58 max-height, max-width
    {2, 0, 211, 0x24},  // 59 min-height, min-width
    {2, 0, 211, 0x24},  // 60 min-height, min-width
    {3, 5, 211, 0x00},  // 61 opacity
    {1, 0, 68, 0x40},  // 62 outline-color
    {1, 0, 98, 0x50},  // 63 outline-style
    {2, 0, 211, 0x50},  // 64 outline-width, outline-offset
    {2, 0, 211, 0x50},  // 65 outline-width, outline-offset
    {1, 0, 14, 0x04},  // 66 overflow-style
    {1, 0, 163, 0x04},  // 67 overflow-x, overflow-y
    {1, 0, 163, 0x04},  // 68 overflow-x, overflow-y
    {2, 0, 211, 0x24},  // 69 padding-top/right/bottom/left
    {2, 0, 211, 0x24},  // 70 padding-top/right/bottom/left
    {2, 0, 211, 0x24},  // 71 padding-top/right/bottom/left
    {2, 0, 211, 0x24},  // 72 padding-top/right/bottom/left
    {1, 0, 137, 0x0C},  // 73 position
    {1, 0, 98, 0x05},  // 74 quotes
    {1, 0, 14, 0x34},  // 75 right
    {1, 0, 14, 0x04},  // 76 table-layout
    {1, 0, 75, 0x05},  // 77 text-align
    {4, 0, 211, 0x00},  // 78 text-decoration
    {2, 0, 211, 0x05},  // 79 text-indent
    {1, 0, 98, 0x04},  // 80 text-shadow
    {1, 0, 98, 0x05},  // 81 text-transform
    {1, 0, 14, 0x34},  // 82 top
    {1, 0, 99, 0x04},  // 83 unicode-bidi
    {1, 0, 15, 0x06},  // 84 vertical-align
    {1, 0, 163, 0x01},  // 85 visibility
    {1, 0, 99, 0x05},  // 86 white-space
    {1, 0, 14, 0x24},  // 87 width
    {1, 0, 99, 0x05},  // 88 word-spacing
    {6, 0, 98, 0x00},  // 89 internal colour 89
    {2, 0, 211, 0x00},  // 90 internal value 90
    {2, 0, 211, 0x04},  // 91 internal lengths 91-98
    {2, 0, 211, 0x04},  // 92 internal lengths 91-98
    {2, 0, 211, 0x04},  // 93 internal lengths 91-98
    {2, 0, 211, 0x04},  // 94 internal lengths 91-98
    {2, 0, 211, 0x04},  // 95 internal lengths 91-98
    {2, 0, 211, 0x04},  // 96 internal lengths 91-98
    {2, 0, 211, 0x04},  // 97 internal lengths 91-98
    {2, 0, 211, 0x04},  // 98 internal lengths 91-98
    {1, 0, 98, 0x04},  // 99 internal keyword 99
    {4, 0, 211, 0x00},  // 100 internal decoration bits 100
    {1, 0, 14, 0x00},  // 101 z-index
    {1, 0, 126, 0x00},  // 102 -wap-marquee-style
    {2, 0, 211, 0x02},  // 103 -wap-marquee-loop
    {1, 0, 123, 0x00},  // 104 -wap-marquee-dir
    {1, 0, 99, 0x00},  // 105 -wap-marquee-speed
    {1, 0, 98, 0x06},  // 106 -wap-accesskey
    {7, 0, 211, 0x04},  // 107 -wap-input-format
    {1, 0, 98, 0x04},  // 108 -wap-input-required
};

namespace {

// Size of an entry in 32-bit words by value type, counting the header word. A pair takes 4: the
// header, one word with both units and two numbers. Walking, resizing and copying all depend on
// these sizes.
constexpr int32_t kEntryWords[STYLE_VT_COUNT] = {1, 1, 2, 2, 2, 2, 2, 2, 2, 4, 6};
constexpr int32_t kHeaderBytes = static_cast<int32_t>(sizeof(StyleRecordHeader));
// The extra word beyond the entry limit is room for the end marker, which Sty_EndBuild writes
// after the last entry even when the scratch is full.
constexpr int32_t kScratchBytes = kHeaderBytes + (STYLE_SCRATCH_ENTRY_WORDS + 1) * 4;
// Seen as an entry, this word has STYLE_END_PROPERTY as its property, which is what stops the
// loops over a finished record.
constexpr uint32_t kEndMarker = STYLE_END_PROPERTY;  // {255, 0, 0, 0}

// There are more properties than bits, so properties 32 apart share one: 24 and 56 both map to bit
// 24. A clear bit proves that a property is absent, while a set bit only means that the entries
// must be searched.
inline uint32_t MaskBit(int32_t property) { return 1u << (property & 31); }

// The record's payload, pinned; *page receives the page to unpin.
StyleRecordHeader* PinRecord(StyleStore* store, ArenaHandle handle, MemHandle* page) {
  // The locked address is the start of the arena's own block, so the heap's prefix is skipped to
  // reach the header. A failed lock gives null.
  uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(&store->heap, handle, page));
  return record ? reinterpret_cast<StyleRecordHeader*>(record + store->heap.prefixSize) : nullptr;
}

// Gives the address without pinning it, so the pointer must not be kept across an allocation,
// which may move the record.
StyleRecordHeader* PeekRecord(StyleStore* store, ArenaHandle handle) {
  return static_cast<StyleRecordHeader*>(Arena_HeapPayload(&store->heap, handle));
}

// Intern table callbacks: the key of a record is its address.
uintptr_t GetKey(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }
// The hash is kept in the header, so neither callback reads the entries again. Sty_InternRecord
// must therefore set it in the image before searching.
uint32_t HashStoredKey(void*, uintptr_t key) { return reinterpret_cast<const StyleRecordHeader*>(key)->hash; }
uint32_t HashKey(uintptr_t key) { return reinterpret_cast<const StyleRecordHeader*>(key)->hash; }
// The reference count and chain link are left out because they belong to the stored record and not
// to its content. Extra and mask are compared here since the hash covers the entries alone. The
// byte comparison starts right after the header.
int32_t Sty_InternEquals(void*, uintptr_t stored, uintptr_t searched, uint32_t) {
  const auto* a = reinterpret_cast<const StyleRecordHeader*>(stored);
  const auto* b = reinterpret_cast<const StyleRecordHeader*>(searched);
  if (a->extra != b->extra || a->mask != b->mask || a->hash != b->hash || a->entryBytes != b->entryBytes) return 0;
  return Str_MemCompare(a + 1, b + 1, static_cast<int32_t>(a->entryBytes)) == 0;
}
// The page handle is dropped here; UnlockEntry gets it again from the entry's handle, so the two
// calls must be paired.
void* LockEntry(void* context, HashHandle handle) {
  StyleStore* store = static_cast<StyleStore*>(context);
  MemHandle page = nullptr;
  return PinRecord(store, static_cast<ArenaHandle>(handle), &page);
}
void UnlockEntry(void* context, HashHandle handle) {
  StyleStore* store = static_cast<StyleStore*>(context);
  MemHandle page = Arena_GetPage(&store->heap, static_cast<ArenaHandle>(handle));
  if (page) Mem_Unlock(page);
}

// Needs a list closed by the end marker, so it suits finished records and not a builder's scratch.
// The mask test avoids the walk for most absent properties whose bit is clear.
StyleEntry* FindIn(StyleEntry* entries, uint32_t mask, int32_t property) {
  if (entries == nullptr || !(mask & MaskBit(property))) return nullptr;
  for (StyleEntry* e = entries; e->property != STYLE_END_PROPERTY; e = Sty_NextEntry(e)) {
    if (e->property == property) return e;
  }
  return nullptr;
}

// The builder's entry of a property (the scratch has no end marker while building).
StyleEntry* FindInScratch(StyleBuilder* builder, int32_t property, StyleEntry** end) {
  StyleRecordHeader* image = builder->scratch;
  StyleEntry* e = Sty_Entries(image);
  // The limit comes from entryBytes, which must therefore be right after every change to the
  // scratch.
  StyleEntry* stop = reinterpret_cast<StyleEntry*>(reinterpret_cast<uint8_t*>(e) + image->entryBytes);
  // Set before the mask test, so that the caller learns where to append even when the property is
  // absent.
  if (end) *end = stop;
  if (!(image->mask & MaskBit(property))) return nullptr;
  for (; e < stop; e = Sty_NextEntry(e)) {
    if (e->property == property) return e;
  }
  return nullptr;
}

// Clearing the page handle keeps a second close from unlocking the page twice. A private copy is
// not freed here; Sty_FinishBuild does that.
void CloseReader(StyleReader* reader) {
  if (reader->pinnedPage) Mem_Unlock(reader->pinnedPage);
  reader->pinnedPage = nullptr;
  reader->record = nullptr;
  reader->entries = nullptr;
}

void OpenReader(StyleReader* reader, ArenaHandle* slot, StyleStore* store, int32_t pin) {
  *reader = StyleReader{};
  reader->store = store;
  reader->slot = slot;
  // An empty slot is not an error: the reader stays in its reset state without entries, and the
  // lookups and walks test for that.
  if (slot == nullptr || *slot == 0) return;
  // A pinned reader holds its page until CloseReader. An unpinned one has nothing to give back,
  // but its pointers last only while the record stays where it is.
  StyleRecordHeader* record = pin ? PinRecord(store, *slot, &reader->pinnedPage) : PeekRecord(store, *slot);
  if (record == nullptr) return;
  reader->record = record;
  reader->extra = record->extra;
  reader->mask = record->mask;
  reader->entries = Sty_Entries(record);
}

// Writes a header at the place of a property, growing or shrinking its entry as needed. The
// origin bits are given in full.
StyleEntry* Place(StyleBuilder* builder, int32_t property, int32_t valueType, uint8_t flags, int32_t code) {
  // Property numbers above the table but below the end marker are accepted, so code that indexes
  // STYLE_PROP_INFO by an entry's property has to check the range itself.
  if (builder->scratch == nullptr || valueType < 0 || valueType >= STYLE_VT_COUNT || property < 0 ||
      property >= STYLE_END_PROPERTY) {
    return nullptr;
  }
  StyleRecordHeader* image = builder->scratch;
  StyleEntry* end = nullptr;
  StyleEntry* entry = FindInScratch(builder, property, &end);
  const int32_t words = kEntryWords[valueType];
  const int32_t usedWords = static_cast<int32_t>(image->entryBytes / 4);
  if (entry != nullptr) {
    // A fixed entry cannot be overwritten. The null result reaches the callers, which then skip
    // writing the value words.
    if (entry->flags & STYLE_FLAG_FIXED) return nullptr;
    const int32_t oldWords = kEntryWords[entry->valueType];
    if (oldWords != words) {
      // Another size: move the following entries so that the entry takes its new size.
      if (usedWords - oldWords + words > STYLE_SCRATCH_ENTRY_WORDS) return nullptr;
      // With 10 words in use, turning a 2-word entry into a 4-word pair moves the tail from word 2
      // of the entry to word 4 and leaves 12 words in use. The regions overlap, hence a move and
      // not a plain copy.
      uint32_t* after = reinterpret_cast<uint32_t*>(entry) + oldWords;
      const int32_t tailBytes = static_cast<int32_t>(reinterpret_cast<uint8_t*>(end) - reinterpret_cast<uint8_t*>(after));
      Str_MemMove(reinterpret_cast<uint32_t*>(entry) + words, after, tailBytes);
      image->entryBytes = static_cast<uint32_t>((usedWords - oldWords + words) * 4);
    }
  } else {
    if (usedWords + words > STYLE_SCRATCH_ENTRY_WORDS) return nullptr;
    image->mask |= MaskBit(property);
    // The new entry starts at the old end. Entries thus keep the order in which they were first
    // placed, and since interning compares bytes, that order is part of a record's identity.
    entry = end;
    image->entryBytes += static_cast<uint32_t>(words * 4);
  }
  uint32_t* w = reinterpret_cast<uint32_t*>(entry);
  // Clears what the old value or the uninitialised scratch left behind. Stale words would give
  // equal styles different hashes and defeat interning.
  for (int32_t i = 1; i < words; ++i) w[i] = 0;
  entry->property = static_cast<uint8_t>(property);
  entry->valueType = static_cast<uint8_t>(valueType);
  entry->flags = flags;
  entry->code = static_cast<uint8_t>(code);
  return entry;
}

StyleEntry* PlaceWithValue(StyleBuilder* builder, int32_t property, int32_t valueType, int32_t flags, int32_t code,
                           uint32_t value) {
  // Null means that the entry was fixed, the scratch was full or an argument was out of range. It
  // is passed on without a write.
  StyleEntry* e = Sty_PutEntry(builder, property, valueType, flags, code);
  if (e) e->value[0] = value;
  return e;
}

// The target must already have the source's value type, as after a Place call with that type;
// otherwise the copy could run into the next entry.
void CopyValueWords(StyleEntry* to, const StyleEntry* from) {
  const int32_t words = kEntryWords[from->valueType];
  for (int32_t i = 1; i < words; ++i) to->value[i - 1] = from->value[i - 1];
}

}  // namespace

// An unknown type counts as a bare header word, so Sty_EntriesEquivalent compares no value words
// for it.
int32_t Sty_EntryWords(int32_t valueType) {
  return valueType >= 0 && valueType < STYLE_VT_COUNT ? kEntryWords[valueType] : 1;
}

// ---- Store ----------------------------------------------------------------------------------

int32_t Sty_InitStore(StyleStore* store, CssParser* parser, const StyleDefaults* defaults) {
  *store = StyleStore{};
  // The heap's result is returned at the end, and the other fields are filled in whatever it is.
  const int32_t result = Arena_InitHeapPlain(&store->heap);
  // The table links records through their own chain field and receives the store as callback
  // context. The store must therefore stay at the same address for as long as it is used.
  Hash_Init(&store->intern.table, STYLE_INTERN_BUCKETS, static_cast<int32_t>(offsetof(StyleRecordHeader, chain)),
            store, store, GetKey, HashStoredKey, HashKey, Sty_InternEquals, LockEntry, UnlockEntry,
            store->intern.buckets);
  store->parser = parser;
  store->defaults = defaults ? defaults : &STYLE_BUILTIN_DEFAULTS;
  store->initialHook = nullptr;
  store->flags = 0;
  return result;
}

// Drops all records at once without looking at reference counts, so handles still held elsewhere
// are void afterwards. The buckets are cleared first so that they do not name records of a
// destroyed heap.
void Sty_FreeStore(StyleStore* store) {
  for (int32_t i = 0; i < STYLE_INTERN_BUCKETS; ++i) store->intern.buckets[i] = 0;
  Arena_Destroy(&store->heap);
}

int32_t Sty_MediumLineWidth(const StyleStore* store) {
  // The parser's own setting wins; the constant serves stores that were set up without a parser.
  if (store->parser != nullptr) return store->parser->words[CSS_WORD_MEDIUM];
  return CSS_DEFAULT_MEDIUM_WIDTH;
}

uint32_t Sty_SystemColor(const StyleStore* store, uint32_t row) {
  // A row outside the built-in table gives opaque black. The same bound protects the palette
  // lookup below, so a palette needs at least as many rows as the table.
  if (row >= static_cast<uint32_t>(kCssSystemColorsRowCount)) return 0xFF000000u;
  if (store->parser != nullptr && store->parser->settings != nullptr && store->parser->settings->palette != nullptr) {
    return store->parser->settings->palette[row];
  }
  return kCssSystemColorsRows[row].color;
}

// ---- References -----------------------------------------------------------------------------

int32_t Sty_AssignRecord(ArenaHandle* destination, const ArenaHandle* source, StyleStore* store) {
  // A null source acts like an empty handle: the destination is released and set to 0.
  const ArenaHandle handle = source ? *source : 0;
  if (handle) {
    StyleRecordHeader* record = PeekRecord(store, handle);
    // The new reference is counted before the old one is dropped. If both slots name the same
    // record with a count of 1, it goes to 2 and back to 1; in the other order it would be freed
    // while still wanted.
    if (record) record->references++;
  }
  Sty_ReleaseRecord(destination, store);
  *destination = handle;
  return 1;
}

void Sty_ReleaseRecord(ArenaHandle* slot, StyleStore* store) {
  const ArenaHandle handle = *slot;
  *slot = 0;
  if (!handle) return;
  StyleRecordHeader* record = PeekRecord(store, handle);
  if (record == nullptr) return;
  // Interned records are shared between slots, so releasing one slot usually just lowers the
  // count. With a count of 2 the record survives with 1; with 1 it goes on to be freed.
  if (record->references > 1) {
    record->references--;
    return;
  }
  // The record must leave the table while it still exists, because its hash and chain link lie
  // inside it.
  Hash_Remove(&store->intern.table, handle);
  Arena_HeapFree(&store->heap, handle);
}

uint32_t Sty_RecordReferences(StyleStore* store, ArenaHandle handle) {
  StyleRecordHeader* record = handle ? PeekRecord(store, handle) : nullptr;
  return record ? record->references : 0;
}

// ---- Reading --------------------------------------------------------------------------------

void Sty_BeginRead(StyleReader* reader, ArenaHandle* slot, StyleStore* store) { OpenReader(reader, slot, store, 1); }

void Sty_EndRead(StyleReader* reader) { CloseReader(reader); }

// Meant for short reads: no page is held, so the reader can be dropped without Sty_EndRead, as
// Sty_RecordHasValue does.
void Sty_BeginPeek(StyleReader* reader, ArenaHandle* slot, StyleStore* store) { OpenReader(reader, slot, store, 0); }

// Gives the caller a private copy of header and entries. Interned records are shared, so changes
// have to be made in such a copy, which Sty_FinishBuild then interns into the slot.
void Sty_OpenCopy(StyleReader* reader, ArenaHandle* slot, StyleStore* store) {
  StyleReader peek;
  OpenReader(&peek, slot, store, 0);
  // Extra and the size are taken as plain values now, because the peeked pointers may be stale
  // after the allocation below.
  const uint32_t extra = peek.extra;
  const int32_t bytes = peek.record ? kHeaderBytes + static_cast<int32_t>(peek.record->entryBytes) : 0;
  *reader = StyleReader{};
  reader->store = store;
  reader->slot = slot;
  reader->extra = extra;
  if (bytes == 0) return;
  auto* copy = static_cast<StyleRecordHeader*>(Mem_Alloc(bytes));
  if (copy == nullptr) return;
  // The allocation may have moved the record: find it again.
  OpenReader(&peek, slot, store, 0);
  Str_MemCopy(copy, peek.record, bytes);
  reader->copy = copy;
  reader->record = copy;
  reader->mask = copy->mask;
  reader->entries = Sty_Entries(copy);
}

int32_t Sty_FinishBuild(StyleReader* reader) {
  // Without a copy and without extra there is nothing to store, and the slot keeps what it had.
  if (reader->copy == nullptr && reader->extra == 0) return 1;
  // The reader's extra replaces the one in the copy's header, so a change to it belongs in the
  // reader. With extra but no copy, a record holding just the end marker is interned.
  const int32_t result = Sty_InternRecord(reader->store, reader->slot, reader->copy, reader->extra);
  // Interning copies the bytes into the heap or finds an equal record, so the private copy is no
  // longer needed even if it fails.
  if (reader->copy) Mem_Free(reader->copy);
  reader->copy = nullptr;
  reader->record = nullptr;
  reader->entries = nullptr;
  return result;
}

StyleEntry* Sty_FindEntry(const StyleReader* reader, int32_t property) {
  return FindIn(reader->entries, reader->mask, property);
}

// ---- Building -------------------------------------------------------------------------------

int32_t Sty_BeginBuild(StyleBuilder* builder, StyleStore* store, ArenaHandle* destination, ArenaHandle* source,
                       int32_t origin) {
  *builder = StyleBuilder{};
  builder->store = store;
  builder->destination = destination;
  builder->origin = Sty_OriginFlags(origin);
  auto* scratch = static_cast<StyleRecordHeader*>(Mem_Alloc(kScratchBytes));
  // The source has not been opened at this point, so nothing is left pinned. A later Sty_EndBuild
  // finds no scratch and returns 0.
  if (scratch == nullptr) return 0;
  *scratch = StyleRecordHeader{};
  builder->scratch = scratch;
  // Building continues from the record already in the destination, so new entries replace or join
  // the old ones. The lookup comes after the allocation so that its pointer is current.
  if (destination != nullptr && *destination != 0) {
    StyleRecordHeader* record = PeekRecord(store, *destination);
    if (record != nullptr) {
      scratch->extra = record->extra;
      scratch->mask = record->mask;
      // Leaves off the end marker, since new entries are appended where it stood: 20 stored bytes
      // become 16 in the scratch.
      const uint32_t bytes = record->entryBytes >= 4 ? record->entryBytes - 4 : 0;
      Str_MemCopy(Sty_Entries(scratch), Sty_Entries(record), static_cast<int32_t>(bytes));
      scratch->entryBytes = bytes;
    }
  }
  // The source stays pinned for the whole build, which is why each build must finish with
  // Sty_EndBuild or Sty_AbandonBuild.
  Sty_BeginRead(&builder->source, source, store);
  return 1;
}

StyleEntry* Sty_PutEntry(StyleBuilder* builder, int32_t property, int32_t valueType, int32_t flags, int32_t code) {
  // Only the low five flag bits come from the caller; the origin is the builder's. Flags of 0xE3,
  // for example, are cut to 3 before the origin is added.
  return Place(builder, property, valueType, static_cast<uint8_t>((flags & 31) | builder->origin), code);
}

StyleEntry* Sty_AddKeyword(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code) {
  return Sty_PutEntry(builder, property, STYLE_VT_KEYWORD, flags, code);
}
StyleEntry* Sty_AddValueWord(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, int32_t value) {
  return PlaceWithValue(builder, property, STYLE_VT_INT, flags, code, static_cast<uint32_t>(value));
}
StyleEntry* Sty_AddValueWordB(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, int32_t value) {
  return PlaceWithValue(builder, property, STYLE_VT_MILLI, flags, code, static_cast<uint32_t>(value));
}
StyleEntry* Sty_AddColorValue(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, uint32_t value) {
  // A plain colour value with no notation given is marked as six-digit hex, so that it can be told
  // from named and system colours when compared.
  if (code == CSS_NO_KEYWORD && (flags & STYLE_FLAG_UNIT_MASK) == 0) flags |= STYLE_COLOR_HEX6;
  return PlaceWithValue(builder, property, STYLE_VT_COLOR, flags, code, value);
}
StyleEntry* Sty_AddValueWordC(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, uint32_t value) {
  return PlaceWithValue(builder, property, STYLE_VT_TEXT, flags, code, value);
}
StyleEntry* Sty_AddValueWordD(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, uint32_t value) {
  return PlaceWithValue(builder, property, STYLE_VT_URL, flags, code, value);
}
StyleEntry* Sty_AddQuad(StyleBuilder* builder, int32_t property, int32_t flags, int32_t code, int32_t first,
                        int32_t second, uint32_t firstKind, uint32_t secondKind) {
  StyleEntry* e = Sty_PutEntry(builder, property, STYLE_VT_PAIR, flags, code);
  if (e) {
    // Both units share one word, the first in the low half: kinds 2 and 3 give 0x00030002.
    e->value[0] = (firstKind & 0xFFFF) | (secondKind << 16);
    e->value[1] = static_cast<uint32_t>(first);
    e->value[2] = static_cast<uint32_t>(second);
  }
  return e;
}
StyleEntry* Sty_AddFlagBits(StyleBuilder* builder, int32_t property, int32_t flags, uint32_t bits, int32_t set) {
  // The old bits must be read before placing the entry, because Place clears the value words.
  StyleEntry* old = builder->scratch ? FindInScratch(builder, property, nullptr) : nullptr;
  const uint32_t before = old && old->valueType == STYLE_VT_BITS ? old->value[0] : 0;
  // Bits add up across calls: setting 2 on 1 gives 3, and clearing 1 from 3 gives 2. Clearing on
  // an absent property still writes an entry with 0, which then stands as an explicit value.
  const uint32_t word = old ? (set ? before | bits : before & ~bits) : (set ? bits : 0);
  return PlaceWithValue(builder, property, STYLE_VT_BITS, flags, CSS_NO_KEYWORD, word);
}

// Unit and other low flags come from the entry, the origin from the flags argument. The entry must
// not lie in this builder's own scratch, since Place clears or moves words there before the value
// is copied.
StyleEntry* Sty_CopyEntry(StyleBuilder* builder, const StyleEntry* entry, int32_t flags) {
  StyleEntry* e = Place(builder, entry->property, entry->valueType,
                        static_cast<uint8_t>((entry->flags & 31) | (flags & STYLE_FLAG_ORIGIN_MASK)), entry->code);
  if (e) CopyValueWords(e, entry);
  return e;
}

// The mask bit stays set because another property may share it. A leftover bit costs a search but
// cannot hide an entry.
void Sty_RemoveEntry(StyleBuilder* builder, int32_t property) {
  if (builder->scratch == nullptr) return;
  StyleEntry* end = nullptr;
  StyleEntry* entry = FindInScratch(builder, property, &end);
  if (entry == nullptr) return;
  const int32_t words = kEntryWords[entry->valueType];
  uint32_t* after = reinterpret_cast<uint32_t*>(entry) + words;
  Str_MemMove(entry, after, static_cast<int32_t>(reinterpret_cast<uint8_t*>(end) - reinterpret_cast<uint8_t*>(after)));
  builder->scratch->entryBytes -= static_cast<uint32_t>(words * 4);
}

void Sty_TakeEntryFrom(StyleBuilder* builder, int32_t property, const StyleReader* reader) {
  const StyleEntry* entry = Sty_FindEntry(reader, property);
  // Absence is copied too: a property missing from the reader is removed from the builder.
  if (entry == nullptr) {
    Sty_RemoveEntry(builder, property);
    return;
  }
  // An inherit keyword is not copied as such; whatever the builder holds for the property stays.
  if (entry->code == CSS_KW_INHERIT) return;
  Sty_CopyEntry(builder, entry, builder->origin);
}

void Sty_InheritEntry(StyleBuilder* builder, const StyleEntry* entry) {
  if (builder->scratch == nullptr) return;
  StyleEntry* held = FindInScratch(builder, entry->property, nullptr);
  if (held != nullptr && (held->flags & STYLE_FLAG_FIXED)) return;
  // Keeps the unit and the origin of the parent's entry and marks the result as inherited. Other
  // flags are dropped, since they describe the parent's own entry.
  const uint8_t flags = static_cast<uint8_t>(((entry->flags & (STYLE_FLAG_UNIT_MASK | STYLE_FLAG_ORIGIN_MASK)) | STYLE_FLAG_INHERITED));
  StyleEntry* e = Place(builder, entry->property, entry->valueType, flags, entry->code);
  if (e) CopyValueWords(e, entry);
}

void Sty_InheritEntries(StyleBuilder* builder) {
  StyleEntry* e = builder->source.entries;
  if (e == nullptr) return;
  for (; e->property != STYLE_END_PROPERTY; e = Sty_NextEntry(e)) {
    // The range test comes first because entries may carry numbers beyond the end of the table.
    if (e->property < STYLE_PROP_COUNT && (STYLE_PROP_INFO[e->property].bits & STYLE_INFO_INHERITED)) {
      Sty_InheritEntry(builder, e);
    }
  }
}

void Sty_MergeDeclared(StyleBuilder* builder, ArenaHandle* declared) {
  StyleReader reader;
  Sty_BeginRead(&reader, declared, builder->store);
  for (StyleEntry* e = reader.entries; e != nullptr && e->property != STYLE_END_PROPERTY; e = Sty_NextEntry(e)) {
    // Inherit is resolved at once against the source record. If the source has no such entry, the
    // builder is left as it was.
    if (e->code == CSS_KW_INHERIT) {
      const StyleEntry* parent = Sty_FindEntry(&builder->source, e->property);
      if (parent) Sty_InheritEntry(builder, parent);
    } else if (Sty_EntryOrigin(e->flags) == 7) {
      StyleEntry* held = builder->scratch ? FindInScratch(builder, e->property, nullptr) : nullptr;
      // An origin 7 entry fills a gap or replaces one of origin 6, and is itself stored as 6. A
      // held entry of origin 3, say, stays, while a later origin 7 entry may still replace one
      // stored as 6.
      if (held != nullptr && Sty_EntryOrigin(held->flags) != 6) continue;
      Sty_CopyEntry(builder, e, Sty_OriginFlags(6));
    } else {
      Sty_CopyEntry(builder, e, e->flags);
    }
  }
  Sty_EndRead(&reader);
}

int32_t Sty_EndBuild(StyleBuilder* builder) {
  // Unpins the source before interning, which may allocate from the same heap.
  Sty_EndRead(&builder->source);
  StyleRecordHeader* image = builder->scratch;
  builder->scratch = nullptr;
  if (image == nullptr) return 0;
  int32_t result = 1;
  // A build that ends with no entries and no extra is stored as an empty slot and not as a record.
  if (image->extra == 0 && image->entryBytes == 0) {
    Sty_ReleaseRecord(builder->destination, builder->store);
  } else {
    // The marker goes into the word reserved in kScratchBytes. It is counted in entryBytes from
    // here on, so it is hashed, compared and stored with the entries.
    auto* end = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(Sty_Entries(image)) + image->entryBytes);
    *end = kEndMarker;
    image->entryBytes += 4;
    result = Sty_InternRecord(builder->store, builder->destination, image, image->extra);
  }
  Mem_Free(image);
  return result;
}

// The destination keeps its old record, because changes are made in the scratch until
// Sty_EndBuild.
void Sty_AbandonBuild(StyleBuilder* builder) {
  Sty_EndRead(&builder->source);
  if (builder->scratch) Mem_Free(builder->scratch);
  builder->scratch = nullptr;
}

int32_t Sty_InternRecord(StyleStore* store, ArenaHandle* destination, StyleRecordHeader* image, uint32_t extra) {
  // A null image stands for a record without entries: a header directly followed by the end
  // marker, so that hashing and copying can treat it like any other.
  struct {
    StyleRecordHeader header;
    uint32_t end;
  } empty = {StyleRecordHeader{}, kEndMarker};
  if (image == nullptr) {
    image = &empty.header;
    image->entryBytes = 4;
  }
  // Extra and hash must be set before the lookup, which reads both from the image.
  image->extra = extra;
  image->hash = Str_Hash(reinterpret_cast<const char*>(Sty_Entries(image)), static_cast<int32_t>(image->entryBytes));
  // Filled by the lookup and reused by the insertion, so the bucket need not be worked out twice.
  int32_t bucket = 0;
  ArenaHandle handle = static_cast<ArenaHandle>(Hash_Find(&store->intern.table, reinterpret_cast<uintptr_t>(image), &bucket));
  if (handle) {
    PeekRecord(store, handle)->references++;
  } else {
    const int32_t bytes = kHeaderBytes + static_cast<int32_t>(image->entryBytes);
    void* address = nullptr;
    handle = Arena_HeapAlloc(&store->heap, bytes, &address);
    // On failure the destination still holds its former record, as it is released further down.
    if (!handle) return 0;
    auto* record = static_cast<StyleRecordHeader*>(Arena_HeapPayload(&store->heap, handle));
    Str_MemCopy(record, image, bytes);
    // The copied header brought along the image's count and link, so both are set afresh for the
    // one reference that the destination will own.
    record->references = 1;
    record->chain = 0;
    Hash_InsertAt(&store->intern.table, handle, record, bucket);
  }
  // Released last, with the new reference already counted. If the slot gets the same record back,
  // its count goes from 1 to 2 and returns to 1 instead of the record being freed.
  Sty_ReleaseRecord(destination, store);
  *destination = handle;
  return 1;
}

// ---- Initial values and comparison ----------------------------------------------------------

int32_t Sty_CallResolveHook(StyleStore* store, int32_t property, StyleEntry* out) {
  // An installed hook takes over entirely; its result is returned with no fallback to the built-in
  // initial values.
  if (store->initialHook) return store->initialHook(store, property, out);
  return Sty_InitialEntry(store, property, out);
}

int32_t Sty_InitialEntry(StyleStore* store, int32_t property, StyleEntry* out) {
  if (property < 0 || property >= STYLE_PROP_COUNT) return 0;
  const StylePropInfo& info = STYLE_PROP_INFO[property];
  // Such an initial value depends on context that is not available here, so the caller gets 0 and
  // out is left untouched.
  if (info.bits & STYLE_INFO_CONTEXT_INITIAL) return 0;
  *out = StyleEntry{};
  out->property = static_cast<uint8_t>(property);
  out->valueType = info.valueType;
  out->flags = info.defaultFlags;
  out->code = info.initialCode;
  // A keyword is complete in the code byte, so the value words stay as reset.
  if (info.initialCode != CSS_NO_KEYWORD) return 1;
  const StyleDefaults* d = store->defaults;
  switch (info.valueType) {
    case STYLE_VT_INT:
      // The other integer properties keep the value from the reset above; these three take theirs
      // from the defaults or the medium line width.
      if (property == STYLE_PROP_FONT_SIZE) out->value[0] = static_cast<uint32_t>(d->fontSize);
      else if (property == STYLE_PROP_OUTLINE_WIDTH) out->value[0] = static_cast<uint32_t>(Sty_MediumLineWidth(store));
      else if (property == STYLE_PROP_INTERNAL_VALUE) out->value[0] = static_cast<uint32_t>(d->internalValue);
      break;
    case STYLE_VT_MILLI: out->value[0] = 1000; break;
    case STYLE_VT_COLOR: out->value[0] = property == STYLE_PROP_COLOR ? d->color : d->backgroundColor; break;
    case STYLE_VT_TEXT: out->value[0] = property == STYLE_PROP_FONT_FAMILY ? d->fontFamily : 0; break;
    // The multiplication puts the same unit in both halves of the word: a unit of 3 would give
    // 0x00030003. The two numbers stay as reset.
    case STYLE_VT_PAIR: out->value[0] = (STYLE_UNIT_PERCENT | STYLE_UNIT_MILLI) * 0x10001u; break;
    default: break;
  }
  return 1;
}

int32_t Sty_EntriesEquivalent(StyleStore*, const StyleEntry* a, const StyleEntry* b) {
  if (a->valueType != b->valueType || a->code != b->code) return 0;
  const int32_t words = Sty_EntryWords(a->valueType);
  // Value words are compared as raw numbers, without conversion between units.
  for (int32_t i = 0; i < words - 1; ++i) {
    if (a->value[i] != b->value[i]) return 0;
  }
  if (a->flags == b->flags) return 1;
  const uint32_t ua = a->flags & STYLE_FLAG_UNIT_MASK;
  const uint32_t ub = b->flags & STYLE_FLAG_UNIT_MASK;
  if (a->valueType == STYLE_VT_COLOR) {
    // Equal colour values match across notations, such as different hex forms, but a named or
    // system colour matches only its own kind.
    if (ua != ub && (ua == STYLE_COLOR_NAMED || ua == STYLE_COLOR_SYSTEM || ub == STYLE_COLOR_NAMED ||
                     ub == STYLE_COLOR_SYSTEM)) {
      return 0;
    }
  } else if (ua != ub) {
    // Zero is the same length in any unit, so 0 matches 0 whatever the units, while 5 in two
    // different units does not match.
    if (!((a->valueType == STYLE_VT_INT || a->valueType == STYLE_VT_MILLI) && a->value[0] == 0)) return 0;
  }
  // Origins matter only as being 7 or not: 2 and 5 count as equal, 5 and 7 do not.
  const int32_t oa = Sty_EntryOrigin(a->flags) == 7;
  const int32_t ob = Sty_EntryOrigin(b->flags) == 7;
  return oa == ob;
}

int32_t Sty_RecordHasValue(ArenaHandle* slot, StyleStore* store, const StyleEntry* entry, StyleEntry* scratch) {
  StyleReader reader;
  Sty_BeginPeek(&reader, slot, store);
  const StyleEntry* held = Sty_FindEntry(&reader, entry->property);
  // A property the record lacks counts as having its initial value, written to the caller's
  // scratch. Where no initial value can be given, the answer is 0. The hook runs only when nothing
  // was found, so no unpinned entry pointer is held across it.
  if (held == nullptr) {
    if (!Sty_CallResolveHook(store, entry->property, scratch)) return 0;
    held = scratch;
  }
  return Sty_EntriesEquivalent(store, held, entry);
}

// Tests that each entry of a has an equivalent in b, set or initial. Only entries are looked at;
// the extra words of the two records are not compared.
int32_t Sty_RecordContains(ArenaHandle* a, ArenaHandle* b, StyleStore* store) {
  if (b == nullptr || *b == 0) return 1;
  StyleReader reader;
  // Record a is pinned because the walk keeps pointers into it while the initial value hook may
  // run.
  Sty_BeginRead(&reader, a, store);
  int32_t result = 1;
  for (StyleEntry* e = reader.entries; e != nullptr && e->property != STYLE_END_PROPERTY; e = Sty_NextEntry(e)) {
    // Internal decoration bits are passed over, so a difference there alone does not make two
    // records unequal.
    if (e->property == STYLE_PROP_INTERNAL_DECORATION) continue;
    StyleEntry scratch;
    if (!Sty_RecordHasValue(b, store, e, &scratch)) {
      result = 0;
      break;
    }
  }
  Sty_EndRead(&reader);
  return result;
}

int32_t Sty_RecordsEqual(ArenaHandle* a, ArenaHandle* b, StyleStore* store) {
  // Both directions are needed: walking a does not visit a property that only b sets, such as a
  // colour other than the initial one.
  return Sty_RecordContains(a, b, store) && Sty_RecordContains(b, a, store);
}
