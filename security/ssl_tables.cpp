// Cipher-suite tables and the preference-list operations of the hello builders and parsers.
#include "security/ssl_tables.h"

#include "security/cipher.h"
#include "security/digest.h"

namespace {

constexpr uint32_t Wire(uint32_t b0, uint32_t b1, uint32_t b2) { return b0 | (b1 << 8) | (b2 << 16); }
constexpr uint32_t kStream = CIPHER_STREAM;
constexpr uint32_t kCbc = CIPHER_MODE_CBC << CIPHER_MODE_SHIFT;

uint8_t WireByte(uint32_t wire, int32_t i) { return static_cast<uint8_t>(wire >> (8 * i)); }

}  // namespace

const SslCipherSuite g_sslCipherSuites[SSL_SUITE_ROWS] = {
    {0, 0, 0, 0, 0},
    {1, 1, 1, 1, Wire(0x02, 0x00, 0x80)},
    {1, 1, 3, 1, Wire(0x04, 0x00, 0x80)},
    {1, 1, 2, 1, Wire(0x01, 0x00, 0x80)},
    {1, 1, 4, 1, Wire(0x03, 0x00, 0x80)},
    {1, 1, 6, 1, Wire(0x06, 0x00, 0x40)},
    {1, 1, 7, 1, Wire(0x07, 0x00, 0xC0)},
    {1, 1, 0, 1, Wire(0, 0, 0x01)},
    {1, 1, 0, 2, Wire(0, 0, 0x02)},
    {1, 1, 1, 1, Wire(0, 0, 0x03)},
    {1, 1, 3, 1, Wire(0, 0, 0x06)},
    {1, 1, 5, 2, Wire(0, 0, 0x08)},
    {1, 1, 2, 1, Wire(0, 0, 0x04)},
    {1, 1, 2, 2, Wire(0, 0, 0x05)},
    {1, 1, 6, 2, Wire(0, 0, 0x09)},
    {1, 1, 7, 2, Wire(0, 0, 0x0A)},
    {1, 1, 8, 2, Wire(0, 0, 0x2F)},
    {1, 1, 9, 2, Wire(0, 0, 0x35)},
    {1, 1, 10, 2, Wire(0, 0, 0x41)},
    {1, 1, 11, 2, Wire(0, 0, 0x84)},
};

const SslCipherInfo g_sslCipherInfos[SSL_CIPHER_ROWS] = {
    {3, kStream | CIPHER_NULL, 0, 0, 0, 0, 1},
    {3, kStream | CIPHER_RC4, 5, 16, 40, 0, 1},
    {1, kStream | CIPHER_RC4, 16, 16, 128, 0, 1},
    {2, kCbc | CIPHER_RC2, 5, 16, 40, 8, 8},
    {0, kCbc | CIPHER_RC2, 16, 16, 128, 8, 8},
    {2, kCbc | CIPHER_DES, 5, 8, 40, 8, 8},
    {0, kCbc | CIPHER_DES, 8, 8, 56, 8, 8},
    {0, kCbc | CIPHER_DES_EDE3, 24, 24, 168, 8, 8},
    {0, kCbc | CIPHER_AES, 16, 16, 128, 16, 16},
    {0, kCbc | CIPHER_AES, 32, 32, 256, 16, 16},
    {0, kCbc | CIPHER_CAMELLIA, 16, 16, 128, 16, 16},
    {0, kCbc | CIPHER_CAMELLIA, 32, 32, 256, 16, 16},
};

const SslMacInfo g_sslMacInfos[SSL_MAC_ROWS] = {{MD_NONE, 0, 0}, {MD_MD5, 16, 48}, {MD_SHA1, 20, 40}};

#define SSL_PAD16(b) b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b
const uint8_t g_sslPad1[48] = {SSL_PAD16(0x36), SSL_PAD16(0x36), SSL_PAD16(0x36)};
const uint8_t g_sslPad2[48] = {SSL_PAD16(0x5C), SSL_PAD16(0x5C), SSL_PAD16(0x5C)};
#undef SSL_PAD16

const SslCipherSuite* Ssl_SuiteRow(int32_t row) {
  return &g_sslCipherSuites[row >= 0 && row < SSL_SUITE_ROWS ? row : 0];
}
const SslCipherInfo* Ssl_SuiteCipher(int32_t row) { return &g_sslCipherInfos[Ssl_SuiteRow(row)->cipherRow]; }
const SslMacInfo* Ssl_SuiteMac(int32_t row) { return &g_sslMacInfos[Ssl_SuiteRow(row)->macRow]; }

int32_t Ssl_SuiteCode(const SslCipherSuite* suite) {
  const uint32_t w = suite->wire;
  return static_cast<int32_t>((WireByte(w, 0) << 16) | (WireByte(w, 1) << 8) | WireByte(w, 2));
}

int32_t Ssl_ListSsl2Kinds(const SslSuiteConfig* config, uint8_t* out) {
  int32_t n = config->ssl2Count < 0 ? 0 : (config->ssl2Count > SSL2_LIST_SLOTS ? SSL2_LIST_SLOTS : config->ssl2Count);
  if (out != nullptr) {
    for (int32_t i = 0; i < n; i++) {
      uint32_t wire = Ssl_SuiteRow(config->ssl2List[i])->wire;
      for (int32_t b = 0; b < 3; b++) *out++ = WireByte(wire, b);
    }
  }
  return n * 3;
}

int32_t Ssl_ListSuites(const SslSuiteConfig* config, int32_t two, uint8_t* out) {
  int32_t n = config->ssl3Count < 0 ? 0 : (config->ssl3Count > SSL3_LIST_SLOTS ? SSL3_LIST_SLOTS : config->ssl3Count);
  int32_t width = two ? 2 : 3;
  if (out != nullptr) {
    for (int32_t i = 0; i < n; i++) {
      uint32_t wire = Ssl_SuiteRow(config->ssl3List[i])->wire;
      for (int32_t b = 3 - width; b < 3; b++) *out++ = WireByte(wire, b);
    }
  }
  return n * width;
}

int32_t Ssl_FindSsl2Kind(const SslSuiteConfig* config, const uint8_t* three) {
  int32_t n = Ssl_ListSsl2Kinds(config, nullptr) / 3;
  for (int32_t i = 0; i < n; i++) {
    uint32_t wire = Ssl_SuiteRow(config->ssl2List[i])->wire;
    if (WireByte(wire, 0) == three[0] && WireByte(wire, 1) == three[1] && WireByte(wire, 2) == three[2])
      return config->ssl2List[i];
  }
  return -1;
}

int32_t Ssl_FindSuite(const SslSuiteConfig* config, const uint8_t* two) {
  int32_t n = Ssl_ListSuites(config, 1, nullptr) / 2;
  for (int32_t i = 0; i < n; i++) {
    uint32_t wire = Ssl_SuiteRow(config->ssl3List[i])->wire;
    if (WireByte(wire, 1) == two[0] && WireByte(wire, 2) == two[1]) return config->ssl3List[i];
  }
  return -1;
}
