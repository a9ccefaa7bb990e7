// Fuzz target of the widget configuration readers: the input is read as config.xml and as a
// download descriptor into numbered values, and by the runtime's reader into a view configuration,
// which is then copied; every value must be found again by its key and index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_heap.h"
#include "widgetpkg/view_config.h"
#include "widgetpkg/widget_config.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Values(const uint8_t* data, int32_t size, bool descriptor) {
  WidgetConfigValues v;
  Wcfg_InitValues(&v);
  if (Wcfg_SetDocument(&v, data, size) != 0) return;
  const int32_t code = descriptor ? Wcfg_ParseDescriptor(&v) : Wcfg_ParsePackageConfig(&v);
  Check(code == 0 || code == -1 || code == -6 || code == (descriptor ? -46 : -47));
  for (int32_t i = 0; i < v.count; i++) {
    const ConfigValue& value = v.values[i];
    Check(value.key >= 1 && value.key <= WCFG_KEY_COUNT && value.index >= 0);
    Check(static_cast<int32_t>(std::strlen(value.text)) == value.length);
    const char* text = nullptr;
    const int32_t length = Wcfg_Lookup(&v, value.key, value.index, &text);
    Check(length >= 0 && text != nullptr);
  }
  Wcfg_DeclaredCharset(data, size);
  Wcfg_FreeValues(&v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  if (size > (64 << 10)) return 0;
  FuzzHeapScope scope;
  const int32_t n = static_cast<int32_t>(size);
  Values(data, n, false);
  Values(data, n, true);
  ViewConfigParser parser;
  Wgt_InitConfigParser(&parser);
  ViewConfig config;
  Wgt_ClearViewConfig(&config);
  const int32_t code = Wgt_ParseViewConfig(&parser, data, n, 35, &config);
  Check(code == 0 || code == -1 || code == -6 || code == -8);
  ViewConfig copy;
  if (Wgt_CopyViewConfigRecord(&config, &copy)) {
    Check(copy.displayCount == config.displayCount && copy.netHostCount == config.netHostCount);
    for (int32_t i = 0; i < copy.netHostCount; i++) {
      WcfgNetHost entry;
      Check(Wgt_GetNetHost(&copy, i, &entry) == 0);
    }
    Wgt_FreeViewConfig(&copy);
  }
  Wgt_FreeViewConfig(&config);
  return 0;
}
