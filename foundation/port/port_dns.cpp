/*
 * Resolves one host name at a time on a worker thread, through a slot whose state decides who may
 * touch it. Submitting turns idle into posted, the worker takes it through resolving to done, and
 * polling reads the outcome only then. Cancelling is also how a finished request is released, so a
 * caller must cancel before it can submit again. Start comes before submit, and shutdown joins the
 * worker before deleting the lock and event.
 */
#include "foundation/port/port_dns.h"

#include <cstring>

#include "platform/os_socket.h"
#include "platform/os_thread.h"

namespace {

DnsRequest g_dns;
uint16_t g_requestNumber = PORT_DNS_FIRST_REQUEST;

}  // namespace

int32_t Port_DnsThread(void*) {
  DnsRequest& d = g_dns;
  char name[PORT_DNS_NAME_SIZE];
  while (d.worker.load(std::memory_order_acquire) != nullptr) {
    bool taken = false;
    Os_CriticalSectionEnter(d.lock);
    if (d.state.load(std::memory_order_relaxed) == DNS_STATE_POSTED) {
      d.state.store(DNS_STATE_RESOLVING, std::memory_order_relaxed);
      // Copied under the lock, so the slow lookup can run without it and a cancel never waits for
      // the resolver.
      memcpy(name, d.hostName, sizeof name);
      taken = true;
    }
    Os_CriticalSectionLeave(d.lock);
    if (d.worker.load(std::memory_order_acquire) == nullptr) break;
    if (taken) {
      uint8_t address[4];
      int32_t rc = Os_ResolveIpv4(name, address);
      // Plain fields, published by the release store of done below, which pairs with the acquire
      // loads of the polling functions.
      d.result = rc == 0 ? DNS_RESULT_OK : rc == OS_RESOLVE_NET_DOWN ? DNS_RESULT_NET_DOWN : DNS_RESULT_FAILED;
      if (rc == 0) memcpy(d.address, address, sizeof address);
    }
    Os_CriticalSectionEnter(d.lock);
    // Read again because a cancel may have arrived during the lookup, whose outcome is then
    // dropped. A request posted since the first locked section stays posted: its signal is kept,
    // so the wait returns at once and the next pass takes it.
    int32_t state = d.state.load(std::memory_order_relaxed);
    if (state == DNS_STATE_RESOLVING) d.state.store(DNS_STATE_DONE, std::memory_order_release);
    if (state == DNS_STATE_CANCELLED) d.state.store(DNS_STATE_IDLE, std::memory_order_release);
    Os_CriticalSectionLeave(d.lock);
    if (d.worker.load(std::memory_order_acquire) == nullptr) break;
    Os_EventWait(d.wake, OS_WAIT_INFINITE);
  }
  return 0;
}

int32_t Port_DnsStart(uint32_t* handle) {
  DnsRequest& d = g_dns;
  if (handle != nullptr) *handle = PORT_DNS_HANDLE;
  if (d.worker.load(std::memory_order_acquire) != nullptr) return 0;
  if (d.lock == nullptr) d.lock = Os_CriticalSectionCreate();
  if (d.wake == nullptr) d.wake = Os_EventCreate(0, 0);
  if (d.lock == nullptr || d.wake == nullptr) return -6;
  Os_CriticalSectionEnter(d.lock);
  OsThread* worker = Os_ThreadCreate(Port_DnsThread, reinterpret_cast<void*>(uintptr_t{PORT_DNS_HANDLE}), 1);
  d.worker.store(worker, std::memory_order_release);
  Os_CriticalSectionLeave(d.lock);
  return worker != nullptr ? 0 : -6;
}

int32_t Port_DnsSubmit(uint32_t, const char* name, int32_t length) {
  DnsRequest& d = g_dns;
  if (length < 0 || length >= PORT_DNS_NAME_SIZE || (name == nullptr && length > 0)) return -1;
  OsThread* worker = d.worker.load(std::memory_order_acquire);
  if (worker == nullptr) return -1;  // without a worker a posted request would never be looked up
  Os_CriticalSectionEnter(d.lock);
  if (d.state.load(std::memory_order_relaxed) != DNS_STATE_IDLE) {
    Os_CriticalSectionLeave(d.lock);
    return -2;
  }
  if (length > 0) memcpy(d.hostName, name, static_cast<size_t>(length));
  d.hostName[length] = 0;
  d.state.store(DNS_STATE_POSTED, std::memory_order_relaxed);
  Os_EventSet(d.wake);
  Os_ThreadResume(worker);
  // The first request gets 0x4568, and 65535 is followed by 0.
  g_requestNumber = static_cast<uint16_t>(g_requestNumber + 1);
  int32_t number = g_requestNumber;
  Os_CriticalSectionLeave(d.lock);
  return number;
}

int32_t Port_DnsGetResult() {
  return g_dns.state.load(std::memory_order_acquire) == DNS_STATE_DONE ? g_dns.result : -2;
}

int32_t Port_DnsGetAddress(uint32_t, int32_t, NetAddress* entries, int32_t count, int32_t* lifetime) {
  DnsRequest& d = g_dns;
  if (d.state.load(std::memory_order_acquire) != DNS_STATE_DONE || d.result != DNS_RESULT_OK) return 1;
  if (count >= 1 && entries != nullptr) {
    memset(&entries[0], 0, sizeof entries[0]);
    entries[0].length = 4;
    memcpy(entries[0].bytes, d.address, 4);
  }
  if (lifetime != nullptr) *lifetime = PORT_DNS_LIFETIME;
  return 1;
}

void Port_DnsCancel() {
  DnsRequest& d = g_dns;
  if (d.lock == nullptr) return;
  Os_CriticalSectionEnter(d.lock);
  int32_t state = d.state.load(std::memory_order_relaxed);
  if (state == DNS_STATE_DONE) d.state.store(DNS_STATE_IDLE, std::memory_order_release);
  if (state == DNS_STATE_POSTED || state == DNS_STATE_RESOLVING) {
    d.state.store(DNS_STATE_CANCELLED, std::memory_order_release);
  }
  Os_CriticalSectionLeave(d.lock);
}

void Port_DnsShutdown(uint32_t) {
  DnsRequest& d = g_dns;
  if (d.worker.load(std::memory_order_acquire) == nullptr) return;
  Os_CriticalSectionEnter(d.lock);
  // Cleared before the signal, so a worker woken from its wait finds nullptr and leaves its loop.
  OsThread* worker = d.worker.exchange(nullptr, std::memory_order_acq_rel);
  Os_EventSet(d.wake);
  Os_CriticalSectionLeave(d.lock);
  // The worker may still be inside a slow lookup: the lock goes only after it has ended.
  Os_ThreadJoin(worker);
  Os_CriticalSectionDelete(d.lock);
  Os_EventDelete(d.wake);
  // Null pointers let a later Port_DnsStart create new ones and make Port_DnsCancel return early.
  d.lock = nullptr;
  d.wake = nullptr;
  d.state.store(DNS_STATE_IDLE, std::memory_order_relaxed);
}
