// The engine's host-name resolver: one worker thread serving a single request slot, polled by the
// engine so that it never blocks on a lookup.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/port/port_socket.h"

struct OsCriticalSection;
struct OsEvent;
struct OsThread;

constexpr uint32_t PORT_DNS_HANDLE = 0x12345678u;
constexpr int32_t PORT_DNS_NAME_SIZE = 256;  // at most 255 bytes of name and a NUL
constexpr int32_t PORT_DNS_LIFETIME = 10;    // seconds a resolved address may be kept
constexpr uint16_t PORT_DNS_FIRST_REQUEST = 0x4567;  // the request number before the first request

// States of the request slot.
constexpr int32_t DNS_STATE_IDLE = 0;
constexpr int32_t DNS_STATE_POSTED = 1;
constexpr int32_t DNS_STATE_RESOLVING = 2;
constexpr int32_t DNS_STATE_DONE = 3;
constexpr int32_t DNS_STATE_CANCELLED = 4;

// Results of a lookup.
constexpr int32_t DNS_RESULT_OK = 0;
constexpr int32_t DNS_RESULT_FAILED = -1;
constexpr int32_t DNS_RESULT_NET_DOWN = -4;

// The single request slot. The lock guards every state change, the name and the worker's start and
// end; the worker writes the result and address outside it while the state is resolving, and the
// engine reads them only once it has seen the state done.
struct DnsRequest {
  OsCriticalSection* lock;
  uint8_t address[4];  // network byte order
  int32_t result;
  char hostName[PORT_DNS_NAME_SIZE];
  std::atomic<OsThread*> worker;  // nullptr: no worker
  std::atomic<int32_t> state;
  OsEvent* wake;  // signalled per accepted request; a signal is kept until the worker takes it
};

// Starts the worker when none exists and writes the resolver handle: 0, or -6 when the worker cannot
// be created.
int32_t Port_DnsStart(uint32_t* handle);

// Posts a lookup of length bytes of name: the request number (0 to 65535); -2 while the slot is not
// idle; -1 when length is 256 or more (or negative) or no resolver runs.
int32_t Port_DnsSubmit(uint32_t handle, const char* name, int32_t length);

// The result (0, -1 or -4) once the request is done; -2 before.
int32_t Port_DnsGetResult();

// Always 1. For a done and successful request: the first of count entries gets the address (when
// count is at least 1) and lifetime gets 10 seconds; otherwise nothing is written.
int32_t Port_DnsGetAddress(uint32_t handle, int32_t requestNumber, NetAddress* entries, int32_t count,
                           int32_t* lifetime);

// Releases the slot: done becomes idle; posted or resolving becomes cancelled, and the worker
// returns the slot to idle when it finishes (a cancelled posted request is never looked up).
void Port_DnsCancel();

// Stops the worker, waits until it has ended, and deletes the lock. The slot is idle afterwards.
void Port_DnsShutdown(uint32_t handle);

// The worker's thread procedure; returns 0.
int32_t Port_DnsThread(void* argument);
