// Script languages and script MIME types.
#include "markup/items/attr_script.h"

#include "foundation/text/str_prim.h"
#include "urlmime/proto_text.h"

// Decides whether attribute text names a script language or script MIME type, ignoring case. The
// type check splits the text at its first semicolon, lets the language check judge the front part
// in MIME form, and then reads the parameters behind it for a charset.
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
  // A prefix is enough here, so a versioned name such as "javascript1.2" passes, while the names
  // below must match whole.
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
  // For "text/javascript;a=b" the length is 19 and the type takes 15, which leaves 19 - 15 - 1 = 3
  // for the parameters.
  int32_t paramsLength = semicolon ? length - typeLength - 1 : 0;
  // The first trim cannot reach white space that stands just before the semicolon.
  Str_TrimSpace(&type, &typeLength);
  if (typeLength < 1) return -2;
  if (mimeForm && !Attr_IsScriptLanguage(type, typeLength, 1)) return -2;
  const bool ecma = Str_EqualCStrNoCase(type, typeLength, "application/ecmascript") != 0;
  const bool wantCharset = outCharset && outCharsetLength;
  // The parameters matter only to an ECMA type or to a caller that wants the charset.
  if (!ecma && !wantCharset) return 1;
  // The parameters through the header parameter scanner, as a Content-Type's are read: double
  // quotes around a value go, and a ';' inside them separates nothing.
  bool reported = false;
  MimeHeaderScanner scanner;
  Mime_InitHeaderScanner(&scanner, params, params ? paramsLength : 0);
  while (Mime_NextParam(&scanner)) {
    if (!Str_EqualCStrNoCase(scanner.name, scanner.nameLength, "charset")) {
      if (ecma) return -1;
      continue;
    }
    if (!reported && wantCharset) {
      *outCharset = scanner.value;
      *outCharsetLength = scanner.valueLength;
      reported = true;
    }
  }
  return ecma ? 0 : 1;
}
