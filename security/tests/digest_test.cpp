// MD2, MD5, SHA-1 and HMAC against the published vectors and against `openssl dgst`.
#include <gtest/gtest.h>

#include <cstring>

#include "security/digest.h"
#include "security/hw_accel.h"
#include "security/tests/test_support.h"

namespace {

// Checks digests and HMACs against fixed vectors, against the same input fed in other pieces or
// through other code paths, and against the openssl program. The helper here makes a one-shot
// digest in a fresh context and prints as many bytes as the selection put in digestLength. The
// streaming tests run Md_Select, Md_Init, Md_Update and Md_Final themselves, in that order, and
// compare hex strings with the helper's or with each other. The HMAC tests set a key once and then
// use the same context for several messages.
std::string Digest(int32_t algorithm, const Bytes& data) {
  MdContext ctx;
  EXPECT_EQ(Md_Select(&ctx, algorithm), 1);
  uint8_t out[MD_MAX_DIGEST_BYTES];
  Md_Digest(&ctx, data.data(), static_cast<int32_t>(data.size()), out);
  return ToHex(out, static_cast<size_t>(ctx.digestLength));
}

// The text is a C string, so a vector cannot contain a zero byte. The digest is lower-case hex,
// because it is compared as a string with what ToHex prints.
struct DigestVector {
  int32_t algorithm;
  const char* text;
  const char* digest;
};

// RFC 1319, RFC 1321 and FIPS 180 examples.
const DigestVector kVectors[] = {
    {MD_MD2, "", "8350e5a3e24c153df2275c9f80692773"},
    {MD_MD2, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {MD_MD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
    {MD_MD2, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    {MD_MD2, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "d5976f79d83d3a0dc9806c3c66f3efd8"},
    {MD_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {MD_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {MD_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {MD_MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {MD_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {MD_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {MD_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
};

TEST(Digest, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(Digest(v.algorithm, BytesOf(v.text)), v.digest);
  }
  // A million bytes are exactly 15625 blocks of 64, so the padding falls in a block of its own,
  // and the bit count of 8,000,000 takes three bytes of the length field.
  EXPECT_EQ(Digest(MD_SHA1, Bytes(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// The processor's SHA instructions (where it has them) and the portable code give the same digests:
// the published vectors, and every length across the block and padding boundaries in pieces.
TEST(Digest, ShaInstructionsAndPortableCodeAgree) {
  // Without the instructions the final comparison of the two runs holds trivially, but the vectors
  // still check each run, so the test prints a note and goes on.
  if (!(Sec_HardwareFound() & SEC_HW_SHA)) std::printf("no SHA instructions here: the portable code twice\n");
  const Bytes data = PseudoRandomBytes(1100, 31);
  std::vector<std::string> seen[2];
  for (int run = 0; run < 2; run++) {
    // Mask 0 turns the hardware paths off and ~0u allows whatever the processor has. The returned
    // mask is put back at the end of each run, so that later tests do not inherit this choice.
    const uint32_t previous = Sec_SetHardwareMask(run == 0 ? 0u : ~0u);
    for (const auto& v : kVectors) {
      if (v.algorithm == MD_SHA1) {
        EXPECT_EQ(Digest(MD_SHA1, BytesOf(v.text)), v.digest) << run << " " << v.text;
      }
    }
    EXPECT_EQ(Digest(MD_SHA1, Bytes(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << run;
    // Steps of 7 give 158 lengths from 0 to 1099. As 7 and 64 share no factor, they reach every
    // remainder modulo 64, among them 55 and 56, where the padding stops fitting in the last block
    // and needs another.
    for (size_t n = 0; n <= data.size(); n += 7) {
      MdContext ctx;
      ASSERT_EQ(Md_Select(&ctx, MD_SHA1), 1);
      // With n = 0 no update follows and Md_Final pads an empty message; n = 21 arrives as 13 and
      // 8 bytes.
      Md_Init(&ctx);
      // Pieces of 13 bytes: partial blocks buffered, whole ones run straight from the input.
      for (size_t at = 0; at < n; at += 13) Md_Update(&ctx, data.data() + at, static_cast<int32_t>(std::min<size_t>(13, n - at)));
      uint8_t out[MD_MAX_DIGEST_BYTES];
      Md_Final(&ctx, out);
      // Entry i of both lists belongs to a message of 7 * i bytes, so the comparison at the end
      // pairs equal lengths.
      seen[run].push_back(ToHex(out, 20));
    }
    Sec_SetHardwareMask(previous);
  }
  EXPECT_EQ(seen[0], seen[1]);
}

TEST(Digest, ByteAtATimeEqualsOneUpdateAndContextRestarts) {
  Bytes data = PseudoRandomBytes(300, 9);
  for (int32_t algorithm : {MD_MD2, MD_MD5, MD_SHA1}) {
    MdContext ctx;
    ASSERT_EQ(Md_Select(&ctx, algorithm), 1);
    Md_Init(&ctx);
    // 300 bytes fill 18 MD2 blocks of 16 with 12 left over, or 4 blocks of 64 with 44 left over,
    // so the context has to carry partial blocks from call to call.
    for (uint8_t b : data) Md_Update(&ctx, &b, 1);
    uint8_t out[MD_MAX_DIGEST_BYTES];
    Md_Final(&ctx, out);
    EXPECT_EQ(ToHex(out, static_cast<size_t>(ctx.digestLength)), Digest(algorithm, data)) << algorithm;
    // Final zeroed the working state but kept the algorithm: the context starts again.
    Md_Init(&ctx);
    Md_Update(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
    Md_Final(&ctx, out);
    EXPECT_EQ(ToHex(out, static_cast<size_t>(ctx.digestLength)), Digest(algorithm, BytesOf("abc")));
  }
}

TEST(Digest, SelectRefusesUnknownAlgorithmAndNoneDoesNothing) {
  MdContext ctx;
  ASSERT_EQ(Md_Select(&ctx, MD_MD5), 1);
  // A refused selection must leave the context as it was, still set to MD5, so a snapshot is taken
  // for the comparison.
  MdContext before = ctx;
  EXPECT_EQ(Md_Select(&ctx, 4), 0);
  EXPECT_EQ(Md_Select(&ctx, -1), 0);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);
  ASSERT_EQ(Md_Select(&ctx, MD_NONE), 1);
  EXPECT_EQ(ctx.digestLength, 0);
  // With no algorithm there is no digest to write, so a null output must do no harm; returning at
  // all is the check.
  Md_Digest(&ctx, reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
}

// A null keyHex stands for the long key of RFC 2202 case 6, which the test builds itself.
struct HmacVector {
  int32_t algorithm;
  const char* keyHex;
  const char* text;
  const char* mac;
};

// RFC 2202 cases 1, 2 and 6 (a key longer than the block).
const HmacVector kHmac[] = {
    {MD_MD5, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {MD_MD5, "4a656665", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {MD_MD5, nullptr, "Test Using Larger Than Block-Size Key - Hash Key First", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {MD_SHA1, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
    {MD_SHA1, "4a656665", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {MD_SHA1, nullptr, "Test Using Larger Than Block-Size Key - Hash Key First",
     "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
};

TEST(Hmac, PublishedVectorsAndRestartUnderTheSameKey) {
  for (const auto& v : kHmac) {
    SCOPED_TRACE(v.text);
    // 80 bytes exceed the 64-byte block of both digests, so HMAC first replaces this key by its
    // digest.
    Bytes key = v.keyHex != nullptr ? FromHex(v.keyHex) : Bytes(80, 0xaa);
    MdContext ctx;
    ASSERT_EQ(Hmac_Init(&ctx, v.algorithm, key.data(), static_cast<int32_t>(key.size())), 1);
    Bytes text = BytesOf(v.text);
    uint8_t out[MD_MAX_DIGEST_BYTES];
    // The second round has no new Hmac_Init: Hmac_Digest must be able to start again from the
    // stored key.
    for (int round = 0; round < 2; round++) {
      Hmac_Digest(&ctx, text.data(), static_cast<int32_t>(text.size()), out);
      EXPECT_EQ(ToHex(out, static_cast<size_t>(ctx.digestLength)), v.mac);
    }
    // Piecewise message after a restart.
    Hmac_Restart(&ctx);
    // The shortest text, "Hi There", has 8 bytes, so the second piece is not empty; a text under 3
    // bytes would break this split.
    Md_Update(&ctx, text.data(), 3);
    Md_Update(&ctx, text.data() + 3, static_cast<int32_t>(text.size()) - 3);
    Hmac_Final(&ctx, out);
    EXPECT_EQ(ToHex(out, static_cast<size_t>(ctx.digestLength)), v.mac);
    Hmac_Clear(&ctx);
    EXPECT_EQ(ctx.algorithm, 0);
  }
  MdContext ctx;
  EXPECT_EQ(Hmac_Init(&ctx, 5, nullptr, 0), 0);
}

// Random messages and keys: MD5, SHA-1 and their HMACs equal `openssl dgst`.
TEST(Digest, AgreesWithOpensslDgst) {
  const struct {
    int32_t algorithm;
    const char* name;
  } algs[] = {{MD_MD5, "-md5"}, {MD_SHA1, "-sha1"}};
  // 55 is the longest message that is padded within one 64-byte block and 56 the first to need
  // two; 119 is the longest that fits two (119 + 1 + 8 = 128).
  const size_t sizes[] = {0, 55, 56, 64, 119, 1000, 65537};
  for (const auto& a : algs) {
    for (size_t i = 0; i < std::size(sizes); i++) {
      SCOPED_TRACE(std::string(a.name) + " " + std::to_string(sizes[i]));
      Bytes data = PseudoRandomBytes(sizes[i], static_cast<uint32_t>(i + 40));
      bool ok = false;
      Bytes ref = RunOpenssl({"dgst", a.name, "-binary"}, data, &ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(Digest(a.algorithm, data), ToHex(ref));

      // The key lengths are 1, 24, 47, 70, 93, 116 and 139, so from i = 3 on the key is longer
      // than the block and is hashed first.
      Bytes key = PseudoRandomBytes(i * 23 + 1, static_cast<uint32_t>(i + 70));
      // The key is passed in hex because a command-line argument cannot hold a zero byte.
      Bytes mac = RunOpenssl({"dgst", a.name, "-binary", "-mac", "HMAC", "-macopt", "hexkey:" + ToHex(key)}, data, &ok);
      ASSERT_TRUE(ok);
      MdContext ctx;
      ASSERT_EQ(Hmac_Init(&ctx, a.algorithm, key.data(), static_cast<int32_t>(key.size())), 1);
      uint8_t out[MD_MAX_DIGEST_BYTES];
      Hmac_Digest(&ctx, data.data(), static_cast<int32_t>(data.size()), out);
      EXPECT_EQ(ToHex(out, static_cast<size_t>(ctx.digestLength)), ToHex(mac));
    }
  }
}

}  // namespace
