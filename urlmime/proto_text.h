// Small stateless routines for the texts of HTTP and MIME: the standard header table, header and
// parameter scanners, unfolding, base64 in three forms, quoted-printable lines, IPv4 and IPv6
// literals, Cache-Control, Content-Disposition and multipart Content-Type values, the status line,
// path and extension comparison and multipart boundaries. All work on counted byte strings and
// allocate only where said.
#pragma once

#include <cstdint>

#include "urlmime/keyword_rows.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"

constexpr int32_t MIME_STD_HEADER_COUNT = 54;
constexpr int32_t MIME_HEADER_CONTENT_TYPE = 51;

// One span of a text.
struct MimeSpan {
  const char* start;
  int32_t length;
};

// The header scanner, and the span record of Mime_FindHeader: the text still to scan, then the
// value and the name found last.
struct MimeHeaderScanner {
  const char* position;
  int32_t remaining;
  const char* value;
  int32_t valueLength;
  const char* name;
  int32_t nameLength;
};

// Written by the IP literal parsers: family 4 or 6, three zero bytes, the address in network order.
struct IpAddressRecord {
  uint8_t family;
  uint8_t zero[3];
  uint8_t bytes[16];
};

struct MimeDispositionParams {
  const char* value;
  int32_t length;
  MimeSpan type;
  MimeSpan filename;
  MimeSpan creationDate;
  MimeSpan modificationDate;
  MimeSpan readDate;
  MimeSpan size;
};

struct MimeContentDisposition {
  const char* value;
  int32_t length;
  const char* fileName;
  int32_t fileNameLength;
};

struct MimeMultipartType {
  const char* value;
  int32_t length;
  MimeSpan boundary;
  MimeSpan type;
  MimeSpan start;
  MimeSpan startInfo;
};

// The row of a standard header name given with its colon (any case), or 0.
const StdHeaderRow* Mime_FindStdHeader(const char* name, int32_t length);
// The name of a standard header id with its colon, or null.
const char* Mime_StdHeaderName(int32_t id, int32_t* length);

// ---- Headers -------------------------------------------------------------------------------------
inline void Mime_InitHeaderScanner(MimeHeaderScanner* scanner, const char* text, int32_t length) {
  *scanner = MimeHeaderScanner{text, length < 0 ? 0 : length, text, 0, text, 0};
}
int32_t Mime_NextHeaderLine(MimeHeaderScanner* scanner);
// The header lines Mime_NextHeaderLine has stepped over since the process began.
uint64_t Mime_HeaderLinesRead();
int32_t Mime_FindHeaderInBlock(MimeHeaderScanner* scanner, const char* name, int32_t length);
// With a null name, lengthOrId is a standard header id.
int32_t Mime_FindHeader(MimeHeaderScanner* record, const char* name, int32_t lengthOrId);
int32_t Mime_NextParam(MimeHeaderScanner* scanner);
int32_t Mime_UnfoldHeaders(MemHandle text, int32_t* length);
int32_t Mime_IsFoldSpace(int32_t byte);

// ---- Base64 --------------------------------------------------------------------------------------
int32_t Mime_Base64Encode(char* destination, const uint8_t* source, int32_t length, const char* alphabet,
                          int32_t lineLength, const char* lineEnd);
MemHandle Mime_Base64EncodeToHandle(const uint8_t* source, int32_t length);
int32_t Mime_AppendBase64(MemHandle buffer, BufCursor* cursor, const uint8_t* source, int32_t length);
int32_t Mime_AppendBase64OfHandle(MemHandle buffer, BufCursor* cursor, MemHandle text);
// The standard decoding table: each alphabet character to its value, every other byte to 255.
const uint8_t* Mime_Base64DecodeTable();
int32_t Mime_Base64Decode(const char* source, int32_t length, uint8_t* destination, int32_t limit, const char* skip,
                          const uint8_t* table);
int32_t Mime_Base64DecodeLines(const char* source, int32_t length, uint8_t* destination, int32_t* outCount);
int32_t Mime_Base64DecodeEscaped(const char* source, int32_t length, uint8_t* destination, int32_t limit,
                                 const char* skip, const uint8_t* table);

// ---- Quoted-printable ----------------------------------------------------------------------------
int32_t Mime_QpDecodeLine(const char* source, int32_t length, uint8_t* destination, int32_t* outCount);

// ---- Addresses -----------------------------------------------------------------------------------
int32_t Url_ParseIpLiteral(const char* text, int32_t length, IpAddressRecord* out);
int32_t Url_ParseIpv6Literal(const char* text, int32_t length, IpAddressRecord* out);

// ---- Values --------------------------------------------------------------------------------------
int32_t Mime_ParseCacheControl(const char* value, int32_t length, int32_t* maxAge, int32_t* noCache, int32_t* noStore,
                               int32_t* mustRevalidate);
int32_t Mime_ParseDispositionParams(MimeDispositionParams* record);
int32_t Mime_ParseContentDisposition(MimeContentDisposition* span, int32_t* attachment);
int32_t Mime_ParseMultipartType(MimeMultipartType* record);
int32_t Mime_ParseStatusLine(MemHandle text, int32_t* versionOffset, int32_t* versionLength, int32_t* reasonOffset,
                             int32_t* reasonLength);

// ---- Comparisons and boundaries ------------------------------------------------------------------
int32_t Mime_ComparePaths(const char* a, int32_t lengthA, const char* b, int32_t lengthB);
int32_t Mime_ExtensionInList(const char* name, int32_t length, const char* list);
// The delimiter line of the form encoder's fixed boundary; not for bodies with uploaded content,
// which take Mime_NewRandomBoundary.
const char* Mime_GetFixedBoundary(int32_t closing);
MemHandle Mime_NewRandomBoundary();

// Other subsystems' name for the path comparison.
inline int32_t Url_ComparePaths(const char* a, int32_t lengthA, const char* b, int32_t lengthB) {
  return Mime_ComparePaths(a, lengthA, b, lengthB);
}
