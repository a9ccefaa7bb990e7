// tlsget: fetches one https:// address with the secure-connection client over the port's sockets and
// prints the protocol version, suite, certificate warning bits, whether the session was resumed, and
// the body. A failure prints the result's name and meaning and the certificate problems by name on
// standard error. The exit status is the client's result code without its sign (0 on success).
//
//   tlsget [--roots DIR] [--versions ssl2,ssl3,tls1] [--cert C --key K [--sign-callback]]
//          [--answer accept|refuse] [--repeat N [--keep-going]] URL
// --keep-going makes the repeated fetches go on after a failed one; the status is the first failure.
// --cert and --key put the user's certificate (PEM or DER) and its PKCS #1 key (PEM or DER) into the
// store; with --sign-callback the key is not marked as the system's own, so the CertificateVerify is
// signed through the owner's signing callback (here: by this program).
#include <poll.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/heap/mem.h"
#include "foundation/port/port_socket.h"
#include "foundation/port/port_ticks.h"
#include "platform/os_memory.h"
#include "security/cert_list.h"
#include "security/cert_roots.h"
#include "security/ssl_connection.h"
#include "security/ssl_handshake.h"
#include "security/ssl_record.h"
#include "security/x509_store.h"

namespace {

constexpr int32_t kHeapSize = 64 << 20;

int Usage() {
  fprintf(stderr,
          "usage: tlsget [--roots DIR] [--versions ssl2,ssl3,tls1] [--cert C --key K [--sign-callback]] "
          "[--answer accept|refuse] [--repeat N [--keep-going]] "
          "https://HOST:PORT/PATH\n");
  return 2;
}

struct Target {
  std::string host;
  int32_t port = 443;
  std::string path = "/";
};

bool ParseUrl(const char* url, Target* t) {
  const char* prefix = "https://";
  if (strncmp(url, prefix, strlen(prefix)) != 0) return false;
  std::string rest = url + strlen(prefix);
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    t->path = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    char* end;
    long port = strtol(rest.c_str() + colon + 1, &end, 10);
    if (*end != 0 || port < 1 || port > 65535) return false;
    t->port = static_cast<int32_t>(port);
    rest = rest.substr(0, colon);
  }
  t->host = rest;
  return !t->host.empty();
}

bool Resolve(const std::string& host, NetAddress* address) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = NetAddress{};
  address->length = 4;
  memcpy(address->bytes, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  freeaddrinfo(found);
  return true;
}

// Sleeps until the socket is ready or the client's next time-out is due (at most 200 ms).
void Wait(SslContext* context, int32_t socket, bool writing) {
  int32_t ms = Ssl_GetNextTimeout(context);
  if (ms > 200) ms = 200;
  pollfd p = {socket, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
  poll(&p, 1, ms);
}

const char* g_answer = nullptr;
uint32_t g_problems = 0;  // of the last connection

int32_t OnWarning(SslConnection* connection, uint32_t problems, MemHandle, void*) {
  printf("warning 0x%x\n", problems);
  // The answer is given inside the callback.
  Ssl_AnswerCertWarning(connection, problems, strcmp(g_answer, "accept") == 0 ? 1 : 0);
  return 1;
}

// The first PEM block with the label, or the whole file when it is DER.
std::string ReadDer(const char* path, const char* label) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return "";
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  const std::string begin = std::string("-----BEGIN ") + label + "-----";
  size_t at = bytes.find(begin);
  if (at == std::string::npos) return bytes;
  at += begin.size();
  size_t end = bytes.find("-----END", at);
  if (end == std::string::npos) return "";
  std::string der;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = at; i < end; i++) {
    const char ch = bytes[i];
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = ch != 0 ? strchr(alphabet, ch) : nullptr;
    if (p == nullptr) continue;
    bits = (bits << 6) | static_cast<uint32_t>(p - alphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      der.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return der;
}

// The owner's signing: the key bytes are a PKCS #1 RSAPrivateKey.
int32_t OnSign(SslConnection* connection, const uint8_t* keyBytes, int32_t keyLength, const uint8_t* digest,
               int32_t digestLength, void*) {
  RsaKey key;
  Rsa_InitKey(&key, 0);
  uint8_t signature[512];
  int32_t length = 0;
  const bool ok = Rsa_ParsePrivateKey(&key, keyBytes, keyLength) && key.modulus.length <= 512 &&
                  Rsa_SignPkcs1(&key, digest, digestLength, signature, &length) == 0;
  Rsa_FreeKeyBuffer(&key);
  printf("signed %d\n", ok ? 1 : 0);
  Ssl_DeliverSignature(connection, signature, length, ok ? 0 : -107);
  return 1;
}

int32_t Fetch(SslContext* context, const Target& t, const NetAddress& address, uint32_t versions) {
  g_problems = 0;
  int32_t socket = Port_SockOpen();
  if (socket < 0) return -101;
  // The connect runs on the port's own thread. Its readiness is asked only once the thread has come
  // back from its connect call (a socket polled before its connect was issued reads as writable, and
  // the port would then take the connect in progress for a failure): the thread's state word is
  // waited on until it leaves the connect call; then the socket is polled until a peer is there.
  int32_t r = Port_SockConnect(socket, &address, t.port);
  if (r == -2 || r == -3) {
    const SocketSlot* slot = nullptr;
    for (int32_t i = 0; i < PORT_SOCKET_SLOTS && slot == nullptr; i++) {
      const SocketSlot* s = Port_GetSocketSlot(i);
      if (s->socket == socket) slot = s;
    }
    if (slot != nullptr) {
      for (int32_t state; (state = slot->state.load(std::memory_order_acquire)) < SOCKET_STATE_CONNECTED;)
        slot->state.wait(state, std::memory_order_acquire);
    }
    r = Port_SockConnect(socket, &address, t.port);
  }
  for (int i = 0; i < 500 && r != 0; i++) {
    pollfd p = {socket, POLLOUT, 0};
    poll(&p, 1, 10);
    const int32_t w = Port_SockPollWritable(socket);
    if (w == 1) r = 0;
    if (w < 0) break;
  }
  if (r != 0) {
    Port_SockClose(socket);
    fprintf(stderr, "tlsget: cannot connect\n");
    return -101;
  }
  SslConnection* c = Ssl_CreateConnection(context, versions, t.host.c_str(), t.port);
  if (c == nullptr) {
    Port_SockClose(socket);
    return -6;
  }
  Ssl_SetTransport(c, socket);
  const bool resuming = (c->options & SSL_OPT_RESUME) != 0;
  while ((r = Ssl_StepHandshake(c)) == -2 || r == -3) Wait(context, socket, c->outEnd > c->outSent);
  if (r == 0) {
    printf("version %d.%d\n", c->versionMajor, c->versionMinor);
    const uint32_t wire = Ssl_SuiteRow(c->readState.suite)->wire;
    if (c->versionMajor == 2)  // an SSL 2.0 kind is three bytes
      printf("suite 0x%02x%02x%02x\n", wire & 0xFF, (wire >> 8) & 0xFF, (wire >> 16) & 0xFF);
    else
      printf("suite 0x%02x%02x\n", (wire >> 8) & 0xFF, (wire >> 16) & 0xFF);
    printf("warnings 0x%x\n", c->verifyFlags);
    printf("resumed %d\n", resuming && (c->options & SSL_OPT_RESUME) ? 1 : 0);
    printf("client-certificate %d\n", c->clientChain != nullptr && Cert_GetListCount(c->clientChain) > 0 ? 1 : 0);
    const std::string request = "GET " + t.path + " HTTP/1.0\r\nHost: " + t.host + "\r\n\r\n";
    while ((r = Ssl_WriteAppData(c, reinterpret_cast<const uint8_t*>(request.data()),
                                 static_cast<int32_t>(request.size()))) == -2 ||
           r == -3)
      Wait(context, socket, true);
    if (r >= 0) {
      // The body is written as it arrives, after the header block (which is not printed); only the
      // last three bytes of a header block still unfinished are kept, in case its end is split.
      printf("\n");
      std::string head;
      bool inBody = false;
      uint8_t buffer[16384];
      for (;;) {
        r = Ssl_ReadAppData(c, buffer, sizeof buffer);
        if (r == -2 || r == -3) {
          Wait(context, socket, false);
          continue;
        }
        if (r < 0) break;
        if (inBody) {
          fwrite(buffer, 1, static_cast<size_t>(r), stdout);
          continue;
        }
        head.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(r));
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (head.size() > 3) head.erase(0, head.size() - 3);
          continue;
        }
        inBody = true;
        fwrite(head.data() + end + 4, 1, head.size() - end - 4, stdout);
        head.clear();
      }
      if (r == -110) r = 0;
      fflush(stdout);
      if (!(c->status & SSL_ST_PEER_CLOSED)) {
        int32_t w;
        while ((w = Ssl_WriteAppData(c, nullptr, 0)) == -2 || w == -3) Wait(context, socket, true);
      }
    }
  }
  g_problems = c->verifyFlags;
  Ssl_DestroyConnection(c);
  Port_SockClose(socket);
  return r;
}

// The result by name and meaning, and the certificate problems the session found, on standard error.
void ReportFailure(int32_t r) {
  const char* name = Ssl_ResultName(r);
  const char* text = Ssl_ResultText(r);
  // The unsupported-chain code also stands for a chain that may not be used as it is; the first
  // line then says which of those faults it was, not an algorithm.
  if (r == SSL_ERR_CERT_UNSUPPORTED && (g_problems & CERT_RESULT_NOT_CA) != 0)
    text = "an issuer of the chain is not a certificate authority";
  else if (r == SSL_ERR_CERT_UNSUPPORTED && (g_problems & CERT_RESULT_USAGE) != 0)
    text = "a certificate of the chain may not be used for this (its key usage or extended key usage)";
  fprintf(stderr, "tlsget: %s (%d): %s\n", name != nullptr ? name : "error", static_cast<int>(r),
          text != nullptr ? text : "an unknown result");
  if (g_problems != 0) {
    char names[512];
    Cert_DescribeProblems(g_problems, names, sizeof names);
    fprintf(stderr, "tlsget: certificate: %s (0x%x)\n", names, g_problems);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* roots = nullptr;
  const char* url = nullptr;
  uint32_t versions = 0;
  int repeat = 1;
  bool keepGoing = false;
  const char* certPath = nullptr;
  const char* keyPath = nullptr;
  bool signCallback = false;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--roots") && hasValue) {
      roots = argv[++i];
    } else if (!strcmp(a, "--versions") && hasValue) {
      std::string list = argv[++i];
      if (list.find("ssl2") != std::string::npos) versions |= SSL_OPT_SSL2;
      if (list.find("ssl3") != std::string::npos) versions |= SSL_OPT_SSL3;
      if (list.find("tls1") != std::string::npos) versions |= SSL_OPT_TLS1;
      if (versions == 0) return Usage();
    } else if (!strcmp(a, "--cert") && hasValue) {
      certPath = argv[++i];
    } else if (!strcmp(a, "--key") && hasValue) {
      keyPath = argv[++i];
    } else if (!strcmp(a, "--sign-callback")) {
      signCallback = true;
    } else if (!strcmp(a, "--answer") && hasValue) {
      g_answer = argv[++i];
      if (strcmp(g_answer, "accept") != 0 && strcmp(g_answer, "refuse") != 0) return Usage();
    } else if (!strcmp(a, "--keep-going")) {
      keepGoing = true;
    } else if (!strcmp(a, "--repeat") && hasValue) {
      repeat = atoi(argv[++i]);
      if (repeat < 1) return Usage();
    } else if (a[0] == '-' && a[1] == '-') {
      return Usage();
    } else {
      url = a;
    }
  }
  Target target;
  if (url == nullptr || !ParseUrl(url, &target) || (certPath == nullptr) != (keyPath == nullptr)) return Usage();
  std::string certDer, keyDer;
  if (certPath != nullptr) {
    certDer = ReadDer(certPath, "CERTIFICATE");
    keyDer = ReadDer(keyPath, "RSA PRIVATE KEY");
    if (certDer.empty() || keyDer.empty()) {
      fprintf(stderr, "tlsget: cannot read the certificate or key\n");
      return 2;
    }
  }
  NetAddress address;
  if (!Resolve(target.host, &address)) {
    fprintf(stderr, "tlsget: cannot resolve %s\n", target.host.c_str());
    return 2;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) {
    fprintf(stderr, "tlsget: no memory\n");
    return 2;
  }
  Port_InitSocketTable();
  Port_NetStartup();
  SslContext context;
  if (!Ssl_InitContext(&context, Port_GetTicks())) {
    fprintf(stderr, "tlsget: no memory\n");
    return 2;
  }
  if (g_answer != nullptr) context.callbacks.certWarning = OnWarning;
  CertTrustSources sources;
  char folder[1024];
  Cert_DefaultTrustSources(&sources, folder, sizeof folder);
  if (roots != nullptr) {
    sources.systemBundle = nullptr;
    sources.rootsFolder = roots;
  }
  sources.report = [](void*, const char*) {};
  CertTrustData* kept = nullptr;
  MemHandle trustList = nullptr;
  if (Ssl_GetRootCertList(&context, &trustList) == 0) {
    Cert_LoadTrustSources(trustList, &sources, &kept);
    Ssl_ReleaseRootCertList(&context, trustList);
  }
  if (!certDer.empty()) {
    if (signCallback) context.callbacks.signKey = OnSign;
    X509ObjectSpec spec = {1, X509_TYPE_OWN, signCallback ? 0 : X509_TRUST_OWN_KEY, "client",
                           reinterpret_cast<const uint8_t*>(certDer.data()), static_cast<int32_t>(certDer.size()),
                           reinterpret_cast<const uint8_t*>(keyDer.data()), static_cast<int32_t>(keyDer.size())};
    int32_t id, oldSlot, oldId;
    if (X509_LockStore(&context.storeRef, X509_MODE_READ | X509_MODE_WRITE) != 0 ||
        X509_PutObject(&context.storeRef, &spec, 1, &id, &oldSlot, &oldId) != 0) {
      fprintf(stderr, "tlsget: the certificate cannot be stored\n");
      return 2;
    }
    X509_UnlockStore(&context.storeRef);
  }
  int32_t r = 0;
  for (int i = 0; i < repeat; i++) {
    const int32_t one = Fetch(&context, target, address, versions);
    if (one != 0) {
      ReportFailure(one);
      if (r == 0) r = one;
      if (!keepGoing) break;
    }
  }
  Ssl_DestroyContext(&context);
  Cert_FreeTrustData(kept);
  Port_NetCleanup();
  Mem_StopRuntime();
  Os_SysFree(heap);
  return r < 0 ? (-r > 255 ? 1 : -r) : 0;
}
