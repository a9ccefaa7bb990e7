// The String methods that take patterns: match, search, split and replace (with a text, with "$"
// expansion, or with a function called through the interpreter between steps of a resumable loop).
#include <cstring>

#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_regexp.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_array.h"
#include "script/jsb_builtin.h"
#include "script/jsb_string.h"

namespace {

int32_t CharsetOf(JsContext* context) { return Js_EnvCharset(context->environment); }

JsString StringAt(const JsValueStack* stack, int32_t i) {
  JsValue v;
  Js_GetArg(stack, i, &v);
  return v.tag == JS_TAG_STRING ? (JsString)v.w1 : 0;
}

JsObjectHandle RegExpArg(JsContext* context, const JsValueStack* stack, int32_t i) {
  JsValue v;
  Js_GetArg(stack, i, &v);
  return v.tag == JS_TAG_OBJECT && Jsb_RegExpProgram(context->runtime, v.w2) ? v.w2 : 0;
}

// The program of the pattern argument 0 (a RegExp object's, or argument 0 compiled with argument 1
// as its flags), with one reference for the caller; 0 when a conversion is pending or it failed.
ArenaHandle PatternProgram(JsContext* context, JsValueStack* stack, JsObjectHandle* regexp) {
  *regexp = RegExpArg(context, stack, 0);
  if (*regexp) {
    ArenaHandle program = Jsb_RegExpProgram(context->runtime, *regexp);
    Rx_Retain(Rx_RuntimeTree(context->runtime), program);
    return program;
  }
  if (!Js_ArgToStringDefault(context, stack, 0, "", 0)) return 0;
  JsString flags = Js_ArgToStringDefault(context, stack, 1, "", 0);
  if (!flags) return 0;
  return Jsb_CompileRegExp(context, StringAt(stack, 0), flags);
}

// A match over the pinned text of a string, with the program it runs.
struct Search {
  JsContext* context;
  Tree* tree;
  ArenaHandle program;
  JsString string;
  const uint8_t* text;
  int32_t length;
  int32_t charset;
  RxResult match;
  bool matchedOnce;
};

int32_t OpenSearch(Search* s, JsContext* context, ArenaHandle program, JsString string) {
  *s = Search{};
  s->context = context;
  s->tree = Rx_RuntimeTree(context->runtime);
  s->program = program;
  s->string = string;
  s->charset = CharsetOf(context);
  if (!Js_EnsureCharIndex(string, s->charset) || !Rx_NewResult(&s->match, context->runtime, s->tree, program)) {
    Rx_Release(s->tree, program);
    Js_SetErrorState(context);
    return 0;
  }
  Rx_SetTimeLimit(&s->match, context);
  s->text = Js_LockStringChars(string);
  s->length = Js_GetStringLength(string);
  return 1;
}

void CloseSearch(Search* s) {
  Js_UnlockStringChars(s->string);
  Rx_FreeResult(&s->match);
  Rx_Release(s->tree, s->program);
}

// Search from *at (global programs) or 0: the match start, RX_NO_MATCH, or RX_FAILED with the error
// state set.
int32_t Find(Search* s, int32_t* at) {
  const int32_t r = Rx_Exec(s->tree, s->program, s->text, s->length, at, s->charset, &s->match);
  if (r == RX_FAILED) Js_SetErrorState(s->context);
  if (r >= 0) s->matchedOnce = true;
  return r;
}

int32_t UpdateStatics(Search* s, JsObjectHandle function) {
  if (!s->matchedOnce) return 1;
  return Jsb_UpdateRegExpStatics(s->context, Jsb_FunctionHolder(s->context, function), &s->match, s->text);
}

bool IsGlobal(const Search& s) { return (Rx_GetFlags(s.tree, s.program) & RX_FLAG_GLOBAL) != 0; }

// Stores a string of the bytes (the shared empty string for none) as element index of an array
// the method is filling; the method sets the length once at the end. 1, or 0 with the error state.
int32_t StorePiece(JsContext* context, JsObjectHandle array, uint32_t index, const uint8_t* bytes, int32_t length) {
  JsString piece = length > 0 ? Js_NewString(bytes, length) : Jsb_EmptyCaptureString(context->runtime);
  if (!piece) {
    Js_SetErrorState(context);
    return 0;
  }
  const JsValue v = {JS_TAG_STRING, (intptr_t)piece, 0, 0};  // our reference, dropped once stored
  const int32_t ok = Jsb_StoreNewElement(context, array, index, &v);
  Js_AddStringRef(piece, -1);
  return ok;
}

// Ends the call with the array (or null when it is empty and nullWhenEmpty) and drops the maker's
// reference.
void ReturnArray(JsContext* context, JsObjectHandle array, bool ok, bool nullWhenEmpty) {
  if (ok && nullWhenEmpty && Jsb_ArrayGetLength(context, array) == 0)
    Js_ReturnNull(context);
  else if (ok)
    Js_ReturnObject(context, array);
  Js_AddObjectRef(context->runtime, array, -1);
}

// ---- "$" expansion ----

struct MatchView {
  const uint8_t* text;   // the receiver's pinned text
  int32_t length;
  const RxSpan* spans;   // the whole match, then the captures
  int32_t count;
};

int32_t AppendSpan(JsString out, JsStringBuilder* b, const MatchView& m, RxSpan span) {
  if (span.offset < 0 || span.length <= 0) return 1;
  return Js_BuildAppendBytes(out, b, m.text + span.offset, span.length);
}

int32_t AppendExpansion(JsString out, JsStringBuilder* b, const uint8_t* rep, int32_t n, const MatchView& m) {
  const RxSpan whole = m.spans[0];
  for (int32_t i = 0; i < n;) {
    if (rep[i] != '$' || i + 1 >= n) {
      int32_t run = i + 1;
      while (run < n && rep[run] != '$') run++;
      if (!Js_BuildAppendBytes(out, b, rep + i, run - i)) return 0;
      i = run;
      continue;
    }
    const uint8_t c = rep[i + 1];
    int32_t ok = 1;
    if (c == '$') {
      ok = Js_BuildAppendByte(out, b, '$');
      i += 2;
    } else if (c == '&') {
      ok = AppendSpan(out, b, m, whole);
      i += 2;
    } else if (c == '`') {
      ok = AppendSpan(out, b, m, RxSpan{0, whole.offset});
      i += 2;
    } else if (c == '\'') {
      const int32_t end = whole.offset + whole.length;
      ok = AppendSpan(out, b, m, RxSpan{end, m.length - end});
      i += 2;
    } else if (c >= '0' && c <= '9') {
      // Two digits name a group when there is one of that number; else the first digit alone does,
      // and the second is text. A number naming no group is text.
      const int32_t one = c - '0';
      const int32_t both = i + 2 < n && rep[i + 2] >= '0' && rep[i + 2] <= '9' ? one * 10 + (rep[i + 2] - '0') : -1;
      if (both >= 1 && both < m.count) {
        ok = AppendSpan(out, b, m, m.spans[both]);
        i += 3;
      } else if (one >= 1 && one < m.count) {
        ok = AppendSpan(out, b, m, m.spans[one]);
        i += 2;
      } else {
        ok = Js_BuildAppendBytes(out, b, rep + i, 2);
        i += 2;
      }
    } else {
      ok = Js_BuildAppendByte(out, b, '$');
      i += 1;
    }
    if (!ok) return 0;
  }
  return 1;
}

// Appends bytes of the pinned text to the string value at argument i.
int32_t AppendTo(JsValueStack* stack, int32_t i, const uint8_t* bytes, int32_t length) {
  JsString out = StringAt(stack, i);
  JsStringBuilder b;
  Js_BeginStringEdit(out, &b);
  const int32_t ok = Js_BuildAppendBytes(out, &b, bytes, length);
  Js_EndStringEdit(out, &b);
  return ok;
}

// ---- replace ----

// Argument layout of replace: 0 pattern, 1 replacement, 2 receiver, 3 the text built so far, 4 the
// slot the replacement function's result comes back to, then the function's arguments.
enum : int32_t { REPLACE_RECEIVER = 2, REPLACE_BUILT = 3, REPLACE_RESULT = 4 };

// The resumable state of a replace with a pattern and a function (frame slot 1).
struct ReplaceState {
  RxResult match;
  ArenaHandle program;
  int32_t position;       // where the next search starts (bytes)
  int32_t copied;         // receiver bytes consumed into the built text
  int32_t rememberedAt;   // the character stepped over after an empty match (bytes), or -1
  int32_t rememberedLength;
};

void FreeReplaceState(JsContext* context, uintptr_t* slots) {
  ReplaceState* state = (ReplaceState*)slots[1];
  if (!state) return;
  slots[1] = 0;
  Rx_FreeResult(&state->match);
  Rx_Release(Rx_RuntimeTree(context->runtime), state->program);
  Mem_Free(state);
}

bool Callable(JsContext* context, const JsValueStack* stack, int32_t i) {
  JsValue v;
  Js_GetArg(stack, i, &v);
  if (v.tag != JS_TAG_OBJECT) return false;
  const JsClassHooks* hooks = Js_GetObjectClass(context->runtime, v.w2);
  return hooks && hooks->call;
}

// Calls the replacement function (argument 1) with the values pushed above the result slot; the
// method runs again when it returns.
void CallReplacer(JsContext* context, JsObjectHandle function, JsValueStack* stack, int32_t argumentCount) {
  JsRuntime* runtime = context->runtime;
  JsValue callee;
  Js_GetArg(stack, 1, &callee);
  JsObjectHandle global = Jsb_HolderGlobal(context, Jsb_FunctionHolder(context, function));
  stack->callArgCount = argumentCount;
  stack->calleeSlotCount = 1;
  stack->resultSlot = REPLACE_RESULT;
  Js_SetContextSlot(context, 0, JSB_STR_CALLING);
  Js_AddObjectRef(runtime, global, 1);
  Js_InvokeCallHook(context, global, callee.w2, stack);
  Js_AddObjectRef(runtime, global, -1);
}

// Pushes a value, or a fresh string of bytes: 1, or 0 with the error state set.
int32_t PushBytes(JsContext* context, JsValueStack* stack, const uint8_t* bytes, int32_t length) {
  if (Js_PushNewString(stack, bytes, length) >= 0) return 1;
  Js_SetErrorState(context);
  return 0;
}
int32_t PushInt(JsContext* context, JsValueStack* stack, int32_t n) {
  JsValue v;
  Js_SetInt(&v, n);
  return Js_PushValue(context, stack, &v) >= 0;
}

// The room to give a replace's output at the start: the receiver and one replacement, which is
// enough for most replaces without a growth of the output block.
int32_t OutputRoom(JsString receiver, JsString replacement) {
  const int64_t room = (int64_t)Js_GetStringLength(receiver) + Js_GetStringLength(replacement);
  return room < (1 << 24) ? (int32_t)room : 1 << 24;
}

// Text pattern: the first occurrence, its byte offset or -1.
int32_t FindPatternText(JsContext* context, const JsValueStack* stack) {
  JsString receiver = StringAt(stack, REPLACE_RECEIVER), pattern = StringAt(stack, 0);
  return Jsb_FindText(receiver, Js_GetStringChars(pattern), Js_GetStringLength(pattern), 0, CharsetOf(context));
}

// Text pattern with a text or with a function's result (at REPLACE_RESULT when called).
void ReplaceText(JsContext* context, JsObjectHandle function, JsValueStack* stack, bool withFunction) {
  JsString receiver = StringAt(stack, REPLACE_RECEIVER), pattern = StringAt(stack, 0);
  const int32_t charset = CharsetOf(context);
  // The function's return finds the place where the call before it noted it.
  const bool returned = withFunction && Js_GetContextSlot(context, 0) == JSB_STR_CALLING;
  const int32_t at = returned ? (int32_t)Js_GetContextSlot(context, 1) : FindPatternText(context, stack);
  if (at < 0) {
    Js_ReturnString(context, Js_RetainString(receiver));
    return;
  }
  const int32_t patternLength = Js_GetStringLength(pattern);
  if (withFunction && !returned) {
    // Call the function with the matched text, its character index and the receiver.
    Js_SetContextSlot(context, 1, (uintptr_t)at);
    JsValue undefined = {JS_TAG_UNDEFINED, 0, 0, 0};
    JsValue self = {JS_TAG_STRING, (intptr_t)receiver, 0, 0};
    if (!Js_EnsureArgCount(stack, REPLACE_RESULT) || Js_PushValue(context, stack, &undefined) < 0) {
      Js_SetErrorState(context);
      return;
    }
    const uint8_t* text = Js_LockStringChars(receiver);
    const int32_t ok = PushBytes(context, stack, text + at, patternLength) &&
                       PushInt(context, stack, Jsb_CharIndex(receiver, at, charset)) &&
                       Js_PushValue(context, stack, &self) >= 0;
    Js_UnlockStringChars(receiver);
    if (!ok) {
      Js_SetErrorState(context);
      return;
    }
    CallReplacer(context, function, stack, 3);
    return;
  }
  JsString replacement = withFunction ? Js_ArgToString(context, stack, REPLACE_RESULT) : StringAt(stack, 1);
  if (!replacement) return;
  JsString out = Js_NewStringWithRoom(OutputRoom(receiver, replacement));
  if (!out) {
    Js_SetErrorState(context);
    return;
  }
  const uint8_t* text = Js_LockStringChars(receiver);
  const uint8_t* rep = Js_LockStringChars(replacement);
  const int32_t length = Js_GetStringLength(receiver);
  const RxSpan whole = {at, patternLength};
  const MatchView view = {text, length, &whole, 1};
  JsStringBuilder b;
  Js_BeginStringEdit(out, &b);
  int32_t ok = Js_BuildAppendBytes(out, &b, text, at);
  if (ok && withFunction)
    ok = Js_BuildAppendBytes(out, &b, rep, Js_GetStringLength(replacement));
  else if (ok)
    ok = AppendExpansion(out, &b, rep, Js_GetStringLength(replacement), view);
  ok = ok && Js_BuildAppendBytes(out, &b, text + at + patternLength, length - at - patternLength);
  Js_EndStringEdit(out, &b);
  Js_UnlockStringChars(replacement);
  Js_UnlockStringChars(receiver);
  if (!ok) {
    Js_AddStringRef(out, -1);
    Js_SetErrorState(context);
    return;
  }
  Js_ReturnString(context, out);
}

// Pattern with a text: every match (or the first without the global flag) replaced by the expansion.
// Without a match the result is the receiver itself, and no output string is made.
void ReplaceAllText(JsContext* context, JsObjectHandle function, JsValueStack* stack, JsObjectHandle regexp) {
  JsString receiver = StringAt(stack, REPLACE_RECEIVER), replacement = StringAt(stack, 1);
  Search s;
  ArenaHandle program = Jsb_RegExpProgram(context->runtime, regexp);
  Rx_Retain(Rx_RuntimeTree(context->runtime), program);
  if (!OpenSearch(&s, context, program, receiver)) return;
  const bool global = IsGlobal(s);
  int32_t at = 0;
  int32_t start = Find(&s, &at);
  int32_t ok = start != RX_FAILED;
  JsString out = 0;
  if (start >= 0) {
    out = Js_NewStringWithRoom(OutputRoom(receiver, replacement));
    ok = out != 0;
  }
  if (out) {
    const uint8_t* rep = Js_LockStringChars(replacement);
    const int32_t repLength = Js_GetStringLength(replacement);
    JsStringBuilder b;
    Js_BeginStringEdit(out, &b);
    int32_t copied = 0;
    while (ok && start >= 0) {
      const RxSpan whole = s.match.spans[0];
      const MatchView view = {s.text, s.length, s.match.spans, s.match.capacity};
      ok = Js_BuildAppendBytes(out, &b, s.text + copied, whole.offset - copied) &&
           AppendExpansion(out, &b, rep, repLength, view);
      copied = whole.offset + whole.length;
      if (!global) break;
      if (whole.length == 0) at = Rx_NextCharPos(s.text, s.length, at, s.charset);
      if (at > s.length) break;
      start = Find(&s, &at);
      if (start == RX_FAILED) ok = 0;
    }
    ok = ok && Js_BuildAppendBytes(out, &b, s.text + copied, s.length - copied);
    Js_EndStringEdit(out, &b);
    Js_UnlockStringChars(replacement);
  }
  ok = ok && UpdateStatics(&s, function);
  CloseSearch(&s);
  if (ok && global) ok = Jsb_SetLastIndex(context, regexp, 0);
  if (!ok) {
    if (out) Js_AddStringRef(out, -1);
    if (context->state != JS_STATE_EXCEPTION) Js_SetErrorState(context);
    return;
  }
  Js_ReturnString(context, out ? out : Js_RetainString(receiver));
}

// Pattern with a function: one step of the loop (a search and a call), or the end.
void ReplaceStep(JsContext* context, JsObjectHandle function, JsValueStack* stack, JsObjectHandle regexp) {
  JsRuntime* runtime = context->runtime;
  Tree* tree = Rx_RuntimeTree(runtime);
  const int32_t charset = CharsetOf(context);
  JsString receiver = StringAt(stack, REPLACE_RECEIVER);
  ReplaceState* state = (ReplaceState*)Js_GetContextSlot(context, 1);
  if (Js_GetContextSlot(context, 0) != JSB_STR_CALLING) {
    // First step: the state, the built text and the hook that frees the state however the call ends.
    state = (ReplaceState*)Mem_AllocZeroed((int32_t)sizeof(ReplaceState));
    if (!state) {
      Js_SetErrorState(context);
      return;
    }
    state->program = Jsb_RegExpProgram(runtime, regexp);
    Rx_Retain(tree, state->program);
    state->rememberedAt = -1;
    Js_SetContextSlot(context, 1, (uintptr_t)state);
    Js_SetContextSlot(context, 2, 0);
    Js_SetFrameEndHook(context, FreeReplaceState);
    if (!Rx_NewResult(&state->match, runtime, tree, state->program) || !Js_EnsureCharIndex(receiver, charset) ||
        !Js_EnsureArgCount(stack, REPLACE_BUILT) || Js_PushNewString(stack, "", 0) < 0) {
      Js_SetErrorState(context);
      return;
    }
    Rx_SetTimeLimit(&state->match, context);
  } else {
    // The function returned: its result as text, then the character an empty match stepped over.
    JsString result = Js_ArgToString(context, stack, REPLACE_RESULT);
    if (!result) return;
    const uint8_t* bytes = Js_LockStringChars(result);
    int32_t ok = AppendTo(stack, REPLACE_BUILT, bytes, Js_GetStringLength(result));
    Js_UnlockStringChars(result);
    if (ok && state->rememberedAt >= 0) {
      const uint8_t* text = Js_LockStringChars(receiver);
      ok = AppendTo(stack, REPLACE_BUILT, text + state->rememberedAt, state->rememberedLength);
      Js_UnlockStringChars(receiver);
      state->rememberedAt = -1;
    }
    if (!ok) {
      Js_SetErrorState(context);
      return;
    }
    Js_EnsureArgCount(stack, REPLACE_RESULT);
    stack->conversionStep = 0;  // the next call's result converts at the same index
    Js_SetContextSlot(context, 0, JSB_STR_RECEIVER_CONVERTED);
  }
  const bool global = (Rx_GetFlags(tree, state->program) & RX_FLAG_GLOBAL) != 0;
  const int32_t length = Js_GetStringLength(receiver);
  const uint8_t* text = Js_LockStringChars(receiver);
  int32_t start = RX_NO_MATCH;
  // Without the global flag only the first match is replaced (frame slot 2: a match was taken).
  if ((global || Js_GetContextSlot(context, 2) == 0) && state->position <= length)
    start = Rx_Exec(tree, state->program, text, length, &state->position, charset, &state->match);
  if (start == RX_FAILED) {
    Js_UnlockStringChars(receiver);
    Js_SetErrorState(context);
    return;
  }
  if (start < 0) {
    // No further match: the rest of the receiver ends the text.
    const int32_t ok = AppendTo(stack, REPLACE_BUILT, text + state->copied, length - state->copied);
    Js_UnlockStringChars(receiver);
    if (!ok || (global && !Jsb_SetLastIndex(context, regexp, 0))) {
      Js_SetErrorState(context);
      return;
    }
    JsValue built;
    Js_GetArg(stack, REPLACE_BUILT, &built);
    Js_ReturnString(context, Js_RetainString((JsString)built.w1));
    return;
  }
  Js_SetContextSlot(context, 2, 1);  // one match taken
  const RxSpan whole = state->match.spans[0];
  int32_t ok = AppendTo(stack, REPLACE_BUILT, text + state->copied, whole.offset - state->copied);
  state->copied = whole.offset + whole.length;
  if (whole.length == 0 && state->copied < length) {
    state->rememberedAt = state->copied;
    state->position = Rx_NextCharPos(text, length, state->copied, charset);
    state->rememberedLength = state->position - state->copied;
    state->copied = state->position;
  } else if (whole.length == 0) {
    state->position = length + 1;
  }
  JsValue undefined = {JS_TAG_UNDEFINED, 0, 0, 0};
  ok = ok && Js_PushValue(context, stack, &undefined) >= 0;
  for (int32_t i = 0; ok && i < state->match.capacity; i++) {
    const RxSpan span = state->match.spans[i];
    // A group that took no part gives undefined.
    ok = span.offset >= 0 || i == 0 ? PushBytes(context, stack, text + (span.offset > 0 ? span.offset : 0), span.length)
                                    : Js_PushValue(context, stack, &undefined) >= 0;
  }
  JsValue self = {JS_TAG_STRING, (intptr_t)receiver, 0, 0};
  ok = ok && PushInt(context, stack, Jsb_CharIndex(receiver, whole.offset, charset)) &&
       Js_PushValue(context, stack, &self) >= 0;
  if (ok && global) ok = Jsb_SetLastIndex(context, regexp, Jsb_CharIndex(receiver, whole.offset + whole.length, charset));
  if (ok) ok = Jsb_UpdateRegExpStatics(context, Jsb_FunctionHolder(context, function), &state->match, text);
  Js_UnlockStringChars(receiver);
  if (!ok) {
    if (context->state != JS_STATE_EXCEPTION) Js_SetErrorState(context);
    return;
  }
  CallReplacer(context, function, stack, state->match.capacity + 2);
}

}  // namespace

int32_t Jsb_StringReplace(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                          JsValueStack* stack) {
  if (!Jsb_PlaceReceiver(context, thisObject, stack, REPLACE_RECEIVER)) return 0;
  JsObjectHandle regexp = RegExpArg(context, stack, 0);
  const bool withFunction = Callable(context, stack, 1);
  if (Js_GetContextSlot(context, 0) != JSB_STR_CALLING) {
    // The pattern and replacement texts first, the receiver last.
    if (!regexp && !Js_ArgToString(context, stack, 0)) return 0;
    if (!withFunction && !Js_ArgToString(context, stack, 1)) return 0;
    if (!Jsb_ConvertReceiver(context, stack, REPLACE_RECEIVER)) return 0;
  }
  if (!regexp) {
    ReplaceText(context, function, stack, withFunction);
  } else if (!withFunction) {
    ReplaceAllText(context, function, stack, regexp);
  } else {
    ReplaceStep(context, function, stack, regexp);
  }
  return 0;
}

int32_t Jsb_StringSearch(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                         JsValueStack* stack) {
  JsString receiver = Jsb_ThisString(context, thisObject, stack, 2);
  if (!receiver) return 0;
  JsObjectHandle regexp = 0;
  ArenaHandle program = PatternProgram(context, stack, &regexp);
  if (!program) return 0;
  Search s;
  if (!OpenSearch(&s, context, program, receiver)) return 0;
  // One search, with a RegExp object's program the same in the next run: a long one may give way.
  if (regexp) Rx_SetYield(&s.match, context, receiver);
  int32_t at = 0;
  const int32_t start = Find(&s, &at);
  if (start == RX_SUSPENDED) {
    CloseSearch(&s);
    Js_RequestYield(context);
    return 0;
  }
  const int32_t ok = start != RX_FAILED && UpdateStatics(&s, function);
  CloseSearch(&s);
  if (ok) Js_ReturnInt(context, start >= 0 ? Jsb_CharIndex(receiver, start, s.charset) : -1);
  return 0;
}

int32_t Jsb_StringMatch(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsString receiver = Jsb_ThisString(context, thisObject, stack, 2);
  if (!receiver) return 0;
  JsObjectHandle regexp = 0;
  ArenaHandle program = PatternProgram(context, stack, &regexp);
  if (!program) return 0;
  Tree* tree = Rx_RuntimeTree(runtime);
  if (!(Rx_GetFlags(tree, program) & RX_FLAG_GLOBAL)) {
    // A RegExp object's program is the same in the next run: a long search may give way.
    Jsb_RegExpExecCore(context, 0, program, function, receiver, 1, regexp != 0);
    Rx_Release(tree, program);
    return 0;
  }
  JsObjectHandle array = Jsb_NewArray(context, Jsb_FunctionHolder(context, function), JS_LEVEL_SCRIPT);
  if (!array) {
    Rx_Release(tree, program);
    return 0;
  }
  Search s;
  if (!OpenSearch(&s, context, program, receiver)) {
    Js_AddObjectRef(runtime, array, -1);
    return 0;
  }
  int32_t ok = 1, at = 0;
  uint32_t n = 0;
  while (ok) {
    const int32_t start = Find(&s, &at);
    if (start == RX_FAILED) ok = 0;
    if (start < 0) break;
    const RxSpan whole = s.match.spans[0];
    ok = StorePiece(context, array, n++, s.text + whole.offset, whole.length);
    if (whole.length == 0) at = Rx_NextCharPos(s.text, s.length, at, s.charset);
    if (at > s.length) break;
  }
  ok = ok && Jsb_ArraySetLengthValue(context, array, n) && UpdateStatics(&s, function);
  CloseSearch(&s);
  if (ok && regexp) ok = Jsb_SetLastIndex(context, regexp, 0);
  ReturnArray(context, array, ok, true);
  return 0;
}

int32_t Jsb_StringSplit(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsString receiver = Jsb_ThisString(context, thisObject, stack, 2);
  if (!receiver) return 0;
  JsObjectHandle regexp = RegExpArg(context, stack, 0);
  JsString text = 0;
  const bool noSeparator = Js_ArgMissing(stack, 0);
  if (!regexp && !noSeparator && !(text = Js_ArgToString(context, stack, 0))) return 0;
  int32_t limit = 2147483647;
  if (!Js_ArgMissing(stack, 1)) {
    JsValue limitValue;
    if (!Js_ArgToNumber(context, stack, 1, &limitValue)) return 0;
    limit = Js_ToInt32(&limitValue, context->environment);
  }
  if (text) text = StringAt(stack, 0);
  JsObjectHandle array = Jsb_NewArray(context, Jsb_FunctionHolder(context, function), JS_LEVEL_SCRIPT);
  if (!array) return 0;
  const int32_t charset = CharsetOf(context);
  uint32_t count = 0;
  // Adds receiver bytes [from, to) unless the limit is reached: 1 added, 0 full or failed.
  int32_t ok = 1;
  auto add = [&](const uint8_t* bytes, int32_t length) {
    if (!ok || (int64_t)count >= (int64_t)limit) return false;
    ok = StorePiece(context, array, count++, bytes, length);
    return ok != 0;
  };
  // The elements are stored without the length, which is set once when the array is returned.
  auto finish = [&]() {
    ok = ok && Jsb_ArraySetLengthValue(context, array, count);
    ReturnArray(context, array, ok, false);
  };
  if (noSeparator) {
    JsValue whole = {JS_TAG_STRING, (intptr_t)receiver, 0, 0};
    ok = Js_AssignIndexProperty(context, array, 0, &whole);
    ReturnArray(context, array, ok, false);
    return 0;
  }
  if (!regexp) {
    if (!Js_EnsureCharIndex(receiver, charset)) {
      Js_SetErrorState(context);
      Js_AddObjectRef(runtime, array, -1);
      return 0;
    }
    const uint8_t* chars = Js_LockStringChars(receiver);
    const uint8_t* sep = Js_LockStringChars(text);
    const int32_t length = Js_GetStringLength(receiver), sepLength = Js_GetStringLength(text);
    JsCharCursor cursor = {};
    if (sepLength == 0) {
      for (int32_t at = 0; at < length;) {
        const int32_t next = Rx_NextCharPos(chars, length, at, charset);
        const int32_t end = next < length ? next : length;
        if (!add(chars + at, end - at)) break;
        at = next;
      }
    } else {
      int32_t piece = 0;
      for (;;) {
        const int32_t at = Jsb_FindText(receiver, sep, sepLength, piece, charset, &cursor);
        if (at < 0) {
          add(chars + piece, length - piece);
          break;
        }
        if (!add(chars + piece, at - piece)) break;
        piece = at + sepLength;
      }
    }
    Js_UnlockStringChars(text);
    Js_UnlockStringChars(receiver);
    finish();
    return 0;
  }
  ArenaHandle program = Jsb_RegExpProgram(runtime, regexp);
  Rx_Retain(Rx_RuntimeTree(runtime), program);
  Search s;
  if (!OpenSearch(&s, context, program, receiver)) {
    Js_AddObjectRef(runtime, array, -1);
    return 0;
  }
  if (s.length == 0) {
    const int32_t end = Rx_MatchAt(s.tree, program, s.text, 0, 0, s.charset, &s.match);
    if (end == RX_FAILED) {
      Js_SetErrorState(context);
      ok = 0;
    } else if (end < 0) {
      add(s.text, 0);
    } else {
      s.matchedOnce = true;
    }
  } else {
    int32_t p = 0, q = 0;
    bool full = false;
    while (ok && !full && q < s.length) {
      // Offsets where no match can begin are passed over without an attempt.
      q = Rx_SkipToPossibleStart(s.tree, program, s.text, s.length, q, s.charset);
      if (q >= s.length) break;
      const int32_t end = Rx_MatchAt(s.tree, program, s.text, s.length, q, s.charset, &s.match);
      if (end == RX_FAILED) {
        Js_SetErrorState(context);
        ok = 0;
        break;
      }
      if (end < 0 || end == p) {
        // An empty match where the last piece ended makes no piece, but it is the last match
        // that $1 to $9 tell of.
        if (end >= 0) s.matchedOnce = true;
        q = Rx_NextCharPos(s.text, s.length, q, s.charset);
        continue;
      }
      s.matchedOnce = true;
      if (!add(s.text + p, q - p)) {
        full = true;
        break;
      }
      for (int32_t i = 1; i < s.match.capacity; i++) {
        const RxSpan span = s.match.spans[i];
        // A group that took no part gives undefined.
        if (span.offset < 0 && ok && (int64_t)count < (int64_t)limit) {
          const JsValue undefined = {JS_TAG_UNDEFINED, 0, 0, 0};
          ok = Jsb_StoreNewElement(context, array, count++, &undefined);
          continue;
        }
        if (!add(s.text + (span.offset >= 0 ? span.offset : 0), span.offset >= 0 ? span.length : 0)) {
          full = true;
          break;
        }
      }
      p = q = end;
    }
    if (ok && !full) add(s.text + p, s.length - p);
  }
  ok = ok && UpdateStatics(&s, function);
  CloseSearch(&s);
  finish();
  return 0;
}
