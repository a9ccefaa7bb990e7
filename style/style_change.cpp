// Change levels and box geometry comparison (style_change.h).
#include "style/style_change.h"

#include "style/style_vocab.h"

namespace {

// Compares two style records and reports how much work the difference calls for, as a level from 0
// to 4 plus change bits. Sty_GetChangeLevel drives it: it seeds two box snapshots with default
// values, then runs Sty_CompareForChange once in each direction, which overlays a record's entries
// on its snapshot and rates each differing property. Geometry properties get no level there; they
// only mark groups in the snapshot. When the level is still below 3 and a group is marked,
// Sty_CompareBoxGeometry weighs the two filled snapshots against each other. The snapshots must
// therefore be seeded first, filled second and compared last.
StyleEntry Length(int32_t property, int32_t value) {
  StyleEntry e{};
  e.property = static_cast<uint8_t>(property);
  e.valueType = STYLE_VT_INT;
  e.flags = static_cast<uint8_t>(STYLE_UNIT_PX);
  // The keyword tests below look at code alone, so a length must carry a code that matches no
  // keyword.
  e.code = CSS_NO_KEYWORD;
  e.value[0] = static_cast<uint32_t>(value);
  return e;
}

StyleEntry Keyword(int32_t property, int32_t code) {
  StyleEntry e{};
  e.property = static_cast<uint8_t>(property);
  e.valueType = STYLE_VT_KEYWORD;
  e.code = static_cast<uint8_t>(code);
  return e;
}

// The array index runs top, right, bottom, left, as in the seeding tables of
// Sty_ScaleBorderWidths. Null means the property has no place in the box part of the snapshot, and
// callers skip it.
StyleEntry* FieldOf(BoxModelSnapshot* s, int32_t property) {
  switch (property) {
    case STYLE_PROP_MARGIN_TOP: return &s->margins[0];
    case STYLE_PROP_MARGIN_RIGHT: return &s->margins[1];
    case STYLE_PROP_MARGIN_BOTTOM: return &s->margins[2];
    case STYLE_PROP_MARGIN_LEFT: return &s->margins[3];
    case STYLE_PROP_BORDER_TOP_WIDTH: return &s->borderWidths[0];
    case STYLE_PROP_BORDER_RIGHT_WIDTH: return &s->borderWidths[1];
    case STYLE_PROP_BORDER_BOTTOM_WIDTH: return &s->borderWidths[2];
    case STYLE_PROP_BORDER_LEFT_WIDTH: return &s->borderWidths[3];
    case STYLE_PROP_PADDING_TOP: return &s->paddings[0];
    case STYLE_PROP_PADDING_RIGHT: return &s->paddings[1];
    case STYLE_PROP_PADDING_BOTTOM: return &s->paddings[2];
    case STYLE_PROP_PADDING_LEFT: return &s->paddings[3];
    case STYLE_PROP_BORDER_TOP_STYLE: return &s->borderStyles[0];
    case STYLE_PROP_BORDER_RIGHT_STYLE: return &s->borderStyles[1];
    case STYLE_PROP_BORDER_BOTTOM_STYLE: return &s->borderStyles[2];
    case STYLE_PROP_BORDER_LEFT_STYLE: return &s->borderStyles[3];
    case STYLE_PROP_WIDTH: return &s->width;
    case STYLE_PROP_HEIGHT: return &s->height;
    case STYLE_PROP_MAX_WIDTH: return &s->maxWidth;
    case STYLE_PROP_MIN_WIDTH: return &s->minWidth;
    case STYLE_PROP_MAX_HEIGHT: return &s->maxHeight;
    case STYLE_PROP_MIN_HEIGHT: return &s->minHeight;
    case STYLE_PROP_TOP: return &s->offsets[0];
    case STYLE_PROP_RIGHT: return &s->offsets[1];
    case STYLE_PROP_BOTTOM: return &s->offsets[2];
    case STYLE_PROP_LEFT: return &s->offsets[3];
    default: return nullptr;
  }
}

StyleEntry* OutlineFieldOf(BoxModelSnapshot* s, int32_t property) {
  switch (property) {
    case STYLE_PROP_OUTLINE_STYLE: return &s->outlineStyle;
    case STYLE_PROP_OUTLINE_WIDTH: return &s->outlineWidth;
    case STYLE_PROP_OUTLINE_OFFSET: return &s->outlineOffset;
    default: return nullptr;
  }
}

// A record's entry holds only the words of its value type: copy those, zero the rest.
void CopyEntry(StyleEntry* to, const StyleEntry* from) {
  *to = StyleEntry{};
  // The count comes from the source's value type. The second bound in the loop keeps a long entry
  // from writing past the target.
  const int32_t words = Sty_EntryWords(from->valueType);
  const uint32_t* source = reinterpret_cast<const uint32_t*>(from);
  uint32_t* target = reinterpret_cast<uint32_t*>(to);
  for (int32_t i = 0; i < words && i < STYLE_ENTRY_MAX_WORDS; i++) target[i] = source[i];
}

// Each offset side has its own bit because the comparison must tell one moved edge from two
// opposite ones. Border sides share a bit, since all four are checked together. Other properties
// give 0, which changes nothing when or-ed in.
uint32_t GroupOf(int32_t property) {
  switch (property) {
    case STYLE_PROP_TOP: return STYLE_GEOM_TOP;
    case STYLE_PROP_RIGHT: return STYLE_GEOM_RIGHT;
    case STYLE_PROP_BOTTOM: return STYLE_GEOM_BOTTOM;
    case STYLE_PROP_LEFT: return STYLE_GEOM_LEFT;
    case STYLE_PROP_BORDER_TOP_STYLE: case STYLE_PROP_BORDER_RIGHT_STYLE:
    case STYLE_PROP_BORDER_BOTTOM_STYLE: case STYLE_PROP_BORDER_LEFT_STYLE: return STYLE_GEOM_BORDER_STYLES;
    case STYLE_PROP_BORDER_TOP_WIDTH: case STYLE_PROP_BORDER_RIGHT_WIDTH:
    case STYLE_PROP_BORDER_BOTTOM_WIDTH: case STYLE_PROP_BORDER_LEFT_WIDTH: return STYLE_GEOM_BORDER_WIDTHS;
    case STYLE_PROP_OUTLINE_STYLE: return STYLE_GEOM_OUTLINE_STYLE;
    case STYLE_PROP_OUTLINE_WIDTH: return STYLE_GEOM_OUTLINE_WIDTH;
    case STYLE_PROP_OUTLINE_OFFSET: return STYLE_GEOM_OUTLINE_OFFSET;
    default: return 0;
  }
}

bool IsInherit(const StyleEntry& e) { return e.code == CSS_KW_INHERIT; }
bool NoneOrHidden(const StyleEntry& e) { return e.code == CSS_KW_NONE || e.code == CSS_KW_HIDDEN; }
bool AutoOrInherit(const StyleEntry& e) { return e.code == CSS_KW_AUTO || e.code == CSS_KW_INHERIT; }

// The geometry bit wins over the other two: 0 here means the level is decided later from the
// snapshots, not that nothing changed. Ids beyond the property table have no bits and rate 1.
int32_t OwnLevel(int32_t property) {
  const uint8_t bits = property < STYLE_PROP_COUNT ? STYLE_PROP_INFO[property].bits : 0;
  if (bits & STYLE_INFO_GEOMETRY) return 0;
  if (bits & STYLE_INFO_REBUILD) return 4;
  if (bits & STYLE_INFO_RELAYOUT) return 3;
  return 1;
}

// A length's value in pixels for the outline sum (the snapshot's entries are compared as written).
int32_t Pixels(const StyleEntry& e) { return e.valueType == STYLE_VT_INT ? static_cast<int32_t>(e.value[0]) : 0; }

}  // namespace

// Resets every snapshot field, so that a property a record doesn't hold still has a value to
// compare. It must run before any entry is applied, because it overwrites them all.
void Sty_ScaleBorderWidths(BoxModelSnapshot* s, int32_t factor) {
  static const uint8_t kMargins[4] = {STYLE_PROP_MARGIN_TOP, STYLE_PROP_MARGIN_RIGHT, STYLE_PROP_MARGIN_BOTTOM,
                                      STYLE_PROP_MARGIN_LEFT};
  static const uint8_t kWidths[4] = {STYLE_PROP_BORDER_TOP_WIDTH, STYLE_PROP_BORDER_RIGHT_WIDTH,
                                     STYLE_PROP_BORDER_BOTTOM_WIDTH, STYLE_PROP_BORDER_LEFT_WIDTH};
  static const uint8_t kPaddings[4] = {STYLE_PROP_PADDING_TOP, STYLE_PROP_PADDING_RIGHT, STYLE_PROP_PADDING_BOTTOM,
                                       STYLE_PROP_PADDING_LEFT};
  static const uint8_t kStyles[4] = {STYLE_PROP_BORDER_TOP_STYLE, STYLE_PROP_BORDER_RIGHT_STYLE,
                                     STYLE_PROP_BORDER_BOTTOM_STYLE, STYLE_PROP_BORDER_LEFT_STYLE};
  static const uint8_t kOffsets[4] = {STYLE_PROP_TOP, STYLE_PROP_RIGHT, STYLE_PROP_BOTTOM, STYLE_PROP_LEFT};
  for (int32_t i = 0; i < 4; i++) {
    s->margins[i] = Length(kMargins[i], 0);
    // The default width is 4 pixels at factor 256. The integer division truncates: factor 384
    // gives 6, factor 100 gives 400 / 256 = 1. It counts only where a style other than none or
    // hidden is set, as the comparison zeroes the rest.
    s->borderWidths[i] = Length(kWidths[i], 4 * factor / 256);
    s->paddings[i] = Length(kPaddings[i], 0);
    s->borderStyles[i] = Keyword(kStyles[i], CSS_KW_NONE);
    s->offsets[i] = Keyword(kOffsets[i], CSS_KW_AUTO);
  }
  s->width = Keyword(STYLE_PROP_WIDTH, CSS_KW_AUTO);
  s->height = Keyword(STYLE_PROP_HEIGHT, CSS_KW_AUTO);
  s->maxWidth = Keyword(STYLE_PROP_MAX_WIDTH, CSS_KW_NONE);
  s->maxHeight = Keyword(STYLE_PROP_MAX_HEIGHT, CSS_KW_NONE);
  s->minWidth = Length(STYLE_PROP_MIN_WIDTH, 0);
  s->minHeight = Length(STYLE_PROP_MIN_HEIGHT, 0);
  s->outlineStyle = Keyword(STYLE_PROP_OUTLINE_STYLE, CSS_KW_NONE);
  s->outlineWidth = Length(STYLE_PROP_OUTLINE_WIDTH, 0);
  s->outlineOffset = Length(STYLE_PROP_OUTLINE_OFFSET, 0);
  s->position = CSS_KW_STATIC;
  s->changedGroups = 0;
}

// Position is kept as a bare keyword code, everything else as a whole entry. Properties outside
// the box are ignored, so a caller may pass every entry of a record.
void Sty_ApplySnapshotEntry(BoxModelSnapshot* s, const StyleEntry* e) {
  if (e->property == STYLE_PROP_POSITION) {
    s->position = e->code;
    return;
  }
  if (StyleEntry* field = FieldOf(s, e->property)) CopyEntry(field, e);
}

void Sty_ApplyOutlineEntry(BoxModelSnapshot* s, const StyleEntry* e) {
  if (StyleEntry* field = OutlineFieldOf(s, e->property)) CopyEntry(field, e);
}

// Starts from the defaults, so whatever the snapshot held before is lost. Each entry is offered to
// both appliers, and each ignores properties that aren't its own.
void Sty_ApplyEntries(BoxModelSnapshot* s, ArenaHandle* record, StyleStore* store, int32_t factor) {
  Sty_ScaleBorderWidths(s, factor);
  StyleReader reader;
  Sty_BeginRead(&reader, record, store);
  for (StyleEntry* e = reader.entries; e && e->property != STYLE_END_PROPERTY; e = Sty_NextEntry(e)) {
    Sty_ApplySnapshotEntry(s, e);
    Sty_ApplyOutlineEntry(s, e);
  }
  Sty_EndRead(&reader);
}

void Sty_NoteGeometryGroup(BoxModelSnapshot* s, const StyleEntry* e) { s->changedGroups |= GroupOf(e->property); }

// Walks the entries of newSlot only, so a property held by oldSlot alone goes unseen; the caller
// makes a second call with the slots swapped. The result is the highest level of any entry, while
// change bits and groups are added to what the caller already has.
int32_t Sty_CompareForChange(ArenaHandle* newSlot, ArenaHandle* oldSlot, StyleStore* store, BoxModelSnapshot* s,
                             uint32_t* changeBits, int32_t* bothNone, int32_t) {
  int32_t level = 0;
  uint32_t bits = 0;
  uint32_t groups = 0;
  bool noneBoth = false;
  StyleReader reader;
  Sty_BeginRead(&reader, newSlot, store);
  for (StyleEntry* e = reader.entries; e && e->property != STYLE_END_PROPERTY; e = Sty_NextEntry(e)) {
    const int32_t property = e->property;
    const uint8_t info = property < STYLE_PROP_COUNT ? STYLE_PROP_INFO[property].bits : 0;
    // The snapshot takes unchanged entries too: the later comparison needs the full box, such as
    // an unchanged width when only the left offset moved.
    if (info & STYLE_INFO_BOX_MODEL) Sty_ApplySnapshotEntry(s, e);
    if (info & STYLE_INFO_OUTLINE) Sty_ApplyOutlineEntry(s, e);
    if (property == STYLE_PROP_POSITION) s->position = e->code;
    const int32_t own = OwnLevel(property);
    StyleEntry scratch;
    const bool same = Sty_RecordHasValue(oldSlot, store, e, &scratch) != 0;
    int32_t entryLevel = 0;
    if (property == STYLE_PROP_OVERFLOW_X || property == STYLE_PROP_OVERFLOW_Y ||
        property == STYLE_PROP_OVERFLOW_STYLE) {
      if (!same) {
        // The old value: held, or the initial one.
        StyleReader old;
        Sty_BeginPeek(&old, oldSlot, store);
        const StyleEntry* held = Sty_FindEntry(&old, property);
        StyleEntry initial{};
        if (!held && Sty_CallResolveHook(store, property, &initial)) held = &initial;
        // Without a held or initial value, -1 matches no keyword, and the new code alone decides.
        const int32_t oldCode = held ? held->code : -1;
        const int32_t loose = property == STYLE_PROP_OVERFLOW_STYLE ? CSS_KW_AUTO : CSS_KW_VISIBLE;
        const bool involves = e->code == loose || e->code == CSS_KW_INHERIT || oldCode == loose ||
                              oldCode == CSS_KW_INHERIT;
        // Moving to or from the loose value or inherit rates 4, a change between two other values
        // 3. For overflow-x, visible to hidden gives 4 and hidden to scroll gives 3.
        entryLevel = involves ? 4 : 3;
      }
    } else if (same) {
      if (property == STYLE_PROP_DISPLAY && e->code == CSS_KW_NONE) noneBoth = true;
    } else {
      entryLevel = own;
      if (own == 0) groups |= GroupOf(property);
      if (property == STYLE_PROP_Z_INDEX) bits |= STYLE_CHANGE_Z_INDEX;
      else if (property == STYLE_PROP_OPACITY) bits |= STYLE_CHANGE_OPACITY;
      else if (property == STYLE_PROP_OUTLINE_COLOR) bits |= STYLE_CHANGE_REPAINT_NEW;
      else if (property == STYLE_PROP_CURSOR) {
        bits |= STYLE_CHANGE_CURSOR;
        // A cursor change is reported through its bit alone and must not raise the level.
        entryLevel = 0;
      }
    }
    if (entryLevel > level) level = entryLevel;
  }
  Sty_EndRead(&reader);
  if (bothNone) *bothNone = noneBoth ? 1 : 0;
  // Checked only after the loop, since the display entry may come after others that already raised
  // the level. With display none on both sides those differences are dropped, and neither groups
  // nor bits are passed on.
  if (noneBoth) return 0;
  s->changedGroups |= groups;
  if (changeBits) *changeBits |= bits;
  return level;
}

// Expects both snapshots filled and their groups marked. The level starts at 1 and rises to at
// most 3. Border widths in the snapshots may be overwritten with zero on the way.
int32_t Sty_CompareBoxGeometry(BoxModelSnapshot* a, BoxModelSnapshot* b, int32_t replaced, StyleStore* store,
                               uint32_t* changeBits) {
  const uint32_t groups = a->changedGroups | b->changedGroups;
  int32_t level = 1;
  auto raise = [&](int32_t to) {
    if (to > level) level = to;
  };
  if (groups & (STYLE_GEOM_BORDER_STYLES | STYLE_GEOM_BORDER_WIDTHS)) {
    for (int32_t side = 0; side < 4; side++) {
      StyleEntry& sa = a->borderStyles[side];
      StyleEntry& sb = b->borderStyles[side];
      if (IsInherit(sa) != IsInherit(sb)) raise(3);
      // A border with style none or hidden takes no space, so its width counts as 0. Going from
      // solid 4px to none compares 4 with 0 and raises 3; a width changed from 2 to 5 under none
      // on both sides compares 0 with 0 and raises nothing.
      if (NoneOrHidden(sa)) a->borderWidths[side] = Length(a->borderWidths[side].property, 0);
      if (NoneOrHidden(sb)) b->borderWidths[side] = Length(b->borderWidths[side].property, 0);
      const StyleEntry& wa = a->borderWidths[side];
      const StyleEntry& wb = b->borderWidths[side];
      if (IsInherit(wa) != IsInherit(wb)) raise(3);
      // A change such as solid to dashed, with no width group marked, skips the width check and
      // stays at 1.
      if ((NoneOrHidden(sa) || NoneOrHidden(sb) || (groups & STYLE_GEOM_BORDER_WIDTHS)) &&
          !Sty_EntriesEquivalent(store, &wa, &wb)) {
        raise(3);
      }
    }
  }
  const int32_t position = a->position;
  if (groups & STYLE_GEOM_OFFSETS) {
    if (position == CSS_KW_RELATIVE) {
      raise(2);
    } else if (position != CSS_KW_STATIC) {
      // For a box neither static nor relative, one moved edge shifts it, but two opposite edges
      // may also resize it. With an auto width, a single edge can resize it as well, unless the
      // element is replaced. Left going from 10 to 20 gives 2 with a width of 100 and 3 with width
      // auto.
      const bool left = (groups & STYLE_GEOM_LEFT) != 0, right = (groups & STYLE_GEOM_RIGHT) != 0;
      const bool top = (groups & STYLE_GEOM_TOP) != 0, bottom = (groups & STYLE_GEOM_BOTTOM) != 0;
      if (left && right) raise(3);
      else if (left || right) raise(AutoOrInherit(a->width) && !replaced ? 3 : 2);
      if (top && bottom) raise(3);
      else if (top || bottom) raise(AutoOrInherit(a->height) && !replaced ? 3 : 2);
    }
  }
  uint32_t bits = changeBits ? *changeBits : 0;
  if (groups & STYLE_GEOM_OUTLINE_STYLE) {
    const bool na = a->outlineStyle.code == CSS_KW_NONE, nb = b->outlineStyle.code == CSS_KW_NONE;
    // Only an outline that appears or disappears counts as an outline change; a switch between two
    // visible styles needs just the repaint bit.
    bits |= na == nb ? STYLE_CHANGE_REPAINT_NEW : STYLE_CHANGE_OUTLINE;
  }
  if (groups & (STYLE_GEOM_OUTLINE_WIDTH | STYLE_GEOM_OUTLINE_OFFSET)) {
    bits |= STYLE_CHANGE_OUTLINE_EXTENT;
    if (!(bits & STYLE_CHANGE_OUTLINE)) {
      // The outline's reach is width plus offset. Width 2 with offset 3 and width 3 with offset 2
      // both reach 5, so a repaint is enough. The sum is skipped when the outline bit is already
      // set.
      const int32_t sa = Pixels(a->outlineWidth) + Pixels(a->outlineOffset);
      const int32_t sb = Pixels(b->outlineWidth) + Pixels(b->outlineOffset);
      bits |= sa == sb ? STYLE_CHANGE_REPAINT_NEW : STYLE_CHANGE_OUTLINE;
    }
  }
  if (changeBits) *changeBits = bits;
  return level;
}

// Snapshot a describes the old record and b the new one. The box comparison reads position, width
// and height from a, so the order of its arguments matters.
int32_t Sty_GetChangeLevel(ArenaHandle* oldSlot, ArenaHandle* newSlot, StyleStore* store, int32_t replaced,
                           uint32_t* changeBits, int32_t factor) {
  BoxModelSnapshot a, b;
  Sty_ScaleBorderWidths(&a, factor);
  Sty_ScaleBorderWidths(&b, factor);
  uint32_t bits = 0;
  int32_t noneForward = 0, noneBackward = 0;
  const int32_t forward = Sty_CompareForChange(newSlot, oldSlot, store, &b, &bits, &noneForward, factor);
  const int32_t backward = Sty_CompareForChange(oldSlot, newSlot, store, &a, &bits, &noneBackward, factor);
  // Cleared before the early return, so a caller never sees stale bits when both sides are display
  // none.
  if (changeBits) *changeBits = 0;
  if (noneForward || noneBackward) return 0;
  // Must be stored before the box comparison, which reads these bits and adds its own.
  if (changeBits) *changeBits = bits;
  if (forward == 4 || backward == 4) return 4;
  int32_t level = forward > backward ? forward : backward;
  // The box comparison can't go above 3, so it is skipped once that level is reached; the outline
  // bits it would add are then not reported.
  if (level < 3 && (a.changedGroups | b.changedGroups)) {
    const int32_t geometry = Sty_CompareBoxGeometry(&a, &b, replaced, store, changeBits);
    if (geometry > level) level = geometry;
  }
  return level;
}
