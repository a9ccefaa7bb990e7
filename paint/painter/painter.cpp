// The paint pass: invalidation, the view background, the layer order, clipping and opacity.
#include "paint/painter/painter.h"

#include <algorithm>

#include "foundation/heap/mem.h"
#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/style_group.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"
#include "paint/controls/view_host.h"
#include "paint/input/input_dispatch.h"
#include "paint/painter/item_paint.h"
#include "paint/view/view_record.h"

namespace {

// The low two bits of a layer's mode hold its type; the other bits are masked off before
// comparing.
constexpr int32_t LAYER_TYPE_MASK = 3;
constexpr int32_t LAYER_TYPE_FLOAT = 2;
// The two ends of the int32_t range stand for automatic clip edges: the lowest value for top and
// left, the highest for bottom and right.
constexpr int32_t CLIP_AUTO_START = static_cast<int32_t>(0x80000000u);
constexpr int32_t CLIP_AUTO_END = 0x7fffffff;

// Document-order walk of root's subtree: enter(box) answers whether to descend; leave(box) runs
// once the box's children are done (also for a box whose children were skipped).
template <class Enter, class Leave>
void Paint_WalkBoxes(LayoutContext* context, ArenaHandle root, Enter enter, Leave leave) {
  // Works without recursion or a stack of its own by climbing back over the parent links, so the
  // tree's depth costs no memory. The callbacks must leave the links as they are.
  if (root == 0) return;
  ArenaHandle node = root;
  for (;;) {
    const ArenaHandle child = enter(node) ? Box_FirstChildOf(context, node) : 0;
    if (child != 0) {
      node = child;
      continue;
    }
    leave(node);
    for (;;) {
      // Tested before looking for a sibling, so the walk ends at root and does not run on into
      // root's siblings.
      if (node == root) return;
      const ArenaHandle next = Box_NextOf(context, node);
      if (next != 0) {
        node = next;
        break;
      }
      node = Box_ParentOf(context, node);
      leave(node);
    }
  }
}

}  // namespace

bool Paint_IsLayerKind(uint32_t kind) { return kind >= BOX_LAYER_POSITIONED && kind <= BOX_LAYER_INLINE; }

// The kind alone does not decide: a BOX_LAYER_FLOAT box whose mode bits give another type is
// ordered by zIndex like the other layers.
bool Paint_IsFloatLayer(LayoutContext* context, ArenaHandle box) {
  return Box_GetKind(context, box) == BOX_LAYER_FLOAT &&
         (Box_As<LayerBox>(context, box)->params.mode & LAYER_TYPE_MASK) == LAYER_TYPE_FLOAT;
}

// The group of a float layer: 1 (after the content) for an inline-block wrapper, else 0.
int32_t Paint_FloatGroup(LayoutContext* context, ArenaHandle layer) {
  const ArenaHandle wrapper = Box_As<LayerBox>(context, layer)->link;
  if (wrapper == 0 || Box_GetKind(context, wrapper) != BOX_WRAPPER) return 0;
  return (Box_As<WrapperBox>(context, wrapper)->role & WRAPPER_ROLE_MASK) == WRAPPER_INLINE_BLOCK ? 1 : 0;
}

// Answers 0, the same as no flag set, when the host's operations, the frame or its window are
// absent, so callers need no check of their own.
uint32_t Paint_WindowFlags(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  if (ops == nullptr || ops->frameWindow == nullptr || ops->windowFlags == nullptr || frame == nullptr) return 0;
  WindowRecord* window = ops->frameWindow(frame);
  return window != nullptr ? ops->windowFlags(window) : 0;
}

uint32_t Paint_FrameFlags(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  return ops != nullptr && ops->frameFlags != nullptr && frame != nullptr ? ops->frameFlags(frame) : 0;
}

namespace {

bool IsTopFrameOf(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  if (ops == nullptr || ops->frameWindow == nullptr || ops->windowTopFrame == nullptr || frame == nullptr) return false;
  WindowRecord* window = ops->frameWindow(frame);
  return window != nullptr && ops->windowTopFrame(window) == frame;
}


void ClientRect(LayoutContext* context, Rect* out) {
  if (context->view != nullptr) {
    View_GetClientRect(context->view, out);
  } else {
    *out = {};
  }
}

// The rectangle of a layer's content root at its document position.
void LayerRect(LayoutContext* context, ArenaHandle layer, Rect* out, Rect* clip, int32_t* clipped) {
  *out = {};
  *clipped = 0;
  const uint32_t kind = Box_GetKind(context, layer);
  const LayerBox* box = Box_As<LayerBox>(context, layer);
  ArenaHandle root = box->link;
  // Positioned and float layers link to a content box whose first child is the root; the other
  // kinds link to the root directly.
  if (kind == BOX_LAYER_POSITIONED || kind == BOX_LAYER_FLOAT) root = Box_FirstChildOf(context, root);
  if (root == 0) return;
  // A root of another kind keeps a zero size and gets just its position.
  if (Box_GetKind(context, root) == BOX_BLOCK) {
    const BlockBox* block = Box_As<BlockBox>(context, root);
    Gfx_RectSet(out, 0, 0, block->width, block->height);
  }
  int32_t x = 0, y = 0;
  *clipped = Box_GetDocPositionClip(context, root, &x, &y, clip);
  Gfx_RectOffset(out, x, y);
}

// Grows every side by the given amount: x 10, width 50 by 3 becomes x 7, width 56. A negative
// amount shrinks, which Paint_DrawFocusRing uses.
void GrowRect(Rect* rect, int32_t by) {
  rect->x -= by;
  rect->y -= by;
  rect->width += 2 * by;
  rect->height += 2 * by;
}

// The opacity group: an offscreen group over the layer clip that the host composites with alpha
// opacity * 255 / 1000; while it is open the state's target names the group.
int32_t BeginOpacityGroup(FrameRecord* frame, const Rect* clip, int32_t opacity, PaintState* state) {
  // An opaque layer needs no group. The 0 tells Paint_InitState that the target is unchanged and
  // that there is no group to end.
  if (opacity >= PAINT_OPAQUE || (state->flags & PAINT_NOTHING_VISIBLE) != 0) return 0;
  return Gfx_FrameBeginOpacity(frame, clip, opacity, &state->target);
}
void EndOpacityGroup(FrameRecord* frame, int32_t opacity, PaintState* state) {
  Gfx_FrameEndOpacity(frame, opacity, &state->target);
}

}  // namespace

// In a host-driven window the request goes to the host and nothing is painted here. Otherwise the
// painting is done before the call returns. A null rect means the whole client area in the second
// case and is passed on as it is in the first.
void Paint_InvalidateRect(LayoutContext* context, const Rect* rect) {
  FrameRecord* frame = context->frame;
  if ((Paint_WindowFlags(frame) & VIEW_WINDOW_HOST_DRIVEN) != 0) {
    const ViewFrameOps* ops = View_GetFrameOps();
    if (ops != nullptr && ops->repaintHost != nullptr) ops->repaintHost(frame, rect);
    return;
  }
  Rect r{};
  if (rect != nullptr) {
    r = *rect;
  } else {
    ClientRect(context, &r);
  }
  const intptr_t target = Gfx_FrameBeginPaint(frame, &r);
  // Without a target no paint was begun, so Gfx_FrameEndPaint must not be called.
  if (target == 0) return;
  Paint_PaintRect(context, target, &r);
  Gfx_FrameEndPaint(frame);
}

// All the early returns come before LAYOUT_PAINTING is set, so a pass that starts also clears the
// flag. A return added further down would have to clear it and put the view's paint rectangles
// back.
void Paint_PaintRect(LayoutContext* context, intptr_t target, const Rect* rect) {
  if (!context->treeReady || context->rootLayer == 0) return;
  if (Box_GetKind(context, context->rootLayer) != BOX_LAYER_POSITIONED) return;
  if ((Paint_FrameFlags(context->frame) & VIEW_FRAME_FRAMESET) != 0) return;
  context->flags |= LAYOUT_PAINTING;
  ViewRecord* view = context->view;
  // Both rectangles are narrowed to the painted area for the length of the pass and go back to the
  // client rectangle afterwards.
  if (view != nullptr) view->paintRect = view->paintRect2 = *rect;
  FocusRecord focus{};
  // The focus is looked up once and handed down through all layers; the layer it names draws the
  // ring.
  Inp_GetFocusRect(context, 0, 1, &focus);
  Paint_PaintViewBackground(context, target, rect);
  Paint_PaintLayer(context, context->rootLayer, target, rect, &focus);
  if (view != nullptr) {
    View_GetClientRect(view, &view->paintRect);
    view->paintRect2 = view->paintRect;
  }
  context->flags &= ~LAYOUT_PAINTING;
}

void Paint_PaintViewBackground(LayoutContext* context, intptr_t target, const Rect* dirty) {
  ViewRecord* view = context->view;
  if (view == nullptr) return;
  // A background of 0 is normally not filled. A top frame with the transparent setting fills with
  // 0 all the same, so that what was drawn before is cleared.
  const bool clearTop = view->settings != nullptr && (view->settings->flags & VIEW_SETTING_TRANSPARENT_TOP) != 0 &&
                        IsTopFrameOf(context->frame);
  if (view->background != 0 || clearTop) Gfx_FrameFillRect(context->frame, target, dirty, view->background);
  // The root's background image waits for the image items of the layout's render geometry.
}

// Sets up the state for one layer: text locks, opacity group, clip, origin and selection. It has
// to be paired with EndState, which gives back the locks and the clip; an opened group has to be
// ended before that.
void Paint_InitState(LayoutContext* context, ArenaHandle contentRoot, intptr_t target, int32_t rootFlag,
                     ArenaHandle layerMark, const Rect* layerClip, int32_t opacity, PaintState* state) {
  *state = {};
  state->target = target;
  DocumentRecord* document = context->document;
  // Both text blocks stay locked for as long as the state is in use. A null pointer here records
  // that nothing was locked, and EndState goes by it.
  state->docText = document != nullptr && document->tree.text.block != nullptr
                       ? static_cast<const char*>(Mem_Lock(document->tree.text.block))
                       : nullptr;
  state->runText = context->textPool.block != nullptr ? static_cast<const char*>(Mem_Lock(context->textPool.block))
                                                      : nullptr;
  state->charset = document != nullptr ? Doc_StoredCharset(&document->tree) : 0;
  state->layerMark = layerMark;
  state->opacity = PAINT_OPAQUE;
  ArenaHandle origin = contentRoot;
  // A block layer measures its origin at the parent of contentRoot. An inline layer, which has a
  // layer mark, measures it at contentRoot itself, as Paint_PaintLayerLines expects.
  if (rootFlag && layerMark == 0) {
    state->layerRoot = contentRoot;
    origin = Box_ParentOf(context, contentRoot);
  }
  FrameRecord* frame = context->frame;
  if (opacity != PAINT_OPAQUE) {
    bool clipChanged = false;
    if (Gfx_RectIsEmpty(layerClip)) {
      if (context->view != nullptr) state->savedClip = context->view->paintRect2;
      state->flags |= PAINT_NOTHING_VISIBLE;
    } else {
      // The clip is saved before it is narrowed for the group, and PAINT_CLIP_SET is set just when
      // it really changed.
      Gfx_FrameGetClip(frame, target, &state->savedClip);
      if (!Gfx_RectEqual(&state->savedClip, layerClip)) {
        Gfx_FrameSetClip(frame, target, layerClip);
        state->flags |= PAINT_CLIP_SET;
        clipChanged = true;
      }
    }
    if (BeginOpacityGroup(frame, layerClip, opacity, state)) {
      state->opacity = opacity;
    } else if (clipChanged) {
      // The group did not open, so the clip made for it is undone. The state's opacity stays
      // PAINT_OPAQUE, so the layer paints straight to the target and no group is ended later.
      Gfx_FrameSetClip(frame, target, &state->savedClip);
      state->flags &= ~PAINT_CLIP_SET;
    } else {
      state->flags &= ~PAINT_NOTHING_VISIBLE;
    }
  }
  Rect clip{};
  int32_t x = 0, y = 0;
  if (Box_GetDocPositionClip(context, origin, &x, &y, &clip)) {
    Rect frameClip{};
    Gfx_FrameGetClip(frame, state->target, &frameClip);
    Rect cut{};
    // Without overlap the layer's own decorations and content are skipped, but Paint_PaintLayer
    // still visits its child layers.
    if (!Gfx_RectIntersect(&clip, &frameClip, &cut)) {
      state->flags |= PAINT_NOTHING_VISIBLE;
    } else if (!Gfx_RectEqual(&cut, &frameClip)) {
      // If the opacity step has already saved the clip, that value is kept: overwriting it with
      // the narrowed clip would lose the one that was in force before the layer.
      if (state->opacity == PAINT_OPAQUE && (state->flags & PAINT_CLIP_SET) == 0) {
        state->savedClip = frameClip;
        state->flags |= PAINT_CLIP_SET;
      }
      Gfx_FrameSetClip(frame, state->target, &cut);
    }
  }
  state->originX = x;
  state->originY = y;
  Paint_InitSelection(context, contentRoot, state);
}

namespace {
// Releases what the state holds. Clip entries that Paint_PopClip has not taken off are still owned
// by the state and are freed here.
void EndState(LayoutContext* context, PaintState* state) {
  DocumentRecord* document = context->document;
  if (state->docText != nullptr) Mem_Unlock(document->tree.text.block);
  if (state->runText != nullptr) Mem_Unlock(context->textPool.block);
  state->docText = state->runText = nullptr;
  while (state->clipStack != nullptr) {
    PaintClipEntry* next = state->clipStack->next;
    Mem_Free(state->clipStack);
    state->clipStack = next;
  }
  if ((state->flags & PAINT_CLIP_SET) != 0) {
    Gfx_FrameSetClip(context->frame, state->target, &state->savedClip);
  } else if (state->opacity != PAINT_OPAQUE && context->view != nullptr) {
    context->view->paintRect2 = state->savedClip;
  }
}
}  // namespace

// Paints a layer and, by recursion, its child layers from back to front: children of negative
// order, decorations, floats of group 0, content, floats of group 1, focus ring, remaining
// children. Child layers get state.target, so they land in this layer's opacity group when one is
// open.
void Paint_PaintLayer(LayoutContext* context, ArenaHandle layer, intptr_t target, const Rect* dirty,
                      const FocusRecord* focus) {
  const uint32_t kind = Box_GetKind(context, layer);
  if (!Paint_IsLayerKind(kind)) return;
  const LayerBox* box = Box_As<LayerBox>(context, layer);
  ArenaHandle contentBox = 0, contentRoot = 0, extra = 0;
  if (kind == BOX_LAYER_POSITIONED || kind == BOX_LAYER_FLOAT) {
    contentBox = box->link;
    if (contentBox == 0) return;
    contentRoot = Box_FirstChildOf(context, contentBox);
  } else {
    contentRoot = box->link;
    if (kind == BOX_LAYER_INLINE) extra = box->flow;
  }
  const int32_t opacity = box->params.opacity;
  // A fully transparent layer takes its child layers with it, since they would be painted into its
  // group.
  if (opacity <= 0) return;
  Rect clip = *dirty;
  // The group is kept to the part of the dirty rectangle that the layer and the layers inside it
  // can cover.
  if (opacity != PAINT_OPAQUE) {
    Rect bounds{};
    Paint_GetLayerBounds(context, layer, focus, &bounds);
    Gfx_RectIntersect(&bounds, dirty, &clip);
  }
  if (context->document == nullptr) return;
  PaintState state;
  // A block layer passes its root as the layer root, an inline layer adds itself as the layer
  // mark, and positioned and float layers start from the content box with neither.
  if (kind == BOX_LAYER_BLOCK) {
    Paint_InitState(context, contentRoot, target, 1, 0, &clip, opacity, &state);
  } else if (kind == BOX_LAYER_INLINE) {
    Paint_InitState(context, contentRoot, target, 1, layer, &clip, opacity, &state);
  } else {
    Paint_InitState(context, contentBox, target, 0, 0, &clip, opacity, &state);
  }
  const bool inlineLayer = kind == BOX_LAYER_INLINE;
  auto visible = [&]() { return (state.flags & PAINT_NOTHING_VISIBLE) == 0; };
  auto walk = [&](uint32_t passFlags) {
    // The three pass flags are replaced together, so nothing of the previous walk's selection
    // carries over into the next.
    state.flags = (state.flags & ~(PAINT_DECO_OUTER | PAINT_DECO_INNER | PAINT_CONTENT)) | passFlags;
    Paint_PaintLayerContent(context, kind == BOX_LAYER_POSITIONED || kind == BOX_LAYER_FLOAT ? contentBox : contentRoot,
                            &clip, &state);
  };

  // Children of negative order, with the outer decorations just before the first of them.
  bool outerDone = false;
  ArenaHandle child = Box_FirstChildOf(context, layer);
  for (; child != 0; child = Box_NextOf(context, child)) {
    if (child == contentBox || !Paint_IsLayerKind(Box_GetKind(context, child))) continue;
    // Relies on the children being sorted: negative order, then floats, then the rest. The loop
    // stops without moving on, so the later steps continue from the same child. With orders -2,
    // -1, float, 0, 3 this loop paints the first two, the float step the third and the last loop 0
    // and 3.
    if (Paint_IsFloatLayer(context, child) || Box_As<LayerBox>(context, child)->params.zIndex >= 0) break;
    if (!outerDone && !inlineLayer && visible()) {
      walk(PAINT_DECO_OUTER);
      outerDone = true;
    }
    Paint_PaintLayer(context, child, state.target, &clip, focus);
  }
  // If the outer decorations were already drawn under a negative child, just the inner ones
  // remain; otherwise one walk draws both.
  if (!inlineLayer && visible()) walk(PAINT_DECO_INNER | (outerDone ? 0 : PAINT_DECO_OUTER));
  ArenaHandle deferred = 0;
  if (child != 0 && Paint_IsFloatLayer(context, child))
    child = Paint_PaintFloatLayers(context, child, state.target, &clip, focus, 0, &deferred);
  if (visible()) {
    // Set here as well as in walk, because the inline layer's branch does not go through walk.
    state.flags = (state.flags & ~(PAINT_DECO_OUTER | PAINT_DECO_INNER)) | PAINT_CONTENT;
    if (inlineLayer) {
      Paint_PaintLayerLines(context, contentRoot, extra, &clip, &state);
    } else {
      walk(PAINT_CONTENT);
    }
  }
  // Starts at the first float that was put off. Floats of group 0 behind it were painted the first
  // time and now merely end up in the ignored handle.
  if (deferred != 0) {
    ArenaHandle ignored = 0;
    Paint_PaintFloatLayers(context, deferred, state.target, &clip, focus, 1, &ignored);
  }
  // The ring lies over the content and the floats but under the children painted after it.
  if (focus != nullptr && focus->layer == layer && focus->ringWidth >= 1 && visible())
    Paint_DrawFocusRing(context, state.target, &clip, focus);
  for (; child != 0; child = Box_NextOf(context, child)) {
    if (child == contentBox || !Paint_IsLayerKind(Box_GetKind(context, child))) continue;
    Paint_PaintLayer(context, child, state.target, &clip, focus);
  }
  // The group must end before EndState: until then state.target names the group, and EndState
  // would set the saved clip on that instead of on the layer's own target.
  if (state.opacity != PAINT_OPAQUE) EndOpacityGroup(context->frame, state.opacity, &state);
  EndState(context, &state);
}

// Handles the unbroken run of floats from first on and returns the child after it. With groups 0,
// 1, 0, 1, a call for group 0 paints the first and third and defers the second; a call for group 1
// from there paints the second and fourth.
ArenaHandle Paint_PaintFloatLayers(LayoutContext* context, ArenaHandle first, intptr_t target, const Rect* dirty,
                                   const FocusRecord* focus, int32_t group, ArenaHandle* deferred) {
  ArenaHandle child = first;
  for (; child != 0 && Paint_IsFloatLayer(context, child); child = Box_NextOf(context, child)) {
    if (Paint_FloatGroup(context, child) == group) {
      Paint_PaintLayer(context, child, target, dirty, focus);
    } else if (*deferred == 0) {
      *deferred = child;
    }
  }
  return child;
}

// Joins the rectangles of the layer and of the layers nested in it. Subtrees of wrappers are not
// entered.
void Paint_GetLayerBounds(LayoutContext* context, ArenaHandle layer, const FocusRecord* focus, Rect* out) {
  *out = {};
  Paint_WalkBoxes(
      context, layer,
      [&](ArenaHandle node) {
        const uint32_t kind = Box_GetKind(context, node);
        if (kind == BOX_WRAPPER) return false;
        if (!Paint_IsLayerKind(kind)) return true;
        Rect rect{}, clip{};
        int32_t clipped = 0;
        LayerRect(context, node, &rect, &clip, &clipped);
        const bool focusLayer = focus != nullptr && focus->layer == node;
        if (focusLayer) {
          // The ring and the outline lie outside the layer's box, so without this growth the
          // opacity group would cut them off.
          GrowRect(&rect, std::max(focus->ringWidth, focus->outlineWidth));
        } else if (focus != nullptr && focus->outlineWidth > 0 && node == layer) {
          GrowRect(&rect, focus->outlineWidth);
        }
        if (clipped) {
          // The ring can reach two ring widths past the clip: Paint_DrawFocusRing holds its edge
          // at least one width inside the far side of the box, then steps out by one more.
          if (focusLayer && focus->ringWidth > 0) GrowRect(&clip, 2 * focus->ringWidth);
          // A layer that is clipped away adds nothing, but the walk still goes on to its children,
          // whose own clips are looked at separately.
          if (!Gfx_RectIntersect(&rect, &clip, &rect)) return true;
        }
        Gfx_RectUnion(out, &rect, out);
        return true;
      },
      [](ArenaHandle) {});
}

// Answers 0 just when no entry could be allocated, with the clip unchanged. An answer of 1 does
// not mean an entry was pushed: an empty cut and a rectangle that takes nothing away push none, so
// a caller must not pop on the answer alone. The box stored in an entry tells whose clip it is.
int32_t Paint_PushClip(LayoutContext* context, PaintState* state, ArenaHandle box, const Rect* rect,
                       int32_t* empty) {
  *empty = 0;
  Rect current{};
  Gfx_FrameGetClip(context->frame, state->target, &current);
  Rect cut{};
  if (Gfx_RectIsEmpty(rect) || !Gfx_RectIntersect(rect, &current, &cut) || Gfx_RectIsEmpty(&cut)) {
    *empty = 1;
    return 1;
  }
  // A clip from 0 to 100 cut with a rectangle from -10 to 200 stays as it was, so there would be
  // nothing to restore.
  if (Gfx_RectEqual(&cut, &current)) return 1;
  auto* entry = static_cast<PaintClipEntry*>(Mem_Alloc(static_cast<int32_t>(sizeof(PaintClipEntry))));
  if (entry == nullptr) return 0;
  entry->next = state->clipStack;
  entry->previous = current;
  entry->box = box;
  state->clipStack = entry;
  Gfx_FrameSetClip(context->frame, state->target, &cut);
  return 1;
}

// Entries have to come off in the reverse order of pushing, since each holds the clip that was in
// force just below it. An empty stack is left alone.
void Paint_PopClip(LayoutContext* context, PaintState* state) {
  PaintClipEntry* entry = state->clipStack;
  if (entry == nullptr) return;
  Gfx_FrameSetClip(context->frame, state->target, &entry->previous);
  state->clipStack = entry->next;
  Mem_Free(entry);
}

void Paint_DrawFocusRing(LayoutContext* context, intptr_t target, const Rect* dirty, const FocusRecord* focus) {
  // The item store's node rectangles are not reachable yet: the ring goes around the focus box.
  if (focus->box == 0) return;
  Rect item{};
  if (Box_GetKind(context, focus->box) == BOX_BLOCK) {
    const BlockBox* block = Box_As<BlockBox>(context, focus->box);
    int32_t x = 0, y = 0;
    Rect unused{};
    // The position is taken at the parent and the block's own offset added below.
    Box_GetDocPositionClip(context, Box_ParentOf(context, focus->box), &x, &y, &unused);
    Gfx_RectSet(&item, x + block->x, y + block->y, block->width, block->height);
  } else {
    return;
  }
  const ViewRecord* view = context->view;
  if (view != nullptr) Gfx_RectOffset(&item, -view->scrollX, -view->scrollY);
  Rect clip{};
  int32_t x = 0, y = 0;
  const int32_t n = focus->ringWidth;
  // Without a usable clip the ring goes around the whole box and needs no clip change.
  if (!Box_GetDocPositionClip(context, focus->box, &x, &y, &clip) || Gfx_RectIsEmpty(&clip)) {
    Gfx_FrameDrawOutline(context->frame, target, &item, n);
    return;
  }
  Rect r = item;
  GrowRect(&r, n);
  if (!Gfx_RectIntersect(&r, &clip, nullptr)) return;
  // A ring side that would lie beyond the clip is pulled in to just outside the clip's edge, so it
  // stays visible. With n 2, a box at x 10 of width 100 and a clip from 50 to 80, r runs from 8 to
  // 112; left becomes 50 - 2 = 48 and right 80 + 2 = 82.
  const int32_t left = std::max(r.x, std::min(r.x + r.width - n, clip.x) - n);
  const int32_t top = std::max(r.y, std::min(r.y + r.height - n, clip.y) - n);
  const int32_t right = std::min(std::max(clip.x + clip.width, r.x + n) + n, r.x + r.width);
  const int32_t bottom = std::min(std::max(clip.y + clip.height, r.y + n) + n, r.y + r.height);
  Rect ring{};
  Gfx_RectSetCorners(&ring, left, top, right, bottom);
  Rect drawClip{};
  // The ring lies partly outside the clip by design, so the drawing clip has to take in both
  // before it is cut to the dirty rectangle.
  Gfx_RectUnion(&clip, &ring, &drawClip);
  if (!Gfx_RectIntersect(&drawClip, dirty, &drawClip)) return;
  Rect before{};
  Gfx_FrameGetClip(context->frame, target, &before);
  const bool change = !Gfx_RectEqual(&before, &drawClip);
  if (change) Gfx_FrameSetClip(context->frame, target, &drawClip);
  // The outline call takes the rectangle inside the ring, as in the unclipped case, so the ring's
  // outer bounds are shrunk by its width again.
  Rect inner = ring;
  GrowRect(&inner, -n);
  Gfx_FrameDrawOutline(context->frame, target, &inner, n);
  if (change) Gfx_FrameSetClip(context->frame, target, &before);
}

// Applies a style's clip edges, given relative to the box. With replace they overwrite rect;
// otherwise they can only narrow it. For x 0, width 100 with left 10 and right 60, the start edge
// gives x 10, width 90 and the end edge then gives 60 - 10 = 50.
void Paint_ComputeClipRect(Rect* rect, const BlockBox* payload, const StyleGroup* decoration, int32_t replace) {
  const int32_t* clip = &decoration->data[SGRP_CLIP_TOP];  // top, right, bottom, left
  auto startEdge = [&](int32_t value, int32_t* pos, int32_t* extent) {
    const int32_t edge = value == CLIP_AUTO_START ? 0 : value;
    if (replace) {
      *pos = edge;
    } else if (edge > *pos) {
      *extent -= edge - *pos;
      *pos = edge;
    }
  };
  auto endEdge = [&](int32_t value, int32_t boxExtent, int32_t pos, int32_t* extent) {
    // Taken in 64 bits, because the difference of two extreme edges does not fit in 32. Edges that
    // cross, such as left 20 and right 5, give -15 and are held at 0.
    const int64_t edge = value == CLIP_AUTO_END ? boxExtent : value;
    const int32_t size = static_cast<int32_t>(std::clamp<int64_t>(edge - pos, 0, INT32_MAX));
    if (replace || size < *extent) *extent = size;
  };
  // The start edges go first, because each end edge measures its size from the position they leave
  // behind.
  startEdge(clip[3], &rect->x, &rect->width);
  startEdge(clip[0], &rect->y, &rect->height);
  endEdge(clip[1], payload != nullptr ? payload->width : 0, rect->x, &rect->width);
  endEdge(clip[2], payload != nullptr ? payload->height : 0, rect->y, &rect->height);
  // If either extent is gone the whole rectangle is zeroed, position included, so an empty result
  // has a single form.
  if (rect->width <= 0 || rect->height <= 0) *rect = {};
}
