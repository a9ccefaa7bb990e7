// What the control classes (os_controls.cpp, os_edit.cpp) and the dialogs (os_dialog.cpp) share:
// measuring and drawing text in a font, the 3-D edges, the focus outline and the notification of
// the parent. Platform layer only; UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_controls.h"
#include "platform/os_font.h"
#include "platform/os_gdi.h"

// The width of the text in the font (nullptr: the system font) and the font's cell height.
int32_t Ctl_TextWidth(OsFont* font, const char16_t* text, int32_t length);
int32_t Ctl_LineHeight(OsFont* font);
// The text broken into lines: at '\n' (a '\r' before it dropped) and, with a width above 0, before
// a word that does not fit (a word longer than the width is cut where it overflows). Each line is
// {first unit, length}.
struct CtlLine {
  int32_t start, length;
};
std::vector<CtlLine> Ctl_WrapText(OsFont* font, const std::u16string& text, int32_t width);

// Draws the text in the colour, its cell's top-left at (x, y), clipped to the rectangle.
void Ctl_DrawText(OsDc* dc, OsFont* font, int32_t x, int32_t y, const OsRect& clip, const char16_t* text,
                  int32_t length, uint32_t colour);
// Edges: a raised face (buttons), a sunken field (edits, lists, bars), a one-pixel frame, and the
// dotted focus outline.
void Ctl_DrawRaised(OsDc* dc, const OsRect& r, int32_t pushed);
void Ctl_DrawSunken(OsDc* dc, const OsRect& r);
void Ctl_DrawFrame(OsDc* dc, const OsRect& r, uint32_t colour);
void Ctl_DrawFocus(OsDc* dc, const OsRect& r);

// Tells the control's parent (or owner) what happened: OS_MSG_COMMAND with the id and the code.
void Ctl_Notify(OsWindow control, uint32_t code);
// Control ids, kept beside the window tree (the dialogs set them; 0 for a window without one).
int32_t Ctl_GetId(OsWindow control);
void Ctl_SetId(OsWindow control, int32_t id);
void Ctl_ForgetId(OsWindow control);

// The edit class's procedure (os_edit.cpp), registered with the others.
intptr_t Os_EditProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
