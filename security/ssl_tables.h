// The constant tables that describe every cipher suite the secure-connection client knows, and the
// suite-preference lists (the 21-word SslSuiteConfig) through which hellos are built and parsed.
#pragma once
#include <cstdint>

// One suite: key exchange and authentication (1 RSA), its cipher and MAC rows, and its three wire
// bytes in order from the lowest byte (an SSL 3.0/TLS suite is 00 then its two-byte id).
struct SslCipherSuite {
  int32_t keyExchange;
  int32_t authentication;
  int32_t cipherRow;
  int32_t macRow;
  uint32_t wire;
};

constexpr uint32_t SSL_CIPHER_STREAM = 0x1;
constexpr uint32_t SSL_CIPHER_EXPORT = 0x2;

struct SslCipherInfo {
  uint32_t flags;      // SSL_CIPHER_STREAM, SSL_CIPHER_EXPORT
  uint32_t algorithm;  // the cipher kind word of CipherParams
  int32_t keyMaterial; // bytes taken from the key block
  int32_t keyBytes;    // expanded key bytes
  int32_t keyBits;     // effective key bits
  int32_t ivBytes;
  int32_t blockBytes;
};

struct SslMacInfo {
  int32_t algorithm;  // MD_MD5, MD_SHA1 or MD_NONE
  int32_t hashBytes;
  int32_t padBytes;   // SSL 3.0 pad length
};

constexpr int32_t SSL_SUITE_ROWS = 20;
constexpr int32_t SSL_CIPHER_ROWS = 12;
constexpr int32_t SSL_MAC_ROWS = 3;
extern const SslCipherSuite g_sslCipherSuites[SSL_SUITE_ROWS];
extern const SslCipherInfo g_sslCipherInfos[SSL_CIPHER_ROWS];
extern const SslMacInfo g_sslMacInfos[SSL_MAC_ROWS];
// The SSL 3.0 MAC pads: 48 bytes of 0x36 and 48 bytes of 0x5C.
extern const uint8_t g_sslPad1[48];
extern const uint8_t g_sslPad2[48];

// Suite rows by name, for readers of the code and the tests.
enum : int32_t {
  SSL_SUITE_NONE = 0,
  SSL2_RC4_EXPORT40 = 1,
  SSL2_RC2_EXPORT40 = 2,
  SSL2_RC4_128 = 3,
  SSL2_RC2_128 = 4,
  SSL2_DES_64 = 5,
  SSL2_DES_192_EDE3 = 6,
  SSL_NULL_MD5 = 7,
  SSL_NULL_SHA = 8,
  SSL_EXPORT_RC4_40_MD5 = 9,
  SSL_EXPORT_RC2_40_MD5 = 10,
  SSL_EXPORT_DES40_SHA = 11,
  SSL_RC4_128_MD5 = 12,
  SSL_RC4_128_SHA = 13,
  SSL_DES_SHA = 14,
  SSL_3DES_EDE_SHA = 15,
  SSL_AES_128_SHA = 16,
  SSL_AES_256_SHA = 17,
  SSL_CAMELLIA_128_SHA = 18,
  SSL_CAMELLIA_256_SHA = 19,
};

constexpr int32_t SSL2_LIST_SLOTS = 6;
constexpr int32_t SSL3_LIST_SLOTS = 13;

// The preference lists: counts, then rows of g_sslCipherSuites in order of preference.
struct SslSuiteConfig {
  int32_t ssl2Count;
  int32_t ssl3Count;
  int32_t ssl2List[SSL2_LIST_SLOTS];
  int32_t ssl3List[SSL3_LIST_SLOTS];
};
static_assert(sizeof(SslSuiteConfig) == 21 * sizeof(int32_t), "the suite configuration is 21 words");

const SslCipherSuite* Ssl_SuiteRow(int32_t row);  // row 0 for a row outside the table
const SslCipherInfo* Ssl_SuiteCipher(int32_t row);
const SslMacInfo* Ssl_SuiteMac(int32_t row);
// The suite's code as its wire bytes read in order, the first byte highest: an SSL 3.0/TLS suite's
// two-byte id (0x002F), an SSL 2.0 kind's three bytes (0x010080); 0 for row 0.
int32_t Ssl_SuiteCode(const SslCipherSuite* suite);

// Three wire bytes per SSL 2.0 entry; count x 3 (only the size when out is null).
int32_t Ssl_ListSsl2Kinds(const SslSuiteConfig* config, uint8_t* out);
// Each SSL 3.0/TLS entry as its last two wire bytes (two non-zero) or all three; count x 2 or x 3.
int32_t Ssl_ListSuites(const SslSuiteConfig* config, int32_t two, uint8_t* out);
// The row of the first entry whose wire bytes match, or -1.
int32_t Ssl_FindSsl2Kind(const SslSuiteConfig* config, const uint8_t* three);
int32_t Ssl_FindSuite(const SslSuiteConfig* config, const uint8_t* two);
