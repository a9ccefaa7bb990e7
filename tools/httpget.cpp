// httpget: fetches URLs in order on one HTTP client and prints, for each, the status line and header
// block, which of the four connections carried it, and the body, written as it arrives to standard
// output or to a file.
//
//   httpget [--proxy H:P] [--no-proxy LIST] [--user U:P] [--roots DIR] [--accept-warnings]
//           [--pipeline] [--header "Name: value"]... [--cookies] [--location] [-o FILE] URL...
//
// One 401 or 407 answer per URL is answered with the given credentials. --header adds request header
// lines; --cookies sends what the client's cookie jar holds for each URL (answers fill the jar);
// --location follows redirects, up to 30 for one URL. A failure prints the result's name and what it
// means (for a secure connection also the SSL layer's reason and the certificate problems) on
// standard error. The exit status is the client's error code negated (0 when every URL was fetched).
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "urlmime/proto_text.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "foundation/port/port_socket.h"
#include "foundation/port/port_ticks.h"
#include "net/http_client.h"
#include "net/http_errors.h"
#include "net/idn.h"
#include "security/cert_list.h"
#include "foundation/containers/tree.h"
#include "urlmime/url.h"
#include "urlmime/url_scheme.h"
#include "platform/os_memory.h"
#include "security/cert_roots.h"
#include "security/ssl_connection.h"
#include "security/ssl_context.h"
#include "security/ssl_handshake.h"

namespace {

// 64 << 20 is 67,108,864 bytes, which fits an int32_t. main allocates this once and hands the
// whole block to the runtime.
constexpr int32_t kHeapSize = 64 << 20;

int Usage() {
  fprintf(stderr,
          "usage: httpget [--proxy H:P] [--no-proxy LIST] [--user U:P] [--roots DIR] [--accept-warnings] "
          "[--pipeline] [--header \"Name: value\"]... [--cookies] [--location] [-o FILE] URL...\n");
  return 2;
}

// Answers the warning from inside the callback with 1, whatever the problem bits are, and returns
// 1. main installs it only for --accept-warnings.
int32_t AcceptWarning(SslConnection* connection, uint32_t problems, MemHandle, void*) {
  Ssl_AnswerCertWarning(connection, problems, 1);
  return 1;
}

// The value of a standard response header (its name with the colon), or "".
std::string HeaderValue(HttpTransaction* txn, const char* name) {
  // The name must carry its colon, as in "Location:". A name missing from the table and a header
  // missing from the answer both give "", so callers cannot tell either from an empty value.
  const StdHeaderRow* row = Mime_FindStdHeader(name, static_cast<int32_t>(strlen(name)));
  int32_t position = 0;
  int32_t length = 0;
  if (row == nullptr || !Http_FindResponseHeader(txn, row->row.id, 0, &position, &length)) return "";
  // The position is an offset into the header text's block. Copying the value out keeps it usable
  // after the transaction is closed.
  return std::string(static_cast<const char*>(Http_GetHeaderText(txn)->block) + position, static_cast<size_t>(length));
}

// One set of options serves every URL of the run. An empty user means that no challenge is
// answered, and the registry is borrowed from main, which keeps it alive across all fetches.
struct Options {
  std::string user, password, output;
  std::string headerLines;  // "Name: value" CR LF each
  bool pipeline = false;
  bool cookies = false;
  bool location = false;
  SchemeRegistry* registry = nullptr;  // resolves Location values
};

constexpr int32_t kRedirectLimit = 30;
constexpr int32_t kCookieHeader = 30;

// Waits until one of the client's sockets can be read (or written), or the client's delay runs out,
// as the engine's loop would.
void AwaitSockets(const HttpClient* client, bool writing, int32_t delay) {
  pollfd sockets[HTTP_CONN_SOCKETS];
  nfds_t count = 0;
  for (const HttpSocketSlot& slot : client->connections.sockets.slots) {
    // Slots without a socket are skipped, so the array is packed and count is the number to poll.
    // Reading is watched even while sending, because progress on a send can depend on incoming
    // data, as in a handshake.
    if (slot.socket >= 0) sockets[count++] = {slot.socket, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
  }
  // With no open socket there is nothing to poll. The short sleep keeps the caller's loop from
  // spinning while it calls again.
  if (count == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  // The wait is capped at one second: 0x7fffffff and 5000 both become 1000, while 250 stays 250.
  // The result is ignored because the caller tries again whether a socket became ready or the time
  // ran out.
  poll(sockets, count, delay == 0x7fffffff || delay > 1000 ? 1000 : delay);
}

// Unknown codes have no name or text, so fixed words stand in for them. The TLS details are read
// from the client and not from a transaction, which lets Fetch close the transaction before it
// reports.
void ReportFailure(const HttpClient* client, const std::string& url, int32_t r) {
  const char* name = Http_ResultName(r);
  const char* text = Http_ResultText(r);
  fprintf(stderr, "httpget: %s: %s (%d): %s\n", url.c_str(), name != nullptr ? name : "error", static_cast<int>(r),
          text != nullptr ? text : "an unknown result");
  if (r == HTTP_ERR_TLS || r == HTTP_ERR_TLS_READ || r == HTTP_ERR_TLS_WRITE || r == HTTP_ERR_TLS_VERSION) {
    uint32_t problems = 0;
    const int32_t tls = Http_GetTlsFailure(client, &problems);
    const char* tlsName = Ssl_ResultName(tls);
    const char* tlsText = Ssl_ResultText(tls);
    fprintf(stderr, "httpget: TLS: %s (%d): %s\n", tlsName != nullptr ? tlsName : "error", static_cast<int>(tls),
            tlsText != nullptr ? tlsText : "an unknown result");
    if (problems != 0) {
      char names[512];
      Cert_DescribeProblems(problems, names, sizeof names);
      fprintf(stderr, "httpget: certificate: %s (0x%x)\n", names, problems);
    }
  }
}

// Other 3xx answers, such as 300 and 304, are not followed and count as ordinary final answers.
bool IsRedirect(int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One fetch; answers one 401 or 407 with the credentials and, when asked, follows redirects. The body
// goes to `out` as it arrives; the answers that are answered again (a challenge, a redirect) are
// not written.
int32_t Fetch(HttpClient* client, const std::string& firstUrl, const Options& options, FILE* out) {
  std::string url = firstUrl;
  int32_t redirects = 0;
  // The loop header has no increment on purpose: attempt counts only answered challenges. A
  // redirect continues without raising it, so a login can still happen after several redirects,
  // but only once per URL given. Each pass uses a new transaction and must close it before
  // leaving.
  for (int attempt = 0; attempt < 2;) {
    HttpTransaction* txn = Http_NewTransaction(client);
    if (txn == nullptr) return -6;
    Atom atom = Atom_InternCStr(url.c_str());
    int32_t r = Http_BuildRequestHeaders(txn, HTTP_METHOD_GET, atom, options.headerLines.data(),
                                         static_cast<int32_t>(options.headerLines.size()), 2, 0,
                                         options.pipeline ? 1 : 0, 7);
    if (r == 0 && options.cookies) {
      // The cookies are asked for again on each pass with that pass's URL, so a redirect target
      // gets its own. The handle stays ours and is freed whether or not the header could be set.
      MemHandle cookie = Http_GetCookieHeader(client, atom, 1);
      if (cookie != nullptr) {
        if (!Http_SetHeaderText(txn, kCookieHeader, cookie)) r = -6;
        Mem_FreeHandle(cookie);
      }
    }
    Atom_Release(atom);
    int32_t delay = 0;
    // Results -2 and -3 mean the call must be repeated; other nonzero results end the fetch. The
    // loop waits only when the call left the state unchanged, since a changed state may allow more
    // work at once.
    while (r == 0) {
      const int32_t state = Http_GetState(txn);
      int32_t s = Http_Send(txn, &delay);
      if (s == 0) break;
      if (s != -2 && s != -3) r = s;
      else if (Http_GetState(txn) == state) AwaitSockets(client, true, delay);
    }
    std::vector<uint8_t> buffer(65536);
    bool printed = false;
    bool answeredAgain = false;
    while (r == 0) {
      int32_t count = 0;
      const int32_t state = Http_GetState(txn);
      int32_t s = Http_Receive(txn, buffer.data(), static_cast<int32_t>(buffer.size()), &count, &delay);
      // This block runs once, when the headers are complete, and comes before the write below
      // because the same receive call may already have delivered body bytes. On the second attempt
      // a 401 or 407 is no longer held back, so its body is written.
      if (!printed && Http_HeadersComplete(txn)) {
        printed = true;
        // An HTTP/0.9 answer (no status line, or one that is not HTTP's) has no header text.
        MemHandle headers = Http_GetHeaderText(txn);
        if (headers != nullptr) printf("%s", static_cast<const char*>(headers->block));
        printf("connection %d\n", Conn_IndexOf(&client->connections, txn->slot));
        fflush(stdout);
        const int32_t status = Http_GetStatusCode(txn);
        answeredAgain = (attempt == 0 && !options.user.empty() && (status == 401 || status == 407)) ||
                        (options.location && IsRedirect(status) && !HeaderValue(txn, "Location:").empty());
      }
      if (count > 0 && !answeredAgain) fwrite(buffer.data(), 1, static_cast<size_t>(count), out);
      if (s == 0) break;
      if (s != -2 && s != -3) r = s;
      else if (count == 0 && Http_GetState(txn) == state) AwaitSockets(client, false, delay);
    }
    int32_t status = Http_GetStatusCode(txn);
    bool retry = false;
    if (r == 0 && options.location && IsRedirect(status)) {
      const std::string location = HeaderValue(txn, "Location:");
      if (!location.empty()) {
        // The count is raised before the test, so 30 redirects are followed and the 31st ends the
        // fetch. The message is printed here, and -1 becomes exit status 1.
        if (++redirects > kRedirectLimit) {
          fprintf(stderr, "httpget: %s: more than %d redirects\n", firstUrl.c_str(), kRedirectLimit);
          Http_CloseTransaction(txn);
          return -1;
        }
        Atom next = nullptr;
        if (Url_ResolveAscii(txn->url, location.data(), static_cast<int32_t>(location.size()), options.registry, &next,
                             nullptr) == 0 &&
            next != nullptr) {
          url = Atom_Text(next);
          Atom_Release(next);
          printf("redirect %s\n", url.c_str());
          Http_CloseTransaction(txn);
          continue;
        }
      }
    }
    if (r == 0 && attempt == 0 && !options.user.empty() && (status == 401 || status == 407)) {
      bool proxy = status == 407;
      std::string challenge = HeaderValue(txn, proxy ? "Proxy-Authenticate:" : "WWW-Authenticate:");
      const char* params = nullptr;
      int32_t paramsLength = 0;
      int32_t scheme = Auth_ParseChallenge(challenge.data(), static_cast<int32_t>(challenge.size()), &params, &paramsLength);
      const char* realm = nullptr;
      int32_t realmLength = 0;
      // A login is tried only when the challenge has a known scheme and a realm, since the
      // credentials are stored under both.
      if (scheme >= 0 && Auth_GetParam(params, paramsLength, "realm=", &realm, &realmLength) == 1) {
        std::string directory;
        if (!proxy) {
          std::string target(Atom_Text(txn->url) + txn->targetOffset, static_cast<size_t>(txn->targetLength));
          // The query is cut first because it may contain slashes. For "/docs/a.html?x=/y" the
          // path is "/docs/a.html", its last slash is at 5, and the directory becomes "/docs/".
          const std::string path = target.substr(0, target.find('?'));
          const size_t slash = path.rfind('/');
          directory.assign(slash == std::string::npos ? std::string_view("/") : std::string_view(path).substr(0, slash + 1));
        }
        // Proxy credentials go under the proxy's host and port without a directory, origin ones
        // under the target's with it. The next pass finds them through the same client, so retry
        // is set only if storing succeeded.
        retry = Auth_Store(&client->auth, proxy ? txn->connectHost : txn->targetHost,
                           proxy ? txn->connectPort : txn->targetPort, proxy ? AUTH_SERVER_PROXY : AUTH_SERVER_ORIGIN,
                           scheme, proxy ? nullptr : directory.data(), static_cast<int32_t>(directory.size()), realm,
                           realmLength, options.user.data(), static_cast<int32_t>(options.user.size()),
                           options.password.data(), static_cast<int32_t>(options.password.size()), params,
                           paramsLength, 0, nullptr) == 1;
      }
    }
    Http_CloseTransaction(txn);
    if (retry) {
      ++attempt;
      continue;
    }
    if (r != 0) {
      // Flushing first puts the part of the body that did arrive ahead of the error message.
      fflush(out);
      ReportFailure(client, url, r);
      return r;
    }
    // The line end separates answers on the terminal. A file given with -o gets only the body
    // bytes.
    if (out == stdout) printf("\n");
    fflush(out);
    return 0;
  }
  return 0;
}

}  // namespace

// The heap must run before anything that allocates from it, and the SSL context must be ready
// before the client's sockets point at it. The teardown at the end depends on the same order.
int main(int argc, char** argv) {
  Options options;
  std::string proxy, noProxy;
  const char* roots = nullptr;
  bool acceptWarnings = false;
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // An option that lacks its value matches none of the tests that need one, falls through to the
    // '-' test and ends in the usage text.
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--proxy") && hasValue) proxy = argv[++i];
    else if (!strcmp(a, "--no-proxy") && hasValue) noProxy = argv[++i];
    else if (!strcmp(a, "--user") && hasValue) {
      std::string up = argv[++i];
      // The split is at the first colon, so a password may contain colons: "ann:a:b" gives user
      // "ann" and password "a:b".
      size_t colon = up.find(':');
      if (colon == std::string::npos) return Usage();
      options.user = up.substr(0, colon);
      options.password = up.substr(colon + 1);
    } else if (!strcmp(a, "--roots") && hasValue) roots = argv[++i];
    else if (!strcmp(a, "--accept-warnings")) acceptWarnings = true;
    else if (!strcmp(a, "--pipeline")) options.pipeline = true;
    else if (!strcmp(a, "--header") && hasValue) options.headerLines += std::string(argv[++i]) + "\r\n";
    else if (!strcmp(a, "--cookies")) options.cookies = true;
    else if (!strcmp(a, "--location")) options.location = true;
    else if (!strcmp(a, "-o") && hasValue) options.output = argv[++i];
    else if (a[0] == '-') return Usage();
    else urls.push_back(a);
  }
  if (urls.empty()) return Usage();
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) return 2;
  Port_InitFileTable();
  Port_InitSocketTable();
  Port_NetStartup();
  SslContext context;
  if (!Ssl_InitContext(&context, Port_GetTicks())) return 2;
  if (acceptWarnings) context.callbacks.certWarning = AcceptWarning;
  CertTrustSources sources;
  char folder[1024];
  Cert_DefaultTrustSources(&sources, folder, sizeof folder);
  if (roots != nullptr) {
    // --roots replaces the default folder and also turns the system bundle off, so the two are not
    // mixed.
    sources.systemBundle = nullptr;
    sources.rootsFolder = roots;
  }
  sources.report = [](void*, const char*) {};
  CertTrustData* kept = nullptr;
  MemHandle trustList = nullptr;
  // The list is borrowed from the context and must be released after loading. If it cannot be had,
  // the run goes on without loading these sources.
  if (Ssl_GetRootCertList(&context, &trustList) == 0) {
    Cert_LoadTrustSources(trustList, &sources, &kept);
    Ssl_ReleaseRootCertList(&context, trustList);
  }
  Tree schemeTree{};
  SchemeRegistry registry{};
  if (!Tree_Init(&schemeTree) || !Url_InitSchemes(&registry, &schemeTree)) return 2;
  Idn_InstallConverters();
  options.registry = &registry;
  HttpClient client;
  if (!Http_InitClient(&client)) return 2;
  client.connections.sockets.ssl = &context;
  if (!proxy.empty()) {
    // The last colon is used, so a host that itself contains colons keeps them: "[::1]:8080"
    // splits into "[::1]" and 8080.
    size_t colon = proxy.rfind(':');
    if (colon == std::string::npos) return Usage();
    int port = atoi(proxy.c_str() + colon + 1);
    if (!Http_SetProxy(&client, proxy.data(), static_cast<int32_t>(colon), port, port, noProxy.data(),
                       static_cast<int32_t>(noProxy.size()))) {
      return Usage();
    }
  }
  // One file takes the bodies of all URLs, one after another. Header blocks and redirect lines
  // still go to standard output.
  FILE* out = options.output.empty() ? stdout : fopen(options.output.c_str(), "wb");
  if (out == nullptr) {
    fprintf(stderr, "httpget: cannot write %s\n", options.output.c_str());
    return 2;
  }
  int32_t result = 0;
  for (const std::string& url : urls) {
    result = Fetch(&client, url, options, out);
    // The first failure ends the run; later URLs are not fetched, and its code decides the exit
    // status.
    if (result != 0) break;
  }
  if (out != stdout) fclose(out);
  // The client goes first because its sockets point at the SSL context. The trust data is kept
  // until the context is gone, and the heap's memory is returned last.
  Http_DestroyClient(&client);
  Ssl_DestroyContext(&context);
  Cert_FreeTrustData(kept);
  Port_NetCleanup();
  Mem_StopRuntime();
  Os_SysFree(heap);
  // An exit status holds only 8 bits, so -6 gives 6, while a code such as -300 gives 1 instead of
  // being cut to 44.
  return result < 0 ? (-result > 255 ? 1 : -result) : 0;
}
