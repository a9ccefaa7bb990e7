// Key derivation and cipher activation of the secure-connection client: the SSL 3.0 hash expansion,
// the TLS 1.0 PRF, master secrets and key blocks, the export-key rules of both versions, SSL 2.0 key
// material, the Finished and CertificateVerify values, and each direction's cipher and MAC set-up.
#pragma once
#include <cstdint>
#include "security/digest.h"

struct SslConnection;
struct SslCipherBlock;
struct SslCipherState;

// out = blocks x 16 bytes of MD5(secret || SHA-1(label_i || secret || random1 || random2)).
void Ssl_Ssl3Expand(int32_t blocks, const uint8_t* secret, const uint8_t* random1, const uint8_t* random2,
                    uint8_t* out);
void Tls_PHash(int32_t algorithm, const uint8_t* secret, int32_t secretLength, const uint8_t* data,
               int32_t dataLength, int32_t outLength, uint8_t* out);
// 1, or 0 when label and seed together pass 80 bytes.
int32_t Tls_Prf(const uint8_t* secret, int32_t secretLength, const char* label, int32_t labelLength,
                const uint8_t* seed, int32_t seedLength, int32_t outLength, uint8_t* out);

// The key-block length of a suite row: 2 x (MAC + key material [+ IV]).
int32_t Ssl_KeyBlockLength(int32_t suite);
// Fill the two pending states from the pre-master secret (full handshake) or the master secret
// (a resumed session, option 0x10000000). 1, or 0 when out of memory.
int32_t Ssl_DeriveKeysSsl3(SslConnection* connection);
int32_t Ssl_DeriveKeysTls(SslConnection* connection);
int32_t Ssl_DeriveKeysSsl2(SslConnection* connection, const uint8_t* masterKey, int32_t length);

// 36 bytes of MD5 || SHA-1 of the handshake so far; with a label, the 12-byte TLS Finished value.
int32_t Tls_FinishedHash(const MdContext* md5, const MdContext* sha1, const char* label, const uint8_t* master,
                         uint8_t* out);
// hash(master || pad_2 || hash(handshake || sender || master || pad_1)) on a copy of the running hash;
// sender null for CertificateVerify. Writes the hash's length.
int32_t Ssl_Ssl3FinishedHash(const MdContext* running, const char* sender, const uint8_t* master, uint8_t* out);

constexpr int32_t SSL_DIRECTION_DECRYPT = 0;
constexpr int32_t SSL_DIRECTION_ENCRYPT = 1;
int32_t Ssl_ActivateCipher(SslConnection* connection, SslCipherBlock* block, const SslCipherState* state,
                           int32_t direction);
void Ssl_ReleaseCipher(SslConnection* connection, SslCipherBlock* block, const SslCipherState* state);
int32_t Ssl_ActivateWrite(SslConnection* connection);
int32_t Ssl_ActivateRead(SslConnection* connection);
int32_t Ssl_ActivateBoth(SslConnection* connection);

// SSL 3.0 MAC starting states: hash(secret || pad_1) and hash(secret || pad_2), unfinished.
void Ssl_InitMacSsl3(SslCipherBlock* block, int32_t algorithm, const uint8_t* secret, int32_t length);
void Ssl_SetMacSecretV2(SslCipherBlock* block, const uint8_t* secret, int32_t length);
