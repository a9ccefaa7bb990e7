// A program that a test talks to (a server on 127.0.0.1, a scripted peer): started with an argument
// vector, its standard output and error read by a thread of its own into a log file as they come.
// The test waits only for what the program itself says: a line it has written (its servers print a
// line once they listen, and flush it) or its exit. Nothing here waits for a length of time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { Stop(); }

  // Starts args[0] (a path) in `folder` (empty: here). Its output goes to `logPath` (empty: kept in
  // memory only). With `input` its standard input is a pipe that the test writes and closes (the
  // scripted peers take its end as "the client is done"), else /dev/null.
  bool Start(const std::vector<std::string>& args, const std::string& folder, const std::string& logPath,
             bool input = false) {
    int out[2], in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (input && pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const bool spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (input) close(in[0]);
    if (!spawned) {
      pid_ = -1;
      close(out[0]);
      if (input) close(in[1]);
      return false;
    }
    input_ = in[1];
    log_ = logPath.empty() ? nullptr : fopen(logPath.c_str(), "w");
    reader_ = std::thread([this, fd = out[0]] { Read(fd); });
    return true;
  }

  // Blocks until the program has written a whole line that contains `marker` (true, the line in
  // *line when asked), or has closed its output, as it does when it exits (false).
  bool WaitForLine(const std::string& marker, std::string* line = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t from = 0;
    for (;;) {
      for (size_t end; (end = text_.find('\n', from)) != std::string::npos; from = end + 1) {
        if (text_.substr(from, end - from).find(marker) == std::string::npos) continue;
        if (line != nullptr) *line = text_.substr(from, end - from);
        return true;
      }
      if (ended_) return false;
      changed_.wait(lock);
    }
  }

  // Blocks until the program has written `count` whole lines that contain `marker`, or has closed
  // its output; those lines (fewer only when it closed first).
  std::vector<std::string> WaitForLines(const std::string& marker, size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      std::vector<std::string> lines;
      for (size_t from = 0, end; (end = text_.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = text_.substr(from, end - from);
        if (line.find(marker) != std::string::npos) lines.push_back(line);
      }
      if (lines.size() >= count || ended_) return lines;
      changed_.wait(lock);
    }
  }

  bool WriteInput(const std::string& text) {
    return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Ends the program's standard input.
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // Waits for the program's exit and for the last of its output; its exit status (-1 when killed).
  int Wait() {
    CloseInput();
    int status = -1;
    if (pid_ > 0) {
      int raw = 0;
      if (waitpid(pid_, &raw, 0) == pid_ && WIFEXITED(raw)) status = WEXITSTATUS(raw);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (log_ != nullptr) fclose(log_);
    log_ = nullptr;
    return status;
  }
  // For servers that run until told: SIGTERM, then as Wait.
  int Stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    return Wait();
  }

  bool Running() const { return pid_ > 0; }
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  void Read(int fd) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      text_.append(buffer, static_cast<size_t>(n));
      if (log_ != nullptr) {
        fwrite(buffer, 1, static_cast<size_t>(n), log_);
        fflush(log_);
      }
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  FILE* log_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
};
