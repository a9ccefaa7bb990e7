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
constexpr int32_t KEY_FILE_BYTES = AES_KEY_BYTES + MAC_KEY_BYTES;
constexpr int32_t MAC_BYTES = 20;

struct KeyState {
  std::mutex lock;
  std::string file;  // empty: the default
  bool loaded = false;
  uint8_t bytes[KEY_FILE_BYTES];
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

// Reads the key file, or makes it with fresh random bytes.
bool LoadKey(KeyState& k, bool create) {
  if (k.loaded) return true;
  std::string path = KeyPath(k);
  k.loaded = !path.empty() && Os_ReadOrCreateSecret(path.c_str(), k.bytes, KEY_FILE_BYTES, create ? 1 : 0) == 1;
  return k.loaded;
}

void Mac(const KeyState& k, const uint8_t* data, int32_t length, uint8_t* out) {
  MdContext context;
  Hmac_Init(&context, MD_SHA1, k.bytes + AES_KEY_BYTES, MAC_KEY_BYTES);
  Hmac_Digest(&context, data, length, out);
  Hmac_Clear(&context);
}

}  // namespace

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
