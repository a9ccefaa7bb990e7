// Strict DER readers for certificates, CRLs, RSA keys and DigestInfos. Each reader checks one element in
// place and returns the bytes it took (header and content), never reading past the length it is given;
// results point into the caller's buffer. Also the writers of AlgorithmIdentifiers and DigestInfos,
// the known object identifiers, UTCTime and distinguished-name walks and comparison.
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"

struct RsaKey;

constexpr int32_t DER_MALFORMED = -1;
constexpr int32_t DER_BAD_WRITE = -2;           // writers: unknown algorithm or impossible length
constexpr int32_t DER_UNSUPPORTED_STRING = -3;  // an attribute value of an unsupported string type
constexpr int32_t DER_NAME_END = -5;            // name walks: no attribute left

// Tags as the readers report them: the low six bits of the first byte.
constexpr int32_t DER_BOOLEAN = 1;
constexpr int32_t DER_INTEGER = 2;
constexpr int32_t DER_BIT_STRING = 3;
constexpr int32_t DER_OCTET_STRING = 4;
constexpr int32_t DER_NULL = 5;
constexpr int32_t DER_OID = 6;
constexpr int32_t DER_UTF8_STRING = 12;
constexpr int32_t DER_PRINTABLE_STRING = 19;
constexpr int32_t DER_TELETEX_STRING = 20;
constexpr int32_t DER_IA5_STRING = 22;
constexpr int32_t DER_UTC_TIME = 23;
constexpr int32_t DER_GENERALIZED_TIME = 24;
constexpr int32_t DER_VISIBLE_STRING = 26;
constexpr int32_t DER_UNIVERSAL_STRING = 28;
constexpr int32_t DER_BMP_STRING = 30;
constexpr int32_t DER_SEQUENCE = 48;
constexpr int32_t DER_SET = 49;

// Algorithm codes: high half the key family (1 PKCS #1 RSA, 2 the OIW signature form), low half the
// digest (1 MD2, 2 MD5, 3 SHA-1); 0 for anything not in the table.
constexpr uint32_t DER_ALG_RSA = 0x10000;
constexpr uint32_t DER_ALG_MD2_RSA = 0x10001;
constexpr uint32_t DER_ALG_MD5_RSA = 0x10002;
constexpr uint32_t DER_ALG_SHA1_RSA = 0x10003;
constexpr uint32_t DER_ALG_SHA1_RSA_OIW = 0x20003;
constexpr uint32_t DER_ALG_MD2 = 1;
constexpr uint32_t DER_ALG_MD5 = 2;
constexpr uint32_t DER_ALG_SHA1 = 3;

// Attribute codes of names; DER_ATTR_ANY matches every attribute in name walks.
enum : int32_t {
  DER_ATTR_COUNTRY = 0,
  DER_ATTR_STATE = 1,
  DER_ATTR_LOCALITY = 2,
  DER_ATTR_STREET = 3,
  DER_ATTR_ORGANIZATION = 4,
  DER_ATTR_ORG_UNIT = 5,
  DER_ATTR_COMMON_NAME = 6,
  DER_ATTR_EMAIL = 7,
  DER_ATTR_ANY = 9,
};

// Extension codes.
enum : int32_t {
  DER_EXT_KEY_USAGE = 0,
  DER_EXT_CERT_POLICIES = 1,
  DER_EXT_BASIC_CONSTRAINTS = 2,
  DER_EXT_EXT_KEY_USAGE = 3,
  DER_EXT_CRL_DISTRIBUTION = 4,
  DER_EXT_SUBJECT_ALT_NAME = 5,
  DER_EXT_OTHER = 6,
};


// An element's content or a whole element: {length, address}.
struct DerSpan {
  int32_t length;
  const uint8_t* data;
};

struct DerAttribute {
  int32_t code;        // attribute code, -1 for an unknown type
  int32_t stringType;  // tag of the value
  const uint8_t* value;
  int32_t length;
};

// A walk over the attributes of a Name. The first two fields are where a certificate record keeps a
// name, so a walk can start in place.
struct NameWalk {
  int32_t nameLength;
  const uint8_t* name;  // the whole Name element
  int32_t lastCode;
  int32_t lastType;
  int32_t wanted;
  const uint8_t* cursor;
  int32_t setLeft;  // bytes left in the current SET
  const uint8_t* lastValue;
  int32_t lastLength;
};

// Length field at p (after the tag byte): the number of length bytes; the content length in *length.
// `available` counts from p; length bytes plus content must fit in it.
int32_t Der_ReadLength(const uint8_t* p, int32_t available, int32_t* length);
int32_t Der_ReadHeader(const uint8_t* p, int32_t available, int32_t* tag, int32_t* contentLength);

int32_t Der_ReadBoolean(const uint8_t* p, int32_t available, int32_t* value);
int32_t Der_ReadInteger(const uint8_t* p, int32_t available, const uint8_t** content, int32_t* length,
                        int32_t* nonNegative);
int32_t Der_ReadPositiveInteger(const uint8_t* p, int32_t available, DerSpan* number);
int32_t Der_ReadBitString(const uint8_t* p, int32_t available, const uint8_t** data, int32_t* bits);
int32_t Der_ReadOctetString(const uint8_t* p, int32_t available, const uint8_t** data, int32_t* length);
// IA5String or VisibleString (display texts).
int32_t Der_ReadDisplayString(const uint8_t* p, int32_t available, const uint8_t** data, int32_t* length);
// Any tag; the context number (tag number bits) is returned in *context.
int32_t Der_ReadGeneralName(const uint8_t* p, int32_t available, int32_t* context, const uint8_t** data,
                            int32_t* length);
int32_t Der_ReadAlgorithm(const uint8_t* p, int32_t available, uint32_t* code);
int32_t Der_ReadAttributeType(const uint8_t* p, int32_t available, int32_t* code);
int32_t Der_ReadDirectoryString(const uint8_t* p, int32_t available, int32_t* stringType, const uint8_t** data,
                                int32_t* length);
int32_t Der_ReadAttribute(const uint8_t* p, int32_t available, DerAttribute* attribute);
int32_t Der_ReadName(const uint8_t* p, int32_t available, DerSpan* name);
int32_t Der_ReadUtcTime(const uint8_t* p, int32_t available, TimeStamp* time);
int32_t Der_ParseUtcTimeText(const uint8_t* text, int32_t length, TimeStamp* time);
// YYYYMMDDHHMMSSZ, the one GeneralizedTime form certificates and CRLs may carry: 1 read, 0 not.
int32_t Der_ParseGeneralizedTimeText(const uint8_t* text, int32_t length, TimeStamp* time);
// A validity or CRL time: UTCTime or GeneralizedTime.
int32_t Der_ReadTime(const uint8_t* p, int32_t available, TimeStamp* time);
int32_t Der_ReadVersion(const uint8_t* p, int32_t available, int32_t* version);
int32_t Der_ReadExtensionType(const uint8_t* p, int32_t available, int32_t* code);
// Extended key usage purpose: its bit (serverAuth 1 ... OCSPSigning 32), 0 for another purpose.
int32_t Der_ReadKeyPurpose(const uint8_t* p, int32_t available, int32_t* bit);
// Policy qualifier: 0 CPS, 1 user notice, 2 other.
int32_t Der_ReadPolicyQualifierType(const uint8_t* p, int32_t available, int32_t* code);

int32_t Der_ReadRsaPublicKey(const uint8_t* p, int32_t available, RsaKey* key);
int32_t Der_ReadPublicKeyInfo(const uint8_t* p, int32_t available, RsaKey* key);
// 0 when the DER is exactly one RSAPrivateKey, else -1.
int32_t Der_ReadRsaPrivateKey(const uint8_t* p, int32_t available, RsaKey* key);
int32_t Der_ReadDigestInfo(const uint8_t* p, int32_t available, uint32_t* code, const uint8_t** digest,
                           int32_t* length);

// Writers: with a null buffer they only give the size.
int32_t Der_EncodeLength(int32_t length, uint8_t* buffer);
int32_t Der_EncodeAlgorithm(uint32_t code, uint8_t* buffer);
int32_t Der_EncodeDigestInfo(uint32_t digestCode, const uint8_t* digest, int32_t length, uint8_t* buffer);

int32_t Cert_NameIterBegin(NameWalk* walk, int32_t wanted);
int32_t Cert_NameIterNext(NameWalk* walk, DerAttribute* attribute);
int32_t Cert_NameIterValue(NameWalk* walk, const uint8_t** address);
int32_t Cert_NamesEqual(NameWalk* walk, const uint8_t* name, int32_t length);
