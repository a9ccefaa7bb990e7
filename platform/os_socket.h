// TCP sockets over IPv4, readiness notification to a window, and host-name lookup.
//
// A socket is a small non-negative integer; -1 names none. Sockets that ask for notification report
// their readiness as a message posted to a window (Os_PostMessage): wParam is the socket and lParam
// the OS_SOCK_EVENT bits that just became true. A readiness change is reported once; the socket is
// read or written later by whoever receives the message.
#pragma once

#include <cstdint>

#include "platform/os_window.h"

// Results of the non-blocking operations.
constexpr int32_t OS_SOCK_WOULD_BLOCK = -2;

// Events a socket can report.
constexpr uint32_t OS_SOCK_EVENT_READ = 0x1;
constexpr uint32_t OS_SOCK_EVENT_WRITE = 0x2;
constexpr uint32_t OS_SOCK_EVENT_CONNECT = 0x4;
constexpr uint32_t OS_SOCK_EVENT_CLOSE = 0x8;

// Readiness bits of Os_SocketPoll.
constexpr int32_t OS_POLL_READ = 0x1;
constexpr int32_t OS_POLL_WRITE = 0x2;

// Results of Os_ResolveIpv4.
constexpr int32_t OS_RESOLVE_FAILED = -1;
constexpr int32_t OS_RESOLVE_NET_DOWN = -4;

// Starts and stops the socket services (the thread that watches for readiness). Cleanup comes after
// every socket has been closed.
int32_t Os_NetStartup();
void Os_NetCleanup();

// A new IPv4 stream socket, or -1.
int32_t Os_SocketCreateTcp();
// Socket options; 0 or -1.
int32_t Os_SocketSetNonBlocking(int32_t socket);
int32_t Os_SocketSetLingerOff(int32_t socket);
// The receive and send buffers raised to at least `bytes` each; a buffer the system already gives
// at that size or more is left to grow as the system sizes it.
int32_t Os_SocketSetBufferSizes(int32_t socket, int32_t bytes);
int32_t Os_SocketSetNoDelay(int32_t socket);

// Reports the given events of the socket to the window as message; 0 or -1. Nothing is reported
// before Os_SocketStartEvents.
int32_t Os_SocketNotify(int32_t socket, OsWindow window, uint32_t message, uint32_t events);

// Starts connecting to an IPv4 address (network byte order) and port (host order): 0 connected,
// OS_SOCK_WOULD_BLOCK in progress, -1 failed.
int32_t Os_SocketConnectIpv4(int32_t socket, const uint8_t address[4], uint16_t port);

// Starts reporting the events of a socket whose connect has been started (an unconnected socket
// would report itself writable and closed). Readiness reached before is reported at once. A caller
// that records the outcome of the connect does so first, so that no event is handled before it.
void Os_SocketStartEvents(int32_t socket);

// For a socket that polls writable: 1 connected, 0 no connect has been started yet (such a socket
// polls writable as well), -1 the connect failed (a refused connect also polls writable).
int32_t Os_SocketConnectResult(int32_t socket);

// Readiness with a zero time-out, as select reports it: OS_POLL_READ and OS_POLL_WRITE bits of those
// asked for, or -1.
int32_t Os_SocketPoll(int32_t socket, int32_t wanted);

// Bytes transferred (a receive of 0: the peer closed), OS_SOCK_WOULD_BLOCK, or -1.
int32_t Os_SocketRecv(int32_t socket, void* buffer, int32_t length);
int32_t Os_SocketSend(int32_t socket, const void* buffer, int32_t length);

// Shuts both directions down; the socket stays open.
void Os_SocketShutdown(int32_t socket);
// Stops its notification and closes the socket.
void Os_SocketClose(int32_t socket);

// Looks a host name up (NUL-terminated) and stores its first IPv4 address in network byte order:
// 0, OS_RESOLVE_FAILED, or OS_RESOLVE_NET_DOWN when the network cannot be reached. May block.
int32_t Os_ResolveIpv4(const char* name, uint8_t address[4]);
