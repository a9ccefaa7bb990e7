// The script lexer: turns source bytes in one of the program's charsets into a queue of tokens for
// the compilers. Identifiers and strings keep the bytes of the source charset; literals become values
// as they are lexed (numbers, strings, true/false/null, regular-expression objects), so a literal
// token can be copied unchanged into compiled code as a push instruction.
//
// The text passed to the scanner must not move while it runs (pin a movable block around the call).
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"
#include "foundation/containers/rec_array.h"
#include "script/js_value.h"

struct JsContext;
struct JsRuntime;

// A token has the instruction's shape: a kind (numbered as the instruction set) and three words.
typedef JsValue JsToken;

// The source of a queue that is filled while it is read: it queues the text's next tokens. 1 it
// queued some (more text may remain), 0 the text is done, -1 the lexer failed (its error raised).
typedef int32_t (*JsTokenFeed)(void* user);

// Tokens as a queue. The queue owns the values (strings, atoms, objects) of the tokens from the head
// to the end; a consumer that advances the head takes over the values of the tokens it passed. A
// queue with a feed holds only the tokens its readers have not passed yet and the next few: pages
// the head has left are freed, and a reader that finds too few tokens asks the feed for more.
struct JsTokenQueue {
  RecVector records;     // JsToken records
  int32_t head;          // first token not yet consumed (the count consumed); -1: the queue could not be set up
  JsContext* context;    // where errors are raised
  JsTokenFeed feed;      // null once the text is done, or when every token was queued at once
  void* feedUser;
};

// Scanning state of one scan, kept by the caller between the steps of a long text.
enum : int32_t {
  JS_LEX_NESTING = 64,
  JS_LEX_OPEN_PAREN = 1,   // "(" or "["
  JS_LEX_OPEN_BLOCK = 2,   // a block or a function declaration's body
  JS_LEX_OPEN_VALUE = 3,   // an object literal or a function expression's body
};

struct JsLexer {
  JsTokenQueue* queue;
  const uint8_t* cursor;
  int32_t remaining;
  int32_t charLength;          // source bytes of the current character
  uint8_t charBytes[16];       // its bytes after escape decoding
  int32_t charCount;
  int32_t line;
  int32_t quote;
  int32_t charset;
  int32_t asciiTransparent;    // a byte below 128 at a character boundary is one ASCII character
  uint32_t leadClass, trailClass;
  CsCharLengthFn charLengthFn; // 0: one byte per character unless the two-byte shortcut applies
  uint32_t charLengthOut;
  JsRuntime* runtime;
  JsContext* context;
  const uint8_t* base;         // the whole text
  int32_t length;
  const uint8_t* tokenStart;
  const uint8_t* scanStart;    // where the current scan call began
  int32_t stepTokens;          // tokens a scan without the whole flag queues before it stops; 0: the runtime's compiler step
  intptr_t lastKind;           // kind of the last queued token that is not a line terminator, -1 none
  // What the open brackets are, innermost last, so that a "/" after "}" is read as the grammar reads
  // it: a regular expression after a block, a division after an object literal or a function
  // expression's body. Deeper nesting than the stack holds reads every "}" as a block's.
  // Level 0 is the text's own, level n inside the n-th open bracket.
  int32_t depth;
  uint8_t open[JS_LEX_NESTING + 1];          // JS_LEX_OPEN_* of the bracket that opened each level
  uint8_t questions[JS_LEX_NESTING + 1];     // "?" at that level still waiting for their ":"
  uint8_t functionValue[JS_LEX_NESTING + 1]; // a function expression at that level awaits its body
  uint8_t closedValue;                   // the last "}" closed an object literal or a function expression
};

// Row of the token attribute table.
struct JsTokenAttrs {
  int32_t precedence;
  int32_t associativity;  // 1 left, -1 right
  uint32_t flags;
};

enum : uint32_t {
  JS_TA_STATEMENT = 1,
  JS_TA_OPERAND = 2,
  JS_TA_BINARY = 8,
  JS_TA_PREFIX = 16,
  JS_TA_POSTFIX = 32,
  JS_TA_COMMENT = 64,
  JS_TA_OPEN = 128,
  JS_TA_CLOSE = 256,
  JS_TA_CALL = 512,
  JS_TA_INDEX = 1024,
  JS_TA_ASSIGN = 2048,
  JS_TA_INCDEC = 4096,
  JS_TA_CONSTANT = 8192,
  JS_TA_OBJECT_LITERAL = 16384,
};

enum : int32_t {
  JS_LEX_KEYWORD_FIRST = 21,
  JS_LEX_KEYWORD_COUNT = 29,
  JS_LEX_PUNCT_FIRST = 50,
  JS_LEX_PUNCT_COUNT = 51,
  JS_TOKEN_ATTR_ROWS = 115,
  JS_LEX_WORD_BUFFER = 30,
};

// Lexer classes of the ASCII bytes.
enum : uint8_t {
  JS_LC_SPACE = 1,
  JS_LC_LINE_END = 2,
  JS_LC_IDENT = 4,
  JS_LC_OCTAL = 8,
  JS_LC_DECIMAL = 16,
  JS_LC_PUNCT = 32,
  JS_LC_DOT = 64,
  JS_LC_QUOTE = 128,
};

extern const uint8_t JS_LEX_CLASSES[128];
extern const int8_t JS_KEYWORD_HASH[128];
// First and last punctuator index (kind - 50) beginning with each byte; {1, 0} for none.
extern const uint8_t JS_PUNCT_RANGES[128][2];
extern const char* const JS_KEYWORD_NAMES[JS_LEX_KEYWORD_COUNT];
extern const char* const JS_PUNCT_TEXTS[JS_LEX_PUNCT_COUNT];
extern const JsTokenAttrs JS_TOKEN_ATTRS[JS_TOKEN_ATTR_ROWS];

inline uint32_t Jsc_TokenFlags(intptr_t kind) {
  return kind >= 0 && kind < JS_TOKEN_ATTR_ROWS ? JS_TOKEN_ATTRS[kind].flags : 0;
}

// Keyword index (kind - 21) of a text, or -1.
int32_t Jsc_KeywordIndex(const uint8_t* bytes, int32_t length);

// Sets up the queue and the lexer and queues a first line terminator {20, first line, 0}. 1, or 0
// with the context in its error state (a queue that could not be set up has head -1).
int32_t Jsc_LexInit(JsLexer* lexer, JsTokenQueue* queue, JsContext* context, int32_t firstLine, int32_t charset);
// Scans text + *offset (0 when offset is null) to the end; without the whole flag it stops once the
// runtime's compiler step of tokens has been queued. *offset receives the offset where the scan
// stopped. 0 all text consumed, -2 text remains, -1 a lexical error was raised, -6 out of memory.
int32_t Jsc_LexScan(JsLexer* lexer, JsTokenQueue* queue, const uint8_t* text, int32_t length, int32_t* offset,
                    int32_t whole);
// Jsc_LexInit and one whole scan: 1, or 0 with the tokens freed.
int32_t Jsc_Tokenize(JsContext* context, JsTokenQueue* queue, const uint8_t* text, int32_t length,
                     int32_t firstLine, int32_t charset);
void Jsc_FreeTokens(JsTokenQueue* queue);
void Jsc_ReleaseToken(const JsToken* token);

// Tokens a feed's scan queues at a time: one page of the queue (tokens are word-sized records whose
// size is a power of two, the queue's stride).
constexpr int32_t JS_LEX_FEED_TOKENS = REC_PAGE_SIZE / static_cast<int32_t>(sizeof(JsToken));
static_assert((sizeof(JsToken) & (sizeof(JsToken) - 1)) == 0);

// A queue fed from a string's text: each scan queues the next page of tokens from where the last one
// stopped, the text pinned only for the scan (so it may move between scans). The record must not
// move while the queue is read; it holds no reference to the text.
struct JsStringFeed {
  JsLexer lexer;
  JsString text;
  int32_t offset;  // where the next scan starts
};
// Jsc_LexInit, with the queue then fed from the text: 1, or 0 as Jsc_LexInit.
int32_t Jsc_LexInitFed(JsStringFeed* feed, JsTokenQueue* queue, JsContext* context, JsString text, int32_t firstLine,
                       int32_t charset);

// Queue access for consumers.
int32_t Jsc_TokenCount(const JsTokenQueue* queue);            // tokens from the head to the end
// Asks the feed until at least n tokens lie from the head on: 1 when they do, 0 when the text (or
// the lexer, on an error) ended first.
int32_t Jsc_FillTokens(JsTokenQueue* queue, int32_t n);
void Jsc_PeekToken(JsTokenQueue* queue, int32_t ahead, JsToken* out);
// Moves the head past one token, whose values the caller now owns; 0 when the queue is empty.
int32_t Jsc_TakeToken(JsTokenQueue* queue, JsToken* out);
