// The engine's TCP transport: non-blocking IPv4 stream sockets whose connect runs on a short-lived
// thread of its own, so that the UI thread never blocks.
//
// All operations run on the UI thread. Would-block results are -3 while a notify window exists
// (a socket event will wake the engine) and -2 otherwise (poll again).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os_window.h"

struct OsThread;

// The message that sockets post to the player's main dialog; its handler only wakes the engine.
constexpr uint32_t WM_DESK_SOCKET = 0x8010;

constexpr int32_t PORT_SOCKET_SLOTS = 16;
constexpr int32_t PORT_SOCKET_BUFFER_SIZE = 65536;

// A network address as the resolver delivers it.
struct NetAddress {
  int32_t length;     // 4 for IPv4
  uint8_t bytes[16];  // an IPv4 address in the first four, network byte order
};

// The IPv4 socket address a connect thread connects to.
struct SocketPeer {
  uint16_t family;     // 2: IPv4
  uint16_t port;       // network byte order
  uint8_t address[4];  // network byte order
  uint8_t zero[8];
};

// States of a socket entry.
constexpr int32_t SOCKET_STATE_IDLE = 0;
constexpr int32_t SOCKET_STATE_STARTED = 1;     // connect thread started
constexpr int32_t SOCKET_STATE_CONNECTING = 2;  // the thread is inside its connect call
constexpr int32_t SOCKET_STATE_CONNECTED = 3;   // the connect call returned success
constexpr int32_t SOCKET_STATE_FAILED = 4;      // the connect call returned an error (or would block)

// One entry of the socket table; free when socket is -1. The connect thread writes only state; the
// UI thread reads it without a lock. The thread notifies waiters of state (std::atomic wait) once it
// has come back from its connect call.
struct SocketSlot {
  int32_t socket;
  OsThread* connectThread;  // nullptr: none
  SocketPeer peer;
  std::atomic<int32_t> state;
};

// The table entry of an index 0 to 15 (read-only, for diagnostics), or nullptr.
const SocketSlot* Port_GetSocketSlot(int32_t index);

// Resets the table (once at start): every entry free, no thread, state 0.
void Port_InitSocketTable();

// Records the window and message id to which every socket opened afterwards reports its read,
// write, connect and close events.
void Port_SetSocketNotify(OsWindow window, uint32_t message);

// Starts and shuts down the socket services; Port_NetStartup always gives 0.
int32_t Port_NetStartup();
void Port_NetCleanup();

// A new non-blocking TCP socket, or -1. It takes the first free table entry; when all 16 are taken
// it works without one and connects directly.
int32_t Port_SockOpen();

// Starts (or asks after) a connect to the IPv4 address of the record and the port (low 16 bits,
// host order): 0 connected; -2 or -3 in progress; -1 failed.
int32_t Port_SockConnect(int32_t socket, const NetAddress* address, int32_t port);

// 1 writable (connected), 0 not yet, -1 error (a failed connect included).
int32_t Port_SockPollWritable(int32_t socket);

// Mode 1 readable, 2 writable, any other value both: 0 nothing ready, 1 readable, 2 writable,
// 3 both, -1 error.
int32_t Port_SockPoll(int32_t socket, int32_t mode);

// Bytes received (0: the peer closed) or sent; -2 or -3 would block; -1 error. A socket whose
// entry's connect thread has not come back from its connect call is not touched (would block).
int32_t Port_SockRecv(int32_t socket, void* buffer, int32_t length);
int32_t Port_SockSend(int32_t socket, const void* buffer, int32_t length);

// Shuts the socket down, waits for its connect thread to end, closes the socket and frees its entry.
void Port_SockClose(int32_t socket);

// The connect thread of an entry (a SocketSlot*); returns 0.
int32_t Port_ConnectThread(void* slot);
