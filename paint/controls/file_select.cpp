// The file selection control: a text box and a "select" button side by side, the file choice left
// to the host's hooks.
#include "paint/controls/file_select.h"

#include "foundation/text/str_handle.h"
#include "paint/controls/button.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/text_box.h"
#include "paint/forms/form_values.h"

namespace {

// Joins a text box and a button into one control that holds a file name and shows a display form
// of it. Both children are made at creation, adopted into the control's parent view when it is
// positioned, and driven from here for paint, size, font and disabled state. A choice starts in
// FileSel_BeginActivate and ends in FileSel_EndActivate, blur or destruction; FILESEL_ACTIVE spans
// that time and decides whether a new name counts as chosen. A name goes first into the value
// field, then through the display hook, and the result is shown in the text box. String fields own
// their handles, so each replacement frees the old one.
FileSelectData* Data(CtlHandle control) { return static_cast<FileSelectData*>(Ctl_GetData(control)); }
ControlRegistry* RegistryOf(CtlHandle control) { return Ctl_GetRegistry(control); }

void FreeString(MemHandle text) {
  if (text != nullptr) Mem_FreeHandle(text);
}
// A copy of the string, an empty string for 0; 0 when memory runs out.
MemHandle CopyOrEmpty(MemHandle text) { return text != nullptr ? Str_DupHandle(text) : Str_NewHandle("", 0, 0); }
// Tells a real name from both forms of none: a null handle, and the empty string that ReplaceCopy
// stores when it is given null.
bool NonEmpty(MemHandle text) { return text != nullptr && Str_HandleLength(text) > 0; }

// Replaces the string field at offset with a copy of text: true when the copy was made.
bool ReplaceCopy(CtlHandle control, MemHandle FileSelectData::*field, MemHandle text) {
  // The copy is made before the old string goes, so a failed copy leaves the field as it was, and
  // text may even be the handle the field holds now.
  MemHandle copy = CopyOrEmpty(text);
  if (copy == nullptr) return false;
  FileSelectData* d = Data(control);
  FreeString(d->*field);
  d->*field = copy;
  return true;
}

// The display hook's name for the file name, or 0 (no hook, or it declined). The caller frees it.
MemHandle DisplayNameOf(CtlHandle control, MemHandle fileName) {
  ControlRegistry* registry = RegistryOf(control);
  // Without a registry or a hook the answer is null, the same as a declined name, so callers need
  // only one fallback.
  if (registry == nullptr || registry->hooks.valueChange == nullptr) return nullptr;
  return registry->hooks.valueChange(control, fileName, registry->hookContexts[CTL_HOOK_VALUE_CHANGE]);
}

bool ReadOnly(CtlHandle control) { return (Data(control)->flags & FILESEL_READONLY) != 0; }

// The font of the control and of both children.
void SetFont(CtlHandle control, intptr_t font) {
  // The font is also kept in the control's own record, because FileSel_GetSettings reports it from
  // there and not from a child.
  Data(control)->font = font;
  TextBox_SetFont(Data(control)->textBox, font);
  Btn_SetFont(Data(control)->button, font);
}

// The first child and the other: the button leads in a mirrored control.
void Children(CtlHandle control, CtlHandle* first, CtlHandle* second) {
  const FileSelectData* d = Data(control);
  const bool mirrored = Ctl_IsRightToLeft(control) != 0;
  *first = mirrored ? d->button : d->textBox;
  *second = mirrored ? d->textBox : d->button;
}

Rect RectOf(CtlHandle control) {
  Rect r;
  Ctl_GetRect(control, &r);
  return r;
}

// The control's rectangle and second rectangle at {x, y, w, h}.
void SetBothRects(CtlHandle control, const Rect& r) {
  // Both rectangles are the same, so the control has no border or padding of its own; the edges
  // seen belong to the children.
  Ctl_SetRect(control, &r);
  Ctl_SetContentRect(control, &r);
}

// The children live in the control's parent view.
void AdoptChildren(CtlHandle control) {
  CtlHandle parent = Ctl_GetParent(control);
  const FileSelectData* d = Data(control);
  // A control not yet in a view has nothing to pass on, so the children stay where they are until
  // a later FileSel_SetPosition.
  if (parent == nullptr) return;
  if (Ctl_GetParent(d->textBox) != parent) Ctl_SetParent(d->textBox, parent);
  if (Ctl_GetParent(d->button) != parent) Ctl_SetParent(d->button, parent);
}

}  // namespace

// Makes the children with the control's root but no parent view; AdoptChildren supplies that
// later. The record is written only when both exist, so a 0 leaves it untouched.
int32_t FileSel_Create(CtlHandle control) {
  ControlRoot* root = Ctl_GetRoot(control);
  CtlHandle textBox = Ctl_New(root, CTL_CLASS_TEXT_BOX);
  if (textBox == nullptr) return 0;
  CtlHandle button = Ctl_New(root, CTL_CLASS_BUTTON);
  if (button == nullptr) {
    // Nothing refers to the text box yet, so it has to be released here or it would be lost.
    Ctl_Release(textBox);
    return 0;
  }
  *Data(control) = FileSelectData{.flags = 0,
                                  .textBox = textBox,
                                  .button = button,
                                  .value = nullptr,
                                  .displayName = nullptr,
                                  .text6 = nullptr,
                                  .settingsText = nullptr,
                                  .word4 = 0,
                                  .font = 0,
                                  .kind = -1,
                                  .size = 0};
  return 1;
}

void FileSel_Destroy(CtlHandle control) {
  // A choice still in progress ends with the control: the host hears the end (and must not answer
  // into a released control), whatever it answers.
  if (FileSel_IsActive(control) != 0) {
    ControlRegistry* registry = RegistryOf(control);
    // The hook is called directly and not through FileSel_EndActivate, which would skip a
    // read-only control and could leave the choice active on a 0 answer.
    if (registry != nullptr && registry->hooks.endActivate != nullptr)
      registry->hooks.endActivate(control, registry->hookContexts[CTL_HOOK_END_ACTIVATE]);
    // Cleared while the children and strings still exist, since the change is announced to code
    // that may look at the control.
    FileSel_SetActive(control, 0);
  }
  // Works from a copy of the record, which keeps the handles at hand until the record itself is
  // blanked at the end.
  const FileSelectData d = *Data(control);
  Ctl_Release(d.textBox);
  Ctl_Release(d.button);
  FreeString(d.value);
  FreeString(d.text6);
  FreeString(d.displayName);
  FreeString(d.settingsText);
  *Data(control) = FileSelectData{};
}

void FileSel_Paint(CtlHandle control, intptr_t context, CtlHandle view) {
  const FileSelectData d = *Data(control);
  ControlRoot* root = Ctl_GetRoot(control);
  const bool focused = Ctl_HasFocus(control) != 0;
  // A width of 0 is how FileSel_SetSize marks a text box that did not fit, so only the button is
  // painted then.
  if (RectOf(d.textBox).width > 0) {
    // While the control has focus, the root names each child as focused for the length of its
    // paint. The last step must give the focus back to the control, or the root would go on naming
    // the button.
    if (focused) View_SetFocusedControl(root, d.textBox);
    Ctl_Paint(view, context, d.textBox);
  }
  if (focused) View_SetFocusedControl(root, d.button);
  Ctl_Paint(view, context, d.button);
  if (focused) View_SetFocusedControl(root, control);
}

void FileSel_SetState(CtlHandle control, int32_t on) {
  Ctl_SetShown(control, on);
  Ctl_SetStateDeep(Data(control)->textBox, on);
  Ctl_SetStateDeep(Data(control)->button, on);
}

void FileSel_SetDisabled(CtlHandle control, int32_t on) {
  // The control's own state goes through the default operation, as this function is the one
  // registered as the class's setDisabled; the children then follow to the same state.
  Ctl_DefaultSetDisabled(control, on);
  Ctl_SetDisabled(Data(control)->textBox, on);
  Ctl_SetDisabled(Data(control)->button, on);
}

int32_t FileSel_IsActive(CtlHandle control) { return static_cast<int32_t>(Data(control)->flags & FILESEL_ACTIVE); }

void FileSel_SetActive(CtlHandle control, int32_t on) {
  const uint32_t before = Data(control)->flags;
  const uint32_t after = on != 0 ? before | FILESEL_ACTIVE : before & ~FILESEL_ACTIVE;
  // An unchanged bit returns without a notice, so paths that clear it twice, such as a blur after
  // a deactivation that already ended the choice, announce the end once.
  if (after == before) return;
  Data(control)->flags = after;
  Ctl_NotifyActiveState(control, on != 0 ? 1 : 0);
}

void FileSel_BeginActivate(CtlHandle control, intptr_t /*argument*/) {
  ControlRegistry* registry = RegistryOf(control);
  // With nobody to ask, or when read-only, any active state is cleared rather than left over from
  // an earlier choice.
  if (registry == nullptr || registry->hooks.beginActivate == nullptr || ReadOnly(control)) {
    FileSel_SetActive(control, 0);
    return;
  }
  const int32_t answer =
      registry->hooks.beginActivate(control, registry->hookContexts[CTL_HOOK_BEGIN_ACTIVATE]);
  // A nonzero answer means a choice is in progress. The bit is set only after the hook returns, so
  // a name set from inside the hook during a first activation is not marked as chosen.
  FileSel_SetActive(control, answer);
}

void FileSel_EndActivate(CtlHandle control, intptr_t /*argument*/) {
  ControlRegistry* registry = RegistryOf(control);
  if (registry == nullptr || registry->hooks.endActivate == nullptr || ReadOnly(control)) return;
  // An answer of 0 keeps the choice open: the active bit stays and nothing is repainted.
  if (registry->hooks.endActivate(control, registry->hookContexts[CTL_HOOK_END_ACTIVATE]) == 0) return;
  FileSel_SetActive(control, 0);
  Ctl_Invalidate(control);
}

int32_t FileSel_Blur(CtlHandle control) {
  if (FileSel_IsActive(control) != 0) Ctl_Deactivate(control, 0);
  // Cleared whatever the deactivation did, because FileSel_EndActivate leaves the bit set when
  // there is no hook, when the control is read-only or when the host answers 0.
  FileSel_SetActive(control, 0);
  return 1;
}

void FileSel_SetPosition(CtlHandle control, int32_t x, int32_t y) {
  Rect r = RectOf(control);
  r.x = x;
  r.y = y;
  SetBothRects(control, r);
  AdoptChildren(control);
  CtlHandle first = nullptr, second = nullptr;
  Children(control, &first, &second);
  Ctl_SetPosition(first, x, y);
  // The second child starts where the first ends. With x 10, a text box 150 wide and a button 70
  // wide, the button goes to 160; mirrored, the button is at 10 and the text box at 80. The widths
  // must be set before this runs.
  Ctl_SetPosition(second, x + RectOf(first).width, y);
}

// Gives the button its natural width and the text box the rest. Only sizes change here; the second
// child's place depends on the first's width, so FileSel_SetPosition has to follow a change of
// width.
void FileSel_SetSize(CtlHandle control, int32_t width, int32_t height) {
  const FileSelectData d = *Data(control);
  int32_t bw = 0, bh = 0;
  Btn_GetNaturalSize(d.button, &bw, &bh);
  // Keeps the text box's share from going below 0 when the control is narrower than its button.
  if (bw > width) bw = width;
  const int32_t tw = width - bw;
  int32_t insets[4];
  Ctl_GetInsets(d.textBox, insets);
  // With a button of 70 and edges of 3 and 3, a width of 220 leaves 150 and both children fit; a
  // width of 74 leaves 4, which 6 exceeds, so the button gets all 74.
  if (insets[CTL_EDGE_LEFT] + insets[CTL_EDGE_RIGHT] >= tw) {
    // Too narrow for the text box's own edges: the button takes the whole width.
    bw = width;
    // Keeps the text box's position and empties only its size, which is what FileSel_Paint tests
    // for.
    Rect empty = RectOf(d.textBox);
    empty.width = empty.height = 0;
    SetBothRects(d.textBox, empty);
  } else {
    Ctl_SetSize(d.textBox, tw, height);
  }
  Ctl_SetSize(d.button, bw, height);
  CtlHandle first = nullptr, second = nullptr;
  Children(control, &first, &second);
  // The control's origin is taken from its leading child, so its rectangle starts where the
  // children are.
  const Rect lead = RectOf(first);
  SetBothRects(control, Rect{lead.x, lead.y, width, height});
}

int32_t FileSel_PointOp(CtlHandle control, int32_t x, int32_t y) {
  const FileSelectData d = *Data(control);
  const int32_t tw = RectOf(d.textBox).width;
  return x < tw ? Ctl_HitTest(d.textBox, x, y) : Ctl_HitTest(d.button, x - tw, y);
}

// Leaves the display name and the text box alone; FileSel_SetProperty and FileSel_ApplySettings
// bring the shown text up to date after calling it.
int32_t FileSel_SetValue(CtlHandle control, MemHandle value) {
  if (!ReplaceCopy(control, &FileSelectData::value, value)) return 0;
  FileSelectData* d = Data(control);
  // For example, flags 3 (active, read-only) become 7 with the chosen bit; a name set after the
  // choice has ended turns 6 into 2.
  d->flags = (d->flags & FILESEL_ACTIVE) != 0 ? d->flags | FILESEL_CHOSEN : d->flags & ~FILESEL_CHOSEN;
  Ctl_Invalidate(control);
  return 1;
}

int32_t FileSel_SetDisplayName(CtlHandle control, MemHandle name) {
  MemHandle copy = CopyOrEmpty(name);
  if (copy == nullptr) return 0;
  // The text box is asked before the field changes, so a refusal leaves the old display name in
  // place. The copy belongs to this control either way: freed on refusal, stored on success.
  if (Ctl_CommitAndRefresh(Data(control)->textBox, copy) == 0) {
    FreeString(copy);
    return 0;
  }
  FreeString(Data(control)->displayName);
  Data(control)->displayName = copy;
  Ctl_Invalidate(control);
  return 1;
}

int32_t FileSel_SetText6(CtlHandle control, MemHandle text) {
  return ReplaceCopy(control, &FileSelectData::text6, text) ? 1 : 0;
}

// Works on copies of the record, one for each child, so the caller's words stay as given. The
// steps run in order and a 0 part way does not undo the earlier ones.
int32_t FileSel_ApplySettings(CtlHandle control, const HostControlInfo* info) {
  ControlRegistry* registry = RegistryOf(control);
  // The button: its own kind, no colours, the registry's label or "select".
  HostControlInfo forButton = *info;
  const MemHandle setLabel =
      registry != nullptr ? reinterpret_cast<MemHandle>(registry->settings[CTL_SET_FILE_BUTTON_LABEL]) : nullptr;
  // The registry's label is duplicated so that both branches yield a handle owned here, which can
  // be freed the same way after use.
  MemHandle label = setLabel != nullptr ? Str_DupHandle(setLabel) : Str_NewHandleFromCStr("select");
  if (label == nullptr) return 0;
  forButton.words[HCI_KIND] = 9;
  forButton.words[HCI_TEXT_COLOUR] = forButton.words[HCI_FILL_COLOUR] = 0;
  forButton.words[HCI_VALUE] = reinterpret_cast<intptr_t>(label);
  const int32_t buttonTook = Ctl_ApplySettings(Data(control)->button, &forButton);
  FreeString(label);
  if (buttonTook == 0) return 0;
  // The text shown: the display hook's name of the value, else the value, else nothing.
  MemHandle given = reinterpret_cast<MemHandle>(info->words[HCI_VALUE]);
  MemHandle shown = nullptr;
  if (NonEmpty(given)) {
    if (FileSel_SetValue(control, given) == 0) return 0;
    MemHandle answer = DisplayNameOf(control, Data(control)->value);
    if (answer != nullptr) {
      FileSel_SetDisplayName(control, answer);
      // FileSel_SetDisplayName made its own copy, so the hook's string is still owned here; it
      // passes to shown and is freed once, after the text box has had its settings.
      shown = answer;
    } else {
      shown = Str_DupHandle(Data(control)->value);
    }
  } else {
    shown = Str_NewHandle("", 0, 0);
  }
  // Catches a failed allocation from either the duplicate or the empty string.
  if (shown == nullptr) return 0;
  HostControlInfo forText = *info;
  forText.words[HCI_KIND] = 0;
  forText.words[HCI_VALUE] = reinterpret_cast<intptr_t>(shown);
  forText.words[HCI_TRAITS] = 0;  // the text box is never mirrored itself
  const int32_t textTook = Ctl_ApplySettings(Data(control)->textBox, &forText);
  FreeString(shown);
  if (textTook == 0) return 0;
  Ctl_SetDirection(Data(control)->textBox, 0);
  SetFont(control, info->words[HCI_FONT]);
  MemHandle accept = reinterpret_cast<MemHandle>(info->words[HCI_ACCEPT]);
  MemHandle acceptCopy = accept != nullptr ? Str_DupHandle(accept) : nullptr;
  // A null copy is a failure only when there was something to copy. Unlike the other strings, a
  // missing accept word is stored as null and not as an empty string.
  if (accept != nullptr && acceptCopy == nullptr) return 0;
  FileSelectData* d = Data(control);
  FreeString(d->settingsText);
  d->settingsText = acceptCopy;
  d->flags = info->words[HCI_READ_ONLY] != 0 ? d->flags | FILESEL_READONLY : d->flags & ~FILESEL_READONLY;
  d->word4 = info->words[HCI_WINDOW_HOST_DATA];
  d->kind = info->words[HCI_KIND];
  d->size = info->words[HCI_SIZE];
  return 1;
}

// The strings handed out are the control's own handles, not copies as in FileSel_GetProperty: the
// caller must not free them, and they last only until the field is next replaced.
void FileSel_GetSettings(CtlHandle control, HostControlInfo* info) {
  HostControlInfo fromText{};
  // The charset is not kept in this control's record, so it is read back from the text box through
  // a scratch record.
  Ctl_GetSettings(Data(control)->textBox, &fromText);
  const FileSelectData* d = Data(control);
  info->words[HCI_READ_ONLY] = (d->flags & FILESEL_READONLY) != 0 ? 1 : 0;
  info->words[HCI_ACCEPT] = reinterpret_cast<intptr_t>(d->settingsText);
  info->words[HCI_WINDOW_HOST_DATA] = d->word4;
  info->words[HCI_FONT] = d->font;
  info->words[HCI_KIND] = d->kind;
  info->words[HCI_SIZE] = d->size;
  info->words[HCI_VALUE] = reinterpret_cast<intptr_t>(d->value);
  info->words[HCI_CHARSET] = fromText.words[HCI_CHARSET];
}

int32_t FileSel_SetProperty(CtlHandle control, intptr_t* p) {
  switch (p[0]) {
    case FILESEL_PROP_FILE_NAME: {
      MemHandle name = reinterpret_cast<MemHandle>(p[1]);
      if (FileSel_SetValue(control, name) == 0) {
        Ctl_Invalidate(control);
        return 0;
      }
      MemHandle answer = DisplayNameOf(control, name);
      int32_t result = 0;
      if (answer != nullptr) {
        result = FileSel_SetDisplayName(control, answer);
        // The hook's string is the caller's to free, and the display name already has its own
        // copy.
        FreeString(answer);
      } else {
        result = FileSel_SetDisplayName(control, name);
      }
      Ctl_Invalidate(control);
      return result;
    }
    case FILESEL_PROP_TEXT6:
      return FileSel_SetText6(control, reinterpret_cast<MemHandle>(p[1]));
    case CTL_PROP_DISABLED:
      // Both sides are reduced to true or false first, so any nonzero value counts as on and a
      // repeated request causes no repaint.
      if ((p[1] != 0) != (Ctl_IsDisabled(control) != 0)) {
        FileSel_SetDisabled(control, p[1] != 0 ? 1 : 0);
        Ctl_Invalidate(control);
      }
      return 1;
    case FILESEL_PROP_READONLY:
      // Held only in this control's flags; the activation functions look at it each time they run.
      Data(control)->flags = p[1] != 0 ? Data(control)->flags | FILESEL_READONLY : Data(control)->flags & ~FILESEL_READONLY;
      return 1;
    case FILESEL_PROP_MAX_LENGTH: {
      // The text box has its own number for this property, so the request is rebuilt; the colour
      // and alignment requests below are passed on as they came.
      intptr_t forText[2] = {TEXTBOX_PROP_MAX_LENGTH, p[1]};
      Ctl_SetProperty(Data(control)->textBox, forText);
      return 1;
    }
    case FILESEL_PROP_COLOURS:
    case FILESEL_PROP_ALIGNMENT:
      Ctl_SetProperty(Data(control)->textBox, p);
      return 0;
    case FILESEL_PROP_FONT:
      SetFont(control, p[1]);
      return 1;
    case CTL_PROP_SIZE:
      Ctl_SetSize(control, static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2]));
      Ctl_Invalidate(control);
      return 1;
    default:
      return 0;
  }
}

// String properties come back in p[1] as fresh copies that the caller owns. If the copy fails,
// p[1] is null and the result is 0.
int32_t FileSel_GetProperty(CtlHandle control, intptr_t* p) {
  const FileSelectData d = *Data(control);
  MemHandle copy = nullptr;
  switch (p[0]) {
    case FILESEL_PROP_SHOWN:
      copy = CopyOrEmpty(d.displayName != nullptr ? d.displayName : d.value);
      break;
    case FILESEL_PROP_FILE_NAME:
      copy = CopyOrEmpty(d.value);
      break;
    case FILESEL_PROP_CHOSEN:
      p[1] = (d.flags & FILESEL_CHOSEN) != 0 ? 1 : 0;
      return 1;
    case FILESEL_PROP_TEXT6:
      copy = CopyOrEmpty(d.text6);
      break;
    // Here p[1] is an input, the settings to measure with, and the size goes to p[2] and p[3]. A
    // text box of 150 by 20 beside a button of 70 by 22 gives 220 by 22.
    case CTL_PROP_PREFERRED_SIZE: {
      const auto* info = reinterpret_cast<const HostControlInfo*>(p[1]);
      int32_t tw = 0, th = 0;
      TextBox_GetPreferredSize(d.textBox, info, &tw, &th);
      // The record's value is the file name; the button is measured with its own label.
      int32_t bw = 0, bh = 0;
      // A button with no label yet adds nothing to the width or height.
      if (NonEmpty(Btn_GetLabel(d.button))) Btn_MeasureSettings(d.button, info, &bw, &bh);
      p[2] = tw + bw;
      p[3] = th > bh ? th : bh;
      return 1;
    }
    default:
      return 0;
  }
  p[1] = reinterpret_cast<intptr_t>(copy);
  return copy != nullptr ? 1 : 0;
}

int32_t FileSel_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  // The defaults must be filled in before the assignments below, or they would overwrite them;
  // operations not named here keep the default behaviour.
  Ctl_SetDefaultOps(&ops);
  Ctl_SetDefaultKeyOps(&ops);
  Ctl_SetDefaultPointerOps(&ops);
  ops.create = FileSel_Create;
  ops.destroy = FileSel_Destroy;
  ops.paint = FileSel_Paint;
  ops.setState = FileSel_SetState;
  ops.blur = FileSel_Blur;
  ops.activate = FileSel_BeginActivate;
  ops.deactivate = FileSel_EndActivate;
  ops.setPosition = FileSel_SetPosition;
  ops.setSize = FileSel_SetSize;
  ops.setDisabled = FileSel_SetDisabled;
  ops.focusFlags = Ctl_FocusableUnlessDisabled;
  ops.hitTest = FileSel_PointOp;
  ops.applySettings = FileSel_ApplySettings;
  ops.getSettings = FileSel_GetSettings;
  ops.setProperty = FileSel_SetProperty;
  ops.getProperty = FileSel_GetProperty;
  return Ctl_RegisterNewClass(registry, sizeof(FileSelectData), 7, 2, &ops) != nullptr ? 1 : 0;
}
