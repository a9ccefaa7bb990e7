// The resumable Array methods: join (with toString and toLocaleString over it) and sort. Both run
// under the context's time slices and have script code (element toString, comparators) run by the
// interpreter, which calls them again when it returns: their progress lives in the frame's slots and,
// for sort, in a state block that the frame-end hook frees however the call ends.
#include <cstring>

#include "foundation/charsets/cs_compare.h"
#include "foundation/text/atom.h"
#include "foundation/text/stream.h"
#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_array.h"
#include "script/jsb_builtin.h"

namespace {

int32_t CountOf(const JsValueStack* stack) { return stack->top - stack->base; }

bool Stopped(JsContext* context) {
  return context->state == JS_STATE_EXCEPTION || context->state == JS_STATE_ERROR ||
         (context->flags & (JS_CTX_ERROR | JS_CTX_EXCEPTION));
}

bool PastDeadline(uint32_t deadline) { return (int32_t)(Js_GetTicks() - deadline) > 0; }

// Replaces argument i (the old value released).
void PutArg(JsValueStack* stack, int32_t i, const JsValue* value) {
  JsValue old;
  Js_GetArg(stack, i, &old);
  Js_ReleaseValue(&old);
  Js_SetArg(stack, i, value);
}

// Starts the string conversion of the object in argument i: 1 when it finished at once (the
// argument holds a primitive), 0 when script code runs or the call failed.
int32_t StartConversion(JsContext* context, JsValueStack* stack, int32_t i) {
  JsValue v;
  Js_GetArg(stack, i, &v);
  if (v.tag != JS_TAG_OBJECT) return 1;
  const int32_t r = Js_ConvertStackValue(context, v.w2, stack, i, 1);
  if (r == -8) Js_ThrowError(context, JS_ERROR_TYPE);
  if (r == -6) Js_SetErrorState(context);
  if (r == 0 && Js_GetArgPtr(stack, i)->tag != JS_TAG_OBJECT) return 1;
  return 0;
}

// ---- join ----

enum : uintptr_t { JOIN_CONVERTING = 1, JOIN_PAUSED = 2 };

void EndJoin(JsContext*, uintptr_t* slots) {
  if (slots[2]) Js_AddStringRef((JsString)slots[2], -1);
  slots[2] = 0;
}

// The join's result while a run of its loop appends to it: one edit of the string from the run's
// start to its end, so that the block grows geometrically instead of being cut to its text after
// every element (which made a long join copy its text once per element).
struct JoinText {
  JsString result;
  JsStringBuilder builder;
  bool open;
};

void OpenJoinText(JoinText* t, JsString result) {
  t->result = result;
  t->open = true;
  Js_BeginStringEdit(result, &t->builder);
}

// Ends the run's edit: the finished text is cut to its size, a paused one keeps its room.
void CloseJoinText(JoinText* t, bool finished = false) {
  if (!t->open) return;
  t->open = false;
  if (finished)
    Js_EndStringEdit(t->result, &t->builder);
  else
    Js_PauseStringEdit(t->result, &t->builder);
}

int32_t AppendValue(JsContext* context, JoinText* t, const JsValue* v) {
  if (v->tag == JS_TAG_UNDEFINED || v->tag == JS_TAG_NULL) return 1;
  const int32_t ok = Js_BuildAppendValue(t->result, &t->builder, v);
  if (!ok) Js_SetErrorState(context);
  return ok;
}

int32_t AppendSeparator(JsContext* context, JoinText* t, JsString separator) {
  if (Js_GetStringLength(separator) == 0) return 1;
  const int32_t ok = Js_BuildAppendString(t->result, &t->builder, separator);
  if (!ok) Js_SetErrorState(context);
  return ok;
}

// Whether a join of the receiver is already running in a saved frame of the context: the same
// function object, or another of the join family (toString and toLocaleString run join), so that an
// array holding itself joins its inner occurrence to "" whichever of them started.
bool JoinActive(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function) {
  if (Js_IsCallActive(context, thisObject, function)) return true;
  for (int32_t i = 0; i < context->frames.count; i++) {
    JsFrame saved;
    Rec_ArrayGet(&context->frames, i, &saved);
    if (saved.thisObject != thisObject || !saved.function || !saved.stepFunction) continue;
    if (saved.stepFunction == Jsb_ArrayJoin || saved.stepFunction == Jsb_ArrayToString ||
        saved.stepFunction == Jsb_ArrayToLocaleString)
      return true;
  }
  return false;
}

// Calls the toLocaleString of the object element v, its answer coming back to argument 1 as the
// conversions' does: 0 (the call runs, or failed with the exception set).
int32_t CallLocaleText(JsContext* context, const JsValue& v, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  const Atom name = Atom_Intern("toLocaleString", 14, 0);
  if (!name) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue method;
  const int32_t found = Js_LookupProperty(context, v.w2, name, 0, &method);
  Atom_Release(name);
  if (!found || Stopped(context)) return 0;
  const JsClassHooks* hooks = method.tag == JS_TAG_OBJECT ? Js_GetObjectClass(runtime, method.w2) : nullptr;
  if (!hooks || !hooks->call) {
    Js_ReleaseValue(&method);
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  stack->callArgCount = 0;
  stack->calleeSlotCount = 1;
  stack->resultSlot = 1;
  stack->conversionStep = 0;
  Js_InvokeCallHook(context, v.w2, method.w2, stack);
  Js_ReleaseValue(&method);
  return 0;
}

// One run of join's loop over the elements from the index in slot 1, appending to the open text: 1
// when every element is in, 0 when the run ends before (a conversion or call runs script code, a
// yield, or a failure), its progress in the slots.
int32_t JoinRun(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack,
                bool locale, uint32_t length, uintptr_t phase, JsString separator, JoinText* text) {
  if (phase == JOIN_CONVERTING) {
    // The element's text, left by the conversion in argument 1.
    if (!StartConversion(context, stack, 1)) return 0;
    JsValue converted;
    Js_GetArg(stack, 1, &converted);
    if (!AppendValue(context, text, &converted)) return 0;
    Js_SetContextSlot(context, 0, JOIN_PAUSED);
  }
  const uint32_t deadline = Js_GetTicks() + (uint32_t)context->runtime->nativeSlice;
  for (uint32_t k = (uint32_t)Js_GetContextSlot(context, 1); k < length; k++) {
    if (k > 0 && !AppendSeparator(context, text, separator)) return 0;
    JsValue v;
    if (!Jsb_GetElement(context, thisObject, k, &v, nullptr)) return 0;
    if (Stopped(context)) {
      Js_ReleaseValue(&v);
      return 0;
    }
    if (locale && v.tag != JS_TAG_OBJECT && v.tag != JS_TAG_UNDEFINED && v.tag != JS_TAG_NULL) {
      // A primitive's toLocaleString is its wrapper's (Number's follows the environment, and a
      // script may have replaced any of them).
      const JsObjectHandle wrapper = Js_ToObject(context, Jsb_FunctionHolder(context, function), JS_LEVEL_SCRIPT, &v);
      Js_ReleaseValue(&v);
      if (!wrapper) return 0;
      Js_MakeObjectValue(&v, context->runtime, wrapper);
      Js_SetContextSlot(context, 0, JOIN_CONVERTING);
      Js_SetContextSlot(context, 1, k + 1);
      PutArg(stack, 1, &v);
      CloseJoinText(text);
      CallLocaleText(context, v, stack);
      Js_AddObjectRef(context->runtime, wrapper, -1);
      return 0;
    }
    if (v.tag == JS_TAG_OBJECT && locale) {
      // The method's answer comes back to argument 1 and is converted there.
      Js_SetContextSlot(context, 0, JOIN_CONVERTING);
      Js_SetContextSlot(context, 1, k + 1);
      PutArg(stack, 1, &v);
      CloseJoinText(text);
      CallLocaleText(context, v, stack);
      return 0;
    }
    if (v.tag == JS_TAG_OBJECT) {
      Js_SetContextSlot(context, 0, JOIN_CONVERTING);
      Js_SetContextSlot(context, 1, k + 1);
      PutArg(stack, 1, &v);
      stack->conversionStep = 0;
      if (!StartConversion(context, stack, 1)) return 0;
      JsValue converted;
      Js_GetArg(stack, 1, &converted);
      if (!AppendValue(context, text, &converted)) return 0;
      Js_SetContextSlot(context, 0, JOIN_PAUSED);
    } else {
      const int32_t ok = AppendValue(context, text, &v);
      Js_ReleaseValue(&v);
      if (!ok) return 0;
    }
    if ((k + 1) % 4 == 0 && k + 1 < length && (PastDeadline(deadline) || Js_CountLoopSteps(context, 4))) {
      Js_SetContextSlot(context, 1, k + 1);
      Js_SetContextSlot(context, 0, JOIN_PAUSED);
      Js_RequestYield(context);
      return 0;
    }
  }
  return 1;
}

int32_t Join(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack,
             bool locale = false) {
  // The length first (its conversion may run script), then the separator.
  uint32_t length;
  if (!Jsb_NativeReadsLength(context, stack, thisObject, &length)) return 0;
  uintptr_t phase = Js_GetContextSlot(context, 0);
  if (phase == 0) {
    if (!Js_ArgToStringDefault(context, stack, 0, ",", 1)) return 0;
    if (!thisObject || JoinActive(context, thisObject, function)) {
      Js_ReturnNewString(context, "", 0);
      return 0;
    }
    JsString result = Js_NewString("", 0);
    if (!result) {
      Js_SetErrorState(context);
      return 0;
    }
    if (!Js_EnsureArgCount(stack, 2)) {
      Js_AddStringRef(result, -1);
      Js_SetErrorState(context);
      return 0;
    }
    Js_SetContextSlot(context, 1, 0);
    Js_SetContextSlot(context, 2, (uintptr_t)result);
    Js_SetFrameEndHook(context, EndJoin);
    Js_SetContextSlot(context, 0, JOIN_PAUSED);
    phase = JOIN_PAUSED;
  }
  JsValue separatorValue;
  Js_GetArg(stack, 0, &separatorValue);
  const JsString separator = (JsString)separatorValue.w1;
  JoinText text;
  OpenJoinText(&text, (JsString)Js_GetContextSlot(context, 2));
  const int32_t r = JoinRun(context, thisObject, function, stack, locale, length, phase, separator, &text);
  CloseJoinText(&text, r != 0);
  if (r) {
    Js_SetContextSlot(context, 2, 0);
    Js_ReturnString(context, text.result);
  }
  return 0;
}

// ---- sort ----

enum : int32_t {
  SORT_RANGE = 0,
  SORT_LOAD_PIVOT = 1,
  SORT_LOAD_I = 2,
  SORT_COMPARE_I = 3,
  SORT_LOAD_J = 4,
  SORT_COMPARE_J = 5,
  SORT_EXCHANGE = 6,
  SORT_FINISHED = 10,
  SORT_FAILED = 11,
};

enum : int32_t { RUN_FINISHED = 0, RUN_BUDGET = 1, RUN_SUSPENDED = 2, RUN_FAILED = 3 };

// Argument slots of a running sort: the comparator, the result of a call or conversion, then the
// values of the three element slots (kept on the stack, where the collector sees them).
enum : int32_t { ARG_COMPARATOR = 0, ARG_RESULT = 1, ARG_SLOT0 = 2, SORT_ARGS = 5 };

enum : int32_t { SORT_STACK = 32, SORT_BUDGET = 100 };

struct SortSlot {
  int32_t present;
  int32_t defined;
  JsString key;  // one reference, or 0
};

struct SortRange {
  uint32_t lo;
  uint32_t hi;
  int32_t depth;
};

struct SortState {
  int32_t phase;  // 0 new, 1 sorting, 2 finished
  int32_t step;
  uint32_t n;
  uint32_t lo, hi;
  int32_t depth;
  uint32_t pivot, i, j;
  SortSlot slots[3];  // pivot, element i, element j
  int32_t compareResult;
  JsObjectHandle comparator;  // 0: the key strings are compared
  SortRange ranges[SORT_STACK];
  int32_t rangeCount;
  int32_t pendingKey;      // slot + 1 whose key a conversion is making, or 0
  int32_t pendingCompare;  // a comparator call is running
  int32_t loadDone;        // the current step's element is loaded
  int32_t compareDone;     // the current step's comparison has its result
  int32_t randomPivots;
  int32_t budget;
};

void DropKey(SortSlot* slot) {
  if (slot->key) Js_AddStringRef(slot->key, -1);
  slot->key = 0;
}

void EndSort(JsContext*, uintptr_t* slots) {
  SortState* s = (SortState*)slots[0];
  if (!s) return;
  for (SortSlot& slot : s->slots) DropKey(&slot);
  Mem_Free(s);
  slots[0] = 0;
}

// The text of a primitive key as a new string, or 0 without memory.
int32_t SetKey(JsContext* context, SortSlot* slot, const JsValue* v) {
  DropKey(slot);
  slot->key = Js_ValueToString(v);
  if (!slot->key) {
    Js_SetErrorState(context);
    return 0;
  }
  return 1;
}

// Loads element index into slot s: RUN_FINISHED when loaded, RUN_SUSPENDED while its key is
// converted by script code, RUN_FAILED.
int32_t LoadSlot(JsContext* context, JsObjectHandle array, SortState* st, JsValueStack* stack, int32_t s,
                 uint32_t index) {
  SortSlot* slot = &st->slots[s];
  DropKey(slot);
  JsValue v;
  if (!Jsb_GetElement(context, array, index, &v, &slot->present)) return RUN_FAILED;
  if (Stopped(context)) {
    Js_ReleaseValue(&v);
    return RUN_FAILED;
  }
  slot->defined = slot->present && v.tag != JS_TAG_UNDEFINED;
  PutArg(stack, ARG_SLOT0 + s, &v);
  if (st->comparator || !slot->defined) return RUN_FINISHED;
  if (v.tag != JS_TAG_OBJECT) return SetKey(context, slot, &v) ? RUN_FINISHED : RUN_FAILED;
  JsValue copy;
  Js_CopyValue(&v, &copy);
  PutArg(stack, ARG_RESULT, &copy);
  stack->conversionStep = 0;
  st->pendingKey = s + 1;
  if (!StartConversion(context, stack, ARG_RESULT)) return Stopped(context) ? RUN_FAILED : RUN_SUSPENDED;
  JsValue text;
  Js_GetArg(stack, ARG_RESULT, &text);
  st->pendingKey = 0;
  return SetKey(context, slot, &text) ? RUN_FINISHED : RUN_FAILED;
}

// Compares slots a and b: RUN_FINISHED with the sign in compareResult, RUN_SUSPENDED while the
// comparator runs.
int32_t CompareSlots(JsContext* context, JsObjectHandle array, SortState* st, JsValueStack* stack, int32_t a,
                     int32_t b) {
  const SortSlot& x = st->slots[a];
  const SortSlot& y = st->slots[b];
  st->budget--;
  if (!x.present || !y.present) {
    st->compareResult = x.present == y.present ? 0 : (x.present ? -1 : 1);
    return RUN_FINISHED;
  }
  if (!x.defined || !y.defined) {
    st->compareResult = x.defined == y.defined ? 0 : (x.defined ? -1 : 1);
    return RUN_FINISHED;
  }
  if (!st->comparator) {
    const int32_t charset = Js_EnvCharset(context->environment);
    const int32_t r =
        Cs_CompareText(Js_GetStringChars(x.key), Js_GetStringLength(x.key), (CharsetId)charset,
                       Js_GetStringChars(y.key), Js_GetStringLength(y.key), (CharsetId)charset, nullptr, 0);
    st->compareResult = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return RUN_FINISHED;
  }
  JsValue va, vb;
  Js_GetArg(stack, ARG_SLOT0 + a, &va);
  Js_GetArg(stack, ARG_SLOT0 + b, &vb);
  if (Js_PushValue(context, stack, &va) < 0) return RUN_FAILED;
  if (Js_PushValue(context, stack, &vb) < 0) {
    Js_PopValues(stack, 1);
    return RUN_FAILED;
  }
  stack->callArgCount = 2;
  stack->calleeSlotCount = 1;
  stack->resultSlot = ARG_RESULT;
  stack->conversionStep = 0;
  st->pendingCompare = 1;
  Js_InvokeCallHook(context, array, st->comparator, stack);
  return RUN_SUSPENDED;
}

// The sign of a comparator's answer (NaN and objects count as 0).
int32_t SignOf(JsContext* context, const JsValue* v) {
  if (v->tag == JS_TAG_OBJECT) return 0;
  JsValue n;
  Js_ToNumber(v, context->environment, &n);
  if (n.tag == JS_TAG_NAN || n.tag == JS_TAG_ZERO) return 0;
  if (n.tag == JS_TAG_INFINITY) return 1;
  if (n.tag == JS_TAG_NEG_INFINITY) return -1;
  const double d = Js_NumberToDouble(&n);
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Exchanges elements i and j of the array, read afresh (a hole moves as a hole).
int32_t Exchange(JsContext* context, JsObjectHandle array, uint32_t i, uint32_t j) {
  JsValue vi, vj;
  int32_t pi, pj;
  if (!Jsb_GetElement(context, array, i, &vi, &pi)) return 0;
  if (!Jsb_GetElement(context, array, j, &vj, &pj)) {
    Js_ReleaseValue(&vi);
    return 0;
  }
  int32_t ok = pj ? Jsb_PutElement(context, array, i, &vj) : Jsb_DeleteElement(context, array, i);
  ok = ok && (pi ? Jsb_PutElement(context, array, j, &vi) : Jsb_DeleteElement(context, array, j));
  Js_ReleaseValue(&vi);
  Js_ReleaseValue(&vj);
  return ok;
}

bool PushRange(SortState* st, uint32_t lo, uint32_t hi, int32_t depth) {
  if (st->rangeCount >= SORT_STACK) return false;
  st->ranges[st->rangeCount++] = SortRange{lo, hi, depth};
  return true;
}

// The partitioner: runs until the sort finishes, the comparison budget is used, script code runs or
// something fails.
int32_t Partition(JsContext* context, JsObjectHandle array, SortState* st, JsValueStack* stack) {
  for (;;) {
    int32_t r;
    switch (st->step) {
      case SORT_RANGE:
        while (st->hi - st->lo < 2) {
          if (st->rangeCount == 0) {
            st->step = SORT_FINISHED;
            return RUN_FINISHED;
          }
          const SortRange next = st->ranges[--st->rangeCount];
          st->lo = next.lo;
          st->hi = next.hi;
          st->depth = next.depth;
          if (st->depth >= 8 && st->hi - st->lo >= st->n / 2) st->randomPivots = 1;
        }
        st->pivot = st->randomPivots ? st->lo + Port_RandomBelow(st->hi - st->lo) : st->lo + (st->hi - st->lo) / 2;
        st->step = SORT_LOAD_PIVOT;
        st->loadDone = 0;
        break;
      case SORT_LOAD_PIVOT:
        if (!st->loadDone && (r = LoadSlot(context, array, st, stack, 0, st->pivot)) != RUN_FINISHED) return r;
        st->i = st->lo;
        st->j = st->hi - 1;
        st->step = SORT_LOAD_I;
        st->loadDone = 0;
        break;
      case SORT_LOAD_I:
        if (!st->loadDone && (r = LoadSlot(context, array, st, stack, 1, st->i)) != RUN_FINISHED) return r;
        st->step = SORT_COMPARE_I;
        st->compareDone = 0;
        break;
      case SORT_COMPARE_I:
        if (st->budget <= 0) return RUN_BUDGET;
        if (!st->compareDone && (r = CompareSlots(context, array, st, stack, 1, 0)) != RUN_FINISHED) return r;
        st->loadDone = 0;
        if (st->compareResult < 0) {
          // A scan that would leave its range (an inconsistent comparator) ends the sort.
          if (++st->i >= st->hi) {
            st->step = SORT_FINISHED;
            return RUN_FINISHED;
          }
          st->step = SORT_LOAD_I;
        } else {
          st->step = SORT_LOAD_J;
        }
        break;
      case SORT_LOAD_J:
        if (!st->loadDone && (r = LoadSlot(context, array, st, stack, 2, st->j)) != RUN_FINISHED) return r;
        st->step = SORT_COMPARE_J;
        st->compareDone = 0;
        break;
      case SORT_COMPARE_J:
        if (st->budget <= 0) return RUN_BUDGET;
        if (!st->compareDone && (r = CompareSlots(context, array, st, stack, 0, 2)) != RUN_FINISHED) return r;
        st->loadDone = 0;
        if (st->compareResult < 0) {
          if (st->j == st->lo) {
            st->step = SORT_FINISHED;
            return RUN_FINISHED;
          }
          st->j--;
          st->step = SORT_LOAD_J;
        } else {
          st->step = SORT_EXCHANGE;
        }
        break;
      case SORT_EXCHANGE: {
        if (st->i < st->j) {
          if (!Exchange(context, array, st->i, st->j)) return RUN_FAILED;
          st->i++;
          st->j--;
          st->step = SORT_LOAD_I;
          st->loadDone = 0;
          break;
        }
        const uint32_t lo = st->lo, hi = st->hi, i = st->i, j = st->j;
        const int32_t depth = st->depth + 1;
        st->step = SORT_RANGE;
        if (!st->slots[0].present) {
          // Everything from i on is a hole.
          st->hi = i;
          st->depth = depth;
          break;
        }
        const uint32_t leftSize = i - lo, rightSize = hi - (j + 1);
        bool pushed = true;
        if (leftSize > rightSize) {
          if (leftSize > 1) pushed = PushRange(st, lo, i, depth);
          st->lo = j + 1;
        } else {
          if (rightSize > 1) pushed = PushRange(st, j + 1, hi, depth);
          st->hi = i;
        }
        st->depth = depth;
        if (!pushed) {
          // Only an inconsistent comparator nests this deep: the array keeps its current order.
          st->step = SORT_FINISHED;
          return RUN_FINISHED;
        }
        break;
      }
      default:
        return st->step == SORT_FINISHED ? RUN_FINISHED : RUN_FAILED;
    }
  }
}

// Takes the answer of the conversion or call that just returned.
int32_t Resume(JsContext* context, SortState* st, JsValueStack* stack) {
  if (st->pendingCompare) {
    JsValue v;
    Js_GetArg(stack, ARG_RESULT, &v);
    st->compareResult = SignOf(context, &v);
    st->pendingCompare = 0;
    st->compareDone = 1;
    return RUN_FINISHED;
  }
  if (st->pendingKey) {
    if (!StartConversion(context, stack, ARG_RESULT)) return Stopped(context) ? RUN_FAILED : RUN_SUSPENDED;
    JsValue text;
    Js_GetArg(stack, ARG_RESULT, &text);
    SortSlot* slot = &st->slots[st->pendingKey - 1];
    st->pendingKey = 0;
    if (!SetKey(context, slot, &text)) return RUN_FAILED;
    st->loadDone = 1;
  }
  return RUN_FINISHED;
}

int32_t Sort(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  SortState* st = (SortState*)Js_GetContextSlot(context, 0);
  if (!st) {
    if (!thisObject) {
      Js_ReturnUndefined(context);
      return 0;
    }
    uint32_t length;
    if (!Jsb_NativeReadsLength(context, stack, thisObject, &length)) return 0;
    JsValue comparator;
    Js_GetArg(stack, 0, &comparator);
    JsObjectHandle function = 0;
    if (comparator.tag != JS_TAG_UNDEFINED) {
      function = comparator.tag == JS_TAG_OBJECT ? Js_GetCallableObject(&comparator) : 0;
      const JsClassHooks* hooks = function ? Js_GetObjectClass(context->runtime, function) : nullptr;
      if (!hooks || !hooks->call) {
        Js_ThrowNotFunction(context, nullptr, &comparator);
        return 0;
      }
    }
    if (!Js_EnsureArgCount(stack, SORT_ARGS)) {
      Js_SetErrorState(context);
      return 0;
    }
    st = (SortState*)Mem_AllocZeroed((int32_t)sizeof(SortState));
    if (!st) {
      Js_SetErrorState(context);
      return 0;
    }
    st->phase = 1;
    st->comparator = function;
    st->n = length;
    st->lo = 0;
    st->hi = st->n;
    st->budget = SORT_BUDGET;
    Js_SetContextSlot(context, 0, (uintptr_t)st);
    Js_SetFrameEndHook(context, EndSort);
  } else {
    const int32_t r = Resume(context, st, stack);
    if (r == RUN_SUSPENDED) return 0;
    if (r == RUN_FAILED) {
      st->step = SORT_FAILED;
      return 0;
    }
  }
  for (;;) {
    const int32_t r = Partition(context, thisObject, st, stack);
    if (r == RUN_FINISHED) {
      st->phase = 2;
      Js_ReturnObject(context, thisObject);
      return 0;
    }
    if (r == RUN_SUSPENDED) return 0;
    if (r == RUN_FAILED) {
      st->step = SORT_FAILED;
      if (!Stopped(context)) Js_SetErrorState(context);
      return 0;
    }
    st->budget = SORT_BUDGET;
    if (PastDeadline(Js_GetContextDeadline(context)) || Js_CountLoopSteps(context, SORT_BUDGET)) {
      Js_RequestYield(context);
      return 0;
    }
  }
}

}  // namespace

int32_t Jsb_ArrayJoin(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  return Join(context, thisObject, function, stack);
}

int32_t Jsb_ArrayToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  if (Js_GetContextSlot(context, 0) == 0) Js_PopValues(stack, CountOf(stack));
  return Join(context, thisObject, function, stack);
}

int32_t Jsb_ArrayToLocaleString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                JsValueStack* stack) {
  if (Js_GetContextSlot(context, 0) == 0) Js_PopValues(stack, CountOf(stack));
  return Join(context, thisObject, function, stack, true);
}

int32_t Jsb_ArraySort(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  return Sort(context, thisObject, function, stack);
}
