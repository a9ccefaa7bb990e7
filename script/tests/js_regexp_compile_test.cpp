// The pattern compiler: tree shapes as a compact notation, literal runs and joins, quantifiers with
// their capture ranges and fixed lengths, escapes and classes, syntax errors, flags, the literal
// terminator, deep nesting without stack growth, and RegExp objects made by literals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "script/js_charset.h"
#include "script/js_lexer.h"
#include "script/js_opcode.h"
#include "script/js_regexp.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"
#include "script/tests/stand_in.h"

namespace {

std::string Hex(uint32_t v) {
  char b[16];
  if (v >= 33 && v < 127 && v != '-' && v != ']' && v != '\'') snprintf(b, sizeof b, "%c", (char)v);
  else snprintf(b, sizeof b, "\\%X", v);
  return b;
}

// A node as text: D(...) disjunction, S(...) sequence, C0(...) capture, E end, 'text', R0 back-reference,
// . ^ $ \b \B \d ..., [^ a-z \d] class, (?=...), Q{min,max,greedy,first,count,fixed}(...).
std::string Notation(Tree* tree, ArenaHandle root) {
  // Iterative walk in order: entering prints the head, leaving prints ")".
  std::string out;
  ArenaHandle node = root;
  for (;;) {
    RxNode n = Rx_GetNode(tree, node);
    std::string head;
    bool opens = Tree_GetNode(tree, node)->firstChild != 0;
    switch (n.kind) {
      case RX_PROGRAM: head = "P"; break;
      case RX_DISJUNCTION: head = "D"; break;
      case RX_SEQUENCE: head = "S"; break;
      case RX_CAPTURE: head = "C" + std::to_string(n.w[0]); break;
      case RX_END: head = "E"; break;
      case RX_TEXT: {
        const uint8_t* b = (const uint8_t*)n.data->block;
        head = "'";
        for (int32_t i = 0; i < n.w[0]; i++) head += b[i] >= 32 && b[i] < 127 ? std::string(1, (char)b[i]) : Hex(b[i]);
        head += "'";
        break;
      }
      case RX_BACKREF: head = "R" + std::to_string(n.w[0]); break;
      case RX_ANY: head = "."; break;
      case RX_LINE_START: head = "^"; break;
      case RX_LINE_END: head = "$"; break;
      case RX_CLASS: {
        head = n.w[1] ? "[^" : "[";
        const uint32_t* pairs = (const uint32_t*)n.data->block;
        for (int32_t i = 0; i < n.w[0] / 8; i++) {
          head += (i ? " " : "") + Hex(pairs[2 * i]);
          if (pairs[2 * i + 1] != pairs[2 * i]) head += "-" + Hex(pairs[2 * i + 1]);
        }
        if (n.w[2] || n.w[3]) head += " f" + std::to_string(n.w[2]) + "/" + std::to_string(n.w[3]);
        head += "]";
        break;
      }
      case RX_LOOKAHEAD: head = std::string("?") + (char)n.w[0]; break;
      case RX_QUANTIFIER: {
        char b[96];
        snprintf(b, sizeof b, "Q{%d,%s,%s,%d,%d,%d}", n.w[0], n.w[1] == RX_NO_LIMIT ? "inf" : std::to_string(n.w[1]).c_str(),
                 n.w[2] ? "g" : "l", n.w[3], n.w[4], n.w[5]);
        head = b;
        break;
      }
      default:
        head = "\\" + std::string(1, "bBdDsSwW"[n.kind - RX_WORD_BOUNDARY]);
        break;
    }
    out += head;
    if (opens) {
      out += "(";
      node = Tree_GetNode(tree, node)->firstChild;
      continue;
    }
    for (;;) {
      if (node == root) return out;
      ArenaHandle next = Tree_GetNode(tree, node)->nextSibling;
      if (next) {
        out += " ";
        node = next;
        break;
      }
      node = Tree_GetNode(tree, node)->parent;
      out += ")";
    }
  }
}

class RegExpCompileTest : public ::testing::Test {
 protected:
  TestEngine e;
  Tree* tree() { return Rx_RuntimeTree(&e.runtime); }
  // The tree of a constructor pattern, or "syntax" / "memory".
  std::string Compile(const std::string& pattern, int32_t charset = JS_CHARSET_UTF_8) {
    int32_t error = -1;
    ArenaHandle program = Rx_Compile(tree(), (const uint8_t*)pattern.data(), (int32_t)pattern.size(), charset, -1,
                                     nullptr, nullptr, &error);
    if (!program) return error == RX_SYNTAX ? "syntax" : "memory";
    std::string text = Notation(tree(), program);
    Rx_Release(tree(), program);
    return text;
  }
};

TEST_F(RegExpCompileTest, TreeShapes) {
  struct Case {
    const char* pattern;
    const char* tree;
  } cases[] = {
      {"", "P(E)"},
      {"abc", "P('abc')"},
      {"abc*", "P(S('ab' S(Q{0,inf,g,0,0,1}('c' E) E)))"},
      {"a|b|c", "P(D('a' D('b' 'c')))"},
      {"(a)(?:b)c", "P(S(C0('a') S('bc' E)))"},
      {"a{2,}?", "P(Q{2,inf,l,0,0,1}('a' E))"},
      {"x{3}y{1,4}", "P(S(Q{3,3,g,0,0,1}('x' E) S(Q{1,4,g,0,0,1}('y' E) E)))"},
      {"(a(b))+", "P(Q{1,inf,g,0,2,-1}(C0(S('a' S(C1('b') E))) E))"},
      {"(?:ab\\d)*", "P(Q{0,inf,g,0,0,3}(S('ab' S(\\d E)) E))"},
      {"(?:a.)*", "P(Q{0,inf,g,0,0,-1}(S('a' S(. E)) E))"},
      {"(?=a)(?!b)", "P(S(?=('a') S(?!('b') E)))"},
      {"^\\bx\\B$", "P(S(^ S(\\b S('x' S(\\B S($ E))))))"},
      {"(a)\\1\\2", "P(S(C0('a') S(R0 S('\\2' E))))"},
      {"\\8\\101\\0", "P('8A\\0')"},
      {"\\cJ\\cx\\c1\\x41\\x4\\u0042", "P('\\A\\18c1Ax4B')"},
      {"\\n\\t\\/\\.", "P('\\A\\9/.')"},
      {"[a-]", "P([a \\2D])"},
      {"[]a]", "P([\\5D a])"},
      {"[^\\d-z]", "P([^\\2D z f1/0])"},
      {"[\\b\\W0-9]", "P([\\8 0-9 f0/4])"},
      {"[/]", "P([/])"},
      {"\\u00e9|\xc3\xa9", "P(D('\\C3\\A9' '\\C3\\A9'))"},
      {"[\xc3\xa0-\xc3\xbf]", "P([\\C3A0-\\C3BF])"},
      {"a{", "syntax"},
      {"a{2", "syntax"},
      {"a{x}", "syntax"},
      {"*a", "syntax"},
      {"a|*", "syntax"},
      {"(a", "syntax"},
      {"a)", "syntax"},
      {"(?<a)", "syntax"},
      {"[z-a]", "syntax"},
      {"[a-\\d]", "syntax"},
      {"[abc", "syntax"},
      {"abc\\", "syntax"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.pattern), c.tree) << c.pattern;
}

TEST_F(RegExpCompileTest, LiteralTerminatorAndFlags) {
  struct Case {
    const char* text;
    int32_t patternLength;  // bytes before the closing "/", -1 for a syntax error
  } cases[] = {{"a[/]b/g", 5}, {"a\\/b/", 4}, {"ab", -1}, {"(a/)", -1}, {"/", 0}};
  for (const Case& c : cases) {
    const uint8_t* text = (const uint8_t*)c.text;
    const uint8_t* end = nullptr;
    int32_t rest = 0, error = 0;
    ArenaHandle program = Rx_Compile(tree(), text, (int32_t)strlen(c.text), JS_CHARSET_UTF_8, '/', &end, &rest, &error);
    if (c.patternLength < 0) {
      EXPECT_EQ(program, 0u) << c.text;
      EXPECT_EQ(error, RX_SYNTAX) << c.text;
      continue;
    }
    ASSERT_NE(program, 0u) << c.text;
    EXPECT_EQ(end - text, c.patternLength + 1) << c.text;
    EXPECT_EQ(rest, (int32_t)strlen(c.text) - c.patternLength - 1) << c.text;
    Rx_Release(tree(), program);
  }
  struct FlagCase {
    const char* text;
    int32_t flags, used;
  } flags[] = {{"gim", 7, 3}, {"mig", 7, 3}, {"gg", 4, 1}, {"gimg", 7, 3}, {"x", 0, 0}, {"i;", 2, 1}};
  for (const FlagCase& f : flags) {
    const uint8_t* cursor = nullptr;
    int32_t left = 0;
    EXPECT_EQ(Rx_ParseFlags((const uint8_t*)f.text, (int32_t)strlen(f.text), &cursor, &left), f.flags) << f.text;
    EXPECT_EQ(cursor - (const uint8_t*)f.text, f.used) << f.text;
  }
}

TEST_F(RegExpCompileTest, DeepNestingCompilesWithoutRecursion) {
  // 20,000 levels: with the test heap moving every block at each allocation and the tree store
  // scanning its pages when its hint page fills, 100,000 levels take over a minute under the sanitizers.
  const int32_t depth = 20000;
  std::string pattern = std::string(depth, '(') + "a" + std::string(depth, ')');
  int32_t error = 0;
  ArenaHandle program = Rx_Compile(tree(), (const uint8_t*)pattern.data(), (int32_t)pattern.size(), JS_CHARSET_UTF_8,
                                   -1, nullptr, nullptr, &error);
  ASSERT_NE(program, 0u);
  EXPECT_EQ(Rx_CaptureCount(tree(), program), depth);
  Rx_Release(tree(), program);
  pattern = std::string(depth, '(') + "[";
  EXPECT_EQ(Compile(pattern), "syntax");
}

TEST_F(RegExpCompileTest, ReferencesAndOutOfMemory) {
  int32_t error = 0;
  ArenaHandle program = Rx_Compile(tree(), (const uint8_t*)"(a)|b", 5, JS_CHARSET_UTF_8, -1, nullptr, nullptr, &error);
  ASSERT_NE(program, 0u);
  Rx_Retain(tree(), program);
  Rx_Release(tree(), program);
  EXPECT_EQ(Rx_CaptureCount(tree(), program), 1);
  Rx_Release(tree(), program);
  StandIn_ExhaustHeap();
  EXPECT_EQ(Compile("(a|b)[cd]e*"), "memory");
  StandIn_RefillHeap();
}

TEST_F(RegExpCompileTest, LiteralsBecomeRegExpObjects) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"x = /=/", "id = /=/"},
      {"(/a[/]b\\//gi)", "( /a[/]b\\//gi )"},
      {"while (/b/m.test(c))", "while ( /b/m . id ( id ) )"},
      {"if (a) /b/m", "if ( id ) / id / id"},  // after ")" a slash divides
      {"} /x/", "} /x/"},
      {"a = b / c / d", "id = id / id / id"},
      {"return /a/g", "return /a/g"},
  };
  for (const Case& c : cases) {
    JsTokenQueue q;
    ASSERT_EQ(Jsc_Tokenize(e.context, &q, (const uint8_t*)c.text, (int32_t)strlen(c.text), 1, JS_CHARSET_UTF_8), 1)
        << c.text;
    std::string out;
    for (int32_t i = 1; i < Jsc_TokenCount(&q); i++) {
      JsToken t;
      Jsc_PeekToken(&q, i, &t);
      if (!out.empty()) out += ' ';
      if (t.tag == JSOP_OBJECT) {
        ASSERT_TRUE(Jsb_IsRegExp(&e.runtime, (JsObjectHandle)t.w2));
        JsObjectHandle o = (JsObjectHandle)t.w2;
        out += "/" + e.Get(o, "source").substr(2) + "/";
        if (e.Get(o, "global") == "true") out += "g";
        if (e.Get(o, "ignoreCase") == "true") out += "i";
        if (e.Get(o, "multiline") == "true") out += "m";
        EXPECT_EQ(e.Get(o, "lastIndex"), "i0");
      } else if (t.tag == JSOP_ID) {
        out += "id";
      } else if (t.tag >= JS_LEX_PUNCT_FIRST && t.tag < JS_LEX_PUNCT_FIRST + JS_LEX_PUNCT_COUNT) {
        out += JS_PUNCT_TEXTS[t.tag - JS_LEX_PUNCT_FIRST];
      } else if (t.tag >= JS_LEX_KEYWORD_FIRST && t.tag < JS_LEX_PUNCT_FIRST) {
        out += JS_KEYWORD_NAMES[t.tag - JS_LEX_KEYWORD_FIRST];
      }
    }
    EXPECT_EQ(out, c.tokens) << c.text;
    Jsc_FreeTokens(&q);
  }
  // A malformed literal is a lexical error; the tokens before it are freed with the queue.
  JsTokenQueue q;
  EXPECT_EQ(Jsc_Tokenize(e.context, &q, (const uint8_t*)"x = 'a'; y = /(/", 16, 1, JS_CHARSET_UTF_8), 0);
  EXPECT_EQ(e.context->state, JS_STATE_EXCEPTION);
  e.ClearThrown();
}

}  // namespace
