// Text conversion through a parse session's converter, apart from the session's loading so that
// attribute and style code can use it without the loaders.
#include "markup/html/parse_session.h"
#include "markup/tree/doc_tree.h"

namespace {

// Converts text, names and character codes for callers that may or may not have a running parse
// session. Each operation picks a converter first: the session's own while it has a handler,
// otherwise a temporary built from default settings in the caller's locals. The returned pointer
// may refer to those locals, so it must not outlive the calling function.
CdataFormatter* ConverterOf(DocParseSession* session, CdataTemplate* defaults, CdataFormatter* temporary) {
  if (session && session->handler) return &session->conversion;
  Doc_InitParseConfig(defaults, nullptr);
  Doc_CopyParseConfig(temporary, defaults, nullptr);
  return temporary;
}

// Indexes 0 to 10 select a word of the converter's options. Anything else, such as -1 or 11, reads
// as 0 instead of reaching outside the array.
uint32_t OptionWord(const CdataFormatter* converter, int32_t optionIndex) {
  return optionIndex >= 0 && optionIndex < 11 ? converter->options[optionIndex] : 0;
}

}  // namespace

// ---- Conversion and names ----

int32_t Html_SessionParseBytes(DocParseSession* session, uint8_t* out, const uint8_t* bytes, int32_t length,
                               int32_t fromCharset, int32_t toCharset, int32_t optionIndex) {
  CdataTemplate defaults;
  CdataFormatter temporary;
  CdataFormatter* converter = ConverterOf(session, &defaults, &temporary);
  const int32_t n =
      Conv_DecodeText(converter, out, bytes, length, fromCharset, toCharset, OptionWord(converter, optionIndex));
  // Comparing addresses tells which converter was used; the session's keeps its name table for
  // later calls.
  if (converter == &temporary) Conv_FreeNameTable(&temporary);
  return n;
}

int32_t Html_SessionResolveCharRef(DocParseSession* session, const uint8_t* name, int32_t length, int32_t semicolon,
                                   uint32_t* code, int32_t optionIndex) {
  CdataTemplate defaults;
  CdataFormatter temporary;
  CdataFormatter* converter = ConverterOf(session, &defaults, &temporary);
  return Conv_ResolveName(converter, name, length, semicolon, code, OptionWord(converter, optionIndex));
}

int32_t Html_SessionEncodeCharRef(DocParseSession* session, uint8_t* out, uint32_t code, int32_t optionIndex) {
  CdataTemplate defaults;
  CdataFormatter temporary;
  CdataFormatter* converter = ConverterOf(session, &defaults, &temporary);
  // This test looks at the tree, not the handler, so a stopped session that still has a tree
  // supplies its charset to the default converter; -1 means none.
  const int32_t charset = session && session->tree ? Doc_StoredCharset(session->tree) : -1;
  return Conv_EncodeCharCode(converter, out, code, charset, OptionWord(converter, optionIndex));
}

