// Record framing, sealing and opening for SSL 3.0/TLS 1.0 and SSL 2.0, and the application-data
// operations on an established connection.
#include "security/ssl_record.h"

#include <cstring>

#include "security/cert_list.h"
#include "security/sec_bytes.h"
#include "security/ssl_connection.h"
#include "security/ssl_handshake.h"
#include "security/ssl_session.h"

namespace {

constexpr int32_t kHeader = 5;
constexpr int32_t kSsl2MacBytes = 16;

int32_t LoadBe16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
void StoreBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

bool IsTls(const SslConnection* c) { return c->versionMajor == 3 && c->versionMinor == 1; }

int32_t ReadSuite(const SslConnection* c) { return (c->status & SSL_ST_READ_ACTIVE) ? c->readState.suite : 0; }
int32_t WriteSuite(const SslConnection* c) { return (c->status & SSL_ST_WRITE_ACTIVE) ? c->writeState.suite : 0; }

void PutSequence(uint8_t* out, uint64_t n) {
  for (int32_t i = 7; i >= 0; i--, n >>= 8) out[i] = static_cast<uint8_t>(n);
}

int32_t Fail(SslConnection* c, int32_t description, int32_t code) {
  return c->fail != nullptr ? c->fail(c, description, code) : code;
}

// Constant-time comparison of MAC bytes.
bool SameBytes(const uint8_t* a, const uint8_t* b, int32_t n) {
  uint8_t diff = 0;
  for (int32_t i = 0; i < n; i++) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

// Makes room for `need` bytes in a buffer of the connection (SSL 2.0 records may be longer).
int32_t Grow(uint8_t** buffer, int32_t* capacity, int32_t need) {
  if (need <= *capacity) return 0;
  auto* bigger = static_cast<uint8_t*>(Mem_Realloc(*buffer, need));
  if (bigger == nullptr) return -6;
  *buffer = bigger;
  *capacity = need;
  return 0;
}

void ClearOutput(SslConnection* c) {
  c->outPhase = 0;
  c->outEnd = 0;
  c->outStart = 0;
  c->outLength = 0;
  c->outSent = 0;
}

// SSL 2.0 MAC: MD5(secret || data || sequence (low 32 bits, big-endian)).
void MacV2(SslCipherBlock* block, const uint8_t* data, int32_t length, uint64_t sequence, uint8_t* out) {
  uint8_t seq[4];
  Sec_StoreBe32(seq, static_cast<uint32_t>(sequence));
  MdContext md;
  Md_Select(&md, MD_MD5);
  Md_Init(&md);
  Md_Update(&md, block->secret, block->secretLength);
  Md_Update(&md, data, length);
  Md_Update(&md, seq, 4);
  Md_Final(&md, out);
}

}  // namespace

int32_t Ssl_Receive(SslConnection* c, uint8_t* buffer, int32_t length) {
  int32_t r = c->context->transportRecv(c->transport, buffer, length, c->context);
  if (r == 0) return SSL_ERR_CLOSED;
  if (r == -1) return SSL_ERR_RECEIVE;
  return r;
}

int32_t Ssl_Send(SslConnection* c, const uint8_t* buffer, int32_t length) {
  int32_t r = c->context->transportSend(c->transport, const_cast<uint8_t*>(buffer), length, c->context);
  if (r == -1) return SSL_ERR_SEND;
  if (r == 0) return -2;
  return r;
}

void Ssl_CryptInPlace(SslCipherBlock* block, uint8_t* bytes, int32_t length) {
  Cipher_Update(&block->cipher, bytes, length, bytes);
}

int32_t Ssl_IsRecordHeader(const uint8_t* h) {
  return h[0] >= SSL_CT_CHANGE_CIPHER && h[0] <= SSL_CT_APP_DATA && h[1] == 3 && (h[2] == 0 || h[2] == 1);
}

int32_t Ssl_ReadRecord(SslConnection* c) {
  if (c->inPhase == 0 || c->inPhase == 5) {
    c->inEnd = 0;
    c->inPhase = 1;
  }
  while (c->inEnd < kHeader) {
    int32_t r = Ssl_Receive(c, c->inBuffer + c->inEnd, kHeader - c->inEnd);
    if (r < 0) return r;
    c->inEnd += r;
    c->inPhase = 2;
  }
  if (!Ssl_IsRecordHeader(c->inBuffer)) {
    c->inPhase = 0;
    return Fail(c, 40, -1);
  }
  const int32_t length = LoadBe16(c->inBuffer + 3);
  if (length > SSL_RECORD_MAX_BODY) {
    c->inPhase = 0;
    return Fail(c, SSL_ALERT_RECORD_OVERFLOW, SSL_ERR_TOO_LONG);
  }
  while (c->inEnd < kHeader + length) {
    int32_t r = Ssl_Receive(c, c->inBuffer + c->inEnd, kHeader + length - c->inEnd);
    if (r < 0) return r;
    c->inEnd += r;
  }
  c->inPhase = 5;
  return 0;
}

void Ssl_RecordMac(SslConnection* c, SslCipherBlock* block, uint64_t sequence, const uint8_t* header,
                   const uint8_t* data, int32_t length, uint8_t* out) {
  uint8_t seq[8];
  PutSequence(seq, sequence);
  if (IsTls(c)) {
    Hmac_Restart(&block->mac);
    Md_Update(&block->mac, seq, 8);
    Md_Update(&block->mac, header, kHeader);
    Md_Update(&block->mac, data, length);
    Hmac_Final(&block->mac, out);
    return;
  }
  uint8_t inner[MD_MAX_DIGEST_BYTES];
  uint8_t typeAndLength[3] = {header[0], header[3], header[4]};
  block->mac.state = block->pad1.state;
  Md_Update(&block->mac, seq, 8);
  Md_Update(&block->mac, typeAndLength, 3);
  Md_Update(&block->mac, data, length);
  Md_Final(&block->mac, inner);
  block->mac.state = block->pad2.state;
  Md_Update(&block->mac, inner, block->mac.digestLength);
  Md_Final(&block->mac, out);
}

int32_t Ssl_OpenRecord(SslConnection* c) {
  const int32_t suite = ReadSuite(c);
  const SslCipherInfo* info = Ssl_SuiteCipher(suite);
  const int32_t m = Ssl_SuiteMac(suite)->hashBytes;
  uint8_t* header = c->inBuffer;
  uint8_t* body = header + kHeader;
  const int32_t n = LoadBe16(header + 3);
  const bool block = !(info->flags & SSL_CIPHER_STREAM);
  c->inPhase = 0;
  if (block && n % info->blockBytes != 0) return Fail(c, 21, -1);
  if (Ssl_SuiteRow(suite)->cipherRow != 0 && n > 0) Ssl_CryptInPlace(c->readCipher, body, n);
  int32_t dataLength = n - m;
  bool badPadding = false;
  if (block) {
    const int32_t padding = n > 0 ? body[n - 1] : 0;
    dataLength = n - m - padding - 1;
    if (IsTls(c)) {
      // Every padding byte must equal the padding length. A bad padding is reported exactly as a bad
      // MAC, and the MAC is still computed, so that the answer tells nothing about which one failed.
      if (dataLength < 0) {
        badPadding = true;
      } else {
        uint8_t diff = 0;
        for (int32_t i = n - padding - 1; i < n - 1; i++) diff |= static_cast<uint8_t>(body[i] ^ padding);
        badPadding = diff != 0;
      }
      if (badPadding) dataLength = n - m - 1 < 0 ? 0 : n - m - 1;
    }
  }
  if (dataLength < 0) return Fail(c, 21, -1);
  if (m > 0) {
    uint8_t mac[MD_MAX_DIGEST_BYTES];
    if (dataLength + m > n) return Fail(c, SSL_ALERT_BAD_RECORD_MAC, SSL_ERR_MAC);
    StoreBe16(header + 3, static_cast<uint16_t>(dataLength));
    Ssl_RecordMac(c, c->readCipher, c->readSequence, header, body, dataLength, mac);
    const bool macOk = SameBytes(mac, body + dataLength, m);
    if (!macOk || badPadding) return Fail(c, SSL_ALERT_BAD_RECORD_MAC, SSL_ERR_MAC);
  } else if (badPadding) {
    return Fail(c, SSL_ALERT_BAD_RECORD_MAC, SSL_ERR_MAC);
  }
  c->inOffset = kHeader;
  c->inLeft = dataLength;
  c->readSequence++;
  return 0;
}

uint8_t* Ssl_BeginRecord(SslConnection* c, uint8_t type) {
  c->outStart = c->outEnd;
  c->outPhase = 6;
  uint8_t* header = c->outBuffer + c->outStart;
  if (c->outStart + kHeader > c->outCapacity) return header;  // sealing refuses it
  header[0] = type;
  header[1] = static_cast<uint8_t>(c->versionMajor);
  header[2] = static_cast<uint8_t>(c->versionMinor);
  return header + kHeader;
}

int32_t Ssl_SealRecord(SslConnection* c, int32_t length) {
  const int32_t suite = WriteSuite(c);
  const SslCipherInfo* info = Ssl_SuiteCipher(suite);
  const int32_t m = Ssl_SuiteMac(suite)->hashBytes;
  const bool block = !(info->flags & SSL_CIPHER_STREAM);
  const int32_t padding = block ? (info->blockBytes - (length + m + 1) % info->blockBytes) % info->blockBytes : 0;
  const int32_t total = length + m + (block ? padding + 1 : 0);
  if (length < 0 || c->outStart + kHeader + total > c->outCapacity) {
    c->outPhase = 0;
    return -1;
  }
  uint8_t* header = c->outBuffer + c->outStart;
  uint8_t* body = header + kHeader;
  StoreBe16(header + 3, static_cast<uint16_t>(length));
  if (m > 0) Ssl_RecordMac(c, c->writeCipher, c->writeSequence, header, body, length, body + length);
  if (block) memset(body + length + m, padding, static_cast<size_t>(padding + 1));
  StoreBe16(header + 3, static_cast<uint16_t>(total));
  if (Ssl_SuiteRow(suite)->cipherRow != 0 && total > 0) Ssl_CryptInPlace(c->writeCipher, body, total);
  c->outLength = total;
  c->outEnd = c->outStart + kHeader + total;
  c->outPhase = 0;
  c->writeSequence++;
  return 0;
}

int32_t Ssl_Flush(SslConnection* c) {
  while (c->outSent < c->outEnd) {
    c->outPhase = 8;
    int32_t r = Ssl_Send(c, c->outBuffer + c->outSent, c->outEnd - c->outSent);
    if (r < 0) return r;
    c->outSent += r;
  }
  ClearOutput(c);
  c->savedWriteSequence = c->writeSequence;
  return 0;
}

int32_t Ssl_WriteRecordV2(SslConnection* c, const uint8_t* data, int32_t length) {
  const int32_t suite = WriteSuite(c);
  const SslCipherInfo* info = Ssl_SuiteCipher(suite);
  const int32_t m = (c->status & SSL_ST_WRITE_ACTIVE) && Ssl_SuiteMac(suite)->algorithm != MD_NONE ? kSsl2MacBytes : 0;
  const bool block = !(info->flags & SSL_CIPHER_STREAM);
  const int32_t padding = block ? (info->blockBytes - (m + length) % info->blockBytes) % info->blockBytes : 0;
  const int32_t headerLength = padding != 0 ? 3 : 2;
  const int32_t body = m + length + padding;
  if (length < 0 || body > (headerLength == 2 ? 32767 : 16383)) return SSL_ERR_TOO_LONG;
  if (c->outEnd > 0 && c->outSent < c->outEnd) {
    int32_t r = Ssl_Flush(c);  // a record of an earlier call still going out
    return r < 0 ? r : length;
  }
  if (Grow(&c->outBuffer, &c->outCapacity, headerLength + body) != 0) return -6;
  uint8_t* out = c->outBuffer;
  if (headerLength == 2) {
    StoreBe16(out, static_cast<uint16_t>(0x8000 | body));
  } else {
    StoreBe16(out, static_cast<uint16_t>(body));
    out[2] = static_cast<uint8_t>(padding);
  }
  uint8_t* record = out + headerLength;
  if (data != record + m && length > 0) memmove(record + m, data, static_cast<size_t>(length));
  memset(record + m + length, 0, static_cast<size_t>(padding));
  if (m > 0) MacV2(c->writeCipher, record + m, length + padding, c->writeSequence, record);
  if ((c->status & SSL_ST_WRITE_ACTIVE) && Ssl_SuiteRow(suite)->cipherRow != 0)
    Ssl_CryptInPlace(c->writeCipher, record, body);
  c->writeSequence++;
  c->outStart = 0;
  c->outEnd = headerLength + body;
  c->outSent = 0;
  int32_t r = Ssl_Flush(c);
  return r < 0 ? r : length;
}

int32_t Ssl_ReadRecordV2(SslConnection* c) {
  if (c->inPhase == 0 || c->inPhase == 5) {
    c->inEnd = 0;
    c->inPhase = 1;
  }
  while (c->inPhase < 3) {
    // Bytes already read (a fallback reads five before it knows the version) may pass the header.
    int32_t want = c->inEnd < 2 ? 2 - c->inEnd : ((c->inBuffer[0] & 0x80) || c->inEnd >= 3 ? 0 : 3 - c->inEnd);
    if (want == 0) {
      const bool two = (c->inBuffer[0] & 0x80) != 0;
      c->inHeaderLength = two ? 2 : 3;
      c->inRecordLength = two ? (LoadBe16(c->inBuffer) & 0x7FFF) : (LoadBe16(c->inBuffer) & 0x3FFF);
      c->inPadding = two ? 0 : c->inBuffer[2];
      if (Grow(&c->inBuffer, &c->inCapacity, c->inHeaderLength + c->inRecordLength) != 0) return -6;
      c->inPhase = 3;
      break;
    }
    int32_t r = Ssl_Receive(c, c->inBuffer + c->inEnd, want);
    if (r < 0) return r;
    c->inEnd += r;
    c->inPhase = 2;
  }
  const int32_t end = c->inHeaderLength + c->inRecordLength;
  if (c->inEnd > end) {
    c->inPhase = 0;
    return -1;  // a record shorter than the bytes read ahead of it
  }
  while (c->inEnd < end) {
    int32_t r = Ssl_Receive(c, c->inBuffer + c->inEnd, end - c->inEnd);
    if (r < 0) return r;
    c->inEnd += r;
  }
  c->inPhase = 0;
  const int32_t suite = ReadSuite(c);
  const SslCipherInfo* info = Ssl_SuiteCipher(suite);
  const bool active = (c->status & SSL_ST_READ_ACTIVE) != 0;
  const int32_t m = active && Ssl_SuiteMac(suite)->algorithm != MD_NONE ? kSsl2MacBytes : 0;
  uint8_t* record = c->inBuffer + c->inHeaderLength;
  const int32_t n = c->inRecordLength;
  const int32_t dataLength = n - c->inPadding - m;
  if (dataLength < 1) return -1;
  if (active && !(info->flags & SSL_CIPHER_STREAM)) {
    if (n % info->blockBytes != 0) return -1;
  }
  if (active && Ssl_SuiteRow(suite)->cipherRow != 0) Ssl_CryptInPlace(c->readCipher, record, n);
  if (m > 0) {
    if (n < 17) return -1;
    uint8_t mac[16];
    MacV2(c->readCipher, record + m, n - m, c->readSequence, mac);
    if (!SameBytes(mac, record, 16)) return SSL_ERR_MAC;
  }
  c->readSequence++;
  c->inOffset = c->inHeaderLength + m;
  c->inLeft = dataLength;
  if (record[m] == 0) Ssl_DropSession(c);  // an ERROR message
  return 0;
}

int32_t Ssl_TakeAlert(SslConnection* c, const uint8_t* alert) {
  c->alertLevel = alert[0];
  c->alertDescription = alert[1];
  if (!(alert[0] == 1 && alert[1] == 0)) Ssl_DropSession(c);
  if (alert[1] == 0) {
    c->status |= SSL_ST_PEER_CLOSED;
    return SSL_ERR_CLOSED;
  }
  return SSL_ERR_PEER_ALERT;
}

int32_t Ssl_WriteAppData(SslConnection* c, const uint8_t* data, int32_t length) {
  if (c->state < 2 || (c->status & SSL_ST_CLOSE_SENT)) return -1;
  if (c->versionMajor == 2) {
    if (length <= 0) return 0;
    if (data == nullptr) return -1;
    const SslCipherInfo* info = Ssl_SuiteCipher(WriteSuite(c));
    int32_t n = length;
    if (info->flags & SSL_CIPHER_STREAM) {
      if (n > 32751) n = 32751;
    } else {
      const int32_t b = info->blockBytes;
      if ((n + 16 + b - 1) / b * b >= 16384) n = ((n + 16 < 32767 ? n + 16 : 32767) / b) * b - 16;
    }
    if (n < 1) return -1;
    int32_t r = Ssl_WriteRecordV2(c, data, n);
    if (r >= 0) ClearOutput(c);
    return r;
  }
  if (c->outEnd > 0) {  // an earlier call's record is still going out
    int32_t r = Ssl_Flush(c);
    if (r < 0) return r;
  } else {
    const int32_t n = length > SSL_APP_DATA_MAX ? SSL_APP_DATA_MAX : length;
    if (n > 0 && data == nullptr) return -1;
    if (c->status & SSL_ST_EMPTY_DUE) {
      Ssl_BeginRecord(c, SSL_CT_APP_DATA);
      c->outResult = -2;
    } else if (n > 0) {
      memcpy(Ssl_BeginRecord(c, SSL_CT_APP_DATA), data, static_cast<size_t>(n));
      c->outResult = n;
    } else {
      if (c->state < 6) return 0;
      uint8_t* alert = Ssl_BeginRecord(c, SSL_CT_ALERT);
      alert[0] = 1;
      alert[1] = 0;
      c->status |= SSL_ST_CLOSE_SENT;
      c->outResult = 0;
    }
    const int32_t bodyLength = c->outResult > 0 ? c->outResult : (c->outResult == 0 ? 2 : 0);
    if (Ssl_SealRecord(c, bodyLength) != 0) return -1;
    int32_t r = Ssl_Flush(c);
    if (r < 0) return r;
  }
  ClearOutput(c);
  const int32_t result = c->outResult;
  if (result == -2) {
    c->status &= ~SSL_ST_EMPTY_DUE;
  } else if (result > 0 && (c->options & SSL_OPT_EMPTY_RECORD)) {
    c->status |= SSL_ST_EMPTY_DUE;
  }
  return result;
}

int32_t Ssl_ReadAppData(SslConnection* c, uint8_t* buffer, int32_t length) {
  if ((c->status & SSL_ST_PEER_CLOSED) || length < 1 || buffer == nullptr) return -1;
  if (c->state != SSL_STATE_ESTABLISHED) {
    int32_t r = Ssl_StepHandshake(c);
    return r == 0 ? -2 : r;
  }
  if (c->versionMajor == 2) {
    if (c->inLeft == 0) {
      int32_t r = Ssl_ReadRecordV2(c);
      if (r < 0) return r;
    }
  } else {
    while (c->inLeft == 0) {
      int32_t r = Ssl_ReadRecord(c);
      if (r < 0) return r;
      r = Ssl_OpenRecord(c);
      if (r < 0) return r;
      const uint8_t type = c->inBuffer[0];
      const uint8_t* data = c->inBuffer + c->inOffset;
      const int32_t n = c->inLeft;
      if (type == SSL_CT_APP_DATA) continue;  // an empty one is skipped
      c->inLeft = 0;
      if (type == SSL_CT_CHANGE_CIPHER) {
        Ssl_DropSession(c);
        return SSL_ERR_CHANGE_CIPHER;
      }
      if (type == SSL_CT_ALERT && n >= 2) return Ssl_TakeAlert(c, data);
      if (type == SSL_CT_HANDSHAKE && n == 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 0) {
        if (c->options & SSL_OPT_RENEGOTIATE) return Ssl_Renegotiate(c);
        continue;  // a client may ignore a HelloRequest: with renegotiation off it is passed over
      }
      return SSL_ERR_UNEXPECTED;
    }
  }
  const int32_t n = c->inLeft < length ? c->inLeft : length;
  memcpy(buffer, c->inBuffer + c->inOffset, static_cast<size_t>(n));
  c->inOffset += n;
  c->inLeft -= n;
  return n;
}

int32_t Ssl_ProbeClosed(SslConnection* c) {
  if (c->state != SSL_STATE_ESTABLISHED || (c->status & (SSL_ST_CLOSE_SENT | SSL_ST_PEER_CLOSED))) return SSL_ERR_IDLE_CLOSED;
  if (c->versionMajor != 2 && c->inPhase != 0 && c->inPhase != 5) {
    // An alert record is partly in: finish it.
  } else {
    if (c->inLeft > 0) return -2;  // data of the last record is still unread: not idle
    c->inEnd = 0;
    int32_t r = Ssl_Receive(c, c->inBuffer, 1);
    if (r == -2 || r == -3) return r;
    if (r == SSL_ERR_CLOSED) return SSL_ERR_IDLE_CLOSED;
    if (r < 0) return -1;
    if (c->versionMajor == 2) return -1;
    if (c->inBuffer[0] != SSL_CT_ALERT) return -1;
    c->inEnd = 1;
    c->inPhase = 2;
  }
  int32_t r = Ssl_ReadRecord(c);
  if (r == -2 || r == -3) return r;
  if (r < 0) return -1;
  r = Ssl_OpenRecord(c);
  if (r < 0) return -1;
  const uint8_t* data = c->inBuffer + c->inOffset;
  const bool closeNotify = c->inBuffer[0] == SSL_CT_ALERT && c->inLeft >= 2 && data[1] == 0;
  c->inLeft = 0;
  if (closeNotify) {
    c->status |= SSL_ST_PEER_CLOSED;
    return SSL_ERR_IDLE_CLOSED;
  }
  return -1;
}

int32_t Ssl_Renegotiate(SslConnection* c) {
  const int32_t old = c->state;
  c->options &= ~(SSL_OPT_RESUME | SSL_OPT_SSL2);
  c->state = 1;
  c->status = c->status & (SSL_ST_WRITE_ACTIVE | SSL_ST_READ_ACTIVE);
  c->inPhase = 0;
  c->inEnd = 0;
  c->inOffset = 0;
  c->inLeft = 0;
  ClearOutput(c);
  Md_Init(&c->handshakeMd5);
  Md_Init(&c->handshakeSha1);
  c->acceptedProblems = 0;
  c->verifyFlags = 0;
  c->sessionId.length = 0;
  Ssl_DropSession(c);
  if (c->caNames != nullptr) {
    Mem_FreeHandle(c->caNames);
    c->caNames = nullptr;
  }
  if (c->peerChain != nullptr) {
    Cert_DestroyList(c->peerChain);
    c->peerChain = nullptr;
  }
  if (c->clientChain != nullptr) {
    Cert_DestroyList(c->clientChain);
    c->clientChain = nullptr;
  }
  Rsa_FreeKeyBuffer(&c->tempRsaKey);
  Rsa_InitKey(&c->tempRsaKey, 0);
  SslContext* context = c->context;
  if (context->stateCallback != nullptr) context->stateCallback(c, old, 1, context->stateArgument);
  return -2;
}
