// Fuzz target of the markup scanner: the input is scanned in XML mode and in HTML mode (raw-text
// elements on), once whole and once fed in small pieces as a parser feeds it. The first byte picks
// the piece size and the strictness bits, so that one corpus covers both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/heap/mem.h"
#include "markup/xml/markup_scanner.h"
#include "platform/os_memory.h"

namespace {

constexpr int32_t kHeapSize = 8 << 20;

bool StartHeap() {
  static bool started = [] {
    void* heap = Os_SysAlloc(kHeapSize);
    return heap && Mem_StartRuntime(heap, kHeapSize) == 1;
  }();
  return started;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

void Scan(const MarkupScannerOps& ops, bool html, const uint8_t* data, int32_t size, int32_t piece) {
  ParserObject* object = Strm_ObjectCreate(&ops.base);
  if (!object) return;
  if (html) reinterpret_cast<HtmlMarkupScanner*>(object)->rawTextSwitch = 1;
  const MarkupToken& token = reinterpret_cast<MarkupScanner*>(object)->token;
  int32_t available = piece < size ? piece : size, read = 0;
  while (read < size) {
    const int32_t final = available == size;
    // Exactly the bytes offered, so that a read beyond them is caught.
    std::vector<uint8_t> window(data + read, data + available);
    ParserInput input;
    Strm_InitInput(&input, window.data(), static_cast<int32_t>(window.size()), 35, final);
    Strm_ResetToken(object, input.tag, available);
    const int32_t answer = Strm_Feed(object, &input);
    if (answer == MARKUP_MORE) {
      Check(!final);
      available = available + piece < size ? available + piece : size;
      continue;
    }
    Check(answer == MARKUP_TOKEN || answer == MARKUP_ERROR);
    Check(token.record.start == window.data());
    Check(token.record.length >= 1 && token.record.length <= available - read);
    for (const MarkupText& field : token.field) {
      if (!field.bytes || field.length == 0) continue;
      Check(field.length > 0 && field.bytes >= window.data() &&
            field.bytes + field.length <= window.data() + token.record.length);
    }
    if (answer == MARKUP_ERROR) break;
    read += token.record.length;
    if (read > available) available = read;
  }
  Strm_ObjectDestroy(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartHeap() || size < 1 || size > (1 << 20)) return 0;
  const uint8_t control = data[0];
  const int32_t piece = 1 + (control & 7);
  const uint32_t strict = (control & 0x80) ? 0xFC0u : 0u;
  data++;
  const int32_t length = static_cast<int32_t>(size - 1);
  MarkupScannerOps xml, html;
  Xml_InitXmlScanner(&xml);
  Xml_InitHtmlScanner(&html);
  html.flags = strict;
  for (int32_t p : {length > 0 ? length : 1, piece}) {
    Scan(xml, false, data, length, p);
    Scan(html, true, data, length, p);
  }
  return 0;
}
