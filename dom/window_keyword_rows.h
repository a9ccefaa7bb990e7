// Rows of the window class group's generated keyword tables (tools/keywords/window_*.kw), the class
// ids of the group and the class sets the rows name.
#pragma once

#include <cstdint>

#include "foundation/text/keyword.h"
#include "markup/tree/host_class_id.h"

// Group 0: the window and its companions, (0 << 8) | class index.
constexpr int32_t HOST_CLASS_GROUP_WINDOW = 0;
constexpr int32_t WIN_CLASS_COUNT = 17;
enum : HostClassId {
  WIN_CLASS_Bar = 0,
  WIN_CLASS_History = 1,
  WIN_CLASS_Location = 2,
  WIN_CLASS_MimeTypeArray = 3,
  WIN_CLASS_MimeType = 4,
  WIN_CLASS_Navigator = 5,
  WIN_CLASS_Tobrel = 6,  // the player's own object: navigator-like, with version()
  WIN_CLASS_PluginArray = 7,
  WIN_CLASS_Plugin = 8,
  WIN_CLASS_Screen = 9,
  WIN_CLASS_WindowCollection = 10,
  WIN_CLASS_Crypto = 11,
  WIN_CLASS_External = 12,
  WIN_CLASS_Window = 13,
  WIN_CLASS_Event = 14,
  WIN_CLASS_XMLSerializer = 15,
  WIN_CLASS_DOMParser = 16,
};

// A set of group-0 classes: bit i for class index i. No class of the group derives from another.
constexpr uint32_t Win_ClassBit(int32_t index) { return 1u << index; }
constexpr uint32_t WIN_SET_ALL = (1u << WIN_CLASS_COUNT) - 1;
constexpr uint32_t WIN_SET_WINDOW = Win_ClassBit(WIN_CLASS_Window);
constexpr uint32_t WIN_SET_HISTORY = Win_ClassBit(WIN_CLASS_History);
constexpr uint32_t WIN_SET_HISTORY_WINDOW = WIN_SET_HISTORY | WIN_SET_WINDOW;
constexpr uint32_t WIN_SET_LOCATION = Win_ClassBit(WIN_CLASS_Location);
constexpr uint32_t WIN_SET_NAVIGATOR = Win_ClassBit(WIN_CLASS_Navigator);
constexpr uint32_t WIN_SET_PLUGIN_ARRAY = Win_ClassBit(WIN_CLASS_PluginArray);
constexpr uint32_t WIN_SET_PLUGIN = Win_ClassBit(WIN_CLASS_Plugin);
constexpr uint32_t WIN_SET_MIME_TYPE = Win_ClassBit(WIN_CLASS_MimeType);
constexpr uint32_t WIN_SET_DESCRIBED = WIN_SET_MIME_TYPE | WIN_SET_PLUGIN;
constexpr uint32_t WIN_SET_NAMED = WIN_SET_PLUGIN | WIN_SET_WINDOW;
constexpr uint32_t WIN_SET_SCREEN = Win_ClassBit(WIN_CLASS_Screen);
constexpr uint32_t WIN_SET_BAR = Win_ClassBit(WIN_CLASS_Bar);
constexpr uint32_t WIN_SET_CRYPTO = Win_ClassBit(WIN_CLASS_Crypto);
constexpr uint32_t WIN_SET_EXTERNAL = Win_ClassBit(WIN_CLASS_External);
constexpr uint32_t WIN_SET_TOBREL = Win_ClassBit(WIN_CLASS_Tobrel);
constexpr uint32_t WIN_SET_SERIALIZER = Win_ClassBit(WIN_CLASS_XMLSerializer);
constexpr uint32_t WIN_SET_PARSER = Win_ClassBit(WIN_CLASS_DOMParser);
constexpr uint32_t WIN_SET_LENGTH = WIN_SET_HISTORY | Win_ClassBit(WIN_CLASS_MimeTypeArray) | WIN_SET_PLUGIN_ARRAY |
                                    WIN_SET_PLUGIN | Win_ClassBit(WIN_CLASS_WindowCollection) | WIN_SET_WINDOW;

// A window method: its name row (the row id is the method index), the argument count its function
// object reports, 1 when its body is the shared empty one, and the classes that have it.
struct WinMethodRow {
  KeywordRow row;
  int32_t argCount;
  int32_t alwaysEmpty;
  uint32_t classes;
};

// The handlers of the property rows.
enum : int32_t {
  WIN_PROP_NONE = 0,  // no value: the name falls back to the object's ordinary properties
  WIN_PROP_INTERFACE,
  WIN_PROP_CONSTRUCTOR,
  WIN_PROP_NAVIGATOR_TEXT,
  WIN_PROP_PLUGIN_TEXT,
  WIN_PROP_NAME,
  WIN_PROP_SCREEN_METRIC,
  WIN_PROP_CLOSED,
  WIN_PROP_NAVIGATOR_FLAG,
  WIN_PROP_STATUS_TEXT,
  WIN_PROP_MEMBER_OBJECT,
  WIN_PROP_ENABLED_PLUGIN,
  WIN_PROP_FRAME_ELEMENT,
  WIN_PROP_COLLECTION_OBJECT,
  WIN_PROP_LOCATION_PART,
  WIN_PROP_VIEW_METRIC,
  WIN_PROP_LENGTH,
  WIN_PROP_LOCATION,
  WIN_PROP_EVENT_HANDLER,
  WIN_PROP_OPENER,
  WIN_PROP_PAGE_OFFSET,
  WIN_PROP_RELATED_WINDOW,
};
constexpr uint32_t WIN_PROPERTY_READ_WRITE = 0x1;
constexpr uint32_t WIN_PROPERTY_READ_ONLY = 0x2;
constexpr uint32_t WIN_PROPERTY_PER_OBJECT = 0x4;
constexpr uint32_t WIN_PROPERTY_TEXT = 0x8;
constexpr uint32_t WIN_PROPERTY_NUMBER = 0x10;
constexpr uint32_t WIN_PROPERTY_HIDDEN = 0x20;

// A window property: its name row (the row id is the property index), WIN_PROPERTY_* flags, the class
// of the object it yields (-1 none), the classes that have it and its handler (WIN_PROP_*).
struct WinPropertyRow {
  KeywordRow row;
  uint32_t flags;
  int32_t valueClass;
  uint32_t classes;
  int32_t handler;
};
