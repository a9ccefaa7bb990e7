// wgtinfo: runs the widget package reader over one ".wgt" file from the shell.
//
//   wgtinfo [--member NAME] [--nocase] [--descriptor FILE.wdf] PKG.wgt
//
// Without --member it lists the members (name, method, compressed and uncompressed size, CRC-32),
// prints the numbered values of config.xml and of the descriptor, the view configuration, and the
// result and message of the descriptor and package checks. With --member it writes that member's
// bytes to stdout (looked up ignoring case with --nocase) and exits 0, or prints the code and exits 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "platform/os_memory.h"
#include "widgetpkg/package_checks.h"
#include "widgetpkg/view_config.h"
#include "widgetpkg/widget_config.h"
#include "widgetpkg/zip_archive.h"

namespace {

// Loads a package file into a byte vector, copies it into one heap block, and either extracts a
// single member from it or prints a report on it. main starts the handle heap and sets its growth
// rules before Run, since the package, the extracted members and the record's input all live in
// heap blocks. In report mode the archive is opened, listed and closed first; then the same block
// goes to an install record, which is filled before it is checked. Run frees the block itself,
// after the archive or record that was given it.
bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// These three adapt the heap's signed 32-bit sizes to platform calls that take size_t. A size must
// not be negative: the cast would turn -1 into the largest size_t.
void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

int32_t ListEntry(void*, const ZipEntry* entry) {
  const char* name = static_cast<const char*>(Mem_Lock(entry->name));
  // The name is printed by its length, so it needs no terminator. A 10-character name is padded to
  // 40 columns; one longer than 40 is printed whole and pushes the row to the right.
  std::printf("member %-40.*s method %d compressed %d size %d crc %08x%s\n", entry->nameLength, name, entry->method,
              entry->compressedSize, entry->uncompressedSize, entry->crc, entry->reachable ? "" : " (unreachable)");
  Mem_Unlock(entry->name);
  return 0;
}

// A null set prints nothing, not even its title, while an empty set prints a count of 0.
void PrintValues(const char* title, const WidgetConfigValues* values) {
  if (!values) return;
  std::printf("%s values: %d\n", title, values->count);
  for (int32_t i = 0; i < values->count; i++)
    std::printf("  key %d index %d: %s\n", values->values[i].key, values->values[i].index, values->values[i].text);
}

// Returns a copy, so each c_str() in the printf calls stays valid until that call has finished.
// The block must hold zero-terminated text; a null handle shows as "-".
std::string Text(MemHandle text) { return text ? static_cast<const char*>(text->block) : "-"; }

void PrintView(const ViewConfig& c) {
  std::printf("view: id %s version %s width %d height %d start %s name %s icon %s access %d\n", Text(c.id).c_str(),
              Text(c.version).c_str(), c.width, c.height, Text(c.start).c_str(), Text(c.name).c_str(),
              Text(c.icon).c_str(), c.accessFlags);
  std::printf("view: description %s profile %s distribute %s maximized %dx%d authors %d licenses %d\n",
              Text(c.description).c_str(), Text(c.profile).c_str(), Text(c.distributeUrl).c_str(), c.maxWidth,
              c.maxHeight, c.authorCount, c.licenseCount);
  for (int32_t i = 0; i < c.netHostCount; i++)
    std::printf("view: netaccess %s port %s\n", Text(c.netHosts[i].host).c_str(), Text(c.netHosts[i].port).c_str());
  for (int32_t i = 0; i < c.displayCount; i++)
    std::printf("view: display %s %dx%d max %dx%d\n", Text(c.displays[i].type).c_str(), c.displays[i].width,
                c.displays[i].height, c.displays[i].maxWidth, c.displays[i].maxHeight);
}

int Run(int argc, char** argv) {
  const char* member = nullptr;
  const char* descriptor = nullptr;
  const char* package = nullptr;
  bool noCase = false;
  // An unknown option, an option lacking its value, or a second package name falls to the last
  // branch, which clears package and ends the loop, so the usage text follows. With "a.wgt b.wgt",
  // the second name finds package already set and lands there.
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--member") && i + 1 < argc) member = argv[++i];
    else if (!std::strcmp(argv[i], "--descriptor") && i + 1 < argc) descriptor = argv[++i];
    else if (!std::strcmp(argv[i], "--nocase")) noCase = true;
    else if (!package && argv[i][0] != '-') package = argv[i];
    else package = nullptr, i = argc;
  }
  if (!package) {
    std::fprintf(stderr, "usage: wgtinfo [--member NAME] [--nocase] [--descriptor FILE.wdf] PKG.wgt\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  // The size limit keeps the later casts to int32_t from going negative.
  if (!ReadFile(package, &bytes) || bytes.size() > 0x7FFFFFF0u) {
    std::fprintf(stderr, "wgtinfo: cannot read %s\n", package);
    return 2;
  }
  const int32_t size = static_cast<int32_t>(bytes.size());
  // An empty file gets a 1-byte block but keeps size 0, so it still passes through the open and
  // check calls and is reported with their codes.
  MemHandle block = Mem_NewHandle(size > 0 ? size : 1);
  if (!block) return 3;
  if (!bytes.empty()) std::memcpy(block->block, bytes.data(), bytes.size());  // an empty file has no bytes to copy
  int32_t error = 0;
  ZipArchive* archive = Wpkg_OpenZip(block, size, &error);
  // In this mode error codes go to stderr, so that stdout carries nothing but the member's bytes
  // and can be redirected to a file.
  if (member) {
    int result = 1;
    if (!archive) {
      std::fprintf(stderr, "open: %d\n", error);
    } else {
      PackageMember out;
      const int32_t n = static_cast<int32_t>(std::strlen(member));
      const int32_t code = noCase ? Wpkg_ExtractMemberNoCase(archive, member, n, &out)
                                  : Wpkg_ExtractMember(archive, member, n, &out);
      if (code != 0) {
        std::fprintf(stderr, "extract: %d\n", code);
      } else {
        if (out.size > 0) std::fwrite(Mem_Lock(out.data), 1, static_cast<size_t>(out.size), stdout);
        if (out.data) Mem_FreeHandle(out.data);
        result = 0;
      }
      Wpkg_CloseZip(archive);
    }
    Mem_FreeHandle(block);
    return result;
  }
  std::printf("open: %d\n", error);
  if (archive) {
    std::printf("members: %d\n", archive->count);
    Wpkg_ForEachMember(archive, ListEntry, nullptr);
    PackageMember config;
    // The 10 is the length of "config.xml" and must change with the name. An empty member is
    // skipped, as there is nothing to parse.
    if (Wpkg_ExtractMember(archive, "config.xml", 10, &config) == 0 && config.size > 0) {
      ViewConfigParser parser;
      Wgt_InitConfigParser(&parser);
      ViewConfig view;
      Wgt_ClearViewConfig(&view);
      // Parsing runs on a separate copy, which must outlive the parse call; the heap block can
      // then be freed beforehand.
      std::vector<uint8_t> copy(static_cast<const uint8_t*>(config.data->block),
                                static_cast<const uint8_t*>(config.data->block) + config.size);
      Mem_FreeHandle(config.data);
      std::printf("view result: %d\n", Wgt_ParseViewConfig(&parser, copy.data(), config.size, 35, &view));
      PrintView(view);
      // Freed only after PrintView, which reads the texts straight out of the view's handles.
      Wgt_FreeViewConfig(&view);
    }
    Wpkg_CloseZip(archive);
  }
  // Built even when the archive did not open, so the report also shows what the package checks
  // return for a broken file.
  WidgetRecord* record = Wpkg_NewInstallRecord();
  if (!record) return 3;
  if (descriptor) {
    std::vector<uint8_t> wdf;
    if (!ReadFile(descriptor, &wdf) || wdf.size() > 0x7FFFFFF0u) {
      std::fprintf(stderr, "wgtinfo: cannot read %s\n", descriptor);
      return 2;
    }
    std::printf("descriptor: %d\n", Wpkg_SetDescriptor(record, wdf.data(), static_cast<int32_t>(wdf.size())));
    PrintValues("descriptor", record->descriptorValues);
    const int32_t code = Wpkg_CheckDescriptor(record);
    std::printf("descriptor check: %d \"%s\"\n", code, record->descriptorMessage ? record->descriptorMessage : "");
  }
  std::printf("package: %d\n", Wpkg_SetPackage(record, block, size, 35));
  PrintValues("config.xml", record->packageValues);
  const int32_t code = Wpkg_CheckPackage(record);
  std::printf("package check: %d \"%s\"\n", code, record->packageMessage ? record->packageMessage : "");
  Wpkg_FreeInstallRecord(record);
  Mem_FreeHandle(block);
  // The status is 0 whatever codes the checks returned; a script has to read the printed lines to
  // learn the outcome.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int32_t kPrimary = 64 << 20;
  void* primary = Os_SysAlloc(kPrimary);
  if (!primary || Mem_StartRuntime(primary, kPrimary) != 1) return 3;
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  MemGrowthPolicy policy = {.limit = 0, .minRegionSize = 1 << 20, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);
  const int result = Run(argc, argv);
  // The runtime stops before its primary region is released, because the heap lives inside that
  // region.
  Mem_StopRuntime();
  Os_SysFree(primary);
  return result;
}
