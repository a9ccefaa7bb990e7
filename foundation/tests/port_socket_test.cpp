#include "foundation/port/port_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/port/port_ticks.h"
#include "loopback_server.h"
#include "platform/os_socket.h"
#include "platform/os_thread.h"
#include "platform/os_window.h"

namespace {

NetAddress Loopback() {
  NetAddress a{};
  a.length = 4;
  a.bytes[0] = 127;
  a.bytes[3] = 1;
  return a;
}

class PortSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    Port_InitSocketTable();
    Port_SetSocketNotify(0, 0);
    ASSERT_EQ(0, Port_NetStartup());
  }
  void TearDown() override {
    Port_SetSocketNotify(0, 0);
    Port_NetCleanup();
  }
};

const SocketSlot* SlotOf(int32_t socket) {
  for (int32_t i = 0; i < PORT_SOCKET_SLOTS; i++) {
    if (Port_GetSocketSlot(i)->socket == socket) return Port_GetSocketSlot(i);
  }
  return nullptr;
}

// Polls the connect until it is decided (bounded): 1 connected, -1 failed, 0 still pending.
int32_t AwaitConnect(int32_t s) {
  for (int i = 0; i < 500; i++) {
    int32_t rc = Port_SockPollWritable(s);
    if (rc != 0) return rc;
    Os_Sleep(5);
  }
  return 0;
}

// Receives until want bytes have come, the peer closed, or an error (bounded); the bytes received.
std::string ReceiveUpTo(int32_t s, size_t want, int32_t* last) {
  std::string got;
  char buf[256];
  *last = -2;
  for (int i = 0; i < 1000 && got.size() < want; i++) {
    *last = Port_SockRecv(s, buf, sizeof buf);
    if (*last > 0) {
      got.append(buf, static_cast<size_t>(*last));
    } else if (*last == 0 || *last == -1) {
      break;
    } else {
      Os_Sleep(5);
    }
  }
  return got;
}

int32_t ConnectLoopback(int32_t s, uint16_t port) {
  NetAddress a = Loopback();
  return Port_SockConnect(s, &a, port);
}

TEST_F(PortSocket, ConnectSendReceiveAndClose) {
  LoopbackServer server(LoopbackServer::Mode::echo);
  int32_t s = Port_SockOpen();
  ASSERT_GE(s, 0);
  const SocketSlot* slot = SlotOf(s);
  ASSERT_NE(nullptr, slot);
  char byte;
  EXPECT_EQ(-2, Port_SockRecv(s, &byte, 1));  // connect not started: held back, no window: -2
  int32_t rc = ConnectLoopback(s, server.port());
  EXPECT_TRUE(rc == 0 || rc == -2) << rc;
  ASSERT_EQ(1, AwaitConnect(s));
  EXPECT_EQ(SOCKET_STATE_FAILED, slot->state.load());  // the thread's connect would block
  EXPECT_EQ(-1, ConnectLoopback(s, server.port()));    // so a second connect reports its state
  EXPECT_EQ(2, Port_SockPoll(s, 3));                    // writable, nothing to read yet
  ASSERT_EQ(5, Port_SockSend(s, "hello", 5));
  int32_t last;
  EXPECT_EQ("hello", ReceiveUpTo(s, 5, &last));
  EXPECT_EQ(-2, Port_SockRecv(s, &byte, 1));  // drained
  ASSERT_EQ(3, Port_SockSend(s, "abc", 3));
  for (int i = 0; i < 200 && Port_SockPoll(s, 1) != 1; i++) Os_Sleep(5);
  EXPECT_EQ(3, Port_SockPoll(s, 3));
  EXPECT_EQ(1, Port_SockPoll(s, 1));
  EXPECT_EQ(2, Port_SockPoll(s, 2));
  Port_SockClose(s);
  EXPECT_EQ(-1, slot->socket);
  EXPECT_EQ(SOCKET_STATE_IDLE, slot->state.load());
  EXPECT_EQ(nullptr, slot->connectThread);
}

// Polled at once after the connect starts, before its thread has issued the connect, a socket reads
// as not yet connected, never as failed.
TEST_F(PortSocket, PollingBeforeTheThreadConnectsIsNotAFailure) {
  LoopbackServer server(LoopbackServer::Mode::echo);
  for (int round = 0; round < 100; round++) {
    int32_t s = Port_SockOpen();
    ASSERT_GE(s, 0);
    int32_t rc = ConnectLoopback(s, server.port());
    ASSERT_TRUE(rc == 0 || rc == -2) << rc;
    int32_t polled = Port_SockPollWritable(s);
    EXPECT_NE(-1, polled) << "round " << round;
    if (polled == 0) {
      EXPECT_EQ(1, AwaitConnect(s)) << "round " << round;
    }
    Port_SockClose(s);
  }
}

// Without a notify window, a caller waits on the entry's state word: the connect thread wakes it
// once it has come back from its connect call, and the connect is then decided by polling.
TEST_F(PortSocket, ConnectThreadWakesAWaiterOnTheStateWord) {
  LoopbackServer server(LoopbackServer::Mode::echo);
  for (int round = 0; round < 50; round++) {
    int32_t s = Port_SockOpen();
    const SocketSlot* slot = SlotOf(s);
    ASSERT_NE(nullptr, slot);
    const int32_t rc = ConnectLoopback(s, server.port());
    ASSERT_TRUE(rc == 0 || rc == -2) << rc;
    int32_t state;
    while ((state = slot->state.load(std::memory_order_acquire)) < SOCKET_STATE_CONNECTED) slot->state.wait(state);
    EXPECT_GE(state, SOCKET_STATE_CONNECTED) << round;
    EXPECT_EQ(1, AwaitConnect(s)) << round;
    Port_SockClose(s);
  }
}

// Every socket gets receive and send buffers of at least 64 KB, and one the system already gives at
// that size or more is left to the system, which grows it with the connection's throughput: a
// receive buffer held at 64 KB would keep a download from a local server to a fraction of its speed.
TEST_F(PortSocket, BuffersAreAtLeast64KbAndTheReceiveBufferGrows) {
  auto size = [](int fd, int name) {
    int value = 0;
    socklen_t length = sizeof value;
    return getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value : -1;
  };
  const int small = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(small, 0);
  for (int name : {SO_RCVBUF, SO_SNDBUF}) {
    const int tiny = 4096;
    ASSERT_EQ(0, setsockopt(small, SOL_SOCKET, name, &tiny, sizeof tiny));
  }
  EXPECT_EQ(0, Os_SocketSetBufferSizes(small, PORT_SOCKET_BUFFER_SIZE));
  for (int name : {SO_RCVBUF, SO_SNDBUF}) EXPECT_GE(size(small, name), PORT_SOCKET_BUFFER_SIZE) << name;
  close(small);

  constexpr size_t kBody = size_t{16} << 20;
  LoopbackServer server(LoopbackServer::Mode::greetAndClose, std::string(kBody, 'x'));
  const int32_t s = Port_SockOpen();
  ASSERT_GE(s, 0);
  for (int name : {SO_RCVBUF, SO_SNDBUF}) EXPECT_GE(size(s, name), PORT_SOCKET_BUFFER_SIZE) << name;
  const int before = size(s, SO_RCVBUF);
  ConnectLoopback(s, server.port());
  ASSERT_EQ(1, AwaitConnect(s));
  std::vector<char> buffer(65536);
  size_t got = 0;
  for (int32_t n = 0; (n = Port_SockRecv(s, buffer.data(), static_cast<int32_t>(buffer.size()))) != 0;) {
    if (n == -1) break;
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else {
      pollfd p{s, POLLIN, 0};
      poll(&p, 1, 1000);
    }
  }
  EXPECT_EQ(kBody, got);
  EXPECT_GT(size(s, SO_RCVBUF), before);
  Port_SockClose(s);
}

TEST_F(PortSocket, PeerCloseGivesZero) {
  LoopbackServer server(LoopbackServer::Mode::greetAndClose, "bye");
  int32_t s = Port_SockOpen();
  ConnectLoopback(s, server.port());
  ASSERT_EQ(1, AwaitConnect(s));
  int32_t last;
  EXPECT_EQ("bye", ReceiveUpTo(s, 100, &last));
  EXPECT_EQ(0, last);
  Port_SockClose(s);
}

// A refused connect polls writable on Linux; it must read as an error, never as connected, both
// with a table entry (connect thread) and without one (direct connect).
TEST_F(PortSocket, RefusedPortReportsAnErrorNeverConnected) {
  uint16_t port = LoopbackServer::UnusedPort();
  std::vector<int32_t> held;
  for (bool withEntry : {true, false}) {
    if (!withEntry) {
      while (SlotOf(-1) != nullptr) held.push_back(Port_SockOpen());
    }
    int32_t s = Port_SockOpen();
    ASSERT_GE(s, 0);
    EXPECT_EQ(withEntry, SlotOf(s) != nullptr);
    int32_t rc = ConnectLoopback(s, port);
    EXPECT_NE(0, rc);
    if (rc != -1) {
      EXPECT_EQ(-1, AwaitConnect(s));
    }
    for (int i = 0; i < 5; i++) EXPECT_EQ(-1, Port_SockPollWritable(s));
    if (withEntry) {
      EXPECT_EQ(-1, ConnectLoopback(s, port));
    }
    char byte;
    EXPECT_EQ(-1, Port_SockSend(s, "x", 1));
    EXPECT_LE(Port_SockRecv(s, &byte, 1), 0);
    Port_SockClose(s);
  }
  for (int32_t h : held) Port_SockClose(h);
}

TEST_F(PortSocket, SeventeenthSocketWorksWithoutAnEntry) {
  LoopbackServer server(LoopbackServer::Mode::echo);
  std::vector<int32_t> recorded;
  for (int i = 0; i < PORT_SOCKET_SLOTS; i++) {
    recorded.push_back(Port_SockOpen());
    ASSERT_NE(nullptr, SlotOf(recorded.back()));
  }
  int32_t extra = Port_SockOpen();
  ASSERT_GE(extra, 0);
  EXPECT_EQ(nullptr, SlotOf(extra));
  char byte;
  EXPECT_EQ(-1, Port_SockRecv(extra, &byte, 1));  // not held back: the socket itself answers
  int32_t rc = ConnectLoopback(extra, server.port());
  EXPECT_TRUE(rc == 0 || rc == -2) << rc;
  ASSERT_EQ(1, AwaitConnect(extra));
  ASSERT_EQ(4, Port_SockSend(extra, "ping", 4));
  int32_t last;
  EXPECT_EQ("ping", ReceiveUpTo(extra, 4, &last));
  Port_SockClose(extra);
  // A freed entry is taken again by the next socket.
  Port_SockClose(recorded[3]);
  int32_t again = Port_SockOpen();
  EXPECT_EQ(Port_GetSocketSlot(3), SlotOf(again));
  Port_SockClose(again);
  for (size_t i = 0; i < recorded.size(); i++) {
    if (i != 3) Port_SockClose(recorded[i]);
  }
}

// Closing right after the connect started waits for the connect thread, frees the entry, and never
// lets the thread connect the descriptor that the next socket receives.
TEST_F(PortSocket, CloseWhileConnecting) {
  LoopbackServer server(LoopbackServer::Mode::echo);
  for (int round = 0; round < 30; round++) {
    int32_t s = Port_SockOpen();
    const SocketSlot* slot = SlotOf(s);
    ASSERT_NE(nullptr, slot);
    ConnectLoopback(s, server.port());
    Port_SockClose(s);
    EXPECT_EQ(-1, slot->socket);
    EXPECT_EQ(SOCKET_STATE_IDLE, slot->state.load());
    EXPECT_EQ(nullptr, slot->connectThread);
    int32_t next = Port_SockOpen();  // usually the same descriptor number
    EXPECT_NE(1, Port_SockPollWritable(next)) << "a fresh socket was connected by an old thread";
    Port_SockClose(next);
  }
  EXPECT_LE(server.accepted(), 30);
}

std::vector<OsMessage> g_socketMessages;

intptr_t DialogProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_DESK_SOCKET) g_socketMessages.push_back(OsMessage{window, message, wParam, lParam});
  return 0;
}

// Dispatches messages until the dialog has seen a socket message of s with one of the event bits.
bool AwaitSocketMessage(OsWindow dialog, int32_t s, uint32_t events) {
  uint32_t start = Port_GetTicks();
  OsMessage m;
  while (Port_GetTicks() - start < 5000) {
    if (Os_GetMessage(&m, 20) != 1) continue;
    Os_DispatchMessage(&m);
    if (m.window == dialog && m.message == WM_DESK_SOCKET && m.wParam == static_cast<uintptr_t>(s) &&
        (static_cast<uint32_t>(m.lParam) & events) != 0) {
      return true;
    }
  }
  return false;
}

// A new main dialog, recorded as the sockets' notify target.
OsWindow OpenDialog() {
  static const int32_t registered = Os_RegisterWindowClass("TestDeskDialog", DialogProc);
  EXPECT_EQ(1, registered);
  OsWindow dialog = Os_CreateWindow("TestDeskDialog", "desk");
  Port_SetSocketNotify(dialog, WM_DESK_SOCKET);
  return dialog;
}

TEST_F(PortSocket, ReadinessArrivesAsTheMessageOnTheWindow) {
  OsWindow dialog = OpenDialog();
  LoopbackServer server(LoopbackServer::Mode::echo);
  int32_t s = Port_SockOpen();
  char byte;
  EXPECT_EQ(-3, Port_SockRecv(s, &byte, 1));  // a window exists: a socket event will wake
  int32_t rc = ConnectLoopback(s, server.port());
  EXPECT_TRUE(rc == 0 || rc == -3) << rc;
  ASSERT_TRUE(AwaitSocketMessage(dialog, s, OS_SOCK_EVENT_CONNECT | OS_SOCK_EVENT_WRITE));
  EXPECT_EQ(1, Port_SockPollWritable(s));
  ASSERT_EQ(-3, Port_SockRecv(s, &byte, 1));
  ASSERT_EQ(4, Port_SockSend(s, "wake", 4));
  ASSERT_TRUE(AwaitSocketMessage(dialog, s, OS_SOCK_EVENT_READ));
  int32_t last;
  EXPECT_EQ("wake", ReceiveUpTo(s, 4, &last));
  Port_SockClose(s);
  // Without the window, sockets opened later are polled only and would-block reads -2.
  Os_DestroyWindow(dialog);
  int32_t later = Port_SockOpen();
  ASSERT_GE(later, 0);
  EXPECT_EQ(-2, Port_SockRecv(later, &byte, 1));
  Port_SockClose(later);
}

// The socket's events start only once its connect thread has come back: when the connect event is
// handled, the entry's state is already decided and a send goes straight to the socket, so a
// would-block never waits for an event that has already passed.
TEST_F(PortSocket, ConnectEventComesAfterTheThreadCameBack) {
  OsWindow dialog = OpenDialog();
  LoopbackServer server(LoopbackServer::Mode::echo);
  for (int round = 0; round < 100; round++) {
    int32_t s = Port_SockOpen();
    const SocketSlot* slot = SlotOf(s);
    ASSERT_NE(nullptr, slot);
    ConnectLoopback(s, server.port());
    ASSERT_TRUE(AwaitSocketMessage(dialog, s, OS_SOCK_EVENT_CONNECT)) << round;
    EXPECT_GE(slot->state.load(), SOCKET_STATE_CONNECTED) << round;
    EXPECT_EQ(1, Port_SockSend(s, "x", 1)) << round;
    Port_SockClose(s);
  }
  Os_DestroyWindow(dialog);
}

}  // namespace
