// The protocol text readers on outside header blocks and values: header scanning and parameters,
// Content-Type values and content sniffing, Cache-Control, dispositions, multipart types, the status line,
// unfolding, base64 (each measure equals what is written), quoted-printable lines and address
// literals. Nothing may read past the input or be left allocated.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "urlmime/mime_registry.h"
#include "urlmime/proto_text.h"
#include "foundation/containers/tree.h"
#include "fuzz/fuzz_heap.h"

// Runs one input through each protocol text reader in turn, always as the same pointer and length.
// Most results are ignored, as reading within bounds is the test; where two results must agree, a
// mismatch aborts. The base64 calls go in pairs, first with no target to get the size and then
// into a buffer of exactly that size, and the encoded text is decoded again and compared with the
// input. The readers that need a MIME registry come near the end, on a tree that lives only for
// that block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  // An exactly sized copy, so that a read past the text is caught.
  std::vector<char> text(data, data + size);
  const char* t = text.data();
  const int32_t n = static_cast<int32_t>(size);

  MimeHeaderScanner scanner;
  Mime_InitHeaderScanner(&scanner, t, n);
  // A line that is not accepted is skipped, not treated as the end, so the loop runs on the
  // remaining count; the guard bounds it at 10000 rounds.
  for (int guard = 0; scanner.remaining > 0 && guard < 10000; ++guard) {
    if (!Mime_NextHeaderLine(&scanner)) continue;
    MimeHeaderScanner params;
    Mime_InitHeaderScanner(&params, scanner.value, scanner.valueLength);
    while (Mime_NextParam(&params)) {
    }
  }
  // The first pass has moved the scanner on, so it is set back to the start before the search.
  Mime_InitHeaderScanner(&scanner, t, n);
  while (Mime_FindHeader(&scanner, nullptr, MIME_HEADER_CONTENT_TYPE)) {
  }
  int32_t a, b, c, d;
  Mime_ParseCacheControl(t, n, &a, &b, &c, &d);
  MimeContentDisposition disposition = {t, n, nullptr, 0};
  Mime_ParseContentDisposition(&disposition, &a);
  MimeMultipartType multipart{};
  multipart.value = t;
  multipart.length = n;
  Mime_ParseMultipartType(&multipart);
  Mime_ExtensionInList(t, n, "gif png");
  // The text is split into two paths that together cover it: 5 bytes give lengths 2 and 3.
  Mime_ComparePaths(t, n / 2, t + n / 2, n - n / 2);

  MemHandle handle = Str_NewHandle(t, n, 0);
  if (handle != nullptr) {
    int32_t vo, vl, ro, rl;
    Mime_ParseStatusLine(handle, &vo, &vl, &ro, &rl);
    int32_t length = Str_HandleLength(handle);
    Mime_UnfoldHeaders(handle, &length);
    Mem_FreeHandle(handle);
  }

  const int32_t measure = Mime_Base64Decode(t, n, nullptr, 0, "\r\n", nullptr);
  // Sized to the measure with no slack, so that a decode writing more than it measured leaves the
  // buffer.
  std::vector<uint8_t> decoded(static_cast<size_t>(measure));
  if (Mime_Base64Decode(t, n, decoded.data(), 0, "\r\n", nullptr) != measure) std::abort();
  const int32_t escapedMeasure = Mime_Base64DecodeEscaped(t, n, nullptr, 0, "", nullptr);
  std::vector<uint8_t> escaped(static_cast<size_t>(escapedMeasure));
  if (Mime_Base64DecodeEscaped(t, n, escaped.data(), 0, "", nullptr) != escapedMeasure) std::abort();
  std::vector<uint8_t> lines(size + 1);
  int32_t count = 0;
  Mime_Base64DecodeLines(t, n, lines.data(), &count);
  const auto* bytes = reinterpret_cast<const uint8_t*>(t);
  const int32_t encodedMeasure = Mime_Base64Encode(nullptr, bytes, n, nullptr, 76, "\r\n");
  std::vector<char> encoded(static_cast<size_t>(encodedMeasure));
  if (Mime_Base64Encode(encoded.data(), bytes, n, nullptr, 76, "\r\n") != encodedMeasure) std::abort();
  std::vector<uint8_t> back(size + 1);
  // Decoding must skip the line breaks put in by the encoder and return exactly the input's
  // length. The comparison is left out for empty input, where the source pointer may be null.
  if (Mime_Base64Decode(encoded.data(), encodedMeasure, back.data(), 0, "\r\n", nullptr) != n ||
      (size > 0 && std::memcmp(back.data(), bytes, size) != 0))
    std::abort();

  // Matches the bound checked in the loop at its loosest, when the whole text is left: 5 bytes
  // allow 12 decoded. Each line is written from the buffer's start again.
  std::vector<uint8_t> qp(size * 2 + 2);
  // Stops when a line consumes nothing, so every round moves forward.
  for (int32_t at = 0, used; at < n && (used = Mime_QpDecodeLine(t + at, n - at, qp.data(), &count)) > 0;) {
    if (count > 2 * (n - at) + 2) std::abort();
    at += used;
  }
  {
    Tree tree{};
    MimeRegistry registry{};
    if (!Tree_Init(&tree) || !Mime_InitRegistry(&registry, &tree)) std::abort();
    int32_t code = 0, charset = 0;
    Mime_ParseContentType(&registry, t, n, &code, &charset);
    Mime_LookupCode(&registry, t, n, MIME_LOOKUP_NAME | MIME_LOOKUP_WILDCARD);
    Mime_LookupCode(&registry, t, n, MIME_LOOKUP_EXTENSION);
    Mime_SniffMarkup(bytes, n);
    Mime_ResolveSniffed(bytes, n, 0, -2);
    Mime_ResolveSniffed(bytes, n, MIME_SNIFF_MAGIC_ONLY, 15);
    Mime_FreeRegistry(&registry);
    Arena_Destroy(&tree);
  }
  IpAddressRecord address;
  if (Url_ParseIpLiteral(t, n, &address) && address.family != 4 && address.family != 6) std::abort();
  return 0;
}
