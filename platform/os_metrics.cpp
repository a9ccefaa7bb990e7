/*
 * Keeps the dpi, the UI font size and the registered message names in globals; scaled sizes are
 * worked out at each call, so a new dpi shows in the next answer.
 */
#include "platform/os_metrics.h"

#include <map>
#include <string>

namespace {

int32_t g_dpi = 96;
int32_t g_uiFont = 0;  // 0: the scaled default
std::map<std::string, uint32_t> g_messages;

// Adding 48, half of 96, rounds to the nearest pixel: 12 at 100 dpi gives 1248 / 96 = 13.
int32_t Scaled(int32_t pixelsAt96) { return (pixelsAt96 * g_dpi + 48) / 96; }

}  // namespace

void Os_SetScreenDpi(int32_t dpi) { g_dpi = dpi >= 1 ? dpi : 96; }

int32_t Os_GetDeviceCaps(const OsDc* dc, int32_t index) {
  if (dc == nullptr) return -1;
  return index == OS_LOGPIXELSX || index == OS_LOGPIXELSY ? g_dpi : 0;
}

int32_t Os_GetSystemMetric(int32_t index) {
  return index == OS_SM_CXSMICON || index == OS_SM_CYSMICON ? Scaled(16) : 0;
}

uint32_t Os_GetSysColour(int32_t index) {
  if (index == OS_COLOR_WINDOW) return 0xFFFFFF;
  if (index == OS_COLOR_WINDOWTEXT) return 0x000000;
  return 0xC0C0C0;
}

// A size that was set is returned as it is, unaffected by the dpi.
int32_t Os_GetUiFontPixels() { return g_uiFont > 0 ? g_uiFont : Scaled(12); }

void Os_SetUiFontPixels(int32_t pixels) { g_uiFont = pixels > 0 ? pixels : 0; }

uint32_t Os_RegisterWindowMessage(const char* name) {
  if (name == nullptr || name[0] == 0) return 0;
  auto it = g_messages.find(name);
  if (it != g_messages.end()) return it->second;
  // Names are never erased, so the map's size is an unused offset: the first name gets 0xC000, the
  // second 0xC001.
  const uint32_t id = 0xC000u + static_cast<uint32_t>(g_messages.size());
  g_messages.emplace(name, id);
  return id;
}
