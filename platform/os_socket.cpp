#include "platform/os_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/os_thread.h"
#include "platform/os_window.h"

namespace {

// What the layer knows of each socket it created.
struct SocketEntry {
  OsWindow window;      // 0: no notification
  uint32_t message;
  uint32_t events;
  uint32_t generation;
  bool watched;         // added to the watcher
  bool eventsStarted;   // Os_SocketStartEvents has been called
  bool connectPosted;   // the connect event has been reported
  bool closePosted;     // the close event has been reported
  bool connectIssued;   // connect has been called
  bool connectFailed;   // the connect is known to have failed
};

// The readiness watcher: one thread waiting on an edge-triggered epoll set; every edge becomes a
// posted message. The registry and the thread's start and stop are under one lock.
struct Watcher {
  std::mutex lock;
  std::map<int32_t, SocketEntry> entries;  // every open socket of this layer
  uint32_t nextGeneration = 1;
  int epollFd = -1;
  int stopFd = -1;
  OsThread* thread = nullptr;
};

Watcher& W() {
  static Watcher w;
  return w;
}

constexpr uint64_t kStopKey = ~0ull;

int32_t WatchLoop(void*) {
  // The watcher lives as long as networking; the open sockets count as the work in flight.
  Os_ThreadServeOnly();
  Watcher& w = W();
  int epollFd;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    epollFd = w.epollFd;
  }
  for (;;) {
    epoll_event events[32];
    int n = epoll_wait(epollFd, events, 32, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    for (int i = 0; i < n; i++) {
      uint64_t key = events[i].data.u64;
      if (key == kStopKey) return 0;
      int32_t fd = static_cast<int32_t>(key & 0xFFFFFFFFu);
      uint32_t generation = static_cast<uint32_t>(key >> 32);
      uint32_t ready = events[i].events;
      std::lock_guard<std::mutex> hold(w.lock);
      auto it = w.entries.find(fd);
      if (it == w.entries.end() || it->second.generation != generation) continue;
      SocketEntry& e = it->second;
      if (e.window == 0) continue;
      uint32_t bits = 0;
      if (ready & (EPOLLIN | EPOLLPRI)) bits |= OS_SOCK_EVENT_READ;
      if (ready & (EPOLLOUT | EPOLLERR)) {
        if (!e.connectPosted) {
          bits |= OS_SOCK_EVENT_CONNECT;
          e.connectPosted = true;
        }
        if (ready & EPOLLOUT) bits |= OS_SOCK_EVENT_WRITE;
      }
      if ((ready & (EPOLLRDHUP | EPOLLHUP)) && !e.closePosted) {
        bits |= OS_SOCK_EVENT_CLOSE;
        e.closePosted = true;
      }
      bits &= e.events;
      if (bits != 0) Os_PostMessage(e.window, e.message, static_cast<uintptr_t>(fd), static_cast<intptr_t>(bits));
    }
  }
}

// Starts the watcher when it is not running; called with the lock held.
bool StartWatcherLocked(Watcher& w) {
  if (w.thread != nullptr) return true;
  w.epollFd = epoll_create1(EPOLL_CLOEXEC);
  w.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (w.epollFd >= 0 && w.stopFd >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kStopKey;
    if (epoll_ctl(w.epollFd, EPOLL_CTL_ADD, w.stopFd, &ev) == 0) {
      w.thread = Os_ThreadCreate(WatchLoop, nullptr, 0);
      if (w.thread != nullptr) return true;
    }
  }
  if (w.epollFd >= 0) close(w.epollFd);
  if (w.stopFd >= 0) close(w.stopFd);
  w.epollFd = w.stopFd = -1;
  return false;
}

// Adds a registered socket to the epoll set; called with the lock held.
void WatchLocked(Watcher& w, int32_t socket, SocketEntry& e) {
  if (e.watched || e.window == 0 || w.epollFd < 0) return;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.u64 = (static_cast<uint64_t>(e.generation) << 32) | static_cast<uint32_t>(socket);
  if (epoll_ctl(w.epollFd, EPOLL_CTL_ADD, socket, &ev) == 0) e.watched = true;
}

int32_t SetIntOption(int32_t socket, int level, int name, int value) {
  return setsockopt(socket, level, name, &value, sizeof value) == 0 ? 0 : -1;
}

// Gives a buffer at least `bytes`. Linux sizes a TCP buffer by itself, growing it with the
// connection's throughput, until a size is set, which stops that growth for good: a receive buffer
// held at 64 KB keeps a download from a local server to a fraction of what the link carries. A
// buffer the system already gives at the size or more is therefore left as it is.
int32_t RaiseBuffer(int32_t socket, int name, int32_t bytes) {
  int value = 0;
  socklen_t size = sizeof value;
  if (getsockopt(socket, SOL_SOCKET, name, &value, &size) == 0 && value >= bytes) return 0;
  return SetIntOption(socket, SOL_SOCKET, name, bytes);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

}  // namespace

int32_t Os_NetStartup() {
  Watcher& w = W();
  std::lock_guard<std::mutex> hold(w.lock);
  return StartWatcherLocked(w) ? 0 : -1;
}

void Os_NetCleanup() {
  Watcher& w = W();
  OsThread* thread;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    thread = w.thread;
    w.thread = nullptr;
    if (thread != nullptr) {
      uint64_t one = 1;
      ssize_t rc = write(w.stopFd, &one, sizeof one);
      (void)rc;
    }
  }
  if (thread == nullptr) return;
  Os_ThreadJoin(thread);
  std::lock_guard<std::mutex> hold(w.lock);
  close(w.epollFd);
  close(w.stopFd);
  w.epollFd = w.stopFd = -1;
  for (auto& entry : w.entries) entry.second.watched = false;
}

int32_t Os_SocketCreateTcp() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  Watcher& w = W();
  std::lock_guard<std::mutex> hold(w.lock);
  w.entries[fd] = SocketEntry{0, 0, 0, w.nextGeneration++, false, false, false, false, false, false};
  // An open socket may have readiness posted, or be polled on timers, at any time: it is work in
  // flight until it is closed.
  Os_BeginOutsideWork();
  return fd;
}

int32_t Os_SocketSetNonBlocking(int32_t socket) {
  int flags = fcntl(socket, F_GETFL);
  return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int32_t Os_SocketSetLingerOff(int32_t socket) {
  linger off{0, 0};
  return setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off) == 0 ? 0 : -1;
}

int32_t Os_SocketSetBufferSizes(int32_t socket, int32_t bytes) {
  int32_t a = RaiseBuffer(socket, SO_RCVBUF, bytes);
  int32_t b = RaiseBuffer(socket, SO_SNDBUF, bytes);
  return a == 0 && b == 0 ? 0 : -1;
}

int32_t Os_SocketSetNoDelay(int32_t socket) { return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1); }

int32_t Os_SocketNotify(int32_t socket, OsWindow window, uint32_t message, uint32_t events) {
  if (socket < 0 || Os_IsWindow(window) == 0) return -1;
  Watcher& w = W();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(socket);
  if (it == w.entries.end() || !StartWatcherLocked(w)) return -1;
  SocketEntry& e = it->second;
  e.window = window;
  e.message = message;
  e.events = events;
  if (e.eventsStarted) WatchLocked(w, socket, e);
  return 0;
}

int32_t Os_SocketConnectIpv4(int32_t socket, const uint8_t address[4], uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  memcpy(&peer.sin_addr, address, 4);
  int rc = connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  int error = rc == 0 ? 0 : errno;
  {
    Watcher& w = W();
    std::lock_guard<std::mutex> hold(w.lock);
    auto it = w.entries.find(socket);
    if (it != w.entries.end()) {
      it->second.connectIssued = true;
      if (rc != 0 && !WouldBlock(error)) it->second.connectFailed = true;
    }
  }
  if (rc == 0) return 0;
  return WouldBlock(error) ? OS_SOCK_WOULD_BLOCK : -1;
}

void Os_SocketStartEvents(int32_t socket) {
  Watcher& w = W();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(socket);
  if (it == w.entries.end()) return;
  it->second.eventsStarted = true;
  WatchLocked(w, socket, it->second);
}

int32_t Os_SocketConnectResult(int32_t socket) {
  Watcher& w = W();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(socket);
  if (it == w.entries.end()) return -1;
  SocketEntry& e = it->second;
  // A socket without a connect polls writable too; it is not connected yet.
  if (!e.connectIssued) return 0;
  if (e.connectFailed) return -1;
  int error = 0;
  socklen_t size = sizeof error;
  sockaddr_in peer{};
  socklen_t peerSize = sizeof peer;
  // Reading the error clears it, so the failure is remembered for later calls.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0 ||
      getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
    e.connectFailed = true;
    return -1;
  }
  return 1;
}

int32_t Os_SocketPoll(int32_t socket, int32_t wanted) {
  pollfd p{};
  p.fd = socket;
  if (wanted & OS_POLL_READ) p.events |= POLLIN;
  if (wanted & OS_POLL_WRITE) p.events |= POLLOUT;
  int rc;
  do {
    rc = poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 || (p.revents & POLLNVAL)) return -1;
  // As select: a socket with an error or a hang-up is ready for whichever side was asked.
  int32_t ready = 0;
  if ((wanted & OS_POLL_READ) && (p.revents & (POLLIN | POLLHUP | POLLERR))) ready |= OS_POLL_READ;
  if ((wanted & OS_POLL_WRITE) && (p.revents & (POLLOUT | POLLERR))) ready |= OS_POLL_WRITE;
  return ready;
}

int32_t Os_SocketRecv(int32_t socket, void* buffer, int32_t length) {
  if (length < 0) return -1;
  ssize_t n;
  do {
    n = recv(socket, buffer, static_cast<size_t>(length), 0);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<int32_t>(n);
  return WouldBlock(errno) ? OS_SOCK_WOULD_BLOCK : -1;
}

int32_t Os_SocketSend(int32_t socket, const void* buffer, int32_t length) {
  if (length < 0) return -1;
  ssize_t n;
  do {
    n = send(socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<int32_t>(n);
  return WouldBlock(errno) ? OS_SOCK_WOULD_BLOCK : -1;
}

void Os_SocketShutdown(int32_t socket) {
  if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

void Os_SocketClose(int32_t socket) {
  if (socket < 0) return;
  bool known = false;
  {
    Watcher& w = W();
    std::lock_guard<std::mutex> hold(w.lock);
    auto it = w.entries.find(socket);
    if (it != w.entries.end()) {
      if (it->second.watched) epoll_ctl(w.epollFd, EPOLL_CTL_DEL, socket, nullptr);
      w.entries.erase(it);
      known = true;
    }
  }
  close(socket);
  // The watcher posts for registered sockets only, under the lock: nothing more comes of this one.
  if (known) Os_EndOutsideWork();
}

int32_t Os_ResolveIpv4(const char* name, uint8_t address[4]) {
  if (name == nullptr || name[0] == 0) return OS_RESOLVE_FAILED;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &found);
  if (rc != 0) {
    if (rc == EAI_AGAIN || (rc == EAI_SYSTEM && (errno == ENETDOWN || errno == ENETUNREACH))) {
      return OS_RESOLVE_NET_DOWN;
    }
    return OS_RESOLVE_FAILED;
  }
  int32_t result = OS_RESOLVE_FAILED;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      memcpy(address, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
      result = 0;
      break;
    }
  }
  freeaddrinfo(found);
  return result;
}
