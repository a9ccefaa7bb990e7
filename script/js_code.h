// Compiled code blocks: the instructions of one script, eval text or function with the names it
// declares, its nested functions and its source text; the finishing passes (slot resolution with the
// interpreter's hints, compaction), the function source text, and the loader of precompiled code.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/containers/handle_list.h"
#include "foundation/containers/rec_array.h"
#include "script/js_value.h"

struct JsCodeCursor;

// Code block flags.
enum : uint32_t {
  JSC_FINISHED = 0x1,
  JSC_CONTIGUOUS = 0x2,
  JSC_PLAIN_ACTIVATIONS = 0x4,
  JSC_HAS_WITH = 0x8,
  JSC_HAS_CATCH = 0x10,
  JSC_SOURCE_HIDDEN = 0x20,
  JSC_LAST_VALUE_RESULT = 0x40,
  JSC_NO_RETURN = 0x80,
  JSC_LOADED_PRECOMPILED = 0x100,
  JSC_OBJECTS_UNREFERENCED = 0x200,
  JSC_OBJECTS_MARKED = 0x400,
  // A function whose code names "arguments" nowhere (the slot pass finds it in no instruction, variable
  // or nested function's name): its activations get no "arguments" entry at the call, only when eval
  // runs in the call or the function's own "arguments" property is read (Js_EnsureArgumentsEntry).
  JSC_NO_ARGUMENTS_ENTRY = 0x800,
  // A function without parameters, variables, nested functions or an "arguments" entry, and without
  // with, catch, try or for-in blocks: its activation would stay empty, so a call runs it without one,
  // over the function's own scope chain; what may add to it or read it (eval running in the call,
  // the function's "arguments" property) gives the frame the activation then
  // (Js_EnsureFrameActivation).
  JSC_NO_ACTIVATION = 0x1000,
  JSC_CREATION_MASK = 0x1E0,
};

enum : int32_t {
  // The longest index expression that JSC_HINT_COMPUTED_ELEMENT marks, and the deepest it stacks.
  JSC_COMPUTED_INDEX_LENGTH = 9,
  JSC_COMPUTED_INDEX_DEPTH = 4,
  JSC_KIND_SCRIPT = 0,
  JSC_KIND_EVAL = 1,
  JSC_KIND_FUNCTION = 2,
  JSC_KIND_FUNCTION_EXPRESSION = 3,
  JSC_MAX_INSTRUCTIONS = 16777216,
  // The largest slot offset an instruction holds (its 24-bit w3): a name past it is read by name.
  JSC_MAX_SLOT_OFFSET = (1 << 23) - 1,
  JSC_CONTIGUOUS_BELOW = 128,
  JSC_MAX_NESTING = 256,
};

// A for-in loop's JSOP_FORIN flags (w1) that the compiler sets. A loop whose place is a member
// evaluates it at each step: its FORIN has JSC_FORIN_PLACE_PER_STEP and no place below the object,
// the step (JSOP_GETPROP) keeps the name it takes, and the step's code is the place, a FORIN with
// JSC_FORIN_PUSH_NAME that pushes that name, and JSOP_ASSIGN. Loaded code has neither flag: its
// loops keep the place their start evaluated.
enum : intptr_t {
  JSC_FORIN_PLACE_PER_STEP = 0x1,
  JSC_FORIN_PUSH_NAME = 0x2,
};

// A compound assignment's flags (w1, beside the reference bit 0x1) that the compiler sets where its
// right side may call or assign (and so change the place): the place's value is read before the
// right side by a copy of the instruction with JSC_COMPOUND_READ_PLACE right after the place, which
// leaves the place with its value in the placeholder, and the instruction after the right side has
// JSC_COMPOUND_PLACE_READ, which combines that value instead of reading the place again.
enum : intptr_t {
  JSC_COMPOUND_READ_PLACE = 0x2,
  JSC_COMPOUND_PLACE_READ = 0x4,
};

// In code whose last statement value is its result (JSC_LAST_VALUE_RESULT), a var declaration's
// initializer leaves no statement value: a JSOP_VAR with this flag (w1) after it drops the value.
enum : intptr_t { JSC_VAR_DROP_VALUE = 0x1 };

// Hint bits in w1 that slot resolution sets.
enum : int32_t { JSC_PURE_ASSIGN_LENGTH = 16, JSC_PURE_ASSIGN_LONG = 7 };
enum : intptr_t {
  JSC_HINT_LOCAL = 0x4,
  JSC_HINT_BINARY_NEXT = 0x8,
  JSC_HINT_FUSED_COMPARE = 0x10,
  JSC_HINT_FUSED_INCREMENT = 0x20,
  JSC_HINT_FUSED_JUMP = 0x40,
  JSC_HINT_INCREMENT_JUMP = 0x80,
  // On a local's read that an element read or element place of it follows: the index a local read
  // (ID) or a local's fused increment (LEFTID, the increment), then DOT or DOT_REF. (0x100 and 0x200
  // are an object literal's getter and setter marks on DOTID.)
  JSC_HINT_FUSED_ELEMENT = 0x400,
  // With JSC_HINT_FUSED_ELEMENT, the fused form: the index a local's fused increment (else a local's
  // read), the increment a decrement, a prefix one, and the element's a place (DOT_REF, else DOT).
  JSC_HINT_ELEMENT_INCREMENT = 0x800,
  JSC_HINT_ELEMENT_DECREMENT = 0x1000,
  JSC_HINT_ELEMENT_PREFIX = 0x2000,
  JSC_HINT_ELEMENT_PLACE = 0x4000,
  // On a local's place (LEFTID) that an assignment (ASSIGN) follows after at most
  // JSC_PURE_ASSIGN_LENGTH instructions that only read names, push number, boolean, undefined or
  // null constants and apply numeric operators: the value can be worked out before the place is
  // pushed (the run loop checks every value as it reads it).
  JSC_HINT_PURE_ASSIGN = 0x8000,
  // With JSC_HINT_PURE_ASSIGN, a run of at least JSC_PURE_ASSIGN_LONG instructions.
  JSC_HINT_PURE_LONG = 0x10000,
  // On a local's read that an element read or element place of it follows whose index is the sum
  // of two locals' reads: ID, ID, ADD, then DOT or DOT_REF (JSC_HINT_ELEMENT_PLACE: DOT_REF).
  JSC_HINT_SUM_ELEMENT = 0x40000,
  // On a local's read that an element read or element place of it follows whose index is a short
  // expression of names' reads (locals or not), int constants, ADD, SUB and MUL that none of the
  // forms above takes: the index's instructions, then DOT or DOT_REF.
  JSC_HINT_COMPUTED_ELEMENT = 0x20000,
  // With JSC_HINT_FUSED_ELEMENT or JSC_HINT_SUM_ELEMENT on an element read (DOT): an ADD follows the
  // read, so that the step may add the element's value to the value below at once.
  JSC_HINT_ELEMENT_OPERAND = 0x80000,
  JSC_HINT_MASK = 0xFFCFC,
};

// A list of one-word nodes taken from the runtime's code word list, chained through the nodes' next
// links (the nodes are not linked into that list itself). Nodes are only appended, and all go at
// once; the list remembers the node it last gave by index, so that reading the words in order by
// index walks the chain once.
struct JscWordList {
  HandleList* store;
  ArenaHandle first;
  ArenaHandle last;
  int32_t count;
  mutable ArenaHandle cursor;   // the node of index cursorIndex, or 0
  mutable int32_t cursorIndex;
};

struct JsCodeBlock {
  uint32_t flags;
  Atom name;                   // one reference, or 0
  int32_t kind;
  JscWordList parameters;      // atoms, one reference each
  JscWordList variables;       // atoms, one reference each
  JscWordList functions;       // nested code blocks, one reference each
  RecVector code;              // paged instructions while compiling
  int32_t vectorId;
  int32_t vectorHead;
  MemHandle contiguous;        // JSC_CONTIGUOUS: the instructions as one array
  int32_t count;               // instructions
  RecArray fixups;             // 32-bit markers
  int32_t refCount;
  JsString source;             // one reference
  int32_t sourceStart;
  int32_t sourceLength;
  uint64_t markedIn;           // the collection whose marking last walked the block's objects, or 0
};

MemHandle Jsc_NewCodeBlock(HandleList* codeWords, JsString source, int32_t kind, uint32_t flags);
int32_t Jsc_AddCodeRef(MemHandle block, int32_t delta);
void Jsc_FreeCodeBlock(MemHandle block);
void Jsc_ReleaseOperand(const JsInstruction* instruction, uint32_t blockFlags);
// The instruction of an operand token (a constant or a name), which takes over the token's
// reference; an object's record is made here. 0 when memory is short: the token's reference is
// released then and out is an undefined constant.
int32_t Jsc_TokenInstruction(const JsValue* token, JsInstruction* out);
int32_t Jsc_PushMarker(MemHandle block);
int32_t Jsc_LastOpcode(RecVector* vector, int32_t referenceWanted);
int32_t Jsc_AppendCode(MemHandle block, RecVector* destination, int32_t destinationId, RecVector* source,
                       int32_t sourceId, int32_t firstFixup, int32_t endFixup);
// Appends one instruction to the block's vector: the new count, or -1 (out of memory or too long).
int32_t Jsc_Emit(MemHandle block, const JsInstruction* instruction);
int32_t Jsc_CodeIterBegin(MemHandle block, int32_t index, JsCodeCursor* cursor);
void Jsc_CodeIterEnd(MemHandle block, JsCodeCursor* cursor);
// Moves the window of a cursor on paged code over instruction i: false when i is out of range (or
// the code is compacted, whose window is all of it).
bool Jsc_CodeCursorSeek(JsCodeCursor* cursor, int32_t i);
// Copies instruction i out (either storage form); 0 when out of range.
int32_t Jsc_GetInstruction(MemHandle block, int32_t i, JsInstruction* out);
int32_t Jsc_InstructionCount(MemHandle block);
int32_t Jsc_SlotCount(MemHandle block);
JsString Jsc_FunctionSource(MemHandle block);
int32_t Jsc_ResolveSlots(MemHandle block, JsRuntime* runtime);
void Jsc_CompactCode(MemHandle block);
// Once the outermost block of a compilation and everything nested in it are finished: string
// constants of equal text anywhere in the tree share one string, and the blocks of a script or eval
// text keep of its text only the bodies of its functions, the one part Jsc_FunctionSource reads (a
// block whose source is hidden keeps none). Nothing fails: what cannot be made stays as it was.
void Jsc_FinishCodeTree(MemHandle root);
void Jsc_MarkCodeObjects(JsRuntime* runtime, MemHandle block);
void Jsc_DropCodeObjectRefs(JsRuntime* runtime, MemHandle block);
int32_t Jsc_AddListWord(JscWordList* list, intptr_t word);
// The most var declarations (and, apart, parameters) a function's or an eval's code may have.
constexpr int32_t JSC_MAX_VARIABLES = 8192;
// The word at an index: the walk starts at the node last given when that lies at or before index,
// else at the first node.
intptr_t Jsc_ListWordAt(const JscWordList* list, int32_t index);
// Nodes stepped over by Jsc_ListWordAt since the process started.
uint64_t Jsc_ListWalkSteps();
// One step of a walk in order over a list that does not change meanwhile (from its first node on,
// with the store it keeps): the word of node and the node after it in *next (0 past the last).
inline intptr_t Jsc_ListNodeWord(HandleList* store, ArenaHandle node, ArenaHandle* next) {
  const uint8_t* payload = static_cast<const uint8_t*>(Arena_PoolPayload(store, node));
  *next = reinterpret_cast<const ListNodeLinks*>(payload - store->headerSize)->next;
  return *reinterpret_cast<const intptr_t*>(payload);
}
// The data must not move while it is read (a fixed block, or a pinned one): the loader allocates.
int32_t Jsc_LoadPrecompiled(JsContext* context, const uint8_t* data, int32_t length, int32_t kind, int32_t flags,
                            MemHandle* out);

// Small readers and setters of blocks laid out in words.
intptr_t Mem_PeekWord1(MemHandle block);
void Mem_SetBitsWord0(MemHandle block, uint32_t bits);
intptr_t Jsc_PeekKind(MemHandle block);

// The variable table of a call (kept by the activation objects): what slot resolution uses.
MemHandle Js_VarTableNew(int32_t slots);
int32_t Js_VarTableAdd(MemHandle table, Atom name);
int32_t Js_VarTableOffsetOf(MemHandle table, Atom name);
void Js_VarTableFree(MemHandle table);
