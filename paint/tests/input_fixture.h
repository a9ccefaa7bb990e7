// The input code's host over fakes: frames and windows are addresses of local bytes, every delivery
// routine writes one line ("keydown k c m", "down x,y b m d", ...) and the frame's document item
// store is the real one, whose queue runs the default-action call the test gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layout/layout_context.h"
#include "markup/items/item_events.h"
#include "markup/items/item_store.h"
#include "paint/input/dom_event.h"
#include "paint/input/input_hooks.h"

struct InputHostFake {
  unsigned char frameBytes[2] = {};
  unsigned char windowBytes = 0;
  unsigned char browserBytes = 0;
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(&frameBytes[0]);
  FrameRecord* otherFrame = reinterpret_cast<FrameRecord*>(&frameBytes[1]);
  WindowRecord* window = reinterpret_cast<WindowRecord*>(&windowBytes);
  BrowserInstance* browser = reinterpret_cast<BrowserInstance*>(&browserBytes);
  FrameRecord* focused = frame;     // the window's focused frame
  intptr_t focusedControl = 0;      // the window's focused form control
  int32_t controlActive = 0;        // what the shell answers for it
  LayoutConfig config{};
  LayoutConfig* configTarget = nullptr;  // where the hooks are published (null: config)
  ItemStore* store = nullptr;       // the frame's item store (null: none)
  ItemStore* otherStore = nullptr;  // the other frame's
  LayoutContext* layout = nullptr;  // the frame's layout
  LayoutContext* otherLayout = nullptr;
  FrameRecord* windowFrames[3] = {};  // press, hover and feedback frames
  int32_t pressX = 0, pressY = 0;
  int32_t prefs[4] = {0, 1, 0, 0};    // INP_PREF_*
  ArenaHandle controlNode = 0;        // the element whose replaced content has the control below
  intptr_t control = 0;
  std::vector<std::string> deliveries;  // deliveries, and "focus item flags", "unloaded", "close"

  InputHostFake();
  ~InputHostFake();
  static InputHostFake* Current();
};

// A document item store over a fake layout tree of the given parents (handle i + 1 has parent
// parents[i]; 0 for the root): every event is processed by the default call when it is set.
struct FakeEventStore {
  ItemStore store{};
  ItemFrameState frameState{};
  std::vector<ArenaHandle> parents;
  std::vector<ArenaHandle> items;
  std::function<int32_t(ItemEvent*)> defaultAction;
  std::function<void(ItemEvent*, const ItemInputRecord*)> prepareInput;
  std::vector<std::string> log;  // "kind target phase"

  explicit FakeEventStore(std::vector<ArenaHandle> boxParents);
  ~FakeEventStore();
};
