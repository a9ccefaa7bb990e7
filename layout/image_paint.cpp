// Painting image items: scaled and banded drawing, derived images and tiles, placeholders and
// background tiling.
#include "layout/image_paint.h"

#include <algorithm>

#include "foundation/text/str_handle.h"
#include "graphics/frame_view.h"
#include "graphics/image_object.h"
#include "layout/box_tree.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/layout_context.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "layout/text_groups.h"
#include "markup/items/attr_value.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

// Draws image items for the painter: element content with its placeholder, tiled backgrounds and
// list markers. Content painting may first make a prescaled copy, then draws the placeholder over
// the rows the image does not cover yet, then the decoded rows through the scaled drawing call.
// Background painting turns a style group into a tile size and origin and repeats the tile over
// the painted area. Both keep scaled bitmaps within the scaledPixelLimit setting by working in
// bands, and prefer an item's derived image to the resource's own. The host is reached through the
// image store's operations, each checked before use.
const ImageStoreOps* Ops() { return Rgeo_GetImageStoreOps(); }

FrameRecord* FrameOf(DocItemStore* store) {
  const ImageStoreOps* ops = Ops();
  LayoutContext* c = ops != nullptr && ops->layout != nullptr ? ops->layout(store) : nullptr;
  return c != nullptr ? c->frame : nullptr;
}

LayoutContext* Layout(DocItemStore* store) {
  const ImageStoreOps* ops = Ops();
  return ops != nullptr && ops->layout != nullptr ? ops->layout(store) : nullptr;
}

ImageSettings* Settings(DocItemStore* store) {
  // With no host settings this shared zeroed record is returned, so callers need no null check: it
  // has no icons, no pixel limit and no prescaling. It is one static object for all stores, so
  // nothing should write to it.
  static ImageSettings none{};
  const ImageStoreOps* ops = Ops();
  ImageSettings* s = ops != nullptr && ops->settings != nullptr ? ops->settings(store) : nullptr;
  return s != nullptr ? s : &none;
}

ImageFrameFacts Facts(DocItemStore* store) {
  ImageFrameFacts f{};
  // Defaults that hold when the host fills nothing in. A zoom of 256 means unscaled, and a zoom of
  // 0 coming back from the host is turned into 256 as well.
  f.visibleMargin = -1;
  f.zoom = 256;
  const ImageStoreOps* ops = Ops();
  if (ops != nullptr && ops->frame != nullptr) ops->frame(store, &f);
  if (f.zoom == 0) f.zoom = 256;
  return f;
}

int32_t Zoomed(const ImageFrameFacts& f, int32_t v) {
  if (f.zoom == 256) return v;
  const int32_t z = Attr_MulDiv(v, f.zoom, 256);
  // A nonzero length never shrinks to nothing: 1 at zoom 64 would be a quarter of a pixel and
  // comes out as 1, so thin borders stay visible. At zoom 384 a length of 20 becomes 30.
  return v != 0 && z == 0 ? 1 : z;
}

// The image-busy word held at 1 while an entry draws.
struct Busy {
  // The constructor keeps the earlier busy value and the destructor puts it back, so scopes can
  // nest: painting a content item holds one while the placeholder and the scaled draw open their
  // own, and the inner ones do not clear the outer one on leaving.
  DocItemStore* store;
  int32_t previous;
  explicit Busy(DocItemStore* s) : store(s) {
    const ImageStoreOps* ops = Ops();
    previous = ops != nullptr && ops->setBusy != nullptr ? ops->setBusy(s, 1) : 0;
  }
  ~Busy() {
    const ImageStoreOps* ops = Ops();
    if (ops != nullptr && ops->setBusy != nullptr) ops->setBusy(store, previous);
  }
};

int32_t CurrentIndex(MemHandle image) {
  const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
  // An image without frames gives -1; otherwise a negative current frame counts as frame 0.
  const int32_t n = o->frameCount > 0 ? std::max(0, o->currentFrame) : -1;
  Mem_Unlock(image);
  return n;
}

int32_t DisplayFormatOf(MemHandle image, const Bitmap* frame) {
  const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
  int32_t id = frame->formatId;
  // The map overrides the frame's own format only where its entry is positive; a format outside
  // the map, or an image without a map, keeps its own id.
  if (o->formatMap != nullptr && id >= 0 && id < IMAGE_FORMAT_MAP_ENTRIES && o->formatMap->displayFormat[id] > 0)
    id = o->formatMap->displayFormat[id];
  Mem_Unlock(image);
  return id;
}

// A derived or converted frame is drawn as it is, even when its format id differs from the display
// format, so it is not converted a second time.
bool Final(const Bitmap* frame) { return (frame->flags & (BITMAP_DERIVED | BITMAP_CONVERTED)) != 0; }

bool Complete(const Bitmap* frame) { return frame != nullptr && frame->decodedRows >= frame->height; }

Rect ClipOf(DocItemStore* store, intptr_t target) {
  Rect clip{};
  // When the target's clip cannot be read the result is an empty rectangle, not an unlimited one.
  if (!Gfx_FrameGetClip(FrameOf(store), target, &clip)) return Rect{};
  return clip;
}

// Draws the bitmap into the rectangle from its top-left, its height limited to the decoded rows.
void DrawRows(DocItemStore* store, intptr_t target, Bitmap* bitmap, Rect r, int32_t sx = 0, int32_t sy = 0) {
  // Limiting the height lets a partly decoded image show its top rows without touching rows that
  // hold no pixels yet: a 100-row bitmap with 40 decoded rows draws at most 40, and nothing at all
  // when no rows are decoded.
  r.height = std::min(r.height, bitmap->decodedRows - sy);
  if (r.height <= 0 || r.width <= 0) return;
  Gfx_FrameDrawImage(FrameOf(store), target, reinterpret_cast<intptr_t>(bitmap), &r, sx, sy);
}

bool Repeats(int32_t repeat, bool horizontal) {
  return repeat == BG_REPEAT || repeat == (horizontal ? BG_REPEAT_X : BG_REPEAT_Y);
}

// A one-frame image of the frame scaled to w x h in its display format, or null.
MemHandle ScaledCopy(MemHandle image, int32_t index, int32_t w, int32_t h) {
  // The frame stays locked until the pixels have been copied, as the scaling reads from it. The
  // caller owns the returned image and must free it or store it.
  Bitmap* source = Gfx_ImageLockFrame(image, index);
  if (source == nullptr) return nullptr;
  const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
  ImageFormatMap* map = o->formatMap;
  Mem_Unlock(image);
  const int32_t format = DisplayFormatOf(image, source);
  MemHandle copy = Gfx_ImageCreate(map);
  Bitmap scaled;
  bool ok = copy != nullptr && Gfx_BitmapCreateScaled(&scaled, format, w, h, source) != 0;
  if (ok) {
    if (!Gfx_ImageAllocFirst(copy, scaled.formatId, w, h)) {
      ok = false;
    } else {
      auto* object = static_cast<ImageObject*>(Mem_Lock(copy));
      Gfx_BitmapCopyPixels(&scaled, &object->frame0);
      // The decoded row count is carried over because drawing stops at that row. The derived flag
      // makes the copy count as final, so later draws use it without another conversion.
      object->frame0.decodedRows = scaled.decodedRows;
      object->frame0.flags |= BITMAP_DERIVED | (scaled.flags & BITMAP_CONVERTED);
      object->currentFrame = 0;
      Mem_Unlock(copy);
    }
    Gfx_BitmapFree(&scaled);
  }
  Gfx_ImageUnlockFrame(image, index);
  // A failure in either the scaling or the allocation ends here, so a half-built copy is never
  // handed out.
  if (!ok && copy != nullptr) {
    Gfx_ImageFree(copy);
    copy = nullptr;
  }
  return copy;
}

}  // namespace

// ---- Drawing an image into a rectangle ----------------------------------------------------------

int32_t Rgeo_DrawImageScaled(DocItemStore* store, intptr_t target, MemHandle image, int32_t width, int32_t height,
                             const Rect* rect) {
  // Returns 0 when drawn or when nothing is visible, -2 when the image has no usable frame, and -6
  // when a scaled bitmap could not be made. The width and height arguments are the image's own
  // size, compared with the rectangle to tell whether scaling is needed.
  if (image == nullptr || Gfx_ImagePeekFrameCount(image) == 0) return -2;
  Busy busy(store);
  const int32_t index = CurrentIndex(image);
  Bitmap* frame = Gfx_ImageLockFrame(image, index);
  if (frame == nullptr) return -2;
  // Zero sets no limit. A positive limit caps the scaled bitmaps but lets an unscaled frame
  // through whole, while a negative one applies its magnitude to unscaled drawing too. The value
  // is widened before it is negated so that the lowest 32-bit number also has a magnitude.
  const int32_t limit = Settings(store)->scaledPixelLimit;
  const int64_t absLimit = limit < 0 ? -static_cast<int64_t>(limit) : limit;
  const Rect clip = ClipOf(store, target);
  Rect visible{};
  const bool any = Gfx_RectIntersect(rect, &clip, &visible) != 0;
  const bool whole = any && visible.x == rect->x && visible.y == rect->y && visible.width == rect->width &&
                     visible.height == rect->height;
  const int64_t pixels = static_cast<int64_t>(rect->width) * rect->height;
  int32_t result = 0;
  const bool unscaled = rect->width == width && rect->height == height && frame->width == width;
  const int32_t format = DisplayFormatOf(image, frame);
  // The frame itself can be drawn only if its pixels are already fit for display. Otherwise even a
  // same-size draw goes through a scaled bitmap, because that step also converts the format.
  if (unscaled && (limit >= 0 || (whole && pixels <= absLimit)) && (Final(frame) || format == frame->formatId)) {
    DrawRows(store, target, frame, *rect);
  } else if (limit == 0 || (whole && pixels <= absLimit)) {
    Bitmap scaled;
    if (Gfx_BitmapCreateScaled(&scaled, format, rect->width, rect->height, frame)) {
      DrawRows(store, target, &scaled, *rect);
      Gfx_BitmapFree(&scaled);
    } else {
      result = -6;
    }
  } else if (any) {
    // Banded: only the visible part, region by region.
    int64_t rows = absLimit / std::max(1, visible.width);
    // Bands are as wide as the visible part while one row fits the limit: with a limit of 1000 and
    // 300 visible pixels across, each band has 3 rows. With 2000 across not even one row fits, so
    // the bands become single rows of up to 1000 pixels. The limit is not zero here, since the
    // branch above takes that case, so both steps are at least 1.
    int64_t columns = visible.width;
    if (rows == 0) {
      rows = 1;
      columns = absLimit;
    }
    for (int32_t y = visible.y; y < visible.y + visible.height && result == 0; y += static_cast<int32_t>(rows)) {
      for (int32_t x = visible.x; x < visible.x + visible.width; x += static_cast<int32_t>(columns)) {
        // The region is in the coordinates of the scaled image, hence the subtraction of the
        // rectangle's corner, and the last band of a row or column is cut to what remains.
        const Rect region = {x - rect->x, y - rect->y,
                             static_cast<int32_t>(std::min<int64_t>(columns, visible.x + visible.width - x)),
                             static_cast<int32_t>(std::min<int64_t>(rows, visible.y + visible.height - y))};
        Bitmap piece;
        if (!Gfx_BitmapCreateScaledRegion(&piece, format, rect->width, rect->height, &region, frame)) {
          result = -6;
          // This leaves only the inner loop; the result test in the outer loop's condition then
          // stops the remaining rows. Bands already drawn stay on the target.
          break;
        }
        DrawRows(store, target, &piece, {x, y, region.width, region.height});
        Gfx_BitmapFree(&piece);
      }
    }
  }
  Gfx_ImageUnlockFrame(image, index);
  return result;
}

// ---- Derived images -----------------------------------------------------------------------------

void Rgeo_PrepareScaledImage(DocItemStore* store, ArenaHandle item, const BackgroundParams* background,
                             int32_t restart) {
  ImageItem* i = Rgeo_Item(store, item);
  // An item whose scaling has failed is not tried again while the flag stands, so a failing
  // allocation is not repeated at each paint.
  if (i == nullptr || (i->flags & IMGITEM_SCALE_FAILED)) return;
  const ArenaHandle resource = Rgeo_ItemResource(store, item);
  const ImageResource* r = Rgeo_Resource(store, resource);
  MemHandle image = r->image;
  if (image == nullptr || (r->flags & IMGRES_FAILED)) return;
  const int32_t frames = Gfx_ImagePeekFrameCount(image);
  if (frames == 0) return;
  // Without restart only a one-frame image whose data is all decoded qualifies, so the copy cannot
  // go stale. With restart only an image of two or more frames qualifies, and the copy is taken
  // from its current frame.
  if (restart ? frames < 2 : (frames != 1 || (r->flags & IMGRES_ALL_DECODED) == 0)) return;
  const int32_t index = restart ? CurrentIndex(image) : 0;
  Bitmap* frame = Gfx_ImageLockFrame(image, index);
  const bool complete = Complete(frame);
  const bool final = frame != nullptr && Final(frame);
  Gfx_ImageUnlockFrame(image, index);
  if (!complete) return;
  int32_t w = 0, h = 0;
  if (i->type == IMGITEM_CONTENT) {
    LayoutContext* c = Layout(store);
    const ArenaHandle box = Rgeo_GetItemBox(store, item);
    if (c == nullptr || box == 0) return;
    const ReplacedBox* rb = Box_As<ReplacedBox>(c, box);
    w = rb->contentWidth;
    h = rb->contentHeight;
    i = Rgeo_Item(store, item);
    // A content item's copy follows its box: one of the same size is kept, and one of another size
    // is freed here before a new one is made. A background item keeps the copy it has, whatever
    // its size.
    if (i->derived != nullptr) {
      const ImageObject* d = static_cast<const ImageObject*>(Mem_Lock(i->derived));
      const bool same = d->width == w && d->height == h;
      Mem_Unlock(i->derived);
      if (same) return;
      Gfx_ImageFree(i->derived);
      i->derived = nullptr;
    }
  } else if (i->type == IMGITEM_BACKGROUND) {
    if (i->derived != nullptr) return;
    w = r->naturalWidth;
    h = r->naturalHeight;
    Rgeo_ScaleImageSize(store, &w, &h);
  } else {
    return;
  }
  if (w <= 0 || h <= 0) return;
  r = Rgeo_Resource(store, resource);
  // No copy is needed when the decoder already produced the wanted size in a final format. With
  // restart the copy is made regardless, as it has to hold one frame of an animation.
  if (!restart && w == r->decodeWidth && h == r->decodeHeight && final) return;
  MemHandle copy = ScaledCopy(image, index, w, h);
  const int32_t repeat = background != nullptr ? background->repeat : 0;
  i = Rgeo_Item(store, item);
  // Copies of 16 pixels or less along a repeating axis are widened into a tile, so that painting
  // needs fewer draws. The single copy is freed once the tile has been built from it, and a null
  // tile falls into the failure case below.
  if (copy != nullptr && i->type == IMGITEM_BACKGROUND && !restart &&
      ((Repeats(repeat, true) && w < 17) || (Repeats(repeat, false) && h < 17))) {
    MemHandle tile = Gfx_ImageTile(copy, Repeats(repeat, true) ? 32 : w, Repeats(repeat, false) ? 32 : h);
    Gfx_ImageFree(copy);
    copy = tile;
  }
  i = Rgeo_Item(store, item);
  if (copy == nullptr) {
    // The flag also affects painting: the content draw then answers -5 without falling back to the
    // unscaled image, and the placeholder treats the item as unusable.
    i->flags |= IMGITEM_SCALE_FAILED;
    return;
  }
  // The item takes ownership. Both branches above leave the old pointer null, so no earlier copy
  // is lost by this assignment.
  i->derived = copy;
  i->flags &= ~IMGITEM_SCALE_FAILED;
}

// ---- Content items ------------------------------------------------------------------------------

namespace {

// unicode-bidi keywords the host's text call takes as flags (rtl is 1).
constexpr int32_t KW_BIDI_EMBED = 46;
constexpr int32_t KW_BIDI_OVERRIDE = 16;
constexpr intptr_t TEXT_FLAG_RTL = 1, TEXT_FLAG_EMBED = 2, TEXT_FLAG_OVERRIDE = 4;

// The direction flags of an element's text from its direction and unicode-bidi.
intptr_t ElementTextFlags(LayoutContext* c, ArenaHandle node) {
  if (c->styles == nullptr || !Box_IsKind(c, node, BOX_ELEMENT)) return 0;
  ArenaHandle computed = Box_As<ElementNodeBox>(c, node)->computed;
  if (computed == 0) return 0;
  StyleReader reader;
  Sty_BeginPeek(&reader, &computed, c->styles);
  const StyleEntry* direction = Sty_FindEntry(&reader, STYLE_PROP_DIRECTION);
  const StyleEntry* bidi = Sty_FindEntry(&reader, STYLE_PROP_UNICODE_BIDI);
  // The flags combine: right-to-left text with a bidi override gives 1 | 4 = 5. Embed and override
  // exclude each other, as both are read from the one unicode-bidi value.
  intptr_t flags = 0;
  if (direction != nullptr && direction->code == CSS_KW_RTL) flags |= TEXT_FLAG_RTL;
  if (bidi != nullptr && bidi->code == KW_BIDI_EMBED) flags |= TEXT_FLAG_EMBED;
  if (bidi != nullptr && bidi->code == KW_BIDI_OVERRIDE) flags |= TEXT_FLAG_OVERRIDE;
  Sty_EndRead(&reader);
  return flags;
}

// The element's text colour against its background, through the painter's contrast rule; black
// while the element's groups hold no colour.
uint32_t ElementTextColour(DocItemStore* store, LayoutContext* c, ArenaHandle flow) {
  // The background counts as opaque white unless the flow has an inline decoration group to take
  // it from. A box that is not a flow therefore gives black on white. The host's contrast call has
  // the last word when it is installed.
  uint32_t colour = 0, background = 0xFFFFFFFFu;
  if (Box_IsKind(c, flow, BOX_FLOW)) {
    colour = static_cast<uint32_t>(Box_GetField(c, flow, FLOW_FIELD_COLOR));
    if (Box_As<FlowBox>(c, flow)->inlineDecoGroup != 0)
      background = static_cast<uint32_t>(Box_GetInlineDecoStyle(c, flow)->data[SGRP_EFFECTIVE_BACKGROUND]);
  }
  if (colour == 0) colour = 0xFF000000u;
  return Ops() != nullptr && Ops()->textColour != nullptr ? Ops()->textColour(store, colour, background) : colour;
}

}  // namespace

// Returns 0 when drawn, -2 only while the image's size is not known yet, -5 when there is nothing
// that can be drawn, and -6 when scaling failed. The -2 of the scaled draw, meaning no usable
// frame, is turned into -5 so that the two cases stay apart.
int32_t Rgeo_DrawItemContent(DocItemStore* store, intptr_t target, ArenaHandle item, const Rect* rect) {
  const ImageItem* i = Rgeo_Item(store, item);
  if (i == nullptr) return -5;
  const ImageResource* r = Rgeo_Resource(store, Rgeo_ItemResource(store, item));
  if (r->state == IMGRES_NOT_LOADING || (r->flags & IMGRES_FAILED) || (i->flags & IMGITEM_SCALE_FAILED) ||
      r->image == nullptr)
    return -5;
  if ((r->flags & IMGRES_SIZE_KNOWN) == 0) return -2;
  // A derived image is passed with its own size as the image size, so when it matches the
  // rectangle the draw can take the unscaled path.
  if (i->derived != nullptr) {
    const ImageObject* d = static_cast<const ImageObject*>(Mem_Lock(i->derived));
    const int32_t w = d->width, h = d->height;
    Mem_Unlock(i->derived);
    const int32_t rc = Rgeo_DrawImageScaled(store, target, i->derived, w, h, rect);
    return rc == -2 ? -5 : rc;
  }
  const int32_t rc = Rgeo_DrawImageScaled(store, target, r->image, r->decodeWidth, r->decodeHeight, rect);
  return rc == -2 ? -5 : rc;
}

// Decides in turn on the icon, the measures, whether to show anything, and the rows still
// uncovered, then draws icon, text and frame under a narrowed clip. It returns early at several
// points, all of them before the clip is changed, so the clip restored at the end is the only one
// that needs undoing.
void Rgeo_DrawPlaceholder(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y) {
  LayoutContext* c = Layout(store);
  const ImageItem* i = Rgeo_Item(store, item);
  if (c == nullptr || i == nullptr) return;
  const ArenaHandle box = Rgeo_GetItemBox(store, item);
  if (box == 0) return;
  Busy busy(store);
  const ReplacedBox* rb = Box_As<ReplacedBox>(c, box);
  const int32_t boxW = rb->contentWidth, boxH = rb->contentHeight, boxFlags = rb->placeholder;  // at the content origin
  const ArenaHandle flow = rb->flow;
  const ArenaHandle resource = Rgeo_ItemResource(store, item);
  const ImageResource* r = Rgeo_Resource(store, resource);
  const ImageSettings* settings = Settings(store);
  const ImageFrameFacts f = Facts(store);
  const ImageStoreState* state = Rgeo_GetImageState(store);
  // 1. The icon by the image's situation.
  const bool unusable = (r->flags & (IMGRES_FAILED | IMGRES_REDECODE_LOOPS)) || (i->flags & IMGITEM_SCALE_FAILED);
  // A refused image prefers icon 2 and an unusable one icon 1. When the preferred icon is not set,
  // the choice falls through to the next that applies, and -1 means that no icon is available.
  int32_t icon = -1;
  if ((r->flags & IMGRES_REFUSED) && settings->icons[2] != nullptr) icon = 2;
  else if (unusable && settings->icons[1] != nullptr) icon = 1;
  else if (settings->icons[0] != nullptr) icon = 0;
  // 2. Border, icon size and margin.
  const int32_t b = std::max(1, std::min({Zoomed(f, 1), boxW / 2, boxH / 2}));
  int32_t iconW = 0, iconH = 0;
  if (icon >= 0) {
    const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(settings->icons[icon]));
    iconW = Zoomed(f, o->width);
    iconH = Zoomed(f, o->height);
    Mem_Unlock(settings->icons[icon]);
  }
  const int32_t margin = std::max(b, Zoomed(f, f.iconMargin));
  // 4. Whether the placeholder shows.
  const bool hasText = i->text != nullptr;
  if (icon == 0 && state != nullptr && (state->flags & IMGSTORE_HIDE_PLACEHOLDERS)) return;
  if (!hasText && (f.placeholderFlags & 0x200)) return;
  // At most one situation bit is chosen, in this order of precedence, and the host's
  // placeholderFlags suppress the placeholder for each bit they contain. Flags of 160 (128 + 32)
  // hide it for an unusable image and for one being loaded, except while its type is awaited with
  // the size unknown (16); a refused image (64) still shows it. An image with no load running gets
  // 0 and is not suppressed here.
  int32_t situation = 0;
  if (r->flags & IMGRES_REFUSED) situation = 64;
  else if (unusable) situation = 128;
  else if (r->state == IMGRES_NOT_LOADING) situation = 256;
  else if (r->load != nullptr) situation = (r->flags & IMGRES_SIZE_KNOWN) == 0 && r->state == IMGRES_WAIT_TYPE ? 16 : 32;
  if (f.placeholderFlags & situation) return;
  int32_t s = f.minPlaceholder;
  // The smallest size is zoomed too, but kept at 2 * b + 1 so that at least one pixel remains
  // inside the two borders.
  if (f.zoom != 256) s = std::max(Zoomed(f, s), 2 * b + 1);
  // With an icon both sides must reach the minimum. Without one, a side needs it only if its flag
  // says so; otherwise the borders plus one pixel are enough, which is 3 for a 1-pixel border.
  if (boxFlags & IMGBOX_ICON) {
    if (boxW < s || boxH < s) return;
  } else {
    if (boxW < ((boxFlags & IMGBOX_MIN_WIDTH) ? s : 2 * b + 1)) return;
    if (boxH < ((boxFlags & IMGBOX_MIN_HEIGHT) ? s : 2 * b + 1)) return;
  }
  // 5. The rows the image already covers.
  int32_t covered = 0;
  if (!unusable && (r->flags & IMGRES_SIZE_KNOWN) && r->image != nullptr && Gfx_ImagePeekFrameCount(r->image) > 0) {
    MemHandle shown = i->derived != nullptr ? i->derived : r->image;
    const int32_t index = CurrentIndex(shown);
    Bitmap* frame = Gfx_ImageLockFrame(shown, index);
    int32_t H = r->decodeHeight;
    if (frame != nullptr) {
      // Only the first frame can be counted as partly decoded; a later current frame counts as
      // covering its full height.
      covered = index == 0 ? frame->decodedRows : frame->height;
      if (i->derived != nullptr) H = frame->height;
    }
    Gfx_ImageUnlockFrame(shown, index);
    // Decoded rows are counted in the image's height and must be turned into box rows: 50 of 200
    // rows in a box 100 high cover 25. The reference height is the derived frame's when a derived
    // image is shown, else the decoded height.
    if (H > 0 && boxH != H && covered != 0) covered = Rgeo_MapRow(covered, boxH, H);
  }
  if (covered >= boxH) return;
  // 6. Clip to the uncovered part.
  FrameRecord* frame = FrameOf(store);
  Rect oldClip{};
  Gfx_FrameGetClip(frame, target, &oldClip);
  // Only the clip moves down past the covered rows. Icon, text and frame are still placed from the
  // full box, so they do not shift while more rows arrive, and the part over the image is simply
  // cut off.
  Rect area = {x, y + covered, boxW, boxH - covered};
  Rect clip{};
  if (!Gfx_RectIntersect(&area, &oldClip, &clip)) return;
  const bool changed = clip.x != oldClip.x || clip.y != oldClip.y || clip.width != oldClip.width ||
                       clip.height != oldClip.height;
  if (changed) Gfx_FrameSetClip(frame, target, &clip);
  int32_t start = b;
  int32_t m = b;
  if ((boxFlags & IMGBOX_ICON) && icon >= 0) {
    m = margin;
    const Rect iconRect = {x + m, y + m, iconW, iconH};
    Rgeo_DrawImageScaled(store, target, settings->icons[icon], iconW, iconH, &iconRect);
    // Text starts after the icon with a margin on each side of it: a 16-pixel icon with a margin
    // of 4 sits at x + 4 and the text at x + 24. Without an icon both offsets are just the border
    // width.
    start = iconW + 2 * m;
  }
  if ((boxFlags & IMGBOX_TEXT) && hasText) {
    // In the element's colour and direction.
    const uint32_t colour = ElementTextColour(store, c, flow);
    const intptr_t flags = ElementTextFlags(c, Rgeo_Item(store, item)->node);
    i = Rgeo_Item(store, item);
    const int32_t length = Str_HandleLength(i->text);
    const char* bytes = static_cast<const char*>(Mem_Lock(i->text));
    const int32_t inset = std::max(0, std::min(m, (boxH - f.fontAscent - f.fontDescent) / 2));
    Gfx_FrameDrawText(frame, target, f.font, bytes, length, f.charset, x + start, y + m, boxW - start,
                      boxH - inset, colour, flags);
    Mem_Unlock(Rgeo_Item(store, item)->text);
  }
  // 7. The two-tone frame.
  const Rect outer = {x, y, boxW, boxH};
  const int32_t styles[4] = {135, 135, 135, 135};
  const uint32_t colours[4] = {0xFF808080u, 0xFFC0C0C0u, 0xFFC0C0C0u, 0xFF808080u};
  const int32_t widths[4] = {b, b, b, b};
  Gfx_FrameDrawBorder(frame, target, &outer, styles, colours, widths);
  if (changed) Gfx_FrameSetClip(frame, target, &oldClip);
}

// The placeholder goes first and the image after it. The order of the first two steps matters as
// well: the placeholder measures its covered rows on the derived image when there is one, so that
// copy has to be made before.
void Rgeo_PaintContentItem(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y) {
  LayoutContext* c = Layout(store);
  if (c == nullptr || Rgeo_Item(store, item) == nullptr) return;
  Busy busy(store);
  if (Settings(store)->prescaled) Rgeo_PrepareScaledImage(store, item, nullptr, 0);
  Rgeo_DrawPlaceholder(store, target, item, x, y);
  const ArenaHandle box = Rgeo_GetItemBox(store, item);
  if (box == 0) return;
  const ReplacedBox* rb = Box_As<ReplacedBox>(c, box);
  // (x, y) is the content origin.
  const Rect content = {x, y, rb->contentWidth, rb->contentHeight};
  Rgeo_DrawItemContent(store, target, item, &content);
}

// Draws only the image, with no prescaling and no placeholder, into the box's width and height
// rather than its content size, and hands the draw's result code back. It returns -5 when the item
// has no box.
int32_t Rgeo_PaintContentItemPlain(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y) {
  LayoutContext* c = Layout(store);
  const ArenaHandle box = c != nullptr ? Rgeo_GetItemBox(store, item) : 0;
  if (box == 0) return -5;
  Busy busy(store);
  const ReplacedBox* rb = Box_As<ReplacedBox>(c, box);
  const Rect r = {x, y, rb->width, rb->height};
  return Rgeo_DrawItemContent(store, target, item, &r);
}

// ---- Backgrounds --------------------------------------------------------------------------------

int32_t Rgeo_ClipTileOrigin(DocItemStore* store, intptr_t target, int32_t tileWidth, int32_t tileHeight,
                            int32_t repeatX, int32_t repeatY, int32_t* x, int32_t* y, Rect* rect) {
  // Cuts the rectangle to the target's clip and then to the tile on each axis that does not
  // repeat. It returns 0 when nothing shows, and by then the rectangle may already have been
  // changed. The tile length of a repeating axis is a divisor, so it must not be zero.
  const Rect clip = ClipOf(store, target);
  Rect cut{};
  if (!Gfx_RectIntersect(rect, &clip, &cut)) return 0;
  *rect = cut;
  auto axis = [](int32_t repeat, int32_t tile, int32_t* origin, int32_t* start, int32_t* size) {
    if (repeat) {
      // The origin moves into the first tile at or before the edge.
      int32_t offset = static_cast<int32_t>((static_cast<int64_t>(*origin) - *start) % tile);
      // The remainder keeps the sign of the difference, so a positive one is moved back by one
      // tile. With tiles of 20, an edge at 25 and an origin at 50 the remainder is 5, the offset
      // -15 and the new origin 10, whose tile covers 10 to 30 and so contains the edge.
      if (offset > 0) offset -= tile;
      *origin = *start + offset;
      return true;
    }
    // Without repetition the origin stays and the range shrinks to the overlap with the single
    // tile; no overlap means nothing to draw.
    const int32_t from = std::max(*start, *origin), to = std::min(*start + *size, *origin + tile);
    if (to <= from) return false;
    *start = from;
    *size = to - from;
    return true;
  };
  if (!axis(repeatX, tileWidth, x, &rect->x, &rect->width)) return 0;
  if (!axis(repeatY, tileHeight, y, &rect->y, &rect->height)) return 0;
  return 1;
}

// The steps are separate from the bitmap's size because the banded caller passes a bitmap holding
// only a piece of the tile while stepping by the whole tile. The origin should lie at or before
// the clip's edge on a repeating axis, since the loops only go forward. Rows not decoded yet are
// left out of each tile.
void Rgeo_DrawTiles(DocItemStore* store, intptr_t target, Bitmap* bitmap, const Rect* clip, int32_t x, int32_t y,
                    int32_t stepX, int32_t stepY, int32_t repeatX, int32_t repeatY) {
  const int32_t rows = std::min(bitmap->height, bitmap->decodedRows);
  if (rows <= 0 || stepX <= 0 || stepY <= 0) return;
  for (int32_t ty = y; ty < clip->y + clip->height; ty += stepY) {
    for (int32_t tx = x; tx < clip->x + clip->width; tx += stepX) {
      Rect tile = {tx, ty, bitmap->width, rows};
      Rect part{};
      if (Gfx_RectIntersect(&tile, clip, &part))
        Gfx_FrameDrawImage(FrameOf(store), target, reinterpret_cast<intptr_t>(bitmap), &part, part.x - tx, part.y - ty);
      if (!repeatX) break;
    }
    if (!repeatY) break;
  }
}

// The region is in tile coordinates, and x and y are the tile's origin on the target. Each band is
// scaled once, drawn at its place in all the repeated tiles and freed before the next, so only one
// band is held at a time. On -6 the earlier bands stay drawn.
int32_t Rgeo_DrawTilesBanded(DocItemStore* store, intptr_t target, Bitmap* frame, int32_t wantedFormat,
                             int32_t tileWidth, int32_t tileHeight, const Rect* region, int32_t bandWidth,
                             int32_t bandHeight, const Rect* clip, int32_t x, int32_t y, int32_t repeatX,
                             int32_t repeatY) {
  for (int32_t by = region->y; by < region->y + region->height; by += bandHeight) {
    for (int32_t bx = region->x; bx < region->x + region->width; bx += bandWidth) {
      const Rect piece = {bx, by, std::min(bandWidth, region->x + region->width - bx),
                          std::min(bandHeight, region->y + region->height - by)};
      Bitmap band;
      if (!Gfx_BitmapCreateScaledRegion(&band, wantedFormat, tileWidth, tileHeight, &piece, frame)) return -6;
      Rgeo_DrawTiles(store, target, &band, clip, x + bx, y + by, tileWidth, tileHeight, repeatX, repeatY);
      Gfx_BitmapFree(&band);
    }
  }
  return 0;
}

// Chooses between drawing the frame directly, scaling only the visible parts of the tile in bands,
// and scaling the whole tile once. A nonzero notFinal rules out the direct way even at matching
// size, because the pixels still need converting. Returns 0, also when nothing shows, or -6 when
// scaling failed.
int32_t Rgeo_DrawBackgroundImage(DocItemStore* store, const ImageFormatMap* formats, intptr_t target, Bitmap* frame,
                                 int32_t tileWidth, int32_t tileHeight, const Rect* clipIn, int32_t x, int32_t y,
                                 int32_t repeatX, int32_t repeatY, int32_t notFinal) {
  const int32_t limit = Settings(store)->scaledPixelLimit;
  const int64_t absLimit = limit < 0 ? -static_cast<int64_t>(limit) : limit;
  const int64_t tilePixels = static_cast<int64_t>(tileWidth) * tileHeight;
  Rect clip = *clipIn;
  const bool small = clip.width < tileWidth || clip.height < tileHeight;
  int32_t format = frame->formatId;
  if (formats != nullptr && format >= 0 && format < IMAGE_FORMAT_MAP_ENTRIES && formats->displayFormat[format] > 0)
    format = formats->displayFormat[format];
  auto direct = [&](Bitmap* bitmap) {
    // Only a fully decoded bitmap goes to the repeating image call. A partial one is tiled by
    // hand, since that path leaves out the missing rows.
    if (bitmap->decodedRows >= bitmap->height) {
      // The repeating image call takes the tile origin relative to the rectangle it fills.
      Gfx_FrameDrawImageEx(FrameOf(store), target, reinterpret_cast<intptr_t>(bitmap), &clip, x - clip.x, y - clip.y,
                           repeatX, repeatY);
    } else {
      Rect area = clip;
      int32_t ox = x, oy = y;
      if (Rgeo_ClipTileOrigin(store, target, tileWidth, tileHeight, repeatX, repeatY, &ox, &oy, &area))
        Rgeo_DrawTiles(store, target, bitmap, &area, ox, oy, tileWidth, tileHeight, repeatX, repeatY);
    }
  };
  if (tileWidth == frame->width && tileHeight == frame->height && !notFinal &&
      !(limit < 0 && (small || tilePixels > absLimit))) {
    direct(frame);
    return 0;
  }
  // A clip narrower or shorter than the tile also takes this way, as scaling the whole tile would
  // produce pixels that are not shown. With a limit of 0 it is skipped and the tile is scaled
  // whole.
  if (limit != 0 && (small || tilePixels > absLimit)) {
    int32_t ox = x, oy = y;
    if (!Rgeo_ClipTileOrigin(store, target, tileWidth, tileHeight, repeatX, repeatY, &ox, &oy, &clip)) return 0;
    // The part of the tile that shows, split at the tile's edge.
    const int32_t sx = clip.x - ox, sy = clip.y - oy;
    const int32_t firstW = std::min(clip.width, tileWidth - sx), firstH = std::min(clip.height, tileHeight - sy);
    // A band spans the tile's width if the limit allows: a limit of 1000 with a tile of 300 gives
    // 300 by 3. With a limit of 200 it is 200 by 1.
    const int32_t bandW = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(tileWidth, absLimit)));
    const int32_t bandH = static_cast<int32_t>(std::max<int64_t>(1, absLimit / bandW));
    // The clip can start inside a tile and run into the next. With a tile of 100, an offset sx of
    // 70 and a clip of 60, the first piece covers tile columns 70 to 99 and the second columns 0
    // to 29. The cut to sx keeps the pieces from overlapping when the clip is wider than a tile.
    const Rect pieces[4] = {{sx, sy, firstW, firstH},
                            {0, sy, std::min(clip.width - firstW, sx), firstH},
                            {sx, 0, firstW, std::min(clip.height - firstH, sy)},
                            {0, 0, std::min(clip.width - firstW, sx), std::min(clip.height - firstH, sy)}};
    for (const Rect& piece : pieces) {
      if (piece.width <= 0 || piece.height <= 0) continue;
      if (Rgeo_DrawTilesBanded(store, target, frame, format, tileWidth, tileHeight, &piece, bandW, bandH, &clip, ox,
                               oy, repeatX, repeatY) != 0)
        return -6;
    }
    return 0;
  }
  Bitmap scaled;
  if (!Gfx_BitmapCreateScaled(&scaled, format, tileWidth, tileHeight, frame)) return -6;
  direct(&scaled);
  Gfx_BitmapFree(&scaled);
  return 0;
}

// The origin comes from the position rectangle, or from the client area for a fixed background,
// while only the paint rectangle decides what is drawn now. An image whose current frame is not
// fully decoded draws nothing.
void Rgeo_PaintImageItem(DocItemStore* store, intptr_t target, const Rect* paint, const Rect* position,
                         const StyleGroup* description) {
  if (description == nullptr || Rgeo_GetImageState(store) == nullptr) return;
  BackgroundParams bg{};
  bg.attachment = description->data[SGRP_BG_ATTACHMENT];
  bg.item = static_cast<ArenaHandle>(description->data[SGRP_BG_IMAGE]);
  bg.x = description->data[SGRP_BG_POSITION_X];
  bg.y = description->data[SGRP_BG_POSITION_Y];
  bg.xPercent = description->data[SGRP_BG_UNIT_X] == 4;
  bg.yPercent = description->data[SGRP_BG_UNIT_Y] == 4;
  bg.repeat = description->data[SGRP_BG_REPEAT];
  const ImageItem* i = Rgeo_Item(store, bg.item);
  if (i == nullptr) return;
  Busy busy(store);
  ImageSettings* settings = Settings(store);
  const ImageFrameFacts f = Facts(store);
  if (settings->prescaled) Rgeo_PrepareScaledImage(store, bg.item, &bg, 0);
  // The area and the origin.
  const bool fixed = bg.attachment == BG_ATTACHMENT_FIXED;
  const Rect client = {0, 0, f.clientWidth, f.clientHeight};
  const Rect area = fixed ? client : *position;
  // Loading and decoding are asked for only when the painted part touches the client area, so a
  // background out of view does not start its load here.
  if (Gfx_RectIntersect(paint, &client, nullptr)) {
    Rgeo_EnsureItemLoading(store, bg.item);
    Rgeo_AllowImageDecode(store, bg.item);
    // Shown: the image's first frame, once decoded, repaints the items (as for image elements).
    Rgeo_MarkImageDisplayed(store, bg.item);
  }
  i = Rgeo_Item(store, bg.item);
  const ImageResource* r = Rgeo_Resource(store, Rgeo_ItemResource(store, bg.item));
  if ((r->flags & IMGRES_SIZE_KNOWN) == 0 || r->image == nullptr) return;
  MemHandle drawn = i->derived != nullptr ? i->derived : r->image;
  if (Gfx_ImagePeekFrameCount(drawn) == 0) return;
  int32_t tileW = r->naturalWidth, tileH = r->naturalHeight;
  Rgeo_ScaleImageSize(store, &tileW, &tileH);
  // A percentage applies to the space left over by the tile: half of the whole with an area of 300
  // and a tile of 100 gives an offset of 100. This uses the size of a single copy, so it must come
  // before the tile size is multiplied for a derived image.
  const int32_t x = area.x + (bg.xPercent ? Attr_MulDiv(bg.x, area.width - tileW, BG_PERCENT_WHOLE) : bg.x);
  const int32_t y = area.y + (bg.yPercent ? Attr_MulDiv(bg.y, area.height - tileH, BG_PERCENT_WHOLE) : bg.y);
  const int32_t index = CurrentIndex(drawn);
  Bitmap* frame = Gfx_ImageLockFrame(drawn, index);
  if (frame == nullptr || !Complete(frame)) {
    Gfx_ImageUnlockFrame(drawn, index);
    return;
  }
  if (i->derived != nullptr) {
    // The derived image holds whole copies of the tile.
    const int32_t baseW = settings->prescaled ? tileW : r->decodeWidth, baseH = settings->prescaled ? tileH : r->decodeHeight;
    if (baseW > 0 && baseH > 0) {
      tileW *= std::max(1, frame->width / baseW);
      tileH *= std::max(1, frame->height / baseH);
    }
  }
  const int32_t repeatX = Repeats(bg.repeat, true) ? 1 : 0, repeatY = Repeats(bg.repeat, false) ? 1 : 0;
  const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(drawn));
  const ImageFormatMap* formats = o->formatMap;
  const int32_t frames = o->frameCount;
  Mem_Unlock(drawn);
  Rect clip{};
  if (!Gfx_RectIntersect(paint, &area, &clip) && !repeatX && !repeatY) {
    Gfx_ImageUnlockFrame(drawn, index);
    return;
  }
  // A repeating background fills the whole painted rectangle, even beyond the positioning area,
  // whereas one that does not repeat stays cut to their overlap.
  if (repeatX || repeatY) clip = *paint;
  if ((repeatX && frame->width <= 16) || (repeatY && frame->height <= 16)) {
    // A small repeating image is widened into a tile first.
    MemHandle tile = Gfx_ImageTile(drawn, repeatX && frame->width <= 16 ? 32 : frame->width,
                                   repeatY && frame->height <= 16 ? 32 : frame->height);
    // The frame's size and state are saved before the unlock because they are needed after it, for
    // counting the copies and for deciding whether to keep the tile.
    const int32_t fw = frame->width, fh = frame->height;
    const bool final = Final(frame);
    Gfx_ImageUnlockFrame(drawn, index);
    if (tile == nullptr) return;
    Bitmap* t = Gfx_ImageLockFrame(tile, 0);
    // The shown tile size grows by the number of copies, so the scale stays the same: an 8-pixel
    // frame in a 32-pixel tile gives 4 across.
    const int32_t across = t->width / std::max(1, fw), down = t->height / std::max(1, fh);
    Rgeo_DrawBackgroundImage(store, formats, target, t, tileW * across, tileH * down, &clip, x, y, repeatX, repeatY, 0);
    Gfx_ImageUnlockFrame(tile, 0);
    ImageItem* item = Rgeo_Item(store, bg.item);
    // The tile is kept as the item's derived image only if none exists yet, the image has no
    // further frames and its frame was final; later paints then find it ready. Otherwise it would
    // freeze an animation or unconverted pixels, so it is freed after this one draw.
    if (item->derived == nullptr && frames <= 1 && final) item->derived = tile;
    else Gfx_ImageFree(tile);
    return;
  }
  Rgeo_DrawBackgroundImage(store, formats, target, frame, tileW, tileH, &clip, x, y, repeatX, repeatY,
                           Final(frame) ? 0 : 1);
  Gfx_ImageUnlockFrame(drawn, index);
}

// ---- The painter's calls ------------------------------------------------------------------------

void Rgeo_RequestImage(DocItemStore* store, ArenaHandle item) {
  // Content painting itself starts neither the load nor the decoding, so the painter asks for them
  // here. For backgrounds the same pair of calls is made during painting.
  Rgeo_EnsureItemLoading(store, item);
  Rgeo_AllowImageDecode(store, item);
}

void Rgeo_MarkImageShown(DocItemStore* store, ArenaHandle item) { Rgeo_MarkImageDisplayed(store, item); }

void Rgeo_PaintImageAt(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y) {
  Rgeo_PaintContentItem(store, target, item, x, y);
}

// A marker has no box to fill, so it is drawn at the image's own size after scaling. The
// resource's image is used even if the item has a derived one, and every failure comes back as -5.
int32_t Rgeo_PaintMarkerImage(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y) {
  int32_t w = 0, h = 0;
  if (!Rgeo_GetItemImageSize(store, item, &w, &h)) return -5;
  Busy busy(store);
  const ImageResource* r = Rgeo_Resource(store, Rgeo_ItemResource(store, item));
  Rgeo_ScaleImageSize(store, &w, &h);
  const Rect rect = {x, y, w, h};
  const int32_t rc = Rgeo_DrawImageScaled(store, target, r->image, r->decodeWidth, r->decodeHeight, &rect);
  return rc == 0 ? 0 : -5;
}
