// The MIME registry and content sniffing. A content type is a small integer, the MIME code: 0 to
// 109 are the built-in types, 20001 up are handed out at run time, -1 means no such type and -2 not
// yet determined. The registry maps type names and extensions to codes and codes to names and
// class flags; two sniffers judge a code from the first bytes of content, and a resolver combines
// them with the announced type.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/containers/tree.h"

constexpr int32_t MIME_BUILTIN_COUNT = 110;
constexpr int32_t MIME_EXTENSION_COUNT = 81;
constexpr int32_t MIME_FIRST_DYNAMIC = 20001;

// Class flags.
constexpr uint32_t MIME_CLASS_TEXT = 0x01;
constexpr uint32_t MIME_CLASS_IMAGE = 0x02;
constexpr uint32_t MIME_CLASS_XML = 0x04;
constexpr uint32_t MIME_CLASS_HTML = 0x08;
constexpr uint32_t MIME_CLASS_WML = 0x10;
constexpr uint32_t MIME_CLASS_DRM = 0x20;
constexpr uint32_t MIME_CLASS_MULTIPART = 0x40;
constexpr uint32_t MIME_CLASS_WILDCARD = 0x80;

// Lookup modes: the low four bits choose, 0x10 adds the wildcard fallback to a name lookup, bits 16
// to 23 are the context key of an extension lookup.
constexpr uint32_t MIME_LOOKUP_NAME = 1;
constexpr uint32_t MIME_LOOKUP_EXTENSION = 2;
constexpr uint32_t MIME_LOOKUP_LITERAL = 4;
constexpr uint32_t MIME_LOOKUP_WILDCARD = 0x10;

// Sniffing flags of the resolver.
constexpr uint32_t MIME_SNIFF_MAGIC_ONLY = 0x20;

struct MimeTypeRow {
  const char* name;  // lower case, NUL-terminated
  int32_t length;
  uint32_t flags;
};
struct MimeExtensionRow {
  const char* extension;
  int32_t code;
};
extern const MimeTypeRow kMimeTypes[MIME_BUILTIN_COUNT];
extern const MimeExtensionRow kMimeExtensions[MIME_EXTENSION_COUNT];

struct MimeRegistry {
  Tree* tree;                 // borrowed; the registry owns its nodes
  ArenaHandle majorRoot;      // children: major-type entries
  ArenaHandle extensionRoot;  // children: extension entries
  ArenaHandle defaultEntry;   // the "*/*" type entry
  ArenaHandle wildcardMajor;  // the major type "*"
  int32_t nextCode;           // the next run-time code
};

// 1, or 0 when an allocation fails (whatever was built is freed again).
int32_t Mime_InitRegistry(MimeRegistry* registry, Tree* tree);
void Mime_FreeRegistry(MimeRegistry* registry);
// The code, or -1 when an allocation fails. The name and the extension list (white-space separated,
// or null) are kept by reference; a code of -1 takes the next run-time code.
int32_t Mime_Register(MimeRegistry* registry, const char* name, const char* extensions, int32_t code, uint32_t flags,
                      int32_t insertFirst);
int32_t Mime_LookupCode(MimeRegistry* registry, const char* text, int32_t length, uint32_t mode);
const char* Mime_GetName(MimeRegistry* registry, int32_t code);
uint32_t Mime_GetFlags(MimeRegistry* registry, int32_t code, uint32_t mask);
// 0 for an empty value (nothing stored), else 1 with the type's code and the charset (-1 none).
int32_t Mime_ParseContentType(MimeRegistry* registry, const char* value, int32_t length, int32_t* outCode,
                              int32_t* outCharset);
// 10, 11, 13, 40; -1 not markup; -2 undecided.
int32_t Mime_SniffMarkup(const uint8_t* bytes, int32_t length);
// A code of the signature table; -1 when 16 bytes or more match none; -2 when the bytes do not suffice.
int32_t Mime_SniffMagic(const uint8_t* bytes, int32_t length);
int32_t Mime_ResolveSniffed(const uint8_t* bytes, int32_t length, uint32_t flags, int32_t announced);
