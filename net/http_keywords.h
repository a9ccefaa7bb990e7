// The HTTP library's keyword table: one pool of NUL-terminated texts with an index of {offset, length}
// pairs, in a fixed order (schemes, methods, versions, header tokens, the Digest parameter names,
// "true" and the top-level names of the cookie rules).
#pragma once

#include <cstdint>

enum HttpKeywordIndex : int32_t {
  HTTP_KW_HTTP = 0,
  HTTP_KW_HTTPS = 1,
  HTTP_KW_METHODS = 2,    // 8 methods, by method index from OPTIONS
  HTTP_KW_VERSIONS = 10,  // HTTP/0.9, HTTP/1.0, HTTP/1.1, by version index
  HTTP_KW_TIMEOUT = 13,
  HTTP_KW_MAX,
  HTTP_KW_MAXREQ,
  HTTP_KW_BYTES_EQ,
  HTTP_KW_BYTES,
  HTTP_KW_CLOSE,
  HTTP_KW_KEEP_ALIVE,
  HTTP_KW_NO_CACHE,
  HTTP_KW_BASIC,
  HTTP_KW_DIGEST,
  HTTP_KW_CHUNKED,
  HTTP_KW_DIGEST_PARAMS,  // 11 Digest parameter names, each ending in "="
  HTTP_KW_TRUE = HTTP_KW_DIGEST_PARAMS + 11,
  HTTP_KW_TWO_LABEL_TOPS,  // 12 top-level names whose domains need two labels
  HTTP_KW_THREE_LABEL_TOPS = HTTP_KW_TWO_LABEL_TOPS + 12,  // 33 that need three
  HTTP_KW_COUNT = HTTP_KW_THREE_LABEL_TOPS + 33,
};

constexpr int32_t HTTP_KW_TWO_LABEL_TOP_COUNT = 12;
constexpr int32_t HTTP_KW_THREE_LABEL_TOP_COUNT = 33;

// The keyword's text (NUL-terminated) and its length; "" and 0 for an index out of range.
const char* Http_Keyword(int32_t index, int32_t* length);
// The index of the first keyword among count from first that equals the text without regard to case,
// or -1.
int32_t Http_FindKeyword(int32_t first, int32_t count, const char* text, int32_t length);
