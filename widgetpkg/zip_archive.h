// The zip reader of widget packages. A ".wgt" package is a zip archive that the player holds whole
// in one movable heap block; this reader parses its central directory once when the archive is
// opened and then extracts single members (stored or deflated, CRC-32 checked) into blocks of their
// own. The archive format, the directory search, name normalisation and member lookup are ours;
// inflate and the CRC come from zlib, whose streams allocate from the engine heap.
//
// Every number of the format is read little-endian from bytes as uint16_t/uint32_t; sizes and offsets
// above INT32_MAX make the archive malformed. Of zip64 only the end record is read, for the entry
// count and directory offset of an archive of more than 65,535 members. A member larger than
// ZIP_MEMBER_SIZE_LIMIT or more than ZIP_MEMBER_RATIO_LIMIT times its compressed size is refused
// before anything is allocated for it, and so is one that would take the archive past
// ZIP_INFLATE_BUDGET. A stored name that would climb out of the package ("..",
// an absolute path, '\\', NUL) is listed by Wpkg_ForEachMember but never found by a lookup.
//
// UI thread only; an archive is not shared between threads. The package block must outlive the
// archive, may move between reads, and is never freed here.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

// Public results.
enum : int32_t {
  WPKG_OK = 0,
  WPKG_FAILED = -1,
  WPKG_NOT_FOUND = -5,     // no-case lookup of a missing member
  WPKG_NO_MEMORY = -6,
  WPKG_MALFORMED = -47,    // malformed archive, unreadable or corrupt member data, refused sizes
  WPKG_READ_FAILED = -57,  // read failure; missing member or unusable member of the exact lookup
  WPKG_OVER_BUDGET = -58,  // the member would take the archive past ZIP_INFLATE_BUDGET
};

// Internal results of the steps.
enum : int32_t {
  ZIP_ERR_READ = -1,
  ZIP_ERR_MALFORMED = -2,
  ZIP_ERR_NO_MEMORY = -3,
  ZIP_ERR_NOT_FOUND = -4,
};

constexpr int32_t ZIP_MEMBER_SIZE_LIMIT = 10000000;  // the package limit of the install checks
constexpr int32_t ZIP_MEMBER_RATIO_LIMIT = 1000;     // uncompressed bytes per compressed byte
constexpr int32_t ZIP_NAME_MAX = 1024;               // longest name a lookup normalises
// What the members of one archive may inflate to in all, each member counted once however often it
// is read: a widget holds at most this much of its package inflated (five members of the largest
// size), however many members of that size the package declares.
constexpr int64_t ZIP_INFLATE_BUDGET = 50000000;

constexpr uint32_t ZIP_SIG_LOCAL = 0x04034B50;
constexpr uint32_t ZIP_SIG_CENTRAL = 0x02014B50;
constexpr uint32_t ZIP_SIG_END = 0x06054B50;
constexpr uint32_t ZIP_SIG_END64 = 0x06064B50;          // the zip64 end record
constexpr uint32_t ZIP_SIG_END64_LOCATOR = 0x07064B50;  // just before the end record
constexpr int32_t ZIP_END64_LOCATOR_SIZE = 20;
constexpr int32_t ZIP_END64_RECORD_SIZE = 56;
constexpr int32_t ZIP_LOCAL_HEADER_SIZE = 30;
constexpr int32_t ZIP_CENTRAL_RECORD_SIZE = 46;
constexpr int32_t ZIP_END_RECORD_SIZE = 22;

// The byte source an archive reads from: five operations, then the data block and its size.
struct ZipSource {
  // Copies up to length bytes at offset into destination; the count, 0 at or beyond the end, -2 to
  // be asked again, another negative value on failure.
  int32_t (*read)(ZipSource* source, int32_t offset, int32_t length, uint8_t* destination);
  int32_t (*size)(ZipSource* source);
  void (*release)(ZipSource* source);
  // The address of the first byte (valid until the next allocation).
  const uint8_t* (*data)(ZipSource* source);
  void (*unused)(ZipSource* source);  // does nothing
  MemHandle block;     // the package, the caller's
  int32_t blockSize;   // in bytes
};

// One central-directory record.
struct ZipEntry {
  int32_t method;            // 0 stored, 8 deflated, anything else unusable
  uint32_t crc;              // CRC-32 of the uncompressed data
  int32_t compressedSize;
  int32_t uncompressedSize;
  int32_t nameLength;        // bytes of the stored name
  int32_t localOffset;       // of the member's local header
  MemHandle name;            // the stored name bytes and a NUL, not normalised
  int32_t reachable;         // 0: the name climbs out of the package; lookups pass over it
  int32_t inflated;          // 1 once the member has been extracted whole (counted in the budget)
};

struct ZipArchive {
  ZipSource* source;  // owned
  int32_t count;      // entries
  MemHandle entries;  // count ZipEntry rows in directory order (none for 0 entries)
  int64_t budgetLeft; // of ZIP_INFLATE_BUDGET, for members not extracted yet
};

// Defined by zlib; held by pointer so that this header does not need zlib's.
struct z_stream_s;

// One member being read.
struct ZipMemberStream {
  z_stream_s* zstream;      // method 8 only
  ZipSource* source;
  int32_t position;         // absolute offset of the next compressed byte
  uint32_t expectedCrc;
  uint32_t crc;             // running, from 0
  int32_t compressedLeft;
  int32_t uncompressedLeft;
  int32_t method;
};

// An extracted member; the data belongs to the caller (none for an empty member).
struct PackageMember {
  MemHandle data;
  int32_t size;
};

typedef int32_t (*ZipMemberCallback)(void* context, const ZipEntry* entry);

// Opens the archive in the package block: the archive, or none with *error set to -47, -57, -6 or -1.
ZipArchive* Wpkg_OpenZip(MemHandle data, int32_t size, int32_t* error);
void Wpkg_CloseZip(ZipArchive* archive);
// Extracts the member whose stored name equals the normalised name: 0, -57, -6, -47, or -58 when
// the member would take the archive past its inflation budget.
int32_t Wpkg_ExtractMember(ZipArchive* archive, const char* name, int32_t length, PackageMember* member);
// The same for the entry of that directory index (reachable or not): 0 or the same codes.
int32_t Wpkg_ExtractMemberAt(ZipArchive* archive, int32_t index, PackageMember* member);
// The same ignoring ASCII case; a missing member gives -5.
int32_t Wpkg_ExtractMemberNoCase(ZipArchive* archive, const char* name, int32_t length, PackageMember* member);
// Calls callback for every entry in directory order; the first non-zero answer ends the walk and is
// returned; -6 when the walk cannot start.
int32_t Wpkg_ForEachMember(ZipArchive* archive, ZipMemberCallback callback, void* context);

// The steps. Results are 0 or the internal codes unless said otherwise.
int32_t Zip_ReadAt(ZipSource* source, int32_t offset, int32_t length, uint8_t* destination);
int32_t Zip_ReadCentralDirectory(ZipArchive* archive);
int32_t Zip_ReadDirEntry(ZipSource* source, int32_t* offset, ZipEntry* entry);
// Rewrites name into out (ZIP_NAME_MAX bytes); the normalised length (0: the empty name).
int32_t Zip_NormalizeName(const char* name, int32_t length, char* out);
// Whether a stored name stays inside the package.
int32_t Zip_IsReachableName(const char* name, int32_t length);
// The index of the first reachable entry with that normalised name, or -4.
int32_t Zip_FindMember(ZipArchive* archive, const char* name, int32_t length);
int32_t Zip_FindMemberNoCase(ZipArchive* archive, const char* name, int32_t length);
// The offset of the entry's data behind its local header, or a negative code.
int32_t Zip_MemberDataOffset(ZipSource* source, const ZipEntry* entry, int32_t* offset);
int32_t Zip_OpenMemberStream(ZipMemberStream* stream, ZipSource* source, const ZipEntry* entry, int32_t dataOffset);
// Reads up to n bytes: the count (0 at the member's end with a good CRC), -3 out of memory, or -1.
int32_t Zip_ReadMemberStream(ZipMemberStream* stream, uint8_t* destination, int32_t n);
int32_t Zip_InflateChunk(ZipMemberStream* stream, uint8_t* destination, int32_t n);
void Zip_CloseMemberStream(ZipMemberStream* stream);
// Extracts one entry whole: 0 or a public code.
int32_t Zip_ReadMemberFully(ZipSource* source, const ZipEntry* entry, int32_t dataOffset, PackageMember* member);
