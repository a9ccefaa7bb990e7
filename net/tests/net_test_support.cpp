#include "net/tests/net_test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tobrel-net-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

std::string ToHex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

namespace {

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

ScriptedServer::ScriptedServer(const std::vector<std::vector<std::string>>& responses, int total,
                               const std::vector<std::vector<int>>& closes, double hold) {
  std::string json = "{\"total\": " + std::to_string(total) + ", \"hold\": " + std::to_string(hold) +
                     ", \"listeners\": [";
  for (size_t i = 0; i < responses.size(); ++i) {
    json += i ? ", {" : "{";
    json += "\"responses\": [";
    for (size_t j = 0; j < responses[i].size(); ++j) json += (j ? ", " : "") + JsonText(responses[i][j]);
    json += "], \"close\": [";
    if (i < closes.size()) {
      for (size_t j = 0; j < closes[i].size(); ++j) json += (j ? ", " : "") + std::to_string(closes[i][j]);
    }
    json += "]}";
  }
  json += "]}";
  WriteFileBytes(dir_.File("script.json"), ToBytes(json));
  std::string command = "python3 " TOBREL_SOURCE_DIR "/net/tests/scripted_server.py " + dir_.File("script.json");
  pipe_ = popen(command.c_str(), "r");
  char line[256] = {0};
  if (pipe_ != nullptr && fgets(line, sizeof(line), pipe_) != nullptr) {
    std::istringstream in(line + 6);
    int port;
    while (in >> port) ports.push_back(port);
  }
}

std::vector<std::string> ScriptedServer::Log() {
  std::vector<std::string> lines;
  char line[512];
  while (pipe_ != nullptr && fgets(line, sizeof(line), pipe_) != nullptr) lines.push_back(line);
  if (pipe_ != nullptr) pclose(pipe_);
  pipe_ = nullptr;
  return lines;
}

ScriptedServer::~ScriptedServer() {
  if (pipe_ != nullptr) Log();
}

