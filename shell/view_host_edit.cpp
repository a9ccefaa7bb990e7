// The player's edit box: the begin- and end-edit callbacks of the view host's registry, the keys
// it takes while it edits, and its text drawn over the control it edits.
#include <algorithm>
#include <cstring>

#include "foundation/text/str_handle.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/text_box.h"
#include "paint/input/input_hooks.h"
#include "shell/view_host.h"

namespace {

// The player's edit box over a text control: it takes the control's text when editing begins and
// commits every change to it at once (Ctl_CommitAndRefresh), so the field shows what is typed and
// the page reads it back. It has no window of its own: the view host hands it the keys that reach
// the control while it edits (Vhost_EditKey). One control is edited at a time.
struct PlayerEdit {
  CtlHandle control = nullptr;  // the control being edited, null none
  bool multiLine = false;       // a text area: Enter inserts a line feed
  int32_t length = 0;
  char text[VHOST_EDIT_CAPACITY];
};
PlayerEdit g_edit;

// The Enter that ended a one-line edit goes on to the page as the field's own key: its key down,
// its key press and its key up name the field's item, as the keys of a field's native editor do,
// so the page's default action submits the field's form.
struct ClosingEnter {
  bool pending = false;
  InputTarget target{};
};
ClosingEnter g_closing;

void CommitEdit() {
  MemHandle value = Str_NewHandle(g_edit.text, g_edit.length, 0);
  if (value == nullptr) return;  // no memory: the control keeps its last committed text
  Ctl_CommitAndRefresh(g_edit.control, value);
  Mem_FreeHandle(value);
  // The control may have cut the text to its limits: go on from what it holds.
  MemHandle held = TextBox_GetValue(g_edit.control);
  const int32_t length = held != nullptr ? Str_HandleLength(held) : 0;
  if (held != nullptr && length < g_edit.length) g_edit.length = length;
}

// Removes the last UTF-8 character.
void DeleteLast() {
  while (g_edit.length > 0) {
    const unsigned char c = static_cast<unsigned char>(g_edit.text[--g_edit.length]);
    if ((c & 0xC0) != 0x80) break;
  }
}

void Append(char c) {
  if (g_edit.length < VHOST_EDIT_CAPACITY) g_edit.text[g_edit.length++] = c;
}

}  // namespace

int32_t Vhost_BeginPlayerEdit(CtlHandle control, intptr_t) {
  if (control == nullptr || Ctl_GetClassIndex(control) != CTL_CLASS_TEXT_BOX) return 0;
  g_edit.control = control;
  g_edit.multiLine = (TextBox_GetFlags(control) & TEXTBOX_MULTILINE) != 0;
  g_edit.length = 0;
  if (MemHandle value = TextBox_GetValue(control)) {
    const int32_t length = std::min<int32_t>(Str_HandleLength(value), VHOST_EDIT_CAPACITY);
    std::memcpy(g_edit.text, Mem_Lock(value), static_cast<size_t>(length));
    Mem_Unlock(value);
    g_edit.length = length;
  }
  return 1;
}

int32_t Vhost_EditBoxReadText(CtlHandle control, intptr_t* property) {
  if (control == nullptr || control != g_edit.control || property == nullptr) return 0;
  intptr_t own[4] = {TEXTBOX_PROP_VALUE, 0, 0, 0};
  MemHandle copy = Str_NewHandle(g_edit.text, g_edit.length, 0);
  if (copy == nullptr) return 0;
  // The charset is the control's own.
  if (Ctl_GetProperty(control, own) != 0 && own[1] != 0) {
    property[2] = own[2];
    Mem_FreeHandle(reinterpret_cast<MemHandle>(own[1]));
  }
  property[1] = reinterpret_cast<intptr_t>(copy);
  property[3] = 0;
  return 1;
}

int32_t Vhost_EditBoxWriteText(CtlHandle control, const intptr_t* property) {
  if (control == nullptr || control != g_edit.control || property == nullptr) return 0;
  auto value = reinterpret_cast<MemHandle>(property[1]);
  g_edit.length = 0;
  if (value != nullptr) {
    const int32_t length = std::min<int32_t>(Str_HandleLength(value), VHOST_EDIT_CAPACITY);
    std::memcpy(g_edit.text, Mem_Lock(value), static_cast<size_t>(length));
    Mem_Unlock(value);
    g_edit.length = length;
  }
  return 1;
}

int32_t Vhost_EndPlayerEdit(CtlHandle control, intptr_t) {
  if (control == g_edit.control) g_edit.control = nullptr;
  return 1;
}

void Vhost_PaintEditBox(CtlHandle control, CtlHandle view, intptr_t target) {
  if (control == nullptr || control != g_edit.control || target == 0) return;
  Rect box;
  Ctl_GetContentRect(control, &box);
  if (Gfx_RectIsEmpty(&box) != 0) return;
  intptr_t font = 0;
  int32_t charset = 0, lineHeight = 0;
  TextBox_GetTextStyle(control, &font, &charset, &lineHeight);
  Rect saved, clip;
  ViewHost_GetClipRect(view, target, &saved);
  if (Gfx_RectIntersect(&box, &saved, &clip) == 0) return;
  ViewHost_SetClipRect(view, target, &clip);
  ViewHost_FillRect(view, target, &box, VHOST_EDIT_FILL);
  const intptr_t further[4] = {static_cast<intptr_t>(VHOST_EDIT_TEXT), charset, 0, lineHeight};
  const bool hidden = (TextBox_GetFlags(control) & TEXTBOX_PASSWORD) != 0;
  char stars[VHOST_EDIT_CAPACITY];
  // One run per line; a password shows a star for each character.
  int32_t y = box.y;
  for (int32_t start = 0; start <= g_edit.length && y < box.y + box.height;) {
    int32_t end = start;
    while (end < g_edit.length && g_edit.text[end] != '\n') end++;
    const char* run = g_edit.text + start;
    int32_t length = end - start;
    if (hidden) {
      int32_t n = 0;
      for (int32_t i = start; i < end; i++)
        if ((static_cast<unsigned char>(g_edit.text[i]) & 0xC0) != 0x80) stars[n++] = '*';
      run = stars;
      length = n;
    }
    if (length > 0) Ctl_DrawAlignedText(control, TEXTBOX_ALIGN_LEFT, target, view, font, run, length, charset, box.x, y, further);
    if (!g_edit.multiLine) break;
    y += lineHeight > 0 ? lineHeight : box.height;
    start = end + 1;
  }
  ViewHost_SetClipRect(view, target, &saved);
}

int32_t Vhost_EditKey(CtlHandle control, intptr_t key, intptr_t character, intptr_t modifiers) {
  if (control == nullptr || control != g_edit.control) return 0;
  if (key == INP_NO_KEY) {
    // A key press: the keys' characters are their virtual keys, capitals unless shifted.
    if (character >= 'A' && character <= 'Z' && (modifiers & VHOST_EDIT_SHIFT) == 0) character += 'a' - 'A';
    if (character < 0x20 || character > 0x7E) return 1;
    Append(static_cast<char>(character));
    CommitEdit();
    return 1;
  }
  switch (key) {
    case VHOST_EDIT_KEY_SPACE:
      Append(' ');
      CommitEdit();
      return 1;
    case VHOST_EDIT_KEY_BACKSPACE:
      DeleteLast();
      CommitEdit();
      return 1;
    case VHOST_EDIT_KEY_ENTER:
      if (g_edit.multiLine) {
        Append('\n');
        CommitEdit();
        return 1;
      }
      g_closing = ClosingEnter{};
      Ctl_GetInputTarget(control, &g_closing.target);
      g_closing.pending = g_closing.target.kind == INPUT_TARGET_CONTROL && g_closing.target.object != 0;
      [[fallthrough]];
    case VHOST_EDIT_KEY_ESCAPE:
    case VHOST_KEY_TAB:
      // Leaving the box: the value stays committed and the control stops being edited; Enter and
      // Tab then go on to the page (its own handling, the focus moving on).
      Vhost_CommitControl(control);
      if (control == g_edit.control) g_edit.control = nullptr;
      // The box lets the focus go, as when it closes, and the control shows its value again.
      Vhost_FocusControl(reinterpret_cast<intptr_t>(Ctl_GetParent(control)), 0);
      return key == VHOST_EDIT_KEY_ESCAPE ? 1 : 0;
    default:
      return 1;  // the box keeps every other key from the page while it edits
  }
}


int32_t Vhost_EditClosingTarget(int32_t down, intptr_t key, intptr_t character, InputTarget* out) {
  if (!g_closing.pending) return 0;
  const bool enter = key == VHOST_EDIT_KEY_ENTER;
  const bool press = down != 0 && key == INP_NO_KEY && (character == 13 || character == 10);
  if (!enter && !press) {
    g_closing.pending = false;
    return 0;
  }
  *out = g_closing.target;
  if (down == 0) g_closing.pending = false;
  return 1;
}
