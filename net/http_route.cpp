// Routing and name resolution of HTTP transactions, the address cache and the resolver adapter.
#include "net/http_client.h"

#include <cstring>

#include "urlmime/proto_text.h"
#include "urlmime/url.h"
#include "foundation/port/port_dns.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Takes the address into the client when it is the proxy's and was not yet known.
void RememberProxy(HttpTransaction* txn) {
  HttpClient* client = txn->client;
  // The first lookup through the proxy fills the address, and later proxied transactions skip
  // resolution in Http_ResolveHost. Http_SetProxy clears the flag, so a newly set proxy is looked
  // up again.
  if ((txn->flags & HTTP_TXN_VIA_PROXY) && !(client->flags & HTTP_CLIENT_PROXY_KNOWN)) {
    client->proxyAddress = txn->address;
    client->flags |= HTTP_CLIENT_PROXY_KNOWN;
  }
}

// Clearing the field after the release lets callers run this on a field that is already empty, as
// Http_SetTarget does on every new target.
void ReleaseAtom(Atom* atom) {
  if (*atom != nullptr) Atom_Release(*atom);
  *atom = nullptr;
}

// Gives back the host reference taken in Http_DnsCacheInsert. The caller unlinks the entry and
// corrects dnsCount itself.
void FreeEntry(HttpDnsCacheEntry* entry) {
  Atom_Release(entry->host);
  Mem_Free(entry);
}

}  // namespace

// Returns 1 when the settings were taken and 0 otherwise. An empty or null host turns proxying
// off, but both ports must still be at least 1. The new atom and list are made before the old ones
// are released, so a failed call leaves the earlier settings in force.
int32_t Http_SetProxy(HttpClient* client, const char* host, int32_t hostLength, int32_t port, int32_t securePort,
                      const char* noProxy, int32_t noProxyLength) {
  if (port < 1 || securePort < 1) return 0;
  if (host == nullptr || hostLength < 0) hostLength = 0;
  if (noProxy == nullptr || noProxyLength < 0) noProxyLength = 0;
  Atom atom = Atom_Intern(hostLength > 0 ? host : "", hostLength, 0);
  MemHandle list = Str_NewHandle(noProxyLength > 0 ? noProxy : "", noProxyLength, 0);
  if (atom == nullptr || list == nullptr) {
    if (atom != nullptr) Atom_Release(atom);
    if (list != nullptr) Mem_FreeHandle(list);
    return 0;
  }
  ReleaseAtom(&client->proxyHost);
  client->proxyHost = atom;
  if (client->noProxy != nullptr) Mem_FreeHandle(client->noProxy);
  client->noProxy = list;
  client->proxyPort = port;
  client->proxySecurePort = securePort;
  client->flags &= ~(HTTP_CLIENT_USE_PROXY | HTTP_CLIENT_PROXY_KNOWN);
  if (hostLength > 0) client->flags |= HTTP_CLIENT_USE_PROXY;
  return 1;
}

int32_t Http_HostBypassesProxy(const char* list, int32_t listLength, const char* host, int32_t hostLength) {
  if (list == nullptr || host == nullptr || listLength <= 0 || hostLength <= 0) return 0;
  int32_t i = 0;
  while (i < listLength) {
    int32_t start = i;
    while (i < listLength && list[i] != ',') ++i;
    const char* entry = list + start;
    int32_t length = i - start;
    // Steps over the comma before the entry is judged, so that the continue below still moves the
    // scan forward.
    ++i;
    while (length > 0 && IsBlank(entry[0])) {
      ++entry;
      --length;
    }
    while (length > 0 && IsBlank(entry[length - 1])) --length;
    if (length == 0 || entry[0] == '.') continue;
    if (length == hostLength && std::memcmp(entry, host, static_cast<size_t>(length)) == 0) return 1;
    if (length < hostLength && host[hostLength - length - 1] == '.' &&
        std::memcmp(entry, host + hostLength - length, static_cast<size_t>(length)) == 0) {
      return 1;
    }
  }
  return 0;
}

// Splits the URL into scheme, port, host and target, then decides between a direct connection and
// the proxy. Returns 0 on a null URL or when memory runs out; the three atoms of the previous
// target are gone by then.
int32_t Http_SetTarget(HttpTransaction* txn, Atom url) {
  HttpClient* client = txn->client;
  ReleaseAtom(&txn->url);
  ReleaseAtom(&txn->targetHost);
  ReleaseAtom(&txn->connectHost);
  if (url == nullptr) return 0;
  txn->url = Atom_Retain(url);
  // The URL text is copied so that the parts stay valid while atoms are made.
  int32_t urlLength = Atom_Length(url);
  char* text = static_cast<char*>(Mem_Alloc(urlLength + 1));
  if (text == nullptr) return 0;
  std::memcpy(text, Atom_Text(url), static_cast<size_t>(urlLength) + 1);
  UrlParts parts;
  Url_Parse(text, urlLength, &parts);
  // The scheme part includes its colon, hence the six characters. Any other scheme, or none,
  // counts as 0 and gets the plain port.
  txn->scheme = parts.scheme.start != nullptr && Str_EqualNoCase(parts.scheme.start, parts.scheme.length, "https:", 6)
                    ? 1
                    : 0;
  txn->flags &= ~(HTTP_TXN_EXPLICIT_PORT | HTTP_TXN_VIA_PROXY);
  if (parts.port.start != nullptr && parts.port.length > 0) {
    int32_t digits = 0;
    txn->targetPort = Url_GetPort(&parts, 0, &digits);
    txn->flags |= HTTP_TXN_EXPLICIT_PORT;
  } else {
    txn->targetPort = txn->scheme == 1 ? client->httpsPort : client->httpPort;
  }
  // The target is kept as an offset, not a pointer, because the copied text is freed below; the
  // offset holds equally for the text of txn->url. A URL without a path gets length 0, for which
  // Http_BuildRequestHeaders sends "/".
  txn->targetOffset = parts.pathQuery.start != nullptr ? static_cast<int32_t>(parts.pathQuery.start - text) : urlLength;
  txn->targetLength = parts.pathQuery.start != nullptr ? parts.pathQuery.length : 0;
  bool ok = true;
  if (parts.host.start != nullptr && parts.host.length > 0) {
    txn->targetHost = Atom_Intern(parts.host.start, parts.host.length, 0);
    ok = txn->targetHost != nullptr;
  }
  bool direct = true;
  if (ok && (client->flags & HTTP_CLIENT_USE_PROXY) && client->proxyHost != nullptr) {
    direct = false;
    if (txn->targetHost != nullptr && client->noProxy != nullptr) {
      const char* list = static_cast<const char*>(Mem_Lock(client->noProxy));
      direct = Http_HostBypassesProxy(list, static_cast<int32_t>(std::strlen(list)), parts.host.start,
                                      parts.host.length) != 0;
      Mem_Unlock(client->noProxy);
    }
  }
  // Freed only after the bypass test, since parts.host points into this copy.
  Mem_Free(text);
  if (!ok) return 0;
  if (direct) {
    // connectHost takes its own reference even when it is the same atom as targetHost, because the
    // two fields are released separately.
    txn->connectHost = txn->targetHost != nullptr ? Atom_Retain(txn->targetHost) : nullptr;
    txn->connectPort = txn->targetPort;
  } else {
    txn->connectHost = Atom_Retain(client->proxyHost);
    txn->flags |= HTTP_TXN_VIA_PROXY;
    txn->connectPort = txn->scheme == 1 ? client->proxySecurePort : client->proxyPort;
  }
  return 1;
}

// Tries the cheapest source first: the remembered proxy address, a literal IP address, the cache,
// and last the resolver. The first three go straight to the connect state; the resolver leads to
// Http_AwaitResolver.
int32_t Http_ResolveHost(HttpTransaction* txn) {
  HttpClient* client = txn->client;
  if ((txn->flags & HTTP_TXN_VIA_PROXY) && (client->flags & HTTP_CLIENT_PROXY_KNOWN)) {
    txn->address = client->proxyAddress;
    txn->state = HTTP_STATE_CONNECT;
    return -2;
  }
  if (txn->connectHost == nullptr || Atom_Length(txn->connectHost) == 0) return HTTP_ERR_LOOKUP_FAILED;
  IpAddressRecord literal;
  if (Url_ParseIpLiteral(Atom_Text(txn->connectHost), Atom_Length(txn->connectHost), &literal)) {
    txn->address = HttpAddress{};
    txn->address.length = literal.family == 4 ? 4 : 16;
    std::memcpy(txn->address.bytes, literal.bytes, static_cast<size_t>(txn->address.length));
    RememberProxy(txn);
    txn->state = HTTP_STATE_CONNECT;
    return -2;
  }
  if (Http_DnsCacheLookup(client, txn->connectHost, &txn->address) == 0) {
    RememberProxy(txn);
    txn->state = HTTP_STATE_CONNECT;
    return -2;
  }
  // The name is copied out of the atom before the resolver takes it.
  char name[PORT_DNS_NAME_SIZE];
  int32_t length = Atom_Length(txn->connectHost);
  // Guards the copy into the fixed buffer. The copy gets no terminator, so its length travels with
  // it.
  if (length >= PORT_DNS_NAME_SIZE) return HTTP_ERR_HOST_NAME;
  std::memcpy(name, Atom_Text(txn->connectHost), static_cast<size_t>(length));
  int32_t request = Http_ResolverSubmit(client, name, length);
  // The state is left alone here, so a later Http_Send submits the same name again.
  if (request == -2) return -3;
  if (request < 0) return HTTP_ERR_HOST_NAME;
  txn->resolverRequest = request;
  txn->state = HTTP_STATE_AWAIT_RESOLVER;
  return -2;
}

int32_t Http_AwaitResolver(HttpTransaction* txn) {
  HttpClient* client = txn->client;
  int32_t result = Http_ResolverResult(client);
  // Neither code changes the state, so the request stays pending and is asked about again on the
  // next call.
  if (result == -2 || result == -3) return result;
  if (result != 0) {
    Http_ResolverCancel(client);
    txn->resolverRequest = -1;
    return result == DNS_RESULT_NET_DOWN ? HTTP_ERR_NETWORK_DOWN : result == DNS_RESULT_FAILED ? HTTP_ERR_LOOKUP_FAILED : -1;
  }
  HttpAddress address{};
  int32_t lifetime = 0;
  int32_t got = Http_ResolverAddress(client, txn->resolverRequest, &address, &lifetime);
  Http_ResolverCancel(client);
  txn->resolverRequest = -1;
  if (!got || address.length != 4) return HTTP_ERR_HOST_NOT_FOUND;
  txn->address = address;
  txn->state = HTTP_STATE_CONNECT;
  RememberProxy(txn);
  // Only running out of memory is passed on. A lifetime of 0 yields -8, which is ignored: the
  // address serves this transaction and is not cached.
  if (Http_DnsCacheInsert(client, txn->connectHost, &address, static_cast<uint32_t>(lifetime)) == -6) return -6;
  return -2;
}

// Returns 0 on a hit, -5 when the host is absent and -8 when its entry had expired and was
// dropped. Without a clock reading, expiry is not tested.
int32_t Http_DnsCacheLookup(HttpClient* client, Atom host, HttpAddress* out) {
  TimeStamp now;
  bool haveTime = client->clock(&now) != 0;
  for (HttpDnsCacheEntry** link = &client->dnsCache; *link != nullptr; link = &(*link)->next) {
    HttpDnsCacheEntry* entry = *link;
    // Compares atoms, not text, so a match depends on equal names being interned to the same atom.
    if (entry->host != host) continue;
    if (haveTime && !(entry->flags & HTTP_DNS_NEVER_EXPIRES) && Time_Compare(&now, &entry->expiry, 3)) {
      *link = entry->next;
      --client->dnsCount;
      FreeEntry(entry);
      return -8;
    }
    *out = entry->address;
    *link = entry->next;
    // The entry is already unlinked and now goes to the head. This keeps the list in order of last
    // use, which the eviction in Http_DnsCacheInsert relies on.
    entry->next = client->dnsCache;
    client->dnsCache = entry;
    return 0;
  }
  return -5;
}

int32_t Http_DnsCacheInsert(HttpClient* client, Atom host, const HttpAddress* address, uint32_t lifetime) {
  if (lifetime == 0) return -8;
  if (host == nullptr) return -8;
  HttpDnsCacheEntry* entry = static_cast<HttpDnsCacheEntry*>(Mem_AllocZeroed(sizeof(HttpDnsCacheEntry)));
  if (entry == nullptr) return -6;
  entry->host = Atom_Retain(host);
  entry->address = *address;
  TimeStamp now;
  // Without a clock reading no expiry can be computed, so such an entry is kept until it is
  // evicted or the cache is cleared.
  if (lifetime == 0xFFFFFFFFu || !client->clock(&now)) {
    entry->flags = HTTP_DNS_NEVER_EXPIRES;
  } else {
    // Lifetimes past what the stamp arithmetic takes are kept for good.
    if (lifetime > 0x7FFFFFFFu) {
      entry->flags = HTTP_DNS_NEVER_EXPIRES;
    } else {
      entry->expiry = now;
      Time_AddSeconds(&entry->expiry, static_cast<int32_t>(lifetime));
    }
  }
  entry->next = client->dnsCache;
  client->dnsCache = entry;
  ++client->dnsCount;
  // The tail is the entry unused for longest, as inserts and hits both go to the head.
  while (client->dnsCount > HTTP_DNS_CACHE_CAPACITY) {
    HttpDnsCacheEntry** link = &client->dnsCache;
    while ((*link)->next != nullptr) link = &(*link)->next;
    FreeEntry(*link);
    *link = nullptr;
    --client->dnsCount;
  }
  return 0;
}

void Http_DnsCacheClear(HttpClient* client) {
  while (client->dnsCache != nullptr) {
    HttpDnsCacheEntry* entry = client->dnsCache;
    client->dnsCache = entry->next;
    FreeEntry(entry);
  }
  client->dnsCount = 0;
}

// A handle of 0 stands for no resolver, which lets Http_StopResolver run after a failed start.
int32_t Http_StartResolver(HttpClient* client) {
  uint32_t handle = 0;
  int32_t result = Port_DnsStart(&handle);
  client->resolver = result == 0 ? handle : 0;
  return result;
}

void Http_StopResolver(HttpClient* client) {
  if (client->resolver != 0) Port_DnsShutdown(client->resolver);
  client->resolver = 0;
}

int32_t Http_ResolverSubmit(HttpClient* client, const char* host, int32_t length) {
  if (length >= PORT_DNS_NAME_SIZE) return -1;
  return Port_DnsSubmit(client->resolver, host, length);
}

int32_t Http_ResolverResult(HttpClient*) { return Port_DnsGetResult(); }

// Both outputs are zeroed first, so a request that yields no address returns 0 with length 0
// rather than old contents.
int32_t Http_ResolverAddress(HttpClient* client, int32_t request, HttpAddress* address, int32_t* lifetime) {
  *address = HttpAddress{};
  *lifetime = 0;
  Port_DnsGetAddress(client->resolver, request, address, 1, lifetime);
  return address->length == 4 ? 1 : 0;
}

void Http_ResolverCancel(HttpClient*) { Port_DnsCancel(); }
