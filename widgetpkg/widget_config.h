// A widget's configuration document ("config.xml" in the package) and the download descriptor
// (".wdf", the same vocabulary) read into a flat list of numbered values, WidgetConfigValues,
// through which the rest of the player reads a widget's configuration.
//
// The reader is a small state machine over markup's SAX parser: it keeps the first occurrence of the
// single-valued elements, collects the repeatable ones in order, and skips anything it does not know
// together with its content. Elements count when they carry the widgets namespace or none; any
// other namespace is skipped with everything inside it. Attributes are read only without a
// namespace, trimmed of white space. The attribute readers here are shared with the runtime's view
// configuration reader. UI thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/heap/mem.h"
#include "markup/xml/sax_attr_list.h"

struct WidgetRecord;

// The widgets namespace name.
extern const char kWidgetNamespace[];

// Results.
enum : int32_t {
  WCFG_OK = 0,
  WCFG_FAILED = -1,
  WCFG_MISSING = -5,
  WCFG_NO_MEMORY = -6,
  WCFG_INVALID = -8,            // the parser's answer for an invalid document
  WCFG_BAD_DESCRIPTOR = -46,
  WCFG_BAD_PACKAGE = -47,
};

// Handler answers of the attribute readers and the element handlers.
enum : int32_t { WCFG_GO_ON = 0, WCFG_H_NO_MEMORY = 3, WCFG_H_UNREADABLE = 4, WCFG_H_INVALID = 6 };

// The configuration keys; indexed keys count the element among its kind from 0.
enum : int32_t {
  WCFG_ID = 1,
  WCFG_VERSION = 2,
  WCFG_WIDTH = 3,
  WCFG_HEIGHT = 4,
  WCFG_START = 5,
  WCFG_NAME = 6,
  WCFG_AUTHOR_NAME = 7,
  WCFG_AUTHOR_URL = 8,
  WCFG_AUTHOR_EMAIL = 9,
  WCFG_ICON = 10,
  WCFG_DESCRIPTION = 11,
  WCFG_LICENSE = 12,
  WCFG_LICENSE_HREF = 13,
  WCFG_NETWORK = 14,
  WCFG_PLUGINS = 15,
  WCFG_MAX_WIDTH = 16,
  WCFG_MAX_HEIGHT = 17,
  WCFG_PROFILE = 18,
  WCFG_DISTRIBUTE_URL = 19,
  WCFG_NET_HOST = 20,
  WCFG_NET_PORT = 21,
  WCFG_DISPLAY_TYPE = 22,
  WCFG_DISPLAY_WIDTH = 23,
  WCFG_DISPLAY_HEIGHT = 24,
  WCFG_DISPLAY_MAX_WIDTH = 25,
  WCFG_DISPLAY_MAX_HEIGHT = 26,
  WCFG_PACKAGE_URL = 27,
  WCFG_PACKAGE_SIZE = 28,
  WCFG_SIGNATURE = 29,
  WCFG_CERTIFICATE = 30,
  WCFG_KEY_COUNT = 30,
};

// The element vocabulary of both documents, by id.
enum : int32_t {
  WCFG_EL_ACCESS, WCFG_EL_AUTHOR, WCFG_EL_DESCRIPTION, WCFG_EL_ICON, WCFG_EL_LICENSE, WCFG_EL_NAME,
  WCFG_EL_WIDGET, WCFG_EL_TITLE, WCFG_EL_ACCESS_CONTROL, WCFG_EL_ACCESS_CONTROL_LOWER, WCFG_EL_AUTHORIZATION,
  WCFG_EL_CERTIFICATE, WCFG_EL_DISPLAY, WCFG_EL_NETACCESS, WCFG_EL_PACKAGE, WCFG_EL_SIGNATURE, WCFG_EL_XWIDGET,
  WCFG_EL_WIDGETNAME, WCFG_EL_WIDTH, WCFG_EL_HEIGHT, WCFG_EL_ID,
  WCFG_EL_COUNT,
};

// The parse states.
enum : int32_t {
  WCFG_S_DOCUMENT = 0, WCFG_S_WIDGET = 1, WCFG_S_NAME = 2, WCFG_S_ICON = 3, WCFG_S_DESCRIPTION = 4,
  WCFG_S_ACCESS = 5, WCFG_S_AUTHOR = 6, WCFG_S_LICENSE = 7, WCFG_S_XWIDGET = 8, WCFG_S_ACCESS_CONTROL = 9,
  WCFG_S_NETACCESS = 10, WCFG_S_DISPLAY = 11, WCFG_S_PACKAGE = 12, WCFG_S_AUTHORIZATION = 13,
  WCFG_S_SIGNATURE = 14, WCFG_S_CERTIFICATE = 15, WCFG_S_SKIPPING = 16, WCFG_S_WIDTH = 17, WCFG_S_HEIGHT = 18,
  WCFG_S_ID = 19, WCFG_S_ID_NAME = 20,
};

// One value of the list.
struct ConfigValue {
  int32_t key;     // WCFG_*
  int32_t index;   // among the key's elements; 0 for single values
  char* text;      // NUL-terminated fixed block
  int32_t length;  // bytes of text
};

// The document and its values. The widget record creates it empty (Wcfg_InitValues) and frees it
// with all texts (Wcfg_FreeValues).
struct WidgetConfigValues {
  uint8_t* document;       // fixed block owned by the list, or null
  int32_t documentLength;
  ConfigValue* values;     // fixed block of capacity rows
  int32_t count;
  int32_t capacity;
};

// Entries of the record lists. Texts are string handles (null when absent).
struct WcfgAuthor { MemHandle url, email, name; };
struct WcfgLicense { MemHandle href, text; };
struct WcfgNetHost { MemHandle host, port; };
struct WcfgDisplay { MemHandle type; int32_t width, height, maxWidth, maxHeight; };

// One parse's result. Texts are trimmed string handles; numbers signed 32-bit, 0 when absent.
struct WidgetInfo {
  MemHandle id;
  MemHandle version;
  int32_t width;
  int32_t height;
  MemHandle start;
  MemHandle name;
  MemHandle icon;
  MemHandle description;
  int32_t accessFlags;  // bit 0 network, bit 1 plugins
  int32_t authorCount;
  WcfgAuthor* authors;
  int32_t licenseCount;
  WcfgLicense* licenses;
  int32_t maxWidth;
  int32_t maxHeight;
  MemHandle profile;
  MemHandle distributeUrl;
  int32_t netHostCount;
  WcfgNetHost* netHosts;
  MemHandle packageUrl;
  int32_t packageSize;
  MemHandle signature;
  int32_t certificateCount;
  MemHandle* certificates;
  int32_t displayCount;
  WcfgDisplay* displays;
};

void Wcfg_InitValues(WidgetConfigValues* values);
// Frees the document and every value, leaving the list empty.
void Wcfg_FreeValues(WidgetConfigValues* values);
// Copies bytes in as the list's document (replacing one held): 0 or -6.
int32_t Wcfg_SetDocument(WidgetConfigValues* values, const uint8_t* bytes, int32_t length);

// Parse the held document and append its values: 0, -47 / -46, -6, -1.
int32_t Wcfg_ParsePackageConfig(WidgetConfigValues* values);
int32_t Wcfg_ParseDescriptor(WidgetConfigValues* values);
// The length of the first value with key and index (its text through *text), or -5.
int32_t Wcfg_Lookup(const WidgetConfigValues* values, int32_t key, int32_t index, const char** text);
// Reads "config.xml" of the record's package into its package configuration values.
int32_t Wcfg_ReadFromPackage(WidgetRecord* record);
// The charset id named by the XML declaration: -2 without one or without encoding, -1 unknown.
int32_t Wcfg_DeclaredCharset(const uint8_t* bytes, int32_t length);
// The vocabulary id of a local name, or -1.
int32_t Wcfg_FindElement(const uint8_t* name, int32_t length);

// The attribute readers (attributes without a namespace). A missing optional attribute leaves *out
// alone; a missing required one answers 6. Answers 0, 3, 4 or 6.
int32_t Wcfg_GetTextAttr(SaxAttrList* attributes, const char* name, int32_t required, MemHandle* out);
int32_t Wcfg_GetIntAttr(SaxAttrList* attributes, const char* name, int32_t required, int32_t* out);
// Exactly "true" or "false" after trimming, else 6; *out 1 or 0.
int32_t Wcfg_GetBoolAttr(SaxAttrList* attributes, const char* name, int32_t required, int32_t* out);

// Text helpers shared by the readers.
// A trimmed string handle of the bytes (null when they trim to nothing); *failed on no memory.
MemHandle Wcfg_NewTrimmedText(const uint8_t* bytes, int32_t length, bool* failed);
// A decimal integer after trimming: leading sign and digits; no digits give 0. Saturates.
int32_t Wcfg_ParseInt(const char* text, int32_t length);

void Wcfg_ClearInfo(WidgetInfo* info);
void Wcfg_FreeInfo(WidgetInfo* info);
// Appends the record's values in key order: 0 or -6.
int32_t Wcfg_Flatten(const WidgetInfo* info, WidgetConfigValues* values);
int32_t Wcfg_AddText(WidgetConfigValues* values, int32_t key, int32_t index, const char* text, int32_t length);
int32_t Wcfg_AddInt(WidgetConfigValues* values, int32_t key, int32_t index, int32_t number);

// The block of a list of count entries of entrySize bytes, made ready for one entry more: the
// same block while it has room, else a larger one (the entries kept), or null when out of memory
// (the list unchanged). The block holds room for the next power of two of entries, so a list of n
// entries is moved O(n) entries in all; the room follows from the count, which is all a list
// keeps, so only lists grown from empty by this may be grown by it (copies are made to their count).
void* Wcfg_GrowBlock(void* list, int32_t count, int32_t entrySize);
// The entries that the growing of list blocks has had to keep so far (a count of its work).
int64_t Wcfg_ListEntriesKept();

// Grows a list of entries in a fixed block by one zeroed entry: the new entry, or null when out of
// memory (the list is unchanged then). Shared by the configuration readers.
template <typename T>
T* Wcfg_GrowList(T*& list, int32_t& count) {
  T* grown = static_cast<T*>(Wcfg_GrowBlock(list, count, static_cast<int32_t>(sizeof(T))));
  if (!grown) return nullptr;
  list = grown;
  std::memset(static_cast<void*>(&list[count]), 0, sizeof(T));
  return &list[count++];
}
