// A 64 MB file from a local nginx through the fetch glue (the load manager stepping the glue over
// net's client, the body read off the load as it arrives, waiting on the socket between steps as
// the engine's loop does), beside the curl command line writing to /dev/null, in the same run.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "browser/loading.h"
#include "foundation/containers/tree.h"
#include "foundation/port/port_socket.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"

extern char** environ;

namespace {

constexpr int64_t kDownload = int64_t{64} << 20;

pid_t Spawn(std::vector<std::string> args, int errorPipe) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errorPipe >= 0) posix_spawn_file_actions_adddup2(&actions, errorPipe, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A free port on 127.0.0.1 (bound and let go), or -1.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// nginx over a folder holding the 64 MB file; ready once its error log says its workers started.
struct ServerProcess {
  pid_t pid = -1;
  int port = -1;
  std::string dir;
  bool ready = false;
  ServerProcess() {
    char tmpl[] = "/tmp/tobrel_bench_fetch_XXXXXX";
    dir = mkdtemp(tmpl);
    if (access("/usr/sbin/nginx", X_OK) != 0) return;
    const std::string cmd = "cd " + dir + " && mkdir -p www tmp && chmod 755 . www && head -c " +
                            std::to_string(kDownload) + " /dev/urandom > www/big.bin";
    if (system(cmd.c_str()) != 0) return;
    port = FreeLoopbackPort();
    if (port < 0) return;
    std::ofstream conf(dir + "/nginx.conf");
    conf << (getuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\npid " << dir
         << "/nginx.pid;\nerror_log stderr notice;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n"
         << "  client_body_temp_path " << dir << "/tmp/body;\n  proxy_temp_path " << dir << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/tmp/scgi;\n  sendfile on;\n  keepalive_timeout 60;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << dir << "/www;\n  }\n}\n";
    conf.close();
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = Spawn({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf", "-g", "daemon off;"}, fds[1]);
    close(fds[1]);
    // Its log is read as it is written; the rest goes unread once it said it is ready (access logs
    // are off, so it writes little more).
    FILE* log = fdopen(fds[0], "r");
    char line[512];
    while (pid > 0 && log != nullptr && fgets(line, sizeof line, log) != nullptr) {
      if (std::string(line).find("start worker processes") != std::string::npos) {
        ready = true;
        break;
      }
    }
    errorLog = log;
  }
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (errorLog != nullptr) fclose(errorLog);
    system(("rm -rf " + dir).c_str());
  }
  FILE* errorLog = nullptr;
};

ServerProcess& Server() {
  static ServerProcess server;
  return server;
}

std::string Url() { return "http://127.0.0.1:" + std::to_string(Server().port) + "/big.bin"; }

// The glue as the browser sets it up, over its own load manager.
struct GlueSetup {
  Tree tree{};
  SchemeRegistry schemes{};
  MimeRegistry mime{};
  LoadManager manager{};
  FetchGlue glue{};
  bool ready = false;
  GlueSetup() {
    ready = Tree_Init(&tree) && Url_InitSchemes(&schemes, &tree) && Mime_InitRegistry(&mime, &tree) &&
            Req_InitManager(&manager, 0, nullptr, &mime, &schemes) && Ldr_InitFetchGlue(&glue, &mime, &schemes);
    glue.loadManager = &manager;
    ready = ready && Req_RegisterScheme(&manager, SCHEME_HTTP, &glue.ops);
  }
  ~GlueSetup() {
    Req_FreeManager(&manager);
    Ldr_FreeFetchGlue(&glue);
    Mime_FreeRegistry(&mime);
    Arena_Destroy(&tree);
  }
};

void Await(const HttpConnTable* table, int32_t delay) {
  pollfd sockets[HTTP_CONN_SOCKETS];
  nfds_t count = 0;
  for (const HttpSocketSlot& slot : table->sockets.slots)
    if (slot.socket >= 0) sockets[count++] = {slot.socket, POLLIN, 0};
  if (count == 0) {
    usleep(100);
    return;
  }
  poll(sockets, count, delay < 100 ? delay : 100);
}

// One load of the file; the body bytes read off it, -1 when it failed.
int64_t LoadOnce(GlueSetup* s) {
  Atom url = Atom_InternCStr(Url().c_str());
  LoadRequest request{};
  // Reload: the cache is never asked.
  int32_t r = Req_Init(&request, &s->manager, LOAD_CACHE_RELOAD, LOAD_METHOD_GET, nullptr, url, 0, nullptr);
  Atom_Release(url);
  LoadHandle* h = nullptr;
  if (r == 0) r = Req_Open(&s->manager, &request, &h);
  Req_Dispose(&request);
  if (r != 0 || h == nullptr) return -1;
  LoadEntry* e = h->entry;
  int64_t got = 0;
  for (;;) {
    int32_t loading = 0;
    const int32_t delay = Req_StepManager(&s->manager, &loading);
    const int32_t unread = e->response->received - e->readOffset;
    if (unread > 0) {
      got += unread;
      Req_ConsumeBody(h, unread);
    }
    if (e->flags & ENTRY_COMPLETE) break;
    if (unread == 0) Await(&s->glue.client.connections, delay);
  }
  const bool failed = (e->flags & ENTRY_FAILED) != 0;
  Req_FreeHandle(h);
  return failed ? -1 : got;
}

void BM_Fetch64MB_Glue(benchmark::State& state) {
  if (!Server().ready) {
    state.SkipWithError("nginx could not be started");
    return;
  }
  static BenchHeap heap(64 << 20, 8 << 20);
  static bool started = false;
  if (!started) {
    Port_InitSocketTable();
    Port_NetStartup();
    started = true;
  }
  GlueSetup setup;
  if (!setup.ready) {
    state.SkipWithError("the glue could not be set up");
    return;
  }
  int64_t total = 0;
  for (auto _ : state) {
    const int64_t got = LoadOnce(&setup);
    if (got != kDownload) state.SkipWithError("short download");
    total += got;
  }
  state.SetBytesProcessed(total);
}

void BM_Fetch64MB_Curl(benchmark::State& state) {
  if (!Server().ready) {
    state.SkipWithError("nginx could not be started");
    return;
  }
  for (auto _ : state) {
    pid_t pid = Spawn({"/usr/bin/curl", "-s", "-o", "/dev/null", Url()}, -1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDownload);
}

}  // namespace

BENCHMARK(BM_Fetch64MB_Glue)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fetch64MB_Curl)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
