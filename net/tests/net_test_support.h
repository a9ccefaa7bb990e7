// Helpers shared by the networking tests: temporary folders and files, and running a Python
// reference over a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
// responses (the response "ECHO" sends the request back as the body); after `total` requests it
// stops and Log() gives one "LOG listener connection request-line" line per request.
class ScriptedServer {
 public:
  ScriptedServer(const std::vector<std::vector<std::string>>& responses, int total,
                 const std::vector<std::vector<int>>& closes = {}, double hold = 0.3);
  ~ScriptedServer();
  std::vector<std::string> Log();
  std::vector<int> ports;

 private:
  TempDir dir_;
  FILE* pipe_ = nullptr;
};
