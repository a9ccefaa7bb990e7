// The document members of the browser instance: the sub-resource manager with its decoder registry
// and built-in images, per-document item stores, the plug-in manager, history settings and the
// visited store.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/image_object.h"
#include "browser/services/net.h"
#include "browser/services/raster.h"
#include "browser/history_list.h"
#include "style/css_parser.h"
#include "browser/subresource_manager.h"
#include "browser/item_store.h"
#include "browser/visited_store.h"
#include "browser/plugin_manager.h"

struct BrowserInstance;
struct FrameRecord;

// The configuration record that the parse driver and the sub-resource manager share; its first word
// is the default script group (Brw_Init sets it to 1). The parse configuration names its address.
struct DocConfig {
  int32_t defaultScriptGroup;  // a value word: the group itself
  intptr_t words[3];
};

// The sub-resource manager (subresource_manager.h) and the per-document item store (item_store.h).
// The plug-in manager: browser/plugin_manager.h.

