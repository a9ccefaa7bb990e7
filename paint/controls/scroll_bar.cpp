// The scroll bar (class 5): arrows, track, proportional thumb and corner box, classic and skinned
// looks; presses and drags become position requests to the owner's callback, and the owner sets
// the range back through property 7. The bar never moves itself.
#include "paint/controls/scroll_bar.h"

#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/skin.h"

namespace {

// Class block words.
constexpr int32_t kThicknessWord = 25, kMinThumbWord = 26, kColourWords = 28, kColourCount = 11;
// Colour slots (class block word 28 + slot).
enum : int32_t {
  C_CORNER = 1, C_FACE = 2, C_INNER_DARK = 3, C_OUTER_DARK = 4, C_INNER_LIGHT = 5, C_OUTER_LIGHT = 6,
  C_ARROW = 7, C_TRACK = 8, C_SKIN_CORNER = 9,
};
// Indexed by colour slot, so the order must match the enum: entry 7 is the arrow colour.
// ScrollBar_RegisterClass writes the table into the class style, and ScrollBar_Create copies it
// from there into each bar.
constexpr uint32_t kDefaults[kColourCount] = {0,          0xFFECE9D8, 0xFFECE9D8, 0xFFACA899, 0xFF716F64, 0xFFFFFFFF,
                                              0xFFECE9D8, 0xFF000000, 0xFFB4B4B0, 0xFFECE9D8, 0};

// State of one bar. position, page, total and step share the owner's unit; thickness, minThumb and
// grabOffset are pixels.
struct ScrollBarData {
  int32_t thickness;
  int32_t position;
  int32_t page;
  int32_t total;
  int32_t step;
  int32_t minThumb;
  uint32_t flags;
  // Where the press landed along the track, counted from the track's start and not from the
  // thumb's edge.
  int32_t grabOffset;
  // Position at the press. Each move is computed from it, so rounding does not add up during a
  // drag.
  int32_t grabPosition;
  intptr_t context;
  ScrollBarCallback callback;
  uint32_t colours[kColourCount];
  // 0 follows the control's appearance; otherwise 2 means skinned and any other value classic.
  uint32_t paintMode;
};

ScrollBarData* Data(CtlHandle bar) { return static_cast<ScrollBarData*>(Ctl_GetData(bar)); }

bool Vertical(CtlHandle bar) { return (Data(bar)->flags & SCROLLBAR_VERTICAL) != 0; }

// The bar's request: the callback's answer, 1 without one.
int32_t Request(CtlHandle bar, int64_t position, int32_t delta) {
  const ScrollBarData* d = Data(bar);
  if (d->callback == nullptr) return 1;
  // Callers add in 64 bits. A sum outside the int32_t range is pinned to the nearest end instead
  // of wrapping, so INT32_MAX + 5 is requested as INT32_MAX.
  const int32_t clamped = position > INT32_MAX ? INT32_MAX : position < INT32_MIN ? INT32_MIN : static_cast<int32_t>(position);
  return d->callback(bar, d->context, clamped, delta);
}

int32_t Along(const Rect& r, bool vertical) { return vertical ? r.height : r.width; }

// Also runs when no drag is active, because both hiding the bar and releasing the pointer call it
// without checking.
void EndDrag(CtlHandle bar) {
  Data(bar)->flags &= ~SCROLLBAR_DRAGGING;
  ControlRoot* root = Ctl_GetRoot(bar);
  // Pops only while this bar is the current control; otherwise the pop would remove an entry that
  // belongs to another control.
  if (root != nullptr && View_GetCurrentControl(root) == bar) View_PopCurrentControl(root);
}

// ---- Operations ----

int32_t ScrollBar_Create(CtlHandle bar) {
  // Thickness, minimum thumb and colours are copied, so a later change to the class style does not
  // reach bars that already exist.
  const int32_t* style = Ctl_GetClassStyle(bar);
  ScrollBarData* d = Data(bar);
  d->thickness = style[kThicknessWord];
  d->total = 1;
  d->step = 1;
  d->minThumb = style[kMinThumbWord];
  d->flags = SCROLLBAR_ARROWS;
  for (int32_t i = 0; i < kColourCount; i++) d->colours[i] = static_cast<uint32_t>(style[kColourWords + i]);
  return 1;
}

void Destroy(CtlHandle) {}

void ScrollBar_SetVisible(CtlHandle bar, int32_t on) {
  Ctl_SetShown(bar, on);
  // Hiding a bar in the middle of a drag must end the drag, or the flag would survive and later
  // moves would still send requests.
  if (on == 0) EndDrag(bar);
}

int32_t ScrollBar_ApplySettings(CtlHandle bar, const HostControlInfo* info) {
  ScrollBarData* d = Data(bar);
  if (info->words[HCI_VERTICAL] != 0)
    d->flags |= SCROLLBAR_VERTICAL;
  else
    d->flags &= ~SCROLLBAR_VERTICAL;
  // The bar starts as a square of its thickness at 0, 0, whichever direction was chosen.
  const Rect rect{0, 0, d->thickness, d->thickness};
  Ctl_SetRect(bar, &rect);
  return 1;
}

int32_t ScrollBar_SetProperty(CtlHandle bar, intptr_t* property) {
  ScrollBarData* d = Data(bar);
  switch (property[0]) {
    case SCROLLBAR_PROP_RANGE:
      // The range is stored as given, without checks or a callback. ScrollBar_GetThumb rejects
      // combinations that do not fit together, such as a total below position + page.
      d->position = static_cast<int32_t>(property[1]);
      d->page = static_cast<int32_t>(property[2]);
      d->total = static_cast<int32_t>(property[3]);
      return 1;
    case CTL_PROP_DISABLED: {
      const int32_t on = property[1] != 0 ? 1 : 0;
      // Skips the call when the state already matches, so setting the same value twice has no
      // further effect.
      if (Ctl_IsDisabled(bar) != on) Ctl_SetDisabled(bar, on);
      return 1;
    }
    case SCROLLBAR_PROP_COLOURS: {
      // The order in which property[1] to property[7] carry the colours, which differs from the
      // slot order. The track and skinned corner colours are not among them.
      const int32_t slots[7] = {C_OUTER_LIGHT, C_ARROW, C_CORNER, C_OUTER_DARK, C_FACE, C_INNER_LIGHT, C_INNER_DARK};
      for (int32_t i = 0; i < 7; i++) d->colours[slots[i]] = static_cast<uint32_t>(property[1 + i]);
      return 1;
    }
    default:
      return 0;
  }
}

int32_t ScrollBar_GetProperty(CtlHandle bar, intptr_t* property) {
  if (property[0] != SCROLLBAR_PROP_RANGE) return 0;
  const ScrollBarData* d = Data(bar);
  property[1] = d->position;
  property[2] = d->page;
  property[3] = d->total;
  return 1;
}

// Tests the arrows first, then the track. An arrow requests one step, the track beside the thumb
// requests one page, and the thumb itself starts a drag. Requests return the callback's answer; a
// press that hits none of these, or a track without a thumb, returns 0.
int32_t ScrollBar_OnPointerDown(CtlHandle bar, ControlEvent* event) {
  const bool vertical = Vertical(bar);
  const int32_t lx = static_cast<int32_t>(event->args[0]), ly = static_cast<int32_t>(event->args[1]);
  Rect rect;
  Ctl_GetRect(bar, &rect);
  // The event is relative to the bar while the layout uses the coordinates of the bar's rectangle,
  // so the origin is added before the hit tests.
  const int32_t px = lx + rect.x, py = ly + rect.y;
  ScrollBarLayout layout;
  ScrollBar_Layout(bar, &layout);
  ScrollBarData* d = Data(bar);
  if (Gfx_RectContainsPoint(&layout.first, px, py) != 0)
    return Request(bar, static_cast<int64_t>(d->position) - d->step, 0);
  if (Gfx_RectContainsPoint(&layout.second, px, py) != 0)
    return Request(bar, static_cast<int64_t>(d->position) + d->step, 0);
  if (Gfx_RectContainsPoint(&layout.track, px, py) == 0) return 0;
  int32_t offset = 0, length = 0;
  if (ScrollBar_GetThumb(bar, Along(layout.track, vertical), &offset, &length) == 0) return 0;
  // Measured from the track's own start: a mirrored horizontal bar with a corner box has its track
  // moved right by the thickness, which the first arrow's length alone does not account for.
  const int32_t along = vertical ? py - layout.track.y : px - layout.track.x;
  // With offset 30 and length 40, a press at 29 pages back, 30 to 69 grabs the thumb, and 70 pages
  // forward.
  if (along < offset) return Request(bar, static_cast<int64_t>(d->position) - d->page, 0);
  if (along >= offset + length) return Request(bar, static_cast<int64_t>(d->position) + d->page, 0);
  d->flags |= SCROLLBAR_DRAGGING;
  d->grabOffset = along;
  d->grabPosition = d->position;
  ControlRoot* root = Ctl_GetRoot(bar);
  // EndDrag undoes this push, so a drag that is started must finish through it.
  if (root != nullptr) View_PushCurrentControl(root, bar);
  return 1;
}

// Turns the distance from the press into a position request. The thumb does not follow by itself:
// it is redrawn elsewhere only if the owner answers by setting a new range.
int32_t ScrollBar_OnPointerMove(CtlHandle bar, ControlEvent* event) {
  const ScrollBarData* d = Data(bar);
  if ((d->flags & SCROLLBAR_DRAGGING) == 0) return 0;
  const bool vertical = Vertical(bar);
  ScrollBarLayout layout;
  ScrollBar_Layout(bar, &layout);
  const int32_t L = Along(layout.track, vertical);
  int32_t offset = 0, length = 0;
  // Guards the division by L below. The move still counts as handled, and the drag stays active in
  // case the thumb comes back.
  if (L <= 0 || ScrollBar_GetThumb(bar, L, &offset, &length) == 0) return 1;
  Rect rect;
  Ctl_GetRect(bar, &rect);
  const int64_t coordinate = vertical ? event->args[1] + rect.y - layout.track.y : event->args[0] + rect.x - layout.track.x;
  const int64_t moved = coordinate - d->grabOffset;
  // 64-bit: total * 1000 passes 2^31 for documents of a few million pixels.
  const int64_t units64 = static_cast<int64_t>(d->total) * 1000 / L * moved / 1000;
  // The scale is found first, in thousandths of a unit per track pixel. With total 1000 and a
  // track of 200 it is 5000, so moving 10 pixels gives 50 units.
  const int32_t units = units64 > INT32_MAX ? INT32_MAX : units64 < INT32_MIN ? INT32_MIN : static_cast<int32_t>(units64);
  // The second argument is the whole distance since the press, not since the last move; arrow and
  // page requests pass 0 there.
  return Request(bar, static_cast<int64_t>(d->grabPosition) + units, units);
}

int32_t ScrollBar_OnPointerUp(CtlHandle bar, ControlEvent*) {
  EndDrag(bar);
  return 1;
}

int32_t OnClick(CtlHandle, ControlEvent*) { return 1; }

// ---- Painting ----

void Fill(CtlHandle view, intptr_t context, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  const Rect r{x, y, w, h};
  ViewHost_FillRect(view, context, &r, colour);
}

// lightenWhenDisabled shifts the colour by 128 on a disabled bar. The classic corner box passes
// false and so looks the same in both states.
uint32_t Colour(CtlHandle bar, int32_t slot, bool lightenWhenDisabled) {
  const uint32_t c = Data(bar)->colours[slot];
  return lightenWhenDisabled && Ctl_IsDisabled(bar) != 0 ? Ctl_ShiftColor(c, 128) : c;
}

// Draws a triangle from n one-pixel lines, line i being 1 + 2 * i long. With thickness 17, n is 7
// and the lines grow from 1 to 13 pixels.
void Arrow(CtlHandle bar, CtlHandle view, intptr_t context, const Rect& r, bool vertical, bool first) {
  const int32_t t = Data(bar)->thickness;
  // On a short bar the buttons shrink; one no longer than half the thickness gets no arrow.
  if (Along(r, vertical) <= t / 2) return;
  const int32_t n = (t - 3) / 2;
  const uint32_t colour = Colour(bar, C_ARROW, true);
  for (int32_t i = 0; i < n; i++) {
    if (vertical) {
      const int32_t cx = r.x + r.width / 2;
      // The first arrow has its tip at the low end and widens forward; the second starts at the
      // high end and widens backward. For n = 7 the tip lies 3 pixels from the middle.
      const int32_t y = first ? r.y + r.height / 2 - n / 2 + i : r.y + r.height / 2 + n / 2 - i;
      Fill(view, context, cx - i, y, 1 + 2 * i, 1, colour);
    } else {
      const int32_t cy = r.y + r.height / 2;
      const int32_t x = first ? r.x + r.width / 2 - n / 2 + i : r.x + r.width / 2 + n / 2 - i;
      Fill(view, context, x, cy - i, 1, 1 + 2 * i, colour);
    }
  }
}

void ScrollBar_PaintClassic(CtlHandle bar, intptr_t context, CtlHandle view) {
  const ScrollBarData* d = Data(bar);
  if (d->thickness < 1) return;
  const bool vertical = Vertical(bar);
  ScrollBarLayout layout;
  ScrollBar_Layout(bar, &layout);
  // Only a vertical bar paints the corner box. A horizontal bar just gives up the space, and its
  // layout leaves the corner empty.
  if (vertical && (d->flags & SCROLLBAR_CORNER) != 0 && !Gfx_RectIsEmpty(&layout.corner))
    ViewHost_FillRect(view, context, &layout.corner, Colour(bar, C_CORNER, false));
  if ((d->flags & SCROLLBAR_ARROWS) != 0) {
    if (Along(layout.first, vertical) > 0) {
      ScrollBar_DrawBevel(bar, context, view, &layout.first);
      Arrow(bar, view, context, layout.first, vertical, true);
    }
    if (Along(layout.second, vertical) > 0) {
      ScrollBar_DrawBevel(bar, context, view, &layout.second);
      Arrow(bar, view, context, layout.second, vertical, false);
    }
  }
  const Rect& track = layout.track;
  const uint32_t trackColour = Colour(bar, C_TRACK, true);
  int32_t offset = 0, length = 0;
  // Without a thumb the track is filled in one piece; otherwise only the parts beside the thumb
  // are filled, so no pixel of the thumb is painted twice.
  if (ScrollBar_GetThumb(bar, Along(track, vertical), &offset, &length) == 0) {
    ViewHost_FillRect(view, context, &track, trackColour);
    return;
  }
  const int32_t t = d->thickness;
  const Rect thumb = vertical ? Rect{track.x, track.y + offset, t, length} : Rect{track.x + offset, track.y, length, t};
  ScrollBar_DrawBevel(bar, context, view, &thumb);
  if (vertical) {
    Fill(view, context, track.x, track.y, track.width, offset, trackColour);
    // The rest of the track after the thumb: with a track of 200, offset 50 and length 40, this is
    // 110 pixels.
    Fill(view, context, track.x, thumb.y + length, track.width, track.y + track.height - thumb.y - length, trackColour);
  } else {
    Fill(view, context, track.x, track.y, offset, track.height, trackColour);
    Fill(view, context, thumb.x + length, track.y, track.x + track.width - thumb.x - length, track.height, trackColour);
  }
}

// A track piece or the thumb of a caching skin from its three composed strips; false when a strip
// cannot be built.
bool ScrollBar_PaintSkinStrip(CtlHandle view, intptr_t context, SkinImage* skin, const Rect& piece, bool vertical) {
  if (skin->insets == nullptr || Gfx_RectIsEmpty(&piece)) return false;
  const SkinInsets& n = *skin->insets;
  constexpr int32_t kMiddle = 48;
  // Lengths of the fixed ends along the bar, taken from the skin's insets. Everything between them
  // is covered by repeating a 48 pixel strip.
  const int32_t head = vertical ? n.y0 : n.x0;
  const int32_t tail = vertical ? skin->height - n.y1 : skin->width - n.x1;
  const int32_t w = piece.width, h = piece.height;
  // Ordered head, middle, tail, as are sizes and strips; the three arrays must stay in step.
  const int32_t variants[3] = {vertical ? 2 : 4, vertical ? 1 : 0, vertical ? 3 : 5};
  const int32_t sizes[3][2] = {{vertical ? w : head, vertical ? head : h},
                               {vertical ? w : kMiddle, vertical ? kMiddle : h},
                               {vertical ? w : tail, vertical ? tail : h}};
  Bitmap* strips[3];
  for (int32_t i = 0; i < 3; i++) {
    // A skin without an end cap on this side has no strip there. Null then means nothing to draw,
    // not a failure.
    if (sizes[i][0] <= 0 || sizes[i][1] <= 0) {
      strips[i] = nullptr;
      continue;
    }
    // Looks in the cache first and composes only on a miss, then looks again to get the stored
    // strip. All strips are fetched before anything is drawn, so returning false leaves the view
    // untouched and the caller can paint the whole piece another way.
    strips[i] = Skin_FindStrip(skin, variants[i], sizes[i][0], sizes[i][1]);
    if (strips[i] == nullptr && Skin_ComposeStrip(skin, variants[i], sizes[i][0], sizes[i][1]) != 0)
      strips[i] = Skin_FindStrip(skin, variants[i], sizes[i][0], sizes[i][1]);
    if (strips[i] == nullptr) return false;
  }
  const int32_t length = vertical ? h : w;
  const int32_t middle = length - head - tail;
  Rect r;
  if (strips[0] != nullptr) {
    r = vertical ? Rect{piece.x, piece.y, w, head} : Rect{piece.x, piece.y, head, h};
    // Cuts the head off at the end of a piece that is shorter than the cap.
    if (Gfx_RectIntersect(&r, &piece, &r) != 0) ViewHost_DrawImage(view, context, strips[0], &r, 0, 0);
  }
  // A piece shorter than both caps together has no middle; the tail is then drawn over part of the
  // head.
  if (middle > 0) {
    r = vertical ? Rect{piece.x, piece.y + head, w, middle} : Rect{piece.x + head, piece.y, middle, h};
    ViewHost_DrawImageTiled(view, context, strips[1], &r, 0, 0, vertical ? 0 : 1, vertical ? 1 : 0);
  }
  if (strips[2] != nullptr) {
    r = vertical ? Rect{piece.x, piece.y + h - tail, w, tail} : Rect{piece.x + w - tail, piece.y, tail, h};
    Rect shown;
    // When the piece is shorter than the tail, the start of the strip is skipped so that its far
    // edge still lands on the piece's end. A 6 pixel tail on a 4 pixel piece is drawn from source
    // offset 2.
    if (Gfx_RectIntersect(&r, &piece, &shown) != 0)
      ViewHost_DrawImage(view, context, strips[2], &shown, shown.x - r.x, shown.y - r.y);
  }
  return true;
}

// Falls back to painting the skin directly when it does not cache or a strip cannot be had.
void ScrollBar_PaintSkinPiece(CtlHandle view, intptr_t context, SkinImage* skin, const Rect& piece, bool vertical) {
  if (skin->cacheEnabled != 0 && ScrollBar_PaintSkinStrip(view, context, skin, piece, vertical)) return;
  Skin_Paint(view, context, skin, &piece);
}

// Looks up each part by state and thickness. Vertical bars use parts 0 to 3 for track, thumb and
// the two arrows, horizontal bars 4 to 7 in the same order, and part 8 is the corner. The thumb
// comes last because the track pieces reach under it.
void ScrollBar_PaintSkinned(CtlHandle bar, intptr_t context, CtlHandle view) {
  const ScrollBarData* d = Data(bar);
  const bool vertical = Vertical(bar);
  ScrollBarLayout layout;
  ScrollBar_Layout(bar, &layout);
  ControlRegistry* registry = Ctl_GetRegistry(bar);
  const ControlClass* cls = registry->classes[CTL_CLASS_SCROLL_BAR];
  const int32_t state = Ctl_IsDisabled(bar) != 0 ? 1 : 0;
  auto find = [&](int32_t part) { return Ctl_FindSkin(registry, cls, state, part, d->thickness); };
  if (vertical && (d->flags & SCROLLBAR_CORNER) != 0 && !Gfx_RectIsEmpty(&layout.corner)) {
    SkinImage* corner = find(8);
    if (corner != nullptr)
      Skin_Paint(view, context, corner, &layout.corner);
    else
      ViewHost_FillRect(view, context, &layout.corner, d->colours[C_SKIN_CORNER]);
  }
  SkinImage* first = find(vertical ? 2 : 6);
  SkinImage* second = find(vertical ? 3 : 7);
  if (first != nullptr) Skin_Paint(view, context, first, &layout.first);
  if (second != nullptr) Skin_Paint(view, context, second, &layout.second);
  SkinImage* trackSkin = find(vertical ? 0 : 4);
  SkinImage* thumbSkin = find(vertical ? 1 : 5);
  const Rect& track = layout.track;
  int32_t offset = 0, length = 0;
  const bool hasThumb = ScrollBar_GetThumb(bar, Along(track, vertical), &offset, &length) != 0;
  // Without a track skin the whole track gets the plain colour, and a thumb skin can still be
  // painted on top.
  if (trackSkin == nullptr) {
    ViewHost_FillRect(view, context, &track, d->colours[C_TRACK]);
  } else {
    int32_t startCap = 0, endCap = 0;
    if (trackSkin->insets != nullptr) {
      startCap = vertical ? trackSkin->insets->y0 : trackSkin->insets->x0;
      endCap = vertical ? trackSkin->height - trackSkin->insets->y1 : trackSkin->width - trackSkin->insets->x1;
    }
    // The thumb must be longer than both caps, or the pieces would meet or overlap beneath it;
    // then the track is painted as one piece. With offset 50, length 40, caps 4 and 6 and a track
    // of 200, the first piece ends at 56 and the second starts at 86 and is 114 long.
    if (hasThumb && length > startCap + endCap) {
      // The caps lie under the thumb: the piece before it ends a cap into it, the one after begins
      // a cap before its end.
      const int32_t beforeEnd = offset + endCap, afterStart = offset + length - startCap;
      const int32_t along = Along(track, vertical);
      const Rect before = vertical ? Rect{track.x, track.y, track.width, beforeEnd}
                                   : Rect{track.x, track.y, beforeEnd, track.height};
      const Rect after = vertical ? Rect{track.x, track.y + afterStart, track.width, along - afterStart}
                                  : Rect{track.x + afterStart, track.y, along - afterStart, track.height};
      ScrollBar_PaintSkinPiece(view, context, trackSkin, before, vertical);
      ScrollBar_PaintSkinPiece(view, context, trackSkin, after, vertical);
    } else {
      ScrollBar_PaintSkinPiece(view, context, trackSkin, track, vertical);
    }
  }
  // A missing thumb skin leaves the thumb undrawn, though presses still find it, since hit testing
  // uses only the geometry.
  if (hasThumb && thumbSkin != nullptr) {
    const int32_t t = d->thickness;
    const Rect thumb = vertical ? Rect{track.x, track.y + offset, t, length} : Rect{track.x + offset, track.y, length, t};
    ScrollBar_PaintSkinPiece(view, context, thumbSkin, thumb, vertical);
  }
}

void ScrollBar_Paint(CtlHandle bar, intptr_t context, CtlHandle view) {
  // A mode set on the bar itself wins over the control's appearance.
  const uint32_t mode = Data(bar)->paintMode != 0 ? Data(bar)->paintMode : Ctl_GetAppearance(bar);
  if (mode == 2)
    ScrollBar_PaintSkinned(bar, context, view);
  else
    ScrollBar_PaintClassic(bar, context, view);
}

}  // namespace

int32_t ScrollBar_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Ctl_ClearOps(&ops);
  ops.create = ScrollBar_Create;
  ops.destroy = Destroy;
  ops.paint = ScrollBar_Paint;
  ops.setState = ScrollBar_SetVisible;
  ops.applySettings = ScrollBar_ApplySettings;
  ops.setProperty = ScrollBar_SetProperty;
  ops.getProperty = ScrollBar_GetProperty;
  ops.onEvent[CTL_EV_POINTER_MOVE] = ScrollBar_OnPointerMove;
  ops.onEvent[CTL_EV_POINTER_DOWN] = ScrollBar_OnPointerDown;
  ops.onEvent[CTL_EV_POINTER_UP] = ScrollBar_OnPointerUp;
  ops.onEvent[CTL_EV_CLICK] = OnClick;
  ControlClass* cls = Ctl_RegisterNewClass(registry, sizeof(ScrollBarData), 3, 1, &ops);
  if (cls == nullptr) return 0;
  // Only the colour words are written here; ScrollBar_Create also reads the thickness and minimum
  // thumb words from the same style block.
  for (int32_t i = 0; i < kColourCount; i++) cls->style[kColourWords + i] = static_cast<int32_t>(kDefaults[i]);
  return 1;
}

void ScrollBar_SetMinThumb(CtlHandle bar, int32_t length) { Data(bar)->minThumb = length; }
void ScrollBar_SetStep(CtlHandle bar, int32_t step) { Data(bar)->step = step; }
// With a null callback requests are dropped and count as handled.
void ScrollBar_SetCallback(CtlHandle bar, ScrollBarCallback callback, intptr_t context) {
  Data(bar)->callback = callback;
  Data(bar)->context = context;
}
// Changes only the flag. The layout is worked out anew on each call, so painting and hit testing
// pick it up the next time they run.
void ScrollBar_SetCorner(CtlHandle bar, int32_t on) {
  if (on != 0)
    Data(bar)->flags |= SCROLLBAR_CORNER;
  else
    Data(bar)->flags &= ~SCROLLBAR_CORNER;
}
void ScrollBar_SetPaintMode(CtlHandle bar, uint32_t mode) { Data(bar)->paintMode = mode; }
int32_t ScrollBar_IsVertical(CtlHandle bar) { return Vertical(bar) ? 1 : 0; }
int32_t ScrollBar_IsDragging(CtlHandle bar) { return (Data(bar)->flags & SCROLLBAR_DRAGGING) != 0 ? 1 : 0; }

// Splits the bar's rectangle into corner, arrows and track, and is the common source for painting
// and hit testing. A vertical bar of thickness 17 and height 200 with corner and arrows has its
// corner at 183, arrows at 0 and 166, and a track from 17 that is 149 long.
void ScrollBar_Layout(CtlHandle bar, ScrollBarLayout* out) {
  *out = ScrollBarLayout{};
  const ScrollBarData* d = Data(bar);
  Rect r;
  Ctl_GetRect(bar, &r);
  const int32_t t = d->thickness;
  int32_t x = r.x, y = r.y, w = r.width, h = r.height;
  const bool corner = (d->flags & SCROLLBAR_CORNER) != 0, arrows = (d->flags & SCROLLBAR_ARROWS) != 0;
  if ((d->flags & SCROLLBAR_VERTICAL) != 0) {
    if (corner) {
      // The corner is cut from the bottom first, so arrows and track share what is left. A bar
      // shorter than its thickness becomes all corner.
      out->corner = h >= t ? Rect{x, y + h - t, t, t} : Rect{x, y, w, h};
      h = h >= t ? h - t : 0;
    }
    if (arrows) {
      if (h >= 2 * t) {
        out->first = {x, y, t, t};
        out->second = {x, y + h - t, t, t};
      } else {
        // Too short for two full arrows: they split the length, the second taking the odd pixel.
        // At 21 pixels they get 10 and 11, and the track is empty.
        out->first = {x, y, t, h / 2};
        out->second = {x, y + h / 2, t, h - h / 2};
      }
    }
    // Without arrows both rectangles keep their zero size, so the track takes the full remaining
    // length.
    out->track = {x, y + out->first.height, t, h - out->first.height - out->second.height};
  } else {
    if (corner) {
      w = w >= t ? w - t : 0;
      // In a mirrored layout the corner space lies on the left, so the bar's parts start one
      // thickness further right.
      if (Ctl_IsRightToLeft(bar) != 0) x += t;
    }
    if (arrows) {
      if (w >= 2 * t) {
        out->first = {x, y, t, t};
        out->second = {x + w - t, y, t, t};
      } else {
        out->first = {x, y, w / 2, t};
        out->second = {x + w / 2, y, w - w / 2, t};
      }
    }
    out->track = {x + out->first.width, y, w - out->first.width - out->second.width, t};
  }
}

// Computes the thumb's offset from the track's start and its length in pixels. Returns 0 with both
// set to 0 when there is no thumb to show.
int32_t ScrollBar_GetThumb(CtlHandle bar, int32_t trackLength, int32_t* offset, int32_t* length) {
  *offset = *length = 0;
  const ScrollBarData* d = Data(bar);
  const int64_t position = d->position, page = d->page, total = d->total, L = trackLength;
  // No thumb if the track is shorter than the minimum, the total is not positive, one page shows
  // everything, or the position runs past the end.
  if (trackLength < d->minThumb || total <= 0 || total == page || total < position + page) return 0;
  // In 64 bits: position * 1000 and the products with the track length pass 2^31 on long pages.
  const int64_t a = position * 1000 / total, b = page * 1000 / total;
  int64_t offset1000 = a * L, length1000 = b * L;
  // A thumb raised to the minimum has less room to travel, so its offset is rescaled. With a track
  // of 100, minimum 20, total 1000, page 50 and position 475, the length is 20 instead of 5 and
  // the offset 40, half of the 80 free pixels.
  if (length1000 < static_cast<int64_t>(d->minThumb) * 1000) {
    length1000 = static_cast<int64_t>(d->minThumb) * 1000;
    offset1000 = ((L - d->minThumb) * 1000 + b * L) * a / 1000;
  }
  int64_t o = offset1000 / 1000;
  const int64_t l = length1000 / 1000;
  // At the end of the range the offset gets one extra pixel to offset the rounding down. Position
  // 200, page 100 and total 300 on a track of 100 give 66 and 33; with the extra pixel the thumb
  // ends at 100.
  if (position + page == total) o += 1;
  if (l <= 0) return 0;
  *offset = static_cast<int32_t>(o);
  *length = static_cast<int32_t>(l);
  return 1;
}

// Raised frame two pixels thick around a face, shared by the classic arrows and thumb. Light lines
// run along the top and left, dark ones along the bottom and right.
void ScrollBar_DrawBevel(CtlHandle bar, intptr_t context, CtlHandle view, const Rect* r) {
  if (r->width < 1 || r->height < 1) return;
  const int32_t x = r->x, y = r->y, w = r->width, h = r->height;
  Fill(view, context, x + 2, y + 2, w - 4, h - 4, Colour(bar, C_FACE, true));
  const uint32_t outerLight = Colour(bar, C_OUTER_LIGHT, true), innerLight = Colour(bar, C_INNER_LIGHT, true);
  const uint32_t innerDark = Colour(bar, C_INNER_DARK, true), outerDark = Colour(bar, C_OUTER_DARK, true);
  // The light lines stop one pixel short, so the top right and bottom left corner pixels belong to
  // the dark edges. The inner pair below repeats this one pixel further in.
  Fill(view, context, x, y, w - 1, 1, outerLight);
  Fill(view, context, x, y, 1, h - 1, outerLight);
  Fill(view, context, x + 1, y + 1, w - 3, 1, innerLight);
  Fill(view, context, x + 1, y + 1, 1, h - 3, innerLight);
  Fill(view, context, x + w - 2, y + 1, 1, h - 2, innerDark);
  Fill(view, context, x + 1, y + h - 2, w - 2, 1, innerDark);
  Fill(view, context, x + w - 1, y, 1, h, outerDark);
  Fill(view, context, x, y + h - 1, w, 1, outerDark);
}
