// Compiled code blocks, their finishing passes and the precompiled-code loader.
#include "script/js_code.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "foundation/text/str_prim.h"
#include "script/js_error.h"
#include "script/js_opcode.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"

namespace {

// Keeps a code block from moving while its record is used across allocating calls.
struct Pinned {
  MemHandle handle;
  JsCodeBlock* block;
  explicit Pinned(MemHandle h) : handle(h), block((JsCodeBlock*)Mem_Lock(h)) {}
  ~Pinned() {
    if (handle) Mem_Unlock(handle);
  }
  JsCodeBlock* operator->() const { return block; }
};

JsCodeBlock* BlockOf(MemHandle block) { return (JsCodeBlock*)block->block; }

ListNodeLinks* LinksOf(HandleList* store, ArenaHandle node) {
  return (ListNodeLinks*)((uint8_t*)Arena_PoolPayload(store, node) - store->headerSize);
}

void FreeWordList(JscWordList* list) {
  ArenaHandle node = list->first;
  while (node) {
    ArenaHandle next = LinksOf(list->store, node)->next;
    Arena_PoolFree(list->store, node);
    node = next;
  }
  list->first = list->last = 0;
  list->count = 0;
  list->cursor = 0;
  list->cursorIndex = 0;
}

JsInstruction* InstructionAt(JsCodeBlock* b, int32_t i) {
  if (i < 0 || i >= b->count) return nullptr;
  if (b->flags & JSC_CONTIGUOUS) return (JsInstruction*)b->contiguous->block + i;
  RecIter iter;
  void* address = Rec_VecIterAt(&b->code, i, &(iter = RecIter{}));
  Rec_IterEnd(&b->code.arena, &iter);
  return (JsInstruction*)address;
}

// Calls visit with each instruction in order. Paged code is read through one cursor that keeps the
// page it stands on pinned, so a walk looks each page up once, not every instruction; the array of
// compacted code is found afresh for every instruction, since visit may release objects.
template <typename Visit>
void ForEachInstruction(JsCodeBlock* b, Visit visit) {
  if (b->flags & JSC_CONTIGUOUS) {
    for (int32_t i = 0; i < b->count; i++) visit(((const JsInstruction*)b->contiguous->block)[i]);
    return;
  }
  RecIter iter = {};
  for (int32_t i = 0; i < b->count; i++) {
    const JsInstruction* ins = (const JsInstruction*)Rec_VecIterAt(&b->code, i, &iter);
    if (ins) visit(*ins);
  }
  Rec_IterEnd(&b->code.arena, &iter);
}

bool IsNumericBinary(intptr_t op) {
  const JsOpcodeInfo* info = Js_OpcodeInfo(op);
  return info && (info->flags & JS_OPF_NUMERIC_BINARY);
}
// The operators that JSC_HINT_ELEMENT_OPERAND marks an element read ahead of.
bool OperandOperator(intptr_t op) { return op == JSOP_ADD; }
bool IsIncrement(intptr_t op) {
  const JsOpcodeInfo* info = Js_OpcodeInfo(op);
  return info && (info->flags & JS_OPF_INCREMENT);
}

}  // namespace

// ---- Word lists ----

int32_t Jsc_AddListWord(JscWordList* list, intptr_t word) {
  void* address = nullptr;
  ArenaHandle node = Arena_PoolAlloc(list->store, &address);
  if (!node) return 0;
  ListNodeLinks* links = LinksOf(list->store, node);
  links->prev = 0;
  links->next = 0;
  *(intptr_t*)Arena_PoolPayload(list->store, node) = word;
  if (list->last)
    LinksOf(list->store, list->last)->next = node;
  else
    list->first = node;
  list->last = node;
  list->count++;
  return 1;
}

namespace {
uint64_t g_listWalkSteps = 0;
}  // namespace

uint64_t Jsc_ListWalkSteps() { return g_listWalkSteps; }

intptr_t Jsc_ListWordAt(const JscWordList* list, int32_t index) {
  if (index < 0) return 0;
  const bool fromCursor = list->cursor && list->cursorIndex <= index;
  ArenaHandle node = fromCursor ? list->cursor : list->first;
  int32_t i = fromCursor ? list->cursorIndex : 0;
  for (; node && i < index; i++) {
    node = LinksOf(list->store, node)->next;
    g_listWalkSteps++;
  }
  if (!node) return 0;
  list->cursor = node;
  list->cursorIndex = index;
  return *(intptr_t*)Arena_PoolPayload(list->store, node);
}

// ---- Blocks ----

MemHandle Jsc_NewCodeBlock(HandleList* codeWords, JsString source, int32_t kind, uint32_t flags) {
  MemHandle handle = Mem_NewHandleZeroed((int32_t)sizeof(JsCodeBlock));
  if (!handle) return 0;
  Pinned b(handle);
  b->flags = flags & JSC_CREATION_MASK;
  b->kind = kind;
  b->parameters = JscWordList{codeWords, 0, 0, 0, 0, 0};
  b->variables = JscWordList{codeWords, 0, 0, 0, 0, 0};
  b->functions = JscWordList{codeWords, 0, 0, 0, 0, 0};
  if (!Rec_VecInit(&b->code, (int32_t)sizeof(JsInstruction))) {
    Mem_Unlock(handle);
    Mem_FreeHandle(handle);
    b.handle = nullptr;
    return 0;
  }
  if (!Rec_ArrayInit(&b->fixups, 4)) {
    Arena_Destroy(&b->code.arena);
    Mem_Unlock(handle);
    Mem_FreeHandle(handle);
    b.handle = nullptr;
    return 0;
  }
  b->refCount = 1;
  b->source = source;
  return handle;
}

int32_t Jsc_AddCodeRef(MemHandle block, int32_t delta) {
  if (!block) return -1;
  int32_t count = BlockOf(block)->refCount += delta;
  if (count <= 0) Jsc_FreeCodeBlock(block);
  return count;
}

void Jsc_ReleaseOperand(const JsInstruction* instruction, uint32_t blockFlags) {
  switch (instruction->tag) {
    case JSOP_STRING:
      if (instruction->w2) Js_AddStringRef((JsString)instruction->w2, -1);
      break;
    case JSOP_OBJECT:
      if (JsObjectConstant* k = (JsObjectConstant*)instruction->w2) {
        if (!(blockFlags & JSC_OBJECTS_UNREFERENCED) && k->runtime && k->object)
          Js_AddObjectRef(k->runtime, k->object, -1);
        Mem_Free(k);
      }
      break;
    case JSOP_DOTID:
    case JSOP_ID:
    case JSOP_LEFTID:
    case JSOP_CATCH:
    case JSOP_VAR:
      if (instruction->w2) Atom_Release((Atom)instruction->w2);
      break;
    case JSOP_INIT_PROP:
      // An array literal's shared element block.
      if (instruction->w2) Jsb_ReleaseSharedDenseElements((MemHandle)instruction->w2);
      break;
    default: break;
  }
}

int32_t Jsc_TokenInstruction(const JsValue* token, JsInstruction* out) {
  if (token->tag != JSOP_OBJECT) {
    *out = Js_ValueInstruction(*token);
    return 1;
  }
  JsObjectConstant* k = (JsObjectConstant*)Mem_Alloc((int32_t)sizeof(JsObjectConstant));
  if (!k) {
    *out = JsInstruction{JSOP_UNDEFINED, 0, 0, 0};
    if (token->w2) Js_AddObjectRef((JsRuntime*)token->w1, token->w2, -1);
    return 0;
  }
  *k = JsObjectConstant{(JsRuntime*)token->w1, token->w2};
  *out = JsInstruction{JSOP_OBJECT, 0, (intptr_t)k, 0};
  return 1;
}

// Releases the atoms of a list of names and frees its nodes.
static void Jsc_ReleaseAtomList(JscWordList* list) {
  for (int32_t i = 0; i < list->count; i++) Atom_Release((Atom)Jsc_ListWordAt(list, i));
  FreeWordList(list);
}

// Drops one reference of every block of a list of nested blocks (freeing those that reach 0) and
// frees its nodes.
static void Jsc_ReleaseRefList(JscWordList* list) {
  for (int32_t i = 0; i < list->count; i++) Jsc_AddCodeRef((MemHandle)Jsc_ListWordAt(list, i), -1);
  FreeWordList(list);
}

void Jsc_FreeCodeBlock(MemHandle handle) {
  if (!handle) return;
  {
    Pinned b(handle);
    if (b->name) Atom_Release(b->name);
    Jsc_ReleaseAtomList(&b->parameters);
    Jsc_ReleaseAtomList(&b->variables);
    Jsc_ReleaseRefList(&b->functions);
    for (int32_t i = 0; i < b->count; i++) {
      JsInstruction ins = *InstructionAt(b.block, i);
      Jsc_ReleaseOperand(&ins, b->flags);
    }
    if (b->contiguous) Mem_FreeHandle(b->contiguous);
    Arena_Destroy(&b->code.arena);
    Arena_Destroy(&b->fixups.arena);
    if (b->source) Js_AddStringRef(b->source, -1);
  }
  Mem_FreeHandle(handle);
}

int32_t Jsc_PushMarker(MemHandle block) {
  Pinned b(block);
  if (Rec_ArrayPushWord(&b->fixups, -1) < 0) return -1;
  return b->fixups.count - 1;
}

int32_t Jsc_Emit(MemHandle block, const JsInstruction* instruction) {
  Pinned b(block);
  // Finished code is read only: its last page holds no room for more.
  if (b->flags & (JSC_CONTIGUOUS | JSC_FINISHED)) return -1;
  if (b->count + 1 >= JSC_MAX_INSTRUCTIONS) return -1;
  JsInstruction copy = *instruction;
  if (Rec_VecPush(&b->code, &copy) < 0) return -1;
  b->count = b->code.count;
  return b->count;
}

int32_t Jsc_LastOpcode(RecVector* vector, int32_t referenceWanted) {
  if (vector->count == 0) return -1;
  RecIter iter = {};
  JsInstruction* last = (JsInstruction*)Rec_VecIterAt(vector, vector->count - 1, &iter);
  Rec_IterEnd(&vector->arena, &iter);
  if (last->tag == JSOP_DOT && !(last->w3 & 2)) last->tag = JSOP_DOT_REF;
  if (last->tag == JSOP_ID && !(last->w1 & 2)) last->tag = JSOP_LEFTID;
  if (!referenceWanted) return (int32_t)last->tag;
  return (last->tag == JSOP_DOT_REF || last->tag == JSOP_LEFTID) ? (int32_t)last->tag : -1;
}

int32_t Jsc_AppendCode(MemHandle block, RecVector* destination, int32_t destinationId, RecVector* source,
                       int32_t sourceId, int32_t firstFixup, int32_t endFixup) {
  Pinned b(block);
  for (int32_t i = firstFixup; i < endFixup && i < b->fixups.count; i++) {
    uint32_t entry = (uint32_t)Rec_ArrayGetWord(&b->fixups, i);
    if ((int32_t)(entry >> 24) == sourceId)
      Rec_ArraySetWord(&b->fixups, i,
                       (intptr_t)(uint32_t)(entry + ((uint32_t)(destinationId - sourceId) << 24) +
                                            (uint32_t)destination->count));
  }
  int32_t i = 0;
  for (; i < source->count; i++) {
    if (destination->count + 1 >= JSC_MAX_INSTRUCTIONS) break;
    RecIter iter = {};
    JsInstruction ins = *(JsInstruction*)Rec_VecIterAt(source, i, &iter);
    Rec_IterEnd(&source->arena, &iter);
    if (Rec_VecPush(destination, &ins) < 0) break;
  }
  if (i < source->count) {
    for (; i < source->count; i++) {
      RecIter iter = {};
      JsInstruction ins = *(JsInstruction*)Rec_VecIterAt(source, i, &iter);
      Rec_IterEnd(&source->arena, &iter);
      Jsc_ReleaseOperand(&ins, b->flags);
    }
    Arena_FreeAllPages(&source->arena);
    source->count = 0;
    return -1;
  }
  if (destination == &b->code) b->count = destination->count;
  return destination->count;
}

// The cursor pins only where instructions are read through an address: the contiguous array, or
// the pages of its two windows. The block itself is found through its handle.
int32_t Jsc_CodeIterBegin(MemHandle block, int32_t index, JsCodeCursor* cursor) {
  JsCodeBlock* b = BlockOf(block);
  cursor->block = block;
  cursor->count = b->count;
  cursor->window = JsCodeWindow{};
  cursor->other = JsCodeWindow{};
  cursor->base = nullptr;
  if (b->flags & JSC_CONTIGUOUS) {
    if (b->contiguous) {
      cursor->base = (const JsInstruction*)Mem_Lock(b->contiguous);
      cursor->window = JsCodeWindow{cursor->base, 0, (uint32_t)b->count, nullptr};
    }
  } else {
    Jsc_CodeCursorSeek(cursor, index < 0 ? 0 : index);
  }
  return b->count;
}

void Jsc_CodeIterEnd(MemHandle block, JsCodeCursor* cursor) {
  JsCodeBlock* b = BlockOf(block);
  if (cursor->base) Mem_Unlock(b->contiguous);
  if (cursor->window.page) Mem_Unlock(cursor->window.page);
  if (cursor->other.page) Mem_Unlock(cursor->other.page);
  cursor->window = JsCodeWindow{};
  cursor->other = JsCodeWindow{};
  cursor->base = nullptr;
}

// Instructions are whole pages' worth of records: a window indexes them as an array.
static_assert((sizeof(JsInstruction) & (sizeof(JsInstruction) - 1)) == 0 && sizeof(JsInstruction) <= 4096);

bool Jsc_CodeCursorSeek(JsCodeCursor* cursor, int32_t i) {
  if (!cursor->block || cursor->base) return false;  // the array's window holds all of it
  JsCodeBlock* b = BlockOf(cursor->block);
  if (i < 0 || i >= b->count) return false;
  if ((uint32_t)i - (uint32_t)cursor->window.first < cursor->window.span) return true;
  if ((uint32_t)i - (uint32_t)cursor->other.first < cursor->other.span) {
    const JsCodeWindow w = cursor->window;
    cursor->window = cursor->other;
    cursor->other = w;
    return true;
  }
  // The page stood on becomes the other window; the one before it is let go.
  MemHandle page = nullptr;
  const uint8_t* at = (const uint8_t*)Arena_LockRecord(&b->code.arena, (ArenaHandle)i << b->code.strideShift, &page);
  if (!at) {
    if (page) Mem_Unlock(page);
    return false;
  }
  if (cursor->other.page) Mem_Unlock(cursor->other.page);
  cursor->other = cursor->window;
  const int32_t perPage = (int32_t)(ARENA_PAGE_SIZE / sizeof(JsInstruction));
  const int32_t first = i & ~(perPage - 1);
  const int32_t left = b->count - first;
  cursor->window = JsCodeWindow{(const JsInstruction*)at - (i - first), first,
                                (uint32_t)(left < perPage ? left : perPage), page};
  return true;
}

int32_t Jsc_GetInstruction(MemHandle block, int32_t i, JsInstruction* out) {
  JsInstruction* ins = InstructionAt(BlockOf(block), i);
  if (!ins) return 0;
  *out = *ins;
  return 1;
}

int32_t Jsc_InstructionCount(MemHandle block) { return BlockOf(block)->count; }

int32_t Jsc_SlotCount(MemHandle block) {
  const JsCodeBlock* b = BlockOf(block);
  return b->parameters.count + b->variables.count + b->functions.count + 1;
}

intptr_t Mem_PeekWord1(MemHandle block) { return block ? (intptr_t)BlockOf(block)->name : 0; }
intptr_t Jsc_PeekKind(MemHandle block) { return block ? BlockOf(block)->kind : 0; }
void Mem_SetBitsWord0(MemHandle block, uint32_t bits) { BlockOf(block)->flags |= bits; }

JsString Jsc_FunctionSource(MemHandle block) {
  Pinned b(block);
  const char* name = "anonymous";
  int32_t nameLength = 9;
  int64_t total = 9 + 1 + 3 + 1;  // "function " "(" ") {" "}"
  if (b->name) nameLength = Atom_Length(b->name);
  total += nameLength;
  for (int32_t i = 0; i < b->parameters.count; i++)
    total += Atom_Length((Atom)Jsc_ListWordAt(&b->parameters, i)) + (i ? 1 : 0);
  const bool body = !(b->flags & JSC_SOURCE_HIDDEN) && b->source;
  int32_t start = b->sourceStart, length = b->sourceLength;
  if (body) {
    const int32_t available = Js_GetStringLength(b->source);
    if (start < 0 || start > available) start = available;
    if (length < 0 || length > available - start) length = available - start;
    total += length;
  }
  if (total > INT32_MAX / 2) return 0;
  char* text = (char*)Mem_Alloc((int32_t)total);
  if (!text) return 0;
  int32_t n = 0;
  auto put = [&](const char* bytes, int32_t count) {
    memcpy(text + n, bytes, (size_t)count);
    n += count;
  };
  put("function ", 9);
  if (b->name)
    put(Atom_Text(b->name), nameLength);
  else
    put(name, nameLength);
  put("(", 1);
  for (int32_t i = 0; i < b->parameters.count; i++) {
    Atom p = (Atom)Jsc_ListWordAt(&b->parameters, i);
    if (i) put(",", 1);
    put(Atom_Text(p), Atom_Length(p));
  }
  put(") {", 3);
  if (body && length > 0) put((const char*)Js_GetStringChars(b->source) + start, length);
  put("}", 1);
  JsString s = Js_NewString(text, n);
  Mem_Free(text);
  return s;
}

// Whether the instructions from first on are an index expression that JSC_HINT_COMPUTED_ELEMENT
// takes (names' reads, int constants, ADD, SUB and MUL, at most JSC_COMPUTED_INDEX_LENGTH of them,
// stacking at most JSC_COMPUTED_INDEX_DEPTH values) followed by DOT or DOT_REF.
bool ComputedIndexFollows(JsCodeBlock* b, int32_t first) {
  int32_t depth = 0;
  for (int32_t i = first; i < b->count && i - first <= JSC_COMPUTED_INDEX_LENGTH; i++) {
    const intptr_t op = InstructionAt(b, i)->tag;
    if (op == JSOP_ID || op == JSOP_INT) {
      if (++depth > JSC_COMPUTED_INDEX_DEPTH) return false;
    } else if (op == JSOP_ADD || op == JSOP_SUB || op == JSOP_MUL) {
      if (--depth < 1) return false;
    } else if ((op == JSOP_DOT || op == JSOP_DOT_REF) && depth == 1 && i > first) {
      return true;
    } else {
      return false;
    }
  }
  return false;
}

// Whether a function's own code may read its "arguments" entry by name: any instruction whose name
// word (w2) is it (a read, an assignment, a member's name, typeof, delete, a var), a variable or a nested
// function declared with it. Nested functions' code is their own: their "arguments" is theirs.
bool NamesArguments(JsCodeBlock* b, Atom arguments) {
  const intptr_t name = (intptr_t)arguments;
  for (int32_t i = 0; i < b->count; i++) {
    const JsInstruction* ins = InstructionAt(b, i);
    if (ins->w2 == name) return true;
  }
  for (int32_t i = 0; i < b->variables.count; i++)
    if ((Atom)Jsc_ListWordAt(&b->variables, i) == arguments) return true;
  for (int32_t i = 0; i < b->functions.count; i++) {
    MemHandle nested = (MemHandle)Jsc_ListWordAt(&b->functions, i);
    if ((Atom)Mem_PeekWord1(nested) == arguments) return true;
  }
  return false;
}

// Whether a function's code opens no block frame of its own (try, with, for-in) and makes no
// nested function: see JSC_NO_ACTIVATION.
bool OpensNoBlock(JsCodeBlock* b) {
  for (int32_t i = 0; i < b->count; i++) {
    switch (InstructionAt(b, i)->tag) {
      case JSOP_TRY: case JSOP_CATCH: case JSOP_FINALLY: case JSOP_POP_FINALLY: case JSOP_WITH: case JSOP_POP_WITH:
      case JSOP_FORIN: case JSOP_FUNCTION:
        return false;
      default:
        break;
    }
  }
  return true;
}

// Fills a function's variable table with its names: the parameters, "arguments" (unless the code
// never names it), the variables and the names of nested function declarations, in the order a call
// makes the activation's entries (MakeActivationEntries); a name already present keeps its slot.
static bool Jsc_CollectNames(JsCodeBlock* b, JsRuntime* runtime, MemHandle table) {
  bool ok = true;
  for (int32_t i = 0; ok && i < b->parameters.count; i++)
    ok = Js_VarTableAdd(table, (Atom)Jsc_ListWordAt(&b->parameters, i)) >= 0;
  if (ok && !(b->flags & JSC_NO_ARGUMENTS_ENTRY)) ok = Js_VarTableAdd(table, runtime->atoms.arguments) >= 0;
  for (int32_t i = 0; ok && i < b->variables.count; i++)
    ok = Js_VarTableAdd(table, (Atom)Jsc_ListWordAt(&b->variables, i)) >= 0;
  for (int32_t i = 0; ok && i < b->functions.count; i++) {
    MemHandle nested = (MemHandle)Jsc_ListWordAt(&b->functions, i);
    if (Jsc_PeekKind(nested) == JSC_KIND_FUNCTION && Mem_PeekWord1(nested))
      ok = Js_VarTableAdd(table, (Atom)Mem_PeekWord1(nested)) >= 0;
  }
  return ok;
}

int32_t Jsc_ResolveSlots(MemHandle block, JsRuntime* runtime) {
  Pinned b(block);
  MemHandle table = 0;
  b->flags &= ~JSC_NO_ACTIVATION;
  if ((b->kind == JSC_KIND_FUNCTION || b->kind == JSC_KIND_FUNCTION_EXPRESSION) &&
      !(b->flags & (JSC_HAS_WITH | JSC_HAS_CATCH))) {
    b->flags &= ~JSC_NO_ARGUMENTS_ENTRY;
    if (!NamesArguments(b.block, runtime->atoms.arguments)) b->flags |= JSC_NO_ARGUMENTS_ENTRY;
    if ((b->flags & JSC_NO_ARGUMENTS_ENTRY) && !(b->flags & JSC_PLAIN_ACTIVATIONS) && b->parameters.count == 0 &&
        b->variables.count == 0 && b->functions.count == 0 && OpensNoBlock(b.block))
      b->flags |= JSC_NO_ACTIVATION;
    table = Js_VarTableNew(Jsc_SlotCount(block));
    if (!table) return 0;
    if (!Jsc_CollectNames(b.block, runtime, table)) {
      Js_VarTableFree(table);
      return 0;
    }
  }
  // The scan runs backwards; s is what the instructions after this one form: 1 a numeric operator,
  // 2 an operand and an operator, 3 an increment, 4 a conditional jump, 5 a jump, 6 an element read
  // or place, 7 a local index and an element read or place, 8 an increment and an element read or place,
  // 9 a sum and an element read or place, 10 a local and 9, 11 two locals and 9; form is the element's
  // fused form (JSC_HINT_ELEMENT_*) while s is 6 to 11.
  int32_t s = 0;
  intptr_t form = 0;
  // pure: how many instructions after this one, each a name's read, a constant without references
  // or a numeric operator, lead up to an assignment (-1: they do not).
  int32_t pure = -1;
  for (int32_t i = b->count - 1; i >= 0; i--) {
    JsInstruction* ins = InstructionAt(b.block, i);
    const intptr_t op = ins->tag;
    const int32_t after = pure;
    if (op == JSOP_ASSIGN)
      pure = 0;
    else if (after >= 0 && after < JSC_PURE_ASSIGN_LENGTH &&
             (op == JSOP_ID || (op >= JSOP_NAN && op <= JSOP_BOOLEAN) || op == JSOP_ADD || IsNumericBinary(op)))
      pure = after + 1;
    else
      pure = -1;
    if (op == JSOP_ID || op == JSOP_LEFTID) {
      int32_t offset = table ? Js_VarTableOffsetOf(table, (Atom)ins->w2) : -1;
      if (offset > JSC_MAX_SLOT_OFFSET) offset = -1;
      ins = InstructionAt(b.block, i);
      ins->w3 = offset;
      if (offset >= 0) ins->w1 |= JSC_HINT_LOCAL;
      if (op == JSOP_ID && (s == 9 || s == 10)) {
        // An operand of the index's sum: the second's read, then the first's.
        s = offset >= 0 ? s + 1 : 0;
      } else if (op == JSOP_ID && s == 11) {
        if (offset >= 0) ins->w1 |= JSC_HINT_SUM_ELEMENT | (form & (JSC_HINT_ELEMENT_PLACE | JSC_HINT_ELEMENT_OPERAND));
        s = 0;
      } else if (op == JSOP_ID && s == 6) {
        // The index of an element read or place: a local's read that a local base's read may fuse with.
        s = offset >= 0 ? 7 : 0;
      } else if (op == JSOP_ID && s == 7) {
        if (offset >= 0) ins->w1 |= JSC_HINT_FUSED_ELEMENT | form;
        s = 0;
      } else if (op == JSOP_ID) {
        if (s == 1) {
          ins->w1 |= JSC_HINT_BINARY_NEXT;
          s = 2;
        } else if (s == 2) {
          ins->w1 |= JSC_HINT_FUSED_COMPARE;
          s = 0;
        } else {
          s = 0;
        }
      } else {
        if (s == 3 || s == 8) ins->w1 |= JSC_HINT_FUSED_INCREMENT;
        else if (offset >= 0 && after > 0)
          ins->w1 |= JSC_HINT_PURE_ASSIGN | (after >= JSC_PURE_ASSIGN_LONG ? (intptr_t)JSC_HINT_PURE_LONG : 0);
        s = s == 8 && offset >= 0 ? 7 : 0;
      }
      // A local base whose index none of the fused forms above takes: a computed index (the forms
      // above end at the base's read, so the hints they set are final here).
      if (op == JSOP_ID && offset >= 0 && !(ins->w1 & (JSC_HINT_FUSED_ELEMENT | JSC_HINT_SUM_ELEMENT)) &&
          ComputedIndexFollows(b.block, i + 1))
        ins->w1 |= JSC_HINT_COMPUTED_ELEMENT;
    } else if (op >= 0 && op <= 9) {
      s = s == 1 ? 2 : 0;
    } else if (IsNumericBinary(op)) {
      if (s == 4) ins->w1 |= JSC_HINT_FUSED_JUMP;
      s = 1;
    } else if (IsIncrement(op)) {
      if (s == 5) ins->w1 |= JSC_HINT_INCREMENT_JUMP;
      if (s == 6) {
        form |= JSC_HINT_ELEMENT_INCREMENT;
        if (op == JSOP_PRE_DEC || op == JSOP_POST_DEC) form |= JSC_HINT_ELEMENT_DECREMENT;
        if (op == JSOP_PRE_INC || op == JSOP_PRE_DEC) form |= JSC_HINT_ELEMENT_PREFIX;
      }
      s = s == 6 ? 8 : 3;
    } else if (op == JSOP_DOT || op == JSOP_DOT_REF) {
      s = 6;
      form = op == JSOP_DOT_REF ? (intptr_t)JSC_HINT_ELEMENT_PLACE : 0;
      if (op == JSOP_DOT && i + 1 < b->count && OperandOperator(InstructionAt(b.block, i + 1)->tag))
        form |= JSC_HINT_ELEMENT_OPERAND;
    } else if (op == JSOP_ADD) {
      s = s == 6 ? 9 : 0;
    } else if (op == JSOP_JMP) {
      s = 5;
    } else if (op == JSOP_JT || op == JSOP_JF) {
      s = 4;
    } else {
      s = 0;
    }
  }
  if (table) Js_VarTableFree(table);
  return 1;
}

void Jsc_CompactCode(MemHandle block) {
  Pinned b(block);
  if (b->flags & JSC_CONTIGUOUS) return;
  if (b->count < JSC_CONTIGUOUS_BELOW) {
    MemHandle array = Mem_NewHandle((b->count ? b->count : 1) * (int32_t)sizeof(JsInstruction));
    if (array) {
      for (int32_t i = 0; i < b->count; i++) ((JsInstruction*)array->block)[i] = *InstructionAt(b.block, i);
      // The page table goes with the pages: compacted code never pages again.
      Arena_Destroy(&b->code.arena);
      b->code.count = 0;
      b->code.head = 0;
      b->contiguous = array;
      b->flags |= JSC_CONTIGUOUS;
    }
  }
  if (!(b->flags & JSC_CONTIGUOUS)) {
    // Paged code keeps its pages, but the last one only needs room for the instructions it holds:
    // finished code takes no more (Jsc_Emit refuses it), and every reader stops at the count, so
    // the page's block shrinks to them (a page run becomes a slot). A pinned page, or one the heap
    // finds no smaller room for, stays as it is.
    const int32_t perPage = ARENA_PAGE_SIZE / (int32_t)sizeof(JsInstruction);
    const int32_t inLast = b->count % perPage;
    const int32_t last = b->count / perPage;
    if (inLast > 0 && last < b->code.arena.capacity && b->code.arena.pageTable[last])
      Mem_ResizeHandle(b->code.arena.pageTable[last], inLast * (int32_t)sizeof(JsInstruction));
  }
  // The jump markers were resolved before: their table goes too.
  Arena_Destroy(&b->fixups.arena);
  b->fixups.count = 0;
  b->flags |= JSC_FINISHED;
}

// ---- The finished tree ----

namespace {

// Runs fn on the block and on every block nested in it, outer ones first. The nested blocks are
// found by index, so fn may allocate.
template <typename Fn>
void ForEachBlockInTree(MemHandle block, Fn& fn) {
  fn(block);
  for (int32_t i = 0; i < BlockOf(block)->functions.count; i++)
    ForEachBlockInTree((MemHandle)Jsc_ListWordAt(&BlockOf(block)->functions, i), fn);
}

uint32_t StringHash(JsString s) { return Str_Hash((const char*)Js_GetStringChars(s), Js_GetStringLength(s)); }

// Equal string constants: every JSOP_STRING after the first of its text takes that first string.
// The table holds no references; nothing is allocated while it is filled, so no string moves.
void ShareStringConstants(MemHandle root) {
  int32_t constants = 0;
  auto count = [&constants](MemHandle block) {
    ForEachInstruction(BlockOf(block), [&constants](const JsInstruction& ins) {
      if (ins.tag == JSOP_STRING && ins.w2) constants++;
    });
  };
  ForEachBlockInTree(root, count);
  if (constants < 2) return;
  int32_t slots = 4;
  while (slots < 2 * constants) slots *= 2;
  JsString* table = (JsString*)Mem_AllocZeroed(slots * (int32_t)sizeof(JsString));
  if (!table) return;
  auto share = [table, slots](MemHandle block) {
    JsCodeBlock* b = BlockOf(block);
    for (int32_t i = 0; i < b->count; i++) {
      JsInstruction* ins = InstructionAt(b, i);
      if (ins->tag != JSOP_STRING || !ins->w2) continue;
      JsString s = (JsString)ins->w2;
      for (uint32_t at = StringHash(s);; at++) {
        JsString* slot = &table[at & (uint32_t)(slots - 1)];
        if (!*slot) {
          *slot = s;
          break;
        }
        if (*slot == s) break;
        if (Js_StringEquals(*slot, s)) {
          ins->w2 = (intptr_t)Js_RetainString(*slot);
          Js_AddStringRef(s, -1);
          break;
        }
      }
    }
  };
  ForEachBlockInTree(root, share);
  Mem_Free(table);
}

// The span [start, start + length) of a block's source that Jsc_FunctionSource reads, within a text
// of the given length.
void SourceSpan(const JsCodeBlock* b, int32_t available, int32_t* start, int32_t* length) {
  *start = b->sourceStart;
  *length = b->sourceLength;
  if (*start < 0 || *start > available) *start = available;
  if (*length < 0 || *length > available - *start) *length = available - *start;
}

void SetSource(JsCodeBlock* b, JsString source, int32_t start, int32_t length) {
  if (source) Js_RetainString(source);
  if (b->source) Js_AddStringRef(b->source, -1);
  b->source = source;
  b->sourceStart = start;
  b->sourceLength = length;
}

// A script's or eval text's own source is never shown: its blocks keep one text of its outermost
// functions' bodies one after the other (the nested ones' lie inside them), each block's span moved
// to where its text lies in it.
void KeepFunctionTexts(MemHandle root) {
  JsCodeBlock* r = BlockOf(root);
  const JsString whole = r->source;
  if (!whole) return;
  const int32_t available = Js_GetStringLength(whole);
  const int32_t outer = r->functions.count;
  int64_t kept = 0;
  for (int32_t i = 0; i < outer; i++) {
    int32_t start, length;
    SourceSpan(BlockOf((MemHandle)Jsc_ListWordAt(&r->functions, i)), available, &start, &length);
    kept += length;
  }
  if (kept >= available) return;
  JsString texts = kept ? Js_NewString(nullptr, (int32_t)kept) : 0;
  if (kept && !texts) return;
  int32_t at = 0;
  for (int32_t i = 0; i < outer; i++) {
    const MemHandle function = (MemHandle)Jsc_ListWordAt(&BlockOf(root)->functions, i);
    int32_t first, length;
    SourceSpan(BlockOf(function), available, &first, &length);
    if (length) memcpy(Js_GetStringChars(texts) + at, Js_GetStringChars(whole) + first, (size_t)length);
    // Each nested block's span, cut to its outermost function's, keeps its text at its new place.
    auto move = [available, texts, first, length, at](MemHandle block) {
      int32_t start, span;
      SourceSpan(BlockOf(block), available, &start, &span);
      if (start < first) start = first;
      if (start > first + length) start = first + length;
      if (span > first + length - start) span = first + length - start;
      SetSource(BlockOf(block), texts, start - first + at, span);
    };
    ForEachBlockInTree(function, move);
    at += length;
  }
  // The text of the script itself goes now (the blocks moved to the new text held one reference
  // each; the root held the last but the caller's).
  SetSource(BlockOf(root), 0, 0, 0);
  if (texts) Js_AddStringRef(texts, -1);
}

}  // namespace

void Jsc_FinishCodeTree(MemHandle root) {
  if (!root) return;
  ShareStringConstants(root);
  if (BlockOf(root)->flags & JSC_SOURCE_HIDDEN) {
    auto drop = [](MemHandle block) { SetSource(BlockOf(block), 0, 0, 0); };
    ForEachBlockInTree(root, drop);
    return;
  }
  if (BlockOf(root)->kind == JSC_KIND_SCRIPT || BlockOf(root)->kind == JSC_KIND_EVAL) KeepFunctionTexts(root);
}

// Runs fn on each nested block in one walk of the list's links, not from its first node for each
// (the callers allocate nothing, so neither the list nor the block moves meanwhile).
namespace {
template <typename Fn>
void ForEachNestedBlock(const JsCodeBlock* b, Fn fn) {
  HandleList* store = b->functions.store;
  for (ArenaHandle node = b->functions.first; node;) {
    ArenaHandle next;
    const MemHandle nested = (MemHandle)Jsc_ListNodeWord(store, node, &next);
    fn(nested);
    node = next;
  }
}
}  // namespace

void Jsc_MarkCodeObjects(JsRuntime* runtime, MemHandle block) {
  JsCodeBlock* b = BlockOf(block);
  // Every function object of the block asks: once its objects (and its nested blocks') are marked,
  // a second walk in the same collection would find nothing new.
  const uint64_t collection = runtime->heap.markingCollection;
  if (collection) {
    if (b->markedIn == collection) return;
    b->markedIn = collection;
  }
  if (b->flags & JSC_OBJECTS_MARKED) {
    ForEachInstruction(b, [runtime](const JsInstruction& ins) {
      if (ins.tag == JSOP_OBJECT) Js_GcMarkCell(runtime, ((const JsObjectConstant*)ins.w2)->object);
    });
  }
  ForEachNestedBlock(b, [runtime](MemHandle nested) { Jsc_MarkCodeObjects(runtime, nested); });
}

void Jsc_DropCodeObjectRefs(JsRuntime* runtime, MemHandle block) {
  JsCodeBlock* b = BlockOf(block);
  if (b->flags & JSC_OBJECTS_UNREFERENCED) return;
  b->flags |= JSC_OBJECTS_UNREFERENCED;
  ForEachInstruction(b, [runtime, b](const JsInstruction& ins) {
    if (ins.tag == JSOP_OBJECT) {
      b->flags |= JSC_OBJECTS_MARKED;
      Js_AddObjectRef(runtime, ((const JsObjectConstant*)ins.w2)->object, -1);
    }
  });
  ForEachNestedBlock(b, [runtime](MemHandle nested) { Jsc_DropCodeObjectRefs(runtime, nested); });
}

// ---- Precompiled code ----

namespace {

struct Reader {
  const uint8_t* data;
  int32_t length;
  int32_t pos;
  int32_t badAt;   // offset where decoding stopped, -1 while good
  bool outOfMemory;
  Atom* atoms;
  int32_t atomCount;
  JsRuntime* runtime;

  int32_t Left() const { return length - pos; }
  bool Fail() {
    if (badAt < 0) badAt = pos;
    return false;
  }
  bool Bytes(int32_t n) { return n >= 0 && n <= Left() ? true : Fail(); }
  bool U32(uint32_t* out) {
    if (!Bytes(4)) return false;
    const uint8_t* p = data + pos;
    *out = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    pos += 4;
    return true;
  }
  bool I32(int32_t* out) {
    uint32_t u;
    if (!U32(&u)) return false;
    *out = (int32_t)u;
    return true;
  }
  // A count whose items take at least itemBytes each: checked against the bytes left.
  bool Count(int32_t itemBytes, int32_t* out) {
    const int32_t at = pos;
    if (!I32(out)) return false;
    if (*out < 0 || (int64_t)*out * itemBytes > Left()) {
      pos = at;
      return Fail();
    }
    return true;
  }
  bool AtomIndex(Atom* out, bool allowNone) {
    const int32_t at = pos;
    int32_t index;
    if (!I32(&index)) return false;
    if (index < 0 && allowNone) {
      *out = nullptr;
      return true;
    }
    if (index < 0 || index >= atomCount) {
      pos = at;
      return Fail();
    }
    *out = Atom_Retain(atoms[index]);
    return true;
  }
};

bool OneIntegerOperand(int32_t op) {
  switch (op) {
    case 4: case 5: case 8: case 22: case 26: case 44:
    case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 60: case 61:
    case 63: case 64: case 65: case 67: case 68: case 70: case 73: case 74: case 76:
    case 78: case 79: case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89: case 90:
    case 93: case 94: case 96: case 97: case 98: case 101: case 102: case 103: case 104: return true;
    default: return false;
  }
}

// Opcodes whose w1 carries hints that only slot resolution may set.
bool HintedOpcode(intptr_t op) {
  return op == JSOP_DOTID || op == JSOP_ID || op == JSOP_LEFTID || IsNumericBinary(op) || IsIncrement(op);
}

bool TargetOk(intptr_t target, int32_t count, bool allowNone) {
  return (target >= 0 && target < count) || (allowNone && target == -1);
}

int32_t Jsc_DecodeCodeBlock(Reader* r, int32_t depth, MemHandle* out);

// Reads one instruction into ins; false on bad data or memory.
bool DecodeInstruction(Reader* r, int32_t depth, MemHandle block, int32_t count, JsInstruction* ins) {
  *ins = JsInstruction{0, 0, 0, 0};
  const int32_t start = r->pos;
  if (!r->Bytes(1)) return false;
  const int32_t op = r->data[r->pos++];
  ins->tag = op;
  int32_t a = 0, b = 0;
  switch (op) {
    case JSOP_DOUBLE:
    case JSOP_OBJECT: r->pos = start; return r->Fail();
    case JSOP_STRING: {
      int32_t length;
      if (!r->Count(1, &length)) return false;
      JsString s = Js_NewString(r->data + r->pos, length);
      if (!s) {
        r->outOfMemory = true;
        return false;
      }
      r->pos += length;
      ins->w2 = (intptr_t)s;
      return true;
    }
    case JSOP_DOTID:
    case JSOP_ID:
    case JSOP_LEFTID: {
      Atom name;
      if (!r->AtomIndex(&name, false)) return false;
      ins->w2 = (intptr_t)name;
      ins->w3 = -1;
      if (!r->I32(&a)) return false;
      ins->w1 = a & ~JSC_HINT_MASK;
      return true;
    }
    case JSOP_CATCH:
    case JSOP_VAR: {
      Atom name;
      if (!r->AtomIndex(&name, false)) return false;
      ins->w2 = (intptr_t)name;
      return true;
    }
    case JSOP_FUNCTION: {
      MemHandle nested = 0;
      int32_t result = Jsc_DecodeCodeBlock(r, depth + 1, &nested);
      if (result) return false;
      if (!Jsc_AddListWord(&BlockOf(block)->functions, (intptr_t)nested)) {
        Jsc_AddCodeRef(nested, -1);
        r->outOfMemory = true;
        return false;
      }
      ins->w2 = (intptr_t)nested;
      return true;
    }
    case JSOP_NEW:
    case JSOP_CALL:
      if (!r->I32(&a) || !r->I32(&b)) return false;
      ins->w1 = a;
      ins->w3 = b;
      return true;
    case JSOP_TRY:
    case JSOP_JMP:
    case JSOP_JT:
    case JSOP_JF:
    case JSOP_GETPROP:
      if (!r->I32(&a) || !r->I32(&b)) return false;
      ins->w1 = a;
      ins->w2 = b;
      if (op == JSOP_TRY ? !(TargetOk(a, count, true) && TargetOk(b, count, false))
                         : !(TargetOk(a, count, false) && b >= 0)) {
        r->pos = start;
        return r->Fail();
      }
      return true;
    default:
      if (OneIntegerOperand(op)) {
        if (!r->I32(&a)) return false;
        ins->w1 = a;
        const bool jump = op == JSOP_CASE || op == JSOP_AND || op == JSOP_OR || op == JSOP_COLON || op == JSOP_QUESTION;
        if (jump && !TargetOk(a, count, false)) {
          r->pos = start;
          return r->Fail();
        }
        if (HintedOpcode(op)) ins->w1 &= ~JSC_HINT_MASK;
      }
      return true;
  }
}

bool DecodeAtomList(Reader* r, JscWordList* list) {
  int32_t n;
  if (!r->Count(4, &n)) return false;
  for (int32_t i = 0; i < n; i++) {
    Atom atom;
    if (!r->AtomIndex(&atom, false)) return false;
    if (!Jsc_AddListWord(list, (intptr_t)atom)) {
      Atom_Release(atom);
      r->outOfMemory = true;
      return false;
    }
  }
  return true;
}

// 0 and the block, -8 bad data, -6 out of memory; nothing is left allocated on failure.
int32_t Jsc_DecodeCodeBlock(Reader* r, int32_t depth, MemHandle* out) {
  *out = 0;
  if (depth > JSC_MAX_NESTING || r->Left() < 12 || r->data[r->pos] != '0' || r->data[r->pos + 1] != '0') {
    r->Fail();
    return -8;
  }
  r->pos += 2;
  const uint32_t flags = r->data[r->pos++];
  const int32_t kind = r->data[r->pos++];
  JsString empty = Js_NewString("", 0);
  MemHandle block = empty ? Jsc_NewCodeBlock(&r->runtime->codeWords, empty, kind, 0) : 0;
  if (!block) {
    if (empty) Js_AddStringRef(empty, -1);
    r->outOfMemory = true;
    return -6;
  }
  // The block stays pinned while it is decoded: its lists grow inside it.
  Pinned pin(block);
  // Only the bits that describe the code come from the data; the storage and state bits are the
  // engine's own.
  BlockOf(block)->flags =
      (flags & ~(JSC_FINISHED | JSC_CONTIGUOUS | JSC_PLAIN_ACTIVATIONS | JSC_NO_ACTIVATION)) | JSC_LOADED_PRECOMPILED;
  bool ok = true;
  Atom name = nullptr;
  ok = r->AtomIndex(&name, true);
  if (ok) BlockOf(block)->name = name;
  if (ok) ok = DecodeAtomList(r, &BlockOf(block)->parameters);
  if (ok) ok = DecodeAtomList(r, &BlockOf(block)->variables);
  int32_t count = 0;
  if (ok) ok = r->Count(1, &count) && (count < JSC_MAX_INSTRUCTIONS || r->Fail());
  for (int32_t i = 0; ok && i < count; i++) {
    JsInstruction ins;
    ok = DecodeInstruction(r, depth, block, count, &ins);
    if (!ok) {
      Jsc_ReleaseOperand(&ins, 0);
      break;
    }
    if (Jsc_Emit(block, &ins) < 0) {
      Jsc_ReleaseOperand(&ins, 0);
      r->outOfMemory = true;
      ok = false;
    }
  }
  int32_t functions = 0;
  if (ok) ok = r->Count(12, &functions);
  for (int32_t i = 0; ok && i < functions; i++) {
    MemHandle nested = 0;
    if (Jsc_DecodeCodeBlock(r, depth + 1, &nested)) {
      ok = false;
    } else if (!Jsc_AddListWord(&BlockOf(block)->functions, (intptr_t)nested)) {
      Jsc_AddCodeRef(nested, -1);
      r->outOfMemory = true;
      ok = false;
    }
  }
  if (ok && !Jsc_ResolveSlots(block, r->runtime)) {
    r->outOfMemory = true;
    ok = false;
  }
  if (!ok) {
    Mem_Unlock(block);
    pin.handle = nullptr;
    Jsc_AddCodeRef(block, -1);
    return r->outOfMemory ? -6 : -8;
  }
  Jsc_CompactCode(block);
  *out = block;
  return 0;
}

}  // namespace

int32_t Jsc_LoadPrecompiled(JsContext* context, const uint8_t* data, int32_t length, int32_t, int32_t,
                            MemHandle* out) {
  *out = 0;
  Reader r = {data, length < 0 ? 0 : length, 0, -1, false, nullptr, 0, context->runtime};
  int32_t result = 0;
  if (r.length < 4) {
    r.badAt = 0;
    result = -8;
  } else if (memcmp(data, "0010", 4) != 0) {
    r.badAt = 4;
    result = -8;
  } else {
    r.pos = 4;
    uint32_t word;
    int32_t n = 0;
    if (!r.U32(&word) || word != 0) {
      r.pos = 4;
      r.Fail();
      result = -8;
    } else if (!r.Count(4, &n)) {
      result = -8;
    } else {
      r.atoms = n ? (Atom*)Mem_AllocZeroed(n * (int32_t)sizeof(Atom)) : nullptr;
      if (n && !r.atoms) result = -6;
      for (int32_t i = 0; result == 0 && i < n; i++) {
        int32_t textLength;
        if (!r.Count(1, &textLength)) {
          result = -8;
          break;
        }
        r.atoms[i] = Atom_Intern((const char*)data + r.pos, textLength, 0);
        if (!r.atoms[i]) {
          result = -6;
          break;
        }
        r.atomCount = i + 1;
        r.pos += textLength;
      }
      if (result == 0) {
        const int32_t at = r.pos;
        if (!r.U32(&word) || word != 0xFFFFFFFFu) {
          r.pos = at;
          r.Fail();
          result = -8;
        }
      }
      if (result == 0) result = Jsc_DecodeCodeBlock(&r, 0, out);
      for (int32_t i = 0; i < r.atomCount; i++) Atom_Release(r.atoms[i]);
      if (r.atoms) Mem_Free(r.atoms);
    }
  }
  if (result == -8) {
    JsString message = Js_NewStringFromCStr("bad binary");
    if (!message) {
      Js_SetErrorState(context);
      return -6;
    }
    JsSyntaxErrorInfo info = {message, r.badAt < 0 ? r.pos : r.badAt};
    Js_ThrowSyntaxError(context, &info);
    Js_AddStringRef(message, -1);
  } else if (result == -6) {
    Js_SetErrorState(context);
  }
  return result;
}
