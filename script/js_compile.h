// The script compilers: one pass from the token queue straight to postfix instructions in a code
// block, without a syntax tree. The statement compiler keeps its own stack of frames (no recursion for
// nested statements) and can run in steps of the runtime's compiler budget; the expression compiler
// is an operator-precedence parser over an item stack. Function bodies and array and object literals
// nest through the machine stack, bounded by JSC_MAX_NESTING levels.
#pragma once

#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "script/js_code.h"
#include "script/js_lexer.h"

struct JsContext;
struct JsRuntime;

// Expression context flags.
enum : uint32_t {
  JSC_EXPR_ARGUMENTS = 1,  // inside call arguments: commas count arguments
  JSC_EXPR_COMMA_ENDS = 2, // array and object literal elements, var initializers
  JSC_EXPR_IN_ENDS = 4,    // the first clause of a for statement
  JSC_EXPR_END_NOW = 8,
};

// An environment flag: statements must end with ";" (no automatic semicolon insertion).
enum : uint32_t { JSC_ENV_SEMICOLONS_REQUIRED = 8 };

// One compilation, kept by the caller (it must not move while the compiler runs).
struct JscParser {
  MemHandle block;          // the code block being compiled
  RecVector vector;         // its current instruction vector; its head field is the fold barrier
  int32_t vectorId;         // 0 the main vector, +1 for each nested switch body
  JsTokenQueue* queue;
  int32_t line;             // line number of syntax errors: always -1
  int32_t newline;          // a line break (or the end of the tokens) precedes the current token
  uint32_t exprFlags;
  JsRuntime* runtime;
  JsContext* context;
  JsToken* current;         // the current token (a copy of the queue head), or null
  JsToken token;
  int32_t lastOpcode;       // last opcode emitted by the expression compiler, -1 none
  int32_t depth;            // nested function bodies and literals
  int32_t semicolonsRequired;
};

// One statement frame.
struct JscFrame {
  uint32_t state;
  int32_t lookahead;        // frame kind (a statement keyword or grammar symbol), -1 none
  int32_t markerA, markerB; // loops, switch, labels: break and continue; if: pending jump; try: catch and finally
  int32_t markerC;          // do: the body start; for: the condition start; switch: the default clause
  Atom label;               // label frames, one reference
  int32_t done;             // the statement the frame waits for has been compiled
  RecVector saved;          // for update code or the switch's outer vector
  int32_t savedId;
  int32_t fixupFirst, fixupEnd;
  int32_t ownsVector;       // 1: saved holds instructions the frame must release
};

struct JscFrames {
  RecArray frames;          // JscFrame records, innermost last
  int32_t ready;
};

// Compiles a parameter list (length 0: none) and a body: a code block with one reference, or 0 with
// the context's exception or error state set.
MemHandle Jsc_Compile(JsContext* context, const char* parameterText, int32_t parameterLength, const char* text,
                      int32_t length, int32_t firstLine, int32_t kind, uint32_t flags);
// The same for a body alone, with the statements compiled in steps of the runtime's compiler budget
// (as page scripts are); *stepReturns counts the steps that ran out of budget.
MemHandle Jsc_CompileInSteps(JsContext* context, const char* text, int32_t length, int32_t firstLine, int32_t kind,
                             uint32_t flags, int32_t* stepReturns);

// Sets up a parser over a queue for the block (line -1, newline flag 0, no context flags).
void Jsc_InitParser(JscParser* parser, JsContext* context, MemHandle block, JsTokenQueue* queue);
int32_t Jsc_InitFrames(JscParser* parser, JscFrame* frameTemplate, JscFrames* frames);
// Releases what the frames still hold.
void Jsc_FreeFrames(JscParser* parser, JscFrames* frames);
// A compile left between its steps for good (its context is destroyed): the instructions made so far
// go to the block, which releases them with itself, as after a syntax error. Before Jsc_FreeFrames.
void Jsc_AbandonParse(JscParser* parser, JscFrames* frames);
// 0 done, -2 step budget used (only without the whole flag), -1 syntax error or exception, -6 no memory.
int32_t Jsc_ParseStatements(JscParser* parser, JsTokenQueue* queue, JscFrame* frameTemplate, JscFrames* frames,
                            int32_t whole);
void Jsc_FinishParse(JscParser* parser, JsTokenQueue* queue);
// The current token with line terminators skipped, or null.
JsToken* Jsc_PeekToken(JscParser* parser);
// The token after the current one, line terminators skipped: 1, or 0 (kind -1) when there is none.
int32_t Jsc_PeekNextToken(JscParser* parser, JsToken* out);
// Consumes the current token; the caller owns its values.
void Jsc_ConsumeToken(JscParser* parser, JsToken* out);
int32_t Jsc_Expect(JscParser* parser, intptr_t kind);
MemHandle Jsc_ParseFunction(JscParser* parser, int32_t kind);
int32_t Jsc_ParseParams(JscParser* parser, JscWordList* list);
// Frame index at or below start (negative: from the top) whose lookahead is kind, or -1.
int32_t Jsc_FindFrame(JscFrames* frames, int32_t start, int32_t kind);
void Jsc_ResolveMarkers(JscParser* parser);
// Stores the position of the next instruction into the marker.
void Jsc_SetMarker(JscParser* parser, int32_t marker);

// Raises the syntax error for an expected kind (-1 none) and an offending token (null: none).
[[gnu::cold]] void Jsc_SyntaxError(JscParser* parser, intptr_t expected, const JsToken* token);
[[gnu::cold]] void Jsc_RaiseSyntaxError(JscParser* parser, const char* message);

// Expressions.
int32_t Jsc_ParseExpression(JscParser* parser, RecVector* vector);
int32_t Jsc_ParseExpressionRequired(JscParser* parser, RecVector* vector);
int32_t Jsc_ParseArrayLiteral(JscParser* parser, RecVector* vector);
int32_t Jsc_ParseObjectLiteral(JscParser* parser, RecVector* vector);
// Appends the instruction, folding constant operators (below 0: it failed). The instruction's
// operand reference passes to the vector, and a failed append (-1) releases it.
int32_t Jsc_EmitFolded(JscParser* parser, RecVector* vector, const JsInstruction* instruction);
// Sets an expression marker: the last instruction can no longer become a reference and nothing before
// this point folds with what follows.
void Jsc_SetExpressionMarker(JscParser* parser, RecVector* vector, int32_t marker);
// 1 while the compilation can go on (no exception or error pending).
int32_t Jsc_ParserOk(const JscParser* parser);

// A readable listing of a code block and its nested functions, handed to the sink in runs of text.
typedef void (*JscDumpSink)(void* user, const char* text, int32_t length);
void Jsc_DumpCode(MemHandle block, JscDumpSink sink, void* user);
