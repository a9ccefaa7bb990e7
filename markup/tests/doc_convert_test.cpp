// The document text converter: option bits, references, hooks, charsets, and agreement with
// python3's html.unescape over the foundation's entity names and numeric references.
#include "markup/tree/doc_convert.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/keyword.h"

namespace {

class ConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Doc_InitParseConfig(&template_, nullptr);
    Doc_CopyParseConfig(&conv_, &template_, nullptr);
  }
  void TearDown() override { Conv_FreeNameTable(&conv_); }

  // The converted text, or "<n>" for a negative result; the measure must bound the result.
  std::string Decode(const std::string& text, uint32_t options, int32_t from = CHARSET_UTF_8,
                     int32_t to = CHARSET_UTF_8) {
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size());
    const int32_t measured = Conv_DecodeText(&conv_, nullptr, in, n, from, to, options);
    if (measured < 0) return "<" + std::to_string(measured) + ">";
    std::vector<uint8_t> out(static_cast<size_t>(measured) + 1);
    const int32_t written = Conv_DecodeText(&conv_, out.data(), in, n, from, to, options);
    EXPECT_LE(written, measured) << text;
    if (written < 0) return "<" + std::to_string(written) + ">";
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(written));
  }

  static int32_t EntityHook(CdataFormatter*, const uint8_t* name, int32_t length, int32_t, uint32_t* code) {
    const KwEntityRow* row = Kw_FindEntityName(reinterpret_cast<const char*>(name), length, 1);
    if (!row) return 0;
    *code = row->codePoint;
    return 1;
  }

  CdataTemplate template_;
  CdataFormatter conv_;
};

TEST_F(ConvTest, TemplateAndCopy) {
  const uint32_t expected[11] = {72, 0, 8, 384, 384, 0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i < 11; i++) EXPECT_EQ(template_.options[i], expected[i]);
  int32_t owner = 0;
  Doc_SetConfigContext(&template_, &owner);
  EXPECT_EQ(template_.owner, &owner);
  conv_.whiteState = 1;
  conv_.nameHook = EntityHook;
  Doc_CopyParseConfig(&conv_, &template_, &owner);
  EXPECT_EQ(conv_.templateRecord, &template_);
  EXPECT_EQ(conv_.nameHook, nullptr);
  EXPECT_EQ(conv_.whiteState, 0);
  EXPECT_EQ(conv_.owner, &owner);
}

TEST_F(ConvTest, EveryOptionBit) {
  struct Case {
    const char* text;
    uint32_t options;
    const char* want;
    int32_t to;
  } cases[] = {
      {"a  \n b", 72, "a b", CHARSET_UTF_8},                       // mode 0
      {"a\t\n\rb", 8, "a   b", CHARSET_UTF_8},                      // blanks for breaks
      {"a\t\nb", 8 | 128, "a\t b", CHARSET_UTF_8},                  // tabs stay
      {"a\x01" "b", 16, "a b", CHARSET_UTF_8},                      // controls
      {"a\x01" "b", 0, "a\x01" "b", CHARSET_UTF_8},
      {"&#150;", 1, "\xE2\x80\x93", CHARSET_UTF_8},                 // windows-1252 en dash
      {"&#150;", 0, "\xC2\x96", CHARSET_UTF_8},
      {"&#0;x", 0, "&#0;x", CHARSET_UTF_8},                         // code 0 is not resolved
      {"&amp", 0, "&", CHARSET_UTF_8},                              // without ";"
      {"&amp", 4, "&amp", CHARSET_UTF_8},
      {"&#160;", 32, " ", CHARSET_UTF_8},
      {"&#160;", 0, " ", CHARSET_US_ASCII},                         // no such character: a blank
      {"&#160;", 0x100, "\xA0", CHARSET_US_ASCII},                  // or the raw byte
      {"&#160;", 0, "\xA0", CHARSET_ISO_8859_1},                    // a Western charset has it
      {"&AMP;", 0, "&", CHARSET_UTF_8},                             // case ignored
      {"&AMP;", 0x200, "<-8>", CHARSET_UTF_8},                      // strict: exact case
      {"&bogus;", 0, "&bogus;", CHARSET_UTF_8},
      {"&bogus;", 0x200, "<-8>", CHARSET_UTF_8},
      {"&bogus;", 0x200 | 0x800, "&bogus;", CHARSET_UTF_8},
      {"a & b", 0x200, "<-8>", CHARSET_UTF_8},                      // malformed
      {"a & b", 0x200 | 0x800, "a & b", CHARSET_UTF_8},
      {"a & b", 0, "a & b", CHARSET_UTF_8},
      {"&amp x", 0x200, "<-8>", CHARSET_UTF_8},                     // XML needs ";"
      {"&amp x", 0x200 | 0x400, "& x", CHARSET_UTF_8},              // HTML does not
      {"&#x1F600;", 0, "\xF0\x9F\x98\x80", CHARSET_UTF_8},
      {"a &#32; b", 64, "a b", CHARSET_UTF_8},                      // a blank from a reference collapses
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.text, c.options, CHARSET_UTF_8, c.to), c.want) << c.text << " " << c.options;
  EXPECT_EQ(Decode("&#0;x", 2), std::string("\0x", 2));
}

TEST_F(ConvTest, CharsetsAndSurrogatePairs) {
  // A plain run is converted; a reference above the first plane becomes its pair, not another
  // character.
  EXPECT_EQ(Decode("\xE9&#233;", 0, CHARSET_ISO_8859_1, CHARSET_UTF_8), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(Decode("&#x1F600;", 0, CHARSET_UTF_8, CHARSET_UTF_16BE), std::string("\xD8\x3D\xDE\x00", 4));
  EXPECT_EQ(Decode("&#x263A;", 0, CHARSET_UTF_8, CHARSET_UTF_16LE), std::string("\x3A\x26", 2));
  EXPECT_EQ(Decode("&#x416;", 0, CHARSET_UTF_8, CHARSET_WINDOWS_1251), "\xC6");
  EXPECT_EQ(Decode("\xC6 &lt;", 72, CHARSET_WINDOWS_1251, CHARSET_UTF_8), "\xD0\x96 <");
}

// Declared entities compare exactly when the options read XML (strict without copy-bad), else
// ignoring case; freeing the table releases its atoms.
TEST_F(ConvTest, DeclaredEntitiesFollowTheXmlCaseRule) {
  ASSERT_EQ(Conv_EnableNameTable(&conv_), 1);
  ASSERT_EQ(Conv_AddEntity(&conv_, reinterpret_cast<const uint8_t*>("me"), 2,
                           reinterpret_cast<const uint8_t*>("text"), 4), 1);
  ASSERT_EQ(Conv_AddEntity(&conv_, reinterpret_cast<const uint8_t*>("me"), 2,
                           reinterpret_cast<const uint8_t*>("later"), 5), 1);
  struct Case {
    const char* in;
    uint32_t options;
    const char* out;
  } const cases[] = {
      {"[&me;|&ME;]", CONV_OPT_STRICT | CONV_OPT_COPY_BAD, "[text|text]"},
      {"[&me;|&Me;]", 0, "[text|text]"},
      {"[&me;]", CONV_OPT_STRICT, "[text]"},
      {"[&ME;]", CONV_OPT_STRICT, "<-8>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in, c.options), c.out) << c.in << " " << c.options;
  Conv_FreeNameTable(&conv_);
  EXPECT_EQ(conv_.entities, nullptr);
  EXPECT_EQ(Decode("[&me;]", 0), "[&me;]");
}

TEST_F(ConvTest, HooksAndTheEntityTable) {
  EXPECT_EQ(Decode("&eacute;", 0), "&eacute;");
  conv_.nameHook = EntityHook;
  EXPECT_EQ(Decode("&eacute;", 0), "\xC3\xA9");
  ASSERT_EQ(Conv_AddEntity(&conv_, reinterpret_cast<const uint8_t*>("me"), 2,
                           reinterpret_cast<const uint8_t*>("x"), 1), 0);  // no table yet
  ASSERT_EQ(Conv_EnableNameTable(&conv_), 1);
  ASSERT_EQ(Conv_AddEntity(&conv_, reinterpret_cast<const uint8_t*>("me"), 2,
                           reinterpret_cast<const uint8_t*>("text"), 4), 1);
  EXPECT_EQ(Decode("[&me;]", 0), "[text]");
  conv_.expansionHook = [](CdataFormatter*, uint8_t* out, const uint8_t*, int32_t, int32_t, int32_t,
                           uint32_t) -> int32_t {
    if (out) out[0] = '!';
    return 1;
  };
  EXPECT_EQ(Decode("&me;&amp;", 0), "!!");
  conv_.expansionHook = nullptr;
  // The template's encode hook answers first when it has bytes.
  template_.encodeHook = [](CdataFormatter*, uint8_t* out, uint32_t code, int32_t, uint32_t) -> int32_t {
    if (code != 'A') return 0;
    if (out) std::memcpy(out, "[A]", 3);
    return 3;
  };
  EXPECT_EQ(Decode("&#65;&#66;", 0), "[A]B");
  template_.encodeHook = nullptr;
}

// Generated texts of the entity names and of numeric references agree with python3. Deviations of
// the reference: its larger name table and names that stand for two characters (skipped: only
// names our table knows are compared), lang and rang (our table keeps their older angle brackets
// U+2329 and U+232A), names without ";" (not generated), the windows-1252 cells
// that the charset leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D: kept here, not compared), and
// the codes it drops or replaces (0, controls, surrogates, non-characters: not generated).
TEST_F(ConvTest, AgreesWithPythonUnescape) {
  conv_.nameHook = EntityHook;
  const std::string script =
      "import html, html.entities, sys\n"
      "for n in sorted(html.entities.html5):\n"
      "    if n.endswith(';'): print(n[:-1])\n";
  FILE* pipe = popen(("python3 -c \"" + script + "\"").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> inputs;
  char line[256];
  while (fgets(line, sizeof line, pipe)) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name == "lang" || name == "rang") continue;
    if (Kw_FindEntityName(name.data(), static_cast<int32_t>(name.size()), 1)) inputs.push_back("&" + name + ";");
  }
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_GT(inputs.size(), 200u);
  for (uint32_t code = 0x20; code < 0x10FFFF; code += (code < 0x3000 ? 7 : 997)) {
    if ((code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code <= 0xDFFF) || (code >= 0xFDD0 && code <= 0xFDEF) ||
        (code & 0xFFFE) == 0xFFFE)
      continue;
    inputs.push_back("&#" + std::to_string(code) + ";");
    char hex[16];
    std::snprintf(hex, sizeof hex, "&#x%X;", code);
    inputs.push_back(hex);
  }
  for (uint32_t code = 128; code < 160; code++)
    if (code != 0x81 && code != 0x8D && code != 0x8F && code != 0x90 && code != 0x9D)
      inputs.push_back("&#" + std::to_string(code) + ";");

  char path[] = "/tmp/conv_inputs_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    std::ofstream file(path);
    for (const std::string& input : inputs) file << input << "\n";
  }
  const std::string reference =
      "python3 -c \"import html,sys\n"
      "for l in open(sys.argv[1]): print(html.unescape(l.rstrip('\\n')).encode('utf-8').hex())\" " +
      std::string(path);
  pipe = popen(reference.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  size_t index = 0, differences = 0;
  std::vector<char> big(1024);
  while (fgets(big.data(), static_cast<int>(big.size()), pipe) && index < inputs.size()) {
    std::string hex(big.data());
    while (!hex.empty() && hex.back() == '\n') hex.pop_back();
    std::string want;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) want += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const std::string got = Decode(inputs[index], CONV_OPT_WIN1252 | CONV_OPT_HTML_REFS);
    if (got != want && differences++ < 10) ADD_FAILURE() << inputs[index] << " gives " << got << " not " << want;
    index++;
  }
  EXPECT_EQ(pclose(pipe), 0);
  close(fd);
  unlink(path);
  EXPECT_EQ(index, inputs.size());
  EXPECT_EQ(differences, 0u);
}

}  // namespace
