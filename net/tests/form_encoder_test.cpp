// Request bodies and the form encoder: the encodings byte for byte, chunking through small buffers
// against measuring, Python's urllib and email parsers as references, and failures that leave
// nothing half-made.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "net/form_encoder.h"
#include "net/tests/net_test_support.h"

namespace {

// Gives back one reference and does not assume it is the last, since an encoder on the same body
// holds its own.
struct BodyDeleter {
  void operator()(PostBody* b) const { Fenc_ReleasePostBody(b); }
};
using BodyPtr = std::unique_ptr<PostBody, BodyDeleter>;

BodyPtr NewBody(int32_t kind) { return BodyPtr(Fenc_NewPostBody(0, kind)); }

// Returns void because ASSERT_EQ needs that. A failure leaves only this helper, so the calling
// test carries on with the body as it is.
void AddField(PostBody* b, const std::string& name, const std::string& value) {
  ASSERT_EQ(Fenc_AddField(b, name.data(), static_cast<int32_t>(name.size()), value.data(),
                          static_cast<int32_t>(value.size())),
            0);
}

// The file name is what appears in the encoded headers, while the path says where the bytes are
// read from. An empty type is allowed.
void AddFile(PostBody* b, const std::string& name, const std::string& fileName, const std::string& type,
             const std::string& path) {
  ASSERT_EQ(Fenc_AddFile(b, name.data(), static_cast<int32_t>(name.size()), fileName.data(),
                         static_cast<int32_t>(fileName.size()), type.data(), static_cast<int32_t>(type.size()),
                         path.data(), static_cast<int32_t>(path.size())),
            0);
}

// Encodes through a buffer of the given size, checking the chunking rules on the way: every call
// but the last answers -2, and the bytes add up to the measured length.
std::string EncodeChunked(PostBody* body, int32_t bufferSize, std::string* boundary = nullptr,
                          int32_t* calls = nullptr) {
  FormEncoder* e = Fenc_NewEncoder(body, bufferSize);
  EXPECT_NE(e, nullptr);
  if (e == nullptr) return "";
  // The boundary is copied now because it belongs to the encoder, which is freed before this
  // function returns. An encoder without a boundary leaves the caller's string untouched.
  if (boundary != nullptr && e->boundary != nullptr) boundary->assign(static_cast<const char*>(e->boundary->block));
  int32_t measured = Fenc_MeasureLength(e);
  std::string out;
  int32_t n = 0, r;
  // An answer of -2 means the buffer holds output and more will follow, 0 means the last bytes are
  // in the buffer, and other values are failures.
  while ((r = Fenc_EncodeNext(e)) == -2) {
    ++n;
    EXPECT_GT(e->outputLength, 0);
    // EXPECT_GT only records a failure and goes on, so an encoder that answers -2 without output
    // would loop forever here. The cap on n below bounds the loop in the same way.
    if (e->outputLength == 0) break;
    out.append(reinterpret_cast<const char*>(Fenc_OutputBytes(e)), static_cast<size_t>(e->outputLength));
    Fenc_ConsumeOutput(e, e->outputLength);
    if (n > 1000000) break;
  }
  EXPECT_EQ(r, 0);
  // The final call leaves its bytes in the buffer too. Without this append the end of the body
  // would be missing, or the whole body if it fits in one buffer.
  out.append(reinterpret_cast<const char*>(Fenc_OutputBytes(e)), static_cast<size_t>(e->outputLength));
  EXPECT_EQ(measured, static_cast<int32_t>(out.size()));
  // Measuring again after the walk gives the same and encoding starts over from the beginning.
  EXPECT_EQ(Fenc_MeasureLength(e), measured);
  // The loop counts only the calls that answered -2, so the finishing call is added.
  if (calls != nullptr) *calls = n + 1;
  Fenc_FreeEncoder(e);
  return out;
}

std::string EncodeAll(PostBody* body) {
  MemHandle text = nullptr;
  int32_t length = -1;
  EXPECT_EQ(Fenc_EncodeAll(body, &text, &length), 0);
  if (text == nullptr) return "";
  std::string out(static_cast<const char*>(text->block), static_cast<size_t>(length));
  // The reported length leaves out a zero byte that must follow the text, so callers may also read
  // the block as a C string.
  EXPECT_EQ(static_cast<const char*>(text->block)[length], 0);
  Mem_FreeHandle(text);
  return out;
}

TEST(FormEncoder, SimpleEncodingsByteForByte) {
  // Urlencoding works byte by byte without converting characters: 0xE9 becomes %E9. The characters
  // *-._ stay, while ~ and ! are escaped. A lone CR or LF grows into the full %0D%0A. FENC_SINGLE
  // sends only the first field's value, without its name.
  struct Case {
    int32_t kind;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string expected;
  } cases[] = {
      {FENC_URLENCODED, {{"a", "x y"}, {"b", "1&2"}}, "a=x+y&b=1%262"},
      {FENC_TEXT_PLAIN, {{"a", "x y"}, {"b", "1&2"}}, "a=x y\r\nb=1&2\r\n"},
      {FENC_URLENCODED, {{"t", "1\r\n2\r3\n4"}}, "t=1%0D%0A2%0D%0A3%0D%0A4"},
      {FENC_URLENCODED, {{"\xe9", "*-._~!"}}, "%E9=*-._%7E%21"},
      {FENC_URLENCODED, {{"", ""}, {"e", ""}}, "=&e="},
      {FENC_URLENCODED, {}, ""},
      {FENC_TEXT_PLAIN, {}, ""},
      {FENC_SINGLE, {{"ignored", "the value"}, {"second", "not sent"}}, "the value"},
      {FENC_SINGLE, {}, ""},
  };
  for (const Case& c : cases) {
    BodyPtr body = NewBody(c.kind);
    for (const auto& [name, value] : c.fields) AddField(body.get(), name, value);
    EXPECT_EQ(EncodeAll(body.get()), c.expected) << c.expected;
    // These sizes are smaller than several of the results, so the output has to continue across
    // calls. The 24 characters of the line-end case need at least four calls at size 7.
    for (int32_t size : {7, 11}) EXPECT_EQ(EncodeChunked(body.get(), size), c.expected) << size;
  }
  const uint8_t crlf[] = {'a', '\r', '\n', 'b'};
  char escaped[32];
  // The length function and the writer must agree, since the first tells how much room the second
  // needs. Here it is 1 for a, 6 for %0D%0A and 1 for b, which makes 8.
  EXPECT_EQ(Fenc_UrlencodedLength(crlf, 4), 8);
  EXPECT_EQ(Fenc_EscapeUrlencoded(escaped, crlf, 4), 8);
  EXPECT_EQ(std::string(escaped, 8), "a%0D%0Ab");
}

TEST(FormEncoder, MultipartLayout) {
  TempDir dir;
  // The contents include a line break to show that file bytes pass through unchanged.
  WriteFileBytes(dir.File("f.bin"), ToBytes("file\r\nbytes"));
  BodyPtr body = NewBody(FENC_MULTIPART);
  AddField(body.get(), "a", "1");
  AddFile(body.get(), "up", "f.bin", "", dir.File("f.bin"));
  // This path doesn't exist. The field still gets its part with complete headers, and only its
  // contents are empty.
  AddFile(body.get(), "gone", "g.txt", "text/plain", dir.File("missing"));
  std::string boundary;
  std::string out = EncodeChunked(body.get(), FENC_BUFFER_SIZE, &boundary);
  ASSERT_EQ(boundary.size(), 42u);
  // The cast matters because isalnum is undefined for negative values, which a plain char may
  // have.
  for (char c : boundary) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)));
  std::string b = "--" + boundary + "\r\n";
  // Each part is a boundary line, its headers, a blank line, the contents and a line end that
  // belongs to the layout. The missing file therefore shows three line ends in a row: two close
  // the headers and one follows the empty contents. The last boundary carries two extra dashes.
  EXPECT_EQ(out, b + "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + b +
                     "Content-Disposition: form-data; name=\"up\"; filename=\"f.bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\nfile\r\nbytes\r\n" +
                     b +
                     "Content-Disposition: form-data; name=\"gone\"; filename=\"g.txt\"\r\n"
                     "Content-Type: text/plain\r\n\r\n\r\n--" +
                     boundary + "--\r\n");
  // Every encoder draws its own boundary; an empty list has no closing line.
  std::string other;
  EncodeChunked(body.get(), FENC_BUFFER_SIZE, &other);
  EXPECT_NE(other, boundary);
  BodyPtr empty = NewBody(FENC_MULTIPART);
  EXPECT_EQ(EncodeChunked(empty.get(), 64), "");
}

TEST(FormEncoder, LargeFileStreamsThroughTheBuffer) {
  TempDir dir;
  Bytes contents(10000);
  // i * 7 alone repeats its low byte every 256 positions. Adding i >> 8 shifts each block by one,
  // so byte 0 is 0 and byte 256 is 1, and a swapped or repeated block shows up in the comparison.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  WriteFileBytes(dir.File("big"), contents);
  for (int32_t kind : {FENC_MULTIPART, FENC_SINGLE}) {
    BodyPtr body = NewBody(kind);
    AddFile(body.get(), "f", "big", "application/x-test", dir.File("big"));
    int32_t calls = 0;
    std::string out = EncodeChunked(body.get(), FENC_BUFFER_SIZE, nullptr, &calls);
    EXPECT_GE(calls, 7);
    // The multipart form wraps the file in headers and boundaries, so the contents are searched
    // for as one unbroken run. For FENC_SINGLE the size check below then proves that nothing
    // surrounds them.
    EXPECT_NE(out.find(std::string(contents.begin(), contents.end())), std::string::npos);
    if (kind == FENC_SINGLE) {
      EXPECT_EQ(out.size(), contents.size());
    }
  }
  // A file that cannot be opened gives an empty single-part body.
  BodyPtr body = NewBody(FENC_SINGLE);
  AddFile(body.get(), "f", "x", "", dir.File("nothing"));
  EXPECT_EQ(EncodeChunked(body.get(), 16), "");
}

TEST(FormEncoder, FinishedBytes) {
  // Bytes that were encoded beforehand are taken as they are, even for an unknown kind such as 77.
  // Multipart bytes must start with two dashes, or the answer is -8, and their first line must
  // end, or it is -1. A boundary of no characters is accepted.
  struct Case {
    int32_t kind;
    std::string bytes;
    int32_t result;
  } cases[] = {
      {FENC_URLENCODED, "x=1&y=2", 0}, {FENC_MULTIPART, "--abc\r\nrest", 0}, {FENC_MULTIPART, "--\nrest", 0},
      {FENC_MULTIPART, "-x\r\n", -8},  {FENC_MULTIPART, "\r\n", -8},        {FENC_MULTIPART, "--abc", -1},
      {77, "any encoding", 0},
  };
  for (const Case& c : cases) {
    BodyPtr body = NewBody(c.kind);
    EXPECT_EQ(Fenc_SetPostBodyBytes(body.get(), reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                    static_cast<int32_t>(c.bytes.size())),
              c.result)
        << c.bytes;
    if (c.result != 0) {
      // Refused bytes must not stay in the body, not even in part.
      EXPECT_EQ(body->length, 0);
      continue;
    }
    // A body that holds finished bytes is closed: it takes neither a second set of bytes nor a
    // field.
    EXPECT_EQ(Fenc_SetPostBodyBytes(body.get(), reinterpret_cast<const uint8_t*>("z"), 1), -1);
    EXPECT_EQ(Fenc_AddField(body.get(), "a", 1, "b", 1), -1);
    std::string boundary;
    // A one-byte buffer works because finished bytes can be cut anywhere, unlike the fixed pieces
    // of a multipart layout.
    EXPECT_EQ(EncodeChunked(body.get(), 1, &boundary), c.bytes);
    if (c.kind == FENC_MULTIPART) {
      // The boundary is read back from the first line, after the dashes. In "--abc\r\nrest" the
      // line end is at 5, so 5 - 2 = 3 characters give "abc". In "--\nrest" it is at 2, which
      // gives an empty boundary.
      EXPECT_EQ(boundary, c.bytes.substr(2, c.bytes.find_first_of("\r\n") - 2));
    }
  }
  BodyPtr list = NewBody(FENC_MULTIPART);
  AddField(list.get(), "a", "b");
  // These bytes are well formed, but the body already has a field, and the two ways of filling it
  // exclude each other.
  EXPECT_EQ(Fenc_SetPostBodyBytes(list.get(), reinterpret_cast<const uint8_t*>("--b\r\n"), 5), -1);
  BodyPtr plain = NewBody(FENC_URLENCODED);
  EXPECT_EQ(Fenc_AddFile(plain.get(), "a", 1, "b", 1, "", 0, "/p", 2), -1);
  EXPECT_EQ(Fenc_AddField(plain.get(), "a", -1, "b", 1), -1);
  EXPECT_EQ(Fenc_AddField(plain.get(), nullptr, 3, "b", 1), -1);
}

TEST(FormEncoder, Equality) {
  BodyPtr a = NewBody(FENC_URLENCODED), b = NewBody(FENC_URLENCODED), c = NewBody(FENC_URLENCODED);
  AddField(a.get(), "n", "v");
  AddField(b.get(), "n", "v");
  AddField(c.get(), "n", "w");
  EXPECT_EQ(Fenc_EqualPostBodies(a.get(), a.get()), 1);
  EXPECT_EQ(Fenc_EqualPostBodies(a.get(), b.get()), 1);
  EXPECT_EQ(Fenc_EqualPostBodies(a.get(), c.get()), 0);
  BodyPtr m1 = NewBody(FENC_MULTIPART), m2 = NewBody(FENC_MULTIPART), m3 = NewBody(FENC_MULTIPART);
  for (PostBody* m : {m1.get(), m2.get()}) AddFile(m, "f", "x", "", "/some/path");
  EXPECT_EQ(Fenc_EqualPostBodies(m1.get(), m1.get()), 1);
  // Separate bodies with the same file entry do not count as equal, although separate bodies with
  // the same plain fields do. A body with a file equals only itself here.
  EXPECT_EQ(Fenc_EqualPostBodies(m1.get(), m2.get()), 0);
  AddField(m3.get(), "n", "v");
  EXPECT_EQ(Fenc_EqualPostBodies(m3.get(), a.get()), 0);  // kinds differ
  // The reference count: an encoder holds one of its own.
  FormEncoder* e = Fenc_NewEncoder(a.get(), 8);
  EXPECT_EQ(a->referenceCount, 2);
  Fenc_FreeEncoder(e);
  EXPECT_EQ(a->referenceCount, 1);
}

// A callback item: a byte string handed out a few bytes at a time, and counted when released.
struct TestItem {
  std::string bytes;
  // Advances only when bytes are copied, and nothing in the callbacks sets it back, so one item
  // supplies its bytes for a single encoding.
  size_t position = 0;
  // Kept small so that the reader often returns less than the room offered, which the encoder must
  // not take for the end.
  int32_t maxChunk = 5;
  int32_t failAt = -1;  // fail once position reaches this
  int32_t releases = 0;
};

// Serves two purposes. With writing at 0 it reports the full size and leaves output and position
// alone, so measuring works before, during and after a walk. Otherwise it copies the next bytes,
// and a count of 0 with a result of 0 marks the end.
int32_t ReadItem(void* address, uint8_t* output, int32_t room, int32_t* count, int32_t writing) {
  TestItem* item = static_cast<TestItem*>(address);
  if (!writing) {
    *count = static_cast<int32_t>(item->bytes.size());
    return 0;
  }
  if (item->failAt >= 0 && item->position >= static_cast<size_t>(item->failAt)) return -1;
  // The smallest of the three limits applies: the room, the chunk size and what is left. This
  // keeps the copy inside both buffers and gives 0 at the end.
  size_t n = std::min({static_cast<size_t>(room), static_cast<size_t>(item->maxChunk), item->bytes.size() - item->position});
  std::memcpy(output, item->bytes.data() + item->position, n);
  item->position += n;
  *count = static_cast<int32_t>(n);
  return 0;
}

// Only counts the call and frees nothing, because the items are local variables of the tests.
void ReleaseItem(void* address, PostBody*) { ++static_cast<TestItem*>(address)->releases; }

// Returns the code instead of asserting it, since one test expects the refusal.
int32_t AddItem(PostBody* b, const std::string& name, const std::string& fileName, const std::string& type,
                TestItem* item) {
  return Fenc_AddItem(b, name.data(), static_cast<int32_t>(name.size()), fileName.data(),
                      static_cast<int32_t>(fileName.size()), type.data(), static_cast<int32_t>(type.size()), item,
                      ReadItem, ReleaseItem);
}

// Quotes the path for the shell. The path itself must not contain a single quote.
std::string PythonQuote(const std::string& path) { return "'" + path + "'"; }

// Random field lists over every byte value, blanks and line ends, urlencoded and read back by
// urllib.parse.parse_qsl. Deviation from a plain round trip: every CR, LF or CR LF comes back as CR LF.
TEST(FormEncoder, UrlencodedAgainstPython) {
  TempDir dir;
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(1234);
  const std::string pieces[] = {" ", "\r", "\n", "\r\n", "&", "=", "+", "%"};
  std::ostringstream expected;
  Bytes all;
  for (int32_t round = 0; round < 40; ++round) {
    BodyPtr body = NewBody(FENC_URLENCODED);
    int32_t count = static_cast<int32_t>(random() % 6);
    std::string want;
    for (int32_t f = 0; f < count; ++f) {
      std::string field[2];
      for (std::string& text : field) {
        int32_t length = static_cast<int32_t>(random() % 12);
        for (int32_t i = 0; i < length; ++i) {
          // A quarter of the picks come from the special pieces, which random bytes alone would
          // rarely produce. Neighbouring picks can also join a CR and an LF into one line end.
          if (random() % 4 == 0) text += pieces[random() % 8];
          else text += static_cast<char>(random() % 256);
        }
      }
      AddField(body.get(), field[0], field[1]);
      // Builds the expected text separately from the encoder. CR LF is consumed as a pair, so
      // "\r\n\n" becomes two line ends, not three.
      for (std::string& text : field) {
        std::string normal;
        for (size_t i = 0; i < text.size(); ++i) {
          if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            normal += "\r\n";
          } else {
            normal += text[i];
          }
        }
        want += ToHex(ToBytes(normal)) + " ";
      }
    }
    expected << want << "\n";
    // The sizes run from 8 to 15, and every third round uses 107, 110 or 113, so both tight and
    // roomy buffers are covered.
    std::string encoded = EncodeChunked(body.get(), 7 + round % 9 + (round % 3 == 0 ? 100 : 0));
    EXPECT_EQ(encoded, EncodeAll(body.get()));
    all.insert(all.end(), encoded.begin(), encoded.end());
    // A newline can separate the bodies because the encoding escapes every LF inside them. The
    // script drops the empty piece after the last one, while a body without fields keeps its own
    // empty line.
    all.push_back('\n');
  }
  WriteFileBytes(dir.File("bodies"), all);
  int status = 0;
  // Latin-1 maps each byte to the character of the same number, so arbitrary bytes survive
  // decoding. Printing in hex with a trailing space matches the layout of the expected text.
  std::string got = RunCommand(
      "python3 -c \"import sys, urllib.parse\n"
      "for line in open(sys.argv[1], 'rb').read().split(b'\\n')[:-1]:\n"
      "  out = ''\n"
      "  for n, v in urllib.parse.parse_qsl(line.decode('ascii'), keep_blank_values=True, encoding='latin-1'):\n"
      "    out += n.encode('latin-1').hex() + ' ' + v.encode('latin-1').hex() + ' '\n"
      "  print(out)\n\" " +
          PythonQuote(dir.File("bodies")),
      &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(got, expected.str());
}

// Multipart bodies with value, file and callback fields read by Python's email parser.
TEST(FormEncoder, MultipartAgainstPython) {
  TempDir dir;
  std::mt19937 random(99);
  Bytes fileBytes(3000);
  for (uint8_t& c : fileBytes) c = static_cast<uint8_t>(random());
  WriteFileBytes(dir.File("data.bin"), fileBytes);
  // Declared before the body, which keeps a pointer to it, so the item is destroyed after the
  // body.
  TestItem item;
  for (int32_t i = 0; i < 2000; ++i) item.bytes += static_cast<char>(random());
  BodyPtr body = NewBody(FENC_MULTIPART);
  AddField(body.get(), "plain", "some\r\nvalue");
  AddFile(body.get(), "upload", "data.bin", "image/png", dir.File("data.bin"));
  ASSERT_EQ(AddItem(body.get(), "blob", "blob.dat", "", &item), 0);
  EXPECT_EQ(body->flags & (FENC_HAS_FILE | FENC_HAS_ITEMS), FENC_HAS_FILE | FENC_HAS_ITEMS);
  std::string boundary;
  std::string out = EncodeChunked(body.get(), FENC_BUFFER_SIZE, &boundary);
  EXPECT_EQ(item.releases, 1);  // the encoder hands the item back once when it goes
  // The parser learns the boundary from this header, and the blank line ends the headers before
  // the encoded body starts.
  std::string message = "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n\r\n" + out;
  WriteFileBytes(dir.File("message"), ToBytes(message));
  int status = 0;
  std::string got = RunCommand(
      "python3 -c \"import sys, email, email.policy\n"
      "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
      "for p in m.iter_parts():\n"
      "  print(p.get_param('name', header='content-disposition'), p.get_filename(), p.get_content_type(),"
      " p.get_payload(decode=True).hex())\n\" " +
          PythonQuote(dir.File("message")),
      &status);
  ASSERT_EQ(status, 0);
  // The plain field carries neither a file name nor a type, so the parser reports None and its
  // default text/plain. The callback field was added with an empty type and arrives as
  // application/octet-stream.
  EXPECT_EQ(got, "plain None text/plain " + ToHex(ToBytes("some\r\nvalue")) + "\n" +
                     "upload data.bin image/png " + ToHex(fileBytes) + "\n" + "blob blob.dat application/octet-stream " +
                     ToHex(ToBytes(item.bytes)) + "\n");
}

TEST(FormEncoder, CallbackFailureAndWrongEntries) {
  TestItem item;
  item.bytes = std::string(100, 'q');
  item.failAt = 20;
  BodyPtr body = NewBody(FENC_MULTIPART);
  ASSERT_EQ(AddItem(body.get(), "n", "f", "", &item), 0);
  FormEncoder* e = Fenc_NewEncoder(body.get(), 256);
  int32_t r;
  while ((r = Fenc_EncodeNext(e)) == -2) Fenc_ConsumeOutput(e, e->outputLength);
  // The reader hands out 5 bytes at a time, so it reaches position 20 after four full reads and
  // fails on the next. That failure must come out of the encoder, and the item must still be
  // released exactly once.
  EXPECT_EQ(r, -1);
  Fenc_FreeEncoder(e);
  EXPECT_EQ(item.releases, 1);
  // Items belong to multipart bodies only; a buffer too small for a fixed piece fails instead of
  // stalling.
  BodyPtr plain = NewBody(FENC_URLENCODED);
  EXPECT_EQ(AddItem(plain.get(), "n", "f", "", &item), -1);
  BodyPtr small = NewBody(FENC_MULTIPART);
  AddField(small.get(), "a", "1");
  e = Fenc_NewEncoder(small.get(), 16);
  // The 42 characters of a drawn boundary cannot fit into 16 bytes. Answering -2 here would leave
  // the caller consuming nothing forever.
  EXPECT_EQ(Fenc_EncodeNext(e), -1);
  Fenc_FreeEncoder(e);
  // An unknown kind can be created and filled. It is refused only when something has to be encoded
  // or measured.
  BodyPtr unknown = NewBody(3);
  AddField(unknown.get(), "a", "1");
  e = Fenc_NewEncoder(unknown.get(), 16);
  EXPECT_EQ(Fenc_EncodeNext(e), -1);
  EXPECT_EQ(Fenc_MeasureLength(e), -1);
  Fenc_FreeEncoder(e);
}

TEST(FormEncoder, ConsumeMovesTheRestToTheFront) {
  BodyPtr body = NewBody(FENC_URLENCODED);
  EXPECT_EQ(Fenc_SetPostBodyBytes(body.get(), reinterpret_cast<const uint8_t*>("0123456789"), 10), 0);
  FormEncoder* e = Fenc_NewEncoder(body.get(), 8);
  EXPECT_EQ(Fenc_EncodeNext(e), -2);
  EXPECT_EQ(e->outputLength, 8);
  // A negative count changes nothing.
  Fenc_ConsumeOutput(e, -3);
  EXPECT_EQ(e->outputLength, 8);
  Fenc_ConsumeOutput(e, 3);  // 5 left, more than taken: they stay where they are
  EXPECT_EQ(e->outputStart, 3);
  Fenc_ConsumeOutput(e, 3);  // 2 left: moved to the front
  EXPECT_EQ(e->outputStart, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Fenc_OutputBytes(e)), 2), "67");
  // The two bytes kept and the last two of the body now fit together, so this call finishes with
  // "6789".
  EXPECT_EQ(Fenc_EncodeNext(e), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Fenc_OutputBytes(e)), static_cast<size_t>(e->outputLength)),
            "6789");
  // Consuming more than is held empties the buffer and does not push the length below zero.
  Fenc_ConsumeOutput(e, 100);
  EXPECT_EQ(e->outputLength, 0);
  Fenc_FreeEncoder(e);
}

// Out of memory in every constructor and setter: the codes, and the body as it was.
TEST(FormEncoder, OutOfMemory) {
  // n picks which allocation fails, and each value must make the call fail. The upper bounds in
  // this test therefore follow the number of allocations in each function and have to change with
  // it.
  for (int32_t n = 1; n <= 2; ++n) {
    Mem_SetDebugFailAt(n, 0);
    EXPECT_EQ(Fenc_NewPostBody(0, FENC_URLENCODED), nullptr) << n;
    Mem_SetDebugFailAt(0, 0);
  }
  BodyPtr body = NewBody(FENC_MULTIPART);
  AddField(body.get(), "a", "1");
  const int32_t before = body->length;
  Mem_SetDebugFailAt(1, 0);
  // The value is long so that the body has to grow. A short one might fit into room it already has
  // and never reach the failing allocation.
  EXPECT_EQ(Fenc_AddField(body.get(), "b", 1, std::string(500, 'v').data(), 500), -6);
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Fenc_AddFile(body.get(), "b", 1, "c", 1, "", 0, std::string(500, 'p').data(), 500), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(body->length, before);
  // The flag may be set only once the file entry is really stored.
  EXPECT_EQ(body->flags & FENC_HAS_FILE, 0);
  BodyPtr raw = NewBody(FENC_URLENCODED);
  Mem_SetDebugFailAt(1, 0);
  const std::string many(5000, 'r');
  EXPECT_EQ(Fenc_SetPostBodyBytes(raw.get(), reinterpret_cast<const uint8_t*>(many.data()), 5000), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(raw->length, 0);
  for (int32_t n = 1; n <= 3; ++n) {
    Mem_SetDebugFailAt(n, 0);
    EXPECT_EQ(Fenc_NewEncoder(body.get(), FENC_BUFFER_SIZE), nullptr) << n;
    Mem_SetDebugFailAt(0, 0);
    // A constructor that fails after taking its reference must give it back, or the body would
    // never be freed.
    EXPECT_EQ(body->referenceCount, 1);
  }
  for (int32_t n = 1; n <= 4; ++n) {
    // The outputs start with values that are plainly wrong, so the checks below prove that a
    // failure resets both. The fake handle is never dereferenced.
    MemHandle text = reinterpret_cast<MemHandle>(1);
    int32_t length = 5;
    Mem_SetDebugFailAt(n, 0);
    int32_t r = Fenc_EncodeAll(body.get(), &text, &length);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(r, -6) << n;
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0);
  }
}

}  // namespace
