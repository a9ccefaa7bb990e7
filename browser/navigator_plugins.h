// The navigator's registry of plug-in modules and the MIME types they handle: what script sees as
// navigator.plugins and navigator.mimeTypes, and what decides which module handles a type. The
// registry's first module is the placeholder for content that no plug-in takes; it has no MIME types
// and is never counted. Modules are registered whole (their MIME types with them) by the embedding
// and live until the browser is destroyed, so script objects may name their records by address.
//
// Records are fixed blocks of the engine heap; texts are NUL-terminated copies. UI thread only.
#pragma once

#include <cstdint>

struct NavPluginRecord;

// A MIME type of a module: its type name, its file suffixes ("a,b"), its description, and the
// module that handles it.
struct NavMimeTypeRecord {
  char* type;
  char* suffixes;
  char* description;
  NavPluginRecord* plugin;
};

// A module's answer to its host's questions (instance, selector, argument) -> result.
typedef intptr_t (*NavPluginQueryFn)(intptr_t instance, int32_t selector, intptr_t argument);

// A plug-in module: its name, description and file name, its query function and its MIME types.
struct NavPluginRecord {
  char* name;
  char* description;
  char* fileName;
  NavPluginQueryFn query;
  NavMimeTypeRecord* mimeTypes;  // mimeCount records, or 0
  int32_t mimeCount;
};

// What a registration gives.
struct NavMimeTypeSpec {
  const char* type;
  const char* suffixes;
  const char* description;
};
struct NavPluginSpec {
  const char* name;
  const char* description;
  const char* fileName;
  NavPluginQueryFn query;
  const NavMimeTypeSpec* mimeTypes;
  int32_t mimeCount;
};

struct NavRegistry {
  NavPluginRecord placeholder;  // module 0
  NavPluginRecord** modules;    // the registered modules after it, in order
  int32_t count;
  int32_t capacity;
};

void Nav_InitRegistry(NavRegistry* registry);
void Nav_FreeRegistry(NavRegistry* registry);
// Registers a module and its MIME types: the record, or 0 when memory runs out (nothing added).
NavPluginRecord* Nav_AddPlugin(NavRegistry* registry, const NavPluginSpec* spec);

// The modules, the placeholder not counted: their number, the one at an index, the one of a name
// (exact); 0 when none.
int32_t Nav_PluginCount(const NavRegistry* registry);
NavPluginRecord* Nav_PluginAt(const NavRegistry* registry, int32_t index);
NavPluginRecord* Nav_PluginByName(const NavRegistry* registry, const char* name, int32_t length);
// Every module's MIME types in module order: their number, the one at an index, the first of a type
// name (ASCII case ignored), the module that handles a type; 0 when none.
int32_t Nav_MimeTypeCount(const NavRegistry* registry);
NavMimeTypeRecord* Nav_MimeTypeAt(const NavRegistry* registry, int32_t index);
NavMimeTypeRecord* Nav_MimeTypeByName(const NavRegistry* registry, const char* type, int32_t length);
NavPluginRecord* Nav_MimeTypePlugin(const NavRegistry* registry, const char* type, int32_t length);
// The module of the first MIME type whose suffixes ("a,b", blanks around each ignored) list the
// suffix (ASCII case ignored, no dot), as an address's file name ends; 0 when none.
NavPluginRecord* Nav_SuffixPlugin(const NavRegistry* registry, const char* suffix, int32_t length);
// One module's MIME types.
int32_t Nav_PluginMimeCount(const NavRegistry* registry, const NavPluginRecord* plugin);
NavMimeTypeRecord* Nav_PluginMimeAt(const NavRegistry* registry, const NavPluginRecord* plugin, int32_t index);
NavMimeTypeRecord* Nav_PluginMimeByName(const NavRegistry* registry, const NavPluginRecord* plugin, const char* type,
                                        int32_t length);
