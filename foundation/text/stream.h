// Byte streams: measure-or-write text writers, the incremental parser protocol and its pump, and the
// engine's pseudo-random generator.
//
// Measure or write: every Str_Put* writer takes its destination first. With a null destination it
// writes nothing and returns the number of bytes it would write; otherwise it writes them (no
// terminating NUL) and returns the same number. The caller guarantees the room.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/mem_window.h"

// ---- Measure-or-write writers ----

int32_t Str_PutByte(char* dst, uint8_t byte);
int32_t Str_PutBytes(char* dst, const char* src, int32_t n);
int32_t Str_PutCStr(char* dst, const char* text);
int32_t Str_PutHandleText(char* dst, MemHandle stringHandle);
int32_t Str_PutAtom(char* dst, Atom atom);
// Flag set: "A"-"Z" lowered; flag clear: "a"-"z" raised. No other byte changes.
int32_t Str_PutCaseCopy(char* dst, const char* src, int32_t n, int32_t lower);
int32_t Str_PutIntRadix(char* dst, int32_t value, int32_t radix, int32_t upper);
int32_t Str_PutUintRadix(char* dst, uint32_t value, int32_t radix, int32_t upper);
// A positive width pads in front, a negative one behind; a fill byte outside 0x20..0x7E disables
// padding.
int32_t Str_PutUintPadded(char* dst, uint32_t value, int32_t radix, uint8_t fill, int32_t width,
                          int32_t upper);
int32_t Str_PutInt(char* dst, int32_t value);
int32_t Str_PutUint(char* dst, uint32_t value);
int32_t Str_PutHex(char* dst, const char* src, int32_t n, int32_t upper);
int32_t Str_PutEscaped(char* dst, const char* src, int32_t n, int32_t upper);
int32_t Str_PutUnescaped(char* dst, const char* src, int32_t n);
int32_t Str_PutUnescapedAlias(char* dst, const char* src, int32_t n);
// White space is every byte 0x00..0x20 and 0x7F; each run becomes one space.
int32_t Str_PutCollapsedSpace(char* dst, const char* src, int32_t n, int32_t trim);

// ---- Incremental parser protocol ----

struct ParserObject;
struct ParserInput;

// The first four words of every token record; classes add their own fields behind.
struct TokenRecord {
  int32_t kind;         // -1: none
  intptr_t tag;         // -1: none
  const uint8_t* start; // first byte of the token in the input
  int32_t length;       // token length in bytes
};

// Feed statuses.
enum {
  STRM_FEED_TOKEN = 0,     // a token is ready
  STRM_FEED_NEED_MORE = 1, // more input is needed
  STRM_FEED_CONSUMED = 2,  // bytes consumed without a token
  STRM_FEED_STOPPED = 3,   // stopped for a reason of the object's own
  STRM_FEED_FAILED = 4,
  STRM_FEED_PAUSE = 5,     // stop for now
};

// Pump results.
enum {
  STRM_PUMP_AGAIN = 1,     // call again: budget spent with input left, or asked to stop for now
  STRM_PUMP_FINISHED = 2,  // all input consumed and the input is final
  STRM_PUMP_STOPPED = 3,   // stopped by the object or the sink
  STRM_PUMP_FAILED = 4,
  STRM_PUMP_MORE_INPUT = 5,
};

struct ParserObjectOps {
  int32_t size;  // bytes of an object of the class, at least sizeof(ParserObject)
  TokenRecord* (*tokenRecord)(ParserObject* object);
  int32_t (*feed)(ParserObject* object, ParserInput* input);
  void (*resetToken)(ParserObject* object, intptr_t tag, int32_t fill);
  int32_t (*init)(ParserObject* object, const ParserObjectOps* ops);
  void (*destroy)(ParserObject* object);
};

// Every parser object begins with this.
struct ParserObject {
  const ParserObjectOps* ops;
};

struct ParserInput {
  MemWindow* external;  // window to read instead of the embedded one; 0: use the embedded one
  MemWindow window;     // bytes between read and fill are the input not yet consumed
  intptr_t reserved;
  int32_t final;        // non-zero: the window holds all the input there will be
  intptr_t tag;         // handed to resetToken in every pass; -1 when none
};

struct ParserSink;
struct ParserSinkOps {
  // 0 or 1 go on, 2 stop for now, 3 stopped, anything else failed.
  int32_t (*deliver)(ParserSink* sink, TokenRecord* token, void* context);
};
struct ParserSink {
  const ParserSinkOps* ops;
};

struct ParserPump {
  ParserSink* sink;
  ParserObject* object;
  void* context;
};

void Strm_FillOps(ParserObjectOps* table, int32_t size, TokenRecord* (*tokenRecord)(ParserObject*),
                  int32_t (*feed)(ParserObject*, ParserInput*),
                  void (*resetToken)(ParserObject*, intptr_t, int32_t),
                  int32_t (*init)(ParserObject*, const ParserObjectOps*),
                  void (*destroy)(ParserObject*));
int32_t Strm_ObjectInit(ParserObject* object, const ParserObjectOps* ops);
ParserObject* Strm_ObjectCreate(const ParserObjectOps* ops);
void Strm_ObjectFinish(ParserObject* object);
void Strm_ObjectDestroy(ParserObject* object);
// Slot 1's token record, 0 when the slot is absent; the markup parser knows it as Strm_GetToken,
// the object table's own name is kept.
TokenRecord* Strm_CallSlot1(ParserObject* object);
int32_t Strm_Feed(ParserObject* object, ParserInput* input);
// The markup parser's Strm_CallSetWindow (it passes the input's charset id as the tag).
void Strm_ResetToken(ParserObject* object, intptr_t tag, int32_t fill);
int32_t Strm_CallFirstSlot(ParserSink* sink, TokenRecord* token, void* context);
void Strm_StoreWord(void* address, const void* word);
void Strm_InitPump(ParserPump* pump, ParserObject* object, ParserSink* sink, void* context);
void Strm_InitPosition(TokenRecord* token);
void Strm_InitInput(ParserInput* input, const uint8_t* data, int32_t length, intptr_t tag,
                    int32_t final);
void Strm_UpdateInput(ParserInput* input, const uint8_t* data, int32_t length, int32_t final);
void Strm_ReleaseInput(ParserInput* input);
void Strm_NoOp();
// budget < 0: until a result; 0: exactly one pass; > 0: milliseconds of ticks.
int32_t Strm_Pump(ParserPump* pump, ParserInput* input, int32_t budget);

// The same functions under the names other components know them by.
inline void Strm_InitChunk(ParserPump* pump, ParserObject* object, ParserSink* sink, void* context) {
  Strm_InitPump(pump, object, sink, context);
}
inline void Strm_SetWindow2(ParserObject* object, intptr_t tag, int32_t fill) {
  Strm_ResetToken(object, tag, fill);
}
inline void Strm_SetInputOnce(ParserInput* input, const uint8_t* data, int32_t length, int32_t final) {
  Strm_UpdateInput(input, data, length, final);
}
inline void Strm_ClearIfUnset(ParserInput* input) { Strm_ReleaseInput(input); }

// ---- Pseudo-random numbers ----
// A 55-word subtractive generator over 31-bit values. It is predictable by design and must never
// be the source of keys, nonces or other secrets.

void Port_SeedRandom(uint32_t seed);
// Uniform over 0 .. n-1 (n = 0 counts as 1); always consumes at least one value. Above 2^31 the
// result is a raw 31-bit value.
uint32_t Port_RandomBelow(uint32_t n);
// Word i of the generator state (for checking the seeding against known vectors).
uint32_t Port_RandomStateWord(int32_t index);
// The start value with which the heap runtime seeds the generator.
constexpr uint32_t PORT_RANDOM_START_SEED = 0x2F6E1D3Bu;
