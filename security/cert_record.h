// Parsed X.509 certificates and CRLs. A record keeps addresses into DER that stays in its owner's
// buffer (a certificate list entry or a store object) plus the few decoded values that chain
// verification needs; nothing is copied. Also host-name matching against a certificate's alternative
// names or, without them, its common names.
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"
#include "security/der.h"
#include "security/rsa.h"

struct X509Object;

// Result bits of certificate checks that the record functions give themselves.
constexpr uint32_t CERT_RESULT_UNPARSABLE = 0x2000000;

// Record flag: an extension marked critical was not understood.
constexpr int32_t CERT_FLAG_UNKNOWN_CRITICAL = 1;

// Values of the cA field.
constexpr int32_t CERT_CA_NO_EXTENSION = 0;
constexpr int32_t CERT_CA_TRUE = 1;
constexpr int32_t CERT_CA_FALSE = 2;

// Key usage values.
constexpr int32_t CERT_KU_DIGITAL_SIGNATURE = 1;
constexpr int32_t CERT_KU_NON_REPUDIATION = 2;
constexpr int32_t CERT_KU_KEY_ENCIPHERMENT = 4;
constexpr int32_t CERT_KU_DATA_ENCIPHERMENT = 8;
constexpr int32_t CERT_KU_KEY_AGREEMENT = 16;
constexpr int32_t CERT_KU_KEY_CERT_SIGN = 32;
constexpr int32_t CERT_KU_CRL_SIGN = 64;
constexpr int32_t CERT_KU_ENCIPHER_ONLY = 128;
constexpr int32_t CERT_KU_DECIPHER_ONLY = 256;

// Extended key usage: TLS server authentication.
constexpr int32_t CERT_EKU_SERVER_AUTH = 1;

constexpr int32_t CERT_MAX_DISTRIBUTION_POINTS = 4;
constexpr int32_t CERT_MAX_POLICY_QUALIFIERS = 4;

struct CertDistributionPoint {
  int32_t nameKind;  // 0 none, 1 full name, 2 name relative to the CRL issuer
  int32_t nameLength;  // kind 1: the first GeneralName's content; kind 2: the Name
  const uint8_t* name;
  int32_t nameTag;  // kind 1: the GeneralName's tag number
  int32_t reasons;  // bit string bit i (i < 8) as 2^i
};

struct CertPolicyQualifier {
  int32_t kind;  // 0 CPS, 1 user notice, 2 other
  int32_t text1Length;  // the CPS address or the notice's organisation
  const uint8_t* text1;
  int32_t text2Length;  // the notice's explicit text
  const uint8_t* text2;
};

struct CertPolicy {
  int32_t oidLength;
  const uint8_t* oid;
  int32_t qualifierCount;
  CertPolicyQualifier qualifiers[CERT_MAX_POLICY_QUALIFIERS];
};

struct CertRecord {
  int32_t index;           // the list entry it was read from
  X509Object* object;      // the store object buffer, or null
  int32_t flags;           // CERT_FLAG_UNKNOWN_CRITICAL
  int32_t version;         // 1, 2 or 3
  int32_t serialLength;    // the INTEGER's content as it stands
  const uint8_t* serial;
  uint32_t signatureAlgorithm;  // code of the to-be-signed part; 0 unknown
  NameWalk issuer;         // starts with the issuer Name's length and address
  TimeStamp notBefore;
  TimeStamp notAfter;
  NameWalk subject;
  RsaKey publicKey;        // modulus and exponent for rsaEncryption keys, else empty
  const uint8_t* der;
  int32_t derLength;
  const uint8_t* tbs;      // to-be-signed part, header included
  int32_t tbsLength;
  const uint8_t* signature;
  int32_t signatureLength;  // bytes (bits / 8)
  const uint8_t* extensions;  // content of [3]
  int32_t extensionsLength;
  int32_t cA;              // CERT_CA_*
  int32_t pathLength;      // -1 none
  int32_t keyUsage;        // 0 no extension
  int32_t extKeyUsage;     // 0 none
  int32_t altNamesLength;
  const uint8_t* altNames;
  int32_t distributionPointCount;
  CertDistributionPoint distributionPoints[CERT_MAX_DISTRIBUTION_POINTS];
  int32_t policyCount;
  CertPolicy policy;
};

struct CrlRecord {
  const uint8_t* der;
  int32_t derLength;
  const uint8_t* tbs;
  int32_t tbsLength;
  const uint8_t* signature;
  int32_t signatureLength;
  int32_t version;  // 1, or 2 with a version INTEGER
  uint32_t signatureAlgorithm;
  NameWalk issuer;
  TimeStamp thisUpdate;
  TimeStamp nextUpdate;  // both words -1 when absent
  const uint8_t* revoked;  // content of revokedCertificates
  int32_t revokedLength;
};

// A zeroed record (cA 0, path length -1, key initialised); with an object buffer when asked (its
// type and slot words -1). Null when out of memory.
CertRecord* Cert_NewRecord(int32_t withObjectBuffer);
// 0, or CERT_RESULT_UNPARSABLE.
uint32_t Cert_ParseRecord(CertRecord* record, const uint8_t* der, int32_t length);
// 0 or -1; the record's parse fields are written.
int32_t Cert_ParseDer(CertRecord* record, const uint8_t* der, int32_t length);
void Cert_FreeRecord(CertRecord* record);
// 0 match, 2 no match. The names are the subjectAltName's dNSName and iPAddress entries (an address
// literal host matches only iPAddress entries); the subject's common names count only when the
// certificate has none of those. Wildcards as in "*.example.test" stand for one whole left-most
// label. With compare 0 any host name matches.
int32_t Cert_MatchHostName(const CertRecord* record, const char* host, int32_t compare);
// 1 when the issuer Name equals the subject Name.
int32_t Cert_IsSelfIssued(const CertRecord* record);

CrlRecord* Crl_NewRecord();
int32_t Crl_ParseRecord(CrlRecord* crl, const uint8_t* der, int32_t length);
// 1 and the revocation date when the serial is listed, else 0.
int32_t Crl_FindSerial(const CrlRecord* crl, const uint8_t* serial, int32_t length, TimeStamp* date);
void Crl_FreeRecord(CrlRecord* crl);
