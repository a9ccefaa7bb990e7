// Whether a rectangle of a document lies in its view's visible part, now or after a scroll (the
// item store's visibility tests and the frame's item searches ask it).
#include <algorithm>

#include "paint/input/hit_targets.h"
#include "paint/view/view_record.h"

int32_t Inp_HitViewRect(ViewRecord* view, const Rect* rect, int32_t dx, int32_t dy) {
  if (view == nullptr || rect == nullptr || rect->width <= 0 || rect->height <= 0) return 0;
  const int64_t width = View_GetClientWidth(view), height = View_GetClientHeight(view);
  if (width <= 0 || height <= 0) return 0;
  // The scroll position after the move, kept inside the document (64 bits: the sums may overflow).
  const int64_t x =
      std::clamp<int64_t>(int64_t{view->scrollX} + dx, 0, std::max<int64_t>(0, view->documentWidth - width));
  const int64_t y =
      std::clamp<int64_t>(int64_t{view->scrollY} + dy, 0, std::max<int64_t>(0, view->documentHeight - height));
  return rect->x < x + width && x < int64_t{rect->x} + rect->width && rect->y < y + height &&
                 y < int64_t{rect->y} + rect->height
             ? 1
             : 0;
}
