/*
 * Finds out which kind of network connection is up, asks the connection manager for one, and reads
 * the proxy and name servers that go with it. Connection kinds are judged by "Count" values in the
 * registry, one for the total and one below it for each kind. Conn_ProxyAvailable only probes and
 * gives its handle back, whereas Conn_Dial keeps the handle in the caller's record until
 * Conn_Release. Both store the proxy settings in that record, and Conn_GetProxy answers only after
 * such a read.
 */
#include "shell/connection.h"

#include <cstring>
#include <string>

#include "platform/os_registry.h"
#include "shell/os_services.h"
#include "shell/reg_access.h"

namespace {

// Holds the total count itself and is also the parent of each kind's key, as in
// System\State\Connections\Modem.
constexpr char kStateKey[] = "System\\State\\Connections";
constexpr char kInstallKey[] = "\\Software\\Telquist\\KvWP10";
// Bounds each probe of Conn_ProxyAvailable; with its two attempts the waiting adds up to 3000 ms
// at most.
constexpr uint32_t kCheckWaitMs = 1500;
constexpr int32_t kMaxLatencyMs = 4000;
// Only the pointer is kept, so the caller's path string must outlive its use in
// Conn_GetDnsDesktop.
const char* g_resolver = nullptr;

const char* KindName(int32_t kind) {
  switch (kind) {
    case CONN_DESKTOP: return "Desktop";
    case CONN_NETWORK: return "Network";
    case CONN_MODEM: return "Modem";
    case CONN_BLUETOOTH: return "Bluetooth";
    case CONN_VPN: return "Vpn";
    case CONN_PROXY: return "Proxy";
    case CONN_CELLULAR: return "Cellular";
    default: return nullptr;
  }
}

// The kind must be one that KindName knows, since a null name cannot be appended to a string.
// Conn_Watch and Conn_Unwatch check this first; the other callers pass fixed kinds.
std::string KindKey(int32_t kind) { return std::string(kStateKey) + "\\" + KindName(kind); }

// A missing key or an unreadable value counts as no connection.
uint32_t Count(const std::string& path) {
  OsRegKey key = Reg_Open(OS_REG_ROOT_MACHINE, path.c_str());
  uint32_t count = 0;
  if (key != 0) {
    if (Reg_Read(key, "Count", &count, sizeof count, 1) != OS_REG_OK) count = 0;
    Reg_Close(key);
  }
  return count;
}

// The test addresses that choose the connection manager's destination networks: deployment
// settings beside the installation folder.
std::u16string TestAddress(const char* name, const char16_t* fallback) {
  OsRegKey key = Reg_Open(OS_REG_ROOT_MACHINE, kInstallKey);
  char16_t text[261] = {};
  // Two bytes less than the buffer are offered, so the last of the 261 zeroed units stays 0 and
  // ends the text. An empty value is treated like a missing one and gives the fallback.
  bool read = key != 0 && Reg_Read(key, name, text, sizeof text - 2, 0) == OS_REG_OK && text[0] != 0;
  Reg_Close(key);
  return read ? std::u16string(text) : std::u16string(fallback);
}

void Fill(char16_t* out, int32_t size, const char16_t* text) {
  if (out == nullptr || size < 1) return;
  int32_t n = 0;
  while (text[n] != 0 && n < size - 1) {
    out[n] = text[n];
    n++;
  }
  out[n] = 0;
}

bool SameText(const char16_t* a, const char16_t* b) { return std::u16string(a) == std::u16string(b); }

// Goes from the kind's key to its adapter name, and from there to the adapter's TCP/IP settings.
// Returns 0 only when the kind has no key; otherwise 1, even if the outputs still hold 0.0.0.0.
int32_t DnsOfKind(int32_t kind, char16_t* first, char16_t* second, int32_t size) {
  Fill(first, size, u"0.0.0.0");
  Fill(second, size, u"0.0.0.0");
  OsRegKey state = Reg_Open(OS_REG_ROOT_MACHINE, KindKey(kind).c_str());
  if (state == 0) return 0;
  char16_t adapter[261] = {};
  const bool named = Reg_Read(state, "Adapters", adapter, 520, 0) == OS_REG_OK;
  Reg_Close(state);
  // A null first must leave here, because the comparisons below build a string from it.
  if (!named || first == nullptr) return 1;
  std::string path = "Comm\\";
  // The key path is made of bytes, so a unit outside ASCII becomes a question mark.
  for (const char16_t* p = adapter; *p != 0; ++p) path += static_cast<char>(*p < 128 ? *p : '?');
  OsRegKey tcpip = Reg_Open(OS_REG_ROOT_MACHINE, (path + "\\Parms\\Tcpip").c_str());
  if (tcpip == 0) return 1;
  char16_t dns[129] = {};
  if (Reg_Read(tcpip, "DNS", dns, 256, 0) == OS_REG_OK) Fill(first, size, dns);
  if (SameText(first, u"0.0.0.0") && Reg_Read(tcpip, "DhcpDNS", dns, 256, 0) == OS_REG_OK) Fill(first, size, dns);
  if (SameText(first, u"0.0.0.0")) Fill(first, size, u"127.0.0.1");
  Reg_Close(tcpip);
  return 1;
}

}  // namespace

void Conn_SetResolverFile(const char* path) { g_resolver = path; }

int32_t Conn_GetKind() {
  if (Count(kStateKey) == 0) return CONN_NONE;
  // The order decides when several kinds are up: with both Network and Cellular counted, the
  // answer is CONN_NETWORK.
  for (int32_t kind : {CONN_DESKTOP, CONN_NETWORK, CONN_VPN, CONN_MODEM, CONN_CELLULAR, CONN_BLUETOOTH})
    if (Count(KindKey(kind)) != 0) return kind;
  return CONN_NONE;
}

int32_t Conn_ProxyAvailable(ConnRecord* conn) {
  if (conn == nullptr) return 0;
  const std::u16string address = TestAddress("ConnTestAddress", u"http://connection-test/");
  // Two attempts that differ only in the cost passed; the first usable one ends the loop.
  for (int32_t cost : {-1, 0}) {
    OsConnRequest request = {address.c_str(), 1, cost, kMaxLatencyMs, OS_CONN_PROXY_HTTP | OS_CONN_PROXY_WAP};
    intptr_t handle = 0;
    uint32_t status = 0;
    if (Os_ConnRequest(&request, kCheckWaitMs, &handle, &status) == 0) continue;
    const bool usable = status == OS_CONN_CONNECTED || status == OS_CONN_DISABLED;
    // The proxy settings are read through the handle, so this has to come before the release. The
    // record's own connection field is not touched.
    if (usable) Conn_ReadProxyConfig(conn, handle);
    Os_ConnRelease(handle);
    if (usable) return 1;
  }
  return 0;
}

// Tries the general test address and then the intranet one, waiting without a time limit for each.
// The record has room for one handle, so call Conn_Release before dialling again.
int32_t Conn_Dial(ConnRecord* conn) {
  if (conn == nullptr) return 0;
  const std::u16string addresses[2] = {TestAddress("ConnTestAddress", u"http://connection-test/"),
                                       TestAddress("ConnIntranetAddress", u"http://intranet/")};
  for (const std::u16string& address : addresses) {
    OsConnRequest request = {address.c_str(), 0, -1, 0, OS_CONN_PROXY_HTTP | OS_CONN_PROXY_WAP};
    intptr_t handle = 0;
    uint32_t status = 0;
    if (Os_ConnRequest(&request, 0xFFFFFFFFu, &handle, &status) == 1 && status == OS_CONN_CONNECTED) {
      conn->connection = handle;
      Conn_ReadProxyConfig(conn, handle);
      return 1;
    }
    // A request that did not connect can still have handed out a handle, which must be given back
    // before the next address is tried.
    if (handle != 0) Os_ConnRelease(handle);
    if (status == 0x22) return 0;  // the user cancelled
  }
  return 0;
}

// Zeroing the field makes a second call harmless; the result is 1 even when there was nothing to
// release.
int32_t Conn_Release(ConnRecord* conn) {
  if (conn != nullptr && conn->connection != 0) {
    Os_ConnRelease(conn->connection);
    conn->connection = 0;
  }
  return 1;
}

void Conn_ReadProxyConfig(ConnRecord* conn, intptr_t handle) {
  if (conn == nullptr) return;
  // Cleared first, so that nothing from an earlier connection remains in the new settings.
  std::memset(&conn->proxy, 0, sizeof conn->proxy);
  conn->proxy.type = 1;
  Os_ConnGetProxyConfig(handle, &conn->proxy);
  // The player never keeps the proxy's credentials.
  if (conn->proxy.type == 1 || conn->proxy.type == 2) {
    std::memset(conn->proxy.userName, 0, sizeof conn->proxy.userName);
    std::memset(conn->proxy.password, 0, sizeof conn->proxy.password);
  }
  conn->proxyRead = 1;
}

int32_t Conn_GetProxy(ConnRecord* conn, char16_t* host, int32_t hostSize, int32_t* port) {
  if (conn == nullptr || conn->proxyRead == 0 || port == nullptr) return 0;
  return Conn_SplitProxyServer(conn->proxy.server, host, hostSize, port);
}

int32_t Conn_GetDnsNetwork(char16_t* first, char16_t* second, int32_t size) {
  return DnsOfKind(CONN_NETWORK, first, second, size);
}
int32_t Conn_GetDnsModem(char16_t* first, char16_t* second, int32_t size) {
  return DnsOfKind(CONN_MODEM, first, second, size);
}
int32_t Conn_GetDnsCellular(char16_t* first, char16_t* second, int32_t size) {
  return DnsOfKind(CONN_CELLULAR, first, second, size);
}

int32_t Conn_GetDnsDesktop(char16_t* first, char16_t* second, int32_t size) {
  char a[64] = {}, b[64] = {};
  if (Os_GetDnsServers(g_resolver, a, b, sizeof a) == 0) return 0;
  char16_t wide[64];
  // Going through unsigned char keeps bytes above 127 from being sign-extended into wrong units.
  // All 64 are copied, including the zeros that end the text.
  for (int i = 0; i < 64; i++) wide[i] = static_cast<unsigned char>(a[i]);
  Fill(first, size, wide);
  // With only one server known, second is left as the caller had it.
  if (b[0] != 0) {
    for (int i = 0; i < 64; i++) wide[i] = static_cast<unsigned char>(b[i]);
    Fill(second, size, wide);
  }
  return 1;
}

int32_t Conn_Watch(int32_t kind, OsWindow window, uint32_t message) {
  if (KindName(kind) == nullptr) return 0;
  // The key is created if missing, so a kind that has never been connected can be watched too.
  OsRegKey key = Reg_Create(OS_REG_ROOT_MACHINE, KindKey(kind).c_str(), nullptr);
  if (key == 0) return 0;
  const int32_t r = Os_RegWatchValue(key, "Count", window, message);
  Reg_Close(key);
  return r == OS_REG_OK ? 1 : 0;
}

// The watch is found by key and value name through a newly opened key, so nothing from Conn_Watch
// has to be kept. A missing key gives 0.
int32_t Conn_Unwatch(int32_t kind) {
  if (KindName(kind) == nullptr) return 0;
  OsRegKey key = Reg_Open(OS_REG_ROOT_MACHINE, KindKey(kind).c_str());
  if (key == 0) return 0;
  const int32_t r = Os_RegUnwatchValue(key, "Count");
  Reg_Close(key);
  return r == OS_REG_OK ? 1 : 0;
}
