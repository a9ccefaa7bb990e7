// Certificates and CRLs arrive from servers and files: every element is read with the bounded DER
// readers, and a structure must fill its container exactly, so a length past its input, a truncated
// tag or stray bytes end the parse instead of a read past the buffer.
#include "security/cert_record.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "security/x509_store.h"

namespace {

// A bounded window of DER being consumed from its start.
struct Cursor {
  const uint8_t* p;
  int32_t left;
  void Skip(int32_t n) {
    p += n;
    left -= n;
  }
  bool Empty() const { return left == 0; }
  // The raw identifier byte of the next element, -1 at the end.
  int32_t Peek() const { return left > 0 ? p[0] : -1; }
};

// Reads an element whose identifier byte is `identifier` (the whole byte, class included).
int32_t ReadTagged(Cursor& c, int32_t identifier, const uint8_t** content, int32_t* length) {
  if (c.Peek() != identifier) return DER_MALFORMED;
  int32_t tag;
  int32_t header = Der_ReadHeader(c.p, c.left, &tag, length);
  if (header < 0) return DER_MALFORMED;
  *content = c.p + header;
  int32_t used = header + *length;
  c.Skip(used);
  return used;
}

int32_t ReadSequence(Cursor& c, Cursor* inner) { return ReadTagged(c, 0x30, &inner->p, &inner->left); }

void ReadKeyUsage(CertRecord* r, Cursor v) {
  const uint8_t* bits;
  int32_t count;
  if (Der_ReadBitString(v.p, v.left, &bits, &count) < 0) return;
  int32_t usage = 0;
  for (int32_t i = 0; i < count && i < 9; i++) {
    if (bits[i / 8] & (0x80 >> (i % 8))) usage |= 1 << i;
  }
  r->keyUsage = usage;  // a second keyUsage replaces the first
}

void ReadBasicConstraints(CertRecord* r, Cursor v) {
  Cursor s;
  if (ReadSequence(v, &s) < 0) return;
  r->cA = CERT_CA_FALSE;
  r->pathLength = -1;
  int32_t value;
  if (s.Peek() != DER_BOOLEAN) return;
  int32_t used = Der_ReadBoolean(s.p, s.left, &value);
  if (used < 0 || !value) return;
  s.Skip(used);
  r->cA = CERT_CA_TRUE;
  const uint8_t* content;
  int32_t length, nonNegative;
  if (s.Empty() || Der_ReadInteger(s.p, s.left, &content, &length, &nonNegative) < 0 || !nonNegative) return;
  if (length == 1) r->pathLength = content[0];
  else if (length == 2) r->pathLength = (content[0] << 8) | content[1];
}

void ReadExtKeyUsage(CertRecord* r, Cursor v) {
  Cursor s;
  if (ReadSequence(v, &s) < 0) return;
  while (!s.Empty()) {
    int32_t bit;
    int32_t used = Der_ReadKeyPurpose(s.p, s.left, &bit);
    if (used < 0) return;
    r->extKeyUsage |= bit;  // a second extKeyUsage adds its purposes
    s.Skip(used);
  }
}

void ReadDistributionPoints(CertRecord* r, Cursor v) {
  Cursor s;
  if (ReadSequence(v, &s) < 0) return;
  r->distributionPointCount = 0;
  while (!s.Empty() && r->distributionPointCount < CERT_MAX_DISTRIBUTION_POINTS) {
    Cursor dp;
    if (ReadSequence(s, &dp) < 0) return;
    CertDistributionPoint& out = r->distributionPoints[r->distributionPointCount++];
    out = CertDistributionPoint{};
    Cursor name;
    if (dp.Peek() == 0xa0 && ReadTagged(dp, 0xa0, &name.p, &name.left) >= 0) {
      Cursor inner;
      if (name.Peek() == 0xa0 && ReadTagged(name, 0xa0, &inner.p, &inner.left) >= 0) {
        int32_t tag;
        const uint8_t* data;
        int32_t length;
        if (Der_ReadGeneralName(inner.p, inner.left, &tag, &data, &length) >= 0) {
          out.nameKind = 1;
          out.name = data;
          out.nameLength = length;
          out.nameTag = tag;
        }
      } else if (name.Peek() == 0xa1 && ReadTagged(name, 0xa1, &inner.p, &inner.left) >= 0) {
        out.nameKind = 2;
        out.name = inner.p;
        out.nameLength = inner.left;
      }
    } else if (dp.Peek() == 0xa0) {
      return;
    }
    const uint8_t* content;
    int32_t length;
    if (dp.Peek() == 0x81 && ReadTagged(dp, 0x81, &content, &length) >= 0 && length >= 1 && content[0] <= 7) {
      int32_t bits = 8 * (length - 1) - content[0];
      for (int32_t i = 0; i < bits && i < 8; i++) {
        if (content[1] & (0x80 >> i)) out.reasons |= 1 << i;
      }
    }
  }
}

void ReadPolicies(CertRecord* r, Cursor v) {
  Cursor s, info;
  if (ReadSequence(v, &s) < 0 || ReadSequence(s, &info) < 0) return;
  CertPolicy& policy = r->policy;
  policy = CertPolicy{};
  if (ReadTagged(info, DER_OID, &policy.oid, &policy.oidLength) < 0) return;
  r->policyCount = 1;
  Cursor qualifiers;
  if (info.Empty() || ReadSequence(info, &qualifiers) < 0) return;
  while (!qualifiers.Empty() && policy.qualifierCount < CERT_MAX_POLICY_QUALIFIERS) {
    Cursor q;
    if (ReadSequence(qualifiers, &q) < 0) return;
    int32_t kind;
    int32_t used = Der_ReadPolicyQualifierType(q.p, q.left, &kind);
    if (used < 0) return;
    q.Skip(used);
    CertPolicyQualifier& out = policy.qualifiers[policy.qualifierCount++];
    out = CertPolicyQualifier{};
    out.kind = kind;
    if (kind == 0) {
      ReadTagged(q, DER_IA5_STRING, &out.text1, &out.text1Length);
    } else if (kind == 1) {
      Cursor notice;
      if (ReadSequence(q, &notice) < 0) continue;
      if (notice.Peek() == 0x30) {
        Cursor ref{nullptr, 0};
        ReadSequence(notice, &ref);
        Der_ReadDisplayString(ref.p, ref.left, &out.text1, &out.text1Length);
      }
      if (!notice.Empty()) Der_ReadDisplayString(notice.p, notice.left, &out.text2, &out.text2Length);
    }
  }
}

// One Extension: its frame must read; its content is interpreted as far as it goes.
int32_t Cert_ReadExtension(CertRecord* r, Cursor& c) {
  Cursor e;
  if (ReadSequence(c, &e) < 0) return DER_MALFORMED;
  int32_t code;
  int32_t used = Der_ReadExtensionType(e.p, e.left, &code);
  if (used < 0) return DER_MALFORMED;
  e.Skip(used);
  int32_t critical = 0;
  if (e.Peek() == DER_BOOLEAN) {
    used = Der_ReadBoolean(e.p, e.left, &critical);
    if (used < 0) return DER_MALFORMED;
    e.Skip(used);
  }
  Cursor value;
  used = Der_ReadOctetString(e.p, e.left, &value.p, &value.left);
  if (used < 0 || used != e.left) return DER_MALFORMED;
  switch (code) {
    case DER_EXT_KEY_USAGE: ReadKeyUsage(r, value); break;
    case DER_EXT_CERT_POLICIES: ReadPolicies(r, value); break;
    case DER_EXT_BASIC_CONSTRAINTS: ReadBasicConstraints(r, value); break;
    case DER_EXT_EXT_KEY_USAGE: ReadExtKeyUsage(r, value); break;
    case DER_EXT_CRL_DISTRIBUTION: ReadDistributionPoints(r, value); break;
    case DER_EXT_SUBJECT_ALT_NAME: {
      Cursor names;
      if (ReadSequence(value, &names) >= 0) {
        r->altNames = names.p;
        r->altNamesLength = names.left;
      }
      break;
    }
    default:
      if (critical) r->flags |= CERT_FLAG_UNKNOWN_CRITICAL;
      break;
  }
  return 0;
}

int32_t Cert_ReadExtensions(CertRecord* r, Cursor outer) {
  Cursor list;
  if (ReadSequence(outer, &list) < 0 || !outer.Empty()) return DER_MALFORMED;
  while (!list.Empty()) {
    if (Cert_ReadExtension(r, list) < 0) return DER_MALFORMED;
  }
  return 0;
}

int32_t ReadName(Cursor& c, NameWalk* walk) {
  DerSpan name;
  int32_t used = Der_ReadName(c.p, c.left, &name);
  if (used < 0) return DER_MALFORMED;
  *walk = NameWalk{};
  walk->name = name.data;
  walk->nameLength = name.length;
  c.Skip(used);
  return used;
}

int32_t ReadTime(Cursor& c, TimeStamp* time) {
  int32_t used = Der_ReadTime(c.p, c.left, time);
  if (used < 0) return DER_MALFORMED;
  c.Skip(used);
  return used;
}

int32_t Cert_ReadTbs(CertRecord* r, Cursor tbs) {
  int32_t used = Der_ReadVersion(tbs.p, tbs.left, &r->version);
  if (used < 0 || r->version > 3) return DER_MALFORMED;
  tbs.Skip(used);
  int32_t nonNegative;
  used = Der_ReadInteger(tbs.p, tbs.left, &r->serial, &r->serialLength, &nonNegative);
  if (used < 0) return DER_MALFORMED;
  tbs.Skip(used);
  used = Der_ReadAlgorithm(tbs.p, tbs.left, &r->signatureAlgorithm);
  if (used < 0) return DER_MALFORMED;
  tbs.Skip(used);
  if (ReadName(tbs, &r->issuer) < 0) return DER_MALFORMED;
  Cursor validity;
  if (ReadSequence(tbs, &validity) < 0 || ReadTime(validity, &r->notBefore) < 0 ||
      ReadTime(validity, &r->notAfter) < 0 || !validity.Empty()) {
    return DER_MALFORMED;
  }
  if (ReadName(tbs, &r->subject) < 0) return DER_MALFORMED;
  used = Der_ReadPublicKeyInfo(tbs.p, tbs.left, &r->publicKey);
  if (used < 0) return DER_MALFORMED;
  tbs.Skip(used);
  // The unique identifiers, primitive or constructed, are skipped.
  for (int32_t number = 1; number <= 2; number++) {
    int32_t id = tbs.Peek();
    if (id == (0x80 | number) || id == (0xa0 | number)) {
      if (r->version < 2) return DER_MALFORMED;
      const uint8_t* content;
      int32_t length;
      if (ReadTagged(tbs, id, &content, &length) < 0) return DER_MALFORMED;
    }
  }
  if (tbs.Peek() == 0xa3) {
    if (r->version != 3) return DER_MALFORMED;
    Cursor extensions;
    if (ReadTagged(tbs, 0xa3, &extensions.p, &extensions.left) < 0) return DER_MALFORMED;
    r->extensions = extensions.p;
    r->extensionsLength = extensions.left;
    if (Cert_ReadExtensions(r, extensions) < 0) return DER_MALFORMED;
  }
  return tbs.Empty() ? 0 : DER_MALFORMED;
}

// The certificate or CRL frame: SEQUENCE {tbs SEQUENCE, AlgorithmIdentifier, BIT STRING} filling
// exactly the given bytes.
int32_t ReadSignedFrame(const uint8_t* der, int32_t length, Cursor* tbs, const uint8_t** tbsStart,
                        int32_t* tbsLength, uint32_t* algorithm, const uint8_t** signature, int32_t* signatureLength) {
  Cursor all{der, length};
  Cursor outer;
  if (der == nullptr || length < 2 || ReadSequence(all, &outer) < 0 || !all.Empty()) return DER_MALFORMED;
  *tbsStart = outer.p;
  const int32_t before = outer.left;
  if (ReadSequence(outer, tbs) < 0) return DER_MALFORMED;
  *tbsLength = before - outer.left;
  int32_t used = Der_ReadAlgorithm(outer.p, outer.left, algorithm);
  if (used < 0) return DER_MALFORMED;
  outer.Skip(used);
  int32_t bits;
  used = Der_ReadBitString(outer.p, outer.left, signature, &bits);
  if (used < 0 || used != outer.left) return DER_MALFORMED;
  *signatureLength = bits / 8;
  return 0;
}

bool EqualText(const uint8_t* a, const uint8_t* b, int32_t n, bool ignoreCase) {
  for (int32_t i = 0; i < n; i++) {
    uint8_t x = a[i], y = b[i];
    if (ignoreCase) {
      if (x >= 'A' && x <= 'Z') x = static_cast<uint8_t>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<uint8_t>(y + 32);
    }
    if (x != y) return false;
  }
  return true;
}

int32_t HostAddress(const char* host, int32_t length, uint8_t* out);

bool MatchCommonName(const uint8_t* value, int32_t length, int32_t type, const char* host) {
  const bool ignoreCase = type == DER_PRINTABLE_STRING || type == DER_UTF8_STRING;
  const int32_t hostLength = static_cast<int32_t>(strnlen(host, 0x7fffffff));
  const auto* h = reinterpret_cast<const uint8_t*>(host);
  if (length > 2 && value[0] == '*' && value[1] == '.') {
    // A wildcard names host names only: "*.0.0.5" is no pattern for the address 10.0.0.5.
    uint8_t address[16];
    if (HostAddress(host, hostLength, address) != 0) return false;
    int32_t start = 0;
    while (start < length && value[start] == '*') start++;
    const uint8_t* rest = value + start;
    const int32_t restLength = length - start;
    if (memchr(rest, '*', static_cast<size_t>(restLength)) != nullptr) return false;
    if (hostLength <= restLength) return false;
    const int32_t label = hostLength - restLength;
    if (memchr(h, '.', static_cast<size_t>(label)) != nullptr) return false;
    return EqualText(h + label, rest, restLength, ignoreCase);
  }
  return length == hostLength && EqualText(h, value, length, ignoreCase);
}

int32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Dotted-quad IPv4 text filling [text, end) exactly: 4 bytes, else 0.
int32_t ParseIpv4(const char* text, const char* end, uint8_t* out) {
  int32_t part = 0;
  while (part < 4) {
    int32_t value = 0, digits = 0;
    while (text < end && *text >= '0' && *text <= '9' && digits < 4) {
      value = value * 10 + (*text++ - '0');
      digits++;
    }
    if (digits == 0 || digits > 3 || value > 255) return 0;
    out[part++] = static_cast<uint8_t>(value);
    if (part < 4) {
      if (text >= end || *text != '.') return 0;
      text++;
    }
  }
  return text == end ? 4 : 0;
}

// IPv6 text, optionally in brackets, with one "::" and a dotted IPv4 tail allowed: 16 bytes, else 0.
int32_t ParseIpv6(const char* text, const char* end, uint8_t* out) {
  if (end - text >= 2 && text[0] == '[' && end[-1] == ']') {
    text++;
    end--;
  }
  uint8_t words[16] = {};
  int32_t n = 0, gap = -1;
  if (end - text >= 2 && text[0] == ':' && text[1] == ':') {
    gap = 0;
    text += 2;
  }
  while (text < end) {
    const char* start = text;
    int32_t value = 0, digits = 0;
    while (text < end && HexDigit(*text) >= 0 && digits < 5) {
      value = value * 16 + HexDigit(*text++);
      digits++;
    }
    if (text < end && *text == '.' && n <= 12) {
      if (ParseIpv4(start, end, words + n) != 4) return 0;
      n += 4;
      break;
    }
    if (digits == 0 || digits > 4 || n >= 16) return 0;
    words[n++] = static_cast<uint8_t>(value >> 8);
    words[n++] = static_cast<uint8_t>(value);
    if (text == end) break;
    if (*text++ != ':') return 0;
    if (text < end && *text == ':') {
      if (gap >= 0) return 0;
      gap = n;
      text++;
    } else if (text == end) {
      return 0;  // a single trailing colon
    }
  }
  if (gap < 0 && n != 16) return 0;
  if (gap >= 0 && n > 14) return 0;
  memset(out, 0, 16);
  if (gap < 0) gap = n;
  memcpy(out, words, static_cast<size_t>(gap));
  memcpy(out + 16 - (n - gap), words + gap, static_cast<size_t>(n - gap));
  return 16;
}

// The host as an address literal: 4 or 16 bytes written, 0 when it is a name.
int32_t HostAddress(const char* host, int32_t length, uint8_t* out) {
  const char* end = host + length;
  if (ParseIpv4(host, end, out) == 4) return 4;
  return memchr(host, ':', static_cast<size_t>(length)) != nullptr ? ParseIpv6(host, end, out) : 0;
}

constexpr int32_t kAltNameDns = 2;
constexpr int32_t kAltNameAddress = 7;

// Host names as the subject alternative names give them: when there is a dNSName or iPAddress
// entry, those entries are the certificate's names and the common name is not read. 0 match,
// 2 no match, -1 when the extension names no host at all.
int32_t MatchAltNames(const CertRecord* record, const char* host, int32_t compare) {
  if (record->altNames == nullptr) return -1;
  uint8_t address[16];
  const int32_t hostLength = host != nullptr ? static_cast<int32_t>(strnlen(host, 0x7fffffff)) : 0;
  const int32_t addressLength = host != nullptr ? HostAddress(host, hostLength, address) : 0;
  Cursor names{record->altNames, record->altNamesLength};
  bool any = false;
  while (!names.Empty()) {
    int32_t context;
    const uint8_t* data;
    int32_t length;
    const int32_t id = names.Peek();
    const int32_t used = Der_ReadGeneralName(names.p, names.left, &context, &data, &length);
    if (used < 0) break;
    names.Skip(used);
    // Only the primitive context-specific forms [2] and [7] carry host names.
    if ((id & 0xe0) != 0x80 || (context != kAltNameDns && context != kAltNameAddress)) continue;
    any = true;
    if (!compare) return 0;
    if (host == nullptr) continue;
    if (context == kAltNameAddress) {
      if (addressLength != 0 && length == addressLength && memcmp(data, address, static_cast<size_t>(length)) == 0) {
        return 0;
      }
    } else if (addressLength == 0 && MatchCommonName(data, length, DER_UTF8_STRING, host)) {
      return 0;  // dNSName compares without regard to case
    }
  }
  return any ? 2 : -1;
}

}  // namespace

CertRecord* Cert_NewRecord(int32_t withObjectBuffer) {
  auto* record = static_cast<CertRecord*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(CertRecord))));
  if (record == nullptr) return nullptr;
  record->pathLength = -1;
  Rsa_InitKey(&record->publicKey, RSA_KEY_INIT);
  if (withObjectBuffer) {
    record->object = static_cast<X509Object*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(X509Object))));
    if (record->object == nullptr) {
      Mem_Free(record);
      return nullptr;
    }
    record->object->type = -1;
    record->object->slot = -1;
  }
  return record;
}

int32_t Cert_ParseDer(CertRecord* r, const uint8_t* der, int32_t length) {
  // Start from an empty parse so that a reused record keeps nothing of an earlier certificate.
  const int32_t index = r->index;
  X509Object* object = r->object;
  Rsa_FreeKeyBuffer(&r->publicKey);
  *r = CertRecord{};
  r->index = index;
  r->object = object;
  r->pathLength = -1;
  Rsa_InitKey(&r->publicKey, RSA_KEY_INIT);
  Cursor tbs;
  uint32_t outerAlgorithm;
  if (ReadSignedFrame(der, length, &tbs, &r->tbs, &r->tbsLength, &outerAlgorithm, &r->signature,
                      &r->signatureLength) < 0 ||
      Cert_ReadTbs(r, tbs) < 0 || outerAlgorithm != r->signatureAlgorithm) {
    return DER_MALFORMED;
  }
  r->der = der;
  r->derLength = length;
  return 0;
}

uint32_t Cert_ParseRecord(CertRecord* record, const uint8_t* der, int32_t length) {
  return Cert_ParseDer(record, der, length) == 0 ? 0 : CERT_RESULT_UNPARSABLE;
}

void Cert_FreeRecord(CertRecord* record) {
  if (record == nullptr) return;
  Rsa_FreeKeyBuffer(&record->publicKey);
  if (record->object != nullptr) Mem_Free(record->object);
  Mem_Free(record);
}

int32_t Cert_MatchHostName(const CertRecord* record, const char* host, int32_t compare) {
  // Host entries of subjectAltName come first: servers today name their hosts there only, often
  // with a common name that is no host at all, so the common name alone would refuse them.
  const int32_t alt = MatchAltNames(record, host, compare);
  if (alt >= 0) return alt;
  NameWalk walk = record->subject;
  if (!Cert_NameIterBegin(&walk, DER_ATTR_COMMON_NAME)) return 2;
  DerAttribute a;
  while (Cert_NameIterNext(&walk, &a) == 0) {
    if (!compare) return 0;
    if (host != nullptr && MatchCommonName(a.value, a.length, a.stringType, host)) return 0;
  }
  return 2;
}

int32_t Cert_IsSelfIssued(const CertRecord* record) {
  NameWalk walk = record->issuer;
  return Cert_NamesEqual(&walk, record->subject.name, record->subject.nameLength);
}

CrlRecord* Crl_NewRecord() {
  return static_cast<CrlRecord*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(CrlRecord))));
}

namespace {

int32_t Crl_ReadRevokedEntry(Cursor& list, const uint8_t** serial, int32_t* serialLength, TimeStamp* date) {
  Cursor entry;
  if (ReadSequence(list, &entry) < 0) return DER_MALFORMED;
  int32_t nonNegative;
  int32_t used = Der_ReadInteger(entry.p, entry.left, serial, serialLength, &nonNegative);
  if (used < 0) return DER_MALFORMED;
  entry.Skip(used);
  if (ReadTime(entry, date) < 0) return DER_MALFORMED;
  if (!entry.Empty()) {
    Cursor extensions;
    if (ReadSequence(entry, &extensions) < 0 || !entry.Empty()) return DER_MALFORMED;
  }
  return 0;
}

// The to-be-signed part of a CRL: version, algorithm (equal to the outer one), issuer, update
// times, the revoked list and, in version 2, the CRL extensions, filling `tbs` exactly.
int32_t Crl_ReadTbs(CrlRecord* crl, Cursor tbs, uint32_t outerAlgorithm) {
  crl->version = 1;
  if (tbs.Peek() == DER_INTEGER) {
    const uint8_t* value;
    int32_t n, nonNegative;
    int32_t used = Der_ReadInteger(tbs.p, tbs.left, &value, &n, &nonNegative);
    if (used < 0 || n != 1 || value[0] != 1) return DER_MALFORMED;
    crl->version = 2;
    tbs.Skip(used);
  }
  int32_t used = Der_ReadAlgorithm(tbs.p, tbs.left, &crl->signatureAlgorithm);
  if (used < 0 || crl->signatureAlgorithm != outerAlgorithm) return DER_MALFORMED;
  tbs.Skip(used);
  if (ReadName(tbs, &crl->issuer) < 0 || ReadTime(tbs, &crl->thisUpdate) < 0) return DER_MALFORMED;
  crl->nextUpdate = TimeStamp{-1, -1};
  if ((tbs.Peek() == DER_UTC_TIME || tbs.Peek() == DER_GENERALIZED_TIME) && ReadTime(tbs, &crl->nextUpdate) < 0) {
    return DER_MALFORMED;
  }
  if (!tbs.Empty()) {
    Cursor revoked;
    if (ReadSequence(tbs, &revoked) < 0) return DER_MALFORMED;
    crl->revoked = revoked.p;
    crl->revokedLength = revoked.left;
    while (!revoked.Empty()) {
      const uint8_t* serial;
      int32_t serialLength;
      TimeStamp date;
      if (Crl_ReadRevokedEntry(revoked, &serial, &serialLength, &date) < 0) return DER_MALFORMED;
    }
    if (tbs.Peek() == 0xa0) {
      const uint8_t* content;
      int32_t n;
      if (crl->version != 2 || ReadTagged(tbs, 0xa0, &content, &n) < 0) return DER_MALFORMED;
    }
    if (!tbs.Empty()) return DER_MALFORMED;
  }
  return 0;
}

int32_t Crl_Parse(CrlRecord* crl, const uint8_t* der, int32_t length) {
  Cursor tbs;
  uint32_t outerAlgorithm;
  if (ReadSignedFrame(der, length, &tbs, &crl->tbs, &crl->tbsLength, &outerAlgorithm, &crl->signature,
                      &crl->signatureLength) < 0 ||
      Crl_ReadTbs(crl, tbs, outerAlgorithm) < 0) {
    return DER_MALFORMED;
  }
  crl->der = der;
  crl->derLength = length;
  return 0;
}

}  // namespace

int32_t Crl_ParseRecord(CrlRecord* crl, const uint8_t* der, int32_t length) {
  *crl = CrlRecord{};
  return Crl_Parse(crl, der, length);
}

int32_t Crl_FindSerial(const CrlRecord* crl, const uint8_t* serial, int32_t length, TimeStamp* date) {
  Cursor list{crl->revoked, crl->revokedLength};
  while (list.p != nullptr && !list.Empty()) {
    const uint8_t* listed;
    int32_t listedLength;
    TimeStamp when;
    if (Crl_ReadRevokedEntry(list, &listed, &listedLength, &when) < 0) return 0;
    if (listedLength == length && memcmp(listed, serial, static_cast<size_t>(length)) == 0) {
      if (date != nullptr) *date = when;
      return 1;
    }
  }
  return 0;
}

void Crl_FreeRecord(CrlRecord* crl) {
  if (crl != nullptr) Mem_Free(crl);
}
