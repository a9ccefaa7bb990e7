// Measure-or-write writers, the parser protocol with its pump, and the pseudo-random generator.
#include "foundation/text/stream.h"

#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"

// ---- Writers ----

int32_t Str_PutByte(char* dst, uint8_t byte) {
  if (dst) *dst = static_cast<char>(byte);
  return 1;
}

int32_t Str_PutBytes(char* dst, const char* src, int32_t n) {
  // Empty and negative counts write nothing, so callers can pass a run of length zero without
  // testing it.
  if (n < 1) return 0;
  if (dst) Str_MemCopy(dst, src, n);
  return n;
}

int32_t Str_PutCStr(char* dst, const char* text) { return Str_PutBytes(dst, text, Str_Len(text)); }

int32_t Str_PutHandleText(char* dst, MemHandle stringHandle) {
  // The block is read as NUL-terminated text, so the handle must be valid and its bytes must
  // contain a NUL.
  return Str_PutCStr(dst, static_cast<const char*>(stringHandle->block));
}

int32_t Str_PutAtom(char* dst, Atom atom) {
  return Str_PutBytes(dst, Atom_Text(atom), Atom_Length(atom));
}

int32_t Str_PutCaseCopy(char* dst, const char* src, int32_t n, int32_t lower) {
  if (!dst || n < 1) return n;
  // The table maps byte to byte, so the length never changes and measuring needs no look at the
  // source.
  const uint8_t* table = lower ? Str_LowerCaseTable : Str_UpperCaseTable;
  for (int32_t i = 0; i < n; i++) dst[i] = static_cast<char>(table[static_cast<uint8_t>(src[i])]);
  return n;
}

static const char kDigitsUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static const char kDigitsLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Forms the digits backwards in a small buffer; returns their count, 0 for a bad radix.
static int32_t FormDigits(char* buffer, uint32_t value, int32_t radix, int32_t upper,
                          char** first) {
  // The callers' buffers hold 33 bytes, enough for the longest result, the 32 digits of a full
  // value in radix 2. The digits are not NUL-terminated; the returned count delimits them.
  char* end = buffer + 33;
  char* p = end;
  if (radix < 2 || radix > 36) {
    *first = end;
    return 0;
  }
  const char* digits = upper ? kDigitsUpper : kDigitsLower;
  // The test comes after the first digit, so that zero gives "0" rather than nothing.
  do {
    *--p = digits[value % static_cast<uint32_t>(radix)];
    value /= static_cast<uint32_t>(radix);
  } while (value);
  *first = p;
  return static_cast<int32_t>(end - p);
}

int32_t Str_PutUintRadix(char* dst, uint32_t value, int32_t radix, int32_t upper) {
  char buffer[33];
  char* first;
  int32_t n = FormDigits(buffer, value, radix, upper, &first);
  return Str_PutBytes(dst, first, n);
}

int32_t Str_PutIntRadix(char* dst, int32_t value, int32_t radix, int32_t upper) {
  // Checked before the sign is written, since a bad radix would otherwise leave a lone "-".
  if (radix < 2 || radix > 36) return 0;
  if (value >= 0) return Str_PutUintRadix(dst, static_cast<uint32_t>(value), radix, upper);
  // The magnitude as unsigned, so the most negative value is written correctly.
  uint32_t magnitude = 0u - static_cast<uint32_t>(value);
  int32_t n = Str_PutByte(dst, '-');
  return n + Str_PutUintRadix(dst ? dst + 1 : nullptr, magnitude, radix, upper);
}

int32_t Str_PutInt(char* dst, int32_t value) { return Str_PutIntRadix(dst, value, 10, 0); }
int32_t Str_PutUint(char* dst, uint32_t value) { return Str_PutUintRadix(dst, value, 10, 0); }

// The digits are formed first even when only measuring, because a number wider than the field is
// never cut: 4096 in radix 16 with width 2 still gives "1000". With width 4 and fill '0', 255
// gives "00ff"; with width -4 and fill ' ' it gives "ff" and two spaces.
int32_t Str_PutUintPadded(char* dst, uint32_t value, int32_t radix, uint8_t fill, int32_t width,
                          int32_t upper) {
  // A width of zero takes the unpadded path below.
  if (fill < 0x20 || fill > 0x7E) width = 0;
  if (width == 0) return Str_PutUintRadix(dst, value, radix, upper);
  char buffer[33];
  char* first;
  int32_t n = FormDigits(buffer, value, radix, upper, &first);
  int64_t wide = width < 0 ? -static_cast<int64_t>(width) : width;
  int32_t total = wide > n ? static_cast<int32_t>(wide) : n;
  if (!dst) return total;
  int32_t pad = total - n;
  if (width > 0) {
    Str_MemSet(dst, fill, pad);
    Str_PutBytes(dst + pad, first, n);
  } else {
    Str_PutBytes(dst, first, n);
    Str_MemSet(dst + n, fill, pad);
  }
  return total;
}

int32_t Str_PutHex(char* dst, const char* src, int32_t n, int32_t upper) {
  if (n < 1) return 0;
  if (!dst) return 2 * n;
  const char* digits = upper ? kDigitsUpper : kDigitsLower;
  for (int32_t i = 0; i < n; i++) {
    uint8_t c = static_cast<uint8_t>(src[i]);
    // The high half of the byte comes first: 0x4F gives "4F", so the output is always twice the
    // input.
    dst[2 * i] = digits[c >> 4];
    dst[2 * i + 1] = digits[c & 15];
  }
  return 2 * n;
}

// Letters, digits and the marks - _ . ! ~ * ' ( ) pass unescaped.
static bool IsUnreserved(uint8_t c) {
  // Setting bit 0x20 folds "A"-"Z" onto "a"-"z". Bytes from 0x80 up keep their high bit and fall
  // outside the range, so they get escaped.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}

// Alternates between runs copied as they stand and runs escaped byte by byte. The offset is added
// only to a real destination, so that a null one stays null through the nested writers and the
// same code measures.
int32_t Str_PutEscaped(char* dst, const char* src, int32_t n, int32_t upper) {
  int32_t out = 0;
  int32_t i = 0;
  while (i < n) {
    int32_t run = i;
    while (i < n && IsUnreserved(static_cast<uint8_t>(src[i]))) i++;
    out += Str_PutBytes(dst ? dst + out : nullptr, src + run, i - run);
    while (i < n && !IsUnreserved(static_cast<uint8_t>(src[i]))) {
      out += Str_PutByte(dst ? dst + out : nullptr, '%');
      // Width 2 with fill '0' keeps each escape at three bytes: a line feed gives "%0A", not "%A".
      out += Str_PutUintPadded(dst ? dst + out : nullptr, static_cast<uint8_t>(src[i]), 16, '0', 2,
                               upper);
      i++;
    }
  }
  return out;
}

static int32_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Folds upper-case letters so that one range test covers both cases.
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Malformed escapes are kept as text rather than rejected. The result is never longer than the
// input, since an escape shrinks from three bytes to one and everything else is copied.
int32_t Str_PutUnescaped(char* dst, const char* src, int32_t n) {
  int32_t out = 0;
  int32_t i = 0;
  while (i < n) {
    int32_t run = i;
    while (i < n && src[i] != '%') i++;
    out += Str_PutBytes(dst ? dst + out : nullptr, src + run, i - run);
    if (i >= n) break;
    if (n - i < 3) {  // a "%" in the last two positions: the rest as it stands
      out += Str_PutBytes(dst ? dst + out : nullptr, src + i, n - i);
      break;
    }
    int32_t hi = HexValue(static_cast<uint8_t>(src[i + 1]));
    int32_t lo = HexValue(static_cast<uint8_t>(src[i + 2]));
    // Only the "%" is passed on, so the byte after it is examined afresh: "%%41" gives "%A".
    if (hi < 0) {
      out += Str_PutByte(dst ? dst + out : nullptr, '%');
      i += 1;
    } else if (lo < 0) {
      // The first digit cannot start an escape and goes out with the "%", but the byte after it
      // can: "%4%41" gives "%4A".
      out += Str_PutBytes(dst ? dst + out : nullptr, src + i, 2);
      i += 2;
    } else {
      out += Str_PutByte(dst ? dst + out : nullptr, static_cast<uint8_t>(hi << 4 | lo));
      i += 3;
    }
  }
  return out;
}

int32_t Str_PutUnescapedAlias(char* dst, const char* src, int32_t n) {
  return Str_PutUnescaped(dst, src, n);
}

static bool IsCollapsibleSpace(uint8_t c) { return c <= 0x20 || c == 0x7F; }

int32_t Str_PutCollapsedSpace(char* dst, const char* src, int32_t n, int32_t trim) {
  if (n < 1) return 0;
  int32_t begin = 0;
  int32_t end = n;
  if (trim) {
    while (begin < end && IsCollapsibleSpace(static_cast<uint8_t>(src[begin]))) begin++;
    while (end > begin && IsCollapsibleSpace(static_cast<uint8_t>(src[end - 1]))) end--;
    if (begin == end) {  // all white space: its first byte alone gives one space
      begin = 0;
      end = 1;
    }
  }
  // Each run of white space gives one space, every other byte is copied. Text is mostly short
  // words between single spaces, so the bytes go one at a time rather than a copy call a word.
  int32_t out = 0;
  // Starts false so that a leading run still gives its one space when not trimmed: " a  b "
  // becomes " a b ", or "a b" with trim.
  bool space = false;
  for (int32_t i = begin; i < end; i++) {
    const uint8_t c = static_cast<uint8_t>(src[i]);
    const bool white = IsCollapsibleSpace(c);
    // Only white bytes after the first of a run are dropped. The count advances without a
    // destination too, which keeps measuring and writing in step.
    if (!(white && space)) {
      if (dst) dst[out] = white ? ' ' : static_cast<char>(c);
      out++;
    }
    space = white;
  }
  return out;
}

// ---- Parser objects ----

void Strm_FillOps(ParserObjectOps* table, int32_t size, TokenRecord* (*tokenRecord)(ParserObject*),
                  int32_t (*feed)(ParserObject*, ParserInput*),
                  void (*resetToken)(ParserObject*, intptr_t, int32_t),
                  int32_t (*init)(ParserObject*, const ParserObjectOps*),
                  void (*destroy)(ParserObject*)) {
  const int32_t minimum = static_cast<int32_t>(sizeof(ParserObject));
  // Raised to the base size, because every object must at least hold its ops pointer.
  table->size = size < minimum ? minimum : size;
  table->tokenRecord = tokenRecord;
  table->feed = feed;
  table->resetToken = resetToken;
  table->init = init;
  table->destroy = destroy;
}

int32_t Strm_ObjectInit(ParserObject* object, const ParserObjectOps* ops) {
  // Set before init runs, so that init and the slot helpers can already reach the table through
  // the object.
  object->ops = ops;
  if (ops->init && !ops->init(object, ops)) return 0;
  Strm_ResetToken(object, -1, 0);
  return 1;
}

// The size is clamped again here, since a table may have been filled without Strm_FillOps. The
// memory starts zeroed, so init sees cleared fields.
ParserObject* Strm_ObjectCreate(const ParserObjectOps* ops) {
  const int32_t minimum = static_cast<int32_t>(sizeof(ParserObject));
  ParserObject* object =
      static_cast<ParserObject*>(Mem_AllocZeroed(ops->size < minimum ? minimum : ops->size));
  if (!object) return nullptr;
  if (!Strm_ObjectInit(object, ops)) {
    // The destroy slot is not called after a failed init, so an init that fails must itself
    // release whatever it acquired.
    Mem_Free(object);
    return nullptr;
  }
  return object;
}

// Runs the destroy slot but frees no memory, so it also suits an object set up by Strm_ObjectInit
// in storage the caller owns.
void Strm_ObjectFinish(ParserObject* object) {
  if (object->ops->destroy) object->ops->destroy(object);
}

void Strm_ObjectDestroy(ParserObject* object) {
  if (!object) return;
  Strm_ObjectFinish(object);
  Mem_Free(object);
}

TokenRecord* Strm_CallSlot1(ParserObject* object) {
  // An absent slot gives null, which the pump reports as a failure.
  return object->ops->tokenRecord ? object->ops->tokenRecord(object) : nullptr;
}

int32_t Strm_Feed(ParserObject* object, ParserInput* input) {
  return object->ops->feed ? object->ops->feed(object, input) : STRM_FEED_FAILED;
}

void Strm_ResetToken(ParserObject* object, intptr_t tag, int32_t fill) {
  if (object->ops->resetToken) object->ops->resetToken(object, tag, fill);
}

int32_t Strm_CallFirstSlot(ParserSink* sink, TokenRecord* token, void* context) {
  // Without a usable sink the answer is 4, which lies outside the 0..3 the pump accepts, so a
  // token that cannot be delivered ends the pump as failed.
  if (!sink || !sink->ops || !sink->ops->deliver) return 4;
  return sink->ops->deliver(sink, token, context);
}

void Strm_StoreWord(void* address, const void* word) {
  *static_cast<const void**>(address) = word;
}

void Strm_InitPump(ParserPump* pump, ParserObject* object, ParserSink* sink, void* context) {
  pump->sink = sink;
  pump->object = object;
  pump->context = context;
}

void Strm_InitPosition(TokenRecord* token) {
  token->kind = -1;
  token->tag = -1;
  token->start = nullptr;
  token->length = 0;
}

void Strm_InitInput(ParserInput* input, const uint8_t* data, int32_t length, intptr_t tag,
                    int32_t final) {
  input->external = nullptr;
  // Starts as an empty window, so null data leaves an input with nothing to read.
  input->window = MemWindow{nullptr, 0, 0, 0};
  // The fill has to be moved to the end of the data, because the pump sees only the bytes between
  // read and fill.
  if (data && Strm_SetWindow(&input->window, data, length, 1))
    Strm_SeekFill(&input->window, 0, STRM_SEEK_END);
  input->reserved = 0;
  input->tag = tag;
  input->final = final;
}

void Strm_UpdateInput(ParserInput* input, const uint8_t* data, int32_t length, int32_t final) {
  // An input that reads an external window is left untouched, its final flag included.
  if (input->external) return;
  if (Strm_SetWindow(&input->window, data, length, 0))
    Strm_SeekFill(&input->window, 0, STRM_SEEK_END);
  input->final = final;
}

void Strm_ReleaseInput(ParserInput*) {}

void Strm_NoOp() {}

// The result once the passes end without a decision of the object or the sink.
static int32_t PumpRest(const MemWindow* window, const ParserInput* input) {
  // Unread bytes take precedence over the final flag: the input counts as finished only once it is
  // both final and used up.
  if (window->fill - window->read > 0) return STRM_PUMP_AGAIN;
  return input->final ? STRM_PUMP_FINISHED : STRM_PUMP_MORE_INPUT;
}

// Each pass resets the token, feeds the object, delivers a token if there is one and then moves
// the read position. The caller repeats the call on STRM_PUMP_AGAIN and supplies data on
// STRM_PUMP_MORE_INPUT.
int32_t Strm_Pump(ParserPump* pump, ParserInput* input, int32_t budget) {
  ParserObject* object = pump->object;
  // The choice is made once per call, so the window must stay in place while the pump runs.
  MemWindow* window = input->external ? input->external : &input->window;
  const uint32_t start = budget > 0 ? Port_GetTicks() : 0;
  for (int32_t pass = 1;; pass++) {
    // Tested before the object is touched, so an object is never fed an empty window.
    if (window->fill - window->read < 1) return input->final ? STRM_PUMP_FINISHED : STRM_PUMP_MORE_INPUT;

    // Done before every feed, so that the record describes this pass and not the token before it.
    Strm_ResetToken(object, input->tag, window->fill);
    int32_t status = Strm_Feed(object, input);
    TokenRecord* token = Strm_CallSlot1(object);
    // The record is needed even when the status announces no token, because the consumed bytes are
    // computed from it.
    if (!token) return STRM_PUMP_FAILED;
    if (status < 0 || status > 5) return STRM_PUMP_FAILED;
    // Bytes consumed in this pass: the token and whatever the object skipped before it.
    uintptr_t base = window->data ? reinterpret_cast<uintptr_t>(window->data + window->read) : 0;
    // With read at 10 and a token of 3 bytes starting at offset 14, 4 skipped bytes plus 3 give 7,
    // and read moves to 17. An object must therefore set start and length for every status that
    // lets the pump go on.
    intptr_t consumed =
        token->length + static_cast<intptr_t>(reinterpret_cast<uintptr_t>(token->start) - base);

    int32_t result = 0;
    switch (status) {
      case STRM_FEED_TOKEN: {
        int32_t answer = Strm_CallFirstSlot(pump->sink, token, pump->context);
        // Stopping for now and stopping for good both go through result, so the token just
        // delivered still counts as consumed. An unknown answer returns at once and leaves the
        // read position alone.
        if (answer == 2) result = STRM_PUMP_AGAIN;
        else if (answer == 3) result = STRM_PUMP_STOPPED;
        else if (answer != 0 && answer != 1) return STRM_PUMP_FAILED;
        break;
      }
      case STRM_FEED_NEED_MORE: result = STRM_PUMP_MORE_INPUT; break;
      case STRM_FEED_CONSUMED: break;
      // This and the failure below return before the read position moves, so the bytes of this
      // pass stay unread.
      case STRM_FEED_STOPPED: return STRM_PUMP_STOPPED;
      case STRM_FEED_FAILED: return STRM_PUMP_FAILED;
      case STRM_FEED_PAUSE: result = STRM_PUMP_AGAIN; break;
    }

    intptr_t read = window->read + consumed;
    // Clamped to 0..fill, so a record that points outside the window cannot carry the read
    // position out of it.
    if (read < 0) read = 0;
    if (read > window->fill) read = window->fill;
    window->read = static_cast<int32_t>(read);
    // A pass that delivered a token or paused keeps what it consumed even when it ends the pump,
    // so that the next call neither delivers the same token again nor feeds its bytes twice.
    if (result) return result;
    // A single pass was asked for, so the result depends only on what is left in the window.
    if (budget == 0) return PumpRest(window, input);
    // The clock is read after the first pass and then after every fourth (passes 1, 5, 9, ...).
    if (budget > 0 && pass % 4 == 1 && static_cast<int32_t>(Port_GetTicks() - start) >= budget)
      return PumpRest(window, input);
  }
}

// ---- Pseudo-random generator ----

static uint32_t g_randomState[55];
// An index of 55 means the table is used up, so the first draw refills it before reading.
static int32_t g_randomIndex = 55;

// Replaces all 55 words in place, each by a difference of two words modulo 2^31; the unsigned
// subtraction wraps and the mask keeps 31 bits.
static void RandomRefill() {
  const uint32_t mask = 0x7FFFFFFFu;
  for (int k = 0; k < 24; k++) g_randomState[k] = (g_randomState[k + 31] - g_randomState[k]) & mask;
  // Must run second: it reads words 0 to 30, of which the first 24 were just renewed above, and
  // from k = 48 on words renewed by this same loop. Swapping the loops would change the sequence.
  for (int k = 24; k < 55; k++) g_randomState[k] = (g_randomState[k - 24] - g_randomState[k]) & mask;
}

void Port_SeedRandom(uint32_t seed) {
  const uint32_t mask = 0x7FFFFFFFu;
  // Only 31 bits of the seed count, so two seeds that differ in the top bit alone give the same
  // sequence.
  uint32_t s = seed & mask;
  g_randomState[0] = s;
  uint32_t prev = s;
  uint32_t next = 1;
  uint32_t t = s;
  // Steps of 21 modulo 55 reach every index from 1 to 54 once before returning to 0, because 21
  // and 55 share no factor. Word 0 already holds the seed, so the whole table gets set.
  int i = 21;
  do {
    uint32_t odd = t & 1;
    t >>= 1;
    // Together with the shift this rotates t right within 31 bits: 3 becomes 0x40000001.
    if (odd) t += 0x40000000u;
    g_randomState[i] = next;
    // Uses the previous two values, so prev may only be updated after this line.
    next = (prev - next - t) & mask;
    prev = g_randomState[i];
    i = (i + 21) % 55;
  } while (i != 0);
  g_randomIndex = 0;
  // Mixes the simple starting values before any is drawn. The index is 0, so the first draw after
  // seeding reads word 0 of the fifth refill.
  for (int k = 0; k < 5; k++) RandomRefill();
}

// Takes the remainder of a 31-bit value after rejecting those that would favour small results. For
// n = 10 the limit is 2147483640, the largest multiple of 10 up to 2^31, and the 8 values from
// there up are drawn again.
uint32_t Port_RandomBelow(uint32_t n) {
  const uint32_t m = n ? n : 1;
  // Values have 31 bits: above 2^31 every one lies below the bound and none is rejected (the
  // remainder formula would give a limit of 0 there and reject them all forever).
  const uint32_t limit = m > 0x80000000u ? 0x80000000u : 0x80000000u - (0x80000000u % m);
  uint32_t x;
  do {
    // Checked inside the loop, since rejected values use up words too and may exhaust the table
    // halfway through a call.
    if (g_randomIndex >= 55) {
      RandomRefill();
      g_randomIndex = 0;
    }
    x = g_randomState[g_randomIndex++];
  } while (x >= limit);
  return x % m;
}

// For the white-box test of the seed vector.
uint32_t Port_RandomStateWord(int32_t index) {
  // An index outside the table gives 0, which is also a possible state word.
  return index >= 0 && index < 55 ? g_randomState[index] : 0;
}
