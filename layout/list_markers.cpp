// List markers: building, ordinals, measuring and counter texts.
#include "layout/list_markers.h"

#include <cstring>

#include "foundation/charsets/cs_types.h"
#include "graphics/frame_view.h"
#include "layout/box_build.h"
#include "layout/box_display.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/image_resources.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "style/style_getters.h"

namespace {

// The decimal form of a signed ordinal; 64-bit so that the smallest ordinal has its digits too.
int32_t WriteDecimal(char* out, int64_t value) {
  // A 32-bit ordinal needs at most ten digits, and the sign goes straight to the output.
  char digits[24];
  int32_t n = 0;
  const bool negative = value < 0;
  uint64_t v = negative ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
  // The loop body runs once even for zero, so 0 is written as "0" and not as an empty text.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (out == nullptr) return n + (negative ? 1 : 0);
  int32_t length = 0;
  if (negative) out[length++] = '-';
  while (n > 0) out[length++] = digits[--n];
  return length;
}

int32_t WriteAlpha(char* buffer, int32_t ordinal, char first) {
  // Zero and negative ordinals have no letter form; the length 0 leaves the buffer untouched.
  if (ordinal <= 0) return 0;
  // The largest 32-bit ordinal takes seven letters, so eight places are enough.
  char letters[8];
  int32_t n = 0;
  for (int32_t v = ordinal; v > 0;) {
    int32_t r = v % 26;
    v /= 26;
    // Letters count from 1 to 26 with no zero digit. For 52 the remainder is 0 and the quotient 2:
    // it becomes "z" with quotient 1, then "a", giving "az". For 28 the remainders 2 and 1 give
    // "ab".
    if (r == 0) {  // "z" borrows one from the quotient
      r = 26;
      --v;
    }
    letters[n++] = static_cast<char>(first + r - 1);
  }
  // The letters were collected last one first, so they are copied out in reverse.
  if (buffer != nullptr)
    for (int32_t i = 0; i < n; ++i) buffer[i] = letters[n - 1 - i];
  return n;
}

// The rows of the roman digits, units, tens and hundreds, in lower case.
const char* const kRomanRows[3][10] = {
    {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"},
    {"", "x", "xx", "xxx", "xl", "l", "lx", "lxx", "lxxx", "xc"},
    {"", "c", "cc", "ccc", "cd", "d", "dc", "dcc", "dccc", "cm"},
};

// Without a buffer only the length is counted, as for the alpha forms.
int32_t WriteRoman(char* buffer, int32_t ordinal, bool upper) {
  if (ordinal <= 0) return 0;
  if (ordinal >= 4000) return WriteDecimal(buffer, ordinal);
  int32_t length = 0;
  for (int32_t i = 0; i < ordinal / 1000; ++i, ++length)
    if (buffer != nullptr) buffer[length] = 'm';
  // The digits stand hundreds first while the rows stand units first, hence the index 2 - row. For
  // 1994 the thousands give "m" and the digits 9, 9, 4 give "cm", "xc", "iv": "mcmxciv".
  const int32_t digits[3] = {ordinal / 100 % 10, ordinal / 10 % 10, ordinal % 10};
  for (int32_t row = 2; row >= 0; --row) {
    const char* text = kRomanRows[row][digits[2 - row]];
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    if (buffer != nullptr) std::memcpy(buffer + length, text, static_cast<size_t>(n));
    length += n;
  }
  // The shift is valid for lower-case letters only. Ordinals written in decimal have already
  // returned above, so no digit reaches it.
  if (upper && buffer != nullptr)
    for (int32_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
  return length;
}

}  // namespace

int32_t Lay_FormatLowerAlpha(char* buffer, int32_t ordinal) { return WriteAlpha(buffer, ordinal, 'a'); }
int32_t Lay_FormatUpperAlpha(char* buffer, int32_t ordinal) { return WriteAlpha(buffer, ordinal, 'A'); }
int32_t Lay_FormatLowerRoman(char* buffer, int32_t ordinal) { return WriteRoman(buffer, ordinal, false); }
int32_t Lay_FormatUpperRoman(char* buffer, int32_t ordinal) { return WriteRoman(buffer, ordinal, true); }

// The text gets no terminating zero, so callers must use *total. Ordinal 12 gives "12." or, in
// rtl, ".12": the total is 3 and the result 2. An ordinal without a letter or roman form, such as
// 0, leaves the period alone.
int32_t Lay_FormatListCounter(LayoutContext* /*context*/, int32_t type, int32_t ordinal, intptr_t /*font*/,
                              int32_t direction, char* buffer, int32_t* total) {
  const bool rtl = direction == LIST_DIRECTION_RTL;
  int32_t at = 0;
  if (rtl) buffer[at++] = '.';
  char* number = buffer + at;
  int32_t length = 0;
  switch (type) {
    case LIST_STYLE_DECIMAL_LEADING_ZERO:
      // Only single digits from 0 to 9 are padded: 7 becomes "07", while 10 and -5 stay as they
      // are.
      if (ordinal >= 0 && ordinal <= 9) number[length++] = '0';
      length += WriteDecimal(number + length, ordinal);
      break;
    case LIST_STYLE_LOWER_ALPHA:
    case LIST_STYLE_LOWER_LATIN: length = Lay_FormatLowerAlpha(number, ordinal); break;
    case LIST_STYLE_UPPER_ALPHA:
    case LIST_STYLE_UPPER_LATIN: length = Lay_FormatUpperAlpha(number, ordinal); break;
    case LIST_STYLE_LOWER_ROMAN: length = Lay_FormatLowerRoman(number, ordinal); break;
    case LIST_STYLE_UPPER_ROMAN: length = Lay_FormatUpperRoman(number, ordinal); break;
    default: length = WriteDecimal(number, ordinal); break;
  }
  at += length;
  if (!rtl) buffer[at++] = '.';
  if (total != nullptr) *total = at;
  return length;
}

int32_t Lay_MeasureListMarker(LayoutContext* context, int32_t type, int32_t ordinal, intptr_t font, int32_t direction,
                              ArenaHandle imageItem, int32_t* width, int32_t* ascent, int32_t* descent) {
  *width = *ascent = *descent = 0;
  int32_t w = 0, h = 0;
  // The image is tried before the type, so it also shows with list-style-type none. When its size
  // can't be had, the marker falls back to the type's bullet or text. The descent stays 0, which
  // puts the image's bottom on the baseline.
  if (imageItem != 0 && Rgeo_GetItemImageSize(context->items, imageItem, &w, &h)) {
    LayoutFrameFacts facts{};
    Box_DescribeFrame(context->frame, &facts);
    // With zoom scaling on, the image's size is scaled here, so that the marker's box grows with
    // the frame.
    if (facts.zoomFlags & 1) {
      w = Box_FrameScaleByZoom(context->frame, 1, w);
      h = Box_FrameScaleByZoom(context->frame, 1, h);
    }
    *width = w;
    *ascent = h;
    return 1;
  }
  FrameFontMetrics metrics{};
  // The sizes were cleared on entry, so a marker of type none takes no room.
  if (type == LIST_STYLE_NONE) return 0;
  Gfx_FrameGetFontMetrics(context->frame, font, &metrics);
  if (type == LIST_STYLE_CIRCLE || type == LIST_STYLE_DISC || type == LIST_STYLE_SQUARE) {
    // The host draws the bullet filling the marker's box, so the box is the bullet alone: a square
    // of a third of the ascent, raised by a fifth of the ascent so that it sits about the middle of
    // the lower-case letters (its descent is that lift, negative). The room between the bullet and
    // the text is line layout's marker gap.
    const int32_t side = metrics.ascent >= 3 ? metrics.ascent / 3 : 1;
    // With an ascent of 16 the side is 5 and the lift 3: ascent 8 and descent -3, whose sum is the
    // side again. An ascent below 3 still gets a bullet one unit wide.
    const int32_t lift = metrics.ascent > 0 ? metrics.ascent / 5 : 0;
    *width = side;
    *ascent = side + lift;
    *descent = -lift;
    return 0;
  }
  char text[LIST_COUNTER_BYTES];
  int32_t total = 0;
  // The total is measured, not the returned length, because the period takes part in the marker's
  // width.
  Lay_FormatListCounter(context, type, ordinal, font, direction, text, &total);
  *width = Gfx_FrameMeasureText(context->frame, font, text, total, CHARSET_ISO_8859_1);
  *ascent = metrics.ascent;
  *descent = metrics.descent;
  return 0;
}

int32_t Lay_BuildListMarker(LayoutContext* context, ArenaHandle parentNode, ArenaHandle node, int32_t ordinal) {
  if (Lay_ParentHoldsNoBoxes(context, parentNode)) return 1;
  // The item's own first line container, and its flow as the inline parent.
  ArenaHandle inlineParent = 0;
  const ArenaHandle container = Box_FindContainers(context, node, &inlineParent);
  // An item without a block container or an inline parent gets no marker, which counts as done and
  // not as a failure.
  if (!Box_IsKind(context, container, BOX_BLOCK) || !inlineParent) return 1;
  const BoxInsertHint empty{};
  ArenaHandle lineParent = 0, flowParent = 0, spare = 0, before = 0;
  // The empty hint asks for the place by the container alone; lineParent is then the box that
  // receives the marker.
  if (!Box_FindInsertPoint(context, container, &empty, &lineParent, &flowParent, &spare, &before)) return 0;
  const ArenaHandle flow = Box_InsertFlow(context, inlineParent, 0);
  if (!flow) return 0;
  // The block that holds the line container carries the marker.
  const ArenaHandle holder = Box_FindSelfOrAncestorOfKind(context, lineParent, BOX_BLOCK);
  if (holder) Box_As<BlockBox>(context, holder)->flags |= BLOCK_LIST_MARKER;
  // list-style-image.
  uint32_t image = 0;
  // The image is read only when the element has a computed style and a style store exists;
  // otherwise it stays 0 and the marker is built without one.
  if (const ElementNodeBox* e = Box_As<ElementNodeBox>(context, node); e->computed && context->styles) {
    ArenaHandle computed = e->computed;
    StyleReader reader;
    Sty_BeginPeek(&reader, &computed, context->styles);
    image = Sty_GetListStyleImage(&reader);
    Sty_EndRead(&reader);
  }
  ArenaHandle item = 0;
  if (image != 0) {
    item = Rgeo_GetMarkerImageItemForStyle(context->items, image);
    // A missing item fails the build only if the store has images. Without them the marker is
    // built with item 0 and is measured by its type.
    if (!item && Rgeo_StoreHasImages(context->items)) return 0;
  }
  const ArenaHandle marker = Box_InsertListMarker(context, lineParent, 0, flow, ordinal, item);
  if (!marker) return 0;
  if (item) Rgeo_SetItemNode(context->items, item, node);
  // The flow is resolved only now, because inserting the marker may move the tree's pages. It is
  // then tied to both the list item and the marker box.
  FlowBox* f = Box_As<FlowBox>(context, flow);
  f->element = node;
  f->inlineBox = marker;
  return Bfmt_ComputeListMarkerGroups(context, node, marker);
}

// Only the stored ordinal changes; nothing is measured or laid out again here. The result 1 tells
// the caller that the text may have a new width, as when 9 becomes 10.
int32_t Lay_SetListMarkerValue(LayoutContext* context, ArenaHandle node, int32_t ordinal) {
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return 0;
  const int32_t kind = Box_GetFormatKind(context, node);
  if (kind < 2 || kind > 5) return 0;
  const ArenaHandle marker = Box_GetListMarker(context, Box_GetPrincipalBox(context, node), nullptr);
  if (!marker || !Box_IsKind(context, marker, BOX_LIST_MARKER)) return 0;
  ListMarkerBox* m = Box_As<ListMarkerBox>(context, marker);
  if (m->ordinal == ordinal) return 0;
  m->ordinal = ordinal;
  return 1;
}
