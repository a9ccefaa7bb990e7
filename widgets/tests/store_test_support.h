// Shared pieces of the store tests: a temporary store folder with a store record over it, a fault
// harness that wraps the port's file operations, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "widgets/store_file.h"
#include "widgets/store_mirror.h"
#include "widgets/store_txn.h"
#include "widgets/widget_tree.h"

using Bytes = std::string;

Bytes ReadDiskFile(const std::string& path, bool* exists = nullptr);
void WriteDiskFile(const std::string& path, const Bytes& bytes);
bool DiskFileExists(const std::string& path);
// The names of the files in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// Bytes 0.. n-1 of a pattern that depends on the seed.
Bytes Pattern(int32_t n, uint32_t seed);
// The blocked form of data with block size b: each block followed by its CRC-16, high byte first.
Bytes BlockedForm(const Bytes& data, int32_t b);

// Runs a program with arguments (no shell) and gives its standard output; *ok when it exited 0.
std::string RunProgram(const std::vector<std::string>& argv, bool* ok);

// The harness: every operation goes to the real port, and the writes and removes are counted.
// At the n-th counted operation it either fails that operation alone, or powers off: that operation
// and every later one fails. With lossy power-off, Restart also drops every byte that was not
// synced: each file goes back to its last synced content (files whose entry was never made durable
// disappear, deletions never made durable are undone), or is cut half-way into what came after.
struct FaultHarness {
  enum Mode { NONE, FAIL_ONE, POWER_OFF, POWER_OFF_LOSSY, POWER_OFF_LOSSY_CUT };
  Mode mode = NONE;
  int32_t failAt = 0;   // the counted operation that fails (1 = the first)
  int32_t counted = 0;  // writes and removes so far
  int32_t chunk = 0;    // at most this many bytes per read and write (0: as asked)
  bool off = false;
  bool fired = false;
  std::string folder;
  std::map<int32_t, std::string> slotPath;
  std::map<std::string, Bytes> synced;      // content at the last sync of each file
  std::map<std::string, bool> entryDurable; // existence at the last folder sync

  // Puts the harness in front of the port, recording the folder's files as durable.
  void Install(const std::string& storeFolder);
  void Arm(Mode m, int32_t n) {
    mode = m;
    failAt = n;
    counted = 0;
    off = false;
    fired = false;
  }
  // Ends the power-off: with a lossy mode the folder is put back to what was durable.
  void Restart();
  static void Uninstall();
};

FaultHarness* Harness();

// A store folder under /tmp with a store record over it (both base directories the folder, prefix
// "wm", 100 widgets, 1 folder) and a tree; removed with the fixture.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh store record over the same folder, as a restart would make (the tree is new, unloaded).
  void NewStoreRecord();
  void FreeStoreRecord();
  std::string Path(const std::string& name) const { return dir_ + name; }
  // Loads the tree to the end; the result.
  int32_t LoadTree();
  // Runs a transaction that creates the root folder.
  int32_t CreateRoot();

  std::string dir_;  // ends in '/'
  WidgetStore store_ = {};
};

// Runs a time-sliced operation until it stops asking to be called again; the number of calls into *calls.
template <typename F>
int32_t Drive(F step, int32_t* calls = nullptr) {
  int32_t rc, n = 0;
  do {
    rc = step();
    n++;
  } while (rc == STORE_AGAIN && n < 10000000);
  if (calls != nullptr) *calls = n;
  return rc;
}

// Writes all bytes through a file object (opening, writing and closing): 0 or the first error.
int32_t WriteThrough(StoreFile* file, const Bytes& bytes, int32_t piece = 1 << 30);
// Reads a file object to its end: 0 or the first error, the bytes into *out.
int32_t ReadThrough(StoreFile* file, Bytes* out, int32_t piece = 1 << 30);
// The same over an open stream.
int32_t ReadStream(StoreStream* stream, Bytes* out, int32_t piece = 1 << 30);
