// What the widget windows ask the dock bar: whether a window is docked, its entry, and the next
// undocked widget in list order.
#include "shell/dock_bar.h"

int32_t Dock_IsDocked(OsWindow bar, OsWindow window) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return 0;
  const DockEntryInfo* info = DockList_FindByWindow(rec->entries, window);
  return info != nullptr && info->docked != 0 ? 1 : 0;
}

int32_t Dock_IndexOfWindow(OsWindow bar, OsWindow window) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return -2;
  const int32_t i = DockList_IndexOf(rec->entries, window);
  return i < rec->entries->count ? i : -1;
}

OsWindow Dock_NextWidget(OsWindow bar, OsWindow window, int32_t forward) {
  DockBarRecord* rec = Dock_GetRecord(bar);
  if (rec == nullptr) return 0;
  const int32_t n = rec->entries->count;
  if (n < 2) return 0;
  const int32_t at = DockList_IndexOf(rec->entries, window);
  const int32_t start = at < n ? at : (forward != 0 ? n - 1 : 0);
  for (int32_t step = 1; step <= n; ++step) {
    const int32_t i = ((forward != 0 ? start + step : start - step) % n + n) % n;
    if (DockList_IsDocked(rec->entries, i) == 0) return DockList_GetWindow(rec->entries, i);
  }
  return 0;
}
