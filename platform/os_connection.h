// The device's network connections, as the host has them: the connection-state keys that the
// system keeps in the registry, a connection manager that reaches the network the host is on (it
// never dials: the host's network is there or not), its proxy configuration, and the DNS servers
// of the IP helper.
#pragma once

#include <cstdint>

// Writes the state keys (machine root): "System\State\Connections" and its "Network" subkey with
// "Count" (1 when an interface other than loopback is up, else 0) and "Adapters" (that interface),
// and "Comm\<adapter>\Parms\Tcpip" with "DNS" (the first name server of resolvConf, "0.0.0.0"
// without one) and "DhcpDNS" ("0.0.0.0"). 1 when the keys were written.
int32_t Os_UpdateConnectionState(const char* resolvConf);

// Connection statuses.
constexpr uint32_t OS_CONN_CONNECTED = 0x10;
constexpr uint32_t OS_CONN_WAITING = 0x20;        // no path to the destination now
constexpr uint32_t OS_CONN_DISABLED = 0x23;       // a check-only request for which a path exists
constexpr uint32_t OS_CONN_PROXY_HTTP = 0x1;
constexpr uint32_t OS_CONN_PROXY_WAP = 0x2;

struct OsConnRequest {
  const char16_t* address;  // the destination's test address
  int32_t checkOnly;        // 1: never dials, only tells whether a path exists
  int32_t maxCost;          // -1 any
  int32_t maxLatencyMs;
  uint32_t proxyFlags;
};

// Asks for a connection and waits at most waitMs for the answer: 1 with the handle and status, 0
// when no answer came. A handle is released with Os_ConnRelease.
int32_t Os_ConnRequest(const OsConnRequest* request, uint32_t waitMs, intptr_t* handle, uint32_t* status);
void Os_ConnRelease(intptr_t handle);

// The proxy configuration of a connection (1,288 bytes as the device returns it). Type 1 is an HTTP
// proxy; the server text is "host[:port]"; the user name and password come from the configuration.
struct OsProxyConfig {
  int32_t type;
  char16_t server[256];
  char16_t reserved[322];
  char16_t userName[32];
  char16_t password[32];
};
static_assert(sizeof(OsProxyConfig) == 1288, "the proxy configuration keeps the device's size");

// Fills the configuration of the connection: the machine value "Comm\Proxy" "Server" when set, else
// the http_proxy environment variable ("http://[user[:password]@]host[:port][/]"). 1 when a proxy
// is configured.
int32_t Os_ConnGetProxyConfig(intptr_t handle, OsProxyConfig* out);

// The name servers of resolvConf: the first and (when there is one) the second address text; 1 when
// at least one was found.
int32_t Os_GetDnsServers(const char* resolvConf, char* first, char* second, int32_t size);
