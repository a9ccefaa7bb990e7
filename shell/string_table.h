// The player's texts by id.
#pragma once

#include <cstdint>

enum : int32_t {
  STR_TITLE = 1,              // main window title
  STR_MAIN_CLASS = 2,         // main window class name
  STR_INFORMATION = 196,      // caption of the information box
  STR_ERROR_TERMINATED = 201,
  STR_INSUFFICIENT_MEMORY = 312,
  STR_INSTALL_NEXT_START = 412,
  STR_ARCH_LANGUAGE_SET = 1000,
  STR_DETECT_LANGUAGE_SET = 1001,
  STR_FONT_FACE = 1002,       // the family of the player's fonts
  STR_PRODUCT = 1003,         // the about dialog's product line
};

// The text of an id, or nullptr when there is none.
const char16_t* App_GetString(int32_t id);
// Copies the text into a buffer of capacity units (cut to fit, NUL-terminated); its length, or 0.
int32_t App_LoadString(int32_t id, char16_t* buffer, int32_t capacity);
