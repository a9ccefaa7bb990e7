// The application's list of open widget views: one node per view, in the order the views were made,
// each holding the address of the view's entry. The widget windows add and remove their entries; the
// text-entry callbacks and the queries over all widgets find them by view or by index.
#pragma once

#include <cstdint>

#include "browser/frames.h"
#include "foundation/containers/handle_list.h"
#include "platform/os_window.h"

// One open widget view. The first word is the node that holds the entry in the list.
struct WidgetViewEntry {
  ArenaHandle node;           // the list node of this entry, 0 while not listed
  WindowRecord* view;         // the engine window of the view
  OsWindow widgetWindow;      // the widget window that shows it
  intptr_t drawTarget[3];     // the view's drawing-target descriptor
  OsWindow controlWindow;     // a native child control over the view (the text entry's edit box)
};

// The list's five operations, in this order, as the application object registers them.
struct WidgetListOps {
  int32_t (*add)(HandleList* list, WidgetViewEntry* entry);
  int32_t (*count)(HandleList* list);
  WidgetViewEntry* (*find)(HandleList* list, const WindowRecord* key);
  WidgetViewEntry* (*get)(HandleList* list, int32_t index);
  void (*remove)(HandleList* list, ArenaHandle node);
};
extern const WidgetListOps APP_WIDGET_LIST_OPS;

// Appends the entry and stores its node in the entry's first word; 1, or 0 for no list or entry or
// when no node can be had.
int32_t App_WidgetListAdd(HandleList* list, WidgetViewEntry* entry);
// The number of entries; 0 for no list.
int32_t App_WidgetListCount(HandleList* list);
// The first entry whose view is the key; 0 when none.
WidgetViewEntry* App_WidgetListFind(HandleList* list, const WindowRecord* key);
// The entry at a 0-based index; 0 when the index is not below the count.
WidgetViewEntry* App_WidgetListGet(HandleList* list, int32_t index);
// Unlinks and frees the node; nothing for an empty list or a node that is not in this list.
void App_WidgetListRemove(HandleList* list, ArenaHandle node);

// A zeroed entry from the local heap (0 when none can be had), and its release.
WidgetViewEntry* App_NewWidgetViewEntry();
void App_FreeWidgetViewEntry(WidgetViewEntry* entry);
