// Helpers shared by the networking tests: temporary folders and files, and running a Python
// reference over a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "security/tests/peer_process.h"

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);
// Runs a shell command line and gives its standard output; *status gets the exit status.
std::string RunCommand(const std::string& command, int* status);
std::string ToHex(const uint8_t* bytes, size_t length);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The scripted HTTP peer of net/tests/scripted_server.py on 127.0.0.1: one listener per list of
// responses (the response "ECHO" sends the request back as the body). It is ready once constructed
// (it has said on which ports it listens). Log() tells it that the client is done, waits for its
// exit and gives one "LOG listener connection request-line" line per request.
class ScriptedServer {
 public:
  ScriptedServer(std::initializer_list<std::vector<std::string>> responses,
                 const std::vector<std::vector<int>>& closes = {});
  ~ScriptedServer();
  std::vector<std::string> Log();
  std::vector<int> ports;

 private:
  TempDir dir_;
  std::unique_ptr<PeerProcess> process_;
};

// A free TCP port on 127.0.0.1 (bound and let go), or -1.
int FreeLoopbackPort();

// A server program started for a test (under `timeout 120`, a safety net for a test that hangs),
// its output in a log file; stopped with SIGTERM at destruction.
class LocalServer {
 public:
  // Starts args[0] (a path) and waits until it prints a line that contains `ready` (the servers here
  // say so once they listen); false with the reason when the program is missing or exits first.
  bool Start(const std::vector<std::string>& args, const std::string& ready, const std::string& logPath,
             std::string* why);
  // Waits until the server has printed a line that contains `marker`; false when it exited first.
  bool WaitForLine(const std::string& marker);
  // Waits until it has printed `count` lines that contain `marker` (or exited); those lines.
  std::vector<std::string> WaitForLines(const std::string& marker, size_t count);
  void Stop();
  ~LocalServer() { Stop(); }

 private:
  std::unique_ptr<PeerProcess> process_;
};

struct HttpClient;
struct HttpTransaction;
struct HttpConnTable;

// Between two calls of a client that answered "call again" without moving to another state: waits
// as the engine's loop would, until one of the table's open sockets has bytes or a close for the
// client (with `writing` also room to write), or until the client's own clock runs out (`delay` ms as
// the client gave it, 0x7fffffff for none). Without an open socket (a name lookup runs on its thread)
// it only yields.
void AwaitPeer(const HttpConnTable* table, bool writing, int32_t delay);

// One whole request on a client, stepped as AwaitPeer says.
struct FetchRequest {
  int32_t method = 1;  // GET
  std::string callerText;
  int32_t version = 2;
  int32_t bufferSize = 65536;
  uint32_t tlsOptions = 0;
  bool pipeline = false;
  std::vector<std::pair<int32_t, std::string>> headers;  // Http_SetHeader after building
  bool keepBody = true;
  void (*sink)(const uint8_t* bytes, int32_t count, void* context) = nullptr;
  void* sinkContext = nullptr;
};

struct FetchResult {
  int32_t result = -999;
  int32_t status = -1;
  std::string request;  // the request header block as built
  std::string headers;  // the response header text
  std::string body;
  int32_t connection = -1;  // which of the four connections carried it
};

FetchResult FetchUrl(HttpClient* client, const std::string& url, const FetchRequest& request = FetchRequest());
// The trimmed value of the first header line of that name (with its colon) in a header text, or "".
std::string HeaderValue(const std::string& headers, const char* name);
