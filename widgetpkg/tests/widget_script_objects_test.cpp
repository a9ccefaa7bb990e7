// The widget script objects on a script context of their own with a fake view:
// registration, lazy creation, the policy check, argument and result
// conversion, the widget object's methods, and the extension library's binding
// with its start question.
#include "widgetpkg/widget_script_objects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/heap/mem.h"
#include "platform/os_library.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/tests/jsb_script_run.h"
#include "widgetpkg/hostext_binding.h"
#include "widgetpkg/security_policy.h"
#include "widgets/pref_store.h"

namespace {

// ---- A probe class of the tests' own ----

int32_t g_constructed = 0;
// The count grows by 1 when the destructor gets the word ProbeConstruct stored, and by 100 for
// another one. A final value of 1 therefore shows both that one object was destroyed and that its
// data came back unharmed.
int32_t g_destroyed = 0;
int32_t g_rw = 0;
int32_t g_laterCalls = 0;

// Stores 77 as the object's own data word. Types and ProbeDestruct compare what they are handed
// with it, so a binding that loses or mixes up the word shows in the results.
int32_t ProbeConstruct(intptr_t, intptr_t, intptr_t, intptr_t *data) {
  g_constructed++;
  *data = 77;
  return 0;
}
void ProbeDestruct(intptr_t, intptr_t data) { g_destroyed += data == 77 ? 1 : 100; }

// Gives the type number, then a colon and the value for numbers, booleans and strings. Other types
// show their number alone, so "6:1,12" reads as a number with the value 1 followed by a value of
// type 12.
std::string Describe(const HostValue &v) {
  std::string s = std::to_string(v.type);
  if (v.type == HOSTVAL_NUMBER || v.type == HOSTVAL_BOOLEAN) s += ":" + std::to_string(v.payload.number);
  if (v.type == HOSTVAL_STRING) s += ":" + std::string(v.payload.text);
  return s;
}
// The types and values it was given, as "type:value,...".
int32_t Types(intptr_t, intptr_t, intptr_t data, intptr_t, int32_t count, HostValue *args, HostValue *result) {
  // A wrong data word puts this prefix before the text, so the string comparison in the script
  // case fails instead of passing unnoticed.
  std::string s = data == 77 ? "" : "bad data ";
  for (int32_t i = 0; i < count; i++) s += (i ? "," : "") + Describe(args[i]);
  Wjs_SetStringCopy(result, s.c_str());
  return 0;
}
// Answers the number it received after conversion. Any other argument type gives -1, which stops
// the script as Fail does.
int32_t Num(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *args, HostValue *result) {
  if (args[0].type != HOSTVAL_NUMBER) return -1;
  Wjs_SetNumber(result, args[0].payload.number);
  return 0;
}
// The code -8 differs from the -1 of Fail: the calling script goes on with undefined as the
// result, while -1 ends it.
int32_t Refuse(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *, HostValue *) { return -8; }
int32_t Fail(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *, HostValue *) { return -1; }
int32_t WrongType(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *, HostValue *result) {
  Wjs_SetBoolean(result, 1);  // declared number
  return 0;
}
// Not finished on its first call.
int32_t Later(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *, HostValue *result) {
  // The count is tested before it is raised. The first call sees 0 and answers -2, the second sees
  // 1 and delivers 5, so the script gets its value only if the method is called again. The test
  // must reset the counter beforehand.
  if (g_laterCalls++ == 0) return -2;
  Wjs_SetNumber(result, 5);
  return 0;
}
int32_t GetRo(intptr_t, intptr_t, intptr_t, HostValue *r) {
  Wjs_SetNumber(r, 42);
  return 0;
}
int32_t GetRw(intptr_t, intptr_t, intptr_t, HostValue *r) {
  Wjs_SetNumber(r, g_rw);
  return 0;
}
int32_t SetRw(intptr_t, intptr_t, intptr_t, const HostValue *v) {
  // A value that did not arrive as a number is stored as -1, so a failed conversion can be read
  // back through GetRw.
  g_rw = v->type == HOSTVAL_NUMBER ? v->payload.number : -1;
  return 0;
}
int32_t GetText(intptr_t, intptr_t, intptr_t, HostValue *r) {
  Wjs_SetStringCopy(r, "hi");
  return 0;
}

// The row order is checked by RegistrationPaths, which expects the child nodes in this order. Info
// states the number of rows by hand, so a row added here needs methodCount raised with it.
const MethodInfo kProbeMethods[] = {
    {.name = "types",
     .argumentCount = 2,
     .argumentTypes = {HOSTVAL_NUMBER, HOSTVAL_STRING},
     .reserved = {0, 0},
     .resultType = HOSTVAL_STRING,
     .function = Types},
    {.name = "num",
     .argumentCount = 1,
     .argumentTypes = {HOSTVAL_NUMBER},
     .reserved = {0, 0},
     .resultType = HOSTVAL_NUMBER,
     .function = Num},
    {.name = "refuse",
     .argumentCount = 0,
     .argumentTypes = {},
     .reserved = {0, 0},
     .resultType = HOSTVAL_NUMBER,
     .function = Refuse},
    {.name = "fail",
     .argumentCount = 0,
     .argumentTypes = {},
     .reserved = {0, 0},
     .resultType = HOSTVAL_NUMBER,
     .function = Fail},
    {.name = "wrongType",
     .argumentCount = 0,
     .argumentTypes = {},
     .reserved = {0, 0},
     .resultType = HOSTVAL_NUMBER,
     .function = WrongType},
    {.name = "later",
     .argumentCount = 0,
     .argumentTypes = {},
     .reserved = {0, 0},
     .resultType = HOSTVAL_NUMBER,
     .function = Later},
};
// A property without a setter ignores writes: after the script assigns 5 to ro it still reads 42.
// The number of rows is repeated as propertyCount in Info.
const PropertyInfo kProbeProperties[] = {
    {.name = "ro", .type = HOSTVAL_NUMBER, .getter = GetRo, .setter = nullptr},
    {.name = "rw", .type = HOSTVAL_NUMBER, .getter = GetRw, .setter = SetRw},
    {.name = "text", .type = HOSTVAL_STRING, .getter = GetText, .setter = nullptr},
};
// The probes differ in their class name alone, and the policy is asked about that name. The same
// natives can thus stand behind an allowed, a prohibited and an unlisted class. The result points
// at className rather than copying it, so the text must outlive its use.
ObjectInfo Info(const char *className) {
  return ObjectInfo{.className = className,
                    .construct = ProbeConstruct,
                    .destruct = ProbeDestruct,
                    .methodCount = 6,
                    .methods = kProbeMethods,
                    .propertyCount = 3,
                    .properties = kProbeProperties,
                    .userWord = 0};
}

// Allows System, Power, Probe and the library's classes; "Signed" only for
// domain 1; "Hidden" is prohibited; "Unlisted" has no rule.
const char kPolicy[] =
    "<security><protectionDomain name=\"one\" identifier=\"1\"/>"
    "<functionGroup name=\"open\" permission=\"allow\"><javascript class=\"System\"/>"
    "<javascript class=\"Power\"/><javascript class=\"Sound\"/><javascript class=\"Wireless\"/>"
    "<javascript class=\"Probe\"/><javascript class=\"Test\"/><javascript class=\"wm_System\"/></functionGroup>"
    "<functionGroup name=\"closed\" permission=\"prohibit\"><javascript class=\"Hidden\"/></functionGroup>"
    "<functionGroup name=\"signedOnly\" permission=\"prohibit\"><javascript class=\"Signed\"/></functionGroup>"
    "<policy protectionDomain=\"one\"><functionGroup name=\"signedOnly\" permission=\"allow\"/></policy>"
    "</security>";

// What the fake view was asked to do.
struct ViewLog {
  // Modes are kept in the order they were posted, so a test can compare a whole sequence of calls.
  std::vector<int32_t> modes;
  std::vector<std::string> urls;
  // With 1 the mode change is accepted; with 0 the script that called the method is stopped.
  int32_t postResult = 1;
  // With 0 the save is done, 1 means it was not possible now but is no error for the script, and
  // -1 stops the script.
  int32_t saveResult = 0;
};
// The mode is logged before the prepared answer is given, so a refused request leaves its entry
// too.
int32_t PostMode(void *c, int32_t mode) {
  static_cast<ViewLog *>(c)->modes.push_back(mode);
  return static_cast<ViewLog *>(c)->postResult;
}
int32_t Save(void *c) { return static_cast<ViewLog *>(c)->saveResult; }
int32_t OpenUrl(void *c, const char *url, int32_t length) {
  // The text is built from pointer and length, so the log owns its copy and needs no terminating
  // zero.
  static_cast<ViewLog *>(c)->urls.emplace_back(url, static_cast<size_t>(length));
  return 1;
}
// One table serves all test views. The context pointer passed with each call selects the log of
// the run that made it.
const WjsViewOps kOps = {.postDisplayMode = PostMode, .savePreferences = Save, .openUrl = OpenUrl};

// What a test view holds, and how it is filled.
struct ViewSetup {
  // Paths are registered in list order and a parent must exist first: "widget.probe" has to stand
  // before "widget.probe.inner", or the second registration answers -8.
  std::vector<std::pair<const char *, const char *>> objects;  // path, class of the probe
  bool viewObjects = false;                                    // the player's own objects
  bool library = false;                                        // the loaded library's objects
  // The view's domain is set to 1 in any case; this flag decides whether that domain counts when
  // the policy is asked.
  int32_t domainValid = 0;
  int32_t prefLimit = 102400;
  bool collect = true;  // a collection at every allocation
  // The pointed-to description must live at least until the view is built. The tests keep it in a
  // local variable declared before the run.
  const ObjectInfo *later = nullptr;  // registered at widget.later
};

// The registry, policy and preferences of a test view. A base of WidgetRun that
// comes before the engine: filled before the engine takes its heap baseline,
// freed after the engine has finalised every object (whose destructors read the
// registry).
struct ViewParts {
  WjsRegistry *registry = Wjs_NewRegistry();
  SecurityPolicy *policy = Wpol_NewPolicy();
  explicit ViewParts(const ViewSetup &setup) {
    // The length leaves out the terminating zero of the array, which is not part of the document.
    EXPECT_EQ(Wpol_ParseDocument(policy, reinterpret_cast<const uint8_t *>(kPolicy), sizeof kPolicy - 1), 0);
    // The policy's first query sets up what later queries reuse; it is made
    // here, outside the engine's heap check.
    Wpol_QueryClassMember(policy, -1, "System", nullptr);
    for (const auto &[path, className] : setup.objects) {
      const ObjectInfo info = Info(className);
      EXPECT_EQ(Wjs_RegisterObjectAtPath(registry, path, &info), 0) << path;
    }
    // Success is 1 for the two group registrations here and below, but 0 for a registration at a
    // single path. The expected values must not be made alike.
    if (setup.viewObjects) {
      EXPECT_EQ(Wjs_RegisterViewObjects(registry, nullptr), 1);
    }
    if (setup.library) {
      EXPECT_EQ(Wjs_BindHostextObjectsTo(registry), 1);
    }
    if (setup.later != nullptr) {
      EXPECT_EQ(Wjs_RegisterObjectAtPath(registry, "widget.later", setup.later), 0);
    }
  }
  // Base classes are destroyed in reverse order, so this runs after ScriptRun has torn down the
  // engine. Swapping the two bases of WidgetRun would free the registry while object destructors
  // still need it.
  ~ViewParts() {
    Wjs_FreeRegistry(registry);
    Wpol_FreePolicy(policy);
  }
};

// A script engine with a widget view. Blocks stay where they are: moving the
// registry's names, made before the engine's heap baseline, would shift the
// engine's free-byte check.
struct WidgetRun : ViewParts, ScriptRun {
  ViewLog log;
  // The script objects keep a pointer to this member, and its opsContext points at log. A run must
  // therefore stay where it was built and not be copied or moved. Tests may also change fields
  // here after construction, and the next script sees the change.
  WidgetScriptView view = {};
  PrefStore *prefs;
  explicit WidgetRun(const ViewSetup &setup = {})
      : ViewParts(setup), ScriptRun(0, setup.collect, false), prefs(Pref_New(setup.prefLimit)) {
    // The domain 1 matches the identifier of protection domain "one" in kPolicy. The host word
    // 4711 is what scripts read back as widget.identifier.
    view = WidgetScriptView{.registry = registry,
                            .policy = policy,
                            .domain = 1,
                            .domainValid = setup.domainValid,
                            .hostWord = 4711,
                            .preferences = prefs,
                            .ops = &kOps,
                            .opsContext = &log};
    EXPECT_EQ(Wjs_DefineWidgetObject(context, global, &view), 1);
  }
  // The preferences go before the engine's heap check.
  ~WidgetRun() {
    // The view's pointer is cleared before the store is freed, so it does not point at freed
    // memory while the rest of the run is torn down.
    view.preferences = nullptr;
    Pref_Free(prefs);
  }
};

// Paths are first checked for their form and parent, then one node's children are listed, and last
// the registration is repeated with failing allocations. All parts work on the same registry and
// build on nodes made earlier.
TEST(WidgetScriptObjectsTest, RegistrationPaths) {
  WjsRegistry *registry = Wjs_NewRegistry();
  const ObjectInfo info = Info("Probe");
  struct Case {
    const char *path;
    int32_t expected;
  } cases[] = {
      {"widget.a", 0},        {"window.widget.b", 0}, {"widget.a.c", 0},     {"widget", -8},
      {"other.a", -8},        {"window.other.a", -8}, {"widget.none.a", -8}, {"widget.", -8},
      {"widget.a.num.x", -8}, {"window", -8},         {"widget.a.c.d", 0},
  };
  // The rows depend on their order: "widget.a.c.d" succeeds last because an earlier row made
  // "widget.a.c". "widget.none.a" fails for lack of a parent, and "widget.a.num.x" because num is
  // a method and cannot hold objects. A leading "window." is accepted, but only with "widget"
  // after it.
  for (const Case &c : cases) EXPECT_EQ(Wjs_RegisterObjectAtPath(registry, c.path, &info), c.expected) << c.path;
  WjsNode *a = Wjs_FindChild(registry->root, "a", 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(Wjs_FindChild(registry->root, "b", 1), nullptr);
  // Methods, then properties in table order, then the path objects below.
  std::vector<std::string> names;
  // The list holds direct children only. The object d was registered below c, so it is not
  // expected among these ten names.
  for (WjsNode *n = a->firstChild; n != nullptr; n = n->next)
    names.emplace_back(Atom_Text(n->name), static_cast<size_t>(Atom_Length(n->name)));
  EXPECT_EQ(names, (std::vector<std::string>{"types", "num", "refuse", "fail", "wrongType", "later", "ro", "rw", "text",
                                             "c"}));
  // Running out of memory leaves nothing half built.
  for (int32_t n = 1; n < 40; n++) {
    // Allocation n fails in round n, and the same path is tried again until a round succeeds and
    // leaves the loop. A node left behind by a failed round would be found by the lookup below.
    Mem_SetDebugFailAt(n, 0);
    const int32_t r = Wjs_RegisterObjectAtPath(registry, "widget.late", &info);
    Mem_SetDebugFailAt(0, 0);
    WjsNode *late = Wjs_FindChild(registry->root, "late", 4);
    if (r == 0) {
      ASSERT_NE(late, nullptr);
      break;
    }
    EXPECT_EQ(r, -6);
    EXPECT_EQ(late, nullptr);
  }
  Wjs_FreeRegistry(registry);
}

TEST(WidgetScriptObjectsTest, ScriptsReachTheObjects) {
  // The counters are globals shared with the other tests, so each test that checks them has to set
  // them back itself.
  g_constructed = g_destroyed = 0;
  g_rw = 0;
  g_laterCalls = 0;
  {
    // Each of the four objects uses the same probe functions. Had the policy let one of the
    // refused classes through, ProbeConstruct would have run for it and raised g_constructed above
    // 1.
    WidgetRun e({.objects = {{"widget.probe", "Probe"},
                             {"widget.hidden", "Hidden"},
                             {"widget.unlisted", "Unlisted"},
                             {"widget.probe.inner", "Unlisted"}}});
    // Arguments are converted to the declared types before the native sees them. 1.9 is cut to 1
    // and a missing second argument arrives as type 12. 4294967297 is 2^32 + 1 and wraps to 1.
    // Minus infinity, null and NaN arrive as types 3, 4 and 1 rather than as numbers. -7.5 becomes
    // -7, cut towards zero and not rounded down to -8.
    const ScriptCase cases[] = {
        {"out = typeof widget.probe", "object"},
        {"out = widget.probe === widget.probe", "true"},
        {"out = widget.probe.types(1.9)", "6:1,12"},
        {"out = widget.probe.types(4294967297, 12)", "6:1,7:12"},
        {"out = widget.probe.types(-Infinity, null) + '|' + "
         "widget.probe.types(NaN)",
         "3,4|1,12"},
        {"out = widget.probe.types({valueOf: function () { return 3; }}, "
         "{toString: function () { return 'x'; }})",
         "6:3,7:x"},
        {"out = widget.probe.num(-7.5)", "-7"},
        {"widget.probe.ro = 5; out = widget.probe.ro", "42"},
        {"widget.probe.rw = 9; out = widget.probe.rw", "9"},
        {"out = widget.probe.text + typeof widget.probe.text", "histring"},
        {"out = widget.probe.refuse()", "undefined"},
        {"out = widget.nothing + ',' + ('nothing' in widget) + ',' + ('probe' "
         "in widget)",
         "undefined,false,true"},
        {"out = widget.probe.later()", "5"},
        {"try { widget.hidden; out = 'no' } catch (e) { out = e.name + ': ' + "
         "e.message }",
         "Error: operation is inhibited"},
        {"try { widget.unlisted; out = 'no' } catch (e) { out = e.message }", "operation is inhibited"},
        {"try { widget.probe.inner; out = 'no' } catch (e) { out = e.message }", "operation is inhibited"},
        {"widget.probe.fail(); out = 'went on'", "stopped"},
        {"widget.probe.wrongType(); out = 'went on'", "stopped"},
        {"var m = widget.probe.num; m.call({}, 1); out = 'went on'", "stopped"},
    };
    RunCases(e, cases, sizeof cases / sizeof cases[0]);
    // One construction for all cases shows that the object is kept between accesses and between
    // scripts, and that the refused classes were turned away before their constructor could run.
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(g_rw, 9);
  }
  // The block above has ended the engine, which finalises the object. The check would come too
  // early inside the block, where the object is still alive.
  EXPECT_EQ(g_destroyed, 1);
}

TEST(WidgetScriptObjectsTest, PolicyAnswersPerDomain) {
  // Only domainValid changes between the rounds. With 0 the general rule prohibits the group of
  // "Signed"; with 1 the policy entry for domain "one" allows the same group.
  for (int32_t signedBy : {0, 1}) {
    WidgetRun e({.objects = {{"widget.signed", "Signed"}}, .domainValid = signedBy});
    EXPECT_EQ(e.Run("try { out = typeof widget.signed } catch (e) { out = e.message }"),
              signedBy ? "object" : "operation is inhibited")
        << signedBy;
  }
  // Without a policy nothing is allowed.
  WidgetRun e({.objects = {{"widget.probe", "Probe"}}});
  // The object was defined while the policy was still set. The refusal shows that the view's
  // policy is looked up when the script reaches the object, not when the widget object is made.
  e.view.policy = nullptr;
  EXPECT_EQ(e.Run("try { out = typeof widget.probe } catch (e) { out = e.message }"), "operation is inhibited");
}

// ---- Results that need the script: script text, dates; getters and setters
// that finish later ----

int32_t g_slowReads = 0;
int32_t g_slowWrites = 0;
int32_t g_slowValue = 0;
// The text that both the script method and the code property hand to the engine. A test sets it
// before it runs a script that reads either of them.
const char *g_scriptText = "";

// The month counts from 0 as in a script's Date, so 1 is February and getMonth() answers 1 for it.
const TimeFields kFields = {.year = 2001,
                            .month = 1,
                            .day = 3,
                            .weekday = 0,
                            .yearDay = 0,
                            .hour = 4,
                            .minute = 5,
                            .second = 6,
                            .millisecond = 789};

int32_t ScriptResult(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *, HostValue *result) {
  Wjs_SetScriptCopy(result, g_scriptText);
  return 0;
}
int32_t DateResult(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *, HostValue *result) {
  Wjs_SetDate(result, &kFields);
  return 0;
}
// Returns the date fields as they were received. An argument that is not a date leaves the result
// unset.
int32_t EchoDate(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, HostValue *args, HostValue *result) {
  if (args[0].type == HOSTVAL_DATE) Wjs_SetDate(result, &args[0].payload.date);
  return 0;
}
int32_t GetCode(intptr_t, intptr_t, intptr_t, HostValue *r) {
  Wjs_SetScriptCopy(r, g_scriptText);
  return 0;
}
int32_t GetWhen(intptr_t, intptr_t, intptr_t, HostValue *r) {
  Wjs_SetDate(r, &kFields);
  return 0;
}
// Not finished on every first call of a read or write.
int32_t GetSlow(intptr_t, intptr_t, intptr_t, HostValue *r) {
  // Calls with an even count answer -2 and those with an odd count finish, so one read takes two
  // calls. The count must be even when a read begins, which is why the tests reset it to 0.
  if (g_slowReads++ % 2 == 0) return -2;
  Wjs_SetNumber(r, g_slowValue);
  return 0;
}
int32_t SetSlow(intptr_t, intptr_t, intptr_t, const HostValue *v) {
  // Works like GetSlow for writes: the first call changes nothing, and the second stores the
  // value.
  if (g_slowWrites++ % 2 == 0) return -2;
  g_slowValue = v->type == HOSTVAL_NUMBER ? v->payload.number : -1;
  return 0;
}
int32_t SetFail(intptr_t, intptr_t, intptr_t, const HostValue *) { return -1; }
// Every write answers "not yet" twice before it takes the value.
int32_t g_waitingCalls = 0;
int32_t g_waitingValue = 0;
// The answers of "not yet" still due for the current write. Starting from 2, a write takes three
// calls of the setter: two that answer -2 and one that stores.
int32_t g_waitingPending = 2;
int32_t SetWaiting(intptr_t, intptr_t, intptr_t, const HostValue *v) {
  g_waitingCalls++;
  if (g_waitingPending > 0) {
    g_waitingPending--;
    return -2;
  }
  // Armed again for the next write, so three writes in a loop cost nine calls and not five.
  g_waitingPending = 2;
  g_waitingValue = v->type == HOSTVAL_NUMBER ? v->payload.number : -1;
  return 0;
}
int32_t GetWaiting(intptr_t, intptr_t, intptr_t, HostValue *r) {
  Wjs_SetNumber(r, g_waitingValue);
  return 0;
}

const MethodInfo kLaterMethods[] = {
    {.name = "script", .argumentCount = 0, .argumentTypes = {}, .reserved = {0, 0},
     .resultType = HOSTVAL_SCRIPT, .function = ScriptResult},
    {.name = "date", .argumentCount = 0, .argumentTypes = {}, .reserved = {0, 0},
     .resultType = HOSTVAL_DATE, .function = DateResult},
    {.name = "echo", .argumentCount = 1, .argumentTypes = {HOSTVAL_DATE}, .reserved = {0, 0},
     .resultType = HOSTVAL_DATE, .function = EchoDate},
};
// The property broken reads through GetRo but fails on a write, so an error there can come from
// the setter alone. The row count is repeated in LaterInfo.
const PropertyInfo kLaterProperties[] = {
    {.name = "code", .type = HOSTVAL_SCRIPT, .getter = GetCode, .setter = nullptr},
    {.name = "when", .type = HOSTVAL_DATE, .getter = GetWhen, .setter = nullptr},
    {.name = "slow", .type = HOSTVAL_NUMBER, .getter = GetSlow, .setter = SetSlow},
    {.name = "broken", .type = HOSTVAL_NUMBER, .getter = GetRo, .setter = SetFail},
    {.name = "waiting", .type = HOSTVAL_NUMBER, .getter = GetWaiting, .setter = SetWaiting},
};

// The class name is "Probe" because kPolicy allows that name; a name of its own would need a rule
// there. The counts 3 and 5 must match the rows of the two tables above.
ObjectInfo LaterInfo() {
  return ObjectInfo{.className = "Probe",
                    .construct = ProbeConstruct,
                    .destruct = ProbeDestruct,
                    .methodCount = 3,
                    .methods = kLaterMethods,
                    .propertyCount = 5,
                    .properties = kLaterProperties,
                    .userWord = 0};
}

TEST(WidgetScriptObjectsTest, FailedAllocationsGiveScriptErrors) {
  // Every allocation of the object's creation and of a native call fails in
  // turn: the script ends with an error or a result, never a crash.
  bool finished = false;
  // Each round builds a new run, so damage from one failure cannot reach the next. The failure is
  // armed after construction and thus hits the script's own work. The loop ends at the first n
  // that still gives the right answer; 400 is only an upper bound.
  for (int32_t n = 1; n < 400 && !finished; n++) {
    WidgetRun e({.objects = {{"widget.probe", "Probe"}}, .collect = false});
    Mem_SetDebugFailAt(n, 0);
    const std::string r = e.Run("out = widget.probe.types(2, 'two')");
    Mem_SetDebugFailAt(0, 0);
    finished = r == "6:2,7:two";
    if (!finished) {
      // Three endings are accepted for a failed allocation: the script was stopped, it threw an
      // error, or it could not be compiled. A wrong value from a script that seemed to succeed
      // fails the test.
      EXPECT_TRUE(r == "stopped" || r.rfind("throw:", 0) == 0 || r == "compile error") << n << " " << r;
    }
  }
  EXPECT_TRUE(finished);
  // The same over dates, script text and accessors that finish later.
  const ObjectInfo later = LaterInfo();
  // The expected sum is 8: the day 3 of kFields, the value 2 of this script text, and the 3
  // written to slow and read back.
  g_scriptText = "2";
  finished = false;
  for (int32_t n = 1; n < 600 && !finished; n++) {
    // A round that failed between two calls can leave an odd count. Without the reset the next
    // round's slow accessors would finish at once and skip the waiting path.
    g_slowReads = g_slowWrites = 0;
    WidgetRun e({.objects = {}, .collect = false, .later = &later});
    Mem_SetDebugFailAt(n, 0);
    const std::string r = e.Run("widget.later.slow = 3; out = widget.later.date().getDate() + widget.later.code + "
                                "widget.later.slow");
    Mem_SetDebugFailAt(0, 0);
    finished = r == "8";
    if (!finished) {
      EXPECT_TRUE(r == "stopped" || r.rfind("throw:", 0) == 0 || r == "compile error") << n << " " << r;
    }
  }
  EXPECT_TRUE(finished);
}

TEST(WidgetScriptObjectsTest, ScriptTextDatesAndLaterAccessors) {
  // The sign in a POSIX zone string counts westwards, so -2 means two hours east. The hour 4 in
  // kFields is therefore expected as hour 2 in UTC.
  setenv("TZ", "XST-2", 1);  // two hours east of UTC: local and UTC fields differ
  tzset();
  {
    const ObjectInfo later = LaterInfo();
    WidgetRun e({.objects = {}, .later = &later});
    g_slowReads = g_slowWrites = g_slowValue = 0;
    // Reading the variable a proves that the text runs in the caller's scope. With a = 5 in f it
    // gives 10, and seen becomes "number" as a variable of f; with a = 7 in g it gives 14, and
    // with the global a = 1 it gives 2.
    g_scriptText = "var seen = typeof a; a * 2";
    const ScriptCase cases[] = {
        // Script text runs in the calling frame: its variables, and its
        // declarations stay there.
        {"function f() { var a = 5; var r = widget.later.script(); return r + seen; } out = f();", "10number"},
        {"function g() { var a = 7; return widget.later.code; } out = g();", "14"},
        {"var a = 1; out = widget.later.code + ',' + seen;", "2,number"},
        // Dates are of that local time.
        {"var d = widget.later.date(); out = (d instanceof Date) + ' ' + d.getFullYear() + '-' + d.getMonth() + '-' + "
         "d.getDate() + ' ' + d.getHours() + ':' + d.getMinutes() + ':' + d.getSeconds() + '.' + d.getMilliseconds() + "
         "' ' + d.getUTCHours();",
         "true 2001-1-3 4:5:6.789 2"},
        {"out = widget.later.when.getHours() + ',' + (widget.later.when.getTime() === widget.later.date().getTime());",
         "4,true"},
        // A date handed over comes back the same.
        {"var d = new Date(1999, 11, 31, 23, 59, 58, 7); out = widget.later.echo(d).getTime() === d.getTime();",
         "true"},
        // A getter and a setter that are not finished run again later.
        {"widget.later.slow = 6; out = widget.later.slow + ',' + widget.later.slow;", "6,6"},
        {"widget.later.slow = {valueOf: function () { return 8; }}; out = widget.later.slow;", "8"},
        {"widget.later.broken = 1; out = 'went on'", "stopped"},
    };
    RunCases(e, cases, sizeof cases / sizeof cases[0]);
    // Two writes to slow at two setter calls each make 4. The write to broken goes to another
    // setter and is not counted.
    EXPECT_EQ(g_slowWrites, 4);
    // Three reads of slow, two in the first script and one in the second, take two getter calls
    // each.
    EXPECT_EQ(g_slowReads, 6);
    // An unfinished expression fails when the engine compiles it. The error reaches the calling
    // script as an exception it can catch, and does not end it as a failing native would.
    g_scriptText = "1 +";
    EXPECT_EQ(e.Run("try { widget.later.script(); out = 'no'; } catch (err) { out = err.name; }"), "SyntaxError");
    // A value thrown inside the script text passes through the getter unchanged, so the caller
    // catches the string itself and not an error object wrapped around it.
    g_scriptText = "throw 'thrown'";
    EXPECT_EQ(e.Run("try { widget.later.code; out = 'no'; } catch (err) { out = err; }"), "thrown");
  }
  unsetenv("TZ");
  tzset();
}

// assign(object, name, value): a native's Js_AssignProperty, run again while
// the write waits; its runs are counted.
int32_t g_assignRuns = 0;
// Converts the name and writes the property from native code. When the write has to wait it
// returns without setting a result, and the engine calls it again from the start. Anything it does
// before the write is therefore done twice, as g_assignRuns shows.
int32_t AssignNative(JsContext *context, JsObjectHandle, JsObjectHandle, JsValueStack *stack) {
  g_assignRuns++;
  JsValue target, value;
  Js_GetArg(stack, 0, &target);
  Js_GetArg(stack, 2, &value);
  JsString name = Js_ArgToString(context, stack, 1);
  if (name == 0 || target.tag != JS_TAG_OBJECT) return 0;
  const std::string text(reinterpret_cast<const char *>(Js_GetStringChars(name)),
                         static_cast<size_t>(Js_GetStringLength(name)));
  // The second run repeats this call and gets the outcome of the finished write, which the script
  // then sees as 1.
  const int32_t r = Js_AssignNamedProperty(context, target.w2, text.c_str(), &value);
  if (r == JS_PUT_PENDING) return 0;  // run again once the write has finished
  Js_ReturnInt(context, r);
  return 0;
}
const JsCtorSpec kAssignRow = {"assign", 6, JS_ATTR_DONTENUM, "assign", AssignNative, 3, 0};

TEST(WidgetScriptObjectsTest, WritesWhoseSetterWaitsFinishOnce) {
  const ObjectInfo later = LaterInfo();
  WidgetRun e({.objects = {}, .later = &later});
  JsObjectHandle f = Js_NewFunction(e.context, e.env->holder, JS_LEVEL_SCRIPT, 0, 0, &kAssignRow, 0);
  JsValue fv;
  Js_MakeObjectValue(&fv, &e.runtime, f);
  ASSERT_EQ(Js_PutNamedProperty(e.context, e.global, "assign", &fv, JS_ATTR_DONTENUM), 1);
  // The global property now holds the function, so the reference from its creation is given back.
  // Keeping it would leave the object counted once too often.
  Js_AddObjectRef(&e.runtime, f, -1);
  struct Case {
    const char *script;
    const char *expected;
    int32_t setterCalls;
    int32_t nativeRuns;
  } cases[] = {
      // The script after the assignment sees the value; the setter ran three
      // times (two "not yet", one done).
      {"widget.later.waiting = 5; out = widget.later.waiting;", "5", 3, 0},
      {"var w = widget.later; w.waiting = {valueOf: function () { return 6; }}; out = w.waiting;", "6", 3, 0},
      {"widget.later.waiting += 1; out = widget.later.waiting;", "7", 3, 0},
      // A native's write: the native runs once more and is answered done.
      {"var r = assign(widget.later, 'waiting', 9); out = r + ',' + widget.later.waiting;", "1,9", 3, 2},
      {"for (var i = 0; i < 3; i++) widget.later.waiting = i; out = widget.later.waiting;", "2", 9, 0},
  };
  // The rows share one engine and g_waitingValue is deliberately not reset. The row with += needs
  // the 6 left by the row before it to arrive at 7.
  for (const Case &c : cases) {
    g_waitingCalls = g_assignRuns = 0;
    // Only the waiting count is armed again, so each row begins with a full wait whatever the one
    // before it did.
    g_waitingPending = 2;
    EXPECT_EQ(e.Run(c.script), c.expected) << c.script;
    EXPECT_EQ(g_waitingCalls, c.setterCalls) << c.script;
    EXPECT_EQ(g_assignRuns, c.nativeRuns) << c.script;
  }
  // A setter that fails after waiting raises the error once, where the write was.
  g_slowWrites = 0;
  EXPECT_EQ(e.Run("widget.later.broken = 1; out = 'went on'"), "stopped");
}

// ---- Native tasks of the library (host table slot 6) ----

struct FakeTask {
  int32_t (*run)(void *, uint32_t, int32_t *);
  void (*finish)(void *, int32_t);
  void *data;
};
std::vector<FakeTask> g_tasks;
// With 1 a task is accepted and stored. With another value FakeSchedule stores nothing and the
// caller must treat the task as not started.
int32_t g_scheduleResult = 1;
int32_t FakeSchedule(JsContext *, int32_t (*run)(void *, uint32_t, int32_t *), void (*finish)(void *, int32_t),
                     void *data) {
  if (g_scheduleResult == 1) g_tasks.push_back({run, finish, data});
  return g_scheduleResult;
}
// Steps every task as the script host would: until other than -2, then finish.
void StepTasks(int32_t rounds) {
  for (int32_t i = 0; i < rounds && !g_tasks.empty(); i++) {
    // The index moves on only for a task that is not finished. When one is erased, the next slides
    // into its place and is stepped in the same round.
    for (size_t t = 0; t < g_tasks.size();) {
      // Starts at a value the check below does not accept, so the task's run function has to write
      // the delay itself.
      int32_t delay = -1;
      const int32_t r = g_tasks[t].run(g_tasks[t].data, 0, &delay);
      EXPECT_EQ(delay, 0);
      if (r == -2) {
        t++;
        continue;
      }
      // The entry is copied because erasing it makes a reference to it invalid. It is out of the
      // list before its finish function runs, so it cannot be stepped again.
      const FakeTask done = g_tasks[t];
      g_tasks.erase(g_tasks.begin() + static_cast<std::ptrdiff_t>(t));
      done.finish(done.data, r);
    }
  }
}
std::vector<std::string> g_taskLog;
int32_t g_stepsLeft = 0;
// The count is lowered before the test. From 3 the calls answer -2, -2 and 0, which gives three
// "step" entries in the log; from 1 the first call already finishes.
int32_t TaskStep(intptr_t argument) {
  g_taskLog.push_back("step" + std::to_string(argument));
  return --g_stepsLeft > 0 ? -2 : 0;
}
void TaskFinish(intptr_t argument) { g_taskLog.push_back("finish" + std::to_string(argument)); }

TEST(WidgetScriptObjectsTest, NativeTasksStepUntilDoneAndKeepTheirObject) {
  const HostTable *table = Wjs_GetHostTable();
  WidgetRun e;
  JsObjectHandle object = Js_NewPlainObject(e.context, e.env, JS_LEVEL_SCRIPT);
  const intptr_t context = reinterpret_cast<intptr_t>(e.context);
  // Without the script host's task services the library is told no.
  EXPECT_EQ(table->attachTask(context, object, 1, TaskStep, TaskFinish), -1);
  const WjsTaskOps ops = {.schedule = FakeSchedule, .queueCall = nullptr};
  Wjs_SetTaskOps(&ops);
  g_taskLog.clear();
  g_stepsLeft = 3;
  // Adding 0 changes nothing and returns the present reference count, which later checks use as
  // their baseline.
  const int32_t before = Js_AddObjectRef(&e.runtime, object, 0);
  ASSERT_EQ(table->attachTask(context, object, 7, TaskStep, TaskFinish), 0);
  EXPECT_EQ(Js_AddObjectRef(&e.runtime, object, 0), before + 1);  // retained while the task lives
  StepTasks(10);
  EXPECT_EQ(g_taskLog, (std::vector<std::string>{"step7", "step7", "step7", "finish7"}));
  EXPECT_EQ(Js_AddObjectRef(&e.runtime, object, 0), before);
  // Without a step function the task ends at once; without a clean-up nothing
  // is called.
  g_taskLog.clear();
  ASSERT_EQ(table->attachTask(context, object, 2, nullptr, TaskFinish), 0);
  ASSERT_EQ(table->attachTask(context, object, 3, TaskStep, nullptr), 0);
  g_stepsLeft = 1;
  StepTasks(10);
  // Task 2 has no step function and goes straight to its clean-up, while task 3 is stepped once
  // and has no clean-up to log. The entries follow the order in which the tasks were attached.
  EXPECT_EQ(g_taskLog, (std::vector<std::string>{"finish2", "step3"}));
  // A task that cannot be scheduled gives its object back.
  g_scheduleResult = 0;
  EXPECT_EQ(table->attachTask(context, object, 4, TaskStep, TaskFinish), -1);
  g_scheduleResult = 1;
  // The first allocation of the call fails, so it answers -6, unlike the -1 of a refused schedule.
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(table->attachTask(context, object, 5, TaskStep, TaskFinish), -6);
  Mem_SetDebugFailAt(0, 0);
  // The count is back at the baseline after two finished tasks and two failed attempts, so each
  // way out of attachTask has released the reference it took.
  EXPECT_EQ(Js_AddObjectRef(&e.runtime, object, 0), before);
  EXPECT_EQ(table->attachTask(0, object, 6, TaskStep, TaskFinish), -1);
  Wjs_SetTaskOps(nullptr);
  Js_AddObjectRef(&e.runtime, object, -1);
}

// ---- Script calls by name (host table slot 7) ----

std::vector<JsContext *> g_queuedCalls;
int32_t g_queueResult = 0;
// Takes over the call context in both outcomes: a refused call is destroyed here and an accepted
// one by RunQueuedCalls. The caller must not touch the context after handing it over.
int32_t FakeQueueCall(JsContext *, JsContext *call) {
  if (g_queueResult != 0) {
    Js_ResetContext(call);
    Js_DestroyContext(call);
    return g_queueResult;
  }
  g_queuedCalls.push_back(call);
  return 0;
}
// Runs the queued calls as the document's script queue would.
void RunQueuedCalls() {
  for (JsContext *call : g_queuedCalls) {
    int32_t r = -2;
    // Runs the call in slices while it answers -2. The limit of 1000 slices keeps a call that
    // never ends from hanging the test.
    for (int32_t n = 0; r == -2 && n < 1000; n++) r = Js_RunContext(call, 1000);
    EXPECT_NE(r, -6);
    Js_ResetContext(call);
    Js_DestroyContext(call);
  }
  g_queuedCalls.clear();
}

TEST(WidgetScriptObjectsTest, ScriptCallsByNameAreQueuedWithTheObjectAsThis) {
  const HostTable *table = Wjs_GetHostTable();
  WidgetRun e;
  EXPECT_EQ(e.Run("var target = {n: 1, bump: function (a) { this.n += 41; this.args = arguments.length; }};"
                  " out = 'ok'"),
            "ok");
  JsValue target;
  ASSERT_EQ(Js_GetNamedProperty(e.context, e.global, "target", &target), 1);
  const intptr_t context = reinterpret_cast<intptr_t>(e.context);
  // Without task services there is nowhere to queue the call, so it fails rather than running at
  // once.
  EXPECT_EQ(table->runScript(context, target.w2, "bump"), -1);  // no task services yet
  const WjsTaskOps ops = {.schedule = FakeSchedule, .queueCall = FakeQueueCall};
  Wjs_SetTaskOps(&ops);
  ASSERT_EQ(table->runScript(context, target.w2, "bump"), 0);
  EXPECT_EQ(e.Run("out = target.n"), "1");  // queued, not run yet
  RunQueuedCalls();
  // The method added 41 to the 1 already in target.n, so this was the object and not the global.
  // It was called with no arguments, hence the 0.
  EXPECT_EQ(e.Run("out = target.n + ',' + target.args"), "42,0");
  // Names that are not callable, or not there, fail.
  EXPECT_EQ(table->runScript(context, target.w2, "n"), -1);
  EXPECT_EQ(table->runScript(context, target.w2, "missing"), -1);
  EXPECT_EQ(table->runScript(context, target.w2, nullptr), -1);
  EXPECT_EQ(table->runScript(context, 0, "bump"), -1);
  // The failing names and the missing object were rejected before a call was handed to the queue.
  EXPECT_TRUE(g_queuedCalls.empty());
  // A queue that cannot take the call ends it.
  g_queueResult = -6;
  // The queue's own code comes back unchanged. The call was dropped, so the last check of this
  // test still finds 42.
  EXPECT_EQ(table->runScript(context, target.w2, "bump"), -6);
  g_queueResult = 0;
  Wjs_SetTaskOps(nullptr);
  EXPECT_EQ(e.Run("out = target.n"), "42");
}

TEST(WidgetObjectTest, Preferences) {
  {
    WidgetRun e;
    // The cases run in one view and share its store. Setting null removes the key: the first
    // removal answers true because the case before it stored 'k', the second false because nothing
    // is left. Empty, missing and null keys are refused. The number 3 used as a key finds the same
    // entry as '3', and the value 12 comes back as a string.
    const ScriptCase cases[] = {
        {"out = widget.setPreferenceForKey('v', 'k') + ',' + "
         "widget.preferenceForKey('k')",
         "true,v"},
        {"out = [widget.setPreferenceForKey(null, 'k'), "
         "widget.setPreferenceForKey(null, 'k'),"
         " widget.preferenceForKey('k')].join()",
         "true,false,"},
        {"out = widget.setPreferenceForKey(undefined, 'never')", "false"},
        {"out = widget.setPreferenceForKey('v', '') + ',' + "
         "widget.preferenceForKey('')",
         "false,undefined"},
        {"out = widget.setPreferenceForKey('v') + ',' + "
         "widget.setPreferenceForKey('v', null)",
         "false,false"},
        {"out = typeof widget.preferenceForKey()", "undefined"},
        {"widget.setPreferenceForKey(12, 3); out = widget.preferenceForKey(3) "
         "+ typeof widget.preferenceForKey('3')",
         "12string"},
    };
    RunCases(e, cases, sizeof cases / sizeof cases[0]);
  }
  // A store that is full refuses, and the key stays absent.
  WidgetRun small({.objects = {}, .prefLimit = 16});
  EXPECT_EQ(small.Run("out = widget.setPreferenceForKey('a long value that "
                      "does not fit', 'k') + ',' +"
                      " widget.preferenceForKey('k')"),
            "false,undefined");
}

TEST(WidgetObjectTest, IdentifierAndDisplayModes) {
  WidgetRun e;
  // Assigning to identifier has no effect and raises no error; the number handed in by the view is
  // still read.
  EXPECT_EQ(e.Run("widget.identifier = 1; out = typeof widget.identifier + "
                  "widget.identifier"),
            "number4711");
  EXPECT_EQ(e.Run("widget.maximize(); widget.restore(); widget.dock(); out = "
                  "typeof widget.savePreferences()"),
            "undefined");
  EXPECT_EQ(e.log.modes, (std::vector<int32_t>{WJS_MODE_MAXIMIZE, WJS_MODE_RESTORE, WJS_MODE_DOCK}));
  // This result is no error for the script, unlike the -1 tried next, which stops it.
  e.log.saveResult = 1;  // another view holds the data lock: nothing saved, no error
  EXPECT_EQ(e.Run("out = typeof widget.savePreferences()"), "undefined");
  e.log.saveResult = -1;
  EXPECT_EQ(e.Run("widget.savePreferences(); out = 'went on'"), "stopped");
  e.log.postResult = 0;
  EXPECT_EQ(e.Run("widget.dock(); out = 'went on'"), "stopped");
  // A second document of the view gets its own widget object with the same
  // identifier.
  JsObjectHandle other = Js_NewPlainObject(e.context, e.env, JS_LEVEL_SCRIPT);
  ASSERT_EQ(Wjs_DefineWidgetObject(e.context, other, &e.view), 1);
  JsValue w, id;
  ASSERT_EQ(Js_GetNamedProperty(e.context, other, "widget", &w), 1);
  ASSERT_EQ(Js_GetNamedProperty(e.context, w.w2, "identifier", &id), 1);
  EXPECT_EQ(id.tag, JS_TAG_INT);
  EXPECT_EQ(id.w1, 4711);
  Js_AddObjectRef(&e.runtime, other, -1);
}

TEST(WidgetObjectTest, OpenUrlHandsOnlyWebAndMailAddresses) {
  WidgetRun e;
  // Addresses are refused without an error, so the script runs on to its last call. Of the six,
  // the https one is dropped for its blank and three others for their scheme.
  EXPECT_EQ(e.Run("widget.openURL('file:///etc/passwd'); "
                  "widget.openURL('http://a.example/x?y=1');"
                  " widget.openURL('javascript:alert(1)'); "
                  "widget.openURL('MAILTO:me@a.example');"
                  " widget.openURL('https://a.example/ -x'); out = typeof "
                  "widget.openURL('widget://w/index.html')"),
            "undefined");
  EXPECT_EQ(e.log.urls, (std::vector<std::string>{"http://a.example/x?y=1", "MAILTO:me@a.example"}));
  EXPECT_EQ(e.Run("widget.openURL(); out = 'went on'"), "stopped");
  // The scheme is compared without regard to case and must start at the first character and end in
  // a colon. That rules out "-http", "xhttp" and a bare "http". A blank or a line break anywhere
  // in the text refuses the whole address.
  struct Case {
    const char *url;
    int32_t expected;
  } cases[] = {{"https://a.example/", 1}, {"mailto:a@b", 1},   {"HTTP://A/", 1},
               {"file:///etc/passwd", 0}, {"ftp://a/", 0},     {"http", 0},
               {"-http://a/", 0},         {"http://a/\nb", 0}, {"", 0},
               {"xhttp://a/", 0},         {"http://a/ b", 0},  {":http", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(Wjs_IsExternalUrl(c.url, static_cast<int32_t>(strlen(c.url))), c.expected) << c.url;
  EXPECT_EQ(Wjs_OpenExternalUrl("file:///etc/passwd", 18), 0);
}

// ---- The extension library ----

TEST(HostextBindingTest, WithoutTheLibrary) {
  // No library can be opened under this name, so the wrappers below have to answer by themselves.
  // Yes-or-no questions and readings give 0, property access and starting a program give -1.
  Wjs_SetHostextLibraryName("/nonexistent/libnothing.so");
  EXPECT_EQ(Wjs_LoadHostext(nullptr), 0);
  EXPECT_EQ(Wjs_BindHostextObjects(nullptr), 0);
  int32_t v = -5;
  char buffer[8];
  int32_t length = 8;
  EXPECT_EQ(Wjs_CallPowerCharging(0, 0), 0);
  EXPECT_EQ(Wjs_CallPowerRemaining(0, 0, &v), 0);
  EXPECT_EQ(Wjs_CallSoundVolume(0, 0, &v), 0);
  EXPECT_EQ(Wjs_CallWirelessSignal(0, 0, &v), 0);
  EXPECT_EQ(Wjs_CallGetPropertyInfo(0, 0, "screenX", buffer, &length), -1);
  EXPECT_EQ(Wjs_CallSetPropertyInfo(0, 0, "screenX", "1", 1), -1);
  EXPECT_EQ(Wjs_CallExecApplication(0, 0, "true", 4, "", 0), -1);
  EXPECT_EQ(Wjs_CallCalendarSet(0, 0, nullptr), 0);
  EXPECT_EQ(Wjs_LibraryCharset(), 35);
  {
    // The player's own objects are registered without the library. The system object and its parts
    // exist all the same; charging reads as false and a percentage that cannot be read as
    // undefined.
    WidgetRun e({.objects = {}, .viewObjects = true});
    EXPECT_EQ(e.Run("var p = widget.system.power; out = [p.charging, typeof "
                    "p.percentRemaining,"
                    " typeof widget.system.sound, widget.system === widget.system].join()"),
              "false,undefined,object,true");
  }
  Wjs_UnloadHostext();
}

TEST(HostextBindingTest, LibraryPlacesOthersCannotWrite) {
  namespace fs = std::filesystem;
  // The process number in the name keeps test processes that run at the same time out of each
  // other's folder.
  const fs::path folder = fs::temp_directory_path() / ("wjs_places_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directory(folder);
  const fs::path library = folder / "libhostext.so";
  fs::copy_file(TEST_EXT_LIBRARY_PATH, library);
  const std::string name = folder.string();
  auto trusted = [&]() {
    char path[512];
    return Wjs_HostextPathIn(name.c_str(), static_cast<int32_t>(name.size()), path, sizeof path);
  };
  using P = fs::perms;
  // The first row lets others read but not write, and is accepted. Each later row gives group or
  // others write permission on either the file or its folder, and one such permission is enough to
  // refuse the place.
  struct Case {
    P folderMode;
    P fileMode;
    int32_t expected;
  } cases[] = {
      {P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec,
       P::owner_read | P::owner_write | P::group_read | P::others_read, 1},
      {P::owner_all, P::owner_read | P::owner_write | P::others_write, 0},
      {P::owner_all, P::owner_read | P::group_write, 0},
      {P::owner_all | P::others_all, P::owner_read, 0},
      {P::owner_all | P::group_write, P::owner_read, 0},
  };
  for (const Case &c : cases) {
    fs::permissions(folder, c.folderMode);
    fs::permissions(library, c.fileMode);
    EXPECT_EQ(trusted(), c.expected) << static_cast<int>(c.folderMode) << " " << static_cast<int>(c.fileMode);
  }
  // The last row left the folder writable for its group. Both modes are set back so that the
  // search below finds the place acceptable again.
  fs::permissions(folder, P::owner_all);
  fs::permissions(library, P::owner_read | P::owner_write);
  // The data root is the second place; a path that does not fit is none.
  const char *home = getenv("TOBREL_HOME");
  // The text is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string savedHome = home != nullptr ? home : "";
  setenv("TOBREL_HOME", name.c_str(), 1);
  char path[512];
  ASSERT_EQ(Wjs_FindHostextLibrary(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), library.string());
  char tiny[8];
  // A path that does not fit the buffer is reported as not found, not cut short; a shortened path
  // could name another file.
  EXPECT_EQ(Wjs_HostextPathIn(name.c_str(), static_cast<int32_t>(name.size()), tiny, sizeof tiny), 0);
  // A folder others may write in is passed over for the search path's name.
  fs::permissions(folder, P::owner_all | P::others_all);
  ASSERT_EQ(Wjs_FindHostextLibrary(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), "libhostext.so");
  fs::permissions(folder, P::owner_all);
  fs::remove(library);
  // With the file gone the answer is the same bare name as for a refused folder, so the search
  // succeeds in both cases and leaves the lookup to the system's loader.
  ASSERT_EQ(Wjs_FindHostextLibrary(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), "libhostext.so");
  if (home != nullptr)
    setenv("TOBREL_HOME", savedHome.c_str(), 1);
  else
    unsetenv("TOBREL_HOME");
  fs::remove_all(folder);
}

TEST(HostextBindingTest, TestLibraryIsBoundAndCalled) {
  Wjs_SetHostextLibraryName(TEST_EXT_LIBRARY_PATH);
  ASSERT_EQ(Wjs_LoadHostext(nullptr), 1);
  {
    WidgetRun e({.objects = {}, .library = true});
    EXPECT_EQ(e.Run("out = widget.test.add(2, 3) + ',' + widget.test.name()"), "5,test library");
  }
  // A path of 128 bytes registers nothing.
  void *self = Os_LibraryOpen(TEST_EXT_LIBRARY_PATH);
  auto setLength = reinterpret_cast<void (*)(int32_t)>(Os_LibrarySymbol(self, "TestExt_SetPathLength"));
  ASSERT_NE(setLength, nullptr);
  setLength(128);
  WjsRegistry *registry = Wjs_NewRegistry();
  EXPECT_EQ(Wjs_BindHostextObjectsTo(registry), 0);
  EXPECT_EQ(registry->root->firstChild, nullptr);
  Wjs_FreeRegistry(registry);
  // The length is a variable inside the library, so it is changed back before the handle is
  // closed.
  setLength(11);
  Os_LibraryClose(self);
  Wjs_UnloadHostext();
  EXPECT_EQ(Wjs_IsHostextLoaded(), 0);
}

// The device objects read what tools/hostext_probe reads of the same library.
TEST(HostextBindingTest, DeviceObjectsAgreeWithTheProbe) {
  const std::string command = std::string(HOSTEXT_PROBE_PATH) + " --library " + HOSTEXT_LIBRARY_PATH;
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  ASSERT_EQ(pclose(pipe), 0) << text;
  // Looks up the probe's line by its prefix and turns the character after it into the word a
  // script would print. A line that is not there gives "missing", which no script result equals,
  // so the test fails instead of taking it for false.
  auto flag = [&](const std::string &prefix) {
    const size_t at = text.find(prefix);
    return at == std::string::npos                     ? std::string("missing")
           : text.substr(at + prefix.size(), 1) == "1" ? "true"
                                                       : "false";
  };
  const std::string expected =
      flag("power: charging ") + "," + flag("sound: muted ") + "," + flag("wireless: available ");
  Wjs_SetHostextLibraryName(HOSTEXT_LIBRARY_PATH);
  ASSERT_EQ(Wjs_LoadHostext(nullptr), 1);
  {
    // Both the player's objects and the library's are registered, so the values come through the
    // same widget.system path that scripts use.
    WidgetRun e({.objects = {}, .viewObjects = true, .library = true});
    EXPECT_EQ(e.Run("var s = widget.system;"
                    " out = [s.power.charging, s.sound.muted, "
                    "s.wireless.available].join()"),
              expected);
  }
  Wjs_UnloadHostext();
}

// A player host that answers the start question at once from its table row.
struct ConsentHost {
  int32_t allowed = 0;
  int32_t answer = 0;
  std::vector<std::string> questions;
  std::vector<int32_t> notes;
};
ConsentHost g_consent;
int32_t Allowed(void *) { return g_consent.allowed; }
// Answers while the question is still being asked. The caller nevertheless gets -2 from that call
// and picks the answer up on its next one.
int32_t Ask(void *, const char *question, const char *) {
  g_consent.questions.emplace_back(question);
  Wjs_AnswerStartQuestion(g_consent.answer);
  return 1;
}
void Note(void *, int32_t note, const char *) { g_consent.notes.push_back(note); }

struct ConsentTest : ::testing::Test {
  std::filesystem::path dir, program, marker;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("wjs_consent_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    program = dir / "write_marker";
    marker = dir / "marker";
    // The program writes its arguments, one to a line, into a temporary file and then renames it.
    // The marker thus appears complete, and the polling in Marker cannot read half of it.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << marker.string() << ".tmp'\nmv '"
                           << marker.string() << ".tmp' '" << marker.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const WjsPlayerHost host = {
        .extAppAllowed = Allowed, .askStart = Ask, .notify = Note, .locationTimeoutMs = 1000, .context = nullptr};
    Wjs_SetPlayerHost(&host);
    Wjs_SetHostextLibraryName(HOSTEXT_LIBRARY_PATH);
    ASSERT_EQ(Wjs_LoadHostext(nullptr), 1);
  }
  void TearDown() override {
    Wjs_UnloadHostext();
    Wjs_SetPlayerHost(nullptr);
    std::filesystem::remove_all(dir);
  }
  // The marker's lines once the program wrote it (waiting at most 5 s), or
  // "none".
  std::string Marker(bool expectStart) {
    // Polls every 10 ms: up to 500 times when a start is expected, but only 20 times, about 200
    // ms, when none is. A program started by mistake has that long to show itself.
    for (int32_t i = 0; i < (expectStart ? 500 : 20); i++) {
      if (std::filesystem::exists(marker)) {
        std::ifstream in(marker);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "none";
  }
};

struct ConsentRow {
  int32_t allowed, answer;
  bool started;
  size_t questions;
};
// In the first row the setting forbids starting, so no question is asked although the answer would
// be yes. The second row asks and is told no. Only the third, allowed and answered yes, starts the
// program.
const ConsentRow kConsentRows[] = {{0, 1, false, 0}, {1, 0, false, 1}, {1, 1, true, 1}};
// Holds characters a shell would act on. The expected lines below show that the text is split at
// blanks, that double quotes join "q r" into one argument and are removed, and that semicolons,
// single quotes and $( ) arrive as plain text.
const char kArguments[] = "a;b $(touch pwned) \"q r\" 'x'";
const char kArgumentLines[] = "a;b\n$(touch\npwned)\nq r\n'x'\n";

TEST_F(ConsentTest, ExecApplicationWrapper) {
  for (const ConsentRow &row : kConsentRows) {
    g_consent = ConsentHost{.allowed = row.allowed, .answer = row.answer, .questions = {}, .notes = {}};
    std::filesystem::remove(marker);
    const std::string p = program.string();
    int32_t r = -2;
    // The first call puts the question and answers -2, and a later one returns the result. A call
    // that never settles leaves r at -2, which the check below rejects.
    for (int32_t step = 0; step < 10 && r == -2; step++)
      r = Wjs_CallExecApplication(0, 1, p.c_str(), static_cast<int32_t>(p.size()), kArguments, sizeof kArguments - 1);
    EXPECT_EQ(r, row.started ? 1 : 0) << row.allowed << row.answer;
    EXPECT_EQ(g_consent.questions.size(), row.questions);
    if (row.questions) {
      EXPECT_EQ(g_consent.questions[0], "Start " + p + " ?");
    }
    // The player is notified only when the setting forbids the start. A user who answers no has
    // made the choice and gets no notice.
    EXPECT_EQ(g_consent.notes, row.allowed ? std::vector<int32_t>{} : std::vector<int32_t>{WJS_NOTE_START_RESTRICTED});
    EXPECT_EQ(Marker(row.started), row.started ? kArgumentLines : "none");
  }
  // A shell reading the arguments would have run the touch command and left this file in the
  // working directory.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// An answer goes only to the caller that asked; one left behind by a caller that never came back
// (its script ended) is dropped when the next caller asks, never handed on.
TEST_F(ConsentTest, AnswersGoToTheirOwnCaller) {
  g_consent = ConsentHost{.allowed = 1, .answer = 1, .questions = {}, .notes = {}};
  EXPECT_EQ(Wjs_AskToStart(1, "one", 3), -2);
  EXPECT_EQ(Wjs_AskToStart(1, "one", 3), 1);
  g_consent.answer = 0;
  EXPECT_EQ(Wjs_AskToStart(2, "two", 3), -2);
  EXPECT_EQ(Wjs_AskToStart(2, "two", 3), 0);
  g_consent.answer = 1;
  EXPECT_EQ(Wjs_AskToStart(3, "gone", 4), -2);  // its caller never comes back
  EXPECT_EQ(Wjs_AskToStart(4, "four", 4), -2);  // asked afresh, not given the yes for "gone"
  EXPECT_EQ(Wjs_AskToStart(4, "four", 4), 1);
  // Seven calls led to four questions: a caller that returns for its answer does not cause the
  // question to be put again.
  EXPECT_EQ(g_consent.questions,
            (std::vector<std::string>{"Start one ?", "Start two ?", "Start gone ?", "Start four ?"}));
}

TEST_F(ConsentTest, LibraryMethodAsksFirst) {
  for (const ConsentRow &row : kConsentRows) {
    g_consent = ConsentHost{.allowed = row.allowed, .answer = row.answer, .questions = {}, .notes = {}};
    std::filesystem::remove(marker);
    WidgetRun e({.objects = {}, .library = true});
    // The backslashes are doubled for the script's own string syntax. After both levels of
    // unescaping the library gets the same text as kArguments, so the same expected lines apply.
    const std::string script = "out = widget.wm_system.execApplication('" + program.string() + "', '" +
                               "a;b $(touch pwned) \\\"q r\\\" \\'x\\'')";
    // The script sees a plain true or false. The waiting between question and answer happens
    // inside the call, with no part of it visible to the widget.
    EXPECT_EQ(e.Run(script), row.started ? "true" : "false") << row.allowed << row.answer;
    EXPECT_EQ(g_consent.questions.size(), row.questions);
    EXPECT_EQ(Marker(row.started), row.started ? kArgumentLines : "none");
  }
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
