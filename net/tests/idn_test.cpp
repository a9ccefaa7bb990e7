// International host names: Punycode against the published samples both ways, its overflow and
// digit checks, the reduced Nameprep, label limits, and whole hosts in both directions (compared
// with the usual IDNA conversion where this system's Nameprep agrees with it).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/charsets/cs_types.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "net/idn.h"
#include "urlmime/idn.h"

namespace {

std::u32string ToCodes(const std::string& ascii) { return std::u32string(ascii.begin(), ascii.end()); }

std::string Ucs4(const std::u32string& codes) {
  std::string out;
  for (char32_t c : codes) {
    out += static_cast<char>(c >> 24);
    out += static_cast<char>((c >> 16) & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

const uint32_t* Raw(const std::u32string& s) { return reinterpret_cast<const uint32_t*>(s.data()); }

// {result, text} of a host conversion in UTF-8.
struct Converted {
  int32_t result;
  std::string text;
};
Converted Host(const std::string& host, bool toAscii, int32_t charset = CHARSET_UTF_8) {
  MemHandle out = nullptr;
  int32_t r = toAscii ? Idn_HostToAscii(host.data(), static_cast<int32_t>(host.size()), charset, &out)
                      : Idn_HostToUnicode(host.data(), static_cast<int32_t>(host.size()), charset, &out);
  Converted c{r, ""};
  if (out != nullptr) {
    c.text.assign(static_cast<const char*>(Mem_Lock(out)), static_cast<size_t>(Str_HandleLength(out)));
    Mem_Unlock(out);
    Mem_FreeHandle(out);
  }
  if (r < 0) {
    EXPECT_EQ(out, nullptr);
  }
  return c;
}

int32_t LabelToAscii(const std::u32string& label, std::string* out, uint32_t options = 0) {
  std::string bytes = Ucs4(label);
  char buffer[IDN_LABEL_MAX];
  int32_t r = Idn_LabelToAscii(options, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int32_t>(bytes.size()), buffer);
  if (r > 0) out->assign(buffer, static_cast<size_t>(r));
  return r;
}

struct PunySample {
  const char32_t* unicode;
  const char* encoded;
};
// The published samples; the encoded forms equal a standard Punycode codec's.
const PunySample kSamples[] = {
#include "idn_samples.inc"
};

TEST(IdnPunycode, PublishedSamplesBothWays) {
  for (const PunySample& s : kSamples) {
    std::u32string codes = s.unicode;
    char out[256];
    int32_t n = Idn_PunycodeEncode(Raw(codes), static_cast<int32_t>(codes.size()), 256, out);
    ASSERT_GT(n, 0) << s.encoded;
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), s.encoded);
    std::u32string in = ToCodes(s.encoded);
    uint32_t decoded[256];
    int32_t m = Idn_PunycodeDecode(Raw(in), static_cast<int32_t>(in.size()), 256, decoded);
    ASSERT_EQ(m, static_cast<int32_t>(codes.size())) << s.encoded;
    EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(decoded), static_cast<size_t>(m)), codes) << s.encoded;
  }
}

TEST(IdnPunycode, LimitsAndBadInput) {
  // The output limit, both ways: exactly enough passes, one less is -8.
  std::u32string bucher = U"b\u00FCcher";
  char out[16];
  EXPECT_EQ(Idn_PunycodeEncode(Raw(bucher), 6, 9, out), 9);
  EXPECT_EQ(Idn_PunycodeEncode(Raw(bucher), 6, 8, out), -8);
  std::u32string kva = ToCodes("bcher-kva");
  uint32_t decoded[8];
  EXPECT_EQ(Idn_PunycodeDecode(Raw(kva), 9, 6, decoded), 6);
  EXPECT_EQ(Idn_PunycodeDecode(Raw(kva), 9, 5, decoded), -8);
  struct Bad {
    std::u32string input;
    const char* why;
  };
  const Bad bad[] = {
      {ToCodes("bcher-KVA"), "upper-case digits"},
      {ToCodes("bcher-k!a"), "a digit outside the alphabet"},
      {U"b\u00FCcher-kva", "a non-basic code point before the delimiter"},
      {ToCodes("bcher-kv"), "a number cut short"},
      // Each 9 is digit 35: a run of them makes the number pass 32 bits.
      {ToCodes("99999999999999999999"), "overflow of the running number"},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(Idn_PunycodeDecode(Raw(b.input), static_cast<int32_t>(b.input.size()), 63, decoded), -1) << b.why;
  // A code point so far above the others that the delta passes 32 bits.
  char big[64];
  std::u32string wide;
  wide += static_cast<char32_t>(0xFFFFFFFFu);
  wide += U'\u0100';
  for (int i = 0; i < 2; i++) wide += U'\u0100';
  EXPECT_EQ(Idn_PunycodeEncode(Raw(wide), static_cast<int32_t>(wide.size()), 64, big), -1);
}

TEST(IdnNameprep, RemovesMapsAndFolds) {
  struct Case {
    std::u32string in;
    std::u32string out;
  };
  const Case cases[] = {
      {U"a\u00ADb\u034Fc\u1806\u180B\u180D\u2060\uFE00\uFE0F\uFEFF", U"abc"},
      // Full-width capitals fold to full-width small letters, which the kana width folding gives as ASCII.
      {U"ABC\uFF21\uFF3A", U"abcaz"},
      {U"\u00C0", U"\u00C0"},  // only the listed letters fold
      {std::u32string(U"x\u00A0y\u3000\u200B\u0085\u200D\u2028\U0001D173\uFDD0\uFFFE\U0001FFFF" + std::u32string(1, static_cast<char32_t>(0xD800)) + U"\u2FF0\u200E\U000E0001z"),
       U"xyz"},
      {U"\uE000", U"\uE000"},  // private use stays
      {U"\uFF8A\uFF9F", U"\u30D1"},  // half-width kana with its mark, composed at full width
  };
  for (const Case& c : cases) {
    std::u32string work = c.in;
    int32_t n = Idn_Nameprep(reinterpret_cast<uint32_t*>(work.data()), static_cast<int32_t>(work.size()));
    ASSERT_GE(n, 0);
    EXPECT_EQ(work.substr(0, static_cast<size_t>(n)), c.out);
  }
  EXPECT_TRUE(Idn_IsNonCharacter(0xFDEF));
  EXPECT_TRUE(Idn_IsNonCharacter(0x10FFFF));
  EXPECT_FALSE(Idn_IsNonCharacter(0xFFFD));
}

TEST(IdnLabel, LengthsOptionsAndAcePrefix) {
  std::string out;
  EXPECT_EQ(LabelToAscii(ToCodes(std::string(63, 'A')), &out), 63);
  EXPECT_EQ(out, std::string(63, 'a'));
  EXPECT_EQ(LabelToAscii(ToCodes(std::string(64, 'a')), &out), -8);
  EXPECT_EQ(LabelToAscii(U"", &out), -8);
  // 56 ASCII letters and one non-ASCII: "xn--" + 56 + "-" + digits passes 63.
  EXPECT_EQ(LabelToAscii(ToCodes(std::string(56, 'a')) + U"\u00FC", &out), -8);
  EXPECT_EQ(LabelToAscii(ToCodes(std::string(55, 'a')) + U"\u00FC", &out), 63);
  EXPECT_EQ(LabelToAscii(U"xn--\u00FC", &out), -8);
  EXPECT_EQ(LabelToAscii(U"\u00AD\u00A0\u200B", &out), -8);  // nothing left
  EXPECT_EQ(LabelToAscii(U"a_b", &out), 3);
  EXPECT_EQ(LabelToAscii(U"a_b", &out, IDN_OPT_STD3), -8);
  EXPECT_EQ(LabelToAscii(U"-ab", &out, IDN_OPT_STD3), -8);
  EXPECT_EQ(LabelToAscii(U"a-b", &out, IDN_OPT_STD3), 3);

  const char* bad[] = {"xn--", "xn--bcher-kv", "xn--bcher-KVA-", "xn--abc-", "xn--Bcher-kva"};
  for (const char* label : bad) {
    std::string bytes = Ucs4(ToCodes(label));
    uint32_t codes[IDN_LABEL_MAX];
    EXPECT_EQ(Idn_LabelToUnicode(0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                 codes),
              std::string(label) == "xn--Bcher-kva" ? 6 : -8)
        << label;
  }
}

TEST(IdnHost, BothDirections) {
  struct Case {
    const char* host;
    int32_t asciiResult;
    const char* ascii;
    const char* unicode;
  };
  // The ASCII forms equal the usual IDNA codec's except where noted.
  const Case cases[] = {
      {"b\xC3\xBC" "cher.example", 21, "xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"Example.COM", 11, "example.com", "example.com"},
      {"m\xC3\xBC" "nchen\xE3\x80\x82test", 19, "xn--mnchen-3ya.test", "xn--mnchen-3ya.test"},
      {"a\xEF\xBC\x8E" "b\xEF\xBD\xA1" "c", 5, "a.b.c", "a.b.c"},
      {"\xEF\xBE\x8A\xEF\xBE\x9F\xEF\xBD\xBF\xEF\xBD\xBA\xEF\xBE\x9D.jp", 16, "xn--tckta3d4g.jp", "xn--tckta3d4g.jp"},
      {"xn--tckta3d4g.jp", 16, "xn--tckta3d4g.jp", "\xE3\x83\x91\xE3\x82\xBD\xE3\x82\xB3\xE3\x83\xB3.jp"},
      {"bu\xC2\xAD" "cher.de", 9, "bucher.de", "bucher.de"},
      {"no\xC2\xA0" "break.de", 10, "nobreak.de", "nobreak.de"},
      {"a..b.", 5, "a..b.", "a..b."},  // empty labels and the trailing separator survive
      {"xn--bcher-kva.example", 21, "xn--bcher-kva.example", "b\xC3\xBC" "cher.example"},
      {"xn--bcher-kv.example", 20, "xn--bcher-kv.example", "xn--bcher-kv.example"},  // invalid ACE given back
      {"xn--b\xC3\xBC" "cher.example", -8, "", ""},
      {"\xC2\xAD.example", -8, "", ""},
      {"", -8, "", ""},
      // Differences from the usual codec: only A-Z fold, and "ß" is not mapped to "ss".
      {"B\xC3\x9C" "CHER.example", 21, "xn--bcher-2pa.example", "xn--bcher-2pa.example"},
      {"xn--bcher-2pa.example", 21, "xn--bcher-2pa.example", "b\xC3\x9C" "cher.example"},
      {"stra\xC3\x9F" "e.de", 16, "xn--strae-oqa.de", "xn--strae-oqa.de"},
  };
  for (const Case& c : cases) {
    Converted a = Host(c.host, true);
    EXPECT_EQ(a.result, c.asciiResult) << c.host;
    EXPECT_EQ(a.text, c.ascii) << c.host;
    Converted u = Host(c.host, false);
    EXPECT_EQ(u.result, c.asciiResult < 0 ? c.asciiResult : static_cast<int32_t>(std::strlen(c.unicode))) << c.host;
    EXPECT_EQ(u.text, c.unicode) << c.host;
  }
  // A host in another charset: Latin-1 in, Latin-1 back.
  Converted latin = Host("b\xFC" "cher.example", true, CHARSET_ISO_8859_1);
  EXPECT_EQ(latin.text, "xn--bcher-kva.example");
  Converted back = Host("xn--bcher-kva.example", false, CHARSET_ISO_8859_1);
  EXPECT_EQ(back.text, "b\xFC" "cher.example");
}

TEST(IdnHost, InstalledAsUrlConverters) {
  Idn_InstallConverters();
  MemHandle out = nullptr;
  const char host[] = "b\xC3\xBC" "cher.example";
  EXPECT_EQ(Url_HostToAscii(host, static_cast<int32_t>(sizeof host - 1), CHARSET_UTF_8, &out), 21);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(Str_HandleEqualsCStr(out, "xn--bcher-kva.example"));
  Mem_FreeHandle(out);
  Url_SetHostConverters(nullptr);
}

TEST(IdnHost, OutOfMemoryGivesMinusSix) {
  // A long label takes heap memory for its code points; every allocation failing in turn gives -6
  // or success, never another result, and leaks nothing (the sanitizer checks the heap).
  std::string host = std::string(60, 'a');
  for (int i = 0; i < 30; i++) host += "\xC2\xAD";
  host += ".b\xC3\xBC" "cher.example";
  for (bool toAscii : {true, false}) {
    Mem_SetDebugFailAt(0, 0);
    ASSERT_EQ(Host(host, toAscii).result, 82);
    const int32_t calls = Mem_GetDebugAllocCalls();
    ASSERT_GT(calls, 1);
    for (int32_t fail = 1; fail <= calls; fail++) {
      Mem_SetDebugFailAt(fail, 0);
      Converted c = Host(host, toAscii);
      Mem_SetDebugFailAt(0, 0);
      EXPECT_EQ(c.result, -6) << fail;
    }
  }
}

}  // namespace
