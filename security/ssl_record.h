// The record layer of the secure-connection client: SSL 3.0/TLS 1.0 records (5-byte header, MAC,
// block padding, encryption) and SSL 2.0 records (2- or 3-byte header, MD5 MAC in front), over the
// context's non-blocking transport, and the application-data write, read and close probe.
#pragma once
#include <cstdint>

struct SslConnection;
struct SslCipherBlock;

constexpr uint8_t SSL_CT_CHANGE_CIPHER = 20;
constexpr uint8_t SSL_CT_ALERT = 21;
constexpr uint8_t SSL_CT_HANDSHAKE = 22;
constexpr uint8_t SSL_CT_APP_DATA = 23;

// Transport calls with the codes of this layer: receive 0 → -110, -1 → -101; send -1 → -102, 0 → -2.
int32_t Ssl_Receive(SslConnection* connection, uint8_t* buffer, int32_t length);
int32_t Ssl_Send(SslConnection* connection, const uint8_t* buffer, int32_t length);

// 1 when the five bytes are an SSL 3.0/TLS record header (type 20-23, version 3.0 or 3.1).
int32_t Ssl_IsRecordHeader(const uint8_t* header);
// Reads one whole SSL 3.0/TLS record into the input buffer: 0, or a code (-2/-3 keep the place).
int32_t Ssl_ReadRecord(SslConnection* connection);
// Opens the record read (decrypt, padding, MAC) under the active read state: 0, or the failure
// function's result. The data is then at inBuffer + inOffset, inLeft bytes; its type at inBuffer[0].
int32_t Ssl_OpenRecord(SslConnection* connection);

// Starts a record of the type behind the queued output and gives the address for its data (room for
// at most SSL_APP_DATA_MAX bytes plus MAC and padding is checked when sealing).
uint8_t* Ssl_BeginRecord(SslConnection* connection, uint8_t type);
// Seals the record begun with `length` data bytes and queues it: 0, or -1 when it passes the buffer.
int32_t Ssl_SealRecord(SslConnection* connection, int32_t length);
// Sends everything queued: 0 when all is out (the positions are cleared and the write sequence number
// saved), -2 after a partial send, or a transport code.
int32_t Ssl_Flush(SslConnection* connection);
// The SSL 3.0/TLS record MAC of a direction over (sequence, header with the data length, data).
void Ssl_RecordMac(SslConnection* connection, SslCipherBlock* block, uint64_t sequence, const uint8_t* header,
                   const uint8_t* data, int32_t length, uint8_t* out);

void Ssl_CryptInPlace(SslCipherBlock* block, uint8_t* bytes, int32_t length);

// SSL 2.0: writes one record of the data (MAC in front, padding); the data length or a code.
int32_t Ssl_WriteRecordV2(SslConnection* connection, const uint8_t* data, int32_t length);
// SSL 2.0: reads and opens one record; 0 with the data at inBuffer + inOffset, inLeft bytes.
int32_t Ssl_ReadRecordV2(SslConnection* connection);

// A received alert (level, description): kept in the connection; every alert but a warning
// close_notify drops the cached session. -110 for close_notify, else -109.
int32_t Ssl_TakeAlert(SslConnection* connection, const uint8_t* alert);

int32_t Ssl_WriteAppData(SslConnection* connection, const uint8_t* data, int32_t length);
int32_t Ssl_ReadAppData(SslConnection* connection, uint8_t* buffer, int32_t length);
int32_t Ssl_ProbeClosed(SslConnection* connection);
// A new handshake under the active ciphers (a HelloRequest on an established connection).
int32_t Ssl_Renegotiate(SslConnection* connection);
