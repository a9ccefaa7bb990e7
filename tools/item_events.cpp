// item_events FILE SCRIPT: builds an HTML file with the HTML tree builder, lays it out in a fake
// layout (each element's box at the rectangle of its data-box="x y w h" attribute, empty without
// one; the root box is 1000 by 1000), makes the document's items (links, event-handler attributes,
// tab indexes, image maps and server-side maps, the first base href), then plays the script's lines
// and prints every event queued with its target and every behaviour run with its phase and box.
//
// Script lines ("#" starts a comment):
//   click X Y    mousedown, mouseup, click and DOMActivate at the deepest box holding the point (an
//                image map's area when the point is in one)
//   move X Y     mouseover and mouseout as the hovered box changes, then mousemove
//   key NAME     keydown at the focused item's box (the root without focus)
//   tab          moves the focus to the next item of the tab order (blur, then focus)
//   load         the document completes: its load event
//
// item_events --areas FILE reads lines "SHAPE;COORDS;X;Y" and prints 1 or 0 for each: whether the
// point hits an area of that shape (the image-map hit test alone, for comparing with a reference).
// Exit codes: 0 done, 1 unreadable file, 2 bad arguments, 3 the parse failed, 4 the engine could not
// start or ran out of memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "markup/items/item_events.h"
#include "markup/tree/doc_attr.h"
#include "markup/items/item_geometry.h"
#include "markup/items/item_store.h"
#include "markup/items/nav_order.h"
#include "markup/tests/item_fake_layout.h"
#include "platform/os_memory.h"
#include "tools/html_dump.h"
#include "tools/read_file.h"
#include "urlmime/url.h"

namespace {

// 64 << 20 is 67,108,864 bytes, which still fits an int32_t. The whole run works from this one
// block, which main hands to the engine once.
constexpr int32_t kHeapSize = 64 << 20;

// Indexed by event kind, so the order must follow the DOM_EVENT_ values. The table works both
// ways: printing looks up a name by kind, and EventKindOf looks up a kind by name. An entry
// missing at the end would leave a null pointer that the comparison there would read.
const char* const kEventNames[DOM_EVENT_KIND_COUNT] = {
    "DOMFocusIn", "DOMFocusOut", "DOMActivate", "click", "dblclick", "mousedown", "mouseup", "mouseover",
    "mousemove", "mouseout", "mousewheel", "contextmenu", "load", "unload", "abort", "error", "select", "change",
    "submit", "reset", "focus", "blur", "resize", "scroll", "wml_action", "pick", "keypress", "keydown", "keyup",
    "script_scheme", "smil_begin", "smil_end", "DOMMouseScroll", "user"};

// An exact, case-sensitive search that gives -1 for a name not in the table. Build uses it on an
// attribute name without its "on", so "onclick" is looked up as "click".
int32_t EventKindOf(const std::string& name) {
  for (int32_t i = 0; i < DOM_EVENT_KIND_COUNT; ++i) {
    if (name == kEventNames[i]) return i;
  }
  return -1;
}

// Build's working copy of one element. The node handle belongs to the document tree and the box
// handle to the fake layout, so the two must not be mixed.
struct Element {
  ArenaHandle node;
  std::string name;
  std::map<std::string, std::string> attrs;
  ArenaHandle box = 0;
};

// All the state of one scripted run. Build fills the layout and the store from the document, then
// Line turns each script line into queued events and Run has the store process them. The engine's
// callbacks reach the same object through Of.
struct Driver {
  FakeLayout layout;
  ItemHostOps ops{};
  ItemFrameState frame{};
  ItemStore store{};
  SchemeRegistry schemes{};
  ::Tree arena{};
  // Null until a base href has been resolved. The driver owns this reference, and main releases it
  // after the store is freed.
  Atom base = nullptr;
  // Box handle of the last move, 0 before the first one, so the first move sends no mouseout.
  ArenaHandle hovered = 0;
  std::vector<std::string> out;

  static Driver* Of(void*);

  void Print(const std::string& line) { std::printf("%s\n", line.c_str()); }

  // The deepest box holding the point.
  ArenaHandle BoxAt(int32_t x, int32_t y) {
    // Box handles are the vector index plus one, so 1 is the root box. It is the answer even for a
    // point outside every rectangle; 0 comes back only when there are no boxes.
    ArenaHandle found = layout.boxes.empty() ? 0 : 1;
    for (size_t i = 1; i < layout.boxes.size(); ++i) {
      const Rect& r = layout.boxes[i].rect;
      // The last match wins. Boxes are added in document order, so a descendant comes after its
      // ancestors, and a later sibling wins over an earlier one it overlaps. The right and bottom
      // edges are outside: x 10 with width 20 holds 10 to 29, and an empty box holds nothing.
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) found = static_cast<ArenaHandle>(i + 1);
    }
    return found;
  }

  // Starts from the box under the point and, when its item is an image with a map, narrows it to
  // the area hit. A point that misses every area stays with the image's box.
  ArenaHandle Target(int32_t x, int32_t y) {
    ArenaHandle box = BoxAt(x, y);
    ArenaHandle item = layout.Box(box) != nullptr ? layout.Box(box)->item : 0;
    if (item != 0 && Node_IsImageMapItem(Node_Item(&store, item)->flags)) {
      ArenaHandle entry = Node_ImageMapEntryOf(&store, item);
      const Rect& r = layout.Box(box)->rect;
      // Areas are tested relative to the image's corner: with the image at 100,50 the page point
      // 130,70 is tested as 30,20.
      ArenaHandle area = Node_FindAreaAt(&store, entry, x - r.x, y - r.y, item);
      if (area != 0) return static_cast<AreaRecord*>(Tree_GetPayload(&store.tree, area))->box;
    }
    return box;
  }

  // Prints the event before giving it to the store, so its line stands ahead of the handler lines
  // that come out when Run processes it.
  void Queue(int32_t kind, ArenaHandle box, int32_t x, int32_t y) {
    Print("event " + std::string(kEventNames[kind]) + " -> " + layout.NameOf(box));
    ItemEvent event{};
    event.kind = kind;
    event.target = box;
    // Focus, blur and load neither bubble nor can be cancelled here; the other kinds do both.
    event.flags = kind == DOM_EVENT_FOCUS || kind == DOM_EVENT_BLUR || kind == DOM_EVENT_LOAD
                      ? 0
                      : ITEM_EVENT_BUBBLES | ITEM_EVENT_CANCELABLE;
    event.x = x;
    event.y = y;
    ItemInputRecord input{};
    input.kind = kind;
    input.x = x;
    input.y = y;
    Node_QueueInputEvent(&store, &input, &event);
  }

  void Run() {
    int32_t delay = 0;
    Node_ProcessQueue(&store, &delay);
  }

  // Returns 1 for a line carried out, and for blank and comment lines; 0 makes main stop with
  // status 2. Reading the numbers is part of each verb's condition, so "click 5" matches no branch
  // and ends up as a bad line.
  int32_t Line(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb) || verb[0] == '#') return 1;
    int32_t x = 0, y = 0;
    if (verb == "click" && (words >> x >> y)) {
      ArenaHandle box = Target(x, y);
      // An image's events carry the point in the image's own pixels.
      if (layout.Box(box)->image) {
        x -= layout.Box(box)->rect.x;
        y -= layout.Box(box)->rect.y;
      }
      // All four events are queued before the single Run at the end of the method.
      for (int32_t kind : {DOM_EVENT_MOUSEDOWN, DOM_EVENT_MOUSEUP, DOM_EVENT_CLICK, DOM_EVENT_DOMACTIVATE}) {
        Queue(kind, box, x, y);
      }
    } else if (verb == "move" && (words >> x >> y)) {
      ArenaHandle box = Target(x, y);
      if (box != hovered) {
        // The old box gets its mouseout before the new one gets its mouseover. While the point
        // stays in one box, only the mousemove below is sent.
        if (hovered != 0) Queue(DOM_EVENT_MOUSEOUT, hovered, x, y);
        Queue(DOM_EVENT_MOUSEOVER, box, x, y);
        hovered = box;
      }
      Queue(DOM_EVENT_MOUSEMOVE, box, x, y);
    } else if (verb == "key" && (words >> verb)) {
      // The name was read over the verb just to check that one is given; the event itself does not
      // carry it.
      ArenaHandle focused = frame.focusedItem;
      Queue(DOM_EVENT_KEYDOWN, focused != 0 ? Node_Item(&store, focused)->box : 1, 0, 0);
    } else if (verb == "tab") {
      int32_t visible = 0;
      Rect rect;
      Rect everything{0, 0, 1000, 1000};
      ArenaHandle next =
          Node_NextItemInDirection(&store, frame.focusedItem, NAV_NEXT_B, 0, 0, &everything, &visible, &rect);
      if (next == 0) {
        Print("tab: no further item");
      } else {
        // The old item is taken from frame.focusedItem, so the blur has to be queued before the
        // focus is moved on the next line.
        if (frame.focusedItem != 0) Queue(DOM_EVENT_BLUR, Node_Item(&store, frame.focusedItem)->box, 0, 0);
        Node_SetFocusedItem(&store, next);
        Queue(DOM_EVENT_FOCUS, Node_Item(&store, next)->box, 0, 0);
      }
    } else if (verb == "load") {
      // The store must be marked complete before it is asked to send the load event.
      store.flags |= ITEM_STORE_DOC_COMPLETE;
      if (!Node_FireDocumentLoad(&store)) Print("load: already sent");
    } else {
      std::fprintf(stderr, "item_events: bad line: %s\n", line.c_str());
      return 0;
    }
    Run();
    return 1;
  }

  // Boxes, items and behaviours of the document's elements, in document order.
  int32_t Build(DocTree* tree) {
    // The elements are all gathered, with their boxes, before any item is made. The second pass
    // then works on these copies in document order, which the base address, the current map and
    // the enclosing links below depend on. A return of 0 means the engine failed, and main turns
    // it into status 4.
    std::vector<Element> elements;
    std::map<ArenaHandle, ArenaHandle> boxOf;  // element -> box
    std::map<ArenaHandle, ArenaHandle> linkOf;  // element of a link -> its item
    ArenaHandle root = Doc_FindHtmlElement(tree);
    std::vector<ArenaHandle> order;
    // Document order without recursion: down to the first child, else on to the next sibling of the
    // nearest node that has one.
    for (ArenaHandle node = root; node != 0;) {
      order.push_back(node);
      TreeNode* links = Tree_GetNode(tree, node);
      if (links->firstChild != 0) {
        node = links->firstChild;
        continue;
      }
      while (node != 0 && node != root && Tree_GetNode(tree, node)->nextSibling == 0) node = Tree_GetNode(tree, node)->parent;
      // Climbing back to the root ends the walk, so siblings of the root are not visited. A root
      // without children ends it at once.
      node = node == root || node == 0 ? 0 : Tree_GetNode(tree, node)->nextSibling;
    }
    for (ArenaHandle node : order) {
      auto* payload = static_cast<DocElementPayload*>(Tree_GetPayload(tree, node));
      if (payload == nullptr || payload->header.nodeClass->kind != DOC_KIND_ELEMENT) continue;
      Element element;
      element.node = node;
      NameText text;
      if (Doc_GetRefName(&payload->name, 1, &text)) {
        // The bytes are copied out before the name reference is released.
        element.name.assign(text.bytes, static_cast<size_t>(text.length));
        Doc_ReleaseRefName(&payload->name, 1);
      }
      AttrIter iter;
      if (Attr_IterBegin(&iter, tree, payload->firstChunk)) {
        AttrEntry* entry;
        const char* value;
        int32_t length;
        while (Attr_IterNext(&iter, &entry, &value, &length)) {
          if (!Doc_EntryHasName(entry)) continue;
          const NameRef name = entry->name;
          std::string valueText = value != nullptr ? std::string(value, static_cast<size_t>(length)) : "";
          if (Doc_GetRefName(&name, 0, &text)) {
            // A repeated attribute name keeps its last value, and an attribute without a value is
            // stored as empty text.
            element.attrs[std::string(text.bytes, static_cast<size_t>(text.length))] = valueText;
            Doc_ReleaseRefName(&name, 0);
          }
        }
        Attr_IterEnd(&iter);
      }
      ArenaHandle parentNode = Tree_GetNode(tree, node)->parent;
      // A parent comes before its children in the walk, so its box already exists. The root finds
      // none and gets 0 as its parent.
      ArenaHandle parentBox = boxOf.count(parentNode) ? boxOf[parentNode] : 0;
      Rect rect{0, 0, 0, 0};
      if (node == root) rect = {0, 0, 1000, 1000};
      if (element.attrs.count("data-box")) {
        // Fields that cannot be read keep their defaults: "10 20" gives a box at 10,20 with no
        // size, which no point can hit. A data-box on the root replaces its 1000 by 1000.
        std::sscanf(element.attrs["data-box"].c_str(), "%d %d %d %d", &rect.x, &rect.y, &rect.width, &rect.height);
      }
      // An element with an id prints as "div#menu"; others get the number of the box about to be
      // added, such as "p[7]", which keeps labels apart.
      std::string label = element.attrs.count("id") ? element.name + "#" + element.attrs["id"]
                                                      : element.name + "[" + std::to_string(layout.boxes.size() + 1) + "]";
      element.box = layout.Add(parentBox, rect, label.c_str());
      boxOf[node] = element.box;
      elements.push_back(element);
    }

    // The map most recently met in document order; the areas that follow are added to it. An area
    // ahead of the first map is skipped.
    ArenaHandle currentMap = 0;
    for (Element& element : elements) {
      auto has = [&](const char* name) { return element.attrs.count(name) != 0; };
      // Once a base has been resolved, later ones are ignored. It applies to links after it in
      // document order; earlier ones resolve against the fixed document address.
      if (element.name == "base" && has("href") && base == nullptr) {
        Atom document = Atom_InternCStr("http://example.test/document.html");
        const std::string& href = element.attrs["href"];
        Url_ResolveAscii(document, href.c_str(), static_cast<int32_t>(href.size()), &schemes, &base, nullptr);
        Atom_Release(document);
      }
      bool handlers = false;
      // The name must be longer than "on" itself. An unknown name such as "onfoo" still earns the
      // element an item, though the handler loop below adds no record for it.
      for (auto& [name, value] : element.attrs) handlers |= name.size() > 2 && name.compare(0, 2, "on") == 0;
      bool wanted = handlers || has("href") || has("tabindex") || element.name == "img" || element.name == "area";
      if (element.name == "map") {
        const std::string& name = element.attrs["name"];
        currentMap = Node_AddKeyedEntry(&store, name.c_str(), static_cast<int32_t>(name.size()), element.box);
      }
      if (!wanted) continue;
      ArenaHandle item = Node_NewItem(&store, element.box, element.node, 0);
      if (item == 0) return 0;
      // Links box and item in both directions: Target goes from box to item, while key and tab go
      // from item to box.
      layout.Box(element.box)->item = item;
      if (has("tabindex")) Node_Item(&store, item)->tabIndex = std::atoi(element.attrs["tabindex"].c_str());
      if (has("href")) {
        Atom address = nullptr;
        const std::string& href = element.attrs["href"];
        // Retaining the base gives both branches a reference of their own, so the one release
        // below fits either case.
        Atom from = base != nullptr ? Atom_Retain(base) : Atom_InternCStr("http://example.test/document.html");
        Url_ResolveAscii(from, href.c_str(), static_cast<int32_t>(href.size()), &schemes, &address, nullptr);
        Atom_Release(from);
        Atom target = has("target") ? Atom_InternCStr(element.attrs["target"].c_str()) : nullptr;
        int32_t ok = Node_SetLink(&store, item, address, target);
        // Both references are dropped before the result is checked, so a failed link does not leak
        // them.
        if (address != nullptr) Atom_Release(address);
        if (target != nullptr) Atom_Release(target);
        if (!ok) return 0;
        Node_Item(&store, item)->flags |= ITEM_LINK_UNVISITED;
        // Lets an ismap image further down the document find this link among its ancestors.
        linkOf[element.node] = item;
      }
      // The map is sorted by name, so records are appended alphabetically, not in source order:
      // onclick comes before onmousedown. The attribute's value is not passed on, since
      // RunScriptLine prints only the event.
      for (auto& [name, value] : element.attrs) {
        if (name.size() <= 2 || name.compare(0, 2, "on") != 0) continue;
        int32_t kind = EventKindOf(name.substr(2));
        if (kind < 0) continue;
        ArenaHandle record = Node_NewHandlerRecord(&store, kind, nullptr, 0, 1, 0);
        if (record == 0) return 0;
        Node_AppendItem(&store, item, record);
      }
      if (element.name == "area" && currentMap != 0) {
        const std::string& shape = element.attrs["shape"];
        const std::string& coords = element.attrs["coords"];
        if (!Node_ParseAreaShape(&store, currentMap, element.box, has("shape") ? shape.c_str() : nullptr,
                                 static_cast<int32_t>(shape.size()), coords.c_str(), static_cast<int32_t>(coords.size()),
                                 has("href"), has("nohref"))) {
          return 0;
        }
      }
      if (element.name == "img") {
        FakeBox* box = layout.Box(element.box);
        box->image = 1;
        // The displayed size is the box's own; the natural size is set only when data-natural
        // gives one.
        box->displayedWidth = box->rect.width;
        box->displayedHeight = box->rect.height;
        if (has("data-natural")) {
          std::sscanf(element.attrs["data-natural"].c_str(), "%d %d", &box->naturalWidth, &box->naturalHeight);
        }
        if (has("usemap")) {
          std::string name = element.attrs["usemap"];
          // Drops the leading "#", so that "#m" names the entry added for a map called "m".
          if (!name.empty() && name[0] == '#') name.erase(0, 1);
          if (!Node_SetUseMap(&store, item, name.c_str(), static_cast<int32_t>(name.size()))) return 0;
        }
        if (has("ismap")) {
          // The enclosing link's address takes the click point.
          for (ArenaHandle at = Tree_GetNode(tree, element.node)->parent; at != 0; at = Tree_GetNode(tree, at)->parent) {
            if (!linkOf.count(at)) continue;
            ArenaHandle link = Node_FindChildByTag(&store, linkOf[at], 0, BEHAVIOUR_LINK);
            ArenaHandle ismap = Node_NewIsmapRecord(&store, link);
            if (ismap == 0) return 0;
            Node_AppendItem(&store, item, ismap);
            Node_Item(&store, item)->flags |= ITEM_LINK_UNVISITED;
            break;
          }
        }
      }
    }
    // Runs after the loop because an image may come before the map it uses; by now all maps, areas
    // and images are in place.
    if (!Node_RebuildAllAreaItems(&store, 0)) return 0;
    store.flags |= ITEM_STORE_RECTS_STALE;
    Node_RefreshItemGeometry(&store);
    return 1;
  }
};

// The callbacks ignore their context argument and find the driver here, so main must set this
// before the store can call any of them.
Driver* g_driver = nullptr;
Driver* Driver::Of(void*) { return g_driver; }

// Prints the box whose handler is running, which during capture and bubbling differs from the
// event's target. The mask keeps the phase inside the four-entry table.
int32_t RunScriptLine(void* context, ArenaHandle, ItemBehaviour* record, ItemEvent* event) {
  static const char* phases[] = {"?", "capture", "target", "bubble"};
  Driver* driver = Driver::Of(context);
  driver->Print("  on" + std::string(kEventNames[event->kind]) + " " + phases[event->phase & 3] + " " +
                driver->layout.NameOf(event->currentBox));
  (void)record;
  return 0;
}

// Prints the address by its given length, without relying on a terminator; the target is added
// only when there is one.
int32_t NavigateLine(void* context, const char* address, int32_t length, Atom target) {
  std::string line = "  navigate " + std::string(address, static_cast<size_t>(length));
  if (target != nullptr) line += " target " + std::string(Atom_Text(target), static_cast<size_t>(Atom_Length(target)));
  Driver::Of(context)->Print(line);
  return 0;
}

// Queues the document's event like a scripted one, at point 0,0, so it prints its own event line.
int32_t SendDocEventLine(void* context, ArenaHandle box, int32_t kind) {
  Driver* driver = Driver::Of(context);
  driver->Queue(kind, box, 0, 0);
  return 1;
}

// Tests each line's shape alone in one map entry, without a layout or callbacks. A line without
// exactly four fields stops the run with status 2, and an area that cannot be made with 4; results
// already printed stand.
int Areas(const char* path) {
  std::string text;
  if (!Tool_ReadFile(path, &text)) return 1;
  ItemFrameState frame;
  Node_InitFrameState(&frame);
  ItemStore store;
  if (!Node_InitStore(&store, &frame, nullptr, nullptr)) return 4;
  ArenaHandle entry = Node_AddKeyedEntry(&store, "m", 1, 1);
  std::istringstream lines(text);
  std::string line;
  int status = 0;
  while (entry != 0 && std::getline(lines, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ';')) fields.push_back(field);
    // Empty coordinates still count as a field, so "default;;5;5" has four. An empty last field
    // does not: "rect;0,0,9,9;5;" has three and is rejected.
    if (fields.size() != 4) {
      status = 2;
      break;
    }
    ArenaHandle area = Node_ParseAreaShape(&store, entry, 0, fields[0].c_str(), static_cast<int32_t>(fields[0].size()),
                                           fields[1].c_str(), static_cast<int32_t>(fields[1].size()), 1, 0);
    if (area == 0) {
      status = 4;
      break;
    }
    int32_t x = static_cast<int32_t>(std::strtoll(fields[2].c_str(), nullptr, 10));
    int32_t y = static_cast<int32_t>(std::strtoll(fields[3].c_str(), nullptr, 10));
    std::printf("%d\n", Node_FindAreaAt(&store, entry, x, y, 0) == area ? 1 : 0);
    // Without this the next line's point would also be tested against this line's area.
    Node_ClearAreaRecords(&store, entry);
  }
  Node_FreeStore(&store);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the arguments are looked at, because both modes need the engine's memory.
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "item_events: cannot start the engine heap\n");
    return 4;
  }
  // Checked first, as this form also has three arguments and would otherwise be taken for FILE and
  // SCRIPT.
  if (argc == 3 && std::strcmp(argv[1], "--areas") == 0) return Areas(argv[2]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: item_events FILE SCRIPT | --areas FILE\n");
    return 2;
  }
  std::string html, script;
  if (!Tool_ReadFile(argv[1], &html) || !Tool_ReadFile(argv[2], &script)) {
    std::fprintf(stderr, "item_events: cannot read the files\n");
    return 1;
  }
  HtmlDumpEnv env;
  if (!env.Start()) return 4;
  HtmlDumpOptions options;
  if (env.Parse(reinterpret_cast<const uint8_t*>(html.data()), static_cast<int32_t>(html.size()), options) != 1 ||
      env.Tree() == nullptr) {
    env.Close();
    env.Stop();
    return 3;
  }
  int status = 0;
  {
    static Driver driver;
    g_driver = &driver;
    // Works on a copy of the fake layout's operations, so replacing these three leaves the shared
    // table as it was.
    driver.ops = *FakeLayout::Ops();
    driver.ops.runScript = RunScriptLine;
    driver.ops.navigate = NavigateLine;
    driver.ops.sendDocEvent = SendDocEventLine;
    Node_InitFrameState(&driver.frame);
    driver.frame.documentWidth = driver.frame.documentHeight = 1000;
    driver.layout.view = {0, 0, 1000, 1000};
    // The order matters: the schemes are set up in the arena, so it comes first. A failure skips
    // the remaining steps, and the store is freed only in the branch where it was initialised.
    if (!Tree_Init(&driver.arena) || !Url_InitSchemes(&driver.schemes, &driver.arena) ||
        !Node_InitStore(&driver.store, &driver.frame, &driver.ops, &driver.layout)) {
      status = 4;
    } else {
      driver.layout.store = &driver.store;
      driver.store.flags |= ITEM_STORE_ACCEPTS_EVENTS;
      driver.store.navMode = NAV_MODE_TAB_IS_B;
      driver.store.tabIndexFirst = 1;
      if (!driver.Build(env.Tree())) status = 4;
      std::istringstream lines(script);
      std::string line;
      while (status == 0 && std::getline(lines, line)) {
        // Echoed before it runs, so a bad line still shows up in the output. Line also skips
        // indented comments, but those are echoed because only the first character is tested here.
        if (!line.empty() && line[0] != '#') driver.Print("> " + line);
        if (!driver.Line(line)) status = 2;
      }
      Node_FreeStore(&driver.store);
    }
    if (driver.base != nullptr) Atom_Release(driver.base);
    // Goes after the store is freed, since the schemes used for resolving addresses were set up in
    // this arena.
    Arena_Destroy(&driver.arena);
  }
  // The parsed document is kept open until here because the items were made with handles to its
  // nodes.
  env.Close();
  env.Stop();
  return status;
}
