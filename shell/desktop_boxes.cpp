// Bringing the open message boxes up again when the player comes to the front (in a file of its
// own: the start-up calls it without needing the rest of the desktop).
#include <cstring>
#include <string>

#include "foundation/port/wide_text.h"
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/string_table.h"

void Desk_ActivateMessageBoxes(OsWindow dialog) {
  if (dialog == 0 || Os_IsWindow(dialog) == 0) return;
  static const int32_t CAPTIONS[] = {195, 196, 197, 198, 415};
  char wanted[5][200];
  for (int32_t i = 0; i < 5; ++i) {
    const char16_t* text = App_GetString(CAPTIONS[i]);
    wanted[i][0] = 0;
    if (text != nullptr)
      Cs_WideToUtf8Buf(text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)), wanted[i],
                       sizeof wanted[i]);
  }
  for (OsWindow w = Os_GetTopWindow(0); w != 0;) {
    const OsWindow next = Os_GetNextWindow(w);
    char title[256] = {};
    if (Os_GetWindowTitle(w, title, sizeof title) > 0) {
      // The first 64 characters of the title are compared.
      for (const auto& caption : wanted) {
        if (caption[0] != 0 && std::strncmp(title, caption, 64 * 4) == 0) {
          Os_SetActiveWindow(w);
          break;
        }
      }
    }
    w = next;
  }
}
