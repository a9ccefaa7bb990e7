#include "script/js_string.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "foundation/text/str_prim.h"
#include "script/js_atom.h"
#include "script/js_charset.h"

static const int32_t HEADER = (int32_t)sizeof(JsStringHeader);

static JsStringHeader* Head(JsString s) { return (JsStringHeader*)s->block; }

// What Js_GetStringAttachment answers for a string whose every character takes one byte: its
// character positions are its byte offsets, so it needs no index block. The slot is never a heap
// block and is never freed.
static MemMasterSlot g_singleByteChars = {nullptr};
static MemHandle const SINGLE_BYTE_CHARS = &g_singleByteChars;

// Where the handle of an indexed string's character index lies: the first 8-byte word of its block
// past the NUL.
static int32_t IndexWordOffset(int32_t length) { return (HEADER + length + 1 + 7) & ~7; }
static MemHandle* IndexWord(JsString s) {
  return (MemHandle*)((uint8_t*)s->block + IndexWordOffset((int32_t)Head(s)->length));
}

static void LeaveSharedTexts(JsString s);

// Frees a string's character index block, if it has one, and drops its marks (the text is about to
// change, so it leaves the shared texts too).
static void DropCharIndex(JsString s) {
  JsStringHeader* head = Head(s);
  if (head->shared) LeaveSharedTexts(s);
  if (head->indexed) Mem_FreeHandle(*IndexWord(s));
  head->indexed = 0;
  head->singleByteChars = 0;
}

static void InitHeader(JsStringHeader* head, int32_t length) {
  head->refCount = 1;
  head->length = (uint32_t)length;
  head->shared = 0;
  head->singleByteChars = 0;
  head->indexed = 0;
}

JsString Js_NewString(const void* bytes, int32_t length) {
  if (length < 0 || length > JS_STRING_MAX_LENGTH) return 0;
  MemHandle h = bytes ? Mem_NewHandle(HEADER + length + 1) : Mem_NewHandleZeroed(HEADER + length + 1);
  if (!h) return 0;
  JsStringHeader* head = Head(h);
  InitHeader(head, length);
  uint8_t* chars = (uint8_t*)head + HEADER;
  if (bytes) memcpy(chars, bytes, (size_t)length);
  chars[length] = 0;
  return h;
}

JsString Js_NewStringWithRoom(int32_t room) {
  if (room < 0 || room > JS_STRING_MAX_LENGTH) return 0;
  MemHandle h = Mem_NewHandle(HEADER + room + 1);
  if (!h) return 0;
  JsStringHeader* head = Head(h);
  InitHeader(head, 0);
  ((uint8_t*)head + HEADER)[0] = 0;
  return h;
}

JsString Js_NewStringConcat(const void* a, int32_t lengthA, const void* b, int32_t lengthB) {
  if (lengthA < 0 || lengthB < 0 || lengthA > JS_STRING_MAX_LENGTH - lengthB) return 0;
  JsString s = Js_NewString(nullptr, lengthA + lengthB);
  if (!s) return 0;
  uint8_t* chars = Js_GetStringChars(s);
  memcpy(chars, a, (size_t)lengthA);
  memcpy(chars + lengthA, b, (size_t)lengthB);
  return s;
}

JsString Js_ConcatStrings(JsString a, JsString b) {
  const int32_t lengthA = (int32_t)Head(a)->length, lengthB = (int32_t)Head(b)->length;
  if (lengthA > JS_STRING_MAX_LENGTH - lengthB) return 0;
  MemHandle h = Mem_NewHandle(HEADER + lengthA + lengthB + 1);
  if (!h) return 0;
  JsStringHeader* head = Head(h);
  InitHeader(head, lengthA + lengthB);
  // The two texts are read only now: the allocation may have moved their blocks.
  uint8_t* chars = (uint8_t*)head + HEADER;
  memcpy(chars, (const uint8_t*)a->block + HEADER, (size_t)lengthA);
  memcpy(chars + lengthA, (const uint8_t*)b->block + HEADER, (size_t)lengthB);
  chars[lengthA + lengthB] = 0;
  return h;
}

// The slot of the pair (a, b): the two handles (master slots, whose low bits alignment makes zero)
// mixed so that (a, b) and (b, a) differ, and the product's top bits taken.
static JsConcatSlot& ConcatSlotOf(JsConcatCache* cache, JsString a, JsString b) {
  constexpr int SLOT_BITS = std::countr_zero((uint32_t)JS_CONCAT_SLOTS);
  static_assert((1 << SLOT_BITS) == JS_CONCAT_SLOTS, "the slot count is a power of two");
  const uint64_t key = ((uint64_t)(uintptr_t)a ^ ((uint64_t)(uintptr_t)b << 1)) * 0x9E3779B97F4A7C15ull;
  return cache->slots[key >> (64 - SLOT_BITS)];
}

static void EmptyConcatSlot(JsConcatSlot& slot) {
  if (!slot.left) return;
  // Most of the three outlive the slot: the call that frees is made for the last reference only.
  for (JsString s : {slot.left, slot.right, slot.result})
    if (--Head(s)->refCount <= 0) Js_AddStringRef(s, 0);
  slot.left = slot.right = slot.result = 0;
}

void Js_ClearConcatCache(JsConcatCache* cache) {
  for (JsConcatSlot& slot : cache->slots) EmptyConcatSlot(slot);
}

// The table of shared short texts (one per process, like the heap its strings live in): one movable
// block of slots in buckets of JS_SHARED_TEXT_WAYS, a text's bucket chosen by its hash. A slot holds
// 0 or a string's handle with the low bits of its text's hash in the bits that the handle's
// alignment leaves zero, so that a look-up compares texts only where those bits agree. A full
// bucket makes the table grow, up to JS_SHARED_TEXT_SLOTS_MAX slots; past that the bucket's oldest
// string leaves it (it lives on, unshared), so that the table stays small and holds the texts made
// last, which are those a program that makes variants of a text repeats.
struct SharedTexts {
  MemHandle slots;    // 0 while no string is shared
  int32_t capacity;   // slots, a power of two
  int32_t live;       // strings in the table
  int32_t charset;    // the charset of the strings in the table
};
static SharedTexts g_sharedTexts = {nullptr, 0, 0, 0};
constexpr uintptr_t HASH_BITS_IN_SLOT = alignof(MemMasterSlot) - 1;
static_assert(HASH_BITS_IN_SLOT >= 7, "a handle leaves its low three bits zero");
static_assert(JS_SHARED_TEXT_SLOTS_MIN % JS_SHARED_TEXT_WAYS == 0, "whole buckets");

// The hash of a text, a word at a time (so that the same text hashes the same wherever it lies).
static uint32_t HashText(const uint8_t* bytes, int32_t length) {
  constexpr uint64_t MIX = 0xff51afd7ed558ccdull;
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ (uint64_t)length;
  int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * MIX;
    hash ^= hash >> 32;
  }
  if (i < length) {
    uint64_t word = 0;
    for (int32_t k = 0; i + k < length; k++) word |= (uint64_t)bytes[i + k] << (8 * k);
    hash = (hash ^ word) * MIX;
  }
  hash ^= hash >> 29;
  hash *= 0xc4ceb9fe1a85ec53ull;
  return (uint32_t)(hash ^ (hash >> 32));
}

static uint32_t HashOfString(JsString s) { return HashText(Js_GetStringChars(s), (int32_t)Head(s)->length); }

static JsString StringInSlot(uintptr_t slot) { return (JsString)(slot & ~HASH_BITS_IN_SLOT); }

// The first slot of the bucket of a text of this hash: the top bits of the mixed hash, as many as
// the bucket count has.
static uintptr_t* BucketOf(uintptr_t* slots, int32_t capacity, uint32_t hash) {
  const uint32_t buckets = (uint32_t)(capacity / JS_SHARED_TEXT_WAYS);
  return slots + (((uint64_t)(hash * 0x9E3779B1u) * buckets) >> 32) * JS_SHARED_TEXT_WAYS;
}

static uintptr_t* SharedSlots() { return (uintptr_t*)g_sharedTexts.slots->block; }

// Lets go of the table's block once no string is in it, so that a program that shares nothing, or no
// longer, holds nothing for it.
static void FreeSharedTextsIfEmpty() {
  if (g_sharedTexts.live > 0 || !g_sharedTexts.slots) return;
  Mem_FreeHandle(g_sharedTexts.slots);
  g_sharedTexts.slots = nullptr;
  g_sharedTexts.capacity = 0;
}

// The slot of a string in the table: in its text's bucket, or, should its bytes have been written
// since it came in, found by a walk of the whole table.
static uintptr_t* SlotOfSharedText(JsString s) {
  uintptr_t* slots = SharedSlots();
  uintptr_t* bucket = BucketOf(slots, g_sharedTexts.capacity, HashOfString(s));
  for (int32_t k = 0; k < JS_SHARED_TEXT_WAYS; k++)
    if (StringInSlot(bucket[k]) == s) return &bucket[k];
  for (int32_t i = 0; i < g_sharedTexts.capacity; i++)
    if (StringInSlot(slots[i]) == s) return &slots[i];
  return nullptr;
}

static void LeaveSharedTexts(JsString s) {
  Head(s)->shared = 0;
  if (uintptr_t* slot = SlotOfSharedText(s)) {
    *slot = 0;
    g_sharedTexts.live--;
    FreeSharedTextsIfEmpty();
  }
}

// Takes every string out of the table (their texts stay shared by whoever holds them).
static void ClearSharedTexts() {
  if (!g_sharedTexts.slots) return;
  const uintptr_t* slots = SharedSlots();
  for (int32_t i = 0; i < g_sharedTexts.capacity; i++)
    if (slots[i]) Head(StringInSlot(slots[i]))->shared = 0;
  g_sharedTexts.live = 0;
  FreeSharedTextsIfEmpty();
}

// A live string of this text, or 0.
static JsString FindSharedText(const uint8_t* text, int32_t length, uint32_t hash) {
  if (!g_sharedTexts.slots) return 0;
  const uintptr_t* bucket = BucketOf(SharedSlots(), g_sharedTexts.capacity, hash);
  for (int32_t k = 0; k < JS_SHARED_TEXT_WAYS; k++) {
    const uintptr_t slot = bucket[k];
    if (!slot || (slot & HASH_BITS_IN_SLOT) != (hash & HASH_BITS_IN_SLOT)) continue;
    JsString s = StringInSlot(slot);
    if ((int32_t)Head(s)->length == length && memcmp(Js_GetStringChars(s), text, (size_t)length) == 0) return s;
  }
  return 0;
}

// Puts a string in a free slot of its bucket; 0 when the bucket is full.
static int32_t PlaceSharedText(uintptr_t* slots, int32_t capacity, JsString s, uint32_t hash) {
  uintptr_t* bucket = BucketOf(slots, capacity, hash);
  for (int32_t k = 0; k < JS_SHARED_TEXT_WAYS; k++) {
    if (bucket[k]) continue;
    bucket[k] = (uintptr_t)s | (hash & HASH_BITS_IN_SLOT);
    return 1;
  }
  return 0;
}

// Makes the table with twice the slots (or its first slots) and puts its strings in it; a string
// whose new bucket is full leaves the table. 0 when the block cannot be made: the table is then
// left as it was.
static int32_t GrowSharedTexts() {
  const int32_t capacity = g_sharedTexts.slots ? 2 * g_sharedTexts.capacity : JS_SHARED_TEXT_SLOTS_MIN;
  MemHandle block = Mem_NewHandleZeroed(capacity * (int32_t)sizeof(uintptr_t));
  if (!block) return 0;
  // Only now are the old slots read: the allocation may have moved them.
  if (g_sharedTexts.slots) {
    const uintptr_t* old = SharedSlots();
    for (int32_t i = 0; i < g_sharedTexts.capacity; i++) {
      if (!old[i]) continue;
      JsString s = StringInSlot(old[i]);
      if (!PlaceSharedText((uintptr_t*)block->block, capacity, s, HashOfString(s))) {
        Head(s)->shared = 0;
        g_sharedTexts.live--;
      }
    }
    Mem_FreeHandle(g_sharedTexts.slots);
  }
  g_sharedTexts.slots = block;
  g_sharedTexts.capacity = capacity;
  return 1;
}

static void EnterSharedText(JsString s, uint32_t hash) {
  while (!g_sharedTexts.slots || !PlaceSharedText(SharedSlots(), g_sharedTexts.capacity, s, hash)) {
    if (g_sharedTexts.slots && g_sharedTexts.capacity >= JS_SHARED_TEXT_SLOTS_MAX) {
      // The bucket's oldest string leaves for the new one, the others moving up.
      uintptr_t* bucket = BucketOf(SharedSlots(), g_sharedTexts.capacity, hash);
      Head(StringInSlot(bucket[0]))->shared = 0;
      memmove(bucket, bucket + 1, (JS_SHARED_TEXT_WAYS - 1) * sizeof(uintptr_t));
      bucket[JS_SHARED_TEXT_WAYS - 1] = (uintptr_t)s | (hash & HASH_BITS_IN_SLOT);
      g_sharedTexts.live--;
      break;
    }
    if (!GrowSharedTexts()) {
      FreeSharedTextsIfEmpty();
      return;
    }
  }
  Head(s)->shared = 1;
  g_sharedTexts.live++;
}

int32_t Js_SharedTextCount() { return g_sharedTexts.live; }

JsString Js_ConcatStringsShared(JsConcatCache* cache, JsString a, JsString b, int32_t charset) {
  const int64_t length = (int64_t)Head(a)->length + Head(b)->length;
  if (length > JS_CONCAT_SHARE_MAX) return Js_ConcatStrings(a, b);
  if (cache->charset != charset) {
    Js_ClearConcatCache(cache);
    cache->charset = charset;
  }
  JsConcatSlot& slot = ConcatSlotOf(cache, a, b);
  if (slot.left == a && slot.right == b) {
    Head(slot.result)->refCount++;
    return slot.result;
  }
  JsString sum = 0;
  uint32_t hash = 0;
  if (length <= JS_SHARED_TEXT_MAX) {
    if (g_sharedTexts.charset != charset) {
      ClearSharedTexts();
      g_sharedTexts.charset = charset;
    }
    // The sum's text, to hash and compare in one piece.
    uint8_t text[JS_SHARED_TEXT_MAX];
    const int32_t lengthA = (int32_t)Head(a)->length;
    memcpy(text, Js_GetStringChars(a), (size_t)lengthA);
    memcpy(text + lengthA, Js_GetStringChars(b), (size_t)(length - lengthA));
    hash = HashText(text, (int32_t)length);
    sum = FindSharedText(text, (int32_t)length, hash);
    if (sum) Head(sum)->refCount++;
  }
  if (!sum) {
    sum = Js_ConcatStrings(a, b);
    if (!sum) return 0;
    if (length <= JS_SHARED_TEXT_MAX) EnterSharedText(sum, hash);
  }
  // The slot's old strings go only now: neither operand is among what they free, the caller holding
  // both.
  EmptyConcatSlot(slot);
  Head(a)->refCount++;
  Head(b)->refCount++;
  Head(sum)->refCount++;
  slot = JsConcatSlot{a, b, sum};
  return sum;
}

JsString Js_NewStringFromCStr(const char* text) { return Js_NewString(text, Str_Len(text)); }

JsString Js_NewStringFromBlock(MemHandle block) {
  const char* text = (const char*)Mem_Lock(block);
  JsString s = Js_NewStringFromCStr(text);
  Mem_Unlock(block);
  return s;
}

JsString Js_NewStringFromBuffer(MemHandle buffer) {
  // Make the string first: the allocation may move the unpinned buffer.
  const auto* head = static_cast<const JsTextBufferHeader*>(Mem_Lock(buffer));
  int32_t length = (int32_t)head->length;
  Mem_Unlock(buffer);
  if (length < 0) return 0;
  JsString s = Js_NewString(nullptr, length);
  if (!s) return 0;
  const auto* bytes = static_cast<const uint8_t*>(Mem_Lock(buffer)) + sizeof(JsTextBufferHeader);
  Str_MemCopy(Js_GetStringChars(s), bytes, length);
  Mem_Unlock(buffer);
  return s;
}

JsString Js_CopyString(JsString s) {
  uint8_t* chars = Js_LockStringChars(s);
  JsString copy = Js_NewString(chars, Head(s)->length);
  Js_UnlockStringChars(s);
  return copy;
}

JsString Js_RetainString(JsString s) {
  Head(s)->refCount++;
  return s;
}

int32_t Js_AddStringRef(JsString s, int32_t delta) {
  int32_t count = Head(s)->refCount += delta;
  if (count <= 0) {
    if (Head(s)->shared) LeaveSharedTexts(s);
    if (Head(s)->indexed) Mem_FreeHandle(*IndexWord(s));
    Mem_FreeHandle(s);
  }
  return count;
}

void Js_SetStringRefCount(JsString s, int32_t count) { Head(s)->refCount = count; }
int32_t Js_GetStringRefCount(JsString s) { return Head(s)->refCount; }
uint8_t* Js_GetStringChars(JsString s) { return (uint8_t*)s->block + HEADER; }
uint8_t* Js_LockStringChars(JsString s) { return (uint8_t*)Mem_Lock(s) + HEADER; }
void Js_UnlockStringChars(JsString s) { Mem_Unlock(s); }
int32_t Js_GetStringLength(JsString s) { return Head(s)->length; }
void Js_SetStringLength(JsString s, int32_t length) {
  DropCharIndex(s);
  Head(s)->length = (uint32_t)length;
}
MemHandle Js_GetStringAttachment(JsString s) {
  const JsStringHeader* head = Head(s);
  return head->indexed ? *IndexWord(s) : head->singleByteChars ? SINGLE_BYTE_CHARS : nullptr;
}

int32_t Js_EnsureCharIndex(JsString s, int32_t charset) {
  const int32_t length = (int32_t)Head(s)->length;
  if (Head(s)->indexed || Head(s)->singleByteChars || length < JS_CHAR_INDEX_MIN) return 1;
  // Text of one-byte characters only (the common case: ASCII in an ASCII-transparent charset) is
  // marked as such instead of getting an index block.
  int32_t counted = 0;
  if (Js_MeasureChars(Js_GetStringChars(s), length, length, charset, &counted) == length && counted == length) {
    Head(s)->singleByteChars = 1;
    return 1;
  }
  int32_t chunks = (length + JS_CHAR_CHUNK - 1) / JS_CHAR_CHUNK;
  MemHandle index = Mem_NewHandleZeroed((int32_t)sizeof(JsCharIndexHeader) + chunks);
  if (!index) return 0;
  // The string's block takes the index's word past its NUL (it may move, or fail where it is
  // pinned and cannot grow in place: the string then goes on without an index).
  const int32_t wordEnd = IndexWordOffset(length) + (int32_t)sizeof(MemHandle);
  if (Mem_GetHandleSize(s) < wordEnd && !Mem_ResizeHandle(s, wordEnd)) {
    Mem_FreeHandle(index);
    return 0;
  }
  // Nothing below allocates, so neither block moves while it is filled.
  const uint8_t* chars = Js_GetStringChars(s);
  uint8_t* lengths = (uint8_t*)index->block + sizeof(JsCharIndexHeader);
  int32_t at = 0, total = 0;
  for (int32_t c = 0; c < chunks && at < length; c++) {
    int32_t counted;
    int32_t bytes = Js_MeasureChars(chars + at, length - at, JS_CHAR_CHUNK, charset, &counted);
    if (bytes == 0) break;
    lengths[c] = (uint8_t)bytes;
    total += counted;
    at += bytes;
  }
  ((JsCharIndexHeader*)index->block)->charCount = total < length ? total : length;
  *IndexWord(s) = index;
  Head(s)->indexed = 1;
  return 1;
}

int32_t Js_GetStringCharCount(JsString s, int32_t charset) {
  const JsStringHeader* head = Head(s);
  if (head->singleByteChars) return (int32_t)head->length;
  if (head->indexed) return ((JsCharIndexHeader*)(*IndexWord(s))->block)->charCount;
  return Js_CountChars(Js_GetStringChars(s), (int32_t)head->length, charset);
}

int32_t Js_CharIndexToOffset(MemHandle index, const uint8_t* bytes, int32_t length, int32_t charIndex,
                             int32_t charset) {
  if (charIndex <= 0) return 0;
  if (index == SINGLE_BYTE_CHARS) return charIndex < length ? charIndex : length;
  int32_t offset = 0, rest = charIndex;
  if (index) {
    const JsCharIndexHeader* head = (const JsCharIndexHeader*)index->block;
    const uint8_t* lengths = (const uint8_t*)head + sizeof(JsCharIndexHeader);
    int32_t limit = charIndex < head->charCount ? charIndex : head->charCount;
    int32_t whole = limit / JS_CHAR_CHUNK;
    for (int32_t c = 0; c < whole; c++) offset += lengths[c];
    rest = charIndex - whole * JS_CHAR_CHUNK;
  }
  return offset + Js_MeasureChars(bytes + offset, length - offset, rest, charset, nullptr);
}

int32_t Js_GetCharByteRange(JsString s, int32_t charIndex, int32_t charset, int32_t* offset, int32_t* byteLength) {
  if (charIndex < 0) {
    *offset = 0;
    *byteLength = 0;
    return 0;
  }
  Js_EnsureCharIndex(s, charset);
  const uint8_t* chars = Js_GetStringChars(s);
  int32_t length = Head(s)->length;
  int32_t at = Js_CharIndexToOffset(Js_GetStringAttachment(s), chars, length, charIndex, charset);
  int32_t n = Js_CharLength(chars + at, length - at, charset);
  if (n < 0) n = -n;
  if (n > length - at) n = length - at;
  *offset = at;
  *byteLength = n;
  return at;
}

JsString Js_SubstringByChars(JsString s, int32_t start, int32_t end, int32_t charset) {
  if (start < 0) start = 0;
  if (end <= start) return Js_NewString("", 0);
  Js_EnsureCharIndex(s, charset);
  int32_t length = Head(s)->length;
  int32_t from = Js_CharIndexToOffset(Js_GetStringAttachment(s), Js_GetStringChars(s), length, start, charset);
  int32_t to = Js_CharIndexToOffset(Js_GetStringAttachment(s), Js_GetStringChars(s), length, end, charset);
  // The new block may move this one: copy from a pinned address.
  uint8_t* chars = Js_LockStringChars(s);
  JsString sub = Js_NewString(chars + from, to - from);
  Js_UnlockStringChars(s);
  return sub;
}

int32_t Js_OffsetToCharIndex(JsString s, int32_t offset, int32_t charset, JsCharCursor* cursor, int32_t* charIndex) {
  const uint8_t* chars = Js_GetStringChars(s);
  int32_t length = Head(s)->length;
  const MemHandle attachment = Js_GetStringAttachment(s);
  if (attachment == SINGLE_BYTE_CHARS) {
    // Every character up to the offset (or the text's end) is one byte.
    const int32_t reach = offset < length ? offset : length;
    if (cursor->byteReached < reach) {
      cursor->byteReached = reach;
      cursor->charReached = reach;
    }
  } else if (attachment) {
    const JsCharIndexHeader* head = (const JsCharIndexHeader*)attachment->block;
    const uint8_t* lengths = (const uint8_t*)head + sizeof(JsCharIndexHeader);
    // Skip whole chunks that end at or before the offset (the last, partial chunk is scanned).
    for (;;) {
      int32_t c = cursor->chunkChar / JS_CHAR_CHUNK;
      if (cursor->chunkChar + JS_CHAR_CHUNK > head->charCount) break;
      if (cursor->chunkByte + lengths[c] > offset) break;
      cursor->chunkByte += lengths[c];
      cursor->chunkChar += JS_CHAR_CHUNK;
    }
    if (cursor->byteReached < cursor->chunkByte) {
      cursor->byteReached = (int32_t)cursor->chunkByte;
      cursor->charReached = cursor->chunkChar;
    }
  }
  for (;;) {
    if (cursor->byteReached == offset) {
      *charIndex = cursor->charReached;
      return 1;
    }
    int32_t n = cursor->byteReached < length
                    ? Js_CharLength(chars + cursor->byteReached, length - cursor->byteReached, charset)
                    : 0;
    if (n < 0) n = -n;
    if (n == 0) {
      // The offset lies beyond the text: the last character before it.
      *charIndex = cursor->charReached > 0 ? cursor->charReached - 1 : 0;
      return 0;
    }
    if (cursor->byteReached + n > offset) {
      *charIndex = cursor->charReached;
      return 0;
    }
    cursor->byteReached += n;
    cursor->charReached++;
  }
}

int32_t Js_StringIndexOf(JsString s, const char* text, int32_t fromChar, int32_t charset) {
  if (fromChar < 0) fromChar = 0;
  Js_EnsureCharIndex(s, charset);
  const uint8_t* chars = Js_GetStringChars(s);
  int32_t length = Head(s)->length;
  int32_t at = Js_CharIndexToOffset(Js_GetStringAttachment(s), chars, length, fromChar, charset);
  JsCharCursor cursor = {};
  int32_t index;
  int32_t textLength = (int32_t)strlen(text);
  if (textLength == 0) {
    Js_OffsetToCharIndex(s, at, charset, &cursor, &index);
    return index;
  }
  while (length - at >= textLength) {
    const uint8_t* hit = (const uint8_t*)memmem(chars + at, (size_t)(length - at), text, (size_t)textLength);
    if (!hit) return -1;
    int32_t offset = (int32_t)(hit - chars);
    if (Js_OffsetToCharIndex(s, offset, charset, &cursor, &index)) return index;
    at = offset + 1;
  }
  return -1;
}

int32_t Js_StringEquals(JsString a, JsString b) {
  if (a == b) return 1;
  // Both counted: a text may hold a NUL.
  return Str_Equal((const char*)Js_GetStringChars(a), Head(a)->length, (const char*)Js_GetStringChars(b),
                   Head(b)->length);
}

int32_t Js_CompareStringText(JsString s, const char* text) {
  return Str_EqualCStr((const char*)Js_GetStringChars(s), Head(s)->length, text);
}

int32_t Js_StringEqualsCStrNoCase(JsString s, const char* text) {
  return Str_EqualCStrNoCase((const char*)Js_GetStringChars(s), Head(s)->length, text);
}

Atom Js_StringToAtom(JsString s) {
  // Interning allocates: the bytes stay pinned while they are read.
  uint8_t* chars = Js_LockStringChars(s);
  Atom atom = Atom_Intern((const char*)chars, Head(s)->length, 0);
  Js_UnlockStringChars(s);
  return atom;
}

int32_t Js_CollateStringWithAtom(JsString s, Atom atom, int32_t charset) {
  int32_t length;
  const char* text = Js_AtomText(atom, &length);
  int32_t c = Js_CompareText(Js_GetStringChars(s), Head(s)->length, (const uint8_t*)text, length, charset);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void Js_BeginStringEdit(JsString s, JsStringBuilder* b) {
  DropCharIndex(s);
  b->write = (uint8_t*)Mem_Lock(s) + HEADER;
  b->blockSize = Mem_GetHandleSize(s);
  b->growthStep = JS_BUILD_GROWTH_STEP;
  b->length = Head(s)->length;
}

int32_t Js_BuildReserve(JsString s, JsStringBuilder* b, int32_t n) {
  if (n < 0 || b->length > JS_STRING_MAX_LENGTH - n) return 0;
  int32_t needed = HEADER + b->length + n + 1;
  if (needed <= b->blockSize) return 1;
  // Grow by the growth step or by half the block, whichever is more, so that a long text built by
  // many appends is copied a bounded number of times per byte.
  const int32_t step = b->growthStep > b->blockSize / 2 ? b->growthStep : b->blockSize / 2;
  int32_t size = b->blockSize > INT32_MAX - step ? INT32_MAX : b->blockSize + step;
  if (size < needed) size = needed;
  Mem_Unlock(s);
  int32_t ok = Mem_ResizeHandle(s, size);
  b->write = (uint8_t*)Mem_Lock(s) + HEADER;
  if (!ok) return 0;
  b->blockSize = Mem_GetHandleSize(s);
  return 1;
}

int32_t Js_BuildAppendBytes(JsString s, JsStringBuilder* b, const void* bytes, int32_t length) {
  if (!Js_BuildReserve(s, b, length)) return 0;
  memmove(b->write + b->length, bytes, (size_t)length);
  b->length += length;
  return 1;
}

int32_t Js_BuildAppendByte(JsString s, JsStringBuilder* b, uint8_t byte) {
  if (!Js_BuildReserve(s, b, 1)) return 0;
  b->write[b->length++] = byte;
  return 1;
}

int32_t Js_BuildAppendInt(JsString s, JsStringBuilder* b, int32_t v) {
  char text[16];
  int32_t n = 0;
  uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
  char tmp[12];
  int32_t k = 0;
  do {
    tmp[k++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) text[n++] = '-';
  while (k) text[n++] = tmp[--k];
  return Js_BuildAppendBytes(s, b, text, n);
}

int32_t Js_BuildAppendCharCode(JsString s, JsStringBuilder* b, uint32_t code) {
  if (!Js_BuildReserve(s, b, 8)) return 0;
  uint8_t* out = b->write + b->length;
  if (code < 0x100) {
    out[0] = (uint8_t)code;
    b->length += 1;
  } else if (code < 0x10000) {
    out[0] = (uint8_t)(code >> 8);
    out[1] = (uint8_t)code;
    b->length += 2;
  } else {
    out[0] = (uint8_t)(code >> 16);
    out[1] = (uint8_t)(code >> 8);
    out[2] = (uint8_t)code;
    b->length += 3;
  }
  return 1;
}

int32_t Js_BuildAppendCStr(JsString s, JsStringBuilder* b, const char* text) {
  return Js_BuildAppendBytes(s, b, text, (int32_t)strlen(text));
}

int32_t Js_BuildAppendAtom(JsString s, JsStringBuilder* b, Atom atom) {
  int32_t length;
  Js_AtomText(atom, &length);
  if (!Js_BuildReserve(s, b, length)) return 0;
  // Read the text only after the reservation, which may move blocks.
  memcpy(b->write + b->length, Js_AtomText(atom, &length), (size_t)length);
  b->length += length;
  return 1;
}

int32_t Js_BuildAppendString(JsString s, JsStringBuilder* b, JsString item) {
  int32_t n = Head(item)->length;
  if (!Js_BuildReserve(s, b, n)) return 0;
  // Reserving may have moved the item; read it only now (it may be the string being built).
  memmove(b->write + b->length, Js_GetStringChars(item), (size_t)n);
  b->length += n;
  return 1;
}

int32_t Js_BuildAppendHexByte(JsString s, JsStringBuilder* b, uint8_t byte) {
  static const char HEX[] = "0123456789ABCDEF";
  char pair[2] = {HEX[byte >> 4], HEX[byte & 15]};
  return Js_BuildAppendBytes(s, b, pair, 2);
}

int32_t Js_BuildAppendValue(JsString s, JsStringBuilder* b, const JsValue* v) {
  int32_t n = Js_FormatValueText(nullptr, v);
  if (!Js_BuildReserve(s, b, n)) return 0;
  b->length += Js_FormatValueText((char*)b->write + b->length, v);
  return 1;
}

int32_t Js_BuildAppendToken(JsString s, JsStringBuilder* b, const JsValue* token) {
  int32_t n = Js_FormatTokenText(nullptr, token);
  if (!Js_BuildReserve(s, b, n)) return 0;
  b->length += Js_FormatTokenText((char*)b->write + b->length, token);
  return 1;
}

int32_t Js_EndStringEdit(JsString s, JsStringBuilder* b) {
  Js_PauseStringEdit(s, b);
  Mem_ResizeHandle(s, HEADER + b->length + 1);
  return b->length;
}

int32_t Js_PauseStringEdit(JsString s, JsStringBuilder* b) {
  b->write[b->length] = 0;
  Mem_Unlock(s);
  Head(s)->length = b->length;
  return b->length;
}
