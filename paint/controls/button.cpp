// The push button (class 7): a face with a 3D border, outset at rest and inset while held, and a
// label; presses, releases and clicks go on to the document through the default forwarding.
#include "paint/controls/button.h"

#include "foundation/text/str_handle.h"
#include "paint/controls/control_events.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/skin.h"

namespace {

// Class block words beyond the shared 0-21.
enum : int32_t {
  // Indexes into the class style block. Btn_RegisterClass writes the defaults of these five words
  // and Btn_ComputeColors reads them.
  W_SHADOW = 22, W_TEXT_DISABLED = 23, W_SHADOW_DISABLED = 24, W_TEXT_PRESSED = 25, W_TEXT_FOCUSED = 26,
};

// The state of one button, reached through Ctl_GetData. lineHeight and labelWidth are cached
// measurements, so a change of font, text flags or label must be followed by a new measurement, or
// the drawing and the natural size work with old numbers.
struct ButtonData {
  // The button's own copy, freed when another label replaces it and in Btn_Destroy. It can be
  // null, and the code that uses its text tests for that first.
  MemHandle label;
  intptr_t textFlags;
  // 0 stands for no font, and the label then counts as 0 wide.
  intptr_t font;
  uint32_t flags;
  int32_t lineHeight;
  int32_t labelWidth;
  // The kind word of the settings, kept so that Btn_GetSettings can hand it back unchanged.
  intptr_t value;
  int32_t alignment;
};

ButtonData* Data(CtlHandle button) { return static_cast<ButtonData*>(Ctl_GetData(button)); }

CtlHandle MeasureView(CtlHandle control) { return View_GetTopView(Ctl_GetRoot(control)); }

// The label's measured width with the button's font and text flags.
void MeasureLabel(CtlHandle button) {
  ButtonData* d = Data(button);
  if (d->label == nullptr || d->font == 0) {
    d->labelWidth = 0;
    return;
  }
  // The text pointer comes from locking the handle, so it is used just between the lock and the
  // unlock.
  const int32_t length = Str_HandleLength(d->label);
  const char* text = static_cast<const char*>(Mem_Lock(d->label));
  const int32_t width = Ctl_MeasureText(MeasureView(button), Data(button)->font, text, length,
                                        static_cast<int32_t>(Data(button)->textFlags));
  Mem_Unlock(d->label);
  Data(button)->labelWidth = width;
}

// The sum of the left and right (or top and bottom) margin, border width and padding.
int32_t BoxEdges(CtlHandle control, int32_t a, int32_t b) {
  // a and b are edge indexes. With the class defaults of margin 0, border 2 and padding 2, each
  // side takes 4, so left and right together give 8.
  int32_t insets[4];
  Ctl_GetInsets(control, insets);
  return insets[a] + insets[b];
}

void Invalidate(CtlHandle button) { Ctl_Invalidate(button); }

// ---- Operations ----

int32_t Btn_Create(CtlHandle button) {
  ButtonData* d = Data(button);
  // Until settings are applied, the text flags and the kind word read back as -1.
  d->textFlags = -1;
  d->value = -1;
  d->alignment = CTL_ALIGN_CENTER;
  const int32_t* style = Ctl_GetClassStyle(button);
  Ctl_SetBox(button, style + CTL_STYLE_MARGINS, style + CTL_STYLE_BORDER_WIDTHS, style + CTL_STYLE_PADDINGS);
  ControlRecord* r = static_cast<ControlRecord*>(button->block);
  // Ctl_SetBox takes margins, border widths and paddings but no border styles, so the four styles
  // are copied from the class block here.
  for (int32_t i = 0; i < 4; i++) r->borderStyles[i] = style[CTL_STYLE_BORDER_STYLES + i];
  return 1;
}

void Btn_Destroy(CtlHandle button) {
  ButtonData* d = Data(button);
  if (d->label != nullptr) Mem_FreeHandle(d->label);
  d->label = nullptr;
}

int32_t Btn_ApplySettings(CtlHandle button, const HostControlInfo* info) {
  Data(button)->value = info->words[HCI_KIND];
  // This has to come before Btn_SetFont below, which measures the label with these flags.
  Data(button)->textFlags = info->words[HCI_CHARSET];
  MemHandle given = reinterpret_cast<MemHandle>(info->words[HCI_VALUE]);
  if (given != nullptr) {
    // The copy is made before the old label is freed. If it fails, the old label stays and the
    // call returns 0 without reaching the font and the colours.
    MemHandle copy = Str_DupHandle(given);
    if (copy == nullptr) return 0;
    if (Data(button)->label != nullptr) Mem_FreeHandle(Data(button)->label);
    Data(button)->label = copy;
  } else {
    // A null value leaves a label that is already there in place. The 0 lasts when there is none,
    // because Btn_SetFont measures a held label again.
    Data(button)->labelWidth = 0;
  }
  // Called after the label and the text flags are in place, so that this one call brings both the
  // line height and the label width up to date.
  Btn_SetFont(button, info->words[HCI_FONT]);
  Ctl_SetFillColorOverride(button, static_cast<uint32_t>(info->words[HCI_FILL_COLOUR]));
  Ctl_SetTextColorOverride(button, static_cast<uint32_t>(info->words[HCI_TEXT_COLOUR]));
  return 1;
}

void Btn_GetSettings(CtlHandle button, HostControlInfo* info) {
  const ButtonData* d = Data(button);
  info->words[HCI_KIND] = d->value;
  // This is the button's own handle and not a copy. It stops being valid when the label is
  // replaced or the button destroyed, and the receiver must not free it.
  info->words[HCI_VALUE] = reinterpret_cast<intptr_t>(d->label);
  info->words[HCI_CHARSET] = d->textFlags;
  info->words[HCI_FONT] = d->font;
}


// property[0] selects the property and its arguments follow from property[1]. The result is 1 for
// a property handled here and 0 for an unknown one; for the label it is the result of
// Btn_SetLabel.
int32_t Btn_SetProperty(CtlHandle button, intptr_t* property) {
  ButtonData* d = Data(button);
  switch (property[0]) {
    case BTN_PROP_LABEL:
      return Btn_SetLabel(button, reinterpret_cast<MemHandle>(property[1]));
    case BTN_PROP_FOCUS:
      Ctl_Focus(button);
      Invalidate(button);
      return 1;
    case BTN_PROP_COLOURS:
      Ctl_SetTextColorOverride(button, static_cast<uint32_t>(property[1]));
      Ctl_SetFillColorOverride(button, static_cast<uint32_t>(property[2]));
      Invalidate(button);
      return 1;
    case BTN_PROP_FONT:
      Btn_SetFont(button, property[1]);
      return 1;
    case CTL_PROP_SIZE:
      Ctl_SetSize(button, static_cast<int32_t>(property[1]), static_cast<int32_t>(property[2]));
      Invalidate(button);
      return 1;
    case BTN_PROP_ALIGNMENT:
      // An unchanged alignment costs no repaint.
      if (d->alignment != static_cast<int32_t>(property[1])) {
        d->alignment = static_cast<int32_t>(property[1]);
        Invalidate(button);
      }
      return 1;
    default:
      return 0;
  }
}

// The box edges with the label's width and the line height, in the record's font and text flags.
void PreferredSize(CtlHandle button, const HostControlInfo* info, MemHandle label, int32_t* width, int32_t* height) {
  int32_t labelWidth = 0;
  // Without a record the font is 0, so the text is not measured and the width is that of the box
  // edges alone. A font other than 0 therefore also proves that info is not null, which the
  // measuring below relies on.
  const intptr_t font = info != nullptr ? info->words[HCI_FONT] : 0;
  if (label != nullptr && font != 0) {
    const int32_t length = Str_HandleLength(label);
    const char* text = static_cast<const char*>(Mem_Lock(label));
    labelWidth = Ctl_MeasureText(MeasureView(button), font, text, length, static_cast<int32_t>(info->words[HCI_CHARSET]));
    Mem_Unlock(label);
  }
  *width = BoxEdges(button, CTL_EDGE_LEFT, CTL_EDGE_RIGHT) + labelWidth;
  *height = BoxEdges(button, CTL_EDGE_TOP, CTL_EDGE_BOTTOM) + Ctl_FontLineHeight(button, font);
}

// Answers the preferred size and nothing else. property[1] brings in a pointer to a settings
// record, which may be null; the width goes out in property[2] and the height in property[3].
int32_t Btn_GetProperty(CtlHandle button, intptr_t* property) {
  if (property[0] != CTL_PROP_PREFERRED_SIZE) return 0;
  const HostControlInfo* info = reinterpret_cast<const HostControlInfo*>(property[1]);
  int32_t width = 0, height = 0;
  PreferredSize(button, info, info != nullptr ? reinterpret_cast<MemHandle>(info->words[HCI_VALUE]) : nullptr, &width,
                &height);
  property[2] = width;
  property[3] = height;
  return 1;
}

// The order of the tests sets the priority: disabled (1) hides pressed (8), and pressed hides
// focused (2). Btn_Paint uses the number both to find the skin and to choose the colours.
int32_t State(CtlHandle button) {
  if (Ctl_IsDisabled(button) != 0) return 1;
  if ((Data(button)->flags & BUTTON_PRESSED) != 0) return 8;
  return Ctl_HasFocus(button) != 0 ? 2 : 0;
}

// Passed by Btn_Paint to Ctl_ResolvePaintColors as the callback that fills in the colours. A
// colour of 0 in the request means that the button has none of its own.
void Btn_ComputeColors(CtlHandle button, ControlPaintColors* colours, const PaintColorRequest* request) {
  const int32_t* style = Ctl_GetClassStyle(button);
  const uint32_t ownText = request->ownColours[0], ownBackground = request->ownColours[1];
  const uint32_t base = ownText != 0 ? ownText : static_cast<uint32_t>(style[CTL_STYLE_TEXT_COLOUR]);
  const int32_t state = request->state;
  // With a background of its own, the button derives the disabled, focused and pressed text from
  // that background, since the class's colours for those states are chosen for the class fill. In
  // both branches the button's own text colour shows in the normal state alone.
  if (ownBackground != 0) {
    colours->background = ownBackground;
    colours->text = state == 1 ? Ctl_DarkenColor(ownBackground)
                    : state == 2 || state == 8 ? Ctl_SelectionTextColor(ownBackground)
                                               : base;
  } else {
    colours->background = static_cast<uint32_t>(style[CTL_STYLE_FILL_COLOUR]);
    colours->text = state == 1   ? static_cast<uint32_t>(style[W_TEXT_DISABLED])
                    : state == 2 ? static_cast<uint32_t>(style[W_TEXT_FOCUSED])
                    : state == 8 ? static_cast<uint32_t>(style[W_TEXT_PRESSED])
                                 : base;
  }
  for (int32_t i = 0; i < 4; i++) colours->border[i] = static_cast<uint32_t>(style[CTL_STYLE_BORDER_COLOURS + i]);
  // The label shadow goes in the first row word.
  colours->rows[0][0] = static_cast<uint32_t>(style[state == 1 ? W_SHADOW_DISABLED : W_SHADOW]);
}

// The control rect less the margins.
Rect MarginBox(CtlHandle control) {
  Rect box;
  Ctl_GetBorderBox(control, &box);
  return box;
}

void Btn_DrawLabel(CtlHandle button, intptr_t context, CtlHandle view) {
  ButtonData* d = Data(button);
  if (d->label == nullptr) return;
  Rect content;
  Ctl_GetContentRect(button, &content);
  // While the button is held, the label moves one pixel right and down, along with the inset
  // border.
  const int32_t p = (d->flags & BUTTON_PRESSED) != 0 ? 1 : 0;
  const int32_t x = content.x + p;
  // Centres the line in the content height: a line of 14 in a content of 20 starts 3 down. A line
  // as high as the content or higher starts at the top, and the clip cuts off what runs over.
  const int32_t y = d->lineHeight < content.height ? content.y + p + (content.height - d->lineHeight) / 2 : content.y + p;
  Rect saved, clip;
  ViewHost_GetClipRect(view, context, &saved);
  // Leaving here is possible without restoring anything, because the view's clip has not been
  // changed yet.
  if (Gfx_RectIntersect(&content, &saved, &clip) == 0) return;
  ViewHost_SetClipRect(view, context, &clip);
  const int32_t length = Str_HandleLength(d->label);
  MemHandle label = d->label;
  const char* text = static_cast<const char*>(Mem_Lock(label));
  const intptr_t font = d->font, flags = d->textFlags;
  const int32_t alignment = d->alignment;
  // Extra words for Ctl_DrawAlignedText: the colour, the text flags, the label width and the line
  // height. The colour in word 0 is filled in before each of the draws below.
  intptr_t further[4] = {0, flags, d->labelWidth, d->lineHeight};
  if (Ctl_IsDisabled(button) != 0) {
    // A disabled label is drawn twice, first a shadow one pixel right and down and then the text
    // over it. The shadow colour is the one Btn_ComputeColors put in the first row word, so the
    // colours must be resolved before this runs.
    further[0] = static_cast<intptr_t>(Ctl_GetPaintColors(button)->rows[0][0]);
    Ctl_DrawAlignedText(button, alignment, context, view, font, text, length, static_cast<int32_t>(flags), x + 1, y + 1,
                        further);
  }
  further[0] = static_cast<intptr_t>(Ctl_GetTextColor(button));
  Ctl_DrawAlignedText(button, alignment, context, view, font, text, length, static_cast<int32_t>(flags), x, y, further);
  Mem_Unlock(label);
  // Puts back the clip that the view had on entry, so that later drawing is not confined to this
  // label.
  ViewHost_SetClipRect(view, context, &saved);
}

void Btn_PaintClassic(CtlHandle button, intptr_t context, CtlHandle view) {
  const Rect box = MarginBox(button);
  ViewHost_FillRect(view, context, &box, Ctl_GetFillColor(button));
  // Two borders of the default width 2 take 4 pixels, so 5 is the smallest side that still leaves
  // a face between them. A smaller box gets the fill without a border.
  if (box.width >= 5 && box.height >= 5) {
    const ControlRecord* r = static_cast<const ControlRecord*>(button->block);
    Rect inner = box;
    Ctl_InsetRect(&inner, r->borderWidths);
    uint32_t colours[4];
    Ctl_GetBorderColors(button, colours);
    const int32_t style = (Data(button)->flags & BUTTON_PRESSED) != 0 ? CTL_STYLE_INSET : CTL_STYLE_OUTSET;
    const int32_t styles[4] = {style, style, style, style};
    ViewHost_DrawBorder(view, context, &box, &inner, colours, styles);
  }
  Btn_DrawLabel(button, context, view);
}

// The face skin of the state (part 0), sized by the height of the box less the margins.
SkinImage* Btn_FindSkin(CtlHandle button, int32_t state) {
  ControlRegistry* registry = Ctl_GetRegistry(button);
  return Ctl_FindSkin(registry, registry->classes[CTL_CLASS_BUTTON], state, 0, MarginBox(button).height);
}

void Btn_Paint(CtlHandle button, intptr_t context, CtlHandle view) {
  const uint32_t mode = Ctl_GetAppearance(button);
  const int32_t state = State(button);
  SkinImage* skin = Btn_FindSkin(button, state);
  // This must come before the drawing, which reads the resolved colours back through
  // Ctl_GetFillColor, Ctl_GetTextColor and Ctl_GetPaintColors.
  Ctl_ResolvePaintColors(button, static_cast<int32_t>(mode), state, skin, Btn_ComputeColors);
  if (mode == 2) {
    const Rect box = MarginBox(button);
    // When no skin is found for the state, mode 2 draws the label alone.
    if (skin != nullptr) Skin_Paint(view, context, skin, &box);
    Btn_DrawLabel(button, context, view);
  } else {
    Btn_PaintClassic(button, context, view);
  }
}

void SetPressed(CtlHandle button, bool on) { Ctl_SetPressedBit(button, &Data(button)->flags, BUTTON_PRESSED, on ? 1 : 0); }

int32_t Btn_OnPointerDown(CtlHandle button, ControlEvent* event) {
  Ctl_ForwardPointerDown(button, event);
  // Done after the forwarding, so the document's handling of the press runs before the pressed bit
  // is set. The button must still exist when the forwarding returns.
  SetPressed(button, true);
  return 1;
}
int32_t Btn_OnPointerUp(CtlHandle button, ControlEvent* event) {
  Ctl_ForwardPointerUp(button, event);
  SetPressed(button, false);
  return 1;
}
// Clears the pressed look when the pointer leaves while the button is held, so that the face does
// not stay inset if the release happens elsewhere.
int32_t Btn_OnPointerLeave(CtlHandle button, ControlEvent*) {
  SetPressed(button, false);
  return 1;
}

}  // namespace

int32_t Btn_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Ctl_ClearOps(&ops);
  // Fills in the default pointer handlers first; the three onEvent lines below then replace those
  // for down, up and leave. In the other order the defaults would overwrite them.
  Ctl_SetDefaultPointerOps(&ops);
  ops.create = Btn_Create;
  ops.destroy = Btn_Destroy;
  ops.paint = Btn_Paint;
  ops.focusFlags = Ctl_FocusableUnlessDisabled;
  ops.applySettings = Btn_ApplySettings;
  ops.getSettings = Btn_GetSettings;
  ops.setProperty = Btn_SetProperty;
  ops.getProperty = Btn_GetProperty;
  ops.onEvent[CTL_EV_POINTER_DOWN] = Btn_OnPointerDown;
  ops.onEvent[CTL_EV_POINTER_UP] = Btn_OnPointerUp;
  ops.onEvent[CTL_EV_POINTER_LEAVE] = Btn_OnPointerLeave;
  ControlClass* cls = Ctl_RegisterNewClass(registry, sizeof(ButtonData), 2, 1, &ops);
  if (cls == nullptr) return 0;
  int32_t* s = cls->style;
  s[CTL_STYLE_TEXT_COLOUR] = static_cast<int32_t>(0xFF000000u);
  s[CTL_STYLE_FILL_COLOUR] = static_cast<int32_t>(0xFFC6C3C6u);
  // Each of these style groups holds four words, one per edge.
  for (int32_t i = 0; i < 4; i++) {
    s[CTL_STYLE_MARGINS + i] = 0;
    s[CTL_STYLE_BORDER_WIDTHS + i] = 2;
    s[CTL_STYLE_PADDINGS + i] = 2;
    s[CTL_STYLE_BORDER_STYLES + i] = CTL_STYLE_OUTSET;
    s[CTL_STYLE_BORDER_COLOURS + i] = static_cast<int32_t>(0xFFAAAAAAu);
  }
  // Both shadows start in the same grey as the default fill, so they do not stand out on an
  // unchanged classic face.
  s[W_SHADOW] = static_cast<int32_t>(0xFFC6C3C6u);
  s[W_TEXT_DISABLED] = static_cast<int32_t>(0xFFA0A0A0u);
  s[W_SHADOW_DISABLED] = static_cast<int32_t>(0xFFC6C3C6u);
  s[W_TEXT_PRESSED] = static_cast<int32_t>(0xFFFFFFFFu);
  s[W_TEXT_FOCUSED] = static_cast<int32_t>(0xFFFFFFFFu);
  return 1;
}

void Btn_SetFont(CtlHandle button, intptr_t font) {
  Data(button)->font = font;
  Data(button)->lineHeight = Ctl_FontLineHeight(button, font);
  if (Data(button)->label != nullptr) MeasureLabel(button);
}

int32_t Btn_SetLabel(CtlHandle button, MemHandle text) {
  // The new text is copied before the old label is freed. A failed copy thus leaves the button as
  // it was, and the handle from Btn_GetLabel can itself be passed in.
  MemHandle copy = text != nullptr ? Str_DupHandle(text) : Str_NewHandle("", 0, 0);
  if (copy == nullptr) return 0;
  if (Data(button)->label != nullptr) Mem_FreeHandle(Data(button)->label);
  Data(button)->label = copy;
  MeasureLabel(button);
  Invalidate(button);
  return 1;
}

// Gives the button's own handle, which the next successful Btn_SetLabel frees. A caller that needs
// the text for longer must copy it.
MemHandle Btn_GetLabel(CtlHandle button) { return Data(button)->label; }

// Works from the cached measurements and measures nothing. With edges of 4 on each side, a label
// 40 wide and a line height of 14 it gives 48 by 22.
void Btn_GetNaturalSize(CtlHandle button, int32_t* width, int32_t* height) {
  *width = BoxEdges(button, CTL_EDGE_LEFT, CTL_EDGE_RIGHT) + Data(button)->labelWidth;
  *height = BoxEdges(button, CTL_EDGE_TOP, CTL_EDGE_BOTTOM) + Data(button)->lineHeight;
}

void Btn_MeasureSettings(CtlHandle button, const HostControlInfo* info, int32_t* width, int32_t* height) {
  PreferredSize(button, info, Data(button)->label, width, height);
}

int32_t Btn_IsPressed(CtlHandle button) { return (Data(button)->flags & BUTTON_PRESSED) != 0 ? 1 : 0; }
