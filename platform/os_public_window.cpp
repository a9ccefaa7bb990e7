#include "platform/os_public_window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/os_paths.h"

namespace {

constexpr uint32_t kMagic = 0x4E495754;  // "TWIN"
constexpr uint32_t kPing = 0, kPost = 1, kSend = 2, kFront = 3;
constexpr int kTimeoutMs = 2000;        // a peer that sends or reads nothing in this time is dropped
constexpr uint32_t kSendWaitMs = 5000;  // how long the listener waits for the UI thread's answer

// One request and its reply, little-endian on the wire (both ends are this program on this machine).
struct Request {
  uint32_t magic;
  uint32_t op;
  uint32_t message;
  uint32_t waitMs;  // a send: how long the asker waits for the answer
  uint64_t wParam;
  int64_t lParam;
};
struct Reply {
  int32_t status;  // 1 taken, -1 refused
  int32_t reserved;
  int64_t result;
};
static_assert(sizeof(Request) == 32 && sizeof(Reply) == 16, "the wire records have fixed sizes");

struct Published {
  OsWindow window = 0;
  std::vector<uint32_t> messages;
  std::string path;
  int listener = -1;
  int wake[2] = {-1, -1};
  pthread_t thread;
  bool running = false;
};
Published g_published;

// The socket of a class and title: FNV-1a of both, so any text gives a short, safe file name.
bool SocketPath(const char* className, const char* title, sockaddr_un* address, std::string* path) {
  char folder[4096];
  if (className == nullptr || title == nullptr || Os_GetRuntimeFolder(folder, sizeof folder) < 0) return false;
  uint64_t hash = 0xcbf29ce484222325ull;
  auto mix = [&hash](const char* text) {
    for (const char* p = text; *p != 0; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
    hash = (hash ^ 0xFF) * 0x100000001b3ull;  // a separator no UTF-8 text contains
  };
  mix(className);
  mix(title);
  char name[64];
  snprintf(name, sizeof name, "/w-%016llx.sock", static_cast<unsigned long long>(hash));
  *path = std::string(folder) + name;
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path->size() >= sizeof address->sun_path) return false;
  memcpy(address->sun_path, path->c_str(), path->size() + 1);
  return true;
}

bool SameUser(int socket) {
  ucred peer = {};
  socklen_t length = sizeof peer;
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

bool MoveAll(int socket, void* bytes, size_t n, bool reading) {
  auto* p = static_cast<uint8_t*>(bytes);
  while (n > 0) {
    pollfd wait = {socket, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
    if (poll(&wait, 1, kTimeoutMs) != 1) return false;
    ssize_t r = reading ? recv(socket, p, n, 0) : send(socket, p, n, MSG_NOSIGNAL);
    if (r <= 0) {
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool Allowed(uint32_t message) {
  for (uint32_t m : g_published.messages)
    if (m == message) return true;
  return false;
}

void Serve(int peer) {
  Request request;
  if (!SameUser(peer) || !MoveAll(peer, &request, sizeof request, true) || request.magic != kMagic) return;
  Reply reply = {-1, 0, 0};
  const OsWindow window = g_published.window;
  if (request.op == kPing) {
    reply.status = Os_IsWindow(window) ? 1 : -1;
  } else if (request.op == kFront) {
    reply.status = Os_PostMessage(window, OS_MSG_BRING_TO_FRONT, request.wParam != 0 ? 1 : 0, 0) ? 1 : -1;
  } else if ((request.op == kPost || request.op == kSend) && Allowed(request.message)) {
    const uintptr_t w = static_cast<uintptr_t>(request.wParam);
    const intptr_t l = static_cast<intptr_t>(request.lParam);
    intptr_t result = 0;
    const uint32_t waitMs = request.waitMs < kSendWaitMs ? request.waitMs : kSendWaitMs;
    const int32_t ok = request.op == kPost ? Os_PostMessage(window, request.message, w, l)
                                           : Os_SendMessageFromThread(window, request.message, w, l, waitMs, &result);
    reply.status = ok ? 1 : -1;
    reply.result = result;
  }
  MoveAll(peer, &reply, sizeof reply, false);
}

void* Listen(void*) {
  for (;;) {
    pollfd waits[2] = {{g_published.listener, POLLIN, 0}, {g_published.wake[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (waits[1].revents != 0) return nullptr;
    int peer = accept4(g_published.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    Serve(peer);
    close(peer);
  }
}

// Connects to the published window of the class and title: the socket, or -1 when there is none, -2
// when the peer is another user.
int Connect(const char* className, const char* title) {
  sockaddr_un address;
  std::string path;
  if (!SocketPath(className, title, &address, &path)) return -1;
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  if (!SameUser(s)) {
    close(s);
    return -2;
  }
  return s;
}

int32_t Ask(const char* className, const char* title, uint32_t op, uint32_t message, uintptr_t wParam,
            intptr_t lParam, uint32_t timeoutMs, intptr_t* result) {
  if (timeoutMs > 60000) timeoutMs = 60000;
  int s = Connect(className, title);
  if (s == -1) return 0;
  if (s == -2) return -1;
  Request request = {kMagic, op, message, timeoutMs, wParam, lParam};
  Reply reply = {-1, 0, 0};
  bool ok = MoveAll(s, &request, sizeof request, false);
  if (ok) {
    // The owner gives up on a send after timeoutMs and says so; the extra time covers the way back.
    pollfd wait = {s, POLLIN, 0};
    ok = poll(&wait, 1, static_cast<int>(timeoutMs) + kTimeoutMs) == 1 && MoveAll(s, &reply, sizeof reply, true);
  }
  close(s);
  if (!ok) return -1;
  if (reply.status == 1 && result != nullptr) *result = static_cast<intptr_t>(reply.result);
  return reply.status == 1 ? 1 : -1;
}

}  // namespace

int32_t Os_PublishWindow(OsWindow window, const uint32_t* messages, int32_t count) {
  if (g_published.running || Os_IsWindow(window) == 0 || count < 0 || (count > 0 && messages == nullptr)) return 0;
  char cls[256], title[1024];
  const int32_t clsLength = Os_GetWindowClass(window, cls, sizeof cls);
  const int32_t titleLength = Os_GetWindowTitle(window, title, sizeof title);
  if (clsLength < 0 || clsLength >= static_cast<int32_t>(sizeof cls) || titleLength < 0 ||
      titleLength >= static_cast<int32_t>(sizeof title))
    return 0;
  sockaddr_un address;
  std::string path;
  if (!SocketPath(cls, title, &address, &path)) return 0;
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  // Only the user may connect: the folder is private, and the socket is made 0600 as it is bound.
  const mode_t old = umask(077);
  int bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (bound != 0 && errno == EADDRINUSE) {
    int live = Connect(cls, title);
    if (live >= 0) {
      close(live);
      close(s);
      umask(old);
      return -1;
    }
    unlink(path.c_str());  // left by a process that has gone
    bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  umask(old);
  if (bound == 0) chmod(path.c_str(), 0600);
  if (bound != 0 || listen(s, 8) != 0 || pipe2(g_published.wake, O_CLOEXEC) != 0) {
    close(s);
    return 0;
  }
  g_published.window = window;
  g_published.messages.assign(messages, messages + count);
  g_published.path = path;
  g_published.listener = s;
  // The listener takes no signals: they belong to the threads that wait for them.
  sigset_t all, kept;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &kept);
  const int started = pthread_create(&g_published.thread, nullptr, Listen, nullptr);
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  if (started != 0) {
    Os_UnpublishWindow();
    return 0;
  }
  g_published.running = true;
  return 1;
}

void Os_UnpublishWindow() {
  if (g_published.running) {
    (void)!write(g_published.wake[1], "x", 1);
    pthread_join(g_published.thread, nullptr);
    g_published.running = false;
  }
  if (g_published.listener >= 0) {
    unlink(g_published.path.c_str());
    close(g_published.listener);
    rmdir(g_published.path.substr(0, g_published.path.rfind('/')).c_str());  // when nothing else is left
  }
  for (int& fd : g_published.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_published = Published{};
}

int32_t Os_FindPublicWindow(const char* className, const char* title) {
  return Ask(className, title, kPing, 0, 0, 0, kTimeoutMs, nullptr);
}

int32_t Os_PostToPublicWindow(const char* className, const char* title, uint32_t message, uintptr_t wParam,
                              intptr_t lParam) {
  return Ask(className, title, kPost, message, wParam, lParam, kTimeoutMs, nullptr);
}

int32_t Os_SendToPublicWindow(const char* className, const char* title, uint32_t message, uintptr_t wParam,
                              intptr_t lParam, uint32_t timeoutMs, intptr_t* result) {
  return Ask(className, title, kSend, message, wParam, lParam, timeoutMs, result);
}

int32_t Os_BringPublicWindowToFront(const char* className, const char* title, int32_t withOwned) {
  return Ask(className, title, kFront, 0, withOwned != 0 ? 1 : 0, 0, kTimeoutMs, nullptr);
}
