// A recording fake of the style resolvers, line layout and view services the box tree calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "layout/layout_context.h"
#include "layout/layout_services.h"

struct FakeServices {
  std::vector<std::string> calls;  // "Name" per call, in order
  int32_t failResolve = 0;         // the resolvers answer 0
  uint32_t backgroundColor = 0;
  const StyleGroup* backgroundGroup = nullptr;
  int32_t scrollBarWidth = 0;
  int32_t emPixels = 16;           // Bfmt_ResolveEntryUnitByHandle: the em of every font record
  int32_t itemError = 0;           // Rgeo_GetBackgroundItem answers this code when not 0
  std::vector<uint32_t> released;  // the items Rgeo_ReleaseItem was given, in order
  int32_t scrollExtentChanged = 0;  // what Box_UpdateElementScrollExtent answers
  int32_t failMarker = 0;          // Lay_BuildListMarker answers 0
  std::vector<int32_t> markerOrdinals;  // the ordinals Lay_BuildListMarker was given
  // Line layout: this function when set, else a container without lines, 0 high.
  std::function<int32_t(LayoutContext*, ArenaHandle, LayoutPass*)> lineLayout;
  uint32_t measureCost = 0;        // ms the held clock moves at each Box_GetBlockMetrics
  bool realMetrics = false;        // Box_GetBlockMetrics answers with the real metrics writers
  // Line_MeasureIntrinsic: fills {narrowest, minimum, preferred, summed} of a container; 0 fails.
  std::function<int32_t(LayoutContext*, ArenaHandle, int32_t*)> intrinsic;
  int32_t Count(const std::string& name) const;
};
FakeServices& Fake();
void Fake_Reset();
// An interned style group: the kind's default with the given data fields, for the box's slot.
ArenaHandle Fake_NewGroup(LayoutContext* context, int32_t kind, std::initializer_list<std::pair<int32_t, int32_t>> words);

