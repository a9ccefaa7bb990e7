// The WAP binary XML decoder: the header's values, the body's tokens fed whole and in pieces, code
// pages, strings in one- and two-byte charsets, every bad table reference and over-long integer,
// cut-off input, and documents made by the xml2wbxml command against their XML files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/heap/mem.h"
#include "markup/xml/wbxml_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// WBXML 1.3, public id 1 (unknown), UTF-8, with the string table given.
Bytes Doc(const Bytes& body, const std::string& table = "") {
  // The table length goes out as one byte, and a byte of 0x80 or more would be read as the start
  // of a longer integer, so tables passed here must stay below 128 bytes.
  Bytes out = {0x03, 0x01, 0x6A, static_cast<uint8_t>(table.size())};
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Printable ASCII stands as it is and other bytes become \xNN, so the bytes 00 'H' print as
// '\x00H' and a zero inside a string shows up in a failed comparison.
std::string Text(const uint8_t* bytes, int32_t length) {
  std::string out;
  for (int32_t i = 0; i < length; i++) {
    // Holds a backslash, x, two digits and the terminator.
    char hex[8];
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F) out += static_cast<char>(bytes[i]);
    else std::snprintf(hex, sizeof hex, "\\x%02X", bytes[i]), out += hex;
  }
  return "'" + out + "'";
}

// A refused offset gives "?", so a wrong table reference shows as a differing line, and the unset
// pointer is not read.
std::string TableText(WbxmlDecoder* d, uint32_t offset) {
  const uint8_t* bytes;
  int32_t length;
  return Wbxml_TableString(d, offset, &bytes, &length) ? Text(bytes, length) : "?";
}

// Declared ahead because Describe and DescribeList call each other: a tag's line holds a list
// whose items are described in turn.
std::string Describe(WbxmlDecoder* d, const WbxmlToken& t);

// The page comes by value: switches met inside the list move this copy and leave the caller's
// token as it was.
std::string DescribeList(WbxmlDecoder* d, const uint8_t* bytes, int32_t length, int32_t page) {
  std::string out = " [";
  WbxmlToken item;
  for (int32_t at = 0; at < length; at += item.record.length) {
    // The reader gets the page by address, so a SWITCH_PAGE in the list counts for the items after
    // it: the list 00 03 05 01 entered on page 0 prints as A 3:5 END.
    if (Wbxml_ReadAttribute(d, bytes + at, length - at, &page, &item) != WBXML_TOKEN) return out + "BAD]";
    out += (at ? " " : "") + Describe(d, item);
  }
  return out + "]";
}

std::string Describe(WbxmlDecoder* d, const WbxmlToken& t) {
  const auto& w = t.words;
  // The extension cases print this page too although it is taken through the attribute member, so
  // both members must keep agreeing on where the page is.
  const std::string page = std::to_string(w.attribute.page) + ":";
  switch (t.record.kind) {
    case WBXML_HEADER: return "HEADER";
    case WBXML_TAG:
    case WBXML_LITERAL_TAG: {
      // One word carries two pages: the tag page in its low 16 bits and the attribute page in its
      // high 16 bits.
      std::string out = t.record.kind == WBXML_TAG ? "TAG " + std::to_string(w.tag.pages & 0xFFFF) + ":" + std::to_string(w.tag.code)
                                                   : "LTAG " + TableText(d, w.tag.code);
      // The list is read from the attribute page held in the high half. After a list that switched
      // to page 3, the next tag's list 07 01 therefore prints as A 3:7 END.
      if (w.tag.attributesLength) out += DescribeList(d, w.tag.attributes, w.tag.attributesLength, w.tag.pages >> 16);
      return out + (w.tag.hasContent ? " +" : "");
    }
    case WBXML_ATTR_START: return "A " + page + std::to_string(w.attribute.code);
    case WBXML_ATTR_VALUE: return "V " + page + std::to_string(w.attribute.code);
    case WBXML_LITERAL_ATTR: return "LA " + page + TableText(d, w.attribute.code);
    case WBXML_STR_I: return "STR_I " + Text(w.data.bytes, w.data.length);
    case WBXML_OPAQUE: return "OPAQUE " + Text(w.data.bytes, w.data.length);
    case WBXML_STR_T: return "STR_T " + TableText(d, w.table.offset);
    case WBXML_EXT_I: return "EXT_I " + page + std::to_string(w.extension.number) + " " + Text(w.extension.bytes, w.extension.length);
    case WBXML_EXT_T: return "EXT_T " + page + std::to_string(w.extension.number) + " " + TableText(d, w.extension.value);
    case WBXML_EXT: return "EXT " + page + std::to_string(w.extension.number);
    case WBXML_ENTITY: return "ENTITY " + std::to_string(w.entity.code);
    case WBXML_PI: return "PI" + DescribeList(d, w.pi.attributes, w.pi.attributesLength, w.pi.page);
    case WBXML_END: return "END";
    default: return "?";
  }
}

// A decoder fed as a user feeds it: piece bytes at a time (0: all at once), advancing by each
// token's length. tokens holds one line per token with its length; answer the first answer other
// than a token (0 when the input was decoded to its end).
struct Decoded {
  std::vector<std::string> tokens;
  int32_t answer = 0;
};

class WbxmlDecoderTest : public ::testing::Test {
 protected:
  // Objects are created from ops_, so it is filled before any test body runs, and TearDown
  // destroys the last object while ops_ still exists.
  void SetUp() override { Wbxml_InitDecoderStream(&ops_); }
  void TearDown() override { Close(); }
  // May be called again with no object left, which lets Decode start with it and TearDown end with
  // it.
  void Close() {
    if (object_) Strm_ObjectDestroy(object_);
    object_ = nullptr;
  }
  // The cast needs the ParserObject to be at the very start of WbxmlDecoder.
  WbxmlDecoder* decoder() { return reinterpret_cast<WbxmlDecoder*>(object_); }

  // The object is left in place on return, so a test can still read the header values through
  // decoder(); the next Decode or Close destroys it.
  Decoded Decode(const Bytes& bytes, int32_t piece = 0, bool final = true) {
    Close();
    object_ = Strm_ObjectCreate(&ops_.base);
    Decoded out;
    if (!object_) return out.answer = WBXML_NO_MEMORY, out;
    const int32_t size = static_cast<int32_t>(bytes.size());
    // The step must be at least 1. An empty input skips the loop and comes back with no tokens and
    // answer 0.
    const int32_t step = piece > 0 ? piece : (size > 0 ? size : 1);
    int32_t available = step < size ? step : size, read = 0;
    while (read < size) {
      // Exactly the bytes offered, so that a read beyond them is caught.
      const Bytes window(bytes.begin() + read, bytes.begin() + available);
      ParserInput input;
      // The input counts as final once its last byte is in the window, and then only if the caller
      // says nothing more will follow.
      Strm_InitInput(&input, window.data(), static_cast<int32_t>(window.size()), 35, final && available == size);
      // Needed before every feed. After WBXML_MORE read has not moved, so the same token is
      // offered from its first byte again, with more bytes behind it.
      Strm_ResetToken(object_, input.tag, available);
      const int32_t answer = Strm_Feed(object_, &input);
      const WbxmlToken& token = decoder()->token;
      // MORE with every byte already offered does not loop: it falls through and becomes the
      // answer, which is how an input that is not final reports a cut token.
      if (answer == WBXML_MORE && available < size) {
        available = available + step < size ? available + step : size;
        continue;
      }
      if (answer != WBXML_TOKEN) {
        out.answer = answer;
        // What is left belongs to the failed token.
        if (answer == WBXML_MALFORMED) {
          // A malformed token must cover the rest of the window, so that a caller advancing by its
          // length does not stop inside it.
          EXPECT_EQ(token.record.length, available - read);
        }
        break;
      }
      EXPECT_EQ(token.record.tag, -1);
      EXPECT_EQ(token.record.start, window.data());
      // The text is made now because token words point into window, which is gone at the end of
      // this round.
      out.tokens.push_back(Describe(decoder(), token) + " /" + std::to_string(token.record.length));
      read += token.record.length;
      // Keeps the next window from having a negative size if a token reaches past the bytes
      // offered. When read equals available the next window is empty, and the loop relies on MORE
      // as the answer to that.
      if (read > available) available = read;
    }
    return out;
  }

  // The same tokens and answer fed whole, byte by byte and three bytes at a time.
  Decoded DecodeEveryWay(const Bytes& bytes) {
    const Decoded whole = Decode(bytes);
    // Single bytes put a cut at every place inside a token; pieces of three also put several short
    // tokens into one window.
    for (int32_t piece : {1, 3}) {
      const Decoded cut = Decode(bytes, piece);
      EXPECT_EQ(cut.tokens, whole.tokens) << "piece " << piece;
      EXPECT_EQ(cut.answer, whole.answer) << "piece " << piece;
    }
    // Decoded once more because the runs in pieces destroyed the first decoder: the caller's
    // checks on decoder() then see the one fed whole.
    return Decode(bytes);
  }

  WbxmlDecoderOps ops_;
  ParserObject* object_ = nullptr;
};

// The version byte holds the major number less one in its high half and the minor in its low half,
// so 0x13 is 2.3. Longer integers carry seven bits a byte: 0x81 0x00 is 128, and 0x87 0x75 is 7 *
// 128 + 117 = 1013, the registered number of UTF-16BE. A public id of 0 is followed by an offset
// into the string table.
TEST_F(WbxmlDecoderTest, HeaderValues) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t major, minor;
    // An empty text is expected for a code without a known identifier; the decoder's publicId must
    // be non-null even then.
    const char* publicId;
    // charset is -1 for a number without a known charset. terminator is the count of zero bytes
    // that end a string, 2 for UTF-16.
    int32_t charset, terminator, tableLength;
  } cases[] = {
      {"WML 1.1, UTF-8, empty table", {0x01, 0x04, 0x6A, 0x00}, 1, 1, "-//WAPFORUM//DTD WML 1.1//EN", CHARSET_UTF_8, 1, 0},
      {"WML 1.3", {0x03, 0x0A, 0x6A, 0x00}, 1, 3, "-//WAPFORUM//DTD WML 1.3//EN", CHARSET_UTF_8, 1, 0},
      {"DRM rights, owner OMA", {0x03, 0x0E, 0x6A, 0x00}, 1, 3, "-//OMA//DTD DRMREL 1.0//EN", CHARSET_UTF_8, 1, 0},
      {"unknown code", {0x02, 0x0F, 0x04, 0x00}, 1, 2, "", Cs_IdFromMibEnum(4), 1, 0},
      {"by table offset 0", {0x03, 0x00, 0x00, 0x6A, 0x04, 'a', 0, 'b', 0}, 1, 3, "a", CHARSET_UTF_8, 1, 4},
      {"by table offset 2", {0x03, 0x00, 0x02, 0x6A, 0x04, 'a', 0, 'b', 0}, 1, 3, "b", CHARSET_UTF_8, 1, 4},
      {"two-byte code, unknown charset", {0x13, 0x81, 0x00, 0x81, 0x0F, 0x00}, 2, 3, "", -1, 1, 0},
      {"UTF-16", {0x03, 0x01, 0x87, 0x75, 0x00}, 1, 3, "", CHARSET_UTF_16BE, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded out = DecodeEveryWay(c.bytes);
    ASSERT_EQ(out.answer, 0);
    // The header is a single token that takes in the string table, so its length is the whole
    // input here.
    ASSERT_EQ(out.tokens, std::vector<std::string>{"HEADER /" + std::to_string(c.bytes.size())});
    EXPECT_EQ(decoder()->versionMajor, c.major);
    EXPECT_EQ(decoder()->versionMinor, c.minor);
    ASSERT_NE(decoder()->publicId, nullptr);
    EXPECT_EQ(std::string(Atom_Text(decoder()->publicId), Atom_Length(decoder()->publicId)), c.publicId);
    EXPECT_EQ(decoder()->charset, c.charset);
    EXPECT_EQ(decoder()->terminator, c.terminator);
    EXPECT_EQ(decoder()->strings.length, c.tableLength);
    EXPECT_EQ(decoder()->flags & WBXML_HEADER_PENDING, 0u);
  }
}

// In a tag byte 0x80 announces attributes and 0x40 content, the rest being the code: 0xC5 is tag 5
// with both. Inside a list a byte such as 0x85 is the value 133 instead. The entity 0x81 0x20 is
// 128 + 32 = 160. A SWITCH_PAGE counts in the length of the token it precedes, which makes 00 02
// 46 one tag of 3 bytes.
TEST_F(WbxmlDecoderTest, BodyTokens) {
  struct Case {
    const char* name;
    Bytes bytes;
    // The lengths after the slashes add up to the document's size: 4 + 8 + 1 = 13 for the case
    // with two attributes.
    std::vector<std::string> tokens;
  } cases[] = {
      {"a SWITCH_PAGE moves the tag page of every later tag",
       Doc({0x45, 0x00, 0x02, 0x46, 0x07, 0x01, 0x08, 0x01}),
       {"HEADER /4", "TAG 0:5 + /1", "TAG 2:6 + /3", "TAG 2:7 /1", "END /1", "TAG 2:8 /1", "END /1"}},
      {"two attributes: the tag ends after the list's END",
       Doc({0xC5, 0x05, 0x03, 'x', 0x00, 0x06, 0x85, 0x01, 0x01}),
       {"HEADER /4", "TAG 0:5 [A 0:5 STR_I 'x' A 0:6 V 0:133 END] + /8", "END /1"}},
      {"the attribute page persists into the next tag's list",
       Doc({0x85, 0x00, 0x03, 0x05, 0x01, 0x86, 0x07, 0x01}),
       {"HEADER /4", "TAG 0:5 [A 3:5 END] /5", "TAG 0:6 [A 3:7 END] /3"}},
      {"strings, entities and opaque data",
       Doc({0x45, 0x03, 'H', 'i', 0x00, 0x02, 0x81, 0x20, 0x83, 0x03, 0xC3, 0x03, 1, 0, 2, 0x01}, std::string("ab\0cd\0", 6)),
       {"HEADER /10", "TAG 0:5 + /1", "STR_I 'Hi' /4", "ENTITY 160 /3", "STR_T 'cd' /2", "OPAQUE '\\x01\\x00\\x02' /5",
        "END /1"}},
      {"LITERAL tags and attributes name table strings",
       Doc({0x04, 0x00, 0x84, 0x04, 0x04, 0x00, 0x01}, std::string("row\0cell\0", 9)),
       {"HEADER /13", "LTAG 'row' /2", "LTAG 'cell' [LA 0:'row' END] /5"}},
      {"extensions: EXT_0 is one byte; a SWITCH_PAGE before one moves the tag page",
       Doc({0xC0, 0x41, 'e', 0x00, 0x82, 0x00, 0x00, 0x04, 0xC2, 0x05}, std::string("t\0", 2)),
       {"HEADER /6", "EXT 0:0 /1", "EXT_I 0:1 'e' /3", "EXT_T 0:2 't' /2", "EXT 4:2 /3", "TAG 4:5 /1"}},
      {"a processing instruction's attribute list",
       Doc({0x43, 0x05, 0x03, 'v', 0x00, 0x01, 0x05}),
       {"HEADER /4", "PI [A 0:5 STR_I 'v' END] /6", "TAG 0:5 /1"}},
      {"the largest 32-bit integer", Doc({0x02, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), {"HEADER /4", "ENTITY 4294967295 /6"}},
      {"a UTF-16 string ends at two zero bytes, not at a zero half",
       {0x03, 0x01, 0x87, 0x75, 0x00, 0x03, 0x00, 'H', 0x01, 0x00, 0x00, 0x00, 0x01},
       {"HEADER /5", "STR_I '\\x00H\\x01\\x00' /7", "END /1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded out = DecodeEveryWay(c.bytes);
    EXPECT_EQ(out.answer, 0);
    EXPECT_EQ(out.tokens, c.tokens);
  }
}

// Every string-table reference outside the table, every integer of more than 32 bits and every
// misplaced value is malformed, whether the bytes come whole or in pieces.
TEST_F(WbxmlDecoderTest, BadReferencesAndIntegersAreMalformed) {
  // The explicit length keeps the zero inside the literal. "ok" is at offset 0 and "no" at 3, so 3
  // is inside the table but unterminated, and 5 is the first offset outside it.
  const std::string table = std::string("ok\0no", 5);  // "no" has no terminator inside the table
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"STR_T at the table's end", Doc({0x83, 0x05}, table)},
      {"STR_T far past the end", Doc({0x83, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, table)},
      {"STR_T at a string without terminator", Doc({0x83, 0x03}, table)},
      {"STR_T without a table", Doc({0x83, 0x00})},
      {"STR_T in an attribute value", Doc({0x85, 0x05, 0x83, 0x07, 0x01}, table)},
      {"LITERAL tag index", Doc({0x04, 0x09}, table)},
      {"LITERAL attribute index", Doc({0x85, 0x04, 0x09, 0x01}, table)},
      {"EXT_T offset", Doc({0x80, 0x03}, table)},
      {"public id offset past the table", {0x03, 0x00, 0x05, 0x6A, 0x05, 'o', 'k', 0, 'n', 'o'}},
      {"public id offset at an unterminated string", {0x03, 0x00, 0x03, 0x6A, 0x05, 'o', 'k', 0, 'n', 'o'}},
      {"public id offset without a table", {0x03, 0x00, 0x00, 0x6A, 0x00}},
      {"a UTF-16 table string cut inside its terminator", {0x03, 0x00, 0x00, 0x87, 0x75, 0x03, 0, 'a', 0}},
      {"an integer of six bytes", Doc({0x02, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
      {"an integer of more than 32 bits", Doc({0x02, 0x90, 0x80, 0x80, 0x80, 0x00})},
      {"an over-long string-table length", {0x03, 0x01, 0x6A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"an over-long public id", {0x03, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01}},
      {"an attribute list that starts with a value", Doc({0x85, 0x85, 0x01})},
      {"an attribute list that starts with STR_T", Doc({0x85, 0x83, 0x00, 0x01}, table)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The integers fail for different reasons: six bytes are refused even where the value is just
    // 1, while 0x90 0x80 0x80 0x80 0x00 has five bytes but stands for 16 * 2^28 = 2^32, one more
    // than 32 bits hold.
    EXPECT_EQ(DecodeEveryWay(c.bytes).answer, WBXML_MALFORMED);
  }
}

// Every cut of a document asks for more while more may come, and is malformed once the input is
// final; the same holds for a length that claims more bytes than there are.
TEST_F(WbxmlDecoderTest, CutOffInput) {
  // 27 bytes: a header of 6 with its table, then tokens of 6, 3, 4, 4, 3 and 1. The second tag's 4
  // bytes are the page switch, the tag and the END of its empty list.
  const Bytes doc = Doc({0xC5, 0x05, 0x03, 'x', 0x00, 0x01, 0x03, 'a', 0x00, 0x00, 0x01, 0x86, 0x01, 0xC3, 0x02, 7, 7,
                         0x02, 0x81, 0x00, 0x01},
                        std::string("t\0", 2));
  ASSERT_EQ(Decode(doc).answer, 0);
  const size_t tokens = Decode(doc).tokens.size();
  // The cut at 0 is an empty input, which answers 0 with no tokens.
  for (size_t cut = 0; cut < doc.size(); cut++) {
    SCOPED_TRACE(cut);
    const Bytes prefix(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(cut));
    // A cut between tokens leaves whole tokens only.
    const Decoded open = Decode(prefix, 0, false);
    EXPECT_LT(open.tokens.size(), tokens);
    EXPECT_TRUE(open.answer == WBXML_MORE || open.answer == 0);
    // A cut between tokens is a clean end either way. With 6 bytes the header is whole and both
    // answers are 0; with 7 the lone 0xC5 still waits for its list, so MORE turns into malformed.
    EXPECT_EQ(Decode(prefix).answer, open.answer == WBXML_MORE ? WBXML_MALFORMED : 0);
  }
  // The claimed length is 4294967295, which would be -1 as a signed 32-bit number; it must be held
  // against the two bytes present without wrapping.
  const Bytes huge = Doc({0xC3, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
  EXPECT_EQ(Decode(huge, 0, false).answer, WBXML_MORE);
  EXPECT_EQ(Decode(huge).answer, WBXML_MALFORMED);
  // The same claim made for the string table, which the decoder meets while still in the header.
  const Bytes table = {0x03, 0x01, 0x6A, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  EXPECT_EQ(Decode(table, 0, false).answer, WBXML_MORE);
  EXPECT_EQ(Decode(table).answer, WBXML_MALFORMED);
}

// A header whose table or identifier cannot be allocated answers 3 and keeps nothing allocated.
TEST_F(WbxmlDecoderTest, HeaderWithoutMemory) {
  // The public id is given by offset 0 into the table "id", so this header needs both the table
  // and the identifier.
  const Bytes header = {0x03, 0x00, 0x00, 0x6A, 0x03, 'i', 'd', 0};
  bool failed = false;
  // Each round moves the failing allocation one further. Rounds past the header's last allocation
  // simply decode it, so either answer is accepted.
  for (int32_t failAt = 1; failAt < 8; failAt++) {
    // Created before the failure is armed, so that the failure falls in the feed and not here.
    object_ = Strm_ObjectCreate(&ops_.base);
    ASSERT_NE(object_, nullptr);
    ParserInput input;
    Strm_InitInput(&input, header.data(), static_cast<int32_t>(header.size()), -1, 1);
    Strm_ResetToken(object_, -1, input.window.fill);
    Mem_SetDebugFailAt(failAt, 0);
    const int32_t answer = Strm_Feed(object_, &input);
    // Disarmed before the checks and Close, so that no other allocation can hit the failure.
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(answer == WBXML_TOKEN || answer == WBXML_NO_MEMORY) << failAt;
    failed |= answer == WBXML_NO_MEMORY;
    Close();
  }
  // Without this the test would pass even if no allocation had failed.
  EXPECT_TRUE(failed);
}

// ---- Against xml2wbxml ----

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(cannot run)";
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // pclose gives a wait status and not the bare exit code (exit code 1 shows as 256 on Linux), so
  // callers look for "(exit" and not for a number. A command the shell cannot find ends up here as
  // well.
  const int status = pclose(pipe);
  return status == 0 ? out : out + "(exit " + std::to_string(status) + ")";
}

// The decoded document in the skeleton's terms: tags with their attribute counts, text runs
// (strings, table strings and entities together) and ends.
std::string Skeleton(WbxmlDecoder* d, const std::vector<std::pair<int32_t, WbxmlToken>>& tokens) {
  // text gathers neighbouring pieces until a tag or an end. Text cut into strings, table
  // references and entities thus gives the same single TEXT line as text sent in one piece.
  std::string out, text;
  const auto flush = [&] {
    if (!text.empty()) out += "TEXT " + text + "\n";
    text.clear();
  };
  for (const auto& [kind, t] : tokens) {
    if (kind == WBXML_STR_I) {
      text.append(reinterpret_cast<const char*>(t.words.data.bytes), t.words.data.length);
    } else if (kind == WBXML_STR_T) {
      const uint8_t* bytes;
      int32_t length;
      if (Wbxml_TableString(d, t.words.table.offset, &bytes, &length)) text.append(reinterpret_cast<const char*>(bytes), length);
    } else if (kind == WBXML_ENTITY) {
      // 169 becomes 0xC2 0xA9: 0xC0 | 169 >> 6, then 0x80 | 41. The three forms below reach up to
      // 0xFFFF.
      const uint32_t c = t.words.entity.code;  // as UTF-8
      if (c < 0x80) text += static_cast<char>(c);
      else if (c < 0x800) text += static_cast<char>(0xC0 | c >> 6), text += static_cast<char>(0x80 | (c & 0x3F));
      else text += static_cast<char>(0xE0 | c >> 12), text += static_cast<char>(0x80 | (c >> 6 & 0x3F)), text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (kind == WBXML_TAG || kind == WBXML_LITERAL_TAG) {
      flush();
      int32_t attributes = 0, page = static_cast<int32_t>(t.words.tag.pages >> 16);
      WbxmlToken item;
      for (int32_t at = 0; at < t.words.tag.attributesLength; at += item.record.length) {
        // A list that cannot be read ends the skeleton early with a line of its own, so the
        // comparison fails there.
        if (Wbxml_ReadAttribute(d, t.words.tag.attributes + at, t.words.tag.attributesLength - at, &page, &item) != 0)
          return out + "BAD ATTRIBUTES\n";
        // Counts attribute starts alone; the strings and values that follow belong to the
        // attribute already counted.
        attributes += item.record.kind == WBXML_ATTR_START || item.record.kind == WBXML_LITERAL_ATTR;
      }
      out += "TAG n=" + std::to_string(attributes) + (t.words.tag.hasContent ? " +" : "") + "\n";
    } else if (kind == WBXML_END) {
      flush();
      out += "END\n";
    }
  }
  // Text after the last tag or end would otherwise be lost.
  flush();
  return out;
}

TEST_F(WbxmlDecoderTest, DocumentsFromXml2wbxml) {
  const char* const prologue =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.3//EN\" "
      "\"http://www.wapforum.org/DTD/wml13.dtd\">\n";
  const char* const cards[] = {
      "<wml><card id=\"c1\" title=\"T\"><p>Hello &amp; bye</p></card></wml>",
      "<wml><card id=\"a\"><p>one<br/>two <b>bold</b> three</p><p>one</p><p>one</p></card>"
      "<card id=\"b\" title=\"second card\"><p><a href=\"http://www.example.com/x\">link</a> and "
      "<anchor>go<go href=\"#a\"/></anchor></p></card></wml>",
      "<wml><template><do type=\"prev\" label=\"Back\"><prev/></do></template><card id=\"s\">"
      "<p>Pick: <select name=\"v\"><option value=\"1\">First</option><option value=\"2\">Second</option>"
      "</select> &#169; caf\xC3\xA9</p></card></wml>",
  };
  // The process id keeps test runs going on at the same time out of each other's files.
  const std::string dir = ::testing::TempDir() + "wbxml_ref_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  int32_t index = 0;
  for (const char* card : cards) {
    // -n has xml2wbxml leave out the string table. Both forms must give the same skeleton, as they
    // differ only in how the text is stored.
    for (const char* tableFlag : {"", "-n "}) {
      SCOPED_TRACE(std::string(card) + " " + tableFlag);
      // The index moves on in the second name, after the first has used it, so both files of a
      // round share one number.
      const std::string xml = dir + "/t" + std::to_string(index) + ".wml", wbxml = dir + "/t" + std::to_string(index++) + ".wbxml";
      FILE* file = std::fopen(xml.c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs(prologue, file);
      std::fputs(card, file);
      std::fclose(file);
      // Error output is joined in so that a failed run explains itself in the assertion below.
      const std::string made = RunCommand("xml2wbxml " + std::string(tableFlag) + "-o " + wbxml + " " + xml + " 2>&1");
      ASSERT_EQ(made.find("(exit"), std::string::npos) << made;
      // The expected skeleton is made from the XML file by a separate script, so the decoder is
      // not compared with itself.
      const std::string expected = RunCommand("python3 " MARKUP_SOURCE_DIR "/tests/wbxml_skeleton.py " + xml);
      std::string bytes = RunCommand("cat " + wbxml);
      const Bytes doc(bytes.begin(), bytes.end());
      for (int32_t piece : {0, 1}) {
        Close();
        object_ = Strm_ObjectCreate(&ops_.base);
        ASSERT_NE(object_, nullptr);
        std::vector<std::pair<int32_t, WbxmlToken>> tokens;
        int32_t read = 0, available = piece ? 1 : static_cast<int32_t>(doc.size());
        while (read < static_cast<int32_t>(doc.size())) {
          ParserInput input;
          // The window points straight into doc, which outlives the loop, so the tokens kept for
          // Skeleton stay readable; the short-lived windows of Decode would not allow that.
          Strm_InitInput(&input, doc.data() + read, available - read, -1, available == static_cast<int32_t>(doc.size()));
          Strm_ResetToken(object_, -1, available - read);
          const int32_t answer = Strm_Feed(object_, &input);
          if (answer == WBXML_MORE) { available++; continue; }
          ASSERT_EQ(answer, WBXML_TOKEN) << "at " << read;
          // Copied, because the next feed writes its token to the same place in the decoder.
          tokens.emplace_back(decoder()->token.record.kind, decoder()->token);
          read += decoder()->token.record.length;
          if (read > available) available = read;
        }
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[0].first, WBXML_HEADER);
        EXPECT_EQ(decoder()->publicIdCode, 10u);
        EXPECT_STREQ(Atom_Text(decoder()->publicId), "-//WAPFORUM//DTD WML 1.3//EN");
        EXPECT_EQ(decoder()->charset, CHARSET_UTF_8);
        // Token words point into the input: read them while it is at hand.
        EXPECT_EQ(Skeleton(decoder(), tokens), expected);
      }
    }
  }
  std::system(("rm -rf " + dir).c_str());
}

// wbxml_dump over xml2wbxml's form of a WML 1.3 card: the header, then one line per token, the
// card's attributes indented below it; whole and fed byte by byte alike; a cut file is malformed.
TEST_F(WbxmlDecoderTest, WbxmlDumpPrintsTheHeaderAndTokens) {
  const std::string dir = ::testing::TempDir() + "wbxml_dump_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  FILE* file = std::fopen((dir + "/t.wml").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.3//EN\" "
             "\"http://www.wapforum.org/DTD/wml13.dtd\">\n<wml><card id=\"c\"><p>Hello &amp; bye</p></card></wml>\n",
             file);
  std::fclose(file);
  const std::string made = RunCommand("xml2wbxml -o " + dir + "/t.wbxml " + dir + "/t.wml 2>&1");
  ASSERT_EQ(made.find("(exit"), std::string::npos) << made;
  const std::string dump = RunCommand(WBXML_DUMP_PATH " " + dir + "/t.wbxml");
  // The three closing END lines belong to p, card and wml; the indented one ends the card's
  // attribute list. The ampersand comes out inside the one string, not as an entity.
  EXPECT_EQ(dump,
            "HEADER version 1.3, public id 10 (-//WAPFORUM//DTD WML 1.3//EN), charset 106, string table 0\n"
            "TAG page 0 code 0x3F content\n"
            "TAG page 0 code 0x27 content\n"
            "  ATTR_START page 0 code 0x55\n"
            "  STR_I c\n"
            "  END\n"
            "TAG page 0 code 0x20 content\n"
            "STR_I Hello & bye\n"
            "END\n"
            "END\n"
            "END\n");
  EXPECT_EQ(RunCommand(WBXML_DUMP_PATH " --chunk 1 " + dir + "/t.wbxml"), dump);
  // By the dump above the file has 28 bytes: 4 of header, 1 for wml, 6 for card with its list, 1
  // for p, 13 for the text and 3 ends. The text starts at offset 12, so 20 bytes stop inside it,
  // after "Hello &".
  ASSERT_EQ(std::system(("head -c 20 " + dir + "/t.wbxml > " + dir + "/cut.wbxml").c_str()), 0);
  const std::string cut = RunCommand(WBXML_DUMP_PATH " " + dir + "/cut.wbxml");
  EXPECT_NE(cut.find("MALFORMED at offset"), std::string::npos) << cut;
  // The tool must also report the failure through its exit status, not just in the text it prints.
  EXPECT_NE(cut.find("(exit"), std::string::npos) << cut;
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
