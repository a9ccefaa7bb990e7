// The two short forms of the message box that the widget windows call (kept apart from the box
// itself so that tests of the widget windows can record them instead).
#include <cstdio>

#include "shell/ui_helpers.h"

int32_t Ui_Message(OsWindow owner, int32_t kind, int32_t stringId) {
  return Ui_MessageBox(owner, kind, stringId, nullptr, nullptr, nullptr, 0);
}

int32_t App_ShowErrorCodeBox(OsWindow owner, int32_t kind, int32_t stringId, uint32_t code) {
  // "\nCode:%08x": the code as eight lower-case hexadecimal digits on a line of its own.
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "\nCode:%08x", static_cast<unsigned>(code));
  char16_t wide[24];
  int32_t i = 0;
  for (; suffix[i] != 0; i++) wide[i] = static_cast<char16_t>(suffix[i]);
  wide[i] = 0;
  return Ui_MessageBox(owner, kind, stringId, nullptr, nullptr, wide, 0);
}
