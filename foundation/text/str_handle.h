// String handles and the text writer.
//
// A string handle is a movable block holding NUL-terminated bytes; its length is always found by
// scanning for the NUL, so a text never holds a NUL of its own. Texts are built with a BufCursor,
// which pins the handle, appends measured pieces and grows the block in steps of at least
// BUF_GROW_STEP bytes. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"

struct BufCursor {
  char* address;     // the pinned block
  int32_t length;    // bytes written
  int32_t capacity;  // usable size of the block; room for a NUL is kept behind the length
};

constexpr int32_t BUF_GROW_STEP = 2040;

// String handles. Results are 1 or 0 unless said otherwise. Source bytes are read after the heap may
// have moved blocks, so they must not lie in an unpinned movable block other than the handle being
// changed (Str_SetHandle, Str_HandleInsertBytes and Buf_AppendBytes take pieces of their own text).
MemHandle Str_NewHandle(const char* bytes, int32_t length, int32_t lower);
MemHandle Str_NewHandleFromCStr(const char* text);
MemHandle Str_DupHandle(MemHandle handle);
// The bytes converted to UTF-8 from the source charset; out receives the UTF-8 charset id.
MemHandle Str_NewHandleUtf8(const char* bytes, int32_t length, int32_t sourceCharset,
                            int32_t* outCharset);
MemHandle Str_SetHandle(MemHandle handle, const char* bytes, int32_t length);
int32_t Str_HandleLength(MemHandle handle);
int32_t Str_HandleEquals(MemHandle a, MemHandle b);
int32_t Str_HandleEqualsNoCase(MemHandle a, MemHandle b);
int32_t Str_HandleEqualsCStr(MemHandle handle, const char* text);
int32_t Str_HandleEqualsCStrNoCase(MemHandle handle, const char* text);
int32_t Str_HandleEqualsBytes(MemHandle handle, const char* bytes, int32_t length);
int32_t Str_HandleEqualsBytesNoCase(MemHandle handle, const char* bytes, int32_t length);
int32_t Str_HandleAppendCStr(MemHandle handle, const char* text);
int32_t Str_HandleAppendBytes(MemHandle handle, const char* bytes, int32_t length);
int32_t Str_HandleInsertBytes(MemHandle handle, int32_t position, const char* bytes, int32_t length);
// Returns the bytes removed; the new length goes to *length when given (its value on entry is used
// as the text length when not negative).
int32_t Str_HandleDeleteRange(MemHandle handle, int32_t position, int32_t count, int32_t* length);
int32_t Str_HandleRemoveChar(MemHandle handle, uint8_t byte);

// The text writer. Every appender returns 1, or 0 when room could not be made; after a 0 the cursor
// stays valid with the text written so far.
int32_t Buf_Begin(MemHandle handle, BufCursor* cursor, int32_t startLength);
int32_t Buf_BeginAppend(MemHandle handle, BufCursor* cursor);
int32_t Buf_CursorReserve(MemHandle handle, BufCursor* cursor, int32_t n);
int32_t Buf_End(MemHandle handle, BufCursor* cursor);
int32_t Buf_AppendBytes(MemHandle handle, BufCursor* cursor, const char* bytes, int32_t n);
int32_t Buf_AppendChar(MemHandle handle, BufCursor* cursor, uint8_t byte);
int32_t Buf_AppendCStr(MemHandle handle, BufCursor* cursor, const char* text);
int32_t Buf_AppendStrHandle(MemHandle handle, BufCursor* cursor, MemHandle stringHandle);
int32_t Buf_AppendAtom(MemHandle handle, BufCursor* cursor, Atom atom);
int32_t Buf_AppendInt(MemHandle handle, BufCursor* cursor, int32_t value);
int32_t Buf_AppendUIntRadix(MemHandle handle, BufCursor* cursor, uint32_t value, int32_t radix,
                            uint8_t fill, int32_t width, int32_t upper);
int32_t Buf_AppendPercentDecoded(MemHandle handle, BufCursor* cursor, const char* bytes, int32_t n);
int32_t Buf_AppendNormalizedSpace(MemHandle handle, BufCursor* cursor, const char* bytes, int32_t n,
                                  int32_t trim);
int32_t Buf_AppendConverted(MemHandle handle, BufCursor* cursor, const char* bytes, int32_t n,
                            int32_t targetCharset, int32_t sourceCharset, int32_t* appended);
