// International host names: Punycode, the reduced Nameprep, label and host conversions, and their
// installation as the URL library's host converters.
#include "net/idn.h"

#include "foundation/charsets/charset.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_width.h"
#include "foundation/text/str_handle.h"
#include "urlmime/idn.h"

namespace {

// These are the standard Punycode parameters (RFC 3492). Encoder and decoder both depend on them,
// and changing one would give names that other implementations cannot read.
constexpr uint32_t PUNY_BASE = 36;
constexpr uint32_t PUNY_TMIN = 1;
constexpr uint32_t PUNY_TMAX = 26;
constexpr uint32_t PUNY_SKEW = 38;
constexpr uint32_t PUNY_DAMP = 700;
constexpr uint32_t PUNY_INITIAL_BIAS = 72;
constexpr uint32_t PUNY_INITIAL_N = 128;
constexpr uint32_t PUNY_MAXINT = 0xFFFFFFFFu;
constexpr char PUNY_DELIMITER = '-';
// Bytes of Punycode after the prefix.
constexpr int32_t IDN_PUNY_LIMIT = IDN_LABEL_MAX - IDN_ACE_PREFIX_LENGTH;
// Code points a label holds on the stack before it takes heap memory.
constexpr int32_t IDN_STACK_CODES = 80;

// Code points on the stack, or on the heap for a long label.
struct CodeBuffer {
  uint32_t local[IDN_STACK_CODES];
  // Points into the object itself, so a copied CodeBuffer would still refer to the first one's
  // array. Pass it by pointer, as LoadLabel does.
  uint32_t* codes = local;
  // 0 when the heap has no room.
  bool Reserve(int32_t count) {
    if (count <= IDN_STACK_CODES) return true;
    codes = static_cast<uint32_t*>(Mem_Alloc(count * static_cast<int32_t>(sizeof(uint32_t))));
    return codes != nullptr;
  }
  ~CodeBuffer() {
    if (codes != local) Mem_Free(codes);
  }
};

// Assembles the value byte by byte, so neither the alignment of p nor the machine's byte order
// matters: 00 00 30 02 gives 0x3002.
uint32_t ReadCode(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The four dots IDNA treats as label separators: the ASCII full stop, and the ideographic,
// full-width and half-width ideographic ones.
bool IsSeparator(uint32_t c) { return c == 0x2E || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

bool MappedToNothing(uint32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) || c == 0x2060 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// Idn_Nameprep tests this after folding and composing. A match is dropped from the label; it does
// not make the conversion fail.
bool Prohibited(uint32_t c) {
  if (c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000)
    return true;
  if ((c >= 0x0080 && c <= 0x009F) || c == 0x06DD || c == 0x070F || c == 0x180E || c == 0x200C || c == 0x200D ||
      c == 0x2028 || c == 0x2029 || (c >= 0x2060 && c <= 0x2063) || (c >= 0x206A && c <= 0x206F) || c == 0xFEFF ||
      (c >= 0xFFF9 && c <= 0xFFFD) || (c >= 0x1D173 && c <= 0x1D17A))
    return true;
  if (Idn_IsNonCharacter(c) || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x2FF0 && c <= 0x2FFB)) return true;
  return c == 0x0340 || c == 0x0341 || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || c == 0xE0001 ||
         (c >= 0xE0020 && c <= 0xE007F);
}

// Smallest digit value that lets a Punycode integer continue at position k. With bias 21, k = 36
// gives 15; with bias 72, k = 72 gives 1 and k = 108 gives 26. The result never exceeds 26, so
// PUNY_BASE - t stays at least 10 and can be used as a divisor.
uint32_t Threshold(uint32_t k, uint32_t bias) {
  if (k <= bias) return PUNY_TMIN;
  if (k >= bias + PUNY_TMAX) return PUNY_TMAX;
  return k - bias;
}

char EncodeDigit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// PUNY_BASE for anything that is not a lower-case letter or a digit.
uint32_t DecodeDigit(uint32_t c) {
  // Capitals are not accepted here. Idn_LabelToUnicode has already lowered them through
  // PrepareLabel.
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return PUNY_BASE;
}

// Matches lower case only, so the label must have gone through PrepareLabel first. The count is
// tested before any element is read.
bool HasAcePrefix(const uint32_t* codes, int32_t count) {
  return count >= IDN_ACE_PREFIX_LENGTH && codes[0] == 'x' && codes[1] == 'n' && codes[2] == '-' && codes[3] == '-';
}

bool AnyNonAscii(const uint32_t* codes, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (codes[i] >= 0x80) return true;
  return false;
}

// Step one of both label conversions: Nameprep when a code point is not ASCII, else the letters
// lowered. The new count, or -6.
int32_t PrepareLabel(uint32_t* codes, int32_t count) {
  if (AnyNonAscii(codes, count)) return Idn_Nameprep(codes, count);
  for (int32_t i = 0; i < count; i++)
    if (codes[i] >= 'A' && codes[i] <= 'Z') codes[i] += 'a' - 'A';
  return count;
}

// ToASCII over code points already in a buffer the conversion may change.
int32_t CodesToAscii(uint32_t options, uint32_t* codes, int32_t count, char* output) {
  // Nameprep may shrink the label, even to nothing. An empty result has no non-ASCII code and ends
  // at the length test below with -8.
  count = PrepareLabel(codes, count);
  if (count < 0) return count;
  if (options & IDN_OPT_STD3) {
    for (int32_t i = 0; i < count; i++) {
      uint32_t c = codes[i];
      // Non-ASCII codes are exempt from the letter, digit and hyphen rule, because they reach the
      // output only as Punycode digits.
      if (c >= 0x80) continue;
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return -8;
    }
    if (count > 0 && (codes[0] == '-' || codes[count - 1] == '-')) return -8;
  }
  if (AnyNonAscii(codes, count)) {
    // A label that already begins with the prefix and still holds non-ASCII codes would come out
    // with the prefix twice, so it is refused.
    if (HasAcePrefix(codes, count)) return -8;
    // Encodes behind a gap left for the prefix. IDN_PUNY_LIMIT keeps prefix and digits together
    // within IDN_LABEL_MAX. Overflow (-1) and lack of room (-8) both become -8.
    int32_t n = Idn_PunycodeEncode(codes, count, IDN_PUNY_LIMIT, output + IDN_ACE_PREFIX_LENGTH);
    if (n < 0) return -8;
    output[0] = 'x';
    output[1] = 'n';
    output[2] = '-';
    output[3] = '-';
    n += IDN_ACE_PREFIX_LENGTH;
    return (n >= 1 && n <= IDN_LABEL_MAX) ? n : -8;
  }
  if (count < 1 || count > IDN_LABEL_MAX) return -8;
  // An ASCII label is copied as it is, including one that is already encoded. No terminating zero
  // is written; the length is the return value.
  for (int32_t i = 0; i < count; i++) output[i] = static_cast<char>(codes[i]);
  return count;
}

// Reads a UCS-4 big-endian label into a buffer; -8 for a ragged length, -6 without memory.
int32_t LoadLabel(const uint8_t* label, int32_t byteLength, CodeBuffer* buffer) {
  if (byteLength < 0 || byteLength % 4 != 0) return -8;
  int32_t count = byteLength / 4;
  if (!buffer->Reserve(count)) return -6;
  for (int32_t i = 0; i < count; i++) buffer->codes[i] = ReadCode(label + 4 * i);
  return count;
}

// The host in UCS-4 big-endian in a new fixed block (*out, freed by the caller); its byte length,
// -8 when the text is empty or does not convert whole, -6.
int32_t HostToUcs4(const char* host, int32_t length, int32_t charset, uint8_t** out) {
  *out = nullptr;
  if (host == nullptr || length <= 0 || charset < 0 || charset >= CHARSET_COUNT) return -8;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(host);
  int32_t consumed = 0;
  // The first pass has no output buffer and only measures; the second fills a block of that size.
  int32_t bound = Cs_ConvertBuffer(nullptr, bytes, length, CHARSET_UCS4_BE, charset, &consumed);
  if (bound == CS_ERR_NO_MEMORY) return -6;
  if (bound <= 0) return -8;
  uint8_t* ucs4 = static_cast<uint8_t*>(Mem_Alloc(bound));
  if (ucs4 == nullptr) return -6;
  consumed = 0;
  int32_t written = Cs_ConvertBuffer(ucs4, bytes, length, CHARSET_UCS4_BE, charset, &consumed);
  // Requiring consumed to equal length refuses a host that ends in the middle of a character or
  // stops converting part way.
  if (written == CS_ERR_NO_MEMORY || written < 0 || consumed != length || written % 4 != 0 || written == 0) {
    Mem_Free(ucs4);
    return written == CS_ERR_NO_MEMORY ? -6 : -8;
  }
  *out = ucs4;
  return written;
}

// Appends bytes converted from `from` into `to`; -6 or -8 on failure, else 0.
int32_t AppendConverted(MemHandle text, const uint8_t* bytes, int32_t length, int32_t to, int32_t from,
                        int32_t* total) {
  if (to == from) {
    if (!Str_HandleAppendBytes(text, reinterpret_cast<const char*>(bytes), length)) return -6;
    *total += length;
    return 0;
  }
  // Converted a character at a time (a code point of UCS-4, or up to 8 ASCII bytes) through a
  // small buffer.
  uint8_t converted[128];
  int32_t at = 0;
  while (at < length) {
    int32_t step = length - at;
    const int32_t most = from == CHARSET_UCS4_BE ? 4 : 8;
    if (step > most) step = most;
    int32_t consumed = 0;
    int32_t bound = Cs_ConvertBuffer(nullptr, bytes + at, step, to, from, &consumed);
    if (bound == CS_ERR_NO_MEMORY) return -6;
    // The measured size is checked before converting, so the second call cannot overrun the
    // buffer.
    if (bound < 0 || bound > static_cast<int32_t>(sizeof converted)) return -8;
    consumed = 0;
    int32_t n = Cs_ConvertBuffer(converted, bytes + at, step, to, from, &consumed);
    if (n == CS_ERR_NO_MEMORY) return -6;
    // A step that consumed nothing would repeat forever, so it counts as a failure.
    if (n < 0 || consumed <= 0) return -8;
    if (n > 0 && !Str_HandleAppendBytes(text, reinterpret_cast<const char*>(converted), n)) return -6;
    *total += n;
    at += consumed;
  }
  return 0;
}

// Turns each code back into four big-endian bytes, the form AppendConverted takes from UCS-4. On
// failure the text may already hold earlier codes; ConvertHost then frees the whole handle.
int32_t AppendCodes(MemHandle text, const uint32_t* codes, int32_t count, int32_t charset, int32_t* total) {
  for (int32_t i = 0; i < count; i++) {
    const uint8_t be[4] = {static_cast<uint8_t>(codes[i] >> 24), static_cast<uint8_t>(codes[i] >> 16),
                           static_cast<uint8_t>(codes[i] >> 8), static_cast<uint8_t>(codes[i])};
    int32_t r = AppendConverted(text, be, 4, charset, CHARSET_UCS4_BE, total);
    if (r < 0) return r;
  }
  return 0;
}

int32_t ConvertHost(const char* host, int32_t length, int32_t charset, bool toUnicode, MemHandle* outText) {
  *outText = nullptr;
  uint8_t* ucs4 = nullptr;
  int32_t byteLength = HostToUcs4(host, length, charset, &ucs4);
  if (byteLength < 0) return byteLength;
  MemHandle text = Str_NewHandle("", 0, 0);
  int32_t result = text ? 0 : -6;
  int32_t total = 0;
  // Unicode output goes back in the caller's charset; ASCII output is always US-ASCII.
  const int32_t outCharset = toUnicode ? charset : CHARSET_US_ASCII;
  IdnScan scan = {ucs4, byteLength};
  while (result == 0 && scan.length > 0) {
    IdnScan label;
    int32_t separated = Idn_NextLabel(&scan, &label);
    // An empty label writes nothing but its dot is still written, so "a..b" keeps both dots.
    if (label.length > 0) {
      // Starting at -8 sends the ToASCII direction straight to the second block, which is also the
      // fallback for labels that do not decode.
      int32_t n = -8;
      if (toUnicode) {
        uint32_t decoded[IDN_LABEL_MAX];
        n = Idn_LabelToUnicode(0, label.bytes, label.length, decoded);
        if (n >= 0) {
          // If the charset cannot hold a decoded code, the whole host fails; there is no return to
          // the ASCII form at this point.
          result = AppendCodes(text, decoded, n, charset, &total);
          n = 0;
        } else if (n == -6) {
          result = -6;
        } else {
          n = -8;
        }
      }
      // A plain label such as "www" has no prefix, so Idn_LabelToUnicode gives -8 and the label is
      // written through ToASCII instead.
      if (result == 0 && n == -8) {
        char ascii[IDN_LABEL_MAX];
        n = Idn_LabelToAscii(0, label.bytes, label.length, ascii);
        if (n < 0) result = n;
        else result = AppendConverted(text, reinterpret_cast<const uint8_t*>(ascii), n, outCharset, CHARSET_US_ASCII,
                                      &total);
      }
    }
    // Whichever separator the host used, a plain '.' is written.
    if (result == 0 && separated) {
      const uint8_t dot = '.';
      result = AppendConverted(text, &dot, 1, outCharset, CHARSET_US_ASCII, &total);
    }
  }
  // Freed only after the loop, since scan and label point into this block.
  Mem_Free(ucs4);
  if (result == 0 && total == 0) result = -8;
  if (result < 0) {
    if (text) Mem_FreeHandle(text);
    return result;
  }
  *outText = text;
  return total;
}

const UrlHostConverters kIdnConverters = {.toAscii = Idn_HostToAscii, .toUnicode = Idn_HostToUnicode};

}  // namespace

bool Idn_IsNonCharacter(uint32_t code) {
  // Besides the 0xFDD0 block, the mask finds the last two codes of each plane: 0x1FFFE and 0x1FFFF
  // both reduce to 0xFFFE.
  return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFEu) == 0xFFFEu;
}

// Compacts in place. The write index never passes the read index, so no unread code is
// overwritten.
int32_t Idn_RemoveProhibited(uint32_t* codes, int32_t count) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++)
    if (!Prohibited(codes[i])) codes[n++] = codes[i];
  return n;
}

// The order matters: ignorable codes go first so that they cannot stand between kana to be
// composed, and prohibited codes are removed last, from the folded and composed text.
int32_t Idn_Nameprep(uint32_t* codes, int32_t count) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++) {
    uint32_t c = codes[i];
    if (MappedToNothing(c)) continue;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    else if (c >= 0xFF21 && c <= 0xFF3A) c += 0x20;
    codes[n++] = c;
  }
  if (n > 0) {
    CodeBuffer folded;
    if (!folded.Reserve(n)) return -6;
    int32_t foldedCount = 0, composedCount = 0;
    // Folding needs a second buffer, and composing writes back into codes. The scratch holds n
    // codes, so folding must not lengthen the text.
    Cs_FoldKanaWidth(n, codes, &foldedCount, folded.codes);
    Cs_ComposeKanaVoicing(foldedCount, folded.codes, &composedCount, codes);
    n = composedCount;
  }
  return Idn_RemoveProhibited(codes, n);
}

// Sets the bias for the next integer from the size of the last one. For delta 2000, points 10 and
// not the first time: 1000 + 100 = 1100, above 455, so one division gives 31 with k = 36, and the
// result is 36 + 1116 / 69 = 52. points must not be 0; both callers pass a count plus one.
uint32_t Idn_AdaptBias(uint32_t delta, uint32_t points, bool firstTime) {
  delta = firstTime ? delta / PUNY_DAMP : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((PUNY_BASE - PUNY_TMIN) * PUNY_TMAX) / 2) {
    delta /= PUNY_BASE - PUNY_TMIN;
    k += PUNY_BASE;
  }
  return k + (PUNY_BASE - PUNY_TMIN + 1) * delta / (delta + PUNY_SKEW);
}

// Copies the ASCII codes, then writes one variable-length integer per remaining code, in rising
// code order. For "bücher" it writes "bcher-"; delta becomes (252 - 128) * 6 = 744, plus 1 for the
// 'b' before the ü, and 745 is written as "kva".
int32_t Idn_PunycodeEncode(const uint32_t* codes, int32_t count, int32_t limit, char* output) {
  int32_t out = 0;
  for (int32_t j = 0; j < count; j++) {
    if (codes[j] >= 0x80) continue;
    if (out >= limit) return -8;
    output[out++] = static_cast<char>(codes[j]);
  }
  const uint32_t basic = static_cast<uint32_t>(out);
  uint32_t handled = basic;
  if (basic > 0) {
    if (out >= limit) return -8;
    output[out++] = PUNY_DELIMITER;
  }
  uint32_t n = PUNY_INITIAL_N, delta = 0, bias = PUNY_INITIAL_BIAS;
  while (handled < static_cast<uint32_t>(count)) {
    uint32_t m = PUNY_MAXINT;
    for (int32_t j = 0; j < count; j++)
      if (codes[j] >= n && codes[j] < m) m = codes[j];
    // Tests by division before the multiplication, so delta cannot wrap.
    if (m - n > (PUNY_MAXINT - delta) / (handled + 1)) return -1;
    delta += (m - n) * (handled + 1);
    n = m;
    for (int32_t j = 0; j < count; j++) {
      // Each smaller code is already in the decoder's text, so passing it moves the insertion
      // point by one.
      if (codes[j] < n) {
        if (++delta == 0) return -1;
      }
      if (codes[j] != n) continue;
      uint32_t q = delta;
      for (uint32_t k = PUNY_BASE;; k += PUNY_BASE) {
        uint32_t t = Threshold(k, bias);
        if (q < t) break;
        if (out >= limit) return -8;
        output[out++] = EncodeDigit(t + (q - t) % (PUNY_BASE - t));
        q = (q - t) / (PUNY_BASE - t);
      }
      if (out >= limit) return -8;
      output[out++] = EncodeDigit(q);
      bias = Idn_AdaptBias(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    // Steps past the code just handled, so the next round looks for a strictly larger one.
    ++delta;
    ++n;
  }
  return out;
}

int32_t Idn_PunycodeDecode(const uint32_t* codes, int32_t count, int32_t limit, uint32_t* output) {
  int32_t basic = 0;
  // The last hyphen is the delimiter, because the ASCII part may contain hyphens itself.
  for (int32_t j = 0; j < count; j++)
    if (codes[j] == static_cast<uint32_t>(PUNY_DELIMITER)) basic = j;
  int32_t out = 0;
  for (int32_t j = 0; j < basic; j++) {
    if (codes[j] >= 0x80) return -1;
    if (out >= limit) return -8;
    output[out++] = codes[j];
  }
  uint32_t n = PUNY_INITIAL_N, i = 0, bias = PUNY_INITIAL_BIAS;
  // A hyphen at index 0 leaves basic at 0, so it is read as a digit and refused with -1.
  for (int32_t in = basic > 0 ? basic + 1 : 0; in < count;) {
    const uint32_t oldi = i;
    uint32_t w = 1;
    for (uint32_t k = PUNY_BASE;; k += PUNY_BASE) {
      // The input ended in the middle of an integer.
      if (in >= count) return -1;
      uint32_t digit = DecodeDigit(codes[in++]);
      if (digit >= PUNY_BASE) return -1;
      if (digit > (PUNY_MAXINT - i) / w) return -1;
      i += digit * w;
      uint32_t t = Threshold(k, bias);
      if (digit < t) break;
      if (w > PUNY_MAXINT / (PUNY_BASE - t)) return -1;
      w *= PUNY_BASE - t;
    }
    const uint32_t points = static_cast<uint32_t>(out) + 1;
    // i is at least 1 after every insertion, so oldi is 0 only in the first round.
    bias = Idn_AdaptBias(i - oldi, points, oldi == 0);
    if (i / points > PUNY_MAXINT - n) return -1;
    // i holds both the code step and the position. For "bcher-kva", i is 745 and points is 6: 745
    // / 6 = 124 raises n from 128 to 252, and 745 % 6 = 1 puts ü after the 'b'.
    n += i / points;
    i %= points;
    // Must come before the shift, which writes to output[out].
    if (out >= limit) return -8;
    for (int32_t j = out; j > static_cast<int32_t>(i); j--) output[j] = output[j - 1];
    output[i++] = n;
    ++out;
  }
  return out;
}

// Cuts the next label off scan without copying, so label is valid only as long as the scanned
// bytes. Returns 1 when a separator ended the label and 0 when the text ran out; "a." gives one
// label with 1 and leaves scan empty.
int32_t Idn_NextLabel(IdnScan* scan, IdnScan* label) {
  label->bytes = scan->bytes;
  int32_t at = 0;
  while (at + 4 <= scan->length) {
    if (IsSeparator(ReadCode(scan->bytes + at))) {
      label->length = at;
      scan->bytes += at + 4;
      scan->length -= at + 4;
      return 1;
    }
    at += 4;
  }
  // A ragged tail stays with the label, which then fails its conversion.
  label->length = scan->length;
  scan->bytes += scan->length;
  scan->length = 0;
  return 0;
}

// output needs room for IDN_LABEL_MAX characters and gets no terminating zero.
int32_t Idn_LabelToAscii(uint32_t options, const uint8_t* label, int32_t byteLength, char* output) {
  CodeBuffer buffer;
  int32_t count = LoadLabel(label, byteLength, &buffer);
  if (count < 0) return count;
  return CodesToAscii(options, buffer.codes, count, output);
}

int32_t Idn_LabelToUnicode(uint32_t options, const uint8_t* label, int32_t byteLength, uint32_t* output) {
  CodeBuffer buffer;
  int32_t count = LoadLabel(label, byteLength, &buffer);
  if (count < 0) return count;
  count = PrepareLabel(buffer.codes, count);
  if (count < 0) return count;
  // At least one code must follow the prefix.
  if (count < IDN_ACE_PREFIX_LENGTH + 1 || !HasAcePrefix(buffer.codes, count)) return -8;
  int32_t decoded = Idn_PunycodeDecode(buffer.codes + IDN_ACE_PREFIX_LENGTH, count - IDN_ACE_PREFIX_LENGTH,
                                       IDN_LABEL_MAX, output);
  if (decoded < 0) return -8;
  // The decoded form must give back the label exactly: this refuses encodings that are not the
  // canonical one and labels whose decoded form would not survive Nameprep.
  uint32_t again[IDN_LABEL_MAX];
  // CodesToAscii changes its buffer, so it works on a copy and output keeps the decoded text.
  for (int32_t i = 0; i < decoded; i++) again[i] = output[i];
  char ascii[IDN_LABEL_MAX];
  int32_t n = CodesToAscii(options, again, decoded, ascii);
  if (n == -6) return -6;
  // Also catches negative results, since count is positive. "xn--abc-" decodes to "abc", which
  // encodes to 3 characters against 8, so it is refused. output has been written by then and means
  // nothing after a failure.
  if (n != count) return -8;
  for (int32_t i = 0; i < n; i++)
    if (static_cast<uint32_t>(static_cast<uint8_t>(ascii[i])) != buffer.codes[i]) return -8;
  return decoded;
}

// Returns the byte length of the text. On success the caller owns the handle; on failure *outText
// is null.
int32_t Idn_HostToAscii(const char* host, int32_t length, int32_t charset, MemHandle* outText) {
  return ConvertHost(host, length, charset, false, outText);
}

int32_t Idn_HostToUnicode(const char* host, int32_t length, int32_t charset, MemHandle* outText) {
  return ConvertHost(host, length, charset, true, outText);
}

// Hands over the address of a table with static lifetime, so the pointer stays valid while the
// program runs.
void Idn_InstallConverters() { Url_SetHostConverters(&kIdnConverters); }
