// Attribute text resolved as a URL, over a recording fake of the URL library's resolver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "urlmime/url.h"
#include "markup/items/attr_value.h"

namespace {
struct UrlCall {
  std::string text;
  int32_t textCharset = -9, documentCharset = -9;
};
UrlCall g_url;
}  // namespace

int32_t Url_ResolveEscaped(Atom, const char* text, int32_t length, int32_t textCharset, int32_t documentCharset,
                           SchemeRegistry*, Atom* outUrl, int32_t*) {
  g_url.text.assign(text, static_cast<size_t>(length));
  g_url.textCharset = textCharset;
  g_url.documentCharset = documentCharset;
  *outUrl = nullptr;
  return 0;
}

namespace {

TEST(AttrUrlTest, EscapingCharsetAndDecodedText) {
  Atom url = nullptr;
  struct Case {
    int32_t document, escaping;
  } cases[] = {{CHARSET_UTF_16LE, CHARSET_UTF_8}, {CHARSET_UCS4_BE, CHARSET_UTF_8}, {-1, 0},
               {CHARSET_WINDOWS_1251, CHARSET_WINDOWS_1251}};
  for (const Case& c : cases) {
    EXPECT_EQ(Attr_ResolveUrl(&url, "a", 1, CHARSET_ISO_8859_1, c.document, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(g_url.documentCharset, c.escaping) << c.document;
    EXPECT_EQ(g_url.textCharset, CHARSET_ISO_8859_1);
  }
  // Without a frame the text is decoded and resolved in the source charset.
  const char* text = "/x?a=1&amp;b=&#233;";
  EXPECT_EQ(Attr_ConvertAndResolveUrl(&url, text, static_cast<int32_t>(strlen(text)), CHARSET_ISO_8859_1, nullptr,
                                      nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(g_url.text, "/x?a=1&b=\xE9");
  EXPECT_EQ(g_url.documentCharset, CHARSET_ISO_8859_1);
  // Out of memory for the decoded text: -6, the resolver is not asked.
  g_url = UrlCall{};
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Attr_ConvertAndResolveUrl(&url, text, static_cast<int32_t>(strlen(text)), CHARSET_ISO_8859_1, nullptr,
                                      nullptr, nullptr, nullptr),
            -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(g_url.textCharset, -9);
}

}  // namespace
