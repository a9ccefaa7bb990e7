// The statement compiler and the compile entry points. Statements nest on an explicit stack of frames:
// each pass either starts a statement (simple ones are compiled whole, compound ones push a frame) or
// continues the top frame once the statement it waited for is complete.
#include "script/js_compile.h"

#include <cstring>

#include "foundation/text/atom.h"
#include "script/js_class.h"
#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_opcode.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// Frame kinds (the frame's lookahead word).
enum : int32_t {
  // Kinds reuse opcode values, so a frame's lookahead can be compared directly. The F_LIST frame
  // is the one Jsc_InitFrames pushes first; it stays at index 0, which is why the code tests top
  // == 0 to ask whether it stands directly in the script or function body.
  F_LIST = JSOP_SYM_STATEMENT_LIST,  // the statement list of a script or function body
  F_BLOCK = JSOP_LBRACE,
  F_LABEL = JSOP_SYM_LABEL,
  F_IF = JSOP_IF,
  F_WHILE = JSOP_WHILE,
  F_DO = JSOP_DO,
  F_FOR = JSOP_FOR,
  F_FORIN = JSOP_FORIN,
  F_WITH = JSOP_WITH,
  F_SWITCH = JSOP_SWITCH,
  F_TRY = JSOP_TRY,
};

// Frame states.
enum : uint32_t {
  // Apart from S_BODY, the states belong to if, try and switch frames, which go on waiting after
  // their first part. The state says which part was just finished when Continue or SwitchPass
  // looks at the frame again.
  S_BODY = 2,       // waits for its statement (or statements)
  S_ELSE = 3,       // if: the else branch
  S_CATCH = 4,      // try: the catch block
  S_FINALLY = 5,    // try: the finally block
  S_CASES = 6,      // switch: before the first clause
  S_CLAUSE = 7,     // switch: inside a clause
};

// Gives the block's address at this moment without pinning it, so fetch it again after anything
// that may allocate, as Compile does after Jsc_ParseParams.
JsCodeBlock* BlockOf(MemHandle block) { return (JsCodeBlock*)block->block; }

// Appends a word to one of the block's lists (0 parameters, 1 variables, 2 functions), the block
// pinned while the list allocates.
bool AddWord(JscParser* p, MemHandle block, int32_t which, intptr_t word) {
  // The list takes over the word's reference only on success. On failure it stays with the caller:
  // VarList releases the atom, Jsc_ParseFunction frees the nested block.
  JsCodeBlock* b = (JsCodeBlock*)Mem_Lock(block);
  JscWordList* list = which == 0 ? &b->parameters : which == 1 ? &b->variables : &b->functions;
  const int32_t ok = Jsc_AddListWord(list, word);
  Mem_Unlock(block);
  if (!ok) Js_SetErrorState(p->context);
  return ok != 0;
}

// 0 when the parse is still good, -6 when the context is in the error state, -1 for what else
// stopped it, such as a thrown syntax error. Jsc_ParseStatements adds -2 for a step that ended
// early.
int32_t StateResult(JscParser* p) {
  if (Jsc_ParserOk(p)) return 0;
  return p->context->state == JS_STATE_ERROR || (p->context->flags & JS_CTX_ERROR) ? -6 : -1;
}

JsInstruction Ins(intptr_t tag, intptr_t w1 = 0, intptr_t w2 = 0, intptr_t w3 = 0) {
  return JsInstruction(tag, w1, w2, w3);
}

// Instructions go to whatever p->vector is at the moment. Switch bodies, for updates and left
// sides of for loops are redirected simply by swapping that field, so each swap must be undone on
// the failure paths too.
bool Emit(JscParser* p, const JsInstruction& ins) { return Jsc_EmitFolded(p, &p->vector, &ins) >= 0; }

// A marker is the index of a fixup entry, not a code position. Jumps carry the marker in w1
// (JSOP_TRY in w2 as well) until Jsc_ResolveMarkers replaces it, so a jump can be emitted before
// its target is known. Negative means failure, with the error state already set.
int32_t NewMarker(JscParser* p) {
  int32_t m = Jsc_PushMarker(p->block);
  if (m < 0) Js_SetErrorState(p->context);
  return m;
}

// Returns a copy: a change to it is lost unless it is written back with SetFrame.
JscFrame FrameAt(JscFrames* frames, int32_t i) {
  JscFrame f;
  Rec_ArrayGet(&frames->frames, i, &f);
  return f;
}
void SetFrame(JscFrames* frames, int32_t i, const JscFrame& f) { Rec_ArraySet(&frames->frames, i, &f); }
int32_t Top(JscFrames* frames) { return frames->frames.count - 1; }

// The operands hold references, so each instruction is released before the pages go. Use this for
// code that is thrown away; code that was appended elsewhere gives up just its arena, since its
// operands live on in the destination.
void ReleaseVector(JscParser* p, RecVector* v) {
  const uint32_t flags = BlockOf(p->block)->flags;
  for (int32_t i = 0; i < v->count; i++) {
    JsInstruction ins;
    Rec_VecGet(v, i, &ins);
    Jsc_ReleaseOperand(&ins, flags);
  }
  Arena_Destroy(&v->arena);
  v->count = 0;
}

// Releases what the top frame holds and pops it.
void DropFrame(JscParser* p, JscFrames* frames) {
  // Serves the unwinding after an error or at the end of a parse. Frames must go from the top
  // down: each switch frame dropped puts the vector around it back into the parser, so after the
  // last one p->vector is the block's outermost code again.
  JscFrame f = FrameAt(frames, Top(frames));
  if (f.label) Atom_Release(f.label);
  if (f.ownsVector == 1) {  // a switch body: the outer vector is saved in the frame
    ReleaseVector(p, &p->vector);
    p->vector = f.saved;
    p->vectorId = f.savedId;
  } else if (f.ownsVector == 2) {  // for-update code
    ReleaseVector(p, &f.saved);
  }
  Rec_ArrayPop(&frames->frames);
}

// A statement is complete: the frame that waited for it goes on at the next pass.
void StatementDone(JscFrames* frames) {
  // List, block and switch frames take any number of statements and are not marked. The others
  // wait for exactly one: in "if (a) { b; }" the "}" pops the block frame and then marks the if
  // frame done, so the next pass enters Continue for it.
  const int32_t t = Top(frames);
  JscFrame f = FrameAt(frames, t);
  if (f.lookahead != F_LIST && f.lookahead != F_BLOCK && f.lookahead != F_SWITCH) {
    f.done = 1;
    SetFrame(frames, t, f);
  }
}

// Peeking has a side effect: line terminators before the token are taken from the queue and
// recorded in p->newline.
bool Peek(JscParser* p, intptr_t kind) {
  JsToken* t = Jsc_PeekToken(p);
  return t && t->tag == kind;
}

// Consuming clears p->newline, so a test for a line break must come after the next peek and before
// the next Drop.
void Drop(JscParser* p) {
  JsToken t;
  Jsc_ConsumeToken(p, &t);
  Jsc_ReleaseToken(&t);
}

// The kind of the token after the current one, with line terminators passed over but left in the
// queue, or -1 at the end of the source. It tells a label from an expression and a var with an
// initializer from one without.
intptr_t SecondKind(JscParser* p) {
  JsToken t;
  Jsc_PeekNextToken(p, &t);
  return t.tag;
}

// The keyword's "(" or ")": reported as an unexpected token when missing.
bool Require(JscParser* p, intptr_t kind) {
  JsToken* t = Jsc_PeekToken(p);
  if (t && t->tag == kind) {
    Drop(p);
    return true;
  }
  Jsc_SyntaxError(p, -1, t);
  return false;
}

// The ";" that ends a simple statement, or automatic insertion.
bool EndStatement(JscParser* p) {
  JsToken* t = Jsc_PeekToken(p);
  if (t && t->tag == JSOP_SEMICOLON) {
    Drop(p);
    return true;
  }
  // With insertion allowed, "a = 1 }" and "a = 1" before a line break or the end of the source are
  // complete, while "a = 1 b" on one line is refused. p->newline is current here because the peek
  // above has just passed over the line terminators.
  if (!p->semicolonsRequired && (p->newline || !t || t->tag == JSOP_RBRACE)) return true;
  Jsc_SyntaxError(p, JSOP_SEMICOLON, t);
  return false;
}

bool Expression(JscParser* p, uint32_t flags) {
  // The flags hold for this expression alone and are put back on failure too. JSC_EXPR_IN_ENDS,
  // for example, must not remain set for the statements in the loop's body.
  const uint32_t saved = p->exprFlags;
  p->exprFlags = flags;
  Jsc_ParseExpressionRequired(p, &p->vector);
  p->exprFlags = saved;
  return Jsc_ParserOk(p) != 0;
}

// Code compiled into a vector of its own, to be placed later, with the range of fixup entries it
// made (appending relocates them).
struct ApartCode {
  // The range runs from fixupFirst up to but not including fixupEnd: the count of the block's
  // fixups before and after the code was compiled. With 4 entries before and 6 after, entries 4
  // and 5 belong to this code.
  RecVector code = {};
  int32_t fixupFirst = -1;
  int32_t fixupEnd = -1;
};

// Compiles an expression into code->code; on failure the caller releases the vector.
bool ExpressionApart(JscParser* p, uint32_t flags, ApartCode* code) {
  if (!Rec_VecInit(&code->code, (int32_t)sizeof(JsInstruction))) {
    Js_SetErrorState(p->context);
    return false;
  }
  code->code.head = 0;
  // The vector is a plain struct that changes as it grows, so it is copied into the parser and
  // copied back afterwards. p->vectorId stays the same, so positions set meanwhile look like
  // positions of the outer vector until the append relocates the recorded range.
  RecVector outer = p->vector;
  code->fixupFirst = BlockOf(p->block)->fixups.count;
  p->vector = code->code;
  const bool ok = Expression(p, flags);
  code->code = p->vector;
  p->vector = outer;
  code->fixupEnd = BlockOf(p->block)->fixups.count;
  return ok;
}

// Appends code compiled apart at the current position and frees its vector.
bool AppendApart(JscParser* p, ApartCode* code) {
  // A marker set at offset 2 of the separate code must name instruction 12 when the code lands
  // after 10 existing instructions. Source and destination have the same vector id here, so the
  // fixup range is what singles out the entries to move.
  const int32_t r = Jsc_AppendCode(p->block, &p->vector, p->vectorId, &code->code, p->vectorId, code->fixupFirst,
                                   code->fixupEnd);
  Arena_Destroy(&code->code.arena);
  code->code.count = 0;
  if (r < 0) {
    Js_SetErrorState(p->context);
    return false;
  }
  return true;
}

// Break and continue markers of a loop or switch: the break marker is shared with the label frames
// directly below, the continue marker is stored into them.
bool LoopMarkers(JscParser* p, JscFrames* frames, JscFrame* f, bool continues) {
  // Must run before the statement's own frame is pushed, since it expects the label frames on top.
  // For "a: b: while (x) s;" both labels already share one break marker, which the loop takes
  // over, and both receive its continue marker.
  const int32_t t = Top(frames);
  if (t >= 0 && FrameAt(frames, t).lookahead == F_LABEL && FrameAt(frames, t).markerA >= 0)
    f->markerA = FrameAt(frames, t).markerA;
  else if ((f->markerA = NewMarker(p)) < 0)
    return false;
  // A switch has no continue marker of its own. Its labels keep markerB at -1, by which
  // BreakOrContinue refuses "continue" with such a label.
  if (!continues) return true;
  if ((f->markerB = NewMarker(p)) < 0) return false;
  for (int32_t i = t; i >= 0; i--) {
    JscFrame label = FrameAt(frames, i);
    if (label.lookahead != F_LABEL) break;
    label.markerB = f->markerB;
    SetFrame(frames, i, label);
  }
  return true;
}

bool PushStatementFrame(JscParser* p, JscFrames* frames, const JscFrame& f) {
  if (Rec_ArrayPush(&frames->frames, &f) < 0) {
    Js_SetErrorState(p->context);
    return false;
  }
  return true;
}

JscFrame NewFrame(int32_t kind, uint32_t state) {
  JscFrame f = {};
  f.state = state;
  f.lookahead = kind;
  // 0 is a valid marker, so -1 stands for none. The checks for a second default clause, for a
  // label that cannot be continued and for a shareable break marker depend on it.
  f.markerA = f.markerB = f.markerC = -1;
  f.fixupFirst = f.fixupEnd = -1;
  return f;
}

// Code whose last statement value is its result (eval code): there the statements that give no
// value leave the one before them standing.
bool LastValueIsResult(JscParser* p) { return (BlockOf(p->block)->flags & JSC_LAST_VALUE_RESULT) != 0; }

// var declarations up to the end of the list; *single receives the atom of a lone declaration without
// initializer (for-in), 0 otherwise. The variables of a function or eval code live in a variable
// table of a few chains, whose work grows with the square of their count: past JSC_MAX_VARIABLES
// declarations the code is refused at once (a script's own are the global object's properties).
bool VarList(JscParser* p, uint32_t flags, Atom* single) {
  if (single) *single = 0;
  int32_t count = 0;
  bool initialized = false;
  for (;;) {
    JsToken* t = Jsc_PeekToken(p);
    if (!t || t->tag != JSOP_ID) {
      Jsc_SyntaxError(p, -1, t);
      return false;
    }
    // The token is not consumed yet, so this atom is borrowed from it; the variable list and the
    // JSOP_VAR instruction each get a reference of their own.
    const Atom name = (Atom)t->w2;
    // The count is of declarations, not of distinct names: "var a; var a;" adds two words. A list
    // that already holds 8192 refuses the next declaration.
    if (BlockOf(p->block)->kind != JSC_KIND_SCRIPT && BlockOf(p->block)->variables.count >= JSC_MAX_VARIABLES) {
      Jsc_RaiseSyntaxError(p, "There are too many variables in the function.");
      return false;
    }
    if (!AddWord(p, p->block, 1, (intptr_t)Atom_Retain(name))) {
      Atom_Release(name);
      return false;
    }
    if (!Emit(p, Ins(JSOP_VAR, 0, (intptr_t)Atom_Retain(name)))) return false;
    count++;
    // The name is still the current token, so "var x = 1" becomes JSOP_VAR x followed by the
    // ordinary assignment expression "x = 1". The comma flag ends that expression early, so that
    // in "var a = 1, b" the b is a second declaration and not a comma operand.
    if (SecondKind(p) == JSOP_ASSIGN) {
      initialized = true;
      if (!Expression(p, flags | JSC_EXPR_COMMA_ENDS)) return false;
      if (LastValueIsResult(p) &&
          !Emit(p, Ins(JSOP_VAR, JSC_VAR_DROP_VALUE, (intptr_t)Atom_Retain(name))))
        return false;
    } else {
      // Handed out without a reference: the one in the variable list keeps the atom alive, and the
      // for-in code retains it again for its instruction.
      if (single) *single = name;
      Drop(p);
    }
    if (!Peek(p, JSOP_COMMA)) break;
    Drop(p);
  }
  // "for (var a, b in o)" and "for (var a = 1 in o)" both end here with 0, which the caller turns
  // into a syntax error at "in".
  if (single && (count != 1 || initialized)) *single = 0;
  return true;
}

bool IsLoop(int32_t kind) { return kind == F_WHILE || kind == F_DO || kind == F_FOR || kind == F_FORIN; }
// Frames whose statement opens something at run time that a jump out of it must close. Their
// number goes into the jump's w2, so a new statement of that sort has to be added here.
bool IsBlockFrame(int32_t kind) { return kind == F_WITH || kind == F_TRY || kind == F_FORIN; }

// break and continue: the target marker and the block frames the jump leaves.
bool BreakOrContinue(JscParser* p, JscFrames* frames, bool isBreak) {
  Drop(p);
  Atom label = 0;
  JsToken* t = Jsc_PeekToken(p);
  // A label counts only on the same line: "break" followed by a line break and "a" is a plain
  // break, and a starts the next statement.
  if (t && t->tag == JSOP_ID && !p->newline) {
    JsToken name;
    Jsc_ConsumeToken(p, &name);
    // The consumed token's reference is now held here and released once the frames have been
    // searched.
    label = (Atom)name.w2;
  }
  int32_t target = -1, blocks = 0;
  bool found = false, leavesLoop = true;
  const char* error = nullptr;
  if (!label) {
    for (int32_t i = Top(frames); i >= 0; i--) {
      JscFrame f = FrameAt(frames, i);
      if (IsLoop(f.lookahead) || (isBreak && f.lookahead == F_SWITCH)) {
        target = isBreak ? f.markerA : f.markerB;
        leavesLoop = IsLoop(f.lookahead);
        // A break leaves the for-in loop itself, while a continue stays in it. In "for (k in o)
        // with (w) break;" the jump closes 2 blocks; with continue in its place it closes 1.
        if (isBreak && f.lookahead == F_FORIN) blocks++;
        found = true;
        break;
      }
      if (IsBlockFrame(f.lookahead)) blocks++;
    }
    if (!found)
      error = isBreak ? "Label used in the break statement does not exist."
                      : "Label used in the continue statement does not exist.";
  } else {
    int32_t at = -1;
    for (int32_t i = Top(frames); i >= 0; i--) {
      JscFrame f = FrameAt(frames, i);
      if (f.lookahead == F_LABEL && f.label == label) {
        at = i;
        break;
      }
    }
    // markerB is set by LoopMarkers for the labels directly before a loop, so continuing the label
    // of a block or a switch is refused just like a label that encloses nothing here.
    if (at < 0 || (!isBreak && FrameAt(frames, at).markerB < 0)) {
      error = "Undefined label has been used.";
    } else {
      JscFrame l = FrameAt(frames, at);
      target = isBreak ? l.markerA : l.markerB;
      // The labelled loop itself: the first frame above the label chain.
      int32_t loop = at + 1;
      while (loop <= Top(frames) && FrameAt(frames, loop).lookahead == F_LABEL) loop++;
      // In "a: { break a; }" the frame above the label is a block, so no loop is left. In "a:
      // break a;" no frame lies above the label, which is treated like leaving a loop and gives a
      // plain jump.
      leavesLoop = loop > Top(frames) || IsLoop(FrameAt(frames, loop).lookahead);
      for (int32_t i = Top(frames); i > at; i--) {
        JscFrame f = FrameAt(frames, i);
        // Continuing the labelled loop keeps that loop's own block open; blocks nested inside it
        // are still counted.
        if (!isBreak && i == loop) continue;
        if (IsBlockFrame(f.lookahead)) blocks++;
      }
    }
    Atom_Release(label);
  }
  if (error) {
    Jsc_RaiseSyntaxError(p, error);
    return false;
  }
  // A break that ends a statement other than a loop, leaving no block, keeps the last statement
  // value where that is the result (a loop's value stays undefined).
  const bool keepsValue = isBreak && !leavesLoop && blocks == 0 && LastValueIsResult(p);
  // JSOP_COLON keeps the value on the stack but has no place for a block count, as
  // Jsc_ResolveMarkers clears its w2. That is why keepsValue requires blocks to be 0.
  if (!Emit(p, keepsValue ? Ins(JSOP_COLON, target) : Ins(JSOP_JMP, target, blocks))) return false;
  return EndStatement(p);
}

// Looks at enclosing statements only, since a label's frame is popped when its statement ends: "a:
// x; a: y;" is fine, "a: { a: x; }" is not. A nested function has its own frames and so its own
// labels.
bool DuplicateLabel(JscFrames* frames, Atom label) {
  for (int32_t i = Top(frames); i >= 0; i--) {
    JscFrame f = FrameAt(frames, i);
    if (f.lookahead == F_LABEL && f.label == label) return true;
  }
  return false;
}

// Starts a statement at the current token. false: the list ends here (or an error was raised).
bool StartStatement(JscParser* p, JscFrames* frames, bool* stop) {
  *stop = false;
  JsToken* t = Jsc_PeekToken(p);
  const int32_t top = Top(frames);
  const JscFrame parent = FrameAt(frames, top);
  if (!t) {
    // The source may end only between the statements of the outermost list; inside an open
    // statement the end is a syntax error.
    if (top == 0) *stop = true;
    else Jsc_SyntaxError(p, -1, nullptr);
    return false;
  }
  const intptr_t k = t->tag;
  JscFrame f;
  switch (k) {
    case JSOP_LBRACE:
      Drop(p);
      return PushStatementFrame(p, frames, NewFrame(F_BLOCK, S_BODY));
    case JSOP_SEMICOLON:
      Drop(p);
      StatementDone(frames);
      return true;
    case JSOP_VAR:
      Drop(p);
      if (!VarList(p, 0, nullptr) || !EndStatement(p)) return false;
      StatementDone(frames);
      return true;
    case JSOP_FUNCTION: {
      // The new block belongs to the enclosing block's function list, so nothing is released or
      // emitted here. The closing brace is left as the current token because Jsc_ParseFunction
      // reads its position.
      MemHandle fn = Jsc_ParseFunction(p, JSC_KIND_FUNCTION);
      if (!fn) return false;
      Drop(p);  // the closing "}"
      StatementDone(frames);
      return true;
    }
    case JSOP_IF:
      Drop(p);
      if (!Require(p, JSOP_LPAREN) || !Expression(p, 0) || !Require(p, JSOP_RPAREN)) return false;
      f = NewFrame(F_IF, S_BODY);
      // "if (a) b; else c;" becomes: a, JF m0, b, a jump to m1, then c at m0, with m1 after it.
      // Without an else, m0 is set right after b. Both placements happen in Continue.
      if ((f.markerA = NewMarker(p)) < 0 || !Emit(p, Ins(JSOP_JF, f.markerA))) return false;
      return PushStatementFrame(p, frames, f);
    case JSOP_WHILE:
      Drop(p);
      f = NewFrame(F_WHILE, S_BODY);
      if (!LoopMarkers(p, frames, &f, true)) return false;
      // The continue marker stands before the condition, so continue tests it again: condition, JF
      // to markerA, body, JMP to markerB, then markerA.
      Jsc_SetMarker(p, f.markerB);
      if (!Require(p, JSOP_LPAREN) || !Expression(p, 0) || !Require(p, JSOP_RPAREN)) return false;
      if (!Emit(p, Ins(JSOP_JF, f.markerA))) return false;
      return PushStatementFrame(p, frames, f);
    case JSOP_DO:
      Drop(p);
      f = NewFrame(F_DO, S_BODY);
      // Three positions are needed: markerC is the start of the body, markerB the condition that
      // continue goes to, and markerA the end. The condition comes last and jumps back to markerC
      // while true.
      if (!LoopMarkers(p, frames, &f, true) || (f.markerC = NewMarker(p)) < 0) return false;
      Jsc_SetMarker(p, f.markerC);
      return PushStatementFrame(p, frames, f);
    case JSOP_FOR: {
      Drop(p);
      if (!Require(p, JSOP_LPAREN)) return false;
      f = NewFrame(F_FOR, S_BODY);
      if (!LoopMarkers(p, frames, &f, true) || !Emit(p, Ins(JSOP_FOR))) return false;
      Jsc_SetMarker(p, f.markerB);
      bool forIn = false;
      bool memberPlace = false;
      ApartCode left;
      if (Peek(p, JSOP_VAR)) {
        Drop(p);
        Atom single = 0;
        if (!VarList(p, JSC_EXPR_IN_ENDS, &single)) return false;
        if (Peek(p, JSOP_IN)) {
          if (!single) {
            Jsc_SyntaxError(p, -1, Jsc_PeekToken(p));
            return false;
          }
          // A declaration without initializer leaves no place in the code, so the variable's place
          // is pushed here, before the object.
          if (!Emit(p, Ins(JSOP_LEFTID, 0, (intptr_t)Atom_Retain(single)))) return false;
          forIn = true;
        }
      } else if (!Peek(p, JSOP_SEMICOLON)) {
        // The left side is compiled apart: a member place of a for-in loop is evaluated anew at
        // each step, after the step's name is taken, so its code goes after the step.
        if (!ExpressionApart(p, JSC_EXPR_IN_ENDS, &left)) {
          ReleaseVector(p, &left.code);
          return false;
        }
        if (Peek(p, JSOP_IN)) {
          // Checks that the left side ends in something assignable: a name or member is accepted,
          // while "for (a + b in o)" gives a negative result and is refused.
          const int32_t place = Jsc_LastOpcode(&left.code, 1);
          if (place < 0) {
            ReleaseVector(p, &left.code);
            Jsc_RaiseSyntaxError(p, "Assignment operator appears at an invalid position.");
            return false;
          }
          forIn = true;
          memberPlace = place == JSOP_DOT_REF;
        }
        // A plain loop's initializer and a name's place belong before what follows and are
        // appended now. A member place is held back, and until it is appended each failure path
        // has to release it.
        if (!memberPlace && !AppendApart(p, &left)) return false;
      }
      if (forIn) {
        Drop(p);
        const bool ok = Expression(p, 0) && Require(p, JSOP_RPAREN) &&
                        Emit(p, Ins(JSOP_FORIN, memberPlace ? (intptr_t)JSC_FORIN_PLACE_PER_STEP : 0));
        if (!ok) {
          if (memberPlace) ReleaseVector(p, &left.code);
          return false;
        }
        // Moves the continue marker from after JSOP_FOR to the step, so that continue and the end
        // of the body fetch the next name without evaluating the object again.
        Jsc_SetMarker(p, f.markerB);
        // For "for (o.x in p) s;" the code is: FOR, p, FORIN, then at markerB GETPROP, the place
        // o.x, FORIN with the push flag, ASSIGN, s, JMP to markerB, with markerA after it. GETPROP
        // carries markerA as its way out of the loop.
        if (!Emit(p, Ins(JSOP_GETPROP, f.markerA, 1))) {
          if (memberPlace) ReleaseVector(p, &left.code);
          return false;
        }
        // A member place: the place, the step's name, and its assignment open each step.
        if (memberPlace && (!AppendApart(p, &left) || !Emit(p, Ins(JSOP_FORIN, JSC_FORIN_PUSH_NAME)) ||
                            !Emit(p, Ins(JSOP_ASSIGN, 1))))
          return false;
        // The frame began as F_FOR because the kind of loop was unknown. With the kind changed,
        // Continue closes it as a for-in loop and BreakOrContinue counts its block.
        f.lookahead = F_FORIN;
        return PushStatementFrame(p, frames, f);
      }
      if (!Require(p, JSOP_SEMICOLON)) return false;
      if ((f.markerC = NewMarker(p)) < 0) return false;
      // Provisional: once the body is compiled, Continue moves markerB to the update code. Jumps
      // made in the body carry the marker's number and so follow it. The finished order is
      // initializer, condition at markerC, body, update at markerB, JMP to markerC, markerA.
      Jsc_SetMarker(p, f.markerB);
      Jsc_SetMarker(p, f.markerC);
      // An absent condition emits no JF, so "for (;;)" is left only by a jump or by an exception.
      if (!Peek(p, JSOP_SEMICOLON)) {
        if (!Expression(p, 0) || !Emit(p, Ins(JSOP_JF, f.markerA))) return false;
      }
      if (!Require(p, JSOP_SEMICOLON)) return false;
      if (!Peek(p, JSOP_RPAREN)) {
        // The update goes into a vector of its own, appended after the body.
        ApartCode update;
        const bool ok = ExpressionApart(p, 0, &update);
        // The range ends before the body is compiled, so markers the body makes later are not
        // shifted when the update is appended after it.
        f.fixupFirst = update.fixupFirst;
        f.fixupEnd = update.fixupEnd;
        f.saved = update.code;
        f.savedId = p->vectorId;
        f.ownsVector = 2;
        if (!ok) {
          ReleaseVector(p, &update.code);
          return false;
        }
      }
      if (!Require(p, JSOP_RPAREN)) {
        // The frame is not on the stack yet, so DropFrame cannot release the update code and this
        // path must.
        if (f.ownsVector) ReleaseVector(p, &f.saved);
        return false;
      }
      if (!PushStatementFrame(p, frames, f)) {
        if (f.ownsVector) ReleaseVector(p, &f.saved);
        return false;
      }
      return true;
    }
    case JSOP_WITH:
      Drop(p);
      if (!Require(p, JSOP_LPAREN) || !Expression(p, 0) || !Require(p, JSOP_RPAREN) || !Emit(p, Ins(JSOP_WITH)))
        return false;
      BlockOf(p->block)->flags |= JSC_HAS_WITH;
      return PushStatementFrame(p, frames, NewFrame(F_WITH, S_BODY));
    case JSOP_SWITCH: {
      Drop(p);
      if (!Require(p, JSOP_LPAREN) || !Expression(p, 0) || !Require(p, JSOP_RPAREN) || !Require(p, JSOP_LBRACE))
        return false;
      f = NewFrame(F_SWITCH, S_CASES);
      if (!LoopMarkers(p, frames, &f, false)) return false;
      // A fixup entry keeps the vector's number in its top 8 bits, which allows ids 0 to 255. Each
      // switch nested in another's body takes the next id, so deeper nesting is refused here.
      if (p->vectorId + 1 >= 256) {
        Js_SetErrorState(p->context);
        return false;
      }
      RecVector body = {};
      if (!Rec_VecInit(&body, (int32_t)sizeof(JsInstruction))) {
        Js_SetErrorState(p->context);
        return false;
      }
      body.head = 0;
      f.saved = p->vector;
      f.savedId = p->vectorId;
      f.ownsVector = 1;
      // Entries from here on may lie in the switch body. Case expressions add entries of the outer
      // vector to the same range, and the vector id in each entry tells the two apart.
      f.fixupFirst = BlockOf(p->block)->fixups.count;
      // Pushed before the vectors are swapped: if the push fails, p->vector is still the outer one
      // and just the empty body has to go. After it, DropFrame can undo the swap.
      if (!PushStatementFrame(p, frames, f)) {
        Arena_Destroy(&body.arena);
        return false;
      }
      p->vector = body;
      p->vectorId++;
      return true;
    }
    case JSOP_TRY: {
      Drop(p);
      if (!Require(p, JSOP_LBRACE)) return false;
      f = NewFrame(F_TRY, S_BODY);
      // markerA is for the catch part, markerB for the finally part or, where there is none, the
      // end.
      if ((f.markerA = NewMarker(p)) < 0 || (f.markerB = NewMarker(p)) < 0) return false;
      if (!Emit(p, Ins(JSOP_TRY, f.markerA, f.markerB))) return false;
      // The try frame lies under the block frame of its body. When that block closes,
      // StatementDone marks the try frame, and Continue looks for catch or finally.
      return PushStatementFrame(p, frames, f) && PushStatementFrame(p, frames, NewFrame(F_BLOCK, S_BODY));
    }
    case JSOP_BREAK:
    case JSOP_CONTINUE:
      if (!BreakOrContinue(p, frames, k == JSOP_BREAK)) return false;
      StatementDone(frames);
      return true;
    case JSOP_RETURN: {
      Drop(p);
      JsToken* next = Jsc_PeekToken(p);
      if ((BlockOf(p->block)->flags & JSC_NO_RETURN) && !(next && next->tag == JSOP_SEMICOLON)) {
        Jsc_RaiseSyntaxError(p, "There is an invalid return statement.");
        return false;
      }
      if (next && next->tag == JSOP_SEMICOLON) {
        // A function's bare return gives undefined (the script's own is refused when it runs).
        const bool script = (BlockOf(p->block)->flags & JSC_NO_RETURN) != 0;
        if ((!script && !Emit(p, Ins(JSOP_UNDEFINED))) || !Emit(p, Ins(JSOP_RETURN))) return false;
        Drop(p);
      } else if (!p->semicolonsRequired && (p->newline || !next || next->tag == JSOP_RBRACE)) {
        // "return" before a line break is complete and gives undefined; an expression on the next
        // line is a statement of its own.
        if (!Emit(p, Ins(JSOP_UNDEFINED)) || !Emit(p, Ins(JSOP_RETURN))) return false;
      } else {
        if (!Expression(p, 0) || !Emit(p, Ins(JSOP_RETURN)) || !EndStatement(p)) return false;
      }
      StatementDone(frames);
      return true;
    }
    case JSOP_THROW: {
      Drop(p);
      // The thrown expression must start on the same line.
      JsToken* next = Jsc_PeekToken(p);
      if (!next || p->newline) {
        Jsc_SyntaxError(p, -1, next);
        return false;
      }
      if (!Expression(p, 0) || !Emit(p, Ins(JSOP_THROW)) || !EndStatement(p)) return false;
      StatementDone(frames);
      return true;
    }
    case JSOP_RBRACE:
      // Only a block frame directly on top takes the brace. In "{ if (a) }" the if still waits for
      // its statement, so the brace is a syntax error. A block frame holds neither label nor
      // vector, so a plain pop is enough.
      if (parent.lookahead == F_BLOCK) {
        Drop(p);
        Rec_ArrayPop(&frames->frames);
        StatementDone(frames);
        return true;
      }
      // The brace stays in the queue. For a function body it is the one Jsc_ParseFunction expects
      // next; in a script Jsc_FinishParse reports it.
      if (top == 0) {
        *stop = true;
        return false;
      }
      Jsc_SyntaxError(p, -1, t);
      return false;
    default:
      break;
  }
  // Needs the token after the name, since "a" alone might equally begin an expression such as "a =
  // 1".
  if (k == JSOP_ID && SecondKind(p) == JSOP_COLON) {
    JsToken name;
    Jsc_ConsumeToken(p, &name);
    Drop(p);
    if (DuplicateLabel(frames, (Atom)name.w2)) {
      Atom_Release((Atom)name.w2);
      Jsc_RaiseSyntaxError(p, "Label name is duplicated.");
      return false;
    }
    f = NewFrame(F_LABEL, S_BODY);
    // The consumed name's reference moves into the frame, which releases it in Continue or in
    // DropFrame; before the push succeeds, it is released here.
    f.label = (Atom)name.w2;
    // In "a: b: s" both labels end at the same point and share one break marker.
    if (parent.lookahead == F_LABEL && parent.markerA >= 0) f.markerA = parent.markerA;
    else if ((f.markerA = NewMarker(p)) < 0) {
      Atom_Release(f.label);
      return false;
    }
    if (!PushStatementFrame(p, frames, f)) {
      Atom_Release(f.label);
      return false;
    }
    return true;
  }
  const uint32_t flags = Jsc_TokenFlags(k);
  // The token cannot begin an expression. In the outermost list that merely ends the list, and the
  // token is left for the caller to judge; inside a nested statement it is an error at once.
  if (!(flags & (JS_TA_OPERAND | JS_TA_PREFIX | JS_TA_OPEN)) || (flags & JS_TA_STATEMENT)) {
    if (top == 0) {
      *stop = true;
      return false;
    }
    Jsc_SyntaxError(p, -1, t);
    return false;
  }
  if (!Expression(p, 0) || !EndStatement(p)) return false;
  StatementDone(frames);
  return true;
}

// Continues the top frame once its statement is complete.
bool Continue(JscParser* p, JscFrames* frames) {
  const int32_t top = Top(frames);
  JscFrame f = FrameAt(frames, top);
  // Cleared first, because an if or try frame may stay on the stack to wait for another part; left
  // set, the frame would be continued again before that part was compiled.
  f.done = 0;
  SetFrame(frames, top, f);
  // Completing a statement may complete the one around it. In "if (a) if (b) c;" the inner if is
  // popped and marks the outer one, which the next pass finishes.
  auto finish = [&]() {
    Rec_ArrayPop(&frames->frames);
    StatementDone(frames);
    return true;
  };
  switch (f.lookahead) {
    case F_IF:
      // The innermost open if is the top frame when "else" appears, so it takes the else part.
      if (f.state == S_BODY && Peek(p, JSOP_ELSE)) {
        Drop(p);
        // Past the else part; where the last value is the result, the then part's value goes along
        // (a jump over an expression's part keeps the stack).
        const int32_t m = NewMarker(p);
        if (m < 0 || !Emit(p, Ins(LastValueIsResult(p) ? JSOP_COLON : JSOP_JMP, m))) return false;
        // A false condition lands here, after the jump that ends the then part. From now on
        // markerA is the new marker, which the shared code below places after the else part.
        Jsc_SetMarker(p, f.markerA);
        f.markerA = m;
        f.state = S_ELSE;
        SetFrame(frames, top, f);
        return true;
      }
      Jsc_SetMarker(p, f.markerA);
      return finish();
    case F_WHILE:
      if (!Emit(p, Ins(JSOP_JMP, f.markerB))) return false;
      Jsc_SetMarker(p, f.markerA);
      return finish();
    case F_DO: {
      if (!Require(p, JSOP_WHILE) || !Require(p, JSOP_LPAREN)) return false;
      Jsc_SetMarker(p, f.markerB);
      if (!Expression(p, 0) || !Require(p, JSOP_RPAREN) || !Emit(p, Ins(JSOP_JT, f.markerC))) return false;
      Jsc_SetMarker(p, f.markerA);
      // The semicolon after do-while is optional, even on the same line and where semicolons are
      // otherwise required.
      if (Peek(p, JSOP_SEMICOLON)) Drop(p);
      return finish();
    }
    case F_FOR: {
      Jsc_SetMarker(p, f.markerB);
      if (f.ownsVector == 2) {
        RecVector update = f.saved;
        // Written back before the append, so that the frame no longer owns the update code and
        // DropFrame does not release it a second time if something fails.
        f.ownsVector = 0;
        SetFrame(frames, top, f);
        const int32_t r = Jsc_AppendCode(p->block, &p->vector, p->vectorId, &update, f.savedId, f.fixupFirst,
                                         f.fixupEnd);
        Arena_Destroy(&update.arena);
        if (r < 0) {
          Js_SetErrorState(p->context);
          return false;
        }
      }
      if (!Emit(p, Ins(JSOP_JMP, f.markerC))) return false;
      Jsc_SetMarker(p, f.markerA);
      return finish();
    }
    case F_FORIN:
      if (!Emit(p, Ins(JSOP_JMP, f.markerB))) return false;
      Jsc_SetMarker(p, f.markerA);
      return finish();
    case F_WITH:
      if (!Emit(p, Ins(JSOP_POP_WITH))) return false;
      return finish();
    case F_LABEL:
      // finish pops without DropFrame, so the label's reference must go here. Clearing the field
      // in the stored frame keeps a later unwinding from releasing it again.
      Atom_Release(f.label);
      f.label = 0;
      SetFrame(frames, top, f);
      Jsc_SetMarker(p, f.markerA);
      return finish();
    case F_TRY: {
      if (f.state == S_BODY) {
        if (Peek(p, JSOP_CATCH)) {
          Drop(p);
          if (!Require(p, JSOP_LPAREN)) return false;
          JsToken* name = Jsc_PeekToken(p);
          if (!name || name->tag != JSOP_ID) {
            Jsc_SyntaxError(p, -1, name);
            return false;
          }
          JsToken id;
          Jsc_ConsumeToken(p, &id);
          if (!Require(p, JSOP_RPAREN) || !Require(p, JSOP_LBRACE)) {
            Atom_Release((Atom)id.w2);
            return false;
          }
          Jsc_SetMarker(p, f.markerA);
          // The exception name's reference passes from the token to this instruction. With all
          // three parts the code reads: TRY, body, CATCH at markerA, its block, FINALLY at
          // markerB, its block, POP_FINALLY.
          if (!Emit(p, Ins(JSOP_CATCH, 0, id.w2))) return false;
          BlockOf(p->block)->flags |= JSC_HAS_CATCH;
          f.state = S_CATCH;
          SetFrame(frames, top, f);
          return PushStatementFrame(p, frames, NewFrame(F_BLOCK, S_BODY));
        }
        // A try block followed by neither part is a syntax error, reported at the token found
        // there.
        if (!Peek(p, JSOP_FINALLY)) {
          Jsc_SyntaxError(p, -1, Jsc_PeekToken(p));
          return false;
        }
      }
      // Reached after the body or after the catch block, so finally can follow either; the state
      // test stops a second finally from being taken as part of the same statement.
      if (f.state != S_FINALLY && Peek(p, JSOP_FINALLY)) {
        Drop(p);
        if (!Require(p, JSOP_LBRACE)) return false;
        Jsc_SetMarker(p, f.markerB);
        if (!Emit(p, Ins(JSOP_FINALLY))) return false;
        f.state = S_FINALLY;
        SetFrame(frames, top, f);
        return PushStatementFrame(p, frames, NewFrame(F_BLOCK, S_BODY));
      }
      // Without a finally part, markerB still needs a position and stands at the closing
      // POP_FINALLY. Where there was a finally part, it was placed at JSOP_FINALLY and must not be
      // moved.
      if (f.state == S_CATCH) Jsc_SetMarker(p, f.markerB);
      if (!Emit(p, Ins(JSOP_POP_FINALLY))) return false;
      return finish();
    }
    default:
      return true;
  }
}

// One pass inside a switch body: a clause label, the closing "}", or a statement of a clause.
bool SwitchPass(JscParser* p, JscFrames* frames, bool* handled) {
  *handled = true;
  const int32_t top = Top(frames);
  JscFrame f = FrameAt(frames, top);
  JsToken* t = Jsc_PeekToken(p);
  const intptr_t k = t ? t->tag : -1;
  // Tests and clause code are interleaved in the source but separate in the result. For "switch
  // (v) { case 1: a; case 2: b; }" the outer vector gets v, 1, CASE m1, 2, CASE m2 and a final
  // JMP, the body vector a and b; the body is appended last, so a falls through into b.
  if (k == JSOP_CASE) {
    Drop(p);
    // The case expression and its test go into the outer vector.
    RecVector body = p->vector;
    const int32_t bodyId = p->vectorId;
    p->vector = f.saved;
    p->vectorId = f.savedId;
    bool ok = Expression(p, 0);
    int32_t m = -1;
    if (ok) ok = Jsc_Expect(p, JSOP_COLON) && (m = NewMarker(p)) >= 0 && Emit(p, Ins(JSOP_CASE, m));
    // Both vectors may have changed, so they are put back even on failure: DropFrame relies on the
    // frame holding the outer one and the parser the body.
    f.saved = p->vector;
    p->vector = body;
    p->vectorId = bodyId;
    // Set after the swap back, so the marker names a position in the body vector, where the
    // clause's statements begin.
    if (ok) Jsc_SetMarker(p, m);
    f.state = S_CLAUSE;
    SetFrame(frames, top, f);
    return ok;
  }
  if (k == JSOP_DEFAULT) {
    // A markerC already present means an earlier default clause.
    if (f.markerC >= 0) {
      Jsc_SyntaxError(p, -1, t);
      return false;
    }
    Drop(p);
    if (!Jsc_Expect(p, JSOP_COLON) || (f.markerC = NewMarker(p)) < 0) return false;
    Jsc_SetMarker(p, f.markerC);
    f.state = S_CLAUSE;
    SetFrame(frames, top, f);
    return true;
  }
  if (k == JSOP_RBRACE) {
    Drop(p);
    RecVector body = p->vector;
    const int32_t bodyId = p->vectorId;
    p->vector = f.saved;
    p->vectorId = f.savedId;
    f.ownsVector = 0;
    SetFrame(frames, top, f);
    // Comes after all the tests, so a default clause is chosen only when no case matches, wherever
    // it stands in the source. Without one the jump goes to the end of the switch.
    bool ok = Emit(p, Ins(JSOP_JMP, f.markerC >= 0 ? f.markerC : f.markerA));
    if (ok) {
      // Covers the markers made since the switch began, including those of nested statements. The
      // append turns their positions in the body vector into positions in the outer one.
      const int32_t endFixup = BlockOf(p->block)->fixups.count;
      ok = Jsc_AppendCode(p->block, &p->vector, p->vectorId, &body, bodyId, f.fixupFirst, endFixup) >= 0;
      if (!ok) Js_SetErrorState(p->context);
    } else {
      ReleaseVector(p, &body);
    }
    Arena_Destroy(&body.arena);
    if (!ok) return false;
    // Placed after the body has been appended, in the outer vector, so break lands behind all the
    // clauses.
    Jsc_SetMarker(p, f.markerA);
    Rec_ArrayPop(&frames->frames);
    StatementDone(frames);
    return true;
  }
  // Before the first clause only "case", "default" or the closing brace may come.
  if (f.state == S_CASES) {
    Jsc_SyntaxError(p, -1, t);
    return false;
  }
  *handled = false;
  return true;
}

void SetFixup(JscParser* p, int32_t marker, uint32_t value) {
  // A negative marker is ignored, so an optional marker can be passed without a check.
  if (marker < 0) return;
  Rec_ArraySetWord(&BlockOf(p->block)->fixups, marker, (intptr_t)value);
}

// Appends text to a message buffer of the given capacity.
void Append(char* buffer, int32_t* n, int32_t capacity, const char* text, int32_t length) {
  // Text beyond the capacity is cut off. *n never passes the capacity, so a buffer one byte longer
  // has room for the final zero.
  if (length > capacity - *n) length = capacity - *n;
  if (length > 0) memcpy(buffer + *n, text, (size_t)length);
  *n += length > 0 ? length : 0;
}

}  // namespace

// ---- Tokens ----

JsToken* Jsc_PeekToken(JscParser* parser) {
  while (Jsc_FillTokens(parser->queue, 1)) {
    // The result points at parser->token, which the next peek overwrites, so copy what is needed
    // beyond that.
    Jsc_PeekToken(parser->queue, 0, &parser->token);
    if (parser->token.tag != JSOP_LINE_TERMINATOR) {
      parser->current = &parser->token;
      return parser->current;
    }
    JsToken lt;
    Jsc_TakeToken(parser->queue, &lt);
    // The flag lasts until the next consume. Where semicolons are required it stays 0, so line
    // breaks end no statement there.
    if (!parser->semicolonsRequired) parser->newline = 1;
  }
  // The end of the source counts as a line break, which completes a last statement without a
  // semicolon.
  if (!parser->semicolonsRequired) parser->newline = 1;
  parser->current = nullptr;
  return nullptr;
}

int32_t Jsc_PeekNextToken(JscParser* parser, JsToken* out) {
  // Index 0 is taken to be the current token, so peek first to clear the line terminators before
  // it. This leaves p->newline alone.
  for (int32_t i = 1; Jsc_FillTokens(parser->queue, i + 1); i++) {
    Jsc_PeekToken(parser->queue, i, out);
    if (out->tag != JSOP_LINE_TERMINATOR) return 1;
  }
  *out = JsToken{-1, 0, 0, 0};
  return 0;
}

void Jsc_ConsumeToken(JscParser* parser, JsToken* out) {
  // Takes the queue's first token as it is, line terminators included, so a peek has to come
  // first. The caller gets the token's reference; an empty queue gives the tag -1.
  if (!Jsc_FillTokens(parser->queue, 1) || !Jsc_TakeToken(parser->queue, out)) *out = JsToken{-1, 0, 0, 0};
  parser->newline = 0;
  parser->current = nullptr;
}

int32_t Jsc_Expect(JscParser* parser, intptr_t kind) {
  JsToken* t = Jsc_PeekToken(parser);
  if (t && t->tag == kind) {
    Drop(parser);
    return 1;
  }
  Jsc_SyntaxError(parser, kind, t);
  return 0;
}

// ---- Syntax errors ----

void Jsc_RaiseSyntaxError(JscParser* parser, const char* message) {
  // The first error stands: once the parse has failed, later reports on the way out are dropped.
  if (!Jsc_ParserOk(parser)) return;
  JsString text = Js_NewStringFromCStr(message);
  if (!text) {
    Js_SetErrorState(parser->context);
    return;
  }
  JsSyntaxErrorInfo info = {text, parser->line};
  Js_ThrowSyntaxError(parser->context, &info);
  Js_AddStringRef(text, -1);
  // If throwing left the context looking good, the error state is forced, so a refused source
  // cannot pass as compiled.
  if (Jsc_ParserOk(parser)) Js_SetErrorState(parser->context);
}

void Jsc_SyntaxError(JscParser* parser, intptr_t expected, const JsToken* token) {
  enum { CAPACITY = 512 };
  char buffer[CAPACITY + 1];
  int32_t n = 0;
  // With expected at -1 the message speaks only of the token found. Jsc_Expect passes the kind it
  // wanted, so its message names that too.
  if (expected >= JS_LEX_PUNCT_FIRST && expected <= 100) {
    int32_t length = 0;
    const char* name = Js_OpcodeName(expected, &length);
    Append(buffer, &n, CAPACITY, name, length);
    Append(buffer, &n, CAPACITY, " is missing.", 12);
  } else if (expected == JSOP_ID) {
    Append(buffer, &n, CAPACITY, "Identifier is missing. ", 23);
  }
  if (token) {
    const bool identifier = token->tag == JSOP_DOTID || token->tag == JSOP_ID || token->tag == JSOP_LEFTID;
    const char* lead = identifier ? "This is an unexpected identifier. " : "This is an unexpected symbol. ";
    Append(buffer, &n, CAPACITY, lead, (int32_t)strlen(lead));
    // The first call, without a buffer, measures and the second writes. When memory is short the
    // message just lacks the token's text.
    const int32_t length = Js_FormatTokenText(nullptr, token);
    if (length > 0) {
      char* text = (char*)Mem_Alloc(length + 1);
      if (text) {
        const int32_t written = Js_FormatTokenText(text, token);
        Append(buffer, &n, CAPACITY, text, written);
        Mem_Free(text);
      }
    }
  } else {
    Append(buffer, &n, CAPACITY, "Source code is incomplete.", 26);
  }
  buffer[n] = 0;
  Jsc_RaiseSyntaxError(parser, buffer);
}

// ---- Markers ----

void Jsc_SetMarker(JscParser* parser, int32_t marker) {
  parser->vector.head = parser->vector.count;
  // The marker means the next instruction to be appended. The entry packs the vector id above a
  // 24-bit position: id 1 at count 5 gives 0x01000005. Setting a marker again replaces its
  // position, which the for loops use.
  SetFixup(parser, marker, ((uint32_t)parser->vectorId << 24) | (uint32_t)parser->vector.count);
}

// Run once, after all separate vectors have been appended: it keeps only the low 24 bits and so
// takes each position as one in the block's code. It then empties the fixups, so a second run
// would turn the resolved targets into -1.
void Jsc_ResolveMarkers(JscParser* parser) {
  JsCodeBlock* b = BlockOf(parser->block);
  RecArray* fixups = &b->fixups;
  auto resolve = [&](intptr_t marker) -> intptr_t {
    if (marker < 0 || marker >= fixups->count) return -1;
    const intptr_t entry = Rec_ArrayGetWord(fixups, (int32_t)marker);
    if (entry < 0 || (uint32_t)entry == 0xFFFFFFFFu) return -1;
    return (intptr_t)((uint32_t)entry & 0xFFFFFFu);
  };
  for (int32_t i = 0; i < b->code.count; i++) {
    RecIter iter = {};
    JsInstruction* ins = (JsInstruction*)Rec_VecIterAt(&b->code, i, &iter);
    switch (ins->tag) {
      case JSOP_CASE:
      case JSOP_JMP:
      case JSOP_JT:
      case JSOP_JF:
      case JSOP_GETPROP:
        ins->w1 = resolve(ins->w1);
        break;
      case JSOP_AND:
      case JSOP_COLON:
      case JSOP_QUESTION:
      case JSOP_OR:
        ins->w1 = resolve(ins->w1);
        ins->w2 = 0;
        break;
      case JSOP_TRY:
        ins->w1 = resolve(ins->w1);
        ins->w2 = resolve(ins->w2);
        break;
      default:
        break;
    }
    Rec_IterEnd(&b->code.arena, &iter);
  }
  Arena_FreeAllPages(&fixups->arena);
  fixups->count = 0;
}

// ---- Parser and frames ----

void Jsc_InitParser(JscParser* parser, JsContext* context, MemHandle block, JsTokenQueue* queue) {
  *parser = JscParser{};
  parser->block = block;
  // The parser works on its own copy of the vector. The block's copy is out of date until
  // Jsc_ParseStatements or Jsc_AbandonParse writes it back.
  parser->vector = BlockOf(block)->code;
  parser->vector.head = 0;
  parser->vectorId = 0;
  parser->queue = queue;
  parser->line = -1;
  parser->runtime = context->runtime;
  parser->context = context;
  parser->lastOpcode = -1;
  parser->semicolonsRequired =
      context->environment && (context->environment->flags & JSC_ENV_SEMICOLONS_REQUIRED) ? 1 : 0;
}

int32_t Jsc_InitFrames(JscParser* parser, JscFrame* frameTemplate, JscFrames* frames) {
  frames->ready = 0;
  if (!Rec_ArrayInit(&frames->frames, (int32_t)sizeof(JscFrame))) {
    Js_SetErrorState(parser->context);
    return 0;
  }
  // Set before the push, so that Jsc_FreeFrames also destroys the array when pushing the base
  // frame fails.
  frames->ready = 1;
  *frameTemplate = NewFrame(F_LIST, S_BODY);
  if (Rec_ArrayPush(&frames->frames, frameTemplate) < 0) {
    Js_SetErrorState(parser->context);
    return 0;
  }
  parser->newline = 0;
  return 1;
}

void Jsc_FreeFrames(JscParser* parser, JscFrames* frames) {
  // Makes the call harmless after an Jsc_InitFrames that could not make the array, and on a second
  // call.
  if (!frames->ready) return;
  while (frames->frames.count > 0) DropFrame(parser, frames);
  Arena_Destroy(&frames->frames.arena);
  frames->ready = 0;
}

void Jsc_AbandonParse(JscParser* parser, JscFrames* frames) {
  if (frames->ready)
    while (frames->frames.count > 1) DropFrame(parser, frames);
  JsCodeBlock* b = BlockOf(parser->block);
  // Dropping the frames has put the outermost vector back into the parser; storing it gives the
  // emitted instructions back to the block.
  b->code = parser->vector;
  b->code.head = 0;
  b->count = parser->vector.count;
}

int32_t Jsc_FindFrame(JscFrames* frames, int32_t start, int32_t kind) {
  // A negative start counts from the end: with 4 frames, -1 begins at index 3, the top. The search
  // goes downwards, and a start past the top begins at the top.
  int32_t i = start < 0 ? frames->frames.count + start : start;
  if (i >= frames->frames.count) i = frames->frames.count - 1;
  for (; i >= 0; i--)
    if (FrameAt(frames, i).lookahead == kind) return i;
  return -1;
}

int32_t Jsc_ParseStatements(JscParser* parser, JsTokenQueue* queue, JscFrame* frameTemplate, JscFrames* frames,
                            int32_t whole) {
  JscParser* p = parser;
  (void)frameTemplate;
  // The budget is measured in queue positions passed since this call began, so each call of a
  // stepped compilation gets a full one.
  const int32_t startHead = queue->head;
  const int32_t step = p->runtime->compilerStep;
  for (;;) {
    if (!Jsc_ParserOk(p)) break;
    const int32_t top = Top(frames);
    JscFrame f = FrameAt(frames, top);
    bool ok = true, stop = false;
    // A finished inner statement is dealt with before any new token starts another, so an else,
    // catch or while reaches the frame it belongs to.
    if (f.done) {
      ok = Continue(p, frames);
    } else if (f.lookahead == F_SWITCH) {
      bool handled = false;
      ok = SwitchPass(p, frames, &handled);
      if (ok && !handled) ok = StartStatement(p, frames, &stop);
    } else {
      ok = StartStatement(p, frames, &stop);
    }
    if (stop) break;
    if (!ok && Jsc_ParserOk(p)) Js_SetErrorState(p->context);
    if (!ok) break;
    // Checked between passes, so a long expression or a whole nested function may overshoot the
    // step. After -2 the open statements remain in frames and the vector in the parser; call again
    // with the same ones to go on.
    if (!whole && queue->head - startHead >= step) return -2;
  }
  if (Jsc_ParserOk(p)) Emit(p, Ins(JSOP_END));
  // Release what the frames still hold; the base frame stays for Jsc_FreeFrames.
  while (frames->frames.count > 1) DropFrame(p, frames);
  JsCodeBlock* b = BlockOf(p->block);
  // Done on failure too, so the block owns what was emitted and releases it when it is freed.
  b->code = p->vector;
  b->code.head = 0;
  b->count = p->vector.count;
  if (Jsc_ParserOk(p)) {
    // The order matters: the block's fixups are resolved while the code is still paged, and
    // compaction follows once the instructions have their final operands. Nested functions went
    // through this in their own calls, so the tree is finished at depth 0, when everything inside
    // is complete.
    Jsc_ResolveMarkers(p);
    if (!Jsc_ResolveSlots(p->block, p->runtime)) {
      Js_SetErrorState(p->context);
      return -6;
    }
    Jsc_CompactCode(p->block);
    if (p->depth == 0) Jsc_FinishCodeTree(p->block);
  }
  return StateResult(p);
}

void Jsc_FinishParse(JscParser* parser, JsTokenQueue* queue) {
  (void)queue;
  if (!Jsc_ParserOk(parser)) return;
  // A token left over after the statement list or the parameter list, such as a stray "}" in a
  // script, is a syntax error.
  JsToken* t = Jsc_PeekToken(parser);
  if (t) Jsc_SyntaxError(parser, -1, t);
}

int32_t Jsc_ParseParams(JscParser* parser, JscWordList* list) {
  JsToken* t = Jsc_PeekToken(parser);
  // An empty list is fine. The token after the list is left for the caller, which expects ")" or,
  // for separate parameter text, the end.
  if (!t || t->tag != JSOP_ID) return 1;
  for (;;) {
    if (list->count >= JSC_MAX_VARIABLES) {
      Jsc_RaiseSyntaxError(parser, "There are too many parameters in the function.");
      return 0;
    }
    JsToken id;
    Jsc_ConsumeToken(parser, &id);
    // On success the list holds the token's reference. Repeated names are not looked for, so "a,
    // a" gives two entries and parameter positions stay true.
    if (!Jsc_AddListWord(list, id.w2)) {
      Atom_Release((Atom)id.w2);
      Js_SetErrorState(parser->context);
      return 0;
    }
    if (!Peek(parser, JSOP_COMMA)) return 1;
    Drop(parser);
    t = Jsc_PeekToken(parser);
    // A comma must be followed by another name, so "a," is refused.
    if (!t || t->tag != JSOP_ID) {
      Jsc_SyntaxError(parser, JSOP_ID, t);
      return 0;
    }
  }
}

MemHandle Jsc_ParseFunction(JscParser* parser, int32_t kind) {
  JscParser* p = parser;
  // Each nested function compiles through a further recursive call of this method, so the limit
  // bounds the native stack as well.
  if (p->depth >= JSC_MAX_NESTING) {
    Js_SetErrorState(p->context);
    return 0;
  }
  Drop(p);  // "function"
  JsCodeBlock* outer = BlockOf(p->block);
  JsString source = outer->source;
  MemHandle fn = Jsc_NewCodeBlock(&p->runtime->codeWords, source, kind, outer->flags & JSC_SOURCE_HIDDEN);
  if (!fn) {
    Js_SetErrorState(p->context);
    return 0;
  }
  // The new block keeps one reference to the source text it shares with the outer block.
  if (source) Js_RetainString(source);
  // From here on the outer block's function list owns fn. The later failure paths therefore return
  // 0 without freeing it; it goes with the outer block.
  if (!AddWord(p, p->block, 2, (intptr_t)fn)) {
    Jsc_FreeCodeBlock(fn);
    return 0;
  }
  JsToken* t = Jsc_PeekToken(p);
  if (t && t->tag == JSOP_ID) {
    JsToken name;
    Jsc_ConsumeToken(p, &name);
    BlockOf(fn)->name = (Atom)name.w2;
  } else if (kind == JSC_KIND_FUNCTION) {
    // A function expression may be nameless, a declaration may not.
    Jsc_SyntaxError(p, JSOP_ID, t);
    return 0;
  }
  if (!Jsc_Expect(p, JSOP_LPAREN)) return 0;
  JscWordList params = BlockOf(fn)->parameters;
  const int32_t listed = Jsc_ParseParams(p, &params);
  // The list is filled through a copy, since adding words allocates while the block is not pinned.
  // It is stored back before the result is tested, so names added before a failure still belong to
  // the block.
  BlockOf(fn)->parameters = params;
  if (!listed || !Jsc_Expect(p, JSOP_RPAREN)) return 0;
  t = Jsc_PeekToken(p);
  if (!t || t->tag != JSOP_LBRACE) {
    Jsc_SyntaxError(p, JSOP_LBRACE, t);
    return 0;
  }
  const intptr_t bodyStart = t->w3;
  Drop(p);
  // The body compiles with a parser of its own over the same queue.
  JscParser inner;
  // Both parsers read the same queue, so the inner one leaves off exactly at the brace that ends
  // the body.
  Jsc_InitParser(&inner, p->context, fn, p->queue);
  inner.depth = p->depth + 1;
  JscFrame scratch;
  JscFrames frames;
  int32_t r = -1;
  if (Jsc_InitFrames(&inner, &scratch, &frames)) r = Jsc_ParseStatements(&inner, p->queue, &scratch, &frames, 1);
  Jsc_FreeFrames(&inner, &frames);
  // The inner parser has moved the queue on, so the outer parser's current token no longer holds.
  p->current = nullptr;
  if (r != 0) return 0;
  t = Jsc_PeekToken(p);
  if (!t || t->tag != JSOP_RBRACE) {
    Jsc_SyntaxError(p, JSOP_RBRACE, t);
    return 0;
  }
  JsCodeBlock* b = BlockOf(fn);
  b->sourceStart = (int32_t)bodyStart;
  // Taken from the position words of the two braces: positions 10 and 25 give a start of 10 and a
  // length of 15. The closing brace stays unconsumed for the caller.
  b->sourceLength = (int32_t)(t->w3 - bodyStart);
  return fn;
}

// ---- Entry points ----

namespace {

MemHandle Compile(JsContext* context, const char* parameterText, int32_t parameterLength, const char* text,
                  int32_t length, int32_t firstLine, int32_t kind, uint32_t flags, int32_t* stepReturns) {
  JsString body = Js_NewString(text, length);
  if (!body) {
    Js_SetErrorState(context);
    return 0;
  }
  MemHandle block = Jsc_NewCodeBlock(&context->runtime->codeWords, body, kind, flags);
  if (!block) {
    // The block would have taken over the string's reference; without a block it must be released
    // here.
    Js_AddStringRef(body, -1);
    Js_SetErrorState(context);
    return 0;
  }
  BlockOf(block)->sourceStart = 0;
  BlockOf(block)->sourceLength = length;
  const int32_t charset = context->charset;
  JsTokenQueue queue;
  JscParser parser;
  bool ok = true;
  if (parameterText && parameterLength >= 1) {
    // Parameter text has a token queue of its own, and Jsc_FinishParse demands that the names use
    // it up. The names land in the same block that the body is compiled into afterwards.
    ok = Jsc_Tokenize(context, &queue, (const uint8_t*)parameterText, parameterLength, firstLine, charset) != 0;
    if (ok) {
      Jsc_InitParser(&parser, context, block, &queue);
      JsCodeBlock* b = BlockOf(block);
      JscWordList params = b->parameters;
      ok = Jsc_ParseParams(&parser, &params) != 0;
      BlockOf(block)->parameters = params;
      Jsc_FinishParse(&parser, &queue);
      ok = ok && Jsc_ParserOk(&parser);
      Jsc_FreeTokens(&queue);
    }
  }
  if (ok) {
    // The lexer reads the body string's own bytes as the compiler reads the tokens.
    JsStringFeed feed;
    // The queue is reused; the parameter tokens have been freed by now. A failure in the
    // parameters skips the body.
    ok = Jsc_LexInitFed(&feed, &queue, context, body, firstLine, charset) != 0;
    if (ok) {
      Jsc_InitParser(&parser, context, block, &queue);
      JscFrame scratch;
      JscFrames frames;
      if (Jsc_InitFrames(&parser, &scratch, &frames)) {
        if (!stepReturns) {
          Jsc_ParseStatements(&parser, &queue, &scratch, &frames, 1);
        } else {
          while (Jsc_ParseStatements(&parser, &queue, &scratch, &frames, 0) == -2) (*stepReturns)++;
        }
      }
      Jsc_FreeFrames(&parser, &frames);
      // Does nothing after an error; otherwise it reports what the statement list stopped at
      // without taking.
      Jsc_FinishParse(&parser, &queue);
      Jsc_FreeTokens(&queue);
    }
  }
  // The context decides, not the return values above, since every failure leaves its mark there.
  // Dropping the block's reference then releases whatever was compiled so far.
  if ((context->flags & (JS_CTX_EXCEPTION | JS_CTX_ERROR)) || context->state == JS_STATE_EXCEPTION ||
      context->state == JS_STATE_ERROR) {
    Jsc_AddCodeRef(block, -1);
    return 0;
  }
  return block;
}

}  // namespace

MemHandle Jsc_Compile(JsContext* context, const char* parameterText, int32_t parameterLength, const char* text,
                      int32_t length, int32_t firstLine, int32_t kind, uint32_t flags) {
  return Compile(context, parameterText, parameterLength, text, length, firstLine, kind, flags, nullptr);
}

MemHandle Jsc_CompileInSteps(JsContext* context, const char* text, int32_t length, int32_t firstLine, int32_t kind,
                             uint32_t flags, int32_t* stepReturns) {
  *stepReturns = 0;
  return Compile(context, nullptr, 0, text, length, firstLine, kind, flags, stepReturns);
}

JsObjectHandle Js_CompileToFunction(JsContext* context, JsObjectHandle holder, int32_t level, MemHandle scope,
                                    const char* parameterText, int32_t parameterLength, const char* text,
                                    int32_t length, int32_t firstLine, int32_t codeKind, int32_t codeFlags) {
  MemHandle code =
      Jsc_Compile(context, parameterText, parameterLength, text, length, firstLine, codeKind, (uint32_t)codeFlags);
  if (!code) return 0;
  JsObjectHandle function = Js_NewScriptFunction(context, holder, level, code, scope);
  // Done only once the function exists; a failed creation skips it and goes straight to releasing
  // the code.
  if (function) Jsc_DropCodeObjectRefs(context->runtime, code);
  // Gives up the reference that compiling returned, whether or not a function was made. Without a
  // function this is what frees the code.
  Jsc_AddCodeRef(code, -1);
  return function;
}
