// The pattern compiler. Groups are parsed with an explicit stack of open groups, so the nesting depth
// of a pattern is bounded by memory, not by the machine stack. Every node is linked under the
// program's top node as soon as it is made, so a failed compilation frees one subtree.
#include <cstring>

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/rec_array.h"
#include "script/js_regexp.h"
#include "script/js_runtime.h"

namespace {

// The runtime state's words: 0 the tree store, kept as its address.
Tree* TreeOf(JsRuntime* runtime) { return reinterpret_cast<Tree*>(runtime->regexState.words[0]); }
void SetTree(JsRuntime* runtime, Tree* tree) { runtime->regexState.words[0] = reinterpret_cast<intptr_t>(tree); }

// A movable block's bytes, valid until the next allocation.
uint8_t* HandleBytes(MemHandle h) { return static_cast<uint8_t*>(h->block); }

RxNode* Payload(Tree* tree, ArenaHandle node) { return static_cast<RxNode*>(Tree_GetPayload(tree, node)); }

int32_t KindOf(Tree* tree, ArenaHandle node) { return node ? Payload(tree, node)->kind : -1; }

ArenaHandle FirstChild(Tree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->firstChild; }
ArenaHandle NextSibling(Tree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->nextSibling; }
ArenaHandle Parent(Tree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->parent; }

void Rx_FreeNodeData(Tree* tree, ArenaHandle node, void*) {
  RxNode* n = Payload(tree, node);
  if (n && n->data) {
    MemHandle data = n->data;
    n->data = 0;
    Mem_FreeHandle(data);
  }
}

void FreeSubtree(Tree* tree, ArenaHandle node) { Tree_FreeSubtreeEx(tree, node, Rx_FreeNodeData, nullptr); }

struct Parser {
  Tree* tree;
  const uint8_t* cursor;
  int32_t remaining;
  int32_t charset;
  int32_t terminator;
  int32_t captures;
  int32_t error;
  CsDecodeContext decode;
  // The character at the cursor.
  int32_t code;   // -1 at the end of the text
  int32_t length;
};

void Decode(Parser* p) {
  if (p->remaining <= 0) {
    p->code = -1;
    p->length = 0;
    return;
  }
  if (p->decode.ascii && p->cursor[0] < 128) {
    p->code = p->cursor[0];
    p->length = 1;
    return;
  }
  uint32_t code = 0;
  int32_t n = Cs_ReadCharCode(&code, p->cursor, p->remaining, &p->decode);
  if (n <= 0) {
    // An undecodable byte stands for its own value.
    p->code = p->cursor[0];
    p->length = 1;
    return;
  }
  if (n > p->remaining) n = p->remaining;
  p->code = (int32_t)code;
  p->length = n;
}

void Rx_NextChar(Parser* p) {
  p->cursor += p->length;
  p->remaining -= p->length;
  Decode(p);
}

// The code of the byte after the current character, or -1.
int32_t PeekByte(Parser* p, int32_t ahead) { return ahead < p->remaining ? p->cursor[ahead] : -1; }

bool AtPatternEnd(Parser* p) { return p->code < 0 || p->code == p->terminator; }

ArenaHandle NewNode(Parser* p, int32_t kind) {
  ArenaHandle node = Tree_NewNode(p->tree, (int32_t)sizeof(RxNode));
  if (!node) {
    p->error = RX_NO_MEMORY;
    return 0;
  }
  RxNode* n = Payload(p->tree, node);
  memset(n, 0, sizeof *n);
  n->kind = kind;
  return node;
}

bool Append(Parser* p, ArenaHandle parent, ArenaHandle node) {
  Tree_InsertBefore(p->tree, parent, 0, node);
  return true;
}

int32_t HexDigits(Parser* p, int32_t count) {
  int32_t v = 0;
  for (int32_t i = 1; i <= count; i++) {
    int32_t c = PeekByte(p, i);
    int32_t d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

int32_t UcsCode(Parser* p, int32_t value) {
  if (value < 128) return value;
  int32_t code = Cs_Ucs2ToCode((uint32_t)value, p->charset);
  return code < 0 ? '?' : code;
}

// An octal escape at the cursor (on its first digit): up to three digits while the value stays <= 255.
int32_t Rx_ParseOctalEscape(Parser* p) {
  int32_t v = 0, used = 0;
  while (used < 3 && p->code >= '0' && p->code <= '7' && v * 8 + (p->code - '0') <= 255) {
    v = v * 8 + (p->code - '0');
    used++;
    Rx_NextChar(p);
  }
  return UcsCode(p, v);
}

// An ordinary escape, the cursor on the character after the backslash: the code it stands for.
int32_t Rx_ParseEscape(Parser* p) {
  int32_t c = p->code;
  switch (c) {
    case 'f': Rx_NextChar(p); return 12;
    case 'n': Rx_NextChar(p); return 10;
    case 'r': Rx_NextChar(p); return 13;
    case 't': Rx_NextChar(p); return 9;
    case 'v': Rx_NextChar(p); return 11;
    case 'c': {
      int32_t x = PeekByte(p, 1);
      if ((x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z')) {
        Rx_NextChar(p);
        Rx_NextChar(p);
        return x & 31;
      }
      Rx_NextChar(p);
      return 'c';
    }
    case 'u':
    case 'x': {
      int32_t digits = c == 'x' ? 2 : 4;
      int32_t v = HexDigits(p, digits);
      if (v < 0) {
        Rx_NextChar(p);
        return c;
      }
      for (int32_t i = 0; i <= digits; i++) Rx_NextChar(p);
      return UcsCode(p, v);
    }
    default:
      Rx_NextChar(p);
      return c;
  }
}

ArenaHandle NewTextNode(Parser* p, const uint8_t* bytes, int32_t length) {
  ArenaHandle node = NewNode(p, RX_TEXT);
  if (!node) return 0;
  MemHandle data = Mem_NewHandle(length > 0 ? length : 1);
  if (!data) {
    FreeSubtree(p->tree, node);
    p->error = RX_NO_MEMORY;
    return 0;
  }
  memcpy(HandleBytes(data), bytes, (size_t)length);
  RxNode* n = Payload(p->tree, node);
  n->w[0] = length;
  n->data = data;
  return node;
}

ArenaHandle CodeNode(Parser* p, int32_t code) {
  uint8_t bytes[4];
  int32_t n = Cs_WriteCharCode((uint32_t)code, bytes);
  return NewTextNode(p, bytes, n);
}

bool IsSpecial(int32_t c) {
  return c == '$' || c == '(' || c == ')' || c == '*' || c == '+' || c == '.' || c == '/' || c == '?' || c == '[' ||
         c == '\\' || c == '^' || c == '{' || c == '|';
}
bool IsQuantifierChar(int32_t c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// Whether a "]" right at the start of a class is a member: only when another "]" closes the class
// later on the same line (before a literal's terminator). Otherwise it closes an empty class: "[]"
// matches nothing and "[^]" any character.
bool LeadingBracketIsMember(const Parser* p) {
  Parser q = *p;
  Rx_NextChar(&q);
  while (q.code >= 0 && q.code != '\n' && q.code != '\r' && q.code != q.terminator) {
    if (q.code == ']') return true;
    if (q.code == '\\') Rx_NextChar(&q);
    Rx_NextChar(&q);
  }
  return false;
}

// A class member at the cursor: its code in *out, or -2 for a class escape, whose bit is set in
// *flags ("\d", "\s", "\w") or *negatedFlags ("\D", "\S", "\W") at once. False at the end of the text.
bool Rx_ParseClassMember(Parser* p, int32_t* flags, int32_t* negatedFlags, int32_t* out) {
  if (p->code == '\\') {
    Rx_NextChar(p);
    int32_t c = p->code;
    if (c < 0) return false;
    int32_t bit = c == 'd' || c == 'D' ? RX_CLASS_DIGIT : c == 's' || c == 'S' ? RX_CLASS_SPACE : c == 'w' || c == 'W' ? RX_CLASS_WORD : 0;
    if (bit) {
      if (c >= 'a') *flags |= bit; else *negatedFlags |= bit;
      Rx_NextChar(p);
      *out = -2;
      return true;
    }
    if (c == 'b') {
      Rx_NextChar(p);
      *out = 8;
      return true;
    }
    if (c >= '0' && c <= '7') {
      *out = Rx_ParseOctalEscape(p);
      return true;
    }
    *out = Rx_ParseEscape(p);
    return true;
  }
  *out = p->code;
  Rx_NextChar(p);
  return true;
}

// Appends a character or a range to a class's pairs (low, high) of character codes.
bool Rx_AppendClassChar(Parser* p, GrowArray* pairs, int32_t low, int32_t high) {
  uint32_t pair[2] = {(uint32_t)low, (uint32_t)high};
  if (Buf_AppendArray(pairs, pair, 1) >= 0) return true;
  p->error = RX_NO_MEMORY;
  return false;
}

// A class "[...]", the cursor on "[".
ArenaHandle Rx_ParseClass(Parser* p) {
  Rx_NextChar(p);
  int32_t negated = 0, flags = 0, negatedFlags = 0;
  if (p->code == '^') {
    negated = 1;
    Rx_NextChar(p);
  }
  GrowArray pairs;
  if (!Buf_InitArray(&pairs, 8, 64)) {
    p->error = RX_NO_MEMORY;
    return 0;
  }
  bool first = true;
  for (;;) {
    if (p->code < 0) {
      p->error = RX_SYNTAX;
      break;
    }
    if (p->code == ']' && (!first || !LeadingBracketIsMember(p))) {
      Rx_NextChar(p);
      break;
    }
    first = false;
    int32_t low;
    if (!Rx_ParseClassMember(p, &flags, &negatedFlags, &low)) {
      p->error = RX_SYNTAX;
      break;
    }
    int32_t high = low;
    if (low != -2 && p->code == '-' && PeekByte(p, 1) != ']' && PeekByte(p, 1) >= 0) {
      Rx_NextChar(p);
      if (!Rx_ParseClassMember(p, &flags, &negatedFlags, &high) || high == -2 || high < low) {
        p->error = RX_SYNTAX;
        break;
      }
    }
    if (low == -2) continue;
    if (!Rx_AppendClassChar(p, &pairs, low, high)) break;
  }
  ArenaHandle node = 0;
  if (!p->error) {
    int32_t bytes = pairs.count * 8;
    MemHandle data = Mem_NewHandle(bytes > 0 ? bytes : 1);
    node = data ? NewNode(p, RX_CLASS) : 0;
    if (!node) {
      if (data) Mem_FreeHandle(data);
      p->error = RX_NO_MEMORY;
    } else {
      if (bytes) {
        void* source = nullptr;
        Buf_LockArray(&pairs, 0, &source);
        memcpy(HandleBytes(data), source, (size_t)bytes);
        Mem_Unlock(pairs.storage);
      }
      RxNode* n = Payload(p->tree, node);
      n->w[0] = bytes;
      n->w[1] = negated;
      n->w[2] = flags;
      n->w[3] = negatedFlags;
      n->data = data;
    }
  }
  Buf_FreeArray(&pairs);
  return node;
}

// An atom other than a group at the cursor; 0 on error.
ArenaHandle Rx_ParseAtom(Parser* p) {
  int32_t c = p->code;
  if (c == '.') return Rx_NextChar(p), NewNode(p, RX_ANY);
  if (c == '^') return Rx_NextChar(p), NewNode(p, RX_LINE_START);
  if (c == '$') return Rx_NextChar(p), NewNode(p, RX_LINE_END);
  if (c == '?' || c == '*' || c == '+' || c == ')' || c == '|' || AtPatternEnd(p)) {
    p->error = RX_SYNTAX;
    return 0;
  }
  if (c == '[') return Rx_ParseClass(p);
  if (c == '\\') {
    Rx_NextChar(p);
    int32_t e = p->code;
    if (e < 0) {
      p->error = RX_SYNTAX;
      return 0;
    }
    const char* kinds = "bBdDsSwW";
    const char* k = e < 128 ? strchr(kinds, e) : nullptr;
    if (k && *k) {
      Rx_NextChar(p);
      return NewNode(p, RX_WORD_BOUNDARY + (int32_t)(k - kinds));
    }
    if (e == '0') return CodeNode(p, Rx_ParseOctalEscape(p));
    if (e >= '1' && e <= '9') {
      const uint8_t* at = p->cursor;
      int32_t left = p->remaining;
      int32_t n = 0;
      while (p->code >= '0' && p->code <= '9' && n < 100000) {
        n = n * 10 + (p->code - '0');
        Rx_NextChar(p);
      }
      if (n >= 1 && n <= p->captures) {
        ArenaHandle node = NewNode(p, RX_BACKREF);
        if (node) Payload(p->tree, node)->w[0] = n - 1;
        return node;
      }
      p->cursor = at;
      p->remaining = left;
      Decode(p);
      if (e <= '7') return CodeNode(p, Rx_ParseOctalEscape(p));
      return CodeNode(p, Rx_ParseEscape(p));
    }
    return CodeNode(p, Rx_ParseEscape(p));
  }
  // A literal run; a character followed by a quantifier stands alone.
  const uint8_t* start = p->cursor;
  for (;;) {
    Rx_NextChar(p);
    if (AtPatternEnd(p) || (p->code < 128 && IsSpecial(p->code))) break;
    int32_t after = PeekByte(p, p->length);
    if (IsQuantifierChar(after)) break;
  }
  return NewTextNode(p, start, (int32_t)(p->cursor - start));
}

// Decimal digits at the cursor; -1 when none.
int32_t Decimal(Parser* p) {
  if (p->code < '0' || p->code > '9') return -1;
  int64_t v = 0;
  while (p->code >= '0' && p->code <= '9') {
    v = v * 10 + (p->code - '0');
    if (v > RX_NO_LIMIT - 1) v = RX_NO_LIMIT - 1;
    Rx_NextChar(p);
  }
  return (int32_t)v;
}

// The fixed byte length of one iteration of a quantifier's body, or -1 when it varies: computed as
// each quantifier node is made, its body being complete by then.
int32_t Rx_ComputeFixedLengths(Tree* tree, ArenaHandle body) {
  int32_t total = 0;
  ArenaHandle node = body;
  for (;;) {
    const RxNode* n = Payload(tree, node);
    switch (n->kind) {
      case RX_TEXT: total += n->w[0]; break;
      case RX_DIGIT: case RX_SPACE: case RX_WORD: total += 1; break;
      case RX_SEQUENCE: case RX_END: case RX_LINE_START: case RX_LINE_END: case RX_WORD_BOUNDARY:
      case RX_NOT_WORD_BOUNDARY: break;
      default: return -1;
    }
    // Rx_NextChar node of a walk in order, through the links.
    ArenaHandle child = FirstChild(tree, node);
    if (child) {
      node = child;
      continue;
    }
    while (node != body && !NextSibling(tree, node)) node = Parent(tree, node);
    if (node == body) break;
    node = NextSibling(tree, node);
  }
  return total;
}

// An open group of the parse.
struct Frame {
  ArenaHandle disjunction;  // the group's outer disjunction
  ArenaHandle current;      // the disjunction taking the next alternative
  ArenaHandle tail;         // last sequence link of the alternative being built, 0 none yet
  int32_t firstCapture;     // capture count when the group opened
  int32_t alternatives;
  int32_t closer;           // ')' or -1 for the whole pattern
};

// Joins the last item of the alternative into the one before when both are literal texts.
void Rx_JoinStrings(Parser* p, Frame* f) {
  if (!f->tail) return;
  ArenaHandle prev = Parent(p->tree, f->tail);
  if (KindOf(p->tree, prev) != RX_SEQUENCE) return;
  ArenaHandle a = FirstChild(p->tree, prev), b = FirstChild(p->tree, f->tail);
  if (KindOf(p->tree, a) != RX_TEXT || KindOf(p->tree, b) != RX_TEXT) return;
  RxNode na = *Payload(p->tree, a), nb = *Payload(p->tree, b);
  if (!Mem_ResizeHandle(na.data, na.w[0] + nb.w[0])) return;  // left apart; still correct
  memcpy((uint8_t*)HandleBytes(na.data) + na.w[0], HandleBytes(nb.data), (size_t)nb.w[0]);
  Payload(p->tree, a)->w[0] = na.w[0] + nb.w[0];
  ArenaHandle link = f->tail;
  Tree_Unlink(p->tree, link);
  FreeSubtree(p->tree, link);
  f->tail = prev;
}

bool AppendItem(Parser* p, Frame* f, ArenaHandle item) {
  Rx_JoinStrings(p, f);
  ArenaHandle link = NewNode(p, RX_SEQUENCE);
  if (!link) {
    FreeSubtree(p->tree, item);
    return false;
  }
  Append(p, link, item);
  Append(p, f->tail ? f->tail : f->current, link);
  f->tail = link;
  return true;
}

// Closes the alternative being built with an end marker; a link holding one item becomes the item.
bool EndAlternative(Parser* p, Frame* f) {
  Rx_JoinStrings(p, f);
  ArenaHandle end = NewNode(p, RX_END);
  if (!end) return false;
  Append(p, f->tail ? f->tail : f->current, end);
  ArenaHandle alt = Tree_LastChild(p->tree, f->current);
  if (KindOf(p->tree, alt) == RX_SEQUENCE && KindOf(p->tree, NextSibling(p->tree, FirstChild(p->tree, alt))) == RX_END) {
    ArenaHandle item = FirstChild(p->tree, alt);
    Tree_Unlink(p->tree, item);
    Tree_InsertBefore(p->tree, f->current, alt, item);
    Tree_Unlink(p->tree, alt);
    FreeSubtree(p->tree, alt);
  }
  f->tail = 0;
  f->alternatives++;
  return true;
}

// A group's disjunction with one alternative is replaced by it.
void ReplaceByOnlyChild(Parser* p, ArenaHandle d) {
  ArenaHandle alt = FirstChild(p->tree, d);
  ArenaHandle parent = Parent(p->tree, d);
  Tree_Unlink(p->tree, alt);
  Tree_InsertBefore(p->tree, parent, d, alt);
  Tree_Unlink(p->tree, d);
  FreeSubtree(p->tree, d);
}

// The tree is optimised while it is built rather than in a walk afterwards: adjacent texts are
// joined as items are appended (Rx_JoinStrings), a link holding one item becomes the item as an
// alternative ends, and here, as a group closes, a disjunction with a single alternative is
// replaced by it: the group's own when it has one alternative, else the innermost one that holds
// the last alternative.
void Rx_Optimize(Parser* p, Frame* f) {
  ReplaceByOnlyChild(p, f->alternatives == 1 ? f->disjunction : f->current);
}

// A quantifier after the item of the alternative's last link.
bool Rx_ParseQuantifier(Parser* p, Frame* f, int32_t firstCapture) {
  int32_t min, max;
  switch (p->code) {
    case '*': min = 0, max = RX_NO_LIMIT, Rx_NextChar(p); break;
    case '+': min = 1, max = RX_NO_LIMIT, Rx_NextChar(p); break;
    case '?': min = 0, max = 1, Rx_NextChar(p); break;
    case '{':
      Rx_NextChar(p);
      min = Decimal(p);
      if (min < 0) return p->error = RX_SYNTAX, false;
      max = min;
      if (p->code == ',') {
        Rx_NextChar(p);
        max = p->code == '}' ? RX_NO_LIMIT : Decimal(p);
        // A maximum below the minimum can never be met: a syntax error, not a count to clamp.
        if (max < 0 || max < min) return p->error = RX_SYNTAX, false;
      }
      if (p->code != '}') return p->error = RX_SYNTAX, false;
      Rx_NextChar(p);
      break;
    default:
      return true;
  }
  int32_t greedy = 1;
  if (p->code == '?') {
    greedy = 0;
    Rx_NextChar(p);
  }
  ArenaHandle item = FirstChild(p->tree, f->tail);
  ArenaHandle q = NewNode(p, RX_QUANTIFIER);
  if (!q) return false;
  ArenaHandle end = NewNode(p, RX_END);
  if (!end) {
    FreeSubtree(p->tree, q);
    return false;
  }
  Tree_Unlink(p->tree, item);
  Append(p, q, item);
  Append(p, q, end);
  Tree_InsertAfter(p->tree, f->tail, 0, q);
  RxNode* n = Payload(p->tree, q);
  n->w[0] = min;
  n->w[1] = max;
  n->w[2] = greedy;
  n->w[3] = firstCapture;
  n->w[4] = p->captures - firstCapture;
  n->w[5] = Rx_ComputeFixedLengths(p->tree, item);
  // A quantifier applies to an atom, never to another quantifier.
  if (IsQuantifierChar(p->code)) return p->error = RX_SYNTAX, false;
  return true;
}

// Parses the pattern into the program's tree with an explicit stack of open groups (frames), never
// recursing; stops at the pattern's end or at the first error, which p->error tells.
void Rx_ParsePattern(Parser* p, ArenaHandle program, RecArray* frames) {
  ArenaHandle root = NewNode(p, RX_DISJUNCTION);
  if (root) {
    Append(p, program, root);
    Frame top = {root, root, 0, 0, 0, -1};
    if (Rec_ArrayPush(frames, &top) < 0) p->error = RX_NO_MEMORY;
  }
  while (!p->error && frames->count > 0) {
    Frame f;
    Rec_ArrayGet(frames, frames->count - 1, &f);
    int32_t c = p->code;
    if (c == '|' || c == ')' || AtPatternEnd(p)) {
      if (!EndAlternative(p, &f)) break;
      if (c == '|') {
        Rx_NextChar(p);
        ArenaHandle d = NewNode(p, RX_DISJUNCTION);
        if (!d) break;
        Append(p, f.current, d);
        f.current = d;
        Rec_ArraySet(frames, frames->count - 1, &f);
        continue;
      }
      if (f.closer < 0) {
        if (c == ')') {
          p->error = RX_SYNTAX;  // a ")" that closes nothing
          break;
        }
        Rx_Optimize(p, &f);
        Rec_ArrayPop(frames);
        break;
      }
      if (c != ')') {
        p->error = RX_SYNTAX;  // a group left open
        break;
      }
      Rx_NextChar(p);
      Rx_Optimize(p, &f);
      Rec_ArrayPop(frames);
      Frame parent;
      Rec_ArrayGet(frames, frames->count - 1, &parent);
      if (!Rx_ParseQuantifier(p, &parent, f.firstCapture)) break;
      Rec_ArraySet(frames, frames->count - 1, &parent);
      continue;
    }
    if (c == '(') {
      Rx_NextChar(p);
      ArenaHandle group = 0;
      int32_t firstCapture = p->captures;
      if (p->code == '?') {
        Rx_NextChar(p);
        if (p->code == '=' || p->code == '!') {
          group = NewNode(p, RX_LOOKAHEAD);
          if (!group) break;
          Payload(p->tree, group)->w[0] = p->code;
          Rx_NextChar(p);
        } else if (p->code == ':') {
          Rx_NextChar(p);
        } else {
          p->error = RX_SYNTAX;
          break;
        }
      } else {
        group = NewNode(p, RX_CAPTURE);
        if (!group) break;
        Payload(p->tree, group)->w[0] = p->captures++;
      }
      ArenaHandle d = NewNode(p, RX_DISJUNCTION);
      if (!d) {
        if (group) FreeSubtree(p->tree, group);
        break;
      }
      if (group) Append(p, group, d);
      if (!AppendItem(p, &f, group ? group : d)) break;
      Rec_ArraySet(frames, frames->count - 1, &f);
      Frame inner = {d, d, 0, firstCapture, 0, ')'};
      if (Rec_ArrayPush(frames, &inner) < 0) {
        p->error = RX_NO_MEMORY;
        break;
      }
      continue;
    }
    ArenaHandle atom = Rx_ParseAtom(p);
    if (!atom) {
      if (!p->error) p->error = RX_SYNTAX;
      break;
    }
    if (!AppendItem(p, &f, atom)) break;
    if (!Rx_ParseQuantifier(p, &f, p->captures)) break;
    Rec_ArraySet(frames, frames->count - 1, &f);
  }
}

}  // namespace

int32_t Rx_InitRuntimeState(JsRuntime* runtime) {
  runtime->regexState = RxRuntimeState{};
  Tree* tree = static_cast<Tree*>(Mem_Alloc((int32_t)sizeof(Tree)));
  if (!tree) return 0;
  memset(tree, 0, sizeof *tree);
  if (!Tree_Init(tree)) {
    Mem_Free(tree);
    return 0;
  }
  SetTree(runtime, tree);
  Rx_SetStepLimit(runtime, RX_DEFAULT_STEP_LIMIT);
  return 1;
}

void Rx_FreeRuntimeState(JsRuntime* runtime) {
  Rx_FreeSharedStack(runtime);
  Jsb_FreeRegExpNames(runtime);
  Tree* tree = TreeOf(runtime);
  if (!tree) return;
  Arena_Destroy(tree);
  Mem_Free(tree);
  SetTree(runtime, nullptr);
}

Tree* Rx_RuntimeTree(JsRuntime* runtime) { return TreeOf(runtime); }

RxNode Rx_GetNode(Tree* tree, ArenaHandle node) { return *Payload(tree, node); }

ArenaHandle Rx_Compile(Tree* tree, const uint8_t* text, int32_t length, int32_t charset, int32_t terminator,
                       const uint8_t** end, int32_t* remaining, int32_t* error) {
  Parser p{};
  p.tree = tree;
  p.cursor = text;
  p.remaining = length;
  p.charset = charset;
  p.terminator = terminator;
  Cs_DecodeContextInit(&p.decode, charset);
  Decode(&p);
  *error = RX_OK;
  ArenaHandle program = NewNode(&p, RX_PROGRAM);
  RecArray frames;
  if (!program || !Rec_ArrayInit(&frames, (int32_t)sizeof(Frame))) {
    if (program) FreeSubtree(tree, program);
    *error = RX_NO_MEMORY;
    return 0;
  }
  Rx_ParsePattern(&p, program, &frames);
  Arena_Destroy(&frames.arena);
  if (!p.error && terminator >= 0) {
    if (p.code != terminator) p.error = RX_SYNTAX;
    else Rx_NextChar(&p);
  } else if (!p.error && p.remaining > 0) {
    p.error = RX_SYNTAX;
  }
  if (p.error) {
    *error = p.error;
    FreeSubtree(tree, program);
    return 0;
  }
  RxNode* top = Payload(tree, program);
  top->w[0] = 0;
  top->w[1] = p.captures;
  top->w[2] = 1;
  if (end) *end = p.cursor;
  if (remaining) *remaining = p.remaining;
  return program;
}

int32_t Rx_ParseFlags(const uint8_t* text, int32_t length, const uint8_t** cursor, int32_t* remaining) {
  int32_t flags = 0, used = 0;
  while (used < 3 && used < length) {
    int32_t bit = text[used] == 'g' ? RX_FLAG_GLOBAL : text[used] == 'i' ? RX_FLAG_IGNORE_CASE
                : text[used] == 'm' ? RX_FLAG_MULTILINE : 0;
    if (!bit || (flags & bit)) break;
    flags |= bit;
    used++;
  }
  if (cursor) *cursor = text + used;
  if (remaining) *remaining = length - used;
  return flags;
}

void Rx_SetFlags(Tree* tree, ArenaHandle program, int32_t flags) { Payload(tree, program)->w[0] = flags; }
int32_t Rx_GetFlags(Tree* tree, ArenaHandle program) { return Payload(tree, program)->w[0]; }
int32_t Rx_CaptureCount(Tree* tree, ArenaHandle program) { return Payload(tree, program)->w[1]; }

void Rx_Retain(Tree* tree, ArenaHandle program) { Payload(tree, program)->w[2]++; }

void Rx_Release(Tree* tree, ArenaHandle program) {
  if (!program) return;
  RxNode* top = Payload(tree, program);
  if (top->kind != RX_PROGRAM || --top->w[2] <= 0) FreeSubtree(tree, program);
}
