// A data root of the test's own (registry file and protection key inside it), removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "browser/browser.h"
#include "platform/os_registry.h"
#include "shell/data_protect.h"

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tobrel_shell_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("TOBREL_HOME", root_.c_str(), 1);
    ASSERT_EQ(Os_RegUseFile(nullptr), OS_REG_OK);
    Dp_SetKeyFile(nullptr);
  }
  void TearDown() override {
    Os_RegUseFile("/nonexistent/registry.dat");
    Dp_SetKeyFile(nullptr);
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string ReadStoreFile() const {
    std::string bytes;
    FILE* f = std::fopen((root_ + "/registry.dat").c_str(), "rb");
    if (f == nullptr) return bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
  }
  std::string root_;
};

// The loader that the browser's load manager holds for a scheme id, 0 when none.
inline const LoadSourceOps* SchemeLoaderOf(const LoadManager& loads, int32_t scheme) {
  for (const LoadSchemeSlot& slot : loads.slots)
    if (slot.id == scheme) return slot.ops;
  return nullptr;
}
