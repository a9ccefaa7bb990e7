// Authentication challenges and Authentication-Info from outside: any text is parsed, every
// parameter looked up stays inside the text, and a Digest challenge stored from it builds a header.
#include <cstdlib>
#include <cstring>

#include "foundation/text/atom.h"
#include "fuzz/fuzz_heap.h"
#include "net/auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  const char* text = reinterpret_cast<const char*>(data);
  const int32_t length = static_cast<int32_t>(size);
  const char* params = nullptr;
  int32_t paramsLength = 0;
  int32_t scheme = Auth_ParseChallenge(text, length, &params, &paramsLength);
  // Text without a known scheme is still used, whole, as a parameter list, so such inputs reach
  // the lookups and the store too.
  if (scheme < 0) {
    params = text;
    paramsLength = length;
  }
  // The parameters must be a part of the input, since every later lookup measures against this
  // range.
  if (params < text || params + paramsLength > text + length) std::abort();
  static const char* const NAMES[] = {"realm=", "nonce=", "qop=", "algorithm=", "opaque=", "nextnonce=", "stale="};
  for (const char* name : NAMES) {
    const char* value = nullptr;
    int32_t valueLength = 0;
    if (Auth_GetParam(params, paramsLength, name, &value, &valueLength) == 1) {
      // A found value may be empty, but it has to lie wholly within the parameters.
      if (value < params || valueLength < 0 || value + valueLength > params + paramsLength) std::abort();
    }
  }
  AuthStore store;
  Auth_InitStore(&store, 2);
  // A fixed value here keeps a run repeatable from its input alone.
  store.fixedCnonce = "0a4f113b";
  Atom host = Atom_InternCStr("h");
  Atom url = Atom_InternCStr("http://h/d/x?y");
  AuthRealm* realm = nullptr;
  // The parameters are stored as Digest whatever scheme was parsed, and the steps that need a
  // realm run only when storing succeeds.
  if (host != nullptr && url != nullptr &&
      Auth_Store(&store, host, 80, AUTH_SERVER_ORIGIN, AUTH_SCHEME_DIGEST, "/d/", 3, "r", 1, "u", 1, "p", 1, params,
                 paramsLength, 0, &realm) == 1) {
    AuthServer* server = Auth_FindServer(&store, host, 80);
    AuthPath* path = nullptr;
    AuthRealm* found = Auth_FindRealmForPath(server, "/d/", 3, &path);
    MemHandle header = Auth_BuildHeader(&store, server, found, path, "GET", url, nullptr);
    if (header != nullptr) Mem_FreeHandle(header);
    Auth_ApplyAuthInfo(found, params, paramsLength);
  }
  // The store goes first, while the host and address atoms given to it are still held here.
  Auth_DestroyStore(&store);
  if (url != nullptr) Atom_Release(url);
  if (host != nullptr) Atom_Release(host);
  return 0;
}
