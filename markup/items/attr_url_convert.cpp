// Attribute text decoded and then resolved as a URL, in the frame's charset.
#include <cstdint>

#include "markup/html/doc_links.h"
#include "markup/html/parse_session.h"
#include "markup/items/attr_value.h"

namespace {
// Runs attribute text through the frame's parse session and resolves the result as a URL, using a
// temporary block that is released before returning.
constexpr int32_t URL_OPTION_INDEX = 7;
}  // namespace

int32_t Attr_ConvertAndResolveUrl(Atom* outUrl, const char* text, int32_t length, int32_t sourceCharset, Atom base,
                                  void* frame, SchemeRegistry* registry, int32_t* outCharset) {
  DocParseSession* session = Attr_FrameSession(frame);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  if (!text) length = 0;
  // The call without an output buffer only measures; the second one, with the same arguments,
  // fills the block.
  const int32_t size =
      Html_SessionParseBytes(session, nullptr, bytes, length, sourceCharset, sourceCharset, URL_OPTION_INDEX);
  if (size < 0) return -8;
  // At least one byte is requested, so an empty result is not taken for an allocation failure.
  char* block = static_cast<char*>(Mem_Alloc(size > 0 ? size : 1));
  if (!block) return -6;
  const int32_t written = Html_SessionParseBytes(session, reinterpret_cast<uint8_t*>(block), bytes, length,
                                                 sourceCharset, sourceCharset, URL_OPTION_INDEX);
  int32_t result = -8;
  if (written >= 0) {
    // Without a frame the source charset also stands for the document's.
    const int32_t documentCharset = frame ? Doc_FrameCharset(static_cast<FrameRecord*>(frame), 0) : sourceCharset;
    result = Attr_ResolveUrl(outUrl, block, written, sourceCharset, documentCharset, base, registry, outCharset);
  }
  Mem_Free(block);
  return result;
}
