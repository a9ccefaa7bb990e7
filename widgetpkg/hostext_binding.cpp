// The extension library's binding, its export wrappers, the start question and
// the player's own device objects.
#include "widgetpkg/hostext_binding.h"

#include <cstdio>
#include <cstring>

#include "foundation/heap/mem.h"
#include "platform/os_library.h"
#include "platform/os_paths.h"
#include "widgetpkg/calendar_object.h"
#include "widgetpkg/location_object.h"
#include "widgetpkg/media_folders.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

// Binds the widget script objects to an optional extension library that is opened at run time.
// Loading opens it, starts its location part and its context, and binding then copies the object
// descriptions it offers into the player's registry; unloading runs the same steps backwards. The
// player's own device objects reach the library through wrappers that look up an export per call
// and fall back to a failure value when it is absent. Starting a program passes through one shared
// question, which makes the script yield until the host has answered. Library handle, context,
// host and question are file-wide state with no locking.
constexpr char kLibraryFile[] = "libhostext.so";
const char *g_libraryName = nullptr;  // set by tests; none: the player's places
void *g_library = nullptr;
// Filled in by Hostext_Initialize and passed back to the counting, path, description and finalize
// exports. It stays 0 when the library has no Hostext_Initialize.
intptr_t g_context = 0;
// The location device's idle countdown in ms (0: off): the library writes its time-out here
// whenever it uses the device, and the player's second tick counts it down.
int32_t g_locationCountdown = 0;
// A copy of the caller's struct, so that struct may go away after Wjs_SetPlayerHost; what its
// context and functions refer to must stay valid.
WjsPlayerHost g_host = {};
bool g_hostSet = false;

// The open start question.
enum : int32_t { Q_IDLE = 0, Q_ASKING = 1, Q_ANSWERED = 2 };
// Longest part of a program name that is kept for display, comparison and notes. Longer names are
// cut, not refused.
constexpr int32_t kShownProgram = 255;
// There is one question for the whole player, not one per widget: while it is being asked, other
// starts yield and try again. The state moves from idle to asking to answered, and back to idle
// when the answer is collected or dropped.
struct StartQuestion {
  int32_t state;
  // Holds 0 or 1, and means something only in state Q_ANSWERED.
  int32_t answer;
  intptr_t hostWord;
  // The full length, even when the stored text is cut: a 300-byte name is kept as 255 bytes with
  // 300 here.
  int32_t programLength;
  char program[kShownProgram + 1];  // as shown: at most 255 bytes
};
StartQuestion g_question = {};

// The cast is unchecked, so F must match the library's export exactly in parameters and result.
// The symbol is looked up anew on each call, which leaves no function pointer behind that could
// outlive Os_LibraryClose.
template <typename F>
F Export(const char *name) {
  return reinterpret_cast<F>(Os_LibrarySymbol(g_library, name));
}

// Decides whether a repeated call is the one the answer belongs to. The caller is part of the
// match, so one widget cannot collect the answer given to another. The full length is compared as
// well as the kept text, so a 300-byte name does not match a 255-byte name with the same
// beginning.
bool SameQuestion(intptr_t hostWord, const char *program, int32_t length) {
  const int32_t shown = length < kShownProgram ? length : kShownProgram;
  return g_question.hostWord == hostWord && g_question.programLength == length &&
         memcmp(g_question.program, program, static_cast<size_t>(shown)) == 0;
}

// Does nothing without a host or without its notify function, so callers need not check for
// either.
void Notify(int32_t note, const char *program) {
  if (g_hostSet && g_host.notify != nullptr) g_host.notify(g_host.context, note, program);
}

// ---- The player's device objects ----

int32_t NoData(intptr_t, intptr_t, intptr_t, intptr_t *out) {
  *out = 0;
  return 0;
}

// A missing export counts as 0 in the wrapper, so the script reads false here rather than getting
// an error.
int32_t GetCharging(intptr_t user, intptr_t host, intptr_t, HostValue *result) {
  Wjs_SetBoolean(result, Wjs_CallPowerCharging(user, host));
  return 0;
}
// The result is written only when the wrapper returns 1. Otherwise, as with a missing export, it
// is left as the caller passed it, and the script is not given a made-up 0. The signal and volume
// getters follow the same rule.
int32_t GetRemaining(intptr_t user, intptr_t host, intptr_t, HostValue *result) {
  int32_t v = 0;
  if (Wjs_CallPowerRemaining(user, host, &v) == 1) Wjs_SetNumber(result, v);
  return 0;
}
int32_t GetWirelessAvailable(intptr_t user, intptr_t host, intptr_t, HostValue *result) {
  Wjs_SetBoolean(result, Wjs_CallWirelessAvailable(user, host));
  return 0;
}
int32_t GetSignal(intptr_t user, intptr_t host, intptr_t, HostValue *result) {
  int32_t v = 0;
  if (Wjs_CallWirelessSignal(user, host, &v) == 1) Wjs_SetNumber(result, v);
  return 0;
}
int32_t GetMuted(intptr_t user, intptr_t host, intptr_t, HostValue *result) {
  Wjs_SetBoolean(result, Wjs_CallSoundMuted(user, host));
  return 0;
}
int32_t GetVolume(intptr_t user, intptr_t host, intptr_t, HostValue *result) {
  int32_t v = 0;
  if (Wjs_CallSoundVolume(user, host, &v) == 1) Wjs_SetNumber(result, v);
  return 0;
}

// The number of entries is repeated by hand in Wjs_RegisterViewObjects, for this table and the
// three others like it. An entry added here stays unseen until the count there is raised.
const PropertyInfo kPowerProperties[] = {
    {.name = "charging", .type = HOSTVAL_BOOLEAN, .getter = GetCharging, .setter = nullptr},
    {.name = "remaining", .type = HOSTVAL_NUMBER, .getter = GetRemaining, .setter = nullptr},
};
const PropertyInfo kWirelessProperties[] = {
    {.name = "available", .type = HOSTVAL_BOOLEAN, .getter = GetWirelessAvailable, .setter = nullptr},
    {.name = "signalStrength", .type = HOSTVAL_NUMBER, .getter = GetSignal, .setter = nullptr},
};
const PropertyInfo kSoundProperties[] = {
    {.name = "muted", .type = HOSTVAL_BOOLEAN, .getter = GetMuted, .setter = nullptr},
    {.name = "volume", .type = HOSTVAL_NUMBER, .getter = GetVolume, .setter = nullptr},
};

// ---- widget.system's methods ----

// A string argument's text, or null.
const char *StringArgument(int32_t count, const HostValue *arguments, int32_t i) {
  return i < count && arguments[i].type == HOSTVAL_STRING ? arguments[i].payload.text : nullptr;
}

// Asks the library twice: first without a buffer for the length, then for the text. The result is
// set to undefined beforehand, so a missing name or a failed query returns 0 with undefined, and
// only a failed allocation is reported as an error.
int32_t GetProperty(intptr_t user, intptr_t host, intptr_t, intptr_t, int32_t count, HostValue *arguments,
                    HostValue *result) {
  Wjs_SetUndefined(result);
  const char *name = StringArgument(count, arguments, 0);
  if (name == nullptr) return 0;
  int32_t length = 0;
  // The length comes from the library, so it is checked before it is used: a negative one or one
  // above 1048576 gives undefined. This also keeps length + 1 from overflowing.
  if (Wjs_CallGetPropertyInfo(user, host, name, nullptr, &length) != 0 || length < 0 || length > (1 << 20)) return 0;
  char *buffer = static_cast<char *>(Mem_AllocZeroed(length + 1));
  if (buffer == nullptr) return WJS_NO_MEMORY;
  // A separate variable, because the call gets its address and may change it, while the terminator
  // below must go to the length the buffer was made for. For a length of 5 the buffer and the
  // capacity are 6, and the terminator goes to index 5.
  int32_t capacity = length + 1;
  if (Wjs_CallGetPropertyInfo(user, host, name, buffer, &capacity) == 0) {
    buffer[length] = '\0';
    // The buffer now belongs to the result and must not be freed here; only the failing path below
    // frees it.
    Wjs_SetStringTaken(result, buffer);
    return 0;
  }
  Mem_Free(buffer);
  return 0;
}

int32_t SetProperty(intptr_t user, intptr_t host, intptr_t, intptr_t, int32_t count, HostValue *arguments,
                    HostValue *result) {
  const char *name = StringArgument(count, arguments, 0);
  const char *value = StringArgument(count, arguments, 1);
  // The checks come first in the chain, so strlen and the library never see a null text. A missing
  // or non-string argument gives false.
  Wjs_SetBoolean(result, name != nullptr && value != nullptr &&
                             Wjs_CallSetPropertyInfo(user, host, name, value, static_cast<int32_t>(strlen(value))) == 0);
  return 0;
}

// True only when the program started: a start the setting forbids, the user declines or that fails
// gives false, as the library's own execApplication does.
int32_t ExecApplication(intptr_t user, intptr_t host, intptr_t, intptr_t, int32_t count, HostValue *arguments,
                        HostValue *result) {
  const char *program = StringArgument(count, arguments, 0);
  const char *commandLine = StringArgument(count, arguments, 1);
  if (program == nullptr || commandLine == nullptr) {
    Wjs_SetBoolean(result, 0);
    return 0;
  }
  // On a repeated call after a yield the arguments must be the same, since the open question is
  // recognised by host word and program name.
  const int32_t r = Wjs_CallExecApplication(user, host, program, static_cast<int32_t>(strlen(program)), commandLine,
                                            static_cast<int32_t>(strlen(commandLine)));
  // Nothing is written to the result before yielding, as there is no outcome yet.
  if (r == WJS_YIELD) return WJS_YIELD;  // the question is open: called again
  Wjs_SetBoolean(result, r == 1 ? 1 : 0);
  return 0;
}

const MethodInfo kSystemMethods[] = {
    {.name = "getProperty", .argumentCount = 1, .argumentTypes = {HOSTVAL_STRING}, .reserved = {0, 0},
     .resultType = HOSTVAL_STRING, .function = GetProperty},
    {.name = "setProperty", .argumentCount = 2, .argumentTypes = {HOSTVAL_STRING, HOSTVAL_STRING},
     .reserved = {0, 0}, .resultType = HOSTVAL_BOOLEAN, .function = SetProperty},
    {.name = "execApplication", .argumentCount = 2, .argumentTypes = {HOSTVAL_STRING, HOSTVAL_STRING},
     .reserved = {0, 0}, .resultType = HOSTVAL_BOOLEAN, .function = ExecApplication},
};

// Builds the description shared by the player's own objects: they keep no data per object, so
// construction yields 0 and there is no destructor. The app travels as a plain word in userWord
// and is not owned by the description.
ObjectInfo DeviceInfo(const char *className, const PropertyInfo *properties, int32_t count, PlayerApp *app,
                      const MethodInfo *methods = nullptr, int32_t methodCount = 0) {
  return ObjectInfo{.className = className,
                    .construct = NoData,
                    .destruct = nullptr,
                    .methodCount = methodCount,
                    .methods = methods,
                    .propertyCount = count,
                    .properties = properties,
                    .userWord = reinterpret_cast<intptr_t>(app)};
}

}  // namespace

// ---- The start question ----

void Wjs_SetPlayerHost(const WjsPlayerHost *host) {
  // Null removes the host. In both cases the question is reset, so an answer meant for the former
  // host cannot allow a start under the new one.
  g_hostSet = host != nullptr;
  g_host = host != nullptr ? *host : WjsPlayerHost{};
  g_question = StartQuestion{};
}

const WjsPlayerHost *Wjs_GetPlayerHost() { return g_hostSet ? &g_host : nullptr; }

void Wjs_AnswerStartQuestion(int32_t yes) {
  // Answers with no question open, and second answers to the same question, are ignored. The first
  // answer stands.
  if (g_question.state != Q_ASKING) return;
  g_question.state = Q_ANSWERED;
  g_question.answer = yes != 0 ? 1 : 0;
}

// Returns 1 to start, 0 to refuse, or WJS_YIELD to be called again with the same arguments. For
// example, the first call opens the question and yields, the host answers yes, the second call
// returns 1 and clears the question, and a third call asks anew.
int32_t Wjs_AskToStart(intptr_t hostWord, const char *program, int32_t programLength) {
  if (program == nullptr || programLength <= 0) return 0;
  if (g_question.state == Q_ANSWERED && SameQuestion(hostWord, program, programLength)) {
    const int32_t yes = g_question.answer;
    // The answer is used up here, so one yes allows one start.
    g_question = StartQuestion{};
    return yes;
  }
  // An answer that its caller never came back for (its script ended) is not anyone else's.
  if (g_question.state == Q_ANSWERED) g_question = StartQuestion{};
  // The open question is left untouched, so a different program waits its turn instead of
  // replacing the text the user is looking at.
  if (g_question.state != Q_IDLE) return WJS_YIELD;  // this question or another one is open
  const int32_t shown = programLength < kShownProgram ? programLength : kShownProgram;
  // The question is filled in before the setting is checked, because the restricted note needs the
  // cut, terminated name. The state is still idle at this point.
  g_question.hostWord = hostWord;
  g_question.programLength = programLength;
  memcpy(g_question.program, program, static_cast<size_t>(shown));
  g_question.program[shown] = '\0';
  // With no host, or no extAppAllowed function, starting counts as forbidden.
  if (!g_hostSet || g_host.extAppAllowed == nullptr || g_host.extAppAllowed(g_host.context) == 0) {
    Notify(WJS_NOTE_START_RESTRICTED, g_question.program);
    g_question = StartQuestion{};
    return 0;
  }
  // The fixed words take 8 bytes, so the longest text is 8 + 255 + 1 = 264 bytes and fits the 271
  // here.
  char text[kShownProgram + 16];
  snprintf(text, sizeof text, "Start %s ?", g_question.program);
  // The state is set first: a host that answers at once answers this question.
  g_question.state = Q_ASKING;
  // A result other than 1 means the question could not be shown. It is cleared, since otherwise it
  // would stay open and make later starts yield for good.
  if (g_host.askStart == nullptr || g_host.askStart(g_host.context, text, g_question.program) != 1) {
    g_question = StartQuestion{};
    return 0;
  }
  // Yields even when the host has answered inside askStart; the answer is then collected by the
  // repeated call.
  return WJS_YIELD;
}

int32_t Wjs_GateLibraryMethod(const WjsNode *owner, const WjsNode *method, intptr_t hostWord, int32_t count,
                              const HostValue *arguments) {
  if (owner == nullptr || method == nullptr || !Atom_EqualsBytes(owner->className, "wm_System", 9) ||
      !Atom_EqualsBytes(method->name, "execApplication", 15))
    return 1;
  // This runs before the library's own method sees the arguments, so a call without a program text
  // is refused here rather than asked about.
  if (count < 1 || arguments[0].type != HOSTVAL_STRING || arguments[0].payload.text == nullptr) return 0;
  const char *program = arguments[0].payload.text;
  return Wjs_AskToStart(hostWord, program, static_cast<int32_t>(strlen(program)));
}

// ---- Loading ----

void Wjs_SetHostextLibraryName(const char *fileName) { g_libraryName = fileName; }

// The folder is given by length and needs no terminator. The path takes the folder, a slash, 13
// name bytes and the terminator: a folder of 11 bytes needs a capacity of 26. A result of 0 may
// still leave text in path, so the buffer counts only after a 1.
int32_t Wjs_HostextPathIn(const char *folder, int32_t folderLength, char *path, int32_t capacity) {
  const int32_t fileLength = static_cast<int32_t>(sizeof kLibraryFile) - 1;
  if (folder == nullptr || folderLength <= 0 || path == nullptr || folderLength + 1 + fileLength + 1 > capacity)
    return 0;
  memcpy(path, folder, static_cast<size_t>(folderLength));
  path[folderLength] = '/';
  memcpy(path + folderLength + 1, kLibraryFile, sizeof kLibraryFile);
  return Os_LibraryFileIsTrusted(path) ? 1 : 0;
}

// Tries the program's folder, then the data root, then the bare file name. A 1 means that path
// holds something to try, not that the library exists; opening it decides that.
int32_t Wjs_FindHostextLibrary(char *path, int32_t capacity) {
  if (path == nullptr || capacity <= 0) return 0;
  // Beside the program first, as the system's own search would find it there.
  char folder[4096];
  const int32_t n = Os_GetModulePath(folder, static_cast<int32_t>(sizeof folder));
  if (n > 0) {
    const char *slash = strrchr(folder, '/');
    // Cuts the program's own name off: "/opt/player/widget" has its last slash at 11, which gives
    // the folder "/opt/player". A program directly under the root gives length 0, which
    // Wjs_HostextPathIn refuses.
    if (slash != nullptr && Wjs_HostextPathIn(folder, static_cast<int32_t>(slash - folder), path, capacity)) return 1;
  }
  const int32_t root = Os_GetDataRoot(folder, static_cast<int32_t>(sizeof folder));
  if (root > 0 && Wjs_HostextPathIn(folder, root, path, capacity)) return 1;
  // Else the system's library search path, by file name.
  if (capacity < static_cast<int32_t>(sizeof kLibraryFile)) return 0;
  memcpy(path, kLibraryFile, sizeof kLibraryFile);
  return 1;
}

int32_t Wjs_IsHostextLoaded() { return g_library != nullptr ? 1 : 0; }

// Returns 1 when the library is loaded, also if it was before, and 0 with the handle cleared
// otherwise. Objects are not bound here; that is a separate call afterwards.
int32_t Wjs_LoadHostext(PlayerApp *app) {
  if (g_library != nullptr) return 1;
  // Large enough for the longest folder that fits the 4096-byte buffer of the search: 4095 + 1 +
  // 13 + 1 = 4110.
  char path[4096 + sizeof kLibraryFile];
  // A name set by a test is opened as given, without the search. Its setter keeps the pointer, not
  // a copy, so the string must live until this call.
  if (g_libraryName != nullptr) {
    g_library = Os_LibraryOpen(g_libraryName);
  } else if (Wjs_FindHostextLibrary(path, static_cast<int32_t>(sizeof path))) {
    g_library = Os_LibraryOpen(path);
  }
  if (g_library == nullptr) return 0;
  // Must follow the opening, since it looks up an export, and it comes before Hostext_Initialize,
  // so the failing path below has to undo it.
  Wjs_InitHostextLocation(app);
  auto initialize = Export<int32_t (*)(const HostTable *, intptr_t *)>("Hostext_Initialize");
  // A result of 0 means failure for this export, unlike the property exports, where 0 is success.
  // A library without the export is accepted as loaded.
  if (initialize != nullptr && initialize(Wjs_GetHostTable(), &g_context) == 0) {
    Wjs_FinishHostextLocation();
    Os_LibraryClose(g_library);
    g_library = nullptr;
    g_context = 0;
    return 0;
  }
  return 1;
}

// Returns how many objects were registered. The first faulty entry ends the loop: if the third of
// five is bad, the result is 2, the first two stay registered and the last two are not looked at.
int32_t Wjs_BindHostextObjectsTo(WjsRegistry *registry) {
  auto count = Export<int32_t (*)(intptr_t)>("Hostext_CountObjectInfos");
  auto pathLength = Export<int32_t (*)(intptr_t, int32_t)>("Hostext_GetPropertyPathLength");
  auto getPath = Export<int32_t (*)(intptr_t, int32_t, int32_t, char *)>("Hostext_GetPropertyPath");
  auto getInfo = Export<int32_t (*)(intptr_t, int32_t, ObjectInfo *)>("Hostext_GetObjectInfo");
  if (registry == nullptr || count == nullptr || pathLength == nullptr || getPath == nullptr || getInfo == nullptr)
    return 0;
  const int32_t n = count(g_context);
  int32_t bound = 0;
  for (int32_t i = 0; i < n; i++) {
    const int32_t length = pathLength(g_context, i);
    if (length < 1 || length > WJS_MAX_PATH) break;
    char path[WJS_MAX_PATH + 1] = {};
    // Cleared in each round, so a description the library did not fill in shows up as a null class
    // name instead of repeating the previous object's.
    ObjectInfo info = {};
    // The library's answers are judged by what they wrote: the path of the
    // announced length and a description with a class name.
    getPath(g_context, i, static_cast<int32_t>(sizeof path), path);
    // The library may have filled the whole buffer, so the end is set before strlen reads it.
    path[WJS_MAX_PATH] = '\0';
    if (static_cast<int32_t>(strlen(path)) != length) break;
    getInfo(g_context, i, &info);
    if (info.className == nullptr) break;
    if (Wjs_RegisterObjectAtPath(registry, path, &info) != WJS_OK) break;
    bound++;
  }
  return bound;
}

int32_t Wjs_BindHostextObjects(PlayerApp *) {
  if (g_library == nullptr) return 0;
  return Wjs_BindHostextObjectsTo(Wjs_PlayerRegistry());
}

// The exports must run before Os_LibraryClose, while their code is still mapped, and clearing the
// handle lets a later Wjs_LoadHostext open the library again. The registry and the question are
// dropped even when no library was loaded.
void Wjs_UnloadHostext() {
  if (g_library != nullptr) {
    auto finalize = Export<void (*)(intptr_t)>("Hostext_Finalize");
    if (finalize != nullptr) finalize(g_context);
    Wjs_FinishHostextLocation();
    Os_LibraryClose(g_library);
    g_library = nullptr;
    g_context = 0;
    // Stops the tick from finishing the location part of a library that is gone.
    g_locationCountdown = 0;
  }
  Wjs_FreePlayerRegistry();
  g_question = StartQuestion{};
}

void Wjs_InitHostextLocation(PlayerApp *) {
  auto init = Export<int32_t (*)(int32_t *, int32_t)>("Hostext_LocationObjectInitialize");
  // A missing host or a time-out of 0 or less gives 30 seconds.
  const int32_t timeout = g_hostSet && g_host.locationTimeoutMs > 0 ? g_host.locationTimeoutMs : 30000;
  // The library is given the address of the countdown, which works because the variable lives as
  // long as the program.
  if (init != nullptr) init(&g_locationCountdown, timeout);
}

void Wjs_FinishHostextLocation() {
  auto finish = Export<int32_t (*)()>("Hostext_LocationObjectFinalize");
  if (finish != nullptr) finish();
}

// Each call takes off 1000 ms, and the location part is finished once nothing is left. From 30000,
// with no use in between, that happens on the 30th call; from 2500 on the third, at -500, which is
// set back to 0.
void Wjs_CountDownHostextLocation(int32_t hidden) {
  // Without this, an idle device would be finished again on each tick.
  if (g_locationCountdown == 0) return;
  // A hidden player does not wait: 0 - 1000 is below 1, so the device is finished in this same
  // call.
  if (hidden != 0) g_locationCountdown = 0;
  g_locationCountdown -= 1000;
  if (g_locationCountdown < 1) {
    g_locationCountdown = 0;
    Wjs_FinishHostextLocation();
  }
}

int32_t Wjs_HostextLocationCountdown() { return g_locationCountdown; }

int32_t Wjs_LibraryCharset() { return 35; }

// Returns 1 when the whole chain succeeds. The first failure skips the rest, and what was
// registered before it is not taken back here. The literal counts must match the tables above.
int32_t Wjs_RegisterViewObjects(WjsRegistry *registry, PlayerApp *app) {
  const ObjectInfo system = DeviceInfo("System", nullptr, 0, app, kSystemMethods, 3);
  const ObjectInfo power = DeviceInfo("Power", kPowerProperties, 2, app);
  const ObjectInfo wireless = DeviceInfo("Wireless", kWirelessProperties, 2, app);
  const ObjectInfo sound = DeviceInfo("Sound", kSoundProperties, 2, app);
  return Wjs_RegisterObjectAtPath(registry, "widget.system", &system) == WJS_OK &&
                 Wjs_RegisterObjectAtPath(registry, "widget.system.power", &power) == WJS_OK &&
                 Wjs_RegisterObjectAtPath(registry, "widget.system.wireless", &wireless) == WJS_OK &&
                 Wjs_RegisterObjectAtPath(registry, "widget.system.sound", &sound) == WJS_OK &&
                 Wjs_RegisterMediaFolders(registry) == 1
             ? 1
             : 0;
}

int32_t Wjs_RegisterPersonalObjects(WjsRegistry *registry, PlayerApp *app) {
  return Wjs_RegisterCalendar(registry, app) == 1 && Wjs_RegisterLocation(registry, app) == 1 ? 1 : 0;
}

// ---- Export wrappers ----

int32_t Wjs_CallGetPropertyInfo(intptr_t u, intptr_t h, const char *name, char *buffer, int32_t *length) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, const char *, char *, int32_t *)>("Hostext_GetPropertyInfo");
  // The fallback is -1 because 0 means success for the property exports; a 0 would make a missing
  // export look like an empty answer.
  return f != nullptr ? f(u, h, name, buffer, length) : -1;
}
int32_t Wjs_CallSetPropertyInfo(intptr_t u, intptr_t h, const char *name, const char *value, int32_t valueLength) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, const char *, const char *, int32_t)>("Hostext_SetPropertyInfo");
  return f != nullptr ? f(u, h, name, value, valueLength) : -1;
}

int32_t Wjs_CallExecApplication(intptr_t u, intptr_t h, const char *program, int32_t programLength,
                                const char *arguments, int32_t argumentsLength) {
  // Checked before asking, so the user is not asked about a start that cannot happen.
  if (g_library == nullptr) return -1;
  const int32_t asked = Wjs_AskToStart(h, program, programLength);
  // Passes on both a refusal, 0, and WJS_YIELD. The library is reached only after a yes.
  if (asked != 1) return asked;
  auto f = Export<int32_t (*)(intptr_t, intptr_t, const char *, int32_t, const char *, int32_t)>(
      "Hostext_ExecApplicationInfo");
  if (f == nullptr) return -1;
  if (f(u, h, program, programLength, arguments, argumentsLength) != 0) {
    // The question and its text were cleared when the answer was collected, so the name for the
    // note is cut again from the argument.
    char shown[kShownProgram + 1];
    const int32_t n = programLength < kShownProgram ? programLength : kShownProgram;
    memcpy(shown, program, static_cast<size_t>(n));
    shown[n] = '\0';
    Notify(WJS_NOTE_START_FAILED, shown);
    return 0;
  }
  return 1;
}

int32_t Wjs_CallPowerCharging(intptr_t u, intptr_t h) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t)>("Hostext_PowerObjectCharging");
  return f != nullptr ? f(u, h) : 0;
}
// When the export is missing, 0 is returned and *value stays unwritten, so callers must test the
// result before using it. The signal and volume wrappers behave alike.
int32_t Wjs_CallPowerRemaining(intptr_t u, intptr_t h, int32_t *value) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, int32_t *)>("Hostext_PowerObjectRemaining");
  return f != nullptr ? f(u, h, value) : 0;
}
int32_t Wjs_CallWirelessAvailable(intptr_t u, intptr_t h) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t)>("Hostext_WirelessObjectAvailable");
  return f != nullptr ? f(u, h) : 0;
}
int32_t Wjs_CallWirelessSignal(intptr_t u, intptr_t h, int32_t *value) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, int32_t *)>("Hostext_WirelessObjectSignalStrength");
  return f != nullptr ? f(u, h, value) : 0;
}
int32_t Wjs_CallSoundMuted(intptr_t u, intptr_t h) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t)>("Hostext_SoundObjectMuted");
  return f != nullptr ? f(u, h) : 0;
}
int32_t Wjs_CallSoundVolume(intptr_t u, intptr_t h, int32_t *value) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, int32_t *)>("Hostext_SoundObjectVolume");
  return f != nullptr ? f(u, h, value) : 0;
}
int32_t Wjs_CallLocationMeasurable(intptr_t app, intptr_t h) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, intptr_t)>("Hostext_LocationObjectMeasurable");
  return f != nullptr ? f(app, h, 0) : 0;
}
int32_t Wjs_CallLocationGetInfo(intptr_t app, LocationInfo *info) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, LocationInfo *)>("Hostext_LocationObjectGetInfo");
  return f != nullptr ? f(app, 0, info) : 0;
}
// With the export missing, the result is 0 and *enumeration is not written, so it must not be
// passed on to the next and end calls.
int32_t Wjs_CallCalendarStart(intptr_t u, intptr_t h, const TimeStamp *start, const TimeStamp *end,
                              int32_t withoutRecurrences, intptr_t *enumeration) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, const TimeStamp *, const TimeStamp *, int32_t, intptr_t *)>(
      "Hostext_CalendarStartEnumerateEvent");
  return f != nullptr ? f(u, h, start, end, withoutRecurrences, enumeration) : 0;
}
int32_t Wjs_CallCalendarNext(intptr_t u, intptr_t h, intptr_t enumeration, CalendarEvent *event) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, intptr_t, CalendarEvent *)>("Hostext_CalendarNextEvent");
  return f != nullptr ? f(u, h, enumeration, event) : 0;
}
// The export's result is dropped, so the caller cannot tell whether the enumeration was closed;
// the same goes for removing an event.
void Wjs_CallCalendarEnd(intptr_t u, intptr_t h, intptr_t enumeration) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, intptr_t)>("Hostext_CalendarEndEnumerateEvent");
  if (f != nullptr) f(u, h, enumeration);
}
int32_t Wjs_CallCalendarSet(intptr_t u, intptr_t h, CalendarEvent *event) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, CalendarEvent *)>("Hostext_CalendarSetEvent");
  return f != nullptr ? f(u, h, event) : 0;
}
void Wjs_CallCalendarRemove(intptr_t u, intptr_t h, int32_t uid) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, int32_t)>("Hostext_CalendarRemoveEvent");
  if (f != nullptr) f(u, h, uid);
}
int32_t Wjs_CallCalendarGetRepeat(intptr_t u, intptr_t h, int32_t uid, CalendarRepeat *repeat) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, int32_t, CalendarRepeat *)>("Hostext_CalendarGetEventRepeat");
  return f != nullptr ? f(u, h, uid, repeat) : 0;
}
int32_t Wjs_CallCalendarSetRepeat(intptr_t u, intptr_t h, int32_t uid, const CalendarRepeat *repeat) {
  auto f = Export<int32_t (*)(intptr_t, intptr_t, int32_t, const CalendarRepeat *)>("Hostext_CalendarSetEventRepeat");
  return f != nullptr ? f(u, h, uid, repeat) : 0;
}
