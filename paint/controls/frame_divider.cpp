// The frame divider: its look and its drag over the parent view's frameset record.
#include "paint/controls/frame_divider.h"

#include "layout/frameset_boxes.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/forms/form_values.h"

namespace {

// Paints the bar between frames and turns a drag on it into new frame sizes in the parent view's
// frameset record. A press freezes the record, notes the starting point and makes the divider the
// root's current control, which is what tells the later events that a drag is on. Moves pass the
// distance from the press to Box_MoveFrameDivider and update the view's geometry; the release
// unfreezes the record and commits the sizes. Hiding the divider during a drag ends it without a
// commit. The index set through Div_SetIndex says which divider of the frameset is moved.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kLightEdge = 0xFFC0C0C0u, kDarkEdge = 0xFF808080u, kOuterEdge = 0xFF000000u;

FrameDividerData* Data(CtlHandle divider) { return static_cast<FrameDividerData*>(Ctl_GetData(divider)); }
bool Vertical(CtlHandle divider) { return (Data(divider)->flags & DIVIDER_VERTICAL) != 0; }
// The drag has no flag of its own: being the root's current control is the state, so pushing and
// popping that control starts and ends it.
bool Holding(CtlHandle divider) { return View_GetCurrentControl(Ctl_GetRoot(divider)) == divider; }

void SetFlag(CtlHandle divider, uint32_t flag, intptr_t on) {
  if (on != 0)
    Data(divider)->flags |= flag;
  else
    Data(divider)->flags &= ~flag;
}

// The parent view's length and content extent along the divider's axis.
void Lengths(CtlHandle view, bool vertical, int32_t* viewLength, int32_t* contentLength) {
  Rect r;
  Ctl_GetRect(view, &r);
  // Preset to -1 so that an extent left unreported can be told from a real 0. A view 800 wide
  // gives 800 and 800 without an extent, and 800 and 1200 with an extent of 1200.
  int32_t ew = -1, eh = -1;
  View_GetContentExtent(view, &ew, &eh);
  *viewLength = vertical ? r.width : r.height;
  const int32_t extent = vertical ? ew : eh;
  *contentLength = extent >= 0 ? extent : *viewLength;
}

}  // namespace

// The index stays -1 until Div_SetIndex gives the divider its place in the frameset.
int32_t Div_Create(CtlHandle divider) {
  *Data(divider) = FrameDividerData{.colour = kWhite, .flags = DIVIDER_3D, .dragX = 0, .dragY = 0, .index = -1};
  return 1;
}

void Div_PaintBody(CtlHandle divider, intptr_t context, CtlHandle view, const Rect* rect) {
  const FrameDividerData* d = Data(divider);
  const Rect r = *rect;
  ViewHost_FillRect(view, context, &r, d->colour);
  if ((d->flags & DIVIDER_3D) == 0) {
    ViewHost_FillRect(view, context, &r, kWhite);
    return;
  }
  const int32_t* style = Ctl_GetRegistry(divider)->classes[CTL_CLASS_DIVIDER]->style;
  // The style words are signed, so the cast brings back the colour bits that Div_RegisterClass
  // stored.
  const uint32_t light = static_cast<uint32_t>(style[DIVIDER_STYLE_LIGHT_EDGE]);
  const uint32_t dark = static_cast<uint32_t>(style[DIVIDER_STYLE_DARK_EDGE]);
  const uint32_t outer = static_cast<uint32_t>(style[DIVIDER_STYLE_OUTER_EDGE]);
  const bool vertical = (d->flags & DIVIDER_VERTICAL) != 0;
  const int32_t length = vertical ? r.width : r.height;
  // One-pixel lines across the divider at offset from its near edge.
  const auto line = [&](int32_t offset, uint32_t colour) {
    const Rect at = vertical ? Rect{r.x + offset, r.y, 1, r.height} : Rect{r.x, r.y + offset, r.width, 1};
    ViewHost_FillRect(view, context, &at, colour);
  };
  // The tests drop lines as the bar gets thinner. A thickness of 5 has light at 0, dark at 3 and
  // outer at 4; 3 has light at 0 and outer at 2; 2 has only outer at 1; 1 is plain fill.
  if (length > 2) line(0, light);
  if (length > 3) line(length - 2, dark);
  if (length > 1) line(length - 1, outer);
}

void Div_Paint(CtlHandle divider, intptr_t context, CtlHandle view) {
  Rect rect;
  Ctl_GetRect(divider, &rect);
  Div_PaintBody(divider, context, view, &rect);
}

void Div_SetState(CtlHandle divider, int32_t on) {
  Ctl_SetShown(divider, on);
  // Pops only when the divider is the current control, as otherwise another control's hold would
  // be taken away.
  if (on == 0 && Holding(divider)) {
    View_PopCurrentControl(Ctl_GetRoot(divider));
    // The drag ends without a release: the frameset must not stay frozen at the dragged sizes,
    // which are not committed.
    if (FramesetSpec* frameset = View_GetFramesetRecord(Ctl_GetParent(divider))) frameset->frozen = 0;
  }
}

int32_t Div_ApplySettings(CtlHandle divider, const HostControlInfo* info) {
  // The divider takes up no room until it is given a rectangle.
  const Rect empty{};
  Ctl_SetRect(divider, &empty);
  SetFlag(divider, DIVIDER_VERTICAL, info->words[HCI_VERTICAL]);
  return 1;
}

int32_t Div_SetProperty(CtlHandle divider, intptr_t* property) {
  switch (property[0]) {
    case DIV_PROP_COLOUR:
      Data(divider)->colour = static_cast<uint32_t>(property[1]);
      return 1;
    case DIV_PROP_FRAME_BORDER:
      SetFlag(divider, DIVIDER_3D, property[1]);
      return 1;
    case DIV_PROP_NO_RESIZE:
      // The flag makes Div_OnPointerDown ignore presses, and the control is disabled along with
      // it.
      SetFlag(divider, DIVIDER_FIXED, property[1]);
      Ctl_SetDisabled(divider, property[1] != 0 ? 1 : 0);
      return 1;
    default:
      return 0;
  }
}

int32_t Div_OnPointerDown(CtlHandle divider, ControlEvent* event) {
  // A second press during a drag is ignored, which keeps the first starting point.
  if ((Data(divider)->flags & DIVIDER_FIXED) != 0 || Holding(divider)) return 1;
  if (FramesetSpec* frameset = View_GetFramesetRecord(Ctl_GetParent(divider))) frameset->frozen = 1;
  Data(divider)->dragX = static_cast<int32_t>(event->args[0]);
  Data(divider)->dragY = static_cast<int32_t>(event->args[1]);
  View_PushCurrentControl(Ctl_GetRoot(divider), divider);
  return 1;
}

int32_t Div_OnPointerMove(CtlHandle divider, ControlEvent* event) {
  if (!Holding(divider)) return 1;
  CtlHandle view = Ctl_GetParent(divider);
  FramesetSpec* frameset = View_GetFramesetRecord(view);
  if (frameset == nullptr) return 1;
  const bool vertical = Vertical(divider);
  const FrameDividerData* d = Data(divider);
  // The distance is measured from the press and not from the last move, as dragX and dragY stay
  // fixed: a press at 300 with moves to 310 and 325 gives 10 and then 25. It must not be added up
  // by the receiver.
  const int64_t delta = vertical ? event->args[0] - d->dragX : event->args[1] - d->dragY;
  // A distance that does not fit 32 bits is dropped, so the cast below cannot change its value.
  if (delta < INT32_MIN || delta > INT32_MAX) return 1;
  int32_t viewLength = 0, contentLength = 0;
  Lengths(view, vertical, &viewLength, &contentLength);
  if (Box_MoveFrameDivider(frameset, d->index, static_cast<int32_t>(delta), viewLength, contentLength,
                           vertical ? 1 : 0) != 0) {
    // The view keeps its own size; it is passed again so that the content geometry is worked out
    // with the moved sizes, and only when the move reported a change.
    Rect r;
    Ctl_GetRect(view, &r);
    View_UpdateContentGeometry(view, r.width, r.height);
  }
  return 1;
}

int32_t Div_OnPointerUp(CtlHandle divider, ControlEvent* /*event*/) {
  if (!Holding(divider)) return 1;
  // Done before the frameset is looked up, so the hold ends even when the view no longer has a
  // record.
  View_PopCurrentControl(Ctl_GetRoot(divider));
  CtlHandle view = Ctl_GetParent(divider);
  FramesetSpec* frameset = View_GetFramesetRecord(view);
  if (frameset == nullptr) return 1;
  frameset->frozen = 0;
  const bool vertical = Vertical(divider);
  int32_t viewLength = 0, contentLength = 0;
  // Measured again at release, since the view or its content may have changed size since the last
  // move.
  Lengths(view, vertical, &viewLength, &contentLength);
  Box_CommitFrameSizes(frameset, viewLength, contentLength, vertical ? 1 : 0);
  return 1;
}

void Div_SetIndex(CtlHandle divider, int32_t index) { Data(divider)->index = index; }
int32_t Div_GetIndex(CtlHandle divider) { return Data(divider)->index; }

int32_t Div_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  // Starts from cleared operations rather than the defaults that the file selection control uses,
  // so only what is assigned here is set.
  Ctl_ClearOps(&ops);
  ops.create = Div_Create;
  ops.paint = Div_Paint;
  ops.setState = Div_SetState;
  ops.applySettings = Div_ApplySettings;
  ops.setProperty = Div_SetProperty;
  ops.onEvent[CTL_EV_POINTER_MOVE] = Div_OnPointerMove;
  ops.onEvent[CTL_EV_POINTER_DOWN] = Div_OnPointerDown;
  ops.onEvent[CTL_EV_POINTER_UP] = Div_OnPointerUp;
  ControlClass* cls = Ctl_RegisterNewClass(registry, sizeof(FrameDividerData), 7, 1, &ops);
  if (cls == nullptr) return 0;
  // The edge colours live in the class and are shared by its dividers, so they can be written only
  // once registration has returned it.
  cls->style[DIVIDER_STYLE_LIGHT_EDGE] = static_cast<int32_t>(kLightEdge);
  cls->style[DIVIDER_STYLE_DARK_EDGE] = static_cast<int32_t>(kDarkEdge);
  cls->style[DIVIDER_STYLE_OUTER_EDGE] = static_cast<int32_t>(kOuterEdge);
  return 1;
}
