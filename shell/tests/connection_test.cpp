#include "shell/connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/port/port_file.h"
#include "platform/os_registry.h"
#include "shell/os_services.h"
#include "shell/reg_access.h"
#include "shell/tests/shell_fixture.h"

namespace {

class ConnectionTest : public ShellTest {
 protected:
  void SetCount(const std::string& path, uint32_t count) {
    OsRegKey key = Reg_Create(OS_REG_ROOT_MACHINE, path.c_str(), nullptr);
    ASSERT_NE(key, 0u);
    ASSERT_EQ(Reg_Write(key, "Count", &count, 1), OS_REG_OK);
    Reg_Close(key);
  }
  void SetText(const std::string& path, const char* name, const char16_t* text) {
    OsRegKey key = Reg_Create(OS_REG_ROOT_MACHINE, path.c_str(), nullptr);
    ASSERT_NE(key, 0u);
    ASSERT_EQ(Reg_Write(key, name, text, 0), OS_REG_OK);
    Reg_Close(key);
  }
  std::string Resolver(const std::string& text) {
    std::string path = root_ + "/resolv.conf";
    std::ofstream(path) << text;
    return path;
  }
};

const char kState[] = "System\\State\\Connections";

TEST_F(ConnectionTest, KindFollowsTheStateKeysInTheirOrder) {
  EXPECT_EQ(Conn_GetKind(), CONN_NONE);
  SetCount(kState, 1);
  EXPECT_EQ(Conn_GetKind(), CONN_NONE);  // no subkey reports one
  SetCount(std::string(kState) + "\\Network", 1);
  EXPECT_EQ(Conn_GetKind(), CONN_NETWORK);
  SetCount(std::string(kState) + "\\Desktop", 1);
  EXPECT_EQ(Conn_GetKind(), CONN_DESKTOP);  // pass-through wins over the network
  SetCount(kState, 0);
  EXPECT_EQ(Conn_GetKind(), CONN_NONE);
}

TEST_F(ConnectionTest, AdapterDnsFallsBackToDhcpThenLoopback) {
  char16_t first[64], second[64];
  EXPECT_EQ(Conn_GetDnsNetwork(first, second, 64), 0);
  EXPECT_EQ(std::u16string(first), u"0.0.0.0");
  SetText(std::string(kState) + "\\Network", "Adapters", u"eth9");
  SetText("Comm\\eth9\\Parms\\Tcpip", "DNS", u"0.0.0.0");
  SetText("Comm\\eth9\\Parms\\Tcpip", "DhcpDNS", u"0.0.0.0");
  EXPECT_EQ(Conn_GetDnsNetwork(first, second, 64), 1);
  EXPECT_EQ(std::u16string(first), u"127.0.0.1");
  EXPECT_EQ(std::u16string(second), u"0.0.0.0");
  SetText("Comm\\eth9\\Parms\\Tcpip", "DhcpDNS", u"10.1.1.1");
  Conn_GetDnsNetwork(first, second, 64);
  EXPECT_EQ(std::u16string(first), u"10.1.1.1");
  SetText("Comm\\eth9\\Parms\\Tcpip", "DNS", u"10.0.0.2");
  Conn_GetDnsNetwork(first, second, 64);
  EXPECT_EQ(std::u16string(first), u"10.0.0.2");
  EXPECT_EQ(Conn_GetDnsModem(first, second, 64), 0);  // its state key is missing
}

TEST_F(ConnectionTest, DesktopDnsAndTheHostStateFromTheResolverFile) {
  const std::string path = Resolver("# comment\nnameserver 192.0.2.53\nsearch example.test\nnameserver 192.0.2.54\n");
  Conn_SetResolverFile(path.c_str());
  char16_t first[64] = {}, second[64] = {};
  EXPECT_EQ(Conn_GetDnsDesktop(first, second, 64), 1);
  EXPECT_EQ(std::u16string(first), u"192.0.2.53");
  EXPECT_EQ(std::u16string(second), u"192.0.2.54");
  Conn_SetResolverFile(nullptr);
  ASSERT_EQ(Os_UpdateConnectionState(path.c_str()), 1);
  if (Conn_GetKind() == CONN_NETWORK) {
    EXPECT_EQ(Conn_GetDnsNetwork(first, second, 64), 1);
    EXPECT_EQ(std::u16string(first), u"192.0.2.53");
  } else {
    EXPECT_EQ(Conn_GetKind(), CONN_NONE);  // a host without a network
  }
}

TEST_F(ConnectionTest, ProxyFromTheStoreOrTheEnvironmentWithoutCredentials) {
  ConnRecord conn = {};
  char16_t host[64];
  int32_t port = 0;
  EXPECT_EQ(Conn_GetProxy(&conn, host, 64, &port), 0);  // not read yet
  unsetenv("http_proxy");
  Conn_ReadProxyConfig(&conn, 0);
  EXPECT_EQ(Conn_GetProxy(&conn, host, 64, &port), 0);  // read, but no server
  setenv("http_proxy", "http://user:secret@192.0.2.5:3128/", 1);
  Conn_ReadProxyConfig(&conn, 0);
  ASSERT_EQ(Conn_GetProxy(&conn, host, 64, &port), 1);
  EXPECT_EQ(std::u16string(host), u"192.0.2.5");
  EXPECT_EQ(port, 3128);
  EXPECT_EQ(conn.proxy.userName[0], 0);
  EXPECT_EQ(conn.proxy.password[0], 0);
  SetText("Comm\\Proxy", "Server", u"proxy.example.test");
  Conn_ReadProxyConfig(&conn, 0);
  ASSERT_EQ(Conn_GetProxy(&conn, host, 64, &port), 1);
  EXPECT_EQ(std::u16string(host), u"proxy.example.test");
  EXPECT_EQ(port, 8080);
  unsetenv("http_proxy");
}

TEST_F(ConnectionTest, WatchedCountPostsUntilUnwatched) {
  static int seen = 0;
  Os_RegisterWindowClass("ConnWatchTest", [](OsWindow, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    if (message == 0x8009) seen++;
    return 0;
  });
  OsWindow w = Os_CreateWindow("ConnWatchTest", "w");
  seen = 0;
  ASSERT_EQ(Conn_Watch(CONN_NETWORK, w, 0x8009), 1);
  SetCount(std::string(kState) + "\\Network", 1);
  OsMessage m;
  while (Os_GetMessage(&m, 20) == 1) Os_DispatchMessage(&m);
  EXPECT_EQ(seen, 1);
  ASSERT_EQ(Conn_Unwatch(CONN_NETWORK), 1);
  SetCount(std::string(kState) + "\\Network", 0);
  while (Os_GetMessage(&m, 20) == 1) Os_DispatchMessage(&m);
  EXPECT_EQ(seen, 1);
  Os_DestroyWindow(w);
}

TEST_F(ConnectionTest, RegistryWrappers) {
  int32_t disposition = 0;
  OsRegKey key = Reg_Create(OS_REG_ROOT_USER, "Software\\T", &disposition);
  ASSERT_NE(key, 0u);
  EXPECT_EQ(disposition, REG_CREATED_NEW);
  uint32_t one = 1;
  EXPECT_EQ(Reg_Write(key, "Flag", &one, 1), OS_REG_OK);
  EXPECT_EQ(Reg_Write(key, "Name", u"abc", 0), OS_REG_OK);
  Reg_Close(key);
  key = Reg_Create(OS_REG_ROOT_USER, "Software\\T", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING);
  char16_t text[8] = {};
  EXPECT_EQ(Reg_Read(key, "Name", text, sizeof text, 0), OS_REG_OK);
  EXPECT_EQ(std::u16string(text), u"abc");
  EXPECT_NE(Reg_Read(key, "Name", text, sizeof text, 1), OS_REG_OK);  // not a number
  Reg_Close(key);
  EXPECT_EQ(Reg_ReadFlag(OS_REG_ROOT_USER, "Software\\T", "Flag"), 1);
  EXPECT_EQ(Reg_ReadFlag(OS_REG_ROOT_USER, "Software\\T", "Missing"), 0);
  EXPECT_EQ(Reg_ReadFlag(OS_REG_ROOT_USER, "Software\\None", "Flag"), 0);
  EXPECT_EQ(Reg_SetDefaultValue(OS_REG_ROOT_CLASSES, "x\\y", u"v"), 1);
  EXPECT_EQ(Reg_Open(OS_REG_ROOT_USER, "Software\\Nothing"), 0u);
}

TEST_F(ConnectionTest, RectanglesAreFittedIntoTheWorkArea) {
  // 240 x 320 (class 0): work area 0, 26, 240, 320 and a margin of 10.
  struct Case {
    AppRect in;
    int32_t inset, ignoreTop;
    AppRect out;
  } cases[] = {
      {{-5, 0, 100, 50}, 0, 0, {10, 36, 115, 86}},
      {{0, 300, 50, 400}, 0, 0, {10, 210, 60, 310}},
      {{200, 100, 260, 150}, 5, 0, {165, 100, 225, 150}},
      // The top ignored: no margin above, yet the status strip stays uncovered, frame included.
      {{20, 0, 60, 40}, 0, 1, {20, 26, 60, 66}},
      {{20, 0, 60, 40}, 3, 1, {20, 29, 60, 69}},
      // A window larger than the room inside the margins takes the work area's side; one larger
      // than the work area keeps its top-left corner inside, never off the screen.
      {{40, 60, 276, 200}, 2, 1, {2, 60, 238, 200}},
      {{0, 26, 240, 323}, 0, 1, {0, 26, 240, 323}},
      {{-40, -40, 300, 400}, 0, 0, {0, 26, 340, 466}},
  };
  for (const Case& c : cases) {
    AppRect r = c.in;
    App_FitRectToWorkArea(&r, c.inset, c.ignoreTop);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
}

TEST_F(ConnectionTest, ProgramFolderFilesAndFreeMemory) {
  char16_t path[260];
  int32_t length = 0;
  ASSERT_EQ(App_MakeModulePath(path, &length, u"tmp00/"), 1);
  EXPECT_EQ(std::u16string(path), std::u16string(root_.begin(), root_.end()) + u"/tmp00/");
  EXPECT_EQ(length, static_cast<int32_t>(root_.size() + 7));
  char install[512];
  int32_t size = sizeof install;
  ASSERT_EQ(App_BuildInstallPath(install, &size, "help.htm"), 1);
  EXPECT_EQ(std::string(install), root_ + "/help.htm");
  size = 4;
  EXPECT_EQ(App_BuildInstallPath(install, &size, "help.htm"), 0);

  Port_InitFileTable();  // the player's start-up does this
  const std::string file = root_ + "/w.txt";
  std::ofstream(file) << "key=value\r\n";
  const std::u16string wide(file.begin(), file.end());
  int32_t n = 0;
  char* bytes = App_ReadWholeFile(wide.c_str(), &n);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(n, 11);
  EXPECT_STREQ(bytes, "key=value\r\n");
  std::free(bytes);
  std::ofstream(root_ + "/empty.txt");
  const std::string empty = root_ + "/empty.txt";
  EXPECT_EQ(App_ReadWholeFile(std::u16string(empty.begin(), empty.end()).c_str(), &n), nullptr);

  AppFileInfo info;
  ASSERT_EQ(App_GetFileInfo(file.c_str(), &info), 1);
  EXPECT_EQ(info.size, 11);
  int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
  EXPECT_EQ(sscanf(info.written, "%d/%d/%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second), 6);
  EXPECT_GE(year, 2024);
  EXPECT_EQ(App_GetFileInfo((root_ + "/missing").c_str(), &info), 0);
}

}  // namespace
