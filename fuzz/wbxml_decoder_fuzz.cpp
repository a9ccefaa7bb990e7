// libFuzzer target: the WAP binary XML decoder over arbitrary documents, fed whole and in pieces of
// a size the input chooses. Every feed ends; every token lies inside the bytes offered and is at
// least one byte long; the attribute lists and table strings its words name lie inside the input
// and the table; fed whole or in pieces the decoder gives the same tokens and the same last answer.
// With an allocation failing (chosen by the input) decoding ends in a token, a malformed answer or
// out of memory, and nothing stays allocated.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "foundation/heap/mem.h"
#include "markup/xml/wbxml_decoder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Inside(const uint8_t* bytes, int32_t length, const uint8_t* start, int32_t size) {
  return length == 0 || (length > 0 && bytes >= start && bytes + length <= start + size);
}

// The attribute list of a token, read item by item: every item inside the list.
void CheckList(WbxmlDecoder* d, const uint8_t* bytes, int32_t length, int32_t page) {
  WbxmlToken item;
  for (int32_t at = 0; at < length; at += item.record.length) {
    Check(Wbxml_ReadAttribute(d, bytes + at, length - at, &page, &item) == WBXML_TOKEN);
    Check(item.record.length >= 1 && item.record.length <= length - at);
  }
}

void CheckTable(WbxmlDecoder* d, uint32_t offset) {
  const uint8_t* bytes;
  int32_t length;
  Check(Wbxml_TableString(d, offset, &bytes, &length) == 1);
  Check(length >= 0 && static_cast<int64_t>(offset) + length < d->strings.length + 1);
}

// Kinds and lengths of the tokens, then the last answer.
std::string Decode(const WbxmlDecoderOps& ops, const uint8_t* data, int32_t size, int32_t piece) {
  ParserObject* object = Strm_ObjectCreate(&ops.base);
  if (!object) return "no object";
  WbxmlDecoder* d = reinterpret_cast<WbxmlDecoder*>(object);
  const WbxmlToken& t = d->token;
  std::string out;
  int32_t available = piece < size ? piece : size, read = 0, answer = WBXML_TOKEN;
  while (read < size) {
    // Exactly the bytes offered, so that a read beyond them is caught.
    const std::vector<uint8_t> window(data + read, data + available);
    const int32_t length = available - read;
    ParserInput input;
    Strm_InitInput(&input, window.data(), length, -1, available == size);
    Strm_ResetToken(object, input.tag, length);
    answer = Strm_Feed(object, &input);
    if (answer == WBXML_MORE) {
      Check(available < size);
      available = available + piece < size ? available + piece : size;
      continue;
    }
    if (answer != WBXML_TOKEN) break;
    Check(t.record.start == window.data() && t.record.length >= 1 && t.record.length <= length);
    const uint8_t* start = window.data();
    switch (t.record.kind) {
      case WBXML_TAG:
      case WBXML_LITERAL_TAG:
        Check(Inside(t.words.tag.attributes, t.words.tag.attributesLength, start, t.record.length));
        CheckList(d, t.words.tag.attributes, t.words.tag.attributesLength, static_cast<int32_t>(t.words.tag.pages >> 16));
        if (t.record.kind == WBXML_LITERAL_TAG) CheckTable(d, t.words.tag.code);
        break;
      case WBXML_PI:
        Check(Inside(t.words.pi.attributes, t.words.pi.attributesLength, start, t.record.length));
        CheckList(d, t.words.pi.attributes, t.words.pi.attributesLength, t.words.pi.page);
        break;
      case WBXML_STR_I:
      case WBXML_OPAQUE: Check(Inside(t.words.data.bytes, t.words.data.length, start, t.record.length)); break;
      case WBXML_EXT_I: Check(Inside(t.words.extension.bytes, t.words.extension.length, start, t.record.length)); break;
      case WBXML_STR_T: CheckTable(d, t.words.table.offset); break;
      case WBXML_EXT_T: CheckTable(d, t.words.extension.value); break;
      default: Check(t.record.kind >= WBXML_TAG && t.record.kind <= WBXML_END); break;
    }
    out += std::to_string(t.record.kind) + "/" + std::to_string(t.record.length) + " ";
    read += t.record.length;
    if (read > available) available = read;
  }
  Strm_ObjectDestroy(object);
  return out + "= " + std::to_string(answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  if (size > (1 << 20)) return 0;
  FuzzInput in(data, size);
  const int32_t piece = 1 + static_cast<int32_t>(in.Take(16));
  const int32_t failAt = static_cast<int32_t>(in.Take(8));
  size_t length;
  const uint8_t* bytes = in.Rest(&length);
  const int32_t total = static_cast<int32_t>(length);
  static WbxmlDecoderOps ops;
  static const bool ready = (Wbxml_InitDecoderStream(&ops), true);
  (void)ready;
  FuzzHeapScope scope;
  const std::string whole = Decode(ops, bytes, total, total > 0 ? total : 1);
  Check(Decode(ops, bytes, total, piece) == whole);
  if (failAt > 0) {
    Mem_SetDebugFailAt(failAt, 1);
    const std::string failed = Decode(ops, bytes, total, total > 0 ? total : 1);
    Mem_SetDebugFailAt(0, 0);
    // What was decoded before the failure is what decoding without one gives.
    if (failed != "no object") {
      const size_t cut = failed.rfind("= ");
      Check(cut != std::string::npos && whole.compare(0, cut, failed, 0, cut) == 0);
      Check(failed == whole || failed.substr(cut + 2) == "3");
    }
  }
  return 0;
}
