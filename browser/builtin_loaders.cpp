// The loaders of URLs whose bodies never come from the network: data: (the body is in the URL),
// about: (a generated page) and file: (read through the platform's file table).
#include <cstring>

#include "browser/browser.h"
#include "browser/loading.h"
#include "foundation/port/port_file.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"
#include "urlmime/proto_text.h"
#include "urlmime/url.h"

namespace {

// The cast needs the pointer to be the ops member of a BuiltinLoaderOps, with that member at the
// table's start. A loader handed a bare LoadSourceOps would read beyond it.
const BuiltinLoaderOps* TableOf(const LoadSourceOps* ops) { return reinterpret_cast<const BuiltinLoaderOps*>(ops); }

// Fills the defaults and the two registry words; the loader's own words start at zero.
void InitTable(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes) {
  // Null has a meaning in this table: a null generator or override makes the poll functions fall
  // back to the built-in page, open, read and close. Because the init functions clear the table, a
  // replacement has to be stored after they have run.
  std::memset(static_cast<void*>(table), 0, sizeof(*table));
  // The file loader gets the MIME registry back by casting ops.userWord1, so both registries must
  // outlive the table.
  Req_InitSourceOps(&table->ops, reinterpret_cast<intptr_t>(mime), reinterpret_cast<intptr_t>(schemes));
}

// Sets the response header text to "Content-Type:" TYPE "\r\n\r\n"; 1, or 0 when out of memory.
int32_t Ldr_MakeContentTypeHeader(LoadEntry* entry, const char* type, int32_t length) {
  // No blank follows the colon: the type "image/gif" gives "Content-Type:image/gif\r\n\r\n".
  static const char kName[] = "Content-Type:";
  static const char kEnd[] = "\r\n\r\n";
  MemHandle text = Str_NewHandle(kName, static_cast<int32_t>(sizeof kName - 1), 0);
  if (text == nullptr) return 0;
  // Until the response is given the handle, this function owns it, so a failed append has to free
  // it here. After Req_SetResponseHeaderText it is no longer freed by this function.
  if (!Str_HandleAppendBytes(text, type, length) ||
      !Str_HandleAppendBytes(text, kEnd, static_cast<int32_t>(sizeof kEnd - 1))) {
    Mem_FreeHandle(text);
    return 0;
  }
  Req_SetResponseHeaderText(entry->response, text);
  return 1;
}

// The atom's text, pinned until UnpinText: the heap moves unpinned blocks on allocation.
const char* PinText(Atom atom) { return static_cast<const char*>(Mem_Lock(atom)) + ATOM_TEXT_OFFSET; }
// Each PinText needs one UnpinText on every way out, early error returns included.
void UnpinText(Atom atom) { Mem_Unlock(atom); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// ";base64" (case ignored) at the position, not followed (after blanks) by '='.
bool AtBase64Marker(const char* text, int32_t length, int32_t at) {
  // The test for '=' tells the marker from an ordinary parameter of the same name: ";base64," and
  // ";base64" at the end of the text match, while ";base64=1" and ";base64 =1" do not.
  static const char kMarker[] = ";base64";
  constexpr int32_t n = static_cast<int32_t>(sizeof kMarker - 1);
  if (length - at < n || Str_CompareNNoCase(text + at, kMarker, n) != 0) return false;
  int32_t i = at + n;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) i++;
  return i >= length || text[i] != '=';
}

// The parameters after a media type, from a ';' or ','; the position of the ',' that ends them or
// of the base64 marker, or -1 when the text ends first.
int32_t Ldr_ScanDataParams(const char* text, int32_t length, int32_t at) {
  // At the top of each turn text[at] is ';' or ','. For ";charset=utf-8;base64,AAAA" the first
  // turn starts at 0, finds no marker, passes the name and the value and stops at the ';' at 14;
  // the second turn finds the marker there and returns 14.
  while (at < length) {
    if (text[at] == ',') return at;
    if (AtBase64Marker(text, length, at)) return at;
    // text[at] is ';': a name, then an optional '=' and value.
    at++;
    while (at < length && !IsBlank(text[at]) && text[at] != '=' && text[at] != ';' && text[at] != ',') at++;
    while (at < length && IsBlank(text[at])) at++;
    if (at < length && text[at] == '=') {
      at++;
      while (at < length && !IsBlank(text[at]) && text[at] != ';' && text[at] != ',') at++;
    }
    while (at < length && text[at] != ';' && text[at] != ',') at++;
  }
  // Reaching the end means that no ',' was found, so there is no data part; Ldr_ParseDataUrl
  // refuses such a URL.
  return -1;
}

// ---- data: -------------------------------------------------------------------------------------

// The header text of a data: URL: its media type and parameters, or plain US-ASCII text without one.
int32_t Ldr_SetDataContentType(LoadEntry* entry, const char* text, const DataUrlParts* parts) {
  static const char kDefault[] = "text/plain;charset=US-ASCII";
  // The length is zero when the ',' or ';' follows "data:" directly, as in "data:,abc" or
  // "data:;base64,QUJD"; these get the default type.
  return parts->typeLength > 0 ? Ldr_MakeContentTypeHeader(entry, text + parts->typeOffset, parts->typeLength)
                               : Ldr_MakeContentTypeHeader(entry, kDefault, static_cast<int32_t>(sizeof kDefault - 1));
}

// Only the parsing and the header are done here; the body is decoded at the first poll. A
// malformed URL still gives a record, with the error on the entry, so that the poll can report it.
// A null result is left for the record's own allocation failing.
void* Ldr_DataOpen(const LoadSourceOps* ops, LoadEntry* entry, uint32_t /*flags*/, void* /*owner*/) {
  auto* record = static_cast<DataLoaderRecord*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(DataLoaderRecord))));
  if (record == nullptr) return nullptr;
  record->table = TableOf(ops);
  // The record holds its own reference because the URL is read again when the data is decoded.
  // Ldr_DataClose gives it back.
  record->url = Atom_Retain(entry->url);
  DataUrlParts parts{};
  // The pin has to last beyond the parse: the header is built from the same text, and building it
  // allocates.
  const char* text = PinText(record->url);
  if (!Ldr_ParseDataUrl(text, Atom_Length(record->url), &parts)) {
    UnpinText(record->url);
    Req_SetEntryError(entry, -500);
    // State 1 means that nothing is left to decode, so Ldr_DataPoll goes straight to the entry's
    // failed flag and never uses the offsets that the failed parse left unset.
    record->state = 1;
    return record;
  }
  record->base64 = parts.base64;
  record->dataOffset = parts.dataOffset;
  const int32_t made = Ldr_SetDataContentType(entry, text, &parts);
  UnpinText(record->url);
  if (!made) {
    Req_SetEntryError(entry, -6);
    record->state = 1;
  }
  return record;
}

void Ldr_DataClose(void* instance, LoadEntry* /*entry*/) {
  auto* record = static_cast<DataLoaderRecord*>(instance);
  if (record->url != nullptr) Atom_Release(record->url);
  Mem_Free(record);
}

// There is nothing to end early: the poll decodes and commits the whole body in one call, and the
// record holds no open resource.
void DataFinish(void* /*instance*/, LoadEntry* /*entry*/) {}

// The text skipped between base64 characters: the first line end, "%20" or blank in the data.
const char* Base64Skip(const char* data, int32_t length) {
  // The first separator found decides for the whole text: "QUJD\r\nREVG" gives "\r\n". The '\r'
  // test comes first so that a CR LF pair is taken as one separator, and the "%20" test checks
  // that three characters remain before it reads them.
  for (int32_t i = 0; i < length; i++) {
    if (data[i] == '\r') return i + 1 < length && data[i + 1] == '\n' ? "\r\n" : "\r";
    if (data[i] == '\n') return "\n";
    if (data[i] == '%' && length - i >= 3 && data[i + 1] == '2' && data[i + 2] == '0') return "%20";
    if (data[i] == ' ') return " ";
  }
  return "";
}

int32_t Ldr_DataDecodePinned(DataLoaderRecord* record, LoadEntry* entry, const char* data, int32_t length);

// Decodes the data into the body; 1 complete, 3 failed.
int32_t Ldr_DataDecode(DataLoaderRecord* record, LoadEntry* entry) {
  // Set before the work starts, so that a failed decode is not repeated; a later poll only reports
  // the result.
  record->state = 1;
  // The text stays pinned through the whole decode, since getting the write buffer may allocate
  // while the source is still being read.
  const int32_t result = Ldr_DataDecodePinned(record, entry, PinText(record->url) + record->dataOffset,
                                          Atom_Length(record->url) - record->dataOffset);
  UnpinText(record->url);
  return result;
}

int32_t Ldr_DataDecodePinned(DataLoaderRecord* record, LoadEntry* entry, const char* data, int32_t length) {
  const char* skip = record->base64 ? Base64Skip(data, length) : nullptr;
  Req_SetResponseExpected(entry->response, -1);
  // This is an upper bound that costs no pass over the data. Four base64 characters give three
  // bytes, rounded up: 10 characters give (10 + 3) / 4 * 3 = 9. Unescaping never lengthens plain
  // data, so its own length is enough.
  int32_t wanted = record->base64 ? (length + 3) / 4 * 3 : length;
  int32_t room = 0;
  uint8_t* at = Req_GetWriteBuffer(entry, wanted, &room);
  if (at != nullptr && room < wanted) {
    // Ask again for exactly what the data decodes to.
    Req_AddReceivedBytes(entry, 0);
    // A null output only counts. The exact size can be far below the bound, as "%41" is three
    // characters but one byte, so the smaller request may fit where the first did not.
    wanted = record->base64 ? Mime_Base64DecodeEscaped(data, length, nullptr, 0, skip, nullptr)
                            : Str_PutUnescaped(nullptr, data, length);
    at = Req_GetWriteBuffer(entry, wanted, &room);
  }
  if (at == nullptr || room < wanted) {
    // A buffer obtained from Req_GetWriteBuffer is followed by one Req_AddReceivedBytes in all
    // these loaders, with 0 when nothing was written to it.
    if (at != nullptr) Req_AddReceivedBytes(entry, 0);
    Req_SetEntryError(entry, -6);
    return 3;
  }
  const int32_t count = record->base64 ? Mime_Base64DecodeEscaped(data, length, at, room, skip, nullptr)
                                       : Str_PutUnescaped(reinterpret_cast<char*>(at), data, length);
  Req_AddReceivedBytes(entry, count > 0 ? count : 0);
  // A result without any bytes counts as a failure as well, so the commit below is reached with at
  // least one byte.
  if (count <= 0) {
    Req_SetEntryError(entry, -499);
    return 3;
  }
  Req_CommitBody(entry);
  return 1;
}

// The first poll does all the work and returns its result; later polls answer from the entry's
// failed flag with the same codes, 3 for failed and 1 for complete.
int32_t Ldr_DataPoll(void* instance, LoadEntry* entry, int32_t* delay) {
  *delay = LOAD_NO_DELAY;
  auto* record = static_cast<DataLoaderRecord*>(instance);
  if (record->state == 0) return Ldr_DataDecode(record, entry);
  return (entry->flags & ENTRY_FAILED) ? 3 : 1;
}

// ---- about: ------------------------------------------------------------------------------------

int32_t DefaultAboutPage(void* /*record*/, LoadEntry* entry, const char* /*name*/, int32_t /*length*/,
                         void* /*context*/, int32_t* outMime) {
  static const char kPage[] = "<HTML></HTML>";
  // The terminating NUL is left out, which makes 13 bytes.
  constexpr int32_t n = static_cast<int32_t>(sizeof kPage - 1);
  int32_t room = 0;
  uint8_t* at = Req_GetWriteBuffer(entry, n, &room);
  if (at == nullptr || room < n) {
    if (at != nullptr) Req_AddReceivedBytes(entry, 0);
    // The error is only returned: Ldr_AboutPoll sets it on the entry, as it does for the error of
    // any other generator.
    return -6;
  }
  std::memcpy(at, kPage, n);
  Req_AddReceivedBytes(entry, n);
  *outMime = 10;
  return 0;
}

// Nothing is read from the URL yet, so running out of memory is the one way to fail here.
void* Ldr_AboutOpen(const LoadSourceOps* ops, LoadEntry* /*entry*/, uint32_t /*flags*/, void* /*owner*/) {
  auto* record = static_cast<AboutLoaderRecord*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(AboutLoaderRecord))));
  if (record != nullptr) record->table = TableOf(ops);
  return record;
}

void AboutClose(void* instance, LoadEntry* /*entry*/) { Mem_Free(instance); }
void AboutFinish(void* /*instance*/, LoadEntry* /*entry*/) {}

int32_t Ldr_AboutPoll(void* instance, LoadEntry* entry, int32_t* delay) {
  *delay = 0;
  auto* record = static_cast<AboutLoaderRecord*>(instance);
  // State 2 means that the generator has run. It is called once per record, and later polls repeat
  // its outcome from the entry's flag.
  if (record->state == 2) return (entry->flags & ENTRY_FAILED) ? 3 : 1;
  record->state = 1;
  Req_SetResponseExpected(entry->response, -1);
  Atom url = entry->url;
  const char* text = PinText(url);
  const int32_t length = Atom_Length(url);
  constexpr int32_t prefix = 6;  // "about:"
  // For "about:blank" the generator gets "blank" with length 5. A URL shorter than the prefix gets
  // an empty name that points at its end, so the pointer stays within the text.
  const char* name = length >= prefix ? text + prefix : text + length;
  const int32_t nameLength = length >= prefix ? length - prefix : 0;
  AboutPageGenerator generator = record->table->generator != nullptr ? record->table->generator : DefaultAboutPage;
  int32_t mime = -1;
  // The generator writes the body into the entry itself and returns 0 or an error code. The name
  // points into the pinned URL, so it must not be kept after the call.
  const int32_t result = generator(record, entry, name, nameLength, record->table->generatorContext, &mime);
  UnpinText(url);
  // The commit comes before the result is looked at, so a failing generator's partial body is
  // committed too, and the error is set afterwards.
  Req_CommitBody(entry);
  record->state = 2;
  if (result != 0) {
    Req_SetEntryError(entry, result);
    return 3;
  }
  Req_SetResponseMime(entry->response, mime);
  entry->flags |= ENTRY_MIME_KNOWN;
  return 1;
}

// ---- file: -------------------------------------------------------------------------------------

void CloseFile(FileLoaderRecord* record, LoadEntry* entry) {
  BuiltinLoaderOps* table = record->table;
  // The override gets every call, and one record can be closed several times: at the end of
  // reading, by finish and by close. It has to cope with the repeats itself.
  if (table->closeOverride != nullptr) {
    table->closeOverride(record, entry, table);
    return;
  }
  // A file of -1 means not open. This makes repeated calls harmless and lets filesOpen drop just
  // once for each file that was opened.
  if (record->file < 0) return;
  table->fileClose(record->file);
  record->file = -1;
  table->filesOpen--;
}

// The entry's path, percent-decoded into a new block; null with the entry's error set.
char* DecodedPath(LoadEntry* entry) {
  // The parts point into the URL's text, so the pin must last until the second unescape pass has
  // copied the path.
  UrlParts parts{};
  Atom url = entry->url;
  Url_Parse(PinText(url), Atom_Length(url), &parts);
  // The first pass only counts and the second writes: "/a%20b" counts 4, so 5 bytes are allocated
  // with the NUL. The caller frees the block.
  const int32_t length = Str_PutUnescaped(nullptr, parts.path.start, parts.path.length);
  auto* path = static_cast<char*>(Mem_Alloc(length + 1));
  if (path == nullptr) {
    UnpinText(url);
    Req_SetEntryError(entry, -6);
    return nullptr;
  }
  Str_PutUnescaped(path, parts.path.start, parts.path.length);
  UnpinText(url);
  path[length] = 0;
  // A decoded NUL would cut the path short of what the URL names (and of the extension that types
  // it): such a path opens nothing.
  if (length == 0 || std::memchr(path, 0, static_cast<size_t>(length)) != nullptr) {
    Mem_Free(path);
    Req_SetEntryError(entry, -300);
    return nullptr;
  }
  return path;
}

// 1 opened, 0 wait, else failed (the entry's error set).
int32_t Ldr_FileStartOpen(FileLoaderRecord* record, LoadEntry* entry, BuiltinLoaderOps* table) {
  // The count lives in the table, so the limit is shared by all loads of this loader. At the limit
  // the record stays in state 0, and each later poll tries again.
  if (table->filesOpen >= FILE_LOADER_MAX_OPEN) return 0;
  char* path = DecodedPath(entry);
  if (path == nullptr) return -1;
  const int32_t mime = Req_GuessMime(entry);
  // The type comes from the guess for the URL, not from the file's content. With a negative code,
  // or a code without a name, the file is opened with no header set here.
  if (mime >= 0) {
    const char* name = Mime_GetName(reinterpret_cast<MimeRegistry*>(table->ops.userWord1), mime);
    if (name != nullptr && !Ldr_MakeContentTypeHeader(entry, name, Str_Len(name))) {
      Mem_Free(path);
      Req_SetEntryError(entry, -6);
      return -1;
    }
  }
  record->file = table->fileOpen(path, PORT_FILE_READ);
  Mem_Free(path);
  // Any negative handle is stored as -1, and the count below is raised only after a successful
  // open. CloseFile relies on both.
  if (record->file < 0) {
    record->file = -1;
    Req_SetEntryError(entry, -300);
    return -1;
  }
  table->filesOpen++;
  Req_SetResponseExpected(entry->response, -1);
  Req_SetEntryPhase(entry, 8);
  return 1;
}

// Non-zero when reading has ended.
int32_t Ldr_FileReadStep(FileLoaderRecord* record, LoadEntry* entry, BuiltinLoaderOps* table) {
  // Reads at most once per poll, so a long file is spread over many steps of the engine.
  int32_t room = 0;
  uint8_t* at = Req_GetWriteBuffer(entry, table->readSize, &room);
  if (at == nullptr) {
    Req_SetEntryError(entry, -6);
    return 1;
  }
  // No room is not the end of the file: the buffer is given back empty, and the next poll asks
  // again.
  if (room <= 0) {
    Req_AddReceivedBytes(entry, 0);
    return 0;
  }
  const int32_t n = table->fileRead(record->file, at, room);
  Req_AddReceivedBytes(entry, n > 0 ? n : 0);
  // A positive count means that more may follow, 0 is the end of the file and a negative count is
  // an error. The last two both commit what has arrived; only the error marks the entry.
  if (n > 0) return 0;
  Req_CommitBody(entry);
  if (n < 0) Req_SetEntryError(entry, -299);
  return 1;
}

void* Ldr_FileOpen(const LoadSourceOps* ops, LoadEntry* /*entry*/, uint32_t /*flags*/, void* /*owner*/) {
  // The const is cast away because the loader counts its open files in the table.
  BuiltinLoaderOps* table = const_cast<BuiltinLoaderOps*>(TableOf(ops));
  // The size comes from the table, so a caller of Ldr_InitFileLoaderSized can keep fields of its
  // own behind the FileLoaderRecord; they start at zero.
  auto* record = static_cast<FileLoaderRecord*>(Mem_AllocZeroed(table->recordSize));
  if (record == nullptr) return nullptr;
  record->table = table;
  // The zeroed block would otherwise look like an open file number 0 to CloseFile.
  record->file = -1;
  return record;
}

void Ldr_FileClose(void* instance, LoadEntry* entry) {
  auto* record = static_cast<FileLoaderRecord*>(instance);
  CloseFile(record, entry);
  Mem_Free(record);
}

// Closes the file but keeps the record. Ldr_FileClose comes later and, without an override, finds
// the file already closed.
void Ldr_FileFinish(void* instance, LoadEntry* entry) {
  auto* record = static_cast<FileLoaderRecord*>(instance);
  if (entry->flags & ENTRY_BUSY) Req_CommitBody(entry);
  CloseFile(record, entry);
}

// Each poll takes one step: state 0 opens, 1 reads, 2 closes and reports, 3 is done. A result of 0
// with a delay of 0 asks for another poll at once.
int32_t Ldr_FilePoll(void* instance, LoadEntry* entry, int32_t* delay) {
  *delay = 0;
  auto* record = static_cast<FileLoaderRecord*>(instance);
  BuiltinLoaderOps* table = record->table;
  switch (record->state) {
    case 0: {
      const int32_t opened = table->openOverride != nullptr ? table->openOverride(record, entry, table)
                                                            : Ldr_FileStartOpen(record, entry, table);
      if (opened == 0) return 0;
      if (opened != 1) {
        // An override may fail without setting an error, and the load must not be reported as
        // failed with none.
        if (entry->error == 0) Req_SetEntryError(entry, -300);
        record->state = 3;
        return 3;
      }
      record->state = 1;
      return 0;
    }
    case 1: {
      const int32_t ended = table->readOverride != nullptr ? table->readOverride(record, entry, table)
                                                           : Ldr_FileReadStep(record, entry, table);
      // The file is not closed here: the next poll does it in state 2, and until then the load is
      // not reported as complete.
      if (ended) record->state = 2;
      return 0;
    }
    case 2:
      CloseFile(record, entry);
      record->state = 3;
      // A read error is reported as a failure, as the other loaders report theirs.
      return (entry->flags & ENTRY_FAILED) ? 3 : 1;
    default:
      return 0;
  }
}

}  // namespace

// For "data:text/html;base64,QUJD" the type starts at 5 with length 9, base64 is set and the data
// starts at 22. The result is 1 for a well-formed URL and 0 otherwise.
int32_t Ldr_ParseDataUrl(const char* text, int32_t length, DataUrlParts* parts) {
  *parts = DataUrlParts{};
  constexpr int32_t scheme = 5;  // "data:"
  // Requiring more than five characters also makes the read of text[5] below valid.
  if (length <= scheme || Str_CompareNNoCase(text, "data:", scheme) != 0) return 0;
  int32_t at = scheme;
  parts->typeOffset = scheme;
  if (text[at] != ',' && text[at] != ';') {
    while (at < length && text[at] != ';' && text[at] != ',') at++;
    at = Ldr_ScanDataParams(text, length, at);
    if (at < 0) return 0;
  }
  // The parameters belong to the type but the base64 marker does not, since the scan stops in
  // front of it.
  parts->typeLength = at - scheme;
  if (text[at] == ',') {
    parts->dataOffset = at + 1;
    return 1;
  }
  // The base64 marker must follow directly, and the data begins after its ','.
  constexpr int32_t marker = 7;  // ";base64"
  // The length test comes first so that text[at + marker] lies within the text. The scan accepts a
  // marker followed by blanks, but this check does not: ";base64 ," is refused.
  if (length - at > marker && Str_CompareNNoCase(text + at, ";base64", marker) == 0 && text[at + marker] == ',') {
    parts->base64 = 1;
    parts->dataOffset = at + marker + 1;
    return 1;
  }
  return 0;
}

int32_t Ldr_IsAboutBlank(Atom url) {
  if (url == nullptr) return 0;
  const char* text = Atom_Text(url);
  const int32_t length = Atom_Length(url);
  // Only the scheme ignores case: "ABOUT:blank" matches and "about:Blank" does not. The length
  // must be exactly 6 + 5, so anything after "blank" makes it a different page.
  return length == 11 && Str_CompareNNoCase(text, "about:", 6) == 0 && std::memcmp(text + 6, "blank", 5) == 0 ? 1 : 0;
}

int32_t Ldr_InitDataLoader(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes) {
  InitTable(table, mime, schemes);
  table->ops.open = Ldr_DataOpen;
  table->ops.close = Ldr_DataClose;
  table->ops.poll = Ldr_DataPoll;
  table->ops.finish = DataFinish;
  return 1;
}

int32_t Ldr_InitAboutLoader(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes) {
  InitTable(table, mime, schemes);
  table->ops.open = Ldr_AboutOpen;
  table->ops.close = AboutClose;
  table->ops.poll = Ldr_AboutPoll;
  table->ops.finish = AboutFinish;
  return 1;
}

int32_t Ldr_InitFileLoaderSized(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes,
                                int32_t recordSize) {
  InitTable(table, mime, schemes);
  table->ops.open = Ldr_FileOpen;
  table->ops.close = Ldr_FileClose;
  table->ops.poll = Ldr_FilePoll;
  table->ops.finish = Ldr_FileFinish;
  constexpr auto least = static_cast<int32_t>(sizeof(FileLoaderRecord));
  // A smaller size is raised to that of the record, because Ldr_FileOpen writes the record's
  // fields into a block of this size.
  table->recordSize = recordSize > least ? recordSize : least;
  table->readSize = FILE_LOADER_READ_SIZE;
  // The file functions are reached through the table, so they can be replaced after this call
  // without overriding the whole open, read or close step.
  table->fileOpen = Port_FileOpen;
  table->fileClose = Port_FileClose;
  table->fileRead = Port_FileRead;
  return 1;
}

int32_t Ldr_InitFileLoader(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes) {
  return Ldr_InitFileLoaderSized(table, mime, schemes, static_cast<int32_t>(sizeof(FileLoaderRecord)));
}
