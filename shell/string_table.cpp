#include "shell/string_table.h"

namespace {

struct Entry {
  int32_t id;
  const char16_t* text;
};

const Entry STRINGS[] = {
    {STR_TITLE, u"KvWidgetsPlayer"},
    {STR_MAIN_CLASS, u"KvWIDGETSPLAYER"},
    {STR_INFORMATION, u"Information"},
    {STR_ERROR_TERMINATED, u"Error occurred.\nOrvane Widgets Player terminated."},
    {STR_INSUFFICIENT_MEMORY, u"Insufficient memory."},
    {STR_INSTALL_NEXT_START, u"Install on next start."},
    {STR_ARCH_LANGUAGE_SET, u"UNIVERSAL"},
    {STR_DETECT_LANGUAGE_SET, u"WESTERN"},
    {STR_FONT_FACE, u"DejaVu Sans"},
};

}  // namespace

const char16_t* App_GetString(int32_t id) {
  for (const Entry& e : STRINGS)
    if (e.id == id) return e.text;
  return nullptr;
}

int32_t App_LoadString(int32_t id, char16_t* buffer, int32_t capacity) {
  const char16_t* text = App_GetString(id);
  if (text == nullptr || buffer == nullptr || capacity < 1) return 0;
  int32_t n = 0;
  while (text[n] != 0 && n < capacity - 1) {
    buffer[n] = text[n];
    ++n;
  }
  buffer[n] = 0;
  return n;
}
