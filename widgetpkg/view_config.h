// The runtime's reader of an open widget's "config.xml": it fills the view's ViewConfig, which the
// runtime reads for the widget's permitted network hosts and the shell copies to size the widget
// window (from the display entry that matches the screen, or the widget's width, height and
// maximised size). It is the runtime's own reader over the same document format as the package
// reader (widget_config.h), with its own 17 element names, and shares that reader's attribute
// readers. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "markup/xml/sax_parser.h"
#include "widgetpkg/widget_config.h"

// The view's configuration. Texts are string handles (null when absent); each list is a count and a
// fixed block of entries.
struct ViewConfig {
  MemHandle id;
  MemHandle version;
  int32_t width;         // 0 when absent
  int32_t height;
  MemHandle start;       // the "start" attribute
  MemHandle name;
  MemHandle description;
  MemHandle icon;
  int32_t accessFlags;   // 1 network, 2 plugins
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
  int32_t displayCount;
  WcfgDisplay* displays;
};

// The reader's states.
enum : int32_t {
  VCFG_S_DOCUMENT = 0, VCFG_S_WIDGET = 1, VCFG_S_NAME = 2, VCFG_S_DESCRIPTION = 3, VCFG_S_ICON = 4,
  VCFG_S_ACCESS = 5, VCFG_S_AUTHOR = 6, VCFG_S_LICENSE = 7, VCFG_S_XWIDGET = 8, VCFG_S_ACCESS_CONTROL = 9,
  VCFG_S_NETACCESS = 10, VCFG_S_DISPLAY = 11, VCFG_S_SKIPPING = 12, VCFG_S_WIDTH = 13, VCFG_S_HEIGHT = 14,
  VCFG_S_ID = 15, VCFG_S_ID_NAME = 16,
};

// The reader's state inside the loader's parse state.
struct ViewConfigReader {
  int32_t state;
  uint32_t seen;        // 1 name, 2 description, 4 icon, 8 access, 16 xwidget, 32 widget
  int32_t savedState;
  int32_t skipMarker;   // the depth of the skipped element
  int32_t depth;        // open elements: an element's marker
  int32_t failure;      // the first failing handler answer
  ViewConfig* target;
};

// The parser template: scanner, parser class and the three handlers, set up once.
struct ViewConfigParser {
  MarkupScannerOps scannerOps;
  SaxParserClass parserClass;
  SaxHandler handler;
  ViewConfigReader reader;
};

// The vocabulary id of a name (0 access ... 16 id), or -1.
int32_t Wgt_FindViewElement(const uint8_t* name, int32_t length);
void Wgt_InitConfigParser(ViewConfigParser* parser);
// Parses the whole document into config: 0, -6, -8 (invalid) or -1. What was filled before a
// failure stays in config.
int32_t Wgt_ParseViewConfig(ViewConfigParser* parser, const uint8_t* bytes, int32_t length, int32_t charset,
                            ViewConfig* config);
void Wgt_ClearViewConfig(ViewConfig* config);
// A deep copy into target: 1, or 0 with target freed.
int32_t Wgt_CopyViewConfigRecord(const ViewConfig* source, ViewConfig* target);
void Wgt_FreeViewConfig(ViewConfig* config);
// Copies entry index (its handles stay the record's): 0, or -8 for a bad index or no list.
int32_t Wgt_GetNetHost(const ViewConfig* config, int32_t index, WcfgNetHost* entry);
int32_t Wgt_GetDisplay(const ViewConfig* config, int32_t index, WcfgDisplay* entry);
