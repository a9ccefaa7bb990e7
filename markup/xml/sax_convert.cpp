// The SAX parser's text converter: references and white-space rules.
#include "markup/xml/sax_convert.h"

#include <cstring>

#include "foundation/mem.h"
#include "markup/xml/markup_scanner.h"

// Turns raw markup text into UTF-8 output, replacing references and applying white-space rules
// chosen by option bits. Conv_DecodeText walks the bytes and passes each closed reference to
// Conv_ExpandReference, which tries Xml_ResolveRefName first and then the entities declared on the
// converter. Those entities form a linked list of single allocations owned by the converter, so
// Conv_EnableNameTable must run before Conv_AddEntity, and Conv_FreeNameTable releases them. A
// null output pointer makes the same code only count bytes.
struct SaxEntityEntry {
  SaxEntityEntry* next;
  int32_t nameLength;
  int32_t textLength;
  // name bytes, then text bytes
};

namespace {

// The name starts right behind the header and the text follows it; neither is terminated, so the
// stored lengths are the only bounds.
const uint8_t* EntryName(const SaxEntityEntry* entry) { return reinterpret_cast<const uint8_t*>(entry + 1); }

// Returns the byte count even when out is null. For example, 0x20AC takes the three-byte branch
// and gives E2 82 AC.
int32_t PutUtf8(uint8_t* out, uint32_t code) {
  uint8_t bytes[4];
  int32_t n;
  if (code < 0x80) {
    bytes[0] = static_cast<uint8_t>(code);
    n = 1;
  } else if (code < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 2;
  } else if (code < 0x10000) {
    bytes[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
    bytes[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    bytes[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 4;
  }
  if (out) std::memcpy(out, bytes, static_cast<size_t>(n));
  return n;
}

bool IsWhite(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// Only finds where a reference ends; whether the name means anything is decided later. Bytes from
// 0x80 up are accepted so that multi-byte UTF-8 names pass undecoded.
bool IsRefNameByte(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '#' || b == '_' ||
         b == '-' || b == '.' || b == ':' || b >= 0x80;
}

}  // namespace

void Doc_InitParseConfig(CdataFormatter* templateRecord, void* owner) {
  static const uint32_t kOptions[11] = {72, 0, 8, 384, 384, 0, 0, 0, 0, 0, 0};
  std::memset(templateRecord, 0, sizeof *templateRecord);
  std::memcpy(templateRecord->options, kOptions, sizeof kOptions);
  templateRecord->owner = owner;
}

// The memset leaves an empty entity list without freeing anything, so the converter must not own
// entries at this point. The template is kept by pointer as well as having its options copied.
void Doc_CopyParseConfig(CdataFormatter* converter, const CdataFormatter* templateRecord, void* owner) {
  std::memset(converter, 0, sizeof *converter);
  converter->templateRecord = templateRecord;
  std::memcpy(converter->options, templateRecord->options, sizeof converter->options);
  converter->options[0] &= ~CONV_OPT_ENTITY_TABLE;  // the table is the copy's own
  converter->owner = owner;
}

int32_t Conv_EnableNameTable(CdataFormatter* converter) {
  converter->options[0] |= CONV_OPT_ENTITY_TABLE;
  return 1;
}

void Conv_FreeNameTable(CdataFormatter* converter) {
  SaxEntityEntry* entry = converter->entities;
  while (entry) {
    // Read before the free, because the link lives inside the block being released.
    SaxEntityEntry* next = entry->next;
    Mem_Free(entry);
    entry = next;
  }
  converter->entities = nullptr;
  converter->entityCount = 0;
  converter->entityBytes = 0;
  converter->options[0] &= ~CONV_OPT_ENTITY_TABLE;
}

// Names match byte for byte, case included. An entity with empty text still gives a non-null
// pointer with length 0, so callers must test the pointer, not the length.
const uint8_t* Conv_FindEntity(const CdataFormatter* converter, const uint8_t* name, int32_t length,
                               int32_t* textLength) {
  for (const SaxEntityEntry* entry = converter->entities; entry; entry = entry->next) {
    if (entry->nameLength == length && std::memcmp(EntryName(entry), name, static_cast<size_t>(length)) == 0) {
      *textLength = entry->textLength;
      return EntryName(entry) + entry->nameLength;
    }
  }
  *textLength = 0;
  return nullptr;
}

int32_t Conv_AddEntity(CdataFormatter* converter, const uint8_t* name, int32_t nameLength, const uint8_t* text,
                       int32_t textLength) {
  if (!(converter->options[0] & CONV_OPT_ENTITY_TABLE) || nameLength < 1 || textLength < 0) return 0;
  int32_t existing;
  if (Conv_FindEntity(converter, name, nameLength, &existing)) return 1;  // the first declaration binds
  // Summed in 64 bits so that two large lengths cannot wrap before the limit test; the narrowing
  // casts below come after that test.
  const int64_t bytes = static_cast<int64_t>(nameLength) + textLength;
  if (converter->entityCount >= CONV_MAX_ENTITIES || converter->entityBytes + bytes > CONV_MAX_ENTITY_BYTES)
    return 0;
  auto* entry = static_cast<SaxEntityEntry*>(Mem_Alloc(static_cast<int32_t>(sizeof(SaxEntityEntry) + bytes)));
  if (!entry) return 0;
  entry->nameLength = nameLength;
  entry->textLength = textLength;
  uint8_t* store = reinterpret_cast<uint8_t*>(entry + 1);
  std::memcpy(store, name, static_cast<size_t>(nameLength));
  if (textLength) std::memcpy(store + nameLength, text, static_cast<size_t>(textLength));
  // Appended, so that lookups meet declarations in document order.
  entry->next = nullptr;
  SaxEntityEntry** link = &converter->entities;
  while (*link) link = &(*link)->next;
  *link = entry;
  converter->entityCount++;
  converter->entityBytes += static_cast<int32_t>(bytes);
  return 1;
}

// Returns the bytes produced or -1 on failure; 0 is a success, for an entity with empty text.
// Entity text is copied as it stands and not scanned again, so references inside it stay
// unexpanded and an entity naming itself cannot loop.
int32_t Conv_ExpandReference(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                             int32_t semicolon, int32_t, uint32_t options) {
  if (!semicolon && (options & CONV_OPT_NEED_SEMICOLON)) return -1;
  uint32_t code = 0;
  const int32_t caseFlag = (options & CONV_OPT_STRICT) ? 1 : 0;
  // Tried before the declared entities, so a declaration cannot override a name that resolves
  // here.
  if (Xml_ResolveRefName(name, length, caseFlag, &code)) {
    if (code == 0 && !(options & CONV_OPT_ZERO_OK)) return -1;
    return PutUtf8(out, code);
  }
  if (length > 0 && name[0] == '#') return -1;
  int32_t textLength = 0;
  const uint8_t* text = Conv_FindEntity(converter, name, length, &textLength);
  if (!text) return -1;
  if (out && textLength) std::memcpy(out, text, static_cast<size_t>(textLength));
  return textLength;
}

// Returns the length written, or -8 for a bad reference in strict mode. Nothing here checks the
// size of out, so the caller must provide room, which a call with null out and the same options
// measures.
int32_t Conv_DecodeText(CdataFormatter* converter, uint8_t* out, const uint8_t* bytes, int32_t length,
                        int32_t, int32_t toCharset, uint32_t options) {
  int32_t written = 0;
  converter->whiteState = 0;
  const bool rules = (options & (CONV_OPT_BLANK_BREAKS | CONV_OPT_BLANK_CONTROLS | CONV_OPT_COLLAPSE)) != 0;
  const auto put = [&](uint8_t byte) {
    if (out) out[written] = byte;
    written++;
  };
  for (int32_t i = 0; i < length;) {
    const uint8_t b = bytes[i];
    if (b == '&') {
      // For "&amp;" at i = 0, end stops at 4 on the semicolon, the name is 3 bytes long and
      // scanning resumes at 5. Names longer than 64 bytes count as unclosed.
      int32_t end = i + 1;
      while (end < length && end - i <= 64 && IsRefNameByte(bytes[end])) end++;
      const bool closed = end < length && bytes[end] == ';' && end > i + 1;
      int32_t n = closed ? Conv_ExpandReference(converter, out ? out + written : nullptr, bytes + i + 1,
                                                end - i - 1, 1, toCharset, options)
                         : -1;
      if (n >= 0) {
        written += n;
        // Expanded output bypasses the white-space rules and ends the current run, so a space
        // written as a reference survives collapsing.
        converter->whiteState = 0;
        i = end + 1;
        continue;
      }
      if ((options & CONV_OPT_STRICT) && !(options & CONV_OPT_COPY_BAD)) return -8;
      // Only the ampersand is consumed; the bytes after it go through the loop again as ordinary
      // text.
      put(b);  // copied as text
      converter->whiteState = 0;
      i++;
      continue;
    }
    if (rules && (IsWhite(b) || (b < 0x20 && (options & CONV_OPT_BLANK_CONTROLS)))) {
      uint8_t outByte = b;
      if (b == '\t') {
        if ((options & CONV_OPT_BLANK_BREAKS) && !(options & CONV_OPT_KEEP_TABS)) outByte = ' ';
      } else if (b == '\n' || b == '\r') {
        if (options & CONV_OPT_BLANK_BREAKS) outByte = ' ';
      } else if (b != ' ') {
        outByte = ' ';
      }
      // A collapsed run keeps its first byte as converted: with only CONV_OPT_COLLAPSE set, a
      // newline followed by two spaces leaves just the newline. A leading run also keeps one byte,
      // since the state starts at 0.
      if (!((options & CONV_OPT_COLLAPSE) && converter->whiteState)) put(outByte);
      converter->whiteState = 1;
      i++;
      continue;
    }
    put(b);
    converter->whiteState = 0;
    i++;
  }
  return written;
}
