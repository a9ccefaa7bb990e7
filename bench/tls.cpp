// Full TLS 1.0 handshakes per second and the throughput of a 16 MB download (AES128-SHA) from a local
// openssl s_server, for this client, for libssl's client and for the curl command line in the same
// run (curl's figure includes its start-up and handshake).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/port_socket.h"
#include "foundation/port/port_ticks.h"
#include "platform/os_memory.h"
#include "security/ssl_connection.h"
#include "security/ssl_handshake.h"
#include "security/ssl_record.h"

// Runs three TLS clients against one server process on the loopback interface and reports
// handshakes or bytes per second. Server() creates a certificate and a random file, starts the
// server and waits for it to accept connections, before a timed loop begins. Ours and Theirs offer
// the same Run(path), so the two templates can time either one: a null path stops after the
// handshake, and a path also downloads that file. The curl benchmark starts a new process for each
// download. The server is limited to one protocol version and cipher suite, so the clients all
// negotiate the same ones.
extern char** environ;

namespace {

constexpr int kPort = 24433;
constexpr size_t kDownload = 16u << 20;

struct ServerProcess {
  pid_t pid = -1;
  std::string dir;
  ServerProcess() {
    char tmpl[] = "/tmp/tobrel_bench_tls_XXXXXX";
    dir = mkdtemp(tmpl);
    std::string cmd = "cd " + dir +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "
                      "/CN=localhost >/dev/null 2>&1 && head -c " +
                      std::to_string(kDownload) + " /dev/urandom > big.bin";
    // If the certificate or the file cannot be made, pid stays -1, no server starts and the
    // destructor only removes the directory.
    if (system(cmd.c_str()) != 0) return;
    // -WWW serves files from the working directory, which is where big.bin, cert.pem and key.pem
    // are. Security level 0 is needed because current OpenSSL releases refuse TLS 1.0 at higher
    // levels.
    std::vector<std::string> args = {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(kPort),
                                     "-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", "cert.pem", "-key",
                                     "key.pem", "-quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Changes the directory in the child only, so the relative file names work there and this
    // process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The server needs time to open its port: up to 200 tries 20 ms apart, so about 4 seconds
    // before giving up.
    for (int i = 0; i < 200; i++) {
      int s = PlainConnect();
      if (s >= 0) {
        close(s);
        break;
      }
      usleep(20000);
    }
  }
  ~ServerProcess() {
    if (pid > 0) {
      // Waiting for the process to end reaps it, and the files are removed only after the server
      // has stopped using them.
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    system(("rm -rf " + dir).c_str());
  }
  static int PlainConnect() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      return -1;
    }
    return s;
  }
};

ServerProcess& Server() {
  static ServerProcess server;
  return server;
}

// Our client over the port's sockets.
struct Ours {
  SslContext context;
  Ours() {
    // Static, because the library may call a benchmark function several times to settle its
    // iteration count and each call makes a new Ours, while the heap and the socket table are
    // started once per process.
    static void* heap = nullptr;
    if (heap == nullptr) {
      heap = Os_SysAlloc(256 << 20);
      Mem_StartRuntime(heap, 256 << 20);
      Port_InitSocketTable();
      Port_NetStartup();
    }
    Ssl_InitContext(&context, Port_GetTicks());
    Ssl_SetSessionCache(&context, nullptr);  // every handshake is a full one
    context.callbacks.certWarning = [](SslConnection* c, uint32_t problems, MemHandle, void*) {
      Ssl_AnswerCertWarning(c, problems, 1);  // the bench server's certificate is self-signed
      return int32_t{1};
    };
  }
  ~Ours() { Ssl_DestroyContext(&context); }

  static void Wait(int32_t socket, bool out) {
    pollfd p = {socket, static_cast<short>(out ? POLLOUT : POLLIN), 0};
    // The result is ignored: callers try their operation again after readiness or after 100 ms.
    poll(&p, 1, 100);
  }

  // One connection: handshake, and with a path the whole body; the bytes received.
  size_t Run(const char* path) {
    // A result of -2 or -3 from connect, handshake and read means not ready yet, so those steps
    // are repeated.
    int32_t socket = Port_SockOpen();
    NetAddress address = {4, {127, 0, 0, 1}};
    int32_t r;
    while ((r = Port_SockConnect(socket, &address, kPort)) == -2 || r == -3) usleep(200);
    while (Port_SockPollWritable(socket) != 1) Wait(socket, true);
    SslConnection* c = Ssl_CreateConnection(&context, 0, "localhost", kPort);
    Ssl_SetTransport(c, socket);
    while ((r = Ssl_StepHandshake(c)) == -2 || r == -3) Wait(socket, c->outEnd > c->outSent);
    size_t got = 0;
    if (r == 0 && path != nullptr) {
      // With HTTP/1.0 and no keep-alive the server closes after the body, and that ends the read
      // loop below.
      std::string request = std::string("GET ") + path + " HTTP/1.0\r\n\r\n";
      while ((r = Ssl_WriteAppData(c, reinterpret_cast<const uint8_t*>(request.data()),
                                   static_cast<int32_t>(request.size()))) == -2)
        Wait(socket, true);
      static uint8_t buffer[16384];
      for (;;) {
        r = Ssl_ReadAppData(c, buffer, sizeof buffer);
        if (r == -2 || r == -3) {
          Wait(socket, false);
          continue;
        }
        if (r < 0) break;
        got += static_cast<size_t>(r);
      }
    }
    Ssl_DestroyConnection(c);
    Port_SockClose(socket);
    return got;
  }
};

struct Theirs {
  SSL_CTX* ctx;
  Theirs() {
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_cipher_list(ctx, "AES128-SHA:@SECLEVEL=0");
    // With no cached sessions each connection makes a full handshake, as in Ours.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  ~Theirs() { SSL_CTX_free(ctx); }
  size_t Run(const char* path) {
    int s = ServerProcess::PlainConnect();
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, s);
    size_t got = 0;
    if (SSL_connect(ssl) == 1 && path != nullptr) {
      std::string request = std::string("GET ") + path + " HTTP/1.0\r\n\r\n";
      SSL_write(ssl, request.data(), static_cast<int>(request.size()));
      static char buffer[16384];
      int n;
      while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) got += static_cast<size_t>(n);
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    close(s);
    return got;
  }
};

template <typename Client>
void BM_Handshake(benchmark::State& state) {
  Server();
  Client client;
  for (auto _ : state) client.Run(nullptr);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <typename Client>
void BM_Download16MB(benchmark::State& state) {
  Server();
  Client client;
  size_t total = 0;
  for (auto _ : state) {
    size_t got = client.Run("/big.bin");
    // got includes the response header, so a complete download is larger than kDownload and only a
    // smaller count is an error.
    if (got < kDownload) state.SkipWithError("short download");
    total += got;
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_Download16MB_Curl(benchmark::State& state) {
  Server();
  const std::string url = "https://127.0.0.1:" + std::to_string(kPort) + "/big.bin";
  std::vector<std::string> args = {"/usr/bin/curl", "-s", "-k", "--tlsv1.0", "--tls-max", "1.0", "--ciphers",
                                   "AES128-SHA:@SECLEVEL=0", "-o", "/dev/null", url};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    // The tests run left to right: status is read only after a successful spawn and wait.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDownload));
}

// Wall-clock time is used, since the CPU time of this process leaves out the server, the curl
// process and the time spent waiting.
BENCHMARK_TEMPLATE(BM_Handshake, Ours)->Name("Handshake/tobrel")->MinTime(2.0)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Handshake, Theirs)->Name("Handshake/libssl")->MinTime(2.0)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Download16MB, Ours)->Name("Download16MB/tobrel")->MinTime(2.0)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Download16MB, Theirs)->Name("Download16MB/libssl")->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Download16MB_Curl)->Name("Download16MB/curl")->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
