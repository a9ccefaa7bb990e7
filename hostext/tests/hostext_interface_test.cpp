// The library as the player sees it: loaded by file name, every export bound by name, the object
// description read in the player's order, the one native method driven through its MethodInfo.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/loopback_server.h"
#include "hostext/ext_value.h"
#include "hostext/tests/fixture_tree.h"
#include "hostext/tests/hostext_loader.h"

namespace {

// The names of the defined dynamic symbols of an ELF64 shared library.
std::set<std::string> ExportedNames(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; i++) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t k = 1; k < count; k++) {
      if (symbols[k].st_shndx == SHN_UNDEF) continue;
      int binding = ELF64_ST_BIND(symbols[k].st_info);
      if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
      names.insert(file.data() + strings.sh_offset + symbols[k].st_name);
    }
  }
  return names;
}

// The player's copyText: a block of its own; the test counts the blocks and can make copies fail.
int g_copies = 0;
bool g_failCopies = false;
char* CopyText(const char* text) {
  if (text == nullptr || g_failCopies) return nullptr;
  g_copies++;
  return strdup(text);
}
void FreeBlock(void* block) { std::free(block); }

HostTable MakeHostTable() {
  HostTable table{};
  table.version = 32;
  table.revision = 1;
  table.copyText = CopyText;
  table.freeBlock = FreeBlock;
  return table;
}

// One class registration as the player keeps it.
struct Registered {
  std::string path;
  ObjectInfo info;
};

// The player's start-up: location first, then the description protocol; stops where the player
// would stop.
std::vector<Registered> BindObjects(HostextLibrary& lib, const HostTable* table, int32_t* countdown,
                                    intptr_t* context) {
  std::vector<Registered> out;
  EXPECT_EQ(lib.LocationObjectInitialize(countdown, 30000), 1);
  *context = -1;
  if (lib.Initialize(table, context) == 0) return out;
  int32_t count = lib.CountObjectInfos(*context);
  for (int32_t i = 0; i < count; i++) {
    int32_t length = lib.GetPropertyPathLength(*context, i);
    if (length < 1 || length > 127) break;
    char path[128];
    if (lib.GetPropertyPath(*context, i, sizeof path, path) != length) break;
    ObjectInfo info;
    if (lib.GetObjectInfo(*context, i, &info) != 1) break;
    out.push_back({std::string(path), info});
  }
  return out;
}

// Calls a method as the player's native call does: as many values as declared, the missing ones
// absent, the result undefined with all words 0 beforehand.
int32_t CallMethod(const ObjectInfo& info, const MethodInfo& method, intptr_t data, std::vector<HostValue> args,
                   HostValue* result) {
  while (static_cast<int32_t>(args.size()) < method.argumentCount) {
    HostValue absent{};
    absent.type = HOSTVAL_ABSENT;
    args.push_back(absent);
  }
  *result = HostValue{};
  return method.function(info.userWord, 77, data, 88, method.argumentCount, args.data(), result);
}

HostValue Text(const char* text) {
  HostValue v{};
  v.type = HOSTVAL_STRING;
  v.payload.text = text;
  return v;
}

HostValue Number(int32_t n) {
  HostValue v{};
  v.type = HOSTVAL_NUMBER;
  v.payload.number = n;
  return v;
}

// A fresh folder for marker files that started programs leave.
std::string TempFolder() {
  char pattern[] = "/tmp/hostext_exec_XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? std::string(made) : std::string();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Waits (bounded) until a started program has left its file.
bool AppearsSoon(const std::string& path) {
  for (int i = 0; i < 200; i++) {
    if (Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(HostextInterface, ExportsExactlyTheHostextFunctions) {
  HostextLibrary lib;
  ASSERT_TRUE(lib.Load()) << dlerror();
  EXPECT_EQ(lib.bound, 26);
  std::set<std::string> names = ExportedNames(HOSTEXT_LIBRARY_PATH);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_EQ(name.rfind("Hostext_", 0), 0u) << name;
  EXPECT_EQ(names.size(), 26u);
  // The internal value functions stay inside.
  EXPECT_EQ(dlsym(lib.handle, "Ext_SetStringValue"), nullptr);
}

// The library loaded and started as the player starts it.
class HostextStarted : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.Load()) << dlerror();
    table = MakeHostTable();
    classes = BindObjects(lib, &table, &countdown, &context);
  }
  HostextLibrary lib;
  HostTable table;
  int32_t countdown = 0;
  intptr_t context = 0;
  std::vector<Registered> classes;
};

TEST_F(HostextStarted, DescriptionProtocolInThePlayersOrder) {
  EXPECT_EQ(context, 0);
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].path, "widget.wm_system");
  const ObjectInfo& info = classes[0].info;
  EXPECT_STREQ(info.className, "wm_System");
  EXPECT_EQ(info.methodCount, 1);
  EXPECT_EQ(info.propertyCount, 0);
  EXPECT_EQ(info.userWord, 0);
  ASSERT_NE(info.methods, nullptr);
  const MethodInfo& method = info.methods[0];
  EXPECT_STREQ(method.name, "execApplication");
  EXPECT_EQ(method.argumentCount, 2);
  const uint8_t types[8] = {HOSTVAL_STRING, HOSTVAL_STRING, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(method.argumentTypes, types, 8), 0);
  EXPECT_EQ(method.reserved[0], 0);
  EXPECT_EQ(method.reserved[1], 0);
  EXPECT_EQ(method.resultType, HOSTVAL_BOOLEAN);
  intptr_t data = 123;
  EXPECT_EQ(info.construct(info.userWord, 77, 55, &data), 0);
  EXPECT_EQ(data, 0);
  info.destruct(info.userWord, data);

  // Path buffers: 16 bytes leave no room for the NUL, 17 take the path whole.
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(lib.GetPropertyPath(context, 0, 16, buffer), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(lib.GetPropertyPath(context, 0, 17, buffer), 16);
  EXPECT_STREQ(buffer, "widget.wm_system");
  EXPECT_EQ(lib.GetPropertyPath(context, 0, 17, nullptr), 0);
  ObjectInfo copy;
  EXPECT_EQ(lib.GetObjectInfo(context, 0, nullptr), 0);
  for (int32_t index : {-1, 1}) {
    SCOPED_TRACE(index);
    std::memset(buffer, 'x', sizeof buffer);
    std::memset(&copy, 0x5a, sizeof copy);
    EXPECT_EQ(lib.GetPropertyPathLength(context, index), 0);
    EXPECT_EQ(lib.GetPropertyPath(context, index, sizeof buffer, buffer), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(lib.GetObjectInfo(context, index, &copy), 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&copy)[0], 0x5a);
  }

  lib.Finalize(context);
  EXPECT_EQ(lib.LocationObjectFinalize(), 1);
}

// The location exports of the loaded library, with no daemon to reach (the daemon itself is played
// in hostext_location_test.cpp).
TEST_F(HostextStarted, LocationWithoutADaemon) {
  ScopedEnv where("HOSTEXT_GPSD", "127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()));
  countdown = 3;
  EXPECT_EQ(lib.LocationObjectMeasurable(0, 0, 0), 0);
  EXPECT_EQ(countdown, 3);
  LocationInfo info;
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(lib.LocationObjectGetInfo(0, 0, &info), 0);
  const LocationInfo zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
  lib.Finalize(context);
  EXPECT_EQ(lib.LocationObjectFinalize(), 1);
}

TEST_F(HostextStarted, ExecApplicationMethod) {
  ASSERT_EQ(classes.size(), 1u);
  const ObjectInfo& info = classes[0].info;
  const MethodInfo& method = info.methods[0];
  std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  std::string marker = folder + "/marker";
  HostValue result;

  // Arguments of the wrong kind give undefined and start nothing.
  struct BadCall {
    const char* name;
    std::vector<HostValue> args;
  };
  const BadCall bad[] = {
      {"one argument", {Text("/usr/bin/touch")}},
      {"number program", {Number(5), Text(marker.c_str())}},
      {"number command line", {Text("/usr/bin/touch"), Number(5)}},
  };
  for (const BadCall& call : bad) {
    SCOPED_TRACE(call.name);
    EXPECT_EQ(CallMethod(info, method, 0, call.args, &result), HOSTEXT_REFUSED);
    EXPECT_EQ(result.type, HOSTVAL_UNDEFINED);
  }
  // An argument count other than the declared two is refused as well.
  HostValue two[2] = {Text("/usr/bin/touch"), Text(marker.c_str())};
  result = HostValue{};
  EXPECT_EQ(method.function(0, 0, 0, 0, 1, two, &result), HOSTEXT_REFUSED);
  EXPECT_EQ(result.type, HOSTVAL_UNDEFINED);

  // An existing program with an empty command line starts and yields true.
  EXPECT_EQ(CallMethod(info, method, 0, {Text("/bin/true"), Text("")}, &result), HOSTEXT_OK);
  EXPECT_EQ(result.type, HOSTVAL_BOOLEAN);
  EXPECT_NE(result.payload.number, 0);
  // An empty program, or one that does not exist, starts nothing.
  for (const char* program : {"", "/nonexistent/program", "no-such-program-in-path"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(CallMethod(info, method, 0, {Text(program), Text("")}, &result), HOSTEXT_REFUSED);
    EXPECT_EQ(result.type, HOSTVAL_UNDEFINED);
  }

  // The command line becomes the arguments: words at blanks, quotes grouping, nothing else read (no
  // shell: "$(...)" and ";" are plain bytes of a file name). The program is found in PATH.
  std::string line = "\"" + folder + "/a b\" " + folder + "/c;$(x) " + folder + "/d\"e f\"g";
  EXPECT_EQ(CallMethod(info, method, 0, {Text("touch"), Text(line.c_str())}, &result), HOSTEXT_OK);
  EXPECT_TRUE(AppearsSoon(folder + "/de fg"));
  EXPECT_TRUE(Exists(folder + "/a b"));
  EXPECT_TRUE(Exists(folder + "/c;$(x)"));
  EXPECT_FALSE(Exists(marker));

  lib.Finalize(context);
  lib.LocationObjectFinalize();
  std::string cleanup = "rm -rf '" + folder + "'";
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

TEST(HostextInterface, ExecApplicationInfoChecksItsArguments) {
  HostextLibrary lib;
  ASSERT_TRUE(lib.Load()) << dlerror();
  std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  std::string target = folder + "/made";
  const char program[] = "/usr/bin/touch";
  const int32_t programLength = static_cast<int32_t>(std::strlen(program));
  std::string longLine(261, 'a');
  std::string longProgram = "/usr/bin/" + std::string(260, 't');
  std::string withNul = target + std::string(1, '\0') + "x";
  struct Case {
    const char* name;
    const char* program;
    int32_t programLength;
    const char* line;
    int32_t lineLength;
  };
  const Case cases[] = {
      {"empty program", program, 0, target.c_str(), static_cast<int32_t>(target.size())},
      {"null program", nullptr, 5, target.c_str(), static_cast<int32_t>(target.size())},
      {"null command line", program, programLength, nullptr, 0},
      {"negative program length", program, -1, target.c_str(), static_cast<int32_t>(target.size())},
      {"negative line length", program, programLength, target.c_str(), -3},
      {"NUL inside the line", program, programLength, withNul.c_str(), static_cast<int32_t>(withNul.size())},
      {"NUL inside the program", "/usr/bin/touch\0x", 16, target.c_str(), static_cast<int32_t>(target.size())},
      {"line over 260", program, programLength, longLine.c_str(), static_cast<int32_t>(longLine.size())},
      {"program over 260", longProgram.c_str(), static_cast<int32_t>(longProgram.size()), target.c_str(),
       static_cast<int32_t>(target.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lib.ExecApplicationInfo(1, 2, c.program, c.programLength, c.line, c.lineLength), HOSTEXT_REFUSED);
  }
  // Texts come with their lengths and need no NUL: only the first programLength bytes count.
  std::string padded = std::string(program) + "XYZ";
  EXPECT_EQ(lib.ExecApplicationInfo(1, 2, padded.c_str(), programLength, target.c_str(),
                                    static_cast<int32_t>(target.size())),
            HOSTEXT_OK);
  EXPECT_TRUE(AppearsSoon(target));
  // Exactly 260 units is still taken.
  std::string name260 = folder + "/" + std::string(259 - folder.size(), 'n');
  ASSERT_EQ(name260.size(), 260u);
  EXPECT_EQ(lib.ExecApplicationInfo(1, 2, program, programLength, name260.c_str(), 260), HOSTEXT_OK);
  EXPECT_TRUE(AppearsSoon(name260));
  EXPECT_EQ(lib.ExecApplicationInfo(1, 2, "/bin/true", 9, "", 0), HOSTEXT_OK);
  lib.Finalize(0);
  std::string cleanup = "rm -rf '" + folder + "'";
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

TEST(HostextValue, SettersFollowTheOwnershipRules) {
  HostTable table = MakeHostTable();
  Ext_SetHostTable(&table);
  HostValue v{};
  v.owned = 0;
  v.payload.number = 1234;
  Ext_SetStringValue(&v, nullptr);
  EXPECT_EQ(v.type, HOSTVAL_NULL);
  EXPECT_EQ(v.owned, 0);
  EXPECT_EQ(v.payload.number, 1234);

  g_copies = 0;
  Ext_SetStringValue(&v, "h\xc3\xa9llo");
  EXPECT_EQ(v.type, HOSTVAL_STRING);
  EXPECT_EQ(v.owned, 1);
  EXPECT_STREQ(Ext_ValueText(&v), "h\xc3\xa9llo");
  EXPECT_EQ(g_copies, 1);
  std::free(const_cast<char*>(v.payload.text));

  HostValue s{};
  s.payload.number = 99;
  Ext_SetScriptValue(&s, "1+1");
  EXPECT_EQ(s.type, HOSTVAL_SCRIPT);
  EXPECT_EQ(s.owned, 1);
  std::free(const_cast<char*>(s.payload.text));

  // A failing copy: error, other words unchanged.
  g_failCopies = true;
  HostValue f{};
  f.payload.number = 42;
  Ext_SetStringValue(&f, "text");
  EXPECT_EQ(f.type, HOSTVAL_ERROR);
  EXPECT_EQ(f.owned, 0);
  EXPECT_EQ(f.payload.number, 42);
  g_failCopies = false;
  Ext_SetHostTable(nullptr);
  Ext_SetScriptValue(&f, "text");
  EXPECT_EQ(f.type, HOSTVAL_ERROR);

  HostValue d{};
  TimeFields fields = {2024, 1, 29, 4, 59, 13, 14, 15, 16};
  Ext_SetDateValue(&d, &fields);
  EXPECT_EQ(d.type, HOSTVAL_DATE);
  EXPECT_EQ(std::memcmp(Ext_ValueDate(&d), &fields, sizeof fields), 0);
  Ext_SetNumberValue(&d, -5);
  EXPECT_EQ(Ext_ValueType(&d), HOSTVAL_NUMBER);
  EXPECT_EQ(Ext_ValueNumber(&d), -5);
  Ext_SetBooleanValue(&d, 7);
  EXPECT_EQ(Ext_ValueBoolean(&d), 1);
  Ext_NewObjectValue(&d, 0x1234);
  EXPECT_EQ(d.type, HOSTVAL_OBJECT);
  EXPECT_EQ(d.payload.object, 0x1234);
  Ext_SetUndefinedValue(&d);
  EXPECT_EQ(d.payload.object, 0x1234);
  Ext_SetErrorValue(&d);
  EXPECT_EQ(d.type, HOSTVAL_ERROR);
  Ext_SetNullValue(&d);
  EXPECT_EQ(d.type, HOSTVAL_NULL);
  EXPECT_EQ(d.payload.object, 0x1234);
}
