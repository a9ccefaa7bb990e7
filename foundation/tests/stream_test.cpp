/*
 * Checks the Str_Put writers, the seeded random generator and the parser pump. Writers go through
 * Written, which compares the measured length with the bytes really written. The pump tests join a
 * small line parser to a recording sink: LineFeed cuts a token out of the input window, the pump
 * passes it to LineDeliver, and the status each of them returns decides whether the pump goes on,
 * pauses, stops or fails. The generator keeps one shared state, so tests that depend on its values
 * seed it first.
 */
#include "foundation/text/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/port/port_ticks.h"
#include "foundation/tests/container_test_support.h"

namespace {

// Runs a writer once to measure and once to write, and checks that both agree.
template <typename Writer>
std::string Written(Writer write) {
  int32_t n = write(nullptr);
  // The four extra '#' bytes show a writer that runs past its own count. The writer is called
  // twice, so it must give the same output both times.
  std::string out(static_cast<size_t>(n) + 4, '#');
  int32_t m = write(out.data());
  EXPECT_EQ(m, n);
  EXPECT_EQ(out.substr(static_cast<size_t>(n)), "####");  // nothing written past the count
  out.resize(static_cast<size_t>(m));
  return out;
}

TEST(StrPut, Numbers) {
  // The lowest int32_t is written as a subtraction because 2147483648 doesn't fit in an int. Its
  // magnitude doesn't fit either, so a writer can't simply negate the value as a signed int.
  EXPECT_EQ(Written([](char* d) { return Str_PutIntRadix(d, -2147483647 - 1, 16, 0); }), "-80000000");
  EXPECT_EQ(Written([](char* d) { return Str_PutIntRadix(d, -2147483647 - 1, 10, 0); }), "-2147483648");
  EXPECT_EQ(Written([](char* d) { return Str_PutIntRadix(d, 35, 36, 1); }), "Z");
  EXPECT_EQ(Written([](char* d) { return Str_PutIntRadix(d, 35, 36, 0); }), "z");
  // A radix outside 2 to 36 writes nothing and counts 0, as this line and the next check at both
  // ends.
  EXPECT_EQ(Written([](char* d) { return Str_PutIntRadix(d, 5, 1, 0); }), "");
  EXPECT_EQ(Written([](char* d) { return Str_PutIntRadix(d, 5, 37, 0); }), "");
  EXPECT_EQ(Written([](char* d) { return Str_PutUintRadix(d, 0xFFFFFFFFu, 2, 0); }), std::string(32, '1'));
  EXPECT_EQ(Written([](char* d) { return Str_PutInt(d, 0); }), "0");
  EXPECT_EQ(Written([](char* d) { return Str_PutUint(d, 4294967295u); }), "4294967295");

  struct Padded {
    uint32_t value;
    int32_t radix;
    // The fill 0x01 adds no padding: 5 at width 3 stays "5".
    uint8_t fill;
    // A positive width pads on the left and a negative one on the right, so 5 with '0' gives "005"
    // or "500". Longer numbers aren't cut: 12345 at width 3 keeps its five digits. A bad radix
    // yields no digits but is still padded, as "***" shows.
    int32_t width;
    const char* out;
  } padded[] = {
      {5, 10, '0', 3, "005"}, {5, 10, '0', -3, "500"}, {5, 10, 0x01, 3, "5"},
      {12345, 10, '0', 3, "12345"}, {255, 16, ' ', 4, "  ff"}, {7, 1, '*', 3, "***"},
      {7, 10, '0', 0, "7"},
  };
  for (const Padded& p : padded) {
    EXPECT_EQ(Written([&](char* d) { return Str_PutUintPadded(d, p.value, p.radix, p.fill, p.width, 0); }),
              p.out)
        << p.value << " width " << p.width;
  }
}

TEST(StrPut, BytesHexAndCase) {
  EXPECT_EQ(Str_PutHex(nullptr, "abcde", 5, 0), 10);
  EXPECT_EQ(Written([](char* d) { return Str_PutHex(d, "\x01\xAB", 2, 1); }), "01AB");
  EXPECT_EQ(Written([](char* d) { return Str_PutHex(d, "\x01\xAB", 2, 0); }), "01ab");
  // The last argument works the other way round from Str_PutHex: 1 gives lower case here, 0 upper
  // case. The byte 0xE4 is no ASCII letter and passes through unchanged.
  EXPECT_EQ(Written([](char* d) { return Str_PutCaseCopy(d, "aZ-\xE4", 4, 1); }), "az-\xE4");
  EXPECT_EQ(Written([](char* d) { return Str_PutCaseCopy(d, "aZ-\xE4", 4, 0); }), "AZ-\xE4");
  EXPECT_EQ(Written([](char* d) { return Str_PutCStr(d, "text"); }), "text");
  EXPECT_EQ(Written([](char* d) { return Str_PutByte(d, 'q'); }), "q");
}

TEST(StrPut, EscapesAndSpace) {
  struct Case {
    const char* in;
    const char* escapedUpper;
  } escapes[] = {
      {"a b/c", "a%20b%2Fc"},
      {"-_.!~*'()", "-_.!~*'()"},
      {"\xFF\x00z", "%FF%00z"},
      {"", ""},
  };
  for (const Case& c : escapes) {
    // The text that begins with 0xFF holds a zero byte, where std::string(c.in) would end after
    // one byte, so its length of 3 is given by hand.
    int32_t n = c.in[0] == '\xFF' ? 3 : static_cast<int32_t>(std::string(c.in).size());
    EXPECT_EQ(Written([&](char* d) { return Str_PutEscaped(d, c.in, n, 1); }), c.escapedUpper);
  }
  EXPECT_EQ(Written([](char* d) { return Str_PutEscaped(d, "/", 1, 0); }), "%2f");

  // A '%' without two hex digits after it is copied as it stands, and reading goes on at the very
  // next byte. In "%%41" the first '%' is kept and "%41" still becomes 'A'.
  struct Unescape {
    const char* in;
    const char* out;
  } unescapes[] = {
      {"%41%4", "A%4"}, {"%zz", "%zz"}, {"%4z", "%4z"}, {"a%2", "a%2"},
      {"%", "%"},       {"%%41", "%A"}, {"%2f%2F", "//"}, {"plain", "plain"},
  };
  for (const Unescape& u : unescapes) {
    int32_t n = static_cast<int32_t>(std::string(u.in).size());
    EXPECT_EQ(Written([&](char* d) { return Str_PutUnescaped(d, u.in, n); }), u.out) << u.in;
    EXPECT_EQ(Written([&](char* d) { return Str_PutUnescapedAlias(d, u.in, n); }), u.out) << u.in;
  }

  const std::string messy = "  a \t\r\n b  ";
  const int32_t mn = static_cast<int32_t>(messy.size());
  EXPECT_EQ(Written([&](char* d) { return Str_PutCollapsedSpace(d, messy.data(), mn, 1); }), "a b");
  EXPECT_EQ(Written([&](char* d) { return Str_PutCollapsedSpace(d, messy.data(), mn, 0); }), " a b ");
  // Text made only of spaces shrinks to one space even with trimming on; only empty input gives
  // empty output.
  EXPECT_EQ(Written([](char* d) { return Str_PutCollapsedSpace(d, "   ", 3, 1); }), " ");
  EXPECT_EQ(Written([](char* d) { return Str_PutCollapsedSpace(d, "", 0, 1); }), "");
  // DEL and 0x01 count as space here, so the two together become a single one.
  EXPECT_EQ(Written([](char* d) { return Str_PutCollapsedSpace(d, "a\x7F\x01z", 4, 0); }), "a z");
}

// Hex keeps zero bytes and line feeds intact in files read line by line. The loop variable is
// unsigned because a byte such as 0xFF could otherwise turn into a negative index.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Escaping and unescaping agree with Python's urllib over random texts rich in "%" and hex digits
// (quote with the RFC 2396 marks as safe; unquote_to_bytes leaves bad escapes as they stand).
TEST(StrPut, EscapesAgreeWithPython) {
  const std::string path = ::testing::TempDir() + "escape_cases.txt";
  std::vector<std::string> cases;
  // The repeated '%' and the hex digits make both good and broken escapes frequent.
  const char alphabet[] = "%%%4Aaf0Zz-_.!~*'() /\x80\xff\x00";
  Port_SeedRandom(2024);
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 300; i++) {
    std::string c;
    int n = static_cast<int>(Port_RandomBelow(9));
    // Subtracting 1 leaves out the literal's own terminator but keeps the explicit zero byte
    // before it, so texts may contain zero bytes.
    for (int k = 0; k < n; k++) c += alphabet[Port_RandomBelow(sizeof alphabet - 1)];
    cases.push_back(c);
    std::fprintf(f, "%s\n", Hex(c).c_str());
  }
  // The file must be closed before Python starts, or lines still in the buffer would be missing
  // from its input.
  std::fclose(f);
  const std::string script = ::testing::TempDir() + "escape_reference.py";
  FILE* py = std::fopen(script.c_str(), "w");
  ASSERT_NE(py, nullptr);
  // urllib leaves letters, digits and "_.-~" unescaped by itself, so the safe argument adds only
  // the remaining marks. The output has one line per case, in the same order.
  std::fputs(
      "import sys, urllib.parse as u\n"
      "for line in open(sys.argv[1]):\n"
      "    b = bytes.fromhex(line.strip())\n"
      "    print(u.quote_from_bytes(b, safe=\"!*'()\").encode().hex(), u.unquote_to_bytes(b).hex())\n",
      py);
  std::fclose(py);
  const std::string command = "python3 " + script + " " + path;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // Cases have at most 8 bytes. Escaped they take up to 24, or 48 hex digits; unescaped up to 8,
  // or 16 digits. With the space and the line feed that is 66 characters, so fgets never splits a
  // line.
  char line[512];
  size_t i = 0;
  while (std::fgets(line, sizeof line, p) && i < cases.size()) {
    const std::string& c = cases[i++];
    const int32_t n = static_cast<int32_t>(c.size());
    std::string escaped = Written([&](char* d) { return Str_PutEscaped(d, c.data(), n, 1); });
    std::string unescaped = Written([&](char* d) { return Str_PutUnescaped(d, c.data(), n); });
    // Only the line feed is removed. An empty case comes back as a single space between two empty
    // fields, and trimming that space would break the comparison.
    std::string want(line);
    while (!want.empty() && want.back() == '\n') want.pop_back();
    EXPECT_EQ(Hex(escaped) + " " + Hex(unescaped), want) << "case " << Hex(c);
  }
  // pclose waits for Python and returns its exit status, so a script that couldn't run fails here.
  // The count after it catches output that ended early.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(i, cases.size());
}

TEST(Random, SeedVectors) {
  Port_SeedRandom(12345);
  EXPECT_EQ(Port_RandomStateWord(0), 854198565u);
  EXPECT_EQ(Port_RandomStateWord(1), 1565229792u);
  EXPECT_EQ(Port_RandomStateWord(2), 273500733u);
  // The first three results are the last three digits of the state words above: 854198565 gives
  // 565, 1565229792 gives 792 and 273500733 gives 733.
  const uint32_t expected[] = {565, 792, 733, 309, 767};
  for (uint32_t e : expected) EXPECT_EQ(Port_RandomBelow(1000), e);

  // n = 0 and n = 1 give 0 and still consume one value each.
  Port_SeedRandom(12345);
  EXPECT_EQ(Port_RandomBelow(0), 0u);
  EXPECT_EQ(Port_RandomBelow(1), 0u);
  // 733 is the third value of this seed, which proves that the two calls above used up one each.
  EXPECT_EQ(Port_RandomBelow(1000), 733u);

  // Past the 55 words the state refills; results stay in range.
  for (int i = 0; i < 500; i++) EXPECT_LT(Port_RandomBelow(7), 7u);

  // Bounds above 2^31 take every 31-bit value as it is: nothing is rejected, one value each.
  for (uint32_t n : {0x80000001u, 0xFFFFFFFFu}) {
    Port_SeedRandom(12345);
    const uint32_t x = Port_RandomBelow(n);
    EXPECT_LT(x, 0x80000000u);
    // 565 ends the first state word, so the first value was accepted. The 792 on the next line is
    // the second value, so no other was drawn in between.
    EXPECT_EQ(x % 1000, 565u) << n;
    EXPECT_EQ(Port_RandomBelow(1000), 792u) << n;
  }
}

// ---- The parser protocol, with a line-splitting parser ----

// Reports each line (with its LF) as a token. Lines of a few special words make it report other
// statuses, so that every path of the pump can be reached.
struct LineParser {
  // Must stay the first member: the callbacks get a ParserObject pointer and cast it back to
  // LineParser.
  ParserObject base;
  TokenRecord token;
  int32_t spinMs;  // time a feed of a line beginning with "s" burns, to spend a tick budget
  int32_t inits;
  int32_t destroys;
};

TokenRecord* LineToken(ParserObject* o) { return &reinterpret_cast<LineParser*>(o)->token; }

void LineReset(ParserObject* o, intptr_t, int32_t) { Strm_InitPosition(&reinterpret_cast<LineParser*>(o)->token); }

int32_t LineInit(ParserObject* o, const ParserObjectOps*) {
  reinterpret_cast<LineParser*>(o)->inits++;
  return 1;
}

void LineDestroy(ParserObject* o) { reinterpret_cast<LineParser*>(o)->destroys++; }

// Looks for a line feed between read and fill and describes the line in the token record. It
// doesn't move w->read itself; the token's length says how many bytes the line takes.
int32_t LineFeed(ParserObject* o, ParserInput* input) {
  LineParser* p = reinterpret_cast<LineParser*>(o);
  MemWindow* w = input->external ? input->external : &input->window;
  if (p->spinMs > 0 && w->fill > w->read && w->data[w->read] == 's') {
    uint32_t start = Port_GetTicks();
    // The unsigned difference stays right when the tick counter wraps around to 0 during the wait.
    while (static_cast<int32_t>(Port_GetTicks() - start) < p->spinMs) {
    }
  }
  const uint8_t* at = w->data + w->read;
  const int32_t n = w->fill - w->read;
  int32_t len = 0;
  while (len < n && at[len] != '\n') len++;
  // Points into the input window and copies nothing, so the sink has to copy the bytes it wants to
  // keep.
  p->token.start = at;
  p->token.kind = 0;
  // Once the input is final, what remains without a line feed is taken as the last line.
  if (len == n && !input->final) {
    p->token.length = 0;  // an unfinished line: wait for more
    return STRM_FEED_NEED_MORE;
  }
  // The token counts the line feed, but the words below are compared without it: "stop\n" has
  // length 5 and still matches "stop".
  p->token.length = len < n ? len + 1 : len;
  const std::string line(reinterpret_cast<const char*>(at), static_cast<size_t>(len));
  if (line == "skip") return STRM_FEED_CONSUMED;
  if (line == "pause") return STRM_FEED_PAUSE;
  if (line == "stop") return STRM_FEED_STOPPED;
  if (line == "fail") return STRM_FEED_FAILED;
  // Differs from the named statuses above; the pump is expected to treat it as a failure.
  if (line == "weird") return 9;
  return STRM_FEED_TOKEN;
}

// The size covers the whole LineParser and not just its base, because the heap test reads inits
// and token from an object created with this table.
const ParserObjectOps kLineOps = {
    .size = sizeof(LineParser),
    .tokenRecord = LineToken,
    .feed = LineFeed,
    .resetToken = LineReset,
    .init = LineInit,
    .destroy = LineDestroy,
};

struct LineSink {
  ParserSink base;
  std::vector<std::string> lines;
};

// Records the line before choosing a status, so the line that holds, halts or fails the run is in
// the list too. The texts compared include the line feed because the token does.
int32_t LineDeliver(ParserSink* s, TokenRecord* token, void* context) {
  LineSink* sink = reinterpret_cast<LineSink*>(s);
  EXPECT_EQ(context, static_cast<void*>(sink));
  std::string line(reinterpret_cast<const char*>(token->start), static_cast<size_t>(token->length));
  sink->lines.push_back(line);
  if (line == "hold\n") return 2;
  if (line == "halt\n") return 3;
  if (line == "bad\n") return 7;
  return 1;
}

const ParserSinkOps kSinkOps = {.deliver = LineDeliver};

struct PumpRun {
  std::vector<int32_t> results;  // every result other than "call again", in order
  std::vector<std::string> lines;
  int32_t calls = 0;
  int32_t again = 0;  // results "call again"
};

// Feeds the text one byte at a time, pumping after each byte until the pump no longer asks to be
// called again; the last step marks the input final.
PumpRun RunPump(const std::string& text, int32_t budget) {
  PumpRun run;
  LineParser parser = {};
  EXPECT_EQ(Strm_ObjectInit(&parser.base, &kLineOps), 1);
  LineSink sink = {};
  Strm_StoreWord(&sink.base.ops, &kSinkOps);
  ParserPump pump;
  Strm_InitPump(&pump, &parser.base, &sink.base, &sink);
  ParserInput input;
  Strm_InitInput(&input, nullptr, 0, -1, 0);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  // Steps 1 to n each show one more byte; step n + 1 adds none and only marks the input final. A
  // run that isn't cut short therefore gives n + 1 results.
  for (int32_t have = 1; have <= n + 1; have++) {
    const int32_t length = have > n ? n : have;
    // Each update passes the text from its beginning with a larger length, so the read position
    // has to survive the update or lines would be delivered twice.
    Strm_UpdateInput(&input, data, length, have > n);
    int32_t r;
    do {
      r = Strm_Pump(&pump, &input, budget);
      run.calls++;
      if (r == STRM_PUMP_AGAIN) run.again++;
    } while (r == STRM_PUMP_AGAIN && run.calls < 100000);
    run.results.push_back(r);
    if (r == STRM_PUMP_STOPPED || r == STRM_PUMP_FAILED) break;
  }
  Strm_ReleaseInput(&input);
  Strm_ObjectFinish(&parser.base);
  EXPECT_EQ(parser.inits, 1);
  EXPECT_EQ(parser.destroys, 1);
  run.lines = sink.lines;
  return run;
}

TEST(Pump, SameResultsUnderEveryBudget) {
  const std::string text = "one\nskip\ntwo\npause\nhold\nlast";
  // The "skip" and "pause" lines are used up by the parser and never reach the sink. "last" has no
  // line feed, so it arrives only in the final step.
  const std::vector<std::string> lines = {"one\n", "two\n", "hold\n", "last"};
  for (int32_t budget : {-1, 0, 50}) {
    PumpRun run = RunPump(text, budget);
    EXPECT_EQ(run.lines, lines) << "budget " << budget;
    // Every byte but the last ends with "more input", the final step with "finished".
    ASSERT_EQ(run.results.size(), text.size() + 1);
    for (size_t i = 0; i + 1 < run.results.size(); i++) EXPECT_EQ(run.results[i], STRM_PUMP_MORE_INPUT);
    EXPECT_EQ(run.results.back(), STRM_PUMP_FINISHED);
    // A byte at a time, each pass uses up the input, so the pump asks to be called again only where
    // the parser paused and where the sink held.
    EXPECT_EQ(run.again, 2) << "budget " << budget;
  }
}

TEST(Pump, StopsAndFailures) {
  struct Case {
    const char* text;
    int32_t result;
    // Lines delivered by the end of the run. A parser status ends it before delivery, so "stop"
    // leaves only "a\n"; a sink status comes after the line is recorded, so "halt" leaves two.
    size_t lines;
  } cases[] = {
      {"a\nstop\nb\n", STRM_PUMP_STOPPED, 1},
      {"a\nhalt\nb\n", STRM_PUMP_STOPPED, 2},
      {"a\nfail\nb\n", STRM_PUMP_FAILED, 1},
      {"a\nbad\nb\n", STRM_PUMP_FAILED, 2},
      {"a\nweird\nb\n", STRM_PUMP_FAILED, 1},
  };
  for (int32_t budget : {-1, 0, 50}) {
    for (const Case& c : cases) {
      PumpRun run = RunPump(c.text, budget);
      EXPECT_EQ(run.results.back(), c.result) << c.text << " budget " << budget;
      EXPECT_EQ(run.lines.size(), c.lines) << c.text;
    }
  }
}

TEST(Pump, BudgetZeroRunsOnePassAndPositiveBudgetsReadTheClockEveryFourthPass) {
  LineParser parser = {};
  ASSERT_EQ(Strm_ObjectInit(&parser.base, &kLineOps), 1);
  LineSink sink = {};
  sink.base.ops = &kSinkOps;
  ParserPump pump;
  Strm_InitPump(&pump, &parser.base, &sink.base, &sink);
  const std::string text = "1\n2\ns\n4\n5\n6\n7\n8\n";
  ParserInput input;
  Strm_InitInput(&input, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                 -1, 1);
  EXPECT_EQ(input.window.fill, 16);
  EXPECT_EQ(Strm_Pump(&pump, &input, 0), STRM_PUMP_AGAIN);
  EXPECT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(input.window.read, 2);

  // Pass 2 of the next call burns 10 ms against a budget of 5 ms; the clock is read after pass 1
  // (budget left) and next after pass 5, where the call ends.
  parser.spinMs = 10;
  EXPECT_EQ(Strm_Pump(&pump, &input, 5), STRM_PUMP_AGAIN);
  // The five passes deliver 2, s, 4, 5 and 6, which with the 1 from the first call makes six
  // lines.
  EXPECT_EQ(sink.lines.size(), 6u);
  parser.spinMs = 0;
  EXPECT_EQ(Strm_Pump(&pump, &input, -1), STRM_PUMP_FINISHED);
  EXPECT_EQ(sink.lines.size(), 8u);
  // Pumping an input that is already finished reports the same result again.
  EXPECT_EQ(Strm_Pump(&pump, &input, -1), STRM_PUMP_FINISHED);
}

TEST(Pump, MissingSlotsAndExternalWindows) {
  ParserObjectOps ops;
  // A size of 0 is replaced by the size of a bare ParserObject. All the slots are null: init then
  // still succeeds, while a feed fails.
  Strm_FillOps(&ops, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ops.size, static_cast<int32_t>(sizeof(ParserObject)));
  ParserObject bare;
  EXPECT_EQ(Strm_ObjectInit(&bare, &ops), 1);
  EXPECT_EQ(Strm_CallSlot1(&bare), nullptr);
  EXPECT_EQ(Strm_Feed(&bare, nullptr), STRM_FEED_FAILED);
  ParserPump pump;
  Strm_InitPump(&pump, &bare, nullptr, nullptr);
  const uint8_t bytes[] = "x\n";
  ParserInput input;
  Strm_InitInput(&input, bytes, 2, -1, 1);
  EXPECT_EQ(Strm_Pump(&pump, &input, -1), STRM_PUMP_FAILED);
  // The failed feed consumed nothing, so the same input can be used again below.
  EXPECT_EQ(input.window.read, 0);
  EXPECT_EQ(Strm_CallFirstSlot(nullptr, nullptr, nullptr), 4);

  // A parser whose sink is missing fails at its first token.
  LineParser parser = {};
  Strm_ObjectInit(&parser.base, &kLineOps);
  Strm_InitPump(&pump, &parser.base, nullptr, nullptr);
  EXPECT_EQ(Strm_Pump(&pump, &input, -1), STRM_PUMP_FAILED);

  // An external window is read instead of the embedded one, and updates leave it alone.
  LineSink sink = {};
  sink.base.ops = &kSinkOps;
  Strm_InitPump(&pump, &parser.base, &sink.base, &sink);
  MemWindow outside = {bytes, 2, 0, 2};
  input.external = &outside;
  Strm_UpdateInput(&input, nullptr, 0, 1);
  EXPECT_EQ(Strm_Pump(&pump, &input, -1), STRM_PUMP_FINISHED);
  // The pump moves the read position of the external window itself, so its owner can see how much
  // was used.
  EXPECT_EQ(outside.read, 2);
  EXPECT_EQ(sink.lines, std::vector<std::string>{"x\n"});
}

using PumpHeapTest = MovingHeapTest;

TEST_F(PumpHeapTest, ObjectsOnTheHeap) {
  ParserObject* object = Strm_ObjectCreate(&kLineOps);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(reinterpret_cast<LineParser*>(object)->inits, 1);
  // The -1 shows that the token record was reset during creation, before any feed set its kind to
  // 0.
  EXPECT_EQ(reinterpret_cast<LineParser*>(object)->token.kind, -1);
  Strm_ObjectDestroy(object);

  ParserObjectOps refusing = kLineOps;
  // An init that returns 0 refuses the object: creation gives null, and the caller has nothing to
  // destroy.
  refusing.init = [](ParserObject*, const ParserObjectOps*) -> int32_t { return 0; };
  EXPECT_EQ(Strm_ObjectCreate(&refusing), nullptr);
  Strm_NoOp();
}

}  // namespace
