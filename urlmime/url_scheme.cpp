// The scheme registry: the built-in table and the run-time records.
#include "urlmime/url_scheme.h"

#include "urlmime/keyword_tables_browser.h"
#include "foundation/text/str_prim.h"

namespace {
// Process-wide rather than part of a SchemeRegistry, so one setting changes the pict host reported
// for every registry.
const char* g_pictogramHost = nullptr;

constexpr int32_t CHARSET_NONE = -2;
constexpr int32_t CHARSET_UTF8 = 35;
// The root's payload: five zeroed words.
constexpr int32_t ROOT_PAYLOAD = 5 * 4;

// Url_SchemeInfo runs this before any lookup, so an out that a later branch does not touch still
// holds a defined value: flags 0, port -1, charset -2, and null for the host and the resolver.
void Neutral(uint32_t* flags, const char** host, int32_t* port, int32_t* charset, SchemeResolver* resolver) {
  if (flags) *flags = 0;
  if (host) *host = nullptr;
  if (port) *port = -1;
  if (charset) *charset = CHARSET_NONE;
  if (resolver) *resolver = nullptr;
}
}  // namespace

void Url_SetPictogramHost(const char* host) { g_pictogramHost = host; }

const char* Url_PictogramHost() {
  return (g_pictogramHost != nullptr && g_pictogramHost[0] != 0) ? g_pictogramHost : nullptr;
}

// The casts here and in Url_SchemeInfo rely on BuiltinScheme beginning with the keyword row (its
// member row) that the table stores and the search returns.
const BuiltinScheme* Url_FindBuiltinScheme(const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return nullptr;
  const KeywordTable& t = KW_TABLE_BuiltinSchemes;
  return reinterpret_cast<const BuiltinScheme*>(Kw_FindNoCase(t.descriptor, t.pool, t.rows, t.buckets, name, length));
}

// Must run before any registration, since it sets the tree, the list head and the first free id.
int32_t Url_InitSchemes(SchemeRegistry* registry, Tree* tree) {
  registry->tree = tree;
  // If this fails, the remaining fields are still set and the zero root makes FindRecord answer 0,
  // so names of built-in schemes can still be looked up.
  registry->root = Tree_NewNode(tree, ROOT_PAYLOAD);
  registry->nextId = SCHEME_FIRST_DYNAMIC;
  registry->options = 0;
  registry->httpPort = 80;
  registry->httpsPort = 443;
  registry->fileCharset = CHARSET_NONE;
  return registry->root != 0 ? 1 : 0;
}

// The name is not compared with existing ones. The new node goes to the front of the list, so a
// repeated name hides the older record from Url_SchemeId, while the older id still finds its own
// record.
int32_t Url_RegisterScheme(SchemeRegistry* registry, const char* name, uint32_t flags) {
  ArenaHandle node = Tree_NewNode(registry->tree, static_cast<int32_t>(sizeof(SchemeRecord)));
  if (node == 0) return -1;
  auto* record = static_cast<SchemeRecord*>(Tree_GetPayload(registry->tree, node));
  record->name = name;
  record->id = static_cast<int16_t>(registry->nextId);
  record->nameLength = static_cast<uint16_t>(Str_Len(name));
  record->flags = flags;
  record->defaultHost = nullptr;
  record->defaultPort = -1;
  record->charset = CHARSET_NONE;
  record->resolver = nullptr;
  // The counter moves only after the allocation has succeeded, so a failed call uses up no id: the
  // first success gets 8, the next 9.
  int32_t id = registry->nextId++;
  Tree_InsertAfter(registry->tree, registry->root, 0, node);
  return id;
}

namespace {
// Walks the run-time records, newest first, until the predicate accepts one.
template <typename Match>
ArenaHandle FindRecord(SchemeRegistry* registry, Match match) {
  // A null registry counts as an empty one, which lets Url_SchemeId fall through to the built-in
  // table.
  if (registry == nullptr || registry->root == 0) return 0;
  TreeNode* root = Tree_GetNode(registry->tree, registry->root);
  ArenaHandle node = root != nullptr ? root->firstChild : 0;
  while (node != 0) {
    const auto* record = static_cast<const SchemeRecord*>(Tree_GetPayload(registry->tree, node));
    if (match(*record)) return node;
    node = Tree_GetNode(registry->tree, node)->nextSibling;
  }
  return 0;
}
}  // namespace

ArenaHandle Url_FindScheme(SchemeRegistry* registry, int32_t id) {
  return FindRecord(registry, [id](const SchemeRecord& r) { return r.id == id; });
}

int32_t Url_SchemeId(SchemeRegistry* registry, const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return -1;
  // Run-time records are searched before the table, so a registered scheme overrides a built-in
  // one of the same name.
  ArenaHandle node = FindRecord(registry, [name, length](const SchemeRecord& r) {
    return Str_EqualNoCase(r.name, r.nameLength, name, length) != 0;
  });
  if (node != 0) return static_cast<const SchemeRecord*>(Tree_GetPayload(registry->tree, node))->id;
  const BuiltinScheme* row = Url_FindBuiltinScheme(name, length);
  if (row == nullptr || row->row.id == SCHEME_PICT) return -1;
  return row->row.id;
}

int32_t Url_SchemeInfo(SchemeRegistry* registry, int32_t id, uint32_t* outFlags, const char** outDefaultHost,
                       int32_t* outDefaultPort, int32_t* outCharset, SchemeResolver* outResolver) {
  Neutral(outFlags, outDefaultHost, outDefaultPort, outCharset, outResolver);
  if (id < 0) return 0;
  // Ids below 8 index the table rows directly, so the row order must match the SCHEME_ values.
  if (id < SCHEME_FIRST_DYNAMIC) {
    if (outFlags) *outFlags = reinterpret_cast<const BuiltinScheme*>(KW_TABLE_BuiltinSchemes.rows)[id].flags;
    if (outDefaultHost) {
      if (id == SCHEME_FILE) *outDefaultHost = "localhost";
      if (id == SCHEME_PICT) *outDefaultHost = Url_PictogramHost();
    }
    if (outDefaultPort) {
      // Pict shares the http port: with httpPort 80, ids 0 and 3 both report 80, while file keeps
      // -1.
      if (id == SCHEME_HTTP || id == SCHEME_PICT) *outDefaultPort = registry->httpPort;
      if (id == SCHEME_HTTPS) *outDefaultPort = registry->httpsPort;
    }
    if (outCharset) {
      if (id == SCHEME_FILE) *outCharset = registry->fileCharset;
      if (id == SCHEME_JAVASCRIPT || id == SCHEME_DATA || id == SCHEME_ABOUT) *outCharset = CHARSET_UTF8;
    }
    // No built-in scheme sets outResolver, so it keeps the null from Neutral.
    return 1;
  }
  ArenaHandle node = Url_FindScheme(registry, id);
  if (node == 0) return 0;
  const auto* r = static_cast<const SchemeRecord*>(Tree_GetPayload(registry->tree, node));
  if (outFlags) *outFlags = r->flags;
  if (outDefaultHost) *outDefaultHost = r->defaultHost;
  if (outDefaultPort) *outDefaultPort = r->defaultPort;
  if (outCharset) *outCharset = r->charset;
  if (outResolver) *outResolver = r->resolver;
  return 1;
}
