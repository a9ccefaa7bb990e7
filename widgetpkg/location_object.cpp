// widget.location over the library's position exports.
#include "widgetpkg/location_object.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "widgetpkg/hostext_binding.h"
#include "widgetpkg/script_text.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

// The runtime's location context: the user word of the class.
struct LocationContext {
  int32_t instanceCounter;  // the number the next object gets
  PlayerApp *app;
};

// One widget.location object's data.
struct LocationInstance {
  intptr_t hostWord;
  int32_t number;         // the context's counter when it was made
  intptr_t measureWord;   // 0: the third word of the measurable question
  int32_t positionValid;  // 1 once an update found a position
  LocationInfo position;
};

// The application's update state.
struct UpdateState {
  int32_t pending;     // 1 while an update waits for its timer
  int32_t toTell;      // the instance number of the last caller of update
  intptr_t timer;      // the armed one-shot, 0 when none
  int32_t havePosition;
  LocationInfo position;  // what the timer read
};

LocationContext g_context = {};
UpdateState g_update = {};

void StopTimer() {
  const WjsPlayerHost *host = Wjs_GetPlayerHost();
  if (g_update.timer != 0 && host != nullptr && host->cancelTimer != nullptr) host->cancelTimer(host->context, g_update.timer);
  g_update.timer = 0;
}

// A document's widget.location, when it is the object to be told: stores the position and queues
// its onupdate. 1 (the walk ends) for the object to be told, 0 for any other document.
int32_t VisitDocument(void *, JsContext *context, JsObjectHandle global) {
  JsRuntime *runtime = Js_GetContextEnvironment(context)->runtime;
  JsValue widget;
  Js_SetTag(&widget, JS_TAG_UNDEFINED);
  if (Js_GetNamedProperty(context, global, "widget", &widget) != 1 || widget.tag != JS_TAG_OBJECT) return 0;
  // Only an object the document already made: reading through the class would make a new one.
  Atom name = Atom_Intern("location", 8, 0);
  if (name == nullptr) return WJS_NO_MEMORY;
  JsValue location;
  Js_SetTag(&location, JS_TAG_UNDEFINED);
  const int32_t found = Js_DefaultGetProperty(context, widget.w2, name, 0, &location);
  Atom_Release(name);
  const WjsNode *node = nullptr;
  intptr_t data = 0;
  if (found != 1 || location.tag != JS_TAG_OBJECT || !Wjs_GetPathObject(runtime, location.w2, &node, &data) ||
      node->className == nullptr || !Atom_EqualsBytes(node->className, "Location", 8) || data == 0)
    return 0;
  LocationInstance *instance = reinterpret_cast<LocationInstance *>(data);
  if (instance->number != g_update.toTell) return 0;
  instance->positionValid = g_update.havePosition;
  if (g_update.havePosition) instance->position = g_update.position;
  // A property that is no function leaves the position stored and calls nothing.
  const int32_t queued = Wjs_QueueScriptCall(reinterpret_cast<intptr_t>(context), location.w2, "onupdate");
  return queued == WJS_NO_MEMORY ? WJS_NO_MEMORY : 1;
}

void UpdateTimerFired(void *) {
  StopTimer();  // the fired one-shot's slot goes back to the player's timers
  if (!g_update.pending) return;
  g_update.pending = 0;
  memset(&g_update.position, 0, sizeof g_update.position);
  g_update.havePosition =
      Wjs_CallLocationGetInfo(reinterpret_cast<intptr_t>(g_context.app), &g_update.position) == 1 ? 1 : 0;
  const WjsTaskOps *ops = Wjs_GetTaskOps();
  if (ops != nullptr && ops->forEachDocument != nullptr) ops->forEachDocument(VisitDocument, nullptr);
}

int32_t Construct(intptr_t userWord, intptr_t hostWord, intptr_t, intptr_t *out) {
  LocationContext *context = reinterpret_cast<LocationContext *>(userWord);
  LocationInstance *instance =
      static_cast<LocationInstance *>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(LocationInstance))));
  if (instance == nullptr) return WJS_NO_MEMORY;
  instance->hostWord = hostWord;
  instance->number = context->instanceCounter++;
  *out = reinterpret_cast<intptr_t>(instance);
  return 0;
}

void Destruct(intptr_t, intptr_t data) {
  LocationInstance *instance = reinterpret_cast<LocationInstance *>(data);
  if (instance == nullptr) return;
  // The object to be told is gone: its update ends here. Another object's pending update stays.
  if (g_update.pending && instance->number == g_update.toTell) {
    StopTimer();
    g_update.pending = 0;
  }
  Mem_Free(instance);
}

int32_t Update(intptr_t, intptr_t, intptr_t data, intptr_t, int32_t, HostValue *, HostValue *result) {
  const LocationInstance *instance = reinterpret_cast<const LocationInstance *>(data);
  if (instance == nullptr) return WJS_FAILED;
  g_update.toTell = instance->number;
  g_update.pending = 1;
  StopTimer();
  const WjsPlayerHost *host = Wjs_GetPlayerHost();
  if (host != nullptr && host->setTimer != nullptr)
    g_update.timer = host->setTimer(host->context, WJS_LOCATION_UPDATE_MS, UpdateTimerFired, nullptr);
  Wjs_SetBoolean(result, 1);
  return 0;
}

int32_t GetInfo(intptr_t, intptr_t, intptr_t data, intptr_t, int32_t, HostValue *, HostValue *result) {
  const LocationInstance *instance = reinterpret_cast<const LocationInstance *>(data);
  Wjs_SetUndefined(result);
  if (instance == nullptr || !instance->positionValid) return 0;
  const LocationInfo &p = instance->position;
  WjsScriptText text;
  Wjs_BeginScriptText(&text);
  Wjs_AppendScriptCStr(&text, "({timeStamp:");
  Wjs_AppendScriptDate(&text, &p.timeStamp);
  struct Field {
    uint32_t bit;
    const char *name;
    double value;
  } fields[] = {{LOCATION_ALTITUDE, ",altitude:", p.altitude},
                {LOCATION_LATITUDE, ",latitude:", p.latitude},
                {LOCATION_LONGITUDE, ",longitude:", p.longitude}};
  for (const Field &f : fields) {
    if ((p.flags & f.bit) == 0) continue;
    Wjs_AppendScriptCStr(&text, f.name);
    Wjs_AppendScriptDouble(&text, f.value);
  }
  Wjs_AppendScriptCStr(&text, "})");
  return Wjs_FinishScriptText(&text, result);
}

int32_t GetMeasurable(intptr_t userWord, intptr_t hostWord, intptr_t, HostValue *result) {
  const LocationContext *context = reinterpret_cast<const LocationContext *>(userWord);
  Wjs_SetBoolean(result, Wjs_CallLocationMeasurable(reinterpret_cast<intptr_t>(context->app), hostWord));
  return 0;
}

const MethodInfo kMethods[] = {
    {.name = "getInfo", .argumentCount = 0, .argumentTypes = {}, .reserved = {0, 0},
     .resultType = HOSTVAL_SCRIPT, .function = GetInfo},
    {.name = "update", .argumentCount = 0, .argumentTypes = {}, .reserved = {0, 0},
     .resultType = HOSTVAL_BOOLEAN, .function = Update},
};
const PropertyInfo kProperties[] = {
    {.name = "measurable", .type = HOSTVAL_BOOLEAN, .getter = GetMeasurable, .setter = nullptr},
};

}  // namespace

int32_t Wjs_RegisterLocation(WjsRegistry *registry, PlayerApp *app) {
  g_context.app = app;
  const ObjectInfo info = {.className = "Location",
                           .construct = Construct,
                           .destruct = Destruct,
                           .methodCount = 2,
                           .methods = kMethods,
                           .propertyCount = 1,
                           .properties = kProperties,
                           .userWord = reinterpret_cast<intptr_t>(&g_context)};
  return Wjs_RegisterObjectAtPath(registry, "widget.location", &info) == WJS_OK ? 1 : 0;
}
