#include "shell/data_protect.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/os_paths.h"
#include "platform/os_private_file.h"
#include "platform/os_random.h"
#include "security/aes.h"
#include "security/digest.h"

namespace {

constexpr int32_t AES_KEY_BYTES = 16;
constexpr int32_t MAC_KEY_BYTES = 20;
constexpr int32_t KEY_BYTES = AES_KEY_BYTES + MAC_KEY_BYTES;
constexpr int32_t MAC_BYTES = 20;
// The key file: a magic, the key, and a SHA-1 over both, so that a file that was cut or changed is
// told from a key. Files of the key alone, as earlier versions wrote them, are still read.
constexpr uint8_t KEY_MAGIC[8] = {'T', 'B', 'K', 'E', 'Y', '0', '1', '\n'};
constexpr int32_t CHECK_BYTES = 20;
constexpr int32_t KEY_FILE_BYTES = sizeof(KEY_MAGIC) + KEY_BYTES + CHECK_BYTES;
constexpr int32_t READ_LIMIT = 4096;  // a larger file is no key file

struct KeyState {
  std::mutex lock;
  std::string file;  // empty: the default
  bool loaded = false;
  uint8_t bytes[KEY_BYTES];
};

KeyState& Keys() {
  static KeyState state;
  return state;
}

void Wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n-- != 0) *b++ = 0;
}

std::string KeyPath(const KeyState& k) {
  if (!k.file.empty()) return k.file;
  char root[4096];
  if (Os_GetDataRoot(root, sizeof(root)) < 0 || Os_MakePrivateFolder(root) != 1) return std::string();
  return std::string(root) + "/protect.key";
}

void Check(const uint8_t* magicAndKey, uint8_t* out) {
  MdContext context;
  Md_Select(&context, MD_SHA1);
  Md_Digest(&context, magicAndKey, static_cast<int32_t>(sizeof(KEY_MAGIC)) + KEY_BYTES, out);
  Md_Clear(&context);
}

// Reads the key file into key. DP_KEY_SOUND, DP_KEY_MISSING, or DP_KEY_DAMAGED with the reason.
int32_t ReadKeyFile(const std::string& path, uint8_t* key, const char** why) {
  uint8_t file[READ_LIMIT];
  const int32_t n = Os_ReadSecret(path.c_str(), file, READ_LIMIT);
  int32_t result = DP_KEY_DAMAGED;
  if (n == OS_SECRET_MISSING) {
    result = DP_KEY_MISSING;
  } else if (n == OS_SECRET_UNUSABLE) {
    *why = "it is not a file of this user's alone (its mode, owner or a link), or cannot be read";
  } else if (n == 0) {
    *why = "it is empty";
  } else if (n == KEY_BYTES) {
    std::memcpy(key, file, KEY_BYTES);  // the key alone, as earlier versions wrote it
    result = DP_KEY_SOUND;
  } else if (n < KEY_FILE_BYTES) {
    *why = "it is cut short";
  } else {
    uint8_t check[CHECK_BYTES];
    Check(file, check);
    if (n == KEY_FILE_BYTES && std::memcmp(file, KEY_MAGIC, sizeof(KEY_MAGIC)) == 0 &&
        std::memcmp(check, file + sizeof(KEY_MAGIC) + KEY_BYTES, CHECK_BYTES) == 0) {
      std::memcpy(key, file + sizeof(KEY_MAGIC), KEY_BYTES);
      result = DP_KEY_SOUND;
    } else {
      *why = "its bytes are not a key";
    }
  }
  Wipe(file, sizeof(file));
  return result;
}

// A new key from the kernel's generator in a new key file; false when it cannot be made (a file
// that is there already is never written over).
bool MakeKeyFile(const std::string& path, uint8_t* key) {
  uint8_t file[KEY_FILE_BYTES];
  std::memcpy(file, KEY_MAGIC, sizeof(KEY_MAGIC));
  bool ok = Os_GetRandomBytes(file + sizeof(KEY_MAGIC), KEY_BYTES) == 1;
  if (ok) {
    Check(file, file + sizeof(KEY_MAGIC) + KEY_BYTES);
    ok = Os_CreateSecret(path.c_str(), file, KEY_FILE_BYTES) == 1;
  }
  if (ok) std::memcpy(key, file + sizeof(KEY_MAGIC), KEY_BYTES);
  Wipe(file, sizeof(file));
  return ok;
}

// Reads the key file, or makes it with fresh random bytes when it is missing.
bool LoadKey(KeyState& k, bool create) {
  if (k.loaded) return true;
  std::string path = KeyPath(k);
  if (path.empty()) return false;
  const char* why = nullptr;
  const int32_t found = ReadKeyFile(path, k.bytes, &why);
  k.loaded = found == DP_KEY_SOUND || (found == DP_KEY_MISSING && create && MakeKeyFile(path, k.bytes));
  return k.loaded;
}

void Mac(const KeyState& k, const uint8_t* data, int32_t length, uint8_t* out) {
  MdContext context;
  Hmac_Init(&context, MD_SHA1, k.bytes + AES_KEY_BYTES, MAC_KEY_BYTES);
  Hmac_Digest(&context, data, length, out);
  Hmac_Clear(&context);
}

}  // namespace

int32_t Dp_CheckKeyFile(std::string* path, std::string* why) {
  KeyState& k = Keys();
  std::lock_guard<std::mutex> hold(k.lock);
  const std::string file = KeyPath(k);
  if (path != nullptr) *path = file;
  if (file.empty()) return DP_KEY_MISSING;
  uint8_t key[KEY_BYTES];
  const char* reason = "";
  const int32_t found = ReadKeyFile(file, key, &reason);
  Wipe(key, sizeof(key));
  if (why != nullptr) *why = found == DP_KEY_DAMAGED ? reason : "";
  if (found != DP_KEY_DAMAGED) return found;
  k.loaded = false;
  return Os_KeepDamagedFile(file.c_str()) == 1 ? DP_KEY_DAMAGED : DP_KEY_DAMAGED_NOT_KEPT;
}

void Dp_SetKeyFile(const char* path) {
  KeyState& k = Keys();
  std::lock_guard<std::mutex> hold(k.lock);
  k.file = path != nullptr ? path : "";
  k.loaded = false;
  Wipe(k.bytes, sizeof(k.bytes));
}

// Layout: 16-byte random IV, the CBC cipher text of the bytes padded to whole blocks (each pad byte
// holds the pad length, 1 to 16), then the MAC over IV and cipher text.
int32_t Dp_ProtectData(const uint8_t* data, int32_t length, std::vector<uint8_t>* out) {
  if ((data == nullptr && length != 0) || length < 0 || out == nullptr) return 0;
  KeyState& k = Keys();
  std::lock_guard<std::mutex> hold(k.lock);
  if (!LoadKey(k, true)) return 0;
  const int32_t pad = AES_BLOCK_BYTES - length % AES_BLOCK_BYTES;
  const int32_t body = length + pad;
  out->assign(static_cast<size_t>(AES_BLOCK_BYTES + body + MAC_BYTES), 0);
  uint8_t* iv = out->data();
  if (Os_GetRandomBytes(iv, AES_BLOCK_BYTES) != 1) return 0;
  AesKey key;
  Cipher_AesSetKey(&key, k.bytes, AES_KEY_BYTES);
  uint8_t block[AES_BLOCK_BYTES];
  const uint8_t* chain = iv;
  for (int32_t at = 0; at < body; at += AES_BLOCK_BYTES) {
    for (int32_t i = 0; i < AES_BLOCK_BYTES; ++i) {
      uint8_t plain = at + i < length ? data[at + i] : static_cast<uint8_t>(pad);
      block[i] = plain ^ chain[i];
    }
    uint8_t* cipher = out->data() + AES_BLOCK_BYTES + at;
    Cipher_AesEncrypt(&key, block, cipher);
    chain = cipher;
  }
  Mac(k, out->data(), AES_BLOCK_BYTES + body, out->data() + AES_BLOCK_BYTES + body);
  Wipe(block, sizeof(block));
  Wipe(&key, sizeof(key));
  return 1;
}

int32_t Dp_UnprotectData(const uint8_t* data, int32_t length, std::vector<uint8_t>* out) {
  if (data == nullptr || out == nullptr) return 0;
  const int32_t body = length - AES_BLOCK_BYTES - MAC_BYTES;
  if (body < AES_BLOCK_BYTES || body % AES_BLOCK_BYTES != 0) return 0;
  KeyState& k = Keys();
  std::lock_guard<std::mutex> hold(k.lock);
  if (!LoadKey(k, false)) return 0;
  uint8_t mac[MAC_BYTES];
  Mac(k, data, AES_BLOCK_BYTES + body, mac);
  uint8_t differ = 0;
  for (int32_t i = 0; i < MAC_BYTES; ++i) differ |= mac[i] ^ data[AES_BLOCK_BYTES + body + i];
  if (differ != 0) return 0;
  AesKey key;
  Cipher_AesSetKey(&key, k.bytes, AES_KEY_BYTES);
  std::vector<uint8_t> plain(static_cast<size_t>(body));
  const uint8_t* chain = data;
  for (int32_t at = 0; at < body; at += AES_BLOCK_BYTES) {
    const uint8_t* cipher = data + AES_BLOCK_BYTES + at;
    Cipher_AesDecrypt(&key, cipher, plain.data() + at);
    for (int32_t i = 0; i < AES_BLOCK_BYTES; ++i) plain[at + i] ^= chain[i];
    chain = cipher;
  }
  Wipe(&key, sizeof(key));
  const int32_t pad = plain[body - 1];
  bool sound = pad >= 1 && pad <= AES_BLOCK_BYTES;
  for (int32_t i = 0; sound && i < pad; ++i) sound = plain[body - 1 - i] == pad;
  if (!sound) {
    Wipe(plain.data(), plain.size());
    return 0;
  }
  out->assign(plain.begin(), plain.begin() + (body - pad));
  Wipe(plain.data(), plain.size());
  return 1;
}
