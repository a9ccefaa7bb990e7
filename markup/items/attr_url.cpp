// Attribute text resolved as a URL (apart from the value parsers, so that only callers of URL
// resolution need the URL library; the decoding form is in attr_url_convert.cpp, so that callers of
// the plain resolution need no parse session).
#include <cstdint>

#include "urlmime/url.h"
#include "foundation/charsets/cs_table.h"
#include "markup/items/attr_value.h"

int32_t Attr_ResolveUrl(Atom* outUrl, const char* text, int32_t length, int32_t sourceCharset,
                        int32_t documentCharset, Atom base, SchemeRegistry* registry, int32_t* outCharset) {
  int32_t escaping = documentCharset;
  if (documentCharset < 0) {
    escaping = 0;
  } else if (Cs_GroupOf(documentCharset) == CS_GROUP_UNICODE) {
    escaping = CHARSET_UTF_8;
  }
  return Url_ResolveEscaped(base, text, length, sourceCharset, escaping, registry, outUrl, outCharset);
}
