#include "platform/os_controls.h"

int32_t Os_RegisterControlClasses() { return 0; }
int32_t Os_TranslateKeyMessage(const OsMessage*) { return 0; }
size_t Os_TextUnits(const char16_t* text) {
  size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) n++;
  return n;
}
