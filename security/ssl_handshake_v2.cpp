// The SSL 2.0 client handshake: CLIENT-HELLO, the server's hello with its certificate, the master key,
// the finished and verify exchange, the certificate request with the client's certificate, and the
// ERROR message. Every message travels in one SSL 2.0 record; there is no handshake hash.
#include <cstring>
#include <initializer_list>

#include "foundation/port/port_ticks.h"
#include "security/cert_list.h"
#include "security/cert_record.h"
#include "security/der.h"
#include "security/ssl_connection.h"
#include "security/ssl_handshake.h"
#include "security/ssl_keys.h"
#include "security/ssl_record.h"
#include "security/ssl_session.h"

namespace {

// Runs the client side of an SSL 2.0 handshake as a state machine over one SslConnection.
// Ssl_RunStateV2 does one step for the current state: a building state leaves its message in the
// output buffer with its length in ssl2MessageLength, and a sending state seals and flushes it
// before moving on. A received record is sorted by its first byte, and its body stays in the input
// buffer for the next state to check. A full handshake and a resumed one meet at state 38, where
// the keys are switched. When the owner signs later, Ssl_DeliverSignatureV2 completes the
// half-built certificate message.
constexpr int32_t kGoOn = 1;

// Message codes.
constexpr uint8_t kError = 0;
constexpr uint8_t kClientHello = 1;
constexpr uint8_t kClientMasterKey = 2;
constexpr uint8_t kClientFinished = 3;
constexpr uint8_t kServerHello = 4;
constexpr uint8_t kServerVerify = 5;
constexpr uint8_t kServerFinished = 6;
constexpr uint8_t kRequestCertificate = 7;
constexpr uint8_t kClientCertificate = 8;

// Error codes.
constexpr int32_t kNoCipher = 1;
constexpr int32_t kNoCertificate = 2;
constexpr int32_t kBadCertificate = 4;
// Used in both directions: ServerHello reports it for a certificate type other than 1, and in
// state 45 it may come back from the server as a warning.
constexpr int32_t kUnsupportedCertificateType = 6;

// The server has to return these bytes in its verify message, where state 42 compares them.
constexpr int32_t kChallengeBytes = 16;
constexpr int32_t kMacBytes = 16;

// High byte first: 01 2C gives 300. The result is at most 65535, so a sum of a few of these cannot
// overflow an int32_t.
int32_t Load16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
void Store16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void StartTimeout(SslConnection* c, int32_t index) {
  // A negative setting turns this timeout off; one that is already running is left running.
  if (c->context->timeouts[index] < 0) return;
  c->runningTimeout = index;
  c->timeoutStart = Port_GetTicks();
}

// A failure that sends nothing: the connection ends with the code, the cached session goes.
int32_t Stop(SslConnection* c, int32_t code) {
  Ssl_DropSession(c);
  c->pendingError = code;
  c->status |= SSL_ST_FAILURE;
  // -1 marks that no timeout runs, so the deadline of the failed wait does not outlive it.
  c->runningTimeout = -1;
  return code;
}

// Where a message is built: at the record's data offset, behind the header and, once a cipher is
// active, the MAC (three header bytes for a block cipher, which pads).
uint8_t* MessageSpace(SslConnection* c) {
  // The offset is 2 without a cipher, 18 with a stream cipher and 19 with a block cipher. It
  // changes when the write cipher becomes active, so a message has to be built and sealed under
  // the same status.
  int32_t at = 2;
  if (c->status & SSL_ST_WRITE_ACTIVE)
    at = (Ssl_SuiteCipher(c->writeState.suite)->flags & SSL_CIPHER_STREAM) ? 2 + kMacBytes : 3 + kMacBytes;
  return c->outBuffer + at;
}

// The room a message may take in the output buffer (record header, MAC and padding aside).
int32_t MessageRoom(SslConnection* c) {
  // With a block cipher active and an outCapacity of 4096, this leaves 4096 - 19 - 16 = 4061
  // bytes.
  return c->outCapacity - static_cast<int32_t>(MessageSpace(c) - c->outBuffer) - 16;
}

// Seals the message built (once) and sends what is queued: 0 when all is out, -2/-3 to come back.
int32_t Send(SslConnection* c) {
  if (c->ssl2MessageLength > 0) {
    const int32_t length = c->ssl2MessageLength;
    // Cleared before the write, so that a Send repeated after -2 or -3 just flushes and does not
    // seal the same message twice.
    c->ssl2MessageLength = 0;
    int32_t r = Ssl_WriteRecordV2(c, MessageSpace(c), length);
    if (r == -2 || r == -3) return r;
    if (r < 0) return Stop(c, r);
  }
  int32_t r = Ssl_Flush(c);
  if (r == -2 || r == -3) return r;
  return r != 0 ? Stop(c, r) : 0;
}

// Reads the next record: 0 with its message at inBuffer + inOffset (inLeft bytes), -2/-3, or a code.
int32_t Receive(SslConnection* c) {
  int32_t r = Ssl_ReadRecordV2(c);
  // The state is left as it is, so the next call comes back to this read.
  if (r == -2 || r == -3) return r;
  if (r != 0) return Stop(c, r);
  return 0;
}

// The first byte is the message code. The pointer still holds after inLeft is set to 0, because
// that moves neither the buffer nor the offset, but the next Receive makes it stale.
const uint8_t* Data(const SslConnection* c) { return c->inBuffer + c->inOffset; }

// An ERROR message from the server: its code is kept as a fatal alert.
int32_t TakeError(SslConnection* c) {
  // One code byte and a 16-bit error code; a shorter message has no error code to keep.
  if (c->inLeft < 3) return Stop(c, SSL_ERR_UNEXPECTED);
  c->alertLevel = 2;
  c->alertDescription = Load16(Data(c) + 1);
  c->inLeft = 0;
  return Stop(c, SSL_ERR_PEER_ALERT);
}

// State 32.
int32_t ClientHello(SslConnection* c) {
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(c->context, &config);
  uint8_t* m = MessageSpace(c);
  m[0] = kClientHello;
  Store16(m + 1, 0x0002);
  // The specs go in first, because their length places what follows. With 9 bytes of specs and a
  // 16-byte session id, the id starts at 18, the challenge at 34, and the message has 50 bytes.
  const int32_t specs = Ssl_ListSsl2Kinds(&config, m + 9);
  int32_t id = (c->options & SSL_OPT_RESUME) ? c->sessionId.length : 0;
  if (id < 0 || id > 32) id = 0;
  Store16(m + 3, specs);
  Store16(m + 5, id);
  Store16(m + 7, kChallengeBytes);
  memcpy(m + 9 + specs, c->sessionId.bytes, static_cast<size_t>(id));
  // The challenge is kept in clientRandom as well as sent, since state 42 needs it to check the
  // server's echo.
  if (!Ssl_RandomBytes(&c->context->random, c->clientRandom.bytes, kChallengeBytes)) return Stop(c, -6);
  c->clientRandom.length = kChallengeBytes;
  memcpy(m + 9 + specs + id, c->clientRandom.bytes, kChallengeBytes);
  c->ssl2MessageLength = 9 + specs + id + kChallengeBytes;
  c->state = 33;
  return kGoOn;
}

// State 35. Every length is checked against the record before the bytes it names are used.
int32_t ServerHello(SslConnection* c) {
  const uint8_t* m = Data(c);
  const int32_t n = c->inLeft;
  // The record counts as consumed from here, whatever the outcome; the body is still read through
  // m and n.
  c->inLeft = 0;
  if (n < 11) return Stop(c, SSL_ERR_UNEXPECTED);
  const bool hit = m[1] != 0;
  const int32_t certType = m[2], version = Load16(m + 3);
  const int32_t certLength = Load16(m + 5), specsLength = Load16(m + 7), idLength = Load16(m + 9);
  // For a 500-byte certificate, 9 bytes of specs and a 16-byte id the record must hold at least
  // 536 bytes. Bytes beyond the sum are ignored.
  if (11 + certLength + specsLength + idLength > n) return Stop(c, SSL_ERR_UNEXPECTED);
  const uint8_t* cert = m + 11;
  const uint8_t* specs = cert + certLength;
  const uint8_t* id = specs + specsLength;
  if (hit) {
    // A hit is only believed for a session this client offered: otherwise there is no master key.
    if (!(c->options & SSL_OPT_RESUME)) return Stop(c, SSL_ERR_UNEXPECTED);
  } else {
    // Must be cleared before Ssl_DecideCertificate runs, because that skips the decision about the
    // certificate while the option is set.
    c->options &= ~SSL_OPT_RESUME;
    if (certType != 1) return c->fail(c, kUnsupportedCertificateType, SSL_ERR_UNEXPECTED);
    Ssl_ForgetSession(c);
    Ssl_DropSession(c);
  }
  if (version != 0x0002) return Stop(c, SSL_ERR_UNEXPECTED);
  c->versionMajor = 2;
  c->versionMinor = 0;
  // On a hit the spec list is not read, so it may be empty there.
  if (!hit && specsLength == 0) return c->fail(c, kNoCipher, SSL_ERR_UNEXPECTED);
  if (idLength > 32) return Stop(c, SSL_ERR_UNEXPECTED);
  // This is the server's connection id. It is stored as the server's random, and state 39 sends it
  // back in CLIENT-FINISHED.
  memcpy(c->serverRandom.bytes, id, static_cast<size_t>(idLength));
  c->serverRandom.length = idLength;
  // A hit needs no certificate and no new master key: state 38 derives the keys from the
  // ssl2MasterKey the connection already has.
  if (hit) {
    c->state = 38;
    return kGoOn;
  }
  if (certLength == 0 || specsLength % 3 != 0) return Stop(c, SSL_ERR_UNEXPECTED);
  if (c->context->maxCertSize > 0 && certLength > c->context->maxCertSize) return Stop(c, SSL_ERR_CERT_TOO_LARGE);
  MemHandle chain = Cert_CreateList(CERT_LIST_PEER);
  if (chain == nullptr) return Stop(c, -6);
  const int32_t added = Cert_AddDer(chain, cert, certLength, 0);
  if (added < 0) {
    Cert_DestroyList(chain);
    return Stop(c, added == -6 ? -6 : SSL_ERR_UNEXPECTED);
  }
  // The connection owns the chain from this call on, even when a code comes back, so nothing below
  // frees it.
  int32_t r = Ssl_TakePeerChain(c, chain);
  if (r != 0) return Stop(c, r);
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(c->context, &config);
  int32_t suite = -1;
  // The first of the server's kinds that the configuration knows is taken, so the server's order
  // decides. The length is a multiple of 3, which keeps each step on a whole entry.
  for (int32_t at = 0; at < specsLength && suite < 0; at += 3) suite = Ssl_FindSsl2Kind(&config, specs + at);
  if (suite < 0) return c->fail(c, kNoCipher, SSL_ERR_NO_SUITE);
  c->pendingRead.suite = c->pendingWrite.suite = suite;
  // Set before the decision, which may return -2 to wait for the owner; the handshake then goes on
  // here with the master key.
  c->state = 36;
  return Ssl_DecideCertificate(c);
}

// State 36: the master key, its clear part in the open and the rest under the server's key.
int32_t ClientMasterKey(SslConnection* c) {
  const int32_t suite = c->pendingWrite.suite;
  const SslCipherInfo* info = Ssl_SuiteCipher(suite);
  const int32_t keyBytes = info->keyBytes, secretBytes = info->keyMaterial, ivBytes = info->ivBytes;
  // With keyBytes 16 and keyMaterial 5, 11 bytes go in the clear and 5 under RSA. When the two are
  // equal, the clear part is empty.
  const int32_t clearBytes = keyBytes - secretBytes;
  SslRandom* random = &c->context->random;
  if (!Ssl_RandomBytes(random, c->ssl2MasterKey.bytes, keyBytes)) return Stop(c, -6);
  c->ssl2MasterKey.length = keyBytes;
  if (ivBytes > 0 && !Ssl_RandomBytes(random, c->ssl2KeyArg.bytes, ivBytes)) return Stop(c, -6);
  c->ssl2KeyArg.length = ivBytes;
  // Both directions start from the same IV, which the server learns from the key argument at the
  // end of the message.
  for (SslCipherState* s : {&c->pendingRead, &c->pendingWrite}) {
    s->ivLength = ivBytes;
    memcpy(s->iv, c->ssl2KeyArg.bytes, sizeof s->iv);
  }
  CertRecord* cert = nullptr;
  if (c->peerChain == nullptr || Cert_GetEntry(c->peerChain, 0, &cert) != 0 || cert == nullptr) return Stop(c, -1);
  uint8_t* m = MessageSpace(c);
  const uint32_t wire = Ssl_SuiteRow(suite)->wire;
  m[0] = kClientMasterKey;
  // The low byte goes first, so a wire value of 0x030201 is sent as 01 02 03.
  for (int32_t b = 0; b < 3; b++) m[1 + b] = static_cast<uint8_t>(wire >> (8 * b));
  Store16(m + 4, clearBytes);
  Store16(m + 8, ivBytes);
  memcpy(m + 10, c->ssl2MasterKey.bytes, static_cast<size_t>(clearBytes));
  int32_t sealed = 0;
  int32_t r = -1;
  const RsaKey* key = &cert->publicKey;
  // A PKCS #1 block is as long as the modulus, so this limit also caps the sealed part at 512
  // bytes.
  if (key->modulus.length > 0 && key->modulus.length <= 512)
    r = Rsa_EncryptPkcs1(key, random, c->ssl2MasterKey.bytes + clearBytes, secretBytes, m + 10 + clearBytes, &sealed);
  // The key points into this record, so the record goes back after the encryption, and before the
  // result is tested so that a failure returns it too.
  Cert_PutEntry(c->peerChain, cert);
  if (r != 0) return Stop(c, SSL_ERR_RSA);
  // Known only after the encryption. With 11 clear bytes, 128 sealed and an 8-byte IV, the key
  // argument starts at 149 and the message has 157 bytes.
  Store16(m + 6, sealed);
  memcpy(m + 10 + clearBytes + sealed, c->ssl2KeyArg.bytes, static_cast<size_t>(ivBytes));
  c->ssl2MessageLength = 10 + clearBytes + sealed + ivBytes;
  c->state = 37;
  return kGoOn;
}

// Whether a client chain's first certificate has the issuer of the server's certificate.
bool SameIssuerAsServer(SslConnection* c, MemHandle chain) {
  CertRecord* server = nullptr;
  // With no server certificate to compare against, the chain is kept.
  if (c->peerChain == nullptr || Cert_GetEntry(c->peerChain, 0, &server) != 0 || server == nullptr) return true;
  CertRecord* first = nullptr;
  bool same = false;
  if (Cert_GetEntry(chain, 0, &first) == 0 && first != nullptr) {
    // Cert_NamesEqual gets a copy to walk, so the record's own walk stays where it was.
    NameWalk walk = first->issuer;
    same = Cert_NamesEqual(&walk, server->issuer.name, server->issuer.nameLength) != 0;
    Cert_PutEntry(chain, first);
  }
  Cert_PutEntry(c->peerChain, server);
  return same;
}

// State 48: the client's certificate and its signed response, or the NO-CERTIFICATE warning.
int32_t ClientCertificate(SslConnection* c) {
  if (c->clientChain == nullptr || Cert_GetListCount(c->clientChain) < 1) {
    // Without a certificate to send, the handshake goes on by waiting for the server's next
    // message.
    c->state = 45;
    return c->fail(c, kNoCertificate, SSL_ERR_NO_CLIENT_CERT);
  }
  CertRecord* mine = nullptr;
  if (Cert_GetEntry(c->clientChain, 0, &mine) != 0 || mine == nullptr) return Stop(c, -1);
  uint8_t* m = MessageSpace(c);
  const int32_t derLength = mine->derLength;
  // Six fixed bytes, the certificate and 512 bytes for the signature: a 1000-byte certificate
  // needs 1518. A signature from the owner may have another length and is measured again when it
  // is delivered.
  if (6 + derLength + 512 > MessageRoom(c)) {
    Cert_PutEntry(c->clientChain, mine);
    return Stop(c, SSL_ERR_TOO_LONG);
  }
  m[0] = kClientCertificate;
  m[1] = 1;
  Store16(m + 2, derLength);
  // The response length stays 0 until there is a signature.
  Store16(m + 4, 0);
  memcpy(m + 6, mine->der, static_cast<size_t>(derLength));
  Cert_PutEntry(c->clientChain, mine);
  // The response signs MD5(client read key || client write key || challenge || server certificate).
  CertRecord* server = nullptr;
  if (c->peerChain == nullptr || Cert_GetEntry(c->peerChain, 0, &server) != 0 || server == nullptr) return Stop(c, -1);
  MdContext md;
  Md_Select(&md, MD_MD5);
  Md_Init(&md);
  Md_Update(&md, c->readState.key, c->readState.keyLength);
  Md_Update(&md, c->writeState.key, c->writeState.keyLength);
  Md_Update(&md, c->ssl2CertChallenge.bytes, c->ssl2CertChallenge.length);
  Md_Update(&md, server->der, server->derLength);
  Cert_PutEntry(c->peerChain, server);
  uint8_t digest[16];
  Md_Final(&md, digest);
  uint8_t info[64];
  // The first call has no output and just measures, so the encoding is known to fit before it is
  // written.
  const int32_t infoLength = Der_EncodeDigestInfo(DER_ALG_MD5, digest, 16, nullptr);
  if (infoLength < 0 || infoLength > static_cast<int32_t>(sizeof info)) return Stop(c, SSL_ERR_CERT_BAD);
  Der_EncodeDigestInfo(DER_ALG_MD5, digest, 16, info);
  c->ssl2MessageLength = 6 + derLength;  // the response follows when it is signed
  // State and length are set before signing, because the owner may answer inside the call:
  // Ssl_DeliverSignatureV2 then appends at that length, and state 49 sends the result.
  c->state = 49;
  int32_t signatureLength = 0;
  const int32_t r = Ssl_SignWithClientKey(c, info, infoLength, m + 6 + derLength, &signatureLength);
  if (r == -2 || r == 1) return r == 1 ? kGoOn : -2;
  if (r != 0) {
    // Clearing the length keeps a message without its response from being sent.
    c->ssl2MessageLength = 0;
    return Stop(c, r);
  }
  Store16(m + 4, signatureLength);
  c->ssl2MessageLength += signatureLength;
  return kGoOn;
}

// States 41, 43 and 45: the next server message.
int32_t ServerMessage(SslConnection* c) {
  int32_t r = Receive(c);
  if (r != 0) return r;
  // The wait begun after CLIENT-FINISHED is not over with the verify message; its timeout runs on
  // until state 43 has a record.
  if (c->state != 41) c->runningTimeout = -1;
  const uint8_t code = Data(c)[0];
  if (c->state == 41) {
    if (code == kServerVerify) {
      // inLeft is kept, so that state 42 finds the body of this same record.
      c->state = 42;
      return kGoOn;
    }
  } else if (code == kServerFinished) {
    c->state = 46;
    return kGoOn;
  } else if (code == kRequestCertificate) {
    c->state = 44;
    return kGoOn;
  }
  if (code != kError) {
    c->inLeft = 0;
    return Stop(c, SSL_ERR_UNEXPECTED);
  }
  if (c->state == 45 && c->inLeft >= 3) {
    // After a certificate request, the server's complaint about the certificate is a warning.
    const int32_t error = Load16(Data(c) + 1);
    if (error == kBadCertificate || error == kUnsupportedCertificateType) {
      c->inLeft = 0;
      return kGoOn;
    }
  }
  return TakeError(c);
}

}  // namespace

int32_t Ssl_RunStateV2(SslConnection* c) {
  switch (c->state) {
    case 32:
      return ClientHello(c);
    case 33:
    case 37:
    case 40:
    case 49: {
      // The state moves on once the whole message is out, so an interrupted send returns to the
      // same state. The timeouts start after that, since they measure the server's answer.
      int32_t r = Send(c);
      if (r != 0) return r;
      switch (c->state) {
        case 33:
          StartTimeout(c, SSL_TIMEOUT_HELLO);
          c->state = 34;
          break;
        case 37:
          // No answer is awaited here; the keys have to be active before CLIENT-FINISHED is built.
          c->state = 38;
          break;
        case 40:
          StartTimeout(c, SSL_TIMEOUT_SERVER_VERIFY);
          c->state = 41;
          break;
        default:
          StartTimeout(c, SSL_TIMEOUT_CLIENT_CERT);
          c->state = 45;
          break;
      }
      return kGoOn;
    }
    case 34: {
      int32_t r = Receive(c);
      if (r != 0) return r;
      c->runningTimeout = -1;
      const uint8_t code = Data(c)[0];
      if (code == kServerHello) {
        c->state = 35;
        return ServerHello(c);
      }
      if (code == kError) return TakeError(c);
      c->inLeft = 0;
      return Stop(c, SSL_ERR_UNEXPECTED);
    }
    case 35:
      return ServerHello(c);
    case 36:
      return ClientMasterKey(c);
    case 38:
      // Both directions switch before state 39 calls MessageSpace, whose offset depends on the
      // active write cipher.
      if (!Ssl_DeriveKeysSsl2(c, c->ssl2MasterKey.bytes, c->ssl2MasterKey.length) || !Ssl_ActivateBoth(c))
        return Stop(c, -6);
      c->state = 39;
      return kGoOn;
    case 39: {
      uint8_t* m = MessageSpace(c);
      m[0] = kClientFinished;
      memcpy(m + 1, c->serverRandom.bytes, static_cast<size_t>(c->serverRandom.length));
      c->ssl2MessageLength = 1 + c->serverRandom.length;
      c->state = 40;
      return kGoOn;
    }
    case 41:
    case 43:
    case 45:
      return ServerMessage(c);
    case 42: {
      const int32_t n = c->inLeft;
      c->inLeft = 0;
      // Returning the challenge under the new keys shows that the server has the master key. The
      // lengths are compared first, so memcmp covers exactly the challenge.
      if (n != 1 + c->clientRandom.length || memcmp(Data(c) + 1, c->clientRandom.bytes, static_cast<size_t>(n - 1)) != 0)
        return Stop(c, SSL_ERR_UNEXPECTED);
      c->state = 43;
      return kGoOn;
    }
    case 44: {
      const uint8_t* m = Data(c);
      const int32_t n = c->inLeft;
      c->inLeft = 0;
      // The message code and the authentication type come before the challenge, so 18 bytes carry
      // a challenge of 16.
      if (n < 2) return Stop(c, SSL_ERR_UNEXPECTED);
      if (m[1] != 1) return c->fail(c, kUnsupportedCertificateType, SSL_ERR_UNEXPECTED);
      if (n - 2 > 32) return Stop(c, SSL_ERR_UNEXPECTED);
      memcpy(c->ssl2CertChallenge.bytes, m + 2, static_cast<size_t>(n - 2));
      c->ssl2CertChallenge.length = n - 2;
      c->status |= SSL_ST_CERT_REQUESTED;
      c->state = 47;
      return kGoOn;
    }
    case 46: {
      const int32_t n = c->inLeft - 1;
      c->inLeft = 0;
      if (n > 32) return Stop(c, SSL_ERR_UNEXPECTED);
      memcpy(c->sessionId.bytes, Data(c) + 1, static_cast<size_t>(n));
      c->sessionId.length = n;
      c->state = SSL_STATE_SAVE_SESSION;
      return kGoOn;
    }
    case 47:
      c->state = 48;
      // Without the option no chain is looked for, and state 48 answers with the NO-CERTIFICATE
      // warning if clientChain is empty.
      if (!(c->options & SSL_OPT_CLIENT_CERT_SSL2)) return kGoOn;
      return Ssl_ChooseClientChain(c, SameIssuerAsServer);
    case 48:
      return ClientCertificate(c);
    case SSL2_STATE_ERROR_BUILD: {
      if (c->alertLevel == 2) {
        // A fatal error discards the queued output and takes the write sequence back to its saved
        // value along with it.
        c->outEnd = c->outStart = c->outSent = 0;
        c->writeSequence = c->savedWriteSequence;
      }
      uint8_t* m = MessageSpace(c);
      m[0] = kError;
      Store16(m + 1, c->alertDescription);
      c->ssl2MessageLength = 3;
      c->state = SSL2_STATE_ERROR_SEND;
      return kGoOn;
    }
    case SSL2_STATE_ERROR_SEND: {
      int32_t r = Send(c);
      if (r == -2 || r == -3) return r;
      // A failed Send has been through Stop, which put its own code in pendingError; after a
      // successful one, pendingError still holds the cause of the fatal error.
      if (c->alertLevel == 2 || r != 0) {
        c->status |= SSL_ST_FAILURE;
        return c->pendingError;
      }
      StartTimeout(c, SSL_TIMEOUT_SSL2_WARNING);
      // After a warning the handshake goes on in the state noted for it.
      c->state = c->resumeState;
      return kGoOn;
    }
    default:
      return -1;
  }
}

// The signature the owner promised for a CLIENT-CERTIFICATE completes its response.
void Ssl_DeliverSignatureV2(SslConnection* c, const uint8_t* signature, int32_t length, int32_t error) {
  if (error != 0) {
    c->ssl2MessageLength = 0;
    Stop(c, error);
    return;
  }
  // ClientCertificate left the length at the end of the certificate. A 1000-byte one gives 1006,
  // and a 128-byte signature brings the message to 1134.
  const int32_t at = c->ssl2MessageLength;
  // Below 6 there is no half-built message to complete.
  if (signature == nullptr || length < 0 || at < 6 || at + length > MessageRoom(c)) {
    c->ssl2MessageLength = 0;
    Stop(c, SSL_ERR_TOO_LONG);
    return;
  }
  uint8_t* m = MessageSpace(c);
  memcpy(m + at, signature, static_cast<size_t>(length));
  Store16(m + 4, length);
  c->ssl2MessageLength = at + length;
}
