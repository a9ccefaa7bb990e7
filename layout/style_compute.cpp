// Computed style resolution of element nodes: inherit, merge, resolve the font, resolve lengths.
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "graphics/font_record.h"
#include "layout/layout_context.h"
#include "layout/style_resolve.h"
#include "markup/items/attr_value.h"
#include "style/css_parser.h"
#include "style/style_getters.h"
#include "style/style_record.h"

namespace {

constexpr int32_t ORIGIN_COMPUTED = 6;  // origin bits 192 of the entries a resolution writes
// The units occupy the STYLE_UNIT_MASK bits of an entry's flags. Pixels are 0, so clearing those
// bits is enough to mark a value as pixels.
constexpr int32_t UNIT_PX = 0, UNIT_EM = 1, UNIT_EX = 2, UNIT_PT = 3, UNIT_PERCENT = 4;
constexpr uint8_t KW_BOLD = 18, KW_BOLDER = 19, KW_LIGHTER = 76;
constexpr int32_t WEIGHT_NORMAL = 3;

struct Settings {
  LayoutFrameFacts facts;
  // The helpers below follow fonts, fontRecords and styles without checking them, so a caller
  // tests this first. Scaling points needs only dotsPerInch and runs without it.
  int32_t ok;  // a font context and font records are there
};

Settings Read(LayoutContext* context) {
  Settings s{};
  Box_DescribeFrame(context->frame, &s.facts);
  s.ok = s.facts.fonts != nullptr && s.facts.fonts->table != nullptr && s.facts.fontRecords != nullptr &&
         context->styles != nullptr;
  return s;
}

int32_t IsNumeric(const StyleEntry* e) {
  return e->code == CSS_NO_KEYWORD && (e->valueType == STYLE_VT_INT || e->valueType == STYLE_VT_MILLI);
}

// The word is stored unsigned; the cast brings back negative values, which in a font size are
// indices into the font size table.
int32_t Value(const StyleEntry* e) { return static_cast<int32_t>(e->value[0]); }

// Only the unit bits are cleared. STYLE_FLAG_INHERITED and the other flags survive, and the later
// zoom steps still depend on them.
void SetWhole(StyleEntry* e, int32_t value) {
  e->code = CSS_NO_KEYWORD;
  e->valueType = STYLE_VT_INT;
  e->flags = static_cast<uint8_t>(e->flags & ~STYLE_UNIT_MASK);
  e->value[0] = static_cast<uint32_t>(value);
}

int32_t Zoom(const Settings& s, int32_t which, int32_t value) {
  return Box_FrameScaleByZoom(s.facts.fonts->frame, which, value);
}

// A font-size entry of pixels: scaled by both zooms unless it came from the parent.
void ZoomFontSize(const Settings& s, StyleEntry* e) {
  // A negative size is a table index, whose zoom comes in when Gfx_ResolveFontSize turns it into
  // pixels. An inherited size already had its zoom on the parent; scaling it again would compound
  // with each level, so that a zoom turning 10 into 15 would give the child 22.
  if (Value(e) < 0 || (e->flags & STYLE_FLAG_INHERITED)) return;
  int32_t v = Value(e);
  if (s.facts.zoomFlags & 1) v = Zoom(s, 1, v);
  if (s.facts.zoomFlags & 2) v = Zoom(s, 2, v);
  e->value[0] = static_cast<uint32_t>(v);
}

// The pixel size of a size specification (an index through the table, zoom included).
int32_t Pixels(const Settings& s, int32_t size) {
  return size < 0 ? Gfx_ResolveFontSize(s.facts.fonts->table, s.facts.fonts->frame, size) : size;
}

// S' x ratio / 1000 for a ratio word {numerator low 16 bits, denominator high 16 bits}.
int32_t ByRatio(const Settings& s, int32_t size, uint32_t ratio) {
  const int32_t numerator = static_cast<int32_t>(ratio & 0xFFFF);
  const int32_t denominator = static_cast<int32_t>(ratio >> 16);
  // The ratio is cut to whole thousandths: 6/5 gives 1200, so 10 pixels become 12, and 4/3 gives
  // 1333. A zero denominator gives 1000, which keeps the size.
  const int32_t r = denominator != 0 ? numerator * 1000 / denominator : 1000;
  return Attr_MulDiv(Pixels(s, size), r, 1000);
}

void ResolveFontSizeKeyword(LayoutContext* context, const Settings& s, StyleEntry* e, const FontRecord* parent) {
  // The parent's size is either pixels (0 or more) or a negative table index, where -1 is the
  // largest step. Each keyword works from this value, never from the element's own entry.
  const int32_t size = parent->description.size;
  const StyleDefaults* d = context->styles->defaults;
  switch (e->code) {
    case CSS_KW_LARGER:
      // Indices below -2 move up one step, so -4 becomes -3. From -2 upwards, and for pixel sizes,
      // the result leaves the table and becomes pixels through the ratio.
      SetWhole(e, size < -2 ? size + 1 : ByRatio(s, size, d->largerRatio));
      break;
    case CSS_KW_SMALLER:
      // Indices -1 to -7 move down one step, so -3 becomes -4. Any other size is scaled in pixels
      // by the ratio.
      SetWhole(e, size >= -7 && size <= -1 ? size - 1 : ByRatio(s, size, d->smallerRatio));
      break;
    case CSS_KW_STEP_LARGER: {
      // Unlike the two cases above, a pixel size is first mapped to a table index, so the result
      // is always an index. It is held between -6 and -1: -7 gives -6, -3 gives -2, and -1 stays.
      const int32_t index = Gfx_FontSizeToIndex(s.facts.fonts->table, s.facts.fonts->frame, size);
      SetWhole(e, index <= -7 ? -6 : (index <= -2 ? index + 1 : -1));
      break;
    }
    case CSS_KW_STEP_SMALLER: {
      const int32_t index = Gfx_FontSizeToIndex(s.facts.fonts->table, s.facts.fonts->frame, size);
      // The lower end is held at -7: -6 gives -7, and -7 stays there.
      SetWhole(e, index >= -6 ? index - 1 : -7);
      break;
    }
    default:
      break;
  }
}

void ResolveFontSize(LayoutContext* context, const Settings& s, StyleEntry* e, const FontRecord* parent) {
  if (!IsNumeric(e)) {
    ResolveFontSizeKeyword(context, s, e, parent);
    return;
  }
  // The font helpers return a base together with its divisor in scale (and halves for ex), so the
  // divisors are multiplied together before the entry is scaled once. Percentages add a factor of
  // 100.
  int32_t scale = 1, halves = 1;
  switch (e->flags & STYLE_UNIT_MASK) {
    case UNIT_PERCENT: {
      const int32_t base = Sub_FontEmBase(parent, &scale);
      Bfmt_ScaleFontSizeEntry(e, base, 100 * scale);
      break;
    }
    case UNIT_EM: {
      const int32_t base = Sub_FontEmBase(parent, &scale);
      Bfmt_ScaleFontSizeEntry(e, base, scale);
      break;
    }
    case UNIT_EX: {
      const int32_t base = Sub_FontExBase(parent, &halves, &scale);
      Bfmt_ScaleFontSizeEntry(e, base, halves * scale);
      break;
    }
    case UNIT_PT:
      // Points become pixels first, for example 12 points at 96 dots per inch give 16, and are
      // zoomed afterwards. The relative units above skip the zoom because they are measured from
      // the parent's font.
      Bfmt_ScaleEntry(e, s.facts.dotsPerInch, 72);
      ZoomFontSize(s, e);
      break;
    case UNIT_PX:
      ZoomFontSize(s, e);
      break;
    default:
      break;
  }
}

void LimitFontSize(const Settings& s, StyleEntry* e) {
  const int32_t minimum = s.facts.minFontSize, maximum = s.facts.maxFontSize;
  // With no minimum and an unlimited maximum there is nothing to do. Sizes still held as a keyword
  // are left alone too.
  if (!(minimum > 0 || maximum != FONT_SIZE_UNLIMITED) || !IsNumeric(e)) return;
  const int32_t v = Value(e);
  if (e->valueType == STYLE_VT_INT) {
    // A table index is not a pixel count, so comparing it with the limits would turn every index
    // into the minimum size.
    if (v < 0) return;
    if (minimum > 0 && v < minimum) e->value[0] = static_cast<uint32_t>(minimum);
    if (v > maximum) e->value[0] = static_cast<uint32_t>(maximum);
    return;
  }
  // Thousandths are compared by their whole pixels: 8500 counts as 8, so a minimum of 9 replaces
  // it with a whole 9, while 9500 keeps its fraction.
  const int32_t whole = v / 1000;
  if (minimum > 0 && whole < minimum) SetWhole(e, minimum);
  else if (whole > maximum) SetWhole(e, maximum);
}

void ResolveWeight(StyleEntry* e, int32_t parentWeight) {
  // The code field holds either a keyword or a weight step from 0 to 8, and this replaces the
  // keyword by a step. With a parent of 3, bolder gives 5 and lighter gives 2; with a parent of 6
  // they give 7 and 4. Codes already holding a step fall through unchanged.
  switch (e->code) {
    case KW_BOLD: e->code = 6; break;
    case KW_BOLDER: e->code = static_cast<uint8_t>(parentWeight == 8 ? 8 : (parentWeight < 5 ? 5 : parentWeight + 1)); break;
    case KW_LIGHTER: e->code = static_cast<uint8_t>(parentWeight == 0 ? 0 : (parentWeight < 4 ? parentWeight - 1 : 4)); break;
    case CSS_KW_NORMAL: e->code = WEIGHT_NORMAL; break;
    default: break;
  }
}

// Resolves one value through a temporary one-value entry.
void ResolveComponent(LayoutContext* context, int32_t property, int32_t valueType, int32_t flags, uint32_t* value,
                      int32_t* unit, int32_t* thousandths, const FontRecord* font) {
  // Bfmt_ResolveEntryUnit works on a single value in value[0], but pairs and rectangles keep
  // packed kinds there. The copy lets a component take the same path, and the property decides
  // which zooms apply. The unit returned may still be a relative one, when no font was given or a
  // percentage stays.
  StyleEntry temp{};
  temp.property = static_cast<uint8_t>(property);
  temp.valueType = static_cast<uint8_t>(valueType);
  temp.flags = static_cast<uint8_t>(flags);
  temp.code = CSS_NO_KEYWORD;
  temp.value[0] = *value;
  Bfmt_ResolveEntryUnit(context, &temp, font);
  *value = temp.value[0];
  *unit = temp.flags & STYLE_UNIT_MASK;
  *thousandths = temp.valueType == STYLE_VT_MILLI ? 1 : 0;
}

// The family list's text, locked while the font record is made (null for none).
struct FamilyText {
  Atom atom = nullptr;
  const char* text = nullptr;
  FamilyText(StyleStore* store, uint32_t family) {
    // Without a family or a parser both members stay null, and the destructor then has nothing to
    // unlock.
    if (family == 0 || store->parser == nullptr) return;
    atom = Css_ReferenceAtom(store->parser, family);
    if (atom != nullptr) text = static_cast<const char*>(Mem_LockAtOffset(atom, ATOM_TEXT_OFFSET));
  }
  ~FamilyText() {
    if (atom != nullptr) Mem_Unlock(atom);
  }
};

uint32_t FontRecordFor(StyleStore* store, const Settings& s, uint32_t family, const StyleFontRequest& request,
                       int32_t thousandths) {
  const FontDescription description = {request.size, 0, request.four, request.style, request.smallCaps,
                                       request.weight};
  // This must stay a named local: its lock keeps the family text in place until Sub_GetFontRecord
  // has returned.
  FamilyText text(store, family);
  return Sub_GetFontRecord(s.facts.fontRecords, family, text.text, &description, thousandths, s.facts.fonts);
}

// Steps 7 to 12: the private copy, its font entries, the cursor, the font record, the lengths.
int32_t FinishResolution(LayoutContext* context, const Settings& s, ElementNodeBox* node, uint32_t parentFont) {
  StyleStore* store = context->styles;
  // The order matters. Font size and weight are resolved against the parent's font, the element's
  // own font record is made from the result, and only then are lengths resolved against that
  // record. With a parent of 10 pixels, a font size of 2em gives 20, and a margin of 1em then also
  // gives 20 rather than 10.
  StyleReader copy;
  // Taken before the copy is opened, because a missing copy means failure only when there was a
  // record to copy. An element without entries goes on with its font.
  const int32_t hadEntries = node->computed != 0;
  Sty_OpenCopy(&copy, &node->computed, store);
  if (hadEntries && copy.copy == nullptr) {
    // No private copy: an empty record would pass for a resolved one, so the slot is emptied and
    // the resolution fails.
    Sty_ReleaseRecord(&node->computed, store);
    return 0;
  }
  const FontRecord* parent = Sub_FontRecordAt(s.facts.fontRecords, parentFont);
  if (parent != nullptr) Bfmt_ResolveFontEntries(context, &copy, parent);
  node->cursor = static_cast<uint8_t>(Sty_GetCursor(&copy));
  uint32_t family = 0;
  StyleFontRequest request{};
  int32_t thousandths = 0;
  Sty_GetFontSize(&copy, &family, &request, &thousandths);
  const uint32_t font = FontRecordFor(store, s, family, request, thousandths);
  // The copy is still closed on this path, but the resolution reports failure whatever the closing
  // returns.
  if (font == 0) {
    Sty_FinishBuild(&copy);
    return 0;
  }
  // The font record's handle travels in extra, where Bfmt_ResolveStyle picks it up as the parent
  // font when it resolves a child. The reader and the record it writes to must agree.
  copy.extra = font;
  if (copy.copy != nullptr) copy.copy->extra = font;
  Bfmt_ResolveLengthEntries(context, &copy, Sub_FontRecordAt(s.facts.fontRecords, font));
  return Sty_FinishBuild(&copy);
}

// Pins an element node's page for a resolution; the node's address holds until Unpin.
ElementNodeBox* Pin(LayoutContext* context, ArenaHandle node, MemHandle* page) {
  *page = Arena_GetPage(&context->boxes, node);
  // The lock comes before the address is taken, so the pointer returned cannot go stale while
  // records are allocated. Each Pin needs one Unpin with the same page.
  if (*page != nullptr) Mem_Lock(*page);
  return Box_As<ElementNodeBox>(context, node);
}
void Unpin(MemHandle page) {
  if (page != nullptr) Mem_Unlock(page);
}

}  // namespace

void Bfmt_ResolveEntryUnit(LayoutContext* context, StyleEntry* entry, const FontRecord* font) {
  const Settings s = Read(context);
  int32_t scale = 1, halves = 1;
  // Only points and pixels break out to the zoom below. Relative units return early, since the
  // font they are measured from already carries its zoom. With no font, em and ex entries keep
  // their unit and value.
  switch (entry->flags & STYLE_UNIT_MASK) {
    case UNIT_EM:
      if (font != nullptr) {
        const int32_t base = Sub_FontEmBase(font, &scale);
        Bfmt_ScaleEntry(entry, base, scale);
      }
      return;
    case UNIT_EX:
      if (font != nullptr) {
        const int32_t base = Sub_FontExBase(font, &halves, &scale);
        Bfmt_ScaleEntry(entry, base, halves * scale);
      }
      return;
    case UNIT_PERCENT:
      // Only for line height is a percentage relative to the font. Other percentages pass through
      // as they are.
      if (entry->property == STYLE_PROP_LINE_HEIGHT && font != nullptr) {
        const int32_t base = Sub_FontEmBase(font, &scale);
        Bfmt_ScaleEntry(entry, base, 100 * scale);
      }
      return;
    case UNIT_PT:
      Bfmt_ScaleEntry(entry, s.facts.dotsPerInch, 72);
      break;
    case UNIT_PX:
      break;
    default:
      return;
  }
  // Zooming needs the frame behind the fonts, hence the test of ok. Inherited values were zoomed
  // when the parent was resolved.
  if (!s.ok || (entry->flags & STYLE_FLAG_INHERITED)) return;
  const int32_t property = entry->property;
  // Font size is left out because ZoomFontSize applies both zooms to it.
  if ((s.facts.zoomFlags & 1) && property != STYLE_PROP_FONT_SIZE && property != STYLE_PROP_TEXT_DECORATION &&
      property != STYLE_PROP_INTERNAL_VALUE) {
    entry->value[0] = static_cast<uint32_t>(Zoom(s, 1, Value(entry)));
  }
  // Line height follows the second zoom as font size does, on top of the first one just applied,
  // so that lines grow with their text.
  if ((s.facts.zoomFlags & 2) && property == STYLE_PROP_LINE_HEIGHT) {
    entry->value[0] = static_cast<uint32_t>(Zoom(s, 2, Value(entry)));
  }
}

void Bfmt_ResolveEntryUnitByHandle(LayoutContext* context, StyleEntry* entry, uint32_t fontRecord) {
  LayoutFrameFacts facts{};
  Box_DescribeFrame(context->frame, &facts);
  // Without font records the font is null, and em and ex entries then stay unresolved.
  const FontRecord* font = facts.fontRecords != nullptr ? Sub_FontRecordAt(facts.fontRecords, fontRecord) : nullptr;
  Bfmt_ResolveEntryUnit(context, entry, font);
}

void Bfmt_ResolveFontEntries(LayoutContext* context, StyleReader* copy, const FontRecord* parentFont) {
  const Settings s = Read(context);
  if (!s.ok || copy->entries == nullptr || parentFont == nullptr) return;
  if (StyleEntry* size = Sty_FindEntry(copy, STYLE_PROP_FONT_SIZE)) {
    ResolveFontSize(context, s, size, parentFont);
    // The limits come after the unit is resolved, so they also hold for sizes computed from em,
    // percentages or keywords that gave pixels.
    LimitFontSize(s, size);
  }
  if (StyleEntry* weight = Sty_FindEntry(copy, STYLE_PROP_FONT_WEIGHT)) {
    ResolveWeight(weight, parentFont->description.weight);
  }
}

void Bfmt_ResolveLengthEntries(LayoutContext* context, StyleReader* copy, const FontRecord* font) {
  if (copy->entries == nullptr) return;
  for (StyleEntry* e = copy->entries; e->property != STYLE_END_PROPERTY; e = Sty_NextEntry(e)) {
    // These two were settled against the parent's font before the element's own font existed, and
    // must not be measured against that font now.
    if (e->property == STYLE_PROP_FONT_SIZE || e->property == STYLE_PROP_FONT_WEIGHT) continue;
    if (e->code != CSS_NO_KEYWORD) continue;
    if (e->valueType == STYLE_VT_INT || e->valueType == STYLE_VT_MILLI) {
      Bfmt_ResolveEntryUnit(context, e, font);
    } else if (e->valueType == STYLE_VT_PAIR) {
      // A pair packs two 16-bit kinds in value[0], the first in the low half, and keeps the
      // numbers in value[1] and value[2]. The kinds are edited here and written back together
      // after the loop.
      uint32_t kinds[2] = {Sty_PairKind(e, 0), Sty_PairKind(e, 1)};
      for (int32_t half = 0; half < 2; ++half) {
        const uint32_t kind = kinds[half];
        if ((kind & STYLE_UNIT_MASK) == UNIT_PERCENT) continue;
        const int32_t type = (kind & STYLE_FLAG_FIXED) ? STYLE_VT_MILLI : STYLE_VT_INT;
        const int32_t flags = static_cast<int32_t>(kind & 0x1F) & ~STYLE_FLAG_FIXED;
        int32_t unit = 0, thousandths = 0;
        ResolveComponent(context, e->property, type, flags, &e->value[1 + half], &unit, &thousandths, font);
        // Unit and thousandths bits are replaced by what the resolution left, while the other bits
        // of the kind are kept.
        kinds[half] = (kind & ~static_cast<uint32_t>(STYLE_UNIT_MASK | STYLE_FLAG_FIXED)) | static_cast<uint32_t>(unit) |
                      (thousandths ? STYLE_FLAG_FIXED : 0u);
      }
      e->value[0] = (kinds[0] & 0xFFFF) | (kinds[1] << 16);
    } else if (e->valueType == STYLE_VT_RECT) {
      for (int32_t side = 0; side < 4; ++side) {
        // Each side has one kind byte in value[0], side 2 in bits 16 to 23, and its number in
        // value[1 + side].
        const uint32_t byte = Sty_RectKind(e, side);
        if (byte & STYLE_FLAG_INHERITED) continue;  // an auto component stays as it is
        const int32_t relative = (byte & STYLE_UNIT_MASK) != UNIT_PX;
        // The byte has no thousandths bit of its own: pixel sides are taken as whole numbers,
        // other units as thousandths. The inherited flag comes from the whole entry, so that
        // inherited rectangles are not zoomed twice.
        const int32_t flags = static_cast<int32_t>(byte & STYLE_UNIT_MASK) | (e->flags & STYLE_FLAG_INHERITED);
        int32_t unit = 0, thousandths = 0;
        ResolveComponent(context, STYLE_PROP_TOP, relative ? STYLE_VT_MILLI : STYLE_VT_INT, flags,
                         &e->value[1 + side], &unit, &thousandths, font);
        const uint32_t updated = (byte & ~static_cast<uint32_t>(STYLE_UNIT_MASK)) | static_cast<uint32_t>(unit);
        e->value[0] = (e->value[0] & ~(0xFFu << (8 * side))) | (updated << (8 * side));
      }
    }
  }
}

int32_t Bfmt_ResolveStyle(LayoutContext* context, ArenaHandle node) {
  const Settings s = Read(context);
  if (!s.ok) return 0;
  const TreeNode* links = Tree_GetNode(&context->boxes, node);
  const ArenaHandle parentNode = links != nullptr ? links->parent : 0;
  // The parent must be an element whose style is already resolved, as its record and font are read
  // here; subtrees are therefore resolved from the top down. The root has no such parent and goes
  // through Bfmt_ResolveRootStyle.
  if (Box_GetKind(context, node) != BOX_ELEMENT || Box_GetKind(context, parentNode) != BOX_ELEMENT) return 0;
  StyleStore* store = context->styles;
  MemHandle nodePage = nullptr, parentPage = nullptr;
  ElementNodeBox* e = Pin(context, node, &nodePage);
  ElementNodeBox* p = Pin(context, parentNode, &parentPage);
  int32_t result = 0;
  // The old record goes before the new one is built, so a failure further on does not bring the
  // former style back.
  Sty_ReleaseRecord(&e->computed, store);
  StyleBuilder builder;
  if (Sty_BeginBuild(&builder, store, &e->computed, &p->computed, ORIGIN_COMPUTED)) {
    // Inherited entries go in first so that the declared ones, merged next, can take their place.
    Sty_InheritEntries(&builder);
    Sty_MergeDeclared(&builder, &e->specified);
    // Read while the build is still open, since the font belongs to the parent's record that the
    // builder uses as its source.
    const uint32_t parentFont = builder.source.extra;
    if (Sty_EndBuild(&builder)) result = FinishResolution(context, s, e, parentFont);
  }
  Unpin(parentPage);
  Unpin(nodePage);
  return result;
}

int32_t Bfmt_ResolveRootStyle(LayoutContext* context, ArenaHandle node) {
  const Settings s = Read(context);
  if (!s.ok || Box_GetKind(context, node) != BOX_ELEMENT) return 0;
  StyleStore* store = context->styles;
  MemHandle page = nullptr;
  ElementNodeBox* root = Pin(context, node, &page);
  int32_t result = 0;
  ArenaHandle nothing = 0;  // the root inherits nothing
  StyleBuilder builder;
  if (Sty_BeginBuild(&builder, store, &root->computed, &nothing, ORIGIN_COMPUTED)) {
    Sty_MergeDeclared(&builder, &root->specified);
    if (Sty_EndBuild(&builder)) {
      uint32_t family = 0;
      StyleFontRequest request{};
      // The store's default font stands in for the parent's font, so a root font size in em or
      // percent is measured from it.
      Sty_GetDefaultFont(store, &family, &request);
      const uint32_t defaultFont = FontRecordFor(store, s, family, request, 0);
      if (defaultFont != 0) {
        // The defaults are set for all users of the font records, before the root's own style is
        // finished. If no record could be made they stay untouched and the result is 0.
        s.facts.fontRecords->defaultFont = defaultFont;
        s.facts.fontRecords->defaultHostFont = Sub_FontRecordAt(s.facts.fontRecords, defaultFont)->hostFont;
        result = FinishResolution(context, s, root, defaultFont);
      }
    }
  }
  Unpin(page);
  return result;
}
