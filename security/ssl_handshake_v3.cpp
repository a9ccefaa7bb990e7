// The SSL 3.0 and TLS 1.0 client handshake messages with RSA key exchange: hellos, the server's
// certificate, key exchange, certificate request and hello done, the client's second flight and the
// Finished exchange.
#include <cstring>
#include <initializer_list>

#include "foundation/port/port_ticks.h"
#include "security/cert_list.h"
#include "security/cert_record.h"
#include "security/ssl_connection.h"
#include "security/ssl_handshake.h"
#include "security/ssl_keys.h"
#include "security/ssl_record.h"
#include "security/ssl_session.h"

namespace {

// Runs the client side of an SSL 3.0 or TLS 1.0 handshake as a state machine and holds the
// certificate and signing steps that the SSL 2.0 handshake shares. Server messages come through
// GetMessage, enter the handshake hash and are parsed; client messages are built in a record,
// hashed and queued, then flushed by a sending state. A full handshake lets the client finish
// first, while a resumed one goes from the ServerHello to key derivation and waits for the
// server's Finished. When the owner has to decide or sign, a step returns -2, and the answer comes
// in through a separate call.
constexpr int32_t kGoOn = 1;
constexpr int32_t kChangeCipher = 2;  // GetMessage: a ChangeCipherSpec record was read (state 27)

// High byte first: 00 01 00 gives 256. The largest result is 16777215, so the casts to int32_t
// below lose nothing.
uint32_t Load24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
int32_t Load16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
void Store24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
void Store16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Follows versionMinor, which is the offered version until ServerHello stores the server's choice.
// Message layouts and hashes built later depend on that choice.
bool IsTls(const SslConnection* c) { return c->versionMinor == 1; }

void StartTimeout(SslConnection* c, int32_t index) {
  // A negative setting turns the timeout off and leaves one that is already running alone.
  if (c->context->timeouts[index] < 0) return;
  c->runningTimeout = index;
  c->timeoutStart = Port_GetTicks();
}

// Whatever is still queued is lost, so this belongs after a completed flush.
void ResetOutput(SslConnection* c) {
  c->outEnd = c->outStart = c->outSent = c->outLength = 0;
  c->outPhase = 0;
}

// The next handshake message: 0 with msgAt/msgLength set and *type, kChangeCipher, or a code.
int32_t GetMessage(SslConnection* c, uint8_t* type) {
  for (;;) {
    // One record may carry several messages; a new record is read when the last one is used up.
    if (c->inLeft == 0) {
      int32_t r = Ssl_ReadRecord(c);
      if (r < 0) {
        // A connection lost while the ServerHello is awaited after a TLS 1.0 offer gets a code of
        // its own, so the caller can tell it from a loss later in the handshake.
        if (c->state == 6 && c->versionMinor == 1 && (r == SSL_ERR_CLOSED || r == SSL_ERR_RECEIVE)) {
          Ssl_DropSession(c);
          return SSL_ERR_TLS_HELLO_CLOSED;
        }
        return r;
      }
      r = Ssl_OpenRecord(c);
      if (r < 0) return r;
      const uint8_t content = c->inBuffer[0];
      const uint8_t* data = c->inBuffer + c->inOffset;
      // Empty records are refused whatever their type, which also means data[0] exists for the
      // checks below.
      if (c->inLeft == 0) return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_UNEXPECTED);
      if (content == SSL_CT_CHANGE_CIPHER) {
        // State 27 is the one place where the server's cipher change is due. Taken earlier, it
        // could switch the read keys before the handshake has settled them.
        if (c->state != 27) return c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED);
        const bool one = c->inLeft == 1 && data[0] == 1;
        c->inLeft = 0;
        return one ? kChangeCipher : c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
      }
      if (content == SSL_CT_ALERT) {
        const int32_t n = c->inLeft;
        // Consumed before the alert is handled, so that the next call reads a new record if the
        // handshake goes on.
        c->inLeft = 0;
        if (n < 2) return c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED);
        return Ssl_TakeAlert(c, data);
      }
      if (content != SSL_CT_HANDSHAKE) {
        c->inLeft = 0;
        return c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED);
      }
    }
    // A message lies wholly inside its record.
    if (c->inLeft < 4 || static_cast<int64_t>(Load24(c->inBuffer + c->inOffset + 1)) > c->inLeft - 4) {
      c->inLeft = 0;
      return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
    }
    const uint8_t* m = c->inBuffer + c->inOffset;
    const int32_t length = 4 + static_cast<int32_t>(Load24(m + 1));
    // Message() finds the current message through msgAt, while inOffset already points behind it.
    // If messages of 74 and 904 bytes share a record, inLeft is 904 after the first.
    c->msgAt = c->inOffset;
    c->msgLength = length;
    c->inOffset += length;
    c->inLeft -= length;
    // A HelloRequest during the handshake is skipped and not hashed; one with a body is malformed and
    // left to the state, which refuses it.
    if (m[0] == 0 && length == 4) continue;
    *type = m[0];
    return 0;
  }
}

// Points at the four-byte message header, so a body starts at + 4. It is stale once another record
// has been read.
const uint8_t* Message(const SslConnection* c) { return c->inBuffer + c->msgAt; }

int32_t ClientHello(SslConnection* c) {
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE);
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(c->context, &config);
  // The four header bytes are skipped for now, because the length they carry is known at the end.
  uint8_t* p = m + 4;
  p[0] = 3;
  p[1] = static_cast<uint8_t>(c->versionMinor);
  if (!Ssl_RandomBytes(&c->context->random, c->clientRandom.bytes, 32)) return -6;
  c->clientRandom.length = 32;
  memcpy(p + 2, c->clientRandom.bytes, 32);
  p += 34;
  // An id is sent only when resuming; otherwise its length byte is 0 and the copy below moves
  // nothing.
  const int32_t id = (c->options & SSL_OPT_RESUME) ? c->sessionId.length : 0;
  *p++ = static_cast<uint8_t>(id);
  memcpy(p, c->sessionId.bytes, static_cast<size_t>(id));
  p += id;
  // The list is written behind its own length field, which is filled in from the result. The 1
  // asks for two-byte suites, where ClientHelloV2 passes 0 for three-byte ones.
  const int32_t suites = Ssl_ListSuites(&config, 1, p + 2);
  Store16(p, suites);
  p += 2 + suites;
  *p++ = 1;
  *p++ = 0;
  // With no session id and 20 bytes of suites this is 4 + 34 + 1 + 2 + 20 + 2 = 63, and the header
  // says 59.
  const int32_t length = static_cast<int32_t>(p - m);
  m[0] = 1;
  Store24(m + 1, static_cast<uint32_t>(length - 4));
  // The hash takes the plain message with its four-byte header, but not the record header. Both
  // sides must hash the same bytes in the same order, or the Finished messages will not match.
  Ssl_HashHandshake(c, m, length);
  if (Ssl_SendHandshake(c, length, 1) != 0) return -6;
  c->state = 3;
  return kGoOn;
}

// State 4: the SSL 2.0-format ClientHello that announces 3.x, offering the SSL 2.0 kinds and then the
// SSL 3.0/TLS suites in their three-byte form.
int32_t ClientHelloV2(SslConnection* c) {
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(c->context, &config);
  // Room for nine fixed bytes, both lists at full size with three bytes an entry, and the 16-byte
  // challenge.
  uint8_t m[9 + 3 * (SSL2_LIST_SLOTS + SSL3_LIST_SLOTS) + 16];
  m[0] = 1;
  // With neither SSL 3.0 nor TLS 1.0 enabled, the version bytes are 0 and 2, which is a plain SSL
  // 2.0 hello.
  const bool v3 = (c->options & (SSL_OPT_SSL3 | SSL_OPT_TLS1)) != 0;
  m[1] = v3 ? 3 : 0;
  m[2] = v3 ? static_cast<uint8_t>(c->versionMinor) : 2;
  int32_t specs = Ssl_ListSsl2Kinds(&config, m + 9);
  specs += Ssl_ListSuites(&config, 0, m + 9 + specs);
  Store16(m + 3, specs);
  // The session id length is 0: this form of the hello offers no session.
  Store16(m + 5, 0);
  Store16(m + 7, 16);
  if (!Ssl_RandomBytes(&c->context->random, c->clientRandom.bytes, 16)) return -6;
  // The length 16 also tells ServerHello that the challenge still has to be widened to a full
  // random.
  c->clientRandom.length = 16;
  memcpy(m + 9 + specs, c->clientRandom.bytes, 16);
  const int32_t length = 9 + specs + 16;
  Ssl_HashHandshake(c, m, length);
  int32_t r = Ssl_WriteRecordV2(c, m, length);
  // -2 is not a failure here: state 5 flushes what has not gone out yet.
  if (r < 0 && r != -2) return r;
  c->state = 5;
  return kGoOn;
}

int32_t ServerHello(SslConnection* c) {
  const uint8_t* m = Message(c) + 4;
  const int32_t n = c->msgLength - 4;
  // The smallest body is 2 bytes of version, 32 of random, 1 of id length, 2 of suite and 1 of
  // compression, with an empty id.
  if (n < 38) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  const uint8_t major = m[0], minor = m[1];
  memcpy(c->serverRandom.bytes, m + 2, 32);
  c->serverRandom.length = 32;
  // After an SSL 2.0-format hello the 16-byte challenge is moved to the back and filled with zeros
  // in front, because the signature check and the key derivation work on 32 bytes.
  if (c->clientRandom.length == 16) {
    memmove(c->clientRandom.bytes + 16, c->clientRandom.bytes, 16);
    memset(c->clientRandom.bytes, 0, 16);
    c->clientRandom.length = 32;
  }
  const int32_t idLength = m[34];
  if (idLength > 32) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_UNEXPECTED);
  // The suite and the compression byte follow the id, so an id of 32 bytes needs a body of at
  // least 70.
  if (35 + idLength + 3 > n) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  const uint8_t* id = m + 35;
  bool resumed = false;
  if (c->options & SSL_OPT_RESUME) {
    // An empty id does not count as resumed, even if the stored one is empty too.
    resumed = idLength > 0 && idLength == c->sessionId.length && memcmp(id, c->sessionId.bytes, idLength) == 0;
    if (!resumed) Ssl_ForgetSession(c);
  }
  if (!resumed) {
    c->sessionId.length = idLength;
    memcpy(c->sessionId.bytes, id, static_cast<size_t>(idLength));
  }
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(c->context, &config);
  const int32_t suite = Ssl_FindSuite(&config, id + idLength);
  if (suite < 0) return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_NO_SUITE);
  c->pendingRead.suite = c->pendingWrite.suite = suite;
  if (resumed) {
    // A resumed session keeps its version, so the server may not answer with another one.
    if (major != c->versionMajor || minor != c->versionMinor) return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, -1);
    // Certificate and key exchange are skipped; the keys are derived next.
    c->state = 21;
    return kGoOn;
  }
  Ssl_DropSession(c);
  if (major != 3) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  if (minor == 1) {
    if (!(c->options & SSL_OPT_TLS1)) return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, -1);
    // The failure handler follows the version the server chose, so later alerts are raised the way
    // that version needs.
    c->fail = Ssl_FailTls;
  } else if (minor == 0) {
    if (!(c->options & SSL_OPT_SSL3)) return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, -1);
    c->options &= ~SSL_OPT_TLS1;
    c->fail = Ssl_FailSsl3;
  } else {
    return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  }
  // The secret must begin with the version the client offered, not the one chosen, so these bytes
  // are taken before versionMinor is overwritten. The server compares them to notice a forced
  // downgrade. If TLS 1.0 was offered and the server chose SSL 3.0, they are 3 and 1 while
  // versionMinor becomes 0. State 18 fills the other 46 bytes.
  c->preMasterSecret[0] = static_cast<uint8_t>(c->versionMajor);
  c->preMasterSecret[1] = static_cast<uint8_t>(c->versionMinor);
  c->versionMinor = minor;
  c->state = 8;
  return kGoOn;
}

int32_t ServerCertificate(SslConnection* c) {
  const uint8_t* m = Message(c) + 4;
  const int32_t n = c->msgLength - 4;
  if (n < 3) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  const int32_t listLength = static_cast<int32_t>(Load24(m));
  if (listLength == 0) return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_UNEXPECTED);
  // The list must fill the body exactly; spare bytes behind it are refused as well.
  if (listLength + 3 != n) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  MemHandle chain = Cert_CreateList(CERT_LIST_PEER);
  if (chain == nullptr) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
  int32_t at = 3;
  while (at < n) {
    if (n - at < 3) {
      // The chain still belongs to this function, so each way out up to Ssl_TakePeerChain has to
      // free it.
      Cert_DestroyList(chain);
      return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
    }
    const int32_t length = static_cast<int32_t>(Load24(m + at));
    at += 3;
    // The offset is already past the length field here, so n - at is what remains for the
    // certificate. With n = 1000, a first certificate of 600 bytes ends at 606, and a second may
    // have at most 391.
    if (length < 1 || length > n - at) {
      Cert_DestroyList(chain);
      return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
    }
    if (c->context->maxCertSize > 0 && length > c->context->maxCertSize) {
      Cert_DestroyList(chain);
      return c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_CERT_TOO_LARGE);
    }
    if (Cert_AddDer(chain, m + at, length, 0) < 0) {
      Cert_DestroyList(chain);
      return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
    }
    at += length;
  }
  // Ownership passes to the connection here, also when a code comes back.
  const int32_t r = Ssl_TakePeerChain(c, chain);
  if (r != 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, r);
  // The verification result is just stored by now; whether the certificate is accepted is decided
  // after the server's hello done.
  c->state = 10;
  return kGoOn;
}

// The temporary RSA key of an export suite, signed by the server certificate's key.
int32_t ServerKeyExchange(SslConnection* c) {
  const uint8_t* m = Message(c) + 4;
  const int32_t n = c->msgLength - 4;
  if (n < 2) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  const int32_t modLength = Load16(m);
  // The 4 stands for the two length fields, so the exponent's length can be read next.
  if (modLength > n - 4) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  const int32_t expLength = Load16(m + 2 + modLength);
  if (expLength > n - 6 - modLength) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  // With a 64-byte modulus and a 3-byte exponent this is 71: the signature length is at 71, the
  // signature at 73, and a 128-byte signature makes a body of 201.
  const int32_t paramsLength = 4 + modLength + expLength;
  const int32_t sigLength = Load16(m + paramsLength);
  if (sigLength != n - paramsLength - 2) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  const uint8_t* modulus = m + 2;
  int32_t significant = modLength;
  // Leading zeros are skipped so that the limit and the key size count significant bytes. The
  // limit of 128 is a 1024-bit modulus.
  while (significant > 0 && *modulus == 0) {
    modulus++;
    significant--;
  }
  if (significant == 0 || significant > 128) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  CertRecord* cert = nullptr;
  if (c->peerChain == nullptr || Cert_GetEntry(c->peerChain, 0, &cert) != 0 || cert == nullptr)
    return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -1);
  uint8_t opened[RSA_MAX_DECRYPTED_PAYLOAD];
  int32_t openedLength = 0;
  const bool hasKey = cert->publicKey.modulus.length > 0;
  const int32_t r = hasKey ? Rsa_PublicDecryptPkcs1(&cert->publicKey, m + paramsLength + 2, sigLength, opened,
                                                    &openedLength)
                           : -1;
  // Returned before the result is tested, so that a failed decryption gives the record back too.
  Cert_PutEntry(c->peerChain, cert);
  // 36 bytes are an MD5 digest of 16 followed by a SHA-1 digest of 20.
  if (r != 0 || openedLength != 36) return c->fail(c, SSL_ALERT_DECRYPT_ERROR, SSL_ERR_RSA);
  uint8_t expected[36];
  MdContext md;
  for (int32_t alg : {MD_MD5, MD_SHA1}) {
    Md_Select(&md, alg);
    Md_Init(&md);
    // The randoms tie the signed key to this handshake, so a signature taken from another one does
    // not match. clientRandom has its full 32 bytes by now even after an SSL 2.0-format hello.
    Md_Update(&md, c->clientRandom.bytes, 32);
    Md_Update(&md, c->serverRandom.bytes, 32);
    Md_Update(&md, m, paramsLength);
    Md_Final(&md, expected + (alg == MD_MD5 ? 0 : 16));
  }
  if (memcmp(expected, opened, 36) != 0) return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, -1);
  // The previous temporary key is replaced only after the signature of the new one has matched.
  Rsa_FreeKeyBuffer(&c->tempRsaKey);
  Rsa_InitKey(&c->tempRsaKey, 0);
  if (!Rsa_SetPublicKey(&c->tempRsaKey, significant, expLength)) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
  // The buffer holds the modulus without its leading zeros and the exponent right behind it.
  memcpy(c->tempRsaKey.buffer, modulus, static_cast<size_t>(significant));
  memcpy(c->tempRsaKey.buffer + significant, m + 4 + modLength, static_cast<size_t>(expLength));
  // From here ClientKeyExchange encrypts under this key instead of the certificate's.
  c->status |= SSL_ST_TEMP_RSA;
  c->state = 12;
  return kGoOn;
}

int32_t CertificateRequest(SslConnection* c) {
  const uint8_t* m = Message(c) + 4;
  const int32_t n = c->msgLength - 4;
  // m[0] is the number of certificate types, which are skipped unread. With 2 types the names'
  // length is at offset 3 and the body needs at least 5 bytes.
  if (n < 1 || m[0] + 3 > n) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  const uint8_t* names = m + 1 + m[0];
  const int32_t namesLength = Load16(names);
  if (namesLength > n - 3 - m[0]) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
  // Offsets count from the names' length field, so they run from 2 to namesLength + 2. Names of 30
  // and 40 bytes give a namesLength of 74 and the offsets 2, 34 and 76. The whole list is checked
  // before it is kept.
  for (int32_t at = 2; at < namesLength + 2;) {
    if (namesLength + 2 - at < 2 || Load16(names + at) > namesLength + 2 - at - 2) return c->fail(c, SSL_ALERT_ILLEGAL_PARAMETER, -1);
    at += 2 + Load16(names + at);
  }
  if (c->caNames != nullptr) Mem_FreeHandle(c->caNames);
  c->caNames = nullptr;
  // A list this short has no room for a useful name. caNames then stays null, and IssuerListed
  // keeps no chain.
  if (namesLength > 3) {
    c->caNames = Mem_NewHandle(namesLength + 2);
    if (c->caNames == nullptr) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
    // Copied with its two length bytes, which is why IssuerListed starts at offset 2.
    memcpy(Mem_Lock(c->caNames), names, static_cast<size_t>(namesLength + 2));
    Mem_Unlock(c->caNames);
  }
  c->status |= SSL_ST_CERT_REQUESTED;
  c->state = 14;
  return kGoOn;
}

int32_t ServerMessages(SslConnection* c) {
  uint8_t type = 0;
  int32_t r = GetMessage(c, &type);
  if (r != 0) return r;
  const bool resuming = (c->options & SSL_OPT_RESUME) != 0;
  const uint8_t* m = Message(c);
  // A temporary key is taken only for an export suite: elsewhere it would let someone in the path make
  // the client encrypt its secret under a weak key.
  const bool exportSuite = (Ssl_SuiteCipher(c->pendingWrite.suite)->flags & SSL_CIPHER_EXPORT) != 0;
  // Type 12 is the key exchange. It is taken in state 10 alone, so a second one, or one after the
  // certificate request, is refused.
  if (type == 12 && c->state == 10 && (c->options & SSL_OPT_TEMP_RSA) && !resuming && exportSuite) {
    Ssl_HashHandshake(c, m, c->msgLength);
    c->state = 11;
    return ServerKeyExchange(c);
  }
  // Type 13 is the certificate request. State 14 is not listed, so a second one is refused.
  if (type == 13 && (c->state == 10 || c->state == 12) && !resuming) {
    Ssl_HashHandshake(c, m, c->msgLength);
    c->state = 13;
    return CertificateRequest(c);
  }
  // Type 14 ends the server's messages and may come right after the certificate or after either
  // optional message.
  if (type == 14) {
    Ssl_HashHandshake(c, m, c->msgLength);
    c->runningTimeout = -1;
    ResetOutput(c);
    // Set before the decision, which may return -2; once the owner has answered, the run goes on
    // with the client certificate or with the secret.
    c->state = (c->status & SSL_ST_CERT_REQUESTED) ? 15 : 18;
    return Ssl_DecideCertificate(c);
  }
  return c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED);
}

// Whether the issuer of a chain's last certificate is one of the CA names the server listed.
bool IssuerListed(SslConnection* c, MemHandle chain) {
  // If the server named no authorities, no chain counts as a match.
  if (c->caNames == nullptr) return false;
  CertRecord* last = nullptr;
  const int32_t n = Cert_GetListCount(chain);
  if (n < 1 || Cert_GetEntry(chain, n - 1, &last) != 0 || last == nullptr) return false;
  bool found = false;
  const int32_t size = Mem_GetHandleSize(c->caNames);
  const auto* names = static_cast<const uint8_t*>(Mem_Lock(c->caNames));
  // The walk is bounded by the size of the memory, not by the length stored at its start.
  for (int32_t at = 2; at + 2 <= size && !found;) {
    const int32_t length = Load16(names + at);
    if (length > size - at - 2) break;
    // The encoded names must agree byte for byte.
    found = length == last->issuer.nameLength && memcmp(names + at + 2, last->issuer.name, static_cast<size_t>(length)) == 0;
    at += 2 + length;
  }
  Mem_Unlock(c->caNames);
  Cert_PutEntry(chain, last);
  return found;
}

// State 15: the candidates are the user's chains whose last issuer the server named.
int32_t ChooseClientCertificate(SslConnection* c) {
  // Set first, because the choice may wait for the owner, and the run then goes on in state 16.
  c->state = 16;
  const bool offered = IsTls(c) ? (c->options & SSL_OPT_CLIENT_CERT_TLS1) : (c->options & SSL_OPT_CLIENT_CERT_SSL3);
  if (!offered) return kGoOn;
  return Ssl_ChooseClientChain(c, IssuerListed);
}

// State 16: the client's chain, or none (TLS: an empty list; SSL 3.0: a no_certificate warning).
int32_t ClientCertificate(SslConnection* c) {
  // The client does not show its own certificate to a server whose certificate has not been
  // accepted.
  if (!(c->status & SSL_ST_CERT_ACCEPTED)) return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, -1);
  const int32_t count = c->clientChain != nullptr ? Cert_GetListCount(c->clientChain) : 0;
  if (count == 0 && !IsTls(c)) {
    // Set before the warning, since the handshake goes on without a client certificate.
    c->state = 18;
    return c->fail(c, SSL_ALERT_NO_CERTIFICATE, SSL_ERR_NO_CLIENT_CERT);
  }
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE);
  // Seven bytes are left in front: the type, the message length and the length of the list.
  int32_t at = 7;
  for (int32_t i = 0; i < count; i++) {
    CertRecord* cert = nullptr;
    if (Cert_GetEntry(c->clientChain, i, &cert) != 0 || cert == nullptr) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_CERT_BAD);
    const int32_t length = cert->derLength;
    if (at + 3 + length >= SSL_APP_DATA_MAX) {
      // The record is held at this point, so it goes back before the early return.
      Cert_PutEntry(c->clientChain, cert);
      return c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
    }
    Store24(m + at, static_cast<uint32_t>(length));
    memcpy(m + at + 3, cert->der, static_cast<size_t>(length));
    Cert_PutEntry(c->clientChain, cert);
    at += 3 + length;
  }
  m[0] = 11;
  // Certificates of 600 and 500 bytes bring at to 7 + 603 + 503 = 1113, so the message length is
  // 1109 and the list length 1106.
  Store24(m + 1, static_cast<uint32_t>(at - 4));
  Store24(m + 4, static_cast<uint32_t>(at - 7));
  // State 21 reads this flag: a CertificateVerify follows just when a certificate was sent, not
  // after an empty list.
  if (count > 0) c->status |= SSL_ST_CLIENT_CERT_SENT;
  Ssl_HashHandshake(c, m, at);
  if (Ssl_SendHandshake(c, at, 1) != 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
  c->state = 17;
  return kGoOn;
}

// The 36 bytes a CertificateVerify signs.
void VerifyDigest(SslConnection* c, uint8_t* out) {
  if (IsTls(c)) {
    // TLS 1.0 signs the two hashes without a label or secret. SSL 3.0 mixes in the master secret,
    // so the keys have to be derived before this runs.
    Tls_FinishedHash(&c->handshakeMd5, &c->handshakeSha1, nullptr, nullptr, out);
  } else {
    Ssl_Ssl3FinishedHash(&c->handshakeMd5, nullptr, c->masterSecret, out);
    // The MD5 part fills 16 bytes, so the SHA-1 part starts at 16.
    Ssl_Ssl3FinishedHash(&c->handshakeSha1, nullptr, c->masterSecret, out + 16);
  }
}

// State 22: the CertificateVerify, signed with the key kept in the store or by the owner.
int32_t CertificateVerify(SslConnection* c) {
  c->status &= ~SSL_ST_CLIENT_CERT_SENT;
  uint8_t digest[36];
  // Taken before this message enters the hash, because the signature covers the messages before
  // it.
  VerifyDigest(c, digest);
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE);
  int32_t length = 0;
  // Set before signing, since the owner may answer during the call or later. Ssl_DeliverSignature
  // then queues the message and state 23 moves on; a signature made right here goes to state 24
  // directly.
  c->state = 23;
  const int32_t r = Ssl_SignWithClientKey(c, digest, 36, m + 6, &length);
  if (r == -2) return -2;
  if (r == 1) return kGoOn;  // answered inside the callback: state 23 goes on
  if (r != 0) return c->fail(c, r == SSL_ERR_RSA ? SSL_ALERT_DECRYPT_ERROR : SSL_ALERT_INTERNAL_ERROR, r);
  m[0] = 15;
  Store24(m + 1, static_cast<uint32_t>(length + 2));
  Store16(m + 4, length);
  Ssl_HashHandshake(c, m, 6 + length);
  if (Ssl_SendHandshake(c, 6 + length, 1) != 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
  c->state = 24;
  return kGoOn;
}

int32_t ClientKeyExchange(SslConnection* c) {
  CertRecord* cert = nullptr;
  const RsaKey* key = &c->tempRsaKey;
  // With a temporary key no certificate is borrowed, and cert stays null for the release below.
  if (!(c->status & SSL_ST_TEMP_RSA)) {
    if (c->peerChain == nullptr || Cert_GetEntry(c->peerChain, 0, &cert) != 0 || cert == nullptr)
      return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -1);
    key = &cert->publicKey;
  }
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE);
  // TLS 1.0 puts a two-byte length before the encrypted secret and SSL 3.0 does not. For a
  // 128-byte block the message has 134 bytes in TLS and 132 in SSL 3.0.
  const int32_t lengthBytes = IsTls(c) ? 2 : 0;
  int32_t sealed = 0;
  int32_t r = -1;
  if (key->modulus.length > 0 && key->modulus.length <= 512)
    r = Rsa_EncryptPkcs1(key, &c->context->random, c->preMasterSecret, 48, m + 4 + lengthBytes, &sealed);
  // The key may point into this record, so it is given back after the encryption.
  if (cert != nullptr) Cert_PutEntry(c->peerChain, cert);
  if (r != 0) return c->fail(c, SSL_ALERT_DECRYPT_ERROR, SSL_ERR_RSA);
  if (lengthBytes) Store16(m + 4, sealed);
  m[0] = 16;
  Store24(m + 1, static_cast<uint32_t>(sealed + lengthBytes));
  const int32_t length = 4 + lengthBytes + sealed;
  Ssl_HashHandshake(c, m, length);
  if (Ssl_SendHandshake(c, length, 1) != 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
  c->state = 21;
  return kGoOn;
}

// Returns how many bytes went to out: 12 for TLS, 36 for SSL 3.0 (16 of MD5 and 20 of SHA-1), or 0
// on failure, so out needs room for 36. The value covers what has been hashed so far, so a caller
// computes it before the Finished message itself is hashed.
int32_t Finished(SslConnection* c, bool client, uint8_t* out) {
  if (IsTls(c))
    return Tls_FinishedHash(&c->handshakeMd5, &c->handshakeSha1, client ? "client finished" : "server finished",
                           c->masterSecret, out)
               ? 12
               : 0;
  const char* sender = client ? "CLNT" : "SRVR";
  if (!Ssl_Ssl3FinishedHash(&c->handshakeMd5, sender, c->masterSecret, out)) return 0;
  if (!Ssl_Ssl3FinishedHash(&c->handshakeSha1, sender, c->masterSecret, out + 16)) return 0;
  return 36;
}

// State 6 after the SSL 2.0-format hello: the first five bytes of the answer tell the versions apart.
// A server that answers in SSL 2.0 is followed there with the bytes already read. 0 to read the
// ServerHello, 1 after the fallback, else -2/-3 or a code.
int32_t FallBackToSsl2(SslConnection* c) {
  // Data left from an opened record means that the version question is already settled.
  if (c->inLeft != 0) return 0;
  // In these two phases reading starts afresh; otherwise an earlier partial read goes on behind
  // the inEnd bytes it left.
  if (c->inPhase == 0 || c->inPhase == 5) {
    c->inEnd = 0;
    c->inPhase = 1;
  }
  // At most the missing part of five bytes is requested, so nothing behind them is taken. The
  // count stays in inEnd, which lets a wait resume here.
  while (c->inEnd < 5) {
    int32_t r = Ssl_Receive(c, c->inBuffer + c->inEnd, 5 - c->inEnd);
    if (r < 0) {
      if (c->versionMinor == 1 && (r == SSL_ERR_CLOSED || r == SSL_ERR_RECEIVE)) {
        Ssl_DropSession(c);
        return SSL_ERR_TLS_HELLO_CLOSED;
      }
      return r;
    }
    c->inEnd += r;
    c->inPhase = 2;
  }
  if (Ssl_IsRecordHeader(c->inBuffer)) return 0;
  // Version, failure handler and options change together, so that later steps and errors follow
  // SSL 2.0.
  c->versionMajor = 2;
  c->versionMinor = 0;
  c->fail = Ssl_FailSsl2;
  c->options &= ~(SSL_OPT_SSL3 | SSL_OPT_TLS1);
  c->state = SSL2_STATE_SERVER_HELLO;
  return kGoOn;
}

int32_t Send(SslConnection* c) {
  int32_t r = Ssl_Flush(c);
  return r;
}

}  // namespace

// Makes the chain the connection's own, verifies it and keeps the findings for
// Ssl_DecideCertificate. The chain is stored before it is verified, so the caller must not free it
// even when a code is returned.
int32_t Ssl_TakePeerChain(SslConnection* c, MemHandle chain) {
  if (c->peerChain != nullptr) {
    // Problems the owner accepted count for the chain they were seen on; a different chain starts
    // with none accepted.
    if (!Cert_ListsEqual(c->peerChain, chain)) c->acceptedProblems = 0;
    Cert_DestroyList(c->peerChain);
  }
  c->peerChain = chain;
  const uint32_t flags = Ssl_VerifyPeerChain(c, chain);
  // Running out of memory or a failing store says nothing about the certificate, so these end the
  // handshake instead of going to the owner as problems.
  if (flags & CERT_RESULT_NO_MEMORY) return -6;
  if (flags & CERT_RESULT_STORE) return SSL_ERR_STORE;
  c->verifyFlags = flags;
  return 0;
}

uint32_t Ssl_VerifyPeerChain(SslConnection* c, MemHandle chain) {
  TimeStamp now;
  // Without a time from the owner, the verifier gets a null time.
  const bool haveTime = c->callbacks.currentTime != nullptr && c->callbacks.currentTime(&now, c->callbackArguments[4]);
  uint32_t flags = X509_VerifyChain(&c->storeRef, chain, c->context->verifyOptions, c->host, haveTime ? &now : nullptr);
  // The hook's flags are added with OR, so it can report more problems but cannot remove one.
  if (c->callbacks.verifyHook != nullptr) flags |= c->callbacks.verifyHook(chain, c->callbackArguments[0]);
  // A limit of 0 or less turns this check off.
  if (c->context->maxChainLength > 0 && Cert_GetListCount(chain) > c->context->maxChainLength) flags |= 0x1;
  return flags;
}

// Compares the stored findings with those already accepted and asks the owner about the rest.
// Returns kGoOn when the state machine can go on, -2 while the owner's answer is pending, or a
// failure code.
int32_t Ssl_DecideCertificate(SslConnection* c) {
  // A resumed handshake brings no certificate, so there is nothing to decide.
  if (c->options & SSL_OPT_RESUME) return kGoOn;
  // With findings 0x5 and 0x4 already accepted, 0x1 is left to ask about.
  const uint32_t problems = c->verifyFlags & ~c->acceptedProblems;
  if (problems == 0) {
    c->status |= SSL_ST_CERT_ACCEPTED;
    return kGoOn;
  }
  if (c->callbacks.certWarning == nullptr) {
    Ssl_AnswerCertWarning(c, problems, 0);
    return kGoOn;
  }
  // Waiting is set before the call, so that an answer given inside the callback counts.
  c->status |= SSL_ST_WAITING;
  if (!c->callbacks.certWarning(c, problems, c->peerChain, c->callbackArguments[1])) {
    c->status &= ~SSL_ST_WAITING;
    return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
  }
  // If the bit is gone, the owner answered during the call; if it is still set, the handshake
  // waits.
  return (c->status & SSL_ST_WAITING) ? -2 : kGoOn;
}

// Lists the client's chains, moves those that keep approves into a second list, and lets the owner
// pick one or takes the first. The filter differs by protocol: SSL 3.0 and TLS match the server's
// CA names, SSL 2.0 the issuer of the server's certificate.
int32_t Ssl_ChooseClientChain(SslConnection* c, bool (*keep)(SslConnection* connection, MemHandle chain)) {
  MemHandle all = nullptr;
  if (X509_ListClientChains(&c->storeRef, &all) != 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
  MemHandle kept = Cert_CreateListOfLists();
  if (kept == nullptr) {
    Cert_DestroyListOfLists(all);
    return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
  }
  const int32_t n = Cert_GetListOfListsCount(all);
  for (int32_t i = 0; i < n; i++) {
    MemHandle chain = Cert_GetListOfListsEntry(all, i);
    // A chain that is turned down stays in the first list and is freed with it.
    if (chain == nullptr || !keep(c, chain)) continue;
    CertChainEntry entry = {0, chain};
    if (Cert_PushList(kept, &entry) < 0) {
      // The chain was not moved yet, so the first list still frees it.
      Cert_DestroyListOfLists(all);
      Cert_DestroyListOfLists(kept);
      return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
    }
    Cert_SetListOfListsEntry(all, i, nullptr);  // now owned by the kept list
  }
  Cert_DestroyListOfLists(all);
  TimeStamp now;
  const bool haveTime = c->callbacks.currentTime != nullptr && c->callbacks.currentTime(&now, c->callbackArguments[4]);
  Cert_CheckListOfLists(kept, c->context->verifyOptions, haveTime ? &now : nullptr, &c->storeRef);
  if (c->callbacks.clientCert != nullptr) {
    // Parked for Ssl_AnswerClientCert, which takes the list back and frees what is not chosen. It
    // has to be in place before the callback, which may answer at once.
    c->clientCandidates = kept;
    // Waiting is set before the call, so that an answer given inside the callback counts.
    c->status |= SSL_ST_WAITING;
    if (!c->callbacks.clientCert(c, kept, c->callbackArguments[2])) {
      c->status &= ~SSL_ST_WAITING;
      return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
    }
    return (c->status & SSL_ST_WAITING) ? -2 : kGoOn;
  }
  // With nobody to ask, the first match is used; without a match, clientChain is left as it was.
  if (Cert_GetListOfListsCount(kept) > 0) {
    c->clientChain = Cert_GetListOfListsEntry(kept, 0);
    // The slot is emptied so that destroying the list does not free the chain the connection now
    // holds.
    Cert_SetListOfListsEntry(kept, 0, nullptr);
  }
  Cert_DestroyListOfLists(kept);
  return kGoOn;
}


// Returns 0 with the signature in out, 1 when the owner delivered it during the call, -2 when it
// is still to come, or a failure code. In the cases 1 and -2 nothing is in out by way of
// outLength; the owner's delivery completes the message.
int32_t Ssl_SignWithClientKey(SslConnection* c, const uint8_t* digest, int32_t length, uint8_t* out,
                              int32_t* outLength) {
  *outLength = 0;
  CertListEntry entry;
  if (c->clientChain == nullptr || Cert_ReadListRecord(c->clientChain, 0, &entry) != 0) return -1;
  // The chain's first entry names the store object it was listed from, which is the one holding the
  // key: looking it up by that id finds it exactly, where serial and issuer may match several.
  X509Object object;
  if (X509_GetObject(&c->storeRef, entry.storeSlot, entry.objectId, &object) != 0) return -1;
  int32_t result;
  if (object.privateKey == nullptr || object.privateKeyLength < 1) {
    result = -1;
  } else if (object.trustFlags & 0x8) {
    // With flag 0x8 set, the stored key is parsed and used here; without it, the stored bytes are
    // passed on to the owner's callback.
    RsaKey key;
    Rsa_InitKey(&key, 0);
    // The tests stop at the first failure: the key must parse and its modulus have at most 1024
    // bytes before anything is signed.
    result = (!Rsa_ParsePrivateKey(&key, object.privateKey, object.privateKeyLength) || key.modulus.length > 1024 ||
              Rsa_SignPkcs1(&key, digest, length, out, outLength) != 0)
                 ? SSL_ERR_RSA
                 : 0;
    Rsa_FreeKeyBuffer(&key);
  } else if (c->callbacks.signKey != nullptr) {
    // Waiting is set before the call, so that a signature delivered inside the callback counts.
    c->status |= SSL_ST_WAITING;
    if (!c->callbacks.signKey(c, object.privateKey, object.privateKeyLength, digest, length, c->callbackArguments[3])) {
      c->status &= ~SSL_ST_WAITING;
      result = -6;
    } else {
      result = (c->status & SSL_ST_WAITING) ? -2 : 1;
    }
  } else {
    result = -1;
  }
  // Results are collected rather than returned above, so that the object is released on each path
  // after the lookup.
  X509_ReleaseObject(&c->storeRef, entry.storeSlot, entry.objectId, &object);
  return result;
}

// Takes the owner's choice: an index into the candidates, or -1 to go on without a certificate.
// The chosen chain moves to the connection and the rest are freed.
void Ssl_AnswerClientCert(SslConnection* c, int32_t index) {
  MemHandle candidates = c->clientCandidates;
  // Taken out of the connection at once, so that a second answer finds no candidates.
  c->clientCandidates = nullptr;
  c->status &= ~SSL_ST_WAITING;
  const int32_t n = candidates != nullptr ? Cert_GetListOfListsCount(candidates) : 0;
  if (index >= 0 && index < n) {
    // An earlier choice is freed before it is replaced.
    if (c->clientChain != nullptr) Cert_DestroyList(c->clientChain);
    c->clientChain = Cert_GetListOfListsEntry(candidates, index);
    Cert_SetListOfListsEntry(candidates, index, nullptr);
  } else if (index != -1) {
    // An index outside the list fails the handshake. For SSL 2.0 the failure is recorded here
    // directly, without sending a message.
    if (c->versionMajor == 2) {
      c->pendingError = -1;
      c->status |= SSL_ST_FAILURE;
    } else if (c->fail != nullptr) {
      c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, -1);
    }
  }
  Cert_DestroyListOfLists(candidates);
}

void Ssl_DeliverSignature(SslConnection* c, const uint8_t* signature, int32_t length, int32_t error) {
  // Ssl_SignWithClientKey looks at this bit after its callback to tell a signature delivered
  // during the call from one still to come.
  c->status &= ~SSL_ST_WAITING;
  if (c->versionMajor == 2) {
    Ssl_DeliverSignatureV2(c, signature, length, error);
    return;
  }
  if (error != 0) {
    c->fail(c, SSL_ALERT_INTERNAL_ERROR, error);
    return;
  }
  // Besides the signature this counts 5 bytes of record header, 6 of message fields and 40 in
  // reserve. With outEnd at 200 and a 128-byte signature the sum is 379.
  if (signature == nullptr || length < 0 || c->outEnd + 5 + 6 + length + 40 > SSL_APP_DATA_MAX) {
    c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
    return;
  }
  uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE);
  m[0] = 15;
  Store24(m + 1, static_cast<uint32_t>(length + 2));
  Store16(m + 4, length);
  memcpy(m + 6, signature, static_cast<size_t>(length));
  // CertificateVerify returned before hashing its message, so that is made up for here; without it
  // the Finished values would not match.
  Ssl_HashHandshake(c, m, 6 + length);
  if (Ssl_SendHandshake(c, 6 + length, 1) != 0) c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
}

int32_t Ssl_RunStateV3(SslConnection* c) {
  switch (c->state) {
    case 2:
      return ClientHello(c);
    case 4:
      return ClientHelloV2(c);
    case 3:
    case 5: {
      // The state changes after a complete flush, so an interrupted send comes back here, and the
      // timeout starts when the hello is out.
      int32_t r = Send(c);
      if (r != 0) return r;
      StartTimeout(c, SSL_TIMEOUT_HELLO);
      c->state = 6;
      return kGoOn;
    }
    case 6: {
      if (c->options & SSL_OPT_SSL2) {
        // With SSL 2.0 enabled, the first bytes of the answer are looked at before they are read
        // as a 3.x record.
        int32_t r = FallBackToSsl2(c);
        if (r != 0) return r;
      }
      uint8_t type = 0;
      int32_t r = GetMessage(c, &type);
      if (r != 0) return r == kChangeCipher ? c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED) : r;
      if (type != 2) return c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED);
      c->runningTimeout = -1;
      Ssl_HashHandshake(c, Message(c), c->msgLength);
      // Marks that the message is being parsed; ServerHello sets the next state when it succeeds.
      c->state = 7;
      return ServerHello(c);
    }
    case 8: {
      uint8_t type = 0;
      int32_t r = GetMessage(c, &type);
      if (r != 0) return r;
      if (type != 11) return c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED);
      Ssl_HashHandshake(c, Message(c), c->msgLength);
      c->state = 9;
      return ServerCertificate(c);
    }
    case 10:
    case 12:
    case 14:
      return ServerMessages(c);
    case 15:
      return ChooseClientCertificate(c);
    case 16:
      return ClientCertificate(c);
    case 17: {
      int32_t r = Send(c);
      if (r != 0) return r;
      StartTimeout(c, SSL_TIMEOUT_CLIENT_CERT);
      ResetOutput(c);
      c->state = 18;
      return kGoOn;
    }
    case 18:
      // Bytes 0 and 1 hold the offered version from ServerHello; these 46 complete the 48-byte
      // secret.
      if (!Ssl_RandomBytes(&c->context->random, c->preMasterSecret + 2, 46)) return -6;
      c->state = 19;
      return kGoOn;
    case 19:
      return ClientKeyExchange(c);
    case 21: {
      const int32_t ok = IsTls(c) ? Ssl_DeriveKeysTls(c) : Ssl_DeriveKeysSsl3(c);
      if (!ok) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
      // When resuming, the server finishes first, so its cipher change is awaited. Otherwise the
      // client goes on, with a CertificateVerify if it sent a certificate.
      c->state = (c->options & SSL_OPT_RESUME) ? 27 : ((c->status & SSL_ST_CLIENT_CERT_SENT) ? 22 : 24);
      return kGoOn;
    }
    case 22:
      return CertificateVerify(c);
    case 23:
      c->state = 24;  // the delivered signature was queued by Ssl_DeliverSignature
      return kGoOn;
    case 24: {
      *Ssl_BeginRecord(c, SSL_CT_CHANGE_CIPHER) = 1;
      // Sealed while the old write state is still in use, so the new one may be activated only
      // afterwards. This is not a handshake message and stays out of the hash.
      if (Ssl_SealRecord(c, 1) != 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
      if (!Ssl_ActivateWrite(c)) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
      c->state = 25;
      return kGoOn;
    }
    case 25: {
      uint8_t* m = Ssl_BeginRecord(c, SSL_CT_HANDSHAKE);
      // Computed before the message is hashed, and hashed afterwards so that in a full handshake
      // the server's Finished covers it.
      const int32_t n = Finished(c, true, m + 4);
      if (n == 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
      m[0] = 20;
      Store24(m + 1, static_cast<uint32_t>(n));
      Ssl_HashHandshake(c, m, 4 + n);
      if (Ssl_SendHandshake(c, 4 + n, 1) != 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, SSL_ERR_TOO_LONG);
      c->state = 26;
      return kGoOn;
    }
    case 26: {
      int32_t r = Send(c);
      if (r != 0) return r;
      if (c->options & SSL_OPT_RESUME) {
        c->state = SSL_STATE_SAVE_SESSION;
      } else {
        // A timeout already running, such as the one started in state 17, is kept and not
        // restarted.
        if (c->runningTimeout < 0) StartTimeout(c, SSL_TIMEOUT_FINISHED);
        c->state = 27;
      }
      return kGoOn;
    }
    case 27: {
      uint8_t type = 0;
      int32_t r = GetMessage(c, &type);
      if (r == kChangeCipher) {
        // The server's Finished is the first record under the new keys, so they must be active
        // before the next read.
        if (!Ssl_ActivateRead(c)) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
        c->state = 28;
        return kGoOn;
      }
      if (r != 0) return r;
      return c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED);
    }
    case 28: {
      uint8_t type = 0;
      int32_t r = GetMessage(c, &type);
      if (r != 0) return r;
      if (type != 20) return c->fail(c, SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_UNEXPECTED);
      c->runningTimeout = -1;
      c->state = 29;
      uint8_t expected[36];
      // Computed before the server's message enters the hash, because its value covers the
      // messages before it.
      const int32_t n = Finished(c, false, expected);
      if (n == 0) return c->fail(c, SSL_ALERT_INTERNAL_ERROR, -6);
      // The whole message must have 16 bytes in TLS or 40 in SSL 3.0. The length is tested first,
      // so memcmp stays inside the message.
      if (c->msgLength != 4 + n || memcmp(expected, Message(c) + 4, static_cast<size_t>(n)) != 0)
        return c->fail(c, SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_MAC);
      // Hashed after the check, because when resuming the client's own Finished, still to come,
      // covers it.
      Ssl_HashHandshake(c, Message(c), c->msgLength);
      if (c->options & SSL_OPT_RESUME) {
        ResetOutput(c);
        // A resumed handshake still owes the client's cipher change and Finished; a full one is
        // complete here.
        c->state = 24;
      } else {
        c->state = SSL_STATE_SAVE_SESSION;
      }
      return kGoOn;
    }
    default:
      return -1;
  }
}
