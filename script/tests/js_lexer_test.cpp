// The lexer: token shapes of literals, words and punctuators, the divide-or-literal rule, comments and
// line terminators, string escapes in several charsets, the step budget and the queue's ownership.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/text/atom.h"
#include "script/js_charset.h"
#include "script/js_lexer.h"
#include "script/js_opcode.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"
#include "script/tests/stand_in.h"

namespace {

std::string TokenText(const JsToken& t) {
  char buffer[64];
  switch (t.tag) {
    case JSOP_INT:
      snprintf(buffer, sizeof buffer, "%d", (int)t.w1);
      return buffer;
    case JSOP_DOUBLE:
      snprintf(buffer, sizeof buffer, "%g", Js_ValueDouble(&t));
      return buffer;
    case JSOP_NULL:
      return "null";
    case JSOP_BOOLEAN:
      return t.w1 ? "true" : "false";
    case JSOP_STRING: {
      JsString s = (JsString)t.w1;
      return "'" + std::string((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s)) + "'";
    }
    case JSOP_ID:
      return "id:" + std::string(Atom_Text((Atom)t.w2), (size_t)Atom_Header((Atom)t.w2)->length);
    case JSOP_LINE_TERMINATOR:
      snprintf(buffer, sizeof buffer, "LT%d", (int)t.w1);
      return buffer;
    default:
      break;
  }
  if (t.tag >= JS_LEX_KEYWORD_FIRST && t.tag < JS_LEX_KEYWORD_FIRST + JS_LEX_KEYWORD_COUNT)
    return JS_KEYWORD_NAMES[t.tag - JS_LEX_KEYWORD_FIRST];
  if (t.tag >= JS_LEX_PUNCT_FIRST && t.tag < JS_LEX_PUNCT_FIRST + JS_LEX_PUNCT_COUNT)
    return JS_PUNCT_TEXTS[t.tag - JS_LEX_PUNCT_FIRST];
  snprintf(buffer, sizeof buffer, "kind%d", (int)t.tag);
  return buffer;
}

// The queue from its head as text, tokens separated by spaces.
std::string Dump(JsTokenQueue* q) {
  std::string out;
  for (int32_t i = 0; i < Jsc_TokenCount(q); i++) {
    JsToken t;
    Jsc_PeekToken(q, i, &t);
    if (!out.empty()) out += ' ';
    out += TokenText(t);
  }
  return out;
}

struct Lexed {
  int32_t ok;
  std::string tokens;
  std::string error;  // the pending exception's kind name, "" when none
};

Lexed Lex(TestEngine& e, const std::string& text, int32_t charset = JS_CHARSET_UTF_8) {
  JsTokenQueue q;
  Lexed r;
  r.ok = Jsc_Tokenize(e.context, &q, (const uint8_t*)text.data(), (int32_t)text.size(), 1, charset);
  if (r.ok) {
    r.tokens = Dump(&q);
    Jsc_FreeTokens(&q);
  }
  if (e.context->state == JS_STATE_EXCEPTION) {
    int32_t line = 0;
    e.ThrownMessage(&line);
    r.error = "SyntaxError";
    e.ClearThrown();
  } else if (e.context->state == JS_STATE_ERROR) {
    r.error = "error state";
    e.ClearThrown();
  }
  return r;
}

class LexerTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { Js_SetDebugCollectEveryAlloc(GetParam()); }
  void TearDown() override { Js_SetDebugCollectEveryAlloc(0); }
};
INSTANTIATE_TEST_SUITE_P(CollectEveryAlloc, LexerTest, ::testing::Values(0, 1));

TEST(LexerTables, KeywordsPunctuatorsAndClasses) {
  for (int32_t k = 0; k < JS_LEX_KEYWORD_COUNT; k++) {
    const char* w = JS_KEYWORD_NAMES[k];
    EXPECT_EQ(Jsc_KeywordIndex((const uint8_t*)w, (int32_t)strlen(w)), k) << w;
  }
  EXPECT_EQ(Jsc_KeywordIndex((const uint8_t*)"iff", 3), -1);
  EXPECT_EQ(Jsc_KeywordIndex((const uint8_t*)"While", 5), -1);
  // Punctuators are in byte order, so a range tried from its end finds the longest match first.
  for (int32_t k = 1; k < JS_LEX_PUNCT_COUNT; k++)
    EXPECT_LT(strcmp(JS_PUNCT_TEXTS[k - 1], JS_PUNCT_TEXTS[k]), 0) << JS_PUNCT_TEXTS[k];
  EXPECT_EQ(JS_PUNCT_RANGES[(uint8_t)'>'][0], (int)JSOP_GT - (int)JS_LEX_PUNCT_FIRST);
  EXPECT_EQ(JS_PUNCT_RANGES[(uint8_t)'>'][1], (int)JSOP_URSH_ASSIGN - (int)JS_LEX_PUNCT_FIRST);
  EXPECT_GT(JS_PUNCT_RANGES[(uint8_t)'#'][0], JS_PUNCT_RANGES[(uint8_t)'#'][1]);
  EXPECT_EQ(JS_LEX_CLASSES[(uint8_t)'#'], 0);
  EXPECT_EQ(JS_LEX_CLASSES[(uint8_t)'\\'], 0);
  EXPECT_EQ(JS_LEX_CLASSES[127], 0);
  EXPECT_EQ(JS_LEX_CLASSES[(uint8_t)'7'], JS_LC_OCTAL);
  EXPECT_EQ(JS_LEX_CLASSES[(uint8_t)'8'], JS_LC_DECIMAL);
  EXPECT_EQ(JS_LEX_CLASSES[(uint8_t)'\v'], JS_LC_SPACE);
  EXPECT_NE(Jsc_TokenFlags(JSOP_BLOCK_COMMENT) & JS_TA_COMMENT, 0u);
}

TEST_P(LexerTest, TokenShapes) {
  TestEngine e;
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"a/b/c", "LT1 id:a / id:b / id:c"},
      {"(a)/2; x[1]/y", "LT1 ( id:a ) / 2 ; id:x [ 1 ] / id:y"},
      {"a++ / 2", "LT1 id:a ++ / 2"},
      {"--b /= 3", "LT1 -- id:b /= 3"},
      {"0x1F+0X10", "LT1 31 + 16"},
      {"010 08 0777 0", "LT1 8 8 511 0"},
      {"0.5 .25 1e3 1.5e-1 3.x", "LT1 0.5 0.25 1000 0.15 3 id:x"},
      {"12abc", "LT1 12 id:abc"},
      {"\\u0069f (x)", "LT1 if ( id:x )"},
      {"undefined true false null", "LT1 id:undefined true false null"},
      {"a\\u0062c", "LT1 id:abc"},
      {"a\n\n\r\n  \nb", "LT1 id:a LT6 id:b"},
      {"a <!-- comment\nb", "LT1 id:a LT2 id:b"},
      {"x-->y", "LT1 id:x -- > id:y"},
      {"a /* one\ntwo\n */ b", "LT1 id:a id:b"},
      {"a // rest\nb", "LT1 id:a LT2 id:b"},
      {"x /* open", "LT1 id:x"},
      {"a>>>=b>>c!==d", "LT1 id:a >>>= id:b >> id:c !== id:d"},
      {"if (a) while", "LT1 if ( id:a ) while"},
      {"'it''s' \"a'b\"", "LT1 'it' 's' 'a'b'"},
      {"'\\x41\\101\\400\\u0041\\q\\8'", "LT1 'AA 0Aq8'"},
      {"'a\\\nb\\\r\nc'", "LT1 'abc'"},
      {"'\\n\\t\\\\\\''", "LT1 '\n\t\\''"},
      {"", "LT1"},
  };
  for (const Case& c : cases) {
    Lexed r = Lex(e, c.text);
    EXPECT_EQ(r.ok, 1) << c.text;
    EXPECT_EQ(r.tokens, c.tokens) << c.text;
    EXPECT_EQ(r.error, "") << c.text;
  }
}

TEST_P(LexerTest, LexicalErrors) {
  TestEngine e;
  const char* cases[] = {
      "a # b",          // a byte of class 0
      "a \x01 b",       // a control byte where a token starts
      "\\u00",          // escape too short
      "\\u00zz",        // not hexadecimal
      "\\u002B",        // an escape that is no identifier character
      "'abc\ndef'",     // line break inside a string
      "'abc\\",         // backslash at the very end
      "foo(); 'abc",    // string still open at the end of the text
      "a @",
      "\xff\xfe",       // no character can be read where a token starts
      "a = /[/",        // a malformed pattern literal
      "0xg",            // a hexadecimal literal without digits
      "'\\x4'",         // hexadecimal escapes too short
      "'\\u12'",
      "a = /x\ny/",      // line breaks inside a pattern literal
      "a = /x\xE2\x80\xA8y/",
      "'a\xE2\x80\xA9\x62'", // a paragraph separator inside a string
  };
  for (const char* text : cases) {
    Lexed r = Lex(e, text);
    EXPECT_EQ(r.ok, 0) << text;
    EXPECT_EQ(r.error, "SyntaxError") << text;
  }
}

TEST_P(LexerTest, BraceOffsetsAndLineTerminatorOffsets) {
  TestEngine e;
  const std::string text = "f{ x }\n\ny";
  JsTokenQueue q;
  ASSERT_EQ(Jsc_Tokenize(e.context, &q, (const uint8_t*)text.data(), (int32_t)text.size(), 7, JS_CHARSET_UTF_8), 1);
  ASSERT_EQ(Dump(&q), "LT7 id:f { id:x } LT9 id:y");
  JsToken t;
  Jsc_PeekToken(&q, 2, &t);
  EXPECT_EQ(t.w3, 2);  // the character after "{"
  Jsc_PeekToken(&q, 4, &t);
  EXPECT_EQ(t.w3, 5);  // the "}" itself
  Jsc_PeekToken(&q, 5, &t);
  EXPECT_EQ(t.w2, 8);  // just past the last terminator of the run
  Jsc_FreeTokens(&q);
}

TEST_P(LexerTest, CharsetsKeepTheirBytes) {
  TestEngine e;
  struct Case {
    int32_t charset;
    std::string text;
    std::string tokens;
  } cases[] = {
      // UTF-8: e acute in an identifier and a string; an escape of it becomes its UTF-8 bytes.
      {JS_CHARSET_UTF_8, "caf\xc3\xa9 = '\xc3\xa9t\xc3\xa9'", "LT1 id:caf\xc3\xa9 = '\xc3\xa9t\xc3\xa9'"},
      {JS_CHARSET_UTF_8, "'\\u00e9'", "LT1 '\xc3\xa9'"},
      {JS_CHARSET_UTF_8, "a\xe3\x80\x80" "b", "LT1 id:a id:b"},  // ideographic space separates words
      // Shift_JIS: a kanji word whose trail byte is "\\" stays one identifier.
      {JS_CHARSET_SHIFT_JIS, "\x95\x5c = '\x95\x5c'", "LT1 id:\x95\x5c = '\x95\x5c'"},
      {JS_CHARSET_SHIFT_JIS, "'\\u3042'", "LT1 '\x82\xa0'"},
      // Codes the charset cannot hold: "?" or, for a space separator, a space.
      {JS_CHARSET_SHIFT_JIS, "'\\u0e01\\u2003'", "LT1 '? '"},
      {JS_CHARSET_EUC_JP, "\xa4\xa2 = '\xa4\xa2'", "LT1 id:\xa4\xa2 = '\xa4\xa2'"},
  };
  for (const Case& c : cases) {
    Lexed r = Lex(e, c.text, c.charset);
    EXPECT_EQ(r.ok, 1) << c.text;
    EXPECT_EQ(r.tokens, c.tokens) << c.text;
  }
}

TEST_P(LexerTest, LongWordsGoThroughAGrowingString) {
  TestEngine e;
  std::string word(30, 'w');
  std::string longer = std::string(31, 'x') + "\xc3\xa9" + std::string(40, 'y');
  Lexed r = Lex(e, word + " " + longer + " " + std::string(200, 'z'));
  EXPECT_EQ(r.tokens, "LT1 id:" + word + " id:" + longer + " id:" + std::string(200, 'z'));
}

TEST_P(LexerTest, StepBudgetSplitsTheScanAndGivesTheSameTokens) {
  TestEngine e;
  std::string text;
  for (int i = 0; i < 25000; i++) text += (i % 100 == 99) ? "a\n" : "a;";
  const int32_t length = (int32_t)text.size();
  JsTokenQueue whole;
  ASSERT_EQ(Jsc_Tokenize(e.context, &whole, (const uint8_t*)text.data(), length, 1, JS_CHARSET_UTF_8), 1);
  const std::string expected = Dump(&whole);
  Jsc_FreeTokens(&whole);
  for (int32_t step : {1, 2000, 0x7fffffff}) {
    e.runtime.compilerStep = step;
    JsLexer lexer;
    JsTokenQueue q;
    ASSERT_EQ(Jsc_LexInit(&lexer, &q, e.context, 1, JS_CHARSET_UTF_8), 1);
    int32_t offset = 0, partial = 0, r;
    std::string got;
    while ((r = Jsc_LexScan(&lexer, &q, (const uint8_t*)text.data(), length, &offset, 0)) == -2) {
      partial++;
      // The consumer takes tokens as they come and releases them itself.
      JsToken t;
      while (Jsc_TokenCount(&q) > 1 && Jsc_TakeToken(&q, &t)) {
        got += (got.empty() ? "" : " ") + TokenText(t);
        Jsc_ReleaseToken(&t);
      }
      ASSERT_LT(partial, 60000);
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(offset, length);
    std::string rest = Dump(&q);
    got += (got.empty() || rest.empty() ? "" : " ") + rest;
    EXPECT_EQ(got, expected) << step;
    // 50,000 tokens in steps of 2,000: the 25th step ends with the text.
    if (step == 2000) {
      EXPECT_EQ(partial, 24);
    }
    Jsc_FreeTokens(&q);
  }
  e.runtime.compilerStep = 2000;
}

TEST_P(LexerTest, ConsumedTokensBelongToTheConsumer) {
  TestEngine e;
  const std::string text = "name 'text' other";
  JsTokenQueue q;
  ASSERT_EQ(Jsc_Tokenize(e.context, &q, (const uint8_t*)text.data(), (int32_t)text.size(), 1, JS_CHARSET_UTF_8), 1);
  JsToken lt, id, str;
  ASSERT_EQ(Jsc_TakeToken(&q, &lt), 1);
  ASSERT_EQ(Jsc_TakeToken(&q, &id), 1);
  ASSERT_EQ(Jsc_TakeToken(&q, &str), 1);
  Jsc_FreeTokens(&q);  // releases only "other"
  EXPECT_EQ(Js_GetStringRefCount((JsString)str.w1), 1);
  Jsc_ReleaseToken(&id);
  Jsc_ReleaseToken(&str);
}

TEST(LexerMemory, AnExhaustedHeapEndsInTheErrorStateWithNothingLeft) {
  TestEngine e;
  const std::string text = "var s = 'a long string literal', n = 12.5; if (s) { f(n) }";
  for (int32_t attempt = 0; attempt < 2; attempt++) {
    if (attempt == 1) StandIn_ExhaustHeap();
    JsTokenQueue q;
    int32_t ok = Jsc_Tokenize(e.context, &q, (const uint8_t*)text.data(), (int32_t)text.size(), 1, JS_CHARSET_UTF_8);
    if (attempt == 1) {
      StandIn_RefillHeap();
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(e.context->state, JS_STATE_ERROR);
      EXPECT_EQ(q.head, -1);
      e.ClearThrown();
    } else {
      ASSERT_EQ(ok, 1);
      Jsc_FreeTokens(&q);
    }
  }
}

}  // namespace
