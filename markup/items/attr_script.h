// Script languages and script MIME types of HTML attribute values (language and type of script).
#pragma once

#include <cstdint>

// 1 when the text names a script language. In MIME form the text must begin with "text/" or
// "application/" and an optional "x-" follows.
int32_t Attr_IsScriptLanguage(const char* text, int32_t length, int32_t mimeForm);
// -2 empty or not a script type, -1 a parameter that an ECMA type does not allow, 0 an ECMA type,
// 1 another script type. The first charset parameter goes to the out values when both are given.
int32_t Attr_CheckScriptType(const char* text, int32_t length, int32_t mimeForm, const char** outCharset,
                             int32_t* outCharsetLength);
