// Certificate and CRL records over small hand-made DER: the structure rules, the extensions and the
// host-name rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/cert_record.h"
#include "security/tests/test_support.h"
#include "security/x509_store.h"

namespace {

// The length takes the shortest DER form: 5 bytes give 05, 200 give 81 c8 and 300 give 82 01 2c.
// Content must stay below 65536 bytes, as the longest form here has two length bytes.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out = {tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Joins encoded pieces without adding a header. It serves for the content of a SEQUENCE and also
// for raw bytes, such as the unused-bits byte at the front of a BIT STRING.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }
// Takes the encoded content in hex, not the dotted form: 550403 stands for 2.5.4.3.
Bytes Oid(const std::string& hex) { return Tlv(0x06, FromHex(hex)); }
// The content is written as given, without making it minimal or positive. This lets the tests
// write "00c5" with its sign byte and "ff" as a negative number.
Bytes Int(const std::string& hex) { return Tlv(0x02, FromHex(hex)); }
Bytes Bool(bool v) { return Tlv(0x01, {static_cast<uint8_t>(v ? 0xff : 0)}); }
Bytes Octets(const Bytes& b) { return Tlv(0x04, b); }
Bytes Utc(const std::string& t) { return Tlv(0x17, BytesOf(t)); }

const std::string kSha1Rsa = "2a864886f70d010105";
const std::string kMd5Rsa = "2a864886f70d010104";
// The algorithm is followed by a NULL for its parameters, as is usual for RSA.
Bytes Alg(const std::string& oid) { return Seq({Oid(oid), Tlv(0x05, {})}); }

// A Name with one common name of the given string type.
Bytes Name(const std::string& cn, uint8_t type = 0x13) {
  // A Name is a SEQUENCE of SETs, each holding type and value pairs. This one has a single SET
  // with a single pair.
  return Seq({Tlv(0x31, Seq({Oid("550403"), Tlv(type, BytesOf(cn))}))});
}

// The 0x00 ahead of the key is the BIT STRING's count of unused bits. The modulus c5 has its top
// bit set, so it needs a leading zero to stay positive. So small a key will do because these tests
// only parse it.
Bytes Spki() {
  return Seq({Alg("2a864886f70d010101"), Tlv(0x03, Cat({{0x00}, Seq({Int("00c5"), Int("03")})}))});
}

// There are three states: -1 leaves the critical field out, which means false by default, 0 writes
// an explicit false and 1 writes true.
Bytes Ext(const std::string& oid, const Bytes& value, int critical = -1) {
  if (critical < 0) return Seq({Oid(oid), Octets(value)});
  return Seq({Oid(oid), Bool(critical != 0), Octets(value)});
}

// The defaults describe a version 3 certificate that parses, so a test sets just the fields it is
// about and a refusal can be traced to them. inner is the algorithm in the signed part and outer
// the one beside the signature.
struct CertParts {
  int version = 3;  // 0: no version field
  std::string inner = kSha1Rsa, outer = kSha1Rsa;
  Bytes notBefore = Utc("200101000000Z"), notAfter = Utc("300101000000Z");
  std::string cn = "www.example.test";
  uint8_t cnType = 0x13;
  std::vector<Bytes> extensions;
  // Writes the [3] field with an empty SEQUENCE even when there are no extensions, to test whether
  // the version permits the field at all.
  bool emptyExtensions = false;
  Bytes trailer;  // appended inside the to-be-signed part
};

Bytes MakeCert(const CertParts& p) {
  Bytes tbs;
  // The encoded number is one less than the version, so version 3 is written as INTEGER 2. Both 0
  // and 1 leave the field out, since version 1 is the default.
  if (p.version > 1) tbs = Tlv(0xa0, Int(p.version == 2 ? "01" : "02"));
  // The order of these fields is fixed by the certificate grammar: serial number, algorithm,
  // issuer, validity, subject, key. The parser tells them apart by position, so they cannot be
  // moved.
  tbs = Cat({tbs, Int("01"), Alg(p.inner), Name("Issuer CA"), Seq({p.notBefore, p.notAfter}), Name(p.cn, p.cnType),
             Spki()});
  if (!p.extensions.empty() || p.emptyExtensions) {
    Bytes all;
    for (const auto& e : p.extensions) all.insert(all.end(), e.begin(), e.end());
    tbs = Cat({tbs, Tlv(0xa3, Tlv(0x30, all))});
  }
  // The trailer comes after the extensions when both are present. Without extensions it directly
  // follows the key, where the unique ids belong.
  tbs = Cat({tbs, p.trailer});
  // The signature is 16 filler bytes, so these certificates suit parsing tests but would fail a
  // signature check.
  return Seq({Tlv(0x30, tbs), Alg(p.outer), Tlv(0x03, Cat({{0x00}, Bytes(16, 0xab)}))});
}

// Parses from a buffer of exactly the DER's size, so that a read past it is caught.
struct Parsed {
  // The record is parsed from the struct's own copy of the DER, which lives as long as the record.
  // The tests may therefore pass a temporary and still look at the record afterwards.
  explicit Parsed(const Bytes& der) : bytes(der), record(Cert_NewRecord(0)) {
    result = Cert_ParseRecord(record, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  ~Parsed() { Cert_FreeRecord(record); }
  Bytes bytes;
  CertRecord* record;
  uint32_t result;
};

TEST(CertRecord, NewRecordStartsEmpty) {
  CertRecord* r = Cert_NewRecord(1);
  ASSERT_NE(nullptr, r);
  // No path length is -1 because 0 is a real limit, one that allows no further CA below this one.
  EXPECT_EQ(-1, r->pathLength);
  EXPECT_EQ(0, r->cA);
  ASSERT_NE(nullptr, r->object);
  EXPECT_EQ(-1, r->object->type);
  EXPECT_EQ(-1, r->object->slot);
  Cert_FreeRecord(r);
}

TEST(CertRecord, StructureRules) {
  struct Case {
    const char* name;
    CertParts parts;
    bool parses;
  };
  CertParts v1WithExtensions;
  v1WithExtensions.version = 1;
  v1WithExtensions.emptyExtensions = true;
  CertParts v3Plain;
  CertParts v2;
  v2.version = 2;
  CertParts v2WithExtensions = v2;
  v2WithExtensions.emptyExtensions = true;
  CertParts algorithmsDiffer;
  // The algorithm is named twice in a certificate and the two must agree. Here the signed part
  // says SHA-1 and the outer field MD5.
  algorithmsDiffer.outer = kMd5Rsa;
  CertParts unknownAlgorithm;  // sha256WithRSAEncryption: code 0, still a certificate
  unknownAlgorithm.inner = unknownAlgorithm.outer = "2a864886f70d01010b";
  CertParts generalized;
  generalized.notAfter = Tlv(0x18, BytesOf("20600101000000Z"));
  CertParts trailing;
  trailing.trailer = {0x05, 0x00};
  CertParts uniqueIdInV1;
  uniqueIdInV1.version = 1;
  // 0x81 is the tag of the issuer's unique id, a field that version 1 does not have. The single
  // content byte is the unused-bits count of an empty BIT STRING.
  uniqueIdInV1.trailer = {0x81, 0x01, 0x00};
  CertParts uniqueIdInV3;
  uniqueIdInV3.trailer = {0x81, 0x01, 0x00, 0x82, 0x01, 0x00};
  CertParts badExtension;  // an Extension whose SEQUENCE holds a stray byte
  // The trailing NULL lies inside the Extension's SEQUENCE, so all the outer lengths are right and
  // only a check that the SEQUENCE is used up finds it.
  badExtension.extensions = {Tlv(0x30, Cat({Oid("551d0f"), Octets(Tlv(0x03, {0x07, 0x80})), {0x05, 0x00}}))};
  CertParts badExtensionContent;  // keyUsage content that is no BIT STRING: the extension is ignored
  badExtensionContent.extensions = {Ext("551d0f", Int("01"))};
  const Case cases[] = {
      {"v1 with [3]", v1WithExtensions, false},
      {"v3 without extensions", v3Plain, true},
      {"v2", v2, true},
      {"v2 with [3]", v2WithExtensions, false},
      {"algorithms differ", algorithmsDiffer, false},
      {"unknown algorithm", unknownAlgorithm, true},
      {"GeneralizedTime (RFC 5280 from 2050 on)", generalized, true},
      {"bytes after the key", trailing, false},
      {"unique id in v1", uniqueIdInV1, false},
      {"unique ids in v3", uniqueIdInV3, true},
      {"extension not filling its SEQUENCE", badExtension, false},
      {"extension content unreadable", badExtensionContent, true},
  };
  for (const Case& c : cases) {
    Parsed p(MakeCert(c.parts));
    EXPECT_EQ(c.parses ? 0u : CERT_RESULT_UNPARSABLE, p.result) << c.name;
  }
  Parsed plain(MakeCert(v3Plain));
  EXPECT_EQ(3, plain.record->version);
  EXPECT_EQ(DER_ALG_SHA1_RSA, plain.record->signatureAlgorithm);
  // The 16 filler bytes alone are counted, without the unused-bits byte in front of them.
  EXPECT_EQ(16, plain.record->signatureLength);
  EXPECT_EQ(1, plain.record->serialLength);
  EXPECT_EQ(1, plain.record->publicKey.modulus.length);  // leading zero dropped
  EXPECT_EQ(static_cast<int32_t>(plain.bytes.size()), plain.record->derLength);
  Parsed unknown(MakeCert(unknownAlgorithm));
  EXPECT_EQ(0u, unknown.record->signatureAlgorithm);
}

TEST(CertRecord, EveryCutIsRefused) {
  CertParts parts;
  // Two extensions, one of them critical, make the cuts fall inside extension values too and not
  // just in the fixed fields.
  parts.extensions = {Ext("551d13", Seq({Bool(true), Int("00")}), 1), Ext("551d0f", Tlv(0x03, {0x05, 0xa0}))};
  const Bytes der = MakeCert(parts);
  // The whole certificate has to parse first, or the refusals below would prove nothing about the
  // cuts.
  ASSERT_EQ(0u, Parsed(der).result);
  for (size_t n = 0; n < der.size(); n++) {
    EXPECT_EQ(CERT_RESULT_UNPARSABLE, Parsed(Bytes(der.begin(), der.begin() + static_cast<long>(n))).result) << n;
  }
}

TEST(CertRecord, Extensions) {
  // cA has three values: 0 without the extension, 1 when it says true and 2 when it is present but
  // does not say true. A pathLength of -1 means that no usable limit was read.
  struct Case {
    const char* name;
    std::vector<Bytes> extensions;
    int32_t cA, pathLength, keyUsage, extKeyUsage, flags;
  };
  const Bytes serverAuth = Oid("2b06010505070301"), clientAuth = Oid("2b06010505070302");
  // Bit k of the keyUsage BIT STRING becomes the value 1 << k, counted from the top bit of the
  // first byte. So 80 80 sets bits 0 and 8, giving 1 | 256, and 06 sets bits 5 and 6, giving 32 |
  // 64. A path length of 01 02 is 258, while three bytes or a negative number count as none.
  // Repeated extensions differ: a second keyUsage replaces the first, but extKeyUsage values 1 and
  // 2 add up to 3.
  const Case cases[] = {
      {"none", {}, 0, -1, 0, 0, 0},
      {"cA true, no path length", {Ext("551d13", Seq({Bool(true)}), 1)}, 1, -1, 0, 0, 0},
      {"path length 0x0102", {Ext("551d13", Seq({Bool(true), Int("0102")}))}, 1, 258, 0, 0, 0},
      {"path length 0", {Ext("551d13", Seq({Bool(true), Int("00")}))}, 1, 0, 0, 0, 0},
      {"path length of three bytes", {Ext("551d13", Seq({Bool(true), Int("010203")}))}, 1, -1, 0, 0, 0},
      {"negative path length", {Ext("551d13", Seq({Bool(true), Int("ff")}))}, 1, -1, 0, 0, 0},
      {"cA absent", {Ext("551d13", Seq({}))}, 2, -1, 0, 0, 0},
      {"cA false with a path length", {Ext("551d13", Seq({Bool(false), Int("05")}))}, 2, -1, 0, 0, 0},
      {"keyUsage nine bits", {Ext("551d0f", Tlv(0x03, {0x07, 0x80, 0x80}))}, 0, -1, 1 | 256, 0, 0},
      {"keyUsage keyCertSign and cRLSign", {Ext("551d0f", Tlv(0x03, {0x01, 0x06}))}, 0, -1, 32 | 64, 0, 0},
      {"second keyUsage replaces",
       {Ext("551d0f", Tlv(0x03, {0x07, 0x80})), Ext("551d0f", Tlv(0x03, {0x05, 0x20}))}, 0, -1, 4, 0, 0},
      {"extKeyUsage", {Ext("551d25", Seq({serverAuth, Oid("2a0304")}))}, 0, -1, 0, 1, 0},
      {"second extKeyUsage adds",
       {Ext("551d25", Seq({serverAuth})), Ext("551d25", Seq({clientAuth}))}, 0, -1, 0, 3, 0},
      {"unknown critical", {Ext("2a0304", Octets({1}), 1)}, 0, -1, 0, 0, CERT_FLAG_UNKNOWN_CRITICAL},
      {"unknown not critical", {Ext("2a0304", Octets({1}), 0)}, 0, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CertParts parts;
    parts.extensions = c.extensions;
    Parsed p(MakeCert(parts));
    ASSERT_EQ(0u, p.result) << c.name;
    EXPECT_EQ(c.cA, p.record->cA) << c.name;
    EXPECT_EQ(c.pathLength, p.record->pathLength) << c.name;
    EXPECT_EQ(c.keyUsage, p.record->keyUsage) << c.name;
    EXPECT_EQ(c.extKeyUsage, p.record->extKeyUsage) << c.name;
    // An unknown critical extension does not stop the parse. It only leaves a flag, so code that
    // uses the record has to look at the flag before relying on the certificate.
    EXPECT_EQ(c.flags, p.record->flags) << c.name;
  }
}

TEST(CertRecord, PoliciesDistributionPointsAndAltNames) {
  CertParts parts;
  const Bytes cps = Seq({Oid("2b06010505070201"), Tlv(0x16, BytesOf("http://cps.test/"))});
  // A user notice nests an organisation with its notice numbers, followed by the explicit text.
  // The parser must go through the inner SEQUENCE to find both strings.
  const Bytes notice = Seq({Oid("2b06010505070202"),
                            Seq({Seq({Tlv(0x16, BytesOf("Org")), Seq({Int("01")})}), Tlv(0x1a, BytesOf("Text"))})});
  const Bytes uri = Tlv(0x86, BytesOf("http://crl.test/a.crl"));
  parts.extensions = {
      Ext("551d20", Seq({Seq({Oid("2a0304"), Seq({cps, notice})}), Seq({Oid("2a0305")})})),
      Ext("551d1f", Seq({Seq({Tlv(0xa0, Tlv(0xa0, uri)), Tlv(0x81, {0x06, 0xc0})}),
                         Seq({Tlv(0xa0, Tlv(0xa1, Seq({Oid("550403"), Tlv(0x13, BytesOf("x"))})))})})),
      Ext("551d11", Seq({Tlv(0x82, BytesOf("alt.example.test"))})),
  };
  Parsed p(MakeCert(parts));
  ASSERT_EQ(0u, p.result);
  const CertRecord& r = *p.record;
  // The extension lists two policies but the count is 1. The two qualifiers checked below belong
  // to the first, so the second is not kept.
  ASSERT_EQ(1, r.policyCount);
  EXPECT_EQ(3, r.policy.oidLength);
  ASSERT_EQ(2, r.policy.qualifierCount);
  EXPECT_EQ(0, r.policy.qualifiers[0].kind);
  // The texts are compared by explicit length, as the strings in the DER have no NUL after them.
  EXPECT_EQ("http://cps.test/", std::string(reinterpret_cast<const char*>(r.policy.qualifiers[0].text1), 16));
  EXPECT_EQ(1, r.policy.qualifiers[1].kind);
  EXPECT_EQ("Org", std::string(reinterpret_cast<const char*>(r.policy.qualifiers[1].text1), 3));
  EXPECT_EQ("Text", std::string(reinterpret_cast<const char*>(r.policy.qualifiers[1].text2), 4));
  ASSERT_EQ(2, r.distributionPointCount);
  // The kind tells the two name forms apart: 1 is a full name under [0], 2 a name relative to the
  // issuer under [1]. nameTag is the tag number of the general name, so 0x86 gives 6.
  EXPECT_EQ(1, r.distributionPoints[0].nameKind);
  EXPECT_EQ(6, r.distributionPoints[0].nameTag);
  EXPECT_EQ(21, r.distributionPoints[0].nameLength);
  EXPECT_EQ(1 | 2, r.distributionPoints[0].reasons);  // bits 0 and 1 of 0xc0
  EXPECT_EQ(2, r.distributionPoints[1].nameKind);
  // The length covers the entries without the SEQUENCE header around them: 2 header bytes and 16
  // characters make 18.
  EXPECT_EQ(18, r.altNamesLength);
}

TEST(CertRecord, HostNames) {
  // type is the string tag of the common name, which decides how case is treated.
  // Cert_MatchHostName returns 0 for a match and 2 for a mismatch.
  struct Case {
    const char* cn;
    uint8_t type;
    const char* host;
    int32_t compare;
    int32_t expected;
  };
  const Case cases[] = {
      {"www.example.test", 0x13, "www.example.test", 1, 0},
      {"www.example.test", 0x13, "WWW.Example.TEST", 1, 0},       // PrintableString ignores case
      {"www.example.test", 0x0c, "WWW.example.test", 1, 0},       // so does UTF8String
      {"www.example.test", 0x16, "WWW.example.test", 1, 2},       // IA5String compares bytes
      {"www.example.test", 0x13, "www.example.tes", 1, 2},
      {"www.example.test", 0x13, "other.invalid", 0, 0},          // compare 0: any common name
      {"*.example.test", 0x13, "a.example.test", 1, 0},
      {"*.example.test", 0x13, "a.b.example.test", 1, 2},
      {"*.example.test", 0x13, "example.test", 1, 2},
      {"*.example.test", 0x13, ".example.test", 1, 2},
      {"*.*.test", 0x13, "a.b.test", 1, 2},                        // a further asterisk
      {"*.", 0x13, "a.", 1, 2},                                    // two bytes: not a wildcard
      {"*.0.0.5", 0x13, "10.0.0.5", 1, 2},                         // a wildcard never names an address
      {"10.0.0.5", 0x13, "10.0.0.5", 1, 0},
  };
  for (const Case& c : cases) {
    CertParts parts;
    parts.cn = c.cn;
    parts.cnType = c.type;
    Parsed p(MakeCert(parts));
    ASSERT_EQ(0u, p.result) << c.cn;
    EXPECT_EQ(c.expected, Cert_MatchHostName(p.record, c.host, c.compare)) << c.cn << " " << c.host;
  }
  // A subject without a common name matches nothing, not even with compare 0.
  const Bytes org = Seq({Tlv(0x31, Seq({Oid("55040a"), Tlv(0x13, BytesOf("Org"))}))});
  // The certificate is put together by hand because MakeCert gives each subject a common name.
  Bytes tbs = Cat({Tlv(0xa0, Int("02")), Int("01"), Alg(kSha1Rsa), Name("Issuer CA"),
                   Seq({Utc("200101000000Z"), Utc("300101000000Z")}), org, Spki()});
  Parsed noCn(Seq({Tlv(0x30, tbs), Alg(kSha1Rsa), Tlv(0x03, Cat({{0x00}, Bytes(16, 1)}))}));
  ASSERT_EQ(0u, noCn.result);
  EXPECT_EQ(2, Cert_MatchHostName(noCn.record, "any", 0));
}

// With subjectAltName host entries only they count; the common name is read when there are none.
TEST(CertRecord, HostNamesFromAltNames) {
  const Bytes dns = Tlv(0x82, BytesOf("other.test"));
  const Bytes wild = Tlv(0x82, BytesOf("*.Example.TEST"));
  // Address entries hold raw bytes, 4 for IPv4 and 16 for IPv6, so the host text has to be
  // converted before it can be compared.
  const Bytes v4 = Tlv(0x87, {127, 0, 0, 1});
  // These bytes are 2001:db8::1; the ones not set stay zero.
  Bytes v6raw(16, 0);
  v6raw[0] = 0x20;
  v6raw[1] = 0x01;
  v6raw[2] = 0x0d;
  v6raw[3] = 0xb8;
  v6raw[15] = 1;
  const Bytes v6 = Tlv(0x87, v6raw);
  const Bytes mail = Tlv(0x81, BytesOf("localhost"));  // rfc822Name: not a host name
  const Bytes uri = Tlv(0x86, BytesOf("localhost"));
  struct Case {
    const char* name;
    std::vector<Bytes> entries;  // none: no extension
    const char* host;
    int32_t compare;
    int32_t expected;
  };
  // The common name is "localhost" in all cases, which shows when it is read. One DNS or address
  // entry is enough to rule it out, even when that entry could not match the kind of host asked
  // for. Mail and URI entries do not count, although theirs read "localhost" too. A DNS entry that
  // spells an address does not match that address.
  const Case cases[] = {
      {"CN right, SAN wrong", {dns}, "localhost", 1, 2},
      {"SAN right", {dns}, "other.test", 1, 0},
      {"SAN ignores case", {dns}, "OTHER.Test", 1, 0},
      {"SAN second entry", {v4, dns}, "other.test", 1, 0},
      {"SAN wildcard one label", {wild}, "a.example.test", 1, 0},
      {"SAN wildcard two labels", {wild}, "a.b.example.test", 1, 2},
      {"SAN wildcard bare domain", {wild}, "example.test", 1, 2},
      {"IPv4 entry", {dns, v4}, "127.0.0.1", 1, 0},
      {"IPv4 other address", {v4}, "127.0.0.2", 1, 2},
      {"IPv4 text is not a DNS name", {Tlv(0x82, BytesOf("127.0.0.1"))}, "127.0.0.1", 1, 2},
      {"IPv6 entry", {v6}, "2001:db8::1", 1, 0},
      {"IPv6 in brackets", {v6}, "[2001:DB8:0:0:0:0:0:1]", 1, 0},
      {"IPv6 other address", {v6}, "2001:db8::2", 1, 2},
      {"address only: CN not read", {v4}, "localhost", 1, 2},
      {"no host entries: CN read", {mail, uri}, "localhost", 1, 0},
      {"no host entries, wrong CN", {mail}, "other.test", 1, 2},
      {"compare 0 with entries", {dns}, "anything", 0, 0},
      {"no extension: CN read", {}, "localhost", 1, 0},
  };
  for (const Case& c : cases) {
    CertParts parts;
    parts.cn = "localhost";
    // An empty entry list must leave the extension out, as that case is about a certificate
    // without one and not about an empty one.
    if (!c.entries.empty()) {
      Bytes all;
      for (const Bytes& e : c.entries) all.insert(all.end(), e.begin(), e.end());
      parts.extensions.push_back(Ext("551d11", Tlv(0x30, all)));
    }
    Parsed p(MakeCert(parts));
    ASSERT_EQ(0u, p.result) << c.name;
    EXPECT_EQ(c.expected, Cert_MatchHostName(p.record, c.host, c.compare)) << c.name;
  }
}

TEST(CertRecord, GeneralizedTimeValidity) {
  struct Case {
    Bytes notAfter;
    uint32_t result;
    int32_t year;
  };
  // The four-digit year is taken as it stands, also before 2050, where 2049 is accepted. The one
  // form allowed is fourteen digits and a Z. 29 February 2055 is refused because 2055 is not
  // divisible by 4.
  const Case cases[] = {
      {Tlv(0x18, BytesOf("20550101000000Z")), 0, 2055},
      {Tlv(0x18, BytesOf("20491231235959Z")), 0, 2049},
      {Tlv(0x18, BytesOf("99991231235959Z")), 0, 9999},
      {Tlv(0x18, BytesOf("20550101000000")), CERT_RESULT_UNPARSABLE, 0},      // no zone
      {Tlv(0x18, BytesOf("20550101000000.5Z")), CERT_RESULT_UNPARSABLE, 0},   // fraction
      {Tlv(0x18, BytesOf("205501010000Z")), CERT_RESULT_UNPARSABLE, 0},       // no seconds
      {Tlv(0x18, BytesOf("20550229000000Z")), CERT_RESULT_UNPARSABLE, 0},     // not a leap year
      {Tlv(0x18, BytesOf("2055010100000xZ")), CERT_RESULT_UNPARSABLE, 0},
  };
  for (const Case& c : cases) {
    CertParts parts;
    parts.notAfter = c.notAfter;
    Parsed p(MakeCert(parts));
    EXPECT_EQ(c.result, p.result) << c.year;
    // The time is split only after a successful parse; the year 0 in the refused cases is a filler
    // that is not compared.
    if (c.result == 0) {
      TimeFields f;
      Time_Split(&p.record->notAfter, &f);
      EXPECT_EQ(c.year, f.year);
    }
  }
}

// The version is passed as a finished element, or empty for version 1. The tail is whatever
// follows the first update time, so a test can leave out, reorder or add fields freely.
Bytes MakeCrl(const Bytes& version, const Bytes& tail) {
  Bytes tbs = Cat({version, Alg(kSha1Rsa), Name("Issuer CA"), Utc("260101000000Z"), tail});
  return Seq({Tlv(0x30, tbs), Alg(kSha1Rsa), Tlv(0x03, Cat({{0x00}, Bytes(8, 2)}))});
}

TEST(CrlRecord, Grammar) {
  // The second entry has a two-byte serial and a reason code extension of its own. The version 1
  // case with this list still parses, so the version rule concerns the extensions of the whole
  // list and not those of an entry.
  const Bytes revoked = Seq({Seq({Int("05"), Utc("260102000000Z")}),
                             Seq({Int("0102"), Utc("260103000000Z"), Seq({Seq({Oid("551d15"), Octets({0x0a, 1, 1})})})})});
  struct Case {
    const char* name;
    Bytes der;
    int32_t result;
    int32_t version;
  };
  // INTEGER 1 means version 2, so INTEGER 2 would be version 3, which CRLs do not have. The list's
  // own extensions need both version 2 and a revoked list before them.
  const Case cases[] = {
      {"v1, no revoked list", MakeCrl({}, {}), 0, 1},
      {"v1 with next update", MakeCrl({}, Utc("260201000000Z")), 0, 1},
      {"v1 with revoked list", MakeCrl({}, Cat({Utc("260201000000Z"), revoked})), 0, 1},
      {"v2 with extensions", MakeCrl(Int("01"), Cat({Utc("260201000000Z"), revoked, Tlv(0xa0, Seq({}))})), 0, 2},
      {"version INTEGER 2", MakeCrl(Int("02"), {}), -1, 0},
      {"extensions in v1", MakeCrl({}, Cat({revoked, Tlv(0xa0, Seq({}))})), -1, 0},
      {"extensions without revoked list", MakeCrl(Int("01"), Tlv(0xa0, Seq({}))), -1, 0},
      {"stray element after the update times", MakeCrl({}, Int("01")), -1, 0},
  };
  for (const Case& c : cases) {
    // Each case gets a new record, so nothing from an earlier parse can satisfy a later check. It
    // is freed after a refusal as well.
    CrlRecord* crl = Crl_NewRecord();
    ASSERT_NE(nullptr, crl);
    EXPECT_EQ(c.result, Crl_ParseRecord(crl, c.der.data(), static_cast<int32_t>(c.der.size()))) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(c.version, crl->version) << c.name;
    }
    Crl_FreeRecord(crl);
  }
  const Bytes der = MakeCrl({}, Cat({revoked}));
  CrlRecord* crl = Crl_NewRecord();
  ASSERT_EQ(0, Crl_ParseRecord(crl, der.data(), static_cast<int32_t>(der.size())));
  // This CRL has no next update time, which is marked by -1 in both parts of the time. Code that
  // compares dates must test for that first.
  EXPECT_EQ(-1, crl->nextUpdate.day);
  EXPECT_EQ(-1, crl->nextUpdate.milliseconds);
  TimeStamp date;
  const Bytes serial = FromHex("0102"), other = FromHex("01");
  EXPECT_EQ(1, Crl_FindSerial(crl, serial.data(), 2, &date));
  TimeStamp expected;
  // 15 is the whole element: 2 header bytes and the 13 characters of the time. The date found must
  // be that of the second entry, 3 January, not the 2 January of the first.
  ASSERT_GT(Der_ReadUtcTime(Utc("260103000000Z").data(), 15, &expected), 0);
  EXPECT_EQ(expected.day, date.day);
  // 01 is the first byte of the listed serial 0102, so a comparison that accepted a prefix would
  // report a certificate that was not revoked.
  EXPECT_EQ(0, Crl_FindSerial(crl, other.data(), 1, &date));
  Crl_FreeRecord(crl);
  for (size_t n = 0; n < der.size(); n++) {
    Bytes cut(der.begin(), der.begin() + static_cast<long>(n));
    CrlRecord* c = Crl_NewRecord();
    EXPECT_EQ(-1, Crl_ParseRecord(c, cut.data(), static_cast<int32_t>(cut.size()))) << n;
    Crl_FreeRecord(c);
  }
}

}  // namespace
