// Helpers shared by the load components' sources.
#pragma once

#include <cstdint>

#include "urlmime/url.h"
#include "foundation/heap/mem.h"
#include "net/load_records.h"

SchemeRegistry* Req_ManagerSchemes(const LoadManager* manager);
// Splits a URL text by the registry's rules (http-like rules without a registry).
void Req_ParseUrlText(SchemeRegistry* schemes, const char* text, int32_t length, UrlParts* parts,
                      int32_t* schemeId);
// A new text handle with the text's %XX escapes decoded, or 0.
MemHandle Req_UnescapedText(MemHandle text);
// A new text handle with the bytes escaped in the charset, or 0.
MemHandle Req_EscapedText(const char* bytes, int32_t length, int32_t charset);
// Returns a handle to its initial values (no entry, nothing held).
void Req_ResetHandle(LoadHandle* handle);
// Takes an entry out of its manager's table and puts it back, around a change of its URL: the
// table finds entries by their URL's hash, so an entry must never sit there under an old key.
// 1 when it was in the table.
int32_t Req_TableUnlink(LoadEntry* entry);
void Req_TableRelink(LoadEntry* entry, int32_t wasIn);
