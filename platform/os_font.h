// Fonts and text: faces chosen by fontconfig, glyphs rendered by FreeType into device contexts.
//
// A font is made from a family name, a pixel height (the cell: ascent plus descent), a weight
// (400 regular, 700 bold) and an italic flag. While TOBREL_FONT_FILE names a file, every font is
// made from it and its family is among those fontconfig knows (tests use it so that their output
// does not depend on the host's fonts); the variable is read at each request. One thread (the UI
// thread).
#pragma once

#include <cstdint>

#include "platform/os_gdi.h"

struct OsFont;

struct OsTextMetrics {
  int32_t ascent;
  int32_t descent;
  int32_t height;  // ascent + descent
};

// Whether fontconfig reports a family of the name (case ignored); its name as reported into
// buffer (UTF-8, NUL-terminated) when given. 1 or 0.
int32_t Os_FindFontFamily(const char* family, char* buffer, int32_t capacity);
// Adds a font file to the known families; 1, or 0 when it cannot be read.
int32_t Os_AddFontFile(const char* path);
// nullptr when no face can be loaded or the height is not 1 to 4096.
OsFont* Os_CreateFont(const char* family, int32_t height, int32_t weight, int32_t italic);
void Os_DeleteFont(OsFont* font);
// The count of fonts alive (for leak checks).
int32_t Os_FontCount();
// The selected font's metrics (the system font without one); 1, or 0 without any font.
int32_t Os_GetTextMetrics(const OsDc* dc, OsTextMetrics* out);
// The width of the text in the selected font (its glyphs' advances, each rounded to whole pixels,
// widened to the ink of a glyph that reaches past the end) and the cell height.
int32_t Os_GetTextExtent(const OsDc* dc, const char16_t* text, int32_t length, int32_t* width, int32_t* height);
// Draws the text with its cell's top-left at (x, y), the pen moving by the whole-pixel advances that
// Os_GetTextExtent sums, in the text colour, only inside the clip rect
// (logical, may be null) and the context's clip; with an opaque background mode the clip rect is
// filled with the background colour first.
void Os_TextOut(OsDc* dc, int32_t x, int32_t y, const OsRect* clip, const char16_t* text, int32_t length);
