// Script languages and script MIME types.
#include "markup/items/attr_script.h"

#include "foundation/text/str_prim.h"

int32_t Attr_IsScriptLanguage(const char* text, int32_t length, int32_t mimeForm) {
  if (!text || length < 1) return 0;
  if (mimeForm) {
    if (Str_HasPrefixCStrNoCase(text, length, "text/")) {
      text += 5, length -= 5;
    } else if (Str_HasPrefixCStrNoCase(text, length, "application/")) {
      text += 12, length -= 12;
    } else {
      return 0;
    }
    if (Str_HasPrefixCStrNoCase(text, length, "x-")) text += 2, length -= 2;
  }
  if (Str_HasPrefixCStrNoCase(text, length, "javascript")) return 1;
  return Str_EqualCStrNoCase(text, length, "jscript") || Str_EqualCStrNoCase(text, length, "ecmascript") ||
                 Str_EqualCStrNoCase(text, length, "livescript")
             ? 1
             : 0;
}

int32_t Attr_CheckScriptType(const char* text, int32_t length, int32_t mimeForm, const char** outCharset,
                             int32_t* outCharsetLength) {
  if (outCharset) *outCharset = nullptr;
  if (outCharsetLength) *outCharsetLength = 0;
  if (!text || length < 1) return -2;
  Str_TrimSpace(&text, &length);
  const char* semicolon = static_cast<const char*>(Str_MemFindByte(text, ';', length));
  const char* type = text;
  int32_t typeLength = semicolon ? static_cast<int32_t>(semicolon - text) : length;
  const char* params = semicolon ? semicolon + 1 : nullptr;
  int32_t paramsLength = semicolon ? length - typeLength - 1 : 0;
  Str_TrimSpace(&type, &typeLength);
  if (typeLength < 1) return -2;
  if (mimeForm && !Attr_IsScriptLanguage(type, typeLength, 1)) return -2;
  const bool ecma = Str_EqualCStrNoCase(type, typeLength, "application/ecmascript") != 0;
  const bool wantCharset = outCharset && outCharsetLength;
  if (!ecma && !wantCharset) return 1;
  bool reported = false;
  while (params && paramsLength > 0) {
    const char* end = static_cast<const char*>(Str_MemFindByte(params, ';', paramsLength));
    int32_t partLength = end ? static_cast<int32_t>(end - params) : paramsLength;
    const char* part = params;
    params = end ? end + 1 : nullptr;
    paramsLength = end ? paramsLength - partLength - 1 : 0;
    const char* equals = static_cast<const char*>(Str_MemFindByte(part, '=', partLength));
    const char* name = part;
    int32_t nameLength = equals ? static_cast<int32_t>(equals - part) : partLength;
    Str_TrimSpace(&name, &nameLength);
    if (!equals || !Str_EqualCStrNoCase(name, nameLength, "charset")) {
      if (ecma) return -1;
      continue;
    }
    const char* value = equals + 1;
    int32_t valueLength = static_cast<int32_t>(part + partLength - value);
    Str_TrimSpace(&value, &valueLength);
    Str_TrimQuotes(&value, &valueLength);
    if (!reported && wantCharset) {
      *outCharset = value;
      *outCharsetLength = valueLength;
      reported = true;
    }
  }
  return ecma ? 0 : 1;
}
