#include "foundation/port/port_socket.h"

#include <cstring>

#include "platform/os_socket.h"
#include "platform/os_thread.h"

namespace {

SocketSlot g_sockets[PORT_SOCKET_SLOTS];
OsWindow g_notifyWindow = 0;
uint32_t g_notifyMessage = 0;

constexpr uint16_t kFamilyIpv4 = 2;

int32_t WouldBlock() { return Os_IsWindow(g_notifyWindow) ? -3 : -2; }

SocketSlot* FindSlot(int32_t socket) {
  if (socket < 0) return nullptr;
  for (SocketSlot& s : g_sockets) {
    if (s.socket == socket) return &s;
  }
  return nullptr;
}

void ReleaseSlot(SocketSlot* slot) {
  slot->socket = -1;
  slot->connectThread = nullptr;
  slot->state.store(SOCKET_STATE_IDLE, std::memory_order_relaxed);
}

int32_t ConnectDirect(int32_t socket, const uint8_t address[4], uint16_t port) {
  int32_t rc = Os_SocketConnectIpv4(socket, address, port);
  Os_SocketStartEvents(socket);
  if (rc == 0) return 0;
  return rc == OS_SOCK_WOULD_BLOCK ? WouldBlock() : -1;
}

uint16_t PortOfPeer(const SocketPeer& peer) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&peer.port);
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Held-back check of receive and send: the entry's connect thread has not yet come back.
bool HeldBack(int32_t socket) {
  SocketSlot* slot = FindSlot(socket);
  return slot != nullptr && slot->state.load(std::memory_order_acquire) < SOCKET_STATE_CONNECTED;
}

int32_t TransferResult(int32_t rc) { return rc == OS_SOCK_WOULD_BLOCK ? WouldBlock() : rc; }

}  // namespace

const SocketSlot* Port_GetSocketSlot(int32_t index) {
  return index >= 0 && index < PORT_SOCKET_SLOTS ? &g_sockets[index] : nullptr;
}

void Port_InitSocketTable() {
  for (SocketSlot& s : g_sockets) {
    memset(&s.peer, 0, sizeof s.peer);
    ReleaseSlot(&s);
  }
}

void Port_SetSocketNotify(OsWindow window, uint32_t message) {
  g_notifyWindow = window;
  g_notifyMessage = message;
}

int32_t Port_NetStartup() {
  Os_NetStartup();
  return 0;
}

void Port_NetCleanup() { Os_NetCleanup(); }

int32_t Port_SockOpen() {
  int32_t s = Os_SocketCreateTcp();
  if (s < 0) return -1;
  if (Os_SocketSetNonBlocking(s) != 0 || Os_SocketSetLingerOff(s) != 0) {
    Os_SocketClose(s);
    return -1;
  }
  Os_SocketSetBufferSizes(s, PORT_SOCKET_BUFFER_SIZE);
  Os_SocketSetNoDelay(s);
  if (Os_IsWindow(g_notifyWindow) &&
      Os_SocketNotify(s, g_notifyWindow, g_notifyMessage,
                      OS_SOCK_EVENT_READ | OS_SOCK_EVENT_WRITE | OS_SOCK_EVENT_CONNECT | OS_SOCK_EVENT_CLOSE) != 0) {
    Os_SocketClose(s);
    return -1;
  }
  for (SocketSlot& slot : g_sockets) {
    if (slot.socket == -1) {
      slot.socket = s;
      slot.state.store(SOCKET_STATE_IDLE, std::memory_order_relaxed);
      break;
    }
  }
  return s;
}

int32_t Port_SockConnect(int32_t socket, const NetAddress* address, int32_t port) {
  if (socket < 0 || address == nullptr) return -1;
  uint16_t hostPort = static_cast<uint16_t>(port & 0xFFFF);
  SocketSlot* slot = FindSlot(socket);
  if (slot != nullptr) {
    int32_t state = slot->state.load(std::memory_order_acquire);
    if (state == SOCKET_STATE_STARTED || state == SOCKET_STATE_CONNECTING) return WouldBlock();
    if (state == SOCKET_STATE_CONNECTED) return 0;
    if (state != SOCKET_STATE_IDLE) return -1;
    slot->state.store(SOCKET_STATE_STARTED, std::memory_order_relaxed);
    memset(&slot->peer, 0, sizeof slot->peer);
    slot->peer.family = kFamilyIpv4;
    uint8_t* p = reinterpret_cast<uint8_t*>(&slot->peer.port);
    p[0] = static_cast<uint8_t>(hostPort >> 8);
    p[1] = static_cast<uint8_t>(hostPort);
    memcpy(slot->peer.address, address->bytes, 4);
    slot->connectThread = Os_ThreadCreate(Port_ConnectThread, slot, 0);
    if (slot->connectThread != nullptr) {
      return slot->state.load(std::memory_order_acquire) == SOCKET_STATE_CONNECTED ? 0 : WouldBlock();
    }
    ReleaseSlot(slot);
  }
  return ConnectDirect(socket, address->bytes, hostPort);
}

int32_t Port_ConnectThread(void* raw) {
  SocketSlot* slot = static_cast<SocketSlot*>(raw);
  slot->state.store(SOCKET_STATE_CONNECTING, std::memory_order_release);
  int32_t rc = Os_SocketConnectIpv4(slot->socket, slot->peer.address, PortOfPeer(slot->peer));
  slot->state.store(rc == 0 ? SOCKET_STATE_CONNECTED : SOCKET_STATE_FAILED, std::memory_order_release);
  // A caller without a notify window may wait on the state word for the thread to come back.
  slot->state.notify_all();
  // The socket's events start only now: an event handled while the state still read "inside the
  // connect call" would meet a held-back receive or send, and its wake-up would be spent.
  Os_SocketStartEvents(slot->socket);
  return 0;
}

int32_t Port_SockPollWritable(int32_t socket) {
  // Until its connect thread is back, a socket is not connected yet: polled before the thread has
  // issued the connect it reads writable, and the check below would mark it failed for good.
  if (HeldBack(socket)) {
    SocketSlot* slot = FindSlot(socket);
    int32_t state = slot->state.load(std::memory_order_acquire);
    if (state == SOCKET_STATE_STARTED || state == SOCKET_STATE_CONNECTING) return 0;
  }
  int32_t ready = Os_SocketPoll(socket, OS_POLL_WRITE);
  if (ready < 0) return -1;
  if ((ready & OS_POLL_WRITE) == 0) return 0;
  // A refused connect polls writable as well; only a socket with a peer counts as connected.
  return Os_SocketConnectResult(socket);
}

int32_t Port_SockPoll(int32_t socket, int32_t mode) {
  int32_t wanted = mode == 1 ? OS_POLL_READ : mode == 2 ? OS_POLL_WRITE : OS_POLL_READ | OS_POLL_WRITE;
  int32_t ready = Os_SocketPoll(socket, wanted);
  if (ready < 0) return -1;
  return ready;  // OS_POLL_READ is 1 and OS_POLL_WRITE is 2, as the results are
}

int32_t Port_SockRecv(int32_t socket, void* buffer, int32_t length) {
  if (HeldBack(socket)) return WouldBlock();
  return TransferResult(Os_SocketRecv(socket, buffer, length));
}

int32_t Port_SockSend(int32_t socket, const void* buffer, int32_t length) {
  if (HeldBack(socket)) return WouldBlock();
  return TransferResult(Os_SocketSend(socket, buffer, length));
}

void Port_SockClose(int32_t socket) {
  if (socket < 0) return;
  Os_SocketShutdown(socket);
  // The socket is closed only after its connect thread has ended, so that the thread can never
  // connect a descriptor that has been closed and handed out again.
  SocketSlot* slot = FindSlot(socket);
  if (slot != nullptr) {
    if (slot->connectThread != nullptr) Os_ThreadJoin(slot->connectThread);
    ReleaseSlot(slot);
  }
  Os_SocketClose(socket);
}
