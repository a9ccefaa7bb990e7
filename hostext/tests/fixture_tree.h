// A throw-away folder of fixture files standing in for /sys, /proc and /etc, and a scoped variable.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class FixtureTree {
 public:
  FixtureTree() {
    char pattern[] = "/tmp/hostext_tree_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    root_ = made != nullptr ? made : "/nonexistent";
  }
  ~FixtureTree() {
    std::string command = "rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  const std::string& root() const { return root_; }

  // Creates the folders of an absolute path (under the root).
  void Folder(const std::string& path) {
    std::string full = root_;
    size_t at = 1;
    while (at <= path.size()) {
      size_t slash = path.find('/', at);
      if (slash == std::string::npos) slash = path.size();
      full = root_ + path.substr(0, slash);
      mkdir(full.c_str(), 0755);
      at = slash + 1;
    }
  }

  // Writes a file at an absolute path (under the root), making its folders.
  void File(const std::string& path, const std::string& content) {
    Folder(path.substr(0, path.rfind('/')));
    std::FILE* f = std::fopen((root_ + path).c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }

 private:
  std::string root_;
};

// Sets an environment variable for the scope, restoring the previous value after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_, old_;
  bool hadOld_ = false;
};
