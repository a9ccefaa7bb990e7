// Line order: the boxes of an inline container as line layout walks them (text holders stand for
// their runs), and the element a box on a line belongs to. Apart from the line builder so that
// the painter's walks link without the line driver.
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/layout_context.h"
#include "layout/line_layout.h"

namespace {

Tree* T(LayoutContext* c) { return Box_TreeOf(c); }
ArenaHandle Parent(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->parent : 0; }
ArenaHandle NextSibling(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->nextSibling : 0; }
ArenaHandle FirstChild(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->firstChild : 0; }
int32_t IsRun(uint32_t kind) { return kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED; }
// The range test relies on BOX_IMAGE to BOX_PLUGIN being numbered without a gap; a kind added
// between them counts as atomic here.
int32_t IsAtomic(uint32_t kind) { return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN); }

}  // namespace

// Runs answer through their holder's field 1 and a tail through its end mark's, the other inline
// kinds through their own. A kind not listed gives 0, so callers must expect no element.
ArenaHandle Line_BoxElement(LayoutContext* c, ArenaHandle box) {
  const uint32_t kind = Box_GetKind(c, box);
  if (IsRun(kind)) return static_cast<ArenaHandle>(Box_GetField(c, Parent(c, box), 1));
  if (kind == BOX_INLINE_TAIL) return static_cast<ArenaHandle>(Box_GetField(c, Box_As<InlineTailBox>(c, box)->endMark, 1));
  if (kind == BOX_TEXT_HOLDER || kind == BOX_TEXT_HOLDER_TRANSFORMED || kind == BOX_INLINE_START ||
      kind == BOX_INLINE_END || kind == BOX_LINE_BREAK || kind == BOX_LIST_MARKER || kind == BOX_INLINE_SPAN ||
      kind == BOX_INLINE_BLOCK_ANCHOR || IsAtomic(kind)) {
    return static_cast<ArenaHandle>(Box_GetField(c, box, 1));
  }
  return 0;
}

// Given a holder, this steps past it without entering its runs. With a holder of runs r1 and r2,
// then an empty holder, then an image, r1 leads to r2 and r2 to the image.
ArenaHandle Line_NextInlineBox(LayoutContext* c, ArenaHandle box) {
  if (!box) return 0;
  ArenaHandle next = NextSibling(c, box);
  const uint32_t kind = Box_GetKind(c, box);
  // Only these kinds are looked for inside a holder. For another kind, having no next sibling ends
  // the walk.
  if (!next && (IsRun(kind) || kind == BOX_INLINE_TAIL || kind == BOX_INLINE_SPAN)) {
    const ArenaHandle holder = Parent(c, box);
    if (Box_IsTextHolder(c, holder)) next = NextSibling(c, holder);
  }
  while (next && Box_IsTextHolder(c, next)) {
    // A holder without children has nothing to stand for it on the line, so the walk moves on to
    // its sibling.
    if (const ArenaHandle first = FirstChild(c, next)) return first;
    next = NextSibling(c, next);
  }
  return next;
}

// The backward walk enters a holder at its last child, so runs come out in exact reverse of the
// forward order.
ArenaHandle Line_PrevInlineBox(LayoutContext* c, ArenaHandle box) {
  if (!box) return 0;
  ArenaHandle prev = Tree_PrevSibling(T(c), box);
  if (!prev) {
    const ArenaHandle holder = Parent(c, box);
    if (Box_IsTextHolder(c, holder)) prev = Tree_PrevSibling(T(c), holder);
  }
  while (prev && Box_IsTextHolder(c, prev)) {
    if (const ArenaHandle last = Tree_LastChild(T(c), prev)) return last;
    prev = Tree_PrevSibling(T(c), prev);
  }
  return prev;
}


void Line_StoreFloatPosition(LayoutContext* c, ArenaHandle container, ArenaHandle wrapper, const Rect* rect) {
  WrapperBox* w = Box_As<WrapperBox>(c, wrapper);
  if (!w) return;
  int32_t ox = 0, oy = 0;
  // The container's own offset is taken off both coordinates: a rect x of 120 with the container
  // at 20 stores 100.
  Box_OffsetToWrapper(c, container, &ox, &oy);
  w = Box_As<WrapperBox>(c, wrapper);
  w->layout4 = rect->x - ox;
  w->layout5 = rect->y - oy;
}
