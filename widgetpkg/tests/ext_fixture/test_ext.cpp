// A small extension library for the binding's tests: one object at
// "widget.test" whose method adds two numbers; the first object's announced
// path length can be changed to test the limit.
#include <cstring>

#include "hostext/hostext.h"

namespace {

// Only Hostext_GetPropertyPathLength reports this value. Hostext_GetPropertyPath goes on writing
// the real 11 characters, so changing it alters the announcement and not the path.
int32_t g_pathLength = 11;
// Borrowed from the host between Hostext_Initialize and Hostext_Finalize. Name calls through it,
// so it has to run between those two calls.
const HostTable *g_table = nullptr;

int32_t Add(intptr_t, intptr_t, intptr_t, intptr_t, int32_t count, HostValue *arguments, HostValue *result) {
  // The count is tested before arguments[1] is read. The argument types are not looked at: both
  // values must already be numbers, as kMethods declares.
  if (count != 2) return HOSTEXT_REFUSED;
  result->type = HOSTVAL_NUMBER;
  result->payload.number = arguments[0].payload.number + arguments[1].payload.number;
  return HOSTEXT_OK;
}

// A string made by the host's copy function, so that the host frees it.
int32_t Name(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *, HostValue *result) {
  result->type = HOSTVAL_STRING;
  result->owned = 1;
  result->payload.text = g_table->copyText("test library");
  return HOSTEXT_OK;
}

// The object's data is a plain number and nothing is allocated, so kInfo can leave its destruct
// entry null.
int32_t Construct(intptr_t, intptr_t, intptr_t, intptr_t *data) {
  *data = 7;
  return 0;
}

const MethodInfo kMethods[] = {
    {.name = "add",
     .argumentCount = 2,
     .argumentTypes = {HOSTVAL_NUMBER, HOSTVAL_NUMBER},
     .reserved = {0, 0},
     .resultType = HOSTVAL_NUMBER,
     .function = Add},
    {.name = "name",
     .argumentCount = 0,
     .argumentTypes = {},
     .reserved = {0, 0},
     .resultType = HOSTVAL_STRING,
     .function = Name},
};
// Hostext_GetObjectInfo copies this struct byte for byte, so the copy still points to kMethods and
// to these functions, and the library must stay loaded while it is in use. methodCount must match
// the entries in kMethods.
const ObjectInfo kInfo = {.className = "Test",
                          .construct = Construct,
                          .destruct = nullptr,
                          .methodCount = 2,
                          .methods = kMethods,
                          .propertyCount = 0,
                          .properties = nullptr,
                          .userWord = 0};

}  // namespace

HOSTEXT_EXPORT int32_t Hostext_Initialize(const HostTable *table, intptr_t *context) {
  g_table = table;
  *context = 1;
  return 1;
}
HOSTEXT_EXPORT void Hostext_Finalize(intptr_t) { g_table = nullptr; }
HOSTEXT_EXPORT int32_t Hostext_CountObjectInfos(intptr_t) { return 1; }
HOSTEXT_EXPORT int32_t Hostext_GetPropertyPathLength(intptr_t, int32_t index) { return index == 0 ? g_pathLength : 0; }
// The size must hold 11 characters and the terminator: 12 succeeds and returns 11, while 11
// returns 0 and leaves the buffer untouched.
HOSTEXT_EXPORT int32_t Hostext_GetPropertyPath(intptr_t, int32_t index, int32_t size, char *buffer) {
  if (index != 0 || size < 12) return 0;
  memcpy(buffer, "widget.test", 12);
  return 11;
}
HOSTEXT_EXPORT int32_t Hostext_GetObjectInfo(intptr_t, int32_t index, ObjectInfo *out) {
  if (index != 0) return 0;
  memcpy(out, &kInfo, sizeof kInfo);
  return 1;
}
extern "C" __attribute__((visibility("default"))) void TestExt_SetPathLength(int32_t length) { g_pathLength = length; }

// The device exports the player's own objects call: named properties ("testName" only), program
// starts (counted, never run) and a position the tests set.
namespace {
int32_t g_execCalls = 0;
int32_t g_setCalls = 0;
int32_t g_hasPosition = 0;
LocationInfo g_position = {};
}  // namespace

// The length is the buffer's capacity on entry and the needed size on return, 11 with the
// terminator. A null buffer or a capacity of 10 copies nothing but still gives HOSTEXT_OK and 11,
// so a caller can ask for the size first.
HOSTEXT_EXPORT int32_t Hostext_GetPropertyInfo(intptr_t, intptr_t, const char *name, char *buffer, int32_t *length) {
  static const char kValue[] = "test value";
  if (name == nullptr || length == nullptr || strcmp(name, "testName") != 0) return HOSTEXT_REFUSED;
  if (buffer != nullptr && *length >= static_cast<int32_t>(sizeof kValue)) memcpy(buffer, kValue, sizeof kValue);
  *length = static_cast<int32_t>(sizeof kValue);
  return HOSTEXT_OK;
}
HOSTEXT_EXPORT int32_t Hostext_SetPropertyInfo(intptr_t, intptr_t, const char *name, const char *, int32_t) {
  // Counted before the name is tested, so refused calls are included.
  g_setCalls++;
  return name != nullptr && strcmp(name, "testName") == 0 ? HOSTEXT_OK : HOSTEXT_REFUSED;
}
HOSTEXT_EXPORT int32_t Hostext_ExecApplicationInfo(intptr_t, intptr_t, const char *, int32_t, const char *, int32_t) {
  g_execCalls++;
  return HOSTEXT_OK;
}
// The device is always open: every use re-arms the player's idle countdown, as the real library does.
namespace {
// Points to the player's own counter, which must stay valid as long as
// Hostext_LocationObjectMeasurable may write through it.
int32_t *g_countdown = nullptr;
int32_t g_idleTimeout = 0;
int32_t g_finalizeCalls = 0;
}  // namespace
HOSTEXT_EXPORT int32_t Hostext_LocationObjectInitialize(int32_t *countdown, int32_t timeout) {
  g_countdown = countdown;
  g_idleTimeout = timeout;
  return 1;
}
HOSTEXT_EXPORT int32_t Hostext_LocationObjectFinalize() {
  g_finalizeCalls++;
  return 1;
}
HOSTEXT_EXPORT int32_t Hostext_LocationObjectMeasurable(intptr_t, intptr_t, intptr_t) {
  if (g_countdown != nullptr) *g_countdown = g_idleTimeout;
  return 1;
}
extern "C" __attribute__((visibility("default"))) int32_t TestExt_FinalizeCalls() { return g_finalizeCalls; }
// The return value tells whether a position is set. The struct is filled either way, and after a
// position is withdrawn it still carries the previous one.
HOSTEXT_EXPORT int32_t Hostext_LocationObjectGetInfo(intptr_t, intptr_t, LocationInfo *info) {
  if (info != nullptr) *info = g_position;
  return g_hasPosition;
}
extern "C" __attribute__((visibility("default"))) int32_t TestExt_ExecCalls() { return g_execCalls; }
extern "C" __attribute__((visibility("default"))) int32_t TestExt_SetCalls() { return g_setCalls; }
// A null pointer withdraws the position; otherwise the struct is copied, so the caller's may go
// away.
extern "C" __attribute__((visibility("default"))) void TestExt_SetPosition(const LocationInfo *info) {
  g_hasPosition = info != nullptr ? 1 : 0;
  if (info != nullptr) g_position = *info;
}
