// RSA against keys made by `openssl genrsa`: encryption that openssl decrypts, signatures that each side
// verifies for the other, and the padding and algorithm rules.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/text/stream.h"
#include "security/der.h"
#include "security/digest.h"
#include "security/rsa.h"
#include "security/ssl_random.h"
#include "security/tests/test_support.h"

namespace {

// Tests RSA by passing work between these functions and the openssl program, and tests the padding
// rules with blocks built by hand. Each openssl key exists as PEM files for the commands and as a
// key parsed from DER for the functions, so both sides use the same numbers. A hand-made block
// goes through Rsa_PrivateOp first, so that the public operation inside Rsa_PublicDecryptPkcs1
// gives back exactly the chosen bytes. A last test covers the seeding of the general random
// generator.
struct OpensslKey {
  TempDir dir;
  std::string pem, publicPem;
  Bytes der;
  RsaKey key = {};
  int32_t k = 0;
};

// Generates the pair, writes its public half and exports it as DER, checking each command. The
// checks are EXPECT because gtest's ASSERT needs a function that returns void; after a failure the
// run therefore still goes on to the return.
std::unique_ptr<OpensslKey> MakeKey(int bits) {
  auto f = std::make_unique<OpensslKey>();
  f->pem = f->dir.File("key.pem");
  f->publicPem = f->dir.File("pub.pem");
  bool ok = false;
  RunOpenssl({"genrsa", "-out", f->pem, std::to_string(bits)}, {}, &ok);
  EXPECT_TRUE(ok);
  RunOpenssl({"rsa", "-in", f->pem, "-pubout", "-out", f->publicPem}, {}, &ok);
  EXPECT_TRUE(ok);
  // The -traditional form is the bare PKCS #1 RSAPrivateKey structure; without it newer openssl
  // releases may wrap the key in PKCS #8.
  f->der = RunOpenssl({"rsa", "-in", f->pem, "-traditional", "-outform", "DER"}, {}, &ok);
  EXPECT_TRUE(ok);
  Rsa_InitKey(&f->key, RSA_KEY_INIT);
  EXPECT_EQ(Rsa_ParsePrivateKey(&f->key, f->der.data(), static_cast<int32_t>(f->der.size())), 1);
  f->k = f->key.modulus.length;
  return f;
}

// Builds the DER DigestInfo, the digest together with its algorithm identifier, which a PKCS #1
// signature carries as payload. digestCode and algorithm name the same digest in two numberings,
// so the caller must pass a matching pair.
Bytes DigestInfoOf(uint32_t digestCode, int32_t algorithm, const Bytes& data) {
  MdContext md;
  Md_Select(&md, algorithm);
  uint8_t digest[MD_MAX_DIGEST_BYTES];
  Md_Digest(&md, data.data(), static_cast<int32_t>(data.size()), digest);
  // The largest DigestInfo made here, for SHA-1, takes 35 bytes: 15 of DER framing and 20 of
  // digest.
  uint8_t info[64];
  int32_t n = Der_EncodeDigestInfo(digestCode, digest, md.digestLength, info);
  return Bytes(info, info + n);
}

class RsaWithOpenssl : public ::testing::TestWithParam<int> {};

TEST_P(RsaWithOpenssl, EncryptionAndSignaturesAgree) {
  auto f = MakeKey(GetParam());
  const int32_t k = f->k;
  // DER puts a zero byte before a modulus whose top bit is set. The parsed length must leave it
  // out: 512 bits give 64, not 65.
  ASSERT_EQ(k, GetParam() / 8);
  SslRandom random;
  ASSERT_EQ(Ssl_RandomInit(&random, 99), 1);

  // Our PKCS #1 encryption decrypts under openssl, up to the k - 11 byte limit.
  for (int32_t length : {0, 1, 48, k - 11}) {
    SCOPED_TRACE(length);
    Bytes secret = PseudoRandomBytes(static_cast<size_t>(length), static_cast<uint32_t>(length + 5));
    Bytes out(static_cast<size_t>(k));
    int32_t outLength = -1;
    ASSERT_EQ(Rsa_EncryptPkcs1(&f->key, &random, secret.data(), length, out.data(), &outLength), RSA_OK);
    EXPECT_EQ(outLength, k);
    bool ok = false;
    // Encryption padding is random, so the ciphertext has no fixed value to compare with;
    // decrypting it is the check.
    Bytes plain = RunOpenssl({"pkeyutl", "-decrypt", "-inkey", f->pem, "-pkeyopt", "rsa_padding_mode:pkcs1"}, out, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(plain, secret);
  }
  // One byte over the limit. A block spends 11 bytes on 00 02, at least eight padding bytes and
  // the 00 separator, so a 64-byte modulus takes 53 bytes and refuses 54.
  Bytes tooLong(static_cast<size_t>(k - 10), 1), out(static_cast<size_t>(k));
  int32_t outLength = -1;
  EXPECT_EQ(Rsa_EncryptPkcs1(&f->key, &random, tooLong.data(), k - 10, out.data(), &outLength), RSA_ERR_TOO_LONG);
  // The value was -1 before the call, so 0 shows that a refusal also sets the length.
  EXPECT_EQ(outLength, 0);

  // openssl's encryption opens with our private operation as a type-2 block.
  Bytes message = BytesOf("pre-master secret of forty-eight bytes exactly!!");
  bool ok = false;
  Bytes cipher = RunOpenssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", f->publicPem, "-pkeyopt", "rsa_padding_mode:pkcs1"},
                            message, &ok);
  ASSERT_TRUE(ok);
  Bytes block(static_cast<size_t>(k));
  // The raw operation removes no padding, so the whole block can be inspected.
  ASSERT_EQ(Rsa_PrivateOp(&f->key, cipher.data(), block.data()), RSA_OK);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 2);
  // The message ends the block. With k = 64 its 48 bytes start at index 16, the separator is at 15
  // and the padding fills 2 to 14.
  EXPECT_EQ(Bytes(block.end() - static_cast<long>(message.size()), block.end()), message);
  EXPECT_EQ(block[block.size() - message.size() - 1], 0);

  // openssl's SHA-1 and MD5 signatures verify here; a wrong digest or message does not.
  Bytes data = PseudoRandomBytes(1000, static_cast<uint32_t>(k));
  TempDir dir;
  WriteFile(dir.File("data"), data);
  for (const auto& [name, code] : {std::pair{"-sha1", DER_ALG_SHA1_RSA}, std::pair{"-md5", DER_ALG_MD5_RSA}}) {
    SCOPED_TRACE(name);
    Bytes signature = RunOpenssl({"dgst", name, "-sign", f->pem, dir.File("data")}, {}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Rsa_VerifySignature(&f->key, code, data.data(), 1000, signature.data(),
                                  static_cast<int32_t>(signature.size())),
              RSA_OK);
    // Dropping the last byte of the message changes its digest, while the signature itself stays
    // well formed.
    EXPECT_EQ(Rsa_VerifySignature(&f->key, code, data.data(), 999, signature.data(),
                                  static_cast<int32_t>(signature.size())),
              RSA_ERR_VERIFY);
    // Under the other code the signature still opens correctly, but its DigestInfo names the
    // digest openssl used and not the one the code asks for.
    const uint32_t other = code == DER_ALG_SHA1_RSA ? DER_ALG_MD5_RSA : DER_ALG_SHA1_RSA;
    EXPECT_EQ(Rsa_VerifySignature(&f->key, other, data.data(), 1000, signature.data(),
                                  static_cast<int32_t>(signature.size())),
              RSA_ERR_VERIFY);
  }

  // Our signature over a SHA-1 DigestInfo verifies under openssl.
  Bytes info = DigestInfoOf(DER_ALG_SHA1, MD_SHA1, data);
  Bytes signature(static_cast<size_t>(k));
  // Signing takes a finished DigestInfo, whereas Rsa_VerifySignature takes the message and hashes
  // it itself.
  ASSERT_EQ(Rsa_SignPkcs1(&f->key, info.data(), static_cast<int32_t>(info.size()), signature.data(), &outLength), RSA_OK);
  EXPECT_EQ(outLength, k);
  WriteFile(dir.File("sig"), signature);
  Bytes verdict = RunOpenssl({"dgst", "-sha1", "-verify", f->publicPem, "-signature", dir.File("sig"), dir.File("data")},
                             {}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(verdict.begin(), verdict.end()), "Verified OK\n");
}

// 512 bits leave 53 bytes for data, enough for the 48-byte secrets above. A size such as 448 bits
// would leave 45 and break those cases.
INSTANTIATE_TEST_SUITE_P(KeySizes, RsaWithOpenssl, ::testing::Values(512, 1024, 2048));

// A type-1 block with no 0xFF bytes at all (00 01 00 data) is accepted. Its payload of k - 3 bytes must fit
// the 36-byte limit, so this takes a 288-bit key (made for this test; too small for openssl to make).
TEST(Rsa, TypeOneBlockWithoutPaddingBytes) {
  Bytes n = FromHex("b8604e302187148a8d91ead5f0633ce05800c6c7308741f44649bf601c3312bf5760b171");
  Bytes e = FromHex("010001");
  Bytes d = FromHex("5ece4e861b475d3d9d6c31a7ce9308c3871c077408a89e693a46545070f97b55caf9e25d");
  RsaKey key;
  Rsa_InitKey(&key, RSA_KEY_INIT | RSA_KEY_PRIVATE);
  // The key parts are pointers into the vectors above, so n, e and d must outlive every use of the
  // key. Only the modulus and the exponents are given, so the private operation has to work from
  // these.
  key.modulus = {static_cast<int32_t>(n.size()), n.data()};
  key.publicExponent = {static_cast<int32_t>(e.size()), e.data()};
  key.privateExponent = {static_cast<int32_t>(d.size()), d.data()};
  const int32_t k = 36;
  Bytes block(k, 0x5a);
  // The leading zero also keeps the block's value below the modulus, which starts with b8; the
  // private operation needs that.
  block[0] = 0;
  block[1] = 1;
  block[2] = 0;
  Bytes raw(k);
  // Rsa_SignPkcs1 would add padding of its own, so the block goes through the raw operation to
  // keep its unusual form.
  ASSERT_EQ(Rsa_PrivateOp(&key, block.data(), raw.data()), RSA_OK);
  uint8_t payload[RSA_MAX_DECRYPTED_PAYLOAD];
  int32_t outLength = -1;
  ASSERT_EQ(Rsa_PublicDecryptPkcs1(&key, raw.data(), k, payload, &outLength), RSA_OK);
  // 36 bytes less the three of 00 01 00 leave 33.
  EXPECT_EQ(outLength, 33);
  EXPECT_EQ(ToHex(payload, 33), ToHex(Bytes(33, 0x5a)));
}

TEST(Rsa, PaddingAndAlgorithmRules) {
  auto f = MakeKey(512);
  const int32_t k = f->k;
  Bytes data = BytesOf("signed data");
  uint8_t payload[RSA_MAX_DECRYPTED_PAYLOAD];
  int32_t outLength = -1;

  // A payload of more than the 36 bytes a caller's buffer holds is refused: 00 01 00 and k - 3 bytes.
  Bytes block(static_cast<size_t>(k), 0x42);
  // With k = 64 the payload would be 61 bytes. The 288-bit test accepts a block of this same
  // shape, so the refusal here comes from the size.
  block[0] = 0;
  block[1] = 1;
  block[2] = 0;
  Bytes raw(static_cast<size_t>(k));
  ASSERT_EQ(Rsa_PrivateOp(&f->key, block.data(), raw.data()), RSA_OK);
  EXPECT_EQ(Rsa_PublicDecryptPkcs1(&f->key, raw.data(), k, payload, &outLength), RSA_ERR_PADDING);
  // 36 bytes after the padding are handed out.
  Bytes minimal(static_cast<size_t>(k), 0);
  // For k = 64 the block is 00 01, then 0xFF at indexes 2 to 26, the separator at 27 (zero from
  // the constructor) and the values 1 to 36 at indexes 28 to 63.
  minimal[1] = 1;
  std::fill(minimal.begin() + 2, minimal.end() - 37, 0xff);
  for (int32_t i = 0; i < 36; i++) minimal[static_cast<size_t>(k - 36 + i)] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(Rsa_PrivateOp(&f->key, minimal.data(), raw.data()), RSA_OK);
  ASSERT_EQ(Rsa_PublicDecryptPkcs1(&f->key, raw.data(), k, payload, &outLength), RSA_OK);
  EXPECT_EQ(outLength, 36);
  // The last value checks that the payload was copied from the right offset to its end.
  EXPECT_EQ(payload[35], 36);
  // This correct SHA-1 DigestInfo is not used until the OIW and public-key checks further down.
  Bytes tail = DigestInfoOf(DER_ALG_SHA1, MD_SHA1, data);
  // Wrong block type and a missing separator are refused.
  Bytes wrongType = minimal;
  // Type 2 marks an encryption block, so it must not pass as a signature even though the rest is
  // valid.
  wrongType[1] = 2;
  ASSERT_EQ(Rsa_PrivateOp(&f->key, wrongType.data(), raw.data()), RSA_OK);
  EXPECT_EQ(Rsa_PublicDecryptPkcs1(&f->key, raw.data(), k, payload, &outLength), RSA_ERR_PADDING);
  // After 00 01 every byte is 0xFF, so the search for the zero separator runs to the end of the
  // block.
  Bytes noSeparator(static_cast<size_t>(k), 0xff);
  noSeparator[0] = 0;
  noSeparator[1] = 1;
  ASSERT_EQ(Rsa_PrivateOp(&f->key, noSeparator.data(), raw.data()), RSA_OK);
  EXPECT_EQ(Rsa_PublicDecryptPkcs1(&f->key, raw.data(), k, payload, &outLength), RSA_ERR_PADDING);
  // raw is unchanged from the call before, so the different error comes from the length alone,
  // which exceeds the modulus.
  EXPECT_EQ(Rsa_PublicDecryptPkcs1(&f->key, raw.data(), k + 1, payload, &outLength), RSA_ERR_TOO_LONG);

  // A DigestInfo naming MD5 under a sha1WithRSAEncryption code fails; family 1 with digest 4 and other
  // families are unsupported.
  Bytes md5Info = DigestInfoOf(DER_ALG_MD5, MD_MD5, data);
  Bytes signature(static_cast<size_t>(k));
  // The signature is valid and its MD5 digest is right for the data, as the second verification
  // shows. The first must fail only because the code asks for SHA-1.
  ASSERT_EQ(Rsa_SignPkcs1(&f->key, md5Info.data(), static_cast<int32_t>(md5Info.size()), signature.data(), &outLength),
            RSA_OK);
  EXPECT_EQ(Rsa_VerifySignature(&f->key, DER_ALG_SHA1_RSA, data.data(), static_cast<int32_t>(data.size()),
                                signature.data(), k),
            RSA_ERR_VERIFY);
  EXPECT_EQ(Rsa_VerifySignature(&f->key, DER_ALG_MD5_RSA, data.data(), static_cast<int32_t>(data.size()),
                                signature.data(), k),
            RSA_OK);
  // The upper 16 bits of a code are the family and the lower 16 the digest. An unsupported code
  // has its own error, distinct from a signature that does not match.
  EXPECT_EQ(Rsa_VerifySignature(&f->key, 0x10004, data.data(), static_cast<int32_t>(data.size()), signature.data(), k),
            RSA_ERR_ALGORITHM);
  EXPECT_EQ(Rsa_VerifySignature(&f->key, 0x30003, data.data(), static_cast<int32_t>(data.size()), signature.data(), k),
            RSA_ERR_ALGORITHM);

  // MD2 signatures (several old roots use them) verify with digest 1; the OIW form with SHA-1 too.
  Bytes md2Info = DigestInfoOf(DER_ALG_MD2, MD_MD2, data);
  ASSERT_EQ(Rsa_SignPkcs1(&f->key, md2Info.data(), static_cast<int32_t>(md2Info.size()), signature.data(), &outLength),
            RSA_OK);
  EXPECT_EQ(Rsa_VerifySignature(&f->key, DER_ALG_MD2_RSA, data.data(), static_cast<int32_t>(data.size()),
                                signature.data(), k),
            RSA_OK);
  ASSERT_EQ(Rsa_SignPkcs1(&f->key, tail.data(), static_cast<int32_t>(tail.size()), signature.data(), &outLength), RSA_OK);
  // The OIW code is another identifier for SHA-1 with RSA, so an ordinary SHA-1 signature must
  // verify under it.
  EXPECT_EQ(Rsa_VerifySignature(&f->key, DER_ALG_SHA1_RSA_OIW, data.data(), static_cast<int32_t>(data.size()),
                                signature.data(), k),
            RSA_OK);

  // A signature value not below the modulus is refused.
  Bytes huge(static_cast<size_t>(k), 0xff);
  // All bits set is the largest number of k bytes, so it cannot be below a modulus of that length.
  EXPECT_EQ(Rsa_PublicOp(&f->key, huge.data(), raw.data()), RSA_ERR_NUMBER);
  // A public key without the private part cannot sign.
  RsaKey pub;
  Rsa_InitKey(&pub, RSA_KEY_INIT);
  // The call takes only lengths; the numbers are copied into the key's buffer afterwards, the
  // modulus first and the exponent directly behind it at offset k. The copies must come after this
  // call, which sets up the room for them.
  ASSERT_EQ(Rsa_SetPublicKey(&pub, f->key.modulus.length, f->key.publicExponent.length), 1);
  std::copy(f->key.modulus.data, f->key.modulus.data + k, pub.buffer);
  std::copy(f->key.publicExponent.data, f->key.publicExponent.data + f->key.publicExponent.length, pub.buffer + k);
  EXPECT_EQ(Rsa_SignPkcs1(&pub, tail.data(), static_cast<int32_t>(tail.size()), signature.data(), &outLength),
            RSA_ERR_NUMBER);
  // The refused call was given the same output buffer, so the signature is made again with the
  // full key before the public key verifies it.
  ASSERT_EQ(Rsa_SignPkcs1(&f->key, tail.data(), static_cast<int32_t>(tail.size()), signature.data(), &outLength), RSA_OK);
  EXPECT_EQ(Rsa_VerifySignature(&pub, DER_ALG_SHA1_RSA, data.data(), static_cast<int32_t>(data.size()),
                                signature.data(), k),
            RSA_OK);
  Rsa_FreeKeyBuffer(&pub);
  // This flag marks the key as owner of its buffer, so it has to go when the buffer is freed.
  EXPECT_EQ(pub.flags & RSA_KEY_OWNS_BUFFER, 0u);
}

}  // namespace

namespace {

// Each start seeds the general generator differently.
TEST(Rsa, SeedRandomStartsAFreshSequence) {
  std::vector<uint32_t> first, second;
  Sec_SeedRandom();
  for (int i = 0; i < 8; i++) first.push_back(Port_RandomBelow(0x7fffffff));
  // The second seeding follows at once, so a seed taken only from a coarse clock would repeat the
  // sequence and fail here.
  Sec_SeedRandom();
  for (int i = 0; i < 8; i++) second.push_back(Port_RandomBelow(0x7fffffff));
  // One pair of values could agree by chance; for eight in a row, each drawn below 0x7fffffff,
  // that is negligible.
  EXPECT_NE(first, second);
}

}  // namespace
