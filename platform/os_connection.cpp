/*
 * Answers connection questions from the host's own network. The name of the first usable interface
 * drives both the registry state and the connection status, and an empty name means there is no
 * network. The state writer reads the DNS servers only when an interface was found and stores
 * everything in one registry batch. The proxy lookup tries the registry first and then the
 * environment, whatever the handle passed in.
 */
#include "platform/os_connection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ifaddrs.h>
#include <net/if.h>

#include "platform/os_registry.h"

namespace {

constexpr char kStateKey[] = "System\\State\\Connections";

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool SetText(OsRegKey key, const char* name, const std::string& text) {
  const std::u16string wide = Wide(text);
  // The size is in bytes and counts the terminator: "eth0" is stored as (4 + 1) * 2 = 10 bytes.
  return Os_RegSetValue(key, name, OS_REG_TYPE_TEXT, wide.c_str(), static_cast<uint32_t>((wide.size() + 1) * 2)) ==
         OS_REG_OK;
}

bool SetNumber(OsRegKey key, const char* name, uint32_t value) {
  return Os_RegSetValue(key, name, OS_REG_TYPE_NUMBER, &value, 4) == OS_REG_OK;
}

// The first interface that is up and not loopback, with an address; empty when there is none.
std::string UpInterface() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::string();
  std::string name;
  // The name test in the loop condition stops at the first match, so the order of the system's
  // list decides which interface is reported.
  for (ifaddrs* a = list; a != nullptr && name.empty(); a = a->ifa_next)
    if (a->ifa_addr != nullptr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK)) name = a->ifa_name;
  freeifaddrs(list);
  return name;
}

bool NetworkUp() { return !UpInterface().empty(); }

void CopyWide(const std::string& text, char16_t* out, size_t units) {
  // One unit is kept for the terminator, so a 40-character user name in a 32-unit field keeps 31.
  // A units value of 0 would wrap around; callers must pass at least 1.
  size_t n = text.size() < units - 1 ? text.size() : units - 1;
  for (size_t i = 0; i < n; i++) out[i] = static_cast<unsigned char>(text[i]);
  out[n] = 0;
}

}  // namespace

int32_t Os_UpdateConnectionState(const char* resolvConf) {
  const std::string adapter = UpInterface();
  OsRegKey state = 0, network = 0, tcpip = 0;
  Os_RegBeginBatch();  // the keys and values of the state are written together
  bool ok = Os_RegCreateKey(OS_REG_ROOT_MACHINE, kStateKey, &state) == OS_REG_OK &&
            Os_RegCreateKey(OS_REG_ROOT_MACHINE, (std::string(kStateKey) + "\\Network").c_str(), &network) == OS_REG_OK;
  ok = ok && SetNumber(state, "Count", adapter.empty() ? 0 : 1) && SetNumber(network, "Count", adapter.empty() ? 0 : 1);
  if (ok && !adapter.empty()) {
    // Os_GetDnsServers leaves its buffers alone when it finds nothing, so this text is what gets
    // written then. The second buffer is passed because that function refuses a null one.
    char first[64] = "0.0.0.0", second[64] = "0.0.0.0";
    Os_GetDnsServers(resolvConf, first, second, sizeof first);
    ok = SetText(network, "Adapters", adapter) &&
         Os_RegCreateKey(OS_REG_ROOT_MACHINE, ("Comm\\" + adapter + "\\Parms\\Tcpip").c_str(), &tcpip) == OS_REG_OK &&
         SetText(tcpip, "DNS", first) && SetText(tcpip, "DhcpDNS", "0.0.0.0");
  }
  for (OsRegKey k : {state, network, tcpip})
    if (k != 0) Os_RegCloseKey(k);
  // Os_RegEndBatch stands first so that it runs even after a failure; with the operands swapped, a
  // false ok would skip it and leave the batch open.
  ok = Os_RegEndBatch() == OS_REG_OK && ok;
  return ok ? 1 : 0;
}

int32_t Os_ConnRequest(const OsConnRequest* request, uint32_t /*waitMs*/, intptr_t* handle, uint32_t* status) {
  if (request == nullptr || handle == nullptr || status == nullptr) return 0;
  // The host's own network is the one path; it costs nothing and answers at once.
  static intptr_t next = 1;
  const bool up = NetworkUp();
  *handle = next++;
  *status = !up ? OS_CONN_WAITING : request->checkOnly != 0 ? OS_CONN_DISABLED : OS_CONN_CONNECTED;
  return 1;
}

// Handles are plain running numbers with nothing behind them, so there is nothing to free.
void Os_ConnRelease(intptr_t /*handle*/) {}

int32_t Os_ConnGetProxyConfig(intptr_t /*handle*/, OsProxyConfig* out) {
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  std::string server, user, password;
  OsRegKey key = 0;
  if (Os_RegOpenKey(OS_REG_ROOT_MACHINE, "Comm\\Proxy", &key) == OS_REG_OK) {
    char16_t text[256] = {};
    // Two bytes are held back from the zeroed buffer, so a value that fills the rest still ends in
    // a zero unit.
    uint32_t type = 0, size = sizeof text - 2;
    if (Os_RegQueryValue(key, "Server", &type, text, &size) == OS_REG_OK && type == OS_REG_TYPE_TEXT)
      for (size_t i = 0; i < 255 && text[i] != 0; i++) server += static_cast<char>(text[i] < 128 ? text[i] : '?');
    Os_RegCloseKey(key);
  }
  const char* env = getenv("http_proxy");
  if (server.empty() && env != nullptr && env[0] != 0) {
    std::string url = env;
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos) url = url.substr(scheme + 3);
    url = url.substr(0, url.find('/'));
    const size_t at = url.rfind('@');
    if (at != std::string::npos) {
      const std::string info = url.substr(0, at);
      const size_t colon = info.find(':');
      user = info.substr(0, colon);
      if (colon != std::string::npos) password = info.substr(colon + 1);
      url = url.substr(at + 1);
    }
    server = url;
  }
  if (server.empty()) return 0;
  out->type = 1;
  CopyWide(server, out->server, 256);
  CopyWide(user, out->userName, 32);
  CopyWide(password, out->password, 32);
  return 1;
}

int32_t Os_GetDnsServers(const char* resolvConf, char* first, char* second, int32_t size) {
  if (first == nullptr || second == nullptr || size < 8) return 0;
  FILE* f = std::fopen(resolvConf != nullptr ? resolvConf : "/etc/resolv.conf", "r");
  if (f == nullptr) return 0;
  int found = 0;
  char line[512];
  while (found < 2 && std::fgets(line, sizeof line, f) != nullptr) {
    char address[128];
    if (std::sscanf(line, " nameserver %127s", address) != 1) continue;
    char* out = found == 0 ? first : second;
    std::snprintf(out, static_cast<size_t>(size), "%s", address);
    found++;
  }
  std::fclose(f);
  return found > 0 ? 1 : 0;
}
