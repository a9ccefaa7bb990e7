#include "platform/os_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os_paths.h"
#include "platform/os_private_file.h"

namespace {

// File layout, all numbers 32-bit little-endian: the 8-byte magic, the key count, then per key its
// canonical path (length, bytes), its value count and per value the name (length, bytes), the type
// and the data (length, bytes).
constexpr char MAGIC[8] = {'T', 'B', 'R', 'E', 'G', '0', '1', '\n'};
constexpr uint32_t MAX_FIELD = 1u << 24;  // no path, name or value is larger

struct Value {
  std::string name;  // as first written
  uint32_t type;
  std::vector<uint8_t> data;
};

struct Key {
  std::string path;  // "<root>\part\part", as first written
  std::vector<Value> values;
};

struct Watch {
  std::string keyId;
  std::string valueId;
  OsWindow window;
  uint32_t message;
};

struct Store {
  std::mutex lock;
  bool loaded = false;
  std::string file;
  // The file could not be read and could not be moved aside either: it is not written over.
  bool keepOff = false;
  int32_t damage = OS_REG_DAMAGE_NONE;  // what the last load found
  bool kept = false;                    // the damaged file was moved to <file>.damaged
  bool saved = false;                   // the file holds what memory holds
  int32_t batchDepth = 0;               // open batches: changes wait for the outermost end
  bool batchChanged = false;            // a change waits for the end of the batch
  std::map<std::string, Key> keys;          // by lower-cased path
  std::map<OsRegKey, std::string> handles;  // open key -> lower-cased path
  OsRegKey nextHandle = 1;
  std::vector<Watch> watches;
};

Store& TheStore() {
  static Store store;
  return store;
}

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const char* RootName(int32_t root) {
  switch (root) {
    case OS_REG_ROOT_CLASSES: return "classes";
    case OS_REG_ROOT_USER: return "user";
    case OS_REG_ROOT_MACHINE: return "machine";
    default: return nullptr;
  }
}

// Joins a base path and a relative one, dropping empty parts; false for a path with a part that is
// "." or ".." or holds a control character, which no caller means.
bool JoinPath(const std::string& base, const char* relative, std::string* out) {
  std::string result = base;
  std::string part;
  for (const char* p = relative;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (part == "." || part == "..") return false;
      if (!part.empty()) result += "\\" + part;
      part.clear();
      if (*p == '\0') break;
    } else {
      if (static_cast<unsigned char>(*p) < 0x20) return false;
      part += *p;
    }
  }
  *out = result;
  return true;
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>* out, const void* data, size_t n) {
  Put32(out, static_cast<uint32_t>(n));
  const uint8_t* b = static_cast<const uint8_t*>(data);
  out->insert(out->end(), b, b + n);
}

std::vector<uint8_t> Serialize(const Store& s) {
  std::vector<uint8_t> out(MAGIC, MAGIC + sizeof(MAGIC));
  Put32(&out, static_cast<uint32_t>(s.keys.size()));
  for (const auto& [id, key] : s.keys) {
    PutBytes(&out, key.path.data(), key.path.size());
    Put32(&out, static_cast<uint32_t>(key.values.size()));
    for (const Value& v : key.values) {
      PutBytes(&out, v.name.data(), v.name.size());
      Put32(&out, v.type);
      PutBytes(&out, v.data.data(), v.data.size());
    }
  }
  return out;
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool ranOut = false;  // a field reached past the end
  bool Get32(uint32_t* v) {
    if (size - at < 4) return !(ranOut = true);
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    at += 4;
    return true;
  }
  bool GetBytes(std::vector<uint8_t>* out) {
    uint32_t n;
    if (!Get32(&n) || n > MAX_FIELD) return false;
    if (size - at < n) return !(ranOut = true);
    out->assign(data + at, data + at + n);
    at += n;
    return true;
  }
  bool GetText(std::string* out) {
    std::vector<uint8_t> bytes;
    if (!GetBytes(&bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
  }
};

// A sound key path names a known root and has no empty, "." or ".." part and no control character.
bool SoundPath(const std::string& path) {
  size_t cut = path.find('\\');
  std::string root = path.substr(0, cut);
  if (root != "classes" && root != "user" && root != "machine") return false;
  if (cut == std::string::npos) return true;
  std::string rebuilt;
  return JoinPath(root, path.c_str() + cut + 1, &rebuilt) && rebuilt == path;
}

bool ParseKeys(Reader& r, std::map<std::string, Key>* keys) {
  uint32_t keyCount = 0;
  if (!r.Get32(&keyCount)) return false;
  for (uint32_t k = 0; k < keyCount; ++k) {
    Key key;
    uint32_t valueCount = 0;
    if (!r.GetText(&key.path) || !SoundPath(Lower(key.path)) || !r.Get32(&valueCount)) return false;
    std::string id = Lower(key.path);
    if (keys->count(id) != 0) return false;
    for (uint32_t i = 0; i < valueCount; ++i) {
      Value v;
      if (!r.GetText(&v.name) || !r.Get32(&v.type) || !r.GetBytes(&v.data)) return false;
      for (const Value& other : key.values)
        if (Lower(other.name) == Lower(v.name)) return false;
      key.values.push_back(std::move(v));
    }
    (*keys)[id] = std::move(key);
  }
  return true;
}

// OS_REG_DAMAGE_NONE with the keys, or what is wrong with the bytes.
int32_t Parse(const uint8_t* data, size_t size, std::map<std::string, Key>* keys) {
  if (size == 0) return OS_REG_DAMAGE_EMPTY;
  if (size < sizeof(MAGIC) || std::memcmp(data, MAGIC, sizeof(MAGIC)) != 0) return OS_REG_DAMAGE_NOT_A_STORE;
  Reader r{data, size, sizeof(MAGIC)};
  return ParseKeys(r, keys) && r.at == size ? OS_REG_DAMAGE_NONE
         : r.ranOut                        ? OS_REG_DAMAGE_CUT_SHORT
                                           : OS_REG_DAMAGE_BROKEN;
}

std::string DefaultFile() {
  char root[4096];
  if (Os_GetDataRoot(root, sizeof(root)) < 0) return std::string();
  return std::string(root) + "/registry.dat";
}

// Reads the store file. One that is there but cannot be read, or is not a sound store, is moved
// to <file>.damaged before anything is written, so that the next change never replaces it unkept;
// when it cannot be moved, the store keeps off the file for the rest of the run.
int32_t LoadLocked(Store& s, const char* path) {
  s.keys.clear();
  s.handles.clear();
  s.watches.clear();
  s.file = path != nullptr ? std::string(path) : DefaultFile();
  s.loaded = true;
  s.keepOff = false;
  s.damage = OS_REG_DAMAGE_NONE;
  s.kept = false;
  s.saved = false;
  s.batchChanged = false;  // what a batch changed belonged to the store read before
  if (s.file.empty()) return OS_REG_OK;
  int fd = open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
  std::map<std::string, Key> keys;
  if (fd < 0) {
    if (errno == ENOENT) return OS_REG_OK;
    s.damage = OS_REG_DAMAGE_UNREADABLE;
  } else {
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    close(fd);
    s.damage = n < 0 ? OS_REG_DAMAGE_UNREADABLE : Parse(bytes.data(), bytes.size(), &keys);
  }
  if (s.damage == OS_REG_DAMAGE_NONE) {
    s.keys = std::move(keys);
    s.saved = true;
    return OS_REG_OK;
  }
  s.kept = Os_KeepDamagedFile(s.file.c_str()) == 1;
  s.keepOff = !s.kept;
  return OS_REG_DAMAGED;
}

void EnsureLoaded(Store& s) {
  if (!s.loaded) LoadLocked(s, nullptr);
}

// Writes the whole store to a temporary file beside the store file, flushes it and renames it over
// the store file.
int32_t SaveLocked(Store& s) {
  s.saved = false;
  if (s.file.empty() || s.keepOff) return OS_REG_WRITE_FAILED;
  if (s.batchDepth > 0) {
    s.batchChanged = true;
    return OS_REG_OK;
  }
  std::vector<uint8_t> bytes = Serialize(s);
  std::string temp = s.file + ".tmp." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return OS_REG_WRITE_FAILED;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), s.file.c_str()) != 0) {
    unlink(temp.c_str());
    return OS_REG_WRITE_FAILED;
  }
  s.saved = true;
  return OS_REG_OK;
}

void NotifyLocked(const Store& s, const std::string& keyId, const std::string& valueId) {
  for (const Watch& w : s.watches)
    if (w.keyId == keyId && w.valueId == valueId) Os_PostMessage(w.window, w.message, 0, 0);
}

OsRegKey NewHandleLocked(Store& s, const std::string& id) {
  OsRegKey handle = s.nextHandle++;
  s.handles[handle] = id;
  return handle;
}

Key* KeyOfLocked(Store& s, OsRegKey handle) {
  auto h = s.handles.find(handle);
  if (h == s.handles.end()) return nullptr;
  auto k = s.keys.find(h->second);
  return k == s.keys.end() ? nullptr : &k->second;
}

int32_t OpenLocked(Store& s, const std::string& base, const char* path, bool create, OsRegKey* out) {
  std::string full;
  if (path == nullptr || out == nullptr || !JoinPath(base, path, &full)) return OS_REG_BAD_ARGUMENT;
  std::string id = Lower(full);
  if (s.keys.count(id) == 0) {
    if (!create) return OS_REG_NOT_FOUND;
    // Create every missing ancestor, then save once.
    std::string walked;
    size_t at = 0;
    while (at != std::string::npos) {
      size_t next = full.find('\\', at);
      walked = full.substr(0, next);
      if (s.keys.count(Lower(walked)) == 0) s.keys[Lower(walked)] = Key{walked, {}};
      at = next == std::string::npos ? next : next + 1;
    }
    if (SaveLocked(s) != OS_REG_OK) return OS_REG_WRITE_FAILED;
  }
  *out = NewHandleLocked(s, id);
  return OS_REG_OK;
}

}  // namespace

int32_t Os_RegUseFile(const char* path) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  return LoadLocked(s, path);
}

namespace {
int32_t OpenRoot(int32_t root, const char* path, bool create, OsRegKey* out) {
  const char* name = RootName(root);
  if (name == nullptr) return OS_REG_BAD_ARGUMENT;
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  EnsureLoaded(s);
  if (s.keys.count(name) == 0) s.keys[name] = Key{name, {}};  // roots always exist
  return OpenLocked(s, name, path, create, out);
}
}  // namespace

int32_t Os_RegOpenKey(int32_t root, const char* path, OsRegKey* out) { return OpenRoot(root, path, false, out); }

int32_t Os_RegCreateKey(int32_t root, const char* path, OsRegKey* out) { return OpenRoot(root, path, true, out); }

int32_t Os_RegOpenSubKey(OsRegKey key, const char* path, OsRegKey* out) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  Key* base = KeyOfLocked(s, key);
  if (base == nullptr) return OS_REG_NOT_FOUND;
  return OpenLocked(s, base->path, path, false, out);
}

int32_t Os_RegCloseKey(OsRegKey key) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.handles.erase(key) != 0 ? OS_REG_OK : OS_REG_BAD_ARGUMENT;
}

int32_t Os_RegQueryValue(OsRegKey key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  if (name == nullptr) return OS_REG_BAD_ARGUMENT;
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  Key* k = KeyOfLocked(s, key);
  if (k == nullptr) return OS_REG_NOT_FOUND;
  std::string id = Lower(name);
  for (const Value& v : k->values) {
    if (Lower(v.name) != id) continue;
    if (type != nullptr) *type = v.type;
    uint32_t needed = static_cast<uint32_t>(v.data.size());
    if (data == nullptr) {
      if (size != nullptr) *size = needed;
      return OS_REG_OK;
    }
    if (size == nullptr) return OS_REG_BAD_ARGUMENT;
    if (*size < needed) {
      *size = needed;
      return OS_REG_MORE_DATA;
    }
    if (needed != 0) std::memcpy(data, v.data.data(), needed);
    *size = needed;
    return OS_REG_OK;
  }
  return OS_REG_NOT_FOUND;
}

int32_t Os_RegSetValue(OsRegKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
  if (name == nullptr || (data == nullptr && size != 0) || size > MAX_FIELD) return OS_REG_BAD_ARGUMENT;
  if (type == OS_REG_TYPE_NUMBER && size != 4) return OS_REG_BAD_ARGUMENT;
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  Key* k = KeyOfLocked(s, key);
  if (k == nullptr) return OS_REG_NOT_FOUND;
  std::string id = Lower(name);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  Value* slot = nullptr;
  for (Value& v : k->values)
    if (Lower(v.name) == id) slot = &v;
  // The file already holds a value written again unchanged: saving it again would only cost a
  // synchronous write (start-up writes many settings as they were).
  const bool unchanged = s.saved && slot != nullptr && slot->type == type && slot->data.size() == size &&
                         (size == 0 || std::memcmp(slot->data.data(), bytes, size) == 0);
  if (slot == nullptr) {
    k->values.push_back(Value{name, type, {}});
    slot = &k->values.back();
  }
  slot->type = type;
  slot->data.assign(bytes, bytes + size);
  int32_t result = unchanged ? OS_REG_OK : SaveLocked(s);
  NotifyLocked(s, s.handles[key], id);
  return result;
}

int32_t Os_RegDeleteValue(OsRegKey key, const char* name) {
  if (name == nullptr) return OS_REG_BAD_ARGUMENT;
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  Key* k = KeyOfLocked(s, key);
  if (k == nullptr) return OS_REG_NOT_FOUND;
  std::string id = Lower(name);
  for (size_t i = 0; i < k->values.size(); ++i) {
    if (Lower(k->values[i].name) != id) continue;
    k->values.erase(k->values.begin() + static_cast<std::ptrdiff_t>(i));
    int32_t result = SaveLocked(s);
    NotifyLocked(s, s.handles[key], id);
    return result;
  }
  return OS_REG_NOT_FOUND;
}

int32_t Os_RegDeleteKey(OsRegKey key, const char* subkey) {
  if (subkey == nullptr) return OS_REG_BAD_ARGUMENT;
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  Key* base = KeyOfLocked(s, key);
  if (base == nullptr) return OS_REG_NOT_FOUND;
  std::string full;
  if (!JoinPath(base->path, subkey, &full) || Lower(full) == Lower(base->path)) return OS_REG_BAD_ARGUMENT;
  std::string id = Lower(full);
  if (s.keys.count(id) == 0) return OS_REG_NOT_FOUND;
  std::string prefix = id + "\\";
  for (auto it = s.keys.begin(); it != s.keys.end();) {
    if (it->first == id || it->first.compare(0, prefix.size(), prefix) == 0) it = s.keys.erase(it);
    else ++it;
  }
  return SaveLocked(s);
}

int32_t Os_RegWatchValue(OsRegKey key, const char* name, OsWindow window, uint32_t message) {
  if (name == nullptr || window == 0) return OS_REG_BAD_ARGUMENT;
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  if (KeyOfLocked(s, key) == nullptr) return OS_REG_NOT_FOUND;
  s.watches.push_back(Watch{s.handles[key], Lower(name), window, message});
  return OS_REG_OK;
}

int32_t Os_RegUnwatchValue(OsRegKey key, const char* name) {
  if (name == nullptr) return OS_REG_BAD_ARGUMENT;
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  if (KeyOfLocked(s, key) == nullptr) return OS_REG_NOT_FOUND;
  const std::string keyId = s.handles[key], valueId = Lower(name);
  std::erase_if(s.watches, [&](const Watch& w) { return w.keyId == keyId && w.valueId == valueId; });
  return OS_REG_OK;
}

void Os_RegBeginBatch() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.batchDepth++ == 0) s.batchChanged = false;
}

int32_t Os_RegEndBatch() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.batchDepth == 0) return OS_REG_BAD_ARGUMENT;
  if (--s.batchDepth > 0 || !s.batchChanged) return OS_REG_OK;
  s.batchChanged = false;
  return SaveLocked(s);
}

int32_t Os_RegGetLoadReport(OsRegLoadReport* out) {
  if (out == nullptr) return OS_REG_BAD_ARGUMENT;
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  EnsureLoaded(s);
  out->damage = s.damage;
  out->kept = s.kept ? 1 : 0;
  std::snprintf(out->file, sizeof(out->file), "%s", s.file.c_str());
  return OS_REG_OK;
}

int32_t Os_RegCheckImage(const uint8_t* data, size_t size) {
  std::map<std::string, Key> keys;
  if (data == nullptr || Parse(data, size, &keys) != OS_REG_DAMAGE_NONE) return -1;
  return static_cast<int32_t>(keys.size());
}
