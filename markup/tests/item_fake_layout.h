// A fake layout, view and frame for the item store: boxes at given rectangles in document order,
// a view rectangle, and a log of what the store asked (focus moves, navigations, repaints, restyles,
// events sent). Box handles are 1 + the box's index; element nodes are 100 + their serial.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "markup/items/item_events.h"
#include "markup/items/item_store.h"
#include "markup/items/nav_order.h"

// Answers the item store's host calls from a plain vector of boxes, so a test can set any geometry
// or state by writing fields. A test appends boxes with Add and hands the table from Ops to the
// store with the layout's address as context; each callback that needs the layout turns the
// context back with Of and looks its box up by handle. Calls that ask the host to act add a line
// to the log, which tests compare as a whole. Vector order is document order, so parents are added
// before their children. The store pointer has to be set for focus moves and control rectangles to
// reach the items.
struct FakeBox {
  ArenaHandle parent = 0;
  int32_t kind = ITEM_BOX_ELEMENT;
  Rect rect{0, 0, 0, 0};
  // While this is BOX_NO_ANCHOR, boxRect reports the rectangle's left edge as the anchor.
  int32_t anchorX = BOX_NO_ANCHOR;
  int32_t anchorY = 0;
  uint32_t report = 0;
  // What boxRect returns for a box that exists, which lets a test play back other outcomes.
  int32_t result = 0;
  ArenaHandle item = 0;
  uint16_t state = 0;
  int32_t shown = 1;
  int32_t image = 0;  // 1: an image box with the sizes below
  int32_t naturalWidth = -1, naturalHeight = -1, displayedWidth = -1, displayedHeight = -1;
  Rect block{0, 0, 0, 0};  // the whole block's rectangle (none while empty)
  int32_t border = 0;      // the focus rectangle is inset by the border and the outline width
  std::string name;
};

// An element with serial 8 is handle 108. Handles below the base, such as the 1 that tests use for
// an element without a serial, give serial -1.
constexpr ArenaHandle FAKE_ELEMENT_BASE = 100;

struct FakeLayout {
  std::vector<FakeBox> boxes;
  Rect view{0, 0, 100, 100};
  // With 0 here viewRect still fills in the rectangle, but its return value says that there is no
  // view.
  int32_t hasView = 1;
  int32_t focusFrame = 0;
  int32_t resourcesDone = 1;
  // May stay null: moveFocus then just logs, and controlRect reports no rectangle.
  ItemStore* store = nullptr;
  std::vector<std::string> log;

  ArenaHandle Add(ArenaHandle parent, Rect rect, const char* name = "") {
    FakeBox box;
    box.parent = parent;
    box.rect = rect;
    box.name = name;
    boxes.push_back(box);
    // The size after the push is the new index plus one. The first box added gets handle 1, which
    // is what layoutRoot returns.
    return static_cast<ArenaHandle>(boxes.size());
  }
  // Handle 0 and handles past the end give null. The pointer holds until the next Add, since
  // growing the vector may move the boxes; keep the handle across an Add.
  FakeBox* Box(ArenaHandle handle) {
    return handle >= 1 && handle <= boxes.size() ? &boxes[handle - 1] : nullptr;
  }
  // Names a box for the log: its name if it has one, "#3" for a nameless box 3, and "-" for a
  // handle without a box.
  std::string NameOf(ArenaHandle box) {
    FakeBox* b = Box(box);
    if (b == nullptr) return "-";
    return b->name.empty() ? "#" + std::to_string(box) : b->name;
  }
  void Log(const std::string& line) { log.push_back(line); }

  static FakeLayout* Of(void* context) { return static_cast<FakeLayout*>(context); }

  static const ItemHostOps* Ops() {
    // One constant table serves all layouts, as the state comes in through the context. The
    // lambdas capture nothing, which lets them convert to plain function pointers. The walk in
    // nextBox ends with 0: of three boxes, box 2 gives 3 and box 3 gives 0.
    static const ItemHostOps ops = {
        .layoutRoot = [](void* c) -> ArenaHandle { return Of(c)->boxes.empty() ? 0 : 1; },
        .boxParent = [](void* c, ArenaHandle b) -> ArenaHandle {
          FakeBox* box = Of(c)->Box(b);
          return box != nullptr ? box->parent : 0;
        },
        .nextBox = [](void* c, ArenaHandle b) -> ArenaHandle { return b < Of(c)->boxes.size() ? b + 1 : 0; },
        .boxKind = [](void* c, ArenaHandle b) -> int32_t {
          FakeBox* box = Of(c)->Box(b);
          return box != nullptr ? box->kind : ITEM_BOX_END;
        },
        .boxItem = [](void* c, ArenaHandle b) -> ArenaHandle {
          FakeBox* box = Of(c)->Box(b);
          return box != nullptr ? box->item : 0;
        },
        .setBoxItem = [](void* c, ArenaHandle b, ArenaHandle item) {
          if (FakeBox* box = Of(c)->Box(b)) box->item = item;
        },
        .isBoxShown = [](void* c, ArenaHandle b) -> int32_t {
          FakeBox* box = Of(c)->Box(b);
          return box != nullptr && box->shown;
        },
        .boxRect = [](void* c, ArenaHandle b, int32_t, Rect* rect, int32_t* ax, int32_t* ay, uint32_t* report) -> int32_t {
          FakeBox* box = Of(c)->Box(b);
          // A missing box has its own code, apart from whatever result a test has set on an
          // existing one.
          if (box == nullptr) return -2;
          *rect = box->rect;
          *ax = box->anchorX != BOX_NO_ANCHOR ? box->anchorX : box->rect.x;
          *ay = box->rect.y + box->rect.height;
          *report = box->report;
          return box->result;
        },
        .imageSizes = [](void* c, ArenaHandle b, int32_t* nw, int32_t* nh, int32_t* dw, int32_t* dh) -> int32_t {
          FakeBox* box = Of(c)->Box(b);
          // The four sizes are left untouched when the box is missing or is not an image.
          if (box == nullptr || !box->image) return 0;
          *nw = box->naturalWidth, *nh = box->naturalHeight, *dw = box->displayedWidth, *dh = box->displayedHeight;
          return 1;
        },
        .boxState = [](void* c, ArenaHandle b) -> uint16_t {
          FakeBox* box = Of(c)->Box(b);
          return box != nullptr ? box->state : 0;
        },
        .setBoxState = [](void* c, ArenaHandle b, uint16_t state) {
          if (FakeBox* box = Of(c)->Box(b)) box->state = state;
        },
        .boxContains = [](void* c, ArenaHandle ancestor, ArenaHandle b) -> int32_t {
          // The walk starts at the box itself, so a box contains itself. Each parent on the way up
          // has to be a valid handle or 0, since it is looked up without a null check.
          for (ArenaHandle at = b; at != 0; at = Of(c)->Box(at)->parent) {
            if (at == ancestor) return 1;
          }
          return 0;
        },
        .elementSerial = [](void*, ArenaHandle node) -> int32_t {
          return node >= FAKE_ELEMENT_BASE ? static_cast<int32_t>(node - FAKE_ELEMENT_BASE) : -1;
        },
        .serialAround = nullptr,
        .viewRect = [](void* c, Rect* visible) -> int32_t {
          *visible = Of(c)->view;
          return Of(c)->hasView;
        },
        .revealTarget = [](void* c) { Of(c)->Log("reveal"); },
        .isFocusFrame = [](void* c) -> int32_t { return Of(c)->focusFrame; },
        .moveFocus = [](void* c, ArenaHandle item) {
          FakeLayout* f = Of(c);
          f->Log("focus " + std::to_string(item));
          // The focus really moves in the store after the request is logged, so a test can check
          // the log and the focused item.
          if (f->store != nullptr) Node_SetFocusedItem(f->store, item);
        },
        .requestStep = [](void* c) { Of(c)->Log("step"); },
        .prepareInput = nullptr,
        .defaultAction = nullptr,
        .sendDocEvent = [](void* c, ArenaHandle box, int32_t kind) -> int32_t {
          Of(c)->Log("send " + std::to_string(kind) + " " + Of(c)->NameOf(box));
          return 1;
        },
        .runScript = [](void* c, ArenaHandle, ItemBehaviour* record, ItemEvent* event) -> int32_t {
          // The mask keeps the index within the four names; phases 1, 2 and 3 are capture, target
          // and bubble.
          static const char* phases[] = {"?", "capture", "target", "bubble"};
          FakeLayout* f = Of(c);
          f->Log(std::string("script ") + std::to_string(event->kind) + " " + phases[event->phase & 3] + " " +
                 f->NameOf(event->currentBox) + ((record->flags & BEHAVIOUR_CAPTURE) ? " (capture)" : ""));
          return 0;
        },
        .navigate = [](void* c, const char* address, int32_t length, Atom target) -> int32_t {
          // The address comes with a length, so the string is built from both and needs no
          // terminator.
          std::string line = "navigate " + std::string(address, static_cast<size_t>(length));
          if (target != nullptr) line += " -> " + std::string(Atom_Text(target), static_cast<size_t>(Atom_Length(target)));
          Of(c)->Log(line);
          return 0;
        },
        .restyle = [](void* c, ArenaHandle element, int32_t code) {
          Of(c)->Log("restyle " + std::to_string(element) + " " + std::to_string(code));
        },
        .repaint = [](void* c, const Rect* r) {
          // Four numbers of at most 11 characters and 11 fixed characters need 56 bytes with the
          // terminator, so 80 are enough.
          char text[80];
          std::snprintf(text, sizeof(text), "repaint %d,%d %dx%d", r->x, r->y, r->width, r->height);
          Of(c)->Log(text);
        },
        .formControl = nullptr,
        .stepMarquee = nullptr,
        .allResourcesDone = [](void* c) -> int32_t { return Of(c)->resourcesDone; },
        .retainEventData = nullptr,
        .releaseEventData = nullptr,
        .baseTarget = nullptr,
        .bindBoxHandlers = nullptr,
        .restyleContent = [](void* c, ArenaHandle element, int32_t code) {
          Of(c)->Log("restyle content " + std::to_string(element) + " " + std::to_string(code));
        },
        .blockRect = [](void* c, ArenaHandle b, Rect* rect) -> int32_t {
          FakeBox* box = Of(c)->Box(b);
          // A width of 0 counts as having no block, which is the state of a new box.
          if (box == nullptr || box->block.width == 0) return 0;
          *rect = box->block;
          return 1;
        },
        .focusBoxRect = [](void* c, ArenaHandle b, int32_t width, Rect* rect) {
          FakeBox* box = Of(c)->Box(b);
          // A negative outline width adds nothing. With a border of 1 and a width of 2 the inset
          // is 3, so {0, 60, 40, 20} becomes {3, 63, 34, 14}.
          const int32_t inset = (box != nullptr ? box->border : 0) + (width > 0 ? width : 0);
          rect->x += inset;
          rect->y += inset;
          rect->width -= 2 * inset;
          rect->height -= 2 * inset;
        },
        .controlRect = [](void* c, ArenaHandle item, Rect* rect) -> int32_t {
          FakeLayout* f = Of(c);
          // The item is looked up in the store first, and its box then gives the rectangle.
          FakeBox* box = f->store != nullptr ? f->Box(Node_Item(f->store, item)->box) : nullptr;
          if (box == nullptr) return 0;
          *rect = box->rect;
          return 1;
        },
    };
    return &ops;
  }
};
