// Script strings: reference-counted byte strings in the charset of their environment, with a
// character index for long strings, and the in-place string builder.
//
// Creation and the appenders allocate and may move unpinned blocks: bytes passed in by address must
// not lie in an unpinned movable block (a string's own text is read by the string forms, which take
// care of it).
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "script/js_value.h"

// The block of a JsString: this header, the bytes, a NUL. A string with a character index block
// (text of characters of several bytes) holds the index's handle in the word after the NUL, at the
// next multiple of 8 from the block's start; a string whose every character is one byte carries
// only the mark. Most strings have neither, and their block holds no word for them.
struct JsStringHeader {
  int32_t refCount;
  uint32_t length : 29;           // bytes, without the NUL
  uint32_t shared : 1;            // the string is in the table of shared short texts
  uint32_t singleByteChars : 1;   // every character takes one byte (in the charset it was measured in)
  uint32_t indexed : 1;           // the handle of the JsCharIndex lies after the NUL
};
static_assert(sizeof(JsStringHeader) == 8, "a string's header is two 32-bit words");

// Strings of at least this many bytes get a character index; one chunk byte per this many characters.
// No string is longer than JS_STRING_MAX_LENGTH bytes (its length has 29 bits).
enum : int32_t {
  JS_CHAR_INDEX_MIN = 32,
  JS_CHAR_CHUNK = 32,
  JS_BUILD_GROWTH_STEP = 2040,
  JS_STRING_MAX_LENGTH = (1 << 29) - 64,
};

// The character index block: the character count, then one byte per chunk of 32 characters giving
// the bytes those characters take.
struct JsCharIndexHeader {
  int32_t charCount;
};

struct JsStringBuilder {
  uint8_t* write;       // the string's first byte in the pinned block
  int32_t blockSize;
  int32_t growthStep;
  int32_t length;       // bytes written so far
};

// Progress of byte-offset to character-index walks over one string.
struct JsCharCursor {
  int32_t chunkChar;    // character index at the start of the current chunk
  intptr_t chunkByte;   // byte offset of that chunk
  int32_t charReached;
  int32_t byteReached;
};

JsString Js_NewString(const void* bytes, int32_t length);
// An empty string whose block already holds room bytes, for a builder that is about to fill it.
JsString Js_NewStringWithRoom(int32_t room);
JsString Js_NewStringConcat(const void* a, int32_t lengthA, const void* b, int32_t lengthB);
// The text of a followed by the text of b in a new string of the exact size; 0 when out of memory or
// when it would be too long.
JsString Js_ConcatStrings(JsString a, JsString b);

// Recent short sums of two strings, so that the same two strings joined again give the string made
// the first time instead of a new copy of the same text (a program that labels many records with
// one text keeps one copy). A string's text never changes, so a shared result is the same to every
// reader as a fresh one. Direct-mapped by the identities of the two operands; each filled slot holds
// one reference on each of its three strings, so that an operand's handle cannot name another string
// while its slot lives. Only results of at most JS_CONCAT_SHARE_MAX bytes are kept: the slots never
// hold much memory and a long text built piece by piece never waits in them. The results are kept
// for one charset (a long string's character index is measured in the charset of its first
// positional use): another charset empties the slots first.
enum : int32_t { JS_CONCAT_SLOTS = 64, JS_CONCAT_SHARE_MAX = 256 };
struct JsConcatSlot {
  JsString left;    // 0: the slot is empty
  JsString right;
  JsString result;
};
struct JsConcatCache {
  int32_t charset;
  JsConcatSlot slots[JS_CONCAT_SLOTS];
};
// Js_ConcatStrings through the cache: a new reference on the kept result of the same two strings in
// the same charset, else a new reference on a live string of the same text made by an earlier sum
// in the same charset (see below), else the new sum, kept when it is short. 0 when out of memory or
// too long (the cache is left as it was).
//
// Sums of at most JS_SHARED_TEXT_MAX bytes are also entered in one table of shared texts, keyed by
// their text, so that equal texts made from different operands are one string while any of them
// lives (a program that builds many variants of a few short texts keeps one copy of each). The
// table holds no reference: a string's freeing takes it out (its header's `shared` mark tells the
// free path to look), and so does an edit of its text. The table's block grows with what it holds
// up to JS_SHARED_TEXT_SLOTS_MAX slots, in buckets of JS_SHARED_TEXT_WAYS; past that a full
// bucket's oldest string leaves it (and lives on, unshared). The block goes with the table's last
// string. Its strings are those of one charset (a long string's character index and its one-byte
// mark are measured in the charset of its first use): a sum in another charset lets go of all of
// them first.
enum : int32_t {
  JS_SHARED_TEXT_MAX = 64,
  JS_SHARED_TEXT_WAYS = 4,
  JS_SHARED_TEXT_SLOTS_MIN = 64,
  JS_SHARED_TEXT_SLOTS_MAX = 2048,
};
JsString Js_ConcatStringsShared(JsConcatCache* cache, JsString a, JsString b, int32_t charset);
// The strings the table of shared texts holds now (for tests and measurements).
int32_t Js_SharedTextCount();
// Lets go of every kept string (a collection, the runtime's end).
void Js_ClearConcatCache(JsConcatCache* cache);
JsString Js_NewStringFromCStr(const char* text);
JsString Js_NewStringFromBlock(MemHandle block);

// A text buffer block: four words, the second of which is the length, then the bytes.
struct JsTextBufferHeader {
  intptr_t word0;
  intptr_t length;
  intptr_t word2;
  intptr_t word3;
};
JsString Js_NewStringFromBuffer(MemHandle buffer);
JsString Js_CopyString(JsString s);
JsString Js_RetainString(JsString s);
int32_t Js_AddStringRef(JsString s, int32_t delta);
void Js_SetStringRefCount(JsString s, int32_t count);
int32_t Js_GetStringRefCount(JsString s);
uint8_t* Js_GetStringChars(JsString s);
uint8_t* Js_LockStringChars(JsString s);
void Js_UnlockStringChars(JsString s);
int32_t Js_GetStringLength(JsString s);
void Js_SetStringLength(JsString s, int32_t length);
// The string's character index, a shared mark when every character is one byte, or 0.
MemHandle Js_GetStringAttachment(JsString s);

int32_t Js_EnsureCharIndex(JsString s, int32_t charset);
int32_t Js_GetStringCharCount(JsString s, int32_t charset);
int32_t Js_CharIndexToOffset(MemHandle index, const uint8_t* bytes, int32_t length, int32_t charIndex,
                             int32_t charset);
int32_t Js_GetCharByteRange(JsString s, int32_t charIndex, int32_t charset, int32_t* offset, int32_t* byteLength);
JsString Js_SubstringByChars(JsString s, int32_t start, int32_t end, int32_t charset);
int32_t Js_OffsetToCharIndex(JsString s, int32_t offset, int32_t charset, JsCharCursor* cursor, int32_t* charIndex);
int32_t Js_StringIndexOf(JsString s, const char* text, int32_t fromChar, int32_t charset);

int32_t Js_StringEquals(JsString a, JsString b);
int32_t Js_CompareStringText(JsString s, const char* text);
int32_t Js_StringEqualsCStrNoCase(JsString s, const char* text);

// Interned names (Atoms) from strings and indexes; 0 when out of memory.
MemHandle Js_StringToAtom(JsString s);
// The decimal digits of v as an atom; small indexes come from the atom table's index slots.
inline MemHandle Js_UintToAtom(uint32_t v) { return Atom_InternIndex(v); }
int32_t Js_CollateStringWithAtom(JsString s, MemHandle atom, int32_t charset);

void Js_BeginStringEdit(JsString s, JsStringBuilder* b);
int32_t Js_BuildReserve(JsString s, JsStringBuilder* b, int32_t n);
int32_t Js_BuildAppendInt(JsString s, JsStringBuilder* b, int32_t v);
int32_t Js_BuildAppendByte(JsString s, JsStringBuilder* b, uint8_t byte);
int32_t Js_BuildAppendCharCode(JsString s, JsStringBuilder* b, uint32_t code);
int32_t Js_BuildAppendBytes(JsString s, JsStringBuilder* b, const void* bytes, int32_t length);
int32_t Js_BuildAppendCStr(JsString s, JsStringBuilder* b, const char* text);
int32_t Js_BuildAppendAtom(JsString s, JsStringBuilder* b, MemHandle atom);
int32_t Js_BuildAppendString(JsString s, JsStringBuilder* b, JsString item);
int32_t Js_BuildAppendHexByte(JsString s, JsStringBuilder* b, uint8_t byte);
int32_t Js_BuildAppendValue(JsString s, JsStringBuilder* b, const JsValue* v);
int32_t Js_BuildAppendToken(JsString s, JsStringBuilder* b, const JsValue* token);
int32_t Js_EndStringEdit(JsString s, JsStringBuilder* b);
// Ends an edit as Js_EndStringEdit does but keeps the block's room, for a text that a later edit
// goes on appending to (a long build in steps, which would otherwise copy its text at every step).
int32_t Js_PauseStringEdit(JsString s, JsStringBuilder* b);
