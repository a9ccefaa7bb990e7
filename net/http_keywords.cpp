// The keyword table: the pool and its index are made at compile time from one list.
#include "net/http_keywords.h"

#include "foundation/text/str_prim.h"

namespace {

// Keeps every keyword in one character array and finds it by number through offsets worked out at
// compile time. The list is expanded twice, once into the joined text and once into a count, and
// MakeIndex then walks the text to record where each entry starts. Position in the list is the
// keyword's number, so the list and the enum in the header must change together. At run time both
// functions only read these constants.
#define HTTP_KEYWORD_LIST(X)                                                                                \
  X("http:") X("https:")                                                                                    \
  X("OPTIONS") X("GET") X("HEAD") X("POST") X("PUT") X("DELETE") X("TRACE") X("CONNECT")                    \
  X("HTTP/0.9") X("HTTP/1.0") X("HTTP/1.1")                                                                 \
  X("timeout=") X("max=") X("maxreq=") X("bytes=") X("bytes") X("close") X("Keep-Alive") X("no-cache")      \
  X("Basic") X("Digest") X("chunked")                                                                       \
  X("username=") X("realm=") X("nonce=") X("uri=") X("response=") X("algorithm=") X("opaque=") X("qop=")    \
  X("cnonce=") X("nc=") X("nextnonce=")                                                                     \
  X("true")                                                                                                 \
  X("com") X("net") X("org") X("info") X("biz") X("gov") X("edu") X("int") X("mil") X("coop") X("aero")     \
  X("museum")                                                                                               \
  X("name") X("pro") X("ai") X("au") X("bd") X("bh") X("ck") X("eg") X("et") X("fk") X("il") X("in")        \
  X("kh") X("kr") X("mk") X("mt") X("na") X("np") X("nz") X("pg") X("pk") X("qa") X("sa") X("sb") X("sg")   \
  X("sv") X("ua") X("ug") X("uk") X("uy") X("vn") X("za") X("zw")

// The explicit NUL separates neighbours once the adjacent literals are joined into one.
#define HTTP_KEYWORD_TEXT(t) t "\0"
#define HTTP_KEYWORD_ONE(t) +1

constexpr char POOL[] = HTTP_KEYWORD_LIST(HTTP_KEYWORD_TEXT);
constexpr int32_t COUNT = 0 HTTP_KEYWORD_LIST(HTTP_KEYWORD_ONE);
// Catches an added or dropped keyword, but not two that changed places; the checks on single
// entries below cover some of those.
static_assert(COUNT == HTTP_KW_COUNT, "the keyword list and its indices disagree");

struct KeywordEntry {
  int32_t offset;
  int32_t length;
};

// The array is wrapped in a struct because a function cannot return a bare array.
struct KeywordIndex {
  KeywordEntry entries[COUNT];
};

constexpr KeywordIndex MakeIndex() {
  KeywordIndex index{};
  int32_t at = 0;
  for (int32_t i = 0; i < COUNT; ++i) {
    int32_t length = 0;
    while (POOL[at + length] != '\0') ++length;
    index.entries[i] = {at, length};
    // Steps over the NUL as well: "http:" is {0, 5}, so "https:" starts at 6 and "OPTIONS" at 13.
    at += length + 1;
  }
  return index;
}

constexpr KeywordIndex INDEX = MakeIndex();

constexpr bool Same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
// Each check pins an entry of one group, so a shift between groups stops the build even when the
// total still fits. Here 2 + 7 = 9 must be the last method.
static_assert(Same(POOL + INDEX.entries[HTTP_KW_METHODS + 7].offset, "CONNECT"), "methods");
static_assert(Same(POOL + INDEX.entries[HTTP_KW_VERSIONS + 2].offset, "HTTP/1.1"), "versions");
static_assert(Same(POOL + INDEX.entries[HTTP_KW_TRUE].offset, "true"), "Digest parameters");
static_assert(Same(POOL + INDEX.entries[HTTP_KW_THREE_LABEL_TOPS].offset, "name"), "top-level names");

}  // namespace

// The pointer leads into the shared pool and is not to be freed; length may be null when the
// caller does not need it.
const char* Http_Keyword(int32_t index, int32_t* length) {
  if (index < 0 || index >= COUNT) {
    if (length != nullptr) *length = 0;
    return "";
  }
  if (length != nullptr) *length = INDEX.entries[index].length;
  return POOL + INDEX.entries[index].offset;
}

// The result is an index into the whole table, not relative to first: "get" sought from
// HTTP_KW_METHODS gives 3, not 1. A count of 0 finds nothing, and a range running past the table
// is cut at its end.
int32_t Http_FindKeyword(int32_t first, int32_t count, const char* text, int32_t length) {
  if (text == nullptr || length < 0 || first < 0 || count < 0) return -1;
  for (int32_t i = first; i < first + count && i < COUNT; ++i) {
    if (Str_EqualNoCase(POOL + INDEX.entries[i].offset, INDEX.entries[i].length, text, length)) return i;
  }
  return -1;
}
