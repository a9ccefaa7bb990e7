// What layout needs of a frame's view: taking the root's background and the scroll-bar sizes.
//
// The view sits above layout, so it installs these calls (Box_SetViewCalls) before it lays out; a
// context without them has views with no scroll bars that take no background.
#pragma once

#include <cstdint>

struct ViewRecord;
struct StyleGroup;

struct LayoutViewCalls {
  // The view paints the colour and keeps a copy of the decoration group (null: none).
  void (*setBackground)(ViewRecord* view, uint32_t color, const StyleGroup* decoration);
  // The widths of the view's vertical and horizontal scroll bars.
  int32_t (*scrollBarWidth)(ViewRecord* view);
  int32_t (*scrollBarHeight)(ViewRecord* view);
};
void Box_SetViewCalls(const LayoutViewCalls* calls);

void Box_ViewSetBackground(ViewRecord* view, uint32_t color, const StyleGroup* decoration);
int32_t Box_ViewScrollBarWidth(ViewRecord* view);
int32_t Box_ViewScrollBarHeight(ViewRecord* view);
