// The media folder objects below widget.system.
#include "widgetpkg/media_folders.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "platform/os_file.h"
#include "platform/os_folder.h"
#include "platform/os_folder_entries.h"
#include "urlmime/url.h"
#include "widgetpkg/hostext_binding.h"
#include "widgetpkg/script_text.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

// Lets scripts pick, list and inspect files in the user's image, movie and music folders, through
// objects that share one class and method table and differ only in the kind kept in their user
// word. A URL from a script goes through MediaPath, which resolves it and accepts it only inside
// one of those folders; paths go back to the script as percent-escaped URLs. Choosing a file spans
// several calls: the object holds the state of its request, the player's callback moves it on, and
// a later call collects the answer. The folders are asked of the player host at each use and not
// kept here.
constexpr int32_t kPathBytes = 4096;
constexpr char kFilePrefix[] = "file:///";
constexpr int32_t kFilePrefixLength = 8;

// The states run idle, waiting, answered and back to idle. SelectFile makes each move but the one
// to answered, which belongs to SelectionAnswered.
enum : int32_t { SELECT_IDLE = 0, SELECT_WAITING = 1, SELECT_ANSWERED = 2 };

// One folder object's data.
struct FolderInstance {
  // A zeroed block starts as SELECT_IDLE, so Construct need not set it.
  int32_t selectionState;  // SELECT_*
  intptr_t spare[2];
  // Owned by the object from the answer until SelectFile takes it; Destruct frees one that was
  // never collected.
  char *selectedPath;      // the chosen path (a fixed block), or null
  int32_t kind;            // WJS_FOLDER_*
};

const WjsFileSelection *Files() {
  const WjsPlayerHost *host = Wjs_GetPlayerHost();
  return host != nullptr ? host->files : nullptr;
}
// Call this only after Files() gave a service: it reads the host without a null check of its own.
void *FilesContext() { return Wjs_GetPlayerHost()->context; }

// The kind's folder from the player, resolved: its length, or 0.
int32_t ResolvedFolder(int32_t kind, char *out, int32_t capacity) {
  const WjsFileSelection *files = Files();
  char folder[kPathBytes];
  if (files == nullptr || files->folder == nullptr || files->folder(FilesContext(), kind, folder, kPathBytes) != 1)
    return 0;
  // The text comes from the player, so it is ended here before it is read as a string.
  folder[kPathBytes - 1] = '\0';
  return Os_ResolvePath(folder, out, capacity);
}

// Whether path (absolute, without a trailing "/") is root or below it.
bool IsWithin(const char *path, const char *root, int32_t rootLength) {
  // A matching prefix is not enough. With root "/home/u/Music" (13 bytes), "/home/u/Music2"
  // matches too, but its byte 13 is '2' and not '/' or the end, so it is outside. Root "/" needs
  // its own case, as the byte after it already belongs to a name.
  if (rootLength <= 0 || strncmp(path, root, static_cast<size_t>(rootLength)) != 0) return false;
  return path[rootLength] == '\0' || path[rootLength] == '/' || (rootLength == 1 && root[0] == '/');
}

bool WithinMediaFolders(const char *path) {
  // Relies on the three kinds being consecutive numbers. A kind whose folder is missing or cannot
  // be resolved is skipped and the others still count.
  for (int32_t kind = WJS_FOLDER_IMAGE; kind <= WJS_FOLDER_MUSIC; kind++) {
    char root[kPathBytes];
    const int32_t n = ResolvedFolder(kind, root, kPathBytes);
    if (n > 0 && IsWithin(path, root, n)) return true;
  }
  return false;
}

// Whether an absolute path holds a "." or ".." component, which a lexical check cannot judge.
bool HasDotComponent(const char *path) {
  // Looks only behind a '/', which suffices because the path is absolute. "/a/../b" and "/a/." are
  // found, while "/a/..b" is an ordinary name.
  for (const char *p = path; *p != '\0'; p++) {
    if (*p != '/') continue;
    const char *c = p + 1;
    if (c[0] == '.' && (c[1] == '\0' || c[1] == '/')) return true;
    if (c[0] == '.' && c[1] == '.' && (c[2] == '\0' || c[2] == '/')) return true;
  }
  return false;
}

// GetItems gives undefined for a refused path and an empty list for a missing one; GetItemInfo
// gives undefined for both.
enum PathAnswer { PATH_REFUSED, PATH_MISSING, PATH_FOUND };

// A script's "file:///" URL as a resolved path inside the media folders. A path that does not
// exist is PATH_MISSING when the existing folders above it lie inside them.
PathAnswer MediaPath(const char *url, char *resolved, int32_t capacity) {
  if (url == nullptr || strncmp(url, kFilePrefix, kFilePrefixLength) != 0) return PATH_REFUSED;
  const char *rest = url + kFilePrefixLength;
  const int32_t restLength = static_cast<int32_t>(strlen(rest));
  // The 2 bytes are the leading '/' and the terminator around the rest of the URL.
  if (restLength + 2 > kPathBytes) return PATH_REFUSED;
  char path[kPathBytes];
  path[0] = '/';
  const int32_t decoded = Url_Unescape(path + 1, rest, restLength);
  if (decoded < 0 || static_cast<int32_t>(strnlen(path + 1, static_cast<size_t>(decoded))) != decoded)
    return PATH_REFUSED;  // a NUL would cut the path short
  path[decoded + 1] = '\0';
  int32_t n = decoded + 1;
  while (n > 1 && path[n - 1] == '/') path[--n] = '\0';
  // The check is made on the resolved path, so a link inside a media folder that leads elsewhere
  // is refused.
  if (Os_ResolvePath(path, resolved, capacity) > 0) return WithinMediaFolders(resolved) ? PATH_FOUND : PATH_REFUSED;
  // Resolving failed, so dots are still in the text. In "/m/none/../../x" the walk below would
  // stop at "/m" although the path leads out of it.
  if (HasDotComponent(path)) return PATH_REFUSED;
  // The nearest folder above that exists decides, links resolved.
  char parent[kPathBytes];
  // n + 1 bytes take the terminator along; n was kept in step while trailing slashes were cut.
  memcpy(parent, path, static_cast<size_t>(n) + 1);
  while (char *slash = strrchr(parent, '/')) {
    // Only the root is left above, and it is not tried.
    if (slash == parent) return PATH_REFUSED;
    *slash = '\0';
    // On PATH_MISSING, resolved holds the folder found above and not the path asked for, so
    // callers must not use it as the item.
    if (Os_ResolvePath(parent, resolved, capacity) > 0) return WithinMediaFolders(resolved) ? PATH_MISSING : PATH_REFUSED;
  }
  return PATH_REFUSED;
}

// UTF-16 units of UTF-8 text.
int32_t WideUnits(const char *text) {
  // Counts each byte that starts a character and skips continuation bytes (10xxxxxx). A lead byte
  // from 0xf0 up counts twice, so a letter, a two-byte character and a four-byte one give 1 + 1 +
  // 2 = 4 units from 7 bytes.
  int32_t units = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
    if ((*p & 0xc0) != 0x80) units++;
    if (*p >= 0xf0) units++;  // a surrogate pair
  }
  return units;
}

// "file:///" and the absolute path, percent-escaped, appended to the text.
void AppendFileUrl(WjsScriptText *text, const char *path, char quote) {
  static const char kHex[] = "0123456789ABCDEF";
  const int32_t n = static_cast<int32_t>(strlen(path));
  char *url = static_cast<char *>(Mem_Alloc(kFilePrefixLength + 3 * n + 1));
  if (url == nullptr) {
    text->failed = 1;
    return;
  }
  memcpy(url, kFilePrefix, kFilePrefixLength);
  int32_t length = kFilePrefixLength;
  // The prefix already ends in the path's first '/', so that one is skipped.
  for (int32_t i = path[0] == '/' ? 1 : 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("/-._~!$&'()*+,;=:@", c)) {
      url[length++] = static_cast<char>(c);
    } else {
      url[length++] = '%';
      url[length++] = kHex[c >> 4];
      url[length++] = kHex[c & 15];
    }
  }
  // With a quote the URL becomes a string literal inside script text, as ListEntry needs; with 0
  // the bare bytes are added, for the plain string of SelectFile.
  if (quote != 0)
    Wjs_AppendScriptString(text, url, length, quote);
  else
    Wjs_AppendScriptBytes(text, url, length);
  Mem_Free(url);
}

// ---- Methods ----

int32_t Construct(intptr_t userWord, intptr_t, intptr_t, intptr_t *out) {
  FolderInstance *folder = static_cast<FolderInstance *>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(FolderInstance))));
  if (folder == nullptr) return WJS_NO_MEMORY;
  // The user word is the kind itself, not a pointer.
  folder->kind = static_cast<int32_t>(userWord);
  *out = reinterpret_cast<intptr_t>(folder);
  return 0;
}

void Destruct(intptr_t, intptr_t data) {
  FolderInstance *folder = reinterpret_cast<FolderInstance *>(data);
  if (folder == nullptr) return;
  // Only this object's request can be pending while it waits: no answer may reach it once freed.
  const WjsFileSelection *files = Files();
  // Withdrawing names no requester, so it is called only while this object waits; otherwise it
  // could drop the request of another folder object.
  if (folder->selectionState == SELECT_WAITING && files != nullptr && files->withdraw != nullptr)
    files->withdraw(FilesContext());
  if (folder->selectedPath != nullptr) Mem_Free(folder->selectedPath);
  Mem_Free(folder);
}

// Takes its own copy of the path, so the caller's text need not outlast the call. A null path and
// a failed copy both leave selectedPath null, which SelectFile returns as undefined. An answer to
// an object that is not waiting is ignored.
void SelectionAnswered(intptr_t requester, const char *path) {
  FolderInstance *folder = reinterpret_cast<FolderInstance *>(requester);
  if (folder == nullptr || folder->selectionState != SELECT_WAITING) return;
  folder->selectedPath = nullptr;
  if (path != nullptr) {
    const size_t n = strlen(path);
    folder->selectedPath = static_cast<char *>(Mem_Alloc(static_cast<int32_t>(n + 1)));
    if (folder->selectedPath != nullptr) memcpy(folder->selectedPath, path, n + 1);
  }
  folder->selectionState = SELECT_ANSWERED;
}

// Works by being called again: the first call places the request and yields, calls in between
// yield, and the one that finds SELECT_ANSWERED returns the URL and resets the object.
int32_t SelectFile(intptr_t, intptr_t, intptr_t data, intptr_t, int32_t, HostValue *, HostValue *result) {
  FolderInstance *folder = reinterpret_cast<FolderInstance *>(data);
  Wjs_SetUndefined(result);
  if (folder == nullptr) return WJS_FAILED;
  if (folder->selectionState == SELECT_IDLE) {
    const WjsFileSelection *files = Files();
    if (files == nullptr || files->request == nullptr) return 0;  // no selection here: undefined
    // Waiting first: the player may answer at once, from inside its request.
    folder->selectionState = SELECT_WAITING;
    if (files->request(FilesContext(), folder->kind, reinterpret_cast<intptr_t>(folder), SelectionAnswered) != 1) {
      // Back to idle, so that the repeated call places the request anew instead of waiting for an
      // answer that was never asked for.
      folder->selectionState = SELECT_IDLE;
      return WJS_YIELD;  // another selection is pending: asked again later
    }
  }
  if (folder->selectionState == SELECT_WAITING) return WJS_YIELD;
  // The path is taken over and the state reset before anything below can fail, so the next
  // selectFile starts a new request in any case.
  char *path = folder->selectedPath;
  folder->selectedPath = nullptr;
  folder->selectionState = SELECT_IDLE;
  if (path == nullptr) return 0;
  WjsScriptText text;
  Wjs_BeginScriptText(&text);
  AppendFileUrl(&text, path, 0);
  Mem_Free(path);
  if (text.failed) {
    Wjs_FreeScriptText(&text);
    return WJS_NO_MEMORY;
  }
  Buf_End(text.handle, &text.cursor);
  // The result is a plain string and not script text, so the buffer is copied and freed here
  // instead of going through Wjs_FinishScriptText.
  Wjs_SetStringCopy(result, static_cast<const char *>(Mem_Lock(text.handle)));
  Mem_Unlock(text.handle);
  Mem_FreeHandle(text.handle);
  // The result was set to undefined at the start, so its type tells whether the copy succeeded.
  return result->type == HOSTVAL_STRING ? 0 : WJS_NO_MEMORY;
}

// What GetItems hands to ListEntry through the untyped context; text and folder are borrowed from
// its stack and valid only during the listing.
struct Listing {
  WjsScriptText *text;
  const char *folder;
  int32_t folderLength;
  int32_t count;
};

int32_t ListEntry(void *context, const char *name) {
  Listing *listing = static_cast<Listing *>(context);
  const size_t n = strlen(name);
  // One byte more for the separator and one for the terminator.
  char *path = static_cast<char *>(Mem_Alloc(listing->folderLength + 1 + static_cast<int32_t>(n) + 1));
  if (path == nullptr) {
    listing->text->failed = 1;
    return 1;
  }
  memcpy(path, listing->folder, static_cast<size_t>(listing->folderLength));
  int32_t at = listing->folderLength;
  // A folder that already ends in '/', such as the root, gets no second one.
  if (at == 0 || path[at - 1] != '/') path[at++] = '/';
  memcpy(path + at, name, n + 1);
  if (listing->count++ > 0) Wjs_AppendScriptBytes(listing->text, ",", 1);
  AppendFileUrl(listing->text, path, '\'');
  Mem_Free(path);
  return listing->text->failed ? 1 : 0;
}

// The words "null" and "undefined" as text count like the values themselves and select the
// object's own folder.
bool IsDefaultFolderArgument(const HostValue &v) {
  if (v.type == HOSTVAL_NULL || v.type == HOSTVAL_UNDEFINED || v.type == HOSTVAL_ABSENT) return true;
  return v.type == HOSTVAL_STRING && v.payload.text != nullptr &&
         (strcmp(v.payload.text, "null") == 0 || strcmp(v.payload.text, "undefined") == 0);
}

int32_t GetItems(intptr_t userWord, intptr_t, intptr_t, intptr_t, int32_t count, HostValue *arguments,
                 HostValue *result) {
  Wjs_SetUndefined(result);
  char folder[kPathBytes];
  int32_t length = 0;
  // The count is tested first, since without arguments there is no arguments[0] to read.
  if (count < 1 || IsDefaultFolderArgument(arguments[0])) {
    length = ResolvedFolder(static_cast<int32_t>(userWord), folder, kPathBytes);
  } else {
    if (arguments[0].type != HOSTVAL_STRING) return 0;
    const PathAnswer answer = MediaPath(arguments[0].payload.text, folder, kPathBytes);
    if (answer == PATH_REFUSED) return 0;
    // PATH_MISSING leaves length at 0, so the script gets [] and not undefined.
    if (answer == PATH_FOUND) length = static_cast<int32_t>(strlen(folder));
  }
  WjsScriptText text;
  if (!Wjs_BeginScriptText(&text)) return WJS_NO_MEMORY;
  Wjs_AppendScriptBytes(&text, "[", 1);
  // A folder path the listing cannot hold with its "/" and terminator lists nothing, as a listing
  // that cannot start.
  if (length > 0 && WideUnits(folder) + 2 <= WJS_LISTING_PATH_UNITS) {
    Listing listing = {&text, folder, length, 0};
    Os_ListFolderEntries(folder, ListEntry, &listing);
  }
  Wjs_AppendScriptBytes(&text, "]", 1);
  return Wjs_FinishScriptText(&text, result);
}

// A time of the file system as a stamp.
TimeStamp StampOf(const OsEntryTime &time) {
  // Rounds down, also before 1970, so the milliseconds of the day stay at 0 or above. For -1
  // second the day is -((1 + 86399) / 86400) = -1 and the time (-1 + 86400) * 1000 = 86,399,000
  // ms.
  int64_t day = time.seconds >= 0 ? time.seconds / 86400 : -((-time.seconds + 86399) / 86400);
  const int64_t ms = (time.seconds - day * 86400) * 1000 + time.nanoseconds / 1000000;
  return TimeStamp{static_cast<int32_t>(day), static_cast<int32_t>(ms)};
}

int32_t GetItemInfo(intptr_t, intptr_t, intptr_t, intptr_t, int32_t count, HostValue *arguments, HostValue *result) {
  Wjs_SetUndefined(result);
  if (count < 1 || arguments[0].type != HOSTVAL_STRING) return 0;
  char path[kPathBytes];
  if (MediaPath(arguments[0].payload.text, path, kPathBytes) != PATH_FOUND) return 0;
  OsEntryInfo info;
  if (Os_GetEntryInfo(path, &info) != 1) return 0;
  // A file that cannot be opened for reading gives undefined; the open serves only as this test.
  if (!info.folder) {
    const int32_t file = Os_FileOpen(path, OS_FILE_READ);
    if (file < 0) return 0;
    Os_FileClose(file);
  }
  // The name the script gave, not the one its links lead to.
  const char *url = arguments[0].payload.text + kFilePrefixLength;
  // Cuts out the last component, ignoring trailing slashes: for "m/a%20b/" end goes from 8 to 7
  // and start to 2, and "a%20b" is unescaped to "a b". MediaPath has already checked the prefix
  // and limited the length, so the name fits its buffer.
  int32_t end = static_cast<int32_t>(strlen(url));
  while (end > 0 && url[end - 1] == '/') end--;
  int32_t start = end;
  while (start > 0 && url[start - 1] != '/') start--;
  char name[kPathBytes];
  const int32_t nameLength = Url_Unescape(name, url + start, end - start);
  WjsScriptText text;
  if (!Wjs_BeginScriptText(&text)) return WJS_NO_MEMORY;
  Wjs_AppendScriptCStr(&text, "({name:");
  Wjs_AppendScriptString(&text, name, nameLength > 0 ? nameLength : 0, '\'');
  Wjs_AppendScriptCStr(&text, info.folder ? ",folder:true" : ",folder:false");
  // Folders are described by name and the folder flag alone.
  if (!info.folder) {
    Wjs_AppendScriptCStr(&text, ",size:");
    Wjs_AppendScriptInt(&text, info.size);
    const TimeStamp created = StampOf(info.created), modified = StampOf(info.modified);
    Wjs_AppendScriptCStr(&text, ",createdDate:");
    Wjs_AppendScriptDate(&text, &created);
    Wjs_AppendScriptCStr(&text, ",modifiedDate:");
    Wjs_AppendScriptDate(&text, &modified);
  }
  Wjs_AppendScriptCStr(&text, "})");
  return Wjs_FinishScriptText(&text, result);
}

// The number of entries must agree with methodCount in Wjs_RegisterMediaFolders.
const MethodInfo kFolderMethods[] = {
    {.name = "selectFile", .argumentCount = 0, .argumentTypes = {}, .reserved = {0, 0},
     .resultType = HOSTVAL_STRING, .function = SelectFile},
    {.name = "getItems", .argumentCount = 1, .argumentTypes = {HOSTVAL_STRING}, .reserved = {0, 0},
     .resultType = HOSTVAL_SCRIPT, .function = GetItems},
    {.name = "getItemInfo", .argumentCount = 1, .argumentTypes = {HOSTVAL_STRING}, .reserved = {0, 0},
     .resultType = HOSTVAL_SCRIPT, .function = GetItemInfo},
};

}  // namespace

int32_t Wjs_RegisterMediaFolders(WjsRegistry *registry) {
  // In the order of the WJS_FOLDER_* kinds, which start at 1, so kind - 1 is the index.
  static const char *const kPaths[] = {"widget.system.imageFolder", "widget.system.movieFolder",
                                       "widget.system.musicFolder"};
  for (int32_t kind = WJS_FOLDER_IMAGE; kind <= WJS_FOLDER_MUSIC; kind++) {
    const ObjectInfo info = {.className = "DataFolder",
                             .construct = Construct,
                             .destruct = Destruct,
                             .methodCount = 3,
                             .methods = kFolderMethods,
                             .propertyCount = 0,
                             .properties = nullptr,
                             .userWord = kind};
    // The first failure ends the loop, and objects registered before it are not taken back here.
    if (Wjs_RegisterObjectAtPath(registry, kPaths[kind - 1], &info) != WJS_OK) return 0;
  }
  return 1;
}
