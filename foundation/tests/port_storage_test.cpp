/*
 * Checks how the storage folder is picked from the environment. Each case sets or clears three
 * variables, calls Port_GetStoragePath and compares the resulting path, or expects -1 when there
 * is no root.
 */
#include "foundation/port/port_storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

void SetOrClear(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST(PortStorage, StorageFolderIsUnderTheDataRoot) {
  struct Case {
    const char* tobrelHome;
    const char* xdgDataHome;
    const char* home;
    const char* expected;  // nullptr: no root
  } cases[] = {
      {"/tmp/t-root", "/x", "/h", "/tmp/t-root/storage/"},
      {"/tmp/t-root/", nullptr, nullptr, "/tmp/t-root/storage/"},
      {nullptr, "/x/data", "/h", "/x/data/tobrel/storage/"},
      {"", "relative", "/h", "/h/.local/share/tobrel/storage/"},  // a relative XDG folder is ignored
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SetOrClear("TOBREL_HOME", c.tobrelHome);
    SetOrClear("XDG_DATA_HOME", c.xdgDataHome);
    SetOrClear("HOME", c.home);
    // Both fields start non-null, so the failure case proves that the call itself clears first.
    PortStorageRoots roots{"x", "y"};
    if (c.expected == nullptr) {
      EXPECT_EQ(-1, Port_GetStoragePath(&roots));
      EXPECT_EQ(nullptr, roots.first);
      continue;
    }
    ASSERT_EQ(0, Port_GetStoragePath(&roots));
    EXPECT_STREQ(c.expected, roots.first);
    EXPECT_EQ(roots.first, roots.second);
  }
  // The slash plus PORT_STORAGE_PATH_SIZE letters is already longer than that size before any
  // folder name is added, so the call must fail instead of cutting the path short.
  std::string longRoot = "/" + std::string(PORT_STORAGE_PATH_SIZE, 'a');
  SetOrClear("TOBREL_HOME", longRoot.c_str());
  PortStorageRoots roots;
  EXPECT_EQ(-1, Port_GetStoragePath(&roots));
}

}  // namespace
