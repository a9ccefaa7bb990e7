// DER input comes from the network: every reader checks each length against what it was given before
// it looks at a byte, and the structures are walked without recursion, so a length past the end, a
// truncated tag, an absurd length or deep nesting all end as DER_MALFORMED.
#include "security/der.h"

#include <cstring>

#include "security/rsa.h"

namespace {

struct Encoding {
  uint32_t code;
  uint8_t length;
  uint8_t bytes[13];
};

// AlgorithmIdentifier contents: the OID and NULL parameters.
const Encoding kAlgorithms[] = {
    {DER_ALG_RSA, 13, {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00}},
    {DER_ALG_MD2_RSA, 13, {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x02, 0x05, 0x00}},
    {DER_ALG_MD5_RSA, 13, {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x04, 0x05, 0x00}},
    {DER_ALG_SHA1_RSA, 13, {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05, 0x05, 0x00}},
    {DER_ALG_SHA1_RSA_OIW, 9, {0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1d, 0x05, 0x00}},
    {DER_ALG_MD2, 12, {0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00}},
    {DER_ALG_MD5, 12, {0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00}},
    {DER_ALG_SHA1, 9, {0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00}},
};

// An OID's content bytes and the code it stands for.
struct OidCode {
  int32_t code;
  uint8_t length;
  uint8_t bytes[9];
};

const OidCode kAttributeTypes[] = {
    {DER_ATTR_COUNTRY, 3, {0x55, 0x04, 0x06}},       {DER_ATTR_STATE, 3, {0x55, 0x04, 0x08}},
    {DER_ATTR_LOCALITY, 3, {0x55, 0x04, 0x07}},      {DER_ATTR_STREET, 3, {0x55, 0x04, 0x09}},
    {DER_ATTR_ORGANIZATION, 3, {0x55, 0x04, 0x0a}},  {DER_ATTR_ORG_UNIT, 3, {0x55, 0x04, 0x0b}},
    {DER_ATTR_COMMON_NAME, 3, {0x55, 0x04, 0x03}},
    {DER_ATTR_EMAIL, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x01}},
};

const OidCode kExtensions[] = {
    {DER_EXT_KEY_USAGE, 3, {0x55, 0x1d, 0x0f}},         {DER_EXT_CERT_POLICIES, 3, {0x55, 0x1d, 0x20}},
    {DER_EXT_BASIC_CONSTRAINTS, 3, {0x55, 0x1d, 0x13}}, {DER_EXT_EXT_KEY_USAGE, 3, {0x55, 0x1d, 0x25}},
    {DER_EXT_CRL_DISTRIBUTION, 3, {0x55, 0x1d, 0x1f}},  {DER_EXT_SUBJECT_ALT_NAME, 3, {0x55, 0x1d, 0x11}},
};

const OidCode kKeyPurposes[] = {
    {1, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01}},  {2, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02}},
    {4, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x03}},  {8, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x04}},
    {16, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08}}, {32, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x09}},
};

const OidCode kPolicyQualifiers[] = {
    {0, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x01}},
    {1, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x02}},
};

// Reads an element with the given tag (-1: any): its content; the element's size, or DER_MALFORMED.
int32_t ReadElement(const uint8_t* p, int32_t available, int32_t wantTag, const uint8_t** content,
                    int32_t* contentLength) {
  int32_t tag, length;
  int32_t header = Der_ReadHeader(p, available, &tag, &length);
  if (header < 0) return DER_MALFORMED;
  if (wantTag >= 0 && tag != wantTag) return DER_MALFORMED;
  *content = p + header;
  *contentLength = length;
  return header + length;
}

template <typename Table, size_t N>
int32_t LookUpOid(const Table (&table)[N], const uint8_t* content, int32_t length, int32_t otherwise) {
  for (const auto& row : table) {
    if (row.length == length && std::memcmp(row.bytes, content, static_cast<size_t>(length)) == 0) return row.code;
  }
  return otherwise;
}

template <typename Table, size_t N>
int32_t ReadOidCode(const uint8_t* p, int32_t available, const Table (&table)[N], int32_t otherwise, int32_t* code) {
  const uint8_t* content;
  int32_t length;
  int32_t used = ReadElement(p, available, DER_OID, &content, &length);
  if (used < 0) return DER_MALFORMED;
  *code = LookUpOid(table, content, length, otherwise);
  return used;
}

bool IsPrintableChar(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr(" &'()*+,-./:=?", c) != nullptr && c != 0;
}

int32_t Two(const uint8_t* t) {
  if (t[0] < '0' || t[0] > '9' || t[1] < '0' || t[1] > '9') return -1;
  return (t[0] - '0') * 10 + (t[1] - '0');
}


// Reads one RSA number into the key.
int32_t ReadNumber(const uint8_t*& p, int32_t& left, RsaNumber* out) {
  DerSpan span;
  int32_t used = Der_ReadPositiveInteger(p, left, &span);
  if (used < 0) return DER_MALFORMED;
  out->length = span.length;
  out->data = span.data;
  p += used;
  left -= used;
  return used;
}

// Whitespace-separated words of a PrintableString value, compared ignoring ASCII case.
bool PrintableEqual(const uint8_t* a, int32_t la, const uint8_t* b, int32_t lb) {
  int32_t i = 0, j = 0;
  for (;;) {
    while (i < la && a[i] == ' ') i++;
    while (j < lb && b[j] == ' ') j++;
    if (i == la || j == lb) return i == la && j == lb;
    while (i < la && j < lb && a[i] != ' ' && b[j] != ' ') {
      uint8_t x = a[i], y = b[j];
      if (x >= 'A' && x <= 'Z') x = static_cast<uint8_t>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<uint8_t>(y + 32);
      if (x != y) return false;
      i++;
      j++;
    }
    // Both words must end here.
    bool endA = i == la || a[i] == ' ', endB = j == lb || b[j] == ' ';
    if (!endA || !endB) return false;
  }
}

}  // namespace

int32_t Der_ReadLength(const uint8_t* p, int32_t available, int32_t* length) {
  if (available < 1) return DER_MALFORMED;
  uint8_t first = p[0];
  int32_t bytes = 1;
  uint32_t value;
  if (first < 0x80) {
    value = first;
  } else {
    int32_t n = first & 0x7f;
    if (n == 0 || n > 4 || available < 1 + n) return DER_MALFORMED;
    value = 0;
    for (int32_t i = 1; i <= n; i++) value = (value << 8) | p[i];
    bytes = 1 + n;
  }
  if (value > 0x7fffffffu) return DER_MALFORMED;
  if (static_cast<int64_t>(value) > static_cast<int64_t>(available) - bytes) return DER_MALFORMED;
  *length = static_cast<int32_t>(value);
  return bytes;
}

int32_t Der_ReadHeader(const uint8_t* p, int32_t available, int32_t* tag, int32_t* contentLength) {
  if (p == nullptr || available < 2) return DER_MALFORMED;
  if ((p[0] & 0x1f) == 0x1f) return DER_MALFORMED;  // long-form tag numbers are not supported
  int32_t n = Der_ReadLength(p + 1, available - 1, contentLength);
  if (n < 0) return DER_MALFORMED;
  *tag = p[0] & 0x3f;
  return 1 + n;
}

int32_t Der_ReadBoolean(const uint8_t* p, int32_t available, int32_t* value) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_BOOLEAN, &c, &n);
  if (used < 0 || n < 1) return DER_MALFORMED;
  *value = 0;
  for (int32_t i = 0; i < n; i++) {
    if (c[i] != 0) *value = 1;
  }
  return used;
}

int32_t Der_ReadInteger(const uint8_t* p, int32_t available, const uint8_t** content, int32_t* length,
                        int32_t* nonNegative) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_INTEGER, &c, &n);
  if (used < 0 || n < 1) return DER_MALFORMED;
  *content = c;
  *length = n;
  *nonNegative = c[0] < 0x80 ? 1 : 0;
  return used;
}

int32_t Der_ReadPositiveInteger(const uint8_t* p, int32_t available, DerSpan* number) {
  const uint8_t* c;
  int32_t n, nonNegative;
  int32_t used = Der_ReadInteger(p, available, &c, &n, &nonNegative);
  if (used < 0 || !nonNegative) return DER_MALFORMED;
  while (n > 0 && c[0] == 0) {
    c++;
    n--;
  }
  if (n == 0) return DER_MALFORMED;
  number->length = n;
  number->data = c;
  return used;
}

int32_t Der_ReadBitString(const uint8_t* p, int32_t available, const uint8_t** data, int32_t* bits) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_BIT_STRING, &c, &n);
  if (used < 0 || n < 1 || c[0] > 7 || (n == 1 && c[0] != 0)) return DER_MALFORMED;
  *data = c + 1;
  *bits = static_cast<int32_t>(8 * (static_cast<int64_t>(n) - 1) - c[0] > INT32_MAX ? -1 : 8 * (static_cast<int64_t>(n) - 1) - c[0]);
  if (*bits < 0) return DER_MALFORMED;
  return used;
}

int32_t Der_ReadOctetString(const uint8_t* p, int32_t available, const uint8_t** data, int32_t* length) {
  return ReadElement(p, available, DER_OCTET_STRING, data, length);
}

int32_t Der_ReadDisplayString(const uint8_t* p, int32_t available, const uint8_t** data, int32_t* length) {
  int32_t tag, n;
  int32_t header = Der_ReadHeader(p, available, &tag, &n);
  if (header < 0 || (tag != DER_IA5_STRING && tag != DER_VISIBLE_STRING)) return DER_MALFORMED;
  *data = p + header;
  *length = n;
  return header + n;
}

int32_t Der_ReadGeneralName(const uint8_t* p, int32_t available, int32_t* context, const uint8_t** data,
                            int32_t* length) {
  int32_t used = ReadElement(p, available, -1, data, length);
  if (used < 0) return DER_MALFORMED;
  *context = p[0] & 0x1f;
  return used;
}

int32_t Der_ReadAlgorithm(const uint8_t* p, int32_t available, uint32_t* code) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_SEQUENCE, &c, &n);
  if (used < 0) return DER_MALFORMED;
  *code = 0;
  for (const auto& row : kAlgorithms) {
    if (row.length == n && std::memcmp(row.bytes, c, static_cast<size_t>(n)) == 0) *code = row.code;
  }
  return used;
}

int32_t Der_ReadAttributeType(const uint8_t* p, int32_t available, int32_t* code) {
  return ReadOidCode(p, available, kAttributeTypes, -1, code);
}

int32_t Der_ReadExtensionType(const uint8_t* p, int32_t available, int32_t* code) {
  return ReadOidCode(p, available, kExtensions, DER_EXT_OTHER, code);
}

int32_t Der_ReadKeyPurpose(const uint8_t* p, int32_t available, int32_t* bit) {
  return ReadOidCode(p, available, kKeyPurposes, 0, bit);
}

int32_t Der_ReadPolicyQualifierType(const uint8_t* p, int32_t available, int32_t* code) {
  return ReadOidCode(p, available, kPolicyQualifiers, 2, code);
}

int32_t Der_ReadDirectoryString(const uint8_t* p, int32_t available, int32_t* stringType, const uint8_t** data,
                                int32_t* length) {
  int32_t tag, n;
  int32_t header = Der_ReadHeader(p, available, &tag, &n);
  if (header < 0) return DER_MALFORMED;
  switch (tag) {
    case DER_UTF8_STRING:
    case DER_TELETEX_STRING:
    case DER_IA5_STRING:
    case DER_UNIVERSAL_STRING:
    case DER_BMP_STRING:
      break;
    case DER_PRINTABLE_STRING:
      for (int32_t i = 0; i < n; i++) {
        if (!IsPrintableChar(p[header + i])) return DER_MALFORMED;
      }
      break;
    default:
      return DER_UNSUPPORTED_STRING;
  }
  *stringType = tag;
  *data = p + header;
  *length = n;
  return header + n;
}

int32_t Der_ReadAttribute(const uint8_t* p, int32_t available, DerAttribute* attribute) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_SEQUENCE, &c, &n);
  if (used < 0) return DER_MALFORMED;
  int32_t typeUsed = Der_ReadAttributeType(c, n, &attribute->code);
  if (typeUsed < 0) return DER_MALFORMED;
  int32_t valueUsed = Der_ReadDirectoryString(c + typeUsed, n - typeUsed, &attribute->stringType, &attribute->value,
                                              &attribute->length);
  if (valueUsed < 0) return valueUsed;
  if (typeUsed + valueUsed != n) return DER_MALFORMED;
  return used;
}

int32_t Der_ReadName(const uint8_t* p, int32_t available, DerSpan* name) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_SEQUENCE, &c, &n);
  if (used < 0) return DER_MALFORMED;
  while (n > 0) {
    const uint8_t* set;
    int32_t setLength;
    int32_t setUsed = ReadElement(c, n, DER_SET, &set, &setLength);
    if (setUsed < 0 || setLength == 0) return DER_MALFORMED;
    while (setLength > 0) {
      DerAttribute a;
      int32_t aUsed = Der_ReadAttribute(set, setLength, &a);
      if (aUsed < 0) return aUsed;
      set += aUsed;
      setLength -= aUsed;
    }
    c += setUsed;
    n -= setUsed;
  }
  name->data = p;
  name->length = used;
  return used;
}

namespace {

// The fields after the year: MMDDHHMM, optional seconds, then Z, nothing or an offset +hhmm/-hhmm,
// told apart by the length.
int32_t ParseTimeAfterYear(const uint8_t* text, int32_t length, int32_t year, TimeStamp* time) {
  bool hasSeconds, zulu = false, offset = false;
  switch (length) {
    case 9: hasSeconds = false; zulu = true; break;
    case 10: hasSeconds = true; break;
    case 11: hasSeconds = true; zulu = true; break;
    case 13: hasSeconds = false; offset = true; break;
    case 15: hasSeconds = true; offset = true; break;
    default: return 0;
  }
  int32_t month = Two(text), day = Two(text + 2), hour = Two(text + 4), minute = Two(text + 6);
  int32_t second = hasSeconds ? Two(text + 8) : 0;
  if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return 0;
  }
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t monthDays = kDays[month - 1] + (month == 2 && Time_IsLeapYear(year) ? 1 : 0);
  if (day > monthDays) return 0;
  const int32_t tail = hasSeconds ? 10 : 8;
  int32_t correction = 0;
  if (zulu && text[tail] != 'Z') return 0;
  if (offset) {
    int32_t oh = Two(text + tail + 1), om = Two(text + tail + 3);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return 0;
    int32_t ms = (oh * 60 + om) * 60000;
    // The text is local time: east of Greenwich (+) is ahead of UTC.
    if (text[tail] == '+') correction = -ms;
    else if (text[tail] == '-') correction = ms;
    else return 0;
  }
  // Compose carries the zone correction over the day boundary.
  TimeFields fields = {};
  fields.year = year;
  fields.month = month - 1;
  fields.day = day;
  fields.hour = hour;
  fields.minute = minute;
  fields.second = second;
  fields.millisecond = correction;
  Time_Compose(&fields, time);
  return 1;
}

}  // namespace

int32_t Der_ParseUtcTimeText(const uint8_t* text, int32_t length, TimeStamp* time) {
  if (length < 2) return 0;
  const int32_t yy = Two(text);
  if (yy < 0) return 0;
  return ParseTimeAfterYear(text + 2, length - 2, yy < 50 ? 2000 + yy : 1900 + yy, time);
}

int32_t Der_ParseGeneralizedTimeText(const uint8_t* text, int32_t length, TimeStamp* time) {
  // Certificates carry GeneralizedTime as YYYYMMDDHHMMSSZ only: seconds, UTC, no fraction.
  if (length != 15) return 0;
  const int32_t high = Two(text), low = Two(text + 2);
  if (high < 0 || low < 0) return 0;
  return ParseTimeAfterYear(text + 4, length - 4, high * 100 + low, time);
}

int32_t Der_ReadUtcTime(const uint8_t* p, int32_t available, TimeStamp* time) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_UTC_TIME, &c, &n);
  if (used < 0 || !Der_ParseUtcTimeText(c, n, time)) return DER_MALFORMED;
  return used;
}

int32_t Der_ReadTime(const uint8_t* p, int32_t available, TimeStamp* time) {
  if (available > 0 && p[0] == DER_UTC_TIME) return Der_ReadUtcTime(p, available, time);
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_GENERALIZED_TIME, &c, &n);
  if (used < 0 || !Der_ParseGeneralizedTimeText(c, n, time)) return DER_MALFORMED;
  return used;
}

int32_t Der_ReadVersion(const uint8_t* p, int32_t available, int32_t* version) {
  *version = 1;
  if (available < 1 || p[0] != 0xa0) return 0;  // context-specific, constructed, [0]
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, -1, &c, &n);
  if (used < 0) return DER_MALFORMED;
  const uint8_t* value;
  int32_t length, nonNegative;
  int32_t inner = Der_ReadInteger(c, n, &value, &length, &nonNegative);
  if (inner < 0 || inner != n || !nonNegative) return DER_MALFORMED;
  *version = value[0] + 1;
  return used;
}

int32_t Der_ReadRsaPublicKey(const uint8_t* p, int32_t available, RsaKey* key) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_SEQUENCE, &c, &n);
  if (used < 0) return DER_MALFORMED;
  RsaNumber modulus, exponent;
  if (ReadNumber(c, n, &modulus) < 0 || ReadNumber(c, n, &exponent) < 0 || n != 0) return DER_MALFORMED;
  key->modulus = modulus;
  key->publicExponent = exponent;
  return used;
}

int32_t Der_ReadPublicKeyInfo(const uint8_t* p, int32_t available, RsaKey* key) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_SEQUENCE, &c, &n);
  if (used < 0) return DER_MALFORMED;
  uint32_t code;
  int32_t algUsed = Der_ReadAlgorithm(c, n, &code);
  if (algUsed < 0) return DER_MALFORMED;
  const uint8_t* bits;
  int32_t bitCount;
  int32_t bitsUsed = Der_ReadBitString(c + algUsed, n - algUsed, &bits, &bitCount);
  if (bitsUsed < 0 || algUsed + bitsUsed != n) return DER_MALFORMED;
  if (code == DER_ALG_RSA) {
    int32_t keyBytes = bitCount / 8;
    if (bitCount % 8 != 0) return DER_MALFORMED;
    int32_t keyUsed = Der_ReadRsaPublicKey(bits, keyBytes, key);
    if (keyUsed < 0 || keyUsed != keyBytes) return DER_MALFORMED;
  }
  return used;
}

int32_t Der_ReadRsaPrivateKey(const uint8_t* p, int32_t available, RsaKey* key) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_SEQUENCE, &c, &n);
  if (used < 0 || used != available) return DER_MALFORMED;
  const uint8_t* version;
  int32_t versionLength, nonNegative;
  int32_t vUsed = Der_ReadInteger(c, n, &version, &versionLength, &nonNegative);
  if (vUsed < 0 || !nonNegative) return DER_MALFORMED;
  c += vUsed;
  n -= vUsed;
  RsaNumber numbers[8];
  for (auto& number : numbers) {
    if (ReadNumber(c, n, &number) < 0) return DER_MALFORMED;
  }
  if (n != 0) return DER_MALFORMED;
  key->modulus = numbers[0];
  key->publicExponent = numbers[1];
  key->privateExponent = numbers[2];
  key->prime1 = numbers[3];
  key->prime2 = numbers[4];
  key->exponent1 = numbers[5];
  key->exponent2 = numbers[6];
  key->coefficient = numbers[7];
  key->flags |= RSA_KEY_PRIVATE;
  key->der = p;
  key->derLength = used;
  return 0;
}

int32_t Der_ReadDigestInfo(const uint8_t* p, int32_t available, uint32_t* code, const uint8_t** digest,
                           int32_t* length) {
  const uint8_t* c;
  int32_t n;
  int32_t used = ReadElement(p, available, DER_SEQUENCE, &c, &n);
  if (used < 0) return DER_MALFORMED;
  int32_t algUsed = Der_ReadAlgorithm(c, n, code);
  if (algUsed < 0) return DER_MALFORMED;
  int32_t octetsUsed = Der_ReadOctetString(c + algUsed, n - algUsed, digest, length);
  if (octetsUsed < 0 || algUsed + octetsUsed != n) return DER_MALFORMED;
  return used;
}

int32_t Der_EncodeLength(int32_t length, uint8_t* buffer) {
  if (length < 0 || length > 0x0fffffff) return DER_BAD_WRITE;
  if (length < 128) {
    if (buffer != nullptr) buffer[0] = static_cast<uint8_t>(length);
    return 1;
  }
  int32_t bytes = length < 256 ? 1 : length < 65536 ? 2 : length < 16777216 ? 3 : 4;
  if (buffer != nullptr) {
    buffer[0] = static_cast<uint8_t>(0x80 | bytes);
    for (int32_t i = 0; i < bytes; i++) buffer[1 + i] = static_cast<uint8_t>(length >> (8 * (bytes - 1 - i)));
  }
  return 1 + bytes;
}

int32_t Der_EncodeAlgorithm(uint32_t code, uint8_t* buffer) {
  for (const auto& row : kAlgorithms) {
    if (row.code != code) continue;
    if (buffer != nullptr) {
      buffer[0] = DER_SEQUENCE;
      buffer[1] = row.length;
      std::memcpy(buffer + 2, row.bytes, row.length);
    }
    return 2 + row.length;
  }
  return DER_BAD_WRITE;
}

int32_t Der_EncodeDigestInfo(uint32_t digestCode, const uint8_t* digest, int32_t length, uint8_t* buffer) {
  int32_t alg = Der_EncodeAlgorithm(digestCode, nullptr);
  int32_t octetLength = Der_EncodeLength(length, nullptr);
  if (alg < 0 || octetLength < 0 || length > 0x0fffffff - alg - 1 - octetLength) return DER_BAD_WRITE;
  const int32_t content = alg + 1 + octetLength + length;
  int32_t outer = Der_EncodeLength(content, nullptr);
  if (outer < 0) return DER_BAD_WRITE;
  if (buffer != nullptr) {
    uint8_t* q = buffer;
    *q++ = DER_SEQUENCE;
    q += Der_EncodeLength(content, q);
    q += Der_EncodeAlgorithm(digestCode, q);
    *q++ = DER_OCTET_STRING;
    q += Der_EncodeLength(length, q);
    if (length > 0) std::memcpy(q, digest, static_cast<size_t>(length));
  }
  return 1 + outer + content;
}

int32_t Cert_NameIterBegin(NameWalk* walk, int32_t wanted) {
  walk->wanted = wanted;
  walk->lastCode = -1;
  walk->lastType = 0;
  walk->lastValue = nullptr;
  walk->lastLength = 0;
  walk->setLeft = 0;
  walk->cursor = nullptr;
  if (walk->name == nullptr || walk->nameLength < 2) return 0;
  int32_t length;
  int32_t n = Der_ReadLength(walk->name + 1, walk->nameLength - 1, &length);
  if (n < 0) return 0;
  walk->cursor = walk->name + 1 + n;
  return 1;
}

int32_t Cert_NameIterNext(NameWalk* walk, DerAttribute* attribute) {
  if (walk->cursor == nullptr) return DER_MALFORMED;
  const uint8_t* end = walk->name + walk->nameLength;
  for (;;) {
    if (walk->setLeft == 0) {
      if (walk->cursor >= end) return DER_NAME_END;
      int32_t left = static_cast<int32_t>(end - walk->cursor);
      int32_t setLength;
      if (left < 2) return DER_MALFORMED;
      int32_t n = Der_ReadLength(walk->cursor + 1, left - 1, &setLength);
      if (n < 0 || setLength == 0) return DER_MALFORMED;
      walk->cursor += 1 + n;
      walk->setLeft = setLength;
    }
    int32_t used = Der_ReadAttribute(walk->cursor, walk->setLeft, attribute);
    if (used < 0) return DER_MALFORMED;
    walk->cursor += used;
    walk->setLeft -= used;
    walk->lastCode = attribute->code;
    walk->lastType = attribute->stringType;
    walk->lastValue = attribute->value;
    walk->lastLength = attribute->length;
    if (walk->wanted == DER_ATTR_ANY || attribute->code == walk->wanted) return 0;
  }
}

int32_t Cert_NameIterValue(NameWalk* walk, const uint8_t** address) {
  DerAttribute a;
  int32_t r = Cert_NameIterNext(walk, &a);
  if (r != 0) return r;
  *address = a.value;
  return a.length;
}

int32_t Cert_NamesEqual(NameWalk* walk, const uint8_t* name, int32_t length) {
  NameWalk other = {};
  other.name = name;
  other.nameLength = length;
  NameWalk mine = *walk;
  if (!Cert_NameIterBegin(&mine, DER_ATTR_ANY) || !Cert_NameIterBegin(&other, DER_ATTR_ANY)) return 0;
  for (;;) {
    DerAttribute a, b;
    int32_t ra = Cert_NameIterNext(&mine, &a);
    int32_t rb = Cert_NameIterNext(&other, &b);
    if (ra == DER_NAME_END && rb == DER_NAME_END) return 1;
    if (ra != 0 || rb != 0) return 0;
    if (a.code != b.code || a.stringType != b.stringType) return 0;
    if (a.stringType == DER_PRINTABLE_STRING) {
      if (!PrintableEqual(a.value, a.length, b.value, b.length)) return 0;
    } else if (a.length != b.length || std::memcmp(a.value, b.value, static_cast<size_t>(a.length)) != 0) {
      return 0;
    }
  }
}
