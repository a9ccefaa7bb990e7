#include "layout/replaced_size.h"

#include <algorithm>

#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "markup/items/attr_value.h"
#include "style/style_getters.h"

namespace {

constexpr int32_t UNIT_PERCENT = 4;

// The minimum is applied last, so it wins over a smaller maximum: 50 with minimum 80 and maximum
// 60 gives 80.
int32_t ClampMinWins(int32_t value, int32_t minimum, int32_t maximum) { return std::max(std::min(value, maximum), minimum); }

// A 0 value carries no unit.
void ReadOne(int32_t (*getter)(const StyleReader*, int32_t*), const StyleReader* r, int32_t* value, int32_t* unit) {
  *value = getter(r, unit);
  // Without this a 0% size would count as a percentage later: it could start a search for a
  // containing size, or turn into auto when none is known.
  if (*value == 0) *unit = 0;
}

void ReadSizes(const StyleReader* r, ReplacedSize* s) {
  ReadOne(Sty_GetWidth, r, &s->width, &s->widthUnit);
  ReadOne(Sty_GetHeight, r, &s->height, &s->heightUnit);
  ReadOne(Sty_GetMinWidth, r, &s->minWidth, &s->minWidthUnit);
  ReadOne(Sty_GetMinHeight, r, &s->minHeight, &s->minHeightUnit);
  ReadOne(Sty_GetMaxWidth, r, &s->maxWidth, &s->maxWidthUnit);
  ReadOne(Sty_GetMaxHeight, r, &s->maxHeight, &s->maxHeightUnit);
  // Any negative width or height becomes plain auto, and its unit is dropped so that the
  // percentage steps pass it by.
  if (s->width < 0) s->width = -1, s->widthUnit = 0;
  if (s->height < 0) s->height = -1, s->heightUnit = 0;
}

// The scaling also covers the intrinsic size, so that is saved first and put back when the
// proportions do not apply.
void ScaleForImage(LayoutContext* context, int32_t kind, ReplacedSize* s) {
  if (kind != REPLACED_KIND_IMAGE) return;
  const int32_t iw = s->intrinsicWidth, ih = s->intrinsicHeight;
  Bfmt_HostScaleImageSize(context, s, 0);
  if (!s->keepRatio) s->intrinsicWidth = iw, s->intrinsicHeight = ih;
}

// Must run before percentages are replaced: a percentage minimum still counts as nonzero here,
// though it may become 0 a few lines later.
void SetFreeFlags(ReplacedSize* s) {
  s->widthFree = s->minWidth == 0 && (s->width == 0 || s->maxWidth == 0);
  s->heightFree = s->minHeight == 0 && (s->height == 0 || s->maxHeight == 0);
}

// Control modes come first because they can raise a minimum or lift a maximum; only then is each
// maximum raised to its minimum, taking the minimum's unit along.
void Finish(LayoutContext* context, int32_t kind, ReplacedSize* s) {
  if (kind == REPLACED_KIND_CONTROL) {
    Bfmt_AdjustControlWidth(context, &s->width, &s->minWidth, &s->maxWidth);
    if (s->width < 0) s->widthUnit = 0;
  }
  if (s->minWidth > s->maxWidth) s->maxWidth = s->minWidth, s->maxWidthUnit = s->minWidthUnit;
  if (kind == REPLACED_KIND_CONTROL) {
    Bfmt_AdjustControlHeight(context, 0, &s->height, &s->minHeight, &s->maxHeight);
    if (s->height < 0) s->heightUnit = 0;
  }
  if (s->minHeight > s->maxHeight) s->maxHeight = s->minHeight, s->maxHeightUnit = s->minHeightUnit;
}

}  // namespace

void Bfmt_ReadReplacedSize(LayoutContext* context, const StyleReader* r, int32_t kind, ReplacedSize* s) {
  ReadSizes(r, s);
  ScaleForImage(context, kind, s);
  SetFreeFlags(s);
  // With no base to resolve against, a percentage size takes the intrinsic size, already scaled
  // for an image, a percentage minimum becomes 0 and a percentage maximum becomes none.
  if (s->widthUnit == UNIT_PERCENT) s->width = s->intrinsicWidth, s->widthUnit = 0;
  if (s->minWidthUnit == UNIT_PERCENT) s->minWidth = 0, s->minWidthUnit = 0;
  if (s->maxWidthUnit == UNIT_PERCENT) s->maxWidth = INT32_MAX, s->maxWidthUnit = 0;
  if (s->heightUnit == UNIT_PERCENT) s->height = s->intrinsicHeight, s->heightUnit = 0;
  if (s->minHeightUnit == UNIT_PERCENT) s->minHeight = 0, s->minHeightUnit = 0;
  if (s->maxHeightUnit == UNIT_PERCENT) s->maxHeight = INT32_MAX, s->maxHeightUnit = 0;
  Finish(context, kind, s);
}

void Bfmt_ResolveReplacedSize(LayoutContext* context, const StyleReader* r, ArenaHandle box, int32_t kind,
                              ReplacedSize* s) {
  ReadSizes(r, s);
  ScaleForImage(context, kind, s);
  SetFreeFlags(s);
  int32_t cw = s->containingWidth, ch = s->containingHeight;
  const int32_t widthPercent =
      s->widthUnit == UNIT_PERCENT || s->minWidthUnit == UNIT_PERCENT || s->maxWidthUnit == UNIT_PERCENT;
  // A frame needs the containing width even without a percentage. The lookup also marks the
  // wrappers above the box, so it is made only when needed.
  if ((widthPercent || kind == REPLACED_KIND_FRAME) && cw < 0) cw = Bfmt_PercentWidthBase(context, box);
  if (s->heightUnit == UNIT_PERCENT && ch < 0) ch = Bfmt_PercentHeightBaseMark(context, box, -1);
  // Without a base a percentage width or height becomes auto, a minimum 0 and a maximum none. The
  // unit is cleared either way, so the solver sees pixels only.
  const auto resolve = [](int32_t* value, int32_t* unit, int32_t base, int32_t without) {
    if (*unit != UNIT_PERCENT) return;
    *value = base >= 0 ? Bfmt_PercentOf(base, *value) : without;
    *unit = 0;
  };
  resolve(&s->width, &s->widthUnit, cw, -1);
  resolve(&s->minWidth, &s->minWidthUnit, cw, 0);
  resolve(&s->maxWidth, &s->maxWidthUnit, cw, INT32_MAX);
  resolve(&s->height, &s->heightUnit, ch, -1);
  resolve(&s->minHeight, &s->minHeightUnit, ch, 0);
  resolve(&s->maxHeight, &s->maxHeightUnit, ch, INT32_MAX);
  // The caller gets back the bases that were looked up, not just the sizes.
  s->containingWidth = cw;
  s->containingHeight = ch;
  Finish(context, kind, s);
}

// Units are not looked at here, so percentages must be gone by now.
void Bfmt_SolveReplacedSize(LayoutContext* /*context*/, ReplacedSize* s) {
  // A size from the page (an attribute, a script's property, a style or the image) is held to the
  // bound here, where it enters layout: so is the answer, whichever limit wins.
  for (int32_t* v : {&s->width, &s->height, &s->minWidth, &s->maxWidth, &s->minHeight, &s->maxHeight,
                     &s->intrinsicWidth, &s->intrinsicHeight})
    *v = std::min(*v, BFMT_REPLACED_SIZE_MAX);
  const int32_t iw = s->intrinsicWidth, ih = s->intrinsicHeight;
  // A maximum below its minimum is raised to it, so the cases below can count on min <= max.
  const int32_t minW = s->minWidth, maxW = std::max(s->maxWidth, s->minWidth);
  const int32_t minH = s->minHeight, maxH = std::max(s->maxHeight, s->minHeight);
  const int32_t w = s->width < 0 ? iw : s->width, h = s->height < 0 ? ih : s->height;
  int32_t W = ClampMinWins(w, minW, maxW), H = ClampMinWins(h, minH, maxH);
  // An intrinsic side of 0 gives no ratio: each side keeps its own clamp.
  const int32_t ratio = s->keepRatio && iw > 0 && ih > 0;
  if (!ratio || (s->width >= 0 && s->height >= 0)) {
    // Each side clamped by its own limits.
  } else if (s->width < 0 && s->height >= 0) {
    // The width follows the height after clamping, not the specified one: a 200x100 image with
    // height 80 and maximum height 50 gets H = 50 and W = 50 * 200 / 100 = 100.
    W = ClampMinWins(Attr_MulDiv(H, iw, ih), minW, maxW);
  } else if (s->width >= 0 && s->height < 0) {
    H = ClampMinWins(Attr_MulDiv(W, ih, iw), minH, maxH);
  } else if (w >= minW && w <= maxW) {
    // From here on both sides are auto, so w and h are the intrinsic size. 400x200 with maximum
    // height 100 gives 200x100; a minimum width of 250 would then hold W at 250 and give up the
    // proportions.
    if (h > maxH) W = std::max(Attr_MulDiv(maxH, w, h), minW), H = maxH;
    else if (h < minH) W = std::min(Attr_MulDiv(minH, w, h), maxW), H = minH;
    else W = w, H = h;
  } else if (w < minW) {
    // t is the width that goes with the minimum height. For 50x20 with minimums 100 and 60, t =
    // 150 reaches the minimum width, so the result is 150x60. With a minimum height of 30, t = 75
    // falls short, so the width leads and the result is 100x40.
    const int32_t t = Attr_MulDiv(minH, w, h);
    if (h > maxH) W = minW, H = maxH;
    else if (h < minH && t >= minW) W = std::min(t, maxW), H = minH;
    else W = minW, H = std::min(Attr_MulDiv(minW, h, w), maxH);
  } else {
    // The mirror case, where t is the width that goes with the maximum height. For 800x400 with
    // maximums 400 and 100, t = 200 fits and gives 200x100; with a maximum height of 300, t = 600
    // does not, so the result is 400x200.
    const int32_t t = Attr_MulDiv(maxH, w, h);
    if (h < minH) W = maxW, H = minH;
    else if (h > maxH && t < maxW) W = std::max(t, minW), H = maxH;
    else W = maxW, H = std::max(Attr_MulDiv(maxW, h, w), minH);
  }
  s->width = W;
  s->height = H;
}

void Bfmt_ScaleImageSize(LayoutContext* context, ReplacedSize* s) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  const int32_t scale = facts.imageScale;
  // The scale is in 256ths, so 256 leaves every size as it is.
  if (scale == 256) return;
  // Auto, 0, percentages and an absent maximum stay as they are. The division truncates: at scale
  // 128 a size of 101 becomes 50, and 1 would become 0 but is held at 1.
  const auto apply = [scale](int32_t* value, int32_t unit, int32_t none) {
    if (*value <= 0 || unit == UNIT_PERCENT || *value == none) return;
    *value = Bfmt_Saturate(std::max<int64_t>(static_cast<int64_t>(*value) * scale / 256, 1));
  };
  apply(&s->width, s->widthUnit, 0);
  apply(&s->height, s->heightUnit, 0);
  apply(&s->minWidth, s->minWidthUnit, 0);
  apply(&s->minHeight, s->minHeightUnit, 0);
  apply(&s->maxWidth, s->maxWidthUnit, INT32_MAX);
  apply(&s->maxHeight, s->maxHeightUnit, INT32_MAX);
  apply(&s->intrinsicWidth, 0, 0);
  apply(&s->intrinsicHeight, 0, 0);
}

int32_t Bfmt_LimitImageSize(LayoutContext* context, int32_t* size) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  int32_t& width = size[0];
  int32_t& height = size[2];
  // An auto side leaves nothing to scale in proportion, so the pair is returned untouched.
  if (width < 0 || height < 0) return height;
  // A negative limit stands for the view's layout size; a limit of 0 switches the check off.
  const int32_t maxW = facts.maxImageWidth < 0 ? facts.layoutWidth : facts.maxImageWidth;
  const int32_t maxH = facts.maxImageHeight < 0 ? facts.layoutHeight : facts.maxImageHeight;
  if (maxW > 0 && width > maxW) {
    height = Attr_MulDiv(height, maxW, width);
    width = maxW;
  }
  // Works on the pair the width limit may already have reduced: 1000x500 under 400 and 100 goes to
  // 400x200, then 200x100. This step only shrinks, so the width limit still holds.
  if (maxH > 0 && height > maxH) {
    width = Attr_MulDiv(width, maxH, height);
    height = maxH;
  }
  return height;
}

// The hook replaces the default scaling altogether; the argument reaches only the hook.
void Bfmt_HostScaleImageSize(LayoutContext* context, ReplacedSize* size, intptr_t argument) {
  if (context && context->settings && context->settings->imageScale) {
    context->settings->imageScale(context, size, argument);
  } else {
    Bfmt_ScaleImageSize(context, size);
  }
}

int32_t Bfmt_HostLimitImageSize(LayoutContext* context, int32_t* size) {
  if (context && context->settings && context->settings->imageLimit) return context->settings->imageLimit(context, size);
  return Bfmt_LimitImageSize(context, size);
}

int32_t Bfmt_PercentWidthBase(LayoutContext* context, ArenaHandle box) {
  // The walk is for its marks alone: the width returned is the view's, whichever ancestors were
  // passed. Wrappers above the root block stay unmarked.
  for (ArenaHandle up = Box_ParentOf(context, box); up; up = Box_ParentOf(context, up)) {
    const uint32_t kind = Box_GetKind(context, up);
    if (kind == BOX_WRAPPER) Box_As<WrapperBox>(context, up)->role |= WRAPPER_DEPENDS_ON_CONTAINER;
    if (kind == BOX_BLOCK && Box_As<BlockBox>(context, up)->code == BLOCK_CODE_ROOT) break;
  }
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  return facts.layoutWidth;
}

void Bfmt_AdjustControlWidth(LayoutContext* context, int32_t* width, int32_t* minWidth, int32_t* maxWidth) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  // In mode 1 a width of 120 with minimum 80 becomes minimum 120, auto width and no maximum. An
  // auto width of -1 leaves a minimum of 0 or more unchanged.
  if (facts.controlWidthMode != 1) return;
  *minWidth = std::max(*minWidth, *width);
  *width = -1;
  *maxWidth = INT32_MAX;
}

void Bfmt_AdjustControlHeight(LayoutContext* context, ArenaHandle box, int32_t* height, int32_t* minHeight,
                              int32_t* maxHeight) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  // All the bits of the mask must be set, not just one of them.
  const int32_t flagged = Box_IsKind(context, box, BOX_BLOCK) &&
                          (Box_As<BlockBox>(context, box)->flags & BLOCK_CONTROL_FREE_HEIGHT) == BLOCK_CONTROL_FREE_HEIGHT;
  int32_t mode = facts.controlHeightMode;
  if (mode == 3) mode = flagged ? 2 : 1;
  if (mode == 2) {
    // Mode 2 turns a height into a minimum: height 40 with maximum 200 becomes minimum 40, auto
    // height and no maximum. With neither a height nor a minimum only a positive maximum is
    // lifted, and a height whose maximum is below 1 is left alone.
    if (*minHeight < 1 && *height < 1) {
      if (*maxHeight >= 1) *maxHeight = INT32_MAX;
    } else if (*minHeight < 1 && *height >= 1 && *maxHeight < 1) {
    } else {
      *minHeight = std::max(*minHeight, *height);
      *height = -1;
      *maxHeight = INT32_MAX;
    }
  } else if (mode == 1) {
    // Mode 1 drops the height and the minimum instead of keeping them as a minimum: height 40 with
    // maximum 200 becomes auto with no limits.
    const int32_t small = *minHeight < 1 || *height < 1 || *maxHeight < 1;
    if (!(*minHeight < 1 && (*height < 1 || *maxHeight < 1))) {
      *height = -1;
      *minHeight = 0;
    }
    // A maximum below 1 survives, so a box held to 0 height stays so.
    if (!(small && *maxHeight < 1)) *maxHeight = INT32_MAX;
  }
}
