// The backtracking matcher. Every decision that may be undone is a choice record on an explicit
// stack holding the text position and a copy of the capture slots; continuations of sequences,
// group starts, lookaheads and quantifier iterations are records of the same stack, so nothing
// recurses on the machine stack. Each search counts its steps against the runtime's limit.
#include <cstring>

#include "foundation/charsets/cs_compare.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/rec_array.h"
#include "foundation/text/str_prim.h"
#include "script/js_charset.h"
#include "script/js_regexp.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

enum : int32_t {
  REC_BASE = 0,
  REC_ALTERNATIVE = 1,
  REC_SEQUENCE = 2,
  REC_CAPTURE = 3,
  REC_LOOKAHEAD = 0x20000000,
  REC_ITERATION = 0x40000000,
  REC_COUNTING = 0x40000001,         // the one record of a greedy loop over a fixed-length body
  REC_GIVING_BACK = 0x10000000,      // marks a counting record once it gives iterations back
  CLOCK_CHECK_STEPS = 4096,          // steps between readings of the clock for the time limit
  SHARED_STACK_KEPT = 65536,         // storage bytes the shared stack keeps for the next search
  STACK_FIRST_RECORDS = 16,          // records a stack's first storage holds, and at least
  STACK_FIRST_BYTES = 2048,          // these bytes (so programs of small records share one block)
};

// A choice record; the capture slots follow it.
struct Choice {
  int32_t kind;
  int32_t count;        // iterations done, for iteration records
  ArenaHandle node;
  int32_t continuation; // record index, -1 none
  int32_t position;
};

struct Matcher {
  Tree* tree;
  const uint8_t* text;
  int32_t length;
  int32_t captures;
  int32_t flags;
  int32_t charset;
  CsDecodeContext decode;
  GrowArray* stack;     // the matcher's own, or the runtime's shared one
  int32_t recordSize;
  int32_t capacity;     // records the stack's storage holds
  RxSpan* slots;        // captures, {-1, 0} unset
  int32_t position;
  int32_t attemptStart;    // where the attempt began: a character boundary
  int32_t knownBoundary;   // a character boundary before attemptStart (0, or the attempt before)
  int64_t steps;
  int32_t stepLimit;
  bool outOfSteps;
  bool timed;              // the script's time limit applies
  bool yields;             // the search gives way once the slice passes (sliceTicks)
  bool giveWay;            // the slice has passed: the attempt stops at its next step, resumable
  uint32_t limitTicks;     // when the script's time limit applies: the reading at which it passes
  uint32_t sliceTicks;     // when the search yields: the reading at which the slice passes
  int64_t checkAt;         // past this step count the limits are looked at (OutOfBudget)
  // Where a suspended attempt takes up again.
  ArenaHandle node;
  int32_t cont;
  int32_t step;
};

// A node's record: its links, then (after the heap's prefix) its payload. The matcher reads program
// nodes on every step, so it resolves their handles here rather than through a call per read; the
// address is used at once and never kept across an allocation.
inline const uint8_t* RecordOf(Tree* tree, ArenaHandle node) {
  return static_cast<const uint8_t*>(tree->pageTable[Arena_PageIndex(node)]->block) + Arena_PageOffset(node);
}
inline RxNode NodeOf(Tree* tree, ArenaHandle node) {
  return *reinterpret_cast<const RxNode*>(RecordOf(tree, node) + tree->prefixSize);
}
inline ArenaHandle First(Tree* tree, ArenaHandle node) {
  return reinterpret_cast<const TreeNode*>(RecordOf(tree, node))->firstChild;
}
inline ArenaHandle Second(Tree* tree, ArenaHandle node) {
  return reinterpret_cast<const TreeNode*>(RecordOf(tree, First(tree, node)))->nextSibling;
}

Choice* RecordAt(Matcher* m, int32_t index) {
  return reinterpret_cast<Choice*>(static_cast<uint8_t*>(m->stack->storage->block) + (size_t)index * m->recordSize);
}
RxSpan* SlotsOf(Choice* c) { return reinterpret_cast<RxSpan*>(c + 1); }

// The stack's storage doubles into a fresh block: resizing a block that cannot grow where it lies
// makes the heap compact everything first, which a deep search would pay on every growth.
bool Grow(Matcher* m, int32_t records) {
  int64_t want = (int64_t)m->capacity * 2;
  if (want < records) want = records;
  if (want * m->recordSize > INT32_MAX) want = INT32_MAX / m->recordSize;
  if (want < records) return false;
  MemHandle fresh = Mem_NewHandle((int32_t)(want * m->recordSize));
  if (!fresh) return false;
  // Read the old storage only now: the allocation may have moved it.
  memcpy(fresh->block, m->stack->storage->block, (size_t)m->stack->count * (size_t)m->recordSize);
  Mem_DisposeHandle(m->stack->storage);
  m->stack->storage = fresh;
  m->capacity = (int32_t)want;
  return true;
}

// Whether backtracking ever restores the captures of a record of this kind (alternatives, negative
// lookaheads and loop iterations do; sequence continuations, group starts, positive lookaheads and
// the base record are only read for their position and links).
bool KeepsCaptures(int32_t kind) {
  return kind != REC_SEQUENCE && kind != REC_CAPTURE && kind != REC_BASE && kind != REC_LOOKAHEAD + '=';
}

// Pushes a record with the current position and captures; its index, or -1 when the stack cannot grow.
[[gnu::always_inline]] inline int32_t Push(Matcher* m, int32_t kind, ArenaHandle node, int32_t continuation,
                                          int32_t count = 0) {
  int32_t index = m->stack->count;
  if (index >= m->capacity && !Grow(m, index + 1)) return -1;
  m->stack->count = index + 1;
  if (index + 1 > m->stack->highWater) m->stack->highWater = index + 1;
  Choice* c = RecordAt(m, index);
  c->kind = kind;
  c->count = count;
  c->node = node;
  c->continuation = continuation;
  c->position = m->position;
  if (m->captures && KeepsCaptures(kind)) memcpy(SlotsOf(c), m->slots, sizeof(RxSpan) * (size_t)m->captures);
  return index;
}

void Restore(Matcher* m, Choice* c) {
  m->position = c->position;
  if (m->captures) memcpy(m->slots, SlotsOf(c), sizeof(RxSpan) * (size_t)m->captures);
}

// The code and byte length of the character at an offset; code -1 at the end.
int32_t Rx_ReadChar(Matcher* m, int32_t at, int32_t* length) {
  if (at >= m->length) {
    *length = 0;
    return -1;
  }
  const uint8_t* p = m->text + at;
  if (m->decode.ascii && p[0] < 128) {
    *length = 1;
    return p[0];
  }
  uint32_t code = 0;
  int32_t n = Cs_ReadCharCode(&code, p, m->length - at, &m->decode);
  if (n <= 0) {
    *length = 1;
    return p[0];
  }
  *length = n > m->length - at ? m->length - at : n;
  return (int32_t)code;
}

bool IsWord(int32_t c) {
  return c >= 0 && c < 128 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
}
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsSpace(int32_t c) { return (c >= 9 && c <= 13) || c == 32; }
int32_t FoldAscii(int32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The code of the character before the position, -1 at the start of the text. Only whether it is an
// ASCII character matters to the callers, so a character of two or more bytes answers with its last
// byte (at least 0x80). A byte below 0x80 is a character of its own where the byte before it is one
// too or the text starts; otherwise it may be the trail byte of a double-byte character (as in
// Shift_JIS), and the characters are read again from a boundary before it: the nearest position
// recorded on the stack, the attempt's start or the boundary known before it, or the place after a
// byte that no longer character holds.
int32_t Rx_PrevChar(Matcher* m) {
  const int32_t at = m->position;
  if (at <= 0) return -1;
  const int32_t b = m->text[at - 1];
  if (b >= 0x80 || at == 1 || m->text[at - 2] < 0x80 || m->charset == JS_CHARSET_UTF_8) return b;
  int32_t from = m->attemptStart < at ? m->attemptStart : m->knownBoundary;
  for (int32_t i = m->stack->count - 1, looked = 0; i >= 0 && looked < 16; i--, looked++) {
    const int32_t p = RecordAt(m, i)->position;
    if (p > from && p < at) from = p;
  }
  // No byte below 0x30 is part of a longer character in these charsets: a character starts after
  // one, found within a few bytes in most texts, so a long text is not read again from its start.
  if (m->decode.ascii) {
    for (int32_t p = at - 2, stop = at - 64; p > from && p >= stop; p--) {
      if (m->text[p] < 0x30) {
        from = p + 1;
        break;
      }
    }
  }
  int32_t last = from;
  while (from < at) {
    last = from;
    int32_t length;
    Rx_ReadChar(m, from, &length);
    from += length > 0 ? length : 1;
  }
  return last == at - 1 ? b : 0x80;
}

// The other-case forms of a code for ignore-case matching: ASCII by table, other codes through the
// charset's case mapping, which is not taken when it would give an ASCII character.
int32_t CaseForm(Matcher* m, int32_t c, int32_t upper) {
  if (c < 128) {
    if (upper) return c >= 'a' && c <= 'z' ? c - 32 : c;
    return FoldAscii(c);
  }
  const int32_t other = (int32_t)Cs_CodeChangeCase((uint32_t)c, upper, m->charset);
  return other < 128 ? c : other;
}

bool Rx_MatchClass(Matcher* m, const RxNode& n, int32_t c) {
  bool hit = false;
  const int32_t positive = n.w[2], negative = n.w[3];
  if ((positive & negative) != 0) hit = true;
  if (!hit && positive) {
    hit = ((positive & RX_CLASS_DIGIT) && IsDigit(c)) || ((positive & RX_CLASS_SPACE) && IsSpace(c)) ||
          ((positive & RX_CLASS_WORD) && IsWord(c));
  }
  if (!hit && negative) {
    hit = ((negative & RX_CLASS_DIGIT) && !IsDigit(c)) || ((negative & RX_CLASS_SPACE) && !IsSpace(c)) ||
          ((negative & RX_CLASS_WORD) && !IsWord(c));
  }
  if (!hit && n.w[0] > 0) {
    const uint32_t* pairs = static_cast<const uint32_t*>(n.data->block);
    const int32_t count = n.w[0] / 8;
    int32_t forms[3] = {c, c, c};
    if (m->flags & RX_FLAG_IGNORE_CASE) {
      forms[1] = CaseForm(m, c, 0);
      forms[2] = CaseForm(m, c, 1);
    }
    for (int32_t i = 0; i < count && !hit; i++)
      for (int32_t f = 0; f < 3 && !hit; f++)
        hit = (uint32_t)forms[f] >= pairs[2 * i] && (uint32_t)forms[f] <= pairs[2 * i + 1];
  }
  return n.w[1] ? !hit : hit;
}

// Whether the text at the position matches the bytes (character by character in their lower-case
// forms with the ignore-case flag): the subject bytes covered, or -1.
int32_t Rx_MatchString(Matcher* m, const uint8_t* a, int32_t length) {
  const uint8_t* b = m->text + m->position;
  const int32_t available = m->length - m->position;
  if (!(m->flags & RX_FLAG_IGNORE_CASE))
    return length <= available && memcmp(a, b, (size_t)length) == 0 ? length : -1;
  int32_t i = 0, j = 0;
  while (i < length) {
    if (j >= available) return -1;
    if (a[i] < 128 && b[j] < 128) {
      if (a[i] != b[j] && FoldAscii(a[i]) != FoldAscii(b[j])) return -1;
      i++;
      j++;
      continue;
    }
    uint32_t x = 0, y = 0;
    int32_t nx = Cs_ReadCharCode(&x, a + i, length - i, &m->decode);
    int32_t ny = Cs_ReadCharCode(&y, b + j, available - j, &m->decode);
    if (nx <= 0) {
      x = a[i];
      nx = 1;
    }
    if (ny <= 0) {
      y = b[j];
      ny = 1;
    }
    if (x != y && CaseForm(m, (int32_t)x, 0) != CaseForm(m, (int32_t)y, 0)) return -1;
    i += nx;
    j += ny;
  }
  return j;
}

// The one-node tests: 1 matched (the position moved past what it consumed), 0 failed, -1 not a
// single-node test.
[[gnu::always_inline]] inline int32_t Rx_MatchSimple(Matcher* m, const RxNode& n) {
  int32_t len = 0;
  switch (n.kind) {
    case RX_TEXT: {
      const int32_t covered = Rx_MatchString(m, static_cast<const uint8_t*>(n.data->block), n.w[0]);
      if (covered < 0) return 0;
      m->position += covered;
      return 1;
    }
    case RX_BACKREF: {
      if (n.w[0] >= m->captures) return 0;
      RxSpan s = m->slots[n.w[0]];
      if (s.offset < 0 || s.length == 0) return 1;
      const int32_t covered = Rx_MatchString(m, m->text + s.offset, s.length);
      if (covered < 0) return 0;
      m->position += covered;
      return 1;
    }
    case RX_ANY: {
      int32_t c = Rx_ReadChar(m, m->position, &len);
      if (c < 0 || c == '\n' || c == '\r') return 0;
      m->position += len;
      return 1;
    }
    case RX_LINE_START: {
      if (m->position == 0) return 1;
      int32_t b = m->text[m->position - 1];
      return (m->flags & RX_FLAG_MULTILINE) && (b == '\n' || b == '\r');
    }
    case RX_LINE_END: {
      if (m->position >= m->length) return 1;
      int32_t b = m->text[m->position];
      return (m->flags & RX_FLAG_MULTILINE) && (b == '\n' || b == '\r');
    }
    case RX_WORD_BOUNDARY:
    case RX_NOT_WORD_BOUNDARY: {
      bool before = IsWord(Rx_PrevChar(m));
      bool after = IsWord(Rx_ReadChar(m, m->position, &len));
      return (before != after) == (n.kind == RX_WORD_BOUNDARY);
    }
    case RX_DIGIT: case RX_NOT_DIGIT: case RX_SPACE: case RX_NOT_SPACE: case RX_WORD: case RX_NOT_WORD:
    case RX_CLASS: {
      int32_t c = Rx_ReadChar(m, m->position, &len);
      if (c < 0) return 0;
      bool ok;
      switch (n.kind) {
        case RX_DIGIT: ok = IsDigit(c); break;
        case RX_NOT_DIGIT: ok = !IsDigit(c); break;
        case RX_SPACE: ok = IsSpace(c); break;
        case RX_NOT_SPACE: ok = !IsSpace(c); break;
        case RX_WORD: ok = IsWord(c); break;
        case RX_NOT_WORD: ok = !IsWord(c); break;
        default: ok = Rx_MatchClass(m, n, c); break;
      }
      if (!ok) return 0;
      m->position += len;
      return 1;
    }
    default:
      return -1;
  }
}

// ---- Start positions ----
// Which first bytes can begin a match, found once per program and flag word and kept in the top
// node's data block. A search then tries only the positions whose byte is in the set, and the
// position 0 when a path starts with "^" outside multiline mode. The set is exact for bytes below
// 0x80 and holds every byte from 0x80 on wherever a character of two or more bytes could match, so
// it is only used in charsets where a byte below 0x80 at a character boundary is one ASCII character.
struct StartInfo {
  int32_t flags;       // the flag word the set was found for
  int32_t usable;      // 0: every position must be tried (the pattern can match the empty text, or
                       // the analysis gave up)
  int32_t atZero;      // position 0 is always tried
  int32_t anyByte;     // some byte is in the set (else only position 0 can begin a match)
  uint32_t bits[8];
  // When the set is one to three bytes below 0x80: those bytes, so that runs of eight other
  // ASCII bytes are passed at once (the count is 0 otherwise).
  int32_t fewCount;
  uint8_t few[3];
  // The first bytes of a literal text that every match contains (an item of the pattern's top-level
  // sequence, without ignore case): a search over a text without them cannot match.
  int32_t literalLength;
  uint8_t literal[16];
  int64_t literalCost;   // the steps one attempt can take at most when the literal is absent
};

enum : int32_t { START_WORK = 64, START_STEPS = 512 };

struct StartScan {
  struct Item {
    ArenaHandle node;
    int32_t next;  // the continuation after the node (index in conts), -1 the end of the pattern
  };
  Item work[START_WORK];
  Item conts[START_WORK];
  int32_t workCount;
  int32_t contCount;
  bool failed;
};

void AddByte(StartInfo* info, int32_t b) { info->bits[b >> 5] |= 1u << (b & 31); }
void AddHighBytes(StartInfo* info) {
  for (int32_t b = 0x80; b < 0x100; b++) AddByte(info, b);
}

void Want(StartScan* scan, ArenaHandle node, int32_t next) {
  if (!node || scan->workCount >= START_WORK) {
    scan->failed = true;
    return;
  }
  scan->work[scan->workCount++] = {node, next};
}

// Continue with what follows: reaching the end of the pattern means it can match the empty text.
void WantNext(StartScan* scan, int32_t next) {
  if (next < 0) {
    scan->failed = true;
    return;
  }
  Want(scan, scan->conts[next].node, scan->conts[next].next);
}

// The ASCII characters that a one-character test accepts.
void AddAsciiMatches(Matcher* m, StartInfo* info, const RxNode& n) {
  for (int32_t b = 0; b < 0x80; b++) {
    const uint8_t text[1] = {(uint8_t)b};
    m->text = text;
    m->length = 1;
    m->position = 0;
    if (Rx_MatchSimple(m, n) == 1) AddByte(info, b);
  }
  m->text = nullptr;
  m->length = 0;
}

// Nodes of a subtree and the disjunctions among them, or -1 when it holds a quantifier or is large.
int32_t CountPlainNodes(Tree* tree, ArenaHandle root, int32_t* disjunctions) {
  ArenaHandle pending[START_WORK];
  int32_t count = 0, nodes = 0;
  pending[count++] = root;
  while (count > 0) {
    const ArenaHandle node = pending[--count];
    const int32_t kind = NodeOf(tree, node).kind;
    if (kind == RX_QUANTIFIER || ++nodes > START_STEPS) return -1;
    if (kind == RX_DISJUNCTION) ++*disjunctions;
    for (ArenaHandle child = First(tree, node); child;
         child = reinterpret_cast<const TreeNode*>(RecordOf(tree, child))->nextSibling) {
      if (count >= START_WORK) return -1;
      pending[count++] = child;
    }
  }
  return nodes;
}

// The longest literal text among the items of the top-level sequence that only quantifier-free
// items precede, and a bound of the steps an attempt takes when that text is not there: what comes
// before it is tried for every combination of its alternatives, and nothing after it runs.
void FindRequiredLiteral(Tree* tree, ArenaHandle program, int32_t flags, StartInfo* info) {
  if (flags & RX_FLAG_IGNORE_CASE) return;
  ArenaHandle best = 0;
  int32_t bestLength = 0, nodes = 0, disjunctions = 0;
  int64_t bestCost = 0;
  for (ArenaHandle node = First(tree, program); node;) {
    const bool sequence = NodeOf(tree, node).kind == RX_SEQUENCE;
    const ArenaHandle item = sequence ? First(tree, node) : node;
    const RxNode n = NodeOf(tree, item);
    nodes += 2;  // the item and its sequence link
    if (n.kind == RX_TEXT && n.w[0] > bestLength) {
      best = item;
      bestLength = n.w[0];
      bestCost = (int64_t)(4 * nodes + 16) << disjunctions;
    } else if (n.kind != RX_TEXT) {
      const int32_t inside = CountPlainNodes(tree, item, &disjunctions);
      if (inside < 0 || disjunctions > 16) break;
      nodes += inside;
    }
    node = sequence ? Second(tree, node) : 0;
  }
  if (!best) return;
  info->literalLength = bestLength < (int32_t)sizeof info->literal ? bestLength : (int32_t)sizeof info->literal;
  info->literalCost = bestCost;
  memcpy(info->literal, NodeOf(tree, best).data->block, (size_t)info->literalLength);
}

// Whether the bytes occur in the text.
bool ContainsBytes(const uint8_t* text, int32_t length, const uint8_t* bytes, int32_t n) {
  const uint8_t* end = text + length;
  for (const uint8_t* p = text; end - p >= n;) {
    p = static_cast<const uint8_t*>(Str_MemFindByte(p, bytes[0], (int32_t)(end - p) - n + 1));
    if (!p) return false;
    if (memcmp(p, bytes, (size_t)n) == 0) return true;
    p++;
  }
  return false;
}

void FindStartBytes(Tree* tree, ArenaHandle program, int32_t flags, int32_t charset, StartInfo* info) {
  memset(info, 0, sizeof *info);
  info->flags = flags;
  FindRequiredLiteral(tree, program, flags, info);
  Matcher m{};
  m.tree = tree;
  m.flags = flags;
  m.charset = charset;
  Cs_DecodeContextInit(&m.decode, charset);
  StartScan scan;
  scan.workCount = 0;
  scan.contCount = 0;
  scan.failed = false;
  Want(&scan, First(tree, program), -1);
  for (int32_t steps = 0; scan.workCount > 0 && !scan.failed; steps++) {
    if (steps >= START_STEPS) return;
    const StartScan::Item item = scan.work[--scan.workCount];
    const RxNode n = NodeOf(tree, item.node);
    switch (n.kind) {
      case RX_DISJUNCTION: {
        const ArenaHandle rest = Second(tree, item.node);
        Want(&scan, First(tree, item.node), item.next);
        if (rest) Want(&scan, rest, item.next);
        break;
      }
      case RX_SEQUENCE:
        if (scan.contCount >= START_WORK) return;
        scan.conts[scan.contCount] = {Second(tree, item.node), item.next};
        Want(&scan, First(tree, item.node), scan.contCount++);
        break;
      case RX_CAPTURE:
        Want(&scan, First(tree, item.node), item.next);
        break;
      case RX_QUANTIFIER:
        if (n.w[0] == 0) WantNext(&scan, item.next);
        if (n.w[1] > 0) Want(&scan, First(tree, item.node), item.next);
        break;
      case RX_END:
      case RX_LOOKAHEAD:
      case RX_LINE_END:
      case RX_WORD_BOUNDARY:
      case RX_NOT_WORD_BOUNDARY:
        // Zero-width: the next character is one that what follows accepts.
        WantNext(&scan, item.next);
        break;
      case RX_LINE_START:
        if (flags & RX_FLAG_MULTILINE) WantNext(&scan, item.next);
        else info->atZero = 1;
        break;
      case RX_TEXT: {
        if (n.w[0] <= 0) {
          WantNext(&scan, item.next);
          break;
        }
        const int32_t b = static_cast<const uint8_t*>(n.data->block)[0];
        if (b >= 0x80 && (flags & RX_FLAG_IGNORE_CASE)) {
          AddHighBytes(info);
        } else if (flags & RX_FLAG_IGNORE_CASE) {
          AddByte(info, FoldAscii(b));
          AddByte(info, CaseForm(&m, b, 1));
        } else {
          AddByte(info, b);
        }
        break;
      }
      case RX_ANY: case RX_DIGIT: case RX_NOT_DIGIT: case RX_SPACE: case RX_NOT_SPACE: case RX_WORD:
      case RX_NOT_WORD: case RX_CLASS:
        AddAsciiMatches(&m, info, n);
        AddHighBytes(info);
        break;
      default:
        // Back-references and anything else: every position.
        return;
    }
  }
  if (scan.failed) return;
  info->usable = 1;
  for (uint32_t word : info->bits) info->anyByte |= word != 0;
  int32_t count = 0;
  for (int32_t b = 0; b < 0x100 && count <= 3; b++) {
    if (!((info->bits[b >> 5] >> (b & 31)) & 1)) continue;
    if (b >= 0x80 || count == 3) {
      count = 4;
      break;
    }
    info->few[count++] = (uint8_t)b;
  }
  info->fewCount = count <= 3 ? count : 0;
}

// The start set of a program for its current flags.
const StartInfo* StartInfoOf(Tree* tree, ArenaHandle program, int32_t charset, StartInfo* copy) {
  const int32_t flags = NodeOf(tree, program).w[0];
  MemHandle data = NodeOf(tree, program).data;
  if (!data || static_cast<StartInfo*>(data->block)->flags != flags) {
    StartInfo found;
    FindStartBytes(tree, program, flags, charset, &found);
    if (!data) {
      // Without room to keep it the set is still good for this search.
      data = Mem_NewHandle((int32_t)sizeof(StartInfo));
      if (data) static_cast<RxNode*>(Tree_GetPayload(tree, program))->data = data;
    }
    if (data) memcpy(data->block, &found, sizeof found);
    *copy = found;
  } else {
    memcpy(copy, data->block, sizeof *copy);
  }
  return copy;
}

bool MayStartAt(const StartInfo* info, const uint8_t* text, int32_t length, int32_t at) {
  if (!info || !info->usable || (at == 0 && info->atZero)) return true;
  if (at >= length) return false;
  const int32_t b = text[at];
  return (info->bits[b >> 5] >> (b & 31)) & 1;
}

// What the attempt does next: the last three end it.
enum Step { STEP_NODE, STEP_FINISH, STEP_BACKTRACK, STEP_MATCHED, STEP_NO_MATCH, STEP_FAILED };

// Whether a node of this kind is a test of one character or text that Rx_MatchSimple answers.
bool IsOneTest(int32_t kind) {
  switch (kind) {
    case RX_TEXT: case RX_ANY: case RX_DIGIT: case RX_NOT_DIGIT: case RX_SPACE: case RX_NOT_SPACE: case RX_WORD:
    case RX_NOT_WORD: case RX_CLASS:
      return true;
    default:
      return false;
  }
}

// Whether the search must end (marked out of steps): its steps passed the step limit, or the
// script's time limit passed, which the clock tells every few thousand steps. The search cannot be
// resumed in a later slice, so a match that runs past the script's limit ends the script there. One
// compare a step: checkAt is the step limit, or the next reading of the clock when that comes first.
bool PastBudget(Matcher* m) {
  if (m->steps > m->stepLimit) {
    m->outOfSteps = true;
    return true;
  }
  if (m->timed || m->yields) {
    const uint32_t now = Js_GetTicks();
    if (m->timed && (int32_t)(now - m->limitTicks) > 0) {
      m->outOfSteps = true;
      return true;
    }
    if (m->yields && (int32_t)(now - m->sliceTicks) > 0) m->giveWay = true;
  }
  const int64_t next = m->steps + CLOCK_CHECK_STEPS;
  m->checkAt = next < m->stepLimit ? next : m->stepLimit;
  return false;
}
inline bool OutOfBudget(Matcher* m) { return m->steps > m->checkAt && PastBudget(m); }

// The iterations of a greedy counting loop whose body is one test, run in place of the steps that
// would run them one by one: its record (just pushed, count 0) gets the iterations made, the steps
// are counted as those steps would count them, and the step to take next is the one they would
// reach: after the loop when the maximum was made, else the backtrack into the record.
Step RunOneTestLoop(Matcher* m, const RxNode& body, int32_t maximum, Choice* record, int32_t* cont) {
  int32_t made = 0;
  while (made < maximum && Rx_MatchSimple(m, body) == 1) made++;
  record->count = made;
  // Each iteration is a test step and a finish step; a failed test is one more step.
  m->steps += 2 * (int64_t)made + (made < maximum ? 1 : 0);
  if (OutOfBudget(m)) return STEP_BACKTRACK;
  if (made < maximum) return STEP_BACKTRACK;
  record->kind |= REC_GIVING_BACK;
  *cont = record->continuation;
  return STEP_FINISH;
}

// A sequence's items are tested in place one after another while they are single-node tests; the
// first that is not (a group, lookahead, quantifier or disjunction) is processed next, with a
// continuation record for what follows it when anything does.
[[gnu::always_inline]] inline Step Rx_MatchSequence(Matcher* m, ArenaHandle* node, int32_t* cont) {
  const ArenaHandle item = First(m->tree, *node);
  const uint8_t* record = RecordOf(m->tree, item);
  const ArenaHandle rest = reinterpret_cast<const TreeNode*>(record)->nextSibling;
  const RxNode in = *reinterpret_cast<const RxNode*>(record + m->tree->prefixSize);
  const int32_t r = Rx_MatchSimple(m, in);
  if (r == 1) {
    *node = rest;
    return STEP_NODE;
  }
  if (r == 0) return STEP_BACKTRACK;
  if (NodeOf(m->tree, rest).kind != RX_END) {
    const int32_t index = Push(m, REC_SEQUENCE, rest, *cont);
    if (index < 0) return STEP_FAILED;
    *cont = index;
  }
  *node = item;
  return STEP_NODE;
}

// A quantifier whose record (at index) has its iterations done so far: once more, or after the loop.
// A fixed-length body keeps one counting record; any other body gets a record per iteration, and
// an iteration that consumed nothing past the minimum fails rather than repeating for ever.
[[gnu::always_inline]] inline Step Rx_Iterate(Matcher* m, int32_t index, ArenaHandle* node, int32_t* cont) {
  Choice* c = RecordAt(m, index);
  const RxNode q = NodeOf(m->tree, c->node);
  if (c->kind == REC_COUNTING) {
    c->count++;
    if (c->count < q.w[1]) {
      *node = First(m->tree, c->node);
      return STEP_NODE;
    }
    c->kind |= REC_GIVING_BACK;
    *cont = c->continuation;
    return STEP_FINISH;
  }
  const int32_t done = c->count;
  if (c->position == m->position && q.w[0] <= done - 1) return STEP_BACKTRACK;
  const int32_t after = c->continuation;
  if (done >= q.w[1]) {
    *cont = after;
    return STEP_FINISH;
  }
  const ArenaHandle quantifier = c->node;
  const int32_t next = Push(m, REC_ITERATION, quantifier, after, done + 1);
  if (next < 0) return STEP_FAILED;
  const ArenaHandle body = First(m->tree, quantifier);
  if (q.w[2] || done < q.w[0]) {
    for (int32_t i = q.w[3]; i < q.w[3] + q.w[4] && i < m->captures; i++) m->slots[i] = {-1, 0};
    *cont = next;
    *node = body;
    return STEP_NODE;
  }
  // Lazy with the minimum reached: enter the body only when what follows fails.
  const int32_t alt = Push(m, REC_ALTERNATIVE, body, next);
  if (alt < 0) return STEP_FAILED;
  RxSpan* altSlots = SlotsOf(RecordAt(m, alt));
  for (int32_t i = q.w[3]; i < q.w[3] + q.w[4] && i < m->captures; i++) altSlots[i] = {-1, 0};
  *cont = after;
  return STEP_FINISH;
}

// A level has matched: the whole pattern when there is no continuation, else what its continuation
// record says comes next (a sequence's rest, a group's end, a lookahead's verdict, an iteration).
[[gnu::always_inline]] inline Step Rx_EndOfSequence(Matcher* m, ArenaHandle* node, int32_t* cont) {
  if (*cont < 0) return STEP_MATCHED;
  Choice* c = RecordAt(m, *cont);
  const int32_t kind = c->kind;
  if (kind == REC_SEQUENCE) {
    *node = c->node;
    *cont = c->continuation;
    return STEP_NODE;
  }
  if (kind == REC_CAPTURE) {
    const RxNode g = NodeOf(m->tree, c->node);
    m->slots[g.w[0]] = {c->position, m->position - c->position};
    *cont = c->continuation;
    return STEP_FINISH;
  }
  if (kind == REC_LOOKAHEAD + '!') {
    Restore(m, c);
    m->stack->count = *cont;
    return STEP_BACKTRACK;
  }
  if (kind == REC_LOOKAHEAD + '=') {
    m->position = c->position;
    m->stack->count = *cont;
    *cont = c->continuation;
    return STEP_FINISH;
  }
  // A quantifier iteration finished (or, with count 0, the loop starts).
  return Rx_Iterate(m, *cont, node, cont);
}

// Undoes decisions from the top of the stack, restoring the position and captures of each record,
// until one offers another way on: an alternative, a negative lookahead whose body failed, or an
// iteration a greedy loop can give back. With only the base record left the attempt has failed.
[[gnu::always_inline]] inline Step Rx_Backtrack(Matcher* m, ArenaHandle* node, int32_t* cont) {
  for (;;) {
    if (m->stack->count <= 1) return STEP_NO_MATCH;
    const int32_t top = m->stack->count - 1;
    Choice* c = RecordAt(m, top);
    if (c->kind == REC_ALTERNATIVE) {
      Restore(m, c);
      *node = c->node;
      *cont = c->continuation;
      m->stack->count = top;
      return STEP_NODE;
    }
    if (c->kind == REC_LOOKAHEAD + '!') {
      Restore(m, c);
      *cont = c->continuation;
      m->stack->count = top;
      return STEP_FINISH;
    }
    if ((c->kind & ~REC_GIVING_BACK) == REC_COUNTING) {
      // The body failed in the iteration after count (first time), or what follows the loop failed
      // after count iterations (giving back): continue after the loop with the iterations left.
      const RxNode q = NodeOf(m->tree, c->node);
      const int32_t keep = (c->kind & REC_GIVING_BACK) ? c->count - 1 : c->count;
      if (keep >= q.w[0]) {
        Restore(m, c);
        c->kind |= REC_GIVING_BACK;
        c->count = keep;
        m->position = c->position + keep * q.w[5];
        *cont = c->continuation;
        return STEP_FINISH;
      }
    }
    if (c->kind == REC_ITERATION && c->count >= 1) {
      const RxNode q = NodeOf(m->tree, c->node);
      if (q.w[2] && c->count - 1 >= q.w[0]) {
        Restore(m, c);
        *cont = c->continuation;
        m->stack->count = top;
        return STEP_FINISH;
      }
    }
    m->stack->count = top;
    ++m->steps;
    if (OutOfBudget(m)) return STEP_FAILED;
  }
}

// One attempt at m->position: the end offset, RX_NO_MATCH, RX_FAILED, or RX_SUSPENDED once the
// slice has passed, its place kept in the matcher for the call that resumes it. A record that
// cannot be pushed (no memory) fails the search as RX_FAILED: "no match" would be a wrong answer.
int32_t Rx_Match(Matcher* m, ArenaHandle body, bool resume) {
  ArenaHandle node = body;
  int32_t cont = -1;
  Step step = STEP_NODE;
  if (resume) {
    node = m->node;
    cont = m->cont;
    step = (Step)m->step;
    m->giveWay = false;
  } else {
    m->attemptStart = m->position;
    for (int32_t i = 0; i < m->captures; i++) m->slots[i] = {-1, 0};
    Buf_ClearArray(m->stack);
    if (Push(m, REC_BASE, 0, -1) < 0) return RX_FAILED;
  }
  for (;;) {
    ++m->steps;
    if (OutOfBudget(m)) return RX_FAILED;
    if (m->giveWay) [[unlikely]] {
      m->node = node;
      m->cont = cont;
      m->step = step;
      return RX_SUSPENDED;
    }
    if (step != STEP_NODE) {
      step = step == STEP_FINISH ? Rx_EndOfSequence(m, &node, &cont) : Rx_Backtrack(m, &node, &cont);
      if (step == STEP_MATCHED) return m->position;
      if (step == STEP_NO_MATCH) return RX_NO_MATCH;
      if (step == STEP_FAILED) return RX_FAILED;
      continue;
    }
    const RxNode n = NodeOf(m->tree, node);
    switch (n.kind) {
      case RX_DISJUNCTION: {
        // The other alternatives wait on the stack, as one nested disjunction.
        const ArenaHandle rest = Second(m->tree, node);
        if (rest && Push(m, REC_ALTERNATIVE, rest, cont) < 0) return RX_FAILED;
        node = First(m->tree, node);
        continue;
      }
      case RX_SEQUENCE:
        step = Rx_MatchSequence(m, &node, &cont);
        if (step == STEP_FAILED) return RX_FAILED;
        continue;
      case RX_END:
        step = STEP_FINISH;
        continue;
      case RX_CAPTURE:
      case RX_LOOKAHEAD: {
        const int32_t kind = n.kind == RX_CAPTURE ? REC_CAPTURE : REC_LOOKAHEAD + n.w[0];
        const int32_t index = Push(m, kind, node, cont);
        if (index < 0) return RX_FAILED;
        cont = index;
        node = First(m->tree, node);
        continue;
      }
      case RX_QUANTIFIER: {
        if (n.w[5] > 0 && n.w[2] && !(m->flags & RX_FLAG_IGNORE_CASE)) {
          // A greedy loop over a fixed-length body (which holds no group): one record counts the
          // iterations; it carries the loop's start and the continuation after the loop.
          if (n.w[1] == 0) {
            step = STEP_FINISH;
            continue;
          }
          const int32_t index = Push(m, REC_COUNTING, node, cont, 0);
          if (index < 0) return RX_FAILED;
          cont = index;
          node = First(m->tree, node);
          if (IsOneTest(NodeOf(m->tree, node).kind)) {
            step = RunOneTestLoop(m, NodeOf(m->tree, node), n.w[1], RecordAt(m, index), &cont);
            if (m->outOfSteps) return RX_FAILED;
          }
          continue;
        }
        // Iterate with none done: the iteration record carries the continuation after the loop.
        const int32_t index = Push(m, REC_ITERATION, node, cont, 0);
        if (index < 0) return RX_FAILED;
        cont = index;
        step = STEP_FINISH;
        RecordAt(m, index)->position = -1;  // the first iteration is never an empty repeat
        continue;
      }
      default:
        step = Rx_MatchSimple(m, n) == 1 ? STEP_FINISH : STEP_BACKTRACK;
        continue;
    }
  }
}

// The offset after the character at offset; a byte below 0x80 is one character where the charset
// is ASCII-transparent.
int32_t NextStart(const Matcher* m, int32_t at) {
  if (m->decode.ascii && at < m->length && m->text[at] < 0x80) return at + 1;
  return Rx_NextCharPos(m->text, m->length, at, m->charset);
}

// The first position from at on (moving by characters) whose byte the start set lets a match
// begin at, or the text's length.
// Whether eight bytes are all below 0x80 and none of them is one of the set's few bytes.
bool NoneOfFew(const StartInfo* info, uint64_t word) {
  constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
  if (word & HIGHS) return false;
  for (int32_t i = 0; i < info->fewCount; i++) {
    const uint64_t x = word ^ (ONES * info->few[i]);
    if ((x - ONES) & ~x & HIGHS) return false;  // some byte of x is zero
  }
  return true;
}

int32_t SkipToStart(const Matcher* m, const StartInfo* info, int32_t at) {
  if (at == 0 && info->atZero) return at;
  // A byte below 0x80 is one character here (the set is only used where that holds).
  const uint8_t* text = m->text;
  while (at < m->length) {
    if (info->fewCount > 0) {
      uint64_t word;
      while (m->length - at >= 8 && (memcpy(&word, text + at, sizeof word), NoneOfFew(info, word))) at += 8;
      if (at >= m->length) break;
    }
    const uint8_t b = text[at];
    if ((info->bits[b >> 5] >> (b & 31)) & 1) return at;
    at = b < 0x80 ? at + 1 : NextStart(m, at);
  }
  return at;
}

enum : int32_t { LOCAL_SLOTS = 32 };

// Sets up a fresh search's capture slots (the caller's local ones when few) and its record stack:
// the runtime's shared one when given, else the search's own. False when memory runs out.
bool Rx_MatchInit(Matcher* m, GrowArray* stack, RxSpan* localSlots) {
  m->slots = m->captures < LOCAL_SLOTS
                 ? localSlots
                 : static_cast<RxSpan*>(Mem_Alloc((int32_t)(sizeof(RxSpan) * (size_t)(m->captures + 1))));
  if (!m->slots) return false;
  m->stack = stack;
  if (stack->storage && stack->elementSize != m->recordSize) {
    // The shared stack last served records of another size: keep its block when it holds the
    // initial records of this size.
    if (Mem_GetHandleSize(stack->storage) < m->recordSize * STACK_FIRST_RECORDS) Buf_FreeArray(stack);
    stack->elementSize = m->recordSize;
    stack->count = 0;
  }
  if (!stack->storage) {
    const int32_t first = m->recordSize * STACK_FIRST_RECORDS;
    if (!Buf_InitArray(stack, m->recordSize, first > STACK_FIRST_BYTES ? first : STACK_FIRST_BYTES)) {
      if (m->slots != localSlots) Mem_Free(m->slots);
      m->slots = nullptr;
      return false;
    }
  }
  m->capacity = Mem_GetHandleSize(stack->storage) / m->recordSize;
  return true;
}

// Releases a search's slots and its own stack. The shared stack keeps its storage for the next
// search unless it has grown large (a kept count of bytes rather than of records).
void Rx_MatchFree(Matcher* m, GrowArray* own, RxSpan* localSlots) {
  if (m->stack && (m->stack == own || (m->stack->storage && Mem_GetHandleSize(m->stack->storage) > SHARED_STACK_KEPT)))
    Buf_FreeArray(m->stack);
  if (m->slots && m->slots != localSlots) Mem_Free(m->slots);
}

// A search that gave way to the slice, kept by the runtime (one at a time) until the same search
// runs again: the same context, program, text (named by the caller's word, whose string it holds a
// reference on), length, start and kind. It owns its record stack and its capture slots.
struct SuspendedSearch {
  const JsContext* context;
  uint64_t serial;
  ArenaHandle program;   // one reference held
  intptr_t subject;      // a JsString, one reference held
  int32_t length, start, flags;
  bool search;
  int32_t at;            // the start of the attempt that gave way
  Matcher m;
  GrowArray stack;
};

SuspendedSearch* SuspendedOf(JsRuntime* runtime) {
  return reinterpret_cast<SuspendedSearch*>(runtime->regexState.words[5]);
}

void DropSuspended(JsRuntime* runtime, Tree* tree) {
  SuspendedSearch* s = SuspendedOf(runtime);
  if (!s) return;
  runtime->regexState.words[5] = 0;
  Buf_FreeArray(&s->stack);
  if (s->m.slots) Mem_Free(s->m.slots);
  if (tree) Rx_Release(tree, s->program);
  Js_AddStringRef((JsString)s->subject, -1);
  Mem_Free(s);
}

bool IsSuspendedSearch(const SuspendedSearch* s, const RxResult* result, ArenaHandle program, int32_t length,
                       int32_t start, int32_t flags, bool search) {
  return s && s->context == result->yieldsTo && s->serial == result->yieldsTo->serial && s->program == program &&
         s->subject == result->subject && s->length == length && s->start == start && s->flags == flags &&
         s->search == search;
}

int32_t Run(Tree* tree, ArenaHandle program, const uint8_t* text, int32_t length, int32_t start, int32_t charset,
            RxResult* result, bool search) {
  Matcher m{};
  const RxNode top = NodeOf(tree, program);
  RxSpan localSlots[LOCAL_SLOTS];
  GrowArray own{};
  int32_t at = start, end = RX_NO_MATCH;
  JsRuntime* const runtime = result->runtime;
  SuspendedSearch* saved = runtime ? SuspendedOf(runtime) : nullptr;
  const bool resume =
      result->yieldsTo && IsSuspendedSearch(saved, result, program, length, start, top.w[0], search);
  if (saved && !resume && result->yieldsTo) DropSuspended(runtime, tree);
  if (resume) {
    // Take the search up where it gave way: its state, stack and slots pass back to this call.
    m = saved->m;
    own = saved->stack;
    saved->stack = GrowArray{};
    saved->m.slots = nullptr;
    at = saved->at;
    DropSuspended(runtime, tree);
    m.stack = &own;
  } else {
    m.flags = top.w[0];
    m.captures = top.w[1];
    m.stepLimit = result->stepLimit > 0 ? result->stepLimit : RX_DEFAULT_STEP_LIMIT;
    m.recordSize = (int32_t)(sizeof(Choice) + sizeof(RxSpan) * (size_t)m.captures);
  }
  m.tree = tree;
  m.text = text;
  m.length = length;
  m.charset = charset;
  m.timed = result->timedBy && !(result->timedBy->flags & JS_CTX_NO_TIME_LIMIT);
  m.limitTicks = m.timed ? result->timedBy->limitTicks : 0;
  m.yields = result->yieldsTo != nullptr;
  m.sliceTicks = m.yields ? result->yieldsTo->deadline : 0;
  m.giveWay = false;
  const bool clocked = m.timed || m.yields;
  m.checkAt = clocked && m.steps + CLOCK_CHECK_STEPS < m.stepLimit ? m.steps + CLOCK_CHECK_STEPS : m.stepLimit;
  Cs_DecodeContextInit(&m.decode, charset);
  StartInfo startCopy;
  const StartInfo* startSet = m.decode.ascii ? StartInfoOf(tree, program, charset, &startCopy) : nullptr;
  const ArenaHandle body = First(tree, program);
  bool hopeless = false;
  if (!resume) {
    if (!MayStartAt(startSet, text, length, start) && !search) return RX_NO_MATCH;
    if (!Rx_MatchInit(&m, result->shared ? result->shared : &own, localSlots)) return RX_FAILED;
    // Without the literal no attempt can match. The search is cut short only where every attempt it
    // would make fits in the step limit together, so that it gives the same answer.
    hopeless = search && startSet && startSet->literalLength > 0 &&
               startSet->literalCost * (int64_t)(length - start + 1) <= m.stepLimit &&
               !ContainsBytes(text + start, length - start, startSet->literal, startSet->literalLength);
  }
  bool resuming = resume;
  while (!hopeless) {
    if (!resuming) {
      if (search && startSet && startSet->usable) {
        // Skip the positions no match can start at; with an empty set only position 0 can.
        if (!startSet->anyByte && !(at == 0 && startSet->atZero)) break;
        at = SkipToStart(&m, startSet, at);
        if (!MayStartAt(startSet, text, length, at)) break;
      }
      m.position = at;
    }
    end = Rx_Match(&m, body, resuming);
    resuming = false;
    if (end == RX_SUSPENDED) {
      SuspendedSearch* s = runtime ? static_cast<SuspendedSearch*>(Mem_AllocZeroed((int32_t)sizeof *s)) : nullptr;
      RxSpan* slots = m.slots != localSlots ? m.slots
                      : static_cast<RxSpan*>(Mem_Alloc((int32_t)(sizeof(RxSpan) * (size_t)(m.captures + 1))));
      if (!s || !slots) {
        // Nowhere to keep the search: it runs on to its end in this slice.
        if (s) Mem_Free(s);
        m.yields = false;
        resuming = true;
        continue;
      }
      if (slots != m.slots) memcpy(slots, m.slots, sizeof(RxSpan) * (size_t)m.captures);
      m.slots = slots;
      s->context = result->yieldsTo;
      s->serial = result->yieldsTo->serial;
      s->program = program;
      Rx_Retain(tree, program);
      s->subject = result->subject;
      Js_AddStringRef((JsString)result->subject, 1);
      s->length = length;
      s->start = start;
      s->flags = top.w[0];
      s->search = search;
      s->at = at;
      // The records pass to the kept search; the shared stack starts afresh for the next one.
      s->stack = *m.stack;
      *m.stack = GrowArray{};
      s->m = m;
      s->m.stack = nullptr;
      runtime->regexState.words[5] = reinterpret_cast<intptr_t>(s);
      result->matched = 0;
      return RX_SUSPENDED;
    }
    if (end >= 0 || end == RX_FAILED || !search) break;
    if (at >= length) break;
    m.knownBoundary = at;
    at = NextStart(&m, at);
  }
  result->matched = end >= 0 ? 1 : 0;
  if (end >= 0) {
    result->matchStart = at;
    result->toEnd = length - at;
    result->spans[0] = {at, end - at};
    for (int32_t i = 1; i < result->capacity && i <= m.captures; i++) result->spans[i] = m.slots[i - 1];
  }
  Rx_MatchFree(&m, &own, localSlots);
  if (end >= 0) return search ? at : end;
  return end;
}

}  // namespace

void Rx_FreeSharedStack(JsRuntime* runtime) {
  DropSuspended(runtime, Rx_RuntimeTree(runtime));
  GrowArray* shared = reinterpret_cast<GrowArray*>(runtime->regexState.words[2]);
  if (!shared) return;
  Buf_FreeArray(shared);
  Mem_Free(shared);
  runtime->regexState.words[2] = 0;
}

void Rx_SetStepLimit(JsRuntime* runtime, int32_t steps) {
  runtime->regexState.words[1] = steps > 0 ? steps : RX_DEFAULT_STEP_LIMIT;
}

void Rx_SetTimeLimit(RxResult* result, const JsContext* context) {
  result->timedBy = context;
}

void Rx_ForgetContext(JsContext* context) {
  JsRuntime* runtime = context->runtime;
  const SuspendedSearch* s = SuspendedOf(runtime);
  if (s && s->context == context && s->serial == context->serial) DropSuspended(runtime, Rx_RuntimeTree(runtime));
}

void Rx_SetYield(RxResult* result, const JsContext* context, JsString subject) {
  result->yieldsTo = context;
  result->subject = (intptr_t)subject;
}

int32_t Rx_NewResult(RxResult* result, JsRuntime* runtime, Tree* tree, ArenaHandle program) {
  memset(result, 0, sizeof *result);
  result->runtime = runtime;
  result->capacity = Rx_CaptureCount(tree, program) + 1;
  if (runtime) {
    // Searches share the runtime's record stack (none runs inside another).
    GrowArray* shared = reinterpret_cast<GrowArray*>(runtime->regexState.words[2]);
    if (!shared && (shared = static_cast<GrowArray*>(Mem_AllocZeroed((int32_t)sizeof(GrowArray)))))
      runtime->regexState.words[2] = reinterpret_cast<intptr_t>(shared);
    result->shared = shared;
  }
  intptr_t limit = runtime ? runtime->regexState.words[1] : 0;
  result->stepLimit = limit > 0 ? (int32_t)limit : RX_DEFAULT_STEP_LIMIT;
  result->spans = result->capacity <= RX_LOCAL_SPANS
                      ? result->local
                      : static_cast<RxSpan*>(Mem_AllocZeroed((int32_t)(sizeof(RxSpan) * (size_t)result->capacity)));
  return result->spans ? 1 : 0;
}

void Rx_FreeResult(RxResult* result) {
  if (result->spans && result->spans != result->local) Mem_Free(result->spans);
  result->spans = nullptr;
}

int32_t Rx_NextCharPos(const uint8_t* text, int32_t length, int32_t offset, int32_t charset) {
  if (offset >= length - 1) return offset + 1;
  int32_t n = Cs_CharLength(text + offset, length - offset, charset);
  if (n == 0) return length;
  if (n < 0) n = -n;
  return offset + n;
}

int32_t Rx_MatchAt(Tree* tree, ArenaHandle program, const uint8_t* text, int32_t length, int32_t start,
                   int32_t charset, RxResult* result) {
  if (start < 0 || start > length) return RX_NO_MATCH;
  return Run(tree, program, text, length, start, charset, result, false);
}

int32_t Rx_SkipToPossibleStart(Tree* tree, ArenaHandle program, const uint8_t* text, int32_t length, int32_t start,
                               int32_t charset) {
  Matcher m{};
  m.text = text;
  m.length = length;
  m.charset = charset;
  Cs_DecodeContextInit(&m.decode, charset);
  if (!m.decode.ascii || start < 0 || start >= length) return start;
  StartInfo startCopy;
  const StartInfo* info = StartInfoOf(tree, program, charset, &startCopy);
  return info->usable ? SkipToStart(&m, info, start) : start;
}

int32_t Rx_Exec(Tree* tree, ArenaHandle program, const uint8_t* text, int32_t length, int32_t* offset,
                int32_t charset, RxResult* result) {
  int32_t start = (Rx_GetFlags(tree, program) & RX_FLAG_GLOBAL) ? *offset : 0;
  if (start < 0 || start > length) {
    *offset = 0;
    return RX_NO_MATCH;
  }
  int32_t r = Run(tree, program, text, length, start, charset, result, true);
  if (r >= 0) *offset = result->spans[0].offset + result->spans[0].length;
  else if (r == RX_NO_MATCH) *offset = 0;
  return r;
}
