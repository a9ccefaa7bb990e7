// A view's navigation mode and the navigation item it keeps, apart from the rest of the view so
// that the browser's unit tests, which stand in for the view, use these as they are.
#include "paint/view/view_record.h"

int32_t View_NavigationMode(ViewRecord* view) { return (view->flags & VIEW_NAVIGATION_MODE) != 0 ? 1 : 0; }
void* View_GetNavItem(ViewRecord* view) { return view->navItem; }
void View_SetNavItem(ViewRecord* view, void* item) { view->navItem = item; }
