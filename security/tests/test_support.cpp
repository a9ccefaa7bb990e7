/*
 * Supplies the security tests with data and outside help: byte and hex conversion, repeatable test
 * bytes, temporary folders, a program runner and a free port. RunProgram ties most of it together:
 * it makes a TempDir, writes the input there, starts the program with its three standard streams
 * on files in that folder, waits, and reads the output back before the folder is removed. A static
 * object also registers the heap environment during start-up, so a test needs no call for it.
 */
#include "security/tests/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "foundation/heap/mem.h"
#include "foundation/tests/heap_environment.h"
#include "platform/os_memory.h"

extern char** environ;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    // high keeps the first digit of a pair and is -1 between pairs. "3 0a" gives the single byte
    // 0x30: the space is skipped and the lone last digit is dropped.
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes PseudoRandomBytes(size_t n, uint32_t seed) {
  Bytes out(n);
  // The + 1 turns seed 0 into state 1; from state 0 the shifts and xors below could only give
  // zeros.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x >> 8);
  }
  return out;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tobrel-sec-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  char* made = mkdtemp(tmpl.data());
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes RunProgram(const std::string& program, const std::vector<std::string>& args, const Bytes& input, bool* ok,
                 int* status, bool quiet) {
  *ok = false;
  if (status != nullptr) *status = -1;
  TempDir dir;
  const std::string in = dir.File("stdin"), out = dir.File("stdout"), err = dir.File("stderr");
  // With files instead of pipes, neither side can block on a full pipe while waitpid waits.
  WriteFile(in, input);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers lead into argv's strings, so argv must stay unchanged until the spawn.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) return {};
  // A program ended by a signal did not exit, so *status stays -1 and *ok false.
  if (status != nullptr && WIFEXITED(wstatus)) *status = WEXITSTATUS(wstatus);
  *ok = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  if (!*ok && !quiet) {
    Bytes e = ReadFile(err);
    fprintf(stderr, "%s failed: %.*s\n", program.c_str(), static_cast<int>(e.size()),
            reinterpret_cast<const char*>(e.data()));
  }
  return ReadFile(out);
}

Bytes RunOpenssl(const std::vector<std::string>& args, const Bytes& input, bool* ok) {
  return RunProgram("/usr/bin/openssl", args, input, ok);
}

// The engine heap for the tests that make numbers and keys: one primary region for the whole run.
namespace {
const auto* const g_heapEnvironment =
    TestHeapEnvironment::Register(64 << 20, {.limit = 0, .minRegionSize = 0, .enabled = 0}, 0);
}  // namespace

int FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  // The zeroed port asks the kernel to choose one; getsockname then tells which.
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}
