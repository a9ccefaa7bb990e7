// Helpers of the security tests: hex conversion, temporary folders and running the openssl command
// line as the outside reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex);
std::string ToHex(const uint8_t* p, size_t n);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
Bytes BytesOf(const std::string& text);

// Deterministic test data.
Bytes PseudoRandomBytes(size_t n, uint32_t seed);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);

// Runs a program with the arguments (no shell), standard input from `input`, and gives its standard
// output. `ok` is false when it could not run or exited non-zero; *status (when given) gets the exit
// status, -1 when it did not run or exit. Standard error is shown only when `quiet` is false.
Bytes RunProgram(const std::string& program, const std::vector<std::string>& args, const Bytes& input, bool* ok,
                 int* status = nullptr, bool quiet = false);
// RunProgram of /usr/bin/openssl.
// A loopback TCP port that is free now, chosen by the kernel: the tests of several processes run at
// once, so a port range of their own could meet another process's server. -1 when none is had.
int FreeLoopbackPort();

Bytes RunOpenssl(const std::vector<std::string>& args, const Bytes& input, bool* ok);
