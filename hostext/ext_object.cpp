// The object list and the description exports: one class, "wm_System" at "widget.wm_system", whose
// one method starts a program.
#include <cstring>

#include "hostext/ext_calendar.h"
#include "hostext/ext_exec.h"
#include "hostext/ext_value.h"
#include "hostext/hostext.h"
#include "platform/os_process.h"

namespace {

// The argument count and types describe what Ext_ExecApplication checks again at run time, so the
// two must change together.
const MethodInfo kWmSystemMethods[] = {
    {.name = "execApplication",
     .argumentCount = 2,
     .argumentTypes = {HOSTVAL_STRING, HOSTVAL_STRING, 0, 0, 0, 0, 0, 0},
     .reserved = {0, 0},
     .resultType = HOSTVAL_BOOLEAN,
     .function = Ext_ExecApplication},
};

// The method count is written by hand and must match the length of kWmSystemMethods.
const ObjectInfo kWmSystemInfo = {
    .className = "wm_System",
    .construct = Ext_WmSystemConstruct,
    .destruct = Ext_WmSystemDestroy,
    .methodCount = 1,
    .methods = kWmSystemMethods,
    .propertyCount = 0,
    .properties = nullptr,
    .userWord = 0,
};

// The path length leaves out the closing NUL; Hostext_GetPropertyPath relies on this when it
// copies one byte more.
const ObjectInfoEntry kObjectList[] = {
    {.path = "widget.wm_system", .pathLength = 16, .info = &kWmSystemInfo},
};
constexpr int32_t kObjectCount = static_cast<int32_t>(sizeof kObjectList / sizeof kObjectList[0]);

bool InList(int32_t index) { return index >= 0 && index < kObjectCount; }

}  // namespace

// The table must be set before any string or script value is made, since their text is copied
// through it.
int32_t Hostext_Initialize(const HostTable* table, intptr_t* context) {
  Ext_SetHostTable(table);
  if (context != nullptr) *context = 0;
  return 1;
}

void Hostext_Finalize(intptr_t) {
  // Programs started for widgets are reaped here when they have ended; none is waited for.
  Os_ProcessReap();
  Ext_CalendarRelease();
}

int32_t Hostext_CountObjectInfos(intptr_t) { return kObjectCount; }

int32_t Hostext_GetPropertyPathLength(intptr_t, int32_t index) {
  return InList(index) ? kObjectList[index].pathLength : 0;
}

// Needs room for the NUL: a 16 byte buffer is refused with 0, one of 17 receives the whole path
// and the result is 16.
int32_t Hostext_GetPropertyPath(intptr_t, int32_t index, int32_t bufferSize, char* buffer) {
  if (!InList(index) || buffer == nullptr) return 0;
  const ObjectInfoEntry& row = kObjectList[index];
  if (bufferSize <= row.pathLength) return 0;
  std::memcpy(buffer, row.path, static_cast<size_t>(row.pathLength) + 1);
  return row.pathLength;
}

// The copy is shallow: its name and method pointers still refer to the constant tables above.
int32_t Hostext_GetObjectInfo(intptr_t, int32_t index, ObjectInfo* out) {
  if (!InList(index) || out == nullptr) return 0;
  std::memcpy(out, kObjectList[index].info, sizeof(ObjectInfo));
  return 1;
}
