// The address scanners of plain-text documents: web addresses (a scheme with "://" and what follows
// up to a blank or a delimiter, trailing punctuation left out), mail addresses (an optional
// "mailto:", a local part, "@" and a dotted domain) and telephone numbers ("tel:" or "tel-av:" and a
// number, or a number of at least seven digits standing alone; full-width digits of Shift_JIS,
// EUC-JP and UTF-8 count as digits). Each is a parser object for a stage of the match merger: its
// feed looks at the view from its read position and answers the next address (0), bytes that hold
// none (2), or that nothing is left to decide in the view (1). An address that may go on past the
// end of a view that is not final is left undecided until the view grows, so that addresses split
// across chunks are found whole. What the scan learnt of an undecided candidate (how far its bytes
// were read and what they held) is kept in the scanner, and the next view goes on from there, so a
// candidate as long as the whole text (one unbroken line) is read once, not once per view.
#include <cstring>
#include <initializer_list>

#include "browser/text_document.h"

namespace {

// An undecided candidate as far as it was read: the start answered for it (-1: none), where its
// address proper begins, a mark inside it (the "@" of a mail address, the prefix length of a web
// address or number), how far its bytes are known, and the digits counted so far.
struct ScanMemo {
  int32_t candidate;
  int32_t at;
  int32_t mark;
  int32_t known;
  int32_t digits;
};

struct AddressScanner {
  ParserObject object;
  TokenRecord token;
  ScanMemo memo;
};

uint64_t g_scanSteps = 0;

// The memo applies when the view starts at the candidate it was kept for and reaches past what it
// read.
bool Resumes(const ScanMemo* memo, int32_t from, int32_t end) {
  return memo->candidate >= 0 && memo->candidate == from && memo->known >= from && memo->known <= end;
}
void Remember(ScanMemo* memo, int32_t candidate, int32_t at, int32_t mark, int32_t known, int32_t digits) {
  *memo = ScanMemo{candidate, at, mark, known, digits};
}
void Forget(ScanMemo* memo) { *memo = ScanMemo{-1, 0, 0, 0, 0}; }

// What a finder saw: an address at [start, start + length), nothing, or a candidate at start that
// needs more input.
enum : int32_t { FIND_MATCH = 0, FIND_NONE = 1, FIND_UNDECIDED = 2 };

typedef int32_t (*AddressFinder)(const uint8_t* data, int32_t from, int32_t end, int32_t final, ScanMemo* memo,
                                 int32_t* start, int32_t* length);

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// How far the text at `at` matches the word without case: the word's length when whole, -1 when the
// text ends inside a matching prefix, 0 when it differs.
int32_t MatchWord(const uint8_t* data, int32_t at, int32_t end, const char* word) {
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  for (int32_t i = 0; i < n; i++) {
    if (at + i >= end) return -1;
    if (Lower(data[at + i]) != static_cast<uint8_t>(word[i])) return 0;
  }
  return n;
}

// The longest of the words (none a prefix of another but by length) at `at` without case: its
// length, -1 when the text ends inside a prefix of one and none matches whole, 0 when none matches.
int32_t MatchAnyWord(const uint8_t* data, int32_t at, int32_t end, std::initializer_list<const char*> words) {
  int32_t whole = 0;
  bool partial = false;
  for (const char* word : words) {
    const int32_t m = MatchWord(data, at, end, word);
    if (m > whole) whole = m;
    if (m < 0) partial = true;
  }
  return whole > 0 ? whole : partial ? -1 : 0;
}

// ---- Web addresses ----

bool IsUrlByte(uint8_t c) {
  return c > 0x20 && c < 0x7f && c != '<' && c != '>' && c != '"' && c != '\'' && c != '`' && c != '{' &&
         c != '}' && c != '|' && c != '\\' && c != '^';
}
bool IsTrailingPunctuation(uint8_t c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']';
}

int32_t FindWeb(const uint8_t* data, int32_t from, int32_t end, int32_t final, ScanMemo* memo, int32_t* start,
                int32_t* length) {
  for (int32_t i = from; i < end; i++) {
    g_scanSteps++;
    int32_t prefix = 0, k = 0;
    if (i == from && Resumes(memo, from, end)) {
      prefix = memo->mark;
      k = memo->known;
    } else {
      const uint8_t c = Lower(data[i]);
      if (c != 'h' && c != 'f' && c != 'r') continue;
      if (i > 0 && IsAlnum(data[i - 1])) continue;
      prefix = MatchAnyWord(data, i, end, {"http://", "https://", "ftp://", "rtsp://"});
      if (prefix <= 0) {
        if (prefix < 0 && !final) {
          *start = i;
          return FIND_UNDECIDED;
        }
        continue;
      }
      k = i + prefix;
    }
    Forget(memo);
    for (; k < end && IsUrlByte(data[k]); k++) g_scanSteps++;
    if (k == end && !final) {
      *start = i;
      Remember(memo, i, i, prefix, k, 0);
      return FIND_UNDECIDED;
    }
    while (k > i + prefix && IsTrailingPunctuation(data[k - 1])) k--;
    if (k > i + prefix) {
      *start = i;
      *length = k - i;
      return FIND_MATCH;
    }
  }
  return FIND_NONE;
}

// ---- Mail addresses ----

bool IsLocalByte(uint8_t c) { return IsAlnum(c) || (c != 0 && std::strchr(".!#$%&*+/=?^_`{|}~-", c) != nullptr); }
bool IsDomainByte(uint8_t c) { return IsAlnum(c) || c == '-' || c == '.'; }

// A candidate's start moved back over a "mailto:" in front of it, when one is there in the view.
int32_t WithPrefix(const uint8_t* data, int32_t from, int32_t i) {
  return i - 7 >= from && MatchWord(data, i - 7, i, "mailto:") == 7 ? i - 7 : i;
}

constexpr int32_t MAIL_PREFIX_LENGTH = 7;

int32_t FindMailIn(const uint8_t* data, int32_t from, int32_t end, int32_t final, ScanMemo* memo, int32_t* start,
                   int32_t* length) {
  int32_t i = from;
  // Where the local part and the domain of a kept candidate were read to.
  int32_t localTo = -1, domainTo = -1;
  if (Resumes(memo, from, end)) {
    i = memo->at;
    localTo = memo->mark < 0 ? memo->known : memo->mark;
    domainTo = memo->mark < 0 ? -1 : memo->known;
  }
  Forget(memo);
  while (i < end) {
    g_scanSteps++;
    if (localTo < 0 && (!IsLocalByte(data[i]) || (i > 0 && IsLocalByte(data[i - 1])))) {
      i++;
      continue;
    }
    int32_t j = localTo < 0 ? i : localTo;
    localTo = -1;
    for (; j < end && IsLocalByte(data[j]); j++) g_scanSteps++;
    if (j == end) {
      if (final) return FIND_NONE;
      *start = WithPrefix(data, from, i);
      Remember(memo, *start, i, -1, j, 0);
      return FIND_UNDECIDED;
    }
    if (data[j] != '@') {
      i = j;
      continue;
    }
    int32_t k = domainTo < 0 ? j + 1 : domainTo;
    domainTo = -1;
    for (; k < end && IsDomainByte(data[k]); k++) g_scanSteps++;
    if (k == end && !final) {
      *start = WithPrefix(data, from, i);
      Remember(memo, *start, i, j, k, 0);
      return FIND_UNDECIDED;
    }
    while (k > j + 1 && (data[k - 1] == '.' || data[k - 1] == '-')) k--;
    // A dotted domain: a label, a dot, and a label after the last dot.
    int32_t lastDot = -1;
    for (int32_t d = j + 1; d < k; d++) {
      g_scanSteps++;
      if (data[d] == '.') lastDot = d;
    }
    if (lastDot > j + 1 && lastDot < k - 1 && data[j + 1] != '.' && data[j + 1] != '-') {
      const int32_t first = WithPrefix(data, from, i);
      *start = first;
      *length = k - first;
      return FIND_MATCH;
    }
    i = j + 1;
  }
  return FIND_NONE;
}

int32_t FindMail(const uint8_t* data, int32_t from, int32_t end, int32_t final, ScanMemo* memo, int32_t* start,
                 int32_t* length) {
  const int32_t found = FindMailIn(data, from, end, final, memo, start, length);
  // The last bytes of a view that is not final may begin a "mailto:" of an address still to come.
  if (found == FIND_NONE && !final) {
    *start = end - MAIL_PREFIX_LENGTH > from ? end - MAIL_PREFIX_LENGTH : from;
    return FIND_UNDECIDED;
  }
  return found;
}

// ---- Telephone numbers ----

// The bytes of a digit at `at` (1 ASCII, 2 a full-width digit of Shift_JIS or EUC-JP, 3 of UTF-8),
// 0 when none, -1 when the text ends inside one.
int32_t DigitAt(const uint8_t* data, int32_t at, int32_t end) {
  const uint8_t c = data[at];
  if (c >= '0' && c <= '9') return 1;
  if (c == 0x82 || c == 0xa3) {
    if (at + 1 >= end) return -1;
    const uint8_t d = data[at + 1];
    if (c == 0x82 && d >= 0x4f && d <= 0x58) return 2;
    if (c == 0xa3 && d >= 0xb0 && d <= 0xb9) return 2;
    return 0;
  }
  if (c == 0xef) {
    if (at + 2 >= end) return at + 1 < end && data[at + 1] != 0xbc ? 0 : -1;
    return data[at + 1] == 0xbc && data[at + 2] >= 0x90 && data[at + 2] <= 0x99 ? 3 : 0;
  }
  return 0;
}
bool IsNumberPunctuation(uint8_t c) { return c == '-' || c == '(' || c == ')' || c == '.' || c == '+'; }

constexpr int32_t TEL_MIN_DIGITS = 7;
constexpr int32_t TEL_MAX_DIGITS = 20;

// The number at `at`, read on from `from` with `counted` digits before it: 1 with its end and digit
// count, -1 when it may go on past the input's end (its end then says how far it was read).
int32_t ScanNumber(const uint8_t* data, int32_t at, int32_t from, int32_t counted, int32_t end, int32_t final,
                   int32_t* numberEnd, int32_t* digits) {
  int32_t k = from;
  *digits = counted;
  while (k < end) {
    g_scanSteps++;
    const int32_t d = DigitAt(data, k, end);
    if (d < 0) {
      *numberEnd = k;
      return final ? 1 : -1;
    }
    if (d > 0) {
      k += d;
      ++*digits;
    } else if (IsNumberPunctuation(data[k])) {
      k++;
    } else {
      break;
    }
  }
  *numberEnd = k;
  if (k == end && !final) return -1;
  while (k > at && IsNumberPunctuation(data[k - 1]) && data[k - 1] != ')') k--;
  *numberEnd = k;
  return 1;
}

int32_t FindTel(const uint8_t* data, int32_t from, int32_t end, int32_t final, ScanMemo* memo, int32_t* start,
                int32_t* length) {
  for (int32_t i = from; i < end; i++) {
    g_scanSteps++;
    // The prefix before the number (0: a number standing alone), where its reading goes on, and
    // the digits read before that.
    int32_t prefix = 0, readFrom = -1, counted = 0;
    if (i == from && Resumes(memo, from, end)) {
      prefix = memo->mark;
      readFrom = memo->known;
      counted = memo->digits;
    } else {
      const uint8_t c = data[i];
      const bool boundary = i == 0 || (!IsAlnum(data[i - 1]) && !IsNumberPunctuation(data[i - 1]));
      if (Lower(c) == 't') {
        if (i > 0 && IsAlnum(data[i - 1])) continue;
        prefix = MatchAnyWord(data, i, end, {"tel:", "tel-av:"});
        if (prefix <= 0) {
          if (prefix < 0 && !final) {
            *start = i;
            return FIND_UNDECIDED;
          }
          continue;
        }
      } else {
        const int32_t d = DigitAt(data, i, end);
        if (d < 0 && !final) {
          *start = i;
          return FIND_UNDECIDED;
        }
        if ((d <= 0 && c != '+') || !boundary) continue;
      }
      readFrom = i + prefix;
    }
    Forget(memo);
    int32_t numberEnd = 0, digits = 0;
    if (ScanNumber(data, i + prefix, readFrom, counted, end, final, &numberEnd, &digits) < 0) {
      *start = i;
      Remember(memo, i, i, prefix, numberEnd, digits);
      return FIND_UNDECIDED;
    }
    if (prefix > 0) {
      if (digits > 0) {
        *start = i;
        *length = numberEnd - i;
        return FIND_MATCH;
      }
      continue;
    }
    const bool followedByWord = numberEnd < end && IsAlnum(data[numberEnd]);
    if (digits >= TEL_MIN_DIGITS && digits <= TEL_MAX_DIGITS && !followedByWord) {
      *start = i;
      *length = numberEnd - i;
      return FIND_MATCH;
    }
    // The rest of this number cannot start another one.
    if (numberEnd > i + 1) i = numberEnd - 1;
  }
  return FIND_NONE;
}

// ---- The parser objects ----

TokenRecord* ScannerToken(ParserObject* object) { return &reinterpret_cast<AddressScanner*>(object)->token; }
void ScannerReset(ParserObject* object, intptr_t tag, int32_t) {
  *ScannerToken(object) = TokenRecord{-1, tag, nullptr, 0};
}
int32_t ScannerInit(ParserObject* object, const ParserObjectOps* ops) {
  object->ops = ops;
  ScannerReset(object, -1, 0);
  Forget(&reinterpret_cast<AddressScanner*>(object)->memo);
  return 1;
}
void ScannerDestroy(ParserObject*) {}

int32_t Feed(ParserObject* object, ParserInput* input, AddressFinder find) {
  const MemWindow& window = input->external ? *input->external : input->window;
  TokenRecord* token = ScannerToken(object);
  const int32_t from = window.read, end = window.fill;
  token->start = window.data + from;
  token->length = 0;
  int32_t start = from, length = 0;
  const int32_t found =
      find(window.data, from, end, input->final, &reinterpret_cast<AddressScanner*>(object)->memo, &start, &length);
  if (found == FIND_MATCH) {
    token->start = window.data + start;
    token->length = length;
    return 0;
  }
  // Bytes before an undecided candidate (or the whole view) hold nothing of this kind.
  const int32_t skipTo = found == FIND_UNDECIDED ? start : end;
  if (found == FIND_NONE && input->final) return 1;
  if (skipTo > from) {
    token->length = skipTo - from;
    return 2;
  }
  return 1;
}

int32_t FeedWeb(ParserObject* object, ParserInput* input) { return Feed(object, input, FindWeb); }
int32_t FeedTel(ParserObject* object, ParserInput* input) { return Feed(object, input, FindTel); }
int32_t FeedMail(ParserObject* object, ParserInput* input) { return Feed(object, input, FindMail); }

constexpr ParserObjectOps ScannerOps(int32_t (*feed)(ParserObject*, ParserInput*)) {
  return ParserObjectOps{.size = static_cast<int32_t>(sizeof(AddressScanner)),
                         .tokenRecord = ScannerToken,
                         .feed = feed,
                         .resetToken = ScannerReset,
                         .init = ScannerInit,
                         .destroy = ScannerDestroy};
}

}  // namespace

const ParserObjectOps kTextDocWebScanner = ScannerOps(FeedWeb);
const ParserObjectOps kTextDocTelScanner = ScannerOps(FeedTel);
const ParserObjectOps kTextDocMailScanner = ScannerOps(FeedMail);

uint64_t Ldr_TextDocScanSteps() { return g_scanSteps; }
