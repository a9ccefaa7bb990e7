// The widget windows as the program has them until they are built: none can be made yet, so no
// widget is ever opened and nothing loads.
#include "shell/widget_windows.h"

OsWindow Wwin_Create(int32_t /*width*/, int32_t /*height*/, int32_t /*topMost*/, PlayerApp* /*app*/) { return 0; }
OsWindow Wwin_FindOtherLoading(OsWindow /*window*/) { return 0; }
void Wwin_SetOpenRequest(OsWindow /*window*/, int32_t /*index*/, int32_t /*key*/, intptr_t /*arg*/,
                         const WidgetOpenRequest* /*request*/, const DockEntryInfo* /*dockInfo*/) {}
int32_t Wwin_OpenStartDocument(OsWindow /*window*/, int32_t /*index*/, int32_t /*key*/, intptr_t /*arg*/) { return 0; }
int32_t Wwin_Destroy(OsWindow /*window*/) { return 1; }
int32_t Wwin_SetNavTimer(OsWindow /*window*/, int32_t /*delay*/) { return 0; }
int32_t Wwin_GetBackBufferBits(OsWindow /*window*/, WwinBackBuffer* /*out*/) { return 0; }
OsDc* Wwin_GetBackBufferDC(OsWindow /*window*/) { return nullptr; }
OsDc* Wwin_BeginPaint(OsWindow /*window*/, const Rect* /*rect*/) { return nullptr; }
void Wwin_EndPaint(OsWindow /*window*/) {}
