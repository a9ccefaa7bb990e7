// The header scanner's tricky cases and the multipart splitter over messages fed whole and one byte
// at a time: nesting, boundary lines that are data, the line break that belongs to a boundary line,
// deep boundary stacks, malformed header lines, and running out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "net/header_lexer.h"
#include "net/multipart_splitter.h"

namespace {

struct Split {
  int32_t result = 0;              // 0, or the failing feed result
  std::vector<std::string> parts;  // one line per record, data records of one kind joined
};

// Feeds `message` in pieces of `chunk` bytes (0: whole) and lists the records.
Split SplitMessage(const std::string& message, size_t chunk, uint32_t options = 0) {
  MpartSplitterOps ops;
  Mpart_InitSplitterOps(&ops);
  ops.options = options;
  MpartSplitter splitter;
  Strm_ObjectInit(&splitter.object, &ops.object);
  ParserInput input{};
  input.window.data = reinterpret_cast<const uint8_t*>(message.data());
  input.window.capacity = static_cast<int32_t>(message.size());
  input.tag = -1;
  auto grow = [&]() {
    int32_t step = chunk == 0 ? static_cast<int32_t>(message.size()) : static_cast<int32_t>(chunk);
    input.window.fill = std::min(input.window.fill + step, static_cast<int32_t>(message.size()));
    input.final = input.window.fill == static_cast<int32_t>(message.size());
  };
  grow();
  Split split;
  int32_t lastKind = -2;
  for (int guard = 0; guard < 100000; guard++) {
    int32_t r = Mpart_Feed(&splitter.object, &input);
    const MpartRecord& rec = splitter.record;
    if (r == MPART_FEED_MORE) {
      if (input.final) break;
      grow();
      continue;
    }
    if (r != MPART_FEED_RECORD && r != MPART_FEED_SKIP) {
      split.result = r;
      break;
    }
    const char* text = reinterpret_cast<const char*>(rec.token.start);
    if (r == MPART_FEED_RECORD) {
      std::string body(text, static_cast<size_t>(rec.token.length));
      int32_t kind = rec.token.kind;
      bool data = kind == MPART_PREAMBLE || kind == MPART_BODY || kind == MPART_EPILOGUE;
      if (kind == MPART_HEADER || kind == MPART_LAST_HEADER) {
        split.parts.push_back(std::to_string(kind) + " " + std::string(rec.name, static_cast<size_t>(rec.nameLength)) +
                              "=" + std::string(rec.value, static_cast<size_t>(rec.valueLength)) + " d" +
                              std::to_string(Mpart_CurrentDepth(&splitter)));
      } else if (data && kind == lastKind) {
        split.parts.back() += body;
      } else {
        split.parts.push_back(std::to_string(kind) + " " + body);
      }
      lastKind = kind;
    }
    input.window.read = static_cast<int32_t>(reinterpret_cast<const uint8_t*>(text) + rec.token.length -
                                             input.window.data);
  }
  Mpart_FinishSplitter(&splitter.object);
  return split;
}

std::vector<std::string> Expect(std::initializer_list<const char*> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

TEST(HeaderLexer, LineBreaksCommentsAndParameters) {
  struct Break {
    const char* text;
    int32_t final;
    uint32_t options;
    int32_t result;
  };
  const Break breaks[] = {
      {"\r\nx", 0, 0, 2}, {"\nx", 0, 0, 1}, {"\nx", 0, HDR_OPT_STRICT_BREAKS, -8}, {"\r", 0, 0, -2},
      {"\r", 1, 0, 1},    {"", 0, 0, -2},   {"", 1, 0, -9},                       {"a", 1, 0, 0},
  };
  for (const Break& b : breaks) {
    StrScanQuoted scan{};
    Str_ScanInit(&scan.scan, b.text, static_cast<int32_t>(std::strlen(b.text)));
    EXPECT_EQ(Hdr_LineBreakAt(&scan, b.final, b.options), b.result) << b.text;
  }
  // A nested comment is one comment; a quoted pair never ends it.
  const char comment[] = "(a (b) \\) c) word";
  StrScanQuoted scan{};
  Str_ScanInit(&scan.scan, comment, static_cast<int32_t>(sizeof comment - 1));
  ASSERT_EQ(Hdr_ScanWord(&scan, 1, 0, HDR_WORD_ATOM), HDR_DONE);
  EXPECT_EQ(std::string(scan.scan.tokenStart, static_cast<size_t>(scan.scan.tokenLength)), "word");
  Str_ScanInit(&scan.scan, "(a (b) c", 8);
  EXPECT_EQ(Hdr_SkipCfws(&scan, 0, 0), HDR_MORE);
  EXPECT_EQ(Hdr_SkipCfws(&scan, 1, 0), HDR_NO_MATCH);

  const char params[] = "multipart/mixed; charset=x; BOUNDARY=\"a b\"; q=1";
  Str_ScanInit(&scan.scan, params, static_cast<int32_t>(sizeof params - 1));
  std::vector<std::string> found;
  while (Hdr_ScanParameter(&scan, 1, 0) == HDR_DONE)
    found.push_back(std::string(scan.wholeStart, static_cast<size_t>(scan.wholeLength)) + "=" +
                    std::string(scan.scan.tokenStart, static_cast<size_t>(scan.scan.tokenLength)));
  EXPECT_EQ(found, Expect({"charset=x", "BOUNDARY=\"a b\"", "q=1"}));
}

TEST(HeaderLexer, HeaderFieldsAndSkippedLines) {
  const char text[] = "Subject: one\r\n two\r\nno colon here\r\n continued\r\nX: y\r\n";
  StrScanQuoted scan{};
  Str_ScanInit(&scan.scan, text, static_cast<int32_t>(sizeof text - 1));
  ASSERT_EQ(Hdr_ScanHeaderField(&scan, 1, 0), HDR_DONE);
  EXPECT_EQ(std::string(scan.wholeStart, static_cast<size_t>(scan.wholeLength)), "Subject");
  EXPECT_EQ(std::string(scan.scan.tokenStart, static_cast<size_t>(scan.scan.tokenLength)), "one\r\n two");
  EXPECT_EQ(Hdr_ScanHeaderField(&scan, 1, 0), HDR_NO_MATCH);
  ASSERT_EQ(Hdr_ScanHeaderField(&scan, 1, 0), HDR_DONE);
  EXPECT_EQ(std::string(scan.wholeStart, static_cast<size_t>(scan.wholeLength)), "X");
  EXPECT_EQ(scan.scan.remaining, 0);
  // Strict line breaks refuse a lone LF.
  Str_ScanInit(&scan.scan, "A: b\nC: d\r\n", 11);
  EXPECT_EQ(Hdr_ScanHeaderField(&scan, 1, HDR_OPT_STRICT_BREAKS), HDR_NO_MATCH);
  EXPECT_EQ(Hdr_ScanHeaderField(&scan, 1, 0), HDR_DONE);
}

// Parameters read with the input growing a byte at a time give what the whole text gives: a call that
// needs more input leaves the scan where it was, and neither a dot-atom cut after its dot nor a
// value cut short is taken as complete.
TEST(HeaderLexer, ParametersAcrossPieces) {
  const std::string text = "multipart/mixed; a=1; boundary=\"x; y\"; name.part=v.w (c); z=q.r";
  const std::vector<std::string> expected =
      Expect({"a=1", "boundary=\"x; y\"", "name.part=v.w", "z=q.r"});
  StrScanQuoted scan{};
  Str_ScanInit(&scan.scan, text.data(), static_cast<int32_t>(text.size()));
  std::vector<std::string> whole;
  while (Hdr_ScanParameter(&scan, 1, 0) == HDR_DONE)
    whole.push_back(std::string(scan.wholeStart, static_cast<size_t>(scan.wholeLength)) + "=" +
                    std::string(scan.scan.tokenStart, static_cast<size_t>(scan.scan.tokenLength)));
  EXPECT_EQ(whole, expected);

  std::vector<std::string> pieces;
  const char* cursor = text.data();
  for (size_t available = 1; available <= text.size();) {
    const int32_t final = available == text.size();
    Str_ScanInit(&scan.scan, cursor, static_cast<int32_t>(text.data() + available - cursor));
    const int32_t r = Hdr_ScanParameter(&scan, final, 0);
    if (r == HDR_MORE) {
      ASSERT_EQ(scan.scan.cursor, cursor) << available;
      available++;
      continue;
    }
    if (r == HDR_DONE)
      pieces.push_back(std::string(scan.wholeStart, static_cast<size_t>(scan.wholeLength)) + "=" +
                       std::string(scan.scan.tokenStart, static_cast<size_t>(scan.scan.tokenLength)));
    if (scan.scan.cursor == cursor) break;
    cursor = scan.scan.cursor;
  }
  EXPECT_EQ(pieces, expected);
}

// A backslash before a line break quotes nothing: the value still ends, or folds, at the break.
TEST(HeaderLexer, BackslashBeforeALineBreak) {
  struct Case {
    const char* text;
    uint32_t options;
    bool field;         // a header field, else a quoted string
    const char* token;  // the value, or the whole quoted string
  };
  const Case cases[] = {
      {"X: a\\\r\nY: b\r\n", 0, true, "a\\"},
      {"X: a\\\r\nY: b\r\n", HDR_OPT_STRICT_BREAKS, true, "a\\"},
      {"X: a\\\r\n b\r\n", HDR_OPT_STRICT_BREAKS, true, "a\\\r\n b"},
      {"\"a\\\r\n b\"", HDR_OPT_STRICT_BREAKS, false, "\"a\\\r\n b\""},
  };
  for (const Case& c : cases) {
    StrScanQuoted scan{};
    Str_ScanInit(&scan.scan, c.text, static_cast<int32_t>(std::strlen(c.text)));
    const int32_t r = c.field ? Hdr_ScanHeaderField(&scan, 1, c.options) : Hdr_ScanBracketed(&scan, 1, c.options, HDR_QUOTED);
    ASSERT_EQ(r, HDR_DONE) << c.text;
    EXPECT_EQ(std::string(scan.scan.tokenStart, static_cast<size_t>(scan.scan.tokenLength)), c.token) << c.text;
    if (c.field && std::strchr(c.text, 'Y') != nullptr) {
      ASSERT_EQ(Hdr_ScanHeaderField(&scan, 1, c.options), HDR_DONE) << c.text;
      EXPECT_EQ(std::string(scan.wholeStart, static_cast<size_t>(scan.wholeLength)), "Y");
    }
  }
}

const char kNested[] =
    "Content-Type: multipart/mixed; Boundary=\"outer b\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--outer b\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "one\r\n"
    "--outer bX is data\r\n"
    "--outer b  \r\n"
    "content-type: multipart/alternative; boundary=in\r\n"
    "\r\n"
    "--in\r\n"
    "\r\n"
    "two\r\n"
    "--in--\r\n"
    "inner epilogue\r\n"
    "--outer b--\r\n"
    "epilogue\r\n";

TEST(MultipartSplitter, NestedMessageWholeAndByteByByte) {
  const std::vector<std::string> expected = Expect({
      "1 Content-Type=multipart/mixed; Boundary=\"outer b\" d0",
      "2 preamble\r\n",
      "3 --outer b\r\n",
      "1 Content-Type=text/plain d1",
      "4 one\r\n--outer bX is data",
      "3 \r\n--outer b  \r\n",
      "1 content-type=multipart/alternative; boundary=in d1",
      "3 --in\r\n",
      "4 two",
      "5 \r\n--in--\r\n",
      "6 inner epilogue",
      "5 \r\n--outer b--\r\n",
      "6 epilogue\r\n",
  });
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}}) {
    Split s = SplitMessage(kNested, chunk);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.parts, expected) << "chunk " << chunk;
  }
}

TEST(MultipartSplitter, MessagesWithoutPartsAndMalformedHeaders) {
  Split plain = SplitMessage("Subject: x\r\nbroken line\r\n folded\r\nA: b\r\n\r\nbody\r\n", 1);
  EXPECT_EQ(plain.parts, Expect({"0 Subject=x d0", "1 A=b d0", "4 body\r\n"}));
  // Malformed lines between the last header line and the blank line still leave it the last one, in
  // the message's block and in a part's.
  const char trailing[] =
      "Content-Type: multipart/mixed; boundary=b\r\nbroken\r\n\r\n--b\r\nA: c\r\nbad\r\n more\r\nworse\r\n\r\npart";
  for (size_t chunk : {size_t{0}, size_t{1}})
    EXPECT_EQ(SplitMessage(trailing, chunk).parts,
              Expect({"1 Content-Type=multipart/mixed; boundary=b d0", "3 --b\r\n", "1 A=c d1", "4 part"}))
        << chunk;
  // Past 4 KB of malformed lines the walk gives up: the line stays one of several, fed whole or not.
  std::string flood = "A: b\r\n";
  while (flood.size() < 5000) flood += "no colon on this line\r\n";
  flood += "\r\nbody";
  for (size_t chunk : {size_t{0}, size_t{64}})
    EXPECT_EQ(SplitMessage(flood, chunk).parts, Expect({"0 A=b d0", "4 body"})) << chunk;
  // An empty part, and no closing line at all: the rest stays body.
  Split empty = SplitMessage("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n--b\r\n\r\nx", 1);
  EXPECT_EQ(empty.parts, Expect({"1 Content-Type=multipart/mixed; boundary=b d0", "3 --b\r\n", "3 --b\r\n", "4 x"}));
}

// A part that declares its own multipart's boundary again is a plain part: the closing line still
// ends the message, and what follows it stays epilogue.
TEST(MultipartSplitter, PartRepeatingItsBoundary) {
  const char message[] =
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "one\r\n--b--\r\nepi\r\n--b\r\nX: y\r\n\r\nlate";
  for (size_t chunk : {size_t{0}, size_t{1}})
    EXPECT_EQ(SplitMessage(message, chunk).parts,
              Expect({"1 Content-Type=multipart/mixed; boundary=b d0", "3 --b\r\n",
                      "1 Content-Type=multipart/mixed; boundary=\"b\" d1", "4 one", "5 \r\n--b--\r\n",
                      "6 epi\r\n--b\r\nX: y\r\n\r\nlate"}))
        << chunk;
}

TEST(MultipartSplitter, DeepBoundaryStacks) {
  for (int depth : {5, 21}) {
    std::string message;
    for (int i = 0; i < depth; i++)
      message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) +
                 "\r\n";
    message += "\r\nleaf";
    for (int i = depth - 1; i >= 0; i--) message += "\r\n--b" + std::to_string(i) + "--";
    for (size_t chunk : {size_t{0}, size_t{1}}) {
      Split s = SplitMessage(message, chunk);
      auto closing = [&](int i) {
        return "5 " + std::string(i == 0 ? "\r\n" : "") + "--b" + std::to_string(depth - 1 - i) + "--" +
               (i < depth - 1 ? "\r\n" : "");
      };
      ASSERT_EQ(s.result, 0);
      // Headers and opening lines for each level, the leaf, then every closing line in order.
      ASSERT_EQ(s.parts.size(), static_cast<size_t>(2 * depth + 1 + depth)) << depth;
      EXPECT_EQ(s.parts[static_cast<size_t>(2 * depth)], "4 leaf");
      for (int i = 0; i < depth; i++)
        EXPECT_EQ(s.parts[static_cast<size_t>(2 * depth + 1 + i)], closing(i))
            << depth << " " << i;
    }
  }
}

TEST(MultipartSplitter, BoundaryStack) {
  MpartBoundaryStack stack;
  Mpart_StackInit(&stack);
  for (int i = 0; i < 40; i++) ASSERT_EQ(Mpart_StackPush(&stack, std::to_string(i).c_str(), i < 10 ? 1 : 2), 1);
  EXPECT_EQ(stack.count, 40);
  EXPECT_EQ(std::string(Atom_Text(Mpart_StackGet(&stack, 0)), 2), "39");
  EXPECT_EQ(std::string(Atom_Text(Mpart_StackGet(&stack, 36)), 1), "3");
  EXPECT_EQ(Mpart_StackGet(&stack, 40), nullptr);
  Mpart_StackPop(&stack);
  EXPECT_EQ(std::string(Atom_Text(Mpart_StackGet(&stack, 0)), 2), "38");
  Mpart_StackFree(&stack);
  EXPECT_EQ(stack.count, 0);
}

TEST(MultipartSplitter, OutOfMemoryStopsTheFeed) {
  std::string message;
  for (int i = 0; i < 6; i++) message += "Content-Type: multipart/mixed; boundary=q" + std::to_string(i) + "\r\n\r\n--q" + std::to_string(i) + "\r\n";
  message += "\r\nleaf";
  Mem_SetDebugFailAt(0, 0);
  SplitMessage(message, 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 0);
  for (int32_t fail = 1; fail <= calls; fail++) {
    Mem_SetDebugFailAt(fail, 0);
    Split s = SplitMessage(message, 0);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(s.result, MPART_FEED_NO_MEMORY) << fail;
  }
}

}  // namespace
