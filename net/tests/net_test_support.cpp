/*
 * Gives the net tests scratch directories, child processes that act as servers, and a blocking
 * fetch built on the client's step-by-step calls. A scripted server writes its script as JSON into
 * its own temporary directory, starts a Python process on it and learns the listening ports from a
 * line that process prints. Its log is read when the process has ended, so the client has to be
 * finished by then. A fetch builds the request, then repeats the send and receive calls, polling
 * the connection table's sockets whenever a call made no progress.
 */
#include "net/tests/net_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "urlmime/proto_text.h"
#include "net/http_client.h"

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tobrel-net-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in the string's own buffer. On failure the path
  // stays empty, and the destructor then removes nothing.
  char* made = mkdtemp(pattern.data());
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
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

// Captures standard output only, NUL bytes included. The status is the exit code, or -1 when the
// command could not be started or did not exit normally, for example when a signal ended it.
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
    // High half first: 0x4f gives 4 and then 15, so "4f".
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
    else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else out += c;
  }
  return out + "\"";
}

}  // namespace

ScriptedServer::ScriptedServer(std::initializer_list<std::vector<std::string>> list,
                               const std::vector<std::vector<int>>& closes) {
  const std::vector<std::vector<std::string>> responses(list);
  std::string json = "{\"listeners\": [";
  for (size_t i = 0; i < responses.size(); ++i) {
    json += i ? ", {" : "{";
    json += "\"responses\": [";
    for (size_t j = 0; j < responses[i].size(); ++j) json += (j ? ", " : "") + JsonText(responses[i][j]);
    json += "], \"close\": [";
    // `closes` may be shorter than the list of listeners; the remaining ones get an empty array.
    if (i < closes.size()) {
      for (size_t j = 0; j < closes[i].size(); ++j) json += (j ? ", " : "") + std::to_string(closes[i][j]);
    }
    json += "]}";
  }
  json += "]}";
  WriteFileBytes(dir_.File("script.json"), ToBytes(json));
  process_ = std::make_unique<PeerProcess>();
  std::string line;
  if (process_->Start({"/usr/bin/python3", TOBREL_SOURCE_DIR "/net/tests/scripted_server.py", dir_.File("script.json")},
                      "", "", true) &&
      process_->WaitForLine("PORTS", &line)) {
    // Skips the five letters of the marker and whatever precedes it: "PORTS 4001 4002" yields 4001
    // and 4002. If the start or the wait fails, `ports` stays empty.
    std::istringstream in(line.substr(line.find("PORTS") + 5));
    int port;
    while (in >> port) ports.push_back(port);
  }
}

// Works once: the process is dropped at the end, so a second call returns an empty list.
std::vector<std::string> ScriptedServer::Log() {
  std::vector<std::string> lines;
  if (process_ == nullptr) return lines;
  process_->Wait();  // ends its input first: the client is done
  std::istringstream in(process_->Output());
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("LOG ", 0) == 0) lines.push_back(line + "\n");
  }
  process_.reset();
  return lines;
}

// Runs before the members are destroyed, so the process has been waited for while the script's
// directory still exists.
ScriptedServer::~ScriptedServer() { Log(); }

// Binding to port 0 lets the system pick a free port, which getsockname then reports. Nothing
// holds the port after the close, so the caller should use it soon. Returns -1 on failure.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool LocalServer::Start(const std::vector<std::string>& args, const std::string& ready, const std::string& logPath,
                        std::string* why) {
  Stop();
  // access does not search PATH, so args[0] has to be a path to the program.
  if (access(args[0].c_str(), X_OK) != 0) {
    *why = args[0] + " is not installed";
    return false;
  }
  // The timeout command ends a server that a stuck test would leave running.
  std::vector<std::string> line = {"/usr/bin/timeout", "120"};
  line.insert(line.end(), args.begin(), args.end());
  process_ = std::make_unique<PeerProcess>();
  if (!process_->Start(line, "", logPath)) {
    *why = "the program could not be started";
    process_.reset();
    return false;
  }
  if (process_->WaitForLine(ready)) return true;
  *why = "the server exited with status " + std::to_string(process_->Wait()) + " before it listened";
  process_.reset();
  return false;
}

bool LocalServer::WaitForLine(const std::string& marker) { return process_ != nullptr && process_->WaitForLine(marker); }

std::vector<std::string> LocalServer::WaitForLines(const std::string& marker, size_t count) {
  return process_ != nullptr ? process_->WaitForLines(marker, count) : std::vector<std::string>();
}

void LocalServer::Stop() {
  if (process_ != nullptr) process_->Stop();
  process_.reset();
}

// Waits until a socket is ready or `delay` milliseconds pass; 0x7fffffff means no limit. POLLOUT
// is asked for only while writing, because an idle connected socket is nearly always writable and
// the poll would return at once, turning the caller's loop into a busy one.
void AwaitPeer(const HttpConnTable* table, bool writing, int32_t delay) {
  pollfd sockets[HTTP_CONN_SOCKETS];
  nfds_t count = 0;
  for (const HttpSocketSlot& slot : table->sockets.slots) {
    if (slot.socket >= 0) sockets[count++] = {slot.socket, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
  }
  if (count == 0) {
    std::this_thread::yield();
    return;
  }
  poll(sockets, count, delay == 0x7fffffff ? -1 : delay);
}

std::string HeaderValue(const std::string& headers, const char* name) {
  MimeHeaderScanner scanner;
  Mime_InitHeaderScanner(&scanner, headers.data(), static_cast<int32_t>(headers.size()));
  int32_t length = static_cast<int32_t>(strlen(name));
  // The name may carry its colon: "Content-Type:" is searched with length 12. A missing header and
  // an empty value both give "".
  if (length > 0 && name[length - 1] == ':') --length;
  if (!Mime_FindHeaderInBlock(&scanner, name, length)) return "";
  return std::string(scanner.value, static_cast<size_t>(scanner.valueLength));
}

FetchResult FetchUrl(HttpClient* client, const std::string& url, const FetchRequest& request) {
  FetchResult out;
  HttpTransaction* txn = Http_NewTransaction(client);
  if (txn == nullptr) return out;
  Atom atom = Atom_InternCStr(url.c_str());
  out.result = Http_BuildRequestHeaders(txn, request.method, atom, request.callerText.data(),
                                        static_cast<int32_t>(request.callerText.size()), request.version, 0,
                                        request.pipeline ? 1 : 0, request.tlsOptions);
  Atom_Release(atom);
  for (const auto& [id, value] : request.headers) {
    if (out.result == 0 && !Http_SetHeader(txn, id, value.data(), static_cast<int32_t>(value.size()))) out.result = -6;
  }
  if (txn->requestHeaders != nullptr) {
    // Copied before the first send, with the extra headers already set.
    out.request.assign(static_cast<const char*>(txn->requestHeaders->block),
                       static_cast<size_t>(txn->requestHeaderLength));
  }
  int32_t delay = 0;
  while (out.result == 0) {
    const int32_t state = Http_GetState(txn);
    int32_t r = Http_Send(txn, &delay);
    if (r == 0) break;
    // -2 and -3 mean call again. Polling happens only if the state did not change during the call;
    // after a step forward the next call follows immediately.
    if (r != -2 && r != -3) out.result = r;
    else if (Http_GetState(txn) == state) AwaitPeer(&client->connections, true, delay);
  }
  out.connection = Conn_IndexOf(&client->connections, txn->slot);
  // At least one byte, so data() is a real pointer even when the request asks for a buffer of size
  // 0.
  std::vector<uint8_t> buffer(static_cast<size_t>(request.bufferSize > 0 ? request.bufferSize : 1));
  while (out.result == 0) {
    int32_t count = 0;
    const int32_t state = Http_GetState(txn);
    int32_t r = Http_Receive(txn, buffer.data(), request.bufferSize, &count, &delay);
    // Bytes are handed on before the result is examined, so data arriving together with the end or
    // an error is kept.
    if (count > 0) {
      if (request.sink != nullptr) request.sink(buffer.data(), count, request.sinkContext);
      if (request.keepBody) out.body.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(count));
    }
    if (r == 0) break;
    if (r != -2 && r != -3) out.result = r;
    else if (count == 0 && Http_GetState(txn) == state) AwaitPeer(&client->connections, Http_GetState(txn) < HTTP_STATE_FIRST_BYTE, delay);
  }
  out.status = Http_GetStatusCode(txn);
  MemHandle headers = Http_GetHeaderText(txn);
  if (headers != nullptr) {
    // The text is copied out while the transaction is still open.
    out.headers.assign(static_cast<const char*>(headers->block), static_cast<size_t>(Http_GetResponseHeaderLength(txn)));
  }
  Http_CloseTransaction(txn);
  return out;
}
