// Bridges between the engine's 8-bit text and the system's UTF-16 ("wide") text, the WideText
// holder, and engine paths.
//
// The allocating forms and the holder use malloc, realloc and free, not the engine heap; their
// results are released with free. Lengths of wide text count UTF-16 code units.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

// A wide text that is either owned (allocated here, freed on replacement or release) or borrowed.
struct WideText {
  int32_t notOwned;  // 0: owned; 1: belongs to someone else
  const char16_t* text;  // NUL-terminated, or nullptr; freed with free when owned
};

// UTF-8 to wide text into a buffer. Without a buffer: the code units needed. With one: zero-fills
// all of it, then converts when the result is non-empty and leaves room for a terminating 0, and
// returns its length; otherwise 0.
int32_t Cs_Utf8ToWideBuf(const char* utf8, int32_t count, char16_t* buffer, int32_t capacity);

// The same from wide text to UTF-8 bytes.
int32_t Cs_WideToUtf8Buf(const char16_t* wide, int32_t units, char* buffer, int32_t capacity);

// As Cs_WideToUtf8Buf, but a result that fills the buffer exactly is accepted (no terminator then).
int32_t Cs_WideToUtf8BufExact(const char16_t* wide, int32_t units, char* buffer, int32_t capacity);

// A new NUL-terminated wide text (free it with free); its length into *outLength when given.
// nullptr only when memory runs out.
char16_t* Cs_Utf8ToWideAlloc(const char* utf8, int32_t count, int32_t* outLength);

// A new NUL-terminated UTF-8 text (free it with free); its byte length into *outLength, which is
// required. nullptr when memory runs out or outLength is missing.
char* Cs_WideToUtf8Alloc(const char16_t* wide, int32_t units, int32_t* outLength);

// The system path of an engine path (UTF-8, '/' separators, '|' for a drive colon), in UTF-8: the
// bytes up to the path's NUL or its length, '|' written as ':'. The path stays as given otherwise, so
// an absolute path stays absolute. nullptr when it is empty or memory runs out; free it with free.
char* Port_PathToSystem(const char* path, int32_t length);

// The same system path as wide text, or nullptr; free it with free.
char16_t* Port_PathToWide(const char* path, int32_t length);

// A new string handle holding the UTF-8 form of the wide text, or nullptr.
MemHandle Str_NewHandleFromWide(const char16_t* wide, int32_t units);
// The same for the holder's text; nullptr when it has none.
MemHandle Str_NewHandleFromWideText(const WideText* holder);

// The holder operations. Replacing makes the new text first and touches the holder only on success.
void Str_WideTextInitEmpty(WideText* holder);
void Str_WideTextFree(WideText* holder);
int32_t Str_WideTextSetCopy(WideText* holder, const char16_t* text);
int32_t Str_WideTextSetStatic(WideText* holder, const char16_t* text);
int32_t Str_WideTextAppend(WideText* holder, const char16_t* text);
