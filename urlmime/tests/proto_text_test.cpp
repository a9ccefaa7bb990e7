// The protocol text helpers; the address literals are compared with glibc's inet_pton.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "urlmime/proto_text.h"
#include "foundation/heap/mem.h"

namespace {

// Checks the HTTP and MIME text routines against tables of inputs and results, published Base64
// vectors and, for addresses, inet_pton. Span turns a counted span into a string and shows a null
// start as "<null>", so a missing value differs from an empty one. Encode and Decode call the
// codec twice, first with a null destination for the size and then into a buffer of that size, and
// expect the same count from both. Tests that use memory handles lock them to read the text, then
// unlock and free them.
std::string Span(const char* p, int32_t n) { return p ? std::string(p, static_cast<size_t>(n)) : "<null>"; }
std::string Span(MimeSpan s) { return Span(s.start, s.length); }
const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

std::string Encode(const std::string& in, int32_t lineLength = 0, const char* lineEnd = nullptr) {
  int32_t n = Mime_Base64Encode(nullptr, U(in.data()), static_cast<int32_t>(in.size()), nullptr, lineLength, lineEnd);
  std::string out(static_cast<size_t>(n), '?');
  // For empty input the buffer is empty too, but data() is not null, so this call still writes
  // instead of asking for the size again.
  EXPECT_EQ(Mime_Base64Encode(out.data(), U(in.data()), static_cast<int32_t>(in.size()), nullptr, lineLength, lineEnd),
            n);
  return out;
}

// A limit of 0 means no limit, and the null table passed below selects the standard alphabet.
std::string Decode(const std::string& in, int32_t limit = 0, const char* skip = "", bool escaped = false) {
  const int32_t n = static_cast<int32_t>(in.size());
  int32_t count = escaped ? Mime_Base64DecodeEscaped(in.data(), n, nullptr, limit, skip, nullptr)
                          : Mime_Base64Decode(in.data(), n, nullptr, limit, skip, nullptr);
  std::string out(static_cast<size_t>(count), '?');
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
  EXPECT_EQ(escaped ? Mime_Base64DecodeEscaped(in.data(), n, dst, limit, skip, nullptr)
                    : Mime_Base64Decode(in.data(), n, dst, limit, skip, nullptr),
            count);
  return out;
}

TEST(ProtoText, HeaderTableAndScanners) {
  EXPECT_EQ(Mime_FindStdHeader("content-TYPE:", 13)->row.id, 51);
  EXPECT_EQ(Mime_FindStdHeader("Cache-Control:", 14)->group, 0u);
  EXPECT_EQ(Mime_FindStdHeader("cookie:", 7)->row.id, 30);
  EXPECT_EQ(Mime_FindStdHeader("proxy-authentication-info:", 26)->row.id, 42);
  EXPECT_EQ(Mime_FindStdHeader("last-modified:", 14)->group, 3u);
  // The colon is part of the key: the same name without it has no row.
  EXPECT_EQ(Mime_FindStdHeader("Content-Type", 12), nullptr);
  // Takes every id to its name and back in upper case, which shows that the ids are dense from 0
  // and the lookup ignores case.
  for (int32_t id = 0; id < MIME_STD_HEADER_COUNT; ++id) {
    int32_t length = 0;
    const char* name = Mime_StdHeaderName(id, &length);
    ASSERT_NE(name, nullptr);
    std::string upper(name, static_cast<size_t>(length));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Mime_FindStdHeader(upper.data(), length)->row.id, id) << upper;
  }

  // The wanted header stands behind a line with no colon and a line with an empty name, both of
  // which the search must step over. The last line has no line end, so the scanner also has to
  // stop at the counted length.
  const std::string block =
      "Server: x\r\nno colon line\r\n: empty name\r\ncontent-type:  text/html ; charset=\"a;b\" ;q\r\n"
      "Content-Type: image/png\r\nX:";
  MimeHeaderScanner s;
  Mime_InitHeaderScanner(&s, block.data(), static_cast<int32_t>(block.size()));
  // With a null name the last argument is a header id and not a length.
  ASSERT_EQ(Mime_FindHeader(&s, nullptr, MIME_HEADER_CONTENT_TYPE), 1);
  EXPECT_EQ(Span(s.name, s.nameLength), "content-type");
  // Blanks around the value are cut, but quotes and parameters stay in it, ready for a second
  // scanner.
  EXPECT_EQ(Span(s.value, s.valueLength), "text/html ; charset=\"a;b\" ;q");
  MimeHeaderScanner params;
  Mime_InitHeaderScanner(&params, s.value, s.valueLength);
  // The parameter scanner returns the media type itself first, as a name; the parameters follow on
  // later calls.
  ASSERT_EQ(Mime_NextParam(&params), 1);
  EXPECT_EQ(Span(params.name, params.nameLength), "text/html");
  ASSERT_EQ(Mime_NextParam(&params), 1);
  EXPECT_EQ(Span(params.name, params.nameLength), "charset");
  // The quotes are removed, and the semicolon between them does not end the value.
  EXPECT_EQ(Span(params.value, params.valueLength), "a;b");
  ASSERT_EQ(Mime_NextParam(&params), 1);
  EXPECT_EQ(Span(params.name, params.nameLength), "q");
  // A parameter without an equals sign is still returned, with a value length of 0.
  EXPECT_EQ(params.valueLength, 0);
  EXPECT_EQ(Mime_NextParam(&params), 0);
  // The next call finds the next occurrence; then the search ends at the end of the block.
  ASSERT_EQ(Mime_FindHeader(&s, "CONTENT-TYPE:", 13), 1);
  EXPECT_EQ(Span(s.value, s.valueLength), "image/png");
  // The previous call left the scanner behind the second Content-Type line, so only "X:" remains
  // and the search fails.
  EXPECT_EQ(Mime_FindHeader(&s, "Content-Type", 12), 0);
  EXPECT_EQ(s.valueLength, 0);
  // A failed search leaves the value as an empty span at the end of the block, not as a null
  // pointer.
  EXPECT_EQ(s.value, block.data() + block.size());
  // An unterminated quoted value stops at the end of the text.
  const char* open = "a=\"unterminated";
  Mime_InitHeaderScanner(&params, open, 15);
  ASSERT_EQ(Mime_NextParam(&params), 1);
  EXPECT_EQ(Span(params.value, params.valueLength), "unterminated");
}

TEST(ProtoText, Unfolding) {
  const char* text = "A: 1\r\n \t 2\r\nB: 3\n\tx\r\nC: 4";
  MemHandle h = Str_NewHandleFromCStr(text);
  int32_t length = static_cast<int32_t>(std::strlen(text));
  // Each line break followed by blanks shrinks to one space, and a bare line feed counts as a
  // break too. The 25 characters lose four at the first fold and one at the second, which leaves
  // the 20 checked below. The new length comes back through the pointer; the return value is 0.
  EXPECT_EQ(Mime_UnfoldHeaders(h, &length), 0);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(h)), "A: 1 2\r\nB: 3 x\r\nC: 4");
  EXPECT_EQ(length, 20);
  Mem_Unlock(h);
  Mem_FreeHandle(h);
  EXPECT_EQ(Mime_IsFoldSpace('\t'), 1);
  EXPECT_EQ(Mime_IsFoldSpace('\n'), 0);
}

TEST(ProtoText, Base64) {
  // RFC 4648 section 10, every length modulo 3.
  const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(Encode(v[0]), v[1]);
    EXPECT_EQ(Decode(v[1]), v[0]);
  }
  // The line end also follows a last line that is not full: 4 characters, far below 76, still get
  // one.
  EXPECT_EQ(Encode("foo", 76, "\r\n"), "Zm9v\r\n");
  // 57 bytes are 19 groups of three and encode to 19 * 4 = 76 characters, exactly one full line.
  std::string long57(57, 'a');
  std::string encoded = Encode(long57 + long57 + "b", 76, "\r\n");
  // Two full lines and the 4 characters of "b", each with its line end, make 162.
  EXPECT_EQ(encoded.size(), 76u + 2 + 76 + 2 + 4 + 2);
  EXPECT_EQ(encoded.substr(76, 2), "\r\n");
  EXPECT_EQ(encoded.substr(encoded.size() - 2), "\r\n");
  int32_t count = 0;
  std::string decoded(200, '?');
  // The return value counts the characters consumed, here all 162, while count receives the
  // decoded bytes, 57 + 57 + 1 = 115, which fit in the 200 provided.
  EXPECT_EQ(Mime_Base64DecodeLines(encoded.data(), static_cast<int32_t>(encoded.size()),
                                   reinterpret_cast<uint8_t*>(decoded.data()), &count),
            static_cast<int32_t>(encoded.size()));
  EXPECT_EQ(decoded.substr(0, static_cast<size_t>(count)), long57 + long57 + "b");

  MemHandle h = Mime_Base64EncodeToHandle(U("foob"), 4);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(h)), "Zm9vYg==");
  Mem_Unlock(h);
  MemHandle buffer = Str_NewHandleFromCStr("x=");
  BufCursor cursor;
  // The appends share this cursor and depend on it, so it is opened before the first and closed
  // with Buf_End before the buffer is locked and read.
  Buf_BeginAppend(buffer, &cursor);
  // The handle already holds "Zm9vYg==", so its text is encoded a second time to "Wm05dllnPT0=";
  // the "Zg==" behind it comes from the next call.
  EXPECT_EQ(Mime_AppendBase64OfHandle(buffer, &cursor, h), 1);
  EXPECT_EQ(Mime_AppendBase64(buffer, &cursor, U("f"), 1), 1);
  Buf_End(buffer, &cursor);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(buffer)), "x=Wm05dllnPT0=Zg==");
  Mem_Unlock(buffer);
  Mem_FreeHandle(buffer);
  Mem_FreeHandle(h);

  // Truncated input, limits, skip texts and escapes.
  EXPECT_EQ(Decode("Zm9vY"), "foo");
  // An unfinished group yields the whole bytes it holds: two characters carry 12 bits and give one
  // byte, while a single one carries 6 and gives none.
  EXPECT_EQ(Decode("Zm9vYm"), "foob");
  EXPECT_EQ(Decode("Z"), "");
  // The limit counts output bytes and may cut inside a group of three.
  EXPECT_EQ(Decode("Zm9vYmFy", 4), "foob");
  EXPECT_EQ(Decode("Zm-9v-YmFy", 0, "-"), "foobar");
  // %59 is the escape for Y, which completes the group "YmFy".
  EXPECT_EQ(Decode("Zm9v%59mFy", 0, "", true), "foobar");
  EXPECT_EQ(Decode("Zm9v%5", 0, "", true).size(), 4u);  // a cut escape is a plain character
  // The first padding character ends the decoding, so "9v" is ignored.
  EXPECT_EQ(Decode("Zm=9v"), "f");
}

TEST(ProtoText, QuotedPrintable) {
  // used counts the input consumed with its line end. A trailing "=" joins lines and drops the
  // line end: 6 used, "abc" out. Otherwise blanks before the line end go and CRLF stays, as in
  // "a=b\r\n". Bad escapes such as "=zz" pass through unchanged, and the bytes 0x01 and 0x80 are
  // dropped.
  struct Case {
    const char* in;
    int32_t used;
    const char* out;
  } cases[] = {
      {"abc=\r\ndef", 6, "abc"},
      {"a=3Db \t\r\nnext", 9, "a=b\r\n"},
      {"a=zz=4\x01\x80 b\r\n", 12, "a=zz=4 b\r\n"},
      {"tail=", 5, "tail="},
      {"x\ny", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    uint8_t out[64];
    // Starts at -1 so that a decoder that forgets to set the count is noticed, also in the cases
    // that use no input.
    int32_t count = -1;
    int32_t n = static_cast<int32_t>(std::strlen(c.in));
    EXPECT_EQ(Mime_QpDecodeLine(c.in, n, out, &count), c.used) << c.in;
    EXPECT_EQ(Span(reinterpret_cast<const char*>(out), count), c.out) << c.in;
  }
  int32_t count = -1;
  // A null destination is no size query here, unlike in the Base64 routines: nothing is used and
  // the count is 0.
  EXPECT_EQ(Mime_QpDecodeLine("abc", 3, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
}

// The literal parser against inet_pton on a table and on generated texts. Deviations: a bracketed
// IPv6 literal is accepted (the brackets of a URL host); a dotted IPv4 tail inside an IPv6 literal
// is not; an IPv4 part with leading zeros is read as decimal ("01.2.3.4" is 1.2.3.4), where
// inet_pton refuses it.
std::string StripLeadingZeros(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    // Zeros are skipped only at the start of a part and only while another digit follows, so "01"
    // becomes "1" and "00" becomes "0", never an empty part.
    bool partStart = i == 0 || t[i - 1] == '.';
    if (partStart)
      while (i + 1 < t.size() && t[i] == '0' && t[i + 1] >= '0' && t[i + 1] <= '9') ++i;
    out += t[i];
  }
  return out;
}

TEST(ProtoText, AddressLiteralsAgreeWithInetPton) {
  IpAddressRecord a{};
  ASSERT_EQ(Url_ParseIpLiteral("[::1]", 5, &a), 1);
  EXPECT_EQ(a.family, 6);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(a.bytes[i], 0) << i;
  EXPECT_EQ(a.bytes[15], 1);
  EXPECT_EQ(Url_ParseIpLiteral("1.2.3", 5, &a), 0);
  EXPECT_EQ(Url_ParseIpLiteral("300.0.0.1", 9, &a), 0);
  EXPECT_EQ(Url_ParseIpLiteral("::ffff:1.2.3.4", 14, &a), 0);
  ASSERT_EQ(Url_ParseIpLiteral("10.0.255.1", 10, &a), 1);
  EXPECT_EQ(a.family, 4);
  // The bytes are in network order, so the first part, 10, comes first.
  EXPECT_EQ(std::memcmp(a.bytes, "\x0a\x00\xff\x01", 4), 0);

  std::vector<std::string> texts = {"1.2.3.4", "255.255.255.255", "256.1.1.1", "1..2.3", ".1.2.3", "1.2.3.4.",
                                    "1.2.3.4.5", "01.2.3.4", "0.0.0.0", "1234.1.1.1", "", "::", "::1", "1::",
                                    "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9", "1::2::3", ":::", "1:::2", "12345::",
                                    "fe80::1:2", "FFFF::", ":1::", "1:2:3:4:5:6:7::", "::1:2:3:4:5:6:7",
                                    "1:2:3:4:5:6:7", "g::1", "1:", ":1"};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  uint32_t seed = 7;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper half of the state, because the low bits of such a generator repeat after
    // short periods.
    return (seed >> 16) % n;
  };
  // The order matters: the first six pieces are plain decimal numbers, and IPv4 texts draw from
  // those alone with next(6), while IPv6 texts draw from all 14.
  const char* pieces[] = {"0", "1", "255", "256", "999", "00", "ff", "FFFF", "12345", "a", ":", "::", ".", ""};
  for (int i = 0; i < 600; ++i) {
    std::string t;
    int n = 1 + static_cast<int>(next(9));
    bool v4 = next(2) == 0;
    for (int k = 0; k < n; ++k) {
      if (k > 0) t += v4 ? "." : (next(8) == 0 ? "::" : ":");
      t += pieces[next(v4 ? 6 : 14)];
    }
    texts.push_back(t);
  }
  int compared = 0;
  for (const std::string& t : texts) {
    IpAddressRecord ours{};
    int32_t got = Url_ParseIpLiteral(t.data(), static_cast<int32_t>(t.size()), &ours);
    unsigned char want[16] = {};
    // Decides which family inet_pton is asked for. A text of digits alone counts as dotted, and so
    // does an empty one, since no other character is found in it.
    bool dotted = t.find_first_not_of("0123456789.") == std::string::npos;
    int family = dotted ? AF_INET : AF_INET6;
    // Leading zeros are removed for inet_pton only; our parser gets the text as generated, because
    // it reads "01" as 1.
    int expected = inet_pton(family, (dotted ? StripLeadingZeros(t) : t).c_str(), want);
    EXPECT_EQ(got, expected) << "\"" << t << "\"";
    // Addresses are compared only when both accept, since a refused text leaves no address to
    // compare.
    if (got == 1 && expected == 1) {
      EXPECT_EQ(ours.family, dotted ? 4 : 6);
      EXPECT_EQ(std::memcmp(ours.bytes, want, dotted ? 4 : 16), 0) << t;
    }
    ++compared;
  }
  // The 29 listed and 600 generated texts make 629, so this fails if either group is mostly lost.
  EXPECT_GT(compared, 600);
}

TEST(ProtoText, CacheControlDispositionMultipart) {
  // count is the number of directives recognised with a usable value. "private" and the quoted
  // "a,b" add nothing, and a max-age without a number is not counted and leaves maxAge at -1.
  // Names must match whole, so "no-cachex" is not no-cache.
  struct Case {
    const char* value;
    int32_t count, maxAge, noCache, noStore, mustRevalidate;
  } cases[] = {
      {"max-age=60, no-store", 2, 60, 0, 1, 0},
      {"private, community=\"a,b\", MAX-AGE = 5", 1, 5, 0, 0, 0},
      {"max-age, max-age=", 0, -1, 0, 0, 0},
      {"no-cache=\"Set-Cookie\", must-revalidate", 2, -1, 1, 0, 1},
      {"no-cachex, no-storey", 0, -1, 0, 0, 0},
      {"", 0, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Left unset on purpose: the parser has to write all four outputs, even when it recognises no
    // directive.
    int32_t maxAge, noCache, noStore, must;
    EXPECT_EQ(Mime_ParseCacheControl(c.value, static_cast<int32_t>(std::strlen(c.value)), &maxAge, &noCache, &noStore,
                                     &must),
              c.count)
        << c.value;
    EXPECT_EQ(maxAge, c.maxAge) << c.value;
    EXPECT_EQ(noCache, c.noCache) << c.value;
    EXPECT_EQ(noStore, c.noStore) << c.value;
    EXPECT_EQ(must, c.mustRevalidate) << c.value;
  }

  const char* disposition = " Attachment ; FILENAME=\"a b.txt\"; size=12";
  // The record carries the input in its first two fields and receives the file name in the others.
  MimeContentDisposition d = {disposition, static_cast<int32_t>(std::strlen(disposition)), nullptr, 0};
  int32_t attachment = 0;
  ASSERT_EQ(Mime_ParseContentDisposition(&d, &attachment), 1);
  EXPECT_EQ(attachment, 1);
  EXPECT_EQ(Span(d.fileName, d.fileNameLength), "a b.txt");
  MimeDispositionParams p{};
  p.value = disposition;
  p.length = d.length;
  ASSERT_EQ(Mime_ParseDispositionParams(&p), 1);
  // The type keeps the case of the source and loses only the blanks around it.
  EXPECT_EQ(Span(p.type), "Attachment");
  EXPECT_EQ(Span(p.size), "12");
  EXPECT_EQ(p.readDate.length, 0);
  p.length = 0;
  EXPECT_EQ(Mime_ParseDispositionParams(&p), 0);

  const char* multipart = "Multipart/Related; boundary=\"--x\"; type=text/html; start-info=a";
  MimeMultipartType m{};
  m.value = multipart;
  m.length = static_cast<int32_t>(std::strlen(multipart));
  ASSERT_EQ(Mime_ParseMultipartType(&m), 1);
  EXPECT_EQ(Span(m.boundary), "--x");
  EXPECT_EQ(Span(m.type), "text/html");
  EXPECT_EQ(Span(m.startInfo), "a");
  EXPECT_EQ(m.start.length, 0);
  // An absent parameter is an empty span at the end of the value, so its start is not null and the
  // length is what tells.
  EXPECT_EQ(m.start.start, multipart + m.length);
  m.value = "text/plain; boundary=x";
  m.length = 22;
  // Although a boundary is given, a type other than multipart is refused.
  EXPECT_EQ(Mime_ParseMultipartType(&m), 0);
}

TEST(ProtoText, StatusLine) {
  // "HTTP/" is found in any case and behind other text. The code needs three digits on the same
  // line, so "20\r\n0" gives -1, yet the version is still reported. "HTTP/" alone has an empty
  // version, while a text without it sets the offset to -1.
  struct Case {
    const char* text;
    int32_t code;
    const char* version;
    const char* reason;  // null: none
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nServer: x", 200, "1.1", "OK"},
      {"junk http/1.0  404 Not Found", 404, "1.0", "Not Found"},
      {"HTTP/1.1 301", 301, "1.1", nullptr},
      {"HTTP/1.1 20", -1, "1.1", nullptr},
      {"HTTP/1.1 20\r\n0", -1, "1.1", nullptr},
      {"HTTP/1.1", -1, "1.1", nullptr},
      {"HTTP/", -1, "", nullptr},
      {"HTTP/1.1 2x0 OK", -1, "1.1", nullptr},
      {"no status", -1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    MemHandle h = Str_NewHandleFromCStr(c.text);
    int32_t vo, vl, ro, rl;
    EXPECT_EQ(Mime_ParseStatusLine(h, &vo, &vl, &ro, &rl), c.code) << c.text;
    if (c.version) {
      // The routine returns offsets into the handle's text, which is a copy of c.text, so they can
      // be applied to c.text without a lock.
      EXPECT_EQ(std::string(c.text + vo, static_cast<size_t>(vl)), c.version) << c.text;
    } else {
      EXPECT_EQ(vo, -1);
    }
    if (c.reason) {
      EXPECT_EQ(std::string(c.text + ro, static_cast<size_t>(rl)), c.reason) << c.text;
    } else {
      EXPECT_EQ(ro, -1) << c.text;
      EXPECT_EQ(rl, 0);
    }
    Mem_FreeHandle(h);
  }
}

TEST(ProtoText, PathsExtensionsBoundaries) {
  // Equal paths give 0. A 1 means that the second path lies below the first, as with "/a/" and
  // "/a/b/c"; 2 is the reverse and 3 means unrelated. A shared beginning is not enough: "/a" and
  // "/ab" give 3.
  struct Case {
    const char* a;
    const char* b;
    int32_t result;
  } cases[] = {{nullptr, nullptr, 0}, {nullptr, "/", 3}, {"", "", 0},           {"", "/a", 1},
               {"/a", "", 2},         {"/a", "/a", 0},   {"/a", "/b", 3},       {"/a/", "/a/bc", 1},
               {"/a/bc", "/a/", 2},    {"/a/", "/a/b/c", 1}, {"/a", "/ab", 3},   {"/a/", "/a/x", 0}};
  for (const Case& c : cases) {
    int32_t la = c.a ? static_cast<int32_t>(std::strlen(c.a)) : 0;
    int32_t lb = c.b ? static_cast<int32_t>(std::strlen(c.b)) : 0;
    EXPECT_EQ(Mime_ComparePaths(c.a, la, c.b, lb), c.result) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
  }
  // Only the part after the last dot counts, in any case, and the list may be separated by commas,
  // blanks or tabs.
  EXPECT_EQ(Mime_ExtensionInList("a.b.PNG", 7, "gif, png\tjpg"), 1);
  EXPECT_EQ(Mime_ExtensionInList("a.png", 5, "gif,jpg"), 0);
  EXPECT_EQ(Mime_ExtensionInList("noext", 5, "gif"), 0);
  EXPECT_EQ(Mime_ExtensionInList("a.png", 5, ""), 1);
  EXPECT_EQ(Mime_ExtensionInList("a.png", 5, nullptr), 0);
  EXPECT_STREQ(Mime_GetFixedBoundary(0), "-----------------------------3943144700513\r\n");
  // The closing form differs only by the two hyphens before the line end.
  EXPECT_STREQ(Mime_GetFixedBoundary(1), "-----------------------------3943144700513--\r\n");
  MemHandle b1 = Mime_NewRandomBoundary();
  MemHandle b2 = Mime_NewRandomBoundary();
  // Copies the text while the handle is locked, so that the checks do not depend on the lock.
  std::string s1 = static_cast<const char*>(Mem_Lock(b1));
  std::string s2 = static_cast<const char*>(Mem_Lock(b2));
  EXPECT_EQ(s1.size(), 42u);
  EXPECT_EQ(s1.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
  EXPECT_NE(s1, s2);
  Mem_Unlock(b1);
  Mem_Unlock(b2);
  Mem_FreeHandle(b1);
  Mem_FreeHandle(b2);
}

}  // namespace
