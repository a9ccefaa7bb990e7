// Block and stream ciphers against the published vectors, the CBC context's buffering and chaining,
// and every cipher and mode against `openssl enc`.
#include <gtest/gtest.h>

#include <cstring>

#include "security/aes.h"
#include "security/cipher.h"
#include "security/hw_accel.h"
#include "security/tests/test_support.h"

namespace {

struct BlockVector {
  const char* name;
  uint32_t id;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendix C, RFC 3713 section 4, the classic DES examples, the triple-DES example of
// SP 800-67 and those RFC 2268 vectors whose effective key length is 8 bits per key byte.
const BlockVector kBlockVectors[] = {
    {"aes128", CIPHER_AES, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"aes192", CIPHER_AES, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"aes256", CIPHER_AES, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"camellia128", CIPHER_CAMELLIA, "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
     "67673138549669730857065648eabe43"},
    {"camellia192", CIPHER_CAMELLIA, "0123456789abcdeffedcba98765432100011223344556677",
     "0123456789abcdeffedcba9876543210", "b4993401b3e996f84ee5cee7d79b09b9"},
    {"camellia256", CIPHER_CAMELLIA, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
     "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
    {"des1", CIPHER_DES, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"des2", CIPHER_DES, "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {"des3", CIPHER_DES_EDE3, "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663",
     "a826fd8ce53b855f"},
    {"rc2_64", CIPHER_RC2, "ffffffffffffffff", "ffffffffffffffff", "278b27e42e2f0d49"},
    {"rc2_64b", CIPHER_RC2, "3000000000000000", "1000000000000001", "30649edf9be7d2c2"},
    {"rc2_128", CIPHER_RC2, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "2269552ab0f85ca6"},
};

// One block through the chooser's table, both directions, also in place.
TEST(BlockCipher, PublishedVectors) {
  for (const auto& v : kBlockVectors) {
    SCOPED_TRACE(v.name);
    Bytes key = FromHex(v.key), plain = FromHex(v.plain), expected = FromHex(v.cipher);
    Bytes iv(plain.size(), 0);
    CipherParams p = {.kind = (CIPHER_MODE_CBC << CIPHER_MODE_SHIFT) | v.id,
                      .direction = 1,
                      .key = key.data(),
                      .keyLength = static_cast<int32_t>(key.size()),
                      .iv = iv.data(),
                      .ivLength = static_cast<int32_t>(iv.size())};
    BlockCipher block;
    ASSERT_EQ(Cipher_SelectBlock(&block, &p), 1);
    Bytes out(plain.size());
    block.ops.encrypt(&block.schedule, plain.data(), out.data());
    EXPECT_EQ(ToHex(out), v.cipher);
    block.ops.decrypt(&block.schedule, out.data(), out.data());
    EXPECT_EQ(ToHex(out), v.plain);
    Bytes inPlace = plain;
    block.ops.encrypt(&block.schedule, inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, expected);
  }
}

// The processor's AES instructions (where it has them) and the table-driven rounds agree on the
// published vectors, on blocks under random keys of all three lengths, in place, and on the empty
// schedule's zeros.
TEST(BlockCipher, AesInstructionsAndPortableCodeAgree) {
  if (!(Sec_HardwareFound() & SEC_HW_AES)) std::printf("no AES instructions here: the portable code twice\n");
  std::vector<Bytes> seen[2];
  for (int run = 0; run < 2; run++) {
    const uint32_t previous = Sec_SetHardwareMask(run == 0 ? 0u : ~0u);
    for (const auto& v : kBlockVectors) {
      if (v.id != CIPHER_AES) continue;
      Bytes key = FromHex(v.key), block = FromHex(v.plain);
      AesKey schedule;
      Cipher_AesSetKey(&schedule, key.data(), static_cast<int32_t>(key.size()));
      Cipher_AesEncrypt(&schedule, block.data(), block.data());
      EXPECT_EQ(ToHex(block), v.cipher) << run << " " << v.name;
      Cipher_AesDecrypt(&schedule, block.data(), block.data());
      EXPECT_EQ(ToHex(block), v.plain) << run << " " << v.name;
    }
    for (int i = 0; i < 60; i++) {
      const int32_t keyLength = 16 + 8 * (i % 3);
      const Bytes key = PseudoRandomBytes(static_cast<size_t>(keyLength), 100 + i);
      const Bytes plain = PseudoRandomBytes(16, 200 + i);
      AesKey schedule;
      Cipher_AesSetKey(&schedule, key.data(), keyLength);
      Bytes out(16), back(16);
      Cipher_AesEncrypt(&schedule, plain.data(), out.data());
      Cipher_AesDecrypt(&schedule, out.data(), back.data());
      EXPECT_EQ(back, plain) << run << " " << i;
      seen[run].push_back(out);
    }
    AesKey empty;
    Cipher_AesSetKey(&empty, FromHex("0001020304").data(), 5);
    Bytes block = FromHex("00112233445566778899aabbccddeeff");
    Cipher_AesEncrypt(&empty, block.data(), block.data());
    EXPECT_EQ(block, Bytes(16, 0)) << run;
    Sec_SetHardwareMask(previous);
  }
  EXPECT_EQ(seen[0], seen[1]);
}

TEST(BlockCipher, TripleDesWithEqualKeysIsDes) {
  Bytes k = FromHex("133457799bbcdff1"), plain = FromHex("0123456789abcdef");
  Bytes k2 = k, k3 = k;
  k2.insert(k2.end(), k.begin(), k.end());
  k3.insert(k3.end(), k2.begin(), k2.end());
  DesKey des;
  Des2Key des2;
  Des3Key des3;
  Cipher_DesSetKey(&des, k.data());
  Cipher_Des2SetKey(&des2, k2.data());
  Cipher_Des3SetKey(&des3, k3.data());
  uint8_t a[8], b[8], c[8];
  Cipher_DesEncrypt(&des, plain.data(), a);
  Cipher_Des2Encrypt(&des2, plain.data(), b);
  Cipher_Des3Encrypt(&des3, plain.data(), c);
  EXPECT_EQ(ToHex(a, 8), "85e813540f0ab405");
  EXPECT_EQ(ToHex(b, 8), ToHex(a, 8));
  EXPECT_EQ(ToHex(c, 8), ToHex(a, 8));
  Cipher_Des2Decrypt(&des2, b, b);
  Cipher_Des3Decrypt(&des3, c, c);
  EXPECT_EQ(ToHex(b, 8), "0123456789abcdef");
  EXPECT_EQ(ToHex(c, 8), "0123456789abcdef");
}

TEST(BlockCipher, UnsupportedKeyLengthGivesEmptySchedule) {
  Bytes key(20, 7);
  AesKey aes;
  CamelliaKey cam;
  Cipher_AesSetKey(&aes, key.data(), 20);
  Cipher_CamelliaSetKey(&cam, key.data(), 20);
  EXPECT_EQ(aes.rounds, 0);
  EXPECT_EQ(cam.keyBits, 0);
  // Nothing passes through such a schedule, and the chooser refuses it.
  uint8_t block[16];
  std::memset(block, 0x5a, sizeof(block));
  Cipher_AesEncrypt(&aes, block, block);
  EXPECT_EQ(ToHex(block, 16), std::string(32, '0'));
  Bytes iv(16, 0);
  CipherParams p = {.kind = 0x10004, .direction = 1, .key = key.data(), .keyLength = 20, .iv = iv.data(), .ivLength = 16};
  CipherContext ctx;
  EXPECT_EQ(Cipher_Init(&ctx, &p), 0);
}

// RFC 6229: keystream of the 40-bit key 0102030405 at offsets 0, 16, 240, 256 and 4096, and of the 128-bit
// key 0102..10 at offset 0; RC4 continues across calls of any length.
TEST(StreamCipher, Rc4KeystreamAndContinuation) {
  Bytes key = FromHex("0102030405");
  Bytes zeros(4112, 0), out(4112);
  Rc4State rc4;
  Cipher_Rc4SetKey(&rc4, key.data(), 5);
  Cipher_Rc4Crypt(&rc4, zeros.data(), 7, out.data());
  Cipher_Rc4Crypt(&rc4, zeros.data() + 7, 4105, out.data() + 7);
  const struct {
    size_t offset;
    const char* stream;
  } expected[] = {{0, "b2396305f03dc027ccc3524a0a1118a8"},
                  {16, "6982944f18fc82d589c403a47a0d0919"},
                  {240, "28cb1132c96ce286421dcaadb8b69eae"},
                  {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
                  {4096, "ff25b58995996707e51fbdf08b34d875"}};
  for (const auto& e : expected) EXPECT_EQ(ToHex(out.data() + e.offset, 16), e.stream) << e.offset;
  Bytes key128 = FromHex("0102030405060708090a0b0c0d0e0f10");
  Cipher_Rc4SetKey(&rc4, key128.data(), 16);
  Cipher_Rc4Crypt(&rc4, zeros.data(), 16, out.data());
  EXPECT_EQ(ToHex(out.data(), 16), "9ac7cc9a609d1ef7b2932899cde41b97");
  Cipher_Rc4Clear(&rc4);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&rc4);
  for (size_t i = 0; i < sizeof(rc4); i++) ASSERT_EQ(raw[i], 0) << i;
  // An empty key keeps the identity permutation.
  Cipher_Rc4SetKey(&rc4, key.data(), 0);
  for (int i = 0; i < 256; i++) ASSERT_EQ(rc4.s[i], i);
}

TEST(StreamCipher, NullCipherCopiesAndRc4ThroughContext) {
  Bytes data = BytesOf("plain record body");
  CipherParams p = {.kind = 0x80000000u, .direction = 1, .key = nullptr, .keyLength = 0, .iv = nullptr, .ivLength = 0};
  CipherContext ctx;
  ASSERT_EQ(Cipher_Init(&ctx, &p), 1);
  EXPECT_EQ(ctx.stream.active, 0);
  Bytes out(data.size());
  EXPECT_EQ(Cipher_Update(&ctx, data.data(), static_cast<int32_t>(data.size()), out.data()), 17);
  EXPECT_EQ(out, data);
  EXPECT_EQ(Cipher_Update(&ctx, data.data(), static_cast<int32_t>(data.size()), data.data()), 17);
  EXPECT_EQ(out, data);

  Bytes key = FromHex("0102030405");
  p = {.kind = 0x80000001u, .direction = 0, .key = key.data(), .keyLength = 5, .iv = nullptr, .ivLength = 0};
  ASSERT_EQ(Cipher_Init(&ctx, &p), 1);
  EXPECT_EQ(ctx.stream.active, 1);
  Bytes zeros(16, 0);
  EXPECT_EQ(Cipher_Update(&ctx, zeros.data(), 16, out.data()), 16);
  EXPECT_EQ(ToHex(out.data(), 16), "b2396305f03dc027ccc3524a0a1118a8");
  Cipher_Final(&ctx);
}

TEST(CipherContext, RefusesUnknownIdsAndModes) {
  Bytes key(16, 1), iv(16, 0);
  const uint32_t kinds[] = {0x80000002u, 0x20004u, 0x10006u, 0x4u};
  for (uint32_t kind : kinds) {
    CipherParams p = {.kind = kind, .direction = 1, .key = key.data(), .keyLength = 16, .iv = iv.data(), .ivLength = 16};
    CipherContext ctx;
    EXPECT_EQ(Cipher_Init(&ctx, &p), 0) << std::hex << kind;
    // The keys of a refused context are dropped like any others.
    Cipher_Final(&ctx);
  }
}

// The DES family reads a fixed number of key bytes: a key one byte short is refused before it is read
// past its end (the key buffers are exactly sized, so the sanitizer sees any read beyond them).
TEST(CipherContext, DesFamilyRefusesShortKeys) {
  struct Case {
    uint32_t kind;
    int32_t keyBytes;
  };
  const Case cases[] = {{0x10001u, 8}, {0x10002u, 16}, {0x10003u, 24}};
  Bytes iv(8, 0);
  for (const Case& c : cases) {
    for (int32_t length : {c.keyBytes - 1, c.keyBytes}) {
      Bytes key(static_cast<size_t>(length), 0x5a);
      CipherParams p = {.kind = c.kind, .direction = 1, .key = key.data(), .keyLength = length, .iv = iv.data(), .ivLength = 8};
      CipherContext ctx;
      EXPECT_EQ(Cipher_Init(&ctx, &p), length == c.keyBytes ? 1 : 0) << std::hex << c.kind << " " << length;
      Cipher_Final(&ctx);
    }
  }
}

CipherParams AesParams(const Bytes& key, const Bytes& iv, int32_t direction) {
  return {.kind = 0x10004,
          .direction = direction,
          .key = key.data(),
          .keyLength = static_cast<int32_t>(key.size()),
          .iv = iv.data(),
          .ivLength = 16};
}

// Partial blocks are held back and prepended to the next update; any split gives the bytes of one
// update; chaining runs on from record to record.
TEST(CipherContext, CbcBufferingAndChaining) {
  Bytes key = PseudoRandomBytes(16, 1), iv = PseudoRandomBytes(16, 2), data = PseudoRandomBytes(96, 3);
  CipherParams p = AesParams(key, iv, 1);
  CipherContext whole, split;
  ASSERT_EQ(Cipher_Init(&whole, &p), 1);
  ASSERT_EQ(Cipher_Init(&split, &p), 1);
  Bytes expected(96), got(96);
  ASSERT_EQ(Cipher_Update(&whole, data.data(), 96, expected.data()), 96);

  EXPECT_EQ(Cipher_Update(&split, data.data(), 5, got.data()), 0);
  EXPECT_EQ(Cipher_Update(&split, data.data() + 5, 11, got.data()), 16);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 16), Bytes(expected.begin(), expected.begin() + 16));
  // Buffered bytes followed by more than one block: 3 held, then 29 more give 32 bytes.
  EXPECT_EQ(Cipher_Update(&split, data.data() + 16, 3, got.data() + 16), 0);
  EXPECT_EQ(Cipher_Update(&split, data.data() + 19, 29, got.data() + 16), 32);
  // An update of exactly k blocks with an empty buffer: the second "record" chains to the first.
  EXPECT_EQ(Cipher_Update(&split, data.data() + 48, 48, got.data() + 48), 48);
  EXPECT_EQ(split.cbc.buffered, 0);
  EXPECT_EQ(got, expected);

  // Decrypting in place equals decrypting into another buffer.
  CipherParams d = AesParams(key, iv, 0);
  CipherContext dec1, dec2;
  ASSERT_EQ(Cipher_Init(&dec1, &d), 1);
  ASSERT_EQ(Cipher_Init(&dec2, &d), 1);
  Bytes plain(96), inPlace = expected;
  EXPECT_EQ(Cipher_Update(&dec1, expected.data(), 96, plain.data()), 96);
  EXPECT_EQ(Cipher_Update(&dec2, inPlace.data(), 40, inPlace.data()), 32);
  EXPECT_EQ(Cipher_Update(&dec2, inPlace.data() + 40, 56, inPlace.data() + 32), 64);
  EXPECT_EQ(plain, data);
  EXPECT_EQ(inPlace, data);

  Cipher_Final(&whole);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&whole.cbc.block.schedule);
  for (size_t i = 0; i < sizeof(whole.cbc.block.schedule); i++) ASSERT_EQ(raw[i], 0);
  EXPECT_EQ(ToHex(whole.cbc.block.chain, 16), std::string(32, '0'));
}

struct EncCase {
  const char* name;  // openssl's cipher name
  uint32_t kind;
  int keyLength;
  int blockLength;
  bool legacy;
};

const EncCase kEncCases[] = {
    {"aes-128-cbc", 0x10004, 16, 16, false},     {"aes-192-cbc", 0x10004, 24, 16, false},
    {"aes-256-cbc", 0x10004, 32, 16, false},     {"camellia-128-cbc", 0x10005, 16, 16, false},
    {"camellia-192-cbc", 0x10005, 24, 16, false}, {"camellia-256-cbc", 0x10005, 32, 16, false},
    {"des-cbc", 0x10001, 8, 8, true},            {"des-ede-cbc", 0x10002, 16, 8, true},
    {"des-ede3-cbc", 0x10003, 24, 8, false},     {"rc2-cbc", 0x10000, 16, 8, true},
    {"rc2-40-cbc", 0x10000, 5, 8, true},         {"rc2-64-cbc", 0x10000, 8, 8, true},
    {"rc4", 0x80000001u, 16, 0, true},           {"rc4-40", 0x80000001u, 5, 0, true},
};

// Random keys, IVs and messages: our bytes equal those of `openssl enc` in both directions.
TEST(CipherContext, AgreesWithOpensslEnc) {
  for (const auto& c : kEncCases) {
    for (uint32_t round = 0; round < 3; round++) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      const uint32_t seed = round * 100 + c.kind;
      Bytes key = PseudoRandomBytes(static_cast<size_t>(c.keyLength), seed);
      Bytes iv = PseudoRandomBytes(static_cast<size_t>(c.blockLength), seed + 1);
      size_t blocks = 1 + round * 7;
      Bytes data = PseudoRandomBytes(blocks * static_cast<size_t>(c.blockLength > 0 ? c.blockLength : 13), seed + 2);
      std::vector<std::string> args = {"enc", std::string("-") + c.name, "-K", ToHex(key), "-nopad"};
      if (c.blockLength > 0) {
        args.push_back("-iv");
        args.push_back(ToHex(iv));
      }
      if (c.legacy) args.insert(args.end(), {"-provider", "legacy", "-provider", "default"});
      bool ok = false;
      Bytes reference = RunOpenssl(args, data, &ok);
      ASSERT_TRUE(ok);

      CipherParams p = {.kind = c.kind,
                        .direction = 1,
                        .key = key.data(),
                        .keyLength = c.keyLength,
                        .iv = iv.data(),
                        .ivLength = c.blockLength};
      CipherContext ctx;
      ASSERT_EQ(Cipher_Init(&ctx, &p), 1);
      Bytes out(data.size());
      ASSERT_EQ(Cipher_Update(&ctx, data.data(), static_cast<int32_t>(data.size()), out.data()),
                static_cast<int32_t>(data.size()));
      EXPECT_EQ(ToHex(out), ToHex(reference));

      args.push_back("-d");
      Bytes back = RunOpenssl(args, out, &ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(back, data);
      p.direction = 0;
      ASSERT_EQ(Cipher_Init(&ctx, &p), 1);
      Bytes mine(data.size());
      Cipher_Update(&ctx, reference.data(), static_cast<int32_t>(reference.size()), mine.data());
      EXPECT_EQ(mine, data);
    }
  }
}

}  // namespace
