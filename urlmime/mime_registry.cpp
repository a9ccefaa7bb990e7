// The MIME registry: the built-in tables, the registry tree, lookups by name, extension and
// literal, names and flags of codes, and Content-Type values.
#include "urlmime/mime_registry.h"

#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/text/str_prim.h"
#include "urlmime/proto_text.h"

// The built-in types, indexed by code: name, length and class flags.
const MimeTypeRow kMimeTypes[MIME_BUILTIN_COUNT] = {
    {"*/*", 3, 0x80},
    {"text/*", 6, 0x81},
    {"application/*", 13, 0x80},
    {"image/*", 7, 0x82},
    {"audio/*", 7, 0x80},
    {"video/*", 7, 0x80},
    {"model/*", 7, 0x80},
    {"message/*", 9, 0x80},
    {"multipart/*", 11, 0xc0},
    {"x-world/*", 9, 0x80},
    {"text/html", 9, 0x09},
    {"application/xhtml+xml", 21, 0x0d},
    {"text/plain", 10, 0x01},
    {"text/xml", 8, 0x05},
    {"application/xml", 15, 0x05},
    {"image/gif", 9, 0x02},
    {"image/jpeg", 10, 0x02},
    {"image/pjpeg", 11, 0x02},
    {"image/png", 9, 0x02},
    {"image/bmp", 9, 0x02},
    {"video/x-mng", 11, 0x02},
    {"text/css", 8, 0x01},
    {"text/javascript", 15, 0x01},
    {"application/x-javascript", 24, 0x01},
    {"application/smil", 16, 0x05},
    {"message/rfc822", 14, 0x00},
    {"application/javascript", 22, 0x01},
    {"text/ecmascript", 15, 0x01},
    {"application/ecmascript", 22, 0x01},
    {"multipart/mixed", 15, 0x40},
    {"multipart/related", 17, 0x40},
    {"multipart/alternative", 21, 0x40},
    {"multipart/byteranges", 20, 0x40},
    {"application/rdf+xml", 19, 0x05},
    {"application/rss+xml", 19, 0x05},
    {"application/atom+xml", 20, 0x05},
    {"application/opml+xml", 20, 0x05},
    {"application/x-netcdf", 20, 0x05},
    {"application/x-xbel", 18, 0x05},
    {"application/x-url", 17, 0x01},
    {"text/vnd.wap.wml", 16, 0x15},
    {"image/vnd.wap.wbmp", 18, 0x02},
    {"text/vnd.wap.wmlscript", 22, 0x01},
    {"application/vnd.wap.xhtml+xml", 29, 0x0d},
    {"application/vnd.wap.wbxml", 25, 0x04},
    {"application/vnd.wap.wmlc", 24, 0x14},
    {"application/vnd.wap.wmlsc", 25, 0x00},
    {"application/vnd.wap.wmlscriptc", 30, 0x00},
    {"image/svg+xml", 13, 0x05},
    {"application/pdf", 15, 0x00},
    {"application/x-shockwave-flash", 29, 0x00},
    {"application/futuresplash", 24, 0x00},
    {"application/x-director", 22, 0x00},
    {"audio/x-pn-realaudio", 20, 0x00},
    {"application/x-java", 18, 0x00},
    {"audio/midi", 10, 0x00},
    {"audio/x-wav", 11, 0x00},
    {"audio/x-aiff", 12, 0x00},
    {"audio/basic", 11, 0x00},
    {"video/mpeg", 10, 0x00},
    {"audio/mpeg", 10, 0x00},
    {"application/vnd.oma.drm.message", 31, 0x60},
    {"application/vnd.oma.drm.rights+xml", 34, 0x05},
    {"application/vnd.oma.drm.rights+wbxml", 36, 0x04},
    {"application/vnd.oma.drm.content", 31, 0x20},
    {"application/x-www-form-urlencoded", 33, 0x01},
    {"multipart/form-data", 19, 0x40},
    {"application/octet-stream", 24, 0x00},
    {"application/x-gzip", 18, 0x00},
    {"application/x-tar", 17, 0x00},
    {"application/zip", 15, 0x00},
    {"video/x-msvideo", 15, 0x00},
    {"video/quicktime", 15, 0x00},
    {"video/3gpp", 10, 0x00},
    {"video/3gpp2", 11, 0x00},
    {"audio/3gpp", 10, 0x00},
    {"audio/3gpp2", 11, 0x00},
    {"video/x-ms-wmv", 14, 0x00},
    {"video/x-ms-asf", 14, 0x00},
    {"video/x-ms-asx", 14, 0x00},
    {"video/x-ms-wvx", 14, 0x00},
    {"video/x-ms-wm", 13, 0x00},
    {"audio/x-ms-wma", 14, 0x00},
    {"audio/x-ms-wax", 14, 0x00},
    {"audio/x-gsm", 11, 0x00},
    {"text/xsl", 8, 0x05},
    {"image/tiff", 10, 0x02},
    {"image/x-icon", 12, 0x02},
    {"image/x-xpixmap", 15, 0x02},
    {"image/x-xbitmap", 15, 0x02},
    {"model/vrml", 10, 0x00},
    {"x-world/x-vrml", 14, 0x00},
    {"application/x-binary-javascript", 31, 0x00},
    {"application/word", 16, 0x00},
    {"application/x-word", 18, 0x00},
    {"application/msword", 18, 0x00},
    {"application/x-msword", 20, 0x00},
    {"application/vnd.ms-word", 23, 0x00},
    {"application/excel", 17, 0x00},
    {"application/x-excel", 19, 0x00},
    {"application/msexcel", 19, 0x00},
    {"application/x-msexcel", 21, 0x00},
    {"application/vnd.ms-excel", 24, 0x00},
    {"text/csv", 8, 0x01},
    {"text/comma-separated-values", 27, 0x01},
    {"application/powerpoint", 22, 0x00},
    {"application/x-powerpoint", 24, 0x00},
    {"application/mspowerpoint", 24, 0x00},
    {"application/x-mspowerpoint", 26, 0x00},
    {"application/vnd.ms-powerpoint", 29, 0x00},
};

// The built-in extensions (lower case, without the dot) and their codes; each occurs once.
const MimeExtensionRow kMimeExtensions[MIME_EXTENSION_COUNT] = {
    {"html", 10}, {"htm", 10}, {"xht", 11}, {"xhtml", 11}, {"txt", 12}, {"xml", 13}, {"gif", 15},
    {"jpeg", 16}, {"jpg", 16}, {"jpe", 16}, {"png", 18}, {"bmp", 19}, {"mng", 20}, {"css", 21}, {"js", 22},
    {"smi", 24}, {"smil", 24}, {"sml", 24}, {"mms", 24}, {"mht", 25}, {"mhtl", 25}, {"eml", 25}, {"nws", 25},
    {"es", 28}, {"rdf", 33}, {"rss", 34}, {"atom", 35}, {"opml", 36}, {"cdf", 37}, {"xbel", 38}, {"url", 39},
    {"wml", 40}, {"wbmp", 41}, {"wmls", 42}, {"xhtmlmp", 43}, {"wbxml", 44}, {"wmlc", 45}, {"wmlsc", 46},
    {"svg", 48}, {"svgz", 48}, {"pdf", 49}, {"swf", 50}, {"swfl", 50}, {"spl", 51}, {"ra", 53}, {"rm", 53},
    {"ram", 53}, {"class", 54}, {"mid", 55}, {"midi", 55}, {"rmi", 55}, {"wav", 56}, {"aif", 57},
    {"aifc", 57}, {"aiff", 57}, {"au", 58}, {"snd", 58}, {"mpeg", 59}, {"mpg", 59}, {"mpe", 59}, {"mp3", 60},
    {"mp2", 60}, {"mpga", 60}, {"mpega", 60}, {"dm", 61}, {"dcf", 64}, {"bin", 67}, {"exe", 67}, {"gz", 68},
    {"gzip", 68}, {"tar", 69}, {"zip", 70}, {"wmv", 77}, {"wm", 81}, {"wma", 82}, {"ico", 87}, {"bjs", 92},
    {"doc", 95}, {"xls", 102}, {"csv", 103}, {"ppt", 107},
};

namespace {
struct MajorEntry {
  const char* name;  // the first registered type name of this major type
  int32_t length;    // bytes before its '/'
  ArenaHandle wildcard;
};
struct TypeEntry {
  uint32_t flags;
  int32_t code;
  const char* name;  // NUL-terminated, kept by reference
};
// The text is a pointer into the caller's string, and inside an extension list it ends at a space
// rather than a NUL, so length must go with it. The mappings to codes are this node's children.
struct ExtensionEntry {
  const char* text;
  int32_t length;
};
// One code of an extension under a context key. The key is compared with bits 16 to 23 of the
// lookup mode, left in place and not shifted down.
struct MappingEntry {
  int32_t key;
  int32_t code;
};

// The payload is untyped, so T must fit the level of the node: MajorEntry below the major root
// with TypeEntry below that, ExtensionEntry below the extension root with MappingEntry below that.
template <typename T>
T* Payload(MimeRegistry* r, ArenaHandle node) {
  return static_cast<T*>(Tree_GetPayload(r->tree, node));
}
ArenaHandle FirstChild(MimeRegistry* r, ArenaHandle node) { return Tree_GetNode(r->tree, node)->firstChild; }
ArenaHandle Next(MimeRegistry* r, ArenaHandle node) { return Tree_GetNode(r->tree, node)->nextSibling; }

// A new node with the payload, appended (or inserted first) under the parent; 0 when out of memory.
template <typename T>
ArenaHandle AddChild(MimeRegistry* r, ArenaHandle parent, const T& value, bool first) {
  ArenaHandle node = Tree_NewNode(r->tree, static_cast<int32_t>(sizeof(T)));
  if (node == 0) return 0;
  *Payload<T>(r, node) = value;
  // With no reference sibling, "after" puts the node at the front and "before" at the end. The
  // position matters because searches take the first match from the front.
  if (first) Tree_InsertAfter(r->tree, parent, 0, node);
  else Tree_InsertBefore(r->tree, parent, 0, node);
  return node;
}

// Only the bytes before the slash are passed in, and case is ignored, so "Text/CSV" is looked up
// with length 4 and finds the major of "text/html". Gives 0 when the major is unknown.
ArenaHandle FindMajor(MimeRegistry* r, const char* name, int32_t length) {
  for (ArenaHandle n = FirstChild(r, r->majorRoot); n != 0; n = Next(r, n)) {
    const MajorEntry* m = Payload<MajorEntry>(r, n);
    if (Str_EqualNoCase(m->name, m->length, name, length)) return n;
  }
  return 0;
}

// Expects the extension without its dot and ignores case; 0 when it is not known.
ArenaHandle FindExtension(MimeRegistry* r, const char* text, int32_t length) {
  for (ArenaHandle n = FirstChild(r, r->extensionRoot); n != 0; n = Next(r, n)) {
    const ExtensionEntry* e = Payload<ExtensionEntry>(r, n);
    if (Str_EqualNoCase(e->text, e->length, text, length)) return n;
  }
  return 0;
}

// Maps the extension to the code under context key 0; false when out of memory.
bool MapExtension(MimeRegistry* r, const char* text, int32_t length, int32_t code) {
  ArenaHandle ext = FindExtension(r, text, length);
  // A new entry keeps the caller's pointer, so the extension text has to live as long as the
  // registry.
  if (ext == 0) ext = AddChild(r, r->extensionRoot, ExtensionEntry{text, length}, false);
  if (ext == 0) return false;
  // An existing mapping is overwritten, not doubled, so the latest registration of an extension
  // wins: registering a type with "js" moves it from code 22 to the new type's code.
  for (ArenaHandle m = FirstChild(r, ext); m != 0; m = Next(r, m)) {
    MappingEntry* map = Payload<MappingEntry>(r, m);
    if (map->key == 0) {
      map->code = code;
      return true;
    }
  }
  return AddChild(r, ext, MappingEntry{0, code}, false) != 0;
}

// Frees both subtrees with everything below them, but not the tree, which belongs to the caller.
// Zeroing the handles afterwards turns a repeated call into a no-op.
void FreeRoots(MimeRegistry* r) {
  if (r->extensionRoot) Tree_FreeSubtree(r->tree, r->extensionRoot);
  if (r->majorRoot) Tree_FreeSubtree(r->tree, r->majorRoot);
  // Saved first because the assignment below clears the whole record, the tree pointer included.
  Tree* tree = r->tree;
  *r = MimeRegistry{};
  r->tree = tree;
}

// The type entry of a code, searched major type by major type; 0 when none.
const TypeEntry* FindCode(MimeRegistry* r, int32_t code) {
  if (r == nullptr || r->majorRoot == 0) return nullptr;
  // Types are grouped by major, not by code, so this may visit every type. The getters therefore
  // come here only for codes outside the built-in table.
  for (ArenaHandle m = FirstChild(r, r->majorRoot); m != 0; m = Next(r, m))
    for (ArenaHandle t = FirstChild(r, m); t != 0; t = Next(r, t))
      if (Payload<TypeEntry>(r, t)->code == code) return Payload<TypeEntry>(r, t);
  return nullptr;
}
}  // namespace

// Builds the registry inside a tree that must outlive it; returns 1, or 0 when a node could not be
// made. The "*" major has to exist before the first Mime_Register call, which uses it for names
// without a slash.
int32_t Mime_InitRegistry(MimeRegistry* r, Tree* tree) {
  *r = MimeRegistry{};
  r->tree = tree;
  // Types registered with code -1 are numbered upwards from here.
  r->nextCode = MIME_FIRST_DYNAMIC;
  r->majorRoot = Tree_NewNode(tree, 0);
  r->extensionRoot = Tree_NewNode(tree, 0);
  bool ok = r->majorRoot != 0 && r->extensionRoot != 0;
  if (ok) {
    r->wildcardMajor = AddChild(r, r->majorRoot, MajorEntry{kMimeTypes[0].name, 1, 0}, false);
    ok = r->wildcardMajor != 0;
  }
  if (ok) {
    r->defaultEntry = AddChild(r, r->wildcardMajor, TypeEntry{0, 0, kMimeTypes[0].name}, false);
    ok = r->defaultEntry != 0;
    // Set by hand because this entry does not go through Mime_Register, which fills the wildcard
    // of the other majors.
    if (ok) Payload<MajorEntry>(r, r->wildcardMajor)->wildcard = r->defaultEntry;
  }
  // Starts at 1 since code 0 was made above. Each row must come back with its own index, as the
  // getters index the table directly by code; a -1 stops the loop.
  for (int32_t code = 1; ok && code < MIME_BUILTIN_COUNT; ++code)
    ok = Mime_Register(r, kMimeTypes[code].name, nullptr, code, kMimeTypes[code].flags, 0) == code;
  // Nodes are added without searching for an existing one, which relies on no extension occurring
  // twice in the table.
  for (int32_t i = 0; ok && i < MIME_EXTENSION_COUNT; ++i) {
    const MimeExtensionRow& row = kMimeExtensions[i];
    ArenaHandle ext = AddChild(r, r->extensionRoot, ExtensionEntry{row.extension, Str_Len(row.extension)}, false);
    ok = ext != 0 && AddChild(r, ext, MappingEntry{0, row.code}, false) != 0;
  }
  // A lone root is freed directly, and two roots go through FreeRoots with all that was built
  // below them. The record ends up with only its tree set, so a later Mime_FreeRegistry finds
  // nothing to free.
  if (!ok) {
    if (r->majorRoot == 0 && r->extensionRoot != 0) Tree_FreeSubtree(tree, r->extensionRoot);
    if (r->extensionRoot == 0 && r->majorRoot != 0) Tree_FreeSubtree(tree, r->majorRoot);
    if (r->majorRoot != 0 && r->extensionRoot != 0) FreeRoots(r);
    *r = MimeRegistry{};
    r->tree = tree;
    return 0;
  }
  return 1;
}

// The record keeps its tree pointer but loses its roots and code counter, so Mime_InitRegistry has
// to run again before anything is registered.
void Mime_FreeRegistry(MimeRegistry* r) {
  if (r->tree == nullptr) return;
  FreeRoots(r);
}

// Adds a type and maps its space-separated extensions to it; returns its code, or -1 when out of
// memory. Neither string is copied, so both must outlive the registry. Duplicate names are not
// rejected: the entry nearer the front is found first, so a nonzero insertFirst lets a new type
// take precedence over an older one of the same name.
int32_t Mime_Register(MimeRegistry* r, const char* name, const char* extensions, int32_t code, uint32_t flags,
                      int32_t insertFirst) {
  const int32_t length = Str_Len(name);
  const char* slash = static_cast<const char*>(std::memchr(name, '/', static_cast<size_t>(length)));
  // A name without a slash is filed under the "*" major, which is also where Mime_LookupCode
  // searches for such names.
  ArenaHandle major = r->wildcardMajor;
  bool wildcard = false;
  if (slash != nullptr) {
    int32_t majorLength = static_cast<int32_t>(slash - name);
    major = FindMajor(r, name, majorLength);
    if (major == 0) major = AddChild(r, r->majorRoot, MajorEntry{name, majorLength, 0}, false);
    if (major == 0) return -1;
    // For "image/svg+xml" the major length is 5 and the remainder is 13 - 5 - 1 = 7 bytes,
    // "svg+xml". Only a remainder of exactly "*" makes the type its major's wildcard; the flags
    // argument plays no part.
    wildcard = Str_EqualCStr(slash + 1, length - majorLength - 1, "*") != 0;
  }
  if (code == -1) code = r->nextCode++;
  ArenaHandle type = AddChild(r, major, TypeEntry{flags, code, name}, insertFirst != 0);
  if (type == 0) return -1;
  if (wildcard) Payload<MajorEntry>(r, major)->wildcard = type;
  // Steps over spaces, then over a word. Trailing spaces leave an empty word, which the p > word
  // test drops.
  for (const char* p = extensions; p != nullptr && *p != 0;) {
    while (*p != 0 && Str_IsClass(static_cast<uint8_t>(*p), CHAR_CLASS_SPACE)) ++p;
    const char* word = p;
    while (*p != 0 && !Str_IsClass(static_cast<uint8_t>(*p), CHAR_CLASS_SPACE)) ++p;
    if (p > word && !MapExtension(r, word, static_cast<int32_t>(p - word), code)) return -1;
  }
  return code;
}

// The low four bits of mode choose the kind of lookup; the other bits carry options for it. The
// answer is a code, or -1 when nothing matches.
int32_t Mime_LookupCode(MimeRegistry* r, const char* text, int32_t length, uint32_t mode) {
  switch (mode & 0xF) {
    // Here the length argument is itself the code, and the text is ignored.
    case MIME_LOOKUP_LITERAL: return length;
    case MIME_LOOKUP_EXTENSION: {
      if (text == nullptr) return -1;
      ArenaHandle ext = FindExtension(r, text, length);
      if (ext == 0) return -1;
      // Mappings are stored with key 0, so a mode with any of these bits set finds no code.
      const int32_t key = static_cast<int32_t>(mode & 0xFF0000u);
      for (ArenaHandle m = FirstChild(r, ext); m != 0; m = Next(r, m))
        if (Payload<MappingEntry>(r, m)->key == key) return Payload<MappingEntry>(r, m)->code;
      return -1;
    }
    case MIME_LOOKUP_NAME: {
      // A negative length is taken as 0, since as a size_t it would become a huge count for
      // memchr.
      const char* slash = text ? static_cast<const char*>(std::memchr(text, '/', static_cast<size_t>(length > 0 ? length : 0))) : nullptr;
      ArenaHandle major = slash ? FindMajor(r, text, static_cast<int32_t>(slash - text)) : r->wildcardMajor;
      if (major != 0 && text != nullptr) {
        for (ArenaHandle t = FirstChild(r, major); t != 0; t = Next(r, t)) {
          const TypeEntry* e = Payload<TypeEntry>(r, t);
          if (Str_EqualNoCase(e->name, Str_Len(e->name), text, length)) {
            if (!(e->flags & MIME_CLASS_WILDCARD)) return e->code;
            break;
          }
        }
      }
      if (!(mode & MIME_LOOKUP_WILDCARD)) return -1;
      if (major != 0 && Payload<MajorEntry>(r, major)->wildcard != 0)
        return Payload<TypeEntry>(r, Payload<MajorEntry>(r, major)->wildcard)->code;
      return Payload<TypeEntry>(r, r->defaultEntry)->code;
    }
    default: return -1;
  }
}

const char* Mime_GetName(MimeRegistry* r, int32_t code) {
  // The unsigned comparison also rejects negative codes: -1 becomes 0xFFFFFFFF, far above the
  // count.
  if (static_cast<uint32_t>(code) < static_cast<uint32_t>(MIME_BUILTIN_COUNT)) return kMimeTypes[code].name;
  const TypeEntry* e = FindCode(r, code);
  return e != nullptr ? e->name : kMimeTypes[0].name;
}

// An unknown code has no flags, so the answer is 0 whatever the mask.
uint32_t Mime_GetFlags(MimeRegistry* r, int32_t code, uint32_t mask) {
  if (static_cast<uint32_t>(code) < static_cast<uint32_t>(MIME_BUILTIN_COUNT)) return kMimeTypes[code].flags & mask;
  const TypeEntry* e = FindCode(r, code);
  return e != nullptr ? (e->flags & mask) : 0;
}

// Returns 0 for a null or empty value and leaves both outputs untouched; otherwise 1, even if the
// type or charset is unknown and comes out as -1. Either output pointer may be null.
int32_t Mime_ParseContentType(MimeRegistry* r, const char* value, int32_t length, int32_t* outCode,
                              int32_t* outCharset) {
  if (value == nullptr || length <= 0) return 0;
  Str_TrimSpace(&value, &length);
  const char* semi = static_cast<const char*>(std::memchr(value, ';', static_cast<size_t>(length)));
  const char* type = value;
  int32_t typeLength = semi ? static_cast<int32_t>(semi - value) : length;
  Str_TrimSpace(&type, &typeLength);
  // Looked up without the wildcard option, so an unregistered type gives -1 and not its major's
  // wildcard code.
  if (outCode) *outCode = Mime_LookupCode(r, type, typeLength, MIME_LOOKUP_NAME);
  // The parameters through the header parameter scanner: ';' inside a quoted value separates
  // nothing, and a quoted value names the same charset as the bare one.
  int32_t charset = -1;
  MimeHeaderScanner params;
  // For "text/html; charset=utf-8", 24 bytes with the semicolon at 9, the scanner gets the 24 - 9
  // - 1 = 14 bytes after it. Without a semicolon it gets an empty range at the value's end.
  Mime_InitHeaderScanner(&params, semi ? semi + 1 : value + length, semi ? static_cast<int32_t>(value + length - semi - 1) : 0);
  // Stops at the first charset that is recognised; an empty or unknown one is passed over, so a
  // later charset parameter can still count.
  while (charset < 0 && Mime_NextParam(&params)) {
    if (!Str_EqualCStrNoCase(params.name, params.nameLength, "charset") || params.valueLength <= 0) continue;
    const CharsetInfo* row = Cs_FindByName(params.value, params.valueLength);
    if (row != nullptr) charset = Cs_RowId(row);
  }
  if (outCharset) *outCharset = charset;
  return 1;
}
