/*
 * Turns script source text in a given charset into a queue of tokens for a parser, reporting bad
 * input as a syntax error on the context. Lookup tables built at compile time classify bytes and
 * find keywords and punctuators. Jsc_LexInit sets up a lexer and its queue and must come before
 * Jsc_LexScan, which picks a routine for each token by the class of its first character. Text is
 * lexed whole by Jsc_Tokenize or in steps through a feed that Jsc_FillTokens calls when tokens run
 * short. The lexer remembers the last token kind and the open brackets, because they decide
 * whether a slash divides or opens a regular expression.
 */
#include "script/js_lexer.h"

#include <cstring>
#include <initializer_list>

#include "foundation/text/atom.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "script/js_charset.h"
#include "script/js_error.h"
#include "script/js_number.h"
#include "script/js_object.h"
#include "script/js_opcode.h"
#include "script/js_regexp.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

// ---- Static tables ----

const char* const JS_KEYWORD_NAMES[JS_LEX_KEYWORD_COUNT] = {
    "break",  "case",   "catch", "continue", "default",   "delete", "do",   "else",   "false", "finally",
    "for",    "function", "if",  "in",       "instanceof", "new",   "null", "return", "switch", "this",
    "throw",  "true",   "try",   "typeof",   "undefined", "var",    "void", "while",  "with"};

// Texts that share a first character must stand together, and a text must come before any longer
// text that it begins, since Jsc_LexPunctuator tries each group from its end backwards. The
// position also gives the token kind, counted from JS_LEX_PUNCT_FIRST, so a new entry shifts the
// kinds of those after it.
const char* const JS_PUNCT_TEXTS[JS_LEX_PUNCT_COUNT] = {
    "!",  "!=",  "!==", "%",  "%=",  "&",  "&&", "&=",   "(",  ")",   "*",   "*=",  "+",   "++",   "+=", ",",  "-",
    "--", "-=",  ".",   "/",  "/*",  "//", "/=", ":",    ";",  "<",   "<!--", "<<", "<<=", "<=",   "=",  "==", "===",
    ">",  ">=",  ">>",  ">>=", ">>>", ">>>=", "?", "[",  "]",  "^",   "^=",  "{",   "|",   "|=",   "||", "}",  "~"};

namespace {

// Hash of a keyword from its last byte, its length and its first byte. Jsc_KeywordIndex repeats
// the same formula on source bytes, so the two must change together.
constexpr int32_t KeywordSlot(const char* w) {
  int32_t n = 0;
  while (w[n]) n++;
  // For "do" this is (111 * 11 + 2 * 3 + 100) & 127 = 1327 & 127 = 47. The mask keeps the slot
  // inside the 128 entries.
  return ((uint8_t)w[n - 1] * 11 + n * 3 + (uint8_t)w[0]) & 127;
}

// The array is wrapped in a struct because a function cannot return a bare array; the other table
// types here are wrapped for the same reason.
struct ClassTable {
  uint8_t v[128];
};
constexpr ClassTable MakeClasses() {
  // Bytes given no class below, such as '#', '@' and the backslash, stay 0. Jsc_LexScan sends a
  // backslash to escape decoding and raises a syntax error for the others.
  ClassTable t{};
  for (int i = 0; i <= 32; i++) t.v[i] = JS_LC_SPACE;
  // Both values lie within the 0 to 32 range just filled, so this has to come after that loop to
  // win over the space class.
  t.v[10] = t.v[13] = JS_LC_LINE_END;
  t.v[(uint8_t)'$'] = t.v[(uint8_t)'_'] = JS_LC_IDENT;
  for (int c = 'A'; c <= 'Z'; c++) t.v[c] = JS_LC_IDENT;
  for (int c = 'a'; c <= 'z'; c++) t.v[c] = JS_LC_IDENT;
  // Octal digits have a class apart from 8 and 9. Each byte gets one class only: Jsc_LexScan
  // compares classes for equality, while IsIdentPart tests them as bits.
  for (int c = '0'; c <= '7'; c++) t.v[c] = JS_LC_OCTAL;
  t.v[(uint8_t)'8'] = t.v[(uint8_t)'9'] = JS_LC_DECIMAL;
  for (const char* p = "!%&()*+,-/:;<=>?[]^{|}~"; *p; p++) t.v[(uint8_t)*p] = JS_LC_PUNCT;
  // The dot is kept out of the punctuator string because it can also start a number, as in ".5";
  // Jsc_LexScan looks at the next byte to decide.
  t.v[(uint8_t)'.'] = JS_LC_DOT;
  t.v[(uint8_t)'"'] = t.v[(uint8_t)'\''] = JS_LC_QUOTE;
  return t;
}

struct HashTable {
  int8_t v[128];
};
constexpr HashTable MakeHash() {
  HashTable t{};
  // -1 marks a free slot, since 0 is the valid index of "break".
  for (int i = 0; i < 128; i++) t.v[i] = -1;
  // A second copy of JS_KEYWORD_NAMES, as that array is not constexpr and cannot be read during
  // constant evaluation. Both lists must keep the same words in the same order: the index stored
  // here is later used to compare against the other list, and a mismatch would make a keyword pass
  // as an identifier.
  const char* names[JS_LEX_KEYWORD_COUNT] = {
      "break", "case", "catch", "continue", "default", "delete", "do", "else", "false", "finally",
      "for", "function", "if", "in", "instanceof", "new", "null", "return", "switch", "this",
      "throw", "true", "try", "typeof", "undefined", "var", "void", "while", "with"};
  for (int k = 0; k < JS_LEX_KEYWORD_COUNT; k++) t.v[KeywordSlot(names[k])] = (int8_t)k;
  return t;
}

struct RangeTable {
  uint8_t v[128][2];
};
constexpr RangeTable MakeRanges() {
  RangeTable t{};
  // The pair 1, 0 is an empty range: a loop from the last index down to the first runs no times.
  // It also tells the filling loop below that a character has not been seen yet.
  for (int i = 0; i < 128; i++) t.v[i][0] = 1, t.v[i][1] = 0;
  const char* texts[JS_LEX_PUNCT_COUNT] = {
      "!",  "!=",  "!==", "%",  "%=",  "&",  "&&", "&=",   "(",  ")",   "*",   "*=",  "+",   "++",   "+=", ",",  "-",
      "--", "-=",  ".",   "/",  "/*",  "//", "/=", ":",    ";",  "<",   "<!--", "<<", "<<=", "<=",   "=",  "==", "===",
      ">",  ">=",  ">>",  ">>=", ">>>", ">>>=", "?", "[",  "]",  "^",   "^=",  "{",   "|",   "|=",   "||", "}",  "~"};
  for (int k = 0; k < JS_LEX_PUNCT_COUNT; k++) {
    uint8_t c = (uint8_t)texts[k][0];
    // Only the first text of a group sets the lower bound, while each one moves the upper bound.
    // For '>' the result is 34 to 39, from ">" to ">>>=". A group split in two would take in the
    // foreign entries between its parts.
    if (t.v[c][0] > t.v[c][1]) t.v[c][0] = (uint8_t)k;
    t.v[c][1] = (uint8_t)k;
  }
  return t;
}

struct AttrTable {
  JsTokenAttrs v[JS_TOKEN_ATTR_ROWS];
};
constexpr AttrTable MakeAttrs() {
  AttrTable t{};
  // Rows that are not set below keep precedence -1, associativity 1 and no flags.
  for (auto& row : t.v) row = {-1, 1, 0};
  // A smaller precedence binds tighter: JSOP_MUL has 2, JSOP_ADD 3 and JSOP_COMMA 14. Precedence
  // -1 is for tokens that are not operators. Associativity -1 groups from the right, as for
  // assignment, and 1 from the left.
  auto set = [&t](intptr_t kind, int32_t precedence, int32_t assoc, uint32_t flags) {
    t.v[kind] = {precedence, assoc, flags};
  };
  for (intptr_t k = JSOP_NAN; k <= JSOP_STRING; k++) set(k, -1, 1, JS_TA_OPERAND | JS_TA_CONSTANT);
  set(JSOP_UNDEFINED, -1, 1, JS_TA_OPERAND);
  set(JSOP_OBJECT, -1, 1, JS_TA_OPERAND);
  set(JSOP_DOTID, -1, 1, JS_TA_OPERAND);
  set(JSOP_ID, -1, 1, JS_TA_OPERAND);
  set(JSOP_LEFTID, -1, 1, JS_TA_OPERAND);
  // JSOP_RETURN, JSOP_THROW and JSOP_CASE carry the statement flag although a value may follow
  // them, so ValueExpected has to test for them before it looks at flags.
  const intptr_t statements[] = {JSOP_BREAK, JSOP_CASE,     JSOP_CATCH,  JSOP_CONTINUE, JSOP_DEFAULT, JSOP_DO,
                                 JSOP_ELSE,  JSOP_FINALLY,  JSOP_FOR,    JSOP_FUNCTION, JSOP_IF,      JSOP_RETURN,
                                 JSOP_SWITCH, JSOP_THROW,   JSOP_TRY,    JSOP_VAR,      JSOP_WHILE,   JSOP_WITH};
  for (intptr_t k : statements) set(k, -1, 1, JS_TA_STATEMENT);
  set(JSOP_THIS, -1, 1, JS_TA_OPERAND);
  set(JSOP_UNDEFINED_WORD, -1, 1, JS_TA_OPERAND);
  for (intptr_t k : {JSOP_DELETE, JSOP_TYPEOF, JSOP_VOID, JSOP_NEW, JSOP_NOT, JSOP_POS, JSOP_NEG, JSOP_BITNOT})
    set(k, 1, -1, JS_TA_PREFIX);
  set(JSOP_PRE_INC, 1, -1, JS_TA_PREFIX | JS_TA_INCDEC);
  set(JSOP_PRE_DEC, 1, -1, JS_TA_PREFIX | JS_TA_INCDEC);
  set(JSOP_POST_INC, 1, 1, JS_TA_POSTFIX | JS_TA_INCDEC);
  set(JSOP_POST_DEC, 1, 1, JS_TA_POSTFIX | JS_TA_INCDEC);
  set(JSOP_DOT, 0, 1, JS_TA_BINARY);
  set(JSOP_DOT_REF, 0, 1, JS_TA_BINARY);
  for (intptr_t k : {JSOP_MUL, JSOP_DIV, JSOP_MOD}) set(k, 2, 1, JS_TA_BINARY);
  set(JSOP_ADD, 3, 1, JS_TA_BINARY);
  set(JSOP_SUB, 3, 1, JS_TA_BINARY);
  for (intptr_t k : {JSOP_LSH, JSOP_RSH, JSOP_URSH}) set(k, 4, 1, JS_TA_BINARY);
  for (intptr_t k : {JSOP_LT, JSOP_LE, JSOP_GT, JSOP_GE, JSOP_IN, JSOP_INSTANCEOF}) set(k, 5, 1, JS_TA_BINARY);
  for (intptr_t k : {JSOP_EQ, JSOP_NE, JSOP_STRICT_EQ, JSOP_STRICT_NE}) set(k, 6, 1, JS_TA_BINARY);
  set(JSOP_BITAND, 7, 1, JS_TA_BINARY);
  set(JSOP_BITXOR, 8, 1, JS_TA_BINARY);
  set(JSOP_BITOR, 9, 1, JS_TA_BINARY);
  set(JSOP_AND, 10, 1, JS_TA_BINARY);
  set(JSOP_OR, 11, 1, JS_TA_BINARY);
  set(JSOP_QUESTION, 12, -1, JS_TA_BINARY);
  set(JSOP_COLON, 12, -1, JS_TA_BINARY);
  for (intptr_t k : {JSOP_ASSIGN, JSOP_MUL_ASSIGN, JSOP_DIV_ASSIGN, JSOP_MOD_ASSIGN, JSOP_ADD_ASSIGN,
                     JSOP_SUB_ASSIGN, JSOP_LSH_ASSIGN, JSOP_RSH_ASSIGN, JSOP_URSH_ASSIGN, JSOP_BITAND_ASSIGN,
                     JSOP_BITXOR_ASSIGN, JSOP_BITOR_ASSIGN})
    set(k, 13, -1, JS_TA_BINARY | JS_TA_ASSIGN);
  set(JSOP_COMMA, 14, 1, JS_TA_BINARY);
  set(JSOP_BLOCK_COMMENT, -1, 1, JS_TA_COMMENT);
  set(JSOP_LINE_COMMENT, -1, 1, JS_TA_COMMENT);
  set(JSOP_HTML_COMMENT, -1, 1, JS_TA_COMMENT);
  set(JSOP_LPAREN, 15, 1, JS_TA_OPEN);
  set(JSOP_LBRACKET, 15, 1, JS_TA_OPEN);
  set(JSOP_LBRACE, 15, 1, JS_TA_OPEN | JS_TA_OBJECT_LITERAL);
  set(JSOP_RPAREN, 15, 1, JS_TA_CLOSE);
  set(JSOP_RBRACKET, 15, 1, JS_TA_CLOSE);
  set(JSOP_RBRACE, 15, 1, JS_TA_CLOSE);
  set(JSOP_PAREN_1, 15, 1, JS_TA_CALL);
  set(JSOP_PAREN_2, 15, 1, JS_TA_CALL | JS_TA_OPEN);
  set(JSOP_CALL, -1, 1, JS_TA_OPERAND);
  set(JSOP_BRACKET_1, 15, 1, JS_TA_INDEX);
  set(JSOP_BRACKET_2, 15, 1, JS_TA_INDEX | JS_TA_OPEN);
  set(JSOP_BRACKET_3, -1, 1, JS_TA_OPERAND);
  set(JSOP_BRACE_2, 15, 1, JS_TA_OPEN | JS_TA_OBJECT_LITERAL);
  set(113, -1, 1, JS_TA_OPERAND);
  set(114, 13, -1, JS_TA_BINARY);
  return t;
}

constexpr ClassTable kClasses = MakeClasses();
constexpr HashTable kHash = MakeHash();
constexpr RangeTable kRanges = MakeRanges();
constexpr AttrTable kAttrs = MakeAttrs();

// Every keyword has a slot of its own.
constexpr bool HashIsComplete() {
  int found = 0;
  // When two keywords share a slot the later one overwrites the earlier, so the number of filled
  // slots drops below the keyword count and the assertion below stops the build.
  for (int i = 0; i < 128; i++) found += kHash.v[i] >= 0;
  return found == JS_LEX_KEYWORD_COUNT;
}
static_assert(HashIsComplete(), "keyword slots collide");

}  // namespace

// The macros only spell out the 128 elements of the compile-time table as an initializer, so the
// array is constant data that needs no code at startup.
const uint8_t JS_LEX_CLASSES[128] = {
#define C(i) kClasses.v[i]
#define R8(i) C(i), C(i + 1), C(i + 2), C(i + 3), C(i + 4), C(i + 5), C(i + 6), C(i + 7)
    R8(0), R8(8), R8(16), R8(24), R8(32), R8(40), R8(48), R8(56), R8(64), R8(72), R8(80), R8(88), R8(96), R8(104),
    R8(112), R8(120)
#undef C
#undef R8
};

const int8_t JS_KEYWORD_HASH[128] = {
#define C(i) kHash.v[i]
#define R8(i) C(i), C(i + 1), C(i + 2), C(i + 3), C(i + 4), C(i + 5), C(i + 6), C(i + 7)
    R8(0), R8(8), R8(16), R8(24), R8(32), R8(40), R8(48), R8(56), R8(64), R8(72), R8(80), R8(88), R8(96), R8(104),
    R8(112), R8(120)
#undef C
#undef R8
};

const uint8_t JS_PUNCT_RANGES[128][2] = {
#define C(i) {kRanges.v[i][0], kRanges.v[i][1]}
#define R8(i) C(i), C(i + 1), C(i + 2), C(i + 3), C(i + 4), C(i + 5), C(i + 6), C(i + 7)
    R8(0), R8(8), R8(16), R8(24), R8(32), R8(40), R8(48), R8(56), R8(64), R8(72), R8(80), R8(88), R8(96), R8(104),
    R8(112), R8(120)
#undef C
#undef R8
};

// The groups of five cover rows 0 to 114. A token kind above that needs a larger
// JS_TOKEN_ATTR_ROWS and another group here.
const JsTokenAttrs JS_TOKEN_ATTRS[JS_TOKEN_ATTR_ROWS] = {
#define C(i) kAttrs.v[i]
#define R5(i) C(i), C(i + 1), C(i + 2), C(i + 3), C(i + 4)
    R5(0),  R5(5),  R5(10), R5(15), R5(20), R5(25), R5(30), R5(35), R5(40), R5(45), R5(50), R5(55),
    R5(60), R5(65), R5(70), R5(75), R5(80), R5(85), R5(90), R5(95), R5(100), R5(105), R5(110)
#undef C
#undef R5
};

// Index of a word in JS_KEYWORD_NAMES, or -1 when it is not a keyword. The word need not end in a
// zero byte.
int32_t Jsc_KeywordIndex(const uint8_t* bytes, int32_t length) {
  // The shortest keyword is "do" and the longest "instanceof" with 10 letters. The lower bound
  // also keeps bytes[length - 1] valid for an empty word.
  if (length < 2 || length > 10) return -1;
  int32_t k = JS_KEYWORD_HASH[(bytes[length - 1] * 11 + length * 3 + bytes[0]) & 127];
  if (k < 0) return -1;
  const char* name = JS_KEYWORD_NAMES[k];
  // A filled slot only proposes a candidate, as many other words hash to the same slot. The length
  // is compared first so that memcmp stays within the name.
  if ((int32_t)strlen(name) != length || memcmp(name, bytes, (size_t)length) != 0) return -1;
  return k;
}

// ---- Queue ----

namespace {

// States passed up from the token routines to Jsc_LexScan. LEX_GENERAL_WORD is no failure: it asks
// for the word to be read again by Jsc_LexWord. LEX_RAISED and LEX_NO_MEMORY end the scan.
enum : int32_t { LEX_OK = 0, LEX_GENERAL_WORD = 4, LEX_RAISED = 6, LEX_NO_MEMORY = 7 };

int32_t StateWord(JsLexer* lx) { return lx->context->state; }

// Records the syntax error on the context and gives the state to return, so that a caller can
// report and leave in one statement.
int32_t Raise(JsLexer* lx) {
  Js_ThrowError(lx->context, JS_ERROR_SYNTAX);
  return LEX_RAISED;
}

int32_t OutOfMemory(JsLexer* lx) {
  Js_SetErrorState(lx->context);
  return LEX_NO_MEMORY;
}

// Address of the newest unread token, or null when all have been taken. It points at the stored
// record itself, which lets LexLineTerminator overwrite it in place.
JsToken* LastRecord(JsTokenQueue* q) {
  if (q->records.count <= q->head) return nullptr;
  RecIter it;
  Rec_VecIterBegin(&q->records, q->records.count - 1, &it);
  JsToken* t = (JsToken*)it.address;
  Rec_IterEnd(&q->records.arena, &it);
  return t;
}

void TrackBrackets(JsLexer* lx, intptr_t kind);

// Queues a token; the queue takes over its values, which are released when it cannot.
int32_t Queue(JsLexer* lx, const JsToken& token) {
  if (Rec_VecPush(&lx->queue->records, &token) < 0) {
    Jsc_ReleaseToken(&token);
    return OutOfMemory(lx);
  }
  // Line ends are left out of lastKind, so in "a", line end, "/b" the slash is still judged by the
  // "a" and divides. TrackBrackets must run before lastKind changes, because it needs the kind
  // that came before this token.
  if (token.tag != JSOP_LINE_TERMINATOR) {
    TrackBrackets(lx, token.tag);
    lx->lastKind = token.tag;
  }
  return LEX_OK;
}

int32_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// n hex digits at p, or -1.
int32_t ReadHex(const uint8_t* p, int32_t n) {
  // Reads n bytes without a bounds check, so callers make sure they exist. With the 2 or 4 digits
  // used here the result is at most 65535 and cannot be mistaken for -1; "0041" gives 65.
  int32_t v = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t d = HexValue(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Bytes from 128 up are outside the class table and give false; whether such a character belongs
// to a word is for IsWordChar to decide.
bool IsIdentPart(uint8_t b) {
  return b < 128 && (JS_LEX_CLASSES[b] & (JS_LC_IDENT | JS_LC_OCTAL | JS_LC_DECIMAL)) != 0;
}

// A UCS-2 code in the text's charset: its bytes, or 0 when the charset cannot hold it.
int32_t ConvertCode(JsLexer* lx, uint32_t code, uint8_t* out) {
  // The code is laid out as two bytes, high byte first, to match JS_CHARSET_UCS2_BE: 0x41 becomes
  // 00 41.
  uint8_t unit[2] = {(uint8_t)(code >> 8), (uint8_t)code};
  // The first call has no output buffer and only gives the length. Results above 16 bytes are
  // refused before anything is written, so out must have room for 16.
  int32_t n = Js_ConvertText(nullptr, unit, 2, lx->charset, JS_CHARSET_UCS2_BE);
  if (n <= 0 || n > 16) return 0;
  n = Js_ConvertText(out, unit, 2, lx->charset, JS_CHARSET_UCS2_BE);
  return n > 0 ? n : 0;
}

bool IsByteOrderMark(uint32_t cls) {
  return cls == CS_CLASS_UTF8_BOM || cls == CS_CLASS_UCS2_BOM || cls == CS_CLASS_UCS4_BOM;
}

// Byte length of the character at the cursor in the text's charset (below 1: none readable). The
// charset reports a byte-order mark as a sequence of no character; here it is a character of its
// own, which strings keep and which separates tokens.
int32_t CharsetLength(JsLexer* lx) {
  const uint8_t* p = lx->cursor;
  int32_t n = lx->remaining;
  // Cleared on each call, so that Jsc_LexScan does not see the byte-order mark of an earlier
  // character.
  lx->charLengthOut = 0;
  if (n <= 0) return 0;
  if (lx->asciiTransparent && p[0] < 128) return 1;
  // Charsets with lead and trail byte classes are settled from the first two bytes, without
  // calling the charset's own length function.
  if (n >= 2 && lx->leadClass && (Cs_ByteClass(p[0]) & lx->leadClass) && (Cs_ByteClass(p[1]) & lx->trailClass))
    return 2;
  if (!lx->charLengthFn) return 1;
  const int32_t length = lx->charLengthFn(p, n, &lx->charLengthOut);
  // A mark comes back with a negative length and is turned positive here, so -3 becomes 3. Other
  // negative lengths pass through and mean that nothing could be read.
  return length < 0 && IsByteOrderMark(lx->charLengthOut) ? -length : length;
}

}  // namespace

int32_t Jsc_TokenCount(const JsTokenQueue* queue) {
  // A negative head marks a queue that was freed or could not be set up; it counts as empty.
  // Otherwise head is the index of the first unread record.
  return queue->head < 0 ? 0 : queue->records.count - queue->head;
}

// Makes sure that at least n unread tokens are queued, running the feed as often as needed.
// Returns 0 when the text ends first, when the feed fails or when the queue is closed.
int32_t Jsc_FillTokens(JsTokenQueue* queue, int32_t n) {
  while (Jsc_TokenCount(queue) < n) {
    if (!queue->feed || queue->head < 0) return 0;
    // The end of the text and an error both stop the feed for good. The loop still tests the count
    // once more, as the last step may have queued enough tokens.
    if (queue->feed(queue->feedUser) <= 0) queue->feed = nullptr;
  }
  return 1;
}

// Looks at a token without taking it. The index is not checked, so Jsc_FillTokens must first have
// succeeded for ahead + 1 tokens. No reference is added: the values still belong to the queue.
void Jsc_PeekToken(JsTokenQueue* queue, int32_t ahead, JsToken* out) {
  Rec_VecGet(&queue->records, queue->head + ahead, out);
}

int32_t Jsc_TakeToken(JsTokenQueue* queue, JsToken* out) {
  if (Jsc_TokenCount(queue) <= 0) return 0;
  Rec_VecGet(&queue->records, queue->head, out);
  // The record is copied out before it is dropped. From here its references belong to the caller,
  // since Jsc_FreeTokens releases only from head onwards.
  Rec_QueueDrop(&queue->records);
  queue->head++;
  return 1;
}

// The tag tells which word holds a counted reference: w1 for a string, w2 for an object or an
// atom. The token itself is not cleared, so releasing the same one twice would drop two
// references.
void Jsc_ReleaseToken(const JsToken* token) {
  switch (token->tag) {
    case JSOP_STRING:
      if (token->w1) Js_AddStringRef((JsString)token->w1, -1);
      break;
    case JSOP_OBJECT:
      if (token->w2) Js_AddObjectRef((JsRuntime*)token->w1, (JsObjectHandle)token->w2, -1);
      break;
    case JSOP_DOTID:
    case JSOP_ID:
    case JSOP_LEFTID:
      if (token->w2) Atom_Release((Atom)token->w2);
      break;
    default:
      break;
  }
}

void Jsc_FreeTokens(JsTokenQueue* queue) {
  // Makes a second call harmless, as head is set to -1 below.
  if (queue->head < 0) return;
  for (int32_t i = queue->head; i < queue->records.count; i++) {
    JsToken token;
    // Each unread token gives up its string, object or atom first, because the records that name
    // them go away with the arena.
    Rec_VecGet(&queue->records, i, &token);
    Jsc_ReleaseToken(&token);
  }
  Arena_Destroy(&queue->records.arena);
  queue->records.count = 0;
  queue->records.head = 0;
  queue->head = -1;
  queue->feed = nullptr;
}

int32_t Jsc_LexInit(JsLexer* lexer, JsTokenQueue* queue, JsContext* context, int32_t firstLine, int32_t charset) {
  memset(lexer, 0, sizeof *lexer);
  queue->context = context;
  queue->head = 0;
  queue->feed = nullptr;
  queue->feedUser = nullptr;
  if (!Rec_QueueInit(&queue->records, (int32_t)sizeof(JsToken))) {
    // Marks the queue as closed, so that counting, filling and freeing it later do nothing.
    queue->head = -1;
    Js_SetErrorState(context);
    return 0;
  }
  // A charset number outside 0 to 41 falls back to the default row and scan operations, though the
  // lexer keeps the number as it was given.
  const CharsetInfo* row = (charset < 0 || charset >= 42) ? Cs_DefaultRow() : Cs_Row(charset);
  const CharsetScanOps* ops = Cs_ScanOps((charset < 0 || charset >= 42) ? -1 : charset);
  lexer->queue = queue;
  lexer->charset = charset;
  lexer->asciiTransparent = (row->value.flags & CS_FLAG_NOT_ASCII) ? 0 : 1;
  lexer->leadClass = row->value.leadClass;
  lexer->trailClass = row->value.trailClass;
  lexer->charLengthFn = ops ? ops->charLength : nullptr;
  lexer->line = firstLine;
  lexer->runtime = context->runtime;
  lexer->context = context;
  // No token seen yet; RegExpMayStart takes this as the start of a statement, so a script may open
  // with a regular expression.
  lexer->lastKind = -1;
  // The queue starts with a line token that carries the first line number. It is pushed directly
  // rather than through Queue, and a line end at the very start of the text replaces it if it is
  // still unread.
  JsToken first = {JSOP_LINE_TERMINATOR, firstLine, 0, 0};
  if (Rec_VecPush(&queue->records, &first) < 0) {
    Js_SetErrorState(context);
    Jsc_FreeTokens(queue);
    return 0;
  }
  return 1;
}

namespace {

// The character at the cursor into the lexer's character buffer, a "\u" escape decoded.
int32_t Jsc_LexIdentEscape(JsLexer* lx) {
  // An escape takes six bytes: the backslash, "u" and four hex digits.
  if (lx->remaining < 6 || lx->cursor[1] != 'u') return Raise(lx);
  int32_t v = ReadHex(lx->cursor + 2, 4);
  if (v < 0) return Raise(lx);
  lx->charLength = 6;
  lx->charCount = ConvertCode(lx, (uint32_t)v, lx->charBytes);
  if (lx->charCount == 0) {
    // A character that the charset cannot hold becomes a space or '?'. Neither can be part of a
    // word, so the escape ends the word or is refused at the start of one.
    lx->charBytes[0] = Js_SpaceClass(v) == 1 ? ' ' : '?';
    lx->charCount = 1;
  }
  return LEX_OK;
}

// Whether the character in the lexer's buffer (an escape decoded) continues a word: its decoded
// text decides, never the escape's own bytes, so that an escaped space ends the word.
bool IsWordChar(const JsLexer* lx) {
  if (lx->charCount == 1 && lx->charBytes[0] < 128) return IsIdentPart(lx->charBytes[0]);
  return lx->charCount >= 1 && Js_SpaceCharLength(lx->charBytes, lx->charCount, lx->charset) == 0 &&
         Js_LineTerminatorLength(lx->charBytes, lx->charCount, lx->charset) == 0;
}

// LEX_OK does not promise a character: with charLength below 1 nothing could be read, and callers
// must test for that.
int32_t Jsc_LexChar(JsLexer* lx) {
  if (lx->remaining > 0 && lx->cursor[0] == '\\') return Jsc_LexIdentEscape(lx);
  int32_t n = CharsetLength(lx);
  lx->charLength = n;
  lx->charCount = 0;
  if (n < 1) return LEX_OK;
  // A character cut off by the end of the text is shortened to the bytes left, so that Advance
  // cannot pass the end.
  if (n > lx->remaining) n = lx->charLength = lx->remaining;
  int32_t copy = n < 16 ? n : 16;
  memcpy(lx->charBytes, lx->cursor, (size_t)copy);
  lx->charCount = copy;
  return LEX_OK;
}

void Advance(JsLexer* lx, int32_t n) {
  lx->cursor += n;
  lx->remaining -= n;
}

// Queues a finished word by its decoded text alone, so a keyword written with an escape is still a
// keyword.
int32_t QueueWord(JsLexer* lx, const uint8_t* bytes, int32_t length) {
  int32_t k = Jsc_KeywordIndex(bytes, length);
  if (k >= 0) {
    // Keyword kinds follow the order of JS_KEYWORD_NAMES from JS_LEX_KEYWORD_FIRST on. The words
    // true, false and null are queued as constants, while "undefined" falls through and becomes an
    // ordinary identifier.
    intptr_t kind = JS_LEX_KEYWORD_FIRST + k;
    if (kind == JSOP_FALSE) return Queue(lx, {JSOP_BOOLEAN, 0, 0, 0});
    if (kind == JSOP_TRUE) return Queue(lx, {JSOP_BOOLEAN, 1, 0, 0});
    if (kind == JSOP_NULL_WORD) return Queue(lx, {JSOP_NULL, 0, 0, 0});
    if (kind != JSOP_UNDEFINED_WORD) return Queue(lx, {kind, 0, 0, 0});
  }
  Atom atom = Atom_Intern((const char*)bytes, length, 0);
  if (!atom) return OutOfMemory(lx);
  // The atom's reference passes to the queue, and Queue releases it if the push fails.
  return Queue(lx, {JSOP_ID, 0, (intptr_t)atom, 0});
}

int32_t Jsc_LexAsciiWord(JsLexer* lx) {
  int32_t n = 0;
  while (n < lx->remaining && IsIdentPart(lx->cursor[n])) n++;
  // The word goes on with an escape or a byte from 128 up. The cursor has not moved yet, so
  // Jsc_LexWord can start over from the first letter.
  if (n < lx->remaining && (lx->cursor[n] >= 128 || lx->cursor[n] == '\\')) return LEX_GENERAL_WORD;
  const uint8_t* start = lx->cursor;
  Advance(lx, n);
  return QueueWord(lx, start, n);
}

// Slow path for words with escapes or characters beyond ASCII. Decoded bytes collect in a local
// buffer, and a string takes over once the next character does not fit.
int32_t Jsc_LexWord(JsLexer* lx) {
  uint8_t local[JS_LEX_WORD_BUFFER];
  int32_t used = 0;
  JsString grown = 0;
  JsStringBuilder b{};
  int32_t state = LEX_OK;
  for (;;) {
    if (lx->remaining <= 0) break;
    if ((state = Jsc_LexChar(lx)) != LEX_OK) break;
    if (lx->charLength < 1) break;
    if (!IsWordChar(lx)) break;
    // After the string exists, all later characters go to it, even short ones that might still fit
    // the buffer; otherwise they would get out of order.
    if (!grown && used + lx->charCount <= JS_LEX_WORD_BUFFER) {
      memcpy(local + used, lx->charBytes, (size_t)lx->charCount);
      used += lx->charCount;
    } else {
      if (!grown) {
        grown = Js_NewString(local, used);
        if (!grown) return OutOfMemory(lx);
        Js_BeginStringEdit(grown, &b);
      }
      if (!Js_BuildAppendBytes(grown, &b, lx->charBytes, lx->charCount)) {
        Js_EndStringEdit(grown, &b);
        Js_AddStringRef(grown, -1);
        return OutOfMemory(lx);
      }
    }
    Advance(lx, lx->charLength);
  }
  // On a bad escape nothing is queued, but an open edit must still be closed and the string's
  // reference dropped.
  if (state != LEX_OK) {
    if (grown) Js_EndStringEdit(grown, &b), Js_AddStringRef(grown, -1);
    return state;
  }
  if (!grown) return QueueWord(lx, local, used);
  Js_EndStringEdit(grown, &b);
  // The string stays locked while its characters are read and is released only after QueueWord has
  // interned or matched them.
  Mem_Lock(grown);
  int32_t result = QueueWord(lx, Js_GetStringChars(grown), Js_GetStringLength(grown));
  Mem_Unlock(grown);
  Js_AddStringRef(grown, -1);
  return result;
}

int32_t Jsc_LexNumber(JsLexer* lx) {
  const uint8_t* p = lx->cursor;
  int32_t n = lx->remaining;
  if (n <= 0 || (!(p[0] >= '0' && p[0] <= '9') && p[0] != '.')) return Raise(lx);
  const JsEnvironment* env = lx->context->environment;
  JsValue v{};
  const uint8_t* end = p;
  int32_t rest = n;
  // A zero followed by an octal digit is read in base 8, so "017" gives 15. "08" and "0x1F" take
  // the general path, and a lone "0" at the end of the text is handled here.
  if (p[0] == '0' && (n == 1 || (p[1] >= '0' && p[1] <= '7'))) {
    Js_ParseIntText(p, n, 8, env, &end, &rest, &v);
  } else {
    Js_StringToNumber(p, n, env, &end, &rest, &v);
  }
  if (end == p) {
    return Raise(lx);  // "0x" without digits among them
  }
  Advance(lx, (int32_t)(end - p));
  // The parsed value is queued as it is, its tag serving as the token kind.
  return Queue(lx, v);
}

// An escape inside a string literal, the cursor on the character after the backslash.
int32_t Jsc_LexStringEscape(JsLexer* lx, JsString s, JsStringBuilder* b) {
  const uint8_t* p = lx->cursor;
  int32_t n = lx->remaining;
  uint8_t c = p[0];
  int32_t simple = -1;
  switch (c) {
    case 'n': simple = 10; break;
    case 'r': simple = 13; break;
    case 't': simple = 9; break;
    case 'v': simple = 11; break;
    case 'b': simple = 8; break;
    case 'f': simple = 12; break;
    default: break;
  }
  if (simple >= 0) {
    Advance(lx, 1);
    return Js_BuildAppendByte(s, b, (uint8_t)simple) ? LEX_OK : OutOfMemory(lx);
  }
  if (c == '\n' || c == '\r') {
    // A backslash before a line end continues the string: nothing is appended, but the line count
    // goes up. A carriage return with its line feed counts as one line.
    Advance(lx, (c == '\r' && n >= 2 && p[1] == '\n') ? 2 : 1);
    lx->line++;
    return LEX_OK;
  }
  int32_t code = -1;
  if (c == 'x' || c == 'u') {
    int32_t digits = c == 'x' ? 2 : 4;
    // The letter itself must fit along with its digits, hence "greater than" and not "at least".
    int32_t v = n > digits ? ReadHex(p + 1, digits) : -1;
    if (v < 0) return Raise(lx);  // too few hexadecimal digits
    code = v;
    Advance(lx, 1 + digits);
  } else if (c >= '0' && c <= '7') {
    // Up to three octal digits, stopping once another could pass 255. "\377" goes 3, 31, 255.
    // "\400" stops at 32 after two digits, and the last 0 is then an ordinary character.
    int32_t v = c - '0', used = 1;
    while (used < 3 && used < n && p[used] >= '0' && p[used] <= '7' && v < 32) v = v * 8 + (p[used++] - '0');
    code = v;
    Advance(lx, used);
  }
  // Any other character stands for itself, which covers escaped quotes and the escaped backslash.
  if (code < 0) {
    Advance(lx, 1);
    return Js_BuildAppendByte(s, b, c) ? LEX_OK : OutOfMemory(lx);
  }
  uint8_t bytes[16];
  int32_t m = ConvertCode(lx, (uint32_t)code, bytes);
  if (m == 0) {
    bytes[0] = Js_SpaceClass(code) == 1 ? ' ' : '?';
    m = 1;
  }
  return Js_BuildAppendBytes(s, b, bytes, m) ? LEX_OK : OutOfMemory(lx);
}

// Builds the value in the source's charset. Failures leave the loop with break, so that the
// cleanup after it closes the edit and drops the string.
int32_t Jsc_LexString(JsLexer* lx) {
  lx->quote = lx->cursor[0];
  Advance(lx, 1);
  JsString s = Js_NewString(nullptr, 0);
  if (!s) return OutOfMemory(lx);
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  int32_t state = LEX_OK;
  for (;;) {
    if (lx->remaining <= 0) {
      // A string still open at the end of the text: the script is cut short.
      state = Raise(lx);
      break;
    }
    uint8_t c = lx->cursor[0];
    if (c == '\n' || c == '\r' || (c >= 128 && Js_LineTerminatorLength(lx->cursor, lx->remaining, lx->charset))) {
      state = Raise(lx);
      break;
    }
    // Only the quote that opened the string closes it; the other kind is plain text. The token
    // takes over the string's reference, so this exit skips the cleanup below.
    if (c == lx->quote) {
      Advance(lx, 1);
      Js_EndStringEdit(s, &b);
      return Queue(lx, {JSOP_STRING, (intptr_t)s, 0, 0});
    }
    if (c == '\\') {
      // A backslash as the last byte has nothing to escape. This test also lets
      // Jsc_LexStringEscape read its first byte unchecked.
      if (lx->remaining < 2) {
        state = Raise(lx);
        break;
      }
      Advance(lx, 1);
      int32_t len = CharsetLength(lx);
      // A character of several bytes after the backslash is copied whole and the backslash
      // dropped, so its later bytes are not taken for escapes or quotes.
      if (len > 1) {
        if (len > lx->remaining) len = lx->remaining;
        if (!Js_BuildAppendBytes(s, &b, lx->cursor, len)) {
          state = OutOfMemory(lx);
          break;
        }
        Advance(lx, len);
        continue;
      }
      if ((state = Jsc_LexStringEscape(lx, s, &b)) != LEX_OK) break;
      continue;
    }
    int32_t len = CharsetLength(lx);
    if (len < 1) {
      state = Raise(lx);
      break;
    }
    if (len > lx->remaining) len = lx->remaining;
    if (!Js_BuildAppendBytes(s, &b, lx->cursor, len)) {
      state = OutOfMemory(lx);
      break;
    }
    Advance(lx, len);
  }
  Js_EndStringEdit(s, &b);
  Js_AddStringRef(s, -1);
  return state;
}

// A regular-expression literal, the cursor just after its opening "/": one RegExp object made now.
int32_t Jsc_LexRegExp(JsLexer* lx) {
  JsContext* ctx = lx->context;
  JsRuntime* rt = lx->runtime;
  Tree* tree = Rx_RuntimeTree(rt);
  const uint8_t* patternStart = lx->cursor;
  const uint8_t* end = nullptr;
  int32_t rest = 0, error = 0;
  ArenaHandle program = Rx_Compile(tree, patternStart, lx->remaining, lx->charset, '/', &end, &rest, &error);
  if (!program) return error == RX_NO_MEMORY ? OutOfMemory(lx) : Raise(lx);
  // The end lies just after the closing slash, so one byte is taken off: for "/ab+/g" it is 4
  // bytes past the start and the pattern has 3.
  const int32_t patternLength = (int32_t)(end - patternStart) - 1;
  // The compiled pattern is searched for line ends afterwards, since a literal must stay on one
  // line; the program has to be released before the error is reported.
  for (int32_t i = 0; i < patternLength; i++) {
    if (Js_LineTerminatorLength(patternStart + i, patternLength - i, lx->charset)) {
      Rx_Release(tree, program);
      return Raise(lx);
    }
  }
  const uint8_t* flagsEnd = end;
  int32_t flagsRest = rest;
  Rx_SetFlags(tree, program, Rx_ParseFlags(end, rest, &flagsEnd, &flagsRest));
  Advance(lx, (int32_t)(flagsEnd - patternStart));
  JsString source = Js_NewString(patternStart, patternLength);
  if (!source) {
    Rx_Release(tree, program);
    return OutOfMemory(lx);
  }
  JsObjectHandle object = Jsb_NewRegExpObject(ctx, 0, JS_LEVEL_SCRIPT, program, source);
  Js_AddStringRef(source, -1);
  Rx_Release(tree, program);  // the object holds its own reference
  if (!object) return OutOfMemory(lx);
  // The runtime goes along in w1 because Jsc_ReleaseToken needs it to drop the object.
  return Queue(lx, {JSOP_OBJECT, (intptr_t)rt, (intptr_t)object, 0});
}

// Whether an expression starts after the token of kind last: a "{" there opens an object literal and
// a "function" a function expression. ":" ends a label or a case at a block's level, and a
// conditional's second operand or a property's name elsewhere.
bool ValueExpected(const JsLexer* lx, intptr_t last) {
  // After a closing parenthesis a brace is taken as a block, as in "if (a) {". The body of a
  // function expression looks the same here and is told apart by TrackBrackets.
  if (last < 0 || last == JSOP_SEMICOLON || last == JSOP_RBRACE || last == JSOP_LBRACE || last == JSOP_RPAREN)
    return false;
  if (last == JSOP_RETURN || last == JSOP_THROW || last == JSOP_CASE) return true;
  if (last == JSOP_COLON) {
    if (lx->depth > JS_LEX_NESTING) return false;
    return (lx->depth > 0 && lx->open[lx->depth] != JS_LEX_OPEN_BLOCK) || lx->questions[lx->depth] > 0;
  }
  const uint32_t flags = Jsc_TokenFlags(last);
  if (flags & JS_TA_STATEMENT) return false;
  return (flags & (JS_TA_BINARY | JS_TA_PREFIX | JS_TA_OPEN | JS_TA_INDEX)) != 0;
}

// Keeps the bracket stack as the token of kind goes to the queue.
void TrackBrackets(JsLexer* lx, intptr_t kind) {
  const int32_t level = lx->depth;
  const bool tracked = level <= JS_LEX_NESTING;
  switch (kind) {
    case JSOP_LPAREN:
    case JSOP_LBRACKET:
    case JSOP_LBRACE: {
      uint8_t what = JS_LEX_OPEN_PAREN;
      if (kind == JSOP_LBRACE) {
        // In "x = function () {" the word "function" follows "=", so it is marked at its level.
        // The closing parenthesis returns to that level, and the brace is then recorded as part of
        // a value. A slash after the matching "}" therefore divides, while after the body of an
        // "if" it opens a regular expression.
        const bool body = lx->lastKind == JSOP_RPAREN && tracked && lx->functionValue[level];
        what = body || ValueExpected(lx, lx->lastKind) ? JS_LEX_OPEN_VALUE : JS_LEX_OPEN_BLOCK;
        if (body) lx->functionValue[level] = 0;
      }
      // The depth goes on counting past JS_LEX_NESTING so that closing brackets still match; only
      // the details of the deeper levels are not stored. The arrays are indexed from 0 to
      // JS_LEX_NESTING inclusive.
      lx->depth++;
      if (lx->depth <= JS_LEX_NESTING) {
        lx->open[lx->depth] = what;
        lx->questions[lx->depth] = 0;
        lx->functionValue[lx->depth] = 0;
      }
      return;
    }
    case JSOP_RPAREN:
    case JSOP_RBRACKET:
    case JSOP_RBRACE:
      // Has to be read before the depth drops, as it asks about the brace being closed.
      // RegExpMayStart uses it for a slash that follows.
      if (kind == JSOP_RBRACE) lx->closedValue = level > 0 && tracked && lx->open[level] == JS_LEX_OPEN_VALUE;
      if (lx->depth > 0) lx->depth--;
      return;
    case JSOP_QUESTION:
      if (tracked && lx->questions[level] < 255) lx->questions[level]++;
      return;
    case JSOP_COLON:
      if (tracked && lx->questions[level] > 0 && (level == 0 || lx->open[level] != JS_LEX_OPEN_VALUE))
        lx->questions[level]--;
      return;
    case JSOP_FUNCTION:
      if (tracked && ValueExpected(lx, lx->lastKind)) lx->functionValue[level] = 1;
      return;
    default:
      return;
  }
}

bool RegExpMayStart(const JsLexer* lx, intptr_t last) {
  // After ";" a statement starts, so a slash there opens a literal, as after a block's "}".
  if (last == JSOP_RBRACE) return !lx->closedValue;
  if (last < 0 || last == JSOP_SEMICOLON) return true;
  // "++" and "--" get one kind each here, whether they stand before or after an operand. A slash
  // after them is taken as division, as in "i++ / 2", so this must come before the test for the
  // prefix flag.
  if (last == JSOP_PRE_INC || last == JSOP_PRE_DEC) return false;
  return (Jsc_TokenFlags(last) & (JS_TA_STATEMENT | JS_TA_BINARY | JS_TA_PREFIX | JS_TA_OPEN | JS_TA_INDEX)) != 0;
}

int32_t Jsc_LexPunctuator(JsLexer* lx) {
  uint8_t c = lx->cursor[0];
  if (c >= 128) return Raise(lx);
  int32_t found = -1;
  // Going from the last entry to the first finds the longest match. For ">>1" the texts ">>>=",
  // ">>>" and ">>=" fail and ">>" is taken before ">" is tried.
  for (int32_t k = JS_PUNCT_RANGES[c][1]; k >= JS_PUNCT_RANGES[c][0]; k--) {
    const char* text = JS_PUNCT_TEXTS[k];
    int32_t len = (int32_t)strlen(text);
    if (len <= lx->remaining && memcmp(text, lx->cursor, (size_t)len) == 0) {
      found = k;
      break;
    }
  }
  if (found < 0) return Raise(lx);
  intptr_t kind = JS_LEX_PUNCT_FIRST + found;
  int32_t len = (int32_t)strlen(JS_PUNCT_TEXTS[found]);
  // Comments queue nothing and leave lastKind alone. A block comment without its end runs to the
  // end of the text without an error. A line comment stops before the line end, which the scan
  // then handles as its own token.
  if (Jsc_TokenFlags(kind) & JS_TA_COMMENT) {
    Advance(lx, len);
    if (kind == JSOP_BLOCK_COMMENT) {
      while (lx->remaining >= 2 && !(lx->cursor[0] == '*' && lx->cursor[1] == '/')) Advance(lx, 1);
      Advance(lx, lx->remaining >= 2 ? 2 : lx->remaining);
    } else {
      while (lx->remaining > 0 && !Js_LineTerminatorLength(lx->cursor, lx->remaining, lx->charset)) Advance(lx, 1);
    }
    return LEX_OK;
  }
  // "/=" can open a literal too, as in "x = /=a/", so just the slash is skipped and not the whole
  // punctuator.
  if ((kind == JSOP_DIV || kind == JSOP_DIV_ASSIGN) && RegExpMayStart(lx, lx->lastKind)) {
    Advance(lx, 1);
    return Jsc_LexRegExp(lx);
  }
  JsToken token = {kind, 0, 0, 0};
  // Braces carry offsets from the start of the text: the opening one points just past itself, the
  // closing one at itself. For "{ab}" at the start these are 1 and 3, so the difference is the
  // length of the text between them.
  if (kind == JSOP_LBRACE) token.w3 = (lx->cursor - lx->base) + 1;
  if (kind == JSOP_RBRACE) token.w3 = lx->cursor - lx->base;
  Advance(lx, len);
  return Queue(lx, token);
}

int32_t LexLineTerminator(JsLexer* lx, int32_t length) {
  Advance(lx, length);
  // Counted first, so the token carries the number of the line that begins after it.
  lx->line++;
  JsToken token = {JSOP_LINE_TERMINATOR, lx->line, (intptr_t)(lx->cursor - lx->scanStart), 0};
  JsToken* last = LastRecord(lx->queue);
  // Successive line ends collapse into one token that holds the latest line, as long as the
  // earlier one is still unread.
  if (last && last->tag == JSOP_LINE_TERMINATOR) {
    *last = token;
    return LEX_OK;
  }
  return Queue(lx, token);
}

}  // namespace

// Scans from *offset and writes back where it stopped. Returns 0 at the end of the text, -2 when
// text remains, -1 on an error and -6 when memory ran out or the context has its error flag set.
// With whole set it goes on to the end of the text; otherwise it stops after a step's worth of
// tokens.
int32_t Jsc_LexScan(JsLexer* lexer, JsTokenQueue* queue, const uint8_t* text, int32_t length, int32_t* offset,
                    int32_t whole) {
  JsLexer* lx = lexer;
  lx->queue = queue;
  int32_t start = offset ? *offset : 0;
  if (start < 0) start = 0;
  if (start > length) start = length;
  lx->base = text;
  lx->length = length;
  lx->cursor = text + start;
  lx->remaining = length - start;
  lx->scanStart = lx->cursor;
  const int32_t countAtEntry = queue->records.count;
  // A step size set on the lexer wins over the runtime's, which wins over the default.
  int32_t step = lx->runtime && lx->runtime->compilerStep > 0 ? lx->runtime->compilerStep : JS_DEFAULT_COMPILER_STEP;
  if (lx->stepTokens > 0) step = lx->stepTokens;
  int32_t state = LEX_OK;
  for (;;) {
    Js_SkipSpaceInLine(&lx->cursor, &lx->remaining, lx->charset);
    if (lx->remaining <= 0) break;
    uint8_t b0 = lx->cursor[0];
    int32_t cls;
    bool escaped = false;
    if (b0 < 128 && b0 != '\\') {
      cls = JS_LEX_CLASSES[b0];
    } else {
      if ((state = Jsc_LexChar(lx)) != LEX_OK) break;
      if (lx->charLength < 1) {
        // No character can be read where a token must start: a damaged text, not a place to stop.
        state = Raise(lx);
        break;
      }
      // An escape does not go through CharsetLength, so charLengthOut would be left over from an
      // earlier character; hence the test for the backslash.
      if (b0 != '\\' && IsByteOrderMark(lx->charLengthOut)) {  // between tokens, as a space
        Advance(lx, lx->charLength);
        if (lx->remaining <= 0) break;
        continue;
      }
      escaped = lx->charLength == 6 && b0 == '\\';
      cls = (lx->charCount == 1 && lx->charBytes[0] < 128) ? JS_LEX_CLASSES[lx->charBytes[0]] : (int32_t)JS_LC_IDENT;
      // An escape stands only for identifier characters: an escaped space or line end starts none.
      if (escaped && (cls != JS_LC_IDENT || !IsWordChar(lx))) cls = 0;
    }
    lx->tokenStart = lx->cursor;
    if (cls == JS_LC_LINE_END) {
      state = LexLineTerminator(lx, 1);
    } else if (b0 >= 128 && lx->charLength > 1 &&
               Js_LineTerminatorLength(lx->cursor, lx->remaining, lx->charset) == lx->charLength) {
      state = LexLineTerminator(lx, lx->charLength);
    } else if (cls == JS_LC_IDENT) {
      state = (b0 < 128 && !escaped) ? Jsc_LexAsciiWord(lx) : LEX_GENERAL_WORD;
      if (state == LEX_GENERAL_WORD) state = Jsc_LexWord(lx);
    } else if (cls == JS_LC_OCTAL || cls == JS_LC_DECIMAL) {
      state = Jsc_LexNumber(lx);
    } else if (cls == JS_LC_PUNCT) {
      state = Jsc_LexPunctuator(lx);
    } else if (cls == JS_LC_DOT) {
      state = (lx->remaining >= 2 && lx->cursor[1] >= '0' && lx->cursor[1] <= '9') ? Jsc_LexNumber(lx) : Jsc_LexPunctuator(lx);
    } else if (cls == JS_LC_QUOTE) {
      state = Jsc_LexString(lx);
    } else {
      state = Raise(lx);
    }
    if (state != LEX_OK) break;
    if (lx->remaining <= 0) break;
    // Tested only between tokens, so that a pause cannot split one. Growth of the queue is what
    // counts, and a line end that overwrites the one before adds nothing.
    if (!whole && queue->records.count - countAtEntry >= step) break;
  }
  if (offset) *offset = (int32_t)(lx->cursor - text);
  if (state == LEX_NO_MEMORY || (lx->context->flags & JS_CTX_ERROR)) return -6;
  if (state != LEX_OK || StateWord(lx) == JS_STATE_EXCEPTION) return -1;
  return lx->remaining > 0 ? -2 : 0;
}

namespace {
// Runs one step over the string. The characters are locked anew for each call and may have moved,
// so only the offset carries over; Jsc_LexScan sets its pointers again from it.
int32_t FeedFromString(void* user) {
  JsStringFeed* feed = (JsStringFeed*)user;
  const uint8_t* chars = Js_LockStringChars(feed->text);
  const int32_t r = Jsc_LexScan(&feed->lexer, feed->lexer.queue, chars, Js_GetStringLength(feed->text), &feed->offset, 0);
  Js_UnlockStringChars(feed->text);
  return r == -2 ? 1 : r == 0 ? 0 : -1;
}
}  // namespace

int32_t Jsc_LexInitFed(JsStringFeed* feed, JsTokenQueue* queue, JsContext* context, JsString text, int32_t firstLine,
                       int32_t charset) {
  if (!Jsc_LexInit(&feed->lexer, queue, context, firstLine, charset)) return 0;
  // The feed is installed after Jsc_LexInit, which clears these fields. The queue keeps a pointer
  // to the feed and no reference to the text is taken here, so the caller must keep both alive
  // while tokens are still being fetched.
  feed->lexer.stepTokens = JS_LEX_FEED_TOKENS;
  feed->text = text;
  feed->offset = 0;
  queue->feed = FeedFromString;
  queue->feedUser = feed;
  return 1;
}

int32_t Jsc_Tokenize(JsContext* context, JsTokenQueue* queue, const uint8_t* text, int32_t length, int32_t firstLine,
                     int32_t charset) {
  JsLexer lexer;
  if (!Jsc_LexInit(&lexer, queue, context, firstLine, charset)) return 0;
  // All tokens are queued before the return and no feed is set, so the lexer can live on the
  // stack.
  int32_t r = Jsc_LexScan(&lexer, queue, text, length, nullptr, 1);
  if (r != 0) {
    // On failure the tokens read so far are released and the queue is closed, leaving the caller
    // nothing to free.
    Jsc_FreeTokens(queue);
    return 0;
  }
  return 1;
}
