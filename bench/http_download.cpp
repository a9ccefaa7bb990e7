// A 256 MB download over plain HTTP from a local nginx, by this HTTP client (stepped as its owner
// steps it, waiting on the socket between calls), by the httpget driver writing to /dev/null, and by
// the curl command line in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "foundation/port/port_socket.h"
#include "net/http_client.h"

// Times the same 256 MB file fetched from one local nginx by the in-process client and by child
// processes. The first benchmark to call Server() creates the file and starts nginx outside its
// timed loop, and each benchmark skips itself when the server is not ready. The in-process path
// goes through FetchOnce, which sends a request, then alternates between receiving and
// WaitForData. The other paths use Spawn and judge the child by its exit status.
extern char** environ;

namespace {

constexpr int kPort = 24480;
constexpr int64_t kDownload = int64_t{256} << 20;

// Returns the child's pid, which the caller must reap, or -1. The arguments are taken by value
// because argv points into these strings until posix_spawn returns. args[0] must be a path, since
// posix_spawn does not search PATH.
pid_t Spawn(std::vector<std::string> args, const std::string& dir) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// nginx over a folder holding the 256 MB file.
struct ServerProcess {
  pid_t pid = -1;
  std::string dir;
  bool ready = false;
  // An early return still leaves a fully constructed object with ready false, so the destructor
  // runs and removes the directory.
  ServerProcess() {
    char tmpl[] = "/tmp/tobrel_bench_http_XXXXXX";
    dir = mkdtemp(tmpl);
    if (access("/usr/sbin/nginx", X_OK) != 0) return;
    std::string cmd = "cd " + dir + " && mkdir -p www tmp && chmod 755 . www && head -c " + std::to_string(kDownload) +
                      " /dev/urandom > www/big.bin";
    if (system(cmd.c_str()) != 0) return;
    std::ofstream conf(dir + "/nginx.conf");
    // Started as root, nginx would otherwise switch its workers to an unprivileged user; the
    // directive has no effect for other users, so it is left out there.
    conf << (getuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\npid " << dir << "/nginx.pid;\nerror_log "
         << dir << "/error.log;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n"
         << "  client_body_temp_path " << dir << "/tmp/body;\n  proxy_temp_path " << dir << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/tmp/scgi;\n  sendfile on;\n  keepalive_timeout 60;\n"
         << "  server {\n    listen 127.0.0.1:" << kPort << ";\n    root " << dir << "/www;\n  }\n}\n";
    // Closing flushes the text to disk before nginx reads it.
    conf.close();
    // With the daemon off nginx does not fork away, so pid stays the master process that the
    // destructor signals and reaps.
    pid = Spawn({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf", "-g", "daemon off;"}, dir);
    // Asks for a single byte up to 200 times, 20 ms apart, which gives nginx at least 4 seconds to
    // begin listening.
    for (int i = 0; i < 200 && pid > 0 && !ready; ++i) {
      usleep(20000);
      ready = system(("curl -s -o /dev/null -r 0-0 http://127.0.0.1:" + std::to_string(kPort) + "/big.bin").c_str()) == 0;
    }
  }
  ~ServerProcess() {
    if (pid > 0) {
      // Waiting for the exit comes before the removal, so nginx is no longer using the directory
      // when it goes.
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    system(("rm -rf " + dir).c_str());
  }
};

ServerProcess& Server() {
  static ServerProcess server;
  return server;
}

const std::string& Url() {
  static const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/big.bin";
  return url;
}

// Waits until the transaction's socket is readable, at most the delay the client gave.
void WaitForData(HttpClient* client, HttpTransaction* txn, int32_t delay) {
  // The descriptor is reached from transaction to connection to socket slot; a missing link leaves
  // -1, and a short sleep then replaces the poll.
  int fd = -1;
  if (txn->slot >= 0) {
    HttpConnection* c = client->connections.slots[txn->slot].connection;
    if (c != nullptr && c->socketSlot >= 0) {
      const SocketSlot* s = Port_GetSocketSlot(client->connections.sockets.slots[c->socketSlot].socket);
      if (s != nullptr) fd = s->socket;
    }
  }
  if (fd < 0) {
    usleep(200);
    return;
  }
  pollfd p = {fd, POLLIN, 0};
  // Caps the wait at 100 ms: a delay of 30 stays 30, 250 becomes 100. The result is ignored
  // because the caller simply tries to receive again.
  poll(&p, 1, delay < 100 ? delay : 100);
}

// One GET through the client; the body bytes received.
int64_t FetchOnce(HttpClient* client, uint8_t* buffer, int32_t size) {
  HttpTransaction* txn = Http_NewTransaction(client);
  Atom url = Atom_InternCStr(Url().c_str());
  int32_t r = Http_BuildRequestHeaders(txn, HTTP_METHOD_GET, url, nullptr, 0, 2, 0, 0, 0);
  Atom_Release(url);
  int32_t delay = 0;
  // 0 means sent, while -2 and -3 mean call again. Other codes go into r, which ends this loop and
  // also keeps the receive loop from starting.
  while (r == 0) {
    int32_t s = Http_Send(txn, &delay);
    if (s == 0) break;
    if (s != -2 && s != -3) r = s;
    else usleep(100);
  }
  int64_t got = 0;
  while (r == 0) {
    int32_t count = 0;
    int32_t s = Http_Receive(txn, buffer, size, &count, &delay);
    // Bytes are counted before the status is checked, as a call may deliver data along with any
    // code. After -2 with 2,048 bytes the loop receives again at once; it waits only when nothing
    // came.
    got += count;
    if (s == 0) break;
    if (s != -2 && s != -3) r = s;
    else if (count == 0) WaitForData(client, txn, delay);
  }
  Http_CloseTransaction(txn);
  return r == 0 ? got : -1;
}

void BM_Download256MB_Ours(benchmark::State& state) {
  if (!Server().ready) {
    state.SkipWithError("nginx could not be started");
    return;
  }
  // This function runs once for each buffer size, so the heap and the socket table are static and
  // set up a single time, before the first client.
  static BenchHeap heap(64 << 20);
  static bool started = false;
  if (!started) {
    Port_InitSocketTable();
    Port_NetStartup();
    started = true;
  }
  HttpClient client;
  Http_InitClient(&client);
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
  int64_t total = 0;
  for (auto _ : state) {
    int64_t got = FetchOnce(&client, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (got != kDownload) state.SkipWithError("short download");
    total += got;
  }
  Http_DestroyClient(&client);
  state.SetBytesProcessed(total);
}

#ifdef TOBREL_HTTPGET
void BM_Download256MB_Httpget(benchmark::State& state) {
  if (!Server().ready) {
    state.SkipWithError("nginx could not be started");
    return;
  }
  for (auto _ : state) {
    pid_t pid = Spawn({TOBREL_HTTPGET, "-o", "/dev/null", Url()}, "");
    int status = 0;
    // The pid test must come first: waitpid(-1) would wait for any child, and nginx is one too.
    // WEXITSTATUS is meaningful only after WIFEXITED holds.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("httpget failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDownload);
}
BENCHMARK(BM_Download256MB_Httpget)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_Download256MB_Curl(benchmark::State& state) {
  if (!Server().ready) {
    state.SkipWithError("nginx could not be started");
    return;
  }
  for (auto _ : state) {
    pid_t pid = Spawn({"/usr/bin/curl", "-s", "-o", "/dev/null", Url()}, "");
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDownload);
}

}  // namespace

// The caller's buffer: the connection's 2,048 bytes, and 64 KB.
BENCHMARK(BM_Download256MB_Ours)->Arg(2048)->Arg(65536)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// The transfer happens in a child process, so wall-clock time is used; this process's own CPU time
// would miss it.
BENCHMARK(BM_Download256MB_Curl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
