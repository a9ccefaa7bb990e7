// String.prototype's character, search, slicing, case and HTML methods, String.fromCharCode and the
// method rows. Every position a script sees counts characters of the string charset.
#include <cstring>
#include <string>

#include "foundation/charsets/cs_compare.h"
#include "script/js_charset.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"
#include "script/jsb_string.h"

namespace {

// Implements script string methods as native bodies that leave their result, or an error state, in
// the context and return 0. Most bodies begin with Jsb_ThisString, which puts the receiver behind
// the arguments and converts it to text before them. A conversion may be left pending: the body
// then returns 0 and later runs again from the top, so frame slot 0 and the values already
// converted on the stack carry the progress. Positions are taken as character counts, turned into
// byte offsets for searching, and turned back for the result. The constexpr rows at the end tie
// script names to these bodies, and the shared helpers after them also serve the pattern methods.
int32_t CharsetOf(JsContext* context) { return Js_EnvCharset(context->environment); }

// Returns a fresh string, or enters the error state when making it failed.
void ReturnMade(JsContext* context, JsString s) {
  if (!s) {
    Js_SetErrorState(context);
    return;
  }
  // Hands over the caller's reference, which is why a borrowed string, such as one still held by
  // the argument stack, goes through Js_RetainString before it is returned.
  Js_ReturnString(context, s);
}

// Does no conversion: only an object of the String class that holds a string value is accepted. A
// null this or an object of another class leaves v undefined and throws.
int32_t StringValueOf(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  JsRuntime* runtime = context->runtime;
  JsValue v = {JS_TAG_UNDEFINED, 0, 0, 0};
  if (thisObject && Js_GetObjectClass(runtime, thisObject) == &Jsb_StringClass) Js_GetObjectValue(runtime, thisObject, &v);
  if (v.tag != JS_TAG_STRING) {
    Js_ThrowBadThis(context, Js_GetClassName(runtime, thisObject));
    return 0;
  }
  Js_ReturnString(context, Js_RetainString((JsString)v.w1));
  return 0;
}

// charAt (Code false) and charCodeAt (Code true) share the position check and part only in the
// result. Outside the text the first gives an empty string and the second NaN.
template <bool Code>
int32_t StringCharAt(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsString s = Jsb_ThisString(context, thisObject, stack, 1);
  if (!s) return 0;
  int32_t pos = 0;
  if (!Jsb_ArgPosition(context, stack, 0, 0, &pos)) return 0;
  const int32_t charset = CharsetOf(context);
  // Counting and slicing by character below rely on this index, so a failure to build it ends the
  // call.
  if (!Js_EnsureCharIndex(s, charset)) {
    Js_SetErrorState(context);
    return 0;
  }
  if (pos < 0 || pos >= Js_GetStringCharCount(s, charset)) {
    if (Code)
      Js_ReturnNaN(context);
    else
      Js_ReturnNewString(context, "", 0);
    return 0;
  }
  if (!Code) {
    ReturnMade(context, Js_SubstringByChars(s, pos, pos + 1, charset));
    return 0;
  }
  // charCodeAt goes through big-endian UCS-2 whatever the string charset is, so the code is the
  // same in each of them.
  int32_t offset = 0, length = 0;
  Js_GetCharByteRange(s, pos, charset, &offset, &length);
  const uint8_t* bytes = Js_GetStringChars(s) + offset;
  uint8_t unit[8];
  int32_t written = 0;
  // ASCII in UTF-8 needs no converter: "A" gives the bytes 0 and 65, hence 65.
  if (length == 1 && bytes[0] < 128 && charset == JS_CHARSET_UTF_8) {
    unit[0] = 0;
    unit[1] = bytes[0];
    // The null destination only measures; the conversion is done when the result fits the eight
    // bytes of unit.
    written = 2;
  } else if (length > 0 && Js_ConvertText(nullptr, bytes, length, JS_CHARSET_UCS2_BE, charset) <= (int32_t)sizeof unit) {
    written = Js_ConvertText(unit, bytes, length, JS_CHARSET_UCS2_BE, charset);
  }
  // Exactly one 16-bit unit counts as a code. A character that converts to nothing, or to more
  // than one unit, gives NaN.
  if (written != 2) {
    Js_ReturnNaN(context);
    return 0;
  }
  // The high byte comes first: U+20AC arrives as 0x20 and 0xAC and gives 8364.
  Js_ReturnInt(context, (unit[0] << 8) | unit[1]);
  return 0;
}

// Takes any number of arguments, so the receiver goes after the last one instead of at a fixed
// index. For "a".concat("b", "c") the stack holds b, c, a: the receiver is at 2, the rest joins to
// "bc", and the result is "abc".
int32_t StringConcat(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  // Slot 0 is still 0 only in the first run; without this test a run resumed after a pending
  // conversion would push the receiver again.
  if (Js_GetContextSlot(context, 0) == 0) {
    JsValue self;
    Js_MakeObjectValue(&self, runtime, thisObject);
    if (Js_PushValue(context, stack, &self) < 0) return 0;
    Js_SetContextSlot(context, 0, JSB_STR_RECEIVER_PLACED);
  }
  const int32_t count = stack->top - stack->base;
  // The receiver converts before the arguments, though it lies above them.
  if (!Jsb_ConvertReceiver(context, stack, count - 1)) return 0;
  for (int32_t i = 0; i < count - 1; i++)
    if (!Js_ArgToString(context, stack, i)) return 0;
  JsValue last;
  Js_GetArg(stack, count - 1, &last);
  JsString receiver = (JsString)last.w1;
  if (count == 1) {
    Js_ReturnString(context, Js_RetainString(receiver));
    return 0;
  }
  JsString rest = Js_JoinArgs(stack, 0, count - 2, "", 0);
  if (!rest) {
    Js_SetErrorState(context);
    return 0;
  }
  // Both texts are pinned because making the new string allocates, and string blocks can move.
  const uint8_t* a = Js_LockStringChars(receiver);
  const uint8_t* b = Js_LockStringChars(rest);
  JsString out = Js_NewStringConcat(a, Js_GetStringLength(receiver), b, Js_GetStringLength(rest));
  Js_UnlockStringChars(rest);
  Js_UnlockStringChars(receiver);
  // The joined string belongs to this method, while the receiver's reference stays with the stack.
  Js_AddStringRef(rest, -1);
  ReturnMade(context, out);
  return 0;
}

// indexOf and lastIndexOf: the receiver at 2, the search text at 0.
template <bool Last>
int32_t StringIndexOf(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsString s = Jsb_ThisString(context, thisObject, stack, 2);
  if (!s) return 0;
  JsString search = Js_ArgToString(context, stack, 0);
  if (!search) return 0;
  int32_t pos = 0;
  // A missing or NaN position means the end of the text for lastIndexOf, but the start for
  // indexOf.
  if (Last) {
    JsValue n;
    if (!Js_ArgToNumber(context, stack, 1, &n)) return 0;
    if (n.tag == JS_TAG_NAN)
      pos = 2147483647;
    else
      Js_ToInt32Saturated(&n, &pos);
  } else if (!Jsb_ArgPosition(context, stack, 1, 0, &pos)) {
    return 0;
  }
  if (pos < 0) pos = 0;
  const int32_t charset = CharsetOf(context);
  if (!Js_EnsureCharIndex(s, charset)) {
    Js_SetErrorState(context);
    return 0;
  }
  const int32_t count = Js_GetStringCharCount(s, charset);
  const int32_t searchLength = Js_GetStringLength(search);
  // Empty search text is found at the position itself, held to the text: "abc".indexOf("", 9)
  // gives 3.
  if (searchLength == 0) {
    Js_ReturnInt(context, pos < count ? pos : count);
    return 0;
  }
  const uint8_t* needle = Js_GetStringChars(search);
  if (!Last) {
    const int32_t from = Jsb_CharOffset(s, pos < count ? pos : count, charset);
    const int32_t at = Jsb_FindText(s, needle, searchLength, from, charset);
    Js_ReturnInt(context, at < 0 ? -1 : Jsb_CharIndex(s, at, charset));
    return 0;
  }
  // lastIndexOf scans forward and keeps the last hit whose character index is not past pos.
  // "abab".lastIndexOf("ab", 1) takes the hit at 0, then stops at the one at 2.
  int32_t best = -1;
  // One cursor serves the boundary test and the other the index count. Offsets only grow in this
  // loop, so each walk goes on from where it stood instead of from the start of the text.
  JsCharCursor found = {}, counted = {};
  for (int32_t from = 0;;) {
    const int32_t at = Jsb_FindText(s, needle, searchLength, from, charset, &found);
    if (at < 0) break;
    const int32_t index = Jsb_CharIndex(s, at, charset, &counted);
    if (index > pos) break;
    best = index;
    // Stepping one byte, not the needle's length, keeps overlapping hits: "aaa".lastIndexOf("aa")
    // gives 1.
    from = at + 1;
  }
  Js_ReturnInt(context, best);
  return 0;
}

int32_t StringLocaleCompare(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsString s = Jsb_ThisString(context, thisObject, stack, 1);
  if (!s) return 0;
  JsString that = Js_ArgToString(context, stack, 0);
  if (!that) return 0;
  // Text pointers are fetched only after both conversions, since a conversion may allocate and
  // move blocks.
  const int32_t r = Js_CompareText(Js_GetStringChars(s), Js_GetStringLength(s), Js_GetStringChars(that),
                                   Js_GetStringLength(that), CharsetOf(context));
  Js_ReturnInt(context, r);
  return 0;
}

// The second argument is an end position for SLICE and SUBSTRING, but a length for SUBSTR.
enum SliceKind { SLICE, SUBSTRING, SUBSTR };

template <SliceKind Kind>
int32_t StringSlice(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsString s = Jsb_ThisString(context, thisObject, stack, 2);
  if (!s) return 0;
  int32_t a = 0, b = 0;
  // A missing second argument becomes the largest int32, which the clamp to count turns into the
  // end of the text.
  if (!Jsb_ArgPosition(context, stack, 0, 0, &a) || !Jsb_ArgPosition(context, stack, 1, 2147483647, &b)) return 0;
  const int32_t charset = CharsetOf(context);
  if (!Js_EnsureCharIndex(s, charset)) {
    Js_SetErrorState(context);
    return 0;
  }
  const int32_t count = Js_GetStringCharCount(s, charset);
  if (Kind == SLICE) {
    // Negative positions count from the end: "hello".slice(-3, -1) becomes 2 and 4, giving "ll".
    if (a < 0) a += count;
    if (b < 0) b += count;
  } else if (Kind == SUBSTRING) {
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    // Swapped after negatives become 0, so "hello".substring(3, -1) is the range 0 to 3, "hel".
    if (a > b) {
      const int32_t t = a;
      a = b;
      b = t;
    }
  } else {
    if (a < 0) a += count;
    // A start still before the text counts from its first character (as the length does).
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    // Turns the length into an end position without overflow: with the length missing and a = 1,
    // the sum would exceed int32, so the end saturates.
    b = a > 2147483647 - b ? 2147483647 : a + b;
  }
  if (a > count) a = count;
  if (b > count) b = count;
  ReturnMade(context, Js_SubstringByChars(s, a, b, charset));
  return 0;
}

// Runs Cs_ChangeCase twice, first with no destination to learn the size, then into the new string,
// because a change of case can alter the byte length.
template <int32_t Upper>
int32_t StringChangeCase(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsString s = Jsb_ThisString(context, thisObject, stack, 0);
  if (!s) return 0;
  const int32_t charset = CharsetOf(context);
  const int32_t length = Js_GetStringLength(s);
  const int32_t needed = Cs_ChangeCase(Js_GetStringChars(s), length, nullptr, charset, Upper);
  JsString out = Js_NewString(nullptr, needed > length ? needed : length);
  if (!out) {
    Js_SetErrorState(context);
    return 0;
  }
  // The source is pinned only now, after the allocation that could have moved it.
  const uint8_t* from = Js_LockStringChars(s);
  const int32_t written = Cs_ChangeCase(from, length, Js_GetStringChars(out), charset, Upper);
  Js_UnlockStringChars(s);
  // The room may exceed what was written, so the length and the ending zero are set from the
  // second pass.
  Js_SetStringLength(out, written);
  Js_GetStringChars(out)[written] = 0;
  Js_ReturnString(context, out);
  return 0;
}

// ---- HTML wrappers ----

struct Wrapper {
  // With an argument the text stops after the opening quote; StringWrap adds the argument, the
  // closing quote and the bracket.
  const char* open;   // up to the argument, or the whole opening tag
  const char* close;
  bool argument;
};

// StringWrap takes its entry by index, so this order must agree with the numbers in ROWS: 0 is
// anchor, 6 is bold, 12 is sup.
constexpr Wrapper WRAPPERS[] = {
    {"<a name=\"", "</a>", true},  {"<a href=\"", "</a>", true},       {"<font color=\"", "</font>", true},
    {"<font size=\"", "</font>", true}, {"<big>", "</big>", false},  {"<blink>", "</blink>", false},
    {"<b>", "</b>", false},        {"<tt>", "</tt>", false},           {"<i>", "</i>", false},
    {"<small>", "</small>", false}, {"<strike>", "</strike>", false}, {"<sub>", "</sub>", false},
    {"<sup>", "</sup>", false},
};

template <int32_t K>
int32_t StringWrap(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  const Wrapper& w = WRAPPERS[K];
  // The receiver's index equals the number of arguments kept, so "x".bold(1) drops the 1 and
  // places the receiver at 0.
  JsString s = Jsb_ThisString(context, thisObject, stack, w.argument ? 1 : 0);
  if (!s) return 0;
  JsString argument = 0;
  if (w.argument && !(argument = Js_ArgToString(context, stack, 0))) return 0;
  JsString out = Js_NewStringFromCStr(w.open);
  if (!out) {
    Js_SetErrorState(context);
    return 0;
  }
  JsStringBuilder b;
  Js_BeginStringEdit(out, &b);
  int32_t ok = 1;
  if (argument) ok = Js_BuildAppendString(out, &b, argument) && Js_BuildAppendCStr(out, &b, "\">");
  ok = ok && Js_BuildAppendString(out, &b, s) && Js_BuildAppendCStr(out, &b, w.close);
  // The edit is closed on failure too, before the unfinished string is released; the zero then
  // makes ReturnMade enter the error state.
  Js_EndStringEdit(out, &b);
  if (!ok) {
    Js_AddStringRef(out, -1);
    out = 0;
  }
  ReturnMade(context, out);
  return 0;
}

// ---- String.fromCharCode ----

int32_t StringFromCharCode(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  const int32_t count = stack->top - stack->base;
  // All conversions finish before the buffer is allocated, so leaving for a pending one cannot
  // leak it.
  for (int32_t i = 0; i < count; i++)
    if (!Js_ArgToNumber(context, stack, i, nullptr)) return 0;
  if (count == 0) {
    Js_ReturnNewString(context, "", 0);
    return 0;
  }
  uint8_t* units = (uint8_t*)Mem_Alloc(2 * count);
  if (!units) {
    Js_SetErrorState(context);
    return 0;
  }
  for (int32_t i = 0; i < count; i++) {
    JsValue v;
    Js_GetArg(stack, i, &v);
    // Values wrap to 16 bits: 65601 becomes 65, stored as the bytes 0 and 65.
    const uint16_t u = Js_ToUint16(&v, context->environment);
    units[2 * i] = (uint8_t)(u >> 8);
    units[2 * i + 1] = (uint8_t)u;
  }
  const int32_t charset = CharsetOf(context);
  // A measuring pass sizes the string; a result of zero or less yields an empty one.
  const int32_t bound = Js_ConvertText(nullptr, units, 2 * count, charset, JS_CHARSET_UCS2_BE);
  JsString out = Js_NewString(nullptr, bound > 0 ? bound : 0);
  if (out) {
    const int32_t written = bound > 0 ? Js_ConvertText(Js_GetStringChars(out), units, 2 * count, charset,
                                                       JS_CHARSET_UCS2_BE)
                                      : 0;
    Js_SetStringLength(out, written > 0 ? written : 0);
    Js_GetStringChars(out)[written > 0 ? written : 0] = 0;
  }
  // Reached whether or not the string was made, so the buffer is freed on both paths.
  Mem_Free(units);
  ReturnMade(context, out);
  return 0;
}

// The length of the name is worked out at compile time, which lets the rows be constants.
constexpr JsNativeMethod Row(const char* name, JsNativeImpl impl, intptr_t args) {
  return JsNativeMethod{Js_MaterialiseMethod,
                        {name, (intptr_t)std::char_traits<char>::length(name), JS_ATTR_DONTENUM, name, impl, args, 0}};
}

// Method pairs such as toString and valueOf share one body, so a change to it affects both names.
// Adding a method means raising the size here, in Jsb_StringMethodRows and in the header's
// declaration, and adding its pointer to the table below.
constexpr JsNativeMethod ROWS[32] = {
    Row("toString", StringValueOf, 0),
    Row("valueOf", StringValueOf, 0),
    Row("charAt", StringCharAt<false>, 1),
    Row("charCodeAt", StringCharAt<true>, 1),
    Row("concat", StringConcat, 1),
    Row("indexOf", StringIndexOf<false>, 1),
    Row("lastIndexOf", StringIndexOf<true>, 1),
    Row("localeCompare", StringLocaleCompare, 1),
    Row("slice", StringSlice<SLICE>, 2),
    Row("substring", StringSlice<SUBSTRING>, 2),
    Row("substr", StringSlice<SUBSTR>, 2),
    Row("split", Jsb_StringSplit, 2),
    Row("match", Jsb_StringMatch, 1),
    Row("replace", Jsb_StringReplace, 2),
    Row("search", Jsb_StringSearch, 1),
    Row("toLowerCase", StringChangeCase<0>, 0),
    Row("toLocaleLowerCase", StringChangeCase<0>, 0),
    Row("toUpperCase", StringChangeCase<1>, 0),
    Row("toLocaleUpperCase", StringChangeCase<1>, 0),
    Row("anchor", StringWrap<0>, 1),
    Row("link", StringWrap<1>, 1),
    Row("fontcolor", StringWrap<2>, 1),
    Row("fontsize", StringWrap<3>, 1),
    Row("big", StringWrap<4>, 0),
    Row("blink", StringWrap<5>, 0),
    Row("bold", StringWrap<6>, 0),
    Row("fixed", StringWrap<7>, 0),
    Row("italics", StringWrap<8>, 0),
    Row("small", StringWrap<9>, 0),
    Row("strike", StringWrap<10>, 0),
    Row("sub", StringWrap<11>, 0),
    Row("sup", StringWrap<12>, 0),
};

constexpr JsNativeMethod FROM_CHAR_CODE_ROW = Row("fromCharCode", StringFromCharCode, 1);

}  // namespace

const JsNativeMethod* const Jsb_StringMethodRows[32] = {
    &ROWS[0],  &ROWS[1],  &ROWS[2],  &ROWS[3],  &ROWS[4],  &ROWS[5],  &ROWS[6],  &ROWS[7],
    &ROWS[8],  &ROWS[9],  &ROWS[10], &ROWS[11], &ROWS[12], &ROWS[13], &ROWS[14], &ROWS[15],
    &ROWS[16], &ROWS[17], &ROWS[18], &ROWS[19], &ROWS[20], &ROWS[21], &ROWS[22], &ROWS[23],
    &ROWS[24], &ROWS[25], &ROWS[26], &ROWS[27], &ROWS[28], &ROWS[29], &ROWS[30], &ROWS[31],
};
const JsNativeMethod* const Jsb_StringStaticRows[1] = {&FROM_CHAR_CODE_ROW};

// ---- Shared by the String methods ----

int32_t Jsb_PlaceReceiver(JsContext* context, JsObjectHandle thisObject, JsValueStack* arguments, int32_t index) {
  // A later run of the same call finds the receiver in place; cutting the list and pushing again
  // would lose the converted value.
  if (Js_GetContextSlot(context, 0) != 0) return 1;
  if (!Js_EnsureArgCount(arguments, index)) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue self;
  Js_MakeObjectValue(&self, context->runtime, thisObject);
  if (Js_PushValue(context, arguments, &self) < 0) return 0;
  // Recorded only once the push has succeeded.
  Js_SetContextSlot(context, 0, JSB_STR_RECEIVER_PLACED);
  return 1;
}

JsString Jsb_ConvertReceiver(JsContext* context, JsValueStack* arguments, int32_t index) {
  // In later runs the conversion order must not restart, as arguments below the receiver may
  // already be converted.
  if (Js_GetContextSlot(context, 0) != JSB_STR_RECEIVER_PLACED) return Js_ArgToString(context, arguments, index);
  JsString s = Js_ArgToString(context, arguments, index);
  if (!s) return 0;
  // Conversions of a native's arguments run in index order; the receiver, converted first from the
  // highest index, starts that order afresh for the arguments below it.
  arguments->conversionStep = 0;
  Js_SetContextSlot(context, 0, JSB_STR_RECEIVER_CONVERTED);
  return s;
}

// For "abc".charAt(1, 9) with index 1, the list is cut to the 1 and the receiver lands at index 1.
JsString Jsb_ThisString(JsContext* context, JsObjectHandle thisObject, JsValueStack* arguments, int32_t index) {
  if (!Jsb_PlaceReceiver(context, thisObject, arguments, index)) return 0;
  return Jsb_ConvertReceiver(context, arguments, index);
}

int32_t Jsb_ArgPosition(JsContext* context, JsValueStack* stack, int32_t i, int32_t fallback, int32_t* out) {
  if (Js_ArgMissing(stack, i)) {
    *out = fallback;
    return 1;
  }
  JsValue v;
  if (!Js_ArgToNumber(context, stack, i, &v)) return 0;
  // Saturation keeps huge values ordered: 1e10 becomes 2147483647 instead of wrapping.
  Js_ToInt32Saturated(&v, out);
  return 1;
}

// In UTF-8, character 1 of a text starting with U+00E9 lies at byte 2.
int32_t Jsb_CharOffset(JsString s, int32_t charIndex, int32_t charset) {
  Js_EnsureCharIndex(s, charset);
  return Js_CharIndexToOffset(Js_GetStringAttachment(s), Js_GetStringChars(s), Js_GetStringLength(s), charIndex,
                              charset);
}

int32_t Jsb_CharIndex(JsString s, int32_t offset, int32_t charset, JsCharCursor* cursor) {
  JsCharCursor fresh = {};
  int32_t index = 0;
  // The end is answered from the count, without a walk.
  if (offset >= Js_GetStringLength(s)) return Js_GetStringCharCount(s, charset);
  Js_OffsetToCharIndex(s, offset, charset, cursor ? cursor : &fresh, &index);
  return index;
}

// Searches raw bytes, then rejects hits inside a character. In Shift_JIS the byte 0x5C can end a
// two-byte character: in 0x83 0x5C 0x5C a search for 0x5C rejects offset 1 and returns 2.
int32_t Jsb_FindText(JsString s, const uint8_t* needle, int32_t needleLength, int32_t from, int32_t charset,
                     JsCharCursor* cursor) {
  const uint8_t* chars = Js_GetStringChars(s);
  const int32_t length = Js_GetStringLength(s);
  JsCharCursor fresh = {};
  if (!cursor) cursor = &fresh;
  // Stops once the needle no longer fits in the rest, which also keeps the size passed to memmem
  // from going negative.
  for (int32_t at = from; at >= 0 && length - at >= needleLength;) {
    const uint8_t* hit = (const uint8_t*)memmem(chars + at, (size_t)(length - at), needle, (size_t)needleLength);
    if (!hit) return -1;
    const int32_t offset = (int32_t)(hit - chars);
    int32_t index = 0;
    if (Js_OffsetToCharIndex(s, offset, charset, cursor, &index)) return offset;
    // Goes on one byte after the rejected hit, since a valid one may overlap it.
    at = offset + 1;
  }
  return -1;
}
