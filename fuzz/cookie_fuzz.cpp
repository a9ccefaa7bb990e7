// Set-Cookie texts from outside: any lines received for a URL chosen by the input are parsed and
// stored under small limits, the Cookie header is built for a second URL, and the jar's byte count
// stays equal to what its cookies hold.
#include <cstdlib>
#include <string>

#include "foundation/text/atom.h"
#include "fuzz/fuzz_heap.h"
#include "net/cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  static const char* const URLS[] = {"http://www.example.com/a/b", "https://a.b.co.uk/", "http://10.0.0.1/x/",
                                     "http://example.com", "http://h/"};
  FuzzInput input(data, size);
  const char* setUrl = URLS[input.Take(5)];
  const char* getUrl = URLS[input.Take(5)];
  size_t length = 0;
  const uint8_t* rest = input.Rest(&length);
  CookieJar jar;
  Cookie_InitJar(&jar, 8, 4, 512);
  Cookie_SetMode(&jar, 1, nullptr, nullptr);
  Atom url = Atom_InternCStr(setUrl);
  if (url != nullptr) {
    const char* text = reinterpret_cast<const char*>(rest);
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
      if (i == length || text[i] == '\n') {
        Cookie_Receive(&jar, url, text + start, static_cast<int32_t>(i - start));
        start = i + 1;
      }
    }
    Atom_Release(url);
  }
  int32_t headerLength = 0;
  MemHandle header = Cookie_BuildHeader(&jar, getUrl, static_cast<int32_t>(std::string(getUrl).size()), 1,
                                        &headerLength);
  if (header != nullptr) Mem_FreeHandle(header);
  int32_t bytes = 0, count = 0;
  for (CookieRecord* c = jar.oldest; c != nullptr; c = c->next, ++count) bytes += c->nameLength + c->valueLength;
  if (bytes != jar.storedBytes || count > 8) std::abort();
  Cookie_Clear(&jar);
  return 0;
}
