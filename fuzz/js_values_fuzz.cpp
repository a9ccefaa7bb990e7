// Number and string reading of script values on outside text: ToNumber, parseInt in every radix,
// parseFloat and the integer-only reader must stay inside the text and report an end inside it; the
// number written back as text reads back exactly to the same number; escape and unescape, and the URI
// percent decoders, never read past the text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "script/js_number.h"
#include "script/js_percent.h"
#include "script/js_string.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "js_values: check at line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

constexpr int32_t kCharsets[] = {35, 1, 2, 4, 36};

int32_t KeepNone(uint8_t, int32_t) { return 0; }
int32_t KeepReserved(uint8_t b, int32_t) {
  for (const char* p = ";/?:@&=+$,#"; *p; ++p)
    if (b == static_cast<uint8_t>(*p)) return 1;
  return 0;
}

void CheckEnd(const uint8_t* text, int32_t n, const uint8_t* end, int32_t remaining) {
  Check(end >= text && end <= text + n);
  Check(remaining >= 0 && remaining <= n);
}

// x's radix-10 text reads back as x, bit for bit.
void CheckRoundTrip(double x) {
  char buffer[64];
  const int32_t written = Js_NumberToText(x, 10, buffer);
  Check(written > 0 && written < 64);
  JsEnvironment plain = {};
  plain.charset = 35;
  const uint8_t* end = nullptr;
  int32_t remaining = 0;
  JsValue back;
  Js_StringToNumber(reinterpret_cast<const uint8_t*>(buffer), written, &plain, &end, &remaining, &back);
  Check(remaining == 0);
  const double y = back.tag == JS_TAG_DOUBLE ? Js_ValueDouble(&back) : back.tag == JS_TAG_INT ? (double)(int32_t)back.w1 : (double)NAN;
  Check(y == x);
}

void Release(JsString s) {
  if (s) Js_AddStringRef(s, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  FuzzInput in(data, size);
  JsEnvironment env = {};
  env.charset = kCharsets[in.Take(sizeof(kCharsets) / sizeof(kCharsets[0]))];
  env.flags = in.Take(2) ? JS_INTEGER_ONLY : 0;
  const int32_t radix = static_cast<int32_t>(in.Take(38));  // 0, 1 and 37 are refused radixes
  size_t length = 0;
  const uint8_t* rest = in.Rest(&length);
  std::vector<uint8_t> copy(rest, rest + length);
  const uint8_t* text = copy.data();
  const int32_t n = static_cast<int32_t>(length);

  const uint8_t* end = nullptr;
  int32_t remaining = 0;
  JsValue v;
  Js_StringToNumber(text, n, &env, &end, &remaining, &v);
  CheckEnd(text, n, end, remaining);
  Js_ParseIntText(text, n, radix, &env, &end, &remaining, &v);
  CheckEnd(text, n, end, remaining);
  Js_ParseIntegerOnly(text, n, &env, &end, &remaining, &v);
  CheckEnd(text, n, end, remaining);
  Js_ParseFloatText(text, n, &env, &end, &remaining, &v);
  CheckEnd(text, n, end, remaining);

  // A finite double written in radix 10 reads back as itself: the one the text read, and the one
  // whose bits are the input's first eight bytes.
  if (v.tag == JS_TAG_DOUBLE) CheckRoundTrip(Js_ValueDouble(&v));
  if (size >= sizeof(double)) {
    double x;
    memcpy(&x, data, sizeof x);
    if (std::isfinite(x) && x != 0) CheckRoundTrip(x);
  }

  Release(Js_UnescapeText(text, n, env.charset));
  Release(Js_EscapeText(text, n, env.charset));
  JsString s = 0;
  if (Js_UnescapeToString(text, n, env.charset, 0, KeepReserved, &s) == 0) Release(s);
  s = 0;
  if (Js_UnescapeToString(text, n, env.charset, 0, KeepNone, &s) == 0) Release(s);
  s = 0;
  if (Js_EscapeToString(text, n, env.charset, 0, KeepReserved, &s) == 0) Release(s);
  const uint8_t* next = nullptr;
  uint8_t bytes[4];
  if (n > 0) {
    Js_DecodeUtf8Escape(text, n, &next, &remaining, bytes);
  }
  return 0;
}
