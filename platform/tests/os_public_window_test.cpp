/*
 * Checks windows that other processes can find and message through a socket in a private runtime
 * folder, and the named mappings and mutexes shared between processes. Each test publishes a
 * window from its own thread, which is also the one that must pump messages: requests reach
 * PublicProc, and so g_got, only while Pump runs. The fixture redirects TOBREL_HOME and TMPDIR to
 * a fresh folder before the runtime folder is first asked for. Some tests fork, so that a separate
 * process takes the other side.
 */
#include "platform/os_public_window.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_named.h"
#include "platform/os_paths.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"

namespace {

std::vector<OsMessage> g_got;

// The sum lets a sender prove that its answer came from here: 40 and 2 must come back as 42.
intptr_t PublicProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_got.push_back(OsMessage{window, message, wParam, lParam});
  return static_cast<intptr_t>(wParam) + lParam;
}

// Each test has a data root of its own, so its runtime folder is its own too.
class PublicWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tobrel_pub_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("TOBREL_HOME", root_.c_str(), 1);
    // The per-user folder too is the test's own, so that a test that opens it to another user never
    // meets a test running beside it.
    setenv("TMPDIR", root_.c_str(), 1);
    char folder[4096];
    ASSERT_GT(Os_GetRuntimeFolder(folder, sizeof folder), 0);
    runtime_ = folder;
    static bool registered = Os_RegisterWindowClass("TestPublicClass", PublicProc) != 0;
    ASSERT_TRUE(registered);
    g_got.clear();
  }
  // The window is unpublished while the variables still lead to this test's folder, and the folder
  // is deleted after that.
  void TearDown() override {
    Os_UnpublishWindow();
    std::system(("rm -rf '" + root_ + "'").c_str());
    unsetenv("TOBREL_HOME");
    unsetenv("TMPDIR");
  }
  // Dispatches messages until `done` or the time is up.
  static void Pump(const std::atomic<bool>& done, uint32_t limitMs) {
    const uint32_t start = Os_GetTicks();
    OsMessage m;
    // Each wait is at most 10 ms, so a flag set by another thread is noticed soon even when no
    // message arrives.
    while (!done.load() && Os_GetTicks() - start < limitMs)
      if (Os_GetMessage(&m, 10) == 1) Os_DispatchMessage(&m);
  }
  // The flag is never set, so this pumps for the full time; it is used where a test must also show
  // that nothing arrives.
  static void PumpFor(uint32_t ms) {
    std::atomic<bool> never{false};
    Pump(never, ms);
  }
  // The published window's socket is the entry whose name begins with "w-". The result is empty
  // when there is none or the folder cannot be opened.
  std::string SocketFile() const {
    std::string found;
    DIR* d = opendir(runtime_.c_str());
    while (dirent* e = d != nullptr ? readdir(d) : nullptr)
      if (strncmp(e->d_name, "w-", 2) == 0) found = runtime_ + "/" + e->d_name;
    if (d != nullptr) closedir(d);
    return found;
  }
  std::string root_, runtime_;
};

TEST_F(PublicWindowTest, RuntimeFolderIsPrivatePerRoot) {
  struct stat st;
  ASSERT_EQ(lstat(runtime_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  // A different root must lead to a different runtime folder, so that two installations do not
  // meet.
  setenv("TOBREL_HOME", (root_ + "/other").c_str(), 1);
  char other[4096];
  ASSERT_GT(Os_GetRuntimeFolder(other, sizeof other), 0);
  EXPECT_NE(runtime_, other);
  rmdir(other);
  setenv("TOBREL_HOME", root_.c_str(), 1);
  // A folder another user may enter is refused.
  chmod(runtime_.c_str(), 0755);
  char again[4096];
  EXPECT_EQ(Os_GetRuntimeFolder(again, sizeof again), -1);
  chmod(runtime_.c_str(), 0700);
}

TEST_F(PublicWindowTest, FoundByClassAndTitleWithListedMessagesOnly) {
  OsWindow w = Os_CreateWindow("TestPublicClass", "Main Title");
  g_got.clear();  // its creation message
  const uint32_t allowed[] = {0x8001, 0x8002};
  // Creating a window does not make it public: it is found only after it has been published.
  EXPECT_EQ(Os_FindPublicWindow("TestPublicClass", "Main Title"), 0);
  ASSERT_EQ(Os_PublishWindow(w, allowed, 2), 1);
  struct stat st;
  ASSERT_EQ(stat(SocketFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Os_FindPublicWindow("TestPublicClass", "Main Title"), 1);
  EXPECT_EQ(Os_FindPublicWindow("TestPublicClass", "Other Title"), 0);
  EXPECT_EQ(Os_FindPublicWindow("OtherClass", "Main Title"), 0);

  EXPECT_EQ(Os_PostToPublicWindow("TestPublicClass", "Main Title", 0x8002, 3, -4), 1);
  // The window is there but the message is not on its list, which gives -1 and not the 1 of a
  // delivered post.
  EXPECT_EQ(Os_PostToPublicWindow("TestPublicClass", "Main Title", 0x8003, 1, 1), -1);  // not listed
  EXPECT_EQ(Os_BringPublicWindowToFront("TestPublicClass", "Main Title", 1), 1);
  PumpFor(100);
  // Three requests were made and two arrive, in order. Bringing to the front gets through although
  // it is not in the allowed list.
  ASSERT_EQ(g_got.size(), 2u);
  EXPECT_EQ(g_got[0].message, 0x8002u);
  EXPECT_EQ(g_got[0].wParam, 3u);
  EXPECT_EQ(g_got[0].lParam, -4);
  EXPECT_EQ(g_got[1].message, OS_MSG_BRING_TO_FRONT);
  EXPECT_EQ(g_got[1].wParam, 1u);

  // A send waits for the UI thread's answer.
  std::atomic<bool> done{false};
  intptr_t result = 0;
  int32_t sent = 0;
  // The send blocks until the window's thread has answered, and that is this thread, so it has to
  // come from another one while this one pumps.
  std::thread sender([&] {
    sent = Os_SendToPublicWindow("TestPublicClass", "Main Title", 0x8001, 40, 2, 3000, &result);
    // Set after the result is stored, so the pump does not stop before the answer is in.
    done = true;
  });
  Pump(done, 3000);
  sender.join();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(result, 42);
  Os_UnpublishWindow();
  EXPECT_EQ(Os_FindPublicWindow("TestPublicClass", "Main Title"), 0);
  Os_DestroyWindow(w);
}

TEST_F(PublicWindowTest, UnansweredSendTimesOutAndStaleSocketIsReplaced) {
  OsWindow w = Os_CreateWindow("TestPublicClass", "Slow");
  g_got.clear();  // its creation message
  // A socket file left by a process that has gone.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  const uint32_t allowed[] = {0x8001};
  ASSERT_EQ(Os_PublishWindow(w, allowed, 1), 1);
  // Publishing once reveals the path the window's socket gets, so that the stale file can be put
  // in exactly that place.
  std::string path = SocketFile();
  Os_UnpublishWindow();
  char folder[4096];
  ASSERT_GT(Os_GetRuntimeFolder(folder, sizeof folder), 0);  // gone with the socket; made again
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  strcpy(a.sun_path, path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Closing a bound socket leaves its file behind with nobody listening, just as a process that
  // has died would.
  close(stale);
  ASSERT_EQ(Os_PublishWindow(w, allowed, 1), 1);
  intptr_t result = 0;
  // Nobody pumps: the send gives up.
  EXPECT_EQ(Os_SendToPublicWindow("TestPublicClass", "Slow", 0x8001, 1, 1, 300, &result), -1);
  PumpFor(50);
  EXPECT_TRUE(g_got.empty());  // the abandoned message is not delivered later
  Os_DestroyWindow(w);
}

TEST_F(PublicWindowTest, AnotherUserIsRefused) {
  // Only root may change to another user's identity, which the child has to do.
  if (geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
  OsWindow w = Os_CreateWindow("TestPublicClass", "Guarded");
  g_got.clear();  // its creation message
  const uint32_t allowed[] = {0x8001};
  ASSERT_EQ(Os_PublishWindow(w, allowed, 1), 1);
  const std::string path = SocketFile();
  // Let the other user reach the socket at all, so that the listener's own check is what refuses.
  const std::string user = runtime_.substr(0, runtime_.rfind('/'));
  // Mode 0711 lets others pass through the folders without listing them, and 0666 on the socket
  // lets them connect.
  chmod(root_.c_str(), 0711);
  chmod(user.c_str(), 0711);
  chmod(runtime_.c_str(), 0711);
  chmod(path.c_str(), 0666);
  pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. The child leaves by _exit, so it does not run the test's teardown on the parent's
    // folder.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, path.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(11);
    const uint32_t request[8] = {0x4E495754, 1, 0x8001, 0, 5, 0, 6, 0};
    // Refused: the listener closes the connection without an answer (maybe before the request is in).
    if (send(s, request, sizeof request, MSG_NOSIGNAL) != sizeof request) _exit(0);
    char reply[16];
    // No answer, whether by a closed connection or an error, is the expected refusal and exits
    // with 0. An answer gives 13, while 10 and 11 mean that the child never got as far as asking.
    _exit(recv(s, reply, sizeof reply, MSG_WAITALL) <= 0 ? 0 : 13);
  }
  int status = -1;
  waitpid(child, &status, 0);
  chmod(runtime_.c_str(), 0700);
  chmod(user.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  PumpFor(50);
  EXPECT_TRUE(g_got.empty());
  Os_DestroyWindow(w);
}

TEST_F(PublicWindowTest, NamedMappingsLiveWhileAHandleIsOpen) {
  OsNamedMapping first, second;
  ASSERT_EQ(Os_CreateNamedMapping("wdg_test", 512, &first), 1);
  // The flag tells the call that made the object from one that opened an existing one; the second
  // handle gets 0.
  EXPECT_EQ(first.created, 1);
  auto* view = static_cast<char*>(Os_MapNamedView(&first));
  ASSERT_NE(view, nullptr);
  strcpy(view, "hello");
  ASSERT_EQ(Os_CreateNamedMapping("wdg_test", 512, &second), 1);
  EXPECT_EQ(second.created, 0);
  auto* other = static_cast<char*>(Os_MapNamedView(&second));
  ASSERT_NE(other, nullptr);
  // The text was written through the first view, so both views show the same memory.
  EXPECT_STREQ(other, "hello");
  struct stat st;
  ASSERT_EQ(fstat(first.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Os_UnmapNamedView(other, 512);
  Os_CloseNamedMapping(&second);
  Os_UnmapNamedView(view, 512);
  Os_CloseNamedMapping(&first);
  // With every handle closed the next one makes the object anew: what the file held is gone.
  ASSERT_EQ(Os_CreateNamedMapping("wdg_test", 512, &first), 1);
  EXPECT_EQ(first.created, 1);
  view = static_cast<char*>(Os_MapNamedView(&first));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0);
  Os_UnmapNamedView(view, 512);
  Os_CloseNamedMapping(&first);
  // Refused are the empty name and names with a slash, a blank or a leading dot.
  for (const char* bad : {"", "../x", "a/b", ".hidden", "a b"}) EXPECT_EQ(Os_CreateNamedMapping(bad, 16, &first), 0) << bad;
}

TEST_F(PublicWindowTest, NamedMutexHasOneOwner) {
  OsNamedMutex a, b;
  ASSERT_EQ(Os_CreateNamedMutex("WDG_OPER_EXE", &a), 1);
  ASSERT_EQ(Os_CreateNamedMutex("WDG_OPER_EXE", &b), 1);
  EXPECT_EQ(Os_WaitNamedMutex(&a, OS_WAIT_INFINITE), 1);
  // Ownership belongs to the handle and not to the process: the second handle here waits its 30 ms
  // in vain.
  EXPECT_EQ(Os_WaitNamedMutex(&b, 30), 0);
  pid_t child = fork();
  if (child == 0) {
    OsNamedMutex c;
    // The child opens a handle of its own and must fail to get the mutex at once, because the
    // parent still holds it through a.
    _exit(Os_CreateNamedMutex("WDG_OPER_EXE", &c) == 1 && Os_WaitNamedMutex(&c, 0) == 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process waits too";
  Os_ReleaseNamedMutex(&a);
  // A wait of 0 succeeds now, so the release alone freed the mutex, with a's handle still open.
  EXPECT_EQ(Os_WaitNamedMutex(&b, 0), 1);
  Os_ReleaseNamedMutex(&b);
  Os_CloseNamedMutex(&a);
  Os_CloseNamedMutex(&b);
  EXPECT_EQ(Os_CreateNamedMutex("no/slash", &a), 0);
}

}  // namespace
