// Key derivation, Finished values and cipher activation against the independent Python reference.
#include <gtest/gtest.h>

#include <cstring>

#include "security/ssl_keys.h"
#include "security/tests/ssl_test_support.h"

namespace {

// Checks key derivation for SSL 2.0, SSL 3.0 and TLS, the Finished values and cipher activation.
// The comparison tests fill inputs from seeded pseudo-random bytes, write them as one text line
// per case in lines, and put the C++ result in ours as hex. A single run of the Python script then
// takes the whole batch, and its answers are matched by index, so lines and ours must grow in
// step. The remaining tests compare lengths with fixed numbers, or encrypt and decrypt with one
// set of keys, and need no script.
struct DeriveCase {
  bool tls;
  int32_t suite;
  bool resume;
  uint32_t seed;
};

// Joins master secret, MAC secrets, keys and IVs with single spaces, write before read in each
// pair. The script's answer must use the same order. Sizes come from the cipher states themselves,
// so a wrong length fails the comparison just as wrong bytes do.
std::string PendingValues(const SslConnection* c) {
  const SslCipherState& w = c->pendingWrite;
  const SslCipherState& r = c->pendingRead;
  return HexOrDash(c->masterSecret, 48) + " " + HexOrDash(w.macSecret, w.macSecretLength) + " " +
         HexOrDash(r.macSecret, r.macSecretLength) + " " + HexOrDash(w.key, w.keyLength) + " " +
         HexOrDash(r.key, r.keyLength) + " " + HexOrDash(w.iv, w.ivLength) + " " + HexOrDash(r.iv, r.ivLength);
}

// Cuts one 160-byte run into four inputs: pre-master secret at 0, client random at 48, server
// random at 80 and master secret at 112. The master secret is filled too because resumed cases
// start from it.
void Fill(SslConnection* c, uint32_t seed) {
  Bytes b = PseudoRandomBytes(48 + 32 + 32 + 48, seed);
  memcpy(c->preMasterSecret, b.data(), 48);
  c->clientRandom.length = 32;
  memcpy(c->clientRandom.bytes, b.data() + 48, 32);
  c->serverRandom.length = 32;
  memcpy(c->serverRandom.bytes, b.data() + 80, 32);
  memcpy(c->masterSecret, b.data() + 112, 48);
}

TEST(SslKeys, KeyBlockLengths) {
  // TLS AES-128-SHA: 2 x (20 + 16 + 16); export RC4-40-MD5: 2 x (16 + 5); 3DES: 2 x (20 + 24 + 8).
  EXPECT_EQ(Ssl_KeyBlockLength(SSL_AES_128_SHA), 104);
  // Only the 5 secret bytes of an export key count here; the finished key is 16 bytes, as
  // ExportKeySizes checks.
  EXPECT_EQ(Ssl_KeyBlockLength(SSL_EXPORT_RC4_40_MD5), 42);
  EXPECT_EQ(Ssl_KeyBlockLength(SSL_3DES_EDE_SHA), 104);
  // 2 x (20 + 32 + 16).
  EXPECT_EQ(Ssl_KeyBlockLength(SSL_AES_256_SHA), 136);
  // 2 x 16: MAC secrets alone, with no key or IV.
  EXPECT_EQ(Ssl_KeyBlockLength(SSL_NULL_MD5), 32);
}

TEST(SslKeys, DerivationMatchesReference) {
  TestSslContext context;
  std::vector<DeriveCase> cases = {
      {true, SSL_AES_128_SHA, false, 1},      {false, SSL_EXPORT_RC4_40_MD5, false, 2},
      {true, SSL_EXPORT_DES40_SHA, false, 3}, {true, SSL_AES_128_SHA, true, 4},
      {false, SSL_AES_128_SHA, true, 5},      {true, SSL_EXPORT_RC2_40_MD5, false, 6},
      {false, SSL_EXPORT_DES40_SHA, false, 7}, {false, SSL_EXPORT_RC2_40_MD5, false, 8},
  };
  // Runs each suite row under both protocols. Seeds from 100 and from 200 keep the inputs distinct
  // from each other and from the fixed rows while suite numbers stay below 100.
  for (int32_t suite = SSL_NULL_MD5; suite < SSL_SUITE_ROWS; suite++) {
    cases.push_back({true, suite, false, 100u + static_cast<uint32_t>(suite)});
    cases.push_back({false, suite, false, 200u + static_cast<uint32_t>(suite)});
  }
  std::vector<std::string> lines, ours;
  for (const DeriveCase& k : cases) {
    SslConnection* c = Ssl_CreateConnection(context.get(), 0, "example.test", 443);
    ASSERT_NE(c, nullptr);
    Fill(c, k.seed);
    c->versionMajor = 3;
    c->versionMinor = k.tls ? 1 : 0;
    // Only the write side is given the suite; the derivation has to carry it over to pendingRead,
    // which is checked below.
    c->pendingWrite.suite = k.suite;
    if (k.resume) c->options |= SSL_OPT_RESUME;
    // The line is built before the derivation, because a full derivation replaces masterSecret and
    // the script needs the value from before.
    lines.push_back(std::string(k.tls ? "tls " : "ssl3 ") + std::to_string(k.suite) + " " +
                    ToHex(c->preMasterSecret, 48) + " " + ToHex(c->clientRandom.bytes, 32) + " " +
                    ToHex(c->serverRandom.bytes, 32) + (k.resume ? " 1 " : " 0 ") + ToHex(c->masterSecret, 48));
    const Bytes master(c->masterSecret, c->masterSecret + 48);
    ASSERT_EQ(k.tls ? Ssl_DeriveKeysTls(c) : Ssl_DeriveKeysSsl3(c), 1);
    if (k.resume) {
      EXPECT_EQ(Bytes(c->masterSecret, c->masterSecret + 48), master) << "resumed master kept";
    }
    EXPECT_EQ(c->pendingRead.suite, k.suite);
    ours.push_back(PendingValues(c));
    Ssl_DestroyConnection(c);
  }
  std::vector<std::string> theirs = RunPythonReference("ssl_key_reference.py", lines);
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_EQ(ours[i], theirs[i]) << (cases[i].tls ? "TLS" : "SSL 3.0") << " suite " << cases[i].suite;
}

TEST(SslKeys, ExportKeySizes) {
  TestSslContext context;
  SslConnection* c = Ssl_CreateConnection(context.get(), 0, "h", 1);
  Fill(c, 9);
  c->versionMajor = 3;
  c->versionMinor = 1;
  c->pendingWrite.suite = SSL_EXPORT_DES40_SHA;
  ASSERT_EQ(Ssl_DeriveKeysTls(c), 1);
  EXPECT_EQ(c->pendingWrite.keyLength, 8);
  EXPECT_EQ(c->pendingRead.keyLength, 8);
  EXPECT_EQ(c->pendingWrite.ivLength, 8);
  // The same connection goes on as SSL 3.0, so the second derivation must replace the sizes left
  // by the first.
  c->versionMinor = 0;
  c->pendingWrite.suite = SSL_EXPORT_RC4_40_MD5;
  ASSERT_EQ(Ssl_DeriveKeysSsl3(c), 1);
  EXPECT_EQ(c->pendingWrite.keyLength, 16);
  // RC4 has no IV, so the 8 from the DES40 derivation must be gone.
  EXPECT_EQ(c->pendingWrite.ivLength, 0);
  Ssl_DestroyConnection(c);
}

TEST(SslKeys, Ssl2KeyMaterialMatchesReference) {
  TestSslContext context;
  std::vector<std::string> lines, ours;
  // DES-192-EDE3 has to stay last, since the size check at the end looks at ours.back().
  for (int32_t suite = SSL2_RC4_EXPORT40; suite <= SSL2_DES_192_EDE3; suite++) {
    SslConnection* c = Ssl_CreateConnection(context.get(), 0, "h", 1);
    // Client random at 0, server random at 16, and from 32 up to 24 bytes of master key, enough
    // for the longest suite.
    Bytes b = PseudoRandomBytes(16 + 16 + 24, 300u + static_cast<uint32_t>(suite));
    c->versionMajor = 2;
    c->clientRandom.length = 16;
    memcpy(c->clientRandom.bytes, b.data(), 16);
    c->serverRandom.length = 16;
    memcpy(c->serverRandom.bytes, b.data() + 16, 16);
    c->ssl2KeyArg.length = 8;
    c->pendingWrite.suite = suite;
    const int32_t masterLength = Ssl_SuiteCipher(suite)->keyBytes;
    ASSERT_EQ(Ssl_DeriveKeysSsl2(c, b.data() + 32, masterLength), 1);
    lines.push_back("ssl2 " + std::to_string(suite) + " " + ToHex(b.data() + 32, static_cast<size_t>(masterLength)) +
                    " " + ToHex(b.data(), 16) + " " + ToHex(b.data() + 16, 16));
    // Read key first, unlike PendingValues: in SSL 2.0 the client's read key is taken from the
    // start of the key material.
    ours.push_back(HexOrDash(c->pendingRead.key, c->pendingRead.keyLength) + " " +
                   HexOrDash(c->pendingWrite.key, c->pendingWrite.keyLength));
    EXPECT_EQ(c->pendingRead.ivLength, 8);
    Ssl_DestroyConnection(c);
  }
  std::vector<std::string> theirs = RunPythonReference("ssl_key_reference.py", lines);
  for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(ours[i], theirs[i]) << lines[i];
  // DES-192-EDE3 takes KEY-MATERIAL-0 to -2: 2 x 24 bytes.
  EXPECT_EQ(ours.back().size(), 2u * 48u + 1u);
}

TEST(SslKeys, PrfAndFinishedValuesMatchReference) {
  std::vector<std::string> lines, ours;
  // PRF with odd and even secret lengths (the halves share a byte when odd), short and long outputs.
  for (int32_t secretLength : {0, 1, 47, 48}) {
    // MD5 gives 16 bytes a round and SHA-1 gives 20, so 136 bytes take 9 and 7 rounds, both with a
    // cut last block.
    for (int32_t outLength : {1, 12, 104, 136}) {
      // With 47 bytes each half is 24 long: bytes 0 to 23 and 23 to 46.
      Bytes secret = PseudoRandomBytes(static_cast<size_t>(secretLength), 400u + static_cast<uint32_t>(secretLength));
      Bytes seed = PseudoRandomBytes(64, 7);
      uint8_t out[144];
      ASSERT_EQ(Tls_Prf(secret.data(), secretLength, "key expansion", 13, seed.data(), 64, outLength, out), 1);
      lines.push_back("prf " + HexOrDash(secret.data(), secretLength) + " " + ToHex(BytesOf("key expansion")) + " " +
                      ToHex(seed) + " " + std::to_string(outLength));
      ours.push_back(ToHex(out, static_cast<size_t>(outLength)));
    }
  }
  Bytes messages = PseudoRandomBytes(777, 11);
  Bytes master = PseudoRandomBytes(48, 12);
  // Both hashes take in the messages once and then serve all the Finished checks below.
  MdContext md5, sha1;
  Md_Select(&md5, MD_MD5);
  Md_Select(&sha1, MD_SHA1);
  Md_Init(&md5);
  Md_Init(&sha1);
  Md_Update(&md5, messages.data(), 777);
  Md_Update(&sha1, messages.data(), 777);
  for (std::string label : {"client finished", "server finished"}) {
    // A labelled call is compared on 12 bytes; the call without a label further down yields both
    // digests, 16 + 20 = 36.
    uint8_t out[36];
    ASSERT_EQ(Tls_FinishedHash(&md5, &sha1, label.c_str(), master.data(), out), 1);
    // Index 6 is the space in both labels. It would split the field in the script's line, so it is
    // replaced, but only after the hash has used the real label. The loop variable is a copy.
    label[6] = '_';
    lines.push_back(std::string("tlsfin ") + ToHex(master) + " " + label + " " + ToHex(messages));
    ours.push_back(ToHex(out, 12));
  }
  // The cast gives the braced list one element type. A null sender is written as "-" in the
  // script's line.
  for (const char* sender : {"CLNT", "SRVR", static_cast<const char*>(nullptr)}) {
    for (const MdContext* running : {&md5, &sha1}) {
      uint8_t out[20];
      ASSERT_EQ(Ssl_Ssl3FinishedHash(running, sender, master.data(), out), 1);
      lines.push_back(std::string("ssl3fin ") + (running == &md5 ? "md5 " : "sha1 ") + ToHex(master) + " " +
                      (sender ? sender : "-") + " " + ToHex(messages));
      ours.push_back(ToHex(out, static_cast<size_t>(running->digestLength)));
    }
  }
  // The running hashes are copied, never finished.
  uint8_t plain[36];
  ASSERT_EQ(Tls_FinishedHash(&md5, &sha1, nullptr, nullptr, plain), 1);
  Bytes expected = FromHex(ToHex(plain, 36));
  uint8_t again[36];
  Tls_FinishedHash(&md5, &sha1, nullptr, nullptr, again);
  EXPECT_EQ(ToHex(again, 36), ToHex(expected));
  std::vector<std::string> theirs = RunPythonReference("ssl_key_reference.py", lines);
  for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(ours[i], theirs[i]) << lines[i].substr(0, 40);
  // Label and seed above 80 bytes are refused.
  uint8_t out[12];
  // 13 + 70 = 83 bytes is over the limit, while the 13 + 64 = 77 used above is accepted.
  Bytes seed = PseudoRandomBytes(70, 1);
  EXPECT_EQ(Tls_Prf(master.data(), 48, "key expansion", 13, seed.data(), 70, 12, out), 0);
}

TEST(SslKeys, ActivationSetsUpBothDirections) {
  TestSslContext context;
  SslConnection* c = Ssl_CreateConnection(context.get(), 0, "h", 1);
  Fill(c, 21);
  c->versionMajor = 3;
  c->versionMinor = 1;
  c->options |= SSL_OPT_EMPTY_RECORD;
  c->pendingWrite.suite = SSL_AES_128_SHA;
  ASSERT_EQ(Ssl_DeriveKeysTls(c), 1);
  // Reading with the client's write keys decrypts what the write cipher encrypted.
  c->pendingRead = c->pendingWrite;
  // A nonzero start makes the reset by Ssl_ActivateWrite visible.
  c->writeSequence = 5;
  ASSERT_EQ(Ssl_ActivateWrite(c), 1);
  ASSERT_EQ(Ssl_ActivateRead(c), 1);
  EXPECT_EQ(c->writeSequence, 0u);
  EXPECT_EQ(c->status & (SSL_ST_WRITE_ACTIVE | SSL_ST_READ_ACTIVE), SSL_ST_WRITE_ACTIVE | SSL_ST_READ_ACTIVE);
  EXPECT_NE(c->options & SSL_OPT_EMPTY_RECORD, 0u) << "a block cipher keeps the empty-record option";
  Bytes plain = PseudoRandomBytes(64, 3), sealed(64), opened(64);
  // 64 bytes are four whole AES blocks, so no padding is involved.
  Cipher_Update(&c->writeCipher->cipher, plain.data(), 64, sealed.data());
  Cipher_Update(&c->readCipher->cipher, sealed.data(), 64, opened.data());
  EXPECT_NE(sealed, plain);
  EXPECT_EQ(opened, plain);
  // A stream cipher clears the option; a second activation releases the first.
  c->pendingWrite.suite = SSL_RC4_128_SHA;
  ASSERT_EQ(Ssl_DeriveKeysTls(c), 1);
  // Only the write side is activated again, and that alone must clear the option.
  ASSERT_EQ(Ssl_ActivateWrite(c), 1);
  EXPECT_EQ(c->options & SSL_OPT_EMPTY_RECORD, 0u);
  Ssl_DestroyConnection(c);
}

}  // namespace
