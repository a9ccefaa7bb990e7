// The XML signature of a widget package: "signature.xml", a W3C XML Signature over the other members
// of the archive. Every member must be listed by a reference with its SHA-1 digest, SignedInfo must
// verify with RSA-SHA1 under the first certificate, and that certificate's chain must end in a trust
// domain of the signer checker. A valid signature makes the widget signed by that domain.
//
// The signature is checked over the canonical form of SignedInfo (inclusive Canonical XML 1.0
// without comments, of the element as found in the document: xml_canon.h), which the parser writes
// while it reads; Base64 texts may be wrapped over lines. Only Canonical XML 1.0 without comments,
// RSA-SHA1 and SHA-1 references are accepted: DSA-SHA1 and Canonical XML with comments are recognised
// and refused. A document with a DTD is refused (its declarations could change what is signed).
// UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "widgetpkg/xml_canon.h"

struct WidgetRecord;
struct SignerVerification;

// Results.
enum : int32_t {
  WSIG_OK = 0,
  WSIG_FAILED = -1,
  WSIG_MISSING = -5,        // no "signature.xml"
  WSIG_NO_MEMORY = -6,
  WSIG_INVALID = -8,        // an invalid or incomplete document, or one that fails validation
  WSIG_NO_PACKAGE = -36,
  WSIG_BAD_DOCUMENT = -55,  // Wdl_VerifySignature: the document is invalid
  WSIG_NOT_VERIFIED = -56,  // Wdl_VerifySignature: the verification failed
};

// Algorithm codes.
enum : int32_t {
  WSIG_C14N = 1,                // Canonical XML 1.0
  WSIG_C14N_COMMENTS = 2,       // Canonical XML 1.0 with comments
  WSIG_DSA_SHA1 = 3,
  WSIG_RSA_SHA1 = 4,
  WSIG_SHA1 = 5,
};

extern const char kSignatureNamespace[];
extern const char kC14nAlgorithm[];
extern const char kC14nCommentsAlgorithm[];
extern const char kRsaSha1Algorithm[];
extern const char kDsaSha1Algorithm[];
extern const char kSha1Algorithm[];

// Parse states.
enum : int32_t {
  WSIG_S_DOCUMENT = 0, WSIG_S_SIGNATURE = 1, WSIG_S_SIGNED_INFO = 2, WSIG_S_C14N_METHOD = 3,
  WSIG_S_SIGNATURE_METHOD = 4, WSIG_S_REFERENCE = 5, WSIG_S_DIGEST_METHOD = 6, WSIG_S_DIGEST_VALUE = 7,
  WSIG_S_SIGNATURE_VALUE = 8, WSIG_S_KEY_INFO = 9, WSIG_S_X509_DATA = 10, WSIG_S_X509_CERTIFICATE = 11,
  WSIG_S_SKIPPING = 12, WSIG_S_DONE = 13,
};

struct SignatureReference {
  MemHandle uri;            // string handle, trimmed; null when absent
  int32_t digestAlgorithm;  // 5 for SHA-1, else 0
  MemHandle digest;         // the decoded digest value, null when absent
  int32_t digestLength;
};

struct SignatureInfo {
  int32_t canonicalization;       // 1, 2, or 0 for anything else or absent
  int32_t signatureMethod;        // 4, 3, or 0
  int32_t referenceCount;
  SignatureReference* references; // fixed block of referenceCount rows
  uint8_t* signedInfo;            // fixed block: the canonical form of SignedInfo
  int32_t signedInfoLength;
  MemHandle signatureValue;       // decoded
  int32_t signatureLength;
  MemHandle certificates;         // certificate list (kind 1) in document order, the signer's first
};

struct SignatureParser;

void Wsig_ClearInfo(SignatureInfo* info);
void Wsig_FreeInfo(SignatureInfo* info);

// A parser bound to its handlers, or null when out of memory; Wsig_FreeParser ends it.
SignatureParser* Wsig_NewParser();
void Wsig_FreeParser(SignatureParser* parser);
// Parses a whole document into info (a leading byte-order mark skipped, line ends normalised):
// 0, -6, -8 (invalid, or not all nine element kinds seen), -1 other parser failures.
int32_t Wsig_RunParser(SignatureParser* parser, const uint8_t* bytes, int32_t length, int32_t charset,
                       SignatureInfo* info);
// Wsig_RunParser over a parser of its own (UTF-8).
int32_t Wsig_ParseDocument(const uint8_t* bytes, int32_t length, SignatureInfo* info);
// 0 or -8: Canonical XML 1.0, RSA-SHA1, at least one reference, SignedInfo, a signature value and
// certificates; every reference with a URI, SHA-1 and a digest value.
int32_t Wsig_Validate(const SignatureInfo* info);
// Reads, parses and validates the record's "signature.xml" (name compared without case): 0, -5, -8,
// -6, or the zip reader's codes.
int32_t Wsig_ReadSignature(WidgetRecord* record, SignatureInfo* info);
// The whole check of the record's package: 0 valid, -5 no "signature.xml", -55 invalid document, -56
// verification failed (the verification keeps the chain check's result), -36 no package, -6 or the
// zip reader's codes. Every archive entry but the signature itself, directory entries included, must
// be named by exactly one reference and every reference must name one entry; the chain is checked at
// the current time and must end in a trust domain.
int32_t Wdl_VerifySignature(WidgetRecord* record, SignerVerification* verification);

// 0 when the SHA-1 of the bytes equals the reference's digest; -1 for another algorithm, -8 for a
// digest that is not 20 bytes long or differs.
int32_t Wsig_CheckDigest(const SignatureReference* reference, const uint8_t* bytes, int32_t length);
const SignatureReference* Wsig_GetReference(const SignatureInfo* info, int32_t index);
// The index of the first reference whose URI equals the name byte for byte, or -1.
int32_t Wsig_FindReference(const SignatureInfo* info, const char* name, int32_t length);
