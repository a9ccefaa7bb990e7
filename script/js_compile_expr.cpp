// The expression compiler: an operator-precedence parser over an item stack. Operands are emitted as
// they are read; operators wait on the stack until a token shows that their operands are complete.
#include <cstring>

#include "foundation/text/atom.h"
#include "script/js_class.h"
#include "script/js_compile.h"
#include "script/js_opcode.h"
#include "script/js_runtime.h"
#include "script/jsb_builtin.h"

namespace {

// An operator waiting on the item stack.
struct Item {
  intptr_t kind;
  intptr_t w1;       // markers of && || ? :, reference flag of assignments, argument count of calls
  intptr_t w2;       // saved context flags of brackets and calls
  intptr_t w3;       // calls: the callee is a reference
  intptr_t isNew;    // calls: the argument list of a new
  intptr_t fresh;    // calls: no argument read yet
};

bool IsBracket(intptr_t kind) { return kind == JSOP_LPAREN || kind == JSOP_PAREN_2 || kind == JSOP_BRACKET_2; }

int32_t Prec(intptr_t kind) { return JS_TOKEN_ATTRS[kind].precedence; }

JsInstruction Ins(intptr_t tag, intptr_t w1 = 0, intptr_t w2 = 0, intptr_t w3 = 0) {
  return JsInstruction(tag, w1, w2, w3);
}

struct Expr {
  JscParser* p;
  RecVector* v;
  RecArray items;
  bool failed = false;

  int32_t Count() const { return items.count; }
  Item Top() {
    Item it;
    Rec_ArrayGet(&items, items.count - 1, &it);
    return it;
  }
  void SetTop(const Item& it) { Rec_ArraySet(&items, items.count - 1, &it); }
  bool Push(const Item& it) {
    if (Rec_ArrayPush(&items, &it) < 0) {
      Js_SetErrorState(p->context);
      return false;
    }
    return true;
  }
  void Pop() { Rec_ArrayPop(&items); }
  bool Emit(const JsInstruction& ins) { return Jsc_EmitFolded(p, v, &ins) >= 0; }
  bool Fail(const char* message) {
    if (message) Jsc_RaiseSyntaxError(p, message);
    failed = true;
    return false;
  }
  bool RefFlag() { return Jsc_LastOpcode(v, 1) >= 0; }
  intptr_t CalleeFlag() {
    int32_t r = Jsc_LastOpcode(v, 0);
    return r == JSOP_DOT_REF || r == JSOP_LEFTID ? 1 : 0;
  }

  // Completes the operator on top of the stack and pops it.
  bool Reduce() {
    Item it = Top();
    Pop();
    switch (it.kind) {
      case JSOP_LPAREN:
      case JSOP_PAREN_2:
      case JSOP_BRACKET_2:
        return Fail("Parenthesis is not closed.");
      case JSOP_QUESTION:
        return Fail("Ternary operator ':' is missing.");
      case JSOP_AND:
      case JSOP_OR:
      case JSOP_COLON:
        Jsc_SetExpressionMarker(p, v, (int32_t)it.w1);
        return true;
      case JSOP_PRE_INC:
      case JSOP_PRE_DEC:
      case JSOP_DELETE:
      case JSOP_TYPEOF:
        return Emit(Ins(it.kind, RefFlag() ? 1 : 0));
      case JSOP_NEW:
        return Emit(Ins(JSOP_NEW, 0, 0, CalleeFlag()));
      default:
        if (JS_TOKEN_ATTRS[it.kind].flags & JS_TA_ASSIGN) {
          intptr_t flags = it.w1;
          if (it.kind != JSOP_ASSIGN && (flags & 1) && MayChangePlace((int32_t)it.w2)) {
            if (!InsertReadPlace(it)) return false;
            flags |= JSC_COMPOUND_PLACE_READ;
          }
          return Emit(Ins(it.kind, flags));
        }
        return Emit(Ins(it.kind));
    }
  }

  // Whether the code from `first` on may change the place that the instruction before it pushed: a
  // call, new, delete, an assignment, or an increment of that name or of a member (a member's place
  // is taken to be out of a plain name's reach, so u[i] -= p[++j] reads u[i] as it combines).
  // Conversions and getters that the reads and operators may run are not looked for.
  bool MayChangePlace(int32_t first) {
    JsInstruction place = {}, before = {};
    if (first > 0) Rec_VecGet(v, first - 1, &place);
    for (int32_t i = first; i < v->count; i++) {
      JsInstruction ins;
      Rec_VecGet(v, i, &ins);
      const uint16_t flags = Js_OpcodeInfo(ins.tag) ? Js_OpcodeInfo(ins.tag)->flags : 0;
      if (ins.tag == JSOP_CALL || ins.tag == JSOP_NEW || ins.tag == JSOP_ASSIGN || ins.tag == JSOP_DELETE ||
          (flags & JS_OPF_COMPOUND))
        return true;
      // An increment's place is the instruction before it.
      if ((flags & JS_OPF_INCREMENT) &&
          !(before.tag == JSOP_LEFTID && (place.tag != JSOP_LEFTID || before.w2 != place.w2)))
        return true;
      before = ins;
    }
    return false;
  }

  // Puts the compound assignment's read of its place (it.w2, the code's length when the operator
  // was read) between the place and the right side: the right side's instructions move up one, and
  // so do the positions of the markers set in them (made since the operator, it.w3).
  bool InsertReadPlace(const Item& it) {
    const int32_t at = (int32_t)it.w2;
    JsInstruction last;
    Rec_VecGet(v, v->count - 1, &last);
    if (Rec_VecPush(v, &last) < 0) {
      Js_SetErrorState(p->context);
      return Fail(nullptr);
    }
    for (int32_t i = v->count - 2; i > at; i--) {
      JsInstruction ins;
      Rec_VecGet(v, i - 1, &ins);
      Rec_VecSet(v, i, &ins);
    }
    const JsInstruction read = Ins(it.kind, 1 | JSC_COMPOUND_READ_PLACE);
    Rec_VecSet(v, at, &read);
    if (v->head > at) v->head++;
    RecArray* fixups = &((JsCodeBlock*)p->block->block)->fixups;
    for (int32_t i = (int32_t)it.w3; i < fixups->count; i++) {
      const uint32_t entry = (uint32_t)Rec_ArrayGetWord(fixups, i);
      if (entry != 0xFFFFFFFFu && (int32_t)(entry >> 24) == p->vectorId && (int32_t)(entry & 0xFFFFFF) >= at)
        Rec_ArraySetWord(fixups, i, (intptr_t)(entry + 1));
    }
    return true;
  }

  // Reduces operators that bind tighter than an incoming operator of the precedence; stops at
  // brackets, and for assignments at the conditional operator's items.
  bool ReduceFor(int32_t prec, int32_t assoc, bool assignment) {
    while (Count() > 0) {
      Item top = Top();
      if (IsBracket(top.kind)) break;
      if (assignment && (top.kind == JSOP_QUESTION || top.kind == JSOP_COLON)) break;
      const int32_t tp = Prec(top.kind);
      if (!(tp < prec || (tp == prec && assoc == 1))) break;
      if (!Reduce()) return false;
    }
    return true;
  }

  // Reduces everything down to the nearest bracket (or "?" when stopAtQuestion).
  bool ReduceToBracket(bool stopAtQuestion) {
    while (Count() > 0) {
      Item top = Top();
      if (IsBracket(top.kind)) break;
      if (stopAtQuestion && top.kind == JSOP_QUESTION) break;
      if (!Reduce()) return false;
    }
    return true;
  }

  bool ReduceAll() {
    while (Count() > 0)
      if (!Reduce()) return false;
    return true;
  }
};

void TakeToken(JscParser* p, JsToken* out) { Jsc_ConsumeToken(p, out); }

bool IsIdentifierNamed(const JsToken& t, const char* name) {
  return t.tag == JSOP_ID && Atom_EqualsBytes((Atom)t.w2, name, (int32_t)strlen(name));
}

bool EnterLiteral(JscParser* p) {
  if (p->depth >= JSC_MAX_NESTING) {
    Js_SetErrorState(p->context);
    return false;
  }
  p->depth++;
  return true;
}

// Emits the construction of an empty Array or Object through the scope's name.
bool EmitConstruct(JscParser* p, RecVector* v, const char* name) {
  Atom atom = Atom_Intern(name, (int32_t)strlen(name), 0);
  if (!atom) {
    Js_SetErrorState(p->context);
    return false;
  }
  // The instruction owns the atom from here on; a failed emit has released it.
  JsInstruction id = Ins(JSOP_LEFTID, 0, (intptr_t)atom);
  if (Jsc_EmitFolded(p, v, &id) < 0) return false;
  JsInstruction construct = Ins(JSOP_NEW, 0, 0, 1);
  return Jsc_EmitFolded(p, v, &construct) >= 0;
}

// Sets "length" of the literal under construction: its name, the count, then the initialiser.
void EmitLength(JscParser* p, RecVector* v, intptr_t length) {
  Atom atom = Atom_Intern("length", 6, 0);
  if (!atom) {
    Js_SetErrorState(p->context);
    return;
  }
  JsInstruction name = Ins(JSOP_DOTID, 0, (intptr_t)atom);
  if (Jsc_EmitFolded(p, v, &name) < 0) return;
  JsInstruction count = Ins(JSOP_INT, length);
  JsInstruction init = Ins(JSOP_INIT_PROP);
  if (Jsc_EmitFolded(p, v, &count) >= 0) Jsc_EmitFolded(p, v, &init);
}

// An array literal's elements from instruction first on, when they are n constants (each its index,
// the constant and the initialiser, up to the vector's end) that a compact store holds: their shared
// block goes to the first initialiser (w2, which owns it). False leaves the literal as it is (also
// when memory is short: the block only saves memory).
bool ShareConstantElements(RecVector* v, int32_t first, intptr_t n) {
  if (n > (1 << 24) || (intptr_t)v->count - first != 3 * n) return false;
  for (intptr_t i = 0; i < n; i++) {
    JsInstruction at, value, init;
    Rec_VecGet(v, first + 3 * (int32_t)i, &at);
    Rec_VecGet(v, first + 3 * (int32_t)i + 1, &value);
    Rec_VecGet(v, first + 3 * (int32_t)i + 2, &init);
    JsDenseSlot slot;
    // Constants are values as they stand.
    if (at.tag != JSOP_INT || at.w1 != i || init.tag != JSOP_INIT_PROP || init.w1 != 0 ||
        (uintptr_t)value.tag > (uintptr_t)JSOP_STRING || !Jsb_PackDense(Js_InstructionValue(value), &slot))
      return false;
  }
  const MemHandle block = Jsb_NewSharedDenseElements((int32_t)n);
  if (!block) return false;
  for (intptr_t i = 0; i < n; i++) {
    JsInstruction ins;
    Rec_VecGet(v, first + 3 * (int32_t)i + 1, &ins);
    const JsValue value = Js_InstructionValue(ins);
    if (!Jsb_AddSharedDenseElement(block, &value)) {
      Jsb_ReleaseSharedDenseElements(block);
      return false;
    }
  }
  JsInstruction init;
  Rec_VecGet(v, first + 2, &init);
  init.w2 = (intptr_t)block;
  Rec_VecSet(v, first + 2, &init);
  return true;
}

}  // namespace

int32_t Jsc_ParserOk(const JscParser* parser) {
  return (parser->context->flags & (JS_CTX_EXCEPTION | JS_CTX_ERROR)) == 0 &&
         parser->context->state != JS_STATE_EXCEPTION && parser->context->state != JS_STATE_ERROR;
}

void Jsc_SetExpressionMarker(JscParser* parser, RecVector* vector, int32_t marker) {
  if (vector->count > 0) {
    RecIter iter = {};
    JsInstruction* last = (JsInstruction*)Rec_VecIterAt(vector, vector->count - 1, &iter);
    if (last->tag == JSOP_DOT) last->w3 |= 2;
    if (last->tag == JSOP_ID) last->w1 |= 2;
    Rec_IterEnd(&vector->arena, &iter);
    vector->head = vector->count;
  }
  Jsc_SetMarker(parser, marker);
}

int32_t Jsc_EmitFolded(JscParser* parser, RecVector* vector, const JsInstruction* instruction) {
  const intptr_t op = instruction->tag;
  const int32_t above = vector->count - vector->head;
  const JsEnvironment* env = parser->context->environment;
  auto constantAt = [&](int32_t i, JsValue* out) {
    JsInstruction ins;
    Rec_VecGet(vector, i, &ins);
    if (!(Jsc_TokenFlags(ins.tag) & JS_TA_CONSTANT)) return false;
    *out = Js_InstructionValue(ins);
    return true;
  };
  switch (op) {
    case JSOP_VOID:
    case JSOP_NOT:
    case JSOP_POS:
    case JSOP_NEG:
    case JSOP_BITNOT: {
      JsValue a;
      if (above >= 1 && constantAt(vector->count - 1, &a)) {
        JsValue r = {JS_TAG_UNDEFINED, 0, 0, 0};
        Js_UnaryOperator(op, &a, env, &r);
        Jsc_ReleaseToken(&a);
        const JsInstruction folded = Js_ValueInstruction(r);
        Rec_VecSet(vector, vector->count - 1, &folded);
        return parser->lastOpcode = (int32_t)r.tag;
      }
      break;
    }
    case JSOP_NE: case JSOP_STRICT_NE: case JSOP_MOD: case JSOP_BITAND: case JSOP_MUL: case JSOP_COMMA:
    case JSOP_DIV: case JSOP_LT: case JSOP_LSH: case JSOP_LE: case JSOP_EQ: case JSOP_STRICT_EQ:
    case JSOP_GT: case JSOP_GE: case JSOP_RSH: case JSOP_URSH: case JSOP_BITXOR: case JSOP_BITOR:
    case JSOP_ADD: case JSOP_SUB: {
      JsValue a, b;
      if (above >= 2 && constantAt(vector->count - 2, &a) && constantAt(vector->count - 1, &b)) {
        JsValue r = {JS_TAG_UNDEFINED, 0, 0, 0};
        if (!Js_BinaryOperator(parser->context, op, &a, &b, &r)) {
          Js_SetErrorState(parser->context);
          return -1;
        }
        Jsc_ReleaseToken(&a);
        Jsc_ReleaseToken(&b);
        Rec_VecPop(vector);
        const JsInstruction folded = Js_ValueInstruction(r);
        Rec_VecSet(vector, vector->count - 1, &folded);
        return parser->lastOpcode = (int32_t)r.tag;
      }
      break;
    }
    default:
      break;
  }
  if (vector->count + 1 >= JSC_MAX_INSTRUCTIONS || Rec_VecPush(vector, instruction) < 0) {
    Jsc_ReleaseOperand(instruction, ((const JsCodeBlock*)parser->block->block)->flags);
    Js_SetErrorState(parser->context);
    return -1;
  }
  return parser->lastOpcode = (int32_t)op;
}

int32_t Jsc_ParseExpression(JscParser* parser, RecVector* vector) {
  Expr e;
  e.p = parser;
  e.v = vector;
  if (!Rec_ArrayInit(&e.items, (int32_t)sizeof(Item))) {
    Js_SetErrorState(parser->context);
    return JS_STATE_ERROR;
  }
  JscParser* p = parser;
  bool operand = true;   // an operand is expected next
  bool consumed = false;
  for (;;) {
    if (!Jsc_ParserOk(p)) {
      e.failed = true;
      break;
    }
    JsToken* t = Jsc_PeekToken(p);
    intptr_t k = t ? t->tag : -1;
    const uint32_t f = p->exprFlags;
    if (t && ((f & JSC_EXPR_END_NOW) || ((f & JSC_EXPR_COMMA_ENDS) && k == JSOP_COMMA) ||
              ((f & JSC_EXPR_IN_ENDS) && k == JSOP_IN)))
      t = nullptr, k = -1;
    if (operand) {
      JsToken token;
      if (k == JSOP_RPAREN && e.Count() > 0 && e.Top().kind == JSOP_PAREN_2 && e.Top().fresh) {
        Item call = e.Top();
        e.Pop();
        TakeToken(p, &token);
        p->exprFlags = (uint32_t)call.w2;
        if (!e.Emit(Ins(call.isNew ? JSOP_NEW : JSOP_CALL, 0, 0, call.w3))) break;
        operand = false;
        continue;
      }
      if ((k >= JSOP_NAN && k <= JSOP_STRING) || k == JSOP_OBJECT || k == JSOP_ID || k == JSOP_THIS) {
        TakeToken(p, &token);
        consumed = true;
        JsInstruction constant;
        if (!Jsc_TokenInstruction(&token, &constant)) {
          Js_SetErrorState(p->context);
          e.failed = true;
          break;
        }
        if (!e.Emit(constant)) break;
        operand = false;
        continue;
      }
      if (k == JSOP_FUNCTION) {
        consumed = true;
        MemHandle block = Jsc_ParseFunction(p, JSC_KIND_FUNCTION_EXPRESSION);
        if (!block) {
          e.failed = true;
          break;
        }
        TakeToken(p, &token);  // the closing "}"
        if (!e.Emit(Ins(JSOP_FUNCTION, 0, (intptr_t)block))) break;
        operand = false;
        continue;
      }
      if (k == JSOP_LBRACKET || k == JSOP_LBRACE) {
        consumed = true;
        const int32_t r = k == JSOP_LBRACKET ? Jsc_ParseArrayLiteral(p, vector) : Jsc_ParseObjectLiteral(p, vector);
        if (r != 0) {
          e.failed = true;
          break;
        }
        TakeToken(p, &token);
        operand = false;
        continue;
      }
      if (k == JSOP_LPAREN) {
        TakeToken(p, &token);
        consumed = true;
        if (!e.Push(Item{JSOP_LPAREN, 0, (intptr_t)p->exprFlags, 0, 0, 0})) break;
        p->exprFlags = 0;
        continue;
      }
      if (k >= 0 && (Jsc_TokenFlags(k) & JS_TA_PREFIX)) {
        TakeToken(p, &token);
        consumed = true;
        if (!e.Push(Item{k, 0, 0, 0, 0, 0})) break;
        continue;
      }
      if (e.Count() == 0 && !consumed) break;  // no expression here
      e.Fail("Expression is missing.");
      break;
    }
    // After an operand.
    if (k == JSOP_LPAREN) k = JSOP_PAREN_1;
    else if (k == JSOP_POS) k = JSOP_ADD;
    else if (k == JSOP_PRE_INC) k = JSOP_POST_INC;
    else if (k == JSOP_NEG) k = JSOP_SUB;
    else if (k == JSOP_PRE_DEC) k = JSOP_POST_DEC;
    else if (k == JSOP_LBRACKET) k = JSOP_BRACKET_1;
    if ((k == JSOP_POST_INC || k == JSOP_POST_DEC) && p->newline) k = -1;
    JsToken token;
    if (k == JSOP_POST_INC || k == JSOP_POST_DEC) {
      TakeToken(p, &token);
      if (!e.Emit(Ins(k, e.RefFlag() ? 1 : 0))) break;
      continue;
    }
    if (k == JSOP_DOT) {
      TakeToken(p, &token);
      JsToken* name = Jsc_PeekToken(p);
      if (!name || name->tag != JSOP_ID) {
        if (name) Jsc_SyntaxError(p, -1, name);
        else e.Fail("Expression is missing.");
        e.failed = true;
        break;
      }
      TakeToken(p, &token);
      if (!e.Emit(Ins(JSOP_DOTID, 0, token.w2)) || !e.Emit(Ins(JSOP_DOT))) break;
      continue;
    }
    if (k == JSOP_PAREN_1) {
      TakeToken(p, &token);
      Item call = {JSOP_PAREN_2, 0, (intptr_t)p->exprFlags, 0, 0, 1};
      if (e.Count() > 0 && e.Top().kind == JSOP_NEW) {
        e.Pop();
        call.isNew = 1;
      }
      call.w3 = e.CalleeFlag();
      if (!e.Push(call)) break;
      p->exprFlags = JSC_EXPR_ARGUMENTS;
      operand = true;
      continue;
    }
    if (k == JSOP_BRACKET_1) {
      TakeToken(p, &token);
      if (!e.Push(Item{JSOP_BRACKET_2, 0, (intptr_t)p->exprFlags, 0, 0, 0})) break;
      p->exprFlags = 0;
      operand = true;
      continue;
    }
    if (k == JSOP_RPAREN || k == JSOP_RBRACKET) {
      if (!e.ReduceToBracket(false)) break;
      if (e.Count() == 0) break;  // the caller's bracket
      Item top = e.Top();
      const intptr_t wanted = k == JSOP_RPAREN ? JSOP_LPAREN : JSOP_BRACKET_2;
      if (top.kind != wanted && !(k == JSOP_RPAREN && top.kind == JSOP_PAREN_2)) {
        e.Fail("Parenthesis is not closed.");
        break;
      }
      e.Pop();
      TakeToken(p, &token);
      p->exprFlags = (uint32_t)top.w2;
      if (top.kind == JSOP_PAREN_2) {
        if (!e.Emit(Ins(top.isNew ? JSOP_NEW : JSOP_CALL, top.w1 + 1, 0, top.w3))) break;
      } else if (top.kind == JSOP_BRACKET_2) {
        if (!e.Emit(Ins(JSOP_DOT))) break;
      }
      continue;
    }
    if (k == JSOP_COMMA && (f & JSC_EXPR_ARGUMENTS)) {
      if (!e.ReduceToBracket(false)) break;
      if (e.Count() == 0 || e.Top().kind != JSOP_PAREN_2) {
        e.Fail("Parenthesis is not closed.");
        break;
      }
      Item call = e.Top();
      call.w1++;
      call.fresh = 0;
      e.SetTop(call);
      TakeToken(p, &token);
      operand = true;
      continue;
    }
    if (k == JSOP_COLON) {
      if (!e.ReduceToBracket(true)) break;
      if (e.Count() == 0 || e.Top().kind != JSOP_QUESTION) break;  // ends the expression
      TakeToken(p, &token);
      Item question = e.Top();
      const int32_t m = Jsc_PushMarker(p->block);
      if (m < 0) {
        Js_SetErrorState(p->context);
        break;
      }
      if (!e.Emit(Ins(JSOP_COLON, m))) break;
      Jsc_SetExpressionMarker(p, vector, (int32_t)question.w1);
      e.SetTop(Item{JSOP_COLON, m, 0, 0, 0, 0});
      operand = true;
      continue;
    }
    if (k < 0 || !(Jsc_TokenFlags(k) & JS_TA_BINARY)) break;  // the expression ends here
    const bool assignment = (Jsc_TokenFlags(k) & JS_TA_ASSIGN) != 0;
    // A chain of the same "&&" or "||" shares one marker, so the equal operator below stays.
    const int32_t assoc = k == JSOP_AND || k == JSOP_OR ? -1 : JS_TOKEN_ATTRS[k].associativity;
    if (!e.ReduceFor(Prec(k), assoc, assignment)) break;
    TakeToken(p, &token);
    operand = true;
    if (assignment) {
      // The code's length and the markers made so far: where a compound assignment's read of its
      // place goes when its right side may change the place.
      if (!e.Push(Item{k, e.RefFlag() ? 1 : 0, vector->count, ((JsCodeBlock*)p->block->block)->fixups.count, 0, 0})) break;
      continue;
    }
    if (k == JSOP_AND || k == JSOP_OR) {
      if (e.Count() > 0 && e.Top().kind == k) {
        if (!e.Emit(Ins(k, e.Top().w1))) break;
        continue;
      }
    }
    if (k == JSOP_AND || k == JSOP_OR || k == JSOP_QUESTION) {
      const int32_t m = Jsc_PushMarker(p->block);
      if (m < 0) {
        Js_SetErrorState(p->context);
        break;
      }
      if (!e.Emit(Ins(k, m)) || !e.Push(Item{k, m, 0, 0, 0, 0})) break;
      continue;
    }
    if (!e.Push(Item{k, 0, 0, 0, 0, 0})) break;
  }
  if (!e.failed && Jsc_ParserOk(p)) {
    if (operand && e.Count() > 0) e.Fail("Expression is missing.");
    else e.ReduceAll();
  }
  Arena_Destroy(&e.items.arena);
  return Jsc_ParserOk(p) ? 0 : JS_STATE_EXCEPTION;
}

int32_t Jsc_ParseExpressionRequired(JscParser* parser, RecVector* vector) {
  const int32_t before = parser->queue->head;
  const int32_t r = Jsc_ParseExpression(parser, vector);
  if (r == 0 && Jsc_ParserOk(parser) && parser->queue->head == before)
    Jsc_RaiseSyntaxError(parser, "Expression is missing.");
  return Jsc_ParserOk(parser) ? 0 : JS_STATE_EXCEPTION;
}

int32_t Jsc_ParseArrayLiteral(JscParser* parser, RecVector* vector) {
  JscParser* p = parser;
  if (!EnterLiteral(p)) return JS_STATE_ERROR;
  JsToken token;
  Jsc_ConsumeToken(p, &token);
  const uint32_t saved = p->exprFlags;
  p->exprFlags = JSC_EXPR_COMMA_ENDS;
  intptr_t index = 0, elementsEnd = 0, present = 0;
  if (EmitConstruct(p, vector, "Array")) {
    const int32_t construct = vector->count - 1;
    for (;;) {
      JsToken* t = Jsc_PeekToken(p);
      if (!t) {
        Jsc_RaiseSyntaxError(p, "Parenthesis is not closed.");
        break;
      }
      if (t->tag == JSOP_RBRACKET) break;
      if (t->tag == JSOP_COMMA) {
        Jsc_ConsumeToken(p, &token);
        index++;
        continue;
      }
      JsInstruction at = Ins(JSOP_INT, index);
      if (Jsc_EmitFolded(p, vector, &at) < 0) break;
      if (Jsc_ParseExpressionRequired(p, vector) != 0 || !Jsc_ParserOk(p)) break;
      JsInstruction init = Ins(JSOP_INIT_PROP);
      if (Jsc_EmitFolded(p, vector, &init) < 0) break;
      elementsEnd = index + 1;
      present++;
      t = Jsc_PeekToken(p);
      if (t && t->tag == JSOP_COMMA) {
        Jsc_ConsumeToken(p, &token);
        index++;
        continue;
      }
      if (t && t->tag == JSOP_RBRACKET) break;
      Jsc_RaiseSyntaxError(p, "Parenthesis is not closed.");
      break;
    }
    // Elisions after the last element still count: [, , ] and [1, , ] have length 2.
    if (Jsc_ParserOk(p) && index > elementsEnd) EmitLength(p, vector, index);
    // A literal without holes tells its construction how many elements follow (operand 2 of the
    // construction, unused otherwise), so that its store is made with room for all of them; one
    // whose elements are all constants gets one shared block of them instead.
    JsInstruction made;
    if (Jsc_ParserOk(p) && present == elementsEnd && present > 0 && present <= INT32_MAX && construct >= 0 &&
        construct < vector->count) {
      Rec_VecGet(vector, construct, &made);
      if (made.tag == JSOP_NEW && made.w1 == 0 && made.w2 == 0) {
        made.w2 = present;
        Rec_VecSet(vector, construct, &made);
        if (index <= elementsEnd) ShareConstantElements(vector, construct + 1, present);
      }
    }
  }
  p->exprFlags = saved;
  p->depth--;
  return Jsc_ParserOk(p) ? 0 : JS_STATE_EXCEPTION;
}

int32_t Jsc_ParseObjectLiteral(JscParser* parser, RecVector* vector) {
  JscParser* p = parser;
  if (!EnterLiteral(p)) return JS_STATE_ERROR;
  JsToken token;
  Jsc_ConsumeToken(p, &token);
  const uint32_t saved = p->exprFlags;
  p->exprFlags = JSC_EXPR_COMMA_ENDS;
  if (EmitConstruct(p, vector, "Object")) {
    for (;;) {
      JsToken* t = Jsc_PeekToken(p);
      if (!t) {
        Jsc_RaiseSyntaxError(p, "Parenthesis is not closed.");
        break;
      }
      if (t->tag == JSOP_RBRACE) break;
      const JsToken key = *t;
      bool accessor = false;
      if (key.tag == JSOP_ID) {
        const bool getter = IsIdentifierNamed(key, "get"), setter = IsIdentifierNamed(key, "set");
        JsToken name;
        Jsc_PeekNextToken(p, &name);
        if ((getter || setter) && name.tag == JSOP_ID) {
          // get name(...) {...} compiles as the function expression function name(...) {...}.
          JsInstruction member = Ins(JSOP_DOTID, getter ? 256 : 512, (intptr_t)Atom_Retain((Atom)name.w2));
          if (Jsc_EmitFolded(p, vector, &member) < 0) break;
          Atom_Release((Atom)key.w2);
          JsToken keyword = {JSOP_FUNCTION, 0, 0, 0};
          Rec_VecSet(&p->queue->records, p->queue->head, &keyword);
          *p->current = keyword;
          accessor = true;
        } else {
          Jsc_ConsumeToken(p, &token);
          JsInstruction member = Ins(JSOP_DOTID, 0, token.w2);
          if (Jsc_EmitFolded(p, vector, &member) < 0) break;
        }
      } else if (key.tag == JSOP_STRING || (key.tag >= JSOP_NAN && key.tag <= JSOP_ZERO)) {
        Jsc_ConsumeToken(p, &token);
        const JsInstruction constant = Js_ValueInstruction(token);
        if (Jsc_EmitFolded(p, vector, &constant) < 0) break;
      } else {
        Jsc_SyntaxError(p, -1, t);
        break;
      }
      if (!accessor && !Jsc_Expect(p, JSOP_COLON)) break;
      if (Jsc_ParseExpressionRequired(p, vector) != 0 || !Jsc_ParserOk(p)) break;
      JsInstruction init = Ins(JSOP_INIT_PROP);
      if (Jsc_EmitFolded(p, vector, &init) < 0) break;
      t = Jsc_PeekToken(p);
      if (t && t->tag == JSOP_COMMA) {
        Jsc_ConsumeToken(p, &token);
        continue;
      }
      if (t && t->tag == JSOP_RBRACE) break;
      Jsc_RaiseSyntaxError(p, "Parenthesis is not closed.");
      break;
    }
  }
  p->exprFlags = saved;
  p->depth--;
  return Jsc_ParserOk(p) ? 0 : JS_STATE_EXCEPTION;
}
