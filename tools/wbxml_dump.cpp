// wbxml_dump: runs the WAP binary XML decoder over a file and prints the header, then one line per
// token: its type and words, a tag's attribute list indented below it. Strings print as their bytes
// (bytes outside printable ASCII as \xHH); STR_T, EXT_T and LITERAL print the table string too.
// The file is fed N bytes at a time, advancing by each token's length, appending the next piece
// when the decoder asks for more, the last piece marked final.
//
//   wbxml_dump [--chunk N] FILE
//
// Exit status: 0 decoded to the end, 1 the file cannot be read, 2 bad arguments, 3 malformed or cut
// off (the last line says where), 4 the engine heap could not be started or ran out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "markup/xml/wbxml_decoder.h"
#include "platform/os_memory.h"
#include "tools/read_file.h"

namespace {

constexpr int32_t kHeapSize = 8 << 20;

const char* const kTypeNames[] = {"TAG",   "LITERAL_TAG", "ATTR_START", "LITERAL_ATTR", "ATTR_VALUE",
                                  "STR_I", "STR_T",       "EXT_I",      "EXT_T",        "EXT",
                                  "ENTITY", "PI",         "OPAQUE",     "HEADER",       "END"};

void PrintBytes(const uint8_t* bytes, int32_t length) {
  for (int32_t i = 0; i < length; i++) {
    const uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '\\') std::fputc(b, stdout);
    else std::printf("\\x%02X", b);
  }
}

void PrintTableString(WbxmlDecoder* decoder, uint32_t offset) {
  const uint8_t* bytes;
  int32_t length;
  std::printf(" @%u ", offset);
  if (Wbxml_TableString(decoder, offset, &bytes, &length)) PrintBytes(bytes, length);
}

void PrintToken(WbxmlDecoder* decoder, const WbxmlToken& t, const char* indent) {
  const auto& w = t.words;
  std::printf("%s%s", indent, kTypeNames[t.record.kind]);
  switch (t.record.kind) {
    case WBXML_TAG:
    case WBXML_LITERAL_TAG:
      std::printf(" page %u", w.tag.pages & 0xFFFF);
      if (t.record.kind == WBXML_TAG) std::printf(" code 0x%02X", w.tag.code);
      else PrintTableString(decoder, w.tag.code);
      if (w.tag.hasContent) std::printf(" content");
      break;
    case WBXML_ATTR_START:
    case WBXML_ATTR_VALUE: std::printf(" page %d code 0x%02X", w.attribute.page, w.attribute.code); break;
    case WBXML_LITERAL_ATTR:
      std::printf(" page %d", w.attribute.page);
      PrintTableString(decoder, w.attribute.code);
      break;
    case WBXML_STR_I:
    case WBXML_OPAQUE:
      std::printf(" ");
      PrintBytes(w.data.bytes, w.data.length);
      break;
    case WBXML_STR_T: PrintTableString(decoder, w.table.offset); break;
    case WBXML_EXT_I:
      std::printf(" page %d ext %d ", w.extension.page, w.extension.number);
      PrintBytes(w.extension.bytes, w.extension.length);
      break;
    case WBXML_EXT_T:
      std::printf(" page %d ext %d", w.extension.page, w.extension.number);
      PrintTableString(decoder, w.extension.value);
      break;
    case WBXML_EXT: std::printf(" page %d ext %d", w.extension.page, w.extension.number); break;
    case WBXML_ENTITY: std::printf(" %u", w.entity.code); break;
    case WBXML_PI: std::printf(" page %d", w.pi.page); break;
    default: break;
  }
  std::printf("\n");
}

// The tokens of an attribute list, indented: 0, or 3 when it is malformed.
int PrintAttributes(WbxmlDecoder* decoder, const uint8_t* bytes, int32_t length, int32_t page) {
  WbxmlToken item;
  for (int32_t at = 0; at < length; at += item.record.length) {
    if (Wbxml_ReadAttribute(decoder, bytes + at, length - at, &page, &item) != WBXML_TOKEN) return 3;
    PrintToken(decoder, item, "  ");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  long chunk = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) chunk = std::strtol(argv[++i], nullptr, 10);
    else if (argv[i][0] != '-' && !path) path = argv[i];
    else path = nullptr, i = argc;
  }
  if (!path || chunk < 0) {
    std::fprintf(stderr, "usage: wbxml_dump [--chunk N] FILE\n");
    return 2;
  }
  std::string file;
  if (!Tool_ReadFile(path, &file)) {
    std::fprintf(stderr, "wbxml_dump: cannot read %s\n", path);
    return 1;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || Mem_StartRuntime(heap, kHeapSize) != 1) return 4;
  WbxmlDecoderOps ops;
  Wbxml_InitDecoderStream(&ops);
  ParserObject* object = Strm_ObjectCreate(&ops.base);
  if (!object) return 4;
  WbxmlDecoder* decoder = reinterpret_cast<WbxmlDecoder*>(object);
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  const int32_t size = static_cast<int32_t>(file.size());
  const int32_t piece = chunk > 0 && chunk < size ? static_cast<int32_t>(chunk) : (size > 0 ? size : 1);
  int32_t available = piece < size ? piece : size, read = 0;
  int status = 0;
  while (status == 0 && (read < size || size == 0)) {
    ParserInput input;
    Strm_InitInput(&input, data + read, available - read, -1, available == size);
    Strm_ResetToken(object, input.tag, available - read);
    const int32_t answer = Strm_Feed(object, &input);
    if (answer == WBXML_MORE) {
      available = available + piece < size ? available + piece : size;
      continue;
    }
    if (answer != WBXML_TOKEN) {
      std::printf("%s at offset %d\n", answer == WBXML_NO_MEMORY ? "OUT OF MEMORY" : "MALFORMED", read);
      status = answer == WBXML_NO_MEMORY ? 4 : 3;
      break;
    }
    const WbxmlToken& token = decoder->token;
    if (token.record.kind == WBXML_HEADER) {
      std::printf("HEADER version %d.%d, public id %u", decoder->versionMajor, decoder->versionMinor,
                  decoder->publicIdCode);
      if (decoder->publicId && Atom_Length(decoder->publicId) > 0) std::printf(" (%s)", Atom_Text(decoder->publicId));
      std::printf(", charset %d, string table %d\n", Cs_MibEnumOf(decoder->charset), decoder->strings.length);
    } else {
      PrintToken(decoder, token, "");
      if (token.record.kind == WBXML_TAG || token.record.kind == WBXML_LITERAL_TAG)
        status = PrintAttributes(decoder, token.words.tag.attributes, token.words.tag.attributesLength,
                                 static_cast<int32_t>(token.words.tag.pages >> 16));
      else if (token.record.kind == WBXML_PI)
        status = PrintAttributes(decoder, token.words.pi.attributes, token.words.pi.attributesLength, token.words.pi.page);
    }
    read += token.record.length;
    if (read > available) available = read;
  }
  Strm_ObjectDestroy(object);
  return status;
}
