// The scheme registry: scheme names to small ids and, per id, the rules by which URLs of that scheme
// are split, resolved and escaped. Eight schemes are built in (a constant keyword table); further
// schemes are registered at run time as tree nodes and take ids from 8 up.
#pragma once

#include <cstdint>

#include "urlmime/keyword_rows.h"
#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "foundation/containers/tree.h"

enum : int32_t {
  SCHEME_HTTP = 0,
  SCHEME_HTTPS = 1,
  SCHEME_FILE = 2,
  SCHEME_PICT = 3,
  SCHEME_JAVASCRIPT = 4,
  SCHEME_DATA = 5,
  SCHEME_ABOUT = 6,
  SCHEME_WIDGET = 7,
  SCHEME_FIRST_DYNAMIC = 8,
};

// Scheme flags.
constexpr uint32_t SCHEMEF_HIERARCHICAL = 0x00001;    // "//" begins an authority; paths merge; dot segments go
constexpr uint32_t SCHEMEF_CHARSET_TEXT = 0x00002;    // the URL is character data of the document
constexpr uint32_t SCHEMEF_STRIP_NEWLINES = 0x00004;  // CR and LF are removed before resolution
constexpr uint32_t SCHEMEF_FRAGMENT = 0x00008;        // '#' starts a fragment
constexpr uint32_t SCHEMEF_QUERY = 0x00010;           // '?' starts a query
constexpr uint32_t SCHEMEF_USERINFO = 0x00020;        // user information before an '@' is split off
constexpr uint32_t SCHEMEF_ROOT_PATH = 0x00040;       // an empty path after an authority becomes "/"
constexpr uint32_t SCHEMEF_DNS_HOST = 0x00080;        // the host is a DNS name
constexpr uint32_t SCHEMEF_NETWORK = 0x10000;         // escaped in UTF-8 under SCHEMEREG_UTF8_NETWORK

// Registry options.
constexpr uint32_t SCHEMEREG_UTF8_NETWORK = 0x1;
constexpr uint32_t SCHEMEREG_IDN = 0x2;
constexpr uint32_t SCHEMEREG_STRICT = 0x4;
constexpr uint32_t SCHEMEREG_RFC2396 = 0x10;

struct SchemeRegistry {
  Tree* tree;          // where the run-time scheme records live
  ArenaHandle root;    // list head; its children are the run-time records, newest first
  int32_t nextId;      // the id of the next registration
  uint32_t options;    // SCHEMEREG_ bits
  int32_t httpPort;    // default port of http and pict
  int32_t httpsPort;   // default port of https
  int32_t fileCharset; // escaping charset of file URLs (-2 none)
};

// Resolves a reference of its scheme in place of the library's own resolution: (base or 0,
// reference bytes, length, out url) -> result code.
typedef int32_t (*SchemeResolver)(Atom base, const char* bytes, int32_t length, Atom* outUrl);

// The payload of a run-time scheme node.
struct SchemeRecord {
  const char* name;  // NUL-terminated, with its ':'; not copied, lives as long as the registry
  int16_t id;
  uint16_t nameLength;
  uint32_t flags;
  const char* defaultHost;  // NUL-terminated, or null
  int32_t defaultPort;
  int32_t charset;
  SchemeResolver resolver;
};

// 1, or 0 when the root node cannot be allocated. No teardown: the nodes go with the tree.
int32_t Url_InitSchemes(SchemeRegistry* registry, Tree* tree);
// The new id, or -1 when the node cannot be allocated.
int32_t Url_RegisterScheme(SchemeRegistry* registry, const char* name, uint32_t flags);
// The node of the run-time scheme with that id, or 0.
ArenaHandle Url_FindScheme(SchemeRegistry* registry, int32_t id);
// The scheme id of a name given with its ':', or -1. The pictogram scheme is never found by name.
int32_t Url_SchemeId(SchemeRegistry* registry, const char* name, int32_t length);
// 1 for a built-in or registered id, else 0 with the neutral values; every out may be null.
int32_t Url_SchemeInfo(SchemeRegistry* registry, int32_t id, uint32_t* outFlags, const char** outDefaultHost,
                       int32_t* outDefaultPort, int32_t* outCharset, SchemeResolver* outResolver);
// The built-in row of a scheme name given with its ':' (any case), or 0.
const BuiltinScheme* Url_FindBuiltinScheme(const char* name, int32_t length);

// The default host of the pictogram scheme: a setting, empty until the host sets it. The text is not
// copied. An empty or null host means the scheme has no default host.
void Url_SetPictogramHost(const char* host);
// The host, or null when none is set.
const char* Url_PictogramHost();

// Other subsystems' name for the registry's initialisation.
inline int32_t Url_InitRegistry(SchemeRegistry* registry, Tree* tree) { return Url_InitSchemes(registry, tree); }
