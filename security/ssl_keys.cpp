// Key derivation and cipher activation for SSL 2.0, SSL 3.0 and TLS 1.0 (RFC 2246), export keys
// included. Working buffers are on the stack and wiped after use.
#include "security/ssl_keys.h"

#include <cstring>
#include <initializer_list>

#include "security/sec_bytes.h"
#include "security/ssl_connection.h"
#include "security/ssl_tables.h"

namespace {

constexpr int32_t kMaxKeyBlock = 144;  // 2 x (20 + 32 + 16), in whole 16-byte blocks
// The longest input built here fills this exactly: a 16-byte label such as "client write key" plus
// the 64 bytes of both randoms.
constexpr int32_t kMaxPrfInput = 80;   // label and seed together

// Hashes the three pieces as if joined. The whole digest goes to out, so out needs room for the
// algorithm's full length even where the caller keeps fewer bytes.
void Digest2(int32_t algorithm, const uint8_t* a, int32_t na, const uint8_t* b, int32_t nb, const uint8_t* c,
             int32_t nc, uint8_t* out) {
  MdContext md;
  Md_Select(&md, algorithm);
  Md_Init(&md);
  Md_Update(&md, a, na);
  Md_Update(&md, b, nb);
  Md_Update(&md, c, nc);
  Md_Final(&md, out);
}

// Matches version 3.1 exactly. In Ssl_ActivateCipher, a version that fails this test and whose
// major number is not 2 gets the SSL 3.0 MAC.
bool IsTls(const SslConnection* c) { return c->versionMajor == 3 && c->versionMinor == 1; }

// Fills 64 bytes of seed, taking 32 from each random whatever its stored length.
void PutRandoms(const SslConnection* c, uint8_t* seed, bool clientFirst) {
  const uint8_t* first = clientFirst ? c->clientRandom.bytes : c->serverRandom.bytes;
  const uint8_t* second = clientFirst ? c->serverRandom.bytes : c->clientRandom.bytes;
  memcpy(seed, first, 32);
  memcpy(seed + 32, second, 32);
}

// Splits a key block into the two pending states: client MAC secret, server MAC secret, client key,
// server key, client IV, server IV.
void SplitKeyBlock(SslConnection* c, const uint8_t* block, int32_t m, int32_t k, int32_t v) {
  SslCipherState* w = &c->pendingWrite;
  SslCipherState* r = &c->pendingRead;
  struct Piece {
    uint8_t* to;
    int32_t* length;
    int32_t n;
  };
  // With m = 20, k = 24 and v = 8 the pieces start at 0, 20, 40, 64, 88 and 96, and 104 bytes are
  // used. The client's pieces go to the write state, so this is the client's view of the block. A
  // v of 0 records an IV length of 0 and copies nothing.
  const Piece pieces[] = {{w->macSecret, &w->macSecretLength, m}, {r->macSecret, &r->macSecretLength, m},
                          {w->key, &w->keyLength, k},             {r->key, &r->keyLength, k},
                          {w->iv, &w->ivLength, v},               {r->iv, &r->ivLength, v}};
  for (const Piece& piece : pieces) {
    *piece.length = piece.n;
    memcpy(piece.to, block, static_cast<size_t>(piece.n));
    block += piece.n;
  }
}

}  // namespace

// Each round yields 16 bytes: MD5(secret + SHA1(label + secret + random1 + random2)), with labels
// "A", "BB", "CCC" and so on. The secret is taken as 48 bytes, and out must hold 16 * blocks bytes
// because the last block is not cut short.
void Ssl_Ssl3Expand(int32_t blocks, const uint8_t* secret, const uint8_t* random1, const uint8_t* random2,
                    uint8_t* out) {
  uint8_t label[26];
  uint8_t inner[MD_MAX_DIGEST_BYTES];
  // The bound of 26 keeps the label within its buffer and within the letters A to Z.
  for (int32_t i = 0; i < blocks && i < 26; i++) {
    memset(label, 'A' + i, static_cast<size_t>(i + 1));
    MdContext sha;
    Md_Select(&sha, MD_SHA1);
    Md_Init(&sha);
    Md_Update(&sha, label, i + 1);
    Md_Update(&sha, secret, 48);
    Md_Update(&sha, random1, 32);
    Md_Update(&sha, random2, 32);
    Md_Final(&sha, inner);
    Digest2(MD_MD5, secret, 48, inner, 20, nullptr, 0, out + 16 * i);
  }
  Sec_Wipe(inner, sizeof inner);
}

// Stretches a secret by chaining HMACs: A(1) is the HMAC of data, A(i + 1) the HMAC of A(i), and
// each output chunk is the HMAC of A(i) followed by data.
void Tls_PHash(int32_t algorithm, const uint8_t* secret, int32_t secretLength, const uint8_t* data,
               int32_t dataLength, int32_t outLength, uint8_t* out) {
  MdContext hmac;
  Hmac_Init(&hmac, algorithm, secret, secretLength);
  const int32_t h = hmac.digestLength;
  uint8_t a[MD_MAX_DIGEST_BYTES];
  uint8_t chunk[MD_MAX_DIGEST_BYTES];
  Hmac_Digest(&hmac, data, dataLength, a);  // A(1)
  for (int32_t done = 0; done < outLength; done += h) {
    Hmac_Restart(&hmac);
    Md_Update(&hmac, a, h);
    Md_Update(&hmac, data, dataLength);
    Hmac_Final(&hmac, chunk);
    // Cuts the last chunk to fit: 48 bytes from SHA-1 come as 20, 20 and 8.
    int32_t n = outLength - done < h ? outLength - done : h;
    memcpy(out + done, chunk, static_cast<size_t>(n));
    Hmac_Digest(&hmac, a, h, a);  // A(i + 1)
  }
  Sec_Wipe(a, sizeof a);
  Sec_Wipe(chunk, sizeof chunk);
  Hmac_Clear(&hmac);
}

// XORs an MD5 stream keyed with the first half of the secret and a SHA-1 stream keyed with the
// second half. Returns 0 and leaves out untouched when label and seed, or the output, exceed the
// stack buffers. The secret must not overlap out, since out is written before the second half is
// read.
int32_t Tls_Prf(const uint8_t* secret, int32_t secretLength, const char* label, int32_t labelLength,
                const uint8_t* seed, int32_t seedLength, int32_t outLength, uint8_t* out) {
  if (labelLength < 0 || seedLength < 0 || labelLength + seedLength > kMaxPrfInput || outLength < 0 ||
      outLength > kMaxKeyBlock)
    return 0;
  uint8_t data[kMaxPrfInput];
  memcpy(data, label, static_cast<size_t>(labelLength));
  if (seedLength > 0) memcpy(data + labelLength, seed, static_cast<size_t>(seedLength));
  // Rounds up, so the halves of an odd-length secret share the middle byte: 5 bytes give bytes 0-2
  // and 2-4, while 48 bytes split into 24 and 24.
  const int32_t half = (secretLength + 1) / 2;
  uint8_t other[kMaxKeyBlock];
  Tls_PHash(MD_MD5, secret, half, data, labelLength + seedLength, outLength, out);
  Tls_PHash(MD_SHA1, secret + (secretLength - half), half, data, labelLength + seedLength, outLength, other);
  for (int32_t i = 0; i < outLength; i++) out[i] ^= other[i];
  Sec_Wipe(other, sizeof other);
  return 1;
}

// Counts key material, not final key size, since export keys are expanded later. Stream ciphers
// need no IVs. A 20-byte MAC, 24-byte key and 8-byte IV give 2 * 52 = 104. The result must stay
// within kMaxKeyBlock, the size of the callers' buffers.
int32_t Ssl_KeyBlockLength(int32_t suite) {
  const SslCipherInfo* info = Ssl_SuiteCipher(suite);
  const int32_t m = Ssl_SuiteMac(suite)->hashBytes;
  return (info->flags & SSL_CIPHER_STREAM) ? 2 * (m + info->keyMaterial) : 2 * (m + info->keyMaterial + info->ivBytes);
}

// Needs the suite in pendingWrite and both randoms in place. It fills both pending states, which
// take effect when Ssl_ActivateWrite and Ssl_ActivateRead copy them.
int32_t Ssl_DeriveKeysSsl3(SslConnection* c) {
  const int32_t suite = c->pendingWrite.suite;
  const SslCipherInfo* info = Ssl_SuiteCipher(suite);
  const int32_t m = Ssl_SuiteMac(suite)->hashBytes;
  const int32_t k = info->keyMaterial;
  const int32_t v = (info->flags & SSL_CIPHER_STREAM) ? 0 : info->ivBytes;
  const int32_t e = info->keyBytes;
  // Rounds up to whole MD5 blocks: 104 bytes need 7 blocks, or 112 bytes, and the surplus is
  // ignored.
  const int32_t blocks = (Ssl_KeyBlockLength(suite) + 15) / 16;
  // A resumed session keeps the master secret already stored in the connection. Otherwise three
  // blocks give its 48 bytes.
  if (!(c->options & SSL_OPT_RESUME))
    Ssl_Ssl3Expand(3, c->preMasterSecret, c->clientRandom.bytes, c->serverRandom.bytes, c->masterSecret);
  uint8_t block[kMaxKeyBlock];
  // The server random comes first here, the reverse of the master secret step. Swapping the order
  // would give keys the peer does not share.
  Ssl_Ssl3Expand(blocks, c->masterSecret, c->serverRandom.bytes, c->clientRandom.bytes, block);
  SplitKeyBlock(c, block, m, k, v);
  // Activation looks up the cipher from each state's own suite, so the read side needs its copy.
  c->pendingRead.suite = suite;
  if (info->flags & SSL_CIPHER_EXPORT) {
    uint8_t digest[16];
    const uint8_t* cr = c->clientRandom.bytes;
    const uint8_t* sr = c->serverRandom.bytes;
    // Export keys hash the k bytes of material with both randoms and keep the first e bytes, so e
    // may not exceed the 16-byte digest. The write key takes the client random first, the read key
    // the server random first.
    Digest2(MD_MD5, c->pendingWrite.key, k, cr, 32, sr, 32, digest);
    memcpy(c->pendingWrite.key, digest, static_cast<size_t>(e));
    Digest2(MD_MD5, c->pendingRead.key, k, sr, 32, cr, 32, digest);
    memcpy(c->pendingRead.key, digest, static_cast<size_t>(e));
    c->pendingWrite.keyLength = e;
    c->pendingRead.keyLength = e;
    // Replaces the IVs cut from the key block with ones made from the randoms alone, in opposite
    // orders for the two directions.
    if (v > 0) {
      Digest2(MD_MD5, cr, 32, sr, 32, nullptr, 0, digest);
      memcpy(c->pendingWrite.iv, digest, static_cast<size_t>(v));
      Digest2(MD_MD5, sr, 32, cr, 32, nullptr, 0, digest);
      memcpy(c->pendingRead.iv, digest, static_cast<size_t>(v));
    }
    Sec_Wipe(digest, sizeof digest);
  }
  Sec_Wipe(block, sizeof block);
  return 1;
}

// Same preconditions and results as Ssl_DeriveKeysSsl3, but with Tls_Prf as the generator.
int32_t Ssl_DeriveKeysTls(SslConnection* c) {
  const int32_t suite = c->pendingWrite.suite;
  const SslCipherInfo* info = Ssl_SuiteCipher(suite);
  const int32_t m = Ssl_SuiteMac(suite)->hashBytes;
  const int32_t k = info->keyMaterial;
  const int32_t v = (info->flags & SSL_CIPHER_STREAM) ? 0 : info->ivBytes;
  const int32_t e = info->keyBytes;
  uint8_t clientFirst[64];
  uint8_t serverFirst[64];
  // Both orders are needed: client first for the master secret and the export steps, server first
  // for the key block.
  PutRandoms(c, clientFirst, true);
  PutRandoms(c, serverFirst, false);
  if (!(c->options & SSL_OPT_RESUME))
    Tls_Prf(c->preMasterSecret, 48, "master secret", 13, clientFirst, 64, 48, c->masterSecret);
  uint8_t block[kMaxKeyBlock];
  Tls_Prf(c->masterSecret, 48, "key expansion", 13, serverFirst, 64, Ssl_KeyBlockLength(suite), block);
  SplitKeyBlock(c, block, m, k, v);
  c->pendingRead.suite = suite;
  if (info->flags & SSL_CIPHER_EXPORT) {
    uint8_t key[32];
    // The result goes through a temporary because the secret is the pending key itself. Writing
    // straight into it would change the secret before the PRF's SHA-1 pass reads it. Unlike in SSL
    // 3.0, both directions use the client-first seed and differ by label.
    Tls_Prf(c->pendingWrite.key, k, "client write key", 16, clientFirst, 64, e, key);
    memcpy(c->pendingWrite.key, key, static_cast<size_t>(e));
    Tls_Prf(c->pendingRead.key, k, "server write key", 16, clientFirst, 64, e, key);
    memcpy(c->pendingRead.key, key, static_cast<size_t>(e));
    c->pendingWrite.keyLength = e;
    c->pendingRead.keyLength = e;
    if (v > 0) {
      uint8_t ivs[32];
      // One PRF call with no secret yields both IVs, write first: for v = 8, bytes 0-7 and 8-15.
      // The buffer limits v to 16.
      Tls_Prf(nullptr, 0, "IV block", 8, clientFirst, 64, 2 * v, ivs);
      memcpy(c->pendingWrite.iv, ivs, static_cast<size_t>(v));
      memcpy(c->pendingRead.iv, ivs + v, static_cast<size_t>(v));
    }
    Sec_Wipe(key, sizeof key);
  }
  Sec_Wipe(block, sizeof block);
  return 1;
}

// Derives both keys from the master key, a counter digit, the challenge and the connection id.
// Returns 0 if length is outside 0 to 32.
int32_t Ssl_DeriveKeysSsl2(SslConnection* c, const uint8_t* masterKey, int32_t length) {
  if (length < 0 || length > 32) return 0;
  const int32_t suite = c->pendingWrite.suite;
  const int32_t e = Ssl_SuiteCipher(suite)->keyBytes;
  c->ssl2MasterKey.length = length;
  // The caller may pass the connection's own buffer, in which case there is nothing to copy.
  if (length > 0 && masterKey != c->ssl2MasterKey.bytes) memcpy(c->ssl2MasterKey.bytes, masterKey, static_cast<size_t>(length));
  uint8_t material[64];
  int32_t challenge = c->clientRandom.length < 0 ? 0 : (c->clientRandom.length > 32 ? 32 : c->clientRandom.length);
  int32_t connectionId = c->serverRandom.length < 0 ? 0 : (c->serverRandom.length > 32 ? 32 : c->serverRandom.length);
  // Makes MD5 blocks until both keys are covered: e = 16 takes 2 blocks, e = 24 takes 3. The
  // material buffer limits e to 32.
  for (int32_t i = 0; 16 * i < 2 * e; i++) {
    MdContext md;
    Md_Select(&md, MD_MD5);
    Md_Init(&md);
    Md_Update(&md, c->ssl2MasterKey.bytes, length);
    // The counter is hashed as an ASCII character, '0', '1' and so on, not as a binary number.
    uint8_t digit = static_cast<uint8_t>('0' + i);
    Md_Update(&md, &digit, 1);
    Md_Update(&md, c->clientRandom.bytes, challenge);
    Md_Update(&md, c->serverRandom.bytes, connectionId);
    Md_Final(&md, material + 16 * i);
  }
  for (SslCipherState* s : {&c->pendingRead, &c->pendingWrite}) {
    s->suite = suite;
    s->keyLength = e;
    // No separate MAC secret exists here; Ssl_ActivateCipher hands the cipher key to
    // Ssl_SetMacSecretV2 instead.
    s->macSecretLength = 0;
    s->ivLength = c->ssl2KeyArg.length;
    memcpy(s->iv, c->ssl2KeyArg.bytes, sizeof s->iv);
  }
  // The read key comes first, the opposite of the order in SplitKeyBlock.
  memcpy(c->pendingRead.key, material, static_cast<size_t>(e));
  memcpy(c->pendingWrite.key, material + e, static_cast<size_t>(e));
  Sec_Wipe(material, sizeof material);
  return 1;
}

// With a label, out gets 12 bytes of PRF output. With a null label it gets the raw 36 bytes, MD5
// then SHA-1, and master is not used.
int32_t Tls_FinishedHash(const MdContext* md5, const MdContext* sha1, const char* label, const uint8_t* master,
                         uint8_t* out) {
  uint8_t hashes[36];
  // Finalises copies so that the running handshake hashes can take in further messages.
  MdContext copy = *md5;
  Md_Final(&copy, hashes);
  copy = *sha1;
  Md_Final(&copy, hashes + 16);
  if (label == nullptr) {
    memcpy(out, hashes, 36);
    return 1;
  }
  int32_t r = Tls_Prf(master, 48, label, static_cast<int32_t>(strlen(label)), hashes, 36, 12, out);
  Sec_Wipe(hashes, sizeof hashes);
  return r;
}

// Computes hash(master + pad2 + hash(messages + sender + master + pad1)) on a copy of the running
// hash. Writes 16 bytes for MD5 or 20 for SHA-1.
int32_t Ssl_Ssl3FinishedHash(const MdContext* running, const char* sender, const uint8_t* master, uint8_t* out) {
  const int32_t pad = running->algorithm == MD_MD5 ? 48 : 40;
  uint8_t inner[MD_MAX_DIGEST_BYTES];
  MdContext md = *running;
  // The sender is exactly 4 bytes and needs no terminator; a null sender adds nothing to the hash.
  if (sender != nullptr) Md_Update(&md, reinterpret_cast<const uint8_t*>(sender), 4);
  Md_Update(&md, master, 48);
  Md_Update(&md, g_sslPad1, pad);
  Md_Final(&md, inner);
  // Restarts the same context for the outer hash, with the algorithm it took from the running one.
  Md_Init(&md);
  Md_Update(&md, master, 48);
  Md_Update(&md, g_sslPad2, pad);
  Md_Update(&md, inner, md.digestLength);
  Md_Final(&md, out);
  Sec_Wipe(inner, sizeof inner);
  return 1;
}

// Leaves pad1 and pad2 as unfinished digests that have already absorbed the secret and its
// padding. The mac context gets its algorithm but is not started.
void Ssl_InitMacSsl3(SslCipherBlock* block, int32_t algorithm, const uint8_t* secret, int32_t length) {
  const int32_t pad = algorithm == MD_MD5 ? 48 : 40;
  Md_Select(&block->mac, algorithm);
  Md_Select(&block->pad1, algorithm);
  Md_Init(&block->pad1);
  Md_Update(&block->pad1, secret, length);
  Md_Update(&block->pad1, g_sslPad1, pad);
  Md_Select(&block->pad2, algorithm);
  Md_Init(&block->pad2);
  Md_Update(&block->pad2, secret, length);
  Md_Update(&block->pad2, g_sslPad2, pad);
}

// Uses MD5 whatever algorithm the suite names, and keeps at most 32 bytes of the secret.
void Ssl_SetMacSecretV2(SslCipherBlock* block, const uint8_t* secret, int32_t length) {
  Md_Select(&block->mac, MD_MD5);
  block->secretLength = length < 0 ? 0 : (length > 32 ? 32 : length);
  memcpy(block->secret, secret, static_cast<size_t>(block->secretLength));
}

// Sets up the cipher first, then the MAC for the connection's version. Returns 0 if the cipher
// cannot be set up, leaving the MAC fields as they were.
int32_t Ssl_ActivateCipher(SslConnection* c, SslCipherBlock* block, const SslCipherState* state, int32_t direction) {
  const SslCipherInfo* info = Ssl_SuiteCipher(state->suite);
  const SslMacInfo* mac = Ssl_SuiteMac(state->suite);
  CipherParams params = {info->algorithm, direction, state->key, state->keyLength, state->iv, info->blockBytes};
  if (!Cipher_Init(&block->cipher, &params)) return 0;
  if (mac->algorithm != MD_NONE) {
    if (c->versionMajor == 2)
      Ssl_SetMacSecretV2(block, state->key, state->keyLength);
    else if (IsTls(c))
      Hmac_Init(&block->mac, mac->algorithm, state->macSecret, state->macSecretLength);
    else
      Ssl_InitMacSsl3(block, mac->algorithm, state->macSecret, state->macSecretLength);
  }
  // The option belongs to the whole connection, so a stream cipher in one direction clears it for
  // both.
  if (info->flags & SSL_CIPHER_STREAM) c->options &= ~SSL_OPT_EMPTY_RECORD;
  return 1;
}

// The state must still be the one the block was activated with, because its suite decides whether
// there is MAC data to clear.
void Ssl_ReleaseCipher(SslConnection*, SslCipherBlock* block, const SslCipherState* state) {
  if (Ssl_SuiteMac(state->suite)->algorithm != MD_NONE) {
    Hmac_Clear(&block->mac);
    Hmac_Clear(&block->pad1);
    Hmac_Clear(&block->pad2);
    Sec_Wipe(block->secret, sizeof block->secret);
    block->secretLength = 0;
  }
  Cipher_Final(&block->cipher);
}

namespace {

// Replaces one direction's active state by its pending state and sets up its cipher.
int32_t ActivateDirection(SslConnection* c, uint32_t bit, SslCipherBlock* block, SslCipherState* state,
                          const SslCipherState* pending, int32_t direction) {
  // Release comes before the copy below, which overwrites the suite that release looks up.
  if (c->status & bit) Ssl_ReleaseCipher(c, block, state);
  *state = *pending;
  // Set before the outcome is known, so after a failed activation the next change still releases
  // the block.
  c->status |= bit;
  return Ssl_ActivateCipher(c, block, state, direction);
}

}  // namespace

// New write keys start counting records from zero, and the saved counter is reset with the live
// one. The read side is untouched, so each direction can switch at its own point in the handshake.
int32_t Ssl_ActivateWrite(SslConnection* c) {
  c->writeSequence = 0;
  c->savedWriteSequence = 0;
  return ActivateDirection(c, SSL_ST_WRITE_ACTIVE, c->writeCipher, &c->writeState, &c->pendingWrite,
                           SSL_DIRECTION_ENCRYPT);
}

int32_t Ssl_ActivateRead(SslConnection* c) {
  c->readSequence = 0;
  return ActivateDirection(c, SSL_ST_READ_ACTIVE, c->readCipher, &c->readState, &c->pendingRead,
                           SSL_DIRECTION_DECRYPT);
}

// SSL 2.0: both directions at once, the sequence numbers kept.
int32_t Ssl_ActivateBoth(SslConnection* c) {
  // Read activation runs even if write activation fails; the result is nonzero when both succeed.
  const int32_t w = ActivateDirection(c, SSL_ST_WRITE_ACTIVE, c->writeCipher, &c->writeState, &c->pendingWrite,
                                      SSL_DIRECTION_ENCRYPT);
  const int32_t r = ActivateDirection(c, SSL_ST_READ_ACTIVE, c->readCipher, &c->readState, &c->pendingRead,
                                      SSL_DIRECTION_DECRYPT);
  return w && r;
}
