// The player's device objects below `widget` on a script context of their own: widget.system's
// methods and media folders over temporary folders and a fake file selection, widget.calendar over
// the extension library and an iCalendar file that python3-icalendar writes and reads back, and
// widget.location over a test library's positions, a fake timer and a fake walk of the documents.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "platform/os_library.h"
#include "script/js_runtime.h"
#include "script/tests/jsb_script_run.h"
#include "widgetpkg/hostext_binding.h"
#include "widgetpkg/media_folders.h"
#include "widgetpkg/security_policy.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

namespace fs = std::filesystem;

// Every device class is allowed, but for domain 7 Calendar and Location are prohibited.
const char kPolicy[] =
    "<security><protectionDomain name=\"seven\" identifier=\"7\"/>"
    "<functionGroup name=\"device\" permission=\"allow\"><javascript class=\"System\"/>"
    "<javascript class=\"Power\"/><javascript class=\"Sound\"/><javascript class=\"Wireless\"/>"
    "<javascript class=\"DataFolder\"/></functionGroup>"
    "<functionGroup name=\"personal\" permission=\"allow\"><javascript class=\"Calendar\"/>"
    "<javascript class=\"Location\"/></functionGroup>"
    "<policy protectionDomain=\"seven\"><functionGroup name=\"personal\" permission=\"prohibit\"/></policy>"
    "</security>";

// The registry and policy go before the engine's heap baseline and after its finalisation.
void Pin(WjsNode *node, int32_t lock) {
  for (Atom atom : {node->name, node->className})
    if (atom != nullptr) lock ? static_cast<void>(Mem_Lock(atom)) : Mem_Unlock(atom);
  for (WjsNode *child = node->firstChild; child != nullptr; child = child->next) Pin(child, lock);
}

struct DeviceParts {
  WjsRegistry *registry = Wjs_NewRegistry();
  SecurityPolicy *policy = Wpol_NewPolicy();
  DeviceParts() {
    EXPECT_EQ(Wpol_ParseDocument(policy, reinterpret_cast<const uint8_t *>(kPolicy), sizeof kPolicy - 1), 0);
    // The policy's first queries set up what later ones reuse: made here, outside the heap check.
    for (const char *c : {"System", "Power", "Sound", "Wireless", "DataFolder", "Calendar", "Location"})
      for (int32_t domain : {-1, 7}) Wpol_QueryClassMember(policy, domain, c, nullptr);
    EXPECT_EQ(Wjs_RegisterViewObjects(registry, nullptr), 1);
    EXPECT_EQ(Wjs_RegisterPersonalObjects(registry, nullptr), 1);
    // The names stay where they are while the engine moves every block: moved, they would shift
    // its free-byte check.
    Pin(registry->root, 1);
  }
  ~DeviceParts() {
    Pin(registry->root, 0);
    Wjs_FreeRegistry(registry);
    Wpol_FreePolicy(policy);
  }
};

struct DeviceRun : DeviceParts, ScriptRun {
  WidgetScriptView view = {};
  explicit DeviceRun(int32_t domain = -1) : ScriptRun(0, true, false) {
    view = WidgetScriptView{.registry = registry,
                            .policy = policy,
                            .domain = domain,
                            .domainValid = domain >= 0 ? 1 : 0,
                            .hostWord = 9,
                            .preferences = nullptr,
                            .ops = nullptr,
                            .opsContext = nullptr};
    EXPECT_EQ(Wjs_DefineWidgetObject(context, global, &view), 1);
  }
};

// ---- The player host: media folders, the file selection, the start question ----

struct FakePlayer {
  std::string folders[4];  // by kind
  int32_t requests = 0;
  int32_t withdrawn = 0;
  int32_t pendingKind = 0;
  intptr_t requester = 0;
  void (*complete)(intptr_t, const char *) = nullptr;
  int32_t allowStart = 1;
  int32_t answer = 0;
  std::vector<std::string> questions;
};
FakePlayer g_player;

int32_t FakeFolder(void *, int32_t kind, char *out, int32_t capacity) {
  const std::string &f = g_player.folders[kind];
  if (f.empty() || static_cast<int32_t>(f.size()) >= capacity) return 0;
  memcpy(out, f.c_str(), f.size() + 1);
  return 1;
}
int32_t FakeRequest(void *, int32_t kind, intptr_t requester, void (*complete)(intptr_t, const char *)) {
  if (g_player.pendingKind != 0) return 0;
  g_player.requests++;
  g_player.pendingKind = kind;
  g_player.requester = requester;
  g_player.complete = complete;
  return 1;
}
void FakeWithdraw(void *) {
  g_player.withdrawn++;
  g_player.pendingKind = 0;
  g_player.complete = nullptr;
}
// The player's dialog answering the pending request.
void AnswerSelection(const char *path) {
  ASSERT_NE(g_player.complete, nullptr);
  auto complete = g_player.complete;
  const intptr_t requester = g_player.requester;
  g_player.pendingKind = 0;
  g_player.complete = nullptr;
  complete(requester, path);
}
int32_t FakeAllowed(void *) { return g_player.allowStart; }
int32_t FakeAsk(void *, const char *question, const char *) {
  g_player.questions.emplace_back(question);
  Wjs_AnswerStartQuestion(g_player.answer);
  return 1;
}
void FakeNote(void *, int32_t, const char *) {}
const WjsFileSelection kFiles = {.folder = FakeFolder, .request = FakeRequest, .withdraw = FakeWithdraw};

// Temporary media folders under a home of their own, the fake player installed and the test
// library loaded.
struct MediaTest : ::testing::Test {
  fs::path home, pictures;
  void SetUp() override {
    home = fs::temp_directory_path() / ("wjs_media_" + std::to_string(getpid()));
    fs::remove_all(home);
    pictures = home / "Pictures";
    fs::create_directories(pictures / "sub");
    fs::create_directories(pictures / "empty");
    fs::create_directories(home / "Music");
    g_player = FakePlayer{};
    g_player.folders[WJS_FOLDER_IMAGE] = pictures.string();
    g_player.folders[WJS_FOLDER_MUSIC] = (home / "Music").string();
    g_player.folders[WJS_FOLDER_MOVIE] = (home / "Videos").string();  // missing
    const WjsPlayerHost host = {.extAppAllowed = FakeAllowed,
                                .askStart = FakeAsk,
                                .notify = FakeNote,
                                .locationTimeoutMs = 1000,
                                .context = nullptr,
                                .files = &kFiles,
                                .setTimer = nullptr,
                                .cancelTimer = nullptr};
    Wjs_SetPlayerHost(&host);
    Wjs_SetHostextLibraryName(TEST_EXT_LIBRARY_PATH);
    ASSERT_EQ(Wjs_LoadHostext(nullptr), 1);
  }
  void TearDown() override {
    Wjs_UnloadHostext();
    Wjs_SetPlayerHost(nullptr);
    fs::remove_all(home);
  }
  static std::string Url(const fs::path &p) { return "file://" + p.string(); }
  static void Write(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }
};

TEST_F(MediaTest, ListingsStayInsideTheMediaFolders) {
  Write(pictures / "a.jpg", "12345");
  Write(pictures / "b c%.png", "");
  fs::create_symlink("/etc", pictures / "out");
  fs::create_symlink(pictures / "a.jpg", home / "Music" / "inside");
  // A folder path longer than a listing holds.
  fs::path deep = pictures;
  while (deep.string().size() < 270) deep /= "nnnnnnnnnnnnnnnnnnnn";
  fs::create_directories(deep);
  Write(deep / "f", "");
  DeviceRun e;
  const std::string p = Url(pictures);
  struct Case {
    std::string script, expected;
  } cases[] = {
      {"out = widget.system.imageFolder.getItems(null).join('|')",
       p + "/a.jpg|" + p + "/b%20c%25.png|" + p + "/empty|" + p + "/nnnnnnnnnnnnnnnnnnnn|" + p + "/out|" + p + "/sub"},
      {"var f = widget.system.imageFolder; out = [f.getItems().length, f.getItems('null').length,"
       " f.getItems('undefined').length, f.getItems(undefined).length].join()",
       "6,6,6,6"},
      {"out = typeof widget.system.imageFolder.getItems('http://a.example/')", "undefined"},
      {"out = typeof widget.system.imageFolder.getItems('" + pictures.string() + "')", "undefined"},
      {"out = typeof widget.system.imageFolder.getItems('file:///etc')", "undefined"},
      {"out = typeof widget.system.imageFolder.getItems('" + p + "/out')", "undefined"},
      {"out = typeof widget.system.imageFolder.getItems('" + p + "/../')", "undefined"},
      {"out = typeof widget.system.imageFolder.getItemInfo('file:///etc/passwd')", "undefined"},
      {"out = typeof widget.system.imageFolder.getItemInfo('" + p + "/out/passwd')", "undefined"},
      {"out = typeof widget.system.imageFolder.getItemInfo('" + p + "/sub/../..')", "undefined"},
      {"out = typeof widget.system.imageFolder.getItemInfo('" + p + "/missing')", "undefined"},
      {"out = widget.system.imageFolder.getItems('" + p + "/empty').length", "0"},
      {"out = widget.system.imageFolder.getItems('" + p + "/none/deeper').length", "0"},
      {"out = widget.system.movieFolder.getItems(null).length", "0"},  // no videos folder
      {"out = widget.system.imageFolder.getItems('" + Url(deep) + "').length", "0"},
      // Any of the three folders, from any folder object; a link that stays inside them is followed.
      {"out = widget.system.imageFolder.getItems('" + Url(home / "Music") + "').length", "1"},
      {"var i = widget.system.musicFolder.getItemInfo('" + Url(home / "Music" / "inside") +
           "'); out = [i.name, i.folder, i.size].join()",
       "inside,false,5"},
      {"var i = widget.system.imageFolder.getItemInfo('" + p + "/sub/'); var k = []; for (var n in i) k.push(n);"
       " out = k.join() + ':' + i.name + ',' + i.folder",
       "name,folder:sub,true"},
  };
  for (const Case &c : cases) EXPECT_EQ(e.Run(c.script), c.expected) << c.script;
}

// Every allocation of a listing and a description failing in turn ends the script with an error or
// the answer, never a crash or a wrong answer.
TEST_F(MediaTest, FailedAllocationsEndTheScript) {
  Write(pictures / "a.jpg", "1");
  bool finished = false;
  for (int32_t n = 1; n < 400 && !finished; n++) {
    DeviceRun e;
    Mem_SetDebugFailAt(n, 0);
    const std::string r = e.Run("var f = widget.system.imageFolder, l = f.getItems(null);"
                                " out = l.length + f.getItemInfo(l[0]).name");
    Mem_SetDebugFailAt(0, 0);
    finished = r == "3a.jpg";
    if (!finished) {
      EXPECT_TRUE(r == "stopped" || r.rfind("throw:", 0) == 0 || r == "compile error") << n << " " << r;
    }
  }
  EXPECT_TRUE(finished);
}

TEST_F(MediaTest, FileNamesAndTimesComeBackIntact) {
  setenv("TZ", "XST-2", 1);  // local time two hours east of UTC
  tzset();
  const std::vector<std::string> names = {"it's", "back\\slash", "new\nline", "sep\xe2\x80\xa8x", "q\"uote",
                                          "tab\t\x01"};
  fs::create_directories(pictures / "odd");
  for (const std::string &n : names) Write(pictures / "odd" / n, "xyz");
  const fs::path dated = pictures / "odd" / "it's";
  struct utimbuf times = {.actime = 1000000000, .modtime = 1000000000};  // 2001-09-09 01:46:40 UTC
  ASSERT_EQ(utime(dated.c_str(), &times), 0);
  {
    DeviceRun e;
    const std::string folder = Url(pictures / "odd");
    // Every name comes back through the listing's URL and through the description.
    const std::string script =
        "var f = widget.system.imageFolder, items = f.getItems('" + folder +
        "'), out = [];"
        " for (var i = 0; i < items.length; i++) { var path = decodeURIComponent(items[i].substring(7));"
        " out.push(escape(path.substring(path.lastIndexOf('/') + 1)) + '=' + escape(f.getItemInfo(items[i]).name)); }"
        " out = out.join(' ')";
    const std::string got = e.Run(script);
    EXPECT_EQ(got,
              "back%5Cslash=back%5Cslash it%27s=it%27s new%0Aline=new%0Aline q%22uote=q%22uote "
              "sep%u2028x=sep%u2028x tab%09%01=tab%09%01");
    // Times are of the local zone, size in bytes.
    EXPECT_EQ(e.Run("var i = widget.system.imageFolder.getItemInfo('" + folder +
                    "/it%27s'); out = [i.size, i.modifiedDate.getTime(), i.modifiedDate.getHours(),"
                    " i.createdDate instanceof Date].join()"),
              "3,1000000000000,3,true");
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(MediaTest, SecondSelectionWaitsForTheFirstAnswer) {
  DeviceRun e;
  JsContext *first = Js_StartScript(e.env, "var a = widget.system.imageFolder.selectFile();", 47, 1, 0, JSC_NO_RETURN, 0);
  JsContext *second =
      Js_StartScript(e.env, "var b = widget.system.musicFolder.selectFile();", 47, 1, 0, JSC_NO_RETURN, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (int32_t round = 0; round < 3; round++) {
    EXPECT_EQ(Js_RunContext(first, 0x3fffffff), -2);
    EXPECT_EQ(Js_RunContext(second, 0x3fffffff), -2);
  }
  EXPECT_EQ(g_player.requests, 1);
  EXPECT_EQ(g_player.pendingKind, WJS_FOLDER_IMAGE);
  AnswerSelection((pictures / "a b#1.jpg").c_str());
  int32_t r = -2;
  for (int32_t n = 0; r == -2 && n < 10; n++) r = Js_RunContext(first, 0x3fffffff);
  EXPECT_NE(r, -2);
  // Only now the second object's request goes in.
  EXPECT_EQ(Js_RunContext(second, 0x3fffffff), -2);
  EXPECT_EQ(g_player.requests, 2);
  EXPECT_EQ(g_player.pendingKind, WJS_FOLDER_MUSIC);
  AnswerSelection(nullptr);
  r = -2;
  for (int32_t n = 0; r == -2 && n < 10; n++) r = Js_RunContext(second, 0x3fffffff);
  EXPECT_NE(r, -2);
  Js_DestroyContext(first);
  Js_DestroyContext(second);
  EXPECT_EQ(e.Run("out = a + ',' + typeof b"), Url(pictures) + "/a%20b%231.jpg,undefined");
}

// An object released while its request is pending withdraws it; one that waits for nothing does
// not touch another object's request.
TEST_F(MediaTest, ReleasedObjectsWithdrawOnlyTheirOwnRequest) {
  {
    DeviceRun e;
    JsContext *c = Js_StartScript(e.env, "widget.system.movieFolder.selectFile();", 39, 1, 0, JSC_NO_RETURN, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Js_RunContext(c, 0x3fffffff), -2);
    EXPECT_EQ(g_player.pendingKind, WJS_FOLDER_MOVIE);
    Js_DestroyContext(c);
    EXPECT_EQ(e.Run("out = typeof widget.system.imageFolder"), "object");
  }
  EXPECT_EQ(g_player.withdrawn, 1);
  EXPECT_EQ(g_player.complete, nullptr);
}

TEST_F(MediaTest, SystemMethods) {
  void *self = Os_LibraryOpen(TEST_EXT_LIBRARY_PATH);
  auto execCalls = reinterpret_cast<int32_t (*)()>(Os_LibrarySymbol(self, "TestExt_ExecCalls"));
  auto setCalls = reinterpret_cast<int32_t (*)()>(Os_LibrarySymbol(self, "TestExt_SetCalls"));
  ASSERT_NE(execCalls, nullptr);
  DeviceRun e;
  const ScriptCase cases[] = {
      {"out = typeof widget.system.getProperty", "function"},
      {"out = widget.system.getProperty('testName')", "test value"},
      {"out = typeof widget.system.getProperty('other') + typeof widget.system.getProperty()",
       "undefinedundefined"},
      {"out = [widget.system.setProperty('testName', 'v'), widget.system.setProperty('other', 'v'),"
       " widget.system.setProperty('testName')].join()",
       "true,false,false"},
      {"out = [typeof widget.system.power.remaining, typeof widget.system.power.charging].join()",
       "undefined,boolean"},
  };
  RunCases(e, cases, sizeof cases / sizeof cases[0]);
  EXPECT_EQ(setCalls(), 2);
  // The start question: a no, a forbidding setting and a missing argument start nothing.
  struct Row {
    int32_t allowed, answer;
    const char *script, *expected;
    int32_t started;
  } rows[] = {
      {1, 0, "out = widget.system.execApplication('/bin/true', '-x')", "false", 0},
      {0, 1, "out = widget.system.execApplication('/bin/true', '-x')", "false", 0},
      {1, 1, "out = widget.system.execApplication('/bin/true')", "false", 0},
      {1, 1, "out = widget.system.execApplication('/bin/true', '-x')", "true", 1},
  };
  for (const Row &row : rows) {
    g_player.allowStart = row.allowed;
    g_player.answer = row.answer;
    const int32_t before = execCalls();
    EXPECT_EQ(e.Run(row.script), row.expected) << row.allowed << row.answer << row.script;
    EXPECT_EQ(execCalls() - before, row.started) << row.allowed << row.answer << row.script;
  }
  EXPECT_EQ(g_player.questions, (std::vector<std::string>{"Start /bin/true ?", "Start /bin/true ?"}));
  Os_LibraryClose(self);
}

// ---- widget.calendar ----

// The calendar file of the real library, written and read back by python3-icalendar.
struct CalendarTest : ::testing::Test {
  fs::path folder, file;
  void SetUp() override {
    folder = fs::temp_directory_path() / ("wjs_calendar_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    file = folder / "cal.ics";
    setenv("HOSTEXT_CALENDAR", file.c_str(), 1);
    Wjs_SetHostextLibraryName(HOSTEXT_LIBRARY_PATH);
    ASSERT_EQ(Wjs_LoadHostext(nullptr), 1);
  }
  void TearDown() override {
    Wjs_UnloadHostext();
    unsetenv("HOSTEXT_CALENDAR");
    fs::remove_all(folder);
  }
  static std::string Python(const std::string &arguments) {
    const std::string command =
        "/usr/bin/python3 " + std::string(TOBREL_SOURCE_DIR) + "/widgetpkg/tests/calendar_file.py " + arguments;
    FILE *pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    EXPECT_TRUE(pipe != nullptr && pclose(pipe) == 0) << command << "\n" << text;
    return text;
  }
  void WriteCalendar(const std::string &summaries) { Python("write " + file.string() + " " + summaries); }
  std::string ReadCalendar() { return Python("read " + file.string()); }
};

TEST_F(CalendarTest, EventsRoundTripThroughTheFile) {
  WriteCalendar("one two three four");
  DeviceRun e;
  ASSERT_EQ(e.Run("function names(l, n) { var o = []; for (var i = 0; i < l.length; i++)"
                  " o.push(l[i].uid + l[i].summary.substring(0, n)); return o.join(); } out = 1"),
            "1");
  const ScriptCase cases[] = {
      {"var l = widget.calendar.getEvents(null, null, false); out = l.length + ':' + names(l, 99)",
       "4:0one,1two,2three,3four"},
      {"var l = widget.calendar.getEvents(null, null); out = [l[1].start.getTime(), l[1].end - l[1].start,"
       " l[1].start instanceof Date].join()",
       "1709373600000,3600000,true"},
      // A bounded range.
      {"out = widget.calendar.getEvents(new Date(Date.UTC(2024, 2, 2, 12)), null, false).length", "2"},
      {"out = typeof widget.calendar.getEvents('2024', null, false) + typeof widget.calendar.getEvents()",
       "undefinedundefined"},
      // A summary with a quote, a line break and a slash; an alarm that is no integer is left out.
      {"var c = widget.calendar; out = c.setEvent({summary: 'say \"hi\"\\nthen / go', alarm: 1.5,"
       " start: new Date(Date.UTC(2024, 4, 1, 8)), end: new Date(Date.UTC(2024, 4, 1, 9))});"
       " var l = c.getEvents(null, null, false); out += ':' + (l[4].summary === 'say \"hi\"\\nthen / go') +"
       " ':' + l[4].alarm + ':' + l.length",
       "4:true:0:5"},
      {"out = widget.calendar.setEvent({summary: 'early', alarm: 600, start: new Date(Date.UTC(2024, 5, 1))})",
       "5"},
      {"out = typeof widget.calendar.setEvent('no object')", "undefined"},
      // A number given as a string is converted; null removes nothing.
      {"widget.calendar.removeEvent(null); out = widget.calendar.getEvents(null, null, false).length", "6"},
      {"out = typeof widget.calendar.removeEvent('3') + names(widget.calendar.getEvents(null, null, false), 5)",
       "undefined0one,1two,2three,3say \",4early"},
  };
  RunCases(e, cases, sizeof cases / sizeof cases[0]);
  // What python3-icalendar reads back: the quote and line break intact, no alarm for 1.5, 600 s
  // before the start for the other, "four" gone.
  EXPECT_EQ(ReadCalendar(),
            "\"one\" - -\n\"two\" - -\n\"three\" - -\n\"say \\\"hi\\\"\\nthen / go\" - -\n\"early\" -PT10M -\n");
}

TEST_F(CalendarTest, RepeatsEmptyCalendarsAndConstants) {
  WriteCalendar("");
  DeviceRun e;
  EXPECT_EQ(e.Run("var l = widget.calendar.getEvents(null, null, false); out = (l instanceof Array) + ',' + l.length"),
            "true,0");
  EXPECT_EQ(e.Run("out = widget.calendar.setEvent({summary: 'weekly', start: new Date(Date.UTC(2024, 0, 1, 9))})"),
            "0");
  const ScriptCase cases[] = {
      {"var c = widget.calendar; out = c.setEventRepeat(0, {frequency: c.WEEKLY, interval: 2, dayInWeek: c.MONDAY |"
       " c.FRIDAY, end: new Date(Date.UTC(2024, 5, 28))})",
       "true"},
      {"var r = widget.calendar.getEventRepeat('0'); out = [r.frequency, r.interval, r.dayInWeek,"
       " r.end instanceof Date].join()",
       "1,2,34,true"},
      {"var c = widget.calendar; out = [typeof c.getEventRepeat(null), typeof c.getEventRepeat(NaN),"
       " typeof c.getEventRepeat(7), c.setEventRepeat(null, {}), c.setEventRepeat(0, 5)].join()",
       "undefined,undefined,undefined,false,false"},
      {"var c = widget.calendar; c.DECEMBER = 1; out = [c.DAILY, c.YEARLY, c.CONFIDENTIAL, c.DECEMBER, c.SATURDAY,"
       " c.FIFTHLAST, c.LAST].join()",
       "0,3,2,2048,64,512,32"},
  };
  RunCases(e, cases, sizeof cases / sizeof cases[0]);
  EXPECT_EQ(ReadCalendar().substr(0, 9), "\"weekly\" ");
  EXPECT_NE(ReadCalendar().find("FREQ=WEEKLY"), std::string::npos);
}

TEST_F(CalendarTest, WithoutTheLibraryNothingIsThere) {
  Wjs_UnloadHostext();
  DeviceRun e;
  EXPECT_EQ(e.Run("var c = widget.calendar; out = [typeof c.getEvents(null, null, false), typeof c.setEvent({}),"
                  " typeof c.getEventRepeat(0), c.setEventRepeat(0, {}), typeof c.removeEvent(0)].join()"),
            "undefined,undefined,undefined,false,undefined");
}

// A domain whose policy prohibits the calendar and the position is refused them, and only them.
TEST(DeviceObjectsPolicyTest, ProhibitedClassesAreInhibited) {
  for (int32_t domain : {-1, 7}) {
    DeviceRun e(domain);
    const std::string expected = domain == 7 ? "operation is inhibited" : "object";
    EXPECT_EQ(e.Run("try { out = typeof widget.calendar } catch (e) { out = e.message }"), expected) << domain;
    EXPECT_EQ(e.Run("try { out = typeof widget.location } catch (e) { out = e.message }"), expected) << domain;
    EXPECT_EQ(e.Run("out = typeof widget.system.imageFolder"), "object") << domain;
  }
}

// ---- widget.location ----

// The player's engine timer and the documents the script host walks, both fakes: the test fires
// the timer, and the walk visits the documents the test lists with their queued calls run after.
struct LocationHost {
  int32_t armed = 0;  // armings
  int32_t cancelled = 0;
  bool slotTaken = false;  // the player's timer slot, taken until cancelled (also after it fired)
  int32_t delay = 0;
  void (*callback)(void *) = nullptr;
  void *data = nullptr;
  JsEnvironment *env = nullptr;
  std::vector<JsObjectHandle> documents;  // their global objects, in walk order
  std::vector<JsContext *> queued;
  int32_t visits = 0;
};
LocationHost g_location;

intptr_t FakeSetTimer(void *, int32_t delay, void (*callback)(void *), void *data) {
  EXPECT_FALSE(g_location.slotTaken) << "a slot was not given back";
  g_location.slotTaken = true;
  g_location.armed++;
  g_location.delay = delay;
  g_location.callback = callback;
  g_location.data = data;
  return 11;
}
void FakeCancelTimer(void *, intptr_t id) {
  EXPECT_EQ(id, 11);
  g_location.slotTaken = false;
  if (g_location.callback != nullptr) g_location.cancelled++;
  g_location.callback = nullptr;
}
int32_t FakeForEachDocument(int32_t (*visit)(void *, JsContext *, JsObjectHandle), void *data) {
  for (JsObjectHandle global : g_location.documents) {
    g_location.visits++;
    JsContext *context = Js_CreateContext(g_location.env);
    const int32_t answer = visit(data, context, global);
    Js_DestroyContext(context);
    if (answer != 0) return answer;
  }
  return 0;
}
int32_t FakeQueue(JsContext *, JsContext *call) {
  g_location.queued.push_back(call);
  return 0;
}
const WjsTaskOps kLocationOps = {.schedule = nullptr, .queueCall = FakeQueue, .forEachDocument = FakeForEachDocument};

// The timer fires; the queued calls run as the documents' script queues would run them.
void FireTimer() {
  ASSERT_NE(g_location.callback, nullptr);
  auto callback = g_location.callback;
  g_location.callback = nullptr;
  callback(g_location.data);
  for (JsContext *call : g_location.queued) {
    int32_t r = -2;
    for (int32_t n = 0; r == -2 && n < 1000; n++) r = Js_RunContext(call, 1000);
    Js_ResetContext(call);
    Js_DestroyContext(call);
  }
  g_location.queued.clear();
}

struct LocationTest : ::testing::Test {
  void *self = nullptr;
  void (*setPosition)(const LocationInfo *) = nullptr;
  void SetUp() override {
    g_location = LocationHost{};
    const WjsPlayerHost host = {.extAppAllowed = nullptr,
                                .askStart = nullptr,
                                .notify = nullptr,
                                .locationTimeoutMs = 2500,
                                .context = nullptr,
                                .files = nullptr,
                                .setTimer = FakeSetTimer,
                                .cancelTimer = FakeCancelTimer};
    Wjs_SetPlayerHost(&host);
    Wjs_SetTaskOps(&kLocationOps);
    Wjs_SetHostextLibraryName(TEST_EXT_LIBRARY_PATH);
    ASSERT_EQ(Wjs_LoadHostext(nullptr), 1);
    self = Os_LibraryOpen(TEST_EXT_LIBRARY_PATH);
    setPosition = reinterpret_cast<void (*)(const LocationInfo *)>(Os_LibrarySymbol(self, "TestExt_SetPosition"));
    ASSERT_NE(setPosition, nullptr);
  }
  void TearDown() override {
    setPosition(nullptr);
    Os_LibraryClose(self);
    Wjs_UnloadHostext();
    Wjs_SetTaskOps(nullptr);
    Wjs_SetPlayerHost(nullptr);
  }
  // A fix of 2024-05-06 07:08:09.5 UTC.
  static LocationInfo Fix(uint32_t flags, double altitude, double latitude, double longitude) {
    LocationInfo info = {};
    info.flags = flags;
    info.timeStamp = TimeStamp{19849, ((7 * 60 + 8) * 60 + 9) * 1000 + 500};
    info.altitude = altitude;
    info.latitude = latitude;
    info.longitude = longitude;
    return info;
  }
};

TEST_F(LocationTest, OnlyTheLastCallerIsTold) {
  DeviceRun e;
  g_location.env = e.env;
  // A second document of its own widget object, reached from the first as "second".
  JsObjectHandle second = Js_NewPlainObject(e.context, e.env, JS_LEVEL_SCRIPT);
  ASSERT_EQ(Wjs_DefineWidgetObject(e.context, second, &e.view), 1);
  JsValue v;
  Js_MakeObjectValue(&v, &e.runtime, second);
  ASSERT_EQ(Js_PutNamedProperty(e.context, e.global, "second", &v, 0), 1);
  g_location.documents = {e.global, second};
  const LocationInfo fix = Fix(LOCATION_ALTITUDE | LOCATION_LATITUDE | LOCATION_LONGITUDE, 12.25, 51.4778, -0.0014);
  setPosition(&fix);
  EXPECT_EQ(e.Run("var told = []; var a = widget.location, b = second.widget.location;"
                  " a.onupdate = function () { told.push('a:' + (this === a)); };"
                  " b.onupdate = function () { told.push('b:' + (this === b)); };"
                  " out = [typeof a.getInfo(), a.measurable, a === b, a.update(), b.update()].join()"),
              "undefined,true,false,true,true");
  // The second call within the five seconds armed the timer again.
  EXPECT_EQ(g_location.armed, 2);
  EXPECT_EQ(g_location.cancelled, 1);
  EXPECT_EQ(g_location.delay, 5000);
  FireTimer();
  // The fix time comes as a date text of whole seconds.
  EXPECT_EQ(e.Run("var i = b.getInfo(); out = told.join() + ' ' + [typeof a.getInfo(), i.altitude, i.latitude,"
                  " i.longitude, i.timeStamp.getTime()].join()"),
            "b:true undefined,12.25,51.4778,-0.0014,1714979289000");
  EXPECT_EQ(g_location.visits, 2);  // the first document's object was not the one
  EXPECT_FALSE(g_location.slotTaken);
  Js_AddObjectRef(&e.runtime, second, -1);
}

TEST_F(LocationTest, PositionsWithoutAltitudeOrWithoutFunction) {
  DeviceRun e;
  g_location.env = e.env;
  g_location.documents = {e.global};
  const LocationInfo flat = Fix(LOCATION_LATITUDE | LOCATION_LONGITUDE, 99, 1.5, 2.25);
  setPosition(&flat);
  // onupdate that is no function: the position is stored all the same.
  EXPECT_EQ(e.Run("widget.location.onupdate = 5; out = widget.location.update()"), "true");
  FireTimer();
  EXPECT_EQ(e.Run("var i = widget.location.getInfo(), k = []; for (var n in i) k.push(n);"
                  " out = k.join() + '=' + i.latitude + ',' + i.longitude"),
            "timeStamp,latitude,longitude=1.5,2.25");
  // Without a position the stored one goes, and onupdate is still called.
  setPosition(nullptr);
  EXPECT_EQ(e.Run("var calls = 0; widget.location.onupdate = function () { calls++; };"
                  " out = widget.location.update()"),
            "true");
  FireTimer();
  EXPECT_EQ(e.Run("out = calls + ',' + typeof widget.location.getInfo()"), "1,undefined");
}

// A library may report any double: what is no finite number reads back as the same value.
TEST_F(LocationTest, PositionsThatAreNoFiniteNumbers) {
  DeviceRun e;
  g_location.env = e.env;
  g_location.documents = {e.global};
  const LocationInfo odd = Fix(LOCATION_ALTITUDE | LOCATION_LATITUDE | LOCATION_LONGITUDE, std::nan(""),
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity());
  setPosition(&odd);
  EXPECT_EQ(e.Run("out = widget.location.update()"), "true");
  FireTimer();
  EXPECT_EQ(e.Run("var i = widget.location.getInfo(); out = [isNaN(i.altitude), i.latitude, i.longitude].join()"),
            "true,Infinity,-Infinity");
}

TEST_F(LocationTest, ReleasingTheCallerStopsItsUpdate) {
  {
    DeviceRun e;
    g_location.env = e.env;
    EXPECT_EQ(e.Run("out = widget.location.update()"), "true");
    EXPECT_NE(g_location.callback, nullptr);
  }
  // Its object went with its document: the timer is stopped.
  EXPECT_EQ(g_location.callback, nullptr);
  EXPECT_EQ(g_location.cancelled, 1);
}

// The library re-arms the idle countdown whenever a widget uses the device; the player's tick
// counts that same word down and finishes the device once it runs out, or at once while hidden.
TEST_F(LocationTest, IdleCountdownFinishesTheDevice) {
  auto finalizeCalls = reinterpret_cast<int32_t (*)()>(Os_LibrarySymbol(self, "TestExt_FinalizeCalls"));
  ASSERT_NE(finalizeCalls, nullptr);
  const int32_t before = finalizeCalls();
  EXPECT_EQ(Wjs_HostextLocationCountdown(), 0);
  Wjs_CountDownHostextLocation(0);  // stopped: nothing to finish
  EXPECT_EQ(finalizeCalls(), before);

  ASSERT_EQ(Wjs_CallLocationMeasurable(0, 0), 1);  // the host's time-out: 2,500 ms
  EXPECT_EQ(Wjs_HostextLocationCountdown(), 2500);
  Wjs_CountDownHostextLocation(0);
  Wjs_CountDownHostextLocation(0);
  EXPECT_EQ(Wjs_HostextLocationCountdown(), 500);
  EXPECT_EQ(finalizeCalls(), before);
  Wjs_CountDownHostextLocation(0);
  EXPECT_EQ(Wjs_HostextLocationCountdown(), 0);
  EXPECT_EQ(finalizeCalls(), before + 1);
  Wjs_CountDownHostextLocation(0);  // stays stopped
  EXPECT_EQ(finalizeCalls(), before + 1);

  ASSERT_EQ(Wjs_CallLocationMeasurable(0, 0), 1);
  Wjs_CountDownHostextLocation(1);  // hidden: finished at once
  EXPECT_EQ(Wjs_HostextLocationCountdown(), 0);
  EXPECT_EQ(finalizeCalls(), before + 2);
}

}  // namespace
