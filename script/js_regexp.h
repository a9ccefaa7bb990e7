// Regular expressions: the pattern compiler, which turns a pattern text into a program (a tree of
// nodes in the runtime's tree store), the flag reader, program reference counting, and the RegExp
// object record that literals and the constructor make.
//
// Characters are identified by their character code: the character's bytes in the pattern's charset
// read as a big-endian integer. Nothing here recurses on the machine stack.
#pragma once

#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "foundation/containers/tree.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct JsRuntime;
struct JsContext;

// Program flags.
enum : int32_t {
  RX_FLAG_MULTILINE = 1,
  RX_FLAG_IGNORE_CASE = 2,
  RX_FLAG_GLOBAL = 4,
};

// Node kinds (the first payload word).
enum : int32_t {
  RX_PROGRAM = 0,
  RX_DISJUNCTION = 1,
  RX_SEQUENCE = 2,
  RX_CAPTURE = 3,
  RX_END = 4,
  RX_TEXT = 5,
  RX_BACKREF = 6,
  RX_ANY = 7,
  RX_LINE_START = 8,
  RX_LINE_END = 9,
  RX_WORD_BOUNDARY = 10,
  RX_NOT_WORD_BOUNDARY = 11,
  RX_DIGIT = 12,
  RX_NOT_DIGIT = 13,
  RX_SPACE = 14,
  RX_NOT_SPACE = 15,
  RX_WORD = 16,
  RX_NOT_WORD = 17,
  RX_CLASS = 18,
  RX_LOOKAHEAD = 0x20000000,
  RX_QUANTIFIER = 0x40000000,
  RX_NO_LIMIT = 0x7FFFFFFF,
};

// A node's payload. Words by kind:
//   program     {flags, capture count, reference count} with the matcher's start set in `data`
//   capture     {capture index}
//   text        {byte length} with the bytes in `data`
//   backref     {group index}
//   class       {byte length, negated, class flags, negated class flags} with (low, high) code pairs
//               of encoded characters in `data`
//   lookahead   {"=" or "!"}
//   quantifier  {minimum, maximum, greedy, first capture inside, captures inside, fixed length or -1}
struct RxNode {
  int32_t kind;
  int32_t w[6];
  MemHandle data;
};

// Class escape bits of a class node.
enum : int32_t { RX_CLASS_DIGIT = 1, RX_CLASS_SPACE = 2, RX_CLASS_WORD = 4 };

// Compile errors.
enum : int32_t { RX_OK = 0, RX_SYNTAX = 1, RX_NO_MEMORY = 2 };

// The regular-expression state of a runtime: its tree store.
int32_t Rx_InitRuntimeState(JsRuntime* runtime);
void Rx_FreeRuntimeState(JsRuntime* runtime);
Tree* Rx_RuntimeTree(JsRuntime* runtime);

// Compiles the pattern; with terminator '/' the pattern ends at the first "/" neither escaped nor in
// a class and *end / *remaining report the text just after it (else -1: the pattern is the whole
// text). The program (top node, one reference) or 0 with *error RX_SYNTAX or RX_NO_MEMORY.
ArenaHandle Rx_Compile(Tree* tree, const uint8_t* text, int32_t length, int32_t charset, int32_t terminator,
                       const uint8_t** end, int32_t* remaining, int32_t* error);
// Reads up to three flag letters g, i, m, stopping at any other character or a repeated letter.
int32_t Rx_ParseFlags(const uint8_t* text, int32_t length, const uint8_t** cursor, int32_t* remaining);
void Rx_SetFlags(Tree* tree, ArenaHandle program, int32_t flags);
int32_t Rx_GetFlags(Tree* tree, ArenaHandle program);
int32_t Rx_CaptureCount(Tree* tree, ArenaHandle program);
void Rx_Retain(Tree* tree, ArenaHandle program);
// Drops one reference; the last frees the program's nodes and their buffers.
void Rx_Release(Tree* tree, ArenaHandle program);
// Copy of a node's payload.
RxNode Rx_GetNode(Tree* tree, ArenaHandle node);

// ---- The RegExp object record ----
extern const JsClassHooks Jsb_RegExpClass;
// The internal-value tag of a RegExp object: w1 holds its program.
enum : intptr_t { JSB_REGEXP_VALUE_TAG = 1022 };
// A RegExp object over a program (it takes one reference of its own) with the pattern text: class
// RegExp, the environment's cached prototype when set, and "source", "global", "ignoreCase",
// "multiline", "lastIndex". The caller holds one object reference; 0 with the error state set.
JsObjectHandle Jsb_NewRegExpObject(JsContext* context, JsObjectHandle holder, int32_t level, ArenaHandle program,
                                   JsString source);
int32_t Jsb_IsRegExp(JsRuntime* runtime, JsObjectHandle object);
// Compiles a pattern string with a flag string (or null) in the context's charset; the program or 0
// with a SyntaxError raised (bad pattern or flags) or the error state set (out of memory).
ArenaHandle Jsb_CompileRegExp(JsContext* context, JsString pattern, JsString flags);
// The program of a RegExp object (no reference added), or 0 for any other object.
ArenaHandle Jsb_RegExpProgram(JsRuntime* runtime, JsObjectHandle object);
// Stores "source", "global", "ignoreCase", "multiline" and "lastIndex" (0) from the program's flags.
int32_t Jsb_StoreRegExpProperties(JsContext* context, JsObjectHandle object, ArenaHandle program, JsString source);

// ---- The matcher ----
// One capture or the whole match: byte offset from the text start (-1: did not take part) and length.
struct RxSpan {
  int32_t offset;
  int32_t length;
};
// The result of a match. Element 0 of the spans is the whole match, element i capture i - 1. The
// spans of a program with few captures lie in the result itself, so a result is never copied
// between Rx_NewResult and Rx_FreeResult.
enum : int32_t { RX_LOCAL_SPANS = 12 };
struct RxResult {
  int32_t matched;
  int32_t capacity;      // capture count + 1
  RxSpan* spans;         // local, or a fixed block freed by Rx_FreeResult
  int32_t matchStart;    // byte offset
  int32_t toEnd;         // bytes from the match start to the end of the text
  int32_t stepLimit;     // matcher steps one search may take (from the runtime state)
  const JsContext* timedBy;  // the context whose script time limit also ends a search, or null
  const JsContext* yieldsTo; // the context whose slice a search gives way to (Rx_SetYield), or null
  intptr_t subject;      // with yieldsTo: the string searched, which names a search to take up again
  JsRuntime* runtime;    // the runtime whose state the searches share, or null
  GrowArray* shared;     // the runtime's record stack, or null
  RxSpan local[RX_LOCAL_SPANS];
};
enum : int32_t {
  RX_NO_MATCH = -5,
  RX_SUSPENDED = -2,       // the search gave way to the context's slice (Rx_SetYield)
  RX_FAILED = -6,          // out of memory, or the step limit was reached
  RX_DEFAULT_STEP_LIMIT = 10000000,
};
// The matcher's step limit of a runtime (default RX_DEFAULT_STEP_LIMIT): a match that takes more
// steps ends as RX_FAILED, so a pattern with nested quantifiers cannot freeze the thread.
void Rx_SetStepLimit(JsRuntime* runtime, int32_t steps);
// Frees the runtime's shared record stack (with the regular-expression state).
void Rx_FreeSharedStack(JsRuntime* runtime);
int32_t Rx_NewResult(RxResult* result, JsRuntime* runtime, Tree* tree, ArenaHandle program);
// Makes the result's searches, run by the context, end as RX_FAILED (their callers stop the script)
// once the context's script time limit passes in the run it is in, as the clock read every few
// thousand steps tells; no effect while the context runs without a limit. After Rx_NewResult.
void Rx_SetTimeLimit(RxResult* result, const JsContext* context);
// Makes the result's searches give way once the context's slice passes: the search ends as
// RX_SUSPENDED, its place kept by the runtime, and the next search of the same program over the same
// string (the caller's subject, on which the kept search holds a reference) from the same start in
// that context takes it up where it stopped; any other search that yields drops the kept one. The
// caller asks the context to yield and makes the same search again when it runs on, so only a
// caller whose run up to the search is the same each time sets this. After Rx_NewResult.
void Rx_SetYield(RxResult* result, const JsContext* context, JsString subject);
// Drops the search the runtime keeps for the context, if any: the context was reset or ends.
void Rx_ForgetContext(JsContext* context);
void Rx_FreeResult(RxResult* result);
// Searches from *offset (global programs) or 0; the match start, RX_NO_MATCH (offset 0) or RX_FAILED.
// On success *offset is the offset just past the match.
int32_t Rx_Exec(Tree* tree, ArenaHandle program, const uint8_t* text, int32_t length, int32_t* offset,
                int32_t charset, RxResult* result);
// One attempt anchored at start: the offset just past the match, RX_NO_MATCH or RX_FAILED.
int32_t Rx_MatchAt(Tree* tree, ArenaHandle program, const uint8_t* text, int32_t length, int32_t start,
                   int32_t charset, RxResult* result);
// The first offset from start on, moving by characters, at which a match may begin as far as the
// program's set of first bytes tells (Rx_MatchAt fails at every offset skipped); the text's length
// when there is none, start when the set does not tell.
int32_t Rx_SkipToPossibleStart(Tree* tree, ArenaHandle program, const uint8_t* text, int32_t length, int32_t start,
                               int32_t charset);
// The offset after the character at offset.
int32_t Rx_NextCharPos(const uint8_t* text, int32_t length, int32_t offset, int32_t charset);

// ---- The script side shared with the String methods ----
// The integer in "lastIndex", or 0 when it holds anything else.
int32_t Jsb_GetLastIndex(JsContext* context, JsObjectHandle object);
// Assigns the integer to "lastIndex" through the class put hook: 1, or 0 with the error state set.
int32_t Jsb_SetLastIndex(JsContext* context, JsObjectHandle object, int32_t n);
// exec over the string (the caller keeps it alive): with a RegExp object and the global flag the
// search starts at lastIndex and moves it; the match array or null is returned from the native call
// (wantArray 0: true or false, as test). 1 when a result was returned, 0 after a raise, the error
// state, or a yield: with yields (a program that a RegExp object holds, so that the native's next
// run searches with the same one) a long search gives way to the context's slice, and the native
// call that runs again when the script runs on takes it up where it stopped.
int32_t Jsb_RegExpExecCore(JsContext* context, JsObjectHandle regexp, ArenaHandle program, JsObjectHandle callee,
                           JsString string, int32_t wantArray = 1, bool yields = false);
// Releases the property names the RegExp methods keep interned (with the regular-expression state).
void Jsb_FreeRegExpNames(JsRuntime* runtime);
// Sets $1 .. $9 of the global RegExp from a successful match over the pinned text: 1, or 0 with the
// error state set.
int32_t Jsb_UpdateRegExpStatics(JsContext* context, JsObjectHandle holder, const RxResult* match,
                                const uint8_t* text);
// The string of capture i of the match over the pinned text (i 0: the whole match), with a reference
// for the caller; a group that did not take part, or took part empty, gives the runtime's one empty
// capture string. 0 without memory.
JsString Jsb_CaptureString(JsRuntime* runtime, const RxResult* match, const uint8_t* text, int32_t i);
// The runtime's shared empty string, with a reference for the caller, or 0 without memory.
JsString Jsb_EmptyCaptureString(JsRuntime* runtime);
