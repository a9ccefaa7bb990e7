/*
 * Keeps a growable array of pointers to heap records, one per registered module, and answers
 * lookups over it by index, name, MIME type or file suffix. Registration copies the caller's whole
 * spec and appends the record only once it is complete, so lookups don't meet a half-built one.
 * Lookups scan linearly in registration order and the first match wins, so order decides which
 * module gets a type that two of them claim. They return pointers into the registry's own records,
 * which stay valid until the registry is freed.
 */
#include "browser/navigator_plugins.h"

#include <cstring>

#include "foundation/heap/mem.h"

namespace {

// Null text becomes an empty string, so a null result can only mean that memory ran out;
// Nav_AddPlugin relies on this to tell failure from an absent text.
char* CopyText(const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  char* copy = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(length + 1)));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

void FreeText(char* text) {
  if (text) Mem_Free(text);
}

// Also takes a partly built record: blocks come zeroed, so texts not yet copied are null and
// skipped.
void FreeRecord(NavPluginRecord* plugin) {
  if (!plugin) return;
  for (int32_t i = 0; plugin->mimeTypes && i < plugin->mimeCount; i++) {
    FreeText(plugin->mimeTypes[i].type);
    FreeText(plugin->mimeTypes[i].suffixes);
    FreeText(plugin->mimeTypes[i].description);
  }
  if (plugin->mimeTypes) Mem_Free(plugin->mimeTypes);
  FreeText(plugin->name);
  FreeText(plugin->description);
  FreeText(plugin->fileName);
  Mem_Free(plugin);
}

// The length check keeps the loop inside text, and name is read only up to length, so it needs no
// terminator. Case folding covers ASCII letters only, whatever the locale.
bool SameBytes(const char* text, const char* name, int32_t length, bool ignoreCase) {
  if (!text || static_cast<int32_t>(std::strlen(text)) != length) return false;
  for (int32_t i = 0; i < length; i++) {
    char a = text[i], b = name[i];
    if (ignoreCase) {
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    }
    if (a != b) return false;
  }
  return true;
}

}  // namespace

void Nav_InitRegistry(NavRegistry* registry) { *registry = NavRegistry{}; }

void Nav_FreeRegistry(NavRegistry* registry) {
  for (int32_t i = 0; i < registry->count; i++) FreeRecord(registry->modules[i]);
  if (registry->modules) Mem_Free(registry->modules);
  // The reset clears the pointer and both counts, so the registry can be filled again and a second
  // free finds nothing to release.
  Nav_InitRegistry(registry);
}

NavPluginRecord* Nav_AddPlugin(NavRegistry* registry, const NavPluginSpec* spec) {
  // Capacity goes 4, 8, 16 and so on. Only the pointer array moves; the records stay put, so
  // addresses already handed out survive growth. The old array is released only after the new one
  // is filled.
  if (registry->count == registry->capacity) {
    const int32_t capacity = registry->capacity ? registry->capacity * 2 : 4;
    void* grown = Mem_Alloc(static_cast<int32_t>(sizeof(NavPluginRecord*)) * capacity);
    if (!grown) return nullptr;
    if (registry->modules) {
      std::memcpy(grown, registry->modules, sizeof(NavPluginRecord*) * static_cast<size_t>(registry->count));
      Mem_Free(registry->modules);
    }
    registry->modules = static_cast<NavPluginRecord**>(grown);
    registry->capacity = capacity;
  }
  NavPluginRecord* plugin = static_cast<NavPluginRecord*>(Mem_AllocZeroed(sizeof(NavPluginRecord)));
  if (!plugin) return nullptr;
  plugin->query = spec->query;
  plugin->name = CopyText(spec->name);
  plugin->description = CopyText(spec->description);
  plugin->fileName = CopyText(spec->fileName);
  bool ok = plugin->name && plugin->description && plugin->fileName;
  if (ok && spec->mimeCount > 0) {
    plugin->mimeTypes = static_cast<NavMimeTypeRecord*>(
        Mem_AllocZeroed(static_cast<int32_t>(sizeof(NavMimeTypeRecord)) * spec->mimeCount));
    ok = plugin->mimeTypes != nullptr;
    // Set only once the array exists, since FreeRecord and the lookups index mimeTypes up to this
    // count.
    if (ok) plugin->mimeCount = spec->mimeCount;
    for (int32_t i = 0; ok && i < spec->mimeCount; i++) {
      NavMimeTypeRecord& m = plugin->mimeTypes[i];
      m.plugin = plugin;
      m.type = CopyText(spec->mimeTypes[i].type);
      m.suffixes = CopyText(spec->mimeTypes[i].suffixes);
      m.description = CopyText(spec->mimeTypes[i].description);
      ok = m.type && m.suffixes && m.description;
    }
  }
  if (!ok) {
    FreeRecord(plugin);
    return nullptr;
  }
  // The count rises only here, so an earlier failure leaves the visible modules unchanged, though
  // the array may have grown.
  registry->modules[registry->count++] = plugin;
  return plugin;
}

int32_t Nav_PluginCount(const NavRegistry* registry) { return registry ? registry->count : 0; }

NavPluginRecord* Nav_PluginAt(const NavRegistry* registry, int32_t index) {
  if (!registry || index < 0 || index >= registry->count) return nullptr;
  return registry->modules[index];
}

NavPluginRecord* Nav_PluginByName(const NavRegistry* registry, const char* name, int32_t length) {
  for (int32_t i = 0; registry && i < registry->count; i++)
    if (SameBytes(registry->modules[i]->name, name, length, false)) return registry->modules[i];
  return nullptr;
}

int32_t Nav_MimeTypeCount(const NavRegistry* registry) {
  int32_t count = 0;
  for (int32_t i = 0; registry && i < registry->count; i++) count += registry->modules[i]->mimeCount;
  return count;
}

// The index runs across modules as if their lists were joined. With modules of 2 and 3 types,
// index 3 skips the first (3 - 2 = 1) and gives the second module's type 1.
NavMimeTypeRecord* Nav_MimeTypeAt(const NavRegistry* registry, int32_t index) {
  if (index < 0) return nullptr;
  for (int32_t i = 0; registry && i < registry->count; i++) {
    NavPluginRecord* plugin = registry->modules[i];
    if (index < plugin->mimeCount) return &plugin->mimeTypes[index];
    index -= plugin->mimeCount;
  }
  return nullptr;
}

NavMimeTypeRecord* Nav_MimeTypeByName(const NavRegistry* registry, const char* type, int32_t length) {
  for (int32_t i = 0; registry && i < registry->count; i++)
    if (NavMimeTypeRecord* m = Nav_PluginMimeByName(registry, registry->modules[i], type, length)) return m;
  return nullptr;
}

NavPluginRecord* Nav_MimeTypePlugin(const NavRegistry* registry, const char* type, int32_t length) {
  NavMimeTypeRecord* m = Nav_MimeTypeByName(registry, type, length);
  return m ? m->plugin : nullptr;
}

NavPluginRecord* Nav_SuffixPlugin(const NavRegistry* registry, const char* suffix, int32_t length) {
  // An empty suffix matches nothing.
  if (length <= 0) return nullptr;
  for (int32_t i = 0; registry && i < registry->count; i++) {
    NavPluginRecord* plugin = registry->modules[i];
    for (int32_t k = 0; k < plugin->mimeCount; k++) {
      const char* list = plugin->mimeTypes[k].suffixes;
      // For "htm, html " and suffix "HTML", the first pass yields "htm", which fails on length;
      // the next skips the comma and blank, trims the trailing blank and matches "html".
      while (list && *list) {
        while (*list == ' ' || *list == ',') list++;
        const char* end = list;
        while (*end && *end != ',') end++;
        const char* last = end;
        while (last > list && last[-1] == ' ') last--;
        char item[64];
        const int32_t n = static_cast<int32_t>(last - list);
        // Empty items, and those of 64 characters or more, which would not fit with their
        // terminator, are passed over.
        if (n > 0 && n < static_cast<int32_t>(sizeof item)) {
          std::memcpy(item, list, static_cast<size_t>(n));
          item[n] = 0;
          if (SameBytes(item, suffix, length, true)) return plugin;
        }
        // Leaves list on the comma or the terminator; the next pass skips the comma, so each pass
        // advances.
        list = end;
      }
    }
  }
  return nullptr;
}

int32_t Nav_PluginMimeCount(const NavRegistry*, const NavPluginRecord* plugin) { return plugin ? plugin->mimeCount : 0; }

NavMimeTypeRecord* Nav_PluginMimeAt(const NavRegistry*, const NavPluginRecord* plugin, int32_t index) {
  if (!plugin || index < 0 || index >= plugin->mimeCount) return nullptr;
  return &plugin->mimeTypes[index];
}

NavMimeTypeRecord* Nav_PluginMimeByName(const NavRegistry*, const NavPluginRecord* plugin, const char* type,
                                        int32_t length) {
  for (int32_t i = 0; plugin && i < plugin->mimeCount; i++)
    if (SameBytes(plugin->mimeTypes[i].type, type, length, true)) return &plugin->mimeTypes[i];
  return nullptr;
}
