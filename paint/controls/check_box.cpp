// The check box and radio button (class 8): a square with a filled square mark, or a disc with a
// dot, by the settings' kind word. The control does not toggle itself: input goes to the document
// and the form model sets the checked state back through property 1.
#include "paint/controls/check_box.h"

#include "paint/controls/control_events.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/skin.h"

namespace {

// A set is twelve words: four margins, four border widths and four paddings. The check box set
// thus covers words 22 to 33 and the radio set words 36 to 47.
constexpr int32_t kCheckBoxSet = 22, kRadioSet = 36;  // class block words of the two box sets

// The state of one control. It holds no memory of its own, which is why the destroy operation is
// empty.
struct CheckData {
  // 0 for a check box and 1 for a radio button, derived from the kind word. It selects the box
  // set, the painter and the skin parts.
  int32_t shape;
  // CHECK_CHECKED and CHECK_PRESSED. The two change independently, so code that writes one must
  // keep the other.
  uint32_t flags;
  intptr_t font;
  intptr_t kind;
};

CheckData* Data(CtlHandle control) { return static_cast<CheckData*>(Ctl_GetData(control)); }


// word is the index of the first margin. The border widths must follow 4 words later and the
// paddings 8 words later, also in the shared groups that Chk_Create uses.
void SetBoxFromSet(CtlHandle control, int32_t word) {
  const int32_t* style = Ctl_GetClassStyle(control);
  Ctl_SetBox(control, style + word, style + word + 4, style + word + 8);
}

// ---- Operations ----

int32_t Chk_Create(CtlHandle control) {
  Data(control)->kind = -1;
  // The shape is not known before the settings arrive, so the control starts with the shared box.
  // Chk_ApplySettings replaces it with the set of its shape.
  SetBoxFromSet(control, CTL_STYLE_MARGINS);
  return 1;
}

void Destroy(CtlHandle) {}

void Chk_SetSize(CtlHandle control, int32_t width, int32_t height) {
  ControlRecord* r = static_cast<ControlRecord*>(control->block);
  r->rect.width = width;
  r->rect.height = height;
  // Works out the content rect from the new size; the code below then adjusts that result, so this
  // has to run first.
  Ctl_UpdateContentRect(control);
  Rect content = r->contentRect;
  // Makes the content a centred square, as the painters and skin lookups take its width as the
  // size of the mark. A content of 20 by 14 becomes 14 by 14, moved 3 to the right. The control's
  // outer rect keeps the size it was given.
  if (content.width != content.height) {
    const int32_t side = content.width < content.height ? content.width : content.height;
    content.x += (content.width - side) / 2;
    content.y += (content.height - side) / 2;
    content.width = content.height = side;
    r->contentRect = content;
  }
}

int32_t Chk_ApplySettings(CtlHandle control, const HostControlInfo* info) {
  CheckData* d = Data(control);
  // Kind 2 is the check box, and any other kind becomes a radio button.
  d->shape = info->words[HCI_KIND] == 2 ? 0 : 1;
  // Needs the shape from the line above, since the two shapes have different margins, borders and
  // paddings.
  SetBoxFromSet(control, d->shape == 0 ? kCheckBoxSet : kRadioSet);
  if (info->words[HCI_CHECKED] != 0)
    d->flags |= CHECK_CHECKED;
  else
    d->flags &= ~CHECK_CHECKED;
  d->font = info->words[HCI_FONT];
  d->kind = info->words[HCI_KIND];
  Ctl_SetDisabled(control, info->words[HCI_DISABLED] != 0 ? 1 : 0);
  Ctl_SetFillColorOverride(control, static_cast<uint32_t>(info->words[HCI_FILL_COLOUR]));
  Ctl_SetTextColorOverride(control, static_cast<uint32_t>(info->words[HCI_TEXT_COLOUR]));
  return 1;
}

void Chk_GetSettings(CtlHandle control, HostControlInfo* info) {
  const CheckData* d = Data(control);
  // Gives back the kind word as it was received. The shape would not do, because several kinds map
  // to the radio button.
  info->words[HCI_KIND] = d->kind;
  info->words[HCI_CHECKED] = (d->flags & CHECK_CHECKED) != 0 ? 1 : 0;
  info->words[HCI_FONT] = d->font;
}

int32_t Chk_SetProperty(CtlHandle control, intptr_t* property) {
  CheckData* d = Data(control);
  switch (property[0]) {
    case CHK_PROP_CHECKED: {
      const bool on = property[1] != 0, was = (d->flags & CHECK_CHECKED) != 0;
      // Setting the state that the control already has counts as handled but causes no repaint.
      if (on == was) return 1;
      if (on)
        d->flags |= CHECK_CHECKED;
      else
        d->flags &= ~CHECK_CHECKED;
      Ctl_Invalidate(control);
      return 1;
    }
    case CHK_PROP_COLOURS:
      Ctl_SetTextColorOverride(control, static_cast<uint32_t>(property[1]));
      Ctl_SetFillColorOverride(control, static_cast<uint32_t>(property[2]));
      Ctl_Invalidate(control);
      return 1;
    case CHK_PROP_FONT:
      // No repaint is needed, because nothing painted here uses the font. It is kept for
      // Chk_GetSettings.
      d->font = property[1];
      return 1;
    case CTL_PROP_SIZE: {
      Rect rect;
      Ctl_GetRect(control, &rect);
      // An unchanged size returns early and saves both the layout and the repaint.
      if (rect.width == property[1] && rect.height == property[2]) return 1;
      Ctl_SetSize(control, static_cast<int32_t>(property[1]), static_cast<int32_t>(property[2]));
      Ctl_Invalidate(control);
      return 1;
    }
    default:
      return 0;
  }
}

int32_t Chk_GetProperty(CtlHandle control, intptr_t* property) {
  switch (property[0]) {
    case CHK_PROP_CHECKED:
      property[1] = (Data(control)->flags & CHECK_CHECKED) != 0 ? 1 : 0;
      return 1;
    case CTL_PROP_PREFERRED_SIZE: {
      const HostControlInfo* info = reinterpret_cast<const HostControlInfo*>(property[1]);
      // The mark is as high as a line of the record's font, so that it fits beside text in that
      // font. Without a record, font 0 is asked for.
      const int32_t L = Ctl_FontLineHeight(control, info != nullptr ? info->words[HCI_FONT] : 0);
      int32_t insets[4];
      Ctl_GetInsets(control, insets);
      // property[1] brought in the record, and the size goes out in words 2 and 3. With insets of
      // 3 on each side and a line height of 14, the control asks for 20 by 20.
      property[2] = insets[CTL_EDGE_LEFT] + insets[CTL_EDGE_RIGHT] + L;
      property[3] = insets[CTL_EDGE_TOP] + insets[CTL_EDGE_BOTTOM] + L;
      return 1;
    }
    default:
      return 0;
  }
}

// The callback that Chk_Paint gives to Ctl_ResolvePaintColors. A colour of 0 in the request means
// that the control has none of its own, and the class colour is used.
void Chk_ComputeColors(CtlHandle control, ControlPaintColors* colours, const PaintColorRequest* request) {
  const int32_t* style = Ctl_GetClassStyle(control);
  uint32_t text = request->ownColours[0] != 0 ? request->ownColours[0] : static_cast<uint32_t>(style[CTL_STYLE_TEXT_COLOUR]);
  uint32_t background =
      request->ownColours[1] != 0 ? request->ownColours[1] : static_cast<uint32_t>(style[CTL_STYLE_FILL_COLOUR]);
  // The shift comes after the choice between own and class colours, so a disabled control with its
  // own colours changes too.
  if (request->state == 1) {
    text = Ctl_ShiftColor(text, -64);
    background = Ctl_ShiftColor(background, -64);
  }
  colours->text = text;
  colours->background = background;
  for (int32_t i = 0; i < 4; i++) colours->border[i] = static_cast<uint32_t>(style[CTL_STYLE_BORDER_COLOURS + i]);
}

void Fill(CtlHandle view, intptr_t context, const Rect& r, uint32_t colour) { ViewHost_FillRect(view, context, &r, colour); }

// Takes by off every side, so the width and height shrink by twice as much: 11 wide with an inset
// of 1 gives 9. The result is not held at 0, so the caller must pass a rect that is large enough.
Rect Inset(Rect r, int32_t by) {
  r.x += by;
  r.y += by;
  r.width -= 2 * by;
  r.height -= 2 * by;
  return r;
}

void Chk_PaintCheckBox(CtlHandle control, intptr_t context, CtlHandle view) {
  Rect r;
  Ctl_GetContentRect(control, &r);
  // The thickness of the inset border: 1 pixel below a width of 16, and 2 from there on.
  const int32_t t = r.width < 16 ? 1 : 2;
  const bool checked = (Data(control)->flags & CHECK_CHECKED) != 0;
  Rect mark{};
  // From 6 pixels on there is room for a black outline around the inset border. Smaller boxes
  // leave the outline out.
  if (r.width > 5) {
    Rect inner = Inset(r, 1);
    Ctl_DrawUniformBorder(view, context, &r, &inner, 0xFF000000u, CTL_STYLE_SOLID);
    r = inner;
    const Rect s = Inset(r, t);
    Ctl_DrawUniformBorder(view, context, &r, &s, 0xFFAAAAAAu, CTL_STYLE_INSET);
    Fill(view, context, s, Ctl_GetFillColor(control));
    if (checked) {
      // The mark takes the middle third of the face. For a box 13 wide, the outline and a border
      // of 1 leave a face of 9; k is 6, so the mark starts 3 in and is 3 wide.
      const int32_t k = 2 * s.width / 3;
      mark = k < 1 ? Rect{s.x + 1, s.y + 1, 1, 1} : Rect{s.x + s.width / 3, s.y + s.height / 3, s.width - k, s.height - k};
    }
  } else {
    const Rect s = Inset(r, t);
    Ctl_DrawUniformBorder(view, context, &r, &s, 0xFFAAAAAAu, CTL_STYLE_INSET);
    Fill(view, context, s, Ctl_GetFillColor(control));
    if (checked) mark = s.width > 3 ? Inset(s, 1) : s;
  }
  // Drawn last, since the face fill would otherwise cover the mark.
  if (checked) Fill(view, context, mark, Ctl_GetTextColor(control));
}

void Chk_PaintRadio(CtlHandle control, intptr_t context, CtlHandle view) {
  Rect rect, content;
  Ctl_GetRect(control, &rect);
  Ctl_GetContentRect(control, &content);
  // The centre comes from the whole control rect, while the radius below comes from the content
  // square.
  const int32_t cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
  int32_t r = content.width / 2;
  if (r < 1) r = 1;
  const bool checked = (Data(control)->flags & CHECK_CHECKED) != 0;
  const uint32_t text = Ctl_GetTextColor(control), background = Ctl_GetFillColor(control);
  if (r >= 4) {
    // The ring is a black disc with a smaller background disc laid over it. As the second disc
    // sits one pixel right and down, more black shows at the upper left.
    Ctl_FillDisc(view, context, cx, cy, r, 1, 0xFF000000u);
    Ctl_FillDisc(view, context, cx + 1, cy + 1, r - 1, 1, background);
    // The dot grows with the disc: a radius of 6 gives 3 * 6 / 5 = 3, and a radius of 9 gives 2 *
    // 9 / 3 = 6.
    if (checked) Ctl_FillDisc(view, context, cx, cy, r > 6 ? 2 * r / 3 : 3 * r / 5, 1, text);
  } else {
    // With a content width below 8 the discs have fixed radii. The checked dot then has the same
    // radius as the face and covers it.
    Ctl_FillDisc(view, context, cx, cy, 3, 1, 0xFF000000u);
    Ctl_FillDisc(view, context, cx, cy, 2, 1, background);
    if (checked) Ctl_FillDisc(view, context, cx, cy, 2, 1, text);
  }
}

// The frame skin of the control's state without the checked bit: part 1 of a check box, 3 of a radio.
SkinImage* Chk_FindFrameSkin(CtlHandle control, int32_t state, int32_t size) {
  ControlRegistry* registry = Ctl_GetRegistry(control);
  return Ctl_FindSkin(registry, registry->classes[CTL_CLASS_CHECK_BOX], state & ~64, Data(control)->shape == 0 ? 1 : 3,
                      size);
}

void Chk_PaintSkinned(CtlHandle control, intptr_t context, CtlHandle view) {
  ControlRegistry* registry = Ctl_GetRegistry(control);
  const ControlClass* cls = registry->classes[CTL_CLASS_CHECK_BOX];
  Rect rect, content;
  Ctl_GetRect(control, &rect);
  Ctl_GetContentRect(control, &content);
  const int32_t state = Chk_GetState(control);
  const bool box = Data(control)->shape == 0;
  // The frame is painted over the whole control rect and the mark over the content, so the frame
  // has to go first. A control without a margin gets no frame.
  if (Ctl_HasMargin(control) != 0) {
    SkinImage* frame = Chk_FindFrameSkin(control, state, content.width);
    if (frame != nullptr) Skin_Paint(view, context, frame, &rect);
  }
  // Here the state keeps its checked bit, so the skin itself supplies the checked or unchecked
  // look: part 0 for a check box and part 2 for a radio button. A skin that is not found is left
  // out.
  SkinImage* mark = Ctl_FindSkin(registry, cls, state, box ? 0 : 2, content.width);
  if (mark != nullptr) Skin_Paint(view, context, mark, &content);
}

void Chk_Paint(CtlHandle control, intptr_t context, CtlHandle view) {
  Rect content;
  Ctl_GetContentRect(control, &content);
  if (content.width <= 0 || content.height <= 0) return;
  const uint32_t mode = Ctl_GetAppearance(control);
  // Looked up here because the colours are resolved from the frame skin, which has to happen
  // before any painting. Outside mode 2 there is no skin to take them from.
  SkinImage* frame = mode == 2 ? Chk_FindFrameSkin(control, Chk_GetState(control), content.width) : nullptr;
  // Colours take the registry's three states (0 normal, 1 disabled, 2 focused), not the pressed and
  // checked bits of the skin state: a checked or pressed box that is disabled still paints greyed.
  const int32_t colourState = Ctl_IsDisabled(control) != 0 ? 1 : Ctl_HasFocus(control) != 0 ? 2 : 0;
  Ctl_ResolvePaintColors(control, static_cast<int32_t>(mode), colourState, frame, Chk_ComputeColors);
  if (mode == 2)
    Chk_PaintSkinned(control, context, view);
  else if (Data(control)->shape == 0)
    Chk_PaintCheckBox(control, context, view);
  else
    Chk_PaintRadio(control, context, view);
}

void SetPressed(CtlHandle control, bool on) { Ctl_SetPressedBit(control, &Data(control)->flags, CHECK_PRESSED, on ? 1 : 0); }

int32_t Chk_OnPointerDown(CtlHandle control, ControlEvent* event) {
  Ctl_ForwardPointerDown(control, event);
  // Changes the pressed look and leaves the checked bit alone. It follows the forwarding, so the
  // control must still exist when that returns.
  SetPressed(control, true);
  return 1;
}
int32_t Chk_OnPointerUp(CtlHandle control, ControlEvent* event) {
  Ctl_ForwardPointerUp(control, event);
  SetPressed(control, false);
  return 1;
}
// Ends the pressed look when the pointer leaves during a press, as a release elsewhere may not
// reach this control.
int32_t Chk_OnPointerLeave(CtlHandle control, ControlEvent*) {
  SetPressed(control, false);
  return 1;
}

}  // namespace

int32_t Chk_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Ctl_ClearOps(&ops);
  // The defaults go in before the control's own handlers, which replace three of them below.
  Ctl_SetDefaultPointerOps(&ops);
  ops.create = Chk_Create;
  ops.destroy = Destroy;
  ops.paint = Chk_Paint;
  // Needed for the square content: Chk_SetSize is where the content rect is cut to a centred
  // square.
  ops.setSize = Chk_SetSize;
  ops.focusFlags = Ctl_FocusableUnlessDisabled;
  ops.applySettings = Chk_ApplySettings;
  ops.getSettings = Chk_GetSettings;
  ops.setProperty = Chk_SetProperty;
  ops.getProperty = Chk_GetProperty;
  ops.onEvent[CTL_EV_POINTER_DOWN] = Chk_OnPointerDown;
  ops.onEvent[CTL_EV_POINTER_UP] = Chk_OnPointerUp;
  ops.onEvent[CTL_EV_POINTER_LEAVE] = Chk_OnPointerLeave;
  ControlClass* cls = Ctl_RegisterNewClass(registry, sizeof(CheckData), 0, 1, &ops);
  if (cls == nullptr) return 0;
  cls->style[CTL_STYLE_TEXT_COLOUR] = static_cast<int32_t>(0xFF000000u);
  cls->style[CTL_STYLE_FILL_COLOUR] = static_cast<int32_t>(0xFFC6C3C6u);
  return 1;
}

int32_t Chk_GetState(CtlHandle control) {
  const CheckData* d = Data(control);
  // Pressed is tested before disabled here, the reverse of the push button's order. Chk_Paint
  // therefore works out its colour state separately.
  int32_t state = (d->flags & CHECK_PRESSED) != 0 ? 8 : Ctl_IsDisabled(control) != 0 ? 1 : Ctl_HasFocus(control) != 0 ? 2 : 0;
  // 64 lies clear of the values 0, 1, 2 and 8, so Chk_FindFrameSkin can mask it out again. Pressed
  // and checked gives 72, focused and checked 66.
  if ((d->flags & CHECK_CHECKED) != 0) state += 64;
  return state;
}

int32_t Chk_GetShape(CtlHandle control) { return Data(control)->shape; }
